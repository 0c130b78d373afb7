// A fake bootstrap loader of the exposure head for tests, on a
// pseudo-terminal that the firmware's head port (52) is bridged to.
//
// It takes a loader upload of the size it is told to expect (answering a
// Calvex 1 upload with its version reply), then serves the loader protocol:
// each command is answered ACK, length, data, ENQ, and recorded. Loader
// serves the firmware booted in the test (simulated time), ProcessLoader the
// running firmware process.
//
//     fake_loader::Loader loader;                // before the firmware boots
//     fake_loader::PortNamed(loader);
//     ... boot ...
//     loader.ExpectBoot(6976, true);
//     loader.RunUntil([&] { return done; });     // pumps and ticks until done
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/types.h"
#include "support/pty_peer.h"

namespace fake_loader {

// The loader's side of the protocol, shared by the fake for the booted
// firmware (Loader) and the one for the firmware process (ProcessLoader).
class Protocol {
  public:
    // The next `size` bytes are a loader upload; a Calvex 1 loader answers
    // with `version` (11 bytes), an Adx one takes 4 configuration bytes.
    void ExpectBoot(std::size_t size, bool calvex);
    std::string version = std::string("\x04\x0F\x15\x01\x05\x00\x00\x20\x01\x08\x00", 11);

    // Behaviour.
    bool silent = false;   // answers nothing
    u8 write_result = 0;   // the status of every write
    u8 binary_result = 0;  // the status of a binary write
    u32 binary_unit = 1;   // bytes per unit of a binary file
    u8 read_status = 0;    // the status of every word read
    std::string raw_reply; // answers the next command with these bytes instead

    // What the loader received.
    std::string boot;      // the loader upload
    std::string config;    // an Adx loader's configuration bytes
    std::vector<u8> banks; // bank selects
    u32 erases = 0;
    std::string flash;      // data of the write commands, in order
    std::string binary;     // the stream of a binary write
    std::vector<u32> reads; // word addresses read
    u32 loopbacks = 0;
    u32 unknown = 0; // bytes that started no command

  protected:
    // Takes the whole commands of `pending_` and queues their answers in `out_`.
    void Decode();
    void Reply(const std::string& data);

    std::string pending_;
    std::string out_;
    std::size_t boot_left_ = 0;
    bool boot_calvex_ = false;
    std::size_t config_left_ = 0;
};

// The fake on the booted firmware's head port, in simulated time.
class Loader : public Protocol {
  public:
    Loader();
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;
    const std::string& Path() const { return pty_.path; }

    // Each time the head came out of reset (its reset line rose, seen once a
    // tick): the upload bytes received by then.
    std::vector<std::size_t> resets;

    // Takes what the firmware sent, answers it, and waits until the
    // firmware's device has received the answers.
    void Pump();
    bool RunUntil(const std::function<bool()>& done, int ticks = 4000);
    void Run(int ticks);

  private:
    pty_peer::Pty pty_;
    int slave_ = -1;
    u64 line_taken_ = 0;
    bool reset_line_ = false;
};

void PortNamed(const Loader& loader);

// The fake for the running firmware process (real time): a pseudo-terminal
// that the firmware opens as its head port ("-serial52=" + Path()), served by
// a thread of its own. Change its behaviour and read its records only
// through Locked, or after Stop.
class ProcessLoader : public Protocol {
  public:
    ProcessLoader();
    ~ProcessLoader();
    ProcessLoader(const ProcessLoader&) = delete;
    ProcessLoader& operator=(const ProcessLoader&) = delete;
    const std::string& Path() const { return pty_.path; }

    void Start();
    void Stop();
    void Locked(const std::function<void(Protocol&)>& fn);

  private:
    void Loop();

    pty_peer::Pty pty_;
    int slave_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
};

} // namespace fake_loader
