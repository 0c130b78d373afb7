// Linked lists with a cursor, in four shapes (singly or doubly linked, linear
// or circular), over nodes the caller owns.
//
// Every public function takes the list's lock once around its whole work and
// then moves the cursor with the unlocked steps below, so an index search
// never takes the lock a second time.
//
// Locks on this host:
// - kind 1 (a critical section of the list's own) is the interrupt lock pair.
//   A list operation calls no kernel service, so once it has started no other
//   firmware context can run before it ends (one context runs at a time and
//   none is preempted outside a kernel service), and host threads reach
//   firmware data only through interrupts. The pair marks that section, never
//   blocks and may be used from any context, as the critical section could;
//   a kernel semaphore could not be taken from a HISR.
// - kind 2 is a kernel semaphore, skipped during the start-up phase: the
//   start-up routine cannot wait, and it runs alone.
// - kind 3 is the interrupt lock; the index search is refused for it, since
//   its walk is too long to run with interrupts off.

#include <algorithm>
#include <cstring>
#include <new>

#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/utl/utl.h"

namespace {

// Lists with lock kind 2 created so far: the number in the next semaphore's
// name.
u32 s_semaphores_created = 0;

// What UTLLIST_Lock took, for UTLLIST_Unlock.
struct UtlListHold {
    u16 level;
    bool obtained;
};

// A node's links are the first two words of the caller's record, whatever
// its type: read and written as bytes.
void* UTLLIST_NextOf(void* node) {
    void* link;
    std::memcpy(&link, node, sizeof link);
    return link;
}

void UTLLIST_NextSet(void* node, void* link) {
    std::memcpy(node, &link, sizeof link);
}

void* UTLLIST_PrevOf(void* node) {
    void* link;
    std::memcpy(&link, static_cast<u8*>(node) + sizeof link, sizeof link);
    return link;
}

void UTLLIST_PrevSet(void* node, void* link) {
    std::memcpy(static_cast<u8*>(node) + sizeof link, &link, sizeof link);
}

bool UTLLIST_Doubly(const UtlList* list) {
    return list->shape == UTL_LIST_DOUBLE_LINEAR || list->shape == UTL_LIST_DOUBLE_CIRCULAR;
}

bool UTLLIST_Circular(const UtlList* list) {
    return list->shape == UTL_LIST_SINGLE_CIRCULAR || list->shape == UTL_LIST_DOUBLE_CIRCULAR;
}

UtlListHold UTLLIST_Lock(UtlList* list) {
    UtlListHold hold{0, false};
    switch (list->lock_kind) {
    case UTL_LOCK_CRITICAL:
    case UTL_LOCK_INTERRUPT:
        hold.level = NUC_InterruptsDisable();
        break;
    case UTL_LOCK_SEMAPHORE:
        if (!NUC_InitPhaseQuery()) {
            const STATUS status = NU_Obtain_Semaphore(&list->semaphore, NU_SUSPEND);
            if (status != NU_SUCCESS) {
                ERR_NucleusFatal(status);
            }
            hold.obtained = true;
        }
        break;
    default:
        break;
    }
    return hold;
}

void UTLLIST_Unlock(UtlList* list, UtlListHold hold) {
    switch (list->lock_kind) {
    case UTL_LOCK_CRITICAL:
    case UTL_LOCK_INTERRUPT:
        NUC_InterruptsRestore(hold.level);
        break;
    case UTL_LOCK_SEMAPHORE:
        if (hold.obtained) {
            const STATUS status = NU_Release_Semaphore(&list->semaphore);
            if (status != NU_SUCCESS) {
                ERR_NucleusFatal(status);
            }
        }
        break;
    default:
        break;
    }
}

// The node before the cursor: a doubly linked node knows its own; a singly
// linked list keeps it in the record. Null before the first node of a linear
// list.
void* UTLLIST_Before(const UtlList* list) {
    return UTLLIST_Doubly(list) ? UTLLIST_PrevOf(list->current) : list->previous;
}

// ---- Cursor steps (the caller holds the lock; the list is not empty) ----

void UTLLIST_ToFirst(UtlList* list) {
    list->current = list->first;
    list->index = 0;
    if (!UTLLIST_Doubly(list)) {
        list->previous = UTLLIST_Circular(list) ? list->last : nullptr;
    }
}

void UTLLIST_Forward(UtlList* list, u32 steps) {
    for (; steps > 0; --steps) {
        if (!UTLLIST_Doubly(list)) {
            list->previous = list->current;
        }
        list->current = UTLLIST_NextOf(list->current);
        list->index = list->current == list->first ? 0 : list->index + 1;
    }
}

// Doubly linked shapes only.
void UTLLIST_Backward(UtlList* list, u32 steps) {
    for (; steps > 0; --steps) {
        list->current = UTLLIST_PrevOf(list->current);
        list->index = list->index == 0 ? list->count - 1 : list->index - 1;
    }
}

// Moves the cursor to `index` (below the count) by the shortest walk the
// shape allows.
void UTLLIST_Seek(UtlList* list, u32 index) {
    const u32 at = list->index;
    const u32 count = list->count;
    switch (list->shape) {
    case UTL_LIST_DOUBLE_LINEAR:
        if (index >= at) {
            UTLLIST_Forward(list, index - at);
        } else if (at - index < index) {
            UTLLIST_Backward(list, at - index);
        } else {
            UTLLIST_ToFirst(list);
            UTLLIST_Forward(list, index);
        }
        break;
    case UTL_LIST_DOUBLE_CIRCULAR: {
        // Each way round from the cursor and from the first node; on a tie
        // the cursor stays where it is the longest.
        const u32 cursor_forward = (index + count - at) % count;
        const u32 cursor_backward = (at + count - index) % count;
        const u32 first_forward = index;
        const u32 first_backward = (count - index) % count;
        const u32 fewest = std::min(std::min(cursor_forward, cursor_backward),
                                    std::min(first_forward, first_backward));
        if (cursor_forward == fewest) {
            UTLLIST_Forward(list, cursor_forward);
        } else if (cursor_backward == fewest) {
            UTLLIST_Backward(list, cursor_backward);
        } else if (first_forward == fewest) {
            UTLLIST_ToFirst(list);
            UTLLIST_Forward(list, first_forward);
        } else {
            UTLLIST_ToFirst(list);
            UTLLIST_Backward(list, first_backward);
        }
        break;
    }
    default: // singly linked: forward only
        if (index < at) {
            UTLLIST_ToFirst(list);
        }
        UTLLIST_Forward(list, index - list->index);
        break;
    }
}

} // namespace

u16 UTL_ListCreate(u32 shape, u32 lock_kind, UtlList** list) {
    if (list == nullptr || shape > UTL_LIST_DOUBLE_CIRCULAR || lock_kind > UTL_LOCK_INTERRUPT) {
        return UTL_INVALID_PARAMETER;
    }
    void* record = nullptr;
    UTL_BufferAlloc(&record, sizeof(UtlList), 0);
    auto* created = new (record) UtlList{};
    created->shape = shape;
    created->lock_kind = lock_kind;

    if (lock_kind == UTL_LOCK_SEMAPHORE) {
        char name[16];
        UTL_Sprintf(name, "UTL%04u", s_semaphores_created++);
        const STATUS status = NU_Create_Semaphore(&created->semaphore, name, 1, NU_FIFO);
        if (status != NU_SUCCESS) {
            ERR_NucleusFatal(status);
        }
    }
    *list = created;
    return 0;
}

u16 UTL_ListInfoGet(UtlList* list, u32* shape, u32* count, u32* index) {
    if (list == nullptr) {
        return UTL_INVALID_PARAMETER;
    }
    const UtlListHold hold = UTLLIST_Lock(list);
    if (shape != nullptr) {
        *shape = list->shape;
    }
    if (count != nullptr) {
        *count = list->count;
    }
    if (index != nullptr) {
        *index = list->index;
    }
    UTLLIST_Unlock(list, hold);
    return 0;
}

u16 UTL_ListInsert(UtlList* list, void* node, u32 where) {
    if (list == nullptr || node == nullptr ||
        (where != UTL_LIST_BEFORE && where != UTL_LIST_BEHIND)) {
        return UTL_INVALID_PARAMETER;
    }
    const UtlListHold hold = UTLLIST_Lock(list);
    const bool doubly = UTLLIST_Doubly(list);

    if (list->count == 0) {
        // A lone node: a linear one links to nothing, a circular one to itself.
        void* link = UTLLIST_Circular(list) ? node : nullptr;
        UTLLIST_NextSet(node, link);
        if (doubly) {
            UTLLIST_PrevSet(node, link);
        } else {
            list->previous = link;
        }
        list->first = node;
        list->last = node;
        list->current = node;
        list->index = 0;
    } else if (where == UTL_LIST_BEFORE) {
        // The new node takes the cursor's place; the cursor's node moves one on.
        void* before = UTLLIST_Before(list);
        UTLLIST_NextSet(node, list->current);
        if (doubly) {
            UTLLIST_PrevSet(node, before);
            UTLLIST_PrevSet(list->current, node);
        }
        if (before != nullptr) {
            UTLLIST_NextSet(before, node);
        }
        if (list->current == list->first) {
            list->first = node;
            list->index = 0;
        }
        list->current = node;
    } else {
        void* after = UTLLIST_NextOf(list->current);
        UTLLIST_NextSet(node, after);
        if (doubly) {
            UTLLIST_PrevSet(node, list->current);
            if (after != nullptr) {
                UTLLIST_PrevSet(after, node);
            }
        } else {
            list->previous = list->current;
        }
        UTLLIST_NextSet(list->current, node);
        if (list->current == list->last) {
            list->last = node;
        }
        list->current = node;
        ++list->index;
    }
    ++list->count;
    UTLLIST_Unlock(list, hold);
    return 0;
}

u16 UTL_ListNext(UtlList* list, void** node) {
    if (list == nullptr || node == nullptr) {
        return UTL_INVALID_PARAMETER;
    }
    *node = nullptr;
    const UtlListHold hold = UTLLIST_Lock(list);
    u16 status = 0;
    if (list->count == 0 || UTLLIST_NextOf(list->current) == nullptr) {
        status = UTL_LIST_END;
    } else {
        UTLLIST_Forward(list, 1);
        *node = list->current;
    }
    UTLLIST_Unlock(list, hold);
    return status;
}

u16 UTL_ListPrev(UtlList* list, void** node) {
    if (list == nullptr || node == nullptr || !UTLLIST_Doubly(list)) {
        return UTL_INVALID_PARAMETER;
    }
    *node = nullptr;
    const UtlListHold hold = UTLLIST_Lock(list);
    u16 status = 0;
    if (list->count == 0 || (!UTLLIST_Circular(list) && list->current == list->first)) {
        status = UTL_LIST_END;
    } else {
        UTLLIST_Backward(list, 1);
        *node = list->current;
    }
    UTLLIST_Unlock(list, hold);
    return status;
}

u16 UTL_ListCurrentGet(UtlList* list, void** node) {
    if (list == nullptr || node == nullptr) {
        return UTL_INVALID_PARAMETER;
    }
    const UtlListHold hold = UTLLIST_Lock(list);
    *node = list->count == 0 ? nullptr : list->current;
    UTLLIST_Unlock(list, hold);
    return *node == nullptr ? UTL_LIST_END : 0;
}

u16 UTL_ListIndexGet(UtlList* list, u32 index, void** node) {
    if (list == nullptr || node == nullptr) {
        return UTL_INVALID_PARAMETER;
    }
    *node = nullptr;
    if (list->lock_kind == UTL_LOCK_INTERRUPT && index != 0) {
        return UTL_LIST_SEARCH_NOT_ALLOWED;
    }
    const UtlListHold hold = UTLLIST_Lock(list);
    u16 status = 0;
    if (list->count == 0 || (!UTLLIST_Circular(list) && index >= list->count)) {
        status = UTL_LIST_END;
    } else {
        UTLLIST_Seek(list, index % list->count);
        *node = list->current;
    }
    UTLLIST_Unlock(list, hold);
    return status;
}
