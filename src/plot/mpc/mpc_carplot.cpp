// Carriage plotting: the focus-learn moves, plot mode and the image start,
// swath counting (from the swath interrupt, or from a timer while the
// carriage is simulated), the end of a plot and the move towards the next
// one.

#include <cmath>

#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "plot/crg/crg.h"
#include "plot/mpc/mpc_car_private.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "workstation/mic/mic.h"

namespace {

// The HISR's stack size in bytes; MPCCAR_SwathInterruptInitialize allocates it once, and a failed
// allocation is a fatal error with a boot restart.
constexpr u32 MPCCAR_HISR_STACK_BYTES = 1024;
constexpr OPTION MPCCAR_HISR_PRIORITY = 2;
// A swath of the simulated carriage lasts one drum revolution: a minute in
// milliseconds per thousandth of RPM, in ticks of 50 ms, never under 2.
constexpr u32 MPCCAR_MS_PER_MINUTE_MILLI = 60000000;
// The tick length used to turn one drum revolution into timer ticks.
constexpr u32 MPCCAR_MS_PER_TICK = 50;
// The floor on the simulated swath period. It keeps a fast drum from giving a period of 0 or 1
// tick.
constexpr u32 MPCCAR_SWATH_TICKS_MIN = 2;
constexpr double MPCCAR_PI = 3.1415925;
// The next plate's search starts this far before its edge.
constexpr s32 MPCCAR_NEXT_SEARCH_LEAD = 5000;
// Media types whose next plot counts as having a known position even without a searched edge for
// that plate; see MPCCAR_NextPlotPosition.
constexpr u32 MPCCAR_MEDIA_PROOF_DONOR = 12;
constexpr u32 MPCCAR_MEDIA_BLUELINE = 18;

// Refusal code for an image start that would put the carriage below position 0.
constexpr u16 MPCCAR_ERR_IMAGE_START = 38110;

// Activated by MPCCAR_SwathLisr and runs MPCCAR_SwathHisr, so swath events are posted outside the
// interrupt itself.
NU_HISR s_hisr; // "MPCHISR "
// The sequence the swaths of the running plot belong to.
u32 s_swath_tag;

// Widens to the types that the %lu and %ld formats of VBS_Printf expect.
unsigned long UL(u32 value) {
    return value;
}

long SL(s32 value) {
    return value;
}

u32 MPCCAR_TotalSwaths() {
    return MPCDP_DataGet()->total_swaths;
}

// One drum revolution in 50 ms ticks, with drum_speed in thousandths of RPM. Example: 600000 (600
// RPM) gives 60000000/600000 = 100 ms, which is 2 ticks. 1200000 gives 1 tick, raised to 2. A
// speed of 0 also gives 2.
u32 MPCCAR_SwathTicks() {
    const u32 speed = MPCDRUM_DataGet()->drum_speed;
    u32 ticks = MPCCAR_SWATH_TICKS_MIN;
    if (speed != 0) {
        ticks = MPCCAR_MS_PER_MINUTE_MILLI / speed / MPCCAR_MS_PER_TICK;
    }
    return ticks < MPCCAR_SWATH_TICKS_MIN ? MPCCAR_SWATH_TICKS_MIN : ticks;
}

// The simulated carriage's swath: the swath event one drum revolution later.
u16 MPCCAR_SwathSchedule() {
    // On failure the message is released here. On success it stays with the scheduled timeout.
    MsgRecord* msg = nullptr;
    u16 status = MSG_Request(&msg);
    if (status != 0) {
        return status;
    }
    // The swath event code is truncated to 16 bits and used as both state code and command code.
    // It is tagged with s_swath_tag, so it belongs to the running sequence.
    const u16 code = static_cast<u16>(MPCCAR_Record().swath_event);
    MSG_StateSetup(msg, code, s_swath_tag, 1, P_INTEGER, 0);
    MSG_CmdCodeSet(msg, code);
    status = MPCCORE_TimeoutSchedule(msg, MPCCAR_SwathTicks());
    if (status != 0) {
        MSG_Release(msg);
    }
    return status;
}

// Ends plot mode on the controller's side of the module.
void MPCCAR_PlotEnd() {
    MPCCAR_Data& car = MPCCAR_Record();
    // Clears both run bits, which stops plot mode. The imaging and sync bits are left as they are.
    MPCCAR_PlotControlChange(0, MPCCAR_RUN_A | MPCCAR_RUN_B);
    car.plot_finished = 0;
    car.swath_counting = 0;
    car.plot_running = 0;
    VBS_Printf(MPC_VBS_SERVICE, "Last swath completed\n");
}

s32 MPCCAR_FocusStartOffset() {
    return MPCHEAD_DataGet()->focus_start_offset;
}

} // namespace

// ---- The swath interrupt ------------------------------------------------------------------------

void MPCCAR_SwathInterruptInitialize() {
    void* stack = nullptr;
    if (UTL_BufferFalloc(&stack, MPCCAR_HISR_STACK_BYTES, 0, 0xAA) != 0 || stack == nullptr) {
        ERR_FatalError(0, ERR_RESTART_BOOT, "Cannot allocate memory for HISR");
    }
    // The HISR is created before the interrupt is registered, because the LISR activates s_hisr as
    // soon as it can fire.
    if (NU_Create_HISR(&s_hisr, "MPCHISR ", MPCCAR_SwathHisr, MPCCAR_HISR_PRIORITY, stack,
                       MPCCAR_HISR_STACK_BYTES) != NU_SUCCESS) {
        ERR_FatalError(0, ERR_RESTART_BOOT, "Cannot create HISR");
    }
    // Hooks data-path source 1, bit 0x0020, to MPCCAR_SwathLisr. Any failure here is fatal.
    const u16 status =
        LCA_IrqCallbackRegister(MPCCAR_SWATH_SOURCE, MPCCAR_SWATH_BIT, MPCCAR_SwathLisr, "MPC");
    if (status != 0) {
        ERR_FatalError(status, ERR_RESTART_BOOT, "Cannot register LISR with LCA subsystem");
    }
    LCA_IrqMaskModify(0xFFFF, MPCCAR_SWATH_BIT);
}

void MPCCAR_SwathLisr() {
    MPCCAR_Data& car = MPCCAR_Record();
    u32 skip = 0;
    // Blank-skip is computed only while a plot is set up and running. Otherwise a skip of 0 goes
    // to the carriage.
    if (car.plot_running != 0) {
        MPCBS_SwathSkipCompute(car.swath, MPCCAR_TotalSwaths(), &skip, car.blank_skip_state);
    }
    u32 completed = 0;
    u8 finished = 0;
    u8 region_begin = 0;
    u8 region_end = 0;
    // CRG_PlotIndexUpdate reports how many swaths are completed, whether the plot has finished,
    // and where a skipped region begins or ends.
    const u16 error = CRG_PlotIndexUpdate(&completed, &finished, skip, &region_begin, &region_end,
                                          &car.blank_skip_state);
    // Counts only forward progress. Example: stored swath 7 and completed 9 give 2. Completed 5
    // gives 0.
    const u32 delta = completed > car.swath ? completed - car.swath : 0;
    if (region_begin != 0 || region_end != 0) {
        MPCBS_SwathsSkipped(car.swath, delta, region_end);
    }
    MPCBS_NextSwathUpdate(region_begin, car.swath_counting, delta);
    if (finished != 0) {
        car.plot_finished = 1;
    }
    // The HISR stays idle when nothing has advanced and the plot has not finished, unless there is
    // an error that is new while counting. An error already recorded is therefore not reposted
    // without progress.
    if (completed <= car.swath && finished == 0 &&
        (error == 0 || car.swath_counting == 0 || car.swath_error != 0)) {
        return;
    }
    car.swath = completed;
    if (error != 0) {
        // A later nonzero error overwrites an earlier one. Only MPCCAR_PlotSetupRun clears it.
        car.swath_error = error;
    }
    NU_Activate_HISR(&s_hisr);
}

void MPCCAR_SwathHisr() {
    const MPCCAR_Data& car = MPCCAR_Record();
    // While swath_error stays set, every activation aborts the tagged sequence instead of posting
    // a swath.
    if (car.swath_error != 0) {
        MPCCORE_AbortPostTagged(nullptr, car.swath_error, s_swath_tag, "Src\\MPCCAR", __LINE__);
        return;
    }
    MPCCORE_EventPostTagged(car.swath_event, 0, s_swath_tag);
}

u16 MPCCAR_SearchMoveCallback(MsgRecord* msg, void*) {
    MPCCAR_Data& car = MPCCAR_Record();
    u16 type = 0;
    MSG_TypeGet(msg, &type);
    // On an error answer the pending next-plot move is dropped. A stop's pre-emption
    // (CRG_PREEMPTED) ends quietly. Any other error aborts the sequence.
    if (type == MSG_TYPE_ERROR) {
        car.next_plot_active = 0;
        const u16 code = MSG_ErrorMessageToError(msg);
        if (code != CRG_PREEMPTED) {
            MPCCORE_AbortPost(nullptr, code, "Src\\MPCCAR", __LINE__);
        }
    } else if (type == MSG_TYPE_STATE) {
        u16 state = 0;
        MSG_StateGet(msg, &state);
        // State 1 is completion. If MPCCAR_FocusLearnToStart adopted this move, its waiting event
        // is posted now.
        if (state == 1) {
            VBS_Printf(MPC_VBS_SERVICE, "Carriage move complete\n");
            car.next_plot_active = 0;
            if (car.next_plot_event != 0) {
                MPCCORE_EventPost(car.next_plot_event, 0);
            }
        }
    }
    // Every answer is released here, whatever its type.
    MSG_Release(msg);
    return 0;
}

// ---- Shared with this product's operations ------------------------------------------------------

u16 MPCCAR_PlotSetupRun(bool product, u32 swath_event) {
    MPCCAR_Data& car = MPCCAR_Record();
    const MPCGC_Data* gc = MPCGC_DataGet();
    const MPCDRUM_Data* drum = MPCDRUM_DataGet();
    const MPCDP_Data* dp = MPCDP_DataGet();
    const double width = gc->effective_swath_width;
    const u32 swaths = dp->total_swaths;
    VBS_Printf(MPC_VBS_SERVICE, "Carriage plot speed        = %y %s per swath\n",
               static_cast<int>(width * 1000), "microns");
    VBS_Printf(MPC_VBS_SERVICE, "Number of swaths           = %lu\n", UL(swaths));
    // The index distance turned into a drum angle in degrees: distance·360/(π·diameter). Example:
    // distance 10 and diameter 200 give 3600/628.3 ≈ 5.73. A diameter of 0 gives 0.
    const double angle =
        drum->diameter != 0 ? gc->index_distance * 360.0 / (drum->diameter * MPCCAR_PI) : 0.0;
    double startup = 0;
    const u16 status = CRG_PlotSetup(width, swaths, drum->drum_speed, &startup, angle);
    if (status == 0) {
        // Plot mode and the startup distance are set only when CRG_PlotSetup succeeds.
        car.plot_running = 1;
        car.startup_distance = static_cast<s32>(startup);
        VBS_Printf(MPC_VBS_SERVICE, "Carriage startup distance  = %lu %s\n",
                   UL(static_cast<u32>(car.startup_distance)), "microns");
        // In the product form, hold-off swaths start the plot with imaging cleared. The core form
        // always sets imaging.
        const bool hold_off = product && dp->hold_off_swaths != 0;
        MPCCAR_PlotControlChange(
            static_cast<u16>(MPCCAR_RUN_A | MPCCAR_PLOT_SYNC | (hold_off ? 0 : MPCCAR_IMAGING)),
            hold_off ? MPCCAR_IMAGING : 0);
    }
    // These resets run even after a failed setup. This also clears any swath error left from an
    // earlier plot.
    car.swath = 0;
    car.plot_restart_count = 0;
    car.image_start_position = 0;
    car.plot_finished = 0;
    car.swath_error = 0;
    car.swath_event = swath_event;
    return status;
}

u16 MPCCAR_ImageStartMove(u32 event, s32 start) {
    MPCCAR_Data& car = MPCCAR_Record();
    // Recorded before the check, so a refused start still leaves it stored.
    car.image_start_position = start;
    // The carriage starts its startup distance early so that it is up to speed at the image.
    // Example: start 12000 with startup 3000 moves to 9000. Startup 15000 gives -3000, which is
    // refused with 38110.
    const s32 position = start - car.startup_distance;
    VBS_Printf(MPC_VBS_SERVICE, "Starting image at carriage position %ld %s\n", SL(position),
               "microns");
    if (position < 0) {
        return ERR_ParamErrorCreate(MPCCAR_ERR_IMAGE_START, position);
    }
    MPCCORE_EventTimerStart(event);
    return MPCCAR_Move(event, position, car.maximum_speed, MPCUTIL_ServerCallback);
}

// ---- Step actions -------------------------------------------------------------------------------

u16 MPCCAR_FocusLearnToStart(MsgRecord* msg, u32 event) {
    // Each step action first defers to its hook in MPCCAR_Hooks, if one is set. The hook replaces
    // the whole default body.
    if (const MPC_ActionFn hook = MPCCAR_Hooks[9].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_FocusLearnToStart");
    MPCCAR_Data& car = MPCCAR_Record();
    const s32 target = car.edge_position + MPCCAR_FocusStartOffset();
    // Clears the image start so that focus learning does not count as imaging.
    car.image_start_position = 0;
    MPCCORE_EventTimerStart(event);
    // If the next-plot move from MPCCAR_NextPlotPosition is already heading to the same target, no
    // second move is issued. MPCCAR_SearchMoveCallback posts this event when that move completes.
    if (car.next_plot_active != 0 && car.next_plot_target == target) {
        car.next_plot_event = event;
        VBS_Printf(MPC_VBS_DEBUG, "Carriage already moving to focus start position\n");
        return 0;
    }
    return MPCCAR_Move(event, target, car.maximum_speed, MPCUTIL_ServerCallback);
}

u16 MPCCAR_FocusLearnToOffset(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[10].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_FocusLearnToOffset");
    const MPCCAR_Data& car = MPCCAR_Record();
    // The same focus start as MPCCAR_FocusLearnToStart, shifted by the head's second focus offset.
    const s32 target =
        car.edge_position + MPCCAR_FocusStartOffset() + MPCHEAD_DataGet()->second_focus_offset;
    MPCCORE_EventTimerStart(event);
    return MPCCAR_Move(event, target, car.maximum_speed, MPCUTIL_ServerCallback);
}

u16 MPCCAR_MshiftAdjustSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[12].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_MshiftAdjustSet");
    MPCCAR_Data& car = MPCCAR_Record();
    const MPCGC_Data* gc = MPCGC_DataGet();
    const MPCDRUM_Data* drum = MPCDRUM_DataGet();
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    const double pixels_around = drum->pixels_around;
    const double per_stroke = gc->output_pixels_per_stroke;
    // The two offsets are summed in 64 bits so the sum cannot overflow.
    const s64 offset = s64{MPCMEDIA_DataGet()->total_mainscan_offset} + image->total_mainscan_shift;
    double adjust = 0;
    // With no pixels around the drum the adjust stays 0.
    if (pixels_around > 0) {
        // With the clamp reversed, the shift comes from the circumference left after the offset
        // and the image. Example: circumference 1000, offset 100 and image size 600 give
        // 300·per_stroke/pixels_around.
        if (gc->clamp_direction_reversed != 0) {
            const s64 circumference = static_cast<s64>(MPCCAR_PI * drum->diameter);
            const s32 size = MPCUTIL_PixelsToMicrons(static_cast<s32>(image->image_mainscan_pixels),
                                                     static_cast<u32>(image->input_mainscan_dpi));
            adjust =
                static_cast<double>(circumference - offset - size) * per_stroke / pixels_around;
        } else {
            adjust = per_stroke / pixels_around * static_cast<double>(offset);
        }
    }
    // Truncated toward zero to whole microns. MPCCAR_ImageStartPosition reads it.
    car.mshift_adjust = static_cast<s32>(adjust);
    VBS_Printf(MPC_VBS_SERVICE, "Carriage mshift adjust     = %lu %s\n",
               UL(static_cast<u32>(car.mshift_adjust)), "microns");
    return MPCUTIL_EventPost(event);
}

u16 MPCCAR_PlotInitialize(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[13].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_PlotInitialize");
    // The core form, so imaging is set from the first swath.
    return MPCCAR_PlotSetupRun(false, event);
}

u16 MPCCAR_ImageStartPosition(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[14].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_ImageStartPosition");
    const MPCCAR_Data& car = MPCCAR_Record();
    // Relies on mshift_adjust from MPCCAR_MshiftAdjustSet and on edge_position.
    // MPCCAR_ImageStartMove then subtracts the startup distance that MPCCAR_PlotSetupRun stored.
    const s32 start = MPCHEAD_DataGet()->image_start_offset - car.mshift_adjust + car.edge_position;
    return MPCCAR_ImageStartMove(event, start);
}

u16 MPCCAR_PlotRun(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[15].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_PlotRun");
    MPCCAR_Data& car = MPCCAR_Record();
    // Starts at 1, so the simulated path is taken unless CRG_SimulationGet writes 0.
    u8 simulated = 1;
    CRG_SimulationGet(0, &simulated);
    car.simulated = simulated;
    MPCCORE_EventTimerStart(event);
    // If the sync test cannot start, swath counting is never enabled.
    const u16 status = CRG_SyncTestRun(MPCUTIL_ServerContext(event), MPCUTIL_ServerCallback);
    if (status != 0) {
        return status;
    }
    car.swath_counting = 1;
    // The tag is captured before any swath can be posted. MPCCAR_SwathHisr and
    // MPCCAR_SwathSchedule both use it.
    s_swath_tag = MPCCORE_SequenceTagGet();
    MPCCORE_EventTimerStart(car.swath_event);
    // A real carriage is driven by the swath interrupt. A simulated one gets its first swath from
    // the timer.
    if (car.simulated != 0) {
        return MPCCAR_SwathSchedule();
    }
    return 0;
}

u16 MPCCAR_SwathIncrement(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[16].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_SwathIncrement");
    MPCCAR_Data& car = MPCCAR_Record();
    if (MPCCAR_TraceAbove0()) {
        VBS_Printf(MPC_VBS_DEBUG, "--> Swath %lu\n", UL(car.swath));
    }
    // Set by the LISR when the carriage reports the plot finished.
    if (car.plot_finished != 0) {
        MPCCAR_PlotEnd();
        return MPC_ERR_NO;
    }
    const u32 total = MPCCAR_TotalSwaths();
    // Imaging stops exactly when the count reaches the total.
    if (car.swath == total) {
        VBS_Printf(MPC_VBS_SERVICE, "Imaging is OFF\n");
        MPCCAR_PlotControlChange(0, MPCCAR_IMAGING);
    }
    MPCCORE_EventTimerStart(car.swath_event);
    if (car.simulated == 0) {
        return 0;
    }
    // The simulated count runs one step past the total. Example: total 3 schedules swaths 1 to 4,
    // and the event at swath 4 ends the plot.
    if (car.swath <= total) {
        ++car.swath;
        return MPCCAR_SwathSchedule();
    }
    // The simulated carriage's plot ends after its last swath.
    MPCCAR_PlotEnd();
    return MPC_ERR_NO;
}

u16 MPCCAR_PlotRestartCountUpdate(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[17].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_PlotRestartCountUpdate");
    MPCCAR_Data& car = MPCCAR_Record();
    u32 count = 0;
    const u16 status = CRG_PlotRestartCountGet(&count);
    if (status != 0) {
        return status;
    }
    car.plot_restart_count = count;
    // The progress record is optional. Without one the count is only stored.
    if (MPCCORE_Data.progress != nullptr) {
        MPCCORE_Data.progress->swaths = count;
    }
    return MPCUTIL_EventPost(event);
}

u16 MPCCAR_RetraceCountDisplay(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[18].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_RetraceCountDisplay");
    const u32 count = MPCCAR_Record().plot_restart_count;
    // Shown at customer level only when there was at least one retrace.
    VBS_Printf(count != 0 ? MPC_VBS_CUSTOMER : MPC_VBS_SERVICE,
               "Total number of carriage retraces: %lu\n", UL(count));
    return MPCUTIL_EventPost(event);
}

u16 MPCCAR_IsCarriageReturn(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[22].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_IsCarriageReturn");
    // A series plot returns without posting the event. Otherwise the step completes at once.
    return MPCCAR_Record().series_plot != 0 ? MPC_ERR_NO : MPCUTIL_EventPost(event);
}

u16 MPCCAR_NextPlotPosition(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[24].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_NextPlotPosition");
    MPCCAR_Data& car = MPCCAR_Record();
    const u8 plate = MPCCAR_PlateGet();
    const s32 focus = MPCCAR_FocusStartOffset();
    // The first plate's edge, or 0 when no plates are recorded. A value of 0 is treated as
    // unknown.
    const s32 first = car.plates > 0 ? car.edge_positions[0] : 0;
    s32 target = 0;
    bool known = true;
    if (MPCCAR_FurtherPlots()) {
        // edge_positions is indexed from 0 and plates from 1, so index `plate` holds the next
        // plate's edge. Example: plate 1 with edge_positions[1]=120000 and searched edges targets
        // 115000.
        if (plate >= 1 && plate < car.plates) {
            const s32 next = car.edge_positions[plate];
            known = next != 0;
            target = car.edge_searched != 0 ? next - MPCCAR_NEXT_SEARCH_LEAD : next + focus;
        } else {
            const u32 type = MPCMEDIA_DataGet()->media_type;
            known = type == MPCCAR_MEDIA_PROOF_DONOR || type == MPCCAR_MEDIA_BLUELINE;
            target = focus + first;
        }
    } else if (car.edge_searched != 0) {
        known = first != 0;
        target = first - MPCCAR_NEXT_SEARCH_LEAD;
    } else {
        // A continuing series goes to the first edge itself, without the focus offset.
        target = first + (car.series_continuing != 0 ? 0 : focus);
    }
    // With no known target nothing moves, and the step completes at once.
    if (!known) {
        VBS_Printf(MPC_VBS_DEBUG, "No carriage position to move to for next plot\n");
        return MPCUTIL_EventPost(event);
    }
    // Event 0: the answer goes to MPCCAR_SearchMoveCallback, not to a step.
    const u16 status = MPCCAR_Move(0, target, car.maximum_speed, MPCCAR_SearchMoveCallback);
    if (status != 0) {
        return status;
    }
    // Recorded only after the move is accepted, so that MPCCAR_FocusLearnToStart can match the
    // target.
    car.next_plot_target = target;
    car.next_plot_active = 1;
    // Cleared so that only a later MPCCAR_FocusLearnToStart attaches a waiting event.
    car.next_plot_event = 0;
    // The step does not wait for the move. It finishes while the carriage is still travelling.
    return MPCUTIL_EventPost(event);
}
