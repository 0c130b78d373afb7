// Simulated 1-Wire buses: the serial adapter on a pty and a SCON board's
// 1-Wire master.

#include "support/onewire_adapter.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "framework/mop/mop.h"
#include "framework/utl/utl.h"
#include "host/kernel.h"
#include "host/process.h"
#include "host/serial.h"
#include "support/console_harness.h"

namespace onewire {

namespace {

// 1-Wire side states after a bus reset.
enum {
    // After a bus reset the side starts at ROM_COMMAND; Device moves through these states one byte
    // at a time, and IDLE only echoes until the next reset.
    ROM_COMMAND,
    MATCH,
    FUNCTION,
    READ_ADDRESS,
    READING,
    WRITE_ADDRESS,
    WRITING,
    READ_SCRATCHPAD,
    COPY,
    IDLE,
};

// Bits count from the least significant bit of rom[0], so bit 9 is bit 1 of rom[1].
bool BitOf(const u8* rom, int bit) {
    return (rom[bit / 8] >> (bit % 8) & 1) != 0;
}

} // namespace

// Family in rom[0], the six low serial bytes low first, then a CRC-8 over those seven: serial
// 0x0102 gives rom[1] = 0x02, rom[2] = 0x01 and zeros up to rom[6].
Device MakeDevice(u8 family, u64 serial, std::vector<u8> memory) {
    Device d{};
    d.rom[0] = family;
    for (int i = 0; i < 6; ++i) {
        d.rom[1 + i] = static_cast<u8>(serial >> (8 * i));
    }
    d.rom[7] = UTL_Crc8(0, d.rom, 7);
    d.memory = std::move(memory);
    return d;
}

// All eight bytes must match, CRC included; with duplicate ROMs the first device wins.
Device* Bus::Find(const u8* rom) {
    for (Device& d : devices) {
        if (std::memcmp(d.rom, rom, 8) == 0) {
            return &d;
        }
    }
    return nullptr;
}

// A 512-byte zero image holding the product family in bytes 2..3 and the number in bytes 4..5, low
// byte first.
std::vector<u8> HeaderImage(u16 product_family, u16 number) {
    std::vector<u8> m(512, 0);
    m[2] = static_cast<u8>(product_family);
    m[3] = static_cast<u8>(product_family >> 8);
    m[4] = static_cast<u8>(number);
    m[5] = static_cast<u8>(number >> 8);
    return m;
}

// ---- The adapter ------------------------------------------------------------------------------

void Adapter::Reply(u8 c, std::string* out) {
    // A replies_left of 0 silences the adapter, a positive value counts down, and a negative one
    // never runs out; garbage replaces each byte with 0x5A but still counts.
    if (replies_left == 0) {
        return;
    }
    if (replies_left > 0) {
        --replies_left;
    }
    *out += static_cast<char>(garbage ? 0x5A : c);
}

void Adapter::Command(u8 c, std::string* out) {
    // These bytes change modes without a reply; 0xE3 on its own does nothing in command mode.
    if (c == 0xE1) {
        data_mode_ = true;
        return;
    }
    if (c == 0xE3) {
        return;
    }
    if (c == 0xB1 || c == 0xA1) {
        accelerator_ = c == 0xB1;
        return;
    }
    // After a reset pulse, the first byte that none of the checks above took is swallowed here, so
    // even 0xC1 in that place has no effect.
    if (rate_byte_) {
        rate_byte_ = false;
        return;
    }
    // Clears the side's state and selection; the reply is 0xCF for an empty bus, otherwise the
    // test-chosen reset_reply.
    if (c == 0xC1) {
        state_ = ROM_COMMAND;
        selected_ = nullptr;
        Reply(bus_.devices.empty() ? 0xCF : reset_reply, out);
    }
}

// Each data byte carries four search steps, two bits per step. For step k, bit 2k+1 of c chooses
// the branch when devices disagree; the reply sets bit 2k for a discrepancy and bit 2k+1 to the
// branch taken, and devices off that branch leave searching_.
u8 Adapter::Search(u8 c) {
    u8 reply = 0;
    for (int k = 0; k < 4; ++k, ++search_bit_) {
        // Past the ROM's 64 bits the search stops and the remaining bit pairs stay zero.
        if (search_bit_ >= 64) {
            return reply;
        }
        bool has0 = false;
        bool has1 = false;
        for (const onewire::Device* d : searching_) {
            (BitOf(d->rom, search_bit_) ? has1 : has0) = true;
        }
        // These defaults cover an empty candidate list: the step then reports both a discrepancy
        // and a 1.
        bool discrepancy = true;
        bool bit = true;
        if (has0 && has1) {
            bit = (c >> (2 * k + 1) & 1) != 0;
        } else if (has0 || has1) {
            discrepancy = false;
            bit = has1;
        }
        std::vector<onewire::Device*> kept;
        for (onewire::Device* d : searching_) {
            if (BitOf(d->rom, search_bit_) == bit) {
                kept.push_back(d);
            }
        }
        searching_ = kept;
        reply = static_cast<u8>(reply | (discrepancy ? 1 : 0) << (2 * k) |
                                (bit ? 1 : 0) << (2 * k + 1));
    }
    return reply;
}

// One byte on the 1-Wire side; the answer is what the bus read back.
u8 Adapter::Device(u8 c) {
    // Most states echo the byte written; READING and READ_SCRATCHPAD answer with data instead.
    switch (state_) {
    case ROM_COMMAND:
        // Makes every device a search candidate from bit 0; the state goes to IDLE because the
        // search itself runs through Search once the accelerator is on.
        if (c == 0xF0) {
            searching_.clear();
            for (onewire::Device& d : bus_.devices) {
                searching_.push_back(&d);
            }
            search_bit_ = 0;
            state_ = IDLE;
        } else if (c == 0x55) {
            state_ = MATCH;
            count_ = 0;
        }
        return c;
    case MATCH:
        collected_[count_++] = c;
        if (count_ == 8) {
            selected_ = bus_.Find(collected_);
            // An unknown ROM leads to IDLE, so the function states never use a null selected_.
            state_ = selected_ != nullptr ? FUNCTION : IDLE;
        }
        return c;
    case FUNCTION:
        count_ = 0;
        address_ = 0;
        state_ = c == 0xF0   ? READ_ADDRESS
                 : c == 0x0F ? WRITE_ADDRESS
                 : c == 0xAA ? READ_SCRATCHPAD
                 : c == 0x55 ? COPY
                             : IDLE;
        return c;
    case READ_ADDRESS:
    case WRITE_ADDRESS:
        // The address arrives low byte first: bytes 0x10 and 0x00 give 0x0010.
        address_ = static_cast<u16>(address_ | c << (8 * count_));
        if (++count_ == 2) {
            if (state_ == WRITE_ADDRESS) {
                // The write starts at the address's offset within its 32-byte page: address 0x0025
                // puts the first data byte in scratchpad[5].
                selected_->target = address_;
                selected_->ending = static_cast<u8>(address_ & 31);
                count_ = address_ & 31;
                state_ = WRITING;
            } else {
                state_ = READING;
            }
        }
        return c;
    case READING:
        // Reads walk on through memory and give 0xFF past its end.
        return address_ < selected_->memory.size() ? selected_->memory[address_++] : 0xFF;
    case WRITING:
        // Bytes beyond the 32nd are echoed but dropped; ending tracks the last offset written.
        if (count_ < 32) {
            selected_->scratchpad[count_] = c;
            selected_->ending = static_cast<u8>(count_++);
        }
        return c;
    // Answers target low, target high and ending, then scratchpad bytes from the target's offset,
    // and 0xFF past the scratchpad.
    case READ_SCRATCHPAD: {
        const int i = count_++;
        if (i == 0) {
            return static_cast<u8>(selected_->target);
        }
        if (i == 1) {
            return static_cast<u8>(selected_->target >> 8);
        }
        if (i == 2) {
            return selected_->ending;
        }
        const int offset = (selected_->target & 31) + i - 3;
        return offset < 32 ? selected_->scratchpad[offset] : 0xFF;
    }
    // Copies only when the three bytes repeat target and ending exactly. Target 0x0045 with ending
    // 7 copies scratchpad[5..7] into memory[0x45..0x47], the page base being target & ~31.
    case COPY:
        collected_[count_++] = c;
        if (count_ == 3) {
            const u16 target = static_cast<u16>(collected_[0] | collected_[1] << 8);
            if (target == selected_->target && collected_[2] == selected_->ending) {
                for (int o = target & 31; o <= selected_->ending; ++o) {
                    const std::size_t at = (target & ~31u) + static_cast<unsigned>(o);
                    if (at < selected_->memory.size()) {
                        selected_->memory[at] = selected_->scratchpad[o];
                    }
                }
            }
            state_ = IDLE;
        }
        return c;
    default:
        return c;
    }
}

u8 Adapter::Data(u8 c) {
    return accelerator_ ? Search(c) : Device(c);
}

void Adapter::Byte(u8 c, std::string* out, bool pulse) {
    // The reset pulse clears data mode, escape and accelerator, and arms the swallowed byte in
    // Command.
    if (pulse) {
        // The reset pulse: back to command mode.
        data_mode_ = false;
        escape_ = false;
        accelerator_ = false;
        rate_byte_ = true;
        return;
    }
    if (!data_mode_) {
        Command(c, out);
        return;
    }
    // In data mode E3 E3 sends a literal E3 to the bus, while E3 followed by any other byte leaves
    // data mode and runs that byte as a command.
    if (escape_) {
        escape_ = false;
        if (c != 0xE3) {
            data_mode_ = false;
            Command(c, out);
            return;
        }
    } else if (c == 0xE3) {
        escape_ = true;
        return;
    }
    Reply(Data(c), out);
}

Adapter::Adapter(Bus& bus) : bus_(bus) {
    // The adapter keeps the firmware's side open too: the firmware closes and opens its
    // device again for each reset pulse, and the line stays up in between, as a real adapter
    // stays on its line, rather than hanging up with what the adapter sent still on it.
    if (!pty_.path.empty()) {
        // Non-blocking, so opening the firmware's side does not wait on the line.
        slave_ = open(pty_.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    // A terminal's name comes round again: count from what its line took before.
    line_taken_ = HOST_SerialWrittenTotal(pty_.path.c_str());
}

Adapter::~Adapter() {
    // Closes only a side the constructor actually opened.
    if (slave_ >= 0) {
        close(slave_);
    }
}

// Reads at least every byte the firmware's line has taken so far (waiting for the terminal to
// hand them over, at most 2 s), answers them, and waits until the firmware's device has
// received the answer: the pseudo-terminal moves bytes when the host gets round to it, and a
// busy host must not look like a silent adapter to the firmware's reply time-out.
void Adapter::Pump() {
    pty_peer::Settle();
    const char* path = pty_.path.c_str();
    // The firmware sleeps a tick at 4800 baud after the reset pulse, so the rate is seen here
    // even when the byte itself comes later.
    termios settings{};
    // The rate is checked before reading, so the next zero byte read counts as the pulse even when
    // it arrives in a later Pump.
    if (tcgetattr(pty_.master, &settings) == 0 && cfgetospeed(&settings) == B4800) {
        pulse_pending_ = true;
    }
    const u64 written = HOST_SerialWrittenTotal(path);
    // A total below what was already counted means the count restarted, so counting begins again
    // from zero.
    if (written < line_taken_) {
        line_taken_ = 0; // the firmware purged its output
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::string out;
    // Polls in 10 ms steps until everything the firmware wrote has been read or the 2 s deadline
    // passes.
    while (line_taken_ < written && std::chrono::steady_clock::now() < deadline) {
        pollfd in = {pty_.master, POLLIN, 0};
        if (poll(&in, 1, 10) != 1 || (in.revents & POLLIN) == 0) {
            continue;
        }
        char buffer[256];
        const ssize_t n = read(pty_.master, buffer, sizeof buffer);
        if (n <= 0) {
            continue;
        }
        line_taken_ += static_cast<u64>(n);
        for (ssize_t i = 0; i < n; ++i) {
            line_ += buffer[i];
            // Only a zero byte is the pulse, and only the first one after the rate was seen.
            const bool pulse = pulse_pending_ && buffer[i] == 0;
            if (pulse) {
                pulse_pending_ = false;
            }
            Byte(static_cast<u8>(buffer[i]), &out, pulse);
        }
    }
    // Replies go out in one write after all input is handled; CatchUp then waits until the
    // firmware's received total reaches before + out.size().
    if (!out.empty()) {
        const u64 before = HOST_SerialReceivedTotal(path);
        pty_.Write(out);
        pty_peer::CatchUp([path] { return HOST_SerialReceivedTotal(path); }, before + out.size());
    }
}

// Done is checked before each pump and tick, so a condition already met costs no tick; with ticks
// 0 only done() is asked.
bool Adapter::RunUntil(const std::function<bool()>& done, int ticks) {
    for (int i = 0; i < ticks; ++i) {
        if (done()) {
            return true;
        }
        Pump();
        SIM_Advance(1);
    }
    return done();
}

// ---- A SCON board's master ---------------------------------------------------------------------

namespace {

// The ROM as register 2025 carries it: CRC, serial 6..1, family.
std::string RomNumber(const Device& d) {
    // Reverses the ROM: the CRC byte comes first and the family byte last.
    std::string n(8, '\0');
    for (int i = 0; i < 8; ++i) {
        n[static_cast<std::size_t>(i)] = static_cast<char>(d.rom[7 - i]);
    }
    return n;
}

// The inverse of RomNumber; a string shorter than eight bytes leaves the remaining ROM bytes zero.
Device* FromNumber(Bus& bus, const std::string& n) {
    u8 rom[8] = {};
    for (std::size_t i = 0; i < 8 && i < n.size(); ++i) {
        rom[7 - i] = static_cast<u8>(n[i]);
    }
    return bus.Find(rom);
}

// Low byte first; fewer than two bytes read as 0.
u16 Word(const std::string& bytes) {
    return bytes.size() < 2
               ? 0
               : static_cast<u16>(static_cast<u8>(bytes[0]) | static_cast<u8>(bytes[1]) << 8);
}

// Runs a command; false when the board reports it failed.
bool MasterRun(scon_board::Board& board, u16 id, Master& m, u16 command) {
    Bus& bus = *m.bus;
    // 39 puts the first device into 2025 and 40 the one after the device named there; an unknown
    // device or the end of the list fails. The index comes from pointer arithmetic into the
    // contiguous devices vector.
    if (command == 39 || command == 40) {
        std::size_t next = 0;
        if (command == 40) {
            Device* last = FromNumber(bus, board.RegisterGet(id, 2025));
            if (last == nullptr) {
                return false;
            }
            next = static_cast<std::size_t>(last - bus.devices.data()) + 1;
        }
        if (next >= bus.devices.size()) {
            return false;
        }
        board.RegisterSet(id, 2025, RomNumber(bus.devices[next]));
        return true;
    }
    Device* d = FromNumber(bus, board.RegisterGet(id, 2025));
    const u16 address = Word(board.RegisterGet(id, 2026));
    const u16 length = Word(board.RegisterGet(id, 2027));
    // Fails on an unknown device, on more than 8 bytes, or on a range that runs past the device's
    // memory.
    if (d == nullptr || length > 8 || address + length > d->memory.size()) {
        return false;
    }
    if (command == 41) {
        board.RegisterSet(
            id, 2028,
            std::string(d->memory.begin() + address, d->memory.begin() + address + length));
        return true;
    }
    if (command == 42) {
        const std::string data = board.RegisterGet(id, 2028);
        // Writes no more than length bytes, and fewer when register 2028 holds fewer.
        for (u16 i = 0; i < length && i < data.size(); ++i) {
            d->memory[address + i] = static_cast<u8>(data[i]);
        }
        return true;
    }
    return false;
}

} // namespace

// How many times a command was written to register 2024.
long Master::Count(u16 command) const {
    return std::count(seen.begin(), seen.end(), command);
}

void MasterAttach(scon_board::Board& board, u16 board_id, Master& master) {
    // Only writes to register 2024 of this board are taken; every command is logged and counted,
    // even when busy or failing.
    board.WriteHookSet([board_id, &master](scon_board::Board& b, const scon_board::Message& w) {
        if (w.board != board_id || w.reg != 2024) {
            return;
        }
        const u16 command = Word(w.data);
        master.seen.push_back(command);
        ++master.commands;
        if (master.busy) {
            // While busy, two zero bytes go back and the command is not run.
            b.RegisterSet(board_id, 2024, std::string("\0\0", 2));
            return;
        }
        bool ok = false;
        // General failures are used up first, on any command; write_failures apply only to 42. The
        // status written back is 1 for success and 2 for failure, followed by a zero byte.
        if (master.failures > 0) {
            --master.failures;
        } else if (command == 42 && master.write_failures > 0) {
            --master.write_failures;
        } else {
            ok = MasterRun(b, board_id, master, command);
        }
        b.RegisterSet(board_id, 2024, std::string(1, static_cast<char>(ok ? 1 : 2)) + '\0');
    });
}

// ---- Running the firmware against a peer --------------------------------------------------

void SerialPathSet(u32 port, const std::string& path) {
    // Static, so the pointers handed to HOST_ArgsSet stay valid after this returns; each call
    // replaces the previous arguments.
    static std::vector<std::string> args;
    static std::vector<char*> argv;
    args = {"ctpfw", "-serial" + std::to_string(port) + "=" + path};
    argv.clear();
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    HOST_ArgsSet(static_cast<int>(argv.size()), argv.data());
}

u16 CallWhile(const Runner& run, std::function<u16()> call, std::string* printed) {
    // Static, so the task's captureless lambda can reach the call and its result.
    static std::function<u16()> s_call;
    static u16 s_status;
    static bool s_done;
    s_call = std::move(call);
    s_done = false;
    // InTask starts the call in a firmware task, and run then drives the peer until s_done is set.
    const std::string out = console_test::InTask([] {
        s_status = s_call();
        s_done = true;
    });
    EXPECT_TRUE(run([] { return s_done; }));
    if (printed != nullptr) {
        *printed = out + console_test::Output();
    }
    // 0xFFFF means the runner gave up before the call finished.
    return s_done ? s_status : 0xFFFF;
}

std::string LineWhile(const Runner& run, const std::string& line) {
    std::string printed;
    CallWhile(
        run,
        [line] {
            // The command's own status is dropped; only what it printed is returned.
            MOP_CommandLineExecute(line.c_str());
            return u16{0};
        },
        &printed);
    return printed;
}

} // namespace onewire
