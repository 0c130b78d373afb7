// Whole-firmware boot in simulated time for system tests.

#include "support/firmware.h"

#include <cassert>

#include "framework/app/app.h"
#include "host/console.h"
#include "host/host_main.h"

namespace firmware_test {

namespace {

// The memory the process's main routine hands to the kernel.
alignas(16) u8 g_memory[HOST_MEMORY_BYTES];
bool g_booted;

} // namespace

void Boot() {
    assert(!g_booted && "the firmware boots once per process");
    g_booted = true;
    HOST_ConsoleCaptureBegin();
    HOST_KernelInitialize(HostTime::Simulated, APP_SubsystemsInitialize, g_memory);
    HOST_KernelStart();
    SIM_RunUntilIdle();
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
