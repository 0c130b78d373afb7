// Head module: its record, start-up, parameters, start, abort, the edge
// interrupt, the laser-off timer, and the step actions that read the head,
// switch the write laser, balance the stroke, detect the edge and check the
// head's data CRC. Long head work goes to the head task (mpc_headtask.cpp);
// the imaging set-up, focus and debris actions are in mpc_headimg.cpp.

#include <cmath>

#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/prm/prm.h"
#include "framework/sta/sta.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "head/hif/hif.h"
#include "head/zeh/zeh.h"
#include "host/kernel.h"
#include "plot/mpc/mpc.h"
#include "plot/mpc/mpc_head_private.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "product/ctp/ctp.h"
#include "product/prdctp/prdctp.h"
#include "workstation/mic/mic.h"
#include "workstation/mpi/mpi.h"

// Drives the plot engine's imaging head through a table of head calls, and keeps one shared head
// record that the step actions read and update. Start-up creates the head task, its command queue,
// an edge-detect interrupt pair and a one-shot laser-off timer. Start resets the record, reads the
// focus parameters and queues the head's initialize command before it resumes the task. Each step
// action gets a message and an event; most first hand over to a hook in MPCHEAD_Hooks when one is
// set, and several return the stored abort code before touching the head. Long head work goes as
// tagged commands to the head task, while the edge interrupt's high-level routine posts the
// awaited event.
const MPCHEAD_HeadCalls MPCHEAD_REAL_HEAD = {
    HIF_IsHeadSimulated,
    HIF_IsHeadReady,
    ZEHAPI_HeadInfo,
    HIF_BlpParamsGet,
    HIF_StrokeParamsGet,
    HIF_ImageParamsGet,
    HIF_IsStrokeCalRequired,
    HIF_ShutterSet,
    HIF_SclkRevolutionSet,
    HIF_StrokeClockParamsSend,
    HIF_PlotAbort,
    HIF_PlotCommandSend,
    HIF_EdgeDetectStandardSet,
    HIF_EdgeDetectFeaturelessSet,
    HIF_IsEdgeFound,
    HIF_EdgeStateGet,
    HIF_EdgeReset,
    HIF_FaultGet,
    HIF_TestCrcReset,
    HIF_TestCrcStateGet,
    HIF_ClampDeadbandSet,
    HIF_ClampShadowSet,
    HIF_MainScanInfoSet,
    HIF_ParameterWrite,
    HIF_ParameterConfig,
    HIF_FocusControl,
    HIF_ImageDataSet,
    HIF_MediaDataSet,
    HIF_WriteLaserModeSet,
    HIF_StrokeBalance,
    HIF_StrokeBalanceWithMedia,
    HIF_SysParmInit,
    HIF_FocusLaserSet,
};

// A mutable copy of the real call table: every head call in the module goes through it, so the
// whole set of calls can be swapped at run time without changing any action.
MPCHEAD_HeadCalls g_mpchead_head = MPCHEAD_REAL_HEAD;
// Image parameters that HeadNvsUpdate fills from the head: the subscan shift, the image DPI that
// StrokeWidthApply copies into the record, and the balance ready time that WriteLaserSettle turns
// into ticks.
MPCHEAD_ImageParams MPCHEAD_Image;
// Kernel objects shared with the head task and the timer routine. Their created flag is set only
// once Initialize has made all of them, and CommandSendTagged and Start check it.
MPCHEAD_Objects MPCHEAD_Objs;

namespace {

// The head record, reached from the module's other files through MPCHEAD_Record and
// MPCHEAD_DataGet. Start resets it to its defaults.
MPCHEAD_Data s_head;

constexpr u32 MPCHEAD_STACK_BYTES = 2048;
constexpr u32 MPCHEAD_HISR_STACK_BYTES = 512;
constexpr OPTION MPCHEAD_PRIORITY = 100;
constexpr OPTION MPCHEAD_HISR_PRIORITY = 2;
constexpr UNSIGNED MPCHEAD_QUEUE_ENTRIES = 10;
constexpr const char* MPCHEAD_PLACE = "Src\\MPCHEAD";

constexpr u16 MPCHEAD_STROKE_WIDTH_DEFAULT = 240;
constexpr u16 MPCHEAD_IMAGE_DPI_DEFAULT = 2400;
constexpr u8 MPCHEAD_FOCUS_LEARNS_DEFAULT = 2;
// Seconds the write laser stays on between plots when the product does
// not say, in ticks.
constexpr u32 MPCHEAD_LASER_OFF_TICKS_DEFAULT = 600;
// Laser delays from the product and balance ready times are multiplied by this to get kernel timer
// ticks. By that rate the 600-tick default above is 30 seconds.
constexpr u32 MPCHEAD_TICKS_PER_SECOND = 20;

// Reflectivity of the edge search: 4/5 of the media's, at least 11.
constexpr u16 MPCHEAD_EDGE_REFLECTIVITY_MIN = 14;
// Worked against the code in EdgeReflectivitySet: a media reflectivity of 20 gives 16, 14 gives
// 56/5 = 11 by integer division, and anything below 14 gives 11.
constexpr u16 MPCHEAD_EDGE_REFLECTIVITY_LOW = 11;

// Edge states of the head's edge information.
constexpr u8 MPCHEAD_EDGE_TWO = 2;
constexpr u8 MPCHEAD_EDGE_MULTIPLE = 3;

// Statistics: false edges and double edges.
constexpr u32 MPCHEAD_STA_FALSE_EDGE = 209;
constexpr u32 MPCHEAD_STA_DOUBLE_EDGE = 211;

// The product option that makes edge detection available, the proof
// media type and the workstation's "no edge detect" mode.
constexpr u16 MPCHEAD_OPTION_EDGE_DETECT = 263;
constexpr u32 MPCHEAD_MEDIA_PROOF = 12;
constexpr s32 MPCHEAD_EDGE_MODE_WORKSTATION = 3;

// Group 42 "focus".
constexpr u8 MPCHEAD_STORE = PRM_STORE_DEFAULT;
constexpr s32 MPCHEAD_ZERO = 0;
constexpr u16 MPCHEAD_LEARN_SKIP_MAX = 1;
constexpr u16 MPCHEAD_LEARN_SKIP_MIN = 0;
constexpr s32 MPCHEAD_MARGIN_MAX = 5000;
constexpr s32 MPCHEAD_MARGIN_MIN = -5000;

// Declared ahead so that the parameter table below can name it as each entry's update routine.
u16 MPCHEAD_NvsUpdate(u16 key, void* value, u16 element_size, u16 copy, u16 element, u32 requester);

// clang-format off
const PRM_ParameterDescriptor MPCHEAD_PARAMETERS[] = {
    {MPCHEAD_PRM_BASE_THICKNESS, &MPCHEAD_STORE, PRM_TYPE_S32, 1, 1, &MPCHEAD_ZERO, nullptr, nullptr, "BaseThickness", "microns", MPCHEAD_NvsUpdate, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCHEAD_PRM_LEARN_SKIP, &MPCHEAD_STORE, PRM_TYPE_U16, 1, 1, &MPCHEAD_LEARN_SKIP_MIN, &MPCHEAD_LEARN_SKIP_MAX, &MPCHEAD_LEARN_SKIP_MIN, "LearnSkip", "", MPCHEAD_NvsUpdate, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCHEAD_PRM_LEARN_MARGIN_ADJUST, &MPCHEAD_STORE, PRM_TYPE_S32, 1, 1, &MPCHEAD_ZERO, &MPCHEAD_MARGIN_MAX, &MPCHEAD_MARGIN_MIN, "LearnMarginAdjust", "microns", MPCHEAD_NvsUpdate, PRM_ACCESS_NORMAL, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

unsigned long UL(u32 value) {
    // Widens a value to unsigned long so that it matches the %lu conversions in the VBS_Printf
    // formats.
    return value;
}

void MPCHEAD_Kernel(STATUS status) {
    // Any kernel service that does not succeed during start-up is fatal, so the callers need no
    // error paths of their own.
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
}

void* MPCHEAD_Stack(u32 bytes) {
    void* stack = nullptr;
    // A stack the allocator cannot provide is fatal as well, whether the call fails or returns a
    // null pointer.
    if (UTL_BufferFalloc(&stack, bytes, 0, 0xAA) != 0 || stack == nullptr) {
        ERR_NucleusFatal(NU_NO_MEMORY);
    }
    return stack;
}

void MPCHEAD_TaskEntry(UNSIGNED, VOID*) {
    // Adapts the kernel's task entry signature, ignoring its arguments, to the head task's own
    // loop.
    MPCHEAD_Task();
}

// Reads group 42 into the record; the first failure is returned.
u16 MPCHEAD_ParametersRead() {
    s32 base = 0;
    u16 skip = 0;
    s32 margin = 0;
    // Each read runs only if the one before succeeded, so the status returned is the first
    // failure.
    u16 status = PRM_ParameterGet(MPCHEAD_PRM_BASE_THICKNESS, &base, sizeof base);
    if (status == 0) {
        status = PRM_ParameterGet(MPCHEAD_PRM_LEARN_SKIP, &skip, sizeof skip);
    }
    if (status == 0) {
        status = PRM_ParameterGet(MPCHEAD_PRM_LEARN_MARGIN_ADJUST, &margin, sizeof margin);
    }
    // The record is updated only when all three reads succeed, so a failed read leaves the earlier
    // values in place. The skip value fits a u8 because its parameter is bounded to 0..1.
    if (status == 0) {
        s_head.base_thickness = base;
        s_head.learn_skip = static_cast<u8>(skip);
        s_head.learn_margin_adjust = margin;
    }
    return status;
}

// Sends a head task command; from a timer routine it must not wait.
u16 MPCHEAD_CommandSendTagged(u16 code, u32 event, u32 tag, bool wait) {
    // Before Initialize has made the queue there is nothing to send to, so the caller gets
    // MPC_ERR_RESOURCE.
    if (MPCHEAD_Objs.created == 0) {
        return MPC_ERR_RESOURCE;
    }
    MsgRecord* msg = nullptr;
    u16 status = MSG_Request(&msg);
    if (status != 0) {
        return status;
    }
    // The command carries two integer parameters, the event and the sequence tag, so that the head
    // task's answer can be matched to the sequence that asked.
    MSG_CmdSetup(msg, code, nullptr, 0, 2, P_INTEGER, event, P_INTEGER, tag);
    // The waiting send may suspend the caller, which a timer expiration routine must not do; the
    // caller picks the variant.
    status = wait ? MSG_Send(msg, &MPCHEAD_Objs.queue) : MSG_SendNoWait(msg, &MPCHEAD_Objs.queue);
    if (status != 0) {
        // A message the queue did not take is still owned here, so it is released rather than
        // lost.
        MSG_Release(msg);
    }
    return status;
}

// Millimetres of the head manager's parameters as whole microns.
s32 MPCHEAD_MillimetresToMicrons(float millimetres) {
    // Rounds to the nearest micron instead of truncating. For example, 0.7 mm is stored as a float
    // just below 0.7, which would truncate to 699, while lround gives 700.
    return static_cast<s32>(std::lround(static_cast<double>(millimetres) * 1000.0));
}

// Edge detection mode on or off: featureless when the carriage searches a
// featureless edge.
u16 MPCHEAD_EdgeModeSet(u8 on) {
    const MPCCAR_Data* car = MPCCAR_DataGet();
    // With no carriage record the standard mode is used.
    if (car != nullptr && car->featureless != 0) {
        return g_mpchead_head.edge_detect_featureless_set(nullptr, on);
    }
    return g_mpchead_head.edge_detect_standard_set(nullptr, on);
}

bool MPCHEAD_IsConsolePlot() {
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    return image != nullptr && image->console_plot != 0;
}

// The end of the "edge detect required" decision when it is not: the edge
// counts as found where it is.
u16 MPCHEAD_EdgeNotRequired() {
    VBS_Printf(MPC_VBS_DEBUG, "Edge detect not required\n");
    // Both flags are set, so the later edge checks pass without a search. The MPC_ERR_NO return,
    // with no event posted, is this decision step's "no" answer, as in the module's other yes/no
    // actions.
    s_head.edge_found = 1;
    s_head.edge_valid = 1;
    return MPC_ERR_NO;
}

u16 MPCHEAD_EdgeRequired(u32 event) {
    // Clears any earlier result so the coming search starts fresh. The event is posted only when
    // nonzero, and the step succeeds either way.
    s_head.edge_found = 0;
    s_head.edge_valid = 0;
    if (event != 0) {
        VBS_Printf(MPC_VBS_DEBUG, "Edge detect required\n");
        MPCUTIL_EventPost(event);
    }
    return 0;
}

// Called with a parameter's new value. LearnSkip may arrive as one or two bytes, so its element
// size picks the read. BaseThickness and LearnMarginAdjust are always read as s32. An unknown key
// is only logged, and the routine still returns 0.
u16 MPCHEAD_NvsUpdate(u16 key, void* value, u16 element_size, u16, u16, u32) {
    if (key == MPCHEAD_PRM_BASE_THICKNESS) {
        s_head.base_thickness = *static_cast<const s32*>(value);
    } else if (key == MPCHEAD_PRM_LEARN_SKIP) {
        s_head.learn_skip = element_size == 1 ? *static_cast<const u8*>(value)
                                              : static_cast<u8>(*static_cast<const u16*>(value));
    } else if (key == MPCHEAD_PRM_LEARN_MARGIN_ADJUST) {
        s_head.learn_margin_adjust = *static_cast<const s32*>(value);
    } else {
        VBS_Printf(MPC_VBS_DEBUG, "Unknown key %lu passed to MPCHEAD_NvsUpdate\n", UL(key));
    }
    return 0;
}

void MPCHEAD_EdgeDetectHisr() {
    // Runs after the low-level edge routine. It posts the event that EdgeDetectEnable stored, with
    // the sequence tag taken at that time. When no event is stored, an edge sets only edge_found.
    if (s_head.awaited_edge_event != 0) {
        MPCCORE_EventPostTagged(static_cast<u32>(s_head.awaited_edge_event), 0,
                                MPCHEAD_Objs.edge_tag);
    }
}

} // namespace

// ---- Shared by the head module's files
// -----------------------------------------------------------

MPCHEAD_Data& MPCHEAD_Record() {
    // Gives the module's other files the same record that the actions here update.
    return s_head;
}

const MIC_ImageParams* MPCHEAD_Request() {
    // The current plot request from the module directory; it may be null, and every caller here
    // checks for that.
    return static_cast<const MIC_ImageParams*>(MPC_ModuleDirectory[MPC_DIR_REQUEST]);
}

const MPI_MediaDescriptor& MPCHEAD_Media() {
    static const MPI_MediaDescriptor s_none{};
    const MPCMEDIA_Data* media = MPCMEDIA_DataGet();
    // With no media or descriptor, a zeroed descriptor is returned. Callers then read zeros, such
    // as a reflectivity of 0 or a focus mode of 0, instead of following a null pointer.
    return media != nullptr && media->descriptor != nullptr ? *media->descriptor : s_none;
}

u16 MPCHEAD_FocusMode() {
    return MPCHEAD_Media().head.focus_learn_enable;
}

bool MPCHEAD_IsType2To4() {
    // Head types 2, 3 and 4. Start sets type 3, so this holds until the head reports another type.
    return s_head.head_type >= 2 && s_head.head_type <= 4;
}

u16 MPCHEAD_Guard() {
    // A simulated head never reports an abort. Otherwise the code stored by MPCHEAD_Abort is
    // returned, and a nonzero value stops the calling action before it reaches the head.
    return s_head.simulated == 0 ? s_head.abort_code : 0;
}

void MPCHEAD_EventNote(u32 event) {
    if (event != 0) {
        // Event 0 means no event, so no timer is started for it.
        MPCCORE_EventTimerStart(event);
    }
}

u16 MPCHEAD_CommandSend(u16 code, u32 event) {
    // Waits for queue room, so this must not be called from a timer routine; the timer uses
    // CommandSendTagged with wait false.
    return MPCHEAD_CommandSendTagged(code, event, MPCCORE_SequenceTagGet(), true);
}

void MPCHEAD_LaserOffTimerDisarm() {
    // The flag is cleared before the timer is disabled. An expiration racing with this finds the
    // flag clear and sends no laser-off command.
    if (s_head.laser_off_timer_armed != 0) {
        s_head.laser_off_timer_armed = 0;
        NU_Control_Timer(&MPCHEAD_Objs.timer, NU_DISABLE_TIMER);
    }
}

void MPCHEAD_StrokeWidthApply() {
    // A nonzero width from the head is used together with the head's image DPI. A zero width falls
    // back to 240 with a warning, and image_dpi keeps its earlier value.
    if (s_head.stroke.stroke_width != 0) {
        s_head.stroke_width = s_head.stroke.stroke_width;
        s_head.image_dpi = MPCHEAD_Image.image_dpi;
        return;
    }
    s_head.stroke_width = MPCHEAD_STROKE_WIDTH_DEFAULT;
    VBS_Printf(MPC_VBS_CUSTOMER, "\aWARNING!  Pixels per stroke set to %lu, was 0!\n",
               UL(MPCHEAD_STROKE_WIDTH_DEFAULT));
}

s32 MPCHEAD_MicronsToSclk(s32 microns) {
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    const s64 dpi_milli = image != nullptr ? image->output_mainscan_dpi : 0;
    // DPI x L / 25400 with the DPI in thousandths: / 25,400,000.
    const s64 product = dpi_milli * microns;
    // Adds half the divisor with the product's own sign, so integer division rounds half away from
    // zero. For example, 2400 DPI (2,400,000) times 1000 microns gives 2,400,000,000; adding
    // 12,700,000 and dividing by 25,400,000 gives 94, and -1000 microns gives -94. With no image
    // record the DPI counts as 0 and the result is 0.
    const s64 half = product < 0 ? -12700000 : 12700000;
    return static_cast<s32>((product + half) / 25400000);
}

s32 MPCHEAD_SwathWidth() {
    const MPCGC_Data* gc = MPCGC_DataGet();
    // The effective swath width, or 0 when there is no GC record.
    return gc != nullptr ? static_cast<s32>(gc->effective_swath_width) : 0;
}

// ---- Module operations -------------------------------------------------------------------------

MPCHEAD_Data* MPCHEAD_DataGet() {
    return &s_head;
}

u16 MPCHEAD_Initialize() {
    // A set hook replaces the whole start-up, including the abort registration.
    if (const MPC_InitFn hook = MPCHEAD_Hooks[0].init) {
        return hook();
    }
    MPCHEAD_Objects& k = MPCHEAD_Objs;
    MPCHEAD_Kernel(NU_Create_HISR(&k.edge_hisr, "MPCEDGE ", MPCHEAD_EdgeDetectHisr,
                                  MPCHEAD_HISR_PRIORITY, MPCHEAD_Stack(MPCHEAD_HISR_STACK_BYTES),
                                  MPCHEAD_HISR_STACK_BYTES));
    void* area = nullptr;
    // Room for ten fixed-size queue entries of one UNSIGNED word each, taken from the system pool
    // without suspending.
    MPCHEAD_Kernel(NU_Allocate_Memory(NUC_SystemPoolGet(), &area,
                                      MPCHEAD_QUEUE_ENTRIES * sizeof(UNSIGNED), NU_NO_SUSPEND));
    MPCHEAD_Kernel(NU_Create_Queue(&k.queue, "MPCHDCRQ", area, MPCHEAD_QUEUE_ENTRIES, NU_FIXED_SIZE,
                                   1, NU_FIFO));
    // The task is created suspended; MPCHEAD_Start resumes it after queueing the initialize
    // command.
    MPCHEAD_Kernel(NU_Create_Task(&k.task, "MPCHDTSK", MPCHEAD_TaskEntry, 0, nullptr,
                                  MPCHEAD_Stack(MPCHEAD_STACK_BYTES), MPCHEAD_STACK_BYTES,
                                  MPCHEAD_PRIORITY, 0, NU_PREEMPT, NU_NO_START));
    // Created disabled with the default delay. WriteLaserTimedOff sets the real delay each time it
    // starts the timer.
    MPCHEAD_Kernel(NU_Create_Timer(&k.timer, "MPCHDTMR", MPCHEAD_LaserOffTimerExpire, 0,
                                   MPCHEAD_LASER_OFF_TICKS_DEFAULT, 0, NU_DISABLE_TIMER));
    if (NU_Create_Semaphore(&k.info, "MPCHDSEM", 0, NU_FIFO) != NU_SUCCESS) {
        ERR_FatalError(0, ERR_RESTART_BOOT, "Cannot create semaphore for HEAD");
    }
    // The low-level routine is registered last, after the high-level routine it activates already
    // exists.
    if (LCA_IrqCallbackRegister(MPCHEAD_EDGE_SOURCE, MPCHEAD_EDGE_BIT, MPCHEAD_EdgeDetectLisr,
                                "Edge Detect") != 0) {
        ERR_FatalError(0, ERR_RESTART_BOOT, "Cannot register LISR with LCA subsystem");
    }
    // Set only after every object exists, so commands are refused until then.
    k.created = 1;
    // The result of the abort registration becomes the start-up's result.
    return PRD_AbortRegister("Head", PRD_ABORT_HEAD, MPCHEAD_Abort);
}

u16 MPCHEAD_ParametersRegister() {
    // Like Initialize, a set hook replaces the registration entirely.
    if (const MPC_InitFn hook = MPCHEAD_Hooks[2].init) {
        return hook();
    }
    if (PRM_RegisterTable(MPCHEAD_PRM_GROUP, "focus", MPCHEAD_PARAMETERS) != 0) {
        ERR_FatalError(0, ERR_RESTART_BOOT, "Cannot register FOCUS group with PRM");
    }
    return 0;
}

u16 MPCHEAD_Start() {
    // The whole record is reset at every start, including edge state, abort code and stroke
    // values, before the defaults below are applied.
    s_head = MPCHEAD_Data{};
    s_head.head_type = 3;
    s_head.stroke_width = MPCHEAD_STROKE_WIDTH_DEFAULT;
    s_head.image_dpi = MPCHEAD_IMAGE_DPI_DEFAULT;
    s_head.focus_learn_count_configured = MPCHEAD_FOCUS_LEARNS_DEFAULT;
    s_head.edge_detection_enabled = 1;
    s_head.entry_model = 1;
    s_head.swaths_before_hold = 10000;
    MPCHEAD_Image = MPCHEAD_ImageParams{};
    // Published in the module directory so that the other modules can find the record.
    MPC_ModuleDirectory[MPC_DIR_HEAD] = &s_head;
    if (MPCHEAD_Objs.created == 0) {
        // The engine runs without its head module: nothing brings a head
        // up, so the head counts as simulated and ready.
        s_head.simulated = 1;
        s_head.init_done = 1;
        return 0;
    }
    // A parameter read failure skips the initialize command, but the task is still resumed and the
    // failure is returned.
    u16 status = MPCHEAD_ParametersRead();
    if (status == 0) {
        // Queued before the task runs, so it is the first command the task takes from its FIFO
        // queue. It is sent with no event and no tag.
        status = MPCHEAD_CommandSendTagged(MPCHEAD_CMD_HEAD_INITIALIZE, 0, 0, true);
    }
    NU_Resume_Task(&MPCHEAD_Objs.task);
    return status;
}

bool MPCHEAD_IsInitDone() {
    return s_head.init_done != 0;
}

bool MPCHEAD_IsSimulated() {
    return s_head.simulated != 0;
}

void MPCHEAD_Abort(u32, u32 code) {
    // A simulated head keeps no abort code, so MPCHEAD_Guard and later actions go on.
    if (s_head.simulated != 0) {
        s_head.abort_code = 0;
        return;
    }
    s_head.abort_code = static_cast<u16>(code);
    // Code 0 clears the stored code without posting; a nonzero code is stored and posted as an
    // abort from this module's place.
    if (code != 0) {
        MPCCORE_AbortPost(nullptr, static_cast<u16>(code), MPCHEAD_PLACE, __LINE__);
    }
}

void MPCHEAD_EdgeDetectLisr() {
    // Clears the edge bit from the interrupt mask so that one edge gives one interrupt.
    // EdgeDetectEnable sets the bit again for the next search.
    LCA_IrqMaskModify(static_cast<u16>(~MPCHEAD_EDGE_BIT), 0);
    s_head.edge_found = 1;
    // Posting the event is left to the high-level routine.
    NU_Activate_HISR(&MPCHEAD_Objs.edge_hisr);
}

void MPCHEAD_LaserOffTimerExpire(UNSIGNED id) {
    // Runs in the timer's expiration context, so the command below is sent without waiting.
    VBS_Printf(MPC_VBS_DEBUG, "HEAD Timer %lu expired\n", static_cast<unsigned long>(id));
    // The flag guards against a disarm that came just before expiry; only a still-armed timer
    // turns the laser off.
    if (s_head.laser_off_timer_armed != 0) {
        s_head.laser_off_timer_armed = 0;
        // No sequence waits for it: a failure is reported, not aborted.
        MPCHEAD_CommandSendTagged(MPCHEAD_CMD_WRITE_LASER_OFF, 0, 0, false);
    }
}

// ---- Step actions ------------------------------------------------------------------------------

u16 MPCHEAD_HeadNvsUpdate(MsgRecord*, u32) {
    MPCUTIL_ActionTrace("MPCHEAD_HeadNvsUpdate");
    // This action has no hook. A head that is not ready stops it before any head data is read.
    if (!g_mpchead_head.is_head_ready()) {
        return MPCHEAD_ERR_NOT_READY;
    }
    // While the write laser is on, the head's values are kept as they are and nothing is read
    // again.
    if (s_head.write_laser_on != 0) {
        return 0;
    }
    u8 simulated = s_head.simulated;
    // The stored value goes in as the starting value, so it stays as it was if the call does not
    // set it.
    g_mpchead_head.is_head_simulated(&simulated);
    s_head.simulated = simulated;
    HifBlpParams blp{};
    // Each read runs only after the one before succeeded. A failure returns at once, so the fields
    // read earlier stay updated and the later ones do not.
    u16 status = g_mpchead_head.blp_params_get(&blp);
    if (status != 0) {
        return status;
    }
    s_head.blank_line.offset = MPCHEAD_MillimetresToMicrons(blp.offset);
    s_head.blank_line.range = MPCHEAD_MillimetresToMicrons(blp.range);
    HifStrokeParams stroke{};
    status = g_mpchead_head.stroke_params_get(&stroke);
    if (status != 0) {
        return status;
    }
    s_head.stroke = {stroke.write_laser_enable, stroke.stroke_width, stroke.stroke_offset};
    HifImageParams image{};
    status = g_mpchead_head.image_params_get(&image);
    if (status != 0) {
        return status;
    }
    MPCHEAD_Image = {static_cast<s32>(image.subscan_shift_adjust), image.image_dpi,
                     image.balance_ready_time};
    // Run after the image parameters are stored, because it copies the new image DPI along with
    // the stroke width.
    MPCHEAD_StrokeWidthApply();
    return 0;
}

u16 MPCHEAD_AllPixelsClear(MsgRecord* msg, u32 event) {
    // Like each action below, a set hook takes the whole step with the same message and event.
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[22].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_AllPixelsClear");
    if (const u16 code = MPCHEAD_Guard()) {
        return code;
    }
    // Past the abort check, the step does only the product's null hook.
    return PRD_NullHook();
}

u16 MPCHEAD_DataCRCCheck(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[68].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_DataCRCCheck");
    // Only a real head of type 2 to 4 is checked; other heads and a simulated head pass.
    if (!MPCHEAD_IsType2To4() || s_head.simulated != 0) {
        return 0;
    }
    u16 crc = 0;
    const u16 status = g_mpchead_head.test_crc_state_get(&crc);
    if (status != 0) {
        return status;
    }
    const MPCDP_Data* dp = MPCDP_DataGet();
    // With no data-path record the expected value is 1.
    const u32 hotlink = dp != nullptr ? dp->hotlink_crc : 1;
    if (crc == hotlink) {
        return 0;
    }
    VBS_Printf(MPC_VBS_DEBUG, "Hotlink CRC value (head)   = %.4lX\n", UL(crc));
    // A mismatch fails the step only when the expected value is not 1. When it is 1, the step only
    // warns, showing the CRC from LCA_HotlinkCrcGet beside the head's, and succeeds.
    if (hotlink != 1) {
        return MPCHEAD_ERR_CRC;
    }
    const u16 xilinx = LCA_HotlinkCrcGet();
    VBS_Printf(MPC_VBS_CUSTOMER, "\aWARNING!  Unexpected image data sent to head\n");
    VBS_Printf(MPC_VBS_CUSTOMER, "Data CRC values are %.4lX (Xilinx) and %.4lX (head)\n",
               UL(xilinx), UL(crc));
    return 0;
}

u16 MPCHEAD_DataCRCReset(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[67].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_DataCRCReset");
    // Limited to head types 2 to 4 but, unlike the check, done for a simulated head too.
    return MPCHEAD_IsType2To4() ? g_mpchead_head.test_crc_reset() : 0;
}

u16 MPCHEAD_EdgeDetectDisable(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[36].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_EdgeDetectDisable");
    // The step can be repeated safely; a second disable does nothing.
    if (s_head.edge_detection_active == 0) {
        VBS_Printf(MPC_VBS_DEBUG, "Edge detection already disabled\n");
        return 0;
    }
    // The head's mode is switched first. If that fails, the interrupt and the active flag stay as
    // they were.
    const u16 status = MPCHEAD_EdgeModeSet(0);
    if (status != 0) {
        return status;
    }
    if (s_head.simulated == 0) {
        // Masks the edge interrupt and then acknowledges any edge already latched, so an old edge
        // cannot post an event later.
        LCA_IrqMaskModify(static_cast<u16>(~MPCHEAD_EDGE_BIT), 0);
        LCA_IrqAcknowledge(MPCHEAD_EDGE_BIT);
        VBS_Printf(MPC_VBS_DEBUG, "HEAD Edge Detection Disabled\n");
    }
    s_head.edge_detection_active = 0;
    return 0;
}

u16 MPCHEAD_EdgeDetectEnable(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[35].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_EdgeDetectEnable");
    // A simulated head counts its edge as found, valid and in state 1 at once, so the later edge
    // checks pass. A real head clears all three and waits for the interrupt.
    const u8 found = s_head.simulated != 0 ? 1 : 0;
    s_head.edge_found = found;
    s_head.edge_valid = found;
    s_head.edge_state = found;
    s_head.edge_verify_failed = 0;
    // The flags above are reset even when detection is already on; only the head mode and
    // interrupt set-up are skipped.
    if (s_head.edge_detection_active != 0) {
        VBS_Printf(MPC_VBS_DEBUG, "Edge detection already enabled\n");
        return 0;
    }
    const u16 status = MPCHEAD_EdgeModeSet(1);
    if (status != 0) {
        return status;
    }
    // The awaited event is in place before the interrupt can come.
    s_head.awaited_edge_event = static_cast<s32>(event);
    // The tag of the current sequence goes with the edge event that the high-level routine posts.
    MPCHEAD_Objs.edge_tag = MPCCORE_SequenceTagGet();
    if (s_head.simulated == 0) {
        // A stale latched edge is acknowledged before the bit is unmasked, so only an edge from
        // this search can fire.
        LCA_IrqAcknowledge(MPCHEAD_EDGE_BIT);
        LCA_IrqMaskModify(0xFFFF, MPCHEAD_EDGE_BIT);
        VBS_Printf(MPC_VBS_DEBUG, "HEAD Edge Detection Enabled\n");
        MPCHEAD_EventNote(event);
    }
    s_head.edge_detection_active = 1;
    return 0;
}

u16 MPCHEAD_EdgeReflectivitySet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[33].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_EdgeReflectivitySet");
    // Edge searches use four fifths of the media's reflectivity, with a floor of 11 (see the
    // constants above). With no media it reads 0, which gives 11.
    const u16 r = MPCHEAD_Media().head.surface_reflectivity;
    s_head.reflectivity = r >= MPCHEAD_EDGE_REFLECTIVITY_MIN ? static_cast<u16>(4 * r / 5)
                                                             : MPCHEAD_EDGE_REFLECTIVITY_LOW;
    VBS_Printf(MPC_VBS_DEBUG, "Surface reflectivity (edge detect) = %y\n",
               static_cast<int>(s_head.reflectivity));
    return 0;
}

u16 MPCHEAD_EdgeVerifyReset(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[39].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_EdgeVerifyReset");
    if (s_head.simulated == 0) {
        // Cleared first, so an earlier found edge cannot carry over if this check fails.
        s_head.edge_found = 0;
        u8 state = 0;
        u16 status = g_mpchead_head.edge_state_get(nullptr, &state);
        if (status != 0) {
            // A failed read of the head's state aborts the sequence as well as returning the
            // status.
            MPCCORE_AbortPost(nullptr, status, MPCHEAD_PLACE, __LINE__);
            return status;
        }
        const MPCCAR_Data* car = MPCCAR_DataGet();
        const bool featureless = car != nullptr && car->featureless != 0;
        // The head's state must agree with the search mode: zero for a standard search and nonzero
        // for a featureless one. Otherwise the verify fails and the "no" answer is returned, with
        // no event posted.
        if ((state != 0 && !featureless) || (state == 0 && featureless)) {
            s_head.edge_verify_failed = 1;
            return MPC_ERR_NO;
        }
        // The head's edge is reset only once the state has been verified; a failed reset is also a
        // failed verify.
        status = g_mpchead_head.edge_reset(nullptr);
        if (status != 0) {
            s_head.edge_verify_failed = 1;
            VBS_Printf(MPC_VBS_DEBUG, "Head edge detect state is invalid!\n");
            return MPC_ERR_NO;
        }
    }
    // A simulated head skips the verify and always posts the event.
    return MPCUTIL_EventPost(event);
}

u16 MPCHEAD_HdmDataGet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[10].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_HdmDataGet");
    // Taken in full from the media, unlike the four fifths used for edge searches.
    s_head.reflectivity = MPCHEAD_Media().head.surface_reflectivity;
    const MPCMEDIA_Data* media = MPCMEDIA_DataGet();
    // Media with no record counts as unchanged, so stroke data is read again only when the laser
    // is off or the media has changed.
    const bool unchanged = media == nullptr || media->media_changed == 0;
    if (s_head.write_laser_on != 0 && unchanged) {
        return 0;
    }
    HifStrokeParams stroke{};
    const u16 status = g_mpchead_head.stroke_params_get(&stroke);
    if (status != 0) {
        return status;
    }
    s_head.stroke = {stroke.write_laser_enable, stroke.stroke_width, stroke.stroke_offset};
    MPCHEAD_StrokeWidthApply();
    return 0;
}

u16 MPCHEAD_HeadStatusCheck(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[65].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_HeadStatusCheck");
    MsgRecord* fault = nullptr;
    // A message is requested only to receive the head's fault. It is released on every path after
    // that, whether or not there was a fault.
    u16 status = MSG_Request(&fault);
    if (status != 0) {
        return status;
    }
    u16 code = 0;
    // The call's own status is not checked; only a nonzero fault code turns the message's contents
    // into the step's error.
    g_mpchead_head.fault_get(&code, fault);
    status = code != 0 ? MSG_ErrorMessageToError(fault) : 0;
    MSG_Release(fault);
    return status;
}

u16 MPCHEAD_ImageReflectivitySet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[34].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_ImageReflectivitySet");
    s_head.reflectivity = MPCHEAD_Media().head.surface_reflectivity;
    VBS_Printf(MPC_VBS_DEBUG, "Surface reflectivity (imaging) = %y\n",
               static_cast<int>(s_head.reflectivity));
    return 0;
}

u16 MPCHEAD_IsCalvex17(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[5].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_IsCalvex17");
    // Yes, with the event posted, only for head types 0 and 1. Type 2 is neither this nor Calvex2.
    if (s_head.head_type != 0 && s_head.head_type != 1) {
        return MPC_ERR_NO;
    }
    return MPCUTIL_EventPost(event);
}

u16 MPCHEAD_IsCalvex2(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[4].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_IsCalvex2");
    // Yes only for head types 3 and 4; the default type 3 from Start answers yes here.
    if (s_head.head_type != 3 && s_head.head_type != 4) {
        return MPC_ERR_NO;
    }
    return MPCUTIL_EventPost(event);
}

u16 MPCHEAD_IsEdgeDetectRequired(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[9].action) {
        return hook(msg, event);
    }
    // The hook check is kept apart from the decision, so the decision can be reached directly
    // through the Core routine.
    return MPCHEAD_EdgeDetectRequiredCore(msg, event);
}

u16 MPCHEAD_EdgeDetectRequiredCore(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCHEAD_IsEdgeDetectRequired");
    const MIC_ImageParams* request = MPCHEAD_Request();
    const MPCCAR_Data* car = MPCCAR_DataGet();
    const MPCMEDIA_Data* media = MPCMEDIA_DataGet();
    const s32 mode = car != nullptr ? car->edge_detect_mode : 0;
    u8 option = 0;
    // The checks run in this order, and the first that applies ends the decision with the edge
    // counting as found and valid.
    if (request != nullptr && request->MediaType == MPCHEAD_MEDIA_PROOF) {
        VBS_Printf(MPC_VBS_DEBUG, "Generating proof\n");
        return MPCHEAD_EdgeNotRequired();
    }
    if (mode == MPCHEAD_EDGE_MODE_WORKSTATION) {
        VBS_Printf(MPC_VBS_DEBUG, "Edge detect disabled by workstation\n");
        return MPCHEAD_EdgeNotRequired();
    }
    // A failed option read counts the same as the option being off.
    if (PRD_OptionGet(MPCHEAD_OPTION_EDGE_DETECT, &option) != 0 || option == 0) {
        VBS_Printf(MPC_VBS_CUSTOMER, "\aWARNING! Edge detect disabled (check OPTION setup)\n");
        return MPCHEAD_EdgeNotRequired();
    }
    if (s_head.edge_detection_enabled == 0) {
        VBS_Printf(MPC_VBS_DEBUG, "Edge detection is disabled\n");
        return MPCHEAD_EdgeNotRequired();
    }
    // In a continuing series the search is skipped only when the request's media instance is the
    // one already loaded. A different instance, or a missing record, still needs a search.
    if (car != nullptr && car->series_continuing != 0) {
        VBS_Printf(MPC_VBS_DEBUG, "Plot series mode is enabled\n");
        if (request != nullptr && media != nullptr &&
            request->MediaInstance == media->media_instance) {
            return MPCHEAD_EdgeNotRequired();
        }
    }
    return MPCHEAD_EdgeRequired(event);
}

u16 MPCHEAD_IsEdgeFound(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[37].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_IsEdgeFound");
    // edge_found is set by the low-level edge routine, or at once for a simulated head.
    if (s_head.edge_found == 0) {
        VBS_Printf(MPC_VBS_DEBUG, "Edge not detected!\n");
        return MPC_ERR_NO;
    }
    if (s_head.simulated != 0) {
        return 0;
    }
    // A real head is asked again, and its answer is stored in edge_state for IsEdgeValid. A failed
    // read returns the status and leaves the state unchanged.
    u8 found = 0;
    const u16 status = g_mpchead_head.is_edge_found(nullptr, &found);
    if (status == 0) {
        s_head.edge_state = found;
    }
    return status;
}

u16 MPCHEAD_IsEdgeValid(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[38].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_IsEdgeValid");
    // Two edges are counted and warned about, but still accepted. Multiple edges are counted and
    // rejected. Any other state is valid. Console plots are not counted.
    if (s_head.edge_state == MPCHEAD_EDGE_TWO) {
        VBS_Printf(MPC_VBS_DEBUG, "\aWARNING: head detected two edges!\n");
        if (!MPCHEAD_IsConsolePlot()) {
            STA_CounterUpdate(MPCHEAD_STA_DOUBLE_EDGE, nullptr);
        }
    } else if (s_head.edge_state == MPCHEAD_EDGE_MULTIPLE) {
        VBS_Printf(MPC_VBS_DEBUG, "Detected edge is invalid!  Head found multiple edges\n");
        if (!MPCHEAD_IsConsolePlot()) {
            STA_CounterUpdate(MPCHEAD_STA_FALSE_EDGE, nullptr);
        }
        // The rejected case returns before edge_valid is set, so the flag keeps its earlier value.
        return MPC_ERR_NO;
    }
    s_head.edge_valid = 1;
    return 0;
}

u16 MPCHEAD_IsHeadSafe(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[6].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_IsHeadSafe");
    // A simulated head is always safe; otherwise the product's message gives the answer.
    return s_head.simulated != 0 ? 0 : PRD_HeadSafeMessage();
}

u16 MPCHEAD_IsStrokeBalance(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[24].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_IsStrokeBalance");
    // Reads the flag that StrokeBalanceCheck or StrokeBalanceForce set.
    return s_head.stroke_balance_required != 0 ? 0 : MPC_ERR_NO;
}

u16 MPCHEAD_IsWriteLaserEnabled(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[17].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_IsWriteLaserEnabled");
    if (s_head.stroke.write_laser_enable != 0) {
        return 0;
    }
    VBS_Printf(MPC_VBS_CUSTOMER,
               "*** Warning: Write laser is disabled (check 'set head wenable') ***\n");
    return MPC_ERR_NO;
}

u16 MPCHEAD_MediaDataSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[11].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_MediaDataSet");
    // The event timer is started before the command is queued with the same event.
    MPCHEAD_EventNote(event);
    return MPCHEAD_CommandSend(MPCHEAD_CMD_MEDIA_DATA_SET, event);
}

u16 MPCHEAD_PlotStartNotify(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[64].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_PlotStartNotify");
    if (const u16 code = MPCHEAD_Guard()) {
        return code;
    }
    // Only head types 2 to 4 are told of a plot start; other types pass at once.
    return MPCHEAD_IsType2To4() ? g_mpchead_head.plot_command_send(nullptr, MPCHEAD_PLOT_START) : 0;
}

u16 MPCHEAD_ShutterClose(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[26].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_ShutterClose");
    if (const u16 code = MPCHEAD_Guard()) {
        return code;
    }
    // The shutter is closed through LCA before the head is told.
    LCA_ShutterSet(false);
    return g_mpchead_head.shutter_set(nullptr, 0);
}

u16 MPCHEAD_ShutterOpen(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[25].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_ShutterOpen");
    // Opening is not stopped by an abort and does not call the head.
    LCA_ShutterSet(true);
    return 0;
}

u16 MPCHEAD_StrokeBalanceCancel(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[32].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_StrokeBalanceCancel");
    if (const u16 code = MPCHEAD_Guard()) {
        return code;
    }
    return g_mpchead_head.plot_abort(0);
}

u16 MPCHEAD_StrokeBalanceCheck(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[23].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_StrokeBalanceCheck");
    // A real head that is not ready, or a disabled write laser, clears the required flag, so
    // IsStrokeBalance answers no.
    if (s_head.simulated == 0 && !g_mpchead_head.is_head_ready()) {
        VBS_Printf(MPC_VBS_DEBUG, "Head not yet initialized, skipping stroke balance\n");
        s_head.stroke_balance_required = 0;
        return 0;
    }
    if (s_head.stroke.write_laser_enable == 0) {
        VBS_Printf(MPC_VBS_DEBUG, "Write laser disabled, skipping stroke balance\n");
        s_head.stroke_balance_required = 0;
        return 0;
    }
    const MIC_ImageParams* request = MPCHEAD_Request();
    // A forced balance, from StrokeBalanceForce or the request, is required without asking the
    // head. It stays forced until StrokeBalanceUpdate clears it.
    if (s_head.stroke_balance_forced != 0 || (request != nullptr && request->ForceStrokeCal != 0)) {
        VBS_Printf(MPC_VBS_DEBUG, "Stroke balancing forced\n");
        s_head.stroke_balance_required = 1;
        return 0;
    }
    u8 required = 0;
    // A failed query returns its status and leaves the required flag as it was.
    const u16 status = g_mpchead_head.is_stroke_cal_required(nullptr, &required);
    if (status != 0) {
        return status;
    }
    s_head.stroke_balance_required = required != 0 ? 1 : 0;
    VBS_Printf(MPC_VBS_DEBUG,
               required != 0 ? "Stroke balancing required\n" : "Stroke balancing not required\n");
    return 0;
}

u16 MPCHEAD_StrokeBalanceForce(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[8].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_StrokeBalanceForce");
    if (s_head.simulated == 0 && !g_mpchead_head.is_head_ready()) {
        // A balance that cannot run is not a balance done: the sequence
        // ends with the error rather than with success. The step's own
        // failure event that follows belongs to the ended sequence.
        VBS_Printf(MPC_VBS_DEBUG, "Head not yet initialized, skipping stroke balance\n");
        MPCCORE_AbortPost(nullptr, MPCHEAD_ERR_NOT_READY, "Src\\MPCHEAD", __LINE__);
        return MPC_ERR_NO;
    }
    // With the laser on, both flags are set for StrokeBalanceCheck and IsStrokeBalance. With the
    // laser off, the "no" answer is returned and neither flag changes.
    if (s_head.stroke.write_laser_enable != 0) {
        s_head.stroke_balance_forced = 1;
        s_head.stroke_balance_required = 1;
        return 0;
    }
    VBS_Printf(MPC_VBS_DEBUG, "Write laser disabled, skipping stroke balance\n");
    return MPC_ERR_NO;
}

u16 MPCHEAD_StrokeBalanceStart(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[29].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_StrokeBalanceStart");
    if (const u16 code = MPCHEAD_Guard()) {
        return code;
    }
    // The event timer is started before the command is queued to the head task with the same
    // event.
    MPCHEAD_EventNote(event);
    return MPCHEAD_CommandSend(MPCHEAD_CMD_STROKE_BALANCE_START, event);
}

u16 MPCHEAD_StrokeBalanceUpdate(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[30].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_StrokeBalanceUpdate");
    // Clearing the forced flag makes the next StrokeBalanceCheck ask the head again.
    s_head.stroke_balance_forced = 0;
    return MPCUTIL_EventPost(event);
}

u16 MPCHEAD_StrokeClockSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[27].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_StrokeClockSet");
    if (const u16 code = MPCHEAD_Guard()) {
        return code;
    }
    const MPCDRUM_Data* drum = MPCDRUM_DataGet();
    const MPCGC_Data* gc = MPCGC_DataGet();
    // The clock is pixels around the drum divided by the mainscan scaling factor, which counts as
    // 1 when it is 0 or missing. For example, 20000 pixels with a factor of 1.25 gives 16000,
    // printed as 16000000 in thousandths. With no drum record, a clock of 0 is sent.
    const float pixels = drum != nullptr ? static_cast<float>(drum->pixels_around) : 0.0f;
    const float factor =
        gc != nullptr && gc->mainscan_scaling_factor != 0.0f ? gc->mainscan_scaling_factor : 1.0f;
    const float clock = pixels / factor;
    VBS_Printf(MPC_VBS_DEBUG, "Stroke clock               = %y\n",
               static_cast<int>(std::lround(static_cast<double>(clock) * 1000.0)));
    // The clock per revolution is set first; a failure there stops the step before the stroke
    // clock parameters are sent.
    const u16 status = g_mpchead_head.sclk_revolution_set(clock);
    if (status != 0) {
        return status;
    }
    return g_mpchead_head.stroke_clock_params_send(nullptr);
}

u16 MPCHEAD_SysParmInit(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[66].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_SysParmInit");
    MPCHEAD_EventNote(event);
    return MPCHEAD_CommandSend(MPCHEAD_CMD_SYS_PARM_INIT, event);
}

u16 MPCHEAD_WriteLaserOff(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[19].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_WriteLaserOff");
    // No abort check here, so the laser can still be switched off after an abort. The timer is
    // disarmed so that it cannot send a second off command.
    MPCHEAD_EventNote(event);
    MPCHEAD_LaserOffTimerDisarm();
    return MPCHEAD_CommandSend(MPCHEAD_CMD_WRITE_LASER_OFF, event);
}

u16 MPCHEAD_WriteLaserOn(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[18].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_WriteLaserOn");
    if (const u16 code = MPCHEAD_Guard()) {
        return code;
    }
    MPCHEAD_EventNote(event);
    // A timed laser-off still pending would otherwise turn the laser off after this switches it
    // on.
    MPCHEAD_LaserOffTimerDisarm();
    return MPCHEAD_CommandSend(MPCHEAD_CMD_WRITE_LASER_ON, event);
}

u16 MPCHEAD_WriteLaserSettle(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[28].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_WriteLaserSettle");
    VBS_Printf(MPC_VBS_DEBUG, "Waiting for the write laser to settle\n");
    MPCHEAD_EventNote(event);
    // The delay is the head's balance ready time in seconds, turned into ticks; for example, 3
    // seconds gives 60 ticks. It is requested with the current sequence tag.
    return MPCHEAD_EventAfter(event, MPCHEAD_Image.balance_ready_time * MPCHEAD_TICKS_PER_SECOND,
                              MPCCORE_SequenceTagGet());
}

u16 MPCHEAD_WriteLaserStandby(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[21].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_WriteLaserStandby");
    if (const u16 code = MPCHEAD_Guard()) {
        return code;
    }
    MPCHEAD_EventNote(event);
    // Disarmed for the same reason as in WriteLaserOn, so a pending timed off does not follow
    // standby.
    MPCHEAD_LaserOffTimerDisarm();
    return MPCHEAD_CommandSend(MPCHEAD_CMD_WRITE_LASER_STANDBY, event);
}

u16 MPCHEAD_WriteLaserTimedOff(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[20].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_WriteLaserTimedOff");
    VBS_Printf(MPC_VBS_CUSTOMER, "*** Warning: Leaving laser on between plots! ***\n");
    // Armed before the timer starts, because the expiration routine acts only on an armed flag.
    s_head.laser_off_timer_armed = 1;
    u16 seconds = 0;
    u32 ticks = MPCHEAD_LASER_OFF_TICKS_DEFAULT;
    // The product's delay in seconds replaces the default; for example, 45 seconds gives 900
    // ticks. When the product's read fails, the 600-tick default stays.
    if (CTP_LaserOffDelayGet(&seconds) == 0) {
        ticks = static_cast<u32>(seconds) * MPCHEAD_TICKS_PER_SECOND;
    }
    MPCHEAD_Objs.laser_off_delay = ticks;
    // The timer is disabled first because NU_Reset_Timer works only on a disabled timer. The
    // reschedule time of 0 makes it fire once.
    NU_Control_Timer(&MPCHEAD_Objs.timer, NU_DISABLE_TIMER);
    if (NU_Reset_Timer(&MPCHEAD_Objs.timer, MPCHEAD_LaserOffTimerExpire, ticks, 0,
                       NU_ENABLE_TIMER) != NU_SUCCESS) {
        VBS_Printf(MPC_VBS_DEBUG, "\a*** ERROR! Could not start laser off timer! ***\n");
        // Without its timer the laser would stay on: it goes off now, and
        // the sequence hears its event once it is off.
        s_head.laser_off_timer_armed = 0;
        return MPCHEAD_CommandSend(MPCHEAD_CMD_WRITE_LASER_OFF, event);
    }
    // Once the timer runs, the step succeeds at once and the laser stays on until the timer
    // expires or another laser action disarms it.
    return MPCUTIL_EventPost(event);
}

u16 MPCHEAD_ZStageSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[7].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_ZStageSet");
    // Past the hook, the step does only the product's null hook.
    return PRD_NullHook();
}
