// A protocol-0 exposure head for tests, on top of the scripted head's line
// (scripted_head.h) or any other that carries its packets: it answers the
// bring-up as a head of type 0/1 or 2/3, reads and writes its memory image
// (the places the firmware's parameter map gives), asks the host nothing,
// and answers every other command with success and zero fields unless the
// test scripts that command.
//
//     scripted_head::Head head;
//     scripted_head::P0Head p0;
//     p0.type = 3;
//     p0.Attach(head);
//     ... boot, mode Binary ...
//     p0.StartUp();                    // break, a tick later the first status
//     head.RunUntil(online);
//
// The head's memory holds 16-bit and 32-bit fields big-endian and a text as
// one 16-bit word per character; Put16/Put32/PutText fill it that way.
// A break goes a tick after the data before it: a break right after data on
// the bridged pseudo-terminal would overtake that data.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/types.h"
#include "support/scripted_head.h"

namespace scripted_head {

class P0Head {
  public:
    P0Head();

    // What the head is: type 0-3, firmware major.minor and model byte; the
    // feature probe (0x84) succeeds when `features`; the revision and
    // serial number of its head information (0x7F, types 2 and 3).
    u8 type = 1;
    u8 major = 1;
    u8 minor = 92;
    u8 model = 0;
    bool features = true;
    u16 revision = 0;
    std::string serial = "123";
    // Baud rate (0x71): 0 refuses the negotiation as unsupported; else the
    // head takes rates up to it and switches with a break.
    u32 baud = 0;
    // Protocol query (0x80): types 0/1 do not know it; types 2/3 offer
    // `protocol1` ? 1 : 0. Once switched to protocol 1 the head answers
    // every request with success (the host's protocol confirm among them).
    bool protocol1 = false;
    // The head's error texts (0x70) by status byte.
    std::map<u8, std::string> error_texts;
    // System parameters of types 2/3 (0x78, 0x79) by id.
    std::map<u16, u32> parameters;

    // Scripted answers by command code: the reply's status byte and data; a
    // code in `held` is taken and never answered.
    struct Reply {
        u8 status;
        std::string data;
    };
    std::map<u8, Reply> replies;
    std::set<u8> held;

    // Every command the head took, as its packet's bytes.
    std::vector<std::string> commands;
    // Codes of the commands, in order.
    std::vector<u8> Codes() const;
    // How many commands with `code` came.
    int Count(u8 code) const;

    // The memory of (group, area, record), sized as the head keeps it.
    std::string& Memory(u8 group, u8 area, u8 record);
    void Put16(u8 group, u8 area, u8 record, u16 offset, u16 value);
    void Put32(u8 group, u8 area, u8 record, u16 offset, u32 value);
    void PutText(u8 group, u8 area, u8 record, u16 offset, const std::string& text, u16 characters);
    u16 Get16(u8 group, u8 area, u8 record, u16 offset);

    // The line: packets on a channel, and a break a tick later. Attach sets
    // both for the scripted head on a pseudo-terminal.
    std::function<void(u8 channel, const std::string& packet)> send;
    std::function<void()> brk;
    // Runs `action` a tick later (the scripted head's Later, when attached).
    std::function<void(std::function<void()>)> later;
    void Attach(Head& head);

    // One request packet from the host (channel 0).
    void Request(const std::string& packet);
    // The head starts: its break, then a tick later its first status.
    void StartUp();
    // An unsolicited packet {0xC0, code, data}.
    void Unsolicited(u8 code, const std::string& data);

  private:
    void Answer(u8 status, const std::string& data = "");
    u8 Unsupported() const;

    std::map<u32, std::string> memory_;
    bool switched_ = false;
};

} // namespace scripted_head
