// The "debris" console commands at the booted firmware: availability,
// switching through the debris task, and the displays.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "board/ibm/ibm.h"
#include "board/ibm/ibm_private.h"
#include "board/ios/ios.h"
#include "deb_options_fixture.h"
#include "framework/mop/mop.h"
#include "product/deb/deb_private.h"
#include "product/prdctp/prdctp.h"
#include "support/firmware.h"

namespace {

using deb_fixture::Count;

using deb_fixture::Type;

// Types debris console commands into the booted firmware and searches the output for expected
// text, reporting the missing part together with the whole output. deb_fixture::Boot takes the
// option hardware to fit, and Settle follows it before anything is read. Some tests write debris
// globals directly to reach states such as initialising, and the developer commands need
// MOP_ACCESS_DEVELOPER first. PaccBoot adds a maximum filter usage to the offset PACC board, and
// several tests then drive one option through on, failure, display and off.
void Contains(const std::string& text, const std::string& part) {
    EXPECT_NE(text.find(part), std::string::npos) << "missing:\n" << part << "\nin:\n" << text;
}

TEST(DebConsole, OptionCommandsNeedTheirHardware) {
    // With no option hardware, each option command is refused with its own message, and 'dr'
    // points to 'debris'.
    deb_fixture::Boot({});
    firmware_test::ConsoleTake();
    Contains(Type("debris poc on"),
             "Command not supported. Debris removal POC hardware is not available\n");
    Contains(Type("debris pacc"),
             "Command not supported. Debris removal PACC hardware is not available\n");
    Contains(Type("debris ibutton"),
             "Command not supported. Debris removal ibutton hardware is not available\n");
    Contains(Type("dr"), "Command not supported.  Please refer to: debris\n");
}

TEST(DebConsole, AllOffWithNothingRunningSucceeds) {
    deb_fixture::Boot({});
    firmware_test::ConsoleTake();
    // Nothing runs, so all-off has nothing to stop and must still complete.
    ASSERT_EQ(DEBDATA_Globals.CurrentOption, 0u);
    Contains(Type("debris all off", 2), "*** Command Complete\n");
}

TEST(DebConsole, OptionListWhileInitialising) {
    deb_fixture::Boot({});
    firmware_test::ConsoleTake();
    // Set by hand to reach the initialising branch, then restored right after the command, before
    // the output is checked.
    DEBDATA_Globals.DebrisTaskStatus = DEB_TASK_INITIALIZING;
    const std::string shown = Type("debris options");
    DEBDATA_Globals.DebrisTaskStatus = DEB_TASK_IDLE;
    Contains(shown, "\nDebris Removal Option(s):\n"
                    "-----------------------\n"
                    "Debris Removal subsystem is still initializing !\n"
                    "*** Command Complete\n");
}

// "debris 16 on" names only the fast-monitoring bit: the task runs.
TEST(DebConsole, FastMonitoringAloneSetsTheTaskRunning) {
    deb_fixture::Boot({});
    firmware_test::ConsoleTake();
    Contains(Type("debris 16 on", 2), "*** Command Complete\n");
    EXPECT_EQ(DEBDATA_Globals.DebrisTaskStatus, DEB_TASK_RUNNING);
    // CurrentOption stays 0 because the fast-monitoring bit names no option.
    EXPECT_EQ(DEBDATA_Globals.CurrentOption, 0u);
}

// With the base hardware the air jet and POC initialise: both are listed,
// with their combination.
TEST(DebConsole, StatusWithBaseHardwareListsTheOptions) {
    deb_fixture::Boot({PRD_OPT_DEBRIS_UDRCB});
    deb_fixture::Settle();
    // Option 3 is listed as the combination of options 1 and 2.
    Contains(Type("debris"), "\nDebris Removal Status\n"
                             "-------------------------\n"
                             "! Debris removal is not currently running !\n\n"
                             "\nDebris Removal Option(s):\n"
                             "-----------------------\n"
                             "(debris option   1) Air Jet Debris Removal\n"
                             "(debris option   2) POC Debris Removal\n"
                             "(debris option   3) Air jet and POC Debris Removal\n"
                             "*** Command Complete\n");
}

TEST(DebConsole, PocShowWithoutRunning) {
    deb_fixture::Boot({PRD_OPT_DEBRIS_UDRCB});
    deb_fixture::Settle();
    // With nothing running, every reading is 0.000 in both unit systems.
    Contains(Type("debris poc"), "\nDebris Removal Option Status:\n"
                                 "-----------------------------\n"
                                 "POC has properly initialized\n"
                                 "POC Debris Removal is not running\n\n"
                                 "Lid closed/filter present    : not present\n"
                                 "Blower                       : off\n\n"
                                 "Nozzle Pressure              : 0.000 kPa ( 0.000 inH2O )\n"
                                 "Nozzle Flow                  : 0.000 SCMH ( 0.000 SCFM )\n"
                                 "\n*** Command Complete\n");
}

// The PACC board's options: the offset filter that simulation finds, with
// room left in it.
void PaccBoot() {
    deb_fixture::Boot({PRD_OPT_DEBRIS_UDRCL});
    deb_fixture::Settle();
    u16 handle = 0;
    // MaxUsage is written straight into the item's cache. The value 100000 appears as 'MaxUsage:
    // 100.000', so it is kept in thousandths.
    ASSERT_EQ(IBM_ItemIdGet("FDH_MaxUsage", &handle), 0);
    const s32 maximum = 100000;
    std::memcpy(g_ibm.caches[handle], &maximum, sizeof maximum);
}

// "debris opt" switches the options of the mask given in one request; the
// command completes when the debris task answers.
TEST(DebConsole, OptSwitchesTheMaskGivenAndCompletesWithTheAnswer) {
    PaccBoot();
    // Flexo is refused with 43031 because the filter fitted is the offset one.
    Contains(Type("debris flexo on", 20),
             "*** Command Failed: 43031\n"
             "   [The chemical filter installed is not suitable for the selected media]\n");

    // Mask 5 ends as the air jet plus the offset PACC. The output must not complete yet, because
    // the answer comes from the debris task later.
    std::string shown = Type("debris 5 on");
    EXPECT_EQ(shown.find("*** Command"), std::string::npos) << "completes later:\n" << shown;
    // Polls one tick at a time, for up to 200 ticks, collecting output until a completion or
    // failure line appears.
    for (int tick = 0; tick < 200 && shown.find("*** Command") == std::string::npos; ++tick) {
        firmware_test::Advance(1);
        shown += firmware_test::ConsoleTake();
    }
    Contains(shown, "*** Command Complete\n");
    EXPECT_EQ(DEBDATA_Globals.CurrentOption, DEB_OPTION_AIR_JET | DEB_OPTION_PACC_OFFSET);
    // All-off sends what runs, so both options stop and CurrentOption returns to 0.
    Contains(Type("debris all off", 2), "*** Command Complete\n");
    EXPECT_EQ(DEBDATA_Globals.CurrentOption, 0u);
}

// Without flow the PACC monitor stops with 43007; the status display shows
// the error, what still runs and the option the failure stopped.
TEST(DebConsole, StatusAfterAMonitorFailure) {
    PaccBoot();
    // Without simulated flow, the offset PACC monitor fails after the request has started it.
    Type("debris 5 on", 100);
    // Waits up to 200 ticks for the task to leave RUNNING. The assertion then requires ERROR, not
    // IDLE.
    for (int tick = 0; tick < 200 && DEBDATA_Globals.DebrisTaskStatus == DEB_TASK_RUNNING; ++tick) {
        firmware_test::Advance(1);
    }
    ASSERT_EQ(DEBDATA_Globals.DebrisTaskStatus, DEB_TASK_ERROR);
    firmware_test::ConsoleTake();
    // The display names the stop code and both options that were running, although the failure
    // stopped them.
    Contains(Type("debris"), "\nDebris Removal Status\n"
                             "-------------------------\n"
                             "Debris removal has stopped running due to the following error "
                             "(43007):\n"
                             " [The cabinet has lost power]\n\n"
                             "Air Jet Debris Removal was running\n"
                             "Offset PACC Debris Removal was running\n"
                             "\nAir jet: enabled\n"
                             "\nLid closed/filter present    : not present\n");
    // An on-request in the error state is refused (43030); the error and the
    // stopped option are still shown.
    Contains(Type("debris 4 on", 20), "*** Command Failed: 43030\n");
    // The refused request leaves the record of the stopped option unchanged.
    Contains(Type("debris"), "Offset PACC Debris Removal was running\n");
    // An off-request that leaves nothing running forgets the error.
    Contains(Type("debris all off", 2), "*** Command Complete\n");
    // DEBDATA_MonitorStoppedOptions holds what the failure stopped, and the all-off empties it.
    EXPECT_EQ(DEBDATA_MonitorStoppedOptions, 0u);
}

TEST(DebConsole, PaccShowsAndTheFilter) {
    PaccBoot();
    // The offset PACC display adds bellmouth, differential and cabinet readings to the POC's set.
    // It also shows the filter figures: usage 0 and the 100.000 maximum written by PaccBoot.
    Contains(Type("debris pacc"), "\nDebris Removal Option Status:\n"
                                  "-----------------------------\n"
                                  "Offset PACC has properly initialized\n"
                                  "Offset PACC Debris Removal is not running\n\n"
                                  "Lid closed/filter present    : not present\n"
                                  "Blower                       : off\n\n"
                                  "Nozzle Pressure              : 0.000 kPa ( 0.000 inH2O )\n"
                                  "Nozzle Flow                  : 0.000 SCMH ( 0.000 SCFM )\n"
                                  "Bellmouth Pressure           : 0.000 kPa ( 0.000 inH2O )\n"
                                  "Differential Pressure        : 0.000 kPa ( 0.000 inH2O )\n"
                                  "Cabinet Flow                 : 0.000 SCMH ( 0.000 SCFM )\n\n"
                                  "Currently an OFFSET filter is installed:\n"
                                  "FilterUsage: 0.000\n"
                                  "MaxUsage:    100.000\n\n"
                                  "\n*** Command Complete\n");
    // Flexo's status is its failed start-up reason.
    Contains(Type("debris flexo"),
             "Flexo PACC has failed startup initialization:\n"
             " [The chemical filter installed is not suitable for the selected media]\n\n"
             "*** Command Complete\n");
    // The ibutton display repeats the offset filter figures, indented.
    Contains(Type("debris ibutton"), "Currently an OFFSET filter is installed in UDRC:\n"
                                     "  FilterUsage: 0.000\n"
                                     "  MaxUsage:    100.000\n\n"
                                     "*** Command Complete\n");
}

// The trace of a nozzle without its filtered group ends with the lookup's
// error; the PORTEK nozzle has no filtered output.
TEST(DebConsole, TraceSamplesTheNozzleFor500Ticks) {
    PaccBoot();
    MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    // The trace takes 500 samples, one per 50 ms tick, giving the reported 25000 ms. Type is given
    // 520 ticks, which is more than the samples take.
    const std::string shown = Type("debris trace", 520);
    Contains(shown, "This may take some time (~25 seconds), be patient\n"
                    "UDRC PORTEK Hardware Available\n"
                    "Filtered   output not available\n"
                    "Unfiltered output available\n"
                    "0, 0\n");
    Contains(shown, "\nTotal test time 25000 ms\n*** Command Complete\n");
    // Exactly 500 reading lines appear, each 0, 0, since no reading is simulated.
    EXPECT_EQ(Count(shown, "0, 0\n"), 500u);
}

// The developer's commands: simulation readings, the blower at once and the
// debug listing.
TEST(DebConsole, SimulationValuesBlowerAndDebugListing) {
    deb_fixture::Boot({PRD_OPT_DEBRIS_UDRCB});
    deb_fixture::Settle();
    MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    // One nozzle test value is set on both nozzles.
    Contains(Type("debris test nozzle 1234"), "*** Command Complete\n");
    EXPECT_EQ(DEBDATA_Nozzle.AnalogSimulationValue, 1234);
    EXPECT_EQ(DEBDATA_Nozzle2.AnalogSimulationValue, 1234);
    Contains(Type("debris test bellmouth 70000"), "*** Command Complete\n");
    // The bellmouth value is kept in 16 bits, so 70000 is held as 70000 - 65536 = 4464.
    EXPECT_EQ(DEBDATA_Bellmouth.AnalogSimulationValue, 70000 & 0xFFFF);

    // The developer blower command switches the blower at once, and the following query reads it
    // back.
    Contains(Type("debris blower on"), "*** Command Complete\n");
    Contains(Type("debris blower"), "Debris blower                : on\n\n*** Command Complete\n");
    const std::string debug = Type("debris debug");
    // On this base-only hardware, the air jet and POC initialise with 0 and both PACCs with 43003.
    Contains(debug, "\nDebris Removal Debug\n--------------------\n"
                    "DEB_DEBRIS_OPTION_AIR_JET init status    : 0\n"
                    "DEB_DEBRIS_OPTION_POC init status        : 0\n"
                    "DEB_DEBRIS_OPTION_PACC_OFFSET init status: 43003\n"
                    "DEB_DEBRIS_OPTION_PACC_FLEXO init status : 43003\n"
                    "CurrentOption                            : 0x0\n");
    Contains(debug, "DEBDATA_UDRCBaseHardwareAvailable        : True\n"
                    "DEBDATA_UDRCPORTEKHardwareAvailable      : False\n");
    Contains(debug, "Nozzle AnalogSimulationValue             : 1234\n"
                    "Nozzle sensor                            : MPX5100\n");
    // This hardware has no bellmouth sensor, so its type is Unknown and its pressure INVALID.
    Contains(debug, "Bellmouth sensor                         : Unknown\n"
                    "Bellmouth pressure                       : INVALID\n");
    Contains(Type("debris blower off"), "*** Command Complete\n");
    Contains(Type("debris blower"), "Debris blower                : off\n\n");
}

// The number a labelled line shows: "<label>   : <number> <unit>...".
std::string Reading(const std::string& shown, const std::string& label) {
    // Example: in '\nNozzle Pressure              : 1.234 kPa' the text after ': ' runs to the
    // next space, giving '1.234'. The leading newline and the trailing space keep a label from
    // matching inside a longer one.
    const std::size_t at = shown.find("\n" + label + " ");
    // A missing label returns text that no reading can equal, so the comparison fails and names
    // the label.
    if (at == std::string::npos)
        return "no " + label;
    const std::size_t from = shown.find(": ", at) + 2;
    return shown.substr(from, shown.find(' ', from) - from);
}

// The debug listing reads each sensor before printing it: it shows what the
// option's own display shows (the labels of each, in pairs), for test
// readings set at the console.
void DebugListingMatches(const std::string& display,
                         std::initializer_list<std::pair<const char*, const char*>> labels) {
    // The display is read before the debug listing, and both show the test readings set earlier.
    const std::string shown = Type(display);
    const std::string debug = Type("debris debug");
    for (const auto& [label, debug_label] : labels) {
        const std::string value = Reading(shown, label);
        // A nonzero reading makes the match meaningful, since two unread sensors would both show
        // 0.000.
        EXPECT_NE(value, "0.000") << label << " in:\n" << shown;
        EXPECT_EQ(Reading(debug, debug_label), value) << debug;
    }
}

TEST(DebConsole, DebugListingShowsThePocReadings) {
    deb_fixture::Boot({PRD_OPT_DEBRIS_UDRCB});
    deb_fixture::Settle();
    MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    // Nozzle test value 1676 gives a nonzero pressure and flow once POC runs.
    Type("debris test nozzle 1676");
    Contains(Type("debris poc on", 100), "*** Command Complete\n");
    DebugListingMatches("debris poc",
                        {{"Nozzle Pressure", "Nozzle pressure"}, {"Nozzle Flow", "Nozzle flow"}});
}

TEST(DebConsole, DebugListingShowsThePaccReadings) {
    PaccBoot();
    MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    Type("debris test nozzle 1676");
    // Test values for the bellmouth and differential sensors, so every PACC reading in the
    // comparison is nonzero.
    Type("debris test bellmouth 1500");
    Type("debris test differential 1400");
    Contains(Type("debris pacc on", 100), "*** Command Complete\n");
    DebugListingMatches("debris pacc", {{"Nozzle Pressure", "Nozzle pressure"},
                                        {"Nozzle Flow", "Nozzle flow"},
                                        {"Bellmouth Pressure", "Bellmouth pressure"},
                                        {"Differential Pressure", "Differential pressure"},
                                        {"Cabinet Flow", "Cabinet flow"}});
}

// The second nozzle's filtered group is not in the I/O tables: its trace
// ends with the lookup's error.
TEST(DebConsole, TraceWithoutItsFilteredGroupFailsWithTheLookupError) {
    deb_fixture::Boot({PRD_OPT_DEBRIS_UDRCB});
    deb_fixture::Settle();
    MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    // Marking the second nozzle available lets trace2 reach its group lookup.
    DEBDATA_Nozzle2Available = true; // as if its sensor had been set up
    IosPointHandle group = {};
    // Makes the same lookup the trace makes, to learn the error code it returns.
    const u16 lookup = IOS_GroupHandleGet("AI_UDRC_POCNozz2Press", &group, false);
    ASSERT_NE(lookup, 0);
    // The failure line carries the lookup's own code.
    Contains(Type("debris trace2"), "UDRC Base Hardware Available\n"
                                    "Invalid Nozzle Sensor I/O Name\n"
                                    "*** Command Failed: " +
                                        std::to_string(lookup) + "\n");
}

} // namespace
