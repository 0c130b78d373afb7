// The road of one image job on the real firmware process in real time, with workstations on
// loopback TCP: the rconjob program as a separate process (a job done, a job left suspended or
// waiting behind a suspended one, a job resumed, a firmware that resets mid-job, a port where
// none listens, a link another workstation holds), and the test's own workstation for a
// disconnect during imaging. A restart in the same directory shows what the job left behind.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/firmware_process.h"
#include "support/rcon_client.h"
#include "support/scratch_dir.h"

namespace {

using namespace std::chrono_literals;
using namespace rcon_client;

constexpr std::uint16_t kImageComplete = 128;
constexpr std::uint16_t kImaging = 80;
// A small image (1024 pixels by 240 scan lines) keeps a job within seconds in real time.
constexpr std::uint32_t kPixels = 1024;
constexpr std::uint32_t kScanlines = 240;

// A fresh directory for two firmware lives, removed at the end.
struct Directory {
    std::filesystem::path path;
    Directory() { path = testsupport::ScratchDir("ctpfw-job"); }
    ~Directory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// rconjob (beside the test programs) as a child process, its standard output and error read
// through a pipe; killed at the end if it still runs.
class ClientProcess {
  public:
    explicit ClientProcess(const std::vector<std::string>& args) {
        const std::string binary =
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "rconjob").string();
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        std::vector<char*> argv = {const_cast<char*>("rconjob")};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(out[1], 2);
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    ~ClientProcess() {
        if (pid_ > 0 && status_ == -1) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
        if (out_ >= 0)
            close(out_);
    }
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    // Reads its output until `text` appears in it, its output ends or `limit` has passed.
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (output_.find(text) == std::string::npos) {
            if (!Read(deadline))
                return false;
        }
        return true;
    }
    // Reads its output to the end and waits for it to end; its wait status. A client whose
    // output does not end within `limit` is killed (a failure guard only: the client hangs).
    int Finish(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (Read(deadline)) {
        }
        if (pid_ > 0 && status_ == -1) {
            if (!ended_)
                kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
        return status_;
    }
    const std::string& Output() const { return output_; }

  private:
    // Appends what the client writes before `deadline`; false once its output has ended or
    // nothing came in time.
    bool Read(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd pfd{out_, POLLIN, 0};
        if (out_ < 0 || ended_ || left.count() <= 0 ||
            poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool ended_ = false;
    int status_ = -1;
    std::string output_;
};

// Runs rconjob with `args` until it ends; its output and exit status.
struct ClientRun {
    std::string output;
    int status = -1;
};

ClientRun RunClient(const std::vector<std::string>& args, std::chrono::seconds limit) {
    ClientProcess client(args);
    const int status = client.Finish(limit);
    return {client.Output(), status};
}

bool ExitedWith(int status, int code) {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// Whether `lines` appear in `text` in this order.
testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& lines) {
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = text.find(line, at);
        if (found == std::string::npos)
            return testing::AssertionFailure() << "missing after " << at << ": " << line << "\n"
                                               << text;
        at = found;
    }
    return testing::AssertionSuccess();
}

// The time stamp (seconds since the client connected) of the first line of `text` holding
// `line`; -1 when there is none.
double StampOf(const std::string& text, const std::string& line) {
    const std::size_t found = text.find(line);
    const std::size_t at = found == std::string::npos ? found : text.rfind('[', found);
    return at == std::string::npos ? -1 : std::strtod(text.c_str() + at + 1, nullptr);
}

std::string Port(std::uint16_t port) {
    return "-port=" + std::to_string(port);
}

// A firmware in `dir` (a fresh one when empty) on a loopback port the host chooses (-port=0),
// started up.
struct Firmware {
    std::uint16_t port = 0; // the port it says it took
    firmware_process::Process process;
    explicit Firmware(const std::filesystem::path& dir)
        : process(firmware_process::Input::Pipe, {"-port=0"}, dir) {}
    // Up, with the head's balance ready time cut to a second: the simulated head's write laser
    // settles that long before the first plot balances the stroke (40 seconds by default).
    bool Up() {
        const std::string said = "RCON TCP/IP Server: listening on 127.0.0.1 port ";
        if (!process.Started() || !process.WaitFor(" (-port=0)\n", 30s))
            return false;
        const std::size_t at = process.Output().find(said);
        if (at != std::string::npos)
            port = static_cast<std::uint16_t>(
                std::strtoul(process.Output().c_str() + at + said.size(), nullptr, 10));
        if (port == 0 || !process.WaitFor("*** Firmware Subsystems Init Complete ***", 30s))
            return false;
        process.Type("prm hdp brt 1\r");
        return process.WaitFor("'hdp brt' changed from 40 to 1 seconds", 30s);
    }
    // Ends it as a supervisor would; true when it ended with status 0.
    bool End() {
        process.Signal(SIGINT);
        int status = -1;
        return process.WaitExit(&status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

// Started again in `dir`: the console's image statistics and drum.
std::string AfterRestart(const std::filesystem::path& dir) {
    bool clean = false;
    std::string out = firmware_process::RunLines(dir, {"image stats", "loaded"}, &clean);
    EXPECT_TRUE(clean);
    return out;
}

std::optional<ImageStatus> QueryImage(Client& ws, std::uint16_t image_id) {
    const auto answer = ws.Request(kQueryStatus, QueryStatusData(kStatusImage, U16(image_id)));
    return answer && answer->code == 0 ? ParseImageStatus(answer->data) : std::nullopt;
}

// The next unsolicited image status of `image_id` for which `done` holds, among those kept by
// earlier requests and those still to come.
template <class Done>
std::optional<ImageStatus> WaitImage(Client& ws, std::uint16_t image_id, Done done) {
    for (;;) {
        while (!ws.unsolicited.empty()) {
            const Message m = ws.unsolicited.front();
            ws.unsolicited.pop_front();
            const auto s = m.code == kStatusImage ? ParseImageStatus(m.data) : std::nullopt;
            if (s && s->image_id == image_id && done(*s))
                return s;
        }
        std::optional<Message> m = ws.Next(30s);
        if (!m)
            return std::nullopt;
        if (m->type == kUnsolicited)
            ws.unsolicited.push_back(*m);
    }
}

TEST(JobProcess, TheClientRunsOneJobAndTheRestartedFirmwareShowsItCounted) {
    Directory dir;
    ASSERT_FALSE(dir.path.empty());
    {
        Firmware fw(dir.path);
        ASSERT_TRUE(fw.Up()) << fw.process.Output();
        const ClientRun job =
            RunClient({Port(fw.port), "-id=0x0A0B", "-image=1024x240", "-wait=6"}, 50s);
        EXPECT_TRUE(ExitedWith(job.status, 0)) << job.output;
        // A job that runs longer than -wait (its edge detection alone takes longer) is not
        // taken for a suspended one.
        EXPECT_GT(StampOf(job.output, "job done"), 6.0) << job.output;
        // The firmware answered at once: no word of a busy link.
        EXPECT_EQ(job.output.find("no answer yet"), std::string::npos) << job.output;
        // Every frame printed, decoded, in the order of the job.
        const std::vector<std::string> road = {
            "-> #1 Protocol Version (000F): 03 00 3C",
            "<- #1 Protocol Version answer (type 2): ok 00 00 3C",
            "<- status 257 flush status: COMPLETE (2), GUI FLUSH_COMPLETE (352)",
            "<- status 1 system status: Ready (1)",
            "<- #3 Flush End answer (type 2): ok",
            "<- #4 Img Start answer (type 2): ok",
            "<- status 1 system status: Active (4)",
            "<- status 256 image status: image 0A0B IMAGE_STARTING (48), GUI LOAD_STARTED (64)",
            "<- status 256 image status: image 0A0B IMAGING (80), GUI IMAGING (304)",
            "<- status 256 image status: image 0A0B IMAGE_COMPLETE (128), GUI UNKNOWN (16), 100%",
            "-> #6 Img End (0501): 0A 0B",
            "<- #6 Img End answer (type 2): ok",
            "job done",
        };
        EXPECT_TRUE(InOrder(job.output, road));
        EXPECT_TRUE(fw.End()) << fw.process.Output();
    }
    const std::string restarted = AfterRestart(dir.path);
    EXPECT_NE(restarted.find("Test Plots          = 1\n"), std::string::npos) << restarted;
    EXPECT_NE(restarted.find("Errors              = 0\n"), std::string::npos) << restarted;
    EXPECT_NE(restarted.find("Drum is NOT LOADED"), std::string::npos) << restarted;
}

// The engine's next load fails at the console's word, which suspends the job that loads.
bool EngineLoadFails(Firmware& fw) {
    fw.process.Type("access dev\rengine fail \"Engine Load: Preparing for load\"\r");
    return fw.process.WaitFor("Engine will fail on step 'Engine Load: Preparing for load'");
}

// A job whose load waits suspended for the operator (the engine's forced failure, with Resume
// and Release offered) keeps reporting its status; once it has waited longer than -wait, the
// client prints the prompt and ends with its own status, and the job still waits. A second job's
// flush waits behind it while its status reports keep the link busy: the second client ends the
// same way once its own job has not moved for its -wait, naming the image it waits behind. A
// third, waiting there too, sees the firmware's reset as the connection closed, not as quiet.
TEST(JobProcess, TheClientEndsAJobSuspendedOrWaitingBehindASuspendedOneWithThePrompt) {
    Firmware fw({});
    ASSERT_TRUE(fw.Up()) << fw.process.Output();
    ASSERT_TRUE(EngineLoadFails(fw)) << fw.process.Output();
    // The wait also bounds the quiet flush (about two seconds without a frame): it leaves room.
    const ClientRun job =
        RunClient({Port(fw.port), "-id=0x0C0D", "-image=1024x240", "-wait=6"}, 40s);
    EXPECT_TRUE(ExitedWith(job.status, 3)) << job.output;
    EXPECT_TRUE(InOrder(job.output, {
                                        "image 0C0D SUSPENDED (4096), GUI SUSPENDED (336)",
                                        "image 0C0D SUSPENDED (4096), GUI SUSPENDED (336)",
                                        "the job has waited suspended for 6 s",
                                        ": error 40214, category 7, \"Forced failure.\"; "
                                        "buttons: Resume, Release\n",
                                        "job suspended: left waiting for the operator\n",
                                    }));
    EXPECT_EQ(job.output.find("Img End"), std::string::npos) << job.output;

    {
        Client ws;
        ASSERT_TRUE(ws.Connect(fw.port));
        const auto now = QueryImage(ws, 0x0C0D);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->status, 4096); // SUSPENDED
    }

    const ClientRun behind =
        RunClient({Port(fw.port), "-id=0x0C0E", "-image=1024x240", "-wait=6"}, 40s);
    EXPECT_TRUE(ExitedWith(behind.status, 3)) << behind.output;
    EXPECT_TRUE(
        InOrder(behind.output,
                {
                    "<- #2 Flush Start answer (type 2): ok",
                    "image 0C0D SUSPENDED (4096), GUI SUSPENDED (336)",
                    "the job has made no progress for 6 s: it waits behind image 0C0D, "
                    "suspended for an operator's answer to a prompt\n",
                    ": error 40214, category 7, \"Forced failure.\"; "
                    "buttons: Resume, Release\n",
                    "job waits behind image 0C0D, suspended: left waiting for the operator\n",
                }));
    EXPECT_EQ(behind.output.find("Img Start"), std::string::npos) << behind.output;

    // The client's wait for a frame is long (120 s): only a closed connection ends it soon.
    ClientProcess reset({Port(fw.port), "-id=0x0C0F", "-image=1024x240"});
    ASSERT_TRUE(reset.WaitFor("<- #2 Flush Start answer (type 2): ok", 30s)) << reset.Output();
    fw.process.Type("reset\r");
    EXPECT_TRUE(ExitedWith(reset.Finish(60s), 1)) << reset.Output();
    EXPECT_TRUE(
        InOrder(reset.Output(), {"Flush Start answer", "the firmware closed the connection\n"}));
    EXPECT_EQ(reset.Output().find("no frame for"), std::string::npos) << reset.Output();
    int status = -1;
    EXPECT_TRUE(fw.process.WaitExit(&status) && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << fw.process.Output();
}

// A job suspended (the engine's forced failure) and resumed at the firmware's console within its
// -wait goes on and completes, although it ends more than -wait after its suspend began.
TEST(JobProcess, TheClientCompletesAJobResumedWithinItsWait) {
    Firmware fw({});
    ASSERT_TRUE(fw.Up()) << fw.process.Output();
    ASSERT_TRUE(EngineLoadFails(fw)) << fw.process.Output();
    ClientProcess job({Port(fw.port), "-id=0x0D0E", "-image=1024x240", "-wait=10"});
    const std::string suspended = "image 0D0E SUSPENDED (4096)";
    ASSERT_TRUE(job.WaitFor(suspended, 30s)) << job.Output();
    fw.process.Type("engine fail clear\rresume\r");
    EXPECT_TRUE(ExitedWith(job.Finish(90s), 0)) << job.Output() << fw.process.Output();
    const std::string& out = job.Output();
    EXPECT_TRUE(InOrder(out, {suspended, "image 0D0E IMAGING (80)", "image 0D0E IMAGE_COMPLETE",
                              "<- #6 Img End answer (type 2): ok", "job done\n"}));
    // What makes the case (by the client's own time stamps): a suspend clock that ran on after
    // the resume would have ended the job.
    EXPECT_GT(StampOf(out, "job done") - StampOf(out, suspended), 10.0) << out;
    EXPECT_TRUE(fw.End()) << fw.process.Output();
}

// The firmware serves one workstation at a time: a second connects (the listen queue accepts it)
// but is not read until the first leaves. The client says it waits for the link, and is
// answered once it has it.
TEST(JobProcess, TheClientSaysItWaitsWhileAnotherWorkstationHoldsTheLink) {
    Firmware fw({});
    ASSERT_TRUE(fw.Up()) << fw.process.Output();
    Client first;
    ASSERT_TRUE(first.Connect(fw.port));
    ASSERT_TRUE(first.Request(kQueryStatus, QueryStatusData(kStatusSystem))); // served

    ClientProcess job({Port(fw.port), "-image=1024x240"});
    ASSERT_TRUE(job.WaitFor("waiting for the link", 30s)) << job.Output();
    EXPECT_TRUE(
        InOrder(job.Output(), {"connected to port", "-> #1 Protocol Version",
                               "no answer yet: the firmware serves one workstation at a time"}));
    EXPECT_EQ(job.Output().find("<- "), std::string::npos) << job.Output();

    first.Close();
    EXPECT_TRUE(job.WaitFor("<- #1 Protocol Version answer (type 2): ok 00 00 3C", 30s))
        << job.Output();
    EXPECT_TRUE(fw.End()) << fw.process.Output();
}

// On a port where nothing listens the client says so at once: it does not retry.
TEST(JobProcess, TheClientSaysAtOnceThatNoFirmwareListens) {
    // A port bound but not listening: a connection to it is refused, and no other process can
    // take it meanwhile.
    std::uint16_t port = 0;
    const int held = rcon_client::BoundSocket(&port);
    ASSERT_GE(held, 0);

    const ClientRun job = RunClient({Port(port), "-wait=600"}, 30s);
    close(held);
    EXPECT_TRUE(ExitedWith(job.status, 1)) << job.output;
    EXPECT_EQ(job.output, "no firmware listens on 127.0.0.1 port " + std::to_string(port) +
                              " (connection refused)\n");
}

TEST(JobProcess, AJobGoesOnThroughADisconnectAndEndsAfterTheReconnect) {
    Directory dir;
    ASSERT_FALSE(dir.path.empty());
    {
        Firmware fw(dir.path);
        ASSERT_TRUE(fw.Up()) << fw.process.Output();
        Client ws;
        ASSERT_TRUE(ws.Connect(fw.port));
        const auto flush = ws.Request(kFlushStart);
        ASSERT_TRUE(flush && flush->code == 0);
        for (bool flushed = flush->data == Bytes{2}; !flushed;) {
            const auto m = ws.Next(30s);
            ASSERT_TRUE(m);
            const auto s = m->code == kStatusFlush ? ParseFlushStatus(m->data) : std::nullopt;
            flushed = s && s->status == 2; // COMPLETE
        }
        ws.unsolicited.clear();
        const auto flush_end = ws.Request(kFlushEnd);
        ASSERT_TRUE(flush_end && flush_end->code == 0);
        const auto start = ws.Request(kImgStart, ImgStartData(0x0202, 1,
                                                              {{32, 1, 9},
                                                               {41, 2, 800},
                                                               {42, 2, 600},
                                                               {30, 1, 200},
                                                               {19, 1, 2},
                                                               {7, 4, kPixels},
                                                               {36, 4, kScanlines}}));
        ASSERT_TRUE(start && start->code == 0);
        const auto params = ws.Request(kImgParams, ImgParamsData(0x0202, {}));
        ASSERT_TRUE(params && params->code == 0);
        ASSERT_TRUE(WaitImage(ws, 0x0202, [](const ImageStatus& s) {
            return s.status == kImaging || s.status == kImageComplete;
        }));

        ws.Close();
        Client again;
        ASSERT_TRUE(again.Connect(fw.port));
        const auto now = QueryImage(again, 0x0202);
        ASSERT_TRUE(now);
        EXPECT_GE(now->status, kImaging); // imaging, exposed or complete: not restarted
        EXPECT_LE(now->status, kImageComplete);
        if (now->status != kImageComplete) {
            ASSERT_TRUE(WaitImage(again, 0x0202,
                                  [](const ImageStatus& s) { return s.status == kImageComplete; }));
        }
        const auto end = again.Request(kImgEnd, U16(0x0202));
        ASSERT_TRUE(end);
        EXPECT_EQ(end->code, 0);
        EXPECT_EQ(end->data, Bytes{1}); // the image task is free again
        const auto system = again.Request(kQueryStatus, QueryStatusData(kStatusSystem));
        ASSERT_TRUE(system);
        EXPECT_EQ(ParseSystemStatus(system->data), std::optional<std::uint8_t>(1)); // Ready
        EXPECT_TRUE(fw.End()) << fw.process.Output();
    }
    const std::string restarted = AfterRestart(dir.path);
    EXPECT_NE(restarted.find("Test Plots          = 1\n"), std::string::npos) << restarted;
    EXPECT_NE(restarted.find("Drum is NOT LOADED"), std::string::npos) << restarted;
}

} // namespace
