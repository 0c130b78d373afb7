// What the scanner's files share.
#pragma once

#include "board/ios/ios.h"
#include "host/kernel.h"

struct IosState {
    u16 mode;
    u16 groups;
    u16 points;
    u16 can_groups;
    u16 serial_groups;
    IosGroupState* group_states;
    u32* bypass_buffer;
    IosRemoteTransfer* can_transfers;
    IosRemoteTransfer* serial_transfers;
    IosInputEvent* events;
    IosBypassHook bypass_hook;
    bool values_ready;
    IosScanTimes times;
    NU_TIMER timer;
    NU_SEMAPHORE scan_semaphore;
    NU_SEMAPHORE serial_semaphore;
    NU_TASK scan_task;
    NU_TASK serial_task;
};

extern IosState g_ios;

// Bypass flags kept in the store (record of key 901).
u16 IOSAPI_BypassLoad();
u16 IOSAPI_BypassSave();

// Names compared without regard to case: whole name, or its beginning.
bool IOSAPI_NameEqual(const char* name, const char* text);
bool IOSAPI_NamePrefix(const char* name, const char* text);

// A group on a serial link (the others are local or on CAN).
inline bool IOSAPI_GroupIsSerial(const IosGroupRecord& group) {
    return group.remote != nullptr && group.remote->port != 0;
}

void IOS_TimerExpire(UNSIGNED id);
void IOS_ScanTask(UNSIGNED argc, VOID* argv);
void IOS_SerialScanTask(UNSIGNED argc, VOID* argv);
// Opens the link of every serial group whose port was registered.
void IOS_SerialLinksOpen();
