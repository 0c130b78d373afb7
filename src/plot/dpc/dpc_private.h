// Data path control's shared pieces: the transfer state, the kernel objects
// and the hooks between the files of the component.
#pragma once

#include "framework/msg/msg.h"
#include "host/kernel.h"
#include "plot/dpc/dpc.h"

inline constexpr u16 DPC_MAJOR = 2;
inline constexpr u16 DPC_MINOR = 30;
inline constexpr u16 DPC_VBS_CUSTOMER = 0x8000 | DPC_SUBSYSTEM_ID;
inline constexpr u16 DPC_VBS_SERVICE = 0xC000 | DPC_SUBSYSTEM_ID;
inline constexpr u16 DPC_VBS_EXPERT = 0xE000 | DPC_SUBSYSTEM_ID;
inline constexpr u16 DPC_VBS_DEBUG = 0xF000 | DPC_SUBSYSTEM_ID;

// Interrupt sources of the data path used here.
inline constexpr u16 DPC_IRQ_TPG = 0x0200;   // source 4, "TPG Complete"
inline constexpr u16 DPC_IRQ_SWATH = 0x1000; // source 5, "Swath Complete"

inline constexpr u32 DPC_HEALTH_PERIOD = 200;
inline constexpr u32 DPC_FILL_TICKS = 400;
inline constexpr u16 DPC_RETRACE_PERIOD = 100;

// Pattern memory: 65535 16-bit words.
inline constexpr u32 DPC_TPGMEM_WORDS = 65535;

using DpcSourceStart = u16 (*)(const DPC_TransferRecord* record);
using DpcSourceOp = u16 (*)();

struct DPC_SourceOps {
    DpcSourceStart start;
    DpcSourceOp end_check;
    DpcSourceOp stop;
    DpcSourceOp halt;
    DpcSourceOp update;
};

struct DpcState {
    u32 swath_total;
    s32 orthog;
    s32 orthog_max;
    DPC_TransferRecord record; // the task's copy
    u8 source;                 // 1 workstation, 0 test pattern generator
    DpcCompletion completion;
    u8 end_padding;
    u8 in_progress;
    u32 data_lines;
    u32 padded_lines;
    u32 pad_lines;
    u16 output_pixels_per_stroke;
    u32 stripe_swaths;
    u32 swaths_output;
    const DPC_SourceOps* ops;
    u8 tsp_active;
    u16 tpg_interrupts;
    u16 scsi_unexpected;
    u8 override_pattern;
    u8 strip;
    u8 msg_trace;
    u8 retrace_enable;
    u16 retrace_delay;
    u8 retrace_paused;
    u8 block_mode;
    u16 datapath_constant;
    u32 last_health;
    u8 inversion;
    u32 bytes_per_swath;
};

extern DpcState g_dpc;

struct DpcObjects {
    NU_TASK task;
    NU_QUEUE cmd_queue;
    NU_QUEUE rsp_queue;
    NU_TIMER retrace_timer;
    NU_TIMER update_timer;
    NU_HISR tpg_hisr;
    NU_HISR scsi_hisr;
    NU_HISR isr_hisr;
    NU_SEMAPHORE tpg_semaphore;
    // Held by one caller from its request to its answer on "DPC_RspQ".
    NU_SEMAPHORE rsp_semaphore;
};

extern DpcObjects g_dpc_objects;

// ---- Control (dpc_control.cpp) -----------------------------------------------------------------

void DPC_Task(UNSIGNED argc, VOID* argv);
void DPCCORE_HealthReport();
void DPCCORE_UpdateTimerArm();
void DPCCORE_UpdateTimer(UNSIGNED id);
void DPCCORE_RetraceTimer(UNSIGNED id);
void DPCCORE_RetraceSetup(u8 test, u16 delay);
void DPCCORE_SwathCompleteIsr();
void DPCCORE_SwathsDoneHisr();
void DPCCORE_DataEndPost(u16 code);
void DPCCORE_DiagPrint();
// The checks that keep every later division defined, in the validation order.
u16 DPCCORE_RecordCheck(const DPC_TransferRecord* record);
u16 DPCCORE_OrthoPadCompute(const DPC_TransferRecord* record, u32* pad_lines, s32* count,
                            s32* orthog);
extern const DPC_SourceOps DPCCORE_SCSI_OPS;
extern const DPC_SourceOps DPCCORE_TSP_OPS;

// ---- Memory tests and validation (dpc_memory.cpp) ----------------------------------------------

void DPCCORE_MemoryTest(MsgRecord* msg);
u16 DPCCORE_TransferValidate(const DPC_TransferRecord* record, s32 orthog);
u16 DPCCORE_OrthoSetup(const DPC_TransferRecord* record, s32* orthog);
u16 DPCCORE_DatapathConfigure(const DPC_TransferRecord* record, s32 orthog);
u16 DPCCORE_StripeSetup(u16 pixels_per_stroke, u16 subscan_duplicate, u16 lead, u32 main_scan,
                        u16 extra, u16 overwriting_level, s32 orthog, u32 blank_skip);

// ---- Test pattern generator (dpc_tpg.cpp, dpc_pattern.cpp) ------------------------------------

extern u16 g_tpgmem[DPC_TPGMEM_WORDS];
extern DPC_TransferRecord g_tpg_record; // the generator's copy
void DPCTPG_TableSelect();
u16 DPCTPG_PatternFind(u16 id, const char** title);
u16 DPCTPG_Initialize(u16 pattern, u16 pixels_per_stroke);
u16 DPCTPG_Fill(u32 scans, bool wait);
void DPCTPG_Refill();
void DPCTPG_Hisr();
void DPCTPG_Reset();

// ---- SCSI target (dpc_scsi.cpp) ----------------------------------------------------------------

void DPCSCSI_Initialize(u16 mode);
u16 DPCSCSI_Start();
u16 DPCSCSI_Stop();
u16 DPCSCSI_Halt();
void scsi_update();
void DPCSCSI_InterruptService(INT vector);
void DPCSCSI_EndHisr();
void DPCSCSI_ProductSet(const char* name);
u32 DPCSCSI_ByteTotalGet();
void DPCSCSI_BlockModeSet(u8 on);
// Console views.
void DPCSCSI_FlagsPrint();
void DPCSCSI_CdbPrint();
void DPCSCSI_StatePrint();
void DPCSCSI_ConfigPrint();
u16 DPCSCSI_UnexpectedGet();
// The last refusal of the driver (34321 for an initiator id above 15), 0 none.
u16 DPCSCSI_LastErrorGet();

// ---- Console (dpc_console.cpp)
// -------------------------------------------------------------------

void DPCMOP_CommandsRegister();

// ---- Blank regions (dpc_blank.cpp)
// ---------------------------------------------------------------

void DPCCORE_BlankRegionNewestGet(u32* start, u32* length);
void DPCCORE_BlankRegionNewestDone();
