// The workstation commands the link answers itself: protocol negotiation, configuration, the
// loopbacks, reset and shut-down, the registration query and the built-in status query.

#include <cstring>

#include "board/mce/mce.h"
#include "board/sif/sif.h"
#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "product/prdctp/prdctp.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd_private.h"

namespace {

constexpr VbsMsgId WMDFUNC_CUSTOMER = VBS_CUSTOMER | WMD_SUBSYSTEM_ID;
constexpr VbsMsgId WMDFUNC_EXPERT = VBS_EXPERT | WMD_SUBSYSTEM_ID;

// Protocol Version requests must carry this value in their first byte; any other value, or an
// empty request, is answered with WMD_ERR_PROTOCOL.
constexpr u8 WMDFUNC_PROTOCOL_FAMILY = 3;
// Highest protocol version this link answers with. A request for 80 is answered and stored as 60,
// and a request for 40 as 40.
constexpr s16 WMDFUNC_PROTOCOL_MAX = 60;
// From this protocol version on, Query Configuration answers in the 11-byte long form, which
// carries the full 16-bit device type.
constexpr s16 WMDFUNC_PROTOCOL_TYPE_WORD = 58;
constexpr u16 WMDFUNC_CONFIG_BYTES = 9;
constexpr u16 WMDFUNC_CONFIG_BYTES_LONG = 11;
constexpr u8 WMDFUNC_REGISTRATIONS = 6;
// The only Query Status code accepted (0x0104); any other code is answered RIF_ERR_NOT_SUPPORTED.
constexpr u16 WMDFUNC_PROMPT_STATUS = 260;
// Ticks a reset waits after its answer has gone out before the firmware is terminated.
constexpr UNSIGNED WMDFUNC_RESET_DELAY = 60;
constexpr u16 WMDFUNC_RESTART_CODE = 4;
constexpr u16 WMDFUNC_SCON_ALL = 0x0FFF;
constexpr u16 WMDFUNC_SCON_RESET_REGISTER = 3;
constexpr u8 WMDFUNC_SCON_RESET_VALUE = 2;

// The registration values, indexed 1..6; nothing writes them.
u32 g_wmdfunc_registration[WMDFUNC_REGISTRATIONS + 1] = {};

// Returns nullptr when the RIF pool has no buffer, which WMDFUNC_Answer reports as
// WMD_ERR_INTERNAL.
u8* WMDFUNC_Buffer() {
    void* buffer = nullptr;
    if (RIF_MsgMAlloc(&buffer) != 0)
        return nullptr;
    return static_cast<u8*>(buffer);
}

// Answers with `length` bytes from `bytes`.
void WMDFUNC_Answer(u8 handle, const u8* bytes, u16 length) {
    // The answer is copied into a pool buffer rather than sent from `bytes`, so callers can pass
    // arrays on their own stack.
    u8* data = WMDFUNC_Buffer();
    if (data == nullptr) {
        WMD_CommandErrorSend(handle, WMD_ERR_INTERNAL);
        return;
    }
    if (length > 0)
        std::memcpy(data, bytes, length);
    WMD_CommandResponseSend(handle, data, length);
}

// Echoes the request's own bytes back; the two loopback commands differ only in the fatal text
// used when the handle has no request data.
void WMDFUNC_LoopBackAnswer(u8 handle, const char* fatal_text) {
    u8* request = nullptr;
    u16 length = 0;
    if (WMD_RequestDataGet(handle, &request, &length) != 0)
        ERR_FatalError(WMD_ERR_INTERNAL, 0, fatal_text);
    WMDFUNC_Answer(handle, request, length);
}

void WMDFUNC_ProtocolVersion(u8 handle) {
    u8* data = nullptr;
    u16 length = 0;
    WMD_RequestDataGet(handle, &data, &length);
    if (length < 1 || data[0] != WMDFUNC_PROTOCOL_FAMILY) {
        WMD_CommandErrorSend(handle, WMD_ERR_PROTOCOL);
        return;
    }
    if (length < 3) {
        WMD_CommandErrorSend(handle, RIF_ERR_INVALID_PARAMETER);
        return;
    }
    // The requested version is big-endian in bytes 1 and 2: 03 00 50 asks for 80, which becomes 60
    // and is answered 00 00 3C. g_wmd.protocol is only set once the request has passed both
    // checks.
    s16 version = static_cast<s16>(data[1] << 8 | data[2]);
    if (version > WMDFUNC_PROTOCOL_MAX)
        version = WMDFUNC_PROTOCOL_MAX;
    const u8 answer[3] = {0, static_cast<u8>(static_cast<u16>(version) >> 8),
                          static_cast<u8>(version)};
    g_wmd.protocol = version;
    WMDFUNC_Answer(handle, answer, sizeof answer);
}

void WMDFUNC_QueryConfiguration(u8 handle) {
    u8 qualifier = 0;
    u16 type = 0;
    PRD_DeviceTypeGet(&qualifier, &type);
    PRD_FirmwareInfo firmware = {};
    // A failed read zeroes the record, so the answer reports version 0.0 rather than partial data.
    if (PRD_FirmwareInfoGet(&firmware) != 0)
        firmware = {};
    PRD_HardwareInfo hardware = {};
    if (PRD_HardwareInfoGet(&hardware) != 0)
        hardware = {};
    u16 scsi_id = 0;
    PRD_TargetScsiIdGet(&scsi_id);
    bool long_form = false;
    // long_form stays false unless the negotiated protocol is at least 58.
    WMD_ProtocolVersionAtLeast(WMDFUNC_PROTOCOL_TYPE_WORD, &long_form);

    u8 answer[WMDFUNC_CONFIG_BYTES_LONG] = {};
    // With qualifier 2 and type 0x0123, the short form puts 2*32|0x03 = 0x43 here; the long form
    // puts 0x40 here and the type in bytes 9 and 10 as 01 23.
    answer[0] = static_cast<u8>(qualifier * 32 | (long_form ? 0 : (type & 0x1F)));
    answer[1] = static_cast<u8>(firmware.major);
    answer[2] = static_cast<u8>(firmware.minor);
    answer[3] = 2;
    answer[4] = static_cast<u8>(hardware.major);
    answer[5] = static_cast<u8>(hardware.minor);
    answer[6] = 0;
    answer[7] = 1;
    answer[8] = static_cast<u8>(scsi_id);
    answer[9] = static_cast<u8>(type >> 8);
    answer[10] = static_cast<u8>(type);
    WMDFUNC_Answer(handle, answer, long_form ? WMDFUNC_CONFIG_BYTES_LONG : WMDFUNC_CONFIG_BYTES);
}

void WMDFUNC_LoopBack(u8 handle) {
    WMDFUNC_LoopBackAnswer(handle, "WMDFUNC_LoopBack - invalid handle");
}

void WMDFUNC_TimingLoopBack(u8 handle) {
    WMDFUNC_LoopBackAnswer(handle, "WMDFUNC_TimingLoopBack - invalid handle");
}

void WMDFUNC_Reset(u8 handle) {
    // Lockout is checked before the request is read, so a locked-out reset neither answers nor
    // resets.
    if (WMD_IsServiceLockout()) {
        VBS_Printf(WMDFUNC_CUSTOMER,
                   "RCON 'reset' command is rejected because of service lockout\n");
        WMD_CommandErrorSend(handle, WMD_ERR_LOCKOUT_REJECT);
        return;
    }
    u8* data = nullptr;
    u16 length = 0;
    WMD_RequestDataGet(handle, &data, &length);
    // An empty request gives kind 0; kinds 0 and above 3 are answered by the frame below but then
    // return through the default case without any reset.
    const u8 kind = length > 0 ? data[0] : 0;
    // The answer goes out before the reset, so that the workstation sees it.
    WMD_ResponseFrameSend(handle, nullptr, 0, NU_Retrieve_Clock(), true);
    u16 mode = 0;
    switch (kind) {
    case 1: {
        u8 value = WMDFUNC_SCON_RESET_VALUE;
        SconMessage message{WMDFUNC_SCON_ALL, WMDFUNC_SCON_RESET_REGISTER, 1, &value};
        SIF_MsgSend(&message, 1);
        mode = 0;
        break;
    }
    case 2:
        mode = 1;
        break;
    case 3:
        mode = 2;
        break;
    default:
        return;
    }
    // Kind 1 sends the SCON message and terminates with mode 0; kinds 2 and 3 terminate with modes
    // 1 and 2 and send no SCON message.
    NU_Sleep(WMDFUNC_RESET_DELAY);
    MCE_RestartCodeSet(WMDFUNC_RESTART_CODE);
    MCE_FirmwareTerminate(mode);
}

void WMDFUNC_WsShutdown(u8 handle) {
    // Shutdown only gets an empty answer here; nothing else is stopped.
    WMD_CommandResponseSend(handle, nullptr, 0);
}

void WMDFUNC_QueryRegistration(u8 handle) {
    u8* data = nullptr;
    u16 length = 0;
    WMD_RequestDataGet(handle, &data, &length);
    // Only indexes 1 to 6 are answered. Index 3 holding 0x01020304 gives 03 01 02 03 04: the
    // index, then the value big-endian.
    const u8 index = length > 0 ? data[0] : 0;
    if (index < 1 || index > WMDFUNC_REGISTRATIONS) {
        WMD_CommandErrorSend(handle, RIF_ERR_INVALID_PARAMETER);
        return;
    }
    const u32 value = g_wmdfunc_registration[index];
    const u8 answer[5] = {index, static_cast<u8>(value >> 24), static_cast<u8>(value >> 16),
                          static_cast<u8>(value >> 8), static_cast<u8>(value)};
    WMDFUNC_Answer(handle, answer, sizeof answer);
}

void WMDFUNC_QueryStatus(u8 handle) {
    u8* data = nullptr;
    u16 length = 0;
    if (WMD_RequestDataGet(handle, &data, &length) != 0)
        ERR_FatalError(WMD_ERR_INTERNAL, 0, "WMDFUNC_QueryStatus - invalid handle");
    // The code is big-endian in the first two bytes, so 01 04 asks for prompt status; a request
    // shorter than two bytes reads as 0 and is rejected.
    const u16 status = length >= 2 ? static_cast<u16>(data[0] << 8 | data[1]) : 0;
    if (status != WMDFUNC_PROMPT_STATUS) {
        VBS_Printf(WMDFUNC_EXPERT, "Unknown Query Status code %.4X\n",
                   static_cast<unsigned>(status));
        WMD_CommandErrorSend(handle, RIF_ERR_NOT_SUPPORTED);
        return;
    }
    u8 list[WMD_PROMPT_SLOTS + 2 + 8];
    // WMD_PromptStatusGet fills `list` and returns how many of its bytes form the answer.
    const u16 n = WMD_PromptStatusGet(list);
    WMDFUNC_Answer(handle, list, n);
}

struct WmdfuncBuiltIn {
    u16 code;
    const char* name;
    WMD_CommandHandler handler;
};

// clang-format off
constexpr WmdfuncBuiltIn WMDFUNC_BUILT_INS[] = {
    {0x0004, "Query Status", WMDFUNC_QueryStatus},
    {0x000A, "Reset", WMDFUNC_Reset},
    {0x000B, "Loopback", WMDFUNC_LoopBack},
    {0x0013, "Timing Loopback", WMDFUNC_TimingLoopBack},
    {0x000E, "Query Configuration", WMDFUNC_QueryConfiguration},
    {0x0010, "WS Shutdown", WMDFUNC_WsShutdown},
    {0x0515, "Query Prompt Info", WMD_PromptInfoQuery},
    {0x0517, "Query Prompt Error", WMD_PromptErrorQuery},
    {0x0516, "Prompt Button Press", WMD_PromptButtonPress},
    {0x000F, "Protocol Version", WMDFUNC_ProtocolVersion},
};
// clang-format on

} // namespace

// Run after WMDMOP_CommandsRegister, so the verbose loop marks every command registered by both.
// Query Registration is registered after that loop and is left unmarked.
void WMDFUNC_Register() {
    for (const WmdfuncBuiltIn& entry : WMDFUNC_BUILT_INS)
        WMD_CommandRegister(entry.code, entry.name, entry.handler);
    for (u16 i = 0; i < g_wmd.command_count; ++i)
        g_wmd.table[i].verbose = 1;
    WMD_CommandRegister(0x000D, "Query Registration", WMDFUNC_QueryRegistration);
}

// Logs the handle and answers RIF_ERR_NOT_SUPPORTED.
void WMDFUNC_NotSupportedReply(u8 handle) {
    VBS_Printf(WMDFUNC_EXPERT, "STUB!: Handle=%.4X, Command Not supported message sent.\n",
               static_cast<unsigned>(handle));
    WMD_CommandErrorSend(handle, RIF_ERR_NOT_SUPPORTED);
}
