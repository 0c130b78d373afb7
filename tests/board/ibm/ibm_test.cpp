// The iButton items against the scripted SCON board 0x40 on serial port 1,
// whose 1-Wire master holds the filter iButtons.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/df1/df1.h"
#include "board/ibm/ibm.h"
#include "board/sif/sif_fixture.h"
#include "board/urt/urt.h"
#include "framework/prm/prm.h"
#include "framework/stg/stg_fixture.h"
#include "product/prdctp/prdctp.h"
#include "support/onewire_adapter.h"
#include "support/scon_board.h"

namespace {

using scon_board::Board;

// `udrcl` turns the board's option on or off, which decides whether the filter items exist. The
// 1-Wire layer is initialized before the iButton layer.
void Boot(const Board& board, bool udrcl) {
    // The filter's items are there only with the debris sensor board's option on.
    sif_test::BootSerialLine(board.Path(), udrcl, [] {
        OWB_Initialize();
        IBM_Initialize();
    });
}

// Fails the test on any lookup error, in which case 0xFFFF is returned.
u16 Handle(const char* name) {
    u16 handle = 0xFFFF;
    EXPECT_EQ(0, IBM_ItemIdGet(name, &handle)) << name;
    return handle;
}

// Returns all eight bytes, so the zero padding after a short item is compared too.
std::string Value(const char* name) {
    u8 buffer[8] = {};
    EXPECT_EQ(0, IBM_ItemRead(Handle(name), buffer));
    return std::string(reinterpret_cast<char*>(buffer), 8);
}

bool ScanDone() {
    bool done = false;
    IBM_ScanDoneGet(&done);
    return done;
}

bool Present(const char* name) {
    bool present = false;
    EXPECT_EQ(0, IBM_ItemPresentGet(Handle(name), &present));
    return present;
}

// Runs a console line while the board answers; what it printed.
std::string Line(Board& board, const std::string& line) {
    return onewire::LineWhile(
        [&board](const std::function<bool()>& done) { return board.RunUntil(done, 2000); }, line);
}

struct IbmBoard : ::testing::Test {
    onewire::Bus bus;
    onewire::Master master;
    Board board;
    // A flexo filter iButton (product family 2) after a node of another
    // family, usage 0x00012345 and its check word.
    void SetUp() override {
        master.bus = &bus;
        bus.Add(0x0C, 0x000000000000A1, onewire::HeaderImage(2, 0));
        std::vector<u8> image = onewire::HeaderImage(2, 0);
        // Usage is stored low byte first: 0x45, 0x23, 0x01 at 0x100 read back as 0x00012345.
        image[0x100] = 0x45;
        image[0x101] = 0x23;
        image[0x102] = 0x01;
        // The check word at 0x104 is 0xABCD, also low byte first.
        image[0x104] = 0xCD;
        image[0x105] = 0xAB;
        bus.Add(0x04, 0x0000000001B81C, image);
        // The master answers at SCON address 0x40, the address that "ibm nodes 1 40" queries.
        onewire::MasterAttach(board, 0x40, master);
        board.QuietSet(1);
    }
    void Periods(int periods) {
        board.RunUntil([] { return false; }, 40 * periods);
    }
};

TEST_F(IbmBoard, ItemsFoundOnTheirIButtonAndRefreshed) {
    Boot(board, true);
    // Waits up to 6000 for the first search of the bus to finish.
    const bool done = board.RunUntil(ScanDone, 6000);
    ASSERT_TRUE(done);
    EXPECT_TRUE(Present("Flexo_FilterUsage"));
    EXPECT_TRUE(Present("flexo_maxusagecrcwr"));
    EXPECT_FALSE(Present("FDH_FilterUsage"));
    EXPECT_FALSE(Present("FDH_MaxUsageWr"));
    // Right after the scan, the value is still all zeros.
    EXPECT_EQ(std::string(8, '\0'), Value("Flexo_FilterUsage")); // not read yet
    // Every read item of the bus's iButton is refreshed, period after period.
    const long checks = master.Count(41); // the header reads of the first search
    // Eight more reads after those of the search show that the items are read again on later
    // periods.
    ASSERT_TRUE(board.RunUntil([&] { return master.Count(41) >= checks + 8; }, 3000));
    EXPECT_EQ(std::string("\x45\x23\x01\x00\0\0\0\0", 8), Value("Flexo_FilterUsage"));
    EXPECT_EQ(std::string("\xCD\xAB\0\0\0\0\0\0", 8), Value("Flexo_FilterUsageCRC"));
    const std::string scan = Line(board, "ibm scan");
    EXPECT_NE(
        std::string::npos,
        scan.find(
            "Name                   Address Length Type  Value\n"
            "-----------------------------------------------------------\n"
            "FDH_FilterUsage        0x100   4      Read  0x00000000       ** not present **\n"))
        << scan;
    EXPECT_NE(std::string::npos,
              scan.find("Flexo_FilterUsage      0x100   4      Read  0x00012345" +
                        std::string(7, ' ') + "\n" +
                        "Flexo_FilterUsageCRC   0x104   2      Read  0xabcd" +
                        std::string(11, ' ') + "\n"))
        << scan;
    // Names are matched without regard to case, and a single item prints with its value.
    EXPECT_EQ("flexo_filterusage    0x00000000 00012345\n*** Command Complete\n",
              Line(board, "ibm scan flexo_filterusage"));
    EXPECT_EQ("FDH_MaxUsage is not present\n*** Command Complete\n",
              Line(board, "ibm scan FDH_MaxUsage"));
    EXPECT_EQ("Nothing does not exist\n*** Command Complete\n", Line(board, "ibm scan Nothing"));
    EXPECT_EQ("Cannot write to iButtons in production firmware\n*** Command Complete\n",
              Line(board, "ibm scan Flexo_FilterUsageWr 1 2"));
    EXPECT_EQ("Node Serial         Port Dallas CRC Version Reserved Zent   IButton\n"
              "     Number              Family                      Family Number \n"
              "--------------------------------------------------------------------------\n"
              "   1 0x0000000000A1 1    0xc    0x6e 0       0x0      2      0      \n"
              "   2 0x00000001B81C 1    0x4    0x2c 0       0x0      2      0      \n"
              "*** Command Complete\n",
              Line(board, "ibm nodes 1 40"));
    // With every device removed, the next node search finds nothing.
    bus.devices.clear();
    EXPECT_EQ("No nodes found on this port/SCON address\n*** Command Complete\n",
              Line(board, "ibm nodes 1 40"));
}

TEST_F(IbmBoard, WriteKeepsItsValueUntilTheIButtonTookIt) {
    Boot(board, true);
    ASSERT_TRUE(board.RunUntil(ScanDone, 6000));
    const u8 usage[4] = {0x11, 0x22, 0x33, 0x00};
    // A read item refuses writes; its "Wr" twin takes the value.
    EXPECT_EQ(IBM_READ_ONLY, IBM_ItemWrite(Handle("Flexo_FilterUsage"), usage));
    ASSERT_EQ(0, IBM_ItemWrite(Handle("Flexo_FilterUsageWr"), usage));
    // The board fails the first write: the value stays dirty.
    master.write_failures = 1;
    // The first write fails, so the iButton still holds the old byte 0x45.
    ASSERT_TRUE(board.RunUntil([this] { return master.Count(42) == 1; }, 3000));
    EXPECT_EQ(0x45, bus.devices[1].memory[0x100]);
    // Tried again the next period; its read twin shows it afterwards.
    ASSERT_TRUE(board.RunUntil([this] { return master.Count(42) == 2; }, 3000));
    EXPECT_EQ(0x11, bus.devices[1].memory[0x100]);
    EXPECT_EQ(0x33, bus.devices[1].memory[0x102]);
    const long reads = master.Count(41);
    ASSERT_TRUE(board.RunUntil([&] { return master.Count(41) >= reads + 8; }, 3000));
    EXPECT_EQ(std::string("\x11\x22\x33\0\0\0\0\0", 8), Value("Flexo_FilterUsage"));
    // After the successful write, no third write is made.
    EXPECT_EQ(2, master.Count(42)); // once written, no more writes
}

TEST_F(IbmBoard, HandlesNamesAndChecks) {
    Boot(board, true);
    u8 buffer[8];
    u16 handle = 0;
    // A name prefix does not match.
    EXPECT_EQ(IBM_NOT_FOUND, IBM_ItemIdGet("FDH_Filter", &handle));
    EXPECT_EQ(0, IBM_ItemIdGet("fdh_filterusagewr", &handle));
    EXPECT_EQ(4, handle);
    // Handles run from 0 to 15; 16 is refused by read, presence and write alike.
    EXPECT_EQ(IBM_BAD_HANDLE, IBM_ItemRead(16, buffer));
    EXPECT_EQ(0, IBM_ItemRead(15, buffer));
    bool present = true;
    EXPECT_EQ(IBM_BAD_HANDLE, IBM_ItemPresentGet(16, &present));
    EXPECT_EQ(IBM_BAD_HANDLE, IBM_ItemWrite(16, buffer));
    const u8 check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    u16 crc = 0xFFFF;
    // Feeds the nine ASCII digits one at a time into a CRC that starts at 0xFFFF; the result must
    // be 0x6F91.
    for (u8 c : check) {
        IBM_Crc16(&crc, c);
    }
    EXPECT_EQ(0x6F91, crc);
    const std::string info = Line(board, "ibm");
    EXPECT_EQ(0u,
              info.find("<port> refers to the serial port on either the local or remote board.\n"));
    EXPECT_NE(std::string::npos,
              info.find("   Flexo Chemical Filter is 0x02\n\n*** Command Complete\n"));
}

TEST_F(IbmBoard, OptionOffLeavesEveryItemUnavailable) {
    Boot(board, false);
    // With the option off, the scan still reports done, within 400.
    ASSERT_TRUE(board.RunUntil(ScanDone, 400));
    board.RunUntil([] { return false; }, 80);
    // Not one command reaches the master, even after running 80 more.
    EXPECT_EQ(0, master.commands); // nothing searched, read or written
    u8 buffer[8] = {};
    u16 handle = 0;
    ASSERT_EQ(0, IBM_ItemIdGet("Flexo_FilterUsage", &handle));
    EXPECT_EQ(IBM_NOT_AVAILABLE, IBM_ItemRead(handle, buffer));
    EXPECT_EQ(IBM_NOT_AVAILABLE, IBM_ItemWrite(handle + 4, buffer));
    const std::string scan = Line(board, "ibm scan");
    std::size_t count = 0;
    for (std::size_t at = 0; (at = scan.find("** not available **", at)) != std::string::npos;
         ++at) {
        ++count;
    }
    // Every one of the 16 handles is listed as not available.
    EXPECT_EQ(16u, count) << scan;
}

} // namespace
