// NUC: kernel support, the system memory pool and the start-up phase flag
// (subsystem id 14). The memory functions UTL_BufferAlloc, UTL_BufferFalloc
// and UTL_BufferFree are declared in framework/utl/utl.h.
#pragma once

#include "framework/mop/mop.h"
#include "host/kernel.h"
#include "host/types.h"

inline constexpr u32 NUC_SYSMEM_BYTES = 512000;

// Status codes of group 14.
inline constexpr u16 NUC_INVALID_PARAMETERS = 34400;
inline constexpr u16 NUC_OPTION_NOT_FOUND = 34401;
inline constexpr u16 NUC_OPTION_NO_VALUE = 34402;
inline constexpr u16 NUC_BUFFER_TOO_SMALL = 34403;
inline constexpr u16 NUC_OPTION_TOO_LONG = 34404;
inline constexpr u16 NUC_MAP_TABLE_TOO_SMALL = 34405;

void NUC_Initialize(void* first_free);
void NUC_LateInitialize();
bool NUC_InitPhaseQuery();
u16 NUC_InterruptsDisable();
void NUC_InterruptsRestore(u16 previous);
u16 NUC_OptionGet(const char* name, char* value, u16 length);

// The system pool "SYSMEM" (for the memory functions of UTL).
NU_MEMORY_POOL* NUC_SystemPoolGet();

// Fronts of the kernel's task and HISR information services: the same
// arguments (any output may be null), the kernel's status.
STATUS NUC_TaskInformationGet(NU_TASK* task, CHAR* name, DATA_ELEMENT* status,
                              UNSIGNED* scheduled_count, OPTION* priority, OPTION* preempt,
                              UNSIGNED* time_slice, VOID** stack_base, UNSIGNED* stack_size,
                              UNSIGNED* minimum_stack);
STATUS NUC_HisrInformationGet(NU_HISR* hisr, CHAR* name, UNSIGNED* scheduled_count,
                              DATA_ELEMENT* priority, VOID** stack_base, UNSIGNED* stack_size,
                              UNSIGNED* minimum_stack);

// One entry of the memory map: name of at most 8 characters plus terminator.
struct NucMemoryMapEntry {
    char name[9];
    u32 kind; // 1 "SYS Stack", 2 "Task Stack", 3 "HISR Stack", 4 "Par Pool", 5 "Pipe", 6 "Queue"
    uword start;
    u32 size;
};
inline constexpr u32 NUC_MAP_SYS_STACK = 1;
inline constexpr u32 NUC_MAP_TASK_STACK = 2;
inline constexpr u32 NUC_MAP_HISR_STACK = 3;
inline constexpr u32 NUC_MAP_PARTITION_POOL = 4;
inline constexpr u32 NUC_MAP_PIPE = 5;
inline constexpr u32 NUC_MAP_QUEUE = 6;

u16 NUC_ObjectCountGet(u16* count);
u16 NUC_MemoryMapBuild(NucMemoryMapEntry* table, u16 table_size, u16* entries);

// The "memory" console block, and the listings its handlers print.
void NUCMOP_CommandsRegister();
void NUCMOP_UsagePrint(MopCmdContext context);
void NUCMOP_StacksPrint(MopCmdContext context, bool sorted);
void NUCMOP_QueuesPrint(MopCmdContext context);
void NUCMOP_PoolsPrint(MopCmdContext context);
void NUCMOP_PartitionsPrint(MopCmdContext context);
void NUCMOP_PipesPrint(MopCmdContext context);
void NUCMOP_MapPrint(MopCmdContext context);
