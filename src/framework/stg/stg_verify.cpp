// Verification, repair and compaction of the record stores, and the report
// that turns corruption met at run time into a restart (whose start-up
// verification then repairs the store). The caller holds the storage lock.

#include <algorithm>
#include <array>
#include <cstring>

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/stg/stg_private.h"
#include "host/kernel.h"

namespace {

constexpr UNSIGNED STGVERIFY_REPORT_TICKS = 40;
constexpr u32 STGVERIFY_KEY_BYTES = 0x10000 / 8;

// Keys met once and keys met more than once by the duplicate search.
u8 g_keys_seen[STGVERIFY_KEY_BYTES];
u8 g_keys_twice[STGVERIFY_KEY_BYTES];

bool STGVERIFY_BitTest(const u8* bits, u16 key) {
    return (bits[key >> 3] >> (key & 7) & 1) != 0;
}

void STGVERIFY_BitSet(u8* bits, u16 key) {
    bits[key >> 3] = static_cast<u8>(bits[key >> 3] | 1 << (key & 7));
}

// A write cut short between appending a flash record's new copy and retiring
// its old one leaves two live copies of the key. The later copy is the newer:
// the older ones are retired, so that the key index can be built and every
// lookup finds the same copy.
u16 STGVERIFY_DuplicatesRetire(StgStore* store, u32 base, u32 end, bool* repaired) {
    std::memset(g_keys_seen, 0, sizeof g_keys_seen);
    std::memset(g_keys_twice, 0, sizeof g_keys_twice);
    bool any = false;
    u32 stop = 0;
    STGCORE_ChainWalk(store, base, base, &stop, [&](u32 at, const StgRecordHeader& h) {
        if (at >= end) {
            return STGCORE_WALK_STOP;
        }
        if (h.state == STG_STATE_LIVE) {
            any = any || STGVERIFY_BitTest(g_keys_seen, h.key);
            if (STGVERIFY_BitTest(g_keys_seen, h.key)) {
                STGVERIFY_BitSet(g_keys_twice, h.key);
            }
            STGVERIFY_BitSet(g_keys_seen, h.key);
        }
        return u16{0};
    });
    if (!any) {
        return 0;
    }
    return STGCORE_ChainWalk(store, base, base, &stop, [&](u32 at, const StgRecordHeader& h) {
        if (at >= end) {
            return STGCORE_WALK_STOP;
        }
        if (h.state != STG_STATE_LIVE || !STGVERIFY_BitTest(g_keys_twice, h.key)) {
            return u16{0};
        }
        // A later live copy of the key makes this one the older.
        bool newer = false;
        u32 later = 0;
        const u32 next = at + STGCORE_RecordBytes(store, h.length);
        STGCORE_ChainWalk(store, base, next, &later, [&](u32 copy, const StgRecordHeader& c) {
            newer = copy < end && c.key == h.key && c.state == STG_STATE_LIVE;
            return copy >= end || newer ? STGCORE_WALK_STOP : u16{0};
        });
        if (!newer) {
            return u16{0};
        }
        *repaired = true;
        return STGCORE_StateSet(store, at, STG_STATE_DELETED);
    });
}

bool STGVERIFY_Erased(const u8* bytes, u32 count) {
    static const std::array<u8, 1024> erased = [] {
        std::array<u8, 1024> ones;
        ones.fill(0xFF);
        return ones;
    }();
    for (u32 n = 0; count > 0; bytes += n, count -= n) {
        n = std::min<u32>(count, erased.size());
        if (std::memcmp(bytes, erased.data(), n) != 0) {
            return false;
        }
    }
    return true;
}

// The bytes after the chain must be erased. The flash cannot be rewritten
// there (33621); in RAM every unit that is not erased is erased again.
u16 STGVERIFY_TailCheck(StgStore* store, u32 from, u32 end, bool* repaired) {
    const u32 unit = store->granularity;
    if (unit != 1 && unit != 2 && unit != 4) {
        return STG_BAD_GRANULARITY;
    }
    if (from >= end || STGVERIFY_Erased(store->image + from, end - from)) {
        return 0;
    }
    for (u32 at = from; at < end; at += unit) {
        const u32 count = at + unit <= end ? unit : end - at;
        bool erased = true;
        for (u32 i = 0; i < count; ++i) {
            erased = erased && store->image[at + i] == 0xFF;
        }
        if (erased) {
            continue;
        }
        if (store->type == STG_STORE_FLASH) {
            return STG_TAIL_NOT_ERASED;
        }
        const u8 ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        if (STGCORE_MediumWrite(store, at, ones, count) != 0) {
            return STG_TAIL_NOT_ERASED;
        }
        *repaired = true;
    }
    return 0;
}

// Erases `destination` and copies the whole partition of `source` over it.
u16 STGVERIFY_Recover(StgStore* store, u16 destination, u16 source) {
    if (store->partitions < 2) {
        return STG_CANNOT_RECOVER;
    }
    u32 to = 0;
    u32 from = 0;
    u16 status = STGCORE_PartitionErase(store->type, destination);
    if (status == 0) {
        status = STGCORE_RoleBase(store, destination, &to);
    }
    if (status == 0) {
        status = STGCORE_RoleBase(store, source, &from);
    }
    if (status == 0) {
        status = STGCORE_MediumWrite(store, to, store->image + from, store->size);
    }
    return status;
}

u16& STGVERIFY_StateOf(StgStore* store, u16 role) {
    return store->state[store->role[role - 1] - 1];
}

u16 STGVERIFY_StateAfterCheck(bool repaired) {
    return repaired ? STG_PARTITION_RECOVERED : STG_PARTITION_OK;
}

// Rebuilds `destination` from `source`, which checked out; the other keeps
// the state of its check.
void STGVERIFY_Rebuild(StgStore* store, u16 source, bool source_repaired, u8* recovered) {
    const u16 destination = source == 1 ? 2 : 1;
    STGVERIFY_StateOf(store, source) = STGVERIFY_StateAfterCheck(source_repaired);
    STGVERIFY_StateOf(store, destination) = STG_PARTITION_CORRUPT;
    if (STGVERIFY_Recover(store, destination, source) == 0) {
        STGVERIFY_StateOf(store, destination) = STG_PARTITION_RECOVERED;
        *recovered = 1;
    } else {
        STGUTIL_Printf("%s %s\n", STGCORE_StoreName(store->type),
                       "partition corrupt, running using only one partition");
    }
    if (source == 2) {
        const u8 role1 = store->role[0];
        store->role[0] = store->role[1];
        store->role[1] = role1;
    }
}

// Which role holds the data to keep when both checked out but differ: the
// one with more live records, role 1 on a tie; 0 when counting fails.
u16 STGVERIFY_Winner(StgStore* store) {
    u32 live1 = 0;
    u32 live2 = 0;
    u32 deleted = 0;
    if (STGCORE_RecordsCount(store->type, 1, &live1, &deleted) != 0 ||
        STGCORE_RecordsCount(store->type, 2, &live2, &deleted) != 0) {
        return 0;
    }
    return live1 >= live2 ? 1 : 2;
}

// Whether the only damage of a role is one record cut short at the end of its
// chain (a write stopped by a power cut: its header or its data only partly
// written, nothing but erased bytes after it); `*sound` is then the length
// of the chain before that record.
bool STGVERIFY_TornAtEnd(StgStore* store, u16 role, u32* sound) {
    u32 base = 0;
    if (STGCORE_RoleBase(store, role, &base) != 0) {
        return false;
    }
    u32 at = base;
    StgRecordHeader last = {};
    const u16 status =
        STGCORE_ChainWalk(store, base, base, &at, [&](u32 record, const StgRecordHeader& h) {
            last = h;
            return STGCORE_DataSum(store, record, h.length) == h.sum ? u16{0} : STG_DATA_CHECKSUM;
        });
    u32 written = 0; // where the torn record's bytes end
    if (status == STG_HEADER_CHECKSUM) {
        written = at + STGCORE_RecordBytes(store, 0);
    } else if (status == STG_DATA_CHECKSUM && last.state == STG_STATE_LIVE) {
        written = at + STGCORE_RecordBytes(store, last.length);
    } else {
        return false;
    }
    const u32 end = base + store->size;
    if (written > end || !STGVERIFY_Erased(store->image + written, end - written)) {
        return false;
    }
    *sound = at - base;
    return true;
}

// A role that holds a sound chain up to a record cut short at its end (a
// power cut during a write while the other partition was damaged) keeps more
// than a twin that is damaged in any other way, erased, or holds a shorter
// chain (a copy of it cut short): its sound records are copied into the
// twin, which then checks out, and the store is rebuilt from them instead of
// being lost. `passed` tells which roles checked out. The role copied into,
// or 0 when there is nothing to save.
u16 STGVERIFY_TornSave(StgStore* store, const bool passed[2], bool* repaired) {
    u32 sound[2] = {0, 0};
    bool torn[2] = {false, false};
    for (u16 role = 1; role <= 2; ++role) {
        u32 base = 0;
        u32 end = 0;
        if (!passed[role - 1]) {
            torn[role - 1] = STGVERIFY_TornAtEnd(store, role, &sound[role - 1]);
        } else if (STGCORE_RoleBase(store, role, &base) == 0 &&
                   STGCORE_ChainWalk(store, base, base, &end,
                                     [](u32, const StgRecordHeader&) { return u16{0}; }) == 0) {
            sound[role - 1] = end - base;
        }
    }
    // Role 1 on a tie between two torn roles; a twin that checked out keeps
    // its place unless the torn role holds more.
    u16 source = 0;
    if (torn[0] && (!torn[1] || sound[0] >= sound[1])) {
        source = 1;
    } else if (torn[1]) {
        source = 2;
    }
    if (source == 0) {
        return 0;
    }
    const u16 destination = source == 1 ? 2 : 1;
    if (passed[destination - 1] && sound[destination - 1] >= sound[source - 1]) {
        return 0;
    }
    u32 from = 0;
    u32 to = 0;
    u16 status = STGCORE_PartitionErase(store->type, destination);
    if (status == 0) {
        status = STGCORE_RoleBase(store, source, &from);
    }
    if (status == 0) {
        status = STGCORE_RoleBase(store, destination, &to);
    }
    if (status == 0 && sound[source - 1] > 0) {
        status = STGCORE_MediumWrite(store, to, store->image + from, sound[source - 1]);
    }
    if (status == 0) {
        status = STGCORE_PartitionCheck(store, destination, repaired);
    }
    return status == 0 ? destination : 0;
}

} // namespace

u16 STGCORE_PartitionCheck(StgStore* store, u16 role, bool* repaired) {
    *repaired = false;
    u32 base = 0;
    u16 status = STGCORE_RoleBase(store, role, &base);
    if (status != 0) {
        return status;
    }
    u32 at = base;
    status = STGCORE_ChainWalk(store, base, base, &at, [&](u32 record, const StgRecordHeader& h) {
        const bool intact = STGCORE_DataSum(store, record, h.length) == h.sum;
        return intact ? u16{0} : STG_DATA_CHECKSUM;
    });
    if (status != 0) {
        return status;
    }
    status = STGVERIFY_DuplicatesRetire(store, base, at, repaired);
    if (status == 0) {
        status = STGVERIFY_TailCheck(store, at, base + store->size, repaired);
    }
    return status;
}

u16 STGCORE_StoreVerify(u16 type, u8* recovered) {
    *recovered = 0;
    StgStore* store = STGCORE_Store(type);
    if (store == nullptr || store->size == 0) {
        return STG_NO_SUCH_STORE;
    }
    bool repaired1 = false;
    u16 result1 = STGCORE_PartitionCheck(store, 1, &repaired1);
    if (store->partitions < 2) {
        if (result1 != 0) {
            return result1;
        }
        STGVERIFY_StateOf(store, 1) = STGVERIFY_StateAfterCheck(repaired1);
        *recovered = repaired1;
        return STGCORE_UsedSizeUpdate(type);
    }
    bool repaired2 = false;
    u16 result2 = STGCORE_PartitionCheck(store, 2, &repaired2);
    if (result1 != 0 || result2 != 0) {
        const bool passed[2] = {result1 == 0, result2 == 0};
        bool repaired = false;
        const u16 saved = STGVERIFY_TornSave(store, passed, &repaired);
        if (saved != 0) {
            (saved == 1 ? result1 : result2) = 0;
            (saved == 1 ? repaired1 : repaired2) = true;
        }
    }
    if (result1 != 0 && result2 != 0) {
        return result1;
    }
    *recovered = repaired1 || repaired2;
    u16 source = result1 == 0 ? 1 : 2;
    if (result1 == 0 && result2 == 0) {
        u32 base1 = 0;
        u32 base2 = 0;
        STGCORE_RoleBase(store, 1, &base1);
        STGCORE_RoleBase(store, 2, &base2);
        const bool same = std::memcmp(store->image + base1, store->image + base2, store->size) == 0;
        source = same ? 0 : STGVERIFY_Winner(store);
    }
    if (source == 0) {
        STGVERIFY_StateOf(store, 1) = STGVERIFY_StateAfterCheck(repaired1);
        STGVERIFY_StateOf(store, 2) = STGVERIFY_StateAfterCheck(repaired2);
    } else {
        STGVERIFY_Rebuild(store, source, source == 1 ? repaired1 : repaired2, recovered);
    }
    u16 status = STGCORE_UsedSizeUpdate(type);
    if (status == 0 && store->index.capacity > 0) {
        status = STGCORE_IndexBuild(type);
    }
    return status;
}

u16 STGCORE_PartitionErase(u16 type, u16 role) {
    StgStore* store = STGCORE_Store(type);
    if (store == nullptr || type != store->type) {
        return STG_BAD_PARTITION;
    }
    u32 base = 0;
    u16 status = STGCORE_RoleBase(store, role, &base);
    if (status != 0) {
        return status;
    }
    if (type == STG_STORE_FLASH) {
        status = STGNT_FlashSectorErase(base);
    } else {
        if (type == STG_STORE_BBRAM && store->granularity != 1 && store->granularity != 2 &&
            store->granularity != 4) {
            return STG_BAD_GRANULARITY;
        }
        std::memset(store->image + base, 0xFF, store->size);
        if (type == STG_STORE_BBRAM) {
            STGNT_BbramTouch();
        }
    }
    if (status == 0) {
        store->used = 0;
    }
    return status;
}

u16 STGCORE_StoreOptimize(u16 type) {
    StgStore* store = STGCORE_Store(type);
    if (type == STG_STORE_TEMP || store == nullptr) {
        return STG_NOT_SUPPORTED;
    }
    u8 recovered = 0;
    u16 status = STGCORE_StoreVerify(type, &recovered);
    if (status == 0) {
        status = STGCORE_Usable(store, 1);
    }
    if (status == 0) {
        status = STGCORE_Usable(store, 2);
    }
    u32 live = 0;
    u32 deleted = 0;
    if (status == 0) {
        status = STGCORE_RecordsCount(type, 1, &live, &deleted);
    }
    if (status != 0 || deleted == 0) {
        return status;
    }
    status = STGCORE_PartitionErase(type, 2);
    u32 base1 = 0;
    u32 base2 = 0;
    STGCORE_RoleBase(store, 1, &base1);
    STGCORE_RoleBase(store, 2, &base2);
    u32 to = base2;
    u32 end = 0;
    if (status == 0) {
        status =
            STGCORE_ChainWalk(store, base1, base1, &end, [&](u32 at, const StgRecordHeader& h) {
                const u32 bytes = STGCORE_RecordBytes(store, h.length);
                if (h.state != STG_STATE_LIVE) {
                    return u16{0};
                }
                if (to + bytes > base2 + store->size) {
                    return STGCORE_WALK_STOP;
                }
                store->used = static_cast<u16>(store->used + bytes);
                to += bytes;
                return STGCORE_MediumWrite(store, to - bytes, store->image + at, bytes);
            });
    }
    bool repaired = false;
    if (status == 0) {
        status = STGCORE_PartitionCheck(store, 2, &repaired);
    }
    if (status != 0) {
        return status;
    }
    const u16 used = store->used;
    status = STGCORE_PartitionErase(type, 1);
    store->used = used;
    if (status == 0) {
        status = STGCORE_MediumWrite(store, base1, store->image + base2, store->size);
    }
    if (status == 0) {
        status = STGCORE_PartitionCheck(store, 1, &repaired);
    }
    if (status == 0 && store->index.capacity > 0) {
        status = STGCORE_IndexBuild(type);
    }
    return status;
}

void STGCORE_CorruptionReport(u16 type, u16 code) {
    if (code != STG_DATA_CHECKSUM && code != STG_HEADER_CHECKSUM && code != STG_TAIL_NOT_ERASED) {
        return;
    }
    ERR_ErrorReport(code, ERR_CAT_WARNING);
    MON_Printf("\n*** %s corruption found - reseting and attempting auto-recovery ***\n\n",
               STGCORE_StoreName(type));
    if (NU_Current_Task_Pointer() != nullptr) {
        NU_Sleep(STGVERIFY_REPORT_TICKS);
    }
    if ((STG_ConfigFlags & STG_OPTION_CORRUPTION_FATAL) != 0) {
        ERR_FatalErrorAt(code, ERR_RESTART_WARM,
                         "Corruption found - reseting and attempting auto-recovery", "Src\\STGCORE",
                         386);
    }
}
