// Private state of the host kernel, shared by its source files only.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "host/kernel.h"

enum class KerKind : u8 {
    Task,
    Hisr,
    Queue,
    Semaphore,
    EventGroup,
    Timer,
    MemoryPool,
    PartitionPool,
};

inline constexpr int KER_KINDS = 8;

struct KerObject {
    KerKind kind;
    u32 magic;                  // KER_MAGIC while the object exists
    char name[NU_MAX_NAME + 1]; // exactly as given, up to 8 characters
    void* control_block;        // the caller's NU_xxx block
};

inline constexpr u32 KER_MAGIC = 0x4B4F424Au;

struct KerTask;
struct KerWaiter;

// Tasks suspended on one object, in service order.
struct KerWaitList {
    OPTION order = NU_FIFO; // NU_FIFO or NU_PRIORITY
    std::deque<KerWaiter*> waiters;
};

// One suspended task: what it waits for, until when, and what it gets.
struct KerWaiter {
    KerTask* task = nullptr;
    KerWaitList* list = nullptr; // null for a sleep or a pure suspension
    bool timed = false;
    std::multimap<UNSIGNED, KerWaiter*>::iterator timeout;
    STATUS status = NU_SUCCESS;
    // Queue send and receive.
    UNSIGNED* words = nullptr;
    UNSIGNED size = 0;
    UNSIGNED* actual_size = nullptr;
    bool to_front = false;
    // Events.
    UNSIGNED requested = 0;
    OPTION operation = NU_OR;
    UNSIGNED* retrieved = nullptr;
    // Memory and partitions.
    void** result = nullptr;
};

struct KerTaskKill {}; // unwinds a terminated task's host thread

// A one-waiter binary semaphore: the "you hold the CPU now" signal of one
// host thread. A hand-over usually follows within microseconds (the partner
// answers and blocks again), so `acquire` first watches the word for a short
// while without any system call, then sleeps in the host (futex) until
// `release`. Nothing in it yields to the host scheduler, so a thread that
// waits for the CPU costs nothing once it sleeps.
class KerSignal {
  public:
    void release();
    void acquire();

  private:
    // 0: not signalled, 1: signalled, 2: not signalled and the owner sleeps.
    std::atomic<u32> word_{0};
};

struct KerTask : KerObject {
    NU_TASK_ENTRY entry = nullptr;
    UNSIGNED argc = 0;
    void* argv = nullptr;
    void* stack = nullptr;
    UNSIGNED stack_size = 0;
    OPTION priority = 0;
    OPTION preempt = NU_PREEMPT;
    UNSIGNED time_slice = 0;
    DATA_ELEMENT state = NU_READY;
    bool pure_pending = false; // suspended by NU_Suspend_Task while waiting
    UNSIGNED scheduled_count = 0;
    KerWaiter* waiter = nullptr;
    KerSignal run;               // released once for every hand-over of the CPU
    bool killed = false;         // its thread must unwind; set before the last `run` release
    bool in_host = false;        // inside a blocking host call, without the CPU
    bool exited = false;         // its thread has ended (threads are detached)
    bool delete_pending = false; // deleted before its thread ended: the thread frees it
    std::thread::id thread_id;
};

struct KerHisr : KerObject {
    NU_HISR_ENTRY entry = nullptr;
    OPTION priority = 0;
    void* stack = nullptr;
    UNSIGNED stack_size = 0;
    UNSIGNED activations = 0;
    UNSIGNED scheduled_count = 0;
};

struct KerQueue : KerObject {
    UNSIGNED* area = nullptr;
    UNSIGNED size = 0; // words
    OPTION message_type = NU_FIXED_SIZE;
    UNSIGNED message_size = 0;
    UNSIGNED head = 0; // index of the oldest word
    UNSIGNED used = 0; // words in use
    UNSIGNED messages = 0;
    KerWaitList senders;
    KerWaitList receivers;
};

struct KerSemaphore : KerObject {
    UNSIGNED count = 0;
    KerWaitList waiting;
};

struct KerEventGroup : KerObject {
    UNSIGNED flags = 0;
    KerWaitList waiting;
};

struct KerTimer : KerObject {
    NU_TIMER_ROUTINE routine = nullptr;
    UNSIGNED id = 0;
    UNSIGNED initial = 0;
    UNSIGNED reschedule = 0;
    bool enabled = false;
    bool expired_once = false;
    UNSIGNED expirations = 0;
    UNSIGNED deadline = 0;
    std::multimap<UNSIGNED, KerTimer*>::iterator slot;
};

struct KerMemoryPool : KerObject {
    u8* start = nullptr;
    UNSIGNED size = 0;
    UNSIGNED min_allocation = 0;
    std::map<u8*, UNSIGNED> free_blocks; // address -> bytes, address order
    UNSIGNED available = 0;
    KerWaitList waiting;
};

struct KerPartitionPool : KerObject {
    u8* start = nullptr;
    UNSIGNED size = 0;
    UNSIGNED partition_size = 0;
    UNSIGNED footprint = 0;
    UNSIGNED count = 0;
    std::deque<u8*> free_list;
    std::vector<bool> in_use;
    KerWaitList waiting;
};

// The kernel lock. It is held only for short stretches of kernel
// bookkeeping, and the thread that takes the CPU next usually wants it a
// moment after its giver lets go, so it spins briefly before it sleeps.
class KerMutex {
  public:
    void lock() {
        for (int i = 0; i < 300; ++i) {
            if (mutex_.try_lock())
                return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        mutex_.lock();
    }
    bool try_lock() {
        return mutex_.try_lock();
    }
    void unlock() {
        mutex_.unlock();
    }

  private:
    std::mutex mutex_;
};

// What runs on the CPU.
enum class KerContext : u8 { None, Init, Task, Hisr, Lisr };

// An interrupt raised from a host thread, waiting for the CPU.
struct KerInterrupt {
    INT vector = 0;
    KerSignal go;
};

struct Kernel {
    KerMutex lock;
    HostTime time = HostTime::Simulated;
    bool initialised = false;

    // Who holds the CPU and on which host thread.
    KerContext context = KerContext::None;
    KerTask* task = nullptr; // when context is Task
    KerHisr* hisr = nullptr; // when context is Hisr
    std::thread::id cpu_thread;
    // The task that last held the CPU: while it runs without preemption it
    // gets the CPU back after HISRs and interrupts, whatever else is ready.
    KerTask* last_task = nullptr;

    // Ready tasks, one FIFO per priority; the running task stays at the head
    // of its list.
    std::array<std::deque<KerTask*>, 256> ready;
    std::array<u64, 4> ready_bits{};
    std::array<std::deque<KerHisr*>, 3> hisrs; // activated HISRs per priority
    std::deque<KerInterrupt*> interrupts;
    bool interrupts_disabled = false;
    UNSIGNED in_host = 0;    // tasks inside a blocking host call
    bool reschedule = false; // a task was readied from outside the CPU
    std::array<NU_LISR, NU_MAX_VECTORS> lisrs{};

    // Time.
    UNSIGNED clock = 0;
    UNSIGNED sim_limit = 0;
    std::multimap<UNSIGNED, KerWaiter*> timeouts;
    std::multimap<UNSIGNED, KerTimer*> timers;
    KerHisr timer_hisr; // runs the expiry routines; not in the created list
    std::condition_variable_any idle;

    // Created objects per kind, in creation order.
    std::array<std::vector<KerObject*>, KER_KINDS> created;
};

Kernel& ker();

// Every service takes the kernel lock through this guard; at entry it lets a
// running task take pending interrupts.
using KerLock = std::unique_lock<KerMutex>;
KerLock ker_enter();

// Helpers for the service files; all are called with the lock held.
bool ker_on_cpu();           // the calling thread carries the running context
bool ker_in_task();          // ... and that context is a task
KerTask* ker_current_task(); // the running task, when the caller carries it
void ker_make_ready(KerTask* t);
void ker_unready(KerTask* t);
void ker_preempt_point(KerLock& lk);
// Hands the free CPU to the next context (see kernel_core.cpp); returns the
// task now holding it, or null.
KerTask* ker_schedule(KerLock& lk, KerTask* self);
// The running task gives up the CPU and waits until it gets it back.
void ker_switch_from(KerLock& lk, KerTask* self);
// Body of every task's host thread.
void ker_task_thread(KerTask* t);
// Suspends the running task on `w` (list and time-out as set in `w`) and
// returns the waiter's status once it is woken.
STATUS ker_block(KerLock& lk, KerWaiter& w, DATA_ELEMENT state, UNSIGNED suspend);
// Ends a wait with `status`; the task becomes ready.
void ker_wake(KerWaiter* w, STATUS status);
void ker_wait_insert(KerWaitList& list, KerWaiter* w);
void ker_wake_all(KerWaitList& list, STATUS status);
KerWaiter* ker_first_waiter(KerWaitList& list);
// The control block of the first waiting task, or null.
NU_TASK* ker_first_task(KerWaitList& list);
void ker_set_name(KerObject* o, KerKind kind, const CHAR* name, void* control_block);
void ker_get_name(const KerObject* o, CHAR* name);
void ker_register(KerObject* o);
void ker_unregister(KerObject* o);
void ker_activate_hisr(KerHisr* h);
// Timer list: (re)arms or removes a timer.
void ker_timer_arm(KerTimer* t, UNSIGNED ticks);
void ker_timer_disarm(KerTimer* t);
void ker_timer_hisr();
UNSIGNED ker_next_deadline(); // NU_SUSPEND when nothing waits for time
void ker_expire();            // wakes time-outs and activates the timer HISR

template <class T> T* ker_object(void* control_block_impl, KerKind kind) {
    auto* o = static_cast<KerObject*>(control_block_impl);
    if (o == nullptr || o->magic != KER_MAGIC || o->kind != kind)
        return nullptr;
    return static_cast<T*>(o);
}

template <class CB> UNSIGNED ker_pointers(KerKind kind, CB** list, UNSIGNED maximum) {
    KerLock lk = ker_enter();
    UNSIGNED n = 0;
    for (KerObject* o : ker().created[static_cast<int>(kind)]) {
        if (n == maximum)
            break;
        list[n++] = static_cast<CB*>(o->control_block);
    }
    return n;
}

inline UNSIGNED ker_established(KerKind kind) {
    KerLock lk = ker_enter();
    return ker().created[static_cast<int>(kind)].size();
}
