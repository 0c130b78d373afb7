// MOP's own console commands: help over the whole command tree, the macro
// commands (their table is in mop_macro.cpp), the access level switch, and
// raw display and write of the firmware's memory.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/mon/mon.h"
#include "framework/mop/mop_internal.h"
#include "framework/utl/utl.h"
#include "host/memory.h"

namespace {

constexpr u16 MOPMOP_CLASS = 2;
constexpr u16 MOPMOP_TIMEOUT = 30;
constexpr u32 MOPMOP_LINE_BYTES = 192;
constexpr u32 MOPMOP_HELP_COLUMN = 35; // where the help text of a syntax line starts
constexpr u32 MOPMOP_LINE_LIMIT = 100; // a syntax line is continued on the next one after this
constexpr u32 MOPMOP_LIST_INDENT = 8;  // the bare "help" list: indent and columns
constexpr u32 MOPMOP_LIST_COLUMN = 16;
constexpr u32 MOPMOP_LIST_WIDTH = 57;
constexpr u16 MOPMOP_MAX_PATH = 20; // depths are 1..19
constexpr uword MOPMOP_DEFAULT_QUANTITY = 16;

// Help modes, set only while one help command runs.
bool g_possible_values; // keyword lists of arguments are listed
bool g_all;             // hidden commands are listed

bool g_engineering;

// ---- Lines ----------------------------------------------------------------------------------

struct MopmopLine {
    char text[MOPMOP_LINE_BYTES];
    u32 length;
};

void MOPMOP_LineAppend(MopmopLine* line, const char* text) {
    while (*text != '\0' && line->length + 1 < sizeof line->text) {
        line->text[line->length++] = *text++;
    }
    line->text[line->length] = '\0';
}

void MOPMOP_LineBlanks(MopmopLine* line, u32 count) {
    while (count-- != 0 && line->length + 1 < sizeof line->text) {
        line->text[line->length++] = ' ';
    }
    line->text[line->length] = '\0';
}

void MOPMOP_LineStart(MopmopLine* line, u32 indent) {
    line->length = 0;
    line->text[0] = '\0';
    MOPMOP_LineBlanks(line, indent);
}

void MOPMOP_LinePad(MopmopLine* line, u32 column) {
    if (line->length < column) {
        MOPMOP_LineBlanks(line, column - line->length);
    }
}

void MOPMOP_LinePrint(MopCmdContext context, MopmopLine* line) {
    MOP_Printf(context, MOPMOP_CLASS, "%s\n", line->text);
    MOPMOP_LineStart(line, 0);
}

// Moves to the help column: a line that already reached it is printed first.
void MOPMOP_LineToHelpColumn(MopCmdContext context, MopmopLine* line) {
    if (line->length >= MOPMOP_HELP_COLUMN) {
        MOPMOP_LinePrint(context, line);
    }
    MOPMOP_LinePad(line, MOPMOP_HELP_COLUMN);
}

// ---- Nodes ----------------------------------------------------------------------------------

bool MOPMOP_Optional(u16 node) {
    return (MOP_NodeFlags(node) & MOP_OPTIONAL) != 0;
}

bool MOPMOP_IsArgument(u16 node) {
    return MOP_NodeArgument(node) != nullptr;
}

// The second help text of a node with one: what a command ending at an
// argument does.
const char* MOPMOP_SecondHelp(u16 node) {
    const MopCmdNode* record = MOPDATA_Node(node);
    if (record == nullptr || record->help == nullptr || (record->flags & MOP_SECOND_HELP) == 0) {
        return "";
    }
    return record->help + std::strlen(record->help) + 1;
}

// "[" when optional, "<" when an argument, the keyword, "+" when the
// argument repeats, ">" when an argument, "]" when optional, and a blank.
void MOPMOP_ElementAppend(MopmopLine* line, u16 node) {
    const bool optional = MOPMOP_Optional(node);
    const bool argument = MOPMOP_IsArgument(node);
    if (optional)
        MOPMOP_LineAppend(line, "[");
    if (argument)
        MOPMOP_LineAppend(line, "<");
    MOPMOP_LineAppend(line, MOP_NodeKeyword(node));
    if (argument && (MOP_NodeFlags(node) & MOP_CONTINUATION) != 0)
        MOPMOP_LineAppend(line, "+");
    if (argument)
        MOPMOP_LineAppend(line, ">");
    if (optional)
        MOPMOP_LineAppend(line, "]");
    MOPMOP_LineAppend(line, " ");
}

// Adds a path element to a syntax line; one that would take the line past
// its limit goes on a continuation line.
void MOPMOP_PathElementAdd(MopCmdContext context, MopmopLine* line, u16 node) {
    MopmopLine element;
    MOPMOP_LineStart(&element, 0);
    MOPMOP_ElementAppend(&element, node);
    if (line->length + element.length > MOPMOP_LINE_LIMIT) {
        MOPMOP_LinePrint(context, line);
        MOPMOP_LineBlanks(line, 2);
    }
    MOPMOP_LineAppend(line, element.text);
}

// The help text of a node in a listing: an alias shows the command it runs,
// a hidden node the command to use instead.
void MOPMOP_NodeTextAppend(MopmopLine* line, u16 node, const char* text, bool brief) {
    if (!brief && MOP_NodeIsAlias(node)) {
        MOPMOP_LineAppend(line, "Alias for the command: ");
    } else if (!brief && MOP_NodeIsHidden(node)) {
        MOPMOP_LineAppend(line, "Refer to the command: ");
    }
    MOPMOP_LineAppend(line, text);
}

// The help text of the command that ends at the path's last node: an
// argument's own command text, else the text of the nearest node back along
// the path that is a keyword or an argument with a command text.
void MOPMOP_CommandTextAppend(MopmopLine* line, const u16* path, u16 count, bool brief) {
    const u16 last = path[count - 1];
    if (MOP_NodeIsAlias(last) || MOP_NodeIsHidden(last)) {
        MOPMOP_NodeTextAppend(line, last, MOP_NodeHelp(last), brief);
        return;
    }
    for (u16 i = count; i-- > 0;) {
        const u16 node = path[i];
        if (!MOPMOP_IsArgument(node)) {
            MOPMOP_NodeTextAppend(line, node, MOP_NodeHelp(node), brief);
            return;
        }
        if ((MOP_NodeFlags(node) & MOP_SECOND_HELP) != 0) {
            MOPMOP_LineAppend(line, MOPMOP_SecondHelp(node));
            return;
        }
    }
}

// One syntax line: the elements of the path (and "[options] " for a group
// of options that follows it), then the command's help text at its column.
void MOPMOP_SyntaxLinePrint(MopCmdContext context, u32 indent, const u16* path, u16 count,
                            bool options, bool brief) {
    MopmopLine line;
    MOPMOP_LineStart(&line, indent);
    for (u16 i = 0; i < count; ++i) {
        MOPMOP_PathElementAdd(context, &line, path[i]);
    }
    if (options) {
        MOPMOP_LineAppend(&line, "[options] ");
    }
    MOPMOP_LineToHelpColumn(context, &line);
    MOPMOP_CommandTextAppend(&line, path, count, brief);
    MOPMOP_LinePrint(context, &line);
}

// A line for one argument or option below a syntax line: its element and
// its own help text; in possible-values mode the keywords it accepts follow.
void MOPMOP_ElementLinePrint(MopCmdContext context, u16 node) {
    MopmopLine line;
    MOPMOP_LineStart(&line, 4);
    MOPMOP_ElementAppend(&line, node);
    MOPMOP_LineToHelpColumn(context, &line);
    MOPMOP_NodeTextAppend(&line, node, MOP_NodeHelp(node), false);
    MOPMOP_LinePrint(context, &line);
    const MopArgDescriptor* argument = MOP_NodeArgument(node);
    if (!g_possible_values || argument == nullptr || argument->converter != nullptr) {
        return;
    }
    MOP_Printf(context, MOPMOP_CLASS, "  Possible values for '%s' are:\n", MOP_NodeKeyword(node));
    for (u32 i = 0; i < argument->count; ++i) {
        MOP_Printf(context, MOPMOP_CLASS, "    %s\n", argument->keywords[i].keyword);
    }
}

void MOPMOP_ArgumentLinesPrint(MopCmdContext context, const u16* path, u16 count) {
    for (u16 i = 0; i < count; ++i) {
        if (MOPMOP_IsArgument(path[i])) {
            MOPMOP_ElementLinePrint(context, path[i]);
        }
    }
}

// ---- Detailed listing -----------------------------------------------------------------------

bool MOPMOP_Shown(u16 node) {
    return MOP_NodeAccessCheck(node) && (g_all || !MOP_NodeIsHidden(node));
}

// The number of shown options in the run of optional siblings that starts
// at `node`; `end` receives the first sibling after the run.
u16 MOPMOP_OptionRun(u16 node, u16* end) {
    u16 shown = 0;
    while (node != 0 && MOPMOP_Optional(node)) {
        shown += MOPMOP_Shown(node);
        node = MOP_NodeNextSibling(node);
    }
    *end = node;
    return shown;
}

void MOPMOP_ChildrenList(MopCmdContext context, u16* path, u16 count);

// The syntax lines of the command ending at the path's last node (when it is
// one) and of every command below it, in tree order.
void MOPMOP_NodeList(MopCmdContext context, u16* path, u16 count) {
    if (MOP_NodeHasHandler(path[count - 1])) {
        MOPMOP_SyntaxLinePrint(context, 2, path, count, false, false);
        MOPMOP_ArgumentLinesPrint(context, path, count);
    }
    MOPMOP_ChildrenList(context, path, count);
}

// Two or more options in a row are listed as one "[options]" line with a
// line per option; the commands below each option follow.
void MOPMOP_ChildrenList(MopCmdContext context, u16* path, u16 count) {
    if (count >= MOPMOP_MAX_PATH - 1) {
        return;
    }
    u16 child = MOP_NodeFirstChild(path[count - 1]);
    while (child != 0) {
        u16 end = 0;
        if (MOPMOP_Optional(child) && MOPMOP_OptionRun(child, &end) >= 2) {
            MOPMOP_SyntaxLinePrint(context, 2, path, count, true, false);
            MOPMOP_ArgumentLinesPrint(context, path, count);
            for (u16 option = child; option != end; option = MOP_NodeNextSibling(option)) {
                if (MOPMOP_Shown(option)) {
                    MOPMOP_ElementLinePrint(context, option);
                }
            }
            for (u16 option = child; option != end; option = MOP_NodeNextSibling(option)) {
                if (MOPMOP_Shown(option)) {
                    path[count] = option;
                    MOPMOP_ChildrenList(context, path, count + 1);
                }
            }
            child = end;
            continue;
        }
        if (MOPMOP_Shown(child)) {
            path[count] = child;
            MOPMOP_NodeList(context, path, count + 1);
        }
        child = MOP_NodeNextSibling(child);
    }
}

// The path from the top level down to `target`; returns its length (0 when
// the node is not below `node`).
u16 MOPMOP_PathFind(u16 node, u16 target, u16* path, u16 depth) {
    if (depth >= MOPMOP_MAX_PATH) {
        return 0;
    }
    for (u16 child = MOP_NodeFirstChild(node); child != 0; child = MOP_NodeNextSibling(child)) {
        path[depth] = child;
        if (child == target) {
            return depth + 1;
        }
        const u16 found = MOPMOP_PathFind(child, target, path, depth + 1);
        if (found != 0) {
            return found;
        }
    }
    return 0;
}

// True when `node` belongs to a run of two or more available optional
// siblings below `parent`.
bool MOPMOP_InOptionGroup(u16 parent, u16 node) {
    if (!MOPMOP_Optional(node)) {
        return false;
    }
    u16 available = 0;
    bool inside = false;
    for (u16 child = MOP_NodeFirstChild(parent); child != 0; child = MOP_NodeNextSibling(child)) {
        if (!MOPMOP_Optional(child)) {
            if (inside) {
                break;
            }
            available = 0;
            continue;
        }
        inside = inside || child == node;
        available += MOP_AvailabilityCheck(child);
    }
    return available >= 2;
}

// ---- Tree -----------------------------------------------------------------------------------

void MOPMOP_TreeList(MopCmdContext context, u16 node, u16 depth) {
    if (depth >= MOPMOP_MAX_PATH) {
        return;
    }
    for (u16 child = MOP_NodeFirstChild(node); child != 0; child = MOP_NodeNextSibling(child)) {
        MopmopLine line;
        MOPMOP_LineStart(&line, 2u * MOP_NodeDepth(child));
        MOPMOP_ElementAppend(&line, child);
        MOPMOP_LineToHelpColumn(context, &line);
        MOPMOP_NodeTextAppend(&line, child, MOP_NodeHelp(child), false);
        MOPMOP_LinePrint(context, &line);
        MOPMOP_TreeList(context, child, static_cast<u16>(depth + 1));
    }
}

// ---- Help commands --------------------------------------------------------------------------

bool MOPMOP_Listed(u16 top) {
    return MOP_NodeAccessCheck(top) && !MOP_NodeIsHidden(top) && MOP_AvailabilityCheck(top);
}

// "help": the usable top-level commands in columns. No completion: the
// monitor adds its own list after this one.
u16 MOPMOP_Help(MopCmdContext context) {
    MOP_CommandBegin(context, "help", MOPMOP_TIMEOUT, 0);
    MOP_Printf(context, MOPMOP_CLASS, "Available commands:\n");
    MopmopLine line;
    MOPMOP_LineStart(&line, MOPMOP_LIST_INDENT);
    for (u16 top = MOP_NodeFirstChild(0); top != 0; top = MOP_NodeNextSibling(top)) {
        if (!MOPMOP_Listed(top)) {
            continue;
        }
        MOPMOP_ElementAppend(&line, top);
        if (line.length < MOPMOP_LIST_WIDTH) {
            const u32 past = line.length - MOPMOP_LIST_INDENT + MOPMOP_LIST_COLUMN - 1;
            MOPMOP_LinePad(&line,
                           MOPMOP_LIST_INDENT + past / MOPMOP_LIST_COLUMN * MOPMOP_LIST_COLUMN);
        } else {
            MOPMOP_LinePrint(context, &line);
            MOPMOP_LineBlanks(&line, MOPMOP_LIST_INDENT);
        }
    }
    MOP_Printf(context, MOPMOP_CLASS, "%s", line.text);
    MOP_Printf(context, MOPMOP_CLASS, "\n");
    MOP_Printf(context, MOPMOP_CLASS, "\n");
    MOP_Printf(context, MOPMOP_CLASS,
               "        Type 'help <command>' for help on a specific command.\n");
    MOP_Printf(context, MOPMOP_CLASS, "\n");
    return 0;
}

// "help -all": the syntax lines of every command, hidden ones included.
u16 MOPMOP_HelpAll(MopCmdContext context) {
    MOP_CommandBegin(context, "help", MOPMOP_TIMEOUT, 0);
    g_all = true;
    u16 path[MOPMOP_MAX_PATH];
    for (u16 top = MOP_NodeFirstChild(0); top != 0; top = MOP_NodeNextSibling(top)) {
        if (MOP_NodeAccessCheck(top)) {
            MOP_Printf(context, MOPMOP_CLASS, "\n");
            path[0] = top;
            MOPMOP_NodeList(context, path, 1);
        }
    }
    g_all = false;
    return MOP_CommandComplete(context, 0);
}

// "help -brief": one line per top-level command with its brief text.
u16 MOPMOP_HelpBrief(MopCmdContext context) {
    MOP_CommandBegin(context, "help", MOPMOP_TIMEOUT, 0);
    MOP_HelpBriefSet(true);
    MOP_Printf(context, MOPMOP_CLASS, "Available commands:\n");
    for (u16 top = MOP_NodeFirstChild(0); top != 0; top = MOP_NodeNextSibling(top)) {
        if (MOPMOP_Listed(top)) {
            MOPMOP_SyntaxLinePrint(context, 2, &top, 1, false, true);
        }
    }
    MOP_Printf(context, MOPMOP_CLASS, "\n");
    MOP_Printf(context, MOPMOP_CLASS, "  Type 'help <command>' for help on a specific command.\n");
    MOP_Printf(context, MOPMOP_CLASS, "\n");
    MOP_HelpBriefSet(false);
    return MOP_CommandComplete(context, 0);
}

// "help <command>" and "help -all <command>": several words, or -all, list
// the keywords that arguments accept.
u16 MOPMOP_HelpCommand(MopCmdContext context) {
    const u16 count = MOP_ArgCount("token");
    g_possible_values = count > 1;
    MOP_HelpShow(context, 2, count, MOP_HELP_DETAILED);
    g_possible_values = false;
    return 0;
}

u16 MOPMOP_HelpAllCommand(MopCmdContext context) {
    g_all = true;
    g_possible_values = true;
    MOP_HelpShow(context, 3, MOP_ArgCount("token"), MOP_HELP_DETAILED);
    g_possible_values = false;
    g_all = false;
    return 0;
}

u16 MOPMOP_HelpTree(MopCmdContext context) {
    MOP_CommandBegin(context, "help", MOPMOP_TIMEOUT, 0);
    MOPMOP_TreeList(context, 0, 0);
    MOP_Printf(context, MOPMOP_CLASS, "\n");
    return MOP_CommandComplete(context, 0);
}

u16 MOPMOP_HelpTreeCommand(MopCmdContext context) {
    MOP_HelpShow(context, 3, 1, MOP_HELP_TREE);
    return 0;
}

// "help -debug [all]": every node's record and links.
u16 MOPMOP_HelpDebug(MopCmdContext context) {
    MOP_CommandBegin(context, "help -debug", MOPMOP_TIMEOUT, 0);
    const bool texts = MOP_ArgPresent("all");
    MOP_Printf(context, MOPMOP_CLASS, "\n");
    MOP_Printf(context, MOPMOP_CLASS,
               "Node          NodeLev     AccessLev           Supported      NN SN\n");
    MOP_Printf(context, MOPMOP_CLASS,
               "-------------------------------------------------------------------\n");
    for (u16 node = 0; node <= MOPDATA_TotalCmdNodes; ++node) {
        const MopCmdNode* record = MOPDATA_Node(node);
        if (MOP_NodeDepth(node) == 1) {
            MOP_Printf(context, MOPMOP_CLASS, "\n");
        }
        const char* available = "All ";
        if (record != nullptr && record->available != nullptr) {
            available = MOP_AvailabilityCheck(node) ? "Yes " : "No  ";
        }
        const u8 flags = MOP_NodeFlags(node);
        MOP_Printf(context, MOPMOP_CLASS, "%-3u %-14s %2u %s%s%2u %s%s%s%s%s%3u %3u \n",
                   static_cast<unsigned>(node), MOP_NodeKeyword(node),
                   static_cast<unsigned>(MOP_NodeDepth(node)),
                   MOPMOP_IsArgument(node) ? "Arg   " : "Token ",
                   MOP_NodeHasHandler(node) ? "CB   " : "NoCB ",
                   static_cast<unsigned>(record != nullptr ? record->access : 0),
                   MOP_NodeIsHidden(node) ? " Hid " : "     ",
                   MOP_NodeIsAlias(node) ? "Alias " : "      ",
                   (flags & MOP_CONTINUATION) != 0 ? "Cont " : "     ",
                   (flags & MOP_OPTIONAL) != 0 ? "Opt " : "    ", available,
                   static_cast<unsigned>(MOP_NodeNextSibling(node)),
                   static_cast<unsigned>(MOP_NodeFirstChild(node)));
        if (texts) {
            MOP_Printf(context, MOPMOP_CLASS, "%s\n", MOP_NodeHelp(node));
        }
    }
    // The formatter's values are 32-bit; addresses are written whole.
    char first[24];
    char last[24];
    std::snprintf(first, sizeof first, "%lx",
                  static_cast<unsigned long>(reinterpret_cast<uword>(MOPDATA_Node(1))));
    std::snprintf(
        last, sizeof last, "%lx",
        static_cast<unsigned long>(reinterpret_cast<uword>(MOPDATA_Node(MOPDATA_TotalCmdNodes))));
    MOP_Printf(context, MOPMOP_CLASS, "\n");
    MOP_Printf(context, MOPMOP_CLASS, "Registered command nodes      = %u\n",
               static_cast<unsigned>(MOPDATA_NumRegisteredNodes));
    MOP_Printf(context, MOPMOP_CLASS, "Calculated number of nodes    = %u\n",
               static_cast<unsigned>(MOPDATA_TotalCmdNodes));
    MOP_Printf(context, MOPMOP_CLASS, "Address of first command node = %s\n", first);
    MOP_Printf(context, MOPMOP_CLASS, "Address of last command node  = %s\n", last);
    return MOP_CommandComplete(context, 0);
}

// ---- Access level ---------------------------------------------------------------------------

const char* MOPMOP_LevelName(u8 level) {
    switch (level) {
    case MOP_ACCESS_DEVELOPER:
        return "developer";
    case MOP_ACCESS_EXPERT:
        return "expert";
    case MOP_ACCESS_FIELD:
        return "field";
    default:
        return "other";
    }
}

// The level through the requester; the engineering state always on the
// console itself.
void MOPMOP_AccessPrint(MopCmdContext context) {
    MOP_Printf(context, MOPMOP_CLASS, "Access level is: %s\n",
               MOPMOP_LevelName(MOP_AccessLevelGet()));
    MON_Printf("Engineering access is %sabled\n", g_engineering ? "en" : "dis");
}

u16 MOPMOP_AccessSet(MopCmdContext context, const char* command, u8 level) {
    MOP_CommandBegin(context, command, MOPMOP_TIMEOUT, 0);
    MOP_AccessLevelSet(level);
    g_engineering = level != MOP_ACCESS_FIELD;
    MOPMOP_AccessPrint(context);
    return MOP_CommandComplete(context, 0);
}

u16 MOPMOP_Access(MopCmdContext context) {
    MOP_CommandBegin(context, "access", MOPMOP_TIMEOUT, 0);
    MOPMOP_AccessPrint(context);
    return MOP_CommandComplete(context, 0);
}

u16 MOPMOP_AccessField(MopCmdContext context) {
    return MOPMOP_AccessSet(context, "access field", MOP_ACCESS_FIELD);
}

u16 MOPMOP_AccessExpert(MopCmdContext context) {
    return MOPMOP_AccessSet(context, "access expert", MOP_ACCESS_EXPERT);
}

u16 MOPMOP_AccessDev(MopCmdContext context) {
    return MOPMOP_AccessSet(context, "access dev", MOP_ACCESS_DEVELOPER);
}

// ---- Memory ---------------------------------------------------------------------------------

// True when every byte from `address` for `bytes` bytes can be read. The
// display commands ask before they print anything, so a bad address is
// refused instead of giving half a listing.
bool MOPMOP_MemoryReadable(uword address, uword bytes) {
    u8 scratch[4096];
    while (bytes > 0) {
        const uword part = bytes < sizeof scratch ? bytes : sizeof scratch;
        if (!HOST_MemoryRead(address, scratch, part)) {
            return false;
        }
        address += part;
        bytes -= part;
    }
    return true;
}

// Addresses are pointer-wide on this host: they are written whole, in
// 8 digits at least, rather than through the formatter's 32-bit values.
void MOPMOP_AddressText(uword address, char* text, std::size_t size) {
    std::snprintf(text, size, "%08lX", static_cast<unsigned long>(address));
}

// Converts a pointer-wide address in hex (an optional "0x" first); a value
// past the largest address gives the largest, which no mapping covers.
u16 MOPMOP_AddressConvert(const char* token, uword* value) {
    const char* p = token;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && p[2] != '\0') {
        p += 2;
    }
    if (*p == '\0') {
        return MOP_NOT_CONVERTIBLE;
    }
    uword address = 0;
    for (; *p != '\0'; ++p) {
        uword nibble = 0;
        if (*p >= '0' && *p <= '9') {
            nibble = static_cast<uword>(*p - '0');
        } else if (*p >= 'a' && *p <= 'f') {
            nibble = static_cast<uword>(*p - 'a' + 10);
        } else if (*p >= 'A' && *p <= 'F') {
            nibble = static_cast<uword>(*p - 'A' + 10);
        } else {
            return MOP_NOT_CONVERTIBLE;
        }
        address = address > (~uword{0} >> 4) ? ~uword{0} : (address << 4) | nibble;
    }
    *value = address;
    return MOP_CONVERTED;
}

// Display widths: bytes, words, long words.
struct MopmopWidth {
    const char* command;
    const char* name;
    u32 bytes;
    u32 per_line;
};

constexpr MopmopWidth MOPMOP_BYTE = {"db", "byte", 1, 8};
constexpr MopmopWidth MOPMOP_WORD = {"dw", "word", 2, 8};
constexpr MopmopWidth MOPMOP_LONG = {"dl", "long word", 4, 4};

// One byte, word or long word; false when it cannot be read.
bool MOPMOP_Read(uword address, u32 bytes, u32* value) {
    u8 raw[4] = {};
    if (!HOST_MemoryRead(address, raw, bytes)) {
        return false;
    }
    u8 u8_value = 0;
    u16 u16_value = 0;
    switch (bytes) {
    case 1:
        std::memcpy(&u8_value, raw, 1);
        *value = u8_value;
        break;
    case 2:
        std::memcpy(&u16_value, raw, 2);
        *value = u16_value;
        break;
    default:
        std::memcpy(value, raw, 4);
        break;
    }
    return true;
}

u16 MOPMOP_ReadRefused(MopCmdContext context, const char* address_text) {
    return MOP_CommandComplete(context, MOP_UNDEFINED_ERROR, "Cannot read memory at address %sh",
                               address_text);
}

// Lines of bytes with their characters, or of words or long words.
u16 MOPMOP_Display(MopCmdContext context, const MopmopWidth& width) {
    MOP_CommandBegin(context, width.command, MOPMOP_TIMEOUT, 0);
    uword address = 0;
    MOP_ArgGet("address", &address);
    const uword quantity = MOP_ArgValueOr("quantity", MOPMOP_DEFAULT_QUANTITY);
    if (width.bytes > 1) {
        address &= ~uword{1};
    }
    char text[24];
    MOPMOP_AddressText(address, text, sizeof text);
    if (!MOPMOP_MemoryReadable(address, quantity * width.bytes)) {
        return MOPMOP_ReadRefused(context, text);
    }

    char title[32];
    UTL_Sprintf(title, "Display memory %ss:", width.name);
    if (width.bytes == 1) {
        MOP_Printf(context, MOPMOP_CLASS, "%s  %s\n", title, "");
    } else {
        MOP_Printf(context, MOPMOP_CLASS, "%s\n", title);
    }
    for (uword done = 0; done < quantity; done += width.per_line) {
        const uword line_address = address + done * width.bytes;
        const u32 count =
            static_cast<u32>(quantity - done < width.per_line ? quantity - done : width.per_line);
        MopmopLine line;
        MopmopLine characters;
        MOPMOP_LineStart(&line, 0);
        MOPMOP_LineStart(&characters, 0);
        MOPMOP_AddressText(line_address, text, sizeof text);
        MOPMOP_LineAppend(&line, text);
        MOPMOP_LineAppend(&line, " -");
        for (u32 i = 0; i < count; ++i) {
            u32 value = 0;
            if (!MOPMOP_Read(line_address + i * width.bytes, width.bytes, &value)) {
                MOPMOP_AddressText(line_address + i * width.bytes, text, sizeof text);
                return MOPMOP_ReadRefused(context, text);
            }
            char field[12];
            std::snprintf(field, sizeof field, " %0*X", static_cast<int>(width.bytes * 2), value);
            MOPMOP_LineAppend(&line, field);
            const char shown[2] = {value < 32 || value > 127 ? '.' : static_cast<char>(value),
                                   '\0'};
            MOPMOP_LineAppend(&characters, shown);
        }
        if (width.bytes == 1) {
            MOPMOP_LineBlanks(&line, 3 * (width.per_line - count));
            MOP_Printf(context, MOPMOP_CLASS, "%s  %s\n", line.text, characters.text);
        } else {
            MOP_Printf(context, MOPMOP_CLASS, "%s\n", line.text);
        }
    }
    return MOP_CommandComplete(context, 0);
}

u16 MOPMOP_DisplayBytes(MopCmdContext context) {
    return MOPMOP_Display(context, MOPMOP_BYTE);
}

u16 MOPMOP_DisplayWords(MopCmdContext context) {
    return MOPMOP_Display(context, MOPMOP_WORD);
}

u16 MOPMOP_DisplayLongs(MopCmdContext context) {
    return MOPMOP_Display(context, MOPMOP_LONG);
}

// Writes one byte, word or long word; data wider than that is refused.
u16 MOPMOP_Write(MopCmdContext context, const char* command, const MopmopWidth& width) {
    MOP_CommandBegin(context, command, MOPMOP_TIMEOUT, 0);
    uword address = 0;
    uword data = 0;
    MOP_ArgGet("address", &address);
    MOP_ArgGet("data", &data);
    const uword limit = width.bytes == 4 ? 0xFFFFFFFFu : (uword{1} << (8 * width.bytes)) - 1;
    if (data > limit) {
        return MOP_CommandComplete(context, MOP_UNDEFINED_ERROR,
                                   "Hexadecimal integer out of range");
    }
    char text[24];
    MOPMOP_AddressText(address, text, sizeof text);
    // The value is stored in the low bytes of a long word, in the host's byte order.
    const u32 value = static_cast<u32>(data);
    u8 raw[4];
    switch (width.bytes) {
    case 1: {
        const u8 byte = static_cast<u8>(value);
        std::memcpy(raw, &byte, 1);
        break;
    }
    case 2: {
        const u16 word = static_cast<u16>(value);
        std::memcpy(raw, &word, 2);
        break;
    }
    default:
        std::memcpy(raw, &value, 4);
        break;
    }
    if (!HOST_MemoryWrite(address, raw, width.bytes)) {
        return MOP_CommandComplete(context, MOP_UNDEFINED_ERROR,
                                   "Cannot write memory at address %sh", text);
    }
    MOP_Printf(context, MOPMOP_CLASS, "Write memory %s: address = %sh, %s = \n", width.name, text,
               width.name);
    char shown[12];
    std::snprintf(shown, sizeof shown, "%0*Xh\n", static_cast<int>(width.bytes * 2), value);
    MOP_Printf(context, MOPMOP_CLASS, "%s", shown);
    return MOP_CommandComplete(context, 0);
}

u16 MOPMOP_WriteByte(MopCmdContext context) {
    return MOPMOP_Write(context, "wb", MOPMOP_BYTE);
}

u16 MOPMOP_WriteWord(MopCmdContext context) {
    return MOPMOP_Write(context, "ww", MOPMOP_WORD);
}

u16 MOPMOP_WriteLong(MopCmdContext context) {
    return MOPMOP_Write(context, "wl", MOPMOP_LONG);
}

// ---- The block ------------------------------------------------------------------------------

// A memory address: hexadecimal, as wide as a pointer.
constexpr MopArgDescriptor MOPMOP_ADDRESS = {
    "hexadecimal", MOPMOP_AddressConvert, 0, 0, nullptr, 0, nullptr, nullptr,
};

constexpr u8 MOPMOP_WORDS = MOP_CONTINUATION | MOP_SECOND_HELP;

// clang-format off
constexpr MopCmdNode MOPMOP_NODES[] = {
    MOP_KEY(1, "help", MOP_ACCESS_FIELD, MOPMOP_Help, "Brief list of available commands\0Diagnostic monitor command usage", MOP_SECOND_HELP),
    MOP_KEY(2,   "-all", MOP_ACCESS_FIELD, MOPMOP_HelpAll, "Detailed list all available commands"),
    MOP_ARG(3,     "token", MOP_TOKEN, MOP_ACCESS_FIELD, MOPMOP_HelpAllCommand, "Command\0Detailed help for a specific command", MOPMOP_WORDS),
    MOP_KEY(2,   "-brief", MOP_ACCESS_FIELD, MOPMOP_HelpBrief, "List top-level commands and description"),
    MOP_KEY(2,   "-debug", MOP_ACCESS_DEVELOPER, MOPMOP_HelpDebug, "Display all MOP command node data"),
    MOP_KEY(3,     "all", MOP_ACCESS_DEVELOPER, MOPMOP_HelpDebug, "Display all data, including help text", MOP_OPTIONAL),
    MOP_KEY(2,   "-tree", MOP_ACCESS_DEVELOPER, MOPMOP_HelpTree, "Detailed tree of all commands"),
    MOP_ARG(3,     "token", MOP_TOKEN, MOP_ACCESS_DEVELOPER, MOPMOP_HelpTreeCommand, "Command\0Detailed tree for specific command", MOP_SECOND_HELP),
    MOP_ARG(2,   "token", MOP_TOKEN, MOP_ACCESS_FIELD, MOPMOP_HelpCommand, "Command\0Detailed help for a specific command", MOPMOP_WORDS),
    MOP_KEY(1, "macro", MOP_ACCESS_FIELD, MOPMACRO_ListCommand, "List all macro functions\0Diagnostic monitor macro commands", MOP_SECOND_HELP),
    MOP_KEY(2,   "create", MOP_ACCESS_FIELD, nullptr, "Create a new macro"),
    MOP_ARG(3,     "name", MOP_STRING, MOP_ACCESS_FIELD, nullptr, "Macro name\0Create a macro with the specified name", MOP_SECOND_HELP),
    MOP_ARG(4,       "command", MOP_STRING, MOP_ACCESS_FIELD, MOPMACRO_CreateCommand, "Command", MOP_CONTINUATION),
    MOP_KEY(2,   "delete", MOP_ACCESS_FIELD, nullptr, "Delete macros"),
    MOP_KEY(3,     "-all", MOP_ACCESS_FIELD, MOPMACRO_DeleteAllCommand, "Delete all macros"),
    MOP_ARG(3,     "name", MOP_TOKEN, MOP_ACCESS_FIELD, MOPMACRO_DeleteCommand, "Macro name\0Delete the specified macro", MOP_SECOND_HELP),
    MOP_KEY(1, "access", MOP_ACCESS_FIELD, MOPMOP_Access, "Display current access level\0Display/change access to monitor command", MOP_SECOND_HELP),
    MOP_KEY(2,   "enable", MOP_ACCESS_FIELD, MOP_AliasExpand, "access expert"),
    MOP_KEY(2,   "disable", MOP_ACCESS_FIELD, MOP_AliasExpand, "access field"),
    MOP_KEY(2,   "field", MOP_ACCESS_FIELD, MOPMOP_AccessField, "Enable field access"),
    MOP_KEY(2,   "expert", MOP_ACCESS_FIELD, MOPMOP_AccessExpert, "Enable expert access"),
    MOP_KEY(2,   "dev", MOP_ACCESS_FIELD, MOPMOP_AccessDev, "Enable developer access"),
    MOP_KEY(1, "db", MOP_ACCESS_EXPERT, nullptr, "Display memory (byte format)"),
    MOP_ARG(2,   "address", MOPMOP_ADDRESS, MOP_ACCESS_EXPERT, MOPMOP_DisplayBytes, "Address in hex"),
    MOP_ARG(3,     "quantity", MOP_UNSIGNED_INTEGER, MOP_ACCESS_EXPERT, MOPMOP_DisplayBytes, "Number of bytes to display [defaults to 16]"),
    MOP_KEY(1, "dw", MOP_ACCESS_EXPERT, nullptr, "Display memory (word format)"),
    MOP_ARG(2,   "address", MOPMOP_ADDRESS, MOP_ACCESS_EXPERT, MOPMOP_DisplayWords, "Addresses in hex"),
    MOP_ARG(3,     "quantity", MOP_HEXADECIMAL, MOP_ACCESS_EXPERT, MOPMOP_DisplayWords, "Number of words to display [defaults to 16]"),
    MOP_KEY(1, "dl", MOP_ACCESS_EXPERT, nullptr, "Display memory (long-word format)"),
    MOP_ARG(2,   "address", MOPMOP_ADDRESS, MOP_ACCESS_EXPERT, MOPMOP_DisplayLongs, "Addresses in hex"),
    MOP_ARG(3,     "quantity", MOP_HEXADECIMAL, MOP_ACCESS_EXPERT, MOPMOP_DisplayLongs, "Number of long-words to display [defaults to 16]"),
    MOP_KEY(1, "wb", MOP_ACCESS_EXPERT, nullptr, "Write memory byte"),
    MOP_ARG(2,   "address", MOPMOP_ADDRESS, MOP_ACCESS_EXPERT, nullptr, "Address in hex"),
    MOP_ARG(3,     "data", MOP_HEXADECIMAL, MOP_ACCESS_EXPERT, MOPMOP_WriteByte, "Data in hex"),
    MOP_KEY(1, "ww", MOP_ACCESS_EXPERT, nullptr, "Write memory word"),
    MOP_ARG(2,   "address", MOPMOP_ADDRESS, MOP_ACCESS_EXPERT, nullptr, "Address in hex"),
    MOP_ARG(3,     "data", MOP_HEXADECIMAL, MOP_ACCESS_EXPERT, MOPMOP_WriteWord, "Data in hex"),
    MOP_KEY(1, "wl", MOP_ACCESS_EXPERT, nullptr, "Write memory long word"),
    MOP_ARG(2,   "address", MOPMOP_ADDRESS, MOP_ACCESS_EXPERT, nullptr, "Address in hex"),
    MOP_ARG(3,     "data", MOP_HEXADECIMAL, MOP_ACCESS_EXPERT, MOPMOP_WriteLong, "Data in hex"),
};
// clang-format on

static_assert(sizeof MOPMOP_NODES / sizeof MOPMOP_NODES[0] == 40, "MOP's block has 40 records");

} // namespace

void MOPMOP_CommandsRegister() {
    MOP_NodesRegister(MOPMOP_NODES, sizeof MOPMOP_NODES);
}

bool MOP_EngineeringAccessGet() {
    return g_engineering;
}

// ---- Help for one command -------------------------------------------------------------------

void MOP_HelpShow(MopCmdContext context, u16 first, u16 count, u16 kind) {
    const char* name = nullptr;
    const char* command = nullptr;
    u16 hashes = 0;
    if (kind == MOP_HELP_DETAILED &&
        MOPMACRO_Get(MOPMACRO_Find(MOP_TokenText(first)), &name, &command, &hashes)) {
        MOP_CommandBegin(context, "help", MOPMOP_TIMEOUT, 0);
        MOP_Printf(context, MOPMOP_CLASS, "  '%s' is a macro equivalent to the command: '%s'\n",
                   name, command);
        if (hashes != 0) {
            MOP_Printf(context, MOPMOP_CLASS, "  '#' shows the position of arguments\n");
        }
        MOP_Printf(context, MOPMOP_CLASS, "  Type 'macro' for a list of user defined macros\n");
        MOP_CommandComplete(context, 0);
        return;
    }

    // Help for an incomplete command is normal: only real parse errors stop.
    const u16 result = MOP_Parse(first);
    if (result > MOP_PARSE_MISSING) {
        MOP_ParseErrorReport(context, result, first);
        return;
    }
    MOP_CommandBegin(context, "help", MOPMOP_TIMEOUT, 0);

    // The path goes down to the last word given, but stops before options
    // that come in a group: help then shows the whole group.
    u16 last = 0;
    const u16 end = static_cast<u16>(first + count);
    for (u16 token = first; token < end && token <= MOP_CurrentToken(); ++token) {
        const u16 node = MOP_TokenNode(token);
        u16 trail[MOPMOP_MAX_PATH];
        const u16 length = MOPMOP_PathFind(0, node, trail, 0);
        if (length == 0 || MOPMOP_InOptionGroup(length > 1 ? trail[length - 2] : 0, node)) {
            break;
        }
        last = node;
    }
    u16 path[MOPMOP_MAX_PATH];
    const u16 depth = last != 0 ? MOPMOP_PathFind(0, last, path, 0) : 0;
    if (depth != 0) {
        if (kind == MOP_HELP_TREE) {
            MOPMOP_TreeList(context, last, depth);
            MOP_Printf(context, MOPMOP_CLASS, "\n");
        } else {
            if (depth == 1) {
                MOP_Printf(context, MOPMOP_CLASS, "\n");
            }
            MOPMOP_NodeList(context, path, depth);
        }
    }
    MOP_CommandComplete(context, 0);
}
