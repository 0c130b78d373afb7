// The motion server skeleton: creating the server's kernel objects, sending
// commands, answering them through their callbacks, the pre-emptive receive
// of one task pass, the countdowns, the client registry and the abort slots.

#include <array>

#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/utl/utl.h"
#include "plot/msv/msv.h"

namespace {

// Every kernel service result passes through here: anything but NU_SUCCESS ends in
// ERR_NucleusFatal, so callers never see a kernel failure.
void MSVSERVER_Kernel(STATUS status) {
    if (status != NU_SUCCESS)
        ERR_NucleusFatal(status);
}

// Each queue entry is one UNSIGNED word (the queues are created with fixed size 1), so the area is
// `entries` words, taken from the system pool without waiting.
void* MSVSERVER_QueueArea(UNSIGNED entries) {
    void* area = nullptr;
    MSVSERVER_Kernel(
        NU_Allocate_Memory(NUC_SystemPoolGet(), &area, entries * sizeof(UNSIGNED), NU_NO_SUSPEND));
    return area;
}

// Zero slots in the profile's flush list are unused and never match, even for a code of 0.
bool MSVSERVER_Flushes(const ServerProfile* profile, u16 code) {
    for (u16 flush : profile->flush) {
        if (flush != 0 && flush == code)
            return true;
    }
    return false;
}

} // namespace

void MSV_ServerCreate(ServerObjects* server, const ServerLayout* layout) {
    const UNSIGNED entries = layout->queue_entries;
    // The queues and the timer come before the task, because the task starts running at creation
    // (NU_START) and reads both queues.
    MSVSERVER_Kernel(NU_Create_Queue(&server->cmd_queue, layout->cmd_queue,
                                     MSVSERVER_QueueArea(entries), entries, NU_FIXED_SIZE, 1,
                                     NU_FIFO));
    MSVSERVER_Kernel(NU_Create_Queue(&server->hp_queue, layout->hp_queue,
                                     MSVSERVER_QueueArea(entries), entries, NU_FIXED_SIZE, 1,
                                     NU_FIFO));
    // The initial time and the reschedule time are both the period, and the timer is enabled at
    // once, so the routine runs every period from creation on.
    MSVSERVER_Kernel(NU_Create_Timer(&server->timer, layout->timer, layout->timer_routine, 0,
                                     layout->timer_period, layout->timer_period, NU_ENABLE_TIMER));
    void* stack = nullptr;
    // A failed allocation and a null stack both restart to boot with the layout's text.
    if (UTL_BufferFalloc(&stack, layout->stack_bytes, 0, 0xAA) != 0 || stack == nullptr)
        ERR_FatalError(0, ERR_RESTART_BOOT, layout->stack_failure);
    MSVSERVER_Kernel(NU_Create_Task(&server->task, layout->task, layout->task_entry, 0, nullptr,
                                    stack, layout->stack_bytes, layout->priority, 0, NU_PREEMPT,
                                    NU_START));
}

u16 MSV_CommandSend(NU_QUEUE* queue, u16 code, void* data, ServerCallback callback, u16 count,
                    const MsgParam* params) {
    MsgRecord* msg = nullptr;
    u16 status = MSG_Request(&msg);
    if (status != 0)
        return status;
    // Slots 0 and 1 carry the client data and the callback as pointer-sized words. The caller's
    // parameters follow from slot 2, and copying stops at MSG_PARAMS_MAX.
    std::array<MsgParam, MSG_PARAMS_MAX> all{};
    all[0] = {P_POINTER, uword_of(data)};
    all[1] = {P_POINTER, uword_of(callback)};
    for (u16 i = 0; i < count && i + 2 < MSG_PARAMS_MAX; ++i)
        all[i + 2] = params[i];
    status = MSG_CmdSetupValist(msg, code, nullptr, 0, static_cast<u16>(count + 2), all.data());
    if (status == 0)
        status = MSG_Send(msg, queue);
    // Any failure in set-up or send gives the record back here. On success the record belongs to
    // the receiving server until it is answered.
    if (status != 0)
        MSG_Release(msg);
    return status;
}

void* MSV_DataGet(const MsgRecord* msg) {
    uword word = 0;
    MSG_CmdParamGet(msg, 0, &word);
    return reinterpret_cast<void*>(word);
}

ServerCallback MSV_CallbackGet(const MsgRecord* msg) {
    uword word = 0;
    MSG_CmdParamGet(msg, 1, &word);
    return reinterpret_cast<ServerCallback>(word);
}

// The word is cut to its low 32 bits and read as signed, so 0xFFFFFFFF gives -1.
s32 MSV_ParamGet(const MsgRecord* msg, u16 index) {
    uword word = 0;
    MSG_CmdParamGet(msg, index, &word);
    return static_cast<s32>(static_cast<u32>(word));
}

void MSV_Answer(const ServerProfile* profile, MsgRecord* msg, u16 code) {
    // The set-up overwrites the command's parameters: read them first.
    void* data = MSV_DataGet(msg);
    const ServerCallback callback = MSV_CallbackGet(msg);
    // The filter sees only error codes; a filter that returns 0 turns the answer into state 1.
    if (code != 0 && profile->answer_filter != nullptr)
        code = profile->answer_filter(code);
    if (code == 0)
        MSG_StateSetup(msg, 1, 0, 0);
    else
        MSG_ErrorSetup(msg, code, 0);
    if (callback == nullptr) {
        VBS_Printf(profile->debug, "%s", profile->no_callback);
        MSG_Release(msg);
        return;
    }
    // From here the callback owns the record; this function keeps no reference to it.
    callback(msg, data);
}

void MSV_QueueFlush(const ServerProfile* profile, ServerObjects* server, u16 code) {
    MsgRecord* waiting = nullptr;
    // Each receive has no wait, so the loop ends at the first empty receive and answers only what
    // is already queued.
    while (MSG_Receive(&waiting, &server->cmd_queue, profile->subsystem, 0) == 0)
        MSV_Answer(profile, waiting, code);
}

MsgRecord* MSV_Receive(const ServerProfile* profile, ServerObjects* server) {
    MsgRecord* msg = nullptr;
    // The task waits up to hp_wait ticks here on every pass, which also paces it while it is idle.
    if (MSG_Receive(&msg, &server->hp_queue, profile->subsystem, profile->hp_wait) == 0) {
        if (server->current != nullptr) {
            MsgRecord* preempted = server->current;
            server->current = nullptr;
            // Without a preempt_code function, the fixed `preempted` code is used.
            const u16 code =
                profile->preempt_code != nullptr ? profile->preempt_code() : profile->preempted;
            MSV_Answer(profile, preempted, code);
        }
        // Flushed commands always get the fixed `preempted` code, never the preempt_code result.
        // They are answered after the pre-empted current command.
        if (MSVSERVER_Flushes(profile, msg->cmd_code))
            MSV_QueueFlush(profile, server, profile->preempted);
        // The high-priority command becomes current whether or not another command was running.
        server->current = msg;
        return msg;
    }
    // The normal queue is polled without waiting, and only while idle. A current command therefore
    // finishes, or is pre-empted, before the next one is taken.
    if (server->current == nullptr &&
        MSG_Receive(&msg, &server->cmd_queue, profile->subsystem, 0) == 0) {
        server->current = msg;
        return msg;
    }
    return nullptr;
}

void MSV_CountdownsTick(u16* counters, u8 count) {
    for (u8 i = 0; i < count; ++i) {
        // Counters stop at 0 rather than wrapping.
        if (counters[i] != 0)
            --counters[i];
    }
}

void MSV_ClientsPost(const ServerClient* clients, u8 count, u16 code) {
    for (u8 i = 0; i < count; ++i) {
        if (clients[i].callback == nullptr)
            continue;
        MsgRecord* msg = nullptr;
        // A client is skipped when no record can be had. Each client gets its own record and owns
        // it after the call.
        if (MSG_Request(&msg) != 0)
            continue;
        MSG_ErrorSetup(msg, code, 0);
        clients[i].callback(msg, clients[i].data);
    }
}

bool MSV_ClientAdd(ServerClient* clients, u8 count, void* data, ServerCallback callback) {
    for (u8 i = 0; i < count; ++i) {
        // Duplicates are not checked: the same callback may take two slots, and MSV_ClientRemove
        // frees all of them.
        if (clients[i].callback == nullptr) {
            clients[i] = {data, callback};
            return true;
        }
    }
    return false;
}

void MSV_ClientRemove(ServerClient* clients, u8 count, ServerCallback callback) {
    for (u8 i = 0; i < count; ++i) {
        if (clients[i].callback == callback)
            clients[i] = {};
    }
}

u16 MSV_AbortEffective(const u16* codes, const u8* order, u8 count) {
    for (u8 i = 0; i < count; ++i) {
        // `order` holds indices into `codes`: codes {0, 7, 3} with order {2, 1, 0} gives 3.
        if (codes[order[i]] != 0)
            return codes[order[i]];
    }
    return 0;
}
