// Suspend prompts of the scheduler through the workstation link's suspend
// queue: one prompt at a time, answered with each button from the
// workstation, and a prompt that finds the queue full.

#include "media/mds/mds_fixture.h"
#include "workstation/gim/gim.h"
#include "workstation/wmd/wmd_fixture.h"

namespace {

using namespace mds_test;

// Command that Prompts() sends to the workstation to list its shown prompts; the ids follow two
// leading bytes of the answer's data.
constexpr std::uint16_t kPromptList = 0x0004;
// Command that presses a button: its two bytes are the prompt id taken from Prompts() and the
// button id, and a single answer with code 0 means the press was taken.
constexpr std::uint16_t kPromptPress = 0x0516;

// The load script: one step that sends act 9601, ended by the null entry.
constexpr MDS_ActionEntry kLoad[] = {{Send<1, 9601>, 1}, {nullptr, 0}};
constexpr MDS_ActionEntry kUnload[] = {{Send<5, 9602>, 5}, {nullptr, 0}};

// Every test starts here, so the workstation link, the scheduler script and the load and unload
// scripts are fresh before any act is set up.
void BootScripted() {
    wmd_test::Boot();
    Script();
    g_load = kLoad;
    g_unload = kUnload;
}

// The ids of the prompts the workstation is shown.
wmd_test::Bytes Prompts() {
    // Anything but exactly one answer with at least two data bytes gives an empty list, the same
    // as when no prompt is shown.
    const auto answers = wmd_test::Command(kPromptList, {1, 4});
    if (answers.size() != 1 || answers[0].data.size() < 2)
        return {};
    return wmd_test::Bytes(answers[0].data.begin() + 2, answers[0].data.end());
}

// One suspend per case: the act fails once and offers resume, cancel and the case's alternate
// table; pressing the button decides how the load ends.
TEST(MdsSuspend, EachButtonOfTheShownPromptAnswersTheSuspendedProcessor) {
    BootScripted();
    struct Case {
        std::uint8_t button_id; // the workstation's id of the button
        int table;              // the processor's alternate table run, or 0
        u16 final;
    };
    // Button 133 is the one the other tests also press to resume, so it alone ends the load with 1
    // and runs no table.
    const Case cases[] = {
        {133, 0, 1},
        {134, MDH_BUTTON_CANCEL, MDS_ERR_CANCELLED},
        {130, MDH_BUTTON_EJECT, MDS_ERR_CANCELLED},
        {129, MDH_BUTTON_RELEASE, MDH_ERR_RELEASED},
        {131, MDH_BUTTON_MEDIA_REMOVED, MDH_ERR_RELEASED},
    };
    // Each case loads with its own instance number, starting at 0x8001.
    u16 instance = 0x8001;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.button_id));
        // Clears what earlier cases recorded so that the checks below see only this case.
        g_tables.clear();
        g_answers.clear();
        g_acts[9601] = Act{};
        g_acts[9601].outcomes = {false};
        g_acts[9601].error = 45001;
        // With table 0, only resume and cancel are offered.
        g_acts[9601].buttons = MDH_BUTTON_RESUME | MDH_BUTTON_CANCEL | static_cast<u32>(c.table);
        MDS_Arguments a = Plate();
        ASSERT_EQ(MDS_Load(&a, Record, instance, &a), 0);
        Advance(20);
        EXPECT_EQ(CodesOf(&a), std::vector<u16>{MDS_SEQUENCE_SUSPENDED});
        const wmd_test::Bytes shown = Prompts();
        // Exactly one prompt must be shown for the suspend, and its id is what the press names.
        ASSERT_EQ(shown.size(), 1u);
        const auto pressed = wmd_test::Command(kPromptPress, {shown[0], c.button_id});
        ASSERT_EQ(pressed.size(), 1u);
        EXPECT_EQ(pressed[0].code, 0);
        Advance(10);
        EXPECT_EQ(CodesOf(&a).back(), c.final);
        EXPECT_EQ(FinalsOf(&a), 1);
        // An alternate table runs once, on processor 1, and only for the buttons that name one.
        if (c.table != 0)
            EXPECT_EQ(g_tables, (std::vector<std::pair<u16, int>>{{1, c.table}}));
        else
            EXPECT_TRUE(g_tables.empty());
        // Once answered, the prompt is gone from the workstation and the scheduler shows no
        // suspend.
        EXPECT_TRUE(Prompts().empty());
        EXPECT_EQ(MDS_ShownSuspend, nullptr);
        ++instance;
    }
    ExpectPoolsBack();
}

TEST(MdsSuspend, OnePromptAtATimeForTheFirstSuspendedSequence) {
    BootScripted();
    constexpr MDS_ActionEntry load[] = {{Send<1, 9611>, 1}, {Send<2, 9612>, 2}, {nullptr, 0}};
    g_load = load;
    // The picker's command lets the fetcher's start, then both suspend.
    g_acts[9611].controls = {MDS_SEQUENCE_START_NEXT_SEQUENCE};
    // Holding act 9611 for the first 5 ticks lets act 9612, started by the control, fail first.
    g_acts[9611].hold = true;
    for (u16 code : {9611, 9612}) {
        g_acts[code].outcomes = {false};
        g_acts[code].error = 45001;
        g_acts[code].buttons = MDH_BUTTON_RESUME;
    }
    MDS_Arguments a = Plate();
    ASSERT_EQ(MDS_Load(&a, Record, 0x8001, &a), 0);
    Advance(5);
    g_acts[9611].hold = false;
    Advance(5);
    ASSERT_EQ(CodesOf(&a), (std::vector<u16>{MDS_SEQUENCE_SUSPENDED, MDS_SEQUENCE_SUSPENDED}));
    // The fetcher suspended first, but the picker's sequence started first:
    // its suspend takes the fetcher's place; the fetcher's comes next.
    ASSERT_NE(MDS_ShownSuspend, nullptr);
    EXPECT_EQ(MDS_ShownSuspend->processor, 1);
    wmd_test::Bytes shown = Prompts();
    ASSERT_EQ(shown.size(), 1u);
    // Resuming processor 1 lets the queued suspend of processor 2 be shown next.
    wmd_test::Command(kPromptPress, {shown[0], 133});
    Advance(5);
    ASSERT_NE(MDS_ShownSuspend, nullptr);
    EXPECT_EQ(MDS_ShownSuspend->processor, 2);
    shown = Prompts();
    ASSERT_EQ(shown.size(), 1u);
    wmd_test::Command(kPromptPress, {shown[0], 133});
    Advance(10);
    EXPECT_EQ(CodesOf(&a).back(), 1);
    ExpectPoolsBack();
}

TEST(MdsSuspend, APromptThatFindsTheQueueFullIsPostedOnceThereIsRoom) {
    BootScripted();
    ReportsRecord();
    // Fills every slot of the workstation's suspend queue before the load, each with a callback
    // that does nothing.
    u8 ids[GIM_SUSPEND_QUEUE_SIZE] = {};
    wmd_test::InFirmware([&] {
        for (u8& id : ids)
            ASSERT_EQ(GIM_SuspendPost(&id, 0, 45002, GIM_BUTTON_RESUME, [](u8, u32) {}), 0);
    });
    g_acts[9601].outcomes = {false};
    g_acts[9601].error = 45001;
    g_acts[9601].buttons = MDH_BUTTON_RESUME;
    MDS_Arguments a = Plate();
    ASSERT_EQ(MDS_Load(&a, Record, 0x8001, &a), 0);
    Advance(45);
    EXPECT_EQ(MDS_ShownSuspend, nullptr);
    // In 45 ticks the full queue is reported once, not on every try.
    EXPECT_EQ(std::count(g_reports.begin(), g_reports.end(), GIM_ERR_SUSPEND_QUEUE_FULL), 1);
    // Freeing one slot lets the waiting suspend be posted within 25 ticks.
    wmd_test::InFirmware([&] { GIM_SuspendRemove(ids[0]); });
    Advance(25);
    ASSERT_NE(MDS_ShownSuspend, nullptr);
    EXPECT_EQ(MDS_ShownSuspend->processor, 1);
}

} // namespace
