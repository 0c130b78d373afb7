// The "scan" commands at the booted firmware's console.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "board/ios/ios.h"
#include "host/console.h"
#include "support/firmware.h"
#include "support/io_points.h"

namespace {

// Point listings start with this header and group listings with the next one; each opens and
// closes with a blank line, while every row carries a leading '\r'.
const std::string kPointHeader =
    "\nBit Name                  State  Group                   Bit Mask\n\n";
const std::string kGroupHeader = "\nGroup Name            Status Value\n\n";
const std::string kComplete = "*** Command Complete\n";

// Types the line and returns what the command printed, from after the echo
// up to and including the completion line.
std::string Scan(const std::string& line) {
    // The line is injected without its terminator, then a lone carriage return submits it, and two
    // ticks give the console task time to run the command and print its reply.
    HOST_ConsoleInject(line.data(), line.size());
    HOST_ConsoleInject("\r", 1);
    firmware_test::Advance(2);
    const std::string shown = firmware_test::ConsoleTake();
    // The console echoes the typed text followed by "\n\r", so searching for that sequence finds
    // where the command's own output begins.
    const std::size_t echo = shown.find(line + "\n\r");
    const std::size_t end = shown.find(kComplete);
    // If either the echo or the completion line is missing, the whole console text is returned
    // under a marker instead. The caller's EXPECT_EQ then shows what was printed, and substr is
    // never called with npos.
    if (echo == std::string::npos || end == std::string::npos) {
        return "unexpected: " + shown;
    }
    // This skips the echo and its two-character terminator: for "scan TEC" (8 characters) found at
    // position e, the output starts at e + 10.
    const std::size_t from = echo + line.size() + 2;
    // The length runs through the end of kComplete, so the completion line is part of the result
    // and anything printed after it is dropped.
    return shown.substr(from, end + kComplete.size() - from);
}

// Builds one point row as the firmware prints it: name left-justified in 25 columns, the state
// text as given, group name in 25 columns, then the mask as eight upper-case hex digits and 'h'.
// For example, mask 0x1 gives "00000001h".
std::string PointLine(const char* name, const char* state, const char* group, u32 mask) {
    // snprintf cuts off anything past 119 characters instead of overrunning, and the longest table
    // names used here fit well inside that.
    char line[120];
    std::snprintf(line, sizeof line, "\r%-25s %s %-25s %08Xh\n", name, state, group, mask);
    return line;
}

// A group row has the same layout as a point row but no group column; its status text is two
// characters wide.
std::string GroupLine(const char* name, const char* status, u32 value) {
    char line[120];
    std::snprintf(line, sizeof line, "\r%-25s %s %08Xh\n", name, status, value);
    return line;
}

// The boot text is thrown away so that the first echo and completion line Scan finds belong to the
// command just typed.
void BootQuiet() {
    firmware_test::Boot();
    firmware_test::Advance(2);
    firmware_test::ConsoleTake();
}

// The firmware starts fully simulated: the groups of the main board's
// satellite (board 0x10) and of the media handler's board (0x40) are not
// scanned, and their points show "****".
TEST(IosConsole, NamesListPointsThenGroupsByTheirBeginning) {
    BootQuiet();
    // Matching is by name beginning, and every point row is listed before any group row. Within
    // points the order follows the table: DI_Group0 and DO_Group0 points come before those of the
    // satellite group.
    EXPECT_EQ(Scan("scan TEC"),
              kPointHeader + PointLine("TEC_&SensorClamp", " 0 b", "DI_Group0", 0x1) +
                  PointLine("TEC_SensorClamp", " 0 b", "DI_Group0", 0x2) +
                  PointLine("TEC_UnlockDrive", " 0 b", "DO_Group0", 0x4000) +
                  PointLine("TEC_SensorLock", "****", "DI_SAT0_0100", 0x800) +
                  PointLine("TEC_SensorUnlock", "****", "DI_SAT0_0100", 0x1000) +
                  PointLine("TEC_&SensorLock", "****", "DI_SAT0_0100", 0x8000000) +
                  PointLine("TEC_&SensorUnlock", "****", "DI_SAT0_0100", 0x10000000) + kComplete);
    // The first group's board is absent; the initial bits of 0x106 show.
    EXPECT_EQ(Scan("scan di_al0"), kGroupHeader + GroupLine("DI_AL0_0100", "**", 0) +
                                       GroupLine("DI_AL0_0103", "  ", 0) +
                                       GroupLine("DI_AL0_0106", "  ", 0x60) +
                                       GroupLine("DI_AL0_0109", "  ", 0) + kComplete);
    // Inverted, read, bypassed, bypass allowed; absent groups show stars.
    io_points::InputSet("RLR_SensorOn", true);
    // DI_Group0 is scanned on every tick, so one tick is enough for the new input to reach the
    // image before it is listed.
    firmware_test::Advance(1);
    EXPECT_EQ(Scan("scan RLR_SensorOn"),
              kPointHeader + PointLine("RLR_SensorOn", "~1 b", "DI_Group0", 0x8) + kComplete);
    // The missing 'b' marks a point on which bypass is not allowed.
    EXPECT_EQ(Scan("scan FET_SensorSafeHome"),
              kPointHeader + PointLine("FET_SensorSafeHome", " 0  ", "DI_AL0_0106", 0x200) +
                  kComplete);
    EXPECT_EQ(Scan("scan MCU_SensorCartHome"),
              kPointHeader + PointLine("MCU_SensorCartHome", "****", "DI_AL3_0106", 0x8) +
                  kComplete);
    // An analog name is answered with a group row, because analog groups carry no points.
    EXPECT_EQ(Scan("scan AI_BallScrewTemp"),
              kGroupHeader + GroupLine("AI_BallScrewTemp", " b", 0) + kComplete);
    EXPECT_EQ(Scan("scan NoSuchThing"), "I/O name not found\n" + kComplete);
    // A 41-character name gets the same reply as an unknown one.
    EXPECT_EQ(Scan("scan " + std::string(41, 'T')), "I/O name not found\n" + kComplete);
}

TEST(IosConsole, FullListingsHoldEveryPointAndGroup) {
    BootQuiet();
    // Each listed row begins with '\r' and the headers contain none, so counting carriage returns
    // counts rows.
    auto lines = [](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = text.find('\r'); at != std::string::npos;
             at = text.find('\r', at + 1))
            ++n;
        return n;
    };
    const std::string bits = Scan("scan bits");
    EXPECT_EQ(bits.substr(0, kPointHeader.size()), kPointHeader);
    // 372 rows matches IOS_PointCountGet, so "scan bits" lists every point once; likewise 65
    // matches the group count.
    EXPECT_EQ(lines(bits), 372u);
    const std::string groups = Scan("scan groups");
    EXPECT_EQ(groups.substr(0, kGroupHeader.size()), kGroupHeader);
    EXPECT_EQ(lines(groups), 65u);
    const std::string presence = Scan("scan presence");
    EXPECT_EQ(lines(presence), 91u);
    // The trailing space works because names are padded to 25 columns, so only a row for exactly
    // this name would match, not a longer name that begins with it.
    EXPECT_EQ(presence.find("TEC_SensorClamp "), std::string::npos);
    EXPECT_NE(presence.find(PointLine("SY_&12V-", " 0 b", "DI_Group2", 0x8000)), std::string::npos);
}

TEST(IosConsole, BypassesByNameAndTheirListing) {
    BootQuiet();
    EXPECT_EQ(Scan("scan bstatus"), "No I/O bypass flags are set\n" + kComplete);
    // The name is matched without case, and the reply spells it as the table does.
    EXPECT_EQ(Scan("scan tec_sensorclamp bon"),
              "IO bit [TEC_SensorClamp] Bypass Set\n" + kComplete);
    EXPECT_EQ(Scan("scan AI_DVP_Vac bon"), "IO group [AI_DVP_Vac] Bypass Set\n" + kComplete);
    // A digital group cannot be bypassed as a whole; only its points or analog groups can.
    EXPECT_EQ(Scan("scan DI_Group0 bon"), "Bypass not allowed on this I/O\n" + kComplete);
    EXPECT_EQ(Scan("scan SAF_DropTableClosed bon"), "Bypass not allowed on this I/O\n" + kComplete);
    EXPECT_EQ(Scan("scan NoSuchThing boff"), "I/O name not found\n" + kComplete);
    // The listing shows bypassed points under the point header, then bypassed groups under the
    // group header. The 'x' in " 0xb" marks the bypass, and the absent group AI_DVP_Vac is listed
    // with stars all the same.
    EXPECT_EQ(Scan("scan bstatus"), "I/O bypass flags are set... creating list\n" + kPointHeader +
                                        PointLine("TEC_SensorClamp", " 0xb", "DI_Group0", 0x2) +
                                        kGroupHeader + GroupLine("AI_DVP_Vac", "**", 0) +
                                        kComplete);
    EXPECT_EQ(Scan("scan TEC_SensorClamp boff"),
              "IO bit [TEC_SensorClamp] Bypass Cleared\n" + kComplete);
    // bclear also drops the group bypass that was still set, which the API query below confirms.
    EXPECT_EQ(Scan("scan bclear"), "All bypassing cleared\n" + kComplete);
    EXPECT_FALSE(IOS_AnyBypassQuery());
}

TEST(IosConsole, AddressesRefusedCommandsTimesAndEvents) {
    BootQuiet();
    // Board and register are printed as four upper-case hex digits with an 'h'.
    EXPECT_EQ(Scan("scan DI_PDE_0100 addr"),
              "IO group [DI_PDE_0100] remote board ID = 0010h Reg = 0100h\n" + kComplete);
    EXPECT_EQ(Scan("scan AI_EngineTemp addr"), "No remote address for requested bit\n" + kComplete);
    // addr looks up group names only, so a valid point name is reported as not found.
    EXPECT_EQ(Scan("scan TEC_SensorClamp addr"), "I/O name not found\n" + kComplete);
    EXPECT_EQ(Scan("scan EH_Airjet on"),
              "Command not allowed in production firmware\n" + kComplete);
    // The name is checked before the production refusal, so an unknown group gets "not found"
    // rather than "not allowed".
    EXPECT_EQ(Scan("scan DI_Group9 on"), "I/O name not found\n" + kComplete);
    EXPECT_EQ(Scan("scan DI_Group0 soff"),
              "Command not allowed in production firmware\n" + kComplete);
    // son takes only group names, so a point name fails the group lookup.
    EXPECT_EQ(Scan("scan EH_Airjet son"), "I/O group name not found\n" + kComplete);
    EXPECT_FALSE(IOS_PointRead({5, 0}));

    // Simulated time stands still during a scan.
    EXPECT_EQ(Scan("scan time"), "holdoff  time = 50000 us\n"
                                 "scaning  time =     0 us\n"
                                 "Max scan time =     0 us\n"
                                 "Ave scan time =     0 us\n" +
                                     kComplete);
    // The product layer's power task watches both safety loops.
    EXPECT_EQ(Scan("scan events"), "\nName                      Egroup\n\n"
                                   "MSAF_MechSafeOK           PRDPEVNT\n"
                                   "SAF_MechSafeOK            PRDPEVNT\n" +
                                       kComplete);
}

} // namespace
