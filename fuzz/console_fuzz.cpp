// Types arbitrary lines at the whole firmware's console: the monitor's line editor, its own
// commands and every command block the firmware registers, at developer access.
//
// Left out are the commands whose job is to end the process or to write raw memory: an input
// holding any of their words is skipped whole (macros and aliases can only build a command
// from words that were typed). Control keys, and "/" (which repeats the previous line), are
// dropped so that no line can be edited into one of those words.

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/app/app.h"
#include "framework/mop/mop.h"
#include "fuzz_boot.h"
#include "host/console.h"
#include "host/host_main.h"
#include "host/kernel.h"

namespace {

constexpr INT FUZZ_VECTOR = NU_MAX_VECTORS - 1;
// One second: the key poll sees the keys and the commands run. A command still waiting (a
// yes/no question) takes the next input as its answer.
constexpr UNSIGNED FUZZ_TICKS = 20;
constexpr std::size_t FUZZ_MAX_INPUT = 1024;

// Words of the commands left out.
const char* const FUZZ_EXCLUDED[] = {"wb", "ww",  "wl",    "pb",     "pw",
                                     "pl", "run", "reset", "reload", "fatal"};

alignas(16) u8 g_memory[HOST_MEMORY_BYTES];

bool Excluded(const std::string& word) {
    for (const char* excluded : FUZZ_EXCLUDED) {
        if (strcasecmp(word.c_str(), excluded) == 0)
            return true;
    }
    return false;
}

// The keys to type, or an empty text when the input must be skipped. The words are checked as
// they will be typed, after the dropped keys are gone, so that no dropped key can join two
// harmless pieces into a left-out word.
std::string Keys(const std::uint8_t* data, std::size_t size) {
    std::string keys;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n' || c == '\r')
            keys += '\r';
        else if (c >= 0x20 && c <= 0x7E && c != '/')
            keys += c;
    }
    std::string word;
    for (const char c : keys) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            word += c;
            continue;
        }
        if (Excluded(word))
            return {};
        word.clear();
    }
    if (Excluded(word))
        return {};
    return keys + '\r';
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The firmware's host files go to a directory of their own.
    char dir[] = "/tmp/ctpfw-console-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0)
        std::abort();
    FuzzBoot(APP_SubsystemsInitialize, g_memory);
    SIM_Advance(FUZZ_TICKS);
    HOST_ConsoleCaptureTake();
    NU_Register_LISR(
        FUZZ_VECTOR, [](INT) { MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER); }, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > FUZZ_MAX_INPUT)
        return 0;
    const std::string keys = Keys(data, size);
    if (keys.empty())
        return 0;
    HOST_InterruptRaise(FUZZ_VECTOR);
    HOST_ConsoleInject(keys.data(), keys.size());
    SIM_Advance(FUZZ_TICKS);
    HOST_ConsoleCaptureTake();
    return 0;
}
