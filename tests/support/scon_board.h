// A scripted SCON satellite board for tests: a DF1 peer (BCC check) on the
// master side of a pseudo-terminal, whose other side is named to the firmware
// as a serial port ("-serial<port>=<path>").
//
// The board acknowledges every good frame and answers register writes (a
// reply of no data) and reads (a reply with the register's bytes, or an error
// reply for a register it does not have) as a board would. Each test step
// moves the firmware's clock and lets the board answer:
//
//     scon_board::Board board;                  // before the firmware boots
//     ... boot with "-serial50=" + board.Path() ...
//     board.RegisterSet(0x31, 2032, "\x01\x02\x11\x01");
//     bool done = false;  ... start a request in a task that sets done ...
//     board.RunUntil([&] { return done; });    // ticks until done (or a limit)
//
// Behaviours for faults: Mode::Silent never answers anything, Mode::NakAll
// refuses every frame, Mode::NoReply acknowledges frames but sends no reply.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/types.h"
#include "support/pty_peer.h"

namespace scon_board {

enum class Mode { Normal, Silent, NakAll, NoReply };

// A SCON message as the board saw or sends it.
struct Message {
    u16 board;
    u16 reg;
    u16 type;
    std::string data;
};

class Board {
  public:
    Board();
    const std::string& Path() const { return pty_.path; }

    void ModeSet(Mode mode) { mode_ = mode; }
    void RegisterSet(u16 board, u16 reg, const std::string& bytes) {
        registers_[{board, reg}] = bytes;
    }
    std::string RegisterGet(u16 board, u16 reg) const;
    // A register whose reply comes from another register (a board that
    // answers wrongly).
    void ReplyRegisterSet(u16 reg, u16 answered_as) { misreply_[reg] = answered_as; }

    // Called after the board stored a register write and before it replies
    // (a board's own function behind a register, such as a command register).
    using WriteHook = std::function<void(Board& board, const Message& write)>;
    void WriteHookSet(WriteHook hook) { write_hook_ = std::move(hook); }

    // The board sends a message of its own (broadcast, unsolicited ...).
    void Send(const Message& message);
    // Raw bytes onto the line.
    void SendRaw(const std::string& bytes);

    // Reads what the firmware sent and answers it; returns once the line was
    // quiet for a moment (3 ms unless set otherwise).
    void Pump();
    void QuietSet(int milliseconds) { quiet_ms_ = milliseconds; }
    // Advances the firmware one tick and pumps, until `done` or `ticks` ticks.
    bool RunUntil(const std::function<bool()>& done, int ticks = 400);

    // Every good frame the board received, and every byte of the line.
    const std::vector<Message>& Received() const { return received_; }
    const std::string& Line() const { return line_; }
    int FramesSeen() const { return frames_; }

  private:
    void Byte(u8 c);
    void FrameEnd(bool good);
    void Answer(const Message& request);
    std::string Frame(const std::string& data) const;

    pty_peer::Pty pty_;
    Mode mode_ = Mode::Normal;
    std::map<std::pair<u16, u16>, std::string> registers_;
    std::map<u16, u16> misreply_;
    std::vector<Message> received_;
    std::string line_;
    u64 line_taken_ = 0; // bytes read from the line, against what the firmware's line took
    std::string frame_;
    u8 sum_ = 0;
    int state_ = 0; // 0 gap, 1 DLE, 2 frame, 3 DLE in frame, 4 check byte
    int frames_ = 0;
    WriteHook write_hook_;
    int quiet_ms_ = 3;
};

} // namespace scon_board
