// A protocol-1 exposure head for tests. The protocol-0 head (scripted_p0_head.h)
// brings it up as a type 2 or 3 that offers protocol `p0.offer`; after the
// switch this head answers the protocol-1 requests with its values below,
// with scripted replies by command code, with the texts of its errors (0xB0),
// and with its engineering console, reached through redirection (0x40 sets
// the mode, 0x41 carries the typed text): every line typed there is kept and,
// while redirection is enabled, answered on channel 1 with the lines the test
// scripts for it ("*** Command Success ***" for a line it does not script).
//
//     scripted_head::Head head;
//     scripted_head::P1Head p1;
//     p1.console["foc cal reflect"] = {"Reflectivity = 0.875\r\n"};
//     p1.Attach(head);                 // or ProcessHead process_head(p1.p0)
//     ... boot, mode Binary ...
//     p1.p0.StartUp();
//
// AttachSwitched serves a link the test opened itself in protocol 1: every
// request goes to this head, no bring-up first.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/types.h"
#include "support/scripted_head.h"
#include "support/scripted_p0_head.h"

namespace scripted_head {

inline constexpr char kCommandSuccess[] = "*** Command Success ***\r\n";
inline constexpr char kCommandFailure[] = "*** Command Failure ***\r\n";

// A protocol-1 unsolicited packet {code, 0, data}.
std::string P1Unsolicited(u16 code, const std::string& data = "");

class P1Head {
  public:
    P1Head();
    P1Head(const P1Head&) = delete;
    P1Head& operator=(const P1Head&) = delete;

    // The bring-up, and the type, version, serial number and model of the
    // head information (0x12).
    P0Head p0;

    // Answers with values (big-endian on the line).
    u16 build = 3;
    u32 cold_plate = 25125;                 // 0x11, thousandths of a degree
    u16 laser_state = 0;                    // 0x24
    u32 setpoint = 15000;                   // 0x24
    u32 actual = 14990;                     // 0x24
    u8 stroke_required = 1;                 // 0x27
    u8 over_media = 1;                      // 0x2C
    u16 edges = 2;                          // 0x2C
    u32 delta_time = 1500;                  // 0x2C
    u16 data_state[4] = {1, 2, 3, 4};       // 0x91
    u16 crc = 0xBEEF;                       // 0x93
    u16 position[4] = {3, 500, 20, 0xFFF6}; // 0xA0
    // System parameters (0x80, 0x81) by id; a read of another id fails with
    // head status 4100.
    std::map<u16, u32> parameters;
    // The texts of its statuses (0xB0); others read "head error <n>".
    std::map<u16, std::string> error_texts;

    // Scripted answers by command code (status and payload); a code in
    // `held` is taken and never answered.
    struct Reply {
        u16 status;
        std::string data;
    };
    std::map<u16, Reply> replies;
    std::set<u16> held;

    // The console: answer lines by typed line (without its "\r"), and how
    // many ticks after the line they come.
    std::map<std::string, std::vector<std::string>> console;
    int console_delay = 0;

    // What the host sent: request packets, the lines typed on the console,
    // the redirection modes it set.
    std::vector<std::string> requests;
    std::vector<std::string> typed;
    std::vector<u16> modes;
    u16 redirect_mode = 2; // Disable until the host enables it
    std::vector<u16> Codes() const;
    int Count(u16 code) const;

    void Attach(Head& head);
    void AttachSwitched(Head& head);

    // One protocol-1 request from the host (channel 0).
    void Request(const std::string& packet);
    // An unsolicited packet, and console text in packets of at most 128
    // bytes, a packet every few ticks.
    void Unsolicited(u16 code, const std::string& data);
    void ConsoleText(const std::string& text);

  private:
    void Answer(u16 status, u16 id, const std::string& data = "");
    void Typed(const std::string& text);
    void After(int ticks, std::function<void()> action);

    std::string input_;
};

} // namespace scripted_head
