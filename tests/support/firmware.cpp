// Whole-firmware boot in simulated time for system tests.

#include "support/firmware.h"
#include "support/scratch_dir.h"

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

// The firmware keeps its files ("STGFLS.BIN", "STGBBRAM.BIN") in the working
// directory: every boot gets an empty one of its own, removed at exit.
bool EnterOwnDirectory() {
    const std::filesystem::path dir = testsupport::ScratchDir("ctpfw-boot");
    return !dir.empty() && chdir(dir.c_str()) == 0;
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
    if (!EnterOwnDirectory()) {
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
