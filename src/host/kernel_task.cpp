// Task and HISR services of the host kernel.

#include <algorithm>

#include "host/kernel_internal.h"

namespace {

// Maps a caller's control block to its kernel record: a null block gives null without calling
// ker_object, and otherwise the stored impl is handed to ker_object together with KerKind::Task.
// Every service below answers NU_INVALID_TASK when this yields null.
KerTask* task_of(NU_TASK* task) {
    return task == nullptr ? nullptr : ker_object<KerTask>(task->impl, KerKind::Task);
}

KerHisr* hisr_of(NU_HISR* hisr) {
    return hisr == nullptr ? nullptr : ker_object<KerHisr>(hisr->impl, KerKind::Hisr);
}

// Takes a task that is not running out of every list it is in.
void detach_from_lists(KerTask* t) {
    // The waiter is detached and its pointer cleared before the task leaves the ready list, so
    // nothing later reaches a wait the task will never finish. A pending pure suspension is
    // dropped for the same reason.
    if (t->waiter != nullptr) {
        ker_wait_detach(t->waiter);
        t->waiter = nullptr;
    }
    ker_unready(t);
    t->pure_pending = false;
}

} // namespace

// All argument checks run before the kernel lock is taken, so a rejected call allocates nothing.
// Priority, time slice, stack size and argc are stored as given.
STATUS NU_Create_Task(NU_TASK* task, const CHAR* name, NU_TASK_ENTRY entry, UNSIGNED argc,
                      VOID* argv, VOID* stack_address, UNSIGNED stack_size, OPTION priority,
                      UNSIGNED time_slice, OPTION preempt, OPTION auto_start) {
    if (task == nullptr)
        return NU_INVALID_TASK;
    if (entry == nullptr)
        return NU_INVALID_ENTRY;
    if (stack_address == nullptr)
        return NU_INVALID_MEMORY;
    if (preempt != NU_PREEMPT && preempt != NU_NO_PREEMPT)
        return NU_INVALID_PREEMPT;
    if (auto_start != NU_START && auto_start != NU_NO_START)
        return NU_INVALID_START;
    KerLock lk = ker_enter();
    auto* t = new KerTask;
    ker_set_name(t, KerKind::Task, name, task);
    t->entry = entry;
    t->argc = argc;
    t->argv = argv;
    t->stack = stack_address;
    t->stack_size = stack_size;
    t->priority = priority;
    t->preempt = preempt;
    t->time_slice = time_slice;
    // A failed context leaves the control block's impl untouched and the record unregistered, so
    // deleting t here leaves no reference to it.
    if (!ker_context_create(t)) {
        delete t;
        return NU_NO_MEMORY;
    }
    task->impl = t;
    ker_register(t);
    // Started at once, the task is readied and the lock is passed to ker_preempt_point, so the
    // scheduler may switch to it before this call returns.
    if (auto_start == NU_START) {
        ker_make_ready(t);
        ker_preempt_point(lk);
    } else {
        // A task created without starting can only leave this state through NU_Resume_Task, which
        // accepts only NU_PURE_SUSPEND.
        t->state = NU_PURE_SUSPEND;
    }
    return NU_SUCCESS;
}

STATUS NU_Delete_Task(NU_TASK* task) {
    KerLock lk = ker_enter();
    KerTask* t = task_of(task);
    if (t == nullptr)
        return NU_INVALID_TASK;
    // Only a finished or terminated task can be deleted. A live one is left intact and the call
    // answers NU_INVALID_DELETE.
    if (t->state != NU_FINISHED && t->state != NU_TERMINATED)
        return NU_INVALID_DELETE;
    ker_unregister(t);
    task->impl = nullptr;
    ker_task_free(t);
    return NU_SUCCESS;
}

// Starts the task afresh on a new context, in pure suspension: the old record
// goes with the old context, which may still have to unwind.
STATUS NU_Reset_Task(NU_TASK* task, UNSIGNED argc, VOID* argv) {
    KerLock lk = ker_enter();
    KerTask* old = task_of(task);
    if (old == nullptr)
        return NU_INVALID_TASK;
    if (old->state != NU_FINISHED && old->state != NU_TERMINATED)
        return NU_NOT_TERMINATED;
    // The new record takes the old one's name, entry, stack, priority, preemption and time slice,
    // but uses the argc and argv given here.
    auto* t = new KerTask;
    ker_set_name(t, KerKind::Task, old->name, task);
    t->entry = old->entry;
    t->argc = argc;
    t->argv = argv;
    t->stack = old->stack;
    t->stack_size = old->stack_size;
    t->priority = old->priority;
    t->preempt = old->preempt;
    t->time_slice = old->time_slice;
    t->state = NU_PURE_SUSPEND;
    if (!ker_context_create(t)) {
        delete t;
        return NU_NO_MEMORY;
    }
    // The old record is swapped for the new one in place in the list of created tasks, not
    // unregistered and registered again, so the task keeps its slot in the order that
    // NU_Task_Pointers reports.
    auto& list = ker().created[static_cast<int>(KerKind::Task)];
    std::replace(list.begin(), list.end(), static_cast<KerObject*>(old),
                 static_cast<KerObject*>(t));
    old->magic = 0;
    task->impl = t;
    ker_task_free(old);
    return NU_SUCCESS;
}

STATUS NU_Terminate_Task(NU_TASK* task) {
    KerLock lk = ker_enter();
    KerTask* t = task_of(task);
    if (t == nullptr)
        return NU_INVALID_TASK;
    // Terminating a task that has already ended changes nothing and still succeeds.
    if (t->state == NU_FINISHED || t->state == NU_TERMINATED)
        return NU_SUCCESS;
    detach_from_lists(t);
    t->state = NU_TERMINATED;
    // The killed flag is set while the task is still on its context, before the in_host early
    // return, so it is in place whichever way the context goes on to unwind.
    t->killed = true;
    // A task inside a blocking host call unwinds once the call has returned, the helper
    // thread being done with its stack.
    if (t->in_host)
        return NU_SUCCESS;
    // Its context unwinds from where it stands, no longer as a task: what its destructors
    // release or activate cannot take the CPU from it half-way, nor can they wait.
    ker_task_retire_context(t);
    if (t == ker_current_task())
        ker_switch_from(lk, t); // does not return: it goes on unwinding
    return NU_SUCCESS;
}

STATUS NU_Suspend_Task(NU_TASK* task) {
    KerLock lk = ker_enter();
    KerTask* t = task_of(task);
    if (t == nullptr)
        return NU_INVALID_TASK;
    // There are three cases. The calling task blocks itself. Another ready task leaves the ready
    // list at once. A task waiting for something else gets the suspension deferred until its wait
    // ends. A task that is already suspended, finished or terminated is left as it is.
    if (t->state == NU_READY) {
        if (t == ker_current_task()) {
            KerWaiter w;
            // The waiter is a local of the suspending task's own frame, and NU_SUSPEND is passed
            // as the wait's timeout argument.
            ker_block(lk, w, NU_PURE_SUSPEND, NU_SUSPEND);
            return NU_SUCCESS;
        }
        ker_unready(t);
        t->state = NU_PURE_SUSPEND;
    } else if (t->state != NU_FINISHED && t->state != NU_TERMINATED &&
               t->state != NU_PURE_SUSPEND) {
        t->pure_pending = true; // suspended once its wait ends
    }
    return NU_SUCCESS;
}

STATUS NU_Resume_Task(NU_TASK* task) {
    KerLock lk = ker_enter();
    KerTask* t = task_of(task);
    if (t == nullptr)
        return NU_INVALID_TASK;
    // Resuming first cancels a deferred suspension. The task then keeps waiting for what it was
    // waiting on, and nothing is readied.
    if (t->pure_pending) {
        t->pure_pending = false;
        return NU_SUCCESS;
    }
    if (t->state != NU_PURE_SUSPEND)
        return NU_INVALID_RESUME;
    // Clearing the pointer before readying means a later detach_from_lists finds no waiter to
    // detach.
    t->waiter = nullptr;
    ker_make_ready(t);
    ker_preempt_point(lk);
    return NU_SUCCESS;
}

OPTION NU_Change_Priority(NU_TASK* task, OPTION new_priority) {
    KerLock lk = ker_enter();
    KerTask* t = task_of(task);
    if (t == nullptr)
        return 0;
    OPTION old = t->priority;
    // A ready task is taken off the ready list and readied again, so it is queued under the new
    // priority. In any other state the new priority only counts once the task is next made ready.
    if (t->state == NU_READY) {
        ker_unready(t);
        t->priority = new_priority;
        ker_make_ready(t);
    } else {
        t->priority = new_priority;
    }
    // The preemption point runs even when the priority is unchanged. The old priority is returned,
    // and 0 is returned for an invalid task.
    ker_preempt_point(lk);
    return old;
}

OPTION NU_Change_Preemption(OPTION preempt) {
    KerLock lk = ker_enter();
    KerTask* t = ker_current_task();
    // Outside a task nothing is stored and NU_PREEMPT is returned. The value given is stored
    // without being checked.
    if (t == nullptr)
        return NU_PREEMPT;
    OPTION old = t->preempt;
    t->preempt = preempt;
    ker_preempt_point(lk);
    return old;
}

VOID NU_Sleep(UNSIGNED ticks) {
    KerLock lk = ker_enter();
    // Zero ticks, or a call from outside a task, returns at once without blocking.
    if (ticks == 0 || !ker_in_task())
        return;
    KerWaiter w;
    ker_block(lk, w, NU_SLEEP_SUSPEND, ticks);
}

VOID NU_Relinquish() {
    KerLock lk = ker_enter();
    KerTask* self = ker_current_task();
    if (self == nullptr)
        return;
    // To the back of its priority: equal-priority tasks run first.
    ker_unready(self);
    ker_make_ready(self);
    if (ker().ready[self->priority].front() != self)
        ker_switch_from(lk, self);
}

NU_TASK* NU_Current_Task_Pointer() {
    KerLock lk = ker_enter();
    KerTask* t = ker_current_task();
    return t == nullptr ? nullptr : static_cast<NU_TASK*>(t->control_block);
}

UNSIGNED NU_Established_Tasks() {
    return ker_established(KerKind::Task);
}

UNSIGNED NU_Task_Pointers(NU_TASK** list, UNSIGNED maximum) {
    return ker_pointers(KerKind::Task, list, maximum);
}

STATUS NU_Task_Information(NU_TASK* task, CHAR* name, DATA_ELEMENT* status,
                           UNSIGNED* scheduled_count, OPTION* priority, OPTION* preempt,
                           UNSIGNED* time_slice, VOID** stack_base, UNSIGNED* stack_size,
                           UNSIGNED* minimum_stack) {
    KerLock lk = ker_enter();
    KerTask* t = task_of(task);
    if (t == nullptr)
        return NU_INVALID_TASK;
    ker_get_name(t, name);
    if (status)
        *status = t->state;
    if (scheduled_count)
        *scheduled_count = t->scheduled_count;
    if (priority)
        *priority = t->priority;
    if (preempt)
        *preempt = t->preempt;
    if (time_slice)
        *time_slice = t->time_slice;
    if (stack_base)
        *stack_base = t->stack;
    if (stack_size)
        *stack_size = t->stack_size;
    // With no usage figures available, the minimum stack reported is the whole stack size. Every
    // output pointer is optional, but ker_get_name is called whatever name is.
    if (minimum_stack)
        *minimum_stack = t->stack_size; // no usage figures on the host
    return NU_SUCCESS;
}

// ---- HISRs ------------------------------------------------------------------------------------

STATUS NU_Create_HISR(NU_HISR* hisr, const CHAR* name, NU_HISR_ENTRY entry, OPTION priority,
                      VOID* stack_address, UNSIGNED stack_size) {
    if (hisr == nullptr)
        return NU_INVALID_HISR;
    if (entry == nullptr)
        return NU_INVALID_ENTRY;
    // Only priorities 0 to 2 are accepted, one activation queue for each. Creating a HISR makes no
    // context: the HISR is only registered.
    if (priority > 2)
        return NU_INVALID_PRIORITY;
    if (stack_address == nullptr)
        return NU_INVALID_MEMORY;
    KerLock lk = ker_enter();
    auto* h = new KerHisr;
    ker_set_name(h, KerKind::Hisr, name, hisr);
    h->entry = entry;
    h->priority = priority;
    h->stack = stack_address;
    h->stack_size = stack_size;
    hisr->impl = h;
    ker_register(h);
    return NU_SUCCESS;
}

STATUS NU_Delete_HISR(NU_HISR* hisr) {
    KerLock lk = ker_enter();
    KerHisr* h = hisr_of(hisr);
    if (h == nullptr)
        return NU_INVALID_HISR;
    // A HISR still queued for activation is taken off its priority's queue, so it cannot run after
    // it has been unregistered.
    if (h->links.in)
        ker().hisrs[h->priority].remove(h);
    ker_unregister(h);
    hisr->impl = nullptr;
    if (ker().hisr != h)
        delete h; // a HISR deleting itself is freed never: rare, tiny
    return NU_SUCCESS;
}

STATUS NU_Activate_HISR(NU_HISR* hisr) {
    KerLock lk = ker_enter();
    KerHisr* h = hisr_of(hisr);
    if (h == nullptr)
        return NU_INVALID_HISR;
    // The activated HISR is queued, and the preemption point may run it before this call returns.
    ker_activate_hisr(h);
    ker_preempt_point(lk);
    return NU_SUCCESS;
}

NU_HISR* NU_Current_HISR_Pointer() {
    KerLock lk = ker_enter();
    Kernel& k = ker();
    // The result is null unless the CPU is running a HISR. That includes a LISR started from a
    // host source, which sets hisr to null while it runs.
    if (!ker_on_cpu() || k.running != KerRunning::Hisr || k.hisr == nullptr)
        return nullptr;
    return static_cast<NU_HISR*>(k.hisr->control_block);
}

UNSIGNED NU_Established_HISRs() {
    return ker_established(KerKind::Hisr);
}

UNSIGNED NU_HISR_Pointers(NU_HISR** list, UNSIGNED maximum) {
    return ker_pointers(KerKind::Hisr, list, maximum);
}

STATUS NU_HISR_Information(NU_HISR* hisr, CHAR* name, UNSIGNED* scheduled_count,
                           DATA_ELEMENT* priority, VOID** stack_base, UNSIGNED* stack_size,
                           UNSIGNED* minimum_stack) {
    KerLock lk = ker_enter();
    KerHisr* h = hisr_of(hisr);
    if (h == nullptr)
        return NU_INVALID_HISR;
    ker_get_name(h, name);
    if (scheduled_count)
        *scheduled_count = h->scheduled_count;
    if (priority)
        *priority = h->priority;
    if (stack_base)
        *stack_base = h->stack;
    if (stack_size)
        *stack_size = h->stack_size;
    if (minimum_stack)
        *minimum_stack = h->stack_size;
    return NU_SUCCESS;
}
