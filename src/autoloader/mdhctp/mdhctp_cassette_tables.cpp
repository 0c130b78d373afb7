// The cassette unit's processor (processor 0, "Cass"): its task entry,
// command handler, suspend hook and its six step tables.

#include "autoloader/mdhctp/mdhctp_cassette.h"
#include "autoloader/mdhctp/mdhctp_handoff.h"
#include "autoloader/mdhctp/mdhctp_private.h"

namespace {

// Processor number for every core call in this file, and the index into MDH_Processors in the task
// entry, the command handler and the suspend hook. The file's header calls it processor 0.
// Changing it moves all six tables, the command list, and the button and table fields to another
// processor's slot at once.
constexpr u16 P = MDHCTP_CASSETTE;
// Stands for no explicit row in the step tables. In the success column it means the next row; in
// the failure column it means no failure row is given. Every explicit number in those columns is a
// zero-based position in the same table. For example, the success entry 14 in the load table's
// second row leads to its row 14, "Cassette Load: Check for cart in". Inserting or removing a row
// shifts every later jump target in that table, and each one must be renumbered by hand.
constexpr s16 N = MDH_STEP_NONE;

} // namespace

// Columns: step text, step function (none: the end), success row (N: the
// next), failure row (N: none), policy (0 branch, 1 suspend, 2.. retry 1..).
// clang-format off
const MDH_SequenceStep MDHCTPCASSETTE_INIT_TABLE[] = {
    {"Cassette Init: Check for cassette partly out", MDHCTPCASSETTE_LockedToCartVerify, 4, 1, 0},
    {"Cassette Init: Check for cart in", MDHCTPCASSETTE_CartInCheck, 14, 2, 0},
    {"Cassette Init: Check for cart out", MDHCTPCASSETTE_CartOutCheck, N, 4, 0},
    {"Cassette Init: Disable status checking", MDHCTPCASSETTE_StatusCheckingDisable, 10, N, 1},
    {"Cassette Init: Disable status checking", MDHCTPCASSETTE_StatusCheckingDisable, N, N, 1},
    {"Cassette Init: Open cassette door", MDHCTPCASSETTE_DoorOpen, N, N, 3},
    {"Cassette Init: Unlock the cart", MDHCTPCASSETTE_CartUnlock, N, N, 3},
    {"Cassette Init: Turn ON the \"pull out cart\" light", MDHCTPCASSETTE_PullOutLightOn, N, N, 1},
    {"Cassette Init: Wait for the operator to pull out the cart", MDHCTPCASSETTE_CartPullOutWait, N, N, 1},
    {"Cassette Init: Lock the cart in position", MDHCTPCASSETTE_CartLock, N, N, 3},
    {"Cassette Init: Close cassette door", MDHCTPCASSETTE_DoorClose, N, N, 3},
    {"Cassette Init: Enable status checking", MDHCTPCASSETTE_StatusCheckingEnable, N, N, 1},
    {"Cassette Init: Turn OFF the \"pull out cart\" light", MDHCTPCASSETTE_PullOutLightOff, N, N, 1},
    {"Cassette Init: Turn ON the \"cart parked\" light", MDHCTPCASSETTE_CartParkedLightOn, N, N, 1},
    {"Cassette Init: Lock the cassette in place", MDHCTPCASSETTE_LockEngage, N, N, 3},
    {"Cassette Init: Lock the cart in place", MDHCTPCASSETTE_CartLock, N, N, 3},
    {"Cassette Init: Close the cassette door", MDHCTPCASSETTE_DoorClose, N, N, 3},
    {"Cassette Init: Enable status checking", MDHCTPCASSETTE_StatusCheckingEnable, N, N, 1},
    {"Cassette Init: Verify fetcher and picker safe", MDHCTPCASSETTE_FetcherPickerSafeVerify, N, N, 6},
    {"Cassette Init: Obtain cassette control", MDHCTPCASSETTE_ControlObtain, N, N, 1},
    {"Cassette Init: Cassette Lock", MDHCTPCASSETTE_LockEngage, N, N, 3},
    {"Cassette Init: Validate cassette status (if required)", MDHCTPCASSETTE_Validate, N, N, 1},
    {"Cassette Init: Move to pick position", MDHCTPCASSETTE_NearestCassetteMove, N, N, 1},
    {"Cassette Init: Release cassette control", MDHCTPCASSETTE_ControlRelease, N, N, 1},
    {"Cassette Init: Check if an empty cart needs to be returned to the MCU", MDHCTPCASSETTE_EmptyCartReturnCheck, N, 31, 0},
    {"Cassette Init: Unlock the cart", MDHCTPCASSETTE_CartUnlock, N, N, 3},
    {"Cassette Init: Turn ON the \"push in cart\" light", MDHCTPCASSETTE_PushInLightOn, N, N, 1},
    {"Cassette Init: Wait for the operator to push in the cart", MDHCTPCASSETTE_CartPushInWait, N, N, 1},
    {"Cassette Init: Lock the cart in position", MDHCTPCASSETTE_CartLock, N, N, 3},
    {"Cassette Init: Close cassette door (new MCU only)", MDHCTPCASSETTE_DoorClosePartial, N, N, 3},
    {"Cassette Init: Turn OFF the \"push in cart\" light", MDHCTPCASSETTE_PushInLightOff, N, N, 1},
    {"Cassette Init: End", nullptr, N, N, 0},
};

// Pick cycle with optional slipsheet disposal, repeated until the trigger wait fails. Rows 0 to 5
// set up the triggers, start the next sequence, move the MCU to the pick position inside the zone,
// then give the zone back. Rows 7 and 8 jump to row 98 when disposal is not required or the cart
// is not in. That skips all disposal work and goes straight to the picker trigger. Row 99 decides
// the loop: success returns to row 2 to take the zone and position again, and failure jumps to row
// 100, the end.
const MDH_SequenceStep MDHCTPCASSETTE_POSITION_TABLE[] = {
    {"Cassette Position: Initialize inter-task state machine triggers", MDHCTPCASSETTE_TriggersInit, N, N, 1},
    {"Cassette Position: Start next sequence", MDHCTPCASSETTE_NextSequenceStart, N, N, 1},
    {"Cassette Position: Obtain cassette control", MDHCTPCASSETTE_ControlObtain, N, N, 1},
    {"Cassette Position: Prepare for position", MDHCTPCASSETTE_PositionPrepare, N, N, 1},
    {"Cassette Position: Move to pick position", MDHCTPCASSETTE_PickPositionMove, N, N, 3},
    {"Cassette Position: Release cassette control", MDHCTPCASSETTE_ControlRelease, N, N, 1},
    {"Cassette Position: Verify no slipsheet in cassette", MDHCTPCASSETTE_NoSlipsheetVerify, N, N, 1},
    {"Cassette Position: Check if slipsheet disposal required", MDHCTPCASSETTE_DisposalRequiredCheck, N, 98, 0},
    {"Cassette Position: Check for cart in", MDHCTPCASSETTE_CartInDisposalCheck, N, 98, 0},
    {"Cassette Position: Obtain cassette control", MDHCTPCASSETTE_ControlObtain, N, N, 1},
    {"Cassette Position: Verify the cassette is in", MDHCTPCASSETTE_InstalledEnsure, N, N, 1},
    {"Cassette Position: Move to the eject position", MDHCTPCASSETTE_LockEjectPositionMove, N, N, 1},
    {"Cassette Position: Open cassette door (old MCU only)", MDHCTPCASSETTE_DoorOpenOldMcu, N, N, 3},
    {"Cassette Position: Eject the cassette", MDHCTPCASSETTE_CassetteEject, N, N, 1},
    {"Cassette Position: Set the cassette OUT status", MDHCTPCASSETTE_NotInstalledSet, N, N, 1},
    {"Cassette Position: Move to the unload position", MDHCTPCASSETTE_McuDownToLoadUnload, N, N, 1},
    {"Cassette Position: Move Lock/Eject mechanism to lock postion", MDHCTPCASSETTE_LockEngage, N, N, 3},
    {"Cassette Position: Verify the cassette is locked to the cart", MDHCTPCASSETTE_LockedToCartVerify, 23, 18, 0},
    {"Cassette Position: Move Lock/Eject mechanism to eject postion", MDHCTPCASSETTE_EjectEngage, N, N, 3},
    {"Cassette Position: Move to the lock position", MDHCTPCASSETTE_McuUpToLockEjectFromLoad, N, N, 1},
    {"Cassette Position: Lock the cassette", MDHCTPCASSETTE_CassetteLock, N, N, 3},
    {"Cassette Position: Set the cassette IN status", MDHCTPCASSETTE_InstalledSet, N, N, 1},
    {"Cassette Position: Suspend", MDHCTPCASSETTE_NotLockedSuspend, N, 13, 1},
    {"Cassette Position: Disable status checking", MDHCTPCASSETTE_StatusCheckingDisable, N, N, 1},
    {"Cassette Position: Open cassette door (new MCU only)", MDHCTPCASSETTE_DoorOpenNewMcu, N, N, 3},
    {"Cassette Position: Unlock the cart", MDHCTPCASSETTE_CartUnlock, N, N, 3},
    {"Cassette Position: Turn ON the \"pull out cart\" light", MDHCTPCASSETTE_PullOutLightOn, N, N, 1},
    {"Cassette Position: Turn ON operator intervention status light", MDHCTPCASSETTE_InterventionLightOn, N, N, 1},
    {"Cassette Position: Wait for the operator to pull out the cart", MDHCTPCASSETTE_CartPullOutSlipsheetWait, N, N, 1},
    {"Cassette Position: Turn OFF operator intervention status light", MDHCTPCASSETTE_InterventionLightOff, N, N, 1},
    {"Cassette Position: Lock the cart in position", MDHCTPCASSETTE_CartLock, N, N, 3},
    {"Cassette Position: Close cassette door", MDHCTPCASSETTE_DoorClose, N, N, 3},
    {"Cassette Position: Enable status checking", MDHCTPCASSETTE_StatusCheckingEnable, N, N, 1},
    {"Cassette Position: Turn OFF the \"pull out cart\" light", MDHCTPCASSETTE_PullOutLightOff, N, N, 1},
    {"Cassette Position: Turn ON the \"cart parked\" light", MDHCTPCASSETTE_CartParkedLightOn, N, N, 1},
    {"Cassette Position: Move to the load position", MDHCTPCASSETTE_LoadUnloadPositionMove, N, N, 1},
    {"Cassette Position: Move Lock/Eject mechanism to eject postion", MDHCTPCASSETTE_EjectEngage, N, N, 3},
    {"Cassette Position: Disable status checking", MDHCTPCASSETTE_StatusCheckingDisable, N, N, 1},
    {"Cassette Position: Open cassette door", MDHCTPCASSETTE_DoorOpen, N, N, 3},
    {"Cassette Position: Unlock the cart", MDHCTPCASSETTE_CartUnlock, N, N, 3},
    {"Cassette Position: Turn ON the \"push in cart\" light", MDHCTPCASSETTE_PushInLightOn, N, N, 1},
    {"Cassette Position: Wait for the operator to start pushing in the cart", MDHCTPCASSETTE_CartPushStartWait, N, N, 1},
    {"Cassette Position: Turn OFF the \"cart parked\" light", MDHCTPCASSETTE_CartParkedLightOff, N, N, 1},
    {"Cassette Position: Wait for the operator to push in the cart", MDHCTPCASSETTE_CartPushInWait, N, N, 1},
    {"Cassette Position: Lock the cart in position", MDHCTPCASSETTE_CartLock, N, N, 3},
    {"Cassette Position: Close cassette door (new MCU only)", MDHCTPCASSETTE_DoorClosePartial, N, N, 3},
    {"Cassette Position: Enable status checking", MDHCTPCASSETTE_StatusCheckingEnable, N, N, 1},
    {"Cassette Position: Turn OFF the \"push in cart\" light", MDHCTPCASSETTE_PushInLightOff, N, N, 1},
    {"Cassette Position: Move to the lock position", MDHCTPCASSETTE_McuUpToLockEjectFromLoad, N, N, 1},
    {"Cassette Position: Lock the cassette to the MCU", MDHCTPCASSETTE_CassetteLock, N, N, 3},
    {"Cassette Position: Set the cassette IN status", MDHCTPCASSETTE_InstalledSet, N, N, 1},
    {"Cassette Position: Close cassette door (old MCU only)", MDHCTPCASSETTE_DoorCloseOldMcu, N, N, 3},
    {"Cassette Position: Move to pick position", MDHCTPCASSETTE_PickPositionMove, N, N, 1},
    {"Cassette Position: Verify no slipsheet in cassette", MDHCTPCASSETTE_NoSlipsheetVerify, N, N, 1},
    {"Cassette Position: Check if slipsheet disposal required", MDHCTPCASSETTE_DisposalRequiredCheck, N, 96, 0},
    {"Cassette Position: Move to the eject position", MDHCTPCASSETTE_LockEjectPositionMove, N, N, 1},
    {"Cassette Position: Open cassette door (old MCU only)", MDHCTPCASSETTE_DoorOpenOldMcu, N, N, 3},
    {"Cassette Position: Eject the cassette", MDHCTPCASSETTE_CassetteEject, N, N, 1},
    {"Cassette Position: Set the cassette OUT status", MDHCTPCASSETTE_NotInstalledSet, N, N, 1},
    {"Cassette Position: Move to the unload position", MDHCTPCASSETTE_McuDownToLoadUnload, N, N, 1},
    {"Cassette Position: Move Lock/Eject mechanism to lock postion", MDHCTPCASSETTE_LockEngage, N, N, 3},
    {"Cassette Position: Verify the cassette is locked to the cart", MDHCTPCASSETTE_LockedToCartVerify, 67, 62, 0},
    {"Cassette Position: Move Lock/Eject mechanism to eject postion", MDHCTPCASSETTE_EjectEngage, N, N, 3},
    {"Cassette Position: Move to the lock position", MDHCTPCASSETTE_McuUpToLockEjectFromLoad, N, N, 1},
    {"Cassette Position: Lock the cassette", MDHCTPCASSETTE_CassetteLock, N, N, 3},
    {"Cassette Position: Set the cassette IN status", MDHCTPCASSETTE_InstalledSet, N, N, 1},
    {"Cassette Position: Suspend", MDHCTPCASSETTE_NotLockedSuspend, N, 57, 1},
    {"Cassette Position: Disable status checking", MDHCTPCASSETTE_StatusCheckingDisable, N, N, 1},
    {"Cassette Position: Open cassette door (new MCU only)", MDHCTPCASSETTE_DoorOpenNewMcu, N, N, 3},
    {"Cassette Position: Unlock the cart", MDHCTPCASSETTE_CartUnlock, N, N, 3},
    {"Cassette Position: Turn ON the \"pull out cart\" light", MDHCTPCASSETTE_PullOutLightOn, N, N, 1},
    {"Cassette Position: Turn ON operator intervention status light", MDHCTPCASSETTE_InterventionLightOn, N, N, 1},
    {"Cassette Position: Wait for the operator to pull out the cart", MDHCTPCASSETTE_CartPullOutSlipsheetWait, N, N, 1},
    {"Cassette Position: Turn OFF operator intervention status light", MDHCTPCASSETTE_InterventionLightOff, N, N, 1},
    {"Cassette Position: Lock the cart in position", MDHCTPCASSETTE_CartLock, N, N, 3},
    {"Cassette Position: Close cassette door", MDHCTPCASSETTE_DoorClose, N, N, 3},
    {"Cassette Position: Enable status checking", MDHCTPCASSETTE_StatusCheckingEnable, N, N, 1},
    {"Cassette Position: Turn OFF the \"pull out cart\" light", MDHCTPCASSETTE_PullOutLightOff, N, N, 1},
    {"Cassette Position: Turn ON the \"cart parked\" light", MDHCTPCASSETTE_CartParkedLightOn, N, N, 1},
    {"Cassette Position: Move to the load position", MDHCTPCASSETTE_LoadUnloadPositionMove, N, N, 1},
    {"Cassette Position: Move Lock/Eject mechanism to eject postion", MDHCTPCASSETTE_EjectEngage, N, N, 3},
    {"Cassette Position: Disable status checking", MDHCTPCASSETTE_StatusCheckingDisable, N, N, 1},
    {"Cassette Position: Open cassette door", MDHCTPCASSETTE_DoorOpen, N, N, 3},
    {"Cassette Position: Unlock the cart", MDHCTPCASSETTE_CartUnlock, N, N, 3},
    {"Cassette Position: Turn ON the \"push in cart\" light", MDHCTPCASSETTE_PushInLightOn, N, N, 1},
    {"Cassette Position: Wait for the operator to start pushing in the cart", MDHCTPCASSETTE_CartPushStartWait, N, N, 1},
    {"Cassette Position: Turn OFF the \"cart parked\" light", MDHCTPCASSETTE_CartParkedLightOff, N, N, 1},
    {"Cassette Position: Wait for the operator to push in the cart", MDHCTPCASSETTE_CartPushInWait, N, N, 1},
    {"Cassette Position: Lock the cart in position", MDHCTPCASSETTE_CartLock, N, N, 3},
    {"Cassette Position: Close cassette door (old MCU only)", MDHCTPCASSETTE_DoorClosePartial, N, N, 3},
    {"Cassette Position: Enable status checking", MDHCTPCASSETTE_StatusCheckingEnable, N, N, 1},
    {"Cassette Position: Turn OFF the \"push in cart\" light", MDHCTPCASSETTE_PushInLightOff, N, N, 1},
    {"Cassette Position: Move to the lock position", MDHCTPCASSETTE_McuUpToLockEjectFromLoad, N, N, 1},
    {"Cassette Position: Lock the cassette to the MCU", MDHCTPCASSETTE_CassetteLock, N, N, 3},
    {"Cassette Position: Set the cassette IN status", MDHCTPCASSETTE_InstalledSet, N, N, 1},
    {"Cassette Position: Close cassette door (old MCU only)", MDHCTPCASSETTE_DoorCloseOldMcu, N, N, 3},
    {"Cassette Position: Move to pick position", MDHCTPCASSETTE_PickPositionMove, N, N, 1},
    {"Cassette Position: Release cassette control", MDHCTPCASSETTE_ControlRelease, N, N, 1},
    {"Cassette Position: Trigger picker pick", MDHCTPCASSETTE_PickerTrigger, N, N, 1},
    {"Cassette Position: Wait for trigger", MDHCTPCASSETTE_TriggerWait, 2, 100, 0},
    {"Cassette Position: End", nullptr, N, N, 0},
};

// Slipsheet disposal on its own. Rows 0 to 91 call the same functions as rows 6 to 97 of the
// position table, with every jump target 6 lower, so an edit to one block usually belongs in the
// other. Rows 1 and 2 end the run at row 92 before the zone is taken. Rows 11 and 55 check that
// the ejected cassette is locked to the cart. If it is, the run goes to the operator pull-out; if
// not, it relocks the cassette in the MCU and reaches the suspend step, whose failure ejects again
// from row 7 or row 51. A failed second disposal check at row 48 jumps to row 90, the pick move.
const MDH_SequenceStep MDHCTPCASSETTE_SS_DISPOSAL_TABLE[] = {
    {"Cassette SS Disposal: Verify no slipsheet in cassette", MDHCTPCASSETTE_NoSlipsheetVerify, N, N, 1},
    {"Cassette SS Disposal: Check if slipsheet disposal required", MDHCTPCASSETTE_DisposalRequiredCheck, N, 92, 0},
    {"Cassette SS Disposal: Check for cart in", MDHCTPCASSETTE_CartInDisposalCheck, N, 92, 0},
    {"Cassette SS Disposal: Obtain cassette control", MDHCTPCASSETTE_ControlObtain, N, N, 1},
    {"Cassette SS Disposal: Verify the cassette is in", MDHCTPCASSETTE_InstalledEnsure, N, N, 1},
    {"Cassette SS Disposal: Move to the eject position", MDHCTPCASSETTE_LockEjectPositionMove, N, N, 1},
    {"Cassette SS Disposal: Open cassette door (old MCU only)", MDHCTPCASSETTE_DoorOpenOldMcu, N, N, 3},
    {"Cassette SS Disposal: Eject the cassette", MDHCTPCASSETTE_CassetteEject, N, N, 1},
    {"Cassette SS Disposal: Set the cassette OUT status", MDHCTPCASSETTE_NotInstalledSet, N, N, 1},
    {"Cassette SS Disposal: Move to the unload position", MDHCTPCASSETTE_McuDownToLoadUnload, N, N, 1},
    {"Cassette SS Disposal: Move Lock/Eject mechanism to lock postion", MDHCTPCASSETTE_LockEngage, N, N, 3},
    {"Cassette SS Disposal: Verify the cassette is locked to the cart", MDHCTPCASSETTE_LockedToCartVerify, 17, 12, 0},
    {"Cassette SS Disposal: Move Lock/Eject mechanism to eject postion", MDHCTPCASSETTE_EjectEngage, N, N, 3},
    {"Cassette SS Disposal: Move to the lock position", MDHCTPCASSETTE_McuUpToLockEjectFromLoad, N, N, 1},
    {"Cassette SS Disposal: Lock the cassette", MDHCTPCASSETTE_CassetteLock, N, N, 3},
    {"Cassette SS Disposal: Set the cassette IN status", MDHCTPCASSETTE_InstalledSet, N, N, 1},
    {"Cassette SS Disposal: Suspend", MDHCTPCASSETTE_NotLockedSuspend, N, 7, 1},
    {"Cassette SS Disposal: Disable status checking", MDHCTPCASSETTE_StatusCheckingDisable, N, N, 1},
    {"Cassette SS Disposal: Open cassette door (new MCU only)", MDHCTPCASSETTE_DoorOpenNewMcu, N, N, 3},
    {"Cassette SS Disposal: Unlock the cart", MDHCTPCASSETTE_CartUnlock, N, N, 3},
    {"Cassette SS Disposal: Turn ON the \"pull out cart\" light", MDHCTPCASSETTE_PullOutLightOn, N, N, 1},
    {"Cassette SS Disposal: Turn ON operator intervention status light", MDHCTPCASSETTE_InterventionLightOn, N, N, 1},
    {"Cassette SS Disposal: Wait for the operator to pull out the cart", MDHCTPCASSETTE_CartPullOutSlipsheetWait, N, N, 1},
    {"Cassette SS Disposal: Turn OFF operator intervention status light", MDHCTPCASSETTE_InterventionLightOff, N, N, 1},
    {"Cassette SS Disposal: Lock the cart in position", MDHCTPCASSETTE_CartLock, N, N, 3},
    {"Cassette SS Disposal: Close cassette door", MDHCTPCASSETTE_DoorClose, N, N, 3},
    {"Cassette SS Disposal: Enable status checking", MDHCTPCASSETTE_StatusCheckingEnable, N, N, 1},
    {"Cassette SS Disposal: Turn OFF the \"pull out cart\" light", MDHCTPCASSETTE_PullOutLightOff, N, N, 1},
    {"Cassette SS Disposal: Turn ON the \"cart parked\" light", MDHCTPCASSETTE_CartParkedLightOn, N, N, 1},
    {"Cassette SS Disposal: Move to the load position", MDHCTPCASSETTE_LoadUnloadPositionMove, N, N, 1},
    {"Cassette SS Disposal: Move Lock/Eject mechanism to eject postion", MDHCTPCASSETTE_EjectEngage, N, N, 3},
    {"Cassette SS Disposal: Disable status checking", MDHCTPCASSETTE_StatusCheckingDisable, N, N, 1},
    {"Cassette SS Disposal: Open cassette door", MDHCTPCASSETTE_DoorOpen, N, N, 3},
    {"Cassette SS Disposal: Unlock the cart", MDHCTPCASSETTE_CartUnlock, N, N, 3},
    {"Cassette SS Disposal: Turn ON the \"push in cart\" light", MDHCTPCASSETTE_PushInLightOn, N, N, 1},
    {"Cassette SS Disposal: Wait for the operator to start pushing in the cart", MDHCTPCASSETTE_CartPushStartWait, N, N, 1},
    {"Cassette SS Disposal: Turn OFF the \"cart parked\" light", MDHCTPCASSETTE_CartParkedLightOff, N, N, 1},
    {"Cassette SS Disposal: Wait for the operator to push in the cart", MDHCTPCASSETTE_CartPushInWait, N, N, 1},
    {"Cassette SS Disposal: Lock the cart in position", MDHCTPCASSETTE_CartLock, N, N, 3},
    {"Cassette SS Disposal: Close cassette door (new MCU only)", MDHCTPCASSETTE_DoorClosePartial, N, N, 3},
    {"Cassette SS Disposal: Enable status checking", MDHCTPCASSETTE_StatusCheckingEnable, N, N, 1},
    {"Cassette SS Disposal: Turn OFF the \"push in cart\" light", MDHCTPCASSETTE_PushInLightOff, N, N, 1},
    {"Cassette SS Disposal: Move to the lock position", MDHCTPCASSETTE_McuUpToLockEjectFromLoad, N, N, 1},
    {"Cassette SS Disposal: Lock the cassette to the MCU", MDHCTPCASSETTE_CassetteLock, N, N, 3},
    {"Cassette SS Disposal: Set the cassette IN status", MDHCTPCASSETTE_InstalledSet, N, N, 1},
    {"Cassette SS Disposal: Close cassette door (old MCU only)", MDHCTPCASSETTE_DoorCloseOldMcu, N, N, 3},
    {"Cassette SS Disposal: Move to pick position", MDHCTPCASSETTE_PickPositionMove, N, N, 1},
    {"Cassette SS Disposal: Verify no slipsheet in cassette", MDHCTPCASSETTE_NoSlipsheetVerify, N, N, 1},
    {"Cassette SS Disposal: Check if slipsheet disposal required", MDHCTPCASSETTE_DisposalRequiredCheck, N, 90, 0},
    {"Cassette SS Disposal: Move to the eject position", MDHCTPCASSETTE_LockEjectPositionMove, N, N, 1},
    {"Cassette SS Disposal: Open cassette door (old MCU only)", MDHCTPCASSETTE_DoorOpenOldMcu, N, N, 3},
    {"Cassette SS Disposal: Eject the cassette", MDHCTPCASSETTE_CassetteEject, N, N, 1},
    {"Cassette SS Disposal: Set the cassette OUT status", MDHCTPCASSETTE_NotInstalledSet, N, N, 1},
    {"Cassette SS Disposal: Move to the unload position", MDHCTPCASSETTE_McuDownToLoadUnload, N, N, 1},
    {"Cassette SS Disposal: Move Lock/Eject mechanism to lock postion", MDHCTPCASSETTE_LockEngage, N, N, 3},
    {"Cassette SS Disposal: Verify the cassette is locked to the cart", MDHCTPCASSETTE_LockedToCartVerify, 61, 56, 0},
    {"Cassette SS Disposal: Move Lock/Eject mechanism to eject postion", MDHCTPCASSETTE_EjectEngage, N, N, 3},
    {"Cassette SS Disposal: Move to the lock position", MDHCTPCASSETTE_McuUpToLockEjectFromLoad, N, N, 1},
    {"Cassette SS Disposal: Lock the cassette", MDHCTPCASSETTE_CassetteLock, N, N, 3},
    {"Cassette SS Disposal: Set the cassette IN status", MDHCTPCASSETTE_InstalledSet, N, N, 1},
    {"Cassette SS Disposal: Suspend", MDHCTPCASSETTE_NotLockedSuspend, N, 51, 1},
    {"Cassette SS Disposal: Disable status checking", MDHCTPCASSETTE_StatusCheckingDisable, N, N, 1},
    {"Cassette SS Disposal: Open cassette door (new MCU only)", MDHCTPCASSETTE_DoorOpenNewMcu, N, N, 3},
    {"Cassette SS Disposal: Unlock the cart", MDHCTPCASSETTE_CartUnlock, N, N, 3},
    {"Cassette SS Disposal: Turn ON the \"pull out cart\" light", MDHCTPCASSETTE_PullOutLightOn, N, N, 1},
    {"Cassette SS Disposal: Turn ON operator intervention status light", MDHCTPCASSETTE_InterventionLightOn, N, N, 1},
    {"Cassette SS Disposal: Wait for the operator to pull out the cart", MDHCTPCASSETTE_CartPullOutSlipsheetWait, N, N, 1},
    {"Cassette SS Disposal: Turn OFF operator intervention status light", MDHCTPCASSETTE_InterventionLightOff, N, N, 1},
    {"Cassette SS Disposal: Lock the cart in position", MDHCTPCASSETTE_CartLock, N, N, 3},
    {"Cassette SS Disposal: Close cassette door", MDHCTPCASSETTE_DoorClose, N, N, 3},
    {"Cassette SS Disposal: Enable status checking", MDHCTPCASSETTE_StatusCheckingEnable, N, N, 1},
    {"Cassette SS Disposal: Turn OFF the \"pull out cart\" light", MDHCTPCASSETTE_PullOutLightOff, N, N, 1},
    {"Cassette SS Disposal: Turn ON the \"cart parked\" light", MDHCTPCASSETTE_CartParkedLightOn, N, N, 1},
    {"Cassette SS Disposal: Move to the load position", MDHCTPCASSETTE_LoadUnloadPositionMove, N, N, 1},
    {"Cassette SS Disposal: Move Lock/Eject mechanism to eject postion", MDHCTPCASSETTE_EjectEngage, N, N, 3},
    {"Cassette SS Disposal: Disable status checking", MDHCTPCASSETTE_StatusCheckingDisable, N, N, 1},
    {"Cassette SS Disposal: Open cassette door", MDHCTPCASSETTE_DoorOpen, N, N, 3},
    {"Cassette SS Disposal: Unlock the cart", MDHCTPCASSETTE_CartUnlock, N, N, 3},
    {"Cassette SS Disposal: Turn ON the \"push in cart\" light", MDHCTPCASSETTE_PushInLightOn, N, N, 1},
    {"Cassette SS Disposal: Wait for the operator to start pushing in the cart", MDHCTPCASSETTE_CartPushStartWait, N, N, 1},
    {"Cassette SS Disposal: Turn OFF the \"cart parked\" light", MDHCTPCASSETTE_CartParkedLightOff, N, N, 1},
    {"Cassette SS Disposal: Wait for the operator to push in the cart", MDHCTPCASSETTE_CartPushInWait, N, N, 1},
    {"Cassette SS Disposal: Lock the cart in position", MDHCTPCASSETTE_CartLock, N, N, 3},
    {"Cassette SS Disposal: Close cassette door (new MCU only)", MDHCTPCASSETTE_DoorClosePartial, N, N, 3},
    {"Cassette SS Disposal: Enable status checking", MDHCTPCASSETTE_StatusCheckingEnable, N, N, 1},
    {"Cassette SS Disposal: Turn OFF the \"push in cart\" light", MDHCTPCASSETTE_PushInLightOff, N, N, 1},
    {"Cassette SS Disposal: Move to the lock position", MDHCTPCASSETTE_McuUpToLockEjectFromLoad, N, N, 1},
    {"Cassette SS Disposal: Lock the cassette to the MCU", MDHCTPCASSETTE_CassetteLock, N, N, 3},
    {"Cassette SS Disposal: Set the cassette IN status", MDHCTPCASSETTE_InstalledSet, N, N, 1},
    {"Cassette SS Disposal: Close cassette door (old MCU only)", MDHCTPCASSETTE_DoorCloseOldMcu, N, N, 3},
    {"Cassette SS Disposal: Move to pick position", MDHCTPCASSETTE_PickPositionMove, N, N, 1},
    {"Cassette SS Disposal: Release cassette control", MDHCTPCASSETTE_ControlRelease, N, N, 1},
    {"Cassette SS Disposal: End", nullptr, N, N, 0},
};

// Branches on what is present before loading. With a cassette installed, row 1 jumps to row 14.
// Without one, row 2 sends a cart that is in to row 4, where the operator pulls it out. Row 3
// sends a cart that is out to row 10 to close the door, and sends neither case to row 4. Both
// paths reach row 13, which jumps to row 50 to go to the load position and have the cart pushed
// in. From row 14, a cart that is in jumps to row 28 to eject the installed cassette first. Row 15
// continues at row 16 whatever its result, so a cart is pushed in before that eject.
const MDH_SequenceStep MDHCTPCASSETTE_LOAD_TABLE[] = {
    {"Cassette Load: Obtain cassette control", MDHCTPCASSETTE_ControlObtain, N, N, 1},
    {"Cassette Load: Verify the cassette is in", MDHCTPCASSETTE_InstalledEnsure, 14, 2, 0},
    {"Cassette Load: Check for cart in", MDHCTPCASSETTE_CartInCheck, 4, 3, 0},
    {"Cassette Load: Check for cart out", MDHCTPCASSETTE_CartOutCheck, 10, 4, 0},
    {"Cassette Load: Unlock the cart", MDHCTPCASSETTE_CartUnlock, N, N, 3},
    {"Cassette Load: Disable status checking", MDHCTPCASSETTE_StatusCheckingDisable, N, N, 1},
    {"Cassette Load: Open cassette door", MDHCTPCASSETTE_DoorOpen, N, N, 3},
    {"Cassette Load: Turn ON the \"pull out cart\" light", MDHCTPCASSETTE_PullOutLightOn, N, N, 1},
    {"Cassette Load: Wait for the operator to pull out the cart", MDHCTPCASSETTE_CartPullOutWait, N, N, 1},
    {"Cassette Load: Lock the cart in position", MDHCTPCASSETTE_CartLock, N, N, 3},
    {"Cassette Load: Close cassette door", MDHCTPCASSETTE_DoorClose, N, N, 3},
    {"Cassette Load: Enable status checking", MDHCTPCASSETTE_StatusCheckingEnable, N, N, 1},
    {"Cassette Load: Turn OFF the \"pull out cart\" light", MDHCTPCASSETTE_PullOutLightOff, N, N, 1},
    {"Cassette Load: Turn ON the \"cart parked\" light", MDHCTPCASSETTE_CartParkedLightOn, 50, N, 1},
    {"Cassette Load: Check for cart in", MDHCTPCASSETTE_CartInCheck, 28, 15, 0},
    {"Cassette Load: Check for cart out", MDHCTPCASSETTE_CartOutCheck, N, 16, 0},
    {"Cassette Load: Move Lock/Eject mechanism to lock postion", MDHCTPCASSETTE_LockEngage, N, N, 3},
    {"Cassette Load: Disable status checking", MDHCTPCASSETTE_StatusCheckingDisable, N, N, 1},
    {"Cassette Load: Open cassette door", MDHCTPCASSETTE_DoorOpen, N, N, 3},
    {"Cassette Load: Unlock the cart", MDHCTPCASSETTE_CartUnlock, N, N, 3},
    {"Cassette Load: Turn ON the \"push in cart\" light", MDHCTPCASSETTE_PushInLightOn, N, N, 1},
    {"Cassette Load: Wait for the operator to start pushing in the cart", MDHCTPCASSETTE_CartPushStartWait, N, N, 1},
    {"Cassette Load: Turn OFF the \"cart parked\" light", MDHCTPCASSETTE_CartParkedLightOff, N, N, 1},
    {"Cassette Load: Wait for the operator to push in the cart", MDHCTPCASSETTE_CartPushInWait, N, N, 1},
    {"Cassette Load: Lock the cart in position", MDHCTPCASSETTE_CartLock, N, N, 3},
    {"Cassette Load: Close cassette door", MDHCTPCASSETTE_DoorClose, N, N, 3},
    {"Cassette Load: Enable status checking", MDHCTPCASSETTE_StatusCheckingEnable, N, N, 1},
    {"Cassette Load: Turn OFF the \"push in cart\" light", MDHCTPCASSETTE_PushInLightOff, N, N, 1},
    {"Cassette Load: Move to the eject position", MDHCTPCASSETTE_LockEjectPositionMove, N, N, 1},
    {"Cassette Load: Open cassette door (old MCU only)", MDHCTPCASSETTE_DoorOpenOldMcu, N, N, 3},
    {"Cassette Load: Eject the cassette", MDHCTPCASSETTE_CassetteEject, N, N, 3},
    {"Cassette Load: Set the cassette OUT status", MDHCTPCASSETTE_NotInstalledSet, N, N, 1},
    {"Cassette Load: Move to the unload position", MDHCTPCASSETTE_McuDownToLoadUnload, N, N, 1},
    {"Cassette Load: Move Lock/Eject mechanism to lock postion", MDHCTPCASSETTE_LockEngage, N, N, 3},
    {"Cassette Load: Verify the cassette is locked to the cart", MDHCTPCASSETTE_LockedToCartVerify, 40, 35, 0},
    {"Cassette Load: Move Lock/Eject mechanism to eject postion", MDHCTPCASSETTE_EjectEngage, N, N, 3},
    {"Cassette Load: Move to the lock position", MDHCTPCASSETTE_McuUpToLockEjectFromLoad, N, N, 1},
    {"Cassette Load: Lock the cassette", MDHCTPCASSETTE_CassetteLock, N, N, 3},
    {"Cassette Load: Set the cassette IN status", MDHCTPCASSETTE_InstalledSet, N, N, 1},
    {"Cassette Load: Suspend", MDHCTPCASSETTE_NotLockedSuspend, N, 30, 1},
    {"Cassette Load: Disable status checking", MDHCTPCASSETTE_StatusCheckingDisable, N, N, 1},
    {"Cassette Load: Open cassette door (new MCU only)", MDHCTPCASSETTE_DoorOpenNewMcu, N, N, 3},
    {"Cassette Load: Unlock the cart", MDHCTPCASSETTE_CartUnlock, N, N, 3},
    {"Cassette Load: Turn ON the \"pull out cart\" light", MDHCTPCASSETTE_PullOutLightOn, N, N, 1},
    {"Cassette Load: Wait for the operator to pull out the cart", MDHCTPCASSETTE_CartPullOutWait, N, N, 1},
    {"Cassette Load: Lock the cart in position", MDHCTPCASSETTE_CartLock, N, N, 3},
    {"Cassette Load: Close cassette door", MDHCTPCASSETTE_DoorClose, N, N, 3},
    {"Cassette Load: Enable status checking", MDHCTPCASSETTE_StatusCheckingEnable, N, N, 1},
    {"Cassette Load: Turn OFF the \"pull out cart\" light", MDHCTPCASSETTE_PullOutLightOff, N, N, 1},
    {"Cassette Load: Turn ON the \"cart parked\" light", MDHCTPCASSETTE_CartParkedLightOn, N, N, 1},
    {"Cassette Load: Move to the load position", MDHCTPCASSETTE_LoadUnloadPositionMove, N, N, 1},
    {"Cassette Load: Move Lock/Eject mechanism to eject postion", MDHCTPCASSETTE_EjectEngage, N, N, 3},
    {"Cassette Load: Disable status checking", MDHCTPCASSETTE_StatusCheckingDisable, N, N, 1},
    {"Cassette Load: Open cassette door", MDHCTPCASSETTE_DoorOpen, N, N, 3},
    {"Cassette Load: Unlock the cart", MDHCTPCASSETTE_CartUnlock, N, N, 3},
    {"Cassette Load: Turn ON the \"push in cart\" light", MDHCTPCASSETTE_PushInLightOn, N, N, 1},
    {"Cassette Load: Wait for the operator to start pushing in the cart", MDHCTPCASSETTE_CartPushStartWait, N, N, 1},
    {"Cassette Load: Turn OFF the \"cart parked\" light", MDHCTPCASSETTE_CartParkedLightOff, N, N, 1},
    {"Cassette Load: Wait for the operator to push in the cart", MDHCTPCASSETTE_CartPushInWait, N, N, 1},
    {"Cassette Load: Lock the cart in position", MDHCTPCASSETTE_CartLock, N, N, 3},
    {"Cassette Load: Close cassette door (new MCU only)", MDHCTPCASSETTE_DoorClosePartial, N, N, 3},
    {"Cassette Load: Enable status checking", MDHCTPCASSETTE_StatusCheckingEnable, N, N, 1},
    {"Cassette Load: Turn OFF the \"push in cart\" light", MDHCTPCASSETTE_PushInLightOff, N, N, 1},
    {"Cassette Load: Move to the lock position", MDHCTPCASSETTE_McuUpToLockEjectFromLoad, N, N, 1},
    {"Cassette Load: Lock the cassette to the MCU", MDHCTPCASSETTE_CassetteLock, N, N, 3},
    {"Cassette Load: Set the cassette IN status", MDHCTPCASSETTE_InstalledSet, N, N, 1},
    {"Cassette Load: Close cassette door (old MCU only)", MDHCTPCASSETTE_DoorCloseOldMcu, N, N, 3},
    {"Cassette Load: Initialize Adaptive Slipsheet Threshold", MDHCTPCASSETTE_AdaptiveThreshInit, N, N, 3},
    {"Cassette Load: Release cassette control", MDHCTPCASSETTE_ControlRelease, N, N, 1},
    {"Cassette Load: End", nullptr, N, N, 0},
};

// Ejects the installed cassette onto the cart and has the operator pull the cart out. The run
// stops there, with the cart locked, the door closed and no push-in step. Row 0 uses the suspend
// policy rather than a branch, so a failed cart-in check is handled by suspending. Row 8 checks
// that the cassette is locked to the cart: success jumps to row 14 and the pull-out. Failure goes
// to row 9 to raise and relock the cassette in the MCU, and the suspend at row 13 resumes at row 4
// to eject again if it fails, or falls through to row 14.
const MDH_SequenceStep MDHCTPCASSETTE_UNLOAD_TABLE[] = {
    {"Cassette Unload: Check for cart in", MDHCTPCASSETTE_CartInCheck, N, N, 1},
    {"Cassette Unload: Obtain cassette control", MDHCTPCASSETTE_ControlObtain, N, N, 1},
    {"Cassette Unload: Move to the eject position", MDHCTPCASSETTE_LockEjectPositionMove, N, N, 1},
    {"Cassette Unload: Open cassette door (old MCU only)", MDHCTPCASSETTE_DoorOpenOldMcu, N, N, 3},
    {"Cassette Unload: Eject the cassette", MDHCTPCASSETTE_CassetteEject, N, N, 1},
    {"Cassette Unload: Set the cassette OUT status", MDHCTPCASSETTE_NotInstalledSet, N, N, 1},
    {"Cassette Unload: Move to the unload position", MDHCTPCASSETTE_McuDownToLoadUnload, N, N, 1},
    {"Cassette Unload: Move Lock/Eject mechanism to lock postion", MDHCTPCASSETTE_LockEngage, N, N, 3},
    {"Cassette Unload: Verify the cassette is locked to the cart", MDHCTPCASSETTE_LockedToCartVerify, 14, 9, 0},
    {"Cassette Unload: Move Lock/Eject mechanism to eject postion", MDHCTPCASSETTE_EjectEngage, N, N, 3},
    {"Cassette Unload: Move to the lock position", MDHCTPCASSETTE_McuUpToLockEjectFromLoad, N, N, 1},
    {"Cassette Unload: Lock the cassette", MDHCTPCASSETTE_CassetteLock, N, N, 3},
    {"Cassette Unload: Set the cassette IN status", MDHCTPCASSETTE_InstalledSet, N, N, 1},
    {"Cassette Unload: Suspend", MDHCTPCASSETTE_NotLockedSuspend, N, 4, 1},
    {"Cassette Unload: Disable status checking", MDHCTPCASSETTE_StatusCheckingDisable, N, N, 1},
    {"Cassette Unload: Open cassette door (new MCU only)", MDHCTPCASSETTE_DoorOpenNewMcu, N, N, 3},
    {"Cassette Unload: Unlock the cart", MDHCTPCASSETTE_CartUnlock, N, N, 3},
    {"Cassette Unload: Turn ON the \"pull out cart\" light", MDHCTPCASSETTE_PullOutLightOn, N, N, 1},
    {"Cassette Unload: Wait for the operator to pull out the cart", MDHCTPCASSETTE_CartPullOutWait, N, N, 1},
    {"Cassette Unload: Lock the cart in position", MDHCTPCASSETTE_CartLock, N, N, 3},
    {"Cassette Unload: Turn OFF the \"pull out cart\" light", MDHCTPCASSETTE_PullOutLightOff, N, N, 1},
    {"Cassette Unload: Turn ON the \"cart parked\" light", MDHCTPCASSETTE_CartParkedLightOn, N, N, 1},
    {"Cassette Unload: Close cassette door", MDHCTPCASSETTE_DoorClose, N, N, 3},
    {"Cassette Unload: Enable status checking", MDHCTPCASSETTE_StatusCheckingEnable, N, N, 1},
    {"Cassette Unload: Release cassette control", MDHCTPCASSETTE_ControlRelease, N, N, 1},
    {"Cassette Unload: End", nullptr, N, N, 0},
};

// Run for release and abort, and registered as this processor's release and cancel table. After
// row 0 triggers all release, row 1 checks whether the cassette is partly out on the cart. If so,
// it jumps to row 5 for a door-open and operator pull-out. If not, row 2 sends a cart that is in
// to row 16, skipping the operator. Row 3 sends a cart that is out to row 4, which disables
// checking and jumps to row 12 to close the door, and sends neither case to row 5. Every path
// meets at row 16 to relock, turn off the plenum separator, validate and move to the nearest
// cassette.
const MDH_SequenceStep MDHCTPCASSETTE_RELEASE_TABLE[] = {
    {"Cassette Release: Trigger all release", MDHCTPCASSETTE_AllRelease, N, N, 1},
    {"Cassette Release: Check for cassette partly out", MDHCTPCASSETTE_LockedToCartVerify, 5, 2, 0},
    {"Cassette Release: Check for cart in", MDHCTPCASSETTE_CartInCheck, 16, 3, 0},
    {"Cassette Release: Check for cart out", MDHCTPCASSETTE_CartOutCheck, N, 5, 0},
    {"Cassette Release: Disable status checking", MDHCTPCASSETTE_StatusCheckingDisable, 12, N, 1},
    {"Cassette Release: Disable status checking", MDHCTPCASSETTE_StatusCheckingDisable, N, N, 1},
    {"Cassette Release: Open cassette door", MDHCTPCASSETTE_DoorOpen, N, N, 3},
    {"Cassette Release: Unlock the cart", MDHCTPCASSETTE_CartUnlock, N, N, 3},
    {"Cassette Release: Turn OFF the \"push in cart\" light", MDHCTPCASSETTE_PushInLightOff, N, N, 1},
    {"Cassette Release: Turn ON the \"pull out cart\" light", MDHCTPCASSETTE_PullOutLightOn, N, N, 1},
    {"Cassette Release: Wait for the operator to pull out the cart", MDHCTPCASSETTE_CartPullOutWait, N, N, 1},
    {"Cassette Release: Lock the cart in position", MDHCTPCASSETTE_CartLock, N, N, 3},
    {"Cassette Release: Close cassette door", MDHCTPCASSETTE_DoorClose, N, N, 3},
    {"Cassette Release: Enable status checking", MDHCTPCASSETTE_StatusCheckingEnable, N, N, 1},
    {"Cassette Release: Turn OFF the \"pull out cart\" light", MDHCTPCASSETTE_PullOutLightOff, N, N, 1},
    {"Cassette Release: Turn ON the \"cart parked\" light", MDHCTPCASSETTE_CartParkedLightOn, N, N, 1},
    {"Cassette Release: Lock the cassette in place", MDHCTPCASSETTE_LockEngage, N, N, 3},
    {"Cassette Release: Plenum separator off", MDHCTPCASSETTE_PlenumSeparatorOff, N, N, 3},
    {"Cassette Release: Lock the cart in place", MDHCTPCASSETTE_CartLock, N, N, 3},
    {"Cassette Release: Close the cassette door", MDHCTPCASSETTE_DoorClose, N, N, 3},
    {"Cassette Release: Enable status checking", MDHCTPCASSETTE_StatusCheckingEnable, N, N, 1},
    {"Cassette Release: Verify fetcher and picker safe", MDHCTPCASSETTE_FetcherPickerSafeVerify, N, N, 6},
    {"Cassette Release: Obtain cassette control", MDHCTPCASSETTE_ControlObtain, N, N, 1},
    {"Cassette Release: Cassette Lock", MDHCTPCASSETTE_LockEngage, N, N, 3},
    {"Cassette Release: Validate cassette status (if required)", MDHCTPCASSETTE_Validate, N, N, 1},
    {"Cassette Release: Move to pick position", MDHCTPCASSETTE_NearestCassetteMove, N, N, 1},
    {"Cassette Release: Release cassette control", MDHCTPCASSETTE_ControlRelease, N, N, 1},
    {"Cassette Release: End", nullptr, N, N, 0},
};

// clang-format on

namespace {

// Every table-driven command goes through here, so the core sequencer's result is what the
// dispatcher reports for the command. Each table this file passes ends with a row whose step
// function is nullptr, which the column comment gives as the end marker.
bool RunTable(const MDH_SequenceStep* table) {
    return MDHCORE_CommandSequence(P, table);
}

// A single action with status checking off around it; the action's result
// is the command's.
bool Unchecked(bool (*action)()) {
    // Checking stays off for the whole action. This call's result is ignored, so the action runs
    // even if disabling fails.
    MDHCTPCASSETTE_StatusCheckingDisable();
    // The result is kept so that checking can be turned back on before returning it.
    const bool ok = action();
    // Runs whatever the action returned, so a failed door or cart move still turns checking back
    // on. This call's result is ignored as well and never changes the command's result.
    MDHCTPCASSETTE_StatusCheckingEnable();
    return ok;
}

// A move that keeps the zone afterwards.
bool HeldMove(bool (*move)()) {
    // With short-circuit order, the move runs only after the zone is obtained. Nothing here
    // releases the zone, on success or failure. Command 7418, which calls McuStop and then
    // ControlRelease, is the counterpart that gives it back, so a fast or slow jog keeps the zone
    // until it is stopped.
    return MDHCTPCASSETTE_ControlObtain() && move();
}

// A move inside the zone, which is given back when the move succeeds.
bool ZoneMove(bool (*move)()) {
    // If either the obtain or the move fails, the function returns without releasing. After a
    // failed move the zone therefore stays held, as it does in CheckedPickMove.
    if (!MDHCTPCASSETTE_ControlObtain() || !move())
        return false;
    // On a successful move the command's result becomes the release's result, so a move that
    // arrived but could not return the zone still reports failure.
    return MDHCTPCASSETTE_ControlRelease();
}

// Binds the cassette number at compile time, so each target becomes an argument-free function that
// fits ZoneMove's bool (*)() parameter. For example, ToCassette<3> calls
// MDHCTPCASSETTE_McuToCassette(3), and command 7423 passes it to ZoneMove.
template <u32 C> bool ToCassette() {
    return MDHCTPCASSETTE_McuToCassette(C);
}

// True only when the zone owner reported by the getter equals MDHCTP_ZONE_CASSETTE.
bool ZoneHeld() {
    // Starts at 0 and the getter's result is not checked. If the getter leaves it unwritten, the
    // comparison below runs on 0.
    u32 owner = 0;
    MDHCTPCASSETTE_ZoneOwnerGet(&owner);
    return owner == MDHCTP_ZONE_CASSETTE;
}

// A move to the pick position, made only with a cassette in the bay. When
// there is none, nothing has moved: a zone taken for this move is given
// back at once (the missing cassette stays the command's error), so that
// the picker and the fetcher do not wait for it. A zone the cassette held
// before (a free move may still be running) stays held, and so does the
// zone after a move that failed: the lift may have stopped part way.
bool CheckedPickMove(bool (*move)()) {
    // Sampled before ControlObtain. Afterwards the zone would always look held, and the release on
    // the missing-cassette path would never run.
    const bool held_before = ZoneHeld();
    // A failed obtain returns at once. Nothing was taken, so there is nothing to give back.
    if (!MDHCTPCASSETTE_ControlObtain())
        return false;
    // Checked only once the zone is obtained, so the check and the move that follows both happen
    // while the cassette owns the zone.
    if (!MDHCTPCASSETTE_InstalledEnsure()) {
        // Uses the value sampled before the obtain. If the zone was already the cassette's, this
        // command leaves it as it was.
        if (!held_before)
            MDHCTPCASSETTE_ControlRelease();
        return false;
    }
    // A failed move returns with the zone held regardless of held_before.
    if (!move())
        return false;
    // Success ends with the release, whose result becomes the command's result.
    return MDHCTPCASSETTE_ControlRelease();
}

// Runs the init table, which first works out where the cart and cassette are. Row 0 checks whether
// the cassette is partly out and locked to the cart. If so, it jumps to row 4 for a door-open and
// operator pull-out. If not, row 1 sends a cart that is in to row 14, skipping the operator. Row 2
// continues to row 3 when the cart is out, which disables checking and jumps to row 10 to close
// the door; otherwise it goes to row 4. Every path reaches the relock, validation and
// nearest-cassette move. Row 24 ends the run at row 31 unless an empty cart must go back to the
// MCU.
bool Init() {
    const bool ok = RunTable(MDHCTPCASSETTE_INIT_TABLE);
    // Runs after the table whether it succeeded or failed.
    MDHCTPCASSETTE_PromptClose();
    // The initialized flag is given the table's result, so the flag follows each init run,
    // including a failed one.
    MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, ok);
    return ok;
}

// clang-format off
constexpr MdhctpCommandEntry COMMANDS[] = {
    {MDH_CMD_CONTROL_ABORT, [] { return RunTable(MDHCTPCASSETTE_RELEASE_TABLE); }},
    {MDH_CMD_RELEASE, [] { return RunTable(MDHCTPCASSETTE_RELEASE_TABLE); }},
    {7301, Init},
    {7403, [] { return RunTable(MDHCTPCASSETTE_POSITION_TABLE); }},
    {7404, [] { return RunTable(MDHCTPCASSETTE_SS_DISPOSAL_TABLE); }},
    {7405, [] { return RunTable(MDHCTPCASSETTE_LOAD_TABLE); }},
    {7406, [] { return RunTable(MDHCTPCASSETTE_UNLOAD_TABLE); }},
    {7407, [] { MDHCTP_Cassette.validated = 0; return MDHCTPCASSETTE_Validate(); }},
    {7408, [] { return Unchecked(MDHCTPCASSETTE_DoorOpen); }},
    {7409, [] { return Unchecked(MDHCTPCASSETTE_DoorClose); }},
    {7410, MDHCTPCASSETTE_EjectEngage},
    {7411, MDHCTPCASSETTE_LockEngage},
    {7412, [] { return Unchecked(MDHCTPCASSETTE_CartUnlock); }},
    {7413, [] { return Unchecked(MDHCTPCASSETTE_CartLock); }},
    {7414, [] { return HeldMove(MDHCTPCASSETTE_McuUpFast); }},
    {7415, [] { return HeldMove(MDHCTPCASSETTE_McuDownFast); }},
    {7416, [] { return HeldMove(MDHCTPCASSETTE_McuUpSlow); }},
    {7417, [] { return HeldMove(MDHCTPCASSETTE_McuDownSlow); }},
    {7418, [] { return MDHCTPCASSETTE_McuStop() && MDHCTPCASSETTE_ControlRelease(); }},
    {7419, [] { return ZoneMove(ToCassette<0>); }},
    {7420, [] { return ZoneMove(ToCassette<1>); }},
    {7421, [] { return ZoneMove(ToCassette<2>); }},
    {7423, [] { return ZoneMove(ToCassette<3>); }},
    {7424, [] { return ZoneMove(ToCassette<4>); }},
    {7425, [] { return CheckedPickMove(MDHCTPCASSETTE_McuUpToPick); }},
    {7426, [] { return CheckedPickMove(MDHCTPCASSETTE_McuDownToPick); }},
    {7427, [] { return ZoneMove(MDHCTPCASSETTE_McuUpToLockEjectFromLoad); }},
    {7428, [] { return ZoneMove(MDHCTPCASSETTE_McuDownToLockEject); }},
    {7429, [] { return ZoneMove(MDHCTPCASSETTE_McuUpToLoadUnload); }},
    {7430, [] { return ZoneMove(MDHCTPCASSETTE_McuDownToLoadUnload); }},
};
// clang-format on

} // namespace

// Task body for this processor. Before handing control to the core task, it points both the
// release table and the cancel table at MDHCTPCASSETTE_RELEASE_TABLE and sets the secondary abort
// class. These fields are written each time the entry runs.
void MDHCTPCASSETTE_TaskEntry(UNSIGNED, VOID*) {
    MDH_ProcessorData& d = MDH_Processors[P];
    d.release_table = MDHCTPCASSETTE_RELEASE_TABLE;
    d.cancel_table = MDHCTPCASSETTE_RELEASE_TABLE;
    d.abort_class = MDH_ABORT_CLASS_SECONDARY;
    // Called last, so the three fields above are already set when the core task starts for this
    // processor.
    MDHCORE_ProcessorTask(P);
}

// Hands the message to the shared dispatcher with this processor's number, its two name spellings
// and COMMANDS. Both control abort and release run the release table, and 7301 runs Init. Commands
// 7403 to 7406 run the position, disposal, load and unload tables. 7407 zeroes
// MDHCTP_Cassette.validated before calling Validate. Door and cart commands run inside Unchecked.
// Lock and eject engage run directly, and jogs keep the zone until 7418 stops and releases.
// Cassette and lock/eject moves use ZoneMove, and the two pick moves use CheckedPickMove.
bool MDHCTPCASSETTE_CommandProcess(MsgRecord* message) {
    return MDHCTPKIT_CommandDispatch(P, message, "Cassette", "cassette", COMMANDS);
}

bool MDHCTPCASSETTE_SuspendHook() {
    // Clears only the cancel, eject and never bits in this processor's button mask and leaves
    // every other bit as it was. The hook always returns true.
    MDH_Processors[P].buttons &= ~(MDH_BUTTON_CANCEL | MDH_BUTTON_EJECT | MDH_BUTTON_NEVER);
    return true;
}

// Runs the core table check over all six step tables in turn: init, position, slipsheet disposal,
// load, unload and release. Any result the check returns is not used here. A table added to this
// file is checked only if it is added to this list.
void MDHCTPCASSETTE_TablesCheck() {
    for (const MDH_SequenceStep* table :
         {MDHCTPCASSETTE_INIT_TABLE, MDHCTPCASSETTE_POSITION_TABLE,
          MDHCTPCASSETTE_SS_DISPOSAL_TABLE, MDHCTPCASSETTE_LOAD_TABLE, MDHCTPCASSETTE_UNLOAD_TABLE,
          MDHCTPCASSETTE_RELEASE_TABLE})
        MDHCORE_SequenceTableCheck(table);
}
