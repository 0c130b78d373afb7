// The workstation's carriage commands over RCON in simulated time with the real carriage
// control: the machine as a table of (state, command) to answer and unsolicited status, the
// move's checks, and the percentage.

#include <gtest/gtest.h>

#include "plot/crg/crg.h"
#include "plot/crg/crg_fixture.h"
#include "workstation/gim/gim_fixture.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"

namespace {

using namespace gim_test;
using namespace rcon_client;

struct CarStatus {
    std::uint8_t state = 0;
    std::uint8_t percent = 0;
    std::int32_t position = 0;
};

CarStatus ParseCar(const Bytes& data) {
    Reader r(data);
    CarStatus s{r.U8(), r.U8(), static_cast<std::int32_t>(r.U32())};
    EXPECT_TRUE(r.ok() && r.end());
    return s;
}

// The states of the unsolicited carriage status among `messages`.
std::vector<std::uint8_t> CarStates(const std::vector<Message>& messages) {
    std::vector<std::uint8_t> states;
    for (const Message& m : messages)
        if (m.type == kUnsolicited && m.code == kStatusCarriage)
            states.push_back(ParseCar(m.data).state);
    return states;
}

Bytes Move(std::uint8_t flags, std::uint16_t velocity, std::int32_t position) {
    Bytes data = {flags, 0};
    PutBE(data, velocity, 2);
    PutBE(data, static_cast<std::uint32_t>(position), 4);
    return data;
}

constexpr std::uint8_t kRelative = 0x80;
constexpr std::uint8_t kMicrons = 0x40;

CarStatus Status() {
    const Reply r = Ask(kQueryStatus, QueryStatusData(kStatusCarriage));
    EXPECT_EQ(r.code, 0);
    return ParseCar(r.data);
}

// Lets the carriage's motion end and runs until the move is complete (status COMPLETE); what
// was sent meanwhile.
std::vector<Message> RunToComplete() {
    InFirmware([] { crg_test::MotionHold(false); });
    std::vector<Message> seen;
    for (int tick = 0; tick < 400; ++tick) {
        firmware_test::Advance(1);
        const std::vector<Message> now = Take();
        seen.insert(seen.end(), now.begin(), now.end());
        if (!CarStates(now).empty() && CarStates(now).back() == 8)
            return seen;
    }
    ADD_FAILURE() << "the move did not complete";
    return seen;
}

void BootFlushed() {
    Boot();
    FlushDone();
    firmware_test::ConsoleTake();
    Take();
}

u32 MaxTravel() {
    u32 travel = 0;
    InFirmware([&] { CRG_MaxTravelGet(&travel); });
    return travel;
}

u32 MaxSpeed() {
    u32 speed = 0;
    InFirmware([&] { CRG_MaxSpeedGet(&speed); });
    return speed;
}

// The carriage's controller is plain memory here: the tests hold its motion open and place the
// carriage where a move would have taken it.
void Hold(bool on) {
    InFirmware([on] { crg_test::MotionHold(on); });
}

// The carriage reads its latch rounded away from zero: one unit short of the place reads as it.
void At(std::int64_t um) {
    InFirmware([um] {
        const double units = static_cast<double>(um) * CRG_ScaleGet();
        crg_test::LatchSet(um == 0 ? 0 : static_cast<s64>(std::floor(units)) - (um > 0 ? 1 : -1));
    });
}

// Every command in every meta state: the answer and the unsolicited states sent with it.
TEST(GimCarriage, MachineByStateAndCommand) {
    enum class From { Ready, Busy, Complete };
    struct Case {
        From from;
        std::uint16_t command;
        Bytes data;
        std::uint16_t answer;
        std::vector<std::uint8_t> unsolicited;
    };
    const Bytes move = Move(kMicrons, 0, 20000);
    const Case cases[] = {
        {From::Ready, kCarMove, move, 0, {7}},
        {From::Ready, kCarHome, {}, 0, {2}},
        {From::Ready, kCarAway, {}, 0, {3}},
        {From::Ready, kCarMoveEnd, {}, 0, {}},
        {From::Busy, kCarMove, move, GIM_ERR_CARRIAGE_BUSY, {}},
        {From::Busy, kCarHome, {}, GIM_ERR_CARRIAGE_BUSY, {}},
        {From::Busy, kCarAway, {}, GIM_ERR_CARRIAGE_BUSY, {}},
        {From::Busy, kCarMoveEnd, {}, GIM_ERR_CARRIAGE_BUSY, {}},
        {From::Complete, kCarMove, move, GIM_ERR_CARRIAGE_BUSY, {}},
        {From::Complete, kCarHome, {}, GIM_ERR_CARRIAGE_BUSY, {}},
        {From::Complete, kCarAway, {}, GIM_ERR_CARRIAGE_BUSY, {}},
        {From::Complete, kCarMoveEnd, {}, 0, {1}},
    };
    BootFlushed();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "from " << static_cast<int>(c.from) << " command " << c.command);
        // Back to READY from wherever the last case left the carriage.
        const std::uint8_t state = Status().state;
        if (state != 1 && state != 8)
            RunToComplete();
        if (state != 1) {
            ASSERT_EQ(Ask(kCarMoveEnd).code, 0);
        }
        Hold(true);
        if (c.from != From::Ready) {
            ASSERT_EQ(Ask(kCarMove, Move(kMicrons, 2000, 100000)).code, 0);
            if (c.from == From::Complete) {
                RunToComplete();
            }
        }
        const Reply r = Ask(c.command, c.data);
        EXPECT_EQ(r.answers, 1u);
        EXPECT_EQ(r.code, c.answer);
        EXPECT_EQ(CarStates(r.unsolicited), c.unsolicited);
    }
}

// Move, home and away aim where they should: half-way to their target the status shows 50
// percent, and their RCON states run from the command's own through COMPLETE to READY.
TEST(GimCarriage, MovesAimAtTheirTargets) {
    BootFlushed();
    const std::int32_t travel = static_cast<std::int32_t>(MaxTravel());
    struct Case {
        std::uint16_t command;
        Bytes data;
        std::int32_t from;
        std::int32_t target;
        std::vector<std::uint8_t> states; // unsolicited, from the command to Move End
    };
    const Case cases[] = {
        {kCarMove, Move(kMicrons, 0, 11000), 1000, 11000, {7, 8, 1}},
        {kCarMove, Move(kMicrons | kRelative, 0, -1000), 5000, 4000, {7, 8, 1}},
        {kCarMove, Move(kRelative, 10, 30000), 2000, 32000, {7, 8, 1}},
        {kCarAway, {}, 6000, travel, {3, 8, 1}},
        {kCarHome, {}, 6000, 0, {2, 8, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        At(c.from);
        Hold(true);
        const Reply started = Ask(c.command, c.data);
        ASSERT_EQ(started.code, 0);
        std::vector<Message> seen = started.unsolicited;
        EXPECT_EQ(Status().percent, 0);
        At((c.from + c.target) / 2);
        const CarStatus half = Status();
        EXPECT_EQ(half.percent, 50);
        EXPECT_EQ(half.position, (c.from + c.target) / 2);
        At(c.target);
        const std::vector<Message> done = RunToComplete();
        seen.insert(seen.end(), done.begin(), done.end());
        EXPECT_EQ(Status().percent, 100);
        const Reply end = Ask(kCarMoveEnd);
        EXPECT_EQ(end.code, 0);
        seen.insert(seen.end(), end.unsolicited.begin(), end.unsolicited.end());
        EXPECT_EQ(CarStates(seen), c.states);
        EXPECT_EQ(Status().state, 1);
    }
}

// A move at velocity 0 runs at the carriage's maximum speed; millimetres per second are
// turned into micrometres per second.
TEST(GimCarriage, MoveVelocityUnits) {
    BootFlushed();
    Type("verbose level debug GIM");
    const std::string max = std::to_string(MaxSpeed());
    struct Case {
        Bytes data;
        std::string call;
    };
    const Case cases[] = {
        {Move(kMicrons, 0, 3000), "Calling CRG_CarriageMoveTo(3000," + max + ")"},
        {Move(0, 2, 4000), "Calling CRG_CarriageMoveTo(4000,2000)"},
        {Move(kMicrons, 1500, 5000), "Calling CRG_CarriageMoveTo(5000,1500)"},
    };
    for (const Case& c : cases) {
        firmware_test::ConsoleTake();
        Hold(true);
        ASSERT_EQ(Ask(kCarMove, c.data).code, 0);
        EXPECT_NE(firmware_test::ConsoleTake().find(c.call), std::string::npos) << c.call;
        RunToComplete();
        ASSERT_EQ(Ask(kCarMoveEnd).code, 0);
    }
}

// While moving home or away the state follows the side of the target the carriage is on.
TEST(GimCarriage, HomeAndAwayShowTheDirection) {
    BootFlushed();
    At(5000);
    Hold(true);
    ASSERT_EQ(Ask(kCarAway).code, 0);
    EXPECT_EQ(Status().state, 3);
    At(static_cast<std::int64_t>(MaxTravel()) + 10);
    const Reply r = Ask(kQueryStatus, QueryStatusData(kStatusCarriage));
    EXPECT_EQ(ParseCar(r.data).state, 2);
    EXPECT_EQ(CarStates(r.unsolicited), (std::vector<std::uint8_t>{2}));
}

// Refused moves answer their code, send nothing and leave the carriage ready for the next one.
TEST(GimCarriage, BadMovesAreRefused) {
    Boot();
    // Before the first flush every moving command is refused; Move End is not.
    for (std::uint16_t code : {kCarMove, kCarHome, kCarAway})
        EXPECT_EQ(Ask(code, Move(kMicrons, 0, 1000)).code, GIM_ERR_FLUSH_REQUIRED) << code;
    EXPECT_EQ(Ask(kCarMoveEnd).code, 0);
    FlushDone();
    At(5000);

    const std::int32_t travel = static_cast<std::int32_t>(MaxTravel());
    const u32 speed = MaxSpeed();
    struct Case {
        Bytes data;
        std::uint16_t answer;
    };
    const Case cases[] = {
        {Move(kMicrons, 0, -1), GIM_ERR_CARRIAGE_POSITION},
        {Move(kMicrons | kRelative, 0, -5001), GIM_ERR_CARRIAGE_POSITION},
        {Move(kMicrons, 0, travel + 1), GIM_ERR_CARRIAGE_POSITION},
        {Move(kMicrons | kRelative, 0, travel - 4999), GIM_ERR_CARRIAGE_POSITION},
        {Move(kMicrons, static_cast<std::uint16_t>(speed + 1), 1000), GIM_ERR_CARRIAGE_VELOCITY},
        {Move(0, static_cast<std::uint16_t>(speed / 1000 + 1), 1000), GIM_ERR_CARRIAGE_VELOCITY},
        {Bytes{kMicrons, 0, 0, 0, 0, 0, 0x13}, RIF_ERR_INVALID_PARAMETER},
        {Bytes{}, RIF_ERR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        const Reply r = Ask(kCarMove, c.data);
        EXPECT_EQ(r.answers, 1u);
        EXPECT_EQ(r.code, c.answer);
        EXPECT_TRUE(CarStates(r.unsolicited).empty());
        EXPECT_EQ(Status().state, 1);
        EXPECT_EQ(Status().position, 5000);
    }
    // The edges themselves are accepted.
    Hold(true);
    EXPECT_EQ(Ask(kCarMove, Move(kMicrons | kRelative, 0, -5000)).code, 0);
    RunToComplete();
    EXPECT_EQ(Ask(kCarMoveEnd).code, 0);
    EXPECT_EQ(
        Ask(kCarMove, Move(kMicrons, static_cast<std::uint16_t>(std::min(speed, 65535u)), travel))
            .code,
        0);
}

// Service lockout refuses Car Move, Home and Away and leaves the carriage ready; before the
// first flush they name the flush first. Move End is never refused.
TEST(GimCarriage, ServiceLockoutRefusesTheMoves) {
    Boot();
    struct Case {
        bool flushed;
        std::uint16_t command;
        std::uint16_t answer;
    };
    const Case cases[] = {
        {false, kCarMove, GIM_ERR_FLUSH_REQUIRED},
        {false, kCarHome, GIM_ERR_FLUSH_REQUIRED},
        {false, kCarAway, GIM_ERR_FLUSH_REQUIRED},
        {true, kCarMove, GIM_ERR_LOCKOUT},
        {true, kCarHome, GIM_ERR_LOCKOUT},
        {true, kCarAway, GIM_ERR_LOCKOUT},
        {true, kCarMoveEnd, 0},
    };
    bool flushed = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.flushed ? "flushed" : "not flushed") << " command " << c.command);
        if (c.flushed && !flushed) {
            // A flush does not start under lockout.
            InFirmware([] { WMD_SystemStatusSet(WMD_STATUS_READY); });
            FlushDone();
            flushed = true;
        }
        InFirmware([] { WMD_SystemStatusSet(WMD_STATUS_LOCKOUT); });
        const Reply r = Ask(c.command, Move(kMicrons, 0, 1000));
        EXPECT_EQ(r.answers, 1u);
        EXPECT_EQ(r.code, c.answer);
        EXPECT_TRUE(CarStates(r.unsolicited).empty());
        EXPECT_EQ(Status().state, 1);
    }
}

// The percentage rounds with half the distance: a 100 µm move shows 0 at its start and the
// rounded share of the distance done on the way.
TEST(GimCarriage, PercentRoundsWithHalfTheDistance) {
    BootFlushed();
    At(1000);
    Hold(true);
    ASSERT_EQ(Ask(kCarMove, Move(kMicrons, 100, 1100)).code, 0);
    const std::pair<std::int32_t, int> samples[] = {{1000, 0},   {1004, 4},   {1005, 5},
                                                    {1049, 49},  {1050, 50},  {1099, 99},
                                                    {1100, 100}, {1150, 100}, {950, 50}};
    for (const auto& [position, percent] : samples) {
        At(position);
        EXPECT_EQ(Status().percent, percent) << position;
    }
}

} // namespace
