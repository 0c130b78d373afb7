// HIF: the blocking exposure-head interface and the head manager
// (subsystem id 42).
//
// The HIFZEH_ wrappers make one head API call each and wait for its
// completion; the HIF_ operations build the plot engine's and product
// layer's head requests from them. The head manager's "Datalink" task owns
// the head's life cycle: it brings the head up, watches it and takes it
// down, and serves the head manager's command messages.
#pragma once

#include "framework/msg/msg.h"
#include "head/zeh/zeh.h"
#include "host/kernel.h"
#include "host/types.h"

inline constexpr u16 HIF_SUBSYSTEM_ID = 42;
// The head's serial port.
inline constexpr u32 HIF_HEAD_PORT = 52;
// Modem-control lines of the head port: the head's reset line (set: the
// head runs) and its boot select (set: the head starts its loader).
inline constexpr u32 HIF_MODEM_HEAD_RESET = 0x04;
inline constexpr u32 HIF_MODEM_BOOT_SELECT = 0x08;

// ---- Error codes of group 42 -------------------------------------------------------------------
inline constexpr u16 HIF_ERR_PARAMETER = 37200;
inline constexpr u16 HIF_ERR_WRITE_LASER_TIMEOUT = 37201;
inline constexpr u16 HIF_ERR_FOCUS_TIMEOUT = 37202;
inline constexpr u16 HIF_ERR_MONITOR_LENGTH = 37203;
inline constexpr u16 HIF_ERR_SOFTWARE = 37204;
inline constexpr u16 HIF_ERR_UNEXPECTED_MESSAGE = 37250;
inline constexpr u16 HIF_ERR_DOWNLOAD_FAILED = 37251;
inline constexpr u16 HIF_ERR_NOT_PROGRAMMING = 37252;
inline constexpr u16 HIF_ERR_PROGRAMMING = 37253;
inline constexpr u16 HIF_ERR_ALREADY_PROGRAMMING = 37254;
inline constexpr u16 HIF_ERR_BREAK_TIMEOUT = 37255;
inline constexpr u16 HIF_ERR_HEAD_RESET = 37256;
inline constexpr u16 HIF_ERR_MESSAGE_TIMEOUT = 37257;
inline constexpr u16 HIF_ERR_FORMAT = 37258;
inline constexpr u16 HIF_ERR_CHECKSUM = 37259;
inline constexpr u16 HIF_ERR_PIPE_FULL = 37260;
inline constexpr u16 HIF_ERR_NO_LOADER = 37261;
inline constexpr u16 HIF_ERR_NO_RESPONSE = 37262;
inline constexpr u16 HIF_ERR_RESPONSE_TIMEOUT = 37263;
inline constexpr u16 HIF_ERR_NO_ENQ = 37264;
inline constexpr u16 HIF_ERR_NO_ACK = 37265;
inline constexpr u16 HIF_ERR_RESPONSE_LENGTH = 37266;
inline constexpr u16 HIF_ERR_VERSION = 37267;
inline constexpr u16 HIF_ERR_RESPONSE_DATA = 37268;
inline constexpr u16 HIF_ERR_BINARY_RESOURCE = 37269;
inline constexpr u16 HIF_ERR_BINARY_TIMEOUT = 37270;
inline constexpr u16 HIF_ERR_LOADER_FAILED = 37271;

// ---- Head manager command messages (code 100 x 42 + n) -----------------------------------------
inline constexpr u16 HIF_CMD_PROGRAM = 4201;
inline constexpr u16 HIF_CMD_END = 4202;
inline constexpr u16 HIF_CMD_BOOT = 4203;
inline constexpr u16 HIF_CMD_ERASE = 4204;
inline constexpr u16 HIF_CMD_FLASH_LOAD = 4205;
inline constexpr u16 HIF_CMD_READ = 4206;
inline constexpr u16 HIF_CMD_TEST = 4208;
inline constexpr u16 HIF_CMD_RECOVER = 4209;

// ---- Head manager parameters (group 53 "hmgr") -------------------------------------------------
inline constexpr u16 HIF_PRM_GROUP = 53;
inline constexpr u16 HIF_PRM_TYPE = 5301;
inline constexpr u16 HIF_PRM_BLP_OFFSET = 5304; // thousandths of a millimetre
inline constexpr u16 HIF_PRM_BLP_RANGE = 5305;  // thousandths of a millimetre

// ---- Callers' records --------------------------------------------------------------------------

// Filled by HIF_HeadInfoGet.
struct HifHeadStatus {
    u16 firmware_version; // major x 256 + minor
    u16 protocol_version; // always 256
    u32 model;
};

// Filled by HIF_BlpParamsGet: blank offset and range in millimetres.
struct HifBlpParams {
    float offset;
    float range;
};

// Filled by HIF_StrokeParamsGet.
struct HifStrokeParams {
    u16 write_laser_enable;
    u16 balance_time; // always 4000
    u16 stroke_width;
    u16 stroke_offset;
    u16 current_stroke_width;
    u16 current_stroke_offset;
};

// Filled by HIF_ImageParamsGet.
struct HifImageParams {
    u16 image_dpi;
    u32 subscan_shift_adjust;
    u16 balance_ready_time;
    u16 status;
};

// Filled by HIF_HeadParametersRead.
inline constexpr u16 HIF_MEDIA_TEXT_BYTES = 32;
struct HifMediaRecord {
    char name[HIF_MEDIA_TEXT_BYTES];
    char colour[HIF_MEDIA_TEXT_BYTES];
    u16 focus_mode; // 0 learn, 6 without
    u16 laser_power;
    u32 drum_speed;
    u32 drum_speed_next;
    u16 surface_velocity;
    u16 surface_velocity_next;
    u16 reflectivity;
    u16 depth;
    u32 sensitivity;
};

// ---- Start-up and the datalink task ------------------------------------------------------------

// Registers the head interface, its error list and parameter group,
// installs its handlers on the head API and creates the "Datalink" task.
void HIF_Initialize();
void HIFDLINK_Task(UNSIGNED argc, VOID* argv);
// The datalink task's command queues "eh_out_0" and "eh_out_1" (index 0
// or 1), where the head manager's commands are sent.
NU_QUEUE* HIF_CommandQueueGet(u8 index);
// The datalink task's keep-running test: always true.
bool HIF_DatalinkTrue();
// The parameter console's access check: 1 (refused, with the reason
// printed) for the groups "head", "hdp" and "hdm", else 0.
u8 HIF_NvsAccessCheck(const char* group_name);
// Registers the head manager's console commands.
void HIFMOP_CommandsRegister();
// Console redirection to the head: its start-up, the mode (0 Enable, 1 Pass,
// 2 Disable) with the head API's status, one monitor command passed to the
// head (37203 for an empty text or one above 127 characters), and the
// handlers it installs: the head's console text, the head's mode events and
// the monitor's input hook (1 while the monitor must not read the keyboard).
void HIFRDR_Initialize();
u16 HIFRDR_ModeSet(u32 mode);
u32 HIFRDR_ModeGet();
u16 HIFRDR_CommandSend(const char* text);
void HIFRDR_TextReceive(const char* text, u16 length);
void HIFRDR_EventReceive(u8 event);
u8 HIFRDR_InputForward();
// Head programming mode: runs until the head manager leaves it.
void HIFFLASH_Program();
// Flash sections and download formats of the programming messages.
inline constexpr u32 HIF_SECTION_CODE = 0;
inline constexpr u32 HIF_SECTION_BUNDLE = 3;
inline constexpr u32 HIF_FORMAT_SRECORD = 0;
inline constexpr u32 HIF_FORMAT_BINARY = 2;
// Receives a firmware file from the console and hands it to the programming
// mode; the outcome is left in `message` (an error, or state 1 of 4205).
void HIFSTUB_Download(MsgRecord* message, u32 format, u32 section);
// The boot baud rate of Adx and Calvex 2 heads (9600 to 115200).
inline constexpr u32 HIF_BOOT_RATES[] = {9600, 14400, 19200, 38400, 57600, 115200};
void HIF_BootRateSet(u32 rate);
u32 HIF_BootRateGet();
// Does nothing.
void HIF_Nop();
// Tests only: sets or clears the real-head flag, so the next bring-up takes
// the real head (modes Binary or Recover) rather than the simulated one.
void HIF_RealHeadSet(u8 real);

// ---- Head manager messages ---------------------------------------------------------------------

// A message of command code 42, type head; an empty pool is fatal.
MsgRecord* HIF_MessageNew();
// Fills a command message: code, reply queue and up to 8 u32 parameters.
void setup_cmd_message(MsgRecord* message, u16 code, NU_QUEUE* reply_queue, u16 count,
                       const u32* parameters);
// With a queue, sends the message; without, reports and releases it.
void HIF_MessageSend(NU_QUEUE* queue, MsgRecord* message);
// An error message is reported (category 4); a state message of state 1
// prints "*** Command %d Success ***".
void HIF_MessageReport(const MsgRecord* message);
void HIF_MessageRelease(MsgRecord* message);
u16 HIF_MessageGroupGet(u16 code);
// Waits without limit on `queue` for the answer to `code`, copies it into
// `message` and releases it; true when the answer is no error.
bool HIF_ResponseWait(MsgRecord* message, NU_QUEUE* queue, u16 code);
// The error code a message holds, 0 when it is no error.
u16 HIF_MessageErrorGet(const MsgRecord* message);
[[noreturn]] void HIF_FatalError(s32 code, const char* source, u32 line);
s32 HIF_Printf(const char* format, ...);
// Verbose line at level 1, 2 or 3 (0 prints nothing).
s32 HIF_VbsPrintf(u16 level, const char* format, ...);

// ---- Synchronous wrappers ----------------------------------------------------------------------
// Each returns the head API call's status when it is not 0, else the
// completion's status; 37257 when the completion did not come in time.

u16 HIFZEH_HeadInfo(HeadInfoRecord* info);
u16 HIFZEH_PlotCommand(u32 command);
u16 HIFZEH_WriteLaserMode(u32 mode);
u16 HIFZEH_WriteLaserState();
u16 HIFZEH_WriteLaserInfo(WriteLaserInfoRecord* info);
u16 HIFZEH_StrokeCalInitiate();
u16 HIFZEH_StrokeCalState();
u16 HIFZEH_StrokeCalRequired(u8* required);
u16 HIFZEH_FocusLaserMode(u32 mode);
u16 HIFZEH_FocusMode(u32 mode);
u16 HIFZEH_FocusState();
u16 HIFZEH_EdgeMode(u32 mode);
u16 HIFZEH_EdgeReset();
u16 HIFZEH_EdgeInfo(EdgeInfoRecord* info);
u16 HIFZEH_RedirectMode(u32 mode);
u16 HIFZEH_RedirectReceive(const char* text, u16 length);
u16 HIFZEH_ShutterControl(u32 type, u32 control);
u16 HIFZEH_ParameterWrite(u32 id, const void* value, u16 size);
u16 HIFZEH_ParameterRead(u32 id, void* value, u16 size);
u16 HIFZEH_ParameterConfig();
u16 HIFZEH_TestDataMode(u32 mode);
u16 HIFZEH_TestDataReset();
u16 HIFZEH_TestDataState(u32* state, u16* faults, u16* overflows, u16* collisions);
u16 HIFZEH_TestCRCState(u16* crc);
u16 HIFZEH_TestCRCReset();

// ---- Head interface operations -----------------------------------------------------------------
// Operations taking a message post their failure on it (HIF_ErrorPost) and
// return the code.

u16 HIF_HeadSimulationSet(u32 ignored, u8 force);
u16 HIF_IsHeadSimulated(u8* simulated);
u16 HIF_HeadInfoGet(HifHeadStatus* status);
bool HIF_IsHeadReady();
u16 HIF_HeadStatusCodeGet(u16* code);
u16 HIF_PlotCommandSend(MsgRecord* message, u8 command);
u16 HIF_PlotAbort(u32 ignored);
u16 HIF_WriteLaserModeSet(MsgRecord* message, u16 request, u32* power);
u16 HIF_WriteLaserOnWait(u32 mode);
u16 HIF_FocusModeWait(u32 mode);
u16 HIF_StrokeBalance(MsgRecord* message, u8 action, u32* progress, u32* result);
u16 HIF_StrokeBalanceWithMedia(MsgRecord* message, u8 action, u32 drum_diameter, u32 sensitivity,
                               u32* progress, u32* result);
u16 HIF_IsStrokeCalRequired(MsgRecord* message, u8* required);
u16 HIF_FocusLaserSet(MsgRecord* message, u16 on);
u16 HIF_FocusControl(MsgRecord* message, u16 step, u32 drum_speed, u16* lens_position);
u16 HIF_EdgeDetectStandardSet(MsgRecord* message, u8 on);
u16 HIF_EdgeDetectFeaturelessSet(MsgRecord* message, u8 on);
u16 HIF_EdgeReset(MsgRecord* message);
u16 HIF_IsEdgeFound(MsgRecord* message, u8* found);
u16 HIF_EdgeStateGet(MsgRecord* message, u8* over_media);
u16 HIF_ShutterSet(MsgRecord* message, u8 open);
u16 HIF_FaultGet(u16* code, MsgRecord* message);
u16 HIF_SafetyLoopFaultGet(u8* fault);
// The opposite sense of HIF_SafetyLoopFaultGet: 1 when the loop is OK.
u16 HIF_SafetyLoopOkGet(u8* ok);
u16 HIF_ClampShadowSet(u32 lec, u32 tec);
u16 HIF_ClampDeadbandSet(u32 offset, u32 range);
u16 HIF_SclkRevolutionSet(float revolution);
u16 HIF_MainScanInfoSet(u32 sclk_image, u16 dpi);
u16 HIF_StrokeClockParamsSend(MsgRecord* message);
u16 HIF_ImageDataSet(MsgRecord* message, u8 overlap, u8 orthog, u8 subscan_duplicate, u8 invert,
                     u8 swaths_to_learn, u16 total_swaths);
u16 HIF_MediaDataSet(MsgRecord* message, u32 ignored1, u32 ignored2, u16 thickness,
                     u16 reflectivity, u16 depth);
u16 HIF_SysParmInit(MsgRecord* message);
u16 HIF_ParameterWrite(MsgRecord* message, u16 id, u32 value);
u16 HIF_ParameterConfig(MsgRecord* message);
u16 HIF_BlpParamsGet(HifBlpParams* params);
u16 HIF_StrokeParamsGet(HifStrokeParams* params);
u16 HIF_ImageParamsGet(HifImageParams* params);
u16 HIF_HeadParametersRead(HifMediaRecord* media, u16 mode);
u16 HIF_TestCrcStateGet(u16* crc);
u16 HIF_TestCrcReset();
// Makes the message an error message with the code (a parameterized-error
// handle is resolved into its code and stored arguments) and the argument
// words. A null message is left alone.
void HIF_ErrorPostArgs(MsgRecord* message, u16 code_or_handle, const uword* words, u16 count);
template <class... A> void HIF_ErrorPost(MsgRecord* message, u16 code_or_handle, A... args) {
    static_assert(sizeof...(A) <= 8, "at most 8 argument words");
    const uword words[9] = {uword_of(args)..., 0};
    HIF_ErrorPostArgs(message, code_or_handle, words, static_cast<u16>(sizeof...(A)));
}

// The byte a << 6 | b << 3 | c: a in bits 7-6, b in bits 5-3, c in bits 2-0.
u8 HIF_BitFieldsPack(u8 a, u8 b, u8 c);

// ---- Handlers installed on the head API --------------------------------------------------------
void HIF_HeadStateHandler(u32 mode, u32 state, u32 type);
void HIF_FaultHandler(u16 code, u8 fatal);
void HIF_SafetyLoopHandler(u8 ok);
