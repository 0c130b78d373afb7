// The picker's processor (processor 1, "Picker"): its task entry, command
// handler, suspend hook and its nine step tables.

#include "autoloader/mdhctp/mdhctp_handoff.h"
#include "autoloader/mdhctp/mdhctp_picker.h"
#include "autoloader/mdhctp/mdhctp_private.h"

namespace {

// Shorthand for the picker's processor number, passed to every core call in this file.
constexpr u16 P = MDHCTP_PICKER;
// Used in the step tables both as "go to the next row" on success and "no failure row" on failure.
constexpr s16 N = MDH_STEP_NONE;

} // namespace

// Columns: step text, step function (none: the end), success row (N: the
// next), failure row (N: none), policy (0 branch, 1 suspend, 2.. retry 1..).
// clang-format off
const MDH_SequenceStep MDHCTPPICKER_DUMMY_TABLE[] = {
    {"Picker Dummy: End", nullptr, N, N, 0},
};

// Brings the picker to rest: cups off, arm up and slider out, each retried twice (policy 3), and
// the zone released last, once nothing is still moving.
const MDH_SequenceStep MDHCTPPICKER_INIT_TABLE[] = {
    {"Picker Init: PCups off", MDHCTPPICKER_CupsOffInit, N, N, 3},
    {"Picker Init: Picker up", MDHCTPPICKER_Up, N, N, 3},
    {"Picker Init: Slider off", MDHCTPPICKER_SliderOut, N, N, 3},
    {"Picker Init: Release control over the cassette interference zone (if it had it)", MDHCTPPICKER_ZoneRelease, N, N, 1},
    {"Picker Init: End", nullptr, N, N, 0},
};

// Failure rows 11 point at the final "Continue" row, so a cassette trigger that never comes, or a
// bay found empty, ends the pick without grabbing or triggering the fetcher.
const MDH_SequenceStep MDHCTPPICKER_PICK_TABLE[] = {
    {"Picker Pick: Check for cancel", MDHCTPPICKER_CancelCheck, N, N, 1},
    {"Picker Pick: Wait for trigger from cassette", MDHCTPPICKER_CassetteTriggerWait, N, 11, 0},
    {"Picker Pick: Obtain control over the cassette interference zone", MDHCTPPICKER_ZoneObtain, N, N, 1},
    {"Picker Pick: Verify cassette safe", MDHCTPPICKER_PickPositionSafeVerify, N, N, 1},
    {"Picker Pick: Prepare for pick", MDHCTPPICKER_PickPrepare, N, N, 1},
    {"Picker Pick: Verify plate in cassette", MDHCTPPICKER_PlateVerify, N, N, 3},
    {"Picker Pick: Check for bay empty", MDHCTPPICKER_BayEmptyCheck, N, 11, 1},
    {"Picker Pick: Slider in", MDHCTPPICKER_SliderIn, N, N, 3},
    {"Picker Pick: Grab and lift the plate", MDHCTPPICKER_GrabAndLift, N, N, 3},
    {"Picker Pick: Check for cancel", MDHCTPPICKER_CancelCheck, N, N, 1},
    {"Picker Pick: Trigger fetcher to begin fetch", MDHCTPPICKER_FetcherTrigger, N, N, 1},
    {"Picker Pick: Continue", nullptr, N, N, 0},
};

// Like the plain pick table but verifies after the lift that plate or slipsheet is still there and
// checks bay and cancel again; its failure rows 13 are its final "Continue" row.
const MDH_SequenceStep MDHCTPPICKER_PICK_CHECKED_TABLE[] = {
    {"Picker Pick: Check for cancel", MDHCTPPICKER_CancelCheck, N, N, 1},
    {"Picker Pick: Wait for trigger from cassette", MDHCTPPICKER_CassetteTriggerWait, N, 13, 0},
    {"Picker Pick: Obtain control over the cassette interference zone", MDHCTPPICKER_ZoneObtain, N, N, 1},
    {"Picker Pick: Verify cassette safe", MDHCTPPICKER_PickPositionSafeVerify, N, N, 1},
    {"Picker Pick: Prepare for pick", MDHCTPPICKER_PickPrepare, N, N, 1},
    {"Picker Pick: Verify plate in cassette", MDHCTPPICKER_PlateVerify, N, N, 3},
    {"Picker Pick: Check for empty bay", MDHCTPPICKER_BayEmptyCheck, N, 13, 1},
    {"Picker Pick: Slider in", MDHCTPPICKER_SliderIn, N, N, 3},
    {"Picker Pick: Grab and lift the plate", MDHCTPPICKER_GrabAndLift, N, N, 3},
    {"Picker Pick: Verify cassette not empty (plate or slipsheet)", MDHCTPPICKER_NotEmptyVerify, N, N, 3},
    {"Picker Pick: Check for empty bay", MDHCTPPICKER_BayEmptyCheck, N, 13, 1},
    {"Picker Pick: Check for cancel", MDHCTPPICKER_CancelCheck, N, 13, 1},
    {"Picker Pick: Trigger fetcher to begin fetch", MDHCTPPICKER_FetcherTrigger, N, N, 1},
    {"Picker Pick: Continue", nullptr, N, N, 0},
};

// Starts with the next sequence instead of a cancel check, then picks as the plain table does;
// failure rows 10 are its final "Continue" row.
const MDH_SequenceStep MDHCTPPICKER_PICK_NEXT_TABLE[] = {
    {"Picker Pick: Start next sequence", MDHCTPPICKER_NextSequenceStart, N, N, 1},
    {"Picker Pick: Wait for trigger from cassette", MDHCTPPICKER_CassetteTriggerWait, N, 10, 0},
    {"Picker Pick: Obtain control over the cassette interference zone", MDHCTPPICKER_ZoneObtain, N, N, 1},
    {"Picker Pick: Verify cassette safe", MDHCTPPICKER_PickPositionSafeVerify, N, N, 1},
    {"Picker Pick: Prepare for pick", MDHCTPPICKER_PickPrepare, N, N, 1},
    {"Picker Pick: Verify plate in cassette", MDHCTPPICKER_PlateVerify, N, N, 3},
    {"Picker Pick: Check for empty bay", MDHCTPPICKER_BayEmptyCheck, N, 10, 1},
    {"Picker Pick: Slider in", MDHCTPPICKER_SliderIn, N, N, 3},
    {"Picker Pick: Grab and lift the plate", MDHCTPPICKER_GrabAndLift, N, N, 3},
    {"Picker Pick: Trigger fetcher to begin fetch", MDHCTPPICKER_FetcherTrigger, N, N, 1},
    {"Picker Pick: Continue", nullptr, N, N, 0},
};

// When no re-grab is needed, the check fails and branches (policy 0) to row 2, the "End" row,
// skipping the grab.
const MDH_SequenceStep MDHCTPPICKER_REGRAB_TABLE[] = {
    {"Picker Pick (Re-Grab): Check if required", MDHCTPPICKER_ReGrabRequiredCheck, N, 2, 0},
    {"Picker Pick (Re-Grab): Grab and lift the plate", MDHCTPPICKER_GrabAndLift, N, N, 3},
    {"Picker Pick (Re-Grab): End", nullptr, N, N, 0},
};

// Re-grab followed by the same not-empty, bay and cancel checks as the checked pick; each failure
// row 5 is the "End" row.
const MDH_SequenceStep MDHCTPPICKER_REGRAB_CHECKED_TABLE[] = {
    {"Picker Pick (Re-Grab): Check if required", MDHCTPPICKER_ReGrabRequiredCheck, N, 5, 0},
    {"Picker Pick (Re-Grab): Grab and lift the plate", MDHCTPPICKER_GrabAndLift, N, N, 3},
    {"Picker Pick (Re-Grab): Verify cassette not empty (plate or slipsheet)", MDHCTPPICKER_NotEmptyVerify, N, N, 3},
    {"Picker Pick (Re-Grab): Check for empty bay", MDHCTPPICKER_BayEmptyCheck, N, 5, 1},
    {"Picker Pick (Re-Grab): Check for cancel", MDHCTPPICKER_CancelCheck, N, 5, 1},
    {"Picker Pick (Re-Grab): End", nullptr, N, N, 0},
};

// Ends a pick by dropping the cups and sending the slider out without waiting for it.
const MDH_SequenceStep MDHCTPPICKER_PICK_END_TABLE[] = {
    {"Picker Pick: PCups off", MDHCTPPICKER_CupsOff, N, N, 3},
    {"Picker Pick: Slider off", MDHCTPPICKER_SliderOutNoWait, N, N, 1},
    {"Picker Pick: End", nullptr, N, N, 0},
};

// Used for abort, release, cancel and media removal: stops the plenum first, then parks cups, arm
// and slider before giving up the zone.
const MDH_SequenceStep MDHCTPPICKER_RELEASE_TABLE[] = {
    {"Picker Release: Trigger all release", MDHCTPPICKER_AllRelease, N, N, 1},
    {"Picker Release: Plenum separator off", MDHCTPPICKER_PlenumSeparatorOff, N, N, 3},
    {"Picker Release: Plenum float motor off", MDHCTPPICKER_PlenumFloatMotorOff, N, N, 3},
    {"Picker Release: PCups off", MDHCTPPICKER_CupsOff, N, N, 3},
    {"Picker Release: Picker up", MDHCTPPICKER_Up, N, N, 3},
    {"Picker Release: Slider off", MDHCTPPICKER_SliderOut, N, N, 3},
    {"Picker Release: Release control over the cassette interference zone (if it had it)", MDHCTPPICKER_ZoneRelease, N, N, 1},
    {"Picker Release: End", nullptr, N, N, 0},
};
// clang-format on

namespace {

bool RunTable(const MDH_SequenceStep* table) {
    // The core steps through the table for the picker's processor and reports whether it reached
    // the end.
    return MDHCORE_CommandSequence(P, table);
}

// A table that needs the picker initialised first.
template <const MDH_SequenceStep* T> bool Initialized() {
    // Short-circuits, so on an uninitialised picker the table never runs and the command fails.
    return MDHCTPPICKER_InitializedCheck() && RunTable(T);
}

bool Init() {
    const bool ok = RunTable(MDHCTPPICKER_INIT_TABLE);
    // Stores the init result as the initialised flag, so a failed init leaves later table commands
    // refused by Initialized.
    MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, ok);
    return ok;
}

// The slider goes in holding the zone; a failure takes it out again and,
// once it is out, gives the zone back.
bool SliderInHeld() {
    // The slider only moves once the zone is held; on success the zone stays held.
    if (MDHCTPPICKER_ZoneObtain() && MDHCTPPICKER_SliderIn())
        return true;
    // On any failure the slider is pulled out, and the zone is given back only if that worked; if
    // the slider cannot be confirmed out, the zone stays held.
    if (MDHCTPPICKER_SliderOut())
        MDHCTPPICKER_ZoneRelease();
    // Returns false even when the cleanup succeeded.
    return false;
}

bool SliderOutFree() {
    // Short-circuits: the zone is released only after the slider is out, so a failed retract keeps
    // the zone held.
    return MDHCTPPICKER_SliderOut() && MDHCTPPICKER_ZoneRelease();
}

// clang-format off
constexpr MdhctpCommandEntry COMMANDS[] = {
    {MDH_CMD_CONTROL_ABORT, [] { return RunTable(MDHCTPPICKER_RELEASE_TABLE); }},
    {MDH_CMD_RELEASE, [] { return RunTable(MDHCTPPICKER_RELEASE_TABLE); }},
    {7401, Initialized<MDHCTPPICKER_DUMMY_TABLE>},
    {7402, Init},
    {7403, Initialized<MDHCTPPICKER_PICK_TABLE>},
    {7404, Initialized<MDHCTPPICKER_PICK_CHECKED_TABLE>},
    {7405, Initialized<MDHCTPPICKER_PICK_NEXT_TABLE>},
    {7406, Initialized<MDHCTPPICKER_REGRAB_TABLE>},
    {7407, Initialized<MDHCTPPICKER_REGRAB_CHECKED_TABLE>},
    {7408, Initialized<MDHCTPPICKER_PICK_END_TABLE>},
    {7409, MDHCTPPICKER_Up},
    {7410, MDHCTPPICKER_Down},
    {7411, MDHCTPPICKER_CupsOn},
    {7412, MDHCTPPICKER_CupsOff},
    {7413, SliderInHeld},
    {7414, SliderOutFree},
};
// clang-format on

} // namespace

void MDHCTPPICKER_TaskEntry(UNSIGNED, VOID*) {
    MDH_ProcessorData& d = MDH_Processors[P];
    // All three exit paths share the release table; they must be set before the core task takes
    // over the processor.
    d.release_table = MDHCTPPICKER_RELEASE_TABLE;
    d.media_removed_table = MDHCTPPICKER_RELEASE_TABLE;
    d.cancel_table = MDHCTPPICKER_RELEASE_TABLE;
    // Hands control of this processor to the core loop.
    MDHCORE_ProcessorTask(P);
}

bool MDHCTPPICKER_CommandProcess(MsgRecord* message) {
    // Looks the message's command up in COMMANDS; 7409 to 7414 act on the device directly, with no
    // initialised check.
    return MDHCTPKIT_CommandDispatch(P, message, "Picker", "picker", COMMANDS);
}

bool MDHCTPPICKER_SuspendHook() {
    // On suspend, the cancel, eject and never buttons are removed from the picker's button mask.
    MDH_Processors[P].buttons &= ~(MDH_BUTTON_CANCEL | MDH_BUTTON_EJECT | MDH_BUTTON_NEVER);
    return true;
}

void MDHCTPPICKER_TablesCheck() {
    // Runs the core check over each of the nine tables, the same set the commands and task entry
    // refer to.
    for (const MDH_SequenceStep* table :
         {MDHCTPPICKER_DUMMY_TABLE, MDHCTPPICKER_INIT_TABLE, MDHCTPPICKER_PICK_TABLE,
          MDHCTPPICKER_PICK_CHECKED_TABLE, MDHCTPPICKER_PICK_NEXT_TABLE, MDHCTPPICKER_REGRAB_TABLE,
          MDHCTPPICKER_REGRAB_CHECKED_TABLE, MDHCTPPICKER_PICK_END_TABLE,
          MDHCTPPICKER_RELEASE_TABLE})
        MDHCORE_SequenceTableCheck(table);
}
