// Feeds arbitrary bytes to the head firmware file receiver as console input
// ("fload head code" or "fload binary head code"), on through the download
// pipe into the programming mode's S-record and binary download machines,
// against a bootstrap loader played here on the head port's line.
//
// The whole firmware boots once, enters programming mode and boots a
// Calvex 1 loader. Bit 0 of an input's first byte picks the binary format,
// bit 1 the bundle section; bit 2 makes the loader refuse writes, bit 3
// makes it answer with a wrong length. The rest is the file. A download
// that does not end within its time-outs is a finding.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/app/app.h"
#include "fuzz_boot.h"
#include "host/console.h"
#include "host/host_main.h"
#include "host/kernel.h"
#include "host/uart_model.h"

namespace {

constexpr std::size_t FUZZ_MAX_INPUT = 3000;
// The receiver's 600-tick wait for the sender, an erase after a failure
// and the loader's silences fit well inside this.
constexpr int FUZZ_TICKS = 4000;
constexpr std::size_t LOADER_SIZE = 6976;

alignas(16) u8 g_memory[HOST_MEMORY_BYTES];

// ---- The loader on the head port ----

struct Loader {
    std::string pending;
    int quiet = 0; // steps since the firmware last sent
    std::size_t boot_left = 0;
    bool refuse_writes = false;
    bool wrong_length = false;
};

Loader g_loader;

void Answer(const std::string& data) {
    std::string out = "\x06";
    out += static_cast<char>(g_loader.wrong_length ? data.size() + 1 : data.size());
    out += data;
    out += '\x05';
    HOST_UartLineReceive(HostUart::Ace2, reinterpret_cast<const u8*>(out.data()),
                         static_cast<u32>(out.size()));
}

u8 At(std::size_t i) {
    return static_cast<u8>(g_loader.pending[i]);
}

void LoaderDecode();

// Serves what the firmware sent; false when it sent nothing. A command
// still incomplete after a long silence (a binary write the firmware gave
// up) is dropped, as the loader's own time-out would.
bool LoaderServe() {
    u8 line[4096];
    bool sent = false;
    for (u32 n = 0; (n = HOST_UartLineTake(HostUart::Ace2, line, sizeof line)) > 0;) {
        g_loader.pending.append(reinterpret_cast<const char*>(line), n);
        sent = true;
        if (n < sizeof line) {
            break;
        }
    }
    g_loader.quiet = sent ? 0 : g_loader.quiet + 1;
    if (g_loader.quiet > 5) {
        g_loader.pending.clear();
    }
    LoaderDecode();
    return sent;
}

void LoaderDecode() {
    std::string& p = g_loader.pending;
    for (;;) {
        if (g_loader.boot_left > 0) {
            const std::size_t n = std::min(g_loader.boot_left, p.size());
            p.erase(0, n);
            g_loader.boot_left -= n;
            if (g_loader.boot_left == 0) {
                static const u8 version[] = {4, 15, 21, 1, 5, 0, 0, 0x20, 1, 8, 0};
                HOST_UartLineReceive(HostUart::Ace2, version, sizeof version);
            }
            if (g_loader.boot_left > 0 || p.empty()) {
                return;
            }
        }
        if (p.empty()) {
            return;
        }
        std::size_t need = 1;
        switch (At(0)) {
        case 0x0A:
        case 0x01:
            need = 3;
            break;
        case 0x0B:
            need = 5;
            break;
        case 0x02:
        case 0x04:
            need = p.size() >= 2 ? 2u + At(1) : 2u;
            break;
        case 0x05:
            if (p.size() < 5) {
                return;
            }
            need = 5u + (static_cast<std::size_t>(At(1)) << 24 | At(2) << 16 | At(3) << 8 | At(4)) +
                   2u;
            break;
        default:
            break;
        }
        if (p.size() < need) {
            return;
        }
        const u8 command = At(0);
        const std::string body = p.substr(0, need);
        p.erase(0, need);
        switch (command) {
        case 0x0A:
            Answer(body.substr(2, 1));
            break;
        case 0x01:
            Answer(std::string("\0\1\0\0\xFF", 5));
            break;
        case 0x02:
        case 0x05:
            Answer(std::string(1, g_loader.refuse_writes ? '\1' : '\0'));
            break;
        default:
            break;
        }
    }
}

// Runs until the console shows `mark`; false when it never does. While the
// line is quiet the clock moves 10 ticks a step: the loader still answers
// well within the firmware's 100-tick wait for an ACK.
bool Until(const std::string& mark, std::string* shown) {
    for (int t = 0; t < FUZZ_TICKS;) {
        const bool sent = LoaderServe();
        *shown += HOST_ConsoleCaptureTake();
        if (shown->find(mark) != std::string::npos) {
            return true;
        }
        const int step = sent ? 1 : 10;
        SIM_Advance(step);
        t += step;
    }
    return false;
}

bool Type(const std::string& line, const std::string& mark) {
    HOST_ConsoleInject(line.data(), line.size());
    HOST_ConsoleInject("\r", 1);
    std::string shown;
    return Until(mark, &shown);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/ctpfw-head-program-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
        std::abort();
    }
    FuzzBoot(APP_SubsystemsInitialize, g_memory);
    SIM_Advance(20);
    HOST_ConsoleCaptureTake();
    if (!Type("head program", "*** Command Complete")) {
        std::abort();
    }
    g_loader.boot_left = LOADER_SIZE;
    if (!Type("head boot", "*** Command Complete")) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > FUZZ_MAX_INPUT) {
        return 0;
    }
    const u8 mode = data[0];
    g_loader.refuse_writes = (mode & 4) != 0;
    g_loader.wrong_length = (mode & 8) != 0;
    std::string command = (mode & 1) != 0 ? "fload binary head " : "fload head ";
    command += (mode & 2) != 0 ? "bundle" : "code";
    HOST_ConsoleInject(command.data(), command.size());
    HOST_ConsoleInject("\r", 1);
    std::string shown;
    // The receiver starts once the section is erased, unless the loader
    // answers wrongly.
    if (Until("transfer now", &shown)) {
        HOST_ConsoleInject(reinterpret_cast<const char*>(data + 1), size - 1);
    }
    if (!Until("*** Command", &shown)) {
        std::abort(); // the download never ended
    }
    // The programming mode may still be finishing; the next download waits
    // for it in the datalink's queue.
    HOST_ConsoleCaptureTake();
    return 0;
}
