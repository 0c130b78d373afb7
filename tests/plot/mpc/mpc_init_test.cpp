// The plot engine's start-up as the booted firmware shows it (its registry
// entry, its error list and its console records), the head-collision
// interlock and the servers' completion callback.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/prm/prm.h"
#include "framework/sta/sta.h"
#include "framework/stg/stg.h"
#include "framework/stg/stg_fixture.h"
#include "plot/mpc/mpc_fixture.h"
#include "plot/mpc/mpc_module.h"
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
    const std::string shown = console_command::Run("gc");
    EXPECT_EQ(shown.rfind("\nCurrent GC NVS parameter settings:\n", 0), 0u) << shown;
    console_command::Run("access expert");
    EXPECT_NE(console_command::Run("gc init").find("Do you want to continue?(Y/N)"),
              std::string::npos);
}

// Boots the plot engine with its modules, in simulated time, with a console
// task to call it from.
void BootEngine() {
    stg_test::EnterDirectory();
    console_test::Boot({}, [] {
        STG_Initialize(4096);
        const StgIndexConfig bbram = {STG_STORE_BBRAM, 1200};
        const StgIndexConfig flash = {STG_STORE_FLASH, 2000};
        STG_Configure(STG_CONFIG_INDEX, &bbram);
        STG_Configure(STG_CONFIG_INDEX, &flash);
        PRM_Initialize();
        MSG_Initialize();
        RIF_Initialize(20);
        STA_Initialize();
        LCA_Initialize();
        MPCINIT_Initialize();
    });
    console_test::Advance(2);
}

// A running sequence whose one step records the abort that reaches it.
MPC_SequenceAction g_abort_actions[] = {
    {mpc_test::Record<'a'>, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};
MPC_SequenceStep g_steps[] = {
    {"Aborted", g_abort_actions, 0, MPC_Lanes(ABORT)},
    {nullptr, nullptr, 0, 0},
};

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

TEST(MpcInit, AHeadCollisionAbortsTheRunningSequenceWithItsCode) {
    BootEngine();
    mpc_test::SelectSteps(g_steps);

    // A cleared collision is no abort.
    mpc_test::InTask([] { PRD_AbortDispatch(PRD_ABORT_HEAD_COLLISION, 0); });
    EXPECT_TRUE(mpc_test::g_calls.empty());

    constexpr u16 kCollision = 38101;
    mpc_test::InTask([] { PRD_AbortDispatch(PRD_ABORT_HEAD_COLLISION, kCollision); });
    ASSERT_EQ(mpc_test::g_calls, std::vector<std::string>{"a:0@6"});
    EXPECT_EQ(mpc_test::g_statuses, std::vector<uword>{kCollision});
}

TEST(MpcInit, AServersStateZeroAnswerIsReleasedAndCompletesNothing) {
    BootEngine();
    mpc_test::SelectSteps(g_steps);
    const u16 free_before = mpc_test::FreeMessages();

    // Handed on as the awaited event, it would complete the step.
    mpc_test::InTask([] { MPCUTIL_ClientStepCallback(Reply(MSG_TYPE_STATE, 0), ABORT); });
    EXPECT_TRUE(mpc_test::g_calls.empty());
    EXPECT_EQ(mpc_test::FreeMessages(), free_before);
}

TEST(MpcInit, AServersErrorAnswerAbortsTheSequenceWithItsError) {
    BootEngine();
    mpc_test::SelectSteps(g_steps);
    const u16 free_before = mpc_test::FreeMessages();

    constexpr u16 kServerError = 38166;
    mpc_test::InTask(
        [] { MPCUTIL_ClientStepCallback(Reply(MSG_TYPE_ERROR, kServerError), CANCEL); });
    ASSERT_EQ(mpc_test::g_calls, std::vector<std::string>{"a:0@6"});
    EXPECT_EQ(mpc_test::g_statuses, std::vector<uword>{kServerError});
    // The answer itself reached the engine as the awaited event and was released there.
    EXPECT_EQ(mpc_test::FreeMessages(), free_before);
}

} // namespace
