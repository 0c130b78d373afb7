// The SCON commands in the whole firmware: typed at the console after a
// normal start-up, which arms the CAN buffers and sends the controller's
// own power-up broadcast.

#include <gtest/gtest.h>

#include <string>

#include "host/console.h"
#include "support/firmware.h"

namespace {

std::string Type(const std::string& line, UNSIGNED ticks = 1) {
    const std::string keys = line + "\r";
    HOST_ConsoleInject(keys.data(), keys.size());
    firmware_test::Advance(ticks);
    return firmware_test::ConsoleTake();
}

TEST(SioFirmware, CommandsAfterStartUp) {
    firmware_test::Boot();
    firmware_test::ConsoleTake();
    Type("access dev");
    std::string out = Type("can buf");
    // SIOTASK's power-up broadcast left buffer 0 with board 0, code 1.
    EXPECT_NE(std::string::npos, out.find("\nMB 0> CODE:8 LEN:0 29Bit ID: 10000001 DATA: ")) << out;
    EXPECT_NE(std::string::npos, out.find("\nMB14> CODE:4 LEN:0 29Bit ID: 00000000")) << out;
    out = Type("can reg");
    EXPECT_NE(std::string::npos, out.find("\nPRESDIV:    03  TIMER:     0000")) << out;
    out = Type("sif diag");
    EXPECT_NE(std::string::npos,
              out.find("\nSIF Diagnostics:\nCAN_Transmit() failures:                  0"))
        << out;
    out = Type("df1 diag");
    EXPECT_NE(std::string::npos, out.find("\nDF1 Subsystem Version 1.19\nBad DLE xxx sequence: 0"))
        << out;
    out = Type("sio nodes", 12);
    EXPECT_NE(std::string::npos, out.find("\nSatellite I/O Board Node List:\n")) << out;
    out = Type("sio con 31", 2);
    EXPECT_NE(std::string::npos,
              out.find("SCON Board Id: 0031 is not responding. Operation cancelled.\n"))
        << out;
}

} // namespace
