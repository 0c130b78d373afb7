// The product start-up task "PRDSTRT " and its clean-up timer "PRDSTART".

#include "framework/prd/prd_fixture.h"
#include "framework/sta/sta.h"
#include "product/prdctp/prdctp.h"

namespace {

using namespace prd_test;

UNSIGNED g_available_before; // system pool before the task took its stack

// The steps of the list register the product's statistics.
void BootWithStartTask() {
    BootPrd([] {
        STA_Initialize();
        NU_Memory_Pool_Information(NUC_SystemPoolGet(), nullptr, nullptr, nullptr, nullptr,
                                   &g_available_before, nullptr, nullptr, nullptr);
        PRD_StartTaskCreate();
    });
}

// The list runs at once; with the start-up delays enabled, 30 and 10 ticks
// follow its second and third steps. Four ticks after the list is done the
// timer deletes the task and its stack goes back to the system pool.
TEST(PrdStartTask, RunsItsListThenIsDeletedFourTicksLater) {
    BootWithStartTask();
    NU_TASK* task = TaskNamed("PRDSTRT ");
    ASSERT_NE(nullptr, task);
    OPTION priority = 0;
    OnCpu([&] {
        NU_Task_Information(task, nullptr, nullptr, nullptr, &priority, nullptr, nullptr, nullptr,
                            nullptr, nullptr);
    });
    EXPECT_EQ(1, priority);
    EXPECT_LE(SystemAvailable() + 1024, g_available_before);
    const UNSIGNED list_ticks = PRDCTPUTIL_StartupDelaysEnabledGet() ? 40 : 0;

    if (list_ticks > 0) {
        SIM_Advance(list_ticks - 1);
        EXPECT_NE(NU_FINISHED, TaskStatus(TaskNamed("PRDSTRT ")));
        SIM_Advance(1);
    }
    EXPECT_EQ(NU_FINISHED, TaskStatus(TaskNamed("PRDSTRT ")));

    SIM_Advance(3);
    EXPECT_NE(nullptr, TaskNamed("PRDSTRT "));
    const UNSIGNED available = SystemAvailable();
    SIM_Advance(1);
    EXPECT_EQ(nullptr, TaskNamed("PRDSTRT "));
    EXPECT_LE(available + 1024, SystemAvailable());
}

} // namespace
