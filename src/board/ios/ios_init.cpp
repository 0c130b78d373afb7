// I/O scanner start-up: mode, kernel objects, registry record, console, error
// list, and the run-time group states built from the product's tables.

#include <cstring>

#include "board/ios/ios.h"
#include "board/ios/ios_private.h"
#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"

// Builds the run-time tables at start-up and starts the scanner. It counts groups and points,
// allocates the per-group states and the CAN and serial transfer blocks, and restores bypass words
// from the store, all into g_ios. g_ios is the one state shared with the API and console code.
// IOS_Initialize must run before any tick or caller uses g_ios. It then creates the timer,
// semaphores and tasks, and registers the console commands and error texts.
IosState g_ios = {};

namespace {

constexpr SubsystemInfo IOSINIT_INFO = {
    "IOS", IOS_SUBSYSTEM_ID, "23-Jul-2003 I/O Scanner Subsystem", 1, 58, 0,
};

// The list ends at the zero entry.
constexpr ErrorListEntry IOSINIT_ERRORS[] = {
    {IOS_SOFTWARE_ERROR, "software error", ERR_CAT_FATAL},
    {IOS_NO_MEMORY, "Insufficient memory to create IO scanner tables", ERR_CAT_FATAL},
    {IOS_POINT_NOT_FOUND, "I/O Bit not found in product table", ERR_CAT_FATAL},
    {IOS_GROUP_NOT_FOUND, "I/O Group not found in product table", ERR_CAT_FATAL},
    {IOS_EVENT_GROUP_NULL, "Event group pointer is null", ERR_CAT_INFORMATIONAL},
    {IOS_NOT_INPUT, "Can't assign non-input bit to event group", ERR_CAT_INFORMATIONAL},
    {IOS_VALUES_NOT_READY, "IO values are not initialized", ERR_CAT_INFORMATIONAL},
    {IOS_BYPASS_NOT_ALLOWED, "Bypass not allowed on this I/O", ERR_CAT_INFORMATIONAL},
    {IOS_NO_REMOTE_ADDRESS_BIT, "No remote address for requested bit", ERR_CAT_INFORMATIONAL},
    {IOS_NO_REMOTE_ADDRESS, "No remote address for requested bit", ERR_CAT_INFORMATIONAL},
    {IOS_INVALID_MODE, "Invalid IOS mode", ERR_CAT_FATAL},
    {0, nullptr, 0},
};

constexpr UNSIGNED IOSINIT_STACK_BYTES = 1024;
constexpr OPTION IOSINIT_SCAN_PRIORITY = 5;
constexpr OPTION IOSINIT_SERIAL_PRIORITY = 100;
constexpr u16 IOSINIT_TICK_MS = 25;

void IOSINIT_Check(STATUS status) {
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
}

void IOSINIT_FailureRecord(u16 status) {
    if (status != 0) {
        ERR_InitFailureAdd(status);
    }
}

// A zero-filled block of the system pool; running out is fatal.
void* IOSINIT_Table(u32 bytes) {
    void* block = nullptr;
    // A zero-byte request is raised to 1, so a board with no CAN or serial groups still gets a
    // block.
    if (UTL_BufferFalloc(&block, bytes == 0 ? 1 : bytes, 0, 0) != 0 || block == nullptr) {
        ERR_FatalError(IOS_NO_MEMORY, ERR_RESTART_BOOT, "");
    }
    return block;
}

void IOSINIT_TaskCreate(NU_TASK* task, const char* name, NU_TASK_ENTRY entry, OPTION priority) {
    void* stack = nullptr;
    if (UTL_BufferFalloc(&stack, IOSINIT_STACK_BYTES, 0, 0xAA) != 0) {
        ERR_FatalError(IOS_NO_MEMORY, ERR_RESTART_BOOT, "");
    }
    IOSINIT_Check(NU_Create_Task(task, name, entry, 0, nullptr, stack, IOSINIT_STACK_BYTES,
                                 priority, 0, NU_PREEMPT, NU_START));
}

void IOSINIT_TablesBuild() {
    g_ios.groups = 0;
    g_ios.can_groups = 0;
    g_ios.serial_groups = 0;
    for (const IosGroupRecord* g = IosGroupTable; g->name != nullptr; ++g) {
        ++g_ios.groups;
        if (g->remote == nullptr) {
            continue;
        }
        // Remote groups are split into serial and CAN; the two counts size the two transfer
        // arrays.
        if (!IOSAPI_GroupIsSerial(*g)) {
            ++g_ios.can_groups;
            continue;
        }
        ++g_ios.serial_groups;
        // The link of a present serial group is registered now and opened
        // by the serial-group task; registering a port twice is harmless.
        if (g->present == nullptr || g->present()) {
            IOSINIT_FailureRecord(SIF_SerialRegister(static_cast<UrtPortId>(g->remote->port)));
        }
    }
    g_ios.points = 0;
    while (IosPointTable[g_ios.points].name != nullptr) {
        ++g_ios.points;
    }
    g_ios.group_states =
        static_cast<IosGroupState*>(IOSINIT_Table(sizeof(IosGroupState) * g_ios.groups));
    g_ios.bypass_buffer = static_cast<u32*>(IOSINIT_Table(4u * g_ios.groups));
    g_ios.can_transfers = static_cast<IosRemoteTransfer*>(
        IOSINIT_Table(sizeof(IosRemoteTransfer) * g_ios.can_groups));
    g_ios.serial_transfers = static_cast<IosRemoteTransfer*>(
        IOSINIT_Table(sizeof(IosRemoteTransfer) * g_ios.serial_groups));

    // Must follow the allocation, since it fills bypass_buffer, and precede the loop below that
    // copies the buffer into each group's bypass word.
    IOSINIT_FailureRecord(IOSAPI_BypassLoad());
    u16 can_next = 0;
    u16 serial_next = 0;
    u16 remote_position = 0;
    for (u16 i = 0; i < g_ios.groups; ++i) {
        const IosGroupRecord& g = IosGroupTable[i];
        IosGroupState& s = g_ios.group_states[i];
        s.image = 0;
        s.changed = 0;
        s.polarity = 0;
        s.bypass = g_ios.bypass_buffer[i];
        // A 100 ms period gives 100 / 25 = 4 and a reload of 3. Any period under 50 ms gives 0.
        u16 reload = g.period_ms / IOSINIT_TICK_MS;
        s.reload = reload > 0 ? reload - 1 : 0;
        s.countdown = 0;
        s.present = g.present == nullptr || g.present() ? 1 : 0;
        if (g.remote != nullptr) {
            // Remote groups get countdowns 1, 2, 3 in table order; local groups start at 0.
            s.countdown = ++remote_position;
            const bool serial = IOSAPI_GroupIsSerial(g);
            // Serial and CAN groups are numbered separately, each indexing its own transfer array.
            s.remote_index = serial ? serial_next++ : can_next++;
            IosRemoteTransfer& t = serial ? g_ios.serial_transfers[s.remote_index]
                                          : g_ios.can_transfers[s.remote_index];
            t.message = {g.remote->board_id, g.remote->register_address, g.remote->length,
                         t.buffer};
        } else {
            s.remote_index = IOS_LOCAL_GROUP;
        }
    }
    // Initial values and inversion come from the points. They are ORed into their group's image
    // and polarity after the loop above zeroed both.
    for (u16 i = 0; i < g_ios.points; ++i) {
        const IosPointRecord& p = IosPointTable[i];
        if (p.initial != 0) {
            g_ios.group_states[p.group].image |= p.mask;
        }
        if (p.inverted != 0) {
            g_ios.group_states[p.group].polarity |= p.mask;
        }
    }
}

} // namespace

u16 IOS_ModeSet(u16 mode) {
    // Only modes 1 and 2 are accepted; anything else leaves the mode unchanged.
    if (mode != 1 && mode != 2) {
        return IOS_INVALID_MODE;
    }
    g_ios.mode = mode;
    return 0;
}

void IOS_Initialize() {
    // The states exist before the first tick can reach the scan task.
    IOSINIT_TablesBuild();
    bool serial = false;
    // The serial semaphore and task are created only when some group is serial.
    for (const IosGroupRecord* g = IosGroupTable; g->name != nullptr; ++g) {
        serial = serial || IOSAPI_GroupIsSerial(*g);
    }
    IOSINIT_Check(
        NU_Create_Timer(&g_ios.timer, "IOS_PROG", IOS_TimerExpire, 0, 1, 1, NU_ENABLE_TIMER));
    IOSINIT_Check(NU_Create_Semaphore(&g_ios.scan_semaphore, "S1", 0, NU_FIFO));
    if (serial) {
        IOSINIT_Check(NU_Create_Semaphore(&g_ios.serial_semaphore, "S2", 0, NU_FIFO));
    }
    // In the kernel a lower number is a higher priority, so the scan task at 5 preempts the serial
    // task at 100.
    IOSINIT_TaskCreate(&g_ios.scan_task, "IOSTSK  ", IOS_ScanTask, IOSINIT_SCAN_PRIORITY);
    if (serial) {
        IOSINIT_TaskCreate(&g_ios.serial_task, "IOSSTSK ", IOS_SerialScanTask,
                           IOSINIT_SERIAL_PRIORITY);
    }
    IOSINIT_FailureRecord(PRD_SubsystemInfoRegister(&IOSINIT_INFO));
    IOSMOP_Initialize();
    IOSINIT_FailureRecord(ERR_ErrorListAdd(IOS_SUBSYSTEM_ID, "IOS", IOSINIT_ERRORS));
}

u16 IOS_GroupCountGet() {
    return g_ios.groups;
}

u16 IOS_PointCountGet() {
    return g_ios.points;
}

// Null for an out-of-range group.
IosGroupState* IOS_GroupStateGet(u16 group) {
    return group < g_ios.groups ? &g_ios.group_states[group] : nullptr;
}
