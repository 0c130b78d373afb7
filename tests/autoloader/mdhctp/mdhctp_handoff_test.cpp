// The plate handoff: trigger words between three processors, the cassette
// interference zone, the plenum actions and the control messages.

#include <gtest/gtest.h>

#include "mdhctp_cassette_fixture.h"

namespace {

using namespace cassette_test;

// N fills the two step fields of rows that name no other row; the cassette's wait row names rows 0
// and 2 there instead.
constexpr s16 N = MDH_STEP_NONE;

// Counts the cassette's picker triggers; two plates make it 2.
int g_rounds = 0;

// Wraps the real trigger so each pass through the cassette's first row is counted.
bool CountedPickerTrigger() {
    ++g_rounds;
    return MDHCTPCASSETTE_PickerTrigger();
}

// The cassette positions again on 3 and ends on 1; the picker picks twice
// and the fetcher asks for a second plate, then says done.
const MDH_SequenceStep kCassette[] = {
    {"Test cassette: trigger picker", CountedPickerTrigger, N, N, 1},
    {"Test cassette: wait", MDHCTPCASSETTE_TriggerWait, 0, 2, 0},
    {"Test cassette: end", nullptr, N, N, 0},
};
// The picker waits for the cassette and triggers the fetcher once per plate, twice in all,
// matching the cassette's two rounds.
const MDH_SequenceStep kPicker[] = {
    {"Test picker: wait", MDHCTPPICKER_CassetteTriggerWait, N, N, 1},
    {"Test picker: trigger fetcher", MDHCTPPICKER_FetcherTrigger, N, N, 1},
    {"Test picker: wait again", MDHCTPPICKER_CassetteTriggerWait, N, N, 1},
    {"Test picker: trigger fetcher again", MDHCTPPICKER_FetcherTrigger, N, N, 1},
    {"Test picker: end", nullptr, N, N, 0},
};
// The fetcher answers the first plate with Again, which sends the cassette back to its first row,
// and the second with Done, which ends it; that is why g_rounds reaches 2.
const MDH_SequenceStep kFetcher[] = {
    {"Test fetcher: wait", MDHCTPFETCHER_PickerTriggerWait, N, N, 1},
    {"Test fetcher: again", MDHCTPFETCHER_CassetteTriggerAgain, N, N, 1},
    {"Test fetcher: wait again", MDHCTPFETCHER_PickerTriggerWait, N, N, 1},
    {"Test fetcher: done", MDHCTPFETCHER_CassetteTriggerDone, N, N, 1},
    {"Test fetcher: end", nullptr, N, N, 0},
};

// The lambda keeps p and table by value and runs the table as that processor's command sequence
// when a command is sent to it.
void TableSet(u16 p, const MDH_SequenceStep* table) {
    WorkSet(p, [p, table] { return MDHCORE_CommandSequence(p, table); });
}

TEST(MdhctpHandoff, TriggerWordsCarryTwoPlatesAcrossThreeProcessors) {
    Boot(true);
    g_rounds = 0;
    TableSet(MDHCTP_CASSETTE, kCassette);
    TableSet(MDHCTP_PICKER, kPicker);
    TableSet(MDHCTP_FETCHER, kFetcher);
    // The fetcher and the picker wait first; the cassette starts them.
    ASSERT_EQ(Send(MDHCTP_FETCHER, 7999), 0);
    ASSERT_EQ(Send(MDHCTP_PICKER, 7999), 0);
    // The 10 ticks let the fetcher and the picker reach their first waits before the cassette
    // writes its first trigger.
    firmware_test::Advance(10);
    ASSERT_EQ(Send(MDHCTP_CASSETTE, 7999), 0);
    for (u16 p : {MDHCTP_CASSETTE, MDHCTP_PICKER, MDHCTP_FETCHER}) {
        ASSERT_TRUE(Await(p)) << p;
        EXPECT_EQ(FinalOf(p)->code, 1) << p;
    }
    // After both rounds every word reads 0, because each wait cleared what it took.
    EXPECT_EQ(g_rounds, 2);
    EXPECT_EQ(MDHCTP_CassetteTrigger.load(), 0u);
    EXPECT_EQ(MDHCTP_PickerTrigger.load(), 0u);
    EXPECT_EQ(MDHCTP_FetcherTrigger.load(), 0u);
}

TEST(MdhctpHandoff, TriggerTakeReadsAndClearsOnlyTheValuesItWaitsFor) {
    struct Case {
        u32 word, go, taken, left;
    };
    // With go 3, the words 3, 2 and 1 are taken whole and cleared, while 4 is neither taken nor
    // cleared; a word of 0 yields 0, and 5 with go 5 is taken.
    const Case cases[] = {
        {3, 3, 3, 0}, {2, 3, 2, 0}, {1, 3, 1, 0}, {4, 3, 0, 4}, {0, 5, 0, 0}, {5, 5, 5, 0},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh atomic word, so no case sees another's leftover.
        std::atomic<u32> word{c.word};
        EXPECT_EQ(MDHCTPKIT_TriggerTake(word, c.go), c.taken) << c.word;
        EXPECT_EQ(word.load(), c.left) << c.word;
    }
}

TEST(MdhctpHandoff, AReleaseWrittenDuringTheWaitLeadsIntoTheReleaseTable) {
    Boot(true);
    const MDH_SequenceStep waits[] = {
        {"Test cassette: wait", MDHCTPCASSETTE_TriggerWait, N, N, 1},
        {"Test cassette: end", nullptr, N, N, 0},
    };
    TableSet(MDHCTP_CASSETTE, waits);
    ASSERT_EQ(Send(MDHCTP_CASSETTE, 7999), 0);
    firmware_test::Advance(20);
    // The cassette is still waiting on its word: after 20 ticks it has no final message.
    ASSERT_EQ(FinalOf(MDHCTP_CASSETTE), nullptr);

    // The fetcher's release-all: its own word 0, the others 2.
    EXPECT_EQ(RunAs(MDHCTP_FETCHER, MDHCTPFETCHER_AllRelease), 1);
    // The release-all answers 1 at once, and the waiting cassette then ends CANCELLED.
    ASSERT_TRUE(Await(MDHCTP_CASSETTE));
    EXPECT_TRUE(HasState(MDHCTP_CASSETTE, MDS_SEQUENCE_CANCELLED));
    // The cassette's own Release table ran to its end and released the others.
    EXPECT_EQ(MDHCTP_CassetteTrigger.load(), 0u);
    EXPECT_EQ(MDHCTP_PickerTrigger.load(), 2u);
    EXPECT_EQ(MDHCTP_FetcherTrigger.load(), 2u);
}

TEST(MdhctpHandoff, AWaitEndsOnAnAbort) {
    Boot(true);
    // WorkSet replaces the picker's handler, so it is saved here and put back at the end.
    const MDH_CommandHandler saved = MDH_ProcessorTable[MDHCTP_PICKER].handler;
    WorkSet(MDHCTP_PICKER, MDHCTPPICKER_CassetteTriggerWait);
    ASSERT_EQ(Send(MDHCTP_PICKER, 7999), 0);
    firmware_test::Advance(20);
    ASSERT_EQ(FinalOf(MDHCTP_PICKER), nullptr);
    // A pending user abort set from outside ends the wait with an error message within 100.
    MDH_Processors[MDHCTP_PICKER].pending_abort = MDH_USER_ABORT_CODE;
    ASSERT_TRUE(Await(MDHCTP_PICKER, 100));
    EXPECT_EQ(FinalOf(MDHCTP_PICKER)->type, MSG_TYPE_ERROR);
    MDH_ProcessorTable[MDHCTP_PICKER].handler = saved;
}

TEST(MdhctpHandoff, TheZoneKnowsItsOwnersAndTimesOut) {
    Boot(true);
    // owner starts at 9, so a ZoneOwnerGet that wrote nothing would show up.
    u32 owner = 9;
    EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_ControlObtain), 1);
    MDHCTPCASSETTE_ZoneOwnerGet(&owner);
    EXPECT_EQ(owner, 1u);

    // The picker waits 6000 ticks for the cassette's zone, then gives up.
    const UNSIGNED start = NU_Retrieve_Clock();
    // The elapsed time must lie between MDHCTP_ZONE_WAIT and 50 ticks beyond it.
    EXPECT_EQ(RunAs(MDHCTP_PICKER, MDHCTPPICKER_ZoneObtain), MDHCTP_ERR_ZONE_TIMEOUT);
    EXPECT_GE(NU_Retrieve_Clock() - start, MDHCTP_ZONE_WAIT);
    EXPECT_LT(NU_Retrieve_Clock() - start, MDHCTP_ZONE_WAIT + 50);

    // Only the owner frees it; a free zone's release is harmless.
    EXPECT_EQ(MDHCTPCASSETTE_ZoneRelease(MDHCTP_ZONE_PICKER_FETCHER), MDHCTP_ERR_ZONE_NOT_OWNER);
    // The cassette's own release frees the zone to owner 0, and a second release of the free zone
    // answers 0.
    EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_ControlRelease), 1);
    MDHCTPCASSETTE_ZoneOwnerGet(&owner);
    EXPECT_EQ(owner, 0u);
    EXPECT_EQ(MDHCTPCASSETTE_ZoneRelease(MDHCTP_ZONE_PICKER_FETCHER), 0);

    // Picker and fetcher share owner 4: either finds the zone its own, and
    // either one's release frees it for both.
    EXPECT_EQ(RunAs(MDHCTP_FETCHER, MDHCTPFETCHER_ZoneObtain), 1);
    const UNSIGNED at = NU_Retrieve_Clock();
    EXPECT_EQ(RunAs(MDHCTP_PICKER, MDHCTPPICKER_ZoneObtain), 1);
    // The picker gets the zone within 20 ticks, far below the zone wait, because the fetcher's
    // hold counts as its own.
    EXPECT_LT(NU_Retrieve_Clock() - at, 20u);
    EXPECT_EQ(RunAs(MDHCTP_PICKER, MDHCTPPICKER_ZoneRelease), 1);
    MDHCTPCASSETTE_ZoneOwnerGet(&owner);
    EXPECT_EQ(owner, 0u);
    // After the picker's release, the cassette can take and free the zone again.
    EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_ControlObtain), 1);
    EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_ControlRelease), 1);
}

TEST(MdhctpHandoff, ControlMessagesAndCassetteWordsFollowThePlateOrder) {
    struct Case {
        bool right_to_left;
        bool (*complete)();
        bool (*trigger)();
        bool sends;
        u32 word;
    };
    const Case cases[] = {
        {true, MDHCTPFETCHER_HandoffCompleteHome, MDHCTPFETCHER_CassetteTriggerHome, false, 3},
        {true, MDHCTPFETCHER_HandoffCompleteAway, MDHCTPFETCHER_CassetteTriggerAway, true, 1},
        {false, MDHCTPFETCHER_HandoffCompleteHome, MDHCTPFETCHER_CassetteTriggerHome, true, 1},
        {false, MDHCTPFETCHER_HandoffCompleteAway, MDHCTPFETCHER_CassetteTriggerAway, false, 3},
    };
    // With RightToLeft the home plate sends no handoff message and writes 3, while the away plate
    // sends one and writes 1; without it the roles swap, so the plate that writes 1 always reports
    // the handoff.
    Boot(true);
    for (const Case& c : cases) {
        MDHCTP_Options.right_to_left = c.right_to_left ? 1 : 0;
        EXPECT_EQ(RunAs(MDHCTP_FETCHER, c.complete), 1);
        EXPECT_EQ(HasState(MDHCTP_FETCHER, MDS_SEQUENCE_HANDOFF_COMPLETE), c.sends);
        EXPECT_EQ(RunAs(MDHCTP_FETCHER, c.trigger), 1);
        EXPECT_EQ(MDHCTP_CassetteTrigger.load(), c.word);
    }
    // Starting the next sequence as the cassette leaves that state on the cassette processor.
    EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_NextSequenceStart), 1);
    EXPECT_TRUE(HasState(MDHCTP_CASSETTE, MDS_SEQUENCE_START_NEXT_SEQUENCE));
}

// ---- Plenum actions (simulation off) ----

TEST(MdhctpHandoff, PlenumActionsRunAsTheCallerUnderTheirSemaphore) {
    Boot(false);
    // The separator drive is switched on on the cassette's behalf; only an answer of 0 counts as
    // success.
    EXPECT_EQ(RunAs(MDHCTP_CASSETTE, [] { return MDHCTPFETCHER_PlenumSeparatorOn(0) == 0; }), 1);
    EXPECT_TRUE(Out("PL_PlateSeparatorDrive"));

    // The fetcher's recorded error is not the cassette's business.
    MDHCORE_ErrorSet(MDHCTP_FETCHER, 12345, 1);
    In("PL_SensorSSMirrorIn", true);
    // With the mirror-in sensor on, extending the mirror drives it out but answers 45810, and the
    // error lands on the caller, leaving the fetcher's 12345 untouched.
    EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_PlenumSsMirrorExtend), 45810);
    EXPECT_TRUE(Out("PL_SSMirrorOutDrive"));
    u16 fetcher = 0;
    MDHCORE_ErrorGet(MDHCTP_FETCHER, &fetcher, nullptr);
    EXPECT_EQ(fetcher, 12345);

    // With "MDHFP" held elsewhere: an action with nothing to do returns at
    // once; one that must run times out with its own code.
    WorkSet(MDHCTP_FETCHER, [] {
        // The fetcher's work takes the plenum semaphore and sleeps long enough to hold it for the
        // rest of the test; RunUntilIdle lets it take the semaphore before the cassette's calls.
        NU_Obtain_Semaphore(&MDHCTP_PlenumSemaphore, NU_SUSPEND);
        NU_Sleep(100000);
        return true;
    });
    ASSERT_EQ(Send(MDHCTP_FETCHER, 7999), 0);
    firmware_test::RunUntilIdle();
    const UNSIGNED start = NU_Retrieve_Clock();
    // The separator is already on, so this call returns 1 within 20 ticks without waiting for the
    // semaphore.
    EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_PlenumSeparatorOn), 1);
    EXPECT_LT(NU_Retrieve_Clock() - start, 20u);
    // Switching it off needs the semaphore, so the call times out with the plenum code and the
    // drive stays on.
    EXPECT_EQ(RunAs(MDHCTP_CASSETTE, MDHCTPCASSETTE_PlenumSeparatorOff), MDHCTP_ERR_PLENUM_TIMEOUT);
    EXPECT_TRUE(Out("PL_PlateSeparatorDrive"));
}

TEST(MdhctpHandoff, TheMirrorStaysOutOfACassetteThatIsNotAtItsPick) {
    Boot(false);
    // With a cassette marked present in bay 1 and the MCU model started at LockEjectLevel(2), the
    // mirror for bay 2 is refused with MDHCTP_ERR_PICK_UNSAFE and stays in.
    ASSERT_TRUE(MDHCTPUTIL_CassettePresentSet(1, true));
    mcu_model::Start(mcu_model::LockEjectLevel(2));
    firmware_test::Advance(2);
    EXPECT_EQ(RunAs(MDHCTP_FETCHER, [] { return MDHCTPFETCHER_PlenumSsMirrorExtend(2) == 0; }),
              MDHCTP_ERR_PICK_UNSAFE);
    EXPECT_FALSE(Out("PL_SSMirrorOutDrive"));
    // The picker's trigger names the bay.
    MDS_Arguments a = Arguments(2);
    // The picker's trigger refuses the bay in its arguments with the bay code and writes no word
    // to the fetcher.
    EXPECT_EQ(RunAs(MDHCTP_PICKER, MDHCTPPICKER_FetcherTrigger, &a), MDHCTP_ERR_PICK_UNSAFE_BAY);
    EXPECT_EQ(MDHCTP_FetcherTrigger.load(), 0u);
    // Stops the model so it does not run on after this test.
    mcu_model::Stop();
}

TEST(MdhctpHandoff, EveryProcessorAnswersAnUnknownCodeWith40203) {
    Boot(true);
    // Every processor index below MDH_PROCESSORS_MAX answers 7422 with an error message carrying
    // MDH_ERR_UNKNOWN_COMMAND.
    for (u16 p = 0; p < MDH_PROCESSORS_MAX; ++p) {
        ASSERT_EQ(Send(p, 7422), 0);
        ASSERT_TRUE(Await(p)) << p;
        EXPECT_EQ(FinalOf(p)->type, MSG_TYPE_ERROR) << p;
        EXPECT_EQ(FinalOf(p)->code, MDH_ERR_UNKNOWN_COMMAND) << p;
    }
}

} // namespace
