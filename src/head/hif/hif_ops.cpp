// The head interface operations: head-type dependent sequences of head API
// calls for the plot engine, the product layer and the workstation link.

#include <cstring>

#include "framework/err/err.h"
#include "head/hif/hif.h"
#include "head/hif/hif_private.h"
#include "plot/drs/drs.h"

namespace {

// Value reported as both progress and result when stroke calibration has finished, or when the
// head has none to do.
constexpr u32 HIFOPS_COMPLETE = 0x7FFF;
// Converts head timeouts in seconds to clock ticks; for example, a 30-second timeout becomes a
// limit of 600 ticks.
constexpr u16 HIFOPS_TICKS_PER_SECOND = 20;

bool HIFOPS_IsCalvex1(u32 type) {
    return type == ZEH_TYPE_CALVEX_10 || type == ZEH_TYPE_CALVEX_17X;
}

bool HIFOPS_IsAdxOrCalvex2(u32 type) {
    return type == ZEH_TYPE_ADX || type == ZEH_TYPE_CALVEX_2;
}

// Only the type is kept. It is valid only when the returned status is 0.
u16 HIFOPS_HeadType(u32* type) {
    u32 mode = 0;
    u32 state = 0;
    u16 protocol = 0;
    return ZEHAPI_HeadState(&mode, &state, type, &protocol);
}

// Posts a failure on the caller's message and returns it.
u16 HIFOPS_Posted(MsgRecord* message, u16 status) {
    // A zero status posts nothing, so callers can wrap every return in this.
    if (status != 0) {
        HIF_ErrorPost(message, status);
    }
    return status;
}

// A head system parameter in its width (4 bytes or the low 2).
u16 HIFOPS_Read(u32 id, u32* value) {
    // A parameter whose width is not 4 is read as 2 bytes and widened. On failure, *value is left
    // untouched.
    if (ZEH_ParameterWidth(id) == 4) {
        return HIFZEH_ParameterRead(id, value, 4);
    }
    u16 word = 0;
    const u16 status = HIFZEH_ParameterRead(id, &word, 2);
    if (status == 0) {
        *value = word;
    }
    return status;
}

u16 HIFOPS_Write(u32 id, u32 value) {
    if (ZEH_ParameterWidth(id) == 4) {
        // For 2-byte parameters the value is truncated; for example, 70000 is written as 70000 -
        // 65536 = 4464.
        return HIFZEH_ParameterWrite(id, &value, 4);
    }
    const u16 word = static_cast<u16>(value);
    return HIFZEH_ParameterWrite(id, &word, 2);
}

// Reads "Laser Power" and writes the same value back.
u16 HIFOPS_LaserPowerRefresh() {
    u32 power = 0;
    u16 status = HIFOPS_Read(ZEH_PARAM_LASER_POWER, &power);
    // The write happens only if the read succeeded, so a failed read leaves the laser power
    // unchanged.
    if (status == 0) {
        status = HIFOPS_Write(ZEH_PARAM_LASER_POWER, power);
    }
    return status;
}

// One head parameter id paired with the value to write to it.
struct HifParameterValue {
    u32 id;
    u32 value;
};

// Writes the rows in order, stopping at the first failure.
u16 HIFOPS_WriteAll(const HifParameterValue* rows, u32 count) {
    // A count of 0 writes nothing and returns 0.
    for (u32 i = 0; i < count; ++i) {
        if (const u16 status = HIFOPS_Write(rows[i].id, rows[i].value)) {
            return status;
        }
    }
    return 0;
}

// Writes the rows and, when asked, applies them, under the parameter lock;
// the lock is released whatever happened.
u16 HIFOPS_LockedWrite(const HifParameterValue* rows, u32 count, bool configure) {
    u16 status = ZEHAPI_ParameterLock();
    // If the lock fails, nothing is written and there is nothing to unlock.
    if (status != 0) {
        return status;
    }
    status = HIFOPS_WriteAll(rows, count);
    // Applying the parameters happens only after every write has succeeded.
    if (status == 0 && configure) {
        status = HIFZEH_ParameterConfig();
    }
    ZEHAPI_ParameterUnlock();
    return status;
}

// Sends the mode, then polls the state every 2 ticks while it answers
// `busy`, until the head parameter `timeout_id` (seconds) has passed.
u16 HIFOPS_ModeWait(u32 timeout_id, u16 (*send)(u32), u16 (*poll)(), u32 mode, u16 busy,
                    u16 timed_out) {
    u32 seconds = 0;
    // The timeout is read before anything is sent, so a failed read leaves the head's mode
    // unchanged.
    u16 status = HIFOPS_Read(timeout_id, &seconds);
    if (status != 0) {
        return status;
    }
    // Only the write-laser wait refreshes laser power before sending its mode.
    if (timeout_id == ZEH_PARAM_WRITE_LASER_TIMEOUT) {
        status = HIFOPS_LaserPowerRefresh();
        if (status != 0) {
            return status;
        }
    }
    status = send(mode);
    if (status != 0) {
        return status;
    }
    // Example: a timeout of 30 s gives 600 ticks. With a sleep of 2 ticks between polls, that is
    // about 300 polls before timed_out is returned.
    const UNSIGNED limit = static_cast<UNSIGNED>(seconds) * HIFOPS_TICKS_PER_SECOND;
    const UNSIGNED start = NU_Retrieve_Clock();
    for (;;) {
        status = poll();
        // Any answer other than `busy`, whether success or another error, ends the wait and is
        // returned unchanged.
        if (status != busy) {
            return status;
        }
        // Elapsed time is measured by unsigned subtraction, so a wrap of the clock counter does
        // not cut the wait short.
        if (NU_Retrieve_Clock() - start > limit) {
            return timed_out;
        }
        NU_Sleep(2);
    }
}

// Drum diameter and speed for the focus, applied at once.
u16 HIFOPS_FocusPrepare(u32 drum_speed) {
    u32 diameter = 0;
    DRS_DrumDiameterGet(&diameter);
    // The diameter is written first, then the speed, then the parameters are applied. The first
    // failure skips the remaining steps.
    u16 status = HIFOPS_Write(ZEH_PARAM_DRUM_DIAMETER, diameter);
    if (status == 0) {
        status = HIFOPS_Write(ZEH_PARAM_DRUM_SPEED, drum_speed);
    }
    if (status == 0) {
        status = HIFZEH_ParameterConfig();
    }
    return status;
}

u16 HIFOPS_LensPositionRead(u16* lens_position) {
    u32 value = 0;
    const u16 status = HIFOPS_Read(ZEH_PARAM_LENS_POSITION, &value);
    if (status == 0) {
        *lens_position = static_cast<u16>(value);
    }
    return status;
}

u16 HIFOPS_FocusStep(u32 type, u16 step, u32 drum_speed, u16* lens_position) {
    u16 status = 0;
    // Steps: 0 focus off; 1 prepare, then on; 2 hold (Calvex 1 only), then read the lens; 3
    // prepare, then wait for learn; 4 init on Calvex 1, nothing on other heads; 6 prepare, wait
    // for adjust, then read the lens. Step 5 and anything above 10 give HIF_ERR_PARAMETER.
    switch (step) {
    case 0:
        return HIFZEH_FocusMode(ZEH_FOCUS_OFF);
    case 1:
        status = HIFOPS_FocusPrepare(drum_speed);
        return status != 0 ? status : HIFZEH_FocusMode(ZEH_FOCUS_ON);
    case 2:
        if (HIFOPS_IsCalvex1(type)) {
            status = HIFZEH_FocusMode(ZEH_FOCUS_HOLD);
        }
        return status != 0 ? status : HIFOPS_LensPositionRead(lens_position);
    case 3:
        status = HIFOPS_FocusPrepare(drum_speed);
        return status != 0 ? status : HIF_FocusModeWait(ZEH_FOCUS_LEARN);
    case 4:
        return HIFOPS_IsCalvex1(type) ? HIFZEH_FocusMode(ZEH_FOCUS_INIT) : 0;
    case 6:
        status = HIFOPS_FocusPrepare(drum_speed);
        if (status == 0) {
            status = HIF_FocusModeWait(ZEH_FOCUS_ADJUST);
        }
        return status != 0 ? status : HIFOPS_LensPositionRead(lens_position);
    case 7:
    case 8:
    case 9:
    case 10:
        status = HIFOPS_FocusPrepare(drum_speed);
        // Steps 7 to 10 select the startup sequences in order; for example, step 9 sends
        // ZEH_FOCUS_STARTUP_SEQ0 + 2.
        return status != 0 ? status : HIFZEH_FocusMode(ZEH_FOCUS_STARTUP_SEQ0 + (step - 7u));
    default:
        return HIF_ERR_PARAMETER;
    }
}

} // namespace

// ---- Head state ----

u16 HIF_HeadSimulationSet(u32, u8 force) {
    // Only a forced call clears the real-head flag, and only when the "-realhead" option was not
    // given. The first argument is ignored, and the function always returns 0.
    if (force != 0 && g_hif.real_head_option == 0) {
        g_hif.real_head = 0;
    }
    return 0;
}

u16 HIF_IsHeadSimulated(u8* simulated) {
    *simulated = g_hif.real_head == 0 ? 1 : 0;
    return 0;
}

void HIF_RealHeadSet(u8 real) {
    g_hif.real_head = real != 0 ? 1 : 0;
}

u16 HIF_HeadInfoGet(HifHeadStatus* status) {
    HeadInfoRecord info = {};
    const u16 result = HIFZEH_HeadInfo(&info);
    if (result == 0) {
        // The major version goes in the high byte and the minor in the low byte; for example, 2.5
        // gives 2 * 256 + 5 = 517. On failure, *status is left untouched.
        status->firmware_version =
            static_cast<u16>(info.firmware_major * 256 + info.firmware_minor);
        status->protocol_version = 256;
        status->model = info.model;
    }
    return result;
}

bool HIF_IsHeadReady() {
    u32 mode = 0;
    u32 state = 0;
    u32 type = 0;
    u16 protocol = 0;
    // A failed state read counts as not ready. Only online Binary or simulation counts as ready.
    if (ZEHAPI_HeadState(&mode, &state, &type, &protocol) != 0) {
        return false;
    }
    return (mode == ZEH_MODE_BINARY && state == ZEH_STATE_ONLINE) ||
           (mode == ZEH_MODE_SIMULATE && state == ZEH_STATE_SIMULATE);
}

u16 HIF_HeadStatusCodeGet(u16* code) {
    u32 mode = 0;
    u32 state = 0;
    u32 type = 0;
    u16 protocol = 0;
    // The code is 0xFFFE when the state can't be read, 0xFFFF when simulated, and the head type
    // when online in Binary mode. In any other state the caller's value is left as it was, and the
    // function returns 0 in every case.
    if (ZEHAPI_HeadState(&mode, &state, &type, &protocol) != 0) {
        *code = 0xFFFE;
    } else if (mode == ZEH_MODE_SIMULATE && state == ZEH_STATE_SIMULATE) {
        *code = 0xFFFF;
    } else if (mode == ZEH_MODE_BINARY && state == ZEH_STATE_ONLINE) {
        *code = static_cast<u16>(type);
    }
    return 0;
}

// ---- Plot and write laser ----

u16 HIF_PlotCommandSend(MsgRecord* message, u8 command) {
    return HIFOPS_Posted(message, HIFZEH_PlotCommand(command));
}

u16 HIF_PlotAbort(u32) {
    // The argument is ignored, and nothing is posted on a message.
    return HIFZEH_PlotCommand(ZEH_PLOT_ABORT);
}

u16 HIF_WriteLaserModeSet(MsgRecord* message, u16 request, u32* power) {
    // Accepted requests: 0 for off, 1 for on and 4 for standby. Any other request is posted as
    // HIF_ERR_PARAMETER.
    if (request != 0 && request != 1 && request != 4) {
        return HIFOPS_Posted(message, HIF_ERR_PARAMETER);
    }
    u32 type = 0;
    u16 status = HIFOPS_HeadType(&type);
    if (status != 0) {
        return HIFOPS_Posted(message, status);
    }
    // On Adx, request 1 starts the plot and requests 0 and 4 stop it. The power reported is always
    // 0.
    if (type == ZEH_TYPE_ADX) {
        // The Adx write laser follows the plot.
        *power = 0;
        return HIFOPS_Posted(message,
                             HIFZEH_PlotCommand(request == 1 ? ZEH_PLOT_START : ZEH_PLOT_STOP));
    }
    if (request == 0) {
        status = HIFZEH_WriteLaserMode(ZEH_LASER_OFF);
    } else if (request == 4) {
        status = HIFZEH_WriteLaserMode(ZEH_LASER_STANDBY);
    } else {
        // Only the "on" request waits for the head, through HIFOPS_ModeWait; off and standby
        // return as soon as the mode is sent.
        status = HIF_WriteLaserOnWait(ZEH_LASER_ON);
    }
    if (status == 0) {
        WriteLaserInfoRecord info = {};
        status = HIFZEH_WriteLaserInfo(&info);
        if (status == 0) {
            *power = info.state == ZEH_WLSTATE_POWER ? info.actual : 0;
        }
    }
    return HIFOPS_Posted(message, status);
}

u16 HIF_WriteLaserOnWait(u32 mode) {
    return HIFOPS_ModeWait(ZEH_PARAM_WRITE_LASER_TIMEOUT, HIFZEH_WriteLaserMode,
                           HIFZEH_WriteLaserState, mode, ZEH_ERR_WRITE_LASER_BUSY,
                           HIF_ERR_WRITE_LASER_TIMEOUT);
}

u16 HIF_FocusModeWait(u32 mode) {
    return HIFOPS_ModeWait(ZEH_PARAM_FOCUS_TIMEOUT, HIFZEH_FocusMode, HIFZEH_FocusState, mode,
                           ZEH_ERR_FOCUS_BUSY, HIF_ERR_FOCUS_TIMEOUT);
}

// ---- Stroke calibration ----

u16 HIF_StrokeBalance(MsgRecord* message, u8 action, u32* progress, u32* result) {
    // A drum diameter and sensitivity of 0 skip both parameter writes.
    return HIF_StrokeBalanceWithMedia(message, action, 0, 0, progress, result);
}

u16 HIF_StrokeBalanceWithMedia(MsgRecord* message, u8 action, u32 drum_diameter, u32 sensitivity,
                               u32* progress, u32* result) {
    u32 type = 0;
    u16 status = HIFOPS_HeadType(&type);
    if (status != 0) {
        return HIFOPS_Posted(message, status);
    }
    if (type == ZEH_TYPE_ADX) {
        *progress = action == 1 ? 0 : HIFOPS_COMPLETE;
        if (action != 1) {
            *result = HIFOPS_COMPLETE;
        }
        return 0;
    }
    // Only a non-zero diameter is written. Sensitivity is written only on Calvex 1 heads, and only
    // when it is non-zero.
    if (drum_diameter != 0) {
        status = HIFOPS_Write(ZEH_PARAM_DRUM_DIAMETER, drum_diameter);
    }
    if (status == 0 && HIFOPS_IsCalvex1(type) && sensitivity != 0) {
        status = HIFOPS_Write(ZEH_PARAM_SENSITIVITY, sensitivity);
    }
    if (status != 0) {
        return HIFOPS_Posted(message, status);
    }
    // Action 1 starts calibration. Any other action polls it.
    if (action == 1) {
        *progress = 0;
        return HIFOPS_Posted(message, HIFZEH_StrokeCalInitiate());
    }
    // When polling, 0 means done and busy means still running. Both return 0 without posting; any
    // other status is posted.
    status = HIFZEH_StrokeCalState();
    if (status == 0) {
        *progress = HIFOPS_COMPLETE;
        *result = HIFOPS_COMPLETE;
        return 0;
    }
    if (status == ZEH_ERR_STROKE_CAL_BUSY) {
        *progress = 0;
        return 0;
    }
    return HIFOPS_Posted(message, status);
}

u16 HIF_IsStrokeCalRequired(MsgRecord* message, u8* required) {
    u32 type = 0;
    u16 status = HIFOPS_HeadType(&type);
    // An Adx head never needs stroke calibration. On other heads, laser power is refreshed before
    // the head is asked.
    if (status == 0 && type == ZEH_TYPE_ADX) {
        *required = 0;
        return 0;
    }
    if (status == 0) {
        status = HIFOPS_LaserPowerRefresh();
    }
    if (status == 0) {
        status = HIFZEH_StrokeCalRequired(required);
    }
    return HIFOPS_Posted(message, status);
}

// ---- Focus ----

u16 HIF_FocusLaserSet(MsgRecord* message, u16 on) {
    // Only 0 and 1 are accepted.
    if (on > 1) {
        return HIFOPS_Posted(message, HIF_ERR_PARAMETER);
    }
    return HIFOPS_Posted(message,
                         HIFZEH_FocusLaserMode(on == 1 ? ZEH_FOCUS_LASER_ON : ZEH_FOCUS_LASER_OFF));
}

u16 HIF_FocusControl(MsgRecord* message, u16 step, u32 drum_speed, u16* lens_position) {
    u32 type = 0;
    u16 status = HIFOPS_HeadType(&type);
    if (status == 0) {
        status = HIFOPS_FocusStep(type, step, drum_speed, lens_position);
    }
    return HIFOPS_Posted(message, status);
}

// ---- Edge detection ----

u16 HIF_EdgeDetectStandardSet(MsgRecord* message, u8 on) {
    // Only 1 selects the edge mode. Any other value, not only 0, turns edge detection off.
    return HIFOPS_Posted(message, HIFZEH_EdgeMode(on == 1 ? ZEH_EDGE_STANDARD : ZEH_EDGE_OFF));
}

u16 HIF_EdgeDetectFeaturelessSet(MsgRecord* message, u8 on) {
    return HIFOPS_Posted(message, HIFZEH_EdgeMode(on == 1 ? ZEH_EDGE_FEATURELESS : ZEH_EDGE_OFF));
}

u16 HIF_EdgeReset(MsgRecord* message) {
    return HIFOPS_Posted(message, HIFZEH_EdgeReset());
}

u16 HIF_IsEdgeFound(MsgRecord* message, u8* found) {
    EdgeInfoRecord info = {};
    const u16 status = HIFZEH_EdgeInfo(&info);
    if (status == 0) {
        *found = info.over_media == 1 && (info.edges & 0xFF) == 1 ? 1 : 0;
    }
    return HIFOPS_Posted(message, status);
}

u16 HIF_EdgeStateGet(MsgRecord* message, u8* over_media) {
    EdgeInfoRecord info = {};
    const u16 status = HIFZEH_EdgeInfo(&info);
    if (status == 0) {
        *over_media = info.over_media;
    }
    return HIFOPS_Posted(message, status);
}

// ---- Shutter, faults, safety loop ----

u16 HIF_ShutterSet(MsgRecord* message, u8 open) {
    u32 type = 0;
    u16 status = HIFOPS_HeadType(&type);
    // Adx heads skip the shutter, and the call succeeds without touching the head.
    if (status == 0 && type != ZEH_TYPE_ADX) {
        status = HIFZEH_ShutterControl(ZEH_SHUTTER_INTERNAL,
                                       open == 1 ? ZEH_SHUTTER_OPEN : ZEH_SHUTTER_CLOSE);
    }
    return HIFOPS_Posted(message, status);
}

// Reports the latched fatal fault once: it is returned, posted and cleared. Later calls return 0
// until HIF_FaultHandler latches another fatal code.
u16 HIF_FaultGet(u16* code, MsgRecord* message) {
    *code = g_hif.fatal_fault;
    if (g_hif.fatal_fault != 0) {
        HIF_ErrorPost(message, g_hif.fatal_fault);
        g_hif.fatal_fault = 0;
    }
    return 0;
}

u16 HIF_SafetyLoopFaultGet(u8* fault) {
    *fault = g_hif.safety_loop == 0 ? 1 : 0;
    return 0;
}

u16 HIF_SafetyLoopOkGet(u8* ok) {
    *ok = g_hif.safety_loop != 0 ? 1 : 0;
    return 0;
}

// ---- Stroke clock and image parameters ----

u16 HIF_ClampShadowSet(u32 lec, u32 tec) {
    u32 type = 0;
    const u16 status = HIFOPS_HeadType(&type);
    // On heads other than Adx and Calvex 2 the values are dropped, but the status of the type read
    // is still returned.
    if (status == 0 && HIFOPS_IsAdxOrCalvex2(type)) {
        // Values are clamped to 16 bits, not truncated; for example, 70000 is stored as 65535.
        g_hif.lec_shadow = static_cast<u16>(lec > 0xFFFF ? 0xFFFF : lec);
        g_hif.tec_shadow = static_cast<u16>(tec > 0xFFFF ? 0xFFFF : tec);
    }
    return status;
}

u16 HIF_ClampDeadbandSet(u32 offset, u32 range) {
    u32 type = 0;
    const u16 status = HIFOPS_HeadType(&type);
    if (status == 0 && HIFOPS_IsAdxOrCalvex2(type)) {
        g_hif.sclk_start = offset;
        g_hif.sclk_length = range;
    }
    return status;
}

u16 HIF_SclkRevolutionSet(float revolution) {
    u32 type = 0;
    const u16 status = HIFOPS_HeadType(&type);
    if (status == 0 && HIFOPS_IsAdxOrCalvex2(type)) {
        // Zero or negative revolutions store 0. Fractions are dropped; for example, 84897.6 stores
        // 84897.
        g_hif.sclk_revolution = revolution > 0 ? static_cast<u32>(revolution) : 0;
    }
    return status;
}

u16 HIF_MainScanInfoSet(u32 sclk_image, u16 dpi) {
    u32 type = 0;
    const u16 status = HIFOPS_HeadType(&type);
    if (status == 0 && HIFOPS_IsAdxOrCalvex2(type)) {
        g_hif.sclk_image = sclk_image;
        g_hif.image_dpi = dpi;
    }
    return status;
}

u16 HIF_StrokeClockParamsSend(MsgRecord* message) {
    u32 type = 0;
    u16 status = HIFOPS_HeadType(&type);
    if (status != 0 || !HIFOPS_IsAdxOrCalvex2(type)) {
        return HIFOPS_Posted(message, status);
    }
    // The order of the rows matters. Adx heads get the first five, and Calvex 2 heads get all
    // seven, so SCLK_START and SCLK_LENGTH must stay last.
    const HifParameterValue rows[] = {
        {ZEH_PARAM_LEC_SHADOW, g_hif.lec_shadow},
        {ZEH_PARAM_TEC_SHADOW, g_hif.tec_shadow},
        {ZEH_PARAM_SCLK_REVOLUTION, g_hif.sclk_revolution},
        {ZEH_PARAM_SCLK_IMAGE, g_hif.sclk_image},
        {ZEH_PARAM_IMAGE_DPI, g_hif.image_dpi},
        {ZEH_PARAM_SCLK_START, g_hif.sclk_start},
        {ZEH_PARAM_SCLK_LENGTH, g_hif.sclk_length},
    };
    const u32 count = type == ZEH_TYPE_CALVEX_2 ? 7 : 5;
    return HIFOPS_Posted(message, HIFOPS_LockedWrite(rows, count, true));
}

u16 HIF_ImageDataSet(MsgRecord* message, u8 overlap, u8 orthog, u8 subscan_duplicate, u8 invert,
                     u8 swaths_to_learn, u16 total_swaths) {
    const HifParameterValue rows[] = {
        {ZEH_PARAM_OVERLAP_FLAG, overlap},
        {ZEH_PARAM_ORTHOG_FLAG, orthog},
        {ZEH_PARAM_SUBSCAN_DUPLICATE, subscan_duplicate},
        {ZEH_PARAM_INVERT_FLAG, invert},
        {ZEH_PARAM_SWATHS_TO_LEARN, swaths_to_learn},
        {ZEH_PARAM_TOTAL_SWATHS, total_swaths},
    };
    // The six image values are written under the lock and applied only if every write succeeded.
    return HIFOPS_Posted(message, HIFOPS_LockedWrite(rows, 6, true));
}

// The first two arguments are ignored; only thickness, reflectivity and depth reach the head.
u16 HIF_MediaDataSet(MsgRecord* message, u32, u32, u16 thickness, u16 reflectivity, u16 depth) {
    const HifParameterValue rows[] = {
        {ZEH_PARAM_MEDIA_THICKNESS, thickness},
        {ZEH_PARAM_SURFACE_REFLECTIVITY, reflectivity},
        {ZEH_PARAM_SURFACE_DEPTH, depth},
    };
    return HIFOPS_Posted(message, HIFOPS_LockedWrite(rows, 3, true));
}

u16 HIF_SysParmInit(MsgRecord* message) {
    u32 type = 0;
    u16 status = HIFOPS_HeadType(&type);
    // Only Adx and Calvex 2 heads get defaults. For other types, the type-read status is posted
    // and returned.
    if (status != 0 || !HIFOPS_IsAdxOrCalvex2(type)) {
        return HIFOPS_Posted(message, status);
    }
    // clang-format off
    static constexpr HifParameterValue DEFAULTS[] = {
        {ZEH_PARAM_IMAGE_DPI, 2400},
        {ZEH_PARAM_MEDIA_THICKNESS, 305},
        {ZEH_PARAM_DRUM_DIAMETER, 286000},
        {ZEH_PARAM_DRUM_SPEED, 150000},
        {ZEH_PARAM_SURFACE_REFLECTIVITY, 160},
        {ZEH_PARAM_SURFACE_DEPTH, 0},
        {ZEH_PARAM_OVERLAP_FLAG, 0},
        {ZEH_PARAM_ORTHOG_FLAG, 0},
        {ZEH_PARAM_INVERT_FLAG, 0},
        {ZEH_PARAM_SUBSCAN_DUPLICATE, 1},
        {ZEH_PARAM_TRAILING_FLAG, 0},
        {ZEH_PARAM_SWATHS_TO_LEARN, 1},
        {ZEH_PARAM_TOTAL_SWATHS, 300},
        {ZEH_PARAM_SWATHS_TO_HOLD, 10},
        {ZEH_PARAM_SCLK_REVOLUTION, 84897},
        {ZEH_PARAM_SCLK_IMAGE, 0},
        {ZEH_PARAM_LEC_SHADOW, 0},
        {ZEH_PARAM_TEC_SHADOW, 0},
    };
    static constexpr HifParameterValue CALVEX_2_DEFAULTS[] = {
        {ZEH_PARAM_LASER_POWER, 10000},
        {ZEH_PARAM_SCLK_START, 27685},
        {ZEH_PARAM_SCLK_LENGTH, 47763},
    };
    static constexpr HifParameterValue OPTIONAL_DEFAULTS[] = {
        {ZEH_PARAM_BIDIRECTIONAL_FLAG, 0},
        {ZEH_PARAM_SEAM_OFFSET, 0},
        {ZEH_PARAM_SEAM_WIDTH, 0},
        {ZEH_PARAM_CARRIAGE_SPEED, 10000},
    };
    // clang-format on
    status = ZEHAPI_ParameterLock();
    if (status != 0) {
        return HIFOPS_Posted(message, status);
    }
    status = HIFOPS_WriteAll(DEFAULTS, sizeof DEFAULTS / sizeof DEFAULTS[0]);
    if (status == 0 && type == ZEH_TYPE_CALVEX_2) {
        status = HIFOPS_WriteAll(CALVEX_2_DEFAULTS,
                                 sizeof CALVEX_2_DEFAULTS / sizeof CALVEX_2_DEFAULTS[0]);
    }
    if (status == 0) {
        // Heads without these parameters refuse them; that is no failure.
        for (const HifParameterValue& row : OPTIONAL_DEFAULTS) {
            HIFOPS_Write(row.id, row.value);
        }
    }
    // The lock is released whatever the writes returned. These writes are not followed by a
    // parameter config call here.
    ZEHAPI_ParameterUnlock();
    return HIFOPS_Posted(message, status);
}

u16 HIF_ParameterWrite(MsgRecord* message, u16 id, u32 value) {
    // The write width depends on the parameter id, as in HIFOPS_Write.
    return HIFOPS_Posted(message, HIFOPS_Write(id, value));
}

u16 HIF_ParameterConfig(MsgRecord* message) {
    return HIFOPS_Posted(message, HIFZEH_ParameterConfig());
}

// ---- Parameter reads for the head module and the media slots ----

u16 HIF_BlpParamsGet(HifBlpParams* params) {
    // Converts the stored thousandths to millimetres; for example, 10000 gives 10.0.
    params->offset = static_cast<float>(g_hif.blp_offset) / 1000.0f;
    params->range = static_cast<float>(g_hif.blp_range) / 1000.0f;
    return 0;
}

u16 HIF_StrokeParamsGet(HifStrokeParams* params) {
    u32 type = 0;
    u16 status = HIFOPS_HeadType(&type);
    u32 enable = 1;
    // Adx heads are not asked for write-laser enable, which stays at 1.
    if (status == 0 && type != ZEH_TYPE_ADX) {
        status = HIFOPS_Read(ZEH_PARAM_WRITE_LASER_ENABLE, &enable);
    }
    u32 width = 0;
    u32 offset = 0;
    if (status == 0) {
        status = HIFOPS_Read(ZEH_PARAM_STROKE_WIDTH, &width);
    }
    if (status == 0) {
        status = HIFOPS_Read(ZEH_PARAM_STROKE_OFFSET, &offset);
    }
    if (status == 0) {
        params->write_laser_enable = static_cast<u16>(enable);
        // Balance time is the fixed value 4000. The current stroke width and offset are reported
        // equal to the values just read.
        params->balance_time = 4000;
        params->stroke_width = static_cast<u16>(width);
        params->stroke_offset = static_cast<u16>(offset);
        params->current_stroke_width = static_cast<u16>(width);
        params->current_stroke_offset = static_cast<u16>(offset);
    }
    return status;
}

u16 HIF_ImageParamsGet(HifImageParams* params) {
    u32 dpi = 0;
    u32 shift = 0;
    u32 ready = 0;
    // The three reads stop at the first failure. The output is filled only when all three succeed.
    u16 status = HIFOPS_Read(ZEH_PARAM_IMAGE_DPI, &dpi);
    if (status == 0) {
        status = HIFOPS_Read(ZEH_PARAM_SUBSCAN_SHIFT_ADJUST, &shift);
    }
    if (status == 0) {
        status = HIFOPS_Read(ZEH_PARAM_BALANCE_READY_TIME, &ready);
    }
    if (status == 0) {
        params->image_dpi = static_cast<u16>(dpi);
        params->subscan_shift_adjust = shift;
        params->balance_ready_time = static_cast<u16>(ready);
        params->status = 0;
    }
    return status;
}

u16 HIF_HeadParametersRead(HifMediaRecord* media, u16 mode) {
    media->name[0] = '\0';
    media->colour[0] = '\0';
    // The names are always cleared. Any non-zero mode returns 0 with nothing else filled in.
    if (mode != 0) {
        return 0;
    }
    u32 type = 0;
    u16 status = HIFOPS_HeadType(&type);
    u32 power = 0;
    // Adx heads do not read laser power, so they report 0.
    if (status == 0 && type != ZEH_TYPE_ADX) {
        status = HIFOPS_Read(ZEH_PARAM_LASER_POWER, &power);
    }
    const u32 ids[] = {ZEH_PARAM_FOCUS_LEARN_ENABLE, ZEH_PARAM_DRUM_SPEED,
                       ZEH_PARAM_SURFACE_VELOCITY,   ZEH_PARAM_SURFACE_REFLECTIVITY,
                       ZEH_PARAM_SURFACE_DEPTH,      ZEH_PARAM_SENSITIVITY};
    u32 values[6] = {};
    for (u32 i = 0; i < 6 && status == 0; ++i) {
        status = HIFOPS_Read(ids[i], &values[i]);
    }
    if (status != 0) {
        return status;
    }
    // A focus learn enable of 1 maps to focus mode 0; any other value maps to 6. Drum speed and
    // surface velocity fill both the current and next fields.
    media->focus_mode = values[0] == 1 ? 0 : 6;
    media->laser_power = static_cast<u16>(power);
    media->drum_speed = values[1];
    media->drum_speed_next = values[1];
    media->surface_velocity = static_cast<u16>(values[2]);
    media->surface_velocity_next = static_cast<u16>(values[2]);
    media->reflectivity = static_cast<u16>(values[3]);
    media->depth = static_cast<u16>(values[4]);
    media->sensitivity = values[5];
    return 0;
}

// ---- Data tests ----

u16 HIF_TestCrcStateGet(u16* crc) {
    u32 mode = 0;
    u32 state = 0;
    u32 type = 0;
    u16 protocol = 0;
    const u16 status = ZEHAPI_HeadState(&mode, &state, &type, &protocol);
    // Only Calvex 2 heads have a CRC test. For other types, or a failed state read, the status is
    // returned and *crc is left untouched.
    if (status != 0 || type != ZEH_TYPE_CALVEX_2) {
        return status;
    }
    // Either a simulated mode or a simulated state reports a CRC of 0 without asking the head.
    if (mode == ZEH_MODE_SIMULATE || state == ZEH_STATE_SIMULATE) {
        *crc = 0;
        return 0;
    }
    return HIFZEH_TestCRCState(crc);
}

u16 HIF_TestCrcReset() {
    u32 type = 0;
    const u16 status = HIFOPS_HeadType(&type);
    if (status != 0 || type != ZEH_TYPE_CALVEX_2) {
        return status;
    }
    return HIFZEH_TestCRCReset();
}

// ---- Errors ----

void HIF_ErrorPostArgs(MsgRecord* message, u16 code_or_handle, const uword* words, u16 count) {
    // A null message posts nothing.
    if (message == nullptr) {
        return;
    }
    uword args[ERR_ARG_WORDS] = {};
    // At most ERR_ARG_WORDS words are copied; the remaining words stay 0.
    std::memcpy(args, words, (count < ERR_ARG_WORDS ? count : ERR_ARG_WORDS) * sizeof(uword));
    u16 code = code_or_handle;
    // Both the code and the arguments are passed by address, so what is posted is whatever
    // ERR_ParamErrorGet leaves in them.
    ERR_ParamErrorGet(&code, args);
    MSG_ErrorSetupValist(message, code, ERR_ARG_WORDS, args);
}
