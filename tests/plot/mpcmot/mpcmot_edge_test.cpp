// The carriage module's edge search in the booted firmware: the edge
// estimate, where each search range starts and ends, the portrait ranges,
// the five-search limit and the edge errors, the media's away-edge check and
// the plates' stored edges.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/err/err.h"
#include "plot/crg/crg_private.h"
#include "plot/mpc/mpc_car_private.h"
#include "plot/mpcmot/mpcmot_fixture.h"

namespace {

using namespace mpcmot_test;

constexpr s32 kMin = 100000;
constexpr s32 kMax = 500000;

// ---- Where a search range starts and ends
// ---------------------------------------------------------

struct SearchCase {
    const char* what;
    u8 featureless;
    u8 away;
    u16 count;        // searches made
    u8 verify_failed; // the head's last verify
    u8 found;         // the head saw an edge (not valid)
    s32 estimate;     // edge (or away edge) estimate
    s32 position;     // start of the previous range
    u16 error;        // 0, or the code the start fails with
    s32 start;
    s32 end;
    const char* text; // printed on failure
};

// clang-format off
const SearchCase kSearches[] = {
    {"leading edge, first",                 0, 0, 0, 0, 0, 300000, 0,      0,     295000, 320000, ""},
    {"leading edge near the minimum",       0, 0, 0, 0, 0, 103000, 0,      0,     100000, 125000, ""},
    {"featureless leading edge, first",     1, 0, 0, 0, 0, 300000, 0,      0,     305000, 280000, ""},
    {"away edge, first",                    0, 1, 0, 0, 0, 300000, 0,      0,     305000, 280000, ""},
    {"featureless away edge, first",        1, 1, 0, 0, 0, 300000, 0,      0,     295000, 320000, ""},
    {"end cut to the maximum",              0, 0, 0, 0, 0, 490000, 0,      0,     485000, 500000, ""},
    {"end cut to the minimum",              1, 0, 0, 0, 0, 110000, 0,      0,     115000, 100000, ""},
    {"verify failed: back against it",      0, 0, 1, 1, 0, 0,      200000, 0,     176000, 201000, ""},
    {"verify failed: back to the bound",    0, 0, 1, 1, 0, 0,      110000, 0,     100000, 125000, ""},
    {"verify failed at the minimum",        0, 0, 1, 1, 0, 0,      100000, 38135, 0,      0,      "At minimum search position 100000 microns!\n"},
    {"verify failed at the maximum",        1, 0, 1, 1, 0, 0,      500000, 38135, 0,      0,      "At maximum search position 500000 microns!\n"},
    {"invalid edge: the same range",        0, 0, 1, 0, 1, 0,      200000, 0,     200000, 225000, ""},
    {"nothing seen: on along it",           0, 0, 1, 0, 0, 0,      200000, 0,     224000, 249000, ""},
    {"nothing seen past the maximum",       0, 0, 1, 0, 0, 0,      480000, 38135, 0,      0,      "No media at maximum search position 500000 microns!\n"},
    {"nothing seen past the minimum",       1, 0, 1, 0, 0, 0,      110000, 38135, 0,      0,      "No media at minimum search position 100000 microns!\n"},
};
// clang-format on

TEST(MpcCarSearch, RangesStartAndEndWithinTheBoundsAlongTheSearchDirection) {
    Boot();
    for (const SearchCase& c : kSearches) {
        SCOPED_TRACE(c.what);
        SelectSteps();
        MPCCAR_Data& car = *MPCCAR_DataGet();
        car.featureless = c.featureless;
        car.away_search = c.away;
        car.search_count = c.count;
        car.edge_position = c.estimate;
        car.away_edge_position = c.estimate;
        car.search_position = c.position;
        car.minimum_search_position = kMin;
        car.maximum_search_position = kMax;
        MPCHEAD_Data& head = *MPCHEAD_DataGet();
        head.edge_verify_failed = c.verify_failed;
        head.edge_found = c.found;
        firmware_test::ConsoleTake();
        const u16 status = Act(MPCCAR_EdgeSearchPosition, CARRIAGE_EDGE_READY);
        if (c.error != 0) {
            EXPECT_EQ(status, c.error);
            EXPECT_TRUE(Has(firmware_test::ConsoleTake(), c.text));
            EndSequence();
            continue;
        }
        ASSERT_EQ(status, 0);
        EXPECT_EQ(car.search_position, c.start);
        ASSERT_TRUE(AwaitEvent(CARRIAGE_EDGE_READY));
        EXPECT_EQ(Act(MPCCAR_EdgeDetectSearch, EDGE_SEARCHED), 0);
        const std::string range = "Edge search range " + std::to_string(c.count + 1) + " is " +
                                  std::to_string(c.start) + " to " + std::to_string(c.end) + "\n";
        EXPECT_TRUE(Has(firmware_test::ConsoleTake(), range)) << range;
        EXPECT_EQ(car.edge_searched, 1);
        EXPECT_TRUE(AwaitEvent(EDGE_SEARCHED));
        EndSequence();
    }
}

// A search move that the edge step stops ends with the pre-emption, which
// is no error: the stop's own answer completes the step.
TEST(MpcCarSearch, AStopOfTheSearchMoveIsNoError) {
    Boot();
    SelectSteps();
    MPCCAR_Data& car = *MPCCAR_DataGet();
    car.search_position = 300000;
    car.minimum_search_position = 0;
    car.maximum_search_position = 2000000;
    g_crg.motion_held = 1;
    ASSERT_EQ(Act(MPCCAR_EdgeDetectSearch, EDGE_SEARCHED), 0);
    Advance(4);
    EXPECT_TRUE(g_posted.empty());
    ASSERT_EQ(Act(MPCCAR_CarriageStop, EDGE_SEARCHED), 0);
    g_crg.motion_held = 0;
    Advance(10);
    EXPECT_EQ(Events(), std::vector<u32>{EDGE_SEARCHED});
}

// ---- The edge estimate --------------------------------------------------------------------------

struct EstimateCase {
    const char* what;
    u8 mode;
    s32 workstation;
    u32 length;
    s32 midpoint;
    u16 error;
    s32 edge;
    const char* text;
};

// clang-format off
const EstimateCase kEstimates[] = {
    {"the media's middle on the midpoint", 1, 0,      600000, 1000000, 0,     700000, "Edge position estimate     = 700000 microns\n"},
    {"the same size again",                1, 0,      600000, 1000000, 0,     700000, "Using previous edge        = 700000 microns\n"},
    {"another size",                       1, 0,      500000, 1000000, 0,     750000, "Edge position estimate     = 750000 microns\n"},
    {"the midpoint too small",             1, 0,      600000, 299999,  38119, 0,      ""},
    {"the workstation's edge",             3, 123456, 600000, 1000000, 0,     123456, "Edge position specified by workstation = 123456 microns\n"},
    {"the workstation's edge missing",     3, 0,      600000, 1000000, 38115, 0,      ""},
};
// clang-format on

TEST(MpcCarEdgeEstimate, ComesFromTheMidpointThePreviousSizeOrTheWorkstation) {
    Boot();
    for (const EstimateCase& c : kEstimates) {
        SCOPED_TRACE(c.what);
        g_request.EdgeDetectMode = c.mode;
        g_request.EdgePos = c.workstation;
        g_request.MediaLengthSscan = c.length;
        SelectSteps();
        ASSERT_EQ(Act(MPCCAR_DataSet), 0);
        MPCGC_DataGet()->media_midpoint = c.midpoint;
        firmware_test::ConsoleTake();
        const u16 status = Act(MPCCAR_EdgeInitialize);
        const std::string out = firmware_test::ConsoleTake();
        if (c.error != 0) {
            EXPECT_EQ(CodeOf(status), c.error);
            EndSequence();
            continue;
        }
        ASSERT_EQ(status, 0);
        EXPECT_EQ(MPCCAR_DataGet()->edge_position, c.edge);
        EXPECT_TRUE(Has(out, c.text)) << out;
        EXPECT_TRUE(Has(out, "Edge search minimum position = 0 microns\n"));
        EXPECT_TRUE(Has(out, "Edge search maximum position = 2143000 microns\n"));
        EndSequence();
    }
    g_request = mpc_test::SmallImage();
}

// A plate that the drum does not hold is refused; the load count tells a
// new plate from the one imaged before.
TEST(MpcCarEdgeEstimate, APlateIsCheckedAndItsLoadCountTellsANewOne) {
    Boot();
    g_request.plate_id = 2;
    SelectSteps();
    EXPECT_EQ(CodeOf(Act(MPCCAR_DataSet)), 38138);
    EXPECT_EQ(CodeOf(Act(MPCCAR_EdgeInitialize)), 38138);
    g_request.plate_id = 1;
    MPCGC_DataGet()->media_midpoint = 1071500;
    for (const auto& [count, fresh] : {std::pair{7, 1}, {7, 0}, {8, 1}}) {
        g_request.MediaLoadCount = static_cast<u8>(count);
        ASSERT_EQ(Act(MPCCAR_EdgeInitialize), 0);
        EXPECT_EQ(MPCCAR_DataGet()->new_media, fresh) << count;
    }
    g_request = mpc_test::SmallImage();
}

// On a drum of two plates the second plate's search starts at the drum's
// midpoint; an edge stored for a plate is read back with its valid flag.
TEST(MpcCarDualPlate, PlateTwoSearchesFromTheDrumMidpointAndEdgesAreKeptPerPlate) {
    BootDualPlate();
    g_request.plate_id = 2;
    SelectSteps();
    ASSERT_EQ(Act(MPCCAR_DataSet), 0);
    MPCGC_DataGet()->media_midpoint = 1071500;
    firmware_test::ConsoleTake();
    ASSERT_EQ(Act(MPCCAR_EdgeInitialize), 0);
    EXPECT_TRUE(
        Has(firmware_test::ConsoleTake(), "Edge search minimum position = 1060000 microns\n"));
    EXPECT_EQ(MPCCAR_DataGet()->minimum_search_position, 1060000);
    ASSERT_EQ(Act(MPCCAR_EdgePositionGet), 0);
    s32 position = 0;
    u8 valid = 0;
    EXPECT_EQ(MPC_EdgePositionGet(2, &position, &valid), 0);
    EXPECT_EQ(position, MPCCAR_DataGet()->edge_position);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(MPC_EdgePositionGet(1, &position, &valid), 0);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(CodeOf(MPC_EdgePositionGet(3, &position, &valid)), 38138);
    EXPECT_EQ(CodeOf(MPC_EdgePositionGet(0, &position, &valid)), 38138);
    g_request = mpc_test::SmallImage();
}

// A plate 1 that reaches over the drum's midpoint leaves no room for plate 2.
TEST(MpcCarDualPlate, APlateOverTheDrumMidpointIsRefused) {
    BootDualPlate();
    g_request.MediaCount = 2;
    SelectSteps();
    MPCMEDIA_DataGet()->subscan_length = 600000;
    MPCCAR_Data& car = *MPCCAR_DataGet();
    car.edge_position = 460000; // ends at 1060000, the midpoint: in place
    EXPECT_EQ(Act(MPCCTPCAR_MediaAwayEdgeCheck), 0);
    car.edge_position = 460001;
    EXPECT_EQ(Act(MPCCTPCAR_MediaAwayEdgeCheck), 38177);
    EXPECT_EQ(car.edge_positions[1], 1060001);
    EXPECT_EQ(car.edge_valid[0], 1);
    EXPECT_EQ(car.edge_valid[1], 1);
    g_request = mpc_test::SmallImage();
}

// ---- Portrait plates ----------------------------------------------------------------------------

struct PortraitCase {
    const char* what;
    u8 home;
    u8 away;
    u32 subscan;
    bool midpoint;
    bool workstation;
    s32 minimum;
    s32 maximum;
};

// Drum midpoint 1060 mm; single-plate pins 1 at 711 mm, 3 at 1216 mm.
// clang-format off
const PortraitCase kPortraits[] = {
    {"home pin 1",                       1, 2, 500000, false, false, 944500,  989500},
    {"home pin 2",                       2, 3, 500000, false, false, 732500,  777500},
    {"home pin 4",                       4, 5, 500000, false, false, 1262500, 1307500},
    {"home pin 3 keeps the range",       3, 4, 500000, false, false, -1,      -2},
    {"the workstation's edge position",  1, 2, 500000, false, true,  -1,      -2},
    // edge at 713500 um: strap 7, in the lower half of its span
    {"midpoint on the pins",             1, 3, 500000, true,  false, 683900,  694100},
    // edge at 763500 um: strap 7, past the half: the next strap
    {"midpoint, the next strap",         1, 3, 400000, true,  false, 789900,  800100},
};
// clang-format on

TEST(MpcCarPortrait, SearchRangesHaveTheirMinimumBelowTheirMaximum) {
    Boot();
    for (const PortraitCase& c : kPortraits) {
        SCOPED_TRACE(c.what);
        s32 minimum = -1;
        s32 maximum = -2;
        firmware_test::InTask([&] {
            MPCCTPCAR_PortraitRange(c.home, c.away, 1060, c.subscan, c.midpoint, c.workstation,
                                    &minimum, &maximum);
        });
        EXPECT_EQ(minimum, c.minimum);
        EXPECT_EQ(maximum, c.maximum);
    }
}

// A portrait plot sets the plate's range before its search, and a search
// there stays inside it.
TEST(MpcCarPortrait, ThePlotsRangeBoundsItsSearch) {
    Boot();
    g_request.Portrait = 1;
    // Long enough for pins 1 and 4.
    g_request.MediaLengthSscan = 900000;
    SelectSteps();
    firmware_test::ConsoleTake();
    ASSERT_EQ(Act(MPCCTPCAR_EdgeSearchRangeUpdate), 0);
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(),
                    "Portrait edge detect range for plate 1: 944500 to 989500\n"));
    MPCCAR_Data& car = *MPCCAR_DataGet();
    car.search_count = 0;
    car.edge_position = 980000;
    ASSERT_EQ(Act(MPCCAR_EdgeSearchPosition, CARRIAGE_EDGE_READY), 0);
    EXPECT_EQ(car.search_position, 975000);
    ASSERT_EQ(Act(MPCCAR_EdgeDetectSearch, EDGE_SEARCHED), 0);
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "Edge search range 1 is 975000 to 989500\n"));
    g_request = mpc_test::SmallImage();
}

// ---- The search limit and the edge errors
// ---------------------------------------------------------

// The fifth failed search gives up: statistic 210 is counted and the error
// tells an invalid edge (38116) from none (38108 with the searches made).
TEST(MpcCarSearchLimit, TheFifthSearchGivesUpWithTheEdgeError) {
    Boot();
    for (const u8 found : {0, 1}) {
        SCOPED_TRACE(found);
        SelectSteps();
        MPCCAR_DataGet()->search_count = 0;
        MPCHEAD_DataGet()->edge_found = found;
        for (int search = 1; search < 5; ++search) {
            EXPECT_EQ(Act(MPCCAR_SearchCountIncrement), 0) << search;
        }
        firmware_test::ConsoleTake();
        u16 status = Act(MPCCAR_SearchCountIncrement);
        if (found != 0) {
            EXPECT_EQ(status, 38116);
        } else {
            ASSERT_EQ(CodeOf(status), 38108);
            uword args[ERR_ARG_WORDS] = {};
            ASSERT_TRUE(ERR_ParamErrorGet(&status, args));
            EXPECT_EQ(args[0], 5u);
        }
        // Step 53 gives the same error once the carriage is initialised again.
        EXPECT_EQ(CodeOf(Act(MPCCAR_EdgeDetectErrorGet)), found != 0 ? 38116 : 38108);
        EndSequence();
    }
}

// A real carriage that lost its position has probably stalled; a simulated
// one is not asked.
TEST(MpcCarSearchLimit, ALostPositionOfARealCarriageIsTheError) {
    Boot();
    SelectSteps();
    MPCHEAD_DataGet()->edge_found = 0;
    g_crg.initialized = 1;
    g_crg.capture = 0; // 1 mm off the home reference
    MPCCAR_DataGet()->simulated = 1;
    EXPECT_EQ(CodeOf(Act(MPCCAR_EdgeDetectErrorGet)), 38108);
    MPCCAR_DataGet()->simulated = 0;
    EXPECT_EQ(Act(MPCCAR_EdgeDetectErrorGet), 38166);
}

} // namespace
