// Status groups: registration, member evaluation, group resolution, look-ups
// and masks.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "board/mce/mce.h"
#include "framework/nuc/nuc.h"
#include "framework/sst/sst.h"
#include "framework/sst/sst_private.h"
#include "framework/utl/utl.h"

namespace {

constexpr u16 SSTAPI_MEMBER_GROWTH = 4;
constexpr u16 SSTAPI_GROUP_GROWTH = 8;

// Registration problems go to the process console: the operator console is
// not running yet.
void SSTAPI_Say(const char* format, ...) {
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    MCE_TextPrint(line);
}

// A zero-filled block of the system pool, or null.
void* SSTAPI_Allocate(u32 bytes) {
    void* block = nullptr;
    // A request for zero bytes asks the pool for one, so a table with no rows still gets a
    // non-null block.
    if (UTL_BufferFalloc(&block, bytes == 0 ? 1 : bytes, 0, 0) != 0) {
        return nullptr;
    }
    return block;
}

// Grows an array of `count` elements of `size` bytes to `capacity` + `growth`.
bool SSTAPI_Grow(void** array, u16 count, u16* capacity, u16 growth, u32 size) {
    // The array grows only when it is full. At count 4 and capacity 4 with growth 4, a block of 8
    // elements is allocated, the 4 existing elements are copied, and the old block is freed. On
    // allocation failure the old array and capacity stay as they were.
    if (count < *capacity) {
        return true;
    }
    void* bigger = SSTAPI_Allocate(size * (*capacity + growth));
    if (bigger == nullptr) {
        return false;
    }
    if (*array != nullptr) {
        std::memcpy(bigger, *array, size * count);
        UTL_BufferFree(*array);
    }
    *array = bigger;
    *capacity = static_cast<u16>(*capacity + growth);
    return true;
}

u16 SSTAPI_FlagFindExact(const char* name) {
    for (u16 i = 0; i < g_sst.flag_count; ++i) {
        // This match is case-sensitive and is used at registration. SST_FlagFind and SST_GroupFind
        // compare without regard to case.
        if (std::strcmp(g_sst.flags[i].descriptor->io_name, name) == 0) {
            return i;
        }
    }
    return SST_NONE;
}

// Checks one member row against its flag; 0 or the row's error code.
u16 SSTAPI_MemberCheck(const PRD_StatusGroupMember& row, u16 flag) {
    u16 result = 0;
    const u32 kind = g_sst.flags[flag].descriptor->kind;
    // The kind check and the range checks exclude each other. The order check runs after them, so
    // an order of 0 replaces any earlier code with SST_INVALID_ORDER.
    if (kind < SST_KIND_INPUT || kind > SST_KIND_ANALOG) {
        SSTAPI_Say("SST: Invalid I/O type %lu\n", static_cast<unsigned long>(kind));
        result = SST_INVALID_IO_TYPE;
    } else if (kind != SST_KIND_ANALOG && row.high > 1) {
        SSTAPI_Say("SST: Invalid digital range:  %lu must be 0 or 1\n",
                   static_cast<unsigned long>(row.high));
        result = SST_INVALID_DIGITAL_VALUE;
    } else if (kind == SST_KIND_ANALOG && row.high < row.low) {
        SSTAPI_Say("SST: Invalid analog range:  %lu not less than %lu\n",
                   static_cast<unsigned long>(row.low), static_cast<unsigned long>(row.high));
        result = SST_INVALID_ANALOG_RANGE;
    }
    if (row.order == 0) {
        SSTAPI_Say("SST: Invalid priority level %lu\n", static_cast<unsigned long>(row.order));
        result = SST_INVALID_ORDER;
    }
    return result;
}

void SSTAPI_Notify(SST_StatusGroup* group) {
    if (group->callback != nullptr) {
        group->callback(group);
    }
}

u16 SSTAPI_MemberState(const SST_FlagEntry& flag, const SST_FlagMember& member) {
    // A masked flag makes every member watching it healthy. An analog member is healthy within
    // low..high inclusive, and a digital member only when the value equals high.
    if (flag.mask != 0) {
        return 0;
    }
    if (flag.descriptor->kind == SST_KIND_ANALOG) {
        return flag.last_value < member.low || flag.last_value > member.high ? member.code : 0;
    }
    return flag.last_value == member.high ? 0 : member.code;
}

} // namespace

bool SSTAPI_ListBuild() {
    // The list is built once, on the first registration; later calls return at once.
    if (g_sst.flags != nullptr) {
        return true;
    }
    u16 count = 0;
    while (SstFlagTable[count].kind != 0) {
        ++count;
    }
    g_sst.flags = static_cast<SST_FlagEntry*>(SSTAPI_Allocate(sizeof(SST_FlagEntry) * count));
    if (g_sst.flags == nullptr) {
        return false;
    }
    g_sst.flag_count = count;
    g_sst.periodic_head = SST_NONE;
    u16* link = &g_sst.periodic_head;
    for (u16 i = 0; i < count; ++i) {
        SST_FlagEntry& f = g_sst.flags[i];
        f.descriptor = &SstFlagTable[i];
        // Each flag's first countdown is half its period. Output and analog flags are chained into
        // the periodic list in table order through the next_periodic fields; input flags are left
        // out of it.
        f.countdown = f.descriptor->period / 2;
        f.next_periodic = SST_NONE;
        if (f.descriptor->kind == SST_KIND_OUTPUT || f.descriptor->kind == SST_KIND_ANALOG) {
            *link = i;
            link = &f.next_periodic;
        }
    }
    return true;
}

u16 SST_StatusGroupRegister(const char* name, const PRD_StatusGroupMember* members,
                            SST_StatusGroup** handle) {
    // Checks run in a fixed order: the start-up phase, then null arguments, then the flag list.
    // Each returns before the handle is written.
    if (!NUC_InitPhaseQuery()) {
        SSTAPI_Say("SST: Cannot register '%s' after initialization\n", name != nullptr ? name : "");
        return SST_REGISTER_TOO_LATE;
    }
    if (name == nullptr || members == nullptr || handle == nullptr) {
        SSTAPI_Say("SST: NULL parameter given to SST_StatusGroupRegister\n");
        return SST_INVALID_PARAMETER;
    }
    if (!SSTAPI_ListBuild()) {
        return SST_INTERNAL_ERROR;
    }
    u16 rows = 0;
    while (members[rows].io_name != nullptr) {
        ++rows;
    }
    auto* group = static_cast<SST_StatusGroup*>(SSTAPI_Allocate(sizeof(SST_StatusGroup)));
    auto* positions =
        static_cast<SST_MemberPosition*>(SSTAPI_Allocate(sizeof(SST_MemberPosition) * rows));
    if (group == nullptr || positions == nullptr) {
        return SST_INTERNAL_ERROR;
    }
    *group = {name, members, 0, SST_NONE, SST_NONE, SST_NONE, nullptr, 0, positions};
    u16 result = 0;
    for (u16 r = 0; r < rows; ++r) {
        const PRD_StatusGroupMember& row = members[r];
        const u16 flag = SSTAPI_FlagFindExact(row.io_name);
        if (flag == SST_NONE) {
            SSTAPI_Say("SST: Could not find I/O '%s'\n", row.io_name);
            result = SST_IO_NOT_FOUND;
            // A row whose flag is missing is skipped and leaves no position. The other rows are
            // still attached, so member_count can be less than rows.
            continue;
        }
        const u16 check = SSTAPI_MemberCheck(row, flag);
        if (check != 0) {
            // A row that fails its check is still attached to its flag. Only the group's listing
            // depends on the result.
            result = check;
        }
        SST_FlagEntry& f = g_sst.flags[flag];
        if (!SSTAPI_Grow(reinterpret_cast<void**>(&f.members), f.member_count, &f.member_capacity,
                         SSTAPI_MEMBER_GROWTH, sizeof(SST_FlagMember))) {
            return SST_INTERNAL_ERROR;
        }
        f.members[f.member_count] = {row.low, row.high, 0, row.order, row.code, group};
        group->positions[group->member_count++] = {flag, f.member_count++};
        // Seeds the flag's value with the middle of the row's range, for example 200 for low 100
        // and high 300. The last row attached to a flag sets it.
        f.last_value = (row.high + row.low) / 2;
    }
    *handle = group;
    // A group with any row error gets its handle but is not listed, so SST_GroupFind cannot find
    // it.
    if (result == 0) {
        if (!SSTAPI_Grow(reinterpret_cast<void**>(&g_sst.groups), g_sst.group_count,
                         &g_sst.group_capacity, SSTAPI_GROUP_GROWTH, sizeof(SST_StatusGroup*))) {
            return SST_INTERNAL_ERROR;
        }
        g_sst.groups[g_sst.group_count++] = group;
    }
    return result;
}

u16 SST_StatusGroupCallbackSet(SST_StatusGroup* handle, SstGroupCallback callback) {
    if (handle == nullptr) {
        return SST_INVALID_HANDLE;
    }
    // A null callback is refused, so a callback once set cannot be cleared through this call.
    if (callback == nullptr) {
        return SST_INVALID_PARAMETER;
    }
    handle->callback = callback;
    return 0;
}

u16 SST_StatusGroupInfoGet(SST_StatusGroup* handle, SST_StatusGroupInfo* info) {
    if (handle == nullptr) {
        return SST_INVALID_HANDLE;
    }
    // The info is filled only while the group is failing. A digital flag gets zeros for low, high
    // and value.
    if (handle->code != 0 && info != nullptr && handle->flag < g_sst.flag_count) {
        const SST_FlagEntry& f = g_sst.flags[handle->flag];
        *info = {f.descriptor->kind, f.descriptor->description, f.descriptor->io_name, 0, 0, 0};
        if (f.descriptor->kind == SST_KIND_ANALOG) {
            const SST_FlagMember& m = f.members[handle->member];
            info->low = m.low;
            info->high = m.high;
            info->value = f.last_value;
        }
    }
    return handle->code;
}

u16 SST_StatusGroupNameGet(SST_StatusGroup* handle, const char** name) {
    if (handle == nullptr || name == nullptr) {
        return SST_INVALID_PARAMETER;
    }
    *name = handle->name;
    return 0;
}

u16 SST_FlagFind(const char* name, u16* index) {
    for (u16 i = 0; i < g_sst.flag_count; ++i) {
        if (strcasecmp(g_sst.flags[i].descriptor->io_name, name) == 0) {
            *index = i;
            return 0;
        }
    }
    return SST_IO_NOT_FOUND;
}

u16 SST_GroupFind(const char* name, SST_StatusGroup** handle) {
    for (u16 i = 0; i < g_sst.group_count; ++i) {
        if (strcasecmp(g_sst.groups[i]->name, name) == 0) {
            *handle = g_sst.groups[i];
            return 0;
        }
    }
    return SST_GROUP_NOT_REGISTERED;
}

void SST_FlagStatesUpdate(u16 flag, u32 value, u8 mask) {
    SST_FlagEntry& f = g_sst.flags[flag];
    f.last_value = value;
    f.mask = mask;
    for (u16 m = 0; m < f.member_count; ++m) {
        SST_FlagMember& member = f.members[m];
        // Each member's state is compared with its previous one, and only a change is passed to
        // the group. While mask_all_running is set the states change but no group is resolved.
        const u16 state = SSTAPI_MemberState(f, member);
        if (state != member.state) {
            member.state = state;
            if (!g_sst.mask_all_running) {
                SST_GroupResolve(member.group, state, member.order, {flag, m});
            }
        }
    }
}

void SST_GroupRescan(SST_StatusGroup* group) {
    group->code = 0;
    group->order = SST_NONE;
    group->flag = SST_NONE;
    group->member = SST_NONE;
    for (u16 i = 0; i < group->member_count; ++i) {
        const SST_MemberPosition p = group->positions[i];
        const SST_FlagEntry& f = g_sst.flags[p.flag];
        const SST_FlagMember& m = f.members[p.member];
        // Only members of enabled flags count. The lowest order wins, and of equal orders the
        // first position is kept. The callback runs even when the choice did not change.
        if (f.enabled != 0 && m.state != 0 && m.order < group->order) {
            group->code = m.state;
            group->order = m.order;
            group->flag = p.flag;
            group->member = p.member;
        }
    }
    SSTAPI_Notify(group);
}

void SST_GroupResolve(SST_StatusGroup* group, u16 state, u16 order, SST_MemberPosition position) {
    if (state != 0) {
        // A new failure takes over only when the group has none or it is strictly more important.
        // With the current order 3, a failure of order 3 keeps the current member and one of order
        // 2 replaces it.
        if (group->code == 0 || order < group->order) {
            group->code = state;
            group->order = order;
            group->flag = position.flag;
            group->member = position.member;
            SSTAPI_Notify(group);
        }
        return;
    }
    // A member of lower order than the current failure cannot have been
    // failing: say so and keep the current choice.
    if (order < group->order) {
        VBS_Printf(SST_EXPERT, "Internal logic error occurred\n");
        return;
    }
    // A recovery matters only when it is the current failing member; then every member is scanned
    // again to find the next one.
    if (order != group->order || position.flag != group->flag || position.member != group->member) {
        return;
    }
    SST_GroupRescan(group);
}

u32 SST_FlagInputRead(u16 flag) {
    const SST_FlagEntry& f = g_sst.flags[flag];
    if (f.descriptor->kind == SST_KIND_ANALOG) {
        return IOS_GroupValueRead(f.handle);
    }
    return IOS_PointRead(f.handle) ? 1 : 0;
}

u8 SST_FlagBypassGet(u16 flag) {
    const SST_FlagEntry& f = g_sst.flags[flag];
    if (f.descriptor->kind == SST_KIND_ANALOG) {
        return IOS_AnalogBypassGet(f.handle) ? 1 : 0;
    }
    return IOS_PointBypassGet(f.handle) ? 1 : 0;
}

u16 SSTAPI_FlagEnable(u16 flag) {
    if (flag >= g_sst.flag_count) {
        return SST_IO_NOT_FOUND;
    }
    SST_FlagEntry& f = g_sst.flags[flag];
    // Analog flags take a group handle and the others a point handle. The flag is enabled only
    // when IOS returns 0.
    const u16 status = f.descriptor->kind == SST_KIND_ANALOG
                           ? IOS_GroupHandleGet(f.descriptor->io_name, &f.handle, false)
                           : IOS_PointHandleGet(f.descriptor->io_name, &f.handle, false);
    if (status == 0) {
        f.enabled = 1;
    }
    return status;
}

u16 SST_FlagMaskSet(const char* name, u8 mask) {
    u16 flag = 0;
    if (SST_FlagFind(name, &flag) != 0) {
        return SST_IO_NOT_FOUND;
    }
    SST_FlagEntry& f = g_sst.flags[flag];
    // A flag not yet enabled only records the mask. An enabled flag has its bypass changed in IOS
    // first, and its members are updated with a fresh read only when that succeeds.
    if (f.enabled == 0) {
        f.mask = mask;
        return 0;
    }
    const bool analog = f.descriptor->kind == SST_KIND_ANALOG;
    u16 status = 0;
    if (mask != 0) {
        status = analog ? IOS_AnalogBypassSet(f.handle) : IOS_PointBypassSet(f.handle);
    } else {
        status = analog ? IOS_AnalogBypassClear(f.handle) : IOS_PointBypassClear(f.handle);
    }
    if (status != 0) {
        return status;
    }
    SST_FlagStatesUpdate(flag, SST_FlagInputRead(flag), mask);
    return 0;
}

void SST_IoChangeNotify(const char* name, u16 bypassed) {
    for (u16 i = 0; i < g_sst.flag_count; ++i) {
        SST_FlagEntry& f = g_sst.flags[i];
        if (name != nullptr && strcasecmp(f.descriptor->io_name, name) != 0) {
            continue;
        }
        // Disabled flags only record whether they are bypassed. Enabled flags are evaluated only
        // after initialized is set.
        if (f.enabled == 0) {
            f.mask = static_cast<u8>(bypassed != 0);
        } else if (g_sst.initialized) {
            SST_FlagStatesUpdate(i, SST_FlagInputRead(i), static_cast<u8>(bypassed != 0));
        }
    }
}

void SST_ScanHold() {
    // Only the flag is set here; nothing else in this document reads it.
    g_sst.hold = true;
}

void SST_ScanRelease() {
    g_sst.hold = false;
}

void SST_ScanStatisticsGet(SST_ScanStatistics* statistics) {
    *statistics = g_sst.statistics;
}
