// The parser: tokens, argument conversions, matching against the tree and
// the line entry, seen from the console.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "framework/mop/mop.h"
#include "support/console_harness.h"

namespace {

using console_test::BlockOf;

// Line printed after a handler completes with code 0; every success case below ends with it.
const std::string OK = "*** Command Complete\n";

// Prints the matched path: each node's keyword, with "=value" for arguments
// (read back by name, as a handler does).
u16 Show(MopCmdContext context) {
    std::string path;
    // Tokens are numbered from 1, and each maps to the tree node it matched.
    for (u16 token = 1; token <= MOP_TokenCount(); ++token) {
        const u16 node = MOP_TokenNode(token);
        const char* name = MOP_NodeKeyword(node);
        path += (token > 1 ? " " : "") + std::string(name);
        // Only argument nodes have a descriptor; keywords add their name alone.
        if (MOP_NodeArgument(node) == nullptr)
            continue;
        // Counts earlier tokens that matched the same node, the index MOP_ArgGetN needs for a
        // repeated continuation argument: in "sum 1 -2 3" the token "3" is the fourth, tokens 2
        // and 3 also matched "n", so earlier is 2 and the third value, 3, is read.
        u16 earlier = 0;
        for (u16 before = 1; before < token; ++before) {
            earlier += MOP_TokenNode(before) == node;
        }
        uword value = 0;
        MOP_ArgGetN(name, &value, earlier);
        // A text conversion stores the token's address as the value, so it is read back as a
        // string; every other value is shown as a signed 32-bit number, which is how "-500" and
        // "n=-2" appear.
        if (MOP_NodeArgument(node)->converter == MOP_TextConvert) {
            path += "=" + std::string(reinterpret_cast<const char*>(value));
        } else {
            path += "=" + std::to_string(static_cast<s32>(value));
        }
    }
    MOP_Printf(context, 2, "%s\n", path.c_str());
    return MOP_CommandComplete(context, 0);
}

// Availability check for "plot": false refuses the command, and the parser prints the reason after
// "Command not supported.".
bool PlotBusy(const char** reason) {
    *reason = "Plotting is in progress";
    return false;
}

// clang-format off
constexpr MopCmdNode CONSOLE[] = {
    MOP_KEY(1, "db", MOP_ACCESS_EXPERT, nullptr, "Display memory (byte format)"),
    MOP_ARG(2,   "address", MOP_HEXADECIMAL, MOP_ACCESS_EXPERT, Show, "Address in hex"),
    MOP_ARG(3,     "quantity", MOP_UNSIGNED_INTEGER, MOP_ACCESS_EXPERT, Show, "Number of bytes", MOP_OPTIONAL),
    MOP_KEY(1, "show", 3, Show, "Show the state"),
    MOP_KEY(2,   "all", 3, Show, "Everything", MOP_OPTIONAL),
    MOP_KEY(2,   "d", 3, Show, "Details", MOP_OPTIONAL),
    MOP_KEY(2,   "s", 3, Show, "Summary", MOP_OPTIONAL),
    MOP_KEY(1, "cfg", 3, nullptr, "Configure"),
    MOP_KEY(2,   "fast", 3, nullptr, "Fast", MOP_OPTIONAL),
    MOP_KEY(2,   "slow", 3, nullptr, "Slow", MOP_OPTIONAL),
    MOP_ARG(2,   "level", MOP_UNSIGNED_INTEGER, 3, Show, "Level"),
    MOP_KEY(1, "pump", 3, Show, "Pump"),
    MOP_KEY(2,   "speed", 3, nullptr, "Speed", MOP_OPTIONAL),
    MOP_ARG(3,     "rpm", MOP_UNSIGNED_INTEGER, 3, Show, "Revolutions a minute"),
    MOP_KEY(1, "sum", 3, nullptr, "Add numbers"),
    MOP_ARG(2,   "n", MOP_INTEGER, 3, Show, "A number", MOP_CONTINUATION),
    MOP_KEY(1, "set", 3, nullptr, "Set the offset"),
    MOP_ARG(2,   "offset", MOP_PSEUDO_FLOAT, 3, Show, "Offset in mm"),
    MOP_KEY(1, "gap", 3, nullptr, "Set the gap"),
    MOP_ARG(2,   "mm", MOP_POSITIVE_PSEUDO_FLOAT, 3, Show, "Gap in mm"),
    MOP_KEY(1, "unit", 3, nullptr, "Print unit"),
    MOP_ARG(2,   "number", MOP_PRINT_UNIT, 3, Show, "Unit number"),
    MOP_KEY(1, "light", 3, nullptr, "Light"),
    MOP_ARG(2,   "on|off", MOP_ON_OFF, 3, Show, "Switch"),
    MOP_KEY(1, "door", 3, nullptr, "Door"),
    MOP_ARG(2,   "open|close", MOP_OPEN_CLOSE, 3, Show, "Position"),
    MOP_KEY(1, "feed", 3, nullptr, "Feed"),
    MOP_ARG(2,   "enable|disable", MOP_ENABLE_DISABLE, 3, Show, "State"),
    MOP_KEY(1, "name", 3, nullptr, "Name"),
    MOP_ARG(2,   "text", MOP_STRING, 3, Show, "The name"),
    MOP_KEY(1, "plot", 3, Show, "Plot", 0, PlotBusy),
    MOP_KEY(1, "secret", MOP_ACCESS_DEVELOPER, Show, "Developers only"),
    MOP_KEY(1, "peek", 3, MOP_AliasExpand, "show all"),
    MOP_KEY(1, "look", 3, nullptr, "Look"),
    MOP_ARG(2,   "what", MOP_TOKEN, 3, MOP_AliasExpand, "show", MOP_CONTINUATION),
    MOP_KEY(1, "dump", 3, nullptr, "Dump"),
    MOP_ARG(2,   "from", MOP_TOKEN, 3, MOP_AliasExpand, "db # 4"),
    MOP_KEY(1, "oldshow", 3, MOP_NotSupported, "show"),
    MOP_KEY(1, "cont", 3, nullptr, "Takes words"),
    MOP_ARG(2,   "word", MOP_TOKEN, 3, nullptr, "A word", MOP_CONTINUATION),
    MOP_KEY(1, "help", 3, Show, "Help"),
    MOP_ARG(2,   "token", MOP_TOKEN, 3, Show, "Command", MOP_CONTINUATION),
};
// clang-format on

std::string Error(const std::string& text) {
    // Parser errors appear as "Error: " plus the text and a blank line.
    return "Error: " + text + "\n\n";
}

struct LineCase {
    // Access level set before the line: level 2 passes the expert "db" that level 3 is denied, and
    // level 1 passes the developer "secret" that level 3 is denied.
    u8 level;
    const char* line;
    std::string printed;
};

TEST(MopParse, LinesAgainstTheTree) {
    console_test::Boot({BlockOf(CONSOLE)});
    // "cont" and eighteen numbers make nineteen tokens, the most a line keeps; neither "cont" nor
    // its "word" argument has a handler, so the line prints "No callback available!" and no
    // completion line.
    const std::string nineteen = "cont 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18";
    // "db" takes a hexadecimal address, so "100" becomes 256; an argument's name is not a word to
    // type, so "db address" is refused; pseudo floats are kept in thousandths with the fourth
    // decimal rounding, so 1.2345 gives 1235; dump's alias "db # 4" puts its token in place of
    // '#', giving address 0x1A = 26; "oldshow" prints its help text as the reference and still
    // completes; "show d;all" stops at the ';'.
    const LineCase cases[] = {
        // Access levels and arguments of an expert command.
        {3, "db 100", Error("Access denied.")},
        {2, "db 100", "db address=256\n" + OK},
        {2, "DB 0x1f 10", "db address=31 quantity=10\n" + OK},
        {2, "db", Error("Command is missing parameter(s).")},
        {2, "db xyz", Error("Command has invalid parameter: 'xyz'")},
        {2, "db address", Error("Command has invalid parameter: 'address'")},
        {2, "db 100 -1", Error("Expected positive value in place of: '-1'")},
        {2, "db 100 10 5", Error("Command has invalid parameter: '5'")},
        {1, "secret", "secret\n" + OK},
        {3, "secret", Error("Access denied.")},
        // Options in any order, each once.
        {3, "show", "show\n" + OK},
        {3, "show s ALL d", "show s all d\n" + OK},
        {3, "show s s", Error("Command has invalid parameter: 's'")},
        // Options before a mandatory argument; what follows the argument is too much.
        {3, "cfg 5", "cfg level=5\n" + OK},
        {3, "cfg slow fast 5", "cfg slow fast level=5\n" + OK},
        {3, "cfg fast fast 5", Error("Command has invalid parameter: 'fast'")},
        {3, "cfg fast", Error("Command is missing parameter(s).")},
        {3, "cfg 5 6", Error("Command has too many parameters: '6'")},
        // An optional keyword may be left out before its argument.
        {3, "pump", "pump\n" + OK},
        {3, "pump 1500", "pump rpm=1500\n" + OK},
        {3, "pump speed 1500", "pump speed rpm=1500\n" + OK},
        // A continuation argument takes every further token.
        {3, "sum 1 -2 3", "sum n=1 n=-2 n=3\n" + OK},
        {3, "sum 1 x", Error("Command has invalid parameter: 'x'")},
        {3, nineteen.c_str(), "No callback available!\n"},
        // Each descriptor's conversion as the handler reads it.
        {3, "set 1.2345", "set offset=1235\n" + OK},
        {3, "set -0.5", "set offset=-500\n" + OK},
        {3, "set 1.5x", Error("Command has invalid parameter: '1.5x'")},
        {3, "set 2147483",
         Error("Argument out of range: '2147483'. Valid range is -2147482 to +2147482")},
        {3, "gap -1", Error("Expected positive value in place of: '-1'")},
        {3, "gap 2147483", Error("Argument out of range: '2147483'. Valid range is 0 to +2147482")},
        {3, "unit 6", "unit number=6\n" + OK},
        {3, "unit 0", Error("Argument out of range: '0'. Valid range is 1 to 6")},
        {3, "light ON", "light on|off=1\n" + OK},
        {3, "light dim", Error("Command has invalid parameter: 'dim'")},
        {3, "door close", "door open|close=0\n" + OK},
        {3, "feed enable", "feed enable|disable=1\n" + OK},
        {3, "name \"hello  world\"", "name text=hello  world\n" + OK},
        // Availability, aliases and hidden commands.
        {3, "plot", Error("Command not supported. Plotting is in progress")},
        {3, "peek", "show all\n" + OK},
        {3, "look d s", "show d s\n" + OK},
        {2, "dump 1A", "db address=26 quantity=4\n" + OK},
        {3, "oldshow", "Command not supported.  Please refer to: show\n" + OK},
        {3, "show d;all", "show d\n" + OK},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        MOP_AccessLevelSet(c.level);
        EXPECT_EQ(c.printed, console_test::Run(c.line));
        // Refused lines count as handled too; only lines the tree does not take are left to the
        // monitor, as the next test shows.
        EXPECT_TRUE(console_test::Handled());
    }
}

TEST(MopParse, LineEntryLeavesOtherLinesToTheMonitor) {
    console_test::Boot({BlockOf(CONSOLE)});
    // Empty, blank and comment-only lines are taken silently; unknown first words, including
    // "list", which this tree lacks, are left to the monitor silently; a bare "help" runs its
    // handler yet is still left to the monitor, while "help" before a known word is taken and
    // "help nothing" is left silently; a 100-character token gives the unknown-error text.
    const struct {
        std::string line;
        bool handled;
        std::string printed;
    } cases[] = {
        {"", true, ""},
        {"   ", true, ""},
        {";db 100", true, ""},
        {"zzz", false, ""},
        {"list serial", false, ""},
        {"help", false, "help\n" + OK},
        {"HELP show", true, "help token=show\n" + OK},
        {"help -brief", true, "help token=-brief\n" + OK},
        {"help nothing", false, ""},
        {"show " + std::string(100, 'x'), true, Error("Unknown error parsing the command line.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.printed, console_test::Run(c.line));
        EXPECT_EQ(c.handled, console_test::Handled());
    }
}

TEST(MopParse, HelpNamesArgumentsByTheirNames) {
    console_test::Boot({BlockOf(CONSOLE)});
    MOP_AccessLevelSet(MOP_ACCESS_EXPERT);
    u16 result = 99;
    console_test::InTask([&] {
        // After "help", argument names count as words: "address" and "quantity" match db's
        // argument nodes, though "db address" is refused as a command line.
        MOP_Tokenize("help db address quantity");
        result = MOP_Parse(2);
    });
    EXPECT_EQ(MOP_PARSE_OK, result);
    // The fourth token matched the node named "quantity".
    EXPECT_STREQ("quantity", MOP_NodeKeyword(MOP_TokenNode(4)));
    console_test::InTask([&] {
        MOP_Tokenize("help nothing");
        result = MOP_Parse(2);
    });
    // The same "help nothing" line that the line entry leaves unhandled.
    EXPECT_EQ(MOP_PARSE_UNKNOWN, result);
}

TEST(MopParse, ParseErrorTexts) {
    console_test::Boot({BlockOf(CONSOLE)});
    // Each code is reported against the same parsed line "set 2147483", so every text that quotes
    // a token quotes '2147483', and code 101 shows the range of set's offset argument, -2147482 to
    // +2147482; codes 1 and 5 quote nothing.
    const struct {
        u16 result;
        std::string printed;
    } cases[] = {
        {1, Error("Command is missing parameter(s).")},
        {2, Error("Command has too many parameters: '2147483'")},
        {3, Error("Command has invalid parameter: '2147483'")},
        {4, Error("Unknown command: '2147483'")},
        {5, Error("Access denied.")},
        {101, Error("Argument out of range: '2147483'. Valid range is -2147482 to +2147482")},
        {102, Error("Invalid argument: '2147483'. A maximum of 3 decimal places can be specified")},
        {103, Error("Expected positive value in place of: '2147483'")},
        {104, Error("Unknown error parsing the command line.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        const u16 result = c.result;
        EXPECT_EQ(c.printed, console_test::InTask([result] {
                      MOP_Tokenize("set 2147483");
                      MOP_Parse(1);
                      MOP_ParseErrorReport(MOP_LOCAL_CONSOLE, result, 1);
                  }));
    }
    // A long token is cut to the error buffer, never past it.
    const std::string word(90, 'w');
    // The message is cut to 99 characters: the 32-character prefix "Command has invalid parameter:
    // '" leaves room for 67 of the 90 w's, the closing quote is lost, and one newline follows
    // instead of a blank line.
    const std::string printed = console_test::Run("cfg " + word);
    EXPECT_EQ("Error: " + ("Command has invalid parameter: '" + word).substr(0, 99) + "\n",
              printed);
}

std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> tokens;
    // Tokenize returns the number of tokens, which MOP_TokenText reads from 1.
    const u16 count = MOP_Tokenize(line.c_str());
    for (u16 i = 1; i <= count; ++i) {
        tokens.push_back(MOP_TokenText(i));
    }
    // The text just past the last token reads as empty.
    EXPECT_STREQ("", MOP_TokenText(count + 1));
    return tokens;
}

TEST(MopTokenize, SplitsLines) {
    using V = std::vector<std::string>;
    std::string words;
    // Twenty-five words go in; only the first nineteen come back as tokens.
    for (int i = 1; i <= 25; ++i) {
        words += "w" + std::to_string(i) + " ";
    }
    V nineteen;
    for (int i = 1; i <= 19; ++i) {
        nineteen.push_back("w" + std::to_string(i));
    }
    // A ';' ends the line even inside quotes ("a;b" keeps only "a"), a quote without its partner
    // runs to the end, quotes inside a word stay literal, and "" gives an empty token.
    const struct {
        std::string line;
        V tokens;
    } cases[] = {
        {"db 100;comment", V{"db", "100"}},
        {"  a\t b  ", V{"a", "b"}},
        {"\"two words\" x", V{"two words", "x"}},
        {"\"open quote", V{"open quote"}},
        {"\"a;b\" c", V{"a"}},
        {";db 100", V{}},
        {"x\"y z\"", V{"x\"y", "z\""}},
        {"\"\" x", V{"", "x"}},
        {words, nineteen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.tokens, Tokens(c.line));
    }
}

struct Conversion {
    MopConverter converter;
    const char* token;
    // 0 taken, 100 malformed for that kind, 101 out of range, 103 a minus sign where only positive
    // values are taken.
    u16 code;
    s64 value; // compared when converted
};

TEST(MopConvert, GenericConverters) {
    // The pseudo-float limit applies to the whole part: 2147482.9995 is taken and rounds to
    // 2147483000, while 2147483 is refused; "-0" is refused by the positive form although its
    // value is zero.
    const Conversion cases[] = {
        {MOP_IntegerConvert, "42", 0, 42},
        {MOP_IntegerConvert, "-7", 0, -7},
        {MOP_IntegerConvert, "+5", 0, 5},
        {MOP_IntegerConvert, "12x", 100, 0},
        {MOP_IntegerConvert, "", 100, 0},
        {MOP_IntegerConvert, "-", 100, 0},
        {MOP_IntegerConvert, "99999999999x", 100, 0},
        {MOP_UnsignedConvert, "-1", 103, 0},
        {MOP_UnsignedConvert, "7a", 100, 0},
        {MOP_HexadecimalConvert, "1F", 0, 31},
        {MOP_HexadecimalConvert, "0x1f", 0, 31},
        {MOP_HexadecimalConvert, "0x", 100, 0},
        {MOP_HexadecimalConvert, "g", 100, 0},
        {MOP_PseudoFloatConvert, "1.2345", 0, 1235},
        {MOP_PseudoFloatConvert, "1.2344", 0, 1234},
        {MOP_PseudoFloatConvert, "-0.5", 0, -500},
        {MOP_PseudoFloatConvert, "+3", 0, 3000},
        {MOP_PseudoFloatConvert, ".5", 0, 500},
        {MOP_PseudoFloatConvert, "1.", 0, 1000},
        {MOP_PseudoFloatConvert, "1.2345x", 0, 1235},
        {MOP_PseudoFloatConvert, "2147482.9995", 0, 2147483000},
        {MOP_PseudoFloatConvert, "-2147482.999", 0, -2147482999},
        {MOP_PseudoFloatConvert, "1.5x", 100, 0},
        {MOP_PseudoFloatConvert, "1.234x", 100, 0},
        {MOP_PseudoFloatConvert, "5e3", 100, 0},
        {MOP_PseudoFloatConvert, "--5", 100, 0},
        {MOP_PseudoFloatConvert, "-", 100, 0},
        {MOP_PseudoFloatConvert, "", 100, 0},
        {MOP_PseudoFloatConvert, "2147483", 101, 0},
        {MOP_PseudoFloatConvert, "-99999999999999", 101, 0},
        {MOP_PositivePseudoFloatConvert, "0.001", 0, 1},
        {MOP_PositivePseudoFloatConvert, "-0", 103, 0},
        {MOP_PrintUnitConvert, "1", 0, 1},
        {MOP_PrintUnitConvert, "6", 0, 6},
        {MOP_PrintUnitConvert, "7", 101, 0},
        {MOP_PrintUnitConvert, "-1", 101, 0},
        {MOP_PrintUnitConvert, "3x", 100, 0},
    };
    for (const Conversion& c : cases) {
        SCOPED_TRACE(c.token);
        // 0xDEAD is set first so a success that left the value alone would show.
        uword value = 0xDEAD;
        EXPECT_EQ(c.code, c.converter(c.token, &value));
        if (c.code == 0) {
            // Compared as 32 bits, so -7 is expected as 0xFFFFFFF9.
            EXPECT_EQ(static_cast<u32>(c.value), value);
        }
    }
    const char* text = "any text";
    uword value = 0;
    // The text converter stores the address of the token, so the value equals the pointer passed
    // in.
    EXPECT_EQ(0, MOP_TextConvert(text, &value));
    EXPECT_EQ(reinterpret_cast<uword>(text), value);
}

// A number is taken only when it fits the field its argument type stands for: the last value
// that fits and the first that does not, on each side, for every width.
TEST(MopConvert, NumbersMustFitTheirField) {
    // Integer16 takes 0 to 65535 and calls -1 out of range, while Unsigned16 gives 103 for the
    // same "-1"; inputs beyond 32 or 64 bits, such as 4294967297 or 18446744073709551617, are
    // refused with 101 rather than wrapped.
    const Conversion cases[] = {
        {MOP_IntegerConvert, "2147483647", 0, INT32_MAX},
        {MOP_IntegerConvert, "2147483648", 101, 0},
        {MOP_IntegerConvert, "-2147483648", 0, INT32_MIN},
        {MOP_IntegerConvert, "-2147483649", 101, 0},
        {MOP_IntegerConvert, "99999999999999999999999", 101, 0},
        {MOP_UnsignedConvert, "4294967295", 0, 4294967295},
        {MOP_UnsignedConvert, "4294967296", 101, 0},
        {MOP_UnsignedConvert, "18446744073709551617", 101, 0},
        {MOP_HexadecimalConvert, "FFFFFFFF", 0, 4294967295},
        {MOP_HexadecimalConvert, "0x100000000", 101, 0},
        {MOP_HexadecimalConvert, "FFFFFFFFF", 101, 0},
        {MOP_Integer16Convert, "0", 0, 0},
        {MOP_Integer16Convert, "65535", 0, 65535},
        {MOP_Integer16Convert, "65536", 101, 0},
        {MOP_Integer16Convert, "-1", 101, 0},
        {MOP_Integer16Convert, "4294967297", 101, 0},
        {MOP_Unsigned16Convert, "65535", 0, 65535},
        {MOP_Unsigned16Convert, "65536", 101, 0},
        {MOP_Unsigned16Convert, "4294967297", 101, 0},
        {MOP_Unsigned16Convert, "-1", 103, 0},
        {MOP_Unsigned8Convert, "255", 0, 255},
        {MOP_Unsigned8Convert, "256", 101, 0},
        {MOP_Hexadecimal16Convert, "FFFF", 0, 65535},
        {MOP_Hexadecimal16Convert, "10000", 101, 0},
        {MOP_Hexadecimal16Convert, "-1", 101, 0},
        {MOP_Hexadecimal8Convert, "0xFF", 0, 255},
        {MOP_Hexadecimal8Convert, "100", 101, 0},
        {MOP_PrintUnitConvert, "4294967297", 101, 0},
    };
    for (const Conversion& c : cases) {
        SCOPED_TRACE(c.token);
        uword value = 0xDEAD;
        EXPECT_EQ(c.code, c.converter(c.token, &value));
        // A refused number leaves the output at 0xDEAD, so no partial value is written.
        EXPECT_EQ(c.code == 0 ? static_cast<u32>(c.value) : 0xDEAD, value);
    }
}

// Prints "n" as unsigned long, so a negative value shows its bit pattern: "s32 -2147483648" prints
// 2147483648.
u16 Value(MopCmdContext context) {
    uword value = 0;
    MOP_ArgGet("n", &value);
    MOP_Printf(context, 2, "%lu\n", static_cast<unsigned long>(value));
    return MOP_CommandComplete(context, 0);
}

// clang-format off
constexpr MopCmdNode WIDTHS[] = {
    MOP_KEY(1, "s32", 3, nullptr, "Signed 32 bits"),
    MOP_ARG(2,   "n", MOP_INTEGER, 3, Value, "A number"),
    MOP_KEY(1, "u32", 3, nullptr, "Unsigned 32 bits"),
    MOP_ARG(2,   "n", MOP_UNSIGNED_INTEGER, 3, Value, "A number"),
    MOP_KEY(1, "x32", 3, nullptr, "Hexadecimal 32 bits"),
    MOP_ARG(2,   "n", MOP_HEXADECIMAL, 3, Value, "A number"),
    MOP_KEY(1, "i16", 3, nullptr, "An integer of 16 bits"),
    MOP_ARG(2,   "n", MOP_INTEGER_16, 3, Value, "A number"),
    MOP_KEY(1, "u16", 3, nullptr, "Unsigned 16 bits"),
    MOP_ARG(2,   "n", MOP_UNSIGNED_16, 3, Value, "A number"),
    MOP_KEY(1, "u8", 3, nullptr, "Unsigned 8 bits"),
    MOP_ARG(2,   "n", MOP_UNSIGNED_8, 3, Value, "A number"),
    MOP_KEY(1, "x16", 3, nullptr, "Hexadecimal 16 bits"),
    MOP_ARG(2,   "n", MOP_HEXADECIMAL_16, 3, Value, "A number"),
    MOP_KEY(1, "x8", 3, nullptr, "Hexadecimal 8 bits"),
    MOP_ARG(2,   "n", MOP_HEXADECIMAL_8, 3, Value, "A number"),
};
// clang-format on

// The parser refuses a number too wide for its argument's field with its out-of-range text, and
// the handler is not called.
TEST(MopParse, ANumberTooWideForItsFieldIsOutOfRange) {
    console_test::Boot({BlockOf(WIDTHS)});
    // The out-of-range text quotes each field's own limits, in hexadecimal for the hexadecimal
    // forms ("0 to FFFF"), and no handler output appears.
    const struct {
        const char* line;
        std::string printed;
    } cases[] = {
        {"s32 -2147483648", "2147483648\n" + OK},
        {"s32 2147483648",
         Error("Argument out of range: '2147483648'. Valid range is -2147483648 to +2147483647")},
        {"u32 4294967295", "4294967295\n" + OK},
        {"u32 4294967296",
         Error("Argument out of range: '4294967296'. Valid range is 0 to 4294967295")},
        {"x32 100000000",
         Error("Argument out of range: '100000000'. Valid range is 0 to FFFFFFFF")},
        {"i16 65535", "65535\n" + OK},
        {"i16 65536", Error("Argument out of range: '65536'. Valid range is 0 to 65535")},
        {"i16 -1", Error("Argument out of range: '-1'. Valid range is 0 to 65535")},
        {"u16 65535", "65535\n" + OK},
        {"u16 65537", Error("Argument out of range: '65537'. Valid range is 0 to 65535")},
        {"u8 256", Error("Argument out of range: '256'. Valid range is 0 to 255")},
        {"x16 FFFF", "65535\n" + OK},
        {"x16 10000", Error("Argument out of range: '10000'. Valid range is 0 to FFFF")},
        {"x8 100", Error("Argument out of range: '100'. Valid range is 0 to FF")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.printed, console_test::Run(c.line));
    }
}

} // namespace
