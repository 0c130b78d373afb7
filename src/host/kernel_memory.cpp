// Memory pools (first fit) and partition pools of the host kernel. Both
// keep their blocks inside the caller's area, each with a small header that
// names its pool, so a block is returned by its address alone.

#include <algorithm>
#include <iterator>

#include "host/kernel_internal.h"

namespace {

// ---- Memory pools ---------------------------------------------------------------------------

struct BlockHeader {
    // Pool that carved the block; NU_Deallocate_Memory accepts the block only if this matches the
    // pool whose area holds the address.
    KerMemoryPool* pool;
    UNSIGNED bytes; // the whole block, header included
    // Set to BLOCK_MARK while the block is allocated and cleared on release, so a stale or foreign
    // pointer fails the check in NU_Deallocate_Memory.
    u64 mark;
    u64 spare;
};
// The header size must equal NU_MEMORY_OVERHEAD, because block_bytes adds that constant for the
// header while carve writes a BlockHeader into the same space.
static_assert(sizeof(BlockHeader) == NU_MEMORY_OVERHEAD);

// Only equality with this value is ever tested; it marks a live block header.
constexpr u64 BLOCK_MARK = 0x4D454D424C4B2121ull;

// Rounds up to a multiple of unit, e.g. value 13 and unit 8: (13 + 7) / 8 = 2, times 8 gives 16.
// unit must be nonzero.
UNSIGNED round_up(UNSIGNED value, UNSIGNED unit) {
    return (value + unit - 1) / unit * unit;
}

// A null handle gives null; otherwise ker_object checks impl against the memory-pool kind, and
// every caller here turns null into NU_INVALID_POOL.
KerMemoryPool* memory_pool_of(NU_MEMORY_POOL* pool) {
    return pool == nullptr ? nullptr : ker_object<KerMemoryPool>(pool->impl, KerKind::MemoryPool);
}

// Whole-block bytes for a request: at least min_allocation, rounded to NU_MEMORY_ALIGN, plus the
// header. With an alignment of 8 and min_allocation 16, a request of 20 takes 24 plus the header.
// block_bytes(p, 0) is the smallest block carve hands out.
UNSIGNED block_bytes(const KerMemoryPool* p, UNSIGNED size) {
    return round_up(std::max(size, p->min_allocation), NU_MEMORY_ALIGN) + NU_MEMORY_OVERHEAD;
}

// First fit: the lowest free block that is large enough. A remainder too
// small to hold a minimum block stays with the allocation.
void* carve(KerMemoryPool* p, UNSIGNED size) {
    UNSIGNED need = block_bytes(p, size);
    // free_blocks is keyed by address and walked from the lowest entry, which is what gives the
    // first-fit order.
    for (auto it = p->free_blocks.begin(); it != p->free_blocks.end(); ++it) {
        if (it->second < need)
            continue;
        u8* at = it->first;
        UNSIGNED bytes = it->second;
        // first and second are copied out before erase invalidates it; the loop returns right
        // after, so it is never advanced again.
        p->free_blocks.erase(it);
        // Split only if the rest could hold a minimum block. A 200-byte free block with need 96
        // leaves 104, which stays free if block_bytes(p, 0) is at most 104; otherwise all 200 go
        // to the caller and the header records 200.
        if (bytes - need >= block_bytes(p, 0)) {
            p->free_blocks.emplace(at + need, bytes - need);
            bytes = need;
        }
        // available drops by the whole block, header included, which is exactly what release adds
        // back.
        p->available -= bytes;
        auto* h = reinterpret_cast<BlockHeader*>(at);
        *h = BlockHeader{p, bytes, BLOCK_MARK, 0};
        // The caller gets the address just past the header; NU_Deallocate_Memory subtracts
        // sizeof(BlockHeader) to find the header again.
        return at + sizeof(BlockHeader);
    }
    // No free block is large enough, which includes an empty free list.
    return nullptr;
}

// Returns a block and merges it with free neighbours.
void release(KerMemoryPool* p, u8* at, UNSIGNED bytes) {
    // Merges with the following free block first, then with the preceding one, so touching free
    // ranges never stay split. Free [100, 150) and [20, 60): releasing 40 bytes at 60 ends at 100,
    // absorbs the right one to give 90 bytes at 60, then 20 + 40 == 60 grows the left one to 130
    // bytes.
    p->available += bytes;
    // lower_bound yields the first free block at or after at, the only possible right neighbour.
    auto next = p->free_blocks.lower_bound(at);
    if (next != p->free_blocks.end() && at + bytes == next->first) {
        bytes += next->second;
        // erase returns the entry after the merged one, so std::prev(next) below is still the left
        // neighbour.
        next = p->free_blocks.erase(next);
    }
    if (next != p->free_blocks.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == at) {
            prev->second += bytes;
            return;
        }
    }
    // No left neighbour touched the range, so it becomes its own entry, possibly already grown by
    // the right one.
    p->free_blocks.emplace(at, bytes);
}

// Serves suspended requests in their order while they fit.
void serve_memory_waiters(KerMemoryPool* p) {
    // Strict order: the loop stops at the first waiter that cannot be served, even if a later,
    // smaller request would fit.
    while (KerWaiter* w = ker_first_waiter(p->waiting)) {
        void* block = carve(p, w->size);
        if (block == nullptr)
            break;
        *w->result = block;
        // The block goes out through the waiter's result pointer, which is the return_pointer
        // NU_Allocate_Memory stored in it.
        ker_wake(w, NU_SUCCESS);
    }
}

// ---- Partition pools ------------------------------------------------------------------------

KerPartitionPool* partition_pool_of(NU_PARTITION_POOL* pool) {
    return pool == nullptr ? nullptr
                           : ker_object<KerPartitionPool>(pool->impl, KerKind::PartitionPool);
}

// User address of slot index: each slot is footprint bytes, and its first NU_PARTITION_OVERHEAD
// bytes hold the owning pool pointer. With footprint 48 and overhead 8, index 2 gives start + 104.
u8* partition_at(KerPartitionPool* p, UNSIGNED index) {
    return p->start + index * p->footprint + NU_PARTITION_OVERHEAD;
}

// Any value other than NU_NO_SUSPEND, a timeout included, lets the caller suspend.
bool may_wait(UNSIGNED suspend) {
    return suspend != NU_NO_SUSPEND;
}

// The created pool whose area holds `at`; a block's own header is trusted
// only once the pool is known.
template <class Pool> Pool* pool_holding(KerKind kind, const u8* at) {
    // Linear scan over every created pool of the kind; the range test uses start and size as the
    // create call stored them.
    for (KerObject* o : ker().created[static_cast<int>(kind)]) {
        auto* p = static_cast<Pool*>(o);
        if (at >= p->start && at < p->start + p->size)
            return p;
    }
    return nullptr;
}

} // namespace

// ---- Memory pools ---------------------------------------------------------------------------

STATUS NU_Create_Memory_Pool(NU_MEMORY_POOL* pool, const CHAR* name, VOID* start_address,
                             UNSIGNED pool_size, UNSIGNED min_allocation, OPTION suspend_type) {
    if (pool == nullptr)
        return NU_INVALID_POOL;
    if (start_address == nullptr)
        return NU_INVALID_MEMORY;
    if (suspend_type != NU_FIFO && suspend_type != NU_PRIORITY)
        return NU_INVALID_SUSPEND;
    auto* start = static_cast<u8*>(start_address);
    // Bytes to skip up to the next NU_MEMORY_ALIGN boundary; the outer modulus turns a full step
    // into 0 for an aligned start. With alignment 8, start 1003 gives 5 and start 1008 gives 0.
    auto skip = static_cast<UNSIGNED>(
        (NU_MEMORY_ALIGN - reinterpret_cast<uword>(start) % NU_MEMORY_ALIGN) % NU_MEMORY_ALIGN);
    // Rejects an area that cannot hold, after the skip, one header plus min_allocation bytes.
    if (min_allocation == 0 || pool_size < skip + NU_MEMORY_OVERHEAD + min_allocation) {
        return NU_INVALID_SIZE;
    }
    // Validation runs before the kernel lock is taken; creation, naming and registration happen
    // under it.
    KerLock lk = ker_enter();
    auto* p = new KerMemoryPool;
    ker_set_name(p, KerKind::MemoryPool, name, pool);
    p->start = start;
    p->size = pool_size;
    p->min_allocation = min_allocation;
    // Rounded down to whole alignment units so every block size stays a multiple of
    // NU_MEMORY_ALIGN. Start 1003, size 100, alignment 8: skip 5, usable (100 - 5) / 8 * 8 = 88
    // bytes at 1008.
    UNSIGNED usable = (pool_size - skip) / NU_MEMORY_ALIGN * NU_MEMORY_ALIGN;
    // The pool starts as one free block spanning the whole usable area.
    p->free_blocks.emplace(start + skip, usable);
    p->available = usable;
    p->waiting.order = suspend_type;
    pool->impl = p;
    ker_register(p);
    return NU_SUCCESS;
}

STATUS NU_Delete_Memory_Pool(NU_MEMORY_POOL* pool) {
    KerLock lk = ker_enter();
    KerMemoryPool* p = memory_pool_of(pool);
    if (p == nullptr)
        return NU_INVALID_POOL;
    // Unregistered first, so pool_holding no longer finds this pool; waiters are woken with
    // NU_POOL_DELETED before p is freed.
    ker_unregister(p);
    ker_wake_all(p->waiting, NU_POOL_DELETED);
    pool->impl = nullptr;
    delete p;
    ker_preempt_point(lk);
    return NU_SUCCESS;
}

STATUS NU_Allocate_Memory(NU_MEMORY_POOL* pool, VOID** return_pointer, UNSIGNED size,
                          UNSIGNED suspend) {
    if (return_pointer == nullptr)
        return NU_INVALID_POINTER;
    KerLock lk = ker_enter();
    KerMemoryPool* p = memory_pool_of(pool);
    if (p == nullptr)
        return NU_INVALID_POOL;
    // size is checked against the whole area rather than the free bytes, so a request larger than
    // every free block but not than the area may still suspend.
    if (size == 0 || size > p->size)
        return NU_INVALID_SIZE;
    // Earlier waiters keep their turn.
    if (p->waiting.waiters.empty()) {
        if (void* block = carve(p, size)) {
            *return_pointer = block;
            return NU_SUCCESS;
        }
    }
    *return_pointer = nullptr;
    // *return_pointer is already cleared here, so it stays null on every failure return and while
    // the caller is suspended.
    if (!may_wait(suspend))
        return NU_NO_MEMORY;
    // Only a task may suspend; any other caller gets NU_INVALID_SUSPEND even when it passed a
    // suspend value.
    if (!ker_in_task())
        return NU_INVALID_SUSPEND;
    // The waiter records the requested size and where to write the block; serve_memory_waiters
    // uses both when memory is released.
    KerWaiter w;
    w.list = &p->waiting;
    w.size = size;
    w.result = return_pointer;
    return ker_block(lk, w, NU_MEMORY_SUSPEND, suspend);
}

STATUS NU_Deallocate_Memory(VOID* memory) {
    if (memory == nullptr)
        return NU_INVALID_POINTER;
    KerLock lk = ker_enter();
    // Steps back from the user address to where carve wrote the header.
    auto* at = static_cast<u8*>(memory) - sizeof(BlockHeader);
    // An address outside every memory pool area yields NU_INVALID_POINTER before any header bytes
    // are read.
    KerMemoryPool* p = pool_holding<KerMemoryPool>(KerKind::MemoryPool, at);
    if (p == nullptr)
        return NU_INVALID_POINTER;
    auto* h = reinterpret_cast<BlockHeader*>(at);
    // Both the mark and the owning pool must match before the block is accepted.
    if (h->mark != BLOCK_MARK || h->pool != p)
        return NU_INVALID_POINTER;
    h->mark = 0; // a second release of the same block is refused
    // The size comes from the header, so it includes any remainder carve left with the block.
    release(p, at, h->bytes);
    // Freed space goes to waiting tasks before any later caller can take it.
    serve_memory_waiters(p);
    ker_preempt_point(lk);
    return NU_SUCCESS;
}

UNSIGNED NU_Established_Memory_Pools() {
    return ker_established(KerKind::MemoryPool);
}

UNSIGNED NU_Memory_Pool_Pointers(NU_MEMORY_POOL** list, UNSIGNED maximum) {
    return ker_pointers(KerKind::MemoryPool, list, maximum);
}

STATUS NU_Memory_Pool_Information(NU_MEMORY_POOL* pool, CHAR* name, VOID** start_address,
                                  UNSIGNED* pool_size, UNSIGNED* min_allocation,
                                  UNSIGNED* available, OPTION* suspend_type,
                                  UNSIGNED* tasks_waiting, NU_TASK** first_task) {
    KerLock lk = ker_enter();
    KerMemoryPool* p = memory_pool_of(pool);
    if (p == nullptr)
        return NU_INVALID_POOL;
    ker_get_name(p, name);
    if (start_address)
        *start_address = p->start;
    if (pool_size)
        *pool_size = p->size;
    if (min_allocation)
        *min_allocation = p->min_allocation;
    // Free bytes summed over all free blocks; this counts space future headers will use and need
    // not be one contiguous run.
    if (available)
        *available = p->available;
    if (suspend_type)
        *suspend_type = p->waiting.order;
    if (tasks_waiting)
        *tasks_waiting = p->waiting.waiters.size();
    if (first_task)
        *first_task = ker_first_task(p->waiting);
    return NU_SUCCESS;
}

// ---- Partition pools --------------------------------------------------------------------------

STATUS NU_Create_Partition_Pool(NU_PARTITION_POOL* pool, const CHAR* name, VOID* start_address,
                                UNSIGNED pool_size, UNSIGNED partition_size, OPTION suspend_type) {
    if (pool == nullptr)
        return NU_INVALID_POOL;
    if (start_address == nullptr)
        return NU_INVALID_MEMORY;
    if (suspend_type != NU_FIFO && suspend_type != NU_PRIORITY)
        return NU_INVALID_SUSPEND;
    auto* start = static_cast<u8*>(start_address);
    // Same alignment skip as for memory pools, using NU_PARTITION_ALIGN.
    auto skip = static_cast<UNSIGNED>(
        (NU_PARTITION_ALIGN - reinterpret_cast<uword>(start) % NU_PARTITION_ALIGN) %
        NU_PARTITION_ALIGN);
    UNSIGNED footprint = NU_PartitionFootprint(partition_size);
    // At least one whole slot must fit after the skip.
    if (partition_size == 0 || pool_size < skip + footprint)
        return NU_INVALID_SIZE;
    KerLock lk = ker_enter();
    auto* p = new KerPartitionPool;
    ker_set_name(p, KerKind::PartitionPool, name, pool);
    // start is stored already aligned, while size keeps the caller's full length.
    p->start = start + skip;
    p->size = pool_size;
    p->partition_size = partition_size;
    p->footprint = footprint;
    // Whole slots only: 200 bytes after the skip with footprint 48 gives 4 partitions and 8 bytes
    // left unused.
    p->count = (pool_size - skip) / footprint;
    // One flag per slot; NU_Deallocate_Partition refuses a slot whose flag is false.
    p->in_use.assign(p->count, false);
    // Each slot's leading header gets the owning pool pointer, and its user address joins the free
    // list in address order.
    for (UNSIGNED i = 0; i < p->count; ++i) {
        *reinterpret_cast<KerPartitionPool**>(partition_at(p, i) - NU_PARTITION_OVERHEAD) = p;
        p->free_list.push_back(partition_at(p, i));
    }
    p->waiting.order = suspend_type;
    pool->impl = p;
    ker_register(p);
    return NU_SUCCESS;
}

STATUS NU_Delete_Partition_Pool(NU_PARTITION_POOL* pool) {
    KerLock lk = ker_enter();
    KerPartitionPool* p = partition_pool_of(pool);
    if (p == nullptr)
        return NU_INVALID_POOL;
    ker_unregister(p);
    ker_wake_all(p->waiting, NU_POOL_DELETED);
    pool->impl = nullptr;
    delete p;
    ker_preempt_point(lk);
    return NU_SUCCESS;
}

STATUS NU_Allocate_Partition(NU_PARTITION_POOL* pool, VOID** return_pointer, UNSIGNED suspend) {
    if (return_pointer == nullptr)
        return NU_INVALID_POINTER;
    KerLock lk = ker_enter();
    KerPartitionPool* p = partition_pool_of(pool);
    if (p == nullptr)
        return NU_INVALID_POOL;
    // Partitions are taken from the front of the free list and returned to the back.
    if (!p->free_list.empty()) {
        u8* part = p->free_list.front();
        p->free_list.pop_front();
        // Integer division maps the user address back to its slot, since the header offset is
        // smaller than footprint.
        p->in_use[(part - p->start) / p->footprint] = true;
        *return_pointer = part;
        return NU_SUCCESS;
    }
    *return_pointer = nullptr;
    if (!may_wait(suspend))
        return NU_NO_PARTITION;
    if (!ker_in_task())
        return NU_INVALID_SUSPEND;
    KerWaiter w;
    w.list = &p->waiting;
    // No size is recorded, as all partitions of a pool have the same size; only the result address
    // is needed.
    w.result = return_pointer;
    return ker_block(lk, w, NU_PARTITION_SUSPEND, suspend);
}

STATUS NU_Deallocate_Partition(VOID* partition) {
    if (partition == nullptr)
        return NU_INVALID_POINTER;
    KerLock lk = ker_enter();
    auto* part = static_cast<u8*>(partition);
    KerPartitionPool* p = pool_holding<KerPartitionPool>(KerKind::PartitionPool, part);
    // The offset within a slot must equal the header size, which refuses pointers to a header or
    // into a partition's middle. Footprint 48, overhead 8: start + 104 gives 8 and passes, start +
    // 110 gives 14 and fails.
    if (p == nullptr || (part - p->start) % p->footprint != NU_PARTITION_OVERHEAD) {
        return NU_INVALID_POINTER;
    }
    UNSIGNED index = (part - p->start) / p->footprint;
    // index >= count rejects the tail bytes past the last whole slot; a false flag rejects a
    // second release.
    if (index >= p->count || !p->in_use[index])
        return NU_INVALID_POINTER;
    // With a task waiting, the partition passes to it directly and in_use stays true, because it
    // is still allocated.
    if (KerWaiter* w = ker_first_waiter(p->waiting)) {
        *w->result = part; // handed straight to the first waiter
        ker_wake(w, NU_SUCCESS);
        ker_preempt_point(lk);
        return NU_SUCCESS;
    }
    // No task was woken on this path, so no preemption point is needed.
    p->in_use[index] = false;
    p->free_list.push_back(part);
    return NU_SUCCESS;
}

UNSIGNED NU_Established_Partition_Pools() {
    return ker_established(KerKind::PartitionPool);
}

UNSIGNED NU_Partition_Pool_Pointers(NU_PARTITION_POOL** list, UNSIGNED maximum) {
    return ker_pointers(KerKind::PartitionPool, list, maximum);
}

STATUS NU_Partition_Pool_Information(NU_PARTITION_POOL* pool, CHAR* name, VOID** start_address,
                                     UNSIGNED* pool_size, UNSIGNED* partition_size,
                                     UNSIGNED* available, UNSIGNED* allocated, OPTION* suspend_type,
                                     UNSIGNED* tasks_waiting, NU_TASK** first_task) {
    KerLock lk = ker_enter();
    KerPartitionPool* p = partition_pool_of(pool);
    if (p == nullptr)
        return NU_INVALID_POOL;
    ker_get_name(p, name);
    if (start_address)
        *start_address = p->start;
    if (pool_size)
        *pool_size = p->size;
    if (partition_size)
        *partition_size = p->partition_size;
    // available and allocated count partitions, not bytes.
    if (available)
        *available = p->free_list.size();
    if (allocated)
        *allocated = p->count - p->free_list.size();
    if (suspend_type)
        *suspend_type = p->waiting.order;
    if (tasks_waiting)
        *tasks_waiting = p->waiting.waiters.size();
    if (first_task)
        *first_task = ker_first_task(p->waiting);
    return NU_SUCCESS;
}
