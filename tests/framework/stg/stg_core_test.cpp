// The record store: the bytes in the files, overwrite in place against
// append and retire, delete, the key index, the API's error codes and what
// happens when a file cannot be written.

#include <gtest/gtest.h>

#include <cstring>

#include "board/mce/mce.h"
#include "stg_fixture.h"

namespace {

using namespace stg_test;

// Key 5001 with 1, 2, 3: 89 13 | 03 00 | 06 00 | FF | 5C, then 01 02 03 and a pad byte.
const Bytes kRecord5001 = {0x89, 0x13, 0x03, 0x00, 0x06, 0x00, 0xFF, 0x5C, 0x01, 0x02, 0x03, 0xFF};

TEST(StgCore, RecordsAreByteExactInBothPartitionsOfEachFile) {
    Boot();
    ASSERT_EQ(Write(BBRAM, 5001, {1, 2, 3}), 0);
    ASSERT_EQ(Write(FLASH, 5001, {1, 2, 3}), 0);
    // Checks the fixture's Record against the literal bytes, so every later image built with
    // Record rests on a checked layout.
    EXPECT_EQ(Record(5001, {1, 2, 3}), kRecord5001);
    for (const char* name : {STGNT_BBRAM_FILE, STGNT_FLASH_FILE}) {
        const Bytes file = FileRead(name);
        // Each file is two partitions of PARTITION bytes, and both partitions hold the same
        // record.
        ASSERT_EQ(file.size(), 2 * PARTITION) << name;
        EXPECT_EQ(file, Image(Partition({kRecord5001}), Partition({kRecord5001}))) << name;
    }
    EXPECT_EQ(Read(BBRAM, 5001), (Bytes{1, 2, 3}));
}

// A flash rewrite of 700 appends a new record and marks the old one deleted. BBRAM rewrites the
// record where it lies.
TEST(StgCore, FlashAppendsAndRetiresWhileBbramRewritesInPlace) {
    Boot();
    ASSERT_EQ(Write(FLASH, 700, {1, 2}), 0);
    ASSERT_EQ(Write(FLASH, 700, {3, 4}), 0);
    ASSERT_EQ(Write(BBRAM, 700, {1, 2}), 0);
    ASSERT_EQ(Write(BBRAM, 700, {3, 4}), 0);
    const Bytes flash = FileRead(STGNT_FLASH_FILE);
    const Bytes expected_flash =
        Partition({Record(700, {1, 2}, STG_STATE_DELETED), Record(700, {3, 4})});
    EXPECT_EQ(flash, Image(expected_flash, expected_flash));
    EXPECT_EQ(FileRead(STGNT_BBRAM_FILE),
              Image(Partition({Record(700, {3, 4})}), Partition({Record(700, {3, 4})})));

    const StgStoreStatus f = Status(FLASH);
    // Flash used 20 is two 10-byte records (8 header + 2 data). BBRAM keeps one record, so it uses
    // 10 and has none deleted.
    EXPECT_EQ(f.used, 20u);
    EXPECT_EQ(f.live, 1u);
    EXPECT_EQ(f.deleted, 1u);
    const StgStoreStatus b = Status(BBRAM);
    EXPECT_EQ(b.used, 10u);
    EXPECT_EQ(b.live, 1u);
    EXPECT_EQ(b.deleted, 0u);
    EXPECT_EQ(Read(FLASH, 700), (Bytes{3, 4}));
    EXPECT_EQ(Read(BBRAM, 700), (Bytes{3, 4}));
}

TEST(StgCore, DeleteChangesOnlyTheStateByteAndTheRecordStillCountsAsUsed) {
    Boot();
    ASSERT_EQ(Write(BBRAM, 5001, {1, 2, 3}), 0);
    ASSERT_EQ(Write(FLASH, 5001, {1, 2, 3}), 0);
    for (u16 type : {BBRAM, FLASH}) {
        const char* name = type == BBRAM ? STGNT_BBRAM_FILE : STGNT_FLASH_FILE;
        Bytes expected = FileRead(name);
        ASSERT_EQ(Delete(type, 5001), 0);
        // Offset 6 is the state byte, FF when live, set here to the deleted state; PARTITION + 6
        // is the same byte in partition 2. Record takes the header sum with the live state, so the
        // rest of the header stays as written.
        expected[6] = 0x00;
        expected[PARTITION + 6] = 0x00;
        EXPECT_EQ(FileRead(name), expected) << name;
        u16 status = 0;
        Read(type, 5001, &status);
        EXPECT_EQ(status, STG_KEY_NOT_FOUND);
        EXPECT_EQ(Delete(type, 5001), STG_KEY_NOT_FOUND);
        // The deleted 12-byte record (8 + 3 + 1 pad) still counts as used until the store is
        // compacted.
        EXPECT_EQ(Status(type).used, 12u);
        EXPECT_EQ(Status(type).deleted, 1u);
    }
}

TEST(StgCore, WrongLengthForAnExistingKeyChangesNothing) {
    Boot();
    ASSERT_EQ(Write(FLASH, 5001, {1, 2, 3}), 0);
    ASSERT_EQ(Write(BBRAM, 5001, {1, 2, 3}), 0);
    const Bytes flash = FileRead(STGNT_FLASH_FILE);
    const Bytes bbram = FileRead(STGNT_BBRAM_FILE);
    // The key keeps its first length: a write of another length is refused in both stores, and
    // both files stay byte-identical.
    EXPECT_EQ(Write(FLASH, 5001, {1, 2, 3, 4}), STG_WRONG_SIZE);
    EXPECT_EQ(Write(BBRAM, 5001, {1, 2, 3, 4}), STG_WRONG_SIZE);
    EXPECT_EQ(FileRead(STGNT_FLASH_FILE), flash);
    EXPECT_EQ(FileRead(STGNT_BBRAM_FILE), bbram);
    Bytes four(4);
    u16 status = 0;
    // A read must also ask for exactly the record's length: a 4-byte buffer for a 3-byte record
    // fails STG_WRONG_SIZE.
    console_test::InTask([&] { status = STG_RecordRead(STG_IdOf(FLASH, 5001), four.data(), 4); });
    EXPECT_EQ(status, STG_WRONG_SIZE);
}

// A record must end strictly before the end of the partition.
TEST(StgCore, ARecordEndingExactlyAtThePartitionEndIsRefused) {
    Boot();
    // 8 header bytes plus 4088 data bytes end exactly at 4096, which is refused. The flash check
    // is the same at PARTITION.
    EXPECT_EQ(Write(TEMP, 100, Bytes(4096 - 8, 0x11)), STG_MEDIUM_FULL);
    EXPECT_EQ(Write(FLASH, 100, Bytes(PARTITION - 8, 0x11)), STG_MEDIUM_FULL);
    // A 4094-byte record leaves 2 bytes free. Even a 1-byte record needs 10 (8 + 1 + 1 pad), so
    // key 101 is refused.
    EXPECT_EQ(Write(TEMP, 100, Bytes(4096 - 10, 0x11)), 0);
    EXPECT_EQ(Status(TEMP).free, 2u);
    EXPECT_EQ(Write(TEMP, 101, {1}), STG_MEDIUM_FULL);
    EXPECT_EQ(Read(TEMP, 100), Bytes(4096 - 10, 0x11));
}

TEST(StgCore, IndexKeepsKeysInOrderWhileTheDirectoryFollowsTheChain) {
    Boot();
    for (u16 key : {700, 100, 2500, 400}) {
        ASSERT_EQ(Write(BBRAM, key, {static_cast<u8>(key)}), 0);
    }
    ASSERT_EQ(Delete(BBRAM, 2500), 0);
    // The index keeps live keys sorted and drops the deleted 2500. Its capacity of 1200 comes from
    // Boot.
    EXPECT_EQ(IndexKeys(BBRAM), (std::vector<u16>{100, 400, 700}));
    EXPECT_EQ(Status(BBRAM).index_capacity, 1200);
    EXPECT_EQ(Status(BBRAM).index_count, 3);

    std::vector<u16> walked;
    u16 status = 0;
    // The walk starts from the store's id with key 0 and steps through records in the order they
    // were written, skipping the deleted 2500. It ends with STG_END_OF_STORE.
    console_test::InTask([&] {
        StgRecordId id = BBRAM;
        u16 length = 0;
        while ((status = STG_DirectoryNext(&id, &length)) == 0) {
            walked.push_back(STG_IdKey(id));
        }
    });
    EXPECT_EQ(status, STG_END_OF_STORE);
    EXPECT_EQ(walked, (std::vector<u16>{700, 100, 400}));
}

TEST(StgCore, ApiErrorCodes) {
    Boot();
    StgRecordId id = 0;
    u8 byte = 1;
    StgStoreStatus s;
    u16 length = 0;
    const struct {
        const char* what;
        u16 status;
        u16 expected;
    } cases[] = {
        {"subsystem 256", STG_RecordIdMake(&id, 256, 0, BBRAM), STG_BAD_SUBSYSTEM},
        {"index 100", STG_RecordIdMake(&id, 1, 100, BBRAM), STG_BAD_INDEX},
        {"type 3", STG_RecordIdMake(&id, 1, 1, 3), STG_NOT_SUPPORTED},
        {"type 9", STG_RecordIdMake(&id, 1, 1, 9), STG_NO_SUCH_STORE},
        {"type 0", STG_StoreStatusGet(0, &s), STG_NOT_SUPPORTED},
        {"key 0", STG_RecordWrite(STG_IdOf(BBRAM, 0), &byte, 1), STG_BAD_SUBSYSTEM},
        {"key FFFF", STG_RecordWrite(STG_IdOf(BBRAM, 0xFFFF), &byte, 1), STG_BAD_SUBSYSTEM},
        {"read key 0", STG_RecordRead(STG_IdOf(BBRAM, 0), &byte, 1), STG_KEY_NOT_FOUND},
        {"no data", STG_RecordWrite(STG_IdOf(BBRAM, 5), nullptr, 1), STG_BAD_PARAMETER},
        {"length 0", STG_RecordWrite(STG_IdOf(BBRAM, 5), &byte, 0), STG_BAD_PARAMETER},
        {"read length 0", STG_RecordRead(STG_IdOf(BBRAM, 5), &byte, 0), STG_BAD_PARAMETER},
        {"no size out", STG_RecordSizeGet(STG_IdOf(BBRAM, 5), nullptr), STG_BAD_PARAMETER},
        {"no status out", STG_StoreStatusGet(BBRAM, nullptr), STG_BAD_PARAMETER},
        {"size of missing", STG_RecordSizeGet(STG_IdOf(FLASH, 5), &length), STG_KEY_NOT_FOUND},
        {"configure 1", STG_Configure(STG_CONFIG_NOTHING, nullptr), 0},
        {"configure 3", STG_Configure(3, nullptr), STG_BAD_CONFIG_CODE},
        {"index without record", STG_Configure(STG_CONFIG_INDEX, nullptr), STG_BAD_PARAMETER},
        {"optimize temp", STG_StoreOptimize(TEMP), STG_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status, c.expected) << c.what;
    }
    EXPECT_EQ(STG_RecordIdMake(&id, 43, 1, BBRAM), 0);
    // The record id keeps the key in its upper 16 bits and the store type in its lower 16.
    EXPECT_EQ(id, 4301u << 16 | BBRAM);
    const StgIndexConfig temp_index = {TEMP, 10};
    // An index on the temp store is refused, and the start-up message quotes code 33615.
    EXPECT_EQ(console_test::InTask([&] {
                  EXPECT_EQ(STG_Configure(STG_CONFIG_INDEX, &temp_index), STG_CONFIG_FAILED);
              }),
              "Error code 33615 initializing STG RAM table.\n");
}

TEST(StgCore, WithoutATemporaryStoreItsOperationsFindNoStore) {
    // A temp size of 0 creates no temporary store, so its calls return STG_NO_SUCH_STORE instead
    // of a key error.
    Boot(nullptr, 0);
    EXPECT_EQ(Write(TEMP, 5, {1}), STG_NO_SUCH_STORE);
    u16 status = 0;
    Read(TEMP, 5, &status);
    EXPECT_EQ(status, STG_NO_SUCH_STORE);
    EXPECT_EQ(Delete(TEMP, 5), STG_NO_SUCH_STORE);
    EXPECT_EQ(STG_StoreErase(TEMP), STG_NO_SUCH_STORE);
}

// A full key index takes no new key: the write is refused before anything
// reaches the medium, so the store still starts; known keys can still change.
TEST(StgCore, FullIndexRefusesANewKeyBeforeWritingIt) {
    Boot();
    const StgIndexConfig small = {BBRAM, 3};
    // Shrinks the BBRAM index to 3 entries after Boot has configured it with 1200.
    console_test::InTask([&] { STG_Configure(STG_CONFIG_INDEX, &small); });
    for (u16 key : {101, 102, 103}) {
        ASSERT_EQ(Write(BBRAM, key, {1}), 0);
    }
    const Bytes before = FileRead(STGNT_BBRAM_FILE);
    EXPECT_EQ(Write(BBRAM, 104, {1}), STG_MEDIUM_FULL);
    EXPECT_EQ(FileRead(STGNT_BBRAM_FILE), before);
    // 102 already has an index entry, so overwriting it needs no new slot and succeeds.
    EXPECT_EQ(Write(BBRAM, 102, {9}), 0);
    EXPECT_EQ(Read(BBRAM, 102), (Bytes{9}));
}

// The file cannot be replaced (its temporary file cannot be made): the write
// fails, the store stays as the file holds it, and works again afterwards.
TEST(StgCore, AWriteTheFileCannotTakeFailsAndLeavesTheStoreAsTheFileHoldsIt) {
    Boot();
    ASSERT_EQ(Write(BBRAM, 100, {1}), 0);
    ASSERT_EQ(Write(FLASH, 100, {1}), 0);
    const Bytes bbram = FileRead(STGNT_BBRAM_FILE);
    const Bytes flash = FileRead(STGNT_FLASH_FILE);
    // Blocks both files' temporary paths. BBRAM failures come back as STG_MEDIUM_CORRUPT and the
    // flash failure as MCE_FLASH_PROGRAM_FAILED, and each prints two lines.
    fs::create_directory(std::string(STGNT_BBRAM_FILE).append(".tmp"));
    fs::create_directory(std::string(STGNT_FLASH_FILE) + ".tmp");

    std::string printed = console_test::InTask([] {
        const u8 two = 2;
        EXPECT_EQ(STG_RecordWrite(STG_IdOf(BBRAM, 200), &two, 1), STG_MEDIUM_CORRUPT);
        EXPECT_EQ(STG_RecordWrite(STG_IdOf(BBRAM, 100), &two, 1), STG_MEDIUM_CORRUPT);
        EXPECT_EQ(STG_RecordDelete(STG_IdOf(FLASH, 100)), MCE_FLASH_PROGRAM_FAILED);
    });
    EXPECT_EQ(printed,
              "\nBBRAM Simulation failure: file STGBBRAM.BIN not found\n"
              "STGBBRAM.BIN.tmp: something else is at the temporary file's path; not written\n"
              "\nBBRAM Simulation failure: file STGBBRAM.BIN not found\n"
              "STGBBRAM.BIN.tmp: something else is at the temporary file's path; not written\n"
              "\nFlash Simulation failure: file STGFLS.BIN not found\n"
              "STGFLS.BIN.tmp: something else is at the temporary file's path; not written\n");
    EXPECT_EQ(FileRead(STGNT_BBRAM_FILE), bbram);
    EXPECT_EQ(FileRead(STGNT_FLASH_FILE), flash);
    u16 status = 0;
    Read(BBRAM, 200, &status);
    EXPECT_EQ(status, STG_KEY_NOT_FOUND);
    EXPECT_EQ(Read(BBRAM, 100), (Bytes{1}));
    EXPECT_EQ(Read(FLASH, 100), (Bytes{1}));
    EXPECT_EQ(IndexKeys(BBRAM), (std::vector<u16>{100}));
    EXPECT_EQ(IndexKeys(FLASH), (std::vector<u16>{100}));
    // Flash used is still one 10-byte record: the refused delete left no retired record behind.
    EXPECT_EQ(Status(FLASH).used, 10u);

    // Only the BBRAM path is cleared, so only BBRAM is written again.
    fs::remove(std::string(STGNT_BBRAM_FILE).append(".tmp"));
    EXPECT_EQ(Write(BBRAM, 200, {2}), 0);
    EXPECT_EQ(Read(BBRAM, 200), (Bytes{2}));
}

// A refused write or delete of a key that sorts between others moves index
// entries before the medium refuses it: the index must be rebuilt to what the
// store holds, not only cut back to its old count.
TEST(StgCore, ARefusedChangeLeavesTheKeyIndexAsTheStoreHoldsIt) {
    Boot();
    for (u16 type : {BBRAM, FLASH}) {
        ASSERT_EQ(Write(type, 100, {1}), 0);
        ASSERT_EQ(Write(type, 300, {3}), 0);
    }
    fs::create_directory(std::string(STGNT_BBRAM_FILE) + ".tmp");
    fs::create_directory(std::string(STGNT_FLASH_FILE) + ".tmp");
    // Key 200 sorts between 100 and 300. For both stores the index must still read 100, 300 after
    // these refused calls.
    EXPECT_EQ(Write(BBRAM, 200, {2}), STG_MEDIUM_CORRUPT);
    EXPECT_EQ(Delete(BBRAM, 100), STG_MEDIUM_CORRUPT);
    EXPECT_EQ(Write(FLASH, 200, {2}), MCE_FLASH_PROGRAM_FAILED);
    EXPECT_EQ(Write(FLASH, 100, {9}), MCE_FLASH_PROGRAM_FAILED);
    EXPECT_EQ(Delete(FLASH, 100), MCE_FLASH_PROGRAM_FAILED);
    for (u16 type : {BBRAM, FLASH}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(IndexKeys(type), (std::vector<u16>{100, 300}));
        EXPECT_EQ(Read(type, 100), (Bytes{1}));
        EXPECT_EQ(Read(type, 300), (Bytes{3}));
    }

    fs::remove(std::string(STGNT_BBRAM_FILE) + ".tmp");
    fs::remove(std::string(STGNT_FLASH_FILE) + ".tmp");
    for (u16 type : {BBRAM, FLASH}) {
        SCOPED_TRACE(type);
        // Once the paths are cleared, 200 goes between 100 and 300, which shows the rebuilt index
        // works again.
        EXPECT_EQ(Write(type, 200, {2}), 0);
        EXPECT_EQ(IndexKeys(type), (std::vector<u16>{100, 200, 300}));
        EXPECT_EQ(Read(type, 100), (Bytes{1}));
        EXPECT_EQ(Read(type, 200), (Bytes{2}));
        EXPECT_EQ(Read(type, 300), (Bytes{3}));
    }
}

} // namespace
