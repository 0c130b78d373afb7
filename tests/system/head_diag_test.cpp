// The running firmware with a real protocol-0 head on its head port: the
// head diagnostic console asks the head and prints its answers.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/firmware_process.h"
#include "support/process_head.h"
#include "support/scripted_p0_head.h"

namespace {

using namespace firmware_process;
using scripted_head::P0Head;
using scripted_head::ProcessHead;

const std::string kComplete = "*** Command Complete";

// Builds a byte string from int values; each is narrowed to one char, so values above 0x7F stay
// single bytes.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) {
        out += static_cast<char>(b);
    }
    return out;
}

TEST(HeadDiagnosticConsole, StatusVersionLaserAndNvsAtTheRunningFirmware) {
    P0Head p0;
    // The scripted head answers each of these requests with a status of 0 and the given payload;
    // the printed lines below come from the firmware's reading of such answers.
    p0.replies[0x23] = {
        0, Bytes({1, 0x12, 3, 0, 0, 0x7B, 0x0C, 0x5D, 0xC0, 0xBE, 0xEF, 0x12, 0x34, 0xB2, 0x20})};
    p0.replies[0x48] = {0, Bytes({0x09, 0x29, 0x30, 0x39, 0, 0, 0x15, 0x18, 0x64, 0x4E, 1, 1})};
    ProcessHead head(p0);
    ASSERT_FALSE(head.Path().empty());
    // The pseudo-terminal path of the scripted head is passed as the firmware's serial52 port.
    Process fw(Input::Pipe, {"-serial52=" + head.Path(), "-realhead"});
    ASSERT_TRUE(fw.Started());
    // Counts completions so far: WaitFor's third argument asks for that many occurrences of the
    // marker, so each command waits for its own completion and not an earlier one.
    std::size_t done = 0;
    auto command = [&](const std::string& line) {
        // Output before the line is typed is cut off, so each command's text holds only its own
        // output.
        const std::size_t from = fw.Output().size();
        fw.Type(line + "\r");
        // Waits on the "*** Command" prefix instead of kComplete, so a command that ends any other
        // way still ends the wait and its output is shown.
        EXPECT_TRUE(fw.WaitFor("*** Command", 20s, ++done)) << line << "\n" << fw.Output();
        return fw.Output().substr(from);
    };
    // The firmware is up and reading its console before the head starts.
    command("verbose user level exp");
    head.Start();
    // Bring-up of the head in binary mode is given up to 50 s before any head command is typed.
    ASSERT_TRUE(fw.WaitFor("Datalink: exposure head coming online (binary mode)\n", 50s))
        << fw.Output();
    struct Case {
        const char* line;
        std::vector<const char*> printed;
    };
    const Case cases[] = {
        {"head status",
         {"       Laser Status: On\n", "         PHC Status: 0x01\n", "         LVD Status: 0x12\n",
          "         DTD Status: 0x03\n", "           Humidity: 45.6 [%]\n",
          "     Head case temp: 31.5 C\n", "   PHC ambient temp: 24.0 C\n", kComplete.c_str()}},
        {"head version",
         {" PHC software build date: 05/07/15 08:44:07\n", "    PHC software version: 1.92\n",
          "    PHC hardware version: 2 \n", "         PHC LCA version: 1.01\n",
          "    LVD hardware version: 3\n", "         LVD LCA version: 1.02\n", kComplete.c_str()}},
        {"laser",
         {"  Thermal head type: 40W\n", "  Write laser state: On\n",
          "         Laser mode: closed-loop, o/p pwr cntrl\n", "              Power:  12.34 W\n",
          "            Current:   2.34 A\n", "         Diode temp:  25.6 C\n",
          "      Laser on time:   1.50 hours\n", kComplete.c_str()}},
        {"head nvs", {kComplete.c_str()}},
    };
    for (const Case& c : cases) {
        const std::string out = command(c.line);
        for (const char* line : c.printed) {
            EXPECT_NE(std::string::npos, out.find(line)) << c.line << ": " << line << "\n" << out;
        }
    }
    // The firmware is ended before the head is stopped, so every request the firmware sent has
    // reached the head before the counts are read.
    fw.Signal(SIGINT);
    int status = 0;
    EXPECT_TRUE(fw.WaitExit(&status));
    head.Stop();
    EXPECT_EQ(1, p0.Count(0x23));
    EXPECT_EQ(1, p0.Count(0x48));
    EXPECT_EQ(2, p0.Count(0x21));       // the bring-up's and the console's
    EXPECT_GT(p0.Count(0x43), 2 + 217); // the bring-up's loads, then the console's
}

} // namespace
