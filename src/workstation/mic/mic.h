// MIC: image control (subsystem id 52).
//
// Runs every image job and every flush of the machine. A requester reserves an
// image task, fills its image parameters and starts the image with a callback
// and a status record of its own; the MIC task "MICTSK" then loads media
// through the media scheduler, plots through the plot engine, unloads, and
// reports every change of status back through the callback. A flush (always
// on task 0) brings the machine to a known state and must have ended before
// the first image is accepted. Every operation returns 0 or an error code.
#pragma once

#include "host/kernel.h"
#include "host/types.h"

struct MsgRecord;
struct MPC_ResolutionModes;

inline constexpr u16 MIC_SUBSYSTEM_ID = 52;

// ---- Error codes (group 52) ---------------------------------------------------------------------
inline constexpr u16 MIC_ERR_NO_ERROR_CODE = 38200;
inline constexpr u16 MIC_ERR_SOFTWARE = 38201;
inline constexpr u16 MIC_ERR_NO_TASKS = 38202;
inline constexpr u16 MIC_ERR_NOT_ACTIVE = 38203;
inline constexpr u16 MIC_ERR_BUSY = 38204;
inline constexpr u16 MIC_ERR_NOT_SUSPENDED = 38205;
inline constexpr u16 MIC_ERR_PARAM_MISSING = 38206;
inline constexpr u16 MIC_ERR_PARAM_INVALID = 38207;
inline constexpr u16 MIC_ERR_NO_FLUSH = 38208;
inline constexpr u16 MIC_ERR_FLUSH_INCOMPLETE = 38209;
inline constexpr u16 MIC_ERR_PARAMS_RECEIVED = 38210;
inline constexpr u16 MIC_ERR_TOO_MANY_TASKS = 38211;
inline constexpr u16 MIC_ERR_UNLOADING = 38212;
inline constexpr u16 MIC_ERR_CANCELLED_BY_FLUSH = 38213;
inline constexpr u16 MIC_ERR_NOT_RESERVED = 38214;
inline constexpr u16 MIC_ERR_TASK_ID = 38215;
inline constexpr u16 MIC_ERR_FREE_BUSY = 38216;
inline constexpr u16 MIC_ERR_GROUP_BUSY = 38217;
inline constexpr u16 MIC_ERR_FATAL = 38218;
inline constexpr u16 MIC_ERR_SOFTWARE_TEXT = 38219;
inline constexpr u16 MIC_ERR_ABORTED = 38220;
inline constexpr u16 MIC_ERR_NOT_IMAGE_TASK = 38221;
inline constexpr u16 MIC_ERR_NOT_CANCELLABLE = 38222;
inline constexpr u16 MIC_ERR_SECOND_ERROR = 38223;
inline constexpr u16 MIC_ERR_NOT_IMAGE = 38224;
inline constexpr u16 MIC_ERR_NO_MACHINE_TASK = 38225;
inline constexpr u16 MIC_ERR_TASK_CANCELLED = 38226;
inline constexpr u16 MIC_ERR_NOT_COMPLETE = 38227;
inline constexpr u16 MIC_ERR_FLUSH_NOT_ACTIVE = 38228;
inline constexpr u16 MIC_ERR_GROUP_INDEX = 38229;
inline constexpr u16 MIC_ERR_GROUP_IMAGE_INDEX = 38230;
inline constexpr u16 MIC_ERR_GROUP_EMPTY = 38231;
inline constexpr u16 MIC_ERR_CALLBACK = 38232;
inline constexpr u16 MIC_ERR_IMAGE_STATUS = 38233;
inline constexpr u16 MIC_ERR_FLUSH_STATUS = 38234;
inline constexpr u16 MIC_ERR_TASK_PARAMS = 38235;
inline constexpr u16 MIC_ERR_IMAGE_PARAMS = 38236;
inline constexpr u16 MIC_ERR_IMAGE_LIST = 38237;
inline constexpr u16 MIC_ERR_STATE_TYPE = 38238;
inline constexpr u16 MIC_ERR_COMMAND_ID = 38239;
inline constexpr u16 MIC_ERR_NO_MACHINES = 38240;
inline constexpr u16 MIC_ERR_NO_MAGIC = 38241;
inline constexpr u16 MIC_ERR_MACHINES_POINTER = 38242;
inline constexpr u16 MIC_ERR_MESSAGE_INVALID = 38243;
inline constexpr u16 MIC_ERR_CONDITION_FALSE = 38244;
inline constexpr u16 MIC_ERR_MEDIA_FLAGS = 38245;
inline constexpr u16 MIC_ERR_NOT_FOUND = 38246;

// ---- Status values ------------------------------------------------------------------------------

// Image status.
inline constexpr u16 MIC_IMAGE_UNDEFINED = 0;
inline constexpr u16 MIC_IMAGE_INACTIVE = 1;
inline constexpr u16 MIC_IMAGE_IMAGE_STARTING = 48;
inline constexpr u16 MIC_IMAGE_READY_FOR_SCSI_DATA = 64;
inline constexpr u16 MIC_IMAGE_IMAGING = 80;
inline constexpr u16 MIC_IMAGE_EXPOSURE_COMPLETE = 96;
inline constexpr u16 MIC_IMAGE_CANCEL_IN_PROGRESS = 112;
inline constexpr u16 MIC_IMAGE_IMAGE_COMPLETE = 128;
inline constexpr u16 MIC_IMAGE_SUSPENDED = 4096;
inline constexpr u16 MIC_IMAGE_ERROR = 4112;

// Flush status.
inline constexpr u16 MIC_FLUSH_UNDEFINED = 0;
inline constexpr u16 MIC_FLUSH_ACTIVE = 1;
inline constexpr u16 MIC_FLUSH_COMPLETE = 2;
inline constexpr u16 MIC_FLUSH_INACTIVE = 3;
inline constexpr u16 MIC_FLUSH_SUSPENDED = 4;

// GUI states, shared by images and flushes.
inline constexpr u16 MIC_GUI_UNDEFINED = 0;
inline constexpr u16 MIC_GUI_UNKNOWN = 16;
inline constexpr u16 MIC_GUI_PICK_STARTED = 32;
inline constexpr u16 MIC_GUI_MEDIA_GRABBED = 48;
inline constexpr u16 MIC_GUI_LOAD_STARTED = 64;
inline constexpr u16 MIC_GUI_UNLOAD_STARTED = 80;
inline constexpr u16 MIC_GUI_PLATE_ON_CONVEYOR = 96;
inline constexpr u16 MIC_GUI_PLATE_IN_PROCESSOR = 112;
inline constexpr u16 MIC_GUI_LOADING_CARRIER = 128;
inline constexpr u16 MIC_GUI_LOADING_RECEIVER = 144;
inline constexpr u16 MIC_GUI_LOADING_DONOR = 160;
inline constexpr u16 MIC_GUI_UNLOADING_CARRIER = 176;
inline constexpr u16 MIC_GUI_UNLOADING_RECEIVER = 192;
inline constexpr u16 MIC_GUI_UNLOADING_DONOR = 208;
inline constexpr u16 MIC_GUI_FETCH_STARTED = 224;
inline constexpr u16 MIC_GUI_HANDLING_SLIPSHEETS = 240;
inline constexpr u16 MIC_GUI_EJECT_STARTED = 256;
inline constexpr u16 MIC_GUI_BEAM_BALANCE = 272;
inline constexpr u16 MIC_GUI_EDGE_DETECT = 288;
inline constexpr u16 MIC_GUI_IMAGING = 304;
inline constexpr u16 MIC_GUI_EXPOSURE_COMPLETE = 320;
inline constexpr u16 MIC_GUI_SUSPENDED = 336;
inline constexpr u16 MIC_GUI_FLUSH_COMPLETE = 352;
inline constexpr u16 MIC_GUI_WAITING_FOR_PARAMETERS = 368;

// Bit 0 of MIC_ImageStatus::flags: the image parameters are not yet final.
inline constexpr u8 MIC_IMAGE_FLAG_PARAMS_PENDING = 0x1;

// ---- Records ------------------------------------------------------------------------------------

// One seam rectangle (offsets in thousandths).
struct MIC_Seam {
    s32 OffsetX1;
    s32 OffsetY1;
    s32 OffsetX2;
    s32 OffsetY2;
    u8 Type;
};

// The parameters of one image, kept in its task record. Lengths and offsets in
// micrometres, resolutions in dots per inch; every reader and writer inside
// MIC holds the record's semaphore ("MICSM" and the task index in two digits).
struct MIC_ImageParams {
    NU_SEMAPHORE semaphore;
    u8 ImageTaskNum;
    u32 MediaLengthMscan;
    u32 MediaLengthSscan;
    u16 MediaThickness;
    u32 MediaIndex;
    u8 CassetteNumber; // 0: the media is described by the fields above
    u8 ProofIndex;
    u8 TestPlot;
    u8 TestPatternNum;
    u8 RipByteOrder;
    u8 DataSource;
    u8 MediaPending;
    u8 DataPending;
    u8 Gapless;
    s32 MediaOffsetMscan;
    s32 MediaOffsetSscan;
    s32 UnloadDrumPos;
    u8 ImageSide;
    u8 MediaCount; // stacks
    u8 MediaType;  // 0: taken from the bay or the media slot
    u8 StackLocations;
    u8 ResolutionUnits;
    u16 MscanResolution;
    u32 MscanResolutionPflt; // thousandths
    u16 SscanResolution;
    u32 ImageLengthMscan;
    u32 ScanLines;
    s32 MscanShift;
    s32 MscanScale;
    u8 StrokeShift;
    s32 SscanShift;
    s32 SscanScale;
    u8 Invert;
    u8 Mirror;
    u32 reserved;
    u8 EdgeDetectMode;
    u8 rotate; // handed to the media scheduler
    s32 EdgePos;
    u32 EdgeMscanPos;
    u32 EdgeMscanOffset;
    u8 Portrait;
    u8 ForceStrokeCal;
    u8 LeaveCarriage;
    u8 LeaveDrumSpinning;
    u8 CheckImageCRC;
    u8 MediaLoadCount;
    u8 plate_id; // within a group
    u16 SeamCount;
    MIC_Seam* seams; // SeamCount rectangles, owned by the requester
    u32 SlOverImpression;
    u8 NoPlot;
    u32 unload_method;
    u16 MediaInstance;
};

// Owned by an image requester; MIC writes it under its semaphore.
struct MIC_ImageStatus {
    NU_SEMAPHORE semaphore;
    u16 status;
    u16 gui_state;
    u8 flags; // MIC_IMAGE_FLAG_PARAMS_PENDING
    // Written by the plot engine as its progress record {u8 percent, u32 swaths}: the percent
    // byte starts a word so that the swath count falls on the retrace count.
    alignas(4) u8 percent_complete;
    u32 retrace_count; // not written by MIC
};

// Owned by a flush requester; MIC writes it under its semaphore.
struct MIC_FlushStatus {
    NU_SEMAPHORE semaphore;
    u16 status;
    u16 gui_state;
};

// One image of a group.
struct MIC_GroupEntry {
    u8 task;
    u8 head_id;
    u8 plate_id;
};

// Called in the MIC task with the task index and either no message (the
// requester's status record has changed) or an error message (the image has
// failed with its code; the receiver releases it).
using MIC_Callback = void (*)(u8 task, MsgRecord* message);

// ---- Start-up -----------------------------------------------------------------------------------

// Creates the queue "MICCRQ" and the task "MICTSK", the task, group and
// state-machine records, the error list and parameter group 16 "image".
void MIC_Initialize();

// ---- Tasks --------------------------------------------------------------------------------------

// The lowest free task, not reserved by this call.
u16 MIC_TaskIdGet(u8* task);
// Finds the lowest free task and reserves it.
u16 MIC_TaskReserve(u8* task);
// Resets and frees a reserved idle task.
u16 MIC_TaskFree(u8 task);
// The address of a task's image parameters.
u16 MIC_ImageParamPtrGet(u8 task, MIC_ImageParams** params);
// Resets an image parameter record to its defaults (errors are fatal).
void MIC_ImageParamDefaultsSet(MIC_ImageParams* params);

// ---- Images -------------------------------------------------------------------------------------
u16 MIC_ImageStart(u8 task, MIC_Callback callback, MIC_ImageStatus* status);
u16 MIC_ImageCancel(u8 task);
u16 MIC_ImageParamsUpdate(u8 task);
u16 MIC_ImageEnd(u8 task);

// ---- Groups -------------------------------------------------------------------------------------
u16 MIC_GroupStart(u8 group, u8 images, const MIC_GroupEntry* entries);
u16 MIC_GroupEnd(u8 group);

// ---- Flush --------------------------------------------------------------------------------------
u16 MIC_Flush(MIC_Callback callback, MIC_FlushStatus* status);
u16 MIC_FlushEnd();

// ---- Queries ------------------------------------------------------------------------------------

// The image task that holds a media instance (38246 when none does).
u16 MIC_MediaInstanceTaskFind(u16 media_instance, u8* task);
// Forwarded to the plot engine.
u16 MIC_ResolutionModesGet(MPC_ResolutionModes* modes);
u16 MIC_ResolutionModeGet(u8 mode, u16* dpi /* mainscan, subscan */);

// ---- What the drum holds ------------------------------------------------------------------------
// Proof media on the drum, kind by kind: a carrier, a receiver (on a carrier), a donor (on a
// receiver).
u8 MICUTIL_DrumCarrierQuery();
u8 MICUTIL_DrumReceiverQuery();
u8 MICUTIL_DrumDonorQuery();
