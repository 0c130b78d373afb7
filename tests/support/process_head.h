// A scripted protocol-0 head for the running firmware process (real time):
// a pseudo-terminal whose other side the firmware opens as its head port
// ("-serial52=" + Path()), served by a thread of its own that speaks the
// head link's framing and hands each request to a P0Head.
//
//     scripted_head::P0Head p0;
//     scripted_head::ProcessHead head(p0);
//     firmware_process::Process fw(Input::Pipe, {"-serial52=" + head.Path(), "-realhead"});
//     head.Start();     // breaks until the firmware asks the head something
//     ... fw.WaitFor("exposure head coming online") ...
//     head.Stop();      // then p0 may be looked at
//
// A pseudo-terminal carries no break. The firmware's serial line reads a
// break as the terminal marks it ("\377\0\0", PARMRK); once the firmware
// has set its side up, the head switches that marking off on the shared
// terminal and marks its own breaks (and doubles its 0xFF bytes) itself.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "host/types.h"
#include "support/pty_peer.h"
#include "support/scripted_p0_head.h"

namespace scripted_head {

class ProcessHead {
  public:
    explicit ProcessHead(P0Head& p0);
    ~ProcessHead();
    ProcessHead(const ProcessHead&) = delete;
    ProcessHead& operator=(const ProcessHead&) = delete;

    const std::string& Path() const { return pty_.path; }
    // Starts serving; until the firmware's first request the head sends a
    // break and its first status every 3 s.
    void Start();
    void Stop();
    // Data frames the head took.
    u32 FramesTaken() const { return taken_.load(); }

  private:
    void Loop();
    void Write(const std::string& bytes);
    void Send(u8 channel, const std::string& data);
    void Decode();

    P0Head& p0_;
    pty_peer::Pty pty_;
    int slave_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<u32> taken_{0};
    std::string pending_;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::function<void()>>> later_;
    u8 last_seq_[2] = {1, 1};
    u8 my_seq_[2] = {1, 1};
};

} // namespace scripted_head
