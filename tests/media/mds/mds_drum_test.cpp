// The record of the media on the drum at start-up: a main- or sub-scan length
// whose micron key disagrees with its mm key takes the mm value. When the
// store refuses that fix (a store the firmware may not write; here every
// rewrite of the battery-backed file fails, its temporary file's path being
// taken), it is a warning and the record in memory takes the value all the
// same.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/prm/prm.h"
#include "media/mds/mds_private.h"
#include "support/firmware.h"

namespace {

constexpr u16 kMainMm = 1718;
constexpr u16 kSubMm = 1719;
constexpr u16 kMainUm = 1732;
constexpr u16 kSubUm = 1733;

// Boots after a run that stored a main-scan length of 700 mm for the plate
// (copy 1) and a sub-scan length of 500 mm for the receiver (copy 2), their
// micron keys left at the defaults; returns what the start-up printed.
std::string BootWithLengths(bool writable) {
    static bool s_writable;
    s_writable = writable;
    firmware_test::BootAfter([] {
        const u16 main = 700;
        const u16 sub = 500;
        bool ok = PRM_ElementSet(kMainMm, 0, 0, &main, sizeof main) == 0 &&
                  PRM_ElementSet(kSubMm, 1, 0, &sub, sizeof sub) == 0;
        if (!s_writable) {
            ok = ok && std::filesystem::create_directory("STGBBRAM.BIN.tmp");
        }
        return ok;
    });
    return firmware_test::ConsoleTake();
}

s32 StoredThousandths(u16 key, u16 copy) {
    s32 value = 0;
    EXPECT_EQ(PRM_KeyRead(key, copy, 0, &value), 0);
    return value;
}

void ExpectLengthsInMemory() {
    EXPECT_EQ(MDS_DrumMedia[0].arguments.mainscan_mm, 700);
    EXPECT_EQ(MDS_DrumMedia[0].arguments.mainscan_um, 700000u);
    EXPECT_EQ(MDS_DrumMedia[1].arguments.subscan_mm, 500);
    EXPECT_EQ(MDS_DrumMedia[1].arguments.subscan_um, 500000u);
}

TEST(MdsDrumStartUp, MicronKeysTakeTheMmLengths) {
    const std::string out = BootWithLengths(true);
    EXPECT_EQ(out.find("Failed to save"), std::string::npos) << out;
    ExpectLengthsInMemory();
    EXPECT_EQ(StoredThousandths(kMainUm, 0), 700000);
    EXPECT_EQ(StoredThousandths(kSubUm, 1), 500000);
}

TEST(MdsDrumStartUp, AFixTheStoreRefusesIsAWarningAndTheRecordInMemoryTakesIt) {
    const std::string out = BootWithLengths(false);
    for (const char* line : {"\n*** Failed to save value of: mds[1] LastMainScanUm ***\n",
                             "\n*** Failed to save value of: mds[2] LastSubScanUm ***\n"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }
    EXPECT_EQ(out.find("Firmware Error Detected"), std::string::npos) << out;
    ExpectLengthsInMemory();
    EXPECT_EQ(StoredThousandths(kMainUm, 0), 660000);
    EXPECT_EQ(StoredThousandths(kSubUm, 1), 762000);
}

} // namespace
