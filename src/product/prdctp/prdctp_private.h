// PRDCTP's shared state and the helpers its source files share.
#pragma once

#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "host/types.h"

struct SST_StatusGroup;
struct PRD_StatusGroupMember;

inline constexpr VbsMsgId PRDCTP_DEBUG = VBS_DEBUG | 27;
inline constexpr VbsMsgId PRDCTP_CUSTOMER = VBS_CUSTOMER | 27;

struct PrdctpData {
    u32 options[2];            // the active option words, banks 1 and 2
    u16 can_baud;              // "CanBaud" as read at start-up
    u16 drum_speed_safety;     // "DrumSpeedSafety"
    volatile u8 flyoff;        // the flyoff latch
    volatile u8 flyoff_braked; // the flyoff HISR switched the brake on
    volatile u8 power_on;      // power-supplies-on
    u8 power_state;            // the power task's last handled loop state
    volatile u8 startup_done;  // set by the last start-up step
    volatile u8 expired[3];    // the PRD timers' expired flags
    NU_TIMER timers[3];
    NU_EVENT_GROUP power_events;
    NU_SEMAPHORE flyoff_semaphore;
    NU_TASK power_task;
    NU_TASK flyoff_task;
    NU_HISR flyoff_hisr;
};
extern PrdctpData g_prdctp;

// Points by name; an unknown name reads off and is not written.
bool PRDCTPUTIL_PointRead(const char* name);
void PRDCTPUTIL_PointWrite(const char* name, bool on);
bool PRDCTPUTIL_PointBypassGet(const char* name);
// The active option bit, false for an unknown key.
bool PRDCTPUTIL_OptionOn(u16 key);

// Start-up of the power task's and the flyoff detection's objects, each
// called at its own start-up step.
void PRDCTPCORE_FlyoffTaskCreate();
void PRDCTPCORE_PowerTaskCreate();
void PRDCTPCORE_PowerTimersCreate();
void PRDCTPCORE_FlyoffHisrCreate();
void PRDCTPCORE_FlyoffIrqRegister();

// Kernel failures at start-up and in the PRD timers are fatal.
void PRDCTPCORE_KernelCheck(STATUS status);
// A task with its stack (filled with 0xAA) from the system pool, started.
void PRDCTPCORE_TaskCreate(NU_TASK* task, const char* name, NU_TASK_ENTRY entry, UNSIGNED bytes,
                           OPTION priority);

// Status groups: registers the product's groups in their order (every
// failure is fatal) and runs the slipsheet roller's timer step.
void PRDCTPUTIL_StatusGroupsRegister();
void PRDCTPUTIL_SlipsheetRollerTimerExpired();
// The member tables that differ by option, put together from the active
// options (each call rebuilds the one table it returns).
const PRD_StatusGroupMember* PRDCTPUTIL_SystemMembersGet();
const PRD_StatusGroupMember* PRDCTPUTIL_HeadMembersGet();
const PRD_StatusGroupMember* PRDCTPUTIL_EngineMembersGet();
// Decodes the group's current failure into the code that is reported and
// dispatched (0 when healthy); 35707 for a code it does not know.
u16 PRDCTPUTIL_StatusGroupErrorGet(SST_StatusGroup* group, u16* code);
// The group's name, or "Unknown".
const char* PRDCTPUTIL_StatusGroupNameGet(SST_StatusGroup* group);
// The groups' change callbacks.
void PRDCTPUTIL_SystemStatusCallback(SST_StatusGroup* group);
void PRDCTPUTIL_SecondarySystemStatusCallback(SST_StatusGroup* group);
void PRDCTPUTIL_DrumHardwareCallback(SST_StatusGroup* group);
void PRDCTPUTIL_CarriageHardwareCallback(SST_StatusGroup* group);
void PRDCTPUTIL_HeadStatusCallback(SST_StatusGroup* group);
void PRDCTPUTIL_EngineStatusCallback(SST_StatusGroup* group);
void PRDCTPUTIL_RearPanelCallback(SST_StatusGroup* group);
void PRDCTPUTIL_HeadChillerCallback(SST_StatusGroup* group);
void PRDCTPUTIL_ServiceOverrideCallback(SST_StatusGroup* group);
void PRDCTPUTIL_McuServiceOverrideCallback(SST_StatusGroup* group);
void PRDCTPUTIL_McuSafetyCallback(SST_StatusGroup* group);
void PRDCTPUTIL_SlipsheetRollerCallback(SST_StatusGroup* group);

// Simulation: the working word is the stored one with the low 12 bits set,
// so the machine always starts fully simulated.
void PRDCTPUTIL_SimulationWordInit(u16 stored);
u16 PRDCTPUTIL_SimulationWordGet();
void PRDCTPMOP_SimCommandsRegister();
// Marks every I/O group of a satellite board absent (simulated, not scanned)
// or present again; returns the last group look-up's code.
u16 PRDCTPUTIL_BoardScanSimulate(u16 board, bool simulate);
// Opens (true) or removes (false) the workstation prompt that warns of
// simulation; an open prompt is not opened twice.
void PRDCTPUTIL_SimulationPromptSet(bool open);

// Sends a command (2701, 2702) to the utility task "PRDUTIL".
u16 PRDCTPUTIL_UtilityCommandSend(u16 code);
// Creates the queue and the task "PRDUTIL".
void PRDCTPUTIL_UtilityTaskCreate();
inline constexpr u16 PRDCTPUTIL_INTERFERENCE_STATUS = 2701;
inline constexpr u16 PRDCTPUTIL_MCU_SAFETY_STATUS = 2702;

// Start-up: reads the option flags the product layer keeps from start-up on
// (the first failure stops the firmware), and switches an output on by name
// (a missing name stops the firmware).
void PRDCTPUTIL_OptionFlagsRead();
void PRDCTPUTIL_OutputOn(const char* name);

// The data path's servo register block (the SCLK group), taken at start-up:
// the encoder set-up and the tach simulator work on it.
uword PRDCTPCORE_ServoRegistersGet();
u16 PRDCTPCORE_ServoRead(u32 offset);
void PRDCTPCORE_ServoWrite(u32 offset, u16 value);
inline constexpr u32 PRDCTP_SERVO_CONTROL = 0x00;      // 16 bits
inline constexpr u32 PRDCTP_SERVO_STATUS = 0x02;       // 16 bits
inline constexpr u32 PRDCTP_SERVO_ENCODER_LOW = 0x04;  // encoder count, low 16 bits
inline constexpr u32 PRDCTP_SERVO_ENCODER_HIGH = 0x06; // encoder count, high 16 bits
inline constexpr u32 PRDCTP_SERVO_TACH_DIVIDER = 0x08;
inline constexpr u32 PRDCTP_SERVO_TACH_SETUP_A = 0x0A;
inline constexpr u32 PRDCTP_SERVO_TACH_SETUP_B = 0x0C;

// Analog inputs: a group's raw value (0 for an unknown group), the main
// board converter's full scale, and the thermistor curve in tenths of a
// degree (35741 outside the curve's valid range).
u32 PRDCTPUTIL_AnalogRawGet(const char* group);
u32 PRDCTPUTIL_BoardFullScaleGet();
u16 PRDCTPUTIL_ThermistorConvert(u32 raw, u32 full_scale, u16* tenths);

// The console's blocks besides the main one, in their place in the tree:
// the option commands, then the readings (system to analog).
void PRDCTPMOP_OptionCommandsRegister();
void PRDCTPMOP_ReadingCommandsRegister();
// The output class of the product's console lines.
inline constexpr u16 PRDCTPMOP_OUTPUT_CLASS = 2;

// One On/Off line of a safety loop report and the input it shows.
struct PrdctpPanelLine {
    const char* text;
    const char* point;
};
// The MCU safety loop's report (utility command 2702 and "safety").
inline constexpr u16 PRDCTP_MCU_LOOP_LINES = 10;
extern const PrdctpPanelLine PRDCTP_MCU_LOOP[PRDCTP_MCU_LOOP_LINES];
