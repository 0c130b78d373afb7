// The head diagnostic console against the scripted protocol-0 head: what
// each command sends, what it prints from the head's replies, its argument
// checks, its queue of eight waiting commands, and the chains that store
// values or take the head parameter lock.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/err/err.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_mop.h"
#include "head/ehi/ehi_realhead_fixture.h"
#include "support/firmware.h"
#include "support/scripted_p1_head.h"

namespace {

using ehi_real::Head;
using ehi_real::P0Head;
using ehi_real::Type;

// Each int is cut to a char, so packets and replies can be written as byte lists that hold 0x00
// bytes anywhere, which a string literal would end at.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) {
        out += static_cast<char>(b);
    }
    return out;
}

// What a command printed between its line's echo and its completion line.
std::string Printed(const std::string& shown, const std::string& line) {
    // The first match of the echoed line marks where the command's own output starts.
    std::size_t from = shown.find(line);
    // A missing echo starts the search at 0. An echo with no newline after it also starts at 0,
    // because npos + 1 wraps to 0.
    from = from == std::string::npos ? 0 : shown.find('\n', from) + 1;
    // Carriage returns after the echo are skipped, so the result begins at the first printed
    // character.
    while (from < shown.size() && shown[from] == '\r') {
        ++from;
    }
    // The result stops at the first completion line, or runs to the end when the command has not
    // ended yet.
    const std::size_t to = shown.find("*** Command", from);
    return shown.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    // Each search resumes past the whole match, so overlapping occurrences are counted once.
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

// One golden case pairs a console line with the head command code whose reply is scripted, that
// reply's data, and the exact text expected between the echo and the completion line.
struct Golden {
    const char* line;
    u8 code;
    std::string reply; // the reply's data, status 0
    const char* printed;
};

// Failure messages name a case by its console line instead of dumping its reply bytes.
void PrintTo(const Golden& g, std::ostream* out) {
    *out << g.line;
}

class EhiMopGolden : public testing::TestWithParam<Golden> {};

TEST_P(EhiMopGolden, PrintsTheHeadsReplyAsWritten) {
    // Each case brings up its own scripted head, so a reply scripted for one case never leaks into
    // another.
    const Golden g = GetParam();
    Head head;
    P0Head p0;
    p0.Put16(0, 0, 1, 8, 14);   // head "swidth": seven pixel pairs
    p0.Put16(2, 0, 1, 104, 14); // HDM slot "swidth"
    // The command under test gets status 0 with the case's data whenever it is sent.
    p0.replies[g.code] = {0, g.reply};
    ehi_real::BringUp(head, p0);
    const std::string shown = Type(head, g.line);
    // The match is exact, so padding, decimal places and the trailing newline of every printed
    // line all count.
    EXPECT_EQ(g.printed, Printed(shown, g.line)) << shown;
    EXPECT_NE(std::string::npos, shown.find("*** Command Complete")) << shown;
    // The check is at least once, so a command that queries the head more than once still passes.
    EXPECT_GE(p0.Count(g.code), 1);
}

const std::string kWords =
    Bytes({1, 0x12, 3, 0, 0, 0x7B, 0x0C, 0x5D, 0xC0, 0xBE, 0xEF, 0x12, 0x34, 0xB2, 0x20});

// Several cases share a command and differ only in the reply, so the bit-by-bit lines printed for
// focus, DTD and LVD status can be checked against both set and clear bits.
INSTANTIATE_TEST_SUITE_P(
    StatusWords, EhiMopGolden,
    testing::Values(Golden{"head status", 0x23, kWords,
                           "       Laser Status: On\n"
                           "         PHC Status: 0x01\n"
                           "         LVD Status: 0x12\n"
                           "         DTD Status: 0x03\n"
                           "           Humidity: 45.6 [%]\n"
                           "     Head case temp: 31.5 C\n"
                           "   PHC ambient temp: 24.0 C\n"},
                    Golden{"head status focus", 0x2D, Bytes({0x2A, 0x4B}),
                           "Status = 0x2A4B\n"
                           "    focus offsets initialized\n"
                           "    focus learning\n"
                           "    focus OK\n"
                           "    focus mode: learn PID mode\n"
                           "    focus hold\n"
                           "    focus control mode: hold\n"
                           "    focus state: advance\n"
                           "    focus position table\n"},
                    Golden{"head status focus", 0x2D, Bytes({0x00, 0x70}),
                           "Status = 0x0070\n"
                           "    focus offsets not initialized\n"
                           "    focus mode: unknown\n"
                           "    focus hold\n"
                           "    focus control mode: disabled\n"
                           "    focus state: setup\n"},
                    Golden{"head status dtd", 0x2A, Bytes({0x00, 0x11, 0, 0}),
                           "Status = 0x0011\n  DTD reset asserted\n"},
                    Golden{"head status dtd", 0x2A, Bytes({0x00, 0x03, 0, 0}),
                           "Status = 0x0003\n  Laser diode over temperature\n"},
                    Golden{"head status dtd", 0x2A, Bytes({0x00, 0x20, 0, 0}), "Status = 0x0020\n"},
                    Golden{"head status bp", 0x36, Bytes({0x31, 0x04, 0xE2}),
                           "Beam positioning status: 0x0031\n"
                           "         State: 1\n"
                           "       Command: 3\n"
                           "  Hold current: 1.250 A\n"},
                    Golden{"head status lvd", 0x3E, Bytes({0, 0x00, 0x81}),
                           "Status = 0x01\n  LVD over temperature\n  recalibration OK\n"},
                    Golden{"head status lvd 6", 0x3E, Bytes({6, 0x00, 0x3C}),
                           "Swath width register = 0x0C\n"},
                    Golden{"head status lvd 16", 0x3E, Bytes({16, 0x00, 0x2A}),
                           "LV recalibration coefficient = 42\n"},
                    Golden{"head status lvd 12", 0x3E, Bytes({12, 0x00, 0x2A}),
                           "Unknown register (0x0C) = 0x2A\n"}));

// The printed values drop digits rather than round them: the diode temperature 25.678 C shows as
// 25.6, and 5400 s on shows as 1.50 hours. "head power all" and "head stats dtd 100" print nothing
// between echo and completion.
INSTANTIATE_TEST_SUITE_P(
    LaserAndPower, EhiMopGolden,
    testing::Values(
        // current 2.345 A, power 12.345 W, 5400 s on, 25.678 C, state On, mode 1
        Golden{"laser", 0x48, Bytes({0x09, 0x29, 0x30, 0x39, 0, 0, 0x15, 0x18, 0x64, 0x4E, 1, 1}),
               "  Thermal head type: 40W\n"
               "  Write laser state: On\n"
               "         Laser mode: closed-loop, o/p pwr cntrl\n"
               "     Setpoint power:   0.00 W\n"
               "              Power:  12.34 W\n"
               "            Current:   2.34 A\n"
               "         Diode temp:  25.6 C\n"
               "      Laser on time:   1.50 hours\n"},
        Golden{"laser", 0x48, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 3}),
               "  Thermal head type: 40W\n"
               "  Write laser state: unknown\n"
               "         Laser mode: unknown\n"
               "     Setpoint power:   0.00 W\n"
               "              Power:   0.00 W\n"
               "            Current:   0.00 A\n"
               "         Diode temp:   0.0 C\n"
               "      Laser on time:   0.00 hours\n"},
        Golden{"head power sum", 0x60, Bytes({7, 0x30, 0x39, 0x02, 0xA6}),
               "Sum from all channels: 12.345W\n        Leakage power: 0.678W\n"},
        Golden{"head power pulse", 0x60, Bytes({1, 0x01, 0x2C, 0x05, 0xDC}),
               "   Head power pulse: 300 (1.500W)\n"},
        Golden{"head power", 0x60, Bytes({0, 0x00, 0x07, 0x00, 0x09}),
               "         Head power: 7 (0.009W)\n"},
        Golden{"head power all", 0x60, Bytes({4, 0x01, 0x2C, 0x05, 0xDC}), ""},
        Golden{"laser current 2.5", 0x28, Bytes({0x09, 0xC4}), "Laser Current [A] = 2.500\n"},
        Golden{"head bp 1.25", 0x35, Bytes({0x04, 0xE2}), "BP actuator current set to 1.250 A\n"},
        Golden{"head stats bp", 0x51, Bytes({1, 0, 0, 0x04, 0xE2}), "  Hold Current = 1.250 A\n"},
        Golden{"head stats dtd 100", 0x51, Bytes({0, 0, 0, 0, 100}), ""}));

// Sample readings print as signed 16-bit values, as -2, -32768 and 32767 show at the ends of the
// range.
INSTANTIATE_TEST_SUITE_P(
    Samples, EhiMopGolden,
    testing::Values(
        Golden{"head sample laser", 0x26, Bytes({0x30, 0x39}), "Laser Measure [W] = 12.345\n"},
        Golden{"head sample bp", 0x33, Bytes({0, 7, 0x01, 0x00}),
               " Sensor 0 = 7\n Sensor 1 = 256\n"},
        Golden{"head sample focus", 0x2C, Bytes({0xFF, 0xFE, 0, 3, 0x80, 0, 0x7F, 0xFF}),
               "       Sum = -2\nDifference = 3\n     Error = -32768\n      Lpos = 32767\n"},
        Golden{"head sample edge", 0x3A, Bytes({1, 0xFF, 0x9C}), "On Plate, Value = -100\n"},
        Golden{"head sample lpos", 0x62,
               Bytes({0xFF, 0xFF, 0xFB, 0x2E, 0, 0, 0x30, 0x39, 0, 0, 0, 5, 0xFF, 0xF6, 0, 20}),
               "                     Lens position = -1.234um\n"
               "        Mean value of A/D readings = 12.345\n"
               "Standard Deviation of A/D readings = 0.005\n"
               "     Minimum value of A/D readings = -10\n"
               "     Maximum value of A/D readings = 20\n"}));

// Stroke correction values are hundredths, shown with three decimals (123 prints 1.230). A stroke
// value prints one above what the head holds, so 8 shows as 9 and 32 as 33, the reverse of the one
// taken off when a stroke is sent.
INSTANTIATE_TEST_SUITE_P(
    StrokeTables, EhiMopGolden,
    testing::Values(
        // -1234 hundredths of a percent in every pair
        Golden{"scorr", 0x47, Bytes({0xFB, 0x2E}),
               "Current media: \"\"  , Image mode=0\n"
               "Stroke Correction: increment = 2\n"
               "Stroke Correction: samples = 7\n"
               "Stroke Correction:  -12.340  -12.340  -12.340  -12.340  -12.340  -12.340\n"
               "Stroke Correction:  -12.340\n"},
        Golden{"scorr 5", 0x47, Bytes({0xFB, 0x2E}), "Stroke Correction sample 5 = -12.340\n"},
        Golden{"scorr 5", 0x47, Bytes({0x00, 0x7B}), "Stroke Correction sample 5 = 1.230\n"},
        Golden{"stroke", 0x42, Bytes({0, 8}),
               "Current media: \"\"  , Image mode=0\n"
               "Stroke: increment = 2\n"
               "Stroke: samples = 7\n"
               "Stroke:  9  9  9  9  9  9  9\n"},
        Golden{"stroke config", 0x42, Bytes({0, 32}), "Stroke: 33 33 33 33 33 33 33\n"},
        Golden{"stroke 3", 0x42, Bytes({0, 4}), "Stroke profile sample 3 = 5\n"}));

// "head" and "head version" read the same 0x21 reply but print different lines from it.
INSTANTIATE_TEST_SUITE_P(
    Versions, EhiMopGolden,
    testing::Values(Golden{"head", 0x21, Bytes({5, 7, 15, 8, 44, 7, 1, 92, 0x43, 0x21, 2, 3, 1}),
                           "Head firmware version: 1.92 detected\n"
                           "Head type: Thermal  (head type string = PHS)\n"
                           "Head initialized ok\n"
                           "Head NVS parameters loaded successfully\n"
                           "HDP NVS parameters loaded successfully\n"
                           "HDM NVS parameters loaded successfully\n"
                           "Servo stat NVS parameters loaded successfully\n"
                           "HMS NVS parameters loaded successfully\n"},
                    Golden{"head version", 0x21,
                           Bytes({5, 7, 15, 8, 44, 7, 1, 92, 0x43, 0x21, 2, 3, 1}),
                           " PHC software build date: 05/07/15 08:44:07\n"
                           "    PHC software version: 1.92\n"
                           "    PHC hardware version: 2 (X62 Imaging)\n"
                           "         PHC LCA version: 2.03\n"
                           "    LVD hardware version: 3\n"
                           "         LVD LCA version: 2.01\n"}));

// "head mask": one query per flag, two flags a line, the last line alone.
TEST(EhiMop, MaskListsTheTwentyFiveFlagsTwoALine) {
    Head head;
    P0Head p0;
    p0.replies[0x52] = {0, Bytes({2})};
    ehi_real::BringUp(head, p0);
    const std::string shown = Type(head, "head mask");
    // The codes give each flag its text; 44952 stands at both flag 0 and flag 2, so those two
    // cells read the same.
    static constexpr u16 kCodes[25] = {
        44952, 44957, 44952, 44953, 44954, 44955, 44956, 44949, 44950, 44951, 44958, 44959, 45030,
        45028, 45027, 44982, 44983, 44978, 44977, 44981, 44976, 44979, 44946, 44947, 44948};
    std::string expected = "Head status flags: (! = flag is asserted, * = flag is masked)\n";
    for (int flag = 0; flag < 25; ++flag) {
        const char* text = nullptr;
        ASSERT_EQ(0, ERR_ErrorStringGet(kCodes[flag], &text));
        char cell[80];
        // Each cell is " !", the flag number left-aligned in two columns, and the text padded to
        // 34. A newline follows every odd flag and flag 24, so the 25 flags fill 13 lines.
        std::snprintf(cell, sizeof cell, " !%-2d %-34s", flag, text);
        expected += cell;
        if (flag % 2 == 1 || flag == 24) {
            expected += "\n";
        }
    }
    EXPECT_EQ(expected, Printed(shown, "head mask")) << shown;
    // The command sends one 0x52 query per flag.
    EXPECT_EQ(25, p0.Count(0x52));
}

// Masking sends the flags as bits; a number beyond 24 is refused before
// anything goes to the head.
TEST(EhiMop, MaskNumbersAreCheckedAndSentAsBits) {
    Head head;
    P0Head p0;
    ehi_real::BringUp(head, p0);
    // Flag 25 fails the range check, so the whole line is refused and not even flag 3 is sent.
    const std::string refused = Type(head, "head mask on 3 25");
    EXPECT_NE(std::string::npos, refused.find("Parameter out of range")) << refused;
    EXPECT_EQ(0, p0.Count(0x52));
    // Both flags of one line go in a single packet.
    Type(head, "head mask on 0 24");
    ASSERT_EQ(1, p0.Count(0x52));
    // The packet holds the code, 2, and four bytes in which flags 0 and 24 each set one bit.
    EXPECT_EQ(Bytes({0x00, 0x52, 2, 0x01, 0x00, 0x00, 0x01}), p0.commands.back());
}

// Argument checks: what is refused prints "Parameter out of range" and
// sends nothing; the accepted edge values go as written.
TEST(EhiMop, ArgumentsOutOfRangeAreRefused) {
    Head head;
    P0Head p0;
    // With "swidth" at 240, "spot 239" is accepted and "spot 240" is refused.
    p0.Put16(0, 0, 1, 8, 240);   // head "swidth"
    p0.Put16(2, 0, 1, 104, 240); // HDM slot "swidth"
    ehi_real::BringUp(head, p0);
    Type(head, "access dev");
    struct Case {
        const char* line;
        bool refused;
        std::string sent; // the command packet when accepted
    };
    // The edges follow from these cases. A stroke takes 1 to 33 and is sent one lower (33 goes as
    // 32). A focus lens position of -500 goes as the 16-bit 0xFE0C and -501 is refused. A stroke
    // correction of -32.767 goes as -3276 hundredths, the third decimal dropped, while 32.768 is
    // refused. Register 18 is refused for "head status lvd", while 16 is accepted in the golden
    // cases.
    const Case cases[] = {
        {"spot 239 4", false, Bytes({0x00, 0x3F, 239, 4})},
        {"spot 240", true, ""},
        {"spot 10 3", true, ""},
        {"stroke 5 0", true, ""},
        {"stroke 5 34", true, ""},
        {"stroke 5 33", false, Bytes({0x00, 0x41, 5, 0, 32})},
        {"head bp 5.001", true, ""},
        {"head status lvd 18", true, ""},
        {"focus lpos on -501", true, ""},
        {"focus lpos on -500", false, Bytes({0x00, 0x67, 2, 0xFE, 0x0C})},
        {"head debug ram 65535 61", true, ""},
        {"head stats media init 3 2", true, ""},
        {"scorr 5 32.768", true, ""},
        {"scorr 5 -32.767", false, Bytes({0x00, 0x46, 1, 5, 2, 0xF3, 0x34})},
    };
    for (const Case& c : cases) {
        // The packets are cleared for each line, so an accepted line's first packet is its own.
        p0.commands.clear();
        const std::string shown = Type(head, c.line);
        EXPECT_EQ(c.refused, shown.find("Parameter out of range") != std::string::npos)
            << c.line << "\n"
            << shown;
        if (c.refused) {
            EXPECT_TRUE(p0.commands.empty()) << c.line;
        } else {
            ASSERT_FALSE(p0.commands.empty()) << c.line;
            EXPECT_EQ(c.sent, p0.commands.front()) << c.line;
        }
    }
}

// Eight commands wait while one runs; the next is refused and sends
// nothing, and the eight still run once the head answers again.
TEST(EhiMop, ANinthWaitingCommandIsRefused) {
    Head head;
    P0Head p0;
    // No reply comes to 0x23, so the first "head status" keeps running and the queue behind it
    // cannot drain.
    p0.held.insert(0x23);
    ehi_real::BringUp(head, p0);
    HOST_ConsoleInject("head status\r", 12);
    // Waiting until the first query has been sent makes sure it is the running command before the
    // others are typed.
    head.RunUntil([&] { return p0.Count(0x23) == 1; }, 100);
    // Nine more lines arrive: eight fill the queue and the ninth has no room.
    for (int i = 0; i < 9; ++i) {
        HOST_ConsoleInject("head status\r", 12);
    }
    std::string shown;
    head.RunUntil(
        [&] {
            shown += firmware_test::ConsoleTake();
            return shown.find("Too many commands in progress") != std::string::npos;
        },
        100);
    EXPECT_EQ(1, Occurrences(shown, "Too many commands in progress")) << shown;
    // While the first query waits, none of the queued commands has reached the head.
    EXPECT_EQ(1, p0.Count(0x23));
    // The held request times out (30 s), which takes the link down; the
    // eight waiting commands still run, each to its end.
    head.RunUntil(
        [&] {
            shown += firmware_test::ConsoleTake();
            // Nine endings are one for the timed-out command and one for each of the eight queued
            // ones; the refused line prints no "*** Command" line.
            return Occurrences(shown, "*** Command") == 9;
        },
        1200);
    // Twenty more ticks let a late or repeated ending show up in the counts below.
    head.Run(20);
    shown += firmware_test::ConsoleTake();
    EXPECT_EQ(1, Occurrences(shown, "*** Command Failed: 44527")) << shown;
    // Once the link is down, each queued command ends with the same code instead of reaching the
    // head.
    EXPECT_EQ(8, Occurrences(shown, "*** Command Failed: 44532")) << shown;
}

// The preconditions end a command at once with their code.
TEST(EhiMop, PreconditionsEndTheCommandWithTheirCode) {
    Head head;
    P0Head p0;
    // A type 3 head at minor 95 refuses "head status" with 44534 but runs "focus position", and
    // answers version queries with its information record.
    p0.type = 3;
    p0.minor = 95;
    ehi_real::BringUp(head, p0);
    EXPECT_NE(std::string::npos, Type(head, "head status").find("*** Command Failed: 44534"));
    EXPECT_NE(std::string::npos, Type(head, "focus position").find("*** Command Complete"));
    // The focus position reading is a single 0x6D query.
    EXPECT_EQ(1, p0.Count(0x6D));
    // A newer head answers "head" and "head version" with its information record.
    const std::string version = Type(head, "head version");
    // The record's lines are matched in part, since the data block size and anything after it are
    // not fixed here.
    for (const char* line : {"       Head type: Calvex II \n", "Firmware version: 1.95 Release\n",
                             "   Serial number: 123\n", "   Data block size: "}) {
        EXPECT_NE(std::string::npos, version.find(line)) << line << "\n" << version;
    }
    const std::string query = Type(head, "head");
    EXPECT_NE(std::string::npos, query.find("Head firmware version: 1.95 detected\n"
                                            "Head type: Thermal  (head type string = PHS)\n"))
        << query;
}

// The head's position reading (state, error, sum, difference) as the two
// consoles show it: "focus position" gives the error as the focus position.
TEST(EhiMop, FocusPositionIsThePositionError) {
    Head head;
    P0Head p0;
    p0.type = 3;
    p0.minor = 95;
    // Within Range, error -12, sum 500, difference 7.
    p0.replies[0x6D] = {0, Bytes({0x03, 0xFF, 0xF4, 0x01, 0xF4, 0x00, 0x07})};
    ehi_real::BringUp(head, p0);
    // "access dev" comes first, as in the other tests that use these setup commands.
    Type(head, "access dev");
    const std::string setup = Type(head, "zeh setup head position automatic");
    EXPECT_EQ("Position State = Within Range\n"
              "Position Sum = 500\n"
              "Position Difference = 7\n"
              "Position Error = -12 Microns\n",
              Printed(setup, "zeh setup head position automatic"))
        << setup;
    const std::string focus = Type(head, "focus position");
    EXPECT_EQ("Position State = Within Range\n"
              "Focus Position = -12\n"
              "Focus Sum      = 500\n",
              Printed(focus, "focus position"))
        << focus;
    EXPECT_NE(std::string::npos, focus.find("*** Command Complete")) << focus;
    // Each console sends its own 0x6D query; neither reuses the other's reading.
    EXPECT_EQ(2, p0.Count(0x6D));
}

TEST(EhiMop, TheSimulatedHeadIsNoMonitorHead) {
    // This runs the whole simulated firmware with its own head instead of the scripted one; the
    // first ten ticks' output is discarded.
    firmware_test::Boot();
    firmware_test::Advance(10);
    firmware_test::ConsoleTake();
    for (const char* line : {"head status", "laser", "head nvs"}) {
        HOST_ConsoleInject(line, std::strlen(line));
        HOST_ConsoleInject("\r", 1);
        firmware_test::Advance(5);
        // The prefix "4453" matches any code from 44530 to 44539, so only the failure is fixed
        // here, not which precondition caused it.
        EXPECT_NE(std::string::npos, firmware_test::ConsoleTake().find("*** Command Failed: 4453"))
            << line;
    }
    // A command that does not go to the head still completes, so the failures above come from the
    // head preconditions, not from the console.
    HOST_ConsoleInject("shutter open hw\r", 16);
    firmware_test::Advance(5);
    EXPECT_NE(std::string::npos, firmware_test::ConsoleTake().find("*** Command Complete"));
}

// "focus cal" prints the head's calibration and stores it in the head's
// parameters; the stores' head writes do not end the command again.
TEST(EhiMop, FocusCalibrationStoresItsResultsAndCompletesOnce) {
    Head head;
    P0Head p0;
    // mode, fshift -3, head cal 1.500, FMOD 77, ferror 0.250
    p0.replies[0x5B] = {0, Bytes({9, 0xFD, 0x05, 0xDC, 0x00, 0x4D, 0x00, 0xFA})};
    // The slot's name lets "zeh media set Plate" select it as the current medium.
    p0.PutText(2, 0, 1, 0, "Plate", 20); // slot 0 "name"
    ehi_real::BringUp(head, p0);
    Type(head, "access dev");
    ASSERT_NE(std::string::npos, Type(head, "zeh media set Plate").find("*** Command Complete"));
    std::string shown = Type(head, "focus cal fhead");
    // A hundred more ticks give the stores' head writes time to finish, so a second ending from
    // them would be caught.
    head.Run(100);
    shown += firmware_test::ConsoleTake();
    EXPECT_EQ("    Fshift = -3\n  Head cal = 1.500\n  FMOD cal = 77\nFerror cal = 0.250\n",
              Printed(shown, "focus cal fhead"))
        << shown;
    // Exactly one ending, even though storing the results writes to the head after the calibration
    // has printed.
    EXPECT_EQ(1, Occurrences(shown, "*** Command")) << shown;
    EXPECT_NE(std::string::npos, shown.find("*** Command Complete")) << shown;
    ASSERT_EQ(1, p0.Count(0x5B));
    for (const std::string& packet : p0.commands) {
        if (packet.size() >= 2 && static_cast<u8>(packet[1]) == 0x5B) {
            // The calibration packet carries only the mode byte 9.
            EXPECT_EQ(Bytes({0x00, 0x5B, 9}), packet);
        }
    }
    EXPECT_NE(std::string::npos, Type(head, "prm head fshift").find("-3")) << shown;
    // -3 as a 16-bit two's complement value is 0xFFFD.
    EXPECT_EQ(0xFFFD, p0.Get16(0, 0, 1, 2)); // the head's own "fshift"
    // The reflectivity mode prints only and stores nothing.
    p0.replies[0x5B] = {0, Bytes({12, 0, 0x03, 0x6B, 0, 0, 0, 0})};
    // The 0x44 writes are counted first, so the reflectivity run can be shown to add none.
    const int writes = p0.Count(0x44);
    shown = Type(head, "focus cal reflect");
    EXPECT_EQ(" Reflectivity = 0.875\n", Printed(shown, "focus cal reflect")) << shown;
    EXPECT_EQ(writes, p0.Count(0x44));
}

// The polls' elapsed time is right across a wrap of the clock.
TEST(EhiMop, ElapsedTicksAcrossAClockWrap) {
    // From 0xFFFFFFFE to 1 the clock passes 0xFFFFFFFF, 0 and 1, so three ticks elapse, which
    // unsigned subtraction gives across the wrap.
    EXPECT_EQ(3u, EHIMOP_Elapsed(0xFFFFFFFEu, 1u));
    // Equal stamps give zero elapsed ticks.
    EXPECT_EQ(0u, EHIMOP_Elapsed(7u, 7u));
    EXPECT_EQ(10u, EHIMOP_Elapsed(5u, 15u));
}

// "laser on" sets the head up under the parameter lock: while another task
// holds it, the write laser is not switched on.
TEST(EhiMop, LaserOnWaitsForTheParameterLock) {
    Head head;
    P0Head p0;
    ehi_real::BringUp(head, p0);
    bool release = false;
    bool held = false;
    // A second task takes the lock, sleeps a tick at a time until released, and then unlocks,
    // standing in the way of "laser on".
    ehi_real::Start([&] {
        EXPECT_EQ(0, EHICORE_ParameterLock());
        held = true;
        while (!release) {
            NU_Sleep(1);
        }
        EHICORE_ParameterUnlock();
    });
    // "laser on" is typed only after the lock is held, so it must wait for it.
    head.RunUntil([&] { return held; }, 10);
    HOST_ConsoleInject("laser on\r", 9);
    head.Run(100);
    // In 100 ticks under the held lock, the write laser command 0x29 is never sent.
    EXPECT_EQ(0, p0.Count(0x29));
    release = true;
    std::string shown;
    head.RunUntil(
        [&] {
            shown += firmware_test::ConsoleTake();
            return shown.find("*** Command") != std::string::npos;
        },
        3000);
    // After the lock is given back, the laser is switched on exactly once.
    EXPECT_EQ(1, p0.Count(0x29)) << shown;
}

} // namespace

// The write laser poll of "laser on" ends with the head's own answer, with
// its time-out (a head time-out of 0 s ends at the first "in progress"
// after a tick), or when the link is lost meanwhile.
struct PollCase {
    // The console line that starts the poll.
    const char* line;
    int held; // a command the head never answers, or -1
    // The index into the head's parameters that receives `seconds`.
    u16 parameter;
    // The time-out written into that parameter; 0 makes the poll end at its first "in progress".
    u32 seconds;
    bool restart; // the head restarts while the command polls
    // Text that must appear among the console output once the command ends.
    const char* ending;
};

void PrintTo(const PollCase& c, std::ostream* out) {
    *out << c.line << " " << c.ending;
}

class EhiMopPoll : public testing::TestWithParam<PollCase> {};

TEST_P(EhiMopPoll, EndsOnceWithTheHeadsStateItsTimeOutOrTheLostLink) {
    const PollCase c = GetParam();
    Head head;
    P0Head p0;
    p0.type = 3;
    p0.minor = 95;
    p0.parameters[6] = 25000; // "Laser Power"
    // In every case parameter 26 holds the poll's time-out.
    p0.parameters[c.parameter] = c.seconds;
    if (c.held >= 0) {
        p0.held.insert(static_cast<u8>(c.held));
    }
    ehi_real::BringUp(head, p0);
    HOST_ConsoleInject(c.line, std::strlen(c.line));
    HOST_ConsoleInject("\r", 1);
    std::string shown;
    if (c.restart) {
        // With a restart, the test waits for the held 0x29 command, then lets ten ticks pass
        // before the head starts up again, so the link is lost while the command is still polling.
        head.RunUntil([&] { return p0.Count(static_cast<u8>(c.held)) == 1; }, 200);
        head.Run(10);
        p0.StartUp();
    }
    head.RunUntil(
        [&] {
            shown += firmware_test::ConsoleTake();
            return shown.find("*** Command") != std::string::npos;
        },
        1000);
    // Forty more ticks after the first ending make sure no second ending follows.
    head.Run(40);
    shown += firmware_test::ConsoleTake();
    EXPECT_NE(std::string::npos, shown.find(c.ending)) << shown;
    EXPECT_EQ(1, Occurrences(shown, "*** Command")) << shown;
}

// A held 0x29 with a 0 s time-out ends with 44538. The same hold with 60 s, where the head
// restarts meanwhile, ends with 44526. With nothing held, the head's own answer completes the
// command.
INSTANTIATE_TEST_SUITE_P(
    Polls, EhiMopPoll,
    testing::Values(PollCase{"laser on", 0x29, 26, 0, false, "*** Command Failed: 44538"},
                    PollCase{"laser on", 0x29, 26, 60, true, "*** Command Failed: 44526"},
                    PollCase{"laser on", -1, 26, 60, false, "*** Command Complete"}));

// A focus mode needs the drum's target velocity: without one it ends with
// that error and gives the head parameter lock back.
TEST(EhiMop, FocusWithoutADrumVelocityGivesTheLockBack) {
    Head head;
    P0Head p0;
    p0.type = 3;
    p0.minor = 95;
    p0.parameters[6] = 25000;
    p0.parameters[26] = 60;
    ehi_real::BringUp(head, p0);
    // The focus mode ends with 37718 before its 0x2B command is sent.
    EXPECT_NE(std::string::npos, Type(head, "focus learn").find("*** Command Failed: 37718"));
    EXPECT_EQ(0, p0.Count(0x2B));
    // "laser on" takes the parameter lock, so its completing shows that the failed focus command
    // gave the lock back.
    EXPECT_NE(std::string::npos, Type(head, "laser on").find("*** Command Complete"));
}

// "scorr init" writes a ramp that turns at the ends of the table's range.
TEST(EhiMop, StrokeCorrectionRampTurnsAtTheRangesEnd) {
    Head head;
    P0Head p0;
    p0.Put16(0, 0, 1, 8, 14);   // head "swidth": seven pixel pairs
    p0.Put16(2, 0, 1, 104, 14); // HDM slot "swidth"
    ehi_real::BringUp(head, p0);
    // The ramp starts at 32 and steps by 0.1 per pixel.
    const std::string shown = Type(head, "scorr init 32 0.1");
    EXPECT_NE(std::string::npos,
              shown.find("Initializing SCORR for media \"\"  , Image mode=0\n*** Command Complete"))
        << shown;
    std::vector<int> written;
    for (const std::string& packet : p0.commands) {
        if (static_cast<u8>(packet[1]) == 0x46) {
            // Byte 3 of each 0x46 packet is the sample index; it must count up from 0, one packet
            // per sample.
            EXPECT_EQ(static_cast<int>(written.size()), static_cast<u8>(packet[3]));
            // The value is a signed 16-bit number sent high byte first in bytes 5 and 6.
            written.push_back(
                static_cast<s16>(static_cast<u8>(packet[5]) << 8 | static_cast<u8>(packet[6])));
        }
    }
    // The values rise by 20 from 3200. Where the next step would reach 3280, the fifth value is
    // 3276 instead, and from there the values fall by 20.
    EXPECT_EQ((std::vector<int>{3200, 3220, 3240, 3260, 3276, 3256, 3236}), written);
}

// "head nvs checksum" commits each area in turn; "head stats media" lists
// the slots that have a medium.
TEST(EhiMop, ChecksumsInTurnAndMediaStatistics) {
    Head head;
    P0Head p0;
    // Slot 2 gets the names "Plate" and "Blue", which the statistics heading shows.
    p0.PutText(2, 0, 2, 0, "Plate", 20);
    p0.PutText(2, 0, 2, 40, "Blue", 10);
    const u16 stats[] = {12, 3, 4, 5, 1};
    for (u16 i = 0; i < 5; ++i) {
        // The five statistics sit as 16-bit values at offsets 0, 2, 4, 6 and 8 of area 8.
        p0.Put16(8, 0, 2, static_cast<u16>(2 * i), stats[i]);
    }
    ehi_real::BringUp(head, p0);
    Type(head, "head nvs checksum");
    std::string areas;
    for (const std::string& packet : p0.commands) {
        if (static_cast<u8>(packet[1]) == 0x45) {
            // Each 0x45 commit adds the two bytes after its code.
            areas += packet.substr(2);
        }
    }
    // The areas are committed one after another, 0, 1, 2, 7 and 8, each with 0 and then 1.
    EXPECT_EQ(Bytes({0, 0, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 7, 0, 7, 1, 8, 0, 8, 1}), areas);
    const std::string shown = Type(head, "head stats media");
    EXPECT_EQ("Head Media Statistics for HDM 2 (Plate,Blue)\n"
              "Total Plots:        12\n"
              "Failed Plots:        3\n"
              "Total Retraces:      4\n"
              "Total Edge Detects:  5\n"
              "Failed Edge Detects: 1\n",
              Printed(shown, "head stats media"))
        << shown;
    // Resetting a slot's statistics commits the head's checksum once, last.
    p0.commands.clear();
    EXPECT_NE(std::string::npos,
              Type(head, "head stats media init 2").find("*** Command Complete"));
    // One write for each of the five statistics, zeroing it.
    EXPECT_EQ(5, p0.Count(0x44));
    ASSERT_EQ(1, p0.Count(0x45));
    // The checksum commit comes after all five writes.
    EXPECT_EQ(0x45, static_cast<u8>(p0.commands.back()[1]));
    for (u16 i = 0; i < 5; ++i) {
        EXPECT_EQ(0, p0.Get16(8, 0, 2, static_cast<u16>(2 * i))) << i;
    }
}

// What each command sends first, with its defaults filled in.
TEST(EhiMop, CommandsSendTheirPackets) {
    Head head;
    P0Head p0;
    p0.Put16(0, 0, 1, 8, 14);   // head "swidth": seven pixel pairs
    p0.Put16(2, 0, 1, 104, 14); // HDM slot "swidth"
    ehi_real::BringUp(head, p0);
    Type(head, "access dev");
    struct Case {
        const char* line;
        std::string sent;
    };
    // Omitted arguments are filled in: "head bp" and "head status lvd" send 0xFFFF, and "head
    // stats bp" sends four 0xFF bytes. Numbers go high byte first: 3600 as 0x0E10 and 4096 as
    // 0x1000. "stroke 3 10" sends 9, one lower.
    const Case cases[] = {
        {"head reset lvd", Bytes({0, 0x20, 1})},
        {"head interval 5", Bytes({0, 0x22, 5})},
        {"head stream on", Bytes({0, 0x55, 1})},
        {"head flatten", Bytes({0, 0x58, 0, 100})},
        {"head bp hold", Bytes({0, 0x34, 2})},
        {"head bp", Bytes({0, 0x35, 0xFF, 0xFF})},
        {"head stats bp", Bytes({0, 0x51, 1, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"head stats dtd 3600", Bytes({0, 0x51, 0, 0, 0, 0x0E, 0x10})},
        {"head debug structure 7", Bytes({0, 0x61, 5, 0, 0, 0, 7, 0, 0, 0, 0})},
        {"head debug ram 4096 60", Bytes({0, 0x61, 6, 0, 0, 0x10, 0, 0, 0, 0, 60})},
        {"head debug trace dump", Bytes({0, 0x61, 4, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"head status lvd 3 258", Bytes({0, 0x3E, 3, 1, 2})},
        {"head status lvd", Bytes({0, 0x3E, 0, 0xFF, 0xFF})},
        {"head power full", Bytes({0, 0x60, 2})},
        {"head mask save", Bytes({0, 0x52, 3, 0, 0, 0, 0})},
        {"head edge on", Bytes({0, 0x38, 2})},
        {"spot full", Bytes({0, 0x3B, 1})},
        {"spot off", Bytes({0, 0x3B, 0})},
        {"spot 3", Bytes({0, 0x3F, 3, 2})},
        {"focus lpos off", Bytes({0, 0x67, 1, 0, 0})},
        {"focus laser on", Bytes({0, 0x5F, 2})},
        {"laser current 1.5", Bytes({0, 0x28, 0x05, 0xDC})},
        {"stroke init", Bytes({0, 0x41, 7, 0, 32})},
        {"stroke save", Bytes({0, 0x41, 14, 0, 0})},
        {"stroke 3 10", Bytes({0, 0x41, 3, 0, 9})},
        {"scorr save", Bytes({0, 0x46, 1, 14, 2, 0, 0})},
        {"laser ship", Bytes({0, 0x2F})},
    };
    for (const Case& c : cases) {
        p0.commands.clear();
        // The loop clears the packets before each line, so front() is the line's own first packet.
        const std::string shown = Type(head, c.line);
        EXPECT_NE(std::string::npos, shown.find("*** Command Complete")) << c.line << "\n" << shown;
        ASSERT_FALSE(p0.commands.empty()) << c.line;
        EXPECT_EQ(c.sent, p0.commands.front()) << c.line;
    }
}

// A head that moved on to protocol 1 takes no monitor commands.
TEST(EhiMop, AProtocol1HeadTakesNoMonitorCommands) {
    Head head;
    P0Head p0;
    p0.type = 3;
    // With protocol1 set, the head moves to protocol 1 during bring-up, which the assertion below
    // checks.
    p0.protocol1 = true;
    ehi_real::BringUp(head, p0);
    ASSERT_EQ(1, EHI_ProtocolGet());
    for (const char* line : {"head nvs", "head status", "scorr"}) {
        // Each monitor command is refused with 44533 instead of being sent.
        EXPECT_NE(std::string::npos, Type(head, line).find("*** Command Failed: 44533")) << line;
    }
}

// "stroke profile" closes the shutter, waits the balance ready time, then
// samples once to start and once per pixel pair, eight samples a line.
TEST(EhiMop, StrokeProfileWaitsThenSamplesEveryPair) {
    Head head;
    P0Head p0;
    p0.Put16(0, 0, 1, 8, 14);   // head "swidth": seven pixel pairs
    p0.Put16(2, 0, 1, 104, 14); // HDM slot "swidth"
    // The balance ready time is 40 s.
    p0.Put16(1, 1, 1, 0, 40);   // HDP "brt": the balance ready time, seconds
    // Every 0x4E sample answers 0xFFFB, which prints as -5 for each pixel pair.
    p0.replies[0x4E] = {0, Bytes({0xFF, 0xFB})};
    ehi_real::BringUp(head, p0);
    // The clock is read when the line is typed and again at the first sample, to measure the wait
    // before sampling.
    const UNSIGNED typed = NU_Retrieve_Clock();
    HOST_ConsoleInject("stroke profile\r", 15);
    std::string shown;
    head.RunUntil([&] { return p0.Count(0x4E) == 1; }, 2000);
    const UNSIGNED sampled = NU_Retrieve_Clock();
    head.RunUntil(
        [&] {
            shown += firmware_test::ConsoleTake();
            return shown.find("*** Command") != std::string::npos;
        },
        400);
    EXPECT_EQ("Stroke profile: increment = 2\n"
              "Stroke profile: samples = 7\n"
              "Waiting for beam balance sensor to stabilize ...\n"
              "Stroke:  -5  -5  -5  -5  -5  -5  -5\n",
              Printed(shown, "stroke profile"))
        << shown;
    EXPECT_NE(std::string::npos, shown.find("*** Command Complete")) << shown;
    std::string samples;
    for (const std::string& packet : p0.commands) {
        if (static_cast<u8>(packet[1]) == 0x4E) {
            samples += packet.substr(2);
        }
    }
    // The first sample is sent with 0xFF, and the next seven with pair numbers 0 to 6.
    EXPECT_EQ(Bytes({0xFF, 0, 1, 2, 3, 4, 5, 6}), samples);
    // The first sample comes at least 800 ticks after typing, the bound this test sets for the 40
    // s wait.
    EXPECT_GE(sampled - typed, 800u); // the balance ready time of 40 s went first
}

// A protocol-1 head answers "laser", "head" and "head version" through the
// head requests, with its records.
TEST(EhiMop, AProtocol1HeadAnswersWithItsRecords) {
    Head head;
    scripted_head::P1Head p1;
    // The protocol-1 head is brought up through its protocol-0 side; the assertion then checks
    // that it has moved on to protocol 1.
    ehi_real::BringUp(head, p1.p0);
    ASSERT_EQ(1, EHI_ProtocolGet());
    // This head's "laser" reply prints the head type, state, setpoint and power, and no current,
    // diode or on-time lines.
    EXPECT_EQ("  Thermal head type: Calvex 2\n"
              "  Write laser state: On\n"
              "     Setpoint power:  15.00 W\n"
              "              Power:  14.99 W\n",
              Printed(Type(head, "laser"), "laser"));
    EXPECT_EQ("Head firmware version: 1.95 detected\n", Printed(Type(head, "head"), "head"));
    const std::string version = Type(head, "head version");
    EXPECT_NE(std::string::npos, version.find("       Head type: Calvex II \n"
                                              "Firmware version: 1.95 Release\n"
                                              "   Serial number: 123\n"))
        << version;
}
