// Data-path interrupts and latches: registration, dispatch of the lowest
// pending source with its acknowledge and count, the latch routine, and the
// simulated "TPG Complete" interrupt driven by the simulated clock.

#include <gtest/gtest.h>

#include <string>

#include "board/lca/lca.h"
#include "host/board.h"
#include "host/kernel.h"
#include "host/lca_model.h"
#include "support/console_harness.h"

namespace {

using Block = HostBoardBlock;

u16 Status() {
    return HOST_BoardRead16(Block::LcaInterrupt, HOST_LCA_IRQ_STATUS);
}

int g_calls[LCA_IRQ_SOURCES];
template <int N> void Count() {
    ++g_calls[N];
}

void BootLca() {
    console_test::Boot({}, LCA_Initialize);
    console_test::InTask([] { MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER); });
}

TEST(LcaIrq, RegistrationRefusesBadIndexAndTakenSlot) {
    BootLca();
    EXPECT_EQ(LCA_IrqCallbackRegister(16, 0x0001, Count<0>, "BAD"), LCA_IRQ_REGISTER_FAILED);
    EXPECT_EQ(LCA_IrqCallbackRegister(3, 0x0004, Count<3>, "Edge Detect"), 0);
    EXPECT_EQ(LCA_IrqCallbackRegister(3, 0x0004, Count<3>, "Edge Detect"), LCA_IRQ_REGISTER_FAILED);
    LcaIrqCallback previous = nullptr;
    EXPECT_EQ(LCA_IrqCallbackReplace(3, 0x0004, Count<5>, "CRG", &previous), 0);
    EXPECT_EQ(previous, &Count<3>);
    EXPECT_EQ(LCA_IrqCallbackReplace(16, 0x0004, Count<5>, "CRG", nullptr),
              LCA_IRQ_REGISTER_FAILED);
    u16 successes = 0;
    u16 failures = 0;
    LCA_IrqTableGet(&successes, &failures);
    EXPECT_EQ(successes, 2); // the latch source and source 3; replacing a taken slot adds none
    EXPECT_EQ(failures, 3);
}

// With sources 3 and 5 pending one interrupt serves source 3 only and
// acknowledges only its bit; the next serves source 5.
TEST(LcaIrq, OneInterruptServesTheLowestPendingSource) {
    BootLca();
    LCA_IrqCallbackRegister(3, 0x0004, Count<3>, "Edge Detect");
    LCA_IrqCallbackRegister(5, 0x1000, Count<5>, "Swath Complete");
    HOST_LcaIrqPendingSet(0x1004);
    HOST_InterruptRaise(LCA_VECTOR);
    console_test::Advance(0);
    EXPECT_EQ(g_calls[3], 1);
    EXPECT_EQ(g_calls[5], 0);
    EXPECT_EQ(Status(), 0x1000);
    HOST_InterruptRaise(LCA_VECTOR);
    console_test::Advance(0);
    EXPECT_EQ(g_calls[5], 1);
    EXPECT_EQ(Status(), 0);
    // Nothing pending: nothing is called, and the debug register shows no
    // source and bit 6 clear once the routine is done.
    HOST_InterruptRaise(LCA_VECTOR);
    console_test::Advance(0);
    EXPECT_EQ(g_calls[3] + g_calls[5], 2);
    EXPECT_EQ(LCA_FirmwareDebugGet() & 0xF040, 0);

    u16 successes = 0;
    u16 failures = 0;
    const LcaIrqEntry* table = LCA_IrqTableGet(&successes, &failures);
    EXPECT_EQ(table[3].count, 1u);
    EXPECT_EQ(table[5].count, 1u);
}

u16 g_seen_debug;
void DebugSeen() {
    g_seen_debug = LCA_FirmwareDebugGet();
}

TEST(LcaIrq, DebugRegisterShowsTheSourceOnlyWhileItIsServed) {
    BootLca();
    LCA_IrqCallbackRegister(4, 0x0200, DebugSeen, "TPG Complete");
    LCA_FirmwareDebugSet(0x0005);
    HOST_LcaIrqPendingSet(0x0200);
    HOST_InterruptRaise(LCA_VECTOR);
    console_test::Advance(0);
    EXPECT_EQ(g_seen_debug, 0x0045); // low byte written back, bit 6 still set
    EXPECT_EQ(LCA_FirmwareDebugGet(), 0x0005);
}

TEST(LcaIrq, StatusRegisterClearsTheBitsWrittenAsOnes) {
    HOST_LcaIrqPendingSet(0x8201);
    LCA_IrqAcknowledge(0x0201);
    EXPECT_EQ(Status(), 0x8000);
    LCA_IrqAcknowledge(0x0000);
    EXPECT_EQ(Status(), 0x8000);
}

// ---- Latches
// --------------------------------------------------------------------------------------

u32 LatchWord(u16 index) {
    return HOST_BoardRead32(Block::LcaLatch, index * 16);
}

u16 g_latch_index = 0xFFFF;
u16 g_latch_position16;
u32 g_latch_position32;
void LatchSeen(u16 index, u16 position16, u32 position32) {
    g_latch_index = index;
    g_latch_position16 = position16;
    g_latch_position32 = position32;
}

TEST(LcaLatch, SetupProgramsSensorEdgeAndEnable) {
    BootLca();
    HOST_BoardWrite32(Block::LcaLatch, 13 * 16, 0x00000010);
    EXPECT_EQ(LCA_LatchSetup(13, 21, true, true, nullptr), 0);
    EXPECT_EQ(LatchWord(13), (21u << 20) | 0x0C);
    u16 sensor = 0;
    bool rising = false;
    bool enabled = false;
    EXPECT_EQ(LCA_LatchSensorGet(13, &sensor), 0);
    EXPECT_EQ(sensor, 21);
    EXPECT_EQ(LCA_LatchEdgeGet(13, &rising), 0);
    EXPECT_TRUE(rising);
    EXPECT_EQ(LCA_LatchEnableSet(13, false), 0);
    EXPECT_EQ(LCA_LatchEnableGet(13, &enabled), 0);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(LCA_LatchReset(13), 0);
    EXPECT_EQ(LatchWord(13), 0u);
}

TEST(LcaLatch, BadIndexAndSensorAboveThirtyOneAreRefused) {
    BootLca();
    bool enabled = true;
    EXPECT_EQ(LCA_LatchEnableGet(16, &enabled), LCA_INVALID_LATCH);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(LCA_LatchSetup(16, 1, true, true, nullptr), LCA_INVALID_LATCH);
    EXPECT_EQ(LCA_LatchReset(16), LCA_INVALID_LATCH);
    LCA_LatchSetup(2, 7, false, true, nullptr);
    EXPECT_EQ(LCA_LatchSetup(2, 33, true, true, nullptr), LCA_NOT_SUPPORTED);
    u16 sensor = 0;
    LCA_LatchSensorGet(2, &sensor);
    EXPECT_EQ(sensor, 7); // unchanged, not sensor 1
    EXPECT_EQ(LatchWord(2), (7u << 20) | 0x04);
}

// The latch source (8, mask 0x0001) is registered and enabled at start-up;
// its routine disables a latched latch and tells its callback.
TEST(LcaLatch, LatchInterruptNotifiesAndDisablesTheLatch) {
    BootLca();
    EXPECT_EQ(LCA_IrqMaskGet() & 0x0001, 0x0001);
    LCA_LatchSetup(14, 3, true, true, LatchSeen);
    LCA_LatchSetup(15, 4, true, true, LatchSeen);
    HOST_BoardWrite32(Block::LcaLatch, 14 * 16, LatchWord(14) | 0x02);
    HOST_BoardWrite16(Block::LcaLatch, 14 * 16 + 6, 0x1234);
    HOST_BoardWrite32(Block::LcaLatch, 14 * 16 + 8, 0x00ABCDEF);
    HOST_LcaIrqPendingSet(0x0001);
    HOST_InterruptRaise(LCA_VECTOR);
    console_test::Advance(0);
    EXPECT_EQ(g_latch_index, 14);
    EXPECT_EQ(g_latch_position16, 0x1234);
    EXPECT_EQ(g_latch_position32, 0x00ABCDEFu);
    EXPECT_EQ(LatchWord(14), (3u << 20) | 0x08);
    EXPECT_EQ(LatchWord(15), (4u << 20) | 0x0C); // not latched: untouched
}

// ---- The simulated interrupt
// ---------------------------------------------------------------------

TEST(LcaSim, TpgCompleteRunsEveryFourHundredMillisecondsWhileEnabled) {
    BootLca();
    LCA_IrqCallbackRegister(4, 0x0200, Count<4>, "TPG Complete");
    console_test::Advance(40);
    EXPECT_EQ(g_calls[4], 0); // not enabled: never
    LCA_IrqMaskModify(0xFFFF, 0x0200);
    console_test::Advance(40); // two seconds: five periods
    EXPECT_EQ(g_calls[4], 5);
    LCA_IrqMaskModify(static_cast<u16>(~0x0200), 0);
    console_test::Advance(40);
    EXPECT_EQ(g_calls[4], 5);
    const std::string out = console_test::Run("lca irq");
    EXPECT_NE(out.find("04  0200  off         5  TPG Complete\n"), std::string::npos) << out;
}

} // namespace
