// Image groups of the workstation: Group Start, Group End and Query Group Avail. A group reserves
// one image-control task for each of its images; an Img Start of one of its image ids uses that
// task.

#include "framework/err/err.h"
#include "framework/vbs/vbs.h"
#include "workstation/gim/gim_private.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"

namespace {

// Both levels use the GIM subsystem id; the customer level carries the group start and end
// reports, the debug level only the reservation hit in GIMCORE_GroupImageFind.
constexpr VbsMsgId GIMGROUP_CUSTOMER = VBS_CUSTOMER | GIM_SUBSYSTEM_ID;
constexpr VbsMsgId GIMGROUP_DEBUG = VBS_DEBUG | GIM_SUBSYSTEM_ID;

// Bytes of one group entry: {u16 image id, u8 head, u8 plate}.
constexpr u16 GIMGROUP_ENTRY_BYTES = 4;

// The record of a started group, or G.
u8 GIMGROUP_Find(u16 group_id) {
    // Free records (id 0) are searched too, so a look-up of 0 returns the first free record; a
    // miss returns group_count, which callers test with "< g_gim.group_count".
    for (u8 g = 0; g < g_gim.group_count; ++g) {
        if (g_gim.groups[g].group_id == group_id)
            return g;
    }
    return g_gim.group_count;
}

// The answer of Group Start and Group End is a single byte giving the number of group records
// still free.
void GIMGROUP_FreeAnswer(u8 handle, u8 free_groups) {
    GIMCORE_Answer(handle, &free_groups, 1);
}

// The entries of a group must lie inside the message's data.
u16 GIMGROUP_EntriesCheck(u8 images, u8 entry_size, u16 offset, u16 message_length) {
    // With no images nothing is read, so offset and entry size are not checked.
    if (images == 0)
        return 0;
    // Offsets count from the start of the message buffer, header included, so an offset inside the
    // header would read header bytes as an entry; an entry size below 4 would overlap entries.
    if (entry_size < GIMGROUP_ENTRY_BYTES || offset < RIF_BUFFER_HEADER_BYTES)
        return RIF_ERR_INVALID_PARAMETER;
    // Only the first 4 bytes of the last entry are read, so its full entry size need not fit; e.g.
    // 3 images of 6 bytes at offset 10 end at 10 + 2*6 + 4 = 26, which must not exceed the message
    // length. The sum is taken in u32 so it cannot wrap.
    const u32 end = offset + static_cast<u32>(images - 1) * entry_size + GIMGROUP_ENTRY_BYTES;
    return end > message_length ? RIF_ERR_INVALID_PARAMETER : 0;
}

} // namespace

// Called by Img Start: an image id that a started group lists takes that group's reserved task
// instead of reserving a new one; true with *task set on the first match, false leaves *task
// untouched.
bool GIMCORE_GroupImageFind(u16 image_id, u8* task) {
    for (u8 g = 0; g < g_gim.group_count; ++g) {
        const GimGroup& group = g_gim.groups[g];
        if (group.group_id == 0)
            continue;
        for (u8 i = 0; i < group.images; ++i) {
            if (group.image_ids[i] == image_id) {
                *task = group.entries[i].task;
                VBS_Printf(GIMGROUP_DEBUG,
                           "Image ID already reserved by group command ( task %u )\n",
                           static_cast<unsigned>(*task));
                return true;
            }
        }
    }
    return false;
}

// The id is cleared in every started group that lists it, but the group keeps its reserved task
// and its image count; later look-ups of the id no longer reach that task.
void GIMCORE_GroupImageRemove(u16 image_id) {
    for (u8 g = 0; g < g_gim.group_count; ++g) {
        GimGroup& group = g_gim.groups[g];
        for (u8 i = 0; group.group_id != 0 && i < group.images; ++i) {
            if (group.image_ids[i] == image_id) {
                group.image_ids[i] = 0;
                VBS_Printf(GIMGROUP_CUSTOMER, "Image ID ( %u ) removed from group ( %u )\n",
                           static_cast<unsigned>(image_id), static_cast<unsigned>(group.group_id));
            }
        }
    }
}

// Request fields: group id (2 bytes, big-endian), image count, entry size, and the entries' offset
// from the start of the message buffer.
void GIMCORE_CB_GroupStart(u8 handle) {
    if (WMD_IsServiceLockout()) {
        WMD_CommandErrorSend(handle, GIM_ERR_LOCKOUT);
        return;
    }
    u8* data = nullptr;
    u16 length = 0;
    if (!GIMCORE_RequestGet(handle, 5, &data, &length))
        return;
    const u16 group_id = static_cast<u16>(data[0] << 8 | data[1]);
    const u8 images = data[2];
    const u8 entry_size = data[3];
    const u16 offset = data[4];
    // The offset is measured from the buffer start, so entries are addressed from before the data
    // pointer.
    const u8* message = data - RIF_BUFFER_HEADER_BYTES;
    // g starts at group_count, meaning no record, so a refusal before a record is taken leaves
    // group null and nothing to roll back.
    u8 g = g_gim.group_count;
    u8 reserved = 0;
    // Id 0 marks a free record, and a second group under a started id could not be ended.
    u16 result =
        group_id == 0 || GIMGROUP_Find(group_id) < g_gim.group_count ? GIM_ERR_GROUP_ID : 0;
    if (result == 0) {
        g = GIMGROUP_Find(0);
        if (g >= g_gim.group_count)
            result = GIM_ERR_NO_GROUP;
    }
    GimGroup* group = nullptr;
    if (result == 0) {
        group = &g_gim.groups[g];
        // The record is claimed here, before the count and entry checks, so any later failure must
        // release it in the rollback below.
        group->group_id = group_id;
        group->images = 0;
        if (images > g_gim.group_images)
            result = GIM_ERR_GROUP_TOO_MANY;
    }
    if (result == 0)
        result = GIMGROUP_EntriesCheck(images, entry_size, offset,
                                       static_cast<u16>(length + RIF_BUFFER_HEADER_BYTES));
    if (result == 0) {
        VBS_Printf(GIMGROUP_CUSTOMER, "Group Start with %u Images ( GroupID %d ):\n",
                   static_cast<unsigned>(images), static_cast<int>(group_id));
        // One image-control task is reserved per image; reserved counts them so a failure part way
        // frees exactly those.
        for (u8 i = 0; i < images && result == 0; ++i) {
            u8 task = 0;
            result = MIC_TaskReserve(&task);
            if (result != 0)
                break;
            ++reserved;
            const u8* entry = message + offset + i * entry_size;
            const u16 image_id = static_cast<u16>(entry[0] << 8 | entry[1]);
            const u8 head = entry[2];
            const u8 plate = entry[3];
            group->image_ids[i] = image_id;
            group->entries[i] = {task, 0, 0};
            // images follows the reservations, so the record never lists more entries than it
            // holds tasks.
            group->images = reserved;
            // Head and plate must both be non-zero; otherwise the entry's task is already reserved
            // and counted, and the error ends the loop and goes to the rollback.
            if (head != 0 && plate != 0) {
                group->entries[i].head_id = head;
                group->entries[i].plate_id = plate;
                VBS_Printf(GIMGROUP_CUSTOMER, "  Image %u: Index %u, Head %u, Plate %u, ID %u\n",
                           static_cast<unsigned>(i), static_cast<unsigned>(task),
                           static_cast<unsigned>(head), static_cast<unsigned>(plate),
                           static_cast<unsigned>(image_id));
            } else {
                VBS_Printf(GIMGROUP_CUSTOMER, "Invalid group parameter: Head %u, Plate %u\n",
                           static_cast<unsigned>(head), static_cast<unsigned>(plate));
                result = GIM_ERR_GROUP_PARAM;
            }
        }
    }
    if (result == 0)
        result = MIC_GroupStart(g, images, group->entries);
    if (result == 0) {
        GIMCORE_SystemStatusActive();
        // The free count is taken before this group is counted active: with 4 records and 1 active
        // the answer is 4 - 1 - 1 = 2, then active becomes 2.
        GIMGROUP_FreeAnswer(handle, static_cast<u8>(g_gim.group_count - g_gim.active_groups - 1));
        ++g_gim.active_groups;
        VBS_Printf(GIMGROUP_CUSTOMER, "Group Start was successful\n");
        return;
    }
    VBS_Printf(GIMGROUP_CUSTOMER, "*** Group Start Failed! ( %u='%s' )\n",
               static_cast<unsigned>(ERR_ParamErrorCodeGet(result)), GIMCORE_ErrorDescGet(result));
    WMD_CommandErrorSend(handle, result);
    // Rollback frees each task this call reserved, clears their ids and returns the record to free
    // (id 0).
    if (group != nullptr) {
        for (u8 i = 0; i < reserved; ++i) {
            MIC_TaskFree(group->entries[i].task);
            group->image_ids[i] = 0;
        }
        group->images = 0;
        group->group_id = 0;
    }
}

void GIMCORE_CB_GroupEnd(u8 handle) {
    u8* data = nullptr;
    u16 length = 0;
    if (!GIMCORE_RequestGet(handle, 2, &data, &length))
        return;
    const u16 group_id = static_cast<u16>(data[0] << 8 | data[1]);
    VBS_Printf(GIMGROUP_CUSTOMER, "Group End: GroupID=%d\n", static_cast<int>(group_id));
    // Id 0 is forced to not-found, since it would otherwise match a free record.
    const u8 g = group_id == 0 ? g_gim.group_count : GIMGROUP_Find(group_id);
    u16 result = g < g_gim.group_count ? MIC_GroupEnd(g) : GIM_ERR_GROUP_ID;
    if (result != 0) {
        VBS_Printf(GIMGROUP_CUSTOMER, "*** Group End Failed! ( %u='%s' )\n",
                   static_cast<unsigned>(ERR_ParamErrorCodeGet(result)),
                   GIMCORE_ErrorDescGet(result));
        WMD_CommandErrorSend(handle, result);
        return;
    }
    // The decrement stops at zero so the active count cannot wrap.
    if (g_gim.active_groups > 0)
        --g_gim.active_groups;
    GimGroup& group = g_gim.groups[g];
    group.group_id = 0;
    group.images = 0;
    // The free count is taken after the decrement, so it includes the record just released.
    GIMGROUP_FreeAnswer(handle, static_cast<u8>(g_gim.group_count - g_gim.active_groups));
    VBS_Printf(GIMGROUP_CUSTOMER, "Group End was successful\n");
    GIMCORE_SystemStatusReady();
}

void GIMCORE_CB_QueryGroupAvail(u8 handle) {
    // Answers 1 or 0, whether any group record is free, not how many.
    const u8 available = g_gim.group_count > g_gim.active_groups ? 1 : 0;
    GIMCORE_Answer(handle, &available, 1);
}
