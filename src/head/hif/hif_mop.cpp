// The head manager's console commands: head firmware programming, head
// restart, head system parameter set-up, the hotlink data test and console
// redirection. The datalink commands are messages to the "Datalink" task,
// whose answer the handler waits for on "HIF_MOP".

#include <cstring>

#include "board/lca/lca.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "head/hif/hif.h"
#include "head/hif/hif_private.h"

namespace {

// Short alias so that every node below is given field access.
constexpr u8 F = MOP_ACCESS_FIELD;
// Timeout values passed to MOP_CommandBegin: short for quick datalink commands, long for recover,
// test and reset, and the largest for file downloads.
constexpr u16 HIFMOP_SHORT = 20;
constexpr u16 HIFMOP_LONG = 120;
constexpr u16 HIFMOP_DOWNLOAD = 900;
constexpr u16 HIFMOP_HOTLINK = 60;
constexpr u16 HIFMOP_REDIRECT = 60;
// Ticks the head link is given to settle between being enabled and the hotlink counters being
// reset.
constexpr UNSIGNED HIFMOP_LINK_SETTLE_TICKS = 20;
// A command passed with "th2" holds at most this many characters.
constexpr std::size_t HIFMOP_TH2_MAX = 79;

// Sends a datalink command and completes the console command with its
// answer.
u16 HIFMOP_Datalink(MopCmdContext context, const char* command, u16 timeout, u16 code,
                    u16 count = 0, const u32* parameters = nullptr) {
    // The console command is begun before the message goes out. The handler then blocks in
    // HIF_ResponseWait until an answer for `code` arrives on "HIF_MOP", the reply queue named in
    // the command message.
    MOP_CommandBegin(context, command, timeout, 0);
    MsgRecord* message = HIF_MessageNew();
    setup_cmd_message(message, code, &g_hif.hif_mop, count, parameters);
    // Every datalink command goes to command queue 0.
    HIF_MessageSend(HIF_CommandQueueGet(0), message);
    MsgRecord* answer = HIF_MessageNew();
    // The success banner depends on the wait's result, but the completion code is always the error
    // stored in the answer.
    const bool ok = HIF_ResponseWait(answer, &g_hif.hif_mop, code);
    const u16 result = HIF_MessageErrorGet(answer);
    HIF_MessageRelease(answer);
    if (ok) {
        MOP_Printf(context, 1, "*** Command Success ***\n");
    }
    return MOP_CommandComplete(context, result);
}

u16 HIFMOP_HeadEnd(MopCmdContext context) {
    return HIFMOP_Datalink(context, "head end", HIFMOP_SHORT, HIF_CMD_END);
}

u16 HIFMOP_EraseCode(MopCmdContext context) {
    // Erasing code and erasing bundle are the same datalink command; the section is its single
    // parameter.
    const u32 section = HIF_SECTION_CODE;
    return HIFMOP_Datalink(context, "head erase code", HIFMOP_SHORT, HIF_CMD_ERASE, 1, &section);
}

u16 HIFMOP_EraseBundle(MopCmdContext context) {
    const u32 section = HIF_SECTION_BUNDLE;
    return HIFMOP_Datalink(context, "head erase bundle", HIFMOP_SHORT, HIF_CMD_ERASE, 1, &section);
}

u16 HIFMOP_HeadProgram(MopCmdContext context) {
    // Programming clears recover. Only "head recover" sets it, while "reset head" sends the same
    // recover command with it cleared, so the flag tells the two commands apart.
    g_hif.recover = 0;
    return HIFMOP_Datalink(context, "head program", HIFMOP_SHORT, HIF_CMD_PROGRAM);
}

u16 HIFMOP_HeadRead(MopCmdContext context) {
    uword offset = 0;
    uword size = 0;
    // A missing argument leaves offset or size at 0. Both values are narrowed to 32 bits and sent
    // in this order.
    MOP_ArgGet("offset", &offset);
    MOP_ArgGet("size", &size);
    const u32 parameters[2] = {static_cast<u32>(offset), static_cast<u32>(size)};
    MOP_Printf(context, 1, "Head Read Command: %lu, %lu\n", static_cast<unsigned long>(offset),
               static_cast<unsigned long>(size));
    return HIFMOP_Datalink(context, "head read", HIFMOP_SHORT, HIF_CMD_READ, 2, parameters);
}

u16 HIFMOP_HeadRecover(MopCmdContext context) {
    g_hif.recover = 1;
    return HIFMOP_Datalink(context, "head recover", HIFMOP_LONG, HIF_CMD_RECOVER);
}

u16 HIFMOP_HeadTest(MopCmdContext context) {
    return HIFMOP_Datalink(context, "head test", HIFMOP_LONG, HIF_CMD_TEST);
}

u16 HIFMOP_ResetHead(MopCmdContext context) {
    g_hif.recover = 0;
    return HIFMOP_Datalink(context, "reset head", HIFMOP_LONG, HIF_CMD_RECOVER);
}

// The programming mode completes the command when the boot ends; a
// datalink outside programming mode completes it at once with 37252.
u16 HIFMOP_HeadBoot(MopCmdContext context) {
    MOP_CommandBegin(context, "head boot", HIFMOP_SHORT, 0);
    // Without "brate", the boot rate is left as it was.
    if (MOP_ArgPresent("brate")) {
        uword rate = 0;
        MOP_ArgGet("brate", &rate);
        bool supported = false;
        // The rate must equal an entry of HIF_BOOT_RATES. A rate that matches none completes the
        // command with HIF_ERR_PARAMETER, and nothing is sent to the datalink.
        for (u32 known : HIF_BOOT_RATES) {
            supported = supported || known == rate;
        }
        if (!supported) {
            MOP_Printf(context, 1, "Specified baud rate is not supported!\n");
            return MOP_CommandComplete(context, HIF_ERR_PARAMETER);
        }
        HIF_BootRateSet(static_cast<u32>(rate));
    }
    MsgRecord* message = HIF_MessageNew();
    // The console context travels as the command's single parameter, with no reply queue. The
    // datalink task, not this handler, completes the command, and returning 0 leaves it open.
    const u32 requester = context;
    setup_cmd_message(message, HIF_CMD_BOOT, nullptr, 1, &requester);
    HIF_MessageSend(HIF_CommandQueueGet(0), message);
    return 0;
}

// A firmware file through the console; the command fails with the
// download's error.
u16 HIFMOP_Download(MopCmdContext context, const char* command, u32 format, u32 section) {
    MOP_CommandBegin(context, command, HIFMOP_DOWNLOAD, 0);
    MsgRecord* message = HIF_MessageNew();
    // The serial monitor is switched off for the whole transfer and back on before the result is
    // reported.
    MON_SerialMonitorSet(0);
    HIFSTUB_Download(message, format, section);
    MON_SerialMonitorSet(1);
    // The download's error is first reported on the console, then becomes the completion code.
    HIF_MessageReport(message);
    const u16 result = HIF_MessageErrorGet(message);
    HIF_MessageRelease(message);
    return MOP_CommandComplete(context, result);
}

u16 HIFMOP_FloadBinaryCode(MopCmdContext context) {
    return HIFMOP_Download(context, "fload binary head code", HIF_FORMAT_BINARY, HIF_SECTION_CODE);
}

u16 HIFMOP_FloadBinaryBundle(MopCmdContext context) {
    return HIFMOP_Download(context, "fload binary head bundle", HIF_FORMAT_BINARY,
                           HIF_SECTION_BUNDLE);
}

u16 HIFMOP_FloadCode(MopCmdContext context) {
    return HIFMOP_Download(context, "fload head code", HIF_FORMAT_SRECORD, HIF_SECTION_CODE);
}

u16 HIFMOP_FloadBundle(MopCmdContext context) {
    return HIFMOP_Download(context, "fload head bundle", HIF_FORMAT_SRECORD, HIF_SECTION_BUNDLE);
}

u16 HIFMOP_HeadInit(MopCmdContext context) {
    MOP_CommandBegin(context, "head init", HIFMOP_SHORT, 0);
    MsgRecord* message = HIF_MessageNew();
    // Runs HIF_SysParmInit on this console thread instead of through the datalink. The error it
    // posts on the message becomes the completion code.
    HIF_SysParmInit(message);
    const u16 result = HIF_MessageErrorGet(message);
    HIF_MessageRelease(message);
    return MOP_CommandComplete(context, result);
}

u16 HIFMOP_Hotlink(MopCmdContext context) {
    MOP_CommandBegin(context, "hotlink", HIFMOP_HOTLINK, 0);
    uword enable = 0;
    MOP_ArgGet("endis", &enable);
    u16 status = 0;
    // Enabling runs in this order: head data mode, then the link, a settle of
    // HIFMOP_LINK_SETTLE_TICKS, then a counter reset. A failed mode change leaves the link
    // untouched. Disabling runs the other way round, turning the link off before the head's data
    // mode.
    if (enable != 0) {
        status = HIFZEH_TestDataMode(ZEH_DATA_ENABLE);
        if (status == 0) {
            LCA_HeadLinkEnableSet(true);
            NU_Sleep(HIFMOP_LINK_SETTLE_TICKS);
            status = HIFZEH_TestDataReset();
        }
    } else {
        LCA_HeadLinkEnableSet(false);
        status = HIFZEH_TestDataMode(ZEH_DATA_DISABLE);
    }
    return MOP_CommandComplete(context, status);
}

u16 HIFMOP_HotlinkReset(MopCmdContext context) {
    MOP_CommandBegin(context, "hotlink reset", HIFMOP_HOTLINK, 0);
    return MOP_CommandComplete(context, HIFZEH_TestDataReset());
}

u16 HIFMOP_HotlinkStatus(MopCmdContext context) {
    MOP_CommandBegin(context, "hotlink status", HIFMOP_HOTLINK, 0);
    u32 state = 0;
    u16 faults = 0;
    u16 overflows = 0;
    u16 collisions = 0;
    const u16 status = HIFZEH_TestDataState(&state, &faults, &overflows, &collisions);
    if (status == 0) {
        static constexpr const char* STATES[] = {"Active", "Fault", "Cable"};
        MOP_Printf(context, 1, "\nData State      = %s\n", state < 3 ? STATES[state] : "???");
        MOP_Printf(context, 1, "Fault Count     = %u\n", static_cast<unsigned>(faults));
        MOP_Printf(context, 1, "Overflow Count  = %u\n", static_cast<unsigned>(overflows));
        MOP_Printf(context, 1, "Collision Count = %u\n", static_cast<unsigned>(collisions));
    }
    return MOP_CommandComplete(context, status);
}

u16 HIFMOP_Redirect(MopCmdContext context) {
    MOP_CommandBegin(context, "redirect", HIFMOP_REDIRECT, 0);
    uword enable = 0;
    MOP_ArgGet("endis", &enable);
    // Any non-zero endis value enables redirection. From the keyword list, only "enable" maps to
    // 1.
    return MOP_CommandComplete(
        context, HIFRDR_ModeSet(enable != 0 ? ZEH_REDIRECT_ENABLE : ZEH_REDIRECT_DISABLE));
}

u16 HIFMOP_RedirectPass(MopCmdContext context) {
    MOP_CommandBegin(context, "redirect pass", HIFMOP_REDIRECT, 0);
    return MOP_CommandComplete(context, HIFRDR_ModeSet(ZEH_REDIRECT_PASS));
}

u16 HIFMOP_Th2(MopCmdContext context) {
    MOP_CommandBegin(context, "th2", HIFMOP_SHORT, 0);
    // With no string, th2 only reports the redirection mode. Any mode other than disabled, pass
    // included, prints as enabled.
    if (!MOP_ArgPresent("string")) {
        MOP_Printf(context, 1, "Redirection currently %sABLED\n",
                   HIFRDR_ModeGet() == ZEH_REDIRECT_DISABLE ? "DIS" : "EN");
        return MOP_CommandComplete(context, 0);
    }
    // The command is every token typed after "th2", one space apart.
    char text[HIFMOP_TH2_MAX + 2] = {};
    std::size_t length = 0;
    const u16 tokens = MOP_ArgCount("string");
    for (u16 n = 0; n < tokens; ++n) {
        char token[HIFMOP_TH2_MAX + 2] = {};
        MOP_ArgStringGetN("string", token, n, sizeof token);
        // `size` counts the separating space for every token after the first. Example: "ver" then
        // "all" gives a length of 3, then 3 + 4 = 7, and the text "ver all".
        const std::size_t size = std::strlen(token) + (n > 0 ? 1 : 0);
        // A running total above 79 characters, or a single token over 79, completes the command
        // with HIF_ERR_MONITOR_LENGTH and sends nothing to the head.
        if (length + size > HIFMOP_TH2_MAX || std::strlen(token) > HIFMOP_TH2_MAX) {
            return MOP_CommandComplete(context, HIF_ERR_MONITOR_LENGTH);
        }
        if (n > 0) {
            text[length++] = ' ';
        }
        std::memcpy(text + length, token, std::strlen(token));
        length += std::strlen(token);
    }
    text[length] = '\0';
    return MOP_CommandComplete(context, HIFRDR_CommandSend(text));
}

// "enable" maps to 1 and "disable" to 0. Handlers read the value back through the "endis"
// argument.
constexpr MopArgKeyword HIFMOP_ENDIS[] = {
    {"enable", "Enable", 1},
    {"disable", "Disable", 0},
};
// One argument descriptor shared by the hotlink and redirect commands.
constexpr MopArgDescriptor HIFMOP_ENDIS_ARG = MOP_KEYWORD_LIST("endis", HIFMOP_ENDIS);

// clang-format off
constexpr MopCmdNode HIFMOP_Commands[] = {
    MOP_KEY(1, "fload", F, nullptr, "Download a file"),
    MOP_KEY(2,   "binary", F, nullptr, "Download a binary file"),
    MOP_KEY(3,     "head", F, nullptr, "Download to the exposure head"),
    MOP_KEY(4,       "code", F, HIFMOP_FloadBinaryCode, "Download firmware using a .bin file"),
    MOP_KEY(4,       "bundle", F, HIFMOP_FloadBinaryBundle, "Download a Xilinx bundle using a .bin file"),
    MOP_KEY(2,   "head", F, nullptr, "Download to the exposure head"),
    MOP_KEY(3,     "code", F, HIFMOP_FloadCode, "Download firmware using a .hex file"),
    MOP_KEY(3,     "bundle", F, HIFMOP_FloadBundle, "Download a Xilinx bundle using a .hex file"),
    MOP_KEY(1, "head", F, nullptr, "Exposure head commands"),
    MOP_KEY(2,   "boot", F, HIFMOP_HeadBoot, "Download the serial bootloader"),
    MOP_ARG(3,     "brate", MOP_UNSIGNED_INTEGER, F, HIFMOP_HeadBoot, "The baud rate ( 9600, 14400, 19200, 38400, 57600 or 115200 )"),
    MOP_KEY(2,   "end", F, HIFMOP_HeadEnd, "Disable programming mode"),
    MOP_KEY(2,   "erase", F, nullptr, "Erase a section of the flash"),
    MOP_KEY(3,     "code", F, HIFMOP_EraseCode, "Erase the firmware section of the flash"),
    MOP_KEY(3,     "bundle", F, HIFMOP_EraseBundle, "Erase the Xilinx bundle section of the flash"),
    MOP_KEY(2,   "init", F, HIFMOP_HeadInit, "Initialize the exposure head system parameters"),
    MOP_KEY(2,   "program", F, HIFMOP_HeadProgram, "Enable programming mode"),
    MOP_KEY(2,   "read", F, nullptr, "Display the flash memory"),
    MOP_ARG(3,     "offset", MOP_UNSIGNED_INTEGER, F, nullptr, "The flash memory offset"),
    MOP_ARG(4,       "size", MOP_UNSIGNED_INTEGER, F, HIFMOP_HeadRead, "The flash memory size"),
    MOP_KEY(2,   "recover", F, HIFMOP_HeadRecover, "Enable recovery mode"),
    MOP_KEY(2,   "test", F, HIFMOP_HeadTest, "Performs a link test"),
    MOP_KEY(1, "reset", F, nullptr, "Reset a device"),
    MOP_KEY(2,   "head", F, HIFMOP_ResetHead, "Reset the exposure head"),
    MOP_KEY(1, "hotlink", F, nullptr, "Hotlink data test"),
    MOP_ARG(2,   "endis", HIFMOP_ENDIS_ARG, F, HIFMOP_Hotlink, "Configure the hotlink control mode"),
    MOP_KEY(2,   "reset", F, HIFMOP_HotlinkReset, "Reset the status of the hotlink test"),
    MOP_KEY(2,   "status", F, HIFMOP_HotlinkStatus, "Display the status of the hotlink test"),
    MOP_KEY(1, "redirect", F, nullptr, "Redirect the monitor to the exposure head"),
    MOP_ARG(2,   "endis", HIFMOP_ENDIS_ARG, F, HIFMOP_Redirect, "Enable or disable monitor redirection"),
    MOP_KEY(2,   "pass", F, HIFMOP_RedirectPass, "Pass monitor commands to the exposure head"),
    MOP_KEY(2,   "passthrough", F, HIFMOP_RedirectPass, "Pass monitor commands to the exposure head"),
    MOP_KEY(1, "th2", F, HIFMOP_Th2, "Pass a command to the exposure head"),
    MOP_ARG(2,   "string", MOP_STRING, F, HIFMOP_Th2, "The exposure head command", MOP_CONTINUATION),
};
// clang-format on
static_assert(sizeof HIFMOP_Commands / sizeof HIFMOP_Commands[0] == 34);

} // namespace

// The table is passed with its size in bytes, not its entry count. The first number of each node
// is its depth in the command tree, so "fload binary head code" is the chain of depths 1, 2, 3, 4.
void HIFMOP_CommandsRegister() {
    MOP_NodesRegister(HIFMOP_Commands, sizeof HIFMOP_Commands);
}
