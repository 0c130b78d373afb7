// The "stg" console commands and their texts.

#include <gtest/gtest.h>

#include "stg_fixture.h"

namespace {

using namespace stg_test;

// One console line and the whole text it must print, compared exactly, including the trailing "***
// Command ..." line.
struct Exchange {
    const char* line;
    const char* printed;
};

// Runs the lines in the order given, so store state carries from one exchange to the next; a
// mismatch is reported with the input line, which tells which exchange failed.
void Expect(std::initializer_list<Exchange> exchanges) {
    for (const Exchange& e : exchanges) {
        EXPECT_EQ(console_test::Run(e.line), e.printed) << e.line;
    }
}

// Raises the access level after the boot. The test at the end of this file shows "stg write" does
// not succeed without developer access.
void BootDeveloper() {
    Boot();
    MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
}

// Bare "stg" prints the command list; a plain boot is enough for it.
TEST(StgConsole, HelpLines) {
    Boot();
    Expect({{"stg", "STG subsystem commands:\n"
                    "stg erase    [flash|ram|temp]\n"
                    "stg read     [flash|ram|temp] <KEY>\n"
                    "stg write    [flash|ram|temp] <KEY> Data1 Data2 ...\n"
                    "stg delete   [flash|ram|temp] <KEY>\n"
                    "stg list     [flash|ram|temp]\n"
                    "stg status   [flash|ram|temp]\n"
                    "stg verify   [flash|ram|temp]\n"
                    "stg optimize [flash|ram|temp]\n"
                    "*** Command Complete\n"}});
}

TEST(StgConsole, WriteReadListDelete) {
    BootDeveloper();
    // A new key takes its length from its first write, so a second write of 5001 with four bytes
    // fails 33601. Data items are hex in either case: "A0 ff" lists as A0FF. The listing follows
    // write order (5001 before 17), not key order. A second delete of 5001 fails 33600. Erase
    // empties the store, and the temp store answers the same commands under its own headings.
    Expect({
        {"stg list ram", "\nBBRam NVS Directory:\n-------------------\n** empty **\n"
                         "*** Command Complete\n"},
        {"stg write ram 5001 1 2 3", "\nKey 5001 successfully written to nvs.\n"
                                     "*** Command Complete\n"},
        {"stg write ram 5001 1 2 3 4", "*** Command Failed: 33601\n"
                                       "   [Storage Key data block is the wrong size]\n"},
        {"stg write ram 17 A0 ff", "\nKey 17 successfully written to nvs.\n"
                                   "*** Command Complete\n"},
        {"stg read ram 5001", "\nKey 5001 successfully read from Nvs - Data:\n01 02 03 \n"
                              "*** Command Complete\n"},
        {"stg list ram", "\nBBRam NVS Directory:\n-------------------\n"
                         "Key:   Size: Data:\n"
                         " 5001     3  010203\n"
                         "   17     2  A0FF\n"
                         "*** Command Complete\n"},
        {"stg delete ram 5001", "\nKey 5001 successfully deleted from Nvs.\n"
                                "*** Command Complete\n"},
        {"stg delete ram 5001", "*** Command Failed: 33600\n   [Storage Key was not found]\n"},
        {"stg erase ram", "Erase BBRam Nvs ... OK\n*** Command Complete\n"},
        {"stg list ram", "\nBBRam NVS Directory:\n-------------------\n** empty **\n"
                         "*** Command Complete\n"},
        {"stg write temp 1 5", "\nKey 1 successfully written to nvs.\n*** Command Complete\n"},
        {"stg list temp", "\nTemp RAM VS Directory:\n----------------------\n"
                          "Key:   Size: Data:\n    1     1  05\n*** Command Complete\n"},
        {"stg erase temp", "Erase Ram Nvs ... OK\n*** Command Complete\n"},
        {"stg erase flash", "Erase Flash Nvs ... OK\n*** Command Complete\n"},
    });
}

TEST(StgConsole, KeysAndStoresAreChecked) {
    BootDeveloper();
    // Written only to BBRAM, so a flash read of the same key finds nothing: each store keeps its
    // own records.
    ASSERT_EQ(Write(BBRAM, 4301, {1}), 0);
    // 25600 would be subsystem 256, index 0, if keys are subsystem×100+index, as
    // STG_RecordIdMake(43, 1) giving 4301 in stg_core_test suggests. The key is refused with a
    // parameter message before the 33605 failure. Key 0 is refused on write with the same code.
    Expect({
        {"stg read ram 25600", "\nError in <KEY> input parameter: (range?) 25600\n"
                               "*** Command Failed: 33605\n"
                               "   [Invalid Subsystem Number specified for Key]\n"},
        {"stg read flash 4301", "*** Command Failed: 33600\n   [Storage Key was not found]\n"},
        {"stg write ram 0 1", "*** Command Failed: 33605\n"
                              "   [Invalid Subsystem Number specified for Key]\n"},
    });
}

// A data item above FF is refused rather than cut to one byte.
TEST(StgConsole, DataItemsAboveFFAreRefused) {
    // 1FF is refused with 33701. The read that follows fails 33600, which shows no bytes of the
    // line, not even the valid "1", reached the store.
    BootDeveloper();
    Expect({
        {"stg write ram 5002 1 1FF", "*** Command Failed: 33701\n"
                                     "   [Hexadecimal integer out of range]\n"},
        {"stg read ram 5002", "*** Command Failed: 33600\n   [Storage Key was not found]\n"},
    });
}

// Records longer than the console's 256-byte buffer: listed with a note, and
// a read of one fails rather than completing as if it had been read.
TEST(StgConsole, RecordsLongerThanTheBufferAreListedButNotRead) {
    BootDeveloper();
    // 300 bytes is longer than the 256-byte buffer. Key 301's 30 bytes stay within it and list as
    // 60 hex digits.
    ASSERT_EQ(Write(FLASH, 300, Bytes(300, 0xAB)), 0);
    ASSERT_EQ(Write(FLASH, 301, Bytes(30, 0x01)), 0);
    // The read output wraps after 26 bytes, so the 30 bytes of 301 print as a line of 26 and a
    // line of 4.
    Expect({
        {"stg list flash",
         "\nFlash NVS Directory\n-------------------\n"
         "Key:   Size: Data:\n"
         "  300   300   ** data block too big to retrieve **\n"
         "  301    30  010101010101010101010101010101010101010101010101010101010101\n"
         "*** Command Complete\n"},
        {"stg read flash 300", "*** Command Failed: 33701\n"
                               "   [Internal buffer too small to hold Key Data]\n"},
        {"stg read flash 301", "\nKey 301 successfully read from Nvs - Data:\n"
                               "01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 "
                               "01 01 01 01 \n"
                               "01 01 01 01 \n"
                               "*** Command Complete\n"},
    });
}

TEST(StgConsole, StatusOfEachStore) {
    Boot();
    // The second write of 700 appends to flash and retires the first record. That leaves 1 active
    // and 1 deleted key, with 20 bytes used: two records of 8 header and 2 data bytes each, so
    // 16384 − 20 = 16364 free. A RAM table size of 2000 is the flash index that Boot configures.
    // Temp shows 4096 bytes, Boot's default, and a table size of 0 because no index is configured
    // for it.
    ASSERT_EQ(Write(FLASH, 700, {1, 2}), 0);
    ASSERT_EQ(Write(FLASH, 700, {3, 4}), 0);
    Expect({
        {"stg status flash", "FLASH NVS Status:\n"
                             "Storage Size:         16384 bytes\n"
                             "Used Storage:            20 bytes\n"
                             "Free Storage:         16364 bytes\n"
                             "Active Keys:              1\n"
                             "Deleted Keys:             1\n"
                             "RAM Table Size:        2000\n"
                             "RAM Table Entries:        1\n"
                             "Primary Status:           1\n"
                             "Secondary Status:         1\n"
                             "*** Command Complete\n"},
        {"stg status temp", "\nRAM VS Status:\n"
                            "Storage Size:          4096 bytes\n"
                            "Used Storage:             0 bytes\n"
                            "Free Storage:          4096 bytes\n"
                            "Active Keys:              0\n"
                            "Deleted Keys:             0\n"
                            "RAM Table Size:           0\n"
                            "RAM Table Entries:        0\n"
                            "Primary Status:           1\n"
                            "Secondary Status:         1\n"
                            "*** Command Complete\n"},
    });
}

TEST(StgConsole, VerifyAndOptimize) {
    Boot();
    ASSERT_EQ(Write(BBRAM, 100, {1}), 0);
    // Zeroes one byte at offset 100 of the second BBRAM partition in the in-memory image, past the
    // 10-byte record. Verify then reports that it recovered from backup instead of a plain OK.
    STGNT_BbramImage()[PARTITION + 100] = 0;
    // Optimize has no temp form: the console prints FAILED and 33615, the same refusal
    // STG_StoreOptimize(TEMP) gives in stg_core_test.
    Expect({
        {"stg verify ram", "\nVerify BBRam Nvs ... OK (Recovered from Backup NVS)\n"
                           "*** Command Complete\n"},
        {"stg verify flash", "\nVerify FLASH Nvs ... OK\n*** Command Complete\n"},
        {"stg verify temp", "\nVerify Temp RAM vs ... OK\n*** Command Complete\n"},
        {"stg optimize ram", "\nOptimize BBRam Nvs ... OK\n*** Command Complete\n"},
        {"stg optimize temp", "\nOptimize Temp RAM Vs ... FAILED\n"
                              "*** Command Failed: 33615\n"
                              "   [The specified Nvs medium is not supported by the called "
                              "function]\n"},
    });
}

// A record the file cannot take is reported failed at the console too.
TEST(StgConsole, AWriteTheFileCannotTakeFails) {
    BootDeveloper();
    // A directory at the temporary file's path stops the file from being replaced. The console
    // then shows the simulation's two messages and failure 33602.
    fs::create_directory(std::string(STGNT_BBRAM_FILE).append(".tmp"));
    // The read after the failed write finds no key, so the failure left nothing in the store.
    Expect({
        {"stg write ram 5001 1",
         "\nBBRAM Simulation failure: file STGBBRAM.BIN not found\n"
         "STGBBRAM.BIN.tmp: something else is at the temporary file's path; not written\n"
         "*** Command Failed: 33602\n   [Storage medium is corrupt]\n"},
        {"stg read ram 5001", "*** Command Failed: 33600\n   [Storage Key was not found]\n"},
    });
}

// Only checks that the write did not report success and stored nothing; the exact refusal text is
// not pinned here.
TEST(StgConsole, DeveloperCommandsNeedDeveloperAccess) {
    Boot();
    const std::string printed = console_test::Run("stg write ram 5001 1");
    EXPECT_EQ(printed.find("successfully"), std::string::npos) << printed;
    u16 status = 0;
    Read(BBRAM, 5001, &status);
    EXPECT_EQ(status, STG_KEY_NOT_FOUND);
}

} // namespace
