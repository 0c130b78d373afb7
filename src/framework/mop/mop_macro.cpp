// User macros of the console: up to ten named command lines, each kept in a
// text record of the "MSG s" pool, and the commands that create, list and
// delete them. When a line starts with a macro's name, the line entry runs
// the macro's command instead: every "#" word of the command takes the next
// word of the line, and the words left over are appended.

#include <cstring>

#include "framework/mop/mop_internal.h"
#include "framework/msg/msg.h"
#include "framework/utl/utl.h"

namespace {

constexpr u16 MOPMACRO_SLOTS = 10;
constexpr u16 MOPMACRO_WORD_BYTES = 70; // a name or a command word: up to 69 characters
constexpr const char* MOPMACRO_ARGUMENT = "#";

// A slot: the record holds the name, a terminator, then the command words
// joined by single blanks. `hashes` counts the command words that are "#".
struct MopMacro {
    u16 hashes;
    MsgString* record; // none: the slot is free
};

MopMacro g_macros[MOPMACRO_SLOTS]; // slot n is g_macros[n - 1]

const char* MOPMACRO_Name(u16 slot) {
    return g_macros[slot - 1].record->text;
}

const char* MOPMACRO_Command(u16 slot) {
    const char* name = MOPMACRO_Name(slot);
    return name + std::strlen(name) + 1;
}

// Appends `length` characters of `text` at `*used`, cut so that `size`
// bytes hold them with the terminator.
void MOPMACRO_Append(char* buffer, u32 size, u32* used, const char* text, u32 length) {
    while (length-- != 0 && *used + 1 < size) {
        buffer[(*used)++] = *text++;
    }
    buffer[*used] = '\0';
}

// Appends one word of a line. A word that holds a blank came from a quoted
// token and keeps its quotes, so that it stays one word when the text is
// split again.
void MOPMACRO_WordAppend(char* buffer, u32 size, u32* used, const char* word) {
    const u32 length = static_cast<u32>(std::strlen(word));
    const bool quoted = std::strchr(word, ' ') != nullptr;
    if (quoted) {
        MOPMACRO_Append(buffer, size, used, "\"", 1);
    }
    MOPMACRO_Append(buffer, size, used, word, length);
    if (quoted) {
        MOPMACRO_Append(buffer, size, used, "\"", 1);
    }
}

// The length of the stored command word at `p`: up to the next blank, or
// for a quoted word up to and with its closing quote.
u32 MOPMACRO_WordLength(const char* p) {
    u32 n = 0;
    if (p[0] == '"') {
        n = 1;
        while (p[n] != '\0' && p[n] != '"') {
            ++n;
        }
        return p[n] == '"' ? n + 1 : n;
    }
    while (p[n] != '\0' && p[n] != ' ') {
        ++n;
    }
    return n;
}

void MOPMACRO_Release(u16 slot) {
    MopMacro& macro = g_macros[slot - 1];
    if (macro.record != nullptr) {
        MSG_ReleaseString(macro.record);
    }
    macro = {};
}

u16 MOPMACRO_Create(MopCmdContext context) {
    char name[MOPMACRO_WORD_BYTES];
    MOP_ArgStringGet("name", name, sizeof name);
    if (MOPMACRO_Find(name) != 0) {
        return MOP_Fail("Could not create macro '%s': macro already exists\n", name);
    }
    if (MOPDATA_TopLevelFind(name) != 0) {
        return MOP_Fail("Could not create macro '%s': name matches an existing command\n", name);
    }
    u16 slot = 1;
    while (slot <= MOPMACRO_SLOTS && g_macros[slot - 1].record != nullptr) {
        ++slot;
    }
    if (slot > MOPMACRO_SLOTS) {
        return MOP_Fail(
            "Could not create macro '%s': maximum allowable number of macros already defined\n",
            name);
    }
    char word[MOPMACRO_WORD_BYTES];
    MOP_ArgStringGetN("command", word, 0, sizeof word);
    if (MOPMACRO_Find(word) != 0) {
        return MOP_Fail("Could not create macro: cannot call a macro from a macro\n");
    }

    // Name, blank, words joined by blanks; then the blank after the name
    // becomes the terminator. A line is far shorter than the record, so the
    // cut in MOPMACRO_Append never applies in practice.
    MsgString* record = nullptr;
    MSG_RequestString(&record);
    char* text = record->text;
    u32 used = 0;
    text[0] = '\0';
    MOPMACRO_Append(text, MSG_STRING_TEXT, &used, name, static_cast<u32>(std::strlen(name)));
    const u32 name_end = used;
    u16 hashes = 0;
    const u16 words = MOP_ArgCount("command");
    for (u16 n = 0; n < words; ++n) {
        MOP_ArgStringGetN("command", word, n, sizeof word);
        MOPMACRO_Append(text, MSG_STRING_TEXT, &used, " ", 1);
        MOPMACRO_WordAppend(text, MSG_STRING_TEXT, &used, word);
        hashes += std::strcmp(word, MOPMACRO_ARGUMENT) == 0;
    }
    text[name_end] = '\0';
    g_macros[slot - 1] = {hashes, record};
    MOP_Printf(context, 2, "Macro '%s' has been created\n", name);
    return 0;
}

u16 MOPMACRO_List(MopCmdContext context) {
    MOP_Printf(context, 2, "Available macros:\n");
    for (u16 slot = 1; slot <= MOPMACRO_SLOTS; ++slot) {
        if (g_macros[slot - 1].record != nullptr) {
            MOP_Printf(context, 2, "%s -> %s\n", MOPMACRO_Name(slot), MOPMACRO_Command(slot));
        }
    }
    return 0;
}

u16 MOPMACRO_Delete(MopCmdContext context) {
    char name[MOPMACRO_WORD_BYTES];
    MOP_ArgStringGet("name", name, sizeof name);
    const u16 slot = MOPMACRO_Find(name);
    if (slot == 0) {
        return MOP_Fail("Cannot delete unknown macro '%s'\n", name);
    }
    MOPMACRO_Release(slot);
    MOP_Printf(context, 2, "Macro '%s' has been deleted\n", name);
    return 0;
}

u16 MOPMACRO_DeleteEvery(MopCmdContext context) {
    MOPMACRO_DeleteAll();
    MOP_Printf(context, 2, "All macros have been deleted\n");
    return 0;
}

} // namespace

// ---- Table ------------------------------------------------------------------------------------

u16 MOPMACRO_Find(const char* name) {
    for (u16 slot = 1; slot <= MOPMACRO_SLOTS; ++slot) {
        if (g_macros[slot - 1].record != nullptr &&
            UTL_StrCaseCompare(name, MOPMACRO_Name(slot)) == 0) {
            return slot;
        }
    }
    return 0;
}

bool MOPMACRO_Get(u16 slot, const char** name, const char** command, u16* hashes) {
    if (slot == 0 || slot > MOPMACRO_SLOTS || g_macros[slot - 1].record == nullptr) {
        return false;
    }
    *name = MOPMACRO_Name(slot);
    *command = MOPMACRO_Command(slot);
    *hashes = g_macros[slot - 1].hashes;
    return true;
}

// Only words that are exactly "#" take a word of the line, the same words
// the macro counted, so a "#" inside a word never eats an argument. An
// expansion too long for `buffer` is cut; the parser's line buffer is
// shorter than the expansion buffer, so a cut expansion is always refused
// as too long and never runs.
bool MOPMACRO_Expand(u16 slot, char* buffer, u32 size) {
    if (size == 0) {
        return false;
    }
    buffer[0] = '\0';
    const u16 given = MOP_TokenCount() > 0 ? static_cast<u16>(MOP_TokenCount() - 1) : 0;
    if (slot == 0 || slot > MOPMACRO_SLOTS || g_macros[slot - 1].record == nullptr ||
        given < g_macros[slot - 1].hashes) {
        return false;
    }
    u16 next = 2; // the word after the macro's name
    u32 used = 0;
    const char* p = MOPMACRO_Command(slot);
    while (*p != '\0') {
        if (*p == ' ') {
            MOPMACRO_Append(buffer, size, &used, p++, 1);
            continue;
        }
        const u32 length = MOPMACRO_WordLength(p);
        if (length == 1 && *p == '#') {
            MOPMACRO_WordAppend(buffer, size, &used, MOP_TokenText(next++));
        } else {
            MOPMACRO_Append(buffer, size, &used, p, length);
        }
        p += length;
    }
    for (; next <= MOP_TokenCount(); ++next) {
        MOPMACRO_Append(buffer, size, &used, " ", 1);
        MOPMACRO_WordAppend(buffer, size, &used, MOP_TokenText(next));
    }
    return true;
}

void MOPMACRO_DeleteAll() {
    for (u16 slot = 1; slot <= MOPMACRO_SLOTS; ++slot) {
        MOPMACRO_Release(slot);
    }
}

// ---- Commands -----------------------------------------------------------------------------------

u16 MOPMACRO_ListCommand(MopCmdContext context) {
    return MOP_CommandRun(context, "macro", MOPMACRO_List);
}

u16 MOPMACRO_CreateCommand(MopCmdContext context) {
    return MOP_CommandRun(context, "macro create", MOPMACRO_Create);
}

u16 MOPMACRO_DeleteCommand(MopCmdContext context) {
    return MOP_CommandRun(context, "macro delete", MOPMACRO_Delete);
}

u16 MOPMACRO_DeleteAllCommand(MopCmdContext context) {
    return MOP_CommandRun(context, "macro delete -all", MOPMACRO_DeleteEvery);
}
