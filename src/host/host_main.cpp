// The process's main routine: the host port's start-up.

#include "host/host_main.h"

#include <chrono>
#include <thread>

#include <unistd.h>

#include "host/console.h"
#include "host/process.h"

int HOST_Main(int argc, char** argv, HOST_AppInit app_init) {
    // Before any other thread exists, so that only the signal thread sees Ctrl-C.
    HOST_CtrlCInstall(HOST_TickStop);
    HOST_ArgsSet(argc, argv);

    alignas(16) static u8 memory[HOST_MEMORY_BYTES];
    HOST_ConsoleStart();
    HOST_KernelInitialize(HostTime::Real, app_init, memory);

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    HOST_KernelStart();

    // The main thread has nothing left to do: the firmware runs on the task
    // threads until Ctrl-C or a fatal error ends the process.
    for (;;)
        pause();
}
