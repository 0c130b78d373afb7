// The plot console at the booted firmware's console, in simulated time:
// refused input with its texts, the settings tables, and the commands that
// run sequences, each completing exactly once.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/mop/mop.h"
#include "framework/vbs/vbs.h"
#include "host/console.h"
#include "plot/crg/crg.h"
#include "plot/mpc/mpc.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "support/firmware.h"
#include "workstation/mic/mic.h"

namespace {

const std::string kDone = "*** Command Complete";
const std::string kFailed = "*** Command Failed";

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

void Inject(const std::string& line) {
    HOST_ConsoleInject(line.data(), line.size());
    HOST_ConsoleInject("\r", 1);
}

// Types a line and returns what the firmware printed in the next ticks.
std::string Type(const std::string& line) {
    Inject(line);
    firmware_test::Advance(2);
    return firmware_test::ConsoleTake();
}

// Lets the firmware run until `text` has been printed `times` times (at
// most five minutes); returns everything printed.
std::string RunUntil(std::string console, const std::string& text, std::size_t times = 1) {
    for (int tick = 0; tick < 6000 && Count(console, text) < times; ++tick) {
        firmware_test::Advance(1);
        console += firmware_test::ConsoleTake();
    }
    return console;
}

bool Idle() {
    return MPCCORE_Data.steps == nullptr;
}

void Boot() {
    firmware_test::Boot();
    firmware_test::Advance(2);
    firmware_test::ConsoleTake();
    Type("access dev");
}

// The media scheduler runs `line` until "loaded" shows `state`.
void Drum(const std::string& line, const std::string& state) {
    for (int tick = 0; tick < 6000; ++tick) {
        firmware_test::Advance(20);
        const std::string loaded = Type("loaded");
        if (loaded.find(state) != std::string::npos) {
            firmware_test::ConsoleTake();
            return;
        }
    }
    FAIL() << line << ": the drum did not become " << state;
}

// A plate on the drum, loaded by the media scheduler.
void Load(const std::string& line = "load") {
    const std::string out = RunUntil(Type(line), kDone);
    ASSERT_NE(out.find("Load command queued"), std::string::npos) << out;
    Drum(line, "Drum is LOADED");
}

void Unload() {
    const std::string out = RunUntil(Type("unload"), kDone);
    ASSERT_EQ(out.find(kFailed), std::string::npos) << out;
    Drum("unload", "Drum is NOT LOADED");
}

struct Refusal {
    const char* line;
    const char* text; // printed after "Error: "
};

void ExpectRefused(const Refusal& r) {
    const std::string out = Type(r.line);
    // An availability check's text follows the console's own words.
    EXPECT_NE(out.find("Error: "), std::string::npos) << r.line << "\n" << out;
    EXPECT_NE(out.find(std::string(r.text) + "\n"), std::string::npos) << r.line << "\n" << out;
    EXPECT_EQ(out.find("*** Command"), std::string::npos) << r.line << "\n" << out;
}

TEST(MpcMopInput, RefusedWithoutMediaOrOption) {
    Boot();
    const Refusal cases[] = {
        {"plot pattern 1", "No media on drum, cannot plot!"},
        {"plot headtest", "No media on drum, cannot plot!"},
        {"edge test", "No media on drum, cannot detect edge!"},
        {"edge test mainscan", "No media on drum, cannot detect mainscan edge!"},
        {"plot stop", "No plot sequence currently in progress"},
        {"edge stop", "No edge test sequence currently in progress"},
        {"plot slave", "Requires dual-head option"},
        {"plot slave enable", "Requires dual-head option"},
        {"plot master disable", "Requires dual-head option"},
        {"plot skip", "Blank skipping not support on this device"},
        {"plot seam 0 lane 1 2", "Seam number out of range"},
        {"plot seam 21 rect 1 2 3 4", "Seam number out of range"},
        {"plot focus 3", "Focus learn count must be <= 2"},
        {"plot stroke 101", "Stroke shift must be <= 100%"},
        {"plot balance", "Obsolete: use 'set ehi tstk'"},
        {"mode 0", "Mode number out of range"},
        {"mode 11", "Mode number out of range"},
        {"plot fail Plot spinning drum", "Invalid event specified"},
        {"plot fail Plot:", "Invalid event specified"},
        {"plot fail :Spinning drum", "Invalid event specified"},
        {"plot fail Nonesuch: Spinning drum", "Invalid event specified"},
        {"plot fail Plot: Nonesuch", "Invalid event specified"},
        {"plot edge position 99999", "Specified edge position is beyond maximum carriage position"},
    };
    for (const Refusal& r : cases) {
        ExpectRefused(r);
    }
    // Values the parser or the engine refuses: the command fails, nothing
    // changes.
    struct Failing {
        const char* line;
        const char* text;
    };
    const Failing failing[] = {
        {"mode dpi 1234", "*** Command Failed"},
        {"mode dpi 70000", "*** Command Failed: 38102"},
        {"mode dpi 2400 0", "*** Command Failed"},
        {"mode vmr 2400 2400.5", "*** Command Failed"},
        {"list pattern 152", "Test pattern number out of range"},
        {"plot shift 2147483", "Argument out of range"},
        {"plot scale 1 2147483648", "Argument out of range"},
        {"plot pattern -1", "Error: "},
        {"pll stats 70000", "Argument out of range"},
        {"plot seam lane 1 2", "Error: "},
        {"plot seam enable lane 1 2", "Error: "},
        {"nl 10 17777777", "*** Command Failed: 38117"},
        {"nl -1 10", "*** Command Failed: 38117"},
        {"plot shift 1000000.001", "*** Command Failed: 38117"},
        {"plot moffset 0 -1000001", "*** Command Failed: 38117"},
        {"head position 0 1000001", "*** Command Failed: 38117"},
    };
    for (const Failing& f : failing) {
        const std::string out = Type(f.line);
        EXPECT_NE(out.find(f.text), std::string::npos) << f.line << "\n" << out;
        EXPECT_EQ(out.find(kDone), std::string::npos) << f.line << "\n" << out;
    }
    EXPECT_NE(Type("mode").find("Current Mode (mainscan by subscan) = 2400 by 2400 DPI\n"),
              std::string::npos);
    // A stop with nothing running leaves no sequence selected.
    EXPECT_TRUE(Idle());
    EXPECT_EQ(NU_Obtain_Semaphore(&MPCCORE_Objects.semaphore, NU_NO_SUSPEND), NU_SUCCESS);
    NU_Release_Semaphore(&MPCCORE_Objects.semaphore);
}

TEST(MpcMopInput, SettingsAcceptTheirWholeRange) {
    Boot();
    struct Case {
        const char* line;
        const char* shown;
    };
    const Case cases[] = {
        {"plot focus 0", "Focus is learned at most 0 times during a plot\n"},
        {"plot focus 2", "Focus is learned at most 2 times during a plot\n"},
        {"plot stroke 100", "Stroke shift = 100%\n"},
        {"plot stroke 0", "Stroke shift = 0%\n"},
        {"plot gapless enable", "Gapless plotting enabled\n"},
        {"plot gapless disable", "Gapless plotting not enabled\n"},
        {"plot ortho disable", "Orthog adjust not enabled\n"},
        {"plot crc enable", "Simulated raster CRC checking is enabled\n"},
        {"plot debug 3", "Current debug level = 3\n"},
        {"plot debug -1", "Current debug level = -1\n"},
        {"plot shift 1000000 -1000000", "  mainscan = -1000000.000 mm\n"},
        {"plot shift 0", "  subscan  = 0.000 mm\n"},
        {"plot scale -2147483648 2147483647", "  mainscan = 2147483647 ppm\n"},
        {"plot scale 0 0", "  subscan  = 0 ppm\n"},
        {"plot series enable", "Plot series enabled\n"},
        {"plot series gap 12", ""},
        {"plot series", "Inter-plot gap = 12 mm\n"},
        {"plot series disable", "Plot series not enabled\n"},
        {"plot seam 1 lane 1.5 2", ""},
        {"plot seam 20 rect 1 2 3 4", ""},
        {"plot seam 19 rect 1 2", ""},
        {"plot crc value 1234", ""},
        {"plot seam enable", "Seams are enabled\n"},
        {"plot fail plot:   SPINNING DRUM", "Plot will fail on event 'Plot: Spinning drum'\n"},
        {"plot fail", "Plot will fail on event 'Plot: Spinning drum'\n"},
        {"plot fail clear", "Forced failure event cleared\n"},
        {"plot fail", "No forced failure event set\n"},
        {"mode 1", ""},
        {"mode dpi 2400", ""},
        {"mode", "Current Mode (mainscan by subscan) = 2400 by 2400 DPI\n"},
        {"plot events", "Edge Test: End of edge test\n"},
        {"plot events", "Position Head: Operation canceled\n"},
        {"pll", "The PLL is OFF\n"},
        {"pll stats", "No samples available\n"},
        {"plot", "Idle\n"},
    };
    for (const Case& c : cases) {
        const std::string out = Type(c.line);
        EXPECT_NE(out.find(kDone), std::string::npos) << c.line << "\n" << out;
        EXPECT_NE(out.find(c.shown), std::string::npos) << c.line << "\n" << out;
    }
    // The seam table grew to the highest number; the rows between are empty.
    const std::string seams = Type("plot seam");
    EXPECT_NE(seams.find("  1   Lane     1.500     2.000     0.000     0.000\n"), std::string::npos)
        << seams;
    EXPECT_NE(seams.find("  2   N/A      0.000     0.000     0.000     0.000\n"),
              std::string::npos);
    EXPECT_NE(seams.find(" 20   Rect     1.000     2.000     3.000     4.000\n"),
              std::string::npos);
    EXPECT_NE(Type("plot seam clear").find(kDone), std::string::npos);
    EXPECT_EQ(Type("plot seam").find("Seam  Type"), std::string::npos);
}

TEST(MpcMopInput, ForcedFailureTextsUpToEightyCharacters) {
    const char* sequence = nullptr;
    const char* step = nullptr;
    // "Plot:" and the step name with blanks between, 80 characters in all.
    const std::string step_name = "Spinning drum";
    std::string text = "Plot:" + std::string(80 - 5 - step_name.size(), ' ') + step_name;
    ASSERT_EQ(text.size(), 80u);
    EXPECT_TRUE(MPCMOP_FailEventParse(text.c_str(), &sequence, &step));
    EXPECT_STREQ(sequence, "Plot");
    EXPECT_STREQ(step, "Spinning drum");
    text.insert(5, " ");
    EXPECT_FALSE(MPCMOP_FailEventParse(text.c_str(), &sequence, &step));
    EXPECT_FALSE(MPCMOP_FailEventParse(std::string(300, 'x').c_str(), &sequence, &step));
    EXPECT_TRUE(MPCMOP_FailEventParse("  headtest:headtest STOPPED", &sequence, &step));
    EXPECT_STREQ(step, "Headtest stopped");
    // Unnamed steps cannot be chosen.
    EXPECT_FALSE(MPCMOP_FailEventParse("Init: ", &sequence, &step));
}

TEST(MpcMopInput, TheSlaveKeepsItsOwnHeadId) {
    Boot();
    EXPECT_EQ(MPCMOP_SlaveHeadIdGet(), 2);
}

TEST(MpcMopInput, AResetWithNothingRunningChangesNothing) {
    Boot();
    const std::string out = Type("plot reset");
    EXPECT_NE(out.find(kDone), std::string::npos) << out;
    EXPECT_TRUE(Idle());
    // The engine's token is still single: the next start takes it and a
    // second one is refused while the first runs.
    EXPECT_EQ(NU_Obtain_Semaphore(&MPCCORE_Objects.semaphore, NU_NO_SUSPEND), NU_SUCCESS);
    EXPECT_NE(NU_Obtain_Semaphore(&MPCCORE_Objects.semaphore, NU_NO_SUSPEND), NU_SUCCESS);
    NU_Release_Semaphore(&MPCCORE_Objects.semaphore);
}

// ---- Commands that run sequences ----------------------------------------------------------------

TEST(MpcMopRun, ATestPlotRunsToCommandCompleteOnce) {
    Boot();
    Load();
    std::string out = Type("plot pattern 1 20 20");
    EXPECT_NE(out.find("Test image subscan size  = 20000 microns\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Monitor Plot started\n"), std::string::npos) << out;
    out = RunUntil(out, kDone);
    firmware_test::Advance(100);
    out += firmware_test::ConsoleTake();
    EXPECT_EQ(Count(out, kDone), 1u) << out;
    EXPECT_EQ(Count(out, kFailed), 0u) << out;
    EXPECT_TRUE(Idle());
    EXPECT_EQ(MPCIMAGE_DataGet()->console_plot, 0);
    EXPECT_NE(Type("plot").find("Loaded media has been exposed\n"), std::string::npos);
    // Out of range once media is there.
    ExpectRefused({"plot pattern 152", "Test pattern number out of range"});
    ExpectRefused({"plot pattern 1 0", "Subscan size must be > 0"});
    ExpectRefused({"plot pattern 1 10 -1", "Mainscan size must be > 0"});
    ExpectRefused({"plot headtest 0", "Mainscan size must be > 0"});
}

TEST(MpcMopRun, AConsolePlotsSequenceErrorFailsTheCommandOnce) {
    Boot();
    Load();
    Type("plot fail Plot: Spinning drum");
    std::string out = RunUntil(Type("plot pattern 1 20 20"), kFailed);
    firmware_test::Advance(100);
    out += firmware_test::ConsoleTake();
    EXPECT_EQ(Count(out, kFailed + ": 38146"), 1u) << out;
    EXPECT_EQ(Count(out, kDone), 0u) << out;
    EXPECT_TRUE(Idle());
}

TEST(MpcMopRun, SeamsChangedDuringAPlotLeaveThePlotsCopy) {
    Boot();
    Load();
    Type("plot seam 1 rect 1 2 3 4");
    Type("plot seam enable");
    std::string out = Type("plot pattern 1 20 20");
    ASSERT_FALSE(Idle());
    const auto* record = reinterpret_cast<const MIC_ImageParams*>(MPCCORE_Data.sequence_data);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->SeamCount, 1);
    // The console frees and regrows its table while the plot runs.
    Type("plot seam clear");
    Type("plot seam 5 lane 9 9");
    EXPECT_EQ(record->seams[0].OffsetX1, 1000);
    EXPECT_EQ(record->seams[0].OffsetY2, 4000);
    EXPECT_EQ(record->seams[0].Type, 4);
    out = RunUntil(out, kDone);
    EXPECT_EQ(Count(out, kFailed), 0u) << out;
}

TEST(MpcMopRun, AResetEndsTheRunningPlotThroughItsAbortPath) {
    Boot();
    Load();
    std::string out = Type("plot pattern 1 20 20");
    for (int tick = 0; tick < 2000 && MPCCAR_DataGet()->plot_running == 0; ++tick) {
        firmware_test::Advance(1);
    }
    ASSERT_NE(MPCCAR_DataGet()->plot_running, 0);
    VBS_UserLevelSet(VBS_SERVICE);
    firmware_test::ConsoleTake();
    // The engine's token is tried for two ticks first.
    out = RunUntil(Type("plot reset"), kDone, 2);
    // The console's plot and the reset complete at once, each once.
    EXPECT_EQ(Count(out, kDone), 2u) << out;
    for (int tick = 0; tick < 400 && !Idle(); ++tick) {
        firmware_test::Advance(1);
        out += firmware_test::ConsoleTake();
    }
    firmware_test::Advance(100);
    out += firmware_test::ConsoleTake();
    EXPECT_TRUE(Idle());
    EXPECT_NE(out.find("Plot: Aborted"), std::string::npos) << out;
    EXPECT_EQ(MPCHEAD_DataGet()->write_laser_on, 0);
    EXPECT_EQ(MPCCAR_DataGet()->plot_running, 0);
    EXPECT_EQ(Count(out, kDone), 2u) << out;
    EXPECT_EQ(Count(out, kFailed), 0u) << out;
}

TEST(MpcMopRun, EdgeTestStrokeCalAndHeadPositionEachCompleteOnce) {
    Boot();
    Load();
    for (const char* line : {"plot init", "edge test", "stroke cal", "head position 10 5"}) {
        std::string out = RunUntil(Type(line), kDone);
        firmware_test::Advance(200);
        out += firmware_test::ConsoleTake();
        EXPECT_EQ(Count(out, kDone), 1u) << line << "\n" << out;
        EXPECT_EQ(Count(out, kFailed), 0u) << line << "\n" << out;
        EXPECT_TRUE(Idle()) << line;
    }
}

// Where "head position" sends the carriage (microns), from the engine's
// debug line.
long HeadPositioned(const std::string& line) {
    const std::string out = RunUntil(Type(line), kDone);
    EXPECT_EQ(Count(out, kFailed), 0u) << line << "\n" << out;
    const std::string move = "Moving carriage to ";
    const std::size_t at = out.find(move, out.find("MPCCTPCAR_MoveToOffset"));
    EXPECT_NE(at, std::string::npos) << out;
    return at == std::string::npos ? -1 : std::stol(out.substr(at + move.size()));
}

void EdgeTest() {
    const std::string out = RunUntil(Type("edge test"), kDone);
    EXPECT_EQ(Count(out, kFailed), 0u) << out;
    EXPECT_NE(out.find("Media edge found at "), std::string::npos) << out;
}

// The head is placed against the edge of the plate on the drum: its
// estimate until an edge test has found it (the simulated head finds it
// there), never the edge of a plate unloaded since.
TEST(MpcMopRun, HeadPositionIsRelativeToThePlateOnTheDrum) {
    Boot();
    Load();
    RunUntil(Type("plot init"), kDone);
    VBS_UserLevelSet(VBS_DEBUG);
    const long first = HeadPositioned("head position 10");
    EdgeTest();
    EXPECT_EQ(HeadPositioned("head position 10"), first);
    Unload();
    Load("load s 500");
    const long second = HeadPositioned("head position 10");
    EXPECT_NE(second, first);
    EdgeTest();
    EXPECT_EQ(HeadPositioned("head position 10"), second);
}

// The head goes to the edge an edge test found, not to the estimate, once
// the two differ: the simulated search finds the edge where the last one
// was, here where the console put it.
TEST(MpcMopRun, HeadPositionFollowsTheEdgeAnEdgeTestFound) {
    Boot();
    Load();
    RunUntil(Type("plot init"), kDone);
    VBS_UserLevelSet(VBS_DEBUG);
    const long estimated = HeadPositioned("head position 10");
    EdgeTest();
    ASSERT_NE(Type("plot edge position 600").find(kDone), std::string::npos);
    const std::string out = RunUntil(Type("edge test"), kDone);
    EXPECT_NE(out.find("Media edge found at 600000 microns"), std::string::npos) << out;
    EXPECT_EQ(HeadPositioned("head position 10"), 610000);
    EXPECT_NE(estimated, 610000);
}

// An offset in microns as the console takes it in millimetres.
std::string Millimetres(long microns) {
    const long whole = microns / 1000;
    const long part = std::labs(microns % 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%s%ld.%03ld", microns < 0 ? "-" : "", std::labs(whole), part);
    return text;
}

// A "head position" the carriage cannot reach: the carriage's reach error,
// once, and the carriage stays where it was.
void ExpectOutOfReach(const std::string& line) {
    u32 before = 0;
    CRG_PositionGet(&before);
    const std::string out = RunUntil(Type(line), "*** Command");
    EXPECT_NE(out.find(kFailed + ": 43311\n"), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(Count(out, "*** Command"), 1u) << line << "\n" << out;
    EXPECT_TRUE(Idle()) << line;
    u32 after = 0;
    CRG_PositionGet(&after);
    EXPECT_EQ(after, before) << line;
}

// Every subscan offset the carriage cannot reach is refused with the
// carriage's reach error, whatever its size, also where the sum of the
// offsets and the edge leaves 32 bits.
TEST(MpcMopRun, HeadPositionOutOfReachIsTheCarriagesError) {
    Boot();
    Load();
    RunUntil(Type("plot init"), kDone);
    VBS_UserLevelSet(VBS_DEBUG);
    const long edge = HeadPositioned("head position 0");
    const long travel = MPCCAR_DataGet()->maximum_travel;
    ASSERT_GT(edge, 0);
    ASSERT_GT(travel, edge);
    constexpr long kUnreachable = -1;
    constexpr long kMm = 1000;
    struct Case {
        const char* moffset; // the media subscan offset, mm
        long offset;         // microns
        long reached;        // where the carriage goes, or kUnreachable
    };
    const Case cases[] = {
        {"0", 0, edge},
        {"0", -edge, 0},
        {"0", -edge - 1, kUnreachable},
        {"0", travel - edge, travel},
        {"0", travel - edge + 1, kUnreachable},
        {"0", 5000 * kMm, kUnreachable},
        {"0", 1000001 * kMm, kUnreachable},
        {"0", -1000001 * kMm, kUnreachable},
        {"0", 2147482 * kMm, kUnreachable},
        {"0", -2147482 * kMm, kUnreachable},
        {"1000000", 2147482 * kMm, kUnreachable},
        {"-1000000", -2147482 * kMm, kUnreachable},
        {"1000000", -1000000 * kMm + 10 * kMm, edge + 10 * kMm},
        {"-1000000", 1000000 * kMm, edge},
    };
    for (const Case& c : cases) {
        ASSERT_NE(Type(std::string("plot moffset ") + c.moffset).find(kDone), std::string::npos);
        const std::string line = "head position " + Millimetres(c.offset);
        if (c.reached == kUnreachable) {
            ExpectOutOfReach(line);
        } else {
            EXPECT_EQ(HeadPositioned(line), c.reached) << c.moffset << " " << line;
        }
    }
    // A found edge the console moved far below the travel: the three add up
    // to 1 mm less 2^32 microns, which a 32-bit sum would take for 1 mm.
    EdgeTest();
    ASSERT_NE(Type("plot edge position -2147482").find(kDone), std::string::npos);
    ASSERT_NE(Type("plot moffset -1000000").find(kDone), std::string::npos);
    ExpectOutOfReach("head position -1146485.296");
}

TEST(MpcMopRun, AHeadTestCompletesOnceAndItsStopOnce) {
    Boot();
    Load();
    std::string out = RunUntil(Type("plot headtest"), kDone);
    firmware_test::Advance(100);
    out += firmware_test::ConsoleTake();
    EXPECT_EQ(Count(out, kDone), 1u) << out;
    EXPECT_EQ(Count(out, kFailed), 0u) << out;
    EXPECT_FALSE(Idle());
    EXPECT_NE(Type("plot").find("PLL has stabilized\n"), std::string::npos);
    // The stop ends the test through its abort path: the stop completes
    // once, the head test's command is not completed again.
    out = RunUntil(Type("plot stop"), kDone);
    firmware_test::Advance(100);
    out += firmware_test::ConsoleTake();
    EXPECT_EQ(Count(out, kDone), 1u) << out;
    EXPECT_EQ(Count(out, kFailed), 0u) << out;
    EXPECT_TRUE(Idle());
    EXPECT_EQ(MPCDRUM_DataGet()->spinning, 0);
}

} // namespace
