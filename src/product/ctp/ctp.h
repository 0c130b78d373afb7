// CTP: the CTP engine components (subsystem id 109): the status light column
// and its parameter group 51 "statuslights".
#pragma once

#include "host/types.h"

inline constexpr u16 CTP_SUBSYSTEM_ID = 109;

// Error codes of group 109.
inline constexpr u16 CTP_NOT_PRESENT = 43900;
inline constexpr u16 CTP_PROCESSOR_CONNECTED = 43901;
inline constexpr u16 CTP_PROCESSOR_NOT_ENABLED = 43902;

// Status light states, one bit each; 0 is off.
using CTP_StatusLightState = u32;
inline constexpr CTP_StatusLightState CTP_LIGHT_OFF = 0;
inline constexpr CTP_StatusLightState CTP_LIGHT_WAITING_FOR_MEDIA = 1;
inline constexpr CTP_StatusLightState CTP_LIGHT_MEDIA_LOADING = 2;
inline constexpr CTP_StatusLightState CTP_LIGHT_IMAGING = 4;
inline constexpr CTP_StatusLightState CTP_LIGHT_ALMOST_DONE = 8;
inline constexpr CTP_StatusLightState CTP_LIGHT_DONE_IMAGING = 16;
inline constexpr CTP_StatusLightState CTP_LIGHT_MEDIA_UNLOADING = 32;
inline constexpr CTP_StatusLightState CTP_LIGHT_WAITING_FOR_REMOVAL = 64;
inline constexpr CTP_StatusLightState CTP_LIGHT_MEDIA_EJECTING = 128;
inline constexpr CTP_StatusLightState CTP_LIGHT_PROCESSING_JOBS = 256;
inline constexpr CTP_StatusLightState CTP_LIGHT_ERROR = 512;
inline constexpr CTP_StatusLightState CTP_LIGHT_OPERATOR_INTERVENTION = 1024;

// The "PlotCompleteReminder" parameter (seconds, a real value).
inline constexpr u16 CTP_REMINDER_KEY = 5101;

// Start-up: registers the subsystem and its error list, then sets up the
// status lights.
void CTP_Initialize();
void CTP_StatusLights_Initialize();

// ---- Engine constants (each returns 0) --------------------------------------------------------
// The head id of the master head, whatever the index: 1.
u16 CTP_MasterHeadIdGet(u32 index, u8* id);
// The default resolution in dots per inch: 2400 by 2400.
u16 CTP_ResolutionDefaultGet(u16* mainscan, u16* subscan);
// The default number of focus learns per plot: 2.
u16 CTP_HeadSettingDefaultGet(u8* learns);
// Seconds after which a write laser left on between plots is switched off:
// 120.
u16 CTP_LaserOffDelayGet(u16* seconds);
// The plate size limits in mm for a stack count and two media bytes; non-zero when the limit is
// not known here. Media byte 1 = 2 (polyester) takes its sub-scan maximum from the plot engine's
// geometric correction, which this build does not have yet, so that case answers 35707.
u16 CTP_PlateSizeMinGet(u32 reserved, u8 stacks, u8 media1, u8 media2, u16* subscan, u16* mainscan);
u16 CTP_PlateSizeMaxGet(u32 reserved, u8 stacks, u8 media1, u8 media2, u16* subscan, u16* mainscan);
// A latched drum encoder count as a drum position: counts x 360000 /
// (encoder lines x 4), truncated. Returns 0.
u16 CTP_DrumCountsToMillidegrees(u32 reserved, u32 counts, u32* millidegrees);

// Requests (on) or withdraws (off) one state bit; on with state 0 withdraws
// every request; other values change no request. Then shows the request of
// highest priority. Returns 0 or the blink server's error.
u16 CTP_StatusLights_Control(CTP_StatusLightState state, bool on);
// Shows a state directly, leaving the requests alone; ignored while the
// error state is shown. The next Control call picks from the requests again.
u16 CTP_StatusLights_Set(CTP_StatusLightState state);
// The plot-complete reminder as the parameter service reads a real value:
// thousandths of a second (10 s reads as 10000). Returns 0.
u16 CTP_StatusLights_ReminderGet(u32* reminder);
// The change callback of group 51.
u16 CTP_StatusLights_NvsUpdate(u16 key, void* value, u16 element_size, u16 copy, u16 element,
                               u32 requester);
