// Kernel support services: command-line options, the fronts of the kernel's
// information services, the object count and the memory map.

#include <algorithm>
#include <cstring>

#include "framework/nuc/nuc.h"
#include "framework/nuc/nuc_private.h"
#include "framework/utl/utl.h"
#include "host/process.h"

namespace {

// A name longer than this is refused with NUC_OPTION_TOO_LONG before any argument is read.
constexpr size_t NUCAPI_OPTION_NAME_MAX = 19; // longest option name looked up

// The memory map being filled. The first `used` entries of `table` are kept, and `used` never
// passes `size`.
struct NucMapFill {
    NucMemoryMapEntry* table;
    u16 size;
    u16 used;
};

// The entry to fill next, or null when the table is full.
NucMemoryMapEntry* NUCAPI_EntryNext(NucMapFill* fill) {
    return fill->used < fill->size ? &fill->table[fill->used] : nullptr;
}

// Keeps the slot that EntryNext returned, whose name the information call has already written.
// Call it only after EntryNext has returned non-null.
void NUCAPI_EntryKeep(NucMapFill* fill, u32 kind, VOID* start, UNSIGNED bytes) {
    NucMemoryMapEntry* entry = &fill->table[fill->used++];
    entry->kind = kind;
    entry->start = uword_of(start);
    entry->size = static_cast<u32>(bytes);
}

// Adds one entry of `kind` per object of one kind; `info` reads an object's
// name, start and size in bytes.
template <class T, class Info>
void NUCAPI_ObjectsAdd(NucMapFill* fill, UNSIGNED (*established)(),
                       UNSIGNED (*pointers)(T**, UNSIGNED), u32 kind, Info info) {
    UNSIGNED count = 0;
    T** list = NUC_PointersGet(established, pointers, &count);
    for (UNSIGNED i = 0; i < count; ++i) {
        NucMemoryMapEntry* entry = NUCAPI_EntryNext(fill);
        VOID* start = nullptr;
        UNSIGNED bytes = 0;
        // Once the table is full, EntryNext gives null and the remaining objects are passed over.
        // An object whose information call fails leaves its slot for the next object, which
        // overwrites the name.
        if (entry != nullptr && info(list[i], entry->name, &start, &bytes) == NU_SUCCESS) {
            NUCAPI_EntryKeep(fill, kind, start, bytes);
        }
    }
    // The pointer list is freed whether or not any entry was kept.
    NUC_PointersFree(list);
}

void NUCAPI_ObjectsAddAll(NucMapFill* fill) {
    // No entry of kind NUC_MAP_SYS_STACK is added here. The order of the five kinds only settles
    // ties, because the table is later sorted stably by start address.
    NUCAPI_ObjectsAdd(fill, NU_Established_Tasks, NU_Task_Pointers, NUC_MAP_TASK_STACK,
                      [](NU_TASK* task, CHAR* name, VOID** start, UNSIGNED* bytes) {
                          return NUC_TaskInformationGet(task, name, nullptr, nullptr, nullptr,
                                                        nullptr, nullptr, start, bytes, nullptr);
                      });
    NUCAPI_ObjectsAdd(fill, NU_Established_HISRs, NU_HISR_Pointers, NUC_MAP_HISR_STACK,
                      [](NU_HISR* hisr, CHAR* name, VOID** start, UNSIGNED* bytes) {
                          return NUC_HisrInformationGet(hisr, name, nullptr, nullptr, start, bytes,
                                                        nullptr);
                      });
    NUCAPI_ObjectsAdd(
        fill, NU_Established_Partition_Pools, NU_Partition_Pool_Pointers, NUC_MAP_PARTITION_POOL,
        [](NU_PARTITION_POOL* pool, CHAR* name, VOID** start, UNSIGNED* bytes) {
            return NU_Partition_Pool_Information(pool, name, start, bytes, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
        });
    NUCAPI_ObjectsAdd(fill, NU_Established_Pipes, NU_Pipe_Pointers, NUC_MAP_PIPE,
                      [](NU_PIPE* pipe, CHAR* name, VOID** start, UNSIGNED* bytes) {
                          return NU_Pipe_Information(pipe, name, start, bytes, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr);
                      });
    // A queue's size is counted in words; the map shows the bytes of its area.
    NUCAPI_ObjectsAdd(fill, NU_Established_Queues, NU_Queue_Pointers, NUC_MAP_QUEUE,
                      [](NU_QUEUE* queue, CHAR* name, VOID** start, UNSIGNED* bytes) {
                          // Example: a queue of 100 words, with a 4-byte UNSIGNED, shows as 400
                          // bytes.
                          UNSIGNED words = 0;
                          STATUS status =
                              NU_Queue_Information(queue, name, start, &words, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
                          *bytes = words * sizeof(UNSIGNED);
                          return status;
                      });
}

} // namespace

u16 NUC_OptionGet(const char* name, char* value, u16 length) {
    if (name == nullptr || value == nullptr || length == 0) {
        return NUC_INVALID_PARAMETERS;
    }
    const size_t name_length = std::strlen(name);
    if (name_length > NUCAPI_OPTION_NAME_MAX) {
        return NUC_OPTION_TOO_LONG;
    }

    // The first argument that names the option decides; "-name" alone has
    // no value, "-name=..." gives the text after the first "=".
    for (int i = 1; i < HOST_ArgCount(); ++i) {
        const char* argument = HOST_Arg(i);
        // This is only a prefix check. With name "log", both "-log=1" and "-logfile=x" pass it.
        // The checks on `rest` then tell them apart, and "-logfile=x" is skipped.
        if (argument[0] != '-' || std::strncmp(argument + 1, name, name_length) != 0) {
            continue;
        }
        const char* rest = argument + 1 + name_length;
        // An argument of just "-log" returns an empty value and NUC_OPTION_NO_VALUE at once, even
        // when a later argument gives "-log=1".
        if (*rest == '\0') {
            value[0] = '\0';
            return NUC_OPTION_NO_VALUE;
        }
        if (*rest != '=') {
            continue;
        }
        const char* text = rest + 1;
        const size_t text_length = std::strlen(text);
        // The value needs text_length bytes plus a terminator. Example: "-log=abc" with length 3
        // gives "ab" and NUC_BUFFER_TOO_SMALL. With length 4 it gives "abc" and 0.
        if (text_length >= length) {
            std::memcpy(value, text, length - 1u);
            value[length - 1] = '\0';
            return NUC_BUFFER_TOO_SMALL;
        }
        std::memcpy(value, text, text_length + 1);
        return 0;
    }
    // This is also the result when no argument after the first starts with "-" followed by the
    // name.
    return NUC_OPTION_NOT_FOUND;
}

// Passes every argument straight through to NU_Task_Information and returns its status.
STATUS NUC_TaskInformationGet(NU_TASK* task, CHAR* name, DATA_ELEMENT* status,
                              UNSIGNED* scheduled_count, OPTION* priority, OPTION* preempt,
                              UNSIGNED* time_slice, VOID** stack_base, UNSIGNED* stack_size,
                              UNSIGNED* minimum_stack) {
    return NU_Task_Information(task, name, status, scheduled_count, priority, preempt, time_slice,
                               stack_base, stack_size, minimum_stack);
}

// Passes every argument straight through to NU_HISR_Information.
STATUS NUC_HisrInformationGet(NU_HISR* hisr, CHAR* name, UNSIGNED* scheduled_count,
                              DATA_ELEMENT* priority, VOID** stack_base, UNSIGNED* stack_size,
                              UNSIGNED* minimum_stack) {
    return NU_HISR_Information(hisr, name, scheduled_count, priority, stack_base, stack_size,
                               minimum_stack);
}

u16 NUC_ObjectCountGet(u16* count) {
    if (count == nullptr) {
        return NUC_INVALID_PARAMETERS;
    }
    // Counts the same five kinds the memory map lists; memory pools are not counted. Example: 6
    // tasks, 2 HISRs, 3 partition pools, 1 pipe and 4 queues give 16.
    const UNSIGNED total = NU_Established_Tasks() + NU_Established_HISRs() +
                           NU_Established_Partition_Pools() + NU_Established_Pipes() +
                           NU_Established_Queues();
    *count = static_cast<u16>(total);
    return 0;
}

u16 NUC_MemoryMapBuild(NucMemoryMapEntry* table, u16 table_size, u16* entries) {
    if (table == nullptr || entries == nullptr) {
        return NUC_INVALID_PARAMETERS;
    }
    *entries = 0;
    u16 count = 0;
    // Its status is not read, because it fails only on a null pointer.
    NUC_ObjectCountGet(&count);
    // The check comes before any fill, so a table that is too short gets no entries at all.
    // Objects created after this count are still bounded by table_size during the fill.
    if (table_size < count) {
        return NUC_MAP_TABLE_TOO_SMALL;
    }

    NucMapFill fill = {table, table_size, 0};
    NUCAPI_ObjectsAddAll(&fill);
    // Sorts by ascending start address. The sort is stable, so entries with equal starts keep the
    // order in which their kinds were added.
    std::stable_sort(
        table, table + fill.used,
        [](const NucMemoryMapEntry& a, const NucMemoryMapEntry& b) { return a.start < b.start; });
    *entries = fill.used;
    return 0;
}
