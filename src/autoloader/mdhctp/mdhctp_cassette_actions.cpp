// The cassette unit's device actions: the MCU lift's moves, the cassette
// lock/eject mechanism, the cassette door of the old and the new cart, the
// cart locking pin, the cart and cassette checks, the validation scan, the
// slipsheet check, the operator waits with their prompts and the lights.

#include "autoloader/mdhctp/mdhctp.h"
#include "autoloader/mdhctp/mdhctp_cassette.h"
#include "autoloader/mdhctp/mdhctp_handoff.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"

// Runs the cassette unit's device steps on top of the kit helpers. Most steps first pass the
// unit's command check, return a simulation text when the unit is simulated, return true when the
// sensors already show the goal, and otherwise drive outputs through an actuator row handed to
// MDHCTPKIT_RowRun with the row's error codes. Checked MCU moves share the same pre-checks and
// stop the motor afterwards, and the composite moves build on them with
// MDHCTPCASSETTE_McuPositionGet. MDHCTP_Cassette holds the validation flags, the last slipsheet
// reading with the disposal decision derived from it, and the operator prompt; the door and cart
// pin steps pick their behaviour from the new-cart hardware bit.
MdhctpCassetteState MDHCTP_Cassette;

namespace {

constexpr u16 P = MDHCTP_CASSETTE;

// Error and prompt codes the steps hand to Fail or the prompt; several steps share one code, e.g.
// both door directions report ERR_DOOR.
constexpr u16 ERR_DOOR = 40309;
constexpr u16 ERR_LOCK_EJECT = 40310;
constexpr u16 ERR_CART_PIN = 40311;
constexpr u16 ERR_MCU_MOVE = 40312;
constexpr u16 ERR_NOT_PARK = 40313;
constexpr u16 ERR_NOT_HOME = 40314;
constexpr u16 ERR_NEITHER = 40315;
constexpr u16 ERR_BOTH = 40316;
constexpr u16 ERR_NOT_LOCKED = 40307;
constexpr u16 ERR_BAD_CASSETTE = 40318;
constexpr u16 ERR_NOT_ARRIVED = 40319;
constexpr u16 ERR_LOCKED = 40320;
constexpr u16 ERR_CYLINDER = 40321;
constexpr u16 ERR_FORKS = 40322;
constexpr u16 PROMPT_PULL_OUT = 40323;
constexpr u16 PROMPT_PUSH_IN = 40324;
constexpr u16 PROMPT_PULL_OUT_SLIPSHEET = 40325;
constexpr u16 ERR_PICK_NOT_ARRIVED = 40327;
constexpr u16 ERR_ALWAYS_TRUE = 40328;
constexpr u16 ERR_ALWAYS_FALSE = 40329;

// Row timeouts: MCU_TIMEOUT for level moves and most position moves, MCU_SHORT_TIMEOUT for the two
// moves between lock/eject and load/unload, and STACK_TIMEOUT with the analog limit STACK_LIMIT
// for plate stack measurement.
constexpr u32 MCU_TIMEOUT = 2400;
constexpr u32 MCU_SHORT_TIMEOUT = 500;
constexpr u32 STACK_TIMEOUT = 400;
constexpr u32 STACK_LIMIT = 200;
// Slipsheet readings at or above this value are taken as the bare bottom of the cassette.
constexpr u32 SLIPSHEET_BOTTOM = 800;
// Poll period passed to MDHCTPKIT_PollUntil by the operator waits.
constexpr u32 WAIT_POLL = 16;
// Status light bits requested for the intervention light steps.
constexpr u32 INTERVENTION_LIGHT = 1024;

bool Check(const char* text) {
    return MDHCTPCASSETTE_CommandCheck(text);
}

// Shorthands for the kit's per-unit helpers, bound to the cassette unit P.
constexpr auto Sim = MdhctpSteps<P>::Sim;
constexpr auto SimText = MdhctpSteps<P>::SimText;
constexpr auto Fail = MdhctpSteps<P>::Fail;
constexpr auto On = MDHCTP_PointRead;
// The new MCU cart bit chooses between the two door mechanisms and the two cart pin rows.
bool NewCart() {
    return (MDHCTP_MhAuto.hardware_config & MDHCTP_HW_NEW_MCU_CART) != 0;
}

void Out(MdhctpIo point, bool on) {
    MDHCTP_OutputWrite(point, on);
}

// ---- Actuator rows ----

constexpr MdhctpActuatorSlot DOOR_OPEN_SLOT = {
    .on = MDHIO_MCU_CassetteDoorOpenDrive,
    .arrive = MDHIO_MCU_SensorCassetteDoorOpen,
    .leave = MDHIO_MCU_SensorCassetteDoorClosed,
    .arrive_error = ERR_DOOR,
    .leave_error = ERR_DOOR,
};
// Drives the door output on; the open sensor must come on and the closed sensor go off, both
// failing with ERR_DOOR.
constexpr MdhctpActuatorRow ROW_DOOR_OPEN = {
    .slot = {DOOR_OPEN_SLOT}, .timeout = 100, .settle = 10};

// Closing switches the same drive off. Partial and full close on the new cart both run this row;
// they differ only in the already-there test they pass to RowStep.
constexpr MdhctpActuatorSlot DOOR_CLOSE_SLOT = {
    .off = MDHIO_MCU_CassetteDoorOpenDrive,
    .arrive = MDHIO_MCU_SensorCassetteDoorClosed,
    .leave = MDHIO_MCU_SensorCassetteDoorOpen,
    .arrive_error = ERR_DOOR,
    .leave_error = ERR_DOOR,
};
constexpr MdhctpActuatorRow ROW_DOOR_CLOSE = {
    .slot = {DOOR_CLOSE_SLOT}, .timeout = 100, .settle = 30};

// Eject drive on and lock drive off, waiting only for lock cylinder 1 to go off; unlike
// ROW_CASSETTE_EJECT it does not watch the cassette sensors.
constexpr MdhctpActuatorRow ROW_EJECT_ENGAGE = {
    .slot = {{.on = MDHIO_MCU_CassetteEjectDrive,
              .off = MDHIO_MCU_CassetteLockDrive,
              .leave = MDHIO_MCU_SensorLockCylinder1,
              .leave_error = ERR_LOCK_EJECT}},
    .timeout = 100,
    .settle = 50,
};

// Two slots: the first drives and waits for cassette-out on and cassette-in off, the second adds
// lock cylinder 1 going off.
constexpr MdhctpActuatorRow ROW_CASSETTE_EJECT = {
    .slot = {{.on = MDHIO_MCU_CassetteEjectDrive,
              .off = MDHIO_MCU_CassetteLockDrive,
              .arrive = MDHIO_MCU_SensorCassetteOut,
              .leave = MDHIO_MCU_SensorCassetteIn,
              .arrive_error = ERR_LOCK_EJECT,
              .leave_error = ERR_LOCK_EJECT},
             {.leave = MDHIO_MCU_SensorLockCylinder1,
              .arrive_error = ERR_LOCK_EJECT,
              .leave_error = ERR_LOCK_EJECT}},
    .slots = 2,
    .timeout = 100,
    .settle = 10,
};

// The reverse of eject engage, waiting only for lock cylinder 1 to come on.
constexpr MdhctpActuatorRow ROW_LOCK_ENGAGE = {
    .slot = {{.on = MDHIO_MCU_CassetteLockDrive,
              .off = MDHIO_MCU_CassetteEjectDrive,
              .arrive = MDHIO_MCU_SensorLockCylinder1,
              .arrive_error = ERR_LOCK_EJECT}},
    .timeout = 100,
    .settle = 10,
};

// Lock drive on and eject drive off, waiting for cassette-in on, cassette-out off and lock
// cylinder 1 on.
constexpr MdhctpActuatorRow ROW_CASSETTE_LOCK = {
    .slot = {{.on = MDHIO_MCU_CassetteLockDrive,
              .off = MDHIO_MCU_CassetteEjectDrive,
              .arrive = MDHIO_MCU_SensorCassetteIn,
              .leave = MDHIO_MCU_SensorCassetteOut,
              .arrive_error = ERR_LOCK_EJECT,
              .leave_error = ERR_LOCK_EJECT},
             {.arrive = MDHIO_MCU_SensorLockCylinder1,
              .arrive_error = ERR_LOCK_EJECT,
              .leave_error = ERR_LOCK_EJECT}},
    .slots = 2,
    .timeout = 100,
    .settle = 10,
};

// Old cart pin: drive on, pin-up sensor must come on and pin-down go off, both with ERR_CART_PIN.
constexpr MdhctpActuatorRow ROW_CART_UNLOCK = {
    .slot = {{.on = MDHIO_MCU_CartPinUpDrive,
              .arrive = MDHIO_MCU_SensorCartLockingPinUp,
              .leave = MDHIO_MCU_SensorCartLockingPinDown,
              .arrive_error = ERR_CART_PIN,
              .leave_error = ERR_CART_PIN}},
    .timeout = 100,
    .settle = 10,
};

// Old cart pin lowered by switching the drive off, with the sensor roles swapped.
constexpr MdhctpActuatorRow ROW_CART_LOCK = {
    .slot = {{.off = MDHIO_MCU_CartPinUpDrive,
              .arrive = MDHIO_MCU_SensorCartLockingPinDown,
              .leave = MDHIO_MCU_SensorCartLockingPinUp,
              .arrive_error = ERR_CART_PIN,
              .leave_error = ERR_CART_PIN}},
    .timeout = 100,
    .settle = 10,
};

// The new cart's pin rows watch no sensors: only the drive changes, followed by a settle of 40.
constexpr MdhctpActuatorRow ROW_PIN_UP_NEW = {.slot = {{.on = MDHIO_MCU_CartPinUpDrive}},
                                              .settle = 40};
constexpr MdhctpActuatorRow ROW_PIN_DOWN_NEW = {.slot = {{.off = MDHIO_MCU_CartPinUpDrive}},
                                                .settle = 40};

// Runs a row whose already-there test is given by the caller.
bool RowStep(const char* text, const char* sim, bool there, const MdhctpActuatorRow& row) {
    if (!Check(text))
        return false;
    if (Sim())
        return SimText(sim);
    // there was computed by the caller before this call, so it reflects the state before the
    // command check and the simulation test.
    if (there)
        return true;
    return MDHCTPKIT_RowRun(P, row);
}

// ---- Doors ----

bool DoorOpenThere() {
    // Open means open sensor on, closed sensor off and the drive on, plus on the new cart the
    // partial-closed sensor off; bypassed sensors pass their test.
    return MDHCTPKIT_OnOrBypassed(MDHIO_MCU_SensorCassetteDoorOpen) &&
           MDHCTPKIT_OffOrBypassed(MDHIO_MCU_SensorCassetteDoorClosed) &&
           On(MDHIO_MCU_CassetteDoorOpenDrive) &&
           (!NewCart() || MDHCTPKIT_OffOrBypassed(MDHIO_MCU_SensorCassetteDoorClosedPartial));
}

// partial_on and closed_on give the wanted states of the two closed sensors: partial close asks
// for (on, off), full close for (on, on); the open sensor must be off and the drive off in both.
bool DoorClosedThere(bool partial_on, bool closed_on) {
    const auto state = [](MdhctpIo point, bool on) {
        return on ? MDHCTPKIT_OnOrBypassed(point) : MDHCTPKIT_OffOrBypassed(point);
    };
    return MDHCTPKIT_OffOrBypassed(MDHIO_MCU_SensorCassetteDoorOpen) &&
           state(MDHIO_MCU_SensorCassetteDoorClosedPartial, partial_on) &&
           state(MDHIO_MCU_SensorCassetteDoorClosed, closed_on) &&
           !On(MDHIO_MCU_CassetteDoorOpenDrive);
}

bool DoorOpenStep() {
    return RowStep("Cassette door open", "Cassette door open ( simulation )\n", DoorOpenThere(),
                   ROW_DOOR_OPEN);
}

// ---- MCU moves ----

// What a target move waits for.
enum class Target : u8 { CASSETTE, PICK, LOCK_EJECT, LOAD_UNLOAD, STACK };

struct McuMove {
    const char* text;
    const char* sim;
    bool down;
    Target target;
    u32 timeout;
    u32 after; // ticks after the stop
};

// Runs in order and stops at the first failure: not locked to the cart, lock cylinder locked, then
// picker and fetcher clear; each failing check goes through Fail itself.
bool MovePreChecks() {
    return MDHCTPCASSETTE_NotLockedToCartVerify() && MDHCTPCASSETTE_LockCylinderVerify() &&
           MDHCTPCASSETTE_FetcherPickerSafeVerify();
}

bool FreeMove(const char* text, const char* sim, bool down, bool slow) {
    // Starts the motor with no target and returns at once; the lift keeps running until something
    // calls MDHCTPCASSETTE_McuStop.
    if (!Check(text))
        return false;
    if (Sim())
        return SimText(sim);
    // Already running in the same direction at the same speed counts as done and skips the
    // pre-checks.
    if (On(MDHIO_MCU_MotorRunDrive) && On(MDHIO_MCU_MotorDownDrive) == down &&
        On(MDHIO_MCU_MotorSlowDrive) == slow)
        return true;
    if (!MovePreChecks())
        return false;
    // Direction and speed are written before run is switched on, so the motor never starts with
    // the previous direction or speed.
    Out(MDHIO_MCU_MotorDownDrive, down);
    Out(MDHIO_MCU_MotorSlowDrive, slow);
    Out(MDHIO_MCU_MotorRunDrive, true);
    return true;
}

// Runs the MCU with the drives given until the row's sensors hold; stops
// it afterwards either way.
bool TargetRun(const MdhctpActuatorRow& row, u32 after) {
    // On a row failure only the run drive is dropped. On success McuStop repeats the command
    // check; a refusal there returns false, though it still stops the motor.
    if (!MDHCTPKIT_RowRun(P, row)) {
        Out(MDHIO_MCU_MotorRunDrive, false);
        return false;
    }
    if (!MDHCTPCASSETTE_McuStop())
        return false;
    // after gives the lift time to settle once stopped before the next step.
    NU_Sleep(after);
    return true;
}

MdhctpActuatorRow MoveRow(bool down, bool slow, u32 timeout) {
    // Slot 0 drives run on, slot 1 sets slow on or off, slot 2 sets down on or off; callers add
    // the arrival sensor to slot 0 or, for level moves, fill arrive or leave fields in slots 0
    // onward.
    MdhctpActuatorRow row;
    row.slot[0].on = MDHIO_MCU_MotorRunDrive;
    if (slow)
        row.slot[1].on = MDHIO_MCU_MotorSlowDrive;
    else
        row.slot[1].off = MDHIO_MCU_MotorSlowDrive;
    if (down)
        row.slot[2].on = MDHIO_MCU_MotorDownDrive;
    else
        row.slot[2].off = MDHIO_MCU_MotorDownDrive;
    row.slots = 3;
    row.timeout = timeout;
    return row;
}

bool PositionMove(const char* text, const char* sim, bool down, MdhctpIo sensor, u32 code,
                  u32 timeout) {
    if (!Check(text))
        return false;
    if (Sim())
        return SimText(sim);
    // Skipped when McuPositionGet already reports code, at whatever level; otherwise a slow move
    // until sensor comes on, failing with ERR_MCU_MOVE.
    u32 cassette = 0, position = 0;
    MDHCTPCASSETTE_McuPositionGet(&cassette, &position);
    if (position == code)
        return true;
    if (!MovePreChecks())
        return false;
    MdhctpActuatorRow row = MoveRow(down, true, timeout);
    row.slot[0].arrive = sensor;
    row.slot[0].arrive_error = ERR_MCU_MOVE;
    return TargetRun(row, 10);
}

bool PositionShows(u32 bay, u32 code) {
    // Both the level and the position must match; for bay 0 this can only match a lift below
    // cassette 1 or with an invalid level pattern.
    u32 cassette = 0, position = 0;
    MDHCTPCASSETTE_McuPositionGet(&cassette, &position);
    return cassette == bay && position == code;
}

// ---- Cart checks ----

struct CartCheck {
    const char* text;
    bool home_wanted; // home on and park off; else park on and home off
    // Code for standing at the other place only.
    u16 wrong_place;
    const char* wrong_text;
};

// Both sensors on gives ERR_BOTH, neither gives ERR_NEITHER, only the unwanted one gives
// wrong_place, and exactly the wanted one passes. With report the code also goes to the error log
// as registered.
bool CartAt(const CartCheck& c, bool report) {
    if (!Check(c.text))
        return false;
    if (Sim())
        return SimText("Cart in ( simulation )\n");
    const bool home = On(MDHIO_MCU_SensorCartHome);
    const bool park = On(MDHIO_MCU_SensorCartPark);
    u16 code = 0;
    if (home && park) {
        VBS_Printf(MDH_SERVICE, "Cart at both home and park\n");
        code = ERR_BOTH;
    } else if (!home && !park) {
        VBS_Printf(MDH_SERVICE, "Cart not at either home or park\n");
        code = ERR_NEITHER;
    } else if (home != c.home_wanted) {
        VBS_Printf(MDH_SERVICE, "%s", c.wrong_text);
        code = c.wrong_place;
    }
    if (code == 0)
        return true;
    if (report) {
        // Disposal: both or neither read as "not at home or park".
        if (code == ERR_BOTH)
            code = ERR_NEITHER;
        ERR_ErrorReport(code, ERR_CAT_REGISTERED);
    }
    // When reporting, the folded code is also the one passed to Fail, so ERR_BOTH never reaches
    // Fail on the disposal check.
    return Fail(code, MDHCTP_BUTTONS_ALL);
}

constexpr CartCheck CART_IN = {"Check if cart is in (home)", true, ERR_NOT_HOME,
                               "Cart not at home\n"};
constexpr CartCheck CART_OUT = {"Check if cart is out (park)", false, ERR_NOT_PARK,
                                "Cart not at park\n"};

bool Light(const char* text, MdhctpIo light, bool on) {
    // Writes the light output directly with no feedback; only the command check can fail.
    if (!Check(text))
        return false;
    Out(light, on);
    return true;
}

bool InterventionLight(const char* text, bool on) {
    if (!Check(text))
        return false;
    // The intervention lights go through MDHCTPUTIL_StatusLightsRequest; a non-zero status is
    // passed to Fail and the step fails.
    const u16 status = MDHCTPUTIL_StatusLightsRequest(INTERVENTION_LIGHT, on);
    return status == 0 || Fail(status, MDHCTP_BUTTONS_ALL);
}

// ---- Operator waits ----

bool CartHomeOnly() {
    // Exactly one of the two cart sensors is required, so a cart reading both home and park is not
    // taken as home.
    return On(MDHIO_MCU_SensorCartHome) && !On(MDHIO_MCU_SensorCartPark);
}

bool CartParkOnly() {
    return On(MDHIO_MCU_SensorCartPark) && !On(MDHIO_MCU_SensorCartHome);
}

// Waits for `met`, looked at twice 10 ticks apart, with the prompt up.
bool OperatorWait(const char* text, const char* sim, u16 prompt, bool (*met)(), bool twice,
                  bool close, u32 after) {
    if (!Check(text))
        return false;
    if (Sim())
        return SimText(sim);
    // The prompt opens before waiting; if a poll ends without MET the step returns false and
    // leaves the prompt open.
    MDHCTPCASSETTE_PromptOpen(prompt);
    // With twice, a condition that has lapsed 10 later sends the loop back to polling, so a brief
    // touch of the sensor does not end the wait.
    for (;;) {
        if (MDHCTPKIT_PollUntil(P, met, WAIT_POLL) != MdhctpPoll::MET)
            return false;
        if (!twice)
            break;
        NU_Sleep(10);
        if (met())
            break;
    }
    // With close false the prompt stays open after the wait for a later step to close.
    if (close)
        MDHCTPCASSETTE_PromptClose();
    if (after != 0)
        NU_Sleep(after);
    return true;
}

} // namespace

// ---- Command check ----------------------------------------------------------------------------

bool MDHCTPCASSETTE_CommandCheck(const char* text) {
    // Every checked step of this unit uses the kit command check in ABORT mode.
    return MDHCTPKIT_CommandCheck(P, text, MdhctpCheck::ABORT);
}

// ---- Doors ------------------------------------------------------------------------------------

bool MDHCTPCASSETTE_DoorOpenOldMcu() {
    // An old-cart step: on the new cart it does nothing and returns true. DoorOpenNewMcu is the
    // mirror image.
    if (NewCart())
        return true;
    return DoorOpenStep();
}

bool MDHCTPCASSETTE_DoorOpenNewMcu() {
    if (!NewCart())
        return true;
    return DoorOpenStep();
}

bool MDHCTPCASSETTE_DoorOpen() {
    // Both branches end in DoorOpenStep, so this opens the door on either cart.
    return NewCart() ? MDHCTPCASSETTE_DoorOpenNewMcu() : MDHCTPCASSETTE_DoorOpenOldMcu();
}

bool MDHCTPCASSETTE_DoorCloseOldMcu() {
    if (NewCart())
        return true;
    // The old door counts as closed with the open sensor off, the closed sensor on and the drive
    // off; the partial sensor is not consulted.
    const bool there = MDHCTPKIT_OffOrBypassed(MDHIO_MCU_SensorCassetteDoorOpen) &&
                       MDHCTPKIT_OnOrBypassed(MDHIO_MCU_SensorCassetteDoorClosed) &&
                       !On(MDHIO_MCU_CassetteDoorOpenDrive);
    return RowStep("Cassette door close", "Cassette door closed ( simulation )\n", there,
                   ROW_DOOR_CLOSE);
}

bool MDHCTPCASSETTE_DoorClosePartial() {
    if (!NewCart())
        return true;
    return RowStep("Cassette door close partial", "Cassette door closed partial ( simulation )\n",
                   DoorClosedThere(true, false), ROW_DOOR_CLOSE);
}

bool MDHCTPCASSETTE_DoorCloseFull() {
    if (!NewCart())
        return true;
    return RowStep("Cassette door close full", "Cassette door closed full ( simulation )\n",
                   DoorClosedThere(true, true), ROW_DOOR_CLOSE);
}

bool MDHCTPCASSETTE_DoorClose() {
    // On the new cart the cart position chooses: with the cart home the door closes partially,
    // otherwise fully. CartInCheck takes its Fail path whenever the cart is not home alone,
    // including before a full close.
    if (!NewCart())
        return MDHCTPCASSETTE_DoorCloseOldMcu();
    return MDHCTPCASSETTE_CartInCheck() ? MDHCTPCASSETTE_DoorClosePartial()
                                        : MDHCTPCASSETTE_DoorCloseFull();
}

// ---- Lock and eject ---------------------------------------------------------------------------

bool MDHCTPCASSETTE_EjectEngage() {
    return MDHCTPKIT_RowStep(P, MdhctpCheck::ABORT, "Cassette eject engaged",
                             "Cassette ejected ( simulation )\n", ROW_EJECT_ENGAGE);
}

bool MDHCTPCASSETTE_LockEngage() {
    return MDHCTPKIT_RowStep(P, MdhctpCheck::ABORT, "Cassette lock",
                             "Cassette lock engaged ( simulation )\n", ROW_LOCK_ENGAGE);
}

namespace {

// Locking or ejecting the cassette itself needs the forks at lock/eject.
bool ForksStep(const char* text, const char* sim, const MdhctpActuatorRow& row) {
    if (!Check(text))
        return false;
    if (Sim())
        return SimText(sim);
    // The already-there test comes before the position test, so a cassette already locked or
    // ejected passes even when the MCU is away from lock/eject.
    if (MDHCTPKIT_RowAlreadyThere(row))
        return true;
    u32 cassette = 0, position = 0;
    MDHCTPCASSETTE_McuPositionGet(&cassette, &position);
    // Otherwise the step fails with ERR_FORKS and nothing moves.
    if (position != MDHCTP_MCU_LOCK_EJECT)
        return Fail(ERR_FORKS, MDHCTP_BUTTONS_ALL);
    return MDHCTPKIT_RowRun(P, row);
}

} // namespace

bool MDHCTPCASSETTE_CassetteEject() {
    return ForksStep("Cassette eject cassette", "Cassette ejected ( simulation )\n",
                     ROW_CASSETTE_EJECT);
}

bool MDHCTPCASSETTE_CassetteLock() {
    return ForksStep("Cassette lock cassette", "Cassette locked ( simulation )\n",
                     ROW_CASSETTE_LOCK);
}

// ---- Cart pin ---------------------------------------------------------------------------------

bool MDHCTPCASSETTE_CartUnlock() {
    // The new cart counts as unlocked while its pin drive is on; the old cart runs the kit step
    // with the pin sensors.
    if (NewCart())
        return RowStep("Cassette cart unlock (pin up)", "Cassette cart unlocked ( simulation )\n",
                       On(MDHIO_MCU_CartPinUpDrive), ROW_PIN_UP_NEW);
    return MDHCTPKIT_RowStep(P, MdhctpCheck::ABORT, "Cassette cart unlock (pin up)",
                             "Cassette cart unlocked ( simulation )\n", ROW_CART_UNLOCK);
}

bool MDHCTPCASSETTE_CartLock() {
    if (NewCart())
        return RowStep("Cassette cart lock (pin down)", "Cassette cart locked ( simulation )\n",
                       !On(MDHIO_MCU_CartPinUpDrive), ROW_PIN_DOWN_NEW);
    return MDHCTPKIT_RowStep(P, MdhctpCheck::ABORT, "Cassette cart lock (pin down)",
                             "Cassette cart locked ( simulation )\n", ROW_CART_LOCK);
}

// ---- MCU moves --------------------------------------------------------------------------------

bool MDHCTPCASSETTE_McuUpSlow() {
    // FreeMove arguments are (down, slow): false, true is up slowly.
    return FreeMove("MCU move up (slow)", "MCU moving up ( simulation )\n", false, true);
}

bool MDHCTPCASSETTE_McuUpFast() {
    return FreeMove("MCU move up (fast)", "MCU moving up ( simulation )\n", false, false);
}

bool MDHCTPCASSETTE_McuDownSlow() {
    return FreeMove("MCU move down (slow)", "MCU moving down ( simulation )\n", true, true);
}

bool MDHCTPCASSETTE_McuDownFast() {
    return FreeMove("MCU move down (fast)", "MCU moving down ( simulation )\n", true, false);
}

bool MDHCTPCASSETTE_McuStop() {
    if (!Check("MCU stop")) {
        // A refused stop still stops the lift.
        Out(MDHIO_MCU_MotorRunDrive, false);
        return false;
    }
    // The motor is switched off before the simulation test, so a simulated stop also drops the
    // output.
    Out(MDHIO_MCU_MotorRunDrive, false);
    if (Sim())
        return SimText("MCU stop ( simulation )\n");
    return true;
}

bool MDHCTPCASSETTE_McuToCassette(u32 n) {
    static constexpr const char* TEXTS[] = {
        "MCU move to cassette 0 (fast)", "MCU move to cassette 1 (fast)",
        "MCU move to cassette 2 (fast)", "MCU move to cassette 3 (fast)",
        "MCU move to cassette 4 (fast)"};
    static constexpr const char* SIMS[] = {
        "MCU at cassette 0 ( simulation )\n", "MCU at cassette 1 ( simulation )\n",
        "MCU at cassette 2 ( simulation )\n", "MCU at cassette 3 ( simulation )\n",
        "MCU at cassette 4 ( simulation )\n"};
    // Levels run from 0, below cassette 1, to MDH_BAYS_MAX; a larger n fails before the command
    // check.
    if (n > MDH_BAYS_MAX)
        return Fail(ERR_BAD_CASSETTE, MDHCTP_BUTTONS_ALL);
    if (!Check(TEXTS[n]))
        return false;
    if (Sim())
        return SimText(SIMS[n]);
    u32 cassette = 0, position = 0;
    MDHCTPCASSETTE_McuPositionGet(&cassette, &position);
    // Already at level n by McuPositionGet returns true; an invalid pattern reads as 0 here.
    if (cassette == n)
        return true;
    if (!MovePreChecks())
        return false;
    // Level 0 is always reached moving down and MDH_BAYS_MAX always moving up; between them the
    // lift goes down only from above n. E.g. from 3 to 2 down, from 1 to 2 up, and from an invalid
    // pattern, read as 0, to 2 up.
    const bool down = n == 0 || (n != MDH_BAYS_MAX && cassette > n);
    MdhctpActuatorRow row = MoveRow(down, false, MCU_TIMEOUT);
    static constexpr MdhctpIo POS[] = {MDHIO_MCU_SensorCassettePos1, MDHIO_MCU_SensorCassettePos2,
                                       MDHIO_MCU_SensorCassettePos3, MDHIO_MCU_SensorCassettePos4};
    // Pos1..PosN must come on and the others go off.
    for (u32 i = 0; i < MDH_BAYS_MAX; ++i) {
        MdhctpActuatorSlot& s = row.slot[i];
        // For n = 2, Pos1 and Pos2 must come on and Pos3 onward must go off, all failing with
        // ERR_MCU_MOVE.
        if (i < n) {
            s.arrive = POS[i];
            s.arrive_error = ERR_MCU_MOVE;
        } else {
            s.leave = POS[i];
            s.leave_error = ERR_MCU_MOVE;
        }
    }
    row.slots = MDH_BAYS_MAX;
    return TargetRun(row, 20);
}

bool MDHCTPCASSETTE_McuUpToPick() {
    return PositionMove("MCU move UP to pick position (slow)",
                        "MCU at pick position ( simulation )\n", false,
                        MDHIO_MCU_SensorCassettePickPos, MDHCTP_MCU_PICK, MCU_TIMEOUT);
}

bool MDHCTPCASSETTE_McuDownToPick() {
    return PositionMove("MCU move DOWN to pick position (slow)",
                        "MCU at pick position ( simulation )\n", true,
                        MDHIO_MCU_SensorCassettePickPos, MDHCTP_MCU_PICK, MCU_TIMEOUT);
}

bool MDHCTPCASSETTE_McuUpToLockEject() {
    return PositionMove("MCU move UP to lock/eject position (slow)",
                        "MCU at lock/eject position ( simulation )\n", false,
                        MDHIO_MCU_SensorLockEjectPos, MDHCTP_MCU_LOCK_EJECT, MCU_TIMEOUT);
}

// The move from load/unload up to lock/eject uses the shorter timeout, as does the move down from
// lock/eject to load/unload.
bool MDHCTPCASSETTE_McuUpToLockEjectFromLoad() {
    return PositionMove("MCU move UP to lock/eject position from load/unload position",
                        "MCU at lock/eject position ( simulation )\n", false,
                        MDHIO_MCU_SensorLockEjectPos, MDHCTP_MCU_LOCK_EJECT, MCU_SHORT_TIMEOUT);
}

bool MDHCTPCASSETTE_McuDownToLockEject() {
    return PositionMove("MCU move DOWN to lock/eject position (slow)",
                        "MCU at lock/eject position ( simulation )\n", true,
                        MDHIO_MCU_SensorLockEjectPos, MDHCTP_MCU_LOCK_EJECT, MCU_TIMEOUT);
}

bool MDHCTPCASSETTE_McuUpToLoadUnload() {
    return PositionMove("MCU move UP to load/unload position (slow)",
                        "MCU at load/unload position ( simulation )\n", false,
                        MDHIO_MCU_SensorLoadUnloadPos, MDHCTP_MCU_LOAD_UNLOAD, MCU_TIMEOUT);
}

bool MDHCTPCASSETTE_McuDownToLoadUnload() {
    return PositionMove("MCU move DOWN to load/unload position from lock/eject position",
                        "MCU at load/unload position ( simulation )\n", true,
                        MDHIO_MCU_SensorLoadUnloadPos, MDHCTP_MCU_LOAD_UNLOAD, MCU_SHORT_TIMEOUT);
}

bool MDHCTPCASSETTE_PlateStackMeasure() {
    if (!Check("MCU move up to measure plate stack"))
        return false;
    if (Sim())
        return SimText("MCU plate stack measured ( simulation )\n");
    // There is no already-there test: every call measures by moving.
    if (!MovePreChecks())
        return false;
    // A slow upward move that ends on the analog slipsheet input reaching STACK_LIMIT with rising
    // set, instead of on a digital sensor.
    MdhctpActuatorRow row = MoveRow(false, true, STACK_TIMEOUT);
    row.analog = MDHIO_AI_PL_SensorSlipsheet;
    row.limit = STACK_LIMIT;
    row.rising = true;
    const u32 start = NU_Retrieve_Clock();
    if (!TargetRun(row, 0))
        return false;
    // The elapsed clock ticks are printed at 50 ms each; e.g. 12 ticks prints 600 ms.
    const u32 ticks = NU_Retrieve_Clock() - start;
    MON_Printf("Pick position to plate stack: %lu ms\n", static_cast<unsigned long>(ticks * 50u));
    NU_Sleep(20);
    return true;
}

// ---- Checks -----------------------------------------------------------------------------------

bool MDHCTPCASSETTE_LockedToCartVerify() {
    if (!Check("Cassette locked to cart check"))
        return false;
    if (Sim())
        return SimText("Cassette always locked during simulation ( simulation )\n");
    // Both cart lock sensors must be on or bypassed; a failure offers buttons 13.
    if (MDHCTPKIT_OnOrBypassed(MDHIO_MCU_SensorCassetteLockedCart1) &&
        MDHCTPKIT_OnOrBypassed(MDHIO_MCU_SensorCassetteLockedCart2))
        return true;
    return Fail(ERR_NOT_LOCKED, MDHCTP_BUTTONS_13);
}

bool MDHCTPCASSETTE_NotLockedToCartVerify() {
    if (!Check("Cassette NOT locked to cart check"))
        return false;
    if (Sim())
        return SimText("Cassette never locked during simulation ( simulation )\n");
    if (MDHCTPKIT_OffOrBypassed(MDHIO_MCU_SensorCassetteLockedCart1) &&
        MDHCTPKIT_OffOrBypassed(MDHIO_MCU_SensorCassetteLockedCart2))
        return true;
    return Fail(ERR_LOCKED, MDHCTP_BUTTONS_13);
}

// Once the command check passes this always fails with ERR_NOT_LOCKED.
bool MDHCTPCASSETTE_NotLockedSuspend() {
    if (!Check("Cassette not locked to cart suspend"))
        return false;
    return Fail(ERR_NOT_LOCKED, MDHCTP_BUTTONS_13);
}

bool MDHCTPCASSETTE_LockCylinderVerify() {
    if (!Check("Lock cylinder in lock position check"))
        return false;
    if (Sim())
        return SimText("Lock cylinder in lock position ( simulation )\n");
    // Locked means lock cylinder 1 on or bypassed, the eject drive off and the lock drive on.
    if (MDHCTPKIT_OnOrBypassed(MDHIO_MCU_SensorLockCylinder1) &&
        !On(MDHIO_MCU_CassetteEjectDrive) && On(MDHIO_MCU_CassetteLockDrive))
        return true;
    return Fail(ERR_CYLINDER, MDHCTP_BUTTONS_13);
}

bool MDHCTPCASSETTE_CartInCheck() {
    return CartAt(CART_IN, false);
}

bool MDHCTPCASSETTE_CartOutCheck() {
    return CartAt(CART_OUT, false);
}

bool MDHCTPCASSETTE_CartInOrOutCheck() {
    if (!Check("Check if cart is either in or out (home or park)"))
        return false;
    if (Sim())
        return SimText("Cart in ( simulation )\n");
    const bool home = On(MDHIO_MCU_SensorCartHome);
    const bool park = On(MDHIO_MCU_SensorCartPark);
    // Exactly one sensor on passes; both or neither fail with ERR_BOTH or ERR_NEITHER.
    if (home != park)
        return true;
    VBS_Printf(MDH_SERVICE,
               home ? "Cart at both home and park\n" : "Cart not at either home or park\n");
    return Fail(home ? ERR_BOTH : ERR_NEITHER, MDHCTP_BUTTONS_ALL);
}

bool MDHCTPCASSETTE_CartInDisposalCheck() {
    // Like CartInCheck, but the code is also sent to the error log, with both and neither folded
    // into ERR_NEITHER.
    constexpr CartCheck c = {"Check if cart is in (home) (for slipsheet disposal)", true,
                             ERR_NOT_HOME, "Cart not at home\n"};
    return CartAt(c, true);
}

bool MDHCTPCASSETTE_PickPositionSafeVerify() {
    const u16 status = MDHCTPCASSETTE_PickPositionSafeCheck();
    return status == 0 || Fail(status, MDHCTP_BUTTONS_ALL);
}

bool MDHCTPCASSETTE_FetcherPickerSafeVerify() {
    u16 status = 0;
    // The picker check gets up to 3 tries with a sleep of 50 after each of the first two failures;
    // the fetcher is checked once and only after the picker passes. E.g. picker fails twice then
    // passes: two sleeps, then the fetcher.
    for (u32 attempt = 0; attempt < 3; ++attempt) {
        status = MDHCTPPICKER_SafeEnsure();
        if (status == 0)
            break;
        if (attempt < 2)
            NU_Sleep(50);
    }
    if (status == 0)
        status = MDHCTPFETCHER_SafeEnsure();
    return status == 0 || Fail(status, MDHCTP_BUTTONS_ALL);
}

// ---- Other steps ------------------------------------------------------------------------------

bool MDHCTPCASSETTE_StatusCheckingDisable() {
    // Disable sets the unit's MDH_FLAG_ABORT_FAULT flag; enable clears it.
    MDHCORE_FlagSet(P, MDH_FLAG_ABORT_FAULT, true);
    return true;
}

bool MDHCTPCASSETTE_StatusCheckingEnable() {
    MDHCORE_FlagSet(P, MDH_FLAG_ABORT_FAULT, false);
    return true;
}

bool MDHCTPCASSETTE_DisposalRequiredCheck() {
    // disposal is set by MDHCTPCASSETTE_NoSlipsheetVerify.
    return MDHCTP_Cassette.disposal != 0;
}

bool MDHCTPCASSETTE_EmptyCartReturnCheck() {
    // True only when every entry of MDHCTP_CassettePresent is set and the cart is at park;
    // CartOutCheck runs either way, so its Fail path is taken even when a bay is absent.
    bool all = true;
    for (u8 present : MDHCTP_CassettePresent)
        all = all && present != 0;
    const bool out = MDHCTPCASSETTE_CartOutCheck();
    return all && out;
}

bool MDHCTPCASSETTE_PositionPrepare() {
    // Stops at the first failing step: not locked to the cart, cart home or park, old door closed
    // (no-op on the new cart), cart pin down, lock engaged.
    return MDHCTPCASSETTE_NotLockedToCartVerify() && MDHCTPCASSETTE_CartInOrOutCheck() &&
           MDHCTPCASSETTE_DoorCloseOldMcu() && MDHCTPCASSETTE_CartLock() &&
           MDHCTPCASSETTE_LockEngage();
}

bool MDHCTPCASSETTE_PlenumSeparatorOn() {
    // The plenum steps run the fetcher's plenum functions through the kit on this unit's behalf.
    return MDHCTPKIT_PlenumStep(P, MdhctpCheck::ABORT, "Plenum separator on",
                                "Plenum separator on ( simulation )\n",
                                MDHCTPFETCHER_PlenumSeparatorOn);
}

bool MDHCTPCASSETTE_PlenumSeparatorOff() {
    return MDHCTPKIT_PlenumStep(P, MdhctpCheck::ABORT, "Plenum separator off",
                                "Plenum separator off ( simulation )\n",
                                MDHCTPFETCHER_PlenumSeparatorOff);
}

bool MDHCTPCASSETTE_PlenumSsMirrorExtend() {
    return MDHCTPKIT_PlenumMirrorExtendStep(P, MdhctpCheck::ABORT);
}

bool MDHCTPCASSETTE_PlenumSsMirrorRetract() {
    return MDHCTPKIT_PlenumStep(P, MdhctpCheck::ABORT, "Plenum ss mirror retract",
                                "Plenum ss mirror retracted ( simulation )\n",
                                MDHCTPFETCHER_PlenumSsMirrorRetract);
}

bool MDHCTPCASSETTE_PullOutLightOn() {
    // The cart lights are plain outputs written by Light.
    return Light("Turning 'pull out cart' light on", MDHIO_MUI_LightCartOutBlue, true);
}

bool MDHCTPCASSETTE_PullOutLightOff() {
    return Light("Turning 'pull out cart' light off", MDHIO_MUI_LightCartOutBlue, false);
}

bool MDHCTPCASSETTE_PushInLightOn() {
    return Light("Turning 'push in cart' light on", MDHIO_MUI_LightCartInBlue, true);
}

bool MDHCTPCASSETTE_PushInLightOff() {
    return Light("Turning 'push in cart' light off", MDHIO_MUI_LightCartInBlue, false);
}

bool MDHCTPCASSETTE_CartParkedLightOn() {
    return Light("Turning 'cart parked' light on", MDHIO_MUI_LightCartWhite, true);
}

bool MDHCTPCASSETTE_CartParkedLightOff() {
    return Light("Turning 'cart parked' light off", MDHIO_MUI_LightCartWhite, false);
}

bool MDHCTPCASSETTE_InterventionLightOn() {
    return InterventionLight("Turning on 'operator intervention required' status lights", true);
}

bool MDHCTPCASSETTE_InterventionLightOff() {
    return InterventionLight("Turning off 'operator intervention required' status lights", false);
}

// ---- Composite moves --------------------------------------------------------------------------

bool MDHCTPCASSETTE_BelowBayMove() {
    const u32 bay = MDHCTPCASSETTE_Bay();
    // Leaves the MCU at level bay-1, just below the bay. A lift below the bay first climbs to the
    // bay level, so unless it is already at bay-1 it arrives moving down; e.g. bay 3 from level 1
    // goes up to 3 then down to 2, and from level 4 straight down to 2.
    if (bay == 0 || bay > MDH_BAYS_MAX)
        return Fail(ERR_BAD_CASSETTE, MDHCTP_BUTTONS_ALL);
    u32 cassette = 0, position = 0;
    MDHCTPCASSETTE_McuPositionGet(&cassette, &position);
    if (cassette < bay && !MDHCTPCASSETTE_McuToCassette(bay))
        return false;
    return MDHCTPCASSETTE_McuToCassette(bay - 1);
}

bool MDHCTPCASSETTE_PickPositionMove() {
    if (Sim())
        return SimText("MCU at pick position ( simulation )\n");
    // Needs the current bay installed. Already at that bay's pick with MDHCTP_McuAtPickPosition
    // set skips the move.
    if (!MDHCTPCASSETTE_InstalledEnsure())
        return false;
    const u32 bay = MDHCTPCASSETTE_Bay();
    if (PositionShows(bay, MDHCTP_MCU_PICK) && MDHCTP_McuAtPickPosition != 0) {
        VBS_Printf(MDH_SERVICE, "MCU already at cassette %u pick position, not moving\n",
                   static_cast<unsigned>(bay));
        MDHCTP_McuAtPickPosition = 1;
        return true;
    }
    // Below the bay, separator on for 60 then off with 100 to settle, then slowly up to pick.
    if (!MDHCTPCASSETTE_BelowBayMove() || !MDHCTPCASSETTE_PlenumSeparatorOn())
        return false;
    NU_Sleep(60);
    if (!MDHCTPCASSETTE_PlenumSeparatorOff())
        return false;
    NU_Sleep(100);
    if (!MDHCTPCASSETTE_McuUpToPick())
        return false;
    bool arrived = PositionShows(bay, MDHCTP_MCU_PICK);
    // With stack-measuring hardware the lift measures, repeats the below-bay and up-to-pick moves,
    // and the arrival test is redone.
    if (arrived && (MDHCTP_MhAuto.hardware_config & MDHCTP_HW_STACK_MEASURE) != 0) {
        if (!MDHCTPCASSETTE_PlateStackMeasure() || !MDHCTPCASSETTE_BelowBayMove() ||
            !MDHCTPCASSETTE_McuUpToPick())
            return false;
        arrived = PositionShows(bay, MDHCTP_MCU_PICK);
    }
    // Not arriving fails with ERR_PICK_NOT_ARRIVED naming the bay, with resume and release
    // buttons, and leaves MDHCTP_McuAtPickPosition as it was.
    if (!arrived)
        return Fail(ERR_ParamErrorCreate(ERR_PICK_NOT_ARRIVED, bay), MDHCTP_BUTTONS_RESUME_RELEASE);
    VBS_Printf(MDH_SERVICE, "MCU at cassette %u pick position\n", static_cast<unsigned>(bay));
    MDHCTP_McuAtPickPosition = 1;
    return true;
}

namespace {

bool LevelPositionMove(u32 code, bool (*move)(), const char* name, const char* done) {
    const u32 bay = MDHCTPCASSETTE_Bay();
    // Already at code on the bay's level returns true without moving; otherwise below the bay,
    // then move(), then arrival is re-checked on hardware and a miss fails with ERR_NOT_ARRIVED
    // naming bay and position.
    if (PositionShows(bay, code))
        return true;
    if (!MDHCTPCASSETTE_BelowBayMove() || !move())
        return false;
    // A simulated lift reads cassette 1 at its pick: the moves stand for
    // the arrival.
    if (!Sim() && !PositionShows(bay, code))
        return Fail(ERR_ParamErrorCreate(ERR_NOT_ARRIVED, bay, name),
                    MDHCTP_BUTTONS_RESUME_RELEASE);
    VBS_Printf(MDH_SERVICE, done, static_cast<unsigned>(bay));
    return true;
}

} // namespace

bool MDHCTPCASSETTE_LockEjectPositionMove() {
    return LevelPositionMove(MDHCTP_MCU_LOCK_EJECT, MDHCTPCASSETTE_McuUpToLockEject, "lock\\eject",
                             "MCU at cassette %u lock/eject position\n");
}

bool MDHCTPCASSETTE_LoadUnloadPositionMove() {
    return LevelPositionMove(MDHCTP_MCU_LOAD_UNLOAD, MDHCTPCASSETTE_McuUpToLoadUnload,
                             "load\\unload", "MCU at cassette %u load/unload position\n");
}

bool MDHCTPCASSETTE_NearestCassetteMove() {
    u32 start = 0, position = 0;
    MDHCTPCASSETTE_McuPositionGet(&start, &position);
    // The search runs outward from the current level, trying up before down at each distance: from
    // level 2 the order is 2, 3, 1, 4, 0, 5, -1, 6, of which only levels 1..MDH_BAYS_MAX with a
    // present cassette count.
    static constexpr s32 OFFSETS[] = {0, 1, -1, 2, -2, 3, -3, 4};
    u32 found = 0;
    for (s32 offset : OFFSETS) {
        const s32 c = static_cast<s32>(start) + offset;
        if (c >= 1 && c <= MDH_BAYS_MAX && MDHCTP_CassettePresent[c - 1] != 0) {
            found = static_cast<u32>(c);
            break;
        }
    }
    // With no present bay the lift only goes to level 1, with no pick move.
    if (found == 0) {
        VBS_Printf(MDH_SERVICE, "No cassettes installed... moving to cassette 1\n");
        return MDHCTPCASSETTE_McuToCassette(1);
    }
    VBS_Printf(MDH_SERVICE, "The nearest present cassette is cassette %u\n",
               static_cast<unsigned>(found));
    // As in BelowBayMove, a lift below the found level first climbs to it so the last leg to
    // found-1 is downward, then it moves slowly up to pick.
    if (start < found && !MDHCTPCASSETTE_McuToCassette(found))
        return false;
    return MDHCTPCASSETTE_McuToCassette(found - 1) && MDHCTPCASSETTE_McuUpToPick();
}

// ---- Validation scan --------------------------------------------------------------------------

namespace {

// Stops the lift and records `code` (when given); always false.
bool ValidateFail(u16 code, u32 buttons) {
    Out(MDHIO_MCU_MotorRunDrive, false);
    if (code != 0)
        MDHCORE_ErrorSet(P, code, buttons);
    return false;
}

} // namespace

// One scan of all bays: to the top level, onto lock/eject from either side, then down fast to
// below cassette 1, noting which levels see the cassette-in sensor and whether the pick sensor
// ever changes. The results replace every bay's presence and reset its stack shift; later calls
// return at once while validated stays set.
bool MDHCTPCASSETTE_Validate() {
    if (Sim())
        return SimText("Validation Complete ( simulation )\n");
    if (MDHCTP_Cassette.validated != 0) {
        VBS_Printf(MDH_SERVICE, "Validation already done... not doing it again\n");
        return true;
    }
    if (MDHCTP_Cassette.validation_enable == 0) {
        VBS_Printf(MDH_SERVICE, "Cassette validation not enabled\n");
        return true;
    }
    bool any_present = false;
    for (u8 present : MDHCTP_CassettePresent)
        any_present = any_present || present != 0;

    // Starting at level MDH_BAYS_MAX puts the lift above every bay before the downward scan.
    if (!MDHCTPCASSETTE_McuToCassette(MDH_BAYS_MAX))
        return false;
    // Up to lock/eject is tried first and down only if up fails.
    if (!MDHCTPCASSETTE_McuUpToLockEject() && !MDHCTPCASSETTE_McuDownToLockEject())
        return false;
    // McuDownFast leaves the motor running; every exit below goes through ValidateFail or McuStop
    // so the lift is stopped.
    if (!MDHCTPCASSETTE_McuDownFast())
        return ValidateFail(0, 0);

    u32 cassette = 0, position = 0;
    MDHCTPCASSETTE_McuPositionGet(&cassette, &position);
    bool always_on = true;
    bool always_off = true;
    // Indexed by level 1..MDH_BAYS_MAX; index 0 is never set.
    bool seen[MDH_BAYS_MAX + 1] = {};
    // The lift runs down until it is below cassette 1; every pass sleeps,
    // looks for an abort and counts against the bound.
    u32 waited = 0;
    while (cassette != 0) {
        if (MDHCORE_AbortCheck(P))
            return ValidateFail(0, 0);
        // waited counts sleep amounts, not clock time: 1 per pass while cassette-in is on, 5
        // otherwise; e.g. 1200 passes of 5 reach the bound of 6000.
        if (waited >= MDHCTP_VALIDATE_BOUND)
            return ValidateFail(
                ERR_ParamErrorCreate(ERR_MCU_MOVE, "arrive at", "MCU_SensorCassettePos1"),
                MDHCTP_BUTTONS_ALL);
        // While cassette-in is on the level is not re-read, so the cassette is credited to the
        // level last read; position reads resume once the sensor goes off.
        if (On(MDHIO_MCU_SensorCassetteIn)) {
            seen[cassette] = true;
            NU_Sleep(1);
            waited += 1;
            continue;
        }
        MDHCTPCASSETTE_McuPositionGet(&cassette, &position);
        // The pick sensor itself decides: a pick sensor stuck on reads as
        // "lock/eject and pick" (code 0) at the lock/eject level.
        if (On(MDHIO_MCU_SensorCassettePickPos))
            always_off = false;
        else
            always_on = false;
        NU_Sleep(5);
        waited += 5;
    }
    if (!MDHCTPCASSETTE_McuStop())
        return ValidateFail(0, 0);
    // always_on is tested first. If the lift already read level 0 the loop never ran, both flags
    // stay true, and the scan fails with ERR_ALWAYS_TRUE.
    if (always_on) {
        VBS_Printf(MDH_SERVICE, "Pick position sensor apears to be broken (always reading TRUE)\n");
        return ValidateFail(ERR_ALWAYS_TRUE, MDH_BUTTON_RESUME);
    }
    // An always-off pick sensor is a failure only when some bay was marked present before the
    // scan.
    if (any_present && always_off) {
        VBS_Printf(MDH_SERVICE,
                   "Pick position sensor apears to be broken (always reading FALSE)\n");
        return ValidateFail(ERR_ALWAYS_FALSE, MDH_BUTTON_RESUME);
    }
    // Bays never seen are marked not present; a failed presence or stack shift write returns false
    // with validated still clear.
    for (u8 bay = 1; bay <= MDH_BAYS_MAX; ++bay) {
        VBS_Printf(MDH_SERVICE, "Cassette %u verified %sinstalled\n", static_cast<unsigned>(bay),
                   seen[bay] ? "" : "NOT ");
        if (!MDHCTPUTIL_CassettePresentSet(static_cast<u8>(bay - 1), seen[bay]) ||
            !MDHCTPUTIL_StackShiftSet(static_cast<u8>(bay - 1), 0))
            return false;
    }
    MDHCTP_Cassette.validated = 1;
    return true;
}

// ---- Slipsheet check --------------------------------------------------------------------------

bool MDHCTPCASSETTE_NoSlipsheetVerify() {
    if (!Check("Verify no slipsheet in cassette"))
        return false;
    if (Sim())
        return SimText("No slipsheet in cassette ( simulation )\n");
    // Reads the analog slipsheet sensor once with the mirror extended, keeps the reading,
    // retracts, then classifies it.
    if (!MDHCTPCASSETTE_PickPositionSafeVerify())
        return false;
    bool extended = false;
    // Extend gets up to 3 tries and retract up to 2; running out of either returns false without
    // touching disposal, though a failed retract comes after the reading was kept.
    for (u32 attempt = 0; attempt < 3 && !extended; ++attempt)
        extended = MDHCTPCASSETTE_PlenumSsMirrorExtend();
    if (!extended)
        return false;
    const u32 reading = IOS_GroupValueRead(MDHCTP_Io[MDHIO_AI_PL_SensorSlipsheet]);
    MDHCTP_Cassette.slipsheet_reading = reading;
    const u32 thresh = MDHCTPUTIL_SlipsheetSensorThreshGet(P);
    VBS_Printf(MDH_SERVICE,
               "Slipsheet sensor reading: %lu (Valid Range: 0 .. %lu [Plate] and %lu .. 1024 "
               "[Cassette])\n",
               static_cast<unsigned long>(reading), static_cast<unsigned long>(thresh),
               static_cast<unsigned long>(SLIPSHEET_BOTTOM));
    bool retracted = false;
    for (u32 attempt = 0; attempt < 2 && !retracted; ++attempt)
        retracted = MDHCTPCASSETTE_PlenumSsMirrorRetract();
    if (!retracted)
        return false;
    // At or above SLIPSHEET_BOTTOM is the cassette bottom, above the threshold a slipsheet,
    // otherwise a plate; a reading equal to the threshold is a plate. E.g. with threshold 300, 900
    // is the bottom, 500 a slipsheet and 200 a plate.
    if (reading >= SLIPSHEET_BOTTOM) {
        MDHCTP_Cassette.disposal = 0;
        VBS_Printf(MDH_SERVICE, "Cassette expected no slipsheet, found the bottom of the "
                                "cassette... slipsheet removal not required\n");
    } else if (reading > thresh) {
        MDHCTP_Cassette.disposal = 1;
        VBS_Printf(MDH_SERVICE, "Cassette expected no slipsheet, found a slipsheet... slipsheet "
                                "removal required\n");
    } else {
        MDHCTP_Cassette.disposal = 0;
        VBS_Printf(MDH_SERVICE, "Cassette expected no slipsheet, found a plate... slipsheet "
                                "removal not required\n");
    }
    return true;
}

// ---- Operator waits and prompts ---------------------------------------------------------------

bool MDHCTPCASSETTE_CartPullOutWait() {
    // Waits for park alone, looked at twice, and closes the prompt afterwards.
    return OperatorWait("Wait (forever) for cart to be pulled out", "Cart out ( simulation )\n",
                        PROMPT_PULL_OUT, CartParkOnly, true, true, 0);
}

bool MDHCTPCASSETTE_CartPullOutSlipsheetWait() {
    // The same wait with the slipsheet prompt, which stays open afterwards.
    return OperatorWait("Wait (forever) for cart to be pulled out", "Cart out ( simulation )\n",
                        PROMPT_PULL_OUT_SLIPSHEET, CartParkOnly, true, false, 0);
}

bool MDHCTPCASSETTE_CartPushStartWait() {
    // One look is enough: the park sensor going off ends the wait whatever the home sensor reads,
    // and the prompt stays open.
    return OperatorWait(
        "Wait (forever) for cart to be pushed off the park oposition",
        "Cart not out ( simulation )\n", PROMPT_PUSH_IN,
        [] { return !On(MDHIO_MCU_SensorCartPark); }, false, false, 0);
}

bool MDHCTPCASSETTE_CartPushInWait() {
    // Waits for home alone, looked at twice, closes the prompt and then sleeps 20.
    return OperatorWait("Wait (forever) for cart to be pushed in", "Cart in ( simulation )\n",
                        PROMPT_PUSH_IN, CartHomeOnly, true, true, 20);
}

bool MDHCTPCASSETTE_PromptOpen(u16 code) {
    // Open and close share the prompt state in MDHCTP_Cassette.prompt.
    return MDHCTPKIT_PromptOpen(P, MDHCTP_Cassette.prompt, code);
}

bool MDHCTPCASSETTE_PromptClose() {
    return MDHCTPKIT_PromptClose(P, MDHCTP_Cassette.prompt);
}
