// The cassette unit (processor 0, "Cass"): its bays and the MCU lift's
// position, its device actions and its step tables.
#pragma once

#include "autoloader/mdhctp/mdhctp.h"
#include "autoloader/mdhctp/mdhctp_kit.h"

// ---- Bays and MCU position --------------------------------------------------------------------

// Position codes of the MCU at its cassette level.
inline constexpr u32 MDHCTP_MCU_UNKNOWN = 0;
inline constexpr u32 MDHCTP_MCU_PICK = 1;
inline constexpr u32 MDHCTP_MCU_LOCK_EJECT = 2;
inline constexpr u32 MDHCTP_MCU_LOAD_UNLOAD = 4;
inline constexpr u32 MDHCTP_MCU_INVALID = 16;

inline constexpr u16 MDHCTP_ERR_NOT_INSTALLED = 40308;

// Decodes the MCU's position sensors (in simulation cassette 1 at its pick
// position); always 0.
u16 MDHCTPCASSETTE_McuPositionGet(u32* cassette, u32* position);

// MDHCTPCASSETTE_BayConfigSet, BayRecordGet and BayStatusCallbackSet are
// in mdhctp.h, behind the media handler's bay entry points.

// Kinds of a bay status update.
inline constexpr u8 MDHCTP_BAY_FOUND_EMPTY = 0;
inline constexpr u8 MDHCTP_BAY_CLEARED = 1;
inline constexpr u8 MDHCTP_BAY_ONE_MORE = 2;
inline constexpr u8 MDHCTP_BAY_ONE_PLATE = 3;
inline constexpr u8 MDHCTP_BAY_PLATE_TAKEN = 4;
inline constexpr u8 MDHCTP_BAY_EMPTY_OFF = 5;
u16 MDHCTPCASSETTE_BayStatusUpdate(u8 bay, u8 kind);

// The console's position command marks its arguments so that the Position
// table keeps the trigger words the console set.
inline constexpr uword MDHCTP_CONSOLE_POSITION_MARK = 7403;
bool MDHCTPCASSETTE_ConsolePositionMarked(const MDS_Arguments* arguments);
void MDHCTPCASSETTE_ConsolePositionMark(MDS_Arguments* arguments);

bool MDHCTPCASSETTE_InstalledEnsure();
bool MDHCTPCASSETTE_InstalledSet();
bool MDHCTPCASSETTE_NotInstalledSet();
bool MDHCTPCASSETTE_StackShiftReset();
bool MDHCTPCASSETTE_AdaptiveThreshInit();

// The bay of the cassette unit's current command (0 when it has none).
u8 MDHCTPCASSETTE_Bay();

// ---- Device actions ---------------------------------------------------------------------------

bool MDHCTPCASSETTE_CommandCheck(const char* text);

bool MDHCTPCASSETTE_DoorOpenOldMcu();
bool MDHCTPCASSETTE_DoorOpenNewMcu();
bool MDHCTPCASSETTE_DoorCloseOldMcu();
bool MDHCTPCASSETTE_DoorClosePartial();
bool MDHCTPCASSETTE_DoorCloseFull();
bool MDHCTPCASSETTE_DoorOpen();
bool MDHCTPCASSETTE_DoorClose();
bool MDHCTPCASSETTE_EjectEngage();
bool MDHCTPCASSETTE_CassetteEject();
bool MDHCTPCASSETTE_LockEngage();
bool MDHCTPCASSETTE_CassetteLock();
bool MDHCTPCASSETTE_CartUnlock();
bool MDHCTPCASSETTE_CartLock();

bool MDHCTPCASSETTE_McuUpSlow();
bool MDHCTPCASSETTE_McuUpFast();
bool MDHCTPCASSETTE_McuDownSlow();
bool MDHCTPCASSETTE_McuDownFast();
bool MDHCTPCASSETTE_McuStop();
bool MDHCTPCASSETTE_McuToCassette(u32 cassette);
bool MDHCTPCASSETTE_McuUpToPick();
bool MDHCTPCASSETTE_McuDownToPick();
bool MDHCTPCASSETTE_McuUpToLockEject();
bool MDHCTPCASSETTE_McuUpToLockEjectFromLoad();
bool MDHCTPCASSETTE_McuDownToLockEject();
bool MDHCTPCASSETTE_McuUpToLoadUnload();
bool MDHCTPCASSETTE_McuDownToLoadUnload();
bool MDHCTPCASSETTE_PlateStackMeasure();

bool MDHCTPCASSETTE_LockedToCartVerify();
bool MDHCTPCASSETTE_NotLockedToCartVerify();
bool MDHCTPCASSETTE_NotLockedSuspend();
bool MDHCTPCASSETTE_LockCylinderVerify();
bool MDHCTPCASSETTE_CartInCheck();
bool MDHCTPCASSETTE_CartOutCheck();
bool MDHCTPCASSETTE_CartInOrOutCheck();
bool MDHCTPCASSETTE_CartInDisposalCheck();
bool MDHCTPCASSETTE_PickPositionSafeVerify();
bool MDHCTPCASSETTE_FetcherPickerSafeVerify();

bool MDHCTPCASSETTE_StatusCheckingDisable();
bool MDHCTPCASSETTE_StatusCheckingEnable();
bool MDHCTPCASSETTE_DisposalRequiredCheck();
bool MDHCTPCASSETTE_EmptyCartReturnCheck();
bool MDHCTPCASSETTE_PositionPrepare();
bool MDHCTPCASSETTE_PlenumSeparatorOn();
bool MDHCTPCASSETTE_PlenumSeparatorOff();
bool MDHCTPCASSETTE_PlenumSsMirrorExtend();
bool MDHCTPCASSETTE_PlenumSsMirrorRetract();
bool MDHCTPCASSETTE_PullOutLightOn();
bool MDHCTPCASSETTE_PullOutLightOff();
bool MDHCTPCASSETTE_PushInLightOn();
bool MDHCTPCASSETTE_PushInLightOff();
bool MDHCTPCASSETTE_CartParkedLightOn();
bool MDHCTPCASSETTE_CartParkedLightOff();
bool MDHCTPCASSETTE_InterventionLightOn();
bool MDHCTPCASSETTE_InterventionLightOff();

bool MDHCTPCASSETTE_BelowBayMove();
bool MDHCTPCASSETTE_PickPositionMove();
bool MDHCTPCASSETTE_LockEjectPositionMove();
bool MDHCTPCASSETTE_LoadUnloadPositionMove();
bool MDHCTPCASSETTE_NearestCassetteMove();
bool MDHCTPCASSETTE_Validate();
bool MDHCTPCASSETTE_NoSlipsheetVerify();

bool MDHCTPCASSETTE_CartPullOutWait();
bool MDHCTPCASSETTE_CartPullOutSlipsheetWait();
bool MDHCTPCASSETTE_CartPushStartWait();
bool MDHCTPCASSETTE_CartPushInWait();
bool MDHCTPCASSETTE_PromptOpen(u16 code);
bool MDHCTPCASSETTE_PromptClose();

// The cassette unit's own state.
struct MdhctpCassetteState {
    u8 validated = 0;
    u8 validation_enable = 1;
    u8 disposal = 0;
    u32 slipsheet_reading = 0xFFFFFFFFu;
    MdhctpPrompt prompt;
};
extern MdhctpCassetteState MDHCTP_Cassette;

// The validation scan's bound (ticks of scanning after the MCU starts down).
inline constexpr u32 MDHCTP_VALIDATE_BOUND = 6000;

// The picker's and the fetcher's checks that they stand clear of the
// cassette before the MCU moves: 0 or the code that keeps the MCU still.
// Neither writes its own processor's recorded error.
u16 MDHCTPPICKER_SafeEnsure();
u16 MDHCTPFETCHER_SafeEnsure();

// ---- Processor --------------------------------------------------------------------------------

void MDHCTPCASSETTE_TaskEntry(UNSIGNED argc, VOID* argv);
bool MDHCTPCASSETTE_CommandProcess(MsgRecord* message);
bool MDHCTPCASSETTE_SuspendHook();
void MDHCTPCASSETTE_TablesCheck();

// The six tables, for tests and the console.
extern const MDH_SequenceStep MDHCTPCASSETTE_INIT_TABLE[];
extern const MDH_SequenceStep MDHCTPCASSETTE_POSITION_TABLE[];
extern const MDH_SequenceStep MDHCTPCASSETTE_SS_DISPOSAL_TABLE[];
extern const MDH_SequenceStep MDHCTPCASSETTE_LOAD_TABLE[];
extern const MDH_SequenceStep MDHCTPCASSETTE_UNLOAD_TABLE[];
extern const MDH_SequenceStep MDHCTPCASSETTE_RELEASE_TABLE[];
