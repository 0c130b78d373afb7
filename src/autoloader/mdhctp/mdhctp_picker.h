// The picker (processor 1, "Picker"): an arm with suction cups that lifts
// the top plate's edge in the cassette so that the fetcher can slide under
// it, and measures the stack on the way down. Its device actions, plate
// checks, grab and lift, and step tables.
#pragma once

#include "autoloader/mdhctp/mdhctp.h"
#include "autoloader/mdhctp/mdhctp_kit.h"

inline constexpr u16 MDHCTP_ERR_PICKER_NOT_INIT = 40405;
inline constexpr u16 MDHCTP_ERR_PICKER_ARM = 40450;
inline constexpr u16 MDHCTP_ERR_PICKER_SLIDER = 40451;
inline constexpr u16 MDHCTP_ERR_PICKER_SLIDER_NOT_OUT = 40452;
inline constexpr u16 MDHCTP_ERR_PICKER_SLIPSHEET = 40453;
inline constexpr u16 MDHCTP_ERR_PICKER_NOT_UP = 40454;
inline constexpr u16 MDHCTP_ERR_PICKER_NO_PLATE = 40455;

// Sensor readings at or above this are the cassette's bottom.
inline constexpr u32 MDHCTP_SLIPSHEET_BOTTOM = 800;
// Timer of the cup motion.
inline constexpr u16 MDHCTP_TIMER_PICKER_MOTION = 9;
// The cup-motion counts end after this many ticks without a change, and in
// any case after the bound.
inline constexpr u32 MDHCTP_PICKER_QUIET = 50;
inline constexpr u32 MDHCTP_PICKER_MOTION_BOUND = 200;
inline constexpr u32 MDHCTP_PICKER_LIFT_TIMEOUT = 400;

// What the picker shares with the fetcher.
struct MdhctpPickerState {
    u16 baseline1 = 0;
    u16 baseline2 = 0;
    u8 regrab_required = 0;
    u8 plate_check_pending = 0;
    u32 slipsheet_reading = 0xFFFFFFFFu;
    u32 stack_transitions = 0; // of the last stack count
};
extern MdhctpPickerState MDHCTP_Picker;

bool MDHCTPPICKER_CommandCheck(const char* text);
bool MDHCTPPICKER_InitializedCheck();

bool MDHCTPPICKER_Up();
bool MDHCTPPICKER_UpNoWait();
bool MDHCTPPICKER_Down();
bool MDHCTPPICKER_DownNoWait();
bool MDHCTPPICKER_CupsOn();
bool MDHCTPPICKER_CupsOff();
bool MDHCTPPICKER_CupsOffInit();
bool MDHCTPPICKER_SliderIn();
bool MDHCTPPICKER_SliderOut();
bool MDHCTPPICKER_SliderOutNoWait();
bool MDHCTPPICKER_UpEnsure();
bool MDHCTPPICKER_SliderOutEnsure();
bool MDHCTPPICKER_PickPrepare();
bool MDHCTPPICKER_ProcessingLightOn();
bool MDHCTPPICKER_CancelCheck();
bool MDHCTPPICKER_BayEmptyCheck();
bool MDHCTPPICKER_ReGrabRequiredCheck();
bool MDHCTPPICKER_PickPositionSafeVerify();
bool MDHCTPPICKER_PlenumSeparatorOn();
bool MDHCTPPICKER_PlenumSeparatorOff();
bool MDHCTPPICKER_PlenumSsMirrorExtend();
bool MDHCTPPICKER_PlenumSsMirrorRetract();
bool MDHCTPPICKER_PlenumFloatMotorOff();
bool MDHCTPPICKER_PlateVerify();
bool MDHCTPPICKER_NotEmptyVerify();
bool MDHCTPPICKER_GrabAndLift();

// What a slipsheet-sensor reading shows against threshold `thresh`.
enum class MdhctpPlenumReading : u8 { PLATE, SLIPSHEET, BOTTOM };
MdhctpPlenumReading MDHCTPPICKER_ReadingClassify(u32 reading, u32 thresh);

void MDHCTPPICKER_TaskEntry(UNSIGNED argc, VOID* argv);
bool MDHCTPPICKER_CommandProcess(MsgRecord* message);
bool MDHCTPPICKER_SuspendHook();
void MDHCTPPICKER_TablesCheck();

extern const MDH_SequenceStep MDHCTPPICKER_DUMMY_TABLE[];
extern const MDH_SequenceStep MDHCTPPICKER_INIT_TABLE[];
extern const MDH_SequenceStep MDHCTPPICKER_PICK_TABLE[];
extern const MDH_SequenceStep MDHCTPPICKER_PICK_CHECKED_TABLE[];
extern const MDH_SequenceStep MDHCTPPICKER_PICK_NEXT_TABLE[];
extern const MDH_SequenceStep MDHCTPPICKER_REGRAB_TABLE[];
extern const MDH_SequenceStep MDHCTPPICKER_REGRAB_CHECKED_TABLE[];
extern const MDH_SequenceStep MDHCTPPICKER_PICK_END_TABLE[];
extern const MDH_SequenceStep MDHCTPPICKER_RELEASE_TABLE[];
