// The error console block: "list error [errorcode]" and the developer's
// "error" commands.

#include "framework/err/err.h"
#include "framework/err/err_internal.h"
#include "framework/mop/mop.h"

namespace {

// Output class passed to every MOP_Printf in this file.
constexpr u16 ERRMOP_OUTPUT = 1;

// Prints one code as a seven-column right-aligned number, then its group name and the first text
// line. For example, code 46201 in group "FWD" starts "  46201 FWD: ". A non-empty second line
// goes on its own line after eight spaces.
void ERRMOP_LinesPrint(MopCmdContext context, u16 code, const char* group_name,
                       const char* first_line, const char* second_line) {
    MOP_Printf(context, ERRMOP_OUTPUT, "%7u %s: %s\n", static_cast<unsigned>(code), group_name,
               first_line);
    if (second_line[0] != '\0') {
        MOP_Printf(context, ERRMOP_OUTPUT, "        %s\n", second_line);
    }
}

// "list error": every registered code, group by group.
u16 ERRMOP_ListError(MopCmdContext context) {
    MOP_CommandBegin(context, "list error", 120, 0);
    char first_line[ERR_TEXT_LINE_BYTES];
    char second_line[ERR_TEXT_LINE_BYTES];
    // ERR_ErrorListNext moves the cursor on by itself and fills in the code, the group name and
    // both lines. The loop stops at its first nonzero return, so an empty registry prints nothing
    // and the command still completes with 0.
    u16 cursor = 0;
    u16 code = 0;
    const char* group_name = nullptr;
    while (ERR_ErrorListNext(&cursor, &code, &group_name, first_line, second_line) == 0) {
        ERRMOP_LinesPrint(context, code, group_name, first_line, second_line);
    }
    return MOP_CommandComplete(context, 0);
}

// The lines of one code, or 33701 "Error code %u not defined"; completes
// the command.
u16 ERRMOP_ErrorCodeList(MopCmdContext context, u32 code) {
    const char* description = nullptr;
    // Codes above 0xFFFF are reported as undefined before the lookup, because narrowing them would
    // land on another code: 65537 would become 1.
    if (code > 0xFFFF || ERR_ErrorStringGet(static_cast<u16>(code), &description) != 0) {
        return MOP_CommandComplete(context, MOP_UNDEFINED_ERROR, "Error code %u not defined",
                                   static_cast<unsigned>(code));
    }
    // Starts as an empty string, which is what gets printed if the name lookup leaves it unset;
    // the lookup's status is not checked.
    const char* group_name = "";
    ERR_SubsystemNameGet(static_cast<u16>(code), &group_name);
    char first_line[ERR_TEXT_LINE_BYTES];
    char second_line[ERR_TEXT_LINE_BYTES];
    // The wrap width comes from the group name, so the first line fits after the code and name
    // printed in front of it.
    ERR_TextWrap(description, first_line, second_line, ERRAPI_WrapWidth(group_name), 1);
    ERRMOP_LinesPrint(context, static_cast<u16>(code), group_name, first_line, second_line);
    return MOP_CommandComplete(context, 0);
}

// "list error <errorcode>".
u16 ERRMOP_ListErrorCode(MopCmdContext context) {
    MOP_CommandBegin(context, "list error", 30, 0);
    uword code = 0;
    // This handler is bound to the errorcode argument node; the bare "list error" keyword runs
    // ERRMOP_ListError instead.
    MOP_ArgGet("errorcode", &code);
    return ERRMOP_ErrorCodeList(context, static_cast<u32>(code));
}

// "error param": the ring of parameterized errors, newest first.
u16 ERRMOP_ParamList(MopCmdContext context) {
    MOP_CommandBegin(context, "error param", 30, 0);
    // Printing happens inside ERR_ParamErrorsPrint, which is given no context.
    ERR_ParamErrorsPrint();
    return MOP_CommandComplete(MOP_LOCAL_CONSOLE, 0);
}

u16 ERRMOP_TestErrorCreate() {
    // Labels and values alternate to match the "%s %5d %s %y %s %lu %s %4x" text of
    // ERR_TEST_ERROR. The return value is what ERRMOP_TestFatal hands to ERR_FatalError.
    return ERR_ParamErrorCreate(ERR_TEST_ERROR, "dec", -12345, "pflt", 1234, "long", 12345678,
                                "hex", 0x89AB);
}

// "error test": one test entry in the ring.
u16 ERRMOP_Test(MopCmdContext context) {
    MOP_CommandBegin(context, "error test", 30, 0);
    ERRMOP_TestErrorCreate();
    return MOP_CommandComplete(MOP_LOCAL_CONSOLE, 0);
}

// "error test fatal": the test entry, then the fatal path with it.
u16 ERRMOP_TestFatal(MopCmdContext context) {
    MOP_CommandBegin(context, "error test fatal", 30, 0);
    ERR_FatalError(ERRMOP_TestErrorCreate(), ERR_RESTART_BOOT, "Test of fatal error handler");
}

constexpr u8 ERRMOP_FIELD = MOP_ACCESS_FIELD;
constexpr u8 ERRMOP_DEV = MOP_ACCESS_DEVELOPER;

// The first number of each node is its depth, and a node extends the nearest earlier node of lower
// depth. This gives "list error [errorcode]" and "error list|param|test [fatal]". A null handler
// marks a keyword that only groups others.
constexpr MopCmdNode ERRMOP_Commands[] = {
    MOP_KEY(1, "list", ERRMOP_FIELD, nullptr, "Display system information listings"),
    MOP_KEY(2, "error", ERRMOP_FIELD, ERRMOP_ListError, "List all error codes"),
    MOP_ARG(3, "errorcode", MOP_UNSIGNED_INTEGER, ERRMOP_FIELD, ERRMOP_ListErrorCode,
            "Device-defined error code", MOP_OPTIONAL),
    MOP_KEY(1, "error", ERRMOP_DEV, nullptr, "Display error states for all tasks"),
    MOP_KEY(2, "list", ERRMOP_DEV, MOP_AliasExpand, "list error"),
    MOP_KEY(2, "param", ERRMOP_DEV, ERRMOP_ParamList, "list parameterized errors"),
    MOP_KEY(2, "test", ERRMOP_DEV, ERRMOP_Test, "Insert test param error"),
    MOP_KEY(3, "fatal", ERRMOP_DEV, ERRMOP_TestFatal, "Insert fatal test param error"),
};

} // namespace

void ERRMOP_CommandsRegister() {
    // The size passed is in bytes, not a node count.
    MOP_NodesRegister(ERRMOP_Commands, sizeof ERRMOP_Commands);
}
