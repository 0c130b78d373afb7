// The trailing-edge clamp transfer with simulation off: the stored state
// reconciled with the clamp sensor, get and put with their variants at
// drum positions either side of 0, the failures that leave the clamp
// actuator closed, and the checks of the step tables.

#include <gtest/gtest.h>

#include "mdhctp_engine_mech_fixture.h"

#include "plot/drs/drs.h"
#include "support/drum_model.h"
#include "support/engine_plant.h"
#include "support/motion_server.h"

namespace {

using namespace engine_test;

constexpr MdhctpIo CLAMP = MDHIO_TEC_SensorClamp;

struct Stored {
    u8 on_drum;
    s32 position;
};

Stored StoredNow() {
    return {MDHCTP_Mh.te_clamps_on_drum, MDHCTP_Mh.te_clamp_pos};
}

// The clamp mechanism: the clamp actuator's sensors follow its drive, the
// TEC lock's sensors follow the unlock drive, and the clamps sit on the
// backbone (their sensor on) while the TEC lock holds them.
struct Clamps : ::testing::Test {
    void SetUp() override {
        Boot();
        io_points::Follow("LEC_SensorOn", "LEC_OnDrive", false);
        io_points::Follow("LEC_SensorOff", "LEC_OnDrive", true);
        io_points::Follow("TEC_SensorLock", "TEC_UnlockDrive", true);
        io_points::Follow("TEC_SensorClamp", "TEC_UnlockDrive", true);
        io_points::Follow("TEC_SensorUnlock", "TEC_UnlockDrive", false);
        MDHCTP_OutputWrite(MDHIO_LEC_OffDrive, true);
        // The backbone at horizontal load, where the clamp positions have
        // no backbone offset.
        engine_plant::BackboneAtHorizontalLoad();
        for (const char* sensor :
             {"BM_SensorHorizontalUnload", "BM_SensorTiltedUnload", "BM_SensorTiltedLoad"})
            io_points::InputSet(sensor, false);
        io_points::InputSet("BM_SensorHorizontalLoad", true);
        MDHCTP_EngineActuated.lec = 1; // the valve exercise has its own test
        firmware_test::Advance(2);
        ASSERT_EQ(server_test::Call_(
                      [] { return DRS_DrumInit(server_test::Client(1), server_test::Record); }),
                  0);
        ASSERT_TRUE(server_test::AnswersAwait(1, 2000));
        drum_model::Attach();
        // The clamps start on the backbone.
        StoreState(false, MDHCTP_TEC_POS_NONE);
    }
    void TearDown() override {
        drum_model::Detach();
        io_points::DevicesStop();
        Bypass(CLAMP, false);
    }

    static void StoreState(bool on_drum, s32 position) {
        ASSERT_EQ(Act([=] {
                      return MDHCTPUTIL_TEClampsOnDrumSet(on_drum) &&
                             MDHCTPUTIL_TEClampPosSet(position);
                  }),
                  OK);
    }

    static void DrumTo(s32 position) {
        ASSERT_EQ(Act([=] { return MDHCTPENGINE_DrumMove(position, 18000, true); }), OK);
    }

    static s32 Drum() { return drum_model::Position(); }
};

// Millidegrees apart on the drum's circle.
s32 Apart(s32 a, s32 b) {
    const s32 d = ((a - b) % 360000 + 360000) % 360000;
    return d > 180000 ? 360000 - d : d;
}

TEST_F(Clamps, StateFollowsTheSensorUnlessItIsBypassed) {
    struct Case {
        bool bypassed;
        bool on_backbone; // the sensor
        Stored before;
        bool on_drum; // the answer
        Stored after;
    };
    const Case cases[] = {
        {false, true, {1, 12345}, false, {0, -1000}}, {false, false, {0, -1000}, true, {1, -1000}},
        {false, true, {0, -1000}, false, {0, -1000}}, {false, false, {1, 12345}, true, {1, 12345}},
        {true, true, {1, 12345}, true, {1, 12345}},   {true, false, {0, -1000}, false, {0, -1000}},
    };
    io_points::DevicesStop(); // the sensor as each case sets it
    for (const Case& c : cases) {
        StoreState(c.before.on_drum != 0, c.before.position);
        Input(CLAMP, c.on_backbone);
        Bypass(CLAMP, c.bypassed);
        firmware_test::Advance(2);
        const Outcome o = Try(MDHCTPENGINE_TecClampsStateCheck);
        EXPECT_EQ(o.ok, c.on_drum);
        EXPECT_EQ(StoredNow().on_drum, c.after.on_drum);
        EXPECT_EQ(StoredNow().position, c.after.position);
    }
}

TEST_F(Clamps, PutAndGetAtDrumPositionsEitherSideOfZero) {
    for (s32 at : {359900, 100}) {
        DrumTo(at);
        ASSERT_LE(Apart(Drum(), at), 50);
        const s32 drum = Drum();
        ASSERT_EQ(Act(MDHCTPENGINE_TecPutClamps), OK);
        EXPECT_EQ(StoredNow().on_drum, 1);
        EXPECT_EQ(StoredNow().position, drum);
        EXPECT_FALSE(MDHCTP_PointRead(MDHIO_LEC_OnDrive)); // actuator closed again
        EXPECT_TRUE(MDHCTP_PointRead(MDHIO_TEC_UnlockDrive));

        ASSERT_EQ(Act(MDHCTPENGINE_TecGetClamps), OK);
        EXPECT_EQ(StoredNow().on_drum, 0);
        EXPECT_EQ(StoredNow().position, MDHCTP_TEC_POS_NONE);
        EXPECT_FALSE(MDHCTP_PointRead(MDHIO_LEC_OnDrive));
        EXPECT_FALSE(MDHCTP_PointRead(MDHIO_TEC_UnlockDrive));
    }
    EXPECT_EQ(io_points::Rises("LEC_OnDrive"), 4u);
}

TEST_F(Clamps, PutWithTheClampsAlreadyOnTheDrumComparesOnTheCircle) {
    DrumTo(100);
    ASSERT_EQ(Act(MDHCTPENGINE_TecPutClamps), OK);
    const u32 opened = io_points::Rises("LEC_OnDrive");
    struct Case {
        s32 stored;
        bool ok;
    };
    // The drum stands at 0.1 degrees.
    const Case cases[] = {
        {359900, true},                               // 0.2 degrees apart across 0
        {359700, true}, {500, true}, {359400, false}, // 0.7 degrees apart across 0
        {800, false},
    };
    for (const Case& c : cases) {
        StoreState(true, c.stored);
        const Outcome o = Try(MDHCTPENGINE_TecPutClamps);
        EXPECT_EQ(o.ok, c.ok) << c.stored;
        if (!c.ok) {
            EXPECT_EQ(o.error, MDHCTP_ERR_CLAMPS_POSITION);
            EXPECT_EQ(o.buttons, MDH_BUTTON_RELEASE);
        }
        EXPECT_EQ(StoredNow().position, c.stored); // nothing stored
    }
    EXPECT_EQ(io_points::Rises("LEC_OnDrive"), opened); // nothing switched

    // The forced put does not ask: it puts again and stores the drum's
    // position.
    StoreState(true, 359400);
    ASSERT_EQ(Act(MDHCTPENGINE_TecPutClampsForce), OK);
    EXPECT_LE(Apart(StoredNow().position, 100), 50);
    EXPECT_EQ(io_points::Rises("LEC_OnDrive"), opened + 1);
}

TEST_F(Clamps, GetWithTheClampsOnTheBackboneOnlyForcedSwitches) {
    ASSERT_EQ(Act(MDHCTPENGINE_TecGetClamps), OK);
    EXPECT_EQ(io_points::Rises("LEC_OnDrive"), 0u);
    ASSERT_EQ(Act(MDHCTPENGINE_TecGetClampsForce), OK);
    EXPECT_EQ(io_points::Rises("LEC_OnDrive"), 1u);
    EXPECT_EQ(StoredNow().on_drum, 0);
}

TEST_F(Clamps, GetWhoseUnlockTimesOutClosesTheActuatorAndReportsTheUnlock) {
    // The TEC lock's unlock sensor never comes on; the clamps are on the
    // drum.
    io_points::DevicesStop();
    io_points::Follow("LEC_SensorOn", "LEC_OnDrive", false);
    io_points::Follow("LEC_SensorOff", "LEC_OnDrive", true);
    Input(CLAMP, false);
    Input(MDHIO_TEC_SensorLock, false);
    Input(MDHIO_TEC_SensorUnlock, false);
    firmware_test::Advance(2);
    StoreState(true, 5000);
    const Outcome o = Try(MDHCTPENGINE_TecGetClamps);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, 40664);
    EXPECT_EQ(io_points::Rises("LEC_OnDrive"), 1u);
    EXPECT_FALSE(MDHCTP_PointRead(MDHIO_LEC_OnDrive));
    EXPECT_TRUE(MDHCTP_PointRead(MDHIO_LEC_OffDrive));
    EXPECT_EQ(StoredNow().on_drum, 1);
    EXPECT_EQ(StoredNow().position, 5000);
}

TEST_F(Clamps, BypassedSensorTransfersTrustTheStoredState) {
    io_points::DevicesStop();
    io_points::Follow("LEC_SensorOn", "LEC_OnDrive", false);
    io_points::Follow("LEC_SensorOff", "LEC_OnDrive", true);
    io_points::Follow("TEC_SensorLock", "TEC_UnlockDrive", true);
    io_points::Follow("TEC_SensorUnlock", "TEC_UnlockDrive", false);
    Input(CLAMP, true); // reads "on the backbone" throughout
    Bypass(CLAMP, true);
    DrumTo(330000);
    ASSERT_EQ(Act(MDHCTPENGINE_TecPutClamps), OK);
    EXPECT_EQ(StoredNow().on_drum, 1);
    EXPECT_LE(Apart(StoredNow().position, 330000), 50);
    ASSERT_EQ(Act(MDHCTPENGINE_TecGetClamps), OK);
    EXPECT_EQ(StoredNow().on_drum, 0);
    // Stored on the backbone: the get has nothing to do.
    const u32 opened = io_points::Rises("LEC_OnDrive");
    ASSERT_EQ(Act(MDHCTPENGINE_TecGetClamps), OK);
    EXPECT_EQ(io_points::Rises("LEC_OnDrive"), opened);
}

TEST_F(Clamps, VariantsTurnTheDrumFirst) {
    // Saved: back to where the clamps were put on (outside the arc where
    // the clamps may not be actuated, from the park position to beyond the
    // shortest plate).
    DrumTo(330000);
    ASSERT_EQ(Act(MDHCTPENGINE_TecPutClamps), OK);
    const s32 saved = StoredNow().position;
    DrumTo(250000);
    ASSERT_EQ(Act(MDHCTPENGINE_TecGetClampsSaved), OK);
    EXPECT_LE(Apart(Drum(), saved), 50);
    EXPECT_EQ(StoredNow().on_drum, 0);

    // Park: to the park position, then the forced get (which switches
    // although the clamps are on the backbone already).
    const u32 opened = io_points::Rises("LEC_OnDrive");
    ASSERT_EQ(Act(MDHCTPENGINE_TecGetClampsPark), OK);
    EXPECT_LE(Apart(Drum(), MDHCTP_Mh.tec_park_pos), 50);
    EXPECT_EQ(io_points::Rises("LEC_OnDrive"), opened + 1);

    // Service park: the park actuation position, 2 mm of surface before it.
    const s32 actuation =
        MDHCTP_Mh.tec_park_pos - static_cast<s32>(MDHUTIL_CalculatePositionFromOffset(0, 2000));
    ASSERT_EQ(Act(MDHCTPENGINE_TecPutClampsServicePark), OK);
    EXPECT_LE(Apart(Drum(), actuation), 50);
    EXPECT_EQ(StoredNow().on_drum, 1);
    DrumTo(10000);
    ASSERT_EQ(Act(MDHCTPENGINE_TecGetClampsServicePark), OK);
    EXPECT_LE(Apart(Drum(), actuation), 50);
    EXPECT_EQ(StoredNow().on_drum, 0);
}

TEST_F(Clamps, BackboneChecksFollowTheSensorOrTheStoredStateWhenBypassed) {
    io_points::DevicesStop();
    struct Case {
        bool bypassed;
        bool on_backbone;
        u8 on_drum;
        bool on_check; // passes "on the backbone"
        bool off_check;
    };
    const Case cases[] = {
        {false, true, 0, true, false},  {false, true, 1, true, false},
        {false, false, 1, false, true}, {false, false, 0, false, true},
        {true, true, 1, false, true},   {true, false, 0, true, false},
    };
    for (const Case& c : cases) {
        StoreState(c.on_drum != 0, c.on_drum != 0 ? 1000 : MDHCTP_TEC_POS_NONE);
        Input(CLAMP, c.on_backbone);
        Bypass(CLAMP, c.bypassed);
        firmware_test::Advance(2);
        const Outcome on = Try(MDHCTPENGINE_TeClampsOnBackboneCheck);
        EXPECT_EQ(on.ok, c.on_check);
        if (!on.ok) {
            EXPECT_EQ(on.error, MDHCTP_ERR_CLAMPS_NOT_ON_BACKBONE);
            EXPECT_EQ(on.buttons, MDHCTP_BUTTONS_13);
        }
        const Outcome off = Try(MDHCTPENGINE_TeClampsNotOnBackboneCheck);
        EXPECT_EQ(off.ok, c.off_check);
        if (!off.ok) {
            EXPECT_EQ(off.error, MDHCTP_ERR_CLAMPS_ON_BACKBONE);
            EXPECT_EQ(off.buttons, MDHCTP_BUTTONS_13);
        }
    }
}

TEST_F(Clamps, PositionCheckWantsTheClampsAtThePlatesTrailingEdgeOnTheCircle) {
    io_points::DevicesStop();
    Input(CLAMP, false);
    firmware_test::Advance(2);
    // The clamps' place for a 700 mm plate, 0.2 degrees before 0.
    MDS_Arguments plate = cassette_test::Arguments(1);
    plate.mainscan_mm = 700;
    const s32 behind = static_cast<s32>(
        MDHUTIL_CalculatePositionFromOffset(MDHUTIL_CalculatePositionFromOffset(0, 60150), 700000));
    const s32 load_pos = ((359800 - behind) % 360000 + 360000) % 360000;
    ASSERT_EQ(Act([=] {
                  return MDHCTPUTIL_LoadPosSet(load_pos) &&
                         MDHCTPUTIL_BMHorizontalUnloadOffsetSet(0);
              }),
              OK);
    struct Case {
        s32 stored;
        bool ok;
    };
    const Case cases[] = {{359800, true}, {200, true},     {359400, true},
                          {400, false},   {359000, false}, {-1000, false}};
    for (const Case& c : cases) {
        StoreState(true, c.stored);
        const Outcome o = Try(MDHCTPENGINE_TeClampsPositionCheck, &plate);
        EXPECT_EQ(o.ok, c.ok) << c.stored;
        if (!c.ok) {
            EXPECT_EQ(o.error, MDHCTP_ERR_CLAMPS_POSITION);
            EXPECT_EQ(o.buttons, MDH_BUTTON_RELEASE);
        }
    }
    // On the backbone: the position does not matter.
    Input(CLAMP, true);
    firmware_test::Advance(2);
    StoreState(true, 359800);
    const Outcome o = Try(MDHCTPENGINE_TeClampsPositionCheck, &plate);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, MDHCTP_ERR_CLAMPS_ON_BACKBONE);
}

TEST_F(Clamps, SimulatedTransfersOnlyStoreTheState) {
    cassette_test::Simulate(true);
    DrumTo(123000);
    ASSERT_EQ(Act(MDHCTPENGINE_TecPutClamps), OK);
    EXPECT_EQ(StoredNow().on_drum, 1);
    EXPECT_LE(Apart(StoredNow().position, 123000), 50);
    ASSERT_EQ(Act(MDHCTPENGINE_TecGetClamps), OK);
    EXPECT_EQ(StoredNow().on_drum, 0);
    EXPECT_EQ(StoredNow().position, MDHCTP_TEC_POS_NONE);
    EXPECT_EQ(io_points::Rises("LEC_OnDrive"), 0u);
}

} // namespace
