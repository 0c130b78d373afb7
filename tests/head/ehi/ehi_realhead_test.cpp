// The whole firmware with a real protocol-0 head: the datalink brings each
// kind of head online, the console shows the head's values and versions,
// and the blocking head interface waits for the head as long as it may.

#include <gtest/gtest.h>

#include <string>

#include "framework/err/err.h"
#include "framework/sta/sta.h"
#include "framework/sta/sta_private.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_realhead_fixture.h"
#include "head/hif/hif.h"
#include "support/firmware.h"

namespace {

using ehi_real::Head;
using ehi_real::P0Head;
using ehi_real::Type;

struct KindCase {
    u8 type;
    u8 minor;
    u16 revision;
    const char* version_line;
};

class EhiRealHead : public testing::TestWithParam<KindCase> {};

TEST_P(EhiRealHead, ComesOnlineWithItsValuesAndVersion) {
    const KindCase c = GetParam();
    Head head;
    P0Head p0;
    p0.type = c.type;
    p0.minor = c.minor;
    p0.revision = c.revision;
    p0.Put16(0, 0, 1, 0, 4711);          // "sn"
    p0.Put16(1, 0, 1, 12, 1800);         // "dpi"
    p0.PutText(2, 0, 2, 0, "Plate", 20); // slot 1 "name"
    p0.Put16(8, 0, 2, 6, 31);            // slot 1 "edges"
    p0.Put16(7, 0, 1, 0, 77);            // "ldthresh"
    const std::string shown = ehi_real::BringUp(head, p0);
    EXPECT_NE(std::string::npos,
              shown.find("Datalink: exposure head coming online (binary mode)\n"))
        << shown;
    EXPECT_EQ(c.type, EHI_HeadTypeGet());
    struct Show {
        const char* line;
        const char* found;
    };
    const Show shows[] = {{"prm head sn", "4711"},
                          {"prm hdp dpi", "1800"},
                          {"prm hdm 2 name", "Plate"},
                          {"prm hms 2 edges", "31"},
                          {"prm servo_stat ldthresh", "77"}};
    for (const Show& s : shows) {
        const std::string out = Type(head, s.line);
        EXPECT_NE(std::string::npos, out.find(s.found)) << s.line << "\n" << out;
        EXPECT_NE(std::string::npos, out.find("*** Command Complete")) << out;
    }
    const std::string versions = Type(head, "list version all");
    EXPECT_NE(std::string::npos, versions.find(c.version_line)) << versions;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EhiRealHead,
    testing::Values(
        KindCase{1, 92, 0,
                 "Exposure Head Type = Calvex 1.7x, Model = Standard, Firmware Version = 1.92\n"},
        KindCase{3, 95, 1,
                 "Exposure Head Type = Calvex 2, Model = Standard, Firmware Version = 1.95b\n"}));

// A head that moved on to protocol 1 keeps its values itself: the console
// says how to reach them.
TEST(EhiRealHeadAccess, AProtocol1HeadsGroupsAreReachedThroughTheHead) {
    Head head;
    P0Head p0;
    p0.type = 3;
    p0.protocol1 = true;
    ehi_real::BringUp(head, p0);
    ASSERT_EQ(1, EHI_ProtocolGet());
    const std::string out = Type(head, "prm hdp");
    EXPECT_NE(
        std::string::npos,
        out.find("The exposure head configuration does not support accessing the head, hdp or\n"))
        << out;
    EXPECT_NE(std::string::npos, out.find("  hdp sssa    h1c sssa\n")) << out;
}

// The blocking interface's own waits end with its errors when a head holds
// the write laser or the focus answer longer than the head's time-outs.
TEST(EhiRealHeadWait, WriteLaserAndFocusWaitTheHeadsTime) {
    Head head;
    P0Head p0;
    p0.type = 3;
    p0.parameters[6] = 10000;
    p0.parameters[26] = 3; // write laser time-out, seconds
    p0.parameters[28] = 2; // focus time-out
    ehi_real::BringUp(head, p0);
    p0.held = {0x29, 0x2B};
    static u16 s_laser = 0;
    static u16 s_focus = 0;
    const int laser = ehi_real::Start([] {
        u32 power = 0;
        s_laser = HIF_WriteLaserModeSet(nullptr, 1, &power);
    });
    ASSERT_TRUE(head.RunUntil([laser] { return ehi_real::g_done[laser]; }, 200));
    EXPECT_EQ(HIF_ERR_WRITE_LASER_TIMEOUT, s_laser);
    // The head answers at last; the link is free for the focus.
    p0.send(0, scripted_head::P0Reply(0, std::string("\x01\x00\x27\x10", 4)));
    const int focus = ehi_real::Start([] {
        u16 lens = 0;
        s_focus = HIF_FocusControl(nullptr, 3, 150000, &lens);
    });
    ASSERT_TRUE(head.RunUntil([focus] { return ehi_real::g_done[focus]; }, 200));
    EXPECT_EQ(HIF_ERR_FOCUS_TIMEOUT, s_focus);
    EXPECT_TRUE(ehi_real::Online());
}

// What the stroke clock sends reaches a Calvex 2 as the head keeps it.
TEST(EhiRealHeadWait, StrokeClockValuesReachACalvex2) {
    Head head;
    P0Head p0;
    p0.type = 3;
    ehi_real::BringUp(head, p0);
    static u16 s_status = 0xFFFF;
    const int job = ehi_real::Start([] {
        HIF_ClampShadowSet(70000, 1234);
        HIF_ClampDeadbandSet(1000, 2000);
        HIF_SclkRevolutionSet(90000.75f);
        HIF_MainScanInfoSet(5555, 1270);
        s_status = HIF_StrokeClockParamsSend(nullptr);
    });
    ASSERT_TRUE(head.RunUntil([job] { return ehi_real::g_done[job]; }, 200));
    EXPECT_EQ(0, s_status);
    EXPECT_EQ(0xFFFFu, p0.parameters[24]);
    EXPECT_EQ(1234u, p0.parameters[25]);
    EXPECT_EQ(90000u, p0.parameters[20]);
    EXPECT_EQ(5555u, p0.parameters[23]);
    EXPECT_EQ(1270u, p0.parameters[2]);
    EXPECT_EQ(1000u, p0.parameters[21]);
    EXPECT_EQ(2000u, p0.parameters[22]);
}

bool LaserTimeRuns() {
    StaNode* node = nullptr;
    return STA_StatisticFind(14, &node) == 0 && node->slot != STA_NO_SLOT;
}

// The laser-on time counts only a laser that came on.
TEST(EhiRealHeadWait, LaserOnTimeStartsOnlyWhenTheLaserCameOn) {
    Head head;
    P0Head p0;
    p0.type = 1;
    ehi_real::BringUp(head, p0);
    p0.replies[0x29] = {9, ""};
    ehi_real::OnCpu([] { ZEHAPI_WriteLaserMode(ZEH_LASER_ON, 0, [](u16, uword) {}); });
    head.Run(10);
    EXPECT_FALSE(LaserTimeRuns());
    p0.replies[0x29] = {0, std::string("\x01\x00\x27\x10", 4)};
    ehi_real::OnCpu([] { ZEHAPI_WriteLaserMode(ZEH_LASER_ON, 0, [](u16, uword) {}); });
    head.Run(10);
    EXPECT_TRUE(LaserTimeRuns());
    p0.replies[0x29] = {0, std::string(4, '\0')};
    ehi_real::OnCpu([] { ZEHAPI_WriteLaserMode(ZEH_LASER_OFF, 0, [](u16, uword) {}); });
    head.Run(10);
    EXPECT_FALSE(LaserTimeRuns());
}

} // namespace

namespace {

// The head's faults and safety loop reach the head interface's handlers:
// reported with the head's own code and text, and kept for the plot.
TEST(EhiRealHeadFault, FaultsAndTheSafetyLoopReachTheHeadInterface) {
    Head head;
    P0Head p0;
    p0.type = 1;
    ehi_real::BringUp(head, p0);
    p0.Unsolicited(11, scripted_head::Be16(4321) + std::string("\x01", 1) + "burnt");
    p0.Unsolicited(7, "");
    head.Run(10);
    const std::string shown = firmware_test::ConsoleTake();
    EXPECT_NE(std::string::npos, shown.find("Fatal Fault [04321] burnt")) << shown;
    EXPECT_NE(std::string::npos, shown.find("Thermal Head Safety Loop Fault!\n")) << shown;
    static u16 s_fault;
    static u8 s_loop;
    ehi_real::OnCpu([] {
        HIF_FaultGet(&s_fault, nullptr);
        HIF_SafetyLoopFaultGet(&s_loop);
    });
    EXPECT_EQ(ZEH_ERR_FATAL_FAULT, ERR_ParamErrorCodeGet(s_fault));
    EXPECT_EQ(1, s_loop);
}

// Before the head's type is known, a refusal has no text to ask for.
TEST(EhiRealHeadFault, ARefusalBeforeTheTypeIsKnownFailsTheBringUp) {
    Head head;
    P0Head p0;
    p0.type = 2;
    p0.replies[0x21] = {57, ""};
    p0.Attach(head);
    scripted_head::PortNamed(head);
    firmware_test::Boot();
    NU_Register_LISR(
        ehi_real::kProbeVector, [](INT) { ehi_real::g_probe(); }, nullptr);
    firmware_test::Advance(2);
    ehi_real::OnCpu([] {
        HIF_RealHeadSet(1);
        ZEHAPI_HeadMode(ZEH_MODE_DISABLE, ZEH_TYPE_NOT_APPLICABLE);
    });
    ASSERT_TRUE(head.RunUntil([] { return EHI_ModeGet() == EHI_MODE_BINARY; }, 100));
    p0.StartUp();
    std::string shown;
    ASSERT_TRUE(head.RunUntil(
        [&] {
            shown += firmware_test::ConsoleTake();
            return EHI_StateGet() == EHI_STATE_FAILURE;
        },
        100));
    EXPECT_NE(std::string::npos, shown.find("44521")) << shown;
    EXPECT_EQ(0, p0.Count(0x70));
}

} // namespace
