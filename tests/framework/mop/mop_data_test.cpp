// Building the command tree from registered blocks: order, merges, indexes
// and the faults that stop the start-up.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/err/err.h"
#include "framework/mop/mop.h"
#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"
#include "support/console_harness.h"

namespace {

using console_test::BlockOf;

// Prints the keyword of the node matched by the current token, which the tests below expect to be
// the line's last word ("list a a1" prints "a1"), then completes with 0 so the output ends with
// the completion line.
u16 Done(MopCmdContext context) {
    MOP_Printf(context, 2, "%s\n", MOP_NodeKeyword(MOP_TokenNode(MOP_CurrentToken())));
    return MOP_CommandComplete(context, 0);
}

// Gives SECOND's "reset" record its own output, so a test can tell which of the two "reset"
// records answered the bare word.
u16 ResetFromSecond(MopCmdContext context) {
    MOP_Printf(context, 2, "second reset\n");
    return MOP_CommandComplete(context, 0);
}

// Follows the first-child link and then the next-sibling links until index 0, so the vector shows
// siblings in the order the built tree links them; node 0 lists the top level.
std::vector<std::string> Children(u16 node) {
    std::vector<std::string> keywords;
    for (u16 child = MOP_NodeFirstChild(node); child != 0; child = MOP_NodeNextSibling(child)) {
        keywords.push_back(MOP_NodeKeyword(child));
    }
    return keywords;
}

// Returns 0 when no top-level keyword matches exactly; since 0 also names the root, Children of a
// failed lookup would list the whole top level.
u16 TopLevel(const char* keyword) {
    for (u16 node = MOP_NodeFirstChild(0); node != 0; node = MOP_NodeNextSibling(node)) {
        if (std::string(MOP_NodeKeyword(node)) == keyword)
            return node;
    }
    return 0;
}

// clang-format off
constexpr MopCmdNode FIRST[] = {
    MOP_KEY(1, "zeta", 3, Done, "z"),
    MOP_KEY(1, "list", 3, nullptr, "Display system information listings"),
    MOP_KEY(2,   "a", 3, Done, "a"),
    MOP_KEY(3,     "a1", 3, Done, "a1"),
    MOP_KEY(2,   "b", 3, Done, "b"),
    MOP_KEY(1, "reset", 3, nullptr, "Reset devices"),
    MOP_KEY(2,   "all", 3, Done, "Reset all devices"),
    MOP_KEY(1, "beta", 3, Done, "Long text\0Brief text", MOP_SECOND_HELP),
};

// Its "alpha" and "Alpha" differ only in case and stay separate commands, its "list" meets FIRST's
// "list" with no handler on either side, and its "reset" carries a handler where FIRST's does not.
constexpr MopCmdNode SECOND[] = {
    MOP_KEY(1, "alpha", 3, Done, "lower"),
    MOP_KEY(1, "list", 3, nullptr, "More listings"),
    MOP_KEY(2,   "c", 3, nullptr, "c"),
    MOP_KEY(3,     "c1", 3, Done, "c1"),
    MOP_KEY(2,   "d", 3, Done, "d"),
    MOP_KEY(1, "Alpha", 3, Done, "upper"),
    MOP_KEY(1, "reset", 3, ResetFromSecond, "Reset this board"),
    MOP_KEY(2,   "post", 3, Done, "Reset the POST"),
};
// clang-format on

TEST(MopTreeBuild, TopLevelSortedByteWiseAndEqualKeywordsMerged) {
    // Boot returns what start-up printed; an empty string means the build reported no fault.
    EXPECT_EQ("", console_test::Boot({BlockOf(FIRST), BlockOf(SECOND)}));

    // Byte-wise order puts "Alpha" before "alpha" because 'A' (0x41) is below 'a' (0x61), and
    // "zeta", first in FIRST, ends last; "list" and "reset" each appear once although both blocks
    // define them.
    EXPECT_EQ((std::vector<std::string>{"Alpha", "alpha", "beta", "list", "reset", "zeta"}),
              Children(0));
    // Children of both blocks, in registration order, deeper levels kept.
    const u16 list = TopLevel("list");
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d"}), Children(list));
    EXPECT_EQ("a1\n*** Command Complete\n", console_test::Run("list a a1"));
    // Typed words match whatever their case, and the printed keyword is the node's own "c1".
    EXPECT_EQ("c1\n*** Command Complete\n", console_test::Run("LIST C c1"));
    // The record with the handler takes the place and keeps both sets of children.
    const u16 reset = TopLevel("reset");
    EXPECT_EQ("Reset this board", std::string(MOP_NodeHelp(reset)));
    EXPECT_EQ((std::vector<std::string>{"all", "post"}), Children(reset));
    EXPECT_EQ("second reset\n*** Command Complete\n", console_test::Run("reset"));
    EXPECT_EQ("all\n*** Command Complete\n", console_test::Run("reset all"));
}

TEST(MopTreeBuild, NodesAreIndexedAcrossBlocksInRegistrationOrder) {
    // Indexes run over the blocks in registration order, not the sorted links: FIRST fills 1 to 8
    // (zeta 1, beta 8), SECOND 9 to 16 (alpha 9, post 16).
    console_test::Boot({BlockOf(FIRST), BlockOf(SECOND)});
    EXPECT_STREQ("zeta", MOP_NodeKeyword(1));
    EXPECT_STREQ("beta", MOP_NodeKeyword(8));
    EXPECT_STREQ("alpha", MOP_NodeKeyword(9));
    EXPECT_STREQ("post", MOP_NodeKeyword(16));
    // Node 12 is SECOND's fourth record, "c1", at depth 3.
    EXPECT_EQ(3, MOP_NodeDepth(12));
    // The root and indexes outside the tree give neutral values.
    for (u16 node : {u16{0}, u16{17}, u16{999}}) {
        EXPECT_STREQ("NULL", MOP_NodeKeyword(node));
        EXPECT_STREQ("", MOP_NodeHelp(node));
        EXPECT_EQ(0, MOP_NodeDepth(node));
        EXPECT_EQ(nullptr, MOP_NodeArgument(node));
        EXPECT_FALSE(MOP_NodeHasHandler(node));
        // For each of these indexes the availability check answers true, so it never refuses them.
        EXPECT_TRUE(MOP_AvailabilityCheck(node));
        EXPECT_EQ(0, MOP_NodeNextSibling(node));
    }
    // FirstChild is checked apart because node 0 does have children.
    EXPECT_EQ(0, MOP_NodeFirstChild(17));
    // A top-level text with a brief form gives that form in brief mode only.
    EXPECT_STREQ("Long text", MOP_NodeHelp(8));
    MOP_HelpBriefSet(true);
    EXPECT_STREQ("Brief text", MOP_NodeHelp(8));
    // Node 9 has no second text, so brief mode still gives its only one.
    EXPECT_STREQ("lower", MOP_NodeHelp(9));
}

TEST(MopTreeBuild, BlockRegisteredTwiceIsLinkedOnceAndReported) {
    const std::string printed = console_test::Boot({BlockOf(FIRST), BlockOf(FIRST)});
    // Registering FIRST twice counts 16 registered nodes against 8 linked ones; the mismatch is
    // printed, yet start-up goes on.
    EXPECT_EQ("ERROR!!!!! MOPDATA_NumRegisteredNodes=16 MOPDATA_TotalCmdNodes=8\n", printed);
    EXPECT_EQ((std::vector<std::string>{"beta", "list", "reset", "zeta"}), Children(0));
    EXPECT_EQ("b\n*** Command Complete\n", console_test::Run("list b"));
}

TEST(MopTreeBuild, LinesAreRefusedBeforeTheBuild) {
    EXPECT_FALSE(MOP_CommandLineExecute("zeta"));
}

TEST(MopTreeBuild, InitializationRegistersTheParser) {
    // Boot with no blocks still registers the parser as subsystem 106 and its error texts.
    console_test::Boot({});
    SubsystemInfo info{};
    ASSERT_EQ(0, PRD_SubsystemGetById(106, &info));
    EXPECT_STREQ("MOP", info.code);
    EXPECT_STREQ("20-Jan-2004 Monitor Parser Subsystem", info.banner);
    EXPECT_EQ(2, info.major);
    EXPECT_EQ(31, info.minor);
    const char* text = nullptr;
    ASSERT_EQ(0, ERR_ErrorStringGet(43605, &text));
    EXPECT_STREQ("Unregistered MOP commands or MOP commands registered twice", text);
}

// The blocks of the subsystems that have consoles already build one tree.
TEST(MopTreeBuild, SubsystemBlocksBuildOneTree) {
    // Boot's second argument registers the blocks; here it calls the subsystems' own registration
    // functions.
    const std::string printed = console_test::Boot({}, [] {
        NUCMOP_CommandsRegister();
        ERRMOP_CommandsRegister();
        PRDMOP_CommandsRegister();
    });
    EXPECT_EQ("", printed);
    EXPECT_EQ((std::vector<std::string>{"error", "list", "memory", "reset"}), Children(0));
    const std::string complete = "*** Command Complete\n";
    const std::string listing = console_test::Run("memory stacks sorted");
    // Only the ending is compared, since the listing depends on the run; the ASSERT stops the test
    // before substr gets a start past the end, which would throw std::out_of_range.
    ASSERT_GE(listing.size(), complete.size());
    EXPECT_EQ(complete, listing.substr(listing.size() - complete.size()));
}

// clang-format off
constexpr MopCmdNode DEPTH_JUMP[] = {
    MOP_KEY(1, "top", 3, nullptr, "top"),
    MOP_KEY(3,     "deep", 3, Done, "two levels down"),
};
// Depth 0 lies below the first level, 1.
constexpr MopCmdNode DEPTH_ZERO[] = {
    MOP_KEY(0, "none", 3, Done, "no depth"),
};
// A first record at depth 2 has no depth-1 node to hang from.
constexpr MopCmdNode STARTS_DEEP[] = {
    MOP_KEY(2, "orphan", 3, Done, "no parent"),
};
// After a merge into "list" (which has children), the depth may still rise by one only.
constexpr MopCmdNode JUMP_AFTER_MERGE[] = {
    MOP_KEY(1, "list", 3, nullptr, "listings"),
    MOP_KEY(3,     "x", 3, Done, "two levels down"),
};
// FIRST's "zeta" already has a handler, so two handlers meet on one top-level keyword; "reset"
// merged only because one side had none.
constexpr MopCmdNode ZETA_AGAIN[] = {
    MOP_KEY(1, "zeta", 3, Done, "another handler"),
};
// clang-format on

struct BuildFault {
    std::vector<console_test::Block> blocks;
    const char* text;
};

TEST(MopTreeBuildDeathTest, FaultyBlocksStopTheStartUp) {
    // The "threadsafe" style runs each death statement in a fresh run of the test binary instead
    // of forking the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BuildFault faults[] = {
        {{BlockOf(DEPTH_JUMP)}, "command node out of range"},
        {{BlockOf(DEPTH_ZERO)}, "command node out of range"},
        {{BlockOf(STARTS_DEEP)}, "command node out of range"},
        {{BlockOf(FIRST), BlockOf(JUMP_AFTER_MERGE)}, "command node out of range"},
        {{BlockOf(FIRST), BlockOf(ZETA_AGAIN)}, "duplicate top-level commands with callbacks"},
    };
    for (const BuildFault& fault : faults) {
        SCOPED_TRACE(fault.text);
        // The registering lambda captures nothing, so each fault's blocks reach it through this
        // static, set before each EXPECT_EXIT.
        static std::vector<console_test::Block> s_blocks;
        s_blocks = fault.blocks;
        // Each fault must end the process with code 1, printing the restart notice, error 43601
        // and then the fault's text, matched as a regular expression with escaped parentheses.
        EXPECT_EXIT(console_test::Boot({},
                                       [] {
                                           for (const console_test::Block& block : s_blocks) {
                                               MOP_NodesRegister(block.nodes, block.bytes);
                                           }
                                       }),
                    ::testing::ExitedWithCode(1),
                    std::string("Restarting in Boot Mode.*Error Code = 43601 \\(MOP Initialization "
                                "failed\\).*") +
                        fault.text);
    }
}

} // namespace
