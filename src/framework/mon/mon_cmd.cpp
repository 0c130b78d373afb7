// The monitor's own short command list, and what runs a typed line: the
// command tree first; a line whose first word the tree does not take is
// looked up in this list, or gets "Invalid command". Also the registries the
// peripheral and version commands read: peripheral names, the board's memory
// map and the version printers.

#include <cstring>
#include <iterator>

#include "framework/mon/mon.h"
#include "framework/mon/mon_private.h"
#include "framework/mop/mop.h"

namespace {

// Room for one item of a line, terminator included.
constexpr u16 MONCMD_WORD_BYTES = 181;

// clang-format off
MonCommand MONCMD_Builtins[] = {
    {nullptr, "help", "list commands or show syntax", "[<command>]", nullptr, MON_HelpCommand, 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// Only "reset" (0x0700, that is subsystem 7 x 256 + 0) is linked. The end entry and the all-zero
// entry stay out of the list.
MonPeripheralName MONCMD_PeripheralNames[] = {
    {nullptr, "reset",        0x0700},
    {nullptr, "MON_end_list", 0},
    {nullptr, nullptr,        0},
};
// clang-format on

MonCommand* g_commands;
// The head of the peripheral-name list. MON_PeripheralNamesAdd appends at the tail, so names keep
// the order of the calls that added them.
MonPeripheralName* g_peripherals;
// Set by MON_MemoryMapSet and read back through MONCMD_MemoryMapGet. It points at the caller's
// array.
const MonMemoryMapEntry* g_memory_map;
u16 g_memory_map_count;
MonVersionPrinter g_hardware_printer;
MonVersionPrinter g_version_printer;
// Holds the first item of each line MONCMD_LineRun parses: up to 180 characters plus the
// terminator.
char g_word[MONCMD_WORD_BYTES];

// Blanks, tabs and colons separate items, so "md:100" splits the same way as "md 100".
bool MONCMD_Separator(char c) {
    return c == ' ' || c == '\t' || c == ':';
}

bool MONCMD_Digit(char c) {
    return c >= '0' && c <= '9';
}

bool MONCMD_Letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Returns -1 for any character that is not a hex digit.
s32 MONCMD_HexDigit(char c) {
    if (MONCMD_Digit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The value of a number item: "$" and hexadecimal digits; or an optional
// sign, decimal digits and, for a fixed-point item, "." and decimals (kept to
// three places). Returns its kind, or MON_ITEM_ERROR.
u8 MONCMD_NumberValue(const char* text, s32* value) {
    u32 magnitude = 0;
    // "$1f" gives 31. A bare "$" or a non-hex character is an error, and no sign is accepted after
    // "$".
    if (*text == '$') {
        if (*++text == '\0') {
            return MON_ITEM_ERROR;
        }
        for (; *text != '\0'; ++text) {
            const s32 digit = MONCMD_HexDigit(*text);
            if (digit < 0) {
                return MON_ITEM_ERROR;
            }
            magnitude = magnitude * 16 + static_cast<u32>(digit);
        }
        *value = static_cast<s32>(magnitude);
        return MON_ITEM_INTEGER;
    }
    // Decimal: "-12" gives -12 and "+7" gives 7. A sign with no digit after it is an error.
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') {
        ++text;
    }
    if (!MONCMD_Digit(*text)) {
        return MON_ITEM_ERROR;
    }
    for (; MONCMD_Digit(*text); ++text) {
        magnitude = magnitude * 10 + static_cast<u32>(*text - '0');
    }
    u8 kind = MON_ITEM_INTEGER;
    // Fixed point is in thousandths: "1.5" gives 1500, "1." gives 1000, and "1.23456" gives 1234,
    // because extra decimals are dropped, not rounded.
    if (*text == '.') {
        kind = MON_ITEM_FIXED;
        u32 places = 0;
        for (++text; MONCMD_Digit(*text); ++text) {
            if (places < 3) {
                magnitude = magnitude * 10 + static_cast<u32>(*text - '0');
                ++places;
            }
        }
        for (; places < 3; ++places) {
            magnitude *= 10;
        }
    }
    if (*text != '\0') {
        return MON_ITEM_ERROR; // a letter or another character inside the number
    }
    *value = negative ? -static_cast<s32>(magnitude) : static_cast<s32>(magnitude);
    return kind;
}

// The entry of that exact name that the current access allows, or none.
bool MONCMD_Listed(const MonCommand* command) {
    // Engineering-only entries count only while MOP_EngineeringAccessGet answers true; all others
    // always count.
    return command->engineering_only == 0 || MOP_EngineeringAccessGet();
}

const MonCommand* MONCMD_Find(const char* name) {
    // An exact, case-sensitive match, so names must be lower case to match parsed words. The first
    // entry in list order wins over a later one with the same name.
    for (const MonCommand* command = g_commands; command != nullptr; command = command->next) {
        if (std::strcmp(command->name, name) == 0 && MONCMD_Listed(command)) {
            return command;
        }
    }
    return nullptr;
}

// The listed entry whose name comes next in byte order after `after` (none:
// the first), or none.
const MonCommand* MONCMD_NextInOrder(const MonCommand* after) {
    // Finds the smallest listed name greater than `after`. Starting from null and repeating yields
    // every name once in strcmp order, for example help, list, run, and equal names appear only
    // once. Each step scans the whole list.
    const MonCommand* next = nullptr;
    for (const MonCommand* command = g_commands; command != nullptr; command = command->next) {
        if (!MONCMD_Listed(command) ||
            (after != nullptr && std::strcmp(command->name, after->name) <= 0)) {
            continue;
        }
        if (next == nullptr || std::strcmp(command->name, next->name) < 0) {
            next = command;
        }
    }
    return next;
}

void MONCMD_ListPrint() {
    MON_Printf("Available commands:");
    u32 column = 0;
    for (const MonCommand* command = MONCMD_NextInOrder(nullptr); command != nullptr;
         command = MONCMD_NextInOrder(command)) {
        // Four names per row, each row opened by a newline and a tab. Names are padded or cut to
        // 12 characters.
        if (column++ % 4 == 0) {
            MON_Printf("\n\t");
        }
        MON_Printf("%-12.12s    ", command->name);
    }
    MON_Printf("\n");
    MON_Printf("\n");
    MON_Printf("\tUse `help <command>' for short description and syntax.\n");
    MON_Printf("\n");
}

} // namespace

void MONCMD_Initialize() {
    std::memset(g_word, 0, sizeof g_word);
    // std::size counts the terminator entries, which the Add functions leave unlinked.
    MON_CommandsAdd(MONCMD_Builtins, static_cast<u16>(std::size(MONCMD_Builtins)));
    MON_PeripheralNamesAdd(MONCMD_PeripheralNames,
                           static_cast<u16>(std::size(MONCMD_PeripheralNames)));
}

void MONCMD_LineRun(const char* line) {
    // The command tree gets the line first. Only a line the tree does not take reaches the short
    // list.
    if (MOP_CommandLineExecute(line)) {
        return;
    }
    s32 value = 0;
    const char* rest = line;
    const u8 kind = MON_NumberParse(&rest, g_word, sizeof g_word, &value);
    // A blank line prints nothing.
    if (kind == MON_ITEM_END) {
        return;
    }
    // A word or integer first item is looked up; for example "Help foo" finds "help", and its
    // handler gets " foo". A quoted, fixed-point or malformed first item always gives "Invalid
    // command".
    if (kind == MON_ITEM_INTEGER || kind == MON_ITEM_WORD) {
        if (const MonCommand* command = MONCMD_Find(g_word)) {
            command->handler(rest);
            return;
        }
    }
    MON_Printf("%s\n", "Invalid command");
}

u8 MON_NumberParse(const char** text, char* item, u16 size, s32* value) {
    const char* p = *text;
    // Leading separators are skipped. The value and the item are cleared next, so reaching the end
    // of the text leaves both empty.
    while (MONCMD_Separator(*p)) {
        ++p;
    }
    *value = 0;
    if (size > 0) {
        item[0] = '\0';
    }
    if (*p == '\0') {
        *text = p;
        return MON_ITEM_END;
    }

    // The item's extent: up to the closing quote, or up to a separator.
    const bool quoted = *p == '"';
    const char* start = quoted ? p + 1 : p;
    const char* end = start;
    while (*end != '\0' && (quoted ? *end != '"' : !MONCMD_Separator(*end))) {
        ++end;
    }
    // An unclosed quote runs to the end of the line and is an error; a closed quote advances
    // `*text` past the closing quote. `*text` moves past the item even when the item is an error.
    const bool open_quote = quoted && *end != '"';
    *text = quoted && !open_quote ? end + 1 : end;

    const std::size_t length = static_cast<std::size_t>(end - start);
    // An item needs length < size, so with size 181 up to 180 characters fit.
    if (open_quote || size == 0 || length >= size) {
        return MON_ITEM_ERROR;
    }
    std::memcpy(item, start, length);
    item[length] = '\0';
    if (quoted) {
        return MON_ITEM_QUOTED;
    }
    // Words start with a letter and are lower-cased whole ("Help" becomes "help"). Anything else
    // is read as a number, so "0x10" is an error.
    if (MONCMD_Letter(item[0])) {
        for (char* c = item; *c != '\0'; ++c) {
            if (*c >= 'A' && *c <= 'Z') {
                *c = static_cast<char>(*c - 'A' + 'a');
            }
        }
        return MON_ITEM_WORD;
    }
    return MONCMD_NumberValue(item, value);
}

void MON_HelpCommand(const char* arguments) {
    char name[MONCMD_WORD_BYTES];
    s32 value = 0;
    const MonCommand* command = nullptr;
    // Only a word argument is looked up. No argument, a number or an unknown name prints the
    // sorted list instead.
    if (MON_NumberParse(&arguments, name, sizeof name, &value) == MON_ITEM_WORD) {
        command = MONCMD_Find(name);
    }
    if (command == nullptr) {
        MONCMD_ListPrint();
        return;
    }
    MON_Printf("Command: %s - %s\n", command->name, command->description);
    MON_Printf("Syntax:  %s %s\n", command->name, command->syntax);
    if (command->syntax2 != nullptr) {
        MON_Printf("         %s %s\n", command->name, command->syntax2);
    }
}

void MON_CommandsAdd(MonCommand* commands, u16 count) {
    // Walks to the current tail, then appends entries 0 to count - 2 in order; a count of 0 or 1
    // appends nothing. Each appended entry's next is reset, so the last linked entry ends the
    // list.
    MonCommand** tail = &g_commands;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    for (u16 i = 0; i + 1 < count; ++i) {
        commands[i].next = nullptr;
        *tail = &commands[i];
        tail = &commands[i].next;
    }
}

void MON_PeripheralNamesAdd(MonPeripheralName* names, u16 count) {
    MonPeripheralName** tail = &g_peripherals;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    // Links entries 0 to count - 3, leaving the end entry and the all-zero entry unlinked; a count
    // of 2 or less appends nothing.
    for (u16 i = 0; i + 2 < count; ++i) {
        names[i].next = nullptr;
        *tail = &names[i];
        tail = &names[i].next;
    }
}

void MON_MemoryMapSet(const MonMemoryMapEntry* map, u16 count) {
    // Replaces any earlier map; only the pointer and the count are kept.
    g_memory_map = map;
    g_memory_map_count = count;
}

void MON_HardwareVersionHookSet(MonVersionPrinter printer) {
    g_hardware_printer = printer;
}

void MON_VersionPrintHookSet(MonVersionPrinter printer) {
    g_version_printer = printer;
}

MonVersionPrinter MONCMD_HardwarePrinter() {
    return g_hardware_printer;
}

MonVersionPrinter MONCMD_VersionPrinter() {
    return g_version_printer;
}

u16 MONCMD_MemoryMapGet(const MonMemoryMapEntry** map) {
    *map = g_memory_map;
    return g_memory_map_count;
}

const char* MONCMD_PeripheralNameGet(u16 id) {
    // Returns the first linked name with that id, or null. The unlinked end entries never match.
    for (const MonPeripheralName* name = g_peripherals; name != nullptr; name = name->next) {
        if (name->id == id) {
            return name->name;
        }
    }
    return nullptr;
}
