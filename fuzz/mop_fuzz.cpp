// Feeds arbitrary console lines to the command parser over a tree that uses
// every kind of argument, optional groups, continuations, aliases, hidden and
// unavailable commands and all access levels. The handlers read back every
// argument of the matched path by name, as real handlers do, so a fatal end
// is a fault of the parser.
//
// The first byte of an input picks the access level and the entry: the line
// entry of the monitor, or a parse from the second token as help does.

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "framework/nuc/nuc.h"
#include "framework/utl/utl.h"
#include "fuzz_boot.h"
#include "host/console.h"
#include "host/kernel.h"

namespace {

// The parse runs in the interrupt routine registered on this vector (the last one the kernel
// numbers), raised once per input.
constexpr INT FUZZ_VECTOR = NU_MAX_VECTORS - 1;

alignas(16) u8 g_memory[NUC_SYSMEM_BYTES];
// The input after the mode byte is read as a C string, so any zero byte in it ends the line early.
std::string g_line;
// The first input byte: its value modulo 3, plus 1, gives access level 1 to 3, and bit 4 picks the
// help-style parse instead of the monitor's line entry.
u8 g_mode;
// Starts false and is flipped on every availability check, so "plot" alternates between available
// and unavailable.
bool g_available;

// Reads every argument of the path back by name and completes with a code
// chosen by the "code" argument when there is one.
u16 Echo(MopCmdContext context) {
    // Keyword tokens are printed by name only; argument tokens are read back by name, the way a
    // handler would.
    for (u16 token = 1; token <= MOP_TokenCount(); ++token) {
        const u16 node = MOP_TokenNode(token);
        const char* name = MOP_NodeKeyword(node);
        if (MOP_NodeArgument(node) == nullptr) {
            MOP_Printf(context, 2, "%s ", name);
            continue;
        }
        // Counts the earlier tokens with the same name, ignoring case, so that a repeated
        // continuation argument reads its own value: for "sum 1 2 3", token 4 has earlier = 2 and
        // reads the third "n".
        u16 earlier = 0;
        for (u16 before = 1; before < token; ++before) {
            earlier += UTL_StrCaseCompare(name, MOP_NodeKeyword(MOP_TokenNode(before))) == 0;
        }
        // The sizeof text passed below bounds what the string getter may write into this 8-byte
        // buffer.
        uword value = 0;
        char text[8];
        MOP_ArgGetN(name, &value, earlier);
        MOP_ArgStringGetN(name, text, earlier, sizeof text);
        MOP_Printf(context, 2, "%s=%d/%s ", name, static_cast<s32>(value), text);
    }
    // Printed on every path, so the count and presence queries also run for names that are not on
    // the matched path.
    MOP_Printf(context, 2, "(%u %u)\n", MOP_ArgCount("n"), MOP_ArgPresent("all"));
    // A missing "code" gives 0. An odd code completes with a formatted failure text: "show code 3"
    // completes with 3 and the message. An even code completes plainly.
    const u16 code = static_cast<u16>(MOP_ArgValueOr("code", 0));
    if ((code & 1) != 0) {
        return MOP_CommandComplete(context, code, "Failed with %s %u %y\n", "text", 5u, 1500u);
    }
    return MOP_CommandComplete(context, code);
}

// The body runs through MOP_CommandRun. It returns 0 when "count" is missing or at most 5.
// Otherwise it fails: "run 6" gives the MOP_Fail result.
u16 Run(MopCmdContext context) {
    return MOP_CommandRun(context, "run", [](MopCmdContext) -> u16 {
        const uword count = MOP_ArgValueOr("count", 0);
        return count > 5 ? MOP_Fail("Too many: %u %s\n", static_cast<u32>(count), "x") : 0;
    });
}

// The first call sets g_available to true and returns it, the second returns false, and so on. The
// reason is set on every call, even when the command is available.
bool Available(const char** reason) {
    *reason = "Plotting is in progress";
    g_available = !g_available;
    return g_available;
}

// Keyword values for the "level" argument. Each keyword maps to its own bit value: 1, 2 or 4.
constexpr MopArgKeyword LEVELS[] = {
    {"customer", "Customer level", 1},
    {"service", "Service level", 2},
    {"expert", "Expert level", 4},
};
constexpr MopArgDescriptor LEVEL = MOP_KEYWORD_LIST("level", LEVELS);

// clang-format off
constexpr MopCmdNode FUZZ_COMMANDS[] = {
    MOP_KEY(1, "db", MOP_ACCESS_EXPERT, nullptr, "Display memory"),
    MOP_ARG(2,   "address", MOP_HEXADECIMAL, MOP_ACCESS_EXPERT, Echo, "Address in hex"),
    MOP_ARG(3,     "quantity", MOP_UNSIGNED_INTEGER, MOP_ACCESS_EXPERT, Echo, "Quantity", MOP_OPTIONAL),
    MOP_KEY(1, "show", 3, Echo, "Show\0Brief", MOP_SECOND_HELP),
    MOP_KEY(2,   "all", 3, Echo, "All", MOP_OPTIONAL),
    MOP_KEY(2,   "d", 3, Echo, "Details", MOP_OPTIONAL),
    MOP_ARG(2,   "code", MOP_UNSIGNED_INTEGER, 3, Echo, "Completion code", MOP_OPTIONAL),
    MOP_KEY(1, "cfg", 3, nullptr, "Configure"),
    MOP_KEY(2,   "fast", 3, nullptr, "Fast", MOP_OPTIONAL),
    MOP_KEY(2,   "slow", 3, nullptr, "Slow", MOP_OPTIONAL),
    MOP_ARG(2,   "level", LEVEL, 3, Echo, "Level"),
    MOP_ARG(3,     "offset", MOP_PSEUDO_FLOAT, 3, Echo, "Offset\0Set with an offset", MOP_OPTIONAL | MOP_SECOND_HELP),
    MOP_KEY(1, "pump", 3, Echo, "Pump"),
    MOP_KEY(2,   "speed", 3, nullptr, "Speed", MOP_OPTIONAL),
    MOP_ARG(3,     "rpm", MOP_POSITIVE_PSEUDO_FLOAT, 3, Echo, "Speed"),
    MOP_ARG(4,       "unit", MOP_PRINT_UNIT, 3, Echo, "Unit", MOP_OPTIONAL),
    MOP_KEY(1, "sum", 3, nullptr, "Sum"),
    MOP_ARG(2,   "n", MOP_INTEGER, 3, Echo, "Numbers", MOP_CONTINUATION),
    MOP_KEY(1, "switch", 3, nullptr, "Switch"),
    MOP_ARG(2,   "on|off", MOP_ON_OFF, 3, Echo, "Light"),
    MOP_ARG(2,   "open|close", MOP_OPEN_CLOSE, 3, Echo, "Door"),
    MOP_ARG(2,   "enable|disable", MOP_ENABLE_DISABLE, 3, Echo, "Feed"),
    MOP_KEY(1, "name", 3, nullptr, "Name"),
    MOP_ARG(2,   "text", MOP_STRING, 3, Echo, "Text"),
    MOP_ARG(3,     "words", MOP_TOKEN, 3, Echo, "Words", MOP_OPTIONAL | MOP_CONTINUATION),
    MOP_KEY(1, "run", 3, Run, "Run"),
    MOP_ARG(2,   "count", MOP_UNSIGNED_INTEGER, 3, Run, "Count", MOP_OPTIONAL),
    MOP_KEY(1, "plot", 3, Echo, "Plot", 0, Available),
    MOP_KEY(1, "secret", MOP_ACCESS_DEVELOPER, Echo, "Developers"),
    MOP_KEY(2,   "deeper", MOP_ACCESS_DEVELOPER, Echo, "Developers"),
    MOP_KEY(1, "peek", 3, MOP_AliasExpand, "show all"),
    MOP_KEY(1, "look", 3, nullptr, "Look"),
    MOP_ARG(2,   "what", MOP_TOKEN, 3, MOP_AliasExpand, "show", MOP_CONTINUATION),
    MOP_KEY(1, "dump", 3, nullptr, "Dump"),
    MOP_ARG(2,   "from", MOP_TOKEN, 3, MOP_AliasExpand, "db # # # 4"),
    MOP_KEY(1, "oldshow", 3, MOP_NotSupported, "show"),
    MOP_KEY(1, "cont", 3, nullptr, "Words"),
    MOP_ARG(2,   "word", MOP_TOKEN, 3, nullptr, "Word", MOP_CONTINUATION),
    MOP_KEY(1, "help", 3, Echo, "Help"),
    MOP_ARG(2,   "token", MOP_TOKEN, 3, Echo, "Command", MOP_CONTINUATION),
};
// More children for "show", merged in from a second block.
constexpr MopCmdNode FUZZ_MORE[] = {
    MOP_KEY(1, "show", 3, nullptr, "Show more"),
    MOP_KEY(2,   "s", 3, Echo, "Summary", MOP_OPTIONAL),
    MOP_KEY(2,   "tree", 3, nullptr, "Tree"),
    MOP_ARG(3,     "depth", MOP_INTEGER, 3, Echo, "Depth"),
};
// clang-format on

const ErrorListEntry FUZZ_ERRORS[] = {
    {47001, "Value %s is %u, %x and %y", ERR_CAT_WARNING},
    {33701, "undefined error for monitor command", ERR_CAT_WARNING},
    {0, nullptr, 0},
};

// The error tables are set up before lists are added, and the parser is set up before nodes are
// registered.
void FuzzStartup(VOID*) {
    NUC_Initialize(g_memory);
    ERR_ParamErrorTableInit();
    ERR_ParamErrorInitialize();
    // The "MON" list starts at the second entry and shares the first list's zero terminator, so it
    // holds only the 33701 entry.
    ERR_ErrorListAdd(140, "TST", FUZZ_ERRORS);
    ERR_ErrorListAdd(7, "MON", FUZZ_ERRORS + 1);
    MOP_Initialize();
    MON_MopOutputInit();
    // Both blocks are registered before the table is built, so the second "show" block's children
    // join the first "show" block.
    MOP_NodesRegister(FUZZ_COMMANDS, sizeof FUZZ_COMMANDS);
    MOP_NodesRegister(FUZZ_MORE, sizeof FUZZ_MORE);
    MOP_NodeTableBuild();
    NU_Register_LISR(
        FUZZ_VECTOR,
        [](INT) {
            // For example, mode 0x05 gives 5 % 3 + 1 = 3.
            MOP_AccessLevelSet(static_cast<u8>(g_mode % 3 + 1));
            if ((g_mode & 0x10) == 0) {
                MOP_CommandLineExecute(g_line.c_str());
                return;
            }
            // As help does: parse the words after the first one.
            MOP_Tokenize(g_line.c_str());
            // Parsing starts from token 2, as help does. A failed parse is reported, but the
            // tokens are still listed below.
            const u16 result = MOP_Parse(2);
            if (result != MOP_PARSE_OK) {
                MOP_ParseErrorReport(MOP_LOCAL_CONSOLE, result, 2);
            }
            // Prints each token's node keyword, help, flags and next sibling, so the node queries
            // run on whatever the parse matched.
            for (u16 token = 1; token <= MOP_TokenCount(); ++token) {
                const u16 node = MOP_TokenNode(token);
                MOP_Printf(MOP_LOCAL_CONSOLE, 2, "%s %s %u %u\n", MOP_NodeKeyword(node),
                           MOP_NodeHelp(node), MOP_NodeFlags(node), MOP_NodeNextSibling(node));
            }
        },
        nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzBoot(FuzzStartup);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input has no mode byte and is skipped.
    if (size == 0) {
        return 0;
    }
    g_mode = data[0];
    g_line.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    // The raised vector runs the parse; the kernel then runs until idle, and the console output is
    // taken and dropped.
    HOST_InterruptRaise(FUZZ_VECTOR);
    SIM_RunUntilIdle();
    HOST_ConsoleCaptureTake();
    return 0;
}
