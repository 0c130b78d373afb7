// The skeleton of a motion server task, in plain functions.
//
// A motion server (the drum servo here) owns a normal command queue and a
// high-priority queue for stops. Every command carries the client data as
// parameter 0 and the completion callback as parameter 1; the server answers
// by turning the command's own record into a state message (state 1) or an
// error message and calling callback(record, data). The task reads the
// high-priority queue on every pass with a short time-out, which pre-empts
// the current command, and polls the normal queue only while no command is
// current. A periodic timer counts a small array of countdowns down.
//
// Nothing here knows the drum: what differs between servers comes in a
// ServerProfile, so that another motion server can run the same loop.
#pragma once

#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "host/types.h"

// Same signature as the servers' completion callbacks.
using ServerCallback = u16 (*)(MsgRecord* msg, void* data);

struct ServerProfile {
    u16 subsystem;           // owner id for the receives
    u16 preempted;           // answer of a flushed command
    u16 (*preempt_code)();   // answer of the command a new one pre-empts
    u16 stop;                // the high-priority command that flushes the normal queue
    s32 hp_wait;             // ticks the task waits on the high-priority queue per pass
    VbsMsgId debug;          // where the no-callback line goes
    const char* no_callback; // printed when a command has no callback
};

struct ServerObjects {
    NU_QUEUE cmd_queue;
    NU_QUEUE hp_queue;
    NU_TIMER timer;
    NU_TASK task;
    MsgRecord* current; // the command being worked on, none: null
};

struct ServerClient {
    void* data;
    ServerCallback callback; // null: a free slot
};

// Takes a record and sends command `code` with data, callback and `count`
// further parameters to `queue` (waiting while it is full).
u16 DRSSRV_CommandSend(NU_QUEUE* queue, u16 code, void* data, ServerCallback callback, u16 count,
                       const MsgParam* params);

// The client data and callback of a command.
void* DRSSRV_DataGet(const MsgRecord* msg);
ServerCallback DRSSRV_CallbackGet(const MsgRecord* msg);
// A signed parameter of a command (P_PFLOAT and P_INTEGER values).
s32 DRSSRV_ParamGet(const MsgRecord* msg, u16 index);

// Answers a command: 0 gives state 1, anything else an error message with the
// code. Without a callback the record is released and the profile's line is
// printed.
void DRSSRV_Answer(const ServerProfile* profile, MsgRecord* msg, u16 code);

// One pass's receive. A high-priority message answers the current command
// with the profile's pre-empt code; a stop also answers every command waiting
// in the normal queue with the pre-empted code. Else, with no command
// current, the normal queue is polled. Returns the message that has just
// become current (and is in server->current), or null.
MsgRecord* DRSSRV_Receive(const ServerProfile* profile, ServerObjects* server);

// The timer routine's work: every non-zero counter goes down by one.
void DRSSRV_CountdownsTick(u16* counters, u8 count);

// Posts `code` to every registered client as a fresh error message.
void DRSSRV_ClientsPost(const ServerClient* clients, u8 count, u16 code);
// Stores the pair in the first free slot: false when all are taken.
bool DRSSRV_ClientAdd(ServerClient* clients, u8 count, void* data, ServerCallback callback);
// Frees every slot holding the callback.
void DRSSRV_ClientRemove(ServerClient* clients, u8 count, ServerCallback callback);

// The first non-zero code in `codes`, taken in the order of `order`.
u16 DRSSRV_AbortEffective(const u16* codes, const u8* order, u8 count);
