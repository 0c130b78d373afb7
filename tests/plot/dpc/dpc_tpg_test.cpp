// The test pattern generator: the tables by board, the schedule, the inch
// grid and the listings.

#include <gtest/gtest.h>

#include <string>

#include "plot/dpc/dpc.h"
#include "plot/dpc/dpc_fixture.h"
#include "plot/dpc/dpc_private.h"
#include "plot/dpc/dpc_tpg_private.h"

namespace {

// DPCTPG_PatternFind looks up the title of id in the board's table; ids it does not know give
// "Unknown Test Pattern", as the MCE test shows.
std::string Title(u16 id) {
    const char* title = nullptr;
    DPCTPG_PatternFind(id, &title);
    return title;
}

// With the MCE identity set, the entries run through index 43 and entry 44 is undefined; id 17 is
// not in this table, so the console refuses it.
TEST(DpcTpg, TheMceBoardUsesTableOne) {
    dpc_test::BootDpc(true);
    u16 id = 0;
    const char* title = nullptr;
    EXPECT_EQ(DPC_TestPatternEntryGet(43, &id, &title), 0);
    EXPECT_EQ(id, 150);
    EXPECT_EQ(DPC_TestPatternEntryGet(44, &id, &title), DPC_ERR_UNDEFINED_PATTERN);
    EXPECT_EQ(Title(28), "2 pixel horizontal bars");
    EXPECT_EQ(Title(19), "Microband pattern 5 - horizontal bars");
    EXPECT_EQ(Title(17), "Unknown Test Pattern");
    EXPECT_EQ(console_test::Run("dpc start 17"), "Error: Invalid TPG pattern specified\n");
}

// Without the identity, the second table is used, and it ends at index 40.
TEST(DpcTpg, OtherBoardsUseTableTwo) {
    dpc_test::BootDpc(false);
    u16 id = 0;
    const char* title = nullptr;
    EXPECT_EQ(DPC_TestPatternEntryGet(40, &id, &title), 0);
    EXPECT_EQ(id, 116);
    EXPECT_EQ(DPC_TestPatternEntryGet(41, &id, &title), DPC_ERR_UNDEFINED_PATTERN);
    EXPECT_EQ(Title(28), "3 pixel diagonal bars");
    EXPECT_EQ(Title(19), "Debris testing pattern");
}

// Every pattern of both tables builds at the usual resolutions.
TEST(DpcTpg, EveryPatternBuilds) {
    dpc_test::BootDpc(true);
    for (u16 table = 1; table <= 2; ++table) {
        const DpcTpgPattern* patterns = table == 1 ? DPCTPG_TABLE_1 : DPCTPG_TABLE_2;
        const u16 entries = table == 1 ? DPCTPG_TABLE_1_ENTRIES : DPCTPG_TABLE_2_ENTRIES;
        for (u16 i = 0; i < entries; ++i) {
            for (u16 dpi : {1200, 2400, 2540}) {
                // The build state and the schedule are cleared, so each builder starts empty and
                // entries counts only what that builder added.
                g_tpg_build = {};
                DPCTPG_ScheduleClear(&g_tpg_schedule);
                EXPECT_EQ(patterns[i].builder(dpi, dpi, 192), 0)
                    << int(patterns[i].id) << " at " << dpi;
                EXPECT_GT(g_tpg_schedule.entries, 0) << int(patterns[i].id);
            }
        }
    }
}

TEST(DpcTpg, TheInchGridRowIsAWholeNumberOfInchesOfWords) {
    dpc_test::BootDpc();
    struct Case {
        u16 dpi;
        u32 pixels;
    };
    // A row is the fewest whole inches whose pixels fill whole 16-pixel words: 2400 dpi gives 150
    // words in one inch, 2540 needs four inches for 10160 pixels, and the odd 2401 needs sixteen
    // inches for 38416 pixels.
    for (const Case& c : {Case{2400, 2400}, Case{2540, 10160}, Case{2401, 38416}}) {
        g_tpg_build = {};
        u16 element = 0;
        EXPECT_EQ(DPCTPG_InchGridBuild(c.dpi, &element), 0);
        EXPECT_EQ(g_tpg_build.element[element].words * 16u, c.pixels) << c.dpi;
    }
}

TEST(DpcTpg, TheSetupListsTheScheduleAndTheQueryListsTheTable) {
    dpc_test::BootDpc();
    const std::string out =
        console_test::InTask([] { DPC_TestPatternSetup(MOP_LOCAL_CONSOLE, 25, 192, 2400, 2400); });
    EXPECT_NE(out.find("From scan 0 to 2280, pattern is \"tp_1chkbrd\", period 2\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("From scan 2280 to 2400, pattern is \"tp_off\", period 1\n"),
              std::string::npos)
        << out;
    const std::string list = console_test::Run("dpc tpg query");
    // rfind at position 0 checks that the listing starts with pattern 0.
    EXPECT_EQ(list.rfind("Test Pattern 0: 'Universal pattern'\n", 0), 0u) << list;
    EXPECT_NE(list.find("Test Pattern 150: '5 mil vertical lines 1 inch apart'\n"),
              std::string::npos);
}

} // namespace
