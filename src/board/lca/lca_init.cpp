// Data-path start-up: the register groups, register access, the version,
// the error list, the simulated interrupt and the hook on vector 30.

#include "board/lca/lca.h"
#include "board/lca/lca_private.h"
#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/prd/prd.h"
#include "host/board.h"
#include "host/lca_model.h"
#include "host/process.h"

namespace {

constexpr SubsystemInfo LCAINIT_INFO = {
    "LCA", LCA_SUBSYSTEM_ID, "12-Mar-2004 Xilinx Interface", 2, 53, 0,
};

// The {0, nullptr, 0} entry ends the list.
constexpr ErrorListEntry LCAINIT_ERRORS[] = {
    {LCA_PROGRAM_FAILED, "Xilinx LCA program failed", 7},
    {LCA_FILE_NOT_FOUND, "Xilinx LCA file not found", 7},
    {LCA_FILE_CHECKSUM, "Xilinx LCA file checksum error", 7},
    {LCA_IRQ_REGISTER_FAILED, "LCA interrupt failed to register callback properly", 7},
    {LCA_NOT_SUPPORTED, "Feature not supported by the Xilinx firmware", 7},
    {LCA_INVALID_LATCH, "Invalid Latch ID specified", 7},
    {LCA_CONFIG_FAILED, "Xilinx configuration failed", 7},
    {LCA_SDRAM_FAILED, "SDRAM operation failed", 7},
    {LCA_OVWR_VERIFY_FAILED, "Overwriting pattern verification failed", 7},
    {LCA_OVWR_INVALID, "Invalid Overwriting Pattern detected", 7},
    {LCA_TACH_VELOCITY, "Hardware can't generate requested tach simulation velocity", 7},
    {0, nullptr, 0},
};

// The board block behind each slot of the group table.
constexpr HostBoardBlock LCAINIT_GROUP_BLOCKS[LCA_GROUPS] = {
    HostBoardBlock::LcaControl,
    HostBoardBlock::LcaCommon, // drum servo
    HostBoardBlock::LcaCommon, // carriage
    HostBoardBlock::LcaCommon, // board I/O
    HostBoardBlock::LcaStripe,  HostBoardBlock::LcaInterrupt, HostBoardBlock::LcaLine,
    HostBoardBlock::LcaClock,   HostBoardBlock::LcaSdram,     HostBoardBlock::LcaSclk,
    HostBoardBlock::LcaPattern, HostBoardBlock::LcaTsp,       HostBoardBlock::LcaLatch,
    HostBoardBlock::LcaSpare1,  HostBoardBlock::LcaSpare2,    HostBoardBlock::LcaSpare3,
};

// Base address of each group, 0 until filled. Slots 1 to 3 all resolve to the LcaCommon block, so
// they share one base.
uword g_groups[LCA_GROUPS];
// Packed version, major in the high byte and minor in the low byte; it stays 0 when the MCE query
// fails.
u16 g_version;

void LCAINIT_GroupsFill() {
    for (u16 i = 0; i < LCA_GROUPS; ++i) {
        g_groups[i] = reinterpret_cast<uword>(HOST_BoardBlockGet(LCAINIT_GROUP_BLOCKS[i]));
    }
}

// Fills the whole table the first time the requested group's base is still 0, so register access
// works even before LCA_Initialize. The offset is in bytes from the base, with no range check
// here.
uword LCAINIT_Address(u16 group, u32 offset) {
    if (g_groups[group] == 0) {
        LCAINIT_GroupsFill();
    }
    return g_groups[group] + offset;
}

} // namespace

uword LCAINIT_GroupGet(u16 group) {
    return LCAINIT_Address(group, 0);
}

u16 LCA_Read16(u16 group, u32 offset) {
    return HOST_Reg16Read(LCAINIT_Address(group, offset));
}

u32 LCA_Read32(u16 group, u32 offset) {
    return HOST_Reg32Read(LCAINIT_Address(group, offset));
}

void LCA_Write16(u16 group, u32 offset, u16 value) {
    HOST_Reg16Write(LCAINIT_Address(group, offset), value);
}

void LCA_Write32(u16 group, u32 offset, u32 value) {
    HOST_Reg32Write(LCAINIT_Address(group, offset), value);
}

// Read-modify-write: the given bits are set or cleared and the rest are kept. For example, value
// 0x0005 with bits 0x0004 off gives 0x0001.
void LCA_Bits16(u16 group, u32 offset, u16 bits, bool on) {
    const u16 value = LCA_Read16(group, offset);
    LCA_Write16(group, offset, static_cast<u16>(on ? (value | bits) : (value & ~bits)));
}

// The device's image cannot be programmed on this host.
void LCAINIT_ImageLoad() {
    MON_Print("\r\nProgramming the LCA does not work under MS Simulation.\r\n");
}

// Splits g_version, so 0x0205 gives major 2 and minor 5.
u16 LCA_VersionGet(u16* major, u16* minor) {
    *major = static_cast<u16>(g_version >> 8);
    *minor = static_cast<u16>(g_version & 0xFF);
    return 0;
}

u16 LCA_FirmwareDebugGet() {
    return LCA_Read16(LCA_GROUP_STRIPE, LCA_STRIPE_DEBUG);
}

void LCA_FirmwareDebugSet(u16 value) {
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_DEBUG, value);
}

void LCA_SimThreadStart() {
    NU_Register_LISR(LCA_VECTOR, LCA_Lisr, nullptr);
    if (!HOST_LcaSimStart(LCA_VECTOR)) {
        HOST_MessageBox("Warning", "Unable to create LCASIM thread.");
    }
}

void LCA_Initialize() {
    const u16 status = PRD_SubsystemInfoRegister(&LCAINIT_INFO);
    // A failed registration is only recorded, and initialization goes on.
    if (status != 0) {
        ERR_InitFailureAdd(status);
    }
    LCAMOP_Initialize();
    ERR_ErrorListAdd(LCA_SUBSYSTEM_ID, "LCA", LCAINIT_ERRORS);

    // The table is cleared before any callback is registered, because LCA_IrqCallbackRegister
    // refuses a slot that is already used.
    LCA_IrqTableReset();

    u16 major = 0;
    u16 minor = 0;
    // Packs the version as major * 256 + minor, so 2.5 becomes 0x0205. A failed query stores 0.
    g_version =
        MCE_LcaImageVersionGet(&major, &minor) == 0 ? static_cast<u16>(major * 256 + minor) : 0;
    // The groups are filled before any register access below, including the latch resets and the
    // change to the enable mask.
    LCAINIT_GroupsFill();
    LCAINIT_ImageLoad();
    MCE_ScsiChipReset(false);
    LCA_SimThreadStart();

    const STATUS registered = NU_Register_LISR(LCA_VECTOR, LCA_Lisr, nullptr);
    if (registered != NU_SUCCESS) {
        ERR_NucleusFatal(registered);
    }
    for (u16 i = 0; i < LCA_LATCHES; ++i) {
        LCA_LatchReset(i);
    }
    // The latch routine takes slot 8 with status bit 0x0001, after every latch has been reset. The
    // mask change then keeps all enable bits (keep 0xFFFF) and adds bit 0.
    LCA_IrqCallbackRegister(8, 0x0001, LCAIRQ_LatchRoutine, "Latch");
    LCA_IrqMaskModify(0xFFFF, 0x0001);
}
