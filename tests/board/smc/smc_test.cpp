// The stepper component in the whole firmware, driven from the "smc"
// console against the simulated stepper board (or, detached, with the
// register access of this build: reads 0 and no board ever reports).

#include <gtest/gtest.h>

#include <string>

#include "board/smc/smc.h"
#include "board/smc/smc_private.h"
#include "host/console.h"
#include "support/firmware.h"
#include "support/stepper_board.h"

namespace {

// Runs the whole firmware and drives the Z stage through typed "smc" commands. It checks the
// console text and, with the simulated stepper board attached, that board's registers and command
// log. Type sends one line, advances the given ticks and returns what followed the echoed line.
// BootWith optionally attaches the board, boots, and raises SMC verbosity to expert so completion
// messages are printed. Unprogram clears the Z stage's settings so the start checks see an
// unconfigured motor, and Configure sets through the console what a start needs. Most motions are
// prepared by one command and launched by "smc ZStage start".
constexpr u16 ZSTAGE_BOARD = 0x30;
constexpr u16 ZSTAGE_BASE = 0x720;

std::string Type(const std::string& line, UNSIGNED ticks = 1) {
    const std::string keys = line + "\r";
    HOST_ConsoleInject(keys.data(), keys.size());
    firmware_test::Advance(ticks);
    const std::string out = firmware_test::ConsoleTake();
    // Output begins with the prompt and the echoed command; everything up to the first "\n\r" is
    // dropped, or nothing when it is absent.
    const std::size_t echo = out.find("\n\r"); // the prompt and the echoed line
    return echo == std::string::npos ? out : out.substr(echo + 2);
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

void BootWith(bool board) {
    if (board) {
        stepper_board::Attach();
    }
    firmware_test::Boot();
    firmware_test::ConsoleTake();
    // At expert verbosity the completion messages, prefixed "E SMC:", reach the console.
    Type("verbose level expert smc");
}

// The autoloader programs the Z stage from its parameters at start-up; the
// checks of what a start needs begin from a motor nothing has programmed.
void Unprogram() {
    // Writes the runtime record directly; with these fields at 0, a start is refused with 40026.
    SmcMotorRuntime& z = g_smc_motors[0];
    z.micro_step_rate = 0;
    z.steps_per_unit = 0;
    z.effective_steps = 0;
    z.gain = 0;
}

// Micro-step rate, steps per unit and gain: what a start needs.
void Configure() {
    Type("smc ZStage micro 8");
    Type("smc ZStage stepsperunit 1");
    Type("smc ZStage gain 1.5");
}

TEST(SmcConsole, MotorListAndLookup) {
    BootWith(true);
    const std::string heading = "\n                                Remote  Virtual       \n"
                                "Motor ID      Motor             Motor   Register      \n"
                                "String        Number  BoardID   Number  Address   Busy\n"
                                "------------------------------------------------------\n";
    const std::string line = "ZStage          0       30h       1       720h     No \n";
    // Without the autoloader only the Z-stage is fitted.
    EXPECT_EQ(Type("smc"), heading + line + "\n");
    // The name lookup ignores case.
    EXPECT_EQ(Type("smc zSTAGE"), heading + line + "\n");
    EXPECT_EQ(Type("smc Nothing"), "ERROR 40014: Stepper motor name not found\n");
    // Fetcher is a known name, but the motor is not configured without the autoloader.
    EXPECT_EQ(Type("smc Fetcher status"),
              "ERROR 40005: Motor number out of range or the motor is not configured on this "
              "device\n");
}

TEST(SmcConsole, ChecksRefuseInOrder) {
    BootWith(true);
    Unprogram();
    struct Case {
        const char* line;
        const char* error;
    };
    // The Z-stage shares its board, so its velocity limit is 3000 steps/s.
    const Case cases[] = {
        {"smc ZStage start half",
         "ERROR 40026: Invalid initialization parameters specified [ZStage]\n"},
        {"smc ZStage move 7000 18000001 5",
         "ERROR 40009: Invalid acceleration value specified [ZStage]\n"},
        {"smc ZStage move 3001 18000000 5",
         "ERROR 40008: Invalid velocity value specified [ZStage]\n"},
        {"smc ZStage run -3001", "ERROR 40008: Invalid velocity value specified [ZStage]\n"},
        {"smc ZStage micro 3", "ERROR 40010: Invalid micro step rate specified [ZStage]\n"},
        {"smc ZStage gain 3.001", "ERROR 40019: Invalid motor gain parameter specified [ZStage]\n"},
        {"smc ZStage traj 16",
         "ERROR 40006: Invalid trajectory queue address specified [ZStage]\n"},
        {"smc ZStage traj 1 -9000001 5",
         "ERROR 40009: Invalid acceleration value specified [ZStage]\n"},
    };
    // Each line breaks one rule and must get exactly its error. "move 7000 18000001" breaks both
    // limits but reports the acceleration, so acceleration is checked before velocity. Trajectory
    // address 16 is refused while 15 is used later. A trajectory acceleration of -9000001 is
    // refused, and -9000000 is accepted.
    for (const Case& c : cases) {
        EXPECT_EQ(Type(c.line), c.error) << c.line;
    }
    EXPECT_EQ(Type("smc ZStage traj 1 -9000000 5"), "Trajectory Queue written\n");
    // The move is prepared: the motor stays reserved until it is started or unreserved.
    std::string out = Type("smc ZStage move 3000 18000000 5", 2);
    EXPECT_TRUE(Has(out, "Command launched successfully\n")) << out;
    // Prepared but not started: the motor stays reserved.
    EXPECT_EQ(Type("smc ZStage home 100"),
              "ERROR 40004: Cannot issue command, motor is being controlled by another process and "
              "is reserved [ZStage]\n");
    // The Busy column follows the reservation.
    EXPECT_TRUE(Has(Type("smc"), "720h    Yes \n"));
    EXPECT_EQ(Type("smc ZStage unreserve"), "Motor UnReserved\n");
    EXPECT_TRUE(Has(Type("smc"), "720h     No \n"));
}

TEST(SmcConsole, MoveCompletesAgainstTheBoard) {
    BootWith(true);
    Configure();
    // Rate 8 is stored as the divisor 32 / 8 = 4, and gain 1.5 as 1500.
    EXPECT_EQ(stepper_board::Get(ZSTAGE_BOARD, ZSTAGE_BASE + SMC_REG_MICRO_DIVISOR), 4u);
    EXPECT_EQ(stepper_board::Get(ZSTAGE_BOARD, ZSTAGE_BASE + SMC_REG_GAIN), 1500u);
    std::string out = Type("smc ZStage move 1000 10000 500", 2);
    EXPECT_TRUE(Has(out, "Command launched successfully\n")) << out;
    EXPECT_TRUE(Has(out, "Command sent to motor 0\n")) << out;
    EXPECT_EQ(stepper_board::Get(ZSTAGE_BOARD, ZSTAGE_BASE + SMC_REG_TARGET), 500u);
    // Velocity is scaled 65535 per 6000 steps/s: 1000 x 65535 / 6000 = 10922.5, stored as 10922.
    EXPECT_EQ(stepper_board::Get(ZSTAGE_BOARD, ZSTAGE_BASE + SMC_REG_MAX_VELOCITY), 10922u);
    out = Type("smc ZStage start full", 2);
    EXPECT_TRUE(Has(out, "Command (motor number 0) recevied\n")) << out;
    EXPECT_FALSE(Has(out, "complete")) << out;
    // 500 steps at 999.9 steps/s: the board reports after 11 ticks.
    out = firmware_test::ConsoleTake();
    // Twelve ticks cover the board's report after 11.
    firmware_test::Advance(12);
    out = firmware_test::ConsoleTake();
    EXPECT_TRUE(Has(out, "Command (motor number 0) complete\n")) << out;
    // The target of 500 has become the position, and the motor is free again.
    EXPECT_EQ(Type("smc ZStage position"), "Motor Position = 500\n");
    EXPECT_TRUE(Has(Type("smc"), "720h     No \n"));
    // The task's initialisation (direction mode 1, unsolicited updates), the
    // move's words, the start's initialisation, current, go and acknowledge.
    EXPECT_STREQ(stepper_board::CommandsOf(ZSTAGE_BOARD, ZSTAGE_BASE),
                 "33 35 27 19 33 35 20 17 37");
}

// No board answers, so a start with a 120 ms time-out ends in the time-out error within three
// ticks, and the motor is released.
TEST(SmcConsole, StartWithoutBoardTimesOutAndHalts) {
    BootWith(false);
    Configure();
    Type("smc ZStage jog 100 1000 50", 2);
    std::string out = Type("smc ZStage start half 120", 2);
    EXPECT_TRUE(Has(out, "Command (motor number 0) recevied\n")) << out;
    firmware_test::Advance(3);
    out = firmware_test::ConsoleTake();
    EXPECT_TRUE(Has(out, "Motor 0:  ")) << out;
    EXPECT_TRUE(Has(out, "ERROR 40017: Stepper command timed out [ZStage]\n")) << out;
    EXPECT_TRUE(Has(Type("smc"), "720h     No \n"));
}

// Without a board every read gives 0: the micro-step divisor 0 is a software
// error, printed in its place; the other parameters follow. Real units
// without U read as 0.
TEST(SmcConsole, QueryAllPrintsAFailingReadInItsPlace) {
    BootWith(false);
    Unprogram();
    const std::string all = Type("smc ZStage query all");
    EXPECT_EQ(all, "Velocity                    = 0\n"
                   "Acceleration                = 0\n"
                   "ERROR 40001: Software error\n"
                   "Maximum Velocity            = 0\n"
                   "Number of Steps             = 0\n"
                   "Motor Position              = 0\n"
                   "Target Position             = 0\n"
                   "Current Trajectory Movement = 0\n"
                   "Last Valid Movement         = 0\n"
                   "Alternate Sensor Mask       = 0x00\n"
                   "Output Gain                 = 0.000\n");
    // Real-unit values depend on U, which is 0 after Unprogram, and read as 0.000.
    EXPECT_EQ(Type("smc ZStage queryr pos"), "Motor Position              = 0.000\n");
    EXPECT_EQ(Type("smc ZStage start half"),
              "ERROR 40026: Invalid initialization parameters specified [ZStage]\n");
}

// Without a board a run never ends by itself: after 200 ticks the motor is still reserved.
TEST(SmcConsole, StopEndsAMotionWithoutTimeOut) {
    BootWith(false);
    Configure();
    Type("smc ZStage run 100", 2);
    std::string out = Type("smc ZStage start full", 2);
    EXPECT_TRUE(Has(out, "recevied")) << out;
    firmware_test::Advance(200);
    EXPECT_TRUE(Has(Type("smc"), "720h    Yes \n")); // no board reports: still running
    // Stop prints nothing at once; its completion arrives within 25 ticks and is not reported as a
    // time-out.
    EXPECT_EQ(Type("smc ZStage stop"), "");
    firmware_test::Advance(25);
    out = firmware_test::ConsoleTake();
    EXPECT_TRUE(Has(out, "Command (motor number 0) complete\n")) << out;
    EXPECT_TRUE(Has(Type("smc"), "720h     No \n"));
}

TEST(SmcConsole, HaltEndsARunAgainstTheBoard) {
    BootWith(true);
    Configure();
    Type("smc ZStage run -2000", 2);
    Type("smc ZStage start half", 2);
    // Against the board a halt completes within three ticks, and the completion line carries the
    // expert-verbosity prefix.
    EXPECT_EQ(Type("smc ZStage stop now", 3), "E SMC:     Command (motor number 0) complete\n");
}

TEST(SmcConsole, SettingsAndQueries) {
    BootWith(true);
    EXPECT_EQ(Type("smc ZStage micro 32"), "Micro Step Rate written\n");
    // Rate 32 is stored as the divisor 32 / 32 = 1.
    EXPECT_EQ(stepper_board::Get(ZSTAGE_BOARD, ZSTAGE_BASE + SMC_REG_MICRO_DIVISOR), 1u);
    EXPECT_EQ(Type("smc ZStage micro"), "Micro Step Rate = 32\n");
    EXPECT_EQ(Type("smc ZStage gain 1.5"), "Output gain written\n");
    EXPECT_EQ(Type("smc ZStage gain"), "Output Gain = 1.500\n");
    // The four hex digits split into the home mask 0x01 and the away mask 0x02.
    EXPECT_EQ(Type("smc ZStage sensor 0102"),
              "Sensor Mask Written - Home Mask:  0x01\n                      Away Mask:  0x02\n");
    EXPECT_EQ(Type("smc ZStage sensor"), "Alternate Sensor Mask - Home Mask:  0x01\n"
                                         "                        Away Mask:  0x02\n");
    EXPECT_EQ(Type("smc ZStage position -1000"), "Motor Position = -1000\n");
    EXPECT_EQ(Type("smc ZStage stepsperunit 0.32"), "Steps per real unit written\n");
    // U = 32 x 0.32 = 10.24: -1000 steps are -97.656 units.
    EXPECT_EQ(Type("smc ZStage positionr"), "Motor Position = -97.656\n");
    EXPECT_EQ(Type("smc ZStage query pos"), "Motor Position = -1000\n");
    const std::string all = Type("smc ZStage query");
    EXPECT_TRUE(Has(all, "Velocity                    = 0\n")) << all;
    EXPECT_TRUE(Has(all, "Motor Position              = -1000\n")) << all;
    EXPECT_TRUE(Has(all, "Output Gain                 = 1.500\n")) << all;
    // The real-unit query also lists the steps per unit itself, 0.320.
    const std::string units = Type("smc ZStage queryr");
    EXPECT_TRUE(Has(units, "Motor Position              = -97.656\n")) << units;
    EXPECT_TRUE(Has(units, "Steps per real unit         = 0.320\n")) << units;
    EXPECT_EQ(Type("smc ZStage current half"), "Current Set\n");
    EXPECT_EQ(Type("smc ZStage current"), "Current:  Half\n");
    EXPECT_EQ(Type("smc ZStage traj 15 -1000 77"), "Trajectory Queue written\n");
    EXPECT_EQ(Type("smc ZStage traj 15"),
              "Trajectory Queue @ Address 15\nAcceleration =    -999\nNumber of steps = 77\n");
    EXPECT_EQ(Type("smc ZStage traj reset zero"), "Trajectory Queue reset (zeroed)\n");
    EXPECT_EQ(Type("smc ZStage hwreset"), "Remote stepper hardware reset\n");
    EXPECT_EQ(Type("smc ZStage init"), "Motor Initialized\n");
}

// The status display and "dirmode" follow the mode "dirmode" wrote.
TEST(SmcConsole, DirectionModeReadsTheSameInBothDisplays) {
    BootWith(true);
    // homeccw makes home counter-clockwise and away clockwise. The dirmode query and the status
    // display show the same directions in slightly different layouts.
    EXPECT_EQ(Type("smc ZStage dirmode homeccw"), "Direction mode set\n");
    EXPECT_EQ(Type("smc ZStage dirmode"), "  HOME = Counter Clock-Wise\nAWAY = Clock-Wise\n\n");
    EXPECT_TRUE(Has(Type("smc ZStage status"),
                    "Direction mode:\n  HOME = Counter Clock-Wise\n  AWAY = Clock-Wise\n"));
    // homecw swaps both directions, and both displays follow.
    Type("smc ZStage dirmode homecw");
    EXPECT_EQ(Type("smc ZStage dirmode"), "  HOME = Clock-Wise\nAWAY = Counter Clock-Wise\n\n");
    const std::string status = Type("smc ZStage status");
    EXPECT_TRUE(Has(status, "\nMOTOR 0 STATUS\n---------------\n\nDirection mode:\n"
                            "  HOME = Clock-Wise\n  AWAY = Counter Clock-Wise\n"))
        << status;
    EXPECT_TRUE(Has(status, "  Sensor 0: unused\n")) << status;
    // The autoloader has set the Z stage's gain at start-up.
    EXPECT_TRUE(Has(status, "UnSolicited Update Mode\nMotor Gain Has Been Set\n"
                            "Direction Mode Has Been Set\nNo Error\n"))
        << status;
}

} // namespace
