// Actuator commands run by the picker against the scanner's points: already
// there, arrivals, time-outs with the sensor's name, bypasses, analog
// limits and the settle.

#include <bit>
#include <cstring>
#include <string>

#include "board/ios/ios.h"
#include "framework/sta/sta.h"
#include "media/mdh/mdh_fixture.h"
#include "product/prdctp/prdctp.h"
#include "support/io_points.h"
#include "workstation/rif/rif.h"

namespace {

using namespace mdh_test;

// This code and the two below are registered under subsystem 140 when the tests boot, and commands
// pick them through g_cmd.errors.
constexpr u16 kTimeout = 47001; // "... %s ... [%s]"
constexpr u16 kAnalog = 47002;  // four values
// This text takes one value, so using it for an analog miss, which supplies four values, is
// answered with MDH_ERR_PARAMETER_COUNT.
constexpr u16 kOneValue = 47003;

// clang-format off
const ErrorListEntry kErrors[] = {
    {kTimeout, "Plate door open/close timeout: Failed to %s sensor. [%s]", 7},
    {kAnalog, "Vacuum %lu not reached in %lu ms (%lu) [%s]", 7},
    {kOneValue, "Vacuum [%s]", 7},
    {0, nullptr, 0},
};
// clang-format on

MDH_ActuatorCommand g_cmd;
// Every command passes this slot count to MDHCORE_ActuatorMove; no test changes it.
u16 g_slots = 1;
IosPointHandle g_open, g_closed, g_drive, g_vacuum;

// Boot installs this as processor kP's handler, so each Send() runs g_cmd through
// MDHCORE_ActuatorMove, and its return value decides whether the command succeeds.
bool ActuatorHandler(MsgRecord*) {
    return MDHCORE_ActuatorMove(&g_cmd, kP, g_slots);
}

// The fixture boots first, then the error list is added and the handles and handler are set. The
// door starts open (open sensor true, closed sensor false), and one tick passes before any command
// is sent.
void Boot() {
    mdh_test::Boot();
    ASSERT_EQ(ERR_ErrorListAdd(140, "TEST", kErrors), 0);
    IOS_PointHandleGet("PD_SensorOpen", &g_open, false);
    IOS_PointHandleGet("PD_SensorClosed", &g_closed, false);
    IOS_PointHandleGet("PD_CloseDrive", &g_drive, false);
    IOS_GroupHandleGet("AI_DVP_Vac", &g_vacuum, false);
    MDH_ProcessorTable[kP].handler = ActuatorHandler;
    io_points::InputSet("PD_SensorOpen", true);
    io_points::InputSet("PD_SensorClosed", false);
    firmware_test::Advance(1);
}

// The plate door closing: drive on, closed arrives, open leaves.
void DoorClose(u32 timeout, u32 settle = 0) {
    // g_cmd is shared by every test and by the second half of several tests, so it is cleared
    // before each command is built.
    MDHCORE_ActuatorCommandClear(&g_cmd);
    g_cmd.on[0] = &g_drive;
    g_cmd.arrive[0] = &g_closed;
    g_cmd.leave[0] = &g_open;
    g_cmd.timeout = timeout;
    g_cmd.settle = settle;
    // The arrive miss and the leave miss use the same code; AMissedSensor shows the first naming
    // "arrive at" and PD_SensorClosed, the second naming the leave verb and PD_SensorOpen.
    g_cmd.errors[0][0] = kTimeout;
    g_cmd.errors[0][1] = kTimeout;
}

// This is true when every byte of g_cmd is zero, that is, when the move cleared the command on
// finishing, whether it succeeded or failed.
bool Cleared() {
    static const MDH_ActuatorCommand zero{};
    return std::memcmp(&g_cmd, &zero, sizeof zero) == 0;
}

// It unpacks the answer's error parameters and reads word i as a C string pointer, so it only
// makes sense for %s parameters.
std::string Word(const Answer& a, int i) {
    u16 code = a.raw;
    uword words[8] = {};
    ERR_ParamErrorGet(&code, words);
    return std::bit_cast<const char*>(words[i]);
}

TEST(MdhActuator, SensorsArriveAndLeaveWithinTheTimeout) {
    Boot();
    // The free count is taken before any command so the end of the test can confirm that no
    // message buffer is left held.
    const u16 pool = PoolFree();
    DoorClose(20, 4);
    ASSERT_EQ(Send(), 0);
    // After 3 ticks the drive is on, and there is no answer because the closed sensor has not
    // arrived.
    firmware_test::Advance(3);
    EXPECT_TRUE(IOS_PointRead(g_drive));
    EXPECT_TRUE(g_answers.empty());
    io_points::InputSet("PD_SensorClosed", true);
    io_points::InputSet("PD_SensorOpen", false);
    firmware_test::Advance(3);
    EXPECT_TRUE(g_answers.empty()); // settling
    // Three ticks after arrival were too few for a settle of 4, and seven ticks are enough, so the
    // success code 1 comes now.
    firmware_test::Advance(4);
    EXPECT_EQ(Codes(), std::vector<u16>{1});
    EXPECT_TRUE(Cleared());

    // Now the door is there: no wait, and no time-out needed.
    g_answers.clear();
    // The door is already closed, so a time-out of 0 is accepted and the answer comes without any
    // tick passing.
    DoorClose(0);
    ASSERT_EQ(Send(), 0);
    Settle();
    EXPECT_EQ(Codes(), std::vector<u16>{1});
    EXPECT_TRUE(Cleared());
    EXPECT_EQ(PoolFree(), pool);
}

// The sensors' times reach the statistics: the arrival, then the leave.
const char* const kDoorTypes[] = {"Arrive", "Leave", nullptr};
const StaStatisticDef kDoorStatistic[] = {
    {500, STA_VALUE, nullptr, "Door", 0, nullptr, kDoorTypes},
    {0, STA_END, nullptr, nullptr, 0, nullptr, nullptr},
};
std::vector<std::vector<u8>> g_reports;

// The hook copies the payload past the RIF header and then frees the buffer it was handed.
void ReportHook(u16, void* buffer, u16 length) {
    const u8* data = static_cast<const u8*>(buffer) + RIF_BUFFER_HEADER_BYTES;
    g_reports.emplace_back(data, data + length);
    RIF_MsgMFree(buffer);
}

TEST(MdhActuator, TheSensorsTimesAreReported) {
    Boot();
    ASSERT_EQ(STA_StatisticsRegister(kDoorStatistic), 0);
    STA_ReportHookSet(ReportHook);
    DoorClose(20);
    g_cmd.timing_record = 500;
    ASSERT_EQ(Send(), 0);
    firmware_test::Advance(3);
    io_points::InputSet("PD_SensorClosed", true);
    io_points::InputSet("PD_SensorOpen", false);
    firmware_test::Advance(3);
    ASSERT_EQ(Codes(), std::vector<u16>{1});
    ASSERT_EQ(g_reports.size(), 1u);
    const std::vector<u8>& r = g_reports[0];
    // As read here, the first value's length is r[5] and its text starts at 6; the second value's
    // length sits two bytes past the first text's end, and its text starts three bytes past it.
    ASSERT_EQ(r[2], 2); // two values
    const std::string arrive(r.begin() + 6, r.begin() + 6 + r[5]);
    const std::size_t next = 6u + r[5];
    const std::string leave(r.begin() + next + 3, r.begin() + next + 3 + r[next + 2]);
    // Both sensors changed in the same tick, so the arrival time and the leave time are equal.
    EXPECT_EQ(arrive, leave); // both came with the same scan
    EXPECT_GT(std::stoul(arrive), 0u);
}

TEST(MdhActuator, AMissedSensorNamesItselfAfterTheTimeout) {
    Boot();
    DoorClose(10);
    ASSERT_EQ(Send(), 0);
    // With a time-out of 10 there is no answer after 9 ticks, and the time-out comes by tick 11.
    firmware_test::Advance(9);
    EXPECT_TRUE(g_answers.empty());
    firmware_test::Advance(2);
    ASSERT_EQ(Codes(), std::vector<u16>{kTimeout});
    EXPECT_EQ(Word(Last(), 0), "arrive at");
    EXPECT_EQ(Word(Last(), 1), "PD_SensorClosed");
    EXPECT_TRUE(Cleared());

    // The arrival came, the leave did not: the record's own verb.
    g_answers.clear();
    DoorClose(5);
    g_cmd.leave_text = "open";
    // The closed sensor is already true when the command is sent; the open sensor stays true, so
    // only the leave misses after 5 ticks.
    io_points::InputSet("PD_SensorClosed", true);
    firmware_test::Advance(1);
    ASSERT_EQ(Send(), 0);
    firmware_test::Advance(7);
    ASSERT_EQ(Codes(), std::vector<u16>{kTimeout});
    EXPECT_EQ(Word(Last(), 0), "open");
    EXPECT_EQ(Word(Last(), 1), "PD_SensorOpen");
}

TEST(MdhActuator, ABypassedSensorWaitsTheWholeTimeoutAndSucceeds) {
    Boot();
    // Bypassing the closed sensor makes the move wait out the full 10 ticks and then succeed;
    // leave is removed so only that sensor is waited on.
    ASSERT_EQ(IOS_PointBypassSet(g_closed), 0);
    DoorClose(10);
    g_cmd.leave[0] = nullptr;
    ASSERT_EQ(Send(), 0);
    firmware_test::Advance(9);
    EXPECT_TRUE(g_answers.empty());
    EXPECT_TRUE(IOS_PointRead(g_drive));
    firmware_test::Advance(2);
    EXPECT_EQ(Codes(), std::vector<u16>{1});
}

// The drive is still switched on before MDH_ERR_ACTUATOR_TIMEOUT refuses a time-out of 0 with a
// sensor not yet in place.
TEST(MdhActuator, TimeoutZeroWithASensorIsRefusedAfterTheOutputs) {
    Boot();
    DoorClose(0);
    ASSERT_EQ(Send(), 0);
    Settle();
    EXPECT_EQ(Codes(), std::vector<u16>{MDH_ERR_ACTUATOR_TIMEOUT});
    EXPECT_TRUE(IOS_PointRead(g_drive));
    EXPECT_TRUE(Cleared());
}

void Vacuum(u32 limit, u8 direction, u16 error) {
    MDHCORE_ActuatorCommandClear(&g_cmd);
    g_cmd.analog = &g_vacuum;
    g_cmd.limit = limit;
    g_cmd.direction = direction;
    g_cmd.timeout = 10;
    g_cmd.errors[0][2] = error;
}

TEST(MdhActuator, AnalogLimitsByDirection) {
    Boot();
    const u16 pool = PoolFree();
    // With direction 0 and a limit of 500, the reading of 800 waits and the reading of 300
    // succeeds; with direction 1 and a limit of 900, the reading of 300 misses.
    io_points::AnalogSet("AI_DVP_Vac", 800);
    firmware_test::Advance(1);
    Vacuum(500, 0, kAnalog);
    ASSERT_EQ(Send(), 0);
    firmware_test::Advance(3);
    EXPECT_TRUE(g_answers.empty());
    io_points::AnalogSet("AI_DVP_Vac", 300);
    firmware_test::Advance(2);
    EXPECT_EQ(Codes(), std::vector<u16>{1});

    // Missed: the limit, the time-out in ms, the reading and the group.
    g_answers.clear();
    Vacuum(900, 1, kAnalog);
    ASSERT_EQ(Send(), 0);
    firmware_test::Advance(12);
    ASSERT_EQ(Codes(), std::vector<u16>{kAnalog});
    u16 code = Last().raw;
    uword words[8] = {};
    ERR_ParamErrorGet(&code, words);
    EXPECT_EQ(words[0], 900u);
    // The time-out of 10 is reported as 500 ms, so each tick counts as 50 ms here.
    EXPECT_EQ(words[1], 500u);
    EXPECT_EQ(words[2], 300u);
    EXPECT_STREQ(std::bit_cast<const char*>(words[3]), "AI_DVP_Vac");

    // A text that takes another number of values is a software error.
    g_answers.clear();
    Vacuum(900, 1, kOneValue);
    ASSERT_EQ(Send(), 0);
    firmware_test::Advance(12);
    EXPECT_EQ(Codes(), std::vector<u16>{MDH_ERR_PARAMETER_COUNT});
    EXPECT_EQ(PoolFree(), pool);
}

TEST(MdhActuator, AnAbortDuringTheSettleStopsTheAction) {
    Boot();
    io_points::InputSet("PD_SensorClosed", true);
    io_points::InputSet("PD_SensorOpen", false);
    firmware_test::Advance(1);
    // The door is already closed, so the command goes straight into its 20-tick settle, which the
    // user abort cuts short.
    DoorClose(10, 20);
    ASSERT_EQ(Send(), 0);
    firmware_test::Advance(3);
    EXPECT_TRUE(g_answers.empty());
    MDHUTIL_AbortCallback(PRD_ABORT_USER, MDH_USER_ABORT_CODE);
    firmware_test::Advance(2);
    ASSERT_EQ(g_answers.size(), 1u);
    EXPECT_EQ(Last().type, MSG_TYPE_ERROR);
    EXPECT_TRUE(Cleared());
    // This clears the user abort so the pending abort does not reach later commands.
    MDHUTIL_AbortCallback(PRD_ABORT_USER, 0);
}

} // namespace
