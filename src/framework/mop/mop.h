// MOP: the console command tree, its parser and the command protocol
// (subsystem id 106).
//
// Each subsystem keeps its commands as one static block of MopCmdNode
// records written depth-first, and registers it during its initialisation
// with MOP_NodesRegister (through its own XXXMOP_CommandsRegister).
//
// clang-format off
// ---- Writing a subsystem's console ------------------------------------------------------------
//
// 1. The block: one static table, one row per record, depth-first (a record
//    of depth d+1 right after its parent of depth d, its siblings later at
//    depth d). Keyword rows are MOP_KEY, argument rows MOP_ARG; the depth
//    comes first and the rows are indented by depth (inside "clang-format
//    off"), so that they show the tree:
//
//      constexpr MopCmdNode XXXMOP_Commands[] = {
//          MOP_KEY(1, "list", MOP_ACCESS_FIELD, nullptr, "Display system information listings"),
//          MOP_KEY(2,   "things", MOP_ACCESS_FIELD, XXXMOP_ListThings, "List the things"),
//          MOP_ARG(3,     "count", MOP_UNSIGNED_INTEGER, MOP_ACCESS_FIELD, XXXMOP_ListThings, "How many", MOP_OPTIONAL),
//          MOP_KEY(2,   "old", MOP_ACCESS_FIELD, MOP_AliasExpand, "list things"),
//      };
//      void XXXMOP_CommandsRegister() {
//          MOP_NodesRegister(XXXMOP_Commands, sizeof XXXMOP_Commands);
//      }
//
//    - A row without handler needs more tokens; a row with one ends a command.
//    - Flags go last: MOP_OPTIONAL, MOP_CONTINUATION (the argument takes every
//      further token), MOP_SECOND_HELP (the help text holds two texts joined
//      by "\0": long and brief for a top-level row, argument and command for
//      an argument row). An availability check may follow the flags.
//    - Aliases: handler MOP_AliasExpand, help text = the command line it runs
//      ("#" takes the next token). Hidden rows: handler MOP_NotSupported, help
//      text = the command to use instead.
//    - Arguments use the generic descriptors below (MOP_INTEGER, MOP_STRING,
//      MOP_ON_OFF ...) or the subsystem's own: a converter, or a keyword list
//      written with MOP_KEYWORD_LIST("level", XXXMOP_LEVELS). A number's
//      descriptor names the width of the field the handler keeps it in
//      (MOP_UNSIGNED_16 for a u16, MOP_HEXADECIMAL_8 for a byte ...): the
//      parser refuses a value that does not fit, so the handler never cuts it.
//
// 2. The handler: begin, read the arguments by the names of the rows, print
//    through the requester, complete with a code. MOP_CommandRun does the
//    begin and the completion around the work:
//
//      u16 XXXMOP_ListThings(MopCmdContext context) {
//          return MOP_CommandRun(context, "list things", [](MopCmdContext context) -> u16 {
//              const uword count = MOP_ArgValueOr("count", 10);
//              if (count > 100) return MOP_Fail("Too many: %u\n", static_cast<u32>(count));
//              MOP_Printf(context, 2, "%u things\n", static_cast<u32>(count));
//              return 0;  // or an error code or a parameterized-error handle
//          });
//      }
//
//    A handler that needs another time-out calls MOP_CommandRun with it, or
//    writes the steps itself: MOP_CommandBegin, the getters, MOP_Printf and
//    `return MOP_CommandComplete(context, code)` (33701 takes a format and
//    its values: MOP_CommandComplete(context, 33701, "Cannot ... '%s'\n", name)).
//    Asking for an argument that is not on the matched path, or whose name is
//    also a keyword on that path, is fatal 43602: keep argument names apart
//    from the keywords of their command.
// clang-format on
#pragma once

#include <cstdarg>
#include <cstddef>

#include "host/types.h"

// The requester of the running command; the local console is 0xFFFFFFFF.
using MopCmdContext = u32;
inline constexpr MopCmdContext MOP_LOCAL_CONSOLE = 0xFFFFFFFFu;

using MopHandler = u16 (*)(MopCmdContext context);
// Availability check: true when available; may store a reason text.
using MopAvailableCheck = bool (*)(const char** reason);
// Converts a token; the value is a number, or the token's address for texts.
// Result: 0 converted, 100 not convertible, 101 out of range, 102 invalid,
// 103 negative where a positive value is expected.
using MopConverter = u16 (*)(const char* token, uword* value);

struct MopArgKeyword {
    const char* keyword;
    const char* description;
    u32 value;
};

struct MopArgDescriptor {
    const char* type_name;
    MopConverter converter; // none: a keyword list
    u32 count;              // keyword entries
    u16 code_a;
    const char* message_a;
    u16 code_b;
    const char* message_b;
    const MopArgKeyword* keywords;
};

// Flags byte: depth in bits 0-3, and these.
inline constexpr u8 MOP_DEPTH_MASK = 0x0F;
inline constexpr u8 MOP_CONTINUATION = 0x10;
inline constexpr u8 MOP_OPTIONAL = 0x20;
inline constexpr u8 MOP_SECOND_HELP = 0x40;

// Access levels: a node is usable when its level is >= the current level.
inline constexpr u8 MOP_ACCESS_FIELD = 3;
inline constexpr u8 MOP_ACCESS_EXPERT = 2;
inline constexpr u8 MOP_ACCESS_DEVELOPER = 1;

struct MopCmdNode {
    const char* keyword;              // keyword, or the argument's name
    MopHandler handler;               // none: the command needs more tokens
    const MopArgDescriptor* argument; // none: a keyword node
    const char* help;
    u8 flags;
    u8 access;
    MopAvailableCheck available; // none: always available
};

// ---- Writing blocks ---------------------------------------------------------------------------

// A keyword row.
constexpr MopCmdNode MOP_KEY(u8 depth, const char* keyword, u8 access, MopHandler handler,
                             const char* help, u8 flags = 0,
                             MopAvailableCheck available = nullptr) {
    return {keyword, handler, nullptr, help, static_cast<u8>(depth | flags), access, available};
}

// An argument row: `name` is what the handler reads it by.
constexpr MopCmdNode MOP_ARG(u8 depth, const char* name, const MopArgDescriptor& argument,
                             u8 access, MopHandler handler, const char* help, u8 flags = 0,
                             MopAvailableCheck available = nullptr) {
    return {name, handler, &argument, help, static_cast<u8>(depth | flags), access, available};
}

// A keyword-list descriptor over a static array of keywords.
template <std::size_t N>
constexpr MopArgDescriptor MOP_KEYWORD_LIST(const char* type_name,
                                            const MopArgKeyword (&keywords)[N]) {
    return {type_name, nullptr, static_cast<u32>(N), 0, nullptr, 0, nullptr, keywords};
}

// ---- Generic argument descriptors ---------------------------------------------------------------

// Numbers are refused (out of range) when they do not fit the field the
// argument is read into: 32 bits for these three, and the narrower forms
// below for 16- and 8-bit fields, so that a typed number is never cut.
extern const MopArgDescriptor MOP_INTEGER;               // "integer"
extern const MopArgDescriptor MOP_UNSIGNED_INTEGER;      // "unsigned integer"
extern const MopArgDescriptor MOP_HEXADECIMAL;           // "hexadecimal"
extern const MopArgDescriptor MOP_INTEGER_16;            // "integer" for a u16 field: 0..65535
extern const MopArgDescriptor MOP_UNSIGNED_16;           // "unsigned integer", 0..65535
extern const MopArgDescriptor MOP_UNSIGNED_8;            // "unsigned integer", 0..255
extern const MopArgDescriptor MOP_HEXADECIMAL_16;        // "hexadecimal", 0..FFFF
extern const MopArgDescriptor MOP_HEXADECIMAL_8;         // "hexadecimal", 0..FF
extern const MopArgDescriptor MOP_STRING;                // "string": the value is the text
extern const MopArgDescriptor MOP_TOKEN;                 // "token": the value is the text
extern const MopArgDescriptor MOP_PSEUDO_FLOAT;          // "pseudo-float": thousandths
extern const MopArgDescriptor MOP_POSITIVE_PSEUDO_FLOAT; // "positive pseudo-float"
extern const MopArgDescriptor MOP_PRINT_UNIT;            // "print unit": 1..6
extern const MopArgDescriptor MOP_ON_OFF;                // "on_off"
extern const MopArgDescriptor MOP_OPEN_CLOSE;            // "open_close"
extern const MopArgDescriptor MOP_ENABLE_DISABLE;        // "enable_disable"

// Their converters, for subsystems' own descriptors. Numbers are 32-bit:
// a signed value is stored as its 32-bit pattern (read it back as s32); a
// number beyond the field gives 101.
u16 MOP_IntegerConvert(const char* token, uword* value);
u16 MOP_UnsignedConvert(const char* token, uword* value);
u16 MOP_HexadecimalConvert(const char* token, uword* value);
u16 MOP_Integer16Convert(const char* token, uword* value);
u16 MOP_Unsigned16Convert(const char* token, uword* value);
u16 MOP_Unsigned8Convert(const char* token, uword* value);
u16 MOP_Hexadecimal16Convert(const char* token, uword* value);
u16 MOP_Hexadecimal8Convert(const char* token, uword* value);
u16 MOP_TextConvert(const char* token, uword* value);
u16 MOP_PseudoFloatConvert(const char* token, uword* value);
u16 MOP_PositivePseudoFloatConvert(const char* token, uword* value);
u16 MOP_PrintUnitConvert(const char* token, uword* value);

// Conversion codes.
inline constexpr u16 MOP_CONVERTED = 0;
inline constexpr u16 MOP_NOT_CONVERTIBLE = 100;
inline constexpr u16 MOP_OUT_OF_RANGE = 101;
inline constexpr u16 MOP_INVALID_ARGUMENT = 102;
inline constexpr u16 MOP_NEGATIVE = 103;

// ---- Start-up -----------------------------------------------------------------------------------

void MOP_Initialize();
// Registration: `bytes` is the block's size (sizeof the static array).
void MOP_NodesRegister(const MopCmdNode* block, u32 bytes);
// Links every registered block into the tree ("MOPs", the last start-up step).
void MOP_NodeTableBuild();
// Registers MOP's own commands: help, macro, access and the memory commands.
void MOPMOP_CommandsRegister();

// Error codes of group 106 (all fatal).
inline constexpr u16 MOP_INIT_FAILED = 43601;
inline constexpr u16 MOP_ARG_NOT_FOUND = 43602;
inline constexpr u16 MOP_API_OPTIONAL_ONLY = 43603;
inline constexpr u16 MOP_INTERNAL_ERROR = 43604;
inline constexpr u16 MOP_UNREGISTERED_COMMANDS = 43605;

// ---- Executing lines ----------------------------------------------------------------------------

// The monitor's entry: true when MOP handled the line entirely; false when
// the tree is not built yet or the line is the monitor's own.
bool MOP_CommandLineExecute(const char* line);
// Splits `line` into the token table; returns the token count (at most 19).
u16 MOP_Tokenize(const char* line);
// Parses the token table from token `first`; returns the result code.
u16 MOP_Parse(u16 first);
// Parses the token table from token 1 and runs the command (or reports the
// parse error); returns the parse result.
u16 MOP_CommandExecute();
// Prints the text of a parse result through the requester.
void MOP_ParseErrorReport(MopCmdContext context, u16 result, u16 first);

// Parse results (besides the conversion codes 101, 102, 103).
inline constexpr u16 MOP_PARSE_OK = 0;
inline constexpr u16 MOP_PARSE_MISSING = 1;
inline constexpr u16 MOP_PARSE_TOO_MANY = 2;
inline constexpr u16 MOP_PARSE_INVALID = 3;
inline constexpr u16 MOP_PARSE_UNKNOWN = 4;
inline constexpr u16 MOP_PARSE_ACCESS_DENIED = 5;
inline constexpr u16 MOP_PARSE_NOT_SUPPORTED = 6;
// A line longer than the parser's buffer is refused as a whole.
inline constexpr u16 MOP_PARSE_LINE_TOO_LONG = 7;

// Handlers of alias rows and of hidden rows.
u16 MOP_AliasExpand(MopCmdContext context);
u16 MOP_NotSupported(MopCmdContext context);

// ---- Tokens and nodes -------------------------------------------------------------------------

u16 MOP_TokenCount();
const char* MOP_TokenText(u16 index); // "" beyond the count
u16 MOP_TokenNode(u16 index);         // node the token matched, 0 none
u16 MOP_CurrentToken();               // the last token parsed

// Converts `token` for `node` (its argument descriptor) into `value`.
u16 MOP_ArgValueConvert(u16 node, const char* token, uword* value);
// Message A or B of the current token's descriptor for `code`, else "".
const char* MOP_ArgMessageGet(u16 code);

// Node access by index (1 .. number of nodes; 0 is the root). Index 0, and
// any index outside the tree, gives the neutral value.
const char* MOP_NodeKeyword(u16 node); // "NULL" for the root
const char* MOP_NodeHelp(u16 node);    // "" when there is none
u8 MOP_NodeDepth(u16 node);
u8 MOP_NodeFlags(u16 node);
bool MOP_NodeAccessCheck(u16 node); // usable at the current access level
bool MOP_AvailabilityCheck(u16 node);
const char* MOP_AvailabilityReason(u16 node); // "" when the check gives none
const MopArgDescriptor* MOP_NodeArgument(u16 node);
u16 MOP_NodeNextSibling(u16 node);
u16 MOP_NodeFirstChild(u16 node);
bool MOP_NodeHasHandler(u16 node);
bool MOP_NodeIsAlias(u16 node);
bool MOP_NodeIsHidden(u16 node);

// Current access level (3 field at start, 2 expert, 1 developer).
u8 MOP_AccessLevelGet();
void MOP_AccessLevelSet(u8 level);
// Engineering access: off at start, on at expert and developer level (set by
// the "access" commands); it unlocks the monitor's engineering-only commands.
bool MOP_EngineeringAccessGet();
// While set, MOP_NodeHelp gives the brief text of top-level nodes.
void MOP_HelpBriefSet(bool brief);

// ---- Command protocol ---------------------------------------------------------------------------
u16 MOP_CommandBegin(MopCmdContext context, const char* command, u16 timeout, u16 flags);
u16 MOP_Printf(MopCmdContext context, u16 output_class, const char* format, ...);
u16 MOP_ErrorPrint(MopCmdContext context, const char* text);
// Ends the command with 0, an error code or a parameterized-error handle.
// Always 0: a handler returns this result.
u16 MOP_CommandComplete(MopCmdContext context, u16 code);
// Code 33701 carries a format and its values, for failures with their own
// text; with any other code they are not used.
u16 MOP_CommandComplete(MopCmdContext context, u16 code, const char* format, ...);

inline constexpr u16 MOP_UNDEFINED_ERROR = 33701;

// Argument getters, by the name of the argument row (case-insensitive).
// Asking for a value of a name that no token matched, or that names a
// keyword row, is fatal 43602.
u16 MOP_ArgGet(const char* name, uword* value);
u16 MOP_ArgGetN(const char* name, uword* value, u16 n); // n-th token, from 0
u16 MOP_ArgStringGet(const char* name, char* buffer, u16 size);
u16 MOP_ArgStringGetN(const char* name, char* buffer, u16 n, u16 size);
u16 MOP_ArgCount(const char* name);
bool MOP_ArgPresent(const char* name);

// ---- Handler helpers ----------------------------------------------------------------------------

// The value of an optional argument, or `absent` when it was not given.
uword MOP_ArgValueOr(const char* name, uword absent);

// Keeps a failure text for MOP_CommandRun (cut at 179 characters) and
// returns 33701.
u16 MOP_Fail(const char* format, ...);

// Begins the command, runs `work` (which returns 0, an error code or a
// handle, or MOP_Fail's result) and completes the command with its result.
u16 MOP_CommandRun(MopCmdContext context, const char* command, MopHandler work, u16 timeout = 30,
                   u16 flags = 0);

// ---- Requesters ---------------------------------------------------------------------------------

using MopYesNoAnswer = void (*)(u16 answer);

// The operations of a requester. Slots left empty do nothing.
struct MopOutputHooks {
    u16 (*LinePass)(const char* line);                                                        // 0
    u16 (*RequesterGet)(const char* line, MopCmdContext* context);                            // 1
    u16 (*CommandBegin)(MopCmdContext context, const char* command, u16 timeout, u16 flags);  // 2
    u16 (*ErrorPrint)(MopCmdContext context, const char* text);                               // 3
    u16 (*Printf)(MopCmdContext context, u16 output_class, const char* format, va_list args); // 4
    // The description is printed as a format: its values come from `args`
    // (33701) or from the error's argument words; with neither they read 0.
    u16 (*CommandComplete)(MopCmdContext context, u16 code, const char* description, va_list* args,
                           const uword* words);                                           // 5
    u16 (*YesNoAsk)(MopCmdContext context, const char* question, u16 default_answer);     // 6
    u16 (*YesNoTimeoutSet)(u16 timeout);                                                  // 7
    u16 (*ProgressBegin)(const char* text);                                               // 8
    u16 (*ProgressPrintf)(MopCmdContext context, const char* format, va_list args);       // 9
    u16 (*ProgressEnd)();                                                                 // 10
    u16 (*YesNoOverride)(MopCmdContext context, const char* keys, MopYesNoAnswer answer); // 11
    u16 (*PagePause)(u16 lines, u16 paging);                                              // 12
    u16 (*PromptSet)(const char* prompt);                                                 // 13
};

// Installs the requester's operations (the monitor does, at its start).
void MOP_OutputHooksSet(const MopOutputHooks* hooks);
const MopOutputHooks* MOP_OutputHooksGet();
