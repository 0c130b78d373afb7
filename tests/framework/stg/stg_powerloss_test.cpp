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
//
// A start-up that repairs a store writes the medium itself: it is cut at
// every point too, and the start after that second cut must hold the same.
// A second run makes each operation on a store with one usable partition
// (the other damaged), as a store runs until its next start-up repairs it.

#include <gtest/gtest.h>

#include <algorithm>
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
std::vector<MediumEvent>* g_sink = &g_events; // where the medium events go
std::vector<Bytes> g_bbram_images;

void EventRecord(u16 event, u32 address, u16 word) {
    std::size_t image = 0;
    if (event == STGNT_EVENT_BBRAM_FLUSH) {
        const u8* bytes = STGNT_BbramImage();
        g_bbram_images.emplace_back(bytes, bytes + STGNT_BBRAM_BYTES);
        image = g_bbram_images.size() - 1;
    }
    g_sink->push_back({event, address, word, image});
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

// What the two files hold after a cut.
struct Media {
    Bytes flash;
    Bytes bbram;
};

// Applies one medium event; false when it leaves the media as they were (a
// word written over the same value), which makes the same cut as the one
// before.
bool Apply(Media& m, const MediumEvent& e) {
    if (e.event == STGNT_EVENT_FLASH_WORD) {
        const u8 low = static_cast<u8>(e.word);
        const u8 high = static_cast<u8>(e.word >> 8);
        const bool changed = m.flash[e.address] != low || m.flash[e.address + 1] != high;
        m.flash[e.address] = low;
        m.flash[e.address + 1] = high;
        return changed;
    }
    if (e.event == STGNT_EVENT_FLASH_ERASE) {
        const auto sector = m.flash.begin() + e.address;
        const bool changed =
            std::any_of(sector, sector + STGNT_SECTOR_BYTES, [](u8 b) { return b != 0xFF; });
        std::fill(sector, sector + STGNT_SECTOR_BYTES, 0xFF);
        return changed;
    }
    const bool changed = g_bbram_images[e.image] != m.bbram;
    m.bbram = g_bbram_images[e.image];
    return changed;
}

using StoreContents = std::map<u16, Contents>; // store type -> contents

struct Start {
    std::string out;
    StoreContents found;
};

// Starts both stores from the media as a restart does; what the start-up
// itself writes goes to `repairs` when given.
Start StartFrom(const Media& m, std::vector<MediumEvent>* repairs) {
    FileWrite(STGNT_FLASH_FILE, m.flash);
    FileWrite(STGNT_BBRAM_FILE, m.bbram);
    if (repairs != nullptr) {
        g_sink = repairs;
        STGNT_MediumHookSet(EventRecord);
    }
    Start start;
    start.out = console_test::InTask([&] {
        STGINIT_NvsStart();
        const StgIndexConfig bbram_index = {BBRAM, 1200};
        const StgIndexConfig flash_index = {FLASH, 2000};
        STG_Configure(STG_CONFIG_INDEX, &bbram_index);
        STG_Configure(STG_CONFIG_INDEX, &flash_index);
        start.found = {{FLASH, Walk(FLASH)}, {BBRAM, Walk(BBRAM)}};
    });
    STGNT_MediumHookSet(nullptr);
    g_sink = &g_events;
    return start;
}

// Both stores verified or recovered, nothing erased, every key old or new.
void ExpectSound(const Start& start, const StoreContents& before, const StoreContents& after,
                 const std::string& where) {
    const std::string& out = start.out;
    EXPECT_EQ(out.find("IS CORRUPT"), std::string::npos) << where << out;
    EXPECT_EQ(out.find("Erase"), std::string::npos) << where << out;
    for (const std::string line :
         {"BBRam Nvs Found: Addr:00000000h Size:16384 bytes ",
          "Flash Nvs Found: P1:00000000h P2:00004000h Size:16384 bytes "}) {
        EXPECT_TRUE(out.find(line + "VERIFIED OK\n") != std::string::npos ||
                    out.find(line + "RECOVERED OK\n") != std::string::npos)
            << where << out;
    }
    for (u16 type : {FLASH, BBRAM}) {
        std::string why;
        EXPECT_TRUE(BetweenOrAt(start.found.at(type), before.at(type), after.at(type), &why))
            << why << " in " << STGCORE_StoreName(type) << ", " << where << out;
    }
}

// Starts from the media cut at `cut`; when that start repairs a store, also
// from every point of the repair, cut a second time. Returns the starts made.
std::size_t CutAndRestart(const Media& m, const StoreContents& before, const StoreContents& after,
                          const std::string& where) {
    std::vector<MediumEvent> repairs;
    ExpectSound(StartFrom(m, &repairs), before, after, where);
    std::size_t starts = 1;
    Media again = m;
    for (std::size_t cut = 1; cut < repairs.size() && !::testing::Test::HasFailure(); ++cut) {
        if (!Apply(again, repairs[cut - 1]))
            continue;
        ++starts;
        ExpectSound(StartFrom(again, nullptr), before, after,
                    where + ", then cut " + std::to_string(cut) + " of the start-up's " +
                        std::to_string(repairs.size()) + " repair writes");
    }
    return starts;
}

// The operations of a run, on a store with history.
std::vector<Operation> Operations() {
    return {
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
}

// Boots a store with history: records of several lengths, some retired.
Media BootWithHistory() {
    Boot();
    for (u16 type : {FLASH, BBRAM}) {
        for (u16 key = 101; key <= 108; ++key)
            EXPECT_EQ(Write(type, key, Data(key, key % 5 + 1, 0)), 0);
        EXPECT_EQ(Write(type, 103, Data(103, 4, 1)), 0);
        EXPECT_EQ(Delete(type, 105), 0);
    }
    Media start = {FileRead(STGNT_FLASH_FILE), FileRead(STGNT_BBRAM_FILE)};
    EXPECT_EQ(0, std::memcmp(start.flash.data(), STGNT_FlashImage(), STGNT_FLASH_BYTES));
    return start;
}

StoreContents WalkBoth() {
    StoreContents now;
    console_test::InTask([&] { now = {{FLASH, Walk(FLASH)}, {BBRAM, Walk(BBRAM)}}; });
    return now;
}

TEST(StgPowerLoss, EveryCutPointStartsWithTheOldOrTheNewValueOfEachKey) {
    const Media start = BootWithHistory();
    ASSERT_FALSE(HasFailure());
    const std::vector<Operation> operations = Operations();

    // The run, recorded, with each store's contents around every operation.
    std::vector<std::size_t> first_event;
    std::vector<StoreContents> before;
    StoreContents now = WalkBoth();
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

    // Every prefix of the events that changes the media.
    Media m = start;
    std::size_t operation = 0;
    std::size_t checked = 0;
    std::size_t starts = 0;
    for (std::size_t cut = 0; cut <= g_events.size(); ++cut) {
        if (cut > 0 && !Apply(m, g_events[cut - 1]))
            continue;
        while (first_event[operation + 1] <= cut && operation + 1 < operations.size())
            ++operation;
        ++checked;
        starts +=
            CutAndRestart(m, before[operation], before[operation + 1],
                          "cut " + std::to_string(cut) + " of " + std::to_string(g_events.size()) +
                              " in \"" + operations[operation].name + "\"\n");
        if (HasFailure())
            break;
    }
    std::printf("%zu medium events, %zu distinct cut points checked, %zu starts\n", g_events.size(),
                checked, starts);
    EXPECT_GT(checked, 100u);
    EXPECT_GT(starts, checked) << "some start-ups repaired a store and were cut again";
}

// Damages the first header of role 2 of the store, on its medium, and marks
// that partition corrupt, as a store runs once that partition has failed.
void SecondPartitionDamage(u16 type) {
    console_test::InTask([&] {
        StgStore* store = STGCORE_Store(type);
        const u8 physical = store->role[1];
        const u32 base = store->base[physical - 1];
        static const u8 NOISE[4] = {0x12, 0x34, 0x56, 0x78};
        if (type == FLASH) {
            ASSERT_EQ(STGNT_FlashWrite(base, NOISE, 2), 0);
            ASSERT_EQ(STGNT_FlashFlush(), 0);
        } else {
            std::memcpy(STGNT_BbramImage() + base, NOISE, sizeof NOISE);
            STGNT_BbramTouch();
            ASSERT_EQ(STGNT_BbramFlush(), 0);
        }
        store->state[physical - 1] = STG_PARTITION_CORRUPT;
    });
}

// Each operation made while its store has one usable partition, cut at every
// point: the restart rebuilds the damaged partition from the one written.
TEST(StgPowerLoss, EveryCutWithOneUsablePartitionStartsWithTheOldOrTheNewValue) {
    const Media start = BootWithHistory();
    ASSERT_FALSE(HasFailure());
    const std::vector<Operation> operations = Operations();

    // Per operation: damage, the operation (its events are the ones cut),
    // then the repair a restart would make, so the next starts healthy.
    struct Span {
        std::size_t first;
        std::size_t end;
        StoreContents before;
        StoreContents after;
    };
    std::vector<Span> spans;
    STGNT_MediumHookSet(EventRecord);
    for (const Operation& op : operations) {
        SecondPartitionDamage(op.type);
        ASSERT_FALSE(HasFailure()) << op.name;
        Span span = {g_events.size(), 0, WalkBoth(), {}};
        const u16 status = op.run();
        ASSERT_EQ(status, 0) << op.name;
        span.end = g_events.size();
        span.after = WalkBoth();
        spans.push_back(span);
        u8 recovered = 0;
        console_test::InTask([&] { ASSERT_EQ(STG_StoreVerify(op.type, &recovered), 0); });
        ASSERT_EQ(Status(op.type).state1, STG_PARTITION_OK) << op.name;
    }
    STGNT_MediumHookSet(nullptr);

    Media m = start;
    std::size_t next = 0; // the next event to apply
    std::size_t checked = 0;
    for (std::size_t i = 0; i < spans.size() && !HasFailure(); ++i) {
        for (; next < spans[i].first; ++next)
            Apply(m, g_events[next]);
        for (std::size_t cut = spans[i].first; cut <= spans[i].end && !HasFailure(); ++cut) {
            if (cut > spans[i].first && !Apply(m, g_events[cut - 1]))
                continue;
            next = cut;
            ++checked;
            CutAndRestart(m, spans[i].before, spans[i].after,
                          "cut " + std::to_string(cut - spans[i].first) + " of " +
                              std::to_string(spans[i].end - spans[i].first) + " in \"" +
                              operations[i].name + "\" with one usable partition\n");
        }
    }
    std::printf("%zu cut points checked with one usable partition\n", checked);
    EXPECT_GT(checked, operations.size());
}

} // namespace
