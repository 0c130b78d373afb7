// Callers of data path control that overlap: each gets its own answer.

#include <gtest/gtest.h>

#include <string>

#include "host/kernel.h"
#include "plot/dpc/dpc.h"
#include "plot/dpc/dpc_fixture.h"
#include "plot/dpc/dpc_private.h"

namespace {

// The transfer record that StartTask hands to DPC_TransferStart by pointer. Each test fills it
// before spawning the task, so the task reads the padded record. The two statuses start at 0xFFFF
// so that a call which has not yet returned can be told apart from an answer of 0.
DPC_TransferRecord g_record;
u16 g_start_status = 0xFFFF;
u16 g_end_status = 0xFFFF;

void Completed(u16) {}

// A caller task beside the console: a plot's data task starting a transfer
// with leading padding, or one ending it.
NU_TASK g_tasks[2];
alignas(16) u8 g_stacks[2][4096];

void StartTask(UNSIGNED, VOID*) {
    g_start_status = DPC_TransferStart(&g_record, 0, 1, Completed, nullptr);
}

void EndTask(UNSIGNED, VOID*) {
    g_end_status = DPC_TransferEnd();
}

// The lambda given to console_test::InTask captures nothing, so the slot, name and entry reach it
// through static locals set just before the call.
void Spawn(int slot, const char* name, void (*entry)(UNSIGNED, VOID*)) {
    static int s_slot;
    static const char* s_name;
    static void (*s_entry)(UNSIGNED, VOID*);
    s_slot = slot;
    s_name = name;
    s_entry = entry;
    console_test::InTask([] {
        // Nucleus creates the task at priority 100, preemptible and started at once, on its own
        // 4096-byte stack from g_stacks.
        NU_Create_Task(&g_tasks[s_slot], s_name, s_entry, 0, nullptr, g_stacks[s_slot],
                       sizeof g_stacks[s_slot], 100, 0, NU_PREEMPT, NU_START);
    });
}

// Leading and pre-pad lines of 200 make a start wait for its padding, which leaves a window in
// which another caller can overlap it.
DPC_TransferRecord PaddedRecord() {
    DPC_TransferRecord r = dpc_test::ConsoleRecord();
    r.NoOrthoPad = 1;
    r.LeadingNullScanLines = 200;
    r.PrePadScanLines = 200;
    return r;
}

// The console's start arrives while the plot's start is still padding. The plot's start must get
// 0, the console must print the refusal code 34350, and the first transfer must stay in progress.
TEST(DpcAnswers, AConsoleStartDuringAPlotsStartGetsItsOwnRefusal) {
    dpc_test::BootDpc();
    g_record = PaddedRecord();
    Spawn(0, "TSTSTART", StartTask);
    const std::string console = console_test::Run("dpc start 5") + console_test::Advance(590);
    EXPECT_EQ(g_start_status, 0) << "the plot's start got the console's answer";
    EXPECT_NE(console.find("34350"), std::string::npos) << console;
    EXPECT_EQ(g_dpc.in_progress, 1);
}

TEST(DpcAnswers, AnEndDuringAStartWaitsForTheStartsAnswerAndEndsIt) {
    dpc_test::BootDpc();
    g_record = PaddedRecord();
    Spawn(0, "TSTSTART", StartTask);
    // One tick lets the start begin its padding before the end is spawned, so the end overlaps it.
    console_test::Advance(1);
    Spawn(1, "TSTEND", EndTask);
    console_test::Advance(590);
    EXPECT_EQ(g_start_status, 0);
    EXPECT_EQ(g_end_status, 0);
    EXPECT_EQ(g_dpc.in_progress, 0);
}

} // namespace
