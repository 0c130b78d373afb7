// A fake bootstrap loader of the exposure head for tests, on a
// pseudo-terminal that the firmware's head port (52) is bridged to.
//
// It takes a loader upload of the size it is told to expect (answering a
// Calvex 1 upload with its version reply), then serves the loader protocol:
// each command is answered ACK, length, data, ENQ, and recorded.
//
//     fake_loader::Loader loader;                // before the firmware boots
//     fake_loader::PortNamed(loader);
//     ... boot ...
//     loader.ExpectBoot(6976, true);
//     loader.RunUntil([&] { return done; });     // pumps and ticks until done
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/types.h"
#include "support/pty_peer.h"

namespace fake_loader {

class Loader {
  public:
    Loader();
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;
    const std::string& Path() const { return pty_.path; }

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

    // Takes what the firmware sent, answers it, and waits until the
    // firmware's device has received the answers.
    void Pump();
    bool RunUntil(const std::function<bool()>& done, int ticks = 4000);
    void Run(int ticks);

  private:
    void Decode();
    void Reply(const std::string& data);

    pty_peer::Pty pty_;
    int slave_ = -1;
    u64 line_taken_ = 0;
    std::string pending_;
    std::string out_;
    std::size_t boot_left_ = 0;
    bool boot_calvex_ = false;
    std::size_t config_left_ = 0;
};

void PortNamed(const Loader& loader);

} // namespace fake_loader
