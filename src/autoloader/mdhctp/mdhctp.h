// MDHCTP: the media handler's product layer for the autoloader devices.
//
// It holds the seven processors with their names and sizes (cassette unit,
// picker, fetcher, load table, engine, unload table, ejector), the
// device-action kit they share, the console block, the autoloader's start-up, its five
// parameter groups with their cached values and records, its error lists,
// the product timers, the shared utilities and the callbacks for aborts,
// status groups, position latches and balancer interrupts.
#pragma once

#include "framework/prm/prm.h"
#include "framework/sst/sst.h"
#include "host/kernel.h"
#include "host/types.h"
#include "media/mdh/mdh.h"

// The media in the engine: nothing, a plate partly on the drum, a plate
// fully on the drum.
inline constexpr u8 MDHCTP_MEDIA_NONE = 0;
inline constexpr u8 MDHCTP_MEDIA_PARTLY_ON_DRUM = 3;
inline constexpr u8 MDHCTP_MEDIA_ON_DRUM = 4;

inline constexpr u16 MDHCTP_ERR_MEDIA_NOT_CONFIGURED = 40738;

// ---- Records --------------------------------------------------------------------------------

inline constexpr u16 MDHCTP_NAME_BYTES = 20;

// The machine's exit (group "exit"), lengths in mm.
struct MDH_ExitRecord {
    char name[MDHCTP_NAME_BYTES];
    u16 location;
    double velocity; // mm/s
    double travel_limit;
    double fast_distance;
    double slow_push;
    u16 dual_plate_eject_delay; // seconds
    double eject_offset;
};

// One media-handling media record (group "mhmedia", copy = local media
// number 0..15); an empty name is an empty record. The "p" values apply to a
// plate lying the other way round.
struct MDHCTP_MediaRecord {
    char name[MDHCTP_NAME_BYTES];
    u16 plenum_ss_sensor_thresh;
    u32 separator_on_time; // ms
    u32 separator_on_time_p;
    u16 picker_motion_count;
    u16 picker_motion_count_p;
    u16 picker_lift_cycles;
    u16 picker_lift_cycles_p;
    u16 ss_drop_delay; // seconds
    u16 ss_drop_delay_p;
    u16 fetcher_ss_vac_on_thresh;
    u16 fetcher_ss_vac_off_thresh;
    double ss_handling_velocity; // mm/s
    u16 ss_sensor_offset;
    double ss_sensor_k1;
    double ss_sensor_k2;
};
inline constexpr u16 MDHCTP_MEDIA_RECORDS = 16;
extern MDHCTP_MediaRecord MDHCTPDATA_MediaData[MDHCTP_MEDIA_RECORDS];

// A product timer: a one-shot kernel timer and the flag its expiry sets.
struct MDH_TimerSlot {
    NU_TIMER timer;
    volatile u8 expired;
    u8 created; // ids 1 and 2 have no timer
};

// Drum positions (millidegrees) of the balancer tabs seen by the home-side
// and away-side sensor interrupts; MDH_EmptyBalancerSlot marks a free slot.
struct MDH_BalancerSlots {
    volatile u32 home[2];
    volatile u32 away[2];
};
inline constexpr u32 MDH_EmptyBalancerSlot = 360001;
extern MDH_BalancerSlots MDHCTP_BalancerSlots;

// ---- Start-up -------------------------------------------------------------------------------

// The product's media-handler start-up, called last by the media
// handler's own.
void MDHCTPINIT_Initialize();
// Register the groups "bay", "exit" and "mhmedia" and fill their records;
// 0 or the first parameter error.
u16 MDHCTPINIT_BayDataLoad();
u16 MDHCTPINIT_ExitDataLoad();
u16 MDHCTPINIT_MediaDataLoad();
// The autoloader's console block.
void MDHCTPMOP_CommandsRegister();
// Registers the eight error lists, in their order.
void MDHCTPINIT_ErrorListsRegister();
// Registers "Slipsheet bin", "MCU Motor", "Door", "Picker Slider",
// "Hood panel" and, on an autoloader without option 530, "Lock solenoid",
// in that order, each with its callback. Start-up only.
void MDHCTP_StatusGroupsRegister();

// ---- Parameters -----------------------------------------------------------------------------

// The change callback of every autoloader parameter: keeps the caches, the
// records and the motors current. A key of no autoloader group is fatal.
u16 MDHCTPUTIL_NvsCallback(u16 key, void* value, u16 element_size, u16 copy, u16 element,
                           u32 requester);
// The groups' value check: a motor setting the motor refuses is refused
// before it is stored, with the motor's error.
u16 MDHCTPUTIL_ValueCheck(u16 key, const void* value, u16 copy, u16 element);

// Setters: each stores one value (and so runs the change callback); on a
// failure it records the error with the resume, eject and release buttons on
// its processor and answers false. Counts are thousandths.
bool MDHCTPUTIL_LoadPosSet(s32 count);
bool MDHCTPUTIL_BMHorizontalUnloadOffsetSet(s32 count);
bool MDHCTPUTIL_BMTiltedUnloadOffsetSet(s32 count);
bool MDHCTPUTIL_BMTiltedLoadOffsetSet(s32 count);
bool MDHCTPUTIL_TEClampPosSet(s32 count);
bool MDHCTPUTIL_BalHomeCalibSet(s32 count);
bool MDHCTPUTIL_BalAwayCalibSet(s32 count);
bool MDHCTPUTIL_DistSensorToLECSet(s32 count, u16 element);
bool MDHCTPUTIL_LTDistSensorToLECSet(s32 count, u16 element);
bool MDHCTPUTIL_TEClampsOnDrumSet(bool on_drum);
// Stores the media in the engine and reports the change (with the old
// value) to the processor's requester.
bool MDHCTPUTIL_MediaInEngineSet(u16 processor, u8 value);
u8 MDHCTPUTIL_MediaInEngineGet();
bool MDHCTPUTIL_CassettePresentSet(u8 bay_index, bool present);
bool MDHCTPUTIL_StackShiftSet(u8 bay_index, s32 count);
bool MDHCTPUTIL_SSBinLevelSet(u32 mm);
bool MDHCTPUTIL_MediaOnFetcherSet(u16 processor, bool on);
bool MDHCTPUTIL_MediaOnLoadTableSet(u16 processor, bool on);
bool MDHCTPUTIL_MediaOnUnloadTableSet(u16 processor, bool on);
bool MDHCTPUTIL_MediaOnEjectorSet(u16 processor, bool on);

// ---- Product timers ---------------------------------------------------------------------------

// Ids 0..12; ids without a timer (1, 2, above 12) are ignored and read false.
void MDHCTPUTIL_TimerStart(u16 id, u32 ticks);
void MDHCTPUTIL_TimerStop(u16 id);
bool MDHCTPUTIL_TimerExpiredGet(u16 id);
// The timers' expiry routine (timer context).
void MDHCTPUTIL_TimerExpire(UNSIGNED id);

// ---- Per-media lookups ------------------------------------------------------------------------

// On the current arguments of the processor's command; the default when it
// has none or their media is not configured.
u32 MDHCTPUTIL_MediaSeparatorOnTimeGet(u16 processor);
u16 MDHCTPUTIL_MediaPickerMotionCountGet(u16 processor);
u16 MDHCTPUTIL_MediaPickerLiftCyclesGet(u16 processor);
u16 MDHCTPUTIL_MediaSSDropDelayGet(u16 processor);
u16 MDHCTPUTIL_MediaFetcherSSVacOnThreshGet(u16 processor);
u16 MDHCTPUTIL_MediaFetcherSSVacOffThreshGet(u16 processor);
double MDHCTPUTIL_MediaSSHandlingVelocityGet(u16 processor);
u16 MDHCTPUTIL_SlipsheetSensorThreshGet(u16 processor);
// Adapts the bay's slipsheet threshold to a plate reading; 0, the lookup's
// or the store's error, or 40301 for a bay outside 1..4.
u16 MDHCTPUTIL_SSSensorAdaptiveThreshUpdate(u16 processor, u16 reading);

// Maps a media index to the number (0..15) of the media-handling media
// record that describes it: without the MCU option always 0, the first
// record; with it the record whose name equals the media's, else 40738.
u16 MDHCTPUTIL_LocalMediaIndexGet(u32 media_index, u8* local_number);

// ---- Small utilities --------------------------------------------------------------------------

// Whether `position` lies within `half_width` of `target` on a circle.
bool MDHCTPUTIL_PositionInWindow(u32 half_width, u32 target, u32 position, u32 circle);
const char* MDHCTPUTIL_SensorStateText(IosPointHandle point, const char* on_text,
                                       const char* off_text, const char* bypass_text);
// Status-light requests; "device processing jobs" (256) is counted.
u16 MDHCTPUTIL_StatusLightsRequest(u32 state, bool on);
u16 MDHCTPUTIL_RegistrationLightsSet(u16 pattern);
u16 MDHCTPUTIL_StartButtonLightSet(u16 pattern);

// ---- Callbacks --------------------------------------------------------------------------------

// The abort hook, called with every abort given to the media handler.
void MDHCTPUTIL_SafetyStatusCallback(u32 type, u32 code);
// Plate-length latches 13..15 and the balancer sensor interrupts.
void MDHCTPUTIL_LatchCallback(u16 latch, u16 position16, u32 counts);
void MDHCTPUTIL_BalancerHomeCallback();
void MDHCTPUTIL_BalancerAwayCallback();
// The status groups' change callbacks.
void MDHCTPUTIL_SlipsheetBinStatusCallback(SST_StatusGroup* group);
void MDHCTPUTIL_McuMotorStatusCallback(SST_StatusGroup* group);
void MDHCTPUTIL_DoorStatusCallback(SST_StatusGroup* group);
void MDHCTPUTIL_PickerSliderStatusCallback(SST_StatusGroup* group);
void MDHCTPUTIL_HoodStatusCallback(SST_StatusGroup* group);
void MDHCTPUTIL_HoodLockStatusCallback(SST_StatusGroup* group);
// The buzzer's pattern (timer "MDHBUZZ").
void MDHCTPUTIL_BuzzerBlink(UNSIGNED id);

// ---- Processors -------------------------------------------------------------------------------

// Checks the processors' step tables (start-up).
void MDHCTP_ProcessorTablesCheck();

// Reads the machine options that choose the media routes (autoloader, MCU,
// SCU, front SCU, right-to-left, rotator). Called once by the start-up.
void MDHCTPROUTE_OptionsRead();

// ---- Command senders: each sends one command code to its processor --------------------------

using MDHCTP_Sender = u16 (*)(void* callback_data, MDH_Callback callback, MDS_Arguments* arguments);

u16 MDHCTPENGINE_InitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_LoadSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_UnloadSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_CalibrateSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_ReleaseSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_AutoInitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_AutoLoadStartSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_AutoLoadMiddleSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_AutoLoadEndSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_AutoUnloadPrepareSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_AutoUnloadStartSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_AutoCalibrateSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_PlateLengthSensorCalibrateSend(void* data, MDH_Callback callback,
                                                MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_InitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_DummySend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_HandoffPrepareSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_HandoffCupsNeutralSend(void* data, MDH_Callback callback,
                                           MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_HandoffEndSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_GrabSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_GrabManualSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_LoadStartSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_LoadRegisterSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_LoadEndSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_RemoveSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_CalibrateSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_ReleaseSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPUNLOADTABLE_InitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPUNLOADTABLE_UnloadStartSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPUNLOADTABLE_UnloadGrabSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPUNLOADTABLE_UnloadSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPUNLOADTABLE_UnloadHandoffSend(void* data, MDH_Callback callback,
                                        MDS_Arguments* arguments);
u16 MDHCTPUNLOADTABLE_UnloadRotateSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPEJECTOR_InitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPEJECTOR_EjectSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPEJECTOR_CenterPlateSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPEJECTOR_EjectHomeSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPEJECTOR_EjectAwaySend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_InitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_InitCalibrateSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_PrepareSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_PlateCheckSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_GrabSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_SsGrabSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_SsDisposalSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_FetchSingleSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_FetchHomeSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_FetchAwaySend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_FetchReleaseSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_FetchEndSingleSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_FetchEndHomeSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_FetchEndAwaySend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_RetraceSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPPICKER_InitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPPICKER_DummySend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPPICKER_PickSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPPICKER_PickCheckedSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPPICKER_PickNextSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPPICKER_ReGrabSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPPICKER_ReGrabCheckedSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPPICKER_PickEndSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPCASSETTE_InitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPCASSETTE_PositionSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPCASSETTE_LoadSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPCASSETTE_UnloadSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);

// ---- Cassette bays ----------------------------------------------------------------------------

// Takes over a bay's contents record (bay 1..bays maximum): 40301 for
// another bay, 40625/40626 for lengths outside the plate size range.
u16 MDHCTPCASSETTE_BayConfigSet(u8 bay, const MDH_BayRecord* record);
u16 MDHCTPCASSETTE_BayRecordGet(u8 bay, MDH_BayRecord* record);
void MDHCTPCASSETTE_BayStatusCallbackSet(MDH_BayStatusCallback callback);
