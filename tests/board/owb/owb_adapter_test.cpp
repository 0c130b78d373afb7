// The 1-Wire bus through the serial adapter, against the simulated adapter
// on a pseudo-terminal named as COM1 (port 100).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/owb/owb.h"
#include "framework/mop/mop.h"
#include "framework/utl/utl.h"
#include "support/console_harness.h"
#include "support/onewire_adapter.h"

namespace {

using onewire::Adapter;
using onewire::Bus;

// Every node and console line in these tests uses this port. PortsAndTheDirectMaster shows that
// OWB_PortOpen refuses 99, 101, 108 and 999 but accepts 1000.
constexpr u32 PORT = 100;

// The serial path for PORT is recorded before the boot that runs OWB_Initialize. The access level
// is raised afterwards, so the "owb" lines sent through Line are accepted.
void Boot(const Adapter& adapter) {
    onewire::SerialPathSet(PORT, adapter.Path());
    console_test::Boot({}, [] { OWB_Initialize(); });
    MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
}

// Lets the onewire helpers drive the simulated adapter: each call runs it until `done` holds and
// returns RunUntil's result. The adapter is captured by reference and must outlive the runner.
onewire::Runner Runner(Adapter& adapter) {
    return [&adapter](const std::function<bool()>& done) { return adapter.RunUntil(done); };
}

// Runs `call` in the console task while the adapter answers; its status.
u16 Call(Adapter& adapter, std::function<u16()> call) {
    return onewire::CallWhile(Runner(adapter), std::move(call));
}

// Runs a console line while the adapter answers; what it printed.
std::string Line(Adapter& adapter, const std::string& line) {
    return onewire::LineWhile(Runner(adapter), line);
}

// Builds the node form that the OWB calls take, on PORT. For a device made with family 0x02 and
// ROM CRC 0xA2, bus order has 0x02 first and 0xA2 last; after the swap node.rom starts with 0xA2
// and ends with 0x02, as "Node 00: A200 ... 1C02" prints it.
OwbNode NodeOf(const onewire::Device& d) {
    OwbNode node = {PORT, {}};
    std::memcpy(node.rom, d.rom, 8);
    std::swap(node.rom[0], node.rom[7]); // bus order to CRC first, family last
    return node;
}

// The explicit length keeps the zero bytes inside the ROM, so whole ROMs can be sorted and
// compared as strings.
std::string Rom(const OwbNode& node) {
    return std::string(reinterpret_cast<const char*>(node.rom), 8);
}

// Checks UTL_Crc8 from seed 0 over the nine digit characters, then a generated device's ROM CRC
// both raw and after NodeOf.
TEST(OwbAdapter, CrcCheckValues) {
    const u8 check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(0xA1, UTL_Crc8(0, check, sizeof check));
    const onewire::Device d = onewire::MakeDevice(0x02, 0x000001B81C);
    EXPECT_EQ(0xA2, d.rom[7]);
    OwbNode node = NodeOf(d);
    EXPECT_TRUE(OWB_RomCrcGood(&node));
    u8 number[8];
    // The number starts with the CRC, then gives the serial with its most significant byte first,
    // and ends with the family, the same order that the nodes command prints.
    OWB_RomToNumber(&node, number);
    EXPECT_EQ(std::string("\xA2\x00\x00\x00\x01\xB8\x1C\x02", 8),
              std::string(reinterpret_cast<char*>(number), 8));
    // One flipped bit in the serial is enough for the ROM to fail its CRC check.
    node.rom[3] ^= 1;
    EXPECT_FALSE(OWB_RomCrcGood(&node));
}

// Two nodes share family 0x04 and differ only in the lowest serial bit, and two share serial
// 0x1B81C with different families, so the search must branch to find all four. Only the set of
// ROMs is compared, not the order they were found in.
TEST(OwbAdapter, SearchFindsEveryNodeOnceThenNoMore) {
    Bus bus;
    bus.Add(0x04, 0x0000000001B81C);
    bus.Add(0x04, 0x0000000001B81D);
    bus.Add(0x0C, 0x00000000A0B0C0);
    bus.Add(0x02, 0x0000000001B81C);
    Adapter adapter(bus);
    Boot(adapter);
    ASSERT_EQ(0, Call(adapter, [] { return OWB_PortOpen(PORT); }));
    // Static so that the capture-less lambdas passed to Call can reach it; count, table, data and
    // the other static buffers below are static for the same reason.
    static OwbNode node;
    node = {PORT, {}};
    std::vector<std::string> found;
    ASSERT_EQ(0, Call(adapter, [] { return OWB_NodeSearchFirst(&node); }));
    found.push_back(Rom(node));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(0, Call(adapter, [] { return OWB_NodeSearchNext(&node); })) << i;
        found.push_back(Rom(node));
    }
    // Once the search is exhausted, every further next reports OWB_NO_MORE_NODES again instead of
    // starting over.
    EXPECT_EQ(OWB_NO_MORE_NODES, Call(adapter, [] { return OWB_NodeSearchNext(&node); }));
    EXPECT_EQ(OWB_NO_MORE_NODES, Call(adapter, [] { return OWB_NodeSearchNext(&node); }));
    std::vector<std::string> expected;
    for (const onewire::Device& d : bus.devices) {
        expected.push_back(Rom(NodeOf(d)));
    }
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, found);
    // A new first search starts over; verification finds each node.
    EXPECT_EQ(0, Call(adapter, [] { return OWB_NodeSearchFirst(&node); }));
    for (const onewire::Device& d : bus.devices) {
        node = NodeOf(d);
        EXPECT_EQ(0, Call(adapter, [] { return OWB_NodeVerify(&node); }));
    }
    // The altered byte also spoils the ROM CRC, yet verify reports OWB_GENERAL_FAILURE here, not
    // OWB_BAD_CRC.
    node.rom[2] ^= 0x40; // a node that is not there
    EXPECT_EQ(OWB_GENERAL_FAILURE, Call(adapter, [] { return OWB_NodeVerify(&node); }));

    static u16 count;
    static OwbNode table[8];
    EXPECT_EQ(0, Call(adapter, [] { return OWB_NodesList(&count, table, 8, PORT); }));
    EXPECT_EQ(4, count);
    // The listing stops at the caller's capacity.
    std::memset(table, 0xEE, sizeof table);
    // With room for 2 the call returns OWB_BUFFER_FULL and count stops at 2. The 0xEE fill left in
    // table[2] shows that nothing was stored past the capacity.
    EXPECT_EQ(OWB_BUFFER_FULL, Call(adapter, [] { return OWB_NodesList(&count, table, 2, PORT); }));
    EXPECT_EQ(2, count);
    EXPECT_EQ(0xEE, table[2].rom[0]);
    // A null table still walks the bus and reports the count of 4 without storing any node.
    EXPECT_EQ(0, Call(adapter, [] { return OWB_NodesList(&count, nullptr, 8, PORT); }));
    EXPECT_EQ(4, count);
}

TEST(OwbAdapter, NodesCommandListsTheBus) {
    Bus bus;
    bus.Add(0x02, 0x0000000001B81C);
    Adapter adapter(bus);
    Boot(adapter);
    // No OWB_PortOpen precedes this command, so "owb nodes" works on the port as Boot left it.
    EXPECT_EQ("Dallas 1-Wire-Bus Nodes Found: [1 total]\n"
              "Node 00: A200 0000 01B8 1C02\n"
              "\n"
              "*** Command Complete\n",
              Line(adapter, "owb nodes 100"));
    EXPECT_EQ("*** Command Complete\n", Line(adapter, "owb open 100"));
}

TEST(OwbAdapter, PagedWriteAndReadBack) {
    Bus bus;
    bus.Add(0x04, 0x0000000001B81C);
    Adapter adapter(bus);
    Boot(adapter);
    static OwbNode node;
    node = NodeOf(bus.devices[0]);
    static u8 data[40];
    for (u8 i = 0; i < 40; ++i) {
        data[i] = static_cast<u8>(0xD0 + i);
    }
    ASSERT_EQ(0, Call(adapter, [] { return OWB_PortOpen(PORT); }));
    // Remembers how much traffic the adapter has seen so far, so the checks below search only what
    // this write sent.
    const std::size_t before = adapter.Line().size();
    EXPECT_EQ(0, Call(adapter, [] { return OWB_NodeMemoryWrite(&node, 0x1E, 40, data); }));
    // 0x1E + 40 = 0x46, so the device memory from 0x1E up to but not including 0x46 must equal the
    // 40 data bytes.
    EXPECT_EQ(
        std::string(reinterpret_cast<char*>(data), 40),
        std::string(bus.devices[0].memory.begin() + 0x1E, bus.devices[0].memory.begin() + 0x46));
    // Three pages: 2 bytes to the end of the first, 32, then 6; the data
    // byte 0xE3 went out twice.
    const std::string sent = adapter.Line().substr(before);
    EXPECT_NE(std::string::npos, sent.find(std::string("\x0F\x1E\x00\xD0\xD1", 5)));
    EXPECT_NE(std::string::npos, sent.find(std::string("\x0F\x20\x00\xD2", 4)));
    EXPECT_NE(std::string::npos, sent.find(std::string("\x0F\x40\x00\xF2", 4)));
    EXPECT_NE(std::string::npos, sent.find(std::string("\xE2\xE3\xE3\xE4", 4)));

    static u8 back[40];
    // A single read spans all three pages and returns the 40 bytes unchanged.
    EXPECT_EQ(0, Call(adapter, [] { return OWB_NodeMemoryRead(&node, 0x1E, 40, back); }));
    EXPECT_EQ(0, std::memcmp(back, data, 40));
    // A write of zero bytes succeeds.
    EXPECT_EQ(0, Call(adapter, [] { return OWB_NodeMemoryWrite(&node, 0x10, 0, data); }));
}

TEST(OwbAdapter, ReadAndWriteCommands) {
    Bus bus;
    onewire::Device& d = bus.Add(0x02, 0x0000000001B81C);
    for (int i = 0; i < 40; ++i) {
        d.memory[0x1C + i] = static_cast<u8>(i);
    }
    Adapter adapter(bus);
    Boot(adapter);
    // The console arguments are hex: port, the eight number bytes, address 0x1C and count 6. The
    // dump prints bytes in pairs and starts a new row at 0x0020.
    EXPECT_EQ("Memory Read from Node: A200 0000 01B8 1C02 0x001Ch 6\n"
              "\n0x001C: 0001 0203 "
              "\n0x0020: 0405 "
              "\n*** Command Complete\n",
              Line(adapter, "owb read 100 a2 0 0 0 1 b8 1c 2 1c 6"));
    // A console line holds at most 7 data bytes after the node and address.
    EXPECT_EQ("Memory Write to Node: A200 0000 01B8 1C02 @0x011Eh\n\n"
              "*** Command Complete\n",
              Line(adapter, "owb write 100 a2 0 0 0 1 b8 1c 2 11e 10 11 e3 13 14 15 16"));
    const std::vector<u8>& m = bus.devices[0].memory;
    // The seven bytes land from 0x11E to 0x124, and the next byte keeps its zero.
    EXPECT_EQ(std::vector<u8>({0x10, 0x11, 0xE3, 0x13, 0x14, 0x15, 0x16, 0x00}),
              std::vector<u8>(m.begin() + 0x11E, m.begin() + 0x126));
    // A node that is not on the bus.
    const std::string missing = Line(adapter, "owb read 100 a2 0 0 0 1 b8 1d 2 0 4");
    // Only the error number is checked in the output for the absent node.
    EXPECT_NE(std::string::npos, missing.find("41501")) << missing;
}

TEST(OwbAdapter, FaultsOfTheAdapterAndTheBus) {
    Bus bus;
    bus.Add(0x04, 0x0000000001B81C);
    Adapter adapter(bus);
    Boot(adapter);
    static OwbNode node;
    static u8 buffer[16];
    node = NodeOf(bus.devices[0]);
    ASSERT_EQ(0, Call(adapter, [] { return OWB_PortOpen(PORT); }));
    // Silent after the reset reply, the 9 bytes of Match ROM, the 3 of Read
    // Memory and two data bytes: the read fails, it does not pass garbage.
    adapter.replies_left = 1 + 9 + 3 + 2;
    EXPECT_EQ(OWB_GENERAL_FAILURE,
              Call(adapter, [] { return OWB_NodeMemoryRead(&node, 0, 8, buffer); }));
    // -1 makes the adapter answer without limit again.
    adapter.replies_left = -1;
    // A presence reply with the adapter's version bits.
    adapter.reset_reply = 0xED;
    EXPECT_EQ(0, Call(adapter, [] { return OWB_NodeMemoryRead(&node, 0, 8, buffer); }));
    // Each reset reply value maps to its own status: 0xCC makes a search report a shorted bus,
    // 0xCE makes a verify report alarm presence, and 0xCD is set back for the cases that follow.
    adapter.reset_reply = 0xCC;
    EXPECT_EQ(OWB_BUS_SHORTED, Call(adapter, [] { return OWB_NodeSearchFirst(&node); }));
    adapter.reset_reply = 0xCE;
    EXPECT_EQ(OWB_ALARM_PRESENCE, Call(adapter, [] { return OWB_NodeVerify(&node); }));
    adapter.reset_reply = 0xCD;
    // Garbage answers: the reset reply is unknown twice.
    adapter.garbage = true;
    EXPECT_EQ(OWB_GENERAL_FAILURE, Call(adapter, [] { return OWB_NodeSearchFirst(&node); }));
    adapter.garbage = false;
    // Reopening the port after the garbage answers brings the link back.
    EXPECT_EQ(0, Call(adapter, [] { return OWB_PortOpen(PORT); }));
    // A node whose ROM CRC is wrong.
    bus.devices[0].rom[7] ^= 0xFF;
    EXPECT_EQ(OWB_BAD_CRC, Call(adapter, [] { return OWB_NodeSearchFirst(&node); }));
    static u16 count;
    // Listing hits the same bad CRC and returns OWB_BAD_CRC instead of a count.
    EXPECT_EQ(OWB_BAD_CRC, Call(adapter, [] { return OWB_NodesList(&count, nullptr, 4, PORT); }));
    // A bus without nodes.
    bus.devices.clear();
    // With no devices on the bus, the search reports OWB_NO_PRESENCE.
    EXPECT_EQ(OWB_NO_PRESENCE, Call(adapter, [] { return OWB_NodeSearchFirst(&node); }));
}

TEST(OwbAdapter, PortsAndTheDirectMaster) {
    Bus bus;
    Adapter adapter(bus);
    Boot(adapter);
    for (u32 port : {99u, 101u, 108u, 999u}) {
        EXPECT_EQ(OWB_COM_INVALID_PORT, Call(adapter, [port] { return OWB_PortOpen(port); }))
            << port;
    }
    // Called directly, outside the console task, for a port that was never opened.
    EXPECT_EQ(OWB_COM_NOT_OPEN, OWB_ComClose(101));
    static OwbNode node;
    // Port 1000 opens, but both the search and the read on it report OWB_NO_PRESENCE.
    node = {1000, {}};
    static u8 buffer[4];
    EXPECT_EQ(0, Call(adapter, [] { return OWB_PortOpen(1000); }));
    EXPECT_EQ(OWB_NO_PRESENCE, Call(adapter, [] { return OWB_NodeSearchFirst(&node); }));
    EXPECT_EQ(OWB_NO_PRESENCE,
              Call(adapter, [] { return OWB_NodeMemoryRead(&node, 0, 4, buffer); }));
    EXPECT_EQ("*** Command Complete\n", Line(adapter, "owb open 1000"));
}

} // namespace
