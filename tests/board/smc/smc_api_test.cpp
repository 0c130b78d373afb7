// The stepper operations called from a task, against the simulated board:
// conversions at their limits, answers to the requesters, time-outs, the
// hardware-failure diagnosis and the settings' edge cases.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "board/can/can.h"
#include "board/sif/sif.h"
#include "board/sio/sio.h"
#include "board/smc/smc.h"
#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "host/kernel.h"
#include "support/console_harness.h"
#include "support/stepper_board.h"

namespace {

// Exercises the stepper API from inside a task, against the simulated stepper board or with no
// board at all. Call runs one API call in a task and returns its status, Code takes the parameter
// error code out of that status, and Record is the answer callback that logs each answer into
// g_answers. Each test boots MSG, CAN, SIF as master, SIO and SMC. It then prepares a motion,
// starts it and advances ticks until answers, time-outs or board registers can be checked. U, the
// factor between real units and steps, is the micro-step rate times the steps per unit.
constexpr u16 BOARD = 0x30;
// The Z stage's register base on board 0x30; the simulated board's registers are read at BASE plus
// an SMC_REG_ offset.
constexpr u16 BASE = 0x720;
constexpr SmcMotorHandle ZSTAGE = 0;

// One answer: the requester's data word, the message type, and either the state or the error code.
struct Answer {
    uword data;
    u16 type;
    u16 state_or_code;
};
std::vector<Answer> g_answers;

// State messages yield their state, and every other type yields the parameter error code of the
// error it carries; each message is released after it is read.
void Record(MsgRecord* message, uword data) {
    u16 type = 0;
    MSG_TypeGet(message, &type);
    u16 value = 0;
    if (type == MSG_TYPE_STATE) {
        MSG_StateGet(message, &value);
    } else {
        value = ERR_ParamErrorCodeGet(MSG_ErrorMessageToError(message));
    }
    g_answers.push_back({data, type, value});
    MSG_Release(message);
}

u16 Call(std::function<u16()> call) {
    // 0xFFFF stays if the lambda never ran, so a call that did not happen reads as a nonzero
    // status.
    u16 status = 0xFFFF;
    console_test::InTask([&] { status = call(); });
    return status;
}

u16 Code(u16 status) {
    return ERR_ParamErrorCodeGet(status);
}

// Without the simulated board nothing answers the firmware, which the time-out test needs; the two
// ticks let the started tasks run.
void Boot(bool board = true) {
    if (board) {
        stepper_board::Attach();
    }
    console_test::Boot({}, [] {
        MSG_Initialize();
        CAN_Initialize(0x0E000000, CAN_ID_EXTENDED, 500);
        SIF_BoardIdSet(0);
        SIF_Initialize(25, SIF_MODE_MASTER);
        SIO_Initialize();
        SMC_Initialize();
    });
    console_test::Advance(2);
}

// What a start needs, with U = 8 x 1.0.
void Configure() {
    const SmcMotorHandle h = ZSTAGE;
    EXPECT_EQ(Call([&] { return SMC_MicroStepSet(&h, 8); }), 0);
    EXPECT_EQ(Call([&] { return SMC_StepsPerUnitSet(&h, 1.0); }), 0);
    EXPECT_EQ(Call([&] { return SMC_GainSet(&h, 1000); }), 0);
}

// With dual mode 1 the limits are 6000 steps/s and 18000000 steps/s²; at exactly these limits the
// board receives full-scale values, 65535 for velocity and 4294967295 for acceleration.
TEST(SmcApi, ConversionLimits) {
    Boot();
    const SmcMotorHandle h = ZSTAGE;
    // Exclusive bandwidth clears the half-speed limit of a shared board.
    EXPECT_EQ(Call([&] { return SMC_DualModeSet(&h, 1); }), 0);
    EXPECT_EQ(Code(Call([&] { return SMC_DualModeSet(&h, 2); })), SMC_BAD_DUAL_MODE);
    EXPECT_EQ(Code(Call([&] { return SMC_MoveAbsolute(&h, 6001, 0, 0, 0, nullptr); })),
              SMC_BAD_VELOCITY);
    EXPECT_EQ(Code(Call([&] { return SMC_MoveAbsolute(&h, 6000, 18000001, 0, 0, nullptr); })),
              SMC_BAD_ACCELERATION);
    EXPECT_EQ(Call([&] { return SMC_MoveAbsolute(&h, 6000, 18000000, -5, 0, nullptr); }), 0);
    console_test::Advance(2);
    EXPECT_EQ(stepper_board::Get(BOARD, BASE + SMC_REG_MAX_VELOCITY), 65535u);
    EXPECT_EQ(stepper_board::Get(BOARD, BASE + SMC_REG_ACCELERATION), 4294967295u);
    // A negative target is written as its 32-bit two's complement.
    EXPECT_EQ(stepper_board::Get(BOARD, BASE + SMC_REG_TARGET), static_cast<u32>(-5));
    // Reserved: a dual-mode change is refused as well.
    EXPECT_EQ(Code(Call([&] { return SMC_DualModeSet(&h, 0); })), SMC_MOTOR_RESERVED);
    SMC_MotorReleaseMark(&h);
    EXPECT_EQ(Call([&] { return SMC_DualModeSet(&h, 0); }), 0);
    // Back in dual mode 0 the half-speed limit of 3000 applies to the magnitude, so -3001 is
    // refused.
    EXPECT_EQ(Code(Call([&] { return SMC_Run(&h, -3001, 0, nullptr); })), SMC_BAD_VELOCITY);
}

TEST(SmcApi, RealUnits) {
    Boot();
    const SmcMotorHandle h = ZSTAGE;
    // U is 0 until both the rate and the steps per unit are set: no limit,
    // and every amount converts to 0 steps.
    EXPECT_EQ(Call([&] { return SMC_MoveAbsoluteUnits(&h, 1e9, 1e12, 1e12, 0, nullptr); }), 0);
    console_test::Advance(2);
    EXPECT_EQ(stepper_board::Get(BOARD, BASE + SMC_REG_TARGET), 0u);
    SMC_MotorReleaseMark(&h);
    // From here U = 4 x 25 = 100 steps per unit.
    Call([&] { return SMC_MicroStepSet(&h, 4); });
    Call([&] { return SMC_StepsPerUnitSet(&h, 25.0); });
    // 21474837 x 100 = 2147483700, beyond the largest s32, 2147483647.
    EXPECT_EQ(Code(Call([&] { return SMC_MoveAbsoluteUnits(&h, 10, 10, 21474837, 0, nullptr); })),
              SMC_BAD_POSITION);
    // 180001 x 100 = 18000100, beyond the 18000000 acceleration limit.
    EXPECT_EQ(Code(Call([&] { return SMC_MoveRelativeUnits(&h, 10, 180001, 1, 0, nullptr); })),
              SMC_BAD_ACCELERATION);
    // 60.01 x 100 = 6001 steps/s, beyond 6000.
    EXPECT_EQ(Code(Call([&] { return SMC_HomeUnits(&h, 60.01, 0, nullptr); })), SMC_BAD_VELOCITY);
    // Within the real-unit limit but above the half-speed limit in steps.
    EXPECT_EQ(Code(Call([&] { return SMC_RunUnits(&h, -31, 0, nullptr); })), SMC_BAD_VELOCITY);
    EXPECT_EQ(Code(Call([&] { return SMC_StepsPerUnitSet(&h, 0.0); })), SMC_BAD_STEPS_PER_UNIT);
    // Register 5 is the position: -1000 steps read back as -1000 / 100 = -10 units.
    stepper_board::Set(BOARD, BASE + SMC_REG_POSITION, static_cast<u32>(-1000));
    double value = 0;
    EXPECT_EQ(Call([&] { return SMC_RegisterReadUnits(&h, 5, &value); }), 0);
    EXPECT_DOUBLE_EQ(value, -10.0);
    // Register 12 reads the steps per unit, 25, in units; it is refused as a raw read, and
    // register 2 is refused in units.
    EXPECT_EQ(Call([&] { return SMC_RegisterReadUnits(&h, 12, &value); }), 0);
    EXPECT_DOUBLE_EQ(value, 25.0);
    EXPECT_EQ(Code(Call([&] { return SMC_RegisterReadUnits(&h, 2, &value); })), SMC_BAD_PARAMETER);
    u32 raw = 0;
    EXPECT_EQ(Code(Call([&] { return SMC_RegisterRead(&h, 12, &raw); })), SMC_BAD_PARAMETER);
}

TEST(SmcApi, LookupAndPresence) {
    Boot();
    SmcMotorHandle h = 99;
    // Lookup ignores case ("unloadtable" finds handle 3) but needs the whole name, so "Unload" is
    // not found.
    EXPECT_EQ(SMC_MotorIdGet("unloadtable", &h), 0);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(SMC_MotorIdGet("Unload", &h), SMC_NAME_NOT_FOUND);
    // Found by name, but not fitted without the autoloader.
    EXPECT_EQ(SMC_MotorIdGet("Fetcher", &h), 0);
    // A motor that is not fitted has no name, and a command to it returns SMC_BAD_MOTOR as the raw
    // status.
    EXPECT_EQ(SMC_MotorNameGet(&h), nullptr);
    EXPECT_EQ(Call([&] { return SMC_Home(&h, 10, 0, nullptr); }), SMC_BAD_MOTOR);
    const SmcMotorHandle out_of_range = 5;
    EXPECT_EQ(Call([&] { return SMC_CurrentSet(&out_of_range, 3); }), 0);
    EXPECT_TRUE(SMC_MotorMovingQuery(&out_of_range));
    // 0x31 is not the Z stage's board 0x30, so this status is not claimed.
    EXPECT_FALSE(SMC_UnsolicitedStatus(0x31, 0x72A, reinterpret_cast<const u8*>("\0\0\0\0")));
}

TEST(SmcApi, MotionRoundTripAnswersTheRequester) {
    Boot();
    Configure();
    const SmcMotorHandle h = ZSTAGE;
    // The move reserves the motor, so a second preparation is refused. After two ticks the first
    // requester is answered with data 7 and state 1.
    EXPECT_EQ(Call([&] { return SMC_MoveRelative(&h, 2000, 4000, -1000, 7, Record); }), 0);
    EXPECT_EQ(Code(Call([&] { return SMC_MoveRelative(&h, 2000, 4000, 1, 8, Record); })),
              SMC_MOTOR_RESERVED);
    console_test::Advance(2);
    ASSERT_EQ(g_answers.size(), 1u);
    EXPECT_EQ(g_answers[0].data, 7u);
    EXPECT_EQ(g_answers[0].state_or_code, 1);
    // The start's requester gets state 0 when the motion starts and state 1 when it completes;
    // while the motor moves, another start and a position change are refused.
    EXPECT_EQ(Call([&] { return SMC_MotorStart(&h, 2, 0, 5000, 9, Record); }), 0);
    console_test::Advance(2);
    EXPECT_EQ(Code(Call([&] { return SMC_MotorStart(&h, 2, 0, 5000, 9, Record); })),
              SMC_MOTOR_MOVING);
    EXPECT_EQ(Code(Call([&] { return SMC_PositionSet(&h, 0); })), SMC_MOTOR_MOVING);
    console_test::Advance(12);
    ASSERT_GE(g_answers.size(), 3u);
    EXPECT_EQ(g_answers[1].state_or_code, 0); // started
    EXPECT_EQ(g_answers[2].data, 9u);
    EXPECT_EQ(g_answers[2].type, MSG_TYPE_STATE);
    EXPECT_EQ(g_answers[2].state_or_code, 1); // done
    s32 position = 0;
    EXPECT_EQ(Call([&] { return SMC_PositionGet(&h, &position); }), 0);
    // The relative move of -1000 from 0 leaves the motor at -1000.
    EXPECT_EQ(position, -1000);
}

TEST(SmcApi, StopWithCallbackAnswersBothRequesters) {
    Boot();
    Configure();
    const SmcMotorHandle h = ZSTAGE;
    Call([&] { return SMC_Run(&h, 1000, 1, nullptr); });
    console_test::Advance(2);
    Call([&] { return SMC_MotorStart(&h, 1, 3, -1, 2, Record); });
    console_test::Advance(50);
    g_answers.clear();
    // The stop first answers the start's requester (data 2) with SMC_STOPPED, then its own
    // requester (data 3) with state 1.
    EXPECT_EQ(Call([&] { return SMC_MotorStop(&h, 3, Record); }), 0);
    console_test::Advance(3);
    ASSERT_EQ(g_answers.size(), 2u);
    EXPECT_EQ(g_answers[0].data, 2u);
    EXPECT_EQ(g_answers[0].type, MSG_TYPE_ERROR);
    EXPECT_EQ(g_answers[0].state_or_code, SMC_STOPPED);
    EXPECT_EQ(g_answers[1].data, 3u);
    EXPECT_EQ(g_answers[1].state_or_code, 1);
    // Stopped already: answered at once, nothing written.
    g_answers.clear();
    EXPECT_EQ(Call([&] { return SMC_MotorStop(&h, 4, Record); }), 0);
    ASSERT_EQ(g_answers.size(), 1u);
    EXPECT_EQ(g_answers[0].state_or_code, 1);
}

TEST(SmcApi, TimeOutWithoutBoardHaltsAndAnswers) {
    Boot(false);
    Configure();
    const SmcMotorHandle h = ZSTAGE;
    Call([&] { return SMC_MoveAbsolute(&h, 100, 100, 10, 0, nullptr); });
    console_test::Advance(2);
    Call([&] { return SMC_MotorStart(&h, 1, 3, 120, 5, Record); });
    console_test::Advance(1);
    // The start's first answer has arrived; the time-out answer has not.
    ASSERT_EQ(g_answers.size(), 1u);
    // 120 ms are two whole ticks.
    NU_TIMER* timers[64];
    const UNSIGNED count = NU_Timer_Pointers(timers, 64);
    UNSIGNED initial = 0;
    for (UNSIGNED i = 0; i < count; ++i) {
        CHAR name[9] = {};
        OPTION enable = 0;
        UNSIGNED expirations = 0;
        UNSIGNED id = 0;
        UNSIGNED reschedule = 0;
        NU_Timer_Information(timers[i], name, &enable, &expirations, &id, &initial, &reschedule);
        if (std::string(name) == "SMCZSta") {
            break;
        }
    }
    EXPECT_EQ(initial, 2u);
    // With nothing answering, the timer expires and the requester gets SMC_TIMED_OUT.
    console_test::Advance(3);
    ASSERT_EQ(g_answers.size(), 2u);
    EXPECT_EQ(g_answers[1].type, MSG_TYPE_ERROR);
    EXPECT_EQ(g_answers[1].state_or_code, SMC_TIMED_OUT);
}

TEST(SmcApi, HardwareFailureDiagnosis) {
    Boot();
    Configure();
    const SmcMotorHandle h = ZSTAGE;
    Call([&] { return SMC_MoveRelative(&h, 1000, 1000, 10000, 0, nullptr); });
    console_test::Advance(2);
    Call([&] { return SMC_MotorStart(&h, 1, 3, -1, 1, Record); });
    console_test::Advance(2);
    // Motor number 1, diagnostic bit 10: the home and away cable.
    stepper_board::Set(BOARD, BASE + SMC_REG_DIAGNOSTIC, 1u << 10);
    const u8 status[4] = {0x00, 0x19, 0x00, 0x00}; // error present, number 9
    console_test::InTask([&] { SMC_UnsolicitedStatus(BOARD, BASE + SMC_REG_STATUS, status); });
    console_test::Advance(2);
    ASSERT_EQ(g_answers.size(), 2u);
    // The diagnostic bit becomes code 40032, and the diagnosis leaves the board's diagnostic
    // register at 0.
    EXPECT_EQ(g_answers[1].state_or_code, 40032);
    EXPECT_EQ(stepper_board::Get(BOARD, BASE + SMC_REG_DIAGNOSTIC), 0u);
}

TEST(SmcApi, SensorRulesComeFirst) {
    Boot();
    Configure();
    const SmcMotorHandle h = ZSTAGE;
    // Each case prepares a run or a relative move, starts it with a 100 ms time-out, then feeds
    // one status word.
    struct Case {
        bool run; // else a relative move
        u8 status_byte1;
        u16 expected; // an error code, or 1: state 1 (done)
    };
    // Bits 13 (home) and 14 (away) are in the status word's second byte. A
    // run counts as a home: the home sensor ends it well.
    const Case cases[] = {
        {true, 0x40, SMC_HIT_AWAY},
        {true, 0x20, 1},
        {false, 0x20, SMC_HIT_HOME},
        {false, 0x1A, SMC_REMOTE_NOT_INITIALIZED},
    };
    // Run hitting away gives SMC_HIT_AWAY and run hitting home gives done; a move hitting home
    // gives SMC_HIT_HOME. 0x1A is error present with number 10, read the same way as 0x19 in the
    // diagnosis test, and gives SMC_REMOTE_NOT_INITIALIZED.
    for (const Case& c : cases) {
        g_answers.clear();
        EXPECT_EQ(Call([&] {
                      return c.run ? SMC_Run(&h, 500, 0, nullptr)
                                   : SMC_MoveRelative(&h, 500, 500, 100000, 0, nullptr);
                  }),
                  0);
        console_test::Advance(2);
        EXPECT_EQ(Code(Call([&] { return SMC_MotorStart(&h, 1, 3, 100, 1, Record); })), 0);
        console_test::Advance(1);
        const u8 status[4] = {0x00, c.status_byte1, 0x00, 0x00};
        console_test::InTask([&] { SMC_UnsolicitedStatus(BOARD, BASE + SMC_REG_STATUS, status); });
        console_test::Advance(3);
        // Each case yields exactly two answers: the start, then the outcome.
        ASSERT_EQ(g_answers.size(), 2u);
        EXPECT_EQ(g_answers[1].state_or_code, c.expected);
        // The board still runs: halt it before the next case.
        Call([&] { return SMC_MotorHalt(&h, 0, nullptr); });
        console_test::Advance(2);
    }
}

} // namespace
