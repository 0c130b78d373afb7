// Start-up of the whole firmware: what the console shows, what is set up
// once the routine has run, and the real process started as an operator
// would start it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include <signal.h>
#include <sys/wait.h>

#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"
#include "host/kernel.h"
#include "support/firmware.h"
#include "support/firmware_process.h"

namespace {

// Opens with a newline, so after the "\n" the test appends to the kernel release text the console
// shows one empty line before this banner.
const std::string kOpening = "\n*** Initializing Firmware Subsystems ***\n";
// Each step code is followed by one space, in the order start-up prints them. The two store lines
// come right after "STG " because that step prints them before the next code. The last code,
// "MOPs", has no trailing space; the closing banner's leading newline ends the line.
const std::string kCodes =
    "NUC 376 MCE ERR URT MON "
    "MOP PRD MSG UTL STG "
    "\nBBRam Nvs Found: Addr:00000000h Size:16384 bytes VERIFIED OK\n"
    "Flash Nvs Found: P1:00000000h P2:00004000h Size:16384 bytes VERIFIED OK\n"
    "FWD PRM PST LCA "
    "376s MCEs ERRs URTs NUCs PRDs PSTs "
    "CAN SIF SIO DF1 IOS BOS SST STA HLT "
    "DPC HIF ZEH EHI DTL CRG RIF WMD GIM MIC MPC DRS SMC MDH MPI MDS "
    "OWB IBM DEB CTP VBS MOPs";
// The leading newline ends the line of step codes.
const std::string kClosing = "\n*** Firmware Subsystems Init Complete ***\n";
// The monitor task's first output, once tasks run.
const std::string kMonitorBanner = "\r\nNT-5981 Firmware Diagnostic Monitor\n"
                                   "Version: 1.08.18 Build No: 16147 Date: Jul 15 2005 08:44:07\n"
                                   "Built using Baseline #3037 - Mar 15 2004\n"
                                   "Machine Serial Number:  **Not Available**\n";
// The data path's start-up notice, printed through the monitor's output task.
const std::string kLcaNotice = "\r\nProgramming the LCA does not work under MS Simulation.\r\n";
// The product layer's start-up notice, printed the same way.
const std::string kCanBaud = "CAN Bus Baud Rate is 500KHz\n";
// The head manager's notice once the simulated head is up.
const std::string kHeadOnline = "Datalink: exposure head coming online (simulation mode)\n";

// The whole captured console is compared in one string, so an extra, missing or reordered line
// anywhere fails the test, not only a changed one.
TEST(Startup, ConsoleShowsTheKernelReleaseThenEveryStepCodeInOrderThenTheMonitorBanner) {
    firmware_test::Boot();
    // The release text comes from the kernel's own call rather than being written out, so this
    // test follows whatever release the kernel reports.
    const std::string expected = std::string(NU_Release_Information()) + "\n" + kOpening + kCodes +
                                 kClosing + kMonitorBanner + kLcaNotice + kCanBaud + kHeadOnline;
    EXPECT_EQ(firmware_test::ConsoleTake(), expected);
}

TEST(Startup, FirmwareIdentityIsSet) {
    firmware_test::Boot();
    // Value-initialised, so any field the query leaves untouched compares as zero.
    PRD_FirmwareInfo info{};
    // ASSERT rather than EXPECT: on a nonzero return the field checks below are skipped instead of
    // reading an unfilled struct.
    ASSERT_EQ(PRD_FirmwareInfoGet(&info), 0);
    EXPECT_STREQ(info.part_number, "5981");
    EXPECT_EQ(info.id, 0);
    EXPECT_STREQ(info.build_stamp, "Jul 15 2005 08:44:07 5981 Firmware");
    // These agree with the banner's "Version: 1.08.18": major 1, minor 8 (the "08"), revision 18.
    // The build stamp above repeats the banner's date.
    EXPECT_EQ(info.major, 1);
    EXPECT_EQ(info.minor, 8);
    EXPECT_EQ(info.reserved, 0u);
    EXPECT_EQ(info.revision, 18);
}

TEST(Startup, StartUpPhaseLastsUntilTheFirstTick) {
    firmware_test::Boot();
    EXPECT_TRUE(NUC_InitPhaseQuery());
    // One tick is enough to end the phase, so the flag must turn false on exactly the first
    // Advance.
    firmware_test::Advance(1);
    EXPECT_FALSE(NUC_InitPhaseQuery());
}

TEST(Startup, RconBufferPoolHoldsTwentyFreeBuffers) {
    firmware_test::Boot();
    NU_PARTITION_POOL* pools[16];
    // At most 16 pool pointers are fetched, and count says how many were filled. A RIF pool beyond
    // the sixteenth would not be seen and would fail the final check.
    const UNSIGNED count = NU_Partition_Pool_Pointers(pools, 16);
    NU_PARTITION_POOL* rif = nullptr;
    for (UNSIGNED i = 0; i < count; ++i) {
        // One byte longer than the longest name and zeroed, so strcmp finds a terminator even for
        // a name of full length.
        CHAR name[NU_MAX_NAME + 1] = {};
        VOID* start = nullptr;
        UNSIGNED size = 0, partition = 0, available = 0, allocated = 0, waiting = 0;
        OPTION suspend = 0;
        NU_TASK* first = nullptr;
        ASSERT_EQ(NU_Partition_Pool_Information(pools[i], name, &start, &size, &partition,
                                                &available, &allocated, &suspend, &waiting, &first),
                  NU_SUCCESS);
        // Every pool is still queried and must succeed, but only the one named RIF is checked.
        if (std::strcmp(name, "RIF") != 0)
            continue;
        rif = pools[i];
        EXPECT_EQ(partition, 255u);
        EXPECT_EQ(available, 20u);
        EXPECT_EQ(allocated, 0u);
        // The pool's total size is exactly 20 footprints of 255-byte partitions. This agrees with
        // 20 available and none allocated.
        EXPECT_EQ(size, 20 * NU_PartitionFootprint(255));
        // Tasks suspended on the pool are resumed in the order they began waiting.
        EXPECT_EQ(suspend, NU_FIFO);
    }
    // rif stays null unless the loop met a pool named RIF, so a missing pool fails here instead of
    // passing with no checks run.
    EXPECT_NE(rif, nullptr) << "no partition pool named \"RIF\"";
}

// ---- The real process --------------------------------------------------------------------------

TEST(StartupProcess, PrintsTheBannersAndEndsCleanlyOnCtrlC) {
    // Nothing is fed to the process's input, so only the process's own start-up is observed.
    firmware_process::Process fw(firmware_process::Input::Null);
    ASSERT_TRUE(fw.Started());
    // The kernel release line is not part of what is awaited here; only the banners from the
    // opening one through the monitor's are.
    const std::string banners = kOpening + kCodes + kClosing + kMonitorBanner;
    EXPECT_TRUE(fw.WaitFor(banners)) << fw.Output();

    // Still running once the banner is out: it keeps running until Ctrl-C.
    int status = 0;
    // A zero timeout only checks whether the process has already exited, without waiting. An exit
    // at this point would mean it stopped by itself.
    EXPECT_FALSE(fw.WaitExit(&status, std::chrono::milliseconds(0)))
        << "the firmware ended on its own";
    // SIGINT is the signal a terminal sends on Ctrl-C.
    fw.Signal(SIGINT);
    ASSERT_TRUE(fw.WaitExit(&status)) << "the firmware did not end on Ctrl-C";
    // WIFEXITED is false if the process was killed by the signal, so this requires a normal exit,
    // which must then carry status 0.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
