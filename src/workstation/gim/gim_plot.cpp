// The workstation's "Plot Start" and "Plot End": image the media already on the drum without an
// image job's media handling. Plot Start reserves an image task, fills the plot's image
// parameters from the command and the drum media and starts the plot engine's Plot sequence;
// the engine's progress becomes the task's image status. Plot End closes the task.

#include <cstring>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/nuc/nuc.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "media/mds/mds.h"
#include "plot/mpc/mpc.h"
#include "workstation/gim/gim_flush.h"
#include "workstation/gim/gim_private.h"
#include "workstation/mic/mic.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"

namespace {

// Verbosity classes of this file's console messages: DEBUG traces the parsed parameters and engine
// states, EXPERT reports errors and unexpected engine input.
constexpr VbsMsgId GIMPLOT_DEBUG = VBS_DEBUG | GIM_SUBSYSTEM_ID;
constexpr VbsMsgId GIMPLOT_EXPERT = VBS_EXPERT | GIM_SUBSYSTEM_ID;

constexpr const char* GIMPLOT_SOURCE = "Src\\GIMplot";
constexpr const char* GIMPLOT_NAME = "Plot";
// Every plot runs on this head number; both MPC_PlotStart and MPC_EventProcess are called with it.
constexpr u8 GIMPLOT_HEAD = 1;
// Value of g_gimplot.task while no plot lives; Plot Start refuses while the task differs from it,
// and the engine callback drops progress once it is set back.
constexpr u8 GIMPLOT_NO_TASK = 0xFF;
// Length of one kernel timer tick in microseconds, used to turn the update interval from
// milliseconds into ticks.
constexpr u32 GIMPLOT_TICK_US = 50000;

// Entries of Plot Start.
constexpr u16 ENTRY_MEDIA_INSTANCE = 1;
constexpr u16 ENTRY_IMAGE_INSTANCE = 2;
constexpr u16 ENTRY_MSCAN_SHIFT = 8;
constexpr u16 ENTRY_SSCAN_SHIFT = 9;
constexpr u16 ENTRY_PREPLOT = 14;
constexpr u16 ENTRY_TEST_PATTERN = 19;
constexpr u16 ENTRY_INTERVAL = 23;
constexpr u16 ENTRY_MSCAN_RESOLUTION = 25;
constexpr u16 ENTRY_SSCAN_RESOLUTION = 26;
constexpr u16 ENTRY_MSCAN_SIZE = 27;
constexpr u16 ENTRY_SSCAN_SIZE = 28;
constexpr u16 ENTRY_DATA_SOURCE = 29;

// The parameter flag word and the two combinations a plot may name.
constexpr u16 FLAG_IMAGE_INSTANCE = 0x001;
constexpr u16 FLAG_MEDIA_INSTANCE = 0x002;
constexpr u16 FLAG_MSCAN_RESOLUTION = 0x004;
constexpr u16 FLAG_SSCAN_RESOLUTION = 0x008;
constexpr u16 FLAG_MSCAN_SIZE = 0x010;
constexpr u16 FLAG_SSCAN_SIZE = 0x020;
constexpr u16 FLAG_TEST_PATTERN = 0x080;
constexpr u16 FLAG_DATA_SOURCE = 0x100;
// After parsing, the flags must equal exactly one of these. 0x0BF is the six image, media,
// resolution and size flags (0x03F) plus the test pattern (0x080), and 0x13F is 0x03F plus the
// data source (0x100). A command naming both test pattern and data source, or lacking any of the
// six, is rejected.
constexpr u16 GIMPLOT_WITH_TEST_PATTERN = 0x0BF;
constexpr u16 GIMPLOT_WITH_DATA_SOURCE = 0x13F;

// Preplot option bits.
constexpr u32 PREPLOT_FORCE_STROKE_CAL = 1;
// Each bit maps to a 0/1 field of the parameters in GIMPLOT_EntriesRead; other bits are ignored.
constexpr u32 PREPLOT_LEAVE_CARRIAGE = 2;
constexpr u32 PREPLOT_LEAVE_DRUM_SPINNING = 4;

// Microns to inches, as the engine's single-precision constant.
constexpr float GIMPLOT_MICRONS_TO_INCHES = 0.00003937008f;

// Image status and GUI states of a plot.
constexpr u16 GUI_EDGE_DETECT = 288;
constexpr u16 GUI_IMAGING = 304;
constexpr u16 GUI_EXPOSURE_COMPLETE = 320;
constexpr u16 GUI_UNKNOWN = 16;

// The single plot that may live at a time.
struct GimplotState {
    // Allocated once by GIMPLOT_Initialize and reused by every plot; the engine receives this same
    // pointer at start and with each event.
    MIC_ImageParams* params; // "GIMPLTS1" guards it
    u8 task;                 // the plot's image task; GIMPLOT_NO_TASK while none lives
};

GimplotState g_gimplot = {nullptr, GIMPLOT_NO_TASK};

// Fatal internal errors of this file ask for a warm restart and carry this file's source tag and
// line.
void GIMPLOT_Fatal(const char* text) {
    ERR_FatalErrorAt(GIM_ERR_INTERNAL, ERR_RESTART_WARM, text, GIMPLOT_SOURCE, __LINE__);
}

// Kernel calls whose failure is not returned to a caller: any status other than NU_SUCCESS is
// fatal.
void GIMPLOT_Kernel(STATUS status) {
    if (status != NU_SUCCESS)
        GIMPLOT_Fatal("ERR_NUC_NOFAIL()");
}

// Expiry routine of a task's status timer: it only posts GIM_MSG_PLOT_STATUS with the index the
// kernel passes, so the status work runs in the GIM task. A failed post is fatal.
void GIMPLOT_TimerExpired(UNSIGNED index) {
    if (GIMCORE_Post(GIM_MSG_PLOT_STATUS, false, 1, index) != 0)
        ERR_FatalErrorAt(GIM_ERR_INTERNAL, ERR_RESTART_WARM, "GIMPLOT_ImageStatusTimerExpired",
                         GIMPLOT_SOURCE, __LINE__);
}

// Sets a task's status and GUI state; the image status goes out when either changed or when a
// message is attached (the imaging error it carries).
void GIMPLOT_StatusSet(u8 task, u16 status, u16 gui, MsgRecord* message) {
    // The comparison and both stores happen under the record's status semaphore, so the status and
    // GUI state change as a pair.
    GimImageTask& record = g_gim.tasks[task];
    GIMPLOT_Kernel(NU_Obtain_Semaphore(&record.status.semaphore, NU_SUSPEND));
    const bool changed = record.status.status != status || record.status.gui_state != gui;
    record.status.status = status;
    record.status.gui_state = gui;
    GIMPLOT_Kernel(NU_Release_Semaphore(&record.status.semaphore));
    // A message is forwarded even when nothing changed, since it carries the imaging error; for
    // example, a second error with the same status still reaches the GIM task.
    if (message != nullptr)
        GIMCORE_ImageStatusChangeCB(task, message);
    else if (changed)
        GIMCORE_ImageStatusChangeCB(task, nullptr);
}

// Answers an engine state with an event on the plot's head and the shared parameters. A nonzero
// result is only logged, and the plot is not stopped or marked in error.
void GIMPLOT_EventSend(u32 event) {
    const u16 status = MPC_EventProcess(GIMPLOT_HEAD, event, g_gimplot.params);
    if (status != 0)
        VBS_Printf(GIMPLOT_EXPERT, "%s: Error %.4u detected\n", "MPC Plot Callback",
                   static_cast<unsigned>(status));
}

// The plot engine's progress, on the engine's task. The data word names the plot's task.
void GIMPLOT_Callback(MsgRecord* message, uword data) {
    // The data word is the task number handed to MPC_PlotStart.
    const u8 task = static_cast<u8>(data);
    // Progress for a task out of range or not the living plot, such as a callback arriving after
    // Plot End cleared g_gimplot.task, is logged and released with no status change.
    if (task >= g_gim.task_count || task != g_gimplot.task) {
        VBS_Printf(GIMPLOT_EXPERT, "%s: Unknown Image Task ID.\n", "MPC Plot Callback");
        MSG_Release(message);
        VBS_Printf(GIMPLOT_EXPERT, "%s: Error %.4u detected\n", "MPC Plot Callback",
                   static_cast<unsigned>(GIM_ERR_TASK_ID));
        return;
    }
    u16 type = 0;
    MSG_TypeGet(message, &type);
    // For a state message only the state code is needed, so the message is released before the
    // state is handled.
    if (type == MSG_TYPE_STATE) {
        u16 state = 0;
        MSG_StateGet(message, &state);
        if (MSG_Release(message) != 0)
            GIMPLOT_Fatal("ERR_NOFAIL()");
        VBS_Printf(GIMPLOT_DEBUG, "%s: state code = %u, arg = %8p\n", "MPC Plot Callback",
                   static_cast<unsigned>(state), static_cast<void*>(nullptr));
        switch (state) {
        case MPC_STATE_COMPLETE:
            GIMPLOT_StatusSet(task, MIC_IMAGE_IMAGE_COMPLETE, GUI_EXPOSURE_COMPLETE, nullptr);
            break;
        // The parameters were filled before MPC_PlotStart, so the request is answered at once.
        case MPC_STATE_PARAMETERS_WANTED:
            GIMPLOT_EventSend(MPC_EVENT_PLOT_PARAMETERS_READY);
            break;
        // The media is already on the drum and no data path is prepared here, so both readiness
        // events go out at once, media first.
        case MPC_STATE_PLOT_INITIALIZED:
            GIMPLOT_EventSend(MPC_EVENT_MEDIA_READY);
            GIMPLOT_EventSend(MPC_EVENT_DATAPATH_READY);
            break;
        case MPC_STATE_EDGE_FOUND:
        case MPC_STATE_IMAGING:
            GIMPLOT_StatusSet(task, MIC_IMAGE_IMAGING, GUI_IMAGING, nullptr);
            break;
        // The engine waiting for data is shown as ready for SCSI data, with the edge detect GUI
        // state.
        case MPC_STATE_DATA_WANTED:
            GIMPLOT_StatusSet(task, MIC_IMAGE_READY_FOR_SCSI_DATA, GUI_EDGE_DETECT, nullptr);
            break;
        case MPC_STATE_IMAGING_COMPLETE:
            GIMPLOT_StatusSet(task, MIC_IMAGE_EXPOSURE_COMPLETE, GUI_EXPOSURE_COMPLETE, nullptr);
            break;
        default:
            VBS_Printf(GIMPLOT_EXPERT, "%s: unknown message state value %.4u ignored.\n",
                       "MPC Plot Callback", static_cast<unsigned>(state));
            break;
        }
    } else if (type == MSG_TYPE_ERROR) {
        u16 code = 0;
        MSG_StateGet(message, &code);
        ERR_ErrorMonitorPrint(code, "GIMPLOT: MPC Callback returned error");
        // The GIM task records the error from the message and releases it.
        GIMPLOT_StatusSet(task, MIC_IMAGE_ERROR, GUI_UNKNOWN, message);
    } else {
        // A message of any other type is released and the plot is marked in error without a
        // message, so no error code is recorded.
        VBS_Printf(GIMPLOT_EXPERT, "%s: unrecognized message type\n", "MPC Plot Callback");
        if (MSG_Release(message) != 0)
            GIMPLOT_Fatal("ERR_NOFAIL()");
        GIMPLOT_StatusSet(task, MIC_IMAGE_ERROR, GUI_UNKNOWN, nullptr);
    }
}

// The answer of the engine's shutdown at Plot End: nothing waits for it.
void GIMPLOT_ShutdownCallback(MsgRecord* message, uword) {
    // The shutdown answer, if any, is released unread.
    if (message != nullptr)
        MSG_Release(message);
}

// ---- Plot Start ---------------------------------------------------------------------------------

struct GimplotRequest {
    // Collects the FLAG_ bit of each entry found; GIMPLOT_EntriesRead checks it against the two
    // allowed combinations.
    u16 flags;
    u16 image_instance;
    u16 media_instance;
    u32 mscan_size;
    u32 sscan_size;
    // GIMPLOT_Start presets 1 ms; 0 leaves the status timer off.
    u32 interval; // milliseconds
};

// One entry of Plot Start: its id, the name passed to GIM_EntryRead, and its flag bit. Optional
// entries have flag 0 and take no part in the combination check.
struct GimplotEntry {
    u16 id;
    const char* name;
    u16 flag;
};

// clang-format off
constexpr GimplotEntry GIMPLOT_ENTRIES[] = {
    {ENTRY_IMAGE_INSTANCE, "VA_IMAGE_INSTANCE_ID", FLAG_IMAGE_INSTANCE},
    {ENTRY_MEDIA_INSTANCE, "VA_MEDIA_INSTANCE_ID", FLAG_MEDIA_INSTANCE},
    {ENTRY_MSCAN_RESOLUTION, "VA_MAINSCAN_RESOLUTION", FLAG_MSCAN_RESOLUTION},
    {ENTRY_SSCAN_RESOLUTION, "VA_SUBSCAN_RESOLUTION", FLAG_SSCAN_RESOLUTION},
    {ENTRY_MSCAN_SIZE, "VA_IMAGE_MAINSCAN_SIZE", FLAG_MSCAN_SIZE},
    {ENTRY_SSCAN_SIZE, "VA_IMAGE_SUBSCAN_SIZE", FLAG_SSCAN_SIZE},
    {ENTRY_PREPLOT, "VA_PREPLOT_OPTIONS", 0},
    {ENTRY_TEST_PATTERN, "VA_TEST_PATTERN", FLAG_TEST_PATTERN},
    {ENTRY_DATA_SOURCE, "VA_DATA_SOURCE", FLAG_DATA_SOURCE},
    {ENTRY_MSCAN_SHIFT, "VA_MAINSCAN_SHIFT", 0},
    {ENTRY_SSCAN_SHIFT, "VA_SUBSCAN_SHIFT", 0},
    {ENTRY_INTERVAL, "VA_UPDATE_INTERVAL", 0},
};
// clang-format on

// Reads the entries into the plot's parameters (its semaphore held) and the request.
u16 GIMPLOT_EntriesRead(GimParamList list, MIC_ImageParams* p, GimplotRequest* r) {
    VBS_Printf(GIMPLOT_DEBUG,
               "******************************************************************\n");
    VBS_Printf(GIMPLOT_DEBUG, "PLOT Start: Parsing image parameters\n");
    // Entries are read in table order. A read error returns at once, leaving the fields of earlier
    // entries already written into the parameters.
    for (const GimplotEntry& e : GIMPLOT_ENTRIES) {
        bool found = false;
        u32 value = 0;
        const u16 status = GIM_EntryRead(list, e.id, e.name, &found, &value);
        if (status != 0)
            return status;
        if (!found)
            continue;
        r->flags |= e.flag;
        // Both copies exist only for printing. signed_value reads the word as s32, so a shift of
        // 0xFFFFFFF6 prints as -10.
        const int n = static_cast<int>(value);
        const long signed_value = static_cast<long>(static_cast<s32>(value));
        switch (e.id) {
        case ENTRY_IMAGE_INSTANCE:
            r->image_instance = static_cast<u16>(value);
            VBS_Printf(GIMPLOT_DEBUG, "%s: Image Instance       = %d\n", GIMPLOT_NAME, n);
            break;
        case ENTRY_MEDIA_INSTANCE:
            r->media_instance = static_cast<u16>(value);
            VBS_Printf(GIMPLOT_DEBUG, "%s: Media Instance       = %d\n", GIMPLOT_NAME, n);
            break;
        case ENTRY_MSCAN_RESOLUTION:
            p->MscanResolution = static_cast<u16>(value);
            VBS_Printf(GIMPLOT_DEBUG, "%s: Mainscan Resolution  = %d\n", GIMPLOT_NAME, n);
            break;
        case ENTRY_SSCAN_RESOLUTION:
            p->SscanResolution = static_cast<u16>(value);
            VBS_Printf(GIMPLOT_DEBUG, "%s: Subscan Resolution   = %d\n", GIMPLOT_NAME, n);
            break;
        case ENTRY_MSCAN_SIZE:
            r->mscan_size = value;
            VBS_Printf(GIMPLOT_DEBUG, "%s: Image Mainscan Size  = %ld microns\n", GIMPLOT_NAME,
                       static_cast<long>(value));
            break;
        case ENTRY_SSCAN_SIZE:
            r->sscan_size = value;
            VBS_Printf(GIMPLOT_DEBUG, "%s: Image Subscan Size   = %ld microns\n", GIMPLOT_NAME,
                       static_cast<long>(value));
            break;
        // For example, value 5 sets ForceStrokeCal and LeaveDrumSpinning and clears LeaveCarriage.
        case ENTRY_PREPLOT:
            p->ForceStrokeCal = (value & PREPLOT_FORCE_STROKE_CAL) != 0 ? 1 : 0;
            p->LeaveCarriage = (value & PREPLOT_LEAVE_CARRIAGE) != 0 ? 1 : 0;
            p->LeaveDrumSpinning = (value & PREPLOT_LEAVE_DRUM_SPINNING) != 0 ? 1 : 0;
            VBS_Printf(GIMPLOT_DEBUG, "%s: Preplot options      = %.4X\n", GIMPLOT_NAME,
                       static_cast<unsigned>(value));
            break;
        // TestPlot is set only when a test pattern is named; otherwise it keeps the default given
        // by MIC_ImageParamDefaultsSet.
        case ENTRY_TEST_PATTERN:
            p->TestPatternNum = static_cast<u8>(value);
            p->TestPlot = 1;
            VBS_Printf(GIMPLOT_DEBUG, "%s: Test Pattern Number  = %d\n", GIMPLOT_NAME, n);
            break;
        case ENTRY_DATA_SOURCE:
            p->DataSource = static_cast<u8>(value);
            VBS_Printf(GIMPLOT_DEBUG, "%s: Data Source          = %d\n", GIMPLOT_NAME, n);
            break;
        case ENTRY_MSCAN_SHIFT:
            p->MscanShift = static_cast<s32>(value);
            VBS_Printf(GIMPLOT_DEBUG, "%s: Mainscan Shift       = %ld microns\n", GIMPLOT_NAME,
                       signed_value);
            break;
        case ENTRY_SSCAN_SHIFT:
            p->SscanShift = static_cast<s32>(value);
            VBS_Printf(GIMPLOT_DEBUG, "%s: Subscan Shift        = %ld microns\n", GIMPLOT_NAME,
                       signed_value);
            break;
        // ENTRY_INTERVAL is the only table id without its own case.
        default:
            r->interval = value;
            VBS_Printf(GIMPLOT_DEBUG, "%s: Update interval      = %d milliseconds\n", GIMPLOT_NAME,
                       n);
            break;
        }
    }
    // The combination is checked only after every entry was read, so a refused command may still
    // have changed the parameters.
    if (r->flags != GIMPLOT_WITH_TEST_PATTERN && r->flags != GIMPLOT_WITH_DATA_SOURCE)
        return GIM_ERR_ARGUMENT_COMBINATION;
    VBS_Printf(GIMPLOT_DEBUG, "%s: Command Parameter Flags = %.4X\n", GIMPLOT_NAME,
               static_cast<unsigned>(r->flags));
    return 0;
}

// Pixels of a length at a resolution (dots per inch), rounded to the nearest.
u32 GIMPLOT_Pixels(u32 resolution, u32 microns) {
    // The product is taken in u32 before becoming a float. For example, 2400 dpi and 254000
    // microns give 609600000, times the constant is about 24000.0, which rounds to 24000 pixels.
    const float product = static_cast<float>(resolution * microns) * GIMPLOT_MICRONS_TO_INCHES;
    // Adding 0.5 and truncating rounds a non-negative length to the nearest pixel: 1234.5 gives
    // 1235, 1234.4 gives 1234.
    return static_cast<u32>(product + 0.5);
}

// Fills the media fields of the parameters from the arguments of the drum media.
void GIMPLOT_MediaCopy(MIC_ImageParams* p, const MDS_Arguments& a, const GimplotRequest& r) {
    p->MediaInstance = r.media_instance;
    p->MediaType = static_cast<u8>(a.media_type);
    p->MediaIndex = a.media_index;
    p->ProofIndex = a.proof_index;
    p->StackLocations = static_cast<u8>(a.stack_locations);
    p->MediaLengthMscan = a.mainscan_um;
    p->MediaLengthSscan = a.subscan_um;
    p->MediaThickness = static_cast<u16>(a.thickness);
    p->MediaCount = a.media_stacks;
    p->CassetteNumber = a.bay;
    // Image side and plate id are fixed for every plot.
    p->ImageSide = 0;
    p->plate_id = 1;
    const u32 pixels = GIMPLOT_Pixels(p->MscanResolution, r.mscan_size);
    // The mainscan length is rounded up to a multiple of 32 pixels: 24001 becomes 24032, while
    // 24000 stays.
    p->ImageLengthMscan = (pixels + 31u) / 32u * 32u;
    // The scan lines are not rounded up.
    p->ScanLines = GIMPLOT_Pixels(p->SscanResolution, r.sscan_size);
}

// Closes the living plot: the engine is shut down unless the plot completed (or the caller's
// flush shuts it down), the status timer stops and the task is freed with its record.
u16 GIMPLOT_Close(bool shutdown) {
    // Needs a living plot; both callers check g_gimplot.task first.
    const u8 task = g_gimplot.task;
    GimImageTask& record = g_gim.tasks[task];
    GIMPLOT_Kernel(NU_Obtain_Semaphore(&record.status.semaphore, NU_SUSPEND));
    const u16 image_status = record.status.status;
    GIMPLOT_Kernel(NU_Release_Semaphore(&record.status.semaphore));
    // A completed plot's engine is left alone. The shutdown's answer goes to
    // GIMPLOT_ShutdownCallback and is not awaited.
    if (shutdown && image_status != MIC_IMAGE_IMAGE_COMPLETE)
        MPC_PlotShutdown(0, GIMPLOT_ShutdownCallback);
    // The timer stops before the task is freed, so no further expiry posts status for it.
    GIMPLOT_Kernel(NU_Control_Timer(&record.timer, NU_DISABLE_TIMER));
    // The task is cleared before it is freed, so a late engine callback for it fails the check in
    // GIMPLOT_Callback.
    g_gimplot.task = GIMPLOT_NO_TASK;
    // The record is cleared whatever MIC_TaskFree answers, and its status is returned.
    const u16 status = MIC_TaskFree(task);
    GIMPLOT_Kernel(NU_Obtain_Semaphore(&record.status.semaphore, NU_SUSPEND));
    record.image_id = 0;
    record.status.status = 0;
    record.status.gui_state = 0;
    GIMPLOT_Kernel(NU_Release_Semaphore(&record.status.semaphore));
    return status;
}

u16 GIMPLOT_Start(u8 handle) {
    // The parameters belong to the running plot until its Plot End.
    if (g_gimplot.task != GIMPLOT_NO_TASK)
        return GIM_ERR_ARGUMENT_COMBINATION;
    // The shared parameters are reset to defaults before the lockout check, so even a refused Plot
    // Start discards the previous plot's values.
    MIC_ImageParams* p = g_gimplot.params;
    MIC_ImageParamDefaultsSet(p);
    if (WMD_IsServiceLockout())
        return GIM_ERR_LOCKOUT;
    u8* data = nullptr;
    u16 length = 0;
    if (WMD_RequestDataGet(handle, &data, &length) != 0 || data == nullptr)
        return GIM_ERR_INTERNAL;
    GimplotRequest r{};
    // With no interval entry, 1 ms gives 1000/50000 = 0 ticks, which is raised to one tick.
    r.interval = 1;
    // The semaphore is held across the whole parse, since the entries are written straight into
    // the shared parameters.
    GIMPLOT_Kernel(NU_Obtain_Semaphore(&p->semaphore, NU_SUSPEND));
    u16 status = GIMPLOT_EntriesRead({data, length}, p, &r);
    GIMPLOT_Kernel(NU_Release_Semaphore(&p->semaphore));
    if (status != 0)
        return status;
    MDS_Arguments drum{};
    // The drum must hold media whose arguments can be read, and its instance must equal the one
    // the command names.
    if (!MDS_DrumMediaArgumentsGet(&drum))
        return GIM_ERR_MEDIA_INSTANCE;
    u16 on_drum = 0;
    status = MDS_DrumMediaInstanceGet(&on_drum);
    if (status != 0)
        return status;
    if (on_drum != r.media_instance)
        return GIM_ERR_MEDIA_INSTANCE;

    MDS_Arguments* arguments = nullptr;
    // A task is reserved only when the arguments were taken, and the media fields are copied only
    // when both succeeded.
    status = MDS_ArgumentsTake(&arguments);
    u8 task = GIMPLOT_NO_TASK;
    if (status == 0)
        status = MIC_TaskReserve(&task);
    if (status == 0) {
        GIMPLOT_Kernel(NU_Obtain_Semaphore(&p->semaphore, NU_SUSPEND));
        GIMPLOT_MediaCopy(p, *arguments, r);
        GIMPLOT_Kernel(NU_Release_Semaphore(&p->semaphore));
    }
    // Its fields are copied: the arguments record goes back at once.
    if (arguments != nullptr)
        MDS_ArgumentsRelease(&arguments);
    // On either failure the arguments are already released, and no task was reserved unless
    // MIC_TaskReserve succeeded.
    if (status != 0)
        return status;

    GimImageTask& record = g_gim.tasks[task];
    g_gimplot.task = task;
    // The task record points at the shared parameters, and its image id is the command's image
    // instance, which Plot End looks up.
    record.params = p;
    record.image_id = r.image_instance;
    record.error = 0;
    record.error_code = 0;
    // The status is set before the timer and the engine start, so the first report of the task is
    // IMAGE_STARTING.
    GIMPLOT_StatusSet(task, MIC_IMAGE_IMAGE_STARTING, GUI_IMAGING, nullptr);

    // The timer is stopped first, so a setting left from an earlier use of the task does not run
    // on.
    GIMPLOT_Kernel(NU_Control_Timer(&record.timer, NU_DISABLE_TIMER));
    if (r.interval > 0) {
        // Shorter intervals than a tick run every tick.
        UNSIGNED ticks = r.interval * 1000u / GIMPLOT_TICK_US;
        if (ticks == 0)
            ticks = 1;
        GIMPLOT_Kernel(
            NU_Reset_Timer(&record.timer, GIMPLOT_TimerExpired, ticks, ticks, NU_ENABLE_TIMER));
    }
    // The engine writes its progress straight into the task's status, starting at
    // percent_complete.
    auto* progress = reinterpret_cast<MPC_ProgressRecord*>(&record.status.percent_complete);
    // The task number goes in as the data word that GIMPLOT_Callback receives back.
    status = MPC_PlotStart(GIMPLOT_HEAD, p, progress, task, GIMPLOT_Callback);
    // When the engine does not start, the timer stops, the record is cleared, and the task is
    // freed, so a later Plot Start may try again.
    if (status != 0) {
        // Nothing runs: the task goes back with its record.
        GIMPLOT_Kernel(NU_Control_Timer(&record.timer, NU_DISABLE_TIMER));
        record.image_id = 0;
        record.status.status = 0;
        record.status.gui_state = 0;
        g_gimplot.task = GIMPLOT_NO_TASK;
        MIC_TaskFree(task);
    }
    return status;
}

u16 GIMPLOT_End(u8 handle) {
    u8* data = nullptr;
    u16 length = 0;
    if (WMD_RequestDataGet(handle, &data, &length) != 0 || data == nullptr)
        return GIM_ERR_INTERNAL;
    bool found = false;
    u32 value = 0;
    // Only the image instance is read, and found is not checked, so a command without it looks up
    // instance 0.
    u16 status =
        GIM_EntryRead({data, length}, ENTRY_IMAGE_INSTANCE, "VA_IMAGE_INSTANCE_ID", &found, &value);
    if (status != 0)
        return status;
    VBS_Printf(GIMPLOT_DEBUG, "%s: Image Instance = %d\n", "Plot End", static_cast<int>(value));
    u8 task = 0;
    status = GIM_ImageTaskFind(static_cast<u16>(value), &task);
    if (status != 0)
        return status;
    // Only the plot's own task is closed here; an image job ends with Img End.
    if (task != g_gimplot.task)
        return GIM_ERR_IMAGE_ID;
    // The engine is asked to shut down unless the plot already completed.
    return GIMPLOT_Close(true);
}

// Each command is answered once: an empty response on success, otherwise the status as the
// command's error.
void GIMPLOT_Answer(u8 handle, u16 status) {
    if (status != 0)
        WMD_CommandErrorSend(handle, status);
    else
        WMD_CommandResponseSend(handle, nullptr, 0);
}

} // namespace

// Runs before any plot command: the parameters come from the system pool without waiting, and
// failure asks for a boot restart.
void GIMPLOT_Initialize() {
    void* area = nullptr;
    if (NU_Allocate_Memory(NUC_SystemPoolGet(), &area, sizeof(MIC_ImageParams), NU_NO_SUSPEND) !=
        NU_SUCCESS)
        ERR_FatalErrorAt(GIM_ERR_INTERNAL, ERR_RESTART_BOOT, "GIMPLOT_Initialize", GIMPLOT_SOURCE,
                         __LINE__);
    // Zeroed here; each Plot Start sets the defaults again.
    std::memset(area, 0, sizeof(MIC_ImageParams));
    g_gimplot.params = static_cast<MIC_ImageParams*>(area);
    // The semaphore lives inside the parameters it guards, with count 1 and FIFO order.
    if (NU_Create_Semaphore(&g_gimplot.params->semaphore, "GIMPLTS1", 1, NU_FIFO) != NU_SUCCESS)
        ERR_FatalErrorAt(GIM_ERR_INTERNAL, ERR_RESTART_BOOT,
                         "GIMPLOT_Initialize -- can't create semaphore", GIMPLOT_SOURCE, __LINE__);
    g_gimplot.task = GIMPLOT_NO_TASK;
}

u16 GIMPLOT_FlushReset() {
    // Before GIMPLOT_Initialize there is nothing to reset.
    if (g_gimplot.params == nullptr)
        return 0;
    // A flush ends everything under way and shuts the plot engine down itself: a living plot is
    // closed, since the flush's end forgets every image task's record.
    if (g_gimplot.task != GIMPLOT_NO_TASK)
        GIMPLOT_Close(false);
    // The count is put back to 1 whatever state interrupted holders left, before the defaults are
    // written.
    GIMPLOT_Kernel(NU_Reset_Semaphore(&g_gimplot.params->semaphore, 1));
    MIC_ImageParamDefaultsSet(g_gimplot.params);
    return 0;
}

void GIMPLOT_CB_PlotStart(u8 handle) {
    GIMPLOT_Answer(handle, GIMPLOT_Start(handle));
}

void GIMPLOT_CB_PlotEnd(u8 handle) {
    GIMPLOT_Answer(handle, GIMPLOT_End(handle));
}

// GIMPLOT_NO_TASK while no plot lives.
u8 GIMPLOT_TaskGet() {
    return g_gimplot.task;
}
