// The controller board's registers in the host port.
//
// Every register block of the board is a block of plain memory, allocated
// once for the whole process at an address that never changes, zero at
// start. The firmware reaches a register as block address plus byte offset,
// as it would on the board, and reads and writes it through the HOST_Reg*
// functions below: they are the one place where a block may later be given
// behaviour of its own (a status register that clears on write, a device
// that answers). Registers hold host byte order.
//
// Blocks and sizes:
//   aim        0x0100   a board register block that no firmware operation touches
//   ace        0x20000  four UART channels of eight byte registers, 0x8000 apart
//   sim        0x0080   68376 system integration module
//   sram       0x1000   68376 standby RAM (4 KiB)
//   mrm        0x2000   68376 masked ROM (8 KiB); a restart-code cell at +0x20
//   qadc       0x0200   68376 queued analog-to-digital converter
//   qsm        0x0200   68376 queued serial module: QSPI receive RAM +0x100,
//                       transmit RAM +0x120, command RAM +0x140
//   ctm4       0x0100   68376 configurable timer module
//   tpu        0x0200   68376 time processor unit, parameter RAM from +0x100
//   tpuram     0x0E00   68376 TPU RAM (3.5 KiB); cells at +0x40 and +0x44
//   toucan     0x0180   68376 TouCAN: registers, then 16 message buffers of
//                       16 bytes from +0x80
//   scsi       0x0100   the SCSI controller's byte registers, served by the
//                       controller model (scsi_model.h)
//   data path  0x0100 each: the register groups of the data-path device; the
//              interrupt group's status register (+0x04) is write-1-to-clear
//              for 16-bit writes, as on the device (see lca_model.h for
//              what sets its bits)
// The UART channels' registers in "ace" and the SCI's registers in "qsm"
// are served by the serial device model (uart_model.h).
#pragma once

#include "host/types.h"

enum class HostBoardBlock : u8 {
    Aim,
    Ace,
    Sim,
    Sram,
    Mrm,
    Qadc,
    Qsm,
    Ctm4,
    Tpu,
    TpuRam,
    TouCan,
    // Register groups of the data-path device.
    LcaControl,
    LcaCommon, // also the board's "gio" I/O words
    LcaStripe,
    LcaInterrupt,
    LcaLine,
    LcaClock,
    LcaSdram,
    LcaSclk,
    LcaPattern,
    LcaTsp,
    LcaLatch,
    LcaSpare1,
    LcaSpare2,
    LcaSpare3,
    Scsi, // the SCSI controller's 16 byte registers (scsi_model.h)
    Count
};

// The data-path interrupt group: status (write 1 to clear) and enable mask.
inline constexpr u32 HOST_LCA_IRQ_STATUS = 0x04;
inline constexpr u32 HOST_LCA_IRQ_ENABLE = 0x08;

// Distance between the register blocks of two board UART channels.
inline constexpr u32 HOST_BOARD_ACE_CHANNEL_STRIDE = 0x8000;

// The block's first byte; the same address for the life of the process.
u8* HOST_BoardBlockGet(HostBoardBlock block);
// The block's size in bytes.
u32 HOST_BoardBlockBytes(HostBoardBlock block);
// True when [address, address + bytes) lies inside one board block.
bool HOST_BoardAddressCheck(uword address, u32 bytes);

// Register access at an address inside a block (an address elsewhere is
// accessed as plain memory).
u8 HOST_Reg8Read(uword address);
u16 HOST_Reg16Read(uword address);
u32 HOST_Reg32Read(uword address);
void HOST_Reg8Write(uword address, u8 value);
void HOST_Reg16Write(uword address, u16 value);
void HOST_Reg32Write(uword address, u32 value);

// The same at a block and a byte offset.
u8 HOST_BoardRead8(HostBoardBlock block, u32 offset);
u16 HOST_BoardRead16(HostBoardBlock block, u32 offset);
u32 HOST_BoardRead32(HostBoardBlock block, u32 offset);
void HOST_BoardWrite8(HostBoardBlock block, u32 offset, u8 value);
void HOST_BoardWrite16(HostBoardBlock block, u32 offset, u16 value);
void HOST_BoardWrite32(HostBoardBlock block, u32 offset, u32 value);
