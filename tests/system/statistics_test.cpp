// The statistics console of the booted firmware.

#include <gtest/gtest.h>

#include <string>

#include "system/console_command.h"

namespace {

// STA's own statistics and those the product, the plot engine and the
// autoloader register at start-up, by id.
TEST(SystemStatistics, ListStatsShowsTheRegisteredStatistics) {
    // The command's reply is compared whole below, so the boot used here must leave none of its
    // own output in what Run returns.
    console_command::BootQuiet();
    // Forty dashes frame the column header above and below.
    const std::string dashes(40, '-');
    // Rows run in ascending id, with the id right-aligned in four places, for example "   1" and "
    // 200". Only id 13 has a period of 3600 and ids 20 to 24 of 60; all others show 0. The reply
    // must end with kDone.
    EXPECT_EQ(console_command::Run("list stats"),
              dashes + "\n  ID   Type  Units  Period   Description\n" + dashes + "\n" +
                  "   1   ?             0   User defined statistic\n"
                  "   2   Time              0   Generic time statistic\n"
                  "  13   Time           3600   Power on time total\n"
                  "  14   Time              0   Write laser on time\n"
                  "  20   ASens            60   Ball screw temperature\n"
                  "  21   ASens            60   Frame temperature\n"
                  "  22   ASens            60   Carriage amplifier temperature\n"
                  "  23   ASens            60   Main board temperature\n"
                  "  24   ASens            60   System air pressure\n"
                  "  62   Count             0   Head unexpectedly reset\n"
                  "  71   Count             0   Mechanical override switch on\n"
                  "  72   Count             0   Mechanical override switch off\n"
                  " 200   Time              0   Time required for laser setup during plot\n"
                  " 201   Time              0   Time required for edge detection during plot\n"
                  " 202   Time              0   Time required for focus learn during plot\n"
                  " 203   Time              0   Time required to start data transfer during plot\n"
                  " 204   Time              0   Time required for media exposure during plot\n"
                  " 205   Time              0   Time required to shut down plot\n"
                  " 207   Count             0   PLL warning while plotting\n"
                  " 209   Count             0   False edge found during edge detect\n"
                  " 210   Count             0   Failed to find edge during plot\n"
                  " 211   Count             0   Double edge found during edge detect\n"
                  " 212   Time              0   Time required for media to load on drum\n"
                  " 213   Time              0   Time required for media to unload from drum\n"
                  " 300   Time              0   Leading edge clamp off\n"
                  " 301   Time              0   Leading edge clamp on\n"
                  " 302   Time              0   Trailing edge clamp off\n"
                  " 303   Time              0   Trailing edge clamp on\n"
                  " 304   Time              0   Trailing edge clamp lock\n"
                  " 305   Time              0   Trailing edge clamp unlock\n"
                  " 306   Time              0   Roller off drum\n"
                  " 307   Time              0   Roller on drum\n"
                  " 345   Time              0   Plate door open\n"
                  " 346   Time              0   Plate door close\n"
                  " 347   Time              0   Backbone horizontal unload\n"
                  " 348   Time              0   Backbone tilted unload\n"
                  " 349   Time              0   Backbone horizontal load\n"
                  " 350   Time              0   Backbone tilted load\n"
                  " 351   Time              0   Balancer home extend\n"
                  " 352   Time              0   Balancer home retract\n"
                  " 353   Time              0   Balancer away extend\n"
                  " 354   Time              0   Balancer away retract\n"
                  " 600   ?             0   I/O bit bypassed\n"
                  " 601   ?             0   I/O bit un-bypassed\n" +
                  console_command::kDone);
}

} // namespace
