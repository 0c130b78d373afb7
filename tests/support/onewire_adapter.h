// Simulated 1-Wire buses for tests: iButtons with a memory image, the
// serial 1-Wire adapter on a pseudo-terminal, and the 1-Wire master of a
// scripted SCON board.
//
// The adapter answers as the real one does: command mode and data mode
// (0xE1 to data, 0xE3 to command, 0xE3 0xE3 a data 0xE3), the bus reset reply,
// the echo of each data byte, the search accelerator (0xB1 on, 0xA1 off), and
// the ROM and memory commands of the iButtons (Match ROM, Read Memory, the
// scratchpad write, read and copy). A byte sent at 4800 baud is the reset
// pulse: the adapter returns to command mode, and the first command byte
// after it only sets the rate and is not answered.
//
//     onewire::Bus bus;
//     bus.Add(0x04, 0x0000000001B81C, {...memory...});
//     onewire::Adapter adapter(bus);            // before the firmware boots
//     ... boot with "-serial100=" + adapter.Path() ...
//     adapter.RunUntil([&] { return done; });   // ticks until done
//
// The board's master (registers 2024-2028, commands 39 first search, 40
// next, 41 read, 42 write) answers through the board's register store.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/types.h"
#include "support/pty_peer.h"
#include "support/scon_board.h"

namespace onewire {

// An iButton: ROM in bus order (family, serial 1-6, CRC) and its memory.
struct Device {
    u8 rom[8];
    std::vector<u8> memory;
    u8 scratchpad[32];
    u16 target;
    u8 ending;
};

// The ROM of a device: family, serial bytes 1-6 (serial's least
// significant byte first) and the CRC-8 of the seven.
Device MakeDevice(u8 family, u64 serial, std::vector<u8> memory = std::vector<u8>(512, 0));

struct Bus {
    std::vector<Device> devices;
    Device& Add(u8 family, u64 serial, std::vector<u8> memory = std::vector<u8>(512, 0)) {
        devices.push_back(MakeDevice(family, serial, std::move(memory)));
        return devices.back();
    }
    Device* Find(const u8* rom);
};

// An iButton memory with the item header: version 0, reserved 0, product
// family and iButton number (low bytes first).
std::vector<u8> HeaderImage(u16 product_family, u16 number);

class Adapter {
  public:
    explicit Adapter(Bus& bus);
    ~Adapter();
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;
    const std::string& Path() const { return pty_.path; }

    // Fault behaviours.
    u8 reset_reply = 0xCD; // the bus reset reply while nodes are on the bus
    int replies_left = -1; // stops answering after this many replies (-1 never)
    bool garbage = false;  // every reply 0x5A

    // Reads what the firmware sent and answers it (see the .cpp).
    void Pump();
    // Pumps and advances the firmware one tick, until `done` or `ticks` ticks.
    bool RunUntil(const std::function<bool()>& done, int ticks = 2000);

    // Every byte the firmware sent.
    const std::string& Line() const { return line_; }

  private:
    void Byte(u8 c, std::string* out, bool pulse);
    void Command(u8 c, std::string* out);
    u8 Data(u8 c);
    u8 Search(u8 c);
    u8 Device(u8 c);
    void Reply(u8 c, std::string* out);

    Bus& bus_;
    pty_peer::Pty pty_;
    int slave_ = -1; // the firmware's side, held open (see the constructor)
    std::string line_;
    u64 line_taken_ = 0; // bytes read from the line, against what the firmware's line took
    bool data_mode_ = false;
    bool escape_ = false;
    bool rate_byte_ = false;
    bool pulse_pending_ = false; // the line was seen at 4800 baud
    bool accelerator_ = false;
    // The 1-Wire side: state of the ROM and memory commands.
    int state_ = 0;
    int count_ = 0;
    u8 collected_[8] = {};
    u16 address_ = 0;
    onewire::Device* selected_ = nullptr;
    std::vector<onewire::Device*> searching_;
    int search_bit_ = 0;
};

// The 1-Wire master of board `board_id` on the scripted board. Its fault
// behaviours: `busy` never finishes a command; `failures` is the number of
// further commands it reports as failed, `write_failures` the same for
// memory writes (command 42) only.
struct Master {
    Bus* bus = nullptr;
    bool busy = false;
    int failures = 0;
    int write_failures = 0;
    int commands = 0;
    std::vector<u16> seen; // every command number, in order
    long Count(u16 command) const;
};
void MasterAttach(scon_board::Board& board, u16 board_id, Master& master);

// ---- Running the firmware against a peer --------------------------------------------------

// Names the device of serial port `port` on the command line (before boot).
void SerialPathSet(u32 port, const std::string& path);
// A peer's RunUntil: moves the clock and answers until the condition holds.
using Runner = std::function<bool(const std::function<bool()>& done)>;
// Runs `call` in the console task while the peer answers; its status, or
// 0xFFFF when it did not end; what it printed into `printed` when given.
u16 CallWhile(const Runner& run, std::function<u16()> call, std::string* printed = nullptr);
// Runs a console line while the peer answers; what it printed.
std::string LineWhile(const Runner& run, const std::string& line);

} // namespace onewire
