// The image state tables: names as stored and every link resolved to its state; the choice of
// the next state from the step result and the events; machine reset; magic numbers; the state
// messages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/msg/msg.h"
#include "support/firmware.h"
#include "workstation/mic/mic_steps.h"

namespace {

// Tests the three image state tables, the state machine's choice and stepping, machine reset,
// magic numbers and the state messages. Table rows are compared with hand-written Rows: each link
// function is turned into a state number by asking F_StateNextResolve where it leads from that
// row. The machine tests set a few MIC_StateMachine fields and check what F_StateNextChoose or
// F_StateMachineProcess does with them. A small three-state table runs steps that return the
// global g_step_result, which each test sets before a pass. The magic-number test points g_mic at
// a local task array and clears it again at the end.
constexpr int NONE = -1;

// One row as the tables are read: name, next, next on error, alternative mask and target,
// conditional. Targets are state numbers; NONE is no link.
struct Row {
    const char* name;
    int next;
    int error;
    // Unlike the three link fields, the mask is compared as stored, not resolved.
    u32 alternative_mask;
    int alt;
    u8 conditional;
};

// clang-format off
const std::vector<Row> FLUSH = {
    {"Plot stop",           1,    9,    0, NONE, 0},
    {"Plot init",           2,    9,    0, NONE, 0},
    {"MDH init",            3,    9,    0, NONE, 0},
    {"Media check",         4,    6,    0, NONE, 1},
    {"Donor check",         5,    9,    0, NONE, 0},
    {"Receiver check",      6,    9,    0, NONE, 0},
    {"Unload check",        7,    9,    0, NONE, 0},
    {"Plot init check",     8,    9,    0, NONE, 0},
    {"Finish",              NONE, 9,    0, NONE, 0},
    {"Failed: Query Error", 10,   8,    0, NONE, 1},
    {"Failed: suspend",     0,    8,    0, NONE, 0},
};

// The cancel rows from 14 to 21 run in a chain, each leading to the row after it, and the last
// leads back to Finish at 11. States 1 to 10 enter that chain through their alternative link.
const std::vector<Row> PLATE = {
    {"Media check",          1,    4,    0,   NONE, 1},
    {"Donor check",          2,    12,   0x4, 15,   0},
    {"Receiver check",       3,    12,   0x4, 16,   0},
    {"Carrier check",        4,    12,   0x4, 17,   0},
    {"Reschedule check",     5,    12,   0x4, 18,   0},
    {"Preload",              6,    12,   0x4, 18,   0},
    {"Load",                 7,    12,   0x4, 18,   0},
    {"Plot",                 8,    12,   0x4, 18,   0},
    {"Post Plot check",      9,    12,   0x4, 18,   0},
    {"Unload",               10,   12,   0x4, 18,   0},
    {"Post Unload",          11,   12,   0x4, 18,   0},
    {"Finish",               NONE, 12,   0,   NONE, 0},
    {"Error: suspend",       13,   13,   0,   NONE, 0},
    {"Error: wait cancel",   14,   13,   0,   NONE, 0},
    {"Media check cancel",   15,   18,   0,   NONE, 1},
    {"Preload donor cancel", 16,   16,   0,   NONE, 0},
    {"Preload rec cancel",   17,   17,   0,   NONE, 0},
    {"Preload carrier",      18,   18,   0,   NONE, 0},
    {"Load cancel",          19,   19,   0,   NONE, 0},
    {"Reschedule cancel",    20,   20,   0,   NONE, 0},
    {"Plot cancel",          21,   21,   0,   NONE, 0},
    {"Unload cancel",        11,   11,   0,   NONE, 0},
};

// As in PLATE, the cancel rows from 14 on form a chain, and its last row, "Unload rec cancel",
// returns to Finish at 11.
const std::vector<Row> PROOF = {
    {"Media check",          1,    12,   0x4, 15,   0},
    {"Donor check",          2,    12,   0x4, 15,   0},
    {"Receiver check",       3,    12,   0x4, 16,   0},
    {"Carrier check",        4,    12,   0x4, 17,   0},
    {"Load Carrier",         5,    12,   0x4, 18,   0},
    {"Load Receiver",        6,    12,   0x4, 19,   0},
    {"Load Donor",           7,    12,   0x4, 20,   0},
    {"Plot",                 8,    12,   0x4, 20,   0},
    {"Post Plot check",      9,    12,   0x4, 20,   0},
    {"Unload Donor",         10,   12,   0x4, 22,   0},
    {"Unload Receiver",      11,   12,   0x4, 23,   0},
    {"Finish",               NONE, 12,   0,   NONE, 0},
    {"Error: suspend",       13,   13,   0,   NONE, 0},
    {"Error: wait cancel",   14,   13,   0,   NONE, 0},
    {"Preload media cancel", 15,   15,   0,   NONE, 0},
    {"Preload donor cancel", 16,   16,   0,   NONE, 0},
    {"Preload rec cancel",   17,   17,   0,   NONE, 0},
    {"Preload carrier",      18,   18,   0,   NONE, 0},
    {"Load carrier cancel",  19,   19,   0,   NONE, 0},
    {"Load reciever cancel", 20,   20,   0,   NONE, 0},
    {"Load donor cancel",    21,   21,   0,   NONE, 0},
    {"Plot cancel",          22,   22,   0,   NONE, 0},
    {"Unload donor cancel",  23,   23,   0,   NONE, 0},
    {"Unload rec cancel",    11,   11,   0,   NONE, 0},
};
// clang-format on

int Index(const MIC_StateEntry* table, const MIC_StateEntry* entry) {
    // Pointer difference gives the row position; a null entry becomes NONE so that an unresolved
    // link compares equal to a NONE in the expected rows.
    return entry == nullptr ? NONE : static_cast<int>(entry - table);
}

// Resolution is done from the row's own position, because markers such as MICIMAGE_StatePrev and
// MICIMAGE_StateNext mean different rows depending on where they are used.
int Resolve(const MIC_StateEntry* table, int from, MIC_StepFunction link) {
    return Index(table, F_StateNextResolve(table, &table[from], link));
}

// Pairs a firmware table with its expected rows and a label used in failure messages.
struct Table {
    const char* what;
    const MIC_StateEntry* table;
    const std::vector<Row>* rows;
};

const Table TABLES[] = {
    {"flush", MIC_FlushTable, &FLUSH},
    {"plate", MIC_PlateTable, &PLATE},
    {"proof", MIC_ProofTable, &PROOF},
};

// The row count comes from walking to the sentinel entry with a null name; the ASSERT stops the
// test before rows beyond the shorter list are indexed.
TEST(MicStateTables, NamesAndLinksResolveToTheirStates) {
    for (const Table& t : TABLES) {
        const auto& rows = *t.rows;
        std::size_t count = 0;
        while (t.table[count].name != nullptr)
            ++count;
        ASSERT_EQ(count, rows.size()) << t.what;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const MIC_StateEntry& e = t.table[i];
            const Row& r = rows[i];
            const std::string where = std::string(t.what) + " state " + std::to_string(i);
            EXPECT_STREQ(e.name, r.name) << where;
            ASSERT_NE(e.step, nullptr) << where;
            const int n = static_cast<int>(i);
            EXPECT_EQ(Resolve(t.table, n, e.next), r.next) << where;
            EXPECT_EQ(Resolve(t.table, n, e.next_on_error), r.error) << where;
            EXPECT_EQ(e.alternative_mask, r.alternative_mask) << where;
            EXPECT_EQ(Resolve(t.table, n, e.alternative_next), r.alt) << where;
            EXPECT_EQ(e.conditional, r.conditional) << where;
            // A link never stands for nothing where a step can take it.
            if (e.step != MICIMAGE_Exit) {
                EXPECT_NE(r.next, NONE) << where;
            }
        }
        // Exactly one finish, and it ends the command rather than running.
        int finishes = 0;
        // Counts the rows that run MICIMAGE_Exit; for each table that is only the Finish row,
        // whose expected next is NONE.
        for (std::size_t i = 0; i < count; ++i)
            finishes += t.table[i].step == MICIMAGE_Exit ? 1 : 0;
        EXPECT_EQ(finishes, 1) << t.what;
    }
}

TEST(MicStateTables, OnlyWaitCancelRetriesItselfOnFailure) {
    // A step that keeps failing in its own state would spin the task; only "Error: wait
    // cancel" does, and the stepping pass delays that retry.
    for (const Table& t : TABLES) {
        for (int i = 0; t.table[i].name != nullptr; ++i) {
            // The finish row is skipped, so its error link plays no part in this check.
            if (t.table[i].step == MICIMAGE_Exit) {
                continue;
            }
            // For example, plate row 13 has error link 13 and counts as self; plate row 12 leads
            // to 13 and does not.
            const bool self = Resolve(t.table, i, t.table[i].next_on_error) == i;
            EXPECT_EQ(self, std::string(t.table[i].name) == "Error: wait cancel")
                << t.what << " " << t.table[i].name;
        }
    }
}

// F_StateNextResolve returns null for StatePrev from the first row, StateNext from the last row
// (21 in the 22-row plate table) and a null link; from row 5, StatePrev gives row 4.
TEST(MicStateTables, LinkMarkersAtTheTableEdgesGiveNoState) {
    const MIC_StateEntry* plate = MIC_PlateTable;
    EXPECT_EQ(F_StateNextResolve(plate, &plate[0], MICIMAGE_StatePrev), nullptr);
    EXPECT_EQ(F_StateNextResolve(plate, &plate[5], MICIMAGE_StatePrev), &plate[4]);
    EXPECT_EQ(F_StateNextResolve(plate, &plate[21], MICIMAGE_StateNext), nullptr);
    EXPECT_EQ(F_StateNextResolve(plate, &plate[0], nullptr), nullptr);
    // A step that no state runs.
    EXPECT_EQ(F_StateNextResolve(MIC_FlushTable, &MIC_FlushTable[0], MICIMAGE_Plot), nullptr);
    // A step shared by two states resolves to the first.
    EXPECT_EQ(F_StateNextResolve(plate, &plate[13], MICIMAGE_MediaCheck), &plate[0]);
}

// Each case sets the current plate state, the last step result and the pending events, then names
// the state that should be chosen. The cases fix the priority: an error result takes the error
// link before anything else, a cancel event in the alternative mask comes next, and the next link
// is taken last and only once its event has arrived.
TEST(MicStateMachine, ChoosesErrorLinkThenAlternativeThenNext) {
    struct Case {
        const char* what;
        int current; // plate state, NONE before the first step
        u16 result;
        u32 events;
        int chosen;
    };
    // Traced: state 1 with events 0x84 holds both the awaited 0x80 and the cancel bit 0x4, so it
    // goes to alternative 15; with result 39000 added, it goes to the error link 12 instead.
    const Case cases[] = {
        {"first step", NONE, 0, 0, 0},
        {"mask 0 goes on at once", 0, 0, 0, 1},
        {"condition false takes the error link", 0, MIC_ERR_CONDITION_FALSE, 0, 4},
        {"waiting for its event", 1, 0, 0x40, NONE},
        {"event arrived", 1, 0, 0x80, 2},
        {"cancel takes the alternative", 1, 0, 0x4, 15},
        {"cancel wins over the event", 1, 0, 0x84, 15},
        {"error wins over a cancel", 1, 39000, 0x84, 12},
        {"load goes on once started", 6, 0, 0x800000, 7},
        {"unload goes on to post unload", 9, 0, 0x100, 10},
        {"post unload ends the job", 10, 0, 0, 11},
        {"wait cancel failing retries itself", 13, 39000, 0, 13},
    };
    for (const Case& c : cases) {
        // A fresh zeroed machine for each case, so only the four fields set below affect the
        // choice.
        MIC_StateMachine m{};
        m.table = MIC_PlateTable;
        m.current = c.current == NONE ? nullptr : &MIC_PlateTable[c.current];
        m.state_result = c.result;
        m.events = c.events;
        EXPECT_EQ(Index(MIC_PlateTable, F_StateNextChoose(&m)), c.chosen) << c.what;
    }
}

// Steps of a small table that answer what the test tells them.
u16 g_step_result = 0;
// StepAnswer and StepCleanup return the same value but are separate functions, because links name
// states by their step; StepCleanup as Answer's error link therefore resolves to row 1.
u16 StepAnswer(u32, MIC_TaskParams*) {
    return g_step_result;
}
u16 StepCleanup(u32, MIC_TaskParams*) {
    return g_step_result;
}

// clang-format off
const MIC_StateEntry STEPPED[] = {
    {"Answer",  StepAnswer,    0x10, 0, MICIMAGE_StateNext, StepCleanup,   0, nullptr, 0},
    {"Cleanup", StepCleanup,   0,    0, MICIMAGE_Exit,      MICIMAGE_Exit, 0, nullptr, 0},
    {"Finish",  MICIMAGE_Exit, 0,    0, nullptr,            nullptr,       0, nullptr, 0},
    {nullptr,   nullptr,       0,    0, nullptr,            nullptr,       0, nullptr, 0},
};
// clang-format on

struct Stepped {
    // The task points back at its machine, and the machine runs the STEPPED table. The semaphore
    // is created with a count of 1 before any pass.
    MIC_StateMachine machine{};
    MIC_TaskParams task{};
    Stepped() {
        EXPECT_EQ(NU_Create_Semaphore(&machine.semaphore, "MICSS00", 1, NU_FIFO), NU_SUCCESS);
        machine.table = STEPPED;
        task.machine = &machine;
    }
    // One pass; answers whether it asked for another.
    bool Pass() {
        u8 wake = 0;
        F_StateMachineProcess(&machine, &task, &wake);
        return wake != 0;
    }
    // Row number of the current state, or NONE while no state has been entered.
    int Current() const { return Index(STEPPED, machine.current); }
};

// The first pass starts from no current state, enters row 0, runs Answer and asks for another
// pass. The second finds Answer's event missing and neither steps nor wakes.
TEST(MicStateMachine, AStepRunsOnceAndTheFirstErrorIsTheJobsResult) {
    Stepped s;
    g_step_result = 0;
    EXPECT_TRUE(s.Pass());
    EXPECT_EQ(s.Current(), 0);
    // Waiting for its event: no step, no wake-up.
    EXPECT_FALSE(s.Pass());
    EXPECT_EQ(s.Current(), 0);

    // A failure is kept; the next one only warns.
    Stepped f;
    // The first pass runs Answer, which fails with 39001, and that becomes the job's result. The
    // second pass follows the error link to Cleanup, and Cleanup's 39002 replaces only
    // state_result.
    g_step_result = 39001;
    EXPECT_TRUE(f.Pass());
    EXPECT_EQ(f.machine.final_result, 39001);
    g_step_result = 39002;
    EXPECT_TRUE(f.Pass());
    EXPECT_EQ(f.Current(), 1);
    EXPECT_EQ(f.machine.state_result, 39002);
    EXPECT_EQ(f.machine.final_result, 39001);

    // A false condition takes the error link but is never the job's result.
    Stepped c;
    // MIC_ERR_CONDITION_FALSE moves to Cleanup just as an error does, yet final_result stays 0.
    g_step_result = MIC_ERR_CONDITION_FALSE;
    EXPECT_TRUE(c.Pass());
    g_step_result = 0;
    EXPECT_TRUE(c.Pass());
    EXPECT_EQ(c.Current(), 1);
    EXPECT_EQ(c.machine.final_result, 0);
}

// For a proof-donor task whose previous task is still set, a pass starts nothing: the current
// state stays null and no wake is asked for. Clearing previous lets the next pass enter row 0.
TEST(MicStateMachine, AProofWaitsForTheImagesStartedBeforeIt) {
    Stepped s;
    MIC_TaskParams earlier{};
    s.task.params.MediaType = MIC_MEDIA_PROOF_DONOR;
    s.task.previous = &earlier;
    EXPECT_FALSE(s.Pass());
    EXPECT_EQ(s.machine.current, nullptr);
    s.task.previous = nullptr;
    EXPECT_TRUE(s.Pass());
    EXPECT_EQ(s.Current(), 0);
}

// Every field and media flag is set to a non-default value, so each EXPECT below shows that reset
// cleared it; magic alone keeps its 77.
TEST(MicStateMachine, ResetFreesTheMachineButKeepsItsMagicNumber) {
    MIC_MediaFlags flags{};
    MIC_StateMachine m{};
    ASSERT_EQ(NU_Create_Semaphore(&m.semaphore, "MICSS00", 1, NU_FIFO), NU_SUCCESS);
    m.media_flags = &flags;
    m.table = MIC_FlushTable;
    m.current = &MIC_FlushTable[3];
    m.final_result = 39000;
    m.state_result = 39000;
    m.events = 0xFFFFFFFF;
    m.suspend_id = 3;
    m.suspend_answer_event = 0x2;
    m.plot_command_running = 1;
    m.rescheduled = 1;
    m.magic = 77;
    flags.plate_loaded = 1;
    flags.preunload_instance = 9;
    flags.eject_requested = 1;

    EXPECT_EQ(F_StateMachineReset(&m), 0);
    EXPECT_EQ(m.table, nullptr);
    EXPECT_EQ(m.current, nullptr);
    EXPECT_EQ(m.final_result, 0);
    EXPECT_EQ(m.state_result, 0);
    EXPECT_EQ(m.events, 0u);
    EXPECT_EQ(m.suspend_id, 0);
    EXPECT_EQ(m.suspend_answer_event, 0u);
    EXPECT_EQ(m.plot_command_running, 0);
    EXPECT_EQ(m.rescheduled, 0);
    EXPECT_EQ(m.magic, 77);
    EXPECT_EQ(flags.plate_loaded, 0);
    EXPECT_EQ(flags.preunload_instance, 0);
    EXPECT_EQ(flags.eject_requested, 0);
    // The semaphore was given back.
    EXPECT_EQ(NU_Obtain_Semaphore(&m.semaphore, NU_NO_SUSPEND), NU_SUCCESS);

    // A null machine is refused with an error code rather than returning 0.
    EXPECT_EQ(F_StateMachineReset(nullptr), MIC_ERR_MACHINES_POINTER);
}

// The task array has a gap at index 1, and the counter starts at 0. Because a holds 0 and b holds
// 1, the first number handed out is 2, and the next is 3.
TEST(MicMagicNumber, SkipsNumbersInUseAndWrapsAfter255) {
    MIC_StateMachine a{}, b{};
    a.magic = 0;
    b.magic = 1;
    MIC_TaskParams tasks[3]{};
    tasks[0].machine = &a;
    tasks[2].machine = &b;
    g_mic.tasks = tasks;
    g_mic.task_count = 3;
    g_mic.magic_counter = 0;
    EXPECT_EQ(MICUTIL_MagicNumberGet(), 2);
    EXPECT_EQ(MICUTIL_MagicNumberGet(), 3);
    // Calls for 4 through 254 move the counter on, so the following call returns 255.
    for (int i = 4; i < 255; ++i)
        MICUTIL_MagicNumberGet();
    EXPECT_EQ(MICUTIL_MagicNumberGet(), 255);
    // After 255 comes 0, which a and then b carry.
    EXPECT_EQ(MICUTIL_MagicNumberGet(), 2);
    // A machine no task points at does not hold its number.
    tasks[0].machine = nullptr;
    a.magic = 3;
    // The counter goes on from 2 to 3; a still carries 3, but no task points at a now, so 3 is
    // handed out.
    EXPECT_EQ(MICUTIL_MagicNumberGet(), 3);
    // Resets the global task list so that later tests do not see this stack array.
    g_mic.tasks = nullptr;
    g_mic.task_count = 0;
}

TEST(MicStateMessages, EachReaderGetsWhatItsBuilderPut) {
    // The firmware is booted first, and the arguments pointer is only carried through a message
    // and compared, never read.
    firmware_test::Boot();
    MDS_Arguments* arguments = reinterpret_cast<MDS_Arguments*>(0x1000);
    u8 running = 0, loaded = 0;

    MsgRecord* m = nullptr;
    ASSERT_EQ(MICUTIL_MsgEventBuild(&m, 200, 0x80000004), 0);
    u8 magic = 0;
    u32 events = 0;
    // The event message round-trips magic 200 and events 0x80000004 unchanged.
    EXPECT_EQ(MICUTIL_MsgEventParse(m, &magic, &events), 0);
    EXPECT_EQ(magic, 200);
    EXPECT_EQ(events, 0x80000004u);
    // Another state is refused by each of the other readers.
    u16 code = 0;
    u32 group = 0, action = 0;
    EXPECT_EQ(MICUTIL_MsgErrorParse(m, &magic, &code), MIC_ERR_STATE_TYPE);
    EXPECT_EQ(MICUTIL_MsgStateParse(m, &magic, &code), MIC_ERR_STATE_TYPE);
    EXPECT_EQ(MICUTIL_MsgGroupParse(m, &group, &events, &action), MIC_ERR_STATE_TYPE);
    EXPECT_EQ(MICUTIL_MsgUserArgParse(m, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              MIC_ERR_STATE_TYPE);
    // Each built message is released before m is reused for the next one.
    EXPECT_EQ(MSG_Release(m), 0);

    ASSERT_EQ(MICUTIL_MsgStateBuild(&m, 7, 208), 0);
    u16 gui = 0;
    EXPECT_EQ(MICUTIL_MsgStateParse(m, &magic, &gui), 0);
    EXPECT_EQ(magic, 7);
    EXPECT_EQ(gui, 208);
    // Set to 1 so that reading back 0 shows the state message stores parameter 1 as zero.
    uword unused = 1;
    EXPECT_EQ(MSG_StateParamGet(m, 1, &unused), 0);
    EXPECT_EQ(unused, 0u);
    EXPECT_EQ(MSG_Release(m), 0);

    ASSERT_EQ(
        MICUTIL_MsgUserArgBuild(&m, 9, 0x2000, arguments, MIC_USERARG_LOAD, &running, &loaded), 0);
    MDS_Arguments* got_arguments = nullptr;
    u32 type = 0;
    u8* got_running = nullptr;
    u8* got_loaded = nullptr;
    EXPECT_EQ(MICUTIL_MsgUserArgParse(m, &magic, &events, &got_arguments, &type, &got_running,
                                      &got_loaded),
              0);
    EXPECT_EQ(magic, 9);
    EXPECT_EQ(events, 0x2000u);
    // The user-argument message returns the same pointers that were built into it.
    EXPECT_EQ(got_arguments, arguments);
    EXPECT_EQ(type, MIC_USERARG_LOAD);
    EXPECT_EQ(got_running, &running);
    EXPECT_EQ(got_loaded, &loaded);
    // Only the parameters asked for are read.
    type = 0;
    // Null outputs are skipped, so asking for the type alone still succeeds.
    EXPECT_EQ(MICUTIL_MsgUserArgParse(m, nullptr, nullptr, nullptr, &type, nullptr, nullptr), 0);
    EXPECT_EQ(type, MIC_USERARG_LOAD);
    EXPECT_EQ(MSG_Release(m), 0);

    ASSERT_EQ(MICUTIL_MsgErrorBuild(&m, 255, 40213), 0);
    EXPECT_EQ(MICUTIL_MsgErrorParse(m, &magic, &code), 0);
    EXPECT_EQ(magic, 255);
    EXPECT_EQ(code, 40213);
    EXPECT_EQ(MSG_Release(m), 0);

    // Both group builders share one signature; they differ only in the action they store, which
    // the loop checks.
    const struct {
        u16 (*build)(MsgRecord**, u32, u32);
        u32 action;
    } groups[] = {{MICUTIL_MsgGroupAllBuild, MIC_GROUP_ACTION_ALL},
                  {MICUTIL_MsgGroupNextBuild, MIC_GROUP_ACTION_NEXT}};
    for (const auto& g : groups) {
        ASSERT_EQ(g.build(&m, 3, 0x100), 0);
        EXPECT_EQ(MICUTIL_MsgGroupParse(m, &group, &events, &action), 0);
        EXPECT_EQ(group, 3u);
        EXPECT_EQ(events, 0x100u);
        EXPECT_EQ(action, g.action);
        EXPECT_EQ(MSG_Release(m), 0);
    }

    // A null message is refused by the event and group readers with MIC_ERR_MESSAGE_INVALID.
    EXPECT_EQ(MICUTIL_MsgEventParse(nullptr, &magic, &events), MIC_ERR_MESSAGE_INVALID);
    EXPECT_EQ(MICUTIL_MsgGroupParse(nullptr, &group, &events, &action), MIC_ERR_MESSAGE_INVALID);
}

} // namespace
