// The unload table's eight step tables.

#include "autoloader/mdhctp/mdhctp_unloadtable.h"

namespace {

// Defines the eight step tables of the unload table: init, release, media removed, one full
// unload, and the start, grab, handoff and rotate pieces of an unload. A row without a step
// function closes each table, labelled End or Continue. Branch rows, with policy 0 and a step
// function, name their success and failure rows as zero-based indices into their own table, so
// adding or removing a row above a target means renumbering it. Every other row leaves both at N
// and passes to the next row; policy 3 there, for instance, allows up to two retries.
constexpr s16 N = MDH_STEP_NONE;

} // namespace

// Columns: step text, step function (none: the end), success row (N: the
// next), failure row (N: none), policy (0 branch, 1 suspend, 2.. retry 1..).
// clang-format off
const MDH_SequenceStep MDHCTPUNLOADTABLE_INIT_TABLE[] = {
    {"Unloadtable Init: Check for plate on unload table", MDHCTPUNLOADTABLE_PlateAbsentCheck, N, N, 1},
    {"Unloadtable Init: Check for plate deflector on", MDHCTPUNLOADTABLE_DeflectorCheck, N, N, 1},
    {"Unloadtable Init: Untilt table", MDHCTPUNLOADTABLE_Untilt, N, N, 3},
    {"Unloadtable Init: Start next sequence", MDHCTPUNLOADTABLE_NextSequenceStart, N, N, 1},
    {"Unloadtable Init: Center cups vac off", MDHCTPUNLOADTABLE_CenterCupsVacOff, N, N, 3},
    {"Unloadtable Init: Left cups vac off", MDHCTPUNLOADTABLE_LeftCupsVacOff, N, N, 3},
    {"Unloadtable Init: Right cups vac off", MDHCTPUNLOADTABLE_RightCupsVacOff, N, N, 3},
    {"Unloadtable Init: Center cups down", MDHCTPUNLOADTABLE_CenterCupsDown, N, N, 3},
    {"Unloadtable Init: Left cups down", MDHCTPUNLOADTABLE_LeftCupsDown, N, N, 3},
    {"Unloadtable Init: Right cups down", MDHCTPUNLOADTABLE_RightCupsDown, N, N, 3},
    {"Unloadtable Init: Unrotate center cups (if installed)", MDHCTPUNLOADTABLE_CenterCupsUnrotate, N, N, 3},
    {"Unloadtable Init: Stepper hardware Reset", MDHCTPUNLOADTABLE_StepperReset, N, N, 3},
    {"Unloadtable Init: Unload table Home", MDHCTPUNLOADTABLE_Home, N, N, 1},
    {"Unloadtable Init: End", nullptr, N, N, 0},
};

// The tilt is only started here, so preparing and moving to the grab position overlap it; row 3
// then waits for the tilt, with policy 3 allowing two retries. The table ends with Continue, as do
// the grab and handoff pieces, where init, release, media removed, the full unload and rotate end
// with End.
const MDH_SequenceStep MDHCTPUNLOADTABLE_UNLOAD_START_TABLE[] = {
    {"Unloadtable Unload: Start tilt table", MDHCTPUNLOADTABLE_TiltNoWait, N, N, 1},
    {"Unloadtable Unload: Prepare for unload", MDHCTPUNLOADTABLE_UnloadPrepare, N, N, 1},
    {"Unloadtable Unload: Move to plate grab position", MDHCTPUNLOADTABLE_MoveToGrabPosition, N, N, 1},
    {"Unloadtable Unload: Verify table tilted", MDHCTPUNLOADTABLE_Tilt, N, N, 3},
    {"Unloadtable Unload: Continue", nullptr, N, N, 0},
};

// Row 4 branches: a verified vacuum jumps to row 6, the tilt jog, skipping the retry, while a
// failed one goes to row 5, whose retry then falls through to row 6.
const MDH_SequenceStep MDHCTPUNLOADTABLE_UNLOAD_GRAB_TABLE[] = {
    {"Unloadtable Unload: Set media on unloadtable", MDHCTPUNLOADTABLE_MediaOnTableSet, N, N, 1},
    {"Unloadtable Unload: Set media not in engine", MDHCTPUNLOADTABLE_MediaNotInEngineSet, N, N, 1},
    {"Unloadtable Unload: Start cups vac on", MDHCTPUNLOADTABLE_CupsVacOn, N, N, 1},
    {"Unloadtable Unload: Cups up", MDHCTPUNLOADTABLE_CupsUp, N, N, 3},
    {"Unloadtable Unload: Verify cups vac on", MDHCTPUNLOADTABLE_CupsVacOnVerify, 6, 5, 0},
    {"Unloadtable Unload: Retry cups vac on", MDHCTPUNLOADTABLE_CupsVacOnRetry, N, N, 3},
    {"Unloadtable Unload: Jog the table tilt distance", MDHCTPUNLOADTABLE_TiltDistanceJog, N, N, 1},
    {"Unloadtable Unload: Continue", nullptr, N, N, 0},
};

// Rows 0 to 6 repeat the grab table and rows 7, 8 and 10 to 12 the start of the handoff table. Row
// 9 branches: a plate that needs rotating goes on to row 10, the rough move, and one that does not
// jumps to row 20, the move to eject, skipping the whole rotate-and-regrab run of rows 10 to 19.
const MDH_SequenceStep MDHCTPUNLOADTABLE_UNLOAD_TABLE[] = {
    {"Unloadtable Unload: Set media on unloadtable", MDHCTPUNLOADTABLE_MediaOnTableSet, N, N, 1},
    {"Unloadtable Unload: Set media not in engine", MDHCTPUNLOADTABLE_MediaNotInEngineSet, N, N, 1},
    {"Unloadtable Unload: Start cups vac on", MDHCTPUNLOADTABLE_CupsVacOn, N, N, 1},
    {"Unloadtable Unload: Cups up", MDHCTPUNLOADTABLE_CupsUp, N, N, 3},
    {"Unloadtable Unload: Verify cups vac on", MDHCTPUNLOADTABLE_CupsVacOnVerify, 6, 5, 0},
    {"Unloadtable Unload: Retry cups vac on", MDHCTPUNLOADTABLE_CupsVacOnRetry, N, N, 3},
    {"Unloadtable Unload: Jog the table tilt distance", MDHCTPUNLOADTABLE_TiltDistanceJog, N, N, 1},
    {"Unloadtable Unload: Handoff complete", MDHCTPUNLOADTABLE_HandoffComplete, N, N, 1},
    {"Unloadtable Unload: Untilt table", MDHCTPUNLOADTABLE_Untilt, N, N, 3},
    {"Unloadtable Unload: Check if rotate required", MDHCTPUNLOADTABLE_RotateRequiredCheck, 10, 20, 0},
    {"Unloadtable Unload: Move to rotate position (rough)", MDHCTPUNLOADTABLE_MoveToRotatePositionRough, N, N, 1},
    {"Unloadtable Unload: Reacquire plate center (if required)", MDHCTPUNLOADTABLE_PlateCenterReacquire, N, N, 1},
    {"Unloadtable Unload: Move to rotate position", MDHCTPUNLOADTABLE_MoveToRotatePosition, N, N, 1},
    {"Unloadtable Unload: Rotate plate", MDHCTPUNLOADTABLE_CenterCupsRotate, N, N, 3},
    {"Unloadtable Unload: Cups vac off", MDHCTPUNLOADTABLE_CenterCupsVacOff, N, N, 3},
    {"Unloadtable Unload: Cups down", MDHCTPUNLOADTABLE_CenterCupsDown, N, N, 3},
    {"Unloadtable Unload: Cups unrotate", MDHCTPUNLOADTABLE_CenterCupsUnrotate, N, N, 3},
    {"Unloadtable Unload: Start cups vac on", MDHCTPUNLOADTABLE_CenterCupsVacOnNoWait, N, N, 1},
    {"Unloadtable Unload: Cups up", MDHCTPUNLOADTABLE_CenterCupsUp, N, N, 3},
    {"Unloadtable Unload: Verify cups vac on", MDHCTPUNLOADTABLE_CenterCupsVacOn, N, N, 3},
    {"Unloadtable Unload: Move to eject position", MDHCTPUNLOADTABLE_MoveToEjectPosition, N, N, 1},
    {"Unloadtable Unload: Cups vac off", MDHCTPUNLOADTABLE_CupsVacOff, N, N, 1},
    {"Unloadtable Unload: Cups down", MDHCTPUNLOADTABLE_CupsDown, N, N, 1},
    {"Unloadtable Unload: Move to home position", MDHCTPUNLOADTABLE_MoveHome, N, N, 1},
    {"Unloadtable Unload: End", nullptr, N, N, 0},
};

// Runs the same handoff, untilt and rotate-position moves as rows 7 to 12 of the full unload
// table, without the rotate check, then releases all cups rather than the center cups only.
const MDH_SequenceStep MDHCTPUNLOADTABLE_UNLOAD_HANDOFF_TABLE[] = {
    {"Unloadtable Unload: Handoff complete", MDHCTPUNLOADTABLE_HandoffComplete, N, N, 1},
    {"Unloadtable Unload: Untilt table", MDHCTPUNLOADTABLE_Untilt, N, N, 3},
    {"Unloadtable Unload: Move to rotate position (rough)", MDHCTPUNLOADTABLE_MoveToRotatePositionRough, N, N, 1},
    {"Unloadtable Unload: Reacquire plate center (if required)", MDHCTPUNLOADTABLE_PlateCenterReacquire, N, N, 1},
    {"Unloadtable Unload: Move to rotate position", MDHCTPUNLOADTABLE_MoveToRotatePosition, N, N, 1},
    {"Unloadtable Unload: Cups vac off", MDHCTPUNLOADTABLE_CupsVacOff, N, N, 1},
    {"Unloadtable Unload: Cups down", MDHCTPUNLOADTABLE_CupsDown, N, N, 1},
    {"Unloadtable Unload: Continue", nullptr, N, N, 0},
};

// The center cups lift the plate, rotate it, set it down, unrotate and lift it again before the
// move to eject; the release after ejecting uses the center-cup steps with policy 3, where the
// full unload table drops all cups with policy 1.
const MDH_SequenceStep MDHCTPUNLOADTABLE_UNLOAD_ROTATE_TABLE[] = {
    {"Unloadtable Unload: Start center cups vac on", MDHCTPUNLOADTABLE_CenterCupsVacOnNoWait, N, N, 1},
    {"Unloadtable Unload: Center cups up", MDHCTPUNLOADTABLE_CenterCupsUp, N, N, 3},
    {"Unloadtable Unload: Verify center cups vac on", MDHCTPUNLOADTABLE_CenterCupsVacOn, N, N, 3},
    {"Unloadtable Unload: Rotate plate", MDHCTPUNLOADTABLE_CenterCupsRotate, N, N, 3},
    {"Unloadtable Unload: Cups vac off", MDHCTPUNLOADTABLE_CenterCupsVacOff, N, N, 3},
    {"Unloadtable Unload: Cups down", MDHCTPUNLOADTABLE_CenterCupsDown, N, N, 3},
    {"Unloadtable Unload: Cups unrotate", MDHCTPUNLOADTABLE_CenterCupsUnrotate, N, N, 3},
    {"Unloadtable Unload: Start cups vac on", MDHCTPUNLOADTABLE_CenterCupsVacOnNoWait, N, N, 1},
    {"Unloadtable Unload: Cups up", MDHCTPUNLOADTABLE_CenterCupsUp, N, N, 3},
    {"Unloadtable Unload: Verify cups vac on", MDHCTPUNLOADTABLE_CenterCupsVacOn, N, N, 3},
    {"Unloadtable Unload: Move to eject position", MDHCTPUNLOADTABLE_MoveToEjectPosition, N, N, 1},
    {"Unloadtable Unload: Center cups vac off", MDHCTPUNLOADTABLE_CenterCupsVacOff, N, N, 3},
    {"Unloadtable Unload: Center cups down", MDHCTPUNLOADTABLE_CenterCupsDown, N, N, 3},
    {"Unloadtable Unload: Move to home position", MDHCTPUNLOADTABLE_MoveHome, N, N, 1},
    {"Unloadtable Unload: End", nullptr, N, N, 0},
};

// Matches the init table except that it neither starts the next sequence after untilting nor
// resets the stepper hardware before homing.
const MDH_SequenceStep MDHCTPUNLOADTABLE_RELEASE_TABLE[] = {
    {"Unloadtable Release: Check for plate on unload table", MDHCTPUNLOADTABLE_PlateAbsentCheck, N, N, 1},
    {"Unloadtable Release: Check for plate deflector on", MDHCTPUNLOADTABLE_DeflectorCheck, N, N, 1},
    {"Unloadtable Release: Untilt table", MDHCTPUNLOADTABLE_Untilt, N, N, 3},
    {"Unloadtable Release: Center cups vac off", MDHCTPUNLOADTABLE_CenterCupsVacOff, N, N, 3},
    {"Unloadtable Release: Left cups vac off", MDHCTPUNLOADTABLE_LeftCupsVacOff, N, N, 3},
    {"Unloadtable Release: Right cups vac off", MDHCTPUNLOADTABLE_RightCupsVacOff, N, N, 3},
    {"Unloadtable Release: Center cups down", MDHCTPUNLOADTABLE_CenterCupsDown, N, N, 3},
    {"Unloadtable Release: Left cups down", MDHCTPUNLOADTABLE_LeftCupsDown, N, N, 3},
    {"Unloadtable Release: Right cups down", MDHCTPUNLOADTABLE_RightCupsDown, N, N, 3},
    {"Unloadtable Release: Unrotate center cups", MDHCTPUNLOADTABLE_CenterCupsUnrotate, N, N, 3},
    {"Unloadtable Release: Unload table Home", MDHCTPUNLOADTABLE_Home, N, N, 1},
    {"Unloadtable Release: End", nullptr, N, N, 0},
};

// Row 0 branches: opened doors jump straight to row 2 and trigger cleanup, while doors not opened
// go to row 1 for the plate-absent check first, which then falls through to row 2.
const MDH_SequenceStep MDHCTPUNLOADTABLE_MEDIA_REMOVED_TABLE[] = {
    {"Unloadtable Media Removed: Verify door(s) opened", MDHCTPUNLOADTABLE_DoorsOpenedVerify, 2, 1, 0},
    {"Unloadtable Media Removed: Check for plate on unload table", MDHCTPUNLOADTABLE_PlateAbsentCheck, N, N, 1},
    {"Unloadtable Media Removed: Trigger cleanup", MDHCTPUNLOADTABLE_TriggerCleanup, N, N, 1},
    {"Unloadtable Media Removed: End", nullptr, N, N, 0},
};
// clang-format on
