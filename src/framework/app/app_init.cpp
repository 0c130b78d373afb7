// Start-up routine. For now it brings up two small tasks: one echoes what is
// typed at the console, one keeps a count of seconds.

#include <cstring>

#include "framework/app/app.h"
#include "host/console.h"
#include "host/kernel.h"

namespace {

constexpr UNSIGNED STACK_BYTES = 4096;

NU_TASK g_echo_task;
NU_TASK g_beat_task;
u32 g_seconds;

void APP_Print(const char* text) {
    HOST_ConsoleWrite(text, std::strlen(text));
}

void F_EchoTask(UNSIGNED, VOID*) {
    for (;;) {
        char c;
        while (HOST_ConsoleCharGet(&c)) {
            if (c == '\r') {
                APP_Print("\r\n");
            } else {
                HOST_ConsoleWrite(&c, 1);
            }
        }
        NU_Sleep(1);
    }
}

void F_BeatTask(UNSIGNED, VOID*) {
    for (;;) {
        NU_Sleep(20);
        ++g_seconds;
    }
}

} // namespace

void APP_SubsystemsInitialize(void* first_free) {
    auto* stacks = static_cast<u8*>(first_free);
    std::memset(stacks, 0xAA, 2 * STACK_BYTES);
    NU_Create_Task(&g_echo_task, "ECHO", F_EchoTask, 0, nullptr, stacks, STACK_BYTES, 100, 0,
                   NU_PREEMPT, NU_START);
    NU_Create_Task(&g_beat_task, "BEAT", F_BeatTask, 0, nullptr, stacks + STACK_BYTES, STACK_BYTES,
                   100, 0, NU_PREEMPT, NU_START);
    APP_Print("\n*** ctpfw running: typed characters are echoed; Ctrl-C ends ***\n");
}
