// The autoloader's eight error lists: every code in its group's list in
// order, sample texts and categories, and a code in a gap of the numbering
// that the console does not know.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mdhctp_fixture.h"
#include "support/error_list.h"

namespace {

using namespace mdhctp_test;

// These tests walk the whole error list with ERR_ErrorListNext, group every code under its group
// name and check each group against a List row (name, entry count, first and last code). Other
// tests compare sample entries with error_list_test::ExpectEntries and type console commands
// through Type, checking the exact text that comes back.
struct List {
    const char* name;
    size_t entries;
    u16 first;
    u16 last;
};

TEST(MdhctpErrors, EveryListHoldsItsCodesInOrder) {
    Boot();
    std::map<std::string, std::vector<u16>> codes;
    // The cursor starts at 0 and Next moves it on; a nonzero return ends the walk.
    u16 cursor = 0, code = 0;
    const char* group = nullptr;
    // The two text lines are filled on each step but not checked here.
    char first[ERR_TEXT_LINE_BYTES], second[ERR_TEXT_LINE_BYTES];
    while (ERR_ErrorListNext(&cursor, &code, &group, first, second) == 0)
        codes[group].push_back(code);
    // A count smaller than the span means gaps: MDHPICK has 33 codes over 40401–40455, and MDHENG
    // has 96 over 40601–40698, while MDHBAY's 30 fill 40301–40330.
    const List lists[] = {
        {"MDHBAY", 30, 40301, 40330},   {"MDHPICK", 33, 40401, 40455},
        {"MDHFETCH", 33, 45801, 45833}, {"MDHLTBL", 18, 40501, 40519},
        {"MDHENG", 96, 40601, 40698},   {"MDHENG2", 39, 40701, 40739},
        {"MDHULTB", 24, 40801, 40824},  {"MDHEJECT", 6, 45901, 45906},
    };
    size_t total = 0;
    for (const List& l : lists) {
        const std::vector<u16>& c = codes[l.name];
        // ASSERT stops the group before front and back are read from an empty vector.
        ASSERT_EQ(c.size(), l.entries) << l.name;
        EXPECT_EQ(c.front(), l.first) << l.name;
        EXPECT_EQ(c.back(), l.last) << l.name;
        // Strictly increasing codes also rule out duplicates.
        for (size_t i = 1; i < c.size(); ++i)
            EXPECT_LT(c[i - 1], c[i]) << l.name;
        total += c.size();
    }
    // 30 + 33 + 33 + 18 + 96 + 39 + 24 + 6 = 279.
    EXPECT_EQ(total, 279u);
}

TEST(MdhctpErrors, TextsAndCategories) {
    Boot();
    // Each entry gives the code, its exact text, its category and its group.
    error_list_test::ExpectEntries({
        {40301, "Invalid bay number (bay #%u) selected", ERR_CAT_FATAL, "MDHBAY"},
        {40323, "Pull the MCU cart all the way out", ERR_CAT_INFORMATIONAL, "MDHBAY"},
        {40404,
         "Picker vacuum timeout:  Failed to achieve vacuum threshold (%lu) within %lu ms (only "
         "reached %lu). [%s]",
         ERR_CAT_RECOVERABLE, "MDHPICK"},
        {40455,
         "There is no plate detected on the picker where one was expected.\n  Plates in cassette "
         "%u may be pinched by the side rails.",
         ERR_CAT_FATAL, "MDHPICK"},
        {45811,
         "Plenum slipheet sensor expected to find a slipsheet in the cassette but did not.  Check "
         "following plate for scratches",
         ERR_CAT_WARNING, "MDHFETCH"},
        {45826,
         "There is no plate detected on the fetcher where one was expected.\n  Plates in cassette "
         "%u may be pinched by the side rails.",
         ERR_CAT_RECOVERABLE, "MDHFETCH"},
        {40507,
         "Remove the ejected media and press 'media removed'.  If you cannot reach the media on "
         "the load table, press resume.",
         ERR_CAT_FATAL, "MDHLTBL"},
        {40607, "Clamps expected to be on the trailing edge backbone, but they were not detected",
         ERR_CAT_RECOVERABLE, "MDHENG"},
        {40623, "Registration continuity check failed, check media in leading edge clamp ",
         ERR_CAT_FATAL, "MDHENG"},
        {40656,
         "Home side balancer sensor is not detecting the tab after balancing move, check to make "
         "sure the actuator is working ",
         ERR_CAT_FATAL, "MDHENG"},
        // Raised for the away-side sensor, so it names the away side.
        {40657,
         "Away side balancer sensor is not detecting the tab after balancing move, check to make "
         "sure the actuator is working",
         ERR_CAT_FATAL, "MDHENG"},
        {40695, "%lu stacks specified, however this device has a maximum of %lu",
         ERR_CAT_RECOVERABLE, "MDHENG"},
        {40719, "Registration failed", ERR_CAT_RECOVERABLE, "MDHENG2"},
        {40727, "Registration failed", ERR_CAT_RECOVERABLE, "MDHENG2"},
        {40738, "The specified media is not configured for media handling", ERR_CAT_FATAL,
         "MDHENG2"},
        {40813, "Invalid exit number (exit #%u) selected", ERR_CAT_FATAL, "MDHULTB"},
        {40824,
         "Unlock panels from PC and open hood.\nRemove any media on the unload table.\nLock "
         "Panels.",
         ERR_CAT_RECOVERABLE, "MDHULTB"},
        {45906,
         "Unable to eject plates, the gap between the plates is too small.\nUnlock Panels and "
         "remove media.\nLock Panels.",
         ERR_CAT_FATAL, "MDHEJECT"},
    });
}

TEST(MdhctpErrors, TheConsoleListsACodeAndRefusesOneInAGap) {
    Boot();
    // The console wraps a long text and indents the continuation under the text.
    EXPECT_EQ(Type("list error 40738"),
              "  40738 MDHENG2: The specified media is not configured for media\n"
              "        handling\n"
              "*** Command Complete\n");
    // Four of these codes fall in gaps inside a group's range; 45907 lies just past MDHEJECT's
    // last code, 45906.
    for (const char* gap : {"40417", "40518", "40662", "40671", "45907"}) {
        const std::string shown = Type(std::string("list error ") + gap);
        // An unknown code fails the command with 33701 and names the code as not defined.
        EXPECT_NE(shown.find("*** Command Failed: 33701"), std::string::npos) << gap << shown;
        EXPECT_NE(shown.find(std::string("Error code ") + gap + " not defined"), std::string::npos)
            << shown;
    }
}

} // namespace
