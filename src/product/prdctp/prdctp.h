// PRDCTP: the platesetter's product layer behind PRD: product constants and
// options, the abort registry, doors and safety checks, power sequencing and
// flyoff detection.
#pragma once

#include "host/kernel.h"
#include "host/types.h"

struct MsgRecord;

// ---- Codes --------------------------------------------------------------------------------------

inline constexpr u16 PRD_NOT_APPLICABLE = 35707;
inline constexpr u16 PRD_OPTION_INVALID = 35710;
inline constexpr u16 PRD_OPTION_NOT_SAVED = 35711;
inline constexpr u16 PRD_SAFETY_SENSE_OFF = 35720;
inline constexpr u16 PRD_EMERGENCY_STOP = 35724;
inline constexpr u16 PRD_DOORS_DRUM_SPINNING = 35738;
inline constexpr u16 PRD_DOORS_NOT_IDLE = 35739;
inline constexpr u16 PRD_TEMPERATURE_INVALID = 35741;
inline constexpr u16 PRD_NVS_KEY_INVALID = 35743;
inline constexpr u16 PRD_WRITE_LASER_RELAY = 35745;
inline constexpr u16 PRD_DRUM_AMP_RELAY = 35746;
inline constexpr u16 PRD_MAIN_POWER_RELAY = 35747;
inline constexpr u16 PRD_DRUM_SPINNING = 35756;
inline constexpr u16 PRD_TACH_VELOCITY = 35757;
inline constexpr u16 PRD_ABORT_TABLE_FULL = 35777;
inline constexpr u16 PRD_CALLBACK_INVALID = 35778;
inline constexpr u16 PRD_USER_ABORT = 35779;
inline constexpr u16 PRD_DRUM_SPEED_LIMITED = 35798;
inline constexpr u16 PRD_OPTION_CONFLICT = 45206;
inline constexpr u16 PRD_OPTION_NOT_ALLOWED = 45207;
inline constexpr u16 PRD_FLYOFF_OCCURRED = 45231;

// ---- Options ------------------------------------------------------------------------------------

// Option key = bank x 256 + bit + 1.
inline constexpr u16 PRD_OPT_EDGE_DETECT = 263;
inline constexpr u16 PRD_OPT_NO_BUTTON = 264;
inline constexpr u16 PRD_OPT_PROOFING = 266;
inline constexpr u16 PRD_OPT_VELTRA = 267;
inline constexpr u16 PRD_OPT_AUTOCALIBRATION = 268;
inline constexpr u16 PRD_OPT_DEBRIS_UDRCB = 272;
inline constexpr u16 PRD_OPT_AUTOLOADER = 274;
inline constexpr u16 PRD_OPT_DEBRIS_UDRCL = 276;
inline constexpr u16 PRD_OPT_DUAL_HEAD = 277;
inline constexpr u16 PRD_OPT_DUAL_PLATE = 278;
inline constexpr u16 PRD_OPT_ROTATOR = 280;
inline constexpr u16 PRD_OPT_SLEEVE = 283;
inline constexpr u16 PRD_OPT_PROCESSOR_INTERFACE = 285;
inline constexpr u16 PRD_OPT_LARGE_DRUM = 288;
inline constexpr u16 PRD_OPT_ZSTAGE = 514;
inline constexpr u16 PRD_OPT_PORTRAIT = 515;
inline constexpr u16 PRD_OPT_MEDIA_MANAGER = 517;
inline constexpr u16 PRD_OPT_MCU = 519;
inline constexpr u16 PRD_OPT_SCU = 520;
inline constexpr u16 PRD_OPT_FRONT_SCU = 521;
inline constexpr u16 PRD_OPT_VMR = 523;
inline constexpr u16 PRD_OPT_RIGHT_TO_LEFT = 524;
inline constexpr u16 PRD_OPT_CHILLER = 525;
inline constexpr u16 PRD_OPT_101_DEGREE_LOAD = 529;
inline constexpr u16 PRD_OPT_MCU_BYPASS = 530;

// Parameters of group 11 "prd".
inline constexpr u16 PRD_OPTIONS1_KEY = 1103;
inline constexpr u16 PRD_FLYOFF_KEY = 1104;
inline constexpr u16 PRD_CAN_BAUD_KEY = 1106;
inline constexpr u16 PRD_DRUM_SPEED_SAFETY_KEY = 1113;
inline constexpr u16 PRD_OPTIONS2_KEY = 1115;

// The active option bit (read once at start-up) as 0 or 1; 35710 for a key
// whose bank is not 1 or 2 (the output is left alone).
u16 PRD_OptionGet(u16 key, u8* set);
u16 PRDCTPUTIL_OptionBitSet(u16 key, bool on);
// The stored option words, which take effect at the next reset.
u16 PRDCTPUTIL_OptionNvsGet(u16 key, u8* set);
u16 PRDCTPUTIL_OptionNvsSet(u16 key, bool on);
u16 PRD_AutoloaderOptionGet(u8* set);

// ---- Product constants (each returns 0 or 35707) ------------------------------------------------

u16 PRD_PlateSizeMinGet(u16* subscan, u16* mainscan);
u16 PRD_PlateSizeMaxGet(u16* subscan, u16* mainscan);
u16 PRD_PlateThicknessLimitsGet(u32* minimum, u32* maximum);
u16 PRD_EdgeMarginsGet(u32* leading, u32* trailing);
u16 PRD_ClampShadowsGet(u32* leading, u32* trailing);
u16 PRD_UndefinedConstantGet();
u16 PRD_CassetteBaysMaxCountGet(u8* count);
u16 PRD_MediaStacksMaxCountGet(u8* count);
u16 PRD_MachineExitsMaxCountGet(u8* count);
u16 PRD_ExitsCountGet(u8* count);
u16 PRD_ImageGroupsMaxCountGet(u8* count);
u16 PRD_ImagesPerGroupMaxCountGet(u8* count);
u16 PRD_ImageTaskMaxCountGet(u8* count);
u16 PRD_DrumVelocityMaxGet(u32* rpm);
u16 PRD_DrumEncoderLinesGet(u16* lines);
u16 PRD_DrumDiameterGet(u32* diameter);
u16 PRD_PlotClampDirectionGet(u8* direction);
u16 PRD_TargetScsiIdGet(u16* id);
// Start-up settings of the workstation link: 1, 0, 0; the first is the device's address field.
u16 PRD_WmdSettingsGet(u16* first, u16* second, u16* third);
// Writes media type 9 (Plate) into the record's first word.
u16 PRD_DefaultMediaTypeGet(void* media);
u16 PRD_DeviceTypeGet(u8* qualifier, u16* type);
// The main board's (RTL) address: three numbers, shown as "a.b.c".
u16 PRD_BoardAddressGet(u16* first, u16* second, u16* third);
// Sizes of the message trace: records in its ring and command codes in its
// filter list.
u16 PRD_MsgTraceSizesGet(u16* trace_records, u16* filter_codes);
// The CAN bus bit rate in kbit/s, read from "CanBaud" at start-up.
u16 PRD_CanBaudRateGet(u16* rate);
// Copies "Tolvan ZRT" with its terminator (11 bytes).
u16 PRD_ProductNameGet(char* buffer);
u16 PRD_ZeroValueGet(u16* value);
u16 PRD_ZeroWordGet(u32* value);
u16 PRD_NullHook();
// The body of the console's "product".
void PRD_ConstantsPrint();

// ---- Start-up -----------------------------------------------------------------------------------

// The product layer's start-up, called from PRD's second stage.
void PRDCTPCORE_Initialize();
// Sets the console prompt from the product's options.
void PRD_ConsolePromptSet();

// Steps of the product start-up list run by PRD's start-up task.
void PRDCTPUTIL_StartupIosTaskFind();
void PRDCTPUTIL_StartupOutputsEnable();
void PRDCTPUTIL_StartupSimulationApply();
void PRDCTPUTIL_StartupComplete();
// True while the start-up steps may wait between them.
bool PRDCTPUTIL_StartupDelaysEnabledGet();

// Presence of optional I/O boards, asked once by the I/O scanner at
// start-up, from the active options.
bool PRDCTPUTIL_UdrclPresentGet();
bool PRDCTPUTIL_AutoloaderPresentGet();
bool PRDCTPUTIL_McuPowerBoardPresentGet();
bool PRDCTPUTIL_AutoloaderBoardPresentGet();

// ---- Aborts -------------------------------------------------------------------------------------

using PRD_AbortType = u32;
inline constexpr PRD_AbortType PRD_ABORT_SYSTEM = 0;
inline constexpr PRD_AbortType PRD_ABORT_SECONDARY = 1;
inline constexpr PRD_AbortType PRD_ABORT_FLYOFF = 2;
inline constexpr PRD_AbortType PRD_ABORT_HEAD = 3;
inline constexpr PRD_AbortType PRD_ABORT_DRUM = 4;
inline constexpr PRD_AbortType PRD_ABORT_CARRIAGE = 8;
inline constexpr PRD_AbortType PRD_ABORT_ENGINE = 12;
inline constexpr PRD_AbortType PRD_ABORT_HEAD_COLLISION = 18;
inline constexpr PRD_AbortType PRD_ABORT_USER = 19;

using PRD_AbortFunction = void (*)(u32 type, u32 code);
struct PRD_AbortEntry {
    const char* name; // not copied
    PRD_AbortType type;
    PRD_AbortFunction function;
};
inline constexpr u8 PRD_ABORT_ENTRIES = 25;

// 35778 for a null function; a full table stops the firmware.
u16 PRD_AbortRegister(const char* name, PRD_AbortType type, PRD_AbortFunction function);
// Calls every function of the type, in registration order, in the caller's
// task; code 0 means cleared.
u16 PRD_AbortDispatch(PRD_AbortType type, u32 code);
// The table and its count, for the console.
const PRD_AbortEntry* PRD_AbortTableGet(u8* count);
void PRDCTPCORE_UserAbortRaise();
void PRDCTPCORE_UserAbortClear();
u16 PRD_UserAbortSet();

// ---- Doors, brake, fans, safety -----------------------------------------------------------------

u16 PRD_DoorsLock(u32 mask);
u16 PRD_DoorsUnlock(u32 mask);
u16 PRD_DrumBrakeOn();
u16 PRD_DrumBrakeOff();
u16 PRDCTPCORE_DrumBrakeEngage();
u16 PRDCTPCORE_DrumBrakeRelease();
bool PRDCTPCORE_DrumBrakeRead();
void PRDCTPCORE_FansOn();
bool PRDCTPCORE_FansRead();
bool PRDCTPCORE_ChillerDriveRead();
bool PRDCTPCORE_CoolantFlowRead();
bool PRDCTPCORE_AbortSwitchRead();
bool PRDCTPCORE_SafeHeadLoopOk();

u16 PRD_DrumSpinSafeMessage();
u16 PRD_DrumMoveSafeMessage();
u16 PRD_DrumTorqueSafeMessage();
u16 PRD_HeadSafeMessage();

// The first unsafe condition of the safety loop as an error code, or 0.
u16 PRD_SafetyLoopCheck();
u16 PRDCTPUTIL_McuSafetyCheck();

// One row of a safety list; the list ends with a row whose code is 0.
struct PRD_SafetyCondition {
    const char* point; // or none
    bool (*check)();   // or none
    u8 fault;          // the reading that means unsafe
    u16 code;
    u8 kind; // 1: shown by the console
};
extern const PRD_SafetyCondition PRD_DrumSpinConditions[];
extern const PRD_SafetyCondition PRD_DrumMoveConditions[];
extern const PRD_SafetyCondition PRD_HeadConditions[];
// Prints a list in the console's table form.
void PRD_SafetyListPrint(const PRD_SafetyCondition* list);

// ---- Timers and power ---------------------------------------------------------------------------

inline constexpr u16 PRD_TIMER_POWER = 0;
inline constexpr u16 PRD_TIMER_SYSTEM = 1;
inline constexpr u16 PRD_TIMER_SLIPSHEET = 2;

void PRDCTPUTIL_TimerStart(u16 timer, u32 ticks);
void PRDCTPUTIL_TimerStop(u16 timer);
u8 PRDCTPUTIL_TimerExpiredGet(u16 timer);
void PRDCTPUTIL_TimerCallback(UNSIGNED id);

u16 PRDCTPCORE_MainPowerOn();
u16 PRDCTPCORE_DrumAmpOn();
u16 PRDCTPCORE_WriteLaserOn();
u16 PRDCTPCORE_WriteLaserOff();
u16 PRDCTPCORE_DrumAmpOff();
u16 PRDCTPCORE_MainPowerOff();
u16 PRDCTPCORE_WriteLaserOffWait();
u16 PRDCTPCORE_DrumAmpOffWait();
u16 PRDCTPCORE_MainPowerOffWait();
// True once a complete on-sequence has run and the loop has not opened.
bool PRD_PowerSuppliesOnGet();
void PRD_PowerSuppliesOnWait();

// ---- Flyoff -------------------------------------------------------------------------------------

u8 PRD_FlyoffDetectedGet();
u16 PRDCTPUTIL_FlyoffNvsWrite(bool on);
u16 PRD_FlyoffNvsClear();
u16 PRDCTPUTIL_NvsCallBackFn(u16 key, void* value, u16 element_size, u16 copy, u16 element,
                             u32 requester);
// The data-path interrupt's callback for the flyoff source.
void PRDCTPCORE_FlyoffHisrActivate();

// ---- Status groups ------------------------------------------------------------------------------

// Decodes the "System" group's current failure once the settle time after
// its last change has passed; 0 when healthy.
u16 PRD_SystemStatusErrorGet(u16* code);
// The I/O scanner's bypass hook: prints the change and counts it.
u16 PRDCTPUTIL_BypassCallback(const char* name, u16 bypassed);

// ---- Simulation ---------------------------------------------------------------------------------

// Applies a simulation word to the devices, stopping at the first failure.
u16 PRDCTPUTIL_SimulationApply(u16 word);

// ---- Analog inputs ------------------------------------------------------------------------------

// A temperature in tenths of a degree C: 1 frame, 2 ball screw, 3 main
// board, 4 chiller. The main board's value is signed (read it back as s16);
// a thermistor reading outside its valid range, and any other sensor, give
// 35741.
u16 PRD_AnalogInputRead(u16 sensor, u16* tenths);

// ---- Drum tach simulator ------------------------------------------------------------------------

bool PRD_TachSimulatorIsOn();
// 35756 while the drum spins (the drum servo is sent its idle command);
// 35757 for a velocity the divider cannot give.
u16 PRD_TachSimulatorOn(u16 rpm);
void PRD_TachSimulatorOff();

// ---- Forwarders for the plot engine -------------------------------------------------------------

using PRD_DebrisCallback = u16 (*)(MsgRecord* message, void* context);
u16 PRD_DebrisRemovalStart(PRD_DebrisCallback callback, void* context, u32 mask);
u16 PRD_DebrisRemovalStop(PRD_DebrisCallback callback, void* context, u32 mask, u32 main_pixels,
                          u32 sub_pixels, u16 main_dpi, u16 sub_dpi, u16 percent, s32 emissions);
u16 PRD_DebrisRemovalStatusGet(bool* running);
u16 PRD_DrumTargetVelocityGet(u32* velocity);
u16 PRD_DrumMediaThicknessGet(u16* microns);
u16 PRD_CarriagePositionGet(u32* position, const char** reference);

// ---- Console ------------------------------------------------------------------------------------

void PRDCTPMOP_CommandsRegister();
