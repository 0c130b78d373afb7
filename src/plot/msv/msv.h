// MSV: what the motion servers (the drum servo and the carriage) share.
//
// A motion server owns a normal command queue and a high-priority queue for
// stops, a periodic timer that counts a small array of countdowns down, and
// one task. Every command carries the client data as parameter 0 and the
// completion callback as parameter 1; the server answers by turning the
// command's own record into a state message (state 1) or an error message
// and calling callback(record, data). The task reads the high-priority queue
// on every pass with a short time-out, which pre-empts the current command,
// and polls the normal queue only while no command is current.
//
// Nothing here knows a particular server: what differs between them comes in
// a ServerProfile. The console half runs a server command from a console
// command: begun at once, completed by the server's answer.
#pragma once

#include "framework/mop/mop.h"
#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "host/types.h"

// Same signature as the servers' completion callbacks.
using ServerCallback = u16 (*)(MsgRecord* msg, void* data);

inline constexpr u8 MSV_FLUSH_CODES = 2;

struct ServerProfile {
    u16 subsystem;              // owner id for the receives
    u16 preempted;              // answer of a pre-empted or flushed command
    u16 (*preempt_code)();      // none: the pre-empted command gets `preempted`
    u16 flush[MSV_FLUSH_CODES]; // high-priority commands that also flush the normal queue (0: none)
    s32 hp_wait;                // ticks the task waits on the high-priority queue per pass
    VbsMsgId debug;             // where the no-callback line goes
    const char* no_callback;    // printed when a command has no callback
    u16 (*answer_filter)(u16 error); // none: error answers go out as they are
};

struct ServerObjects {
    NU_QUEUE cmd_queue;
    NU_QUEUE hp_queue;
    NU_TIMER timer;
    NU_TASK task;
    MsgRecord* current; // the command being worked on, none: null
};

// The names and sizes of a server's kernel objects.
struct ServerLayout {
    const char* cmd_queue; // "DRSCMDQ"
    const char* hp_queue;
    UNSIGNED queue_entries;
    const char* timer;
    NU_TIMER_ROUTINE timer_routine;
    UNSIGNED timer_period; // ticks
    const char* task;
    NU_TASK_ENTRY task_entry;
    UNSIGNED stack_bytes; // filled with 0xAA
    OPTION priority;
    const char* stack_failure; // the fatal text when the stack cannot be had
};

struct ServerClient {
    void* data;
    ServerCallback callback; // null: a free slot
};

// Creates the queues (their areas from the system pool), the periodic timer
// and the task; a failed kernel service stops the firmware.
void MSV_ServerCreate(ServerObjects* server, const ServerLayout* layout);

// Takes a record and sends command `code` with data, callback and `count`
// further parameters to `queue` (waiting while it is full).
u16 MSV_CommandSend(NU_QUEUE* queue, u16 code, void* data, ServerCallback callback, u16 count,
                    const MsgParam* params);

// The client data and callback of a command.
void* MSV_DataGet(const MsgRecord* msg);
ServerCallback MSV_CallbackGet(const MsgRecord* msg);
// A signed parameter of a command (P_PFLOAT and P_INTEGER values).
s32 MSV_ParamGet(const MsgRecord* msg, u16 index);

// Answers a command: 0 gives state 1, anything else an error message with the
// code (passed through the profile's filter). Without a callback the record
// is released and the profile's line is printed.
void MSV_Answer(const ServerProfile* profile, MsgRecord* msg, u16 code);

// Answers every command waiting in the normal queue with `code`.
void MSV_QueueFlush(const ServerProfile* profile, ServerObjects* server, u16 code);

// One pass's receive. A high-priority message answers the current command
// with the profile's pre-empt code; one of the profile's flush codes also
// answers every command waiting in the normal queue with the pre-empted code.
// Else, with no command current, the normal queue is polled. Returns the
// message that has just become current (and is in server->current), or null.
MsgRecord* MSV_Receive(const ServerProfile* profile, ServerObjects* server);

// The timer routine's work: every non-zero counter goes down by one.
void MSV_CountdownsTick(u16* counters, u8 count);

// Posts `code` to every registered client as a fresh error message.
void MSV_ClientsPost(const ServerClient* clients, u8 count, u16 code);
// Stores the pair in the first free slot: false when all are taken.
bool MSV_ClientAdd(ServerClient* clients, u8 count, void* data, ServerCallback callback);
// Frees every slot holding the callback.
void MSV_ClientRemove(ServerClient* clients, u8 count, ServerCallback callback);

// The first non-zero code in `codes`, taken in the order of `order`.
u16 MSV_AbortEffective(const u16* codes, const u8* order, u8 count);

// ---- Console ----------------------------------------------------------------------------------

// Console commands of the servers wait this long (ticks) for the answer.
inline constexpr u16 MSV_CONSOLE_TIMEOUT = 30;

// The console context as a command's client data, and back.
void* MSV_ConsoleData(MopCmdContext context);
MopCmdContext MSV_ConsoleContext(void* data);
// A console argument as the signed 32-bit number it was typed as.
s32 MSV_ConsoleArg(const char* name);

// Begins the console command and calls `call` with the console's client
// data: a refusal completes the command at once, an accepted call leaves it
// to the server's answer.
template <class Call> u16 MSV_ConsoleCommand(MopCmdContext context, const char* name, Call call) {
    MOP_CommandBegin(context, name, MSV_CONSOLE_TIMEOUT, 0);
    const u16 status = call(MSV_ConsoleData(context));
    if (status != 0)
        return MOP_CommandComplete(context, status);
    return 0;
}

// A server's answer to a console command: releases the message and completes
// the command with 0 for state 1, the error's code for an error, and
// `unexpected` for anything else.
u16 MSV_ConsoleComplete(MsgRecord* msg, void* data, u16 unexpected);
