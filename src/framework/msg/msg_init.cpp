// Messaging start-up: registry record, error list and the two record pools.

#include <algorithm>
#include <cstring>
#include <functional>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/msg/msg_private.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"
#include "host/kernel.h"

MsgPools g_msg_pools;

namespace {

// Passed with __LINE__ to each fatal error this file raises, so the error names the file and the
// line that raised it.
constexpr const char* MSGINIT_SOURCE = "Src\\MSGINIT";
constexpr u16 MSG_SUBSYSTEM_ID = 5;

// Registered first in MSG_Initialize. Its id is the same MSG_SUBSYSTEM_ID under which the error
// list below is added.
constexpr SubsystemInfo MSGINIT_INFO = {
    "MSG", MSG_SUBSYSTEM_ID, "26-Nov-2003 Messaging Subsystem", 1, 51, 0,
};

constexpr ErrorListEntry MSGINIT_ERRORS[] = {
    {33501, "Message not reserved", 7},
    {33502, "Invalid argument list", 7},
    {33503, "Incorrect message type", 7},
    {33504, "Incorrect message group", 7},
    {33505, "Command queue is empty", 7},
    {33506, "Timeout waiting on command queue", 7},
    {33507, "String queue is empty", 7},
    {33508, "Timeout waiting on string queue", 7},
    {33509, "Message not released", 7},
    {33510, "No messages in pool remaining", 7},
    {33511, "Timeout waiting for message response", 7},
    {33512, "Head message data longer than 132 bytes", 3},
    {33513, "Failure Sending String Message - Queue Full", 3},
    {33514, "No strings in pool remaining", 7},
    {33516, "Message tracing is disabled", 5},
    {33517, "Zero message trace buffers are allocated", 5},
    {33518, "Internal firmware error", 7},
    {33519, "Command code is filtered and not logged into trace buffer", 5},
    {33520, "Message tracing is not disabled, cannot perform requested action", 4},
    {33521, "Reached the end of the message trace buffer list", 5},
    {33522, "No more free message trace filter entries", 4},
    {33523, "A trace filter with the specified command code exists", 4},
    {33524, "Command code not in trace filter list", 4},
    {0, nullptr, 0},
};

// Takes the pool's area from the system pool and creates the partition pool
// over it, then learns the address of each of its records.
void MSGINIT_PoolCreate(NU_PARTITION_POOL* pool, const char* name, u16 records,
                        UNSIGNED record_size, bool clear, const char* create_failure,
                        void** record_list) {
    // Room for `records` partitions, each taking NU_PartitionFootprint(record_size) bytes. The
    // same area_size is cleared and then handed to the pool, so the allocation, the clearing and
    // the pool all cover the same bytes.
    const auto area_size = static_cast<u32>(records * NU_PartitionFootprint(record_size));
    void* area = nullptr;
    const u16 taken = UTL_BufferAlloc(&area, area_size, 0);
    // Either a nonzero status or a null area counts as a failure, and raises a fatal error that
    // asks for a boot restart.
    if (taken != 0 || area == nullptr) {
        ERR_FatalErrorAt(taken, ERR_RESTART_BOOT, "Could not allocate from System Memory pool",
                         MSGINIT_SOURCE, __LINE__);
    }
    // Only the message pool asks for clearing. String records start with whatever the area already
    // held.
    if (clear)
        std::memset(area, 0, area_size);
    STATUS status = NU_Create_Partition_Pool(pool, name, area, area_size, record_size, NU_FIFO);
    if (status != NU_SUCCESS)
        ERR_FatalErrorAt(status, ERR_RESTART_BOOT, create_failure, MSGINIT_SOURCE, __LINE__);

    // Take every record once and give them back in address order, so that
    // the pool hands them out in that order too.
    for (u16 i = 0; i < records; ++i) {
        // With NU_NO_SUSPEND, a pool holding fewer than `records` partitions fails here at once
        // instead of waiting. record_list must have room for `records` pointers.
        status = NU_Allocate_Partition(pool, &record_list[i], NU_NO_SUSPEND);
        if (status != NU_SUCCESS)
            ERR_FatalErrorAt(status, ERR_RESTART_BOOT, create_failure, MSGINIT_SOURCE, __LINE__);
    }
    // std::less gives a total order over unrelated pointers, which the built-in < does not
    // promise.
    std::sort(record_list, record_list + records, std::less<void*>());
    for (u16 i = 0; i < records; ++i) {
        // After this loop every record is free again, but record_list still holds their sorted
        // addresses for the caller to copy.
        status = NU_Deallocate_Partition(record_list[i]);
        if (status != NU_SUCCESS)
            ERR_FatalErrorAt(status, ERR_RESTART_BOOT, create_failure, MSGINIT_SOURCE, __LINE__);
    }
}

} // namespace

void MSG_Initialize() {
    // A failed registration is only recorded with ERR_InitFailureAdd, and start-up goes on.
    const u16 status = PRD_SubsystemInfoRegister(&MSGINIT_INFO);
    if (status != 0)
        ERR_InitFailureAdd(status);

    // One scratch list serves both pools, so MSG_STRINGS_MAX must not exceed MSG_MESSAGES_MAX.
    void* records[MSG_MESSAGES_MAX];
    MSGINIT_PoolCreate(&g_msg_pools.messages, "MSG m", MSG_MESSAGES_MAX, sizeof(MsgRecord), true,
                       "Could not create message pool", records);
    // The addresses are copied out before the string pool's call overwrites the scratch list.
    for (u16 i = 0; i < MSG_MESSAGES_MAX; ++i)
        g_msg_pools.msg_records[i] = static_cast<MsgRecord*>(records[i]);
    MSGINIT_PoolCreate(&g_msg_pools.strings, "MSG s", MSG_STRINGS_MAX, sizeof(MsgString), false,
                       "Could not create string pool", records);
    for (u16 i = 0; i < MSG_STRINGS_MAX; ++i)
        g_msg_pools.str_records[i] = static_cast<MsgString*>(records[i]);

    ERR_ErrorListAdd(MSG_SUBSYSTEM_ID, "Messaging", MSGINIT_ERRORS);
    MSGMOP_CommandsRegister();

    // Both pools are wholly free at this point, so each free count and each low mark start at the
    // pool's size. A later low mark below that size shows the deepest use so far.
    g_msg_pools.msg_free = MSG_MESSAGES_MAX;
    g_msg_pools.msg_low = MSG_MESSAGES_MAX;
    g_msg_pools.str_free = MSG_STRINGS_MAX;
    g_msg_pools.str_low = MSG_STRINGS_MAX;

    // Called last. Tracing then starts from a reset state: unavailable, or off when a ring could
    // be taken.
    MSGTRC_Initialize();
}
