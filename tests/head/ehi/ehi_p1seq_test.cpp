// Protocol-1 console sequences against the scripted protocol-1 head's
// console: each sequence with a success, a failure line and silence; the
// handlers and redirection mode put back; the property commands and the
// values refused before anything is typed; one sequence at a time, and one
// end per sequence however its step ends.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "head/ehi/ehi.h"
#include "head/ehi/ehi_fixture.h"
#include "head/ehi/ehi_p0_fixture.h"
#include "head/ehi/ehi_p1_fixture.h"
#include "head/ehi/ehi_private.h"
#include "head/zeh/zeh.h"
#include "host/kernel.h"
#include "support/console_harness.h"

namespace {

using ehi_p1::Head;
using ehi_p1::P1Head;
using scripted_head::kCommandFailure;
using scripted_head::kCommandSuccess;

char g_buffer[20];

// The count of "EHIPACC": 1 while no sequence runs.
UNSIGNED AccessCount() {
    NU_SEMAPHORE* list[64] = {};
    const UNSIGNED n = NU_Semaphore_Pointers(list, 64);
    for (UNSIGNED i = 0; i < n; ++i) {
        CHAR name[16] = {};
        UNSIGNED count = 0;
        OPTION type = 0;
        UNSIGNED waiting = 0;
        NU_TASK* first = nullptr;
        NU_Semaphore_Information(list[i], name, &count, &type, &waiting, &first);
        if (std::string(name) == "EHIPACC") {
            return count;
        }
    }
    return 99;
}

// The head's console text that reaches no sequence.
std::vector<std::string> g_text;
void Text(const char* text, u16 length) {
    g_text.emplace_back(text, length);
}
void Event(u8) {}

// The head online, with a text handler of the test's own and redirection
// disabled, as a sequence finds them.
void Online(Head& head, P1Head& p1) {
    ehi_p1::BringUp(head, p1);
    ehi_test::Call([] {
        EHICORE_RedirectHandler(Text);
        EHICORE_RedirectEvent(Event);
        return u16{0};
    });
    ASSERT_EQ(0, ehi_p0::Ask(head, 63, [] {
                  return EHICORE_RedirectMode(ZEH_REDIRECT_DISABLE, 63, ehi_p0::Done);
              }));
    p1.modes.clear();
    p1.requests.clear();
    g_text.clear();
    ehi_p0::Reset();
    console_test::Output();
}

// Starts a sequence and lets it run to its end.
u16 Sequence(Head& head, uword user, std::function<u16(uword)> start, int ticks = 800) {
    return ehi_p0::Ask(
        head, user, [start, user] { return start(user); }, ticks);
}

struct SequenceCase {
    const char* name;
    std::function<u16(uword user)> start;
    std::vector<std::string> typed; // the lines the head's console got
    std::string answer;             // the last line's answer on success
    std::vector<u32> values;        // the completion's values on success
    std::string text;               // a property read's text on success
};

// clang-format off
const SequenceCase kSequences[] = {
    {"focus cal", [](uword u) { return EHICORE_FocusCalReflect(u, ehi_p0::Value); },
     {"eng", "foc cal reflect"}, "Reflectivity = 0.875\r\n", {875}, ""},
    {"focus laser on", [](uword u) { return EHICORE_FocusLaserMode(ZEH_FOCUS_LASER_ON, u, ehi_p0::Done); },
     {"eng", "foc laser 1"}, kCommandSuccess, {}, ""},
    {"focus laser off", [](uword u) { return EHICORE_FocusLaserMode(ZEH_FOCUS_LASER_OFF, u, ehi_p0::Done); },
     {"eng", "foc laser 0"}, kCommandSuccess, {}, ""},
    {"read laser power", [](uword u) { return EHICORE_PropertyRead(1002, 3, g_buffer, sizeof g_buffer, u, ehi_p0::Property); },
     {"set med 3 laserpower "}, "laserpower[3]    12.500 \r\n", {1002, 3}, "12.500"},
    {"read serial number", [](uword u) { return EHICORE_PropertyRead(6, 0, g_buffer, sizeof g_buffer, u, ehi_p0::Property); },
     {"set sys serialnumber "}, "serialnumber  \"H-0042\"\r\n", {6, 0}, "H-0042"},
    {"write focus offset", [](uword u) { return EHICORE_PropertyWrite(3000, 0, "-1.5", 4, u, ehi_p0::Done); },
     {"set foc offset -1.5"}, kCommandSuccess, {}, ""},
};
// clang-format on

enum Outcome { kSuccess, kFailureLine, kSilence };

class EhiP1Sequence : public testing::TestWithParam<SequenceCase> {};

// The sequence types its lines, ends with the head's answer, its failure
// line (44545) or the last step's time-out (44527), and always puts back
// the text handler and the redirection mode it found.
TEST_P(EhiP1Sequence, EndsOnceWithItsAnswerAndPutsTheConsoleBack) {
    const SequenceCase& c = GetParam();
    Head head;
    P1Head p1;
    Online(head, p1);
    uword user = 1;
    for (Outcome outcome : {kSuccess, kFailureLine, kSilence}) {
        SCOPED_TRACE(outcome);
        p1.typed.clear();
        p1.modes.clear();
        const std::string& last = c.typed.back();
        p1.console[last] = outcome == kSuccess       ? std::vector<std::string>{c.answer}
                           : outcome == kFailureLine ? std::vector<std::string>{kCommandFailure}
                                                     : std::vector<std::string>{};
        ASSERT_EQ(0, Sequence(head, user, c.start));
        head.Run(4);
        const ehi_p0::Completion& done = ehi_p0::Of(user);
        ASSERT_EQ(1, done.count);
        const u16 expected = outcome == kSuccess       ? 0
                             : outcome == kFailureLine ? EHI_ERR_REDIRECT_FAILED
                                                       : EHI_ERR_RESPONSE_TIMEOUT;
        EXPECT_EQ(expected, done.status);
        if (outcome == kSuccess) {
            if (!c.values.empty()) {
                EXPECT_EQ(c.values, done.values);
            }
            EXPECT_EQ(c.text, done.text);
        }
        EXPECT_EQ(c.typed, p1.typed);
        EXPECT_EQ((std::vector<u16>{ZEH_REDIRECT_ENABLE, ZEH_REDIRECT_DISABLE}), p1.modes);
        EXPECT_EQ(Text, EHI_RedirectHandlerGet());
        EXPECT_EQ(Event, EHI_RedirectEventHandlerGet());
        EXPECT_EQ(1u, AccessCount());
        if (outcome == kFailureLine) {
            EXPECT_NE(std::string::npos,
                      console_test::Output().find("Error: *** Command Failure ***"));
        }
        ++user;
    }
    // The head's text goes to the handler the sequence found.
    p1.ConsoleText("after\r\n");
    head.Run(4);
    EXPECT_EQ(std::vector<std::string>{"after\r\n"}, g_text);
}

INSTANTIATE_TEST_SUITE_P(Sequences, EhiP1Sequence, testing::ValuesIn(kSequences),
                         [](const testing::TestParamInfo<SequenceCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 name += *p == ' ' ? '_' : *p;
                             }
                             return name;
                         });

// The head's answer however it comes: lines that match nothing, a burst of
// lines in one packet, a line longer than the line buffer, an answer line
// cut across two packets; and an answer without its end of line, which
// never ends the step.
TEST(EhiP1SequenceText, AnswersInPiecesAndNoise) {
    Head head;
    P1Head p1;
    Online(head, p1);
    std::string burst;
    for (int i = 0; i < 10; ++i) {
        burst += "strokewidth[" + std::to_string(i) + "] 1 \r\n";
    }
    // The answer starts 120 bytes into the fifth packet and ends in the sixth.
    const std::string echo = "foc cal reflect\r\n";
    const std::string noise = std::string(423, 'x') + "\r\n";
    ASSERT_EQ(4u * 128 + 120, (echo + burst + noise).size());
    p1.console["foc cal reflect"] = {echo, burst, noise, "Reflectivity = 0.875\r\n",
                                     "Reflectivity = 0.5\r\n"};
    auto start = [](uword u) { return EHICORE_FocusCalReflect(u, ehi_p0::Value); };
    ASSERT_EQ(0, Sequence(head, 1, start));
    EXPECT_EQ(0, ehi_p0::Of(1).status);
    EXPECT_EQ(std::vector<u32>{875}, ehi_p0::Of(1).values);
    head.Run(20);
    p1.console["foc cal reflect"] = {"Reflectivity = 0.875"};
    ASSERT_EQ(0, Sequence(head, 2, start));
    EXPECT_EQ(EHI_ERR_RESPONSE_TIMEOUT, ehi_p0::Of(2).status);
    head.Run(4);
    EXPECT_EQ(1, ehi_p0::Of(1).count);
    EXPECT_EQ(1, ehi_p0::Of(2).count);
}

// The reflectivity in thousandths exactly as the head printed it; a value
// that is no number or does not fit is the head's protocol error.
TEST(EhiP1SequenceText, ReflectivityIsReadExactly) {
    Head head;
    P1Head p1;
    Online(head, p1);
    struct Case {
        const char* printed;
        u16 status;
        u32 value;
    };
    const Case cases[] = {
        {"1.001", 0, 1001},
        {"2.01", 0, 2010},
        {"0.875", 0, 875},
        {"65.535", 0, 65535},
        {"12", 0, 12000},
        {"65.536", EHI_ERR_PACKET_PROTOCOL, 0},
        {"a", EHI_ERR_PACKET_PROTOCOL, 0},
    };
    uword user = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        p1.console["foc cal reflect"] = {std::string("Reflectivity = ") + c.printed + "\r\n"};
        ASSERT_EQ(0, Sequence(head, user,
                              [](uword u) { return EHICORE_FocusCalReflect(u, ehi_p0::Value); }));
        EXPECT_EQ(c.status, ehi_p0::Of(user).status);
        EXPECT_EQ(std::vector<u32>{c.value}, ehi_p0::Of(user).values);
        ++user;
    }
}

// A value longer than the caller's buffer is refused with 44544.
TEST(EhiP1SequenceText, AReadValueMustFitTheCallersBuffer) {
    Head head;
    P1Head p1;
    Online(head, p1);
    p1.console["set sys dpi "] = {"dpi  123456  \r\n"};
    ASSERT_EQ(0, Sequence(head, 1, [](uword u) {
                  return EHICORE_PropertyRead(16, 0, g_buffer, 6, u, ehi_p0::Property);
              }));
    EXPECT_EQ(EHI_ERR_BUFFER_OVERRUN, ehi_p0::Of(1).status);
    ASSERT_EQ(0, Sequence(head, 2, [](uword u) {
                  return EHICORE_PropertyRead(16, 0, g_buffer, 7, u, ehi_p0::Property);
              }));
    EXPECT_EQ(0, ehi_p0::Of(2).status);
    EXPECT_EQ("123456", ehi_p0::Of(2).text);
}

// ---- Properties ----------------------------------------------------------------------------

// The command of every property, with the 0-based index where the property
// has one.
TEST(EhiP1Property, EachIdTypesItsOwnCommand) {
    Head head;
    P1Head p1;
    Online(head, p1);
    struct Case {
        u32 id;
        const char* typed;
    };
    // clang-format off
    const Case cases[] = {
        {6,    "set sys serialnumber 7"},
        {14,   "set h1c lrt 7"},
        {15,   "set h1c brt 7"},
        {16,   "set sys dpi 7"},
        {36,   "set med 4 strokewidth 7"},
        {37,   "set med 4 strokeoffset 7"},
        {1002, "set med 4 laserpower 7"},
        {1003, "set med 4 beamslope 7"},
        {1004, "set med 4 beamcurve 7"},
        {1005, "set med 4 sd 7"},
        {1007, "set med 4 sr 7"},
        {1009, "set med 4 drumspeed 7"},
        {1012, "set med 4 surfacevelocity 7"},
        {3000, "set foc offset 7"},
    };
    // clang-format on
    uword user = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        p1.typed.clear();
        static u32 s_id;
        s_id = c.id;
        ASSERT_EQ(0, Sequence(head, user, [](uword u) {
                      return EHICORE_PropertyWrite(s_id, 4, "7", 1, u, ehi_p0::Done);
                  }));
        EXPECT_EQ(0, ehi_p0::Of(user).status);
        EXPECT_EQ(std::vector<std::string>{c.typed}, p1.typed);
        ++user;
    }
}

// Values that would type more than one command, or anything but the
// property's value, into the head's console are refused before the
// sequence starts: nothing is typed and the console stays free.
TEST(EhiP1Property, ValuesThatAreNotTheirPropertysAreRefused) {
    Head head;
    P1Head p1;
    Online(head, p1);
    struct Case {
        u32 id;
        std::string value;
    };
    // clang-format off
    const Case refused[] = {
        {3000, "1\r"},
        {3000, "1\rset sys dpi 1"},
        {3000, std::string("1\n", 2)},
        {3000, "1 2"},
        {3000, "\t1"},
        {3000, ""},
        {3000, "-"},
        {3000, "1.2.3"},
        {3000, "1e5"},
        {16,   "abc"},
        {16,   std::string("1\x7F", 2)},
        {6,    "H 42"},
        {6,    "H\r42"},
        {6,    std::string("H\xC3\xA9", 3)},
        {6,    std::string(107, 'a')},
        {1012, std::string(102, '1')},
        {5,    "1"},
    };
    // clang-format on
    for (const Case& c : refused) {
        SCOPED_TRACE(c.id);
        SCOPED_TRACE(c.value);
        static Case s_case;
        s_case = c;
        EXPECT_EQ(EHI_ERR_PARAMETER, ehi_test::Call([] {
                      return EHICORE_PropertyWrite(s_case.id, 0, s_case.value.data(),
                                                   static_cast<u16>(s_case.value.size()), 0,
                                                   ehi_p0::Done);
                  }));
    }
    head.Run(4);
    EXPECT_TRUE(p1.requests.empty());
    EXPECT_EQ(1u, AccessCount());
    // What may be typed: numbers, a word for the serial number, and the
    // longest commands that fit one console packet.
    const Case accepted[] = {
        {3000, "12"},
        {3000, "-1.5"},
        {3000, "+3"},
        {3000, ".5"},
        {3000, "5."},
        {6, "H-0042\"x"},
        {6, std::string(106, 'a')},
        {1012, std::string(101, '1')},
        {16, std::string("2400\0\rjunk", 10)},
    };
    for (const Case& c : accepted) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(0, EHIAP1_PropertyValueCheck(c.id, 0, c.value.data(),
                                               static_cast<u16>(c.value.size())));
    }
    // A value with its zero byte: what follows the zero never reaches the head.
    ASSERT_EQ(0, Sequence(head, 1, [](uword u) {
                  return EHICORE_PropertyWrite(16, 0, "2400\0\rjunk", 10, u, ehi_p0::Done);
              }));
    EXPECT_EQ(std::vector<std::string>{"set sys dpi 2400"}, p1.typed);
}

// An id the table does not have is refused before the console is taken.
TEST(EhiP1Property, AnUnknownIdIsRefusedAtOnce) {
    Head head;
    P1Head p1;
    Online(head, p1);
    static u16 s_status;
    const std::string shown = console_test::InTask([] {
        s_status = EHICORE_PropertyRead(5, 0, g_buffer, sizeof g_buffer, 0, ehi_p0::Property);
    });
    EXPECT_EQ(EHI_ERR_PARAMETER, s_status);
    EXPECT_NE(std::string::npos, shown.find("Property Not found\n")) << shown;
    head.Run(4);
    EXPECT_TRUE(p1.requests.empty());
    EXPECT_EQ(1u, AccessCount());
}

// ---- One sequence at a time, one end per sequence ------------------------------------------

u16 g_second = 0xFFFF;

// A second sequence waits for the first for 300 ticks, then gives up with
// 44543; the first is not disturbed.
TEST(EhiP1SequenceAccess, ASecondSequenceWaitsThenGivesUp) {
    Head head;
    P1Head p1;
    Online(head, p1);
    p1.console["foc cal reflect"] = {};
    ASSERT_EQ(0, ehi_test::Call([] { return EHICORE_FocusCalReflect(1, ehi_p0::Value); }));
    head.Run(10);
    console_test::InTask([] {
        g_second = EHICORE_PropertyRead(16, 0, g_buffer, sizeof g_buffer, 2, ehi_p0::Property);
    });
    EXPECT_EQ(0xFFFF, g_second);
    head.Run(290);
    EXPECT_EQ(0xFFFF, g_second);
    ASSERT_TRUE(head.RunUntil([] { return g_second != 0xFFFF; }, 20));
    EXPECT_EQ(EHI_ERR_PARAMETER_BUSY, g_second);
    EXPECT_EQ(0, ehi_p0::Of(2).count);
    EXPECT_EQ(0, ehi_p0::Of(1).count);
    ASSERT_TRUE(head.RunUntil([] { return ehi_p0::Of(1).count > 0; }, 800));
    EXPECT_EQ(EHI_ERR_RESPONSE_TIMEOUT, ehi_p0::Of(1).status);
    EXPECT_EQ(1u, AccessCount());
}

// The head's answer lands around the step's time-out: whichever comes
// first ends the step, the other is dropped. Each sequence ends once and
// frees the console once, and a line that comes after the end reaches
// nobody but the handler the sequence put back.
TEST(EhiP1SequenceAccess, AnswerAndTimeOutTogetherEndTheSequenceOnce) {
    Head head;
    P1Head p1;
    Online(head, p1);
    p1.console["set sys dpi "] = {"dpi  2400  \r\n"};
    uword user = 1;
    int answered = 0;
    int timed_out = 0;
    for (int delay = 34; delay <= 46; ++delay) {
        SCOPED_TRACE(delay);
        p1.console_delay = delay;
        g_text.clear();
        ASSERT_EQ(0, Sequence(head, user, [](uword u) {
                      return EHICORE_PropertyRead(16, 0, g_buffer, sizeof g_buffer, u,
                                                  ehi_p0::Property);
                  }));
        head.Run(delay + 10);
        EXPECT_EQ(1, ehi_p0::Of(user).count);
        EXPECT_EQ(1u, AccessCount());
        if (ehi_p0::Of(user).status == 0) {
            ++answered;
            EXPECT_TRUE(g_text.empty());
        } else {
            ++timed_out;
            EXPECT_EQ(EHI_ERR_RESPONSE_TIMEOUT, ehi_p0::Of(user).status);
        }
        ++user;
    }
    EXPECT_GT(answered, 0);
    EXPECT_GT(timed_out, 0);
    // The console is still one sequence at a time.
    p1.console_delay = 0;
    p1.console["foc cal reflect"] = {};
    ASSERT_EQ(0, ehi_test::Call([] { return EHICORE_FocusCalReflect(60, ehi_p0::Value); }));
    head.Run(4);
    EXPECT_EQ(0u, AccessCount());
    ASSERT_TRUE(head.RunUntil([] { return ehi_p0::Of(60).count > 0; }, 800));
    EXPECT_EQ(1u, AccessCount());
}

// The head answers the typed text on its console and then refuses the
// request that carried it: the matching line and the refusal both end the
// step, in two tasks, before the step's end is handled. The line came first
// and ends it; the refusal finds the step closed; the sequence ends once.
TEST(EhiP1SequenceAccess, ARefusedSendAndAMatchingLineEndTheStepOnce) {
    Head head;
    P1Head p1;
    Online(head, p1);
    p1.replies[0x41] = {4904, ""};
    p1.console["set sys dpi "] = {"dpi  2400  \r\n"};
    ASSERT_EQ(0, Sequence(head, 1, [](uword u) {
                  return EHICORE_PropertyRead(16, 0, g_buffer, sizeof g_buffer, u,
                                              ehi_p0::Property);
              }));
    head.Run(60);
    EXPECT_EQ(1, ehi_p0::Of(1).count);
    EXPECT_EQ(0, ehi_p0::Of(1).status);
    EXPECT_EQ("2400", ehi_p0::Of(1).text);
    EXPECT_EQ(1u, AccessCount());
    EXPECT_EQ(std::vector<std::string>{"set sys dpi "}, p1.typed);
}

} // namespace
