// The engine's step tables on machines without the autoloader: the operator
// feeds the plate against the registration pins, presses the start button
// and takes unloaded plates off the load table by hand. Eject runs the unload
// table, Release the release table, Media Removed and Cancel the init table.

#include <cstring>

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "framework/err/err.h"
#include "framework/vbs/vbs.h"

namespace {

// N fills both link columns. In the success column it sends the sequence on to the next row, as in
// init row 5, which reaches row 6 and from there row 33 by row 6's own link. In the failure column
// it means the row has no failure link, which EngineTableSound refuses on branch rows. Init row 32
// uses both links: success goes to the full initialize at 43, failure to the wait for media
// removal at 42, which then falls through into 43. Rows 41 and 56 jump to End at 57 from the ends
// of their blocks.
constexpr s16 N = MDH_STEP_NONE;

} // namespace

// Columns: step text, step function (none: the end), success row (N: the
// next), failure row (N: none, the step repeats), policy (0 branch, 1
// suspend, 3 retry twice, then suspend). Links are rows of the same table:
// several rows repeat a text, and each link reaches the row it names.
// clang-format off
const MDH_SequenceStep MDHCTPENGINE_INIT_TABLE[] = {
    /*  0 */ {"Engine Init: Start", MDHCTPENGINE_StartStep, N, N, 1},
    /*  1 */ {"Engine Init: Check for media not on drum", MDHCTPENGINE_MediaOffCheck, 2, 3, 0},
    /*  2 */ {"Engine Init: Check for TE clamps on backbone", MDHCTPENGINE_TeClampsOnBackboneCheck, 32, 20, 0},
    /*  3 */ {"Engine Init: Check for media fully on drum", MDHCTPENGINE_MediaFullCheck, 33, 4, 0},
    /*  4 */ {"Engine Init: Check for media partially on drum", MDHCTPENGINE_MediaPartialCheck, 5, 32, 0},
    /*  5 */ {"Engine Init: Check for TE clamps on drum", MDHCTPENGINE_TeClampsNotOnBackboneCheck, N, 7, 0},
    /*  6 */ {"Engine Init: Media on full", MDHCTPENGINE_MediaFullSet, 33, N, 1},
    /*  7 */ {"Engine Init: Check for LE clamps closed", MDHCTPENGINE_LecOffCheck, 8, 29, 0},
    /*  8 */ {"Engine Init: Partial Unload: Start", MDHCTPENGINE_UnloadStartStep, N, N, 1},
    /*  9 */ {"Engine Init: Partial Unload: TEC init", MDHCTPENGINE_TecInit, N, N, 3},
    /* 10 */ {"Engine Init: Partial Unload: LEC init", MDHCTPENGINE_LecInit, N, N, 3},
    /* 11 */ {"Engine Init: Partial Unload: Roller init", MDHCTPENGINE_RollerInit, N, N, 3},
    /* 12 */ {"Engine Init: Partial Unload: Balance system init", MDHCTPENGINE_BalanceWeightInit, N, N, 3},
    /* 13 */ {"Engine Init: Partial Unload: Registration init", MDHCTPENGINE_RegistrationInit, N, N, 3},
    /* 14 */ {"Engine Init: Partial Unload: Backbone horizontal load", MDHCTPENGINE_BackboneHorizontalLoad, 15, N, 1},
    /* 15 */ {"Engine Init: Partial Unload: Check for initialized drum", MDHCTPENGINE_DrumInitializedCheck, 16, 29, 0},
    /* 16 */ {"Engine Init: Partial Unload: Check for valid LEC unload position", MDHCTPENGINE_LecUnloadPositionCheck, 17, 29, 0},
    /* 17 */ {"Engine Init: Partial Unload: Opening the LEC", MDHCTPENGINE_LecOn, N, N, 1},
    /* 18 */ {"Engine Init: Manual Remove: Media off", MDHCTPENGINE_MediaOffSet, N, N, 1},
    /* 19 */ {"Engine Init: Manual Remove: Prompt user to remove plate", MDHCTPENGINE_RemovePlatePrompt, N, 20, 1},
    /* 20 */ {"Engine Init: Manual Remove: Prompt user to move TEC's to park position", MDHCTPENGINE_ClampsToParkPrompt, N, 21, 1},
    /* 21 */ {"Engine Init: Manual Remove: TEC init", MDHCTPENGINE_TecInit, N, N, 3},
    /* 22 */ {"Engine Init: Manual Remove: LEC init", MDHCTPENGINE_LecInit, N, N, 3},
    /* 23 */ {"Engine Init: Manual Remove: Roller init", MDHCTPENGINE_RollerInit, N, N, 3},
    /* 24 */ {"Engine Init: Manual Remove: Backbone init", MDHCTPENGINE_BackboneInit, N, N, 3},
    /* 25 */ {"Engine Init: Manual Remove: Balance system init", MDHCTPENGINE_BalanceWeightInit, N, N, 3},
    /* 26 */ {"Engine Init: Manual Remove: Plate door init", MDHCTPENGINE_PlateDoorInit, N, N, 3},
    /* 27 */ {"Engine Init: Manual Remove: Drum init", MDHCTPENGINE_DrumInit, N, N, 3},
    /* 28 */ {"Engine Init: Manual Remove: Get trailing edge clamps from park position", MDHCTPENGINE_TecGetClampsPark, 51, N, 1},
    /* 29 */ {"Engine Init: Media off", MDHCTPENGINE_MediaOffSet, N, N, 1},
    /* 30 */ {"Engine Init: Turning off status lights", MDHCTPENGINE_StatusLightsOff, N, N, 1},
    /* 31 */ {"Engine Init: Prompt User", MDHCTPENGINE_UserPrompt, N, 57, 1},
    /* 32 */ {"Engine Init: Check for media on load table", MDHCTPENGINE_LoadTableEmptyCheck, 43, 42, 1},
    /* 33 */ {"Engine Init: Partial Initialize: TEC init", MDHCTPENGINE_TecInit, N, N, 3},
    /* 34 */ {"Engine Init: Partial Initialize: LEC init", MDHCTPENGINE_LecInit, N, N, 3},
    /* 35 */ {"Engine Init: Partial Initialize: Roller init", MDHCTPENGINE_RollerInit, N, N, 3},
    /* 36 */ {"Engine Init: Partial Initialize: Backbone init", MDHCTPENGINE_BackboneInit, N, N, 3},
    /* 37 */ {"Engine Init: Partial Initialize: Balance system init", MDHCTPENGINE_BalanceWeightInit, N, N, 3},
    /* 38 */ {"Engine Init: Partial Initialize: Plate door init", MDHCTPENGINE_PlateDoorInit, N, N, 3},
    /* 39 */ {"Engine Init: Partial Initialize: Drum init", MDHCTPENGINE_DrumInit, N, N, 3},
    /* 40 */ {"Engine Init: Partial Initialize: Drum vacuum init", MDHCTPENGINE_DrumVacuumInit, N, N, 3},
    /* 41 */ {"Engine Init: Partial Initialize: Registration init", MDHCTPENGINE_RegistrationInit, 57, N, 1},
    /* 42 */ {"Engine Init: Waiting for media removal", MDHCTPENGINE_MediaRemovalWaitStep, N, N, 1},
    /* 43 */ {"Engine Init: Full Initialize: TEC init", MDHCTPENGINE_TecInit, N, N, 3},
    /* 44 */ {"Engine Init: Full Initialize: LEC init", MDHCTPENGINE_LecInit, N, N, 3},
    /* 45 */ {"Engine Init: Full Initialize: Roller init", MDHCTPENGINE_RollerInit, N, N, 3},
    /* 46 */ {"Engine Init: Full Initialize: Backbone init", MDHCTPENGINE_BackboneInit, N, N, 3},
    /* 47 */ {"Engine Init: Full Initialize: Balance system init", MDHCTPENGINE_BalanceWeightInit, N, N, 3},
    /* 48 */ {"Engine Init: Full Initialize: Plate door init", MDHCTPENGINE_PlateDoorInit, N, N, 3},
    /* 49 */ {"Engine Init: Full Initialize: Drum init", MDHCTPENGINE_DrumInit, N, N, 3},
    /* 50 */ {"Engine Init: Full Initialize: Drum vacuum init", MDHCTPENGINE_DrumVacuumInit, N, N, 3},
    /* 51 */ {"Engine Init: Full Initialize: Registration init", MDHCTPENGINE_RegistrationInit, N, N, 3},
    /* 52 */ {"Engine Init: Full Initialize: Backbone horizontal load", MDHCTPENGINE_BackboneHorizontalLoad, N, N, 3},
    /* 53 */ {"Engine Init: Full Initialize: Moving to LEC position", MDHCTPENGINE_DrumToLecLoad, N, N, 1},
    /* 54 */ {"Engine Init: Full Initialize: Opening the LEC", MDHCTPENGINE_LecOn, N, N, 3},
    /* 55 */ {"Engine Init: Full Initialize: Secondary registration init", MDHCTPENGINE_RegistrationInitSecondary, N, N, 1},
    /* 56 */ {"Engine Init: Full Initialize: Plate door open", MDHCTPENGINE_PlateDoorOpen, 57, N, 1},
    /* 57 */ {"Engine Init: End", nullptr, N, N, 1},
};

// Load table: rows 1 to 4 ready the trailing edge clamps by two routes that meet at row 5. With
// the clamps on the backbone, row 2 locks them and jumps to 5; without, row 3 prompts the operator
// and row 4 fetches them from park. Rows 7, 9, 10, 12 and 19 fail back to row 5, so a failed
// registration wait, continuity check, LEC close, button wait or media load restarts the load
// preparation. The cancel checks at rows 8 and 13 branch to End at row 26 on failure. Every other
// row has N in both columns.
const MDH_SequenceStep MDHCTPENGINE_LOAD_TABLE[] = {
    /*  0 */ {"Engine Load: Start", MDHCTPENGINE_LoadStartStep, N, N, 1},
    /*  1 */ {"Engine Load: Check for TEC's on the backbone", MDHCTPENGINE_TeClampsOnBackboneCheck, 2, 3, 0},
    /*  2 */ {"Engine Load: Ensure the TECs are locked", MDHCTPENGINE_TecLock, 5, N, 1},
    /*  3 */ {"Engine Load: Prompt user to move TEC's to park position", MDHCTPENGINE_ClampsToParkPrompt, N, 4, 1},
    /*  4 */ {"Engine Load: Get trailing edge clamps from park position", MDHCTPENGINE_TecGetClampsPark, 5, N, 1},
    /*  5 */ {"Engine Load: Preparing for load", MDHCTPENGINE_LoadPrepareStep, N, N, 1},
    /*  6 */ {"Engine Load: Setting the status lights to the 'waiting for media' state", MDHCTPENGINE_StatusLightsWaitingForMedia, N, N, 1},
    /*  7 */ {"Engine Load: Waiting for plate registration", MDHCTPENGINE_RegistrationWaitStep, N, 5, 1},
    /*  8 */ {"Engine Load: Checking for cancel", MDHCTPENGINE_CancelCheck, N, 26, 0},
    /*  9 */ {"Engine Load: Verify registration continuity", MDHCTPENGINE_RegistrationContinuityCheck, N, 5, 0},
    /* 10 */ {"Engine Load: Verify LEC closed", MDHCTPENGINE_LecOff, N, 5, 1},
    /* 11 */ {"Engine Load: Media on partial", MDHCTPENGINE_MediaPartialSet, N, N, 1},
    /* 12 */ {"Engine Load: Waiting for button", MDHCTPENGINE_ButtonWaitStep, N, 5, 1},
    /* 13 */ {"Engine Load: Checking for cancel", MDHCTPENGINE_CancelCheck, N, 26, 0},
    /* 14 */ {"Engine Load: Setting the status lights to the 'media loading' state", MDHCTPENGINE_StatusLightsMediaLoading, N, N, 1},
    /* 15 */ {"Engine Load: Start backbone horizontal unload", MDHCTPENGINE_BackboneHorizontalUnloadNoWait, N, N, 3},
    /* 16 */ {"Engine Load: Moving to roller position", MDHCTPENGINE_DrumToRollerLoad, N, N, 1},
    /* 17 */ {"Engine Load: Verify backbone horizontal unload", MDHCTPENGINE_BackboneHorizontalUnload, N, N, 3},
    /* 18 */ {"Engine Load: Roller on", MDHCTPENGINE_RollerOn, N, N, 3},
    /* 19 */ {"Engine Load: Load media", MDHCTPENGINE_MediaLoadStep, N, 5, 1},
    /* 20 */ {"Engine Load: TEC put clamps on drum", MDHCTPENGINE_TecPutClamps, N, N, 3},
    /* 21 */ {"Engine Load: Media on full", MDHCTPENGINE_MediaFullSet, N, N, 1},
    /* 22 */ {"Engine Load: Roller off", MDHCTPENGINE_RollerOff, N, N, 3},
    /* 23 */ {"Engine Load: Plate door close", MDHCTPENGINE_PlateDoorClose, N, N, 3},
    /* 24 */ {"Engine Load: Drum balance", MDHCTPENGINE_DrumBalanceStep, N, N, 3},
    /* 25 */ {"Engine Load: Finish", MDHCTPENGINE_FinishStep, N, N, 1},
    /* 26 */ {"Engine Load: End", nullptr, N, N, 1},
};

// Unload table: no row carries a link, so the steps run in order from Start to End. A failure
// follows the row's policy alone: policy 1 rows suspend at once and policy 3 rows suspend after
// two retries. The table's empty check at row 2 comes before the plate is moved to the load table
// at row 10. The wait for the operator to take the plate away at row 16 comes before the media
// state is set to off at row 17.
const MDH_SequenceStep MDHCTPENGINE_UNLOAD_TABLE[] = {
    /*  0 */ {"Engine Unload: Start", MDHCTPENGINE_UnloadStartStep, N, N, 1},
    /*  1 */ {"Engine Unload: Setting the status lights to the 'media unloading' state", MDHCTPENGINE_StatusLightsMediaUnloading, N, N, 1},
    /*  2 */ {"Engine Unload: Verify table empty", MDHCTPENGINE_LoadTableEmptyCheck, N, N, 1},
    /*  3 */ {"Engine Unload: Preparing for unload", MDHCTPENGINE_UnloadPrepareStep, N, N, 1},
    /*  4 */ {"Engine Unload: Moving to TEC position", MDHCTPENGINE_DrumToTecUnload, N, N, 1},
    /*  5 */ {"Engine Unload: Roller on", MDHCTPENGINE_RollerOn, N, N, 3},
    /*  6 */ {"Engine Unload: Turn on drum vacuum dump valve (if present)", MDHCTPENGINE_DumpValveOn, N, N, 3},
    /*  7 */ {"Engine Unload: TEC get clamps from drum", MDHCTPENGINE_TecGetClamps, N, N, 3},
    /*  8 */ {"Engine Unload: Media on partial", MDHCTPENGINE_MediaPartialSet, N, N, 1},
    /*  9 */ {"Engine Unload: Plate door open", MDHCTPENGINE_PlateDoorOpen, N, N, 3},
    /* 10 */ {"Engine Unload: Unload media", MDHCTPENGINE_MediaUnloadToLoadTable, N, N, 1},
    /* 11 */ {"Engine Unload: Turn off drum vacuum dump valve (if present)", MDHCTPENGINE_DumpValveOffNoWait, N, N, 3},
    /* 12 */ {"Engine Unload: Turn off drum vacuum", MDHCTPENGINE_DrumVacuumOffDelayed, N, N, 1},
    /* 13 */ {"Engine Unload: Verify backbone horizontal load", MDHCTPENGINE_BackboneHorizontalLoad, N, N, 3},
    /* 14 */ {"Engine Unload: Opening the LEC", MDHCTPENGINE_LecOn, N, N, 3},
    /* 15 */ {"Engine Unload: Setting the status lights to the 'waiting for media removal' state", MDHCTPENGINE_StatusLightsWaitingForRemoval, N, N, 1},
    /* 16 */ {"Engine Unload: Waiting for media removal", MDHCTPENGINE_MediaRemovalWaitStep, N, N, 1},
    /* 17 */ {"Engine Unload: Media off", MDHCTPENGINE_MediaOffSet, N, N, 1},
    /* 18 */ {"Engine Unload: Turning off status lights", MDHCTPENGINE_StatusLightsOff, N, N, 1},
    /* 19 */ {"Engine Unload: End", nullptr, N, N, 1},
};

// Release table: media off the drum (row 1) leads to re-initialize at 54 when row 2 finds clamps
// on the backbone, else to the park prompt at 42. Media full, found at row 3 or set at row 6 when
// row 5 finds clamps on the drum, leads to unload at 20. Otherwise row 7 sends a closed LEC to
// partial unload at 8 and an open one to 51. Media neither full nor partial goes to 54. Unload
// rows 22 to 34 fail to manual remove at 40, and rows 35 to 39 fail to 51.
const MDH_SequenceStep MDHCTPENGINE_RELEASE_TABLE[] = {
    /*  0 */ {"Engine Release: Start", MDHCTPENGINE_StartStep, N, N, 1},
    /*  1 */ {"Engine Release: Check for media not on drum", MDHCTPENGINE_MediaOffCheck, 2, 3, 0},
    /*  2 */ {"Engine Release: Check for TE clamps on backbone", MDHCTPENGINE_TeClampsOnBackboneCheck, 54, 42, 0},
    /*  3 */ {"Engine Release: Check for media fully on drum", MDHCTPENGINE_MediaFullCheck, 20, 4, 0},
    /*  4 */ {"Engine Release: Check for media partially on drum", MDHCTPENGINE_MediaPartialCheck, 5, 54, 0},
    /*  5 */ {"Engine Release: Check for TE clamps on drum", MDHCTPENGINE_TeClampsNotOnBackboneCheck, N, 7, 0},
    /*  6 */ {"Engine Release: Media on full", MDHCTPENGINE_MediaFullSet, 20, N, 1},
    /*  7 */ {"Engine Release: Check for LE clamps closed", MDHCTPENGINE_LecOffCheck, 8, 51, 0},
    /*  8 */ {"Engine Release: Partial Unload: Start", MDHCTPENGINE_UnloadStartStep, N, N, 1},
    /*  9 */ {"Engine Release: Partial Unload: TEC init", MDHCTPENGINE_TecInit, N, N, 3},
    /* 10 */ {"Engine Release: Partial Unload: LEC init", MDHCTPENGINE_LecInit, N, N, 3},
    /* 11 */ {"Engine Release: Partial Unload: Roller init", MDHCTPENGINE_RollerInit, N, N, 3},
    /* 12 */ {"Engine Release: Partial Unload: Balance system init", MDHCTPENGINE_BalanceWeightInit, N, N, 3},
    /* 13 */ {"Engine Release: Partial Unload: Registration init", MDHCTPENGINE_RegistrationInit, N, N, 3},
    /* 14 */ {"Engine Release: Partial Unload: Backbone horizontal load", MDHCTPENGINE_BackboneHorizontalLoad, 15, N, 1},
    /* 15 */ {"Engine Release: Partial Unload: Check for initialized drum", MDHCTPENGINE_DrumInitializedCheck, 16, 51, 0},
    /* 16 */ {"Engine Release: Partial Unload: Check for valid LEC unload position", MDHCTPENGINE_LecUnloadPositionCheck, 19, 17, 0},
    /* 17 */ {"Engine Release: Partial Unload: Check for plate on table", MDHCTPENGINE_LoadTableMediaCheck, N, 51, 0},
    /* 18 */ {"Engine Release: Partial Unload: Moving to LEC position using the shortest route", MDHCTPENGINE_DrumToLecUnloadShortest, 19, N, 1},
    /* 19 */ {"Engine Release: Partial Unload: Opening the LEC", MDHCTPENGINE_LecOn, 51, N, 1},
    /* 20 */ {"Engine Release: Unload: Start", MDHCTPENGINE_UnloadStartStep, N, N, 1},
    /* 21 */ {"Engine Release: Unload: Verify table empty", MDHCTPENGINE_LoadTableEmptyCheck, N, N, 1},
    /* 22 */ {"Engine Release: Unload: TEC init", MDHCTPENGINE_TecInit, N, 40, 1},
    /* 23 */ {"Engine Release: Unload: LEC init", MDHCTPENGINE_LecInit, N, 40, 1},
    /* 24 */ {"Engine Release: Unload: Roller init", MDHCTPENGINE_RollerInit, N, 40, 1},
    /* 25 */ {"Engine Release: Unload: Backbone init", MDHCTPENGINE_BackboneInit, N, 40, 1},
    /* 26 */ {"Engine Release: Unload: Balance system init", MDHCTPENGINE_BalanceWeightInit, N, 40, 1},
    /* 27 */ {"Engine Release: Unload: Plate door init", MDHCTPENGINE_PlateDoorInit, N, 40, 1},
    /* 28 */ {"Engine Release: Unload: Drum init", MDHCTPENGINE_DrumInit, N, 40, 1},
    /* 29 */ {"Engine Release: Unload: Registration init", MDHCTPENGINE_RegistrationInit, N, 40, 1},
    /* 30 */ {"Engine Release: Unload: Preparing for unload", MDHCTPENGINE_UnloadPrepareStep, N, 40, 1},
    /* 31 */ {"Engine Release: Unload: Check for correct TE clamp position", MDHCTPENGINE_TeClampsPositionCheck, N, 40, 1},
    /* 32 */ {"Engine Release: Unload: Moving to TEC position", MDHCTPENGINE_DrumToTecUnload, N, 40, 1},
    /* 33 */ {"Engine Release: Unload: Roller on", MDHCTPENGINE_RollerOn, N, 40, 1},
    /* 34 */ {"Engine Release: Unload: TEC get clamps from drum", MDHCTPENGINE_TecGetClamps, N, 40, 1},
    /* 35 */ {"Engine Release: Unload: Media on partial", MDHCTPENGINE_MediaPartialSet, N, 51, 1},
    /* 36 */ {"Engine Release: Unload: Plate door open", MDHCTPENGINE_PlateDoorOpen, N, 51, 1},
    /* 37 */ {"Engine Release: Unload: Unload media", MDHCTPENGINE_MediaUnloadToLoadTable, N, 51, 1},
    /* 38 */ {"Engine Release: Unload: Verify backbone horizontal load", MDHCTPENGINE_BackboneHorizontalLoad, N, 51, 1},
    /* 39 */ {"Engine Release: Unload: Opening the LEC", MDHCTPENGINE_LecOn, 51, 51, 1},
    /* 40 */ {"Engine Release: Manual Remove: Media off", MDHCTPENGINE_MediaOffSet, N, N, 1},
    /* 41 */ {"Engine Release: Manual Remove: Prompt user to remove plate", MDHCTPENGINE_RemovePlatePrompt, N, 42, 1},
    /* 42 */ {"Engine Release: Manual Remove: Prompt user to move TEC's to park position", MDHCTPENGINE_ClampsToParkPrompt, N, 43, 1},
    /* 43 */ {"Engine Release: Manual Remove: TEC init", MDHCTPENGINE_TecInit, N, N, 3},
    /* 44 */ {"Engine Release: Manual Remove: LEC init", MDHCTPENGINE_LecInit, N, N, 3},
    /* 45 */ {"Engine Release: Manual Remove: Roller init", MDHCTPENGINE_RollerInit, N, N, 3},
    /* 46 */ {"Engine Release: Manual Remove: Backbone init", MDHCTPENGINE_BackboneInit, N, N, 3},
    /* 47 */ {"Engine Release: Manual Remove: Balance system init", MDHCTPENGINE_BalanceWeightInit, N, N, 3},
    /* 48 */ {"Engine Release: Manual Remove: Plate door init", MDHCTPENGINE_PlateDoorInit, N, N, 3},
    /* 49 */ {"Engine Release: Manual Remove: Drum init", MDHCTPENGINE_DrumInit, N, N, 3},
    /* 50 */ {"Engine Release: Manual Remove: Get trailing edge clamps from park position", MDHCTPENGINE_TecGetClampsPark, 64, 42, 1},
    /* 51 */ {"Engine Release: Media off", MDHCTPENGINE_MediaOffSet, N, N, 1},
    /* 52 */ {"Engine Release: Turning off status lights", MDHCTPENGINE_StatusLightsOff, N, N, 1},
    /* 53 */ {"Engine Release: Prompt User", MDHCTPENGINE_UserPrompt, 69, 69, 1},
    /* 54 */ {"Engine Release: Check for media on load table", MDHCTPENGINE_LoadTableEmptyCheck, 56, 55, 1},
    /* 55 */ {"Engine Release: Re-Initialize: Waiting for media removal", MDHCTPENGINE_MediaRemovalWaitStep, N, N, 1},
    /* 56 */ {"Engine Release: Re-Initialize: TEC init", MDHCTPENGINE_TecInit, N, N, 3},
    /* 57 */ {"Engine Release: Re-Initialize: LEC init", MDHCTPENGINE_LecInit, N, N, 3},
    /* 58 */ {"Engine Release: Re-Initialize: Roller init", MDHCTPENGINE_RollerInit, N, N, 3},
    /* 59 */ {"Engine Release: Re-Initialize: Backbone init", MDHCTPENGINE_BackboneInit, N, N, 3},
    /* 60 */ {"Engine Release: Re-Initialize: Balance system init", MDHCTPENGINE_BalanceWeightInit, N, N, 3},
    /* 61 */ {"Engine Release: Re-Initialize: Plate door init", MDHCTPENGINE_PlateDoorInit, N, N, 3},
    /* 62 */ {"Engine Release: Re-Initialize: Drum init", MDHCTPENGINE_DrumInit, N, N, 3},
    /* 63 */ {"Engine Release: Re-Initialize: Drum vacuum init", MDHCTPENGINE_DrumVacuumInit, N, N, 3},
    /* 64 */ {"Engine Release: Re-Initialize: Registration init", MDHCTPENGINE_RegistrationInit, N, N, 3},
    /* 65 */ {"Engine Release: Re-Initialize: Backbone horizontal load", MDHCTPENGINE_BackboneHorizontalLoad, N, N, 3},
    /* 66 */ {"Engine Release: Re-Initialize: Moving to LEC position", MDHCTPENGINE_DrumToLecLoad, N, N, 1},
    /* 67 */ {"Engine Release: Re-Initialize: Opening the LEC", MDHCTPENGINE_LecOn, N, N, 3},
    /* 68 */ {"Engine Release: Re-Initialize: Plate door open", MDHCTPENGINE_PlateDoorOpen, N, N, 3},
    /* 69 */ {"Engine Release: End", nullptr, N, N, 1},
};

// Calibrate table: three sections run back to back with no forward links: positions (rows 1 to
// 14), balancer (15 to 22) and plate length sensor (23 to 39). The first two sections begin with
// their own init steps. In the last section rows 25, 26, 27 and 29 fail back to row 24, so a
// failed registration wait, continuity check, LEC close or button wait restarts load preparation.
// Unlike the load table, this table has no cancel check.
const MDH_SequenceStep MDHCTPENGINE_CALIBRATE_TABLE[] = {
    /*  0 */ {"Engine Calibrate: Start", MDHCTPENGINE_CalibrateStartStep, N, N, 1},
    /*  1 */ {"Engine Calibrate Engine Positions: Roller init", MDHCTPENGINE_RollerInit, N, N, 3},
    /*  2 */ {"Engine Calibrate Engine Positions: TEC init", MDHCTPENGINE_TecInit, N, N, 3},
    /*  3 */ {"Engine Calibrate Engine Positions: LEC init", MDHCTPENGINE_LecInit, N, N, 3},
    /*  4 */ {"Engine Calibrate Engine Positions: Backbone init", MDHCTPENGINE_BackboneInit, N, N, 3},
    /*  5 */ {"Engine Calibrate Engine Positions: Balance system init", MDHCTPENGINE_BalanceWeightInit, N, N, 3},
    /*  6 */ {"Engine Calibrate Engine Positions: Plate door init", MDHCTPENGINE_PlateDoorInit, N, N, 3},
    /*  7 */ {"Engine Calibrate Engine Positions: Drum init", MDHCTPENGINE_DrumInit, N, N, 3},
    /*  8 */ {"Engine Calibrate Engine Positions: Backbone horizontal load", MDHCTPENGINE_BackboneHorizontalLoad, N, N, 3},
    /*  9 */ {"Engine Calibrate Engine Positions: Move drum to starting (LEC) position", MDHCTPENGINE_DrumToLecLoad, N, N, 1},
    /* 10 */ {"Engine Calibrate Engine Positions: LEC on", MDHCTPENGINE_LecOn, N, N, 3},
    /* 11 */ {"Engine Calibrate Engine Positions: Drum idle", MDHCTPENGINE_DrumIdle, N, N, 1},
    /* 12 */ {"Engine Calibrate Engine Positions: Calibrate backbone", MDHCTPENGINE_BackboneCalibrate, N, N, 1},
    /* 13 */ {"Engine Calibrate Engine Positions: LEC off", MDHCTPENGINE_LecOff, N, N, 3},
    /* 14 */ {"Engine Calibrate Engine Positions: Move drum back to park position", MDHCTPENGINE_DrumToLecLoad, N, N, 1},
    /* 15 */ {"Engine Calibrate Balancer: Roller init", MDHCTPENGINE_RollerInit, N, N, 3},
    /* 16 */ {"Engine Calibrate Balancer: TEC init", MDHCTPENGINE_TecInit, N, N, 3},
    /* 17 */ {"Engine Calibrate Balancer: LEC init", MDHCTPENGINE_LecInit, N, N, 3},
    /* 18 */ {"Engine Calibrate Balancer: Backbone init", MDHCTPENGINE_BackboneInit, N, N, 3},
    /* 19 */ {"Engine Calibrate Balancer: Balance system init", MDHCTPENGINE_BalanceWeightInit, N, N, 3},
    /* 20 */ {"Engine Calibrate Balancer: Plate door init", MDHCTPENGINE_PlateDoorInit, N, N, 3},
    /* 21 */ {"Engine Calibrate Balancer: Drum init", MDHCTPENGINE_DrumInit, N, N, 3},
    /* 22 */ {"Engine Calibrate Balancer: Calibrate balancer weight sensors", MDHCTPENGINE_BalancerCalibrate, N, N, 1},
    /* 23 */ {"Engine Calibrate Plate Length Sensor: Load Start", MDHCTPENGINE_LoadStartStep, N, N, 1},
    /* 24 */ {"Engine Calibrate Plate Length Sensor: Preparing for load", MDHCTPENGINE_LoadPrepareStep, N, N, 1},
    /* 25 */ {"Engine Calibrate Plate Length Sensor: Waiting for plate registration", MDHCTPENGINE_RegistrationWaitStep, N, 24, 1},
    /* 26 */ {"Engine Calibrate Plate Length Sensor: Verify registration continuity", MDHCTPENGINE_RegistrationContinuityCheck, N, 24, 0},
    /* 27 */ {"Engine Calibrate Plate Length Sensor: Verify LEC closed", MDHCTPENGINE_LecOff, N, 24, 1},
    /* 28 */ {"Engine Calibrate Plate Length Sensor: Media on partial", MDHCTPENGINE_MediaPartialSet, N, N, 1},
    /* 29 */ {"Engine Calibrate Plate Length Sensor: Waiting for button", MDHCTPENGINE_ButtonWaitStep, N, 24, 1},
    /* 30 */ {"Engine Calibrate Plate Length Sensor: Start backbone horizontal unload", MDHCTPENGINE_BackboneHorizontalUnloadNoWait, N, N, 1},
    /* 31 */ {"Engine Calibrate Plate Length Sensor: Moving to roller position", MDHCTPENGINE_DrumToRollerLoad, N, N, 1},
    /* 32 */ {"Engine Calibrate Plate Length Sensor: Verify backbone horizontal unload", MDHCTPENGINE_BackboneHorizontalUnload, N, N, 1},
    /* 33 */ {"Engine Calibrate Plate Length Sensor: Roller on", MDHCTPENGINE_RollerOn, N, N, 3},
    /* 34 */ {"Engine Calibrate Plate Length Sensor: Calibrate media", MDHCTPENGINE_PlateLengthSensorCalibrate, N, N, 1},
    /* 35 */ {"Engine Calibrate Plate Length Sensor: Unload media", MDHCTPENGINE_MediaUnloadToLoadTable, N, N, 1},
    /* 36 */ {"Engine Calibrate Plate Length Sensor: Verify backbone horizontal load", MDHCTPENGINE_BackboneHorizontalLoad, N, N, 3},
    /* 37 */ {"Engine Calibrate Plate Length Sensor: Opening the LEC", MDHCTPENGINE_LecOn, N, N, 3},
    /* 38 */ {"Engine Calibrate Plate Length Sensor: Waiting for media removal", MDHCTPENGINE_MediaRemovalWaitStep, N, N, 1},
    /* 39 */ {"Engine Calibrate Plate Length Sensor: Media off", MDHCTPENGINE_MediaOffSet, N, N, 1},
    /* 40 */ {"Engine Calibrate: End", nullptr, N, N, 1},
};

// Holds only its End record, so EngineTableSound counts zero rows before it and checks only that
// the name ends in ": End".
const MDH_SequenceStep MDHCTPENGINE_AUTO_CALIBRATE_DUMMY_TABLE[] = {
    /*  0 */ {"Engine Auto Calibrate: End", nullptr, N, N, 1},
};
// clang-format on

namespace {

// Pairs a step table with the name printed when MDHCTPENGINE_TablesCheck finds it malformed.
struct EngineTable {
    // Used only in the error message, so it need not match the step texts inside the table.
    const char* name;
    // First row of the table; its length is found by walking to the first row with no function.
    const MDH_SequenceStep* rows;
};

// Every table MDHCTPENGINE_TablesCheck verifies, sixteen in all; a table left out of this list is
// never checked. The first six are the tables defined above.
constexpr EngineTable ENGINE_TABLES[] = {
    {"Engine Init", MDHCTPENGINE_INIT_TABLE},
    {"Engine Load", MDHCTPENGINE_LOAD_TABLE},
    {"Engine Unload", MDHCTPENGINE_UNLOAD_TABLE},
    {"Engine Release", MDHCTPENGINE_RELEASE_TABLE},
    {"Engine Calibrate", MDHCTPENGINE_CALIBRATE_TABLE},
    {"Engine Auto Calibrate", MDHCTPENGINE_AUTO_CALIBRATE_DUMMY_TABLE},
    {"Engine Init (autoloader)", MDHCTPENGINE_AUTO_INIT_TABLE},
    {"Engine Load Start", MDHCTPENGINE_AUTO_LOAD_START_TABLE},
    {"Engine Load Middle", MDHCTPENGINE_AUTO_LOAD_MIDDLE_TABLE},
    {"Engine Load End", MDHCTPENGINE_AUTO_LOAD_END_TABLE},
    {"Engine Unload Prepare", MDHCTPENGINE_AUTO_UNLOAD_PREPARE_TABLE},
    {"Engine Unload Start", MDHCTPENGINE_AUTO_UNLOAD_START_TABLE},
    {"Engine Unload End", MDHCTPENGINE_AUTO_UNLOAD_END_TABLE},
    {"Engine Release (autoloader)", MDHCTPENGINE_AUTO_RELEASE_TABLE},
    {"Engine Calibrate (autoloader)", MDHCTPENGINE_AUTO_CALIBRATE_TABLE},
    {"Engine Calibrate Plate Length Sensor", MDHCTPENGINE_PLATE_LENGTH_SENSOR_CALIBRATE_TABLE},
};

// True when text ends with tail. An empty tail matches any text, and a tail longer than text never
// matches. Both pointers must be non-null; EngineTableSound tests the end name for null before
// calling.
bool EndsWith(const char* text, const char* tail) {
    const std::size_t n = std::strlen(text);
    const std::size_t m = std::strlen(tail);
    // The length test comes first, so text + n - m never points before text. For "Engine Load:
    // End", n is 16 and m is 5, so the comparison starts at index 11, the colon.
    return n >= m && std::strcmp(text + n - m, tail) == 0;
}

// What the core's check leaves out: a branch row must name its failure
// row, and the table must end in its End (or Continue) record.
bool EngineTableSound(const MDH_SequenceStep* table) {
    // Counts the rows before the End record; the load table gives 26, so the record checked at the
    // end is its row 26.
    s32 rows = 0;
    // The first row with no function is taken as the End record. Each table must contain such a
    // row, since the walk has no other bound.
    while (table[rows].function != nullptr) {
        const MDH_SequenceStep& row = table[rows];
        // A row with no name, or a branch row with no failure link, is refused. Load row 8 shows
        // the failure column in use on a branch row: it sends a failed cancel check to End. Only
        // rows before the End record are tested here, so the End record's own links and policy are
        // not.
        if (row.name == nullptr || (row.policy == MDH_POLICY_BRANCH && row.failure == N))
            return false;
        // Advances only after both tests pass, so on return rows is the index of the End record.
        ++rows;
    }
    // The End record's name is read by index rows, the same row that stopped the walk.
    const char* end = table[rows].name;
    // Accepts only names ending in ": End" or ": Continue". A name that contains End elsewhere,
    // such as "Engine Load: Endless", fails.
    return end != nullptr && (EndsWith(end, ": End") || EndsWith(end, ": Continue"));
}

} // namespace

// For each table the core check runs first and EngineTableSound second, so a table reaching the
// second check has already been through MDHCORE_SequenceTableCheck.
void MDHCTPENGINE_TablesCheck() {
    for (const EngineTable& t : ENGINE_TABLES) {
        // Takes the bare row pointer; the table's name is used only by the message below.
        MDHCORE_SequenceTableCheck(t.rows);
        if (!EngineTableSound(t.rows)) {
            // Prints the EngineTable name, not a step text, so the message tells which table
            // failed but not which row.
            VBS_Printf(MDH_CUSTOMER, "Engine step table \"%s\" is malformed\n", t.name);
            // Raised for a malformed table with a warm restart requested.
            ERR_FatalError(MDH_ERR_FATAL, ERR_RESTART_WARM, "MDHCTPENGINE_TablesCheck");
        }
    }
}
