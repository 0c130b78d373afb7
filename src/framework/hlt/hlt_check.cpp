// The check elements: board temperature, message and RCON buffer pools, and
// the task and HISR stacks. Each low resource is reported once.

#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/hlt/hlt.h"
#include "framework/hlt/hlt_private.h"
#include "framework/msg/msg.h"
#include "workstation/rif/rif.h"

namespace {

// The percentage of a stack that must stay free; a stack with less free space is reported low.
constexpr u32 HLTCHECK_STACK_PERCENT = 30;
constexpr const char* HLTCHECK_POOL_TEXT = "Resource Pool Low";

// Allocates `count` zeroed elements of `size` bytes from the system pool.
void* HLTCHECK_Table(UNSIGNED count, u32 size) {
    void* block = nullptr;
    // A count of 0 still asks for one element, so nullptr only means that the allocation failed.
    UTL_BufferFalloc(&block, static_cast<u32>(count == 0 ? 1 : count) * size, 0, 0);
    return block;
}

void HLTCHECK_StacksCount() {
    g_hlt.task_count = NU_Established_Tasks();
    g_hlt.hisr_count = NU_Established_HISRs();
    g_hlt.tasks = static_cast<NU_TASK**>(HLTCHECK_Table(g_hlt.task_count, sizeof(NU_TASK*)));
    g_hlt.hisrs = static_cast<NU_HISR**>(HLTCHECK_Table(g_hlt.hisr_count, sizeof(NU_HISR*)));
    g_hlt.task_resources =
        static_cast<HltResource*>(HLTCHECK_Table(g_hlt.task_count, sizeof(HltResource)));
    g_hlt.hisr_resources =
        static_cast<HltResource*>(HLTCHECK_Table(g_hlt.hisr_count, sizeof(HltResource)));
    // Any failed allocation zeroes both counts, so HLT_StackCheck loops over nothing; if tasks
    // itself is nullptr, the counting is tried again at the next check.
    if (g_hlt.tasks == nullptr || g_hlt.hisrs == nullptr || g_hlt.task_resources == nullptr ||
        g_hlt.hisr_resources == nullptr) {
        g_hlt.task_count = 0;
        g_hlt.hisr_count = 0;
        return;
    }
    // The arrays are sized from the established counts, and the pointer calls return how many
    // entries they filled, which then becomes the loop bound.
    g_hlt.task_count = NU_Task_Pointers(g_hlt.tasks, g_hlt.task_count);
    g_hlt.hisr_count = NU_HISR_Pointers(g_hlt.hisrs, g_hlt.hisr_count);
    for (UNSIGNED i = 0; i < g_hlt.task_count; ++i) {
        g_hlt.task_resources[i].threshold = HLTCHECK_STACK_PERCENT;
    }
    for (UNSIGNED i = 0; i < g_hlt.hisr_count; ++i) {
        g_hlt.hisr_resources[i].threshold = HLTCHECK_STACK_PERCENT;
    }
}

} // namespace

u16 HLT_ResourceCheck(HltResource* resource, u32 total, u32 remaining, const char* name,
                      const char* text) {
    // Once reported, a resource stays silent for good, and a zero total is skipped so that nothing
    // is divided by zero.
    if (resource->reported != 0 || total == 0) {
        return 0;
    }
    // The 64-bit product keeps remaining*100 from overflowing; e.g. 50 of 200 remaining is 25%,
    // which is below a threshold of 30, so the resource is printed once and HLT_RESOURCE_LOW is
    // returned.
    const u32 percent = static_cast<u32>(static_cast<u64>(remaining) * 100 / total);
    if (percent >= resource->threshold) {
        return 0;
    }
    VBS_Printf(HLT_SERVICE, "%s:  %s - %u%% remaining\n", name, text,
               static_cast<unsigned>(percent));
    resource->reported = 1;
    return HLT_RESOURCE_LOW;
}

u16 HLT_BoardTemperatureCheck(u16 id, u32, u32) {
    u16 status = 0;
    s16 temperature = 0;
    const u16 result = MCE_BoardTempStatusGet(&status, &temperature);
    HLT_HealthEntry* entry = HLT_EntryFind(id);
    if (entry != nullptr) {
        // The reading goes through s32 so a negative temperature keeps its sign in the u32 value;
        // it is stored even when the read failed.
        entry->value = static_cast<u32>(static_cast<s32>(temperature));
    }
    if (result != 0) {
        return result;
    }
    // Status 1 is normal, and 2 and 3 map to the high and maximum codes; any other value restarts
    // warm.
    switch (status) {
    case 1:
        return 0;
    case 2:
        return HLT_TEMPERATURE_HIGH;
    case 3:
        return HLT_TEMPERATURE_MAXIMUM;
    default:
        ERR_FatalError(HLT_INTERNAL_ERROR, ERR_RESTART_WARM, "Unknown Temperature Status Detected");
    }
}

u16 HLT_PoolCheck(u16, u32, u32) {
    u16 result = 0;
    // Every pool is checked even after one is found low; any nonzero status becomes the result.
    auto low = [&result](u16 status) {
        if (status != 0) {
            result = status;
        }
    };
    MsgPoolInfo pools = {};
    if (MSG_PoolInfoGet(&pools) == 0) {
        low(HLT_ResourceCheck(&g_hlt.messages, pools.msg_total, pools.msg_low, "MSG Messages",
                              HLTCHECK_POOL_TEXT));
        low(HLT_ResourceCheck(&g_hlt.strings, pools.str_total, pools.str_low, "MSG String",
                              HLTCHECK_POOL_TEXT));
    }
    // The available count, not total minus the use count: the use count is
    // cumulative and would wrap into a false warning.
    u16 total = 0;
    u16 available = 0;
    u16 use_count = 0;
    if (RIF_PoolInfoGet(&total, &available, &use_count) == 0) {
        low(HLT_ResourceCheck(&g_hlt.buffers, total, available, "RIF Buffers", HLTCHECK_POOL_TEXT));
    }
    return result;
}

u16 HLT_StackCheck(u16, u32, u32) {
    // The task and HISR tables are built on the first stack check, so they hold the tasks and
    // HISRs that exist at that time; ones created later are not watched.
    if (g_hlt.tasks == nullptr) {
        HLTCHECK_StacksCount();
    }
    u16 result = 0;
    // One name buffer is filled by each information call and used as the name in the report.
    CHAR name[NU_MAX_NAME + 1] = {};
    for (UNSIGNED i = 0; i < g_hlt.task_count; ++i) {
        DATA_ELEMENT state = 0;
        UNSIGNED scheduled = 0;
        OPTION priority = 0;
        OPTION preempt = 0;
        UNSIGNED slice = 0;
        VOID* base = nullptr;
        UNSIGNED size = 0;
        UNSIGNED minimum = 0;
        // A stack that was already reported is skipped before the information call, and a failed
        // call skips that task.
        if (g_hlt.task_resources[i].reported != 0 ||
            NU_Task_Information(g_hlt.tasks[i], name, &state, &scheduled, &priority, &preempt,
                                &slice, &base, &size, &minimum) != NU_SUCCESS) {
            continue;
        }
        // The stack size is the total and the minimum free stack the kernel reports is the
        // remainder, so the percentage is the stack's lowest free share.
        if (HLT_ResourceCheck(&g_hlt.task_resources[i], static_cast<u32>(size),
                              static_cast<u32>(minimum), name, "Task stack resource low") != 0) {
            result = HLT_RESOURCE_LOW;
        }
    }
    for (UNSIGNED i = 0; i < g_hlt.hisr_count; ++i) {
        UNSIGNED scheduled = 0;
        DATA_ELEMENT priority = 0;
        VOID* base = nullptr;
        UNSIGNED size = 0;
        UNSIGNED minimum = 0;
        if (g_hlt.hisr_resources[i].reported != 0 ||
            NU_HISR_Information(g_hlt.hisrs[i], name, &scheduled, &priority, &base, &size,
                                &minimum) != NU_SUCCESS) {
            continue;
        }
        if (HLT_ResourceCheck(&g_hlt.hisr_resources[i], static_cast<u32>(size),
                              static_cast<u32>(minimum), name, "HISR stack resource low") != 0) {
            result = HLT_RESOURCE_LOW;
        }
    }
    return result;
}
