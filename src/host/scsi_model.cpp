// The SCSI controller model: see scsi_model.h.
#include "host/scsi_model.h"

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>

#include "host/board.h"

namespace {

// The firmware's register reads and writes and the initiator's hooks meet in one shared Model, all
// guarded by its mutex. Offset maps an address onto the 16-register block, and anything outside it
// is left to other handlers. Each write lands in `written`: FIFO writes are also logged in `sent`,
// command writes in `commands`, and flush or reset commands act on the FIFO. Most reads answer
// with what the initiator set, not what was written; unlisted offsets read back the last write.
constexpr u32 kRegisters = 16;
constexpr u32 kFifo = 2;
constexpr u32 kCommand = 3;
constexpr u32 kStatus = 4;
constexpr u32 kInterrupt = 5;
constexpr u32 kSequence = 6;
constexpr u32 kFifoFlags = 7;
constexpr u32 kClock = 9;
constexpr u32 kCount2 = 14;
constexpr u8 kFlushFifo = 0x01;
constexpr u8 kResetChip = 0x02;
// The flags register shows at most 31: with 40 bytes queued it reads 31, and the rest still come
// out one by one.
constexpr std::size_t kFifoDepth = 31; // what the 5-bit count can show

// `fifo` holds only bytes the initiator loaded for the firmware to read; what the firmware writes
// to the FIFO goes to `sent` instead, so the two directions never mix.
struct Model {
    std::mutex mutex;
    std::array<u8, kRegisters> written{};
    std::deque<u8> fifo;
    std::vector<u8> sent;
    std::vector<u8> commands;
    u8 status = 0;
    u8 sequence = 0;
    u8 interrupt = 0;
    u32 counter = 0;
    bool odd_byte = false;
    u8 chip_id = 0;
};

Model& TheModel() {
    static Model model;
    return model;
}

// True only for base to base+15: for example, base+3 gives offset 3, the command register, while
// base+16 is refused.
bool Offset(uword address, u32* offset) {
    const uword base = reinterpret_cast<uword>(HOST_BoardBlockGet(HostBoardBlock::Scsi));
    if (address < base || address >= base + kRegisters) {
        return false;
    }
    *offset = static_cast<u32>(address - base);
    return true;
}

} // namespace

bool HOST_ScsiRead8(uword address, u8* value) {
    u32 offset = 0;
    if (!Offset(address, &offset)) {
        return false;
    }
    Model& m = TheModel();
    std::lock_guard lock(m.mutex);
    switch (offset) {
    case 0:
        *value = static_cast<u8>(m.counter & 0xFF);
        break;
    case 1:
        *value = static_cast<u8>((m.counter >> 8) & 0xFF);
        break;
    // Each read pops one byte; an empty FIFO reads 0 and the read still counts as handled.
    case kFifo:
        if (m.fifo.empty()) {
            *value = 0;
        } else {
            *value = m.fifo.front();
            m.fifo.pop_front();
        }
        break;
    case kCommand:
        *value = m.written[kCommand];
        break;
    case kStatus:
        *value = m.status;
        break;
    case kInterrupt:
        *value = m.interrupt;
        break;
    case kSequence:
        *value = m.sequence;
        break;
    case kFifoFlags:
        *value = static_cast<u8>(std::min(m.fifo.size(), kFifoDepth));
        break;
    // Register 9 reads only the odd-byte bit, whatever the firmware wrote there.
    case kClock:
        *value = m.odd_byte ? 0x20 : 0x00;
        break;
    // Reads of register 14 give the chip id, but a write to 14 is still kept in `written` as the
    // transfer count's top byte.
    case kCount2:
        *value = m.chip_id;
        break;
    default:
        *value = m.written[offset];
        break;
    }
    return true;
}

bool HOST_ScsiWrite8(uword address, u8 value) {
    u32 offset = 0;
    if (!Offset(address, &offset)) {
        return false;
    }
    Model& m = TheModel();
    std::lock_guard lock(m.mutex);
    m.written[offset] = value;
    if (offset == kFifo) {
        m.sent.push_back(value);
    } else if (offset == kCommand) {
        m.commands.push_back(value);
        // Flush and reset empty only the initiator's FIFO; the `sent` and `commands` logs and the
        // status registers are kept.
        if (value == kFlushFifo) {
            m.fifo.clear();
        } else if (value == kResetChip) {
            m.fifo.clear();
            m.counter = 0;
        }
    }
    return true;
}

void HOST_ScsiModelReset() {
    Model& m = TheModel();
    std::lock_guard lock(m.mutex);
    m.written.fill(0);
    m.fifo.clear();
    m.sent.clear();
    m.commands.clear();
    m.status = 0;
    m.sequence = 0;
    m.interrupt = 0;
    m.counter = 0;
    m.odd_byte = false;
    m.chip_id = 0;
}

void HOST_ScsiChipIdSet(u8 id) {
    Model& m = TheModel();
    std::lock_guard lock(m.mutex);
    m.chip_id = id;
}

void HOST_ScsiFifoLoad(const std::vector<u8>& bytes) {
    Model& m = TheModel();
    std::lock_guard lock(m.mutex);
    m.fifo.insert(m.fifo.end(), bytes.begin(), bytes.end());
}

void HOST_ScsiInterruptSet(u8 status, u8 sequence_step, u8 interrupt) {
    Model& m = TheModel();
    std::lock_guard lock(m.mutex);
    m.status = status;
    m.sequence = sequence_step;
    m.interrupt = interrupt;
}

void HOST_ScsiCounterSet(u32 remaining) {
    Model& m = TheModel();
    std::lock_guard lock(m.mutex);
    // Kept to 24 bits: 0x1234567 becomes 0x234567, and registers 0 and 1 show only its low two
    // bytes.
    m.counter = remaining & 0xFFFFFF;
}

void HOST_ScsiOddByteSet(bool on) {
    Model& m = TheModel();
    std::lock_guard lock(m.mutex);
    m.odd_byte = on;
}

std::vector<u8> HOST_ScsiSentTake() {
    Model& m = TheModel();
    std::lock_guard lock(m.mutex);
    std::vector<u8> sent;
    // Swapping hands over the whole log and leaves it empty, so each byte comes out of exactly one
    // take.
    sent.swap(m.sent);
    return sent;
}

std::vector<u8> HOST_ScsiCommandsTake() {
    Model& m = TheModel();
    std::lock_guard lock(m.mutex);
    std::vector<u8> commands;
    commands.swap(m.commands);
    return commands;
}

u8 HOST_ScsiRegisterGet(u32 offset) {
    Model& m = TheModel();
    std::lock_guard lock(m.mutex);
    return offset < kRegisters ? m.written[offset] : 0;
}

u32 HOST_ScsiTransferCountGet() {
    Model& m = TheModel();
    std::lock_guard lock(m.mutex);
    // Writes of 0x10, 0x20 and 0x03 to registers 0, 1 and 14 give 0x032010.
    return m.written[0] | (static_cast<u32>(m.written[1]) << 8) |
           (static_cast<u32>(m.written[kCount2]) << 16);
}
