// The plate handoff between cassette unit, picker and fetcher: their
// trigger words, the cassette interference zone ("MDHCass"), the plenum
// actions under "MDHFP" and the control messages of the plate sequence.
#pragma once

#include <atomic>

#include "autoloader/mdhctp/mdhctp_kit.h"

// Trigger words (0 idle, 1 done/skip, 2 release, 3 position again, 4 pick,
// 5 fetch prepare).
extern std::atomic<u32> MDHCTP_CassetteTrigger;
extern std::atomic<u32> MDHCTP_PickerTrigger;
extern std::atomic<u32> MDHCTP_FetcherTrigger;

inline constexpr u32 MDHCTP_TRIGGER_AGAIN = 3;
inline constexpr u32 MDHCTP_TRIGGER_PICK = 4;
inline constexpr u32 MDHCTP_TRIGGER_FETCH = 5;

u16 MDHCTPCASSETTE_TriggerSet(u32 value);
u16 MDHCTPPICKER_TriggerSet(u32 value);
u16 MDHCTPFETCHER_TriggerSet(u32 value);

// Zone owners: 1 the cassette unit, 4 picker and fetcher together.
inline constexpr u32 MDHCTP_ZONE_CASSETTE = 1;
inline constexpr u32 MDHCTP_ZONE_PICKER = 2;
inline constexpr u32 MDHCTP_ZONE_FETCHER = 3;
inline constexpr u32 MDHCTP_ZONE_PICKER_FETCHER = 4;
inline constexpr u32 MDHCTP_ZONE_WAIT = 6000; // ticks

inline constexpr u16 MDHCTP_ERR_ZONE_TIMEOUT = 40304;
inline constexpr u16 MDHCTP_ERR_ZONE_NOT_OWNER = 40305;
inline constexpr u16 MDHCTP_ERR_PICK_UNSAFE = 40306;
inline constexpr u16 MDHCTP_ERR_PICK_UNSAFE_BAY = 40326;
inline constexpr u16 MDHCTP_ERR_PLENUM_TIMEOUT = 40330;

u16 MDHCTPCASSETTE_ZoneObtain(u32 owner);
u16 MDHCTPCASSETTE_ZoneRelease(u32 owner);
u16 MDHCTPCASSETTE_ZoneOwnerGet(u32* owner);

// Trigger, zone and control-message steps.
bool MDHCTPCASSETTE_TriggersInit();
bool MDHCTPCASSETTE_PickerTrigger();
bool MDHCTPCASSETTE_TriggerWait();
bool MDHCTPPICKER_CassetteTriggerWait();
bool MDHCTPPICKER_FetcherTrigger();
bool MDHCTPFETCHER_PickerTriggerWait();
bool MDHCTPFETCHER_CassetteTriggerAgain();
bool MDHCTPFETCHER_CassetteTriggerDone();
bool MDHCTPFETCHER_CassetteTriggerHome();
bool MDHCTPFETCHER_CassetteTriggerAway();
bool MDHCTPCASSETTE_AllRelease();
bool MDHCTPPICKER_AllRelease();
bool MDHCTPFETCHER_AllRelease();
bool MDHCTPCASSETTE_ControlObtain();
bool MDHCTPCASSETTE_ControlRelease();
bool MDHCTPPICKER_ZoneObtain();
bool MDHCTPPICKER_ZoneRelease();
bool MDHCTPFETCHER_ZoneObtain();
bool MDHCTPFETCHER_ZoneRelease();
bool MDHCTPCASSETTE_NextSequenceStart();
bool MDHCTPPICKER_NextSequenceStart();
bool MDHCTPFETCHER_NextSequenceStart();
bool MDHCTPFETCHER_HandoffComplete();
bool MDHCTPFETCHER_HandoffCompleteHome();
bool MDHCTPFETCHER_HandoffCompleteAway();

// Plenum actions: each runs as the calling processor (its countdown, its
// recorded error) and answers 0 or the error code. The float levels settle
// 100 ticks when `wait` is set.
u16 MDHCTPFETCHER_PlenumSeparatorOn(u16 processor);
u16 MDHCTPFETCHER_PlenumSeparatorOff(u16 processor);
u16 MDHCTPFETCHER_PlenumFloatMotorOn(u16 processor);
u16 MDHCTPFETCHER_PlenumFloatMotorOff(u16 processor);
u16 MDHCTPFETCHER_PlenumFloatOn(u16 processor);
u16 MDHCTPFETCHER_PlenumFloatOff(u16 processor);
u16 MDHCTPFETCHER_PlenumFloatHigh(u16 processor, bool wait);
u16 MDHCTPFETCHER_PlenumFloatLow(u16 processor, bool wait);
u16 MDHCTPFETCHER_PlenumFloatZero(u16 processor, bool wait);
u16 MDHCTPFETCHER_PlenumSsMirrorExtend(u16 processor);
u16 MDHCTPFETCHER_PlenumSsMirrorRetract(u16 processor);

// A processor's plenum step: check with `text`, the simulation text, then
// the action; a non-zero status is recorded with buttons 15.
bool MDHCTPKIT_PlenumStep(u16 processor, MdhctpCheck kind, const char* text,
                          const char* simulation_text, u16 (*action)(u16));
// The plenum's slipsheet mirror extend as a step: a refusal because the MCU
// is not at its pick position (40306) offers Release only.
bool MDHCTPKIT_PlenumMirrorExtendStep(u16 processor, MdhctpCheck kind);

// From the cassette bays: 0, or 40306 when a cassette is installed at the
// MCU's cassette position but the MCU is not at its pick position.
u16 MDHCTPCASSETTE_PickPositionSafeCheck();
