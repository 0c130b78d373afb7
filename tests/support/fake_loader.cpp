// The fake bootstrap loader: see fake_loader.h.

#include "support/fake_loader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "host/kernel.h"
#include "host/serial.h"
#include "support/onewire_adapter.h"
#include "support/scripted_head.h"

namespace fake_loader {

namespace {

// The serial port number that PortNamed maps to the loader's terminal.
constexpr u32 PORT = 52;
// A reply is framed as ACK, a length byte, the data, then ENQ.
constexpr char ACK = 0x06;
constexpr char ENQ = 0x05;
constexpr std::chrono::milliseconds DELIVER_QUIET{10000};
constexpr std::chrono::seconds PUMP_WAIT{10};
constexpr std::size_t LINE_BYTES_PER_TICK = 48;

// Reads a byte as unsigned, so bytes above 0x7F do not sign-extend when shifted.
u8 At(const std::string& s, std::size_t i) {
    return static_cast<u8>(s[i]);
}

} // namespace

// Counting starts from what has already been written to the line, so earlier firmware output is
// never decoded.
Loader::Loader() {
    if (!pty_.path.empty()) {
        slave_ = open(pty_.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    line_taken_ = HOST_SerialWrittenTotal(pty_.path.c_str());
}

Loader::~Loader() {
    if (slave_ >= 0) {
        close(slave_);
    }
}

// The next `size` bytes are taken as the boot image instead of commands, and the earlier boot and
// config captures are cleared.
void Protocol::ExpectBoot(std::size_t size, bool calvex) {
    boot_left_ = size;
    boot_calvex_ = calvex;
    boot.clear();
    config.clear();
}

// `silent` drops replies. A raw_reply is sent once in place of the next framed reply. For example,
// data 07 goes out as 06 01 07 05.
void Protocol::Reply(const std::string& data) {
    if (silent) {
        return;
    }
    if (!raw_reply.empty()) {
        out_ += raw_reply;
        raw_reply.clear();
        return;
    }
    out_ += ACK;
    out_ += static_cast<char>(data.size());
    out_ += data;
    out_ += ENQ;
}

// Whole commands of what the firmware sent; a command cut short waits.
void Protocol::Decode() {
    for (;;) {
        if (boot_left_ > 0) {
            const std::size_t n = std::min(boot_left_, pending_.size());
            boot += pending_.substr(0, n);
            pending_.erase(0, n);
            boot_left_ -= n;
            if (boot_left_ > 0) {
                return;
            }
            // Once the image is complete, a calvex boot is answered with the version string.
            // Otherwise 4 configuration bytes follow.
            if (boot_calvex_) {
                if (!silent) {
                    out_ += version;
                }
            } else {
                config_left_ = 4;
            }
            continue;
        }
        if (config_left_ > 0) {
            const std::size_t n = std::min(config_left_, pending_.size());
            config += pending_.substr(0, n);
            pending_.erase(0, n);
            config_left_ -= n;
            if (config_left_ > 0) {
                return;
            }
            continue;
        }
        if (pending_.empty()) {
            return;
        }
        const u8 command = At(pending_, 0);
        std::size_t need = 1;
        // Sizes per command: 0x0A and 0x01 take 3 bytes, and 0x0B takes the code plus a big-endian
        // 32-bit address. 0x02 and 0x04 carry a length byte after the code. Any other code is one
        // byte.
        switch (command) {
        case 0x0A:
        case 0x01:
            need = 3;
            break;
        case 0x0B:
            need = 5;
            break;
        case 0x02:
        case 0x04:
            // With only the code present, 2 is more than is held, so the command waits for its
            // length byte.
            need = pending_.size() >= 2 ? 2 + At(pending_, 1) : 2;
            break;
        case 0x05: {
            if (pending_.size() < 5) {
                return;
            }
            // A big-endian unit count. For example, 00 00 01 00 is 256 units, and with binary_unit
            // 4 the command takes 1 + 4 + 1024 + 2 = 1031 bytes.
            const u32 units = static_cast<u32>(At(pending_, 1)) << 24 | At(pending_, 2) << 16 |
                              At(pending_, 3) << 8 | At(pending_, 4);
            need = 1 + 4 + static_cast<std::size_t>(units) * binary_unit + 2;
            break;
        }
        default:
            break;
        }
        if (pending_.size() < need) {
            return;
        }
        const std::string taken = pending_.substr(0, need);
        pending_.erase(0, need);
        switch (command) {
        case 0x0A:
            // The bytes are consumed but get no reply and are counted as unknown.
            if (At(taken, 1) != 0x01) {
                ++unknown;
                continue;
            }
            banks.push_back(At(taken, 2));
            Reply(std::string(1, taken[2]));
            break;
        case 0x01:
            ++erases;
            Reply(std::string("\x00\x01\x00\x00\xFF", 5));
            break;
        case 0x02:
            flash += taken.substr(2);
            Reply(std::string(1, static_cast<char>(write_result)));
            break;
        case 0x05:
            // Keeps the count and the two trailing bytes along with the data.
            binary += taken.substr(1);
            Reply(std::string(1, static_cast<char>(binary_result)));
            break;
        case 0x0B: {
            const u32 address = static_cast<u32>(At(taken, 1)) << 24 | At(taken, 2) << 16 |
                                At(taken, 3) << 8 | At(taken, 4);
            reads.push_back(address);
            // The word read is 0xA000 plus the address, cut to 16 bits, and is sent high byte
            // first after the status. For example, address 0x12 reads 0xA012.
            const u16 word = static_cast<u16>(0xA000 + address);
            Reply(std::string{static_cast<char>(read_status), static_cast<char>(word >> 8),
                              static_cast<char>(word)});
            break;
        }
        case 0x04:
            ++loopbacks;
            Reply(taken.substr(2));
            break;
        default:
            ++unknown;
            break;
        }
    }
}

void Loader::Pump() {
    const bool line = scripted_head::HeadResetLine();
    // Records the boot size at each rising edge of the head's reset line.
    if (line && !reset_line_) {
        resets.push_back(boot.size());
    }
    reset_line_ = line;
    pty_peer::Settle();
    // Takes what the firmware has written since the last pump, waiting up to PUMP_WAIT.
    pty_.TakeWritten(line_taken_, pending_, PUMP_WAIT);
    Decode();
    if (out_.empty()) {
        return;
    }
    // No more a tick than the line carries at 9600 baud: the firmware's serial port takes at
    // most 256 bytes ahead of its UART, so a longer reply written at once would wait on the
    // terminal, and its rest would reach the firmware at a time of the host's choosing.
    const std::string out = out_.substr(0, LINE_BYTES_PER_TICK);
    out_.erase(0, out.size());
    const char* path = pty_.path.c_str();
    const u64 before = HOST_SerialReceivedTotal(path);
    pty_.Write(out);
    // Waits until the firmware has received everything written so far, giving up after
    // DELIVER_QUIET.
    pty_peer::CatchUp([path] { return HOST_SerialReceivedTotal(path); }, before + out.size(),
                      DELIVER_QUIET);
}

bool Loader::RunUntil(const std::function<bool()>& done, int ticks) {
    // Each pass pumps and checks `done` before advancing one tick. After the last tick there is
    // one more pump and check, so 0 ticks means a single check.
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

void Loader::Run(int ticks) {
    RunUntil([] { return false; }, ticks);
}

void PortNamed(const Loader& loader) {
    onewire::SerialPathSet(PORT, loader.Path());
}

ProcessLoader::ProcessLoader() {
    if (!pty_.path.empty()) {
        slave_ = open(pty_.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
}

ProcessLoader::~ProcessLoader() {
    Stop();
    if (slave_ >= 0) {
        close(slave_);
    }
}

void ProcessLoader::Start() {
    // Cleared before the thread starts, so a Stop followed by Start runs the loop again.
    stop_ = false;
    thread_ = std::thread([this] { Loop(); });
}

void ProcessLoader::Stop() {
    stop_ = true;
    // join is guarded by joinable, so Stop is harmless without a Start and in the destructor after
    // an earlier Stop.
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ProcessLoader::Locked(const std::function<void(Protocol&)>& fn) {
    // Takes the mutex that Loop holds while decoding, so a test can read or change Protocol fields
    // while the thread runs.
    const std::lock_guard<std::mutex> lock(mutex_);
    fn(*this);
}

// Reads what the firmware sends and answers it. In real time the firmware's
// device takes what the terminal holds as fast as it can, so the answers go
// out whole.
void ProcessLoader::Loop() {
    while (!stop_) {
        pollfd in = {pty_.master, POLLIN, 0};
        std::string out;
        // The 5 ms poll bounds how long the loop takes to notice stop_.
        if (poll(&in, 1, 5) == 1 && (in.revents & POLLIN) != 0) {
            char buffer[4096];
            const ssize_t n = read(pty_.master, buffer, sizeof buffer);
            if (n > 0) {
                const std::lock_guard<std::mutex> lock(mutex_);
                pending_.append(buffer, static_cast<std::size_t>(n));
                Decode();
                // The reply is taken out under the lock and written after the lock is released.
                out.swap(out_);
            }
        }
        if (!out.empty()) {
            pty_.Write(out);
        }
    }
}

} // namespace fake_loader
