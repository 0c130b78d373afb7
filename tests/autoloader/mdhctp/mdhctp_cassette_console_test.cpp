// The cassette unit on a simulated machine with the autoloader and the MCU,
// as the consoles show it.

#include <gtest/gtest.h>

#include <string>

#include "framework/prm/prm.h"
#include "host/console.h"
#include "mdhctp_cassette_fixture.h"

namespace {

const std::string kDone = "*** Command Complete\n";

// Types the line and lets the firmware run `ticks`; everything printed.
std::string Typed(const std::string& line, UNSIGNED ticks) {
    firmware_test::ConsoleTake();
    const std::string keys = line + "\r";
    HOST_ConsoleInject(keys.data(), keys.size());
    firmware_test::Advance(ticks);
    return firmware_test::ConsoleTake();
}

// Boots in simulation with the default media (index 1) configured for
// media handling.
void BootConfigured() {
    cassette_test::Boot(true);
    ASSERT_EQ(PRM_ElementSet(1301, 0, 0, "Thermal", 8), 0);
    ASSERT_EQ(PRM_ElementSet(6201, 0, 0, "Thermal", 8), 0);
}

void Contains(const std::string& text, const std::string& part) {
    EXPECT_NE(text.find(part), std::string::npos) << "missing:\n" << part << "\nin:\n" << text;
}

TEST(MdhctpCassetteConsole, InitRunsTheCassetteInitTable) {
    BootConfigured();
    Typed("verbose level expert MDH", 5);
    const std::string init = Typed("init", 3000);
    Contains(init, "Cassette Init: Check for cassette partly out\n");
    Contains(init, "Cassette Init: Validate cassette status (if required)\n");
    Contains(init, "Cassette Init: End\n");
    Contains(init, kDone);
    EXPECT_TRUE(MDHCORE_FlagGet(MDHCTP_CASSETTE, MDH_FLAG_INITIALIZED));
}

TEST(MdhctpCassetteConsole, ABayConfiguredAtTheParameterConsoleIsTheSchedulersBay) {
    BootConfigured();
    Contains(Typed("prm bay 2 MediaQuantity 17", 5), kDone);
    Contains(Typed("prm bay 2 MediaMainScan 640", 5), kDone);
    const std::string bay = Typed("bay 2", 20);
    Contains(bay, "MainScan length     : 640.000 mm");
    Contains(bay, "Quantity: 17\n");
}

} // namespace
