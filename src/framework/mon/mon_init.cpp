// Monitor start-up. For now it installs the local console as the command
// protocol's requester; console output goes straight to the process console
// and no console task runs yet.

#include "framework/mon/mon.h"

void MON_Initialize(const char*, const char*) {
    MON_MopOutputInit();
}
