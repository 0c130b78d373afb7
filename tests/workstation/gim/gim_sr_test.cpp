// The surface reflectivity measurement over RCON in simulated time: its machine as a table of
// (state, event) to action against a fake plot engine and head, the status record in "Query
// Status" 269 and unsolicited 269, steps that fail or cannot start, and the refusals.

#include <gtest/gtest.h>

#include <string>

#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "support/firmware_task.h"
#include "workstation/gim/gim_fixture.h"
#include "workstation/gim/gim_peers.h"
#include "workstation/wmd/wmd.h"

namespace {

using namespace gim_test;
using namespace rcon_client;

constexpr std::uint16_t kMedia = 0x2345;
constexpr u16 kRefused = 33999;
constexpr u16 kHeadError = 44611;

// The fake plot engine and head: each request is taken and held until the test answers it.
struct FakeSr {
    int edge_tests = 0;
    int sequences = 0;
    int measures = 0;
    u32 sequence = 0;
    u16 refuse_edge = 0;
    u16 refuse_sequence = 0;
    u16 refuse_measure = 0;
    MIC_ImageParams* params = nullptr; // what the engine was given
    MPC_ClientCallback engine = nullptr;
    ZehValueDone head = nullptr;
};

FakeSr g_fake;

u16 FakeEdgeTest(u8, void* data, uword, MPC_ClientCallback cb) {
    ++g_fake.edge_tests;
    g_fake.engine = cb;
    g_fake.params = static_cast<MIC_ImageParams*>(data);
    return g_fake.refuse_edge;
}

u16 FakeSequence(u8, u32 sequence, void* data, uword, MPC_ClientCallback cb) {
    ++g_fake.sequences;
    g_fake.sequence = sequence;
    g_fake.engine = cb;
    g_fake.params = static_cast<MIC_ImageParams*>(data);
    return g_fake.refuse_sequence;
}

u16 FakeMeasure(uword, ZehValueDone done) {
    ++g_fake.measures;
    g_fake.head = done;
    return g_fake.refuse_measure;
}

// Installs the fakes for one test; the real peers come back at its end.
struct Fakes {
    Fakes() {
        g_fake = {};
        g_gimsr_peers = {FakeEdgeTest, FakeSequence, FakeMeasure};
    }
    ~Fakes() { g_gimsr_peers = GIMSR_REAL_PEERS; }
};

// The engine answers its request: state 1, or an error message.
void EngineAnswer(u16 error = 0) {
    ASSERT_NE(g_fake.engine, nullptr);
    firmware_test::InTask([error] {
        MsgRecord* message = nullptr;
        ASSERT_EQ(MSG_Request(&message), 0);
        if (error != 0)
            MSG_ErrorSetup(message, error, 0);
        else
            MSG_StateSetup(message, MPC_STATE_COMPLETE, 0, 0);
        g_fake.engine(message, 0);
    });
    firmware_test::Advance(1);
}

void HeadAnswer(u16 status, u16 value) {
    ASSERT_NE(g_fake.head, nullptr);
    firmware_test::InTask([status, value] { g_fake.head(status, 0, value); });
    firmware_test::Advance(1);
}

// Boots, flushes and loads a plate with the media commands; the layer's traces print.
void BootLoaded() {
    Boot();
    InFirmware([] { VBS_SubsystemLevelSet(GIM_SUBSYSTEM_ID, VBS_LEVEL_DEBUG); });
    FlushDone();
    const Reply load = Ask(kMediaLoadStart, ParamListB({{1, U16(kMedia)},
                                                        {3, {9}},
                                                        {5, {1}},
                                                        {6, {0x00, 0x0C, 0x35, 0x00}},
                                                        {7, {0x00, 0x09, 0x27, 0xC0}},
                                                        {10, U16(200)}}));
    ASSERT_EQ(load.code, 0);
    for (int i = 0; i < 40; ++i)
        firmware_test::Advance(1);
    ASSERT_EQ(Ask(kMediaLoadEnd, ParamListB({{1, U16(kMedia)}})).code, 0);
    firmware_test::ConsoleTake();
    Take();
}

s32 State() {
    s32 state = -1;
    u16 value = 0;
    InFirmware([&] { GIMSR_StateGet(&state, &value); });
    return state;
}

Bytes QueryReflectivity() {
    const Reply r = Ask(kQueryStatus, QueryStatusData(kStatusReflectivity));
    EXPECT_EQ(r.code, 0);
    return r.data;
}

// The data of the unsolicited 269 records among `messages`.
std::vector<Bytes> Reflectivity(const std::vector<Message>& messages) {
    std::vector<Bytes> out;
    for (const Message& m : messages)
        if (m.type == kUnsolicited && m.code == kStatusReflectivity)
            out.push_back(m.data);
    return out;
}

const Bytes kReady = {0, 1};
const Bytes kError = {0, 6};
const Bytes kComplete451 = {0, 5, 5, '0', '.', '4', '5', '1'};

enum Event { kStart, kEnd, kDone, kFailed };

// Applies an event as the outside world raises it; the answer of a command (0 for callbacks).
std::uint16_t Raise(Event event, s32 state) {
    switch (event) {
    case kStart:
        return Ask(kSrMeasureStart, SrMeasureStartData(1)).code;
    case kEnd:
        return Ask(kSrMeasureEnd).code;
    case kDone:
        if (state == 3)
            HeadAnswer(0, 451);
        else
            EngineAnswer();
        return 0;
    case kFailed:
        if (state == 3)
            HeadAnswer(kHeadError, 0);
        else
            EngineAnswer(kRefused);
        return 0;
    }
    return 0xFFFF;
}

// Drives a measurement from Ready (started with the edge option) to `state`.
void Reach(s32 state) {
    ASSERT_EQ(State(), 0);
    if (state == 0)
        return;
    ASSERT_EQ(Ask(kSrMeasureStart, SrMeasureStartData(1)).code, 0);
    firmware_test::Advance(1);
    if (state == 5) {
        EngineAnswer(kRefused);
    } else {
        for (s32 s = 1; s < state; ++s)
            Raise(kDone, s);
    }
    ASSERT_EQ(State(), state);
}

// Brings the machine back to Ready: a running step fails, then End.
void BackToReady() {
    const s32 state = State();
    if (state >= 1 && state <= 3)
        Raise(kFailed, state);
    if (State() != 0)
        Ask(kSrMeasureEnd);
    firmware_test::Advance(1);
    ASSERT_EQ(State(), 0);
    Take();
    firmware_test::ConsoleTake();
}

TEST(GimSr, TheMachineAsATableOfStatesAndEvents) {
    BootLoaded();
    Fakes fakes;
    struct Row {
        s32 from;
        Event event;
        std::uint16_t answer; // of Start and End
        const char* action;   // the action's trace
        s32 to;
        Bytes sent; // unsolicited 269, empty for none
    };
    const Row rows[] = {
        {0, kStart, 0, "F_FindEdge\n", 1, {}},
        {0, kEnd, 0, "F_Invalid\n", 0, {}},
        {0, kDone, 0, "F_Invalid\n", 0, {}},
        {0, kFailed, 0, "F_Invalid\n", 0, {}},
        {1, kStart, GIM_ERR_UNEXPECTED_COMMAND, "F_Invalid\n", 1, {}},
        {1, kEnd, 0, "F_Invalid\n", 1, {}},
        {1, kDone, 0, "F_PositionHead\n", 2, {}},
        {1, kFailed, 0, "F_Error\n", 5, kError},
        {2, kStart, GIM_ERR_UNEXPECTED_COMMAND, "F_Invalid\n", 2, {}},
        {2, kEnd, 0, "F_Invalid\n", 2, {}},
        {2, kDone, 0, "F_MeasureSR\n", 3, {}},
        {2, kFailed, 0, "F_Error\n", 5, kError},
        {3, kStart, GIM_ERR_UNEXPECTED_COMMAND, "F_Invalid\n", 3, {}},
        {3, kEnd, 0, "F_Invalid\n", 3, {}},
        {3, kDone, 0, "F_Done\n", 4, kComplete451},
        {3, kFailed, 0, "F_Error\n", 5, kError},
        {4, kStart, 0, "F_FindEdge\n", 1, {}},
        {4, kEnd, 0, "F_ResetState\n", 0, {}},
        {4, kDone, 0, "F_Invalid\n", 4, {}},
        {4, kFailed, 0, "F_Invalid\n", 4, {}},
        {5, kStart, 0, "F_FindEdge\n", 1, {}},
        {5, kEnd, 0, "F_ResetState\n", 0, {}},
        {5, kDone, 0, "F_Invalid\n", 5, {}},
        {5, kFailed, 0, "F_Invalid\n", 5, {}},
    };
    // A first measurement gives the fakes their callbacks.
    Reach(4);
    BackToReady();
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "state " << row.from << " event " << row.event);
        Reach(row.from);
        Take();
        firmware_test::ConsoleTake();
        const std::uint16_t answer = Raise(row.event, row.from);
        firmware_test::Advance(1);
        const std::string console = firmware_test::ConsoleTake();
        const std::vector<Bytes> sent = Reflectivity(Take());
        EXPECT_EQ(answer, row.answer);
        EXPECT_NE(console.find(row.action), std::string::npos) << console;
        EXPECT_EQ(State(), row.to);
        if (row.sent.empty()) {
            EXPECT_TRUE(sent.empty());
        } else {
            EXPECT_EQ(sent, std::vector<Bytes>{row.sent});
        }
        BackToReady();
    }
}

// Without options the edge test is skipped: Find Edge, Position Head (sequence 14), Focus Cal
// Reflect; the head's value is answered as text in Query Status 269 until End resets the state.
TEST(GimSr, MeasurementWithoutOptionsSkipsTheEdgeTest) {
    BootLoaded();
    Fakes fakes;
    EXPECT_EQ(QueryReflectivity(), kReady);
    const Reply start = Ask(kSrMeasureStart, SrMeasureStartData(std::nullopt, -1500, 2500));
    ASSERT_EQ(start.code, 0);
    firmware_test::Advance(1);
    EXPECT_EQ(g_fake.edge_tests, 0);
    EXPECT_EQ(g_fake.sequences, 1);
    EXPECT_EQ(g_fake.sequence, MPC_SEQ_POSITION_HEAD);
    ASSERT_NE(g_fake.params, nullptr);
    EXPECT_EQ(g_fake.params->MscanShift, -1500);
    EXPECT_EQ(g_fake.params->SscanShift, 2500);
    EXPECT_EQ(g_fake.params->MediaThickness, 200);
    EXPECT_EQ(g_fake.params->plate_id, 1);
    EXPECT_EQ(QueryReflectivity(), (Bytes{0, 3}));
    EngineAnswer();
    EXPECT_EQ(g_fake.measures, 1);
    EXPECT_EQ(QueryReflectivity(), (Bytes{0, 4}));
    HeadAnswer(0, 451);
    EXPECT_EQ(QueryReflectivity(), kComplete451);
    EXPECT_EQ(Ask(kSrMeasureEnd).code, 0);
    firmware_test::Advance(1);
    EXPECT_EQ(QueryReflectivity(), kReady);
}

// A step that cannot start ends the measurement in Error with its 269; the refusal is the
// layer's error in "Query Error." and a new start begins again.
TEST(GimSr, AStepThatCannotStartEndsInError) {
    BootLoaded();
    Fakes fakes;
    struct Case {
        u16* refuse;
        std::optional<std::uint32_t> options;
    };
    const Case cases[] = {
        {&g_fake.refuse_edge, 1},
        {&g_fake.refuse_sequence, std::nullopt},
        {&g_fake.refuse_measure, std::nullopt},
    };
    for (const Case& c : cases) {
        g_fake.refuse_edge = g_fake.refuse_sequence = g_fake.refuse_measure = 0;
        *c.refuse = kRefused;
        const Reply start = Ask(kSrMeasureStart, SrMeasureStartData(c.options));
        ASSERT_EQ(start.code, 0);
        std::vector<Message> seen = start.unsolicited;
        for (int i = 0; i < 3 && State() != 5; ++i) {
            if (State() == 2 && *c.refuse != g_fake.refuse_sequence)
                EngineAnswer();
            firmware_test::Advance(1);
        }
        const std::vector<Message> rest = Take();
        seen.insert(seen.end(), rest.begin(), rest.end());
        EXPECT_EQ(State(), 5);
        EXPECT_EQ(Reflectivity(seen), std::vector<Bytes>{kError});
        EXPECT_EQ(QueryReflectivity(), kError);
        const Reply error = Ask(kQueryError, U16(kStatusReflectivity));
        EXPECT_EQ(error.code, 0);
        ASSERT_GE(error.data.size(), 2u);
        EXPECT_EQ(error.data[0] << 8 | error.data[1], kRefused);
    }
}

// A second start during a measurement is refused and leaves the running parameters alone.
TEST(GimSr, SecondStartDuringAMeasurementChangesNothing) {
    BootLoaded();
    Fakes fakes;
    ASSERT_EQ(Ask(kSrMeasureStart, SrMeasureStartData(0, 1000)).code, 0);
    firmware_test::Advance(1);
    ASSERT_EQ(State(), 2);
    MIC_ImageParams* running = g_fake.params;
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(Ask(kSrMeasureStart, SrMeasureStartData(1, 7777)).code, GIM_ERR_UNEXPECTED_COMMAND);
    firmware_test::Advance(1);
    EXPECT_EQ(running->MscanShift, 1000);
    EXPECT_EQ(State(), 2);
    EXPECT_EQ(g_fake.edge_tests, 0);
    EXPECT_EQ(g_fake.sequences, 1);
    // Two starts in one burst: the second finds the first pending.
    EngineAnswer();
    HeadAnswer(0, 7);
    ASSERT_EQ(State(), 4);
    Take();
    Send(Build(kCommand, kSrMeasureStart, 1, SrMeasureStartData(0)));
    Send(Build(kCommand, kSrMeasureStart, 2, SrMeasureStartData(0)));
    std::vector<std::uint16_t> answers;
    for (const Message& m : Take())
        if (m.type != kUnsolicited)
            answers.push_back(m.code);
    EXPECT_EQ(answers, (std::vector<std::uint16_t>{0, GIM_ERR_UNEXPECTED_COMMAND}));
}

// Refusals of SR Measure Start: bad entries, lockout, no media; nothing starts.
TEST(GimSr, StartRefusals) {
    Boot();
    Fakes fakes;
    EXPECT_EQ(Ask(kSrMeasureStart, SrMeasureStartData(0)).code, GIM_ERR_MEDIA_INSTANCE);
    EXPECT_EQ(Ask(kSrMeasureStart).code, GIM_ERR_MEDIA_INSTANCE);
    struct Case {
        Bytes data;
        std::uint16_t answer;
    };
    const Case cases[] = {
        {ParamListB({{32, {0, 1}}, {32, {0, 1}}}), GIM_ERR_INVALID_ARGUMENT},
        {ParamListB({{8, {1, 2, 3, 4, 5}}}), GIM_ERR_INVALID_ARGUMENT},
        {ParamListB({{9, {}}}), GIM_ERR_INVALID_ARGUMENT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ask(kSrMeasureStart, c.data).code, c.answer);
    InFirmware([] { WMD_SystemStatusSet(WMD_STATUS_LOCKOUT); });
    EXPECT_EQ(Ask(kSrMeasureStart, SrMeasureStartData(0)).code, GIM_ERR_LOCKOUT);
    firmware_test::Advance(2);
    EXPECT_EQ(State(), 0);
    EXPECT_EQ(g_fake.edge_tests + g_fake.sequences + g_fake.measures, 0);
    EXPECT_EQ(QueryReflectivity(), kReady);
}

// A flush resets a finished measurement to Ready without a message.
TEST(GimSr, FlushResetsTheMeasurement) {
    BootLoaded();
    Fakes fakes;
    ASSERT_EQ(Ask(kSrMeasureStart, SrMeasureStartData(0)).code, 0);
    firmware_test::Advance(1);
    EngineAnswer(kRefused);
    ASSERT_EQ(QueryReflectivity(), kError);
    Send(Build(kCommand, kFlushStart, 1, {}));
    EXPECT_TRUE(Reflectivity(Take()).empty());
    EXPECT_EQ(QueryReflectivity(), kReady);
}

// With the real plot engine and the simulated head, a measurement on a loaded plate completes
// with the head's value, with and without the edge test.
TEST(GimSr, MeasurementWithTheSimulatedHead) {
    BootLoaded();
    for (std::uint32_t options : {0u, 1u}) {
        SCOPED_TRACE(options);
        const Reply start = Ask(kSrMeasureStart, SrMeasureStartData(options));
        ASSERT_EQ(start.code, 0) << firmware_test::ConsoleTake();
        std::vector<Message> seen = start.unsolicited;
        for (int i = 0; i < 4000 && Reflectivity(seen).empty(); ++i) {
            firmware_test::Advance(1);
            const std::vector<Message> now = Take();
            seen.insert(seen.end(), now.begin(), now.end());
        }
        ASSERT_EQ(Reflectivity(seen).size(), 1u) << firmware_test::ConsoleTake();
        const auto status = ParseReflectivityStatus(Reflectivity(seen)[0]);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->state, 5) << firmware_test::ConsoleTake();
        EXPECT_EQ(status->value, "0.100");
        EXPECT_EQ(Ask(kSrMeasureEnd).code, 0);
        firmware_test::Advance(1);
    }
}

} // namespace
