// The parameter console: listings, set forms, access levels, the default
// question, "prm diff", "prm saveall" and the argument errors.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/mon/mon.h"
#include "host/console.h"
#include "prm_fixture.h"

namespace {

using namespace prm_test;

const std::string HEADER =
    "PRM test parameters:\n"
    "Group        Parameter       Active             Default            Units   \n"
    "---------------------------------------------------------------------------\n";
const char LIMITS[] = "Group        Parameter       Minimum       Maximum      Units    \n"
                      "-----------------------------------------------------------------\n";
const char COMPLETE[] = "*** Command Complete\n";

// A value line of group "test".
std::string Line(const char* label, const char* active, const char* fallback, const char* unit) {
    // Each field is left-justified to the width of its HEADER column (12, 15, 18, 18 and 8), and
    // the group is always "test". For example, Line("Speed", "100", "100", "rpm") yields "test"
    // padded to 12 characters, then "Speed" padded to 15, then the two values padded to 18 each,
    // then "rpm" padded to 8.
    char line[200];
    std::snprintf(line, sizeof line, "%-12s %-15s %-18s %-18s %-8s\n", "test", label, active,
                  fallback, unit);
    return line;
}

// The header line of a multi-element parameter.
std::string Multi(const char* label, const char* unit) {
    char line[200];
    // The 34-character label column spans the Parameter and Active columns of Line (15 + 1 + 18).
    // The empty 18-character field then takes the Default column, so the units still line up under
    // HEADER.
    std::snprintf(line, sizeof line, "%-12s %-34s %-18s %-8s\n", "test", label, "", unit);
    return line;
}

// For example, Failed(34009, "The parameter has not been found") gives "*** Command Failed:
// 34009\n   [The parameter has not been found]\n". Every failing command ends this way instead of
// with COMPLETE.
std::string Failed(u16 code, const char* text) {
    return "*** Command Failed: " + std::to_string(code) + "\n   [" + text + "]\n";
}

// A row of five elements that read True.
std::string TrueRow(unsigned first) {
    // Element rows hold five values of 13 columns each, after the 1-based index of the first one,
    // zero-padded to three digits. Flags[1-20] therefore takes four rows, starting at 1, 6, 11 and
    // 16.
    char row[100];
    std::snprintf(row, sizeof row, " %03u:   %-13s%-13s%-13s%-13s%-13s\n", first, "True", "True",
                  "True", "True", "True");
    return row;
}

// Runs a line that asks a question, answering it with `key`.
std::string RunAnswering(const char* line, const char* key) {
    // The key is queued before the line runs, so the question finds its answer waiting. The text
    // printed after the question, such as the echoed answer and the result, comes from
    // Advance(20), so both parts are joined.
    HOST_ConsoleInject(key, 1);
    const std::string printed = console_test::Run(line);
    return printed + console_test::Advance(20);
}

// Pairs one console line with the exact text it must print.
struct Exchange {
    const char* line;
    std::string printed;
};

// Runs the lines in the order given, so each line sees the state left by the lines before it; a
// mismatch is reported with its line.
void Expect(std::initializer_list<Exchange> exchanges) {
    for (const Exchange& e : exchanges)
        EXPECT_EQ(console_test::Run(e.line), e.printed) << e.line;
}

// The output of a set that failed with a range error (its handle varies).
void ExpectRangeFailure(const char* line, const char* value, const char* range,
                        const char* name_key) {
    // The error value between "Error:(" and ")" differs from run to run, so only fixed fragments
    // are compared. rfind(head, 0) == 0 holds only when the output starts with head.
    const std::string printed = console_test::Run(line);
    const std::string head = std::string("\nFAILURE:  Value:(") + value + ") Error:(";
    EXPECT_EQ(printed.rfind(head, 0), 0u) << printed;
    // The valid range and code 34013 follow the variable part.
    EXPECT_NE(printed.find(std::string(")\nValid range is from ") + range +
                           "\n*** Command Failed: 34013\n"),
              std::string::npos)
        << printed;
    // The bracketed failure text names the parameter by both its name and its key.
    EXPECT_NE(printed.find(std::string("[The parameter range is invalid (") + name_key + ")]"),
              std::string::npos)
        << printed;
}

TEST(PrmConsole, GroupAndParameterListings) {
    Boot();
    // Multi-element parameters list only their header row in the group listing. Naming the
    // parameter adds copy 1's elements, and a copy number and element number select one value.
    // "set" lists just as "prm" does.
    Expect({
        {"prm group", "\nGroup\n-----\ntest\n\n" + std::string(COMPLETE)},
        {"prm test", HEADER + Line("Speed", "100", "100", "rpm") +
                         Line("Offset", "-5", "-5", "um") + Line("Count", "7", "7", "") +
                         Line("Delta", "-1", "-1", "") + Line("Gain", "1.005", "1.005", "s") +
                         Line("Label[1]", "\"abc\"", "\"abc\"", "") + Multi("Flags[1-20]", "") +
                         Multi("Table[1][1-4]", "mm") + Line("Media", "0", "0", "") +
                         Line("Fixed", "0", "0", "") + Line("Temp", "100", "100", "") +
                         Line("Switch", "False", "False", "") + COMPLETE},
        {"prm test Table", HEADER + Multi("Table[1][1-4]", "mm") +
                               " 001:   3            3            3            3            \n" +
                               COMPLETE},
        {"prm test Flags", HEADER + Multi("Flags[1-20]", "") + TrueRow(1) + TrueRow(6) +
                               TrueRow(11) + TrueRow(16) + COMPLETE},
        {"prm test 2 Table 4", HEADER + Line("Table[2][4]", "3", "3", "mm") + COMPLETE},
        {"set test 2 Label", HEADER + Line("Label[2]", "\"abc\"", "\"abc\"", "") + COMPLETE},
    });
    // "prm all" shows every element of every copy.
    const std::string all = console_test::Run("prm all");
    // Only "prm all" reaches copy 3 and the last flag element here.
    EXPECT_NE(all.find(Line("Table[3][4]", "3", "3", "mm")), std::string::npos) << all;
    EXPECT_NE(all.find(Line("Flags[20]", "True", "True", "")), std::string::npos) << all;
    // At the NORMAL level that Boot leaves, the restricted and hidden parameters stay out of even
    // the full listing.
    EXPECT_EQ(all.find("Secret"), std::string::npos) << all;
    EXPECT_EQ(all.find("Hidden"), std::string::npos) << all;
}

TEST(PrmConsole, SetFormsAndTheirMessages) {
    Boot();
    // The lines run in order, so each "changed from" value is the one the line before set. An
    // extra word after the value, as in "Speed 300 s", prints no change message.
    Expect({
        {"prm test Speed 200",
         "'test Speed' changed from 100 to 200 rpm\n" + std::string(COMPLETE)},
        {"set test Speed 250 ",
         "'test Speed' changed from 200 to 250 rpm\n" + std::string(COMPLETE)},
        {"prm test Speed 300 s", COMPLETE},
        {"prm test Gain 0.7",
         "'test Gain' changed from 1.005 to 0.700 s\n" + std::string(COMPLETE)},
        {"prm test Gain -0.5",
         "'test Gain' changed from 0.700 to -0.500 s\n" + std::string(COMPLETE)},
        {"prm test Table all 7",
         "'test[all] Table[all]' changed to 7 mm\n" + std::string(COMPLETE)},
        {"prm test 2 Table all 8",
         "'test[2] Table[all]' changed to 8 mm\n" + std::string(COMPLETE)},
        {"prm test 2 Table 3 9",
         "'test[2] Table[3]' changed from 8 to 9 mm\n" + std::string(COMPLETE)},
        {"prm test Table 1 5",
         "'test[1] Table[1]' changed from 7 to 5 mm\n" + std::string(COMPLETE)},
        {"prm test 2 Label hello",
         "'test[2] Label' changed from \"abc\" to \"hello\" \n" + std::string(COMPLETE)},
        {"prm test Switch TRUE",
         "'test Switch' changed from False to True \n" + std::string(COMPLETE)},
        {"prm test Flags 2 0",
         "'test Flags[2]' changed from True to False \n" + std::string(COMPLETE)},
        {"prm test Speed Def", "All copies and elements of 'test Speed' changed to 100 rpm "
                               "(default)\n" +
                                   std::string(COMPLETE)},
    });
    // Gain is held in thousandths: -0.5 is stored as -500, just as 1.005 is stored as 1005.
    EXPECT_EQ(Get<s32>(2005), -500);
    // Table is 3 copies of 4 u16 elements, stored copy after copy. "all 7" fills everything, copy
    // 2 then becomes 8, 8, 9, 8, and copy 1 element 1 becomes 5. That gives {5,7,7,7 | 8,8,9,8 |
    // 7,7,7,7}.
    EXPECT_EQ((Get<std::array<u16, 12>>(2008)),
              (std::array<u16, 12>{5, 7, 7, 7, 8, 8, 9, 8, 7, 7, 7, 7}));
    EXPECT_EQ(Get<u16>(2001), SPEED_DEFAULT);
    // After "Def", Speed is back at its default and no flash record for key 2001 is left.
    EXPECT_EQ(RecordLength(STG_STORE_FLASH, 2001), 0);
    // Changes from the console name the console as the requester.
    EXPECT_EQ(g_change.requester, MOP_LOCAL_CONSOLE);
}

TEST(PrmConsole, BadValuesAreRefusedAndNothingIsWritten) {
    Boot();
    // Both values lie outside 10 to 500; 70000 is also beyond the u16 range, yet it is refused
    // with the same range error.
    ExpectRangeFailure("prm test Speed -1", "-1", "'10' to '500'", "name=\"Speed\" key=2001");
    ExpectRangeFailure("prm test Speed 70000", "70000", "'10' to '500'", "name=\"Speed\" key=2001");
    // Only 0.001 above the 0.700 maximum, which is enough to be refused.
    ExpectRangeFailure("prm test Gain 0.701", "0.701", "'-0.500' to '0.700'",
                       "name=\"Gain\" key=2005");
    // Count's range is the whole u32 range, so only a negative value can fall outside it.
    ExpectRangeFailure("prm test Count -1", "-1", "'0' to '4294967295'", "name=\"Count\" key=2003");
    // Trailing characters and an unknown boolean word are syntax errors, and a nine-character
    // label is too long. Copy 33, copy 0 and element 257 are refused while the line is parsed.
    // Copy 4 and element 5 pass the parse and fail only after the header has printed, because
    // Table has just 3 copies and 4 elements.
    Expect({
        {"prm test Speed 12x", "\nFAILURE:  Value:(12x) Error:(34012)\n" +
                                   Failed(34012, "The parameter syntax is invalid")},
        {"prm test Gain 1.5s", "\nFAILURE:  Value:(1.5s) Error:(34012)\n" +
                                   Failed(34012, "The parameter syntax is invalid")},
        {"prm test Switch maybe", "\nFAILURE:  Value:(maybe) Error:(34012)\n" +
                                      Failed(34012, "The parameter syntax is invalid")},
        {"prm test Label 123456789", "\nFAILURE:  Value:(123456789) Error:(34015)\n" +
                                         Failed(34015, "The string parameter length is invalid")},
        {"prm nope", "nope is not supported!\nError: Invalid parameter\n" +
                         Failed(34008, "The specified group description has not been found")},
        {"prm test Nope",
         "Error: Invalid parameter\n" + Failed(34009, "The parameter has not been found")},
        {"prm test 33",
         "Error: Integer out of range\n" + Failed(34010, "The parameter copy index is invalid")},
        {"prm test 0 Table",
         "Error: Integer out of range\n" + Failed(34010, "The parameter copy index is invalid")},
        {"prm test Table 257",
         "Error: Integer out of range\n" + Failed(34011, "The parameter element index is invalid")},
        {"prm test Table 5", HEADER + "\nFAILURE:  Error:(34011)\n" +
                                 Failed(34011, "The parameter element index is invalid")},
        {"prm test 4 Table", HEADER + "\nFAILURE:  Error:(34010)\n" +
                                 Failed(34010, "The parameter copy index is invalid")},
        {"prm test Table 5 1", "\nFAILURE:  Value:(1) Error:(34011)\n" +
                                   Failed(34011, "The parameter element index is invalid")},
    });
    // None of the refused lines changed a stored value.
    EXPECT_EQ(Get<u16>(2001), SPEED_DEFAULT);
    EXPECT_EQ(Get<s32>(2005), 1005);
    EXPECT_EQ(Get<u32>(2003), COUNT_DEFAULT);
}

TEST(PrmConsole, AccessLevelsGateRestrictedAndHazardousParameters) {
    Boot();
    const std::string denied = Failed(34039, "Restricted parameter, insufficient access level");
    // NORMAL refuses Media and Secret, and read-only and hidden parameters have their own codes.
    // "expert" is not a level and leaves NORMAL in place. DEBUG admits Secret. Enabling hazardous
    // media mode switches the level to HAZARDOUS, which admits Media but refuses Secret again, so
    // the levels do not include one another. "prm hazardous media" with no argument only reports
    // the mode.
    Expect({
        {"prm access", "Access level = NORMAL\n" + std::string(COMPLETE)},
        {"prm test Media 5", "\nFAILURE:  Value:(5) Error:(34039)\n" + denied},
        {"prm test Secret 5", "\nFAILURE:  Value:(5) Error:(34039)\n" + denied},
        {"prm test Fixed 5",
         "\nFAILURE:  Value:(5) Error:(34038)\n" + Failed(34038, "This parameter is read-only")},
        {"prm test Hidden 5",
         "\nFAILURE:  Value:(5) Error:(34040)\n" +
             Failed(34040, "This parameter is not accessible from the diagnostic monitor")},
        {"prm access expert",
         "Error: Invalid parameter\n" + Failed(34012, "The parameter syntax is invalid")},
        {"prm access", "Access level = NORMAL\n" + std::string(COMPLETE)},
        {"prm access debug", "Access level = DEBUG\n" + std::string(COMPLETE)},
        {"prm test Secret 5", "'test Secret' changed from 0 to 5 \n" + std::string(COMPLETE)},
        {"prm hazardous media enable",
         "\nSUCCESS: Media mode is enabled\n"
         "*** Changing media parameters can result in hazardous conditions for the operator\n"
         "*** Only qualified and trained personal should be changing these parameters\n"
         "*** DO NOT CHANGE MEDIA PARAMETERS IF UNSURE OF THE USE ***\n\n" +
             std::string(COMPLETE)},
        {"prm access", "Access level = HAZARDOUS\n" + std::string(COMPLETE)},
        {"prm test Media 5", "'test Media' changed from 0 to 5 \n" + std::string(COMPLETE)},
        {"prm test Secret 6", "\nFAILURE:  Value:(6) Error:(34039)\n" + denied},
        {"prm hazardous media disable",
         "\nSUCCESS: Media mode is disabled\n" + std::string(COMPLETE)},
        {"prm hazardous media", "\nSUCCESS: Media mode is disabled\n" + std::string(COMPLETE)},
    });
    // At DEBUG the restricted parameter is listed; at HAZARDOUS it is hidden again.
    console_test::Run("prm access debug");
    // The listing follows the same gate as setting: Secret is shown only at DEBUG.
    EXPECT_NE(console_test::Run("prm test").find("Secret"), std::string::npos);
    console_test::Run("prm hazardous media enable");
    EXPECT_EQ(console_test::Run("prm test").find("Secret"), std::string::npos);
}

TEST(PrmConsole, DefaultOfSeveralCopiesAsksFirst) {
    Boot();
    // Writing every element creates a stored record, so the reset that follows has something to
    // remove.
    console_test::Run("prm test Table all 7");
    const char question[] = "This will change ALL copies and/or elements to default value. \n"
                            "Do you want to continue?(Y/N)";
    // Answering "n" cancels the reset with 34037, and the value is reported as "Def".
    EXPECT_EQ(RunAnswering("prm test Table default", "n"),
              question + std::string("No\n\nFAILURE:  Value:(Def) Error:(34037)\n") +
                  Failed(34037, "Command cancelled"));
    // The record is untouched: 3 copies × 4 elements × 2 bytes = 24.
    EXPECT_EQ(RecordLength(STG_STORE_BBRAM, 2008), 24);
    // Even though copy 2 is named, every copy is reset, and the stored record disappears.
    EXPECT_EQ(RunAnswering("prm test 2 Table all default", "Y"),
              question +
                  std::string("Yes\nAll copies and elements of 'test Table' changed to 3 "
                              "mm (default)\n") +
                  COMPLETE);
    EXPECT_EQ(RecordLength(STG_STORE_BBRAM, 2008), 0);
    // A single element needs no question.
    EXPECT_EQ(console_test::Run("prm test Speed default"),
              "All copies and elements of 'test Speed' changed to 100 rpm (default)\n" +
                  std::string(COMPLETE));
}

TEST(PrmConsole, DiffListsWhatDiffersFromTheDefault) {
    Boot();
    // With nothing changed, only the header and two blank lines appear.
    EXPECT_EQ(console_test::Run("prm diff"), HEADER + std::string("\n\n") + COMPLETE);
    // A multi-element parameter shows when one element of its first copy differs.
    console_test::Run("prm test Speed 200");
    // A change in copy 2 alone does not put Table into the diff.
    console_test::Run("prm test 2 Table 1 9");
    EXPECT_EQ(console_test::Run("prm diff"),
              HEADER + Line("Speed", "200", "100", "rpm") + "\n\n" + COMPLETE);
    // Now copy 1 differs in element 4, so Table is listed with copy 1's values.
    console_test::Run("prm test Table 4 9");
    EXPECT_EQ(console_test::Run("prm diff"),
              HEADER + Line("Speed", "200", "100", "rpm") + Multi("Table[1][1-4]", "mm") +
                  " 001:   3            3            3            9            \n\n\n" + COMPLETE);
}

TEST(PrmConsole, LimitListings) {
    Boot();
    // A string parameter has no limits and shows n/a, and Count's maximum is the largest u32.
    // Unknown names fail here with different wording from the set form, but with the same codes.
    Expect({
        {"prm test Speed limit", LIMITS +
                                     std::string("\ntest         Speed           10            "
                                                 "500          rpm\n") +
                                     COMPLETE},
        {"prm test Count limit", LIMITS +
                                     std::string("\ntest         Count           0             "
                                                 "4294967295  \n") +
                                     COMPLETE},
        {"prm test Gain limit", LIMITS +
                                    std::string("\ntest         Gain            -0.500        "
                                                "0.700        s\n") +
                                    COMPLETE},
        {"prm test Label limit", LIMITS +
                                     std::string("\ntest         Label           n/a           "
                                                 "n/a         \n") +
                                     COMPLETE},
        {"prm test Nope limit", "\nFAILURE: Parameter 'Nope' not found in group 'test'.\n" +
                                    Failed(34009, "The parameter has not been found")},
        {"prm nope limit", "\nFAILURE: Group 'nope' has not registered.\n" +
                               Failed(34008, "The specified group description has not been found")},
    });
    // "prm limit" with no group lists every group under one LIMITS header, including Offset's ±100
    // um.
    const std::string all = console_test::Run("prm limit");
    EXPECT_EQ(all.rfind(LIMITS, 0), 0u);
    EXPECT_NE(all.find("\ntest         Offset          -100          100          um"),
              std::string::npos)
        << all;
}

TEST(PrmConsole, TheGroupHookAnswersForGroupsThatAreNotRegistered) {
    Boot([] {
        // The hook receives the name of a group that is not registered and returns 0 for names it
        // does not claim. By returning 1 after printing its own text, it replaces the "is not
        // supported!" line, but the command still fails with 34008.
        PRM_AccessCheckHookSet([](const char* name) -> u8 {
            if (std::strcmp(name, "head") != 0)
                return 0;
            MON_Print("head parameters are in the head\n");
            return 1;
        });
    });
    Expect({
        {"set head", "head parameters are in the head\nError: Invalid parameter\n" +
                         Failed(34008, "The specified group description has not been found")},
        {"set hdp", "hdp is not supported!\nError: Invalid parameter\n" +
                        Failed(34008, "The specified group description has not been found")},
    });
}

// A temporary-store parameter larger than the store cannot be saved; the
// others are saved all the same and the failure is the result.
constexpr u8 TEMP_CLASS = PRM_STORE_TEMP;
// clang-format off
constexpr PRM_ParameterDescriptor BIG[] = {
    {2301, &TEMP_CLASS, PRM_TYPE_U32, 256, 4, nullptr, nullptr, nullptr, "Big", nullptr, nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

TEST(PrmConsole, SaveAllSavesEveryValueAndReportsTheFirstFailure) {
    // BIG needs 256 × 4 = 1024 bytes in the temporary store.
    Boot([] { PRM_RegisterTable(23, "big", BIG); });
    // A changed Temp gives the temporary store a value to save.
    console_test::Run("prm test Temp 5");
    // Deleting Speed's flash record lets the test see whether saveall writes it again.
    InTask([] { return STG_RecordDelete(STG_IdOf(STG_STORE_FLASH, 2001)); });
    const std::string printed = console_test::Run("prm saveall");
    // The output begins with progress dots and then a failure. Only the first four digits of the
    // code are compared.
    EXPECT_EQ(printed.rfind("...............\n*** Command Failed: 3402", 0), 0u) << printed;
    // Despite the failure, Speed's 2-byte record was rewritten and Temp was saved.
    EXPECT_EQ(RecordLength(STG_STORE_FLASH, 2001), 2);
    EXPECT_EQ(RecordLength(STG_STORE_TEMP, 2012), 2);
    EXPECT_EQ(Get<u16>(2012), 5);
}

TEST(PrmConsole, DefaultsAndTheOldSaveCommands) {
    Boot();
    // The prmdef and nvs lines below run at developer access.
    MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    // prmdef prints the default in the parameter's own format: plain, fixed-point with three
    // decimals, or a quoted string. A key without a default and an unknown key fail with different
    // codes. The old nvs form only prints a deprecation note.
    Expect({
        {"prmdef 2001", "\nSUCCESS: Default = 100\n" + std::string(COMPLETE)},
        {"prmdef 2005", "\nSUCCESS: Default = 1.005\n" + std::string(COMPLETE)},
        {"prmdef 2006", "\nSUCCESS: Default = \"abc\"\n" + std::string(COMPLETE)},
        {"prmdef 2009", Failed(34030, "No default is associated with parameter")},
        {"prmdef 2099", Failed(34005, "Invalid parameter key")},
        {"nvs save subsys",
         "The 'nvs save' command has been depricated, use 'prm saveall'\n" + std::string(COMPLETE)},
    });
    // A lowercase "y" is accepted and echoed as "Yes".
    EXPECT_EQ(RunAnswering("nvs save all code", "y"),
              "Warning: This command saves ALL NVS variables\nDo you wish to save ALL NVS? "
              "(Y/N)Yes\n\n*** Saving all NVS ...\n"
              "The 'nvs save all' command has been depricated, use 'prm saveall'\n"
              "*** NVS save all complete\n" +
                  std::string(COMPLETE));
}

// A small group of one parameter per access class and one that its
// predicate hides, each stored away from its default so that "prm diff"
// lists it when it may be shown; and a fixed-point parameter without limits.
constexpr u16 VIS_DEFAULT = 1;
// clang-format off
constexpr PRM_ParameterDescriptor VIS[] = {
    {2101, &BBRAM, PRM_TYPE_U16, 1, 1, &VIS_DEFAULT, nullptr, nullptr, "Plain", nullptr, nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {2102, &BBRAM, PRM_TYPE_U16, 1, 1, &VIS_DEFAULT, nullptr, nullptr, "Restricted", nullptr, nullptr, PRM_ACCESS_RESTRICTED, 1, nullptr},
    {2103, &BBRAM, PRM_TYPE_U16, 1, 1, &VIS_DEFAULT, nullptr, nullptr, "Hazard", nullptr, nullptr, PRM_ACCESS_HAZARDOUS, 1, nullptr},
    {2104, &BBRAM, PRM_TYPE_U16, 1, 1, &VIS_DEFAULT, nullptr, nullptr, "ReadOnly", nullptr, nullptr, PRM_ACCESS_READ_ONLY, 1, nullptr},
    {2105, &BBRAM, PRM_TYPE_U16, 1, 1, &VIS_DEFAULT, nullptr, nullptr, "OtherClass", nullptr, nullptr, 2, 1, nullptr},
    {2106, &BBRAM, PRM_TYPE_U16, 1, 1, &VIS_DEFAULT, nullptr, nullptr, "Predicate", nullptr, nullptr, PRM_ACCESS_NORMAL, 1, Hide},
    {2107, &BBRAM, PRM_TYPE_FIXED, 1, 1, nullptr, nullptr, nullptr, "Wide", nullptr, nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

void BootWithVisibilityGroup() {
    // Registers VIS as table 21 under group name "vis".
    Boot([] { PRM_RegisterTable(21, "vis", VIS); });
    // Storing 2, away from VIS_DEFAULT of 1, makes keys 2101 to 2106 appear in "prm diff" wherever
    // they may be shown. Wide (2107) has no default and is left alone.
    for (u16 key = 2101; key <= 2106; ++key) {
        const u16 stored = 2;
        // ASSERT_EQ in a void helper returns from the helper on failure, and that failure is
        // recorded against the calling test.
        ASSERT_EQ(InTask([&] { return PRM_ParameterSetQuiet(key, &stored, sizeof stored); }), 0)
            << key;
    }
}

// Whether a listing has a row of group "vis" for the parameter (no name
// of the group begins another).
bool Shows(const std::string& printed, const char* name) {
    char row[64];
    // For example, for "Plain" this gives "vis" padded to 12 characters, a space, then "Plain".
    std::snprintf(row, sizeof row, "%-12s %s", "vis", name);
    return printed.find(row) != std::string::npos;
}

TEST(PrmConsole, EveryFormHidesWhatTheConsoleMayNotShow) {
    BootWithVisibilityGroup();
    struct Level {
        const char* line; // how the level is reached from the one before
        const char* name;
        bool shown[6]; // Plain, Restricted, Hazard, ReadOnly, OtherClass, Predicate
    };
    // OtherClass and Predicate are never shown, and Restricted only at DEBUG. Hazard and ReadOnly
    // are listed at every level, because gating them limits only setting.
    const Level levels[] = {
        {"prm access", "NORMAL", {true, false, true, true, false, false}},
        {"prm access debug", "DEBUG", {true, true, true, true, false, false}},
        {"prm hazardous media enable", "HAZARDOUS", {true, false, true, true, false, false}},
    };
    // The forms: %s is the parameter's name where the form names it.
    const char* const forms[] = {
        "prm vis", "prm vis %s", "set vis %s", "prm vis %s limit",
        "prm all", "prm diff",   "prm limit",  "prm vis limit",
    };
    // The levels must be applied in this order, since each line starts from the level reached by
    // the one before.
    for (const Level& level : levels) {
        console_test::Run(level.line);
        // n indexes both VIS rows 0 to 5 and level.shown, so the two orders must match.
        for (u16 n = 0; n < 6; ++n) {
            const char* name = VIS[n].name;
            for (const char* form : forms) {
                char line[80];
                // Forms without %s simply ignore the name argument.
                std::snprintf(line, sizeof line, form, name);
                const std::string printed = console_test::Run(line);
                // Hiding a parameter never fails the command: every form must still complete.
                EXPECT_NE(printed.find("*** Command Complete"), std::string::npos) << line;
                EXPECT_EQ(Shows(printed, name), level.shown[n])
                    << level.name << ": " << line << "\n"
                    << printed;
            }
        }
    }
}

// Wide has no limits, so its range is the s32 range in thousandths, which the message rounds to
// ±2147483.000.
TEST(PrmConsole, FixedPointValuesTakeTheWholeRangeTheMessageGives) {
    BootWithVisibilityGroup();
    // Inputs are rounded to the nearest thousandth. 2147482.9996 becomes 2147483.000, and -0.0005
    // rounds away from zero to -0.001, which is stored as -1.
    Expect({
        {"prm vis Wide 2147483",
         "'vis Wide' changed from 0.000 to 2147483.000 \n" + std::string(COMPLETE)},
        {"prm vis Wide -2147483.000",
         "'vis Wide' changed from 2147483.000 to -2147483.000 \n" + std::string(COMPLETE)},
        {"prm vis Wide 2147482.9996",
         "'vis Wide' changed from -2147483.000 to 2147483.000 \n" + std::string(COMPLETE)},
        {"prm vis Wide -0.0005",
         "'vis Wide' changed from 2147483.000 to -0.001 \n" + std::string(COMPLETE)},
    });
    EXPECT_EQ(Get<s32>(2107), -1);
    const char range[] = "'-2147483.000' to '2147483.000'";
    const char name_key[] = "name=\"Wide\" key=2107";
    // 2147483.0005 rounds to .001 above the limit, and the twenty-digit value is far beyond s32.
    // All of these fail with the range error rather than a syntax error.
    ExpectRangeFailure("prm vis Wide 2147483.001", "2147483.001", range, name_key);
    ExpectRangeFailure("prm vis Wide -2147483.001", "-2147483.001", range, name_key);
    ExpectRangeFailure("prm vis Wide 2147484", "2147484", range, name_key);
    ExpectRangeFailure("prm vis Wide 2147483.0005", "2147483.0005", range, name_key);
    ExpectRangeFailure("prm vis Wide 99999999999999999999", "99999999999999999999", range,
                       name_key);
    EXPECT_EQ(console_test::Run("prm vis Wide 1.0001x"),
              "\nFAILURE:  Value:(1.0001x) Error:(34012)\n" +
                  Failed(34012, "The parameter syntax is invalid"));
    // None of the refused values replaced the stored -1.
    EXPECT_EQ(Get<s32>(2107), -1);
}

} // namespace
