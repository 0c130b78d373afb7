// Drum module: its record, start-up, start and step actions. It works out
// the drum's circumference in output pixels and the plot's drum speed, and
// moves, spins and stops the drum through the drum servo, whose answers
// complete the steps.

#include <cmath>
#include <cstdlib>

#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "framework/sta/sta.h"
#include "framework/vbs/vbs.h"
#include "plot/drs/drs.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "product/prdctp/prdctp.h"
#include "workstation/mic/mic.h"
#include "workstation/mpi/mpi.h"

namespace {

// Drum speed of a plot, thousandths of RPM.
constexpr u32 MPCDRUM_SPEED_DEFAULT = 300000;
// Divides thousandths of RPM into whole RPM for printing. For example, the default 300000 prints
// as 300 RPM.
constexpr u32 MPCDRUM_MILLI = 1000;
// Ticks a stop is given before its step goes on without the servo's answer.
constexpr u32 MPCDRUM_STOP_FALLBACK_TICKS = 100;
// The parameter-error code returned when a gapless image is refused. It is built with the image's
// mainscan pixels and the computed pixels around the drum.
constexpr u16 MPCDRUM_ERR_GAPLESS = 38127;
// Moves to an edge strip: thousandths of RPM.
constexpr u32 MPCDRUM_MOVE_VELOCITY = 100000;
// Statistics: the time an edge detection takes.
constexpr u32 MPCDRUM_STA_EDGE_TIME = 201;
// A gapless image this many percent off the circumference is warned of, and
// from the second figure on refused.
constexpr u32 MPCDRUM_GAPLESS_WARN = 10;
// The percent is an integer that is truncated. So 11 and up warns and 51 and up refuses. For
// example, n = 1000 and 1520 pixels around gives 520 off, which is 52 percent, so it both warns
// and refuses.
constexpr u32 MPCDRUM_GAPLESS_REFUSE = 51;

// The parameter group under which the table is registered with PRM as "edge".
constexpr u16 MPCDRUM_GROUP = 14;
// The key of the edge strip's drum position. MPCDRUM_NvsRead reads it and MPCDRUM_NvsUpdate
// matches it.
constexpr u16 MPCDRUM_KEY_STRIP = 1401;

// The same MIN object serves as both the lower bound and the default, so the parameter spans 0 to
// 360 degrees and defaults to 0.
constexpr u8 MPCDRUM_STORE = PRM_STORE_DEFAULT;
constexpr double MPCDRUM_DEGREES_MIN = 0.0;
constexpr double MPCDRUM_DEGREES_MAX = 360.0;

// PRM calls this when the parameter changes. It reads the value as an s32 in stored units, ignores
// the remaining arguments and always returns 0.
u16 MPCDRUM_NvsUpdateCallback(u16 key, void* value, u16, u16, u16, u32) {
    MPCDRUM_NvsUpdate(key, *static_cast<const s32*>(value));
    return 0;
}

// clang-format off
const PRM_ParameterDescriptor MPCDRUM_PARAMETERS[] = {
    {MPCDRUM_KEY_STRIP, &MPCDRUM_STORE, PRM_TYPE_FIXED, 1, 1, &MPCDRUM_DEGREES_MIN, &MPCDRUM_DEGREES_MAX, &MPCDRUM_DEGREES_MIN, "DrumPos", "degrees", MPCDRUM_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

MPCDRUM_Data s_drum;
// The fallback that posts a stop's event should the servo not answer.
u32 s_stop_fallback;

// Widens a u32 to unsigned long so that it matches the %lu formats passed to VBS_Printf.
unsigned long UL(u32 value) {
    return value;
}

// simulated holds 1 unless DRS_SimulationGet writes it. The diameter is kept unchanged when its
// read fails, so a failed read after MPCDRUM_Start leaves 0.
void MPCDRUM_ServoRead() {
    u8 simulated = 1;
    DRS_SimulationGet(0, &simulated);
    s_drum.simulated = simulated;
    u32 diameter = 0;
    if (DRS_DrumDiameterGet(&diameter) == 0) {
        s_drum.diameter = diameter;
    }
}

// The drum servo's answer to a stop. Its event is posted once: by this
// answer when it beats the fallback, which it then stops, else by the
// fallback; the late answer is then dropped, an error in it reported.
u16 MPCDRUM_StopCallback(MsgRecord* msg, void* context) {
    // The context carries the step it was issued for. An answer for a step that is no longer
    // current goes straight to the generic server callback.
    if (!MPCUTIL_StepDataIsCurrent(static_cast<u32>(reinterpret_cast<uword>(context)))) {
        return MPCUTIL_ServerCallback(msg, context);
    }
    // The fallback id is taken and cleared first, so that neither the answer nor the fallback can
    // post the event a second time.
    const u32 fallback = s_stop_fallback;
    s_stop_fallback = 0;
    // If no fallback was armed, or it was cancelled before firing, this answer posts the step's
    // event through the server callback.
    if (fallback == 0 || MPCCORE_TimeoutCancel(fallback)) {
        return MPCUTIL_ServerCallback(msg, context);
    }
    // The fallback has already posted the event. Only an error in the answer is reported, and the
    // message is released here because no handler takes it.
    u16 type = 0;
    MSG_TypeGet(msg, &type);
    if (type == MSG_TYPE_ERROR) {
        ERR_ErrorReport(MSG_ErrorMessageToError(msg), ERR_CAT_REGISTERED);
    }
    VBS_Printf(MPC_VBS_DEBUG, "Drum stopped after the plot went on\n");
    MSG_Release(msg);
    return 0;
}

// Arms the stop's fallback: `event` is posted after 100 ticks.
void MPCDRUM_StopFallbackArm(u32 event) {
    // If no message can be had, no fallback is armed. The step then depends on the servo's answer
    // alone.
    MsgRecord* msg = nullptr;
    if (MSG_Request(&msg) != 0) {
        return;
    }
    // The event is truncated to 16 bits and used as both the state code and the command code.
    const u16 code = static_cast<u16>(event);
    MSG_StateSetup(msg, code, MPCCORE_SequenceTagGet(), 1, P_INTEGER, 0);
    MSG_CmdCodeSet(msg, code);
    // The timeout id lands in s_stop_fallback. If scheduling fails, the id is zeroed and the
    // unused message is released here.
    if (MPCCORE_TimeoutScheduleId(msg, MPCDRUM_STOP_FALLBACK_TICKS, &s_stop_fallback) != 0) {
        s_stop_fallback = 0;
        MSG_Release(msg);
    }
}

// Does nothing when no fallback is pending. Otherwise it cancels the fallback and zeroes the id,
// so that MPCDRUM_StopCallback treats the next answer as the one that posts.
void MPCDRUM_StopFallbackCancel() {
    if (s_stop_fallback != 0) {
        MPCCORE_TimeoutCancel(s_stop_fallback);
        s_stop_fallback = 0;
    }
}

// The drum servo's faults while the drum spins for a plot.
u16 MPCDRUM_MonitorCallback(MsgRecord* msg, void* context) {
    return MPCUTIL_ServerCallback(msg, context);
}

} // namespace

MPCDRUM_Data* MPCDRUM_DataGet() {
    return &s_drum;
}

// Divides by 1000 and multiplies back with rounding. For example, 90500 becomes 90.5 and then
// 90500 millidegrees.
s32 MPCDRUM_Millidegrees(s32 stored) {
    // Parameters of degrees are kept in thousandths of a degree.
    const double degrees = stored / 1000.0;
    return static_cast<s32>(std::lround(degrees * 1000.0));
}

// Turns an arc length in microns into millidegrees as microns / (pi * diameter) * 360000,
// truncated toward zero. For example, 78540 microns on a 100000-micron drum gives 90000. A zero
// diameter returns 0 instead of dividing.
s32 MPCDRUM_AngleGet(s32 microns, u32 diameter) {
    if (diameter == 0) {
        return 0;
    }
    return static_cast<s32>(std::trunc(microns / (diameter * 3.1415925) * 360000.0));
}

// Each entry point checks its own slot in MPCDRUM_Hooks. A set hook replaces the whole default
// behaviour and its result is returned.
u16 MPCDRUM_Initialize() {
    if (const MPC_InitFn hook = MPCDRUM_Hooks[0].init) {
        return hook();
    }
    return 0;
}

u16 MPCDRUM_ParametersRegister() {
    if (const MPC_InitFn hook = MPCDRUM_Hooks[1].init) {
        return hook();
    }
    // A failed registration is fatal and restarts through boot.
    if (PRM_RegisterTable(MPCDRUM_GROUP, "edge", MPCDRUM_PARAMETERS) != 0) {
        ERR_FatalError(0, ERR_RESTART_BOOT, "Cannot register EDGE group with PRM");
    }
    return 0;
}

u16 MPCDRUM_NvsRead() {
    if (const MPC_InitFn hook = MPCDRUM_Hooks[2].init) {
        return hook();
    }
    s32 stored = 0;
    // The position is updated only when the read succeeds. The status is returned either way.
    const u16 status = PRM_ParameterGet(MPCDRUM_KEY_STRIP, &stored, sizeof stored);
    if (status == 0) {
        s_drum.edge_strip_position = MPCDRUM_Millidegrees(stored);
    }
    return status;
}

// Only the edge strip key is handled. Any other key is logged at debug level and ignored.
void MPCDRUM_NvsUpdate(u16 key, s32 stored) {
    if (key == MPCDRUM_KEY_STRIP) {
        s_drum.edge_strip_position = MPCDRUM_Millidegrees(stored);
    } else {
        VBS_Printf(MPC_VBS_DEBUG, "Unknown key %lu passed to MPCDRUM_NvsUpdate\n", UL(key));
    }
}

u16 MPCDRUM_SpeedRefresh() {
    if (const MPC_InitFn hook = MPCDRUM_Hooks[13].init) {
        return hook();
    }
    u32 velocity = 0;
    const u16 status = DRS_TargetVelocityGet(&velocity);
    if (status == 0) {
        // The target velocity is read as signed and its magnitude is kept. MPCDRUM_Spin applies
        // the direction again.
        s_drum.drum_speed = static_cast<u32>(std::abs(static_cast<s32>(velocity)));
    }
    return status;
}

u16 MPCDRUM_Start(MPCIMAGE_Data* image) {
    // The reset wipes the record except the second edge strip position, which survives across
    // plots. Speed starts at the default.
    const s32 strip2 = s_drum.edge_strip2_position;
    s_drum = MPCDRUM_Data{};
    s_drum.edge_strip2_position = strip2;
    s_drum.drum_speed = MPCDRUM_SPEED_DEFAULT;
    MPCDRUM_ServoRead();
    u32 lines = 0;
    // The encoder line count is narrowed to u16.
    if (DRS_EncoderLinesGet(&lines) == 0) {
        s_drum.encoder_lines = static_cast<u16>(lines);
    }
    const MPCMEDIA_Data* media = MPCMEDIA_DataGet();
    // With no image, pixels_around stays 0 from the reset.
    if (image != nullptr) {
        s_drum.pixels_around = static_cast<s32>(MPCUTIL_DrumCircumferenceCompute(
            s_drum.diameter, image->output_mainscan_dpi, media->media_type, media->thickness));
    }
    // Publishes the record in the module directory. Then it reloads the edge strip position from
    // NVS and returns that read's status.
    MPC_ModuleDirectory[MPC_DIR_DRUM] = &s_drum;
    return MPCDRUM_NvsRead();
}

u16 MPCDRUM_ParametersSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDRUM_Hooks[3].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDRUM_ParametersSet");
    const MPCMEDIA_Data* media = MPCMEDIA_DataGet();
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    MPCDRUM_ServoRead();
    VBS_Printf(MPC_VBS_SERVICE, "Drum diameter              = %lu %s\n", UL(s_drum.diameter),
               "microns");
    // The carrier adds its thickness on both sides, so the effective diameter is the drum diameter
    // plus twice the carrier thickness.
    s_drum.pixels_around = static_cast<s32>(MPCUTIL_DrumCircumferenceCompute(
        s_drum.diameter + 2u * media->carrier_thickness, image->output_mainscan_dpi,
        media->media_type, media->thickness));
    VBS_Printf(MPC_VBS_SERVICE, "Output pixels around drum  = %lu\n",
               UL(static_cast<u32>(s_drum.pixels_around)));
    u16 status = 0;
    const u32 n = image->image_mainscan_pixels;
    // For example, n = 1000 and 1150 pixels around gives 150 off, which is 15 percent: it warns
    // but is not refused.
    if (image->gapless != 0 && n > 0) {
        const u64 off =
            static_cast<u64>(std::llabs(static_cast<s64>(s_drum.pixels_around) - s64{n}));
        const u64 percent = off * 100 / n;
        if (percent > MPCDRUM_GAPLESS_WARN) {
            VBS_Printf(MPC_VBS_CUSTOMER,
                       "\aWARNING!  Gapless image size different than drum circumference!\n");
        }
        if (percent >= MPCDRUM_GAPLESS_REFUSE) {
            status = ERR_ParamErrorCreate(MPCDRUM_ERR_GAPLESS, n, s_drum.pixels_around);
        }
        // The image's width replaces the circumference even when the image was refused.
        s_drum.pixels_around = static_cast<s32>(n);
        VBS_Printf(MPC_VBS_SERVICE, "Pixels around gapless drum = %lu\n", UL(n));
    }
    const MPI_MediaDescriptor* d = media->descriptor;
    // Speed comes from the media descriptor's head. A missing descriptor or a zero speed falls
    // back to the default.
    s_drum.drum_speed = d != nullptr ? d->head.drum_speed : 0;
    if (s_drum.drum_speed != 0) {
        VBS_Printf(MPC_VBS_SERVICE, "Drum speed for this plot   = %lu %s\n",
                   UL(s_drum.drum_speed / MPCDRUM_MILLI), "RPM");
    } else {
        s_drum.drum_speed = MPCDRUM_SPEED_DEFAULT;
        VBS_Printf(MPC_VBS_CUSTOMER, "Drum speed was set to 0!  Using default of %lu %s\n",
                   UL(MPCDRUM_SPEED_DEFAULT / MPCDRUM_MILLI), "RPM");
    }
    // A refused gapless image returns the error without posting the event.
    if (status == 0) {
        MPCUTIL_EventPost(event);
    }
    return status;
}

u16 MPCDRUM_EdgeStripMove(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDRUM_Hooks[4].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDRUM_EdgeStripMove");
    // Moves to the edge strip position loaded from NVS and starts the edge timing.
    return MPCDRUM_StripMove(s_drum.edge_strip_position, event, true);
}

// The servo's answer, through MPCUTIL_ServerCallback, completes the step.
u16 MPCDRUM_StripMove(s32 position, u32 event, bool first) {
    VBS_Printf(MPC_VBS_DEBUG,
               first ? "Moving drum to edge strip at %ld millidegrees\n"
                     : "Moving drum to 2nd edge strip at %ld millidegrees\n",
               static_cast<long>(position));
    MPCCORE_EventTimerStart(event);
    void* context = MPCUTIL_ServerContext(event);
    u16 status = 0;
    // A spinning drum is stopped at the position and marked still. A drum at rest is moved there
    // at 100 RPM and waited on until stable.
    if (s_drum.spinning != 0) {
        status = DRS_DrumStopAt(context, MPCUTIL_ServerCallback, position);
        if (status == 0) {
            s_drum.spinning = 0;
        }
    } else {
        status = DRS_DrumMoveWaitStable(context, MPCUTIL_ServerCallback, position,
                                        static_cast<s32>(MPCDRUM_MOVE_VELOCITY), 1);
    }
    if (status != 0) {
        return status;
    }
    // Edge detection timing starts only for the first strip and only for plots that are not
    // console plots. It starts only after the servo took the command.
    if (first && MPCIMAGE_DataGet()->console_plot == 0) {
        STA_TimerStart(MPCDRUM_STA_EDGE_TIME);
    }
    return 0;
}

u16 MPCDRUM_Spin(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDRUM_Hooks[6].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDRUM_Spin");
    MPCCORE_EventTimerStart(event);
    // The sign is reversed only when PRD_MachineExitsMaxCountGet succeeds and gives 0. Otherwise
    // direction stays 1 and the speed stays positive.
    s32 velocity = static_cast<s32>(s_drum.drum_speed);
    u8 direction = 1;
    if (PRD_MachineExitsMaxCountGet(&direction) == 0 && direction == 0) {
        velocity = -velocity;
    }
    const u16 status = DRS_DrumSpin(MPCUTIL_ServerContext(event), MPCUTIL_ServerCallback, velocity);
    if (status == 0) {
        // spinning is set only when the servo accepts the command. MPCDRUM_Stop and
        // MPCDRUM_StripMove choose their command by it.
        s_drum.spinning = 1;
    }
    return status;
}

u16 MPCDRUM_Stop(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDRUM_Hooks[7].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDRUM_Stop");
    u16 status = 0;
    // Any earlier fallback is cancelled before a new one is armed. With event 0, neither a timer
    // nor a fallback is started.
    if (s_drum.spinning != 0) {
        MPCDRUM_StopFallbackCancel();
        if (event != 0) {
            MPCCORE_EventTimerStart(event);
            MPCDRUM_StopFallbackArm(event);
        }
        status = DRS_DrumStop(MPCUTIL_ServerContext(event), MPCDRUM_StopCallback);
        if (status == 0) {
            s_drum.spinning = 0;
        } else {
            // Refused: no answer comes, and the step's failure goes on.
            MPCDRUM_StopFallbackCancel();
        }
    } else {
        // A drum at rest needs no servo command, so the event is posted at once.
        MPCUTIL_EventPost(event);
    }
    // Speed returns to the default whatever the outcome.
    s_drum.drum_speed = MPCDRUM_SPEED_DEFAULT;
    return status;
}

u16 MPCDRUM_IsDrumToStop(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDRUM_Hooks[10].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDRUM_IsDrumToStop");
    const MPCCAR_Data* car = MPCCAR_DataGet();
    // With no series count or with an edge already searched, the event is posted unless the
    // carriage asks to leave the drum spinning. Otherwise MPC_ERR_NO is returned without posting.
    if (MPCCORE_Data.series_count == 0 || car->edge_searched != 0) {
        return car->leave_drum_spinning != 0 ? MPC_ERR_NO : MPCUTIL_EventPost(event);
    }
    VBS_Printf(MPC_VBS_SERVICE, "Leaving drum spinning for next plot\n");
    return MPC_ERR_NO;
}

u16 MPCDRUM_MonitorSpinStart(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDRUM_Hooks[11].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDRUM_MonitorSpinStart");
    // The monitor is registered with context 0, so it is not tied to one step's event. The step's
    // event is posted only once registration succeeds.
    const u16 status = DRS_CallbackRegister(MPCUTIL_ServerContext(0), MPCDRUM_MonitorCallback);
    if (status == 0) {
        MPCUTIL_EventPost(event);
    }
    return status;
}

u16 MPCDRUM_MonitorSpinEnd(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDRUM_Hooks[12].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDRUM_MonitorSpinEnd");
    // Unregisters the same callback and posts the event only on success.
    const u16 status = DRS_CallbackUnregister(MPCDRUM_MonitorCallback);
    if (status == 0) {
        MPCUTIL_EventPost(event);
    }
    return status;
}
