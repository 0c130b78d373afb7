// The MIC task's own messages: the callback of its scheduler and plot-engine requests with its
// event and GUI maps and the media flags it keeps, ERROR messages requeued behind a conditional
// state, and messages for machines no task runs.

#include <gtest/gtest.h>

#include <string>

#include "workstation/mic/mic_task_fixture.h"

namespace {

using namespace mic_task_test;

struct CallbackCase {
    const char* what;
    u32 request; // request type of the user argument
    bool error;  // an error message with `value` as its code, else a state message
    u16 value;
    u8 loaded;      // the loaded flag before
    u32 events;     // event bits the job received
    u16 gui_state;  // what the requester shows (16 when the map has no GUI state)
    u8 running_now; // the running flag after (it is 1 before)
    u8 loaded_now;
    bool done; // the request has ended: the user argument is released
    u16 final_result;
};

constexpr u32 COMPLETION = MIC_EVENT_LOAD_DONE;

TEST(MicCallback, SchedulerAndPlotEngineStatesReachTheJob) {
    Boot();
    Requester r;
    MIC_TaskParams& task = Job(1, MIC_CMD_IMAGE, r);
    MIC_StateMachine& m = *task.machine;
    MIC_MediaFlags& f = *m.media_flags;
    // clang-format off
    const CallbackCase cases[] = {
        {"load started",        MIC_USERARG_LOAD,   false, 5306, 0, MIC_EVENT_LOAD_STARTED,        MIC_GUI_LOAD_STARTED,   1, 0, false, 0},
        {"loaded on the drum",  MIC_USERARG_LOAD,   false, 5307, 0, MIC_EVENT_LOADED_ON_DRUM,      MIC_GUI_UNKNOWN,        1, 1, false, 0},
        {"loaded, start plot",  MIC_USERARG_LOAD,   false, 5309, 0, MIC_EVENT_LOADED_START_PLOT,   MIC_GUI_WAITING_FOR_PARAMETERS, 1, 0, false, 0},
        {"unloaded off drum",   MIC_USERARG_UNLOAD, false, 5308, 1, MIC_EVENT_UNLOADED_OFF_DRUM,   MIC_GUI_UNKNOWN,        1, 0, false, 0},
        {"scheduler suspended", MIC_USERARG_LOAD,   false, 5314, 0, MIC_EVENT_MEDIA_SUSPENDED,     MIC_GUI_SUSPENDED,      1, 0, false, 0},
        {"a GUI state only",    MIC_USERARG_UNLOAD, false, 5331, 1, 0,                             MIC_GUI_UNLOAD_STARTED, 1, 1, false, 0},
        {"plot: SCSI data",     MIC_USERARG_PLOT,   false, 5104, 0, MIC_EVENT_READY_FOR_SCSI_DATA, MIC_GUI_EDGE_DETECT,    1, 0, false, 0},
        {"plot: in neither map",MIC_USERARG_PLOT,   false, 5102, 0, 0,                             MIC_GUI_UNKNOWN,        1, 0, false, 0},
        {"load done",           MIC_USERARG_LOAD,   false, 1,    0, COMPLETION,                    MIC_GUI_WAITING_FOR_PARAMETERS, 0, 1, true, 0},
        {"unload done",         MIC_USERARG_UNLOAD, false, 5310, 1, COMPLETION,                    MIC_GUI_WAITING_FOR_PARAMETERS, 0, 0, true, 0},
        {"plot init done",      MIC_USERARG_PLOT_INIT, false, 1, 1, COMPLETION,                    MIC_GUI_WAITING_FOR_PARAMETERS, 0, 1, true, 0},
        {"load failed",         MIC_USERARG_LOAD,   true,  40123, 0, 0,                            MIC_GUI_UNKNOWN,        0, 0, true, 40123},
    };
    // clang-format on
    for (const CallbackCase& c : cases) {
        firmware_test::InTask([&] {
            m.events = 0;
            m.final_result = m.state_result = 0;
            m.current = nullptr;
            f.plate_load_running = 1;
            f.plate_loaded = c.loaded;
            MICUTIL_ImageStatusSet(&r.image, MIC_IMAGE_IMAGE_STARTING, MIC_GUI_UNKNOWN);
        });
        const u16 free = MessagesFree();
        MsgRecord* user = nullptr;
        firmware_test::InTask([&] {
            ASSERT_EQ(MICUTIL_MsgUserArgBuild(&user, m.magic, COMPLETION, nullptr, c.request,
                                              &f.plate_load_running, &f.plate_loaded),
                      0);
            MsgRecord* msg = nullptr;
            ASSERT_EQ(MSG_Request(&msg), 0);
            if (c.error)
                ASSERT_EQ(MSG_ErrorSetup(msg, c.value, 0), 0);
            else
                ASSERT_EQ(MSG_StateSetup(msg, c.value, 0, 0), 0);
            // The plot engine calls back in its own form.
            if (c.request == MIC_USERARG_PLOT || c.request == MIC_USERARG_PLOT_INIT)
                MICCORE_PlotCallback(msg, reinterpret_cast<uword>(user));
            else
                EXPECT_EQ(MICCORE_Callback(msg, user), 0);
        });
        EXPECT_EQ(m.events & ~MIC_EVENT_LOAD_STARTED, c.events & ~MIC_EVENT_LOAD_STARTED) << c.what;
        EXPECT_EQ(r.image.gui_state, c.gui_state) << c.what;
        EXPECT_EQ(f.plate_load_running, c.running_now) << c.what;
        EXPECT_EQ(f.plate_loaded, c.loaded_now) << c.what;
        EXPECT_EQ(m.final_result, c.final_result) << c.what;
        EXPECT_EQ(MessagesFree(), free - (c.done ? 0 : 1)) << c.what;
        if (!c.done)
            firmware_test::InTask([&] { MSG_Release(user); });
    }
}

// Every row of the GUI map, by the numbers of the scheduler states and of the GUI states the
// requester shows; the two do not run in the same order, so a swapped row shows here.
TEST(MicCallback, EachSchedulerStateOfTheGuiMapShowsItsGuiState) {
    Boot();
    Requester r;
    MIC_TaskParams& task = Job(1, MIC_CMD_IMAGE, r);
    MIC_StateMachine& m = *task.machine;
    MIC_MediaFlags& f = *m.media_flags;
    struct Row {
        u16 state;
        u16 gui_state;
    };
    // clang-format off
    const Row map[] = {
        {5306, 64},  {5323, 128}, {5324, 144}, {5325, 160}, {5326, 208},
        {5327, 192}, {5328, 176}, {5329, 32},  {5330, 48},  {5331, 80},
        {5332, 112}, {5333, 96},  {5334, 224}, {5335, 240}, {5336, 256},
    };
    // clang-format on
    for (const Row& row : map) {
        MsgRecord* user = nullptr;
        firmware_test::InTask([&] {
            m.current = nullptr;
            f.plate_load_running = 1;
            MICUTIL_ImageStatusSet(&r.image, MIC_IMAGE_IMAGE_STARTING, MIC_GUI_UNKNOWN);
            ASSERT_EQ(MICUTIL_MsgUserArgBuild(&user, m.magic, COMPLETION, nullptr, MIC_USERARG_LOAD,
                                              &f.plate_load_running, &f.plate_loaded),
                      0);
            MsgRecord* msg = nullptr;
            ASSERT_EQ(MSG_Request(&msg), 0);
            ASSERT_EQ(MSG_StateSetup(msg, row.state, 0, 0), 0);
            EXPECT_EQ(MICCORE_Callback(msg, user), 0);
        });
        EXPECT_EQ(r.image.gui_state, row.gui_state) << row.state;
        firmware_test::InTask([&] { MSG_Release(user); });
    }
}

u16 CondStep(u32, MIC_TaskParams*) {
    return 0;
}
u16 CondFailed(u32, MIC_TaskParams*) {
    return 0;
}

// "Cond" is left at the next pass; an error that arrives while it runs must not take its error
// link ("Cond failed") but reach "Wait".
// clang-format off
const MIC_StateEntry CONDITIONAL[] = {
    {"Cond",        CondStep,      0,     0, MICIMAGE_StateNext, CondFailed,    0, nullptr, 1},
    {"Wait",        HoldStep,      0x200, 0, MICIMAGE_StateNext, HoldFailed,    0, nullptr, 0},
    {"Failed",      HoldFailed,    0x200, 0, MICIMAGE_Exit,      MICIMAGE_Exit, 0, nullptr, 0},
    {"Cond failed", CondFailed,    0x200, 0, MICIMAGE_Exit,      MICIMAGE_Exit, 0, nullptr, 0},
    {"Finish",      MICIMAGE_Exit, 0,     0, nullptr,            nullptr,       0, nullptr, 0},
    {nullptr,       nullptr,       0,     0, nullptr,            nullptr,       0, nullptr, 0},
};
// clang-format on

TEST(MicStateMessages, AnErrorDuringAConditionalStateWaitsUntilTheStateIsLeft) {
    Boot();
    Requester r;
    MIC_TaskParams& task = Job(1, MIC_CMD_IMAGE, r, CONDITIONAL);
    MIC_StateMachine& m = *task.machine;
    const u16 free = MessagesFree();
    firmware_test::InTask([&] {
        MICUTIL_MsgTaskWakeupSend(); // enters "Cond"
        MsgRecord* error = nullptr;
        ASSERT_EQ(MICUTIL_MsgErrorBuild(&error, m.magic, 40321), 0);
        ASSERT_EQ(MSG_Send(error, &g_mic.queue), 0);
    });
    ASSERT_NE(m.current, nullptr);
    EXPECT_STREQ(m.current->name, "Failed");
    EXPECT_EQ(m.final_result, 40321);
    EXPECT_EQ(MessagesFree(), free);
}

// An EVENT or STATE for a machine no task runs is a warning: nothing changes and the MIC task
// goes on. An ERROR of a cancelled job is reported besides being kept.
TEST(MicStateMessages, MessagesNoJobTakesAreWarnings) {
    Boot();
    Requester r;
    MIC_TaskParams& task = Job(1, MIC_CMD_IMAGE, r);
    MIC_StateMachine& m = *task.machine;
    u8 unused = 200;
    while (unused == g_mic.machines[0].magic || unused == g_mic.machines[1].magic)
        ++unused;
    const u16 free = MessagesFree();
    firmware_test::ConsoleTake();
    MsgRecord* event = nullptr;
    MsgRecord* state = nullptr;
    firmware_test::InTask([&] {
        ASSERT_EQ(MICUTIL_MsgEventBuild(&event, unused, MIC_EVENT_CANCEL), 0);
        ASSERT_EQ(MICUTIL_MsgStateBuild(&state, unused, MIC_GUI_PICK_STARTED), 0);
    });
    Queue(event);
    Queue(state);
    std::string out = firmware_test::ConsoleTake();
    std::size_t first = out.find("Unsolicited Message 38241");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find("Unsolicited Message 38241", first + 1), std::string::npos) << out;
    EXPECT_EQ(m.events & MIC_EVENT_CANCEL, 0u);
    EXPECT_EQ(r.image.gui_state, MIC_GUI_LOAD_STARTED);
    EXPECT_EQ(MessagesFree(), free);

    // The free machine's magic number: found, but no task runs it.
    MIC_StateMachine& spare = g_mic.machines[&m == &g_mic.machines[0] ? 1 : 0];
    firmware_test::InTask(
        [&] { ASSERT_EQ(MICUTIL_MsgEventBuild(&event, spare.magic, MIC_EVENT_CANCEL), 0); });
    Queue(event);
    out = firmware_test::ConsoleTake();
    EXPECT_NE(out.find("Unsolicited Message 38225"), std::string::npos) << out;
    EXPECT_EQ(spare.events & MIC_EVENT_CANCEL, 0u);

    EXPECT_EQ(InTask([] { return MIC_ImageCancel(1); }), 0);
    firmware_test::ConsoleTake();
    MsgRecord* error = nullptr;
    firmware_test::InTask([&] { ASSERT_EQ(MICUTIL_MsgErrorBuild(&error, m.magic, 40321), 0); });
    Queue(error);
    EXPECT_NE(firmware_test::ConsoleTake().find("Unsolicited Message 40321"), std::string::npos);
    EXPECT_EQ(m.final_result, 40321);
}

} // namespace
