// Error lists and lookups, reports, start-up failures and the error task.

#include <cstring>
#include <string>
#include <vector>

#include "framework/err/err_fixture.h"
#include "framework/prd/prd.h"

namespace {

using namespace err_test;

// ---- Lists and lookups --------------------------------------------------------------------------

constexpr ErrorListEntry kProductList[] = {
    {35700, "Door open", 2},
    {35701, "Door %s open", 3},
    {45200, "Flyoff detected", 7},
    {0, nullptr, 0},
};

// Group 149's only code; every case here fits group = (code − 33000) / 100, so 47900 gives (47900
// − 33000) / 100 = 149, the highest group ERR_ErrorListAdd accepts.
constexpr ErrorListEntry kLastGroupList[] = {
    {47900, "Last group", 5},
    {0, nullptr, 0},
};

// This case does not call BootErr, so not even ERR's own list is registered, and both failing
// lookups leave the text pointer null.
TEST(ErrLists, NothingIsFoundBeforeTheFirstRegistration) {
    const char* text = nullptr;
    u32 category = 0;
    EXPECT_EQ(ERR_DESCRIPTION_NOT_FOUND, ERR_ErrorInfoGet(33000, &text, &category));
    EXPECT_EQ(ERR_GROUP_INVALID, ERR_SubsystemNameGet(33000, &text));
    EXPECT_EQ(nullptr, text);
}

TEST(ErrLists, RegistrationLimitsAndLookups) {
    // Group 150 is one past the last accepted group and is refused; 149 still registers.
    EXPECT_EQ(ERR_TOO_MANY_GROUPS, ERR_ErrorListAdd(150, "Over", kLastGroupList));
    EXPECT_EQ(0, ERR_ErrorListAdd(149, "Last", kLastGroupList));
    // One list under the two groups whose codes it holds.
    EXPECT_EQ(0, ERR_ErrorListAdd(27, "Product", kProductList));
    // 35700 and 35701 fall in group 27 and 45200 in group 122, so the same list is registered
    // under both groups, each with its own name.
    EXPECT_EQ(0, ERR_ErrorListAdd(122, "Product2", kProductList));

    struct Case {
        u16 code;
        u16 status;
        const char* text;
        u32 category;
        u16 name_status;
        const char* name;
    };
    // A code missing from a registered group fails its description but still yields the group
    // name; 38000 sits in free group 50 and fails both ways; codes below 33000, or from group 150
    // up, report ERR_TOO_MANY_GROUPS from every lookup.
    const Case cases[] = {
        {47900, 0, "Last group", 5, 0, "Last"},
        {35701, 0, "Door %s open", 3, 0, "Product"},
        {45200, 0, "Flyoff detected", 7, 0, "Product2"},
        {35799, ERR_DESCRIPTION_NOT_FOUND, nullptr, 0, 0, "Product"}, // group known, code not
        {45201, ERR_DESCRIPTION_NOT_FOUND, nullptr, 0, 0, "Product2"},
        {38000, ERR_DESCRIPTION_NOT_FOUND, nullptr, 0, ERR_GROUP_INVALID, nullptr}, // free group
        {48000, ERR_TOO_MANY_GROUPS, nullptr, 0, ERR_TOO_MANY_GROUPS, nullptr},     // group 150
        {0, ERR_TOO_MANY_GROUPS, nullptr, 0, ERR_TOO_MANY_GROUPS, nullptr},
        {32999, ERR_TOO_MANY_GROUPS, nullptr, 0, ERR_TOO_MANY_GROUPS, nullptr},
    };
    for (const Case& c : cases) {
        const char* text = nullptr;
        u32 category = 0;
        EXPECT_EQ(c.status, ERR_ErrorInfoGet(c.code, &text, &category)) << c.code;
        if (c.text != nullptr) {
            EXPECT_STREQ(c.text, text) << c.code;
            EXPECT_EQ(c.category, category) << c.code;
        } else {
            EXPECT_EQ(nullptr, text) << c.code;
        }
        // ERR_ErrorStringGet is checked only for its status, which matches ERR_ErrorInfoGet's in
        // each case.
        const char* only_text = nullptr;
        EXPECT_EQ(c.status, ERR_ErrorStringGet(c.code, &only_text)) << c.code;
        const char* name = nullptr;
        EXPECT_EQ(c.name_status, ERR_SubsystemNameGet(c.code, &name)) << c.code;
        if (c.name != nullptr) {
            EXPECT_STREQ(c.name, name) << c.code;
        }
    }
}

// kProductList + 3 is the terminating entry, so the second registration leaves group 149 with an
// empty list but the new name.
TEST(ErrLists, ASecondRegistrationOfAGroupReplacesTheFirst) {
    ASSERT_EQ(0, ERR_ErrorListAdd(149, "Last", kLastGroupList));
    ASSERT_EQ(0, ERR_ErrorListAdd(149, "Other", kProductList + 3)); // an empty list
    const char* name = nullptr;
    EXPECT_EQ(ERR_DESCRIPTION_NOT_FOUND, ERR_ErrorInfoGet(47900, &name, nullptr));
    EXPECT_EQ(0, ERR_SubsystemNameGet(47900, &name));
    EXPECT_STREQ("Other", name);
}

// ---- Reports ------------------------------------------------------------------------------------

struct HookCall {
    u16 code;
    u16 category;
    std::vector<uword> words;
};
std::vector<HookCall> g_hook_calls;

// Copies ERR_ARG_WORDS words into the vector, so the checks can read them after the report
// returns; the checks compare against eight words.
void RecordingHook(u16 code, u16 category, const uword* words) {
    g_hook_calls.push_back({code, category, std::vector<uword>(words, words + ERR_ARG_WORDS)});
}

// Takes the console once first and drops it, so the result holds only this report's output; empty
// means it printed nothing.
std::string Report(u16 code, u16 category) {
    Console();
    ERR_ErrorReport(code, category);
    return Console();
}

// Categories print as 0 Undefined, 1 No Error, 3 Recoverable Error, 4 Warning, 5 Informational, 7
// Fatal; 8 and 12 print Unknown and 6 prints nothing. Category 9 takes the registered category:
// 35700 has 2, which prints Operator Intervention, while 35799 has no entry, keeps 9 and prints
// Unknown.
TEST(ErrReport, OutputPerCategory) {
    HOST_ConsoleCaptureBegin();
    ASSERT_EQ(0, ERR_ErrorListAdd(27, "Product", kProductList));
    struct Case {
        u16 code;
        u16 category;
        const char* printed;
    };
    const Case cases[] = {
        {35700, 3, "*** Unsolicited Message 35700 Recoverable Error \n\t[Product:Door open]\n"},
        {35700, 9, "*** Unsolicited Message 35700 Operator Intervention \n\t[Product:Door open]\n"},
        {35300, 0, "*** Unsolicited Message 35300 Undefined \n\t[Unknown:Unknown]\n"},
        {35700, 1, "*** Unsolicited Message 35700 No Error \n\t[Product:Door open]\n"},
        {35700, 4, "*** Unsolicited Message 35700 Warning \n\t[Product:Door open]\n"},
        {35700, 5, "*** Unsolicited Message 35700 Informational \n\t[Product:Door open]\n"},
        {35700, 7, "*** Unsolicited Message 35700 Fatal \n\t[Product:Door open]\n"},
        {35700, 12, "*** Unsolicited Message 35700 Unknown \n\t[Product:Door open]\n"},
        {35700, 8, "*** Unsolicited Message 35700 Unknown \n\t[Product:Door open]\n"},
        // A code missing from a registered group's list shows the group's name.
        {35799, 9, "*** Unsolicited Message 35799 Unknown \n\t[Product:Unknown]\n"},
        {12, 4, "*** Unsolicited Message 12 Warning \n\t[Unknown:Unknown]\n"},
        {35700, 6, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.printed, Report(c.code, c.category)) << c.code << " " << c.category;
    }
}

// The hook gets all three reports, the silent category-6 one included. Unpassed words arrive as 0,
// a text arrives as its pointer, and ERR_CAT_REGISTERED reaches the hook already replaced by
// 35701's registered 3.
TEST(ErrReport, TheHookGetsEveryReportLogOnlyIncluded) {
    HOST_ConsoleCaptureBegin();
    ASSERT_EQ(0, ERR_ErrorListAdd(27, "Product", kProductList));
    ERR_ReportHookSet(RecordingHook);

    EXPECT_EQ("", Report(35700, 6));
    ERR_ErrorReport(35701, ERR_CAT_REGISTERED, "front", 7);
    ERR_ErrorReport(35799, ERR_CAT_REGISTERED); // unknown: 9 stays 9

    ASSERT_EQ(3u, g_hook_calls.size());
    EXPECT_EQ(35700, g_hook_calls[0].code);
    EXPECT_EQ(6, g_hook_calls[0].category);
    EXPECT_EQ(std::vector<uword>(8, 0), g_hook_calls[0].words);
    EXPECT_EQ(35701, g_hook_calls[1].code);
    EXPECT_EQ(3, g_hook_calls[1].category);
    EXPECT_STREQ("front", reinterpret_cast<const char*>(g_hook_calls[1].words[0]));
    EXPECT_EQ(7u, g_hook_calls[1].words[1]);
    EXPECT_EQ(0u, g_hook_calls[1].words[2]);
    EXPECT_EQ(9, g_hook_calls[2].category);
}

// 33904 is ERR's own code, registered with category 7, so 9 prints Fatal. The int is right-aligned
// to five columns, a pfloat word prints thousandths (1234 as 1.234), and hex is lower-case in four
// columns.
TEST(ErrReport, DescriptionIsFilledFromTheArgumentWords) {
    BootErr();
    const std::string full = PrintedInTask([] {
        ERR_ErrorReport(ERR_TEST_ERROR, 9, "dec", -12345, "pflt", 1234, "long", 12345678, "hex",
                        0x89AB);
    });
    EXPECT_EQ("*** Unsolicited Message 33904 Fatal \n\t[ERR:Test: dec -12345 pflt 1.234 long "
              "12345678 hex 89ab]\n",
              full);

    // Words not passed read as 0 (a null text prints "<null>").
    const std::string partial = PrintedInTask([] { ERR_ErrorReport(ERR_TEST_ERROR, 9, "dec"); });
    EXPECT_EQ("*** Unsolicited Message 33904 Fatal \n\t[ERR:Test: dec     0 <null> 0.000 <null> 0 "
              "<null>    0]\n",
              partial);
}

// Given a handle from ERR_ParamErrorCreate, the report takes code and all eight words from it and
// drops the words passed with the report; the category still comes from the call. 2000 as a pfloat
// prints 2.000.
TEST(ErrReport, AHandleBringsItsOwnCodeAndWords) {
    BootErr();
    ERR_ReportHookSet(RecordingHook);
    const std::string printed = PrintedInTask([] {
        const u16 handle = ERR_ParamErrorCreate(ERR_TEST_ERROR, "a", 1, "b", 2000, "c", 3, "d", 4);
        ERR_ErrorReport(handle, ERR_CAT_WARNING, "ignored", 99);
    });
    EXPECT_EQ("*** Unsolicited Message 33904 Warning \n\t[ERR:Test: a     1 b 2.000 c 3 d    4]\n",
              printed);
    ASSERT_EQ(1u, g_hook_calls.size());
    EXPECT_EQ(ERR_TEST_ERROR, g_hook_calls[0].code);
    EXPECT_EQ(4u, g_hook_calls[0].words[7]);
}

TEST(ErrReport, LongTextsAreCutOrLeftUnformatted) {
    HOST_ConsoleCaptureBegin();
    // "Long %s " is 8 characters, so with 180 x's the description has 188, past the 180 at which
    // it is left unformatted.
    static const std::string long_description = "Long %s " + std::string(180, 'x');
    static const ErrorListEntry list[] = {
        {34000, "%s%s", 3},
        {34001, long_description.c_str(), 3},
        {0, nullptr, 0},
    };
    ASSERT_EQ(0, ERR_ErrorListAdd(10, "PRM", list));
    const std::string a(100, 'a');
    const std::string b(100, 'b');

    // The formatted text stops at 179 characters; the report's "%s" shows at
    // most 149 of them, as it does with any text.
    Console();
    // 100 a's and 100 b's through "%s%s" make 200, cut to 179; the report prints 149 of them: 100
    // a's and 49 b's.
    ERR_ErrorReport(34000, 3, a.c_str(), b.c_str());
    EXPECT_EQ("*** Unsolicited Message 34000 Recoverable Error \n\t[PRM:" + a +
                  std::string(49, 'b') + "]\n",
              Console());

    // A description of 180 characters or more is shown unformatted.
    ERR_ErrorReport(34001, 3, a.c_str());
    EXPECT_EQ("*** Unsolicited Message 34001 Recoverable Error \n\t[PRM:" +
                  long_description.substr(0, 149) + "]\n",
              Console());
}

// ---- Start-up failures and the error task ---------------------------------------------------

TEST(ErrInitFailures, SixteenAreKeptAndTheRestDropped) {
    // Each accepted code returns its index, 0 to 15; the seventeenth finds the list full, returns
    // 16 and is dropped.
    for (u16 i = 0; i < 17; ++i) {
        EXPECT_EQ(i < 16 ? i : 16, ERR_InitFailureAdd(static_cast<u16>(34000 + i))) << i;
    }
    // Indexes 16 to 19 still succeed but write code 0; code starts at 1 to show it was written.
    for (u8 i = 0; i < 20; ++i) {
        u16 code = 1;
        EXPECT_EQ(0, ERR_InitFailureGet(i, &code));
        EXPECT_EQ(i < 16 ? 34000 + i : 0, code) << int(i);
    }
}

// Nothing prints during start-up; once BootErr lets the tasks run, the error task prints the first
// sixteen as warnings with ERR's descriptions, alternating 33900 and 33905 as even and odd i added
// them.
TEST(ErrInitFailures, TheErrorTaskReportsThemAsWarningsOnceTasksRun) {
    static std::string during_startup;
    BootErr([] {
        for (u16 i = 0; i < 17; ++i) {
            ERR_InitFailureAdd(static_cast<u16>(33900 + (i % 2 == 0 ? 0 : 5)));
        }
        during_startup = HOST_ConsoleCaptureTake();
    });
    EXPECT_EQ(std::string::npos, during_startup.find("Unsolicited"));

    std::string expected;
    for (int i = 0; i < 16; ++i) {
        expected +=
            i % 2 == 0 ? "*** Unsolicited Message 33900 Warning \n\t[ERR:Description not found]\n"
                       : "*** Unsolicited Message 33905 Warning \n\t[ERR:Error group is invalid]\n";
    }
    EXPECT_EQ(expected, Console());

    // The task has ended; nothing more comes later.
    NU_TASK* tasks[16] = {};
    UNSIGNED count = 0;
    OnCpu([&] { count = NU_Task_Pointers(tasks, 16); });
    bool found = false;
    for (UNSIGNED i = 0; i < count; ++i) {
        char name[NU_MAX_NAME + 1] = {};
        DATA_ELEMENT status = 0xFF;
        OnCpu([&] {
            NU_Task_Information(tasks[i], name, &status, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr);
        });
        // Task names compare as eight characters, the six-letter name padded with two spaces.
        if (std::strcmp(name, "ERRTSK  ") == 0) {
            found = true;
            EXPECT_EQ(NU_FINISHED, status);
        }
    }
    EXPECT_TRUE(found);
    SIM_Advance(100);
    EXPECT_EQ("", Console());
}

TEST(ErrInitFailures, WithoutFailuresTheErrorTaskSaysNothing) {
    BootErr();
    SIM_Advance(10);
    EXPECT_EQ("", Console());
}

// ---- Start-up and caller names --------------------------------------------------------------

TEST(ErrInit, RegistersItselfAndItsErrors) {
    // ERR registers as subsystem 9 and lists its own codes in group 9: 33900 with category 3,
    // 33901, 33903 to 33905 with 7, and nothing for 33902.
    BootErr();
    SubsystemInfo info{};
    OnCpu([&] { PRD_SubsystemGetById(9, &info); });
    EXPECT_STREQ("ERR", info.code);
    EXPECT_STREQ("22-Jan-2004 Error Handling Subsystem", info.banner);
    EXPECT_EQ(1, info.major);
    EXPECT_EQ(58, info.minor);

    const u16 codes[] = {33900, 33901, 33903, 33904, 33905};
    const u32 categories[] = {3, 7, 7, 7, 7};
    for (int i = 0; i < 5; ++i) {
        u32 category = 0;
        const char* text = nullptr;
        EXPECT_EQ(0, ERR_ErrorInfoGet(codes[i], &text, &category)) << codes[i];
        EXPECT_EQ(categories[i], category) << codes[i];
    }
    EXPECT_EQ(ERR_DESCRIPTION_NOT_FOUND, ERR_ErrorInfoGet(33902, nullptr, nullptr));
}

NU_HISR g_hisr;
alignas(16) char g_hisr_stack[1024];
std::string g_kind, g_name;

void NameCaller() {
    char kind[8] = {};
    char name[NU_MAX_NAME + 1] = {};
    ERR_CallerNameGet(kind, name);
    g_kind = kind;
    g_name = name;
}

TEST(ErrInit, CallerNames) {
    BootErr([] {
        NameCaller();
        NU_Create_HISR(&g_hisr, "ERRHISR", NameCaller, 2, g_hisr_stack, sizeof g_hisr_stack);
    });
    EXPECT_EQ("Init", g_kind);
    EXPECT_EQ("Init", g_name);

    // Tasks that run before the first tick still count as start-up.
    InTask(NameCaller);
    EXPECT_EQ("Init", g_kind);

    // One tick ends the start-up phase, so the same task now reports as a task under its own name.
    SIM_Advance(1);
    InTask(NameCaller);
    EXPECT_EQ("Task", g_kind);
    EXPECT_EQ("TESTER", g_name);

    OnCpu([] { NU_Activate_HISR(&g_hisr); });
    EXPECT_EQ("HISR", g_kind);
    EXPECT_EQ("ERRHISR", g_name);

    OnCpu(NameCaller); // an interrupt routine is neither
    EXPECT_EQ("Unknown", g_kind);
    EXPECT_EQ("Unknown", g_name);
}

} // namespace
