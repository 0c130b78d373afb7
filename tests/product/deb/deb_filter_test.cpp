// The chemical filter's usage in the booted firmware. The filter's iButton
// is played through the item caches: the test fills the read items as the
// item scan would after reading the iButton, and copies the write items
// into them when the iButton "takes" a write.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/ibm/ibm.h"
#include "board/ibm/ibm_private.h"
#include "deb_sensor_fixture.h"
#include "product/deb/deb_private.h"
#include "product/prdctp/prdctp.h"
#include "support/firmware.h"
#include "workstation/wmd/wmd.h"

namespace {

u16 Item(const std::string& name) {
    u16 handle = 0xFFFF;
    EXPECT_EQ(0, IBM_ItemIdGet(name.c_str(), &handle)) << name;
    return handle;
}

u16 Crc(s32 value) {
    u16 crc = 0xFFFF;
    for (int i = 0; i < 4; ++i) {
        IBM_Crc16(&crc, static_cast<u8>(static_cast<u32>(value) >> (8 * i)));
    }
    return crc;
}

void Put(const std::string& name, u32 value, u16 length) {
    u8* cache = g_ibm.caches[Item(name)];
    std::memset(cache, 0, IBM_CACHE_BYTES);
    for (u16 i = 0; i < length; ++i) {
        cache[i] = static_cast<u8>(value >> (8 * i));
    }
}

u32 Get(const std::string& name, u16 length) {
    const u8* cache = g_ibm.caches[Item(name)];
    u32 value = 0;
    for (u16 i = 0; i < length; ++i) {
        value |= static_cast<u32>(cache[i]) << (8 * i);
    }
    return value;
}

// A filter iButton of one kind ("FDH" or "Flexo") on the bus, holding
// usage and maximum with the given check words.
void Filter(const std::string& kind, s32 usage, u16 usage_crc, s32 maximum, u16 maximum_crc) {
    for (const char* item :
         {"_FilterUsage", "_FilterUsageCRC", "_MaxUsage", "_MaxUsageCRC", "_FilterUsageWr",
          "_FilterUsageCRCWr", "_MaxUsageWr", "_MaxUsageCRCWr"}) {
        g_ibm.flags[Item(kind + item)] |= IBM_FLAG_PRESENT;
    }
    Put(kind + "_FilterUsage", static_cast<u32>(usage), 4);
    Put(kind + "_FilterUsageCRC", usage_crc, 2);
    Put(kind + "_MaxUsage", static_cast<u32>(maximum), 4);
    Put(kind + "_MaxUsageCRC", maximum_crc, 2);
}

void Filter(const std::string& kind, s32 usage, s32 maximum) {
    Filter(kind, usage, Crc(usage), maximum, Crc(maximum));
}

// Boots with the debris sensor board's option on, so that the filter's
// items are reachable. `simulated` sets the debris simulation flag: the
// tests of the checks that simulation skips clear it.
void Boot(bool simulated) {
    deb_sensor_test::Boot();
    ASSERT_EQ(0, PRDCTPUTIL_OptionBitSet(PRD_OPT_DEBRIS_UDRCL, true));
    DEBDATA_RunningNTSimulator = simulated;
}

u16 FilterSetup() {
    return deb_sensor_test::Call([] { return DEB_IbuttonFilterSetup(); });
}

void Geometry(u32 main_pixels, u16 main_dpi, u32 sub_pixels, u16 sub_dpi, u16 percent,
              s32 intensity) {
    DEBDATA_Globals.PlottedArea = 0;
    DEBDATA_Globals.MainScanImageSizePixels = main_pixels;
    DEBDATA_Globals.ImageDPIMainScan = main_dpi;
    DEBDATA_Globals.SubScanImageSizePixels = sub_pixels;
    DEBDATA_Globals.ImageDPISubScan = sub_dpi;
    DEBDATA_Globals.PlotPercentageComplete = percent;
    DEBDATA_Globals.EmissionsIntensity = intensity;
}

TEST(DebFilter, CheckWordsAreTheCrcOfTheValueBytes) {
    Boot(false);
    Filter("Flexo", 0, 0x0321, 250000, Crc(250000));
    ASSERT_EQ(0, FilterSetup());
    EXPECT_EQ(DEB_FILTER_FLEXO, DEBDATA_ChemicalFilterType);
    s32 usage = -1;
    EXPECT_EQ(0, DEB_FilterUsageRead(&usage));
    EXPECT_EQ(0, usage);
    s32 maximum = 0;
    EXPECT_EQ(0, DEB_FilterMaxUsageRead(&maximum));
    EXPECT_EQ(250000, maximum);
    // A blank filter: usage 0 with an erased check word.
    Put("Flexo_FilterUsageCRC", 0xFFFF, 2);
    EXPECT_EQ(DEB_ERR_CHEMICAL_CORRUPT, DEB_FilterUsageRead(&usage));
    Put("Flexo_MaxUsage", 250001, 4);
    EXPECT_EQ(DEB_ERR_CHEMICAL_CORRUPT, DEB_FilterMaxUsageRead(&maximum));
    // Simulation accepts what the filter holds.
    DEBDATA_RunningNTSimulator = true;
    EXPECT_EQ(0, DEB_FilterUsageRead(&usage));
    EXPECT_EQ(0, DEB_FilterMaxUsageRead(&maximum));
    EXPECT_EQ(250001, maximum);
}

TEST(DebFilter, SetUpFindsThePresentFilterOnce) {
    Boot(false);
    // No iButton on the bus.
    EXPECT_EQ(DEB_ERR_CHEMICAL_SETUP, FilterSetup());
    EXPECT_EQ(DEB_FILTER_UNKNOWN, DEBDATA_ChemicalFilterType);
    s32 usage = 0;
    EXPECT_NE(0, DEB_FilterUsageRead(&usage)); // no items to read yet
    Filter("Flexo", 1000, 50000);
    ASSERT_EQ(0, FilterSetup());
    EXPECT_EQ(DEB_FILTER_FLEXO, DEBDATA_ChemicalFilterType);
    // Kept: an offset filter appearing later is not noticed.
    Filter("FDH", 2000, 60000);
    EXPECT_EQ(0, FilterSetup());
    EXPECT_EQ(DEB_FILTER_FLEXO, DEBDATA_ChemicalFilterType);
    EXPECT_EQ(0, DEB_FilterUsageRead(&usage));
    EXPECT_EQ(1000, usage);
}

TEST(DebFilter, SimulationTakesTheOffsetFilterWithoutItsIButton) {
    Boot(true);
    Filter("Flexo", 1000, 50000);
    ASSERT_EQ(0, FilterSetup());
    EXPECT_EQ(DEB_FILTER_OFFSET, DEBDATA_ChemicalFilterType);
}

TEST(DebFilter, WithoutTheSensorBoardNoFilterIsFound) {
    deb_sensor_test::Boot();
    DEBDATA_RunningNTSimulator = true;
    EXPECT_EQ(DEB_ERR_CHEMICAL_SETUP, FilterSetup());
}

TEST(DebFilter, StartRefusesAnExpiredFilterAndPassesAnAlmostExpiredOne) {
    Boot(false);
    Filter("FDH", 0, 100000);
    ASSERT_EQ(0, FilterSetup());
    const struct {
        s32 usage;
        u16 status;
    } cases[] = {
        {100000, DEB_ERR_CHEMICAL_EXPIRED},
        {120000, DEB_ERR_CHEMICAL_EXPIRED},
        {99999, 0},
        {95000, 0},
        {90000, 0},
        {85000, 0},
    };
    for (const auto& c : cases) {
        Filter("FDH", c.usage, 100000);
        EXPECT_EQ(c.status, deb_sensor_test::Call([] { return DEB_FilterStartCheck(); }))
            << c.usage;
    }
    Put("FDH_MaxUsageCRC", 0, 2);
    EXPECT_EQ(DEB_ERR_CHEMICAL_CORRUPT,
              deb_sensor_test::Call([] { return DEB_FilterStartCheck(); }));
}

TEST(DebFilter, UsageOfAPlotFromItsAreaOrItsGeometry) {
    Boot(true);
    const struct {
        u32 area;
        s32 intensity;
        s32 usage;
    } areas[] = {
        {10000, 1500, 1500}, // one square metre at 1.5
        {1, 4999, 0},        // rounded
        {1, 5000, 1},
    };
    for (const auto& c : areas) {
        DEBDATA_Globals.PlottedArea = c.area;
        DEBDATA_Globals.EmissionsIntensity = c.intensity;
        s32 usage = 12345;
        EXPECT_EQ(0, DEBUTIL_CalculateFilterUsage(&usage));
        EXPECT_EQ(c.usage, usage) << c.area << " " << c.intensity;
    }
    const struct {
        u32 main_pixels;
        u16 main_dpi;
        u32 sub_pixels;
        u16 sub_dpi;
        u16 percent;
        s32 intensity;
        s32 usage;
    } plots[] = {
        {100000, 2540, 100000, 2540, 100, 1000, 1000}, // one square metre
        {100000, 2540, 100000, 2540, 50, 3000, 1500},  {100000, 2540, 50000, 1270, 100, 1000, 1000},
        {100000, 0, 100000, 0, 100, 1000, 0}, // no resolution: nothing measurable
        {100000, 2540, 100000, 0, 100, 1000, 0},       {100000, 0, 100000, 2540, 100, 1000, 0},
    };
    for (const auto& c : plots) {
        Geometry(c.main_pixels, c.main_dpi, c.sub_pixels, c.sub_dpi, c.percent, c.intensity);
        s32 usage = 12345;
        EXPECT_EQ(0, DEBUTIL_CalculateFilterUsage(&usage));
        EXPECT_EQ(c.usage, usage) << c.main_dpi << " " << c.sub_dpi << " " << c.percent;
    }
}

// Outside simulation the written usage must come back from the iButton.
TEST(DebFilter, StopAddsThePlotsUsageAndVerifiesTheWrite) {
    Boot(false);
    Filter("FDH", 7000, 100000);
    ASSERT_EQ(0, FilterSetup());
    DEBDATA_Globals.PlottedArea = 10000;
    DEBDATA_Globals.EmissionsIntensity = 1500;
    deb_sensor_test::Start([] { DEB_FilterUsageUpdate(); });
    ASSERT_FALSE(deb_sensor_test::g_done); // waiting for the iButton
    EXPECT_EQ(8500u, Get("FDH_FilterUsageWr", 4));
    EXPECT_EQ(Crc(8500), Get("FDH_FilterUsageCRCWr", 2));
    EXPECT_NE(0, g_ibm.flags[Item("FDH_FilterUsageWr")] & IBM_FLAG_DIRTY);
    firmware_test::Advance(40);
    EXPECT_FALSE(deb_sensor_test::g_done);
    // The item scan wrote both and read them back.
    Put("FDH_FilterUsage", 8500, 4);
    Put("FDH_FilterUsageCRC", Crc(8500), 2);
    ASSERT_TRUE(deb_sensor_test::Finish(4));
    s32 usage = 0;
    EXPECT_EQ(0, DEB_FilterUsageRead(&usage));
    EXPECT_EQ(8500, usage);

    // A plot with a negative usage writes nothing.
    DEBDATA_Globals.EmissionsIntensity = -1500;
    Put("FDH_FilterUsageWr", 0, 4);
    EXPECT_EQ(DEB_ERR_USAGE_NEGATIVE,
              deb_sensor_test::Call([] { return DEB_FilterUsageUpdate(); }));
    EXPECT_EQ(0u, Get("FDH_FilterUsageWr", 4));
}

TEST(DebFilter, SimulationDoesNotWaitForTheWrite) {
    Boot(true);
    Filter("FDH", 7000, 100000);
    ASSERT_EQ(0, FilterSetup());
    Geometry(100000, 2540, 100000, 2540, 100, 1000);
    EXPECT_EQ(0, deb_sensor_test::Call([] { return DEB_FilterUsageUpdate(); }, 1));
    EXPECT_EQ(8000u, Get("FDH_FilterUsageWr", 4));
    EXPECT_EQ(Crc(8000), Get("FDH_FilterUsageCRCWr", 2));
}

} // namespace

namespace {

// An iButton that never takes the write: 43022 after 5000 ms.
TEST(DebFilter, AWriteThatNeverComesBackFails) {
    Boot(false);
    Filter("FDH", 7000, 100000);
    ASSERT_EQ(0, FilterSetup());
    EXPECT_EQ(DEB_ERR_CHEMICAL_NO_ANSWER,
              deb_sensor_test::Call([] { return DEB_FilterUsageWrite(9000); }, 120));
    // Only the value came back, not its check word.
    deb_sensor_test::Start([] { DEB_FilterUsageWrite(9500); });
    Put("FDH_FilterUsage", 9500, 4);
    firmware_test::Advance(60);
    EXPECT_FALSE(deb_sensor_test::g_done);
    ASSERT_TRUE(deb_sensor_test::Finish(60));
}

// An almost expired filter asks the operator once per prompt period.
TEST(DebFilter, AlmostExpiredFilterPostsOnePrompt) {
    Boot(false);
    Filter("FDH", 95000, 100000);
    ASSERT_EQ(0, FilterSetup());
    EXPECT_EQ(0, deb_sensor_test::Call([] { return DEB_FilterStartCheck(); }));
    EXPECT_EQ(1, WMD_PromptActiveCount(DEB_ERR_CHEMICAL_ALMOST_EXPIRED));
    EXPECT_EQ(0, deb_sensor_test::Call([] { return DEB_FilterStartCheck(); }));
    EXPECT_EQ(1, WMD_PromptActiveCount(DEB_ERR_CHEMICAL_ALMOST_EXPIRED));
    EXPECT_NE(std::string::npos, firmware_test::ConsoleTake().find("43019"));
}

} // namespace
