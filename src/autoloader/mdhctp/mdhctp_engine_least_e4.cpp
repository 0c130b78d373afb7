// Least forms of engine actions owned by other areas (see the header).

#include "autoloader/mdhctp/mdhctp_engine_least_e4.h"

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/vbs/vbs.h"
#include "product/prdctp/prdctp.h"

// Shared test state read and written by every least action in this file.
MdhctpEngineLeast MDHCTPENGINE_Least;
std::atomic<u8> MDHCTPENGINE_PlateClampedReported{0};

namespace {

constexpr u16 P = MDHCTP_ENGINE;

// Every call appends its name and ';', so DrumMove then LecOn leaves "DrumMove;LecOn;". Only a
// name equal to fail errors. With times 2 it fails twice, and fail is cleared on the second
// failure, which still sets the error. With times 0 it fails every time.
bool Least(const char* name) {
    MdhctpEngineLeast& l = MDHCTPENGINE_Least;
    l.calls += name;
    l.calls += ';';
    if (l.fail != name)
        return true;
    if (l.times != 0 && --l.times == 0)
        l.fail.clear();
    MDHCORE_ErrorSet(P, l.code, l.buttons);
    return false;
}

// The drive is written only after Least passes.
bool Drive(const char* name, MdhctpIo drive, bool on) {
    if (!Least(name))
        return false;
    MDHCTP_OutputWrite(drive, on);
    return true;
}

} // namespace

// The steps run in order: log, abort check, simulation pass, then safety loop. A nonzero loop
// value becomes the error, offering Resume.
bool MDHCTPENGINE_CommandCheck(const char* name) {
    if (name != nullptr)
        VBS_Printf(MDH_SERVICE, "%s\n", name);
    if (MDHCORE_AbortCheck(P))
        return false;
    if (MDHCTPKIT_Simulated(P))
        return true;
    const u16 loop = PRD_SafetyLoopCheck();
    if (loop != 0) {
        MDHCORE_ErrorSet(P, loop, MDH_BUTTON_RESUME);
        return false;
    }
    return true;
}

bool MDHCTPENGINE_EngineCheck() {
    // Least is recorded only after the command check passes.
    return MDHCTPENGINE_CommandCheck(nullptr) && Least("EngineCheck");
}

bool MDHCTPENGINE_DrumInit() {
    return Least("DrumInit");
}

bool MDHCTPENGINE_DrumMove(s32 position, s32 velocity, bool shortest) {
    if (!Least("DrumMove"))
        return false;
    // With no test drum set, the move succeeds where the drum is.
    return MDHCTPENGINE_Least.drum_move == nullptr ||
           MDHCTPENGINE_Least.drum_move(position, velocity, shortest);
}

bool MDHCTPENGINE_DrumMoveRelative(s32 delta, s32 velocity, bool shortest) {
    if (!Least("DrumMoveRelative"))
        return false;
    return MDHCTPENGINE_Least.drum_move_relative == nullptr ||
           MDHCTPENGINE_Least.drum_move_relative(delta, velocity, shortest);
}

bool MDHCTPENGINE_DrumToLecLoad() {
    return Least("DrumToLecLoad");
}

bool MDHCTPENGINE_LoadTableEmptyCheck() {
    return Least("LoadTableEmptyCheck");
}

bool MDHCTPENGINE_LoadTableMediaCheck() {
    return Least("LoadTableMediaCheck");
}

bool MDHCTPENGINE_LoadTableEmptyWait() {
    return Least("LoadTableEmptyWait");
}

bool MDHCTPENGINE_RollerOff() {
    return Least("RollerOff");
}

bool MDHCTPENGINE_LecOn() {
    return Least("LecOn");
}

bool MDHCTPENGINE_LecOff() {
    return Least("LecOff");
}

bool MDHCTPENGINE_PlateDoorOpen() {
    return Least("PlateDoorOpen");
}

bool MDHCTPENGINE_PlateDoorClose() {
    return Least("PlateDoorClose");
}

bool MDHCTPENGINE_AwayWeightRetract() {
    // Retract writes false and extend writes true to that side's weight drive.
    return Drive("AwayWeightRetract", MDHIO_BAL_AwaySideDrive, false);
}

bool MDHCTPENGINE_AwayWeightExtend() {
    return Drive("AwayWeightExtend", MDHIO_BAL_AwaySideDrive, true);
}

bool MDHCTPENGINE_HomeWeightRetract() {
    return Drive("HomeWeightRetract", MDHIO_BAL_HomeSideDrive, false);
}

bool MDHCTPENGINE_HomeWeightExtend() {
    return Drive("HomeWeightExtend", MDHIO_BAL_HomeSideDrive, true);
}

bool MDHCTPENGINE_DrumVacuumOn() {
    return Least("DrumVacuumOn");
}

bool MDHCTPENGINE_DrumVacuumOnNoWait() {
    return Least("DrumVacuumOnNoWait");
}

bool MDHCTPENGINE_DumpValveOnNoWait() {
    return Least("DumpValveOnNoWait");
}

bool MDHCTPENGINE_DumpValveOff() {
    return Least("DumpValveOff");
}

bool MDHCTPENGINE_DumpValveOffNoWait() {
    return Least("DumpValveOffNoWait");
}

bool MDHCTPENGINE_BackboneHorizontalLoad() {
    return Least("BackboneHorizontalLoad");
}

bool MDHCTPENGINE_BackboneHorizontalLoadNoWait() {
    return Least("BackboneHorizontalLoadNoWait");
}

bool MDHCTPENGINE_BackboneHorizontalUnload() {
    return Least("BackboneHorizontalUnload");
}

bool MDHCTPENGINE_BackboneTiltedUnload() {
    return Least("BackboneTiltedUnload");
}

bool MDHCTPENGINE_ZStageInit() {
    return Least("ZStageInit");
}

bool MDHCTPENGINE_ZStageHomeAndLock() {
    return Least("ZStageHomeAndLock");
}

bool MDHCTPENGINE_ZStagePosition() {
    return Least("ZStagePosition");
}

bool MDHCTPENGINE_RegistrationContinuityWait() {
    return Least("RegistrationContinuityWait");
}

bool MDHCTPENGINE_RegistrationInit() {
    return Least("RegistrationInit");
}

bool MDHCTPENGINE_RegistrationInitSecondary() {
    return Least("RegistrationInitSecondary");
}

bool MDHCTPENGINE_RegistrationVerifyStep() {
    return Least("RegistrationVerifyStep");
}

bool MDHCTPENGINE_RegistrationContinuityCheck() {
    return Least("RegistrationContinuityCheck");
}

bool MDHCTPENGINE_RegistrationErrorCheck() {
    return Least("RegistrationErrorCheck");
}

bool MDHCTPENGINE_RegistrationErrorCheckNot() {
    return Least("RegistrationErrorCheckNot");
}

bool MDHCTPENGINE_RecoverableErrorCheck() {
    return Least("RecoverableErrorCheck");
}

bool MDHCTPENGINE_RecoverableErrorCheckResume() {
    return Least("RecoverableErrorCheckResume");
}

bool MDHCTPENGINE_RegistrationRecoverStep() {
    return Least("RegistrationRecoverStep");
}

bool MDHCTPENGINE_ReRegistrationTrigger() {
    return Least("ReRegistrationTrigger");
}
