// A scripted exposure head for tests, on a pseudo-terminal that the
// firmware's head port (52) is bridged to.
//
// The head speaks the link's framing: it decodes the frames the firmware
// sends, acknowledges each data frame (unless told not to), counts a data
// frame that comes again with the same sequence bit as a repeat, and sends
// data frames, raw bytes and breaks of its own. What it does with a request
// is the test's script (`on_frame`).
//
//     scripted_head::Head head;              // before the firmware boots
//     ... boot with scripted_head::PortNamed(head) ...
//     head.on_frame = [](Head& h, const Frame& f) { h.Send(0, P0Reply(0, "")); };
//     head.Break();                          // the head starts
//     head.RunUntil([&] { return done; });   // pumps and ticks until done
//
// The head reset line is bit 2 (OUT1, "bit 4") of the port's modem control
// register; ResetLine() reads it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/types.h"
#include "support/pty_peer.h"

namespace scripted_head {

inline constexpr u32 PORT = 52;

struct Frame {
    u8 channel;
    u8 seq;
    std::string data;
};

// One frame as it travels: 0x10, type, header, length, data, check byte,
// with every 0x10 among header, length and data doubled.
std::string Encode(u8 channel, u8 seq, u8 ack, const std::string& data);
// Takes the first whole frame off `pending` (bytes as the firmware sent
// them): true with `frame` filled (an acknowledgement alone has no data),
// false while the frame is still incomplete. Bytes before a frame's start,
// and the start of a frame the firmware cut short, are skipped.
bool TakeFrame(std::string& pending, Frame* frame);

// Protocol-0 packets: a reply {0x40, status, data} and an unsolicited
// packet {0xC0, code, data}; protocol 1: {status, id, data} (big-endian).
std::string P0Reply(u8 status, const std::string& data = "");
std::string P0Unsolicited(u8 code, const std::string& data = "");
std::string P1Reply(u16 status, u16 id, const std::string& data = "");
// Big-endian fields, and reading them back (0 beyond the data).
std::string Be16(u16 value);
std::string Be32(u32 value);
u16 BeWord(const std::string& data, std::size_t at);
u32 BeLong(const std::string& data, std::size_t at);

class Head {
  public:
    Head();
    ~Head();
    Head(const Head&) = delete;
    Head& operator=(const Head&) = delete;
    const std::string& Path() const { return pty_.path; }

    // Behaviours: without `acknowledge` the head takes nothing (a dead
    // line); `lose_acks` acknowledgements of frames it took are lost on the
    // way, so the firmware repeats those frames. A head without `on_frame`
    // takes and acknowledges requests but never answers them.
    bool acknowledge = true;
    u32 lose_acks = 0;
    // Called for every new data frame (repeats excluded).
    std::function<void(Head&, const Frame&)> on_frame;

    std::vector<Frame> frames; // every new data frame, in order
    u32 repeats = 0;           // data frames that came again

    // A data frame on `channel` that acknowledges what the head took there.
    void Send(u8 channel, const std::string& data);
    // An acknowledgement alone on `channel` whose acknowledge bit is not the
    // sequence bit of the last frame the head took there: a reply out of
    // sequence.
    void AckOutOfSequence(u8 channel);
    // Bytes as they are, for line noise and cut frames.
    void SendRaw(const std::string& bytes);
    // The head sends a break.
    void Break();
    // Runs `action` at the start of the next Pump, a tick later.
    void Later(std::function<void(Head&)> action);
    // Both ends start their sequence bits afresh (the firmware opened the link anew).
    void SequenceReset();

    // Takes what the firmware sent, answers it, and waits until the firmware's device has
    // received everything the head sent.
    void Pump();
    // Pumps and moves the clock one tick at a time until `done` or `ticks` ticks.
    bool RunUntil(const std::function<bool()>& done, int ticks = 2000);
    void Run(int ticks);

    // The head reset line as the firmware drives it.
    bool ResetLine() const;

  private:
    void Deliver(const std::string& bytes);
    void Decode();

    pty_peer::Pty pty_;
    int slave_ = -1;
    u64 line_taken_ = 0;
    std::string pending_;
    std::string out_;
    std::vector<std::function<void(Head&)>> later_;
    u8 last_seq_[2] = {1, 1}; // sequence bit of the last data frame taken
    u8 my_seq_[2] = {1, 1};   // sequence bit of the last data frame sent
};

// Names the head's pseudo-terminal as the device of port 52 (before boot).
void PortNamed(const Head& head);

// The head reset line as the firmware drives it on port 52 (high: the head
// runs), for any peer on that port.
bool HeadResetLine();

} // namespace scripted_head
