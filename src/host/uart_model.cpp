// The board's serial devices: four 16550-style channels and the SCI.
#include "host/uart_model.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "host/board.h"
#include "host/kernel.h"
#include "host/process.h"
#include "host/serial.h"

namespace {

constexpr std::size_t kDevices = static_cast<std::size_t>(HostUart::Count);
constexpr std::size_t kAceChannels = 4;
// The depth of each 16550 receive FIFO; it also caps how many characters a step pulls from a
// bridged terminal onto the line.
constexpr std::size_t kFifo = 16;
// An unbridged device keeps at most this many sent bytes until a test takes them; later bytes are
// dropped.
constexpr std::size_t kCaptureMax = 0x10000;
constexpr u32 kBridgeQueue = 256;

// 16550 registers and bits.
constexpr u32 kRbr = 0, kIer = 1, kIir = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScr = 7;
constexpr u8 kIerRx = 0x01, kIerTx = 0x02, kIerLine = 0x04, kIerModem = 0x08;
constexpr u8 kLcrBreak = 0x40, kLcrDlab = 0x80;
constexpr u8 kMcrOut2 = 0x08;
constexpr u8 kLsrReady = 0x01, kLsrEmpty = 0x60;
constexpr u8 kLsrBreak = 0x10, kLsrFraming = 0x08;
constexpr u8 kFcrRxReset = 0x02;

// SCI bits.
constexpr u16 kSccr1Re = 0x0004, kSccr1Te = 0x0008, kSccr1Rie = 0x0020, kSccr1Tie = 0x0080;
constexpr u16 kScsrTdre = 0x0100, kScsrTc = 0x0080, kScsrRdrf = 0x0040, kScsrErrors = 0x000E;

// The errors field holds the line-status error bits the character arrived with; the SCI reports
// them through its own error mask.
struct Character {
    u8 data;
    u8 errors;
};

// One serial device, used either as a 16550 channel or as the SCI; every field is guarded by
// g_lock.
struct Device {
    // The line.
    std::deque<Character> line; // arrived, not yet in the FIFO or data register
    std::string sent;           // what an unbridged device sent
    HostSerial* bridge = nullptr;
    // A write sets this, and the next step sets THRE or TDRE, so the transmitter reads as busy for
    // one step.
    bool tx_due = false; // a character went out: the transmitter empties at the next step
    // 16550.
    u8 ier = 0, lcr = 0, mcr = 0, msr = 0, dll = 0, dlm = 0, scr = 0;
    std::deque<Character> fifo;
    // This withdraws the line-status interrupt for the head character until RBR pops it or the
    // FIFO is reset.
    bool line_shown = false; // LSR was read with the head character's errors
    bool thre = false;       // transmitter-empty interrupt pending
    // SCI.
    u16 sccr0 = 0, sccr1 = 0;
    bool tdre = true;
    bool rdrf = false;
    Character rdr{0, 0};
};

// Never destroyed: the model's thread waits on them until the process ends.
std::mutex& g_lock = *new std::mutex;
std::condition_variable& g_kick_cv = *new std::condition_variable;
// Set under g_lock by register accesses, line input and terminal notices to wake the model thread;
// the thread clears it before stepping.
bool g_kick = false;
Device g_devices[kDevices];
std::atomic<bool> g_started[kDevices];
std::atomic<bool> g_thread_started{false};

Device& Dev(HostUart uart) {
    return g_devices[static_cast<std::size_t>(uart)];
}

bool IsSci(std::size_t index) {
    return index == static_cast<std::size_t>(HostUart::Sci);
}

INT Vector(std::size_t index) {
    return IsSci(index) ? HOST_UART_SCI_VECTOR : HOST_UART_ACE_VECTOR + static_cast<INT>(index);
}

// The command-line port that may bridge the device: the SCI is port 1, and ACE channel i is port
// 50 + i, so channel 3 is port 53.
u32 Port(std::size_t index) {
    return IsSci(index) ? 1 : 50 + static_cast<u32>(index);
}

// ---- 16550 ----

u8 AceIir(const Device& d) {
    // The 16550 identification codes in priority order: line status while the head character's
    // errors are unseen through LSR, then received data, then transmitter empty, then modem
    // deltas; 0x01 means none.
    if ((d.ier & kIerLine) != 0 && !d.fifo.empty() && d.fifo.front().errors != 0 && !d.line_shown) {
        return 0x06;
    }
    if ((d.ier & kIerRx) != 0 && !d.fifo.empty()) {
        return 0x04;
    }
    if ((d.ier & kIerTx) != 0 && d.thre) {
        return 0x02;
    }
    if ((d.ier & kIerModem) != 0 && (d.msr & 0x0F) != 0) {
        return 0x00;
    }
    return 0x01;
}

// Moves what waits on the line into the FIFO while it has room.
void AceFill(Device& d) {
    while (d.fifo.size() < kFifo && !d.line.empty()) {
        d.fifo.push_back(d.line.front());
        d.line.pop_front();
    }
}

// A bridged device hands the byte to the terminal without waiting and drops it if the terminal
// takes nothing now.
void Send(Device& d, u8 byte) {
    if (d.bridge != nullptr) {
        HOST_SerialWriteSome(d.bridge, &byte, 1);
    } else if (d.sent.size() < kCaptureMax) {
        d.sent.push_back(static_cast<char>(byte));
    }
    d.tx_due = true;
}

u8 AceRead(Device& d, u32 reg) {
    const bool dlab = (d.lcr & kLcrDlab) != 0;
    switch (reg) {
    case kRbr: {
        if (dlab) {
            return d.dll;
        }
        if (d.fifo.empty()) {
            return 0;
        }
        const u8 data = d.fifo.front().data;
        d.fifo.pop_front();
        // Popping the head moves the line-status report to the next character and makes room for
        // one more from the line.
        d.line_shown = false;
        AceFill(d);
        return data;
    }
    case kIer:
        return dlab ? d.dlm : d.ier;
    case kIir: {
        const u8 iir = AceIir(d);
        // Reading IIR clears the transmitter-empty interrupt only when that is the one reported,
        // as on a 16550.
        if (iir == 0x02) {
            d.thre = false;
        }
        return static_cast<u8>(iir | 0xC0); // FIFOs enabled
    }
    case kLcr:
        return d.lcr;
    case kMcr:
        return d.mcr;
    case kLsr: {
        u8 lsr = kLsrEmpty;
        if (!d.fifo.empty()) {
            lsr |= kLsrReady | d.fifo.front().errors;
            d.line_shown = true;
        }
        return lsr;
    }
    case kMsr: {
        const u8 msr = d.msr;
        // Reading MSR clears the delta bits in the low nibble and keeps the line states.
        d.msr &= 0xF0;
        return msr;
    }
    default:
        return d.scr;
    }
}

void AceWrite(Device& d, u32 reg, u8 value) {
    const bool dlab = (d.lcr & kLcrDlab) != 0;
    switch (reg) {
    case kRbr:
        if (dlab) {
            d.dll = value;
        } else {
            // Writing THR withdraws a pending transmitter-empty interrupt until the next step sets
            // it again.
            d.thre = false;
            Send(d, value);
        }
        break;
    case kIer:
        if (dlab) {
            d.dlm = value;
        } else {
            // Only turning the transmitter interrupt enable from off to on raises THRE; the stored
            // mask keeps the four defined enable bits.
            if ((value & kIerTx) != 0 && (d.ier & kIerTx) == 0) {
                d.thre = true; // the transmitter is empty: 16550s interrupt at once
            }
            d.ier = value & 0x0F;
        }
        break;
    case kIir:
        // A write to the IIR offset is the FCR; only its receiver-reset bit has an effect here.
        if ((value & kFcrRxReset) != 0) {
            d.fifo.clear();
            d.line_shown = false;
        }
        break;
    case kLcr:
        d.lcr = value;
        break;
    case kMcr:
        d.mcr = value;
        break;
    case kScr:
        d.scr = value;
        break;
    default:
        break; // LSR and MSR are read-only
    }
}

// ---- SCI ----

void SciFill(Device& d) {
    // The data register takes a character only after the previous one was read and only while the
    // receiver is enabled; otherwise characters wait on the line.
    if (!d.rdrf && (d.sccr1 & kSccr1Re) != 0 && !d.line.empty()) {
        d.rdr = d.line.front();
        d.line.pop_front();
        d.rdrf = true;
    }
}

u16 SciScsr(const Device& d) {
    u16 scsr = 0;
    if (d.tdre) {
        scsr |= kScsrTdre | kScsrTc;
    }
    if (d.rdrf) {
        scsr |= kScsrRdrf | (d.rdr.errors & kScsrErrors);
    }
    return scsr;
}

bool SciAsserted(const Device& d) {
    return ((d.sccr1 & kSccr1Tie) != 0 && d.tdre) || ((d.sccr1 & kSccr1Rie) != 0 && d.rdrf);
}

// ---- Steps and interrupts ----

void Bridge(std::size_t index) {
    // With g_lock held, bridges the device to the host terminal named for its port, if any. A
    // failed open shows a message box and leaves the device capturing what it sends. The notice
    // only sets g_kick and wakes the model thread, which pulls the data in its next step.
    Device& d = g_devices[index];
    const char* path = HOST_SerialPathOption(Port(index));
    if (path == nullptr) {
        return;
    }
    int error = 0;
    d.bridge = HOST_SerialOpen(path, kBridgeQueue, &error);
    if (d.bridge == nullptr) {
        char text[512];
        std::snprintf(text, sizeof text, "serial port %u: cannot use %s: %s",
                      static_cast<unsigned>(Port(index)), path, std::strerror(error));
        HOST_MessageBox("UART", text);
        return;
    }
    HOST_SerialNotice(
        d.bridge,
        [](void*, bool) {
            {
                std::lock_guard<std::mutex> lk(g_lock);
                g_kick = true;
            }
            g_kick_cv.notify_one();
        },
        nullptr);
}

bool Asserted(std::size_t index) {
    const Device& d = g_devices[index];
    if (IsSci(index)) {
        return SciAsserted(d);
    }
    // A 16550 channel's interrupt reaches the line only when OUT2 is set in MCR and some interrupt
    // is pending.
    return (d.mcr & kMcrOut2) != 0 && AceIir(d) != 0x01;
}

// One step of a device, with the lock held: the transmitter empties, what
// arrived moves in. Answers the vector when the interrupt line is asserted.
INT Step(std::size_t index) {
    Device& d = g_devices[index];
    if (d.bridge != nullptr) {
        u8 buffer[kFifo];
        // The line never takes more than would bring it to kFifo characters: with 10 waiting, at
        // most 6 are read.
        const u32 room = d.line.size() < kFifo ? static_cast<u32>(kFifo - d.line.size()) : 0;
        const u32 n = HOST_SerialRead(d.bridge, buffer, room);
        for (u32 i = 0; i < n; ++i) {
            d.line.push_back({buffer[i], 0});
        }
        // Each break counted by the terminal becomes a data-0 character carrying break and framing
        // errors, as HOST_UartLineBreak queues.
        for (u32 breaks = HOST_SerialBreaksTake(d.bridge); breaks > 0; --breaks) {
            d.line.push_back({0, static_cast<u8>(kLsrBreak | kLsrFraming)});
        }
    }
    if (IsSci(index)) {
        // A character written since the last step empties the transmitter now, which can raise the
        // transmit interrupt.
        if (d.tx_due) {
            d.tx_due = false;
            d.tdre = true;
        }
        SciFill(d);
        return SciAsserted(d) ? Vector(index) : -1;
    }
    if (d.tx_due) {
        d.tx_due = false;
        d.thre = true;
    }
    AceFill(d);
    return Asserted(index) ? Vector(index) : -1;
}

// Whether the device needs another step without being kicked: a character
// went out, its interrupt line is still asserted, or its terminal holds
// characters it has room for.
bool Busy(std::size_t index) {
    const Device& d = g_devices[index];
    // Terminal bytes waiting while the line has room keep a bridged device busy, so the thread
    // steps it every millisecond until they are pulled.
    return d.tx_due || Asserted(index) ||
           (d.bridge != nullptr && d.line.size() < kFifo && HOST_SerialAvailable(d.bridge) > 0);
}

// In simulated time there is one tick source poll per device, which steps it under g_lock and
// answers its vector or -1.
template <std::size_t I> INT Poll() {
    std::lock_guard<std::mutex> lk(g_lock);
    return Step(I);
}

constexpr HOST_TickSourcePoll kPolls[kDevices] = {Poll<0>, Poll<1>, Poll<2>, Poll<3>, Poll<4>};

// Real time: steps the started devices whenever something happened, and
// every millisecond while a device is busy.
void ModelThread() {
    std::unique_lock<std::mutex> lk(g_lock);
    for (;;) {
        bool busy = false;
        for (std::size_t i = 0; i < kDevices; ++i) {
            busy = busy || (g_started[i].load() && Busy(i));
        }
        if (busy) {
            // A busy device is stepped again after a millisecond even without a kick; an idle
            // model sleeps until it is kicked.
            g_kick_cv.wait_for(lk, std::chrono::milliseconds(1), [] { return g_kick; });
        } else {
            g_kick_cv.wait(lk, [] { return g_kick; });
        }
        g_kick = false;
        INT vectors[kDevices];
        for (std::size_t i = 0; i < kDevices; ++i) {
            vectors[i] = g_started[i].load() ? Step(i) : -1;
        }
        // The vectors are collected first and raised with g_lock released, because the register
        // accessors take the same lock.
        lk.unlock();
        for (INT vector : vectors) {
            if (vector >= 0) {
                HOST_InterruptRaise(vector);
            }
        }
        lk.lock();
    }
}

void Start(std::size_t index) {
    // A device starts on its first register write, and only the caller that flips the flag goes
    // on.
    if (g_started[index].exchange(true)) {
        return;
    }
    {
        std::lock_guard<std::mutex> lk(g_lock);
        Bridge(index);
    }
    // Simulated time polls the device from a tick source instead of the model thread.
    if (HOST_TimeMode() == HostTime::Simulated) {
        HOST_TickSourceStart(1, kPolls[index]);
        return;
    }
    // One model thread serves every device in real time; a failure to create it is only reported.
    if (!g_thread_started.exchange(true)) {
        try {
            std::thread(ModelThread).detach();
        } catch (const std::system_error&) {
            HOST_MessageBox("UART", "cannot start the serial device model");
        }
    }
}

void Kick() {
    if (HOST_TimeMode() == HostTime::Real) {
        g_kick = true;
        g_kick_cv.notify_one();
    }
}

// The channel and register of an address in the ace block, or false.
bool AceRegister(uword address, std::size_t* channel, u32* reg) {
    const uword base = reinterpret_cast<uword>(HOST_BoardBlockGet(HostBoardBlock::Ace));
    // For base + 2 * stride + 5, the channel is 2 and the register is 5 (LSR); offsets beyond SCR
    // are rejected.
    if (address < base || address - base >= kAceChannels * HOST_BOARD_ACE_CHANNEL_STRIDE) {
        return false;
    }
    const uword offset = address - base;
    *channel = offset / HOST_BOARD_ACE_CHANNEL_STRIDE;
    *reg = static_cast<u32>(offset % HOST_BOARD_ACE_CHANNEL_STRIDE);
    return *reg <= kScr;
}

// The SCI register at an address, or false.
bool SciRegister(uword address, u32* reg) {
    const uword base = reinterpret_cast<uword>(HOST_BoardBlockGet(HostBoardBlock::Qsm));
    if (address < base + HOST_QSM_SCCR0 || address > base + HOST_QSM_SCDR ||
        (address - base) % 2 != 0) {
        return false;
    }
    *reg = static_cast<u32>(address - base);
    return true;
}

} // namespace

bool HOST_UartRead8(uword address, u8* value) {
    std::size_t channel = 0;
    u32 reg = 0;
    if (!AceRegister(address, &channel, &reg)) {
        return false;
    }
    std::lock_guard<std::mutex> lk(g_lock);
    *value = AceRead(g_devices[channel], reg);
    if (reg == kRbr && g_devices[channel].bridge != nullptr) {
        Kick(); // room for more from the terminal
    }
    return true;
}

bool HOST_UartWrite8(uword address, u8 value) {
    std::size_t channel = 0;
    u32 reg = 0;
    if (!AceRegister(address, &channel, &reg)) {
        return false;
    }
    // Start takes g_lock itself, so it must run before the lock is taken here.
    Start(channel);
    std::lock_guard<std::mutex> lk(g_lock);
    AceWrite(g_devices[channel], reg, value);
    Kick();
    return true;
}

bool HOST_UartRead16(uword address, u16* value) {
    u32 reg = 0;
    if (!SciRegister(address, &reg)) {
        return false;
    }
    std::lock_guard<std::mutex> lk(g_lock);
    Device& d = Dev(HostUart::Sci);
    switch (reg) {
    case HOST_QSM_SCCR0:
        *value = d.sccr0;
        break;
    case HOST_QSM_SCCR1:
        *value = d.sccr1;
        break;
    case HOST_QSM_SCSR:
        *value = SciScsr(d);
        break;
    // Any other even offset, SCDR included, reads the data register, which clears RDRF and loads
    // the next waiting character.
    default:
        *value = d.rdr.data;
        d.rdrf = false;
        SciFill(d);
        if (d.bridge != nullptr) {
            Kick(); // room for more from the terminal
        }
        break;
    }
    return true;
}

bool HOST_UartWrite16(uword address, u16 value) {
    u32 reg = 0;
    if (!SciRegister(address, &reg)) {
        return false;
    }
    Start(static_cast<std::size_t>(HostUart::Sci));
    std::lock_guard<std::mutex> lk(g_lock);
    Device& d = Dev(HostUart::Sci);
    switch (reg) {
    case HOST_QSM_SCCR0:
        d.sccr0 = value & 0x1FFF;
        break;
    case HOST_QSM_SCCR1:
        d.sccr1 = value;
        SciFill(d);
        break;
    case HOST_QSM_SCDR:
        if ((d.sccr1 & kSccr1Te) != 0) {
            d.tdre = false;
            Send(d, static_cast<u8>(value));
        }
        break;
    default:
        break; // SCSR flags clear by the read-then-access sequence
    }
    Kick();
    return true;
}

void HOST_UartLineReceive(HostUart uart, const u8* data, u32 length, u8 errors) {
    std::lock_guard<std::mutex> lk(g_lock);
    for (u32 i = 0; i < length; ++i) {
        Dev(uart).line.push_back({data[i], errors});
    }
    Kick();
}

void HOST_UartLineBreak(HostUart uart) {
    std::lock_guard<std::mutex> lk(g_lock);
    Dev(uart).line.push_back({0, static_cast<u8>(kLsrBreak | kLsrFraming)});
    Kick();
}

void HOST_UartModemLinesSet(HostUart uart, u8 lines) {
    std::lock_guard<std::mutex> lk(g_lock);
    Device& d = Dev(uart);
    // The high nibble holds the line states and the low nibble the sticky deltas. With RI on
    // (0x40) and then off, the trailing edge sets 0x04 and MSR becomes 0x04; a delta stays until
    // MSR is read.
    const u8 was = d.msr & 0xF0;
    const u8 now = lines & 0xF0;
    const u8 changed = was ^ now;
    u8 delta = d.msr & 0x0F;
    delta |= (changed & 0x10) != 0 ? 0x01 : 0;                  // CTS
    delta |= (changed & 0x20) != 0 ? 0x02 : 0;                  // DSR
    delta |= (was & 0x40) != 0 && (now & 0x40) == 0 ? 0x04 : 0; // trailing edge of RI
    delta |= (changed & 0x80) != 0 ? 0x08 : 0;                  // DCD
    d.msr = static_cast<u8>(now | delta);
    Kick();
}

u32 HOST_UartLineTake(HostUart uart, u8* buffer, u32 length) {
    std::lock_guard<std::mutex> lk(g_lock);
    std::string& sent = Dev(uart).sent;
    const u32 n = sent.size() < length ? static_cast<u32>(sent.size()) : length;
    std::memcpy(buffer, sent.data(), n);
    sent.erase(0, n);
    return n;
}

bool HOST_UartBreakSending(HostUart uart) {
    std::lock_guard<std::mutex> lk(g_lock);
    return (Dev(uart).lcr & kLcrBreak) != 0;
}
