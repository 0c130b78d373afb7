// Start-up of the whole firmware: what the console shows, what is set up
// once the routine has run, and the real process started as an operator
// would start it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"
#include "host/kernel.h"
#include "support/firmware.h"

namespace {

const std::string kOpening = "\n*** Initializing Firmware Subsystems ***\n";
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
const std::string kClosing = "\n*** Firmware Subsystems Init Complete ***\n";
// The monitor task's first output, once tasks run.
const std::string kMonitorBanner = "\r\nNT-5981 Firmware Diagnostic Monitor\n"
                                   "Version: 1.08.18 Build No: 16147 Date: Jul 15 2005 08:44:07\n"
                                   "Built using Baseline #3037 - Mar 15 2004\n"
                                   "Machine Serial Number:  **Not Available**\n";

TEST(Startup, ConsoleShowsTheKernelReleaseThenEveryStepCodeInOrderThenTheMonitorBanner) {
    firmware_test::Boot();
    const std::string expected = std::string(NU_Release_Information()) + "\n" + kOpening + kCodes +
                                 kClosing + kMonitorBanner;
    EXPECT_EQ(firmware_test::ConsoleTake(), expected);
}

TEST(Startup, FirmwareIdentityIsSet) {
    firmware_test::Boot();
    PRD_FirmwareInfo info{};
    ASSERT_EQ(PRD_FirmwareInfoGet(&info), 0);
    EXPECT_STREQ(info.part_number, "5981");
    EXPECT_EQ(info.id, 0);
    EXPECT_STREQ(info.build_stamp, "Jul 15 2005 08:44:07 5981 Firmware");
    EXPECT_EQ(info.major, 1);
    EXPECT_EQ(info.minor, 8);
    EXPECT_EQ(info.reserved, 0u);
    EXPECT_EQ(info.revision, 18);
}

TEST(Startup, StartUpPhaseLastsUntilTheFirstTick) {
    firmware_test::Boot();
    EXPECT_TRUE(NUC_InitPhaseQuery());
    firmware_test::Advance(1);
    EXPECT_FALSE(NUC_InitPhaseQuery());
}

TEST(Startup, RconBufferPoolHoldsTwentyFreeBuffers) {
    firmware_test::Boot();
    NU_PARTITION_POOL* pools[16];
    const UNSIGNED count = NU_Partition_Pool_Pointers(pools, 16);
    NU_PARTITION_POOL* rif = nullptr;
    for (UNSIGNED i = 0; i < count; ++i) {
        CHAR name[NU_MAX_NAME + 1] = {};
        VOID* start = nullptr;
        UNSIGNED size = 0, partition = 0, available = 0, allocated = 0, waiting = 0;
        OPTION suspend = 0;
        NU_TASK* first = nullptr;
        ASSERT_EQ(NU_Partition_Pool_Information(pools[i], name, &start, &size, &partition,
                                                &available, &allocated, &suspend, &waiting, &first),
                  NU_SUCCESS);
        if (std::strcmp(name, "RIF") != 0)
            continue;
        rif = pools[i];
        EXPECT_EQ(partition, 255u);
        EXPECT_EQ(available, 20u);
        EXPECT_EQ(allocated, 0u);
        EXPECT_EQ(size, 20 * NU_PartitionFootprint(255));
        EXPECT_EQ(suspend, NU_FIFO);
    }
    EXPECT_NE(rif, nullptr) << "no partition pool named \"RIF\"";
}

// ---- The real process --------------------------------------------------------------------------

// The firmware binary lies next to the test programs in the build folder.
std::filesystem::path FirmwareBinary() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ctpfw";
}

// Waits up to `limit` for the child to end; true with its wait status.
bool WaitFor(pid_t pid, std::chrono::milliseconds limit, int* status) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, status, WNOHANG) == pid)
            return true;
        usleep(10000);
    }
    return false;
}

TEST(StartupProcess, PrintsTheBannersAndEndsCleanlyOnCtrlC) {
    const std::filesystem::path binary = FirmwareBinary();
    ASSERT_TRUE(std::filesystem::exists(binary)) << binary;

    char dir_template[] = "/tmp/ctpfw-startup-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::filesystem::path dir = dir_template;

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child: an empty working directory, no input, output into the pipe.
        const int null_in = open("/dev/null", O_RDONLY);
        if (null_in < 0 || dup2(null_in, STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0 ||
            chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        close(out[0]);
        close(out[1]);
        close(null_in);
        execl(binary.c_str(), "ctpfw", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);

    // Read until the monitor banner has come, for at most 10 seconds.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (text.find(kClosing + kMonitorBanner) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd fd = {out[0], POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }

    // Still running once the banner is out: it keeps running until Ctrl-C.
    int status = 0;
    const bool ended_early = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended_early)
        kill(pid, SIGINT);
    const bool ended = ended_early || WaitFor(pid, std::chrono::seconds(5), &status);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(out[0]);
    std::filesystem::remove_all(dir);

    EXPECT_NE(text.find(kOpening + kCodes + kClosing + kMonitorBanner), std::string::npos) << text;
    EXPECT_FALSE(ended_early) << "the firmware ended on its own";
    ASSERT_TRUE(ended) << "the firmware did not end on Ctrl-C";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
