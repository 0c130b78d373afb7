// The host kernel's scheduler: one CPU handed between host threads.
//
// Every task has a host thread and a private semaphore; a thread runs
// firmware code only while its context holds the CPU. To switch, the giver
// picks the next context, marks it current, releases that task's semaphore
// and then waits on its own. HISRs, timer routines and the clock's work have
// no thread of their own: they run to completion on whichever host thread is
// handing over the CPU at the time, as the current context, so an
// activation costs no thread switch.

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "host/kernel_internal.h"

namespace {

constexpr INT TICK_VECTOR = -1; // internal: the tick's interrupt

std::atomic<bool> g_tick_run{false};
std::chrono::steady_clock::time_point g_start_time;
thread_local KerTask* tl_task = nullptr; // the task whose host thread this is

void wait_for_cpu(KerTask* t) {
    t->run.acquire();
}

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

void give_cpu_to_task(Kernel& k, KerTask* t) {
    ++t->scheduled_count;
    k.last_task = t;
    k.context = KerContext::Task;
    k.task = t;
    k.hisr = nullptr;
    k.cpu_thread = t->thread_id;
}

// Runs one activation of a HISR on the calling thread.
void run_hisr(KerLock& lk, Kernel& k, KerHisr* h) {
    KerContext was_context = k.context;
    KerTask* was_task = k.task;
    std::thread::id was_thread = k.cpu_thread;
    k.context = KerContext::Hisr;
    k.hisr = h;
    k.task = nullptr;
    k.cpu_thread = std::this_thread::get_id();
    ++h->scheduled_count;
    lk.unlock();
    h->entry();
    lk.lock();
    // One activation done; the HISR leaves its list when none is left.
    if (h->magic == KER_MAGIC) {
        if (h->activations > 0)
            --h->activations;
        if (h->activations == 0) {
            auto& list = k.hisrs[h->priority];
            list.erase(std::remove(list.begin(), list.end(), h), list.end());
        }
    }
    k.context = was_context;
    k.task = was_task;
    k.hisr = nullptr;
    k.cpu_thread = was_thread;
}

} // namespace

// ---- The hand-over signal --------------------------------------------------------------------

namespace {

// How many times `acquire` looks at the word before it sleeps: a few
// microseconds, long enough for a partner task's answer on another core, short
// enough to cost little where the partner needs this core to run.
constexpr int KER_SIGNAL_SPINS = 200;

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

long futex(std::atomic<u32>* word, int op, u32 value) {
    return syscall(SYS_futex, reinterpret_cast<u32*>(word), op | FUTEX_PRIVATE_FLAG, value, nullptr,
                   nullptr, 0);
}

} // namespace

void KerSignal::release() {
    if (word_.exchange(1, std::memory_order_release) == 2)
        futex(&word_, FUTEX_WAKE, 1);
}

void KerSignal::acquire() {
    for (int i = 0; i < KER_SIGNAL_SPINS; ++i) {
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

// The CPU is free for the taking: gives it to the next context in order
// (pending interrupt, HISRs, the highest-priority ready task), moving the
// simulated clock when everything is blocked. HISRs run here, on the
// calling thread. Returns the task that now holds the CPU (which may be
// `self`, whose thread then simply carries on), or null when the CPU went
// to an interrupt or is idle.
KerTask* ker_schedule(KerLock& lk, KerTask* self) {
    Kernel& k = ker();
    k.context = KerContext::None; // whoever held the CPU has let go of it
    k.task = nullptr;
    for (;;) {
        if (!k.interrupts.empty()) {
            KerInterrupt* irq = k.interrupts.front();
            k.interrupts.pop_front();
            k.context = KerContext::Lisr;
            k.task = nullptr;
            k.hisr = nullptr;
            k.cpu_thread = std::thread::id(); // set by the raiser when it wakes
            irq->go.release();
            return nullptr;
        }
        if (KerHisr* h = next_hisr(k)) {
            run_hisr(lk, k, h);
            continue;
        }
        int p = highest_ready_priority(k);
        if (p >= 0) {
            KerTask* t = k.ready[p].front();
            KerTask* last = k.last_task;
            if (last != nullptr && last->preempt == NU_NO_PREEMPT && last->state == NU_READY) {
                t = last;
            }
            give_cpu_to_task(k, t);
            if (t != self)
                t->run.release();
            return t;
        }
        if (k.time == HostTime::Simulated) {
            UNSIGNED next = ker_next_deadline();
            if (next != NU_SUSPEND && next <= k.sim_limit) {
                k.clock = std::max(k.clock, next);
                ker_expire();
                continue;
            }
        }
        k.context = KerContext::None;
        k.task = nullptr;
        k.hisr = nullptr;
        k.cpu_thread = std::thread::id();
        k.idle.notify_all();
        return nullptr;
    }
}

// The running task `self` gives up the CPU (it stays ready, is blocked, or
// has ended) and, unless it is picked again, waits until it is handed the
// CPU once more.
void ker_switch_from(KerLock& lk, KerTask* self) {
    KerTask* next = ker_schedule(lk, self);
    if (next == self)
        return;
    lk.unlock();
    wait_for_cpu(self);
    if (self->killed)
        throw KerTaskKill{};
    lk.lock();
}

namespace {

void tick_lisr() {
    Kernel& k = ker();
    ++k.clock;
    ker_expire();
}

void tick_thread_main() {
    using namespace std::chrono;
    auto next = steady_clock::now();
    while (g_tick_run.load()) {
        next += milliseconds(HOST_TICK_MS);
        std::this_thread::sleep_until(next);
        if (!g_tick_run.load())
            break;
        HOST_InterruptRaise(TICK_VECTOR);
    }
}

} // namespace

Kernel& ker() {
    static Kernel* k = new Kernel; // never destroyed: task threads outlive main
    return *k;
}

bool ker_on_cpu() {
    return ker().cpu_thread == std::this_thread::get_id();
}

bool ker_in_task() {
    return ker_on_cpu() && ker().context == KerContext::Task;
}

KerTask* ker_current_task() {
    return ker_in_task() ? ker().task : nullptr;
}

KerLock ker_enter() {
    KerLock lk(ker().lock);
    Kernel& k = ker();
    if ((!k.interrupts.empty() && !k.interrupts_disabled) || k.reschedule) {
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
    k.ready[t->priority].push_back(t);
    k.ready_bits[t->priority / 64] |= u64{1} << (t->priority % 64);
}

void ker_unready(KerTask* t) {
    Kernel& k = ker();
    auto& list = k.ready[t->priority];
    auto it = std::find(list.begin(), list.end(), t);
    if (it == list.end())
        return;
    list.erase(it);
    if (list.empty())
        k.ready_bits[t->priority / 64] &= ~(u64{1} << (t->priority % 64));
}

// A running task lets go of the CPU where something more urgent is due:
// a pending interrupt (unless it disabled them), an activated HISR, or a
// ready task of higher priority (unless it runs without preemption).
void ker_preempt_point(KerLock& lk) {
    Kernel& k = ker();
    if (!ker_in_task())
        return;
    KerTask* self = k.task;
    k.reschedule = false;
    bool due = (!k.interrupts.empty() && !k.interrupts_disabled) || next_hisr(k) != nullptr;
    if (!due && self->preempt == NU_PREEMPT) {
        int p = highest_ready_priority(k);
        due = p >= 0 && p < self->priority;
    }
    if (due)
        ker_switch_from(lk, self);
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
        w.timeout = k.timeouts.emplace(k.clock + suspend, &w);
    }
    self->waiter = &w;
    self->state = state;
    ker_unready(self);
    ker_switch_from(lk, self);
    return w.status;
}

void ker_wake(KerWaiter* w, STATUS status) {
    Kernel& k = ker();
    if (w->list != nullptr) {
        auto& ws = w->list->waiters;
        ws.erase(std::remove(ws.begin(), ws.end(), w), ws.end());
    }
    if (w->timed)
        k.timeouts.erase(w->timeout);
    w->timed = false;
    w->status = status;
    w->task->waiter = nullptr;
    ker_make_ready(w->task);
}

void ker_wait_insert(KerWaitList& list, KerWaiter* w) {
    if (list.order == NU_PRIORITY) {
        auto it = std::find_if(list.waiters.begin(), list.waiters.end(), [w](KerWaiter* other) {
            return other->task->priority > w->task->priority;
        });
        list.waiters.insert(it, w);
    } else {
        list.waiters.push_back(w);
    }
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
        next = k.timeouts.begin()->first;
    if (!k.timers.empty())
        next = std::min(next, k.timers.begin()->first);
    return next;
}

void ker_expire() {
    Kernel& k = ker();
    while (!k.timeouts.empty() && k.timeouts.begin()->first <= k.clock) {
        KerWaiter* w = k.timeouts.begin()->second;
        KerTask* t = w->task;
        // A sleep ends normally; every other wait ends with a time-out.
        ker_wake(w, t->state == NU_SLEEP_SUSPEND ? NU_SUCCESS : NU_TIMEOUT);
        k.reschedule = true;
    }
    if (!k.timers.empty() && k.timers.begin()->first <= k.clock)
        ker_activate_hisr(&k.timer_hisr);
}

// ---- Boot -----------------------------------------------------------------------------------

void HOST_KernelInitialize(HostTime time, HOST_AppInit init, VOID* first_free) {
    Kernel& k = ker();
    {
        KerLock lk(k.lock);
        k.time = time;
        k.initialised = true;
        g_start_time = std::chrono::steady_clock::now();
        ker_set_name(&k.timer_hisr, KerKind::Hisr, "TIMER", nullptr);
        k.timer_hisr.entry = ker_timer_hisr;
        k.timer_hisr.priority = 2;
        k.context = KerContext::Init;
        k.cpu_thread = std::this_thread::get_id();
    }
    if (init != nullptr)
        init(first_free);
    KerLock lk(k.lock);
    k.context = KerContext::None;
    k.cpu_thread = std::thread::id();
}

void HOST_KernelStart() {
    Kernel& k = ker();
    if (k.time == HostTime::Real && !g_tick_run.exchange(true)) {
        // Detached: it ends at its next wake-up once stopped, and the process
        // may end without joining it.
        std::thread(tick_thread_main).detach();
    }
    KerLock lk(k.lock);
    if (k.context == KerContext::None)
        ker_schedule(lk, nullptr);
}

void HOST_TickStop() {
    g_tick_run.store(false);
}

HostTime HOST_TimeMode() {
    return ker().time;
}

u64 HOST_TimeUsec() {
    Kernel& k = ker();
    if (k.time == HostTime::Simulated) {
        KerLock lk(k.lock);
        return u64{k.clock} * HOST_TICK_MS * 1000;
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 g_start_time)
        .count();
}

// ---- Interrupts from host threads -----------------------------------------------------------

void HOST_InterruptRaise(INT vector) {
    Kernel& k = ker();
    KerInterrupt irq;
    irq.vector = vector;
    KerLock lk(k.lock);
    if (k.context == KerContext::None) {
        k.context = KerContext::Lisr;
    } else {
        k.interrupts.push_back(&irq);
        lk.unlock();
        irq.go.acquire();
        lk.lock();
    }
    k.cpu_thread = std::this_thread::get_id();
    if (vector == TICK_VECTOR) {
        tick_lisr();
    } else if (vector >= 0 && vector < NU_MAX_VECTORS && k.lisrs[vector] != nullptr) {
        NU_LISR lisr = k.lisrs[vector];
        lk.unlock();
        lisr(vector);
        lk.lock();
    }
    ker_schedule(lk, nullptr);
}

HostCaller HOST_CallerKind() {
    Kernel& k = ker();
    KerLock lk(k.lock);
    if (!ker_on_cpu())
        return HostCaller::HostThread;
    return k.context == KerContext::Task ? HostCaller::Task : HostCaller::OtherContext;
}

UNSIGNED HOST_InterruptsPending() {
    Kernel& k = ker();
    KerLock lk(k.lock);
    return k.interrupts.size();
}

UNSIGNED HOST_TasksInHost() {
    Kernel& k = ker();
    KerLock lk(k.lock);
    return k.in_host;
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

void HOST_BlockingBegin() {
    KerLock lk = ker_enter();
    KerTask* self = ker_current_task();
    if (self == nullptr)
        return; // not a task: nothing to give up
    self->state = NU_HOST_SUSPEND;
    self->in_host = true;
    ++ker().in_host;
    ker_unready(self);
    KerTask* next = ker_schedule(lk, nullptr);
    (void)next;
}

void HOST_BlockingEnd() {
    Kernel& k = ker();
    KerLock lk(k.lock);
    KerTask* self = tl_task;
    if (self == nullptr)
        return;
    if (self->in_host) {
        self->in_host = false;
        --k.in_host;
    }
    if (self->killed) {
        // Terminated while it waited in the host: this thread only unwinds.
        lk.unlock();
        throw KerTaskKill{};
    }
    if (self->state != NU_HOST_SUSPEND)
        return;
    ker_make_ready(self);
    if (k.context == KerContext::None) {
        if (ker_schedule(lk, self) == self)
            return;
    } else {
        k.reschedule = true;
    }
    lk.unlock();
    wait_for_cpu(self);
    if (self->killed)
        throw KerTaskKill{};
}

// ---- Simulated time --------------------------------------------------------------------------

void SIM_RunUntilIdle() {
    Kernel& k = ker();
    KerLock lk(k.lock);
    if (k.context == KerContext::None)
        ker_schedule(lk, nullptr);
    k.idle.wait(lk, [&] { return k.context == KerContext::None && k.interrupts.empty(); });
}

void SIM_Advance(UNSIGNED ticks) {
    Kernel& k = ker();
    KerLock lk(k.lock);
    UNSIGNED target = k.clock + ticks;
    k.sim_limit = target;
    if (k.context == KerContext::None)
        ker_schedule(lk, nullptr);
    k.idle.wait(lk, [&] { return k.context == KerContext::None && k.interrupts.empty(); });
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

// Task threads are started here so that the hand-over protocol stays in one file.
namespace {

// The last thing a task's thread does: from here on it touches nothing of
// the task, which is freed here if it was deleted meanwhile.
void task_thread_end(KerLock& lk, KerTask* t) {
    if (!lk.owns_lock())
        lk.lock();
    t->exited = true;
    if (t->delete_pending)
        delete t;
}

} // namespace

void ker_task_thread(KerTask* t) {
    tl_task = t;
    t->run.acquire();
    KerLock lk(ker().lock, std::defer_lock);
    if (t->killed)
        return task_thread_end(lk, t);
    try {
        t->entry(t->argc, t->argv);
    } catch (const KerTaskKill&) {
        return task_thread_end(lk, t); // terminated: the terminator did the bookkeeping
    }
    lk.lock();
    t->state = NU_FINISHED;
    ker_unready(t);
    ker_schedule(lk, nullptr);
    task_thread_end(lk, t);
}
