// Message and text records: pools, statistics, set-up and access, dumps and
// the fatal misuses.

#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/utl/utl.h"
#include "msg_fixture.h"

namespace {

using namespace msg_test;

// Requests one record from the message pool and records a test failure unless MSG_Request returns
// 0. When the pool is empty the request is fatal instead, as the exhaustion death test below
// shows, so this never returns on an empty pool.
MsgRecord* Take() {
    MsgRecord* msg = nullptr;
    EXPECT_EQ(0, MSG_Request(&msg));
    return msg;
}

// Runs `fn` on the CPU through an interrupt while console capture is active, and returns only the
// text printed during that call. Capture begins before the call and ends after the text is taken,
// so earlier or later output is not included.
std::string Captured(const std::function<void()>& fn) {
    HOST_ConsoleCaptureBegin();
    OnCpu(fn);
    std::string text = HOST_ConsoleCaptureTake();
    HOST_ConsoleCaptureEnd();
    return text;
}

// The low marks track the fewest free records ever seen. Three messages taken then one released
// gives free 148 and low 147, which the stats print shows as MaxUsed 150 - 147 = 3. Two strings
// taken then one released gives free 99, low 98 and MaxUsed 2.
TEST(MsgRecords, StatisticsFollowRequestsAndReleases) {
    BootMsg();
    MsgPoolInfo info = PoolInfo();
    EXPECT_EQ(150, info.msg_total);
    EXPECT_EQ(150, info.msg_free);
    EXPECT_EQ(150, info.msg_low);
    EXPECT_EQ(100, info.str_total);
    EXPECT_EQ(100, info.str_free);
    EXPECT_EQ(100, info.str_low);

    MsgRecord* m[3] = {};
    MsgString* s[2] = {};
    OnCpu([&] {
        for (u16 i = 0; i < 3; ++i) {
            m[i] = Take();
            // Gives codes 11, 22 and 33, so after m[1] is released the reserved records still hold
            // 11 and 33.
            MSG_CmdCodeSet(m[i], static_cast<u16>(11 * (i + 1)));
        }
        MSG_RequestString(&s[0]);
        MSG_RequestString(&s[1]);
        MSG_Release(m[1]);
        MSG_ReleaseString(s[0]);
    });
    info = PoolInfo();
    EXPECT_EQ(148, info.msg_free);
    EXPECT_EQ(147, info.msg_low);
    EXPECT_EQ(99, info.str_free);
    EXPECT_EQ(98, info.str_low);
    // The kernel's own counts agree.
    EXPECT_EQ(2u, kernel_test::PartitionsInUse("MSG m"));
    // The string partition pool counts one string in use, matching str_free 99 out of 100.
    EXPECT_EQ(1u, kernel_test::PartitionsInUse("MSG s"));

    // Records are handed out in pool order, so the reserved list names
    // records 0 and 2.
    const std::string reserved = "Reserved Msg[0].CmdCode = 11\nReserved Msg[2].CmdCode = 33\n";
    EXPECT_EQ("\nMessages Pool Total:  150 Free:  148 MaxUsed: 3\n"
              "Strings  Pool Total:  100 Free:   99 MaxUsed: 2\n\n" +
                  reserved,
              Captured([] { MSG_PoolStatsPrint(); }));
    // MSG_ReservedDump prints only the reserved-record lines, which are the same lines that end
    // the full statistics print.
    EXPECT_EQ(reserved, Captured([] { MSG_ReservedDump(0); }));

    OnCpu([&] {
        MSG_Release(m[0]);
        MSG_Release(m[2]);
        MSG_ReleaseString(s[1]);
    });
    info = PoolInfo();
    EXPECT_EQ(150, info.msg_free);
    // The low mark stays at 147 after everything is returned: releasing records never raises it.
    EXPECT_EQ(147, info.msg_low);
    EXPECT_EQ(100, info.str_free);
    EXPECT_EQ(0u, kernel_test::PartitionsInUse("MSG m"));
    EXPECT_EQ(0u, kernel_test::PartitionsInUse("MSG s"));
}

// Empties the whole pool with dirty records, then returns them all, so the next request must reuse
// one. The test expects all[0] back, with the code set to 0, the type set to command, no attached
// pointer and the in-use mark set.
TEST(MsgRecords, ReusedRecordComesBackClean) {
    BootMsg();
    OnCpu([] {
        MsgRecord* all[MSG_MESSAGES_MAX];
        for (auto& msg : all) {
            msg = Take();
            MSG_CmdCodeSet(msg, 4711);
            MSG_StateSetup(msg, 3, 0, 0);
            msg->attached = &all; // not a head message: left alone by the release
        }
        for (auto* msg : all)
            MSG_Release(msg);
        MsgRecord* msg = Take();
        EXPECT_EQ(all[0], msg);
        u16 value = 1;
        MSG_CmdCodeGet(msg, &value);
        EXPECT_EQ(0, value);
        MSG_TypeGet(msg, &value);
        EXPECT_EQ(MSG_TYPE_COMMAND, value);
        EXPECT_EQ(nullptr, msg->attached);
        EXPECT_EQ(MSG_IN_USE, msg->in_use);
        MSG_Release(msg);
    });
}

TEST(MsgRecords, HeadDataUpTo132Bytes) {
    BootMsg();
    OnCpu([] {
        u8 data[133];
        for (int i = 0; i < 133; ++i)
            data[i] = static_cast<u8>(i + 1);
        MsgRecord* msg = Take();
        MSG_CmdCodeSet(msg, 42);
        MsgRecord before;
        // Snapshot of the whole record, so the test can show that a rejected head setup writes no
        // byte of it.
        std::memcpy(&before, msg, sizeof before);
        // 133 bytes is one more than the 132-byte limit and is refused with MSG_ERR_HEAD_TOO_LONG.
        EXPECT_EQ(MSG_ERR_HEAD_TOO_LONG, MSG_HeadSetup(msg, 133, data));
        EXPECT_EQ(0, std::memcmp(&before, msg, sizeof before));

        EXPECT_EQ(0, MSG_HeadSetup(msg, 132, data));
        u16 type = 0;
        MSG_TypeGet(msg, &type);
        EXPECT_EQ(MSG_TYPE_HEAD, type);
        EXPECT_EQ(132, msg->body.head.length);
        EXPECT_EQ(0, std::memcmp(data, msg->body.head.data, 132));

        // The attached buffer of a head message goes back to the C heap with
        // the record (the leak checker of the sanitizer build watches it).
        msg->attached = std::malloc(64);
        MSG_Release(msg);
    });
}

// Checks that the command, state and error setups each store every parameter as a whole word,
// together with its type. In the expected masks each parameter slot takes one hex digit, with slot
// 0 lowest. Three typed words give a three-digit mask, 0x531.
TEST(MsgRecords, SetupStoresTypedWordsWhole) {
    BootMsg();
    OnCpu([] {
        static int target;
        NU_QUEUE reply{};
        MsgRecord* msg = Take();
        // The arguments are code 5202, the reply queue, 0, a count of 3, and then type/value
        // pairs. Each pair fills the next slot in order.
        MSG_CmdSetup(msg, 5202, &reply, 0, 3, P_INTEGER, -7, P_POINTER, &target, P_STRING, "text");

        u16 code = 0;
        MSG_CmdCodeGet(msg, &code);
        EXPECT_EQ(5202, code);
        NU_QUEUE* queue = nullptr;
        MSG_ReplyQueueGet(msg, &queue);
        EXPECT_EQ(&reply, queue);
        EXPECT_EQ(0x531u, msg->body.cmd.param_types);
        uword word = 0;
        MSG_CmdParamGet(msg, 0, &word);
        // The word is unsigned, so casting it to s32 brings back the negative value that was
        // stored.
        EXPECT_EQ(-7, static_cast<s32>(word));
        MSG_CmdParamGet(msg, 1, &word);
        EXPECT_EQ(&target, reinterpret_cast<int*>(word));
        MSG_CmdParamGet(msg, 2, &word);
        EXPECT_STREQ("text", reinterpret_cast<const char*>(word));

        // The answer reuses the record and keeps the code it answers.
        MSG_StateSetup(msg, 1, 9, 1, P_PFLOAT, 2500);
        // Setting slot 3 after the setup adds its digit to the mask while keeping slot 0. The
        // result is 0x6002: slot 0's digit in the lowest place and slot 3's in the fourth.
        MSG_StateParamSet(msg, 3, P_HEX, 0xBEEF);
        MSG_CmdCodeGet(msg, &code);
        EXPECT_EQ(5202, code);
        u16 state = 0;
        MSG_StateGet(msg, &state);
        EXPECT_EQ(1, state);
        EXPECT_EQ(9u, msg->body.state.argument);
        EXPECT_EQ(0x6002u, msg->body.state.param_types);
        MSG_StateParamGet(msg, 0, &word);
        EXPECT_EQ(2500u, word);
        MSG_StateParamGet(msg, 3, &word);
        EXPECT_EQ(0xBEEFu, word);

        // An error keeps the category set before it and clears the word after
        // the code.
        msg->body.error.category = 3;
        // All ones, so the assertion below can only pass if MSG_ErrorSetup really zeroes this
        // word.
        msg->body.error.cleared = 0xFFFFFFFF;
        MSG_ErrorSetup(msg, 33505, 2, "arg", 77);
        MSG_StateGet(msg, &state);
        EXPECT_EQ(33505, state);
        u16 category = 0;
        MSG_ErrorCategoryGet(msg, &category);
        EXPECT_EQ(3, category);
        EXPECT_EQ(0u, msg->body.error.cleared);
        uword args[MSG_PARAMS_MAX] = {};
        MSG_ErrorArgsCopy(msg, args);
        // The words hold pointers as integers; bit_cast turns word 0 back into the string it was
        // given.
        EXPECT_STREQ("arg", std::bit_cast<const char*>(args[0]));
        EXPECT_EQ(77u, args[1]);
        MSG_ErrorParamGet(msg, 1, &word);
        EXPECT_EQ(77u, word);
        MSG_Release(msg);
    });
}

// Each accepted type is stored shifted left by four bits in msg->type, and MSG_TypeGet returns it
// unshifted.
TEST(MsgRecords, TypeSetReplacesTheType) {
    BootMsg();
    OnCpu([] {
        MsgRecord* msg = Take();
        MSG_StateSetup(msg, 1, 0, 0);
        u16 type = 0;
        for (u16 wanted : {MSG_TYPE_ABORT, MSG_TYPE_ERROR, MSG_TYPE_STATE, MSG_TYPE_COMMAND}) {
            MSG_TypeSet(msg, wanted);
            MSG_TypeGet(msg, &type);
            EXPECT_EQ(wanted, type);
            EXPECT_EQ(wanted << 4, msg->type);
        }
        MSG_Release(msg);
    });
}

// Converting an error record gives the plain code when its description needs no arguments, when
// the code has no description, or when the value is already a small handle. Only a description
// with conversions makes a new handle.
TEST(MsgRecords, ErrorMessageToError) {
    BootMsg();
    OnCpu([] {
        MsgRecord* msg = Take();

        // A description without conversions: the code itself.
        MSG_ErrorSetup(msg, 33505, 0);
        EXPECT_EQ(33505, MSG_ErrorMessageToError(msg));
        // A code nobody registered: the code itself.
        MSG_ErrorSetup(msg, 40001, 0);
        EXPECT_EQ(40001, MSG_ErrorMessageToError(msg));
        // A handle stays the handle.
        MSG_ErrorSetup(msg, 7, 0);
        EXPECT_EQ(7, MSG_ErrorMessageToError(msg));

        // A description with conversions: a new handle holding the words.
        MSG_ErrorSetup(msg, 33904, 2, "first", 5);
        // A new handle falls between 1 and 99. ERR_ParamErrorGet then turns it back into the
        // original code 33904 and the two argument words.
        u16 value = MSG_ErrorMessageToError(msg);
        EXPECT_GE(value, 1);
        EXPECT_LE(value, 99);
        uword words[ERR_ARG_WORDS] = {};
        EXPECT_TRUE(ERR_ParamErrorGet(&value, words));
        EXPECT_EQ(33904, value);
        EXPECT_STREQ("first", std::bit_cast<const char*>(words[0]));
        EXPECT_EQ(5u, words[1]);
        MSG_Release(msg);
    });
}

// One dump scenario: a label for failure output, a setup that shapes a fresh record, and the exact
// text MSG_Dump must print for it.
struct DumpCase {
    const char* name;
    std::function<void(MsgRecord*)> setup;
    const char* expected;
};

TEST(MsgRecords, DumpShowsEachKind) {
    BootMsg();
    const std::vector<DumpCase> cases = {
        {"command",
         [](MsgRecord* m) {
             // Slot 1 gets type 0, so the dump leaves it out and lists only slots 0 and 2. The
             // value 42 prints as 0x2A.
             MSG_CmdSetup(m, 4701, nullptr, 0, 3, P_INTEGER, 42, 0, 0, P_HEX, 0xBEEF);
         },
         "  Dumping message information:\n"
         "        Message type = command\n"
         "        Message command code: 4701\n"
         "        Parameters:\n"
         "            0 is type P_INTEGER = 0x2A\n"
         "            2 is type P_HEX = 0xBEEF\n"},
        {"abort state",
         [](MsgRecord* m) {
             MSG_CmdCodeSet(m, 5302);
             MSG_StateSetup(m, 17, 0, 0);
             // Changing the type after the state setup turns the record into an abort state but
             // keeps state 17 and code 5302.
             MSG_TypeSet(m, MSG_TYPE_ABORT);
         },
         "  Dumping message information:\n"
         "        Message type = abort state\n"
         "        Message command code: 5302\n"
         "        Message state = 17\n"},
        {"error",
         [](MsgRecord* m) {
             // Category 3 prints as RECOVERABLE, and code 33505's registered description appears
             // as the error string.
             m->body.error.category = 3;
             MSG_ErrorSetup(m, 33505, 0);
         },
         "  Dumping message information:\n"
         "        Message type = error\n"
         "        Message command code: 0\n"
         "        Error Category = RECOVERABLE\n"
         "        Error string = Command queue is empty\n"
         "        Error code = 33505\n"},
        {"error without description",
         [](MsgRecord* m) {
             // Category 1 prints as invalid. Code 40001 has no description, so no error-string
             // line is printed.
             m->body.error.category = 1;
             MSG_ErrorSetup(m, 40001, 0);
             MSG_TypeSet(m, MSG_TYPE_PLATE_ERROR);
         },
         "  Dumping message information:\n"
         "        Message type = plate error\n"
         "        Message command code: 0\n"
         "        Error Category = invalid\n"
         "        Error code = 40001\n"},
        {"unknown type", [](MsgRecord* m) { MSG_TypeSet(m, 10); },
         "  Dumping message information:\n"
         "        Message type = invalid\n"
         "        Message command code: 0\n"},
    };
    // Each case takes and releases its record inside one capture. The record therefore starts
    // clean, which is why every non-command case shows command code 0.
    for (const DumpCase& c : cases) {
        const std::string text = Captured([&] {
            MsgRecord* msg = Take();
            c.setup(msg);
            MSG_Dump(msg);
            MSG_Release(msg);
        });
        EXPECT_EQ(c.expected, text) << c.name;
    }
}

// ---- Fatal misuse ------------------------------------------------------------------------------

struct MisuseCase {
    // The label printed with a failing case; code, description and operation are passed to
    // FatalPattern to build the expected fatal text.
    const char* name;
    void (*misuse)();
    unsigned code;
    const char* description;
    const char* operation;
};

void ReleaseTwice() {
    MsgRecord* msg = Take();
    MSG_Release(msg);
    MSG_Release(msg);
}
void ReleaseForeign() {
    // A record outside the pool is rejected as not reserved, even though its in_use field reads
    // MSG_IN_USE.
    static MsgRecord record{MSG_IN_USE, 0, 0, {}, nullptr};
    MSG_Release(&record);
}
void ReleaseInside() {
    MsgRecord* msg = Take();
    // A pointer eight bytes into a real pool record is also rejected as not reserved.
    MSG_Release(reinterpret_cast<MsgRecord*>(reinterpret_cast<u8*>(msg) + 8));
}
void ReleaseStringTwice() {
    MsgString* str = nullptr;
    MSG_RequestString(&str);
    MSG_ReleaseString(str);
    MSG_ReleaseString(str);
}
void CmdSetupNine() {
    MSG_CmdSetup(Take(), 1, nullptr, 0, 9);
}
void CmdSetupShort() {
    // The count says two parameters but only one type/value pair follows, and the setup treats
    // this as an invalid argument list.
    MSG_CmdSetup(Take(), 1, nullptr, 0, 2, P_INTEGER, 1);
}
void StateSetupNine() {
    MSG_StateSetup(Take(), 1, 0, 9);
}
void ErrorSetupNine() {
    MSG_ErrorSetup(Take(), 33505, 9);
}
void ErrorSetupValistNine() {
    const uword words[9] = {};
    MSG_ErrorSetupValist(Take(), 33505, 9, words);
}
void CmdParamEight() {
    uword word;
    // Index 8 is fatal for every parameter accessor below, just as a count of nine is fatal for
    // every setup.
    MSG_CmdParamGet(Take(), 8, &word);
}
void StateParamEight() {
    uword word;
    MSG_StateParamGet(Take(), 8, &word);
}
void StateParamSetEight() {
    MSG_StateParamSet(Take(), 8, P_INTEGER, 1);
}
void ErrorParamEight() {
    uword word;
    MSG_ErrorParamGet(Take(), 8, &word);
}
void StateToError() {
    MsgRecord* msg = Take();
    MSG_StateSetup(msg, 1, 0, 0);
    // Converting a record that holds a state rather than an error is fatal.
    MSG_ErrorMessageToError(msg);
}

TEST(MsgRecordsDeathTest, MisuseIsFatal) {
    // The threadsafe style re-runs the test binary for each death check, so the child does not
    // inherit the simulator's task threads mid-flight.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const MisuseCase cases[] = {
        {"release twice", ReleaseTwice, 33501, "Message not reserved", "MSG_Release"},
        {"release a record not taken", ReleaseForeign, 33501, "Message not reserved",
         "MSG_Release"},
        {"release inside a record", ReleaseInside, 33501, "Message not reserved", "MSG_Release"},
        {"release a string twice", ReleaseStringTwice, 33501, "Message not reserved",
         "MSG_ReleaseString"},
        {"9 command parameters", CmdSetupNine, 33502, "Invalid argument list",
         "MSG_CmdSetup() failed"},
        {"fewer parameters than counted", CmdSetupShort, 33502, "Invalid argument list",
         "MSG_CmdSetup() failed"},
        {"9 state parameters", StateSetupNine, 33502, "Invalid argument list",
         "MSG_StateSetup() failed"},
        {"9 error words", ErrorSetupNine, 33502, "Invalid argument list",
         "MSG_ErrorSetup() failed"},
        {"9 error words by pointer", ErrorSetupValistNine, 33502, "Invalid argument list",
         "MSG_ErrorSetupValist() failed"},
        {"command parameter 8", CmdParamEight, 33515, "unknown", "MSG_CmdParamGet() failed"},
        {"state parameter 8", StateParamEight, 33515, "unknown", "MSG_StateParamGet() failed"},
        {"set state parameter 8", StateParamSetEight, 33515, "unknown",
         "MSG_StateParamSet() failed"},
        {"error word 8", ErrorParamEight, 33515, "unknown", "MSG_ErrorParamGet() failed"},
        {"a state as an error", StateToError, 33515, "unknown", "MSG_ErrorMessageToError() failed"},
    };
    // Each case runs in a child process. Console output joins the fatal box on standard error, and
    // RunInTask makes the failure come from task MSGT after the first tick, which is the setting
    // FatalPattern expects.
    for (const MisuseCase& c : cases) {
        EXPECT_EXIT(
            {
                ConsoleToStderr();
                RunInTask(c.misuse);
            },
            ::testing::ExitedWithCode(1), FatalPattern(c.code, c.description, "MSGT", c.operation))
            << c.name;
    }
}

// ---- Exhaustion
// ----------------------------------------------------------------------------------

TEST(MsgRecordsDeathTest, MessagePoolExhaustionShowsTheLeak) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // When the message pool runs out, the statistics are printed first, followed by every reserved
    // record in pool order. Here that is all 150 records, with codes 1000 to 1149.
    std::string console = "\nMessages Pool Total:  150 Free:    0 MaxUsed: 150\n"
                          "Strings  Pool Total:  100 Free:  100 MaxUsed: 0\n\n";
    for (unsigned i = 0; i < 150; ++i) {
        console +=
            "Reserved Msg[" + std::to_string(i) + "].CmdCode = " + std::to_string(1000 + i) + "\n";
    }
    EXPECT_EXIT(
        {
            ConsoleToStderr();
            RunInTask([] {
                for (u16 i = 0; i < 150; ++i)
                    MSG_CmdCodeSet(Take(), static_cast<u16>(1000 + i));
                // The 151st request finds no free record and is fatal with 33510. The pattern lets
                // an optional bracketed prefix come before the fatal box.
                Take();
            });
        },
        ::testing::ExitedWithCode(1),
        Literal(console) + "(\\[Firmware Error Detected\\] )?" +
            FatalPattern(33510, "No messages in pool remaining", "MSGT", "MSG_Request"));
}

// One message with code 5805 is reserved first, so the dump printed on exhaustion has exactly one
// reserved line.
TEST(MsgRecordsDeathTest, StringPoolExhaustion) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string console = "\nMessages Pool Total:  150 Free:  149 MaxUsed: 1\n"
                                "Strings  Pool Total:  100 Free:    0 MaxUsed: 100\n\n"
                                "Reserved Msg[0].CmdCode = 5805\n";
    EXPECT_EXIT(
        {
            ConsoleToStderr();
            RunInTask([] {
                MSG_CmdCodeSet(Take(), 5805);
                MsgString* str = nullptr;
                // The first 100 requests use up the string pool, and the 101st is fatal with
                // 33514.
                for (int i = 0; i < 101; ++i)
                    MSG_RequestString(&str);
            });
        },
        ::testing::ExitedWithCode(1),
        Literal(console) + "(\\[Firmware Error Detected\\] )?" +
            FatalPattern(33514, "No strings in pool remaining", "MSGT", "MSG_RequestString"));
}

} // namespace
