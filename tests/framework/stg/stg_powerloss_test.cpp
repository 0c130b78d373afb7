// Power loss at every point of a run of record writes, overwrites, deletes
// and compactions.
//
// The run's medium writes are recorded: every flash word written, every
// flash sector erased and every battery-backed image that reached its file.
// For every prefix of that sequence the test builds what a power cut there
// would leave (the flash: every word written so far; the battery-backed file:
// the last image the atomic replace put in place), starts the stores from it
// as a restart does and checks that the start-up verified or recovered both
// stores, and that every key holds its value from before the interrupted
// operation or from after it, and nothing else.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "stg_fixture.h"

namespace {

using namespace stg_test;

using Contents = std::map<u16, Bytes>; // key -> data of the live records of one store

struct MediumEvent {
    u16 event;
    u32 address;
    u16 word;
    std::size_t image; // the battery-backed image of a flush
};

std::vector<MediumEvent> g_events;
std::vector<Bytes> g_bbram_images;

void EventRecord(u16 event, u32 address, u16 word) {
    std::size_t image = 0;
    if (event == STGNT_EVENT_BBRAM_FLUSH) {
        const u8* bytes = STGNT_BbramImage();
        g_bbram_images.emplace_back(bytes, bytes + STGNT_BBRAM_BYTES);
        image = g_bbram_images.size() - 1;
    }
    g_events.push_back({event, address, word, image});
}

// One operation of the run and the store it changes.
struct Operation {
    const char* name;
    u16 type;
    std::function<u16()> run;
};

Contents Walk(u16 type) {
    Contents contents;
    StgRecordId id = type;
    u16 length = 0;
    while (STG_DirectoryNext(&id, &length) == 0) {
        Bytes data(length);
        EXPECT_EQ(STG_RecordRead(id, data.data(), length), 0);
        contents[STG_IdKey(id)] = data;
    }
    return contents;
}

std::optional<Bytes> Find(const Contents& contents, u16 key) {
    const auto it = contents.find(key);
    return it == contents.end() ? std::nullopt : std::optional<Bytes>(it->second);
}

// True when every key holds its value before or after the operation.
bool BetweenOrAt(const Contents& found, const Contents& before, const Contents& after,
                 std::string* why) {
    std::set<u16> keys;
    for (const auto* c : {&found, &before, &after})
        for (const auto& [key, data] : *c)
            keys.insert(key);
    for (u16 key : keys) {
        const auto value = Find(found, key);
        if (value != Find(before, key) && value != Find(after, key)) {
            *why = "key " + std::to_string(key) + (value ? " has another value" : " is missing");
            return false;
        }
    }
    return true;
}

Bytes Data(u16 key, u16 length, u8 version) {
    Bytes data(length);
    for (u16 i = 0; i < length; ++i)
        data[i] = static_cast<u8>(key + i * 3 + version * 17);
    return data;
}

TEST(StgPowerLoss, EveryCutPointStartsWithTheOldOrTheNewValueOfEachKey) {
    Boot();
    // A store with history: records of several lengths, some retired.
    for (u16 type : {FLASH, BBRAM}) {
        for (u16 key = 101; key <= 108; ++key)
            ASSERT_EQ(Write(type, key, Data(key, key % 5 + 1, 0)), 0);
        ASSERT_EQ(Write(type, 103, Data(103, 4, 1)), 0);
        ASSERT_EQ(Delete(type, 105), 0);
    }
    const std::vector<Operation> operations = {
        {"new flash key", FLASH, [] { return Write(FLASH, 201, Data(201, 7, 0)); }},
        {"overwrite bbram", BBRAM, [] { return Write(BBRAM, 101, Data(101, 2, 1)); }},
        {"overwrite flash", FLASH, [] { return Write(FLASH, 102, Data(102, 3, 1)); }},
        {"delete flash", FLASH, [] { return Delete(FLASH, 104); }},
        {"new bbram key", BBRAM, [] { return Write(BBRAM, 202, Data(202, 9, 0)); }},
        {"delete bbram", BBRAM, [] { return Delete(BBRAM, 106); }},
        {"overwrite new flash key", FLASH, [] { return Write(FLASH, 201, Data(201, 7, 2)); }},
        {"compact flash", FLASH,
         [] {
             u16 status = 0;
             console_test::InTask([&] { status = STG_StoreOptimize(FLASH); });
             return status;
         }},
        {"overwrite after compaction", FLASH, [] { return Write(FLASH, 108, Data(108, 4, 3)); }},
        {"new long flash key", FLASH, [] { return Write(FLASH, 301, Data(301, 41, 0)); }},
        {"overwrite long flash key", FLASH, [] { return Write(FLASH, 301, Data(301, 41, 1)); }},
        {"delete long flash key", FLASH, [] { return Delete(FLASH, 301); }},
        {"new long bbram key", BBRAM, [] { return Write(BBRAM, 302, Data(302, 40, 0)); }},
        {"overwrite long bbram key", BBRAM, [] { return Write(BBRAM, 302, Data(302, 40, 1)); }},
        {"compact bbram", BBRAM,
         [] {
             u16 status = 0;
             console_test::InTask([&] { status = STG_StoreOptimize(BBRAM); });
             return status;
         }},
    };

    const Bytes flash_start = FileRead(STGNT_FLASH_FILE);
    const Bytes bbram_start = FileRead(STGNT_BBRAM_FILE);
    ASSERT_EQ(0, std::memcmp(flash_start.data(), STGNT_FlashImage(), STGNT_FLASH_BYTES));

    // The run, recorded, with each store's contents around every operation.
    std::vector<std::size_t> first_event;
    std::vector<std::map<u16, Contents>> before;
    std::map<u16, Contents> now;
    console_test::InTask([&] { now = {{FLASH, Walk(FLASH)}, {BBRAM, Walk(BBRAM)}}; });
    STGNT_MediumHookSet(EventRecord);
    for (const Operation& op : operations) {
        first_event.push_back(g_events.size());
        before.push_back(now);
        ASSERT_EQ(op.run(), 0) << op.name;
        console_test::InTask([&] { now[op.type] = Walk(op.type); });
    }
    STGNT_MediumHookSet(nullptr);
    first_event.push_back(g_events.size());
    before.push_back(now);
    ASSERT_GT(g_events.size(), 100u);

    // Every prefix of the events; prefixes that leave the same images as the
    // one before (a word written over the same value) are the same cut.
    Bytes flash = flash_start;
    const Bytes* bbram = &bbram_start;
    std::size_t operation = 0;
    std::size_t checked = 0;
    for (std::size_t cut = 0; cut <= g_events.size(); ++cut) {
        bool changed = cut == 0;
        if (cut > 0) {
            const MediumEvent& e = g_events[cut - 1];
            if (e.event == STGNT_EVENT_FLASH_WORD) {
                const u8 low = static_cast<u8>(e.word);
                const u8 high = static_cast<u8>(e.word >> 8);
                changed = flash[e.address] != low || flash[e.address + 1] != high;
                flash[e.address] = low;
                flash[e.address + 1] = high;
            } else if (e.event == STGNT_EVENT_FLASH_ERASE) {
                const Bytes erased(STGNT_SECTOR_BYTES, 0xFF);
                changed = !std::equal(erased.begin(), erased.end(), flash.begin() + e.address);
                std::fill(flash.begin() + e.address, flash.begin() + e.address + STGNT_SECTOR_BYTES,
                          0xFF);
            } else {
                changed = g_bbram_images[e.image] != *bbram;
                bbram = &g_bbram_images[e.image];
            }
        }
        while (first_event[operation + 1] <= cut && operation + 1 < operations.size())
            ++operation;
        if (!changed)
            continue;
        ++checked;
        FileWrite(STGNT_FLASH_FILE, flash);
        FileWrite(STGNT_BBRAM_FILE, *bbram);
        std::map<u16, Contents> found;
        const std::string out = console_test::InTask([&] {
            STGINIT_NvsStart();
            const StgIndexConfig bbram_index = {BBRAM, 1200};
            const StgIndexConfig flash_index = {FLASH, 2000};
            STG_Configure(STG_CONFIG_INDEX, &bbram_index);
            STG_Configure(STG_CONFIG_INDEX, &flash_index);
            found = {{FLASH, Walk(FLASH)}, {BBRAM, Walk(BBRAM)}};
        });
        const std::string where = "cut " + std::to_string(cut) + " of " +
                                  std::to_string(g_events.size()) + " in \"" +
                                  operations[operation].name + "\"\n" + out;
        EXPECT_EQ(out.find("IS CORRUPT"), std::string::npos) << where;
        EXPECT_EQ(out.find("Erase"), std::string::npos) << where;
        for (const std::string line :
             {"BBRam Nvs Found: Addr:00000000h Size:16384 bytes ",
              "Flash Nvs Found: P1:00000000h P2:00004000h Size:16384 bytes "}) {
            EXPECT_TRUE(out.find(line + "VERIFIED OK\n") != std::string::npos ||
                        out.find(line + "RECOVERED OK\n") != std::string::npos)
                << where;
        }
        for (u16 type : {FLASH, BBRAM}) {
            std::string why;
            EXPECT_TRUE(BetweenOrAt(found[type], before[operation][type],
                                    before[operation + 1][type], &why))
                << why << " in " << STGCORE_StoreName(type) << ", " << where;
        }
        if (HasFailure())
            break;
    }
    std::printf("%zu medium events, %zu distinct cut points checked\n", g_events.size(), checked);
    EXPECT_GT(checked, 100u);
}

} // namespace
