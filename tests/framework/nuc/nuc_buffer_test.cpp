// UTL's memory functions over the system pool.

#include <cstring>

#include "framework/nuc/nuc_fixture.h"
#include "framework/utl/utl.h"

namespace {

using namespace nuc_test;

UNSIGNED SystemAvailable() {
    UNSIGNED available = 0;
    // Reads the system pool's free bytes on the simulated CPU.
    OnCpu([&] { available = AvailableIn(NUC_SystemPoolGet()); });
    return available;
}

TEST(NucBuffer, BlocksComeFromTheSystemPoolAndGoBack) {
    BootNuc();
    const UNSIGNED initial = SystemAvailable();
    void* block = nullptr;
    OnCpu([&] { EXPECT_EQ(0, UTL_BufferAlloc(&block, 1000, 0)); });
    // The block must lie wholly inside g_memory, the NUC_SYSMEM_BYTES system area.
    EXPECT_GE(static_cast<u8*>(block), g_memory);
    EXPECT_LE(static_cast<u8*>(block) + 1000, g_memory + NUC_SYSMEM_BYTES);
    EXPECT_LT(SystemAvailable(), initial);
    OnCpu([&] { EXPECT_EQ(0, UTL_BufferFree(block)); });
    // Freeing restores exactly what the allocation took.
    EXPECT_EQ(initial, SystemAvailable());
}

TEST(NucBuffer, FallocFillsTheWholeBlock) {
    BootNuc();
    void* block = nullptr;
    OnCpu([&] {
        // Dirty the block first, so that the fill is seen over other bytes than 0xAA.
        UTL_BufferAlloc(&block, 100, 0);
        std::memset(block, 0, 100);
        UTL_BufferFree(block);
        UTL_BufferFalloc(&block, 100, 0, 0xAA);
    });
    const auto* bytes = static_cast<const u8*>(block);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(0xAA, bytes[i]) << i;
    }
}

TEST(NucBuffer, WaitingForeverIsServedWhenMemoryComesBack) {
    static NU_TASK holder;
    static NU_TASK waiter;
    static void* held = nullptr;
    static void* got = nullptr;
    BootNuc([] {
        Spawn(&holder, "HOLDER", 10, [] {
            UTL_BufferAlloc(&held, 400000, 0);
            NU_Sleep(5);
            UTL_BufferFree(held);
        });
        // The waiter passes -1 and is expected to wait without limit: it stays in
        // NU_MEMORY_SUSPEND until the holder frees its 400000 bytes after 5 ticks, then receives
        // that very block.
        Spawn(&waiter, "WAITER", 20, [] { UTL_BufferAlloc(&got, 400000, -1); });
    });
    SIM_RunUntilIdle();
    EXPECT_EQ(nullptr, got);
    EXPECT_EQ(NU_MEMORY_SUSPEND, TaskStatus(&waiter));
    SIM_Advance(5);
    EXPECT_EQ(held, got);
}

TEST(NucBufferDeathTest, FailuresStopTheFirmware) {
    // threadsafe makes each child re-run the test binary, as gtest advises when threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(BootNuc([] {
                    void* first = nullptr;
                    void* second = nullptr;
                    // The second non-waiting 400000-byte request cannot be met while the first is
                    // held, and that failure is expected to be fatal.
                    UTL_BufferAlloc(&first, 400000, 0);
                    UTL_BufferAlloc(&second, 400000, 0);
                }),
                ::testing::ExitedWithCode(1), "Firmware Error Detected");
    EXPECT_EXIT(BootNuc([] {
                    static u8 not_from_the_pool[64];
                    // Freeing a pointer that did not come from the pool is expected to be fatal.
                    UTL_BufferFree(not_from_the_pool);
                }),
                ::testing::ExitedWithCode(1), "Firmware Error Detected");
}

} // namespace
