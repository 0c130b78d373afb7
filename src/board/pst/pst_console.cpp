// Power-on self test console: "post reset", "post reload", "post results"
// and "post test", and the "reset post" alias.

#include <cstdlib>

#include "board/pst/pst.h"
#include "framework/mop/mop.h"
#include "host/kernel.h"

namespace {

constexpr u16 PSTMOP_OUTPUT = 2;
constexpr u32 PSTMOP_NOTICE_SECONDS = 3;
constexpr UNSIGNED PSTMOP_SHUTDOWN_DELAY = 60; // ticks

// A board id is hexadecimal; only the main board (0) is served here.
u16 PSTMOP_BoardIdConvert(const char* token, uword* value) {
    // `end` marks where strtoul stopped. Comparing it with `token` and checking for the terminator
    // rejects empty tokens and trailing characters, so "0" and "00" convert but "0g" does not.
    char* end = nullptr;
    const unsigned long id = std::strtoul(token, &end, 16);
    if (end == token || *end != '\0') {
        return MOP_NOT_CONVERTIBLE;
    }
    // Any id other than 0 parses but is refused, so "1F" gives MOP_OUT_OF_RANGE rather than
    // MOP_NOT_CONVERTIBLE.
    if (id != 0) {
        return MOP_OUT_OF_RANGE;
    }
    *value = 0;
    return MOP_CONVERTED;
}

// Every BoardId argument in the command table parses through PSTMOP_BoardIdConvert, so only board
// 0 gets past parsing.
constexpr MopArgDescriptor PSTMOP_BOARD_ID = {
    "BoardId", PSTMOP_BoardIdConvert, 0, 0, nullptr, 0, nullptr, nullptr,
};

// Announces the end, completes, and shuts the firmware down three seconds later.
u16 PSTMOP_Shutdown(MopCmdContext context, const char* command) {
    // The notice is printed inside the command run, so the operator sees it and the command
    // completes before the sleep and the shutdown that follow.
    MOP_CommandRun(context, command, [](MopCmdContext context) -> u16 {
        MOP_Printf(context, PSTMOP_OUTPUT, "main firmware will be terminating in %u seconds ...\n",
                   PSTMOP_NOTICE_SECONDS);
        return 0;
    });
    // The delay is counted in kernel ticks and is set apart from PSTMOP_NOTICE_SECONDS, so
    // changing one does not change the other.
    NU_Sleep(PSTMOP_SHUTDOWN_DELAY);
    PST_FirmwareShutdown();
}

// "post reset" and "post reload" take the same shutdown path and differ only in the command name
// handed to MOP_CommandRun.
u16 PSTMOP_Reset(MopCmdContext context) {
    return PSTMOP_Shutdown(context, "post reset");
}

u16 PSTMOP_Reload(MopCmdContext context) {
    return PSTMOP_Shutdown(context, "post reload");
}

u16 PSTMOP_Results(MopCmdContext context) {
    // The listing, including the case where there are no results, is done by PST_ResultsList.
    return MOP_CommandRun(context, "post results", [](MopCmdContext context) -> u16 {
        PST_ResultsList(context);
        return 0;
    });
}

// No test runs on this board: the arguments are read and nothing else happens.
u16 PSTMOP_Test(MopCmdContext context) {
    return MOP_CommandRun(context, "post test", [](MopCmdContext) -> u16 {
        uword board = 0;
        uword test = 0;
        // Both values land in locals that are dropped when the lambda returns.
        MOP_ArgGet("BoardId", &board);
        MOP_ArgGet("TestId", &test);
        (void)MOP_ArgValueOr("TestMode", 0);
        return 0;
    });
}

// clang-format off
constexpr MopCmdNode PSTMOP_Commands[] = {
    MOP_KEY(1, "reset", MOP_ACCESS_EXPERT, nullptr, "post reset"),
    MOP_KEY(2,   "post", MOP_ACCESS_EXPERT, MOP_AliasExpand, "post reset"),
    MOP_KEY(1, "post", MOP_ACCESS_FIELD, nullptr, "Power On Self Test commands"),
    MOP_KEY(2,   "reset", MOP_ACCESS_EXPERT, PSTMOP_Reset, "Enter POST in interactive mode"),
    MOP_KEY(2,   "reload", MOP_ACCESS_FIELD, PSTMOP_Reload, "Run POST and reload main firmware"),
    MOP_ARG(3,     "BoardId", PSTMOP_BOARD_ID, MOP_ACCESS_FIELD, PSTMOP_Reload, "Hexadecimal address of satellite board"),
    MOP_KEY(2,   "results", MOP_ACCESS_FIELD, PSTMOP_Results, "Display POST results"),
    MOP_ARG(3,     "BoardId", PSTMOP_BOARD_ID, MOP_ACCESS_FIELD, PSTMOP_Results, "Hexadecimal address of satellite board"),
    MOP_KEY(2,   "test", MOP_ACCESS_EXPERT, nullptr, "Execute test on satellite board"),
    MOP_ARG(3,     "BoardId", PSTMOP_BOARD_ID, MOP_ACCESS_EXPERT, nullptr, "Hexadecimal address of satellite board"),
    MOP_ARG(4,       "TestId", MOP_UNSIGNED_INTEGER, MOP_ACCESS_EXPERT, PSTMOP_Test, "Unique identifier of test to execute"),
    MOP_ARG(5,         "TestMode", MOP_UNSIGNED_INTEGER, MOP_ACCESS_EXPERT, PSTMOP_Test, "Test-specific mode to execute in", MOP_OPTIONAL),
};
// clang-format on
static_assert(sizeof PSTMOP_Commands / sizeof PSTMOP_Commands[0] == 12);

} // namespace

// The table size is passed in bytes, not as an entry count. The entries nest by their leading
// level number, and the nested "reset" / "post" pair hands its text "post reset" to
// MOP_AliasExpand.
void PSTMOP_Initialize() {
    MOP_NodesRegister(PSTMOP_Commands, sizeof PSTMOP_Commands);
}
