// The head diagnostic console: what its handlers, its task and its request
// chains share. A handler checks its arguments, fills a request record and
// queues it; the task "EHIMNT" starts one command at a time; the chain runs
// on in reply callbacks and ends once in EHIMOP_CommandEnd.
#pragma once

#include "framework/mop/mop.h"
#include "head/ehi/ehi.h"
#include "host/kernel.h"

// Event bits of "EHIEVT" the console uses.
inline constexpr UNSIGNED EHIEVT_MOP_END = 0x100000;
inline constexpr UNSIGNED EHIEVT_MOP_FOCUS_POLL = 0x400000;
inline constexpr UNSIGNED EHIEVT_MOP_LASER_POLL = 0x800000;
inline constexpr UNSIGNED EHIEVT_MOP_PROFILE = 0x1000000;
inline constexpr UNSIGNED EHIEVT_MOP_ALL = 0x1F00000;

inline constexpr u16 EHIMOP_TEXT_SIZE = 129; // 128 characters and the zero

// One console command from queuing to its end.
struct EhiMopRequest {
    MopCmdContext context;
    u8 mode;      // the keyword value of the command
    u8 code;      // the protocol-0 command it sends, where it sends one
    u32 value[3]; // its arguments
    u16 index;    // the next table entry, group or flag of a walk
    u16 count;    // the end of the walk
    s32 level;    // the stroke-correction ramp's value and slope
    s32 slope;
    u32 start;     // tick at which a poll began
    u32 limit;     // poll time-out in seconds
    u32 parameter; // the value of a head parameter read or written
    u16 size;
    char text[EHIMOP_TEXT_SIZE]; // table lines
};

using EhiMopStart = void (*)(EhiMopRequest* request);

// A zeroed record for the console command of `context` (fatal when the pool
// is empty).
EhiMopRequest* EHIMOP_RequestNew(MopCmdContext context);
// Queues the command; a full queue prints "Too many commands in progress"
// and frees the record.
void EHIMOP_CommandQueue(EhiMopRequest* request, EhiMopStart start);
void EHIMOP_CommandBegin(u16 timeout, EhiMopRequest* request);
void EHIMOP_CommandEnd(u16 status, EhiMopRequest* request);
// Ends the command with `status` when it is not 0; true when it did.
bool EHIMOP_Failed(u16 status, EhiMopRequest* request);
// The console's task loop (never returns).
void EHIMOP_Task(NU_QUEUE* queue);
// Sets a console event bit.
void EHIMOP_EventSet(UNSIGNED bits);
// The poll steps and the stroke-profile wait, run by the task.
void EHIMOP_FocusPoll(EhiMopRequest* request);
void EHIMOP_LaserPoll(EhiMopRequest* request);
void EHIMOP_ProfileWait(EhiMopRequest* request);
// Ticks from `start` to now, across a clock wrap too.
u32 EHIMOP_Elapsed(u32 start, u32 now);

// The console's queue, created by the head interface's start-up.
void EHIMOP_QueueSet(NU_QUEUE* queue);
NU_QUEUE* EHIMOP_QueueGet();
void EHIMOP_CommandsRegister();
