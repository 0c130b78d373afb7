// Private state of the host kernel, shared by its source files only.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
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
struct KerWaitList;

// The links of an item in an intrusive list (KerList): the item carries them, so putting it in
// and taking it out allocates nothing and touches only it and its neighbours.
template <class T> struct KerLinks {
    T* prev = nullptr;
    T* next = nullptr;
    bool in = false; // in a list of this kind now
};

// A FIFO of items linked through their member `L`.
template <class T, KerLinks<T> T::*L> class KerList {
  public:
    bool empty() const { return head_ == nullptr; }
    T* front() const { return head_; }
    UNSIGNED size() const { return size_; }
    static T* next(const T* t) { return (t->*L).next; }
    void push_back(T* t) { insert_before(nullptr, t); }
    // Puts `t` before `at`; a null `at` is the end.
    void insert_before(T* at, T* t) {
        KerLinks<T>& l = t->*L;
        l.next = at;
        l.prev = at == nullptr ? tail_ : (at->*L).prev;
        (l.prev == nullptr ? head_ : (l.prev->*L).next) = t;
        (at == nullptr ? tail_ : (at->*L).prev) = t;
        l.in = true;
        ++size_;
    }
    void remove(T* t) {
        KerLinks<T>& l = t->*L;
        (l.prev == nullptr ? head_ : (l.prev->*L).next) = l.next;
        (l.next == nullptr ? tail_ : (l.next->*L).prev) = l.prev;
        l = KerLinks<T>{};
        --size_;
    }

  private:
    T* head_ = nullptr;
    T* tail_ = nullptr;
    UNSIGNED size_ = 0;
};

// Items that wait for the clock, by deadline; items of equal deadline in the order they came.
// A sorted array, latest first, so the earliest leaves from the end: arming and disarming
// allocate nothing once the array has grown to the most items ever armed at once, and the
// whole list lies in a few cache lines.
template <class T> class KerDeadlines {
  public:
    KerDeadlines() { entries_.reserve(64); }
    bool empty() const { return entries_.empty(); }
    UNSIGNED earliest() const { return entries_.back().deadline; }
    T* earliest_item() const { return entries_.back().item; }
    void pop_earliest() { entries_.pop_back(); }
    void insert(UNSIGNED deadline, T* item) {
        // After every later deadline, before the equal ones already here (they leave first).
        auto at = entries_.begin();
        auto n = entries_.size();
        while (n > 0) {
            const auto half = n / 2;
            if (at[half].deadline > deadline) {
                at += half + 1;
                n -= half + 1;
            } else {
                n = half;
            }
        }
        entries_.insert(at, Entry{deadline, item});
    }
    void erase(const T* item) {
        for (auto it = entries_.end(); it != entries_.begin();) {
            --it;
            if (it->item == item) {
                entries_.erase(it);
                return;
            }
        }
    }

  private:
    struct Entry {
        UNSIGNED deadline;
        T* item;
    };
    std::vector<Entry> entries_;
};

// One suspended task: what it waits for, until when, and what it gets.
struct KerWaiter {
    KerTask* task = nullptr;
    KerWaitList* list = nullptr; // null for a sleep or a pure suspension
    KerLinks<KerWaiter> links;   // in `list`
    bool timed = false;          // in the kernel's time-outs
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

// Tasks suspended on one object, in service order.
struct KerWaitList {
    OPTION order = NU_FIFO; // NU_FIFO or NU_PRIORITY
    KerList<KerWaiter, &KerWaiter::links> waiters;
};

struct KerTaskKill {}; // unwinds the context of a terminated task

// A one-waiter binary semaphore between host threads: an interrupt's raiser
// waits on one until its LISR has run, a blocking-call helper until it has a
// call to make. `acquire` first watches the word for `spins` rounds without
// any system call, then sleeps in the host (futex) until `release`.
class KerSignal {
  public:
    void release();
    void acquire(int spins);

  private:
    // 0: not signalled, 1: signalled, 2: not signalled and the owner sleeps.
    std::atomic<u32> word_{0};
};

struct KerContext; // a task's execution context: its stack and saved registers

struct KerTask : KerObject {
    NU_TASK_ENTRY entry = nullptr;
    UNSIGNED argc = 0;
    void* argv = nullptr;
    void* stack = nullptr; // the block the caller gave, as the information services report it
    UNSIGNED stack_size = 0;
    OPTION priority = 0;
    OPTION preempt = NU_PREEMPT;
    UNSIGNED time_slice = 0;
    DATA_ELEMENT state = NU_READY;
    bool pure_pending = false; // suspended by NU_Suspend_Task while waiting
    UNSIGNED scheduled_count = 0;
    KerWaiter* waiter = nullptr;
    KerContext* context = nullptr; // null once the context has ended and its stack is gone
    bool killed = false;           // terminated while not running: its context must unwind
    bool in_host = false;          // inside a blocking host call, its call on a helper thread
    int host_errno = 0;            // errno as the blocking call left it on the helper thread
    bool delete_pending = false;   // deleted while its context still exists: freed with it
    KerLinks<KerTask> ready_links; // in its priority's ready list
};

struct KerHisr : KerObject {
    NU_HISR_ENTRY entry = nullptr;
    OPTION priority = 0;
    void* stack = nullptr;
    UNSIGNED stack_size = 0;
    UNSIGNED activations = 0;
    UNSIGNED scheduled_count = 0;
    KerLinks<KerHisr> links; // in its priority's list of activated HISRs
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
    UNSIGNED deadline = 0; // while enabled: in the kernel's timer list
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

// What runs on the CPU.
enum class KerRunning : u8 { None, Init, Task, Hisr, Lisr };

// An interrupt raised from a host thread, waiting for the CPU.
struct KerInterrupt {
    INT vector = 0;
    KerSignal done; // released once its LISR has run
};

// A blocking host call that has come back: its task, and errno as the call left it.
struct KerHostReturn {
    KerTask* task = nullptr;
    int error_number = 0;
};

// What host threads hand the CPU thread: raised interrupts, tasks back from
// blocking calls, and a kick (something else changed). It has a lock of its
// own, so a host thread reaches it while the CPU is busy. While every context
// is blocked the CPU thread sleeps on `bell` (a futex word), which a host
// thread rings after it has put something in.
struct KerInbox {
    std::atomic<u32> bell{0};
    std::atomic<bool> cpu_asleep{false};
    // Cheap looks for a running task at its kernel services: interrupts
    // queued, tasks back from the host.
    std::atomic<u32> interrupts_waiting{0};
    std::atomic<u32> returns_waiting{0};
    std::mutex lock;
    bool kick = false;
    std::deque<KerInterrupt*> interrupts;
    std::vector<KerHostReturn> returns;
};

// The fields the CPU thread touches at every tick and hand-over come first, together, so that
// an idle firmware waking for its tick finds them in a few cache lines; the large tables
// (ready lists by priority, interrupt vectors, created objects) come last.
struct Kernel {
    // Held by the CPU thread whenever it is not asleep waiting for work, and
    // by a host thread that calls a kernel service: such a call runs while
    // the CPU is idle. Firmware contexts on the CPU thread never take it.
    std::mutex lock;
    HostTime time = HostTime::Simulated;
    bool initialised = false;
    bool started = false;

    // What holds the CPU. Only the CPU thread (and the start-up routine's
    // thread while it runs) carries firmware contexts.
    KerRunning running = KerRunning::None;
    bool interrupts_disabled = false;
    // Set by the CPU thread when it goes to sleep with nothing to do; a host
    // thread waits on `idle` for it (simulated time).
    bool settled = false;
    bool tick_late = false; // real time: next_tick has passed (the CPU thread's own word)
    std::atomic<bool> tick_run{false}; // real time: the tick is on
    KerTask* task = nullptr;           // when running is Task
    KerHisr* hisr = nullptr;           // when running is Hisr
    // The task that last held the CPU: while it runs without preemption it
    // gets the CPU back after HISRs and interrupts, whatever else is ready.
    KerTask* last_task = nullptr;
    std::array<u64, 4> ready_bits{}; // priorities whose ready list is not empty
    std::array<KerList<KerHisr, &KerHisr::links>, 3> hisrs; // activated HISRs per priority

    // Time.
    std::atomic<UNSIGNED> clock{0};
    UNSIGNED sim_limit = 0;
    std::chrono::steady_clock::time_point next_tick; // real time: when the next tick is due
    KerDeadlines<KerWaiter> timeouts;
    KerDeadlines<KerTimer> timers;
    KerInbox inbox;
    KerHisr timer_hisr; // runs the expiry routines; not in the created list

    std::atomic<UNSIGNED> in_host{0}; // tasks inside a blocking host call
    // Terminated tasks whose contexts must still unwind, in termination order.
    std::deque<KerTask*> unwind;
    std::condition_variable idle;
    int idle_waiters = 0; // host threads waiting on `idle`; guarded by `lock`

    // Ready tasks, one FIFO per priority; the running task stays at the head
    // of its list.
    std::array<KerList<KerTask, &KerTask::ready_links>, 256> ready;
    std::array<NU_LISR, NU_MAX_VECTORS> lisrs{};
    // Created objects per kind, in creation order.
    std::array<std::vector<KerObject*>, KER_KINDS> created;
};

// The kernel's state; inline, as every service asks for it.
inline Kernel& ker() {
    static Kernel* const k = new Kernel; // never destroyed: the CPU thread outlives main
    return *k;
}

// Every service enters the kernel through this guard. On a host thread it
// holds the kernel lock, so the call runs while the CPU is idle; what the
// call readies runs once the CPU next wakes (an interrupt, the tick, a
// simulated-time step). On the CPU thread it holds nothing (the CPU thread
// owns the kernel while it runs), and at entry it lets a running task take
// what is due: a raised interrupt, the real-time tick, a task back from the
// host that outranks it.
class KerLock {
  public:
    KerLock() = default;
    explicit KerLock(std::mutex& m) : lock_(m) {}

  private:
    std::unique_lock<std::mutex> lock_;
};
KerLock ker_enter();

// Helpers for the service files; all are called inside the kernel (a guard
// from ker_enter, or on the CPU thread). `lk` is the caller's guard.
bool ker_on_cpu();           // the calling thread carries firmware contexts
bool ker_in_task();          // ... and a task is running there
KerTask* ker_current_task(); // the running task, when the caller is it
void ker_make_ready(KerTask* t);
void ker_unready(KerTask* t);
void ker_preempt_point(KerLock& lk);
// The running task gives up the CPU (it stays ready, is blocked, or has
// ended) and returns once it is dispatched again.
void ker_switch_from(KerLock& lk, KerTask* self);
// Suspends the running task on `w` (list and time-out as set in `w`) and
// returns the waiter's status once it is woken.
STATUS ker_block(KerLock& lk, KerWaiter& w, DATA_ELEMENT state, UNSIGNED suspend);
// Ends a wait with `status`; the task becomes ready.
void ker_wake(KerWaiter* w, STATUS status);
void ker_wait_insert(KerWaitList& list, KerWaiter* w);
// Takes a waiter out of its object's list and the time-outs, where it is.
void ker_wait_detach(KerWaiter* w);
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
// A task that has ended or been terminated gives up its context: at once
// when it never ran or its context has ended, else once it has unwound.
void ker_task_retire_context(KerTask* t);
// Frees a task record that is no longer listed, now or once its context is gone.
void ker_task_free(KerTask* t);

// ---- Contexts (kernel_context.cpp) -----------------------------------------------------------
// Every task runs on a context of its own: a stack with guard pages below
// it, switched to and from on the CPU thread. The scheduler runs on the CPU
// thread's own stack, and every switch goes through it.

// Makes the context of `t`, whose first dispatch calls ker_task_body(t).
// False when the host has no memory for it.
bool ker_context_create(KerTask* t);
// Scheduler side: runs `t` until it gives the CPU back; true when its
// context has ended (its body returned or unwound) and was freed.
bool ker_context_run(KerTask* t);
// Task side: back to the scheduler until dispatched again.
void ker_context_yield(KerTask* self);
// Frees the context of a task that never ran.
void ker_context_free(KerTask* t);
bool ker_context_started(const KerTask* t);
// The CPU thread's set-up: the signal stack and handler that name a task
// whose stack overflowed.
void ker_context_cpu_setup();
// What a task's context runs: the entry, then the bookkeeping of its end.
void ker_task_body(KerTask* t);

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
