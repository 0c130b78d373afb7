// The message trace: recording, the filter list, the ring, reading, and the
// "msg" console commands.

#include <string>
#include <vector>

#include "framework/mop/mop.h"
#include "framework/prd/prd.h"
#include "msg_fixture.h"
#include "support/console_harness.h"

namespace {

using namespace msg_test;

// One entry as read back through MSG_TraceEntryGet.
struct Entry {
    // Fields follow the order of MSG_TraceEntryGet's outputs. The two names are copied into
    // std::string, so an Entry outlives the char buffers it was read into. The defaulted == lets a
    // whole vector of entries be compared in one EXPECT_EQ.
    u32 time_ms;
    u16 code;
    u16 type;
    u32 action;
    std::string task;
    std::string queue;
    bool operator==(const Entry&) const = default;
};

// Lets gtest print an Entry field by field when a vector comparison fails.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{" << e.time_ms << ", " << e.code << ", " << e.type << ", " << e.action << ", "
              << e.task << ", " << e.queue << "}";
}

// Reads every entry left in the ring (tracing must be off); the status that
// ended the reading goes to `end`.
std::vector<Entry> Drain(u16* end = nullptr) {
    std::vector<Entry> entries;
    u16 result = 0;
    for (;;) {
        Entry e{};
        // One byte more than MSG_TRACE_NAME leaves room for the terminator after a name of full
        // length.
        char task[MSG_TRACE_NAME + 1];
        char queue[MSG_TRACE_NAME + 1];
        result = MSG_TraceEntryGet(&e.time_ms, &e.code, &e.type, &e.action, task, queue);
        // Any nonzero status ends the loop: MSG_ERR_TRACE_END once the ring is empty, or
        // MSG_ERR_TRACE_NOT_DISABLED while tracing is on. A caller that passes no `end` cannot
        // tell these two apart from an empty result.
        if (result != 0)
            break;
        e.task = task;
        e.queue = queue;
        entries.push_back(e);
    }
    if (end != nullptr)
        *end = result;
    return entries;
}

std::vector<u16> Codes(const std::vector<Entry>& entries) {
    std::vector<u16> codes;
    for (const Entry& e : entries)
        codes.push_back(e.code);
    return codes;
}

// Records a send of a message with `code` through the hook.
u16 TraceSend(u16 code) {
    // A zeroed record with only cmd_code set is passed with a null queue, which the dumps show as
    // "---".
    MsgRecord msg{};
    msg.cmd_code = code;
    return MSGTRC_MessageTrace(MSG_ACTION_SEND, &msg, nullptr);
}

std::vector<u16> FilterList() {
    std::vector<u16> codes;
    u16 code = 0;
    // Reads upward from slot 0 until MSG_TraceFilterGet returns nonzero, so the vector shows the
    // codes in slot order; the filter test checks that order after removals.
    for (u16 i = 0; MSG_TraceFilterGet(i, &code) == 0; ++i)
        codes.push_back(code);
    return codes;
}

// ---- Recording ---------------------------------------------------------------------------------

TEST(MsgTrace, OffAfterStartUpAndRecordsNothing) {
    BootMsg();
    OnCpu([] {
        // Tracing starts off after BootMsg. The sizes 20 and 10 are the figures the console later
        // reports as buffers and filters allocated.
        EXPECT_EQ(MSG_TRACE_OFF, MSG_TraceStateGet());
        u16 records = 0;
        u16 filters = 0;
        MSG_TraceSizesGet(&records, &filters);
        EXPECT_EQ(20, records);
        EXPECT_EQ(10, filters);

        // With tracing off, the hook returns MSG_TRACE_OFF even for a null record, and the real
        // request and release below add nothing to the ring.
        EXPECT_EQ(MSG_TRACE_OFF, MSGTRC_MessageTrace(MSG_ACTION_REQUEST, nullptr, nullptr));
        MsgRecord* msg = nullptr;
        MSG_Request(&msg);
        MSG_Release(msg);
        u16 end = 0;
        EXPECT_TRUE(Drain(&end).empty());
        EXPECT_EQ(MSG_ERR_TRACE_END, end);
    });
}

NU_TASK g_named;

// Request, send, receive and release in a task with an 8-character name,
// each recorded with its time, code, type, task and queue.
TEST(MsgTrace, RecordsEachActionWithItsNames) {
    // Static because the lambdas given to BootMsg and Spawn capture nothing.
    static TestQueue queue;
    BootMsg([] {
        QueueCreate(&queue, "SERVERQ1");
        Spawn(&g_named, "ABCDEFGH", 100, [] {
            // The expected times imply 50 ms per tick. Enabling after 3 ticks stamps the request
            // and send at 150. Two more ticks put the receive and release at 250, and
            // SIM_Advance(10) puts the console send at 500.
            NU_Sleep(3);
            MSG_TraceEnable(1);
            MsgRecord* msg = nullptr;
            MSG_Request(&msg);
            MSG_CmdSetup(msg, 5201, nullptr, 0, 0);
            MSG_Send(msg, &queue.queue);
            NU_Sleep(2);
            MsgRecord* got = nullptr;
            MSG_Receive(&got, &queue.queue, 0, 0);
            // Making the received command a state answer is why the release entry carries
            // MSG_TYPE_STATE while the receive before it carries MSG_TYPE_COMMAND.
            MSG_StateSetup(got, 1, 0, 0);
            MSG_Release(got);
        });
    });
    SIM_Advance(10);
    // Outside any task, the task column is "---".
    OnCpu([] { TraceSend(77); });

    std::vector<Entry> entries;
    OnCpu([&] {
        // Tracing is switched off first because reading is refused while it is on.
        MSG_TraceEnable(0);
        entries = Drain();
    });
    // The request has code 0 and type 0 because it is recorded before any setup. The request and
    // release have no queue, so their queue column is "---".
    const std::vector<Entry> expected = {
        {150, 0, 0, MSG_ACTION_REQUEST, "ABCDEFGH", "---"},
        {150, 5201, MSG_TYPE_COMMAND, MSG_ACTION_SEND, "ABCDEFGH", "SERVERQ1"},
        {250, 5201, MSG_TYPE_COMMAND, MSG_ACTION_RECEIVE, "ABCDEFGH", "SERVERQ1"},
        {250, 5201, MSG_TYPE_STATE, MSG_ACTION_RELEASE, "ABCDEFGH", "---"},
        {500, 77, 0, MSG_ACTION_SEND, "---", "---"},
    };
    EXPECT_EQ(expected, entries);
}

// 25 records in a ring of 20 keep the last 20, oldest first; reading
// empties the ring, and a ring read in part goes on from where it was.
TEST(MsgTrace, RingKeepsTheLastTwentyOldestFirst) {
    BootMsg();
    OnCpu([] {
        MSG_TraceEnable(1);
        for (u16 code = 1; code <= 25; ++code)
            EXPECT_EQ(0, TraceSend(code));
        MSG_TraceEnable(0);
        std::vector<u16> expected;
        // With 25 records and 20 slots, the five oldest (codes 1 to 5) are lost.
        for (u16 code = 6; code <= 25; ++code)
            expected.push_back(code);
        u16 end = 0;
        EXPECT_EQ(expected, Codes(Drain(&end)));
        EXPECT_EQ(MSG_ERR_TRACE_END, end);
        // A second reading finds nothing, because each entry read is taken out.
        EXPECT_TRUE(Drain().empty());

        // Part read: 3 of 8 taken, then 17 more fill the ring exactly and
        // 2 more push out the two oldest.
        MSG_TraceEnable(1);
        for (u16 code = 101; code <= 108; ++code)
            TraceSend(code);
        MSG_TraceEnable(0);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(0, MSG_TraceEntryGet(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        MSG_TraceEnable(1);
        for (u16 code = 201; code <= 219; ++code)
            TraceSend(code);
        MSG_TraceEnable(0);
        // Of the first batch, only 108 is expected back, followed by all nineteen codes 201 to
        // 219: twenty codes in all, a full ring.
        expected = {106, 107, 108};
        for (u16 code = 201; code <= 219; ++code)
            expected.push_back(code);
        expected.erase(expected.begin(), expected.begin() + 2);
        EXPECT_EQ(expected, Codes(Drain()));
    });
}

TEST(MsgTrace, ReadingIsRefusedWhileTracingIsOn) {
    BootMsg();
    OnCpu([] {
        MSG_TraceEnable(1);
        TraceSend(42);
        u16 code = 0;
        EXPECT_EQ(MSG_ERR_TRACE_NOT_DISABLED,
                  MSG_TraceEntryGet(nullptr, &code, nullptr, nullptr, nullptr, nullptr));
        // The refused read leaves its output untouched and takes nothing out: entry 42 is still
        // read afterwards.
        EXPECT_EQ(0, code);
        MSG_TraceEnable(0);
        EXPECT_EQ(std::vector<u16>{42}, Codes(Drain()));
    });
}

// ---- Filter list -------------------------------------------------------------------------------

TEST(MsgTrace, FilterListResults) {
    BootMsg();
    OnCpu([] {
        // Each step applies `change` to `code` and checks both its result and the whole list.
        // 33523 and 33524 are the numbers the console prints for a code already listed and for a
        // code not in the list.
        struct Step {
            const char* what;
            u16 (*change)(u16);
            u16 code;
            u16 result;
            std::vector<u16> list;
        };
        // A removal moves the last listed code into the freed slot. Taking 5 from {5, 6, 7}
        // therefore leaves {7, 6}, not {6, 7}.
        const std::vector<Step> steps = {
            {"remove from an empty list", MSG_TraceFilterRemove, 5, 33524, {}},
            {"add", MSG_TraceFilterAdd, 5, 0, {5}},
            {"add a listed code", MSG_TraceFilterAdd, 5, 33523, {5}},
            {"add", MSG_TraceFilterAdd, 6, 0, {5, 6}},
            {"add", MSG_TraceFilterAdd, 7, 0, {5, 6, 7}},
            {"remove an absent code", MSG_TraceFilterRemove, 8, 33524, {5, 6, 7}},
            {"the last code takes the place", MSG_TraceFilterRemove, 5, 0, {7, 6}},
            {"remove the last code", MSG_TraceFilterRemove, 6, 0, {7}},
        };
        for (const Step& s : steps) {
            EXPECT_EQ(s.result, s.change(s.code)) << s.what;
            EXPECT_EQ(s.list, FilterList()) << s.what;
        }
        u16 code = 0;
        // Only slot 0 is in use now, so index 1 already reports the end.
        EXPECT_EQ(MSG_ERR_TRACE_END, MSG_TraceFilterGet(1, &code));

        // Nine codes, 21 to 29, join the one left and fill all ten slots.
        for (u16 c = 21; c <= 29; ++c)
            EXPECT_EQ(0, MSG_TraceFilterAdd(c));
        EXPECT_EQ(10u, FilterList().size());
        EXPECT_EQ(MSG_ERR_FILTER_FULL, MSG_TraceFilterAdd(11));
        // A full list answers MSG_ERR_FILTER_FULL even for 7, which is already listed, so fullness
        // is checked before duplication.
        EXPECT_EQ(MSG_ERR_FILTER_FULL, MSG_TraceFilterAdd(7));
    });
}

TEST(MsgTrace, FilteredCodesAreNeverRecorded) {
    BootMsg();
    OnCpu([] {
        MSG_TraceFilterAdd(300);
        MSG_TraceEnable(1);
        // A filtered code yields MSG_ERR_TRACE_FILTERED and no entry, while the unlisted 301 goes
        // in.
        EXPECT_EQ(MSG_ERR_TRACE_FILTERED, TraceSend(300));
        EXPECT_EQ(0, TraceSend(301));
        // A request is recorded under code 0, whatever the record holds.
        MsgRecord msg{};
        msg.cmd_code = 300;
        EXPECT_EQ(0, MSGTRC_MessageTrace(MSG_ACTION_REQUEST, &msg, nullptr));
        // Listing code 0 filters every request, since requests are recorded under that code.
        MSG_TraceFilterAdd(0);
        EXPECT_EQ(MSG_ERR_TRACE_FILTERED, MSGTRC_MessageTrace(MSG_ACTION_REQUEST, &msg, nullptr));
        MSG_TraceEnable(0);
        EXPECT_EQ((std::vector<u16>{301, 0}), Codes(Drain()));
    });
}

TEST(MsgTraceDeathTest, AnUnknownActionIsFatal) {
    // Each action value runs in its own child process, and both must end it with exit code 1. Only
    // the line number in the banner is left open, by the "[0-9]+" pattern. The console goes to
    // stderr because EXPECT_EXIT matches its pattern against what the child writes there.
    for (u32 action : {0u, 5u}) {
        EXPECT_EXIT(
            {
                ConsoleToStderr();
                RunInTask([action] {
                    MSG_TraceEnable(1);
                    MsgRecord msg{};
                    MSGTRC_MessageTrace(action, &msg, nullptr);
                });
            },
            ::testing::ExitedWithCode(1),
            Literal("\n*** Firmware Error Detected - Restarting firmware ***\n*** Error Code = "
                    "33518 (Internal firmware error)\n*** From MSGT (Task)\n*** Invalid MSG "
                    "action, File=Src\\MSGTRC Line=") +
                "[0-9]+\n")
            << action;
    }
}

// ---- Console -----------------------------------------------------------------------------------

// What one console line prints.
std::string Line(const std::string& line) {
    // Runs one console command line and returns everything it printed.
    return console_test::Run(line);
}

TestQueue g_console_q;

void BootConsole() {
    // Same start-up as the message tests, plus the queue "CONQ" that Traffic sends to and that
    // appears in the dumps' Queue column.
    console_test::Boot({}, [] {
        PRD_Initialize();
        MSG_Initialize();
        QueueCreate(&g_console_q, "CONQ");
    });
}

// In the console task: a request, a send and a receive of command 5201, and
// the release of its state answer.
void Traffic() {
    // The entries are stamped with the console task's name, MONTSK in the dumps. The non-waiting
    // receive takes back the record just sent, so `msg` again points at the same record for the
    // state setup and release.
    console_test::InTask([] {
        MsgRecord* msg = nullptr;
        MSG_Request(&msg);
        MSG_CmdSetup(msg, 5201, nullptr, 0, 0);
        MSG_Send(msg, &g_console_q.queue);
        MSG_Receive(&msg, &g_console_q.queue, 0, 0);
        MSG_StateSetup(msg, 1, 0, 0);
        MSG_Release(msg);
    });
}

constexpr const char* kDone = "*** Command Complete\n";

const std::string kDumpHead = "Dumping message trace buffers\n"
                              "Time(ms)   CmdCode    State      Action     Task       Queue     \n"
                              "---------------------------------------------------------------\n";
const std::string kRule = "---------------------------------------------------------------\n";

TEST(MsgConsole, TraceOnAndOff) {
    BootConsole();
    // "msg trace" alone only reports the state. "on" reports it too, along with the ring and
    // filter sizes.
    EXPECT_EQ(std::string("Message Tracing Disabled\n") + kDone, Line("msg trace"));
    EXPECT_EQ(std::string("Message Tracing Enabled\n"
                          "Buffers allocated: 20         Filters allocated: 10\n") +
                  kDone,
              Line("msg trace on"));
    EXPECT_EQ(MSG_TRACE_ON, MSG_TraceStateGet());
    EXPECT_EQ(std::string("Message Tracing Enabled\n"
                          "Buffers allocated: 20         Filters allocated: 10\n") +
                  kDone,
              Line("msg trace"));
    EXPECT_EQ(std::string("Message Tracing Disabled\n") + kDone, Line("msg trace off"));
}

TEST(MsgConsole, Resources) {
    BootConsole();
    // Three records are requested and kept with codes 11, 22 and 33, and only the last (33) is
    // released. That leaves 148 of 150 free with a peak of 3, and the held 11 and 22 are listed as
    // reserved. The one string request leaves 99 of 100.
    console_test::InTask([] {
        MsgRecord* msg = nullptr;
        for (u16 code : {11, 22, 33}) {
            MSG_Request(&msg);
            MSG_CmdCodeSet(msg, code);
        }
        MSG_Release(msg);
        MsgString* str = nullptr;
        MSG_RequestString(&str);
    });
    EXPECT_EQ(std::string("Messages Pool Total:  150 Free:  148 MaxUsed: 3\n"
                          "Strings  Pool Total:  100 Free:   99 MaxUsed: 1\n\n"
                          "Reserved Msg[0].CmdCode = 11\n"
                          "Reserved Msg[1].CmdCode = 22\n") +
                  kDone,
              Line("msg res"));
}

// A dump while tracing is on switches it off for the reading and on again;
// the ring is empty afterwards.
TEST(MsgConsole, DumpWhileOn) {
    BootConsole();
    Line("msg trace on");
    // Three ticks after enabling produce the 00000150 stamps below.
    console_test::Advance(3);
    Traffic();
    // The request row has no code, state or queue yet, so those columns print "---".
    const std::string lines =
        "00000150   ---        ---        Request    MONTSK     ---        \n"
        "00000150   5201       Command    Send       MONTSK     CONQ       \n"
        "00000150   5201       Command    Receive    MONTSK     CONQ       \n"
        "00000150   5201       State      Release    MONTSK     ---        \n";
    EXPECT_EQ("Disabling message tracing\n\n" + kDumpHead + lines + kRule +
                  "No more message trace entries - 4 entries displayed\n"
                  "\nEnabling message tracing\n" +
                  kDone,
              Line("msg trace dump"));
    // Having read the ring, the dump turns tracing back on.
    EXPECT_EQ(MSG_TRACE_ON, MSG_TraceStateGet());

    Line("msg trace off");
    // With tracing already off, the dump prints no disabling or enabling lines, and the ring it
    // emptied a moment ago yields 0 entries.
    EXPECT_EQ(kDumpHead + kRule + "No more message trace entries - 0 entries displayed\n" + kDone,
              Line("msg trace dump"));
    EXPECT_EQ(MSG_TRACE_OFF, MSG_TraceStateGet());
}

// Every text record taken: each line reports it and the dump goes on,
// instead of stopping the firmware on an empty pool.
TEST(MsgConsole, DumpWithoutTextRecords) {
    BootConsole();
    Line("msg trace on");
    Traffic();
    Line("msg trace off");
    console_test::InTask([] {
        MsgString* str = nullptr;
        // Takes all MSG_STRINGS_MAX string records of the pool and keeps them.
        for (u16 i = 0; i < MSG_STRINGS_MAX; ++i)
            MSG_RequestString(&str);
    });
    const std::string error = "ERROR: Unable to allocate string message\n";
    // One error line stands in for each of the four entries, and the count still reports 4
    // displayed.
    EXPECT_EQ(kDumpHead + error + error + error + error + kRule +
                  "No more message trace entries - 4 entries displayed\n" + kDone,
              Line("msg trace dump"));
}

TEST(MsgConsole, FilterCommands) {
    BootConsole();
    // One command line can carry several codes, each handled on its own: the duplicate 5201 gets
    // an error line while the two before it are added.
    EXPECT_EQ(std::string("SUCCESS: Added command code (5201) to trace filter list\n"
                          "SUCCESS: Added command code (7) to trace filter list\n"
                          "Error 33523: A trace filter with the specified command code exists "
                          "(Command Code 5201)\n") +
                  kDone,
              Line("msg trace filter 5201 7 5201"));
    EXPECT_EQ(std::string("List of Command Codes\n"
                          "-------------------------\n"
                          "Command code 5201\n"
                          "Command code 7\n"
                          "-------------------------\n"
                          "Total of 2 command codes\n") +
                  kDone,
              Line("msg trace filter list"));

    // The filtered code leaves only the request in the ring.
    Line("msg trace on");
    Traffic();
    Line("msg trace off");
    const std::string dumped = Line("msg trace dump");
    // With 5201 filtered, its send, receive and release are dropped. The request stays because it
    // is recorded under code 0.
    EXPECT_NE(std::string::npos, dumped.find(" - 1 entries displayed\n")) << dumped;

    // "remove" also handles each code on its own: 7 goes, and 8 was never listed.
    EXPECT_EQ(std::string("SUCCESS: Removed command code (7) from trace filter list\n"
                          "Error 33524: Command code not in trace filter list (Command Code 8)\n") +
                  kDone,
              Line("msg trace filter remove 7 8"));
    Line("msg trace filter 1 2");
    // The list is {5201, 1, 2} here. The printed order follows from taking slot 0 each time with
    // the last code moving into it: 5201 goes and 2 takes its place, then 2 goes and 1 moves up.
    EXPECT_EQ(std::string("Removed command code 5201\n"
                          "Removed command code 2\n"
                          "Removed command code 1\n"
                          "A total of 3 trace filter command codes were removed\n") +
                  kDone,
              Line("msg trace filter remove all"));
    // Removing from an empty list is no error; it just reports zero.
    EXPECT_EQ(std::string("A total of 0 trace filter command codes were removed\n") + kDone,
              Line("msg trace filter remove all"));

    // Ten codes fill the list, so an eleventh gets error 33522.
    for (u16 code = 1; code <= 10; ++code)
        Line("msg trace filter " + std::to_string(code));
    EXPECT_EQ(std::string("Error 33522: No more free message trace filter entries "
                          "(Command Code 11)\n") +
                  kDone,
              Line("msg trace filter 11"));
}

// A command code is 16 bits: a larger number is refused, not cut short.
TEST(MsgConsole, CommandCodeBeyondSixteenBits) {
    BootConsole();
    // 70000 does not fit in 16 bits. Cut short, it would become 70000 - 65536 = 4464, which is why
    // the list is checked to still be empty.
    const std::string refused = Line("msg trace filter 70000");
    EXPECT_EQ(std::string::npos, refused.find("SUCCESS")) << refused;
    EXPECT_NE(std::string::npos, refused.find("Valid range is 0 to 65535")) << refused;
    EXPECT_EQ(std::string("List of Command Codes\n"
                          "-------------------------\n"
                          "-------------------------\n"
                          "Total of 0 command codes\n") +
                  kDone,
              Line("msg trace filter list"));
    // 65535, the largest 16-bit value, is accepted and echoed.
    EXPECT_NE(std::string::npos, Line("msg trace filter 65535").find("(65535)"));
}

// Stands for the console's "help": names the topic it was asked about.
u16 HelpStub(MopCmdContext context) {
    MOP_CommandBegin(context, "help", 30, 0);
    char topic[32];
    // Copies at most sizeof topic bytes of the "topic" token; the printed line lets the test see
    // which topic the help command received.
    MOP_ArgStringGet("topic", topic, sizeof topic);
    MOP_Printf(context, 1, "help on %s\n", topic);
    return MOP_CommandComplete(context, 0);
}

// clang-format off
constexpr MopCmdNode kHelpStub[] = {
    MOP_KEY(1, "help", MOP_ACCESS_FIELD, nullptr, "Help"),
    MOP_ARG(2,   "topic", MOP_TOKEN, MOP_ACCESS_FIELD, HelpStub, "Topic"),
};
// clang-format on

TEST(MsgConsole, MsgAloneRunsHelpMsg) {
    // The stub block is booted with the console so that "help" exists; "msg" typed with nothing
    // after it must reach it with the topic "msg".
    console_test::Boot({console_test::BlockOf(kHelpStub)}, [] {
        PRD_Initialize();
        MSG_Initialize();
    });
    EXPECT_EQ(std::string("help on msg\n") + kDone, Line("msg"));
}

} // namespace
