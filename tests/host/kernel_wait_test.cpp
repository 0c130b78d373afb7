// Kernel: waiting on objects. Every service that may wait, with every kind of suspension, the
// order in which waiters are served, and what a waiter gets when its object goes away.

#include <algorithm>

#include "host/kernel_fixture.h"

namespace {

using namespace kernel_test;

// Globals, so that the plain function pointers in WaitCase can reach the objects.
NU_QUEUE g_empty_queue, g_full_queue;
// Backing storage for queues of two one-word fixed-size messages.
UNSIGNED g_empty_area[2], g_full_area[2];
NU_SEMAPHORE g_semaphore;
NU_EVENT_GROUP g_group;
NU_MEMORY_POOL g_memory;
alignas(16) u8 g_memory_area[512];
NU_PARTITION_POOL g_partitions;
// Room for exactly four 32-byte partitions, including each partition's footprint.
alignas(16) u8 g_partition_area[4 * NU_PartitionFootprint(32)];
std::vector<void*> g_taken; // blocks and partitions that exhaust the pools

// One object a task can wait on, set up empty (or full, for sends) by the start-up routine.
struct WaitCase {
    const char* name;
    // Creates the object in the given waiter order (FIFO or priority). It leaves the object so
    // that a wait must block.
    void (*setup)(OPTION order);
    STATUS (*wait)(UNSIGNED suspend);
    void (*release)(); // lets one waiter through
    // Deletes the object and returns the status of the delete.
    STATUS (*remove)();
    STATUS refused; // the status of a wait without suspension
    STATUS deleted; // the status of a wait whose object is deleted
    // The task status a waiter shows while suspended on this kind of object.
    DATA_ELEMENT status;
    bool ordered; // waiters may be served by priority
};

const WaitCase kWaits[] = {
    {"QueueReceive",
     [](OPTION order) {
         // Left empty, so a receive must wait. Each release sends one word.
         NU_Create_Queue(&g_empty_queue, "EMPTY", g_empty_area, 2, NU_FIXED_SIZE, 1, order);
     },
     [](UNSIGNED suspend) {
         UNSIGNED word, size;
         return NU_Receive_From_Queue(&g_empty_queue, &word, 1, &size, suspend);
     },
     [] {
         UNSIGNED word = 5;
         NU_Send_To_Queue(&g_empty_queue, &word, 1, NU_NO_SUSPEND);
     },
     [] { return NU_Delete_Queue(&g_empty_queue); }, NU_QUEUE_EMPTY, NU_QUEUE_DELETED,
     NU_QUEUE_SUSPEND, true},
    {"QueueSend",
     [](OPTION order) {
         NU_Create_Queue(&g_full_queue, "FULL", g_full_area, 2, NU_FIXED_SIZE, 1, order);
         UNSIGNED word = 1;
         NU_Send_To_Queue(&g_full_queue, &word, 1, NU_NO_SUSPEND);
         // Two sends fill both slots, so a further send waits. Each release receives one word and
         // frees a slot.
         NU_Send_To_Queue(&g_full_queue, &word, 1, NU_NO_SUSPEND);
     },
     [](UNSIGNED suspend) {
         UNSIGNED word = 2;
         return NU_Send_To_Queue(&g_full_queue, &word, 1, suspend);
     },
     [] {
         UNSIGNED word, size;
         NU_Receive_From_Queue(&g_full_queue, &word, 1, &size, NU_NO_SUSPEND);
     },
     [] { return NU_Delete_Queue(&g_full_queue); }, NU_QUEUE_FULL, NU_QUEUE_DELETED,
     NU_QUEUE_SUSPEND, true},
    {"Semaphore", [](OPTION order) { NU_Create_Semaphore(&g_semaphore, "SEM", 0, order); },
     [](UNSIGNED suspend) { return NU_Obtain_Semaphore(&g_semaphore, suspend); },
     [] { NU_Release_Semaphore(&g_semaphore); }, [] { return NU_Delete_Semaphore(&g_semaphore); },
     NU_UNAVAILABLE, NU_SEMAPHORE_DELETED, NU_SEMAPHORE_SUSPEND, true},
    {"Events", [](OPTION) { NU_Create_Event_Group(&g_group, "EVT"); },
     [](UNSIGNED suspend) {
         UNSIGNED got;
         // The wait consumes bit 1, so each set lets through only what it retrieves.
         return NU_Retrieve_Events(&g_group, 1, NU_OR_CONSUME, &got, suspend);
     },
     [] { NU_Set_Events(&g_group, 1, NU_OR); }, [] { return NU_Delete_Event_Group(&g_group); },
     NU_NOT_PRESENT, NU_GROUP_DELETED, NU_EVENT_SUSPEND, false},
    {"Memory",
     [](OPTION order) {
         NU_Create_Memory_Pool(&g_memory, "MEM", g_memory_area, sizeof g_memory_area, 16, order);
         void* block;
         // Allocates until the pool refuses, so the next allocation must wait. The blocks are kept
         // in g_taken for release.
         while (NU_Allocate_Memory(&g_memory, &block, 16, NU_NO_SUSPEND) == NU_SUCCESS) {
             g_taken.push_back(block);
         }
     },
     [](UNSIGNED suspend) {
         void* block;
         return NU_Allocate_Memory(&g_memory, &block, 16, suspend);
     },
     [] {
         // Frees the newest taken block, making room for exactly one 16-byte allocation.
         NU_Deallocate_Memory(g_taken.back());
         g_taken.pop_back();
     },
     [] { return NU_Delete_Memory_Pool(&g_memory); }, NU_NO_MEMORY, NU_POOL_DELETED,
     NU_MEMORY_SUSPEND, true},
    {"Partition",
     [](OPTION order) {
         NU_Create_Partition_Pool(&g_partitions, "PART", g_partition_area, sizeof g_partition_area,
                                  32, order);
         void* part;
         while (NU_Allocate_Partition(&g_partitions, &part, NU_NO_SUSPEND) == NU_SUCCESS) {
             g_taken.push_back(part);
         }
     },
     [](UNSIGNED suspend) {
         void* part;
         return NU_Allocate_Partition(&g_partitions, &part, suspend);
     },
     [] {
         NU_Deallocate_Partition(g_taken.back());
         g_taken.pop_back();
     },
     [] { return NU_Delete_Partition_Pool(&g_partitions); }, NU_NO_PARTITION, NU_POOL_DELETED,
     NU_PARTITION_SUSPEND, true},
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

std::string CaseName(const ::testing::TestParamInfo<WaitCase>& info) {
    return info.param.name;
}

class KernelWait : public ::testing::TestWithParam<WaitCase> {};

// No suspension answers at once; n ticks times out exactly n ticks later unless released
// first (and the stale time-out then does nothing); NU_SUSPEND waits for ever.
TEST_P(KernelWait, EverySuspensionKind) {
    // Static so that the captureless lambdas given to Boot and Spawn can use them.
    static WaitCase c;
    static NU_TASK waiter, helper;
    c = GetParam();
    Boot([] {
        c.setup(NU_FIFO);
        Spawn(&waiter, "WAITER", 10, [] {
            auto timed = [](const char* what, UNSIGNED suspend) {
                // Measures the wait in clock ticks from its start to its return.
                const UNSIGNED start = NU_Retrieve_Clock();
                const STATUS s = c.wait(suspend);
                Log(std::string(what) + " " + Str(s) + " after " +
                    Str(NU_Retrieve_Clock() - start));
            };
            timed("no suspend", NU_NO_SUSPEND);
            timed("7 ticks", 7);
            // This wait starts at tick 7, when the 7-tick wait times out. The helper's release at
            // tick 10 ends it after 3 ticks with status 0.
            timed("10 ticks", 10); // released at tick 10, 3 ticks into the wait
            // No one releases again, so this wait is still pending after 1000 ticks and logs
            // nothing.
            timed("for ever", NU_SUSPEND);
        });
        // Priority 20 is below the waiter's 10, so the waiter runs and logs before "released".
        Spawn(&helper, "HELPER", 20, [] {
            NU_Sleep(10);
            c.release();
            Log("released");
        });
    });
    SIM_Advance(1000);
    EXPECT_THAT(g_log, ElementsAre("no suspend " + Str(c.refused) + " after 0",
                                   "7 ticks " + Str(NU_TIMEOUT) + " after 7", "10 ticks 0 after 3",
                                   "released"));
    // The for-ever wait keeps the waiter suspended with the object-specific status.
    EXPECT_EQ(TaskStatus(&waiter), c.status);

    // Outside a task nothing may wait.
    STATUS timed = 0, forever = 0;
    OnCpu([&] {
        timed = c.wait(5);
        forever = c.wait(NU_SUSPEND);
    });
    EXPECT_EQ(timed, NU_INVALID_SUSPEND);
    EXPECT_EQ(forever, NU_INVALID_SUSPEND);
}

TEST_P(KernelWait, DeletingTheObjectEndsTheWait) {
    static WaitCase c;
    static NU_TASK waiter, deleter;
    c = GetParam();
    Boot([] {
        c.setup(NU_FIFO);
        // At priority 10 the waiter runs first and suspends before the deleter starts.
        Spawn(&waiter, "WAITER", 10, [] { Log("waiter " + Str(c.wait(NU_SUSPEND))); });
        Spawn(&deleter, "DELETER", 20, [] {
            // The delete readies the higher-priority waiter, which logs its deleted status ahead
            // of "delete 0". The second delete of the gone object returns a non-zero status.
            Log("delete " + Str(c.remove()));
            Log("again " + Str(c.remove()));
        });
    });
    SIM_RunUntilIdle();
    ASSERT_THAT(g_log, testing::SizeIs(3));
    EXPECT_EQ(g_log[0], "waiter " + Str(c.deleted));
    EXPECT_EQ(g_log[1], "delete 0");
    EXPECT_NE(g_log[2], "again 0");
    EXPECT_EQ(TaskStatus(&waiter), NU_FINISHED);
}

INSTANTIATE_TEST_SUITE_P(, KernelWait, ::testing::ValuesIn(kWaits), CaseName);

// Waiters A (priority 30), B (20), C (25) and D (20) start waiting in that order; a task of
// priority 40 then lets them through one at a time.
class KernelWaitOrder : public ::testing::TestWithParam<std::tuple<WaitCase, OPTION>> {};

TEST_P(KernelWaitOrder, FirstComeOrByPriority) {
    static WaitCase c;
    static OPTION order;
    static NU_TASK waiters[4], releaser;
    c = std::get<0>(GetParam());
    order = std::get<1>(GetParam());
    Boot([] {
        c.setup(order);
        // B and D share priority 20, so under NU_PRIORITY they are served in arrival order, then C
        // (25), then A (30).
        const OPTION priorities[] = {30, 20, 25, 20};
        for (int i = 0; i < 4; ++i) {
            Spawn(&waiters[i], "WAITER", priorities[i], [i] {
                // Sleeping i ticks makes the waiters start waiting at ticks 0 to 3, in the order
                // A, B, C, D.
                NU_Sleep(i);
                const STATUS s = c.wait(NU_SUSPEND);
                Log(std::string(1, static_cast<char>('A' + i)) + " " + Str(s));
            });
        }
        Spawn(&releaser, "RELEASER", 40, [] {
            // Tick 4 is after all four wait. At priority 40, each release readies a waiter that
            // runs and logs before the next release.
            NU_Sleep(4);
            for (int i = 0; i < 4; ++i)
                c.release();
        });
    });
    SIM_Advance(10);
    if (order == NU_FIFO) {
        EXPECT_THAT(g_log, ElementsAre("A 0", "B 0", "C 0", "D 0"));
    } else {
        EXPECT_THAT(g_log, ElementsAre("B 0", "D 0", "C 0", "A 0"));
    }
}

// Keeps only the cases whose waiters can be ordered by priority. Events is left out.
std::vector<WaitCase> Ordered() {
    std::vector<WaitCase> cases;
    std::copy_if(std::begin(kWaits), std::end(kWaits), std::back_inserter(cases),
                 [](const WaitCase& c) { return c.ordered; });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(, KernelWaitOrder,
                         ::testing::Combine(::testing::ValuesIn(Ordered()),
                                            ::testing::Values(NU_FIFO, NU_PRIORITY)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == NU_FIFO ? "Fifo" : "Priority");
                         });

} // namespace
