// The running firmware with a real protocol-0 head on its head port: the
// head comes online with the bring-up's lines, and the console shows its
// versions, the link's traffic and the values read from its memory.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "support/firmware_process.h"
#include "support/process_head.h"
#include "support/scripted_p0_head.h"
#include "support/scripted_p1_head.h"

namespace {

using namespace firmware_process;
using scripted_head::P0Head;
using scripted_head::P1Head;
using scripted_head::ProcessHead;

const std::string kComplete = "*** Command Complete";

struct Console {
    Process& fw;
    std::size_t done = 0;

    // Types a line and waits for its completion; what it printed.
    std::string Command(const std::string& line) {
        const std::size_t from = fw.Output().size();
        fw.Type(line + "\r");
        EXPECT_TRUE(fw.WaitFor(kComplete, 30s, ++done)) << line << "\n" << fw.Output();
        return fw.Output().substr(from);
    }
};

// The value after `label` in `text`, or -1.
long ValueAfter(const std::string& text, const std::string& label, std::size_t from = 0) {
    const std::size_t at = text.find(label, from);
    return at == std::string::npos ? -1
                                   : std::strtol(text.c_str() + at + label.size(), nullptr, 10);
}

struct KindCase {
    u8 type;
    u8 minor;
    u16 revision;
    const char* kind_lines; // what the bring-up printed for this kind of head
    const char* version_line;
};

class EhiProcess : public testing::TestWithParam<KindCase> {};

TEST_P(EhiProcess, AProtocol0HeadComesOnlineAtTheRunningFirmware) {
    const KindCase c = GetParam();
    P0Head p0;
    p0.type = c.type;
    p0.minor = c.minor;
    p0.revision = c.revision;
    p0.Put16(0, 0, 1, 0, 4711);          // "sn"
    p0.Put16(1, 0, 1, 12, 1800);         // "dpi"
    p0.PutText(2, 0, 3, 0, "Plate", 20); // slot 2 "name"
    p0.Put16(8, 0, 3, 0, 42);            // slot 2 "plots"
    p0.Put16(7, 0, 1, 0, 77);            // "ldthresh"
    ProcessHead head(p0);
    ASSERT_FALSE(head.Path().empty());
    Process fw(Input::Pipe, {"-serial52=" + head.Path(), "-realhead"});
    ASSERT_TRUE(fw.Started());
    Console console{fw};
    console.Command("verbose user level exp");
    console.Command("verbose level exp EHI");
    head.Start();
    ASSERT_TRUE(fw.WaitFor("Datalink: exposure head coming online (binary mode)\n", 50s))
        << fw.Output();
    const std::string& shown = fw.Output();
    for (const char* line :
         {"A break has been detected, the exposure head is starting!\n",
          "Unsolicited status has been received, the exposure head has completed initialization!\n",
          "The firmware version of the exposure head is supported!\n",
          "The exposure head has initialized the NVS parameters!\n",
          "The exposure head type has been read, the exposure head is supported!\n",
          "Baud rate negotiation is not supported, handle the application protocol!\n",
          "Host initialization is complete, the NVS parameters have been loaded!\n",
          "The exposure head is online!\n", c.kind_lines}) {
        EXPECT_NE(std::string::npos, shown.find(line)) << line;
    }
    struct Show {
        const char* line;
        const char* found;
    };
    const Show shows[] = {{"prm head sn", "4711"},
                          {"prm hdp dpi", "1800"},
                          {"prm hdm 3 name", "Plate"},
                          {"prm hms 3 plots", "42"},
                          {"prm servo_stat ldthresh", "77"}};
    for (const Show& s : shows) {
        const std::string out = console.Command(s.line);
        EXPECT_NE(std::string::npos, out.find(s.found)) << s.line << "\n" << out;
    }
    EXPECT_NE(std::string::npos, console.Command("list version all").find(c.version_line))
        << fw.Output();
    console.Command("access dev");
    const std::string diag = console.Command("dtl diag");
    // Channel 0 carried the bring-up: some 220 requests and their replies.
    EXPECT_GE(ValueAfter(diag, "TxPackets     = "), 200) << diag;
    EXPECT_GE(ValueAfter(diag, "RxPackets     = "), 200) << diag;
    EXPECT_EQ(0, ValueAfter(diag, "TxTimeout     = ")) << diag;
    fw.Signal(SIGINT);
    int status = 0;
    EXPECT_TRUE(fw.WaitExit(&status));
    head.Stop();
    EXPECT_EQ(1, p0.Count(0x21));
    EXPECT_EQ(2 + 217, p0.Count(0x43));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EhiProcess,
    testing::Values(
        KindCase{1, 92, 0,
                 "Application protocol negotiation is not supported, handle host initialization!\n",
                 "Exposure Head Type = Calvex 1.7x, Model = Standard, Firmware Version = 1.92\n"},
        KindCase{3, 95, 2,
                 "Application protocol negotiation has failed, handle host initialization!\n",
                 "Exposure Head Type = Calvex 2, Model = Standard, Firmware Version = 1.95c\n"}));

// A protocol-1 head at the running firmware: the zeh console's property
// read and focus calibration type their commands into the head's console
// and print what the head answered there.
TEST(EhiProcessProtocol1, ConsoleSequencesRunAtTheRunningFirmware) {
    P1Head p1;
    p1.console["set med 3 laserpower "] = {"laserpower[3]   12.500 \r\n"};
    p1.console["foc cal reflect"] = {"Reflectivity = 0.875\r\n"};
    ProcessHead head(p1.p0);
    ASSERT_FALSE(head.Path().empty());
    Process fw(Input::Pipe, {"-serial52=" + head.Path(), "-realhead"});
    ASSERT_TRUE(fw.Started());
    Console console{fw};
    console.Command("verbose user level exp");
    console.Command("verbose level exp EHI");
    head.Start();
    ASSERT_TRUE(fw.WaitFor("Datalink: exposure head coming online (binary mode)\n", 50s))
        << fw.Output();
    console.Command("access dev");
    EXPECT_NE(std::string::npos,
              console.Command("zeh head state").find("Application Protocol = 1\n"));
    EXPECT_NE(std::string::npos, console.Command("zeh property read 1002 4")
                                     .find("Value for property 1002 (index 4) = '12.500'\n"))
        << fw.Output();
    EXPECT_NE(
        std::string::npos,
        console.Command("zeh focus cal reflect").find("Measured surface reflectivity = 0.875\n"))
        << fw.Output();
    // The sequence puts the redirection mode back without waiting for the head: let that
    // frame reach the head before the firmware ends (at most 2 s of silence if it already has).
    const std::uint64_t frames = head.FramesTaken();
    pty_peer::CatchUp([&] { return std::uint64_t{head.FramesTaken()}; }, frames + 1, 2s);
    fw.Signal(SIGINT);
    int status = 0;
    EXPECT_TRUE(fw.WaitExit(&status));
    head.Stop();
    EXPECT_EQ((std::vector<std::string>{"set med 3 laserpower ", "eng", "foc cal reflect"}),
              p1.typed);
    EXPECT_EQ((std::vector<u16>{0, 0, 0, 0}), p1.modes);
}

} // namespace
