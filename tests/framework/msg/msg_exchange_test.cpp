// Messages between tasks: round trips, receiving with time-outs, sorting,
// flushing, full queues and waiting for several answers.

#include <cstring>
#include <string>
#include <vector>

#include "msg_fixture.h"

namespace {

using namespace msg_test;
using kernel_test::ElementsAre;
using kernel_test::g_log;
using kernel_test::Str;

// Id passed with every receive on the server queue.
constexpr u16 SERVER_ID = 52;

// Queues and tasks are globals because the task bodies are lambdas that capture nothing.
TestQueue g_server_q;
TestQueue g_reply_q;
NU_TASK g_server;
NU_TASK g_client;
NU_TASK g_sender;

// Takes a record from the message pool; the caller then sends or releases it.
MsgRecord* Take() {
    MsgRecord* msg = nullptr;
    MSG_Request(&msg);
    return msg;
}

// Current clock tick, prefixed with '@', as the log lines show it.
std::string Now() {
    return "@" + Str(static_cast<long>(NU_Retrieve_Clock()));
}

// ---- Round trips -------------------------------------------------------------------------------

// The requester's callback, called in the server's task with the answer.
struct Requester {
    std::vector<std::string> seen;
};
// Runs in the server's task with the error record and the requester as data; it records
// "type:code" and releases the record, which it owns from then on.
void F_Answer(MsgRecord* answer, void* data) {
    u16 type = 0;
    u16 code = 0;
    MSG_TypeGet(answer, &type);
    MSG_StateGet(answer, &code);
    static_cast<Requester*>(data)->seen.push_back(Str(type) + ":" + Str(code));
    MSG_Release(answer);
}
using AnswerFn = void (*)(MsgRecord*, void*);

// Serves 5201 (answer a state to the reply queue: the sum of the two
// integers and the text's length) and 5202 (answer an error through the
// callback passed with the command).
void F_Server() {
    for (;;) {
        MsgRecord* cmd = nullptr;
        // -1 waits without a time-out.
        ASSERT_EQ(0, MSG_Receive(&cmd, &g_server_q.queue, SERVER_ID, -1));
        u16 code = 0;
        MSG_CmdCodeGet(cmd, &code);
        uword a = 0;
        uword b = 0;
        if (code == 5201) {
            uword text = 0;
            MSG_CmdParamGet(cmd, 0, &a);
            MSG_CmdParamGet(cmd, 1, &b);
            MSG_CmdParamGet(cmd, 2, &text);
            NU_QUEUE* reply = nullptr;
            MSG_ReplyQueueGet(cmd, &reply);
            // For -40, 2 and "four" the sum is -40 + 2 + 4 = -34, the value the client logs.
            const s32 sum =
                static_cast<s32>(a) + static_cast<s32>(b) +
                static_cast<s32>(std::string(reinterpret_cast<const char*>(text)).size());
            // The command record itself becomes the state answer, state 1 with one integer, and
            // goes to the reply queue the command named.
            MSG_StateSetup(cmd, 1, 0, 1, P_INTEGER, sum);
            MSG_Send(cmd, reply);
        } else {
            MSG_CmdParamGet(cmd, 0, &a);
            MSG_CmdParamGet(cmd, 1, &b);
            MSG_Release(cmd);
            MsgRecord* error = Take();
            MSG_CmdCodeSet(error, code);
            MSG_ErrorSetup(error, 33506, 0);
            reinterpret_cast<AnswerFn>(a)(error, reinterpret_cast<void*>(b));
        }
    }
}

Requester g_requester;

// One command answered with a state through the reply queue, one answered with an error
// through a callback; logs the state's result.
void F_ClientExchange() {
    MsgRecord* msg = Take();
    MSG_CmdSetup(msg, 5201, &g_reply_q.queue, 0, 3, P_INTEGER, -40, P_INTEGER, 2, P_STRING, "four");
    MSG_Send(msg, &g_server_q.queue);
    MsgRecord* answer = nullptr;
    // Waits for the one answer to code 5201; result 0 with state 1 and value -34 makes the line
    // "state 0 1 -34".
    const u16 result = MSG_WaitForResponses(&answer, &g_reply_q.queue, -1, 1, 5201);
    u16 state = 0;
    uword value = 0;
    MSG_StateGet(answer, &state);
    MSG_StateParamGet(answer, 0, &value);
    Log("state " + Str(result) + " " + Str(state) + " " + Str(static_cast<s32>(value)));
    MSG_Release(answer);

    msg = Take();
    // No reply queue: the answer comes back through F_Answer with g_requester as its data.
    MSG_CmdSetup(msg, 5202, nullptr, 0, 2, P_POINTER, F_Answer, P_POINTER, &g_requester);
    MSG_SendNoWait(msg, &g_server_q.queue);
}

void BootExchange(int rounds) {
    static int s_rounds;
    // Static so the capture-less task lambda can read the round count.
    s_rounds = rounds;
    BootMsg([] {
        QueueCreate(&g_server_q, "MICCRQ");
        QueueCreate(&g_reply_q, "REPLYQ");
        Spawn(&g_server, "SERVER", 100, F_Server);
        Spawn(&g_client, "CLIENT", 100, [] {
            for (int i = 0; i < s_rounds; ++i)
                F_ClientExchange();
        });
    });
}

TEST(MsgExchange, CommandAndAnswersBetweenTasks) {
    BootExchange(1);
    EXPECT_THAT(g_log, ElementsAre("state 0 1 -34"));
    EXPECT_THAT(g_requester.seen, ElementsAre("7:33506"));
    // 150 free records is the figure every test here expects once all records are released.
    EXPECT_EQ(150, PoolInfo().msg_free);
}

// Thousands of exchanges: every record is back in the kernel's pool afterwards, not only in
// the component's count.
TEST(MsgExchange, RecordsGoBackToTheKernelPool) {
    BootExchange(3000);
    ASSERT_EQ(3000u, g_log.size());
    EXPECT_EQ(std::vector<std::string>(3000, "state 0 1 -34"), g_log);
    EXPECT_EQ(3000u, g_requester.seen.size());
    EXPECT_EQ(150, PoolInfo().msg_free);
    EXPECT_EQ(0u, kernel_test::PartitionsInUse("MSG m"));
}

// ---- Receiving and time-outs -------------------------------------------------------------------

// Receives in the client through `receive` with a time-out while a sender
// posts one message of type `type` after `delay` ticks (none when negative).
// Logs the result and the tick it came at.
using Receive = u16 (*)(s32 timeout, std::string* got);

u16 ReceiveCmd(s32 timeout, std::string* got) {
    MsgRecord* msg = nullptr;
    const u16 result = MSG_Receive(&msg, &g_server_q.queue, SERVER_ID, timeout);
    // Only on success is the record released and the text set; on failure the text stays empty,
    // which gives the two spaces in those log lines.
    if (result == 0) {
        *got = "cmd";
        MSG_Release(msg);
    }
    return result;
}

u16 ReceiveAny(s32 timeout, std::string* got) {
    MsgRecord* msg = nullptr;
    const u16 result = MSG_ReceiveAny(&msg, &g_server_q.queue, SERVER_ID, timeout);
    if (result == 0) {
        u16 type = 0;
        MSG_TypeGet(msg, &type);
        *got = "type " + Str(type);
        MSG_Release(msg);
    }
    return result;
}

u16 CheckForCmd(s32 timeout, std::string* got) {
    static MsgRecord stale;
    // Both pointers start at a stale record so the log shows the call clears them: a command fills
    // cmd, a state or error fills answer, and an abort fills neither and gives 33503.
    MsgRecord* cmd = &stale; // both slots are cleared first
    MsgRecord* answer = &stale;
    const u16 result = MSG_CheckForCmd(&cmd, &answer, &g_server_q.queue, SERVER_ID, timeout);
    *got = std::string(cmd ? "cmd" : "-") + "/" + (answer ? "answer" : "-");
    if (cmd)
        MSG_Release(cmd);
    if (answer)
        MSG_Release(answer);
    return result;
}

u16 ReceiveString(s32 timeout, std::string* got) {
    MsgString* str = nullptr;
    const u16 result = MSG_StringReceive(&str, &g_server_q.queue, timeout);
    if (result == 0) {
        *got = str->text;
        MSG_ReleaseString(str);
    }
    return result;
}

struct ReceiveCase {
    const char* name;
    Receive receive;
    s32 timeout;
    int delay; // ticks before the sender posts; negative: nothing is sent
    u16 type;  // of the posted message; 99: a text record
    const char* expected;
};

void Post(u16 type) {
    if (type == 99) {
        MsgString* str = nullptr;
        MSG_RequestString(&str);
        std::strcpy(str->text, "line");
        MSG_StringSend(str, &g_server_q.queue);
        return;
    }
    MsgRecord* msg = Take();
    // Each other kind starts as command 100 with no reply queue and no parameters, gets an error
    // or a state set up, and then has its type overwritten with the one asked for.
    MSG_CmdSetup(msg, 100, nullptr, 0, 0);
    if (type == MSG_TYPE_ERROR)
        MSG_ErrorSetup(msg, 33505, 0);
    else if (type != MSG_TYPE_COMMAND)
        MSG_StateSetup(msg, 1, 0, 0);
    MSG_TypeSet(msg, type);
    MSG_Send(msg, &g_server_q.queue);
}

class MsgReceive : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(MsgReceive, ResultAndTime) {
    // Static so the capture-less task lambdas see the current case; it is copied before BootMsg
    // starts them.
    static ReceiveCase c;
    c = GetParam();
    BootMsg([] {
        QueueCreate(&g_server_q, "MSGQ");
        Spawn(&g_client, "CLIENT", 100, [] {
            std::string got;
            const u16 result = c.receive(c.timeout, &got);
            Log(Str(result) + " " + got + " " + Now());
        });
        if (c.delay >= 0) {
            Spawn(&g_sender, "SENDER", 100, [] {
                if (c.delay > 0)
                    NU_Sleep(static_cast<UNSIGNED>(c.delay));
                Post(c.type);
            });
        }
    });
    // 20 ticks cover every case, the latest result coming at tick 7.
    SIM_Advance(20);
    EXPECT_THAT(g_log, ElementsAre(c.expected)) << c.name;
    // Both pools must be full again: 150 records and 100 text records.
    EXPECT_EQ(150, PoolInfo().msg_free);
    EXPECT_EQ(100, PoolInfo().str_free);
}

// An empty queue with no wait gives 33505 at once, a time-out 33506 at its tick, a non-command
// 33503; a text receive with no wait still lets one tick pass and reports 33507, its time-out
// 33508.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MsgReceive,
    ::testing::Values(
        ReceiveCase{"for ever", ReceiveCmd, -1, 5, MSG_TYPE_COMMAND, "0 cmd @5"},
        ReceiveCase{"no wait, empty", ReceiveCmd, 0, -1, 0, "33505  @0"},
        ReceiveCase{"n ticks, in time", ReceiveCmd, 4, 3, MSG_TYPE_COMMAND, "0 cmd @3"},
        ReceiveCase{"n ticks, none", ReceiveCmd, 4, -1, 0, "33506  @4"},
        ReceiveCase{"not a command", ReceiveCmd, -1, 1, MSG_TYPE_STATE, "33503  @1"},
        ReceiveCase{"any type", ReceiveAny, 3, 2, MSG_TYPE_ABORT, "0 type 2 @2"},
        ReceiveCase{"any, no wait", ReceiveAny, 0, -1, 0, "33505  @0"},
        ReceiveCase{"any, n ticks", ReceiveAny, 6, -1, 0, "33506  @6"},
        ReceiveCase{"check: command", CheckForCmd, -1, 0, MSG_TYPE_COMMAND, "0 cmd/- @0"},
        ReceiveCase{"check: state", CheckForCmd, -1, 0, MSG_TYPE_STATE, "0 -/answer @0"},
        ReceiveCase{"check: error", CheckForCmd, -1, 0, MSG_TYPE_ERROR, "0 -/answer @0"},
        ReceiveCase{"check: abort", CheckForCmd, -1, 0, MSG_TYPE_ABORT, "33503 -/- @0"},
        ReceiveCase{"check: empty", CheckForCmd, 0, -1, 0, "33505 -/- @0"},
        ReceiveCase{"check: time-out", CheckForCmd, 2, -1, 0, "33506 -/- @2"},
        ReceiveCase{"string for ever", ReceiveString, -1, 7, 99, "0 line @7"},
        ReceiveCase{"string, no wait waits a tick", ReceiveString, 0, -1, 0, "33507  @1"},
        ReceiveCase{"string, n ticks", ReceiveString, 5, -1, 0, "33508  @5"}));

TEST(MsgExchange, FlushReleasesEveryMessage) {
    BootMsg([] { QueueCreate(&g_server_q, "MSGQ"); });
    OnCpu([] {
        for (u16 type :
             {MSG_TYPE_COMMAND, MSG_TYPE_ABORT, MSG_TYPE_STATE, MSG_TYPE_HEAD, MSG_TYPE_ERROR})
            Post(type);
        // The flush releases records of all five types, not only commands.
        MSG_QueueFlush(&g_server_q.queue);
    });
    EXPECT_EQ(0u, kernel_test::FiguresOf(&g_server_q.queue).messages);
    EXPECT_EQ(150, PoolInfo().msg_free);
}

TEST(MsgExchange, StringSendNoWaitToFullQueueIsRefused) {
    // The queue has room for one message, as the refused second send shows.
    BootMsg([] { QueueCreate(&g_server_q, "MONQUEUE", 1); });
    OnCpu([] {
        MsgString* first = nullptr;
        MsgString* second = nullptr;
        MSG_RequestString(&first);
        MSG_RequestString(&second);
        EXPECT_EQ(0, MSG_StringSendNoWait(first, &g_server_q.queue));
        // A refused send leaves the text record with the caller, which releases it.
        EXPECT_EQ(MSG_ERR_STRING_SEND, MSG_StringSendNoWait(second, &g_server_q.queue));
        MSG_ReleaseString(second);
    });
}

TEST(MsgExchangeDeathTest, SendNoWaitToFullQueueNamesTheQueue) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ConsoleToStderr();
            RunInTask(
                [] {
                    MsgRecord* first = Take();
                    MSG_SendNoWait(first, &g_server_q.queue);
                    // A no-wait send to the full queue ends the process; the message names
                    // NU_QUEUE_FULL, the task and the queue.
                    MSG_SendNoWait(Take(), &g_server_q.queue);
                },
                2, [] { QueueCreate(&g_server_q, "DRSCMDQ", 1); });
        },
        ::testing::ExitedWithCode(1),
        Literal("*** Error Code = " + Str(NU_QUEUE_FULL) + " (unknown)\n*** From MSGT (Task)\n" +
                "*** DRSCMDQ, File=Src\\MSGAPI Line="));
}

// ---- Waiting for several answers ----------------------------------------------------------------

// One answer for the waiting client, posted by the sender at a tick.
struct Answer {
    int at;    // tick
    u16 code;  // command code it answers
    u16 type;  // MSG_TYPE_STATE or MSG_TYPE_ERROR
    u16 value; // state, or error code
};

struct WaitCase {
    const char* name;
    s32 timeout;
    std::vector<u16> codes;
    std::vector<Answer> answers;
    const char* expected; // result, the message handed out (type:code:value) and the tick
};

class MsgWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(MsgWait, Answers) {
    static WaitCase c;
    c = GetParam();
    BootMsg([] {
        QueueCreate(&g_reply_q, "REPLYQ");
        Spawn(&g_client, "CLIENT", 100, [] {
            NU_Relinquish(); // answers of tick 0 are sent first
            MsgRecord* out = nullptr;
            // Copies at most MSG_PARAMS_MAX codes but passes the full count, so the nine-code case
            // is refused with 33502 without waiting.
            u16 codes[MSG_PARAMS_MAX] = {};
            for (std::size_t i = 0; i < c.codes.size() && i < MSG_PARAMS_MAX; ++i)
                codes[i] = c.codes[i];
            const u16 result = MSG_WaitForResponsesValist(&out, &g_reply_q.queue, c.timeout,
                                                          static_cast<u16>(c.codes.size()), codes);
            std::string line = Str(result);
            // out stays null when nothing is handed out, as for no codes or a refused count.
            if (out != nullptr) {
                u16 type = 0;
                u16 code = 0;
                u16 value = 0;
                MSG_TypeGet(out, &type);
                MSG_CmdCodeGet(out, &code);
                MSG_StateGet(out, &value);
                line += " " + Str(type) + ":" + Str(code) + ":" + Str(value);
                MSG_Release(out);
            }
            Log(line + " " + Now());
        });
        Spawn(&g_sender, "SENDER", 100, [] {
            for (const Answer& a : c.answers) {
                // Sleeps until the answer's absolute tick, not for its distance from the previous
                // answer.
                const auto now = static_cast<int>(NU_Retrieve_Clock());
                if (a.at > now)
                    NU_Sleep(static_cast<UNSIGNED>(a.at - now));
                MsgRecord* msg = Take();
                MSG_CmdCodeSet(msg, a.code);
                if (a.type == MSG_TYPE_ERROR)
                    MSG_ErrorSetup(msg, a.value, 0);
                else
                    MSG_StateSetup(msg, a.value, 0, 0);
                MSG_TypeSet(msg, a.type);
                MSG_Send(msg, &g_reply_q.queue);
            }
        });
    });
    SIM_Advance(30);
    EXPECT_THAT(g_log, ElementsAre(c.expected)) << c.name;
    // Whatever was not handed out went back to the pool.
    OnCpu([] { MSG_QueueFlush(&g_reply_q.queue); });
    EXPECT_EQ(150, PoolInfo().msg_free) << c.name;
}

// Short names keep the case table readable.
constexpr u16 A = 5301;
constexpr u16 B = 5302;
constexpr u16 S = MSG_TYPE_STATE;
constexpr u16 E = MSG_TYPE_ERROR;

// When every code is answered by a state, the last answer to arrive is handed out; an error is
// handed out only once all codes have answered, and the first error wins; answers for other codes
// or of other types are dropped; a time-out hands out an error record with code 0 and state 33511,
// and one time-out covers all receives together.
INSTANTIATE_TEST_SUITE_P(
    Cases, MsgWait,
    ::testing::Values(
        WaitCase{"no answers, time-out 10", 10, {A}, {}, "33511 7:0:33511 @10"},
        WaitCase{"no codes", 10, {}, {{1, A, S, 1}}, "0 @0"},
        WaitCase{"nine codes", -1, {A, A, A, A, A, A, A, A, A}, {}, "33502 @0"},
        WaitCase{
            "state answers in time", 10, {A, B}, {{3, B, S, 2}, {6, A, S, 1}}, "0 1:5301:1 @6"},
        WaitCase{"error after state",
                 -1,
                 {A, B},
                 {{1, A, S, 1}, {2, B, E, 33901}},
                 "33901 7:5302:33901 @2"},
        WaitCase{"error before state",
                 -1,
                 {A, B},
                 {{1, B, E, 33901}, {2, A, S, 1}},
                 "33901 7:5302:33901 @2"},
        WaitCase{"first error wins",
                 -1,
                 {A, B},
                 {{1, B, E, 33901}, {2, A, E, 33902}},
                 "33901 7:5302:33901 @2"},
        WaitCase{"foreign answers are dropped",
                 -1,
                 {A},
                 {{1, 9999, S, 5}, {2, 9999, E, 33901}, {3, A, S, 1}},
                 "0 1:5301:1 @3"},
        WaitCase{"other types are dropped",
                 -1,
                 {A},
                 {{1, A, MSG_TYPE_ABORT, 1}, {2, A, S, 4}},
                 "0 1:5301:4 @2"},
        // The time spent on each receive counts against the time-out.
        WaitCase{"time runs across answers",
                 10,
                 {A, B},
                 {{4, A, S, 1}, {7, 9999, S, 1}},
                 "33511 7:0:33511 @10"},
        WaitCase{
            "held error dropped on time-out", 5, {A, B}, {{1, B, E, 33901}}, "33511 7:0:33511 @5"},
        WaitCase{"answers already waiting, no wait",
                 0,
                 {A, B},
                 {{0, A, S, 1}, {0, B, S, 2}},
                 "0 1:5302:2 @0"},
        WaitCase{"no wait, one missing", 0, {A, B}, {{0, A, S, 1}}, "33511 7:0:33511 @0"}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return "Case" + Str(info.index); });

} // namespace
