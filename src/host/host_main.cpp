// The process's main routine: the host port's start-up.

#include "host/host_main.h"

#include <chrono>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "host/console.h"
#include "host/process.h"

namespace {

// A closed standard output (the reader of a pipe has gone) ends the firmware as a hang-up does.
void OutputLost() {
    HOST_TickStop();
    HOST_ProcessExit(HOST_EXIT_NORMAL);
}

} // namespace

int HOST_Main(int argc, char** argv, HOST_AppInit app_init) {
    // Before any other thread exists, so that only the signal thread sees Ctrl-C.
    HOST_CtrlCInstall(HOST_TickStop);
    HOST_ArgsSet(argc, argv);
    // One firmware per working directory: a second one ends here, before it reads a store.
    HOST_WorkDirLock();

    alignas(16) static u8 memory[HOST_MEMORY_BYTES];
    // Writes to a reader that has gone fail with EPIPE instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    HOST_ConsoleOutputLostSet(OutputLost);
    // The terminal is raw from here on; it is read once the start-up routine has run.
    HOST_ConsoleTerminalTake();
    HOST_KernelInitialize(HostTime::Real, app_init, memory);
    // After the start-up routine, which may pause the keyboard (a start-up script runs first):
    // nothing typed or piped is queued before it could.
    HOST_ConsoleStart();

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    HOST_KernelStart();

    // The main thread has nothing left to do: the firmware runs on the kernel's
    // CPU thread until Ctrl-C or a fatal error ends the process.
    for (;;)
        pause();
}
