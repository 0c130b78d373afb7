// Plate loading onto the drum: the drum wraps the plate up to the
// trailing-edge clamps while the plate length sensors of the load table
// latch the drum position at which the plate's trailing edge leaves them.
// From those positions the engine tells whether the plate is as long as the
// job says; a plate of the wrong length is turned back onto the load table.
// The same sensors, with a plate of known length, calibrate their distance
// to the leading-edge clamp. Also the engine's load-table presence checks.

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_engine_load_private.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "plot/mpc/mpc.h"

namespace {

constexpr u16 P = MDHCTP_ENGINE;
using Steps = MdhctpSteps<P>;
constexpr auto Fail = Steps::Fail;

constexpr const char* MDHCTPLOAD_TEXT = "Loading media full (TE measure)";
constexpr u32 MDHCTPLOAD_CIRCLE = 360000;
constexpr u32 MDHCTPLOAD_POLL = 2;
constexpr u32 MDHCTPLOAD_STOP_SETTLE = 60;
constexpr u32 MDHCTPLOAD_TAKE_BACK_SETTLE = 40;
constexpr u32 MDHCTPLOAD_EMPTY_POLL = 5;
constexpr u32 MDHCTPLOAD_EMPTY_SIMULATED = 40;
// Surface lengths (micrometres) from the leading-edge clamp to the
// trailing-edge clamps and to the load roller.
constexpr s32 MDHCTPLOAD_TEC_DISTANCE = 60150;
constexpr u32 MDHCTPLOAD_ROLLER_DISTANCE = 130000;
// Registration pins up to this one hold a plate at the home side.
constexpr u8 MDHCTPLOAD_HOME_PINS = 3;

// The plate length sensors, home side first: the latch each one arms and
// the index of its distance to the leading-edge clamp.
struct MdhctpLengthSensor {
    MdhctpIo point;
    u16 latch;
    u16 element;
    const char* side; // in the traces when two plates are loaded
};
constexpr MdhctpLengthSensor MDHCTPLOAD_SENSORS[] = {
    {MDHIO_PS_LoadTable1, 15, 0, "HOME"},
    {MDHIO_PS_LoadTable2, 14, 1, nullptr},
    {MDHIO_PS_LoadTable3, 13, 2, "AWAY"},
};
constexpr u16 MDHCTPLOAD_SENSOR_COUNT = 3;
constexpr u8 MDHCTPLOAD_HOME = 1 << 0;
constexpr u8 MDHCTPLOAD_CENTRE = 1 << 1;
constexpr u8 MDHCTPLOAD_AWAY = 1 << 2;

u32 MDHCTPLOAD_At(u32 position, u32 micrometres) {
    return MDHUTIL_CalculatePositionFromOffset(position, micrometres);
}

u32 MDHCTPLOAD_Angle(u32 micrometres) {
    return MDHCTPLOAD_At(0, micrometres);
}

const MDS_Arguments* MDHCTPLOAD_Arguments() {
    return Steps::Arguments();
}

// The job's main-scan length in micrometres.
u32 MDHCTPLOAD_Length() {
    const MDS_Arguments* a = MDHCTPLOAD_Arguments();
    return a != nullptr ? u32{a->mainscan_mm} * 1000 : 0;
}

bool MDHCTPLOAD_TwoPlates() {
    const MDS_Arguments* a = MDHCTPLOAD_Arguments();
    return a != nullptr && a->media_stacks != 1;
}

u32 MDHCTPLOAD_LengthButtons() {
    return MDHCTP_Options.autoloader != 0 ? MDH_BUTTON_RELEASE : MDHCTP_BUTTONS_13;
}

// Where the drum stands while the load roller presses the clamped plate.
u32 MDHCTPLOAD_RollerPosition() {
    return static_cast<u32>(MDHCTP_Mh.load_pos + MDHCTP_Mh.bm_horizontal_unload_offset) +
           MDHCTPLOAD_Angle(MDHCTPLOAD_ROLLER_DISTANCE);
}

// Where the trailing edge of a plate of the job's length lies under the
// trailing-edge clamps.
u32 MDHCTPLOAD_Target() {
    const u32 clamps =
        static_cast<u32>(MDHCTP_Mh.load_pos + MDHCTP_Mh.bm_horizontal_unload_offset) +
        MDHCTPLOAD_Angle(static_cast<u32>(MDHCTPLOAD_TEC_DISTANCE - MDHCTP_Mh.tec_adjust));
    return MDHCTPLOAD_At(clamps, MDHCTPLOAD_Length());
}

// The drum position at which the trailing edge of the job's plate leaves
// sensor i, one turn on when it is not above LoadPos.
u32 MDHCTPLOAD_Expected(u16 i) {
    const u32 load = static_cast<u32>(MDHCTP_Mh.load_pos);
    const u32 distance =
        static_cast<u32>(MDHCTP_Mh.dist_sensor_to_lec[MDHCTPLOAD_SENSORS[i].element]);
    u32 expected = MDHCTPLOAD_At(load, MDHCTPLOAD_Length() - distance);
    if (expected <= load)
        expected += MDHCTPLOAD_CIRCLE;
    return expected;
}

u16 MDHCTPLOAD_LatchIndex(u16 i) {
    return static_cast<u16>(MDHCTPLOAD_SENSORS[i].latch - MDHCTP_LATCH_FIRST);
}

// The latched word is written by the latch interrupt: it is copied once,
// with interrupts held off, and only the copy is judged.
u32 MDHCTPLOAD_LatchCopy(u16 i) {
    const INT level = NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
    const u32 position = MDHCTP_LatchPositions[MDHCTPLOAD_LatchIndex(i)];
    NU_Control_Interrupts(level);
    return position;
}

// Presets the latched word, then lets the latch record the next edge.
bool MDHCTPLOAD_LatchArm(u16 i) {
    const INT level = NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
    MDHCTP_LatchPositions[MDHCTPLOAD_LatchIndex(i)] = MDHCTPENGINE_NOT_LATCHED;
    NU_Control_Interrupts(level);
    const u16 status = LCA_LatchEnableSet(MDHCTPLOAD_SENSORS[i].latch, true);
    return status == 0 || Fail(status, MDHCTP_BUTTONS_13);
}

// The registration pins of this job's single plate (Dual-plate machines).
bool MDHCTPLOAD_PinsAtHome(bool* home_side) {
    const MDS_Arguments* a = MDHCTPLOAD_Arguments();
    if (a == nullptr) {
        *home_side = false;
        return true;
    }
    const u8 portrait = a->portrait != 0 && (a->stack_locations & 0x80) == 0 ? 1 : 0;
    u8 home = 0;
    u8 away = 0;
    const u16 status =
        MPCCTPGC_RegistrationPinsGet(1, a->media_stacks, a->subscan_um, portrait, &home, &away);
    if (status != 0)
        return Fail(status, MDHCTP_BUTTONS_13);
    *home_side = home <= MDHCTPLOAD_HOME_PINS && away <= MDHCTPLOAD_HOME_PINS;
    return true;
}

// The sensors that measure this job's plate or plates.
bool MDHCTPLOAD_SensorsChoose(u8* sensors) {
    if (MDHCTP_Options.dual_plate == 0) {
        *sensors = MDHCTPLOAD_CENTRE;
        return true;
    }
    if (MDHCTPLOAD_TwoPlates()) {
        *sensors = MDHCTPLOAD_HOME | MDHCTPLOAD_AWAY;
        return true;
    }
    bool home_side = false;
    if (!MDHCTPLOAD_PinsAtHome(&home_side))
        return false;
    *sensors = home_side ? MDHCTPLOAD_HOME : MDHCTPLOAD_CENTRE;
    return true;
}

bool MDHCTPLOAD_Used(u8 sensors, u16 i) {
    return (sensors >> i & 1) != 0;
}

bool MDHCTPLOAD_Bypassed(u16 i) {
    return MDHCTP_PointBypassed(MDHCTPLOAD_SENSORS[i].point);
}

void MDHCTPLOAD_DifferenceTrace(const MdhctpLengthJudgement& j, const char* side) {
    const unsigned long d = j.difference;
    if (side == nullptr) {
        VBS_Printf(MDH_SERVICE,
                   j.larger ? "The DIFFERENCE in length is %lu microns (larger)\n"
                            : "The DIFFERENCE in length is -%lu microns (smaller)\n",
                   d);
    } else {
        VBS_Printf(MDH_SERVICE,
                   j.larger
                       ? "The DIFFERENCE in length is %lu microns (larger) for the %s side plate\n"
                       : "The DIFFERENCE in length is -%lu microns (smaller) for the %s side "
                         "plate\n",
                   d, side);
    }
}

// The measurement of one load: which sensors, what each expects, which
// have been judged, and what the judgement found.
struct MdhctpMeasure {
    u8 sensors = 0;
    u32 expected[MDHCTPLOAD_SENSOR_COUNT] = {};
    bool judged[MDHCTPLOAD_SENSOR_COUNT] = {};
    bool length_error = false;
    bool stopped = false;
};

// Judges every measured sensor that has latched since the last look. A
// plate far too short stops the drum at once while it still turns.
void MDHCTPLOAD_Judge(MdhctpMeasure& m, bool turning) {
    for (u16 i = 0; i < MDHCTPLOAD_SENSOR_COUNT; ++i) {
        if (!MDHCTPLOAD_Used(m.sensors, i) || m.judged[i] || MDHCTPLOAD_Bypassed(i))
            continue;
        const u32 latched = MDHCTPLOAD_LatchCopy(i);
        if (latched == MDHCTPENGINE_NOT_LATCHED)
            continue;
        m.judged[i] = true;
        const MdhctpLengthJudgement j = MDHCTPENGINE_LengthJudge(latched, m.expected[i]);
        MDHCTPLOAD_DifferenceTrace(j,
                                   MDHCTPLOAD_TwoPlates() ? MDHCTPLOAD_SENSORS[i].side : nullptr);
        if (j.error == 0)
            continue;
        m.length_error = true;
        if (j.stop && turning && !m.stopped && MDHCTPENGINE_DrumStopSend())
            m.stopped = true;
        MDHCORE_ErrorSet(P, j.error, MDHCTPLOAD_LengthButtons());
    }
}

bool MDHCTPLOAD_AnyOnTable() {
    for (const MdhctpLengthSensor& s : MDHCTPLOAD_SENSORS) {
        if (!MDHCTP_PointBypassed(s.point) && MDHCTP_PointRead(s.point))
            return true;
    }
    return false;
}

// Turns a plate of the wrong length back onto the load table: the drum
// stands, turns back under the roller, the roller and backbone let go, the
// plate is unloaded onto the table and the leading-edge clamp opens on it.
bool MDHCTPLOAD_TakeBack() {
    if (!MDHCTPENGINE_DrumStatic())
        return false;
    NU_Sleep(MDHCTPLOAD_TAKE_BACK_SETTLE);
    return MDHCTPENGINE_DrumStoppedCheck() && MDHCTPENGINE_DrumToRollerUnload() &&
           MDHCTPENGINE_RollerOff() && MDHCTPENGINE_BackboneHorizontalLoadNoWait() &&
           MDHCTPENGINE_MediaUnloadToLoadTable() && MDHCTPENGINE_BackboneHorizontalLoad() &&
           MDHCTPUTIL_MediaInEngineSet(P, MDHCTP_MEDIA_NONE) && MDHCTPENGINE_LecOn();
}

} // namespace

MdhctpLengthJudgement MDHCTPENGINE_LengthJudge(u32 latched, u32 expected) {
    if (latched <= static_cast<u32>(MDHCTP_Mh.load_pos))
        latched += MDHCTPLOAD_CIRCLE;
    MdhctpLengthJudgement j{};
    j.larger = latched > expected;
    j.difference = MDHUTIL_CalculateLengthFromPositionDelta(j.larger ? latched - expected
                                                                     : expected - latched);
    if (j.difference >= static_cast<u32>(MDHCTP_Mh.sensor_acc)) {
        j.error = j.larger ? MDHCTPENGINE_ERR_MEDIA_LONG : MDHCTPENGINE_ERR_MEDIA_SHORT;
        j.stop = !j.larger && j.difference > MDHCTPENGINE_SHORT_STOP;
    }
    return j;
}

// ---- Load with trailing-edge measurement --------------------------------------------------------

bool MDHCTPENGINE_MediaLoadFull() {
    if (!MDHCTPENGINE_CommandCheck(MDHCTPLOAD_TEXT))
        return false;
    if (MDHCTPENGINE_Simulated())
        return true;
    if (!MDHCTPENGINE_DrumPositionCheck(MDHCTPLOAD_RollerPosition()))
        return false;
    MdhctpMeasure m;
    if (!MDHCTPLOAD_SensorsChoose(&m.sensors))
        return false;
    for (u16 i = 0; i < MDHCTPLOAD_SENSOR_COUNT; ++i) {
        if (!MDHCTPLOAD_Used(m.sensors, i))
            continue;
        if (!MDHCTPLOAD_LatchArm(i))
            return false;
        m.expected[i] = MDHCTPLOAD_Expected(i);
    }
    const u16 refused = MDHCTPENGINE_DrumMoveStart(static_cast<s32>(MDHCTPLOAD_Target()),
                                                   MDHCTP_Mh.load_vel, false);
    if (refused != 0) {
        VBS_Printf(MDH_SERVICE, "Drum message did not get sent properly, check drum error.\n");
        return Fail(refused, MDHCTP_BUTTONS_13);
    }
    u16 result = 0;
    for (;;) {
        if (MDHCORE_AbortCheck(P)) {
            MDHCTPENGINE_DrumWaitAbandon();
            return false;
        }
        MDHCTPLOAD_Judge(m, true);
        if (MDHCTPENGINE_DrumAnswerPoll(&result))
            break;
        NU_Sleep(MDHCTPLOAD_POLL);
    }
    // A trailing edge that passed while the answer came is judged too.
    MDHCTPLOAD_Judge(m, false);
    if (m.stopped) {
        NU_Sleep(MDHCTPLOAD_STOP_SETTLE);
        return false;
    }
    if (!MDHCTPENGINE_DrumStillWait() || m.length_error)
        return false;
    for (u16 i = 0; i < MDHCTPLOAD_SENSOR_COUNT; ++i) {
        // The trailing edge never passed this sensor.
        if (MDHCTPLOAD_Used(m.sensors, i) && !m.judged[i] && !MDHCTPLOAD_Bypassed(i))
            return Fail(MDHCTPENGINE_ERR_MEDIA_LONG, MDHCTPLOAD_LengthButtons());
    }
    if (result != 0) {
        VBS_Printf(MDH_SERVICE, "Drum did not move properly. Check drum error.\n");
        if (!MDHCTPENGINE_EngineCheck())
            return false;
        return Fail(result, MDHCTP_BUTTONS_13);
    }
    return true;
}

bool MDHCTPENGINE_MediaLoadStep() {
    if (MDHCTPENGINE_MediaLoadFull())
        return true;
    u16 error = 0;
    u32 buttons = 0;
    MDHCORE_ErrorGet(P, &error, &buttons);
    if (error != MDHCTPENGINE_ERR_MEDIA_SHORT && error != MDHCTPENGINE_ERR_MEDIA_LONG)
        return false;
    // A length error suspends on this row with Release only, so the load end
    // table's FAILED row is never reached: the load table's recovery must
    // see the failed automatic load all the same.
    if (MDHCTP_Options.autoloader != 0)
        MDHCTPENGINE_AutoLoadStatus = MDHCTPENGINE_AUTOLOAD_FAILED;
    if (MDHCTPLOAD_TakeBack())
        return Fail(error, buttons);
    // The take-back's own error goes out on its own; the length error stays.
    u16 own = 0;
    MDHCORE_ErrorGet(P, &own, nullptr);
    ERR_ErrorReport(own, ERR_CAT_REGISTERED);
    return Fail(error, MDH_BUTTON_RELEASE);
}

// ---- Plate length sensor calibration ------------------------------------------------------------

bool MDHCTPENGINE_PlateLengthSensorCalibrate() {
    if (!MDHCTPENGINE_CommandCheck(MDHCTPLOAD_TEXT))
        return false;
    if (MDHCTPENGINE_Simulated())
        return true;
    if (!MDHCTPENGINE_DrumPositionCheck(MDHCTPLOAD_RollerPosition()))
        return false;
    const bool dual = MDHCTP_Options.dual_plate != 0;
    const bool bypassed =
        dual ? MDHCTPLOAD_Bypassed(0) && MDHCTPLOAD_Bypassed(1) && MDHCTPLOAD_Bypassed(2)
             : MDHCTPLOAD_Bypassed(1);
    if (bypassed)
        return Fail(MDHCTPENGINE_ERR_CALIBRATE_BYPASSED, MDHCTP_BUTTONS_13);
    if (!MDHCTPENGINE_LoadTableMediaCheck())
        return Fail(MDHCTPENGINE_ERR_MEDIA_SHORT, MDHCTPLOAD_LengthButtons());
    const u8 sensors =
        dual ? MDHCTPLOAD_HOME | MDHCTPLOAD_CENTRE | MDHCTPLOAD_AWAY : MDHCTPLOAD_CENTRE;
    for (u16 i = 0; i < MDHCTPLOAD_SENSOR_COUNT; ++i) {
        if (MDHCTPLOAD_Used(sensors, i) && !MDHCTPLOAD_LatchArm(i))
            return false;
    }
    const u32 target = MDHCTPLOAD_Target();
    VBS_Printf(MDH_SERVICE, "The drum position for the plate being loaded is %ld millidegrees\n",
               static_cast<long>(target));
    if (!MDHCTPENGINE_DrumMove(static_cast<s32>(target), MDHCTP_Mh.load_vel, false))
        return false;
    u32 latched[MDHCTPLOAD_SENSOR_COUNT] = {};
    bool any = false;
    for (u16 i = 0; i < MDHCTPLOAD_SENSOR_COUNT; ++i) {
        latched[i] =
            MDHCTPLOAD_Used(sensors, i) ? MDHCTPLOAD_LatchCopy(i) : MDHCTPENGINE_NOT_LATCHED;
        any = any || latched[i] != MDHCTPENGINE_NOT_LATCHED;
    }
    if (!any)
        return Fail(MDHCTPENGINE_ERR_LENGTH_UNEXPECTED, MDHCTPLOAD_LengthButtons());
    const u32 load = static_cast<u32>(MDHCTP_Mh.load_pos) % MDHCTPLOAD_CIRCLE;
    for (u16 i = 0; i < MDHCTPLOAD_SENSOR_COUNT; ++i) {
        if (latched[i] == MDHCTPENGINE_NOT_LATCHED || MDHCTPLOAD_Bypassed(i))
            continue;
        const u32 turned =
            (latched[i] % MDHCTPLOAD_CIRCLE + MDHCTPLOAD_CIRCLE - load) % MDHCTPLOAD_CIRCLE;
        const u32 wrapped = MDHUTIL_CalculateLengthFromPositionDelta(turned);
        const s32 distance = static_cast<s32>(MDHCTPLOAD_Length()) - static_cast<s32>(wrapped);
        if (!MDHCTPUTIL_DistSensorToLECSet(distance, MDHCTPLOAD_SENSORS[i].element))
            return false;
    }
    return true;
}

// ---- Load table checks --------------------------------------------------------------------------

bool MDHCTPENGINE_LoadTableMediaCheck() {
    if (!MDHCTPENGINE_CommandCheck("Media on loadtable check"))
        return false;
    if (MDHCTPENGINE_Simulated())
        return Steps::SimText("Always media on the table when in simulation ( simulation )\n");
    bool found = false;
    if (MDHCTP_Options.dual_plate == 0) {
        found = MDHCTPKIT_OnOrBypassed(MDHIO_PS_LoadTable2);
    } else if (MDHCTPLOAD_TwoPlates()) {
        found = MDHCTPKIT_OnOrBypassed(MDHIO_PS_LoadTable1) ||
                MDHCTPKIT_OnOrBypassed(MDHIO_PS_LoadTable3);
    } else {
        bool home_side = false;
        if (!MDHCTPLOAD_PinsAtHome(&home_side))
            return false;
        found = MDHCTPKIT_OnOrBypassed(home_side ? MDHIO_PS_LoadTable1 : MDHIO_PS_LoadTable2);
    }
    return found || Fail(MDHCTPENGINE_ERR_NO_MEDIA_ON_LOAD_TABLE, MDHCTP_BUTTONS_13);
}

bool MDHCTPENGINE_LoadTableEmptyCheck() {
    if (!MDHCTPENGINE_CommandCheck("No media on loadtable check"))
        return false;
    if (MDHCTPENGINE_Simulated())
        return Steps::SimText("Never media on during simulation ( simulation )\n");
    return !MDHCTPLOAD_AnyOnTable() ||
           Fail(MDHCTPENGINE_ERR_REMOVE_FROM_LOAD_TABLE, MDHCTP_BUTTONS_13);
}

bool MDHCTPENGINE_LoadTableEmptyWait() {
    if (!MDHCTPENGINE_CommandCheck("Waiting for the media to be taken off the load table"))
        return false;
    if (MDHCTPENGINE_Simulated()) {
        NU_Sleep(MDHCTPLOAD_EMPTY_SIMULATED);
        return Steps::SimText("Media is not on the load table ( simulation )\n");
    }
    if (MDH_CycleTest != 0) {
        VBS_Printf(MDH_DEBUG, "Cycle testing... no waiting for media\n");
        return true;
    }
    for (;;) {
        if (MDHCORE_AbortCheck(P))
            return false;
        // Empty twice, 5 ticks apart: a plate being lifted off may still
        // brush a sensor.
        if (!MDHCTPLOAD_AnyOnTable()) {
            if (!MDHCTPENGINE_TimerWait(MDHCTPLOAD_EMPTY_POLL))
                return false;
            if (!MDHCTPLOAD_AnyOnTable())
                return true;
        }
        NU_Sleep(MDHCTPLOAD_EMPTY_POLL);
    }
}
