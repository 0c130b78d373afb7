// The host kernel's scheduler: one CPU, which is one host thread.
//
// Every firmware context runs on the CPU thread: each task on a context of its own (a stack and
// its saved registers, kernel_context.cpp), HISRs, timer routines, LISRs and the clock's work on
// the CPU thread's own stack, in the scheduler. A task gives the CPU up inside a kernel service
// by switching to the scheduler, which picks what runs next and switches to it: a hand-over
// costs two user-level context switches and no host thread wake-up.
//
// Host threads reach the CPU through its inbox (a raised interrupt, a task back from a blocking
// call, a kick). The CPU thread sleeps only while every context is blocked, on one wait: until
// something arrives in the inbox or, in real time, until the next tick is due. A running task
// takes what arrived at its next kernel service.
//
// The kernel's state belongs to the CPU thread while it is awake (it holds the kernel lock);
// a host thread that calls a kernel service takes the lock, so its call runs while the CPU
// sleeps.

#include <pthread.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

#include "host/kernel_internal.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto TICK_PERIOD = std::chrono::milliseconds(HOST_TICK_MS);

// How long a raiser watches for its LISR to have run before it sleeps: an idle CPU thread
// takes a raised interrupt within microseconds.
constexpr int KER_RAISE_SPINS = 200;

SteadyClock::time_point g_start_time;
// True on the thread that carries firmware contexts: the CPU thread, and the start-up
// routine's thread while the start-up routine runs.
thread_local bool tl_on_cpu = false;

int highest_ready_priority(const Kernel& k) {
    for (int w = 0; w < 4; ++w) {
        if (k.ready_bits[w] != 0)
            return w * 64 + std::countr_zero(k.ready_bits[w]);
    }
    return -1;
}

KerHisr* next_hisr(Kernel& k) {
    for (auto& list : k.hisrs) {
        if (!list.empty())
            return list.front();
    }
    return nullptr;
}

// The steady clock as of the host's last timer interrupt: a read of memory, where the exact
// clock costs several times more, and never ahead of the exact clock.
SteadyClock::time_point coarse_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return SteadyClock::time_point(std::chrono::seconds(now.tv_sec) +
                                   std::chrono::nanoseconds(now.tv_nsec));
}

// Whether the real-time tick is due. Asked at every kernel call of a running task, so it reads
// the coarse clock: the tick is never taken early, and a task that runs through its time takes
// it at most one host timer interrupt late. The CPU thread, when it wakes for the tick, knows
// it is due without a look at any clock.
bool tick_due(const Kernel& k) {
    return k.time == HostTime::Real && k.tick_run.load(std::memory_order_relaxed) &&
           (k.tick_late || coarse_now() >= k.next_tick);
}

long futex(std::atomic<u32>* word, int op, u32 value, const timespec* timeout = nullptr) {
    return syscall(SYS_futex, reinterpret_cast<u32*>(word), op | FUTEX_PRIVATE_FLAG, value, timeout,
                   nullptr, FUTEX_BITSET_MATCH_ANY);
}

// After something was put in the inbox: wakes the CPU thread if it sleeps. The ring comes
// before the look at `cpu_asleep`, and the CPU thread says it sleeps before it compares the
// bell, so one of the two always sees the other.
void inbox_ring(Kernel& k) {
    k.inbox.bell.fetch_add(1);
    if (k.inbox.cpu_asleep.load())
        futex(&k.inbox.bell, FUTEX_WAKE, 1);
}

// A host thread changed something the CPU must look at.
void inbox_kick(Kernel& k) {
    {
        std::lock_guard il(k.inbox.lock);
        k.inbox.kick = true;
    }
    inbox_ring(k);
}

// Tasks back from blocking host calls: each is readied (or, if it was terminated meanwhile,
// its context may now unwind, the helper no longer touching its stack).
void take_host_returns(Kernel& k) {
    if (k.inbox.returns_waiting.load(std::memory_order_acquire) == 0)
        return;
    std::vector<KerHostReturn> returns;
    {
        std::lock_guard il(k.inbox.lock);
        returns.swap(k.inbox.returns);
        k.inbox.returns_waiting.store(0, std::memory_order_relaxed);
    }
    for (const KerHostReturn& r : returns) {
        KerTask* t = r.task;
        t->in_host = false;
        t->host_errno = r.error_number;
        if (t->killed) {
            ker_task_retire_context(t);
        } else if (t->state == NU_HOST_SUSPEND) {
            ker_make_ready(t);
        }
    }
}

// Runs `lisr` for `vector` as the interrupt context.
void run_lisr(Kernel& k, NU_LISR lisr, INT vector) {
    const KerRunning was = k.running;
    KerHisr* was_hisr = k.hisr;
    k.running = KerRunning::Lisr;
    k.hisr = nullptr;
    lisr(vector);
    k.running = was;
    k.hisr = was_hisr;
}

// Takes the oldest raised interrupt and runs its LISR; false when none waits.
bool take_interrupt(Kernel& k) {
    if (k.inbox.interrupts_waiting.load(std::memory_order_acquire) == 0)
        return false;
    KerInterrupt* irq = nullptr;
    {
        std::lock_guard il(k.inbox.lock);
        if (k.inbox.interrupts.empty())
            return false;
        irq = k.inbox.interrupts.front();
        k.inbox.interrupts.pop_front();
        k.inbox.interrupts_waiting.fetch_sub(1, std::memory_order_relaxed);
    }
    const INT vector = irq->vector;
    if (vector >= 0 && vector < NU_MAX_VECTORS && k.lisrs[vector] != nullptr)
        run_lisr(k, k.lisrs[vector], vector);
    irq->done.release(); // the raiser's record is gone from here on
    return true;
}

// The real-time tick: the clock moves, waits and timers that are due expire.
void run_tick(Kernel& k) {
    k.next_tick += TICK_PERIOD;
    k.tick_late = false;
    k.running = KerRunning::Lisr;
    ++k.clock;
    ker_expire();
    k.running = KerRunning::None;
}

// Runs one activation of a HISR.
void run_hisr(Kernel& k, KerHisr* h) {
    k.running = KerRunning::Hisr;
    k.hisr = h;
    ++h->scheduled_count;
    h->entry();
    // One activation done; the HISR leaves its list when none is left.
    if (h->magic == KER_MAGIC) {
        if (h->activations > 0)
            --h->activations;
        if (h->activations == 0 && h->links.in)
            k.hisrs[h->priority].remove(h);
    }
    k.running = KerRunning::None;
    k.hisr = nullptr;
}

// Gives the CPU to `t` until it gives it back.
void dispatch(Kernel& k, KerTask* t) {
    ++t->scheduled_count;
    k.last_task = t;
    k.running = KerRunning::Task;
    k.task = t;
    k.hisr = nullptr;
    const bool ended = ker_context_run(t);
    k.running = KerRunning::None;
    k.task = nullptr;
    if (ended && t->delete_pending)
        delete t;
}

// Lets the context of a terminated task unwind (its destructors run, its stack is freed), not
// as a task: what its destructors call cannot wait.
void unwind_one(Kernel& k) {
    KerTask* t = k.unwind.front();
    k.unwind.pop_front();
    if (t->context != nullptr) {
        if (ker_context_started(t)) {
            ker_context_run(t);
        } else {
            ker_context_free(t);
        }
    }
    if (t->delete_pending && t->context == nullptr)
        delete t;
}

// The CPU is free: runs what is due, in order (raised interrupts, HISRs, the tick, the
// highest-priority ready task), moving the simulated clock when everything is blocked, until
// nothing is left to run. HISRs come before a real-time tick that is due: a CPU thread that
// the host kept from running for several ticks catches up one tick at a time, each tick's
// timer routines at their own clock value, as in simulated time.
void cpu_run(Kernel& k) {
    for (;;) {
        if (take_interrupt(k))
            continue;
        take_host_returns(k);
        if (!k.unwind.empty()) {
            unwind_one(k);
            continue;
        }
        if (KerHisr* h = next_hisr(k)) {
            run_hisr(k, h);
            continue;
        }
        if (tick_due(k)) {
            run_tick(k);
            continue;
        }
        const int p = highest_ready_priority(k);
        if (p >= 0) {
            KerTask* t = k.ready[p].front();
            KerTask* last = k.last_task;
            if (last != nullptr && last->preempt == NU_NO_PREEMPT && last->state == NU_READY)
                t = last;
            dispatch(k, t);
            continue;
        }
        if (k.time == HostTime::Simulated) {
            const UNSIGNED next = ker_next_deadline();
            if (next != NU_SUSPEND && next <= k.sim_limit) {
                k.clock = std::max<UNSIGNED>(k.clock, next);
                ker_expire();
                continue;
            }
        }
        return;
    }
}

// Whether anything waits in the inbox. Called with the inbox lock held.
bool inbox_has_work(KerInbox& ib) {
    return !ib.interrupts.empty() || !ib.returns.empty() || ib.kick;
}

// Every context is blocked: the CPU thread lets go of the kernel and sleeps until something
// arrives in its inbox or, in real time, until the next tick is due: one futex wait.
void cpu_sleep(Kernel& k, std::unique_lock<std::mutex>& kl) {
    KerInbox& ib = k.inbox;
    k.settled = true;
    const bool watched = k.idle_waiters != 0;
    kl.unlock();
    if (watched)
        k.idle.notify_all();
    for (;;) {
        const u32 rung = ib.bell.load();
        {
            std::lock_guard il(ib.lock);
            if (inbox_has_work(ib))
                break;
        }
        timespec until{};
        const timespec* timeout = nullptr;
        if (k.time == HostTime::Real && k.tick_run.load(std::memory_order_relaxed)) {
            // A time already past makes the wait below end at once, so the coarse clock
            // does here.
            if (k.tick_late || coarse_now() >= k.next_tick) {
                k.tick_late = true;
                break;
            }
            // An absolute time on CLOCK_MONOTONIC, the steady clock's own.
            const auto since = k.next_tick.time_since_epoch();
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
            until.tv_sec = seconds.count();
            until.tv_nsec =
                std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
            timeout = &until;
        }
        ib.cpu_asleep.store(true);
        // At once if the bell rang meanwhile.
        const long slept = futex(&ib.bell, FUTEX_WAIT_BITSET, rung, timeout);
        ib.cpu_asleep.store(false);
        if (slept != 0 && errno == ETIMEDOUT)
            k.tick_late = true; // the tick's time has come
    }
    kl.lock();
    k.settled = false;
    // The kick has done its work: the CPU looks at everything now.
    std::lock_guard il(ib.lock);
    ib.kick = false;
}

void cpu_main() {
    tl_on_cpu = true;
    pthread_setname_np(pthread_self(), "ctpfw-cpu");
    ker_context_cpu_setup();
    Kernel& k = ker();
    std::unique_lock kl(k.lock);
    for (;;) {
        cpu_run(k);
        cpu_sleep(k, kl);
    }
}

// Whether the CPU has nothing left to do. Called with the kernel lock held.
bool cpu_settled(Kernel& k) {
    if (!k.settled)
        return false;
    std::lock_guard il(k.inbox.lock);
    return !inbox_has_work(k.inbox);
}

} // namespace

// ---- The hand-over signal of host threads -------------------------------------------------------

namespace {

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace

void KerSignal::release() {
    if (word_.exchange(1, std::memory_order_release) == 2)
        futex(&word_, FUTEX_WAKE, 1);
}

void KerSignal::acquire(int spins) {
    for (int i = 0; i < spins; ++i) {
        if (word_.load(std::memory_order_relaxed) == 1) {
            u32 expected = 1;
            if (word_.compare_exchange_strong(expected, 0, std::memory_order_acquire))
                return;
        }
        cpu_relax();
    }
    u32 seen = word_.load(std::memory_order_relaxed);
    for (;;) {
        if (seen == 1) {
            if (word_.compare_exchange_weak(seen, 0, std::memory_order_acquire))
                return;
            continue;
        }
        if (seen == 0 && !word_.compare_exchange_weak(seen, 2, std::memory_order_relaxed))
            continue;
        futex(&word_, FUTEX_WAIT, 2); // returns at once unless the word is still 2
        seen = word_.load(std::memory_order_relaxed);
    }
}

// ---- Kernel entry and the scheduling helpers
// -----------------------------------------------------

bool ker_on_cpu() {
    return tl_on_cpu;
}

bool ker_in_task() {
    return tl_on_cpu && ker().running == KerRunning::Task;
}

KerTask* ker_current_task() {
    return ker_in_task() ? ker().task : nullptr;
}

KerLock ker_enter() {
    Kernel& k = ker();
    if (!tl_on_cpu)
        return KerLock(k.lock);
    KerLock lk;
    if (k.running == KerRunning::Task &&
        (k.inbox.returns_waiting.load(std::memory_order_relaxed) != 0 ||
         (k.inbox.interrupts_waiting.load(std::memory_order_relaxed) != 0 &&
          !k.interrupts_disabled) ||
         tick_due(k))) {
        ker_preempt_point(lk);
    }
    return lk;
}

void ker_make_ready(KerTask* t) {
    Kernel& k = ker();
    if (t->pure_pending) {
        t->pure_pending = false;
        t->state = NU_PURE_SUSPEND;
        return;
    }
    t->state = NU_READY;
    if (t->ready_links.in)
        return; // already listed: it keeps its place
    k.ready[t->priority].push_back(t);
    k.ready_bits[t->priority / 64] |= u64{1} << (t->priority % 64);
}

void ker_unready(KerTask* t) {
    Kernel& k = ker();
    if (!t->ready_links.in)
        return;
    auto& list = k.ready[t->priority];
    list.remove(t);
    if (list.empty())
        k.ready_bits[t->priority / 64] &= ~(u64{1} << (t->priority % 64));
}

// A running task lets go of the CPU where something more urgent is due: a raised interrupt
// (unless it disabled them), the tick, an activated HISR, or a ready task of higher priority
// (unless it runs without preemption).
void ker_preempt_point(KerLock& lk) {
    if (!ker_in_task())
        return;
    Kernel& k = ker();
    take_host_returns(k);
    KerTask* self = k.task;
    bool due = (k.inbox.interrupts_waiting.load(std::memory_order_relaxed) != 0 &&
                !k.interrupts_disabled) ||
               tick_due(k) || next_hisr(k) != nullptr;
    if (!due && self->preempt == NU_PREEMPT) {
        const int p = highest_ready_priority(k);
        due = p >= 0 && p < self->priority;
    }
    if (due)
        ker_switch_from(lk, self);
}

void ker_switch_from(KerLock&, KerTask* self) {
    ker_context_yield(self);
    if (self->killed)
        throw KerTaskKill{}; // terminated meanwhile: its context unwinds
}

STATUS ker_block(KerLock& lk, KerWaiter& w, DATA_ELEMENT state, UNSIGNED suspend) {
    Kernel& k = ker();
    KerTask* self = k.task;
    w.task = self;
    w.status = NU_SUCCESS;
    if (w.list != nullptr)
        ker_wait_insert(*w.list, &w);
    if (suspend != NU_SUSPEND) {
        w.timed = true;
        k.timeouts.insert(k.clock + suspend, &w);
    }
    self->waiter = &w;
    self->state = state;
    ker_unready(self);
    ker_switch_from(lk, self);
    return w.status;
}

void ker_wake(KerWaiter* w, STATUS status) {
    ker_wait_detach(w);
    w->status = status;
    w->task->waiter = nullptr;
    ker_make_ready(w->task);
}

void ker_wait_insert(KerWaitList& list, KerWaiter* w) {
    KerWaiter* at = nullptr; // the end
    if (list.order == NU_PRIORITY) {
        at = list.waiters.front();
        while (at != nullptr && at->task->priority <= w->task->priority)
            at = list.waiters.next(at);
    }
    list.waiters.insert_before(at, w);
}

void ker_wait_detach(KerWaiter* w) {
    if (w->list != nullptr && w->links.in)
        w->list->waiters.remove(w);
    if (w->timed)
        ker().timeouts.erase(w);
    w->timed = false;
}

void ker_wake_all(KerWaitList& list, STATUS status) {
    while (!list.waiters.empty())
        ker_wake(list.waiters.front(), status);
}

KerWaiter* ker_first_waiter(KerWaitList& list) {
    return list.waiters.empty() ? nullptr : list.waiters.front();
}

NU_TASK* ker_first_task(KerWaitList& list) {
    KerWaiter* w = ker_first_waiter(list);
    return w == nullptr ? nullptr : static_cast<NU_TASK*>(w->task->control_block);
}

void ker_set_name(KerObject* o, KerKind kind, const CHAR* name, void* control_block) {
    o->kind = kind;
    o->magic = KER_MAGIC;
    std::memset(o->name, 0, sizeof o->name);
    if (name != nullptr)
        std::strncpy(o->name, name, NU_MAX_NAME);
    o->control_block = control_block;
}

void ker_get_name(const KerObject* o, CHAR* name) {
    if (name == nullptr)
        return;
    std::memcpy(name, o->name, sizeof o->name);
}

void ker_register(KerObject* o) {
    ker().created[static_cast<int>(o->kind)].push_back(o);
}

void ker_unregister(KerObject* o) {
    auto& list = ker().created[static_cast<int>(o->kind)];
    list.erase(std::remove(list.begin(), list.end(), o), list.end());
    o->magic = 0;
}

void ker_activate_hisr(KerHisr* h) {
    Kernel& k = ker();
    if (h->activations++ == 0)
        k.hisrs[h->priority].push_back(h);
}

UNSIGNED ker_next_deadline() {
    Kernel& k = ker();
    UNSIGNED next = NU_SUSPEND;
    if (!k.timeouts.empty())
        next = k.timeouts.earliest();
    if (!k.timers.empty())
        next = std::min(next, k.timers.earliest());
    return next;
}

void ker_expire() {
    Kernel& k = ker();
    while (!k.timeouts.empty() && k.timeouts.earliest() <= k.clock) {
        KerWaiter* w = k.timeouts.earliest_item();
        KerTask* t = w->task;
        // A sleep ends normally; every other wait ends with a time-out.
        ker_wake(w, t->state == NU_SLEEP_SUSPEND ? NU_SUCCESS : NU_TIMEOUT);
    }
    if (!k.timers.empty() && k.timers.earliest() <= k.clock)
        ker_activate_hisr(&k.timer_hisr);
}

// ---- A task's life on its context
// ----------------------------------------------------------------

void ker_task_body(KerTask* t) {
    if (t->killed)
        return;
    try {
        t->entry(t->argc, t->argv);
        t->state = NU_FINISHED;
        ker_unready(t);
    } catch (const KerTaskKill&) {
        // Terminated: NU_Terminate_Task did the bookkeeping.
    }
}

void ker_task_retire_context(KerTask* t) {
    Kernel& k = ker();
    if (t->context == nullptr)
        return;
    if (!ker_context_started(t)) {
        ker_context_free(t);
        return;
    }
    if (std::find(k.unwind.begin(), k.unwind.end(), t) != k.unwind.end())
        return;
    k.unwind.push_back(t);
}

void ker_task_free(KerTask* t) {
    Kernel& k = ker();
    if (k.last_task == t)
        k.last_task = nullptr;
    if (t->context == nullptr) {
        delete t;
    } else {
        t->delete_pending = true;
    }
}

// ---- Boot -----------------------------------------------------------------------------------

void HOST_KernelInitialize(HostTime time, HOST_AppInit init, VOID* first_free) {
    Kernel& k = ker();
    std::unique_lock kl(k.lock);
    k.time = time;
    k.initialised = true;
    g_start_time = SteadyClock::now();
    ker_set_name(&k.timer_hisr, KerKind::Hisr, "TIMER", nullptr);
    k.timer_hisr.entry = ker_timer_hisr;
    k.timer_hisr.priority = 2;
    k.running = KerRunning::Init;
    tl_on_cpu = true;
    if (init != nullptr)
        init(first_free);
    tl_on_cpu = false;
    k.running = KerRunning::None;
}

void HOST_KernelStart() {
    Kernel& k = ker();
    {
        std::lock_guard kl(k.lock);
        if (k.started)
            return;
        k.started = true;
        if (k.time == HostTime::Real) {
            k.next_tick = SteadyClock::now() + TICK_PERIOD;
            k.tick_run = true;
        }
    }
    // Detached: it sleeps whenever the firmware is idle, and ends with the process.
    std::thread(cpu_main).detach();
}

void HOST_TickStop() {
    ker().tick_run.store(false);
}

HostTime HOST_TimeMode() {
    return ker().time;
}

u64 HOST_TimeUsec() {
    Kernel& k = ker();
    if (k.time == HostTime::Simulated)
        return u64{k.clock.load()} * HOST_TICK_MS * 1000;
    return std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - g_start_time)
        .count();
}

// ---- Interrupts from host threads -----------------------------------------------------------

void HOST_InterruptRaise(INT vector) {
    Kernel& k = ker();
    if (tl_on_cpu) {
        // Not meant for firmware contexts; one that raises anyway runs the LISR in place.
        if (vector >= 0 && vector < NU_MAX_VECTORS && k.lisrs[vector] != nullptr)
            run_lisr(k, k.lisrs[vector], vector);
        return;
    }
    KerInterrupt irq;
    irq.vector = vector;
    {
        std::lock_guard il(k.inbox.lock);
        k.inbox.interrupts.push_back(&irq);
        k.inbox.interrupts_waiting.fetch_add(1, std::memory_order_release);
    }
    inbox_ring(k);
    irq.done.acquire(KER_RAISE_SPINS);
}

HostCaller HOST_CallerKind() {
    if (!tl_on_cpu)
        return HostCaller::HostThread;
    return ker().running == KerRunning::Task ? HostCaller::Task : HostCaller::OtherContext;
}

UNSIGNED HOST_InterruptsPending() {
    Kernel& k = ker();
    std::lock_guard il(k.inbox.lock);
    return k.inbox.interrupts.size();
}

UNSIGNED HOST_TasksInHost() {
    return ker().in_host.load();
}

STATUS NU_Register_LISR(INT vector, NU_LISR lisr, NU_LISR* old_lisr) {
    if (vector < 0 || vector >= NU_MAX_VECTORS)
        return NU_INVALID_VECTOR;
    KerLock lk = ker_enter();
    if (old_lisr != nullptr)
        *old_lisr = ker().lisrs[vector];
    ker().lisrs[vector] = lisr;
    return NU_SUCCESS;
}

INT NU_Control_Interrupts(INT new_level) {
    KerLock lk = ker_enter();
    Kernel& k = ker();
    INT old = k.interrupts_disabled ? NU_DISABLE_INTERRUPTS : NU_ENABLE_INTERRUPTS;
    k.interrupts_disabled = new_level != NU_ENABLE_INTERRUPTS;
    if (!k.interrupts_disabled)
        ker_preempt_point(lk);
    return old;
}

// ---- Blocking host calls ---------------------------------------------------------------------

namespace {

// A host thread that makes blocking calls for tasks, one at a time. Helpers are kept once
// made: there are never more than tasks waiting in the host at once.
struct KerHelper {
    KerSignal go;
    KerTask* task = nullptr;
    void (*run)(void*) = nullptr;
    void* call = nullptr;
};

std::mutex g_helpers_lock;
std::vector<KerHelper*> g_idle_helpers;

void helper_main(KerHelper* h) {
    pthread_setname_np(pthread_self(), "ctpfw-host");
    Kernel& k = ker();
    for (;;) {
        h->go.acquire(0);
        h->run(h->call);
        const KerHostReturn back{h->task, errno};
        {
            std::lock_guard gl(g_helpers_lock);
            g_idle_helpers.push_back(h); // from here on the CPU may hand it the next call
        }
        {
            std::lock_guard il(k.inbox.lock);
            k.inbox.returns.push_back(back);
            k.inbox.returns_waiting.store(1, std::memory_order_release);
            k.in_host.fetch_sub(1);
        }
        inbox_ring(k);
    }
}

KerHelper* helper_take() {
    {
        std::lock_guard gl(g_helpers_lock);
        if (!g_idle_helpers.empty()) {
            KerHelper* h = g_idle_helpers.back();
            g_idle_helpers.pop_back();
            return h;
        }
    }
    auto* h = new KerHelper;
    try {
        std::thread(helper_main, h).detach();
    } catch (const std::system_error&) {
        delete h;
        return nullptr;
    }
    return h;
}

} // namespace

void HOST_BlockingRun(void (*run)(void* call), void* call) {
    if (!ker_in_task()) {
        run(call); // not a task: nothing to give up
        return;
    }
    KerLock lk = ker_enter();
    Kernel& k = ker();
    KerTask* self = k.task;
    KerHelper* h = helper_take();
    if (h == nullptr) {
        run(call); // the host has no thread to spare: the call holds the CPU
        return;
    }
    self->state = NU_HOST_SUSPEND;
    self->in_host = true;
    k.in_host.fetch_add(1);
    ker_unready(self);
    h->task = self;
    h->run = run;
    h->call = call;
    h->go.release();
    ker_switch_from(lk, self);
    errno = self->host_errno;
}

// ---- Simulated time --------------------------------------------------------------------------

void SIM_RunUntilIdle() {
    Kernel& k = ker();
    std::unique_lock kl(k.lock);
    inbox_kick(k); // what the test thread's own service calls readied runs now
    ++k.idle_waiters;
    k.idle.wait(kl, [&] { return cpu_settled(k); });
    --k.idle_waiters;
}

void SIM_Advance(UNSIGNED ticks) {
    Kernel& k = ker();
    std::unique_lock kl(k.lock);
    const UNSIGNED target = k.clock + ticks;
    k.sim_limit = target;
    inbox_kick(k);
    ++k.idle_waiters;
    k.idle.wait(kl, [&] { return cpu_settled(k); });
    --k.idle_waiters;
    if (k.clock < target)
        k.clock = target;
}

// ---- Clock -----------------------------------------------------------------------------------

UNSIGNED NU_Retrieve_Clock() {
    KerLock lk = ker_enter();
    return ker().clock;
}

VOID NU_Set_Clock(UNSIGNED new_value) {
    KerLock lk = ker_enter();
    ker().clock = new_value;
}

const CHAR* NU_Release_Information() {
    return "Host kernel port 1.0 (one CPU, 50 ms tick)";
}
