// The verbose levels kept in record 4301 of the battery-backed store.

#include <gtest/gtest.h>

#include "framework/stg/stg_fixture.h"
#include "framework/vbs/vbs_private.h"
#include "vbs_fixture.h"

namespace {

using namespace vbs_test;

const StgRecordId kLevelsRecord = STG_IdOf(STG_STORE_BBRAM, 4301);
stg_test::Bytes g_stored;

// Boots VBS over a battery-backed store holding `stored` as record 4301
// (none when empty).
std::string BootWithLevels(const stg_test::Bytes& stored) {
    g_stored = stored;
    stg_test::EnterDirectory();
    return BootVbs([] {
        STG_Initialize(0);
        if (!g_stored.empty())
            STG_RecordWrite(kLevelsRecord, g_stored.data(), static_cast<u16>(g_stored.size()));
    });
}

stg_test::Bytes Stored() {
    stg_test::Bytes image(VBS_IMAGE_BYTES);
    EXPECT_EQ(STG_RecordRead(kLevelsRecord, image.data(), VBS_IMAGE_BYTES), 0);
    return image;
}

TEST(VbsStore, AMissingRecordIsWrittenCleared) {
    BootWithLevels({});
    EXPECT_EQ(Stored(), stg_test::Bytes(VBS_IMAGE_BYTES, 0));
}

TEST(VbsStore, ARecordOfTheWrongSizeIsReplacedByACleared) {
    BootWithLevels({1, 2, 3});
    EXPECT_EQ(Stored(), stg_test::Bytes(VBS_IMAGE_BYTES, 0));
    u16 status = 0;
    Do([&] { status = VBS_LevelsLoad(); });
    EXPECT_EQ(status, 0);
}

TEST(VbsStore, StoredLevelsAreLoadedAndChangesAreStored) {
    stg_test::Bytes image(VBS_IMAGE_BYTES, 0);
    image[1] = 0x04; // MSG (id 5): service
    image[64] = 2;   // user level expert
    BootWithLevels(image);
    u16 level = 0;
    VBS_SubsystemLevelGet(MSG_ID, &level);
    EXPECT_EQ(level, VBS_LEVEL_SERVICE);
    u16 user = 0;
    VBS_UserLevelGet(&user);
    EXPECT_EQ(user, VBS_EXPERT);

    Do([] { EXPECT_EQ(VBS_SubsystemLevelSet(UTL_ID, VBS_LEVEL_DEBUG), 0); });
    image[2] = 0xC0; // UTL (id 11): debug
    EXPECT_EQ(Stored(), image);
}

} // namespace
