// The hook tables as this product fills them, and what that means for the
// module operations that run through them.

#include <gtest/gtest.h>

#include <set>

#include "plot/mpc/mpc_module.h"

namespace {

// One product hook table under test: its name labels failures, and `filled` lists the slot indices
// that must hold something, checked against the first `slots` entries of `hooks`.
struct Table {
    const char* name;
    const MPC_Hook* hooks;
    u32 slots;
    std::set<u32> filled;
};

// A slot counts as empty only when all four pointers are null; any one set makes it filled.
bool IsEmpty(const MPC_Hook& hook) {
    return hook.action == nullptr && hook.init == nullptr && hook.task == nullptr &&
           hook.test == nullptr;
}

TEST(MpcHooks, OnlyTheProductsSlotsAreFilledAndWithItsOperations) {
    // An empty set, as for dp, media, pll, bs and coll, means every slot of that table must be
    // empty.
    const Table tables[] = {
        {"car", MPCCAR_Hooks, MPCCAR_HOOK_SLOTS, {2, 7, 8, 13, 14}},
        {"head", MPCHEAD_Hooks, MPCHEAD_HOOK_SLOTS, {6, 9, 45, 58}},
        {"drum", MPCDRUM_Hooks, MPCDRUM_HOOK_SLOTS, {1, 2, 4}},
        {"gc", MPCGC_Hooks, MPCGC_HOOK_SLOTS, {0, 1, 2, 3, 8}},
        {"dp", MPCDP_Hooks, MPCDP_HOOK_SLOTS, {}},
        {"image", MPCIMAGE_Hooks, MPCIMAGE_HOOK_SLOTS, {4}},
        {"media", MPCMEDIA_Hooks, MPCMEDIA_HOOK_SLOTS, {}},
        {"pll", MPCPLL_Hooks, MPCPLL_HOOK_SLOTS, {}},
        {"bs", MPCBS_Hooks, MPCBS_HOOK_SLOTS, {}},
        {"coll", MPCCOLL_Hooks, MPCCOLL_HOOK_SLOTS, {}},
    };
    for (const Table& t : tables) {
        for (u32 slot = 0; slot < t.slots; ++slot) {
            // Checked both ways: a filled slot missing from the set fails, and a listed slot left
            // empty fails; for example car slot 3 must be empty while slot 2 must not.
            EXPECT_EQ(!IsEmpty(t.hooks[slot]), t.filled.count(slot) == 1)
                << t.name << " slot " << slot;
        }
    }

    // Beyond being filled, each slot must carry its operation in the expected member: `init` for
    // the drum and gc registration and NVS reads, `action` for the rest.
    EXPECT_EQ(MPCCAR_Hooks[2].action, MPCCTPCAR_EdgeInitialize);
    EXPECT_EQ(MPCCAR_Hooks[7].action, MPCCTPCAR_EdgeDetectErrorGet);
    EXPECT_EQ(MPCCAR_Hooks[8].action, MPCCTPCAR_SearchCountIncrement);
    EXPECT_EQ(MPCCAR_Hooks[13].action, MPCCTPCAR_PlotInitialize);
    EXPECT_EQ(MPCCAR_Hooks[14].action, MPCCTPCAR_ImageStartPosition);
    EXPECT_EQ(MPCHEAD_Hooks[6].action, MPCCTPHEAD_IsHeadSafe);
    EXPECT_EQ(MPCHEAD_Hooks[9].action, MPCCTPHEAD_IsEdgeDetectRequired);
    EXPECT_EQ(MPCHEAD_Hooks[45].action, MPCCTPHEAD_FocusStartSet);
    EXPECT_EQ(MPCHEAD_Hooks[58].action, MPCCTPHEAD_FocusLearnCountSet);
    EXPECT_EQ(MPCDRUM_Hooks[1].init, MPCCTPDRUM_ParametersRegister);
    EXPECT_EQ(MPCDRUM_Hooks[2].init, MPCCTPDRUM_NvsRead);
    EXPECT_EQ(MPCDRUM_Hooks[4].action, MPCCTPDRUM_EdgeStripMove);
    EXPECT_EQ(MPCGC_Hooks[0].init, MPCCTPGC_CommandsRegister);
    EXPECT_EQ(MPCGC_Hooks[1].init, MPCCTPGC_ParametersRegister);
    EXPECT_EQ(MPCGC_Hooks[2].init, MPCCTPGC_NvsRead);
    EXPECT_EQ(MPCGC_Hooks[3].action, MPCCTPGC_RegistrationSet);
    EXPECT_EQ(MPCGC_Hooks[8].action, MPCCTPGC_MshiftUpdate);
    EXPECT_EQ(MPCIMAGE_Hooks[4].action, MPCCTPIMAGE_DimensionDataSet);
}

// Relies on the bs table having no filled slot, as the test above checks.
TEST(MpcHooks, BlankSkippingStaysOffWithItsTableEmpty) {
    EXPECT_FALSE(MPCBS_IsEnabledPrecheck());
    EXPECT_FALSE(MPCBS_IsEnabled());
}

} // namespace
