// The engine's actuators with simulation off, against the I/O plant: the
// rows move their drives and wait for their sensors, time out on a stuck
// sensor, wait a bypassed one out; the clamp's preconditions, lock retries
// and drum current; the valve exercise; the drum vacuum with a dump valve
// and with two pumps; and "engine time".

#include <gtest/gtest.h>

#include <string>

#include "board/ios/ios.h"
#include "framework/err/err.h"
#include "framework/vbs/vbs.h"
#include "mdhctp_engine_device_fixture.h"

namespace {

using namespace engine_device_test;

void Bypass(const char* point, bool on) {
    IosPointHandle h{};
    ASSERT_EQ(IOS_PointHandleGet(point, &h, false), 0) << point;
    if (on)
        IOS_PointBypassSet(h);
    else
        IOS_PointBypassClear(h);
}

// The drum where the leading-edge clamp opens (the backbone at horizontal
// load).
void DrumAtLec() {
    DrumAt(MDHCTP_Mh.load_pos);
    firmware_test::Advance(2);
}

// ---- The rows ---------------------------------------------------------------------------------

struct Row {
    const char* what;
    bool (*action)();
    const char* on;  // a drive the action leaves on (null: none)
    const char* off; // a drive it leaves off (null: none)
};

// Each action, from the state the one before it left, ends with its drives
// switched and its sensors arrived.
TEST(EngineActuators, RowsMoveTheirDrivesAndWaitForTheSensors) {
    Engine e;
    DrumAtLec();
    // The backbone stands at horizontal load (the three-sensor backbone of
    // this machine shows it on its shared sensor).
    EXPECT_TRUE(MDHCTP_PointRead(MDHIO_BM_SensorHorizontalLoadTiltedUnload));
    EXPECT_FALSE(MDHCTP_PointRead(MDHIO_BM_SensorTiltedLoad));
    EXPECT_FALSE(MDHCTP_PointRead(MDHIO_BM_SensorHorizontalUnload));
    const Row rows[] = {
        {"plate door close", MDHCTPENGINE_PlateDoorClose, "PD_CloseDrive", nullptr},
        {"plate door open", MDHCTPENGINE_PlateDoorOpen, nullptr, "PD_CloseDrive"},
        {"roller off", MDHCTPENGINE_RollerOff, "RLR_OffDrive", "RLR_OnDrive"},
        {"lec init", MDHCTPENGINE_LecInit, "LEC_OffDrive", "LEC_OnDrive"},
        {"roller on", MDHCTPENGINE_RollerOn, "RLR_OnDrive", "RLR_OffDrive"},
        {"roller init", MDHCTPENGINE_RollerInit, "RLR_OffDrive", "RLR_OnDrive"},
        {"lec on", MDHCTPENGINE_LecOn, "LEC_OnDrive", "LEC_OffDrive"},
        {"lec off", MDHCTPENGINE_LecOff, "LEC_OffDrive", "LEC_LockDrive"},
        {"drum to park actuation", MDHCTPENGINE_DrumToParkActuation, nullptr, nullptr},
        {"tec on", MDHCTPENGINE_TecOn, "LEC_OnDrive", "LEC_OffDrive"},
        {"tec unlock", MDHCTPENGINE_TecUnlock, "TEC_UnlockDrive", nullptr},
        {"tec lock", MDHCTPENGINE_TecLock, nullptr, "TEC_UnlockDrive"},
        {"tec off", MDHCTPENGINE_TecOff, "LEC_OffDrive", "LEC_OnDrive"},
        {"away extend", MDHCTPENGINE_AwayWeightExtend, "BAL_AwaySideDrive", nullptr},
        {"away retract", MDHCTPENGINE_AwayWeightRetract, nullptr, "BAL_AwaySideDrive"},
        {"home extend", MDHCTPENGINE_HomeWeightExtend, "BAL_HomeSideDrive", nullptr},
        {"balance init", MDHCTPENGINE_BalanceWeightInit, nullptr, "BAL_HomeSideDrive"},
        {"lec lock", MDHCTPENGINE_LecLock, "LEC_LockDrive", nullptr},
        {"lec unlock", MDHCTPENGINE_LecUnlock, nullptr, "LEC_LockDrive"},
        {"plate door init", MDHCTPENGINE_PlateDoorInit, "PD_CloseDrive", nullptr},
    };
    for (const Row& r : rows) {
        EXPECT_TRUE(e.Run(r.action)) << r.what << ": " << e.Error();
        if (r.on != nullptr) {
            EXPECT_TRUE(Out(r.on)) << r.what << " " << r.on;
        }
        if (r.off != nullptr) {
            EXPECT_FALSE(Out(r.off)) << r.what << " " << r.off;
        }
    }
    EXPECT_TRUE(e.Run(MDHCTPENGINE_PlateDoorClosedCheck));
    EXPECT_TRUE(e.Run(MDHCTPENGINE_RollerOffCheck));
    EXPECT_TRUE(e.Run(MDHCTPENGINE_LecOffCheck));
}

// A move reports its times to its row's statistic; a row whose statistic
// is "the previous one" reports none (the record is cleared after every
// move).
TEST(EngineActuators, MovesReportTheirStatistic) {
    Engine e;
    ASSERT_TRUE(e.Run(MDHCTPENGINE_LecInit));
    VBS_UserLevelSet(VBS_DEBUG);
    firmware_test::ConsoleTake();
    ASSERT_TRUE(e.Run(MDHCTPENGINE_RollerOff));
    std::string shown = firmware_test::ConsoleTake();
    EXPECT_NE(shown.find("Statistic event report, ID=306\n"), std::string::npos) << shown;
    // (The action's own line shows at this level too.)
    EXPECT_NE(shown.find("Roller off\n"), std::string::npos) << shown;
    ASSERT_TRUE(e.Run(MDHCTPENGINE_LecLock));
    shown = firmware_test::ConsoleTake();
    EXPECT_EQ(shown.find("Statistic event report"), std::string::npos) << shown;
}

struct Timeout {
    const char* what;
    bool (*action)();
    const char* sensor; // stuck where it is
    bool stuck_value;
    u16 error;
};

// A sensor that never arrives or never leaves ends the action with its
// row's error, once the row's time-out has passed.
TEST(EngineActuators, AStuckSensorTimesOutWithTheRowsError) {
    Engine e;
    ASSERT_TRUE(e.Run(MDHCTPENGINE_AwayWeightExtend));
    const Timeout rows[] = {
        {"plate door close", MDHCTPENGINE_PlateDoorClose, "PD_SensorClosed", false, 40688},
        {"roller off", MDHCTPENGINE_RollerOff, "RLR_SensorOff", false, 40616},
        {"lec off", MDHCTPENGINE_LecOff, "LEC_SensorOff", false, 40663},
        {"tec unlock", MDHCTPENGINE_TecUnlock, "TEC_SensorLock", true, 40664},
        {"away retract", MDHCTPENGINE_AwayWeightRetract, "BAL_SensorAwaySideRetract", false, 40673},
    };
    for (const Timeout& t : rows) {
        engine_plant::Stick(t.sensor, t.stuck_value);
        firmware_test::Advance(2);
        const UNSIGNED start = NU_Retrieve_Clock();
        EXPECT_FALSE(e.Run(t.action)) << t.what;
        EXPECT_EQ(e.Error(), t.error) << t.what;
        EXPECT_GE(NU_Retrieve_Clock() - start, 80u) << t.what;
        engine_plant::Free(t.sensor);
        EXPECT_TRUE(e.Run(t.action)) << t.what << " " << e.Error();
    }
}

// A bypassed sensor counts as there: the row waits its time-out out and
// succeeds.
TEST(EngineActuators, ABypassedSensorIsWaitedOut) {
    Engine e;
    engine_plant::Stick("PD_SensorClosed", false);
    Bypass("PD_SensorClosed", true);
    EXPECT_TRUE(e.Run(MDHCTPENGINE_PlateDoorClose)) << e.Error();
    EXPECT_TRUE(e.Run(MDHCTPENGINE_PlateDoorClosedCheck));
    Bypass("PD_SensorClosed", false);
    EXPECT_FALSE(e.Run(MDHCTPENGINE_PlateDoorClosedCheck));
    EXPECT_EQ(e.Error(), 40689);
}

// ---- Preconditions ----------------------------------------------------------------------------

// LEC on away from the LEC position fails before any output changes;
// roller on with the LEC open fails with 40677; a weight extends only with
// the drum at rest.
TEST(EngineActuators, ClampAndRollerPreconditions) {
    Engine e;
    ASSERT_TRUE(e.Run(MDHCTPENGINE_RollerOff));
    ASSERT_TRUE(e.Run(MDHCTPENGINE_LecInit));
    DrumAt(MDHCTP_Mh.load_pos + 20000);
    firmware_test::Advance(2);
    EXPECT_FALSE(e.Run(MDHCTPENGINE_LecOn));
    EXPECT_EQ(e.Error(), 40686);
    EXPECT_FALSE(Out("LEC_OnDrive"));
    EXPECT_FALSE(Out("LEC_LockDrive"));

    DrumAtLec();
    ASSERT_TRUE(e.Run(MDHCTPENGINE_LecOn)) << e.Error();
    EXPECT_FALSE(e.Run(MDHCTPENGINE_RollerOn));
    EXPECT_EQ(e.Error(), 40677);
    EXPECT_FALSE(Out("RLR_OnDrive"));
    EXPECT_FALSE(e.Run(MDHCTPENGINE_LecOffCheck));
    EXPECT_EQ(e.Error(), 40677);

    // The roller on the drum: the LEC may not open.
    ASSERT_TRUE(e.Run(MDHCTPENGINE_LecOff));
    ASSERT_TRUE(e.Run(MDHCTPENGINE_RollerOn));
    EXPECT_FALSE(e.Run(MDHCTPENGINE_RollerOffCheck));
    EXPECT_EQ(e.Error(), 40675);
    EXPECT_FALSE(e.Run(MDHCTPENGINE_LecOn));
    EXPECT_EQ(e.Error(), 40675);
}

// ---- Lock retries and drum current ------------------------------------------------------------

void FreeLockSensor(UNSIGNED) {
    engine_plant::Free("LEC_SensorLock");
}

// A lock that sticks on the first try is tried again, and LEC on goes on;
// one that never locks fails LEC on before the drum current changes.
TEST(EngineActuators, LockRetries) {
    Engine e;
    ASSERT_TRUE(e.Run(MDHCTPENGINE_RollerOff));
    ASSERT_TRUE(e.Run(MDHCTPENGINE_LecInit));
    DrumAtLec();
    const s32 configured = DrumCurrent();
    engine_plant::Stick("LEC_SensorLock", false);
    NU_TIMER later{};
    ASSERT_EQ(NU_Create_Timer(&later, "FREELOCK", FreeLockSensor, 0, 100, 0, NU_ENABLE_TIMER),
              NU_SUCCESS);
    EXPECT_TRUE(e.Run(MDHCTPENGINE_LecOn)) << e.Error();
    EXPECT_TRUE(Out("LEC_OnDrive"));
    EXPECT_EQ(DrumCurrent(), MDHCTPENGINE_DRUM_CURRENT_OPEN);
    NU_Delete_Timer(&later);

    ASSERT_TRUE(e.Run(MDHCTPENGINE_LecOff));
    EXPECT_EQ(DrumCurrent(), configured);
    EXPECT_FALSE(Out("LEC_LockDrive"));
    engine_plant::Stick("LEC_SensorLock", false);
    const UNSIGNED start = NU_Retrieve_Clock();
    EXPECT_FALSE(e.Run(MDHCTPENGINE_LecOn));
    EXPECT_EQ(e.Error(), 40663);
    // Three tries of a lock and its retry, 80 ticks each.
    EXPECT_GE(NU_Retrieve_Clock() - start, 6u * 80u);
    EXPECT_FALSE(Out("LEC_OnDrive"));
    EXPECT_EQ(DrumCurrent(), configured);
}

// LEC on raises the drum current while the clamp actuator works; a clamp
// that fails to open leaves the drum with its configured current, not 5 A.
TEST(EngineActuators, DrumCurrentIsRestoredWhenLecOnFails) {
    Engine e;
    ASSERT_TRUE(e.Run(MDHCTPENGINE_RollerOff));
    const s32 configured = DrumCurrent();
    ASSERT_TRUE(e.Run(MDHCTPENGINE_LecInit));
    EXPECT_EQ(MDHCTPENGINE_DrumCurrentRemembered(), configured);
    DrumAtLec();
    engine_plant::Stick("LEC_SensorOn", false);
    EXPECT_FALSE(e.Run(MDHCTPENGINE_LecOn));
    EXPECT_EQ(e.Error(), 40663);
    EXPECT_EQ(DrumCurrent(), configured);
}

// The current remembered is the configured one, even when the working
// value was left changed (a clamp left open before a restart of the
// clamp's init).
TEST(EngineActuators, TheConfiguredDrumCurrentIsRemembered) {
    Engine e;
    const s32 configured = DrumCurrent();
    DrsServoParams params{};
    ASSERT_EQ(DRS_ServoParamsGet(&params), 0);
    params.Icts = MDHCTPENGINE_DRUM_CURRENT_ACTUATING;
    ASSERT_EQ(DRS_ServoParamsSet(&params), 0);
    ASSERT_TRUE(e.Run(MDHCTPENGINE_LecInit));
    EXPECT_EQ(MDHCTPENGINE_DrumCurrentRemembered(), configured);
}

// ---- Valve exercise ---------------------------------------------------------------------------

// The first roller move after start-up works the valve pair (six on-pulses
// before the move's own); the next move does not; after an emergency stop
// has cleared, the next one does again.
TEST(EngineActuators, ValveExerciseRunsOnceAfterStartAndAfterAnEmergencyStop) {
    Engine e;
    io_points::Follow("UI_StartButton2", "RLR_OnDrive", false);
    firmware_test::Advance(2);
    ASSERT_TRUE(e.Run(MDHCTPENGINE_RollerOff));
    EXPECT_EQ(io_points::Rises("RLR_OnDrive"), 6u);
    EXPECT_EQ(MDHCTP_EngineActuated.roller, 1);
    ASSERT_TRUE(e.Run(MDHCTPENGINE_LecInit));
    ASSERT_TRUE(e.Run(MDHCTPENGINE_RollerOn));
    EXPECT_EQ(io_points::Rises("RLR_OnDrive"), 7u);
    MDHCTPUTIL_SafetyStatusCallback(PRD_ABORT_SYSTEM, 35724);
    MDHCTPUTIL_SafetyStatusCallback(PRD_ABORT_SYSTEM, 0);
    EXPECT_EQ(MDHCTP_EngineActuated.roller, 0);
    // From roller on, the train's first pulse finds the drive already on.
    ASSERT_TRUE(e.Run(MDHCTPENGINE_RollerOff));
    EXPECT_EQ(io_points::Rises("RLR_OnDrive"), 12u);
}

// ---- Drum vacuum ------------------------------------------------------------------------------

void DumpValveSet(bool on) {
    u32 config = MDHCTP_MhAuto.hardware_config;
    config = on ? config | MDHCTP_HW_DUMP_VALVE : config & ~MDHCTP_HW_DUMP_VALVE;
    MDHCTP_MhAuto.hardware_config = config;
}

TEST(EngineActuators, DrumVacuumWithADumpValve) {
    Engine e;
    DumpValveSet(true);
    ASSERT_TRUE(e.Run(MDHCTPENGINE_DrumVacuumOn)) << e.Error();
    EXPECT_TRUE(Out("DVP_Pump1"));
    EXPECT_TRUE(e.Run(MDHCTPENGINE_DumpValveOn)) << e.Error();
    EXPECT_TRUE(Out("DVP_Pump2OrDumpValve"));
    EXPECT_TRUE(e.Run(MDHCTPENGINE_DumpValveOff)) << e.Error();
    EXPECT_FALSE(Out("DVP_Pump2OrDumpValve"));
    EXPECT_TRUE(e.Run(MDHCTPENGINE_DrumVacuumOff)) << e.Error();
    EXPECT_FALSE(Out("DVP_Pump1"));
    // A vacuum that never builds up.
    engine_plant::VacuumSet(100, 100);
    EXPECT_FALSE(e.Run(MDHCTPENGINE_DrumVacuumOn));
    EXPECT_EQ(e.Error(), 40729);
    EXPECT_TRUE(e.Run(MDHCTPENGINE_DrumVacuumInit));
    EXPECT_FALSE(Out("DVP_Pump1"));
    DumpValveSet(false);
}

// Two pumps: the second starts after the first; the dump valve steps pass
// at once without touching the second pump's output.
TEST(EngineActuators, DrumVacuumWithTwoPumps) {
    Engine e;
    DumpValveSet(false);
    ASSERT_TRUE(e.Run(MDHCTPENGINE_DrumVacuumOn)) << e.Error();
    EXPECT_TRUE(Out("DVP_Pump1"));
    EXPECT_TRUE(Out("DVP_Pump2OrDumpValve"));
    VBS_UserLevelSet(VBS_DEBUG);
    firmware_test::ConsoleTake();
    EXPECT_TRUE(e.Run(MDHCTPENGINE_DumpValveOff));
    EXPECT_TRUE(e.Run(MDHCTPENGINE_DumpValveOffNoWait));
    EXPECT_TRUE(Out("DVP_Pump2OrDumpValve"));
    const std::string shown = firmware_test::ConsoleTake();
    EXPECT_EQ(shown.find("dump valve"), std::string::npos) << shown;
    EXPECT_TRUE(e.Run(MDHCTPENGINE_DrumVacuumOff)) << e.Error();
    EXPECT_FALSE(Out("DVP_Pump1"));
    EXPECT_FALSE(Out("DVP_Pump2OrDumpValve"));
    EXPECT_TRUE(e.Run(MDHCTPENGINE_DumpValveOn));
    EXPECT_FALSE(Out("DVP_Pump2OrDumpValve"));
}

// ---- Engine time ------------------------------------------------------------------------------

TEST(EngineActuators, EngineTimeReportsEveryActuator) {
    Engine e;
    ASSERT_TRUE(e.Run(MDHCTPENGINE_RollerOff));
    ASSERT_TRUE(e.Run(MDHCTPENGINE_LecInit));
    firmware_test::ConsoleTake();
    ASSERT_TRUE(e.Run(MDHCTPENGINE_TimeMeasure)) << e.Error();
    const std::string shown = firmware_test::ConsoleTake();
    EXPECT_NE(shown.find("NOTE: The Post Delays are included in the reported times"),
              std::string::npos);
    for (const char* line :
         {"LEC on time                   : ", "( Timeout: 5000 ms, Post Delay: 1000 ms )",
          "Backbone tilted load->center-back time: ", "Balance weight home side retract time",
          "Plate door close time"}) {
        EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
    }
}

// An autoloader has no plate door to time.
TEST(EngineActuators, EngineTimeOnAnAutoloaderLeavesThePlateDoorOut) {
    Engine e(true);
    ASSERT_TRUE(e.Run(MDHCTPENGINE_RollerOff));
    ASSERT_TRUE(e.Run(MDHCTPENGINE_LecInit));
    firmware_test::ConsoleTake();
    ASSERT_TRUE(e.Run(MDHCTPENGINE_TimeMeasure)) << e.Error();
    const std::string shown = firmware_test::ConsoleTake();
    EXPECT_NE(shown.find("Balance weight home side retract time"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Plate door"), std::string::npos) << shown;
}

// The first failing action ends the report with its own line.
TEST(EngineActuators, EngineTimeStopsAtTheFirstFailure) {
    Engine e;
    ASSERT_TRUE(e.Run(MDHCTPENGINE_RollerOff));
    ASSERT_TRUE(e.Run(MDHCTPENGINE_LecInit));
    engine_plant::Stick("TEC_SensorUnlock", false);
    firmware_test::ConsoleTake();
    EXPECT_FALSE(e.Run(MDHCTPENGINE_TimeMeasure));
    const std::string shown = firmware_test::ConsoleTake();
    EXPECT_NE(shown.find("TEC on time"), std::string::npos) << shown;
    EXPECT_NE(shown.find("TEC unlock failed\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("TEC lock time"), std::string::npos) << shown;
}

// With a plate held on the drum by its leading edge only, "engine time"
// refuses before anything moves.
TEST(EngineActuators, EngineTimeNeedsNoPlateOnTheDrum) {
    Engine e;
    ASSERT_TRUE(RunAs(ENGINE, [] {
                    return MDHCTPUTIL_MediaInEngineSet(ENGINE, MDHCTP_MEDIA_PARTLY_ON_DRUM);
                }) == 1);
    EXPECT_FALSE(e.Run(MDHCTPENGINE_TimeMeasure));
    EXPECT_EQ(e.Error(), 40629);
    EXPECT_FALSE(Out("LEC_OnDrive"));
    EXPECT_FALSE(Out("RLR_OffDrive"));
}

// ---- Simulation -------------------------------------------------------------------------------

TEST(EngineActuators, SimulatedActionsOnlyTrace) {
    Engine e;
    Simulate(true);
    for (bool (*action)() :
         {MDHCTPENGINE_LecOn, MDHCTPENGINE_RollerOn, MDHCTPENGINE_TecOn, MDHCTPENGINE_DrumVacuumOn,
          MDHCTPENGINE_AwayWeightExtend, MDHCTPENGINE_PlateDoorClosedCheck}) {
        EXPECT_TRUE(e.Run(action));
    }
    EXPECT_FALSE(Out("LEC_OnDrive"));
    EXPECT_FALSE(Out("RLR_OnDrive"));
    EXPECT_FALSE(Out("DVP_Pump1"));
}

} // namespace
