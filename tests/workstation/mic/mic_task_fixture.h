// A booted firmware with two image tasks (dual-head option), a requester whose callback counts
// its notifications and keeps the error it was sent, and jobs whose machines run a table of the
// test's own, so the MIC task's messages and commands can be driven without media or plot
// requests.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "framework/msg/msg.h"
#include "product/prdctp/prdctp.h"
#include "support/firmware.h"
#include "support/firmware_task.h"
#include "workstation/mic/mic_cmd.h"
#include "workstation/mic/mic_steps.h"

namespace mic_task_test {

inline void Boot() {
    firmware_test::BootAfter([] { return PRDCTPUTIL_OptionNvsSet(PRD_OPT_DUAL_HEAD, true) == 0; });
    firmware_test::ConsoleTake();
}

inline u16 InTask(const std::function<u16()>& call) {
    u16 status = 0xFFFF;
    firmware_test::InTask([&] { status = call(); });
    return status;
}

// What a requester saw through its callback.
struct Seen {
    int updates = 0;
    int errors = 0;
    u16 error = 0;
};
inline Seen g_seen[2];

inline void Callback(u8 task, MsgRecord* message) {
    Seen& seen = g_seen[task];
    if (message == nullptr) {
        ++seen.updates;
        return;
    }
    ++seen.errors;
    seen.error = message->body.error.code;
    MSG_Release(message);
}

// A second requester of task 0's flush.
inline Seen g_other;

inline void OtherCallback(u8, MsgRecord* message) {
    if (message == nullptr) {
        ++g_other.updates;
        return;
    }
    ++g_other.errors;
    g_other.error = message->body.error.code;
    MSG_Release(message);
}

// A requester's status records, their semaphores created in the firmware.
struct Requester {
    MIC_ImageStatus image{};
    MIC_FlushStatus flush{};
    Requester() {
        firmware_test::InTask([this] {
            NU_Create_Semaphore(&image.semaphore, "TSTIMG", 1, NU_FIFO);
            NU_Create_Semaphore(&flush.semaphore, "TSTFLS", 1, NU_FIFO);
        });
    }
};

inline u16 HoldStep(u32, MIC_TaskParams*) {
    return 0;
}
inline u16 HoldFailed(u32, MIC_TaskParams*) {
    return 0;
}

// A job that enters "Hold" and stays there (bit 0x200 is never sent); a failure takes it to
// "Failed", where it stays too.
// clang-format off
inline const MIC_StateEntry HOLD[] = {
    {"Hold",   HoldStep,      0x200, 0, MICIMAGE_StateNext, HoldFailed,    0, nullptr, 0},
    {"Failed", HoldFailed,    0x200, 0, MICIMAGE_Exit,      MICIMAGE_Exit, 0, nullptr, 0},
    {"Finish", MICIMAGE_Exit, 0,     0, nullptr,            nullptr,       0, nullptr, 0},
    {nullptr,  nullptr,       0,     0, nullptr,            nullptr,       0, nullptr, 0},
};
// clang-format on

// Makes task `index` run a job of `command` on `table`, as an accepted start would; the MIC task
// steps it at its next message.
inline MIC_TaskParams& Job(u8 index, u32 command, Requester& r,
                           const MIC_StateEntry* table = HOLD) {
    MIC_TaskParams& task = g_mic.tasks[index];
    firmware_test::InTask([&] {
        ASSERT_EQ(MICCORE_StateMachineAlloc(&task.machine), 0);
        task.machine->table = table;
        task.command = command;
        task.reserved = 1;
        task.callback = Callback;
        if (command == MIC_CMD_FLUSH) {
            task.flush_status = &r.flush;
            MICUTIL_FlushStatusSet(&r.flush, MIC_FLUSH_ACTIVE, MIC_GUI_UNKNOWN);
        } else {
            task.image_status = &r.image;
            MICUTIL_ImageStatusSet(&r.image, MIC_IMAGE_IMAGE_STARTING, MIC_GUI_LOAD_STARTED);
            F_TaskParamsListAdd(&task);
        }
    });
    return task;
}

// Sends a message to "MICCRQ" from the test task and lets the firmware run until idle.
inline void Queue(MsgRecord* msg) {
    firmware_test::InTask([&] { ASSERT_EQ(MSG_Send(msg, &g_mic.queue), 0); });
}

inline void EventQueue(const MIC_TaskParams& task, u32 events) {
    MsgRecord* msg = nullptr;
    firmware_test::InTask(
        [&] { ASSERT_EQ(MICUTIL_MsgEventBuild(&msg, task.machine->magic, events), 0); });
    Queue(msg);
}

// A command as the interface builds it, task index first.
template <class... A> void CommandQueue(u16 code, u16 count, A... params) {
    MsgRecord* msg = nullptr;
    firmware_test::InTask([&] {
        ASSERT_EQ(MSG_Request(&msg), 0);
        ASSERT_EQ(MSG_CmdSetup(msg, code, nullptr, 0, count, params...), 0);
    });
    Queue(msg);
}

inline u16 MessagesFree() {
    MsgPoolInfo info{};
    MSG_PoolInfoGet(&info);
    return info.msg_free;
}

} // namespace mic_task_test
