// The motion server skeleton: sending commands, answering them through their
// callbacks, the pre-emptive receive of one task pass, the countdowns, the
// client registry and the abort slots.

#include "plot/drs/drs_server.h"

#include <array>

// The record from MSG_Request is released here only when set-up or sending fails. After a
// successful send it is not released in this function. Data and callback always take parameter
// slots 0 and 1, so the caller's `params` start at slot 2. For example, count 1 gives a command
// with three parameters.
u16 DRSSRV_CommandSend(NU_QUEUE* queue, u16 code, void* data, ServerCallback callback, u16 count,
                       const MsgParam* params) {
    MsgRecord* msg = nullptr;
    u16 status = MSG_Request(&msg);
    if (status != 0)
        return status;
    // Value-initialised, so slots that no parameter fills stay zero.
    std::array<MsgParam, MSG_PARAMS_MAX> all{};
    all[0] = {P_POINTER, uword_of(data)};
    all[1] = {P_POINTER, uword_of(callback)};
    for (u16 i = 0; i < count && i + 2 < MSG_PARAMS_MAX; ++i)
        all[i + 2] = params[i];
    status = MSG_CmdSetupValist(msg, code, nullptr, 0, static_cast<u16>(count + 2), all.data());
    if (status == 0)
        status = MSG_Send(msg, queue);
    if (status != 0)
        MSG_Release(msg);
    return status;
}

void* DRSSRV_DataGet(const MsgRecord* msg) {
    // `word` starts at 0, so the result is null whenever the get leaves it untouched.
    uword word = 0;
    MSG_CmdParamGet(msg, 0, &word);
    return reinterpret_cast<void*>(word);
}

ServerCallback DRSSRV_CallbackGet(const MsgRecord* msg) {
    uword word = 0;
    MSG_CmdParamGet(msg, 1, &word);
    return reinterpret_cast<ServerCallback>(word);
}

s32 DRSSRV_ParamGet(const MsgRecord* msg, u16 index) {
    uword word = 0;
    MSG_CmdParamGet(msg, index, &word);
    // Narrowing through u32 keeps the low 32 bits and reads them as signed, so a stored 0xFFFFFFFF
    // comes back as -1.
    return static_cast<s32>(static_cast<u32>(word));
}

void DRSSRV_Answer(const ServerProfile* profile, MsgRecord* msg, u16 code) {
    // The set-up overwrites the command's parameters: read them first.
    void* data = DRSSRV_DataGet(msg);
    const ServerCallback callback = DRSSRV_CallbackGet(msg);
    // Code 0 turns the record into state message 1. Any other code turns it into an error message
    // carrying that code.
    if (code == 0)
        MSG_StateSetup(msg, 1, 0, 0);
    else
        MSG_ErrorSetup(msg, code, 0);
    // With no callback to hand the record to, it is released here, and the caller must not use it
    // afterwards.
    if (callback == nullptr) {
        VBS_Printf(profile->debug, "%s", profile->no_callback);
        MSG_Release(msg);
        return;
    }
    callback(msg, data);
}

MsgRecord* DRSSRV_Receive(const ServerProfile* profile, ServerObjects* server) {
    MsgRecord* msg = nullptr;
    // The high-priority queue is read first, with up to `hp_wait` ticks of waiting. A stop is
    // therefore seen before any normal command on the same pass.
    if (MSG_Receive(&msg, &server->hp_queue, profile->subsystem, profile->hp_wait) == 0) {
        // The command being worked on is answered before the new message replaces it.
        // `preempt_code`, when set, chooses that answer; otherwise the fixed `preempted` code is
        // used.
        if (server->current != nullptr) {
            MsgRecord* preempted = server->current;
            server->current = nullptr;
            const u16 code =
                profile->preempt_code != nullptr ? profile->preempt_code() : profile->preempted;
            DRSSRV_Answer(profile, preempted, code);
        }
        // A stop also drains the normal queue with zero-wait receives and answers each waiting
        // command as pre-empted. Nothing queued before the stop runs after it.
        if (msg->cmd_code == profile->stop) {
            MsgRecord* waiting = nullptr;
            while (MSG_Receive(&waiting, &server->cmd_queue, profile->subsystem, 0) == 0)
                DRSSRV_Answer(profile, waiting, profile->preempted);
        }
        // The high-priority message becomes current even though it came from the other queue.
        server->current = msg;
        return msg;
    }
    // The normal queue is polled without waiting, and only while nothing is current, so at most
    // one normal command is worked on at a time.
    if (server->current == nullptr &&
        MSG_Receive(&msg, &server->cmd_queue, profile->subsystem, 0) == 0) {
        server->current = msg;
        return msg;
    }
    return nullptr;
}

void DRSSRV_CountdownsTick(u16* counters, u8 count) {
    for (u8 i = 0; i < count; ++i) {
        if (counters[i] != 0)
            --counters[i];
    }
}

void DRSSRV_ClientsPost(const ServerClient* clients, u8 count, u16 code) {
    for (u8 i = 0; i < count; ++i) {
        if (clients[i].callback == nullptr)
            continue;
        MsgRecord* msg = nullptr;
        if (MSG_Request(&msg) != 0)
            continue;
        MSG_ErrorSetup(msg, code, 0);
        clients[i].callback(msg, clients[i].data);
    }
}

bool DRSSRV_ClientAdd(ServerClient* clients, u8 count, void* data, ServerCallback callback) {
    for (u8 i = 0; i < count; ++i) {
        if (clients[i].callback == nullptr) {
            clients[i] = {data, callback};
            return true;
        }
    }
    return false;
}

void DRSSRV_ClientRemove(ServerClient* clients, u8 count, ServerCallback callback) {
    for (u8 i = 0; i < count; ++i) {
        if (clients[i].callback == callback)
            clients[i] = {};
    }
}

u16 DRSSRV_AbortEffective(const u16* codes, const u8* order, u8 count) {
    for (u8 i = 0; i < count; ++i) {
        if (codes[order[i]] != 0)
            return codes[order[i]];
    }
    return 0;
}
