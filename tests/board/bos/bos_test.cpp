// Blinking output groups in the booted firmware: patterns over simulated
// ticks, holding, creation rules, pattern updates and the "bos" record.

#include <gtest/gtest.h>

#include <string>

#include "board/bos/bos.h"
#include "board/ios/ios.h"
#include "host/console.h"
#include "support/error_list.h"
#include "support/firmware.h"
#include "support/io_points.h"

namespace {

// Resolves a point by name and reads its image value. A failed lookup is reported, and the read
// still runs with the zeroed handle.
bool Read(const char* name) {
    IosPointHandle h = {};
    EXPECT_EQ(IOS_PointHandleGet(name, &h, false), 0) << name;
    return IOS_PointRead(h);
}

TEST(BosPatterns, ABlinkOfTwoPeriodsPerStepStartsOneStepAfterRun) {
    firmware_test::Boot();
    u32 rate = 0;
    ASSERT_EQ(BOS_RateGet(&rate), 0);
    EXPECT_EQ(rate, 250u);
    static const u16 blink[] = {0x0001, 0x0000, BOS_PATTERN_END};
    u16 handle = 0;
    ASSERT_EQ(BOS_GroupCreate(&handle, blink, 2, 1, "EH_Airjet"), 0);
    ASSERT_EQ(BOS_GroupControl(handle, BOS_RUN), 0);
    // 250 ms timer periods are 5 ticks; a step lasts two periods (10 ticks).
    std::string seen;
    // A step lasts 10 ticks, and the first lit step appears on tick 10. The 40 readings are 9 off,
    // 10 on, 10 off, 10 on and one off.
    for (int tick = 1; tick <= 40; ++tick) {
        firmware_test::Advance(1);
        seen += Read("EH_Airjet") ? '1' : '0';
    }
    EXPECT_EQ(seen, "000000000111111111100000000001111111111"
                    "0");
    // The scanner drives the wire from the image at its next scan.
    EXPECT_FALSE(io_points::OutputGet("EH_Airjet"));
    firmware_test::Advance(10);
    EXPECT_TRUE(io_points::OutputGet("EH_Airjet"));

    // Hold freezes, off clears.
    ASSERT_EQ(BOS_GroupControl(handle, BOS_HOLD), 0);
    firmware_test::Advance(20);
    EXPECT_TRUE(Read("EH_Airjet"));
    ASSERT_EQ(BOS_GroupControl(handle, BOS_OFF), 0);
    EXPECT_FALSE(Read("EH_Airjet"));
    // 3 is not a state the group accepts, and handle + 1 was never created.
    EXPECT_EQ(BOS_GroupControl(handle, 3), BOS_BAD_STATE);
    EXPECT_EQ(BOS_GroupControl(handle + 1, BOS_RUN), BOS_BAD_HANDLE);
}

TEST(BosPatterns, AOneStepPatternLightsOnceAndHolds) {
    firmware_test::Boot();
    // 0x0007 sets bits 0 to 2, lighting all three outputs of the group.
    static const u16 once[] = {0x0007, BOS_PATTERN_END};
    u16 handle = 0;
    // (The status light column is a group of its own from start-up.)
    ASSERT_EQ(BOS_GroupCreate(&handle, once, 1, 3, "SUI_Light75Green", "SUI_Light100Blue",
                              "SUI_LightDoNotOpenYellow"),
              0);
    ASSERT_EQ(BOS_GroupControl(handle, BOS_RUN), 0);
    firmware_test::Advance(5);
    EXPECT_TRUE(Read("SUI_Light75Green"));
    EXPECT_TRUE(Read("SUI_Light100Blue"));
    EXPECT_TRUE(Read("SUI_LightDoNotOpenYellow"));
    IOS_OutputWrite({0, 0}, false); // harmless: another group's point
    IosPointHandle h = {};
    ASSERT_EQ(IOS_PointHandleGet("SUI_LightDoNotOpenYellow", &h, false), 0);
    // After this write no later step rewrites the point, so the light stays off.
    IOS_OutputWrite(h, false);
    firmware_test::Advance(20);
    EXPECT_FALSE(Read("SUI_LightDoNotOpenYellow")); // held: no further step
}

TEST(BosPatterns, AShorterNewPatternIsTakenWhole) {
    firmware_test::Boot();
    static const u16 longer[] = {0x1, 0x0, 0x1, 0x0, 0x1, 0x0, BOS_PATTERN_END};
    static const u16 shorter[] = {0x1, BOS_PATTERN_END};
    u16 handle = 0;
    ASSERT_EQ(BOS_GroupCreate(&handle, longer, 1, 1, "REG_Drive0"), 0);
    ASSERT_EQ(BOS_GroupControl(handle, BOS_RUN), 0);
    firmware_test::Advance(5 * 4);
    // Four periods into the six-step pattern, the one-step pattern replaces it, and its step shows
    // one period later.
    ASSERT_EQ(BOS_PatternUpdate(handle, shorter, 1), 0);
    firmware_test::Advance(5);
    EXPECT_TRUE(Read("REG_Drive0"));
    EXPECT_EQ(BOS_PatternUpdate(999, shorter, 1), BOS_BAD_HANDLE);
}

TEST(BosGroups, CreationRulesAndTheInfoRecord) {
    firmware_test::Boot();
    static const u16 on[] = {0x7FFF, BOS_PATTERN_END};
    // Clearing the end-marker bits keeps this all-ones step from being read as the end of the
    // pattern.
    static const u16 steady[] = {0xFFFF & ~BOS_PATTERN_END, 0x7FFF, BOS_PATTERN_END};
    u16 handle = 0;
    // Fifteen outputs: bit 14 drives the last one.
    ASSERT_EQ(BOS_GroupCreate(&handle, steady, 1, 15, "EDI_Output1", "EDI_Output2", "EDI_Output3",
                              "EDI_Output4", "EDI_Output5", "EDI_Output6", "EDI_Output7",
                              "EDI_Output8", "FET_PVacDrive", "FET_VacDrive",
                              "FET_WedgeMasterDownDrive", "FET_ICupDrive", "FET_OCupUpDrive",
                              "FET_OCupDownDrive", "FET_SlipsheetVacDrive"),
              0);
    // The autoloader's registration and start-button lights and the status
    // lights took the first three groups at start-up.
    EXPECT_EQ(handle, 4);
    ASSERT_EQ(BOS_GroupControl(handle, BOS_RUN), 0);
    firmware_test::Advance(5);
    EXPECT_TRUE(Read("FET_SlipsheetVacDrive"));
    // The eject drive is not in the group, so the group's all-on step leaves it off.
    EXPECT_FALSE(Read("FET_SlipsheetEjectDrive"));

    u16 refused = 0;
    EXPECT_EQ(BOS_GroupCreate(&refused, on, 1, 2, "EH_Reset", "EDI_Output3"), BOS_OUTPUT_IN_USE);
    // Naming EH_Reset twice in one call, in another case, is also refused as already in use.
    EXPECT_EQ(BOS_GroupCreate(&refused, on, 1, 2, "EH_Reset", "eh_reset"), BOS_OUTPUT_IN_USE);
    // Handles are the group index plus one, and refused still holds 0 from the failed creations.
    EXPECT_EQ(BOS_GroupControl(refused, BOS_RUN), BOS_BAD_HANDLE);
    // Sixteen is refused on the count alone, so no names are passed.
    EXPECT_EQ(BOS_GroupCreate(&refused, on, 1, 16), BOS_TOO_MANY_OUTPUTS);
    for (int i = 4; i < BOS_MAX_GROUPS; ++i) {
        ASSERT_EQ(BOS_GroupCreate(&refused, on, 1, 0), 0) << i;
    }
    EXPECT_EQ(BOS_GroupCreate(&refused, on, 1, 0), BOS_NO_GROUPS);
    // refused now holds the last group's handle, which the record shows as group 14 in HOLD.
    ASSERT_EQ(BOS_GroupControl(refused, BOS_HOLD), 0);

    firmware_test::ConsoleTake();
    // Logs in to the console's device access, then asks for the record; the two ticks let the
    // console run both lines.
    HOST_ConsoleInject("access dev\rbos\r", 15);
    firmware_test::Advance(2);
    const std::string shown = firmware_test::ConsoleTake();
    std::string expected = "BOS Subsystem Status\n"
                           "--------------------\n"
                           "Update Timer Rate              : 250 ms\n"
                           "Total output groups registered : 15\n"
                           "  Group 0 is currently  OFF and has  2 output(s)\n"
                           "  Group 1 is currently  OFF and has  1 output(s)\n"
                           "  Group 2 is currently  OFF and has  3 output(s)\n"
                           "  Group 3 is currently   ON and has 15 output(s)\n";
    for (int i = 4; i < 14; ++i)
        expected += "  Group " + std::to_string(i) + " is currently  OFF and has  0 output(s)\n";
    expected += "  Group 14 is currently HOLD and has  0 output(s)\n*** Command Complete\n";
    // The captured text also holds the access exchange, so the record is searched for instead of
    // compared whole.
    EXPECT_NE(shown.find(expected), std::string::npos) << shown;

    // The texts must match the registered entries exactly; only the first entry carries the
    // subsystem's name.
    error_list_test::ExpectEntries({
        {44401, "BOS subsytem not initialized - cannot proceed.", ERR_CAT_FATAL,
         "Blinking Output Server"},
        {44402, "The requested update rate for the BOS subsystem is less than 50 ms",
         ERR_CAT_FATAL},
        {44403, "Error creating BOS group: Output bit already used elsewhere", ERR_CAT_FATAL},
        {44404, "Error creating BOS group: Too many outputs in group, max is 15", ERR_CAT_FATAL},
        {44405, "BOS Handle specified is invalid, cannot process action", ERR_CAT_FATAL},
        {44406, "New state for BOS group is invalid, cannot update group state.", ERR_CAT_FATAL},
        {44407, "BOS has run out of empty groups and so cannot create a new one.", ERR_CAT_FATAL},
        {44408, "BOS timed out trying to find a handle for a new group.", ERR_CAT_FATAL},
    });
}

} // namespace
