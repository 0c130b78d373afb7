// The image control's console: status displays, images, groups and flushes run from the
// console, the global parameter overrides, and the image statistics.
//
// Commands that start work in the MIC task (image start, flush) keep the console command open:
// the requester is remembered and the MIC callback completes it. A remembered requester that is
// replaced before its callback came (a second console flush hijacks the first) is completed as
// aborted, so that no command is left open for ever.

#include "workstation/mic/mic_mop.h"

#include <cstdio>

#include "board/pst/pst.h"
#include "framework/err/err.h"
#include "framework/mop/mop.h"
#include "framework/msg/msg.h"
#include "framework/prm/prm.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "workstation/mic/mic_args.h"
#include "workstation/mic/mic_group.h"
#include "workstation/mic/mic_private.h"

namespace {

using ul = unsigned long;

// Console access level for every command in the table except the two flush commands.
constexpr u8 MICMOP_ACCESS = MOP_ACCESS_FIELD;
// The flush and flush end commands need this higher access level.
constexpr u8 MICMOP_ACCESS_FLUSH = MOP_ACCESS_DEVELOPER;
// Output class passed with every MOP_Printf in this file.
constexpr u16 MICMOP_CLASS = 2;
// Timeout passed to MOP_CommandBegin by every command here.
constexpr u16 MICMOP_TIMEOUT = 30;
// Byte value given to UTL_BufferFalloc for the console arrays. Because it is nonzero, records that
// must start cleared are written explicitly in MICMOP_Init.
constexpr u8 MICMOP_FILL = 0xAA;
// Same limit as the start-up check. It keeps the "MICISnn" semaphore names to two digits.
constexpr u8 MICMOP_TASKS_MAX = 99;
// Debug channel for VBS_Printf: the debug bit combined with the MIC subsystem id.
constexpr u16 MICMOP_DEBUG = VBS_DEBUG | MIC_SUBSYSTEM_ID;
constexpr const char* MICMOP_INDENT = "   ";

// ---- Parameter overrides ------------------------------------------------------------------------

enum MicOverrideId : u32 {
    // Each value is both the index into g_console.overrides and the id that F_OverrideApply
    // switches on. The static_assert below ties the name table's length to MICMOP_OV_COUNT.
    MICMOP_OV_MEDIA_TYPE,
    MICMOP_OV_MEDIA_LENGTH_MSCAN,
    MICMOP_OV_MEDIA_LENGTH_SSCAN,
    MICMOP_OV_MEDIA_THICKNESS,
    MICMOP_OV_MEDIA_INDEX,
    MICMOP_OV_CASSETTE_NUMBER,
    MICMOP_OV_PROOF_INDEX,
    MICMOP_OV_IMAGE_SIDE,
    MICMOP_OV_TEST_PLOT,
    MICMOP_OV_TEST_PATTERN_NUM,
    MICMOP_OV_RIP_BYTE_ORDER,
    MICMOP_OV_DATA_SOURCE,
    MICMOP_OV_RESOLUTION_UNITS,
    MICMOP_OV_MSCAN_RESOLUTION,
    MICMOP_OV_MSCAN_RESOLUTION_PFLT,
    MICMOP_OV_SSCAN_RESOLUTION,
    MICMOP_OV_IMAGE_LENGTH_MSCAN,
    MICMOP_OV_SCAN_LINES,
    MICMOP_OV_MSCAN_SHIFT,
    MICMOP_OV_MSCAN_SCALE,
    MICMOP_OV_STROKE_SHIFT,
    MICMOP_OV_SSCAN_SHIFT,
    MICMOP_OV_SSCAN_SCALE,
    MICMOP_OV_INVERT,
    MICMOP_OV_MIRROR,
    MICMOP_OV_GAPLESS,
    MICMOP_OV_MEDIA_OFFSET_MSCAN,
    MICMOP_OV_MEDIA_OFFSET_SSCAN,
    MICMOP_OV_MEDIA_COUNT,
    MICMOP_OV_MEDIA_LOAD_COUNT,
    MICMOP_OV_PLATE_ID,
    MICMOP_OV_FORCE_STROKE_CAL,
    MICMOP_OV_LEAVE_CARRIAGE,
    MICMOP_OV_LEAVE_DRUM_SPINNING,
    MICMOP_OV_EDGE_DETECT_MODE,
    MICMOP_OV_UNLOAD_DRUM_POS,
    MICMOP_OV_EDGE_POS,
    MICMOP_OV_EDGE_MSCAN_POS,
    MICMOP_OV_EDGE_MSCAN_OFFSET,
    MICMOP_OV_PORTRAIT,
    MICMOP_OV_NO_PLOT,
    MICMOP_OV_UNLOAD_METHOD,
    MICMOP_OV_STACK_LOCATIONS,
    MICMOP_OV_MEDIA_INSTANCE,
    MICMOP_OV_COUNT
};

// One console override slot. Its value takes effect only while set is nonzero.
struct MicOverride {
    // Equals the slot's own index, as written by MICMOP_Init.
    u32 id;
    u8 set;
    // Stored as signed 32 bits and narrowed to the width of the target field when applied.
    s32 value;
};

// Links a console keyword to its display name and override id.
struct MicOverrideName {
    // Matched case-insensitively against the "param" argument.
    const char* keyword;
    const char* name;
    u32 id;
};

// clang-format off
constexpr MicOverrideName MICMOP_OVERRIDE_NAMES[] = {
    {"mediatype",           "Media Type",           MICMOP_OV_MEDIA_TYPE},
    {"medialengthmscan",    "Media Length Mscan",   MICMOP_OV_MEDIA_LENGTH_MSCAN},
    {"medialengthsscan",    "Media Length Sscan",   MICMOP_OV_MEDIA_LENGTH_SSCAN},
    {"mediathickness",      "Media Thickness",      MICMOP_OV_MEDIA_THICKNESS},
    {"mediaindex",          "Media Index",          MICMOP_OV_MEDIA_INDEX},
    {"cassettenumber",      "Cassette Number",      MICMOP_OV_CASSETTE_NUMBER},
    {"proofindex",          "Proof Index",          MICMOP_OV_PROOF_INDEX},
    {"imageside",           "Image Side",           MICMOP_OV_IMAGE_SIDE},
    {"testplot",            "Test Plot",            MICMOP_OV_TEST_PLOT},
    {"testpatternnum",      "Test Pattern Num",     MICMOP_OV_TEST_PATTERN_NUM},
    {"ripbyteorder",        "Rip Byte Order",       MICMOP_OV_RIP_BYTE_ORDER},
    {"datasource",          "Data Source",          MICMOP_OV_DATA_SOURCE},
    {"resolutionunits",     "Resolution Units",     MICMOP_OV_RESOLUTION_UNITS},
    {"mscanresolution",     "Mscan Resolution",     MICMOP_OV_MSCAN_RESOLUTION},
    {"mscanresolutionpflt", "Mscan VMR Resolution", MICMOP_OV_MSCAN_RESOLUTION_PFLT},
    {"sscanresolution",     "Sscan Resolution",     MICMOP_OV_SSCAN_RESOLUTION},
    {"imagelengthmscan",    "Image Length Mscan",   MICMOP_OV_IMAGE_LENGTH_MSCAN},
    {"scanlines",           "Scan Lines",           MICMOP_OV_SCAN_LINES},
    {"mscanshift",          "Mscan Shift",          MICMOP_OV_MSCAN_SHIFT},
    {"mscanscale",          "Mscan Scale",          MICMOP_OV_MSCAN_SCALE},
    {"strokeshift",         "Stroke Shift",         MICMOP_OV_STROKE_SHIFT},
    {"sscanshift",          "Sscan Shift",          MICMOP_OV_SSCAN_SHIFT},
    {"sscanscale",          "Sscan Scale",          MICMOP_OV_SSCAN_SCALE},
    {"invert",              "Invert",               MICMOP_OV_INVERT},
    {"mirror",              "Mirror",               MICMOP_OV_MIRROR},
    {"gapless",             "Gapless",              MICMOP_OV_GAPLESS},
    {"mediaoffsetmscan",    "Media Offset Mscan",   MICMOP_OV_MEDIA_OFFSET_MSCAN},
    {"mediaoffsetsscan",    "Media Offset Sscan",   MICMOP_OV_MEDIA_OFFSET_SSCAN},
    {"mediacount",          "Media Count",          MICMOP_OV_MEDIA_COUNT},
    {"medialoadcount",      "Media Load Count",     MICMOP_OV_MEDIA_LOAD_COUNT},
    {"plateid",             "Plate ID",             MICMOP_OV_PLATE_ID},
    {"forcestrokecal",      "Force Stroke Cal",     MICMOP_OV_FORCE_STROKE_CAL},
    {"leavecarriage",       "Leave Carriage",       MICMOP_OV_LEAVE_CARRIAGE},
    {"leavedrumspinning",   "Leave Drum Spinning",  MICMOP_OV_LEAVE_DRUM_SPINNING},
    {"edgedetectmode",      "Edge Detect Mode",     MICMOP_OV_EDGE_DETECT_MODE},
    {"unloaddrumpos",       "Unload Drum Pos",      MICMOP_OV_UNLOAD_DRUM_POS},
    {"edgepos",             "Edge Position",        MICMOP_OV_EDGE_POS},
    {"edgemscanpos",        "Edge Mscan Position",  MICMOP_OV_EDGE_MSCAN_POS},
    {"edgemscanoffset",     "Edge Mscan Offset",    MICMOP_OV_EDGE_MSCAN_OFFSET},
    {"portrait",            "Portrait Loading",     MICMOP_OV_PORTRAIT},
    {"noplot",              "No Plot Flag",         MICMOP_OV_NO_PLOT},
    {"unloadmethod",        "Unload Method",        MICMOP_OV_UNLOAD_METHOD},
    {"stacklocations",      "Stack Locations",      MICMOP_OV_STACK_LOCATIONS},
    {"mediainstance",       "Media Instance",       MICMOP_OV_MEDIA_INSTANCE},
};
// clang-format on
static_assert(sizeof MICMOP_OVERRIDE_NAMES / sizeof MICMOP_OVERRIDE_NAMES[0] == MICMOP_OV_COUNT);

// Field widths decide what is kept of the value: the low byte, the low 16 bits, or all of it.
template <class T> void F_OverrideWrite(T* field, s32 value) {
    *field = static_cast<T>(value);
}

// Writes one override into the image parameters by id; unknown ids change nothing. Narrowing keeps
// only the low bits, so 70000 written to a 16-bit field becomes 4464 (70000 − 65536). The media
// index is always cast to u8, so it keeps only the low byte.
void F_OverrideApply(MIC_ImageParams* p, u32 id, s32 v) {
    switch (id) {
    case MICMOP_OV_MEDIA_TYPE:
        F_OverrideWrite(&p->MediaType, v);
        break;
    case MICMOP_OV_MEDIA_LENGTH_MSCAN:
        F_OverrideWrite(&p->MediaLengthMscan, v);
        break;
    case MICMOP_OV_MEDIA_LENGTH_SSCAN:
        F_OverrideWrite(&p->MediaLengthSscan, v);
        break;
    case MICMOP_OV_MEDIA_THICKNESS:
        F_OverrideWrite(&p->MediaThickness, v);
        break;
    case MICMOP_OV_MEDIA_INDEX:
        p->MediaIndex = static_cast<u8>(v);
        break;
    case MICMOP_OV_CASSETTE_NUMBER:
        F_OverrideWrite(&p->CassetteNumber, v);
        break;
    case MICMOP_OV_PROOF_INDEX:
        F_OverrideWrite(&p->ProofIndex, v);
        break;
    case MICMOP_OV_IMAGE_SIDE:
        F_OverrideWrite(&p->ImageSide, v);
        break;
    case MICMOP_OV_TEST_PLOT:
        F_OverrideWrite(&p->TestPlot, v);
        break;
    case MICMOP_OV_TEST_PATTERN_NUM:
        F_OverrideWrite(&p->TestPatternNum, v);
        break;
    case MICMOP_OV_RIP_BYTE_ORDER:
        F_OverrideWrite(&p->RipByteOrder, v);
        break;
    case MICMOP_OV_DATA_SOURCE:
        F_OverrideWrite(&p->DataSource, v);
        break;
    case MICMOP_OV_RESOLUTION_UNITS:
        F_OverrideWrite(&p->ResolutionUnits, v);
        break;
    case MICMOP_OV_MSCAN_RESOLUTION:
        F_OverrideWrite(&p->MscanResolution, v);
        break;
    case MICMOP_OV_MSCAN_RESOLUTION_PFLT:
        F_OverrideWrite(&p->MscanResolutionPflt, v);
        break;
    case MICMOP_OV_SSCAN_RESOLUTION:
        F_OverrideWrite(&p->SscanResolution, v);
        break;
    case MICMOP_OV_IMAGE_LENGTH_MSCAN:
        F_OverrideWrite(&p->ImageLengthMscan, v);
        break;
    case MICMOP_OV_SCAN_LINES:
        F_OverrideWrite(&p->ScanLines, v);
        break;
    case MICMOP_OV_MSCAN_SHIFT:
        F_OverrideWrite(&p->MscanShift, v);
        break;
    case MICMOP_OV_MSCAN_SCALE:
        F_OverrideWrite(&p->MscanScale, v);
        break;
    case MICMOP_OV_STROKE_SHIFT:
        F_OverrideWrite(&p->StrokeShift, v);
        break;
    case MICMOP_OV_SSCAN_SHIFT:
        F_OverrideWrite(&p->SscanShift, v);
        break;
    case MICMOP_OV_SSCAN_SCALE:
        F_OverrideWrite(&p->SscanScale, v);
        break;
    case MICMOP_OV_INVERT:
        F_OverrideWrite(&p->Invert, v);
        break;
    case MICMOP_OV_MIRROR:
        F_OverrideWrite(&p->Mirror, v);
        break;
    case MICMOP_OV_GAPLESS:
        F_OverrideWrite(&p->Gapless, v);
        break;
    case MICMOP_OV_MEDIA_OFFSET_MSCAN:
        F_OverrideWrite(&p->MediaOffsetMscan, v);
        break;
    case MICMOP_OV_MEDIA_OFFSET_SSCAN:
        F_OverrideWrite(&p->MediaOffsetSscan, v);
        break;
    case MICMOP_OV_MEDIA_COUNT:
        F_OverrideWrite(&p->MediaCount, v);
        break;
    case MICMOP_OV_MEDIA_LOAD_COUNT:
        F_OverrideWrite(&p->MediaLoadCount, v);
        break;
    case MICMOP_OV_PLATE_ID:
        F_OverrideWrite(&p->plate_id, v);
        break;
    case MICMOP_OV_FORCE_STROKE_CAL:
        F_OverrideWrite(&p->ForceStrokeCal, v);
        break;
    case MICMOP_OV_LEAVE_CARRIAGE:
        F_OverrideWrite(&p->LeaveCarriage, v);
        break;
    case MICMOP_OV_LEAVE_DRUM_SPINNING:
        F_OverrideWrite(&p->LeaveDrumSpinning, v);
        break;
    case MICMOP_OV_EDGE_DETECT_MODE:
        F_OverrideWrite(&p->EdgeDetectMode, v);
        break;
    case MICMOP_OV_UNLOAD_DRUM_POS:
        F_OverrideWrite(&p->UnloadDrumPos, v);
        break;
    case MICMOP_OV_EDGE_POS:
        F_OverrideWrite(&p->EdgePos, v);
        break;
    case MICMOP_OV_EDGE_MSCAN_POS:
        F_OverrideWrite(&p->EdgeMscanPos, v);
        break;
    case MICMOP_OV_EDGE_MSCAN_OFFSET:
        F_OverrideWrite(&p->EdgeMscanOffset, v);
        break;
    case MICMOP_OV_PORTRAIT:
        F_OverrideWrite(&p->Portrait, v);
        break;
    case MICMOP_OV_NO_PLOT:
        F_OverrideWrite(&p->NoPlot, v);
        break;
    case MICMOP_OV_UNLOAD_METHOD:
        F_OverrideWrite(&p->unload_method, v);
        break;
    case MICMOP_OV_STACK_LOCATIONS:
        F_OverrideWrite(&p->StackLocations, v);
        break;
    case MICMOP_OV_MEDIA_INSTANCE:
        F_OverrideWrite(&p->MediaInstance, v);
        break;
    default:
        break;
    }
}

// ---- Console objects ----------------------------------------------------------------------------

struct MicConsoleRequester {
    // Nonzero while a console command is still open and waits for the MIC callback to complete it.
    u8 waiting; // a command is open and waits for the MIC callback
    // Console command context, completed once the callback arrives. It is valid only while waiting
    // is nonzero.
    MopCmdContext context;
};

// Console-side state of the image control, created by MICMOP_Init.
struct MicConsole {
    // Indexed by MicOverrideId. MICMOP_ImageParamOverridesApply copies every set slot into a
    // task's parameters.
    MicOverride overrides[MICMOP_OV_COUNT];
    // Handed to MIC_Flush, which updates it. The flush callback reads its status to decide whether
    // the flush has finished.
    MIC_FlushStatus flush_status; // "MICFLS"
    MicConsoleRequester flush_requester;
    // Entry t is handed to MIC_ImageStart for task t. The image callback reads entry t's status to
    // detect completion.
    MIC_ImageStatus* image_status;   // one per task, "MICISnn"
    // Entry t holds the open "image start" command of task t.
    MicConsoleRequester* requesters; // one per task
    // Holds group_image_max entries. "group start" fills one or two of them.
    MIC_GroupEntry* group_entries;   // P entries for "group start"
    // Default task id for image commands given no taskid. It starts at 0 and is changed by "image
    // taskid".
    u8 task;                         // the current console task id
};

// The console's only instance, shared by the command handlers and the MIC callbacks.
MicConsole g_console;

// A nonzero status restarts from boot; a zero status returns.
void MICMOP_Fatal(s32 status, const char* text) {
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_BOOT, text);
}

// Returns only on success. The area holds the MICMOP_FILL pattern, not zeros.
void* MICMOP_Alloc(u32 bytes, const char* text) {
    void* area = nullptr;
    MICMOP_Fatal(UTL_BufferFalloc(&area, bytes, 0, MICMOP_FILL), text);
    return area;
}

// Waits without limit for the semaphore. Any failure to obtain it causes a warm restart.
void MICMOP_Take(NU_SEMAPHORE* semaphore, const char* text) {
    const STATUS status = NU_Obtain_Semaphore(semaphore, NU_SUSPEND);
    if (status != NU_SUCCESS)
        ERR_FatalError(status, ERR_RESTART_WARM, text);
}

// Any failure to release causes a warm restart, so callers never continue while still holding a
// semaphore they could not give back.
void MICMOP_Give(NU_SEMAPHORE* semaphore, const char* text) {
    const STATUS status = NU_Release_Semaphore(semaphore);
    if (status != NU_SUCCESS)
        ERR_FatalError(status, ERR_RESTART_WARM, text);
}

// Remembers the requester of an open command; one still waiting there is completed as aborted.
void MICMOP_RequesterRemember(MicConsoleRequester* requester, MopCmdContext context) {
    // The old context is completed before it is overwritten, because it cannot be reached
    // afterwards.
    if (requester->waiting != 0)
        MOP_CommandComplete(requester->context, MIC_ERR_ABORTED);
    requester->context = context;
    requester->waiting = 1;
}

// Does nothing when nothing waits, so a late or repeated callback never completes a command twice.
// waiting is cleared before completion, so anything reached from MOP_CommandComplete sees no open
// command.
void MICMOP_RequesterComplete(MicConsoleRequester* requester, u16 code) {
    if (requester->waiting == 0)
        return;
    requester->waiting = 0;
    MOP_CommandComplete(requester->context, code);
}

// The task id of the command: the given one or the current console task id. Out of range it
// prints the reason and completes the command with 38215; false then.
bool MICMOP_TaskIdGet(MopCmdContext context, u8* task) {
    // Example: with 4 tasks, taskid 4 is rejected and ids 0 to 3 are accepted. After false the
    // command is already complete, so callers must only return.
    const uword id = MOP_ArgValueOr("taskid", g_console.task);
    if (id >= g_mic.task_count) {
        MOP_Printf(context, MICMOP_CLASS, "Image task identifier out of range\n");
        MOP_CommandComplete(context, MIC_ERR_TASK_ID);
        return false;
    }
    *task = static_cast<u8>(id);
    return true;
}

// With no index argument the index stays 0. Any index at or past group_count completes the command
// with the group index error.
bool MICMOP_GroupIndexGet(MopCmdContext context, u8* group) {
    uword index = 0;
    MOP_ArgGet("index", &index);
    if (index >= g_mic.group_count) {
        MOP_Printf(context, MICMOP_CLASS, "Group index out of range\n");
        MOP_CommandComplete(context, MIC_ERR_GROUP_INDEX);
        return false;
    }
    *group = static_cast<u8>(index);
    return true;
}

const char* F_TrueFalse(u8 value) {
    return value != 0 ? "True" : "False";
}

// ---- Callbacks of console jobs (MIC task) -------------------------------------------------------

// An error answer gives the code its command completes with; any other message is not one the
// console expects and is only reported.
bool MICMOP_CallbackCode(MsgRecord* message, const MicConsoleRequester* requester,
                         const char* unrecognized, u16* code) {
    // A message whose type cannot be read is treated like an unexpected one: it is reported and
    // returns false. Returning false leaves the open command waiting.
    u16 type = 0;
    if (MSG_TypeGet(message, &type) == 0 && type == MSG_TYPE_ERROR) {
        *code = MSG_ErrorMessageToError(message);
        return true;
    }
    // Reports to the waiting command's console, or to the local console when none waits. "Error"
    // fills the %s of the caller's text.
    MOP_Printf(requester->waiting != 0 ? requester->context : MOP_LOCAL_CONSOLE, MICMOP_CLASS,
               unrecognized, "Error");
    return false;
}

// Runs from the MIC task for image task `task`. A null message is a status change: it completes
// the waiting command with 0 only once the task's status reads image complete. Any message
// received is released here, including one for an out-of-range task.
void MICMOP_ImageCallback(u8 task, MsgRecord* message) {
    if (task >= g_mic.task_count) {
        if (message != nullptr)
            MSG_Release(message);
        return;
    }
    MicConsoleRequester* requester = &g_console.requesters[task];
    if (message == nullptr) {
        if (g_console.image_status[task].status == MIC_IMAGE_IMAGE_COMPLETE)
            MICMOP_RequesterComplete(requester, 0);
        return;
    }
    u16 code = 0;
    if (MICMOP_CallbackCode(message, requester,
                            "%s: unrecognized message type in MIC image callback\n", &code))
        MICMOP_RequesterComplete(requester, code);
    MSG_Release(message);
}

// Same scheme as the image callback for the single flush requester. The task argument is ignored.
void MICMOP_FlushCallback(u8, MsgRecord* message) {
    if (message == nullptr) {
        if (g_console.flush_status.status == MIC_FLUSH_COMPLETE)
            MICMOP_RequesterComplete(&g_console.flush_requester, 0);
        return;
    }
    u16 code = 0;
    if (MICMOP_CallbackCode(message, &g_console.flush_requester,
                            "%s: unrecognized message type in MIC callback\n", &code))
        MICMOP_RequesterComplete(&g_console.flush_requester, code);
    MSG_Release(message);
}

// ---- Status display -----------------------------------------------------------------------------

void MICMOP_FlagPrint(MopCmdContext c, const char* indent, const char* label, ul value) {
    // Pads the label to 27 columns so the "=" signs line up with the other status lines.
    MOP_Printf(c, MICMOP_CLASS, "%s%-27s= %lu\n", indent, label, value);
}

// Prints a group's header and its group-level media flags. The media type of the task passed in
// chooses the flags. Proof donor shows receiver and carrier, blueline has no group media, and
// anything else shows the plate flags.
void MICMOP_GroupBlockPrint(MopCmdContext c, u8 index, const MIC_TaskParams* task) {
    const MIC_GroupParams& g = g_mic.groups[index];
    const MIC_MediaFlags* f = g.media_flags;
    MOP_Printf(c, MICMOP_CLASS, "Group %lu\n", static_cast<ul>(index));
    MOP_Printf(c, MICMOP_CLASS, "====================\n");
    MICMOP_FlagPrint(c, "", "Number of images", g.images);
    MICMOP_FlagPrint(c, "", "Loading task", g.loading_task);
    MICMOP_FlagPrint(c, "", "Unloading task", g.unloading_task);
    MOP_Printf(c, MICMOP_CLASS, "Images are to be plotted %s\n\n",
               g.simultaneous != 0 ? "simultaneously" : "sequentially");
    if (task->params.MediaType == MIC_MEDIA_PROOF_DONOR) {
        MICMOP_FlagPrint(c, "", "Receiver loaded (G)", f->receiver_loaded);
        MICMOP_FlagPrint(c, "", "Receiver load running (G)", f->receiver_load_running);
        MICMOP_FlagPrint(c, "", "Receiver unload running (G)", f->receiver_unload_running);
        MICMOP_FlagPrint(c, "", "Receiver instance (G)", f->receiver_instance);
        MICMOP_FlagPrint(c, "", "Carrier loaded (G)", f->carrier_loaded);
        MICMOP_FlagPrint(c, "", "Carrier load running (G)", f->carrier_load_running);
        MICMOP_FlagPrint(c, "", "Carrier unload running (G)", f->carrier_unload_running);
        MICMOP_FlagPrint(c, "", "Carrier instance (G)", f->carrier_instance);
    } else if (task->params.MediaType == MIC_MEDIA_BLUELINE) {
        MOP_Printf(c, MICMOP_CLASS, "No group media for blueline!\n");
    } else {
        MICMOP_FlagPrint(c, "", "Loaded (G)", f->plate_loaded);
        MICMOP_FlagPrint(c, "", "Load running (G)", f->plate_load_running);
        MICMOP_FlagPrint(c, "", "Unload running (G)", f->plate_unload_running);
        MICMOP_FlagPrint(c, "", "Media instance (G)", f->plate_instance);
    }
    MOP_Printf(c, MICMOP_CLASS, "\n");
}

// Prints one task's block; fields that come from the state machine print as 0 when there is no
// machine. The state is "Idle" without a machine and "Starting" while the machine has no current
// state. Receiver, carrier and plate flags appear here only for tasks outside a group, because the
// group block shows them. Blueline is the exception and always shows plate flags.
void MICMOP_TaskBlockPrint(MopCmdContext c, const MIC_TaskParams* task) {
    const char* in = MICMOP_INDENT;
    const MIC_StateMachine* m = task->machine;
    // The bracketed hex value is the task record's address.
    MOP_Printf(c, MICMOP_CLASS, "%sImage %lu [%08lx]\n", "", static_cast<ul>(task->index),
               static_cast<ul>(reinterpret_cast<uword>(task)));
    const char* state = "Idle";
    if (m != nullptr)
        state = m->current != nullptr ? m->current->name : "Starting";
    MOP_Printf(c, MICMOP_CLASS, "%sState                      = %s (%s)\n", in, state,
               task->reserved != 0 ? "reserved" : "not reserved");
    MOP_Printf(c, MICMOP_CLASS, "%sEvents                     = 0x%08x\n", in,
               m != nullptr ? m->events : 0u);
    MICMOP_FlagPrint(c, in, "Final result", m != nullptr ? m->final_result : 0);
    MICMOP_FlagPrint(c, in, "State result", m != nullptr ? m->state_result : 0);
    MICMOP_FlagPrint(c, in, "Msg magic number", m != nullptr ? m->magic : 0);
    MICMOP_FlagPrint(c, in, "Head ID", task->head_id);
    if (task->command == MIC_CMD_IMAGE) {
        MICMOP_FlagPrint(c, in, "Plot command running", m != nullptr ? m->plot_command_running : 0);
        MICMOP_FlagPrint(c, in, "Data pending", task->params.DataPending);
        MICMOP_FlagPrint(c, in, "Params Updated", task->params_ready_sent);
        MICMOP_FlagPrint(c, in, "Media Loaded Updated", task->media_ready_sent);
        const MIC_ImageStatus* s = task->image_status;
        if (s != nullptr) {
            MICMOP_FlagPrint(c, in, "Percent complete", s->percent_complete);
            MOP_Printf(c, MICMOP_CLASS, "%sImage Status               = 0x%lXh\n", in,
                       static_cast<ul>(s->status));
            MOP_Printf(c, MICMOP_CLASS, "%sImage GUI Status           = 0x%lXh\n", in,
                       static_cast<ul>(s->gui_state));
            MICMOP_FlagPrint(c, in, "Status flags", s->flags);
            MICMOP_FlagPrint(c, in, "Retrace count", s->retrace_count);
        }
    }
    if (m != nullptr) {
        const MIC_MediaFlags* f = m->media_flags;
        if (task->params.MediaType == MIC_MEDIA_PROOF_DONOR) {
            MICMOP_FlagPrint(c, in, "Donor loaded", f->donor_loaded);
            MICMOP_FlagPrint(c, in, "Donor load running", f->donor_load_running);
            MICMOP_FlagPrint(c, in, "Donor unload running", f->donor_unload_running);
            MICMOP_FlagPrint(c, in, "Donor instance", f->donor_instance);
            if (task->in_group == 0) {
                MICMOP_FlagPrint(c, in, "Receiver loaded", f->receiver_loaded);
                MICMOP_FlagPrint(c, in, "Receiver load running", f->receiver_load_running);
                MICMOP_FlagPrint(c, in, "Receiver unload running", f->receiver_unload_running);
                MICMOP_FlagPrint(c, in, "Receiver instance", f->receiver_instance);
                MICMOP_FlagPrint(c, in, "Carrier loaded", f->carrier_loaded);
                MICMOP_FlagPrint(c, in, "Carrier load running", f->carrier_load_running);
                MICMOP_FlagPrint(c, in, "Carrier unload running", f->carrier_unload_running);
                MICMOP_FlagPrint(c, in, "Carrier instance", f->carrier_instance);
            }
        } else if (task->in_group == 0 || task->params.MediaType == MIC_MEDIA_BLUELINE) {
            MICMOP_FlagPrint(c, in, "Loaded", f->plate_loaded);
            MICMOP_FlagPrint(c, in, "Load running", f->plate_load_running);
            MICMOP_FlagPrint(c, in, "Unload running", f->plate_unload_running);
            MICMOP_FlagPrint(c, in, "Media instance", f->plate_instance);
        }
    }
    MOP_Printf(c, MICMOP_CLASS, "%sRescheduled                = %s\n\n", in,
               F_TrueFalse(m != nullptr ? m->rescheduled : 0));
}

// A flush runs on task 0, which is why only task 0's machine and flush status are read. Without a
// machine the flush is shown as waiting for its end.
void MICMOP_FlushBlockPrint(MopCmdContext c) {
    const MIC_TaskParams* task = &g_mic.tasks[0];
    const MIC_StateMachine* m = task->machine;
    const char* in = MICMOP_INDENT;
    MOP_Printf(c, MICMOP_CLASS, "%sFlush %lu\n", "", 0ul);
    MOP_Printf(c, MICMOP_CLASS, "%s=============\n", "");
    if (m == nullptr) {
        MOP_Printf(c, MICMOP_CLASS, "%sEvents                     = Waiting for Flush End\n", in);
        return;
    }
    MOP_Printf(c, MICMOP_CLASS, "%sEvents                     = 0x%08x\n", in, m->events);
    MOP_Printf(c, MICMOP_CLASS, "%sFinal result               = %lu\n", in,
               static_cast<ul>(m->final_result));
    MOP_Printf(c, MICMOP_CLASS, "%sState result               = %lu\n", in,
               static_cast<ul>(m->state_result));
    MOP_Printf(c, MICMOP_CLASS, "%sMsg magic number           = %lu\n", in,
               static_cast<ul>(m->magic));
    const MIC_FlushStatus* s = task->flush_status;
    MOP_Printf(c, MICMOP_CLASS, "%sFlush Status               = 0x%lXh\n", in,
               static_cast<ul>(s != nullptr ? s->status : 0));
    MOP_Printf(c, MICMOP_CLASS, "%sFlush GUI Status           = 0x%lXh\n", in,
               static_cast<ul>(s != nullptr ? s->gui_state : 0));
}

// Prints the global settings, then the flush block when task 0 runs a flush. Next come short
// blocks for tasks that hold a command but have no state machine. Last come full blocks for the
// tasks reached from list_head. In a list such as A(group 1), B(group 1), C(no group), the group 1
// header is printed only before A, since B's predecessor is in the same group.
u16 MICMOP_ImageStatusShow(MopCmdContext c) {
    MOP_CommandBegin(c, "image", MICMOP_TIMEOUT, 0);
    MOP_Printf(c, MICMOP_CLASS, "\nCurrent monitor task ID    = %lu\n\n",
               static_cast<ul>(g_console.task));
    MOP_Printf(c, MICMOP_CLASS, "Media rescheduling         = %s\n",
               MICUTIL_MediaRescheduleEnabledQuery() != 0 ? "enabled" : "disabled");
    MOP_Printf(c, MICMOP_CLASS, "Media rescheduling (flush) = %s\n",
               PST_AlwaysFalse() != 0 ? "enabled" : "disabled");
    MOP_Printf(c, MICMOP_CLASS, "Suspends supported         = %s\n\n",
               F_TrueFalse(g_mic.suspends_supported));
    MOP_Printf(c, MICMOP_CLASS, "Groups Max                 = %lu\n",
               static_cast<ul>(g_mic.group_count));
    MOP_Printf(c, MICMOP_CLASS, "Image Tasks per Group Max  = %lu\n",
               static_cast<ul>(g_mic.group_image_max));
    MOP_Printf(c, MICMOP_CLASS, "Image Tasks Max            = %lu\n\n",
               static_cast<ul>(g_mic.task_count));
    MOP_Printf(c, MICMOP_CLASS, "Flush complete             = %s\n\n",
               F_TrueFalse(g_mic.flush_complete));
    if (g_mic.tasks[0].command == MIC_CMD_FLUSH)
        MICMOP_FlushBlockPrint(c);
    else if (g_mic.list_head == nullptr)
        MOP_Printf(c, MICMOP_CLASS, "No active images or flush!!\n");
    for (u8 t = 0; t < g_mic.task_count; ++t) {
        const MIC_TaskParams& task = g_mic.tasks[t];
        if (task.command == MIC_CMD_IDLE || task.command == MIC_CMD_FLUSH ||
            task.machine != nullptr)
            continue;
        MOP_Printf(c, MICMOP_CLASS, "%sImage %lu\n", "", static_cast<ul>(t));
        MOP_Printf(c, MICMOP_CLASS, "%s=============\n", "");
        MOP_Printf(c, MICMOP_CLASS, "%sEvents                     = Waiting for End\n",
                   MICMOP_INDENT);
    }
    for (const MIC_TaskParams* task = g_mic.list_head; task != nullptr; task = task->next) {
        // A group header is due when the task is in a valid group and its predecessor is absent,
        // ungrouped, or in another group.
        const bool group_begins = task->in_group != 0 && task->group < g_mic.group_count &&
                                  (task->previous == nullptr || task->previous->in_group == 0 ||
                                   task->previous->group != task->group);
        if (group_begins)
            MICMOP_GroupBlockPrint(c, task->group, task);
        MICMOP_TaskBlockPrint(c, task);
    }
    return MOP_CommandComplete(c, 0);
}

// Sets the default task id used by later image commands. An out-of-range id leaves the current one
// unchanged.
u16 MICMOP_TaskIdSet(MopCmdContext c) {
    MOP_CommandBegin(c, "image taskid", MICMOP_TIMEOUT, 0);
    u8 task = 0;
    if (!MICMOP_TaskIdGet(c, &task))
        return 0;
    g_console.task = task;
    return MOP_CommandComplete(c, 0);
}

// ---- Group display ------------------------------------------------------------------------------

void MICMOP_TaskOrUnknownPrint(MopCmdContext c, const char* label, u8 task) {
    // Any id at or past task_count prints as "unknown" instead of a number.
    if (task < g_mic.task_count)
        MOP_Printf(c, MICMOP_CLASS, "%-27s= %lu\n", label, static_cast<ul>(task));
    else
        MOP_Printf(c, MICMOP_CLASS, "%-27s= unknown\n", label);
}

// Prints every group. A group with zero images is "Not used". Otherwise all media flag sets and
// each image's task, head, plate and done state are printed, whatever the media type.
u16 MICMOP_GroupStatusShow(MopCmdContext c) {
    MOP_CommandBegin(c, "group", MICMOP_TIMEOUT, 0);
    MOP_Printf(c, MICMOP_CLASS, "Master Head ID: %lu\n\n", static_cast<ul>(g_mic.master_head_id));
    for (u8 index = 0; index < g_mic.group_count; ++index) {
        const MIC_GroupParams& g = g_mic.groups[index];
        MOP_Printf(c, MICMOP_CLASS, "Group %lu Status\n", static_cast<ul>(index));
        if (g.images == 0) {
            MOP_Printf(c, MICMOP_CLASS, "Not used\n\n");
            continue;
        }
        const MIC_MediaFlags* f = g.media_flags;
        MICMOP_FlagPrint(c, "", "Number of images", g.images);
        MICMOP_TaskOrUnknownPrint(c, "Loading task", g.loading_task);
        MICMOP_TaskOrUnknownPrint(c, "Unloading task", g.unloading_task);
        MICMOP_FlagPrint(c, "", "Plate loaded", f->plate_loaded);
        MICMOP_FlagPrint(c, "", "Plate load running", f->plate_load_running);
        MICMOP_FlagPrint(c, "", "Plate unload running", f->plate_unload_running);
        MICMOP_FlagPrint(c, "", "Donor loaded", f->donor_loaded);
        MICMOP_FlagPrint(c, "", "Donor load running", f->donor_load_running);
        MICMOP_FlagPrint(c, "", "Donor unload running", f->donor_unload_running);
        MICMOP_FlagPrint(c, "", "Receiver loaded", f->receiver_loaded);
        MICMOP_FlagPrint(c, "", "Receiver load running", f->receiver_load_running);
        MICMOP_FlagPrint(c, "", "Receiver unload running", f->receiver_unload_running);
        MICMOP_FlagPrint(c, "", "Carrier loaded", f->carrier_loaded);
        MICMOP_FlagPrint(c, "", "Carrier load running", f->carrier_load_running);
        MICMOP_FlagPrint(c, "", "Carrier unload running", f->carrier_unload_running);
        MOP_Printf(c, MICMOP_CLASS, "Images are to be plotted %s\n",
                   g.simultaneous != 0 ? "simultaneously" : "sequentially");
        for (u8 i = 0; i < g.images; ++i) {
            const ul n = i;
            MOP_Printf(c, MICMOP_CLASS, "Image [%lu] task id           = %lu\n", n,
                       static_cast<ul>(g.entries[i].task));
            MOP_Printf(c, MICMOP_CLASS, "Image [%lu] head id           = %lu\n", n,
                       static_cast<ul>(g.entries[i].head_id));
            MOP_Printf(c, MICMOP_CLASS, "Image [%lu] plate id          = %lu\n", n,
                       static_cast<ul>(g.entries[i].plate_id));
            MOP_Printf(c, MICMOP_CLASS, "Image [%lu] done              = %s\n", n,
                       g.done[i] != 0 ? "true" : "false");
        }
        MOP_Printf(c, MICMOP_CLASS, "\n");
    }
    return MOP_CommandComplete(c, 0);
}

// ---- Images from the console --------------------------------------------------------------------

u16 MICMOP_ImageStart(MopCmdContext c) {
    // Starts an image on an idle task and leaves the command open on success; MICMOP_ImageCallback
    // completes it later. Each failure step unreserves the task and completes the command with the
    // failing status. Receiver and carrier media types are folded into proof donor. The pending
    // flags are set only from the presence of their keywords.
    MOP_CommandBegin(c, "image start", MICMOP_TIMEOUT, 0);
    u8 index = 0;
    if (!MICMOP_TaskIdGet(c, &index))
        return 0;
    MIC_TaskParams* task = &g_mic.tasks[index];
    if (task->command != MIC_CMD_IDLE)
        return MOP_CommandComplete(c, MIC_ERR_BUSY);
    // No kernel call between the check and the mark.
    task->reserved = 1;
    MIC_ImageParams* p = &task->params;
    u16 status = MICUTIL_ImageParamDefaultsSet(p);
    if (status == 0) {
        MICMOP_Take(&p->semaphore, "MICMOP_ImageStart");
        status = MICUTIL_DrumMediaParamsGet(p, index);
        const uword mainscan = MOP_ArgValueOr("mainscan", 0);
        // A mainscan of 0, or none given, keeps the media length from the drum parameters.
        if (mainscan != 0)
            p->MediaLengthMscan = static_cast<u32>(mainscan);
        if (p->MediaType == MIC_MEDIA_PROOF_RECEIVER || p->MediaType == MIC_MEDIA_PROOF_CARRIER)
            p->MediaType = MIC_MEDIA_PROOF_DONOR;
        p->MediaPending = MOP_ArgPresent("mediapending") ? 1 : 0;
        p->DataPending = MOP_ArgPresent("datapending") ? 1 : 0;
        MICMOP_Give(&p->semaphore, "MICMOP_ImageStart");
    }
    if (status == 0) {
        // The status the callback reads is cleared before the start, so a completion left from an
        // earlier image is not mistaken for this one.
        MIC_ImageStatus* s = &g_console.image_status[index];
        MICMOP_Take(&s->semaphore, "MICMOP_ImageStart");
        s->status = 0;
        s->gui_state = 0;
        s->flags = 0;
        s->percent_complete = 0;
        s->retrace_count = 0;
        MICMOP_Give(&s->semaphore, "MICMOP_ImageStart");
        // Remembered before the start: the callback may come before the start returns.
        MICMOP_RequesterRemember(&g_console.requesters[index], c);
        // The requester is already remembered because the callback can run before this call
        // returns. If the start fails, waiting is cleared without completing the command, since it
        // is completed with the failing status below.
        status = MIC_ImageStart(index, MICMOP_ImageCallback, s);
        if (status != 0)
            g_console.requesters[index].waiting = 0;
    }
    if (status != 0) {
        task->reserved = 0;
        return MOP_CommandComplete(c, status);
    }
    // Returning 0 without completing keeps the console command open for the callback.
    return 0;
}

u16 MICMOP_ImageParamsShow(MopCmdContext c) {
    MOP_CommandBegin(c, "image params", MICMOP_TIMEOUT, 0);
    u8 index = 0;
    if (!MICMOP_TaskIdGet(c, &index))
        return 0;
    MICMOP_ImageParamPrint(&g_mic.tasks[index].params, c);
    return MOP_CommandComplete(c, 0);
}

// Replaces the task's parameters with fixed test values: 2400 for both resolutions and scan lines,
// 48000 image length, test plot on, pattern 0. It clears each pending flag only when the flag is
// set and its keyword is given. The command completes with whatever MIC_ImageParamsUpdate returns.
u16 MICMOP_ImageUpdate(MopCmdContext c) {
    MOP_CommandBegin(c, "image update", MICMOP_TIMEOUT, 0);
    u8 index = 0;
    if (!MICMOP_TaskIdGet(c, &index))
        return 0;
    MIC_ImageParams* p = &g_mic.tasks[index].params;
    MICMOP_Take(&p->semaphore, "MICMOP_ImageUpdate");
    p->MscanResolution = 2400;
    p->SscanResolution = 2400;
    p->ImageLengthMscan = 48000;
    p->ScanLines = 2400;
    p->TestPlot = 1;
    p->TestPatternNum = 0;
    if (p->MediaPending != 0 && MOP_ArgPresent("loaded"))
        p->MediaPending = 0;
    if (p->DataPending != 0 && MOP_ArgPresent("dataready"))
        p->DataPending = 0;
    MICMOP_Give(&p->semaphore, "MICMOP_ImageUpdate");
    return MOP_CommandComplete(c, MIC_ImageParamsUpdate(index));
}

u16 MICMOP_ImageCancel(MopCmdContext c) {
    MOP_CommandBegin(c, "image cancel", MICMOP_TIMEOUT, 0);
    u8 index = 0;
    if (!MICMOP_TaskIdGet(c, &index))
        return 0;
    // Completes at once with the result of the cancel request; the image's own end still comes
    // through its callback.
    return MOP_CommandComplete(c, MIC_ImageCancel(index));
}

u16 MICMOP_ImageEnd(MopCmdContext c) {
    MOP_CommandBegin(c, "image end", MICMOP_TIMEOUT, 0);
    u8 index = 0;
    if (!MICMOP_TaskIdGet(c, &index))
        return 0;
    return MOP_CommandComplete(c, MIC_ImageEnd(index));
}

u16 MICMOP_Flush(MopCmdContext c) {
    MOP_CommandBegin(c, "image flush", MICMOP_TIMEOUT, 0);
    MIC_FlushStatus* s = &g_console.flush_status;
    // Status and GUI state are cleared before the flush starts, so the callback's completion test
    // sees only this flush.
    MICMOP_Take(&s->semaphore, "MICMOP_Flush");
    s->status = 0;
    s->gui_state = 0;
    MICMOP_Give(&s->semaphore, "MICMOP_Flush");
    // A flush still waiting for its callback is taken over by this one (the MIC task hands the
    // running flush to the new requester): the old command ends as aborted once the new flush is
    // accepted.
    const MicConsoleRequester old = g_console.flush_requester;
    // Installed before MIC_Flush because the callback can arrive before the call returns.
    // MICMOP_RequesterRemember is not used, since it would abort the old command before knowing
    // the new flush is accepted.
    g_console.flush_requester = {1, c};
    const u16 status = MIC_Flush(MICMOP_FlushCallback, s);
    if (status != 0) {
        // On refusal the old requester, if any, keeps waiting, and only the new command completes
        // with the error.
        g_console.flush_requester = old;
        return MOP_CommandComplete(c, status);
    }
    if (old.waiting != 0)
        MOP_CommandComplete(old.context, MIC_ERR_ABORTED);
    return 0;
}

u16 MICMOP_FlushEnd(MopCmdContext c) {
    MOP_CommandBegin(c, "image flush end", MICMOP_TIMEOUT, 0);
    // Completes immediately with the result of MIC_FlushEnd.
    return MOP_CommandComplete(c, MIC_FlushEnd());
}

// ---- Statistics ---------------------------------------------------------------------------------

constexpr u16 MICMOP_STAT_KEYS = 6;

// Reads the six counters as keys MIC_KEY_SUCCESS + 0 to 5, so counts[1] is shown as Errors and
// counts[2] as Cancelled. The first failed read completes the command with its status and prints
// nothing.
u16 MICMOP_StatsShow(MopCmdContext c) {
    MOP_CommandBegin(c, "image stats", MICMOP_TIMEOUT, 0);
    u32 counts[MICMOP_STAT_KEYS] = {};
    for (u16 i = 0; i < MICMOP_STAT_KEYS; ++i) {
        const u16 status =
            PRM_ParameterGet(static_cast<u16>(MIC_KEY_SUCCESS + i), &counts[i], sizeof counts[i]);
        if (status != 0)
            return MOP_CommandComplete(c, status);
    }
    MOP_Printf(c, MICMOP_CLASS, "\n");
    MOP_Printf(c, MICMOP_CLASS, "Image Statistics\n");
    MOP_Printf(c, MICMOP_CLASS, "================\n");
    MOP_Printf(c, MICMOP_CLASS, "Successful          = %lu\n", static_cast<ul>(counts[0]));
    MOP_Printf(c, MICMOP_CLASS, "Cancelled           = %lu\n", static_cast<ul>(counts[2]));
    MOP_Printf(c, MICMOP_CLASS, "Errors              = %lu\n", static_cast<ul>(counts[1]));
    MOP_Printf(c, MICMOP_CLASS, "Test Plots          = %lu\n", static_cast<ul>(counts[3]));
    MOP_Printf(c, MICMOP_CLASS, "False Edges         = %lu\n", static_cast<ul>(counts[4]));
    MOP_Printf(c, MICMOP_CLASS, "Failed Edge Detects = %lu\n\n", static_cast<ul>(counts[5]));
    return MOP_CommandComplete(c, 0);
}

u16 MICMOP_StatsClear(MopCmdContext c) {
    MOP_CommandBegin(c, "image stats clear", MICMOP_TIMEOUT, 0);
    u16 status = 0;
    const u32 zero = 0;
    // Stops at the first failure. If the write of key 3 fails, keys 0 to 2 are already zero and
    // keys 4 and 5 keep their counts.
    for (u16 i = 0; i < MICMOP_STAT_KEYS && status == 0; ++i)
        status = PRM_ParameterSet(static_cast<u16>(MIC_KEY_SUCCESS + i), &zero, sizeof zero);
    return MOP_CommandComplete(c, status);
}

// ---- Overrides from the console -----------------------------------------------------------------

// The name row of a keyword; null for an unknown one.
const MicOverrideName* MICMOP_OverrideFind(const char* keyword) {
    // Linear, case-insensitive search, so "MediaType" finds the "mediatype" row.
    for (const MicOverrideName& row : MICMOP_OVERRIDE_NAMES) {
        if (UTL_StrCaseCompare(row.keyword, keyword) == 0)
            return &row;
    }
    return nullptr;
}

// Lists only the overrides that are set, in name-table order, or "None" when none are set.
u16 MICMOP_ParmShow(MopCmdContext c) {
    MOP_CommandBegin(c, "image parm", MICMOP_TIMEOUT, 0);
    MOP_Printf(c, MICMOP_CLASS, "Image Parameter     Override Value\n");
    MOP_Printf(c, MICMOP_CLASS, "==================================\n");
    bool any = false;
    for (const MicOverrideName& row : MICMOP_OVERRIDE_NAMES) {
        const MicOverride& o = g_console.overrides[row.id];
        if (o.set == 0)
            continue;
        any = true;
        MOP_Printf(c, MICMOP_CLASS, "%-20s%ld\n", row.name, static_cast<long>(o.value));
    }
    if (!any)
        MOP_Printf(c, MICMOP_CLASS, "None\n");
    return MOP_CommandComplete(c, 0);
}

const MicOverrideName* MICMOP_ParamArgGet() {
    // 32 bytes hold the longest keyword, "mscanresolutionpflt" (19 characters), with room to
    // spare. A longer argument finds no row.
    char keyword[32] = {};
    MOP_ArgStringGet("param", keyword, sizeof keyword);
    return MICMOP_OverrideFind(keyword);
}

u16 MICMOP_ParmGet(MopCmdContext c) {
    MOP_CommandBegin(c, "image parm param", MICMOP_TIMEOUT, 0);
    const MicOverrideName* row = MICMOP_ParamArgGet();
    // Both an unknown keyword and a known but unset one print a message and complete with 0.
    if (row == nullptr || g_console.overrides[row->id].set == 0) {
        MOP_Printf(c, MICMOP_CLASS, "No override value for '%s'\n",
                   row != nullptr ? row->name : "Unknown");
        return MOP_CommandComplete(c, 0);
    }
    MOP_Printf(c, MICMOP_CLASS, "Override value for '%s' = %ld\n", row->name,
               static_cast<long>(g_console.overrides[row->id].value));
    return MOP_CommandComplete(c, 0);
}

u16 MICMOP_ParmSet(MopCmdContext c) {
    MOP_CommandBegin(c, "image parm param value", MICMOP_TIMEOUT, 0);
    const MicOverrideName* row = MICMOP_ParamArgGet();
    if (row == nullptr) {
        MOP_Printf(c, MICMOP_CLASS, "No override value for '%s'\n", "Unknown");
        return MOP_CommandComplete(c, MIC_ERR_PARAM_INVALID);
    }
    uword word = 0;
    MOP_ArgGet("value", &word);
    // Passing through u32 keeps the bit pattern, so a word of 0xFFFFFFFF is stored as -1.
    const s32 value = static_cast<s32>(static_cast<u32>(word));
    MicOverride& o = g_console.overrides[row->id];
    o.value = value;
    o.set = 1;
    MOP_Printf(c, MICMOP_CLASS, "New override value for '%s' = %ld\n", row->name,
               static_cast<long>(value));
    // Every set override, not only this one, is applied at once to each task whose command is not
    // idle. Idle tasks take the overrides when they are applied later.
    for (u8 t = 0; t < g_mic.task_count; ++t) {
        if (g_mic.tasks[t].command != MIC_CMD_IDLE)
            MICMOP_ImageParamOverridesApply(&g_mic.tasks[t].params);
    }
    return MOP_CommandComplete(c, 0);
}

u16 MICMOP_ParmDefault(MopCmdContext c) {
    MOP_CommandBegin(c, "image parm param default", MICMOP_TIMEOUT, 0);
    const MicOverrideName* row = MICMOP_ParamArgGet();
    if (row == nullptr || g_console.overrides[row->id].set == 0) {
        MOP_Printf(c, MICMOP_CLASS, "No override value for '%s'\n",
                   row != nullptr ? row->name : "Unknown");
        // Unknown keywords are an invalid parameter; a known keyword that is not overridden
        // completes with 0.
        return MOP_CommandComplete(c, row == nullptr ? MIC_ERR_PARAM_INVALID : 0);
    }
    // Only stops later applications. Values already written into running tasks' parameters stay as
    // they are.
    g_console.overrides[row->id].set = 0;
    MOP_Printf(c, MICMOP_CLASS, "Override value removed for '%s'\n", row->name);
    return MOP_CommandComplete(c, 0);
}

// ---- Groups from the console --------------------------------------------------------------------

u16 MICMOP_GroupStart(MopCmdContext c) {
    MOP_CommandBegin(c, "group start", MICMOP_TIMEOUT, 0);
    u8 index = 0;
    if (!MICMOP_GroupIndexGet(c, &index))
        return 0;
    const bool second = MOP_ArgPresent("headid2") || MOP_ArgPresent("plateid2");
    if (second && g_mic.group_image_max < 2) {
        MOP_Printf(c, MICMOP_CLASS, "Image index out of range - too many images\n");
        return MOP_CommandComplete(c, MIC_ERR_GROUP_IMAGE_INDEX);
    }
    uword head1 = 0;
    uword plate1 = 0;
    MOP_ArgGet("headid1", &head1);
    MOP_ArgGet("plateid1", &plate1);
    MIC_GroupEntry* entries = g_console.group_entries;
    const u8 images = second ? 2 : 1;
    // The task field is left 0 here and is filled by MIC_TaskReserve below. Head and plate ids
    // keep only their low byte.
    entries[0] = {0, static_cast<u8>(head1), static_cast<u8>(plate1)};
    if (second) {
        entries[1] = {0, static_cast<u8>(MOP_ArgValueOr("headid2", 0)),
                      static_cast<u8>(MOP_ArgValueOr("plateid2", plate1))};
    }
    u16 status = MIC_TaskReserve(&entries[0].task);
    if (status != 0)
        return MOP_CommandComplete(c, status);
    if (second) {
        status = MIC_TaskReserve(&entries[1].task);
        if (status != 0) {
            if (MIC_TaskFree(entries[0].task) != 0)
                MOP_Printf(c, MICMOP_CLASS, "Could not free task during <group start> failure\n");
            return MOP_CommandComplete(c, status);
        }
    }
    status = MIC_GroupStart(index, images, entries);
    if (status != 0) {
        if (MIC_TaskFree(entries[0].task) != 0)
            MOP_Printf(c, MICMOP_CLASS, "Could not free task 0 during <group start> failure\n");
        if (second && MIC_TaskFree(entries[1].task) != 0)
            MOP_Printf(c, MICMOP_CLASS, "Could not free task 1 during <group start> failure\n");
    }
    return MOP_CommandComplete(c, status);
}

u16 MICMOP_GroupEnd(MopCmdContext c) {
    MOP_CommandBegin(c, "group end", MICMOP_TIMEOUT, 0);
    u8 index = 0;
    if (!MICMOP_GroupIndexGet(c, &index))
        return 0;
    // Completes immediately with the result of MIC_GroupEnd for the checked index.
    return MOP_CommandComplete(c, MIC_GroupEnd(index));
}

// ---- The command block --------------------------------------------------------------------------

constexpr u8 OPT = MOP_OPTIONAL;
// Marks a node whose help text holds two strings separated by "\0", as in the taskid node under
// "image".
constexpr u8 TWO = MOP_SECOND_HELP;
// In the table below the number is the node's depth. Nodes with a null handler cannot end a
// command: "group start" needs index, headid1 and plateid1 before it runs.
constexpr u8 ACC = MICMOP_ACCESS;

// clang-format off
constexpr MopCmdNode MICMOP_Commands[] = {
    MOP_KEY(1, "image", ACC, MICMOP_ImageStatusShow, "Display current image status"),
    MOP_ARG(2,   "taskid", MOP_UNSIGNED_INTEGER, ACC, MICMOP_TaskIdSet, "ID of task\0Set active task id", TWO),
    MOP_KEY(2,   "start", ACC, MICMOP_ImageStart, "Start new image"),
    MOP_ARG(3,     "taskid", MOP_UNSIGNED_INTEGER, ACC, MICMOP_ImageStart, "ID of task", OPT),
    MOP_ARG(4,       "mainscan", MOP_UNSIGNED_INTEGER, ACC, MICMOP_ImageStart, "Mainscan dimension of media in microns", OPT),
    MOP_KEY(5,         "mediapending", ACC, MICMOP_ImageStart, "Media loading is pending", OPT),
    MOP_KEY(6,           "datapending", ACC, MICMOP_ImageStart, "Data transfer is pending", OPT),
    MOP_KEY(2,   "params", ACC, MICMOP_ImageParamsShow, "Display image parameters"),
    MOP_ARG(3,     "taskid", MOP_UNSIGNED_INTEGER, ACC, MICMOP_ImageParamsShow, "ID of task to display status of", OPT),
    MOP_KEY(2,   "update", ACC, MICMOP_ImageUpdate, "Update image parameters"),
    MOP_ARG(3,     "taskid", MOP_UNSIGNED_INTEGER, ACC, MICMOP_ImageUpdate, "ID of image task to update parameters for", OPT),
    MOP_KEY(4,       "loaded", ACC, MICMOP_ImageUpdate, "Media loading is complete", OPT),
    MOP_KEY(5,         "dataready", ACC, MICMOP_ImageUpdate, "Data transfer may now be initiated", OPT),
    MOP_KEY(2,   "cancel", ACC, MICMOP_ImageCancel, "Cancel active image"),
    MOP_ARG(3,     "taskid", MOP_UNSIGNED_INTEGER, ACC, MICMOP_ImageCancel, "ID of image task to cancel", OPT),
    MOP_KEY(2,   "end", ACC, MICMOP_ImageEnd, "End active image"),
    MOP_ARG(3,     "taskid", MOP_UNSIGNED_INTEGER, ACC, MICMOP_ImageEnd, "ID of image task to end", OPT),
    MOP_KEY(2,   "flush", MICMOP_ACCESS_FLUSH, MICMOP_Flush, "Flush all images"),
    MOP_KEY(3,     "end", MICMOP_ACCESS_FLUSH, MICMOP_FlushEnd, "Flush end"),
    MOP_KEY(2,   "stats", ACC, MICMOP_StatsShow, "Display image statistics"),
    MOP_KEY(3,     "clear", ACC, MICMOP_StatsClear, "Reset image statistics to zero"),
    MOP_KEY(2,   "parm", ACC, MICMOP_ParmShow, "Display global image override parameters"),
    MOP_ARG(3,     "param", MOP_TOKEN, ACC, MICMOP_ParmGet, "Name of parameter to set/get"),
    MOP_ARG(4,       "value", MOP_INTEGER, ACC, MICMOP_ParmSet, "Override value for parameter"),
    MOP_KEY(4,       "default", ACC, MICMOP_ParmDefault, "No longer override this parameter"),
    MOP_KEY(1, "group", ACC, MICMOP_GroupStatusShow, "Display current group status"),
    MOP_KEY(2,   "start", ACC, nullptr, "Start new group"),
    MOP_ARG(3,     "index", MOP_UNSIGNED_INTEGER, ACC, nullptr, "Group index"),
    MOP_ARG(4,       "headid1", MOP_UNSIGNED_8, ACC, nullptr, "Head identifier of first image"),
    MOP_ARG(5,         "plateid1", MOP_UNSIGNED_8, ACC, MICMOP_GroupStart, "Plate identifier of first image"),
    MOP_ARG(6,           "headid2", MOP_UNSIGNED_8, ACC, MICMOP_GroupStart, "Head identifier of second image", OPT),
    MOP_ARG(7,             "plateid2", MOP_UNSIGNED_8, ACC, MICMOP_GroupStart, "Plate identifier of second image", OPT),
    MOP_KEY(2,   "end", ACC, nullptr, "End existing group"),
    MOP_ARG(3,     "index", MOP_UNSIGNED_INTEGER, ACC, MICMOP_GroupEnd, "Group index"),
};
// clang-format on
static_assert(sizeof MICMOP_Commands / sizeof MICMOP_Commands[0] == 34);

} // namespace

// Creates the console's records and registers its commands. It needs g_mic.task_count and
// group_image_max, so it must run after MICINIT_Counts. Commands are registered last, so no
// handler runs before its arrays exist.
void MICMOP_Init() {
    // Console semaphores wake waiters by priority, unlike the FIFO semaphores of the MIC records.
    MICMOP_Fatal(NU_Create_Semaphore(&g_console.flush_status.semaphore, "MICFLS", 1, NU_PRIORITY),
                 "MICMOP Flush sema alloc");
    const u8 tasks = g_mic.task_count;
    if (tasks > MICMOP_TASKS_MAX)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_BOOT, "Can only support up to 99 tasks in MIC");
    // Only the semaphores are made here. Status fields keep the fill pattern until "image start"
    // clears them.
    g_console.image_status = static_cast<MIC_ImageStatus*>(
        MICMOP_Alloc(tasks * sizeof(MIC_ImageStatus), "MICMOP Image sema alloc"));
    for (u8 t = 0; t < tasks; ++t) {
        char name[12];
        std::snprintf(name, sizeof name, "MICIS%02u", static_cast<unsigned>(t));
        MICMOP_Fatal(
            NU_Create_Semaphore(&g_console.image_status[t].semaphore, name, 1, NU_PRIORITY),
            "MICMOP Image sema alloc");
    }
    g_console.requesters = static_cast<MicConsoleRequester*>(
        MICMOP_Alloc(tasks * sizeof(MicConsoleRequester), "MICMOP_Init"));
    // Cleared explicitly because the fill byte is nonzero and would leave every waiting flag set.
    for (u8 t = 0; t < tasks; ++t)
        g_console.requesters[t] = {};
    g_console.group_entries = static_cast<MIC_GroupEntry*>(
        MICMOP_Alloc(g_mic.group_image_max * sizeof(MIC_GroupEntry), "MICMOP_Init"));
    g_console.flush_requester = {};
    g_console.task = 0;
    // Each slot's id equals its index, and every override starts unset.
    for (u32 i = 0; i < MICMOP_OV_COUNT; ++i)
        g_console.overrides[i] = {i, 0, 0};
    MOP_NodesRegister(MICMOP_Commands, sizeof MICMOP_Commands);
}

// A null pointer causes a warm restart. Set overrides are written in enum order while the
// parameter semaphore is held.
void MICMOP_ImageParamOverridesApply(MIC_ImageParams* params) {
    if (params == nullptr)
        ERR_FatalError(MIC_ERR_IMAGE_PARAMS, ERR_RESTART_WARM, "MICMOP_ImageParamOverridesApply");
    MICMOP_Take(&params->semaphore, "MICMOP_ImageParamOverridesApply");
    for (const MicOverride& o : g_console.overrides) {
        if (o.set != 0)
            F_OverrideApply(params, o.id, o.value);
    }
    MICMOP_Give(&params->semaphore, "MICMOP_ImageParamOverridesApply");
}

void MICMOP_ImageParamPrint(MIC_ImageParams* p, MopCmdContext c) {
    if (p == nullptr)
        ERR_FatalError(MIC_ERR_IMAGE_PARAMS, ERR_RESTART_WARM, "MICMOP_ImageParamPrint");
    // The semaphore is held for the whole printout, so the values shown come from one consistent
    // moment.
    MICMOP_Take(&p->semaphore, "MICMOP_ImageParamPrint");
    struct Line {
        const char* label;
        long value;
    };
    const Line head[] = {
        {"ImageTaskNum", p->ImageTaskNum},       {"MediaIndex", static_cast<long>(p->MediaIndex)},
        {"ProofIndex", p->ProofIndex},           {"RipByteOrder", p->RipByteOrder},
        {"ResolutionUnits", p->ResolutionUnits}, {"MscanResolution", p->MscanResolution},
    };
    const Line tail[] = {
        {"SscanResolution", p->SscanResolution},
        {"MediaType", p->MediaType},
        {"ImageSide", p->ImageSide},
        {"MediaThickness", p->MediaThickness},
        {"ImageLengthMscan", static_cast<long>(p->ImageLengthMscan)},
        {"MscanShift", p->MscanShift},
        {"MscanScale", p->MscanScale},
        {"ScanLines", static_cast<long>(p->ScanLines)},
        {"SscanShift", p->SscanShift},
        {"SscanScale", p->SscanScale},
        {"StrokeShift", p->StrokeShift},
        {"Invert", p->Invert},
        {"Mirror", p->Mirror},
        {"TestPlot", p->TestPlot},
        {"TestPatternNum", p->TestPatternNum},
        {"EdgeDetectMode", p->EdgeDetectMode},
        {"MediaLengthMscan", static_cast<long>(p->MediaLengthMscan)},
        {"MediaLengthSscan", static_cast<long>(p->MediaLengthSscan)},
        {"CassetteNumber", p->CassetteNumber},
        {"DataSource", p->DataSource},
        {"MediaPending", p->MediaPending},
        {"DataPending", p->DataPending},
        {"Gapless", p->Gapless},
        {"MediaOffsetMscan", p->MediaOffsetMscan},
        {"MediaOffsetSscan", p->MediaOffsetSscan},
        {"UnloadDrumPos", p->UnloadDrumPos},
        {"MediaCount", p->MediaCount},
        {"MediaLoadCount", p->MediaLoadCount},
        {"EdgePos", p->EdgePos},
        {"EdgeMscanPos", static_cast<long>(p->EdgeMscanPos)},
        {"EdgeMscanOffset", static_cast<long>(p->EdgeMscanOffset)},
        {"Portrait", p->Portrait},
        {"SeamCount", p->SeamCount},
        {"SlOverImpression", static_cast<long>(p->SlOverImpression)},
        {"StackLocations", p->StackLocations},
        {"ForceStrokeCal", p->ForceStrokeCal},
        {"LeaveCarriage", p->LeaveCarriage},
        {"LeaveDrumSpinning", p->LeaveDrumSpinning},
        {"CheckImageCRC", p->CheckImageCRC},
        {"MediaInstance", p->MediaInstance},
    };
    MOP_Printf(c, MICMOP_CLASS, "\nImage parameters\n");
    MOP_Printf(c, MICMOP_CLASS, "================\n");
    for (const Line& line : head)
        MOP_Printf(c, MICMOP_CLASS, "%-18s= %ld\n", line.label, line.value);
    // Printed apart from the numeric lines because it uses the console's "%y" conversion, with the
    // field cast to s32.
    MOP_Printf(c, MICMOP_CLASS, "MscanResolutionPflt=%y\n",
               static_cast<s32>(p->MscanResolutionPflt));
    for (const Line& line : tail)
        MOP_Printf(c, MICMOP_CLASS, "%-18s= %ld\n", line.label, line.value);
    // Seam rectangles are printed only when the count is nonzero and the seam array exists.
    if (p->SeamCount != 0 && p->seams != nullptr) {
        for (u16 i = 0; i < p->SeamCount; ++i) {
            const MIC_Seam& seam = p->seams[i];
            const int n = i;
            MOP_Printf(c, MICMOP_CLASS, "Seam Rect %3d Type      = %10lu\n", n,
                       static_cast<ul>(seam.Type));
            MOP_Printf(c, MICMOP_CLASS, "Seam Rect %3d OffsetX1  = %y\n", n, seam.OffsetX1);
            MOP_Printf(c, MICMOP_CLASS, "Seam Rect %3d OffsetY1  = %y\n", n, seam.OffsetY1);
            MOP_Printf(c, MICMOP_CLASS, "Seam Rect %3d OffsetX2  = %y\n", n, seam.OffsetX2);
            MOP_Printf(c, MICMOP_CLASS, "Seam Rect %3d OffsetY2  = %y\n", n, seam.OffsetY2);
        }
    }
    MOP_Printf(c, MICMOP_CLASS, "NoPlot          = %lu\n", static_cast<ul>(p->NoPlot));
    MICMOP_Give(&p->semaphore, "MICMOP_ImageParamPrint");
}

// Adds one to the persistent counter for the kind given. A kind past the table uses the
// MIC_STATS_ERROR entry. A failed read or write causes a warm restart. The u32 count wraps to 0
// after 4294967295.
void MICUTIL_ImageStatsUpdate(u32 kind) {
    struct Kind {
        const char* name;
        u16 key;
    };
    // clang-format off
    static constexpr Kind KINDS[] = {
        {"Success",     MIC_KEY_SUCCESS},
        {"Error",       MIC_KEY_ERROR},
        {"Cancelled",   MIC_KEY_CANCEL},
        {"Test",        MIC_KEY_TEST},
        {"False Edge",  MIC_KEY_FALSE_EDGE},
        {"Failed Edge", MIC_KEY_FAILED_EDGE},
    };
    // clang-format on
    const Kind& k = kind < sizeof KINDS / sizeof KINDS[0] ? KINDS[kind] : KINDS[MIC_STATS_ERROR];
    VBS_Printf(MICMOP_DEBUG, "Updating image stats, with '%s'(%lu)\n", k.name,
               static_cast<ul>(kind));
    u32 count = 0;
    if (PRM_ParameterGet(k.key, &count, sizeof count) != 0)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM,
                       "MICUTIL_ImageStatsUpdate -> Failed to read stats");
    ++count;
    if (PRM_ParameterSet(k.key, &count, sizeof count) != 0)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM,
                       "MICUTIL_ImageStatsUpdate -> Failed to write stats");
}
