// The statistics console of the booted firmware.

#include <gtest/gtest.h>

#include <string>

#include "system/console_command.h"

namespace {

TEST(SystemStatistics, ListStatsShowsTheOwnStatistics) {
    console_command::BootQuiet();
    const std::string dashes(40, '-');
    EXPECT_EQ(console_command::Run("list stats"),
              dashes + "\n  ID   Type  Units  Period   Description\n" + dashes + "\n" +
                  "   1   ?             0   User defined statistic\n"
                  "   2   Time              0   Generic time statistic\n" +
                  console_command::kDone);
}

} // namespace
