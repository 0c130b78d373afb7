// The event log and its console commands on the booted firmware: masks,
// countdowns, the ring of 128 entries and a log kept across a restart.

#include <gtest/gtest.h>

#include <string>

#include "framework/mop/mop.h"
#include "framework/utl/utl.h"
#include "host/console.h"
#include "support/firmware.h"

namespace {

const std::string kPrompt = "unknown>> ";
const std::string kDone = "*** Command Complete\n";
const std::string kHead = "Time(us-R) Source         Family Event Data\n"
                          "---------- -------------- ------ ----- ------------------------------\n";

// Runs the lines and returns what the last one printed (without its echo). Listings are shown
// in relative time: absolute times count from whenever the board clock was first read.
std::string Console(const std::string& lines) {
    HOST_ConsoleInject(lines.data(), lines.size());
    firmware_test::Advance(2);
    const std::string shown = firmware_test::ConsoleTake();
    const std::size_t last = shown.rfind(kPrompt);
    const std::size_t body = shown.find("\n\r", last);
    return shown.substr(body + 2);
}

void BootLog() {
    firmware_test::Boot();
    firmware_test::ConsoleTake();
    MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
}

std::string Line(const char* event, const std::string& data) {
    return "         0 User           Log    " + std::string(event) + " " + data + "\n";
}

std::string Status(int on, int countdown, const std::string& masks, const std::string& entries) {
    return "UTL Log Status:\nEnable:     " + std::to_string(on) +
           "\nCountdown:  " + std::to_string(countdown) + "\nMask(F/E):  " + masks +
           "\nEntries:    " + entries + "\n" + kDone;
}

TEST(UtlLog, EventMask) {
    BootLog();
    // Event mask 2: MARK (bit 0) is not kept, START and STOP are.
    EXPECT_EQ("Log masks: Family=000000FFH Event=00000002H\n" + kDone,
              Console("log mask ff 2\rlog start\rlog mark 1\rlog stop\rlog mask\r"));
    EXPECT_EQ(kHead + Line("START", "EC=0") + Line("STOP ", "EC=0 N=1") + kDone,
              Console("log disp rel\r"));
}

TEST(UtlLog, CountdownKeptAndStoppedAtItsEnd) {
    BootLog();
    // A countdown of 3 keeps three events after START, then STOP with 0 and the count held.
    EXPECT_EQ(kHead + Line("START", "EC=3") + Line("MARK ", "ID=1") + Line("MARK ", "ID=2") +
                  Line("MARK ", "ID=3") + Line("STOP ", "EC=0 N=4") + kDone,
              Console("log start 3\rlog mark 1\rlog mark 2\rlog mark 3\rlog mark 4\rlog mark 5\r"
                      "log disp rel\r"));
    // A shorter running countdown wins over a stop after 10.
    EXPECT_EQ(Status(1, 4, "000000FFH/000000FFH", "7/128"),
              Console("log start 4\rlog stop 10\rlog status\r"));
}

TEST(UtlLog, RingKeepsTheNewest128AndFullStartStops) {
    BootLog();
    std::string marks = "log start\r";
    for (int i = 1; i <= 200; ++i)
        marks += "log mark " + std::to_string(i) + "\r";
    Console(marks);
    const std::string listed = Console("log disp rel\r");
    // 202 entries were written (START, 200 marks, the display's STOP): the last 128 are kept.
    EXPECT_TRUE(listed.starts_with(kHead + Line("MARK ", "ID=74") + Line("MARK ", "ID=75")))
        << listed;
    // (typed two ticks later)
    EXPECT_TRUE(listed.ends_with(Line("MARK ", "ID=200") +
                                 "    100000 User           Log    STOP  EC=0 N=128\n" + kDone))
        << listed.substr(listed.size() - 200);
    EXPECT_EQ(Status(0, 0, "000000FFH/000000FFH", "128/128"), Console("log status\r"));

    // "full" on a full log still stops: after one more event.
    EXPECT_EQ(Status(0, 0, "000000FFH/000000FFH", "128/128"),
              Console("log start full\rlog mark 1\rlog status\r"));
}

TEST(UtlLog, SourcesAndKeptAcrossRestart) {
    BootLog();
    u16 index = 0;
    UTL_LogLabelRegister("Motor", &index);
    EXPECT_EQ(2, index);
    EXPECT_EQ("Source         Enabled\n-------------- -------\nMotor          0\n" + kDone,
              Console("log source disable all\rlog source\r"));
    EXPECT_EQ("Error: Invalid source name\n" + kDone, Console("log source enable Nothing\r"));
    EXPECT_EQ("Source         Enabled\n-------------- -------\nMotor          1\n" + kDone,
              Console("log source enable Motor\rlog source\r"));

    // Another area: the same build keeps its labels, another build clears them.
    alignas(4) static u8 area[UTL_LogAreaBytes(10, 8)];
    const auto labels = [](const char* stamp) {
        UTL_LogInit(area, 10, 8, stamp);
        u16 a = 0;
        u16 b = 0;
        UTL_LogLabelRegister("B", &b);
        UTL_LogLabelRegister("A", &a);
        return std::to_string(a) + std::to_string(b);
    };
    UTL_LogInit(area, 10, 8, "Jul 15 2005 08:44:07");
    u16 first = 0;
    UTL_LogLabelRegister("A", &first);
    EXPECT_EQ("23", labels("Jul 15 2005 08:44:07"));
    EXPECT_EQ("32", labels("Jul 16 2005 08:44:07"));
}

} // namespace
