// The "carriage" console branch: the status display with and without plot
// parameters, the motion commands completed by the carriage's answers, the
// developer commands (simulation, self-test interrupt mode, tables, plot
// mode without a plot).

#include "plot/crg/crg_fixture.h"

namespace {

using crg_test::kDone;
using crg_test::Type;

// The console text of a refused command: the code in decimal, then the text in brackets on an
// indented line.
std::string Failed(u16 code, const std::string& text) {
    return "*** Command Failed: " + std::to_string(code) + "\n   [" + text + "]\n";
}

TEST(CrgConsole, TheStatusDisplay) {
    crg_test::Boot();
    // The sensors are set so that the two limit lines differ (home FALSE, away TRUE).
    crg_test::Input("CAR_SensorHomeSide", false);
    crg_test::Input("CAR_SensorAwaySide", true);
    EXPECT_EQ(Type("carriage"), "Current carriage status:\n"
                                "------------------------\n"
                                "Hdwr ver = 0.00\n"
                                "State    = 0\n"
                                "Position = invalid (not initialized)\n"
                                "Velocity = 0.000 (mm/sec)\n"
                                "Edge pos = 0.000 (mm)\n"
                                "Home lim = FALSE\n"
                                "Away lim = TRUE\n"
                                "NOT Initialized\n"
                                "No valid carriage plot params\n" +
                                    kDone);

    // Without service output, the initialisation of the simulated carriage prints only the
    // completion.
    EXPECT_EQ(Type("carriage init"), kDone);
    // The minor version is shown with two digits, so 1 and 9 read "1.09".
    crg_test::VersionSet(1, 9);
    // 12345.6 um is shown in mm to three decimals: 12.3456 reads 12.346.
    crg_test::LatchSet(static_cast<s64>(std::trunc(12345.6 * crg_test::kScale)));
    crg_test::RegSet(CRG_REG_EDGE, 15119);
    CRG_SyncRateSelect();
    double startup = 0;
    // 100 swaths appear as "Swaths expected", and 229500 appears as a drum velocity of 229.500
    // RPM.
    ASSERT_EQ(CRG_PlotSetup(1000, 100, 229500, &startup, 90), 0);
    // Set directly so that the display shows these counts; nothing in this test plots.
    g_crg.plot.completed = 12;
    g_crg.plot.retraces = 2;
    EXPECT_EQ(Type("carriage"), "Current carriage status:\n"
                                "------------------------\n"
                                "Hdwr ver = 1.09\n"
                                "State    = 7\n"
                                "Position = 12.346 (mm)\n"
                                "Velocity = 0.000 (mm/sec)\n"
                                "Edge pos = 1.001 (mm)\n"
                                "Home lim = FALSE\n"
                                "Away lim = TRUE\n"
                                "Initialized\n"
                                "Latest carriage plot parameters:\n"
                                "--------------------------------\n"
                                "Velocity         = 967559 (nsteps/update) \n"
                                "Acceleration     = 12 (nsteps/update^2)\n"
                                "Swaths expected  = 100\n"
                                "Swaths completed = 12\n"
                                "Retrace count    = 2\n"
                                "Drum velocity    = 229.500 (RPM)\n"
                                "Index delay      = 32768\n"
                                "Startup distance = 307.621 (microns)\n" +
                                    kDone);
}

// The motion commands complete when the carriage answers; with service
// output on, the carriage says what it does.
TEST(CrgConsole, MotionCommands) {
    // With service output on, each motion command prints what the carriage does before its
    // completion.
    crg_test::Boot();
    crg_test::Verbose("service");
    std::string shown = Type("carriage init");
    EXPECT_NE(shown.find("S CRG:   Initializing carriage\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - kDone.size()), kDone);
    EXPECT_EQ(g_crg.initialized, 1);

    // The velocity defaults to Mspeed.
    shown = Type("carriage moveto 10");
    EXPECT_NE(shown.find("S CRG:   Moving carriage to 10.000 mm at 25.000 mm/sec\n" + kDone),
              std::string::npos)
        << shown;
    // The second argument is the velocity, which overrides the default 25 mm/sec.
    shown = Type("carriage moveto -1.5 2.5");
    EXPECT_NE(shown.find("Moving carriage to -1.500 mm at 2.500 mm/sec\n" + kDone),
              std::string::npos)
        << shown;
    // The move takes only a velocity; a negative one is shown as given.
    shown = Type("carriage move -5");
    EXPECT_NE(shown.find("S CRG:   Moving carriage at -5.000 mm/sec\n" + kDone), std::string::npos)
        << shown;
    shown = Type("carriage stop");
    EXPECT_NE(shown.find("S CRG:   Stopping carriage\n" + kDone), std::string::npos) << shown;
    // An unreachable target fails with 43311 and its text instead of completing.
    shown = Type("carriage moveto 2000000");
    EXPECT_NE(shown.find(Failed(43311, "Carriage can not reach requested position")),
              std::string::npos)
        << shown;
    // A velocity over the recommended 25 mm/sec fails with 43306, and the text names the maximum.
    shown = Type("carriage move 400");
    EXPECT_NE(shown.find(Failed(43306, "Requested velocity too high, recommended max = 25 "
                                       "mm/sec")),
              std::string::npos)
        << shown;
    // Idling clears the initialised flag.
    shown = Type("carriage idle");
    EXPECT_NE(shown.find("S CRG:   Idling carriage\n" + kDone), std::string::npos) << shown;
    EXPECT_EQ(g_crg.initialized, 0);

    // A refusal completes the command at once.
    ASSERT_EQ(crg_test::Call_([] { return CRG_CarriageInitialize(nullptr, nullptr); }), 0);
    // After 3 ticks the homing is underway, so the console's own init meets a carriage that is
    // already initialising.
    firmware_test::Advance(3);
    ASSERT_GE(g_crg.state, CRG_STATE_LEAVE_AWAY);
    EXPECT_EQ(Type("carriage init", 1), Failed(43313, "Carriage currently initializing"));
}

TEST(CrgConsole, TheMovetoPrintsItsArithmeticAtDebugLevel) {
    crg_test::Boot();
    EXPECT_EQ(Type("carriage init"), kDone);
    crg_test::Verbose("debug");
    // Moving to 3 mm at 5 mm/sec with debug output prints each intermediate value of the move's
    // arithmetic.
    const std::string shown = Type("carriage moveto 3 5");
    // In these expected values, the target is 3000 um times kScale (about 126819900.47 per um),
    // which is 380459701417. ProvDecelPos plus SteadyStateStartPos gives that same total.
    // DecelError is ProvDecelPos minus HittableDecelPos, 313589625587 - 313588912799 = 712788.
    for (const char* line : {
             "D CRG:       Target Position          =         380459701417 \n",
             "D CRG:       Velocity                 =               967559 \n",
             "D CRG:       TotalDisplacement        =         380459701417 \n",
             "D CRG:       ProvDecelPos             =         313589625587 \n",
             "D CRG:       SteadyStateStartPos      =          66870075830 \n",
             "D CRG:       SteadyStateUpdates       =               254991 \n",
             "D CRG:       SteadyStateDistance      =         246718836969 \n",
             "D CRG:       HittableDecelPos         =         313588912799 \n",
             "D CRG:       DecelError               =               712788 \n",
             "D CRG:       CoarseDecelAdjust = 101826\n",
             "D CRG:       FineDecelAdjust   = 6\n",
             "D CRG:       Can't show double -> binary in NT\n",
         })
        EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
}

TEST(CrgConsole, SimulationCanOnlyBeSwitchedOn) {
    crg_test::Boot();
    // Developer access comes first, since sim, data, irq, plot, run and table are developer
    // commands.
    Type("access dev");
    // The boot leaves simulation on; clearing the field directly shows the disabled text.
    EXPECT_EQ(Type("carriage sim"), "Carraige simulation enabled\n" + kDone);
    g_crg.simulation = 0;
    EXPECT_EQ(Type("carriage sim"), "Carraige simulation disabled\n" + kDone);
    EXPECT_EQ(Type("carriage sim disable"), kDone);
    EXPECT_EQ(g_crg.simulation, 0);
    EXPECT_EQ(Type("carriage sim enable"), kDone);
    EXPECT_EQ(Type("carriage sim"), "Carraige simulation enabled\n" + kDone);
    // The data command answers that it is not implemented in this build, with or without an
    // argument.
    EXPECT_EQ(Type("carriage data"), "Command not implemented in debug firmware\n" + kDone);
    EXPECT_EQ(Type("carriage data on"), "Command not implemented in debug firmware\n" + kDone);
}

// The self-test mode keeps the swath interrupt's routine aside, runs the
// rates at 600 RPM and waits 10 counts before entering plot mode.
TEST(CrgConsole, TheSelfTestInterruptModeAndPlotModeWithoutAPlot) {
    crg_test::Boot();
    Type("access dev");
    u16 ok = 0, failed = 0;
    // The swath interrupt's entry is copied before any change, so that a later disable can be
    // checked against it.
    const LcaIrqEntry before = LCA_IrqTableGet(&ok, &failed)[CRG_SWATH_IRQ_SOURCE];
    EXPECT_EQ(Type("carriage irq"), "Self test IRQ callbacks are DISABLED\n" + kDone);
    // Disabling while nothing is enabled leaves the entry as it was.
    EXPECT_EQ(Type("carriage irq disable"), kDone);
    const LcaIrqEntry* table = LCA_IrqTableGet(&ok, &failed);
    EXPECT_EQ(table[CRG_SWATH_IRQ_SOURCE].callback, before.callback);
    EXPECT_EQ(table[CRG_SWATH_IRQ_SOURCE].name, before.name);

    // Enabling puts the carriage's own routine, name and mask bit in the swath entry and unmasks
    // that bit.
    EXPECT_EQ(Type("carriage irq enable"), kDone);
    EXPECT_EQ(Type("carriage irq"), "Self test IRQ callbacks are ENABLED\n" + kDone);
    EXPECT_STREQ(table[CRG_SWATH_IRQ_SOURCE].name, "CRG");
    EXPECT_EQ(table[CRG_SWATH_IRQ_SOURCE].mask, CRG_SWATH_IRQ_BIT);
    EXPECT_NE(table[CRG_SWATH_IRQ_SOURCE].callback, nullptr);
    EXPECT_NE(LCA_IrqMaskGet() & CRG_SWATH_IRQ_BIT, 0);
    EXPECT_EQ(Type("carriage irq enable"), kDone); // the kept routine stays kept

    // The drum speed is taken in RPM and kept in thousandths: 229 becomes 229000, as 229500 shows
    // as 229.500 RPM.
    EXPECT_EQ(Type("carriage plot 1000 100 229 90"), kDone);
    EXPECT_EQ(g_crg.plot.index_delay, 32768);
    EXPECT_EQ(g_crg.plot.drum_speed, 229000u);
    EXPECT_EQ(Type("carriage run"), kDone);
    // Plot mode is not reached by 30 ticks but is by 50, after the self-test wait.
    firmware_test::Advance(30);
    EXPECT_NE(g_crg.state, CRG_STATE_PLOTTING);
    firmware_test::Advance(20);
    EXPECT_EQ(g_crg.state, CRG_STATE_PLOTTING);
    EXPECT_EQ(g_crg.rate, CRG_RATE_SELFTEST);
    // The run was completed when it was sent: its answer completes nothing.
    EXPECT_EQ(firmware_test::ConsoleTake().find("Command"), std::string::npos);

    // Disabling puts back the routine and name kept at 594.
    EXPECT_EQ(Type("carriage irq disable"), kDone);
    EXPECT_EQ(table[CRG_SWATH_IRQ_SOURCE].callback, before.callback);
    EXPECT_EQ(table[CRG_SWATH_IRQ_SOURCE].name, before.name);
    EXPECT_EQ(Type("carriage irq"), "Self test IRQ callbacks are DISABLED\n" + kDone);
}

// A plot set-up the tables cannot take is reported; the command itself
// completes.
TEST(CrgConsole, APlotSetUpThatFailsIsReported) {
    crg_test::Boot();
    Type("access dev");
    // A velocity of 20000 is more than the tables can take; the failure arrives as an unsolicited
    // message, not as the command's own answer.
    const std::string shown = Type("carriage plot 20000 100 229 90");
    EXPECT_NE(shown.find("*** Unsolicited Message 43307 "), std::string::npos) << shown;
    EXPECT_NE(shown.find("Accel requires Ispeed, Mspeed or velocity in range +/- "),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.substr(shown.size() - kDone.size()), kDone);
    // The failed set-up leaves the index delay at 32768, and the status still reports no valid
    // plot parameters.
    EXPECT_EQ(g_crg.plot.index_delay, 32768);
    EXPECT_NE(Type("carriage").find("No valid carriage plot params\n"), std::string::npos);
}

TEST(CrgConsole, TheTables) {
    crg_test::Boot();
    Type("access dev");
    // A total of 10 is loaded in channel 0 with a step of 4 and is shown as 4 x 2 + 2 x 1 = 10. In
    // channel 1, -300000 with a step of 7 is shown as -7 x 42857 - 1 x 1 = -300000. Channel 0 is
    // printed as "Table 1".
    ASSERT_EQ(CRG_AccelTableLoad(0, 0, 10, 4), 0);
    ASSERT_EQ(CRG_AccelTableLoad(1, 0, -300000, 7), 0);
    EXPECT_EQ(Type("carriage table"), "Accel   Repeat   ...[Table 1]\n"
                                      "---------------\n"
                                      "   4          2\n"
                                      "   2          1\n"
                                      "Accel   Repeat   ...[Table 2]\n"
                                      "---------------\n"
                                      "  -7      42857\n"
                                      "  -1          1\n" +
                                          kDone);
}

// An answer that is neither a state nor an error is a software error.
TEST(CrgConsole, AnUnexpectedAnswerFailsTheCommand) {
    crg_test::Boot();
    firmware_test::ConsoleTake();
    firmware_test::InTask([] {
        // A MOVE command message is built and handed to the console's reply callback as if the
        // carriage had answered with it.
        MsgRecord* msg = nullptr;
        MSG_Request(&msg);
        MSG_CmdSetupValist(msg, CRG_MSG_MOVE, nullptr, 0, 0, nullptr);
        CRG_ConsoleReplyCallback(msg, MSV_ConsoleData(MOP_LOCAL_CONSOLE));
    });
    // One tick lets the console print the failure, code 43301 with "software error".
    firmware_test::Advance(1);
    EXPECT_NE(firmware_test::ConsoleTake().find(Failed(43301, "software error")),
              std::string::npos);
}

} // namespace
