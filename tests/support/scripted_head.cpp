// The scripted exposure head: see scripted_head.h.

#include "support/scripted_head.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "host/board.h"
#include "host/kernel.h"
#include "host/serial.h"
#include "support/onewire_adapter.h"

namespace scripted_head {

namespace {

// HeadResetLine reads the modem control register 4 bytes into the channel and tests 0x04, its bit
// 2.
constexpr u32 MCR = 4;
constexpr u8 MCR_RESET_LINE = 0x04;
// Port 52 is channel 2 of the ACE block.
constexpr u32 ACE_CHANNEL = PORT - 50;
constexpr std::chrono::milliseconds DELIVER_QUIET{10000};
constexpr std::chrono::seconds PUMP_WAIT{10};

} // namespace

// The header packs channel in bit 7, sequence in bit 6 and acknowledge in bit 5. Bits 0-4 hold a
// short frame's whole length (up to 31) or a long frame's high length bits, and a long frame's low
// length byte follows the header. The check byte is the complement of the sum of the unescaped
// header, length and data bytes. Example: an empty frame on channel 0 with seq 1 and ack 1 has
// header 0x60 and travels as 10 01 60 9F.
std::string Encode(u8 channel, u8 seq, u8 ack, const std::string& data) {
    const bool long_frame = data.size() > 31;
    std::string summed;
    summed += static_cast<char>(channel << 7 | seq << 6 | ack << 5 |
                                (long_frame ? data.size() >> 8 : data.size()));
    if (long_frame) {
        summed += static_cast<char>(data.size() & 0xFF);
    }
    summed += data;
    std::string out = {'\x10', static_cast<char>(long_frame ? 2 : 1)};
    u8 sum = 0;
    for (char c : summed) {
        out += c;
        if (c == '\x10') {
            out += c;
        }
        sum = static_cast<u8>(sum + static_cast<u8>(c));
    }
    return out + static_cast<char>(~sum);
}

// The check byte is consumed but not compared. When bytes run short, pending keeps everything from
// the 0x10 on, so the next call retries the same frame with more bytes.
bool TakeFrame(std::string& pending, Frame* frame) {
    for (;;) {
        const std::size_t start = pending.find('\x10');
        if (start == std::string::npos) {
            pending.clear();
            return false;
        }
        pending.erase(0, start);
        if (pending.size() < 4) {
            return false;
        }
        // A frame starts with 0x10 and its type; anything else (the start of
        // a frame the firmware cut short) is skipped.
        if (pending[1] != 1 && pending[1] != 2) {
            pending.erase(0, 1);
            continue;
        }
        std::size_t at = 2;
        // Reads one unescaped byte. After a 0x10 the next byte is skipped as its double, and a
        // buffer that ends between the two counts as incomplete.
        auto next = [&](u8* out) {
            if (at >= pending.size()) {
                return false;
            }
            *out = static_cast<u8>(pending[at++]);
            if (*out == 0x10) {
                if (at >= pending.size()) {
                    return false;
                }
                ++at;
            }
            return true;
        };
        u8 header = 0;
        if (!next(&header)) {
            return false;
        }
        // Example: a type-2 frame with header 0x41 and low byte 0x05 carries 0x105 = 261 data
        // bytes.
        u16 length = header & 0x1F;
        if (pending[1] == 2) {
            u8 low = 0;
            if (!next(&low)) {
                return false;
            }
            length = static_cast<u16>(length << 8 | low);
        }
        std::string body;
        for (u16 i = 0; i < length; ++i) {
            u8 c = 0;
            if (!next(&c)) {
                return false;
            }
            body += static_cast<char>(c);
        }
        if (at >= pending.size()) {
            return false;
        }
        pending.erase(0, at + 1);
        *frame = {static_cast<u8>(header >> 7), static_cast<u8>((header >> 6) & 1), body};
        return true;
    }
}

std::string Be16(u16 value) {
    return {static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string Be32(u32 value) {
    return Be16(static_cast<u16>(value >> 16)) + Be16(static_cast<u16>(value));
}

u16 BeWord(const std::string& data, std::size_t at) {
    return data.size() >= at + 2
               ? static_cast<u16>(static_cast<u8>(data[at]) << 8 | static_cast<u8>(data[at + 1]))
               : 0;
}

u32 BeLong(const std::string& data, std::size_t at) {
    return static_cast<u32>(BeWord(data, at)) << 16 | BeWord(data, at + 2);
}

std::string P0Reply(u8 status, const std::string& data) {
    return std::string("\x40", 1) + static_cast<char>(status) + data;
}

std::string P0Unsolicited(u8 code, const std::string& data) {
    return std::string("\xC0", 1) + static_cast<char>(code) + data;
}

std::string P1Reply(u16 status, u16 id, const std::string& data) {
    return Be16(status) + Be16(id) + data;
}

Head::Head() {
    // The firmware's side stays open too, so the line is up before the firmware opens it.
    if (!pty_.path.empty()) {
        slave_ = open(pty_.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    line_taken_ = HOST_SerialWrittenTotal(pty_.path.c_str());
}

Head::~Head() {
    if (slave_ >= 0) {
        close(slave_);
    }
}

void Head::Send(u8 channel, const std::string& data) {
    // The bit flips before use, so from the initial 1 the first data frame on a channel goes out
    // with sequence 0. Its acknowledge bit is the sequence of the last frame taken there.
    my_seq_[channel] ^= 1;
    out_ += Encode(channel, my_seq_[channel], last_seq_[channel], data);
}

void Head::AckOutOfSequence(u8 channel) {
    out_ += Encode(channel, my_seq_[channel], static_cast<u8>(last_seq_[channel] ^ 1), "");
}

void Head::SendRaw(const std::string& bytes) {
    out_ += bytes;
}

// What the head sent before the break reaches the firmware first.
void Head::Break() {
    // Deliver returns only once the firmware's device has these bytes, so the break cannot
    // overtake them.
    Deliver(out_);
    out_.clear();
    pty_peer::Settle();
    HOST_SerialBreakInject(pty_.path.c_str());
}

void Head::Later(std::function<void(Head&)> action) {
    later_.push_back(std::move(action));
}

void Head::SequenceReset() {
    // After this the next Send uses sequence 0, and a firmware frame with sequence 0 counts as
    // new. Half a frame of the old link is dropped.
    last_seq_[0] = last_seq_[1] = 1;
    my_seq_[0] = my_seq_[1] = 1;
    pending_.clear();
}

void Head::Deliver(const std::string& bytes) {
    if (bytes.empty()) {
        return;
    }
    const char* path = pty_.path.c_str();
    // Counted before the write, so the target is this count plus the bytes written.
    const u64 before = HOST_SerialReceivedTotal(path);
    pty_.Write(bytes);
    // The head port's device is always open, so every byte arrives: a host
    // that is slow to schedule its receive thread only makes this take longer,
    // and the firmware's clock must not move on before the bytes are in.
    pty_peer::CatchUp([path] { return HOST_SerialReceivedTotal(path); }, before + bytes.size(),
                      DELIVER_QUIET);
}

// Whole frames of what the firmware sent; a frame cut short waits for its rest.
void Head::Decode() {
    Frame frame;
    while (TakeFrame(pending_, &frame)) {
        const u8 channel = frame.channel;
        const u8 seq = frame.seq;
        // Without acknowledge, data frames are also neither acknowledged, counted nor recorded.
        if (frame.data.empty() || !acknowledge) {
            continue;
        }
        const bool repeat = seq == last_seq_[channel];
        if (repeat) {
            ++repeats;
        } else {
            last_seq_[channel] = seq;
        }
        // Repeats are acknowledged as well. Example: with lose_acks 1 the first frame is recorded
        // but not acknowledged, and its repeat raises repeats and is acknowledged.
        if (lose_acks > 0) {
            --lose_acks;
        } else {
            // The acknowledgement alone, with the head's own sequence bit unchanged.
            out_ += Encode(channel, my_seq_[channel], last_seq_[channel], "");
        }
        if (!repeat) {
            frames.push_back(frame);
            // A reply that on_frame sends is queued in out_ behind this acknowledgement and goes
            // out in the same Pump.
            if (on_frame) {
                on_frame(*this, frames.back());
            }
        }
    }
}

void Head::Pump() {
    pty_peer::Settle();
    std::vector<std::function<void(Head&)>> due;
    // Swapping first makes an action that calls Later wait for the next Pump instead of running in
    // this one.
    due.swap(later_);
    for (auto& action : due) {
        action(*this);
    }
    pty_.TakeWritten(line_taken_, pending_, PUMP_WAIT);
    Decode();
    const std::string out = out_;
    out_.clear();
    Deliver(out);
}

bool Head::RunUntil(const std::function<bool()>& done, int ticks) {
    // Each tick pumps and checks before it advances, and one more Pump after the last tick lets
    // done see that tick's effect. Example: ticks 2 with done staying false gives three Pumps and
    // two advances.
    for (int i = 0; i < ticks; ++i) {
        Pump();
        if (done()) {
            return true;
        }
        SIM_Advance(1);
    }
    Pump();
    return done();
}

void Head::Run(int ticks) {
    RunUntil([] { return false; }, ticks);
}

bool Head::ResetLine() const {
    return HeadResetLine();
}

bool HeadResetLine() {
    const uword mcr = reinterpret_cast<uword>(HOST_BoardBlockGet(HostBoardBlock::Ace)) +
                      ACE_CHANNEL * HOST_BOARD_ACE_CHANNEL_STRIDE + MCR;
    return (HOST_Reg8Read(mcr) & MCR_RESET_LINE) != 0;
}

void PortNamed(const Head& head) {
    onewire::SerialPathSet(PORT, head.Path());
}

} // namespace scripted_head
