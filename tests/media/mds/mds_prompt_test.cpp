// The operator prompts a processor asks for through the scheduler: the load
// prompt shown to the workstation and removed again, and a removal when no
// prompt is shown, which is not reported.

#include <algorithm>

#include "media/mds/mds_fixture.h"
#include "workstation/gim/gim.h"
#include "workstation/wmd/wmd.h"
#include "workstation/wmd/wmd_fixture.h"

namespace {

using namespace mds_test;

constexpr MDS_ActionEntry kLoad[] = {{Send<1, 9611>, 1}, {nullptr, 0}};

TEST(MdsPrompts, ARemovalOfPromptsWhenNoneIsShownIsNotReported) {
    wmd_test::Boot();
    Script();
    g_load = kLoad;
    ReportsRecord();
    struct Case {
        const char* what;
        std::vector<u16> controls;
        int shown; // load prompts shown once the load has ended
    };
    const Case cases[] = {
        {"nothing shown", {MDS_SEQUENCE_REMOVE_PROMPT}, 0},
        {"shown, removed", {MDS_SEQUENCE_LOAD_PROMPT, MDS_SEQUENCE_REMOVE_PROMPT}, 0},
        {"removed twice",
         {MDS_SEQUENCE_LOAD_PROMPT, MDS_SEQUENCE_REMOVE_PROMPT, MDS_SEQUENCE_REMOVE_PROMPT},
         0},
        {"shown", {MDS_SEQUENCE_LOAD_PROMPT}, 1},
    };
    u16 instance = 0x8101;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_reports.clear();
        g_answers.clear();
        g_acts[9611] = Act{};
        g_acts[9611].controls = c.controls;
        MDS_Arguments a = Plate();
        ASSERT_EQ(MDS_Load(&a, Record, instance++, &a), 0);
        Advance(20);
        EXPECT_EQ(FinalsOf(&a), 1);
        EXPECT_EQ(WMD_PromptActiveCount(GIM_ERR_LOAD_PLATE), c.shown);
        EXPECT_EQ(std::count(g_reports.begin(), g_reports.end(), GIM_ERR_PROMPT_NOT_FOUND), 0);
    }
    ERR_ReportHookSet(nullptr);
}

} // namespace
