// MIC commands and status translation: the four commands of the MIC task, the finish of a
// flush or image, the TaskParams list of running images, and the translation of a job's events
// and GUI states into the status its requester sees. All of it runs in the MIC task.
#pragma once

#include "host/types.h"
#include "workstation/mic/mic_private.h"

struct MsgRecord;

// ---- Commands (5201..5204 on "MICCRQ"); each takes the command message over -------------------
void MICCORE_CmdFlush(MsgRecord* command);
void MICCORE_CmdImageStart(MsgRecord* command);
void MICCORE_CmdCancel(MsgRecord* command);
void MICCORE_CmdParamsUpdate(MsgRecord* command);

// Releases a command message; a non-zero code is fatal.
void F_CommandMsgFinish(MsgRecord* command, u16 code);

// Ends a flush or an image when its machine reaches the finish (a rescheduled machine starts
// again at its first state instead).
void F_CommandFinish(MIC_TaskParams* task, u16 result);

// Sends a held flush again once it can run; called after every stepping pass.
void F_FlushDelayedCheck();

// ---- The TaskParams list: running images in the order of their start (head = oldest) ----------
void F_TaskParamsListAdd(MIC_TaskParams* task);
void F_TaskParamsListRemove(MIC_TaskParams* task);
// Exchanges the places of two tasks of the list.
void F_TaskParamsListSwap(MIC_TaskParams* first, MIC_TaskParams* second);

// ---- Status translation; each answers 0 or the first error (fatal to the caller) ---------------

// The event bits just received (already ORed into the machine's events).
u16 F_FlushEventsHandle(MIC_TaskParams* task, u32 events);
u16 F_ImageEventsHandle(MIC_TaskParams* task, u32 events);
// A GUI state reported by the media scheduler.
u16 F_FlushStateHandle(MIC_TaskParams* task, u16 gui_state);
u16 F_ImageStateHandle(MIC_TaskParams* task, u16 gui_state);
