// 68376 start-up: the modules' register set-up, written as one table in the
// order the modules are brought up, and the subsystem's registration.

#include "board/m376/m376.h"
#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "host/board.h"

namespace {

using Block = HostBoardBlock;

constexpr SubsystemInfo M376_INFO = {
    "376", M376_SUBSYSTEM_ID, "24-Sep-2003 68376 Microprocessor Subsystem", 1, 87, 0,
};

constexpr ErrorListEntry M376_ERRORS[] = {
    {M376_RESET_WATCHDOG, "reset induced by software watchdog", 5},
    {M376_RESET_HALT_MONITOR, "reset induced by halt monitor", 5},
    {M376_RESET_OPCODE, "reset induced by RESET opcode", 5},
    {M376_RESET_UNKNOWN, "reset cause unknown", 5},
    {M376_RESET_CRASH_DUMP, "reset triggered by crash dump handler", 7},
    {0, nullptr, 0},
};

constexpr u32 M376_SIM_RSR = 0x07;     // reset status register
constexpr u32 M376_TPURAM_CELL = 0x44; // cleared at the second stage

// One register write: register = (register & keep) | set, in 8 or 16 bits.
// A whole value is written with keep 0; the channel-4 rows keep the other
// channels' fields.
struct M376Write {
    Block block;
    u32 offset;
    u8 bits;
    u16 keep;
    u16 set;
};

constexpr M376Write M376_SETUP[] = {
    {Block::Sim, 0x17, 8, 0x00, 0x33},       // PEPAR
    {Block::Sim, 0x15, 8, 0x00, 0xCC},       // DDRE: bits 2, 3, 6, 7 outputs
    {Block::Sim, 0x11, 8, 0x00, 0x00},       // PORTE0
    {Block::Sim, 0x13, 8, 0x00, 0x00},       // PORTE1
    {Block::Sim, 0x19, 8, 0x00, 0xFF},       // PORTF0
    {Block::Sim, 0x1B, 8, 0x00, 0xFF},       // PORTF1
    {Block::Sim, 0x1F, 8, 0x00, 0x7F},       // PFPAR
    {Block::Sim, 0x1D, 8, 0x00, 0x00},       // DDRF: all inputs
    {Block::Qsm, 0x00, 16, 0x0000, 0x4008},  // QSMCR
    {Block::Qsm, 0x04, 8, 0x00, 0x04},       // QILR
    {Block::Qsm, 0x05, 8, 0x00, 0x40},       // QIVR
    {Block::Qsm, 0x15, 8, 0x00, 0x00},       // PORTQS
    {Block::Qsm, 0x16, 8, 0x00, 0x7B},       // PQSPAR: QSPI pins
    {Block::Qsm, 0x17, 8, 0x80, 0x7E},       // DDRQS
    {Block::Qsm, 0x1A, 16, 0x7FFF, 0x0000},  // SPCR1: QSPI stopped
    {Block::Qsm, 0x18, 16, 0x0000, 0x8008},  // SPCR0: master, 16 bits, divisor 8
    {Block::Qsm, 0x1C, 16, 0x0000, 0x6D00},  // SPCR2: wrap, end of queue 13
    {Block::Qsm, 0x1E, 8, 0x00, 0x00},       // SPCR3
    {Block::Qsm, 0x120, 16, 0x0000, 0x1000}, // transmit RAM 0-7: converter channels
    {Block::Qsm, 0x122, 16, 0x0000, 0x5000},
    {Block::Qsm, 0x124, 16, 0x0000, 0x7000},
    {Block::Qsm, 0x126, 16, 0x0000, 0x8000},
    {Block::Qsm, 0x128, 16, 0x0000, 0x0000},
    {Block::Qsm, 0x12A, 16, 0x0000, 0x9000},
    {Block::Qsm, 0x12C, 16, 0x0000, 0x2000},
    {Block::Qsm, 0x12E, 16, 0x0000, 0x4000},
    {Block::Qsm, 0x130, 16, 0x0000, 0x0000}, // transmit RAM 8
    {Block::Qsm, 0x132, 16, 0x0000, 0x0000}, // transmit RAM 9: digital outputs 0
    {Block::Qsm, 0x134, 16, 0x0000, 0x0000}, // transmit RAM 10: digital outputs 1
    {Block::Qsm, 0x140, 8, 0x00, 0xF2},      // command RAM 0-7: converter, select 2
    {Block::Qsm, 0x141, 8, 0x00, 0xF2},
    {Block::Qsm, 0x142, 8, 0x00, 0xF2},
    {Block::Qsm, 0x143, 8, 0x00, 0xF2},
    {Block::Qsm, 0x144, 8, 0x00, 0xF2},
    {Block::Qsm, 0x145, 8, 0x00, 0xF2},
    {Block::Qsm, 0x146, 8, 0x00, 0xF2},
    {Block::Qsm, 0x147, 8, 0x00, 0xF2},
    {Block::Qsm, 0x148, 8, 0x00, 0xB0}, // 8: revision, select 0
    {Block::Qsm, 0x149, 8, 0x00, 0xF4}, // 9: outputs 0, select 4
    {Block::Qsm, 0x14A, 8, 0x00, 0xB5}, // 10: outputs 1, select 5
    {Block::Qsm, 0x14B, 8, 0x00, 0xF6}, // 11-13: inputs 0-2, selects 6, 7, 8
    {Block::Qsm, 0x14C, 8, 0x00, 0xF7},
    {Block::Qsm, 0x14D, 8, 0x00, 0xF8},
    {Block::Qsm, 0x1A, 16, 0x0000, 0x8222},  // SPCR1: QSPI running
    {Block::Qsm, 0x1F, 8, 0x7F, 0x00},       // SPSR: finished flag cleared
    {Block::Qsm, 0x1F, 8, 0x7F, 0x00},       // ... twice
    {Block::Qadc, 0x00, 16, 0x0000, 0x4000}, // QADCMCR
    {Block::Qadc, 0x04, 16, 0x0000, 0x0000}, // QADCINT: no interrupts
    {Block::Qadc, 0x06, 8, 0x00, 0xFE},      // PORTQA: head-control line released
    {Block::Qadc, 0x08, 16, 0x0000, 0xFE00}, // DDRQA and DDRQB
    {Block::Qadc, 0x0A, 16, 0x0000, 0x00E4}, // QACR0
    {Block::Qadc, 0x0C, 16, 0x0000, 0x2500}, // QACR1
    {Block::Qadc, 0x0E, 16, 0x0000, 0x003F}, // QACR2
    {Block::Qadc, 0x30, 16, 0x0000, 0x00F0}, // conversion command word 0
    {Block::Qadc, 0x32, 16, 0x0000, 0x00FF}, // 1: end of queue
    {Block::Tpu, 0x00, 16, 0x0000, 0x204C},  // TPUMCR
    {Block::Tpu, 0x08, 16, 0x0000, 0x0550},  // TICR
    {Block::Tpu, 0x10, 16, 0xFFF0, 0x0008},  // CFSR2: channel 4 function 8
    {Block::Tpu, 0x16, 16, 0xFCFF, 0x0200},  // HSQR1: channel 4 host sequence 2
    {Block::Tpu, 0x1E, 16, 0xFCFF, 0x0100},  // CPR1: channel 4 priority 1
    {Block::Tpu, 0x140, 16, 0x0000, 0x0003}, // channel 4 parameter 0
    {Block::Tpu, 0x1A, 16, 0xFCFF, 0x0300},  // HSRR1: channel 4 host service request 3
    {Block::Ctm4, 0x00, 16, 0x0000, 0x1500}, // BIUMCR
    {Block::Ctm4, 0x08, 16, 0x0000, 0x0003}, // CPCR: prescaler
    {Block::Ctm4, 0x10, 16, 0x0000, 0x0000}, // submodule control words
    {Block::Ctm4, 0x58, 16, 0x0000, 0x0000},
    {Block::Ctm4, 0x60, 16, 0x0000, 0x3800}, // free-running counter (overflow: vector 140)
    {Block::Ctm4, 0x08, 16, 0xFFF7, 0x0008}, // CPCR: prescaler running
};

void M376_RegisterWrite(const M376Write& row) {
    if (row.bits == 8) {
        const u8 value = HOST_BoardRead8(row.block, row.offset);
        HOST_BoardWrite8(row.block, row.offset, static_cast<u8>((value & row.keep) | row.set));
    } else {
        const u16 value = HOST_BoardRead16(row.block, row.offset);
        HOST_BoardWrite16(row.block, row.offset, static_cast<u16>((value & row.keep) | row.set));
    }
}

} // namespace

void M376_HardwareInitialize() {
    for (const M376Write& row : M376_SETUP) {
        M376_RegisterWrite(row);
    }
}

void M376_Initialize() {
    const u16 status = PRD_SubsystemInfoRegister(&M376_INFO);
    if (status != 0) {
        ERR_InitFailureAdd(status);
    }
    // The reset cause is read as the board does; nothing uses it yet.
    (void)HOST_BoardRead8(Block::Sim, M376_SIM_RSR);
    HOST_BoardWrite32(Block::TpuRam, M376_TPURAM_CELL, 0);
    ERR_ErrorListAdd(M376_SUBSYSTEM_ID, "376", M376_ERRORS);
}
