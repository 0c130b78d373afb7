// The load table's processor: a hand-fed load at the scheduler console
// through registration and the handoff to the engine, its handler's checks
// and suspend hook, and its tables in simulation.

#include <gtest/gtest.h>

#include <string>

#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "mdhctp_cassette_fixture.h"

namespace {

using namespace cassette_test;

// Processor number of the load table, used for the flags, sends and awaits below.
constexpr u16 P = MDHCTP_LOAD_TABLE;
// Full completion line of a successful command; Request stops on the shorter "*** Command" prefix,
// so an error completion also ends its wait.
const std::string kDone = "*** Command Complete\n";

// Types a line and runs the firmware until the scheduler console answers.
std::string Request(const std::string& line) {
    // Drains console output left from earlier, so that the returned text holds only this command's
    // answer.
    firmware_test::ConsoleTake();
    // The carriage return submits the typed line to the scheduler console.
    const std::string keys = line + "\r";
    HOST_ConsoleInject(keys.data(), keys.size());
    std::string shown;
    // Polls at most 1000 times in steps of 20; if no answer arrives, whatever was shown is
    // returned and the caller's kDone check fails.
    for (u32 t = 0; t < 20000; t += 20) {
        firmware_test::Advance(20);
        shown += firmware_test::ConsoleTake();
        if (shown.find("*** Command") != std::string::npos)
            break;
    }
    return shown;
}

TEST(MdhctpLoadTable, AHandFedLoadRegistersThePlateAndHandsItToTheEngine) {
    mdhctp_test::BootWith({PRD_OPT_AUTOLOADER});
    EXPECT_NE(Request("init").find(kDone), std::string::npos);
    EXPECT_TRUE(MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED));
    // Both registration states are zeroed, so the verified state checked below can only come from
    // this load.
    MDHCTP_LoadTableRegistrationState = 0;
    MDHCTP_EngineRegistrationState = 0;
    // A manual load, so the plate goes through registration and the handoff without the cassette
    // path.
    const std::string load = Request("load m 700 s 500 t 300 manual");
    EXPECT_NE(load.find(kDone), std::string::npos) << load;
    // Registered and verified by the load table; the simulated engine takes
    // the registration as verified without the handshake.
    EXPECT_EQ(MDHCTP_LoadTableRegistrationState.load(), MDHCTP_REG_VERIFIED);
    u32 recovery = 0;
    MDHCTPENGINE_PlateRecoveryGet(&recovery);
    // Plate recovery reads 1 after a successful handoff, the same value
    // EveryTableRunsThroughInSimulation sets before its sequences.
    EXPECT_EQ(recovery, 1u);
    // The media flag is cleared and the drum reports loaded, so the plate has left the table.
    EXPECT_EQ(MDHCTP_MhAuto.media_on_load_table, 0);
    EXPECT_TRUE(MDH_DrumLoadedGet());
}

} // namespace

namespace {

using namespace cassette_test;

// Sends a load table command with `a` and runs until it answers.
u16 Command(u16 code, MDS_Arguments* a) {
    // Send returning 0 means the command was accepted; the streamed code identifies which command
    // never answered.
    EXPECT_EQ(Send(P, code, a), 0);
    EXPECT_TRUE(Await(P)) << code;
    const Answer* answer = FinalOf(P);
    // Yields 0xFFFF when no final answer was recorded, instead of dereferencing a null answer.
    return answer != nullptr ? answer->code : 0xFFFF;
}

// Polls in steps of 10, up to 2000 times, and returns the final state so callers can ASSERT on it.
bool AwaitSuspended() {
    for (u32 t = 0; t < 20000 && !MDHCORE_ProcessorIsSuspended(P); t += 10)
        firmware_test::Advance(10);
    return MDHCORE_ProcessorIsSuspended(P);
}

TEST(MdhctpLoadTable, EveryTableRunsThroughInSimulation) {
    Boot(true);
    MDS_Arguments a = Arguments(2);
    // 7502 runs first because the other sequences refuse an uninitialised table, as the next test
    // shows.
    EXPECT_EQ(Command(7502, &a), 1);
    EXPECT_TRUE(MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED));
    MDHCTPENGINE_PlateRecoverySet(1);
    // The codes run in this order, each expected to complete with 1, and together they leave the
    // load table verified and the engine asked to confirm.
    for (u16 code : {7501, 7503, 7504, 7505, 7506, 7507, 7508, 7509, 7510, 7511, 7512})
        EXPECT_EQ(Command(code, &a), 1) << code;
    EXPECT_EQ(MDHCTP_LoadTableRegistrationState.load(), MDHCTP_REG_VERIFIED);
    EXPECT_EQ(MDHCTP_EngineRegistrationState.load(), MDHCTP_REG_CONFIRM_ASKED);
    // Release of an empty table tells the engine the registration is off.
    EXPECT_EQ(Command(MDH_CMD_RELEASE, &a), 1);
    EXPECT_EQ(MDHCTP_LoadTableRegistrationState.load(), MDHCTP_REG_ABANDONED);
}

TEST(MdhctpLoadTable, SequencesNeedTheInitialisedTableButReleaseAndCalibrateDoNot) {
    Boot(true);
    MDS_Arguments a = Arguments(2);
    // Clearing the initialised flag makes each sequence answer with an error message carrying
    // MDHCTP_ERR_LT_NOT_INIT.
    MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, false);
    for (u16 code : {7501, 7503, 7506, 7509, 7511}) {
        EXPECT_EQ(Command(code, &a), MDHCTP_ERR_LT_NOT_INIT) << code;
        EXPECT_EQ(FinalOf(P)->type, MSG_TYPE_ERROR);
    }
    // Abort, release and 7512 still answer 1 without initialisation.
    for (u16 code : {MDH_CMD_CONTROL_ABORT, MDH_CMD_RELEASE, u16{7512}})
        EXPECT_EQ(Command(code, &a), 1) << code;
    // A code outside the table's set is refused as unknown.
    EXPECT_EQ(Command(7551, &a), MDH_ERR_UNKNOWN_COMMAND);
}

TEST(MdhctpLoadTable, TheSuspendHookNeverOffersCancelOrEjectAndOnlyReleaseOnAnAbort) {
    Boot(true);
    struct Case {
        u32 offered;
        u16 pending_abort;
        u32 buttons;
    };
    // Worked bits: 15 loses 2 and 4 to give 9; with a pending abort it also loses 1, giving 8; 17
    // (16 + 1) keeps both bits under the same abort; 0x3F loses 2, 4 and 32, giving 0x19.
    const Case cases[] = {
        {15, 0, 9},
        {15, 35779, 8},
        {17, 35779, 17},
        {0x3F, 0, 0x19},
    };
    for (const Case& c : cases) {
        MDH_Processors[P].buttons = c.offered;
        MDH_Processors[P].pending_abort = c.pending_abort;
        // The hook returns true in every case; only the button mask it rewrites differs.
        EXPECT_TRUE(MDHCTPLOADTABLE_SuspendHook());
        EXPECT_EQ(MDH_Processors[P].buttons, c.buttons) << c.offered;
    }
    // Clears the pending abort so that the processor does not carry it into later tests.
    MDH_Processors[P].pending_abort = 0;
}

TEST(MdhctpLoadTable, APreviousFaultWithMediaOnTheTableForcesTheCleanup) {
    Boot(true);
    // Runs once with an empty table and once with media on it, each time after arming the
    // previous-fault flag.
    for (u8 media : {u8{0}, u8{1}}) {
        ASSERT_TRUE(MDHCTPUTIL_MediaOnLoadTableSet(P, media != 0));
        MDHCTP_LoadTablePreviousFault = 1;
        u32 buttons = 0;
        // The lambda runs as processor P, so PulloutLock can raise its error there and ErrorGet
        // reads back that error's offered buttons.
        EXPECT_EQ(RunAs(P,
                        [&] {
                            const bool ok = MDHCTPLOADTABLE_PulloutLock();
                            MDHCORE_ErrorGet(P, nullptr, &buttons);
                            return ok;
                        }),
                  media != 0 ? MDH_ERR_ABORTED : 1);
        // The previous-fault flag is consumed in both cases, whether or not a cleanup was forced.
        EXPECT_EQ(MDHCTP_LoadTablePreviousFault, 0);
        if (media != 0) {
            EXPECT_EQ(buttons, MDH_BUTTON_RELEASE);
        }
    }
}

TEST(MdhctpLoadTable, APlateFoundAtInitWaitsForTheDoorsAndMediaRemovedCleansUp) {
    // Booted with false, then switched to simulation with Simulate(true) once the plate has been
    // removed.
    Boot(false);
    MDS_Arguments a = Arguments(2);
    // Making the plate sensor and advancing one step lets an input scan see media before init
    // begins.
    In("PS_LoadTable2", true);
    firmware_test::Advance(1);
    MDHCTPENGINE_PlateRecoverySet(0);
    EXPECT_EQ(Send(P, 7502, &a), 0);
    // Init does not finish; it suspends, offering only the media-removed button and waiting on the
    // doors.
    ASSERT_TRUE(AwaitSuspended());
    EXPECT_EQ(Error(P), MDHCTP_ERR_LT_MEDIA_ON_TABLE);
    EXPECT_EQ(MDH_Processors[P].buttons, MDH_BUTTON_MEDIA_REMOVED);
    EXPECT_TRUE(MDHCORE_FlagGet(P, MDH_FLAG_ABORT_FAULT));
    EXPECT_EQ(MDHCTP_LoadTableDoorWait.waiting, 1);
    // The operator opens and closes the doors and takes the plate; the rest
    // runs simulated.
    MDHCTP_LoadTableDoorWait.waiting = 0;
    // Clears the plate sensor before answering, so the cleanup finds the table empty.
    In("PS_LoadTable2", false);
    Simulate(true);
    ASSERT_EQ(MDH_SuspendMediaRemovedSend(P), 0);
    ASSERT_TRUE(Await(P));
    // Answering media-removed lets the processor finish: the abort fault flag and the media flag
    // are both cleared.
    EXPECT_FALSE(MDHCORE_FlagGet(P, MDH_FLAG_ABORT_FAULT));
    EXPECT_EQ(MDHCTP_MhAuto.media_on_load_table, 0);
}

TEST(MdhctpLoadTable, AFailedLoadIsTakenBackAndTheOperatorRemovesThePlate) {
    Boot(true);
    MDS_Arguments a = Arguments(2);
    ASSERT_EQ(Command(7502, &a), 1);
    // Recovery 2 makes sequence 7511 take the plate back and suspend, where 1 in the earlier tests
    // let it complete.
    MDHCTPENGINE_PlateRecoverySet(2);
    EXPECT_EQ(Send(P, 7511, &a), 0);
    ASSERT_TRUE(AwaitSuspended());
    EXPECT_EQ(Error(P), MDHCTP_ERR_LT_PROMPT_REMOVE);
    // Both resume and media removed are offered while the plate still sits on the table (media
    // flag 1).
    EXPECT_EQ(MDH_Processors[P].buttons, MDH_BUTTON_RESUME | MDH_BUTTON_MEDIA_REMOVED);
    EXPECT_EQ(MDHCTP_MhAuto.media_on_load_table, 1);
    ASSERT_EQ(MDH_SuspendMediaRemovedSend(P), 0);
    ASSERT_TRUE(Await(P));
    EXPECT_EQ(MDHCTP_MhAuto.media_on_load_table, 0);
    // Once the plate is removed, the registration is abandoned, as after releasing an empty table.
    EXPECT_EQ(MDHCTP_LoadTableRegistrationState.load(), MDHCTP_REG_ABANDONED);
}

} // namespace
