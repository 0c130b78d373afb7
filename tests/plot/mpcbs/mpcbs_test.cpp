// Blank skipping: never enabled with the product's empty hook table; with both enable slots
// filled, the skip decision over the data path's blank regions (margins, trimming at the last
// swath, a region too short removed), the booking, the two log rings and the task's report to
// the head.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/vbs/vbs.h"
#include "plot/dpc/dpc.h"
#include "plot/mpc/mpc_module.h"
#include "support/firmware.h"
#include "support/firmware_task.h"

namespace {

bool Yes() {
    return true;
}

// A product that enables blank skipping: both enable tests filled.
const MPC_Hook kEnabled[MPCBS_HOOK_SLOTS] = {
    {}, {}, {}, {}, {nullptr, nullptr, nullptr, Yes}, {nullptr, nullptr, nullptr, Yes},
};

void RegionsClear() {
    while (DPC_BlankRegionRemove() == 0) {
    }
}

struct Region {
    u32 start;
    u32 length;
    bool operator==(const Region&) const = default;
};

Region Head() {
    Region r{};
    DPC_BlankRegionHeadGet(&r.start, &r.length);
    return r;
}

TEST(MpcbsDisabled, TheProductsEmptyTableNeverSkips) {
    firmware_test::Boot();
    EXPECT_FALSE(MPCBS_IsEnabled());
    const MPCBS_Data& d = *MPCBS_DataGet();
    EXPECT_EQ(d.minimum_swaths, 6u);
    EXPECT_EQ(d.insertion_swaths, 1u);
    u32 skip = 9;
    firmware_test::InTask([&] {
        DPC_BlankRegionAdd(10, 20);
        MPCBS_SwathSkipCompute(9, 100, &skip, 0);
    });
    EXPECT_EQ(skip, 0u);
    EXPECT_EQ(Head(), (Region{10, 20})) << "the region is left alone";
    firmware_test::ConsoleTake();
    firmware_test::Advance(5);
    EXPECT_EQ(firmware_test::ConsoleTake().find("Blank skipping"), std::string::npos);
}

// Regions keep their margin (x swaths for x up to 3, else 4) at the end where imaging resumes; a
// region that still has fewer than 3 swaths is not worth a jump and is removed.
TEST(MpcbsDecision, TheSkipFollowsTheRegionItsMarginAndThePlotsEnd) {
    firmware_test::Boot();
    MPCBS_HooksSet(kEnabled);
    ASSERT_TRUE(MPCBS_IsEnabled());
    struct Case {
        Region region;
        u32 current;
        u32 total;
        u8 state;
        u32 skip;
        Region after; // the oldest region afterwards
    };
    const Case cases[] = {
        {{10, 20}, 9, 100, 0, 16, {10, 20}}, // starts at the next swath: all but its margin of 4
        {{10, 7}, 9, 100, 0, 3, {10, 7}},    // 3 swaths left after the margin: skipped
        {{10, 6}, 9, 100, 0, 0, {0, 0}},     // 2 swaths left: removed
        {{10, 3}, 9, 100, 0, 0, {0, 0}},     // no longer than its margin: removed
        {{15, 10}, 14, 20, 0, 6, {15, 10}},  // reaches past swath 20: cut there, no margin
        {{10, 20}, 12, 100, 1, 8, {10, 20}}, // started already: the rest less a margin
        {{10, 10}, 20, 100, 1, 0, {0, 0}},   // passed: removed
        {{10, 20}, 12, 100, 0, 0, {10, 20}}, // started already, no skip running, state 0
        {{12, 20}, 9, 100, 0, 0, {12, 20}},  // not yet
    };
    for (const Case& c : cases) {
        u32 skip = 99;
        firmware_test::InTask([&] {
            MPCBS_Start();
            RegionsClear();
            DPC_BlankRegionAdd(c.region.start, c.region.length);
            MPCBS_SwathSkipCompute(c.current, c.total, &skip, c.state);
        });
        EXPECT_EQ(skip, c.skip) << c.region.start << "+" << c.region.length << " at " << c.current;
        EXPECT_EQ(Head(), c.after) << c.region.start << "+" << c.region.length;
    }

    // A region being skipped that grows skips the new swaths only.
    u32 first = 0;
    u32 more = 0;
    firmware_test::InTask([&] {
        MPCBS_Start();
        RegionsClear();
        DPC_BlankRegionAdd(10, 20);
        MPCBS_SwathSkipCompute(9, 100, &first, 0);
        DPC_BlankRegionLengthSet(24);
        MPCBS_SwathSkipCompute(11, 100, &more, 1);
    });
    EXPECT_EQ(first, 16u);
    EXPECT_EQ(more, 4u);
    EXPECT_EQ(MPCBS_DataGet()->current_skip_count, 20u);
    EXPECT_EQ(MPCBS_DataGet()->learn, 4u);
}

TEST(MpcbsBooking, SkippedSwathsAreCountedLoggedAndReportedToTheHeadOnce) {
    firmware_test::Boot();
    MPCBS_HooksSet(kEnabled);
    firmware_test::InTask([] {
        VBS_SubsystemLevelSet(MPC_SUBSYSTEM_ID, VBS_LEVEL_SERVICE);
        MPCBS_Start();
    });
    firmware_test::ConsoleTake();
    // Seven regions of two skips each, before the task can run: the end log keeps the last five.
    firmware_test::InTask([] {
        for (u32 region = 0; region < 7; ++region) {
            MPCBS_SwathsSkipped(100 * region, 3, 0);
            MPCBS_SwathsSkipped(100 * region + 3, 5, 1);
        }
        EXPECT_EQ(MPCBS_PendingGet(), 56u);
    });
    const MPCBS_Data& d = *MPCBS_DataGet();
    EXPECT_EQ(d.skipped_total, 56u);
    EXPECT_EQ(d.effective, 42u);
    EXPECT_EQ(MPCBS_PendingGet(), 0u) << "taken by the task";
    const std::string out = firmware_test::ConsoleTake();
    std::vector<std::string> ends;
    for (std::size_t at = out.find("region end"); at != std::string::npos;
         at = out.find("region end", at + 1)) {
        ends.push_back(out.substr(at, out.find('\n', at) - at));
    }
    ASSERT_EQ(ends.size(), 5u) << out;
    EXPECT_EQ(ends.front(), "region end   - start: 200, learn: 0, skipped: 8, max: 5");
    EXPECT_EQ(ends.back(), "region end   - start: 600, learn: 0, skipped: 8, max: 5");
    EXPECT_NE(out.find("Updating head for skipped swaths 56\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Updating head", out.find("Updating head") + 1), std::string::npos)
        << "reported once";
}

} // namespace
