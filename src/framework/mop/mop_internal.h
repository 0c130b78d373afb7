// What MOP's own files share: the registered blocks, the token table, the
// user-macro hooks and the fatal path of the parser.
#pragma once

#include "framework/mop/mop.h"

// ---- Registered blocks and the tree (mop_data.cpp) ---------------------------------------------

// Records registered (the sum of the blocks' sizes) and records linked.
extern u16 MOPDATA_NumRegisteredNodes;
extern u16 MOPDATA_TotalCmdNodes;

// The record of a node index; none for the root and outside the tree.
const MopCmdNode* MOPDATA_Node(u16 node);
bool MOPDATA_TreeReady();
// The top-level node whose keyword equals `keyword` ignoring case, or 0.
u16 MOPDATA_TopLevelFind(const char* keyword);

// ---- Token table (mop_parse.cpp) ----------------------------------------------------------------

inline constexpr u16 MOP_TOKENS = 20; // entry 0 is never filled
inline constexpr u16 MOP_MAX_TOKENS = 19;
inline constexpr u32 MOP_LINE_BYTES = 96;
inline constexpr u32 MOP_EXPANSION_BYTES = 160;
inline constexpr u32 MOP_ERROR_BYTES = 100;

uword MOPPARSE_TokenValue(u16 index);
void MOPPARSE_TokensReset();

// ---- User macros (mop_macro.cpp) ----------------------------------------------------------------

// The slot (1..10) of the macro named `name` (ignoring case), or 0.
u16 MOPMACRO_Find(const char* name);
// Writes the expansion of the macro in `slot` for the current token table
// into `buffer`; false when the line gives fewer arguments than it needs.
bool MOPMACRO_Expand(u16 slot, char* buffer, u32 size);
void MOPMACRO_DeleteAll();
// The macro in `slot`: its name, its command and how many "#" words the
// command has; false when the slot is free.
bool MOPMACRO_Get(u16 slot, const char** name, const char** command, u16* hashes);

// Handlers of the macro commands ("macro", "macro create", "macro delete").
u16 MOPMACRO_ListCommand(MopCmdContext context);
u16 MOPMACRO_CreateCommand(MopCmdContext context);
u16 MOPMACRO_DeleteCommand(MopCmdContext context);
u16 MOPMACRO_DeleteAllCommand(MopCmdContext context);

// ---- Help (mop_console.cpp) ---------------------------------------------------------------------

inline constexpr u16 MOP_HELP_DETAILED = 0; // syntax lines of the commands below
inline constexpr u16 MOP_HELP_TREE = 1;     // every node below, as a tree

// Help for the command named by the tokens from `first` on (`count` of
// them): a macro's command, a parse error, or the listing of `kind`.
void MOP_HelpShow(MopCmdContext context, u16 first, u16 count, u16 kind);

// ---- Shared helpers (mop_api.cpp) ---------------------------------------------------------------

// Formats into `buffer`, cut to size - 1 characters and terminated.
s32 MOPAPI_Format(char* buffer, u32 size, const char* format, ...);

// Stops the firmware for a programming fault around arguments or the parse
// state: "Fatal Error: ArgName=... Return=... File=... Line=...".
[[noreturn]] void MOP_ArgFatal(const char* name, u16 code, u16 restart_type, const char* file,
                               u32 line);
