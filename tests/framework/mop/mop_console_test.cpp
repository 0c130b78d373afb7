// MOP's own commands seen from the console: help in its forms, macros, the
// access level and the memory commands.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/mop/mop.h"
#include "framework/msg/msg.h"
#include "support/console_harness.h"

namespace {

using console_test::BlockOf;

// One console line: what it printed.
std::string Line(const std::string& line) {
    // Run returns everything the line printed; Handled tells whether MOP took the line as its own.
    return console_test::Run(line);
}

const std::string OK = "*** Command Complete\n";

// Parse and access errors print this and an empty line in place of any completion line.
std::string Error(const std::string& text) {
    return "Error: " + text + "\n\n";
}

// Failures a command reports while running come back as code 33701 with the text in brackets.
std::string Failed(const std::string& text) {
    return "*** Command Failed: 33701\n   [" + text + "]\n";
}

// Completes at once, so rows using it exercise only matching, access and help.
u16 Done(MopCmdContext context) {
    return MOP_CommandComplete(context, 0);
}

// Prints the words it was given, each in brackets.
u16 Echo(MopCmdContext context) {
    std::string words;
    // One pass per word the continuation row matched, so "echo 1 2" prints "[1][2]".
    for (u16 n = 0; n < MOP_ArgCount("word"); ++n) {
        char word[100];
        MOP_ArgStringGetN("word", word, n, sizeof word);
        words += "[" + std::string(word) + "]";
    }
    MOP_Printf(context, 2, "%s\n", words.c_str());
    return MOP_CommandComplete(context, 0);
}

// An availability check that returns false with a reason. It drops plot from the command lists,
// makes "help plot" fail with that reason after "Command not supported.", and puts No under
// Supported in the node dump.
bool PlotBusy(const char** reason) {
    *reason = "Plotting is in progress";
    return false;
}

// clang-format off
constexpr MopCmdNode CONSOLE[] = {
    MOP_KEY(1, "show", 3, Done, "Show the state\0Show state", MOP_SECOND_HELP),
    MOP_KEY(2,   "all", 3, Done, "Everything", MOP_OPTIONAL),
    MOP_KEY(2,   "d", 3, Done, "Details", MOP_OPTIONAL),
    MOP_KEY(1, "light", 3, nullptr, "Light"),
    MOP_ARG(2,   "on|off", MOP_ON_OFF, 3, Done, "Switch"),
    MOP_KEY(1, "oldshow", 3, MOP_NotSupported, "show"),
    MOP_KEY(1, "plot", 3, Done, "Plot", 0, PlotBusy),
    MOP_KEY(1, "secret", MOP_ACCESS_DEVELOPER, Done, "Developers only"),
    MOP_KEY(1, "echo", 3, nullptr, "Echo"),
    MOP_ARG(2,   "word", MOP_STRING, 3, Echo, "A word", MOP_CONTINUATION),
    MOP_KEY(1, "configuration-of-transport", 3, nullptr, "Configure"),
    MOP_ARG(2,   "first-setting-value", MOP_INTEGER, 3, nullptr, "First"),
    MOP_ARG(3,     "second-setting-value", MOP_INTEGER, 3, nullptr, "Second"),
    MOP_ARG(4,       "a-very-long-argument-name-here", MOP_INTEGER, 3, Done, "Third\0Set the transport", MOP_SECOND_HELP),
};
// clang-format on

// MOP's commands and the block above. Macros keep their commands in text
// records, so their tests bring up messaging as well (with whatever commands
// it registers).
void Boot(bool messaging = false) {
    if (messaging) {
        console_test::Boot({BlockOf(CONSOLE)}, [] {
            MOPMOP_CommandsRegister();
            MSG_Initialize();
        });
    } else {
        console_test::Boot({BlockOf(CONSOLE)}, MOPMOP_CommandsRegister);
    }
}

struct LineCase {
    // Each case sets its own access level instead of inheriting the one a previous line left.
    u8 level;
    std::string line;
    std::string printed;
};

void RunCases(const LineCase* cases, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].line);
        // Set before every line, so an earlier access command cannot change a later case.
        MOP_AccessLevelSet(cases[i].level);
        EXPECT_EQ(cases[i].printed, Line(cases[i].line));
    }
}

// Takes the array by reference so that N is its element count.
template <std::size_t N> void RunCases(const LineCase (&cases)[N]) {
    RunCases(cases, N);
}

// ---- Help -------------------------------------------------------------------------------------

TEST(MopConsoleHelp, ListInColumns) {
    // Boot leaves the level at 3 (field), which is why db and secret are missing here.
    Boot();
    // Hidden, unavailable and higher-level commands are left out; a long
    // name moves on to a later column; a line that reached 57 is printed,
    // so the last line may be only the indent.
    EXPECT_EQ("Available commands:\n"
              "        access          configuration-of-transport      echo \n"
              "        help            light           macro           show \n"
              "        \n"
              "\n"
              "        Type 'help <command>' for help on a specific command.\n"
              "\n",
              Line("help"));
    // The monitor adds its own list after this one.
    EXPECT_FALSE(console_test::Handled());
}

TEST(MopConsoleHelp, BriefList) {
    // The brief list uses a command's second help text when it has one, so show reads "Show
    // state"; detailed help uses the first, "Show the state".
    Boot();
    EXPECT_EQ("Available commands:\n"
              "  access                           Display/change access to monitor command\n"
              "  configuration-of-transport       Configure\n"
              "  echo                             Echo\n"
              "  help                             Diagnostic monitor command usage\n"
              "  light                            Light\n"
              "  macro                            Diagnostic monitor macro commands\n"
              "  show                             Show state\n"
              "\n"
              "  Type 'help <command>' for help on a specific command.\n"
              "\n" +
                  OK,
              Line("help -brief"));
    // Brief mode ends with the command.
    EXPECT_EQ(0u, Line("help show").find("\n  show                             Show the state\n"));
}

TEST(MopConsoleHelp, DetailedHelp) {
    Boot();
    // db is a level 2 (expert) command with two forms; in the second the quantity defaults to 16.
    const std::string db =
        "\n"
        "  db <address>                     Display memory (byte format)\n"
        "    <address>                      Address in hex\n"
        "  db <address> <quantity>          Display memory (byte format)\n"
        "    <address>                      Address in hex\n"
        "    <quantity>                     Number of bytes to display [defaults "
        "to 16]\n";
    const std::string light = "\n"
                              "  light <on|off>                   Light\n"
                              "    <on|off>                       Switch\n";
    // The values are listed off before on, not in the order of the row's name.
    const std::string values = "  Possible values for 'on|off' are:\n"
                               "    off\n"
                               "    on\n";
    // Bare show and show with [options] print as two forms, with every option of the group under
    // the second.
    const std::string show = "\n"
                             "  show                             Show the state\n"
                             "  show [options]                   Show the state\n"
                             "    [all]                          Everything\n"
                             "    [d]                            Details\n";
    // A lower level grants more: 1 is developer, 2 expert and 3 field, so level 2 reaches db and
    // level 3 does not.
    const LineCase cases[] = {
        {2, "help db", db + OK},
        {3, "help db", Error("Access denied.")},
        // Keyword lists are listed with -all or with more than one word.
        {2, "help -all db", db + OK},
        {3, "help light", light + OK},
        {3, "help -all light", light + values + OK},
        {3, "HELP light on|off",
         "  light <on|off>                   Light\n"
         "    <on|off>                       Switch\n" +
             values + OK},
        // Options in a group are shown together, also when one is named.
        {3, "help show", show + OK},
        {3, "help show d", show + OK},
        // A hidden command is listed when named, and by help -all.
        {3, "help oldshow",
         "\n  oldshow                          Refer to the command: show\n" + OK},
        {3, "help access enable",
         "  access enable                    Alias for the command: access expert\n" + OK},
        // Long lines: continued after 100 characters, help on its own line
        // from column 35.
        {3, "help configuration-of-transport",
         "\n"
         "  configuration-of-transport <first-setting-value> <second-setting-value> \n"
         "  <a-very-long-argument-name-here> \n" +
             std::string(35, ' ') + "Set the transport\n" +
             "    <first-setting-value>          First\n"
             "    <second-setting-value>         Second\n"
             "    <a-very-long-argument-name-here> \n" +
             std::string(35, ' ') + "Third\n" + OK},
        {3, "help macro create",
         "  macro create <name> <command+>   Create a macro with the specified name\n"
         "    <name>                         Macro name\n"
         "    <command+>                     Command\n" +
             OK},
        // Parse errors are printed instead of help, without completion.
        {3, "help macro zzz", Error("Command has invalid parameter: 'zzz'")},
        {3, "help plot", Error("Command not supported. Plotting is in progress")},
        {3, "help secret", Error("Access denied.")},
    };
    RunCases(cases);

    // The whole list: every command, hidden ones too, each top-level command
    // after an empty line.
    MOP_AccessLevelSet(MOP_ACCESS_FIELD);
    // At field level the full list leaves out expert-only db and, unlike "help -all light",
    // expands no keyword lists.
    const std::string all = Line("help -all");
    EXPECT_NE(std::string::npos,
              all.find("\n\n  oldshow                          Refer to the command: show\n"));
    EXPECT_EQ(std::string::npos, all.find("db <address>"));
    EXPECT_EQ(std::string::npos, all.find("Possible values"));
    // Position 0 shows the list starts with access behind an empty line, using access's detailed
    // text rather than its brief one.
    EXPECT_EQ(0u, all.find("\n  access                           Display current access level\n"));
}

TEST(MopConsoleHelp, Tree) {
    Boot();
    // The tree is for developers only: level 3 is refused. Each depth indents two more spaces, and
    // help starts at column 35.
    const LineCase cases[] = {
        {3, "help -tree", Error("Access denied.")},
        {1, "help -tree show",
         "    [all]                          Everything\n"
         "    [d]                            Details\n"
         "\n" +
             OK},
        {1, "help -tree macro",
         "    create                         Create a new macro\n"
         "      <name>                       Macro name\n"
         "        <command+>                 Command\n"
         "    delete                         Delete macros\n"
         "      -all                         Delete all macros\n"
         "      <name>                       Macro name\n"
         "\n" +
             OK},
        {1, "help -tree nothing", Error("Unknown command: 'nothing'")},
    };
    RunCases(cases);
    MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    // Without a command the tree covers every command, hidden oldshow included, with each subnode
    // indented under its parent.
    const std::string tree = Line("help -tree");
    EXPECT_EQ(
        0u, tree.find("  access                           Display current access level\n"
                      "    enable                         Alias for the command: access expert\n"));
    EXPECT_NE(std::string::npos,
              tree.find("  oldshow                          Refer to the command: show\n"));
    // The tree ends with two empty lines before the completion line.
    EXPECT_EQ("\n\n" + OK, tree.substr(tree.size() - OK.size() - 2));
}

TEST(MopConsoleHelp, NodeTableDump) {
    Boot();
    MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    // -debug is a developer option. The dump numbers nodes from 0, and row 0 is named NULL.
    const std::string dump = Line("help -debug");
    const std::string head =
        "\n"
        "Node          NodeLev     AccessLev           Supported      NN SN\n" +
        std::string(67, '-') + "\n" +
        "0   NULL            0 Token NoCB  0                     All   0  17 \n"
        "\n"
        "1   help            1 Token CB    3                     All  44   2 \n"
        "2   -all            2 Token CB    3                     All   4   3 \n"
        "3   token           3 Arg   CB    3            Cont     All   0   0 \n";
    EXPECT_EQ(head, dump.substr(0, head.size()));
    // oldshow, the sixth row of CONSOLE, is node 46, so CONSOLE fills nodes 41 to 54 and its last
    // node matches the 54 registered. A row added before these moves every number.
    for (const char* row : {
             "6   all             3 Token CB    1                 Opt All   0   0 \n",
             "18  enable          2 Token CB    3      Alias          All  19   0 \n",
             "46  oldshow         1 Token CB    3  Hid                All  47   0 \n",
             "47  plot            1 Token CB    3                     No   48   0 \n",
         }) {
        // Hid marks oldshow, Alias marks enable, No marks plot's failing availability check, and
        // Opt marks the optional all of help -debug.
        EXPECT_NE(std::string::npos, dump.find(std::string("\n") + row)) << row;
    }
    EXPECT_NE(std::string::npos, dump.find("\nRegistered command nodes      = 54\n"
                                           "Calculated number of nodes    = 54\n"
                                           "Address of first command node = "));
    EXPECT_EQ(OK, dump.substr(dump.size() - OK.size()));
    // With "all", each node's help text follows its line.
    EXPECT_NE(std::string::npos,
              Line("help -debug all")
                  .find("5   -debug          2 Token CB    1                     All   7   6 \n"
                        "Display all MOP command node data\n"));
}

// ---- Access -----------------------------------------------------------------------------------

TEST(MopConsoleAccess, LevelsAndEngineeringAccess) {
    Boot();
    // Builds the expected text from a level name and the "en" or "dis" of engineering access.
    const auto shows = [](const char* level, const char* engineering) {
        return std::string("Access level is: ") + level + "\nEngineering access is " + engineering +
               "abled\n" + OK;
    };
    const struct {
        std::string line;
        std::string printed;
        u8 level;
        bool engineering;
    } cases[] = {
        {"access", shows("field", "dis"), 3, false},
        {"db 100", Error("Access denied."), 3, false},
        {"access enable", shows("expert", "en"), 2, true},
        {"access", shows("expert", "en"), 2, true},
        {"access disable", shows("field", "dis"), 3, false},
        {"access dev", shows("developer", "en"), 1, true},
        {"access field", shows("field", "dis"), 3, false},
        {"access expert", shows("expert", "en"), 2, true},
        {"access secret", Error("Command has invalid parameter: 'secret'"), 2, true},
    };
    // Engineering access starts off.
    EXPECT_FALSE(MOP_EngineeringAccessGet());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.printed, Line(c.line));
        EXPECT_EQ(c.level, MOP_AccessLevelGet());
        // Levels 1 and 2 come with engineering access and level 3 without it. "access enable" and
        // "access disable" act as expert and field, and an unknown level changes nothing.
        EXPECT_EQ(c.engineering, MOP_EngineeringAccessGet());
    }
    // Level 0 has no name of its own and shows as "other", with engineering access enabled.
    MOP_AccessLevelSet(0);
    EXPECT_EQ(shows("other", "en"), Line("access"));
}

// ---- Macros -----------------------------------------------------------------------------------

u16 FreeTextRecords() {
    // str_free counts free text records. Each macro holds one: TenSlots finds 10 fewer after 10
    // macros.
    MsgPoolInfo info{};
    MSG_PoolInfoGet(&info);
    return info.str_free;
}

TEST(MopConsoleMacro, CreateExpandDelete) {
    Boot(true);
    const u16 free_at_start = FreeTextRecords();
    // Seven nine-letter words and six spaces make 69 characters, and "echo # " plus them is 76.
    // With the 88 a's the expansion grows to 163 characters, which the parser refuses; with "a" it
    // is 76, which it takes.
    const std::string filler =
        "bbbbbbbbb bbbbbbbbb bbbbbbbbb bbbbbbbbb bbbbbbbbb bbbbbbbbb bbbbbbbbb";
    // A "#" word takes the macro's next argument, extra arguments go at the end, and a missing one
    // is an error. Macro names match regardless of case.
    const LineCase cases[] = {
        {3, "macro", "Available macros:\n" + OK},
        {3, "macro create x echo # 10", "Macro 'x' has been created\n" + OK},
        {3, "x 200", "[200][10]\n" + OK},
        {3, "X 200 300 400", "[200][10][300][400]\n" + OK},
        {3, "x", Error("Too few parameters entered for user defined macro")},
        // Only whole "#" words take arguments; quoted words stay one word.
        {3, "macro create h echo a#b # \"c d\"", "Macro 'h' has been created\n" + OK},
        {3, "h \"e f\"", "[a#b][e f][c d]\n" + OK},
        {3, "macro",
         "Available macros:\n"
         "x -> echo # 10\n"
         "h -> echo a#b # \"c d\"\n" +
             OK},
        {3, "help x",
         "  'x' is a macro equivalent to the command: 'echo # 10'\n"
         "  '#' shows the position of arguments\n"
         "  Type 'macro' for a list of user defined macros\n" +
             OK},
        // Refusals, in their order of checking; nothing is changed.
        {3, "macro create X echo", Failed("Could not create macro 'X': macro already exists\n")},
        {3, "macro create db echo",
         Failed("Could not create macro 'db': name matches an existing command\n")},
        {3, "macro create y x 1",
         Failed("Could not create macro: cannot call a macro from a macro\n")},
        {3, "macro create x x", Failed("Could not create macro 'x': macro already exists\n")},
        // An expansion longer than the parser takes is refused and runs nothing.
        {3, "macro create long echo # " + filler, "Macro 'long' has been created\n" + OK},
        {3, "long " + std::string(88, 'a'), Error("Unknown error parsing the command line.")},
        {3, "long a",
         "[a][bbbbbbbbb][bbbbbbbbb][bbbbbbbbb][bbbbbbbbb][bbbbbbbbb][bbbbbbbbb]"
         "[bbbbbbbbb]\n" +
             OK},
        {3, "macro delete q", Failed("Cannot delete unknown macro 'q'\n")},
        {3, "macro delete H", "Macro 'H' has been deleted\n" + OK},
        {3, "macro delete -all", "All macros have been deleted\n" + OK},
        {3, "macro", "Available macros:\n" + OK},
    };
    RunCases(cases);
    // Deleting every macro frees every text record they used.
    EXPECT_EQ(free_at_start, FreeTextRecords());
    // A name that is no longer a macro is not MOP's line.
    EXPECT_EQ("", Line("x 200"));
    EXPECT_FALSE(console_test::Handled());
}

TEST(MopConsoleMacro, TenSlots) {
    Boot(true);
    const u16 free_at_start = FreeTextRecords();
    for (int n = 1; n <= 10; ++n) {
        const std::string name = "m" + std::to_string(n);
        EXPECT_EQ("Macro '" + name + "' has been created\n" + OK,
                  Line("macro create " + name + " echo " + std::to_string(n)));
    }
    EXPECT_EQ(free_at_start - 10, FreeTextRecords());
    // The eleventh macro is refused because ten slots are full.
    EXPECT_EQ(Failed("Could not create macro 'm11': maximum allowable number of macros already "
                     "defined\n"),
              Line("macro create m11 echo 11"));
    // The lowest free slot is used again.
    Line("macro delete m3");
    Line("macro create m11 echo 11");
    // m11 took m3's freed slot, so it is listed third, between m2 and m4. The list follows slot
    // order, not creation order.
    EXPECT_EQ(0u, Line("macro").find("Available macros:\nm1 -> echo 1\nm2 -> echo 2\n"
                                     "m11 -> echo 11\nm4 -> echo 4\n"));
    // The macro name matches in upper case too.
    EXPECT_EQ("[11]\n" + OK, Line("M11"));
    Line("macro delete -all");
    EXPECT_EQ(free_at_start, FreeTextRecords());
}

// ---- Memory -----------------------------------------------------------------------------------

std::string Hex(const void* address) {
    // %08lX pads to at least 8 uppercase hex digits, the form in which the memory commands print
    // addresses.
    char text[24];
    std::snprintf(text, sizeof text, "%08lX",
                  static_cast<unsigned long>(reinterpret_cast<uword>(address)));
    return text;
}

// alignas keeps the array at an even address, so dw from g_memory + 1 rounds back to g_memory
// itself. Bytes past the twelfth are zero.
alignas(16) u8 g_memory[32] = {'H', 'e', 'l', 'l', 'o', 0x1F, 0x20, 0x7F, 0x80, 0xFF, 0x01, 0x02};

TEST(MopConsoleMemory, DisplayAndWrite) {
    Boot();
    const std::string at = Hex(g_memory);
    // db without a quantity shows 16 bytes as two lines of 8, and at8 starts the second line.
    const std::string at8 = Hex(g_memory + 8);
    // db prints 8 bytes a line with their characters beside them: bytes below 0x20 and from 0x80
    // show as ".", while 0x20 and 0x7F appear as themselves. "db ... 3" pads the five missing
    // columns with 15 spaces. Quantities are hex, so "dw ... 10" shows 16 words; words and long
    // words read little-endian.
    const LineCase cases[] = {
        {2, "db " + at + " 3",
         "Display memory bytes:  \n" + at + " - 48 65 6C" + std::string(15, ' ') + "  Hel\n" + OK},
        {2, "db 0x" + at,
         "Display memory bytes:  \n" + at + " - 48 65 6C 6C 6F 1F 20 7F  Hello. \x7F\n" + at8 +
             " - 80 FF 01 02 00 00 00 00  ........\n" + OK},
        {2, "db " + at + " 0", "Display memory bytes:  \n" + OK},
        // Words and long words start at an even address; quantities in hex.
        {2, "dw " + Hex(g_memory + 1) + " 3",
         "Display memory words:\n" + at + " - 6548 6C6C 1F6F\n" + OK},
        {2, "dl " + at + " 5",
         "Display memory long words:\n" + at + " - 6C6C6548 7F201F6F 0201FF80 00000000\n" +
             Hex(g_memory + 16) + " - 00000000\n" + OK},
        {2, "dw " + at + " 10",
         "Display memory words:\n" + at + " - 6548 6C6C 1F6F 7F20 FF80 0201 0000 0000\n" +
             Hex(g_memory + 16) + " - 0000 0000 0000 0000 0000 0000 0000 0000\n" + OK},
        // Writes: data wider than the unit is refused.
        {2, "wb " + Hex(g_memory + 20) + " 1FF", Failed("Hexadecimal integer out of range")},
        {2, "ww " + Hex(g_memory + 20) + " 10000", Failed("Hexadecimal integer out of range")},
        {2, "wb " + Hex(g_memory + 20) + " 7f",
         "Write memory byte: address = " + Hex(g_memory + 20) + "h, byte = \n7Fh\n" + OK},
        {2, "ww " + Hex(g_memory + 21) + " FFFF",
         "Write memory word: address = " + Hex(g_memory + 21) + "h, word = \nFFFFh\n" + OK},
        {2, "wl " + Hex(g_memory + 24) + " 12345678",
         "Write memory long word: address = " + Hex(g_memory + 24) +
             "h, long word = \n12345678h\n" + OK},
        {3, "wl " + Hex(g_memory + 24) + " 0", Error("Access denied.")},
        {2, "db xyz", Error("Command has invalid parameter: 'xyz'")},
    };
    RunCases(cases);
    // ww at the odd address 21 writes there without rounding down, so offsets 21 and 22 hold FF FF
    // and 23 keeps its 0. wl stores 12345678 little-endian at 24.
    const u8 written[] = {0x7F, 0xFF, 0xFF, 0x00, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(0, std::memcmp(written, g_memory + 20, sizeof written));
}

TEST(MopConsoleMemory, InaccessibleAddressesAreRefused) {
    Boot();
    const long page = sysconf(_SC_PAGESIZE);
    // Two pages: the first read-only, the second unmapped.
    void* mapped =
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, mapped);
    u8* first = static_cast<u8*>(mapped);
    u8* gone = first + page;
    // Written while the page is still writable, so the read-only page has a known byte to display.
    first[page - 1] = 0x5A;
    ASSERT_EQ(0, mprotect(first, page, PROT_READ));
    ASSERT_EQ(0, munmap(gone, page));

    // A read that crosses into the unmapped page fails as a whole and prints nothing of the
    // readable part: dl from gone - 4 asks for 8 bytes, 4 of them unmapped. Low addresses, ranges
    // that would run past the top of the address space, and the 17-digit value, reported as
    // FFFFFFFFFFFFFFFF, are refused the same way.
    const LineCase cases[] = {
        {2, "db " + Hex(gone), Failed("Cannot read memory at address " + Hex(gone) + "h")},
        {2, "dl " + Hex(gone - 4) + " 2",
         Failed("Cannot read memory at address " + Hex(gone - 4) + "h")},
        {2, "db " + Hex(gone - 1) + " 1",
         "Display memory bytes:  \n" + Hex(gone - 1) + " - 5A" + std::string(21, ' ') + "  Z\n" +
             OK},
        {2, "wb " + Hex(gone - 1) + " 1",
         Failed("Cannot write memory at address " + Hex(gone - 1) + "h")},
        {2, "wl " + Hex(gone) + " 1", Failed("Cannot write memory at address " + Hex(gone) + "h")},
        {2, "db 10", Failed("Cannot read memory at address 00000010h")},
        {2, "ww 10 1", Failed("Cannot write memory at address 00000010h")},
        {2, "db FFFFFFFFFFFFFFF8 10", Failed("Cannot read memory at address FFFFFFFFFFFFFFF8h")},
        {2, "db 1FFFFFFFFFFFFFFFF", Failed("Cannot read memory at address FFFFFFFFFFFFFFFFh")},
    };
    RunCases(cases);
    // The refused write to the read-only page left its byte as it was.
    EXPECT_EQ(0x5A, first[page - 1]);
    // The firmware is still running.
    EXPECT_EQ("Access level is: expert\nEngineering access is disabled\n" + OK, Line("access"));
    // Only the first page is still mapped; the second was unmapped before the cases ran.
    munmap(first, page);
}

// The start of the [vvar] page: listed as readable, but it faults on access.
uword VvarAddress() {
    // Returns 0 when the maps file cannot be opened or lists no [vvar] line, and the caller then
    // skips the [vvar] cases.
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    char line[512];
    uword found = 0;
    while (maps != nullptr && found == 0 && std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long start = 0;
        // Each maps line begins with its range as hex start-end, so %lx reads the start.
        if (std::strstr(line, "[vvar]") != nullptr && std::sscanf(line, "%lx-", &start) == 1)
            found = start;
    }
    if (maps != nullptr)
        std::fclose(maps);
    return found;
}

// Pages the process lists as readable that fault when touched are refused too, and the
// firmware keeps running.
TEST(MopConsoleMemory, PagesThatFaultAreRefused) {
    Boot();
    const long page = sysconf(_SC_PAGESIZE);
    // A file of one page mapped over two: the second page lies past the file's end.
    char name[] = "/tmp/mop-memory-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // Unlinked at once; the open descriptor and the mapping keep the file alive.
    unlink(name);
    // The file holds exactly one page, so the mapping's second page lies wholly past its end.
    // Touching such a page raises SIGBUS rather than an ordinary fault on an unmapped address.
    ASSERT_EQ(0, ftruncate(fd, page));
    void* mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Closing the descriptor leaves the mapping in place.
    close(fd);
    ASSERT_NE(MAP_FAILED, mapped);
    const u8* past_end = static_cast<u8*>(mapped) + page;

    std::vector<LineCase> cases = {
        {2, "db " + Hex(past_end), Failed("Cannot read memory at address " + Hex(past_end) + "h")},
        {2, "dw " + Hex(past_end - 2) + " 2",
         Failed("Cannot read memory at address " + Hex(past_end - 2) + "h")},
        {2, "wb " + Hex(past_end) + " 1",
         Failed("Cannot write memory at address " + Hex(past_end) + "h")},
    };
    // [vvar] is tested only where the process has one.
    if (const uword vvar = VvarAddress(); vvar != 0) {
        const void* at = reinterpret_cast<const void*>(vvar);
        cases.push_back(
            {2, "db " + Hex(at), Failed("Cannot read memory at address " + Hex(at) + "h")});
        cases.push_back(
            {2, "wl " + Hex(at) + " 1", Failed("Cannot write memory at address " + Hex(at) + "h")});
    }
    RunCases(cases.data(), cases.size());
    EXPECT_EQ("Access level is: expert\nEngineering access is disabled\n" + OK, Line("access"));
    munmap(mapped, 2 * page);
}

} // namespace
