// The load table's fifteen step tables.

#include "autoloader/mdhctp/mdhctp_loadtable.h"

namespace {

// Marker used in both jump columns of every table below.
constexpr s16 N = MDH_STEP_NONE;

} // namespace

// Columns: step text, step function (none: the end), success row (N: the
// next), failure row (N: none), policy (0 branch, 1 suspend, 2.. retry 1..).
// clang-format off
const MDH_SequenceStep MDHCTPLOADTABLE_DUMMY_TABLE[] = {
    {"Loadtable Dummy: End", nullptr, N, N, 0},
};

// Runs straight through with no jumps. It switches the cup vacuum off, lowers the cups and sets
// both locks, then resets and homes the stepper, moves to the fetcher center, unlocks the pullout
// table and lowers the plate stop. The vacuum, cup and lock rows use policy 3, which by the column
// key allows two retries. Every other action suspends on failure.
const MDH_SequenceStep MDHCTPLOADTABLE_INIT_TABLE[] = {
    {"Loadtable Init: Turn off operator intervention status lights", MDHCTPLOADTABLE_InterventionLightsOff, N, N, 1},
    {"Loadtable Init: Check for plate on load table", MDHCTPLOADTABLE_PlateAbsentCheck, N, N, 1},
    {"Loadtable Init: Start next Sequence", MDHCTPLOADTABLE_NextSequenceStart, N, N, 1},
    {"Loadtable Init: Center cups vac off", MDHCTPLOADTABLE_CenterCupsVacOff, N, N, 3},
    {"Loadtable Init: Left and right cups vac off", MDHCTPLOADTABLE_LRCupsVacOff, N, N, 3},
    {"Loadtable Init: Center cups down", MDHCTPLOADTABLE_CenterCupsDown, N, N, 3},
    {"Loadtable Init: Left and right cups down", MDHCTPLOADTABLE_LRCupsDown, N, N, 3},
    {"Loadtable Init: Plate centering lock", MDHCTPLOADTABLE_CenteringLock, N, N, 3},
    {"Loadtable Init: Wiffle lock", MDHCTPLOADTABLE_WiffleLock, N, N, 3},
    {"Loadtable Init: Stepper hardware Reset", MDHCTPLOADTABLE_StepperReset, N, N, 1},
    {"Loadtable Init: Load table Home", MDHCTPLOADTABLE_Home, N, N, 1},
    {"Loadtable Init: Move to fetcher center position", MDHCTPLOADTABLE_MoveToCenterPositionInit, N, N, 1},
    {"Loadtable Init: Unlock the pullout table", MDHCTPLOADTABLE_PulloutUnlock, N, N, 1},
    {"Loadtable Init: Plate stop down", MDHCTPLOADTABLE_PlateStopDown, N, N, 1},
    {"Loadtable Init: End", nullptr, N, N, 0},
};

// Straight run: prepare the handoff, move to the fetcher center, switch the vacuum on, raise the
// cups, then mark media on the table. The last row continues rather than ends.
const MDH_SequenceStep MDHCTPLOADTABLE_HANDOFF_PREPARE_TABLE[] = {
    {"Loadtable Handoff: Prepare for handoff", MDHCTPLOADTABLE_HandoffPrepare, N, N, 1},
    {"Loadtable Handoff: Move to fetcher center position", MDHCTPLOADTABLE_MoveToCenterPosition, N, N, 1},
    {"Loadtable Handoff: Cups vac on", MDHCTPLOADTABLE_CupsVacOn, N, N, 1},
    {"Loadtable Handoff: Cups up", MDHCTPLOADTABLE_CupsUp, N, N, 1},
    {"Loadtable Handoff: Set media on load table", MDHCTPLOADTABLE_MediaOnTableSet, N, N, 1},
    {"Loadtable Handoff: Continue", nullptr, N, N, 0},
};

// A single action that puts the cups in neutral, then continues.
const MDH_SequenceStep MDHCTPLOADTABLE_HANDOFF_NEUTRAL_TABLE[] = {
    {"Loadtable Handoff: Cups neutral", MDHCTPLOADTABLE_CupsNeutral, N, N, 1},
    {"Loadtable Handoff: Continue", nullptr, N, N, 0},
};

// Jump columns count rows from 0 here and in every table below. The backup check is a branch. When
// a backup is required it goes to row 1, which backs the plate up and jumps to End at row 5,
// skipping the next-sequence start and the cup release. Otherwise it goes to row 2 and runs those
// three rows.
const MDH_SequenceStep MDHCTPLOADTABLE_HANDOFF_END_TABLE[] = {
    {"Loadtable Handoff: Check if backup required", MDHCTPLOADTABLE_BackupRequiredCheck, 1, 2, 0},
    {"Loadtable Handoff: Backup plate", MDHCTPLOADTABLE_MoveToBackupPosition, 5, N, 1},
    {"Loadtable Handoff: Start next sequence", MDHCTPLOADTABLE_NextSequenceStart, N, N, 1},
    {"Loadtable Handoff: Cups vac off", MDHCTPLOADTABLE_CupsVacOff, N, N, 1},
    {"Loadtable Handoff: Cups down", MDHCTPLOADTABLE_CupsDown, N, N, 1},
    {"Loadtable Handoff: End", nullptr, N, N, 0},
};

// The same backup check opens the grab. After a backup, row 1 first returns to the fetcher center
// and rejoins at row 2. Without one, the grab starts at row 2. A cancel found on row 4 jumps to
// End at row 6 and skips the move to the grab position.
const MDH_SequenceStep MDHCTPLOADTABLE_GRAB_TABLE[] = {
    {"Loadtable Grab: Check if backup was done", MDHCTPLOADTABLE_BackupRequiredCheck, 1, 2, 0},
    {"Loadtable Grab: Move back to fetcher center position", MDHCTPLOADTABLE_MoveToCenterPosition, 2, N, 1},
    {"Loadtable Grab: Prepare for grab", MDHCTPLOADTABLE_GrabPrepare, N, N, 1},
    {"Loadtable Grab: Handoff complete", MDHCTPLOADTABLE_HandoffComplete, N, N, 1},
    {"Loadtable Grab: Checking for cancel", MDHCTPLOADTABLE_CancelCheck, N, 6, 0},
    {"Loadtable Grab: Move to plate grab position", MDHCTPLOADTABLE_MoveToGrabPosition, N, N, 1},
    {"Loadtable Grab: End", nullptr, N, N, 0},
};

// After the operator presses the button, a cancel found on row 5 jumps to End at row 19. Rows 9
// (cups up) and 11 (vacuum retry) name row 1, the grab preparation, as their failure row. The
// vacuum verify on row 10 goes to row 12 on success or to the retry on row 11. The rest sets
// lights and the media flag, lowers the plate stop, moves to reacquire, releases the cups and
// moves to the grab position.
const MDH_SequenceStep MDHCTPLOADTABLE_MANUAL_GRAB_TABLE[] = {
    {"Loadtable Grab: Start next Sequence", MDHCTPLOADTABLE_NextSequenceStart, N, N, 1},
    {"Loadtable Grab: Prepare for grab", MDHCTPLOADTABLE_ManualGrabPrepare, N, N, 1},
    {"Loadtable Grab: Move to manual bypass plate grab position", MDHCTPLOADTABLE_MoveToBypassGrabPosition, N, N, 1},
    {"Loadtable Grab: Turning on \"waiting for media\" status lights", MDHCTPLOADTABLE_WaitingLightsOn, N, N, 1},
    {"Loadtable Grab: Waiting for button", MDHCTPLOADTABLE_GrabButtonWait, N, N, 1},
    {"Loadtable Grab: Checking for cancel", MDHCTPLOADTABLE_ManualCancelCheck, N, 19, 0},
    {"Loadtable Grab: Lock the pullout table", MDHCTPLOADTABLE_PulloutLock, N, N, 1},
    {"Loadtable Grab: Turning off \"waiting for media\" status lights", MDHCTPLOADTABLE_WaitingLightsOff, N, N, 1},
    {"Loadtable Grab: Cups vac on", MDHCTPLOADTABLE_CupsVacOn, N, N, 1},
    {"Loadtable Grab: Cups up", MDHCTPLOADTABLE_CupsUp, N, 1, 1},
    {"Loadtable Grab: Verify cups vac on", MDHCTPLOADTABLE_CupsVacOnVerify, 12, 11, 0},
    {"Loadtable Grab: Retry cups vac on", MDHCTPLOADTABLE_CupsVacOnRetry, N, 1, 1},
    {"Loadtable Grab: Turning on \"processing jobs\" status lights", MDHCTPLOADTABLE_ProcessingLightsOn, N, N, 1},
    {"Loadtable Grab: Set media on load table", MDHCTPLOADTABLE_MediaOnTableSet, N, N, 1},
    {"Loadtable Grab: Move to manual bypass plate grab position", MDHCTPLOADTABLE_PlateStopDown, N, N, 1},
    {"Loadtable Grab: Move to reacquire position", MDHCTPLOADTABLE_MoveToBypassReacquirePosition, N, N, 1},
    {"Loadtable Grab: Cups vac off", MDHCTPLOADTABLE_CupsVacOff, N, N, 1},
    {"Loadtable Grab: Cups down", MDHCTPLOADTABLE_CupsDown, N, N, 1},
    {"Loadtable Grab: Move to plate grab position", MDHCTPLOADTABLE_MoveToGrabPosition, N, N, 1},
    {"Loadtable Grab: End", nullptr, N, N, 0},
};

// A cancel found on row 1 jumps to Continue at row 12 and skips every motion. The vacuum verify on
// row 4 goes to row 6 on success or to the retry on row 5, which has policy 3. When no measure is
// needed, the check on row 7 jumps to the table-edge move on row 11. Otherwise the plate is
// measured and regrabbed first.
const MDH_SequenceStep MDHCTPLOADTABLE_LOAD_START_TABLE[] = {
    {"Loadtable Load: Prepare for load", MDHCTPLOADTABLE_LoadPrepare, N, N, 1},
    {"Loadtable Load: Checking for cancel", MDHCTPLOADTABLE_CancelCheck, N, 12, 0},
    {"Loadtable Load: Cups vac on", MDHCTPLOADTABLE_CupsVacOn, N, N, 1},
    {"Loadtable Load: Cups up", MDHCTPLOADTABLE_CupsUp, N, N, 1},
    {"Loadtable Load: Verify cups vac on", MDHCTPLOADTABLE_CupsVacOnVerify, 6, 5, 0},
    {"Loadtable Load: Retry cups vac on", MDHCTPLOADTABLE_CupsVacOnRetry, N, N, 3},
    {"Loadtable Load: Cups Neutral", MDHCTPLOADTABLE_CupsNeutral, N, N, 1},
    {"Loadtable Load: Check if plate measure required", MDHCTPLOADTABLE_MeasureRequiredCheck, N, 11, 0},
    {"Loadtable Load: Move to the plate measure position", MDHCTPLOADTABLE_MoveToMeasurePosition, N, N, 1},
    {"Loadtable Load: Measure plate", MDHCTPLOADTABLE_PlateMeasure, N, N, 1},
    {"Loadtable Load: Regrab plate", MDHCTPLOADTABLE_PlateRegrab, N, N, 1},
    {"Loadtable Load: Move to the table edge", MDHCTPLOADTABLE_MoveToTableEdge, N, N, 1},
    {"Loadtable Load: Continue", nullptr, N, N, 0},
};

// Three registration attempts fill rows 4-9, 10-17 and 18-25, and each ends in a verify branch
// that jumps to row 26 on success. The first verify fails to row 10. The second and third verify
// rows name row 18 as their failure row, and the third carries policy 1 instead of 0. A cancel
// found on row 2 goes to Continue at row 28. After the next sequence starts, the engine wait on
// row 27 reaches row 28 on confirmation and returns to row 10 on any false result. Each
// plate-register row uses policy 3.
const MDH_SequenceStep MDHCTPLOADTABLE_REGISTRATION_TABLE[] = {
    {"Loadtable Load: Verify cups vac on", MDHCTPLOADTABLE_CupsVacOnVerify, 2, 1, 0},
    {"Loadtable Load: Retry cups vac on", MDHCTPLOADTABLE_CupsVacOnRetry, N, N, 1},
    {"Loadtable Load: Checking for cancel", MDHCTPLOADTABLE_CancelCheck, N, 28, 0},
    {"Loadtable Load: Cups Neutral", MDHCTPLOADTABLE_CupsNeutral, N, N, 1},
    {"Loadtable Load: Move to registration position", MDHCTPLOADTABLE_MoveToRegistrationPosition, N, N, 1},
    {"Loadtable Load: Verify media is on loadtable", MDHCTPLOADTABLE_MediaOnTableVerify, N, N, 1},
    {"Loadtable Load: Plate centering unlock", MDHCTPLOADTABLE_CenteringUnlock, N, N, 1},
    {"Loadtable Load: Wiffle unlock (if dual plate)", MDHCTPLOADTABLE_WiffleUnlockIfDual, N, N, 1},
    {"Loadtable Load: Register the plate on the drum", MDHCTPLOADTABLE_PlateRegister, N, N, 3},
    {"Loadtable Load: Verify Registration", MDHCTPLOADTABLE_RegistrationVerifyStep, 26, 10, 0},
    {"Loadtable Load: Prepare For re-registration", MDHCTPLOADTABLE_ReRegistrationPrepare, N, N, 1},
    {"Loadtable Load: Cups Neutral", MDHCTPLOADTABLE_CupsNeutral, N, N, 1},
    {"Loadtable Load: Move to registration position", MDHCTPLOADTABLE_MoveToRegistrationPosition, N, N, 1},
    {"Loadtable Load: Verify media is on loadtable", MDHCTPLOADTABLE_MediaOnTableVerify, N, N, 1},
    {"Loadtable Load: Plate centering unlock", MDHCTPLOADTABLE_CenteringUnlock, N, N, 1},
    {"Loadtable Load: Wiffle unlock (if dual plate)", MDHCTPLOADTABLE_WiffleUnlockIfDual, N, N, 1},
    {"Loadtable Load: Register the plate on the drum", MDHCTPLOADTABLE_PlateRegister, N, N, 3},
    {"Loadtable Load: Verify Registration", MDHCTPLOADTABLE_RegistrationVerifyStep, 26, 18, 0},
    {"Loadtable Load: Prepare For re-registration", MDHCTPLOADTABLE_ReRegistrationPrepare, N, N, 1},
    {"Loadtable Load: Cups Neutral", MDHCTPLOADTABLE_CupsNeutral, N, N, 1},
    {"Loadtable Load: Move to registration position", MDHCTPLOADTABLE_MoveToRegistrationPosition, N, N, 1},
    {"Loadtable Load: Verify media is on loadtable", MDHCTPLOADTABLE_MediaOnTableVerify, N, N, 1},
    {"Loadtable Load: Plate centering unlock", MDHCTPLOADTABLE_CenteringUnlock, N, N, 1},
    {"Loadtable Load: Wiffle unlock (if dual plate)", MDHCTPLOADTABLE_WiffleUnlockIfDual, N, N, 1},
    {"Loadtable Load: Register the plate on the drum", MDHCTPLOADTABLE_PlateRegister, N, N, 3},
    {"Loadtable Load: Verify Registration", MDHCTPLOADTABLE_RegistrationVerifyStep, 26, 18, 1},
    {"Loadtable Load: Start next sequence", MDHCTPLOADTABLE_NextSequenceStart, N, N, 1},
    {"Loadtable Load: Wait for registration confirmation", MDHCTPLOADTABLE_RegistrationConfirmWait, 28, 10, 0},
    {"Loadtable Load: Continue", nullptr, N, N, 0},
};

// Straight run that releases the cups, clears the media flag, starts the next sequence, sets both
// locks, homes the table and returns it to the fetcher center.
const MDH_SequenceStep MDHCTPLOADTABLE_LOAD_END_TABLE[] = {
    {"Loadtable Load: Cups vac off", MDHCTPLOADTABLE_CupsVacOff, N, N, 1},
    {"Loadtable Load: Cups down", MDHCTPLOADTABLE_CupsDown, N, N, 1},
    {"Loadtable Load: Set media NOT on load table", MDHCTPLOADTABLE_MediaOffTableSet, N, N, 1},
    {"Loadtable Load: Start next Sequence", MDHCTPLOADTABLE_NextSequenceStart, N, N, 1},
    {"Loadtable Load: Plate centering lock", MDHCTPLOADTABLE_CenteringLock, N, N, 1},
    {"Loadtable Load: Wiffle lock", MDHCTPLOADTABLE_WiffleLock, N, N, 1},
    {"Loadtable Load: Load table home", MDHCTPLOADTABLE_Home, N, N, 1},
    {"Loadtable Load: Move to fetcher center position", MDHCTPLOADTABLE_MoveToCenterPosition, N, N, 1},
    {"Loadtable Load: End", nullptr, N, N, 0},
};

// When no removal is needed, the recovery check on row 0 jumps to row 32, leaving only the pullout
// unlock and End. When the pullout table is out, the verify on row 12 goes to row 14. When it is
// not, row 13 prompts and then jumps to row 15, skipping the eject button prompt. Row 20 goes to
// row 21 on either outcome. The away check on row 21 runs the retry block from row 22 on success
// and returns to row 12 on failure. That block repeats the same pattern (verify on 23 goes to 25
// or 24, prompt on 24 jumps to 26). Its last prompt on row 31 falls through to row 32 or fails
// back to row 1.
const MDH_SequenceStep MDHCTPLOADTABLE_REMOVE_TABLE[] = {
    {"Loadtable Remove: Check if recovery (plate remove) is required", MDHCTPLOADTABLE_RecoveryRequiredCheck, N, 32, 0},
    {"Loadtable Remove: Set media on load table", MDHCTPLOADTABLE_MediaOnTableSet, N, N, 1},
    {"Loadtable Remove: Check if remove possible", MDHCTPLOADTABLE_RemovePossibleCheck, N, N, 1},
    {"Loadtable Remove: Load table move home", MDHCTPLOADTABLE_MoveHome, N, N, 1},
    {"Loadtable Remove: Cups vac on", MDHCTPLOADTABLE_CupsVacOn, N, N, 1},
    {"Loadtable Remove: Cups up", MDHCTPLOADTABLE_CupsUp, N, N, 1},
    {"Loadtable Remove: Verify cups vac on", MDHCTPLOADTABLE_CupsVacOnVerify, 8, 7, 0},
    {"Loadtable Remove: Retry cups vac on", MDHCTPLOADTABLE_CupsVacOnRetry, N, N, 3},
    {"Loadtable Remove: Load table move to table edge", MDHCTPLOADTABLE_MoveToTableEdge, N, N, 1},
    {"Loadtable Remove: Cups vac off", MDHCTPLOADTABLE_CupsVacOff, N, N, 1},
    {"Loadtable Remove: Cups down", MDHCTPLOADTABLE_CupsDown, N, N, 1},
    {"Loadtable Remove: Jog to re-grab for eject", MDHCTPLOADTABLE_RegrabForEjectJog, N, N, 1},
    {"Loadtable Remove: Verify load table out", MDHCTPLOADTABLE_PulloutOutVerify, 14, 13, 0},
    {"Loadtable Remove: Prompt user to start removal process", MDHCTPLOADTABLE_RemovalStartPrompt, 15, N, 1},
    {"Loadtable Remove: Prompt user to start removal process", MDHCTPLOADTABLE_EjectButtonPrompt, N, N, 1},
    {"Loadtable Remove: Re-verify load table out", MDHCTPLOADTABLE_PulloutOutVerify, N, N, 1},
    {"Loadtable Remove: Eject Plate", MDHCTPLOADTABLE_PlateEject, N, N, 1},
    {"Loadtable Remove: Turn off operator intervention status lights", MDHCTPLOADTABLE_InterventionLightsOff, N, N, 1},
    {"Loadtable Remove: Cups vac off", MDHCTPLOADTABLE_AllCupsVacOff, N, N, 3},
    {"Loadtable Remove: Cups down", MDHCTPLOADTABLE_AllCupsDown, N, N, 3},
    {"Loadtable Remove: Prompt user to remove plate", MDHCTPLOADTABLE_PlateRemovePrompt, 21, 21, 1},
    {"Loadtable Remove: Check if the load table is at the away position", MDHCTPLOADTABLE_AwayPositionCheck, 22, 12, 0},
    {"Loadtable Remove (Retry): Jog to re-grab for eject", MDHCTPLOADTABLE_RegrabForEjectJog, N, N, 1},
    {"Loadtable Remove (Retry): Verify load table out", MDHCTPLOADTABLE_PulloutOutVerify, 25, 24, 0},
    {"Loadtable Remove (Retry): Prompt user to start removal process", MDHCTPLOADTABLE_RemovalStartPrompt, 26, N, 1},
    {"Loadtable Remove (Retry): Prompt user to start removal process", MDHCTPLOADTABLE_EjectButtonPrompt, N, N, 1},
    {"Loadtable Remove (Retry): Re-verify load table out", MDHCTPLOADTABLE_PulloutOutVerify, N, N, 1},
    {"Loadtable Remove (Retry): Eject Plate", MDHCTPLOADTABLE_PlateEject, N, N, 1},
    {"Loadtable Remove (Retry): Turn off operator intervention status lights", MDHCTPLOADTABLE_InterventionLightsOff, N, N, 1},
    {"Loadtable Remove (Retry): Cups vac off", MDHCTPLOADTABLE_AllCupsVacOff, N, N, 3},
    {"Loadtable Remove (Retry): Cups down", MDHCTPLOADTABLE_AllCupsDown, N, N, 3},
    {"Loadtable Remove (Retry): Prompt user to remove plate", MDHCTPLOADTABLE_PlateRemovePrompt, N, 1, 1},
    {"Loadtable Remove: Unlock the pullout table", MDHCTPLOADTABLE_PulloutUnlock, N, N, 1},
    {"Loadtable Remove: End", nullptr, N, N, 0},
};

// When no plate is on the table, the absence check on row 0 jumps to row 25 and skips the whole
// eject part. Otherwise it continues at row 1. Rows 1-24 follow the remove table's pattern with
// their own numbers: verify on 5 goes to 7 or 6, the prompt on 6 jumps to 8, the away check on 14
// goes to 15 or back to 5, the retry verify on 16 goes to 18 or 17, and the prompt on 17 jumps to
// 19. The last prompt on row 24 falls through to row 25 or fails back to row 1. From row 25 onward
// the table marks registration failed, releases the cups, sets the locks, homes and centers the
// table, unlocks the pullout table and lowers the plate stop.
const MDH_SequenceStep MDHCTPLOADTABLE_RELEASE_TABLE[] = {
    {"Loadtable Release: Check for plate on load table", MDHCTPLOADTABLE_PlateAbsentCheck, 25, 1, 0},
    {"Loadtable Release: Check if remove possible", MDHCTPLOADTABLE_RemovePossibleCheck, N, N, 1},
    {"Loadtable Release: Cups vac off", MDHCTPLOADTABLE_AllCupsVacOff, N, N, 1},
    {"Loadtable Release: Cups down", MDHCTPLOADTABLE_AllCupsDown, N, N, 1},
    {"Loadtable Release: Re-grab for eject", MDHCTPLOADTABLE_RegrabForEject, N, N, 1},
    {"Loadtable Release: Verify load table out", MDHCTPLOADTABLE_PulloutOutVerify, 7, 6, 0},
    {"Loadtable Release: Prompt user to start removal process", MDHCTPLOADTABLE_RemovalStartPrompt, 8, N, 1},
    {"Loadtable Release: Prompt user to start removal process", MDHCTPLOADTABLE_EjectButtonPrompt, N, N, 1},
    {"Loadtable Release: Re-verify load table out", MDHCTPLOADTABLE_PulloutOutVerify, N, N, 1},
    {"Loadtable Release: Eject Plate", MDHCTPLOADTABLE_PlateEject, N, N, 1},
    {"Loadtable Release: Turn off operator intervention status lights", MDHCTPLOADTABLE_InterventionLightsOff, N, N, 1},
    {"Loadtable Release: Cups vac off", MDHCTPLOADTABLE_AllCupsVacOff, N, N, 3},
    {"Loadtable Release: Cups down", MDHCTPLOADTABLE_AllCupsDown, N, N, 3},
    {"Loadtable Release: Prompt user to remove plate", MDHCTPLOADTABLE_PlateRemovePrompt, 14, 14, 1},
    {"Loadtable Release: Check if the load table is at the away position", MDHCTPLOADTABLE_AwayPositionCheck, 15, 5, 0},
    {"Loadtable Release (Retry): Jog to re-grab for eject", MDHCTPLOADTABLE_RegrabForEjectJog, N, N, 1},
    {"Loadtable Release (Retry): Verify load table out", MDHCTPLOADTABLE_PulloutOutVerify, 18, 17, 0},
    {"Loadtable Release (Retry): Prompt user to start removal process", MDHCTPLOADTABLE_RemovalStartPrompt, 19, N, 1},
    {"Loadtable Release (Retry): Prompt user to start removal process", MDHCTPLOADTABLE_EjectButtonPrompt, N, N, 1},
    {"Loadtable Release (Retry): Re-verify load table out", MDHCTPLOADTABLE_PulloutOutVerify, N, N, 1},
    {"Loadtable Release (Retry): Eject Plate", MDHCTPLOADTABLE_PlateEject, N, N, 1},
    {"Loadtable Release (Retry): Turn off operator intervention status lights", MDHCTPLOADTABLE_InterventionLightsOff, N, N, 1},
    {"Loadtable Release (Retry): Cups vac off", MDHCTPLOADTABLE_AllCupsVacOff, N, N, 3},
    {"Loadtable Release (Retry): Cups down", MDHCTPLOADTABLE_AllCupsDown, N, N, 3},
    {"Loadtable Release (Retry): Prompt user to remove plate", MDHCTPLOADTABLE_PlateRemovePrompt, N, 1, 1},
    {"Loadtable Release: Set registration failed to allow the engine to cleanup (if required)", MDHCTPLOADTABLE_RegistrationFailedSet, N, N, 1},
    {"Loadtable Release: Cups vac off", MDHCTPLOADTABLE_AllCupsVacOff, N, N, 3},
    {"Loadtable Release: Cups down", MDHCTPLOADTABLE_AllCupsDown, N, N, 3},
    {"Loadtable Release: Plate centering lock", MDHCTPLOADTABLE_CenteringLock, N, N, 3},
    {"Loadtable Release: Wiffle lock", MDHCTPLOADTABLE_WiffleLock, N, N, 3},
    {"Loadtable Release: Load table move home", MDHCTPLOADTABLE_MoveHome, N, N, 1},
    {"Loadtable Release: Load table home", MDHCTPLOADTABLE_Home, N, N, 1},
    {"Loadtable Release: Move to fetcher center position", MDHCTPLOADTABLE_MoveToCenterPosition, N, N, 1},
    {"Loadtable Release: Unlock the pullout table", MDHCTPLOADTABLE_PulloutUnlock, N, N, 1},
    {"Loadtable Release: Plate stop down", MDHCTPLOADTABLE_PlateStopDown, N, N, 1},
    {"Loadtable Release: End", nullptr, N, N, 0},
};

// Runs straight through, matching the release table's rows from 25 onward, with both light-off
// steps added and no eject part. The cup and lock rows use policy 3, and the rest suspend on
// failure.
const MDH_SequenceStep MDHCTPLOADTABLE_CLEANUP_RELEASE_TABLE[] = {
    {"Loadtable Release: Set registration failed to allow the engine to cleanup (if required)", MDHCTPLOADTABLE_RegistrationFailedSet, N, N, 1},
    {"Loadtable Release: Turn off operator intervention status lights", MDHCTPLOADTABLE_InterventionLightsOff, N, N, 1},
    {"Loadtable Release: Turn off waiting for media lights", MDHCTPLOADTABLE_WaitingLightsOff, N, N, 1},
    {"Loadtable Release: Cups vac off", MDHCTPLOADTABLE_AllCupsVacOff, N, N, 3},
    {"Loadtable Release: Cups down", MDHCTPLOADTABLE_AllCupsDown, N, N, 3},
    {"Loadtable Release: Plate centering lock", MDHCTPLOADTABLE_CenteringLock, N, N, 3},
    {"Loadtable Release: Wiffle lock", MDHCTPLOADTABLE_WiffleLock, N, N, 3},
    {"Loadtable Release: Load table move home", MDHCTPLOADTABLE_MoveHome, N, N, 1},
    {"Loadtable Release: Load table home", MDHCTPLOADTABLE_Home, N, N, 1},
    {"Loadtable Release: Move to fetcher center position", MDHCTPLOADTABLE_MoveToCenterPosition, N, N, 1},
    {"Loadtable Release: Unlock the pullout table", MDHCTPLOADTABLE_PulloutUnlock, N, N, 1},
    {"Loadtable Release: Plate stop down", MDHCTPLOADTABLE_PlateStopDown, N, N, 1},
    {"Loadtable Release: End", nullptr, N, N, 0},
};

// Sets both locks, moves to the ideal registration position and grips. The vacuum verify on row 5
// goes to row 7 on success or to the retry on row 6, which has policy 3. The cups then go to
// neutral before the sensors are calibrated.
const MDH_SequenceStep MDHCTPLOADTABLE_CALIBRATE_TABLE[] = {
    {"Loadtable Calibrate: Plate centering lock", MDHCTPLOADTABLE_CenteringLock, N, N, 1},
    {"Loadtable Calibrate: Wiffle lock", MDHCTPLOADTABLE_WiffleLock, N, N, 1},
    {"Loadtable Calibrate: Move to the ideal registration position", MDHCTPLOADTABLE_MoveToIdealRegistrationPosition, N, N, 1},
    {"Loadtable Calibrate: Cups vac on", MDHCTPLOADTABLE_CupsVacOn, N, N, 1},
    {"Loadtable Calibrate: Cups up", MDHCTPLOADTABLE_CupsUp, N, N, 1},
    {"Loadtable Calibrate: Verify cups vac on", MDHCTPLOADTABLE_CupsVacOnVerify, 7, 6, 0},
    {"Loadtable Calibrate: Retry cups vac on", MDHCTPLOADTABLE_CupsVacOnRetry, N, N, 3},
    {"Loadtable Calibrate: Cups neutral", MDHCTPLOADTABLE_CupsNeutral, N, N, 1},
    {"Loadtable Calibrate: Calibrate loadtable sensors", MDHCTPLOADTABLE_SensorsCalibrate, N, N, 1},
    {"Loadtable Calibrate: End", nullptr, N, N, 0},
};

// When the doors were opened, the verify on row 0 jumps to row 2 and triggers cleanup at once.
// Otherwise row 1 first checks that no plate is on the table.
const MDH_SequenceStep MDHCTPLOADTABLE_MEDIA_REMOVED_TABLE[] = {
    {"Loadtable Media Removed: Verify door(s) opened", MDHCTPLOADTABLE_DoorsOpenedVerify, 2, 1, 0},
    {"Loadtable Media Removed: Check for plate on load table", MDHCTPLOADTABLE_PlateAbsentCheck, N, N, 1},
    {"Loadtable Media Removed: Trigger cleanup", MDHCTPLOADTABLE_TriggerCleanup, N, N, 1},
    {"Loadtable Media Removed: End", nullptr, N, N, 0},
};
// clang-format on

void MDHCTPLOADTABLE_TablesCheck() {
    // Passes each of the fifteen tables to MDHCORE_SequenceTableCheck in one pass. Only tables
    // named in this list are checked.
    for (const MDH_SequenceStep* table :
         {MDHCTPLOADTABLE_DUMMY_TABLE, MDHCTPLOADTABLE_INIT_TABLE,
          MDHCTPLOADTABLE_HANDOFF_PREPARE_TABLE, MDHCTPLOADTABLE_HANDOFF_NEUTRAL_TABLE,
          MDHCTPLOADTABLE_HANDOFF_END_TABLE, MDHCTPLOADTABLE_GRAB_TABLE,
          MDHCTPLOADTABLE_MANUAL_GRAB_TABLE, MDHCTPLOADTABLE_LOAD_START_TABLE,
          MDHCTPLOADTABLE_REGISTRATION_TABLE, MDHCTPLOADTABLE_LOAD_END_TABLE,
          MDHCTPLOADTABLE_REMOVE_TABLE, MDHCTPLOADTABLE_RELEASE_TABLE,
          MDHCTPLOADTABLE_CLEANUP_RELEASE_TABLE, MDHCTPLOADTABLE_CALIBRATE_TABLE,
          MDHCTPLOADTABLE_MEDIA_REMOVED_TABLE})
        MDHCORE_SequenceTableCheck(table);
}
