// The status light column in the booted firmware: which request is shown,
// the blink patterns on the three outputs, direct setting, the console
// records and the reminder parameter.

#include <gtest/gtest.h>

#include <string>

#include "framework/prd/prd.h"
#include "framework/prm/prm.h"
#include "host/console.h"
#include "product/ctp/ctp.h"
#include "product/ctp/ctp_private.h"
#include "support/error_list.h"
#include "support/firmware.h"
#include "support/io_points.h"

namespace {

// Drives the status light service of the booted firmware and checks it against expected tables:
// the request, set and query calls, the three light outputs, the console command and the reminder
// parameter. CTP_StatusLights_Control switches requests on and off, and CTP_StatusLights_StateGet
// reports the one state the column shows. CTP_StatusLights_Set overrides that choice until the
// next request. Type feeds a console line and returns its output after one tick, Sample records
// the outputs once a tick, and Kind turns each recorded string into dark, solid or flashing. Each
// test boots the firmware afresh.
std::string Type(const std::string& line) {
    // The carriage return ends the command line for the console.
    const std::string keys = line + "\r";
    HOST_ConsoleInject(keys.data(), keys.size());
    // One tick lets the firmware read and run the command before its output is collected.
    firmware_test::Advance(1);
    return firmware_test::ConsoleTake();
}

// Samples blue, green and the error light once a tick; each output's string
// holds '1' for on.
struct Lights {
    std::string blue, green, error;
};

// The tick is advanced before each reading, so the first sample comes one tick after the call.
// With 10 ticks to 500 ms, a 500 ms blink gives runs of 10 equal characters.
Lights Sample(int ticks) {
    Lights lights;
    for (int tick = 0; tick < ticks; ++tick) {
        firmware_test::Advance(1);
        lights.blue += io_points::OutputGet("UI_LightStatusBlue") ? '1' : '0';
        lights.green += io_points::OutputGet("UI_LightStatusGreen") ? '1' : '0';
        lights.error += io_points::OutputGet("UI_LightError") ? '1' : '0';
    }
    return lights;
}

// Solid, dark, or flashing in steps of 500 ms (10 ticks): every run between
// the first and the last change is exactly 10 samples long.
enum class Light { Dark, Solid, Flashing };

// Dark is returned both for an unlit output and for any pattern that is neither constant nor a
// 10-tick blink, so a wrong blink period fails as Dark. The sampling window may cut the first and
// last runs short, so the first run is never measured and the last one only has to be at most 10
// long.
Light Kind(const std::string& samples) {
    if (samples.find('1') == std::string::npos)
        return Light::Dark;
    if (samples.find('0') == std::string::npos)
        return Light::Solid;
    // Worked example: 45 samples that begin '111' and then alternate in runs of 10 change at 3,
    // 13, 23, 33 and 43. Each gap is 10 and the tail is 45 - 43 = 2, which is at most 10, so the
    // result is Flashing.
    std::size_t change = samples.find(samples[0] == '1' ? '0' : '1');
    for (;;) {
        // Searching for the opposite character from the current change finds the end of the run
        // that starts there.
        const std::size_t next = samples.find(samples[change] == '1' ? '0' : '1', change);
        // There is no further change, so the final run is cut by the window and only has to be no
        // longer than a full run.
        if (next == std::string::npos)
            return samples.size() - change <= 10 ? Light::Flashing : Light::Dark;
        if (next - change != 10)
            return Light::Dark; // not a 500 ms blink
        change = next;
    }
}

// The table implies a priority among the single-bit states, highest first: 512, 64, 1024, 1, 8,
// 16, 32, 128, 2, then 4 and 256, both below 2. State 0 clears every request, 3 (two bits) changes
// nothing, and 2048 is accepted but never shown.
TEST(CtpStatusLights, TheRequestOfHighestPriorityIsShown) {
    firmware_test::Boot();
    struct Step {
        CTP_StatusLightState state;
        bool on;
        CTP_StatusLightState shown;
    };
    // clang-format off
    const Step steps[] = {
        {1, true, 1},
        {512, true, 512},       // error beats waiting for media
        {512, false, 1},
        {256, true, 1},
        {1, false, 256},        // processing jobs shows last
        {2, true, 2},           // loading beats processing jobs
        {0, true, 0},           // clears every request
        {256, false, 0},
        {4, true, 4},
        {2, true, 2},
        {128, true, 128},
        {32, true, 32},
        {16, true, 16},
        {8, true, 8},
        {1, true, 1},
        {1024, true, 1024},
        {64, true, 64},
        {512, true, 512},
        {3, true, 512},         // not one state: no request changes
        {3, false, 512},
        {0, false, 512},
        {2048, true, 512},      // no light for it
        {512, false, 64},
        {64, false, 1024},
        {1024, false, 1},
        {1, false, 8},
        {8, false, 16},
        {16, false, 32},
        {32, false, 128},
        {128, false, 2},
        {2, false, 4},
        {4, false, 0},          // the unshowable 2048 is still requested
        {2048, false, 0},
    };
    // clang-format on
    for (const Step& step : steps) {
        // Every call succeeds, including the ignored 3 and the unshowable 2048; only the shown
        // state tells them apart.
        EXPECT_EQ(CTP_StatusLights_Control(step.state, step.on), 0) << step.state;
        EXPECT_EQ(CTP_StatusLights_StateGet(), step.shown) << step.state << " " << step.on;
    }
}

TEST(CtpStatusLights, EachStateDrivesItsPatternOnTheThreeOutputs) {
    firmware_test::Boot();
    struct Case {
        CTP_StatusLightState state;
        Light blue, green, error;
    };
    // clang-format off
    const Case cases[] = {
        {1, Light::Solid, Light::Dark, Light::Dark},
        {2, Light::Dark, Light::Solid, Light::Dark},
        {4, Light::Dark, Light::Solid, Light::Dark},
        {256, Light::Dark, Light::Solid, Light::Dark},
        {8, Light::Dark, Light::Flashing, Light::Dark},
        {16, Light::Dark, Light::Flashing, Light::Dark},
        {32, Light::Dark, Light::Flashing, Light::Dark},
        {128, Light::Dark, Light::Flashing, Light::Dark},
        {64, Light::Flashing, Light::Dark, Light::Dark},
        {1024, Light::Flashing, Light::Flashing, Light::Dark},
        {512, Light::Dark, Light::Dark, Light::Flashing},
        {0, Light::Dark, Light::Dark, Light::Dark},
    };
    // clang-format on
    firmware_test::Advance(1); // past start-up
    for (const Case& c : cases) {
        // Clearing first leaves only this case's request, so a higher-ranked state left over from
        // the previous case cannot mask it.
        ASSERT_EQ(CTP_StatusLights_Control(0, true), 0);
        ASSERT_EQ(CTP_StatusLights_Control(c.state, true), 0);
        // Advancing 20 ticks before sampling keeps the change of state out of the recorded window.
        firmware_test::Advance(20);
        // At a 10-tick blink, 45 samples hold at least four changes wherever the phase starts, so
        // at least one full run is measured.
        const Lights lights = Sample(45);
        EXPECT_EQ(Kind(lights.blue), c.blue) << c.state << " blue " << lights.blue;
        EXPECT_EQ(Kind(lights.green), c.green) << c.state << " green " << lights.green;
        EXPECT_EQ(Kind(lights.error), c.error) << c.state << " error " << lights.error;
        if (c.state == 1024) {
            // Equal strings mean blue and green switch on the same ticks, not merely with the same
            // period.
            EXPECT_EQ(lights.blue, lights.green); // they flash together
        }
    }
}

TEST(CtpStatusLights, SetShowsAStateButNotOverTheErrorLight) {
    firmware_test::Boot();
    firmware_test::Advance(1);
    ASSERT_EQ(CTP_StatusLights_Control(2, true), 0);
    // Set shows 64 although only 2 is requested. It adds no request of its own, as the later
    // return to 2 shows.
    EXPECT_EQ(CTP_StatusLights_Set(64), 0);
    EXPECT_EQ(CTP_StatusLights_StateGet(), 64u);
    // The next request picks from the requests again.
    ASSERT_EQ(CTP_StatusLights_Control(4, true), 0);
    // State 2 ranks above 4, so the recomputed choice drops the value that Set gave.
    EXPECT_EQ(CTP_StatusLights_StateGet(), 2u);

    ASSERT_EQ(CTP_StatusLights_Control(512, true), 0);
    firmware_test::Advance(20);
    // With 512 requested, every Set still succeeds but the error state stays shown, even for
    // Set(0).
    for (CTP_StatusLightState state : {0u, 1u, 64u}) {
        EXPECT_EQ(CTP_StatusLights_Set(state), 0);
        EXPECT_EQ(CTP_StatusLights_StateGet(), 512u) << state;
    }
    const Lights lights = Sample(40);
    EXPECT_EQ(Kind(lights.error), Light::Flashing) << lights.error;
    EXPECT_EQ(Kind(lights.blue), Light::Dark) << lights.blue;

    ASSERT_EQ(CTP_StatusLights_Control(512, false), 0);
    // Removing the error falls back to the remaining request 2, which ranks above 4, not to any
    // value passed to Set.
    EXPECT_EQ(CTP_StatusLights_StateGet(), 2u);
}

TEST(CtpStatusLights, ConsoleShowsAndSetsTheState) {
    firmware_test::Boot();
    firmware_test::Advance(1);
    firmware_test::ConsoleTake();
    const std::string done = "*** Command Complete\n";
    // After boot nothing is requested, so the column reads OFF.
    EXPECT_NE(Type("statuslights").find("Status Light State: OFF\n" + done), std::string::npos);
    struct Case {
        const char* word;
        const char* shown;
    };
    // clang-format off
    const Case cases[] = {
        {"blue", "Status Light State: Blue Solid (WAITING FOR MEDIA)\n"},
        {"bluef", "Status Light State: Blue Flashing (WAITING FOR MEDIA REMOVAL)\n"},
        {"green", "Status Light State: Green Solid (IMAGING)\n"},
        {"greenf", "Status Light State: Green Flashing (ALMOST DONE IMAGING)\n"},
        {"bluegreenf", "Status Light State: Blue/Green Flashing (OPERATOR INTERVENTION REQUIRED)\n"},
        {"off", "Status Light State: OFF\n"},
        {"yellowf", "Status Light State: Yellow Flashing (ERROR)\n"},
        {"off", "Status Light State: Yellow Flashing (ERROR)\n"}, // the error light stays
    };
    // clang-format on
    for (const Case& c : cases) {
        // The word form only has to complete; its effect is checked by the query that follows.
        EXPECT_NE(Type(std::string("statuslights ") + c.word).find(done), std::string::npos);
        EXPECT_NE(Type("statuslights").find(std::string(c.shown) + done), std::string::npos)
            << c.word;
    }
    // An unknown word is refused with its own message and still ends with the completion line.
    const std::string refused = Type("statuslights purple");
    EXPECT_NE(refused.find("Invalid control input\n" + done), std::string::npos) << refused;

    // Texts of the states only the other subsystems request, and of none.
    // clang-format off
    const Case shown[] = {
        {"2", "Status Light State: Green Solid (MEDIA LOADING)\n"},
        {"16", "Status Light State: Green Flashing (DONE IMAGING)\n"},
        {"32", "Status Light State: Green Flashing (MEDIA UNLOADING)\n"},
        {"128", "Status Light State: Green Flashing (MEDIA EJECTING)\n"},
        {"256", "Status Light State: Green Solid (DEVICE PROCESSING JOBS)\n"},
        {"3", "Status Light State: Unknown!!\n"},
    };
    // clang-format on
    ASSERT_EQ(CTP_StatusLights_Control(0, true), 0);
    // The requests were cleared just before this loop, so the error state left by the word cases
    // no longer overrides Set.
    for (const Case& c : shown) {
        // Set bypasses the requests, so each numbered state can be shown and its console text
        // checked. The two-bit 3 has no text and prints Unknown!!.
        ASSERT_EQ(CTP_StatusLights_Set(static_cast<u32>(std::stoul(c.word))), 0);
        EXPECT_NE(Type("statuslights").find(std::string(c.shown) + done), std::string::npos)
            << c.word;
    }
}

TEST(CtpStatusLights, RegistryErrorsAndTheReminderInThousandths) {
    firmware_test::Boot();
    SubsystemInfo info{};
    ASSERT_EQ(PRD_SubsystemGetByName("CTP", &info), 0);
    EXPECT_EQ(info.id, 109);
    EXPECT_STREQ(info.banner, "13-Mar-2004 CTP Engine Components");
    EXPECT_EQ(info.major, 1);
    EXPECT_EQ(info.minor, 24);
    // Each entry is checked by code, text and category; only the first carries a subsystem name.
    error_list_test::ExpectEntries({
        {43900, "CTP Engine Component is not present - internal firmware error", ERR_CAT_FATAL,
         "CTP"},
        {43901, "CTP Processor Connected to Device", ERR_CAT_RECOVERABLE},
        {43902, "CTP Processor Not Enabled", ERR_CAT_RECOVERABLE},
    });

    u32 reminder = 0;
    ASSERT_EQ(CTP_StatusLights_ReminderGet(&reminder), 0);
    // The reminder is in thousandths of a second, so 10000 is 10 s and 2500 is 2.5 s.
    EXPECT_EQ(reminder, 10000u); // 10 s
    const s32 changed = 2500;
    ASSERT_EQ(PRM_ParameterSet(CTP_REMINDER_KEY, &changed, sizeof changed), 0);
    ASSERT_EQ(CTP_StatusLights_ReminderGet(&reminder), 0);
    EXPECT_EQ(reminder, 2500u);
    const s32 too_long = 600001;
    // The value 600001 is refused and the reminder keeps the previous 2500.
    EXPECT_NE(PRM_ParameterSet(CTP_REMINDER_KEY, &too_long, sizeof too_long), 0);
    ASSERT_EQ(CTP_StatusLights_ReminderGet(&reminder), 0);
    EXPECT_EQ(reminder, 2500u);
}

} // namespace
