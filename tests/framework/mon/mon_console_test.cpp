// The monitor's console block on the booted firmware: scripts typed into
// the console (from "-run=" and from "run"), history, options, versions and
// peripheral access by name.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "framework/mop/mop.h"
#include "host/console.h"
#include "host/process.h"
#include "support/firmware.h"

namespace {

const std::string kPrompt = "Tolvan ZRT>> ";
const std::string kDone = "*** Command Complete\n";
const std::string kOff = "Keyboard input is disabled....\n";
const std::string kOn = "Keyboard input is re-enabled....\n";

std::string Type(const std::string& keys) {
    HOST_ConsoleInject(keys.data(), keys.size());
    firmware_test::Advance(1);
    return firmware_test::ConsoleTake();
}

std::string Advance(UNSIGNED ticks) {
    firmware_test::Advance(ticks);
    return firmware_test::ConsoleTake();
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A directory for a script named before the boot (the boot makes its own
// working directory); its path stays short enough for a script name.
std::string ScriptDirectory() {
    char pattern[] = "/tmp/monrunXXXXXX";
    EXPECT_NE(nullptr, mkdtemp(pattern));
    return pattern;
}

void BootWith(const std::string& option) {
    static std::string argument;
    argument = option;
    char program[] = "ctpfw";
    char* argv[] = {program, argument.data()};
    HOST_ArgsSet(option.empty() ? 1 : 2, argv);
    firmware_test::Boot();
}

void BootQuiet() {
    BootWith("");
    firmware_test::ConsoleTake();
}

TEST(MonScript, RunOptionTypesTheScriptLineByLine) {
    const std::string dir = ScriptDirectory();
    const std::string script = dir + "/s.txt";
    // Newline, carriage return and CR LF endings; the last line has none, so
    // the carriage return typed at the end runs it.
    Write(script, "opt run\nfoo\r\r\nlist serial\r\nhistory");
    BootWith("-run=" + script);
    const std::string start = firmware_test::ConsoleTake();
    const std::string shown = start + Advance(40);
    const std::string expected =
        kOff + "Datalink: exposure head coming online (simulation mode)\n" + kPrompt +
        "opt run\n\rOption token found, Value:'" + script + "'\n" + kDone + kPrompt +
        "foo\n\rInvalid command\n" + kPrompt + "\n\r" + kPrompt +
        "list serial\n\rMachine Serial Number: **Not Available**\n" + kDone + kPrompt +
        "history\n\rError: Access denied.\n\n" + kOn;
    const std::size_t at = shown.find(kOff);
    ASSERT_NE(std::string::npos, at) << shown;
    EXPECT_EQ(expected, shown.substr(at));

    // The keyboard works again; nothing more happens on its own.
    EXPECT_EQ(kPrompt + "foo\n\rInvalid command\n", Type("foo\r"));
    EXPECT_EQ("", Advance(400));
    std::filesystem::remove_all(dir);
}

TEST(MonScript, BadNamesAndFiles) {
    BootQuiet();
    Write("empty.txt", "");
    Write("binary.bin", std::string("\x00\x01\xff\x1b", 4) + "foo\r");
    Write("long.txt", std::string(80, 'x') + "\nfoo\n");
    const std::string name30(30, 'n');
    const std::string too_long =
        "Filename is longer than 30 characters, rename file and try again.\n";
    const struct {
        std::string line;
        std::string shown;
    } cases[] = {
        {"run " + name30 + "x", too_long + kDone},
        {"run " + name30, kDone + "Error opening file : " + name30 + "\n"},
        {"run empty.txt", kDone + kOff + kOn + kPrompt + "\n\r"},
        // Escape drops the garbage before it; the rest runs as typed.
        {"run binary.bin", kDone + kOff + kPrompt + std::string("\0\x01\xff", 3) + kPrompt +
                               "foo\n\rInvalid command\n" + kOn + kPrompt + "\n\r"},
        {"run long.txt", kDone + kOff + kPrompt + std::string(70, 'x') +
                             "\n\aKeyboard buffer overflow!\n" + kPrompt + std::string(10, 'x') +
                             "\n\rInvalid command\n" + kPrompt + "foo\n\rInvalid command\n" + kOn +
                             kPrompt + "\n\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string shown = Type(c.line + "\r");
        shown += Advance(60);
        EXPECT_EQ(kPrompt + c.line + "\n\r" + c.shown, shown);
    }
}

// Keys typed behind a "run" line, before the script has begun, never join a line of the script:
// whole lines run first, a half-typed line waits while the script runs and is shown again after
// it, where the operator goes on typing it or leaves it to time out.
TEST(MonScript, AHalfTypedLineWaitsForTheScript) {
    BootQuiet();
    const std::string memory_echo = kPrompt + "memory\n\r";
    const std::string memory = Type("memory\r");
    ASSERT_EQ(memory_echo, memory.substr(0, memory_echo.size()));
    ASSERT_NE(std::string::npos, memory.find("memory stacks")) << memory;
    const std::string usage = memory.substr(memory_echo.size());
    Write("a.txt", "list serial\nlist serial\n");
    const std::string serial =
        kPrompt + "list serial\n\rMachine Serial Number: **Not Available**\n" + kDone;
    const std::string script = kOff + serial + serial + kOn + kPrompt + "\n\r";
    const struct {
        const char* behind; // typed right behind "run a.txt" and its Enter
        std::string ahead;  // what the whole lines typed behind it show before the script
        const char* half;   // the half-typed line
        const char* rest;   // typed after the script: the rest of the line, or nothing
        std::string after;  // what the console shows then
    } cases[] = {
        {"mem", "", "mem", "ory\r", "ory\n\r" + usage},
        {"memory\rme", memory, "me", "mory\r", "mory\n\r" + usage},
        {"mem", "", "mem", "", "\n\aKeyboard input timeout!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behind);
        std::string shown = Type(std::string("run a.txt\r") + c.behind);
        shown += Advance(60);
        EXPECT_EQ(kPrompt + "run a.txt\n\r" + kDone + c.ahead + kPrompt + c.half + "\n" + script +
                      kPrompt + c.half,
                  shown);
        EXPECT_EQ(c.after, *c.rest != '\0' ? Type(c.rest) : Advance(15 * 20));
    }
}

// A client of the console link whose half-typed line was set aside for a script leaves while the
// script runs: its line is dropped, as when it leaves while typing it, and is not given back to
// whoever types next.
TEST(MonScript, ALinkClientsLineSetAsideIsDroppedWhenItLeaves) {
    BootQuiet();
    Write("a.txt", "list serial\n");
    const int client = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", "MCE_WS-ASCII");
    ASSERT_EQ(0, connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(13, write(client, "run a.txt\rmem", 13));
    // The clock moves a tick at a time until the script has begun, its keys behind the client's.
    std::string shown;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shown.find(kOff) == std::string::npos && std::chrono::steady_clock::now() < end)
        shown += Advance(1);
    close(client);
    while (HOST_ConsoleLinkLeavesWaiting() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    shown += Advance(60);
    EXPECT_EQ(kPrompt + "run a.txt\n\r" + kDone + kPrompt + "mem\n" + kOff + kPrompt +
                  "list serial\n\rMachine Serial Number: **Not Available**\n" + kDone + kOn +
                  kPrompt + "\n\r",
              shown);
    EXPECT_EQ(kPrompt + "ory\n\rInvalid command\n", Type("ory\r"));
}

TEST(MonConsole, HistoryAndOptions) {
    BootQuiet();
    MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    const struct {
        const char* line;
        std::string shown;
    } cases[] = {
        {"history", "History logging is disabled\n\n"},
        {"history enable", "History logging is enabled\n\n"},
        {"history display", "\nEntry Time         File Name         Task     Type  Line\n"
                            "      ssss:mmm:uuu                                  Number\n"
                            "----- ------------ ----------------- -------- ----- ------\n"
                            "End of History List\n\n"},
        {"history", "History logging is disabled\n\n"},
        {"opt run", "Option token not found.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(kPrompt + c.line + "\n\r" + c.shown + kDone, Type(std::string(c.line) + "\r"));
    }
}

TEST(MonConsole, VersionListingSortedByDateAndCode) {
    BootQuiet();
    MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    const std::string by_date = Type("list version version d\r");
    const std::string by_code = Type("list version version s\r");
    EXPECT_NE(std::string::npos, by_date.find("Version Information:\n"));
    EXPECT_NE(std::string::npos, by_date.find("FW: 5981 Jul 15 2005 08:44:07 5981 Firmware\n"
                                              "    Version: 1.08.18\n"
                                              "    Built using Baseline #3037 - Mar 15 2004\n"));
    // Oldest banner first: the POST task (2003) before the product layer (2005).
    const std::size_t pst = by_date.find("FW PST Version 1.15 21-Mar-2003");
    const std::size_t msg = by_date.find("FW MSG Version 1.51 26-Nov-2003");
    const std::size_t prd = by_date.find("FW PRD Version 5.43 19-Jan-2005");
    ASSERT_NE(std::string::npos, prd) << by_date;
    EXPECT_LT(pst, msg);
    EXPECT_LT(msg, prd);
    EXPECT_LT(by_code.find("FW 376 "), by_code.find("FW ERR "));
    EXPECT_LT(by_code.find("FW ERR "), by_code.find("FW URT "));
    EXPECT_TRUE(by_code.ends_with("\n\n" + kDone)) << by_code;

    // "all" adds the exposure head's line after the common part.
    const std::string all = Type("list version all\r");
    EXPECT_TRUE(all.ends_with("Machine Serial Number: **Not Available**\n"
                              "Exposure Head Type = Calvex 1.7x, Model = Standard, "
                              "Firmware Version = 1.92\n" +
                              kDone))
        << all;
}

TEST(MonConsole, PeripheralAccessByName) {
    BootQuiet();
    MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    // A write and its read back; the address shown is the block's own.
    const std::string wrote = Type("pw aim 2 1234\r");
    EXPECT_NE(std::string::npos, wrote.find("Write word <aim> offset 2: address = ")) << wrote;
    EXPECT_NE(std::string::npos, wrote.find("h, word = 1234h\n" + kDone)) << wrote;
    const std::string read = Type("pw aim 2\r");
    EXPECT_NE(std::string::npos, read.find("Display word <aim> offset 2: ")) << read;
    EXPECT_NE(std::string::npos, read.find(" - 1234h\n" + kDone)) << read;

    const struct {
        const char* line;
        std::string shown;
    } cases[] = {
        {"pb nope 0", "Error: unknown peripheral name: nope\n"},
        {"pb AIM 0", "Error: unknown peripheral name: AIM\n"},
        // The data path's block has no memory here: its base is 0.
        {"pb lca 0", "Error: address 00000000h cannot be read\n"},
        {"pl lca 10 5", "Error: address 00000010h cannot be written\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(kPrompt + c.line + "\n\r" + c.shown + kDone, Type(std::string(c.line) + "\r"));
    }
    EXPECT_EQ(kPrompt + "foo\n\rInvalid command\n", Type("foo\r"));
}

} // namespace
