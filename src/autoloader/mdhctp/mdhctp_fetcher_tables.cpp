// The fetcher's step tables: its initialisations, the plate path from the
// picker's trigger to the handoff onto the load table and back, and the
// release and media-removed tables.

#include "autoloader/mdhctp/mdhctp_fetcher.h"
#include "autoloader/mdhctp/mdhctp_handoff.h"

namespace {

// N marks an empty success or failure cell: on success the table falls through to the next row,
// and on failure no row is named. Rows count from 0. In the Init table, row 22 waits for the
// slipsheet to be removed. When it fails it goes back to row 21, so the rollers-on step runs again
// before the next wait. By the column key, the many policy-3 rows get two retries and the policy-1
// rows suspend. The table ends at a row with no step function, after the compactor on/off pair.
constexpr s16 N = MDH_STEP_NONE;

} // namespace

// Columns: step text, step function (none: the end), success row (N: the
// next), failure row (N: none), policy (0 branch, 1 suspend, 2.. retry 1..).
// clang-format off
const MDH_SequenceStep MDHCTPFETCHER_INIT_TABLE[] = {
    {"Fetcher Init: Plate vacuum off", MDHCTPFETCHER_VacuumOff, N, N, 3},
    {"Fetcher Init: Vacuum cups down", MDHCTPFETCHER_CupsDown, N, N, 3},
    {"Fetcher Init: Check for plate on fetcher", MDHCTPFETCHER_PlateOnFetcherCheck, N, N, 1},
    {"Fetcher Init: Slipsheet wedgemaster up", MDHCTPFETCHER_WedgeUp, N, N, 3},
    {"Fetcher Init: Slipsheet inner cup down", MDHCTPFETCHER_InnerCupDown, N, N, 3},
    {"Fetcher Init: Slipsheet outer cup down", MDHCTPFETCHER_OuterCupDown, N, N, 3},
    {"Fetcher Init: Slipsheet vacuum off", MDHCTPFETCHER_SsVacuumOff, N, N, 3},
    {"Fetcher Init: Slipsheet ejector off", MDHCTPFETCHER_EjectorOff, N, N, 3},
    {"Fetcher Init: Fetcher airjet off", MDHCTPFETCHER_AirjetOff, N, N, 3},
    {"Fetcher Init: Plenum airjet off", MDHCTPFETCHER_PlenumAirjetOff, N, N, 3},
    {"Fetcher Init: Plate separator off", MDHCTPFETCHER_PlenumSeparatorOffStep, N, N, 3},
    {"Fetcher Init: Plate float off", MDHCTPFETCHER_PlenumFloatOffStep, N, N, 3},
    {"Fetcher Init: Plate float motor off", MDHCTPFETCHER_PlenumFloatMotorOffStep, N, N, 3},
    {"Fetcher Init: Slipsheet mirror in", MDHCTPFETCHER_PlenumSsMirrorRetractStep, N, N, 3},
    {"Fetcher Init: SSR roller off", MDHCTPFETCHER_RollerOff, N, N, 3},
    {"Fetcher Init: SSR roller close", MDHCTPFETCHER_RollerClose, N, N, 3},
    {"Fetcher Init: Update SSR user interface lights", MDHCTPFETCHER_BinLightsUpdate, N, N, 1},
    {"Fetcher Init: Stepper hardware Reset", MDHCTPFETCHER_HardwareReset, N, N, 1},
    {"Fetcher Init: Stepper direction set", MDHCTPFETCHER_DirectionModeSet, N, N, 1},
    {"Fetcher Init: Fetcher away", MDHCTPFETCHER_AwayOrHomePark, N, N, 1},
    {"Fetcher Init: Clear the unloadtable interference flag", MDHCTPFETCHER_UnloadTableFlagClear, N, N, 1},
    {"Fetcher Init: Turn the slipsheet roller on (if required)", MDHCTPFETCHER_RollersOn, N, N, 1},
    {"Fetcher Init: Wait for slipsheet to be removed and then turn the roller off", MDHCTPFETCHER_RollersOffWaitInit, N, 21, 1},
    {"Fetcher Init: SSR compactor on", MDHCTPFETCHER_CompactorOn, N, N, 3},
    {"Fetcher Init: SSR compactor off", MDHCTPFETCHER_CompactorOff, N, N, 3},
    {"Fetcher Init: Continue", nullptr, N, N, 0},
};

// Rows count from 0. If row 5 (verify) succeeds, the table jumps to row 9 and skips the second
// home-and-calibrate try in rows 6 to 8. If row 5 fails, it goes to row 6. Row 8 names row 6 as
// its failure row under the suspend policy. The zone is obtained in row 0, before any motion, and
// released in row 11, after the last move and the lights.
const MDH_SequenceStep MDHCTPFETCHER_INIT_CALIBRATE_TABLE[] = {
    {"Fetcher Init: Obtain control over the cassette interference zone", MDHCTPFETCHER_ZoneObtain, N, N, 1},
    {"Fetcher Init: Verify cassette safe", MDHCTPFETCHER_PickPositionSafeVerify, N, N, 1},
    {"Fetcher Init: Move to home position", MDHCTPFETCHER_HomeParkInitMove, N, N, 1},
    {"Fetcher Init: Home", MDHCTPFETCHER_Home, N, N, 1},
    {"Fetcher Init: Calibrate plate width measure window", MDHCTPFETCHER_WidthWindowCalibrate, N, N, 1},
    {"Fetcher Init: Verify calibration", MDHCTPFETCHER_CalibrationVerify, 9, 6, 0},
    {"Fetcher Init: Home", MDHCTPFETCHER_Home, N, N, 1},
    {"Fetcher Init: Calibrate plate width measure window", MDHCTPFETCHER_WidthWindowCalibrate, N, N, 1},
    {"Fetcher Init: Verify calibration", MDHCTPFETCHER_CalibrationVerify, N, 6, 1},
    {"Fetcher Init: Move to home park position", MDHCTPFETCHER_HomeParkInitMove, N, N, 1},
    {"Fetcher Init: Set the SSR lights to the \"ok to open\" state", MDHCTPFETCHER_BinLightsOkToOpen, N, N, 1},
    {"Fetcher Init: Release control over the cassette interference zone", MDHCTPFETCHER_ZoneRelease, N, N, 1},
    {"Fetcher Init: End", nullptr, N, N, 0},
};

// Row 0 waits for the picker to set the fetcher trigger word to FETCH
// (MDHCTPFETCHER_PickerTriggerWait). If the wait fails, the table jumps to row 2 (End) without
// preparing. Row 1 is retried twice under policy 3.
const MDH_SequenceStep MDHCTPFETCHER_PREPARE_TABLE[] = {
    {"Fetcher Prepare: Wait for 'fetch prepare' trigger from picker", MDHCTPFETCHER_PickerTriggerWait, N, 2, 0},
    {"Fetcher Prepare: Prepare for fetch", MDHCTPFETCHER_FetchPrepare, N, N, 3},
    {"Fetcher Prepare: End", nullptr, N, N, 0},
};

// Rows count from 0. Rows 0 and 1 each jump to row 7 (End) on failure, which skips every move. Row
// 5 jumps straight to End when a plate is on the fetcher. Otherwise it falls into row 6, which
// parks the fetcher at the home park position before End.
const MDH_SequenceStep MDHCTPFETCHER_PLATE_CHECK_TABLE[] = {
    {"Fetcher Plate Check: Check if required", MDHCTPFETCHER_PlateCheckRequiredCheck, N, 7, 0},
    {"Fetcher Plate Check: Check for no plate in cassette", MDHCTPFETCHER_NoPlateCheck, N, 7, 0},
    {"Fetcher Plate Check: Move to the slider engage position", MDHCTPFETCHER_SliderEngagePositionMoveStep, N, N, 1},
    {"Fetcher Plate Check: Move to the home position", MDHCTPFETCHER_HomePositionMove, N, N, 1},
    {"Fetcher Plate Check: Home (re-zero) the stepper", MDHCTPFETCHER_HomeMove, N, N, 1},
    {"Fetcher Plate Check: Verify plate on fetcher", MDHCTPFETCHER_PlatePickedVerify, 7, 6, 0},
    {"Fetcher Plate Check: No Plate detected by fetcher, move back to the home park position", MDHCTPFETCHER_HomeParkNoPlateMove, N, N, 1},
    {"Fetcher Plate Check: End", nullptr, N, N, 0},
};

// When row 0 (disposal required) fails, the table jumps to row 2, so the rollers are not opened
// but the move to the pick position still runs.
const MDH_SequenceStep MDHCTPFETCHER_GRAB_TABLE[] = {
    {"Fetcher Grab: Check if slipsheet disposal required", MDHCTPFETCHER_DisposalRequiredCheck, N, 2, 0},
    {"Fetcher Grab: Start slipsheet rollers open", MDHCTPFETCHER_RollerOpenNoWait, N, N, 1},
    {"Fetcher Grab: Move to pick position", MDHCTPFETCHER_PickPositionMoveStep, N, N, 1},
    {"Fetcher Grab: End", nullptr, N, N, 0},
};

// Rows count from 0. When row 6 (disposal required) fails, the table jumps to row 8, which skips
// only the rollers-on step; the zone release in row 8 runs in both cases. Row 9 always sets the
// cassette word to DONE, and row 10 always sends the handoff-complete message. Both happen before
// the load table is checked and before the fetcher moves to the handoff position.
const MDH_SequenceStep MDHCTPFETCHER_FETCH_SINGLE_TABLE[] = {
    {"Fetcher Fetch: Verify unload table clear", MDHCTPFETCHER_UnloadTableClearVerify, N, N, 1},
    {"Fetcher Fetch: Set the unload table interference flag", MDHCTPFETCHER_UnloadTableFlagSet, N, N, 1},
    {"Fetcher Fetch: Set media on fetcher", MDHCTPFETCHER_MediaOnSet, N, N, 1},
    {"Fetcher Fetch: Move to slipsheet sensor position", MDHCTPFETCHER_SsSensorPositionMoveStep, N, N, 1},
    {"Fetcher Fetch: Check for slipsheet under plate", MDHCTPFETCHER_UndersideSlipsheetCheck, N, N, 1},
    {"Fetcher Fetch: Plate float off", MDHCTPFETCHER_PlenumFloatOffStep, N, N, 3},
    {"Fetcher Fetch: Check if slipsheet disposal required", MDHCTPFETCHER_DisposalRequiredCheck, N, 8, 0},
    {"Fetcher Fetch: SSR rollers on", MDHCTPFETCHER_RollersOn, N, N, 1},
    {"Fetcher Fetch: Release control over the cassette interference zone", MDHCTPFETCHER_ZoneRelease, N, N, 1},
    {"Fetcher Fetch: Trigger cassette done", MDHCTPFETCHER_CassetteTriggerDone, N, N, 1},
    {"Fetcher Fetch: Handoff complete", MDHCTPFETCHER_HandoffComplete, N, N, 1},
    {"Fetcher Fetch: Verify load table fully in", MDHCTPFETCHER_LoadTableInVerify, N, N, 1},
    {"Fetcher Fetch: Move to handoff position", MDHCTPFETCHER_HandoffSingleMove, N, N, 1},
    {"Fetcher Fetch: Set the SSR lights to the \"ok to open\" state", MDHCTPFETCHER_BinLightsOkToOpen, N, N, 1},
    {"Fetcher Fetch: Plate float motor off", MDHCTPFETCHER_PlenumFloatMotorOffStep, N, N, 3},
    {"Fetcher Fetch: Slipsheet Inner cup up", MDHCTPFETCHER_InnerCupUp, N, N, 3},
    {"Fetcher Fetch: Slipsheet Outer cup up", MDHCTPFETCHER_OuterCupUp, N, N, 3},
    {"Fetcher Fetch: Continue", nullptr, N, N, 0},
};

// Same as the single table except in rows 9, 10 and 12. With right_to_left set, row 9 sets the
// cassette word to AGAIN and row 10 succeeds without sending a message. With right_to_left clear,
// row 9 sets DONE and row 10 sends handoff complete.
const MDH_SequenceStep MDHCTPFETCHER_FETCH_HOME_TABLE[] = {
    {"Fetcher Fetch: Verify unload table clear", MDHCTPFETCHER_UnloadTableClearVerify, N, N, 1},
    {"Fetcher Fetch: Set the unload table interference flag", MDHCTPFETCHER_UnloadTableFlagSet, N, N, 1},
    {"Fetcher Fetch: Set media on fetcher", MDHCTPFETCHER_MediaOnSet, N, N, 1},
    {"Fetcher Fetch: Move to slipsheet sensor position", MDHCTPFETCHER_SsSensorPositionMoveStep, N, N, 1},
    {"Fetcher Fetch: Check for slipsheet under plate", MDHCTPFETCHER_UndersideSlipsheetCheck, N, N, 1},
    {"Fetcher Fetch: Plate float off", MDHCTPFETCHER_PlenumFloatOffStep, N, N, 3},
    {"Fetcher Fetch: Check if slipsheet disposal required", MDHCTPFETCHER_DisposalRequiredCheck, N, 8, 0},
    {"Fetcher Fetch: SSR rollers on", MDHCTPFETCHER_RollersOn, N, N, 1},
    {"Fetcher Fetch: Release control over the cassette interference zone", MDHCTPFETCHER_ZoneRelease, N, N, 1},
    {"Fetcher Fetch: Trigger cassette", MDHCTPFETCHER_CassetteTriggerHome, N, N, 1},
    {"Fetcher Fetch: Handoff complete (if appropriate)", MDHCTPFETCHER_HandoffCompleteHome, N, N, 1},
    {"Fetcher Fetch: Verify load table fully in", MDHCTPFETCHER_LoadTableInVerify, N, N, 1},
    {"Fetcher Fetch: Move to handoff position", MDHCTPFETCHER_HandoffHomeMove, N, N, 1},
    {"Fetcher Fetch: Set the SSR lights to the \"ok to open\" state", MDHCTPFETCHER_BinLightsOkToOpen, N, N, 1},
    {"Fetcher Fetch: Plate float motor off", MDHCTPFETCHER_PlenumFloatMotorOffStep, N, N, 3},
    {"Fetcher Fetch: Slipsheet Inner cup up", MDHCTPFETCHER_InnerCupUp, N, N, 3},
    {"Fetcher Fetch: Slipsheet Outer cup up", MDHCTPFETCHER_OuterCupUp, N, N, 3},
    {"Fetcher Fetch: Continue", nullptr, N, N, 0},
};

// The mirror of the home table in rows 9, 10 and 12. With right_to_left clear, row 9 sets the
// cassette word to AGAIN and row 10 sends nothing. With right_to_left set, row 9 sets DONE and row
// 10 sends handoff complete. For a given option value, exactly one of the home and away tables
// sends the message.
const MDH_SequenceStep MDHCTPFETCHER_FETCH_AWAY_TABLE[] = {
    {"Fetcher Fetch: Verify unload table clear", MDHCTPFETCHER_UnloadTableClearVerify, N, N, 1},
    {"Fetcher Fetch: Set the unload table interference flag", MDHCTPFETCHER_UnloadTableFlagSet, N, N, 1},
    {"Fetcher Fetch: Set media on fetcher", MDHCTPFETCHER_MediaOnSet, N, N, 1},
    {"Fetcher Fetch: Move to slipsheet sensor position", MDHCTPFETCHER_SsSensorPositionMoveStep, N, N, 1},
    {"Fetcher Fetch: Check for slipsheet under plate", MDHCTPFETCHER_UndersideSlipsheetCheck, N, N, 1},
    {"Fetcher Fetch: Plate float off", MDHCTPFETCHER_PlenumFloatOffStep, N, N, 3},
    {"Fetcher Fetch: Check if slipsheet disposal required", MDHCTPFETCHER_DisposalRequiredCheck, N, 8, 0},
    {"Fetcher Fetch: SSR rollers on", MDHCTPFETCHER_RollersOn, N, N, 1},
    {"Fetcher Fetch: Release control over the cassette interference zone", MDHCTPFETCHER_ZoneRelease, N, N, 1},
    {"Fetcher Fetch: Trigger cassette", MDHCTPFETCHER_CassetteTriggerAway, N, N, 1},
    {"Fetcher Fetch: Handoff complete (if appropriate)", MDHCTPFETCHER_HandoffCompleteAway, N, N, 1},
    {"Fetcher Fetch: Verify load table fully in", MDHCTPFETCHER_LoadTableInVerify, N, N, 1},
    {"Fetcher Fetch: Move to handoff position", MDHCTPFETCHER_HandoffAwayMove, N, N, 1},
    {"Fetcher Fetch: Set the SSR lights to the \"ok to open\" state", MDHCTPFETCHER_BinLightsOkToOpen, N, N, 1},
    {"Fetcher Fetch: Plate float motor off", MDHCTPFETCHER_PlenumFloatMotorOffStep, N, N, 3},
    {"Fetcher Fetch: Slipsheet Inner cup up", MDHCTPFETCHER_InnerCupUp, N, N, 3},
    {"Fetcher Fetch: Slipsheet Outer cup up", MDHCTPFETCHER_OuterCupUp, N, N, 3},
    {"Fetcher Fetch: Continue", nullptr, N, N, 0},
};

// Vacuum off and cups down come before the jog out from under the plate. The media-off flag is set
// after the plate-gone check, in the row that follows it.
const MDH_SequenceStep MDHCTPFETCHER_FETCH_RELEASE_TABLE[] = {
    {"Fetcher Fetch: Plate vacuum off", MDHCTPFETCHER_VacuumOff, N, N, 3},
    {"Fetcher Fetch: Plate vacuum cups down", MDHCTPFETCHER_CupsDown, N, N, 3},
    {"Fetcher Fetch: Jog out from under the plate", MDHCTPFETCHER_AwayFromPlateJogStep, N, N, 1},
    {"Fetcher Fetch: Verify the plate is no longer on the fetcher", MDHCTPFETCHER_PlateGoneVerify, N, N, 1},
    {"Fetcher Fetch: Set media NOT on fetcher", MDHCTPFETCHER_MediaOffSet, N, N, 1},
    {"Fetcher Fetch: Continue", nullptr, N, N, 0},
};

// Rows count from 0. When row 0 (retrace possible) fails, the table jumps to row 3, which skips
// the home-park move and the next-sequence message; the interference flag is cleared in both
// cases. When row 6 (disposal required) fails, the table jumps to row 9 (End), which skips the
// bin-level and light updates.
const MDH_SequenceStep MDHCTPFETCHER_FETCH_END_TABLE[] = {
    {"Fetcher Fetch: Check if it is possible to retrace the fetcher", MDHCTPFETCHER_RetracePossibleCheck, N, 3, 0},
    {"Fetcher Fetch: Move to the home park position", MDHCTPFETCHER_HomeParkMove, N, N, 1},
    {"Fetcher Fetch: Start next sequence", MDHCTPFETCHER_NextSequenceStart, N, N, 1},
    {"Fetcher Fetch: Clear the unload table interference flag", MDHCTPFETCHER_UnloadTableFlagClear, N, N, 1},
    {"Fetcher Fetch: Slipsheet Inner cup down", MDHCTPFETCHER_InnerCupDown, N, N, 3},
    {"Fetcher Fetch: Slipsheet Outer cup down", MDHCTPFETCHER_OuterCupDown, N, N, 3},
    {"Fetcher Fetch: Check if slipsheet disposal required", MDHCTPFETCHER_DisposalRequiredCheck, N, 9, 0},
    {"Fetcher Fetch: Update SSR bin level", MDHCTPFETCHER_BinLevelUpdate, N, N, 1},
    {"Fetcher Fetch: Update SSR user interface lights", MDHCTPFETCHER_BinLightsUpdate, N, N, 1},
    {"Fetcher Fetch: End", nullptr, N, N, 0},
};

// Runs the home-park move and the flag clear from the end-of-fetch table, without starting the
// next sequence.
const MDH_SequenceStep MDHCTPFETCHER_RETRACE_TABLE[] = {
    {"Fetcher Retrace: Move to the home park position", MDHCTPFETCHER_HomeParkMove, N, N, 1},
    {"Fetcher Fetch: Clear the unload table interference flag", MDHCTPFETCHER_UnloadTableFlagClear, N, N, 1},
    {"Fetcher Retrace: End", nullptr, N, N, 0},
};

// Rows count from 0. Row 15 obtains the zone before the safety check and the moves in rows 16 to
// 19, and row 20 releases it. Row 22 goes back to row 21 (rollers on) when it fails, as in the
// Init table. The last step, MDHCTPFETCHER_AllRelease, sets the fetcher word to IDLE and the
// picker and cassette words to RELEASE.
const MDH_SequenceStep MDHCTPFETCHER_RELEASE_TABLE[] = {
    {"Fetcher Release: Check for plate on fetcher", MDHCTPFETCHER_PlateOnFetcherCheck, N, N, 1},
    {"Fetcher Release: Separator off", MDHCTPFETCHER_PlenumSeparatorOffStep, N, N, 3},
    {"Fetcher Release: Plate float off", MDHCTPFETCHER_PlenumFloatOffStep, N, N, 3},
    {"Fetcher Release: Plate float motor off", MDHCTPFETCHER_PlenumFloatMotorOffStep, N, N, 3},
    {"Fetcher Release: Plate vacuum off", MDHCTPFETCHER_VacuumOff, N, N, 3},
    {"Fetcher Release: Vacuum cups down", MDHCTPFETCHER_CupsDown, N, N, 3},
    {"Fetcher Release: Start slipsheet wedgemaster up", MDHCTPFETCHER_WedgeUpNoWait, N, N, 3},
    {"Fetcher Release: Slipsheet inner cup down", MDHCTPFETCHER_InnerCupDown, N, N, 3},
    {"Fetcher Release: Slipsheet outer cup down", MDHCTPFETCHER_OuterCupDown, N, N, 3},
    {"Fetcher Release: Slipsheet vacuum off", MDHCTPFETCHER_SsVacuumOff, N, N, 3},
    {"Fetcher Release: Slipsheet ejector Off", MDHCTPFETCHER_EjectorOff, N, N, 3},
    {"Fetcher Release: Fetcher airjet off", MDHCTPFETCHER_AirjetOff, N, N, 3},
    {"Fetcher Release: Plenum airjet off", MDHCTPFETCHER_PlenumAirjetOff, N, N, 3},
    {"Fetcher Release: SSR roller off", MDHCTPFETCHER_RollerOff, N, N, 3},
    {"Fetcher Release: SSR roller close", MDHCTPFETCHER_RollerClose, N, N, 3},
    {"Fetcher Release: Obtain control over the cassette interference zone", MDHCTPFETCHER_ZoneObtain, N, N, 1},
    {"Fetcher Release: Verify cassette safe", MDHCTPFETCHER_PickPositionSafeVerify, N, N, 1},
    {"Fetcher Release: Fetcher move to home park position", MDHCTPFETCHER_HomeParkInitMove, N, N, 1},
    {"Fetcher Release: Fetcher home", MDHCTPFETCHER_Home, N, N, 1},
    {"Fetcher Release: Fetcher move to home park position", MDHCTPFETCHER_HomeParkInitMove, N, N, 1},
    {"Fetcher Release: Release control over the cassette interference zone", MDHCTPFETCHER_ZoneRelease, N, N, 1},
    {"Fetcher Release: Turn the slipsheet roller on (if required)", MDHCTPFETCHER_RollersOn, N, N, 1},
    {"Fetcher Release: Wait for slipsheet to be removed and then turn the roller off", MDHCTPFETCHER_RollersOffWaitRelease, N, 21, 1},
    {"Fetcher Release: SSR compactor on", MDHCTPFETCHER_CompactorOn, N, N, 3},
    {"Fetcher Release: SSR compactor off", MDHCTPFETCHER_CompactorOff, N, N, 3},
    {"Fetcher Release: Set the SSR lights to the \"ok to open\" state", MDHCTPFETCHER_BinLightsOkToOpen, N, N, 1},
    {"Fetcher Release: Clear the unloadtable interference flag", MDHCTPFETCHER_UnloadTableFlagClear, N, N, 1},
    {"Fetcher Release: Trigger all release", MDHCTPFETCHER_AllRelease, N, N, 1},
    {"Fetcher Release: End", nullptr, N, N, 0},
};

// Row 0 jumps to row 2 when the doors were opened, which skips the plate check. When row 0 fails,
// row 1 runs and then falls through to row 2, so the cleanup trigger runs on both paths.
const MDH_SequenceStep MDHCTPFETCHER_MEDIA_REMOVED_TABLE[] = {
    {"Fetcher Media Removed: Verify door(s) opened", MDHCTPFETCHER_DoorsOpenedVerify, 2, 1, 0},
    {"Fetcher Media Removed: Check for plate on fetcher", MDHCTPFETCHER_PlateOnFetcherCheck, N, N, 1},
    {"Fetcher Media Removed: Trigger cleanup", MDHCTPFETCHER_CleanupTrigger, N, N, 1},
    {"Fetcher Media Removed: End", nullptr, N, N, 0},
};
// clang-format on

void MDHCTPFETCHER_TablesCheck() {
    // Each of the fifteen tables is checked in turn. Only a pointer is passed, so the table length
    // is not given. Every table shown ends with a row whose step function is nullptr.
    for (const MDH_SequenceStep* table :
         {MDHCTPFETCHER_INIT_TABLE, MDHCTPFETCHER_INIT_CALIBRATE_TABLE, MDHCTPFETCHER_PREPARE_TABLE,
          MDHCTPFETCHER_PLATE_CHECK_TABLE, MDHCTPFETCHER_GRAB_TABLE, MDHCTPFETCHER_SS_GRAB_TABLE,
          MDHCTPFETCHER_SS_DISPOSAL_TABLE, MDHCTPFETCHER_FETCH_SINGLE_TABLE,
          MDHCTPFETCHER_FETCH_HOME_TABLE, MDHCTPFETCHER_FETCH_AWAY_TABLE,
          MDHCTPFETCHER_FETCH_RELEASE_TABLE, MDHCTPFETCHER_FETCH_END_TABLE,
          MDHCTPFETCHER_RETRACE_TABLE, MDHCTPFETCHER_RELEASE_TABLE,
          MDHCTPFETCHER_MEDIA_REMOVED_TABLE})
        MDHCORE_SequenceTableCheck(table);
}
