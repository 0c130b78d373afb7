// NUC start-up: the system pool, the start-up phase flag and the registration.

#include <cstring>

#include "framework/err/err.h"
#include "framework/nuc/nuc_fixture.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"

namespace {

using namespace nuc_test;

// Runs the query inside OnCpu, like the kernel queries elsewhere in these tests, and hands the
// flag back through the captured local.
bool PhaseNow() {
    bool phase = false;
    OnCpu([&] { phase = NUC_InitPhaseQuery(); });
    return phase;
}

TEST(NucInit, StartupPhaseEndsOnTheFirstTick) {
    static bool during_startup = false;
    // The flag is sampled inside the start-up routine, right after NUC_Initialize. It must still
    // read true once every task has run to idle with no tick yet, and false after one tick of
    // simulated time.
    BootNuc([] { during_startup = NUC_InitPhaseQuery(); });
    EXPECT_TRUE(during_startup);
    SIM_RunUntilIdle();
    EXPECT_TRUE(PhaseNow());
    SIM_Advance(1);
    EXPECT_FALSE(PhaseNow());
}

TEST(NucInit, SystemPoolIsBuiltOverTheFirstFreeMemory) {
    // A sentinel just past the pool. The last pool check fails if initialisation writes beyond
    // NUC_SYSMEM_BYTES.
    g_memory[NUC_SYSMEM_BYTES] = 0x55;
    HOST_ConsoleCaptureBegin();
    static std::string printed;
    // The capture is taken inside the start-up routine, so it holds only what MON_MopOutputInit
    // and NUC_Initialize printed.
    BootNuc([] { printed = HOST_ConsoleCaptureTake(); });

    // The kernel's release text, on a line of its own, is all NUC prints.
    EXPECT_EQ(std::string(NU_Release_Information()) + "\n", printed);

    char name[NU_MAX_NAME + 1] = {};
    VOID* start = nullptr;
    UNSIGNED size = 0, unit = 0, available = 0;
    OPTION order = 0;
    OnCpu([&] {
        NU_Memory_Pool_Information(NUC_SystemPoolGet(), name, &start, &size, &unit, &available,
                                   &order, nullptr, nullptr);
    });
    EXPECT_STREQ("SYSMEM", name);
    EXPECT_EQ(static_cast<VOID*>(g_memory), start);
    EXPECT_EQ(512000u, size);
    EXPECT_EQ(64u, unit);
    EXPECT_EQ(NU_FIFO, order);
    EXPECT_EQ(0x55, g_memory[NUC_SYSMEM_BYTES]) << "the fill stops at the pool's end";

    // Untouched pool memory reads 0xAA.
    void* block = nullptr;
    // A fresh 4000-byte block from the pool. ASSERT stops at the first wrong byte, so a bad fill
    // reports one index instead of thousands.
    OnCpu([&] { UTL_BufferAlloc(&block, 4000, 0); });
    const auto* bytes = static_cast<const u8*>(block);
    for (int i = 0; i < 4000; ++i) {
        ASSERT_EQ(0xAA, bytes[i]) << i;
    }
}

TEST(NucInit, StartupTimerIsAOneShotOfOneTick) {
    BootNuc();
    // There is room for four timers, but the count check expects exactly one, so any other timer
    // created during start-up fails the test.
    NU_TIMER* timers[4] = {};
    char name[NU_MAX_NAME + 1] = {};
    OPTION enable = 0;
    UNSIGNED initial = 0, reschedule = 99;
    UNSIGNED count = 0;
    OnCpu([&] {
        count = NU_Timer_Pointers(timers, 4);
        NU_Timer_Information(timers[0], name, &enable, nullptr, nullptr, &initial, &reschedule);
    });
    ASSERT_EQ(1u, count);
    EXPECT_STREQ("INITFLAG", name);
    EXPECT_EQ(NU_ENABLE_TIMER, enable);
    // One tick, with no reschedule, matches the single tick after which the phase flag reads false
    // in the first test.
    EXPECT_EQ(1u, initial);
    EXPECT_EQ(0u, reschedule);
}

TEST(NucInit, RegistersItselfAndItsErrors) {
    BootNuc();
    SubsystemInfo info = {};
    const char* text = nullptr;
    u32 category = 0;
    OnCpu([&] {
        // Subsystem 14 and the error entry are read in the CPU context. Their fields are checked
        // afterwards from the copies in info, text and category.
        EXPECT_EQ(0, PRD_SubsystemGetById(14, &info));
        EXPECT_EQ(0, ERR_ErrorInfoGet(NUC_MAP_TABLE_TOO_SMALL, &text, &category));
    });
    EXPECT_STREQ("NUC", info.code);
    EXPECT_STREQ("30-Jan-2004 Nucleus RTOS Support Subsystem", info.banner);
    EXPECT_EQ(1, info.major);
    EXPECT_EQ(36, info.minor);
    EXPECT_STREQ("Table is too small to hold all memory map entries", text);
    EXPECT_EQ(4u, category);
}

} // namespace
