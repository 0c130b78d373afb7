// Least forms of the MIC task's calls that the steps rely on and that are not built yet.

#include "framework/msg/msg.h"
#include "workstation/mic/mic_steps.h"

// The finish of a command leaves the machine where it is until the commands take it over.
void F_CommandFinish(MIC_TaskParams*, u16) {}

// Until the callback handles the answers, each answer goes back to the pool.
u16 MICCORE_Callback(MsgRecord* message, void*) {
    MSG_Release(message);
    return 0;
}
