// The service move over a fake media scheduler: its states in "Query Status" 268 and in
// unsolicited 268, the callback's answers (38321 counts as complete), cancel, and the refusals.

#include <gtest/gtest.h>

#include "framework/msg/msg.h"
#include "support/firmware_task.h"
#include "workstation/gim/gim_fixture.h"
#include "workstation/gim/gim_peers.h"

namespace {

using namespace gim_test;
using namespace rcon_client;

constexpr u16 kRefused = 38315;

// The fake scheduler: a service request is taken and held until the test answers it.
struct FakeScheduler {
    int services = 0;
    int cancels = 0;
    u16 instance = 0;
    u16 refuse_service = 0;
    u16 refuse_cancel = 0;
    MDS_Callback callback = nullptr;
    void* data = nullptr;
};

FakeScheduler g_fake;

u16 FakeService(void* data, MDS_Callback callback, u16 instance, MDS_Arguments*) {
    ++g_fake.services;
    g_fake.instance = instance;
    g_fake.callback = callback;
    g_fake.data = data;
    return g_fake.refuse_service;
}

u16 FakeCancel(u16 instance) {
    ++g_fake.cancels;
    EXPECT_EQ(instance, g_fake.instance);
    return g_fake.refuse_cancel;
}

struct Fakes {
    Fakes() {
        g_fake = {};
        g_gimservice_peers = {FakeService, FakeCancel};
    }
    ~Fakes() { g_gimservice_peers = GIMSERVICE_REAL_PEERS; }
};

// The scheduler answers: a state, or an error message.
void Answer(bool error, u16 code) {
    ASSERT_NE(g_fake.callback, nullptr);
    firmware_test::InTask([error, code] {
        MsgRecord* message = nullptr;
        ASSERT_EQ(MSG_Request(&message), 0);
        if (error)
            MSG_ErrorSetup(message, code, 0);
        else
            MSG_StateSetup(message, code, 0, 0);
        g_fake.callback(message, g_fake.data);
    });
    firmware_test::Advance(1);
}

// The test hook: an event as a registered command would raise it.
void Raise(u8 event, u16 type = 0) {
    firmware_test::InTask([event, type] { GIMSERVICE_Event(event, GIMSERVICE_NO_HANDLE, type); });
    firmware_test::Advance(1);
}

std::uint16_t Query() {
    const Reply r = Ask(kQueryStatus, QueryStatusData(kStatusService));
    EXPECT_EQ(r.code, 0);
    const auto state = ParseServiceStatus(r.data);
    EXPECT_TRUE(state.has_value());
    return state.value_or(0);
}

// The RCON states of the unsolicited 268 records sent since the last take.
std::vector<std::uint16_t> Sent() {
    std::vector<std::uint16_t> out;
    for (const Message& m : Take())
        if (m.type == kUnsolicited && m.code == kStatusService)
            out.push_back(ParseServiceStatus(m.data).value_or(0xFFFF));
    return out;
}

u16 FreeArguments() {
    u16 media = 0, sequences = 0, arguments = 0;
    InFirmware([&] { MDSCORE_PoolFreeCountGet(&media, &sequences, &arguments); });
    return arguments;
}

using States = std::vector<std::uint16_t>;

// A service move runs BUSY then COMPLETE, each change sent as unsolicited 268 and answered by
// Query Status 268; End makes it READY and the arguments record is back.
TEST(GimService, AServiceMoveShowsItsStates) {
    Boot();
    Fakes fakes;
    EXPECT_EQ(Query(), 1);
    const u16 free = FreeArguments();
    Take();
    Raise(GIMSERVICE_EV_START, 7);
    EXPECT_EQ(g_fake.services, 1);
    EXPECT_NE(g_fake.instance, 0);
    EXPECT_EQ(Sent(), States{2});
    EXPECT_EQ(Query(), 2);
    u32 meta = 0, rcon = 0;
    u16 instance = 0;
    InFirmware([&] { GIMSERVICE_StateGet(&meta, &rcon, &instance); });
    EXPECT_EQ(meta, 1u);
    EXPECT_EQ(instance, g_fake.instance);
    // A second start while busy is refused and starts nothing.
    Raise(GIMSERVICE_EV_START, 7);
    EXPECT_EQ(g_fake.services, 1);
    EXPECT_TRUE(Sent().empty());
    Answer(false, 1);
    EXPECT_EQ(Sent(), States{4});
    EXPECT_EQ(Query(), 4);
    EXPECT_EQ(FreeArguments(), free);
    Raise(GIMSERVICE_EV_END);
    EXPECT_EQ(Sent(), States{1});
    EXPECT_EQ(Query(), 1);
}

// The callback's answers as events of a busy move.
TEST(GimService, CallbackAnswers) {
    Boot();
    Fakes fakes;
    struct Case {
        bool error;
        u16 code;
        std::uint16_t rcon; // after the answer
    };
    const Case cases[] = {
        {false, 0, 4},    // received
        {false, 1, 4},    // complete
        {false, 7, 5},    // an unknown state
        {true, 38321, 4}, // cancelled counts as complete
        {true, kRefused, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Raise(GIMSERVICE_EV_START, 1);
        ASSERT_EQ(Query(), 2);
        Take();
        Answer(c.error, c.code);
        EXPECT_EQ(Sent(), States{c.rcon});
        Raise(GIMSERVICE_EV_END);
        Sent();
    }
}

// Cancel of a busy move: CANCELLING, then the scheduler's 38321 ends it as complete. A refused
// cancel or a refused start leave the move READY.
TEST(GimService, CancelAndRefusals) {
    Boot();
    Fakes fakes;
    EXPECT_EQ(Query(), 1); // the workstation has spoken: status goes out
    Raise(GIMSERVICE_EV_START, 2);
    Take();
    Raise(GIMSERVICE_EV_CANCEL);
    EXPECT_EQ(g_fake.cancels, 1);
    EXPECT_EQ(Sent(), States{3});
    Answer(true, 38321);
    EXPECT_EQ(Sent(), States{4});
    Raise(GIMSERVICE_EV_END);
    EXPECT_EQ(Sent(), States{1});

    Raise(GIMSERVICE_EV_START, 2);
    g_fake.refuse_cancel = kRefused;
    Take();
    Raise(GIMSERVICE_EV_CANCEL);
    EXPECT_EQ(Sent(), States{1});
    u32 meta = 9, rcon = 0;
    u16 instance = 0;
    InFirmware([&] { GIMSERVICE_StateGet(&meta, &rcon, &instance); });
    EXPECT_EQ(meta, 0u);

    const u16 free = FreeArguments();
    g_fake.refuse_service = kRefused;
    Raise(GIMSERVICE_EV_START, 2);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Query(), 1);
    EXPECT_EQ(FreeArguments(), free);
    // Events without a move: complete is an error, end makes it ready.
    Raise(GIMSERVICE_EV_COMPLETE);
    EXPECT_EQ(Sent(), States{5});
    Raise(GIMSERVICE_EV_END);
    EXPECT_EQ(Sent(), States{1});
}

} // namespace
