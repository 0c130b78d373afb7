// The media parameter interface: calls before start-up, media properties by
// id, descriptors and their pool, making media current, and proof types.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>

#include "framework/prm/prm.h"
#include "mpi_fixture.h"
#include "support/firmware_task.h"

namespace {

using namespace mpi_test;

// Assumes nothing has booted yet in this process. Each call that needs the media slots or the
// descriptor pool must answer MPI_ERR_NOT_INITIALIZED, while the version query still answers 1.25.
TEST(MpiInterface, CallsThatNeedTheSlotsAnswer44608BeforeStartUp) {
    // Nothing has booted in this process.
    MPI_MediaDescriptor d{};
    MPI_MediaDescriptor* p = &d;
    MPI_ProofType proof{};
    MPI_SlotLimits limits{};
    // All eight calls run while the array is built, and the loop streams each index, so a failure
    // names the call that answered wrongly.
    const u16 statuses[] = {
        MPI_ProofInfoGet(0, &proof), MPI_MediaSlotInfoGet(1, &d),
        MPI_MediaSet(1, &d),         MPI_MediaSetFirstAvailable(0, &d),
        MPI_MediaSelect(1),          MPI_MediaDescriptorAlloc(&p),
        MPI_MediaDescriptorFree(&p), MPI_SlotLimitsGet(&limits),
    };
    for (std::size_t i = 0; i < std::size(statuses); ++i)
        EXPECT_EQ(statuses[i], MPI_ERR_NOT_INITIALIZED) << i;
    // The refused alloc and free leave the caller's pointer untouched; it still points at the
    // local descriptor.
    EXPECT_EQ(p, &d);
    u16 major = 0, minor = 0;
    EXPECT_EQ(MPI_VersionGet(&major, &minor), 0);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 25);
}

// ---- Media properties
// -----------------------------------------------------------------------------

TEST(MpiProperties, DeviceSidePropertiesWriteTheSlotAndReadBack) {
    firmware_test::Boot();
    struct Case {
        u16 property;
        const char* written;
        const char* read;
        u16 key; // the stored parameter, 0: none
    };
    // Each case writes a text to media 3 and reads it back. " +12abc" comes back as "12": the
    // space and sign are dropped and so are the letters after the digits. Properties 1022 and 1023
    // accept "5" but read back unchanged as 0 and 1.
    const Case cases[] = {
        {1001, "Gold", "Gold", MPI_KEY_NAME},
        {1006, "Yellowish", "Yellowish", MPI_KEY_COLOUR},
        {1017, "1", "1", MPI_KEY_IMAGE_MODE},
        {1013, " +12abc", "12", MPI_KEY_TYPE},
        {1020, "-250", "-250", MPI_KEY_SSCALE},
        {1021, "300", "300", MPI_KEY_MSCALE},
        {1008, "1", "1", MPI_KEY_INVERT},
        {1011, "3", "3", MPI_KEY_MIMID},
        {1022, "5", "0", 0}, // not stored: the pattern identifier stays
        {1023, "5", "1", 0}, // not stored: the extra scanlines stay
    };
    for (const Case& c : cases) {
        // Media numbers are one-based and the slot arrays zero-based, so media 3 is index 2.
        // Setting the flag before each write lets the loop see that every accepted write clears
        // it.
        MPIMEDIA_Changed[2] = 1;
        EXPECT_EQ(Set(c.property, 3, c.written), 0) << c.property;
        EXPECT_EQ(Get(c.property, 3), c.read) << c.property;
        EXPECT_EQ(MPIMEDIA_Changed[2], 0) << c.property;
        EXPECT_EQ(Lru()[0], 'C') << c.property;
    }
    // Stored reads the parameter store itself. The subscan scale is kept signed at -250, and the
    // pattern key stays 0 although 1022 was written.
    EXPECT_EQ(Stored<s16>(MPI_KEY_SSCALE, 2), -250);
    EXPECT_EQ(Stored<u16>(MPI_KEY_PATTERN, 2), 0);
    char name[MPI_TEXT_BYTES] = {};
    PRM_KeyRead(MPI_KEY_NAME, 2, 0, name);
    EXPECT_EQ(std::string(name), "Gold");

    MPI_MediaDescriptor d{};
    ASSERT_EQ(MPI_MediaSlotInfoGet(3, &d), 0);
    EXPECT_EQ(d.media_number, 3);
    EXPECT_EQ(d.mimid, 3u);
    EXPECT_EQ(std::string(d.name), "Gold");
    // EXPECT_EQ on these compares addresses, not characters.
    EXPECT_EQ(d.name, MPIMEDIA_Slots[2].name); // the slot's own text
    EXPECT_EQ(std::string(d.colour), "Yellowish");
    EXPECT_EQ(d.media_type, 12u);
    EXPECT_EQ(d.image_mode, 1);
    EXPECT_EQ(d.invert, 1);
    EXPECT_EQ(d.subscan_scale, -250);
    EXPECT_EQ(d.mainscan_scale, 300);
    // Density, emissions intensity, extra scanlines and debris options were never written by the
    // loop, so these are the values the slot already held.
    EXPECT_EQ(d.density, 2750);
    EXPECT_EQ(d.emissions_intensity, 1000);
    EXPECT_EQ(d.extra_scanlines, 1);
    EXPECT_EQ(d.debris_options, 1u);

    u32 mimid = 0;
    // A five-byte buffer holds exactly "Gold" and its terminator, so a name that fills the buffer
    // comes back whole.
    char buffer[5] = {};
    char colour[MPI_TEXT_BYTES] = {};
    u8 mode = 0;
    ASSERT_EQ(MPIMEDIA_SlotNamesGet(3, &mimid, buffer, sizeof buffer, colour, sizeof colour, &mode),
              0);
    EXPECT_EQ(std::string(buffer), "Gold");
    EXPECT_EQ(std::string(colour), "Yellowish");
    EXPECT_EQ(mode, 1);
}

TEST(MpiProperties, BadReadsAndWritesAreRefusedAndStoreNothing) {
    firmware_test::Boot();
    // The slot is set to a known name and its changed flag raised. Every refused write below must
    // leave both as they are, which the checks after the loop confirm.
    ASSERT_EQ(Name(3, "Gold"), 0);
    MPIMEDIA_Changed[2] = 1;
    struct Case {
        u16 property;
        u32 media;
        std::string text;
        u16 status;
    };
    // Media 0 and 17 lie outside the sixteen media. The other cases fail on the text: too long,
    // outside the parameter's range, or wider than 32 bits.
    const Case cases[] = {
        {1010, 3, "1", MPI_PROPERTY_NOT_SUPPORTED},
        {1001, 17, "x", MPI_ERR_INDEX_RANGE},
        {1001, 0, "x", MPI_ERR_INDEX_RANGE},
        {1001, 3, std::string(20, 'n'), PRM_BAD_TEXT_LENGTH},
        {1006, 3, std::string(200, 'c'), PRM_BAD_TEXT_LENGTH},
        {1008, 3, "2", PRM_RANGE_INVALID},
        {1017, 3, "-1", PRM_RANGE_INVALID},
        {1011, 3, "65536", PRM_RANGE_INVALID},
        {1020, 3, "40000", PRM_RANGE_INVALID},       // wider than the parameter
        {1013, 3, "99999999999", PRM_RANGE_INVALID}, // wider than 32 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Set(c.property, c.media, c.text), c.status) << c.property << " " << c.text;
        u16 status = 0;
        Get(c.property, c.media, &status);
        // Bad length and bad range come only from parsing the written text. The read's status is
        // compared just for the other refusals.
        if (c.status != PRM_BAD_TEXT_LENGTH && c.status != PRM_RANGE_INVALID) {
            EXPECT_EQ(status, c.status) << c.property;
        }
    }
    EXPECT_EQ(std::string(MPIMEDIA_Slots[2].name), "Gold");
    EXPECT_EQ(MPIMEDIA_Slots[2].invert, 0);
    EXPECT_EQ(MPIMEDIA_Slots[2].mimid, 3u);
    EXPECT_EQ(MPIMEDIA_Slots[2].subscan_scale, 0);
    // These are the values the slot held before the loop, proving no refused write stored a field.
    EXPECT_EQ(MPIMEDIA_Slots[2].media_type, 9);
    EXPECT_EQ(MPIMEDIA_Changed[2], 1);

    // A text that ends early is cut at its end.
    EXPECT_EQ(Set(1001, 3, std::string("Silver\0and more than nineteen", 29)), 0);
    // The embedded NUL ends the text after six characters, so the 29-byte length given to Set does
    // not count against the name limit.
    EXPECT_EQ(Get(1001, 3), "Silver");
    u16 length = 0;
    // A null buffer is refused as corrupted even when a length pointer is given.
    EXPECT_EQ(MPI_MediaParamGet(1001, 3, nullptr, &length), MPI_ERR_CORRUPTED);
}

// ---- Descriptors and current media
// ----------------------------------------------------------------

TEST(MpiDescriptors, FiveComeFromThePoolClearedAndGoBack) {
    firmware_test::Boot();
    MPI_MediaDescriptor* d[5] = {};
    for (auto& one : d) {
        // The pool gives five descriptors here; the death test shows that a sixth ends the
        // firmware.
        ASSERT_EQ(MPI_MediaDescriptorAlloc(&one), 0);
        ASSERT_NE(one, nullptr);
    }
    // A fresh descriptor has media number 1 and every other checked field zero.
    EXPECT_EQ(d[4]->media_number, 1);
    EXPECT_EQ(d[4]->mimid, 0u);
    EXPECT_EQ(std::string(d[4]->name), "");
    EXPECT_EQ(std::string(d[4]->colour), "");
    EXPECT_EQ(d[4]->density, 0);
    EXPECT_EQ(d[4]->head.drum_speed, 0u);

    // The freed descriptor comes back on the next alloc at the same address, and its density of 77
    // is cleared to 0.
    d[2]->density = 77;
    MPI_MediaDescriptor* kept = d[2];
    ASSERT_EQ(MPI_MediaDescriptorFree(&d[2]), 0);
    EXPECT_EQ(d[2], nullptr);
    ASSERT_EQ(MPI_MediaDescriptorAlloc(&d[2]), 0);
    EXPECT_EQ(d[2], kept);
    EXPECT_EQ(d[2]->density, 0);

    MPI_MediaDescriptor* none = nullptr;
    // A null pointer, or a pointer to null, is refused with a status rather than ending the
    // firmware, unlike a second free of a real descriptor.
    EXPECT_EQ(MPI_MediaDescriptorFree(&none), MPI_ERR_CORRUPTED);
    EXPECT_EQ(MPI_MediaDescriptorFree(nullptr), MPI_ERR_CORRUPTED);
    EXPECT_EQ(MPI_MediaDescriptorAlloc(nullptr), MPI_ERR_CORRUPTED);
    for (auto& one : d)
        ASSERT_EQ(MPI_MediaDescriptorFree(&one), 0);
}

TEST(MpiDescriptorsDeathTest, ASixthDescriptorOrAFreeOfAFreedOneEndsTheFirmware) {
    // EXPECT_EXIT runs each block in a child process. The sixth alloc there exits with code 1 and
    // prints the pool message.
    EXPECT_EXIT(
        {
            firmware_test::Boot();
            MPI_MediaDescriptor* d = nullptr;
            for (int i = 0; i < 6; ++i)
                MPI_MediaDescriptorAlloc(&d);
        },
        ::testing::ExitedWithCode(1), "Could not allocate from Media Descriptor pool");
    // Free clears d, but `again` still holds the same address, so the second free reaches a
    // descriptor already returned.
    EXPECT_EXIT(
        {
            firmware_test::Boot();
            MPI_MediaDescriptor* d = nullptr;
            MPI_MediaDescriptorAlloc(&d);
            MPI_MediaDescriptor* again = d;
            MPI_MediaDescriptorFree(&d);
            MPI_MediaDescriptorFree(&again);
        },
        ::testing::ExitedWithCode(1), "Failed to deallocate media descriptor");
}

// Runs `job` on a task of the firmware (the head calls wait there) until it has ended.
void OnTask(std::function<void()> job) {
    // The statics outlive the InTask call. Each call resets done and replaces the job.
    static bool done;
    static std::function<void()> run;
    done = false;
    run = std::move(job);
    firmware_test::InTask([] {
        run();
        done = true;
    });
    // Advances the firmware one tick at a time, at most 2000 ticks, until the job has set done.
    // The assert fails if it never ends.
    for (int tick = 0; tick < 2000 && !done; ++tick)
        firmware_test::Advance(1);
    ASSERT_TRUE(done);
}

TEST(MpiMedia, MediaAreMadeCurrentOnlyFromNamedSlots) {
    firmware_test::Boot();
    ASSERT_EQ(Name(3, "Three"), 0);
    ASSERT_EQ(Name(5, "Five"), 0);
    firmware_test::ConsoleTake();
    OnTask([] {
        MPI_MediaDescriptor d{};
        // Media 4 was never named, so it cannot become current. Media 3 can, and its number is
        // filled in.
        EXPECT_EQ(MPI_MediaSet(4, &d), MPI_ERR_BLANK_NAME);
        EXPECT_EQ(MPI_MediaSet(3, nullptr), MPI_ERR_CORRUPTED);
        EXPECT_EQ(MPI_MediaSet(3, &d), 0);
        EXPECT_EQ(d.media_number, 3);
    });

    struct Case {
        u32 last;
        u16 status;
        u16 media_number;
    };
    // Only media 3 and 5 are named. The search returns the first named media after `last`: 0 gives
    // 3, 3 and 4 give 5, and 5 and 15 find none. A `last` of 16 is refused as out of range.
    const Case cases[] = {
        {0, 0, 3},
        {3, 0, 5},
        {4, 0, 5},
        {5, MPI_ERR_NO_MORE_MEDIA, 0},
        {15, MPI_ERR_NO_MORE_MEDIA, 0},
        {16, MPI_ERR_INDEX_RANGE, 0},
    };
    for (const Case& c : cases) {
        MPI_MediaDescriptor found{};
        u16 status = 0xFFFF;
        OnTask([&] { status = MPI_MediaSetFirstAvailable(c.last, &found); });
        EXPECT_EQ(status, c.status) << c.last;
        if (c.status == 0) {
            EXPECT_EQ(found.media_number, c.media_number) << c.last;
        }
    }

    // The largest block: 70 bytes and the head's own section.
    MPI_SlotLimits limits{};
    u16 limits_status = 0xFFFF;
    OnTask([&] { limits_status = MPI_SlotLimitsGet(&limits); });
    EXPECT_EQ(limits_status, 0);
    EXPECT_EQ(limits.slot_count, 16);
    EXPECT_EQ(limits.media_count, 16);
    EXPECT_GE(limits.largest_block, 70u);
    // A null limits record is accepted with status 0.
    EXPECT_EQ(MPI_SlotLimitsGet(nullptr), 0);

    u8 flag = 9;
    // With a null descriptor, head 1 sets the flag to 1 and head 2 clears it to 0.
    EXPECT_EQ(MPI_MediaHeadCheck(nullptr, 1, &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(MPI_MediaHeadCheck(nullptr, 2, &flag), 0);
    EXPECT_EQ(flag, 0);
    flag = 9;
    // Both flag and overlap start at 9, so the zeros prove the calls wrote them.
    EXPECT_EQ(MPI_StitchingSupportedGet(&flag), 0);
    EXPECT_EQ(flag, 0);
    u32 overlap = 9;
    EXPECT_EQ(MPI_ScanlineOverlapGet(&overlap), 0);
    EXPECT_EQ(overlap, 0u);
}

// ---- Proof types
// ----------------------------------------------------------------------------------

TEST(MpiProof, WithTheProofingOptionProofTypesCarryTheirDerivedFields) {
    // Boots with the proofing option. Index 0 is refused because it holds no type, and 16 because
    // it is past the range.
    Boot({PRD_OPT_VELTRA});
    MPI_ProofType p{};
    EXPECT_EQ(MPI_ProofInfoGet(0, &p), MPI_ERR_PROOF_TYPE);
    EXPECT_EQ(MPI_ProofInfoGet(16, &p), MPI_ERR_PROOF_INDEX);
    EXPECT_EQ(MPI_ProofInfoGet(0, nullptr), MPI_ERR_CORRUPTED);

    // Naming proof type 4 through parameter 1901 is enough for its info, derived fields included,
    // to be filled.
    ASSERT_EQ(PRM_ElementSet(1901, 4, 0, "Std", MPI_TEXT_BYTES), 0);
    ASSERT_EQ(MPI_ProofInfoGet(4, &p), 0);
    EXPECT_EQ(std::string(p.name), "Std");
    EXPECT_EQ(p.receiver_mainscan, 762);
    EXPECT_EQ(p.receiver_subscan, 559);
    EXPECT_EQ(p.receiver_thickness, 102);
    EXPECT_EQ(p.derived_mainscan, 41000);
    EXPECT_EQ(p.carrier_mainscan, 851);
    EXPECT_EQ(p.carrier_subscan, 1082);
    EXPECT_EQ(p.carrier_thickness, 381);
    EXPECT_EQ(p.donor_mainscan, 794);
    EXPECT_EQ(p.donor_subscan, 591);
    EXPECT_EQ(p.donor_thickness, 102);
    EXPECT_EQ(p.carrier_reflectivity, 100);
    EXPECT_EQ(p.receiver_vacuum, 26000);
    EXPECT_EQ(p.donor_vacuum, 60000);
    EXPECT_EQ(p.general_vacuum, 56000);
    EXPECT_EQ(p.constant_9530, 9530);
    EXPECT_EQ(p.load_clean, 3);
    EXPECT_EQ(p.clean_mode, 1);
    const u16 border_one[4] = {12699, 12699, 12699, 12699};
    EXPECT_TRUE(std::equal(p.margins, p.margins + 4, border_one));
    // The stored copy keeps no derived fields.
    EXPECT_EQ(MPIPROOF_Types[4].donor_mainscan, 0);

    // Changes reach the proof type at once.
    const u16 msz = 700, border = 2;
    // With 1903 set to 700, the derived main-scan value goes from 41000 to 103000 and the donor
    // main-scan from 794 to 732, without any store call.
    ASSERT_EQ(PRM_ElementSet(1903, 4, 0, &msz, 2), 0);
    ASSERT_EQ(PRM_ElementSet(MPI_KEY_BORDER_TYPE, 4, 0, &border, 2), 0);
    ASSERT_EQ(MPI_ProofInfoGet(4, &p), 0);
    EXPECT_EQ(p.derived_mainscan, 103000);
    EXPECT_EQ(p.donor_mainscan, 732);
    const u16 border_two[4] = {15239, 10159, 12699, 12699};
    EXPECT_TRUE(std::equal(p.margins, p.margins + 4, border_two));
}

TEST(MpiProof, BorderTypesGiveTheirMargins) {
    firmware_test::Boot();
    struct Case {
        u16 border_type;
        u16 status;
        u16 margins[4];
    };
    // Type 0 gives zero margins, type 1 four equal ones and type 2 two wider values. Any other
    // type is refused, yet p, which starts zeroed, still holds the margins of type 1.
    const Case cases[] = {
        {0, 0, {0, 0, 0, 0}},
        {1, 0, {12699, 12699, 12699, 12699}},
        {2, 0, {15239, 10159, 12699, 12699}},
        {3, MPI_ERR_BORDER_TYPE, {12699, 12699, 12699, 12699}},
        {0xFFFF, MPI_ERR_BORDER_TYPE, {12699, 12699, 12699, 12699}},
    };
    for (const Case& c : cases) {
        MPI_ProofType p{};
        EXPECT_EQ(MPIPROOF_BorderTypeApply(&p, c.border_type), c.status) << c.border_type;
        EXPECT_TRUE(std::equal(p.margins, p.margins + 4, c.margins)) << c.border_type;
    }
}

TEST(MpiProof, WithoutTheProofingOptionThereAreNoProofTypes) {
    firmware_test::Boot();
    const PRM_ParameterDescriptor* d = nullptr;
    // Without the proofing option, the descriptor of 1901 is missing and proof index 0 gives the
    // same refusal as an empty type.
    EXPECT_NE(PRM_DescriptorGet(1901, &d), 0);
    MPI_ProofType p{};
    EXPECT_EQ(MPI_ProofInfoGet(0, &p), MPI_ERR_PROOF_TYPE);
    // The media group is there all the same.
    EXPECT_EQ(PRM_DescriptorGet(MPI_KEY_NAME, &d), 0);
}

} // namespace
