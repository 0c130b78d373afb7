// Whole-firmware boot in simulated time for system tests.

#include "support/firmware.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cassert>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/app/app.h"
#include "host/console.h"
#include "host/host_main.h"

namespace firmware_test {

namespace {

// The memory the process's main routine hands to the kernel.
alignas(16) u8 g_memory[HOST_MEMORY_BYTES];
bool g_booted;
std::string g_directory;

// The firmware keeps its files ("STGFLS.BIN", "STGBBRAM.BIN") in the working
// directory: every boot gets an empty one of its own, removed at exit.
void EnterOwnDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ctpfw-boot-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
        return;
    }
    g_directory = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_directory, ignored);
    });
}

void BootHere() {
    HOST_ConsoleCaptureBegin();
    HOST_KernelInitialize(HostTime::Simulated, APP_SubsystemsInitialize, g_memory);
    HOST_KernelStart();
    SIM_RunUntilIdle();
}

} // namespace

void Boot() {
    assert(!g_booted && "the firmware boots once per process");
    g_booted = true;
    EnterOwnDirectory();
    BootHere();
}

void BootAfter(const std::function<bool()>& first_run) {
    assert(!g_booted && "the firmware boots once per process");
    g_booted = true;
    EnterOwnDirectory();
    if (g_directory.empty()) {
        std::abort();
    }
    const pid_t child = fork();
    if (child == 0) {
        BootHere();
        _exit(first_run() ? 0 : 1);
    }
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child || status != 0) {
        std::abort();
    }
    BootHere();
}

std::string ConsoleTake() {
    return HOST_ConsoleCaptureTake();
}

void RunUntilIdle() {
    SIM_RunUntilIdle();
}

void Advance(UNSIGNED ticks) {
    SIM_Advance(ticks);
}

} // namespace firmware_test
