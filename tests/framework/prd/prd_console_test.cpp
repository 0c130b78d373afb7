// PRD's console command "reset all".

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "framework/mop/mop.h"
#include "framework/prd/prd_fixture.h"

namespace {

using namespace prd_test;

constexpr int kStillRunning = 99;

bool EndedByTheFirmware(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) != kStillRunning;
}

// The boards get three seconds (60 ticks) for their reset before the
// firmware ends; it never comes back to complete the command.
TEST(PrdConsoleDeathTest, ResetAllEndsTheFirmwareAfterSixtyTicks) {
    EXPECT_EXIT(
        {
            static NU_TASK task;
            BootPrd([] { Spawn(&task, "RESET", 100, [] { PRDMOP_ResetAll(MOP_LOCAL_CONSOLE); }); });
            SIM_Advance(59);
            std::fputs("running at 59\n", stderr);
            SIM_Advance(1);
            std::fputs("running at 60\n", stderr);
            std::_Exit(kStillRunning);
        },
        EndedByTheFirmware, "running at 59\n$");
}

} // namespace
