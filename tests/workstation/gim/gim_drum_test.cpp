// The workstation's drum commands over RCON in simulated time with the real drum servo: the
// machine as a table of (state, command) to answer and unsolicited status, Drum Move's data,
// the init's reference move, the position status, and the lamp pattern.

#include <gtest/gtest.h>

#include "plot/drs/drs.h"
#include "plot/drs/drs_private.h"
#include "support/io_points.h"
#include "workstation/gim/gim_fixture.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"

namespace {

using namespace gim_test;
using namespace rcon_client;

// State codes the workstation sees.
constexpr std::uint8_t kReady = 1;
constexpr std::uint8_t kBusy = 2;
constexpr std::uint8_t kComplete = 3;
constexpr std::uint8_t kError = 5;

std::vector<std::uint8_t> DrumStates(const std::vector<Message>& messages) {
    std::vector<std::uint8_t> states;
    for (const Message& m : messages)
        if (m.type == kUnsolicited && m.code == kStatusDrum) {
            EXPECT_EQ(m.data.size(), 5u);
            states.push_back(m.data.empty() ? 0 : m.data[0]);
        }
    return states;
}

std::uint8_t State() {
    const Reply r = Ask(kQueryStatus, QueryStatusData(kStatusDrum));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.data.size(), 5u);
    return r.data.empty() ? 0 : r.data[0];
}

// Lets the servo's motion end and runs until the drum machine leaves busy; what was sent.
std::vector<Message> RunOut() {
    InFirmware([] { DRSTEST_MotionSet(0); });
    std::vector<Message> seen;
    for (int tick = 0; tick < 400; ++tick) {
        firmware_test::Advance(1);
        const std::vector<Message> now = Take();
        seen.insert(seen.end(), now.begin(), now.end());
        const std::vector<std::uint8_t> states = DrumStates(now);
        if (!states.empty() && states.back() != kBusy)
            return seen;
    }
    ADD_FAILURE() << "the drum stayed busy";
    return seen;
}

// Holds the servo's next motion open, so that the command stays busy.
void Hold() {
    InFirmware([] { DRSTEST_MotionSet(1000); });
}

Bytes Spin(std::uint16_t tenths_rpm) {
    return U16(tenths_rpm);
}

Bytes MoveData(std::int32_t hundredths, std::uint16_t tenths_rpm) {
    Bytes data;
    PutBE(data, static_cast<std::uint32_t>(hundredths), 4);
    PutBE(data, tenths_rpm, 2);
    return data;
}

void BootFlushed() {
    Boot();
    FlushDone();
    firmware_test::ConsoleTake();
    Take();
}

// Brings the machine to `state` from wherever it is.
void Reach(std::uint8_t state) {
    const std::uint8_t now = State();
    if (now == kBusy)
        RunOut();
    if (State() != kReady) {
        ASSERT_EQ(Ask(kDrumCmdEnd).code, 0);
    }
    ASSERT_EQ(State(), kReady);
    if (state == kReady)
        return;
    if (state == kError) {
        // A spin past the servo's limit: the servo refuses it when it takes it up.
        const Reply r = Ask(kDrumSpin, Spin(0xFFFF));
        ASSERT_EQ(r.code, 0);
        for (int tick = 0; tick < 40 && State() != kError; ++tick)
            firmware_test::Advance(1);
        ASSERT_EQ(State(), kError);
        return;
    }
    Hold();
    ASSERT_EQ(Ask(kDrumSpin, Spin(3000)).code, 0);
    ASSERT_EQ(State(), kBusy);
    if (state == kComplete) {
        RunOut();
        ASSERT_EQ(State(), kComplete);
    }
}

// Every command in every state: its answer and the states sent as unsolicited status 5.
TEST(GimDrum, MachineByStateAndCommand) {
    BootFlushed();
    struct Case {
        std::uint8_t from;
        std::uint16_t command;
        Bytes data;
        std::uint16_t answer;
        std::vector<std::uint8_t> unsolicited;
    };
    const Bytes spin = Spin(1000);
    const Bytes move = MoveData(9000, 1000);
    const Case cases[] = {
        {kReady, kDrumSpin, spin, 0, {kBusy}},
        {kReady, kDrumMove, move, 0, {kBusy}},
        {kReady, kDrumInit, {}, 0, {kBusy}},
        {kReady, kDrumStop, {}, 0, {kBusy}},
        // Releasing the servo is done at once.
        {kReady, kDrumIdle, {}, 0, {kBusy, kComplete}},
        {kReady, kDrumCmdEnd, {}, GIM_ERR_UNEXPECTED_COMMAND, {}},
        {kBusy, kDrumSpin, spin, GIM_ERR_UNEXPECTED_COMMAND, {}},
        {kBusy, kDrumMove, move, GIM_ERR_UNEXPECTED_COMMAND, {}},
        {kBusy, kDrumInit, {}, GIM_ERR_UNEXPECTED_COMMAND, {}},
        {kBusy, kDrumIdle, {}, GIM_ERR_UNEXPECTED_COMMAND, {}},
        {kBusy, kDrumCmdEnd, {}, GIM_ERR_UNEXPECTED_COMMAND, {}},
        {kBusy, kDrumStop, {}, 0, {}},
        {kComplete, kDrumSpin, spin, GIM_ERR_UNEXPECTED_COMMAND, {}},
        {kComplete, kDrumMove, move, GIM_ERR_UNEXPECTED_COMMAND, {}},
        {kComplete, kDrumInit, {}, GIM_ERR_UNEXPECTED_COMMAND, {}},
        {kComplete, kDrumIdle, {}, GIM_ERR_UNEXPECTED_COMMAND, {}},
        {kComplete, kDrumStop, {}, 0, {kBusy}},
        {kComplete, kDrumCmdEnd, {}, 0, {kReady}},
        {kError, kDrumSpin, spin, GIM_ERR_UNEXPECTED_COMMAND, {}},
        {kError, kDrumMove, move, GIM_ERR_UNEXPECTED_COMMAND, {}},
        {kError, kDrumIdle, {}, GIM_ERR_UNEXPECTED_COMMAND, {}},
        {kError, kDrumInit, {}, 0, {kBusy}},
        {kError, kDrumStop, {}, 0, {kBusy}},
        {kError, kDrumCmdEnd, {}, 0, {kReady}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << int{c.from} << " command " << c.command);
        Reach(c.from);
        Hold();
        const Reply r = Ask(c.command, c.data);
        EXPECT_EQ(r.answers, 1u);
        EXPECT_EQ(r.code, c.answer);
        EXPECT_EQ(DrumStates(r.unsolicited), c.unsolicited);
    }
}

// A busy command runs out to COMPLETE; Cmd End then makes the drum READY and clears its error.
TEST(GimDrum, CommandRunsToCompleteAndEnds) {
    BootFlushed();
    Hold();
    const Reply spin = Ask(kDrumSpin, Spin(1200));
    ASSERT_EQ(spin.code, 0);
    EXPECT_EQ(DrumStates(spin.unsolicited), (std::vector<std::uint8_t>{kBusy}));
    EXPECT_EQ(Ask(kDrumCmdEnd).code, GIM_ERR_UNEXPECTED_COMMAND);
    EXPECT_EQ(DrumStates(RunOut()), (std::vector<std::uint8_t>{kComplete}));
    // The status carries the servo's velocity / 100: 120 RPM.
    const Reply status = Ask(kQueryStatus, QueryStatusData(kStatusDrum));
    ASSERT_EQ(status.data.size(), 5u);
    EXPECT_EQ(status.data[0], kComplete);
    s32 velocity = 0;
    InFirmware([&] {
        DrsStatus s{};
        DRS_StatusGet(&s);
        velocity = s.Velocity;
    });
    EXPECT_EQ((status.data[1] << 8 | status.data[2]), static_cast<std::uint16_t>(velocity / 100));
    const Reply end = Ask(kDrumCmdEnd);
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(DrumStates(end.unsolicited), (std::vector<std::uint8_t>{kReady}));
}

// A stop pre-empts a running move: the move's pre-empted answer is ignored and the stop's own
// completion completes the machine.
TEST(GimDrum, StopDuringAMoveCompletesWithTheStop) {
    BootFlushed();
    Hold();
    ASSERT_EQ(Ask(kDrumMove, MoveData(18000, 600)).code, 0);
    firmware_test::Advance(8);
    const Reply stop = Ask(kDrumStop);
    EXPECT_EQ(stop.code, 0);
    EXPECT_EQ(State(), kBusy);
    EXPECT_EQ(DrumStates(RunOut()), (std::vector<std::uint8_t>{kComplete}));
    const Reply error = Ask(kQueryError, U16(kStatusDrum));
    EXPECT_EQ(error.code, 0);
}

// Drum Move reads its shortest-way flag only from a seventh data byte, and needs six.
TEST(GimDrum, MoveDataByLength) {
    BootFlushed();
    StaleBuffersFill();
    Type("verbose level debug GIM");
    struct Case {
        Bytes data;
        std::uint16_t answer;
        std::string trace; // "" for none
    };
    const Case cases[] = {
        {{0, 0, 0x23, 0x28, 0x03}, RIF_ERR_INVALID_PARAMETER, ""},
        {{0, 0, 0x23, 0x28, 0x03, 0xE8},
         0,
         "GIMDRUM: Calling DRS Drum Move (3). Pos=90000, Vel=100000, Shortest=0"},
        {{0, 0, 0x23, 0x28, 0x03, 0xE8, 0x01},
         0,
         "GIMDRUM: Calling DRS Drum Move (3). Pos=90000, Vel=100000, Shortest=1"},
        {{0xFF, 0xFF, 0xDC, 0xD8, 0x03, 0xE8, 0x00},
         0,
         "GIMDRUM: Calling DRS Drum Move (3). Pos=-90000, Vel=100000, Shortest=0"},
        // Many turns: the target within the last (0x7350D177 hundredths of a degree).
        {{0x73, 0x50, 0xD1, 0x77, 0x03, 0xE8, 0x01},
         0,
         "GIMDRUM: Calling DRS Drum Move (3). Pos=3430, Vel=100000, Shortest=1"},
    };
    for (const Case& c : cases) {
        firmware_test::ConsoleTake();
        const Reply r = Ask(kDrumMove, c.data);
        EXPECT_EQ(r.code, c.answer);
        const std::string console = firmware_test::ConsoleTake();
        if (c.trace.empty()) {
            EXPECT_EQ(console.find("Calling DRS Drum Move"), std::string::npos) << console;
            EXPECT_TRUE(DrumStates(r.unsolicited).empty());
        } else {
            EXPECT_NE(console.find(c.trace), std::string::npos) << console;
        }
        Reach(kReady);
    }
    // A spin needs its two velocity bytes.
    EXPECT_EQ(Ask(kDrumSpin, {0x01}).code, RIF_ERR_INVALID_PARAMETER);
    EXPECT_EQ(State(), kReady);
}

// Drum Init ends with a reference move to position 0 turning backwards at 300 RPM.
TEST(GimDrum, InitEndsWithAReferenceMove) {
    BootFlushed();
    Type("verbose level debug GIM");
    firmware_test::ConsoleTake();
    const Reply init = Ask(kDrumInit);
    EXPECT_EQ(init.code, 0);
    std::vector<Message> seen = init.unsolicited;
    for (int tick = 0; tick < 400 && State() == kBusy; ++tick) {
        firmware_test::Advance(1);
    }
    EXPECT_EQ(State(), kComplete);
    const std::string console = firmware_test::ConsoleTake();
    const std::size_t drs_init = console.find("GIMDRUM: Calling DRS Init (1)");
    const std::size_t reference =
        console.find("GIMDRUM: Calling DRS Drum Move (0 mdeg) for init. (Vel=-300000 mrpm)");
    EXPECT_NE(drs_init, std::string::npos) << console;
    EXPECT_NE(reference, std::string::npos) << console;
    EXPECT_LT(drs_init, reference);
    EXPECT_EQ(console.find("GIMDRUM: DRS Command Complete (1)"), std::string::npos);
    EXPECT_NE(console.find("GIMDRUM: DRS Command Complete (3)"), std::string::npos);
    EXPECT_EQ(Ask(kDrumCmdEnd).code, 0);
}

// Moving commands wait for the first flush; Spin names the flush before the lockout.
TEST(GimDrum, MovingCommandsNeedAFlush) {
    Boot();
    EXPECT_EQ(Ask(kDrumSpin, Spin(100)).code, GIM_ERR_FLUSH_REQUIRED);
    EXPECT_EQ(Ask(kDrumMove, MoveData(0, 100)).code, GIM_ERR_FLUSH_REQUIRED);
    EXPECT_EQ(State(), kReady);
    Hold();
    EXPECT_EQ(Ask(kDrumInit).code, 0);
    RunOut();
    EXPECT_EQ(Ask(kDrumCmdEnd).code, 0);
}

void Lockout(bool on) {
    InFirmware([on] { WMD_SystemStatusSet(on ? WMD_STATUS_LOCKOUT : WMD_STATUS_READY); });
}

// Service lockout refuses the commands that start the drum and leaves it ready; before the first
// flush Spin and Move name the flush first. Stop is never refused.
TEST(GimDrum, ServiceLockoutRefusesTheStartingCommands) {
    Boot();
    struct Case {
        bool flushed;
        std::uint16_t command;
        Bytes data;
        std::uint16_t answer;
    };
    const Bytes spin = Spin(1000);
    const Bytes move = MoveData(9000, 1000);
    const Case cases[] = {
        {false, kDrumSpin, spin, GIM_ERR_FLUSH_REQUIRED},
        {false, kDrumMove, move, GIM_ERR_FLUSH_REQUIRED},
        {false, kDrumInit, {}, GIM_ERR_LOCKOUT},
        {false, kDrumIdle, {}, GIM_ERR_LOCKOUT},
        {true, kDrumSpin, spin, GIM_ERR_LOCKOUT},
        {true, kDrumMove, move, GIM_ERR_LOCKOUT},
        {true, kDrumInit, {}, GIM_ERR_LOCKOUT},
        {true, kDrumIdle, {}, GIM_ERR_LOCKOUT},
        {true, kDrumStop, {}, 0},
    };
    bool flushed = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.flushed ? "flushed" : "not flushed") << " command " << c.command);
        if (c.flushed && !flushed) {
            Lockout(false); // a flush does not start under lockout
            FlushDone();
            flushed = true;
        }
        Lockout(true);
        const Reply r = Ask(c.command, c.data);
        EXPECT_EQ(r.answers, 1u);
        EXPECT_EQ(r.code, c.answer);
        if (c.answer != 0) {
            EXPECT_TRUE(DrumStates(r.unsolicited).empty());
            EXPECT_EQ(State(), kReady);
        }
    }
}

// Query Status 262: the position in hundredths of a degree, less a turn when revolutions and
// index count differ in parity, and the motion flag.
TEST(GimDrum, PositionStatus) {
    BootFlushed();
    Hold();
    ASSERT_EQ(Ask(kDrumMove, MoveData(9000, 600)).code, 0);
    for (int i = 0; i < 3; ++i) {
        const Reply r = Ask(kQueryStatus, QueryStatusData(kStatusDrumPosition));
        ASSERT_EQ(r.code, 0);
        ASSERT_EQ(r.data.size(), 8u);
        DrsStatus s{};
        InFirmware([&] { DRS_StatusGet(&s); });
        s32 index = s.RotationReference + (s.PositionReference == 0 ? 1 : 0);
        s32 revolutions = s.RotationCount + (s.Position == 0 ? 1 : 0);
        s32 expected = s.Position / 10 - (((revolutions ^ index) & 1) != 0 ? 36000 : 0);
        Reader reader(r.data);
        EXPECT_EQ(reader.U8(), kBusy);
        EXPECT_EQ(reader.U16(), static_cast<std::uint16_t>(s.Velocity / 100));
        EXPECT_EQ(static_cast<s32>(reader.U32()), expected);
        EXPECT_EQ(reader.U8(), s.Busy != 0 ? 1 : 0);
        firmware_test::Advance(4);
    }
}

// The error light's pattern object keeps "UI_LightError" as the status lights leave it, and the
// imaging lamp's modes change nothing.
TEST(GimDrum, LampPatternDrivesItsPoints) {
    Boot();
    GimLampPattern lamp{};
    const char* const points[] = {"UI_LightError", "NoSuchPoint", nullptr};
    InFirmware([&] { GIM_LampPatternInit(&lamp, 2, points); });
    EXPECT_EQ(lamp.enable, 1);
    EXPECT_FALSE(io_points::OutputGet("UI_LightError"));
    EXPECT_NE(firmware_test::ConsoleTake().find("ERROR: IO point \"NoSuchPoint\" not found"),
              std::string::npos);
    // On with flashing: the light follows the flash phase, two steps per phase.
    lamp.on = 1;
    lamp.flash = 1;
    std::string samples;
    for (int i = 0; i < 8; ++i) {
        InFirmware([&] { GIM_LampPatternStep(&lamp); });
        samples += io_points::OutputGet("UI_LightError") ? '1' : '0';
    }
    EXPECT_EQ(samples, "01100110");
    // A pattern takes over from the masks.
    static const u16 pattern[] = {0, 1, 1};
    lamp.pattern = pattern;
    lamp.pattern_length = 3;
    lamp.index = 0;
    samples.clear();
    for (int i = 0; i < 6; ++i) {
        InFirmware([&] { GIM_LampPatternStep(&lamp); });
        samples += io_points::OutputGet("UI_LightError") ? '1' : '0';
    }
    EXPECT_EQ(samples, "011110");
    InFirmware([] {
        GIM_LampModeSet(2);
        GIM_LampModeSet(0);
    });
}

} // namespace
