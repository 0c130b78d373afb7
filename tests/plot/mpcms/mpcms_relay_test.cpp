// The master/slave relay: no slave on this machine, and against a slave board's register file the
// handshake of each command, the known answers posted only once the slave took the command, the
// slave's status reports as events of the sequence that started it, a failed handshake, the
// track-profile bin and the slave-only filter's fatal error.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "framework/err/err.h"
#include "plot/mpc/mpc_fixture.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpcctp_ms_private.h"
#include "support/fake_slave.h"

namespace {

using namespace mpc_test;
using Calls = std::vector<std::string>;

constexpr MPC_SequenceAction kStarted[] = {{Record<'S'>, 0, 0, MPC_CONTINUE}, {}};
constexpr MPC_SequenceAction kReady[] = {{Record<'R'>, 0, 0, MPC_CONTINUE}, {}};
constexpr MPC_SequenceAction kFocus[] = {{Record<'F'>, 0, 0, MPC_CONTINUE}, {}};
constexpr MPC_SequenceAction kAbort[] = {{Record<'A'>, 0, 0, MPC_CONTINUE}, {}};
constexpr MPC_SequenceAction kSlaveAbort[] = {{Record<'H'>, 0, 0, MPC_CONTINUE}, {}};
constexpr MPC_SequenceAction kComplete[] = {{Record<'C'>, 0, 0, MPC_CONTINUE}, {}};

MPC_SequenceStep g_steps[] = {
    {"Started", kStarted, 0, MPC_Lanes(SLAVE_PLOT_STARTED)},
    {"Ready", kReady, 0, MPC_Lanes(SLAVE_PLOT_READY, SLAVE_HEAD_SETUP_DONE)},
    {"Focus", kFocus, 0, MPC_Lanes(SLAVE_FOCUS_COMPLETE)},
    {"Aborted", kAbort, 0, MPC_Lanes(ABORT)},
    {"Slave aborted", kSlaveAbort, 0, MPC_Lanes(SLAVE_ABORTED)},
    {"Complete", kComplete, 0, MPC_Lanes(SLAVE_PLOT_COMPLETE)},
    {},
};

MIC_ImageParams g_image;

// The engine and the relay's task; with `slave`, board 3 answers as the slave.
void BootRelay(bool slave) {
    BootMpc();
    InTask([] { MPCCTPMS_Initialize(); });
    console_test::Advance(1);
    if (slave) {
        fake_slave::Install();
    }
}

void HeadsSelect(std::vector<u8> heads) {
    static std::vector<u8> list;
    list.assign(1, 0);
    for (u8 head : heads) {
        list.insert(list.end(), {head, head, 0});
    }
    InTask([] { MPC_HeadSelectionSet(static_cast<u8>(list.size() / 3), list.data()); });
}

u16 Call(std::function<u16()> call) {
    static u16 result;
    static std::function<u16()> s_call;
    s_call = std::move(call);
    InTask([] { result = s_call(); });
    return result;
}

// A dual-head plot whose master part runs the test's steps: the slave part is started.
u16 SlaveStart() {
    HeadsSelect({1, 2});
    SelectSteps(g_steps);
    g_heard.clear();
    return Call([] { return MPC_PlotStart(2, &g_image, nullptr, 7, Client); });
}

TEST(MpcmsNoSlave, TheSlavesPartIsRefusedAndEveryActionFindsNoSlave) {
    BootRelay(false);
    EXPECT_FALSE(MPCCTPMS_IsSlaveConfigured());
    EXPECT_TRUE(MPCCTPMS_IsMasterHead(1));
    EXPECT_FALSE(MPCCTPMS_IsMasterHead(2));
    EXPECT_EQ(SlaveStart(), MPCCTPMS_ERR_SLAVE_LINK);
    EXPECT_EQ(Call([] { return MPC_SequenceStart(2, MPC_SEQ_EDGE_TEST, &g_image, 7, Client); }),
              MPCCTPMS_ERR_SLAVE_LINK);
    EXPECT_EQ(Call([] { return MPCCTPMS_IsSlavePlotting(nullptr, 0); }), MPC_ERR_NO);
    EXPECT_EQ(Call([] { return MPC_PlotCancel(2); }), MPC_ERR_CANCEL_IGNORED);
    const std::string out = InTask(
        [] { EXPECT_EQ(MPC_PlotStart(3, &g_image, nullptr, 7, Client), MPC_ERR_INVALID_PARAM); });
    EXPECT_NE(out.find("Head ID 3 is invalid\n"), std::string::npos) << out;

    // The slave actions of a plot do nothing and succeed; nobody hears anything.
    for (MPC_ActionFn action :
         {MPCCTPMS_SlaveMediaParameters, MPCCTPMS_SlaveImageParameters,
          MPCCTPMS_SlavePlotParametersReady, MPCCTPMS_SlaveAlign, MPCCTPMS_SlaveDatapathConfigure,
          MPCCTPMS_SlavePlotReady, MPCCTPMS_SlavePlotEnd, MPCCTPMS_SlaveAbort}) {
        static MPC_ActionFn s_action;
        s_action = action;
        EXPECT_EQ(Call([] { return s_action(nullptr, 0); }), 0);
    }
    console_test::Advance(2);
    EXPECT_TRUE(g_heard.empty());
    EXPECT_TRUE(g_calls.empty());

    // The registers only trace: a read gives 0.
    static u32 value = 7;
    const std::string read = InTask([] {
        MPCCTPMS_SlaveRegisterRead(MPCCTPMS_Relay.board, 0x31B, 4, &value);
        MPCCORE_Data.debug_level = 1;
        const u32 command = 5;
        MPCCTPMS_SlaveRegisterWrite(3, 0x200, 4, &command);
    });
    EXPECT_EQ(value, 0u);
    EXPECT_NE(read.find("Reading register 0x31B at 0xFFFF\n"), std::string::npos) << read;
    EXPECT_NE(read.find("Sending 5 (0x00000005) of size 4 to register 0x200 at 0x03\n"),
              std::string::npos)
        << read;
}

TEST(MpcmsRelay, ACommandGoesOutAfterTheHandshakeAndItsKnownAnswerFollows) {
    BootRelay(true);
    ASSERT_TRUE(MPCCTPMS_IsSlaveConfigured());
    ASSERT_EQ(SlaveStart(), 0);
    console_test::Advance(2);
    // The sequence id, then the start in the plot control register.
    const auto& writes = fake_slave::g_board.writes;
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[writes.size() - 2], (std::pair<u16, u64>{MPCCTPMS_REG_SEQUENCE, 0}));
    EXPECT_EQ(writes.back(), (std::pair<u16, u64>{MPCCTPMS_REG_PLOT_CONTROL, SEQUENCE_START}));
    EXPECT_EQ(g_heard, std::vector<Heard>{State(7, 5101)});
    EXPECT_EQ(g_calls, Calls{"S:0@63"});

    InTask([] { MPCCTPMS_SlavePlotParametersReady(nullptr, 0); });
    console_test::Advance(2);
    EXPECT_EQ(fake_slave::g_board.commands, (std::vector<u32>{SEQUENCE_START, 2}));
    EXPECT_EQ(g_heard, (std::vector<Heard>{State(7, 5101), State(7, 5102)}));
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].substr(0, 2), "R:");

    // The end of the slave's part: its client hears the end of imaging and the end.
    InTask([] { MPCCTPMS_SlavePlotEnd(nullptr, 0); });
    EXPECT_EQ(g_heard,
              (std::vector<Heard>{State(7, 5101), State(7, 5102), State(7, 5106), State(7, 1)}));
    EXPECT_EQ(Call([] { return MPCCTPMS_IsSlavePlotting(nullptr, 0); }), MPC_ERR_NO);
}

TEST(MpcmsRelay, AFailedHandshakeAbortsWith38159AndPostsNoAnswer) {
    struct Case {
        int busy_reads;
        u16 fail_code; // on the plot control register
        bool taken;
    };
    const Case cases[] = {
        {9, 0, true},      // the tenth read finds the register free
        {10, 0, false},    // still busy after ten reads
        {0, 39301, false}, // an access error
    };
    BootRelay(true);
    ASSERT_EQ(SlaveStart(), 0);
    console_test::Advance(2);
    for (const Case& c : cases) {
        g_heard.clear();
        g_calls.clear();
        g_statuses.clear();
        fake_slave::g_board.busy_reads = c.busy_reads;
        fake_slave::g_board.fail_register = fake_slave::kPlotControl;
        fake_slave::g_board.fail_code = c.fail_code;
        std::string out = InTask([] { MPCCTPMS_SlavePlotParametersReady(nullptr, 0); });
        out += console_test::Advance(40);
        if (c.taken) {
            EXPECT_EQ(fake_slave::g_board.commands.back(), PLOT_PARAMETERS_READY);
            EXPECT_EQ(g_heard, std::vector<Heard>{State(7, 5102)});
            EXPECT_EQ(g_calls.size(), 1u);
            continue;
        }
        EXPECT_EQ(fake_slave::g_board.commands.back(), PLOT_PARAMETERS_READY) << "only the first";
        EXPECT_EQ(fake_slave::g_board.commands.size(), 2u) << c.busy_reads;
        EXPECT_TRUE(g_heard.empty()) << "no answer for a command the slave never took";
        EXPECT_EQ(g_calls, Calls{"A:0@6"});
        EXPECT_EQ(g_statuses, std::vector<uword>{MPCCTPMS_ERR_SLAVE_LINK});
        const char* text = c.fail_code != 0
                               ? "Problem accessing register on slave\n"
                               : "Timed out waiting for plot control register on slave\n";
        EXPECT_NE(out.find(text), std::string::npos) << out;
    }
}

TEST(MpcmsRelay, StatusReportsBecomeEventsOfTheSequenceThatStartedTheSlave) {
    BootRelay(true);
    ASSERT_EQ(SlaveStart(), 0);
    console_test::Advance(2);
    g_heard.clear();
    g_calls.clear();
    g_statuses.clear();

    InTask([] { fake_slave::Report(SLAVE_FOCUS_COMPLETE); });
    EXPECT_EQ(g_calls, Calls{"F:0@81"});
    EXPECT_EQ(fake_slave::g_board.regs[fake_slave::kPlotStatus], 0u) << "acknowledged";

    // '>' carries a client state; 'H' an abort with its error; 'K' only while the edge is armed.
    fake_slave::g_board.regs[MPCCTPMS_REG_CLIENT_STATE] = 5104;
    fake_slave::g_board.regs[MPCCTPMS_REG_ABORT_ERROR] = 38133;
    std::string out;
    for (u32 status : {STATUS_UPDATE, SLAVE_EDGE_DETECTED, SLAVE_ABORTED, 0u}) {
        static u32 s_status;
        s_status = status;
        out += InTask([] { fake_slave::Report(s_status); });
    }
    EXPECT_EQ(g_heard, std::vector<Heard>{State(7, 5104)});
    EXPECT_EQ(g_calls, (Calls{"F:0@81", "H:0@72"}));
    EXPECT_EQ(g_statuses.back(), 38133u);
    EXPECT_NE(out.find("Slave board aborted plot\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Unknown event UNKNOWN (0) received from slave\n"), std::string::npos)
        << out;

    // Another sequence runs now: a late report of the old one's slave is dropped.
    for (MPC_SequenceStep* step = g_steps; step->actions != nullptr; ++step) {
        step->seen = 0;
    }
    InTask([] { MPCCORE_SequenceReset(nullptr, 0); });
    SelectSteps(g_steps);
    g_calls.clear();
    InTask([] { fake_slave::Report(SLAVE_FOCUS_COMPLETE); });
    EXPECT_TRUE(g_calls.empty());

    // With no sequence at all, the slave's client is told the plot is not active.
    InTask([] { MPCCORE_SequenceReset(nullptr, 0); });
    InTask([] { fake_slave::Report(SLAVE_FOCUS_COMPLETE); });
    EXPECT_EQ(g_heard.back(), Error(7, MPCCTPMS_ERR_NOT_ACTIVE));
    EXPECT_EQ(Call([] { return MPCCTPMS_IsSlavePlotting(nullptr, 0); }), MPC_ERR_NO);
}

TEST(MpcmsRelay, AnAbortedSequenceEndsTheSlavesPartWithItsError) {
    BootRelay(true);
    ASSERT_EQ(SlaveStart(), 0);
    console_test::Advance(2);
    InTask([] { MPCCTPMS_SlaveAbort(nullptr, 0); });
    EXPECT_EQ(fake_slave::g_board.commands.back(), ABORT);
    EXPECT_EQ(g_calls.back(), "C:0@71") << "the slave's part is complete";
    InTask([] {
        MPCCORE_Data.sequence_error = 38101;
        MPCCTPMS_SlavePlotEnd(nullptr, 0);
    });
    EXPECT_EQ(g_heard.back(), Error(7, 38101)) << "not a success";
}

TEST(MpcmsTrackProfile, TheBinStaysWithinTheProfile) {
    struct Case {
        s64 microns;
        u32 bin;
    };
    const Case cases[] = {
        {-1, 0}, {-5000000, 0}, {0, 0}, {50799, 0}, {50800, 1}, {41 * 50800, 41}, {100 * 50800, 41},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MPCCTPMS_TrackBinGet(c.microns), c.bin) << c.microns;
    }

    // A head spacing that puts the slave before the first bin writes the first entry.
    BootRelay(true);
    ASSERT_EQ(SlaveStart(), 0);
    console_test::Advance(2);
    static s32 profile[42] = {};
    profile[0] = 11;
    profile[41] = 99;
    InTask([] {
        MPCGC_DataGet()->track_profile = profile;
        MPCGC_DataGet()->swath_carriage_position = 0;
        MPCCTPMS_Relay.head_spacing = -300000;
        MPCCTPMS_SlaveTrackProfileSet(nullptr, 0);
        MPCCTPMS_Relay.head_spacing = 9000000;
        MPCCTPMS_SlaveTrackProfileSet(nullptr, 0);
    });
    const auto& writes = fake_slave::g_board.writes;
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[writes.size() - 2], (std::pair<u16, u64>{MPCCTPMS_REG_TRACK_PROFILE, 11}));
    EXPECT_EQ(writes.back(), (std::pair<u16, u64>{MPCCTPMS_REG_TRACK_PROFILE, 99}));
}

// A message that is neither a state nor an error reaching the slave-only filter is fatal.
TEST(MpcmsFilterDeathTest, ACommandMessageIsFatal38115) {
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            BootMpc();
            InTask([] {
                MsgRecord* msg = nullptr;
                MSG_Request(&msg);
                MSG_CmdSetup(msg, SEQUENCE_START, nullptr, 0, 0);
                F_SlaveOnlyFilterCallback(msg, 1);
            });
        },
        ::testing::ExitedWithCode(1), "Error Code = 38115");
}

} // namespace
