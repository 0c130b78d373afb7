// The scripted SCON satellite board: a DF1 receiver and answerer on a pty.

#include "support/scon_board.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "host/kernel.h"
#include "host/serial.h"

namespace scon_board {

namespace {

constexpr u8 DLE = 0x10;
constexpr u8 STX = 0x02;
constexpr u8 ETX = 0x03;
constexpr u8 ACK = 0x06;
constexpr u8 NAK = 0x15;

u32 IdOf(const Message& m) {
    return (m.reg & 0x1FFFu) | ((m.board & 0xFFFu) | static_cast<u32>(m.type & 7) << 12 | 1u << 15)
                                   << 13;
}

} // namespace

// A terminal's name comes round again: count from what its line took before.
Board::Board() : line_taken_(HOST_SerialWrittenTotal(pty_.path.c_str())) {}

std::string Board::RegisterGet(u16 board, u16 reg) const {
    const auto it = registers_.find({board, reg});
    return it == registers_.end() ? std::string() : it->second;
}

std::string Board::Frame(const std::string& data) const {
    std::string out = {static_cast<char>(DLE), static_cast<char>(STX)};
    u8 sum = 0;
    for (char c : data) {
        out += c;
        if (static_cast<u8>(c) == DLE) {
            out += c;
        }
        sum = static_cast<u8>(sum + static_cast<u8>(c));
    }
    out += static_cast<char>(DLE);
    out += static_cast<char>(ETX);
    out += static_cast<char>(-sum);
    return out;
}

void Board::Send(const Message& m) {
    const u32 id = IdOf(m);
    std::string data;
    for (int i = 0; i < 4; ++i) {
        data += static_cast<char>(id >> (8 * i));
    }
    SendRaw(Frame(data + m.data));
}

// The pseudo-terminal hands bytes to the other side when the host gets round to it: the
// firmware's device must have them before simulated time moves on, or a loaded machine would
// see time-outs that a real line would not have.
void Board::SendRaw(const std::string& bytes) {
    if (bytes.empty()) {
        return;
    }
    const std::string& path = pty_.path;
    const u64 before = HOST_SerialReceivedTotal(path.c_str());
    pty_.Write(bytes);
    pty_peer::CatchUp([&] { return HOST_SerialReceivedTotal(path.c_str()); },
                      before + bytes.size());
}

void Board::Answer(const Message& request) {
    Message reply{request.board, request.reg, 2, ""};
    if (const auto it = misreply_.find(request.reg); it != misreply_.end()) {
        reply.reg = it->second;
    }
    if (request.type == 4) {
        registers_[{request.board, request.reg}] = request.data;
        if (write_hook_) {
            write_hook_(*this, request);
        }
    } else if (request.type == 5) {
        const auto it = registers_.find({request.board, request.reg});
        if (it == registers_.end()) {
            reply.type = 3;
        } else {
            reply.data = it->second;
        }
    } else {
        return; // broadcasts and replies get no answer
    }
    Send(reply);
}

void Board::FrameEnd(bool good) {
    state_ = 0;
    ++frames_;
    if (mode_ == Mode::Silent) {
        return;
    }
    if (!good || mode_ == Mode::NakAll) {
        SendRaw({static_cast<char>(DLE), static_cast<char>(NAK)});
        return;
    }
    SendRaw({static_cast<char>(DLE), static_cast<char>(ACK)});
    if (frame_.size() < 4) {
        return;
    }
    u32 id = 0;
    for (int i = 0; i < 4; ++i) {
        id |= static_cast<u32>(static_cast<u8>(frame_[i])) << (8 * i);
    }
    const Message m{static_cast<u16>((id >> 13) & 0xFFF), static_cast<u16>(id & 0x1FFF),
                    static_cast<u16>((id >> 25) & 7), frame_.substr(4)};
    received_.push_back(m);
    if (mode_ == Mode::Normal) {
        Answer(m);
    }
}

void Board::Byte(u8 c) {
    switch (state_) {
    case 0:
        if (c == DLE) {
            state_ = 1;
        }
        break;
    case 1:
        state_ = 0;
        if (c == STX) {
            frame_.clear();
            sum_ = 0;
            state_ = 2;
        }
        // An ENQ is answered with ACK: every frame this board refused was
        // NAKed at once, so its last answer to a good frame stands.
        else if (c == 0x05 && mode_ != Mode::Silent) {
            SendRaw({static_cast<char>(DLE), static_cast<char>(mode_ == Mode::NakAll ? NAK : ACK)});
        }
        break;
    case 2:
        if (c == DLE) {
            state_ = 3;
        } else {
            frame_ += static_cast<char>(c);
            sum_ = static_cast<u8>(sum_ + c);
        }
        break;
    case 3:
        state_ = 2;
        if (c == ETX) {
            state_ = 4;
        } else if (c == DLE) {
            frame_ += static_cast<char>(c);
            sum_ = static_cast<u8>(sum_ + c);
        }
        break;
    case 4:
        FrameEnd(static_cast<u8>(sum_ + c) == 0);
        break;
    default:
        state_ = 0;
    }
}

// Reads at least every byte the firmware's line has taken so far (waiting for the terminal to
// hand them over, at most 2 s), then whatever more comes within 3 ms.
void Board::Pump() {
    const u64 written = HOST_SerialWrittenTotal(pty_.path.c_str());
    if (written < line_taken_) {
        line_taken_ = 0; // the firmware purged its output
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        const bool owed = line_taken_ < written && std::chrono::steady_clock::now() < deadline;
        pollfd in = {pty_.master, POLLIN, 0};
        if (poll(&in, 1, owed ? 10 : quiet_ms_) != 1) {
            if (owed) {
                continue;
            }
            return;
        }
        char buffer[512];
        const ssize_t n = read(pty_.master, buffer, sizeof buffer);
        if (n <= 0) {
            return;
        }
        line_taken_ += static_cast<u64>(n);
        for (ssize_t i = 0; i < n; ++i) {
            line_ += buffer[i];
            Byte(static_cast<u8>(buffer[i]));
        }
    }
}

bool Board::RunUntil(const std::function<bool()>& done, int ticks) {
    for (int i = 0; i < ticks; ++i) {
        if (done()) {
            return true;
        }
        SIM_Advance(1);
        Pump();
    }
    return done();
}

} // namespace scon_board
