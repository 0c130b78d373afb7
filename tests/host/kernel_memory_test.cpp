// Kernel: memory pools (first fit) and partition pools.

#include <cstring>

#include "host/kernel_fixture.h"

namespace {

using namespace kernel_test;

// Exercises the kernel's first-fit memory pool and its fixed-size partition pool, each from tasks
// started inside Boot and driven to completion by SIM_RunUntilIdle. Every test re-creates its pool
// over a static area at the start of Boot, so state left by an earlier test is overwritten, not
// relied on. Tasks allocate and free through the NU_ calls and check addresses, AvailableIn counts
// and statuses as they go. Failures seen by the Allocate helper, and any other Log call, land in
// g_log, which most tests expect to be empty at the end.
NU_MEMORY_POOL g_pool;
// Backing store shared by every memory-pool test; every count and address the tests derive from
// AvailableIn falls inside these 2048 bytes.
alignas(16) u8 g_area[2048];

// Never waits: a request the pool cannot meet at once is logged with its size and status, which
// makes the test's empty-g_log check fail.
void* Allocate(UNSIGNED size) {
    // Starts as nullptr, so a refused request that leaves it untouched still returns nullptr.
    void* block = nullptr;
    const STATUS s = NU_Allocate_Memory(&g_pool, &block, size, NU_NO_SUSPEND);
    if (s != NU_SUCCESS)
        Log("allocate " + Str(size) + ": " + Str(s));
    return block;
}

// Casts to a byte pointer so tests can do byte arithmetic on block addresses and write into blocks
// byte by byte.
u8* Bytes(void* p) {
    return static_cast<u8*>(p);
}

// ---- Memory pools --------------------------------------------------------------------------

TEST(KernelMemoryPool, FirstFitReusesTheLowestHoleThatIsLargeEnough) {
    // Static so the captureless lambdas handed to Boot and Spawn can name it.
    static NU_TASK t;
    Boot([] {
        // Minimum allocation of 16 bytes; NU_FIFO sets the order of suspended requesters.
        NU_Create_Memory_Pool(&g_pool, "POOL", g_area, sizeof g_area, 16, NU_FIFO);
        Spawn(&t, "T", 10, [] {
            void* a = Allocate(64);
            void* b = Allocate(64);
            void* c = Allocate(64);
            // In a fresh pool, first fit hands out consecutive blocks at rising addresses.
            EXPECT_LT(a, b);
            EXPECT_LT(b, c);
            for (void* p : {a, b, c}) {
                EXPECT_EQ(reinterpret_cast<uword>(p) % NU_MEMORY_ALIGN, 0u);
            }
            // Freeing b leaves a hole of exactly one 64-byte block between a and c, the lowest
            // hole that fits, so the next 64-byte request gets b back.
            NU_Deallocate_Memory(b);
            EXPECT_EQ(Allocate(64), b);
            NU_Deallocate_Memory(b);
            // A 16-byte request also fits b's hole and is placed at its start, splitting off what
            // remains as a smaller hole.
            void* small = Allocate(16);
            EXPECT_EQ(small, b);
            // 200 bytes do not fit the remainder of b's hole, so first fit skips it and takes
            // space past c.
            void* large = Allocate(200); // larger than b's hole
            EXPECT_GT(large, c);
            // The remainder left after splitting 16 off b's hole is still big enough for another
            // 16 bytes, so it lies between small and c.
            void* fills = Allocate(16); // what remains of b's hole
            EXPECT_GT(fills, small);
            EXPECT_LT(fills, c);
        });
    });
    SIM_RunUntilIdle();
    EXPECT_THAT(g_log, IsEmpty());
}

TEST(KernelMemoryPool, TinyRequestsTakeTheMinimumAllocation) {
    static NU_TASK t;
    // Set as the pool's minimum allocation: every request smaller than this is rounded up to it.
    constexpr UNSIGNED kMinimum = 100;
    Boot([] {
        NU_Create_Memory_Pool(&g_pool, "POOL", g_area, sizeof g_area, kMinimum, NU_FIFO);
        Spawn(&t, "T", 10, [] {
            const UNSIGNED before = AvailableIn(&g_pool);
            u8* first = Bytes(Allocate(1));
            // A 1-byte request costs at least the whole minimum plus the per-block overhead.
            EXPECT_GE(before - AvailableIn(&g_pool), kMinimum + NU_MEMORY_OVERHEAD);
            u8* second = Bytes(Allocate(1));
            // Writing all 100 bytes would overrun the next block's header if only 1 byte were
            // reserved, and the deallocations below would then fail.
            std::memset(first, 0x5A, kMinimum); // the whole minimum is the caller's
            EXPECT_GE(second - first, static_cast<long>(kMinimum + NU_MEMORY_OVERHEAD));
            EXPECT_EQ(NU_Deallocate_Memory(second), NU_SUCCESS);
            EXPECT_EQ(NU_Deallocate_Memory(first), NU_SUCCESS);
            // Both blocks returned restores the exact figure, so the rounding up leaks nothing.
            EXPECT_EQ(AvailableIn(&g_pool), before);
        });
    });
    SIM_RunUntilIdle();
    EXPECT_THAT(g_log, IsEmpty());
}

// Freed in an order that merges holes with the block before, the block after, and both.
TEST(KernelMemoryPool, FreedBlocksMergeBackIntoOne) {
    static NU_TASK t;
    Boot([] {
        NU_Create_Memory_Pool(&g_pool, "POOL", g_area, sizeof g_area, 16, NU_FIFO);
        Spawn(&t, "T", 10, [] {
            const UNSIGNED initial = AvailableIn(&g_pool);
            void* blocks[6];
            // The 1-byte request is rounded up to the 16-byte minimum.
            const UNSIGNED sizes[] = {40, 100, 16, 300, 64, 1};
            for (int i = 0; i < 6; ++i)
                blocks[i] = Allocate(sizes[i]);
            // Trace: freeing 1 and 3 leaves two lone holes; 0 joins hole 1 after it; 2 joins 0–1
            // before and 3 after; 5 joins the free tail after it; 4 joins 0–3 before and 5–tail
            // after, leaving a single hole.
            for (int i : {1, 3, 0, 2, 5, 4}) {
                EXPECT_EQ(NU_Deallocate_Memory(blocks[i]), NU_SUCCESS) << "block " << i;
            }
            EXPECT_EQ(AvailableIn(&g_pool), initial);
            // Only a fully merged pool can meet a request of everything minus one block's
            // overhead; it starts where the first block did, at the pool's start.
            void* whole = Allocate(initial - NU_MEMORY_OVERHEAD);
            EXPECT_EQ(whole, blocks[0]);
            EXPECT_EQ(AvailableIn(&g_pool), 0u);
            NU_Deallocate_Memory(whole);
            EXPECT_EQ(AvailableIn(&g_pool), initial);
        });
    });
    SIM_RunUntilIdle();
    EXPECT_THAT(g_log, IsEmpty());
}

TEST(KernelMemoryPool, ExhaustedPoolRefusesWithoutWaiting) {
    static NU_TASK t;
    Boot([] {
        NU_Create_Memory_Pool(&g_pool, "POOL", g_area, sizeof g_area, 16, NU_FIFO);
        Spawn(&t, "T", 10, [] {
            const UNSIGNED initial = AvailableIn(&g_pool);
            UNSIGNED blocks = 0;
            void* block;
            // Fills the pool with 64-byte blocks until the first refusal.
            while (NU_Allocate_Memory(&g_pool, &block, 64, NU_NO_SUSPEND) == NU_SUCCESS)
                ++blocks;
            // Each block costs 64 plus the overhead, and the pool fits exactly as many as whole
            // units of that cost divide its initial space.
            EXPECT_EQ(blocks, initial / (64 + NU_MEMORY_OVERHEAD));
            // Preset to a non-null address so the next check proves that a refusal writes nullptr.
            block = g_area;
            // With NU_NO_SUSPEND an exhausted pool answers NU_NO_MEMORY at once.
            EXPECT_EQ(NU_Allocate_Memory(&g_pool, &block, 64, NU_NO_SUSPEND), NU_NO_MEMORY);
            EXPECT_EQ(block, nullptr);
        });
    });
    SIM_RunUntilIdle();
}

// A waiter for two blocks' worth is served once two neighbours are free again.
TEST(KernelMemoryPool, WaiterIsServedWhenFreedNeighboursMakeRoom) {
    static NU_TASK waiter, freer;
    static std::vector<void*> blocks;
    Boot([] {
        NU_Create_Memory_Pool(&g_pool, "POOL", g_area, sizeof g_area, 16, NU_FIFO);
        void* block;
        // Boot fills the pool completely before either task runs, so the waiter must suspend.
        while (NU_Allocate_Memory(&g_pool, &block, 64, NU_NO_SUSPEND) == NU_SUCCESS) {
            blocks.push_back(block);
        }
        Spawn(&waiter, "WAITER", 10, [] {
            void* got = nullptr;
            const STATUS s =
                NU_Allocate_Memory(&g_pool, &got, 64 + 64 + NU_MEMORY_OVERHEAD, NU_SUSPEND);
            Log("waiter " + Str(s) + (got == blocks[2] ? " at the freed pair" : " elsewhere"));
        });
        Spawn(&freer, "FREER", 20, [] {
            // One block alone is too small, so the waiter stays suspended.
            NU_Deallocate_Memory(blocks[2]);
            Log("freed one");
            // Block 3 still sits between 2 and 4, so the two holes cannot merge.
            NU_Deallocate_Memory(blocks[4]);
            Log("freed two apart");
            // Freeing 3 joins 2, 3 and 4 into a hole starting at blocks[2]; the waiter, priority
            // 10 against the freer's 20, is served and runs before the freer logs.
            NU_Deallocate_Memory(blocks[3]);
            Log("freed the middle");
        });
    });
    SIM_RunUntilIdle();
    EXPECT_THAT(g_log, ElementsAre("freed one", "freed two apart", "waiter 0 at the freed pair",
                                   "freed the middle"));
}

TEST(KernelMemoryPool, RefusesPointersItDidNotHandOut) {
    static NU_TASK t;
    Boot([] {
        NU_Create_Memory_Pool(&g_pool, "POOL", g_area, sizeof g_area, 16, NU_FIFO);
        Spawn(&t, "T", 10, [] {
            u8* a = Bytes(Allocate(64));
            Allocate(64);
            const UNSIGNED available = AvailableIn(&g_pool);
            UNSIGNED local = 0;
            // Refused: null, an address outside the pool, an address inside a live block, and a
            // block already freed.
            EXPECT_EQ(NU_Deallocate_Memory(nullptr), NU_INVALID_POINTER);
            EXPECT_EQ(NU_Deallocate_Memory(&local), NU_INVALID_POINTER);
            EXPECT_EQ(NU_Deallocate_Memory(a + 16), NU_INVALID_POINTER);
            // The refused calls leave the pool's figures untouched.
            EXPECT_EQ(AvailableIn(&g_pool), available);
            EXPECT_EQ(NU_Deallocate_Memory(a), NU_SUCCESS);
            EXPECT_EQ(NU_Deallocate_Memory(a), NU_INVALID_POINTER);
            // Only the one valid free counts: one block plus its overhead.
            EXPECT_EQ(AvailableIn(&g_pool), available + 64 + NU_MEMORY_OVERHEAD);
        });
    });
    SIM_RunUntilIdle();
    EXPECT_THAT(g_log, IsEmpty());
}

// ---- Partition pools -----------------------------------------------------------------------

NU_PARTITION_POOL g_partitions;
// Sized with NU_PartitionFootprint for five 64-byte partitions.
alignas(16) u8 g_partition_area[5 * NU_PartitionFootprint(64)];

struct PartitionCase {
    UNSIGNED partition_size;
    // Bytes handed to NU_Create_Partition_Pool; count is how many partitions the pool is expected
    // to make of them.
    UNSIGNED area; // bytes
    UNSIGNED count;
};

// Lets googletest print the case readably in failure messages.
void PrintTo(const PartitionCase& c, std::ostream* os) {
    *os << c.partition_size << "-byte partitions in " << c.area << " bytes";
}

class KernelPartitionPoolSize : public ::testing::TestWithParam<PartitionCase> {};

TEST_P(KernelPartitionPoolSize, HoldsAsManyPartitionsAsTheAreaAllows) {
    // Copied from GetParam into a static so the captureless task lambdas can read it.
    static PartitionCase c;
    static NU_TASK t;
    c = GetParam();
    Boot([] {
        NU_Create_Partition_Pool(&g_partitions, "PARTS", g_partition_area, c.area, c.partition_size,
                                 NU_FIFO);
        Spawn(&t, "T", 10, [] {
            EXPECT_EQ(AvailableIn(&g_partitions), c.count);
            std::vector<u8*> parts;
            void* part = nullptr;
            while (NU_Allocate_Partition(&g_partitions, &part, NU_NO_SUSPEND) == NU_SUCCESS) {
                // Fills each partition with its own index, so any overlap between two partitions
                // shows as a wrong byte below.
                std::memset(part, static_cast<int>(parts.size()), c.partition_size);
                parts.push_back(Bytes(part));
            }
            // A refused allocation writes nullptr into the out pointer.
            EXPECT_EQ(part, nullptr);
            EXPECT_EQ(NU_Allocate_Partition(&g_partitions, &part, NU_NO_SUSPEND), NU_NO_PARTITION);
            ASSERT_EQ(parts.size(), c.count);
            UNSIGNED allocated = 0;
            // Every out parameter but the allocated count is nullptr.
            NU_Partition_Pool_Information(&g_partitions, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, &allocated, nullptr, nullptr, nullptr);
            EXPECT_EQ(allocated, c.count);
            for (UNSIGNED i = 0; i < parts.size(); ++i) {
                EXPECT_GE(parts[i], g_partition_area);
                EXPECT_LE(parts[i] + c.partition_size, g_partition_area + c.area);
                for (UNSIGNED k = 0; k < c.partition_size; ++k)
                    ASSERT_EQ(parts[i][k], i);
                EXPECT_EQ(NU_Deallocate_Partition(parts[i]), NU_SUCCESS);
            }
            EXPECT_EQ(AvailableIn(&g_partitions), c.count);
        });
    });
    SIM_RunUntilIdle();
}

// Cases: an exact multiple of the footprint gives 5; one byte short gives 4, since a partial
// footprint makes no partition; the sizes 30 and 1 each fill their area exactly.
INSTANTIATE_TEST_SUITE_P(, KernelPartitionPoolSize,
                         ::testing::Values(PartitionCase{64, 5 * NU_PartitionFootprint(64), 5},
                                           PartitionCase{64, 5 * NU_PartitionFootprint(64) - 1, 4},
                                           PartitionCase{30, 3 * NU_PartitionFootprint(30), 3},
                                           PartitionCase{1, 7 * NU_PartitionFootprint(1), 7}),
                         [](const auto& info) {
                             // Names each instance after its size and count, for example
                             // Size64Count4.
                             return "Size" + Str(info.param.partition_size) + "Count" +
                                    Str(info.param.count);
                         });

TEST(KernelPartitionPool, WaiterGetsTheFreedPartition) {
    static NU_TASK waiter, freer;
    static void* parts[2];
    Boot([] {
        // Area for exactly two partitions, both taken in Boot, so the waiter suspends.
        NU_Create_Partition_Pool(&g_partitions, "PARTS", g_partition_area,
                                 2 * NU_PartitionFootprint(64), 64, NU_FIFO);
        for (void*& p : parts)
            NU_Allocate_Partition(&g_partitions, &p, NU_NO_SUSPEND);
        Spawn(&waiter, "WAITER", 10, [] {
            void* got = nullptr;
            const STATUS s = NU_Allocate_Partition(&g_partitions, &got, NU_SUSPEND);
            // Priority 10 beats the freer's 20, so the freed partition goes straight to the
            // waiter, which logs before the freer does.
            Log("waiter " + Str(s) + (got == parts[1] ? " got the freed one" : " got another"));
        });
        Spawn(&freer, "FREER", 20, [] {
            Log("free " + Str(NU_Deallocate_Partition(parts[1])));
            // 0, because the freed partition went to the waiter instead of back into the pool.
            Log("available " + Str(AvailableIn(&g_partitions)));
        });
    });
    SIM_RunUntilIdle();
    EXPECT_THAT(g_log, ElementsAre("waiter 0 got the freed one", "free 0", "available 0"));
}

TEST(KernelPartitionPool, RefusesPointersItDidNotHandOut) {
    static NU_TASK t;
    Boot([] {
        // The whole area: five 64-byte partitions.
        NU_Create_Partition_Pool(&g_partitions, "PARTS", g_partition_area, sizeof g_partition_area,
                                 64, NU_FIFO);
        Spawn(&t, "T", 10, [] {
            void* a = nullptr;
            void* b = nullptr;
            NU_Allocate_Partition(&g_partitions, &a, NU_NO_SUSPEND);
            NU_Allocate_Partition(&g_partitions, &b, NU_NO_SUSPEND);
            UNSIGNED local = 0;
            EXPECT_EQ(NU_Deallocate_Partition(nullptr), NU_INVALID_POINTER);
            EXPECT_EQ(NU_Deallocate_Partition(&local), NU_INVALID_POINTER);
            // An address inside a live partition is refused like one that was never handed out.
            EXPECT_EQ(NU_Deallocate_Partition(Bytes(a) + 8), NU_INVALID_POINTER);
            // 5 partitions minus the two still held; the refused calls changed nothing.
            EXPECT_EQ(AvailableIn(&g_partitions), 3u);
            EXPECT_EQ(NU_Deallocate_Partition(a), NU_SUCCESS);
            EXPECT_EQ(NU_Deallocate_Partition(a), NU_INVALID_POINTER);
            EXPECT_EQ(AvailableIn(&g_partitions), 4u);
        });
    });
    SIM_RunUntilIdle();
}

} // namespace
