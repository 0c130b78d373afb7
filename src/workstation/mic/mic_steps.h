// MIC image-task state machine: the calls that walk the flush, plate and proof tables and the
// state messages of the MIC task. The records, event bits and step functions are in
// mic_private.h.
#pragma once

#include "host/types.h"
#include "workstation/mic/mic_private.h"

struct MsgRecord;
struct MDS_Arguments;

// Frees a machine: the reset values under its semaphore; the magic number stays (null: 38242).
u16 F_StateMachineReset(MIC_StateMachine* machine);

// Resolves a link from the current state; null when it gives no state.
const MIC_StateEntry* F_StateNextResolve(const MIC_StateEntry* table, const MIC_StateEntry* current,
                                         MIC_StepFunction link);

// The state a machine goes to now: the first state, then the error link, the alternative, the
// next; null when it must wait for events. A link that gives no state is fatal (38218).
const MIC_StateEntry* F_StateNextChoose(const MIC_StateMachine* machine);

// The first machine with the magic number (38241 when none; null out: 38242).
u16 F_StateMachineFind(u8 magic, MIC_StateMachine** machine);

// The index of the task that runs a machine (38225 when none does).
u16 F_StateMachineTaskFind(const MIC_StateMachine* machine, u8* task);

// One stepping pass of a machine: takes at most one link and runs that state's step. Sets
// *wake when a step ran, so that another pass follows.
void F_StateMachineProcess(MIC_StateMachine* machine, MIC_TaskParams* task, u8* wake);

// Ends a flush or an image job with its result, when its machine reaches the finish.
void F_CommandFinish(MIC_TaskParams* task, u16 result);

// Handles one state message of "MICCRQ" (EVENT, STATE, ERROR, WAKEUP or GROUP) and releases,
// requeues or holds it; an inconsistency is fatal.
void F_StateMsgHandle(MsgRecord* msg);

// State messages. A builder takes a message from the pool and hands it out; on a failure it
// gives the message back and answers the error. A reader answers 38243 for a null message and
// 38238 for another state; a null out pointer skips that parameter.
u16 MICUTIL_MsgEventBuild(MsgRecord** out, u8 magic, u32 events);
u16 MICUTIL_MsgEventParse(const MsgRecord* msg, u8* magic, u32* events);
u16 MICUTIL_MsgStateBuild(MsgRecord** out, u8 magic, u16 gui_state);
u16 MICUTIL_MsgStateParse(const MsgRecord* msg, u8* magic, u16* gui_state);
u16 MICUTIL_MsgUserArgBuild(MsgRecord** out, u8 magic, u32 events, MDS_Arguments* arguments,
                            u32 request_type, u8* running, u8* loaded);
u16 MICUTIL_MsgUserArgParse(const MsgRecord* msg, u8* magic, u32* events, MDS_Arguments** arguments,
                            u32* request_type, u8** running, u8** loaded);
u16 MICUTIL_MsgErrorBuild(MsgRecord** out, u8 magic, u16 code);
u16 MICUTIL_MsgErrorParse(const MsgRecord* msg, u8* magic, u16* code);
u16 MICUTIL_MsgGroupAllBuild(MsgRecord** out, u32 group, u32 events);
u16 MICUTIL_MsgGroupNextBuild(MsgRecord** out, u32 group, u32 events);
u16 MICUTIL_MsgGroupParse(const MsgRecord* msg, u32* group, u32* events, u32* action);
