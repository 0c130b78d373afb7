// The "drum" console branch: the status display, motion commands completed
// by the servo's answer, the callback list, the simulation switch and the
// tuning patch.

#include <cstdio>

#include "plot/drs/drs_fixture.h"
#include "product/prdctp/prdctp.h"

namespace {

using drs_test::kDone;
using drs_test::Type;

// The display right after boot, before any command has reached the servo.
const std::string kStatusAtStart = "DRS status:\n"
                                   "==========\n"
                                   "Hardware version: 0.00\n"
                                   "Hardware  all present\n"
                                   "NOT Initialized\n"
                                   "Watchdog normal\n"
                                   "State = 0\n"
                                   "Position = 0.000 degrees\n"
                                   "Velocity = 0.000 RPM\n"
                                   "Rotation Count = 0 (invalid)\n"
                                   "Spinning Flag = FALSE\n"
                                   "NOT Busy\n"
                                   "Idle\n" +
                                   kDone;

TEST(DrsConsole, StatusDisplay) {
    drs_test::Boot();
    EXPECT_EQ(Type("drum"), kStatusAtStart);
    EXPECT_EQ(Type("drum init"), kDone);
    // Servo words as the servo would leave them: the hardware's version,
    // missed interrupts, a drum abort, and the drum just short of zero.
    DRS_RegisterWrite(DRS_REG_VERSION, 0x0107);
    DRS_RegisterWrite(DRS_REG_STATUS, DRS_STATUS_MISSED);
    g_drs.fault |= DRS_FAULT_ABORT;
    // At 20000 counts a turn one count is 0.018 degrees, so -28 counts is -0.504 degrees.
    g_drs.servo.position = -28;
    // Velocity holds 256 per count per 5 ms sample, and 100 counts a sample is 60 RPM, so -128 is
    // half a count a sample, or -0.3 RPM.
    g_drs.servo.velocity = -128;
    g_drs.servo.revolutions = 3;
    g_drs.servo.idle = 0;
    EXPECT_EQ(Type("drum"), "DRS status:\n"
                            "==========\n"
                            "Hardware version: 1.07\n"
                            "Hardware NOT  all present\n"
                            "Initialized\n"
                            "Watchdog timed out!\n"
                            "State = 6\n"
                            "Position = -0.504 degrees\n"
                            "Velocity = -0.300 RPM\n"
                            "Rotation Count = 3 (invalid)\n"
                            "Spinning Flag = FALSE\n"
                            "NOT Busy\n"
                            "NOT Idle\n" +
                                kDone);
    // Beyond one unit the sign stood already; it still does.
    g_drs.servo.position = -1111;
    // -1111 counts is -19.998 degrees, and 20 counts a sample is 12 RPM.
    g_drs.servo.velocity = 256 * 20;
    const std::string shown = Type("drum");
    EXPECT_NE(shown.find("Position = -19.998 degrees\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Velocity = 12.000 RPM\n"), std::string::npos) << shown;
}

TEST(DrsConsole, MotionCommandsCompleteWithTheServosAnswer) {
    drs_test::Boot();
    // Each line with what the console must print: the out-of-range velocity and the move at zero
    // velocity fail with their codes, and torque needs more access than the default allows.
    const std::pair<const char*, std::string> lines[] = {
        {"drum spin 100", kDone},
        {"drum spin 4000.001",
         "*** Command Failed: 37708\n   [Specified drum velocity out of range]\n"},
        {"drum move 330", kDone},
        {"drum move 90 100 s", kDone},
        {"drum smove -30 -20", kDone},
        {"drum move 10 0", "*** Command Failed: 37715\n   [Drum can't move to position at zero "
                           "velocity]\n"},
        {"drum stopat 90", kDone},
        {"drum static", kDone},
        {"drum stop", kDone},
        {"drum idle", kDone},
        {"drum torque 1", "Error: Access denied.\n\n"},
    };
    for (const auto& [line, shown] : lines)
        EXPECT_EQ(Type(line), shown) << line;
    EXPECT_EQ(g_drs.state, DRS_STATE_IDLE);
    Type("access expert");
    EXPECT_EQ(Type("drum torque -1"), kDone);
    EXPECT_EQ(g_drs.state, DRS_STATE_TORQUE);
    // A torque of -1 gives a drive of -4.
    EXPECT_EQ(g_drs.torque_drive, -4);
}

// A refusal by the interface completes the command at once; a command
// pre-empted by a stop completes with 37706.
TEST(DrsConsole, RefusedAndPreemptedCommandsFail) {
    drs_test::Boot();
    EXPECT_EQ(Type("drum init"), kDone);
    DRSTEST_MotionSet(1000);
    // With motion kept up, the spin does not finish within four ticks, so nothing is printed yet.
    EXPECT_EQ(Type("drum spin 10", 4), "");
    const std::string shown = Type("drum stop", 4);
    // The stop pre-empts the running spin, which fails with 37706.
    EXPECT_EQ(shown, "*** Command Failed: 37706\n   [The current command has been preempted]\n");
    DRSTEST_MotionSet(0);
    // Once motion ends, the stop finishes and its completion line appears on the console.
    firmware_test::Advance(4);
    EXPECT_NE(firmware_test::ConsoleTake().find(kDone), std::string::npos);

    // With simulation off, a pending user abort makes the next spin fail at once with the abort
    // code.
    DRSTEST_SimulationSet(0);
    firmware_test::InTask([] { PRD_AbortDispatch(PRD_ABORT_USER, 35779); });
    firmware_test::Advance(4);
    EXPECT_EQ(Type("drum spin 10"),
              "*** Command Failed: 35779\n   [User issued an abort, use 'abort clear' to clear the "
              "abort]\n");
}

TEST(DrsConsole, CallbacksAndSimulation) {
    drs_test::Boot();
    Type("access dev");
    EXPECT_EQ(Type("drum cshow"), "No callbacks registered\n" + kDone);
    // Registered directly, so cshow lists it in slot 0.
    ASSERT_EQ(DRS_CallbackRegister(drs_test::Client(0x1234), drs_test::Record), 0);
    char line[96];
    // The expected line shows the callback's address cut to 32 bits and the client data, each as
    // eight hex digits.
    std::snprintf(
        line, sizeof line, "Registered callback [0] %08lX %08lX\n",
        static_cast<unsigned long>(static_cast<u32>(reinterpret_cast<uword>(drs_test::Record))),
        0x1234ul);
    EXPECT_EQ(Type("drum cshow"), line + kDone);
    EXPECT_EQ(Type("drum sim"), "Drum simulation enabled\n" + kDone);
    EXPECT_EQ(Type("drum sim disable"), kDone);
    EXPECT_EQ(Type("drum sim"), "Drum simulation enabled\n" + kDone);
    EXPECT_EQ(Type("drum sim enable"), kDone);
    // At field access the sim command is denied.
    Type("access field");
    EXPECT_EQ(Type("drum sim"), "Error: Access denied.\n\n");
}

TEST(DrsConsole, PatchShowsWhatDiffersFromTheStoredValues) {
    drs_test::Boot();
    Type("access dev");
    const std::string none = "No drum parameters currently patched\n" + kDone;
    EXPECT_EQ(Type("drum patch"), none);
    const std::string patched = "Jl:      Stored =     10.000 Patched =     10.500\n"
                                "Ipk:     Stored =     28.000 Patched =     28.500\n"
                                "Icts:    Stored =      4.000 Patched =      4.500\n"
                                "MaxAcc:  Stored =      5.000 Patched =      5.500\n"
                                "MaxPacc: Stored =      4.000 Patched =      4.500\n"
                                "BwPos:   Stored =      3.000 Patched =      3.500\n"
                                "BwVel:   Stored =      5.500 Patched =      6.000\n" +
                                kDone;
    // An offset of 0.5 is added to each stored value, and every changed parameter is listed.
    EXPECT_EQ(Type("drum patch 0.5"), patched);
    EXPECT_EQ(Type("drum patch"), patched);
    // A range error prints nothing and keeps the patch.
    EXPECT_EQ(Type("drum patch -9.95"),
              "*** Command Failed: 37719\n   [Drum parameter patch range error: inertia (Jl)]\n");
    EXPECT_EQ(Type("drum patch"), patched);
    // Offset 0 puts the stored values back.
    EXPECT_EQ(Type("drum patch 0"), none);
    // Parameters are kept in thousandths, so 2500 shows as 2.500, and only BwPos, now different
    // from its stored value, is listed.
    g_drs.params.BwPos = 2500;
    EXPECT_EQ(Type("drum patch"), "BwPos:   Stored =      3.000 Patched =      2.500\n" + kDone);
}

} // namespace
