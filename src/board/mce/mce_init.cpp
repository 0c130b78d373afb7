// Main controller board start-up: the counter-overflow routine, the registry
// and identity records, the error lists, the memory map and peripheral names
// for the monitor, and the spurious-interrupt watch.

#include <iterator>

#include "board/mce/mce.h"
#include "board/mce/mce_private.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"
#include "host/board.h"
#include "host/kernel.h"

namespace {

// Source name handed to ERR_FatalErrorAt, together with __LINE__, when the stack for the
// spurious-interrupt HISR cannot be allocated.
constexpr const char* MCEINIT_SOURCE = "Src\\MCEINIT";

// Registered once by MCE_Initialize. A nonzero status from PRD_SubsystemInfoRegister is recorded
// with ERR_InitFailureAdd, and start-up carries on.
constexpr SubsystemInfo MCEINIT_INFO = {
    "MCE", MCE_SUBSYSTEM_ID, "08-Mar-2004 Master Control Electronics Subsystem", 2, 44, 0,
};

// Group under which the BRD list is added. The MCE list below is added under MCE_SUBSYSTEM_ID
// instead.
constexpr u16 MCEINIT_BRD_GROUP = 35;

// Both error lists close with an all-zero row and are passed to ERR_ErrorListAdd without a count.
constexpr ErrorListEntry MCEINIT_BRD_ERRORS[] = {
    {36501, "Internal Error - Failed to create a Nucleus PLUS Timer", 7},
    {36502, "Internal Error - Failed to control a Nucleus PLUS Timer", 7},
    {36503, "Internal Error - Failed to Reset a Nucleus PLUS Timer", 7},
    {36504, "Flash Driver code does not support this command primitive", 7},
    {36505, "Flash Driver code has failed to program flash memory", 7},
    {36506, "Flash Driver code has failed to erase a flash sector", 7},
    {36507, "Insufficient memory to hold assembler flash driver routines", 7},
    {36508, "The flash memory write operation failed to verify", 7},
    {36509, "The address specified does not point to flash memory", 7},
    {36510, "No Xilinx (LCA) was found in flash memory", 7},
    {36511, "Undefined error", 7},
    {36512, "Undefined error", 7},
    {36513, "Board temperature sensor initialization failed", 7},
    {36514, "No Overwriting pattern file (OVWR) was found in flash memory", 7},
    {0, nullptr, 0},
};

constexpr ErrorListEntry MCEINIT_MCE_ERRORS[] = {
    {36900, "Insufficient Heap Memory - required for DF1 serial drivers", 7},
    {36901, "WMD Subsystem RCON Incoming Command Register Failure", 7},
    {36902, "SDRAM Operation Failure", 4},
    {0, nullptr, 0},
};

// Peripheral ids: subsystem id x 256 + position in the name list.
enum : u16 {
    // Each following id is one more than the last, so TERM is 0x2701, GIO 0x2707 and END 0x271D
    // (position 29). The names below must stay in this same order, or ids and names drift apart.
    MCEINIT_ID_VERSION = 0x2700,
    MCEINIT_ID_TERM,
    MCEINIT_ID_LOAD,
    MCEINIT_ID_BOOT,
    MCEINIT_ID_MAIN,
    MCEINIT_ID_DIR,
    MCEINIT_ID_AIM,
    MCEINIT_ID_GIO,
    MCEINIT_ID_NVS,
    MCEINIT_ID_ACE,
    MCEINIT_ID_LCA,
    MCEINIT_ID_SIM,
    MCEINIT_ID_SRAM,
    MCEINIT_ID_IRQ,
    MCEINIT_ID_MRM,
    MCEINIT_ID_QADC,
    MCEINIT_ID_QSM,
    MCEINIT_ID_CTM4,
    MCEINIT_ID_TPU,
    MCEINIT_ID_TPURAM,
    MCEINIT_ID_TOUCAN,
    MCEINIT_ID_ADDRESS,
    MCEINIT_ID_BAUD,
    MCEINIT_ID_POST,
    MCEINIT_ID_SAVE,
    MCEINIT_ID_FLASH,
    MCEINIT_ID_RAM,
    MCEINIT_ID_SAT,
    MCEINIT_ID_OVWRDATA,
    MCEINIT_ID_END,
};

// Linked by the monitor when it is added, so not constant.
MonPeripheralName g_peripheral_names[] = {
    {nullptr, "version", MCEINIT_ID_VERSION},
    {nullptr, "term", MCEINIT_ID_TERM},
    {nullptr, "load", MCEINIT_ID_LOAD},
    {nullptr, "boot", MCEINIT_ID_BOOT},
    {nullptr, "main", MCEINIT_ID_MAIN},
    {nullptr, "dir", MCEINIT_ID_DIR},
    {nullptr, "aim", MCEINIT_ID_AIM},
    {nullptr, "gio", MCEINIT_ID_GIO},
    {nullptr, "nvs", MCEINIT_ID_NVS},
    {nullptr, "ace", MCEINIT_ID_ACE},
    {nullptr, "lca", MCEINIT_ID_LCA},
    {nullptr, "sim", MCEINIT_ID_SIM},
    {nullptr, "sram", MCEINIT_ID_SRAM},
    {nullptr, "irq", MCEINIT_ID_IRQ},
    {nullptr, "mrm", MCEINIT_ID_MRM},
    {nullptr, "qadc", MCEINIT_ID_QADC},
    {nullptr, "qsm", MCEINIT_ID_QSM},
    {nullptr, "ctm4", MCEINIT_ID_CTM4},
    {nullptr, "tpu", MCEINIT_ID_TPU},
    {nullptr, "tpuram", MCEINIT_ID_TPURAM},
    {nullptr, "toucan", MCEINIT_ID_TOUCAN},
    {nullptr, "address", MCEINIT_ID_ADDRESS},
    {nullptr, "baud", MCEINIT_ID_BAUD},
    {nullptr, "post", MCEINIT_ID_POST},
    {nullptr, "save", MCEINIT_ID_SAVE},
    {nullptr, "flash", MCEINIT_ID_FLASH},
    {nullptr, "ram", MCEINIT_ID_RAM},
    {nullptr, "sat", MCEINIT_ID_SAT},
    {nullptr, "ovwrdata", MCEINIT_ID_OVWRDATA},
    {nullptr, "MCE_end_list", MCEINIT_ID_END},
    {nullptr, nullptr, 0},
};
// There are 30 named rows plus the null terminator, so adding a peripheral means adding an enum
// value, a name row and raising this count.
static_assert(std::size(g_peripheral_names) == 31);

// The memory map's rows: kind, peripheral and the register block behind it.
// A row without a block keeps address 0 unless start-up fills it in.
constexpr HostBoardBlock MCEINIT_NO_BLOCK = HostBoardBlock::Count;
// One row of the constant table that MCEINIT_MemoryMapFill copies into g_memory_map. A block of
// MCEINIT_NO_BLOCK (HostBoardBlock::Count) leaves the base address 0.
struct MceMapRow {
    u16 kind;
    u16 id;
    HostBoardBlock block;
};
// Rows 1 to 3 (GIO, LCA, NVS) get no base here. Only the GIO row is patched later, in
// MCE_Initialize. The MCE_MAP_NONE row is the end marker and counts among the 15 entries.
constexpr MceMapRow MCEINIT_MAP_ROWS[] = {
    {MCE_MAP_MCEREG, MCEINIT_ID_AIM, HostBoardBlock::Aim},
    {MCE_MAP_LCAREG, MCEINIT_ID_GIO, MCEINIT_NO_BLOCK}, // the data path's common group
    {MCE_MAP_LCAREG, MCEINIT_ID_LCA, MCEINIT_NO_BLOCK},
    {MCE_MAP_NVS, MCEINIT_ID_NVS, MCEINIT_NO_BLOCK},
    {MCE_MAP_MCEREG, MCEINIT_ID_ACE, HostBoardBlock::Ace},
    {MCE_MAP_REG376, MCEINIT_ID_SIM, HostBoardBlock::Sim},
    {MCE_MAP_REG376, MCEINIT_ID_SRAM, HostBoardBlock::Sram},
    {MCE_MAP_REG376, MCEINIT_ID_MRM, HostBoardBlock::Mrm},
    {MCE_MAP_REG376, MCEINIT_ID_QADC, HostBoardBlock::Qadc},
    {MCE_MAP_REG376, MCEINIT_ID_QSM, HostBoardBlock::Qsm},
    {MCE_MAP_REG376, MCEINIT_ID_CTM4, HostBoardBlock::Ctm4},
    {MCE_MAP_REG376, MCEINIT_ID_TPU, HostBoardBlock::Tpu},
    {MCE_MAP_REG376, MCEINIT_ID_TPURAM, HostBoardBlock::TpuRam},
    {MCE_MAP_REG376, MCEINIT_ID_TOUCAN, HostBoardBlock::TouCan},
    {MCE_MAP_NONE, MCEINIT_ID_END, MCEINIT_NO_BLOCK},
};
constexpr u16 MCEINIT_MAP_ENTRIES = std::size(MCEINIT_MAP_ROWS);
static_assert(MCEINIT_MAP_ENTRIES == 15);
// This must equal the index of the GIO row in MCEINIT_MAP_ROWS, because MCE_Initialize patches the
// base by index. Reordering the rows without updating it writes the LcaCommon address into the
// wrong entry.
constexpr u16 MCEINIT_MAP_GIO = 1;

// Sized from the row table, filled at start-up and handed to the monitor by pointer. It is then
// patched in place after that hand-over.
MonMemoryMapEntry g_memory_map[MCEINIT_MAP_ENTRIES];

// The hardware identity record; its revision is read at start-up.
PRD_HardwareInfo g_hardware_info = {"MCE", 0, "Master Control Electronics Hardware Board", 0, 0, 0};

// ---- Interrupts ---------------------------------------------------------------------------------

constexpr INT MCEINIT_SPURIOUS_VECTOR = 24;
constexpr INT MCEINIT_OVERFLOW_VECTOR = 140;
// Kernel clock ticks per second, used by the HISR to turn tick differences into whole seconds.
constexpr UNSIGNED MCEINIT_TICKS_PER_SECOND = 20;
constexpr OPTION MCEINIT_HISR_PRIORITY = 1;
constexpr u32 MCEINIT_HISR_STACK_BYTES = 1024;

// A one-record table. The LISR, the HISR and the start-up reset all walk the whole array, and
// MCEINIT_SpuriousTableGet reports its size.
MceSpuriousRecord g_spurious[1];
NU_HISR g_spurious_hisr;
// Bumped once per counter-overflow interrupt. As a u16 it wraps to 0 after 65535.
u16 g_overflow_count;

void MCEINIT_CounterOverflowLisr(INT) {
    ++g_overflow_count;
    // Read-modify-write clears only the overflow bit, so the other bits of the counter status and
    // control register keep their values.
    const u16 status = HOST_BoardRead16(HostBoardBlock::Ctm4, MCE_CTM4_COUNTER_SC);
    HOST_BoardWrite16(HostBoardBlock::Ctm4, MCE_CTM4_COUNTER_SC,
                      static_cast<u16>(status & ~MCE_CTM4_OVERFLOW));
}

// Kept minimal: it bumps pending for the record whose vector matches and activates the HISR. Clock
// reads and printing are left to HISR context. A vector with no record is ignored.
void MCEINIT_SpuriousLisr(INT vector) {
    for (MceSpuriousRecord& record : g_spurious) {
        if (record.vector == vector) {
            ++record.pending;
            NU_Activate_HISR(&g_spurious_hisr);
            return;
        }
    }
}

// Serves one activation: counts the interrupt and its interarrival time in
// seconds, and warns the operator.
void MCEINIT_SpuriousHisr() {
    // Serves the first record with pending work, then returns, so each activation handles a single
    // interrupt.
    for (MceSpuriousRecord& record : g_spurious) {
        if (record.pending == 0) {
            continue;
        }
        // pending is shared with the LISR, so the decrement runs with interrupts disabled.
        // Otherwise an increment landing mid-update could be lost.
        const u16 previous = NUC_InterruptsDisable();
        --record.pending;
        NUC_InterruptsRestore(previous);
        ++record.count;
        const u32 now = static_cast<u32>(NU_Retrieve_Clock());
        // Unsigned subtraction survives clock wrap. With last_time 0xFFFFFFF0 and now 0x10, the
        // difference is 32 ticks, which gives 1 s. Division truncates, so 39 ticks also gives 1 s.
        const u32 elapsed = (now - record.last_time) / MCEINIT_TICKS_PER_SECOND;
        record.last_time = now;
        record.sum += elapsed;
        if (elapsed < record.minimum) {
            record.minimum = elapsed;
        }
        if (elapsed > record.maximum) {
            record.maximum = elapsed;
        }
        MON_Printf("WARNING: %s  Count=%u Elapsed=%lu\n", record.name,
                   static_cast<unsigned>(record.count), static_cast<unsigned long>(elapsed));
        return;
    }
}

// The records are reset before the HISR is created, and the HISR is created before the LISR is
// registered. That order keeps the LISR from activating a HISR that does not yet exist.
void MCEINIT_SpuriousWatchStart() {
    for (MceSpuriousRecord& record : g_spurious) {
        record = {};
    }
    g_spurious[0].name = "Spurious Interrupt 18H";
    g_spurious[0].vector = MCEINIT_SPURIOUS_VECTOR;
    // Starting minimum at all ones lets the first sample replace it. maximum starts at 0 from the
    // reset.
    g_spurious[0].minimum = 0xFFFFFFFF;
    // Seeds the clock so the first interarrival time is measured from start-up.
    g_spurious[0].last_time = static_cast<u32>(NU_Retrieve_Clock());

    void* stack = nullptr;
    const u16 taken = UTL_BufferFalloc(&stack, MCEINIT_HISR_STACK_BYTES, 0, 0xAA);
    // Any allocation failure, by status or by a null stack, is fatal with a warm restart.
    if (taken != 0 || stack == nullptr) {
        ERR_FatalErrorAt(taken, ERR_RESTART_WARM,
                         "Allocate memory FAILURE Hisr stack - MCE SPUR HISR", MCEINIT_SOURCE,
                         __LINE__);
    }
    STATUS status = NU_Create_HISR(&g_spurious_hisr, "MCEspur", MCEINIT_SpuriousHisr,
                                   MCEINIT_HISR_PRIORITY, stack, MCEINIT_HISR_STACK_BYTES);
    // Failure to create the HISR or to register the LISR goes to ERR_NucleusFatal.
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
    NU_LISR previous = nullptr;
    status = NU_Register_LISR(MCEINIT_SPURIOUS_VECTOR, MCEINIT_SpuriousLisr, &previous);
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
}

void MCEINIT_MemoryMapFill() {
    for (u16 i = 0; i < MCEINIT_MAP_ENTRIES; ++i) {
        const MceMapRow& row = MCEINIT_MAP_ROWS[i];
        g_memory_map[i].kind = row.kind;
        g_memory_map[i].peripheral_id = row.id;
        g_memory_map[i].base = row.block == MCEINIT_NO_BLOCK
                                   ? 0
                                   : reinterpret_cast<uword>(HOST_BoardBlockGet(row.block));
    }
}

} // namespace

// Returns the static map itself and sets *count to 15, end marker included. count must not be
// null.
const MonMemoryMapEntry* MCEINIT_MemoryMapGet(u16* count) {
    *count = MCEINIT_MAP_ENTRIES;
    return g_memory_map;
}

// A linear search that skips the terminator row, whose name is null. For example, 0x2707 gives
// "gio", and an unknown id gives "" rather than null.
const char* MCEINIT_PeripheralNameGet(u16 id) {
    for (const MonPeripheralName& entry : g_peripheral_names) {
        if (entry.name != nullptr && entry.id == id) {
            return entry.name;
        }
    }
    return "";
}

// Returns the live records, which the HISR keeps updating, with *count set to 1.
const MceSpuriousRecord* MCEINIT_SpuriousTableGet(u16* count) {
    *count = static_cast<u16>(std::size(g_spurious));
    return g_spurious;
}

// Hooks the counter-overflow LISR. The registration status and the previous handler are both
// discarded.
void MCE_HardwareInitialize() {
    NU_LISR previous = nullptr;
    NU_Register_LISR(MCEINIT_OVERFLOW_VECTOR, MCEINIT_CounterOverflowLisr, &previous);
}

void MCE_Initialize() {
    u16 status = PRD_SubsystemInfoRegister(&MCEINIT_INFO);
    if (status != 0) {
        ERR_InitFailureAdd(status);
    }

    // The board revision is filled in before PRD_HardwareInfoSet, so the registered record carries
    // it.
    MCE_BoardRevisionGet(&g_hardware_info.major, &g_hardware_info.minor);
    status = PRD_HardwareInfoSet(&g_hardware_info);
    if (status != 0) {
        ERR_InitFailureAdd(status);
    }

    ERR_ErrorListAdd(MCEINIT_BRD_GROUP, "BRD", MCEINIT_BRD_ERRORS);
    ERR_ErrorListAdd(MCE_SUBSYSTEM_ID, "MCE", MCEINIT_MCE_ERRORS);

    // The count of 31 includes the null terminator row.
    MON_PeripheralNamesAdd(g_peripheral_names, static_cast<u16>(std::size(g_peripheral_names)));
    MCEINIT_MemoryMapFill();
    MON_MemoryMapSet(g_memory_map, MCEINIT_MAP_ENTRIES);
    MON_HardwareVersionHookSet(MCEMOP_HardwareVersionPrint);

    MCEMOP_Initialize();

    // Runs after MCEMOP_Initialize and the map hand-over. It fills the GIO row that
    // MCEINIT_MemoryMapFill left at 0.
    g_memory_map[MCEINIT_MAP_GIO].base =
        reinterpret_cast<uword>(HOST_BoardBlockGet(HostBoardBlock::LcaCommon));

    // Read-modify-write clears only bit 2 of port QA. Other port bits, such as head control, keep
    // their levels before the temperature sensor is marked ready.
    const u8 port_qa = HOST_BoardRead8(HostBoardBlock::Qadc, MCE_QADC_PORTQA);
    HOST_BoardWrite8(HostBoardBlock::Qadc, MCE_QADC_PORTQA,
                     static_cast<u8>(port_qa & ~MCE_PORTQA_BIT2));
    MCEAPI_TempSensorReadySet();
    // Started last, after every other start-up step.
    MCEINIT_SpuriousWatchStart();
}
