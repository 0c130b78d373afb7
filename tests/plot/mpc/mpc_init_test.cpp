// The plot engine's start-up as the booted firmware shows it: its registry
// entry, its error list and its console records.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/sta/sta.h"
#include "plot/mpc/mpc.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "product/prdctp/prdctp.h"
#include "support/console_harness.h"
#include "support/error_list.h"
#include "system/console_command.h"
#include "workstation/rif/rif.h"

namespace {

// The codes of group 51 in the order "list error" shows them.
std::vector<u16> ListedCodes(const std::string& listing) {
    std::vector<u16> codes;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(" MPC: ") != std::string::npos) {
            codes.push_back(static_cast<u16>(std::stoul(line)));
        }
    }
    return codes;
}

TEST(MpcInit, RegistersItsSubsystemAndErrorList) {
    console_command::BootQuiet();
    console_command::Run("access dev");
    EXPECT_NE(console_command::Run("list version version")
                  .find("FW MPC Version 4.87 19-Jul-2004 Main Plot Control Subsystem\n"),
              std::string::npos);

    // All 77 codes, stored in the engine's own order.
    std::vector<u16> expected = {38101, 38102, 38103, 38104, 38164, 38105,
                                 38106, 38107, 38110, 38111, 38108, 38109};
    for (u16 code = 38112; code <= 38155; ++code) {
        expected.push_back(code);
    }
    expected.push_back(38160);
    for (u16 code : {38156, 38157, 38158, 38159, 38161, 38162, 38163}) {
        expected.push_back(code);
    }
    for (u16 code = 38165; code <= 38177; ++code) {
        expected.push_back(code);
    }
    EXPECT_EQ(ListedCodes(console_command::Run("list error")), expected);

    // Recoverable, except the internal and machine faults and the ignored cancel.
    error_list_test::ExpectEntries({
        {38101, "Plot has been aborted", ERR_CAT_RECOVERABLE, "MPC"},
        {38117, "Internal: Invalid parameter passed to function", ERR_CAT_FATAL},
        {38118, "Internal: System resource unavailable", ERR_CAT_FATAL},
        {38123, "The Phase Lock Loop could not be started", ERR_CAT_FATAL},
        {38126, "The Xilinx firmware must be upgraded", ERR_CAT_FATAL},
        {38139, "Cancel ignored, no sequence in progress", ERR_CAT_INFORMATIONAL},
        {38149, "The head model installed is incompatible with this machine", ERR_CAT_FATAL},
        {38177, "The media is in an invalid position, it is extending over the drum midpoint",
         ERR_CAT_RECOVERABLE},
    });
    // A predicate's "no" is never reported and has no text.
    const char* text = nullptr;
    u32 category = 0;
    EXPECT_NE(ERR_ErrorInfoGet(38100, &text, &category), 0);
}

TEST(MpcInit, RegistersTheGcConsoleRecords) {
    console_command::BootQuiet();
    EXPECT_EQ(console_command::Run("gc"), console_command::kDone);
    console_command::Run("access expert");
    EXPECT_EQ(console_command::Run("gc init"), console_command::kDone);
}

// What the plot's client was told: client states, or the error of an error
// report (as a negative number, to tell them apart).
std::vector<long> g_reports;

void PlotClient(MsgRecord* msg, uword) {
    u16 type = 0;
    MSG_TypeGet(msg, &type);
    if (type == MSG_TYPE_STATE) {
        u16 state = 0;
        MSG_StateGet(msg, &state);
        g_reports.push_back(state);
    } else if (type == MSG_TYPE_ERROR) {
        g_reports.push_back(-static_cast<long>(MSG_ErrorMessageToError(msg)));
    }
    MSG_Release(msg);
}

bool Reported(long report) {
    for (long r : g_reports) {
        if (r == report) {
            return true;
        }
    }
    return false;
}

// Lets the firmware run, a tick at a time, until the client has had the
// report; false when it does not come within `ticks`.
bool AwaitReport(long report, unsigned ticks = 200) {
    for (unsigned i = 0; i < ticks && !Reported(report); ++i) {
        console_test::Advance(1);
    }
    return Reported(report);
}

// Boots the plot engine alone, in simulated time, with a console task to
// call it from.
void BootEngine() {
    console_test::Boot({}, [] {
        MSG_Initialize();
        RIF_Initialize(20);
        STA_Initialize();
        LCA_Initialize();
        MPCINIT_Initialize();
    });
}

// Starts a plot on the master head and waits until it asks for parameters.
bool PlotStarted() {
    static u8 image_params[162]; // the caller's image parameters, unread here
    static MPC_ProgressRecord progress;
    console_test::InTask([] {
        const u8 heads[] = {0, 1, 0, 0};
        MPC_HeadSelectionSet(1, heads);
        EXPECT_EQ(MPC_PlotStart(1, image_params, &progress, 0, PlotClient), 0);
    });
    return AwaitReport(MPC_STATE_PARAMETERS_WANTED);
}

u16 MessagesFree() {
    MsgPoolInfo pools = {};
    MSG_PoolInfoGet(&pools);
    return pools.msg_free;
}

TEST(MpcInit, AHeadCollisionAbortsARunningPlot) {
    if (MPCSEQ_Plot[0].actions == nullptr) {
        GTEST_SKIP() << "no Plot sequence in this build";
    }
    BootEngine();
    ASSERT_TRUE(PlotStarted());

    constexpr u16 kCollision = 38101;
    console_test::InTask([] { PRD_AbortDispatch(PRD_ABORT_HEAD_COLLISION, kCollision); });
    ASSERT_TRUE(AwaitReport(-kCollision));
    // The abort ended the plot: its one final report is the collision.
    EXPECT_FALSE(Reported(MPC_STATE_COMPLETE));
    EXPECT_EQ(g_reports.back(), -kCollision);
}

// A server's answer handed to the completion callback.
MsgRecord* Reply(u16 type, u16 value) {
    MsgRecord* msg = nullptr;
    EXPECT_EQ(MSG_Request(&msg), 0);
    if (type == MSG_TYPE_STATE) {
        MSG_StateSetup(msg, value, 0, 0);
    } else {
        MSG_ErrorSetup(msg, value, 0);
    }
    return msg;
}

TEST(MpcInit, AServersStateZeroAnswerIsReleasedAndCompletesNothing) {
    if (MPCSEQ_Plot[0].actions == nullptr) {
        GTEST_SKIP() << "no Plot sequence in this build";
    }
    BootEngine();
    ASSERT_TRUE(PlotStarted());
    const u16 free_before = MessagesFree();
    const std::size_t reports = g_reports.size();

    // Handed on, it would abort the plot.
    console_test::InTask([] { MPCUTIL_ClientStepCallback(Reply(MSG_TYPE_STATE, 0), ABORT); });
    console_test::Advance(20);
    EXPECT_EQ(g_reports.size(), reports);
    EXPECT_EQ(MessagesFree(), free_before);
}

TEST(MpcInit, AServersErrorAnswerAbortsThePlotWithItsError) {
    if (MPCSEQ_Plot[0].actions == nullptr) {
        GTEST_SKIP() << "no Plot sequence in this build";
    }
    BootEngine();
    ASSERT_TRUE(PlotStarted());
    const u16 free_before = MessagesFree();

    constexpr u16 kServerError = 38166;
    console_test::InTask(
        [] { MPCUTIL_ClientStepCallback(Reply(MSG_TYPE_ERROR, kServerError), 20); });
    ASSERT_TRUE(AwaitReport(-kServerError));
    EXPECT_FALSE(Reported(MPC_STATE_COMPLETE));
    // The answer reached the engine, which released it with the rest.
    EXPECT_EQ(MessagesFree(), free_before);
}

} // namespace
