// Kernel: information services (names, established lists, task states, object figures).

#include <cstring>

#include "host/kernel_fixture.h"

namespace {

using namespace kernel_test;

// Four objects of every kind, created in this order with these names.
const char* const kGiven[] = {"ERRTSK  ", "ABCDEFGHIJ", "Q", "12345678"};
// Names as the kernel is expected to return them: cut to eight characters, with trailing spaces
// kept.
const char* const kKept[] = {"ERRTSK  ", "ABCDEFGH", "Q", "12345678"};

// Four objects of every kind, index i named kGiven[i]; each queue below has two words of storage.
NU_TASK g_tasks[4];
NU_HISR g_hisrs[4];
NU_QUEUE g_queues[4];
UNSIGNED g_queue_areas[4][2];
NU_SEMAPHORE g_semaphores[4];
NU_EVENT_GROUP g_groups[4];
NU_TIMER g_timers[4];
NU_MEMORY_POOL g_memory_pools[4];
alignas(16) u8 g_memory_areas[4][256];
NU_PARTITION_POOL g_partition_pools[4];
alignas(16) u8 g_partition_areas[4][64];

// One row per object kind, so the tests can run the same loops over every kind; each function
// takes the index of the object among its kind's four globals.
struct Kind {
    const char* name;
    void (*create)(int i);
    STATUS (*name_of)(int i, CHAR* name);
    UNSIGNED (*established)();
    UNSIGNED (*pointers)(void** list, UNSIGNED maximum);
    STATUS (*remove)(int i);
    void* (*block)(int i);
};

// Adapts a typed pointers service to void** so every kind fits the one signature in Kind.
template <class T>
UNSIGNED List(UNSIGNED (*service)(T**, UNSIGNED), void** list, UNSIGNED maximum) {
    return service(reinterpret_cast<T**>(list), maximum);
}

const Kind kKinds[] = {
    {"task", [](int i) { Spawn(&g_tasks[i], kGiven[i], 10, [] {}); },
     [](int i, CHAR* n) {
         return NU_Task_Information(&g_tasks[i], n, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr);
     },
     NU_Established_Tasks, [](void** l, UNSIGNED m) { return List(NU_Task_Pointers, l, m); },
     [](int i) { return NU_Delete_Task(&g_tasks[i]); }, [](int i) -> void* { return &g_tasks[i]; }},
    {"HISR",
     [](int i) {
         // All four HISRs share g_stack.
         NU_Create_HISR(
             &g_hisrs[i], kGiven[i], [] {}, 1, g_stack, sizeof g_stack);
     },
     [](int i, CHAR* n) {
         return NU_HISR_Information(&g_hisrs[i], n, nullptr, nullptr, nullptr, nullptr, nullptr);
     },
     NU_Established_HISRs, [](void** l, UNSIGNED m) { return List(NU_HISR_Pointers, l, m); },
     [](int i) { return NU_Delete_HISR(&g_hisrs[i]); }, [](int i) -> void* { return &g_hisrs[i]; }},
    {"queue",
     [](int i) {
         NU_Create_Queue(&g_queues[i], kGiven[i], g_queue_areas[i], 2, NU_FIXED_SIZE, 1, NU_FIFO);
     },
     [](int i, CHAR* n) {
         return NU_Queue_Information(&g_queues[i], n, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr);
     },
     NU_Established_Queues, [](void** l, UNSIGNED m) { return List(NU_Queue_Pointers, l, m); },
     [](int i) { return NU_Delete_Queue(&g_queues[i]); },
     [](int i) -> void* { return &g_queues[i]; }},
    {"semaphore", [](int i) { NU_Create_Semaphore(&g_semaphores[i], kGiven[i], 0, NU_FIFO); },
     [](int i, CHAR* n) {
         return NU_Semaphore_Information(&g_semaphores[i], n, nullptr, nullptr, nullptr, nullptr);
     },
     NU_Established_Semaphores,
     [](void** l, UNSIGNED m) { return List(NU_Semaphore_Pointers, l, m); },
     [](int i) { return NU_Delete_Semaphore(&g_semaphores[i]); },
     [](int i) -> void* { return &g_semaphores[i]; }},
    {"event group", [](int i) { NU_Create_Event_Group(&g_groups[i], kGiven[i]); },
     [](int i, CHAR* n) {
         return NU_Event_Group_Information(&g_groups[i], n, nullptr, nullptr, nullptr);
     },
     NU_Established_Event_Groups,
     [](void** l, UNSIGNED m) { return List(NU_Event_Group_Pointers, l, m); },
     [](int i) { return NU_Delete_Event_Group(&g_groups[i]); },
     [](int i) -> void* { return &g_groups[i]; }},
    {"timer",
     [](int i) {
         // Created disabled, so the empty routine never runs.
         NU_Create_Timer(
             &g_timers[i], kGiven[i], [](UNSIGNED) {}, 0, 10, 0, NU_DISABLE_TIMER);
     },
     [](int i, CHAR* n) {
         return NU_Timer_Information(&g_timers[i], n, nullptr, nullptr, nullptr, nullptr, nullptr);
     },
     NU_Established_Timers, [](void** l, UNSIGNED m) { return List(NU_Timer_Pointers, l, m); },
     [](int i) { return NU_Delete_Timer(&g_timers[i]); },
     [](int i) -> void* { return &g_timers[i]; }},
    {"memory pool",
     [](int i) {
         NU_Create_Memory_Pool(&g_memory_pools[i], kGiven[i], g_memory_areas[i], 256, 16, NU_FIFO);
     },
     [](int i, CHAR* n) {
         return NU_Memory_Pool_Information(&g_memory_pools[i], n, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr);
     },
     NU_Established_Memory_Pools,
     [](void** l, UNSIGNED m) { return List(NU_Memory_Pool_Pointers, l, m); },
     [](int i) { return NU_Delete_Memory_Pool(&g_memory_pools[i]); },
     [](int i) -> void* { return &g_memory_pools[i]; }},
    {"partition pool",
     [](int i) {
         NU_Create_Partition_Pool(&g_partition_pools[i], kGiven[i], g_partition_areas[i], 64, 16,
                                  NU_FIFO);
     },
     [](int i, CHAR* n) {
         return NU_Partition_Pool_Information(&g_partition_pools[i], n, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, nullptr);
     },
     NU_Established_Partition_Pools,
     [](void** l, UNSIGNED m) { return List(NU_Partition_Pool_Pointers, l, m); },
     [](int i) { return NU_Delete_Partition_Pool(&g_partition_pools[i]); },
     [](int i) -> void* { return &g_partition_pools[i]; }},
};

// Creates kind by kind, index 0 to 3, which is the order the established lists are expected to
// follow.
void CreateEveryKind() {
    for (const Kind& k : kKinds) {
        for (int i = 0; i < 4; ++i)
            k.create(i);
    }
}

TEST(KernelInfo, NamesAreKeptExactlyUpToEightCharacters) {
    Boot(CreateEveryKind);
    SIM_RunUntilIdle();
    OnCpu([] {
        for (const Kind& k : kKinds) {
            for (int i = 0; i < 4; ++i) {
                SCOPED_TRACE(std::string(k.name) + " named \"" + kGiven[i] + "\"");
                // Filled with 'X' up to a terminator, so the comparison with kKept shows both the
                // kept characters and the terminator the service wrote after them.
                char name[32];
                std::memset(name, 'X', sizeof name - 1);
                name[sizeof name - 1] = '\0';
                EXPECT_EQ(k.name_of(i, name), NU_SUCCESS);
                EXPECT_EQ(std::string(name), kKept[i]);
            }
        }
    });
}

TEST(KernelInfo, EstablishedListsFollowCreationOrder) {
    Boot(CreateEveryKind);
    SIM_RunUntilIdle(); // the tasks run and finish, so they can be deleted
    OnCpu([] {
        for (const Kind& k : kKinds) {
            SCOPED_TRACE(k.name);
            // Zeroed so slots the service leaves unwritten read as null.
            void* list[8] = {};
            EXPECT_EQ(k.established(), 4u);
            EXPECT_EQ(k.pointers(list, 8), 4u);
            EXPECT_THAT(list, ElementsAre(k.block(0), k.block(1), k.block(2), k.block(3), nullptr,
                                          nullptr, nullptr, nullptr));
            std::fill(std::begin(list), std::end(list), nullptr);
            // A maximum of 2 limits both the count and the writes, so list[2] keeps its null.
            EXPECT_EQ(k.pointers(list, 2), 2u);
            EXPECT_EQ(list[2], nullptr);

            // Deleting the second object must leave the other three in creation order.
            EXPECT_EQ(k.remove(1), NU_SUCCESS);
            EXPECT_EQ(k.established(), 3u);
            EXPECT_EQ(k.pointers(list, 8), 3u);
            EXPECT_THAT(std::vector<void*>(list, list + 3),
                        ElementsAre(k.block(0), k.block(2), k.block(3)));
        }
        // No pipe is ever created, so the count and the list are empty.
        NU_PIPE* pipes[2] = {};
        EXPECT_EQ(NU_Established_Pipes(), 0u);
        EXPECT_EQ(NU_Pipe_Pointers(pipes, 2), 0u);
    });
}

// ---- Task status ---------------------------------------------------------------------------

NU_QUEUE g_queue;
UNSIGNED g_queue_area[2];
NU_SEMAPHORE g_semaphore;
NU_EVENT_GROUP g_group;
NU_MEMORY_POOL g_memory;
alignas(16) u8 g_memory_area[256];
NU_PARTITION_POOL g_partitions;
// Sized by NU_PartitionFootprint(16); after the one allocation at boot, PWAIT's request is
// expected to suspend.
alignas(16) u8 g_partition_area[NU_PartitionFootprint(16)];

// before is the status OBSERVER sees ahead of the task's first run, after the one it sees a tick
// later.
struct StatusCase {
    const char* name;
    void (*body)();
    OPTION start;
    DATA_ELEMENT before; // created, not yet run
    DATA_ELEMENT after;
};

const StatusCase kStatuses[] = {
    {"SLEEPER", [] { NU_Sleep(100); }, NU_START, NU_READY, NU_SLEEP_SUSPEND},
    {"QWAIT",
     [] {
         UNSIGNED m, n;
         // The queue stays empty, so this waits.
         NU_Receive_From_Queue(&g_queue, &m, 1, &n, NU_SUSPEND);
     },
     NU_START, NU_READY, NU_QUEUE_SUSPEND},
    {"SWAIT", [] { NU_Obtain_Semaphore(&g_semaphore, NU_SUSPEND); }, NU_START, NU_READY,
     NU_SEMAPHORE_SUSPEND},
    {"EWAIT",
     [] {
         UNSIGNED got;
         // No event is ever set, so this waits.
         NU_Retrieve_Events(&g_group, 1, NU_OR, &got, NU_SUSPEND);
     },
     NU_START, NU_READY, NU_EVENT_SUSPEND},
    {"MWAIT",
     [] {
         void* block;
         // The boot code has already taken the whole pool, so this waits.
         NU_Allocate_Memory(&g_memory, &block, 16, NU_SUSPEND);
     },
     NU_START, NU_READY, NU_MEMORY_SUSPEND},
    {"PWAIT",
     [] {
         void* part;
         NU_Allocate_Partition(&g_partitions, &part, NU_SUSPEND);
     },
     NU_START, NU_READY, NU_PARTITION_SUSPEND},
    {"SELFSUSP", [] { NU_Suspend_Task(NU_Current_Task_Pointer()); }, NU_START, NU_READY,
     NU_PURE_SUSPEND},
    {"NOSTART", [] {}, NU_NO_START, NU_PURE_SUSPEND, NU_PURE_SUSPEND},
    {"DONE", [] {}, NU_START, NU_READY, NU_FINISHED},
    {"KILLED", [] { NU_Terminate_Task(NU_Current_Task_Pointer()); }, NU_START, NU_READY,
     NU_TERMINATED},
};

TEST(KernelInfo, TaskStatusFollowsWhatTheTaskDoes) {
    constexpr int kCount = std::size(kStatuses);
    static NU_TASK tasks[kCount], observer;
    // Built in the same order as the log, so one vector comparison checks every status.
    static std::vector<std::string> wanted;
    Boot([] {
        NU_Create_Queue(&g_queue, "Q", g_queue_area, 2, NU_FIXED_SIZE, 1, NU_FIFO);
        NU_Create_Semaphore(&g_semaphore, "S", 0, NU_FIFO);
        NU_Create_Event_Group(&g_group, "E");
        NU_Create_Memory_Pool(&g_memory, "M", g_memory_area, sizeof g_memory_area, 16, NU_FIFO);
        NU_Create_Partition_Pool(&g_partitions, "P", g_partition_area, sizeof g_partition_area, 16,
                                 NU_FIFO);
        void* taken;
        // Takes the whole pool, less NU_MEMORY_OVERHEAD, so MWAIT's request of 16 bytes must wait.
        NU_Allocate_Memory(&g_memory, &taken, sizeof g_memory_area - NU_MEMORY_OVERHEAD,
                           NU_NO_SUSPEND);
        NU_Allocate_Partition(&g_partitions, &taken, NU_NO_SUSPEND);
        for (int i = 0; i < kCount; ++i) {
            Spawn(&tasks[i], kStatuses[i].name, 10, kStatuses[i].body, kStatuses[i].start);
        }
        // At priority 5 OBSERVER runs before the tasks at 10 and sees them unrun; its one-tick
        // sleep lets each reach its end state.
        Spawn(&observer, "OBSERVER", 5, [] {
            Log("observer " + Str(StatusOf(&observer)));
            wanted.push_back("observer " + Str(NU_READY));
            for (int i = 0; i < kCount; ++i) {
                Log(std::string(kStatuses[i].name) + " " + Str(StatusOf(&tasks[i])));
                wanted.push_back(std::string(kStatuses[i].name) + " " + Str(kStatuses[i].before));
            }
            NU_Sleep(1);
            for (int i = 0; i < kCount; ++i) {
                Log(std::string(kStatuses[i].name) + " " + Str(StatusOf(&tasks[i])));
                wanted.push_back(std::string(kStatuses[i].name) + " " + Str(kStatuses[i].after));
            }
        });
    });
    // One tick covers OBSERVER's sleep.
    SIM_Advance(1);
    EXPECT_EQ(g_log, wanted);
}

TEST(KernelInfo, TaskInformationGivesItsCreationFigures) {
    static NU_TASK t;
    static char stack[4096];
    Boot([] {
        // Priority 42, time slice 7, NU_NO_PREEMPT; the task sleeps 5 ticks.
        NU_Create_Task(
            &t, "FIGURES", [](UNSIGNED, VOID*) { NU_Sleep(5); }, 0, nullptr, stack, sizeof stack,
            42, 7, NU_NO_PREEMPT, NU_START);
    });
    // After two ticks the task has run once and still sleeps, so scheduled is 1 and the status is
    // NU_SLEEP_SUSPEND.
    SIM_Advance(2);
    OnCpu([] {
        char name[NU_MAX_NAME + 1];
        DATA_ELEMENT status = 0;
        UNSIGNED scheduled = 0, slice = 0, size = 0, minimum = 0;
        OPTION priority = 0, preempt = 0;
        VOID* base = nullptr;
        EXPECT_EQ(NU_Task_Information(&t, name, &status, &scheduled, &priority, &preempt, &slice,
                                      &base, &size, &minimum),
                  NU_SUCCESS);
        EXPECT_STREQ(name, "FIGURES");
        EXPECT_EQ(status, NU_SLEEP_SUSPEND);
        EXPECT_EQ(scheduled, 1u);
        EXPECT_EQ(priority, 42);
        EXPECT_EQ(preempt, NU_NO_PREEMPT);
        EXPECT_EQ(slice, 7u);
        EXPECT_EQ(base, stack);
        EXPECT_EQ(size, sizeof stack);
        EXPECT_LE(minimum, sizeof stack);
    });
}

// The scheduled count grows every time the task is given the CPU, whoever ran in between.
TEST(KernelInfo, ScheduledCountGrowsEachTimeTheTaskGetsTheCpu) {
    // Expected count 4: the first run plus one wake-up after each of three sleeps; the task then
    // suspends itself for good.
    static NU_TASK t;
    Boot([] {
        Spawn(&t, "COUNTED", 10, [] {
            for (int i = 0; i < 3; ++i)
                NU_Sleep(1);
            NU_Suspend_Task(&t);
        });
    });
    SIM_Advance(10);
    UNSIGNED scheduled = 0;
    OnCpu([&] {
        NU_Task_Information(&t, nullptr, nullptr, &scheduled, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr);
    });
    EXPECT_EQ(scheduled, 4u);
}

// Waiters of priority 30 then 20 wait on objects that serve by priority.
TEST(KernelInfo, ObjectFiguresShowContentsAndWaiters) {
    static NU_TASK low, high;
    static UNSIGNED area[10];
    Boot([] {
        // Ten words of storage, variable-size messages of up to four words, waiters served by
        // priority.
        NU_Create_Queue(&g_queue, "QUEUE", area, 10, NU_VARIABLE_SIZE, 4, NU_PRIORITY);
        NU_Create_Semaphore(&g_semaphore, "SEM", 0, NU_PRIORITY);
        // LOW (30) starts waiting first; HIGH (20) sleeps a tick and waits second, yet heads the
        // list by priority.
        for (NU_TASK* t : {&low, &high}) {
            Spawn(t, "WAITER", t == &low ? 30 : 20, [t] {
                if (t == &high)
                    NU_Sleep(1);
                UNSIGNED m[4], n;
                NU_Receive_From_Queue(&g_queue, m, 4, &n, NU_SUSPEND);
                NU_Obtain_Semaphore(&g_semaphore, NU_SUSPEND);
            });
        }
    });
    SIM_Advance(1);
    OnCpu([] {
        char name[NU_MAX_NAME + 1];
        VOID* start = nullptr;
        UNSIGNED size = 0, available = 0, messages = 0, message_size = 0, waiting = 0;
        OPTION type = 0, order = 0;
        NU_TASK* first = nullptr;
        EXPECT_EQ(NU_Queue_Information(&g_queue, name, &start, &size, &available, &messages, &type,
                                       &message_size, &order, &waiting, &first),
                  NU_SUCCESS);
        EXPECT_STREQ(name, "QUEUE");
        EXPECT_EQ(start, area);
        EXPECT_EQ(size, 10u);
        EXPECT_EQ(available, 10u);
        EXPECT_EQ(messages, 0u);
        EXPECT_EQ(type, NU_VARIABLE_SIZE);
        EXPECT_EQ(message_size, 4u);
        EXPECT_EQ(order, NU_PRIORITY);
        EXPECT_EQ(waiting, 2u);
        EXPECT_EQ(first, &high);

        // The first two messages go to the waiters, the third stays.
        UNSIGNED m[] = {1, 2, 3};
        NU_Send_To_Queue(&g_queue, m, 1, NU_NO_SUSPEND);
        NU_Send_To_Queue(&g_queue, m, 2, NU_NO_SUSPEND);
        NU_Send_To_Queue(&g_queue, m, 3, NU_NO_SUSPEND);
        const QueueFigures f = FiguresOf(&g_queue);
        EXPECT_EQ(f.available, 6u);
        EXPECT_EQ(f.messages, 1u);
        EXPECT_EQ(f.waiting.tasks, 0u);
        EXPECT_EQ(f.waiting.first, nullptr);
    });
    OnCpu([] {
        // count is preset to 9 so the check proves the service wrote 0.
        UNSIGNED count = 9, waiting = 0;
        OPTION order = 0;
        NU_TASK* first = nullptr;
        EXPECT_EQ(NU_Semaphore_Information(&g_semaphore, nullptr, &count, &order, &waiting, &first),
                  NU_SUCCESS);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(order, NU_PRIORITY);
        EXPECT_EQ(waiting, 2u);
        EXPECT_EQ(first, &high);
        // Both waiters have moved on to the semaphore, where HIGH again comes first.
        EXPECT_EQ(StatusOf(&low), NU_SEMAPHORE_SUSPEND);
    });
}

} // namespace
