// Stepper motions run by the picker against a fake stepper service whose
// replies the test delivers: moves, stop sensors, refusals, the bound on the
// "sent" wait, aborts and late replies, and stopping.

#include <bit>
#include <string>

#include "board/ios/ios.h"
#include "media/mdh/mdh_fixture.h"
#include "product/prdctp/prdctp.h"
#include "support/io_points.h"

namespace {

using namespace mdh_test;

// One entry per command that reaches the fake service, kept even when it is refused; Reply later
// calls the stored callback with the stored tag, as the service would.
struct Sent {
    std::string what;
    uword tag;
    SmcCallback callback;
};
// Kept in send order, so the index that Reply takes is the position of the command in this list;
// tests that send again clear it first.
std::vector<Sent> g_sent;
// The calls that get no reply are logged by name only; each "current" entry carries its mode, so
// "current 1" is the hold current that Boot sets.
std::vector<std::string> g_calls; // halt, current, release
// Every recorded command returns this code, so a nonzero value makes the service refuse whatever
// the motion sends; it is global, so the test that sets it puts it back to 0.
u16 g_refuse = 0;

// The command is recorded before the refusal is returned, so a refused command still shows up in
// g_sent.
u16 Record(const char* what, uword tag, SmcCallback callback) {
    g_sent.push_back({what, tag, callback});
    return g_refuse;
}

// Positional initialization: each lambda fills the service entry in the same place. The six
// commands that get replies go through Record, and halt, current and release log to g_calls and
// return 0.
const MDH_StepperService kFake = {
    [](const SmcMotorHandle*, double, double, double, uword t, SmcCallback c) {
        return Record("absolute", t, c);
    },
    [](const SmcMotorHandle*, double, double, double, uword t, SmcCallback c) {
        return Record("relative", t, c);
    },
    [](const SmcMotorHandle*, double, uword t, SmcCallback c) { return Record("home", t, c); },
    [](const SmcMotorHandle*, double, u16, u8, uword t, SmcCallback c) {
        return Record("velocity", t, c);
    },
    [](const SmcMotorHandle*, u8, u8, s32, uword t, SmcCallback c) {
        return Record("start", t, c);
    },
    [](const SmcMotorHandle*, uword t, SmcCallback c) { return Record("stop", t, c); },
    [](const SmcMotorHandle*, uword, SmcCallback) {
        g_calls.push_back("halt");
        return u16{0};
    },
    [](const SmcMotorHandle*, u8 mode) {
        g_calls.push_back("current " + std::to_string(mode));
        return u16{0};
    },
    [](const SmcMotorHandle*) {
        g_calls.push_back("release");
        return u16{0};
    },
};

// Global because MotionHandler receives only the message, so the motion the processor runs has to
// be reachable from here.
MDH_StepperMotion g_motion;
SmcMotorHandle g_motor = 0;
IosPointHandle g_sensor;
// The work the processor does for each message; Boot chooses it, and Move is the default.
bool (*g_work)() = nullptr;

// Ignores the message and returns whatever the chosen work function returns.
bool MotionHandler(MsgRecord*) {
    return g_work();
}

bool Move() {
    return MDHCORE_MotorMove(&g_motion);
}

// Sets up an absolute move to 25 with wait 1, so the motion waits for completion, and timeout
// 1000. The other fields stay zero, which is why position alone decides the kind of move.
void Boot(bool (*work)() = Move) {
    mdh_test::Boot();
    MDH_Stepper = kFake;
    g_work = work;
    MDH_ProcessorTable[kP].handler = MotionHandler;
    // The sensor is looked up by name so that tests can drive it through io_points::InputSet.
    IOS_PointHandleGet("PD_SensorClosed", &g_sensor, false);
    // Resets the whole record so that fields set by an earlier case, such as stop_sensor or
    // distance, do not carry over.
    g_motion = MDH_StepperMotion{};
    g_motion.motor = &g_motor;
    g_motion.velocity = 10.0;
    g_motion.acceleration = 100.0;
    g_motion.position = 25.0;
    g_motion.hold_current = 1;
    g_motion.run_current = 2;
    g_motion.timeout = 1000;
    g_motion.wait = 1;
    g_motion.name = "Test";
    g_motion.processor = kP;
}

// Delivers a reply to the i-th command sent, as the stepper service would.
void Reply(std::size_t i, u16 type, u16 code) {
    MsgRecord* msg = nullptr;
    ASSERT_EQ(MSG_Request(&msg), 0);
    // A state reply carries the code as its state; any other type becomes an error reply with that
    // code.
    if (type == MSG_TYPE_STATE)
        MSG_StateSetup(msg, code, 0, 0);
    else
        MSG_ErrorSetup(msg, code, 0);
    // at() throws if the test answers a command that was never sent.
    g_sent.at(i).callback(msg, g_sent.at(i).tag);
    firmware_test::Advance(1); // the motion looks once a tick
}

std::vector<std::string> SentNames() {
    std::vector<std::string> names;
    for (const Sent& s : g_sent)
        names.push_back(s.what);
    return names;
}

TEST(MdhStepper, AMoveIsSentStartedAndCompleted) {
    Boot();
    const u16 pool = PoolFree();
    ASSERT_EQ(Send(), 0);
    Settle();
    ASSERT_EQ(SentNames(), std::vector<std::string>{"absolute"});
    // State 1 to the absolute command makes the motion send start as its second command.
    Reply(0, MSG_TYPE_STATE, 1);
    ASSERT_EQ(SentNames(), (std::vector<std::string>{"absolute", "start"}));
    // State 0 to the start leaves the motion running, so no answer yet.
    Reply(1, MSG_TYPE_STATE, 0);
    EXPECT_TRUE(g_answers.empty());
    // State 1 to the same start ends the waited motion, and its answer carries code 1.
    Reply(1, MSG_TYPE_STATE, 1);
    EXPECT_EQ(Codes(), std::vector<u16>{1});
    ExpectOneAnswerAndPool(pool);
}

// position, distance and home are checked in that order. The first nonzero one chooses absolute,
// relative or home; if all three are zero, a nonzero word chooses velocity.
struct KindCase {
    double position, distance, home;
    u16 word;
    const char* sent; // nullptr: refused with 40237
};

TEST(MdhStepper, TheRecordChoosesTheMove) {
    const KindCase cases[] = {
        {1.0, 2.0, 3.0, 4, "absolute"}, {0.0, 2.0, 3.0, 4, "relative"}, {0.0, 0.0, 3.0, 4, "home"},
        {0.0, 0.0, 0.0, 4, "velocity"}, {0.0, 0.0, 0.0, 0, nullptr},
    };
    Boot();
    for (const KindCase& c : cases) {
        // Cleared for each case so that index 0 is this case's command and Codes() holds only this
        // case's answer.
        g_sent.clear();
        g_answers.clear();
        g_motion.position = c.position;
        g_motion.distance = c.distance;
        g_motion.home_velocity = c.home;
        g_motion.velocity_word = c.word;
        // Wait 0: the answer comes on the first state reply, with no start command in between.
        g_motion.wait = 0;
        ASSERT_EQ(Send(), 0);
        Settle();
        if (c.sent == nullptr) {
            EXPECT_TRUE(g_sent.empty());
            EXPECT_EQ(Codes(), std::vector<u16>{MDH_ERR_STEPPER_PARAMETER});
            continue;
        }
        ASSERT_EQ(g_sent.size(), 1u);
        EXPECT_EQ(g_sent[0].what, c.sent);
        Reply(0, MSG_TYPE_STATE, 1);
        EXPECT_EQ(Codes(), std::vector<u16>{1}); // started, not waited for
    }
}

TEST(MdhStepper, AStopSensorStopsTheMotion) {
    Boot();
    g_motion.stop_sensor = &g_sensor;
    // The sensor is closed before the send, and one tick lets the input be read.
    io_points::InputSet("PD_SensorClosed", true);
    firmware_test::Advance(1);
    ASSERT_EQ(Send(), 0);
    Settle();
    Reply(0, MSG_TYPE_STATE, 1);
    // On its next look the motion sees the closed sensor and sends stop as the third command,
    // after absolute and start.
    firmware_test::Advance(1);
    ASSERT_GE(g_sent.size(), 3u);
    EXPECT_EQ(g_sent[2].what, "stop");
    EXPECT_EQ(g_sent[2].callback, nullptr); // the move's own completion ends it
    // Index 1 is the start, and its completion gives the answer.
    Reply(1, MSG_TYPE_STATE, 1);
    EXPECT_EQ(Codes(), std::vector<u16>{1});

    // The motion ended without meeting the sensor.
    io_points::InputSet("PD_SensorClosed", false);
    // The sensor is now open, so at completion the motion reports that the sensor was not reached.
    firmware_test::Advance(1);
    g_sent.clear();
    g_answers.clear();
    ASSERT_EQ(Send(), 0);
    Settle();
    Reply(0, MSG_TYPE_STATE, 1);
    Reply(1, MSG_TYPE_STATE, 1);
    ASSERT_EQ(Codes(), std::vector<u16>{MDH_ERR_SENSOR_NOT_REACHED});
    // The error's first parameter word holds a pointer to the point's name, reinterpreted here as
    // a string.
    u16 code = Last().raw;
    uword words[8] = {};
    ERR_ParamErrorGet(&code, words);
    EXPECT_STREQ(std::bit_cast<const char*>(words[0]), "PD_SensorClosed");
}

TEST(MdhStepper, SensorsNeedAWaitAndMustNotBeBypassed) {
    Boot();
    g_motion.stop_sensor = &g_sensor;
    // A stop sensor with wait 0 is refused before any command is sent.
    g_motion.wait = 0;
    ASSERT_EQ(Send(), 0);
    Settle();
    EXPECT_EQ(Codes(), std::vector<u16>{MDH_ERR_READBACK_NO_WAIT});
    g_motion.wait = 1;
    // With wait restored, a bypassed sensor is refused next; neither request sends a command.
    ASSERT_EQ(IOS_PointBypassSet(g_sensor), 0);
    ASSERT_EQ(Send(), 0);
    Settle();
    EXPECT_EQ(Codes(), (std::vector<u16>{MDH_ERR_READBACK_NO_WAIT, MDH_ERR_SENSOR_DISABLED}));
    EXPECT_TRUE(g_sent.empty());
}

TEST(MdhStepper, ARefusedCommandIsTheError) {
    Boot();
    // The service refuses the first command, and its refusal code becomes the answer.
    g_refuse = SMC_BAD_VELOCITY;
    ASSERT_EQ(Send(), 0);
    Settle();
    EXPECT_EQ(Codes(), std::vector<u16>{SMC_BAD_VELOCITY});
    // Restored because g_refuse is global and would refuse the next test's commands.
    g_refuse = 0;
}

TEST(MdhStepper, AMoveNeverConfirmedGivesUpAfterItsTimeout) {
    Boot();
    const u16 pool = PoolFree();
    ASSERT_EQ(Send(), 0);
    // At 20 ticks the 1000 timeout has not yet expired.
    firmware_test::Advance(20); // 1000 ms
    EXPECT_TRUE(g_answers.empty());
    firmware_test::Advance(2);
    EXPECT_EQ(Codes(), std::vector<u16>{SMC_TIMED_OUT});
    // Cleanup order on timeout: halt, hold current (1 from Boot), then release.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"halt", "current 1", "release"}));
    // Its confirmation, arriving now, is dropped.
    Reply(0, MSG_TYPE_STATE, 1);
    // The late confirmation to the absolute command sends no start.
    EXPECT_EQ(g_sent.size(), 1u);
    ExpectOneAnswerAndPool(pool);
}

TEST(MdhStepper, AnAbortCleansUpAndALateReplyDoesNotCompleteTheNextMove) {
    Boot();
    const u16 pool = PoolFree();
    ASSERT_EQ(Send(), 0);
    Settle();
    Reply(0, MSG_TYPE_STATE, 1);
    // The abort ends the running motion with an error answer and the same cleanup as a timeout.
    MDHUTIL_AbortCallback(PRD_ABORT_USER, MDH_USER_ABORT_CODE);
    firmware_test::Advance(1);
    ASSERT_EQ(g_answers.size(), 1u);
    EXPECT_EQ(Last().type, MSG_TYPE_ERROR);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"halt", "current 1", "release"}));
    // Called again with code 0 before the next Send.
    MDHUTIL_AbortCallback(PRD_ABORT_USER, 0);

    g_answers.clear();
    ASSERT_EQ(Send(), 0);
    Settle();
    // The new motion's absolute is the third command (index 2), and its start becomes index 3.
    ASSERT_EQ(g_sent.size(), 3u);
    Reply(2, MSG_TYPE_STATE, 1);
    ASSERT_EQ(g_sent.size(), 4u);
    // The abandoned motion's completion comes late: not this motion's.
    Reply(1, MSG_TYPE_STATE, 1);
    Reply(1, MSG_TYPE_ERROR, SMC_TIMED_OUT);
    firmware_test::Advance(2);
    EXPECT_TRUE(g_answers.empty());
    Reply(3, MSG_TYPE_STATE, 1);
    EXPECT_EQ(Codes(), std::vector<u16>{1});
    EXPECT_EQ(PoolFree(), pool);
}

bool MoveThenStop() {
    // Wait 0 lets the move return once it has started, and wait 1 makes the stop wait for its own
    // reply.
    g_motion.wait = 0;
    if (!MDHCORE_MotorMove(&g_motion))
        return false;
    g_motion.wait = 1;
    return MDHCORE_MotorStop(&g_motion);
}

TEST(MdhStepper, StoppingAMovingMotionIgnoresTheStoppedAnswer) {
    Boot(MoveThenStop);
    ASSERT_EQ(Send(), 0);
    Settle();
    Reply(0, MSG_TYPE_STATE, 1);
    ASSERT_EQ(SentNames(), (std::vector<std::string>{"absolute", "start", "stop"}));
    // SMC_STOPPED from the stop is not taken as the answer; the state reply that follows ends it
    // with 1.
    Reply(2, MSG_TYPE_ERROR, SMC_STOPPED);
    EXPECT_TRUE(g_answers.empty());
    Reply(2, MSG_TYPE_STATE, 1);
    EXPECT_EQ(Codes(), std::vector<u16>{1});
}

bool WaitForNothing() {
    // No command has been sent, so there is nothing to wait for.
    return MDHCORE_MotorMoveWait(&g_motion);
}

TEST(MdhStepper, AWaitWithoutACommandIs40238) {
    Boot(WaitForNothing);
    ASSERT_EQ(Send(), 0);
    Settle();
    EXPECT_EQ(Codes(), std::vector<u16>{MDH_ERR_NO_STEPPER_COMMAND});
}

} // namespace
