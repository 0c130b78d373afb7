// Start-up shared by the fuzz programs.
#pragma once

#include "host/console.h"
#include "host/kernel.h"

// Boots the kernel in simulated time with `startup` as the start-up routine (given `memory`
// as its first free memory), the console captured, and lets every task run until all wait.
inline void FuzzBoot(HOST_AppInit startup, void* memory = nullptr) {
    HOST_ConsoleCaptureBegin();
    HOST_KernelInitialize(HostTime::Simulated, startup, memory);
    HOST_KernelStart();
    SIM_RunUntilIdle();
    HOST_ConsoleCaptureTake();
}
