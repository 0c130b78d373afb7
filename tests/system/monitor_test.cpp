// The operator console of the whole firmware: typed keys, the line editor,
// the commands of the tree and of the monitor, and the order of output, also
// while a workstation job runs; keys from a client of the console link.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "framework/mon/mon.h"
#include "framework/utl/utl.h"
#include "host/console.h"
#include "host/kernel.h"
#include "host/kernel_fixture.h"
#include "support/firmware.h"
#include "support/image_job.h"
#include "workstation/mic/mic.h"

namespace {

const std::string kPrompt = "Tolvan ZRT>> ";
const std::string kInvalid = "Invalid command\n";
// What the parser command "memory" prints (its usage), as first seen.
std::string g_memory_usage;

// Types `keys` and returns what the console shows once the key poll has
// seen them (one tick) and everything has settled.
std::string Type(const std::string& keys);

// Boots, drops the start-up output and runs "memory" once to learn its text.
void BootQuiet() {
    firmware_test::Boot();
    firmware_test::ConsoleTake();
    const std::string shown = Type("memory\r");
    const std::string echo = kPrompt + "memory\n\r";
    ASSERT_EQ(echo, shown.substr(0, echo.size()));
    g_memory_usage = shown.substr(echo.size());
    ASSERT_NE(std::string::npos, g_memory_usage.find("memory stacks"));
    ASSERT_TRUE(g_memory_usage.ends_with("*** Command Complete\n")) << g_memory_usage;
}

std::string Type(const std::string& keys) {
    HOST_ConsoleInject(keys.data(), keys.size());
    firmware_test::Advance(1);
    return firmware_test::ConsoleTake();
}

std::string Advance(UNSIGNED ticks) {
    firmware_test::Advance(ticks);
    return firmware_test::ConsoleTake();
}

// Text (without conversions) printed from an interrupt, that is from
// outside any task.
constexpr INT kPrintVector = NU_MAX_VECTORS - 1;
const char* g_interrupt_text;
s32 g_interrupt_result;

void PrintFromInterrupt(const char* text) {
    g_interrupt_text = text;
    NU_Register_LISR(
        kPrintVector, [](INT) { g_interrupt_result = MON_Printf(g_interrupt_text); }, nullptr);
    HOST_InterruptRaise(kPrintVector);
}

// A client of the console link ("MCE_WS-ASCII" in the working directory), as another program
// on this computer would be; -1 when it cannot connect.
int LinkConnect() {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", "MCE_WS-ASCII");
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Lets the monitor take each key the link's receive thread types (the clock moves a tick for
// each batch, as the key poll needs) until the console shows `text`; returns everything shown
// meanwhile. The bound, 10 s, is never reached unless the firmware fails.
std::string ShownUntil(const std::string& text) {
    std::string shown;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shown.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
        if (HOST_ConsoleCharsWaiting() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        firmware_test::Advance(1);
        shown += firmware_test::ConsoleTake();
    }
    return shown;
}

// The link's state as the console's "ntpipe status" sees it.
u16 LinkState() {
    UtlNtPipe* link = nullptr;
    return UTL_NtPipeFirstGet(&link) == 0 ? UTL_NtPipeStateGet(link) : UTL_NTPIPE_CREATE_FAILED;
}

// Waits until the link's state is `state`.
bool LinkStateBecomes(u16 state) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (LinkState() != state && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return LinkState() == state;
}

// The client leaves: returns what the console showed once the monitor has read every key the
// client sent and taken its leave.
std::string LinkLeave(int fd) {
    close(fd);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (HOST_ConsoleLinkLeavesWaiting() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string shown;
    while (HOST_ConsoleLinkLeavesWaiting() != 0 && std::chrono::steady_clock::now() < end) {
        firmware_test::Advance(1);
        shown += firmware_test::ConsoleTake();
    }
    return shown;
}

TEST(Monitor, LinesTypedAheadRunInTurn) {
    BootQuiet();
    // Several lines at once, as from a pipe: each is echoed with its prompt and run.
    EXPECT_EQ(kPrompt + "foo\n\r" + kInvalid + kPrompt + "memory\n\r" + g_memory_usage,
              Type("foo\rmemory\r"));
}

TEST(Monitor, MonitorCommandsAndInvalidCommand) {
    BootQuiet();
    const struct {
        const char* keys;
        std::string shown;
    } cases[] = {
        // The tree leaves "help" about an unknown name to the monitor's own list.
        {"help nothing\r", "help nothing\n\rAvailable commands:\n\thelp            \n\n"
                           "\tUse `help <command>' for short description and syntax.\n\n"},
        {"foo\r", "foo\n\r" + kInvalid},
        {"\"foo\"\r", "\"foo\"\n\r" + kInvalid},
        {"$zz\r", "$zz\n\r" + kInvalid},
        {"\r", "\n\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(kPrompt + c.shown, Type(c.keys));
    }
}

TEST(Monitor, LineOf69CharactersRunsThe70thOverflows) {
    BootQuiet();
    const std::string longest(69, 'x');
    EXPECT_EQ(kPrompt + longest + "\n\r" + kInvalid, Type(longest + "\r"));

    const std::string too_long(70, 'y');
    EXPECT_EQ(kPrompt + too_long + "\n\aKeyboard buffer overflow!\n", Type(too_long));
    // The line was dropped: Enter starts and ends an empty one.
    EXPECT_EQ(kPrompt + "\n\r", Type("\r"));
}

TEST(Monitor, EditingKeys) {
    BootQuiet();
    const struct {
        const char* keys;
        std::string shown;
    } cases[] = {
        {"memx\b\b\b\bfoo\r", kPrompt + "memx\b \b\b \b\b \b\b \bfoo\n\r" + kInvalid},
        {"\b\r", kPrompt + "\n\r"},
        {"fo\no\r", kPrompt + "foo\n\r" + kInvalid},
        // Esc and Ctrl-C drop the line; the next key starts a new one.
        {"memory\x1b", kPrompt + "memory"},
        {"foo\r", kPrompt + "foo\n\r" + kInvalid},
        {"memory\x03"
         "foo\r",
         kPrompt + "memory" + kPrompt + "foo\n\r" + kInvalid},
        // ";" ends the command: the rest is echoed, not run; first, it makes a comment.
        {"foo;memory\r", kPrompt + "foo;memory\n\r" + kInvalid},
        {";memory\r", kPrompt + ";memory\n\r"},
        {";x/y\\\r", kPrompt + ";x/y\\\n\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(c.shown, Type(c.keys));
    }
}

TEST(Monitor, SlashTakesOverTheRestOfThePreviousLine) {
    BootQuiet();
    EXPECT_EQ(kPrompt + "foo bar\n\r" + kInvalid, Type("foo bar\r"));
    EXPECT_EQ(kPrompt + "foo bar\n\r" + kInvalid, Type("/\r"));
    EXPECT_EQ(kPrompt + "foo bar\n\r" + kInvalid, Type("\\\r"));
    // Typed characters replace the old ones; "/" brings back what follows them.
    EXPECT_EQ(kPrompt + "fxo bar\n\r" + kInvalid, Type("fx/\r"));
    EXPECT_EQ(kPrompt + "memory\n\r" + g_memory_usage, Type("memory\r"));
    EXPECT_EQ(kPrompt + "memory\n\r" + g_memory_usage, Type("/\r"));
}

TEST(Monitor, UnfinishedLineIsDroppedAfter15Seconds) {
    BootQuiet();
    EXPECT_EQ(kPrompt + "mem", Type("mem"));
    EXPECT_EQ("", Advance(14 * 20));
    EXPECT_EQ("\n\aKeyboard input timeout!\n", Advance(20));
    EXPECT_EQ(kPrompt + "foo\n\r" + kInvalid, Type("foo\r"));

    // A key restarts the 15 seconds.
    EXPECT_EQ(kPrompt + "me", Type("me"));
    EXPECT_EQ("", Advance(10 * 20));
    EXPECT_EQ("m", Type("m"));
    EXPECT_EQ("", Advance(14 * 20));
    EXPECT_EQ("\n\aKeyboard input timeout!\n", Advance(20));

    // A finished, dropped or overflowed line leaves nothing to time out.
    Type("foo\r");
    Type("mem\x1b");
    Type(std::string(70, 'z'));
    EXPECT_EQ("", Advance(40 * 20));
}

TEST(Monitor, OutputFromElsewhereWaitsWhileALineIsTyped) {
    BootQuiet();
    PrintFromInterrupt("first\n");
    firmware_test::RunUntilIdle();
    EXPECT_EQ("first\n", firmware_test::ConsoleTake());

    EXPECT_EQ(kPrompt + "fo", Type("fo"));
    PrintFromInterrupt("second\n");
    EXPECT_EQ("", Advance(5));
    EXPECT_EQ("o\n\r" + kInvalid + "second\n", Type("o\r"));

    // A text longer than one record comes out whole.
    std::string long_text;
    for (int i = 0; i < 40; ++i)
        long_text += "0123456789";
    long_text += "\n";
    PrintFromInterrupt(long_text.c_str());
    firmware_test::RunUntilIdle();
    EXPECT_EQ(long_text, firmware_test::ConsoleTake());
    EXPECT_EQ(static_cast<s32>(long_text.size()), g_interrupt_result);
}

TEST(Monitor, OutsideATaskTextsBeyondAFullQueueAreLost) {
    BootQuiet();
    // One interrupt prints 35 texts. The output task cannot run meanwhile: it is handed the
    // first as it waits, the queue takes 30 more, and the rest are lost.
    static std::string texts[35];
    static s32 results[35];
    for (int i = 0; i < 35; ++i)
        texts[i] = "text " + std::to_string(i) + "\n";
    NU_Register_LISR(
        kPrintVector,
        [](INT) {
            for (int i = 0; i < 35; ++i)
                results[i] = MON_Printf(texts[i].c_str());
        },
        nullptr);
    HOST_InterruptRaise(kPrintVector);
    firmware_test::RunUntilIdle();
    std::string kept;
    for (int i = 0; i < 35; ++i) {
        EXPECT_EQ(i < 31 ? static_cast<s32>(texts[i].size()) : 0, results[i]) << i;
        if (i < 31)
            kept += texts[i];
    }
    EXPECT_EQ(kept, firmware_test::ConsoleTake());
}

// While a line is typed or runs the output task keeps taking texts and holds them back, so
// printing never waits for the operator and nothing is lost; more than a screenful comes out
// above a typed line, which is shown again below it.
TEST(Monitor, OutputHeldWhileALineIsTypedIsKeptAndOverflowsAboveTheLine) {
    BootQuiet();
    EXPECT_EQ(kPrompt + "zz", Type("zz"));
    static std::string texts[100];
    std::string kept;
    for (int i = 0; i < 35; ++i) {
        texts[i] = "text " + std::to_string(i) + "\n";
        PrintFromInterrupt(texts[i].c_str());
        firmware_test::RunUntilIdle();
        EXPECT_EQ(static_cast<s32>(texts[i].size()), g_interrupt_result) << i;
        kept += texts[i];
    }
    EXPECT_EQ("", Advance(20));
    EXPECT_EQ("\n\r" + kInvalid + kept, Type("\r") + Advance(1));

    // 97 texts of 21 characters fill the 2048 bytes held; the 98th brings them all out.
    EXPECT_EQ(kPrompt + "ab;c", Type("ab;c"));
    std::string above = "\n";
    for (int i = 0; i < 100; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "held text number %03d\n", i);
        texts[i] = text;
        PrintFromInterrupt(texts[i].c_str());
        firmware_test::RunUntilIdle();
        if (i < 98)
            above += texts[i];
    }
    EXPECT_EQ(above + kPrompt + "ab;c", firmware_test::ConsoleTake());
    EXPECT_EQ("d\n\r" + kInvalid + texts[98] + texts[99], Type("d\r") + Advance(1));

    // While a line runs, output is held too; when full it comes out at once, without the line.
    static MonCommand wait[] = {
        {nullptr, "wait", "waits a second", "", nullptr, [](const char*) { NU_Sleep(20); }, 0}, {}};
    MON_CommandsAdd(wait, 2);
    EXPECT_EQ(kPrompt + "wait\n\r", Type("wait\r"));
    std::string running;
    for (int i = 0; i < 100; ++i) {
        PrintFromInterrupt(texts[i].c_str());
        firmware_test::RunUntilIdle();
        if (i < 98)
            running += texts[i];
    }
    EXPECT_EQ(running, firmware_test::ConsoleTake());
    EXPECT_EQ(texts[98] + texts[99], Advance(20));
}

// Every text record goes back to the kernel's pool, whichever way its text went: printed at
// once, held while a line is typed, or lost to a full queue. The kernel's own count is the
// judge, not the messaging component's counter.
TEST(Monitor, TextRecordsAllGoBackToTheKernelPool) {
    BootQuiet();
    static std::string texts[40];
    for (int round = 0; round < 100; ++round) {
        Type("zz"); // holds output back until the line ends
        for (int i = 0; i < 40; ++i) {
            texts[i] = "text " + std::to_string(round) + "." + std::to_string(i) + "\n";
            PrintFromInterrupt(texts[i].c_str());
            firmware_test::RunUntilIdle();
        }
        Type("\r");
    }
    EXPECT_EQ(0u, kernel_test::PartitionsInUse("MSG s"));
    EXPECT_EQ(0u, kernel_test::PartitionsInUse("MSG m"));
}

// The flush at the firmware's end prints, below a half-typed line, what the output task holds,
// the text it was handed and has not run for since, and what waits on its queue: in the order
// they were printed, each once, every record back in the pool. A handed text alone is printed
// too.
TEST(Monitor, OutputFlushPrintsWhatIsHeldHandedAndQueuedOnceInOrder) {
    BootQuiet();
    static const struct {
        std::vector<const char*> held;
        std::vector<const char*> printed; // the output task is handed the first
    } cases[] = {
        {{"held 1\n", "held 2\n"}, {"handed\n", "queued 1\n", "queued 2\n"}},
        {{}, {"handed alone\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed.front());
        EXPECT_EQ(kPrompt + "zz", Type("zz"));
        std::string shown = "\n";
        for (const char* text : c.held) {
            PrintFromInterrupt(text);
            firmware_test::RunUntilIdle();
            shown += text;
        }
        EXPECT_EQ("", firmware_test::ConsoleTake());
        // The output task waits on the queue: it is handed the first text, the queue keeps the
        // others, and the flush comes before the task runs again.
        static const std::vector<const char*>* printed;
        printed = &c.printed;
        NU_Register_LISR(
            kPrintVector,
            [](INT) {
                for (const char* text : *printed)
                    MON_Printf(text);
                MON_OutputFlush();
            },
            nullptr);
        HOST_InterruptRaise(kPrintVector);
        for (const char* text : c.printed)
            shown += text;
        EXPECT_EQ(shown, firmware_test::ConsoleTake());
        EXPECT_EQ("", Advance(20));
        EXPECT_EQ("\n\r" + kInvalid, Type("\r") + Advance(1));
        EXPECT_EQ(0u, kernel_test::PartitionsInUse("MSG s"));
    }
}

// A job of the workstation with a line half typed at the console, a key every 5 seconds: the
// job runs to its end at its own pace, the console shows only the typed line meanwhile, and
// the job's output comes out after the line has run.
TEST(Monitor, AJobRunsOnWhileALineIsHalfTyped) {
    image_job::Driver ws;
    ws.Boot();
    const image_job::Job job;
    ASSERT_TRUE(image_job::ProtocolNegotiate(ws));
    ASSERT_TRUE(image_job::FlushRun(ws));
    firmware_test::ConsoleTake();

    HOST_ConsoleInject("list ser", 8);
    std::string echo = kPrompt + "list ser";
    ASSERT_TRUE(image_job::ImageStart(ws, job));
    bool complete = false;
    for (int i = 0; i < 30 && !complete; ++i) {
        HOST_ConsoleInject("x\b", 2);
        echo += "x\b \b";
        complete = ws.RunUntil(
            [&](const image_job::Message& m) {
                return image_job::IsImageStatus(m, job.image_id, MIC_IMAGE_IMAGE_COMPLETE);
            },
            100);
    }
    ASSERT_TRUE(complete);
    ASSERT_TRUE(image_job::ImageEnd(ws, job));
    EXPECT_EQ(echo, firmware_test::ConsoleTake());

    HOST_ConsoleInject("ial\r", 4);
    ws.Run(2);
    const std::string shown = firmware_test::ConsoleTake();
    const std::string serial =
        "ial\n\rMachine Serial Number: **Not Available**\n*** Command Complete\n";
    ASSERT_EQ(serial, shown.substr(0, serial.size())) << shown;
    for (const char* text :
         {"Image Start was successful", "Image status='IMAGE_COMPLETE'", "'Img End'"}) {
        SCOPED_TRACE(text);
        const std::size_t at = shown.find(text);
        EXPECT_NE(std::string::npos, at);
        EXPECT_EQ(std::string::npos, shown.find(text, at + 1));
    }
}

// Esc, Ctrl-C and a client's dropped line leave the cursor after the dropped keys, where the
// next prompt may follow; output from elsewhere starts on a line of its own.
TEST(Monitor, OutputAfterADroppedLineStartsOnALineOfItsOwn) {
    BootQuiet();
    EXPECT_EQ(kPrompt + "mem", Type("mem"));
    PrintFromInterrupt("held\n");
    EXPECT_EQ("", Advance(5));
    EXPECT_EQ("\nheld\n", Type("\x1b") + Advance(1));
    EXPECT_EQ(kPrompt + "foo\n\r" + kInvalid, Type("foo\r"));

    // Nothing held: the first text printed afterwards begins the new line, once.
    EXPECT_EQ(kPrompt + "mem", Type("mem\x03"));
    PrintFromInterrupt("later\n");
    EXPECT_EQ("\nlater\n", Advance(1));
    PrintFromInterrupt("again\n");
    EXPECT_EQ("again\n", Advance(1));

    // A line that times out has ended on a line of its own already.
    EXPECT_EQ(kPrompt + "mem", Type("mem"));
    PrintFromInterrupt("held\n");
    EXPECT_EQ("\n\aKeyboard input timeout!\nheld\n", Advance(15 * 20 + 1));

    // An overflowed line has ended on a line of its own; so has a line that ran or timed out
    // after a dropped one.
    const std::string overflow(70, 'y');
    EXPECT_EQ(kPrompt + overflow + "\n\aKeyboard buffer overflow!\n", Type(overflow));
    PrintFromInterrupt("after overflow\n");
    EXPECT_EQ("after overflow\n", Advance(1));
    EXPECT_EQ(kPrompt + "mem" + kPrompt + "\n\r", Type("mem\x1b\r"));
    PrintFromInterrupt("after enter\n");
    EXPECT_EQ("after enter\n", Advance(1));
    EXPECT_EQ(kPrompt + "mem" + kPrompt + "mem", Type("mem\x1bmem"));
    PrintFromInterrupt("after timeout\n");
    EXPECT_EQ("\n\aKeyboard input timeout!\nafter timeout\n", Advance(15 * 20 + 1));

    // A client that leaves with half a line typed.
    const int client = LinkConnect();
    ASSERT_GE(client, 0);
    ASSERT_TRUE(LinkStateBecomes(0));
    ASSERT_EQ(3, write(client, "mem", 3));
    EXPECT_EQ(kPrompt + "mem", ShownUntil("mem"));
    PrintFromInterrupt("held\n");
    EXPECT_EQ("", Advance(5));
    EXPECT_EQ("\nheld\n", LinkLeave(client) + Advance(1));
    EXPECT_EQ(kPrompt + "foo\n\r" + kInvalid, Type("foo\r"));
}

// The held output is at most 2047 bytes: a text that would make it 2048 brings it all out at
// once, above the typed line.
TEST(Monitor, HeldOutputThatWouldFillTheBufferExactlyComesOutAtOnce) {
    BootQuiet();
    const struct {
        std::size_t first; // bytes held before
        std::size_t last;  // bytes of the text that follows
    } cases[] = {{2040, 7}, {2040, 8}, {2047, 1}, {0, 2047}, {0, 2048}, {1, 2048}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " + " + std::to_string(c.last));
        // Texts longer than a record are held record by record.
        std::string first(c.first, 'f');
        if (!first.empty())
            first.back() = '\n';
        std::string last(c.last, 'l');
        last.back() = '\n';
        EXPECT_EQ(kPrompt + "zz", Type("zz"));
        if (!first.empty()) {
            PrintFromInterrupt(first.c_str());
            firmware_test::RunUntilIdle();
        }
        PrintFromInterrupt(last.c_str());
        firmware_test::RunUntilIdle();
        if (c.first + c.last < 2048) {
            EXPECT_EQ("", firmware_test::ConsoleTake());
            EXPECT_EQ("\n\r" + kInvalid + first + last, Type("\r") + Advance(1));
        } else {
            EXPECT_EQ("\n" + first + last + kPrompt + "zz", firmware_test::ConsoleTake());
            EXPECT_EQ("\n\r" + kInvalid, Type("\r") + Advance(1));
        }
    }
}

// A client of the console link leaves: the monitor drops the line it is editing only when the
// client's keys are in it, however the client's own line ended. The operator's "mem" and "ory"
// then run "memory"; a dropped line makes "ory" a line of its own.
TEST(Monitor, ALeavingLinkClientDropsOnlyALineHoldingItsKeys) {
    BootQuiet();
    enum Who { Client, Operator, Idle };
    struct Step {
        Who who;
        std::string keys;  // what is typed (Idle: nothing, 15 s pass)
        std::string shown; // the client's keys are seen once this is shown; "": not waited for
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        bool kept;
    } cases[] = {
        {"the client's line timed out",
         {{Client, "abc", "abc"}, {Idle, "", ""}, {Operator, "mem", ""}},
         true},
        {"the operator's Esc dropped it",
         {{Client, "abc", "abc"}, {Operator, "\x1bmem", ""}},
         true},
        {"the operator's Ctrl-C dropped it",
         {{Client, "abc", "abc"}, {Operator, "\x03mem", ""}},
         true},
        {"the operator's Enter ran it", {{Client, "abc", "abc"}, {Operator, "\rmem", ""}}, true},
        {"the client's Enter ran it",
         {{Client, "list serial\r", "Command Complete\n"}, {Operator, "mem", ""}},
         true},
        {"it overflowed",
         {{Client, std::string(70, 'x'), "overflow!\n"}, {Operator, "mem", ""}},
         true},
        {"the client ends its lines with CR LF",
         {{Client, "list serial\r\n", "Command Complete\n"}, {Operator, "mem", ""}},
         true},
        {"the client's line feed comes into the operator's line",
         {{Client, "list serial\r", "Command Complete\n"},
          {Operator, "mem", ""},
          {Client, "\n", ""}},
         true},
        {"the client's keys not yet edited when it leaves", {{Client, "mem", ""}}, false},
        {"the client's unfinished line", {{Client, "mem", "mem"}}, false},
        {"the client typed into the operator's line",
         {{Operator, "me", ""}, {Client, "m", "m"}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int client = LinkConnect();
        ASSERT_GE(client, 0);
        ASSERT_TRUE(LinkStateBecomes(0));
        std::string shown;
        for (const Step& step : c.steps) {
            if (step.who == Client) {
                ASSERT_EQ(static_cast<ssize_t>(step.keys.size()),
                          write(client, step.keys.data(), step.keys.size()));
                if (!step.shown.empty())
                    shown += ShownUntil(step.shown);
            } else if (step.who == Operator) {
                shown += Type(step.keys);
            } else {
                const std::string idle = Advance(15 * 20);
                ASSERT_EQ("\n\aKeyboard input timeout!\n", idle);
                shown += idle;
            }
        }
        shown += LinkLeave(client);
        EXPECT_EQ(c.kept ? "ory\n\r" + g_memory_usage : kPrompt + "ory\n\r" + kInvalid,
                  Type("ory\r"))
            << shown;
    }
}

// The monitor takes a client's leave between the keys it reads in one go: the operator's keys
// queued behind the leave start a line of their own, while the client's half line is dropped.
TEST(Monitor, KeysQueuedBehindALinkClientsLeaveStartALineOfTheirOwn) {
    BootQuiet();
    const int client = LinkConnect();
    ASSERT_GE(client, 0);
    ASSERT_TRUE(LinkStateBecomes(0));
    ASSERT_EQ(3, write(client, "mem", 3));
    close(client);
    // The client's keys and its leave are queued; the monitor has not run since.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (HOST_ConsoleLinkLeavesWaiting() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(1u, HOST_ConsoleLinkLeavesWaiting());
    ASSERT_EQ(3u, HOST_ConsoleCharsWaiting());
    EXPECT_EQ(kPrompt + "mem" + kPrompt + "ory\n\r" + kInvalid, Type("ory\r"));
}

// A client of the console link that leaves with half a line typed: its line is dropped, so the
// next client's keys start a line of their own.
TEST(Monitor, ALinkClientsUnfinishedLineIsDroppedWhenItLeaves) {
    BootQuiet();
    const int first = LinkConnect();
    ASSERT_GE(first, 0);
    ASSERT_EQ(8, write(first, "list ser", 8));
    EXPECT_EQ(kPrompt + "list ser", ShownUntil("list ser"));
    close(first);
    ASSERT_TRUE(LinkStateBecomes(UTL_NTPIPE_CONNECTING_CODE));

    const int second = LinkConnect();
    ASSERT_GE(second, 0);
    ASSERT_TRUE(LinkStateBecomes(0));
    ASSERT_EQ(4, write(second, "ial\r", 4));
    EXPECT_EQ(kPrompt + "ial\n\r" + kInvalid, ShownUntil(kInvalid));
    close(second);
    // A client that ends its line before it leaves leaves nothing to drop.
    ASSERT_TRUE(LinkStateBecomes(UTL_NTPIPE_CONNECTING_CODE));
    EXPECT_EQ(kPrompt + "foo\n\r" + kInvalid, Type("foo\r"));
}

} // namespace
