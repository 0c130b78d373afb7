// The head module's shared pieces: the blocking head calls it makes, its
// kernel objects, the head task's commands and the helpers its files share.
#pragma once

#include "framework/msg/msg.h"
#include "head/hif/hif.h"
#include "head/zeh/zeh.h"
#include "host/kernel.h"
#include "host/types.h"
#include "plot/mpc/mpc_module.h"

struct MIC_ImageParams;
struct MPI_MediaDescriptor;

// ---- The head calls ---------------------------------------------------------------------------
//
// Every call the head module makes to the blocking head interface, as one
// table. The firmware runs with the real interface; tests put a fake head in
// its place.
struct MPCHEAD_HeadCalls {
    u16 (*is_head_simulated)(u8* simulated);
    bool (*is_head_ready)();
    u16 (*head_info)(uword user, ZehHeadInfoDone done);
    u16 (*blp_params_get)(HifBlpParams* params);
    u16 (*stroke_params_get)(HifStrokeParams* params);
    u16 (*image_params_get)(HifImageParams* params);
    u16 (*is_stroke_cal_required)(MsgRecord* message, u8* required);
    u16 (*shutter_set)(MsgRecord* message, u8 open);
    u16 (*sclk_revolution_set)(float revolution);
    u16 (*stroke_clock_params_send)(MsgRecord* message);
    u16 (*plot_abort)(u32 ignored);
    u16 (*plot_command_send)(MsgRecord* message, u8 command);
    u16 (*edge_detect_standard_set)(MsgRecord* message, u8 on);
    u16 (*edge_detect_featureless_set)(MsgRecord* message, u8 on);
    u16 (*is_edge_found)(MsgRecord* message, u8* found);
    u16 (*edge_state_get)(MsgRecord* message, u8* over_media);
    u16 (*edge_reset)(MsgRecord* message);
    u16 (*fault_get)(u16* code, MsgRecord* message);
    u16 (*test_crc_reset)();
    u16 (*test_crc_state_get)(u16* crc);
    u16 (*clamp_deadband_set)(u32 offset, u32 range);
    u16 (*clamp_shadow_set)(u32 lec, u32 tec);
    u16 (*main_scan_info_set)(u32 sclk_image, u16 dpi);
    u16 (*parameter_write)(MsgRecord* message, u16 id, u32 value);
    u16 (*parameter_config)(MsgRecord* message);
    u16 (*focus_control)(MsgRecord* message, u16 step, u32 drum_speed, u16* lens_position);
    u16 (*image_data_set)(MsgRecord* message, u8 overlap, u8 orthog, u8 subscan_duplicate,
                          u8 invert, u8 swaths_to_learn, u16 total_swaths);
    u16 (*media_data_set)(MsgRecord* message, u32 ignored1, u32 ignored2, u16 thickness,
                          u16 reflectivity, u16 depth);
    u16 (*write_laser_mode_set)(MsgRecord* message, u16 request, u32* power);
    u16 (*stroke_balance)(MsgRecord* message, u8 action, u32* progress, u32* result);
    u16 (*stroke_balance_with_media)(MsgRecord* message, u8 action, u32 drum_diameter,
                                     u32 sensitivity, u32* progress, u32* result);
    u16 (*sys_parm_init)(MsgRecord* message);
    u16 (*focus_laser_set)(MsgRecord* message, u16 on);
};

// The calls of the real head interface.
extern const MPCHEAD_HeadCalls MPCHEAD_REAL_HEAD;
// The calls in use (the real ones unless a test replaced them).
extern MPCHEAD_HeadCalls g_mpchead_head;

// ---- Values ---------------------------------------------------------------------------------

// The head's write laser requests.
inline constexpr u16 MPCHEAD_LASER_OFF = 0;
inline constexpr u16 MPCHEAD_LASER_ON = 1;
inline constexpr u16 MPCHEAD_LASER_STANDBY = 4;
// Stroke balance: start, or any other action to ask how it goes.
inline constexpr u8 MPCHEAD_BALANCE_INITIATE = 1;
inline constexpr u8 MPCHEAD_BALANCE_POLL = 0;
// The progress a finished stroke balance reports.
inline constexpr u32 MPCHEAD_BALANCE_DONE = 0x7FFF;
// Plot command Start.
inline constexpr u8 MPCHEAD_PLOT_START = 1;
// Focus control steps.
inline constexpr u16 MPCHEAD_FOCUS_OFF = 0;
inline constexpr u16 MPCHEAD_FOCUS_ON = 1;
inline constexpr u16 MPCHEAD_FOCUS_HOLD = 2;
inline constexpr u16 MPCHEAD_FOCUS_LEARN = 3;
inline constexpr u16 MPCHEAD_FOCUS_INIT = 4;
inline constexpr u16 MPCHEAD_FOCUS_ADJUST = 6;
inline constexpr u16 MPCHEAD_FOCUS_REUSE = 9;
// Head system parameters the focus set-up writes.
inline constexpr u16 MPCHEAD_PARAM_DRUM_DIAMETER = 4;
inline constexpr u16 MPCHEAD_PARAM_DRUM_SPEED = 5;

// The edge interrupt: data-path source 3, status and enable bit 4.
inline constexpr u16 MPCHEAD_EDGE_SOURCE = 3;
inline constexpr u16 MPCHEAD_EDGE_BIT = 4;

// Head task commands.
inline constexpr u16 MPCHEAD_CMD_HEAD_INITIALIZE = 0;
inline constexpr u16 MPCHEAD_CMD_MEDIA_DATA_SET = 1;
inline constexpr u16 MPCHEAD_CMD_WRITE_LASER_ON = 2;
inline constexpr u16 MPCHEAD_CMD_WRITE_LASER_OFF = 3;
inline constexpr u16 MPCHEAD_CMD_WRITE_LASER_STANDBY = 4;
inline constexpr u16 MPCHEAD_CMD_STROKE_BALANCE_START = 5;
inline constexpr u16 MPCHEAD_CMD_STROKE_BALANCE_WAIT = 6;
inline constexpr u16 MPCHEAD_CMD_FOCUS_SERVO_ON = 7;
inline constexpr u16 MPCHEAD_CMD_FOCUS_HOLD = 8;
inline constexpr u16 MPCHEAD_CMD_FOCUS_REUSE = 9;
inline constexpr u16 MPCHEAD_CMD_FOCUS_LEARN_ON = 10;
inline constexpr u16 MPCHEAD_CMD_FOCUS_LEARN_ADJUST = 11;
inline constexpr u16 MPCHEAD_CMD_SYS_PARM_INIT = 12;
inline constexpr u16 MPCHEAD_CMD_FOCUS_LASER_ON = 13;

// Parameter group 42 "focus".
inline constexpr u16 MPCHEAD_PRM_GROUP = 42;
inline constexpr u16 MPCHEAD_PRM_BASE_THICKNESS = 4201;
inline constexpr u16 MPCHEAD_PRM_LEARN_SKIP = 4202;
inline constexpr u16 MPCHEAD_PRM_LEARN_MARGIN_ADJUST = 4203;

// Status codes of the head module.
inline constexpr u16 MPCHEAD_ERR_BALANCE_TIMEOUT = 38114;
inline constexpr u16 MPCHEAD_ERR_DEBRIS = 38121;
inline constexpr u16 MPCHEAD_ERR_PATTERN_WIDTH = 38130;
inline constexpr u16 MPCHEAD_ERR_THICKNESS = 38134;
inline constexpr u16 MPCHEAD_ERR_NOT_READY = 38147;
inline constexpr u16 MPCHEAD_ERR_CRC = 38150;
inline constexpr u16 MPCHEAD_ERR_CLAMP_SHADOWS = 38152;

// ---- The module's state ------------------------------------------------------------------------

// The head's image parameters, read with its other values.
struct MPCHEAD_ImageParams {
    s32 subscan_shift_adjust;
    u16 image_dpi;
    u16 balance_ready_time; // seconds
};

// The module's kernel objects and what it keeps beside its record.
struct MPCHEAD_Objects {
    NU_HISR edge_hisr;   // "MPCEDGE "
    NU_QUEUE queue;      // "MPCHDCRQ"
    NU_TASK task;        // "MPCHDTSK"
    NU_TIMER timer;      // "MPCHDTMR", the laser-off timer
    NU_SEMAPHORE info;   // "MPCHDSEM", the head information's answer
    u8 created;          // the module's start-up has run
    u32 edge_tag;        // the sequence waiting for the edge
    u32 laser_off_delay; // ticks of the last laser-off timer
    u32 debris_fallback; // the debris stop's fallback timer; 0 = none
};

extern MPCHEAD_ImageParams MPCHEAD_Image;
extern MPCHEAD_Objects MPCHEAD_Objs;

// ---- Shared by the head module's files ---------------------------------------------------------

// The head record without its start-up checks.
MPCHEAD_Data& MPCHEAD_Record();
// The plot request of the running sequence; null when there is none.
const MIC_ImageParams* MPCHEAD_Request();
// The media's settings; a descriptor of zeros when the media module has none.
const MPI_MediaDescriptor& MPCHEAD_Media();
// The media's focus mode.
u16 MPCHEAD_FocusMode();
// Head types 2, 3 and 4.
bool MPCHEAD_IsType2To4();
// A real head with a pending "Head" abort: the abort's code, else 0.
u16 MPCHEAD_Guard();
// The action's trace and, for an event other than 0, the event's start.
void MPCHEAD_EventNote(u32 event);
// Sends head task command `code` with `event` (0 for none) for the running
// sequence; 0 or the send's failure.
u16 MPCHEAD_CommandSend(u16 code, u32 event);
// The laser-off timer is disarmed and stopped.
void MPCHEAD_LaserOffTimerDisarm();
// Stroke width and image DPI from what the head reported.
void MPCHEAD_StrokeWidthApply();
// A length in microns as stroke clocks at the output mainscan resolution,
// rounded to the nearest.
s32 MPCHEAD_MicronsToSclk(s32 microns);
// The effective swath width in whole microns (GC record).
s32 MPCHEAD_SwathWidth();

// Posts `event` (0: nothing) for the sequence of `tag` once `ticks` ticks
// have passed, through a sequence timer; when no timer is free the sequence
// is aborted with the failure, which is returned.
u16 MPCHEAD_EventAfter(u32 event, u32 ticks, u32 tag);

// The edge interrupt (data-path source 3) and the laser-off timer's expiry.
void MPCHEAD_EdgeDetectLisr();
void MPCHEAD_LaserOffTimerExpire(UNSIGNED id);

// A debris stop's area: square metres as the debris task counts them, in
// ten-thousandths, rounded to the nearest.
u32 MPCHEAD_DebrisAreaUnits(double square_metres);
// The completion of a debris stop (the context is its step data word).
u16 MPCHEAD_DebrisStopCallback(MsgRecord* msg, void* context);

// The module's own "edge detect required", which this product's operation
// replaces.
u16 MPCHEAD_EdgeDetectRequiredCore(MsgRecord* msg, u32 event);

// The focus start from the image start, the learn margin (`margin_few`
// below two learns, else `margin_two`) and the media's skew; with
// `calvex17_extra_swath` a Calvex 1.7x head starts one swath later.
u16 MPCHEAD_FocusStartCompute(s32 margin_few, s32 margin_two, bool calvex17_extra_swath);

// The head task: one command with its event and the tag of the sequence
// that sent it (0: none waits).
void MPCHEAD_TaskCommand(u16 code, u32 event, u32 tag);
// Queues a command for the head task as a command of that sequence.
u16 MPCHEAD_TaskCommandSend(u16 code, u32 event, u32 tag);
