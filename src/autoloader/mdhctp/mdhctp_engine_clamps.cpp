// Trailing-edge clamp transfer: the clamps ride on the drum (holding the
// plate's trailing edge) or on the backbone (waiting for the next plate).
// The clamp actuator opens the drum's clamp mechanism, the TEC lock holds
// the clamps on the backbone. Two stored values follow the clamps: whether
// they are on the drum and the drum position at which they were put there
// (-1000 while they are on the backbone); every transfer ends by storing
// both, and the clamp sensor corrects them where it can be trusted.

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "framework/vbs/vbs.h"
#include "plot/drs/drs.h"

namespace {

constexpr u16 P = MDHCTP_ENGINE;
constexpr auto Fail = MdhctpSteps<P>::Fail;
constexpr auto Sim = MdhctpSteps<P>::Sim;
constexpr auto SimText = MdhctpSteps<P>::SimText;

constexpr u32 CIRCLE = 360000;
constexpr u32 WINDOW = 500;
constexpr s32 SAVED_VELOCITY = 18000;
constexpr u32 PUT_SETTLE_TICKS = 40;
// Drum surface length from the leading-edge clamp to the trailing-edge
// clamps' actuation point (µm).
constexpr s32 TEC_DISTANCE_UM = 60150;

constexpr MdhctpIo CLAMP = MDHIO_TEC_SensorClamp;

bool Bypassed() {
    return MDHCTP_PointBypassed(CLAMP);
}

// A millidegree count on the drum's circle.
u32 OnCircle(s64 position) {
    const s64 reduced = position % static_cast<s64>(CIRCLE);
    return static_cast<u32>(reduced < 0 ? reduced + CIRCLE : reduced);
}

// The drum angle of a surface length (negative lengths turn backwards).
s64 Angle(s32 um) {
    return um >= 0 ? s64{MDHUTIL_CalculatePositionFromOffset(0, static_cast<u32>(um))}
                   : -s64{MDHUTIL_CalculatePositionFromOffset(0, static_cast<u32>(-s64{um}))};
}

bool DrumPositionRead(s32* position) {
    const u16 status = DRS_PositionGet(position);
    return status == 0 || Fail(status, MDHCTP_BUTTONS_13);
}

bool StateStore(bool on_drum, s32 position) {
    return MDHCTPUTIL_TEClampsOnDrumSet(on_drum) && MDHCTPUTIL_TEClampPosSet(position);
}

// The clamps seen off the backbone: the sensor, or the stored state while
// the sensor is bypassed.
bool NotOnBackbone() {
    if (Bypassed())
        return MDHCTP_Mh.te_clamps_on_drum == 1;
    return !MDHCTP_PointRead(CLAMP);
}

bool OnBackbone() {
    if (Bypassed())
        return MDHCTP_Mh.te_clamps_on_drum == 0;
    return MDHCTP_PointRead(CLAMP);
}

bool Get(bool force) {
    s32 position = 0;
    if (!DrumPositionRead(&position))
        return false;
    if (Sim()) {
        if (!StateStore(false, MDHCTP_TEC_POS_NONE))
            return false;
        return SimText("TEC clamps on backbone ( simulation )\n");
    }
    if (!force && !MDHCTPENGINE_TecClampsStateCheck())
        return true;
    const bool opened = MDHCTPENGINE_TecUnlockNoWait() &&
                        (force ? MDHCTPENGINE_TecOnForce() : MDHCTPENGINE_TecOn()) &&
                        MDHCTPENGINE_TecUnlock();
    if (!opened) {
        // The clamp actuator is closed again; the failure that stopped the
        // transfer is the one reported.
        u16 code = 0;
        u32 buttons = 0;
        MDHCORE_ErrorGet(P, &code, &buttons);
        MDHCTPENGINE_TecOff();
        return Fail(code, buttons);
    }
    if (!MDHCTPENGINE_TecLock() || !MDHCTPENGINE_TecOff())
        return false;
    if (!Bypassed() && !MDHCTPENGINE_TeClampsOnBackboneCheck())
        return false;
    return StateStore(false, MDHCTP_TEC_POS_NONE);
}

bool Put(bool force) {
    s32 position = 0;
    if (!DrumPositionRead(&position))
        return false;
    if (Sim()) {
        if (!StateStore(true, position))
            return false;
        return SimText("TEC clamps on drum ( simulation )\n");
    }
    if (!force && MDHCTPENGINE_TecClampsStateCheck()) {
        // Already on the drum: right only where they were put, on the
        // circle (a stored 359.9 degrees and a drum at 0.1 degrees agree).
        const s32 stored = MDHCTP_Mh.te_clamp_pos;
        if (stored >= 0 &&
            MDHCTPUTIL_PositionInWindow(WINDOW, OnCircle(stored), OnCircle(position), CIRCLE))
            return true;
        return Fail(MDHCTP_ERR_CLAMPS_POSITION, MDH_BUTTON_RELEASE);
    }
    const bool on = force ? MDHCTPENGINE_TecOnForce() : MDHCTPENGINE_TecOn();
    if (!MDHCTPENGINE_TimerWait(PUT_SETTLE_TICKS) || !on)
        return false;
    if (!MDHCTPENGINE_TecUnlock() || !MDHCTPENGINE_TecOff())
        return false;
    if (!Bypassed() && !MDHCTPENGINE_TeClampsNotOnBackboneCheck())
        return false;
    return StateStore(true, position);
}

} // namespace

bool MDHCTPENGINE_TecClampsStateCheck() {
    const bool on_drum = MDHCTP_Mh.te_clamps_on_drum == 1;
    if (Sim()) {
        VBS_Printf(MDH_DEBUG, "TEC clamps %s backbone ( simulation )\n", on_drum ? "not on" : "on");
        return on_drum;
    }
    if (Bypassed())
        return on_drum;
    const bool seen_on_backbone = MDHCTP_PointRead(CLAMP);
    if (seen_on_backbone && on_drum) {
        VBS_Printf(MDH_SERVICE,
                   "TEC clamps expected on drum but found on backbone, updating state\n");
        StateStore(false, MDHCTP_TEC_POS_NONE);
        return false;
    }
    if (!seen_on_backbone && !on_drum) {
        VBS_Printf(MDH_SERVICE,
                   "TEC clamps expected on backbone but found on drum, updating state\n");
        MDHCTPUTIL_TEClampsOnDrumSet(true);
        return true;
    }
    return on_drum;
}

bool MDHCTPENGINE_TecGetClamps() {
    return Get(false);
}

bool MDHCTPENGINE_TecGetClampsForce() {
    return Get(true);
}

bool MDHCTPENGINE_TecGetClampsServicePark() {
    return MDHCTPENGINE_DrumToParkActuation() && Get(false);
}

bool MDHCTPENGINE_TecGetClampsPark() {
    return MDHCTPENGINE_DrumToPark() && Get(true);
}

bool MDHCTPENGINE_TecGetClampsSaved() {
    const s32 saved = MDHCTP_Mh.te_clamp_pos;
    return MDHCTPENGINE_DrumMove(saved, SAVED_VELOCITY, true) &&
           MDHCTPENGINE_DrumPositionCheck(saved) && Get(false);
}

bool MDHCTPENGINE_TecPutClamps() {
    return Put(false);
}

bool MDHCTPENGINE_TecPutClampsForce() {
    return Put(true);
}

bool MDHCTPENGINE_TecPutClampsServicePark() {
    return MDHCTPENGINE_DrumToParkActuation() && Put(false);
}

bool MDHCTPENGINE_TeClampsOnBackboneCheck() {
    if (!MDHCTPENGINE_CommandCheck("Ensuring TE clamps are on TEC backbone"))
        return false;
    if (Sim())
        return SimText("TE clamps are on TEC backbone ( simulation )\n");
    return OnBackbone() || Fail(MDHCTP_ERR_CLAMPS_NOT_ON_BACKBONE, MDHCTP_BUTTONS_13);
}

bool MDHCTPENGINE_TeClampsNotOnBackboneCheck() {
    if (!MDHCTPENGINE_CommandCheck("Ensuring TE clamps not on TEC backbone"))
        return false;
    if (Sim())
        return SimText("TE clamps are not on TEC backbone (simulation)\n");
    return NotOnBackbone() || Fail(MDHCTP_ERR_CLAMPS_ON_BACKBONE, MDHCTP_BUTTONS_13);
}

bool MDHCTPENGINE_TeClampsPositionCheck() {
    if (!MDHCTPENGINE_CommandCheck("Ensuring TE clamps at the correct position"))
        return false;
    if (Sim())
        return SimText("TE clamps are at correct position (simulation)\n");
    if (!NotOnBackbone())
        return Fail(MDHCTP_ERR_CLAMPS_ON_BACKBONE, MDHCTP_BUTTONS_13);
    // Where the clamps are put on for the current plate: its length past
    // the TEC unload position.
    const MDS_Arguments* arguments = MdhctpSteps<P>::Arguments();
    const u32 length = arguments != nullptr ? u32{arguments->mainscan_mm} * 1000u : 0u;
    const u32 unload = OnCircle(s64{MDHCTP_Mh.load_pos} + MDHCTP_Mh.bm_horizontal_unload_offset +
                                Angle(TEC_DISTANCE_UM - MDHCTP_Mh.tec_adjust));
    const u32 target = OnCircle(MDHUTIL_CalculatePositionFromOffset(unload, length));
    const s32 stored = MDHCTP_Mh.te_clamp_pos;
    if (stored >= 0 && MDHCTPUTIL_PositionInWindow(WINDOW, target, OnCircle(stored), CIRCLE))
        return true;
    return Fail(MDHCTP_ERR_CLAMPS_POSITION, MDH_BUTTON_RELEASE);
}
