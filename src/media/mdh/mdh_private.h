// Shared between the media handler's own files.
#pragma once

#include "media/mdh/mdh.h"

// Reads a command's callback data, callback and arguments into the
// processor's record and checks the arguments; false (with the error
// recorded) when they are refused.
bool F_ProcessorMsgArgumentsGet(u16 processor, MsgRecord* message);
// Reads the arguments and, when accepted, runs the command handler.
void F_ProcessorMsgRun(u16 processor, MsgRecord* message);
// Answers the requester of the running (or nested) command.
void F_ProcessorMsgFinish(u16 processor, bool nested);
// Answers a command that cannot be taken now with an error, through its own
// callback, and releases it.
void F_ProcessorMsgRefuse(MsgRecord* message, u16 code);
// Clears the processor's command context: error, buttons, requester, arguments,
// the saved context of a nested command and any jump request.
void MDHCORE_ContextClear(u16 processor);
