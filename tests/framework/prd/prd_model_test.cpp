// Product models and their limits: values, checks with their texts per
// model family, and the fallback to the default model.

#include <gtest/gtest.h>

#include <string>

#include "framework/prd/prd_fixture.h"
#include "support/error_list.h"

namespace {

using namespace prd_test;
using error_list_test::Text;

// The check's text, or "" when the value passes.
std::string Check(u32 tag, s32 value) {
    // Status 0 means the value passes. Any other status is turned into its error text, so cases
    // can compare messages directly.
    const u16 status = PRD_LimitCheck(tag, value);
    return status == 0 ? "" : Text(status);
}

TEST(PrdModels, ChecksExplainTheViolationPerModelFamily) {
    BootPrd();
    Console();
    struct Case {
        u32 model;
        u32 tag;
        s32 value;
        const char* text;
    };
    // The mainscan maximum depends on the model: 1296 on 86 and 1601 on 87, so 1300 fails on one
    // and passes on the other. Tags 27 and 28 are on/off settings whose required state varies by
    // model.
    const Case cases[] = {
        {86, 1, 1300, "Maximum plate size in mainscan is 1296 mm. 1300 mm exceeds the limit."},
        {88, 1, 1296, ""},
        {87, 1, 1300, ""},
        {87, 1, 1602, "Maximum plate size in mainscan is 1601 mm. 1602 mm exceeds the limit."},
        // The minimum comes from the default model on every model.
        {85, 2, 400, "Minimum plate size in mainscan is 483 mm. 400 mm is lower than the minimum."},
        {1, 2, 483, ""},
        {1, 6, 149,
         "Minimum plate thickness is 150 microns. 149 microns is lower than the minimum."},
        // No model lists film limits.
        {88, 7, 5000, ""},
        {85, 28, 1, "Temperature Compensation must be off."},
        {86, 28, 0, ""},
        {87, 28, 0, "Temperature Compensation must be on."},
        {88, 27, 1, "X62 head support must be off."},
        {85, 27, 0, "X62 head support must be on."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " " << c.tag << " " << c.value);
        // The model key changes between cases without a reboot, so each check must use the limits
        // of the model set last.
        PRD_ModelKeySet(c.model);
        EXPECT_EQ(Check(c.tag, c.value), c.text);
    }
    // Nothing was printed, so every model used in the table was found without the "not found"
    // message.
    EXPECT_EQ(Console(), "");
}

TEST(PrdModels, ValuesNamesAndTags) {
    BootPrd();
    PRD_ModelKeySet(86);
    u32 value = 0;
    EXPECT_EQ(PRD_LimitGet(1, &value), 0);
    EXPECT_EQ(value, 1296u);
    EXPECT_EQ(PRD_LimitGet(3, &value), 0);
    EXPECT_EQ(value, 2109u);
    // Tag 7 is a valid tag that model 86 does not list. Tag 37 is refused as invalid by both the
    // get and the check.
    EXPECT_EQ(PRD_LimitGet(7, &value), PRD_LIMIT_NOT_LISTED);
    EXPECT_EQ(PRD_LimitGet(37, &value), PRD_LIMIT_TAG_INVALID);
    EXPECT_EQ(PRD_LimitCheck(37, 0), PRD_LIMIT_TAG_INVALID);
    const char* description = nullptr;
    const char* code = nullptr;
    EXPECT_EQ(PRD_ModelNameGet(&description, &code), 0);
    EXPECT_STREQ(description, "Tolvan ZRT Small Drum Entry Model");
    EXPECT_STREQ(code, "KQPN_SE");
}

TEST(PrdModels, AnUnknownModelFallsBackToTheDefault) {
    BootPrd();
    Console();
    // Unknown key 42 prints a single warning and falls back to the default model. That model's
    // mainscan maximum, 1601, equals model 87's.
    PRD_ModelKeySet(42);
    const char* code = nullptr;
    EXPECT_EQ(PRD_ModelNameGet(nullptr, &code), 0);
    EXPECT_STREQ(code, "MCEDM");
    EXPECT_EQ(Console(), "Model 42 not found!!!\n");
    u32 value = 0;
    EXPECT_EQ(PRD_LimitGet(1, &value), 0);
    EXPECT_EQ(value, 1601u);
    // Loaded once: no second line.
    EXPECT_EQ(Console(), "");
}

} // namespace
