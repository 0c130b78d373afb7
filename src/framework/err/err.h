// ERR: error lists, reports, parameterized errors and the fatal path
// (subsystem id 9).
//
// A status is a u16: 0 success, 1..99 a parameterized-error handle, 33000
// and above an error code (33000 + 100 x group + n). Argument words are
// `uword`: pass values through the templates below, which take any integer,
// enumeration or pointer (a text is passed by its address).
#pragma once

#include <array>

#include "host/types.h"

// One entry of a static error list; a zero code ends the list.
struct ErrorListEntry {
    u16 code;
    const char* text; // may hold formatter conversions, filled from the argument words
    u32 category;
};

// Error categories.
inline constexpr u16 ERR_CAT_UNDEFINED = 0;
inline constexpr u16 ERR_CAT_NO_ERROR = 1;
inline constexpr u16 ERR_CAT_OPERATOR = 2;
inline constexpr u16 ERR_CAT_RECOVERABLE = 3;
inline constexpr u16 ERR_CAT_WARNING = 4;
inline constexpr u16 ERR_CAT_INFORMATIONAL = 5;
inline constexpr u16 ERR_CAT_LOG_ONLY = 6;
inline constexpr u16 ERR_CAT_FATAL = 7;
inline constexpr u16 ERR_CAT_REGISTERED = 9; // in a report: the code's own category

inline constexpr int ERR_ARG_WORDS = 8;
inline constexpr u16 ERR_GROUPS = 150;
inline constexpr u16 ERR_INIT_FAILURES = 16;

// Error codes of group 9.
inline constexpr u16 ERR_DESCRIPTION_NOT_FOUND = 33900;
inline constexpr u16 ERR_TOO_MANY_GROUPS = 33901;
inline constexpr u16 ERR_NO_PARTITIONS = 33903;
inline constexpr u16 ERR_TEST_ERROR = 33904;
inline constexpr u16 ERR_GROUP_INVALID = 33905;

// Restart types of the fatal path.
inline constexpr u16 ERR_RESTART_WARM = 0;
inline constexpr u16 ERR_RESTART_BOOT = 1;
inline constexpr u16 ERR_RESTART_BBR = 2;
inline constexpr u16 ERR_RESTART_HANGING = 3;

// ---- Lists and lookups ------------------------------------------------------------------------
void ERR_Initialize();
u16 ERR_ErrorListAdd(u16 group, const char* group_name, const ErrorListEntry* list);
u16 ERR_ErrorInfoGet(u16 code, const char** description, u32* category);
u16 ERR_ErrorStringGet(u16 code, const char** description);
u16 ERR_SubsystemNameGet(u16 code, const char** name);

// ---- Reports ------------------------------------------------------------------------------------
// The report hook gets the code, the category and the 8 argument words.
using ErrReportHook = void (*)(u16 code, u16 category, const uword* words);
void ERR_ReportHookSet(ErrReportHook hook);
// `words` holds `count` argument words (at most 8; the rest read as 0).
void ERR_ErrorReportArgs(u16 code_or_handle, u16 category, const uword* words, u32 count);
template <class... A> void ERR_ErrorReport(u16 code_or_handle, u16 category, A... args) {
    static_assert(sizeof...(A) <= ERR_ARG_WORDS, "at most 8 argument words");
    const std::array<uword, ERR_ARG_WORDS> words{uword_of(args)...};
    ERR_ErrorReportArgs(code_or_handle, category, words.data(), sizeof...(A));
}

// ---- Start-up failures --------------------------------------------------------------------------
u16 ERR_InitFailureAdd(u16 code);
u16 ERR_InitFailureGet(u8 index, u16* code);

// ---- Fatal path ---------------------------------------------------------------------------------
// `code` may also be a (negative) kernel status.
[[noreturn]] void ERR_FatalError(s32 code, u16 restart_type, const char* text);
// Source files are named as the firmware names them ("Src\\MSGAPI").
[[noreturn]] void ERR_FatalErrorAt(s32 code, u16 restart_type, const char* operation,
                                   const char* file, u32 line);
[[noreturn]] void ERR_NucleusFatal(s32 status);
// kind: at least 8 bytes ("Init", "Task", "HISR", "Unknown"); name: at least 9.
void ERR_CallerNameGet(char* kind, char* name);

// ---- Parameterized errors ---------------------------------------------------------------------
u16 ERR_ParamErrorCreateArgs(u16 code, const uword* words /* 8 */);
template <class... A> u16 ERR_ParamErrorCreate(u16 code, A... args) {
    static_assert(sizeof...(A) <= ERR_ARG_WORDS, "at most 8 argument words");
    const std::array<uword, ERR_ARG_WORDS> words{uword_of(args)...};
    return ERR_ParamErrorCreateArgs(code, words.data());
}
u16 ERR_ParamErrorCodeGet(u16 value);
u32 ERR_ParamErrorTimeGet(u16 value);
// For a used handle: copies its 8 words, replaces *value by its code, true.
bool ERR_ParamErrorGet(u16* value, uword* words /* 8 */);

struct ERR_ErrorDetails {
    u16 code;
    const char* description;
    const char* group_name;
    u32 category;
    uword words[ERR_ARG_WORDS];
};
// Description and group name read "Unknown" when there is none.
u16 ERR_ErrorDetailsGet(u16 value, ERR_ErrorDetails* details);

void ERR_ParamErrorTableInit();
void ERR_ParamErrorInitialize();
// One error on the verbose channel: "%5u %ld\n" (code, creation time of a
// handle or 0), then its description filled from its words.
void ERR_ErrorPrint(u16 value);
// One error on the monitor console: "<text>: <code>\n  [<group>:<description>]\n"; the
// text ("No Info" when none) and the group name are shown as they are.
void ERR_ErrorMonitorPrint(u16 value, const char* text);
// The ring, newest first, through ERR_ErrorPrint.
void ERR_ParamErrorsPrint();
// The line buffers of ERR_TextWrap and ERR_ErrorListNext hold ERR_TEXT_LINE_BYTES bytes;
// longer lines are cut there. A placeholder is written whole, so a first line may pass
// `width` by up to 7 characters. Width 0: no limit.
inline constexpr u16 ERR_TEXT_LINE_BYTES = 512;
u8 ERR_TextWrap(const char* text, char* first_line, char* second_line, u16 width,
                u8 show_conversions);
// Cursor 0 starts; 0 for each code, 255 at the end (the cursor is then 0 again).
u8 ERR_ErrorListNext(u16* cursor, u16* code, const char** group_name, char* first_line,
                     char* second_line);

// The error console block (8 records): registers it with the command tree.
void ERRMOP_CommandsRegister();
