// The carriage interface: the hardware check, the initialisation's pairing
// with its move and its refusal while homing, a move off a travel limit, the
// position getters and the lost-position check, the aborts, the edge latch,
// and error answers that give way to the system-status error.

#include <bit>

#include "framework/sst/sst.h"
#include "framework/sst/sst_private.h"
#include "plot/crg/crg_fixture.h"
#include "product/prdctp/prdctp.h"

namespace {

using crg_test::Call_;
using crg_test::Client;
using crg_test::Done;
using crg_test::Failed;
using crg_test::g_answers;
using crg_test::kScale;
using crg_test::Record;

// The text a parameterized error carries.
std::string TextOf(u16 handle) {
    uword words[ERR_ARG_WORDS] = {};
    if (!ERR_ParamErrorGet(&handle, words))
        return "";
    return std::bit_cast<const char*>(words[0]);
}

TEST(CrgApi, TheInitialisationIsAnsweredByItsMoveAndRefusedWhileHoming) {
    crg_test::Boot();
    ASSERT_EQ(Call_([] { return CRG_CarriageInitialize(Client(1), Record); }), 0);
    for (int tick = 0; tick < 4 && g_crg.state == CRG_STATE_IDLE; ++tick)
        firmware_test::Advance(1);
    ASSERT_GE(g_crg.state, CRG_STATE_LEAVE_AWAY);
    ASSERT_LE(g_crg.state, CRG_STATE_HOMED);
    EXPECT_EQ(Call_([] { return CRG_CarriageInitialize(Client(2), Record); }), CRG_INITIALIZING);
    ASSERT_TRUE(crg_test::AnswersAwait(1));
    firmware_test::Advance(10);
    // The homing itself has no callback; its move to 1 mm answers the caller.
    EXPECT_EQ(g_answers, std::vector<crg_test::Answer>{Done(1, CRG_MSG_MOVETO)});
    EXPECT_EQ(g_crg.initialized, 1);
    EXPECT_EQ(g_crg.state, CRG_STATE_POSITIONING);
}

TEST(CrgApi, PositionsNeedAnInitialisedCarriage) {
    crg_test::Boot();
    u32 position = 7;
    u8 lost = 7;
    EXPECT_EQ(CRG_PositionGet(&position), CRG_NOT_INITIALIZED);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(CRG_PositionLostGet(&lost), CRG_NOT_INITIALIZED);
    EXPECT_EQ(lost, 0);

    crg_test::InitDone();
    crg_test::LatchSet(static_cast<s64>(std::trunc(-1234.5 * kScale)));
    EXPECT_EQ(CRG_PositionGet(&position), 0);
    EXPECT_EQ(static_cast<s32>(position), -1235);
    crg_test::LatchSet(static_cast<s64>(std::trunc(2000.2 * kScale)));
    EXPECT_EQ(CRG_PositionGet(&position), 0);
    EXPECT_EQ(position, 2001u);
}

// The homing ends 1 mm before the reference that the first positioning
// sets; a capture more than 250 um off that says the carriage lost steps.
TEST(CrgApi, TheHomingCaptureTellsWhetherThePositionWasLost) {
    struct Case {
        double capture_um;
        u8 lost;
        const char* line;
    };
    const Case cases[] = {
        {-1250, 0, nullptr},
        {-1251, 1, "Carriage has lost position - error is -0.251 mm\n"},
        {-750, 0, nullptr},
        {-749, 1, "Carriage has lost position - error is 0.251 mm\n"},
        // The latch of plain memory reads 0: 1 mm off.
        {0, 1, "Carriage has lost position - error is 1.000 mm\n"},
    };
    crg_test::Boot();
    crg_test::Verbose("service");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capture_um);
        crg_test::LatchSet(static_cast<s64>(std::trunc(c.capture_um * kScale)));
        crg_test::InitDone();
        firmware_test::ConsoleTake();
        u8 lost = 7;
        EXPECT_EQ(CRG_PositionLostGet(&lost), 0);
        EXPECT_EQ(lost, c.lost);
        firmware_test::Advance(1);
        const std::string shown = firmware_test::ConsoleTake();
        if (c.line != nullptr)
            EXPECT_NE(shown.find(c.line), std::string::npos) << shown;
        else
            EXPECT_EQ(shown.find("lost position"), std::string::npos) << shown;
    }
}

// With simulation off: an abort first, then the amplifier (reset while the
// carriage is not initialised), then, once initialised, the travel limits.
// Any failure leaves the carriage uninitialised.
TEST(CrgApi, TheHardwareCheckLooksAtAbortsTheAmplifierAndTheLimits) {
    crg_test::Boot();
    EXPECT_EQ(CRG_HardwareCheck(), 0);
    crg_test::Hardware();
    EXPECT_EQ(CRG_HardwareCheck(), 0);

    const char* texts[] = {
        "+/-12V or 48V supply faulted or safety loop broken (latched)",
        "over temperature (latched)",
        "+/-12V or 48V supply faulted or safety loop broken",
        "over temperature",
        "over current (latched)",
        nullptr,
        "over current",
        "+5V supply out of range",
    };
    for (u32 code = 0; code < 8; ++code) {
        crg_test::RegSet(CRG_REG_AMPLIFIER, CRG_AMPLIFIER_ENABLE | code);
        g_crg.initialized = 1;
        const u16 check = CRG_HardwareCheck();
        if (texts[code] == nullptr) {
            EXPECT_EQ(check, 0);
            EXPECT_EQ(g_crg.initialized, 1);
            continue;
        }
        EXPECT_EQ(crg_test::CodeOf(check), CRG_AMPLIFIER_FAULT) << code;
        EXPECT_EQ(TextOf(check), texts[code]);
        EXPECT_EQ(g_crg.initialized, 0);
    }

    crg_test::RegSet(CRG_REG_AMPLIFIER, CRG_AMPLIFIER_NO_FAULT);
    struct Limit {
        bool home, away;
        const char* name;
    };
    const Limit limits[] = {{false, false, "None?"},
                            {true, false, "Home"},
                            {false, true, "Away"},
                            {true, true, "Both?"}};
    for (const Limit& l : limits) {
        crg_test::Input("CAR_SensorHomeSide", l.home);
        crg_test::Input("CAR_SensorAwaySide", l.away);
        crg_test::LimitEvent(true);
        g_crg.initialized = 0; // not initialised: no limit check
        EXPECT_EQ(CRG_HardwareCheck(), 0);
        g_crg.initialized = 1;
        const u16 check = CRG_HardwareCheck();
        EXPECT_EQ(crg_test::CodeOf(check), CRG_TRAVEL_LIMIT);
        EXPECT_EQ(TextOf(check), l.name);
        EXPECT_EQ(g_crg.initialized, 0);
    }
    crg_test::LimitEvent(false);
    g_crg.initialized = 1;
    EXPECT_EQ(CRG_HardwareCheck(), 0);

    CRG_AbortCallback(PRD_ABORT_FLYOFF, 35712);
    EXPECT_EQ(CRG_HardwareCheck(), 35712);
    EXPECT_EQ(g_crg.initialized, 0);
}

// The first non-zero of user, system, carriage and flyoff; other types are
// not the carriage's.
TEST(CrgApi, TheEffectiveAbortCode) {
    crg_test::Boot();
    const struct {
        PRD_AbortType type;
        u32 code;
        u16 effective;
    } steps[] = {
        {PRD_ABORT_FLYOFF, 4, 4}, {PRD_ABORT_CARRIAGE, 3, 3}, {PRD_ABORT_SYSTEM, 2, 2},
        {PRD_ABORT_USER, 1, 1},   {PRD_ABORT_DRUM, 9, 1},     {PRD_ABORT_USER, 0, 2},
        {PRD_ABORT_SYSTEM, 0, 3}, {PRD_ABORT_CARRIAGE, 0, 4}, {PRD_ABORT_FLYOFF, 0, 0},
    };
    for (const auto& s : steps) {
        CRG_AbortCallback(s.type, s.code);
        EXPECT_EQ(g_crg.abort_code, s.effective) << s.type << " " << s.code;
    }
}

// The check lets a travel limit through, so that the carriage can be moved
// off it: the carriage is homed first and then moves.
TEST(CrgApi, AMoveOnATravelLimitIsAcceptedAndHomesFirst) {
    crg_test::Boot();
    crg_test::InitDone();
    crg_test::Hardware();
    crg_test::LimitEvent(true);
    ASSERT_EQ(Call_([] { return CRG_CarriageMove(Client(1), Record, 2000); }), 0);
    EXPECT_EQ(g_crg.initialized, 0);
    crg_test::LimitEvent(false);
    g_crg.simulation = 1;
    ASSERT_TRUE(crg_test::AnswersAwait(1));
    EXPECT_EQ(g_answers, std::vector<crg_test::Answer>{Done(1, CRG_MSG_MOVE)});
    EXPECT_EQ(g_crg.initialized, 1);
    EXPECT_EQ(g_crg.state, CRG_STATE_MOVING);
    // Any other failure of the check refuses the move.
    crg_test::Hardware();
    CRG_AbortCallback(PRD_ABORT_USER, 35779);
    EXPECT_EQ(Call_([] { return CRG_CarriageMove(Client(2), Record, 2000); }), 35779);
}

TEST(CrgApi, EdgeSearchArmsTheEdgeLatch) {
    crg_test::Boot();
    EXPECT_EQ(CRG_EdgeSearchArm(), 0);
    EXPECT_NE(crg_test::Reg(CRG_REG_CONTROL) & CRG_CONTROL_EDGE_ARM, 0u);
}

// An error answer carries the system-status error instead, when the carriage
// is not simulated and the system reports one: that is what the operator has
// to clear first.
TEST(CrgApi, ErrorAnswersGiveWayToTheSystemStatusErrorWithSimulationOff) {
    crg_test::Boot();
    const auto unknown = [] {
        return MSV_CommandSend(&g_crg.server.cmd_queue, 10399, Client(1), Record, 0, nullptr);
    };
    ASSERT_EQ(Call_(unknown), 0);
    ASSERT_TRUE(crg_test::AnswersAwait(1));
    EXPECT_EQ(g_answers.back(), Failed(1, 10399, CRG_SOFTWARE_ERROR));

    // The safety loop flag, left open by the inputs' start values, fails
    // the system group.
    firmware_test::InTask([] { SST_ScanRelease(); });
    u16 flag = 0;
    ASSERT_EQ(SST_FlagFind("SAF_MechSafeOK", &flag), 0);
    ASSERT_EQ(SSTAPI_FlagEnable(flag), 0);
    firmware_test::Advance(1);
    firmware_test::InTask([] { NU_Set_Events(&g_sst.events, 0x7FFFFFFFu, NU_OR); });
    firmware_test::Advance(420);
    u16 status_error = 0;
    firmware_test::InTask([&] { PRD_SystemStatusErrorGet(&status_error); });
    ASSERT_NE(status_error, 0);

    ASSERT_EQ(Call_(unknown), 0);
    ASSERT_TRUE(crg_test::AnswersAwait(2));
    EXPECT_EQ(g_answers.back(), Failed(1, 10399, CRG_SOFTWARE_ERROR));
    crg_test::Hardware();
    ASSERT_EQ(Call_(unknown), 0);
    ASSERT_TRUE(crg_test::AnswersAwait(3));
    EXPECT_EQ(g_answers.back(), Failed(1, 10399, status_error));
    // A success stays one.
    ASSERT_EQ(Call_([] { return CRG_CarriageIdle(Client(2), Record); }), 0);
    ASSERT_TRUE(crg_test::AnswersAwait(4));
    EXPECT_EQ(g_answers.back(), Done(2, CRG_MSG_IDLE));
}

} // namespace
