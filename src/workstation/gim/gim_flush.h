// GIM internals of the flush, the position latches and the device queries (gim_flush.cpp,
// gim_latch.cpp, gim_query.cpp), and what they need from the GIM task and the image-task records.
//
// Wiring into the GIM task and GIM_Initialize:
// - GIMFLUSH_Initialize() runs where GIM_Initialize creates "FLSHstat" and the HISR "GIMLatch":
//   it creates both, sets the flush GUI state to 16 and the flush-required flag, and clears the
//   latch table and the layers' error records.
// - The command rows (WMD_CommandRegister), in the order of the registration list:
//     flush and latches:  0x0011 "Flush Start"  GIMCORE_CB_FlushStart
//                         0x0012 "Flush End"    GIMCORE_CB_FlushEnd
//                         0x0525 "Latch Init."  GIMCORE_CB_LatchInit
//     device queries:     0x0002 "Abort"                  GIMCORE_CB_Abort
//                         0x0005 "Qry Media2"             GIMCORE_CB_QueryMedia2
//                         0x0006 "Query Geometry"         GIMCORE_CB_QueryGeometry
//                         0x0008 "Qry Resl."              GIMCORE_CB_QueryResolution
//                         0x0018 "Query Stat Data Types"  GIMCORE_CB_QueryStatDataTypes
//                         0x0526 "Query Error."           GIMCORE_CB_QueryError
//                         0x0536 "Query Multiple"         GIMCORE_CB_QueryMultiple
//                         0x0537 "Query Stacks"           GIMCORE_CB_QueryStacks
// - "Query Status" 257 answers with GIMCORE_FlushStatusReply, 261 with GIMCORE_LatchStatusReply
//   (each answers exactly once).
// - The GIM task hands its messages 6401, 6403, 6404 and 6405 to GIMFLUSH_TaskMessage.
// - The GIM task's side provides GIMCORE_MessagePost, GIMCORE_ImageTaskParamsPoint,
//   GIMCORE_ImageRecordsReset and GIMCORE_ImageErrorGet; the media, plot and SR layers provide
//   their flush calls.
#pragma once

#include "framework/mop/mop.h"
#include "framework/msg/msg.h"
#include "host/types.h"
#include "workstation/mic/mic.h"

// ---- Error codes ------------------------------------------------------------------------------
inline constexpr u16 GIM_ERR_INVALID_IMAGE_ID = 39400;
inline constexpr u16 GIM_ERR_INVALID_PARAMETER = 39403;
inline constexpr u16 GIM_ERR_DATA_LOCKED = 39406;
inline constexpr u16 GIM_ERR_FLUSH_END_NOT_READY = 39407;
inline constexpr u16 GIM_ERR_FLUSH_NOT_ACTIVE = 39408;
inline constexpr u16 GIM_ERR_FLUSH_STATE = 39409;
inline constexpr u16 GIM_ERR_FLUSH_FAILURE = 39412;
inline constexpr u16 GIM_ERR_LATCH_NUMBER = 39420;
inline constexpr u16 GIM_ERR_SENSOR_NUMBER = 39421;
inline constexpr u16 GIM_ERR_LATCH_VALUE = 39422;
inline constexpr u16 GIM_ERR_STATUS_TYPE = 39423;
inline constexpr u16 GIM_ERR_STACKS = 39434;
inline constexpr u16 GIM_ERR_LOCKED_OUT = 39455;

// ---- GIM task messages handled here -----------------------------------------------------------
inline constexpr u16 GIM_MSG_FLUSH_STATUS = 6401;
inline constexpr u16 GIM_MSG_FLUSH_ERROR = 6403; // parameter 0: the error message (P_POINTER)
inline constexpr u16 GIM_MSG_DEVICE_RESET = 6404;
inline constexpr u16 GIM_MSG_LATCHES = 6405;

// Unsolicited status codes sent here.
inline constexpr u16 GIM_STATUS_FLUSH = 257;
inline constexpr u16 GIM_STATUS_LATCH = 261;

inline constexpr u8 GIM_LATCHES = 16;

// Latch states.
inline constexpr u16 GIM_LATCH_UNDEFINED = 0;
inline constexpr u16 GIM_LATCH_TRIGGERED = 1;
inline constexpr u16 GIM_LATCH_DISABLED = 2;
inline constexpr u16 GIM_LATCH_WAITING = 3;

// Position sources of a latch.
inline constexpr u8 GIM_LATCH_SOURCE_CARRIAGE = 1;
inline constexpr u8 GIM_LATCH_SOURCE_DRUM = 2;

// The last error of a layer, answered by "Query Error.".
struct GimErrorRecord {
    u16 received; // code or parameterized-error handle, as received
    u16 code;
    uword words[MSG_PARAMS_MAX];
};

// Written by the carriage, drum, media and SR layers.
extern GimErrorRecord g_gim_carriage_error;
extern GimErrorRecord g_gim_drum_error;
extern GimErrorRecord g_gim_media_error;
extern GimErrorRecord g_gim_sr_error;

// ---- Start-up and the GIM task ----------------------------------------------------------------
void GIMFLUSH_Initialize();
// Handles one of the messages 6401, 6403, 6404 and 6405 in the GIM task and releases it.
void GIMFLUSH_TaskMessage(MsgRecord* message);

// ---- Flush ------------------------------------------------------------------------------------
// Starts a flush through image control; `end_on_completion` ends it once it is complete (the
// console's "flush"), the workstation's "Flush Start" passes 0. Returns 0 or the error.
u16 GIMCTPCORE_FlushStart(u8 end_on_completion);
// Ends a complete flush: 0, or 39407 while it runs, 39408 when none is active, 39409.
u16 GIMCTPCORE_FlushEnd();
// Image control's flush callback.
void GIMCTPCORE_FlushCallback(u8 task, MsgRecord* message);
bool F_FlushIsComplete();
// Set at start-up, cleared by a successful flush end.
bool GIMCORE_FlushIsRequired();
// Status and GUI state under "FLSHstat".
void GIMCORE_FlushStatusGet(u16* status, u16* gui_state);
// "UNDEFINED", "ACTIVE", "COMPLETE", "INACTIVE", "SUSPENDED", else "*Invalid*".
const char* GIMCORE_FlushStatusName(u16 status);
// The GUI state names shared by images and flushes; "*Invalid*" for any other value.
const char* GIMCORE_GuiStateName(u16 state);

void GIMCORE_CB_FlushStart(u8 handle);
void GIMCORE_CB_FlushEnd(u8 handle);
// "Query Status" 257: the 3-byte flush status message.
void GIMCORE_FlushStatusReply(u8 handle);

// ---- Latches ----------------------------------------------------------------------------------
void GIMCORE_CB_LatchInit(u8 handle);
// "Query Status" 261 with the request data: the latch number is byte [2].
void GIMCORE_LatchStatusReply(u8 handle, const u8* data, u16 length);
// The latch layer's notification, at interrupt level.
void F_LatchTriggerCallback(u16 latch, u16 drum_position, u32 carriage_position);
// For the console: triggers a latch as its sensor would, and lists the latches.
void GIMCORE_LatchTestTrigger(u8 latch);
void GIMCORE_LatchListPrint(MopCmdContext context);
// "UNDEFINED", "TRIGGERED", "DISABLED", "WAITING", else "<invalid>".
const char* GIMCORE_LatchStateName(u16 state);

// ---- Device queries and abort -----------------------------------------------------------------
void GIMCORE_CB_Abort(u8 handle);
void GIMCORE_CB_QueryMedia2(u8 handle);
void GIMCORE_CB_QueryGeometry(u8 handle);
void GIMCORE_CB_QueryResolution(u8 handle);
void GIMCORE_CB_QueryStatDataTypes(u8 handle);
void GIMCORE_CB_QueryError(u8 handle);
void GIMCORE_CB_QueryMultiple(u8 handle);
void GIMCORE_CB_QueryStacks(u8 handle);

// ---- Variable parameter lists -----------------------------------------------------------------
// Entries {u16 id, u8 length, value of length bytes}, all big-endian; an entry with id 0, or the
// end of the data, ends the list. An entry that does not fit in the data is not found.
struct GimParamList {
    const u8* data;
    u16 length;
};
// The first entry with the id (pointing at its id), or null.
const u8* GIM_ParamFind(GimParamList list, u16 id);
// The entry's value over its length bytes: 39403 unless the length is 1..4.
u16 GIM_ParamValueGet(const u8* entry, u32* value);
// Reads one entry: 0 with *found false when it is absent; 39443 naming it when it is repeated
// or its value is not a number of 1 to 4 bytes.
u16 GIM_EntryRead(GimParamList list, u16 id, const char* name, bool* found, u32* value);
// Looks up `count` ids; entries[i] is the entry of ids[i], or null.
u16 GIM_ParamsGet(GimParamList list, u16 count, const u16* ids, const u8** entries);

// ---- From the GIM task and its image-task records ---------------------------------------------
// Posts a prepared message to "GIMCMDQ", waiting while it is full.
u16 GIMCORE_MessagePost(MsgRecord* message);
// Points image-task record `record` at the image parameters of image-control task `task`.
u16 GIMCORE_ImageTaskParamsPoint(u8 record, u8 task);
// Every image-task and group record back to its start values (status timers disabled).
void GIMCORE_ImageRecordsReset();
// The last imaging error of an image: 39400 when the image id is unknown.
u16 GIMCORE_ImageErrorGet(u16 image_id, GimErrorRecord* error);

// Registers the workstation commands of the command layer.
void GIMCTPCORE_CommandsRegister();

// ---- From the media, plot and SR layers -------------------------------------------------------
u16 GIMMEDIA_RecordsFree();
u16 GIMPLOT_FlushReset();
u16 GIMSR_FlushReset();
