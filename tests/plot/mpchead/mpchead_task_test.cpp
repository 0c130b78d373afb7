// The head task in the booted firmware, in simulated time: its commands with
// the simulated head's delays and lines, the focus learn statistic, the
// completions of ended sequences, and the real head's branches against the
// fake head (laser on and off, stroke balance, focus and the thickness check,
// the head's bring-up).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/msg/msg.h"
#include "plot/mpc/mpc_head_private.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "plot/mpchead/mpchead_fixture.h"
#include "workstation/mpi/mpi.h"

namespace {

using namespace mpchead_test;
using SeenList = std::vector<Seen>;

// A head error: the head's error number 1.
constexpr u16 kHeadError = 44801;

// ---- The simulated head
// --------------------------------------------------------------------------

TEST(MpcHeadTask, SimulatedCommandsCompleteAfterTheirFixedDelays) {
    Boot();
    struct Case {
        u16 code;
        const char* name;
        u32 ticks;
        const char* line; // the command's own line; null when it has none
    };
    const Case cases[] = {
        {MPCHEAD_CMD_MEDIA_DATA_SET, "MEDIA_DATA_SET", 0, nullptr},
        {MPCHEAD_CMD_WRITE_LASER_ON, "WRITE_LASER_ON", 100, "Write laser is on (simulating)\n"},
        {MPCHEAD_CMD_WRITE_LASER_OFF, "WRITE_LASER_OFF", 8, "Write laser is off (simulating)\n"},
        {MPCHEAD_CMD_WRITE_LASER_STANDBY, "WRITE_LASER_STANDBY", 8,
         "Write laser is in standby (simulating)\n"},
        {MPCHEAD_CMD_STROKE_BALANCE_START, "STROKE_BALANCE_START", 60, nullptr},
        {MPCHEAD_CMD_STROKE_BALANCE_WAIT, "STROKE_BALANCE_WAIT", 80, nullptr},
        {MPCHEAD_CMD_FOCUS_SERVO_ON, "FOCUS_SERVO_ON", 10,
         "Turning focus servo on (focus mode 0)\n"},
        {MPCHEAD_CMD_FOCUS_HOLD, "FOCUS_HOLD", 10, "Putting head in focus hold (focus mode 0)\n"},
        {MPCHEAD_CMD_FOCUS_REUSE, "FOCUS_REUSE", 10, "Re-using previous focus profile\n"},
        {MPCHEAD_CMD_FOCUS_LEARN_ON, "FOCUS_LEARN_ON", 80,
         "Learning focus profile at carriage position 0 microns\n"},
        {MPCHEAD_CMD_FOCUS_LEARN_ADJUST, "FOCUS_LEARN_ADJUST", 60,
         "Adjusting focus profile at carriage position 0 microns\n"},
        {MPCHEAD_CMD_SYS_PARM_INIT, "SYS_PARM_INIT", 20, nullptr},
        {MPCHEAD_CMD_FOCUS_LASER_ON, "FOCUS_LASER_ON", 30, "Turning focus laser on\n"},
    };
    const u16 idle = mpc_test::FreeMessages();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectSteps();
        firmware_test::ConsoleTake();
        ASSERT_EQ(Command(c.code, HEAD_SETUP_DONE), 0);
        std::string out = firmware_test::ConsoleTake();
        if (c.ticks > 0) {
            out += Advance(c.ticks - 1);
            EXPECT_TRUE(g_seen.empty());
        }
        out += Advance(1);
        EXPECT_EQ(g_seen, (SeenList{{HEAD_SETUP_DONE, 0}}));
        EXPECT_TRUE(Has(out, std::string("HEADTASK: ") + c.name + "\n")) << out;
        if (c.line != nullptr) {
            EXPECT_TRUE(Has(out, c.line)) << out;
        }
        out += Advance(200);
        EXPECT_EQ(g_seen.size(), 1u) << "posted once";
        EndSequence();
    }
    EXPECT_EQ(mpc_test::FreeMessages(), idle);
    EXPECT_FALSE(Has(Advance(1), "HEADTASK"));

    // The laser's state follows the simulated laser commands.
    SelectSteps();
    Command(MPCHEAD_CMD_WRITE_LASER_ON, 0);
    EXPECT_EQ(MPCHEAD_DataGet()->write_laser_on, 1);
    Command(MPCHEAD_CMD_WRITE_LASER_STANDBY, 0);
    EXPECT_EQ(MPCHEAD_DataGet()->write_laser_on, 0);
}

TEST(MpcHeadTask, AnUnknownCommandIsNamedAndTheTaskGoesOn) {
    Boot();
    SelectSteps();
    Command(14, HEAD_SETUP_DONE);
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "HEADTASK: invalid command code 14\n"));
    Command(MPCHEAD_CMD_FOCUS_LASER_ON, HEAD_SETUP_DONE);
    Advance(30);
    EXPECT_EQ(g_seen, (SeenList{{HEAD_SETUP_DONE, 0}}));
}

TEST(MpcHeadTask, FocusLearningIsTimedByStatistic202UnlessTheConsolePlots) {
    Boot();
    SelectSteps();
    Command(MPCHEAD_CMD_FOCUS_LEARN_ON, 0);
    Advance(60);
    Command(MPCHEAD_CMD_FOCUS_SERVO_ON, 0);
    EXPECT_TRUE(Has(Advance(1), "Statistic event report, ID=202\n"));

    // A console plot counts no statistics.
    MPCIMAGE_DataGet()->console_plot = 1;
    Command(MPCHEAD_CMD_FOCUS_LEARN_ON, 0);
    Advance(60);
    Command(MPCHEAD_CMD_FOCUS_SERVO_ON, 0);
    EXPECT_FALSE(Has(Advance(1), "ID=202"));
}

// Without a free sequence timer the delayed event would never come: the
// sequence is aborted with 38118 and nothing is kept.
TEST(MpcHeadTask, ADelayWithoutAFreeTimerAbortsTheSequence) {
    Boot();
    SelectSteps();
    const u16 idle = mpc_test::FreeMessages();
    firmware_test::InTask([] {
        for (u32 slot = 0; slot < MPCCORE_DELAY_SLOTS; ++slot) {
            MsgRecord* msg = nullptr;
            MSG_Request(&msg);
            MSG_StateSetup(msg, static_cast<u16>(PLOT_DELAY), MPCCORE_SequenceTagGet(), 0);
            MSG_CmdCodeSet(msg, static_cast<u16>(PLOT_DELAY));
            MPCCORE_TimeoutSchedule(msg, 1000);
        }
    });
    Command(MPCHEAD_CMD_WRITE_LASER_ON, WRITE_LASER_ON);
    EXPECT_EQ(g_seen, (SeenList{{ABORT, MPC_ERR_RESOURCE}}));
    EndSequence();
    EXPECT_EQ(mpc_test::FreeMessages(), idle);
}

// ---- Completions of an ended sequence
// ------------------------------------------------------------

TEST(MpcHeadTask, ACompletionOfAnEndedSequenceIsDropped) {
    Boot();
    FakeHeadUse();
    // The head answers the laser 50 ticks late; meanwhile the sequence that
    // asked ends and another starts.
    g_late["write_laser_mode_set"] = 50;
    SelectSteps();
    Command(MPCHEAD_CMD_WRITE_LASER_ON, WRITE_LASER_ON);
    Advance(10);
    EndSequence();
    SelectSteps();
    const std::string out = Advance(60);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_TRUE(Has(out, "Event WRITE_LASER_ON (Dh) of an ended sequence ignored\n")) << out;

    // The same for an error: no abort reaches the new sequence.
    g_fail["write_laser_mode_set"] = kHeadError;
    MPCHEAD_DataGet()->write_laser_on = 0;
    Command(MPCHEAD_CMD_WRITE_LASER_ON, WRITE_LASER_ON);
    Advance(10);
    EndSequence();
    SelectSteps();
    Advance(100);
    EXPECT_TRUE(g_seen.empty());
}

TEST(MpcHeadTask, AServersCompletionCarriesItsSequence) {
    Boot();
    SelectSteps();
    static u32 s_data;
    firmware_test::InTask([] { s_data = MPCUTIL_StepData(HEAD_PLOT_READY); });
    EXPECT_EQ(s_data & 0xFF, HEAD_PLOT_READY);
    auto reply = [](u16 type) {
        static u16 s_type;
        s_type = type;
        firmware_test::InTask([] {
            MsgRecord* msg = nullptr;
            MSG_Request(&msg);
            if (s_type == MSG_TYPE_STATE) {
                MSG_StateSetup(msg, 1, 0, 0);
            } else {
                MSG_ErrorSetup(msg, kHeadError, 0);
            }
            MPCUTIL_ClientStepCallback(msg, s_data);
        });
    };
    // The running sequence hears it as its event.
    reply(MSG_TYPE_STATE);
    EXPECT_EQ(g_seen, (SeenList{{HEAD_PLOT_READY, 0}}));

    // After the sequence ended neither an answer nor an error reaches the
    // next one, and no message stays behind.
    EndSequence();
    SelectSteps();
    const u16 idle = mpc_test::FreeMessages();
    reply(MSG_TYPE_STATE);
    reply(MSG_TYPE_ERROR);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(mpc_test::FreeMessages(), idle);

    // An untagged event word is its server's own: it always gets through.
    s_data = HEAD_PLOT_READY;
    reply(MSG_TYPE_STATE);
    EXPECT_EQ(g_seen, (SeenList{{HEAD_PLOT_READY, 0}}));
}

// ---- The real head
// ---------------------------------------------------------------------------------

TEST(MpcHeadTask, StrokeBalanceOfTheRealHeadPollsUntilItIsDone) {
    Boot();
    FakeHeadUse();
    g_balance_done_at = 3;
    SelectSteps();
    Command(MPCHEAD_CMD_STROKE_BALANCE_START, BALANCE_DONE);
    // Polled at once and then every 40 ticks: done at the third poll.
    Advance(79);
    EXPECT_TRUE(g_seen.empty());
    Advance(1);
    EXPECT_EQ(g_seen, (SeenList{{BALANCE_DONE, 0}}));
    EXPECT_EQ(g_balance_polls, 3u);
    EXPECT_TRUE(Asked("stroke_balance:1"));
}

TEST(MpcHeadTask, AStrokeBalanceNeverDoneEndsWith38114After7200Ticks) {
    Boot();
    FakeHeadUse();
    g_balance_done_at = 0;
    SelectSteps();
    Command(MPCHEAD_CMD_STROKE_BALANCE_START, BALANCE_DONE);
    Advance(7199);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_FALSE(Asked("plot_abort"));
    Advance(1);
    EXPECT_EQ(g_seen, (SeenList{{ABORT, MPCHEAD_ERR_BALANCE_TIMEOUT}}));
    EXPECT_TRUE(Asked("plot_abort"));
    EXPECT_EQ(g_balance_polls, 181u); // at 0, 40, ... 7200
    // The polling has stopped.
    Advance(200);
    EXPECT_EQ(g_balance_polls, 181u);
}

// The wait of a balance whose sequence has ended stops polling and aborts
// nothing that runs later.
TEST(MpcHeadTask, TheBalanceWaitEndsWithItsSequence) {
    Boot();
    FakeHeadUse();
    g_balance_done_at = 0;
    SelectSteps();
    Command(MPCHEAD_CMD_STROKE_BALANCE_START, BALANCE_DONE);
    Advance(100);
    EndSequence();
    SelectSteps();
    const std::string out = Advance(41);
    const u32 polls = g_balance_polls;
    EXPECT_TRUE(Has(out, "HEADTASK: stroke balance of an ended sequence\n")) << out;
    Advance(7200);
    EXPECT_EQ(g_balance_polls, polls);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_FALSE(Asked("plot_abort"));
}

TEST(MpcHeadTask, AFailingBalanceAbortsAndForcesTheNext) {
    Boot();
    FakeHeadUse();
    g_fail["stroke_balance"] = kHeadError;
    SelectSteps();
    Command(MPCHEAD_CMD_STROKE_BALANCE_START, BALANCE_DONE);
    EXPECT_EQ(g_seen, (SeenList{{ABORT, kHeadError}}));
    EXPECT_EQ(MPCHEAD_DataGet()->stroke_balance_forced, 1);
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "Error: Stroke balance failed!\n"));
}

TEST(MpcHeadTask, TheRealHeadsWriteLaserOnKeepsASettingThatIsOnAlready) {
    Boot();
    FakeHeadUse();
    static MPI_MediaDescriptor s_media{};
    s_media.head.laser_power = 700;
    MPCMEDIA_DataGet()->descriptor = &s_media;
    SelectSteps();
    firmware_test::ConsoleTake();
    Command(MPCHEAD_CMD_WRITE_LASER_ON, WRITE_LASER_ON);
    std::string out = firmware_test::ConsoleTake();
    EXPECT_TRUE(Has(out, "HEADTASK write laser on at power 9000\n")) << out;
    EXPECT_TRUE(Has(out, "*** Warning: Write laser is on! ***\n"));
    EXPECT_EQ(g_seen, (SeenList{{WRITE_LASER_ON, 0}}));
    EXPECT_EQ(MPCHEAD_DataGet()->laser_setting, 700);

    // The same setting again: on at once, the head is not asked.
    g_asked.clear();
    g_seen.clear();
    Command(MPCHEAD_CMD_WRITE_LASER_ON, WRITE_LASER_ON);
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "HEADTASK write laser already on\n"));
    EXPECT_TRUE(g_asked.empty());
    EXPECT_EQ(g_seen, (SeenList{{WRITE_LASER_ON, 0}}));

    // Another media's setting: switched again; a refusal aborts and switches
    // the laser off.
    s_media.head.laser_power = 800;
    g_fail["write_laser_mode_set"] = kHeadError;
    g_seen.clear();
    Command(MPCHEAD_CMD_WRITE_LASER_ON, WRITE_LASER_ON);
    EXPECT_EQ(g_asked,
              (std::vector<std::string>{"write_laser_mode_set:1", "write_laser_mode_set:0"}));
    EXPECT_EQ(g_seen, (SeenList{{ABORT, kHeadError}}));
    EXPECT_TRUE(
        Has(firmware_test::ConsoleTake(), "*** Error: Write laser could not be turned on! ***\n"));
}

// A head that refuses to switch its laser off leaves it marked on, and the
// refusal reaches the sequence waiting for the switch-off, which still hears
// its event and can shut down.
TEST(MpcHeadTask, AFailedLaserOffKeepsTheLaserOnAndAbortsItsSequence) {
    Boot();
    FakeHeadUse();
    MPCHEAD_DataGet()->write_laser_on = 1;
    g_fail["write_laser_mode_set"] = kHeadError;
    SelectSteps();
    Command(MPCHEAD_CMD_WRITE_LASER_OFF, WRITE_LASER_OFF);
    EXPECT_EQ(g_seen, (SeenList{{ABORT, kHeadError}, {WRITE_LASER_OFF, 0}}));
    EXPECT_EQ(MPCHEAD_DataGet()->write_laser_on, 1);
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "Write laser could not be turned off"));

    // Off with no sequence waiting (the laser-off timer's): reported.
    g_seen.clear();
    firmware_test::InTask([] { MPCHEAD_TaskCommandSend(MPCHEAD_CMD_WRITE_LASER_OFF, 0, 0); });
    const std::string out = firmware_test::ConsoleTake();
    EXPECT_TRUE(Has(out, "*** Unsolicited Message 44801")) << out;
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(MPCHEAD_DataGet()->write_laser_on, 1);

    // A head that obeys: off.
    g_fail.clear();
    Command(MPCHEAD_CMD_WRITE_LASER_OFF, WRITE_LASER_OFF);
    EXPECT_EQ(g_seen, (SeenList{{WRITE_LASER_OFF, 0}}));
    EXPECT_EQ(MPCHEAD_DataGet()->write_laser_on, 0);
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "Write laser is off\n"));
}

TEST(MpcHeadTask, AFailedStandbySwitchesTheLaserOffAndStillPosts) {
    Boot();
    FakeHeadUse();
    MPCHEAD_DataGet()->write_laser_on = 1;
    g_fail["write_laser_mode_set"] = kHeadError;
    SelectSteps();
    Command(MPCHEAD_CMD_WRITE_LASER_STANDBY, HEAD_SETUP_DONE);
    EXPECT_EQ(g_seen, (SeenList{{ABORT, kHeadError}, {HEAD_SETUP_DONE, 0}}));
    EXPECT_EQ(g_asked,
              (std::vector<std::string>{"write_laser_mode_set:4", "write_laser_mode_set:0"}));
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(),
                    "*** WARNING! Could not put write laser in standby! ***\n"));
}

// Hold and adjust measure the plate through the lens: with a base thickness
// set, plates and plain media more than 60 % thicker than stated are more
// than one plate.
TEST(MpcHeadTask, TheThicknessCheckFindsMultiplePlates) {
    Boot();
    FakeHeadUse();
    struct Case {
        s32 base;
        u32 media_type;
        u16 lens;
        u16 code;
        bool event;
    };
    const Case cases[] = {
        {0, 9, 0, MPCHEAD_CMD_FOCUS_HOLD, true},       // no base thickness: no check
        {1000, 5, 100, MPCHEAD_CMD_FOCUS_HOLD, true},  // another media type
        {1000, 9, 700, MPCHEAD_CMD_FOCUS_HOLD, true},  // 300: as stated
        {1000, 9, 520, MPCHEAD_CMD_FOCUS_HOLD, true},  // 480: 180 over, the limit
        {1000, 9, 519, MPCHEAD_CMD_FOCUS_HOLD, false}, // 481
        {1000, 1, 519, MPCHEAD_CMD_FOCUS_LEARN_ADJUST, false},
        {1000, 9, 0xFFFF, MPCHEAD_CMD_FOCUS_LEARN_ADJUST, false}, // -1: 1001
    };
    MPCMEDIA_DataGet()->thickness = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " " << c.media_type << " " << c.lens);
        MPCHEAD_DataGet()->base_thickness = c.base;
        MPCMEDIA_DataGet()->media_type = c.media_type;
        g_lens_position = c.lens;
        SelectSteps();
        firmware_test::ConsoleTake();
        Command(c.code, FOCUS_LEARN_ADJUST);
        if (c.event) {
            EXPECT_EQ(g_seen, (SeenList{{FOCUS_LEARN_ADJUST, 0}}));
        } else {
            EXPECT_EQ(g_seen, (SeenList{{ABORT, MPCHEAD_ERR_THICKNESS}}));
        }
        const std::string out = firmware_test::ConsoleTake();
        EXPECT_TRUE(Has(out, "Average lens position      = " +
                                 std::to_string(static_cast<s16>(c.lens)) + " microns\n"))
            << out;
        if (c.base != 0 && c.media_type == 9) {
            EXPECT_TRUE(Has(
                out, "Measured thickness = " + std::to_string(c.base - static_cast<s16>(c.lens)) +
                         " microns\n"));
        }
        EndSequence();
    }
}

TEST(MpcHeadTask, TheRealHeadsFocusCommandsAskTheHead) {
    Boot();
    FakeHeadUse();
    struct Case {
        u16 code;
        const char* asked;
    };
    const Case cases[] = {
        {MPCHEAD_CMD_FOCUS_SERVO_ON, "focus_control:1"},
        {MPCHEAD_CMD_FOCUS_HOLD, "focus_control:2"},
        {MPCHEAD_CMD_FOCUS_LEARN_ON, "focus_control:3"},
        {MPCHEAD_CMD_FOCUS_LEARN_ADJUST, "focus_control:6"},
        {MPCHEAD_CMD_FOCUS_REUSE, "focus_control:9"},
        {MPCHEAD_CMD_FOCUS_LASER_ON, "focus_laser_set:1"},
        {MPCHEAD_CMD_SYS_PARM_INIT, "sys_parm_init"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        g_asked.clear();
        g_fail.clear();
        SelectSteps();
        Command(c.code, HEAD_SETUP_DONE);
        EXPECT_EQ(g_asked, std::vector<std::string>{c.asked});
        EXPECT_EQ(g_seen, (SeenList{{HEAD_SETUP_DONE, 0}}));
        // A refusal aborts the sequence instead.
        g_fail[std::string(c.asked).substr(0, std::string(c.asked).find(':'))] = kHeadError;
        SelectSteps();
        Command(c.code, HEAD_SETUP_DONE);
        EXPECT_EQ(g_seen, (SeenList{{ABORT, kHeadError}}));
        EndSequence();
    }
    EXPECT_TRUE(
        Has(firmware_test::ConsoleTake(), "*** ERROR! Focus profile re-use not supported!\n"));

    // The system parameters are left alone while the laser is on.
    g_fail.clear();
    g_asked.clear();
    MPCHEAD_DataGet()->write_laser_on = 1;
    SelectSteps();
    Command(MPCHEAD_CMD_SYS_PARM_INIT, HEAD_SETUP_DONE);
    EXPECT_TRUE(g_asked.empty());
    EXPECT_EQ(g_seen, (SeenList{{HEAD_SETUP_DONE, 0}}));
}

TEST(MpcHeadTask, MediaDataGoesToTheHeadWithTheCarrierAndTheSurface) {
    Boot();
    FakeHeadUse();
    static MPI_MediaDescriptor s_media{};
    s_media.head.surface_depth = 7;
    MPCMEDIA_Data& media = *MPCMEDIA_DataGet();
    media.descriptor = &s_media;
    media.thickness = 300;
    media.carrier_thickness = 150;
    MPCHEAD_DataGet()->reflectivity = 123;
    SelectSteps();
    Command(MPCHEAD_CMD_MEDIA_DATA_SET, HEAD_MEDIA_INIT);
    EXPECT_EQ(g_asked, std::vector<std::string>{"media_data_set:450,123,7"});
    EXPECT_EQ(g_seen, (SeenList{{HEAD_MEDIA_INIT, 0}}));

    // A refusal aborts once the head is up; before that it is reported.
    g_fail["media_data_set"] = kHeadError;
    SelectSteps();
    Command(MPCHEAD_CMD_MEDIA_DATA_SET, HEAD_MEDIA_INIT);
    EXPECT_EQ(g_seen, (SeenList{{ABORT, kHeadError}}));
    MPCHEAD_DataGet()->init_done = 0;
    SelectSteps();
    firmware_test::ConsoleTake();
    Command(MPCHEAD_CMD_MEDIA_DATA_SET, HEAD_MEDIA_INIT);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "*** Unsolicited Message 44801"));
}

TEST(MpcHeadTask, TheRealHeadIsBroughtUpFromItsInformation) {
    Boot();
    FakeHeadUse();
    MPCHEAD_Data& head = *MPCHEAD_DataGet();
    head.init_done = 0;
    head.head_type = 0;
    firmware_test::ConsoleTake();
    firmware_test::InTask([] { MPCHEAD_TaskCommandSend(MPCHEAD_CMD_HEAD_INITIALIZE, 0, 0); });
    const std::string out = firmware_test::ConsoleTake();
    EXPECT_TRUE(Has(out, "HEADTASK: HEAD_INITIALIZE\n"));
    EXPECT_TRUE(Has(out, "Detected entry model head\n")) << out;
    EXPECT_EQ(head.head_type, 3);
    EXPECT_EQ(head.entry_model, 1);
    EXPECT_EQ(head.simulated, 0);
    EXPECT_EQ(head.init_done, 1);
    EXPECT_EQ(head.focus_learn_count_configured, 2);
    // Its stroke width and blank lines were read.
    EXPECT_EQ(head.stroke_width, 256);
    EXPECT_EQ(head.blank_line.offset, 10000);

    // A head information that fails is reported; the head counts as up.
    head.init_done = 0;
    g_fail["head_info"] = kHeadError;
    firmware_test::InTask([] { MPCHEAD_TaskCommandSend(MPCHEAD_CMD_HEAD_INITIALIZE, 0, 0); });
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "*** Unsolicited Message 44801"));
    EXPECT_EQ(head.init_done, 1);
}

} // namespace
