// The printed lines: prefix, indent, values, long lines and the cuts that
// keep a line inside its buffers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/vbs/vbs_fixture.h"

namespace {

using namespace vbs_test;

s32 ViaArgumentList(VbsMsgId id, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const s32 n = VBS_Vprintf(id, format, args);
    va_end(args);
    return n;
}

// The warning before a long line, for a prefix of `prefix` characters.
std::string Warning(int prefix) {
    std::string text = "*** NEXT LINE EXCEEDS 98 CHAR.  Max input length: 98-" +
                       std::to_string(prefix) + "=" + std::to_string(98 - prefix) + " ";
    return text + std::string(98 - text.size(), '-') + "\n";
}

TEST(VbsOutput, LetterCodeAndIndentByLevel) {
    BootVbs();
    const std::string printed = Printed([] {
        VBS_SubsystemLevelSet(MSG_ID, VBS_LEVEL_DEBUG);
        VBS_Printf(VBS_CUSTOMER | MSG_ID, "customer\n");
        VBS_Printf(VBS_SERVICE | MSG_ID, "service\n");
        VBS_Printf(VBS_EXPERT | MSG_ID, "expert\n");
        VBS_Printf(VBS_DEBUG | MSG_ID, "debug\n");
        VBS_Printf(VBS_ALWAYS | MSG_ID, "always\n");
    });
    EXPECT_EQ("C MSG: customer\n"
              "S MSG:   service\n"
              "E MSG:     expert\n"
              "D MSG:       debug\n"
              "X MSG: always\n",
              printed);
}

TEST(VbsOutput, ValuesFromListsAndWords) {
    BootVbs();
    s32 n[3] = {};
    const std::string printed = Printed([&] {
        n[0] = VBS_Printf(VBS_CUSTOMER | UTL_ID, "%s=%d %y\n", "count", -42, 2500);
        n[1] = ViaArgumentList(VBS_CUSTOMER | STG_ID, "%04x|%-5s|\n", 0xAB, "ab");
        const uword words[] = {uword_of("text"), 7};
        n[2] = VBS_PrintfArgs(VBS_CUSTOMER | MSG_ID, "%s %u%%\n", words);
    });
    EXPECT_EQ("C UTL: count=-42 2.500\n"
              "C STG: 00ab|ab   |\n"
              "C MSG: text 7%\n",
              printed);
    EXPECT_EQ(23, n[0]);
    EXPECT_EQ(19, n[1]);
    EXPECT_EQ(15, n[2]);
}

// Up to 99 characters a line stays as it is; a longer one loses its last
// character to a newline.
TEST(VbsOutput, LineOfHundredCharactersEndsInANewline) {
    BootVbs();
    const std::string fits(99 - 7, 'a');
    const std::string longer(100 - 7, 'b');
    s32 n = 0;
    const std::string printed = Printed([&] {
        VBS_Printf(VBS_CUSTOMER | MSG_ID, fits.c_str());
        n = VBS_Printf(VBS_CUSTOMER | MSG_ID, longer.c_str());
    });
    EXPECT_EQ("C MSG: " + fits + "C MSG: " + longer.substr(0, longer.size() - 1) + "\n", printed);
    EXPECT_EQ(100, n);
}

// With the subsystem's expert lines allowed, a warning line with the room
// the prefix leaves comes first.
TEST(VbsOutput, LongLineWarnsWhenExpertLinesPass) {
    BootVbs();
    const std::string text(120, 'c');
    const std::string printed = Printed([&] {
        VBS_SubsystemLevelSet(MSG_ID, VBS_LEVEL_EXPERT);
        VBS_Printf(VBS_EXPERT | MSG_ID, "%s\n", text.c_str());
        VBS_SubsystemLevelSet(MSG_ID, VBS_LEVEL_CUSTOMER);
        VBS_UserLevelSet(VBS_DEBUG);
        VBS_Printf(VBS_CUSTOMER | MSG_ID, "%s\n", text.c_str());
    });
    const std::string warning = Warning(11);
    ASSERT_EQ(99u, warning.size());
    EXPECT_EQ(warning + "E MSG:     " + text + "\n" + Warning(7) + "C MSG: " + text + "\n",
              printed);
}

TEST(VbsOutput, LongLineWithoutWarningWhenExpertLinesAreRefused) {
    BootVbs();
    const std::string text(120, 'd');
    const std::string printed = Printed([&] {
        VBS_SubsystemLevelSet(MSG_ID, VBS_LEVEL_SERVICE);
        VBS_Printf(VBS_SERVICE | MSG_ID, "%s", text.c_str());
    });
    EXPECT_EQ("S MSG:   " + text.substr(0, 119) + "\n", printed);
}

// The formatted line is held in 148 bytes: what does not fit is cut, and the
// last character kept becomes the newline.
TEST(VbsOutput, FormattedLineIsCutAtItsBuffer) {
    BootVbs();
    const std::string text(300, 'e');
    s32 n = 0;
    const std::string printed =
        Printed([&] { n = VBS_Printf(VBS_CUSTOMER | MSG_ID, "%s%s\n", text.c_str(), "tail"); });
    EXPECT_EQ("C MSG: " + std::string(147 - 7 - 1, 'e') + "\n", printed);
    EXPECT_EQ(147, n);
}

// Prefix and format together are cut at 150 characters before formatting:
// what lies beyond is not formatted.
TEST(VbsOutput, FormatIsCutAtHundredFiftyWithItsPrefix) {
    BootVbs();
    std::string format;
    for (int i = 0; i < 35; ++i)
        format += "%.0s";                     // 140 characters that print nothing
    const std::string exact = format + "ABC"; // 7 + 143 = 150
    const std::string beyond = exact + "D%s"; // cut before "D"
    const std::vector<uword> words(40, uword_of("word"));
    const std::string printed = Printed([&] {
        VBS_PrintfArgs(VBS_CUSTOMER | MSG_ID, exact.c_str(), words.data());
        VBS_PrintfArgs(VBS_CUSTOMER | MSG_ID, beyond.c_str(), words.data());
    });
    EXPECT_EQ("C MSG: ABCC MSG: ABC", printed);
}

// The line is formatted once: a "%" that a value brings is printed as it is.
TEST(VbsOutput, ValuesAreNotFormattedAgain) {
    BootVbs();
    EXPECT_EQ("C MSG: 100%s done\n",
              Printed([] { VBS_Printf(VBS_CUSTOMER | MSG_ID, "%s done\n", "100%s"); }));
}

} // namespace
