/*
 * Checks the host process layer: that the command line is kept as a copy, that HOST_ProcessExit
 * ends with the status it is given, and that HOST_ProcessHang ends only on SIGINT. Each firmware
 * run happens in a child process. The exit cases use gtest death tests and match the child's
 * stderr. The hang case forks by hand, and the child writes single marker bytes into a pipe so the
 * parent can check both whether the callbacks ran and in what order.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "host/kernel_fixture.h"
#include "host/process.h"

namespace {

TEST(HostProcess, KeepsCommandLine) {
    char a0[] = "ctpfw", a1[] = "-server=10.0.0.2";
    char* argv[] = {a0, a1};
    HOST_ArgsSet(2, argv);
    a1[1] = 'X'; // the caller's strings may change later
    EXPECT_EQ(HOST_ArgCount(), 2);
    // The text is unchanged although a1[1] was overwritten after the call, so the stored argument
    // does not point into the caller's buffer.
    EXPECT_STREQ(HOST_Arg(1), "-server=10.0.0.2");
    // Index 2 equals the count and -1 is negative, and both give nullptr instead of reading past
    // the array.
    EXPECT_EQ(HOST_Arg(2), nullptr);
    EXPECT_EQ(HOST_Arg(-1), nullptr);
}

// The end hook runs on an orderly end only: a fatal end leaves what the firmware holds alone.
TEST(HostProcessDeathTest, ExitEndsWithTheStatusGiven) {
    // The threadsafe style runs the statement in a fresh run of the test binary rather than in a
    // plain fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        int status;
        const char* shown;
    } cases[] = {
        {HOST_EXIT_NORMAL, "^\\[Fatal Error\\] Task \"MON\" stack overflow\nend hook\n$"},
        {HOST_EXIT_FATAL, "^\\[Fatal Error\\] Task \"MON\" stack overflow\n$"},
    };
    // Each case boots a fresh firmware in its own child. The anchored regex allows exactly the
    // message box line on stderr, plus "end hook" only for HOST_EXIT_NORMAL.
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                kernel_test::Boot(
                    [] { HOST_ProcessEndHookSet([] { std::fputs("end hook\n", stderr); }); });
                HOST_MessageBox("Fatal Error", "Task \"MON\" stack overflow");
                HOST_ProcessExit(c.status);
            },
            ::testing::ExitedWithCode(c.status), c.shown)
            << "status " << c.status;
    }
}

// This is a global so that the capture-less lambdas handed to the host can reach the pipe's write
// end; it is set only in the child.
int g_tick_pipe = -1;

// Hanging never ends by itself, but Ctrl-C still does: it stops the tick and exits 0, without
// the end hook (the firmware stands still), though the CPU is free to run it.
TEST(HostProcessDeathTest, HangingEndsOnlyOnCtrlC) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The parent must signal the child while it hangs and then read its markers, which is why the
    // test forks by hand instead of using a death test.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        g_tick_pipe = fds[1];
        HOST_CtrlCInstall([] { (void)!write(g_tick_pipe, "T", 1); });
        kernel_test::Boot(
            [] { HOST_ProcessEndHookSet([] { (void)!write(g_tick_pipe, "H", 1); }); });
        (void)!write(g_tick_pipe, "R", 1);
        HOST_ProcessHang();
    }
    // The parent drops its own write end so that, once the child exits, the final read returns 0
    // instead of blocking.
    close(fds[1]);
    char mark = 0;
    // This read blocks until the child has installed Ctrl-C handling and booted, since 'R' is
    // written only after both.
    ASSERT_EQ(read(fds[0], &mark, 1), 1);
    ASSERT_EQ(mark, 'R') << "Ctrl-C handling installed";

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "hanging must not end the process";

    kill(child, SIGINT);
    pid_t done = 0;
    // The loop polls every 5 ms for at most 10 seconds; on time-out the child is killed and reaped
    // so it cannot outlive the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((done = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "Ctrl-C did not end the hanging process";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The pipe must hold exactly 'T' and then end of file; an 'H' would mean the end hook ran.
    EXPECT_EQ(read(fds[0], &mark, 1), 1);
    EXPECT_EQ(mark, 'T') << "the tick is stopped first";
    EXPECT_EQ(read(fds[0], &mark, 1), 0) << "the end hook did not run: " << mark;
    close(fds[0]);
}

} // namespace
