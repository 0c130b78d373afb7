// Look-ups by name, reads and writes through handles, input events, bypasses
// and their record in the store.

#include <strings.h>

#include <cstring>

#include "board/ios/ios.h"
#include "board/ios/ios_private.h"
#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/prm/prm.h"
#include "framework/sst/sst.h"
#include "framework/stg/stg.h"
#include "framework/vbs/vbs.h"

namespace {

// Resolves names to handles, reads and writes the shared group images in g_ios, and sets, clears
// and stores bypasses. Names are matched in any case against the static IosPointTable and
// IosGroupTable. A handle holds a point index and its group index, and each handle-taking call
// checks only the index it uses. A bypass change updates the group's bypass word and calls the
// optional hook only when the state really flips. It then copies every word into bypass_buffer,
// writes that record to the store, and notifies the status service. IOSAPI_BypassLoad fills
// bypass_buffer once at start-up.
bool IOSAPI_PointValid(IosPointHandle handle) {
    return handle.point < g_ios.points;
}

bool IOSAPI_GroupValid(IosPointHandle handle) {
    return handle.group < g_ios.groups;
}

// Analog groups are recognised by an "AI_" prefix in any case, so "ai_tank" counts. The bypass
// change and query calls use this name test. IOSAPI_BypassesKeep and IOS_BypassClearAll test the
// group type instead.
bool IOSAPI_IsAnalogName(const char* name) {
    return strncasecmp(name, "AI_", 3) == 0;
}

bool IOSAPI_IsAnalogType(u32 type) {
    return type == IOS_ANALOG_INPUT || type == IOS_ANALOG_INPUT_ALT;
}

// A nonzero return from the hook is only reported on the service console. The bypass change goes
// ahead regardless.
void IOSAPI_HookCall(const char* name, u16 set) {
    if (g_ios.bypass_hook != nullptr && g_ios.bypass_hook(name, set) != 0) {
        VBS_Printf(VBS_SERVICE | IOS_SUBSYSTEM_ID, "\nERROR: IO bypass event generation failure\n");
    }
}

u16 IOSAPI_RecordId(StgRecordId* id) {
    return PRM_KeyMake(id, IOS_BYPASS_KEY, STG_STORE_BBRAM);
}

// Four bytes per group, one u32 bypass word each: 12 groups give a 48-byte record.
u16 IOSAPI_RecordBytes() {
    return static_cast<u16>(4u * g_ios.groups);
}

// Looks `name` up among the point or group names; `count` names, `name_of`
// gives the i-th.
template <class NameOf> s32 IOSAPI_Find(const char* name, u16 count, NameOf name_of) {
    for (u16 i = 0; i < count; ++i) {
        if (IOSAPI_NameEqual(name_of(i), name)) {
            return i;
        }
    }
    return -1;
}

// Returns the n-th (counting from 0) name that starts with `text`. n is tested before it is
// decremented, and only on a match. With n = 1 and matches at 2 and 5, the match at 2 leaves n at
// 0 and index 5 is returned.
template <class NameOf> s32 IOSAPI_FindNth(const char* text, u16 count, u16 n, NameOf name_of) {
    for (u16 i = 0; i < count; ++i) {
        if (IOSAPI_NamePrefix(name_of(i), text) && n-- == 0) {
            return i;
        }
    }
    return -1;
}

// The tables are static data: a name can be looked up before the start-up
// has counted them (the product layer binds its points before the scanner
// starts).
template <class Record> u16 IOSAPI_Total(u16 counted, const Record* table) {
    u16 count = 0;
    // The table is walked only when nothing has been counted yet. Its end is the first entry with
    // a null name.
    while (counted == 0 && table[count].name != nullptr) {
        ++count;
    }
    return counted != 0 ? counted : count;
}

const char* IOSAPI_PointName(u16 i) {
    return IosPointTable[i].name;
}

const char* IOSAPI_GroupName(u16 i) {
    return IosGroupTable[i].name;
}

// With `fatal`, the code and the name go to the fatal handler. Otherwise the code is returned for
// the caller to pass on.
u16 IOSAPI_Miss(u16 code, const char* name, bool fatal) {
    if (fatal) {
        ERR_FatalError(code, ERR_RESTART_BOOT, name);
    }
    return code;
}

// The handle of the point (or group) at `i`, or `miss` when none was found.
u16 IOSAPI_PointFound(s32 i, IosPointHandle* handle, u16 miss) {
    if (i < 0) {
        return miss;
    }
    // The handle takes the point's own group from the table, so group-taking calls also work on a
    // point handle.
    handle->group = IosPointTable[i].group;
    handle->point = static_cast<u16>(i);
    return 0;
}

u16 IOSAPI_GroupFound(s32 i, IosPointHandle* handle, u16 miss) {
    if (i < 0) {
        return miss;
    }
    // Only the group index is set; the point field keeps whatever the caller had in it.
    handle->group = static_cast<u16>(i);
    return 0;
}

// Refuses points whose table entry forbids bypass. The word is saved and the status service
// notified even when the bit already had the wanted state; only the hook is skipped then.
u16 IOSAPI_PointBypassChange(IosPointHandle handle, bool set) {
    if (!IOSAPI_PointValid(handle)) {
        return IOS_POINT_NOT_FOUND;
    }
    const IosPointRecord& p = IosPointTable[handle.point];
    if (p.bypass_allowed == 0) {
        return IOS_BYPASS_NOT_ALLOWED;
    }
    u32& bypass = g_ios.group_states[p.group].bypass;
    const bool bypassed = (bypass & p.mask) != 0;
    if (set != bypassed) {
        IOSAPI_HookCall(p.name, set ? 1 : 0);
    }
    bypass = set ? bypass | p.mask : bypass & ~p.mask;
    IOSAPI_BypassSave();
    SST_IoChangeNotify(p.name, set ? 1 : 0);
    return 0;
}

// An analog group is bypassed as a whole. Its word is 1 or 0 rather than a bit mask, and the group
// must both carry the "AI_" prefix and allow analog bypass.
u16 IOSAPI_AnalogBypassChange(IosPointHandle handle, bool set) {
    if (!IOSAPI_GroupValid(handle)) {
        return IOS_GROUP_NOT_FOUND;
    }
    const IosGroupRecord& g = IosGroupTable[handle.group];
    if (!IOSAPI_IsAnalogName(g.name) || g.analog_bypass == 0) {
        return IOS_BYPASS_NOT_ALLOWED;
    }
    u32& bypass = g_ios.group_states[handle.group].bypass;
    // True when setting while the word is 0, or clearing while it is nonzero, so the hook sees
    // only real changes.
    if (set == (bypass == 0)) {
        IOSAPI_HookCall(g.name, set ? 1 : 0);
    }
    bypass = set ? 1 : 0;
    IOSAPI_BypassSave();
    SST_IoChangeNotify(g.name, set ? 1 : 0);
    return 0;
}

// A stored word may name bits that no bypassable point of its group has any
// more (a record written with other tables): only the bits of points that
// allow bypass, and analog groups that allow it, stay bypassed.
void IOSAPI_BypassesKeep() {
    for (u16 i = 0; i < g_ios.groups; ++i) {
        const IosGroupRecord& g = IosGroupTable[i];
        u32& word = g_ios.bypass_buffer[i];
        if (IOSAPI_IsAnalogType(g.type)) {
            // Analog words collapse to 1 or 0. They become 0 whenever the group does not allow
            // analog bypass.
            word = g.analog_bypass != 0 && word != 0 ? 1 : 0;
            continue;
        }
        u32 allowed = 0;
        // Builds the allowed mask from every point of group i that allows bypass. With masks 0x1
        // (allowed) and 0x2 (not), a stored 0x3 becomes 0x1.
        for (u16 j = 0; j < g_ios.points; ++j) {
            const IosPointRecord& p = IosPointTable[j];
            allowed |= p.group == i && p.bypass_allowed != 0 ? p.mask : 0;
        }
        word &= allowed;
    }
}

} // namespace

bool IOSAPI_NameEqual(const char* name, const char* text) {
    return strcasecmp(name, text) == 0;
}

bool IOSAPI_NamePrefix(const char* name, const char* text) {
    return strncasecmp(name, text, std::strlen(text)) == 0;
}

// A missing record is created all clear; one of the wrong size (an older
// table, or damage) is replaced by an all-clear one. Either way every
// bypass starts clear.
u16 IOSAPI_BypassLoad() {
    const u16 bytes = IOSAPI_RecordBytes();
    // Cleared first, so the early return on a failed key still leaves every bypass clear.
    std::memset(g_ios.bypass_buffer, 0, bytes);
    StgRecordId id = 0;
    u16 status = IOSAPI_RecordId(&id);
    if (status != 0) {
        return status;
    }
    status = STG_RecordRead(id, g_ios.bypass_buffer, bytes);
    if (status == STG_WRONG_SIZE) {
        STG_RecordDelete(id);
        status = STG_KEY_NOT_FOUND;
    }
    // Any read failure other than a missing record also starts from all clear. Only the not-found
    // path writes a new record, and the status returned is then that write's.
    if (status != 0) {
        std::memset(g_ios.bypass_buffer, 0, bytes);
    }
    if (status == STG_KEY_NOT_FOUND) {
        status = STG_RecordWrite(id, g_ios.bypass_buffer, bytes);
    }
    // Runs on every path past the key, so even a good record is filtered before the group states
    // copy the buffer.
    IOSAPI_BypassesKeep();
    return status;
}

// Copies every group's live word into the buffer and rewrites the whole record, so one change
// stores all groups. When the key cannot be made, nothing is written and 0 is returned.
u16 IOSAPI_BypassSave() {
    for (u16 i = 0; i < g_ios.groups; ++i) {
        g_ios.bypass_buffer[i] = g_ios.group_states[i].bypass;
    }
    StgRecordId id = 0;
    if (IOSAPI_RecordId(&id) != 0) {
        return 0;
    }
    return STG_RecordWrite(id, g_ios.bypass_buffer, IOSAPI_RecordBytes());
}

u16 IOS_PointHandleGet(const char* name, IosPointHandle* handle, bool fatal) {
    // The miss code is worked out before the handle is filled, so with `fatal` a missing name
    // reaches the fatal handler.
    const s32 i = IOSAPI_Find(name, IOSAPI_Total(g_ios.points, IosPointTable), IOSAPI_PointName);
    return IOSAPI_PointFound(i, handle, i < 0 ? IOSAPI_Miss(IOS_POINT_NOT_FOUND, name, fatal) : 0);
}

u16 IOS_GroupHandleGet(const char* name, IosPointHandle* handle, bool fatal) {
    const s32 i = IOSAPI_Find(name, IOSAPI_Total(g_ios.groups, IosGroupTable), IOSAPI_GroupName);
    return IOSAPI_GroupFound(i, handle, i < 0 ? IOSAPI_Miss(IOS_GROUP_NOT_FOUND, name, fatal) : 0);
}

// Walks only the counted points, so before start-up has counted the tables it finds nothing and
// returns IOS_POINT_NOT_FOUND.
u16 IOS_PointHandleGetNth(const char* text, IosPointHandle* handle, u16 n) {
    return IOSAPI_PointFound(IOSAPI_FindNth(text, g_ios.points, n, IOSAPI_PointName), handle,
                             IOS_POINT_NOT_FOUND);
}

u16 IOS_GroupHandleGetNth(const char* text, IosPointHandle* handle, u16 n) {
    return IOSAPI_GroupFound(IOSAPI_FindNth(text, g_ios.groups, n, IOSAPI_GroupName), handle,
                             IOS_GROUP_NOT_FOUND);
}

u16 IOS_PointNameGet(IosPointHandle handle, const char** name) {
    if (!IOSAPI_PointValid(handle)) {
        return IOS_POINT_NOT_FOUND;
    }
    *name = IosPointTable[handle.point].name;
    return 0;
}

u16 IOS_GroupNameGet(IosPointHandle handle, const char** name) {
    if (!IOSAPI_GroupValid(handle)) {
        return IOS_GROUP_NOT_FOUND;
    }
    *name = IosGroupTable[handle.group].name;
    return 0;
}

// A node already on the list is refused: pushing it again would close the
// list into a ring and the scan would walk it for ever.
u16 IOS_InputEventRegister(const char* name, IosInputEvent* node, NU_EVENT_GROUP* event_group,
                           u32 flags, bool fatal) {
    // Checks run in order: null event group, unknown name, group not a digital input, node already
    // listed. Each goes through IOSAPI_Miss and so can be fatal.
    if (event_group == nullptr) {
        return IOSAPI_Miss(IOS_EVENT_GROUP_NULL, name, fatal);
    }
    IosPointHandle handle = {};
    const u16 status = IOS_PointHandleGet(name, &handle, fatal);
    if (status != 0) {
        return status;
    }
    if (IosGroupTable[handle.group].type != IOS_DIGITAL_INPUT) {
        return IOSAPI_Miss(IOS_NOT_INPUT, name, fatal);
    }
    for (const IosInputEvent* e = g_ios.events; e != nullptr; e = e->next) {
        if (e == node) {
            return IOSAPI_Miss(IOS_SOFTWARE_ERROR, name, fatal);
        }
    }
    // The node is linked in and pushed at the head, so the list runs newest first. The caller's
    // node must stay in place while it is listed.
    node->group = handle.group;
    node->point = handle.point;
    node->event_group = event_group;
    node->flags = flags;
    node->next = g_ios.events;
    g_ios.events = node;
    return 0;
}

const IosInputEvent* IOS_InputEventFirst() {
    return g_ios.events;
}

// Returns false for an invalid handle as well as for a clear bit. The value comes from the group
// image whatever the group's type.
bool IOS_PointRead(IosPointHandle handle) {
    if (!IOSAPI_PointValid(handle)) {
        return false;
    }
    const IosPointRecord& p = IosPointTable[handle.point];
    return (g_ios.group_states[p.group].image & p.mask) != 0;
}

// The scan task runs above every caller: the read-modify-write of the image
// must not be split by a scan of the same group.
u16 IOS_OutputWrite(IosPointHandle handle, bool on) {
    if (!IOSAPI_PointValid(handle)) {
        return IOS_POINT_NOT_FOUND;
    }
    const IosPointRecord& p = IosPointTable[handle.point];
    u32& image = g_ios.group_states[p.group].image;
    // Interrupts are restored to their previous state rather than enabled, so this nests inside
    // callers that already disabled them.
    const u16 previous = NUC_InterruptsDisable();
    image = on ? image | p.mask : image & ~p.mask;
    NUC_InterruptsRestore(previous);
    return 0;
}

u32 IOS_GroupValueRead(IosPointHandle handle) {
    // An invalid handle reads as 0, the same as an all-clear group.
    return IOSAPI_GroupValid(handle) ? g_ios.group_states[handle.group].image : 0;
}

u16 IOS_ValuesReadyCheck() {
    return g_ios.values_ready ? 0 : IOS_VALUES_NOT_READY;
}

u16 IOS_PointBypassSet(IosPointHandle handle) {
    return IOSAPI_PointBypassChange(handle, true);
}

u16 IOS_PointBypassClear(IosPointHandle handle) {
    return IOSAPI_PointBypassChange(handle, false);
}

bool IOS_PointBypassGet(IosPointHandle handle) {
    if (!IOSAPI_PointValid(handle)) {
        return false;
    }
    const IosPointRecord& p = IosPointTable[handle.point];
    return (g_ios.group_states[p.group].bypass & p.mask) != 0;
}

u16 IOS_AnalogBypassSet(IosPointHandle handle) {
    return IOSAPI_AnalogBypassChange(handle, true);
}

u16 IOS_AnalogBypassClear(IosPointHandle handle) {
    return IOSAPI_AnalogBypassChange(handle, false);
}

// False for groups without the "AI_" prefix, even if their bypass word has bits set.
bool IOS_AnalogBypassGet(IosPointHandle handle) {
    if (!IOSAPI_GroupValid(handle) || !IOSAPI_IsAnalogName(IosGroupTable[handle.group].name)) {
        return false;
    }
    return g_ios.group_states[handle.group].bypass != 0;
}

// Also counts analog group words, not only point bits.
bool IOS_AnyBypassQuery() {
    for (u16 i = 0; i < g_ios.groups; ++i) {
        if (g_ios.group_states[i].bypass != 0) {
            return true;
        }
    }
    return false;
}

u16 IOS_BypassClearAll() {
    // The hook is told of each bypassed point and analog group before the words are cleared, since
    // afterwards nothing records which were set.
    if (g_ios.bypass_hook != nullptr) {
        for (u16 i = 0; i < g_ios.points; ++i) {
            const IosPointRecord& p = IosPointTable[i];
            if (p.bypass_allowed != 0 && (g_ios.group_states[p.group].bypass & p.mask) != 0) {
                IOSAPI_HookCall(p.name, 0);
            }
        }
        for (u16 i = 0; i < g_ios.groups; ++i) {
            const IosGroupRecord& g = IosGroupTable[i];
            if (IOSAPI_IsAnalogType(g.type) && g.analog_bypass != 0 &&
                g_ios.group_states[i].bypass != 0) {
                IOSAPI_HookCall(g.name, 0);
            }
        }
    }
    for (u16 i = 0; i < g_ios.groups; ++i) {
        g_ios.group_states[i].bypass = 0;
    }
    IOSAPI_BypassSave();
    // One notification with a null name stands for the whole clear, instead of one per point.
    SST_IoChangeNotify(nullptr, 0);
    return 0;
}

void IOS_BypassEventHookSet(IosBypassHook hook) {
    g_ios.bypass_hook = hook;
}

u16 IOS_GroupPresentSet(IosPointHandle handle) {
    if (!IOSAPI_GroupValid(handle)) {
        return IOS_GROUP_NOT_FOUND;
    }
    g_ios.group_states[handle.group].present = 1;
    return 0;
}

u16 IOS_GroupPresentClear(IosPointHandle handle) {
    if (!IOSAPI_GroupValid(handle)) {
        return IOS_GROUP_NOT_FOUND;
    }
    g_ios.group_states[handle.group].present = 0;
    return 0;
}

u16 IOS_RemoteAddressGet(IosPointHandle handle, u16* board_id, u16* register_address) {
    // On failure the outputs are left untouched. A group without a remote entry fails.
    if (!IOSAPI_GroupValid(handle) || IosGroupTable[handle.group].remote == nullptr) {
        return IOS_NO_REMOTE_ADDRESS;
    }
    *board_id = IosGroupTable[handle.group].remote->board_id;
    *register_address = IosGroupTable[handle.group].remote->register_address;
    return 0;
}
