// The device-action kit: actuator rows against sensors and bypasses, the
// command checks, the stepper routines' targets, and the console's service
// jog and move of the tables and the ejector.

#include <gtest/gtest.h>

#include <string>

#include "framework/vbs/vbs.h"
#include "mdhctp_cassette_fixture.h"

namespace {

using namespace cassette_test;

struct Sent {
    double absolute = -1.0;
    double relative = -1.0;
};
Sent g_sent;

u16 FakeAbsolute(const SmcMotorHandle*, double, double, double position, uword, SmcCallback) {
    g_sent.absolute = position;
    return 7777;
}

u16 FakeRelative(const SmcMotorHandle*, double, double, double distance, uword, SmcCallback) {
    g_sent.relative = distance;
    return 7777;
}

TEST(MdhctpKit, StepperTargetsOfZeroBecomeOneMicronAndMovesCheckTheInit) {
    Boot(false);
    const MDH_StepperService saved = MDH_Stepper;
    MDH_Stepper.move_absolute = FakeAbsolute;
    MDH_Stepper.move_relative = FakeRelative;
    MDH_StepperMotion m = MDHCTP_Steppers[MDHCTP_MOTOR_FETCHER];
    m.processor = MDHCTP_FETCHER;

    EXPECT_FALSE(MDHCTPKIT_Jog(&m, 0.0, 100.0, 300.0, true));
    EXPECT_DOUBLE_EQ(g_sent.relative, 0.001);
    EXPECT_EQ(Error(MDHCTP_FETCHER), 7777);
    EXPECT_FALSE(MDHCTPKIT_MoveTo(&m, 0.0, 100.0, 300.0, true));
    EXPECT_DOUBLE_EQ(g_sent.absolute, 0.001);
    EXPECT_FALSE(MDHCTPKIT_MoveTo(&m, 25.5, 100.0, 300.0, true));
    EXPECT_DOUBLE_EQ(g_sent.absolute, 25.5);

    // Not initialised: refused before anything is sent.
    MDHCORE_FlagSet(MDHCTP_FETCHER, MDH_FLAG_INITIALIZED, false);
    g_sent = Sent{};
    EXPECT_FALSE(MDHCTPKIT_MoveTo(&m, 10.0, 100.0, 300.0, true, 45801));
    EXPECT_EQ(Error(MDHCTP_FETCHER), 45801);
    EXPECT_DOUBLE_EQ(g_sent.absolute, -1.0);
    MDH_Stepper = saved;
}

TEST(MdhctpKit, RowsAreAlreadyThereWhenDrivesAndSensorsShowTheTarget) {
    Boot(false);
    constexpr MdhctpActuatorRow row = {
        .slot = {{.on = MDHIO_MCU_CassetteLockDrive,
                  .off = MDHIO_MCU_CassetteEjectDrive,
                  .arrive = MDHIO_MCU_SensorLockCylinder1,
                  .leave = MDHIO_MCU_SensorCassetteOut}},
        .timeout = 100,
    };
    struct Case {
        bool lock_drive, eject_drive, cylinder, out, bypass_cylinder, there;
    };
    const Case cases[] = {
        {true, false, true, false, false, true}, {false, false, true, false, false, false},
        {true, true, true, false, false, false}, {true, false, false, false, false, false},
        {true, false, true, true, false, false}, {true, false, false, false, true, true},
    };
    IosPointHandle cylinder{};
    ASSERT_EQ(IOS_PointHandleGet("MCU_SensorLockCylinder1", &cylinder, false), 0);
    for (const Case& c : cases) {
        MDHCTP_OutputWrite(MDHIO_MCU_CassetteLockDrive, c.lock_drive);
        MDHCTP_OutputWrite(MDHIO_MCU_CassetteEjectDrive, c.eject_drive);
        In("MCU_SensorLockCylinder1", c.cylinder);
        In("MCU_SensorCassetteOut", c.out);
        if (c.bypass_cylinder)
            ASSERT_EQ(IOS_PointBypassSet(cylinder), 0);
        else
            IOS_PointBypassClear(cylinder);
        EXPECT_EQ(MDHCTPKIT_RowAlreadyThere(row), c.there)
            << c.lock_drive << c.eject_drive << c.cylinder << c.out << c.bypass_cylinder;
    }
}

bool Checked(u16 p, MdhctpCheck kind) {
    return MDHCTPKIT_CommandCheck(p, "Test", kind);
}

TEST(MdhctpKit, CommandChecksRefuseOnTheirOwnConditions) {
    Boot(false);
    const auto fetcher = [](MdhctpCheck kind) {
        return RunAs(MDHCTP_FETCHER, [kind] { return Checked(MDHCTP_FETCHER, kind); });
    };
    EXPECT_EQ(fetcher(MdhctpCheck::ABORT), 1);
    // The slipsheet remover's check also refuses on the cassette unit's abort.
    MDH_Processors[MDHCTP_CASSETTE].pending_abort = MDH_USER_ABORT_CODE;
    EXPECT_EQ(fetcher(MdhctpCheck::ABORT), 1);
    EXPECT_EQ(fetcher(MdhctpCheck::WITH_CASSETTE), MDH_ERR_ABORTED);
    MDH_Processors[MDHCTP_CASSETTE].pending_abort = 0;

    // The load table's previous fault forces a cleanup only with media on it.
    const auto load_table = [] {
        return RunAs(MDHCTP_LOAD_TABLE,
                     [] { return Checked(MDHCTP_LOAD_TABLE, MdhctpCheck::PREVIOUS_FAULT); });
    };
    MDHCTP_LoadTablePreviousFault = 1;
    MDHCTP_MhAuto.media_on_load_table = 0;
    EXPECT_EQ(load_table(), 1);
    EXPECT_EQ(MDHCTP_LoadTablePreviousFault, 0);
    MDHCTP_LoadTablePreviousFault = 1;
    MDHCTP_MhAuto.media_on_load_table = 1;
    EXPECT_EQ(load_table(), MDH_ERR_ABORTED);
    EXPECT_EQ(load_table(), 1);
}

// The load table, the unload table and the ejector run their own command
// check before a service jog or move: the action's line is traced, and a
// pending abort (or, on the load table, a plate left on it after a fault)
// refuses the motion before anything reaches the stepper.
TEST(MdhctpKit, ServiceJogsAndMovesOfTheTablesAndTheEjectorRunTheirCommandCheck) {
    Boot(false);
    const MDH_StepperService saved = MDH_Stepper;
    MDH_Stepper.move_absolute = FakeAbsolute;
    MDH_Stepper.move_relative = FakeRelative;
    VBS_SubsystemLevelSet(MDH_SUBSYSTEM_ID, VBS_LEVEL_SERVICE);
    struct Case {
        u16 p;
        u16 code;
        bool jog;
        const char* text;
    };
    const Case cases[] = {
        {MDHCTP_LOAD_TABLE, 7544, true, "Load table jog"},
        {MDHCTP_LOAD_TABLE, 7545, false, "Load table move to position"},
        {MDHCTP_UNLOAD_TABLE, 7832, true, "Unload table jog"},
        {MDHCTP_UNLOAD_TABLE, 7834, false, "Unload table move to position"},
        {MDHCTP_EJECTOR, 12813, true, "Ejector jog"},
        {MDHCTP_EJECTOR, 12814, false, "Ejector move to position"},
    };
    MdhctpServiceMove pair{12000, 0};
    MDS_Arguments a = Arguments(1);
    a.motion_parameters = &pair;
    const auto sent = [](const Case& c) {
        return c.jog ? g_sent.relative == 12.0 : g_sent.absolute == 12.0;
    };
    for (const Case& c : cases) {
        MDHCORE_FlagSet(c.p, MDH_FLAG_INITIALIZED, true);
        g_sent = Sent{};
        firmware_test::ConsoleTake();
        ASSERT_EQ(Send(c.p, c.code, &a), 0);
        ASSERT_TRUE(Await(c.p)) << c.text;
        EXPECT_EQ(FinalOf(c.p)->code, 7777) << c.text;
        EXPECT_TRUE(sent(c)) << c.text;
        const std::string shown = firmware_test::ConsoleTake();
        EXPECT_NE(shown.find(std::string(c.text) + "\n"), std::string::npos) << shown;

        MDH_Processors[c.p].pending_abort = MDH_USER_ABORT_CODE;
        g_sent = Sent{};
        ASSERT_EQ(Send(c.p, c.code, &a), 0);
        ASSERT_TRUE(Await(c.p)) << c.text;
        MDH_Processors[c.p].pending_abort = 0;
        EXPECT_NE(FinalOf(c.p)->code, 1) << c.text;
        EXPECT_FALSE(sent(c)) << c.text;
        const std::string refused = "Error detected - not doing command (" + std::string(c.text);
        EXPECT_NE(firmware_test::ConsoleTake().find(refused), std::string::npos) << c.text;
    }

    // A plate left on the load table after a fault: the jog is refused for
    // the release to clear the table.
    MDHCTP_LoadTablePreviousFault = 1;
    MDHCTP_MhAuto.media_on_load_table = 1;
    g_sent = Sent{};
    ASSERT_EQ(Send(MDHCTP_LOAD_TABLE, 7544, &a), 0);
    ASSERT_TRUE(Await(MDHCTP_LOAD_TABLE));
    EXPECT_EQ(FinalOf(MDHCTP_LOAD_TABLE)->code, MDH_ERR_ABORTED);
    EXPECT_DOUBLE_EQ(g_sent.relative, -1.0);
    EXPECT_EQ(MDHCTP_LoadTablePreviousFault, 0);
    MDH_Stepper = saved;
}

// A simulated machine moves nothing, but its load table still refuses to
// jog or move a plate left on it by a fault: the release must clear it.
// Without a plate, the fault is only cleared and the command runs.
TEST(MdhctpKit, ASimulatedLoadTableRefusesToMoveAPlateLeftByAFault) {
    Boot(true);
    struct Case {
        u16 code;
        u8 plate;
        u16 answer;
    };
    const Case cases[] = {
        {7544, 1, MDH_ERR_ABORTED},
        {7545, 1, MDH_ERR_ABORTED},
        {7544, 0, 1},
        {7545, 0, 1},
    };
    MdhctpServiceMove pair{12000, 0};
    MDS_Arguments a = Arguments(1);
    a.motion_parameters = &pair;
    for (const Case& c : cases) {
        const std::string what =
            std::to_string(c.code) + (c.plate != 0 ? " with a plate" : " without a plate");
        MDHCTP_LoadTablePreviousFault = 1;
        MDHCTP_MhAuto.media_on_load_table = c.plate;
        ASSERT_EQ(Send(MDHCTP_LOAD_TABLE, c.code, &a), 0) << what;
        ASSERT_TRUE(Await(MDHCTP_LOAD_TABLE)) << what;
        EXPECT_EQ(FinalOf(MDHCTP_LOAD_TABLE)->code, c.answer) << what;
        EXPECT_EQ(MDHCTP_LoadTablePreviousFault, 0) << what;
    }
}

} // namespace
