// Protocol-0 unsolicited packets: what each code prints or hands to the
// installed handlers, the power-supply suppression countdown, the head's
// parameter changes, and the line for every packet that is refused.

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_fixture.h"
#include "head/ehi/ehi_p0_fixture.h"
#include "head/ehi/ehi_private.h"
#include "head/zeh/zeh.h"
#include "support/console_harness.h"

namespace {

using ehi_p0::Be16;
using ehi_p0::Be32;
using ehi_p0::Head;
using ehi_p0::P0Head;

// What the handlers heard, one line per call.
std::vector<std::string> g_heard;

void Fault(u16 handle, u8 fatal) {
    g_heard.push_back("fault " + std::to_string(ERR_ParamErrorCodeGet(handle)) + " " +
                      std::to_string(fatal));
}
void Loop(u8 closed) {
    g_heard.push_back("loop " + std::to_string(closed));
}
void Text(const char* text, u16 length) {
    g_heard.push_back("text " + std::string(text, length));
}
void Event(u8 event) {
    g_heard.push_back("event " + std::to_string(event));
}

void Online(Head& head, P0Head& p0) {
    p0.type = 1;
    ehi_p0::BringUp(head, p0);
    ehi_test::Call([] {
        EHICORE_FaultHandler(Fault);
        EHICORE_SafetyLoopHandler(Loop);
        EHICORE_RedirectHandler(Text);
        EHICORE_RedirectEvent(Event);
        return u16{0};
    });
    g_heard.clear();
}

// The packet reaches the unsolicited task; what it printed.
std::string Deliver(Head& head, P0Head& p0, u8 code, const std::string& data) {
    p0.Unsolicited(code, data);
    head.Run(4 + static_cast<int>(data.size()) / 12);
    return console_test::Output();
}

const std::string kInvalid = "An unsolicited packet was invalid, error [";

struct PacketCase {
    u8 code;
    std::string data;
    std::string printed; // a line the console shows
    std::vector<std::string> heard;
};

TEST(EhiP0Unsolicited, EachCodeAsItsTableSays) {
    Head head;
    P0Head p0;
    Online(head, p0);
    // clang-format off
    const PacketCase cases[] = {
        {2, "head says hi", "head says hi\n", {}},
        {2, std::string("cut\0here", 8), "cut\n", {}},
        {3, std::string("\x05", 1) + Be32(static_cast<u32>(-2)), "  5 -2\n", {}},
        {4, Be16(0x1000) + Be16(13) + std::string(26, '\x01'),
         "1000: 0101 0101 0101 0101 0101 0101 0101 0101 0101 0101 0101 0101\n100C: 0101\n", {}},
        {4, Be16(0x1000) + Be16(3) + Be16(1), kInvalid + "44508]", {}},
        {5, "", "", {"event 2"}},
        {6, "ls\r", "", {"text ls\r"}},
        {7, "", "", {"loop 0"}},
        {8, "", "", {"loop 1"}},
        {9, "", "", {"event 0"}},
        {10, "", "", {"event 1"}},
        {11, Be16(0x1234) + std::string("\x01", 1) + "burnt", "", {"fault 44302 1"}},
        {11, Be16(0x1234) + std::string("\x00", 1) + "warm", "", {"fault 44301 0"}},
        {11, Be16(0x1234), kInvalid + "44508]", {}},
        {13, "", kInvalid + "44510]", {}},
        {1, std::string(1, '\0'), kInvalid + "44508]", {}},
    };
    // clang-format on
    for (const PacketCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        g_heard.clear();
        const std::string shown = Deliver(head, p0, c.code, c.data);
        EXPECT_NE(std::string::npos, shown.find(c.printed)) << shown;
        EXPECT_EQ(c.heard, g_heard);
    }
    // A packet of another kind on channel 1.
    head.Send(1, std::string("\x40\x01\x00\x00", 4));
    head.Run(4);
    EXPECT_NE(std::string::npos, console_test::Output().find(kInvalid + "44507]"));
    EXPECT_TRUE(ehi_p0::Online());
}

// The fault with text keeps the head's code and text with the error.
TEST(EhiP0Unsolicited, AFaultCarriesTheHeadsCodeAndText) {
    Head head;
    P0Head p0;
    Online(head, p0);
    static u16 s_handle;
    ehi_test::Call([] {
        EHICORE_FaultHandler([](u16 handle, u8) { s_handle = handle; });
        return u16{0};
    });
    Deliver(head, p0, 11, Be16(4321) + std::string("\x01", 1) + std::string(120, 'x'));
    u16 value = s_handle;
    uword words[8] = {};
    ASSERT_TRUE(ERR_ParamErrorGet(&value, words));
    EXPECT_EQ(ZEH_ERR_FATAL_FAULT, value);
    EXPECT_EQ(4321u, words[0]);
    // The text word is read back as a pointer by copying its bits: g++ 12 at -O2 takes the
    // text behind a pointer converted from an element of an integer array to lie inside that
    // array, bounds its length by the bytes from that element on (55 characters here) and
    // folds the comparison with a longer text to unequal.
    EXPECT_EQ(std::string(120, 'x'), std::bit_cast<const char*>(words[1]));
}

struct StatusCase {
    u8 number;
    u8 parameter;
    std::vector<std::string> heard;
};

TEST(EhiP0Unsolicited, HeadStatusNumbersGoToTheirHandlers) {
    Head head;
    P0Head p0;
    Online(head, p0);
    // clang-format off
    const StatusCase cases[] = {
        {0,   0,    {}},
        {50,  0,    {"fault 44850 1"}},
        {164, 0,    {"fault 44964 0"}},
        {240, 9,    {"fault 45040 0"}},
        {169, 0x22, {"fault 44834 1"}},
        {198, 0,    {"loop 1"}},
        {199, 0,    {"loop 0"}},
        {200, 0,    {"loop 0", "fault 45000 1"}},
    };
    // clang-format on
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.number));
        g_heard.clear();
        const std::string shown = Deliver(
            head, p0, 1, std::string{static_cast<char>(c.number), static_cast<char>(c.parameter)});
        EXPECT_EQ(c.heard, g_heard);
        EXPECT_EQ(c.number == 169,
                  shown.find("*** HEAD CRASH DETECTED ***\n") != std::string::npos);
    }
}

// Power-supply reports while the head control output is on are not faults;
// after it goes off the next five are not either, the sixth is.
TEST(EhiP0Unsolicited, PowerSupplyReportsAreSuppressedWhileTheHeadPowersUp) {
    Head head;
    P0Head p0;
    Online(head, p0);
    const std::string report = std::string("\x9D\x00", 2); // 157 "DTD reset asserted"
    ehi_test::Call([] {
        MCE_HeadControlBitSet(true);
        return u16{0};
    });
    Deliver(head, p0, 1, report);
    EXPECT_TRUE(g_heard.empty());
    ehi_test::Call([] {
        MCE_HeadControlBitSet(false);
        return u16{0};
    });
    for (int i = 0; i < 5; ++i) {
        Deliver(head, p0, 1, report);
    }
    EXPECT_TRUE(g_heard.empty());
    Deliver(head, p0, 1, report);
    EXPECT_EQ(std::vector<std::string>{"fault 44957 1"}, g_heard);
}

// ---- Head parameters the head changed ------------------------------------------------------

TEST(EhiP0Unsolicited, AChangedParameterReachesTheRegistry) {
    Head head;
    P0Head p0;
    Online(head, p0);
    // HDM "bmcurve" of record 3 (slot 2) at offset 60: -5.
    Deliver(head, p0, 12, std::string("\x02\x00\x03", 3) + Be16(60) + Be16(static_cast<u16>(-5)));
    s16 curve = 0;
    EXPECT_EQ(0, PRM_KeyRead(4703, 2, 0, &curve));
    EXPECT_EQ(-5, curve);
    EXPECT_EQ(1, EHIAP0_ValuesGet()->stroke[2].invalid);
    // A name of 20 characters, and "hsslope" (head, 16 bits signed) widened.
    Deliver(head, p0, 12, std::string("\x02\x00\x10", 3) + Be16(0) + "ABCDEFGHIJKLMNOPQRST");
    char name[21] = {};
    EXPECT_EQ(0, PRM_KeyRead(4701, 15, 0, name));
    EXPECT_STREQ("ABCDEFGHIJKLMNOPQRST", name);
    Deliver(head, p0, 12,
            std::string("\x00\x00\x01", 3) + Be16(20) + Be16(static_cast<u16>(-1500)));
    s32 slope = 0;
    EXPECT_EQ(0, PRM_KeyRead(409, 0, 0, &slope));
    EXPECT_EQ(-1500, slope);
    // The image follows: the head's memory as the head holds it.
    u16 size = 0;
    const u8* image = EHIPRM_ImageGet(2, 0, &size);
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(0xFF, image[2 * 116 + 60]);
    EXPECT_EQ(0xFB, image[2 * 116 + 61]);
    EXPECT_EQ('A', image[15 * 116 + 1]);
    EXPECT_TRUE(console_test::Output().find(kInvalid) == std::string::npos);
}

// Records outside the group's, sizes that are not the field's and places no
// parameter lives at are refused; the firmware goes on.
TEST(EhiP0Unsolicited, AChangeOfNoParameterIsRefused) {
    Head head;
    P0Head p0;
    Online(head, p0);
    struct Case {
        std::string data;
        u16 code;
    };
    // clang-format off
    const Case cases[] = {
        {std::string("\x02\x00\x00", 3) + Be16(60) + Be16(1), EHI_ERR_PACKET_PROTOCOL},  // record 0
        {std::string("\x02\x00\x11", 3) + Be16(60) + Be16(1), EHI_ERR_PACKET_PROTOCOL},  // record 17
        {std::string("\x00\x00\x02", 3) + Be16(0) + Be16(1), EHI_ERR_PACKET_PROTOCOL},   // head record 2
        {std::string("\x02\x00\x01", 3) + Be16(60) + Be32(1), EHI_ERR_PACKET_PROTOCOL},  // 4 bytes for 2
        {std::string("\x02\x00\x01", 3) + Be16(60) + "abc", EHI_ERR_PACKET_PROTOCOL},   // 3 bytes
        {std::string("\x02\x00\x01", 3) + Be16(0) + std::string(21, 'x'), EHI_ERR_PACKET_LENGTH},
        {std::string("\x00\x00\x01", 3) + Be16(18) + Be16(1), EHI_ERR_PARAMETER_UNKNOWN}, // unmapped word
        {std::string("\x05\x00\x01", 3) + Be16(0) + Be16(1), EHI_ERR_PARAMETER_UNKNOWN},  // no such group
        {std::string("\x02\x00", 2), EHI_ERR_PACKET_LENGTH},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::string shown = Deliver(head, p0, 12, c.data);
        EXPECT_NE(std::string::npos, shown.find(kInvalid + std::to_string(c.code) + "]")) << shown;
    }
    EXPECT_TRUE(ehi_p0::Online());
}

} // namespace
