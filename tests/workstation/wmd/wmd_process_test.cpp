// The real firmware process with a workstation on its TCP port (loopback only).

#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "support/firmware_process.h"
#include "support/rcon_client.h"
#include "workstation/wmd/wmd_fixture.h"

namespace {

using rcon_client::Bytes;
using namespace std::chrono_literals;

// The port a firmware started with -port=0 says it took, at customer level; 0 when it says none.
std::uint16_t PortTaken(firmware_process::Process& fw) {
    const std::string said = "RCON TCP/IP Server: listening on 127.0.0.1 port ";
    if (!fw.WaitFor(" (-port=0)\n"))
        return 0;
    const std::size_t at = fw.Output().find(said);
    if (at == std::string::npos)
        return 0;
    return static_cast<std::uint16_t>(
        std::strtoul(fw.Output().c_str() + at + said.size(), nullptr, 10));
}

void End(firmware_process::Process& fw) {
    fw.Signal(SIGINT);
    int status = 0;
    EXPECT_TRUE(fw.WaitExit(&status));
}

TEST(WmdProcess, AWorkstationNegotiatesQueriesLoopsBackAndListsPrompts) {
    const std::uint16_t port = rcon_client::FreePort();
    firmware_process::Process fw(firmware_process::Input::Pipe, {"-port=" + std::to_string(port)});
    ASSERT_TRUE(fw.Started());
    ASSERT_TRUE(fw.WaitFor("*** Firmware Subsystems Init Complete ***"));
    rcon_client::Client ws;
    ASSERT_TRUE(ws.Connect(port));

    auto version = ws.Request(0x000F, {3, 0, 60});
    ASSERT_TRUE(version);
    EXPECT_EQ(version->data, (Bytes{0, 0, 60}));
    auto configuration = ws.Request(0x000E);
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->data.size(), 11u);
    auto loop = ws.Request(0x000B, {0x7E, 1, 0x7D});
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->data, (Bytes{0x7E, 1, 0x7D}));
    auto prompts = ws.Request(0x0004, {0x01, 0x04});
    ASSERT_TRUE(prompts);
    EXPECT_EQ(prompts->code, 0);
    ASSERT_GE(prompts->data.size(), 2u);
    EXPECT_EQ(prompts->data[1], 10);

    fw.Type("access dev\rwmd\rrif res\r");
    EXPECT_TRUE(fw.WaitFor("Workstation connection state:      Connected"));
    EXPECT_TRUE(fw.WaitFor("Application Protocol Version:      60"));
    EXPECT_TRUE(fw.WaitFor("RIF Buffer Usage information:"));

    // Reset kind 2 answers first, then ends the process.
    auto reset = ws.Request(0x000A, {2});
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->code, 0);
    int status = 0;
    ASSERT_TRUE(fw.WaitExit(&status));
    EXPECT_TRUE(WIFEXITED(status));
}

// -port=0: the host chooses a free port, and the firmware says which at start-up (customer
// level), in the expert line of the server (once WMD is at expert) and in "wmd".
TEST(WmdProcess, PortZeroTakesAFreePortAndSaysWhich) {
    firmware_process::Process first(firmware_process::Input::Pipe, {"-port=0"});
    ASSERT_TRUE(first.Started());
    const std::uint16_t port = PortTaken(first);
    EXPECT_NE(port, 0) << first.Output();
    first.Type("access dev\rverbose level expert wmd\r");
    ASSERT_TRUE(first.WaitFor("Verbose level for subsystem WMD set to 'expert'."));
    End(first);

    // The level is kept: the next start shows the server's expert line too.
    firmware_process::Process fw(firmware_process::Input::Pipe, {"-port=0"}, first.Dir());
    ASSERT_TRUE(fw.Started());
    const std::uint16_t taken = PortTaken(fw);
    ASSERT_NE(taken, 0) << fw.Output();
    const std::string at = "127.0.0.1:" + std::to_string(taken);
    EXPECT_NE(fw.Output().find("RCON TCP/IP Server = localhost (" + at + ")\n"), std::string::npos)
        << fw.Output();
    rcon_client::Client ws;
    ASSERT_TRUE(ws.Connect(taken));
    const auto loop = ws.Request(0x000B, {5});
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->data, Bytes{5});
    fw.Type("access dev\rwmd\r");
    EXPECT_TRUE(fw.WaitFor("  Listening address and port:        " + at + "\n")) << fw.Output();
    End(fw);
}

// A port in use ends the firmware with 38814, after a line that names the address, the port and
// the host's reason.
TEST(WmdProcess, APortInUseEndsTheFirmwareAndSaysWhy) {
    std::uint16_t bound = 0;
    const int holder = rcon_client::BoundSocket(&bound);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(listen(holder, 1), 0);
    const std::string port = std::to_string(bound);

    firmware_process::Process fw(firmware_process::Input::Pipe, {"-port=" + port});
    ASSERT_TRUE(fw.Started());
    int status = 0;
    ASSERT_TRUE(fw.WaitExit(&status)) << fw.Output();
    close(holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    EXPECT_NE(fw.Output().find("RCON TCP/IP Server: cannot listen on 127.0.0.1:" + port + ": " +
                               std::strerror(EADDRINUSE) + "\n"),
              std::string::npos)
        << fw.Output();
    EXPECT_NE(fw.Output().find("*** Error Code = 38814 "), std::string::npos) << fw.Output();
}

// A server name that is neither known nor a dotted address ends the firmware at start-up with
// the name and the resolver's reason: it never falls back to every address. "no..such.host" has
// an empty label, so the resolver refuses it without asking a name server. "0.0.0.0" is asked for
// explicitly and binds every address.
TEST(WmdProcess, AServerNameThatDoesNotResolveEndsTheFirmwareAndAnyAddressIsAskedForByNumber) {
    {
        firmware_process::Process fw(firmware_process::Input::Pipe,
                                     {"-server=no..such.host", "-port=0"});
        ASSERT_TRUE(fw.Started());
        int status = 0;
        ASSERT_TRUE(fw.WaitExit(&status)) << fw.Output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_NE(fw.Output().find("RCON TCP/IP Server: cannot resolve no..such.host: " +
                                   std::string(gai_strerror(EAI_NONAME)) + "\n"),
                  std::string::npos)
            << fw.Output();
        EXPECT_NE(fw.Output().find("*** Error Code = 38814 "), std::string::npos) << fw.Output();
        EXPECT_EQ(fw.Output().find("listening on"), std::string::npos) << fw.Output();
    }
    firmware_process::Process fw(firmware_process::Input::Pipe, {"-server=0.0.0.0", "-port=0"});
    ASSERT_TRUE(fw.Started());
    EXPECT_TRUE(fw.WaitFor("RCON TCP/IP Server: listening on 0.0.0.0 port ")) << fw.Output();
    End(fw);
}

// 1,000 frames written as fast as the connection takes them, while the answers are read: each is
// answered once, in order, nothing is dropped, and the buffers and handles are back.
TEST(WmdProcess, AThousandFrameBlastIsAnsweredInOrder) {
    firmware_process::Process fw(firmware_process::Input::Pipe, {"-port=0"});
    ASSERT_TRUE(fw.Started());
    const std::uint16_t port = PortTaken(fw);
    ASSERT_NE(port, 0) << fw.Output();
    rcon_client::Client ws;
    ASSERT_TRUE(ws.Connect(port));
    constexpr int kFrames = 1000;
    Bytes blast;
    for (int i = 0; i < kFrames; ++i) {
        const Bytes frame = rcon_client::Frame(rcon_client::Build(
            rcon_client::kCommand, 0x000B, static_cast<std::uint8_t>(i), wmd_test::BlastData(i)));
        blast.insert(blast.end(), frame.begin(), frame.end());
    }
    bool written = false;
    std::thread writer([&] { written = ws.SendRaw(blast); });
    int answered = 0;
    while (answered < kFrames) {
        const auto m = ws.Next(20s);
        if (!m)
            break;
        if (m->type != rcon_client::kResponse)
            continue;
        EXPECT_EQ(m->sequence, static_cast<std::uint8_t>(answered));
        EXPECT_EQ(m->data, wmd_test::BlastData(answered));
        ++answered;
    }
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(answered, kFrames);
    fw.Type("access dev\rrif res\rwmd\r");
    EXPECT_TRUE(fw.WaitFor("  Number command handles in use:     0\n")) << fw.Output();
    EXPECT_NE(fw.Output().find("     In Use:          0\n"), std::string::npos) << fw.Output();
    EXPECT_EQ(fw.Output().find("received frame dropped"), std::string::npos);
    End(fw);
}

} // namespace
