// The console command protocol: a handler begins, reads its arguments by
// name, prints through its requester and completes with a code. The
// requester is the table of operations installed with MOP_OutputHooksSet.

#include <algorithm>
#include <cstring>

#include "framework/err/err.h"
#include "framework/mop/mop_internal.h"
#include "framework/utl/utl.h"

namespace {

// One byte more than the 179 characters MOP_Fail keeps, for the terminator.
constexpr u32 MOPAPI_FAIL_BYTES = 180;

// The requester's operations, copied in by MOP_OutputHooksSet; every slot is empty until then, and
// each wrapper below checks its slot before calling it.
MopOutputHooks g_hooks;
// Holds MOP_Fail's text until MOP_CommandRun completes the command; MOP_CommandRun clears it
// first, so a 33701 returned without MOP_Fail completes with an empty text.
char g_fail[MOPAPI_FAIL_BYTES];

// Character sink for UTL_Format: `length` counts the characters stored so far in `buffer` of
// `size` bytes.
struct MopapiSink {
    char* buffer;
    u32 size;
    u32 length;
};

s32 MOPAPI_SinkPut(char ch, void* user) {
    auto* sink = static_cast<MopapiSink*>(user);
    // Keeps the last byte for the terminator, so at most size - 1 characters are stored: with size
    // 180, the 180th character and every later one get -1.
    if (sink->length + 1 >= sink->size) {
        return -1;
    }
    sink->buffer[sink->length++] = ch;
    return 0;
}

// Formats into `buffer`, cutting the output to size - 1 characters, and returns how many were
// stored; size 0 writes nothing.
s32 MOPAPI_Vformat(char* buffer, u32 size, const char* format, va_list args) {
    if (size == 0) {
        return 0;
    }
    MopapiSink sink = {buffer, size, 0};
    va_list copy;
    // UTL_Format takes the list by pointer; formatting from a copy leaves the caller's `args`
    // unadvanced.
    va_copy(copy, args);
    UTL_Format(MOPAPI_SinkPut, &sink, format, &copy, nullptr);
    va_end(copy);
    // Always in bounds, because the sink stopped at size - 1.
    buffer[sink.length] = '\0';
    return static_cast<s32>(sink.length);
}

// The token of the n-th argument called `name`, from token 1 on. A name that
// no token matched, or that belongs to a keyword node, is a programming fault.
u16 MOPAPI_ArgToken(const char* name, u16 n, u32 line) {
    // Counts the argument tokens called `name` seen so far; n = 0 returns the first.
    u16 seen = 0;
    for (u16 token = 1; token <= MOP_TokenCount() && name != nullptr; ++token) {
        const u16 node = MOP_TokenNode(token);
        // Tokens that matched no node are skipped; names compare case-insensitively.
        if (node == 0 || UTL_StrCaseCompare(name, MOP_NodeKeyword(node)) != 0) {
            continue;
        }
        // A keyword row of that name ends the search, which then reaches the fatal error below.
        if (MOP_NodeArgument(node) == nullptr) {
            break;
        }
        if (seen++ == n) {
            return token;
        }
    }
    // Reached when fewer than n + 1 argument tokens carry the name, or when `name` is null.
    MOP_ArgFatal(name, MOP_ARG_NOT_FOUND, ERR_RESTART_WARM, "Src\\MOPAPI", line);
}

void MOPAPI_TextCopy(const char* text, char* buffer, u16 size) {
    if (size == 0) {
        return;
    }
    // Copies at most size - 1 characters: "abcdef" into size 4 gives "abc".
    const std::size_t n = std::min<std::size_t>(std::strlen(text), size - 1u);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

} // namespace

s32 MOPAPI_Format(char* buffer, u32 size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const s32 n = MOPAPI_Vformat(buffer, size, format, args);
    va_end(args);
    return n;
}

// Builds a text naming the argument, the code, the file and the line, and raises it as a fatal
// error with the given restart type.
void MOP_ArgFatal(const char* name, u16 code, u16 restart_type, const char* file, u32 line) {
    char text[MOP_ERROR_BYTES];
    MOPAPI_Format(text, sizeof text, "Fatal Error: ArgName=%s Return=%lu File=%s Line=%lu", name,
                  static_cast<unsigned long>(code), file, static_cast<unsigned long>(line));
    ERR_FatalError(code, restart_type, text);
}

// ---- Requesters
// ------------------------------------------------------------------------------------

void MOP_OutputHooksSet(const MopOutputHooks* hooks) {
    // A null table resets every slot to empty; the table is copied, so the caller's one need not
    // stay alive.
    g_hooks = hooks != nullptr ? *hooks : MopOutputHooks{};
}

const MopOutputHooks* MOP_OutputHooksGet() {
    return &g_hooks;
}

// ---- Protocol
// --------------------------------------------------------------------------------------

u16 MOP_CommandBegin(MopCmdContext context, const char* command, u16 timeout, u16 flags) {
    // Without a requester, beginning succeeds with 0.
    if (g_hooks.CommandBegin == nullptr) {
        return 0;
    }
    return g_hooks.CommandBegin(context, command, timeout, flags);
}

u16 MOP_Printf(MopCmdContext context, u16 output_class, const char* format, ...) {
    if (g_hooks.Printf != nullptr) {
        va_list args;
        va_start(args, format);
        // The requester's result is dropped; MOP_Printf always gives 0.
        g_hooks.Printf(context, output_class, format, args);
        va_end(args);
    }
    return 0;
}

u16 MOP_ErrorPrint(MopCmdContext context, const char* text) {
    if (g_hooks.ErrorPrint != nullptr) {
        g_hooks.ErrorPrint(context, text);
    }
    return 0;
}

namespace {

// A handle is resolved into its code and argument words; a plain code has no
// argument words, so its description is formatted with zeros. Only 33701
// given by the handler itself comes with a format and values.
void MOPAPI_Complete(MopCmdContext context, u16 code, const char* format, va_list* args) {
    // Decided from the code as the handler gave it, before a handle is resolved.
    const bool ad_hoc = code == MOP_UNDEFINED_ERROR && format != nullptr;
    uword words[ERR_ARG_WORDS] = {};
    // A handle becomes its own code and argument words; anything else leaves the words zero.
    if (!ERR_ParamErrorGet(&code, words)) {
        std::memset(words, 0, sizeof words);
    }
    if (g_hooks.CommandComplete == nullptr) {
        return;
    }
    if (ad_hoc) {
        // The handler's format and values are printed, with no argument words.
        g_hooks.CommandComplete(context, code, format, args, nullptr);
        return;
    }
    const char* description = nullptr;
    // Error-table descriptions are printed with the words as their values; an unknown code gets a
    // fixed text instead.
    if (ERR_ErrorStringGet(code, &description) == 0 && description != nullptr) {
        g_hooks.CommandComplete(context, code, description, nullptr, words);
    } else {
        g_hooks.CommandComplete(context, code, "error description not found", nullptr, nullptr);
    }
}

} // namespace

u16 MOP_CommandComplete(MopCmdContext context, u16 code) {
    MOPAPI_Complete(context, code, nullptr, nullptr);
    return 0;
}

u16 MOP_CommandComplete(MopCmdContext context, u16 code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    MOPAPI_Complete(context, code, format, &args);
    va_end(args);
    return 0;
}

// ---- Argument getters
// ------------------------------------------------------------------------------

u16 MOP_ArgGet(const char* name, uword* value) {
    return MOP_ArgGetN(name, value, 0);
}

u16 MOP_ArgGetN(const char* name, uword* value, u16 n) {
    *value = MOPPARSE_TokenValue(MOPAPI_ArgToken(name, n, __LINE__));
    return 1;
}

u16 MOP_ArgStringGet(const char* name, char* buffer, u16 size) {
    return MOP_ArgStringGetN(name, buffer, 0, size);
}

u16 MOP_ArgStringGetN(const char* name, char* buffer, u16 n, u16 size) {
    MOPAPI_TextCopy(MOP_TokenText(MOPAPI_ArgToken(name, n, __LINE__)), buffer, size);
    return 1;
}

u16 MOP_ArgCount(const char* name) {
    u16 count = 0;
    // Counts every token that matched a node of that name, keyword rows included, and raises no
    // fatal error: an absent name gives 0.
    for (u16 token = 1; token <= MOP_TokenCount(); ++token) {
        const u16 node = MOP_TokenNode(token);
        if (node != 0 && UTL_StrCaseCompare(name, MOP_NodeKeyword(node)) == 0) {
            ++count;
        }
    }
    return count;
}

bool MOP_ArgPresent(const char* name) {
    return MOP_ArgCount(name) != 0;
}

// ---- Handler helpers
// -------------------------------------------------------------------------------

uword MOP_ArgValueOr(const char* name, uword absent) {
    // MOP_ArgValueOr("count", 10) with no "count" token gives 10 without reaching the fatal path.
    uword value = absent;
    if (MOP_ArgPresent(name)) {
        MOP_ArgGet(name, &value);
    }
    return value;
}

u16 MOP_Fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Overwrites any earlier failure text; the result is cut at 179 characters.
    MOPAPI_Vformat(g_fail, sizeof g_fail, format, args);
    va_end(args);
    return MOP_UNDEFINED_ERROR;
}

u16 MOP_CommandRun(MopCmdContext context, const char* command, MopHandler work, u16 timeout,
                   u16 flags) {
    g_fail[0] = '\0';
    MOP_CommandBegin(context, command, timeout, flags);
    const u16 code = work(context);
    if (code == MOP_UNDEFINED_ERROR) {
        // Passing the text through "%s" prints any '%' in it literally instead of reading it as a
        // format.
        return MOP_CommandComplete(context, code, "%s", g_fail);
    }
    // Zero, other error codes and handles complete without the failure text.
    return MOP_CommandComplete(context, code);
}
