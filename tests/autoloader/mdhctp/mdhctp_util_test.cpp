// The autoloader's utilities: the product timers and their expiry actions
// in simulated time, the position window, the light requests and patterns,
// the slipsheet thresholds and their adaptation, the per-media lookups and
// the mapping of media to media-handling records.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "board/bos/bos_private.h"
#include "framework/prm/prm.h"
#include "mdhctp_fixture.h"
#include "product/ctp/ctp.h"
#include "product/ctp/ctp_private.h"
#include "support/io_points.h"
#include "workstation/mpi/mpi_private.h"

namespace {

using namespace mdhctp_test;

// Drives one autoloader output on; the expiry cases use it to set up the state that a timer's
// expiry action is expected to undo.
void On(MdhctpIo output) {
    MDHCTP_OutputWrite(output, true);
}

// Reads the ticks left on the kernel timer behind a product timer id; the expiry cases read 0 as
// meaning the action did not start the timer again.
UNSIGNED Remaining(u16 id) {
    UNSIGNED remaining = 0;
    NU_Get_Remaining_Time(&MDHCTP_Timers[id].timer, &remaining);
    return remaining;
}

// ---- Timers -----------------------------------------------------------------------------------

TEST(MdhctpTimers, StartStopAndExpiryInSimulatedTime) {
    Boot();
    // Ids without a timer do nothing and read false.
    for (u16 id : {1, 2, 13, 20})
        MDHCTPUTIL_TimerStart(id, 5);
    MDHCTPUTIL_TimerStop(13);
    // Ten ticks is twice the five asked for, so any of these ids that had a real timer would
    // already have run out.
    firmware_test::Advance(10);
    for (u16 id : {1, 2, 13, 20})
        EXPECT_FALSE(MDHCTPUTIL_TimerExpiredGet(id)) << id;

    MDHCTPUTIL_TimerStart(9, 50);
    // A 50-tick timer is still running after 49 ticks and reads expired on the 50th, so expiry
    // lands on the exact count and not a tick later.
    firmware_test::Advance(49);
    EXPECT_FALSE(MDHCTPUTIL_TimerExpiredGet(9));
    firmware_test::Advance(1);
    EXPECT_TRUE(MDHCTPUTIL_TimerExpiredGet(9));
    // Starting again clears the flag; it comes back only when the new time
    // has run out, also when the timer was still running.
    MDHCTPUTIL_TimerStart(9, 50);
    EXPECT_FALSE(MDHCTPUTIL_TimerExpiredGet(9));
    firmware_test::Advance(30);
    // The timer is restarted 30 ticks in. The new 50 ticks count from the restart, so 30 more
    // ticks (60 since the first start) still read false, and 20 after that the flag is set.
    MDHCTPUTIL_TimerStart(9, 50);
    firmware_test::Advance(30);
    EXPECT_FALSE(MDHCTPUTIL_TimerExpiredGet(9));
    firmware_test::Advance(20);
    EXPECT_TRUE(MDHCTPUTIL_TimerExpiredGet(9));
    // A stopped timer reads false and does not run out.
    MDHCTPUTIL_TimerStart(10, 5);
    MDHCTPUTIL_TimerStop(10);
    firmware_test::Advance(10);
    EXPECT_FALSE(MDHCTPUTIL_TimerExpiredGet(10));
    // A one-tick timer's expiry is seen by the one waiting for it.
    for (int i = 0; i < 3; ++i) {
        // Each pass restarts the timer while the flag from the last pass is still set, so it also
        // checks that starting clears the flag and the next tick sets it again.
        MDHCTPUTIL_TimerStart(7, 1);
        firmware_test::Advance(1);
        EXPECT_TRUE(MDHCTPUTIL_TimerExpiredGet(7)) << i;
    }
}

// One row per timer with an expiry action: before prepares outputs and inputs, id and ticks start
// the timer, and expect checks the outputs once it has run out. All rows share one boot, so a row
// must undo any input it sets.
struct Expiry {
    const char* what;
    std::function<void()> before;
    u16 id;
    UNSIGNED ticks;
    std::function<void()> expect;
    bool restarted = false; // the action starts the timer again, which clears its flag
};

TEST(MdhctpTimers, ExpiryActions) {
    Boot();
    const Expiry expiries[] = {
        {"leading-edge clamp released", [] { On(MDHIO_LEC_OnDrive); }, 3, 10,
         [] {
             EXPECT_FALSE(Output(MDHIO_LEC_OnDrive));
             EXPECT_TRUE(Output(MDHIO_LEC_OffDrive));
         }},
        {"clamp held: media on the load table",
         [] {
             On(MDHIO_LEC_OnDrive);
             MDHCTP_OutputWrite(MDHIO_LEC_OffDrive, false);
             io_points::InputSet("PS_LoadTable2", true);
             // The rows advance one tick after each InputSet so the new level has been read before
             // the timer starts.
             firmware_test::Advance(1);
         },
         3, 10,
         [] {
             EXPECT_TRUE(Output(MDHIO_LEC_OnDrive));
             EXPECT_EQ(Remaining(3), 0u); // not started again
             // Clears the sensor so the following rows run without media on the load table.
             io_points::InputSet("PS_LoadTable2", false);
         }},
        {"clamp held: service override, tried again later",
         [] {
             io_points::InputSet("SAF_ServiceOverride", true);
             firmware_test::Advance(1);
         },
         3, 10,
         [] {
             EXPECT_TRUE(Output(MDHIO_LEC_OnDrive));
             // The action started timer 3 again with 36000 ticks; it is stopped next so it cannot
             // fire during the later rows.
             EXPECT_EQ(Remaining(3), 36000u);
             MDHCTPUTIL_TimerStop(3);
             io_points::InputSet("SAF_ServiceOverride", false);
         },
         true},
        {"roller stopped, compactor run",
         [] {
             On(MDHIO_SSR_MP);
             On(MDHIO_SSR_CompactorOffDrive);
             // Marks a compactor run as asked for, so stopping the roller is expected to move the
             // compactor to its on drive.
             MDHCTP_CompactorRequested = 1;
         },
         4, 160,
         [] {
             EXPECT_FALSE(Output(MDHIO_SSR_MP));
             EXPECT_TRUE(Output(MDHIO_SSR_CompactorOnDrive));
             EXPECT_FALSE(Output(MDHIO_SSR_CompactorOffDrive));
         }},
        {"roller stopped, bin full: no compactor",
         [] {
             On(MDHIO_SSR_MP);
             MDHCTP_OutputWrite(MDHIO_SSR_CompactorOnDrive, false);
             io_points::InputSet("SSR_SensorBinFull", true);
             firmware_test::Advance(1);
         },
         4, 160,
         [] {
             EXPECT_FALSE(Output(MDHIO_SSR_MP));
             EXPECT_FALSE(Output(MDHIO_SSR_CompactorOnDrive));
         }},
        {"both vacuum pumps: pump 1 now, pump 2 two seconds later",
         [] {
             On(MDHIO_DVP_Pump1);
             On(MDHIO_DVP_Pump2OrDumpValve);
         },
         5, 60,
         [] {
             EXPECT_FALSE(Output(MDHIO_DVP_Pump1));
             EXPECT_TRUE(Output(MDHIO_DVP_Pump2OrDumpValve));
             // Timer 5 was started again for pump 2. It still runs 39 ticks in and goes off on the
             // 40th, which is the row's two seconds at 50 ms a tick.
             firmware_test::Advance(39);
             EXPECT_TRUE(Output(MDHIO_DVP_Pump2OrDumpValve));
             firmware_test::Advance(1);
             EXPECT_FALSE(Output(MDHIO_DVP_Pump2OrDumpValve));
         },
         true},
        {"vacuum pump with a dump valve: the valve stays",
         [] {
             const u32 dump_valve = MDHCTP_HW_DUMP_VALVE;
             // Parameter 4537 set to the dump valve hardware makes the second output a valve that
             // is left on, with no second timer. The setting stays for the rows after it.
             PRM_ParameterSet(4537, &dump_valve, sizeof dump_valve);
             On(MDHIO_DVP_Pump1);
             On(MDHIO_DVP_Pump2OrDumpValve);
         },
         5, 60,
         [] {
             EXPECT_FALSE(Output(MDHIO_DVP_Pump1));
             EXPECT_TRUE(Output(MDHIO_DVP_Pump2OrDumpValve));
             EXPECT_EQ(Remaining(5), 0u);
         }},
        {"fetcher air jet", [] { On(MDHIO_FET_PlateRejectDrive); }, 6, 60,
         [] { EXPECT_FALSE(Output(MDHIO_FET_PlateRejectDrive)); }},
        {"slipsheet ejector", [] { On(MDHIO_FET_SlipsheetEjectDrive); }, 8, 20,
         [] { EXPECT_FALSE(Output(MDHIO_FET_SlipsheetEjectDrive)); }},
        {"MCU motor stopped again", [] { On(MDHIO_MCU_MotorRunDrive); }, 11, 20,
         [] { EXPECT_FALSE(Output(MDHIO_MCU_MotorRunDrive)); }},
    };
    for (const Expiry& e : expiries) {
        SCOPED_TRACE(e.what);
        e.before();
        MDHCTPUTIL_TimerStart(e.id, e.ticks);
        // Advancing one tick short of the count checks that no timer runs out early.
        firmware_test::Advance(e.ticks - 1);
        EXPECT_FALSE(MDHCTPUTIL_TimerExpiredGet(e.id));
        firmware_test::Advance(1);
        // The flag reads true for plain expiries. It reads false when the action restarted the
        // timer, because starting clears the flag.
        EXPECT_NE(MDHCTPUTIL_TimerExpiredGet(e.id), e.restarted);
        e.expect();
    }
}

// ---- Small utilities ----------------------------------------------------------------------------

struct Window {
    // Half-width, target and position share the units of circle. inside is the expected answer.
    u32 half_width, target, position, circle;
    bool inside;
};

TEST(MdhctpUtil, PositionWindow) {
    const Window windows[] = {
        {1000, 500, 359800, 360000, true}, // wraps through 0
        {1000, 500, 2000, 360000, false},
        {1000, 500, 1500, 360000, true},
        {1000, 500, 1501, 360000, false},
        {1000, 359500, 100, 360000, true},
        {1000, 359500, 358500, 360000, true},
        {1000, 359500, 358499, 360000, false},
        {0, 90000, 90000, 360000, true},
        // A window at least as wide as the circle holds every position.
        {180000, 0, 180000, 360000, true},
        {200000, 0, 300000, 360000, true},
        {400000, 10, 200000, 360000, true},
        {179999, 0, 180000, 360000, false},
    };
    // Example: target 500 with half-width 1000 spans 359500 through 0 to 1500. 1500 is inside and
    // 1501 is not, so both edges belong to the window. For target 359500 the window is 358500 to
    // 500, which keeps 100 and 358500 and drops 358499. A half-width of 180000 covers the whole
    // 360000 circle, but 179999 leaves out the point opposite the target.
    for (const Window& w : windows)
        EXPECT_EQ(MDHCTPUTIL_PositionInWindow(w.half_width, w.target, w.position, w.circle),
                  w.inside)
            << w.half_width << " " << w.target << " " << w.position;
}

TEST(MdhctpUtil, SensorTexts) {
    Boot();
    const IosPointHandle p = MDHCTP_Io[MDHIO_PS_LoadTable1];
    EXPECT_STREQ(MDHCTPUTIL_SensorStateText(p, "on", "off", "bypassed"), "off");
    io_points::InputSet("PS_LoadTable1", true);
    firmware_test::Advance(1);
    EXPECT_STREQ(MDHCTPUTIL_SensorStateText(p, "on", "off", "bypassed"), "on");
    // The input still reads on, so the bypass is chosen over the sensor's level.
    ASSERT_EQ(IOS_PointBypassSet(p), 0);
    EXPECT_STREQ(MDHCTPUTIL_SensorStateText(p, "on", "off", "bypassed"), "bypassed");
}

// "Device processing jobs" is shown while any processor asks for it.
TEST(MdhctpUtil, ProcessingJobsLightIsCountedOtherLightsAreNot) {
    Boot();
    const auto shown = [] { return CTP_StatusLights_StateGet() == CTP_LIGHT_PROCESSING_JOBS; };
    // If this withdrawal counted below zero, two requests followed by one withdrawal would already
    // hide the light. The checks below prove the count stays at zero.
    MDHCTPUTIL_StatusLightsRequest(CTP_LIGHT_PROCESSING_JOBS, false); // none to withdraw
    EXPECT_EQ(MDHCTPUTIL_StatusLightsRequest(CTP_LIGHT_PROCESSING_JOBS, true), 0);
    EXPECT_EQ(MDHCTPUTIL_StatusLightsRequest(CTP_LIGHT_PROCESSING_JOBS, true), 0);
    EXPECT_TRUE(shown());
    EXPECT_EQ(MDHCTPUTIL_StatusLightsRequest(CTP_LIGHT_PROCESSING_JOBS, false), 0);
    EXPECT_TRUE(shown());
    EXPECT_EQ(MDHCTPUTIL_StatusLightsRequest(CTP_LIGHT_PROCESSING_JOBS, false), 0);
    EXPECT_FALSE(shown());
    MDHCTPUTIL_StatusLightsRequest(CTP_LIGHT_PROCESSING_JOBS, true);
    EXPECT_TRUE(shown());
    // Asking for and withdrawing the unloading light leaves the processing-jobs count untouched,
    // so that light is still shown.
    MDHCTPUTIL_StatusLightsRequest(CTP_LIGHT_MEDIA_UNLOADING, true);
    MDHCTPUTIL_StatusLightsRequest(CTP_LIGHT_MEDIA_UNLOADING, false);
    EXPECT_TRUE(shown());
}

// Finds the group behind a handle by scanning the board's slots. When there is none, it records a
// test failure and returns a static empty group, so the caller reads defaults instead of a bad
// reference.
const BosGroup& GroupOf(u16 handle) {
    for (const BosSlot& slot : g_bos.slots) {
        if (slot.handle == handle && slot.group != nullptr)
            return *slot.group;
    }
    static const BosGroup none{};
    ADD_FAILURE() << "no group " << handle;
    return none;
}

// Copies the running pattern's steps up to the end marker; a null pattern gives an empty list.
std::vector<u16> Steps(const BosGroup& g) {
    std::vector<u16> steps;
    for (BosPattern p = g.run.pattern; p != nullptr && *p != BOS_PATTERN_END; ++p)
        steps.push_back(*p);
    return steps;
}

TEST(MdhctpUtil, LightPatterns) {
    Boot();
    const BosGroup& reg = GroupOf(MDHCTP_RegistrationLights);
    const BosGroup& start = GroupOf(MDHCTP_StartButtonLight);
    EXPECT_EQ(reg.state, BOS_OFF);
    EXPECT_EQ(Steps(reg), (std::vector<u16>{3, 0}));
    EXPECT_EQ(Steps(start), (std::vector<u16>{1}));
    // Patterns for values 2 to 7, indexed n - 2; for example, 4 runs {1, 0, 2, 0}.
    const std::vector<u16> patterns[] = {{3, 0}, {3}, {1, 0, 2, 0}, {3, 1}, {3, 2}, {3}};
    for (u16 n = 2; n <= 7; ++n) {
        EXPECT_EQ(MDHCTPUTIL_RegistrationLightsSet(n), 0);
        EXPECT_EQ(Steps(reg), patterns[n - 2]) << n;
        EXPECT_EQ(reg.state, BOS_RUN) << n;
    }
    // A value of 1 switches the group off instead of running a pattern.
    EXPECT_EQ(MDHCTPUTIL_RegistrationLightsSet(1), 0);
    EXPECT_EQ(reg.state, BOS_OFF);
    // The pattern shown is not started again.
    EXPECT_EQ(MDHCTPUTIL_RegistrationLightsSet(5), 0);
    firmware_test::Advance(12);
    // After 12 ticks the pattern has left its first step. The index is read so the repeated
    // request can be shown not to reset it.
    const u16 index = reg.run.index;
    EXPECT_NE(index, 0);
    EXPECT_EQ(MDHCTPUTIL_RegistrationLightsSet(5), 0);
    EXPECT_EQ(reg.run.index, index);
    // Other values are only remembered.
    EXPECT_EQ(MDHCTPUTIL_RegistrationLightsSet(9), 0);
    EXPECT_EQ(Steps(reg), (std::vector<u16>{3, 1}));
    // A refused request forgets the pattern, so the same one is tried again.
    const u16 handle = MDHCTP_RegistrationLights;
    MDHCTP_RegistrationLights = 999;
    // With a handle the board rejects, the request fails. The next request for 6 must still run
    // {3, 2}, which only happens if the failed attempt was not kept as the current pattern.
    EXPECT_NE(MDHCTPUTIL_RegistrationLightsSet(6), 0);
    MDHCTP_RegistrationLights = handle;
    EXPECT_EQ(MDHCTPUTIL_RegistrationLightsSet(6), 0);
    EXPECT_EQ(Steps(reg), (std::vector<u16>{3, 2}));

    // 2 makes the start button blink {1, 0}, and 1 returns it to a steady {1}.
    EXPECT_EQ(MDHCTPUTIL_StartButtonLightSet(2), 0);
    EXPECT_EQ(Steps(start), (std::vector<u16>{1, 0}));
    EXPECT_EQ(start.state, BOS_RUN);
    EXPECT_EQ(MDHCTPUTIL_StartButtonLightSet(1), 0);
    EXPECT_EQ(Steps(start), (std::vector<u16>{1}));
}

// ---- Slipsheet thresholds -----------------------------------------------------------------------

MDS_Arguments g_arguments;

// The picker's command is for `bay`.
void PickerArguments(u8 bay) {
    // Builds a fresh command for processor 1 with media 1 and a main scan shorter than the sub
    // scan. The processor points at g_arguments, so later edits to it are seen by the lookups.
    g_arguments = MDS_Arguments{};
    g_arguments.bay = bay;
    g_arguments.media_index = 1;
    g_arguments.mainscan_um = 700000;
    g_arguments.subscan_um = 900000;
    MDH_Processors[1].arguments = &g_arguments;
}

void Threshold(u16 bay, u16 value) {
    // A bay's threshold is element bay - 1 of key 2110, so bay 2 is the element 1 that the
    // adaptive test reads back.
    ASSERT_EQ(PRM_ElementSet(2110, static_cast<u16>(bay - 1), 0, &value, sizeof value), 0);
}

void Factor(u16 key, s32 thousandths) {
    // Stores a factor in thousandths in element 0. In the adaptive test, 6218 weighs the old
    // threshold and 6219 the reading, so 750 and 250 give the 0.75 and 0.25 of the worked sum.
    ASSERT_EQ(PRM_ElementSet(key, 0, 0, &thousandths, sizeof thousandths), 0);
}

struct Update {
    const char* what;
    std::function<void()> setup;
    u8 bay;
    u16 reading;
    u16 status;
    u16 after; // the bay's threshold afterwards
};

TEST(MdhctpUtil, AdaptiveSlipsheetThreshold) {
    Boot();
    const Update updates[] = {
        // (30 + 200) x 0.25 + 300 x 0.75 = 282.5, kept as 282.
        {"a plate reading", [] {}, 2, 200, 0, 282},
        {"a reading at the threshold", [] {}, 2, 300, 0, 300},
        {"threshold 0: adaptation off", [] { Threshold(2, 0); }, 2, 100, 0, 0},
        {"the handler simulating", [] { MDH_Simulation = 1; }, 2, 200, 0, 300},
        {"factors above 1", [] { Factor(6219, 251); }, 2, 200, 0, 300},
        // (30 + 200) x 0.3 + 300 x 0.7 = 279.
        {"factors of exactly 1",
         [] {
             Factor(6218, 700);
             Factor(6219, 300);
         },
         2, 200, 0, 279},
        {"at the media's threshold",
         [] {
             const u16 media = 282;
             PRM_ElementSet(6202, 0, 0, &media, sizeof media);
         },
         2, 200, 0, 300},
        {"bay 0", [] {}, 0, 200, MDH_ERR_BAY, 300},
        {"bay 5", [] {}, 5, 200, MDH_ERR_BAY, 300},
    };
    // Each row first restores threshold 300, factors 750 and 250, media threshold 350 and
    // simulation off, then applies its own change, so no row depends on the one before it.
    for (const Update& u : updates) {
        SCOPED_TRACE(u.what);
        Threshold(2, 300);
        Factor(6218, 750);
        Factor(6219, 250);
        const u16 media = 350;
        PRM_ElementSet(6202, 0, 0, &media, sizeof media);
        MDH_Simulation = 0;
        u.setup();
        PickerArguments(u.bay);
        // The adaptation takes a new value only when the two factors add up to at most 1000. 251
        // with 750 makes 1001 and leaves 300, while 300 with 700 makes exactly 1000 and adapts.
        // With the media's threshold at 282, the computed 282 is not taken, while under the usual
        // 350 it is.
        EXPECT_EQ(ERR_ParamErrorCodeGet(MDHCTPUTIL_SSSensorAdaptiveThreshUpdate(1, u.reading)),
                  u.status);
        // Both the in-memory copy and the stored element are checked, so updating only one of them
        // fails the row.
        EXPECT_EQ(MDHCTP_AdaptiveThresh[1], u.after);
        u16 stored = 0;
        PRM_KeyRead(2110, 1, 0, &stored);
        EXPECT_EQ(stored, u.after);
    }
    MDH_Processors[1].arguments = nullptr;
    // A processor without a command has nothing to adapt, and the call reports no error.
    EXPECT_EQ(MDHCTPUTIL_SSSensorAdaptiveThreshUpdate(1, 10), 0);
}

TEST(MdhctpUtil, SlipsheetThresholdOfAProcessor) {
    Boot();
    EXPECT_EQ(MDHCTPUTIL_SlipsheetSensorThreshGet(1), 350); // no command
    Threshold(2, 300);
    const u16 media = 333;
    PRM_ElementSet(6202, 0, 0, &media, sizeof media);
    // Bay 2 uses its own 300. Bay 3, whose threshold is not set here, and bays 0 and 5, which the
    // update refuses, all take the media's 333.
    const std::pair<u8, u16> cases[] = {{2, 300}, {3, 333}, {0, 333}, {5, 333}};
    for (const auto& [bay, threshold] : cases) {
        PickerArguments(bay);
        EXPECT_EQ(MDHCTPUTIL_SlipsheetSensorThreshGet(1), threshold) << int{bay};
    }
}

// ---- Media lookups
// --------------------------------------------------------------------------------

// Without the MCU every media is the first record's, even an empty one; the
// plate lying the other way takes the "P" values.
TEST(MdhctpUtil, PerMediaLookupsWithoutTheMcu) {
    Boot();
    u8 local = 9;
    // The output is preset to 9 so the check proves the call writes 0, not that it left the value
    // alone.
    EXPECT_EQ(MDHCTPUTIL_LocalMediaIndexGet(7, &local), 0);
    EXPECT_EQ(local, 0);
    EXPECT_STREQ(MDHCTPDATA_MediaData[0].name, "");

    EXPECT_EQ(MDHCTPUTIL_MediaSeparatorOnTimeGet(2), 2000u); // no command: defaults
    EXPECT_EQ(MDHCTPUTIL_MediaSSHandlingVelocityGet(2), 100.0);
    const u32 time = 3000, time_p = 4000;
    const u16 count = 8, count_p = 9;
    // Element 0 of keys 6203 to 6206 is record 0's separator time and picker count, each with its
    // "P" variant for the plate lying the other way.
    PRM_ElementSet(6203, 0, 0, &time, sizeof time);
    PRM_ElementSet(6204, 0, 0, &time_p, sizeof time_p);
    PRM_ElementSet(6205, 0, 0, &count, sizeof count);
    PRM_ElementSet(6206, 0, 0, &count_p, sizeof count_p);
    PickerArguments(1);
    EXPECT_EQ(MDHCTPUTIL_MediaSeparatorOnTimeGet(1), 3000u);
    EXPECT_EQ(MDHCTPUTIL_MediaPickerMotionCountGet(1), 8);
    EXPECT_EQ(MDHCTPUTIL_MediaFetcherSSVacOnThreshGet(1), 100);
    EXPECT_EQ(MDHCTPUTIL_MediaFetcherSSVacOffThreshGet(1), 20);
    // Equal scan lengths already select the "P" values.
    g_arguments.subscan_um = g_arguments.mainscan_um; // the other way round
    EXPECT_EQ(MDHCTPUTIL_MediaSeparatorOnTimeGet(1), 4000u);
    EXPECT_EQ(MDHCTPUTIL_MediaPickerMotionCountGet(1), 9);
    EXPECT_EQ(MDHCTPUTIL_MediaPickerLiftCyclesGet(1), 1);
    EXPECT_EQ(MDHCTPUTIL_MediaSSDropDelayGet(1), 0);
}

// With the MCU a media is the record of the same name (case counts).
TEST(MdhctpUtil, MediaRecordsByNameWithTheMcu) {
    BootWith({PRD_OPT_AUTOLOADER, PRD_OPT_MCU});
    // Media n takes its name from element n - 1, so media 3 is "Thermal" and media 4 is "thermal".
    // The 8 bytes include the terminator.
    ASSERT_EQ(PRM_ElementSet(MPI_KEY_NAME, 2, 0, "Thermal", 8), 0);
    ASSERT_EQ(PRM_ElementSet(MPI_KEY_NAME, 3, 0, "thermal", 8), 0);
    ASSERT_EQ(PRM_ElementSet(6201, 5, 0, "Thermal", 8), 0);
    ASSERT_EQ(PRM_ElementSet(6201, 7, 0, "Thermal", 8), 0);
    u8 local = 99;
    EXPECT_EQ(MDHCTPUTIL_LocalMediaIndexGet(3, &local), 0);
    // Records 5 and 7 both carry the name, and the lookup returns 5.
    EXPECT_EQ(local, 5);
    for (u32 media : {4u, 1u, 17u}) { // another case, no name, no such media
        EXPECT_EQ(MDHCTPUTIL_LocalMediaIndexGet(media, &local), MDHCTP_ERR_MEDIA_NOT_CONFIGURED)
            << media;
    }
    // Lookups of a media not configured give the defaults.
    PickerArguments(1);
    g_arguments.media_index = 4;
    EXPECT_EQ(MDHCTPUTIL_SlipsheetSensorThreshGet(1), 350);
    // The threshold falls back to 350 for the unconfigured media, but the adaptive update refuses
    // it with the lookup's error.
    EXPECT_EQ(MDHCTPUTIL_SSSensorAdaptiveThreshUpdate(1, 10), MDHCTP_ERR_MEDIA_NOT_CONFIGURED);
}

} // namespace
