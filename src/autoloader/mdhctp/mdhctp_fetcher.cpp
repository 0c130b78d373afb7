// The fetcher's processor (processor 2, "Fetcher"): its task entry, its
// command handler with the tables, single actions and console moves, and
// its suspend hook.

#include <cmath>

#include "autoloader/mdhctp/mdhctp_fetcher.h"
#include "autoloader/mdhctp/mdhctp_handoff.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/mon/mon.h"

namespace {

constexpr u16 P = MDHCTP_FETCHER;
// Stands in for a console velocity of 0, in the same mm-based units the console values are
// converted to.
constexpr double CONSOLE_VELOCITY = 600.0;
// Every console jog and move uses this acceleration, because the console word carries none.
constexpr double CONSOLE_ACCELERATION = 300.0;

// Hands a step table to the core sequencer under the fetcher's processor number and returns the
// sequencer's result.
bool RunTable(const MDH_SequenceStep* table) {
    return MDHCORE_CommandSequence(P, table);
}

// A table that needs the fetcher initialised (with its calibration) first.
template <const MDH_SequenceStep* T> bool Initialized() {
    // The && keeps the table from starting when the initialised flag is clear, and the check
    // itself raises the not-initialised error with all buttons.
    return MDHCTPFETCHER_InitializedCheck() && RunTable(T);
}

bool Init() {
    // Init only records init_passed, which the suspend hook reads to decide whether Release may be
    // offered. It does not set the initialised flag, so table commands from 12803 on still need
    // the calibrating Init.
    const bool ok = RunTable(MDHCTPFETCHER_INIT_TABLE);
    MDHCTP_Fetcher.init_passed = ok ? 1 : 0;
    return ok;
}

bool InitCalibrate() {
    const bool ok = RunTable(MDHCTPFETCHER_INIT_CALIBRATE_TABLE);
    // The result goes into the initialised flag that Initialized<> and MoveToPosition check, so
    // the calibrating Init is what opens those commands.
    MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, ok);
    return ok;
}

bool FloatOn() {
    // The float is switched on only after the float motor has started; a motor failure skips it.
    return MDHCTPFETCHER_PlenumFloatMotorOnStep() && MDHCTPFETCHER_PlenumFloatOnStep();
}

bool FloatOff() {
    // Both steps run even if the first fails, so the float is still switched off when the motor
    // does not stop. The result is true only when both succeeded.
    const bool motor = MDHCTPFETCHER_PlenumFloatMotorOffStep();
    const bool lift = MDHCTPFETCHER_PlenumFloatOffStep();
    return motor && lift;
}

// The mirror goes out holding the zone; a failure takes it in again and,
// once it is in, gives the zone back.
bool MirrorOutHeld() {
    // The extend is tried only once the zone is obtained. On either failure the mirror is
    // retracted, and the zone is released only when that retract succeeds; false is returned in
    // both cases.
    if (MDHCTPFETCHER_ZoneObtain() && MDHCTPFETCHER_PlenumSsMirrorExtendStep())
        return true;
    if (MDHCTPFETCHER_PlenumSsMirrorRetractStep())
        MDHCTPFETCHER_ZoneRelease();
    return false;
}

bool MirrorInFree() {
    // The zone stays held while the mirror may still be out, because it is released only after the
    // retract succeeds.
    return MDHCTPFETCHER_PlenumSsMirrorRetractStep() && MDHCTPFETCHER_ZoneRelease();
}

// The console's jog and move carry a distance or position (µm) and a
// velocity (µm/s, 0: the default) through the arguments' console word.
struct ConsoleMotion {
    // False when the processor has no arguments or they carry no motion parameters.
    bool given;
    double mm;
    double velocity; // 0 when none was given
};

ConsoleMotion ConsoleMotionGet() {
    // Reads two s32 values, distance or position first and velocity second, each divided by 1000.
    // For {150000, 0} the result is 150 with velocity 0, which the callers replace by
    // CONSOLE_VELOCITY.
    const MDS_Arguments* a = MDH_Processors[P].arguments;
    if (a == nullptr || a->motion_parameters == nullptr)
        return {false, 0.0, 0.0};
    const s32* values = static_cast<const s32*>(a->motion_parameters);
    return {true, values[0] / 1000.0, values[1] / 1000.0};
}

// Rounds to the nearest thousandth for the %y messages, so 12.3456 becomes 12346.
s32 Thousandths(double mm) {
    return static_cast<s32>(std::lround(mm * 1000.0));
}

bool ConsoleMissing() {
    // A console command without motion parameters records the parameter-count error with all
    // buttons; its false goes straight back as the command's result.
    MDHCORE_ErrorSet(P, MDH_ERR_PARAMETER_COUNT, MDHCTP_BUTTONS_ALL);
    return false;
}

bool ConsoleJog() {
    const ConsoleMotion m = ConsoleMotionGet();
    if (!m.given)
        return ConsoleMissing();
    if (m.velocity != 0.0)
        MON_Printf("Fetcher jog %y mm at %y mm/s\n", Thousandths(m.mm), Thousandths(m.velocity));
    else
        MON_Printf("Fetcher jog %y mm\n", Thousandths(m.mm));
    // Jogs by the converted distance and waits. A jog is relative and, unlike ConsoleMove, needs
    // no initialised fetcher and has no arrival check.
    return MDHCTPFETCHER_Jog(m.mm, m.velocity != 0.0 ? m.velocity : CONSOLE_VELOCITY,
                             CONSOLE_ACCELERATION, true);
}

bool ConsoleMove() {
    const ConsoleMotion m = ConsoleMotionGet();
    if (!m.given)
        return ConsoleMissing();
    if (m.velocity != 0.0)
        MON_Printf("Fetcher move to %y mm at %y mm/s\n", Thousandths(m.mm),
                   Thousandths(m.velocity));
    else
        MON_Printf("Fetcher move to %y mm\n", Thousandths(m.mm));
    // Goes through MoveToPosition, so the move is refused until the calibrating Init has passed.
    // It is issued up to three times when it lands more than 1 off target.
    return MDHCTPFETCHER_MoveToPosition(m.mm, m.velocity != 0.0 ? m.velocity : CONSOLE_VELOCITY,
                                        CONSOLE_ACCELERATION, true);
}

bool Release() {
    return RunTable(MDHCTPFETCHER_RELEASE_TABLE);
}

// clang-format off
constexpr MdhctpCommandEntry COMMANDS[] = {
    {MDH_CMD_CONTROL_ABORT, Release},
    {MDH_CMD_RELEASE, Release},
    {12801, Init},
    {12802, InitCalibrate},
    {12803, Initialized<MDHCTPFETCHER_PREPARE_TABLE>},
    {12804, Initialized<MDHCTPFETCHER_PLATE_CHECK_TABLE>},
    {12805, Initialized<MDHCTPFETCHER_GRAB_TABLE>},
    {12806, Initialized<MDHCTPFETCHER_SS_GRAB_TABLE>},
    {12807, Initialized<MDHCTPFETCHER_SS_DISPOSAL_TABLE>},
    {12808, Initialized<MDHCTPFETCHER_FETCH_SINGLE_TABLE>},
    {12809, Initialized<MDHCTPFETCHER_FETCH_HOME_TABLE>},
    {12810, Initialized<MDHCTPFETCHER_FETCH_AWAY_TABLE>},
    {12811, Initialized<MDHCTPFETCHER_FETCH_RELEASE_TABLE>},
    {12812, Initialized<MDHCTPFETCHER_FETCH_END_TABLE>},
    {12813, Initialized<MDHCTPFETCHER_FETCH_END_TABLE>},
    {12814, Initialized<MDHCTPFETCHER_FETCH_END_TABLE>},
    {12815, Initialized<MDHCTPFETCHER_RETRACE_TABLE>},
    {12816, MDHCTPFETCHER_CupsUp},
    {12817, MDHCTPFETCHER_CupsDown},
    {12818, MDHCTPFETCHER_VacuumOn},
    {12819, MDHCTPFETCHER_VacuumOff},
    {12820, MDHCTPFETCHER_RejectOn},
    {12821, MDHCTPFETCHER_AirjetOff},
    {12822, MDHCTPFETCHER_WedgeUp},
    {12823, MDHCTPFETCHER_WedgeDown},
    {12824, MDHCTPFETCHER_InnerCupUp},
    {12825, MDHCTPFETCHER_InnerCupDown},
    {12826, MDHCTPFETCHER_OuterCupUp},
    {12827, MDHCTPFETCHER_OuterCupDown},
    {12828, MDHCTPFETCHER_SsVacuumOn},
    {12829, MDHCTPFETCHER_SsVacuumOff},
    {12830, MDHCTPFETCHER_EjectorOn},
    {12831, MDHCTPFETCHER_EjectorOff},
    {12832, MDHCTPFETCHER_PlenumSeparatorOnStep},
    {12833, MDHCTPFETCHER_PlenumSeparatorOffStep},
    {12834, FloatOn},
    {12835, FloatOff},
    {12836, MDHCTPFETCHER_PlenumFloatHighStep},
    {12837, MDHCTPFETCHER_PlenumFloatLowStep},
    {12838, MDHCTPFETCHER_PlenumFloatZeroStep},
    {12839, MirrorOutHeld},
    {12840, MirrorInFree},
    {12843, MDHCTPFETCHER_RollerOn},
    {12844, MDHCTPFETCHER_RollerOff},
    {12845, MDHCTPFETCHER_RollerOpen},
    {12846, MDHCTPFETCHER_RollerClose},
    {12847, MDHCTPFETCHER_CompactorOn},
    {12848, MDHCTPFETCHER_CompactorOff},
    {12849, MDHCTPFETCHER_TimeReport},
    {12850, MDHCTPFETCHER_MotorRelease},
    {12851, MDHCTPFETCHER_Home},
    {12852, ConsoleJog},
    {12853, MDHCTPFETCHER_SsGrab1Jog},
    {12854, MDHCTPFETCHER_SsGrab2Jog},
    {12855, MDHCTPFETCHER_SsPinchJog},
    {12856, MDHCTPFETCHER_SsDropJog},
    {12857, ConsoleMove},
    {12858, MDHCTPFETCHER_HomePositionMove},
    {12859, MDHCTPFETCHER_PickPositionMove},
    {12860, MDHCTPFETCHER_HandoffPositionSingle},
    {12861, MDHCTPFETCHER_HandoffPositionHome},
    {12862, MDHCTPFETCHER_HandoffPositionAway},
    {12863, MDHCTPFETCHER_HomeParkMove},
    {12864, MDHCTPFETCHER_AwayParkMove},
    {12865, MDHCTPFETCHER_SsGrabPositionMove},
    {12866, MDHCTPFETCHER_SsDropoffPositionMove},
    {12867, MDHCTPFETCHER_MeasurePositionMove},
    {12868, MDHCTPFETCHER_PlateWidthMeasure},
};
// clang-format on

} // namespace

void MDHCTPFETCHER_TaskEntry(UNSIGNED, VOID*) {
    MDH_ProcessorData& d = MDH_Processors[P];
    // Release and cancel share the release table, and media removed has its own. All three are
    // stored before MDHCORE_ProcessorTask takes over the processor.
    d.release_table = MDHCTPFETCHER_RELEASE_TABLE;
    d.cancel_table = MDHCTPFETCHER_RELEASE_TABLE;
    d.media_removed_table = MDHCTPFETCHER_MEDIA_REMOVED_TABLE;
    MDHCORE_ProcessorTask(P);
}

bool MDHCTPFETCHER_CommandProcess(MsgRecord* message) {
    // Passes the message to the kit dispatcher with the processor's two names and COMMANDS, which
    // maps each command number to its function.
    return MDHCTPKIT_CommandDispatch(P, message, "Fetcher", "fetcher", COMMANDS);
}

// The operator never cancels or ejects a fetch. A fetcher whose Init never
// passed cannot be released; a fetcher with a blocking error pending can
// only be released, unless the plate must be taken off it by hand.
bool MDHCTPFETCHER_SuspendHook() {
    u32& buttons = MDH_Processors[P].buttons;
    // Cancel, Eject and Never are removed on every suspend, whatever else holds.
    buttons &= ~(MDH_BUTTON_CANCEL | MDH_BUTTON_EJECT | MDH_BUTTON_NEVER);
    // With Init never passed, only Release is removed. Otherwise, when Media Removed is not on
    // offer and a pending abort applies, every button is replaced by Release alone, so Resume,
    // Release and Cancel become Release.
    if (MDHCTP_Fetcher.init_passed == 0)
        buttons &= ~MDH_BUTTON_RELEASE;
    else if ((buttons & MDH_BUTTON_MEDIA_REMOVED) == 0 && MDHCORE_PendingAbortApplies(P))
        buttons = MDH_BUTTON_RELEASE;
    return true;
}
