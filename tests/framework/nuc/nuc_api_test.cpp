// NUC services: command-line options, the object count and the memory map.

#include <cstring>
#include <string>
#include <vector>

#include "framework/nuc/nuc_fixture.h"
#include "host/process.h"

namespace {

using namespace nuc_test;

// The strings and the pointer array are static, so the pointers handed to HOST_ArgsSet stay valid
// after this returns. Each call replaces the strings and rebuilds s_argv from them.
void ArgsSet(std::vector<std::string> args) {
    static std::vector<std::string> s_args;
    static std::vector<char*> s_argv;
    s_args = std::move(args);
    s_argv.clear();
    for (auto& a : s_args) {
        s_argv.push_back(a.data());
    }
    HOST_ArgsSet(static_cast<int>(s_argv.size()), s_argv.data());
}

TEST(NucOption, LooksUpDashNameEqualsValue) {
    const std::string name19(19, 'n');
    const std::string name20(20, 'n');
    // Each case installs a fresh command line. The value "5001" needs 5 bytes with its terminator:
    // length 3 returns "50" and length 4 returns "500", both with NUC_BUFFER_TOO_SMALL. Only the
    // first "=" splits name from value, and the first match wins. argv[0] is not searched, and
    // only one dash in the same case matches. A 19-character name is found; a 20-character one
    // gives NUC_OPTION_TOO_LONG.
    const struct {
        std::vector<std::string> args;
        const char* name;
        u16 length;
        u16 result;
        const char* value; // null: the buffer is not looked at
    } cases[] = {
        {{"ctpfw", "-port=5001"}, "port", 16, 0, "5001"},
        {{"ctpfw", "-port"}, "port", 16, NUC_OPTION_NO_VALUE, ""},
        {{"ctpfw", "-portx=1"}, "port", 16, NUC_OPTION_NOT_FOUND, nullptr},
        {{"ctpfw", "-port=5001"}, "port", 3, NUC_BUFFER_TOO_SMALL, "50"},
        {{"ctpfw", "-port=5001"}, "port", 4, NUC_BUFFER_TOO_SMALL, "500"},
        {{"ctpfw", "-port=5001"}, "port", 5, 0, "5001"},
        {{"ctpfw", "-port="}, "port", 16, 0, ""},
        {{"ctpfw", "-run=a=b"}, "run", 16, 0, "a=b"},
        {{"ctpfw", "-port=1", "-port=2"}, "port", 16, 0, "1"},
        {{"ctpfw", "-portx=9", "-server=h", "-port"}, "port", 16, NUC_OPTION_NO_VALUE, ""},
        {{"ctpfw", "-PORT=1", "port=1", "--port=1"}, "port", 16, NUC_OPTION_NOT_FOUND, nullptr},
        {{"-port=1"}, "port", 16, NUC_OPTION_NOT_FOUND, nullptr},
        {{"ctpfw", "-" + name19 + "=v"}, name19.c_str(), 16, 0, "v"},
        {{"ctpfw", "-" + name20 + "=v"}, name20.c_str(), 16, NUC_OPTION_TOO_LONG, nullptr},
        {{"ctpfw", "-port=1"}, "port", 0, NUC_INVALID_PARAMETERS, nullptr},
        {{"ctpfw", "-port=1"}, nullptr, 16, NUC_INVALID_PARAMETERS, nullptr},
    };
    for (const auto& c : cases) {
        ArgsSet(c.args);
        char value[16];
        // Filling with '#' means an expected value only matches if NUC_OptionGet wrote it, not
        // leftovers of an earlier case.
        std::memset(value, '#', sizeof value);
        EXPECT_EQ(c.result, NUC_OptionGet(c.name, value, c.length))
            << c.args.back() << " / " << (c.name ? c.name : "(null)") << " / " << c.length;
        if (c.value != nullptr) {
            EXPECT_STREQ(c.value, value) << c.args.back() << " / " << c.length;
        }
    }
    ArgsSet({"ctpfw", "-port=1"});
    // A null buffer is refused even with a valid name and length.
    EXPECT_EQ(NUC_INVALID_PARAMETERS, NUC_OptionGet("port", nullptr, 16));
}

// Objects at known places of one area, created out of address order.
alignas(16) u8 g_area[4096];
NU_TASK g_task;
NU_HISR g_hisr;
NU_QUEUE g_queue;
NU_PARTITION_POOL g_partitions;
NU_SEMAPHORE g_semaphore;
NU_MEMORY_POOL g_pool;

void Nothing(UNSIGNED, VOID*) {}
void NoHisr() {}

void MapObjectsCreate() {
    // Offsets 3000, 1000, 0 and 2000 of g_area are used in that order, so the creation order
    // differs from the address order the map must produce.
    NU_Create_Task(&g_task, "TASK3000", Nothing, 0, nullptr, g_area + 3000, 512, 50, 0, NU_PREEMPT,
                   NU_NO_START);
    NU_Create_Queue(&g_queue, "Q1000", g_area + 1000, 16, NU_FIXED_SIZE, 1, NU_FIFO);
    NU_Create_HISR(&g_hisr, "HISR0", NoHisr, 2, g_area, 256);
    NU_Create_Partition_Pool(&g_partitions, "PP2000", g_area + 2000, 600, 40, NU_FIFO);
    // Neither counts as an object of the map.
    NU_Create_Semaphore(&g_semaphore, "SEM", 1, NU_FIFO);
    NU_Create_Memory_Pool(&g_pool, "POOL", g_area + 3600, 400, 64, NU_FIFO);
}

TEST(NucMemoryMap, CountsStacksPoolsPipesAndQueues) {
    BootNuc(MapObjectsCreate);
    u16 count = 0;
    OnCpu([&] { EXPECT_EQ(0, NUC_ObjectCountGet(&count)); });
    // 4 counts the task, queue, HISR and partition pool; the semaphore and memory pool are left
    // out.
    EXPECT_EQ(4, count);
}

TEST(NucMemoryMap, IsSortedByStartAddress) {
    BootNuc(MapObjectsCreate);
    NucMemoryMapEntry table[5] = {};
    u16 entries = 99;
    OnCpu([&] { EXPECT_EQ(0, NUC_MemoryMapBuild(table, 5, &entries)); });
    // ASSERT because the loop below reads four rows.
    ASSERT_EQ(4, entries);
    // The queue's size is its 16 entries times sizeof(UNSIGNED), not 16 bytes.
    const struct {
        const char* name;
        u32 kind;
        u8* start;
        u32 size;
    } expected[] = {
        {"HISR0", NUC_MAP_HISR_STACK, g_area, 256},
        {"Q1000", NUC_MAP_QUEUE, g_area + 1000, 16 * sizeof(UNSIGNED)},
        {"PP2000", NUC_MAP_PARTITION_POOL, g_area + 2000, 600},
        {"TASK3000", NUC_MAP_TASK_STACK, g_area + 3000, 512},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(expected[i].name, table[i].name) << i;
        EXPECT_EQ(expected[i].kind, table[i].kind) << i;
        EXPECT_EQ(uword_of(expected[i].start), table[i].start) << i;
        EXPECT_EQ(expected[i].size, table[i].size) << i;
    }
}

TEST(NucMemoryMap, RefusesATableSmallerThanTheObjectCount) {
    BootNuc(MapObjectsCreate);
    NucMemoryMapEntry table[3] = {};
    u16 entries = 99;
    OnCpu([&] { EXPECT_EQ(NUC_MAP_TABLE_TOO_SMALL, NUC_MemoryMapBuild(table, 3, &entries)); });
    // A refused build writes 0 to `entries` instead of leaving the 99 it held.
    EXPECT_EQ(0, entries);
}

} // namespace
