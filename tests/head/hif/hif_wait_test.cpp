// The blocking interface's waits for the long head operations, against a
// scripted Calvex 2 head on protocol 0 that takes the write laser On or the
// focus Learn and stays busy: each wait ends with its own time-out error
// once its time-out parameter has passed, and not before.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "head/ehi/ehi_fixture.h"
#include "head/ehi/ehi_private.h"
#include "head/hif/hif.h"
#include "head/zeh/zeh.h"
#include "host/kernel.h"
#include "support/console_harness.h"
#include "support/scripted_head.h"
#include "support/scripted_p0_head.h"

namespace {

using scripted_head::Head;

struct WaitCase {
    const char* name;
    u8 command;     // the protocol-0 command the head never answers
    u32 timeout_id; // the time-out parameter, in seconds
    u16 seconds;
    u16 (*wait)(u32 mode);
    u32 mode;
    u16 status; // what the wait ends with
};

void PrintTo(const WaitCase& c, std::ostream* out) {
    *out << c.name;
}

class HeadInterfaceWait : public testing::TestWithParam<WaitCase> {};

const WaitCase* g_case;
bool g_finished;
u16 g_result;

TEST_P(HeadInterfaceWait, EndsWithItsTimeoutAfterItsParameter) {
    const WaitCase& c = GetParam();
    g_case = &c;
    Head head;
    std::vector<std::string> seen;
    ehi_test::OnlineProtocol0(head, &seen);
    // A Calvex 2 keeps its system parameters itself: the time-out goes to
    // the head, and the write laser wait reads the head's laser power.
    ehi_test::g_p0.parameters[ZEH_PARAM_LASER_POWER] = 10000;
    static bool s_written;
    s_written = false;
    console_test::InTask([] {
        const u16 seconds = g_case->seconds;
        EXPECT_EQ(0, HIFZEH_ParameterWrite(g_case->timeout_id, &seconds, 2));
        s_written = true;
    });
    ASSERT_TRUE(head.RunUntil([] { return s_written; }, 20));
    EXPECT_EQ(c.seconds, ehi_test::g_p0.parameters[c.timeout_id]);
    // The head answers everything but the long operation, which it takes and
    // keeps busy with.
    ehi_test::g_p0.held = {c.command};
    g_finished = false;
    console_test::InTask([] {
        g_result = g_case->wait(g_case->mode);
        g_finished = true;
    });
    // The wait counts from the moment the operation is sent: its request
    // state is busy from then on.
    ASSERT_TRUE(head.RunUntil(
        [] {
            const EhiAp0Values& values = *EHIAP0_ValuesGet();
            return g_case->command == 0x29 ? values.write_laser_state == ZEH_ERR_WRITE_LASER_BUSY
                                           : values.focus_state == ZEH_ERR_FOCUS_BUSY;
        },
        20));
    const UNSIGNED start = NU_Retrieve_Clock();
    const UNSIGNED limit = c.seconds * 20u;
    head.Run(static_cast<int>(limit) - 1);
    EXPECT_FALSE(g_finished) << "ended after " << NU_Retrieve_Clock() - start << " ticks";
    EXPECT_EQ(1, ehi_test::g_p0.Count(c.command));
    ASSERT_TRUE(head.RunUntil([] { return g_finished; }, 6));
    EXPECT_EQ(c.status, g_result);
    const UNSIGNED elapsed = NU_Retrieve_Clock() - start;
    EXPECT_GT(elapsed, limit);
    EXPECT_LE(elapsed, limit + 3);
}

const WaitCase WAIT_CASES[] = {
    {"WriteLaserOn", 0x29, ZEH_PARAM_WRITE_LASER_TIMEOUT, 3, HIF_WriteLaserOnWait, ZEH_LASER_ON,
     HIF_ERR_WRITE_LASER_TIMEOUT},
    {"FocusLearn", 0x2B, ZEH_PARAM_FOCUS_TIMEOUT, 2, HIF_FocusModeWait, ZEH_FOCUS_LEARN,
     HIF_ERR_FOCUS_TIMEOUT},
    {"FocusAdjust", 0x2B, ZEH_PARAM_FOCUS_TIMEOUT, 4, HIF_FocusModeWait, ZEH_FOCUS_ADJUST,
     HIF_ERR_FOCUS_TIMEOUT},
};

INSTANTIATE_TEST_SUITE_P(Waits, HeadInterfaceWait, testing::ValuesIn(WAIT_CASES),
                         [](const testing::TestParamInfo<WaitCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
