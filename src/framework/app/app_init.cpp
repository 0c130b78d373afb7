// The firmware's start-up routine. It brings every subsystem up in one fixed
// order, announcing each on the console with its code, then sets the
// firmware identity, arms the heartbeat and prints the closing banner.
//
// The order is what the subsystems rely on: the system pool, the error
// registry and the failure list come first; the registry comes before
// messaging and messaging before everything that takes message records; the
// second stages run after every first stage of the framework and the board;
// VBS builds its name table from the registry once everybody has
// registered, and the command tree is linked last of all.

#include <iterator>

#include "board/bos/bos.h"
#include "board/can/can.h"
#include "board/df1/df1.h"
#include "board/ibm/ibm.h"
#include "board/ios/ios.h"
#include "board/lca/lca.h"
#include "board/m376/m376.h"
#include "board/mce/mce.h"
#include "board/owb/owb.h"
#include "board/pst/pst.h"
#include "board/sif/sif.h"
#include "board/sio/sio.h"
#include "board/smc/smc.h"
#include "board/urt/urt.h"
#include "framework/app/app.h"
#include "framework/err/err.h"
#include "framework/fwd/fwd.h"
#include "framework/hlt/hlt.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "framework/msg/msg.h"
#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"
#include "framework/prm/prm.h"
#include "framework/sst/sst.h"
#include "framework/sta/sta.h"
#include "framework/stg/stg.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "head/dtl/dtl.h"
#include "head/ehi/ehi.h"
#include "head/hif/hif.h"
#include "head/zeh/zeh.h"
#include "media/mdh/mdh.h"
#include "media/mds/mds.h"
#include "plot/crg/crg.h"
#include "plot/dpc/dpc.h"
#include "plot/drs/drs.h"
#include "plot/mpc/mpc.h"
#include "product/ctp/ctp.h"
#include "product/deb/deb.h"
#include "product/prdctp/prdctp.h"
#include "workstation/gim/gim.h"
#include "workstation/mic/mic.h"
#include "workstation/mpi/mpi.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"

// The build's own date and time, and the firmware's part number. The event
// log, the monitor and the identity record all take their texts from these.
#define APP_BUILD_DATE "Jul 15 2005"
#define APP_BUILD_TIME "08:44:07"
#define APP_BUILD_STAMP APP_BUILD_DATE " " APP_BUILD_TIME
#define APP_PART_NUMBER "5981"

namespace {

// The firmware identity, set once the command tree is built so that no
// subsystem can read it during start-up. Shown as version 1.08.18.
constexpr PRD_FirmwareInfo APPINIT_FIRMWARE_INFO = {
    APP_PART_NUMBER, 0, APP_BUILD_STAMP " " APP_PART_NUMBER " Firmware", 1, 8, 0, 18,
};

// The event log's area: 100 labels and 128 entries take 4,862 bytes. It is
// kept in "UTLLOG.BIN" and never cleared here, so a restart of the same
// build keeps the log.
constexpr u16 APPINIT_LOG_LABELS = 100;
constexpr u16 APPINIT_LOG_ENTRIES = 128;
constexpr u32 APPINIT_LOG_BYTES = 4864;
constexpr char APPINIT_LOG_FILE[] = "UTLLOG.BIN";
alignas(4) u8 g_event_log[APPINIT_LOG_BYTES];

// Storage: the temporary store and the key indexes of the two
// non-volatile stores.
constexpr u32 APPINIT_TEMP_STORE_BYTES = 4096;
constexpr StgIndexConfig APPINIT_BBRAM_INDEX = {STG_STORE_BBRAM, 1200};
constexpr StgIndexConfig APPINIT_FLASH_INDEX = {STG_STORE_FLASH, 2000};

// CAN: the acceptance mask and identifier length of the SCON bus.
constexpr u32 APPINIT_CAN_MASK = 0x0E000000;
constexpr u16 APPINIT_CAN_ID_BITS = 29;

constexpr u32 APPINIT_SIF_TICK_MS = 25;
constexpr u16 APPINIT_IOS_MODE = 2;
constexpr u32 APPINIT_BOS_RATE_MS = 250;
constexpr u16 APPINIT_RIF_BUFFERS = 20;
constexpr u32 APPINIT_HEARTBEAT_TICKS = 20;

// The first free address handed over by the kernel: the system pool is
// built there.
void* g_first_free;

void APPINIT_Kernel() {
    NUC_Initialize(g_first_free);
}

void APPINIT_EventLog() {
    UTL_LogFileAttach(APPINIT_LOG_FILE, g_event_log, APPINIT_LOG_BYTES);
    UTL_LogInit(g_event_log, APPINIT_LOG_LABELS, APPINIT_LOG_ENTRIES, APP_BUILD_STAMP);
}

void APPINIT_Monitor() {
    MON_Initialize(APP_BUILD_DATE, APP_BUILD_TIME);
}

void APPINIT_Storage() {
    STG_Initialize(APPINIT_TEMP_STORE_BYTES);
    STG_Configure(STG_CONFIG_INDEX, &APPINIT_BBRAM_INDEX);
    STG_Configure(STG_CONFIG_INDEX, &APPINIT_FLASH_INDEX);
}

void APPINIT_Can() {
    u16 rate = 0;
    PRD_CanBaudRateGet(&rate);
    CAN_Initialize(APPINIT_CAN_MASK, APPINIT_CAN_ID_BITS, rate);
}

// The command parser and its own commands (help, macro, access, memory).
void APPINIT_Parser() {
    MOP_Initialize();
    MOPMOP_CommandsRegister();
}

void APPINIT_Scanner() {
    IOS_ModeSet(APPINIT_IOS_MODE);
    IOS_Initialize();
}

// The console works once the early stages have run: the opening banner
// names them all at once. The closing banner ends the start-up.
constexpr char APPINIT_OPENING[] = "\n*** Initializing Firmware Subsystems ***\n"
                                   "NUC 376 MCE ERR URT MON ";
constexpr char APPINIT_CLOSING[] = "\n*** Firmware Subsystems Init Complete ***\n";

// One step: the code printed before it (none for the silent early stages)
// and the initialisation it runs (none for a step that only prints).
struct AppInitStep {
    const char* code;
    void (*initialize)();
};

constexpr AppInitStep APPINIT_STEPS[] = {
    {nullptr, APPINIT_Kernel},
    {nullptr, M376_HardwareInitialize},
    {nullptr, MCE_HardwareInitialize},
    {nullptr, ERR_Initialize},
    {nullptr, APPINIT_EventLog},
    {nullptr, URT_Initialize},
    {nullptr, APPINIT_Monitor},
    {APPINIT_OPENING, nullptr},
    {"MOP ", APPINIT_Parser},
    {"PRD ", PRD_Initialize},
    {"MSG ", MSG_Initialize},
    {"UTL ", UTL_Initialize},
    {"STG ", APPINIT_Storage},
    {"FWD ", FWD_Initialize},
    {"PRM ", PRM_Initialize},
    {"PST ", PST_Initialize},
    {"LCA ", LCA_Initialize},
    {"376s ", M376_Initialize},
    {"MCEs ", MCE_Initialize},
    {"ERRs ", nullptr}, // error handling has no second stage
    {"URTs ", URT_LateInitialize},
    {"NUCs ", NUC_LateInitialize},
    {"PRDs ", PRD_Start},
    {"PSTs ", PST_LateInitialize},
    {"CAN ", APPINIT_Can},
    {nullptr, [] { SIF_BoardIdSet(0); }},
    {"SIF ", [] { SIF_Initialize(APPINIT_SIF_TICK_MS, SIF_MODE_MASTER); }},
    {"SIO ", SIO_Initialize},
    {"DF1 ", DF1_Initialize},
    {"IOS ", APPINIT_Scanner},
    {"BOS ", [] { BOS_Initialize(APPINIT_BOS_RATE_MS); }},
    {"SST ", SST_Initialize},
    {"STA ", STA_Initialize},
    {"HLT ", HLT_Initialize},
    {"DPC ", [] { DPC_Initialize("CTP"); }},
    {"HIF ", HIF_Initialize},
    {"ZEH ", ZEH_Initialize},
    {"EHI ", EHI_Initialize},
    {"DTL ", DTL_Initialize},
    {"CRG ", CRG_Initialize},
    {"RIF ", [] { RIF_Initialize(APPINIT_RIF_BUFFERS); }},
    {"WMD ", [] { WMD_Initialize(0); }},
    {"GIM ", GIM_Initialize},
    {"MIC ", MIC_Initialize},
    {"MPC ", MPCINIT_Initialize},
    {"DRS ", DRS_Initialize},
    {"SMC ", SMC_Initialize},
    {"MDH ", MDHINIT_Initialize},
    {"MPI ", MPI_Initialize},
    {"MDS ", MDSINIT_Initialize},
    {"OWB ", OWB_Initialize},
    {"IBM ", IBM_Initialize},
    {"DEB ", DEB_Initialize},
    {"CTP ", CTP_Initialize},
    {"VBS ", VBS_Initialize},
    {"MOPs", MOP_NodeTableBuild},
    {nullptr, [] { PRD_FirmwareInfoSet(&APPINIT_FIRMWARE_INFO); }},
    {nullptr, [] { STG_Configure(STG_CONFIG_NOTHING, nullptr); }},
    {nullptr, [] { MCE_HeartBeatStart(APPINIT_HEARTBEAT_TICKS); }},
    {APPINIT_CLOSING, nullptr},
};
static_assert(std::size(APPINIT_STEPS) == 60);

} // namespace

// Runs once, inside kernel initialisation, before any task, HISR or timer.
// No result is checked here: each step records or reports its own failures.
void APP_SubsystemsInitialize(void* first_free) {
    g_first_free = first_free;
    for (const AppInitStep& step : APPINIT_STEPS) {
        if (step.code != nullptr) {
            MCE_TextPrint(step.code);
        }
        if (step.initialize != nullptr) {
            step.initialize();
        }
    }
}
