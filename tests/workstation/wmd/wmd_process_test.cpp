// The real firmware process with a workstation on its TCP port (loopback only).

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/firmware_process.h"
#include "support/rcon_client.h"

namespace {

using rcon_client::Bytes;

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

} // namespace
