// The head manager's console and console redirection at the booted firmware
// with its simulated head: the redirection commands and the head's text, the
// datalink commands outside programming mode, restart, system parameter
// set-up and the hotlink test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "head/ehi/ehi_realhead_fixture.h"
#include "head/hif/hif.h"
#include "head/hif/hif_fixture.h"
#include "host/console.h"
#include "support/firmware.h"
#include "support/scripted_p1_head.h"

namespace {

const std::string kDone = "*** Command Complete\n";
// Types the line and returns what the command printed after the echo, up
// to the end of its completion.
std::string Type(const std::string& line, int ticks = 200) {
    HOST_ConsoleInject(line.data(), line.size());
    HOST_ConsoleInject("\r", 1);
    std::string shown;
    for (int i = 0; i < ticks && shown.find("*** Command") == std::string::npos; ++i) {
        firmware_test::Advance(1);
        shown += firmware_test::ConsoleTake();
    }
    firmware_test::Advance(1);
    shown += firmware_test::ConsoleTake();
    const std::size_t echo = shown.find(line + "\n\r");
    if (echo != std::string::npos) {
        shown.erase(0, echo + line.size() + 2);
    }
    const std::size_t done = shown.find(kDone);
    const std::size_t failed = shown.find("*** Command Failed");
    if (done != std::string::npos) {
        shown.erase(done + kDone.size());
    } else if (failed != std::string::npos && shown.find("]\n", failed) != std::string::npos) {
        shown.erase(shown.find("]\n", failed) + 2);
    }
    return shown;
}

std::string Failed(u16 code, const std::string& text) {
    return "*** Command Failed: " + std::to_string(code) + "\n   [" + text + "]\n";
}

const std::string kNotSupported = Failed(44524, "Monitor redirection is not supported");

TEST(HeadManagerConsole, RedirectionOnTheSimulatedHead) {
    head_test::Boot();
    struct Case {
        std::string line;
        std::string shown;
    };
    const Case cases[] = {
        {"th2", "Redirection currently DISABLED\n" + kDone},
        {"th2 lvd status", kNotSupported},
        {"redirect enable", kNotSupported},
        {"redirect pass", kNotSupported},
        {"redirect passthrough", kNotSupported},
        {"redirect disable", kNotSupported},
        {"th2", "Redirection currently DISABLED\n" + kDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.shown, Type(c.line));
    }
    // Refused before anything is sent.
    for (const std::string& text : {std::string(), std::string(128, 'x')}) {
        u16 status = 0;
        head_test::OnCpu([&] { status = HIFRDR_CommandSend(text.c_str()); });
        EXPECT_EQ(HIF_ERR_MONITOR_LENGTH, status);
    }
}

TEST(HeadManagerConsole, HeadTextIsPrintedLineByLine) {
    head_test::Boot();
    struct Case {
        std::string text;
        std::string printed;
    };
    const Case cases[] = {
        {"abc\r\ndef", "abc\n"}, {"\n", "def\n"},
        {"ready ~", "ready ~"},  {std::string(130, 'x'), std::string(128, 'x') + "\n"},
        {"\n", "xx\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        head_test::OnCpu(
            [&] { HIFRDR_TextReceive(c.text.data(), static_cast<u16>(c.text.size())); });
        firmware_test::Advance(1);
        EXPECT_EQ(c.printed, firmware_test::ConsoleTake());
    }
}

// A head event asks for a mode change from the head's own task: the change
// is sent without waiting, and a refused Enable leaves the mode as it was.
TEST(HeadManagerConsole, HeadEventsChangeTheModeWithoutWaiting) {
    head_test::Boot();
    bool returned = false;
    head_test::OnCpu([&] {
        HIFRDR_EventReceive(0);
        returned = true;
    });
    EXPECT_TRUE(returned);
    firmware_test::Advance(2);
    EXPECT_EQ(ZEH_REDIRECT_DISABLE, HIFRDR_ModeGet());
    head_test::OnCpu([] { HIFRDR_EventReceive(2); });
    EXPECT_EQ(ZEH_REDIRECT_DISABLE, HIFRDR_ModeGet());
}

TEST(HeadManagerConsole, DatalinkCommandsOutsideProgrammingModeAreRefused) {
    head_test::Boot();
    const std::string refused =
        Failed(37252, "Datalink not in programming mode, command not valid");
    for (const char* line : {"head erase code", "head erase bundle", "head end", "head test",
                             "head boot", "head boot 115200"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(refused, Type(line));
    }
    EXPECT_EQ("Head Read Command: 0, 10\n" + refused, Type("head read 0 10"));
    const std::string shown = Type("fload head code");
    EXPECT_NE(std::string::npos, shown.find(refused)) << shown;
    EXPECT_EQ("Specified baud rate is not supported!\n" +
                  Failed(37200, "A parameter to an internal function is invalid"),
              Type("head boot 4800"));
}

TEST(HeadManagerConsole, ResetHeadBringsTheSimulatedHeadUpAgain) {
    head_test::Boot();
    HOST_ConsoleInject("reset head\r", 11);
    firmware_test::Advance(10);
    const std::string shown = firmware_test::ConsoleTake();
    EXPECT_NE(std::string::npos, shown.find("*** Command Success ***\n" + kDone)) << shown;
    EXPECT_NE(std::string::npos, shown.find("Datalink: exposure head going offline\n"));
    EXPECT_NE(std::string::npos,
              shown.find("Datalink: exposure head coming online (simulation mode)\n"));
}

TEST(HeadManagerConsole, HeadInitAndHotlinkOnTheSimulatedHead) {
    head_test::Boot();
    EXPECT_EQ(kDone, Type("head init"));
    EXPECT_EQ(kDone, Type("hotlink enable"));
    EXPECT_EQ(kDone, Type("hotlink reset"));
    EXPECT_EQ("\nData State      = Active\nFault Count     = 0\nOverflow Count  = 0\n"
              "Collision Count = 0\n" +
                  kDone,
              Type("hotlink status"));
    EXPECT_EQ(kDone, Type("hotlink disable"));
}

} // namespace

namespace {

// "reset head" takes the real head offline, holds its reset line low and
// releases it; the head restarts when the line rises, and the datalink
// brings it online again.
TEST(HeadManagerConsoleRealHead, ResetHeadPulsesTheResetLineAndTheHeadComesBack) {
    scripted_head::Head head;
    scripted_head::P0Head p0;
    ehi_real::BringUp(head, p0);
    ASSERT_TRUE(head.ResetLine());
    HOST_ConsoleInject("reset head\r", 11);
    std::string shown;
    std::vector<bool> levels{true}; // the line's levels, each change once
    const bool back = head.RunUntil(
        [&] {
            shown += firmware_test::ConsoleTake();
            if (head.ResetLine() != levels.back()) {
                levels.push_back(head.ResetLine());
                if (head.ResetLine()) { // out of reset: the head starts afresh
                    head.SequenceReset();
                    p0.StartUp();
                }
            }
            return levels.size() == 3 && ehi_real::Online() &&
                   shown.find("(binary mode)\n") != std::string::npos;
        },
        3000);
    EXPECT_TRUE(back) << shown;
    EXPECT_EQ((std::vector<bool>{true, false, true}), levels);
    EXPECT_NE(std::string::npos, shown.find("*** Command Success ***\n" + kDone)) << shown;
    const std::size_t offline = shown.find("Datalink: exposure head going offline\n");
    EXPECT_NE(std::string::npos, offline);
    EXPECT_NE(std::string::npos,
              shown.find("Datalink: exposure head coming online (binary mode)\n", offline));
}

// A head that takes redirection: its mode events are served from an
// interrupt context, where nothing may wait; in mode Enable the keys go to
// the head, and "th2" passes one command. The head's answers are printed.
TEST(HeadManagerConsoleRealHead, RedirectionReachesAProtocol1Head) {
    scripted_head::Head head;
    scripted_head::P1Head p1;
    p1.console["lvd status"] = {"LVD ok\r\n"};
    ehi_real::BringUp(head, p1.p0);
    ehi_real::OnCpu([] { HIFRDR_EventReceive(0); });
    EXPECT_TRUE(head.RunUntil([] { return HIFRDR_ModeGet() == ZEH_REDIRECT_ENABLE; }, 200));
    EXPECT_EQ(ZEH_REDIRECT_ENABLE, p1.redirect_mode);
    HOST_ConsoleInject("lvd status\r", 11);
    std::string shown;
    head.RunUntil(
        [&] {
            shown += firmware_test::ConsoleTake();
            return shown.find("LVD ok\n") != std::string::npos;
        },
        200);
    EXPECT_NE(std::string::npos, shown.find("LVD ok\n")) << shown;
    ehi_real::OnCpu([] { HIFRDR_EventReceive(2); });
    EXPECT_EQ(ZEH_REDIRECT_DISABLE, HIFRDR_ModeGet());
    head.Run(10);
    EXPECT_EQ(ZEH_REDIRECT_DISABLE, p1.redirect_mode);
    shown = ehi_real::Type(head, "th2 lvd status");
    EXPECT_NE(std::string::npos, shown.find(kDone)) << shown;
    EXPECT_EQ(ZEH_REDIRECT_PASS, HIFRDR_ModeGet());
    EXPECT_EQ((std::vector<std::string>{"lvd status", "lvd status"}), p1.typed);
    const std::string state = ehi_real::Type(head, "th2");
    EXPECT_NE(std::string::npos, state.find("Redirection currently ENABLED\n" + kDone)) << state;
}

} // namespace
