// The ejector's actions: the side pushers, the stepper's moves and named
// positions, the push positions from the plate's place on the drum, the
// push into the plate processor with its extra push once the plate has
// passed the processor's side sensor, the wait for the processor's ready,
// busy and fault signals, the status lights and the direction mode.

#include <cmath>

#include "autoloader/mdhctp/mdhctp_ejector.h"
#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "autoloader/mdhctp/mdhctp_unloadtable.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "plot/mpc/mpc.h"
#include "plot/mpc/mpc_module.h"

namespace {

// P is the ejector's processor id: every error, flag, simulation check, row step and poll in this
// file is recorded against it.
constexpr u16 P = MDHCTP_EJECTOR;
// Prepare copies this into the motion record's timeout before every jog, move and home here.
constexpr u32 MOVE_TIMEOUT_MS = 480000;
// Prepare always sets this run current. Only the hold current varies, and every named move here
// passes HOLD_CURRENT.
constexpr u8 RUN_CURRENT = 2;
constexpr u8 HOLD_CURRENT = 1;
constexpr double FAST = 600.0;
constexpr double ACCELERATION = 1000.0;
constexpr double PUSH_ACCELERATION = 500.0;
constexpr double CENTER_ACCELERATION = 250.0;
constexpr double RELEASE_VELOCITY = 150.0;
constexpr double HOME_VELOCITY = 100.0;
constexpr double JOG_OFF_HOME = 20.0;
constexpr double PLATE_JOG = 50.0;
constexpr double HOME_POS = 2.0;
constexpr double PARK_POS = 2400.0;
constexpr double EJECT_REACH = 393.0;
constexpr double GAP_PUSH_OFFSET = 12.5;
constexpr double MARGIN_MANUAL = 75.0;
constexpr double MARGIN_AUTOMATIC = 50.0;
// MicroStepRaise and MicroStepRestore must both get this same value, so that the restore matches
// the raise made before a push.
constexpr u8 PUSH_STEPS = 16;
// HOME_SETTLE_TICKS is the pause after jogging off the home sensor and between the two home runs
// in MDHCTPEJECTOR_Home.
constexpr u32 HOME_SETTLE_TICKS = 20;
constexpr u32 PUSH_POLL_TICKS = 4;
// EXTRA_PUSH_TICKS is how long the push keeps running after the side plate sensor clears, before
// the motor is stopped.
constexpr u32 EXTRA_PUSH_TICKS = 50;
constexpr u32 BUSY_POLL_TICKS = 10;
constexpr u32 HOME_SENSOR_STATUS_BIT = 0x2000;
constexpr u32 DIRECTION_STATUS_BIT = 0x1000u << 16; // bit 0x1000 of the second word
constexpr u32 LIGHT_EJECTING = 128;
constexpr u32 LIGHT_PROCESSING = 256;
// GeometryMidpoint tests this bit of the stack locations: location 1 when the bit is set, 0 when
// it is clear.
constexpr u32 STACK_LOCATION_8 = 0x80;
// When a->rotate equals this, the plate counts as rotated: the single push uses the main-scan
// size, and the eject position uses the main-scan length instead of the sub-scan length.
constexpr u8 ROTATE = 1;
// Two plates longer than this (sub-scan, µm) are pushed from the gap between them.
constexpr u32 LONG_PLATES_UM = 900000;

// These are the step helpers for the ejector. In each use here, Fail's return value becomes the
// caller's result.
constexpr auto Sim = MdhctpSteps<P>::Sim;
constexpr auto Fail = MdhctpSteps<P>::Fail;
constexpr auto SimText = MdhctpSteps<P>::SimText;

// Rounds millimetres to whole thousandths for the debug prints, for example 12.3456 mm gives
// lround(12345.6) = 12346.
s32 Thousandths(double mm) {
    return static_cast<s32>(std::lround(mm * 1000.0));
}

// Reads the ejector's recorded error and passes it through ERR_ParamErrorCodeGet. Callers compare
// the result with HOME_HIT or AWAY_HIT to decide whether a failed move was only a sensor hit they
// can recover from.
u16 LastError() {
    u16 code = 0;
    MDHCORE_ErrorGet(P, &code, nullptr);
    return ERR_ParamErrorCodeGet(code);
}

// The direction option chooses whether DirectionSet acts at all, which way JogAwayFromPlate goes,
// and the right_to_left input of every push position.
bool RightToLeft() {
    return MDHCTP_Options.right_to_left != 0;
}

// Holds the three exit settings copied together, so one reading never mixes values from two
// updates.
struct ExitValues {
    double velocity;
    double travel_limit;
    double fast_distance;
};

ExitValues ExitRead() {
    // The semaphore is held only for the copy, so callers use the values without keeping the lock
    // during a move.
    NU_Obtain_Semaphore(&MDHCTP_ExitSemaphore, NU_SUSPEND);
    const ExitValues values = {MDHCTP_Exit.velocity, MDHCTP_Exit.travel_limit,
                               MDHCTP_Exit.fast_distance};
    NU_Release_Semaphore(&MDHCTP_ExitSemaphore);
    return values;
}

// ---- Pushers ----

constexpr MdhctpActuatorRow PusherRow(bool down) {
    // Only slot 0 is filled: "up" lists the pusher 1 down drive as off, "down" lists it as on.
    // Both rows get a settle of 20.
    MdhctpActuatorRow row{};
    if (down)
        row.slot[0].on = MDHIO_SE_Pusher1DownDrive;
    else
        row.slot[0].off = MDHIO_SE_Pusher1DownDrive;
    row.settle = 20;
    return row;
}
constexpr MdhctpActuatorRow ROW_PUSHER1_UP = PusherRow(false);
constexpr MdhctpActuatorRow ROW_PUSHER1_DOWN = PusherRow(true);
// Pusher2 waits this long in place of a drive, the same count as the pusher 1 rows' settle.
constexpr u32 PUSHER_SETTLE_TICKS = 20;

bool Pusher1(const char* text, const char* simulation_text, const MdhctpActuatorRow& row) {
    // Passes the ABORT check mode, both texts and the row to the shared row step.
    return MDHCTPKIT_RowStep(P, MdhctpCheck::ABORT, text, simulation_text, row);
}

// Pusher 2 has no drive of its own: it only takes its settle time.
bool Pusher2(const char* text, const char* simulation_text) {
    // The command check comes first, so an abort or safety fault ends the step before any wait.
    if (!MDHCTPEJECTOR_CommandCheck(text))
        return false;
    if (Sim())
        return SimText(simulation_text);
    NU_Sleep(PUSHER_SETTLE_TICKS);
    return true;
}

// ---- Motion ----

void Prepare(u8 hold) {
    // Writes into the ejector's shared motion record. Every jog, move and home here calls it
    // first, so currents or a timeout left by an earlier user of the record are replaced.
    MDH_StepperMotion* m = MDHCTPEJECTOR_Motion();
    m->run_current = RUN_CURRENT;
    m->hold_current = hold;
    m->timeout = MOVE_TIMEOUT_MS;
}

// In simulation the step succeeds without motion. Otherwise it is an absolute move that waits for
// the end and then holds at HOLD_CURRENT.
bool NamedMove(const char* text, double position, double velocity, double acceleration) {
    if (!MDHCTPEJECTOR_CommandCheck(text))
        return false;
    if (Sim())
        return true;
    return MDHCTPEJECTOR_MoveToPosition(position, velocity, acceleration, true, HOLD_CURRENT);
}

// A relative jog at FAST. The sign gives the direction: JogBackFromPlate passes -50 and
// JogForwardFromPlate +50.
bool NamedJog(const char* text, double distance) {
    if (!MDHCTPEJECTOR_CommandCheck(text))
        return false;
    if (Sim())
        return true;
    return MDHCTPEJECTOR_Jog(distance, FAST, ACCELERATION, true, HOLD_CURRENT);
}

// A push position move: computed from the command, printed, then driven.
bool PushMove(const char* text, MdhctpPush kind, u8 plate, bool print) {
    if (!MDHCTPEJECTOR_CommandCheck(text))
        return false;
    if (Sim())
        return true;
    // If PushInputsGet fails, it has already recorded the failure through Fail, so this returns
    // false without setting anything.
    MdhctpPushInputs in{};
    if (!MDHCTPEJECTOR_PushInputsGet(plate, &in))
        return false;
    // Two long plates are pushed from the gap between them.
    const bool gap = (kind == MdhctpPush::HOME && in.right_to_left) ||
                     (kind == MdhctpPush::AWAY && !in.right_to_left);
    if (gap && in.sub_um > LONG_PLATES_UM && in.home_edge != 0 && in.away_edge != 0)
        VBS_Printf(MDH_DEBUG, "PlateGapCenterToDrumCenterOffsetMm = %y mm\n",
                   Thousandths(MDHCTPEJECTOR_PlateGapCenterOffset(in.pin, in.away_edge, in.sub_um,
                                                                  in.home_edge)));
    // The position is signed millimetres from PushPositionCompute. The print shows it in
    // thousandths only when print is true.
    const double position = MDHCTPEJECTOR_PushPositionCompute(kind, in);
    if (print)
        VBS_Printf(MDH_DEBUG, "PushPositionMm = %y mm\n", Thousandths(position));
    // The speed is always FAST. CENTER accelerates at 250 and every other kind at 500.
    return MDHCTPEJECTOR_MoveToPosition(
        position, FAST, kind == MdhctpPush::CENTER ? CENTER_ACCELERATION : PUSH_ACCELERATION, true,
        HOLD_CURRENT);
}

// An uninitialised ejector is homed first. Only a HOME_HIT failure of the first move is recovered;
// any other error is left recorded and ends the step.
bool MoveHomeWith(bool (*first)()) {
    if (!MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED) && !MDHCTPEJECTOR_StepperHome())
        return false;
    if (first())
        return true;
    if (LastError() != MDHCTP_ERR_HOME_HIT)
        return false;
    // The ejector met its home sensor before the home position: it lost
    // steps. Home again and go on.
    ERR_ErrorReport(MDHCTP_ERR_HOME_HIT, ERR_CAT_WARNING);
    if (!MDHCTPEJECTOR_JogOffHomeSensor())
        return false;
    NU_Sleep(HOME_SETTLE_TICKS);
    // The retry always ends with the fast move to the home position, even when the first move was
    // the release move.
    return MDHCTPEJECTOR_Home() && MDHCTPEJECTOR_MoveToHomePosition();
}

bool Lights(const char* text, u32 state, bool on) {
    if (!MDHCTPEJECTOR_CommandCheck(text))
        return false;
    // The state bits and on/off go to the light request. A nonzero status is recorded with all
    // buttons.
    const u16 status = MDHCTPUTIL_StatusLightsRequest(state, on);
    return status == 0 || Fail(status, MDHCTP_BUTTONS_ALL);
}

// The failure of the push: the rate goes back; when that fails too, the
// push's own error is the one left recorded.
bool PushFailed() {
    // The push's error is read before the restore, because a failing restore records its own
    // error. It always returns false, so callers can write return PushFailed().
    u16 code = 0;
    u32 buttons = 0;
    MDHCORE_ErrorGet(P, &code, &buttons);
    if (!MDHCTPEJECTOR_MicroStepRestore())
        MDHCORE_ErrorSet(P, code, buttons);
    return false;
}

// A bypassed sensor never counts as clear. With the bypass on, the push runs until the move ends
// or the away sensor stops it.
bool SidePlateSensorClear() {
    return !MDHCTP_PointBypassed(MDHIO_SPI_SensorSidePlateProcessor) &&
           !MDHCTP_PointRead(MDHIO_SPI_SensorSidePlateProcessor);
}

// The plate's midpoint from its registration pins and the plot engine's
// geometry.
u16 GeometryMidpoint(u8 plate, const MDS_Arguments* a, u32* midpoint_um) {
    const u8 location = (a->stack_locations & STACK_LOCATION_8) != 0 ? 1 : 0;
    u8 home = 0, away = 0;
    // The portrait flag goes to the pins only for a portrait plate at location 0. The geometry
    // runs only if the pins were found (status 0), and the first nonzero status is returned.
    u16 status = MDHCTPLOADTABLE_PinsGet(plate, a->media_stacks, a->subscan_um,
                                         a->portrait != 0 && location == 0 ? 1 : 0, &home, &away);
    if (status == 0)
        status = MPCCTPGC_MediaGeometryCalculate(0, home, away, 0, a->portrait, location,
                                                 a->mainscan_um, a->subscan_um, midpoint_um);
    return status;
}

} // namespace

// PushInputsGet fetches the midpoint through this pointer, so the source can be swapped. By
// default it is the geometry calculation above.
MdhctpMidpointGetter MDHCTPEJECTOR_MidpointGet = GeometryMidpoint;

// ---- Push positions
// -------------------------------------------------------------------------------

double MDHCTPEJECTOR_PlateGapCenterOffset(double pin, u32 away_edge, u32 sub_um, u32 home_edge) {
    // The gap centre in µm is (away + sub + home) / 2. It is summed in 64 bits so three u32 values
    // cannot wrap, and the division truncates. Example: 10000 + 950000 + 20000 gives 490000 µm, so
    // a pin of 500.0 mm gives 500 - 490 = 10.0 mm.
    const s64 center_um =
        (static_cast<s64>(away_edge) + static_cast<s64>(sub_um) + static_cast<s64>(home_edge)) / 2;
    return pin - static_cast<double>(center_um) / 1000.0;
}

// Signed throughout: a plate off the drum centre gives a negative offset.
double MDHCTPEJECTOR_PushPositionCompute(MdhctpPush kind, const MdhctpPushInputs& in) {
    const double ecp = in.center;
    // behind is half the plate plus the margin: a 600 mm sub-scan with a 50 mm margin gives 350.
    const double behind = in.sub / 2 + in.margin;
    const bool edges = in.home_edge != 0 && in.away_edge != 0;
    const double g =
        MDHCTPEJECTOR_PlateGapCenterOffset(in.pin, in.away_edge, in.sub_um, in.home_edge);
    switch (kind) {
    case MdhctpPush::SINGLE:
        // A rotated single plate ignores direction: centre minus half the main-scan size minus 50.
        if (in.rotated)
            return ecp - in.main / 2 - MARGIN_AUTOMATIC;
        // h adds to the centre for right-to-left and subtracts for left-to-right, then behind is
        // subtracted in both cases.
        return (in.right_to_left ? ecp + in.h : ecp - in.h) - behind;
    case MdhctpPush::HOME:
        if (!in.right_to_left)
            return ecp - in.h - behind;
        // A sub-scan of exactly 900000 µm is not "long" and still uses the behind formula. Longer
        // plates use the gap offset only when both edges are known, and otherwise the centre minus
        // 12.5. Example: centre 1000, g 10.0 gives 1000 + 10 - 12.5 = 997.5.
        if (in.sub_um <= LONG_PLATES_UM)
            return ecp + in.h - behind;
        return edges ? ecp + g - GAP_PUSH_OFFSET : ecp - GAP_PUSH_OFFSET;
    case MdhctpPush::AWAY:
        if (in.right_to_left)
            return ecp + in.h - behind;
        if (in.sub_um <= LONG_PLATES_UM)
            return ecp - in.h - behind;
        // The away side takes the gap offset with the opposite sign to the home side.
        return edges ? ecp - g - GAP_PUSH_OFFSET : ecp - GAP_PUSH_OFFSET;
    case MdhctpPush::HOME_CENTER:
        // Unlike the HOME and AWAY pushes, the right-to-left case adds behind instead of
        // subtracting it.
        return in.right_to_left ? ecp + in.h + behind : ecp - in.h - behind;
    case MdhctpPush::CENTER:
        // The fraction of a millimetre is dropped before halving: a sub-scan of 600.7 gives 300.
        return in.right_to_left ? ecp + std::trunc(in.sub) / 2 : ecp - std::trunc(in.sub) / 2;
    }
    // Reached only for a kind outside the listed enum values.
    return ecp;
}

bool MDHCTPEJECTOR_PushInputsGet(u8 plate, MdhctpPushInputs* in) {
    // Missing arguments are recorded as a parameter count error.
    const MDS_Arguments* a = MDHCTPEJECTOR_Arguments();
    if (a == nullptr)
        return Fail(MDH_ERR_PARAMETER_COUNT, MDHCTP_BUTTONS_ALL);
    u32 midpoint = 0;
    const u16 status = MDHCTPEJECTOR_MidpointGet(plate, a, &midpoint);
    if (status != 0)
        return Fail(status, MDHCTP_BUTTONS_ALL);
    *in = {};
    in->center = MDHCTP_MhAuto.ejector_engine_center_pos;
    in->main = a->mainscan_um / 1000.0;
    in->sub = a->subscan_um / 1000.0;
    in->sub_um = a->subscan_um;
    // The margin is 75 mm for a manual load and 50 mm for any other load method.
    in->margin = a->load_method == MDS_LOAD_MANUAL ? MARGIN_MANUAL : MARGIN_AUTOMATIC;
    in->pin = MPCCTPGC_DrumMidpointGet();
    // h is in millimetres: the drum midpoint minus the plate midpoint converted from µm.
    in->h = in->pin - midpoint / 1000.0;
    in->home_edge = MDHCTP_PlateEdgePositions.home;
    in->away_edge = MDHCTP_PlateEdgePositions.away;
    in->right_to_left = RightToLeft();
    in->rotated = a->rotate == ROTATE;
    return true;
}

// ---- Pushers ------------------------------------------------------------------------------------

bool MDHCTPEJECTOR_Pusher1Up() {
    return Pusher1("Ejector side pusher 1 up", "Ejector side pusher 1 up ( simulation )\n",
                   ROW_PUSHER1_UP);
}
bool MDHCTPEJECTOR_Pusher1Down() {
    return Pusher1("Ejector side pusher 1 down", "Ejector side pusher 1 down ( simulation )\n",
                   ROW_PUSHER1_DOWN);
}
bool MDHCTPEJECTOR_Pusher2Up() {
    return Pusher2("Ejector side pusher 2 up", "Ejector side pusher 2 up ( simulation )\n");
}
bool MDHCTPEJECTOR_Pusher2Down() {
    return Pusher2("Ejector side pusher 2 down", "Ejector side pusher 2 down ( simulation )\n");
}

// ---- Lights and direction -----------------------------------------------------------------------

bool MDHCTPEJECTOR_EjectingLightsOn() {
    return Lights("Turning on 'media ejecting' status lights", LIGHT_EJECTING, true);
}
bool MDHCTPEJECTOR_EjectingLightsOff() {
    return Lights("Turning off 'media ejecting' status lights", LIGHT_EJECTING, false);
}
bool MDHCTPEJECTOR_ProcessingLightsOff() {
    return Lights("Turning off 'device processing jobs' status lights", LIGHT_PROCESSING, false);
}

bool MDHCTPEJECTOR_DirectionSet() {
    // Left-to-right needs nothing. The flag is set only after success, so a failed attempt runs
    // again on the next call.
    if (!RightToLeft() || MDHCTP_Ejector.direction_set != 0)
        return true;
    if (!MDHCTPEJECTOR_CommandCheck("Ejector direction mode set"))
        return false;
    if (Sim())
        return true;
    const SmcMotorHandle* motor = MDHCTPEJECTOR_Motion()->motor;
    u32 status = 0;
    u16 result = SMC_MotorStatusRead(motor, &status);
    if (result == 0)
        result = SMC_DirectionModeSet(motor, (status & DIRECTION_STATUS_BIT) == 0 ? 1 : 0);
    if (result != 0)
        return Fail(result, MDHCTP_BUTTONS_13);
    MDHCTP_Ejector.direction_set = 1;
    return true;
}

// ---- The plate processor ------------------------------------------------------------------------

// Reads the processor's signals as they are, in simulation too: they come
// from an outside machine.
bool MDHCTPEJECTOR_ProcessorReadyWait() {
    // Without a processor interface there are no signals to read, so the wait succeeds at once.
    if (MDHCTP_Options.processor_interface == 0)
        return true;
    if (!MDHCTP_PointRead(MDHIO_SPI_Ready))
        return Fail(MDHCTP_ERR_PROCESSOR_NOT_READY, MDHCTP_BUTTONS_RESUME_RELEASE);
    if (MDHCTP_PointRead(MDHIO_SPI_Fault))
        return Fail(MDHCTP_ERR_PROCESSOR_FAULT, MDHCTP_BUTTONS_RESUME_RELEASE);
    // Ready and fault are checked once. Only a busy processor starts the timer and the poll.
    if (!MDHCTP_PointRead(MDHIO_SPI_Busy))
        return true;
    MDHCTPUTIL_TimerStart(MDHCTP_TIMER_PROCESSOR, MDHCTP_PROCESSOR_BUSY_TICKS);
    // Polls every 10 ticks until busy drops, fault rises or the processor timer expires.
    const MdhctpPoll poll = MDHCTPKIT_PollUntil(
        P,
        [] {
            return !MDHCTP_PointRead(MDHIO_SPI_Busy) || MDHCTP_PointRead(MDHIO_SPI_Fault) ||
                   MDHCTPUTIL_TimerExpiredGet(MDHCTP_TIMER_PROCESSOR);
        },
        BUSY_POLL_TICKS);
    // When the poll ends without its condition met, the timer is stopped and false is returned
    // with no new error recorded here.
    if (poll != MdhctpPoll::MET) {
        MDHCTPUTIL_TimerStop(MDHCTP_TIMER_PROCESSOR);
        return false;
    }
    // Fault is tested before busy because a fault can end the poll while busy is still high.
    if (MDHCTP_PointRead(MDHIO_SPI_Fault)) {
        MDHCTPUTIL_TimerStop(MDHCTP_TIMER_PROCESSOR);
        return Fail(MDHCTP_ERR_PROCESSOR_FAULT, MDHCTP_BUTTONS_RESUME_RELEASE);
    }
    // Still busy after the poll means the timer expired.
    if (MDHCTP_PointRead(MDHIO_SPI_Busy))
        return Fail(MDHCTP_ERR_PROCESSOR_BUSY, MDHCTP_BUTTONS_RESUME_RELEASE);
    MDHCTPUTIL_TimerStop(MDHCTP_TIMER_PROCESSOR);
    return true;
}

bool MDHCTPEJECTOR_PlateEjectIntoProcessor() {
    if (!MDHCTPEJECTOR_CommandCheck("Ejector eject plate into processor"))
        return false;
    if (Sim())
        return true;
    // The microstep raise must come before the push, and every exit below restores it, either
    // directly or through PushFailed.
    if (!MDHCTPEJECTOR_MicroStepRaise())
        return false;
    const ExitValues exit = ExitRead();
    MDH_StepperMotion* m = MDHCTPEJECTOR_Motion();
    Prepare(HOLD_CURRENT);
    // The move does not wait, so the loop below can watch the side sensor while the ejector
    // travels toward the travel limit.
    if (!MDHCTPKIT_MoveTo(m, exit.travel_limit, exit.velocity, PUSH_ACCELERATION, false))
        return PushFailed();
    for (;;) {
        bool done = false;
        // A failed done check caused by an away sensor hit counts as the end of the push, and the
        // hit is reported only as a warning.
        if (!MDHCORE_MotorMoveDoneCheck(m, &done)) {
            // The away sensor ends the push as far as it can go.
            if (LastError() != MDHCTP_ERR_AWAY_HIT)
                return PushFailed();
            ERR_ErrorReport(MDHCTP_ERR_AWAY_HIT, ERR_CAT_WARNING);
            done = true;
        }
        // At the end of the move the result is that of the microstep restore.
        if (done)
            return MDHCTPEJECTOR_MicroStepRestore();
        if (SidePlateSensorClear()) {
            VBS_Printf(MDH_DEBUG,
                       "Side plate processor sensor clear... starting 2.5 seconds of extra push\n");
            NU_Sleep(EXTRA_PUSH_TICKS);
            // wait is set so that the stop presumably waits for the motor to halt; an away hit
            // during the stop is again only a warning.
            m->wait = 1;
            if (!MDHCORE_MotorStop(m)) {
                if (LastError() != MDHCTP_ERR_AWAY_HIT)
                    return PushFailed();
                ERR_ErrorReport(MDHCTP_ERR_AWAY_HIT, ERR_CAT_WARNING);
            }
            return MDHCTPEJECTOR_MicroStepRestore();
        }
        NU_Sleep(PUSH_POLL_TICKS);
    }
}

// ---- Stepper ------------------------------------------------------------------------------------

MDH_StepperMotion* MDHCTPEJECTOR_Motion() {
    // The ejector's entry in the shared stepper array. Every motion and current change here uses
    // this one record.
    return &MDHCTP_Steppers[MDHCTP_MOTOR_EJECTOR];
}

bool MDHCTPEJECTOR_Jog(double distance, double velocity, double acceleration, bool wait, u8 hold) {
    Prepare(hold);
    return MDHCTPKIT_CheckedJog(MdhctpCheck::ABORT, "Ejector jog", MDHCTPEJECTOR_Motion(), distance,
                                velocity, acceleration, wait);
}

bool MDHCTPEJECTOR_MoveToPosition(double position, double velocity, double acceleration, bool wait,
                                  u8 hold) {
    Prepare(hold);
    // The checked move gets the ABORT mode and MDHCTP_ERR_EJ_NOT_INIT as its error argument.
    return MDHCTPKIT_CheckedMoveTo(MdhctpCheck::ABORT, "Ejector move to position",
                                   MDHCTPEJECTOR_Motion(), position, velocity, acceleration, wait,
                                   MDHCTP_ERR_EJ_NOT_INIT);
}

bool MDHCTPEJECTOR_MicroStepRaise() {
    // The raise and the restore share PUSH_STEPS and the saved_micro_step field, so a restore
    // pairs with the last raise.
    return MDHCTPKIT_MicroStepRaise(MDHCTPEJECTOR_Motion(), PUSH_STEPS,
                                    &MDHCTP_Ejector.saved_micro_step);
}

bool MDHCTPEJECTOR_MicroStepRestore() {
    return MDHCTPKIT_MicroStepRestore(MDHCTPEJECTOR_Motion(), PUSH_STEPS,
                                      &MDHCTP_Ejector.saved_micro_step);
}

bool MDHCTPEJECTOR_StepperHome() {
    if (!MDHCTPEJECTOR_CommandCheck("Ejector home"))
        return false;
    if (Sim())
        return true;
    Prepare(HOLD_CURRENT);
    if (!MDHCTPKIT_Home(MDHCTPEJECTOR_Motion(), HOME_VELOCITY))
        return false;
    // homed is set only after a real home succeeds. A simulated home leaves it unchanged.
    MDHCTP_Ejector.homed = 1;
    return true;
}

bool MDHCTPEJECTOR_StepperIdle() {
    if (!MDHCTPEJECTOR_CommandCheck(""))
        return false;
    // homed is cleared before the simulation test, so it is cleared in simulation too.
    MDHCTP_Ejector.homed = 0;
    if (Sim())
        return true;
    // A current of 0 idles the motor. A nonzero status is recorded with buttons 13.
    const u16 status = SMC_CurrentSet(MDHCTPEJECTOR_Motion()->motor, 0);
    return status == 0 || Fail(status, MDHCTP_BUTTONS_13);
}

bool MDHCTPEJECTOR_StepperReset() {
    if (!MDHCTPEJECTOR_CommandCheck("Ejector hardware reset"))
        return false;
    if (Sim())
        return true;
    const u16 status = SMC_ControlModeSet(MDHCTPEJECTOR_Motion()->motor);
    return status == 0 || Fail(status, MDHCTP_BUTTONS_13);
}

bool MDHCTPEJECTOR_Home() {
    // In simulation only the stepper home step runs.
    if (Sim())
        return MDHCTPEJECTOR_StepperHome();
    u32 status = 0;
    const u16 result = SMC_MotorStatusRead(MDHCTPEJECTOR_Motion()->motor, &status);
    if (result != 0)
        return Fail(result, MDHCTP_BUTTONS_ALL);
    // If the status shows the home sensor, the ejector jogs off it first. It then homes twice,
    // with a settle pause before each home.
    if ((status & HOME_SENSOR_STATUS_BIT) != 0 && !MDHCTPEJECTOR_JogOffHomeSensor())
        return false;
    NU_Sleep(HOME_SETTLE_TICKS);
    if (!MDHCTPEJECTOR_StepperHome())
        return false;
    NU_Sleep(HOME_SETTLE_TICKS);
    return MDHCTPEJECTOR_StepperHome();
}

bool MDHCTPEJECTOR_MoveHome() {
    return MoveHomeWith(MDHCTPEJECTOR_MoveToHomePosition);
}

bool MDHCTPEJECTOR_ReleaseMoveHome() {
    return MoveHomeWith(MDHCTPEJECTOR_MoveToHomePositionRelease);
}

bool MDHCTPEJECTOR_JogOffHomeSensor() {
    return NamedJog("Ejector jog off the home sensor", JOG_OFF_HOME);
}

bool MDHCTPEJECTOR_JogBackFromPlate() {
    return NamedJog("Ejector jog back from plate", -PLATE_JOG);
}

bool MDHCTPEJECTOR_JogForwardFromPlate() {
    return NamedJog("Ejector jog forward from plate", PLATE_JOG);
}

bool MDHCTPEJECTOR_JogAwayFromPlate() {
    // Right-to-left jogs +50, left-to-right jogs -50.
    return RightToLeft() ? MDHCTPEJECTOR_JogForwardFromPlate() : MDHCTPEJECTOR_JogBackFromPlate();
}

bool MDHCTPEJECTOR_MoveToHomePosition() {
    return NamedMove("Ejector move to home position", HOME_POS, FAST, ACCELERATION);
}

bool MDHCTPEJECTOR_MoveToHomePositionRelease() {
    return NamedMove("Ejector move to home position (release)", HOME_POS, RELEASE_VELOCITY,
                     PUSH_ACCELERATION);
}

bool MDHCTPEJECTOR_MoveToPushPosition() {
    return PushMove("Ejector move to push position", MdhctpPush::SINGLE, 1, true);
}

bool MDHCTPEJECTOR_MoveToHomePushPosition() {
    return PushMove("Ejector move to home push position", MdhctpPush::HOME, 1, true);
}

bool MDHCTPEJECTOR_MoveToAwayPushPosition() {
    // The away push reads plate 2's midpoint and the other pushes read plate 1's. Only the single,
    // home and away pushes print their position.
    return PushMove("Ejector move to away push position", MdhctpPush::AWAY, 2, true);
}

bool MDHCTPEJECTOR_MoveToHomeCenterPushPosition() {
    return PushMove("Ejector move to home to center push position", MdhctpPush::HOME_CENTER, 1,
                    false);
}

bool MDHCTPEJECTOR_MoveToCenterPosition() {
    return PushMove("Ejector move to center position", MdhctpPush::CENTER, 1, false);
}

bool MDHCTPEJECTOR_MoveToPlateEjectPosition() {
    if (!MDHCTPEJECTOR_CommandCheck("Ejector move to plate eject position"))
        return false;
    if (Sim())
        return true;
    const MDS_Arguments* a = MDHCTPEJECTOR_Arguments();
    if (a == nullptr)
        return Fail(MDH_ERR_PARAMETER_COUNT, MDHCTP_BUTTONS_ALL);
    // The length is in whole millimetres, truncated by the integer division. Example: fast
    // distance 800 and a 600500 µm sub-scan give 600 mm, so 800 - 600 + 393 = 593.
    const u32 length_mm = (a->rotate == ROTATE ? a->mainscan_um : a->subscan_um) / 1000;
    const double position = ExitRead().fast_distance - length_mm + EJECT_REACH;
    return MDHCTPEJECTOR_MoveToPosition(position, FAST, PUSH_ACCELERATION, true, HOLD_CURRENT);
}

bool MDHCTPEJECTOR_MoveToParkPosition() {
    return NamedMove("Ejector move to park position", PARK_POS, FAST, ACCELERATION);
}

bool MDHCTPEJECTOR_TimeReport() {
    if (!MDHCTPEJECTOR_CommandCheck("Table time"))
        return false;
    // The note is printed only after both the command check and the plate-absent check pass.
    if (!MDHCTPEJECTOR_PlateAbsentCheck())
        return false;
    MON_Printf(" \nNOTE: The Post Delays are included in the reported times\n");
    MON_Printf("      Post Delays are required by some actuators in order to fully complete\n");
    MON_Printf("      their tasks\n \n");
    return true;
}
