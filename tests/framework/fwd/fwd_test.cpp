// The firmware directory on the booted firmware: its image and "FWDrom.txt",
// validation, the listing and every kind of damaged file.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/fwd/fwd.h"
#include "host/console.h"
#include "host/files.h"
#include "support/firmware.h"

namespace {

// The prompt shown before the echo of each typed line.
const std::string kPrompt = "unknown>> ";
const std::string kDone = "*** Command Complete\n";
const std::string kListHead = "Name            Start       Sectors  Length    Version\n"
                              "--------------  ----------  -------  --------  ------------\n"
                              "MCE_FWD  Dir    0x000A0000        1  00131072  1.00\n";

// Types the line and a carriage return, lets two ticks pass for the firmware to handle it, and
// strips the echo so only the command's output is returned; output not starting with the echo is
// returned whole.
std::string Console(const std::string& line) {
    const std::string keys = line + "\r";
    HOST_ConsoleInject(keys.data(), keys.size());
    firmware_test::Advance(2);
    const std::string shown = firmware_test::ConsoleTake();
    const std::string echo = kPrompt + line + "\n\r";
    return shown.starts_with(echo) ? shown.substr(echo.size()) : shown;
}

// Little-endian: 0x1234 is written as 0x34, then 0x12.
void Put16(std::vector<u8>& file, u32 at, u16 value) {
    file[at] = static_cast<u8>(value);
    file[at + 1] = static_cast<u8>(value >> 8);
}

void Put32(std::vector<u8>& file, u32 at, u32 value) {
    for (u32 i = 0; i < 4; ++i)
        file[at + i] = static_cast<u8>(value >> (8 * i));
}

// Slots follow FWD_FIRST_SLOT at FWD_SLOT_BYTES each; subtracting FWD_SECTOR_BASE turns the
// address into a file offset.
u32 SlotOffset(u32 slot) {
    return FWD_FIRST_SLOT - FWD_SECTOR_BASE + FWD_SLOT_BYTES * slot;
}

// An erased file with a valid header (or not) and a zeroed scratch image.
std::vector<u8> File(bool header = true) {
    // The FWD_SCRATCH_BYTES after the image are zeroed; every other byte reads as erased 0xFF.
    std::vector<u8> file(FWD_FILE_BYTES, 0xFF);
    std::memset(file.data() + FWD_IMAGE_BYTES, 0, FWD_SCRATCH_BYTES);
    if (header) {
        // The header is a 16-bit 0 followed by the 32-bit FWD_SECTOR_BASE; RoundTripThroughTheFile
        // breaks it by writing 7 in place of the 0.
        Put16(file, FWD_HEADER_ADDRESS - FWD_SECTOR_BASE, 0);
        Put32(file, FWD_HEADER_ADDRESS - FWD_SECTOR_BASE + 2, FWD_SECTOR_BASE);
    }
    return file;
}

// A sound entry in `slot`, linked to the slot after it; its component lies in
// the zeroed scratch image, so its data checksum is 0.
void Entry(std::vector<u8>& file, u32 slot, u16 id, const char* name, const char* suffix) {
    // Offsets used: link at 0, check byte at 5, id at 6, sectors at 10, start at 12, length at 16,
    // version bytes at 24 and 25, name from 36, suffix length at 166, suffix from 168;
    // ValidationDeletesBadEntries writes the data checksum at 8.
    const u32 at = SlotOffset(slot);
    std::memset(file.data() + at, 0, FWD_SLOT_BYTES);
    // The link holds the next slot's address, not its offset; the last entry links to an erased
    // slot.
    Put32(file, at, FWD_FIRST_SLOT + FWD_SLOT_BYTES * (slot + 1));
    Put16(file, at + 6, id);
    Put16(file, at + 10, 2);            // sectors
    // id 1 starts at 0x00020000 and id 2 at 0x00040000, as kTwoListed shows; the 0x100 length
    // lists as 00000256.
    Put32(file, at + 12, 0x20000 * id); // start
    Put32(file, at + 16, 0x100);        // length
    file[at + 24] = 3;
    file[at + 25] = 7;
    std::memcpy(file.data() + at + 36, name, std::strlen(name));
    file[at + 166] = static_cast<u8>(std::strlen(suffix));
    std::memcpy(file.data() + at + 168, suffix, std::strlen(suffix));
    // Byte 5 is still 0 here, so storing the negated sum makes the slot's bytes add to 0 modulo
    // 256: a sum of 0x3A gives 0xC6.
    u8 sum = 0;
    for (u32 i = 0; i < FWD_SLOT_BYTES; ++i)
        sum = static_cast<u8>(sum + file[at + i]);
    file[at + 5] = static_cast<u8>(-sum);
}

// BOOT in slot 0 links to MAIN in slot 1, which links to the erased slot 2.
std::vector<u8> TwoEntries() {
    std::vector<u8> file = File();
    Entry(file, 0, 1, "BOOT", "");
    Entry(file, 1, 2, "MAIN", "b4");
    return file;
}

const std::string kTwoListed = "BOOT            0x00020000        2  00000256  3.07\n"
                               "MAIN            0x00040000        2  00000256  3.07.b4\n";

// Without a saved file the list refuses until validation; validation writes a full-size
// FWDrom.txt, after which the directory has no entries and the list fails after its head.
TEST(Fwd, WithoutFileNeedsValidationThenValidatesAndSaves) {
    firmware_test::Boot();
    firmware_test::ConsoleTake();
    EXPECT_EQ("\nFWD Revision Information\n------------------------------------------\n"
              "Revision        : v 1.27\nDirectory Status: Needs Validation\n" +
                  kDone,
              Console("fwd version"));
    EXPECT_EQ("*** Command Failed: 46211\n   [Directory Table Need To Be Validated]\n",
              Console("fwd list"));
    EXPECT_EQ("Validating In Progress\n*** FWD ROM Data Saved ***\n\n"
              "Directory Table is successfully validated\n" +
                  kDone,
              Console("fwd validate"));
    std::vector<u8> saved;
    ASSERT_EQ(HOST_FILE_OK, HOST_FileLoad("FWDrom.txt", saved));
    EXPECT_EQ(FWD_FILE_BYTES, saved.size());
    EXPECT_NE(std::string::npos, Console("fwd version")
                                     .find("Total entries   : 0\n"
                                           "Deleted entries : 0\n"));
    EXPECT_EQ(kListHead + "*** Command Failed: 46201\n   [Empty Firmware Directory Sector]\n",
              Console("fwd list"));
}

// A directory whose header is lost is rewritten with its entries linked in
// order; the saved file loads back to the same listing.
TEST(Fwd, RoundTripThroughTheFile) {
    firmware_test::Boot();
    std::vector<u8> file = TwoEntries();
    // With the header changed and MAIN's link erased, FWD_ImagesSet asks for validation;
    // validation saves three times, and the saved file loads back with status 0.
    Put16(file, FWD_HEADER_ADDRESS - FWD_SECTOR_BASE, 7); // header lost
    Put32(file, SlotOffset(1), 0xFFFFFFFF);
    EXPECT_EQ(FWD_NEEDS_VALIDATION, FWD_ImagesSet(file.data(), FWD_FILE_BYTES));
    firmware_test::ConsoleTake();
    EXPECT_EQ("Validating In Progress\n*** FWD ROM Data Saved ***\n*** FWD ROM Data Saved ***\n"
              "*** FWD ROM Data Saved ***\n\nDirectory Table is successfully validated\n" +
                  kDone,
              Console("fwd validate"));
    std::vector<u8> saved;
    ASSERT_EQ(HOST_FILE_OK, HOST_FileLoad("FWDrom.txt", saved));
    ASSERT_EQ(FWD_FILE_BYTES, saved.size());
    EXPECT_EQ(0, FWD_ImagesSet(saved.data(), FWD_FILE_BYTES));
    EXPECT_EQ(kListHead + kTwoListed + kDone, Console("fwd list"));
    EXPECT_NE(std::string::npos, Console("fwd version").find("Total entries   : 2\n"));
}

TEST(Fwd, DamagedFiles) {
    firmware_test::Boot();
    firmware_test::ConsoleTake();
    std::vector<u8> cyclic = TwoEntries();
    Put32(cyclic, SlotOffset(1), FWD_FIRST_SLOT); // MAIN links back to BOOT
    std::vector<u8> long_name = TwoEntries();
    std::memset(long_name.data() + SlotOffset(1) + 36, 'N', 130);
    std::vector<u8> long_suffix = TwoEntries();
    long_suffix[SlotOffset(1) + 166] = 31;
    std::vector<u8> twice = File();
    Entry(twice, 0, 1, "BOOT", "");
    Entry(twice, 1, 1, "AGAIN", "");
    // A byte pattern computed from each index, with no header written.
    std::vector<u8> garbled(FWD_FILE_BYTES);
    for (u32 i = 0; i < garbled.size(); ++i)
        garbled[i] = static_cast<u8>(i * 7919 >> 3);
    const std::vector<u8> sound = TwoEntries();
    // One byte short of FWD_FILE_BYTES, and one byte over.
    const std::vector<u8> shorter(sound.begin(), sound.end() - 1);
    std::vector<u8> longer = sound;
    longer.push_back(0);

    // The cases run in order on one firmware: short and long leave in place the images that sound
    // loaded, so they list its two entries. listed is matched against the end of the fwd list
    // output.
    const struct {
        const char* name;
        const std::vector<u8>& file;
        u16 status;
        std::string listed;
    } cases[] = {
        {"sound", sound, 0, kListHead + kTwoListed + kDone},
        // Another length is ignored: the images keep what they held.
        {"short", shorter, 0, kListHead + kTwoListed + kDone},
        {"long", longer, 0, kListHead + kTwoListed + kDone},
        // A cycle of links ends the listing after as many entries as there are slots.
        {"cyclic", cyclic, 0, "*** Command Failed: 46204\n   [FWD Entry Table Integrity Error]\n"},
        {"name", long_name, FWD_INTEGRITY,
         "*** Command Failed: 46204\n   [FWD Entry Table Integrity Error]\n"},
        {"suffix", long_suffix, FWD_INTEGRITY,
         "*** Command Failed: 46204\n   [FWD Entry Table Integrity Error]\n"},
        {"twice", twice, FWD_DUPLICATES,
         "*** Command Failed: 46210\n   [Dirctory Table Contains Duplicated Entries]\n"},
        {"garbled", garbled, FWD_NEEDS_VALIDATION,
         "*** Command Failed: 46211\n   [Directory Table Need To Be Validated]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status, FWD_ImagesSet(c.file.data(), static_cast<u32>(c.file.size())));
        const std::string listed = Console("fwd list");
        EXPECT_TRUE(listed.ends_with(c.listed)) << listed;
    }
}

// Validation deletes what it cannot trust and keeps the rest.
TEST(Fwd, ValidationDeletesBadEntries) {
    firmware_test::Boot();
    std::vector<u8> file = TwoEntries();
    // COPY in slot 2 is reached through MAIN's link.
    Entry(file, 2, 1, "COPY", ""); // repeats BOOT's id
    file[SlotOffset(1) + 5] ^= 1;  // MAIN's check byte
    Entry(file, 3, 4, "DATA", "");
    Put16(file, SlotOffset(3) + 8, 0x1234); // DATA's checksum does not match its bytes
    // The status names only the duplicates, though the file also holds a bad check byte and a bad
    // checksum.
    EXPECT_EQ(FWD_DUPLICATES, FWD_ImagesSet(file.data(), FWD_FILE_BYTES));
    firmware_test::ConsoleTake();
    const std::string shown = Console("fwd validate");
    EXPECT_NE(std::string::npos, shown.find("Directory Table is successfully validated\n"))
        << shown;
    // Only BOOT remains; MAIN, COPY and DATA are the three deleted.
    EXPECT_NE(std::string::npos,
              Console("fwd version").find("Total entries   : 1\nDeleted entries : 3\n"));
    EXPECT_EQ(kListHead + "BOOT            0x00020000        2  00000256  3.07\n" + kDone,
              Console("fwd list"));
}

} // namespace
