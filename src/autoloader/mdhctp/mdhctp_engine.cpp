// The engine's processor (processor 4, "Engine"): its task entry with the
// manual or autoloader alternate tables, its command map, its suspend hook,
// the checks every engine action opens with, the timer wait, the cancel and
// status-light steps and the queries the other processors use.

#include "autoloader/mdhctp/mdhctp_engine.h"

#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/mon/mon.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "product/ctp/ctp.h"
#include "product/prdctp/prdctp.h"

// The auto-load status is shared across tasks. PlateRecoveryGet and PlateRecoverySet read and
// write it, and it starts as incomplete.
std::atomic<u32> MDHCTPENGINE_AutoLoadStatus{MDHCTPENGINE_AUTOLOAD_INCOMPLETE};

namespace {

// P is the engine's processor id, used for every sequence, flag, error and timer in this file.
constexpr u16 P = MDHCTP_ENGINE;

// The Z stage's console moves: 0.2 mm/s unless given, acceleration 0.2,
// waiting, hold current off.
constexpr double ZSTAGE_VELOCITY = 0.2;
constexpr double ZSTAGE_ACCELERATION = 0.2;

// Runs a step table on the engine's processor and returns the sequence's result.
bool RunTable(const MDH_SequenceStep* table) {
    return MDHCORE_CommandSequence(P, table);
}

// The init tables mark the engine initialised with their result.
template <const MDH_SequenceStep* T> bool Init() {
    // The INITIALIZED flag takes the table's result, so a failed init clears it.
    const bool ok = RunTable(T);
    MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, ok);
    return ok;
}

template <const MDH_SequenceStep* T> bool Table() {
    return RunTable(T);
}

bool Release() {
    // With the autoloader option on, the release is the auto release table; otherwise it is the
    // manual release table.
    return RunTable(MDHCTP_Options.autoloader != 0 ? MDHCTPENGINE_AUTO_RELEASE_TABLE
                                                   : MDHCTPENGINE_RELEASE_TABLE);
}

// 7653: LEC off without waiting, the continuity test, LEC off; the first
// failure ends it.
bool LecOffContinuity() {
    return MDHCTPENGINE_LecOffNoWait() && MDHCTPENGINE_RegistrationContinuityTest() &&
           MDHCTPENGINE_LecOff();
}

// The console's Z stage jog and move.
constexpr MdhctpServiceMotion ZSTAGE = {
    "ZStage", ZSTAGE_VELOCITY,        ZSTAGE_ACCELERATION,
    0,        MDHCTPENGINE_ZStageJog, MDHCTPENGINE_ZStageMoveTo};

// true selects the jog and false the move to a position.
bool ZStageJog() {
    return MDHCTPKIT_ServiceMotion(P, ZSTAGE, true);
}

bool ZStageMove() {
    return MDHCTPKIT_ServiceMotion(P, ZSTAGE, false);
}

// clang-format off
constexpr MdhctpCommandEntry COMMANDS[] = {
    // The core's control abort: the release, as the other processors do.
    {MDH_CMD_CONTROL_ABORT, Release},
    {7602, MDHCTPENGINE_DrumToLec},
    {7603, MDHCTPENGINE_DrumToTec},
    {7604, MDHCTPENGINE_DrumToRoller},
    {7605, MDHCTPENGINE_DrumToParkActuation},
    {7606, MDHCTPENGINE_DrumToPark},
    {7607, MDHCTPENGINE_DrumToLecLoad},
    {7608, MDHCTPENGINE_DrumToLecUnload},
    {7609, MDHCTPENGINE_PositionsCalibrate},
    {7612, MDHCTPENGINE_DrumVacuumInit},
    {7613, MDHCTPENGINE_DrumVacuumOn},
    {7614, MDHCTPENGINE_DrumVacuumOff},
    {7615, MDHCTPENGINE_ZStageInit},
    {7616, MDHCTPENGINE_ZStagePosition},
    {7617, MDHCTPENGINE_ZStageLock},
    {7618, MDHCTPENGINE_ZStageUnlock},
    {7619, MDHCTPENGINE_ZStageIdle},
    {7620, MDHCTPENGINE_ZStageHomeAndLock},
    {7621, ZStageJog},
    {7622, ZStageMove},
    {7623, MDHCTPENGINE_PlateDoorInit},
    {7624, MDHCTPENGINE_PlateDoorOpen},
    {7625, MDHCTPENGINE_PlateDoorClose},
    {7626, MDHCTPENGINE_RollerInit},
    {7627, MDHCTPENGINE_RollerOff},
    {7628, MDHCTPENGINE_RollerOn},
    {7629, MDHCTPENGINE_BackboneInit},
    {7630, MDHCTPENGINE_BackboneHorizontalUnload},
    {7631, MDHCTPENGINE_BackboneTiltedUnload},
    {7632, MDHCTPENGINE_BackboneHorizontalLoad},
    {7633, MDHCTPENGINE_BackboneTiltedLoad},
    {7634, MDHCTPENGINE_TecInit},
    {7635, MDHCTPENGINE_TecOff},
    {7636, MDHCTPENGINE_TecOn},
    {7637, MDHCTPENGINE_TecLock},
    {7638, MDHCTPENGINE_TecUnlock},
    {7643, MDHCTPENGINE_TecGetClamps},
    {7644, MDHCTPENGINE_TecGetClampsSaved},
    {7645, MDHCTPENGINE_TecGetClampsPark},
    {7646, MDHCTPENGINE_TecGetClampsServicePark},
    {7647, MDHCTPENGINE_TecGetClampsForce},
    {7648, MDHCTPENGINE_TecPutClamps},
    {7649, MDHCTPENGINE_TecPutClampsServicePark},
    {7650, MDHCTPENGINE_TecPutClampsForce},
    {7651, MDHCTPENGINE_LecInit},
    {7652, MDHCTPENGINE_LecOff},
    {7653, LecOffContinuity},
    {7654, MDHCTPENGINE_LecOn},
    {7655, MDHCTPENGINE_LecOnForce},
    {7656, MDHCTPENGINE_BalanceWeightInit},
    {7657, MDHCTPENGINE_AwayWeightRetract},
    {7658, MDHCTPENGINE_AwayWeightExtend},
    {7659, MDHCTPENGINE_HomeWeightRetract},
    {7660, MDHCTPENGINE_HomeWeightExtend},
    {7661, MDHCTPENGINE_DrumBalance},
    {7662, MDHCTPENGINE_BalanceWeightFind},
    {7663, MDHCTPENGINE_BalancerCalibrate},
    {7664, MDHCTPENGINE_TimeMeasure},
    {7665, Table<MDHCTPENGINE_AUTO_CALIBRATE_DUMMY_TABLE>},
    {7666, Table<MDHCTPENGINE_CALIBRATE_TABLE>},
    {7667, Table<MDHCTPENGINE_AUTO_CALIBRATE_TABLE>},
    {7668, Table<MDHCTPENGINE_PLATE_LENGTH_SENSOR_CALIBRATE_TABLE>},
    {7669, Init<MDHCTPENGINE_INIT_TABLE>},
    {7670, Table<MDHCTPENGINE_LOAD_TABLE>},
    {7671, Release},
    {7672, Table<MDHCTPENGINE_UNLOAD_TABLE>},
    {7673, Init<MDHCTPENGINE_AUTO_INIT_TABLE>},
    {7674, Table<MDHCTPENGINE_AUTO_LOAD_START_TABLE>},
    {7675, Table<MDHCTPENGINE_AUTO_LOAD_MIDDLE_TABLE>},
    {7676, Table<MDHCTPENGINE_AUTO_LOAD_END_TABLE>},
    {7677, Table<MDHCTPENGINE_AUTO_UNLOAD_PREPARE_TABLE>},
    {7678, Table<MDHCTPENGINE_AUTO_UNLOAD_START_TABLE>},
    {7679, Table<MDHCTPENGINE_AUTO_UNLOAD_END_TABLE>},
    {7680, MDHCTPENGINE_MediaUnloadToLoadTable},
    {7682, MDHCTPENGINE_LecPositionSet},
    {7683, MDHCTPENGINE_BmForwardOffsetSet},
    {7685, MDHCTPENGINE_BmBackOffsetSet},
    {7686, MDHCTPENGINE_BalancerArmCorrectionTest},
};
// clang-format on

bool LightsSet(const char* text, CTP_StatusLightState state) {
    // A light failure is recorded with the resume and release buttons.
    if (!MDHCTPENGINE_CommandCheck(text))
        return false;
    const u16 status = CTP_StatusLights_Set(state);
    if (status == 0)
        return true;
    MDHCORE_ErrorSet(P, status, MDHCTP_BUTTONS_RESUME_RELEASE);
    return false;
}

} // namespace

// ---- Processor ----------------------------------------------------------------------------------

void MDHCTPENGINE_TaskEntry(UNSIGNED, VOID*) {
    // The four alternate tables are set before the core task starts. The autoloader uses the auto
    // release table for all four. The manual setup uses unload for eject, release for release, and
    // init for media removed and cancel.
    MDH_ProcessorData& d = MDH_Processors[P];
    if (MDHCTP_Options.autoloader != 0) {
        d.eject_table = MDHCTPENGINE_AUTO_RELEASE_TABLE;
        d.release_table = MDHCTPENGINE_AUTO_RELEASE_TABLE;
        d.media_removed_table = MDHCTPENGINE_AUTO_RELEASE_TABLE;
        d.cancel_table = MDHCTPENGINE_AUTO_RELEASE_TABLE;
    } else {
        d.eject_table = MDHCTPENGINE_UNLOAD_TABLE;
        d.release_table = MDHCTPENGINE_RELEASE_TABLE;
        d.media_removed_table = MDHCTPENGINE_INIT_TABLE;
        d.cancel_table = MDHCTPENGINE_INIT_TABLE;
    }
    MDHCORE_ProcessorTask(P);
}

bool MDHCTPENGINE_CommandProcess(MsgRecord* message) {
    // Commands are looked up in COMMANDS, and "Engine" and "engine" are the names given to the
    // dispatcher.
    return MDHCTPKIT_CommandDispatch(P, message, "Engine", "engine", COMMANDS);
}

bool MDHCTPENGINE_SuspendHook() {
    MDH_ProcessorData& d = MDH_Processors[P];
    // Without arguments, the type read is 0.
    const u32 type = d.arguments != nullptr ? d.arguments->scheduler_type : 0;
    switch (type) {
    case MDS_SCHEDULER_TYPE_INIT:
    case MDS_SCHEDULER_TYPE_BAY:
    case MDS_SCHEDULER_TYPE_UNLOAD:
        // Init, bay and unload sequences lose the eject button.
        d.buttons &= ~MDH_BUTTON_EJECT;
        break;
    case MDS_SCHEDULER_TYPE_AUTO_CALIBRATE:
        // Only the bits in 0xF3 are kept.
        d.buttons &= 0xF3;
        break;
    case MDS_SCHEDULER_TYPE_LOAD:
        // During a load, eject stays only when media is partly or fully on the drum and the engine
        // is initialised.
        if (!((MDHCTPENGINE_IsMediaPartial() || MDHCTPENGINE_IsMediaFull()) &&
              MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED)))
            d.buttons &= ~MDH_BUTTON_EJECT;
        break;
    default:
        break;
    }
    // The hook always returns true.
    return true;
}

// ---- Checks -------------------------------------------------------------------------------------

bool MDHCTPENGINE_Simulated() {
    return MDHCTPKIT_Simulated(P);
}

bool MDHCTPENGINE_CommandCheck(const char* name) {
    // A null name prints nothing here and uses an empty text in the messages; EngineCheck uses
    // this for a silent check.
    const char* text = name != nullptr ? name : "";
    if (name != nullptr)
        VBS_Printf(MDH_SERVICE, "%s\n", name);
    if (MDHCORE_AbortCheck(P)) {
        VBS_Printf(MDH_SERVICE, "Abort detected - not doing command (%s)\n", text);
        return false;
    }
    // Simulation skips the safety loop check after the abort check.
    if (MDHCTPENGINE_Simulated())
        return true;
    const u16 loop = PRD_SafetyLoopCheck();
    if (loop == 0)
        return true;
    // A safety loop fault is recorded with only the resume button.
    MDHCORE_ErrorSet(P, loop, MDH_BUTTON_RESUME);
    VBS_Printf(MDH_SERVICE, "Safety loop fault detected - not doing command (%s)\n", text);
    return false;
}

bool MDHCTPENGINE_EngineCheck() {
    if (!MDHCTPENGINE_CommandCheck(nullptr))
        return false;
    if (PRD_FlyoffDetectedGet() == 0)
        return true;
    // On a flyoff the media is set to none. The flyoff error is recorded only if that set
    // succeeds, and false is returned either way.
    if (MDHCTPUTIL_MediaInEngineSet(P, MDHCTP_MEDIA_NONE))
        MDHCORE_ErrorSet(P, MDHCTPENGINE_ERR_FLYOFF, MDH_BUTTON_MEDIA_REMOVED);
    return false;
}

bool MDHCTPENGINE_TimerWait(u32 ticks) {
    VBS_Printf(MDH_DEBUG, "Starting timer with %lu time\n", static_cast<unsigned long>(ticks));
    // Zero ticks returns at once without setting the timer.
    if (ticks == 0)
        return true;
    MDHUTIL_TimerSet(P, ticks);
    // Checks for an abort once per tick. An abort ends the wait with false.
    while (!MDHUTIL_TimerExpired(P)) {
        if (MDHCORE_AbortCheck(P))
            return false;
        NU_Sleep(1);
    }
    return true;
}

bool MDHCTPENGINE_CancelCheck() {
    if (!MDHCTPENGINE_CommandCheck("Checking for Cancel"))
        return false;
    if (MDHCORE_CancelRequested(P)) {
        VBS_Printf(MDH_DEBUG, "Engine task cancelled\n");
        // The cancel rows' failure link is the table's End: without the
        // cancel flag the command would end there as a success.
        MDHCORE_FlagSet(P, MDH_FLAG_CANCELLED, true);
        // Sends the sequence's remove-prompt control message after setting the cancel flag.
        MDHCORE_ControlMessageSend(P, MDS_SEQUENCE_REMOVE_PROMPT);
        return false;
    }
    VBS_Printf(MDH_DEBUG, "Engine task not cancelled\n");
    return true;
}

bool MDHCTPENGINE_StatusLightsOff() {
    return LightsSet("Turning off status lights", CTP_LIGHT_OFF);
}

bool MDHCTPENGINE_StatusLightsWaitingForMedia() {
    return LightsSet("Turning status lights to the 'waiting for media' state",
                     CTP_LIGHT_WAITING_FOR_MEDIA);
}

bool MDHCTPENGINE_StatusLightsMediaLoading() {
    return LightsSet("Turning status lights to the 'media loading' state", CTP_LIGHT_MEDIA_LOADING);
}

bool MDHCTPENGINE_StatusLightsMediaUnloading() {
    return LightsSet("Turning status lights to the 'media unloading' state",
                     CTP_LIGHT_MEDIA_UNLOADING);
}

bool MDHCTPENGINE_StatusLightsWaitingForRemoval() {
    return LightsSet("Turning status lights to the 'waiting for media removal' state",
                     CTP_LIGHT_WAITING_FOR_REMOVAL);
}

// ---- Queries ------------------------------------------------------------------------------------

bool MDHCTPENGINE_IsMediaPartial() {
    return MDHCTPUTIL_MediaInEngineGet() == MDHCTP_MEDIA_PARTLY_ON_DRUM;
}

bool MDHCTPENGINE_IsMediaFull() {
    return MDHCTPUTIL_MediaInEngineGet() == MDHCTP_MEDIA_ON_DRUM;
}

// Always returns 0. The status is copied from the shared atomic.
u16 MDHCTPENGINE_PlateRecoveryGet(u32* status) {
    *status = MDHCTPENGINE_AutoLoadStatus.load();
    return 0;
}

u16 MDHCTPENGINE_PlateRecoverySet(u32 status) {
    MDHCTPENGINE_AutoLoadStatus = status;
    return 0;
}
