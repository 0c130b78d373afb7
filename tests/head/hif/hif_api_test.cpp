// Every asynchronous head API operation against the simulated head: a call
// that returns 0 completes exactly once, later and from another task; a
// call that returns anything else never completes.

#include <gtest/gtest.h>

#include <string>

#include "head/hif/hif_fixture.h"

namespace {

using head_test::g_completions;
using head_test::Record;

// ANY is a wildcard for both expected fields. In `returned` it skips the comparison of the return
// value, but the completion count is still checked against whatever the call actually returned.
constexpr u16 ANY = 0xFFFF; // the completion's status is not checked

// One row per operation: how to call it, the value the call must return, and the status its
// completion must carry when the call is accepted.
struct Case {
    const char* name;
    // A captureless lambda converts to this plain function pointer, so a row carries no state. Any
    // buffer or value a call needs lives in the file-scope globals below.
    u16 (*call)();
    // 0 means accepted, so exactly one completion must follow; any other value means none may
    // come.
    u16 returned;
    // Read only when the call actually returned 0. Rows expecting a refusal hold 0 here, and it is
    // never compared.
    u16 completed;
};

// Passed by address as the two-byte value for ParameterWrite. The final check requires the
// ParameterRead row to leave this same 2400 in g_read_value.
const u16 kDpi = 2400;
const u16 kPixels[2] = {0xFFFF, 0x0F0F};
// Filled by the ParameterRead row through a 2-byte read. Nothing in the loop clears it, so it can
// be checked after all rows have run.
u16 g_read_value;
// PropertyRead gets this buffer with sizeof, so the length it is told is 32.
char g_property[32];

// clang-format off
const Case kCases[] = {
    {"HeadCommand", [] { return ZEHAPI_HeadCommand(ZEH_HCOMMAND_STANDBY, 0, Record); }, 0, 0},
    {"HeadCommand 1", [] { return ZEHAPI_HeadCommand(1, 0, Record); }, 44525, 0},
    {"HeadEnvironment", [] { return ZEHAPI_HeadEnvironment(0, Record); }, 0, 0},
    {"HeadInfo", [] { return ZEHAPI_HeadInfo(0, Record); }, 0, 0},
    {"PlotCommand", [] { return ZEHAPI_PlotCommand(ZEH_PLOT_ABORT, 0, Record); }, 0, 0},
    {"PlotCommand 6", [] { return ZEHAPI_PlotCommand(6, 0, Record); }, 44525, 0},
    {"SwathAdjustment", [] { return ZEHAPI_SwathAdjustment(3, 0, Record); }, 0, 0},
    {"WriteLaserMode", [] { return ZEHAPI_WriteLaserMode(ZEH_LASER_IDLE, 0, Record); }, 0, 0},
    {"WriteLaserMode 4", [] { return ZEHAPI_WriteLaserMode(4, 0, Record); }, 44525, 0},
    {"WriteLaserState", [] { return ZEHAPI_WriteLaserState(0, Record); }, 0, 0},
    {"WriteLaserInfo", [] { return ZEHAPI_WriteLaserInfo(0, Record); }, 0, 0},
    {"StrokeCalInitiate", [] { return ZEHAPI_StrokeCalInitiate(0, Record); }, 0, 0},
    {"StrokeCalState", [] { return ZEHAPI_StrokeCalState(0, Record); }, 0, 0},
    {"StrokeCalRequired", [] { return ZEHAPI_StrokeCalRequired(0, Record); }, 0, ANY},
    {"FocusCalReflect", [] { return ZEHAPI_FocusCalReflect(0, Record); }, 0, 0},
    {"FocusMode", [] { return ZEHAPI_FocusMode(ZEH_FOCUS_STARTUP_SEQ2, 0, Record); }, 0, 0},
    {"FocusMode 10", [] { return ZEHAPI_FocusMode(10, 0, Record); }, 44525, 0},
    {"FocusLaserMode", [] { return ZEHAPI_FocusLaserMode(ZEH_FOCUS_LASER_OFF, 0, Record); }, 0, 0},
    {"FocusState", [] { return ZEHAPI_FocusState(0, Record); }, 0, 0},
    {"EdgeMode", [] { return ZEHAPI_EdgeMode(ZEH_EDGE_OFF, 0, Record); }, 0, 0},
    {"EdgeReset", [] { return ZEHAPI_EdgeReset(0, Record); }, 0, 0},
    {"EdgeInfo", [] { return ZEHAPI_EdgeInfo(0, Record); }, 0, 0},
    {"RegistrationMode", [] { return ZEHAPI_RegistrationMode(0, 32, kPixels, 0, Record); }, 0, 0},
    {"RedirectMode", [] { return ZEHAPI_RedirectMode(ZEH_REDIRECT_PASS, 0, Record); }, 44524, 0},
    {"RedirectMode 3", [] { return ZEHAPI_RedirectMode(3, 0, Record); }, 44525, 0},
    {"RedirectReceive", [] { return ZEHAPI_RedirectReceive("x", 1, 0, Record); }, 44524, 0},
    {"ShutterControl", [] { return ZEHAPI_ShutterControl(ZEH_SHUTTER_INTERNAL, ZEH_SHUTTER_CLOSE, 0, Record); }, 0, 0},
    {"ShutterControl external", [] { return ZEHAPI_ShutterControl(ZEH_SHUTTER_EXTERNAL, ZEH_SHUTTER_OPEN, 0, Record); }, 44523, 0},
    {"FaultState", [] { return ZEHAPI_FaultState(0, Record); }, 0, 0},
    {"MediaQuery", [] { return ZEHAPI_MediaQuery("Plate/Blue/", 0, Record); }, 0, 44306},
    {"MediaQuery short", [] { return ZEHAPI_MediaQuery("P", 0, Record); }, 44525, 0},
    {"MediaSet", [] { return ZEHAPI_MediaSet("Plate/Blue/", 0, Record); }, 0, 0},
    {"MediaSlotSet", [] { return ZEHAPI_MediaSlotSet(1, "Film/Red/", 0, Record); }, 0, 0},
    {"MediaSlotSet 16", [] { return ZEHAPI_MediaSlotSet(16, "Film/Red/", 0, Record); }, 44525, 0},
    {"MediaDataBlockRead", [] { return ZEHAPI_MediaDataBlockRead(0, 0, Record); }, 0, ANY},
    {"MediaDataBlockWrite", [] { static const u8 block[4] = {}; return ZEHAPI_MediaDataBlockWrite(0, "Plate/Blue/", block, 4, 0, Record); }, ANY, ANY},
    {"MediaDataBlockUpdateRequired", [] { return ZEHAPI_MediaDataBlockUpdateRequired(0, 0, Record); }, 0, ANY},
    {"ParameterWrite", [] { return ZEHAPI_ParameterWrite(ZEH_PARAM_MEDIA_THICKNESS, &kDpi, 2, 0, Record); }, 0, 0},
    {"ParameterWrite width", [] { return ZEHAPI_ParameterWrite(ZEH_PARAM_MEDIA_THICKNESS, &kDpi, 4, 0, Record); }, 44525, 0},
    {"ParameterWrite dpi", [] { return ZEHAPI_ParameterWrite(ZEH_PARAM_IMAGE_DPI, &kDpi, 2, 0, Record); }, 44525, 0},
    {"ParameterWrite 40", [] { return ZEHAPI_ParameterWrite(40, &kDpi, 2, 0, Record); }, 44525, 0},
    {"ParameterRead", [] { return ZEHAPI_ParameterRead(ZEH_PARAM_IMAGE_DPI, &g_read_value, 2, 0, Record); }, 0, 0},
    {"ParameterConfig", [] { return ZEHAPI_ParameterConfig(0, Record); }, 0, 0},
    {"PropertyRead", [] { return ZEHAPI_PropertyRead(1, 0, g_property, sizeof g_property, 0, Record); }, ANY, ANY},
    {"PropertyWrite", [] { return ZEHAPI_PropertyWrite(1, 0, "1", 1, 0, Record); }, ANY, ANY},
    {"TestDataMode", [] { return ZEHAPI_TestDataMode(ZEH_DATA_DISABLE, 0, Record); }, 0, 0},
    {"TestDataMode 2", [] { return ZEHAPI_TestDataMode(2, 0, Record); }, 44525, 0},
    {"TestDataState", [] { return ZEHAPI_TestDataState(0, Record); }, 0, 0},
    {"TestDataReset", [] { return ZEHAPI_TestDataReset(0, Record); }, 0, 0},
    {"TestCRCState", [] { return ZEHAPI_TestCRCState(0, Record); }, 0, 0},
    {"TestCRCReset", [] { return ZEHAPI_TestCRCReset(0xFF, 0, Record); }, 0, 0},
    {"SetupHeadPosition", [] { return ZEHAPI_SetupHeadPosition(ZEH_POSITION_MANUAL_ON, 0, Record); }, 0, 0},
    {"LogPlot", [] { return ZEHAPI_LogPlot(0, Record); }, ANY, ANY},
    {"LogFailedPlot", [] { return ZEHAPI_LogFailedPlot(0, Record); }, ANY, ANY},
    {"LogRetrace", [] { return ZEHAPI_LogRetrace(0, Record); }, ANY, ANY},
    {"LogEdgeDetect", [] { return ZEHAPI_LogEdgeDetect(0, Record); }, ANY, ANY},
    {"LogFailedEdgeDetect", [] { return ZEHAPI_LogFailedEdgeDetect(0, Record); }, ANY, ANY},
};
// clang-format on

TEST(HeadApi, EveryOperationCompletesOnceWhenAcceptedAndNeverWhenRefused) {
    // Booted once for all rows, so every row runs against the same firmware. Whatever state one
    // row leaves behind is what the following rows see.
    head_test::Boot();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Cleared per row so that count and status describe only this row. A completion arriving
        // after this reset is counted against the current row.
        g_completions = {};
        u16 returned = 0;
        // -1 tells "the job never ran" apart from "ran and saw no completion".
        int seen_inside = -1;
        // InTask starts the call in a fresh task and advances the clock until that task ends, at
        // most 200 ticks. ASSERT stops the whole test if the task never finishes.
        ASSERT_TRUE(head_test::InTask([&] {
            returned = c.call();
            // Read in the same task right after the call returns, so a completion delivered from
            // inside the call shows up as 1 here and fails the check below.
            seen_inside = g_completions.count; // never from inside the call
        }));
        // Five more ticks let the firmware deliver the completion from its own task before the
        // count is checked.
        firmware_test::Advance(5);
        EXPECT_EQ(0, seen_inside);
        if (c.returned != ANY) {
            EXPECT_EQ(c.returned, returned);
        }
        // Uses the actual return, so rows with an ANY return are still held to the once-or-never
        // rule.
        EXPECT_EQ(returned == 0 ? 1 : 0, g_completions.count);
        // For example, MediaQuery with "Plate/Blue/" must return 0 and then complete with status
        // 44306.
        if (returned == 0 && c.completed != ANY) {
            EXPECT_EQ(c.completed, g_completions.status);
        }
    }
    // Depends on the ParameterRead row having run and completed.
    EXPECT_EQ(kDpi, g_read_value); // the value written before
}

} // namespace
