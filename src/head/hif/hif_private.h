// The head interface's own state, shared by its source files.
#pragma once

#include "framework/msg/msg.h"
#include "framework/utl/utl.h"
#include "head/zeh/zeh.h"
#include "host/kernel.h"
#include "host/types.h"

inline constexpr u32 HIF_TIMERS = 8;
inline constexpr u32 HIF_QUEUE_ENTRIES = 16;

struct HifState {
    // Head life cycle.
    u8 real_head = 0;        // 0: the head is brought up simulated
    u8 real_head_option = 0; // "-realhead": the simulation switches leave it real
    u8 recover = 0;          // bring a real head up in Recover rather than Binary
    // Values the handlers remember.
    u16 fatal_fault = 0;
    u16 safety_loop = 1; // 1 loop OK
    u32 last_mode = ZEH_MODE_DISABLE;
    u32 last_state = ZEH_STATE_DISABLE;
    // Stroke clock values sent to Adx and Calvex 2 heads.
    u16 lec_shadow = 0;
    u16 tec_shadow = 0;
    u32 sclk_revolution = 84897;
    u32 sclk_image = 0;
    u16 image_dpi = 2400;
    u32 sclk_start = 27685;
    u32 sclk_length = 47763;
    // The head manager parameters' copies (group "hmgr").
    u16 type = 1;
    s32 blp_offset = 10000; // thousandths of a millimetre
    s32 blp_range = 10000;
    // Kernel objects.
    NU_TASK datalink;
    NU_QUEUE eh_out[2];
    NU_QUEUE pmgr_resp;
    NU_QUEUE hif_mop;
    // Simple deadlines: a slot is taken once and keeps its tick count.
    bool timer_taken[HIF_TIMERS] = {};
    UNSIGNED timer_deadline[HIF_TIMERS] = {};
    // The datalink task's status: 0, or the error that ended the last pass
    // (it is held as a code, not in a message of the pool).
    u16 status = 0;
    // Head programming: the boot baud rate of Adx and Calvex 2 heads, and the
    // download pipe "pip_head_program" while the console receives a file
    // (none otherwise). `pipe_closed` tells the programming mode that the
    // receiver wrote no end into the pipe and will write nothing more.
    u32 boot_rate = 115200;
    UtlPipe* pipe = nullptr;
    bool pipe_closed = false;
};

extern HifState g_hif;

// Takes a deadline slot; false when all eight are taken.
bool HIF_TimerTake(u32* slot);
void HIF_TimerStart(u32 slot, UNSIGNED ticks);
bool HIF_TimerExpired(u32 slot);
// A queue of one-word messages with its area from the system pool; any
// failure is fatal.
void HIF_QueueCreate(NU_QUEUE* queue, const char* name, UNSIGNED entries);

// The download pipe's framing.
inline constexpr u8 HIF_DLE = 0x10;
inline constexpr u8 HIF_SOH = 0x01;
inline constexpr u8 HIF_EOT = 0x04;
inline constexpr u8 HIF_CAN = 0x18;
inline constexpr u32 HIF_PIPE_SIZE = 1024;
