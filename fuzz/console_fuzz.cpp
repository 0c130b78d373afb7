// Types arbitrary lines at the whole firmware's console: the monitor's line editor, its own
// commands and every command block the firmware registers, at developer access.
//
// Left out are the commands whose job is to end the process or to write raw memory: an input
// holding any of their words is skipped whole (macros and aliases can only build a command
// from words that were typed). Control keys, and "/" (which repeats the previous line), are
// dropped so that no line can be edited into one of those words.
//
// The machine is an autoloader with every device (MCU, Z stage, processor interface), so that
// the media handler's device commands run rather than being refused. An input whose first
// byte is 1 names a command of the tree by its next two bytes: its line starts with the
// keywords that lead to that record, and the rest of the input follows them, so every record
// of every block is one step away.

#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/app/app.h"
#include "framework/mop/mop.h"
#include "fuzz_boot.h"
#include "host/console.h"
#include "host/host_main.h"
#include "host/kernel.h"
#include "product/prdctp/prdctp.h"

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

// The keys to type, or an empty text when the input must be skipped.
std::string Keys(const std::uint8_t* data, std::size_t size) {
    std::string keys;
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        // A key that is dropped does not end a word: "re\x01set" types "reset".
        const bool typed = c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E && c != '/');
        if (!typed)
            continue;
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            word += c;
        } else {
            if (Excluded(word))
                return {};
            word.clear();
        }
        keys += c == '\n' ? '\r' : c;
    }
    if (Excluded(word))
        return {};
    return keys + '\r';
}

// The options of the machine, stored in a first run as an operator would: they take effect at
// the next start.
constexpr u16 FUZZ_OPTIONS[] = {PRD_OPT_AUTOLOADER, PRD_OPT_MCU, PRD_OPT_ZSTAGE,
                                PRD_OPT_PROCESSOR_INTERFACE};

void OptionsStore() {
    const pid_t child = fork();
    if (child == 0) {
        FuzzBoot(APP_SubsystemsInitialize, g_memory);
        for (u16 key : FUZZ_OPTIONS) {
            if (PRDCTPUTIL_OptionNvsSet(key, true) != 0)
                _exit(1);
        }
        _exit(0);
    }
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child || status != 0)
        std::abort();
}

// The keywords leading to every keyword record of the tree, and to the argument records'
// parents (the input supplies the argument).
std::vector<std::string> g_paths;

void PathsCollect(u16 node, const std::string& prefix) {
    for (u16 child = MOP_NodeFirstChild(node); child != 0; child = MOP_NodeNextSibling(child)) {
        if (MOP_NodeArgument(child) != nullptr) {
            g_paths.push_back(prefix);
            continue;
        }
        const std::string path =
            prefix.empty() ? MOP_NodeKeyword(child) : prefix + " " + MOP_NodeKeyword(child);
        g_paths.push_back(path);
        PathsCollect(child, path);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The firmware's host files go to a directory of their own.
    char dir[] = "/tmp/ctpfw-console-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0)
        std::abort();
    OptionsStore();
    FuzzBoot(APP_SubsystemsInitialize, g_memory);
    PathsCollect(0, "");
    SIM_Advance(FUZZ_TICKS);
    HOST_ConsoleCaptureTake();
    NU_Register_LISR(
        FUZZ_VECTOR, [](INT) { MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER); }, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > FUZZ_MAX_INPUT)
        return 0;
    std::string text;
    if (size >= 3 && data[0] == 1 && !g_paths.empty()) {
        const std::size_t pick = (std::size_t{data[1]} << 8 | data[2]) % g_paths.size();
        text = g_paths[pick] + " ";
        text.append(reinterpret_cast<const char*>(data) + 3, size - 3);
    } else {
        text.assign(reinterpret_cast<const char*>(data), size);
    }
    const std::string keys = Keys(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (keys.empty())
        return 0;
    HOST_InterruptRaise(FUZZ_VECTOR);
    HOST_ConsoleInject(keys.data(), keys.size());
    SIM_Advance(FUZZ_TICKS);
    HOST_ConsoleCaptureTake();
    return 0;
}
