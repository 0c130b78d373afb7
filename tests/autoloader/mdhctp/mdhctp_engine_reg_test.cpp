// The engine's registration: the load middle table's error classifiers, the
// continuity check against a pin model (the block monitor and the pins
// react to the leading-edge clamp closing), the secondary init, and the
// autoloader verification against the load table's handshake word.

#include <gtest/gtest.h>

#include <string>

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "framework/vbs/vbs.h"
#include "mdhctp_engine_device_fixture.h"

namespace {

using namespace cassette_test;

// The engine's selector; every command, error, flag and processor lookup below goes through it.
constexpr u16 E = MDHCTP_ENGINE;

// The pins the planner gives plate 1 and plate 2.
u8 g_pins[2][2] = {{1, 3}, {4, 5}};
// Installed as MDHCTPENGINE_PinsGet, so every registration step asks this model for a plate's
// pins. `plate` is 1 or 2 and picks the row of g_pins, and the other arguments are ignored. With
// the defaults, plate 2 gets pins 4 and 5. It always returns 0 and writes both pins.
u16 PinsModel(u8 plate, u8, u32, u8, u8* a, u8* b) {
    *a = g_pins[plate - 1][0];
    *b = g_pins[plate - 1][1];
    return 0;
}

// The plate against the pins while the leading-edge clamp closes: once
// LEC_OffDrive is on, the block monitor drops after `block_drop` ticks
// (never at 0) and each pin sensor after its `pin_drop` (never at 0).
struct RegPlant {
    // `lec` is only read, and the monitor and the three sensors are only driven low. Their
    // starting levels come from the test through In, never from here.
    io_points::Handle lec, monitor, sensor[3];
    u32 block_drop = 0;
    u32 pin_drop[3] = {0, 0, 0};
    // Ticks since LEC_OffDrive came on. It is reset to 0 whenever the drive is off, so every
    // closing counts from zero.
    u32 closing = 0;
    // g_plant lives for the whole process, so the timer is created once and `created` keeps later
    // PlantStart calls from creating it again.
    NU_TIMER timer{};
    bool created = false;
};
RegPlant g_plant;

// Runs on every tick of the timer: initial time 1, reschedule 1. Drops are one-way; an input
// dropped here stays low until the test raises it again.
void PlantTick(UNSIGNED) {
    RegPlant& p = g_plant;
    // With the clamp not closing, nothing is dropped.
    if (!io_points::OutputGet(p.lec)) {
        p.closing = 0;
        return;
    }
    // With block_drop 3, the monitor falls on the third tick the drive is on, when closing reaches
    // 3.
    ++p.closing;
    // A schedule of 0 means the input never drops.
    if (p.block_drop != 0 && p.closing >= p.block_drop)
        io_points::InputSet(p.monitor, false);
    for (u32 i = 0; i < 3; ++i) {
        if (p.pin_drop[i] != 0 && p.closing >= p.pin_drop[i])
            io_points::InputSet(p.sensor[i], false);
    }
}

// Resolves the handles and takes the schedule on every call, so each case can start a fresh plant.
// The ASSERT_EQ leaves this function early if the timer cannot be made.
void PlantStart(u32 block_drop, u32 drop0, u32 drop1, u32 drop2) {
    RegPlant& p = g_plant;
    p.lec = io_points::Resolve("LEC_OffDrive");
    p.monitor = io_points::Resolve("REG_&Monitor");
    p.sensor[0] = io_points::Resolve("REG_Sensor0");
    p.sensor[1] = io_points::Resolve("REG_Sensor1");
    p.sensor[2] = io_points::Resolve("REG_Sensor2");
    p.block_drop = block_drop;
    p.pin_drop[0] = drop0;
    p.pin_drop[1] = drop1;
    p.pin_drop[2] = drop2;
    if (!p.created) {
        ASSERT_EQ(NU_Create_Timer(&p.timer, "REGPLANT", PlantTick, 0, 1, 1, NU_ENABLE_TIMER),
                  NU_SUCCESS);
        p.created = true;
    }
}

// Boots the default machine with the engine out of simulation and the pins
// from the model.
void BootEngine() {
    // The engine's device machine (safety loop made, the clamps' and the
    // backbone's sensors following their drives, a drum that turns) for the
    // rest of the process.
    static engine_device_test::Engine* machine = nullptr;
    // Each call builds a new machine and overwrites the pointer.
    machine = new engine_device_test::Engine(false);
    // From here the pins come from g_pins, so each case steers them by writing the table.
    MDHCTPENGINE_PinsGet = PinsModel;
    // The drum where the leading-edge clamp may open again, the roller off.
    engine_device_test::DrumAt(MDHCTP_Mh.load_pos);
    EXPECT_TRUE(machine->Run(MDHCTPENGINE_RollerOff));
}

// One case on the booted machine: the options as the case has them, no
// bypasses, every contact open.
void Machine(bool autoloader, bool dual) {
    // Options are written directly, so the next step sees them without a reboot.
    MDHCTP_Options.autoloader = autoloader ? 1 : 0;
    MDHCTP_Options.dual_plate = dual ? 1 : 0;
    // Clears any bypass an earlier case set, such as a bypassed REG_Sensor1.
    IOS_BypassClearAll();
    for (const char* point : {"REG_&Monitor", "REG_Sensor0", "REG_Sensor1", "REG_Sensor2",
                              "UI_StartButton1", "UI_StartButton2"})
        In(point, false);
    // Cleared so that g_flags, captured by RunStep, shows only what the next step sets.
    MDHCORE_FlagSet(E, MDH_FLAG_CANCELLED | MDH_FLAG_RELEASED, false);
    // The drive off lets the plant reset its closing count on the tick below.
    MDHCTP_OutputWrite(MDHIO_LEC_OffDrive, false);
    for (MdhctpIo drive : {MDHIO_REG_Drive0, MDHIO_REG_Drive1, MDHIO_REG_Drive2})
        MDHCTP_OutputWrite(drive, false);
    // The plant drops nothing until PlantStart gives the case its own schedule.
    g_plant.block_drop = 0;
    g_plant.pin_drop[0] = g_plant.pin_drop[1] = g_plant.pin_drop[2] = 0;
    // One tick so the scanner sees the opened contacts and the plant sees the drive off.
    firmware_test::Advance(1);
}

// The step run as the engine's command: its answer, and the buttons, flags
// and jump it left (the finishing of the command clears them).
u32 g_buttons = 0;
// Copied inside the command, before its finishing clears them on the processor.
u32 g_flags = 0;
const MDH_SequenceStep* g_jump = nullptr;
// `ticks` bounds how long RunAs lets the command run; the default is 20000.
u16 RunStep(bool (*step)(), MDS_Arguments* a, u32 ticks = 20000) {
    // The lambda reads the step through this static; it captures nothing.
    static bool (*s_step)() = nullptr;
    s_step = step;
    return RunAs(
        E,
        [] {
            const bool ok = s_step();
            MDHCORE_ErrorGet(E, nullptr, &g_buttons);
            g_flags = MDH_Processors[E].flags;
            g_jump = MDH_Processors[E].jump_request;
            // Cleared on the processor after being kept in g_jump.
            MDH_Processors[E].jump_request = nullptr;
            return ok;
        },
        a, ticks);
}

// One plate's arguments; with 2 stacks the steps also ask the model for plate 2's pins, row
// g_pins[1].
MDS_Arguments Plate(u8 stacks) {
    MDS_Arguments a = Arguments(0);
    a.media_stacks = stacks;
    return a;
}

u32 Buttons() {
    u32 buttons = 0;
    MDHCORE_ErrorGet(E, nullptr, &buttons);
    return buttons;
}

// Each error code is offered 13 buttons, then 12, and the buttons the classifiers leave are
// compared.
TEST(MdhctpEngineReg, TheClassifiersSortTheEngineErrorForTheLoadMiddleTable) {
    mdhctp_test::Boot();
    struct Case {
        u16 error;
        bool registration;       // RegistrationErrorCheck
        bool recoverable;        // RecoverableErrorCheck
        u32 recoverable_buttons; // after RecoverableErrorCheck
        u32 resume_buttons;      // after RecoverableErrorCheckResume (offered 13)
    };
    // clang-format off
    const Case cases[] = {
        {40623, true, false, 8, 8},  {40735, true, false, 8, 8},  {40736, true, false, 8, 8},
        {40737, true, false, 8, 8},  {40686, false, true, 13, 13}, {40727, false, false, 8, 8},
        {40214, false, false, 8, 8},
    };
    // clang-format on
    for (const Case& c : cases) {
        // 13 buttons are offered again for each code, because RecoverableErrorCheck narrows them.
        MDHCORE_ErrorSet(E, c.error, 13);
        EXPECT_EQ(MDHCTPENGINE_RegistrationErrorCheck(), c.registration) << c.error;
        EXPECT_EQ(MDHCTPENGINE_RegistrationErrorCheckNot(), !c.registration) << c.error;
        EXPECT_EQ(MDHCTPENGINE_RecoverableErrorCheck(), c.recoverable) << c.error;
        // Only 40686 keeps all 13; every other code in the table is cut to 8.
        EXPECT_EQ(Buttons(), c.recoverable_buttons) << c.error;
        // The classifiers change the buttons but never the error code.
        EXPECT_EQ(Error(E), c.error);
        MDHCORE_ErrorSet(E, c.error, 12);
        EXPECT_FALSE(MDHCTPENGINE_RecoverableErrorCheckResume()) << c.error;
        // With 12 offered, the resume check still fails, yet it leaves 13 for 40686 and 8 for the
        // rest.
        EXPECT_EQ(Buttons(), c.error == 40686 ? 13u : 8u) << c.error;
    }
}

TEST(MdhctpEngineReg, TheContinuityCheckWatchesThePinsWhileTheClampCloses) {
    struct Case {
        const char* what;
        bool autoloader;
        bool dual;
        u8 stacks;
        u8 pins1[2];
        u8 pins2[2];
        u16 enable;
        bool monitor; // REG_&Monitor at the start
        bool sensor[3];
        u32 block_drop;
        u32 pin_drop[3];
        u16 answer; // 1: passed, else the error
    };
    // clang-format off
    const Case cases[] = {
        {"one plate, held", false, false, 1, {1, 3}, {0, 0}, 7, true, {false, true, false}, 3, {0, 0, 0}, 1},
        {"contact lost, not enforced", false, false, 1, {2, 3}, {0, 0}, 6, true, {false, true, false}, 3, {0, 1, 0}, 1},
        {"contact lost, manual", false, false, 1, {1, 3}, {0, 0}, 7, true, {false, true, false}, 3, {0, 1, 0}, 40623},
        {"contact lost, autoloader", true, false, 1, {1, 4}, {0, 0}, 7, true, {false, false, true}, 3, {0, 0, 1}, 40735},
        {"monitor stuck on", false, false, 1, {1, 3}, {0, 0}, 7, true, {false, true, false}, 0, {0, 0, 0}, 40736},
        {"monitor stuck off", false, false, 1, {1, 3}, {0, 0}, 7, false, {false, true, false}, 0, {0, 0, 0}, 40737},
        {"Dual-plate, held", false, true, 1, {3, 4}, {0, 0}, 7, true, {true, false, false}, 3, {0, 0, 0}, 1},
        {"Dual-plate, lost", false, true, 1, {2, 3}, {0, 0}, 7, true, {true, false, false}, 3, {1, 0, 0}, 40623},
        {"two plates, held", true, false, 2, {2, 3}, {4, 6}, 7, true, {true, false, true}, 3, {0, 0, 0}, 1},
        {"two plates, away lost", true, false, 2, {2, 3}, {4, 6}, 7, true, {true, false, true}, 3, {0, 0, 1}, 40735},
        {"two plates, invalid away pair", true, false, 2, {2, 3}, {3, 4}, 7, true, {true, true, true}, 3, {0, 0, 0}, 40679},
    };
    // clang-format on
    BootEngine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine(c.autoloader, c.dual);
        g_pins[0][0] = c.pins1[0];
        g_pins[0][1] = c.pins1[1];
        g_pins[1][0] = c.pins2[0];
        g_pins[1][1] = c.pins2[1];
        // Compare "contact lost, not enforced" (6) with "contact lost, manual" (7): the same pin
        // drop passes with 6 and fails with 40623 with 7.
        MDHCTP_Mh.enable_reg_check = c.enable;
        In("REG_&Monitor", c.monitor);
        In("REG_Sensor0", c.sensor[0]);
        In("REG_Sensor1", c.sensor[1]);
        In("REG_Sensor2", c.sensor[2]);
        // One tick so the scanner sees the starting levels before the plant starts.
        firmware_test::Advance(1);
        PlantStart(c.block_drop, c.pin_drop[0], c.pin_drop[1], c.pin_drop[2]);
        // Success is seen as this state turning into MDHCTP_REG_CONFIRMED; a failure leaves it as
        // asked.
        MDHCTP_EngineRegistrationState = MDHCTP_REG_CONFIRM_ASKED;
        // Reset so each case's closing is the first of a load and reports the load started.
        MDHCTPENGINE_PlateClampedReported = 0;
        MDS_Arguments a = Plate(c.stacks);
        EXPECT_EQ(RunStep(MDHCTPENGINE_RegistrationContinuityCheck, &a), c.answer);
        // Only a monitor already off (40737) and an invalid away pair (40679) fail before the
        // clamp closes, so only they leave the load unreported.
        const bool closing = c.answer != 40737 && c.answer != 40679;
        EXPECT_EQ(HasState(E, MDS_SEQUENCE_LOAD_STARTED), closing);
        if (c.answer == 1) {
            EXPECT_EQ(MDHCTP_EngineRegistrationState.load(), MDHCTP_REG_CONFIRMED);
            firmware_test::Advance(1);
            // The drives are read a tick later, once the outputs have been written.
            for (const char* drive : {"REG_Drive0", "REG_Drive1", "REG_Drive2"})
                EXPECT_FALSE(Out(drive)) << drive;
        } else {
            EXPECT_EQ(MDHCTP_EngineRegistrationState.load(), MDHCTP_REG_CONFIRM_ASKED);
            // Every failure here offers 13 buttons.
            EXPECT_EQ(g_buttons, 13u);
        }
    }
}

TEST(MdhctpEngineReg, TheLoadIsReportedStartedOnlyAtTheFirstClampingOfALoad) {
    BootEngine();
    g_pins[0][0] = 1;
    g_pins[0][1] = 3;
    MDHCTP_Mh.enable_reg_check = 7;
    MDS_Arguments a = Plate(1);
    const auto once = [&] {
        Machine(false, false);
        In("REG_&Monitor", true);
        In("REG_Sensor1", true);
        firmware_test::Advance(1);
        // The block monitor drops two ticks into the closing, and no pin drops.
        PlantStart(2, 0, 0, 0);
        return RunStep(MDHCTPENGINE_RegistrationContinuityCheck, &a);
    };
    // Reset once, not between runs, so the second run belongs to the same load.
    MDHCTPENGINE_PlateClampedReported = 0;
    EXPECT_EQ(once(), 1);
    EXPECT_TRUE(HasState(E, MDS_SEQUENCE_LOAD_STARTED));
    EXPECT_EQ(once(), 1);
    EXPECT_FALSE(HasState(E, MDS_SEQUENCE_LOAD_STARTED)) << "the second closing of one load";
    // The counter stays at 1 after two closings.
    EXPECT_EQ(MDHCTPENGINE_PlateClampedReported.load(), 1);
}

TEST(MdhctpEngineReg, SecondaryInitFindsAStuckPinSensorAndLeavesTheDrivesOff) {
    BootEngine();
    // With all contacts open the init passes.
    EXPECT_EQ(RunStep(MDHCTPENGINE_RegistrationInitSecondary, nullptr), 1);
    In("REG_Sensor1", true);
    firmware_test::Advance(1);
    // A pin sensor on before any drive pushes is reported as 40733, offering Resume only.
    EXPECT_EQ(RunStep(MDHCTPENGINE_RegistrationInitSecondary, nullptr), 40733);
    EXPECT_EQ(g_buttons, MDH_BUTTON_RESUME);
    firmware_test::Advance(1);
    for (const char* drive : {"REG_Drive0", "REG_Drive1", "REG_Drive2"})
        EXPECT_FALSE(Out(drive)) << drive;
    // A bypassed sensor is not looked at.
    ASSERT_EQ(IOS_PointBypassSet(MDHCTP_Io[MDHIO_REG_Sensor1]), 0);
    // The sensor is still on, but the bypass keeps the init from reading it.
    EXPECT_EQ(RunStep(MDHCTPENGINE_RegistrationInitSecondary, nullptr), 1);
}

TEST(MdhctpEngineReg, TheAutoloaderVerificationFollowsTheLoadTablesVerdict) {
    struct Case {
        const char* what;
        u32 verdict;
        u16 enable;
        bool sensor1, sensor2;
        u16 answer;
    };
    // clang-format off
    const Case cases[] = {
        {"verified, contact", MDHCTP_REG_VERIFIED, 6, true, false, 1},
        {"verified, no contact", MDHCTP_REG_VERIFIED, 6, false, false, 40727},
        {"verified, the free pin hit", MDHCTP_REG_VERIFIED, 6, false, true, 40731},
        {"verified, no contact, not enforced", MDHCTP_REG_VERIFIED, 5, false, false, 1},
        {"failed by the load table", MDHCTP_REG_ABANDONED, 6, true, false, 0},
    };
    // clang-format on
    BootEngine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine(true, false);
        g_pins[0][0] = 1;
        g_pins[0][1] = 3;
        MDHCTP_Mh.enable_reg_check = c.enable;
        In("REG_Sensor1", c.sensor1);
        In("REG_Sensor2", c.sensor2);
        In("PS_LoadTable2", true); // the plate lies on the load table
        firmware_test::Advance(1);
        // The load table's handshake word, set directly as its verdict.
        MDHCTP_LoadTableRegistrationState = c.verdict;
        MDS_Arguments a = Plate(1);
        const u16 answer = RunStep(MDHCTPENGINE_RegistrationVerifyStep, &a);
        // An abandoned verdict's answer is not compared. The step marks the processor released and
        // asks to jump to the automatic release table.
        if (c.verdict == MDHCTP_REG_ABANDONED) {
            EXPECT_NE(g_flags & MDH_FLAG_RELEASED, 0u);
            EXPECT_EQ(g_jump, MDHCTPENGINE_AUTO_RELEASE_TABLE);
        } else {
            EXPECT_EQ(answer, c.answer);
        }
    }
}

TEST(MdhctpEngineReg, TheVerificationStopsWaitingOnACancelOrAnAbort) {
    // The load table never gives its verdict.
    BootEngine();
    // The load table's word stays MDHCTP_REG_NOT_REGISTERED, so only the cancel or the abort can
    // end the wait; the limit is 2000 ticks.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancel" : "user abort");
        Machine(true, false);
        MDHCTP_LoadTableRegistrationState = MDHCTP_REG_NOT_REGISTERED;
        MDS_Arguments a = Plate(1);
        a.cancel_request = cancel ? 1 : 0;
        if (!cancel)
            MDH_Processors[E].pending_abort = MDH_USER_ABORT_CODE;
        // The step gives up at once; the command then answers the core's
        // abort error, or the pending abort itself.
        EXPECT_EQ(RunStep(MDHCTPENGINE_RegistrationVerifyStep, &a, 2000),
                  cancel ? MDH_ERR_ABORTED : MDH_USER_ABORT_CODE);
        EXPECT_EQ(g_buttons, MDHCTP_BUTTONS_RESUME_RELEASE);
        // Cleared so the pending abort does not reach the next iteration or test.
        MDH_Processors[E].pending_abort = 0;
    }
}

TEST(MdhctpEngineReg, TheManualWaitEndsOnHeldContactTheButtonOrACancel) {
    struct Case {
        const char* what;
        bool sensor;
        bool bypassed;
        bool button;
        bool cancel;
        // 20 is the least time held contact must last before the wait passes.
        u32 min_ticks; // at least this long in the wait
    };
    // clang-format off
    const Case cases[] = {
        {"contact held for the delay", true, false, false, false, 20},
        {"contact and the start button", true, false, true, false, 0},
        {"a bypassed pin: the button stands in", false, true, true, false, 0},
        {"no contact, cancelled", false, false, false, true, 0},
    };
    // clang-format on
    BootEngine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine(false, false);
        g_pins[0][0] = 1;
        g_pins[0][1] = 3;
        In("REG_Sensor1", c.sensor);
        In("UI_StartButton1", c.button);
        if (c.bypassed) {
            // With the pin bypassed, the start button ends the wait although the sensor is off.
            ASSERT_EQ(IOS_PointBypassSet(MDHCTP_Io[MDHIO_REG_Sensor1]), 0);
        }
        MDS_Arguments a = Plate(1);
        a.cancel_request = c.cancel ? 1 : 0;
        firmware_test::Advance(1);
        const UNSIGNED start = NU_Retrieve_Clock();
        EXPECT_EQ(RunStep(MDHCTPENGINE_RegistrationContinuityWait, &a),
                  c.cancel ? MDS_SEQUENCE_CANCELLED : 1);
        // Cases ended by the button or the cancel only need a non-negative time.
        EXPECT_GE(NU_Retrieve_Clock() - start, c.min_ticks);
        EXPECT_EQ((g_flags & MDH_FLAG_CANCELLED) != 0, c.cancel);
        firmware_test::Advance(1);
        // The pin drive stays on for the continuity check, unless cancelled.
        EXPECT_EQ(Out("REG_Drive0"), !c.cancel);
    }

    // Two plates: both contacts held for the delay; the home pair's drive
    // and REG_Drive2 push them.
    Machine(false, false);
    // Plate 1's pins 2 and 3 and plate 2's pins 4 and 5; REG_Sensor0 and REG_Sensor1 are the
    // contacts held.
    g_pins[0][0] = 2;
    g_pins[0][1] = 3;
    g_pins[1][0] = 4;
    g_pins[1][1] = 5;
    In("REG_Sensor0", true);
    In("REG_Sensor1", true);
    MDS_Arguments two = Plate(2);
    firmware_test::Advance(1);
    const UNSIGNED start = NU_Retrieve_Clock();
    EXPECT_EQ(RunStep(MDHCTPENGINE_RegistrationContinuityWait, &two), 1);
    EXPECT_GE(NU_Retrieve_Clock() - start, 20u);
    firmware_test::Advance(1);
    // After the wait REG_Drive0 is off while REG_Drive1 and REG_Drive2 are on.
    EXPECT_FALSE(Out("REG_Drive0"));
    EXPECT_TRUE(Out("REG_Drive1"));
    EXPECT_TRUE(Out("REG_Drive2"));
}

TEST(MdhctpEngineReg, TheContinuityTestPrintsFiftySamplesAndLeavesTheDrivesOff) {
    BootEngine();
    Machine(false, false);
    In("REG_&Monitor", true);
    In("REG_Sensor2", true);
    firmware_test::Advance(1);
    // Expert level, so the step's table reaches the console.
    ASSERT_EQ(VBS_SubsystemLevelSet(MDH_SUBSYSTEM_ID, VBS_LEVEL_EXPERT), 0);
    // Discards earlier output, so only this step's text is searched.
    firmware_test::ConsoleTake();
    EXPECT_EQ(RunStep(MDHCTPENGINE_RegistrationContinuityTest, nullptr), 1);
    const std::string shown = firmware_test::ConsoleTake();
    for (const char* line :
         {"Registration block contact exists at ", "Registration 2 exists at ",
          "Time   Contact   Reg0   Reg1   Reg2\n", "-----------------------------------\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
    // Sensor 0 is never on, so no line reports it.
    EXPECT_EQ(shown.find("Registration 0 exists"), std::string::npos);
    std::size_t rows = 0;
    // Matches the inputs held: contact (the monitor) and Reg2 on, Reg0 and Reg1 off.
    const std::string row = " TRUE     FALSE  FALSE  TRUE \n";
    // Searching again from at+1 counts every row once, and the 50 rows must all match.
    for (std::size_t at = shown.find(row); at != std::string::npos; at = shown.find(row, at + 1))
        ++rows;
    EXPECT_EQ(rows, 50u) << shown;
    firmware_test::Advance(1);
    for (const char* drive : {"REG_Drive0", "REG_Drive1", "REG_Drive2"})
        EXPECT_FALSE(Out(drive)) << drive;
}

TEST(MdhctpEngineReg, TheReRegistrationTriggerAsksTheLoadTableAgain) {
    mdhctp_test::Boot();
    // Both sides start as registered; the trigger must send both back.
    MDHCTP_LoadTableRegistrationState = MDHCTP_REG_VERIFIED;
    MDHCTP_EngineRegistrationState = MDHCTP_REG_CONFIRMED;
    EXPECT_TRUE(MDHCTPENGINE_ReRegistrationTrigger());
    EXPECT_EQ(MDHCTP_LoadTableRegistrationState.load(), MDHCTP_REG_NOT_REGISTERED);
    EXPECT_EQ(MDHCTP_EngineRegistrationState.load(), MDHCTP_REG_REREGISTER);
}

} // namespace
