// What UTL_Initialize leaves behind: the registry record, the semaphore
// "UTLSEM" and the error list of group 11.

#include <gtest/gtest.h>

#include <string>

#include "framework/utl/utl_fixture.h"
#include "framework/utl/utl_private.h"

namespace {

using namespace utl_test;

TEST(UtlInit, RegistersSemaphoreAndErrors) {
    BootUtl();
    // The checks run in the test task after start-up has ended, so they read the tables as any
    // task would.
    InTask([] {
        SubsystemInfo info{};
        ASSERT_EQ(0, PRD_SubsystemGetByName("UTL", &info));
        EXPECT_EQ(11, info.id);
        EXPECT_STREQ("18-Feb-2004 Utility Functions Subsystem", info.banner);
        EXPECT_EQ(1, info.major);
        EXPECT_EQ(86, info.minor);

        EXPECT_EQ("UTLSEM", NameOf(&g_utl_semaphore));
        UNSIGNED count = 0;
        OPTION order = 0;
        // A count of 1 means the semaphore starts free and admits one holder at a time, with
        // waiters queued in FIFO order.
        NU_Semaphore_Information(&g_utl_semaphore, nullptr, &count, &order, nullptr, nullptr);
        EXPECT_EQ(1u, count);
        EXPECT_EQ(NU_FIFO, order);

        const char* group = nullptr;
        // Looking up one code of the group gives back the subsystem name it was registered under.
        ASSERT_EQ(0, ERR_SubsystemNameGet(34101, &group));
        EXPECT_STREQ("UTL", group);
        const struct {
            u16 code;
            const char* text;
            u32 category;
        } entries[] = {
            {34101, "no saved records in history table", 3},
            {34111, "Pipe is opened", 4},
            {34112, "Connecting NT pipe", 5},
            {UTL_LIST_SEARCH_NOT_ALLOWED,
             "Cannot disable interrupts when performing link list index search", 7},
            {UTL_CONVERSION_FAILED, "Conversion failed, software error", 7},
            {34126, "Fixed-size queue empty", 7},
        };
        // Each sampled code must resolve to its registered text and category.
        for (const auto& e : entries) {
            const char* text = nullptr;
            u32 category = 0;
            ASSERT_EQ(0, ERR_ErrorInfoGet(e.code, &text, &category)) << e.code;
            EXPECT_STREQ(e.text, text);
            EXPECT_EQ(e.category, category) << e.code;
        }
    });
}

} // namespace
