// The MIC task's commands and the finish of a job: the TaskParams list, cancel and parameters
// update with their refusals, an image start the task cannot complete, the finish of a flush
// and of an image, and the translation of events and GUI states into the requester's status.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/prm/prm.h"
#include "support/mic_fakes.h"
#include "workstation/mic/mic_task_fixture.h"

namespace {

using namespace mic_task_test;

// ---- The TaskParams list

std::string Order(const MIC_TaskParams* tasks) {
    // Walks the list from head to tail through next, then from tail to head through previous,
    // inserting at the front so both strings read head first. Each entry becomes a letter from its
    // offset in the array: t[2] gives 'a' + 2 = 'c'. Only entries of the passed array give
    // meaningful letters.
    std::string forward;
    for (const MIC_TaskParams* t = g_mic.list_head; t != nullptr; t = t->next)
        forward += static_cast<char>('a' + (t - tasks));
    std::string backward;
    for (const MIC_TaskParams* t = g_mic.list_tail; t != nullptr; t = t->previous)
        backward.insert(0, 1, static_cast<char>('a' + (t - tasks)));
    // A mismatch here means some next or previous link disagrees with the other direction, even if
    // the forward order looks right.
    EXPECT_EQ(forward, backward) << "the links both ways";
    return forward;
}

TEST(MicTaskList, AddRemoveAndSwapKeepTheOrderAndBothEnds) {
    // Zero-initialised, so every entry starts with null next and previous links.
    MIC_TaskParams t[4]{};
    auto fill = [&] {
        // Clears only the two ends of the list. The entries' own links are not reset here, so the
        // orders expected below hold only if adding an entry rewrites its links.
        g_mic.list_head = g_mic.list_tail = nullptr;
        for (MIC_TaskParams& task : t)
            F_TaskParamsListAdd(&task);
    };
    fill();
    // Adding appends at the tail, so adding in array order gives "abcd".
    EXPECT_EQ(Order(t), "abcd");
    F_TaskParamsListRemove(&t[1]);
    EXPECT_EQ(Order(t), "acd");
    // A removed entry has both its links cleared, not just the links of its neighbours.
    EXPECT_EQ(t[1].next, nullptr);
    EXPECT_EQ(t[1].previous, nullptr);
    // Removing the head and then the tail leaves "c" as both ends.
    F_TaskParamsListRemove(&t[0]);
    F_TaskParamsListRemove(&t[3]);
    EXPECT_EQ(Order(t), "c");
    F_TaskParamsListRemove(&t[2]);
    EXPECT_EQ(Order(t), "");
    // With the last entry gone, the head is checked through the empty order and the tail here.
    EXPECT_EQ(g_mic.list_tail, nullptr);

    struct Case {
        int first, second;
        const char* order;
    };
    // Each case refills a fresh "abcd" before swapping, so cases do not build on each other. A
    // swap exchanges the two positions: {0, 3} puts d first and a last, giving "dbca". Swapping an
    // entry with itself must leave the order unchanged.
    const Case swaps[] = {
        {0, 1, "bacd"}, // neighbours at the head
        {1, 0, "bacd"}, // the same, named the other way round
        {2, 3, "abdc"}, // neighbours at the tail
        {0, 3, "dbca"}, // both ends
        {1, 3, "adcb"}, // apart, one at the tail
        {1, 2, "acbd"}, // neighbours inside
        {2, 2, "abcd"},
    };
    // Adjacent pairs, separated pairs and pairs touching either end are covered, because each
    // needs different relinking.
    for (const Case& c : swaps) {
        fill();
        F_TaskParamsListSwap(&t[c.first], &t[c.second]);
        EXPECT_EQ(Order(t), c.order) << c.first << "<->" << c.second;
    }
}

// ---- Cancel and parameters update

struct Refusal {
    const char* what;
    u16 code;      // the command
    u8 task;       // its task index
    u32 command;   // what the task runs (idle: nothing)
    // Set on a job whose machine has been reset and detached while its command is still IMAGE.
    // That is the state F_CommandFinish leaves, as AnImageEndsCompleteAndLeavesTheList shows.
    bool finished; // the job has ended but was not ended by its requester
    // The error code expected in the unsolicited message.
    u16 want;
    // The console text expected for the refusal.
    const char* line;
};

// For each case the command goes through the real command queue. A refusal must print its line,
// send an unsolicited message with the expected code, leave the count of free messages unchanged
// and set no event bit on the machine.
TEST(MicCommands, RefusedCancelsAndUpdatesAreReportedAndChangeNothing) {
    Boot();
    Requester r;
    // clang-format off
    const Refusal cases[] = {
        {"cancel of no task",        MIC_CMD_CANCEL,        2, MIC_CMD_IDLE,  false, MIC_ERR_TASK_ID,         "(Index=2) Cancel failed\n"},
        {"cancel of an idle task",   MIC_CMD_CANCEL,        1, MIC_CMD_IDLE,  false, MIC_ERR_NOT_ACTIVE,      "(Index=1) Cancel failed\n"},
        {"cancel of the flush",      MIC_CMD_CANCEL,        0, MIC_CMD_FLUSH, false, MIC_ERR_NOT_IMAGE_TASK,  "(Index=0) Cancel failed\n"},
        {"cancel of a done image",   MIC_CMD_CANCEL,        1, MIC_CMD_IMAGE, true,  MIC_ERR_NOT_CANCELLABLE, "(Index=1) Cancel failed\n"},
        {"update of no task",        MIC_CMD_PARAMS_UPDATE, 2, MIC_CMD_IDLE,  false, MIC_ERR_TASK_ID,         "Parameters Update failed (Index=2)\n"},
        {"update of an idle task",   MIC_CMD_PARAMS_UPDATE, 1, MIC_CMD_IDLE,  false, MIC_ERR_NOT_ACTIVE,      "Parameters Update failed (Index=1)\n"},
        {"update of the flush",      MIC_CMD_PARAMS_UPDATE, 0, MIC_CMD_FLUSH, false, MIC_ERR_NOT_IMAGE_TASK,  "Parameters Update failed (Index=0)\n"},
        {"update of a done image",   MIC_CMD_PARAMS_UPDATE, 1, MIC_CMD_IMAGE, true,  MIC_ERR_NOT_ACTIVE,      "Parameters Update failed (Index=1)\n"},
        {"update failing its check", MIC_CMD_PARAMS_UPDATE, 1, MIC_CMD_IMAGE, false, MIC_ERR_PARAM_MISSING,   "Parameters Update failed (Index=1)\n"},
    };
    // clang-format on
    for (const Refusal& c : cases) {
        // Only indices 0 and 1 are reset. Index 2 is the out-of-range index that draws
        // MIC_ERR_TASK_ID.
        for (u8 t = 0; t < 2; ++t)
            InTask([t] {
                // The machine is reset before the list ends are cleared and the params reset, so
                // no machine or list entry from the previous case is left behind.
                if (g_mic.tasks[t].machine != nullptr)
                    F_StateMachineReset(g_mic.tasks[t].machine);
                g_mic.list_head = g_mic.list_tail = nullptr;
                return MICCORE_TaskParamsReset(t);
            });
        if (c.command != MIC_CMD_IDLE) {
            MIC_TaskParams& task = Job(c.task, c.command, r);
            // Reproduces a finished image: its machine is reset and detached, but the task keeps
            // MIC_CMD_IMAGE. Cancel then gives MIC_ERR_NOT_CANCELLABLE and update gives
            // MIC_ERR_NOT_ACTIVE.
            if (c.finished) {
                InTask([&] { return F_StateMachineReset(task.machine); });
                task.machine = nullptr;
            }
        }
        const u16 free = MessagesFree();
        // The c.task < 2 guard keeps index 2 from indexing past the two tasks reset above.
        const u32 events = c.task < 2 && g_mic.tasks[c.task].machine != nullptr
                               ? g_mic.tasks[c.task].machine->events
                               : 0;
        // Drains earlier output, so out holds only what this command prints.
        firmware_test::ConsoleTake();
        // One integer parameter, the task index.
        CommandQueue(c.code, 1, P_INTEGER, c.task);
        const std::string out = firmware_test::ConsoleTake();
        EXPECT_NE(out.find(c.line), std::string::npos) << c.what << "\n" << out;
        EXPECT_NE(out.find("Unsolicited Message " + std::to_string(c.want)), std::string::npos)
            << c.what << "\n"
            << out;
        // A refused command must not keep or leak a message.
        EXPECT_EQ(MessagesFree(), free) << c.what;
        if (c.task < 2 && g_mic.tasks[c.task].machine != nullptr) {
            EXPECT_EQ(g_mic.tasks[c.task].machine->events, events) << c.what;
        }
    }
}

TEST(MicCommands, ACancelShowsAtOnceAndMarksTheGroup) {
    Boot();
    Requester r;
    MIC_TaskParams& task = Job(1, MIC_CMD_IMAGE, r);
    // The job is a member of group 0, so the cancel must raise that group's cancelled count from 0
    // to 1.
    task.in_group = 1;
    task.group = 0;
    const int updates = g_seen[1].updates;
    EXPECT_EQ(InTask([] { return MIC_ImageCancel(1); }), 0);
    EXPECT_TRUE(task.machine->events & MIC_EVENT_CANCEL);
    // The status changes at once, with one callback, without waiting for the machine to act on the
    // cancel bit.
    EXPECT_EQ(r.image.status, MIC_IMAGE_CANCEL_IN_PROGRESS);
    EXPECT_EQ(r.image.gui_state, MIC_GUI_UNLOAD_STARTED);
    EXPECT_EQ(g_seen[1].updates, updates + 1);
    EXPECT_EQ(g_mic.groups[0].cancelled, 1);
}

// The update clears "parameters pending"; an image whose media is already loaded goes on to
// edge detection at once, one still loading only once its load has ended.
TEST(MicCommands, AParametersUpdateReachesTheJobBehindWhatIsQueued) {
    Boot();
    Requester r;
    MIC_TaskParams& task = Job(1, MIC_CMD_IMAGE, r);
    MIC_ImageParams& p = task.params;
    // Filled so the update passes its check. With these left at zero it is refused with
    // MIC_ERR_PARAM_MISSING, as in the refusal table.
    p.MediaType = 9;
    p.MediaLengthMscan = p.MediaLengthSscan = 1000;
    p.MediaThickness = 200;
    r.image.flags = MIC_IMAGE_FLAG_PARAMS_PENDING;
    EXPECT_EQ(InTask([] { return MIC_ImageParamsUpdate(1); }), 0);
    EXPECT_TRUE(task.machine->events & MIC_EVENT_PARAMS_UPDATED);
    EXPECT_EQ(r.image.flags & MIC_IMAGE_FLAG_PARAMS_PENDING, 0);
    // The load has not ended, so the GUI state stays at load started even though the parameters
    // are in.
    EXPECT_EQ(r.image.gui_state, MIC_GUI_LOAD_STARTED);
    EventQueue(task, MIC_EVENT_LOAD_DONE);
    EXPECT_EQ(r.image.status, MIC_IMAGE_IMAGE_STARTING);
    EXPECT_EQ(r.image.gui_state, MIC_GUI_EDGE_DETECT);

    // A second job on task 0 reports into the same record r.image. Its load ends first, so it
    // waits for parameters until the update moves it straight to edge detection.
    MIC_TaskParams& loaded = Job(0, MIC_CMD_IMAGE, r);
    loaded.params = p;
    EventQueue(loaded, MIC_EVENT_LOAD_DONE);
    EXPECT_EQ(r.image.gui_state, MIC_GUI_WAITING_FOR_PARAMETERS);
    EXPECT_EQ(InTask([] { return MIC_ImageParamsUpdate(0); }), 0);
    EXPECT_EQ(r.image.gui_state, MIC_GUI_EDGE_DETECT);
}

// ---- Flush

// A flush while a flush runs: the running one goes on, the new requester sees it from where it
// is and gets every later update; the old requester gets nothing more.
TEST(MicCommands, AFlushWhileAFlushRunsTakesItOver) {
    Boot();
    Requester first;
    Requester second;
    MIC_TaskParams& task = Job(0, MIC_CMD_FLUSH, first);
    // The machine and its magic are kept. A STATE message built with this magic is routed to this
    // machine, and the takeover must keep it.
    const MIC_StateMachine* machine = task.machine;
    const u8 magic = machine->magic;
    MsgRecord* msg = nullptr;
    firmware_test::InTask(
        [&] { ASSERT_EQ(MICUTIL_MsgStateBuild(&msg, magic, MIC_GUI_PICK_STARTED), 0); });
    Queue(msg);
    // The first requester's count, so the test can later show it gets nothing more.
    const int updates = g_seen[0].updates;

    // The new flush returns at once and keeps the running machine. The task's flush status now
    // points at the second record, which is filled with ACTIVE and the current GUI state and
    // notified once.
    EXPECT_EQ(InTask([&] { return MIC_Flush(OtherCallback, &second.flush); }), 0);
    EXPECT_EQ(task.machine, machine);
    EXPECT_EQ(task.flush_status, &second.flush);
    EXPECT_EQ(second.flush.status, MIC_FLUSH_ACTIVE);
    EXPECT_EQ(second.flush.gui_state, MIC_GUI_PICK_STARTED);
    EXPECT_EQ(g_other.updates, 1);

    // The next GUI state reaches only the second requester. The first record stays frozen at pick
    // started and its count is unchanged.
    firmware_test::InTask(
        [&] { ASSERT_EQ(MICUTIL_MsgStateBuild(&msg, magic, MIC_GUI_MEDIA_GRABBED), 0); });
    Queue(msg);
    EXPECT_EQ(second.flush.gui_state, MIC_GUI_MEDIA_GRABBED);
    EXPECT_EQ(g_other.updates, 2);
    EXPECT_EQ(first.flush.gui_state, MIC_GUI_PICK_STARTED);
    EXPECT_EQ(g_seen[0].updates, updates);
}

// A flush while images run cancels them and waits; a second flush replaces the waiting one;
// once the images have finished, their tasks are ended and the last flush runs.
TEST(MicCommands, AFlushWaitsForTheImagesItCancels) {
    Boot();
    Requester image_a;
    Requester image_b;
    Requester first;
    Requester second;
    mic_fakes::Peers peers;
    // Plot shutdown requests are held unanswered, so the flush that starts at the end stays in its
    // first step and that step can be counted.
    peers.Mode(mic_fakes::Kind::PlotShutdown, mic_fakes::Answer::Hold);
    MIC_TaskParams& a = Job(0, MIC_CMD_IMAGE, image_a);
    MIC_TaskParams& b = Job(1, MIC_CMD_IMAGE, image_b);
    // A delayed flush holds one message. The later check for free - 1 shows that replacing the
    // delayed flush releases the first one's message.
    const u16 free = MessagesFree();
    firmware_test::ConsoleTake();
    // Both images get the cancel bit, and the flush is parked in delayed_flush instead of
    // starting.
    EXPECT_EQ(InTask([&] { return MIC_Flush(Callback, &first.flush); }), 0);
    EXPECT_TRUE(a.machine->events & MIC_EVENT_CANCEL);
    EXPECT_TRUE(b.machine->events & MIC_EVENT_CANCEL);
    EXPECT_NE(g_mic.delayed_flush, nullptr);
    std::string out = firmware_test::ConsoleTake();
    EXPECT_NE(out.find("Delayed flush while images are cancelling/flush ending\n"),
              std::string::npos)
        << out;

    EXPECT_EQ(InTask([&] { return MIC_Flush(OtherCallback, &second.flush); }), 0);
    out = firmware_test::ConsoleTake();
    EXPECT_NE(out.find("Releasing delayed flush, since new flush cmd arrived\n"), std::string::npos)
        << out;
    EXPECT_EQ(MessagesFree(), free - 1) << "only the second flush is held";
    // Task a keeps its image command while the cancels are still running.
    EXPECT_EQ(a.command, MIC_CMD_IMAGE);

    // The first image finishes: the other is still cancelling.
    firmware_test::InTask([&] {
        // Finishing one image and waking the task is not enough: b is still cancelling, so the
        // flush stays delayed.
        F_CommandFinish(&a, 0);
        MICUTIL_MsgTaskWakeupSend();
    });
    EXPECT_NE(g_mic.delayed_flush, nullptr);
    EXPECT_EQ(a.command, MIC_CMD_IMAGE);
    firmware_test::InTask([&] {
        // Once both images are finished, the delayed flush is released. It runs on task 0 with the
        // second requester's record and the flush table, while task 1 goes idle and unreserved.
        F_CommandFinish(&b, 0);
        MICUTIL_MsgTaskWakeupSend();
    });
    EXPECT_EQ(g_mic.delayed_flush, nullptr);
    EXPECT_EQ(a.command, MIC_CMD_FLUSH);
    EXPECT_EQ(a.flush_status, &second.flush);
    ASSERT_NE(a.machine, nullptr);
    EXPECT_EQ(a.machine->table, MIC_FlushTable);
    EXPECT_EQ(b.command, MIC_CMD_IDLE);
    EXPECT_EQ(b.reserved, 0);
    // The second requester is notified once, when its flush starts. Neither image requester gets
    // an error.
    EXPECT_EQ(g_other.updates, 1);
    EXPECT_EQ(g_seen[0].errors + g_seen[1].errors, 0);
    // The replaced first flush is never updated again, so its record stays ACTIVE.
    EXPECT_EQ(first.flush.status, MIC_FLUSH_ACTIVE);
    EXPECT_EQ(peers.Count(mic_fakes::Kind::PlotShutdown), 1u) << "the flush's first step";
}

// ---- Image start

// A start the MIC task cannot complete (here: no state machine free) is not fatal: the requester
// gets the error, and task and machine are free again.
TEST(MicCommands, AStartTheTaskCannotCompleteReachesTheRequester) {
    Boot();
    Requester r;
    // Image starts are accepted only after a successful flush, so this is set by hand.
    g_mic.flush_complete = 1;
    // Both machines are given a table so that none is free, which makes the start fail with
    // MIC_ERR_NO_MACHINES.
    for (u8 t = 0; t < 2; ++t)
        g_mic.machines[t].table = HOLD;
    // Valid parameters, so the failure comes from the machines and not from the parameter check.
    MIC_ImageParams& p = g_mic.tasks[1].params;
    p.MediaType = 9;
    p.MediaLengthMscan = p.MediaLengthSscan = 1000;
    p.MediaThickness = 200;
    // Reserved as a requester would do before starting.
    g_mic.tasks[1].reserved = 1;
    const u16 free = MessagesFree();
    firmware_test::ConsoleTake();
    // The call itself returns 0. The failure reaches the requester only through its callback, as
    // one error plus the ERROR status.
    EXPECT_EQ(InTask([&] { return MIC_ImageStart(1, Callback, &r.image); }), 0);
    EXPECT_EQ(g_seen[1].errors, 1);
    EXPECT_EQ(g_seen[1].error, MIC_ERR_NO_MACHINES);
    EXPECT_EQ(r.image.status, MIC_IMAGE_ERROR);
    EXPECT_EQ(r.image.gui_state, MIC_GUI_UNKNOWN);
    const MIC_TaskParams& task = g_mic.tasks[1];
    // The task is released, unreserved and kept off the list, and no message is left held.
    EXPECT_EQ(task.command, MIC_CMD_IDLE);
    EXPECT_EQ(task.reserved, 0);
    EXPECT_EQ(task.machine, nullptr);
    EXPECT_EQ(g_mic.list_head, nullptr);
    EXPECT_EQ(MessagesFree(), free);
    // Still serving its queue.
    firmware_test::ConsoleTake();
    // The task still handles commands after the failure: a cancel of task 1 is refused because the
    // task is now idle.
    CommandQueue(MIC_CMD_CANCEL, 1, P_INTEGER, 1);
    EXPECT_NE(firmware_test::ConsoleTake().find("(Index=1) Cancel failed"), std::string::npos);
}

// ---- The finish

TEST(MicFinish, AnImageEndsCompleteAndLeavesTheList) {
    Boot();
    Requester r;
    MIC_TaskParams& task = Job(1, MIC_CMD_IMAGE, r);
    MIC_StateMachine* machine = task.machine;
    const int updates = g_seen[1].updates;
    // A zero result marks the image complete with one callback. The machine is detached, its table
    // cleared and the task taken off the list, while the command stays IMAGE until MIC_ImageEnd.
    firmware_test::InTask([&] { F_CommandFinish(&task, 0); });
    EXPECT_EQ(r.image.status, MIC_IMAGE_IMAGE_COMPLETE);
    EXPECT_EQ(r.image.gui_state, MIC_GUI_UNKNOWN);
    EXPECT_EQ(g_seen[1].updates, updates + 1);
    EXPECT_EQ(task.command, MIC_CMD_IMAGE); // until the requester ends it
    EXPECT_EQ(task.machine, nullptr);
    EXPECT_EQ(machine->table, nullptr);
    EXPECT_EQ(g_mic.list_head, nullptr);
    EXPECT_EQ(InTask([] { return MIC_ImageEnd(1); }), 0);
}

// Reads a 32-bit counter through the parameter store. The EXPECT fails the test if the read does
// not return 0.
u32 Stat(u16 key) {
    u32 value = 0;
    EXPECT_EQ(PRM_ParameterGet(key, &value, sizeof value), 0);
    return value;
}

// Each finished image counts once: an error first (an image with an error is always ended by
// its requester's cancel), then a cancel, then a test plot, else a success.
TEST(MicFinish, EachImageCountsOnceInTheImageStatistics) {
    // Each case finishes a fresh job and checks that exactly one of the six consecutive counters
    // from MIC_KEY_SUCCESS went up by one. Ranking: a nonzero result counts as an error even with
    // the cancel bit set, the cancel bit outranks a test plot, and a test plot outranks success.
    Boot();
    Requester r;
    struct Case {
        const char* what;
        u16 result;
        u32 events;
        u8 test_plot;
        u16 key;
    };
    const Case cases[] = {
        {"success", 0, 0, 0, MIC_KEY_SUCCESS},
        {"test plot", 0, 0, 1, MIC_KEY_TEST},
        {"cancelled", 0, MIC_EVENT_CANCEL, 0, MIC_KEY_CANCEL},
        {"cancelled test plot", 0, MIC_EVENT_CANCEL, 1, MIC_KEY_CANCEL},
        {"error, then its cancel", 40100, MIC_EVENT_CANCEL, 0, MIC_KEY_ERROR},
    };
    for (const Case& c : cases) {
        MIC_TaskParams& task = Job(1, MIC_CMD_IMAGE, r);
        task.params.TestPlot = c.test_plot;
        task.machine->events = c.events;
        // Snapshots all six counters, so a wrong counter rising is caught as well as the right one
        // staying still.
        u32 before[6];
        for (u16 i = 0; i < 6; ++i)
            before[i] = Stat(static_cast<u16>(MIC_KEY_SUCCESS + i));
        firmware_test::InTask([&] { F_CommandFinish(&task, c.result); });
        for (u16 i = 0; i < 6; ++i) {
            const u16 key = static_cast<u16>(MIC_KEY_SUCCESS + i);
            EXPECT_EQ(Stat(key), before[i] + (key == c.key ? 1 : 0)) << c.what << " " << key;
        }
        // Ends the job so task 1 is free for the next Job call.
        InTask([] { return MIC_ImageEnd(1); });
    }
}

// A machine taken over from another task runs its table again, keeping what is on the drum.
TEST(MicFinish, ARescheduledMachineStartsAgainWithItsMedia) {
    Boot();
    Requester r;
    MIC_TaskParams& task = Job(1, MIC_CMD_IMAGE, r);
    MIC_StateMachine* machine = task.machine;
    // A rescheduled machine caught mid-table, with a cancel pending and a plate loaded as instance
    // 7.
    machine->rescheduled = 1;
    machine->current = &HOLD[0];
    machine->events = MIC_EVENT_CANCEL;
    machine->media_flags->plate_loaded = 1;
    machine->media_flags->plate_instance = 7;
    // Instead of being released, the machine stays on the task and restarts: current and events
    // are cleared and the rescheduled flag drops. plate_loaded survives, but plate_instance goes
    // back to 0. The requester sees starting and loading again, and the task is back at the head
    // of the list.
    firmware_test::InTask([&] { F_CommandFinish(&task, 0); });
    EXPECT_EQ(task.machine, machine);
    EXPECT_EQ(machine->table, HOLD);
    EXPECT_EQ(machine->current, nullptr);
    EXPECT_EQ(machine->events, 0u);
    EXPECT_EQ(machine->rescheduled, 0);
    EXPECT_EQ(machine->media_flags->plate_loaded, 1);
    EXPECT_EQ(machine->media_flags->plate_instance, 0);
    EXPECT_EQ(r.image.status, MIC_IMAGE_IMAGE_STARTING);
    EXPECT_EQ(r.image.gui_state, MIC_GUI_LOAD_STARTED);
    EXPECT_EQ(g_mic.list_head, &task);
}

// A flush that succeeded shows complete and can be ended; one that failed sends its error and
// never shows complete, so no image is accepted until a flush succeeds.
TEST(MicFinish, OnlyASuccessfulFlushShowsComplete) {
    Boot();
    Requester r;
    MIC_TaskParams& task = Job(0, MIC_CMD_FLUSH, r);
    // A nonzero result sends one error with that code. The status stays ACTIVE and the machine is
    // released, so MIC_FlushEnd refuses with MIC_ERR_FLUSH_INCOMPLETE and flush_complete stays 0.
    firmware_test::InTask([&] { F_CommandFinish(&task, 40100); });
    EXPECT_EQ(g_seen[0].errors, 1);
    EXPECT_EQ(g_seen[0].error, 40100);
    EXPECT_EQ(r.flush.status, MIC_FLUSH_ACTIVE);
    EXPECT_EQ(task.machine, nullptr);
    EXPECT_EQ(InTask([] { return MIC_FlushEnd(); }), MIC_ERR_FLUSH_INCOMPLETE);
    EXPECT_EQ(g_mic.flush_complete, 0);

    // Restarts the flush on task 0, the same entry task refers to.
    Job(0, MIC_CMD_FLUSH, r);
    const int updates = g_seen[0].updates;
    // A zero result shows COMPLETE with one callback and no new error. MIC_FlushEnd then succeeds
    // and sets flush_complete.
    firmware_test::InTask([&] { F_CommandFinish(&task, 0); });
    EXPECT_EQ(r.flush.status, MIC_FLUSH_COMPLETE);
    EXPECT_EQ(r.flush.gui_state, MIC_GUI_FLUSH_COMPLETE);
    EXPECT_EQ(g_seen[0].updates, updates + 1);
    EXPECT_EQ(g_seen[0].errors, 1);
    EXPECT_EQ(InTask([] { return MIC_FlushEnd(); }), 0);
    EXPECT_EQ(g_mic.flush_complete, 1);
}

// ---- Status translation

struct Step {
    bool gui; // a STATE message with a GUI state, else an EVENT message with bits
    u32 value;
    u16 status;
    u16 gui_state;
    // Whether this step must call the requester's callback exactly once; false means not at all.
    bool notified;
};

struct Sequence {
    const char* what;
    std::vector<Step> steps;
};

// Sends each step either as a STATE message built for the task's machine magic or as event bits.
// It then compares the record and the change in g_seen[who].updates, where who is the task index.
void Play(const Sequence& s, MIC_TaskParams& task, const MIC_ImageStatus& record, int who) {
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
        const Step& step = s.steps[i];
        // Taken per step, so each step's notification is judged on its own.
        const int updates = g_seen[who].updates;
        if (step.gui) {
            MsgRecord* msg = nullptr;
            firmware_test::InTask([&] {
                ASSERT_EQ(
                    MICUTIL_MsgStateBuild(&msg, task.machine->magic, static_cast<u16>(step.value)),
                    0);
            });
            Queue(msg);
        } else {
            EventQueue(task, step.value);
        }
        EXPECT_EQ(record.status, step.status) << s.what << ", step " << i;
        EXPECT_EQ(record.gui_state, step.gui_state) << s.what << ", step " << i;
        EXPECT_EQ(g_seen[who].updates, updates + (step.notified ? 1 : 0))
            << s.what << ", step " << i;
    }
}

// Short names that keep the table columns aligned.
constexpr u16 STARTING = MIC_IMAGE_IMAGE_STARTING;
constexpr u16 SUSP = MIC_IMAGE_SUSPENDED;
constexpr u16 GSUSP = MIC_GUI_SUSPENDED;
constexpr u16 LOADING = MIC_GUI_LOAD_STARTED;

// All sequences run on one job. Before each, the events are zeroed and the status set to
// starting/loading, so no sequence inherits another's state. Worked example: in "parameters before
// the load", the update during the load changes nothing and sends no callback. LOAD_DONE then
// moves to edge detection with one callback.
TEST(MicStatus, ImageEventsAndGuiStatesBecomeTheRequestersStatus) {
    Boot();
    Requester r;
    // clang-format off
    const Sequence sequences[] = {
        {"loaded, then the parameters", {
            {false, MIC_EVENT_LOAD_STARTED,      STARTING, LOADING,                        false},
            {false, MIC_EVENT_LOADED_START_PLOT, STARTING, MIC_GUI_WAITING_FOR_PARAMETERS, true},
            {false, MIC_EVENT_LOAD_DONE,         STARTING, MIC_GUI_WAITING_FOR_PARAMETERS, false},
            {false, MIC_EVENT_PARAMS_UPDATED,    STARTING, MIC_GUI_EDGE_DETECT,            true}}},
        {"parameters before the load", {
            {false, MIC_EVENT_PARAMS_UPDATED,    STARTING, LOADING,             false},
            {false, MIC_EVENT_LOAD_DONE,         STARTING, MIC_GUI_EDGE_DETECT, true}}},
        {"plot stages", {
            {false, MIC_EVENT_READY_FOR_SCSI_DATA,   MIC_IMAGE_READY_FOR_SCSI_DATA, MIC_GUI_EDGE_DETECT,       true},
            {false, MIC_EVENT_SCSI_TRANSFER_STARTED, MIC_IMAGE_IMAGING,             MIC_GUI_IMAGING,           true},
            {false, MIC_EVENT_PLOT_DONE,             MIC_IMAGE_EXPOSURE_COMPLETE,   MIC_GUI_EXPOSURE_COMPLETE, true}}},
        {"suspend while imaging and its resume", {
            {false, MIC_EVENT_SCSI_TRANSFER_STARTED, MIC_IMAGE_IMAGING, MIC_GUI_IMAGING, true},
            {false, MIC_EVENT_SUSPENDED,             SUSP,              GSUSP,           true},
            {false, MIC_EVENT_RESUMED,               MIC_IMAGE_IMAGING, MIC_GUI_IMAGING, true}}},
        {"a stage reported while suspended shows on resume", {
            {false, MIC_EVENT_SUSPENDED,         SUSP,                        GSUSP,                     true},
            {true,  MIC_GUI_UNLOAD_STARTED,      SUSP,                        GSUSP,                     false},
            {false, MIC_EVENT_IMAGING_COMPLETE,  SUSP,                        GSUSP,                     false},
            {false, MIC_EVENT_RESUMED,           MIC_IMAGE_EXPOSURE_COMPLETE, MIC_GUI_EXPOSURE_COMPLETE, true}}},
        {"the operator's resume waits for the scheduler's", {
            {false, MIC_EVENT_MEDIA_SUSPENDED,       SUSP,     GSUSP,   true},
            {false, MIC_EVENT_SUSPENDED,             SUSP,     GSUSP,   false},
            {false, MIC_EVENT_RESUMED,               SUSP,     GSUSP,   false},
            {false, MIC_EVENT_MEDIA_SUSPEND_CLEARED, STARTING, LOADING, true}}},
        {"a cancel freezes the status", {
            {false, MIC_EVENT_CANCEL,                MIC_IMAGE_CANCEL_IN_PROGRESS, MIC_GUI_UNLOAD_STARTED, true},
            {false, MIC_EVENT_SUSPENDED,             MIC_IMAGE_CANCEL_IN_PROGRESS, MIC_GUI_UNLOAD_STARTED, false},
            {false, MIC_EVENT_SCSI_TRANSFER_STARTED, MIC_IMAGE_CANCEL_IN_PROGRESS, MIC_GUI_UNLOAD_STARTED, false},
            {true,  MIC_GUI_PLATE_ON_CONVEYOR,       MIC_IMAGE_CANCEL_IN_PROGRESS, MIC_GUI_PLATE_ON_CONVEYOR, true}}},
        {"loaded-start-plot after a media GUI state", {
            {true,  MIC_GUI_PICK_STARTED,        STARTING, MIC_GUI_PICK_STARTED,           true},
            {true,  MIC_GUI_PICK_STARTED,        STARTING, MIC_GUI_PICK_STARTED,           false},
            {false, MIC_EVENT_LOADED_START_PLOT, STARTING, MIC_GUI_WAITING_FOR_PARAMETERS, true}}},
    };
    // clang-format on
    MIC_TaskParams& task = Job(1, MIC_CMD_IMAGE, r);
    for (const Sequence& s : sequences) {
        // Resetting through MICUTIL_ImageStatusSet, not by writing the record directly, sets the
        // status the same way the task does.
        firmware_test::InTask([&] {
            task.machine->events = 0;
            MICUTIL_ImageStatusSet(&r.image, STARTING, LOADING);
        });
        Play(s, task, r.image, 1);
    }
}

// Unlike an image, a flush notifies even when the same GUI state repeats. While suspended, GUI
// states are withheld and events change nothing visible. On resume the flush shows the last GUI
// state received during the suspend, here unload started, rather than anything the plot-done event
// would imply.
TEST(MicStatus, AFlushShowsItsSuspendsAndEveryGuiState) {
    Boot();
    Requester r;
    MIC_TaskParams& task = Job(0, MIC_CMD_FLUSH, r);
    struct FlushStep {
        bool gui;
        u32 value;
        u16 status, gui_state;
        bool notified;
    };
    // clang-format off
    const FlushStep steps[] = {
        {true,  MIC_GUI_LOAD_STARTED,    MIC_FLUSH_ACTIVE,    MIC_GUI_LOAD_STARTED,   true},
        {true,  MIC_GUI_LOAD_STARTED,    MIC_FLUSH_ACTIVE,    MIC_GUI_LOAD_STARTED,   true},
        {false, MIC_EVENT_SUSPENDED,     MIC_FLUSH_SUSPENDED, GSUSP,                  true},
        {true,  MIC_GUI_UNLOAD_STARTED,  MIC_FLUSH_SUSPENDED, GSUSP,                  false},
        {false, MIC_EVENT_PLOT_DONE,     MIC_FLUSH_SUSPENDED, GSUSP,                  false},
        {false, MIC_EVENT_RESUMED,       MIC_FLUSH_ACTIVE,    MIC_GUI_UNLOAD_STARTED, true},
    };
    // clang-format on
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        // Same message or event dispatch as Play, but checked against the flush record and task
        // 0's count.
        const FlushStep& step = steps[i];
        const int updates = g_seen[0].updates;
        if (step.gui) {
            MsgRecord* msg = nullptr;
            firmware_test::InTask([&] {
                ASSERT_EQ(
                    MICUTIL_MsgStateBuild(&msg, task.machine->magic, static_cast<u16>(step.value)),
                    0);
            });
            Queue(msg);
        } else {
            EventQueue(task, step.value);
        }
        EXPECT_EQ(r.flush.status, step.status) << "step " << i;
        EXPECT_EQ(r.flush.gui_state, step.gui_state) << "step " << i;
        EXPECT_EQ(g_seen[0].updates, updates + (step.notified ? 1 : 0)) << "step " << i;
    }
}

// ---- Plot-engine notifications

// While the plot runs the plot engine hears, once each: the parameters are final, the data path
// is ready, the media is on the drum.
TEST(MicStatus, ThePlotEngineHearsEachReadinessOnce) {
    Boot();
    Requester r;
    mic_fakes::Peers peers;
    MIC_TaskParams& task = Job(1, MIC_CMD_IMAGE, r);
    // The head id the plot engine calls must carry.
    task.head_id = 2;
    // Data and parameters both pending, so nothing is ready yet.
    task.params.DataPending = 1;
    r.image.flags = MIC_IMAGE_FLAG_PARAMS_PENDING;
    // Event bits of 0 only rerun the readiness check, which sends nothing while no plot command
    // runs.
    EventQueue(task, 0);
    EXPECT_TRUE(peers.Events().empty()) << "no plot running";

    task.machine->plot_command_running = 1;
    EventQueue(task, 0);
    EXPECT_TRUE(peers.Events().empty()) << "nothing ready yet";
    // Clearing the pending parameters sends one call for head 2, passing the task's params.
    EventQueue(task, MIC_EVENT_PARAMS_UPDATED);
    ASSERT_EQ(peers.Calls().size(), 1u);
    EXPECT_EQ(peers.Calls()[0].head, 2);
    EXPECT_EQ(peers.Calls()[0].event, 1u);
    EXPECT_EQ(peers.Calls()[0].value, &task.params);

    // With the data no longer pending, the next pass reports the data path and clears
    // data_ready_pending.
    task.params.DataPending = 0;
    EventQueue(task, 0);
    EXPECT_EQ(task.data_ready_pending, 0);
    // A loaded plate plus the load events report the media. The extra pass afterwards adds
    // nothing, so each readiness is sent once, in the order parameters, data path, media.
    task.machine->media_flags->plate_loaded = 1;
    EventQueue(task, MIC_EVENT_LOADED_START_PLOT);
    EventQueue(task, MIC_EVENT_LOAD_DONE);
    EventQueue(task, 0);
    EXPECT_EQ(peers.Events(), (std::vector<u32>{1, 3, 2}));
}

} // namespace
