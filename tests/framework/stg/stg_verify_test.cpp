// Start-up verification and repair of each kind of damage, files that are
// not what the store wrote, compaction, and corruption met at run time.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "board/mce/mce.h"
#include "stg_fixture.h"

namespace {

using namespace stg_test;

const std::string kBbramFound = "\nBBRam Nvs Found: Addr:00000000h Size:16384 bytes ";
const std::string kFlashFound = "Flash Nvs Found: P1:00000000h P2:00004000h Size:16384 bytes ";
const std::string kBothVerified = kBbramFound + "VERIFIED OK\n" + kFlashFound + "VERIFIED OK\n";

const Bytes kA = Record(100, {1, 2, 3});
const Bytes kB = Record(200, {4});

Bytes g_bbram;
Bytes g_flash;

// Boots over the given files (an empty one is not written).
std::string BootWith(const Bytes& bbram, const Bytes& flash) {
    g_bbram = bbram;
    g_flash = flash;
    return Boot([] {
        if (!g_bbram.empty())
            FileWrite(STGNT_BBRAM_FILE, g_bbram);
        if (!g_flash.empty())
            FileWrite(STGNT_FLASH_FILE, g_flash);
    });
}

TEST(StgVerify, MissingFilesAreCreatedErasedAndVerify) {
    EXPECT_EQ(BootWith({}, {}), kBothVerified);
    for (const char* name : {STGNT_BBRAM_FILE, STGNT_FLASH_FILE}) {
        EXPECT_EQ(FileRead(name), Bytes(2 * PARTITION, 0xFF)) << name;
    }
    for (u16 type : {BBRAM, FLASH}) {
        const StgStoreStatus s = Status(type);
        EXPECT_EQ(s.size, PARTITION);
        EXPECT_EQ(s.used, 0u);
        EXPECT_EQ(s.free, PARTITION);
        EXPECT_EQ(s.state1, STG_PARTITION_OK);
        EXPECT_EQ(s.state2, STG_PARTITION_OK);
    }
    const StgStoreStatus t = Status(TEMP);
    EXPECT_EQ(t.size, 4096u);
    EXPECT_EQ(t.state1, 1);
    EXPECT_EQ(t.state2, 1);
}

// A stray byte after the chain: the flash cannot take it back, so the
// partition is rebuilt from its twin (which becomes the primary).
TEST(StgVerify, FlashTailNotErasedIsRebuiltFromItsTwin) {
    Bytes p1 = Partition({kA});
    p1[100] = 0x00;
    const std::string out = BootWith({}, Image(p1, Partition({kA})));
    EXPECT_EQ(out, kBbramFound + "VERIFIED OK\n" + kFlashFound + "RECOVERED OK\n");
    const StgStoreStatus s = Status(FLASH);
    EXPECT_EQ(s.state1, STG_PARTITION_RECOVERED);
    EXPECT_EQ(s.state2, STG_PARTITION_OK);
    EXPECT_EQ(FileRead(STGNT_FLASH_FILE), Image(Partition({kA}), Partition({kA})));
    EXPECT_EQ(Read(FLASH, 100), (Bytes{1, 2, 3}));
}

// In RAM the stray bytes are erased again in place.
TEST(StgVerify, BbramTailNotErasedIsErasedInPlace) {
    Bytes p1 = Partition({kA});
    Bytes p2 = Partition({kA});
    p1[PARTITION - 1] = 0x12;
    p2[50] = 0x34;
    EXPECT_EQ(BootWith(Image(p1, p2), {}),
              kBbramFound + "RECOVERED OK\n" + kFlashFound + "VERIFIED OK\n");
    const StgStoreStatus s = Status(BBRAM);
    EXPECT_EQ(s.state1, STG_PARTITION_RECOVERED);
    EXPECT_EQ(s.state2, STG_PARTITION_RECOVERED);
    EXPECT_EQ(FileRead(STGNT_BBRAM_FILE), Image(Partition({kA}), Partition({kA})));
}

TEST(StgVerify, DifferingPartitionsTheOneWithMoreLiveRecordsWins) {
    EXPECT_EQ(BootWith(Image(Partition({kA}), Partition({kA, kB})), {}),
              kBbramFound + "RECOVERED OK\n" + kFlashFound + "VERIFIED OK\n");
    EXPECT_EQ(Read(BBRAM, 200), (Bytes{4}));
    const StgStoreStatus s = Status(BBRAM);
    EXPECT_EQ(s.state1, STG_PARTITION_RECOVERED);
    EXPECT_EQ(s.state2, STG_PARTITION_OK);
    EXPECT_EQ(s.used, 22u);
}

TEST(StgVerify, DifferingPartitionsOnATieRoleOneWins) {
    BootWith({}, Image(Partition({Record(100, {1})}), Partition({Record(100, {2})})));
    EXPECT_EQ(Read(FLASH, 100), (Bytes{1}));
    const StgStoreStatus s = Status(FLASH);
    EXPECT_EQ(s.state1, STG_PARTITION_OK);
    EXPECT_EQ(s.state2, STG_PARTITION_RECOVERED);
}

// Damage of every kind the check finds, in partition 1 (rebuilt from 2, the
// roles swap) or in partition 2 (rebuilt from 1).
struct Damage {
    const char* name;
    int partition;
    void (*apply)(Bytes& partition);
};

const Damage kDamages[] = {
    {"header byte", 0, [](Bytes& p) { p[2] ^= 0x01; }},
    {"data byte", 1, [](Bytes& p) { p[9] ^= 0x40; }},
    {"length past the end", 0,
     [](Bytes& p) {
         p = Partition({Record(100, Bytes(100, 1))});
         const u16 length = 0xFFF0;
         p[2] = static_cast<u8>(length);
         p[3] = static_cast<u8>(length >> 8);
         p[7] = 0;
         u8 sum = 0;
         for (int i = 0; i < 8; ++i)
             sum = static_cast<u8>(sum + p[i]);
         p[7] = static_cast<u8>(0x100 - sum);
     }},
    {"half a record", 1, [](Bytes& p) { std::fill(p.begin() + 12, p.end(), 0xFF); }},
};

void PrintTo(const Damage& d, std::ostream* out) {
    *out << d.name;
}

class StgDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(StgDamage, IsRepairedFromTheTwin) {
    const Damage& d = GetParam();
    Bytes good = Partition({kA, kB});
    Bytes bad = good;
    d.apply(bad);
    const Bytes image = d.partition == 0 ? Image(bad, good) : Image(good, bad);
    EXPECT_EQ(BootWith(image, image),
              kBbramFound + "RECOVERED OK\n" + kFlashFound + "RECOVERED OK\n");
    for (u16 type : {BBRAM, FLASH}) {
        EXPECT_EQ(Read(type, 100), (Bytes{1, 2, 3}));
        EXPECT_EQ(Read(type, 200), (Bytes{4}));
        const StgStoreStatus s = Status(type);
        EXPECT_EQ(d.partition == 0 ? s.state1 : s.state2, STG_PARTITION_RECOVERED);
        EXPECT_EQ(d.partition == 0 ? s.state2 : s.state1, STG_PARTITION_OK);
    }
    EXPECT_EQ(FileRead(STGNT_BBRAM_FILE), Image(good, good));
    EXPECT_EQ(FileRead(STGNT_FLASH_FILE), Image(good, good));
}

INSTANTIATE_TEST_SUITE_P(Kinds, StgDamage, ::testing::ValuesIn(kDamages), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        c = c == ' ' ? '_' : c;
    return name;
});

// A write cut between appending a flash record's new copy and retiring the
// old one leaves two live copies: the newer is kept.
TEST(StgVerify, TwoLiveCopiesOfAKeyKeepTheNewer) {
    const Bytes p1 = Partition({Record(100, {1}), Record(100, {2})});
    EXPECT_EQ(BootWith({}, Image(p1, Partition({Record(100, {1})}))),
              kBbramFound + "VERIFIED OK\n" + kFlashFound + "RECOVERED OK\n");
    EXPECT_EQ(Read(FLASH, 100), (Bytes{2}));
    EXPECT_EQ(IndexKeys(FLASH), (std::vector<u16>{100}));
    const Bytes p = Partition({Record(100, {1}, STG_STATE_DELETED), Record(100, {2})});
    EXPECT_EQ(FileRead(STGNT_FLASH_FILE), Image(p, p));
}

// Neither partition checks out: the store is erased (what the file held is
// kept beside it, which the console and the error output name) and the
// firmware starts.
TEST(StgVerify, AFileOfRandomBytesIsKeptAsideAndTheStoreErased) {
    Bytes noise(2 * PARTITION);
    std::mt19937 random(7);
    for (u8& b : noise)
        b = static_cast<u8>(random());
    testing::internal::CaptureStderr();
    const std::string out = BootWith(noise, noise);
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string bbram_aside = "STGBBRAM.BIN could not be repaired: set aside as "
                                    "STGBBRAM.BIN.1.bad; the battery-backed store starts afresh";
    const std::string flash_aside = "STGFLS.BIN could not be repaired: set aside as "
                                    "STGFLS.BIN.1.bad; the flash store starts afresh";
    EXPECT_EQ(out, kBbramFound + "IS CORRUPT [33620]!\nErase BBRam Nvs ... OK\n" + bbram_aside +
                       "\n" + kFlashFound + "IS CORRUPT [33620]!\nErase Flash Nvs ... OK\n" +
                       flash_aside + "\n");
    EXPECT_EQ(errors, "[Storage] " + bbram_aside + "\n[Storage] " + flash_aside + "\n");
    EXPECT_EQ(FileRead("STGBBRAM.BIN.1.bad"), noise);
    EXPECT_EQ(FileRead("STGFLS.BIN.1.bad"), noise);
    EXPECT_EQ(FileRead(STGNT_BBRAM_FILE), Bytes(2 * PARTITION, 0xFF));
    EXPECT_EQ(Write(BBRAM, 100, {1}), 0);
    EXPECT_EQ(Read(BBRAM, 100), (Bytes{1}));
    EXPECT_EQ(Status(BBRAM).state1, STG_PARTITION_OK);
}

// Neither checks out and the erased store cannot be written either: the file
// is left as it is, the store runs erased in memory and refuses every write,
// and the firmware starts.
TEST(StgVerify, ADamagedStoreThatCannotBeErasedIsLeftAndRunsErased) {
    g_bbram = Bytes(2 * PARTITION, 0x5A);
    testing::internal::CaptureStderr();
    const std::string out = Boot([] {
        FileWrite(STGNT_BBRAM_FILE, g_bbram);
        fs::create_directory(std::string(STGNT_BBRAM_FILE) + ".tmp");
    });
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[Storage] STGBBRAM.BIN is left as it is; the store runs erased and refuses writes\n");
    EXPECT_EQ(out, kBbramFound + "IS CORRUPT [33620]!\n" +
                       "\nBBRAM Simulation failure: file STGBBRAM.BIN not found\n"
                       "STGBBRAM.BIN.tmp: something else is at the temporary file's path; not "
                       "written\n"
                       "STGBBRAM.BIN is left as it is; the store runs erased and refuses writes\n" +
                       kFlashFound + "VERIFIED OK\n");
    u16 status = 0;
    Read(BBRAM, 100, &status);
    EXPECT_EQ(status, STG_KEY_NOT_FOUND);
    EXPECT_EQ(Write(BBRAM, 100, {1}), STG_MEDIUM_CORRUPT);
    Read(BBRAM, 100, &status);
    EXPECT_EQ(status, STG_KEY_NOT_FOUND);
    EXPECT_EQ(FileRead(STGNT_BBRAM_FILE), g_bbram);
    EXPECT_EQ(Write(FLASH, 100, {1}), 0);
}

// A damaged store that cannot even be set aside (here a link is planted where
// its copy would be written): the file is left, the link's target untouched,
// and the firmware starts with the store erased in memory.
TEST(StgVerify, ADamagedStoreThatCannotBeSetAsideIsLeftAndRunsErased) {
    g_flash = Bytes(2 * PARTITION, 0x5A);
    testing::internal::CaptureStderr();
    const std::string out = Boot([] {
        FileWrite(STGNT_FLASH_FILE, g_flash);
        FileWrite("victim", Bytes{1, 2, 3});
        fs::create_symlink("victim", std::string(STGNT_FLASH_FILE) + ".1.bad.tmp");
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Storage] STGFLS.BIN is left as it is; the store runs erased and refuses writes\n");
    EXPECT_EQ(out, kBbramFound + "VERIFIED OK\n" + kFlashFound + "IS CORRUPT [33620]!\n" +
                       "STGFLS.BIN cannot be set aside as STGFLS.BIN.1.bad: STGFLS.BIN.1.bad.tmp: "
                       "something else is at the temporary file's path; not written\n"
                       "STGFLS.BIN is left as it is; the store runs erased and refuses writes\n");
    EXPECT_EQ(FileRead("victim"), (Bytes{1, 2, 3}));
    EXPECT_EQ(FileRead(STGNT_FLASH_FILE), g_flash);
    u16 written = 0;
    EXPECT_EQ(console_test::InTask([&] { written = STG_RecordWrite(STG_IdOf(FLASH, 100), "", 1); }),
              "\nFlash Simulation failure: file STGFLS.BIN not found\n"
              "STGFLS.BIN is left as it is; the store runs erased and refuses writes\n");
    EXPECT_EQ(written, MCE_FLASH_PROGRAM_FAILED);
    EXPECT_EQ(FileRead(STGNT_FLASH_FILE), g_flash);
    EXPECT_EQ(IndexKeys(FLASH), (std::vector<u16>{}));
    EXPECT_EQ(Write(BBRAM, 100, {1}), 0);
}

// Every damaged file is kept under a new number; the oldest copies go once
// eight are kept.
TEST(StgVerify, DamagedCopiesAreNumberedAndTheOldestRemovedBeyondEight) {
    g_flash = Bytes(2 * PARTITION, 0x5A);
    Boot([] {
        FileWrite(STGNT_FLASH_FILE, g_flash);
        for (int n = 2; n <= 9; ++n)
            FileWrite(("STGFLS.BIN." + std::to_string(n) + ".bad").c_str(),
                      Bytes{static_cast<u8>(n)});
        FileWrite("STGFLS.BIN.x.bad", Bytes{0}); // not one of the numbered copies
    });
    EXPECT_EQ(FileRead("STGFLS.BIN.10.bad"), g_flash);
    EXPECT_FALSE(fs::exists("STGFLS.BIN.2.bad"));
    for (int n = 3; n <= 9; ++n)
        EXPECT_EQ(FileRead(("STGFLS.BIN." + std::to_string(n) + ".bad").c_str()),
                  Bytes{static_cast<u8>(n)});
    EXPECT_TRUE(fs::exists("STGFLS.BIN.x.bad"));
}

// A store another user wrote (or one made read-only) cannot be opened for
// reading and writing: it is never replaced; the store runs erased and every
// write is refused.
TEST(StgVerify, AStoreTheProcessMayNotWriteIsLeftAndRefusesWrites) {
    g_bbram = Image(Partition({kA}), Partition({kA}));
    testing::internal::CaptureStderr();
    const std::string out = Boot([] {
        FileWrite(STGNT_BBRAM_FILE, g_bbram);
        fs::permissions(STGNT_BBRAM_FILE, fs::perms::owner_read);
        if (geteuid() == 0) {
            // As root every mode may be written: run as another user.
            fs::permissions(".", fs::perms::all);
            ASSERT_EQ(chown(STGNT_BBRAM_FILE, 0, 0), 0);
            ASSERT_EQ(setegid(65534), 0);
            ASSERT_EQ(seteuid(65534), 0);
        }
    });
    EXPECT_EQ(out, "\nBBRam Simulation failure: cannot create file STGBBRAM.BIN\n"
                   "STGBBRAM.BIN: Permission denied\n"
                   "STGBBRAM.BIN is left as it is; the store runs erased and refuses writes\n" +
                       kBbramFound + "VERIFIED OK\n" + kFlashFound + "VERIFIED OK\n");
    u16 status = 0;
    Read(BBRAM, 100, &status);
    EXPECT_EQ(status, STG_KEY_NOT_FOUND);
    EXPECT_EQ(Write(BBRAM, 100, {9}), STG_MEDIUM_CORRUPT);
    EXPECT_EQ(Delete(BBRAM, 100), STG_KEY_NOT_FOUND);
    EXPECT_EQ(Write(FLASH, 100, {1}), 0);
    if (getuid() == 0) {
        ASSERT_EQ(seteuid(0), 0);
    }
    // Read back as the user who captured it.
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[Storage] STGBBRAM.BIN is left as it is; the store runs erased and refuses writes\n");
    EXPECT_EQ(FileRead(STGNT_BBRAM_FILE), g_bbram);
    EXPECT_EQ(fs::status(STGNT_BBRAM_FILE).permissions(), fs::perms::owner_read);
}

// A flash write cut short (after `written` bytes of the record) while the
// other partition was already damaged: only the record being written is
// lost, not the store.
void ExpectOnlyTheCutRecordLost(std::size_t written) {
    const Bytes torn = Record(300, {5, 6, 7, 8});
    Bytes p1 = Partition({kA, kB});
    std::copy(torn.begin(), torn.begin() + static_cast<std::ptrdiff_t>(written),
              p1.begin() + static_cast<std::ptrdiff_t>(kA.size() + kB.size()));
    EXPECT_EQ(BootWith({}, Image(p1, Bytes(PARTITION, 0x5A))),
              kBbramFound + "VERIFIED OK\n" + kFlashFound + "RECOVERED OK\n");
    EXPECT_EQ(Read(FLASH, 100), (Bytes{1, 2, 3}));
    EXPECT_EQ(Read(FLASH, 200), (Bytes{4}));
    u16 status = 0;
    Read(FLASH, 300, &status);
    EXPECT_EQ(status, STG_KEY_NOT_FOUND);
    EXPECT_EQ(Write(FLASH, 300, {9}), 0);
    const Bytes p = Partition({kA, kB, Record(300, {9})});
    EXPECT_EQ(FileRead(STGNT_FLASH_FILE), Image(p, p));
}

TEST(StgVerify, AHeaderCutShortWhileTheTwinIsDamagedLosesOnlyThatRecord) {
    ExpectOnlyTheCutRecordLost(4);
}

TEST(StgVerify, DataCutShortWhileTheTwinIsDamagedLosesOnlyThatRecord) {
    ExpectOnlyTheCutRecordLost(10);
}

// More keys than the index takes (the firmware never writes such a file):
// the store works without its index.
TEST(StgVerify, MoreKeysThanTheIndexTakesLeaveTheStoreWithoutIndex) {
    Bytes p;
    for (u16 key = 1; key <= 1201; ++key) {
        const Bytes r = Record(key, {static_cast<u8>(key)});
        p.insert(p.end(), r.begin(), r.end());
    }
    p.resize(PARTITION, 0xFF);
    EXPECT_EQ(BootWith(Image(p, p), {}),
              kBothVerified + "Error code 33613 initializing STG RAM table.\n");
    EXPECT_EQ(Status(BBRAM).index_capacity, 0);
    EXPECT_EQ(Read(BBRAM, 1201), (Bytes{static_cast<u8>(1201)}));
    EXPECT_EQ(Write(BBRAM, 1202, {2}), 0);
    EXPECT_EQ(Read(BBRAM, 1202), (Bytes{2}));
}

// A short file is what could be read followed by erased bytes: here the
// second partition ends inside its first header and is rebuilt.
TEST(StgVerify, ATruncatedFileIsRepairedFromWhatCouldBeRead) {
    Bytes file = Image(Partition({kA}), Partition({kA}));
    file.resize(PARTITION + 5);
    EXPECT_EQ(BootWith(file, {}),
              "\nBBRam Simulation failure: cannot read data from file STGBBRAM.BIN\n"
              "STGBBRAM.BIN: 16389 bytes, a store holds 32768\n" +
                  kBbramFound +
                  "RECOVERED OK\n"
                  "STGBBRAM.BIN was 16389 bytes, not 32768: kept as STGBBRAM.BIN.1.bad; the "
                  "battery-backed store was repaired from what it held\n" +
                  kFlashFound + "VERIFIED OK\n");
    EXPECT_EQ(FileRead(STGNT_BBRAM_FILE), Image(Partition({kA}), Partition({kA})));
    EXPECT_EQ(FileRead("STGBBRAM.BIN.1.bad"), file);
}

// Something at the store's path that opens but cannot be read as a file: the
// console names the reason, and the store starts erased.
TEST(StgVerify, AStoreThatCannotBeReadIsNamedWithTheReason) {
    const std::string out = Boot([] { ASSERT_EQ(mkfifo(STGNT_FLASH_FILE, 0600), 0); });
    EXPECT_EQ(out, kBbramFound + "VERIFIED OK\n" +
                       "\nFlash Simulation failure: cannot read data from file STGFLS.BIN\n"
                       "STGFLS.BIN: not a regular file\n" +
                       kFlashFound + "VERIFIED OK\n");
}

TEST(StgVerify, AFileTooLongIsReadForItsSizeAndRewritten) {
    Bytes file = Image(Partition({kA}), Partition({kA}));
    file.resize(40000, 0x55);
    EXPECT_EQ(BootWith({}, file),
              kBbramFound + "VERIFIED OK\n" +
                  "\nFlash Simulation failure: cannot read data from file STGFLS.BIN\n"
                  "STGFLS.BIN: 40000 bytes, a store holds 32768\n" +
                  kFlashFound +
                  "VERIFIED OK\n"
                  "STGFLS.BIN was 40000 bytes, not 32768: kept as STGFLS.BIN.1.bad; the flash "
                  "store was repaired from what it held\n");
    EXPECT_EQ(FileRead(STGNT_FLASH_FILE), Image(Partition({kA}), Partition({kA})));
    EXPECT_EQ(FileRead("STGFLS.BIN.1.bad"), file);
}

// A file of random bytes and the wrong size, longer or shorter than a store:
// before the store is rewritten at its size the file is kept byte for byte,
// whether the store is then repaired or started afresh, and the console and
// the error output name the copy.
struct WrongSize {
    const char* name;
    u16 type;
    std::size_t bytes;
    const char* said; // the store's start-up lines after its "Found" line
};

const WrongSize kWrongSizes[] = {
    {"bbram_longer", BBRAM, 40000,
     "IS CORRUPT [33620]!\nErase BBRam Nvs ... OK\n"
     "STGBBRAM.BIN could not be repaired: set aside as STGBBRAM.BIN.1.bad; the battery-backed "
     "store starts afresh\n"},
    {"bbram_shorter", BBRAM, 10000,
     "RECOVERED OK\n"
     "STGBBRAM.BIN was 10000 bytes, not 32768: kept as STGBBRAM.BIN.1.bad; the battery-backed "
     "store was repaired from what it held\n"},
    {"flash_longer", FLASH, 40000,
     "IS CORRUPT [33620]!\nErase Flash Nvs ... OK\n"
     "STGFLS.BIN could not be repaired: set aside as STGFLS.BIN.1.bad; the flash store starts "
     "afresh\n"},
    {"flash_shorter", FLASH, 10000,
     "RECOVERED OK\n"
     "STGFLS.BIN was 10000 bytes, not 32768: kept as STGFLS.BIN.1.bad; the flash store was "
     "repaired from what it held\n"},
};

void PrintTo(const WrongSize& w, std::ostream* out) {
    *out << w.name;
}

class StgWrongSize : public ::testing::TestWithParam<WrongSize> {};

TEST_P(StgWrongSize, IsKeptAsFoundAndNamed) {
    const WrongSize& w = GetParam();
    Bytes noise(w.bytes);
    std::mt19937 random(static_cast<unsigned>(w.bytes));
    for (u8& b : noise)
        b = static_cast<u8>(random());
    const bool bbram = w.type == BBRAM;
    const char* file = bbram ? STGNT_BBRAM_FILE : STGNT_FLASH_FILE;
    const std::string size_said =
        std::string(file) + ": " + std::to_string(w.bytes) + " bytes, a store holds 32768\n";
    testing::internal::CaptureStderr();
    const std::string out = bbram ? BootWith(noise, {}) : BootWith({}, noise);
    const std::string errors = testing::internal::GetCapturedStderr();
    if (bbram) {
        EXPECT_EQ(out, "\nBBRam Simulation failure: cannot read data from file STGBBRAM.BIN\n" +
                           size_said + kBbramFound + w.said + kFlashFound + "VERIFIED OK\n");
    } else {
        EXPECT_EQ(out, kBbramFound + "VERIFIED OK\n" +
                           "\nFlash Simulation failure: cannot read data from file STGFLS.BIN\n" +
                           size_said + kFlashFound + w.said);
    }
    const std::string said = w.said;
    EXPECT_EQ(errors, "[Storage] " + said.substr(said.rfind('\n', said.size() - 2) + 1));
    EXPECT_EQ(FileRead((std::string(file) + ".1.bad").c_str()), noise);
    EXPECT_FALSE(fs::exists(std::string(file) + ".2.bad"));
    EXPECT_EQ(FileRead(file).size(), 2 * PARTITION);
    EXPECT_EQ(Write(w.type, 100, {1}), 0);
    EXPECT_EQ(Read(w.type, 100), (Bytes{1}));
}

INSTANTIATE_TEST_SUITE_P(Files, StgWrongSize, ::testing::ValuesIn(kWrongSizes),
                         [](const auto& info) { return std::string(info.param.name); });

// A file of the wrong size that cannot be kept (here a directory is where its
// copy would be written) is never rewritten: it is left as it is, and the
// store runs erased and refuses every write.
TEST(StgVerify, AFileOfTheWrongSizeThatCannotBeKeptIsLeftAndRefusesWrites) {
    g_flash = Bytes(10000, 0x5A);
    testing::internal::CaptureStderr();
    const std::string out = Boot([] {
        FileWrite(STGNT_FLASH_FILE, g_flash);
        fs::create_directory(std::string(STGNT_FLASH_FILE) + ".1.bad.tmp");
    });
    EXPECT_EQ(out, kBbramFound + "VERIFIED OK\n" +
                       "\nFlash Simulation failure: cannot read data from file STGFLS.BIN\n"
                       "STGFLS.BIN: 10000 bytes, a store holds 32768\n"
                       "STGFLS.BIN cannot be set aside as STGFLS.BIN.1.bad: STGFLS.BIN.1.bad.tmp: "
                       "something else is at the temporary file's path; not written\n"
                       "STGFLS.BIN is left as it is; the store runs erased and refuses writes\n" +
                       kFlashFound + "VERIFIED OK\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Storage] STGFLS.BIN is left as it is; the store runs erased and refuses writes\n");
    EXPECT_EQ(Write(FLASH, 100, {1}), MCE_FLASH_PROGRAM_FAILED);
    EXPECT_EQ(FileRead(STGNT_FLASH_FILE), g_flash);
    EXPECT_EQ(Write(BBRAM, 100, {1}), 0);
}

// A directory at a store file's path cannot be read or replaced: it is left
// as it is; the store starts erased and every write is reported failed, each
// time with the reason.
TEST(StgVerify, ADirectoryAtTheStorePathIsLeftAndTheStoreRefusesWrites) {
    testing::internal::CaptureStderr();
    const std::string out = Boot([] {
        fs::create_directory(STGNT_BBRAM_FILE);
        FileWrite((std::string(STGNT_BBRAM_FILE) + "/kept").c_str(), Bytes{1, 2});
    });
    EXPECT_EQ(out, "\nBBRam Simulation failure: cannot create file STGBBRAM.BIN\n"
                   "STGBBRAM.BIN: Is a directory\n"
                   "STGBBRAM.BIN is left as it is; the store runs erased and refuses writes\n" +
                       kBbramFound + "VERIFIED OK\n" + kFlashFound + "VERIFIED OK\n");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[Storage] STGBBRAM.BIN is left as it is; the store runs erased and refuses writes\n");
    u16 written = 0;
    EXPECT_EQ(console_test::InTask([&] { written = STG_RecordWrite(STG_IdOf(BBRAM, 100), "", 1); }),
              "\nBBRAM Simulation failure: file STGBBRAM.BIN not found\n"
              "STGBBRAM.BIN: Is a directory\n");
    EXPECT_EQ(written, STG_MEDIUM_CORRUPT);
    u16 status = 0;
    Read(BBRAM, 100, &status);
    EXPECT_EQ(status, STG_KEY_NOT_FOUND);
    EXPECT_EQ(Write(FLASH, 100, {1}), 0);
    EXPECT_TRUE(fs::is_directory(STGNT_BBRAM_FILE));
    EXPECT_EQ(FileRead((std::string(STGNT_BBRAM_FILE) + "/kept").c_str()), (Bytes{1, 2}));
}

// A file that cannot be created: the store works on its erased image and
// refuses every write, which the file would not keep.
TEST(StgVerify, AFileThatCannotBeCreatedLeavesTheStoreErasedAndWritesFail) {
    const std::string out =
        Boot([] { fs::create_directory(std::string(STGNT_FLASH_FILE) + ".tmp"); });
    EXPECT_EQ(out, kBbramFound + "VERIFIED OK\n" +
                       "\nFlash Simulation failure: cannot create file STGFLS.BIN\n" +
                       "STGFLS.BIN.tmp: something else is at the temporary file's path; not "
                       "written\n" +
                       kFlashFound + "VERIFIED OK\n");
    EXPECT_FALSE(fs::exists(STGNT_FLASH_FILE));
    EXPECT_EQ(Write(FLASH, 100, {1}), MCE_FLASH_PROGRAM_FAILED);
    EXPECT_EQ(Write(BBRAM, 100, {1}), 0);
}

// 80 % used or more (used >= 4 x free) with deleted records: compacted.
TEST(StgVerify, AStoreEightyPercentFullIsCompactedAtStartUp) {
    const Bytes p = Partition({Record(300, Bytes(13200, 7), STG_STATE_DELETED), kA});
    EXPECT_EQ(BootWith(Image(p, p), Image(p, p)),
              kBbramFound + "VERIFIED OK\nBBRam was found to be 80% full - OPTIMIZED\n" +
                  kFlashFound + "VERIFIED OK\nFLASH was found to be 80% full - OPTIMIZED\n");
    for (u16 type : {BBRAM, FLASH}) {
        const StgStoreStatus s = Status(type);
        EXPECT_EQ(s.used, 12u);
        EXPECT_EQ(s.deleted, 0u);
        EXPECT_EQ(Read(type, 100), (Bytes{1, 2, 3}));
    }
    EXPECT_EQ(FileRead(STGNT_FLASH_FILE), Image(Partition({kA}), Partition({kA})));
}

// A full store whose file cannot be rewritten (here its temporary file's path
// is taken; a read-only directory or a full disk do the same) is not
// compacted: the firmware starts, and the store runs as the file holds it.
TEST(StgVerify, AStoreEightyPercentFullThatCannotBeWrittenRunsUncompacted) {
    g_bbram = Image(Partition({Record(300, Bytes(13200, 7), STG_STATE_DELETED), kA}),
                    Partition({Record(300, Bytes(13200, 7), STG_STATE_DELETED), kA}));
    g_flash = g_bbram;
    const std::string out = Boot([] {
        FileWrite(STGNT_BBRAM_FILE, g_bbram);
        FileWrite(STGNT_FLASH_FILE, g_flash);
        fs::create_directory(std::string(STGNT_BBRAM_FILE) + ".tmp");
        fs::create_directory(std::string(STGNT_FLASH_FILE) + ".tmp");
    });
    EXPECT_EQ(out, kBbramFound + "VERIFIED OK\n" +
                       "\nBBRAM Simulation failure: file STGBBRAM.BIN not found\n"
                       "STGBBRAM.BIN.tmp: something else is at the temporary file's path; not "
                       "written\n"
                       "BBRam was found to be 80% full - NOT OPTIMIZED, it cannot be written\n" +
                       kFlashFound + "VERIFIED OK\n" +
                       "\nFlash Simulation failure: file STGFLS.BIN not found\n"
                       "STGFLS.BIN.tmp: something else is at the temporary file's path; not "
                       "written\n"
                       "FLASH was found to be 80% full - NOT OPTIMIZED, it cannot be written\n");
    for (u16 type : {BBRAM, FLASH}) {
        const StgStoreStatus s = Status(type);
        EXPECT_EQ(s.deleted, 1u);
        EXPECT_EQ(s.state1, STG_PARTITION_OK);
        EXPECT_EQ(s.state2, STG_PARTITION_OK);
        EXPECT_EQ(Read(type, 100), (Bytes{1, 2, 3}));
        EXPECT_EQ(IndexKeys(type), (std::vector<u16>{100}));
    }
    EXPECT_EQ(FileRead(STGNT_BBRAM_FILE), g_bbram);
    EXPECT_EQ(FileRead(STGNT_FLASH_FILE), g_flash);
}

TEST(StgVerify, BelowEightyPercentNothingIsCompacted) {
    const Bytes p = Partition({Record(300, Bytes(13000, 7), STG_STATE_DELETED), kA});
    EXPECT_EQ(BootWith({}, Image(p, p)), kBothVerified);
    EXPECT_EQ(Status(FLASH).deleted, 1u);
}

TEST(StgVerify, CompactionKeepsTheLiveRecordsAndTheIndex) {
    Boot();
    for (u16 key : {500, 100, 300}) {
        ASSERT_EQ(Write(FLASH, key, {static_cast<u8>(key), 1}), 0);
    }
    const Bytes untouched = FileRead(STGNT_FLASH_FILE);
    console_test::InTask([] { EXPECT_EQ(STG_StoreOptimize(FLASH), 0); });
    EXPECT_EQ(FileRead(STGNT_FLASH_FILE), untouched) << "nothing deleted: nothing to do";

    ASSERT_EQ(Write(FLASH, 100, {9, 9}), 0);
    ASSERT_EQ(Delete(FLASH, 300), 0);
    ASSERT_EQ(Status(FLASH).deleted, 2u);
    console_test::InTask([] { EXPECT_EQ(STG_StoreOptimize(FLASH), 0); });
    const StgStoreStatus s = Status(FLASH);
    EXPECT_EQ(s.used, 20u);
    EXPECT_EQ(s.live, 2u);
    EXPECT_EQ(s.deleted, 0u);
    EXPECT_EQ(IndexKeys(FLASH), (std::vector<u16>{100, 500}));
    EXPECT_EQ(Read(FLASH, 100), (Bytes{9, 9}));
    const Bytes p = Partition({Record(500, {0xF4, 1}), Record(100, {9, 9})});
    EXPECT_EQ(FileRead(STGNT_FLASH_FILE), Image(p, p));
}

TEST(StgVerify, VerifyOnDemandRepairsAndReportsIt) {
    Boot();
    ASSERT_EQ(Write(BBRAM, 100, {1}), 0);
    STGNT_BbramImage()[PARTITION + 40] = 0;
    u8 recovered = 0;
    console_test::InTask([&] { EXPECT_EQ(STG_StoreVerify(BBRAM, &recovered), 0); });
    EXPECT_EQ(recovered, 1);
    EXPECT_EQ(Status(BBRAM).state2, STG_PARTITION_RECOVERED);
}

// Corruption met by a read is reported, and the firmware restarts so that the
// start-up verification repairs the store.
TEST(StgVerifyDeathTest, CorruptionMetByAReadRestartsTheFirmware) {
    EXPECT_EXIT(
        {
            Boot();
            Write(BBRAM, 100, {1});
            STGNT_BbramImage()[0] ^= 0x10;
            Read(BBRAM, 100);
            console_test::Advance(40);
        },
        [](int) { return true; }, "Error Code = 33620.*\n.*\n.*Corruption found - reseting");
}

} // namespace
