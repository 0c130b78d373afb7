// The exposure head at start-up: the head manager brings the simulated head
// online and the version listing ends with the head's line.

#include <gtest/gtest.h>

#include <string>

#include "support/firmware.h"
#include "system/console_command.h"

namespace {

TEST(Head, FirmwareStartsWithTheSimulatedHeadOnline) {
    firmware_test::Boot();
    firmware_test::Advance(2);
    const std::string shown = firmware_test::ConsoleTake();
    EXPECT_NE(std::string::npos,
              shown.find("Datalink: exposure head coming online (simulation mode)\n"))
        << shown;
    EXPECT_EQ(std::string::npos, shown.find("going offline")) << shown;
}

TEST(Head, VersionListingEndsWithTheHeadsLine) {
    console_command::BootQuiet();
    const std::string shown = console_command::Run("list version all");
    const std::string tail = "Exposure Head Type = Calvex 1.7x, Model = Standard, "
                             "Firmware Version = 1.92\n" +
                             console_command::kDone;
    ASSERT_GE(shown.size(), tail.size()) << shown;
    EXPECT_EQ(tail, shown.substr(shown.size() - tail.size())) << shown;
}

} // namespace
