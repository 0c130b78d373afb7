// The controller board's registers in the host port: plain memory blocks,
// the one register whose writes clear bits, and the serial devices' registers
// (uart_model.h) and the SCSI controller's (scsi_model.h).
#include "host/board.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "host/scsi_model.h"
#include "host/uart_model.h"

namespace {

constexpr std::size_t kBlockCount = static_cast<std::size_t>(HostBoardBlock::Count);

// Sizes in the order of HostBoardBlock.
constexpr std::array<u32, kBlockCount> kBlockBytes = {
    0x0100,  // aim
    0x20000, // ace
    0x0080,  // sim
    0x1000,  // sram
    0x2000,  // mrm
    0x0200,  // qadc
    0x0200,  // qsm
    0x0100,  // ctm4
    0x0200,  // tpu
    0x0E00,  // tpuram
    0x0180,  // toucan
    0x0100,  // data path: control
    0x0100,  // data path: common ("gio")
    0x0100,  // data path: stripe
    0x0100,  // data path: interrupt
    0x0100,  // data path: line
    0x0100,  // data path: clock
    0x0100,  // data path: SDRAM
    0x0100,  // data path: SCLK
    0x0100,  // data path: pattern generator
    0x0100,  // data path: TSP
    0x0100,  // data path: latches
    0x0100,  // data path: spare 1
    0x0100,  // data path: spare 2
    0x0100,  // data path: spare 3
    0x0100,  // SCSI controller
};

// Every block starts on a 256-byte boundary of one static area, so that its
// registers are aligned as on the board.
constexpr u32 kBlockAlign = 0x100;

constexpr std::array<u32, kBlockCount + 1> BlockOffsets() {
    std::array<u32, kBlockCount + 1> offsets{};
    u32 next = 0;
    for (std::size_t i = 0; i < kBlockCount; ++i) {
        offsets[i] = next;
        next += (kBlockBytes[i] + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
    }
    offsets[kBlockCount] = next;
    return offsets;
}

constexpr std::array<u32, kBlockCount + 1> kBlockOffsets = BlockOffsets();

alignas(kBlockAlign) u8 g_board[kBlockOffsets[kBlockCount]];

std::size_t Index(HostBoardBlock block) {
    return static_cast<std::size_t>(block);
}

template <class T> T Read(uword address) {
    T value;
    std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
    return value;
}

template <class T> void Write(uword address, T value) {
    std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
}

uword At(HostBoardBlock block, u32 offset) {
    return reinterpret_cast<uword>(HOST_BoardBlockGet(block)) + offset;
}

} // namespace

u8* HOST_BoardBlockGet(HostBoardBlock block) {
    return g_board + kBlockOffsets[Index(block)];
}

u32 HOST_BoardBlockBytes(HostBoardBlock block) {
    return kBlockBytes[Index(block)];
}

bool HOST_BoardAddressCheck(uword address, u32 bytes) {
    for (std::size_t i = 0; i < kBlockCount; ++i) {
        const uword start = reinterpret_cast<uword>(g_board) + kBlockOffsets[i];
        if (address >= start && address - start <= kBlockBytes[i] &&
            bytes <= kBlockBytes[i] - (address - start))
            return true;
    }
    return false;
}

u8 HOST_Reg8Read(uword address) {
    u8 value = 0;
    if (HOST_ScsiRead8(address, &value)) {
        return value;
    }
    return HOST_UartRead8(address, &value) ? value : Read<u8>(address);
}
u16 HOST_Reg16Read(uword address) {
    u16 value = 0;
    return HOST_UartRead16(address, &value) ? value : Read<u16>(address);
}
u32 HOST_Reg32Read(uword address) {
    return Read<u32>(address);
}
void HOST_Reg8Write(uword address, u8 value) {
    if (HOST_ScsiWrite8(address, value)) {
        return;
    }
    if (!HOST_UartWrite8(address, value)) {
        Write(address, value);
    }
}
void HOST_Reg16Write(uword address, u16 value) {
    if (address == At(HostBoardBlock::LcaInterrupt, HOST_LCA_IRQ_STATUS)) {
        // Write 1 to clear; the device model sets bits from its own thread.
        std::atomic_ref<u16>(*reinterpret_cast<u16*>(address)).fetch_and(static_cast<u16>(~value));
        return;
    }
    if (!HOST_UartWrite16(address, value)) {
        Write(address, value);
    }
}
void HOST_Reg32Write(uword address, u32 value) {
    Write(address, value);
}

u8 HOST_BoardRead8(HostBoardBlock block, u32 offset) {
    return HOST_Reg8Read(At(block, offset));
}
u16 HOST_BoardRead16(HostBoardBlock block, u32 offset) {
    return HOST_Reg16Read(At(block, offset));
}
u32 HOST_BoardRead32(HostBoardBlock block, u32 offset) {
    return HOST_Reg32Read(At(block, offset));
}
void HOST_BoardWrite8(HostBoardBlock block, u32 offset, u8 value) {
    HOST_Reg8Write(At(block, offset), value);
}
void HOST_BoardWrite16(HostBoardBlock block, u32 offset, u16 value) {
    HOST_Reg16Write(At(block, offset), value);
}
void HOST_BoardWrite32(HostBoardBlock block, u32 offset, u32 value) {
    HOST_Reg32Write(At(block, offset), value);
}
