// Application timers of the host kernel. Expiry routines run in the
// kernel's timer HISR.

#include "host/kernel_internal.h"

namespace {

// Like task_of: a null block gives null, and otherwise impl is checked through ker_object for
// KerKind::Timer.
KerTimer* timer_of(NU_TIMER* timer) {
    return timer == nullptr ? nullptr : ker_object<KerTimer>(timer->impl, KerKind::Timer);
}

// The time to the next expiry when a timer is enabled: its initial time
// until it first expires, then its reschedule time.
UNSIGNED start_time(const KerTimer* t) {
    // For example, with initial 50 and reschedule 10, the first enable waits 50 ticks and an
    // enable after any expiry waits 10. With reschedule 0, every enable waits the initial time.
    if (t->expired_once && t->reschedule != 0)
        return t->reschedule;
    return t->initial;
}

} // namespace

void ker_timer_arm(KerTimer* t, UNSIGNED ticks) {
    Kernel& k = ker();
    // The timer is disarmed first so it is never queued twice. A tick count of 0 becomes 1, so the
    // deadline always lies after the current clock: at clock 100, 0 ticks gives 101.
    ker_timer_disarm(t);
    t->deadline = k.clock + (ticks == 0 ? 1 : ticks);
    k.timers.insert(t->deadline, t);
    t->enabled = true;
}

void ker_timer_disarm(KerTimer* t) {
    // The timer is erased from the queue only when it is marked enabled. The flag and queue
    // membership are kept in step by arm and disarm.
    if (t->enabled)
        ker().timers.erase(t);
    t->enabled = false;
}

// Runs every routine whose timer has expired, one at a time: a routine may
// send, set events, or control its own timer.
void ker_timer_hisr() {
    Kernel& k = ker();
    // Each pass takes the earliest timer that is due. A periodic timer is queued again before its
    // routine runs, so the routine can disable or re-arm it.
    while (!k.timers.empty() && k.timers.earliest() <= k.clock) {
        KerTimer* t = k.timers.earliest_item();
        k.timers.pop_earliest();
        t->enabled = false;
        t->expired_once = true;
        ++t->expirations;
        if (t->reschedule != 0) {
            t->deadline += t->reschedule;
            // A late timer skips the periods it missed instead of firing them in a burst. For
            // example, with deadline 100, reschedule 10 and clock 125, the new deadline 110 is not
            // after the clock, so it becomes 126.
            if (t->deadline <= k.clock)
                t->deadline = k.clock + 1;
            k.timers.insert(t->deadline, t);
            t->enabled = true;
        }
        // The routine and id are copied out first, so nothing reads t once the routine has been
        // called.
        NU_TIMER_ROUTINE routine = t->routine;
        const UNSIGNED id = t->id;
        routine(id); // it may delete its own (now disabled) timer
    }
}

STATUS NU_Create_Timer(NU_TIMER* timer, const CHAR* name, NU_TIMER_ROUTINE routine, UNSIGNED id,
                       UNSIGNED initial_time, UNSIGNED reschedule_time, OPTION enable) {
    if (timer == nullptr)
        return NU_INVALID_TIMER;
    if (routine == nullptr)
        return NU_INVALID_FUNCTION;
    if (enable != NU_ENABLE_TIMER && enable != NU_DISABLE_TIMER)
        return NU_INVALID_ENABLE;
    KerLock lk = ker_enter();
    auto* t = new KerTimer;
    ker_set_name(t, KerKind::Timer, name, timer);
    t->routine = routine;
    t->id = id;
    t->initial = initial_time;
    t->reschedule = reschedule_time;
    timer->impl = t;
    ker_register(t);
    // An enabled timer with an initial time of 0 expires at the next tick.
    if (enable == NU_ENABLE_TIMER)
        ker_timer_arm(t, initial_time);
    return NU_SUCCESS;
}

STATUS NU_Delete_Timer(NU_TIMER* timer) {
    KerLock lk = ker_enter();
    KerTimer* t = timer_of(timer);
    if (t == nullptr)
        return NU_INVALID_TIMER;
    // An enabled timer, including any periodic one between expiries, must be disabled before it
    // can be deleted.
    if (t->enabled)
        return NU_NOT_DISABLED;
    ker_unregister(t);
    timer->impl = nullptr;
    delete t;
    return NU_SUCCESS;
}

STATUS NU_Control_Timer(NU_TIMER* timer, OPTION enable) {
    if (enable != NU_ENABLE_TIMER && enable != NU_DISABLE_TIMER)
        return NU_INVALID_ENABLE;
    KerLock lk = ker_enter();
    KerTimer* t = timer_of(timer);
    if (t == nullptr)
        return NU_INVALID_TIMER;
    if (enable == NU_DISABLE_TIMER) {
        ker_timer_disarm(t);
    } else if (!t->enabled) {
        ker_timer_arm(t, start_time(t));
    }
    return NU_SUCCESS;
}

STATUS NU_Reset_Timer(NU_TIMER* timer, NU_TIMER_ROUTINE routine, UNSIGNED initial_time,
                      UNSIGNED reschedule_time, OPTION enable) {
    if (routine == nullptr)
        return NU_INVALID_FUNCTION;
    if (enable != NU_ENABLE_TIMER && enable != NU_DISABLE_TIMER)
        return NU_INVALID_ENABLE;
    KerLock lk = ker_enter();
    KerTimer* t = timer_of(timer);
    if (t == nullptr)
        return NU_INVALID_TIMER;
    if (t->enabled)
        return NU_NOT_DISABLED;
    t->routine = routine;
    t->initial = initial_time;
    t->reschedule = reschedule_time;
    // Clearing expired_once makes a later NU_Control_Timer enable wait the new initial time again.
    t->expired_once = false;
    t->expirations = 0;
    if (enable == NU_ENABLE_TIMER)
        ker_timer_arm(t, initial_time);
    return NU_SUCCESS;
}

STATUS NU_Get_Remaining_Time(NU_TIMER* timer, UNSIGNED* remaining_time) {
    KerLock lk = ker_enter();
    KerTimer* t = timer_of(timer);
    if (t == nullptr)
        return NU_INVALID_TIMER;
    if (remaining_time)
        *remaining_time = t->enabled ? t->deadline - ker().clock : 0;
    return NU_SUCCESS;
}

UNSIGNED NU_Established_Timers() {
    return ker_established(KerKind::Timer);
}

UNSIGNED NU_Timer_Pointers(NU_TIMER** list, UNSIGNED maximum) {
    return ker_pointers(KerKind::Timer, list, maximum);
}

STATUS NU_Timer_Information(NU_TIMER* timer, CHAR* name, OPTION* enable, UNSIGNED* expirations,
                            UNSIGNED* id, UNSIGNED* initial_time, UNSIGNED* reschedule_time) {
    KerLock lk = ker_enter();
    KerTimer* t = timer_of(timer);
    if (t == nullptr)
        return NU_INVALID_TIMER;
    ker_get_name(t, name);
    if (enable)
        *enable = t->enabled ? NU_ENABLE_TIMER : NU_DISABLE_TIMER;
    if (expirations)
        *expirations = t->expirations;
    if (id)
        *id = t->id;
    if (initial_time)
        *initial_time = t->initial;
    if (reschedule_time)
        *reschedule_time = t->reschedule;
    return NU_SUCCESS;
}

// ---- Periodic host sources on the clock ---------------------------------------------------------

namespace {

// A host source's timer lives inside it. The timer's id is the source's index in g_host_sources,
// and ker_host_source_expire looks the source up by that index.
struct KerHostSource {
    KerTimer timer;
    HOST_TickSourcePoll poll = nullptr;
};

std::deque<KerHostSource> g_host_sources; // stable addresses; only ever grows

// Runs in the timer HISR. The vector's LISR runs as the interrupt context,
// as a raised interrupt's would.
void ker_host_source_expire(UNSIGNED id) {
    Kernel& k = ker();
    // The poll answers a vector, or any value outside 0 to NU_MAX_VECTORS - 1 to raise nothing
    // this period. A vector with no LISR is skipped.
    const INT vector = g_host_sources[id].poll();
    if (vector < 0 || vector >= NU_MAX_VECTORS)
        return;
    NU_LISR lisr = k.lisrs[vector];
    if (lisr == nullptr)
        return;
    KerHisr* was_hisr = k.hisr;
    // While the LISR runs, the kernel is marked as running a LISR with no current HISR. Both
    // fields are restored afterwards, because the timer HISR goes on with its loop.
    k.running = KerRunning::Lisr;
    k.hisr = nullptr;
    lisr(vector);
    k.running = KerRunning::Hisr;
    k.hisr = was_hisr;
}

} // namespace

void HOST_TickSourceStart(UNSIGNED period, HOST_TickSourcePoll poll) {
    KerLock lk = ker_enter();
    KerHostSource& source = g_host_sources.emplace_back();
    // The source's timer is given a null control block and is never passed to ker_register.
    ker_set_name(&source.timer, KerKind::Timer, "HOSTSRC", nullptr);
    source.poll = poll;
    source.timer.routine = ker_host_source_expire;
    source.timer.id = g_host_sources.size() - 1;
    source.timer.initial = period;
    source.timer.reschedule = period;
    // The first source gets id 0. A period of 0 arms the timer for the next tick, but the
    // reschedule of 0 then makes it fire only once.
    ker_timer_arm(&source.timer, period);
}
