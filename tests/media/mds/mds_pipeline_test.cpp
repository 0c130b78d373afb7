// The scheduler's pipeline in simulated time: test action arrays started on
// scripted processors, several media in flight, the order of unloads and
// loads, cancels, handoffs and releases, cycle testing, and the same load and
// unload through the product's own processors.

#include "framework/prm/prm.h"
#include "media/mds/mds_fixture.h"

namespace {

using namespace mds_test;

using Starts = std::vector<std::pair<u16, u16>>;

constexpr MDS_ActionEntry kLine[] = {
    {Send<1, 9101>, 1},
    {Send<2, 9102>, 2},
    {Send<3, 9103>, 3},
    {nullptr, 0},
};

constexpr MDS_ActionEntry kLoad[] = {
    {Send<1, 9201>, 1},
    {Send<4, 9204>, 4},
    {nullptr, 0},
};

constexpr MDS_ActionEntry kUnload[] = {
    {Send<1, 9301>, 1},
    {Send<4, 9304>, 4},
    {nullptr, 0},
};

// A load that reports its plate on the drum, and an unload taking it off.
void DrumActs() {
    g_acts[9204].controls = {MDS_SEQUENCE_LOAD_STARTED, MDS_SEQUENCE_LOADED_ON_DRUM};
    g_acts[9204].engine = MDHCTP_MEDIA_ON_DRUM;
    g_acts[9304].controls = {MDS_SEQUENCE_UNLOADED_OFF_DRUM};
    g_acts[9304].engine = MDHCTP_MEDIA_NONE;
}

// Keeps a processor busy with a command of its own (not the scheduler's).
MDS_Arguments g_outside{};
void ProcessorOccupy(u16 p) {
    g_acts[9999].hold = true;
    ASSERT_EQ(MDHCORE_CommandSend(p, 9999, &g_outside, Record, nullptr), 0);
    Settle();
}

// The unload of a plate of the line: the processors after the drum.
constexpr MDS_ActionEntry kUnloadAfter[] = {
    {Send<5, 9305>, 5},
    {nullptr, 0},
};

TEST(MdsPipeline, TwoMediaInFlightHandOffAlongTheLine) {
    Boot();
    g_load = kLine;
    g_unload = kUnloadAfter;
    for (u16 code : {9101, 9102, 9103})
        g_acts[code].controls = {MDS_SEQUENCE_HANDOFF_COMPLETE};
    g_acts[9103].hold = true;
    MDS_Arguments a = Plate();
    MDS_Arguments b = Plate();
    ASSERT_EQ(MDS_Load(&a, Record, 0x8001, &a), 0);
    ASSERT_EQ(MDS_Load(&b, Record, 0x8002, &b), 0);
    Advance(20);
    // The second plate starts while the first waits on the last processor,
    // and then waits for that processor itself.
    EXPECT_EQ(Started(), (Starts{{1, 9101}, {2, 9102}, {3, 9103}, {1, 9101}}));
    EXPECT_TRUE(g_answers.empty());

    g_acts[9103].hold = false;
    Advance(20);
    EXPECT_EQ(Started(),
              (Starts{{1, 9101}, {2, 9102}, {3, 9103}, {1, 9101}, {2, 9102}, {3, 9103}}));
    EXPECT_EQ(CodesOf(&a), std::vector<u16>{1});
    EXPECT_EQ(CodesOf(&b), std::vector<u16>{1});
    ASSERT_EQ(g_answers.size(), 2u);
    EXPECT_EQ(g_answers[0].data, &a);
    ExpectPoolsBack();
}

TEST(MdsPipeline, AnUnloadBehindQueuedLoadsIsServedFirst) {
    Boot();
    g_load = kLoad;
    g_unload = kUnload;
    DrumActs();
    MDS_Arguments old = Plate();
    ASSERT_EQ(MDS_DrumMediaRecordSet(&old, 0x8100), 0);
    MDHCTPUTIL_MediaInEngineSet(4, MDHCTP_MEDIA_ON_DRUM);
    ProcessorOccupy(1);

    MDS_Arguments l1 = Plate();
    MDS_Arguments l2 = Plate();
    MDS_Arguments u1 = old;
    ASSERT_EQ(MDS_Load(&l1, Record, 0x8001, &l1), 0);
    ASSERT_EQ(MDS_Load(&l2, Record, 0x8002, &l2), 0);
    ASSERT_EQ(MDS_Unload(&u1, Record, 0x8100, &u1), 0);
    Advance(5);
    g_acts[9999].hold = false;
    Advance(40);
    // The first load waits behind the unload; the second waits for the
    // first plate to come off the drum again.
    EXPECT_EQ(Started(), (Starts{{1, 9999}, {1, 9301}, {4, 9304}, {1, 9201}, {4, 9204}}));
    EXPECT_EQ(CodesOf(&u1), (std::vector<u16>{MDS_SEQUENCE_UNLOADED_OFF_DRUM, 1}));
    EXPECT_EQ(CodesOf(&l1),
              (std::vector<u16>{MDS_SEQUENCE_LOAD_STARTED, MDS_SEQUENCE_LOADED_ON_DRUM, 1}));
    EXPECT_TRUE(CodesOf(&l2).empty());

    MDS_Arguments u2 = l1;
    ASSERT_EQ(MDS_Unload(&u2, Record, 0x8001, &u2), 0);
    Advance(40);
    EXPECT_EQ(FinalsOf(&u2), 1);
    EXPECT_EQ(CodesOf(&l2).back(), 1);
    u16 instance = 0;
    EXPECT_EQ(MDS_DrumMediaInstanceGet(&instance), 0);
    EXPECT_EQ(instance, 0x8002);
    EXPECT_EQ(MDS_UnloadToLoad.count, 2u);
    ExpectPoolsBack();
}

TEST(MdsPipeline, ACancelBeforeTheFirstActionStartsNothing) {
    Boot();
    g_load = kLoad;
    ProcessorOccupy(1);
    MDS_Arguments a = Plate();
    ASSERT_EQ(MDS_Load(&a, Record, 0x8001, &a), 0);
    Advance(3);
    EXPECT_EQ(MDS_Cancel(0x8001), 0);
    Advance(3);
    g_acts[9999].hold = false;
    Advance(30);
    EXPECT_EQ(CodesOf(&a), std::vector<u16>{MDS_ERR_CANCELLED});
    EXPECT_EQ(Started(), (Starts{{1, 9999}}));
    ExpectPoolsBack();
}

TEST(MdsPipeline, AReleaseIsSentToTheMediasOtherSequences) {
    Boot();
    constexpr MDS_ActionEntry line[] = {
        {Send<1, 9401>, 1},
        {Send<2, 9402>, 2},
        {nullptr, 0},
    };
    g_load = line;
    g_unload = kUnload;
    g_acts[9402].release = true;
    MDS_Arguments a = Plate();
    ASSERT_EQ(MDS_Load(&a, Record, 0x8001, &a), 0);
    Advance(30);
    // The picker's finished sequence, still waiting for its handoff, is
    // released too; the media ends with the release once that has run.
    EXPECT_EQ(Started(), (Starts{{1, 9401}, {2, 9402}, {1, MDH_CMD_RELEASE}}));
    EXPECT_EQ(CodesOf(&a), std::vector<u16>{MDH_ERR_RELEASED});
    ExpectPoolsBack();
}

TEST(MdsPipeline, ASequenceAheadThatIsNotRemovedYetDoesNotTakeANewSequencesMessages) {
    Boot();
    constexpr MDS_ActionEntry bay[] = {{Send<1, 9801>, 1}, {nullptr, 0}};
    constexpr MDS_ActionEntry load[] = {{Send<1, 9802>, 1}, {nullptr, 0}};
    g_other = bay;
    g_load = load;
    g_unload = kUnload;
    static bool blocked = false;
    g_initialized = [](const MDS_Arguments* a) {
        return !(blocked && a->media_type == MDS_MEDIA_PROOF_DONOR);
    };
    g_acts[9801].hold = true;
    MDS_Arguments a = Plate();
    a.media_type = MDS_MEDIA_PROOF_DONOR;
    ASSERT_EQ(MDS_BayOpen(&a, Record, 0x8001, &a), 0);
    Advance(5);
    // The bay operation's media is skipped while its command ends, so its
    // ended sequence stays listed ahead on the same processor.
    blocked = true;
    g_acts[9801].hold = false;
    Advance(5);
    MDS_Arguments b = Plate();
    ASSERT_EQ(MDS_Load(&b, Record, 0x8002, &b), 0);
    Advance(10);
    EXPECT_EQ(Started(), (Starts{{1, 9801}, {1, 9802}}));
    EXPECT_EQ(CodesOf(&b), std::vector<u16>{1});
    EXPECT_TRUE(CodesOf(&a).empty());
    blocked = false;
    MDSCORE_SchedulerMsgWakeUpSend();
    Advance(10);
    EXPECT_EQ(CodesOf(&a), std::vector<u16>{1});
    ExpectPoolsBack();
}

// An empty bay ends the picker's pick (5312 with 40302) and releases the
// cassette unit and the fetcher, which end cancelled (5311): the load ends
// with the empty bay whichever of the three reports first, or when all three
// end at once.
TEST(MdsPipeline, AnEmptyBayOutweighsTheCancelsItCauses) {
    Boot();
    constexpr MDS_ActionEntry line[] = {
        {Send<0, 9501>, 0},
        {Send<1, 9502>, 1},
        {Send<2, 9503>, 2},
        {nullptr, 0},
    };
    g_load = line;
    g_unload = kUnload;
    struct Case {
        const char* what;
        std::vector<u16> order; // the commands let go, each given time to report
    };
    const Case cases[] = {
        {"cassette first", {9501, 9502, 9503}},
        {"picker first", {9502, 9501, 9503}},
        {"fetcher first", {9503, 9501, 9502}},
        {"picker last", {9501, 9503, 9502}},
        {"all at once", {}},
    };
    u16 instance = 0x8001;
    for (const Case& c : cases) {
        for (u16 code : {9501, 9502, 9503}) {
            g_acts[code] = Act{};
            g_acts[code].controls = {MDS_SEQUENCE_START_NEXT_SEQUENCE};
            g_acts[code].hold = true;
            g_acts[code].flags = code == 9502 ? MDH_FLAG_BAY_EMPTY : MDH_FLAG_CANCELLED;
        }
        g_answers.clear();
        g_started.clear();
        MDS_Arguments a = Plate();
        ASSERT_EQ(MDS_Load(&a, Record, instance++, &a), 0);
        Advance(5);
        ASSERT_EQ(Started(), (Starts{{0, 9501}, {1, 9502}, {2, 9503}})) << c.what;
        for (u16 code : c.order) {
            g_acts[code].hold = false;
            Advance(5);
        }
        for (u16 code : {9501, 9502, 9503})
            g_acts[code].hold = false;
        Advance(10);
        EXPECT_EQ(CodesOf(&a), std::vector<u16>{MDH_ERR_BAY_EMPTY}) << c.what;
        ExpectPoolsBack();
    }
}

// While a client is inside the scheduler's lists (a console command looking
// at them), the cassette unit's cancel, the scheduler's pass and the
// picker's empty bay wait for them in that order. The pass sees only the
// cancel and finishes the load; the picker's end is applied between that
// pass and the finish, and the load still ends with the empty bay.
TEST(MdsPipeline, ASequenceEndingBetweenThePassAndTheFinishGivesTheLoadItsError) {
    Boot();
    constexpr MDS_ActionEntry line[] = {
        {Send<0, 9501>, 0},
        {Send<1, 9502>, 1},
        {nullptr, 0},
    };
    g_load = line;
    g_unload = kUnload;
    for (u16 code : {9501, 9502}) {
        g_acts[code].controls = {MDS_SEQUENCE_START_NEXT_SEQUENCE};
        g_acts[code].hold = true;
        g_acts[code].flags = code == 9502 ? MDH_FLAG_BAY_EMPTY : MDH_FLAG_CANCELLED;
    }
    MDS_Arguments a = Plate();
    ASSERT_EQ(MDS_Load(&a, Record, 0x8001, &a), 0);
    Advance(5);
    ASSERT_EQ(Started(), (Starts{{0, 9501}, {1, 9502}}));

    MDSCORE_ListsLock();
    g_acts[9501].hold = false;
    Advance(1);
    MDSCORE_SchedulerMsgWakeUpSend();
    Settle();
    g_acts[9502].hold = false;
    Advance(1);
    EXPECT_TRUE(g_answers.empty());
    MDSCORE_ListsUnlock();
    Advance(10);
    EXPECT_EQ(CodesOf(&a), std::vector<u16>{MDH_ERR_BAY_EMPTY});
    ExpectPoolsBack();
}

u16 Refuse(void*, MDS_Callback, MDS_Arguments*) {
    return 45001;
}

TEST(MdsPipeline, ASenderThatRefusesEndsTheMediaWithItsCode) {
    Boot();
    constexpr MDS_ActionEntry refused[] = {{Refuse, 2}, {nullptr, 0}};
    g_load = refused;
    MDS_Arguments a = Plate();
    ASSERT_EQ(MDS_Load(&a, Record, 0x8001, &a), 0);
    Advance(10);
    EXPECT_EQ(CodesOf(&a), std::vector<u16>{45001});
    ExpectPoolsBack();
}

TEST(MdsPipeline, ARefusedRequestWithoutCallbackIsAWarningAndItsRecordComesBack) {
    Boot();
    ReportsRecord();
    MDS_Arguments* own = nullptr;
    ASSERT_EQ(MDS_ArgumentsRequest(&own), 0);
    // Nothing is on the drum: accepted here, refused by the scheduler.
    ASSERT_EQ(MDS_Unload(nullptr, nullptr, 0x8001, own), 0);
    Advance(5);
    EXPECT_NE(std::find(g_reports.begin(), g_reports.end(), MDS_ERR_NO_MEDIA_TO_UNLOAD),
              g_reports.end());
    // The firmware goes on: a request with a callback is still served.
    g_load = kLoad;
    MDS_Arguments a = Plate();
    ASSERT_EQ(MDS_Load(&a, Record, 0x8002, &a), 0);
    Advance(10);
    EXPECT_EQ(CodesOf(&a), std::vector<u16>{1});
    ExpectPoolsBack();
}

TEST(MdsPipeline, CycleTestUnloadsAndReloadsTheSamePlate) {
    Boot();
    constexpr MDS_ActionEntry load[] = {{Send<4, 9204>, 4}, {nullptr, 0}};
    constexpr MDS_ActionEntry unload[] = {{Send<4, 9304>, 4}, {nullptr, 0}};
    g_load = load;
    g_unload = unload;
    DrumActs();
    MDS_CycleTest = 1;
    MDS_Arguments a = Plate();
    ASSERT_EQ(MDS_Load(&a, Record, 0x8001, &a), 0);
    for (int i = 0; i < 20 && FinalsOf(&a) == 0; ++i)
        Advance(1);
    MDS_CycleTest = 0;
    Advance(30);
    EXPECT_EQ(Started(), (Starts{{4, 9204}, {4, 9304}, {4, 9204}}));
    EXPECT_EQ(FinalsOf(&a), 1);
    u16 instance = 0;
    EXPECT_EQ(MDS_DrumMediaInstanceGet(&instance), 0);
    EXPECT_EQ(instance, 0x8001);
    EXPECT_EQ(MDS_PlatesLoaded, 2u);
    ExpectPoolsBack();
}

TEST(MdsPipeline, ThePlateIsRecordedOnTheDrumAsSoonAsItIsReported) {
    Boot();
    constexpr MDS_ActionEntry load[] = {{Send<4, 9204>, 4}, {nullptr, 0}};
    g_load = load;
    g_unload = kUnload;
    DrumActs();
    g_acts[9204].hold = true;
    MDS_Arguments a = Plate();
    a.mainscan_mm = 700;
    a.mainscan_um = 700000;
    ASSERT_EQ(MDS_Load(&a, Record, 0x8123, &a), 0);
    Advance(5);
    u16 instance = 0;
    u16 mainscan = 0;
    s32 microns = 0;
    EXPECT_EQ(PRM_KeyRead(1730, 0, 0, &instance), 0);
    EXPECT_EQ(PRM_KeyRead(1718, 0, 0, &mainscan), 0);
    EXPECT_EQ(PRM_KeyRead(1732, 0, 0, &microns), 0);
    EXPECT_EQ(instance, 0x8123);
    EXPECT_EQ(mainscan, 700);
    EXPECT_EQ(microns, 700000);
    EXPECT_TRUE(g_answers.size() == 2 && FinalsOf(&a) == 0);
    g_acts[9204].hold = false;
    Advance(10);
    EXPECT_EQ(FinalsOf(&a), 1);
    ExpectPoolsBack();
}

// The default machine (manual loading, every device simulated) with the
// product's own arrays and processors. The engine's tables take simulated
// time (drum moves, the operator's waits passed at once in simulation), so
// the test waits for each final answer. Preparing the load clears the drum's
// record first, which the client sees as 5308; the prompts go to the
// operator, not to the client.
TEST(MdsPipeline, ALoadAndAnUnloadThroughTheProductsProcessors) {
    Boot(false);
    MDS_Arguments* a = nullptr;
    ASSERT_EQ(MDS_ArgumentsRequest(&a), 0);
    u16 instance = 0;
    ASSERT_EQ(MDS_MediaInstanceAllocate(&instance), 0);
    const auto answered = [a] {
        for (int tick = 0; tick < 20000 && FinalsOf(a) == 0; ++tick)
            Advance(1);
    };
    ASSERT_EQ(MDS_Load(a, Record, instance, a), 0);
    answered();
    // The engine was initialised first, by an init the scheduler queued.
    EXPECT_TRUE(MDHCORE_FlagGet(4, MDH_FLAG_INITIALIZED));
    EXPECT_EQ(CodesOf(a),
              (std::vector<u16>{MDS_SEQUENCE_UNLOADED_OFF_DRUM, MDS_SEQUENCE_LOAD_STARTED,
                                MDS_SEQUENCE_LOADED_ON_DRUM, 1}));
    u16 on_drum = 0;
    EXPECT_EQ(MDS_DrumMediaInstanceGet(&on_drum), 0);
    EXPECT_EQ(on_drum, instance);

    g_answers.clear();
    ASSERT_EQ(MDS_Unload(a, Record, instance, a), 0);
    answered();
    EXPECT_EQ(CodesOf(a), (std::vector<u16>{MDS_SEQUENCE_UNLOADED_OFF_DRUM, 1}));
    EXPECT_FALSE(MDH_DrumLoadedGet());
    EXPECT_EQ(MDS_ArgumentsRelease(&a), 0);
    // A few of the unload's messages come back in the ticks after its
    // answer.
    Advance(20);
    ExpectPoolsBack();
}

} // namespace
