// The health task "HLTTSK": registrations, report-ins, queries, the deadline
// check every 10 ticks and the shut-down.

#include <cstdio>

#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/hlt/hlt.h"
#include "framework/hlt/hlt_private.h"
#include "framework/mon/mon.h"
#include "framework/prd/prd.h"

namespace {

// The number of ticks HLTTASK_Restart sleeps after the subsystems' shutdown functions, before its
// caller raises the fatal error or terminates.
constexpr UNSIGNED HLTTASK_SHUTDOWN_SLEEP = 40;
// HLT_TimerCheck sleeps one tick after every 20 entries, for example after indexes 19 and 39.
constexpr u32 HLTTASK_SLEEP_EVERY = 20;

// Shuts everything down and ends the process as the restart asks.
void HLTTASK_Restart(const char* reason) {
    VBS_Printf(HLT_CUSTOMER, "System shutdown is in progress.\n");
    VBS_Printf(HLT_CUSTOMER, "%s", reason);
    HLT_SubsystemsShutdown();
    NU_Sleep(HLTTASK_SHUTDOWN_SLEEP);
}

// Marks the entry as timed out, runs every shutdown function, then raises HLT_SUBSYSTEM_TIMED_OUT
// with a warm restart. Because it is noreturn, HLT_TimerCheck's pass ends here.
[[noreturn]] void HLTTASK_DeadlineMissed(HLT_HealthEntry* entry) {
    entry->status = HLT_SUBSYSTEM_TIMED_OUT;
    VBS_Printf(HLT_SERVICE, "Subsystem %u failed to report to HLT on time\n",
               static_cast<unsigned>(entry->id));
    HLTTASK_Restart("System will reset after shutdown.\n");
    // 40 bytes hold the longest text, "Subsystem 65535 timed out" (25 characters); snprintf
    // truncates in any case.
    char text[40];
    std::snprintf(text, sizeof text, "Subsystem %u timed out", static_cast<unsigned>(entry->id));
    ERR_FatalError(HLT_SUBSYSTEM_TIMED_OUT, ERR_RESTART_WARM, text);
}

// Status 0 is a normal report-in and restarts the entry's deadline. A nonzero status from a
// registered id records that status, sets health_status to HLT_SHUTTING_DOWN, shuts every
// subsystem down and calls MCE_FirmwareTerminate(0). Any report from an unknown id is dropped.
void HLTTASK_Report(u16 id, u16 status) {
    HLT_HealthEntry* entry = HLT_EntryFind(id);
    if (status == 0) {
        if (entry != nullptr) {
            HLT_DeadlineRestart(entry);
        }
        return;
    }
    if (entry == nullptr) {
        return; // the request's message is already released: nobody to answer
    }
    entry->status = status;
    g_hlt.health_status = HLT_SHUTTING_DOWN;
    VBS_Printf(HLT_SERVICE, "Subsystem %u reported to HLT with error code %u\n",
               static_cast<unsigned>(id), static_cast<unsigned>(status));
    HLTTASK_Restart("QRB will reset after shutdown...\n");
    MCE_FirmwareTerminate(0);
}

// Reads the reply queue first, then turns the request into its answer. The answer is either an
// error code alone or `count` parameters typed integer, pointer and integer. With no reply queue
// the message is released instead of sent.
void HLTTASK_Answer(MsgRecord* msg, u16 error, u16 count, uword p0 = 0, uword p1 = 0,
                    uword p2 = 0) {
    NU_QUEUE* reply = nullptr;
    MSG_ReplyQueueGet(msg, &reply);
    if (error != 0) {
        MSG_ErrorSetup(msg, error, 0);
    } else {
        MSG_StateSetup(msg, 1, 0, count, P_INTEGER, p0, P_POINTER, p1, P_INTEGER, p2);
    }
    if (reply == nullptr) {
        MSG_Release(msg);
        return;
    }
    MSG_Send(msg, reply);
}

void HLTTASK_ElementAnswer(MsgRecord* msg, const HLT_HealthEntry* entry) {
    // An unknown entry is answered with HLT_ELEMENT_NOT_REGISTERED and no parameters.
    if (entry == nullptr) {
        HLTTASK_Answer(msg, HLT_ELEMENT_NOT_REGISTERED, 0);
        return;
    }
    // Only the description travels as a pointer.
    NU_QUEUE* reply = nullptr;
    MSG_ReplyQueueGet(msg, &reply);
    // Three parameters: the id, the description pointer and the status.
    MSG_StateSetup(msg, 1, 0, 3, P_INTEGER, entry->id, P_POINTER, entry->description, P_INTEGER,
                   entry->status);
    MSG_Send(msg, reply);
}

void HLTTASK_Shutdown() {
    // Disabled first, so no further expiry queues a check while the shutdown functions run.
    NU_Control_Timer(&g_hlt.timer, NU_DISABLE_TIMER);
    VBS_Printf(HLT_CUSTOMER, "System shutdown is in progress...\n");
    NU_Sleep(1);
    HLT_SubsystemsShutdown();
}

// A parameter that cannot be read gives 0.
uword HLTTASK_Param(const MsgRecord* msg, u16 index) {
    uword value = 0;
    MSG_CmdParamGet(msg, index, &value);
    return value;
}

// Handles one request; the task releases `msg` (and "HLTSEM") unless the
// request is answered with it.
void HLTTASK_Handle(MsgRecord* msg) {
    u16 code = 0;
    MSG_CmdCodeGet(msg, &code);
    switch (code) {
    // The four parameters (status, id, period, shutdown function) are copied out before the
    // message is released. No answer is sent, and the entry is added only after HLTSEM is freed.
    case HLT_CMD_REGISTER: {
        const auto status = static_cast<u16>(HLTTASK_Param(msg, 0));
        const auto id = static_cast<u16>(HLTTASK_Param(msg, 1));
        const auto period = static_cast<u32>(HLTTASK_Param(msg, 2));
        const auto shutdown = reinterpret_cast<HltShutdownFunction>(HLTTASK_Param(msg, 3));
        MSG_Release(msg);
        NU_Release_Semaphore(&g_hlt.semaphore);
        HLT_EntryAdd(id, nullptr, status, period, shutdown, nullptr, 0, 0, 0);
        return;
    }
    // The message and HLTSEM are both freed before HLTTASK_Report, which for a nonzero status
    // starts the shutdown.
    case HLT_CMD_REPORT: {
        const auto id = static_cast<u16>(HLTTASK_Param(msg, 0));
        const auto status = static_cast<u16>(HLTTASK_Param(msg, 1));
        MSG_Release(msg);
        NU_Release_Semaphore(&g_hlt.semaphore);
        HLTTASK_Report(id, status);
        return;
    }
    case HLT_CMD_TIMER_CHECK:
        // The timer's own request does not hold "HLTSEM".
        if (!g_hlt.shutdown_done) {
            HLT_TimerCheck();
        }
        MSG_Release(msg);
        // After a shutdown the timer stays disabled, so the periodic checks stop for good. A
        // failure to re-enable the timer is fatal, with a warm restart.
        if (!g_hlt.shutdown_done && NU_Control_Timer(&g_hlt.timer, NU_ENABLE_TIMER) != NU_SUCCESS) {
            ERR_FatalError(HLT_INTERNAL_ERROR, ERR_RESTART_WARM, "Internal HLT runtime error");
        }
        return;
    case HLT_CMD_SHUTDOWN:
        HLTTASK_Shutdown();
        MSG_Release(msg);
        NU_Release_Semaphore(&g_hlt.semaphore);
        MON_Print("-- All Registered Subsystems have shutdown--\n");
        NU_Sleep(1);
        // Set last. From here on, timer-check requests neither run checks nor re-enable the timer.
        g_hlt.shutdown_done = true;
        return;
    // Answered requests break out to the shared HLTSEM release at the end.
    case HLT_CMD_HEALTH_STATUS:
        HLTTASK_Answer(msg, 0, 1, g_hlt.health_status);
        break;
    case HLT_CMD_ELEMENT_STATUS: {
        const HLT_HealthEntry* entry = HLT_EntryFind(static_cast<u16>(HLTTASK_Param(msg, 0)));
        // An unknown id gives HLT_ELEMENT_NOT_REGISTERED, and HLTTASK_Answer then ignores the
        // status argument.
        HLTTASK_Answer(msg, entry == nullptr ? HLT_ELEMENT_NOT_REGISTERED : 0, 1,
                       entry != nullptr ? entry->status : 0);
        break;
    }
    case HLT_CMD_FIRST_ELEMENT:
        HLTTASK_ElementAnswer(msg, HLT_EntryAt(0));
        break;
    case HLT_CMD_NEXT_ELEMENT: {
        const auto previous = static_cast<u16>(HLTTASK_Param(msg, 0));
        const HLT_HealthEntry* next = nullptr;
        // A linear search for the previous id, answering with the entry after it. With ids 1000,
        // 1001 and 1003, the id 1001 gives 1003, while 1003 or an unknown id gives
        // HLT_ELEMENT_NOT_REGISTERED.
        for (u32 i = 0; HLT_EntryAt(i) != nullptr; ++i) {
            if (HLT_EntryAt(i)->id == previous) {
                next = HLT_EntryAt(i + 1);
                break;
            }
        }
        HLTTASK_ElementAnswer(msg, next);
        break;
    }
    default:
        // Unknown request codes are answered with HLT_INTERNAL_ERROR.
        HLTTASK_Answer(msg, HLT_INTERNAL_ERROR, 0);
        break;
    }
    NU_Release_Semaphore(&g_hlt.semaphore);
}

} // namespace

void HLT_SubsystemsShutdown() {
    u16 count = 0;
    PRD_SubsystemCountGet(&count);
    // Walks PRD's subsystems from the last index down, so the last one registered shuts down
    // first. i runs from count down to 1 and i - 1 is the index, so the u16 never wraps below 0.
    for (u16 i = count; i > 0; --i) {
        SubsystemInfo info = {};
        if (PRD_SubsystemGetByIndex(static_cast<u16>(i - 1), &info) != 0) {
            continue;
        }
        HLT_HealthEntry* entry = HLT_EntryFind(info.id);
        // Only subsystem ids below HLT_CHECK_ID_FIRST that have a shutdown function are called. An
        // index PRD cannot give is skipped.
        if (entry != nullptr && entry->id < HLT_CHECK_ID_FIRST && entry->shutdown != nullptr) {
            entry->shutdown();
            VBS_Printf(HLT_EXPERT, "Shutting down subsystem %s\n", info.code);
        }
    }
}

void HLT_TimerCheck() {
    // Deadlines are judged against the status the previous pass left, not the one this pass
    // computes.
    const u16 previous = g_hlt.system_status;
    bool none = true;
    bool ready = true;
    bool shutting_down = false;
    for (u32 i = 0;; ++i) {
        HLT_HealthEntry* entry = HLT_EntryAt(i);
        if (entry == nullptr) {
            break;
        }
        // Entries with period 0 count neither toward the summary status nor for deadlines.
        if (entry->period == 0) {
            continue;
        }
        const bool subsystem = entry->id < HLT_CHECK_ID_FIRST;
        if (subsystem) {
            none = false;
            ready = ready && entry->status != HLT_STARTING_UP;
            shutting_down = shutting_down || entry->status == HLT_SHUTTING_DOWN;
        }
        // Counts down by 10 per pass and stops at 0, so a countdown of 7 becomes 0 rather than a
        // wrapped value.
        if (entry->countdown > 0) {
            entry->countdown =
                entry->countdown > HLT_CHECK_TICKS ? entry->countdown - HLT_CHECK_TICKS : 0;
        }
        // A subsystem entry stays at 0 until it reports. This is tolerated while the previous
        // status was HLT_STARTING_UP or HLT_NONE_REPORTED, but it restarts the system on the first
        // pass after the status turns 0.
        if (entry->countdown == 0) {
            if (subsystem) {
                if (previous != HLT_STARTING_UP && previous != HLT_NONE_REPORTED) {
                    HLTTASK_DeadlineMissed(entry);
                }
            } else {
                // A built-in check runs when its countdown ends. Its result becomes the entry's
                // status, and its deadline restarts.
                entry->status =
                    entry->argument_count == 0
                        ? entry->check(entry->id, 0, 0)
                        : entry->check(entry->id, entry->argument1,
                                       entry->argument_count == 2 ? entry->argument2 : 0);
                HLT_DeadlineRestart(entry);
            }
        }
        if ((i + 1) % HLTTASK_SLEEP_EVERY == 0) {
            NU_Sleep(1);
        }
    }
    // The summary: no subsystem with a period gives HLT_NONE_REPORTED. Otherwise any entry
    // shutting down wins, then any entry still starting up gives HLT_STARTING_UP, and if neither,
    // the status is 0.
    if (none) {
        g_hlt.system_status = HLT_NONE_REPORTED;
    } else if (shutting_down) {
        g_hlt.system_status = HLT_SHUTTING_DOWN;
    } else {
        g_hlt.system_status = ready ? 0 : HLT_STARTING_UP;
    }
    g_hlt.health_status = g_hlt.system_status;
}

void HLT_TimerExpire(UNSIGNED) {
    // Stays disabled until the check request has run, so at most one check request is ever
    // outstanding.
    NU_Control_Timer(&g_hlt.timer, NU_DISABLE_TIMER);
    // Without a message for the check the timer keeps running, so that the
    // checks resume at the next expiry.
    MsgRecord* msg = nullptr;
    if (MSG_Request(&msg) != 0 || msg == nullptr) {
        NU_Control_Timer(&g_hlt.timer, NU_ENABLE_TIMER);
        return;
    }
    MSG_CmdSetup(msg, HLT_CMD_TIMER_CHECK, &g_hlt.responses, 0, 0);
    if (MSG_SendNoWait(msg, &g_hlt.commands) != 0) {
        MSG_Release(msg);
        NU_Control_Timer(&g_hlt.timer, NU_ENABLE_TIMER);
    }
}

void HLT_Task(UNSIGNED, VOID*) {
    for (;;) {
        MsgRecord* msg = nullptr;
        // A failed receive or a null message is skipped, and the wait begins again.
        if (MSG_Receive(&msg, &g_hlt.commands, 0, -1) != 0 || msg == nullptr) {
            continue;
        }
        HLTTASK_Handle(msg);
    }
}
