// The listings of the "memory" console commands.

#include <cstdio>
#include <sstream>
#include <vector>

#include "framework/nuc/nuc_fixture.h"
#include "framework/utl/utl.h"
#include "support/console_harness.h"

namespace {

using namespace nuc_test;

constexpr MopCmdContext CONSOLE = MOP_LOCAL_CONSOLE;

NU_TASK g_tasks[3];
NU_HISR g_hisrs[2];
NU_QUEUE g_queues[2];
NU_PARTITION_POOL g_partitions;

void Nothing(UNSIGNED, VOID*) {}
void NoHisr() {}

void* Block(u32 size) {
    void* block = nullptr;
    // Every stack, queue area and partition area below comes from the system pool through this
    // helper, filled with 0xAA.
    UTL_BufferFalloc(&block, size, 0, 0xAA);
    return block;
}

// Two HISRs, three tasks (one name padded with blanks), two queues with some
// messages in one, and a partition pool with three partitions taken.
void ObjectsCreate() {
    NU_Create_HISR(&g_hisrs[0], "HISRA", NoHisr, 2, Block(512), 512);
    NU_Create_HISR(&g_hisrs[1], "HISRB", NoHisr, 2, Block(768), 768);
    NU_Create_Task(&g_tasks[0], "ALPHA", Nothing, 0, nullptr, Block(1024), 1024, 50, 0, NU_PREEMPT,
                   NU_NO_START);
    NU_Create_Task(&g_tasks[1], "BETA    ", Nothing, 0, nullptr, Block(4096), 4096, 50, 0,
                   NU_PREEMPT, NU_NO_START);
    NU_Create_Task(&g_tasks[2], "GAMMA", Nothing, 0, nullptr, Block(2048), 2048, 50, 0, NU_PREEMPT,
                   NU_NO_START);
    NU_Create_Queue(&g_queues[0], "MSGQ", Block(20 * sizeof(UNSIGNED)), 20, NU_FIXED_SIZE, 1,
                    NU_FIFO);
    NU_Create_Queue(&g_queues[1], "VARQ", Block(40 * sizeof(UNSIGNED)), 40, NU_VARIABLE_SIZE, 8,
                    NU_FIFO);
    // Three one-word messages in MSGQ leave 17 of its 20 entries available in the queue listing.
    for (UNSIGNED word = 1; word <= 3; ++word) {
        NU_Send_To_Queue(&g_queues[0], &word, 1, NU_NO_SUSPEND);
    }
    NU_Create_Partition_Pool(&g_partitions, "PARTS", Block(1000), 1000, 100, NU_FIFO);
    // Three partitions are taken; the partition listing expects 3 allocated and 5 available.
    for (int i = 0; i < 3; ++i) {
        void* partition = nullptr;
        NU_Allocate_Partition(&g_partitions, &partition, NU_NO_SUSPEND);
    }
}

// Boots with the objects above and returns what `print` writes.
std::string ListingOf(void (*print)()) {
    // Statics carry `print` in and the text out, because the boot callback captures nothing.
    static void (*s_print)();
    static std::string s_text;
    s_print = print;
    HOST_ConsoleCaptureBegin();
    BootNuc([] {
        ObjectsCreate();
        s_text = Printed(s_print);
    });
    return s_text;
}

// Printed ahead of each of the two groups.
const std::string STACKS_NOTE = "\n** Stack usage information is not available in NT builds.\n";

TEST(NucConsole, StacksInKernelOrder) {
    // Unsorted rows come out in creation order. Totals are 512 + 768 = 1280 and 1024 + 4096 + 2048
    // = 7168.
    const std::string unsorted = ListingOf([] { NUCMOP_StacksPrint(CONSOLE, false); });
    EXPECT_EQ(STACKS_NOTE +
                  "\n HISR:       Size   \n"
                  "========  ==========\n"
                  "HISRA            512\n"
                  "HISRB            768\n"
                  "          ==========  \n"
                  "  Totals:       1280  \n" +
                  STACKS_NOTE +
                  "\n Task:       Size   \n"
                  "========  ==========\n"
                  "ALPHA           1024\n"
                  "BETA            4096\n"
                  "GAMMA           2048\n"
                  "          ==========  \n"
                  "  Totals:       7168  \n",
              unsorted);
}

TEST(NucConsole, StacksSortedLargestFirst) {
    // Sorting only reorders rows within each group, largest first; the totals are unchanged.
    const std::string sorted = ListingOf([] { NUCMOP_StacksPrint(CONSOLE, true); });
    EXPECT_EQ(STACKS_NOTE +
                  "\n HISR:       Size   \n"
                  "========  ==========\n"
                  "HISRB            768\n"
                  "HISRA            512\n"
                  "          ==========  \n"
                  "  Totals:       1280  \n" +
                  STACKS_NOTE +
                  "\n Task:       Size   \n"
                  "========  ==========\n"
                  "BETA            4096\n"
                  "GAMMA           2048\n"
                  "ALPHA           1024\n"
                  "          ==========  \n"
                  "  Totals:       7168  \n",
              sorted);
}

// With no room left for the sorting pass's work table, each group says so
// and is listed in the kernel's order.
TEST(NucConsole, StacksUnsortedWhenTheSortTableCannotBeHad) {
    const std::string text = ListingOf([] {
        // Take the whole pool in small blocks, then give one back: room for
        // the list of pointers, none for the work table.
        void* block = nullptr;
        void* last = nullptr;
        // Each non-waiting 64-byte request succeeds until the pool is exhausted. `last` keeps the
        // final block so exactly one can be freed.
        while (NU_Allocate_Memory(NUC_SystemPoolGet(), &block, 64, NU_NO_SUSPEND) == NU_SUCCESS) {
            last = block;
        }
        NU_Deallocate_Memory(last);
        HOST_ConsoleCaptureTake();
        NUCMOP_StacksPrint(CONSOLE, true);
    });
    // The error line falls between the note and the header, once per group, and both groups still
    // list in creation order.
    EXPECT_EQ(STACKS_NOTE + "Error allocating memory for Hisr stack sort routine\n" +
                  "\n HISR:       Size   \n"
                  "========  ==========\n"
                  "HISRA            512\n"
                  "HISRB            768\n"
                  "          ==========  \n"
                  "  Totals:       1280  \n" +
                  STACKS_NOTE + "Error allocating memory for Task stack sort routine\n" +
                  "\n Task:       Size   \n"
                  "========  ==========\n"
                  "ALPHA           1024\n"
                  "BETA            4096\n"
                  "GAMMA           2048\n"
                  "          ==========  \n"
                  "  Totals:       7168  \n",
              text);
}

TEST(NucConsole, StacksWithNoneRegistered) {
    HOST_ConsoleCaptureBegin();
    static std::string text;
    // A boot without ObjectsCreate has no HISRs or tasks, so each group prints one line instead of
    // a table.
    BootNuc([] { text = Printed([] { NUCMOP_StacksPrint(CONSOLE, true); }); });
    EXPECT_EQ("No Nucleus HISRs have been registered\n"
              "No Nucleus tasks have been registered\n",
              text);
}

TEST(NucConsole, Queues) {
    // The 480 bytes are the 60 entries of both queues at 8 bytes each.
    EXPECT_EQ("\n Queue:   Queue Size    Available \n"
              "========  ==========   ==========\n"
              "    MSGQ          20           17\n"
              "    VARQ          40           40\n"
              "========  ==========   ==========\n"
              "\n Bytes allocated to queue entries:         480\n",
              ListingOf([] { NUCMOP_QueuesPrint(CONSOLE); }));
}

TEST(NucConsole, Partitions) {
    EXPECT_EQ("\n Name:       Size     Bytes Each  #Available  # Allocated\n"
              "========  ==========  ==========  ==========   ==========\n"
              "   PARTS        1000         100           5            3\n"
              "\n   Total bytes allocated to partition pools:       1000\n",
              ListingOf([] { NUCMOP_PartitionsPrint(CONSOLE); }));
}

TEST(NucConsole, PipesNoneCreated) {
    // With no pipes, both rules follow the header directly and the total is 0.
    EXPECT_EQ("\n Pipe:     Pipe Size    Available \n"
              "========  ==========   ==========\n"
              "========  ==========   ==========\n"
              "\n Bytes allocated to pipe entries:           0\n",
              ListingOf([] { NUCMOP_PipesPrint(CONSOLE); }));
}

std::vector<std::string> Lines(const std::string& text) {
    // Splits on newlines and drops them; a text ending in a newline gives no empty last element.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(NucConsole, PoolsListsTenAndCountsTheRest) {
    // Eleven pools plus SYSMEM make twelve, but the listing takes ten, so POOL10 and POOL11 go
    // unlisted and the warning counts 2.
    static NU_MEMORY_POOL pools[11];
    alignas(16) static u8 areas[11][1024];
    HOST_ConsoleCaptureBegin();
    static std::string text;
    BootNuc([] {
        for (u32 i = 0; i < 11; ++i) {
            char name[] = "POOL00";
            // Two-digit names from i + 1: i = 0 gives POOL01 and i = 10 gives POOL11.
            name[4] = static_cast<char>('0' + (i + 1) / 10);
            name[5] = static_cast<char>('0' + (i + 1) % 10);
            NU_Create_Memory_Pool(&pools[i], name, areas[i], sizeof areas[i], 64, NU_FIFO);
        }
        text = Printed([] { NUCMOP_PoolsPrint(CONSOLE); });
    });

    const std::string warning =
        "\nWARNING: This function cannot report on all active dynamic memory pools.\n"
        "         The NUC subsystem must be modified to accomodate more\n"
        "         (2 memory pools will not be listed)\n"
        "\nMem Pool:      Size     Alloc Unit    In Use    Available \n"
        "========    ==========  ==========  ==========  ==========\n";
    ASSERT_EQ(warning, text.substr(0, warning.size()));

    const std::vector<std::string> lines = Lines(text.substr(warning.size()));
    ASSERT_EQ(12u, lines.size()); // 10 pools, an empty line, the total
    // Only the first 34 characters of the SYSMEM row are checked, because its in-use and available
    // figures depend on what start-up took.
    EXPECT_EQ("  SYSMEM        512000          64", lines[0].substr(0, 34));
    for (int i = 1; i < 10; ++i) {
        char expected[80];
        // POOL01 to POOL09 each show 1024 bytes, 64-byte units and nothing in use; their free
        // figure is read from the kernel.
        std::snprintf(expected, sizeof expected, "  POOL%02d    %10d  %10d           0  %10lu", i,
                      1024, 64, AvailableIn(&pools[i - 1]));
        EXPECT_EQ(expected, lines[i]);
    }
    // 521216 = 512000 for SYSMEM + 9 × 1024 for the nine listed pools; the two unlisted pools are
    // not added.
    EXPECT_EQ("   Bytes allocated to memory pools:     521216", lines[11]);
}

TEST(NucConsole, MapWithoutObjects) {
    HOST_ConsoleCaptureBegin();
    static std::string text;
    BootNuc([] { text = Printed([] { NUCMOP_MapPrint(CONSOLE); }); });
    EXPECT_EQ("No memory map entries can be displayed\n", text);
}

// Addresses are shown whole, as wide as they are.
TEST(NucConsole, MapInAddressOrderWithWholeAddresses) {
    const std::string text = ListingOf([] { NUCMOP_MapPrint(CONSOLE); });
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(12u, lines.size()); // header, rule, 8 objects, rule, total
    EXPECT_EQ("   Name        Type     Start Addr   End Addr      Size", lines[0]);
    EXPECT_EQ("==========  ==========  ==========  ==========  ==========", lines[1]);
    EXPECT_EQ(lines[1], lines[10]);

    // The stacks and areas were taken from the pool in creation order.
    VOID* start = nullptr;
    UNSIGNED size = 0;
    // HISRA's stack address is only known at run time, so it is read from the kernel. Addresses
    // print in hex, at least 9 wide, followed by H.
    NU_HISR_Information(&g_hisrs[0], nullptr, nullptr, nullptr, &start, &size, nullptr);
    char expected[120];
    std::snprintf(expected, sizeof expected, "HISRA       HISR Stack  %9lXH  %9lXH  %10lu",
                  static_cast<unsigned long>(uword_of(start)),
                  static_cast<unsigned long>(uword_of(start) + size), size);
    EXPECT_EQ(expected, lines[2]);
    const char* order[] = {"HISRA ", "HISRB ", "ALPHA ", "BETA  ",
                           "GAMMA ", "MSGQ  ", "VARQ  ", "PARTS "};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(order[i], lines[2 + i].substr(0, 6));
    }
    // The stacks total 512 + 768 + 1024 + 4096 + 2048 = 8448, plus the 60 UNSIGNED queue entries
    // and the 1000-byte partition area.
    const unsigned long total = 512 + 768 + 1024 + 4096 + 2048 + 60 * sizeof(UNSIGNED) + 1000;
    char total_line[80];
    std::snprintf(total_line, sizeof total_line,
                  "Total Memory used:                              %10lu", total);
    EXPECT_EQ(total_line, lines[11]);
}

TEST(NucConsole, Usage) {
    HOST_ConsoleCaptureBegin();
    static std::string text;
    BootNuc([] { text = Printed([] { NUCMOP_UsagePrint(CONSOLE); }); });
    EXPECT_EQ("\nUsage:\n======"
              "\n memory stacks      [display task/hisr stack memory information ]"
              "\n memory queues      [display message queue information          ]"
              "\n memory pools       [display memory pool info (dynamic mem)     ]"
              "\n memory partitions  [display info about partition pools         ]"
              "\n memory pipes       [display info about Nucleus pipes           ]"
              "\n memory map         [display a memory map of all Nucleus objects]"
              "\n",
              text);
}

// Through the command tree: the optional keyword orders the listing.
TEST(NucConsole, StacksCommandWithAndWithoutSorted) {
    console_test::Boot({}, [] {
        ObjectsCreate();
        NUC_LateInitialize();
    });
    // Without "sorted" the tasks come in creation order.
    const std::string plain = console_test::Run("memory stacks");
    const std::string sorted = console_test::Run("memory stacks sorted");
    EXPECT_NE(std::string::npos, plain.find("ALPHA           1024\n"
                                            "BETA            4096\n"
                                            "GAMMA           2048\n"));
    // The console task MONTSK also has 4096 bytes, and it is expected right after BETA.
    EXPECT_NE(std::string::npos, sorted.find("BETA            4096\n"
                                             "MONTSK          4096\n"
                                             "GAMMA           2048\n"
                                             "ALPHA           1024\n"));
    // The sorted form must run to completion, not only print rows.
    EXPECT_NE(std::string::npos, sorted.find("Command Complete"));
}

} // namespace
