// The media slots at start-up and across a restart: the MIMID fix-up, the
// LRU record, lookups by media number and MIMID, the LRU order after writes
// and selections, and MIMIDs that two named slots would share.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/prm/prm.h"
#include "framework/stg/stg.h"
#include "mpi_fixture.h"

namespace {

using namespace mpi_test;

// Stored by the run before the restart: media 3 "Gold" with MIMID 40, media
// 4 "Blue" with MIMID 0, media 6 "Kept" with MIMID 7 and media 5 empty with
// MIMID 40.
void StoreSlots() {
    const u32 forty = 40, zero = 0, seven = 7;
    PRM_ElementSet(MPI_KEY_NAME, 2, 0, "Gold", MPI_TEXT_BYTES);
    PRM_ElementSet(MPI_KEY_MIMID, 2, 0, &forty, 4);
    PRM_ElementSet(MPI_KEY_NAME, 3, 0, "Blue", MPI_TEXT_BYTES);
    PRM_ElementSet(MPI_KEY_MIMID, 3, 0, &zero, 4);
    PRM_ElementSet(MPI_KEY_MIMID, 4, 0, &forty, 4);
    PRM_ElementSet(MPI_KEY_NAME, 5, 0, "Kept", MPI_TEXT_BYTES);
    PRM_ElementSet(MPI_KEY_MIMID, 5, 0, &seven, 4);
}

struct Expected {
    u16 slot;
    u32 mimid;
};

void ExpectMimids(std::initializer_list<Expected> expected) {
    for (const Expected& e : expected) {
        EXPECT_EQ(MPIMEDIA_Slots[e.slot].mimid, e.mimid) << "slot " << e.slot;
        EXPECT_EQ(Stored<u32>(MPI_KEY_MIMID, e.slot), e.mimid) << "slot " << e.slot;
    }
}

TEST(MpiStartUp, WithoutTheMediaManagerEveryMimidBecomesTheMediaNumber) {
    Boot({}, StoreSlots);
    ExpectMimids({{0, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {15, 16}});
    EXPECT_EQ(std::string(MPIMEDIA_Slots[2].name), "Gold");
    for (u16 slot = 0; slot < MPI_SLOTS; ++slot)
        EXPECT_EQ(MPIMEDIA_Changed[slot], 1) << slot;
}

TEST(MpiStartUp, WithTheMediaManagerOnlyMissingMimidsAreFixed) {
    Boot({PRD_OPT_MEDIA_MANAGER}, StoreSlots);
    ExpectMimids({{0, 1}, {2, 40}, {3, 4}, {4, 40}, {5, 7}});
    // The fix-up of media 4 made it the most recently used.
    EXPECT_EQ(Lru()[0], 'D');
}

TEST(MpiStartUp, TheStoredSlotsAndLruOrderSurviveARestart) {
    Boot({}, [] {
        Name(6, "Kept");
        Set(1013, 6, "3");
        Name(9, "Nine");
        MPIMEDIA_LruInit(8);
        MPI_MediaSelect(6);
    });
    EXPECT_EQ(std::string(MPIMEDIA_Slots[5].name), "Kept");
    EXPECT_EQ(MPIMEDIA_Slots[5].media_type, 3);
    EXPECT_EQ(std::string(MPIMEDIA_Slots[8].name), "Nine");
    EXPECT_EQ(Lru(), "FIABCDEGHJKLMNOP");
    // The current media is not stored.
    EXPECT_EQ(MPIMEDIA_CurrentMedia, 1u);
}

TEST(MpiStartUp, AMissingLruRecordStartsInAscendingOrder) {
    Boot({}, [] {
        StgRecordId id = 0;
        PRM_KeyMake(&id, MPI_KEY_LRU, STG_STORE_BBRAM);
        STG_RecordDelete(id);
    });
    EXPECT_EQ(Lru(), "ABCDEFGHIJKLMNOP");
    u8 stored[MPI_SLOTS] = {};
    StgRecordId id = 0;
    PRM_KeyMake(&id, MPI_KEY_LRU, STG_STORE_BBRAM);
    ASSERT_EQ(STG_RecordRead(id, stored, sizeof stored), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(stored), MPI_SLOTS), "ABCDEFGHIJKLMNOP");
}

// A store the firmware may not write (here every rewrite of the battery-backed
// file fails: its temporary file's path is taken) refuses the MIMID fix-ups
// and the new LRU record: each is a warning, the slots and the LRU order hold
// the values in memory, the file keeps what the earlier run stored.
TEST(MpiStartUp, FixUpsTheStoreRefusesAreWarningsAndStayInMemory) {
    firmware_test::BootAfter([] {
        StoreSlots();
        StgRecordId id = 0;
        PRM_KeyMake(&id, MPI_KEY_LRU, STG_STORE_BBRAM);
        STG_RecordDelete(id);
        return std::filesystem::create_directory("STGBBRAM.BIN.tmp");
    });
    const std::string out = firmware_test::ConsoleTake();
    for (const char* line : {"\n*** Failed to save value of: media[3] MIMID ***\n",
                             "\n*** Failed to save value of: media[4] MIMID ***\n",
                             "\n*** Failed to save value of: media[5] MIMID ***\n",
                             "\n*** Failed to save value of: media[6] MIMID ***\n",
                             "\n*** Failed to save value of: media LRU table ***\n"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }
    EXPECT_EQ(out.find("media[1] MIMID"), std::string::npos) << "stored before: not written";
    EXPECT_EQ(out.find("Firmware Error Detected"), std::string::npos) << out;
    EXPECT_TRUE(MPI_Initialized);
    for (u16 slot = 0; slot < MPI_SLOTS; ++slot)
        EXPECT_EQ(MPIMEDIA_Slots[slot].mimid, slot + 1u) << "slot " << slot;
    EXPECT_EQ(Stored<u32>(MPI_KEY_MIMID, 2), 40u);
    EXPECT_EQ(Stored<u32>(MPI_KEY_MIMID, 3), 0u);
    EXPECT_EQ(Lru(), "ABCDEFGHIJKLMNOP");
    u16 slot = 0xFFFF;
    EXPECT_EQ(MPIMEDIA_SlotFind(4, &slot), 0);
    EXPECT_EQ(slot, 3);
}

// ---- Lookups
// --------------------------------------------------------------------------------------

struct Lookup {
    u32 media;
    u16 status;
    u16 slot;
};

void ExpectLookups(std::initializer_list<Lookup> lookups) {
    for (const Lookup& l : lookups) {
        u16 slot = 0xFFFF;
        EXPECT_EQ(MPIMEDIA_SlotFind(l.media, &slot), l.status) << l.media;
        if (l.status == 0) {
            EXPECT_EQ(slot, l.slot) << l.media;
        }
    }
}

TEST(MpiLookup, WithoutTheMediaManagerOnlyMediaNumbersAreKnown) {
    Boot({}, StoreSlots);
    ExpectLookups({
        {1, 0, 0},
        {16, 0, 15},
        {0, MPI_ERR_INDEX_RANGE, 0},
        {17, MPI_ERR_INDEX_RANGE, 0},
        {40, MPI_ERR_INDEX_RANGE, 0},
    });
}

TEST(MpiLookup, WithTheMediaManagerMimidsFindTheFirstNamedSlot) {
    Boot({PRD_OPT_MEDIA_MANAGER}, StoreSlots);
    ExpectLookups({
        {1, 0, 0},
        {16, 0, 15},
        {40, 0, 2}, // media 5 holds 40 too, but is empty
        {7, 0, 6},  // below 33: a media number
        {41, MPI_ERR_MIMID_NOT_FOUND, 0},
        {65535, MPI_ERR_MIMID_NOT_FOUND, 0},
        {0, MPI_ERR_MIMID_RANGE, 0},
        {17, MPI_ERR_MIMID_RANGE, 0},
        {32, MPI_ERR_MIMID_RANGE, 0},
        {65536, MPI_ERR_MIMID_RANGE, 0},
    });
    EXPECT_EQ(MPIMEDIA_SlotFind(1, nullptr), MPI_ERR_CORRUPTED);
    MPI_MediaDescriptor d{};
    ASSERT_EQ(MPI_MediaSlotInfoGet(40, &d), 0);
    EXPECT_EQ(d.media_number, 3);
    EXPECT_EQ(std::string(d.name), "Gold");
}

// ---- LRU
// ------------------------------------------------------------------------------------------

TEST(MpiLru, WritesAndSelectionsMoveTheirSlotFirstAndAreStored) {
    firmware_test::Boot();
    ASSERT_EQ(Name(2, "Two"), 0);
    ASSERT_EQ(MPIMEDIA_LruInit(3), 0);
    EXPECT_EQ(Lru(), "DABCEFGHIJKLMNOP");
    ASSERT_EQ(MPI_MediaSelect(2), 0);
    EXPECT_EQ(Lru(), "BDACEFGHIJKLMNOP");
    EXPECT_EQ(MPIMEDIA_CurrentMedia, 2u);
    // A workstation write, also of a property that is not stored.
    ASSERT_EQ(Set(1022, 5, "9"), 0);
    EXPECT_EQ(Lru(), "EBDACFGHIJKLMNOP");
    // A change through the parameter service marks the slot changed too.
    const u16 density = 3000;
    ASSERT_EQ(PRM_ElementSet(MPI_KEY_DENSITY, 9, 0, &density, 2), 0);
    EXPECT_EQ(MPIMEDIA_Slots[9].density, 3000);
    EXPECT_EQ(MPIMEDIA_Changed[9], 1);
    EXPECT_EQ(Lru(), "JEBDACFGHIKLMNOP");
    // Selecting an empty slot changes nothing.
    EXPECT_EQ(MPI_MediaSelect(7), MPI_ERR_NO_MORE_MEDIA);
    EXPECT_EQ(MPIMEDIA_CurrentMedia, 2u);
    EXPECT_EQ(Lru(), "JEBDACFGHIKLMNOP");

    u8 stored[MPI_SLOTS] = {};
    StgRecordId id = 0;
    PRM_KeyMake(&id, MPI_KEY_LRU, STG_STORE_BBRAM);
    ASSERT_EQ(STG_RecordRead(id, stored, sizeof stored), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(stored), MPI_SLOTS), Lru());
}

TEST(MpiLru, AFreeSlotIsTheFirstUnnamedOneElseTheLeastRecentlyUsed) {
    firmware_test::Boot();
    u16 slot = 0xFFFF;
    ASSERT_EQ(Name(1, "One"), 0);
    ASSERT_EQ(MPIMEDIA_FreeSlotChoose(&slot), 0);
    EXPECT_EQ(slot, 1);
    for (u32 media = 2; media <= MPI_SLOTS; ++media)
        ASSERT_EQ(Name(media, "M" + std::to_string(media)), 0);
    ASSERT_EQ(MPI_MediaSelect(1), 0);
    ASSERT_EQ(MPIMEDIA_FreeSlotChoose(&slot), 0);
    EXPECT_EQ(slot, 1); // media 2 was named longest ago
    MPIMEDIA_Lru[MPI_SLOTS - 1] = 'z';
    ASSERT_EQ(MPIMEDIA_FreeSlotChoose(&slot), 0);
    EXPECT_EQ(slot, 15);
    EXPECT_EQ(Lru(), "ABCDEFGHIJKLMNOP");
}

// ---- MIMIDs
// ---------------------------------------------------------------------------------------

TEST(MpiMimid, AMimidAnotherNamedSlotHoldsIsRefused) {
    Boot({PRD_OPT_MEDIA_MANAGER});
    ASSERT_EQ(Name(1, "First"), 0);
    ASSERT_EQ(Name(2, "Second"), 0);
    ASSERT_EQ(Set(1011, 1, "40"), 0);

    // Media 2 may not take MIMID 40 as well: refused with the holder, nothing stored.
    u16 handle = MPI_MediaParamSet(1011, 2, "40", 2);
    uword words[ERR_ARG_WORDS] = {};
    ASSERT_TRUE(ERR_ParamErrorGet(&handle, words));
    EXPECT_EQ(handle, MPI_ERR_MIMID_IN_USE);
    EXPECT_EQ(words[0], 40u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(MPIMEDIA_Slots[1].mimid, 2u);
    EXPECT_EQ(Stored<u32>(MPI_KEY_MIMID, 1), 2u);
    EXPECT_EQ(Get(1011, 40), "40");
    u16 slot = 0;
    ASSERT_EQ(MPIMEDIA_SlotFind(40, &slot), 0);
    EXPECT_EQ(slot, 0);

    struct Case {
        u32 media;
        const char* mimid;
        u16 status;
    };
    const Case cases[] = {
        {1, "40", 0},                    // its own MIMID again
        {5, "40", MPI_ERR_MIMID_IN_USE}, // an empty slot may not take it either
        {5, "41", 0},
        {2, "41", 0},  // only an empty slot holds 41
        {40, "50", 0}, // named by its MIMID
        {2, "50", MPI_ERR_MIMID_IN_USE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Set(1011, c.media, c.mimid), c.status) << c.media << " " << c.mimid;
    EXPECT_EQ(MPIMEDIA_Slots[0].mimid, 50u);
    EXPECT_EQ(MPIMEDIA_Slots[1].mimid, 41u);
}

} // namespace
