// The processors in the booted firmware: start-up, the engine's loads and
// unloads, argument checks, busy and cancel, the finishing rules and the
// aborts.

#include <cstring>
#include <string>

#include "autoloader/mdhctp/mdhctp.h"
#include "framework/prd/prd.h"
#include "media/mdh/mdh_fixture.h"
#include "product/prdctp/prdctp.h"

namespace {

using namespace mdh_test;

// Lets simulated time pass until `done` holds (the engine's moves and waits
// take simulated time), or a bound well past any engine sequence.
template <typename F> void Until(F done) {
    for (int tick = 0; tick < 20000 && !done(); ++tick)
        firmware_test::Advance(1);
    Settle();
}

void UntilAnswered() {
    Until([] { return Finals() > 0; });
}

std::string KernelName(const char* name) {
    return std::string(name, strnlen(name, NU_MAX_NAME));
}

TEST(MdhInit, CreatesTheProcessorsTimerErrorsAndAborts) {
    Boot();
    const char* tasks[] = {"Cass", "Picker", "Fetcher", "LoadTb", "Engine", "UloadTb", "Ejector"};
    for (u16 p = 0; p < MDH_PROCESSORS_MAX; ++p) {
        const MDH_ProcessorData& d = MDH_Processors[p];
        CHAR name[NU_MAX_NAME + 1] = {};
        DATA_ELEMENT status = 0;
        UNSIGNED scheduled = 0, stack_size = 0, minimum = 0;
        OPTION priority = 0, preempt = 0;
        UNSIGNED slice = 0;
        VOID* stack = nullptr;
        ASSERT_EQ(NU_Task_Information(const_cast<NU_TASK*>(&d.task), name, &status, &scheduled,
                                      &priority, &preempt, &slice, &stack, &stack_size, &minimum),
                  NU_SUCCESS);
        EXPECT_EQ(std::string(name), tasks[p]);
        EXPECT_EQ(priority, 100);
        EXPECT_EQ(stack_size, p == 4 ? 4000u : 2000u);
        EXPECT_EQ(d.flags, MDH_FLAG_SIMULATION) << p;
        EXPECT_EQ(d.state, MDH_STATE_IDLE);
        EXPECT_EQ(d.abort_class, p == 0 ? MDH_ABORT_CLASS_SECONDARY : MDH_ABORT_CLASS_SYSTEM);
        EXPECT_EQ(KernelName(MDH_ProcessorTable[p].queue_name).size(), 8u);
    }
    EXPECT_EQ(MDH_Simulation, 1);

    u8 count = 0;
    const PRD_AbortEntry* table = PRD_AbortTableGet(&count);
    std::vector<u32> types;
    for (u8 i = 0; i < count; ++i) {
        if (std::strcmp(table[i].name, "MDH") == 0) {
            types.push_back(table[i].type);
            EXPECT_EQ(table[i].function, MDHUTIL_AbortCallback);
        }
    }
    EXPECT_EQ(types, (std::vector<u32>{0, 1, 19}));

    const char* text = nullptr;
    ASSERT_EQ(ERR_ErrorStringGet(40254, &text), 0);
    EXPECT_STREQ(text, "Media handler sequence attempted to use auto-retry on step that pointed "
                       "to a different step");
    const char* group = nullptr;
    EXPECT_EQ(ERR_SubsystemNameGet(40201, &group), 0);

    // The master timer counts every processor's countdown down each tick.
    MDHUTIL_TimerSet(3, 5);
    firmware_test::Advance(4);
    EXPECT_FALSE(MDHUTIL_TimerExpired(3));
    firmware_test::Advance(1);
    EXPECT_TRUE(MDHUTIL_TimerExpired(3));
}

// The manual machine's engine tables: the load clears the drum's record as it
// prepares (5308), prompts for the plate (5303, passed at once in
// simulation), reports the leading edge clamped (5306), takes the prompt down
// (5305) and reports the plate on (5307); the unload reports it off.
TEST(MdhEngine, LoadAndUnloadReportTheDrumAndAnswerOnce) {
    Boot();
    const u16 pool = PoolFree();
    constexpr u16 kEngine = 4;
    ASSERT_EQ(Send(nullptr, 7670, kEngine), 0);
    // Partly on while the load waits for the start button.
    Until([] { return !g_answers.empty() && Last().code == 5306; });
    EXPECT_TRUE(MDH_DrumPartiallyLoadedGet());
    EXPECT_FALSE(MDH_DrumLoadedGet());
    UntilAnswered();
    ASSERT_EQ(Codes(), (std::vector<u16>{5308, 5303, 5306, 5305, 5307, 1}));
    EXPECT_EQ(Last().params[0], kEngine);
    EXPECT_TRUE(MDH_DrumLoadedGet());
    EXPECT_FALSE(MDH_DrumPartiallyLoadedGet());
    ExpectOneAnswerAndPool(pool);

    // The unload waits for the plate to be taken off the table (prompt
    // 5304), which simulation does at once.
    g_answers.clear();
    ASSERT_EQ(Send(nullptr, 7672, kEngine), 0);
    UntilAnswered();
    EXPECT_EQ(Codes(), (std::vector<u16>{5304, 5305, 5308, 1}));
    EXPECT_FALSE(MDH_DrumLoadedGet());
    EXPECT_FALSE(MDH_DrumPartiallyLoadedGet());
    ExpectOneAnswerAndPool(pool);
}

TEST(MdhProcessors, InitsMarkInitialisedAndUnknownCodesAre40203) {
    Boot();
    ProductRestore();
    const u16 pool = PoolFree();
    // The fetcher is initialised by its Init with calibration.
    const u16 inits[] = {7301, 7402, 12802, 7502, 7669, 7801, 12901};
    for (u16 p = 0; p < MDH_PROCESSORS_MAX; ++p) {
        g_answers.clear();
        ASSERT_EQ(Send(nullptr, inits[p], p), 0);
        UntilAnswered();
        // The load table, the unload table and the ejector let the scheduler
        // start its next sequence on the way; the engine's init opens by
        // taking down any prompt left up.
        std::vector<u16> expected{1};
        if (p == 3 || p == 5 || p == 6)
            expected = {5316, 1};
        else if (p == 4)
            expected = {5305, 1};
        EXPECT_EQ(Codes(), expected) << p;
        EXPECT_TRUE(MDHCORE_FlagGet(p, MDH_FLAG_INITIALIZED)) << p;
    }
    g_answers.clear();
    ASSERT_EQ(Send(nullptr, 12801, 0), 0); // a fetcher code sent to the cassette unit
    Settle();
    EXPECT_EQ(Codes(), std::vector<u16>{40203});
    EXPECT_EQ(PoolFree(), pool);
}

// ---- Argument checks --------------------------------------------------------------------------

MDS_Arguments Plate() {
    MDS_Arguments a{};
    a.media_type = 4; // checked against the product's plate size range
    a.mainscan_mm = 800;
    a.subscan_mm = 1000;
    a.mainscan_um = 800000;
    a.subscan_um = 1000000;
    a.thickness = 300;
    a.load_method = MDS_LOAD_MANUAL;
    a.media_stacks = 1;
    return a;
}

struct ArgumentCase {
    const char* what;
    void (*change)(MDS_Arguments*);
    u16 expected; // 0: the handler runs
};

const ArgumentCase kArgumentCases[] = {
    {"valid", [](MDS_Arguments*) {}, 0},
    {"main-scan 0 mm", [](MDS_Arguments* a) { a->mainscan_mm = 0; }, 40625},
    {"main-scan huge", [](MDS_Arguments* a) { a->mainscan_mm = 65535; }, 40625},
    {"main-scan microns huge", [](MDS_Arguments* a) { a->mainscan_um = 0xFFFFFFFFu; }, 40625},
    {"sub-scan 0 microns", [](MDS_Arguments* a) { a->subscan_um = 0; }, 40626},
    {"sub-scan huge", [](MDS_Arguments* a) { a->subscan_mm = 9000; }, 40626},
    {"thickness 0", [](MDS_Arguments* a) { a->thickness = 0; }, 40627},
    {"unknown type 99, thickness 0",
     [](MDS_Arguments* a) {
         a->media_type = 99;
         a->thickness = 0;
     },
     40627},
    {"type 11 skips sizes",
     [](MDS_Arguments* a) {
         a->media_type = 11;
         a->mainscan_mm = 0;
     },
     0},
    {"automatic load from bay 0",
     [](MDS_Arguments* a) {
         a->load_method = MDS_LOAD_AUTOMATIC;
         a->scheduler_type = MDS_TYPE_LOAD;
         a->bay = 0;
     },
     40301},
    {"automatic load from bay 200",
     [](MDS_Arguments* a) {
         a->load_method = MDS_LOAD_AUTOMATIC;
         a->scheduler_type = MDS_TYPE_LOAD;
         a->bay = 200;
     },
     40301},
    {"automatic load from bay 4",
     [](MDS_Arguments* a) {
         a->load_method = MDS_LOAD_AUTOMATIC;
         a->scheduler_type = MDS_TYPE_LOAD;
         a->bay = 4;
     },
     0},
};

TEST(MdhArguments, RefusedBeforeTheHandlerRuns) {
    Boot();
    const u16 pool = PoolFree();
    // A machine with the autoloader and the four-bay cassette unit.
    PRDCTPUTIL_OptionBitSet(PRD_OPT_AUTOLOADER, true);
    PRDCTPUTIL_OptionBitSet(PRD_OPT_MCU, true);
    u8 bays = 0;
    ASSERT_EQ(PRD_CassetteBaysMaxCountGet(&bays), 0);
    ASSERT_EQ(bays, 4);
    for (const ArgumentCase& c : kArgumentCases) {
        MDS_Arguments a = Plate();
        c.change(&a);
        g_answers.clear();
        ASSERT_EQ(Send(&a, 7401), 0);
        Settle();
        const u16 expected = c.expected;
        ASSERT_EQ(g_answers.size(), 1u) << c.what;
        EXPECT_EQ(Last().type == MSG_TYPE_STATE ? 0 : Last().code, expected) << c.what;
    }
    EXPECT_EQ(PoolFree(), pool);

    // A manual load forgets its bay; a null record runs unchecked.
    MDS_Arguments a = Plate();
    a.bay = 3;
    g_answers.clear();
    ASSERT_EQ(Send(&a, 7401), 0);
    Settle();
    EXPECT_EQ(a.bay, 0);
    ASSERT_EQ(Send(nullptr, 7401), 0);
    Settle();
    EXPECT_EQ(Codes(), (std::vector<u16>{1, 1}));
}

// Tag groups by media type: each type checks its own tags, in order.
TEST(MdhArguments, MediaTypesCheckTheirOwnLimitTags) {
    Boot();
    // Types checked by tag pass whatever the product says about the tags it
    // does not list; types 11, 12 and 18 are not size-checked at all.
    for (u32 type : {1u, 2u, 3u, 6u, 9u, 10u, 11u, 12u, 17u, 18u}) {
        MDS_Arguments a = Plate();
        a.media_type = type;
        u16 expected = 0;
        if (type != 11 && type != 12 && type != 18) {
            const u32 first = type == 2 || type == 3 ? 7 : type == 10 ? 13 : 1;
            for (u32 t = 0; t < 4 && expected == 0; ++t) {
                const s32 value = t < 2 ? a.mainscan_mm : a.subscan_mm;
                expected = ERR_ParamErrorCodeGet(PRD_LimitCheck(first + t, value));
            }
        }
        g_answers.clear();
        ASSERT_EQ(Send(&a, 7401), 0);
        Settle();
        ASSERT_EQ(g_answers.size(), 1u);
        EXPECT_EQ(Last().type == MSG_TYPE_STATE ? 0 : Last().code, expected) << type;
    }
}

// ---- Busy, cancel and cycle test ---------------------------------------------------------------

void Nap() {
    NU_Sleep(10);
}

const MDH_SequenceStep kSlowTable[] = {
    {"Test: slow step", Step<0>, MDH_STEP_NONE, MDH_STEP_NONE, MDH_POLICY_SUSPEND},
    {"Test: End", nullptr, MDH_STEP_NONE, MDH_STEP_NONE, 0},
};

TEST(MdhProcessors, BusyCancelAndCycleTest) {
    Boot(kSlowTable);
    const u16 pool = PoolFree();
    g_steps[0].also = Nap;
    EXPECT_EQ(MDHCORE_TaskCancel(kP), MDH_ERR_NOT_EXECUTING);
    EXPECT_EQ(MDHCORE_CycleTestEnable(), 0);
    EXPECT_EQ(MDH_CycleTest, 1);

    ASSERT_EQ(Send(nullptr), 0);
    Settle();
    EXPECT_EQ(MDH_Processors[kP].state, MDH_STATE_RUNNING);
    EXPECT_EQ(Send(nullptr), MDH_ERR_BUSY);
    EXPECT_EQ(MDHCORE_TaskCancel(kP), MDH_ERR_CANNOT_CANCEL);
    EXPECT_EQ(MDHCORE_CycleTestDisable(), MDH_ERR_CYCLE_TEST);
    firmware_test::Advance(10);
    EXPECT_EQ(Codes(), std::vector<u16>{1});

    MDS_Arguments a{};
    a.media_type = 11;
    g_answers.clear();
    ASSERT_EQ(Send(&a), 0);
    Settle();
    EXPECT_EQ(MDHCORE_TaskCancel(kP), 0);
    EXPECT_TRUE(MDHCORE_CancelRequested(kP));
    firmware_test::Advance(10);
    EXPECT_EQ(Codes(), std::vector<u16>{1});
    EXPECT_EQ(MDHCORE_CycleTestDisable(), 0);
    EXPECT_EQ(PoolFree(), pool);
}

// ---- Finishing ----------------------------------------------------------------------------------

u32 g_flags_to_set = 0;
void SetFlags() {
    MDHCORE_FlagSet(kP, g_flags_to_set, true);
}

const MDH_SequenceStep kOneStep[] = {
    {"Test: one", Step<0>, MDH_STEP_NONE, MDH_STEP_NONE, MDH_POLICY_SUSPEND},
    {"Test: End", nullptr, MDH_STEP_NONE, MDH_STEP_NONE, 0},
};

struct FinishCase {
    u32 flags;
    std::vector<u16> codes;
    u16 error; // parameter 0 of the control message
};

TEST(MdhFinishing, FlagsDecideTheAnswer) {
    const FinishCase cases[] = {
        {MDH_FLAG_RELEASED | MDH_FLAG_CANCELLED, {5313}, 40213},
        {MDH_FLAG_CANCELLED, {5311}, 40212},
        {MDH_FLAG_BAY_EMPTY, {5312}, 40302},
        {MDH_FLAG_ABORTED | MDH_FLAG_RELEASED, {5312}, 40228},
        {MDH_FLAG_CONTROL_ABORT, {5313}, 40213}, // handled as a release
    };
    Boot(kOneStep);
    const u16 pool = PoolFree();
    g_steps[0].also = SetFlags;
    for (const FinishCase& c : cases) {
        g_flags_to_set = c.flags;
        g_answers.clear();
        ASSERT_EQ(Send(nullptr), 0);
        Settle();
        EXPECT_EQ(Codes(), c.codes) << c.flags;
        EXPECT_EQ(Last().params[0], c.error) << c.flags;
        EXPECT_EQ(MDH_Processors[kP].flags & ~MDH_FLAG_SIMULATION, 0u);
        EXPECT_EQ(Finals(), 1);
    }
    EXPECT_EQ(PoolFree(), pool);
}

u16 g_handler_code = 0;
int g_handler_calls = 0;
bool FailingHandler(MsgRecord* msg) {
    MSG_CmdCodeGet(msg, &g_handler_code);
    ++g_handler_calls;
    return false;
}

bool SucceedingHandler(MsgRecord*) {
    return true;
}

TEST(MdhFinishing, AFailureWithoutErrorIsNeverASuccess) {
    Boot();
    MDH_ProcessorTable[kP].handler = FailingHandler;
    ASSERT_EQ(Send(nullptr), 0);
    Settle();
    EXPECT_EQ(Codes(), std::vector<u16>{40201});
    EXPECT_EQ(g_handler_calls, 1);
}

// ---- Aborts -------------------------------------------------------------------------------------

struct AbortCase {
    u32 abort_class;
    u32 type;
    u32 code;
    u16 pending;
};

TEST(MdhAborts, ClassesPickTheirAbortCodes) {
    Boot();
    const AbortCase cases[] = {
        {MDH_ABORT_CLASS_SYSTEM, PRD_ABORT_SYSTEM, 35001, 35001},
        {MDH_ABORT_CLASS_SYSTEM, PRD_ABORT_SECONDARY, 35002, 0},
        {MDH_ABORT_CLASS_SECONDARY, PRD_ABORT_SYSTEM, 35001, 0},
        {MDH_ABORT_CLASS_SECONDARY, PRD_ABORT_SECONDARY, 35002, 35002},
        {MDH_ABORT_CLASS_BOTH, PRD_ABORT_SECONDARY, 35002, 35002},
        {MDH_ABORT_CLASS_BOTH, PRD_ABORT_SYSTEM, 35001, 35001},
    };
    for (const AbortCase& c : cases) {
        MDHUTIL_AbortCallback(PRD_ABORT_SYSTEM, 0);
        MDHUTIL_AbortCallback(PRD_ABORT_SECONDARY, 0);
        MDH_Processors[kP].abort_class = c.abort_class;
        MDHUTIL_AbortCallback(c.type, c.code);
        EXPECT_EQ(MDH_Processors[kP].pending_abort, c.pending) << c.abort_class << " " << c.type;
        EXPECT_EQ(MDH_Processors[kP].user_abort, 0);
    }
    // Class 3 prefers the system abort over the secondary one.
    MDHUTIL_AbortCallback(PRD_ABORT_SECONDARY, 35002);
    MDHUTIL_AbortCallback(PRD_ABORT_SYSTEM, 35001);
    EXPECT_EQ(MDH_Processors[kP].pending_abort, 35001);
    // The user abort overrides every class, and clearing it gives the
    // system codes back.
    MDHUTIL_AbortCallback(PRD_ABORT_USER, MDH_USER_ABORT_CODE);
    for (const MDH_ProcessorData& d : MDH_Processors) {
        EXPECT_EQ(d.pending_abort, MDH_USER_ABORT_CODE);
        EXPECT_EQ(d.user_abort, 1);
    }
    MDHUTIL_AbortCallback(PRD_ABORT_USER, 0);
    EXPECT_EQ(MDH_Processors[kP].pending_abort, 35001);
    EXPECT_EQ(MDH_Processors[kP].user_abort, 0);
}

TEST(MdhAborts, SimulationIgnoresSystemAbortsButNotTheUserAbort) {
    Boot(kOneStep);
    const u16 pool = PoolFree();
    MDHUTIL_AbortCallback(PRD_ABORT_SYSTEM, 35001);
    EXPECT_FALSE(MDHCORE_AbortCheck(kP));
    ASSERT_EQ(Send(nullptr), 0);
    Settle();
    EXPECT_EQ(Codes(), std::vector<u16>{1});

    // Without simulation the system abort stops the step; the suspend
    // offers resume, cancel and release, less those without a table.
    MDH_Simulation = 0;
    MDHCORE_FlagSet(kP, MDH_FLAG_SIMULATION, false);
    g_answers.clear();
    g_trace.clear();
    ASSERT_EQ(Send(nullptr), 0);
    Settle();
    ASSERT_EQ(Codes(), std::vector<u16>{5314});
    EXPECT_EQ(Last().params[0], 35001u);
    EXPECT_EQ(Last().params[1], MDH_BUTTON_RESUME);
    EXPECT_TRUE(g_trace.empty());
    MDHUTIL_AbortCallback(PRD_ABORT_SYSTEM, 0);
    ASSERT_EQ(MDHCORE_SuspendResume(kP), 0);
    Settle();
    EXPECT_EQ(Codes(), (std::vector<u16>{5314, 5315, 1}));

    // The user abort applies even in simulation.
    MDH_Simulation = 1;
    MDHCORE_FlagSet(kP, MDH_FLAG_SIMULATION, true);
    MDHUTIL_AbortCallback(PRD_ABORT_USER, MDH_USER_ABORT_CODE);
    EXPECT_TRUE(MDHCORE_AbortCheck(kP));
    u16 error = 0;
    u32 buttons = 0;
    MDHCORE_ErrorGet(kP, &error, &buttons);
    EXPECT_EQ(error, MDH_ERR_ABORTED);
    EXPECT_EQ(buttons, MDH_BUTTON_RESUME | MDH_BUTTON_RELEASE);
    MDHUTIL_AbortCallback(PRD_ABORT_USER, 0);
    MDHCORE_ErrorSet(kP, 0, 0);
    EXPECT_EQ(PoolFree(), pool);
}

TEST(MdhAborts, APendingAbortExplainsAFailureButNeverFailsASuccess) {
    Boot();
    MDHUTIL_AbortCallback(PRD_ABORT_USER, MDH_USER_ABORT_CODE);
    MDH_ProcessorTable[kP].handler = SucceedingHandler;
    ASSERT_EQ(Send(nullptr), 0);
    Settle();
    EXPECT_EQ(Codes(), std::vector<u16>{1});

    // A failure is answered with the abort, or with the system status
    // error when there is one.
    u16 system = 0;
    PRD_SystemStatusErrorGet(&system);
    MDH_ProcessorTable[kP].handler = FailingHandler;
    g_answers.clear();
    ASSERT_EQ(Send(nullptr), 0);
    Settle();
    EXPECT_EQ(Codes(), std::vector<u16>{system != 0 ? system : MDH_USER_ABORT_CODE});
    MDHUTIL_AbortCallback(PRD_ABORT_USER, 0);
}

TEST(MdhAborts, AControlAbortCallsTheHandlerAgainAndEndsReleased) {
    Boot();
    MDH_ProcessorTable[kP].handler = [](MsgRecord* msg) {
        FailingHandler(msg);
        if (g_handler_calls == 1)
            MDHCORE_FlagSet(kP, MDH_FLAG_CONTROL_ABORT, true);
        return true;
    };
    ASSERT_EQ(Send(nullptr), 0);
    Settle();
    EXPECT_EQ(g_handler_calls, 2);
    EXPECT_EQ(g_handler_code, MDH_CMD_CONTROL_ABORT);
    EXPECT_EQ(Codes(), std::vector<u16>{5313});
}

} // namespace
