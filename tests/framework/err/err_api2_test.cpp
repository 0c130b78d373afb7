// Parameterized errors, error printing, text wrapping and the walk over every
// registered code.

#include <cstring>
#include <string>
#include <vector>

#include "framework/err/err_fixture.h"

namespace {

using namespace err_test;

// The description of ERR_TEST_ERROR with TestErrorCreate's arguments filled in; the %y argument
// 1234 shows as 1.234 and 0x89AB under %4x as 89ab.
constexpr const char* kTestText = "Test: dec -12345 pflt 1.234 long 12345678 hex 89ab";

// Returns a handle for the test code with eight arguments, a name string before each value, one
// per conversion in the description.
u16 TestErrorCreate() {
    return ERR_ParamErrorCreate(ERR_TEST_ERROR, "dec", -12345, "pflt", 1234, "long", 12345678,
                                "hex", 0x89AB);
}

// ---- The ring of parameterized errors ---------------------------------------------------------

TEST(ErrParam, HandlesRunFromOneToNinetyNineThenWrap) {
    BootErr();
    std::vector<u16> handles;
    InTask([&] {
        for (int i = 0; i < 101; ++i) {
            // The first 99 calls store 33900; the 100th and 101st store 33905, overwriting the
            // oldest slots 1 and 2.
            handles.push_back(ERR_ParamErrorCreate(static_cast<u16>(i < 99 ? 33900 : 33905),
                                                   static_cast<u32>(i)));
        }
    });
    ASSERT_EQ(101u, handles.size());
    EXPECT_EQ(1, handles[0]);
    EXPECT_EQ(99, handles[98]);
    EXPECT_EQ(1, handles[99]); // the 100th reuses the oldest
    EXPECT_EQ(2, handles[100]);

    // A holder of the old handle 1 now resolves to the newer error.
    EXPECT_EQ(33905, ERR_ParamErrorCodeGet(1));
    // Handle 3 was not reached by the wrap, so it still gives its first error.
    EXPECT_EQ(33900, ERR_ParamErrorCodeGet(3));
    // ParamErrorGet takes the handle in `value` and replaces it with the code; words[0] is 99, the
    // argument of the 100th call (i = 99).
    u16 value = 1;
    uword words[ERR_ARG_WORDS] = {};
    EXPECT_TRUE(ERR_ParamErrorGet(&value, words));
    EXPECT_EQ(33905, value);
    EXPECT_EQ(99u, words[0]);
}

TEST(ErrParam, SuccessAndHandlesAreNotStored) {
    BootErr();
    u16 zero = 1, fifty = 1;
    const std::string printed = PrintedInTask([&] {
        // A success code and a code small enough to be a handle both come back as given and are
        // never put in the ring.
        zero = ERR_ParamErrorCreate(0, 1, 2);
        fifty = ERR_ParamErrorCreate(50, 1, 2);
        ERR_ParamErrorsPrint();
    });
    EXPECT_EQ(0, zero);
    EXPECT_EQ(50, fifty);
    EXPECT_EQ("No parameterized errors logged\n", printed);
}

TEST(ErrParam, ResolversPassAnythingButAUsedHandle) {
    BootErr();
    // Seven ticks before the error, so its stored time is 7.
    SIM_Advance(7);
    u16 handle = 0;
    UNSIGNED clock = 0;
    InTask([&] {
        clock = NU_Retrieve_Clock();
        handle = TestErrorCreate();
    });
    ASSERT_EQ(1, handle);
    EXPECT_EQ(7u, clock);

    EXPECT_EQ(ERR_TEST_ERROR, ERR_ParamErrorCodeGet(handle));
    EXPECT_EQ(7u, ERR_ParamErrorTimeGet(handle));
    // Values that are not a live handle: zero, handle numbers not yet used, one past the ring, and
    // plain codes. Each resolves to itself with time 0, and ParamErrorGet returns false, leaving
    // both the value and the words as they were.
    const u16 others[] = {0, 5, 99, 100, 33501, 65535};
    for (u16 value : others) {
        EXPECT_EQ(value, ERR_ParamErrorCodeGet(value));
        EXPECT_EQ(0u, ERR_ParamErrorTimeGet(value));
        u16 unchanged = value;
        uword words[ERR_ARG_WORDS] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_FALSE(ERR_ParamErrorGet(&unchanged, words));
        EXPECT_EQ(value, unchanged);
        EXPECT_EQ(1u, words[0]);
    }

    // Setting the table up again keeps what it holds.
    ERR_ParamErrorTableInit();
    EXPECT_EQ(ERR_TEST_ERROR, ERR_ParamErrorCodeGet(handle));
}

TEST(ErrParam, Details) {
    BootErr();
    u16 test = 0, unknown = 0;
    InTask([&] {
        test = TestErrorCreate();
        unknown = ERR_ParamErrorCreate(40000, 5);
    });

    ERR_ErrorDetails d{};
    EXPECT_EQ(0, ERR_ErrorDetailsGet(test, &d));
    EXPECT_EQ(ERR_TEST_ERROR, d.code);
    EXPECT_STREQ("Test: %s %5d %s %y %s %lu %s %4x", d.description);
    EXPECT_STREQ("ERR", d.group_name);
    EXPECT_EQ(7u, d.category);
    EXPECT_STREQ("dec", reinterpret_cast<const char*>(d.words[0]));
    EXPECT_EQ(0x89ABu, d.words[7]);

    // A plain code has no arguments, so its words stay zero.
    EXPECT_EQ(0, ERR_ErrorDetailsGet(33900, &d));
    EXPECT_EQ(33900, d.code);
    EXPECT_STREQ("Description not found", d.description);
    EXPECT_EQ(3u, d.category);
    EXPECT_EQ(0u, d.words[0]);

    // A code without a registered description, plain or as a handle.
    EXPECT_EQ(ERR_DESCRIPTION_NOT_FOUND, ERR_ErrorDetailsGet(40000, &d));
    EXPECT_STREQ("Unknown", d.description);
    EXPECT_STREQ("Unknown", d.group_name);
    // Through a handle, an unregistered code still yields its code and stored arguments, though
    // the texts read "Unknown" and the category is 0.
    EXPECT_EQ(ERR_DESCRIPTION_NOT_FOUND, ERR_ErrorDetailsGet(unknown, &d));
    EXPECT_EQ(40000, d.code);
    EXPECT_STREQ("Unknown", d.description);
    EXPECT_EQ(0u, d.category);
    EXPECT_EQ(5u, d.words[0]);
}

// ---- Printing ---------------------------------------------------------------------------------

TEST(ErrPrint, VerboseLines) {
    BootErr();
    // The handle's time of 3 shows on its line; the plain codes show time 0.
    SIM_Advance(3);
    const std::string printed = PrintedInTask([] {
        ERR_ErrorPrint(TestErrorCreate());
        ERR_ErrorPrint(33905);
        ERR_ErrorPrint(40000);
    });
    // Verbose lines of customer level; ERR's name is not in VBS's table here.
    EXPECT_EQ(std::string("C ---: 33904 3\n") + kTestText +
                  "\nC ---: 33905 0\nError group is invalid\nC ---: 40000 0\nError description "
                  "not found\n",
              printed);
}

TEST(ErrPrint, TheRingIsPrintedNewestFirst) {
    BootErr();
    const std::string printed = PrintedInTask([] {
        for (int i = 0; i < 100; ++i) {
            // Handle 1 first holds 33901, then the 100th error, 33905, takes it over, so the 33901
            // is never printed; handles 99 down to 2 follow.
            ERR_ParamErrorCreate(static_cast<u16>(i == 0 ? 33901 : i == 99 ? 33905 : 33900));
        }
        ERR_ParamErrorsPrint();
    });
    std::string expected = "C ---: 33905 0\nError group is invalid\n"; // handle 1, the newest
    for (int handle = 99; handle >= 2; --handle) {
        expected += "C ---: 33900 0\nDescription not found\n";
    }
    EXPECT_EQ(expected, printed);
}

// Ends with an all-zero entry. The group name added for it holds % signs, which the monitor lines
// must print as they are.
constexpr ErrorListEntry kOddList[] = {
    {34200, "Plain", 4},
    {34201, "Sensor %s reading %y is outside the limits of %y to %y", 4},
    {0, nullptr, 0},
};

TEST(ErrPrint, MonitorLinesShowTheCallersTextAsItIs) {
    static const std::string long_text = "%s " + std::string(600, 'y');
    static const ErrorListEntry long_list[] = {
        {34300, long_text.c_str(), 4},
        {0, nullptr, 0},
    };
    BootErr([] {
        ERR_ErrorListAdd(12, "G%s%n", kOddList);
        ERR_ErrorListAdd(13, "Long", long_list);
    });
    const std::string printed = PrintedInTask([] {
        const u16 handle = TestErrorCreate();
        ERR_ErrorMonitorPrint(handle, "Head: %s%s");
        // No heading prints as "No Info".
        ERR_ErrorMonitorPrint(33900, nullptr);
        ERR_ErrorMonitorPrint(40000, "x");
        ERR_ErrorMonitorPrint(34200, "100%");
        // The 600-character description is printed whole, with its %s filled from the handle's
        // argument "z".
        ERR_ErrorMonitorPrint(ERR_ParamErrorCreate(34300, "z"), "Big");
        ERR_ErrorMonitorPrint(handle, "Again");
    });
    EXPECT_EQ(std::string("Head: %s%s: 33904\n  [ERR:") + kTestText +
                  "]\n"
                  "No Info: 33900\n  [ERR:Description not found]\n"
                  "x: 40000\n  [Unknown:Error description not found]\n"
                  "100%: 34200\n  [G%s%n:Plain]\n"
                  "Big: 34300\n  [Long:z " +
                  std::string(600, 'y') + "]\nAgain: 33904\n  [ERR:" + kTestText + "]\n",
              printed);

    // The verbose print takes a larger buffer the same way; the verbose line
    // itself holds 147 characters, the last one a newline.
    const std::string verbose = PrintedInTask([] { ERR_ErrorPrint(34300); });
    // A plain code has no argument for %s, which shows as <null>, and the line is cut after 124 of
    // the y's.
    EXPECT_EQ("C ---: 34300 0\n<null> " + std::string(124, 'y') + "\n", verbose);
}

// ---- Text wrapping ----------------------------------------------------------------------------

struct WrapCase {
    const char* text;
    // Zero means no width limit: those cases split only at a backslash.
    u16 width;
    // Nonzero replaces each conversion with a placeholder for its type and turns %% into %.
    u8 show;
    const char* first;
    const char* second;
    // 1 when text went to the second line, else 0.
    u8 result;
};

TEST(ErrTextWrap, Cases) {
    const WrapCase cases[] = {
        {"Pipe is opened", 8, 0, "Pipe is", "opened", 1},
        {"Pipe is opened", 14, 0, "Pipe is opened", "", 0}, // ends right at the width
        {"Abcdefghij", 4, 0, "Abcd", "", 0},                // no blank: simply cut
        {"Open\\pipe now", 0, 0, "Open", "pipe now", 1},    // the backslash splits
        {"Open\\pipe now", 40, 0, "Open", "pipe now", 1},
        {"a\\b\\c", 0, 0, "a", "bc", 1}, // later backslashes are dropped
        {"Text\\", 0, 0, "Text", "", 0},
        {"", 10, 1, "", "", 0},
        {"Value %s is %lu%%", 0, 1, "Value <str> is <uint>%", "", 0},
        {"Value %s is %lu%%", 0, 0, "Value %s is %lu%%", "", 0},
        {"%d %i %u %x %X %o %c %s %p %e %f %g %E %G %y %-08.3ld %q %", 0, 1,
         "<int> <int> <uint> <hex> <hex> <oct> <chr> <str> <ptr> <float> <float> <float> <float> "
         "<float> <pfloat> <int> %q %",
         "", 0},
        {"Temp %d too high", 8, 1, "Temp", "<int> too high", 1},
    };
    for (const WrapCase& c : cases) {
        char first[ERR_TEXT_LINE_BYTES];
        char second[ERR_TEXT_LINE_BYTES];
        // Filled with 'Z' so that an empty expected second line proves the terminator is written.
        std::memset(second, 'Z', sizeof second);
        EXPECT_EQ(c.result, ERR_TextWrap(c.text, first, second, c.width, c.show)) << c.text;
        EXPECT_STREQ(c.first, first) << c.text;
        EXPECT_STREQ(c.second, second) << c.text;
    }

    char first[ERR_TEXT_LINE_BYTES];
    // With no second buffer, the rest is dropped and the result is 0.
    EXPECT_EQ(0, ERR_TextWrap("Pipe is opened", first, nullptr, 8, 0));
    EXPECT_STREQ("Pipe is", first);
}

TEST(ErrTextWrap, LinesNeverPassTheBuffer) {
    // Twice the buffer in q's, then a split, then ERR_TEXT_LINE_BYTES/4 conversions of 8
    // characters each, so both lines would take twice the buffer.
    std::string split(2 * ERR_TEXT_LINE_BYTES, 'q');
    split += "\\";
    for (int i = 0; i < ERR_TEXT_LINE_BYTES / 4; ++i) {
        split += "%y"; // each shown as "<pfloat>"
    }
    char first[ERR_TEXT_LINE_BYTES + 1];
    char second[ERR_TEXT_LINE_BYTES + 1];
    // Sentinels one past each buffer show that nothing is written there: each line stops at
    // ERR_TEXT_LINE_BYTES - 1 characters plus its terminator.
    first[ERR_TEXT_LINE_BYTES] = second[ERR_TEXT_LINE_BYTES] = '!';
    ERR_TextWrap(split.c_str(), first, second, 0, 1);
    EXPECT_EQ(ERR_TEXT_LINE_BYTES - 1u, std::strlen(first));
    EXPECT_EQ(ERR_TEXT_LINE_BYTES - 1u, std::strlen(second));
    EXPECT_EQ('!', first[ERR_TEXT_LINE_BYTES]);
    EXPECT_EQ('!', second[ERR_TEXT_LINE_BYTES]);
}

// ---- The walk over every code -----------------------------------------------------------------

TEST(ErrListNext, YieldsEveryCodeInGroupAndListOrder) {
    // A 10-character group name, so group 12's texts wrap at 52 columns.
    BootErr([] { ERR_ErrorListAdd(12, "ABCDEFGHIJ", kOddList); });
    struct Step {
        u8 result;
        u16 cursor;
        u16 code;
        std::string group, first, second;
    };
    std::vector<Step> steps;
    InTask([&] {
        u16 cursor = 0;
        // The bound of 40 stops a walk that never reports its end.
        for (int i = 0; i < 40; ++i) {
            Step step{};
            char first[ERR_TEXT_LINE_BYTES];
            char second[ERR_TEXT_LINE_BYTES];
            const char* group = "";
            step.result = ERR_ErrorListNext(&cursor, &step.code, &group, first, second);
            step.cursor = cursor;
            if (step.result == 0) {
                step.group = group;
                step.first = first;
                step.second = second;
            }
            steps.push_back(step);
            if (step.result != 0) {
                break;
            }
        }
    });

    // ERR's five codes, the two of group 12, NUC's six, then the end.
    ASSERT_EQ(14u, steps.size());
    const u16 codes[] = {33900, 33901, 33903, 33904, 33905, 34200, 34201,
                         34400, 34401, 34402, 34403, 34404, 34405};
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(0, steps[i].result) << i;
        EXPECT_EQ(codes[i], steps[i].code) << i;
    }
    // The cursor holds the group number in its low byte and the count of that group's codes
    // already yielded in the high byte: after 33900 it is 9 | 1 << 8, and it starts at 1 again in
    // group 12.
    EXPECT_EQ(9 | 1 << 8, steps[0].cursor);
    EXPECT_EQ(9 | 5 << 8, steps[4].cursor);
    EXPECT_EQ(12 | 1 << 8, steps[5].cursor);
    EXPECT_EQ("ERR", steps[3].group);
    EXPECT_EQ("Test: <str> <int> <str> <pfloat> <str> <uint> <str> <hex>", steps[3].first);
    EXPECT_EQ("", steps[3].second);

    // Wrapped at 62 less the group name's length.
    EXPECT_EQ("ABCDEFGHIJ", steps[6].group);
    // "limits" ends at column 51; adding " of" would reach 54, past the 52.
    EXPECT_EQ("Sensor <str> reading <pfloat> is outside the limits", steps[6].first);
    EXPECT_EQ("of <pfloat> to <pfloat>", steps[6].second);
    EXPECT_EQ("NUC", steps[7].group);

    // The end is 255 with the cursor reset to 0, so a new walk can start from it.
    EXPECT_EQ(255, steps[13].result);
    EXPECT_EQ(0, steps[13].cursor);
}

} // namespace
