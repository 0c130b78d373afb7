// The cassette unit's processor: its six step tables run in simulation, its
// suspend, and its single commands.

#include <gtest/gtest.h>

#include <cstring>

#include "framework/prm/prm.h"
#include "mdhctp_cassette_fixture.h"

namespace {

using namespace cassette_test;

int Rows(const MDH_SequenceStep* table) {
    int n = 0;
    while (table[n].function != nullptr)
        ++n;
    return n + 1;
}

TEST(MdhctpCassetteProcessor, SixTablesOf350RowsPassTheTableCheck) {
    Boot(true);
    MDHCTPCASSETTE_TablesCheck();
    EXPECT_EQ(Rows(MDHCTPCASSETTE_INIT_TABLE), 32);
    EXPECT_EQ(Rows(MDHCTPCASSETTE_POSITION_TABLE), 101);
    EXPECT_EQ(Rows(MDHCTPCASSETTE_SS_DISPOSAL_TABLE), 93);
    EXPECT_EQ(Rows(MDHCTPCASSETTE_LOAD_TABLE), 70);
    EXPECT_EQ(Rows(MDHCTPCASSETTE_UNLOAD_TABLE), 26);
    EXPECT_EQ(Rows(MDHCTPCASSETTE_RELEASE_TABLE), 28);
    EXPECT_EQ(MDH_Processors[MDHCTP_CASSETTE].release_table, MDHCTPCASSETTE_RELEASE_TABLE);
    EXPECT_EQ(MDH_Processors[MDHCTP_CASSETTE].cancel_table, MDHCTPCASSETTE_RELEASE_TABLE);
    EXPECT_EQ(MDH_Processors[MDHCTP_CASSETTE].abort_class, MDH_ABORT_CLASS_SECONDARY);
}

TEST(MdhctpCassetteProcessor, EveryTableRunsToItsEndInSimulation) {
    struct Case {
        u16 code;
        const char* end;
    };
    const Case cases[] = {
        {7301, "Cassette Init: End"},    {7404, "Cassette SS Disposal: End"},
        {7405, "Cassette Load: End"},    {7406, "Cassette Unload: End"},
        {7203, "Cassette Release: End"}, {7671, "Cassette Release: End"},
    };
    Boot(true);
    // The bays' media (index 1) has a media-handling record of its name.
    ASSERT_EQ(PRM_ElementSet(1301, 0, 0, "Thermal", 8), 0);
    ASSERT_EQ(PRM_ElementSet(6201, 0, 0, "Thermal", 8), 0);
    for (const Case& c : cases) {
        MDS_Arguments a = Arguments(2);
        ASSERT_EQ(Send(MDHCTP_CASSETTE, c.code, &a), 0);
        ASSERT_TRUE(Await(MDHCTP_CASSETTE)) << c.code;
        EXPECT_EQ(FinalOf(MDHCTP_CASSETTE)->code, 1) << c.code;
    }
    EXPECT_TRUE(MDHCORE_FlagGet(MDHCTP_CASSETTE, MDH_FLAG_INITIALIZED));
}

TEST(MdhctpCassetteProcessor, APositionFromTheConsoleRunsOnceToItsWait) {
    Boot(true);
    MDS_Arguments a = Arguments(1);
    MDHCTPCASSETTE_ConsolePositionMark(&a);
    MDHCTPCASSETTE_TriggerSet(MDHCTP_TRIGGER_DONE);
    ASSERT_EQ(Send(MDHCTP_CASSETTE, 7403, &a), 0);
    ASSERT_TRUE(Await(MDHCTP_CASSETTE));
    EXPECT_EQ(FinalOf(MDHCTP_CASSETTE)->code, 1);
    EXPECT_TRUE(HasState(MDHCTP_CASSETTE, MDS_SEQUENCE_START_NEXT_SEQUENCE));
    EXPECT_EQ(MDHCTP_PickerTrigger.load(), MDHCTP_TRIGGER_PICK);

    // From the scheduler the words start over and the table waits for the
    // fetcher's word.
    MDS_Arguments b = Arguments(1);
    MDHCTPCASSETTE_TriggerSet(MDHCTP_TRIGGER_DONE);
    ASSERT_EQ(Send(MDHCTP_CASSETTE, 7403, &b), 0);
    firmware_test::Advance(200);
    EXPECT_EQ(FinalOf(MDHCTP_CASSETTE), nullptr);
    MDHCTPCASSETTE_TriggerSet(MDHCTP_TRIGGER_DONE);
    ASSERT_TRUE(Await(MDHCTP_CASSETTE));
    EXPECT_EQ(FinalOf(MDHCTP_CASSETTE)->code, 1);
}

TEST(MdhctpCassetteProcessor, AForcedFailureRetriesThenSuspendsWithResumeAndRelease) {
    Boot(true);
    std::strcpy(MDH_Processors[MDHCTP_CASSETTE].fail_at, "Cassette Init: Open cassette door");
    MDS_Arguments a = Arguments(1);
    ASSERT_EQ(Send(MDHCTP_CASSETTE, 7301, &a), 0);
    firmware_test::Advance(50);
    ASSERT_TRUE(MDHCORE_ProcessorIsSuspended(MDHCTP_CASSETTE));
    EXPECT_EQ(Error(MDHCTP_CASSETTE), MDH_ERR_FORCED_FAILURE);
    u32 buttons = 0;
    MDHCORE_ErrorGet(MDHCTP_CASSETTE, nullptr, &buttons);
    EXPECT_EQ(buttons, MDH_BUTTON_RESUME | MDH_BUTTON_RELEASE);

    // Release runs the Release table; the command ends released.
    MDH_Processors[MDHCTP_CASSETTE].fail_at[0] = '\0';
    ASSERT_EQ(MDHCORE_SuspendRelease(MDHCTP_CASSETTE), 0);
    ASSERT_TRUE(Await(MDHCTP_CASSETTE));
    EXPECT_TRUE(HasState(MDHCTP_CASSETTE, MDS_SEQUENCE_RELEASED));
    EXPECT_EQ(MDHCTP_PickerTrigger.load(), MDHCTP_TRIGGER_RELEASE);
}

TEST(MdhctpCassetteProcessor, ManualMovesKeepTheZoneUntilTheStop) {
    Boot(true);
    u32 owner = 0;
    ASSERT_EQ(Send(MDHCTP_CASSETTE, 7414), 0);
    ASSERT_TRUE(Await(MDHCTP_CASSETTE));
    EXPECT_EQ(FinalOf(MDHCTP_CASSETTE)->code, 1);
    MDHCTPCASSETTE_ZoneOwnerGet(&owner);
    EXPECT_EQ(owner, MDHCTP_ZONE_CASSETTE);
    ASSERT_EQ(Send(MDHCTP_CASSETTE, 7418), 0);
    ASSERT_TRUE(Await(MDHCTP_CASSETTE));
    MDHCTPCASSETTE_ZoneOwnerGet(&owner);
    EXPECT_EQ(owner, 0u);

    // A move to a cassette gives the zone back when it is done.
    ASSERT_EQ(Send(MDHCTP_CASSETTE, 7421), 0);
    ASSERT_TRUE(Await(MDHCTP_CASSETTE));
    EXPECT_EQ(FinalOf(MDHCTP_CASSETTE)->code, 1);
    MDHCTPCASSETTE_ZoneOwnerGet(&owner);
    EXPECT_EQ(owner, 0u);
}

// A move to the pick position with no cassette in the bay moves nothing:
// it gives back the zone it took, so the picker's slider goes in at once
// instead of waiting for the zone until its time-out. A zone the cassette
// held before (its free move may still run) stays held.
TEST(MdhctpCassetteProcessor, APickMoveWithoutACassetteGivesBackTheZoneItTook) {
    Boot(true);
    MDHCTP_CassettePresent[0] = 0;
    u32 owner = 0;
    for (u16 code : {7425, 7426}) {
        MDS_Arguments a = Arguments(1);
        ASSERT_EQ(Send(MDHCTP_CASSETTE, code, &a), 0);
        ASSERT_TRUE(Await(MDHCTP_CASSETTE));
        EXPECT_EQ(FinalOf(MDHCTP_CASSETTE)->code, MDHCTP_ERR_NOT_INSTALLED) << code;
        MDHCTPCASSETTE_ZoneOwnerGet(&owner);
        EXPECT_EQ(owner, 0u) << code;
    }
    ASSERT_EQ(Send(MDHCTP_PICKER, 7413), 0);
    ASSERT_TRUE(Await(MDHCTP_PICKER, 100));
    EXPECT_EQ(FinalOf(MDHCTP_PICKER)->code, 1);
    ASSERT_EQ(Send(MDHCTP_PICKER, 7414), 0);
    ASSERT_TRUE(Await(MDHCTP_PICKER, 100));
    MDHCTPCASSETTE_ZoneOwnerGet(&owner);
    ASSERT_EQ(owner, 0u);

    ASSERT_EQ(Send(MDHCTP_CASSETTE, 7414), 0);
    ASSERT_TRUE(Await(MDHCTP_CASSETTE));
    MDS_Arguments a = Arguments(1);
    ASSERT_EQ(Send(MDHCTP_CASSETTE, 7425, &a), 0);
    ASSERT_TRUE(Await(MDHCTP_CASSETTE));
    EXPECT_EQ(FinalOf(MDHCTP_CASSETTE)->code, MDHCTP_ERR_NOT_INSTALLED);
    MDHCTPCASSETTE_ZoneOwnerGet(&owner);
    EXPECT_EQ(owner, MDHCTP_ZONE_CASSETTE);

    // With the cassette in, the move gives the zone back once it is done.
    MDHCTP_CassettePresent[0] = 1;
    ASSERT_EQ(Send(MDHCTP_CASSETTE, 7425, &a), 0);
    ASSERT_TRUE(Await(MDHCTP_CASSETTE));
    EXPECT_EQ(FinalOf(MDHCTP_CASSETTE)->code, 1);
    MDHCTPCASSETTE_ZoneOwnerGet(&owner);
    EXPECT_EQ(owner, 0u);
}

} // namespace
