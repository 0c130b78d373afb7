// The "memory" console commands: listings of the kernel's stacks, queues,
// memory pools, partition pools, pipes and the memory map of them all.

#include <algorithm>
#include <iterator>

#include "framework/nuc/nuc.h"
#include "framework/nuc/nuc_private.h"
#include "framework/utl/utl.h"

namespace {

// The output class given with every line this file prints.
constexpr u16 NUCMOP_CLASS = 1;
// Passed as the timeout of every command this file serves.
constexpr u16 NUCMOP_TIMEOUT = 5;
// At most this many memory pools are listed. A larger number draws a warning that gives how many
// are left out.
constexpr UNSIGNED NUCMOP_POOLS_LISTED = 10;

// ---- Stacks ------------------------------------------------------------------------------------

// One line of a stack listing.
struct NucStackLine {
    // Room for a kernel object name plus a terminator. Each printed line shows at most 8 of its
    // characters.
    char name[NU_MAX_NAME + 1];
    UNSIGNED size;
};

// The texts of one group of the stack listing (HISRs or tasks).
struct NucStackTexts {
    // Printed instead of a listing when the group has no objects.
    const char* none;
    const char* header;
    // Names the group in the message about a failed sort-table allocation.
    const char* sort_name;
    // The format for a failed read in the unsorted listing. It takes the object's address.
    const char* error;
    // The format for a failed read during the sorted pass. It takes the object's address.
    const char* sort_error;
};

// The HISR texts use the same error line in both passes. The task texts differ between the passes
// only in the case of the word "task".
constexpr NucStackTexts NUCMOP_HISR_TEXTS = {
    "No Nucleus HISRs have been registered\n",
    "\n HISR:       Size   \n",
    "Hisr",
    "Error getting information for HISR at addr %.8p\n",
    "Error getting information for HISR at addr %.8p\n",
};

constexpr NucStackTexts NUCMOP_TASK_TEXTS = {
    "No Nucleus tasks have been registered\n",
    "\n Task:       Size   \n",
    "Task",
    "Error getting information for task at addr %.8p\n",
    "Error getting information for Task at addr %.8p\n",
};

// One overload per object type, so a single template serves both tasks and HISRs. Each reads the
// name and stack size, and returns true only on NU_SUCCESS.
bool NUCMOP_StackRead(NU_TASK* task, NucStackLine* line) {
    return NUC_TaskInformationGet(task, line->name, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, &line->size, nullptr) == NU_SUCCESS;
}

bool NUCMOP_StackRead(NU_HISR* hisr, NucStackLine* line) {
    return NUC_HisrInformationGet(hisr, line->name, nullptr, nullptr, nullptr, &line->size,
                                  nullptr) == NU_SUCCESS;
}

// Prints the name left-aligned and cut to 8 characters, then the size in 10 columns.
void NUCMOP_StackLinePrint(MopCmdContext context, const NucStackLine* line) {
    MOP_Printf(context, NUCMOP_CLASS, "%-8.8s  %10lu\n", line->name, line->size);
}

// The work table of the sorting pass is asked of the pool without waiting:
// when it cannot be had, the group is listed unsorted.
NucStackLine* NUCMOP_SortTableGet(UNSIGNED count) {
    void* block = nullptr;
    // Asks for count lines of NucStackLine in one block. The block is given back with
    // UTL_BufferFree once the sorted listing has been printed.
    if (NU_Allocate_Memory(NUC_SystemPoolGet(), &block, count * sizeof(NucStackLine),
                           NU_NO_SUSPEND) != NU_SUCCESS) {
        return nullptr;
    }
    return static_cast<NucStackLine*>(block);
}

// Fills the work table, largest stack first; returns the number of lines.
template <class T>
UNSIGNED NUCMOP_StacksSort(MopCmdContext context, const NucStackTexts* texts, T** list,
                           UNSIGNED count, NucStackLine* table) {
    UNSIGNED used = 0;
    // Only objects read successfully take a slot, so `used` can end below count. The failure lines
    // print after the header and above the sorted rows.
    for (UNSIGNED i = 0; i < count; ++i) {
        if (NUCMOP_StackRead(list[i], &table[used])) {
            ++used;
        } else {
            MOP_Printf(context, NUCMOP_CLASS, texts->sort_error, static_cast<void*>(list[i]));
        }
    }
    // Largest first, and stable. Example: sizes 2048, 4096, 2048 come out as 4096, then the two
    // 2048 lines in their list order.
    std::stable_sort(table, table + used,
                     [](const NucStackLine& a, const NucStackLine& b) { return a.size > b.size; });
    return used;
}

template <class T>
void NUCMOP_StackGroupPrint(MopCmdContext context, const NucStackTexts* texts,
                            UNSIGNED (*established)(), UNSIGNED (*pointers)(T**, UNSIGNED),
                            bool sorted) {
    UNSIGNED count = 0;
    T** list = NUC_PointersGet(established, pointers, &count);
    // With no objects, only the group's none text is printed. The list is still freed on this
    // path.
    if (count == 0) {
        MOP_Printf(context, NUCMOP_CLASS, texts->none);
        NUC_PointersFree(list);
        return;
    }

    // This notice is printed at the head of each group that has objects.
    MOP_Printf(context, NUCMOP_CLASS,
               "\n** Stack usage information is not available in NT builds.\n");
    NucStackLine* table = nullptr;
    if (sorted) {
        table = NUCMOP_SortTableGet(count);
        // A failed allocation is reported, and then the group falls through to the unsorted
        // listing below.
        if (table == nullptr) {
            MOP_Printf(context, NUCMOP_CLASS, "Error allocating memory for %s stack sort routine\n",
                       texts->sort_name);
        }
    }
    MOP_Printf(context, NUCMOP_CLASS, texts->header);
    MOP_Printf(context, NUCMOP_CLASS, "========  ==========\n");

    // Sums only the lines printed. An object whose read failed adds nothing.
    UNSIGNED total = 0;
    if (table != nullptr) {
        const UNSIGNED used = NUCMOP_StacksSort(context, texts, list, count, table);
        for (UNSIGNED i = 0; i < used; ++i) {
            NUCMOP_StackLinePrint(context, &table[i]);
            total += table[i].size;
        }
        // Freed here, inside the sorted branch; the unsorted branch has no table to free.
        UTL_BufferFree(table);
    } else {
        for (UNSIGNED i = 0; i < count; ++i) {
            NucStackLine line;
            if (NUCMOP_StackRead(list[i], &line)) {
                NUCMOP_StackLinePrint(context, &line);
                total += line.size;
            } else {
                MOP_Printf(context, NUCMOP_CLASS, texts->error, static_cast<void*>(list[i]));
            }
        }
    }
    MOP_Printf(context, NUCMOP_CLASS, "          ==========  \n");
    MOP_Printf(context, NUCMOP_CLASS, "  Totals: %10lu  \n", total);
    NUC_PointersFree(list);
}

// ---- Memory map --------------------------------------------------------------------------------

const char* NUCMOP_KindText(u32 kind) {
    // Indexed by the kind value itself, so slot 0 and any kind past 6 read "Unknown". Example:
    // kind 4 gives "Par Pool", and kind 9 gives "Unknown".
    static constexpr const char* KIND_TEXTS[] = {
        "Unknown",    // any other kind
        "SYS Stack",  // NUC_MAP_SYS_STACK
        "Task Stack", // NUC_MAP_TASK_STACK
        "HISR Stack", // NUC_MAP_HISR_STACK
        "Par Pool",   // NUC_MAP_PARTITION_POOL
        "Pipe",       // NUC_MAP_PIPE
        "Queue",      // NUC_MAP_QUEUE
    };
    return kind < std::size(KIND_TEXTS) ? KIND_TEXTS[kind] : KIND_TEXTS[0];
}

// ---- Handlers ----------------------------------------------------------------------------------

u16 NUCMOP_Memory(MopCmdContext context) {
    // The bare "memory" command begins, prints the usage text and completes with status 0.
    MOP_CommandBegin(context, "memory", NUCMOP_TIMEOUT, 0);
    NUCMOP_UsagePrint(context);
    return MOP_CommandComplete(context, 0);
}

// Each listing command begins, prints its listing and completes with 0.
template <void (*LIST)(MopCmdContext)>
u16 NUCMOP_Listing(MopCmdContext context, const char* command) {
    // The lambda captures nothing, because LIST is a template argument. Each listing therefore
    // gets its own captureless lambda with no context to keep.
    return MOP_CommandRun(
        context, command,
        [](MopCmdContext c) -> u16 {
            LIST(c);
            return 0;
        },
        NUCMOP_TIMEOUT);
}

void NUCMOP_StacksListed(MopCmdContext context) {
    // The same handler serves both nodes. Only whether a "sorted" argument is present decides if
    // the groups are sorted.
    NUCMOP_StacksPrint(context, MOP_ArgPresent("sorted"));
}

// Serves "memory stacks" and "memory stacks sorted".
u16 NUCMOP_MemoryStacks(MopCmdContext c) {
    return NUCMOP_Listing<NUCMOP_StacksListed>(c, "memory stacks");
}
u16 NUCMOP_MemoryQueues(MopCmdContext c) {
    return NUCMOP_Listing<NUCMOP_QueuesPrint>(c, "memory queues");
}
u16 NUCMOP_MemoryPools(MopCmdContext c) {
    return NUCMOP_Listing<NUCMOP_PoolsPrint>(c, "memory pools");
}
u16 NUCMOP_MemoryPartitions(MopCmdContext c) {
    return NUCMOP_Listing<NUCMOP_PartitionsPrint>(c, "memory partitions");
}
u16 NUCMOP_MemoryPipes(MopCmdContext c) {
    return NUCMOP_Listing<NUCMOP_PipesPrint>(c, "memory pipes");
}
u16 NUCMOP_MemoryMap(MopCmdContext c) {
    return NUCMOP_Listing<NUCMOP_MapPrint>(c, "memory map");
}

// clang-format off
constexpr MopCmdNode NUCMOP_NODES[] = {
    MOP_KEY(1, "memory",     MOP_ACCESS_FIELD, NUCMOP_Memory,           "Display Memory Usage Info"),
    MOP_KEY(2, "stacks",     MOP_ACCESS_FIELD, NUCMOP_MemoryStacks,     "Display Task/Hisr stack memory information"),
    MOP_KEY(3, "sorted",     MOP_ACCESS_FIELD, NUCMOP_MemoryStacks,     "Sort Task/Hisr stack info before display", MOP_OPTIONAL),
    MOP_KEY(2, "queues",     MOP_ACCESS_FIELD, NUCMOP_MemoryQueues,     "Display message queue information"),
    MOP_KEY(2, "pools",      MOP_ACCESS_FIELD, NUCMOP_MemoryPools,      "Display memory pool info (dynamic mem)"),
    MOP_KEY(2, "partitions", MOP_ACCESS_FIELD, NUCMOP_MemoryPartitions, "Display info about partition pools"),
    MOP_KEY(2, "pipes",      MOP_ACCESS_FIELD, NUCMOP_MemoryPipes,      "Display info about Nucleus pipes"),
    MOP_KEY(2, "map",        MOP_ACCESS_FIELD, NUCMOP_MemoryMap,        "Display a memory map of all Nucleus objects"),
};
// clang-format on

} // namespace

void NUCMOP_CommandsRegister() {
    // The size passed is the table's size in bytes, taken from sizeof, not its count of nodes.
    MOP_NodesRegister(NUCMOP_NODES, sizeof NUCMOP_NODES);
}

void NUCMOP_UsagePrint(MopCmdContext context) {
    // Printed for the bare command. Each line names one subcommand served below.
    MOP_Printf(context, NUCMOP_CLASS, "\nUsage:\n");
    MOP_Printf(context, NUCMOP_CLASS, "======");
    MOP_Printf(context, NUCMOP_CLASS,
               "\n memory stacks      [display task/hisr stack memory information ]");
    MOP_Printf(context, NUCMOP_CLASS,
               "\n memory queues      [display message queue information          ]");
    MOP_Printf(context, NUCMOP_CLASS,
               "\n memory pools       [display memory pool info (dynamic mem)     ]");
    MOP_Printf(context, NUCMOP_CLASS,
               "\n memory partitions  [display info about partition pools         ]");
    MOP_Printf(context, NUCMOP_CLASS,
               "\n memory pipes       [display info about Nucleus pipes           ]");
    MOP_Printf(context, NUCMOP_CLASS,
               "\n memory map         [display a memory map of all Nucleus objects]");
    MOP_Printf(context, NUCMOP_CLASS, "\n");
}

void NUCMOP_StacksPrint(MopCmdContext context, bool sorted) {
    // HISRs are listed before tasks, and each group has its own header and totals.
    NUCMOP_StackGroupPrint(context, &NUCMOP_HISR_TEXTS, NU_Established_HISRs, NU_HISR_Pointers,
                           sorted);
    NUCMOP_StackGroupPrint(context, &NUCMOP_TASK_TEXTS, NU_Established_Tasks, NU_Task_Pointers,
                           sorted);
}

// Queue sizes and free room are in words; the total is the bytes of the
// queues' areas.
void NUCMOP_QueuesPrint(MopCmdContext context) {
    UNSIGNED count = 0;
    NU_QUEUE** list = NUC_PointersGet(NU_Established_Queues, NU_Queue_Pointers, &count);
    MOP_Printf(context, NUCMOP_CLASS, "\n Queue:   Queue Size    Available \n");
    MOP_Printf(context, NUCMOP_CLASS, "========  ==========   ==========\n");
    UNSIGNED bytes = 0;
    // A queue whose information call fails prints an error line with its address, and adds nothing
    // to the total.
    for (UNSIGNED i = 0; i < count; ++i) {
        char name[NU_MAX_NAME + 1];
        UNSIGNED size = 0;
        UNSIGNED available = 0;
        if (NU_Queue_Information(list[i], name, nullptr, &size, &available, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr) != NU_SUCCESS) {
            MOP_Printf(context, NUCMOP_CLASS, "Error getting information for queue at addr %.8p\n",
                       static_cast<void*>(list[i]));
            continue;
        }
        // Names are right-aligned in 8 columns here, unlike the left-aligned stack listing.
        MOP_Printf(context, NUCMOP_CLASS, "%8.8s  %10lu   %10lu\n", name, size, available);
        // Size is in words. Example: a 256-word queue, with a 4-byte UNSIGNED, adds 1024 bytes.
        bytes += size * sizeof(UNSIGNED);
    }
    MOP_Printf(context, NUCMOP_CLASS, "========  ==========   ==========\n");
    MOP_Printf(context, NUCMOP_CLASS, "\n Bytes allocated to queue entries:  %10lu\n", bytes);
    NUC_PointersFree(list);
}

void NUCMOP_PoolsPrint(MopCmdContext context) {
    const UNSIGNED established = NU_Established_Memory_Pools();
    // Example: with 13 pools established, the warning says that 3 will not be listed.
    if (established > NUCMOP_POOLS_LISTED) {
        MOP_Printf(context, NUCMOP_CLASS,
                   "\nWARNING: This function cannot report on all active dynamic memory pools.\n");
        MOP_Printf(context, NUCMOP_CLASS,
                   "         The NUC subsystem must be modified to accomodate more\n");
        MOP_Printf(context, NUCMOP_CLASS, "         (%d memory pools will not be listed)\n",
                   static_cast<int>(established - NUCMOP_POOLS_LISTED));
    }

    UNSIGNED count = 0;
    // The established count read above is not reused here; `count` comes from this call.
    NU_MEMORY_POOL** list = NUC_PointersGet(NU_Established_Memory_Pools, NU_Memory_Pool_Pointers,
                                            &count, NUCMOP_POOLS_LISTED);
    MOP_Printf(context, NUCMOP_CLASS,
               "\nMem Pool:      Size     Alloc Unit    In Use    Available \n");
    MOP_Printf(context, NUCMOP_CLASS,
               "========    ==========  ==========  ==========  ==========\n");
    UNSIGNED bytes = 0;
    for (UNSIGNED i = 0; i < count; ++i) {
        char name[NU_MAX_NAME + 1];
        UNSIGNED size = 0;
        UNSIGNED unit = 0;
        UNSIGNED available = 0;
        if (NU_Memory_Pool_Information(list[i], name, nullptr, &size, &unit, &available, nullptr,
                                       nullptr, nullptr) != NU_SUCCESS) {
            MOP_Printf(context, NUCMOP_CLASS,
                       "Error getting information for memory pool at addr %.8p\n",
                       static_cast<void*>(list[i]));
            continue;
        }
        // In use is size minus available. Example: a size of 10000 with 2500 available prints 7500
        // in use.
        MOP_Printf(context, NUCMOP_CLASS, "%8.8s    %10lu  %10lu  %10lu  %10lu\n", name, size, unit,
                   size - available, available);
        // The total adds each pool's whole size, used or not.
        bytes += size;
    }
    MOP_Printf(context, NUCMOP_CLASS, "\n   Bytes allocated to memory pools: %10lu\n", bytes);
    NUC_PointersFree(list);
}

void NUCMOP_PartitionsPrint(MopCmdContext context) {
    UNSIGNED count = 0;
    NU_PARTITION_POOL** list =
        NUC_PointersGet(NU_Established_Partition_Pools, NU_Partition_Pool_Pointers, &count);
    MOP_Printf(context, NUCMOP_CLASS,
               "\n Name:       Size     Bytes Each  #Available  # Allocated\n");
    MOP_Printf(context, NUCMOP_CLASS,
               "========  ==========  ==========  ==========   ==========\n");
    UNSIGNED bytes = 0;
    for (UNSIGNED i = 0; i < count; ++i) {
        char name[NU_MAX_NAME + 1];
        UNSIGNED size = 0;
        UNSIGNED each = 0;
        UNSIGNED available = 0;
        UNSIGNED allocated = 0;
        // The size, bytes per partition, available count and allocated count come straight from
        // the kernel and are printed unchanged.
        if (NU_Partition_Pool_Information(list[i], name, nullptr, &size, &each, &available,
                                          &allocated, nullptr, nullptr, nullptr) != NU_SUCCESS) {
            MOP_Printf(context, NUCMOP_CLASS,
                       "Error getting information for partition pool at addr %.8p\n",
                       static_cast<void*>(list[i]));
            continue;
        }
        MOP_Printf(context, NUCMOP_CLASS, "%8.8s  %10lu  %10lu  %10lu   %10lu\n", name, size, each,
                   available, allocated);
        // Totals the sizes of the pools that were read successfully.
        bytes += size;
    }
    MOP_Printf(context, NUCMOP_CLASS, "\n   Total bytes allocated to partition pools: %10lu\n",
               bytes);
    NUC_PointersFree(list);
}

void NUCMOP_PipesPrint(MopCmdContext context) {
    UNSIGNED count = 0;
    NU_PIPE** list = NUC_PointersGet(NU_Established_Pipes, NU_Pipe_Pointers, &count);
    MOP_Printf(context, NUCMOP_CLASS, "\n Pipe:     Pipe Size    Available \n");
    MOP_Printf(context, NUCMOP_CLASS, "========  ==========   ==========\n");
    UNSIGNED bytes = 0;
    for (UNSIGNED i = 0; i < count; ++i) {
        char name[NU_MAX_NAME + 1];
        UNSIGNED size = 0;
        UNSIGNED available = 0;
        if (NU_Pipe_Information(list[i], name, nullptr, &size, &available, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr) != NU_SUCCESS) {
            MOP_Printf(context, NUCMOP_CLASS, "Error getting information for pipe at addr %.8p\n",
                       static_cast<void*>(list[i]));
            continue;
        }
        MOP_Printf(context, NUCMOP_CLASS, "%8.8s  %10lu   %10lu\n", name, size, available);
        // Pipe sizes are added unchanged, with no word conversion, unlike the queue listing.
        bytes += size;
    }
    MOP_Printf(context, NUCMOP_CLASS, "========  ==========   ==========\n");
    MOP_Printf(context, NUCMOP_CLASS, "\n Bytes allocated to pipe entries:  %10lu\n", bytes);
    NUC_PointersFree(list);
}

// Addresses are printed whole with the formatter's pointer conversion (at
// least 9 hexadecimal digits, upper case), so that no two objects of this
// 64-bit host print alike.
void NUCMOP_MapPrint(MopCmdContext context) {
    u16 count = 0;
    // NUC_ObjectCountGet fails only on a null pointer, so its status is not read here.
    NUC_ObjectCountGet(&count);
    // With no objects, nothing is allocated and the map is not built.
    if (count == 0) {
        MOP_Printf(context, NUCMOP_CLASS, "No memory map entries can be displayed\n");
        return;
    }

    void* block = nullptr;
    // Sized for exactly the objects just counted.
    UTL_BufferAlloc(&block, count * static_cast<u32>(sizeof(NucMemoryMapEntry)), 0);
    auto* table = static_cast<NucMemoryMapEntry*>(block);
    u16 entries = 0;
    // The table size given is the count just read. If an object is created between the count and
    // the build, NUC_MemoryMapBuild refuses with NUC_MAP_TABLE_TOO_SMALL, and the error line is
    // printed.
    if (NUC_MemoryMapBuild(table, count, &entries) != 0) {
        MOP_Printf(context, NUCMOP_CLASS, "ERROR: Cannot display memory map\n");
    } else if (entries == 0) {
        MOP_Printf(context, NUCMOP_CLASS, "No memory map entries can be displayed\n");
    } else {
        MOP_Printf(context, NUCMOP_CLASS,
                   "   Name        Type     Start Addr   End Addr      Size\n");
        MOP_Printf(context, NUCMOP_CLASS,
                   "==========  ==========  ==========  ==========  ==========\n");
        UNSIGNED bytes = 0;
        for (u16 i = 0; i < entries; ++i) {
            const NucMemoryMapEntry* entry = &table[i];
            // The end address is start plus size, one past the last byte. Example: a start of
            // 0x1000 and a size of 0x200 give an end of 0x1200.
            MOP_Printf(context, NUCMOP_CLASS, "%-10s  %-10s  %9pH  %9pH  %10lu\n", entry->name,
                       NUCMOP_KindText(entry->kind), reinterpret_cast<void*>(entry->start),
                       reinterpret_cast<void*>(entry->start + entry->size),
                       static_cast<UNSIGNED>(entry->size));
            // Adds every listed entry's size, so each stack, partition pool, pipe and queue area
            // counts once per object.
            bytes += entry->size;
        }
        MOP_Printf(context, NUCMOP_CLASS,
                   "==========  ==========  ==========  ==========  ==========\n");
        MOP_Printf(context, NUCMOP_CLASS, "Total Memory used:                              %10lu\n",
                   bytes);
    }
    // Freed on every path after the allocation, whichever message was printed.
    UTL_BufferFree(block);
}
