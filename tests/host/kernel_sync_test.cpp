// Kernel: queues, semaphores and event groups.

#include "host/kernel_fixture.h"

namespace {

using namespace kernel_test;

// Exercises queues, semaphores and event groups from tasks started in Boot, with the kernel driven
// by SIM_RunUntilIdle or SIM_Advance and each task recording results and statuses in g_log for
// comparison. Words and Take turn received messages into log lines like "2,12", or "status N" on
// failure. Queue tests cover how fixed- and variable-size messages use the area, wrap-around,
// waiting senders and receivers, broadcast and reset. Semaphore and event tests cover counting,
// reset and the set and retrieve operations, including which waiters a setter serves. Waiters have
// priorities above their wakers, so a woken waiter logs before the task that woke it.
std::string Words(const UNSIGNED* words, UNSIGNED size) {
    std::string s;
    for (UNSIGNED i = 0; i < size; ++i)
        s += (i ? "," : "") + Str(words[i]);
    return s;
}

// Receives without waiting and notes what came out.
void Take(NU_QUEUE* q, UNSIGNED room) {
    // Room for up to eight words, the most any caller asks Take to receive.
    UNSIGNED words[8] = {}, size = 0;
    const STATUS s = NU_Receive_From_Queue(q, words, room, &size, NU_NO_SUSPEND);
    Log(s == NU_SUCCESS ? Words(words, size) : "status " + Str(s));
}

// ---- Queues --------------------------------------------------------------------------------

TEST(KernelQueue, FixedSizeMessagesFillTheAreaAndComeOutInOrder) {
    static NU_TASK t;
    static NU_QUEUE q;
    static UNSIGNED area[6];
    Boot([] {
        // Six words of two-word fixed messages: room for three messages.
        NU_Create_Queue(&q, "FIXED", area, 6, NU_FIXED_SIZE, 2, NU_FIFO);
        Spawn(&t, "T", 10, [] {
            UNSIGNED m[][2] = {{1, 11}, {2, 12}, {3, 13}, {4, 14}, {0, 10}};
            for (int i = 0; i < 4; ++i)
                Log("send " + Str(NU_Send_To_Queue(&q, m[i], 2, 0)));
            Log("front " + Str(NU_Send_To_Front_Of_Queue(&q, m[4], 2, 0)));
            Log("available " + Str(FiguresOf(&q).available) + " messages " +
                Str(FiguresOf(&q).messages));
            // A one-word message to a two-word queue gives NU_INVALID_SIZE though the queue is
            // full, so the size is checked before room.
            Log("wrong size " + Str(NU_Send_To_Queue(&q, m[0], 1, 0)));
            Take(&q, 2);
            // The slot freed by the Take goes to 0,10, placed ahead of 2,12.
            Log("front " + Str(NU_Send_To_Front_Of_Queue(&q, m[4], 2, 0)));
            for (int i = 0; i < 4; ++i)
                Take(&q, 2);
            Log("available " + Str(FiguresOf(&q).available));
        });
    });
    SIM_RunUntilIdle();
    const std::string full = Str(NU_QUEUE_FULL);
    EXPECT_THAT(g_log, ElementsAre("send 0", "send 0", "send 0", "send " + full, "front " + full,
                                   "available 0 messages 3", "wrong size " + Str(NU_INVALID_SIZE),
                                   "1,11", "front 0", "0,10", "2,12", "3,13",
                                   "status " + Str(NU_QUEUE_EMPTY), "available 6"));
}

// A variable-size message takes its size plus one word of the area.
TEST(KernelQueue, VariableSizeMessagesTakeTheirSizePlusOneWord) {
    static NU_TASK t;
    static NU_QUEUE q;
    static UNSIGNED area[8];
    Boot([] {
        // Eight words and messages of at most three words.
        NU_Create_Queue(&q, "VAR", area, 8, NU_VARIABLE_SIZE, 3, NU_FIFO);
        Spawn(&t, "T", 10, [] {
            UNSIGNED one[] = {5}, two[] = {7, 8}, three[] = {6, 7, 8}, four[] = {1, 2, 3, 4};
            auto send = [](UNSIGNED* m, UNSIGNED n) {
                const STATUS s = NU_Send_To_Queue(&q, m, n, 0);
                Log("send " + Str(n) + ": " + Str(s) + " available " +
                    Str(FiguresOf(&q).available));
            };
            // One word plus one for its size: 2 of 8 used, 6 left.
            send(one, 1);
            // Three words plus one: 2 left.
            send(three, 3);
            send(two, 2); // needs 3 words, 2 are left
            // One word plus one uses the last 2: 0 left.
            send(one, 1);
            // Refused for its length with NU_INVALID_SIZE even though the queue is also full.
            send(four, 4); // longer than the largest message
            // The three Takes empty the area again: 5, then 6,7,8, then 5.
            for (int i = 0; i < 3; ++i)
                Take(&q, 3);

            UNSIGNED nine[] = {9};
            // Two words plus one: 5 left; then nine takes 2 and goes ahead of it: 3 left.
            Log("front " + Str(NU_Send_To_Front_Of_Queue(&q, two, 2, 0)));
            Log("front " + Str(NU_Send_To_Front_Of_Queue(&q, nine, 1, 0)));
            // Two more at the back leave 1 word, too little for the second one-word message.
            Log("back " + Str(NU_Send_To_Queue(&q, one, 1, 0)));
            Log("back " + Str(NU_Send_To_Queue(&q, one, 1, 0)));
            // Out come 9, 7,8 and 5, and then the queue is empty.
            for (int i = 0; i < 4; ++i)
                Take(&q, 3);
        });
    });
    SIM_RunUntilIdle();
    EXPECT_THAT(g_log,
                ElementsAre("send 1: 0 available 6", "send 3: 0 available 2",
                            "send 2: " + Str(NU_QUEUE_FULL) + " available 2",
                            "send 1: 0 available 0",
                            "send 4: " + Str(NU_INVALID_SIZE) + " available 0", "5", "6,7,8", "5",
                            "front 0", "front 0", "back 0", "back " + Str(NU_QUEUE_FULL), "9",
                            "7,8", "5", "status " + Str(NU_QUEUE_EMPTY)));
}

// Many messages through a small ring whose size is no multiple of the message size, so
// messages wrap around its end at ever-changing places.
struct RingCase {
    // Names the instance.
    const char* name;
    OPTION type;
    UNSIGNED words; // of the area
    // 10 lets the sender fill the ring before the receiver runs; 20 equals the receiver's
    // priority, so the two take turns.
    OPTION sender_priority;
};

void PrintTo(const RingCase& c, std::ostream* os) {
    *os << c.name;
}

class KernelQueueRing : public ::testing::TestWithParam<RingCase> {};

TEST_P(KernelQueueRing, MessagesSurviveWrappingAround) {
    static RingCase c;
    static NU_TASK sender, receiver;
    static NU_QUEUE q;
    static UNSIGNED area[16];
    c = GetParam();
    // Enough messages to wrap around the ring many times.
    constexpr UNSIGNED kCount = 300;
    // Message i: fixed ones have 2 words, variable ones 1 to 3.
    static auto length = [](UNSIGNED i) { return c.type == NU_FIXED_SIZE ? 2 : 1 + i % 3; };
    // Word k of message i, for example message 7 is 70,71,72, so a word out of place shows.
    static auto word = [](UNSIGNED i, UNSIGNED k) { return i * 10 + k; };
    Boot([] {
        NU_Create_Queue(&q, "RING", area, c.words, c.type, c.type == NU_FIXED_SIZE ? 2 : 3,
                        NU_FIFO);
        Spawn(&sender, "SENDER", c.sender_priority, [] {
            for (UNSIGNED i = 0; i < kCount; ++i) {
                UNSIGNED m[3];
                for (UNSIGNED k = 0; k < 3; ++k)
                    m[k] = word(i, k);
                // Suspends until there is room.
                const STATUS s = NU_Send_To_Queue(&q, m, length(i), NU_SUSPEND);
                if (s != NU_SUCCESS)
                    Log("send " + Str(i) + ": " + Str(s));
            }
        });
        Spawn(&receiver, "RECEIVER", 20, [] {
            UNSIGNED bad = 0;
            for (UNSIGNED i = 0; i < kCount; ++i) {
                UNSIGNED m[3] = {}, size = 0;
                const STATUS s =
                    NU_Receive_From_Queue(&q, m, c.type == NU_FIXED_SIZE ? 2 : 3, &size, 100);
                // Both the size and every word must match message i.
                bool ok = s == NU_SUCCESS && size == length(i);
                for (UNSIGNED k = 0; ok && k < size; ++k)
                    ok = m[k] == word(i, k);
                // Logs only the first three bad messages.
                if (!ok && bad++ < 3)
                    Log("message " + Str(i) + " wrong: " + Words(m, size));
            }
            Log("received, available " + Str(FiguresOf(&q).available));
        });
    });
    SIM_RunUntilIdle();
    // The only log line, with the whole area free again after all 300 messages.
    EXPECT_THAT(g_log, ElementsAre("received, available " + Str(c.words)));
}

INSTANTIATE_TEST_SUITE_P(, KernelQueueRing,
                         ::testing::Values(RingCase{"FixedSenderFirst", NU_FIXED_SIZE, 5, 10},
                                           RingCase{"FixedTakingTurns", NU_FIXED_SIZE, 5, 20},
                                           RingCase{"VariableSenderFirst", NU_VARIABLE_SIZE, 7, 10},
                                           RingCase{"VariableTakingTurns", NU_VARIABLE_SIZE, 7,
                                                    20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KernelQueue, WaitingSenderIsAdmittedWhenRoomAppears) {
    static NU_TASK sender, receiver;
    static NU_QUEUE q;
    // Two words of one-word messages: two messages fit.
    static UNSIGNED area[2];
    Boot([] {
        NU_Create_Queue(&q, "Q", area, 2, NU_FIXED_SIZE, 1, NU_FIFO);
        Spawn(&sender, "SENDER", 10, [] {
            // Messages 1 and 2 fill the queue; sending 3 suspends the sender.
            for (UNSIGNED m = 1; m <= 3; ++m)
                NU_Send_To_Queue(&q, &m, 1, NU_SUSPEND);
            Log("sent 3");
            UNSIGNED m = 4;
            NU_Send_To_Front_Of_Queue(&q, &m, 1, NU_SUSPEND);
            Log("sent 4 to the front");
        });
        Spawn(&receiver, "RECEIVER", 20, [] {
            // Sleeps a tick so the sender fills the queue and blocks first.
            NU_Sleep(1);
            for (int i = 0; i < 4; ++i)
                Take(&q, 1);
        });
    });
    SIM_Advance(1);
    // Trace: taking 1 admits 3, and the sender (priority 10) logs before the receiver does; then
    // sending 4 to the front suspends until taking 2 admits it ahead of 3.
    EXPECT_THAT(g_log, ElementsAre("sent 3", "1", "sent 4 to the front", "2", "4", "3"));
}

TEST(KernelQueue, BroadcastReachesEveryWaitingReceiver) {
    static NU_TASK receivers[3], sender;
    static NU_QUEUE q;
    static UNSIGNED area[4];
    Boot([] {
        // Four words; the two-word message takes three of them.
        NU_Create_Queue(&q, "Q", area, 4, NU_VARIABLE_SIZE, 3, NU_FIFO);
        for (int i = 0; i < 3; ++i) {
            // Priorities 10, 11, 12, all above the sender's, so each suspends before the sender
            // runs.
            Spawn(&receivers[i], "RECEIVER", 10 + i, [i] {
                UNSIGNED m[3] = {}, size = 0;
                const STATUS s = NU_Receive_From_Queue(&q, m, 3, &size, NU_SUSPEND);
                Log("R" + Str(i) + " " + Str(s) + ": " + Words(m, size));
            });
        }
        Spawn(&sender, "SENDER", 20, [] {
            UNSIGNED m[] = {42, 43};
            // Every waiting receiver gets its own copy and runs before the sender logs; nothing is
            // left queued.
            Log("broadcast " + Str(NU_Broadcast_To_Queue(&q, m, 2, NU_NO_SUSPEND)));
            Log("messages " + Str(FiguresOf(&q).messages));
            // Nobody waits now: the message is queued once.
            Log("broadcast " + Str(NU_Broadcast_To_Queue(&q, m, 2, NU_NO_SUSPEND)));
            Log("messages " + Str(FiguresOf(&q).messages));
        });
    });
    SIM_RunUntilIdle();
    EXPECT_THAT(g_log, ElementsAre("R0 0: 42,43", "R1 0: 42,43", "R2 0: 42,43", "broadcast 0",
                                   "messages 0", "broadcast 0", "messages 1"));
}

TEST(KernelQueue, ResetEmptiesTheQueueAndWakesEveryWaiter) {
    static NU_TASK waiters[4], resetter;
    static NU_QUEUE q;
    // One word of one-word messages: a single message fills it.
    static UNSIGNED area[1];
    Boot([] {
        NU_Create_Queue(&q, "Q", area, 1, NU_FIXED_SIZE, 1, NU_FIFO);
        for (int i = 0; i < 2; ++i) {
            Spawn(&waiters[i], "RECEIVER", 10 + i, [i] {
                UNSIGNED m, size;
                Log("R" + Str(i) + " " + Str(NU_Receive_From_Queue(&q, &m, 1, &size, NU_SUSPEND)));
            });
        }
        Spawn(&resetter, "RESETTER", 20, [] {
            // Resetting wakes both waiting receivers with NU_QUEUE_RESET, and they log before the
            // resetter.
            Log("reset " + Str(NU_Reset_Queue(&q)));
            UNSIGNED seven = 7;
            NU_Send_To_Queue(&q, &seven, 1, NU_NO_SUSPEND); // now full
            for (int i = 2; i < 4; ++i) {
                // Priorities 12 and 13 preempt the resetter at creation and suspend on the full
                // queue.
                Spawn(&waiters[i], "SENDER", 10 + i, [i] {
                    UNSIGNED eight = 8;
                    Log("S" + Str(i) + " " + Str(NU_Send_To_Queue(&q, &eight, 1, NU_SUSPEND)));
                });
            }
            Log("waiting " + Str(FiguresOf(&q).waiting.tasks));
            // Wakes both senders with NU_QUEUE_RESET and discards the queued 7.
            Log("reset " + Str(NU_Reset_Queue(&q)));
            Log("messages " + Str(FiguresOf(&q).messages) + " available " +
                Str(FiguresOf(&q).available));
            UNSIGNED nine = 9;
            // The queue still works after the reset: 9 goes in and comes out.
            NU_Send_To_Queue(&q, &nine, 1, NU_NO_SUSPEND);
            Take(&q, 1);
        });
    });
    SIM_RunUntilIdle();
    const std::string reset = Str(NU_QUEUE_RESET);
    EXPECT_THAT(g_log,
                ElementsAre("R0 " + reset, "R1 " + reset, "reset 0", "waiting 2", "S2 " + reset,
                            "S3 " + reset, "reset 0", "messages 0 available 1", "9"));
}

// ---- Semaphores ----------------------------------------------------------------------------

TEST(KernelSemaphore, CountsObtainsAndReleases) {
    static NU_TASK t, waiter;
    static NU_SEMAPHORE s;
    Boot([] {
        // Starts with a count of 2.
        NU_Create_Semaphore(&s, "SEM", 2, NU_FIFO);
        Spawn(&t, "T", 20, [] {
            // Two obtains succeed; with a wait of 0 the third answers NU_UNAVAILABLE.
            for (int i = 0; i < 3; ++i)
                Log("obtain " + Str(NU_Obtain_Semaphore(&s, 0)));
            // Three releases from 0 give 3, above the starting 2.
            for (int i = 0; i < 3; ++i)
                NU_Release_Semaphore(&s);
            Log("count " + Str(CountOf(&s)));
            for (int i = 0; i < 3; ++i)
                NU_Obtain_Semaphore(&s, 0);
            // At priority 10 the waiter preempts T and suspends on a count of 0, waiting up to 5
            // ticks.
            Spawn(&waiter, "WAITER", 10, [] { Log("waiter " + Str(NU_Obtain_Semaphore(&s, 5))); });
            Log("release " + Str(NU_Release_Semaphore(&s))); // goes to the waiter
            // 0, since the release went to the waiter instead of the count.
            Log("count " + Str(CountOf(&s)));
        });
    });
    SIM_Advance(10);
    EXPECT_THAT(g_log, ElementsAre("obtain 0", "obtain 0", "obtain " + Str(NU_UNAVAILABLE),
                                   "count 3", "waiter 0", "release 0", "count 0"));
}

TEST(KernelSemaphore, ResetWakesTheWaitersAndSetsTheCount) {
    static NU_TASK waiters[2], resetter;
    static NU_SEMAPHORE s;
    Boot([] {
        NU_Create_Semaphore(&s, "SEM", 0, NU_FIFO);
        for (int i = 0; i < 2; ++i) {
            Spawn(&waiters[i], "WAITER", 10 + i,
                  [i] { Log("W" + Str(i) + " " + Str(NU_Obtain_Semaphore(&s, NU_SUSPEND))); });
        }
        Spawn(&resetter, "RESETTER", 20, [] {
            // Resetting to 5 wakes both waiters with NU_SEMAPHORE_RESET; they log first and take
            // nothing from the new count.
            Log("reset " + Str(NU_Reset_Semaphore(&s, 5)));
            Log("count " + Str(CountOf(&s)));
        });
    });
    SIM_RunUntilIdle();
    const std::string reset = Str(NU_SEMAPHORE_RESET);
    EXPECT_THAT(g_log, ElementsAre("W0 " + reset, "W1 " + reset, "reset 0", "count 5"));
}

// ---- Event groups --------------------------------------------------------------------------

TEST(KernelEvents, RetrieveOperations) {
    struct Row {
        UNSIGNED requested;
        OPTION operation;
        STATUS status;
        // Flags expected after the call.
        UNSIGNED flags_after;
    };
    // Every row starts from flags 0110.
    static const Row rows[] = {
        {0b0011, NU_OR, NU_SUCCESS, 0b0110},
        {0b1001, NU_OR, NU_NOT_PRESENT, 0b0110},
        {0b0110, NU_AND, NU_SUCCESS, 0b0110},
        {0b0111, NU_AND, NU_NOT_PRESENT, 0b0110},
        {0b0011, NU_OR_CONSUME, NU_SUCCESS, 0b0100},
        {0b1001, NU_OR_CONSUME, NU_NOT_PRESENT, 0b0110},
        {0b0110, NU_AND_CONSUME, NU_SUCCESS, 0},
        {0b0111, NU_AND_CONSUME, NU_NOT_PRESENT, 0b0110},
    };
    static NU_TASK t;
    static NU_EVENT_GROUP g;
    static std::vector<std::string> wanted;
    Boot([] {
        NU_Create_Event_Group(&g, "EVT");
        Spawn(&t, "T", 10, [] {
            for (const Row& r : rows) {
                // AND with 0 clears every flag before 0110 is set for the next row.
                NU_Set_Events(&g, 0, NU_AND);
                NU_Set_Events(&g, 0b0110, NU_OR);
                // Marker value; only read back when the call succeeded.
                UNSIGNED got = 0xDEAD;
                const STATUS s = NU_Retrieve_Events(&g, r.requested, r.operation, &got, 0);
                Log(Str(s) + " got " + Str(s == NU_SUCCESS ? got : 0) + " left " +
                    Str(FlagsOf(&g)));
                // On success got holds every flag present, 0110, not just the requested ones;
                // consuming clears only requested bits that were present, for example 0110 minus
                // 0011 leaves 0100.
                wanted.push_back(Str(r.status) + " got " + Str(r.status ? 0 : 0b0110) + " left " +
                                 Str(r.flags_after));
            }
            // NU_OR adds flags, NU_AND keeps only the given ones.
            NU_Set_Events(&g, 0b1110, NU_OR);
            // After the rows the flags are 0110; OR 1110 gives 1110, AND 0101 leaves 0100, which
            // is 4.
            NU_Set_Events(&g, 0b0101, NU_AND);
            Log("and " + Str(FlagsOf(&g)));
            // 0100 OR 0001 gives 0101, which is 5.
            NU_Set_Events(&g, 0b0001, NU_OR);
            Log("or " + Str(FlagsOf(&g)));
            wanted.push_back("and 4");
            wanted.push_back("or 5");
        });
    });
    SIM_RunUntilIdle();
    EXPECT_EQ(g_log, wanted);
}

// Waiters are served in the order they came while the flags satisfy them; one that consumes
// can leave a later one unserved.
class KernelEventWaiters : public ::testing::TestWithParam<OPTION> {};

TEST_P(KernelEventWaiters, ConsumingWaiterCanLeaveALaterOneUnserved) {
    static OPTION first_operation;
    static NU_TASK first, second, setter;
    static NU_EVENT_GROUP g;
    first_operation = GetParam();
    Boot([] {
        NU_Create_Event_Group(&g, "EVT");
        Spawn(&first, "FIRST", 10, [] {
            UNSIGNED got = 0;
            // FIRST, at priority 10, is ahead of SECOND in the order of service.
            const STATUS s = NU_Retrieve_Events(&g, 0b01, first_operation, &got, NU_SUSPEND);
            Log("first " + Str(s) + " got " + Str(got));
        });
        Spawn(&second, "SECOND", 11, [] {
            UNSIGNED got = 0;
            const STATUS s = NU_Retrieve_Events(&g, 0b11, NU_OR, &got, NU_SUSPEND);
            Log("second " + Str(s) + " got " + Str(got));
        });
        Spawn(&setter, "SETTER", 20, [] {
            // Setting 01 serves FIRST; with NU_OR_CONSUME it clears the flag, so SECOND finds
            // nothing and stays waiting.
            NU_Set_Events(&g, 0b01, NU_OR);
            UNSIGNED waiting = 0;
            // Only the count of waiting tasks is asked for.
            NU_Event_Group_Information(&g, nullptr, nullptr, &waiting, nullptr);
            Log("flags " + Str(FlagsOf(&g)) + " waiting " + Str(waiting));
        });
    });
    SIM_RunUntilIdle();
    if (first_operation == NU_OR_CONSUME) {
        EXPECT_THAT(g_log, ElementsAre("first 0 got 1", "flags 0 waiting 1"));
    } else {
        EXPECT_THAT(g_log, ElementsAre("first 0 got 1", "second 0 got 1", "flags 1 waiting 0"));
    }
}

INSTANTIATE_TEST_SUITE_P(, KernelEventWaiters, ::testing::Values(NU_OR_CONSUME, NU_OR),
                         [](const auto& info) {
                             return std::string(info.param == NU_OR ? "Or" : "OrConsume");
                         });

TEST(KernelEvents, AndWaiterWaitsForEveryFlag) {
    static NU_TASK waiter, setter;
    static NU_EVENT_GROUP g;
    Boot([] {
        NU_Create_Event_Group(&g, "EVT");
        Spawn(&waiter, "WAITER", 10, [] {
            UNSIGNED got = 0;
            // Both 0001 and 0010 must be set; consuming clears just those two.
            const STATUS s = NU_Retrieve_Events(&g, 0b0011, NU_AND_CONSUME, &got, NU_SUSPEND);
            Log("waiter " + Str(s) + " got " + Str(got));
        });
        Spawn(&setter, "SETTER", 20, [] {
            // 0001 alone does not satisfy the AND, so the waiter stays suspended.
            NU_Set_Events(&g, 0b0001, NU_OR);
            Log("set 1");
            // Flags become 0111: the waiter, priority 10, runs first and gets 7, and consuming
            // 0011 leaves 0100, which is 4.
            NU_Set_Events(&g, 0b0110, NU_OR);
            Log("set 6, left " + Str(FlagsOf(&g)));
        });
    });
    SIM_RunUntilIdle();
    EXPECT_THAT(g_log, ElementsAre("set 1", "waiter 0 got 7", "set 6, left 4"));
}

} // namespace
