// The scheduler's client interface: the limit check, the request checks,
// media instances, the arguments pool and the drum record's parameters.

#include "framework/prm/prm.h"
#include "media/mds/mds_fixture.h"

namespace {

using namespace mds_test;

// Each case applies change to a fresh Plate() and expects the code that ERR_ParamErrorCodeGet
// extracts from the check's result; 0 means accepted.
struct LimitCase {
    const char* name;
    void (*change)(MDS_Arguments*);
    u16 code; // parameterized errors by their code
};

// clang-format off
const LimitCase kLimitCases[] = {
    {"plate", [](MDS_Arguments*) {}, 0},
    {"type 7", [](MDS_Arguments* a) { a->media_type = 7; }, MDS_ERR_MEDIA_TYPE},
    {"type 30", [](MDS_Arguments* a) { a->media_type = 30; }, MDS_ERR_MEDIA_TYPE},
    {"main-scan mm above", [](MDS_Arguments* a) { a->mainscan_mm = 1602; }, 35793},
    {"main-scan microns above", [](MDS_Arguments* a) { a->mainscan_um = 1602000; }, 35793},
    {"sub-scan below", [](MDS_Arguments* a) { a->subscan_mm = 392; a->subscan_um = 392000; }, 35794},
    {"thickness above", [](MDS_Arguments* a) { a->thickness = 509; }, 35793},
    {"spray: no size limits", [](MDS_Arguments* a) { a->media_type = 4; a->mainscan_mm = 9999; }, 0},
    {"two stacks", [](MDS_Arguments* a) { a->media_stacks = 2; }, MDS_ERR_STACKS_MAX},
    {"no stacks", [](MDS_Arguments* a) { a->media_stacks = 0; }, MDS_ERR_STACKS_ZERO},
    {"two locations, one stack", [](MDS_Arguments* a) { a->stack_locations = 0x05; }, MDS_ERR_STACK_LOCATIONS},
    {"location 8 is not counted", [](MDS_Arguments* a) { a->stack_locations = 0x81; }, 0},
    {"automatic, bay 0", [](MDS_Arguments* a) { a->load_method = 2; a->bay = 0; }, MDS_ERR_BAY_ZERO},
    {"automatic, no bays", [](MDS_Arguments* a) { a->load_method = 2; a->bay = 1; }, MDS_ERR_BAY_MAX},
    {"manual with a bay", [](MDS_Arguments* a) { a->bay = 2; }, MDS_ERR_BAY_MANUAL},
    {"punch", [](MDS_Arguments* a) { a->punch = 1; }, MDS_ERR_PUNCH},
    {"rotate without autoloader", [](MDS_Arguments* a) { a->rotate = 1; }, MDS_ERR_ROTATE},
    {"plate side B", [](MDS_Arguments* a) { a->image_side = 2; }, MDS_ERR_SIDE_NOT_A},
    {"blueline side 0", [](MDS_Arguments* a) { a->media_type = 18; a->image_side = 0; }, MDS_ERR_SIDE_UNDEFINED},
    {"blueline side 4", [](MDS_Arguments* a) { a->media_type = 18; a->image_side = 4; }, 0},
    {"blueline side 5", [](MDS_Arguments* a) { a->media_type = 18; a->image_side = 5; }, MDS_ERR_SIDE_TOO_HIGH},
    {"exit 2", [](MDS_Arguments* a) { a->exit = 2; }, 40813},
};
// clang-format on

TEST(MdsArguments, LimitCheck) {
    Boot(false);
    for (const LimitCase& c : kLimitCases) {
        SCOPED_TRACE(c.name);
        // A fresh plate for each case, so the changes never add up.
        MDS_Arguments a = Plate();
        c.change(&a);
        EXPECT_EQ(ERR_ParamErrorCodeGet(MDS_ArgumentsLimitCheck(&a)), c.code);
    }
    // A null record returns its error code directly.
    EXPECT_EQ(MDS_ArgumentsLimitCheck(nullptr), MDS_ERR_NULL_ARGUMENTS);
}

// Refused requests queue nothing and keep every record.
TEST(MdsArguments, RequestChecks) {
    Boot(false);
    MDS_Arguments a = Plate();
    MDS_Arguments bad = Plate();
    bad.media_type = 7;
    // The record given as the last argument is null.
    EXPECT_EQ(MDS_Load(&a, Record, 0x8001, nullptr), MDS_ERR_NULL_ARGUMENTS);
    EXPECT_EQ(MDS_Load(&a, Record, 0, &a), MDS_ERR_INSTANCE_ZERO);
    // A bad type is caught by the same limit check and comes back parameterized.
    EXPECT_EQ(ERR_ParamErrorCodeGet(MDS_Load(&bad, Record, 0x8001, &bad)), MDS_ERR_MEDIA_TYPE);
    EXPECT_EQ(MDS_Unload(&a, Record, 0, &a), MDS_ERR_INSTANCE_ZERO);
    EXPECT_EQ(MDS_Cancel(0), MDS_ERR_INSTANCE_ZERO);
    // 0x8001 is a valid instance, but nothing with it is queued.
    EXPECT_EQ(MDS_Cancel(0x8001), MDS_ERR_NOTHING_TO_CANCEL);

    // Nothing on the drum: any instance is accepted, and the scheduler
    // answers that there is nothing to unload.
    ASSERT_EQ(MDS_Unload(&a, Record, 0x8123, &a), 0);
    Advance(5);
    EXPECT_EQ(CodesOf(&a), std::vector<u16>{MDS_ERR_NO_MEDIA_TO_UNLOAD});

    // A plate on the drum: only its own instance unloads it.
    ASSERT_EQ(MDS_DrumMediaRecordSet(&a, 0x8200), 0);
    MDHCTPUTIL_MediaInEngineSet(4, MDHCTP_MEDIA_ON_DRUM);
    EXPECT_EQ(MDS_Unload(&a, Record, 0x8201, &a), MDS_ERR_INSTANCE_MISMATCH);
    // A carrier query fails, while query 0 returns the drum's record and its instance.
    EXPECT_EQ(MDS_DrumStatusArgumentsMediaQuery(MDS_QUERY_CARRIER, nullptr, nullptr),
              MDS_ERR_NOT_LOADED);
    u16 instance = 0;
    MDS_Arguments on_drum{};
    EXPECT_EQ(MDS_DrumStatusArgumentsMediaQuery(0, &on_drum, &instance), 0);
    EXPECT_EQ(instance, 0x8200);
    EXPECT_EQ(on_drum.thickness, a.thickness);
    // Time for everything queued to finish, so every record is back in its pool.
    Advance(30);
    ExpectPoolsBack();
}

TEST(MdsArguments, InstancesSkipThoseInUseAndStayInTheirRange) {
    Boot();
    MDS_Arguments a = Plate();
    // The drum holds 0x8000, so the first allocation is 0x8001.
    ASSERT_EQ(MDS_DrumMediaRecordSet(&a, 0x8000), 0);
    u16 instance = 0;
    ASSERT_EQ(MDS_MediaInstanceAllocate(&instance), 0);
    EXPECT_EQ(instance, 0x8001);
    // A queued media holds its instance too.
    constexpr MDS_ActionEntry held[] = {{Send<2, 9901>, 2}, {nullptr, 0}};
    g_load = held;
    g_acts[9901].hold = true;
    ASSERT_EQ(MDS_Load(&a, Record, 0x8002, &a), 0);
    Advance(3);
    ASSERT_EQ(MDS_MediaInstanceAllocate(&instance), 0);
    EXPECT_EQ(instance, 0x8003);
    // Round the whole range: never 0, never below 0x8000, never one in use.
    for (u32 n = 0; n < 0x8000; ++n) {
        ASSERT_EQ(MDS_MediaInstanceAllocate(&instance), 0);
        ASSERT_GE(instance, 0x8000);
        ASSERT_NE(instance, 0x8000);
        ASSERT_NE(instance, 0x8002);
    }
    // Releasing the hold lets the queued load end and give its records back.
    g_acts[9901].hold = false;
    Advance(5);
    ExpectPoolsBack();
}

TEST(MdsArguments, PoolRecordsArePresetAndGrowWhenTheyRunOut) {
    Boot();
    MDS_Arguments last = Plate();
    last.mainscan_mm = 700;
    last.mainscan_um = 700000;
    last.cancel_request = 1;
    // Requested records are preset from the last load's arguments (mainscan 700) with
    // cancel_request cleared.
    MDS_ArgumentsCopy(&last, &MDS_LastLoadArguments);
    std::vector<MDS_Arguments*> taken;
    // Two more than the pool holds, so the pool has to grow to serve them.
    for (int i = 0; i < MDS_ARGUMENTS_POOL + 2; ++i) {
        MDS_Arguments* a = nullptr;
        ASSERT_EQ(MDS_ArgumentsRequest(&a), 0);
        EXPECT_EQ(a->mainscan_mm, 700);
        EXPECT_EQ(a->cancel_request, 0);
        taken.push_back(a);
    }
    for (MDS_Arguments*& a : taken) {
        EXPECT_EQ(MDS_ArgumentsRelease(&a), 0);
        // A release also sets the caller's pointer to null.
        EXPECT_EQ(a, nullptr);
    }
    MDS_Arguments* none = nullptr;
    EXPECT_EQ(MDS_ArgumentsRelease(&none), MDS_ERR_NULL_ARGUMENTS);
    u16 media = 0, sequences = 0, arguments = 0;
    MDSCORE_PoolFreeCountGet(&media, &sequences, &arguments);
    // The grown records stay in the pool after release, so it now counts POOL + 2 free.
    EXPECT_EQ(arguments, MDS_ARGUMENTS_POOL + 2);

    // Invalid last-load arguments: the load's record gets the defaults.
    ReportsRecord();
    // Type 7 fails the limit check, so the preset falls back to the plate defaults (1601 mm, exit
    // 1) and reports MDS_ERR_LOAD_DEFAULTS.
    MDS_LastLoadArguments.media_type = 7;
    MDS_Arguments a{};
    EXPECT_EQ(MDS_LoadArgumentsPrepare(&a), 0);
    EXPECT_EQ(a.media_type, MDS_MEDIA_PLATE);
    EXPECT_EQ(a.mainscan_mm, 1601);
    EXPECT_EQ(a.mainscan_um, 1601000u);
    EXPECT_EQ(a.exit, 1);
    EXPECT_EQ(g_reports, std::vector<u16>{MDS_ERR_LOAD_DEFAULTS});
}

// A loaded medium whose values a key of the group cannot hold is recorded
// all the same: the key keeps its old value and a warning tells why. Media
// index 0 (a medium no media slot names) keeps the stored index quietly.
TEST(MdsArguments, ADrumRecordValueOutsideItsKeysRangeIsAWarning) {
    Boot();
    const struct {
        u32 media_index;
        std::size_t warnings;
    } rows[] = {{0, 0}, {70000, 1}};
    u16 instance = 0x8050;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.media_index);
        ReportsRecord();
        MDS_Arguments a = Plate();
        a.media_index = row.media_index;
        // The pre-increment gives a new instance for each row: 0x8051, then 0x8052.
        ASSERT_EQ(MDS_DrumMediaRecordSet(&a, ++instance), 0);
        u32 stored = 0;
        u16 stored_instance = 0;
        EXPECT_EQ(PRM_KeyRead(1735, 0, 0, &stored), 0);
        EXPECT_EQ(PRM_KeyRead(1730, 0, 0, &stored_instance), 0);
        // Key 1735 reads 1 in both rows, and key 1730 gets each row's instance.
        EXPECT_EQ(stored, 1u);
        EXPECT_EQ(stored_instance, instance);
        ASSERT_EQ(g_reports.size(), row.warnings);
        if (row.warnings != 0) {
            EXPECT_EQ(ERR_ParamErrorCodeGet(g_reports[0]), PRM_RANGE_INVALID);
        }
        MDS_DrumMediaRecord record{};
        // The drum record keeps the full media index even when its key refused the value.
        EXPECT_EQ(MDS_DrumMediaRecordGet(MDS_DRUM_PLATE, &record), 0);
        EXPECT_EQ(record.media_instance, instance);
        EXPECT_EQ(record.arguments.media_index, row.media_index);
    }
}

} // namespace
