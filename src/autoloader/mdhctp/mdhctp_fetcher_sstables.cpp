// The fetcher's slipsheet tables: SS Grab takes the slipsheet off the top
// of the stack once the plate is on the fetcher (up to four passes), SS
// Disposal takes the plate by vacuum and drops the slipsheet into the
// slipsheet remover.

#include "autoloader/mdhctp/mdhctp_fetcher.h"
#include "autoloader/mdhctp/mdhctp_private.h"

namespace {

// N marks an empty success or failure cell: on success the table falls through to the next row,
// and on failure no row is named. Rows count from 0. In SS Grab, row 3 jumps to row 43 (End) on
// success and to row 4 on failure, and row 4 jumps to End when it fails. Each of the four passes
// ends at a verify row (14, 23, 32, 41). Rows 14, 23 and 32 jump to row 42 (inner cup up) on
// success and to the next pass's vacuum-off row on failure. Row 41 falls through to row 42 on
// success and jumps to End on failure, so row 42 is skipped.
constexpr s16 N = MDH_STEP_NONE;

} // namespace

// Columns: step text, step function (none: the end), success row (N: the
// next), failure row (N: none), policy (0 branch, 1 suspend, 2.. retry 1..).
// clang-format off
const MDH_SequenceStep MDHCTPFETCHER_SS_GRAB_TABLE[] = {
    {"Fetcher SS Grab: Set the SSR lights to the \"not ok to open\" state", MDHCTPFETCHER_BinLightsNotOkToOpen, N, N, 1},
    {"Fetcher SS Grab: Move to the home position", MDHCTPFETCHER_HomePositionMove, N, N, 1},
    {"Fetcher SS Grab: Verify plate on fetcher", MDHCTPFETCHER_PlatePickedVerify, N, N, 1},
    {"Fetcher SS Grab: Check for empty cassette", MDHCTPFETCHER_EmptyCassetteCheck, 43, 4, 0},
    {"Fetcher SS Grab: Check for a slipsheet in the cassette", MDHCTPFETCHER_SlipsheetCheck, N, 43, 0},
    {"Fetcher SS Grab: Move to the slipsheet grab position", MDHCTPFETCHER_SsGrabPositionMoveStep, N, N, 1},
    {"Fetcher SS Grab: Verify compactor on", MDHCTPFETCHER_CompactorOn, N, N, 3},
    {"Fetcher SS Grab: Start compactor off", MDHCTPFETCHER_CompactorOffNoWait, N, N, 1},
    {"Fetcher SS Grab: Turn slipsheet vacuum on", MDHCTPFETCHER_SsVacuumOnNoWait, N, N, 1},
    {"Fetcher SS Grab: Slipsheet wedgemaster down", MDHCTPFETCHER_WedgeDownStep, N, N, 3},
    {"Fetcher SS Grab: Separate and float slipsheet", MDHCTPFETCHER_SlipsheetSeparateFloat, N, N, 1},
    {"Fetcher SS Grab: Slipsheet wedgemaster up", MDHCTPFETCHER_WedgeUp, N, N, 3},
    {"Fetcher SS Grab: Jog the slipsheet grab 1 distance", MDHCTPFETCHER_SsGrab1JogStep, N, N, 1},
    {"Fetcher SS Grab: Jog the slipsheet grab 2 distance", MDHCTPFETCHER_SsGrab2JogStep, N, N, 1},
    {"Fetcher SS Grab: Verify slipsheet vacuum achieved", MDHCTPFETCHER_SsVacuumOn, 42, 15, 0},
    {"Fetcher SS Grab: Turn slipsheet vacuum off", MDHCTPFETCHER_SsVacuumOff, N, N, 3},
    {"Fetcher SS Grab: Move to the slipsheet grab position", MDHCTPFETCHER_SsGrabPositionMoveStep, N, N, 1},
    {"Fetcher SS Grab: Turn slipsheet vacuum on", MDHCTPFETCHER_SsVacuumOnNoWait, N, N, 1},
    {"Fetcher SS Grab: Slipsheet wedgemaster down", MDHCTPFETCHER_WedgeDownStep, N, N, 3},
    {"Fetcher SS Grab: Separate and float slipsheet", MDHCTPFETCHER_SlipsheetSeparateFloat, N, N, 1},
    {"Fetcher SS Grab: Slipsheet wedgemaster up", MDHCTPFETCHER_WedgeUp, N, N, 3},
    {"Fetcher SS Grab: Jog the slipsheet grab 1 distance", MDHCTPFETCHER_SsGrab1JogStep, N, N, 1},
    {"Fetcher SS Grab: Jog the slipsheet grab 2 distance", MDHCTPFETCHER_SsGrab2JogStep, N, N, 1},
    {"Fetcher SS Grab: Verify slipsheet vacuum achieved", MDHCTPFETCHER_SsVacuumOn, 42, 24, 0},
    {"Fetcher SS Grab: Turn slipsheet vacuum off", MDHCTPFETCHER_SsVacuumOff, N, N, 3},
    {"Fetcher SS Grab: Move to the slipsheet grab position", MDHCTPFETCHER_SsGrabPositionMoveStep, N, N, 1},
    {"Fetcher SS Grab: Turn slipsheet vacuum on", MDHCTPFETCHER_SsVacuumOnNoWait, N, N, 1},
    {"Fetcher SS Grab: Slipsheet wedgemaster down", MDHCTPFETCHER_WedgeDownStep, N, N, 3},
    {"Fetcher SS Grab: Separate and float slipsheet", MDHCTPFETCHER_SlipsheetSeparateFloat, N, N, 1},
    {"Fetcher SS Grab: Slipsheet wedgemaster up", MDHCTPFETCHER_WedgeUp, N, N, 3},
    {"Fetcher SS Grab: Jog the slipsheet grab 1 distance", MDHCTPFETCHER_SsGrab1JogStep, N, N, 1},
    {"Fetcher SS Grab: Jog the slipsheet grab 2 distance", MDHCTPFETCHER_SsGrab2JogStep, N, N, 1},
    {"Fetcher SS Grab: Verify slipsheet vacuum achieved", MDHCTPFETCHER_SsVacuumOn, 42, 33, 0},
    {"Fetcher SS Grab: Turn slipsheet vacuum off", MDHCTPFETCHER_SsVacuumOff, N, N, 3},
    {"Fetcher SS Grab: Move to the slipsheet grab position", MDHCTPFETCHER_SsGrabPositionMoveStep, N, N, 1},
    {"Fetcher SS Grab: Turn slipsheet vacuum on", MDHCTPFETCHER_SsVacuumOnNoWait, N, N, 1},
    {"Fetcher SS Grab: Slipsheet wedgemaster down", MDHCTPFETCHER_WedgeDownStep, N, N, 3},
    {"Fetcher SS Grab: Separate and float slipsheet", MDHCTPFETCHER_SlipsheetSeparateFloat, N, N, 1},
    {"Fetcher SS Grab: Slipsheet wedgemaster up", MDHCTPFETCHER_WedgeUp, N, N, 3},
    {"Fetcher SS Grab: Jog the slipsheet grab 1 distance", MDHCTPFETCHER_SsGrab1JogStep, N, N, 1},
    {"Fetcher SS Grab: Jog the slipsheet grab 2 distance", MDHCTPFETCHER_SsGrab2JogStep, N, N, 1},
    {"Fetcher SS Grab: Verify slipsheet vacuum achieved", MDHCTPFETCHER_SsVacuumVerifyLast, N, 43, 0},
    {"Fetcher SS Grab: Slipsheet inner cup up", MDHCTPFETCHER_InnerCupUp, N, N, 3},
    {"Fetcher SS Grab: End", nullptr, N, N, 0},
};

// Rows count from 0. Row 4 jumps to row 8 once plate vacuum is reached, which skips the second
// cups down/up try in rows 5 to 7. Row 7 names row 5 as its failure row under the suspend policy.
// Row 10 decrements the plate count before any disposal check, so it runs in both cases. When a
// disposal check fails, the table skips ahead. Row 11 skips to row 17, past the airjets, the
// compactor check and the roller check. Row 21 skips to row 32 (End), past the drop and the
// ejection. Measuring (rows 17 to 20) runs in both cases.
const MDH_SequenceStep MDHCTPFETCHER_SS_DISPOSAL_TABLE[] = {
    {"Fetcher SS Disposal: Verify plate on fetcher", MDHCTPFETCHER_PlateOnVerify, N, N, 1},
    {"Fetcher SS Disposal: Plenum float on", MDHCTPFETCHER_PlenumFloatOnStep, N, N, 1},
    {"Fetcher SS Disposal: Turn plate vacuum on", MDHCTPFETCHER_VacuumOnNoWait, N, N, 1},
    {"Fetcher SS Disposal: Plate vacuum cups up", MDHCTPFETCHER_CupsUp, N, N, 3},
    {"Fetcher SS Disposal: Verify plate vacuum achieved", MDHCTPFETCHER_VacuumOn, 8, 5, 0},
    {"Fetcher SS Disposal: Plate vacuum cups down", MDHCTPFETCHER_CupsDown, N, N, 3},
    {"Fetcher SS Disposal: Plate vacuum cups up", MDHCTPFETCHER_CupsUp, N, N, 3},
    {"Fetcher SS Disposal: Verify plate vacuum achieved", MDHCTPFETCHER_VacuumOn, N, 5, 1},
    {"Fetcher SS Disposal: Plate vacuum cups down", MDHCTPFETCHER_CupsDown, N, N, 3},
    {"Fetcher SS Disposal: Slipsheet wedgemaster up", MDHCTPFETCHER_WedgeUp, N, N, 3},
    {"Fetcher SS Disposal: Decrement cassette plate count", MDHCTPFETCHER_PlateCountDecrement, N, N, 1},
    {"Fetcher SS Disposal: Check if slipsheet disposal required", MDHCTPFETCHER_DisposalRequiredCheck, N, 17, 0},
    {"Fetcher SS Disposal: Fetcher airjet on", MDHCTPFETCHER_RejectOn, N, N, 3},
    {"Fetcher SS Disposal: Plenum airjet on", MDHCTPFETCHER_PlenumAirjetOn, N, N, 1},
    {"Fetcher SS Disposal: Fetcher airjet off (delayed)", MDHCTPFETCHER_RejectOffDelayed, N, N, 1},
    {"Fetcher SS Disposal: Verify SSR compactor off", MDHCTPFETCHER_CompactorOff, N, N, 3},
    {"Fetcher SS Disposal: Verify SSR rollers open", MDHCTPFETCHER_RollerOpen, N, N, 3},
    {"Fetcher SS Disposal: Set media on fetcher", MDHCTPFETCHER_MediaOnSet, N, N, 1},
    {"Fetcher SS Disposal: Move to measure position", MDHCTPFETCHER_MeasurePositionMoveStep, N, N, 1},
    {"Fetcher SS Disposal: Measure plate width", MDHCTPFETCHER_PlateWidthMeasure, N, N, 1},
    {"Fetcher SS Disposal: Move to slipsheet drop off position", MDHCTPFETCHER_SsDropoffPositionMoveStep, N, N, 1},
    {"Fetcher SS Disposal: Check if slipsheet disposal required", MDHCTPFETCHER_DisposalRequiredCheck, N, 32, 0},
    {"Fetcher SS Disposal: Slipsheet wedgemaster down", MDHCTPFETCHER_WedgeDown, N, N, 3},
    {"Fetcher SS Disposal: Jog the slipsheet drop distance", MDHCTPFETCHER_SsDropJogStep, N, N, 1},
    {"Fetcher SS Disposal: Plenum airjet off", MDHCTPFETCHER_PlenumAirjetOff, N, N, 1},
    {"Fetcher SS Disposal: Slipsheet inner cup down", MDHCTPFETCHER_InnerCupDown, N, N, 3},
    {"Fetcher SS Disposal: Slipsheet outer cup down", MDHCTPFETCHER_OuterCupDown, N, N, 3},
    {"Fetcher SS Disposal: Slipsheet vacuum off", MDHCTPFETCHER_SsVacuumOff, N, N, 3},
    {"Fetcher SS Disposal: Slipsheet ejector on", MDHCTPFETCHER_EjectorOnTimed, N, N, 3},
    {"Fetcher SS Disposal: SSR roller closed", MDHCTPFETCHER_RollerClose, N, N, 3},
    {"Fetcher SS Disposal: SSR rollers on", MDHCTPFETCHER_RollersOnForPlate, N, N, 3},
    {"Fetcher SS Disposal: Slipsheet wedgemaster up", MDHCTPFETCHER_WedgeUp, N, N, 3},
    {"Fetcher SS Disposal: End", nullptr, N, N, 0},
};
// clang-format on
