// The "zeh" console at the booted firmware: one table of commands and what
// each prints, run against the simulated head of each type and against
// scripted protocol-1 heads brought up by the head manager; the pattern
// and media block commands' refusals, and the console's own argument rules.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "head/ehi/ehi.h"
#include "head/ehi/ehi_realhead_fixture.h"
#include "head/zeh/zeh.h"
#include "host/console.h"
#include "support/firmware.h"
#include "support/scripted_p1_head.h"

namespace {

using scripted_head::Be16;
using scripted_head::Head;
using scripted_head::P1Head;

// What a head answers, as the console prints it.
struct Kind {
    // Used both as the row label and, with every character that is not a letter or digit turned
    // into '_', in the generated test name.
    const char* name;
    // Chooses the setup: true boots the firmware and switches its head to simulate mode, false
    // brings up a scripted protocol-1 head.
    bool simulated;
    // A scripted head gets this narrowed to u8 as its reported type. Simulated() uses it to pick
    // the cold plate reading (type 3) and whether logging is kept (type 0 or 1).
    u32 type;
    // Simulated kinds carry 0 here, and the "lv pattern off" row treats them as supported
    // regardless.
    u16 protocol; // of a scripted head
    std::string type_name;
    std::string version;
    std::string serial;
    std::string environment;
    std::string state;
    std::string compatible;
    std::string laser;
    std::string reflectivity;
    std::string edge;
    std::string data_state;
    std::string crc;
    std::string position;
    std::string stroke; // after a stroke calibration was started
    std::string logged; // what logging an event prints
};

// Every expected printout ends with this line, and Cut() stops right after it.
const std::string kDone = "*** Command Complete\n";

// Example: Failed(44523, "x") yields "*** Command Failed: 44523\n   [x]\n". That is two lines,
// which is why Cut() reads one line further after a failure.
std::string Failed(u16 code, const std::string& text) {
    return "*** Command Failed: " + std::to_string(code) + "\n   [" + text + "]\n";
}

const std::string kUnsupported = Failed(44523, "The functionality is not supported");

// Minor is appended to "1." for the firmware version, so "03" gives "1.03". The serial is always
// "0", and the mode and state lines say Simulate.
Kind Simulated(u32 type, const char* name, const char* minor) {
    const bool calvex2 = type == 3;
    return {name, true, type, 0, name, std::string("1.") + minor, "0",
            calvex2 ? "Cold Plate Temperature = 30.000 C\n" : "No Environment Data\n",
            std::string("Exposure Head Mode = Simulate\nExposure Head State = Simulate\n") +
                "Exposure Head Type = " + name + "\nApplication Protocol = 0\n",
            "The host / exposure head are compatible!\n" + kDone,
            "Write Laser State = Power\nWrite Laser Setpoint = 10.000 W\n"
            "Write Laser Power = 9.999 W\n",
            "0.100",
            "The exposure head is not over the media\nNumber of Edges = 0\nDelta Time = 0 us\n",
            "Data State = Active\nFault Count = 0\nOverflow Count = 0\nCollision Count = 0\n",
            "65535",
            "Position State = Good Range\nPosition Sum = 1000\nPosition Difference = 0\n"
            "Position Error = 0 Microns\n",
            "A stroke calibration is not required\n",
            // The host keeps the usage log of the older heads only.
            type <= 1 ? kDone : kUnsupported};
}

// Every scripted head reports version 1.95 and serial 123. The compatibility check passes only at
// protocol 3; protocols 1 and 2 print failure 44308. Logging is refused for all scripted heads.
Kind Scripted(u32 type, const char* name, u16 protocol) {
    return {name,
            false,
            type,
            protocol,
            name,
            "1.95",
            "123",
            type == 3 ? "Cold Plate Temperature = 25.125 C\n" : "No Environment Data\n",
            std::string("Exposure Head Mode = Binary\nExposure Head State = Online\n") +
                "Exposure Head Type = " + name +
                "\nApplication Protocol = " + std::to_string(protocol) + "\n",
            protocol == 3
                ? "The host / exposure head are compatible!\n" + kDone
                : Failed(44308, "An upgrade of the exposure head firmware is recommended"),
            "Write Laser State = Power\nWrite Laser Setpoint = 15.000 W\n"
            "Write Laser Power = 14.990 W\n",
            "0.875",
            "The exposure head is over the media\nNumber of Edges = 2\nDelta Time = 1500 us\n",
            "Data State = Fault\nFault Count = 2\nOverflow Count = 3\nCollision Count = 4\n",
            "48879",
            "Position State = Within Range\nPosition Sum = 500\nPosition Difference = 20\n"
            "Position Error = -10 Microns\n",
            "A stroke calibration is required\n",
            kUnsupported};
}

// Printed builds, from the Kind, the whole text expected between the command's echo and the end of
// its completion or failure lines.
struct Row {
    const char* command;
    std::function<std::string(const Kind&)> printed; // up to the completion
};

// clang-format off
const Row kRows[] = {
    {"zeh head info", [](const Kind& k) {
         return "Exposure Head Type = " + k.type_name + "\nFirmware Build = Release\nFirmware Version = " +
                k.version + "\nSerial Number = " + k.serial + "\nHead Model = Standard\n" + kDone; }},
    {"zeh head environment", [](const Kind& k) { return k.environment + kDone; }},
    {"zeh head state", [](const Kind& k) { return k.state + kDone; }},
    {"zeh head compatible", [](const Kind& k) { return k.compatible; }},
    {"zeh head command standby", [](const Kind&) { return kDone; }},
    {"zeh plot command init", [](const Kind&) { return kDone; }},
    {"zeh write laser mode standby", [](const Kind&) { return kDone; }},
    {"zeh write laser state", [](const Kind&) { return kDone; }},
    {"zeh write laser info", [](const Kind& k) { return k.laser + kDone; }},
    {"zeh stroke cal initiate", [](const Kind&) { return kDone; }},
    {"zeh stroke cal required", [](const Kind& k) { return k.stroke + kDone; }},
    {"zeh focus mode hold", [](const Kind&) { return kDone; }},
    {"zeh focus mode \"seq 2\"", [](const Kind&) { return kDone; }},
    {"zeh focus laser off", [](const Kind&) { return kDone; }},
    {"zeh focus state", [](const Kind&) { return kDone; }},
    {"zeh focus cal reflect", [](const Kind& k) { return "Measured surface reflectivity = " + k.reflectivity + "\n" + kDone; }},
    {"zeh edge mode featureless", [](const Kind&) { return kDone; }},
    {"zeh edge reset", [](const Kind&) { return kDone; }},
    {"zeh edge info", [](const Kind& k) { return k.edge + kDone; }},
    {"zeh shutter control internal close", [](const Kind&) { return kDone; }},
    {"zeh fault state", [](const Kind&) { return kDone; }},
    {"zeh media set Plate|Blue|", [](const Kind&) { return kDone; }},
    {"zeh media query Plate|Blue|", [](const Kind&) { return kDone; }},
    {"zeh test data mode disable", [](const Kind&) { return kDone; }},
    {"zeh test data state", [](const Kind& k) { return k.data_state + kDone; }},
    {"zeh test data reset", [](const Kind&) { return kDone; }},
    {"zeh test crc state", [](const Kind& k) { return "Data CRC = " + k.crc + "\n" + kDone; }},
    {"zeh test crc reset 0F", [](const Kind&) { return kDone; }},
    {"zeh setup head position automatic", [](const Kind& k) { return k.position + kDone; }},
    {"zeh lv pattern off", [](const Kind& k) { return k.simulated || k.protocol >= 2 ? kDone : kUnsupported; }},
    {"zeh log retrace", [](const Kind& k) { return k.logged; }},
    {"zeh property read 16", [](const Kind&) { return "Value for property 16 (index 1) = '2400'\n" + kDone; }},
    {"zeh property write 16 2400", [](const Kind&) { return kDone; }},
};
// clang-format on

const Kind kKinds[] = {
    Simulated(0, "Calvex 1.0", "92"), Simulated(1, "Calvex 1.7x", "92"), Simulated(2, "Adx", "11"),
    Simulated(3, "Calvex 2", "03"),   Scripted(3, "Calvex 2", 1),        Scripted(2, "Adx", 3),
};

// What a typed command printed, from after its echo to its completion line
// (and the failure's text).
std::string Cut(const std::string& shown, const std::string& line) {
    // The console echoes a typed line followed by "\n\r". The search includes that pair so a line
    // merely contained in earlier output is not taken for the echo.
    const std::size_t echo = shown.find(line + "\n\r");
    // Searching from the echo keeps completion lines of earlier commands in the same capture from
    // being matched.
    const std::size_t end = shown.find("*** Command", echo == std::string::npos ? 0 : echo);
    // The whole capture is returned with a prefix, so a failed EXPECT_EQ shows everything that was
    // printed.
    if (echo == std::string::npos || end == std::string::npos) {
        return "unexpected: " + shown;
    }
    std::size_t stop = shown.find('\n', end) + 1;
    // 18 is the length of "*** Command Failed". A failure's bracketed text sits on the next line,
    // so stop moves past one more newline.
    if (shown.compare(end, 18, "*** Command Failed") == 0) {
        stop = shown.find('\n', stop) + 1;
    }
    // Skips the echo and its two-byte "\n\r". Example: "zeh fault state" (15 characters) echoed at
    // 0 gives from = 17.
    const std::size_t from = echo + line.size() + 2;
    return shown.substr(from, stop - from);
}

// Types a line at the firmware with the simulated head.
std::string TypeSimulated(const std::string& line) {
    // The carriage return injected after the line acts as Enter. The three advances give the
    // firmware time to run the command before everything printed is taken and cut.
    HOST_ConsoleInject(line.data(), line.size());
    HOST_ConsoleInject("\r", 1);
    firmware_test::Advance(3);
    return Cut(firmware_test::ConsoleTake(), line);
}

// Gives the protocol-1 head canned console answers for the commands that reach it as console text.
// The reflectivity of 0.875 matches the scripted Kind's expected value. The "set sys dpi " answer
// supplies the 2400 that the property 16 read row expects, and the write line answers with
// success.
void ScriptConsole(P1Head& p1) {
    p1.console["foc cal reflect"] = {"Reflectivity = 0.875\r\n"};
    p1.console["set sys dpi "] = {"dpi  2400  \r\n"};
    p1.console["set sys dpi 2400"] = {scripted_head::kCommandSuccess};
}

class ZehConsole : public testing::TestWithParam<Kind> {};

TEST_P(ZehConsole, EachCommandPrintsWhatItsHeadAnswers) {
    const Kind& k = GetParam();
    Head head;
    P1Head p1;
    std::function<std::string(const std::string&)> type;
    if (k.simulated) {
        // Boot, advance, "access dev", then the simulate-mode command: the same order
        // BootDeveloper() uses, ahead of any zeh command.
        firmware_test::Boot();
        firmware_test::Advance(2);
        TypeSimulated("access dev");
        // Simulate mode is given the type name in lower case and quoted, since names contain
        // spaces. For example, "Calvex 1.7x" is typed as "calvex 1.7x".
        std::string name = k.type_name;
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // ASSERT, because with the wrong head type every row below would fail for the wrong
        // reason.
        ASSERT_EQ(kDone, TypeSimulated("zeh head mode simulate \"" + name + "\""));
        type = TypeSimulated;
    } else {
        // The scripted head reports this type and offers this protocol at bring-up. The next
        // ASSERT checks that the offered protocol is the one in use.
        p1.p0.type = static_cast<u8>(k.type);
        p1.p0.offer = k.protocol;
        ScriptConsole(p1);
        ehi_real::BringUp(head, p1.p0);
        ASSERT_EQ(k.protocol, EHI_ProtocolGet());
        ehi_real::Type(head, "access dev");
        // Captures head by reference, so type may only be called within this test body.
        type = [&head](const std::string& line) { return Cut(ehi_real::Type(head, line), line); };
    }
    for (const Row& row : kRows) {
        EXPECT_EQ(row.printed(k), type(row.command)) << row.command;
    }
    if (!k.simulated) {
        // Specifiers typed with "|" reach the head with "/".
        EXPECT_EQ(2, p1.Count(0x70) + p1.Count(0x71));
        for (const std::string& request : p1.requests) {
            // The request code is the first big-endian word of each recorded request.
            const u16 code = scripted_head::BeWord(request, 0);
            if (code == 0x70 || code == 0x71) {
                EXPECT_EQ(std::string("Plate/Blue/\0", 12), request.substr(4));
            }
        }
    }
}

// Test names may hold only letters, digits and '_'. For example, the scripted Calvex 2 at protocol
// 1 becomes "ScriptedCalvex_2_1", and "Calvex 1.7x" simulated becomes "SimulatedCalvex_1_7x_0".
INSTANTIATE_TEST_SUITE_P(Heads, ZehConsole, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind>& info) {
                             std::string name = info.param.simulated ? "Simulated" : "Scripted";
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name + "_" + std::to_string(info.param.protocol);
                         });

// A protocol-1 head's console answers the DCAPI property with an index, and
// the 1-based index typed reaches the head 0-based.
TEST(ZehConsoleScripted, PropertyReadWithAnIndexRunsTheConsoleSequence) {
    Head head;
    P1Head p1;
    // Property 1002 at typed index 4 must become console line "set med 3 laserpower ". The
    // answer's 12.500 is what the console reprints.
    p1.console["set med 3 laserpower "] = {"laserpower[3]   12.500 \r\n"};
    ehi_real::BringUp(head, p1.p0);
    ehi_real::Type(head, "access dev");
    EXPECT_EQ("Value for property 1002 (index 4) = '12.500'\n" + kDone,
              Cut(ehi_real::Type(head, "zeh property read 1002 4"), "zeh property read 1002 4"));
    // p1.typed holds exactly this one line: the read sends no other console text to the head.
    EXPECT_EQ(std::vector<std::string>{"set med 3 laserpower "}, p1.typed);
}

// ---- The console's own rules ---------------------------------------------------------------

void BootDeveloper() {
    firmware_test::Boot();
    firmware_test::Advance(2);
    TypeSimulated("access dev");
}

// At most 15 pixel words fit a registration pattern: 16 would make its bit
// count wrap to 0 and overrun the pattern.
TEST(ZehConsoleRules, RegistrationPatternsHoldAtMost15Words) {
    Head head;
    P1Head p1;
    // Protocol 3 is offered because the pattern row refuses on scripted heads below protocol 2.
    p1.p0.offer = 3;
    ehi_real::BringUp(head, p1.p0);
    ehi_real::Type(head, "access dev");
    std::string fifteen = "zeh lv pattern";
    for (const char* word :
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E", "F"}) {
        fifteen += std::string(" ") + word;
    }
    const std::string sixteen = fifteen + " FFFF";
    EXPECT_EQ(kDone, Cut(ehi_real::Type(head, fifteen), fifteen));
    EXPECT_EQ(Failed(44525, "A parameter is invalid"), Cut(ehi_real::Type(head, sixteen), sixteen));
    // One pattern request (code 0x2D) reaches the head, from the fifteen-word line; the
    // sixteen-word line is refused without sending.
    ASSERT_EQ(1, p1.Count(0x2D));
    std::string words;
    for (u16 i = 1; i <= 15; ++i) {
        words += Be16(i);
    }
    // After the four leading bytes: the bit count as a big-endian word, 15 × 16 = 240 = 0x00F0,
    // then the words 1 to 15.
    EXPECT_EQ(std::string("\x00\xF0", 2) + words, p1.requests.back().substr(4));
}

// Writing a media data block needs one read before: without, the command
// ends at once with an error. A block read is printed eight bytes a line
// and kept for the write.
TEST(ZehConsoleRules, MediaBlockWriteNeedsABlockReadFirst) {
    BootDeveloper();
    // Typed before any block read, so the write has nothing kept to send.
    const std::string refused = TypeSimulated("zeh media block write 3");
    EXPECT_EQ("Error: Must read data block first before writing!\n" +
                  Failed(44525, "A parameter is invalid"),
              refused);
    // The block read here is what the later write of slot 3 relies on.
    const std::string read = TypeSimulated("zeh media block read 2");
    // A block of 487 bytes: 60 lines of eight and one of seven.
    EXPECT_EQ(0u, read.find("Media data block for \"//\":\n06  00  00  00  00  00  00  00   \n"))
        << read;
    // The last printed line holds seven bytes: 60 full lines of eight make 480, plus 7 gives 487.
    EXPECT_NE(std::string::npos, read.find("\n00  00  6E  00  00  00  6F   \n" + kDone)) << read;
    EXPECT_EQ(kDone, TypeSimulated("zeh media block write 3"));
}

// Arguments the console refuses before it asks the head anything.
TEST(ZehConsoleRules, RefusedArguments) {
    BootDeveloper();
    const std::string invalid = Failed(44525, "A parameter is invalid");
    struct Case {
        const char* line;
        std::string printed;
    };
    // Each case is refused on the simulated head. Index 0 fails because indexes are 1-based, and
    // sixteen pattern words fail just as on a scripted head. The refused property value is one
    // character longer than the accepted one checked after the loop.
    const Case cases[] = {
        {"zeh head mode simulate", Failed(44512, "The exposure head type is invalid")},
        {"zeh property read 16 0", invalid},
        {"zeh property read 5", invalid},
        {"zeh property write 16 00000000000000002400", invalid},
        {"zeh lv pattern 1 2 3 4 5 6 7 8 9 A B C D E F 10", invalid},
        {"zeh media query P", invalid},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.printed, TypeSimulated(c.line)) << c.line;
    }
    // The longest value that fits the console's property buffer.
    EXPECT_EQ(kDone, TypeSimulated("zeh property write 16 0000000000000002400"));
}

} // namespace
