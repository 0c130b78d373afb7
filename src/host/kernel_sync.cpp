// Queue, semaphore and event-group services of the host kernel.

#include <algorithm>

#include "host/kernel_internal.h"

namespace {

// Services that would have to wait may do so only from a task.
bool may_wait(UNSIGNED suspend) {
    // Only NU_NO_SUSPEND forbids waiting; every other value allows it.
    return suspend != NU_NO_SUSPEND;
}

STATUS refuse_wait() {
    // Returns NU_SUCCESS when the caller is a task, so the service goes on to block; otherwise
    // NU_INVALID_SUSPEND, which callers return as is.
    return ker_in_task() ? NU_SUCCESS : NU_INVALID_SUSPEND;
}

// ---- Queue storage: a ring of words in the caller's area ----------------------------------

KerQueue* queue_of(NU_QUEUE* queue) {
    return queue == nullptr ? nullptr : ker_object<KerQueue>(queue->impl, KerKind::Queue);
}

bool fixed(const KerQueue* q) {
    return q->message_type == NU_FIXED_SIZE;
}

// Words one message of `size` words takes in the area.
UNSIGNED footprint(const KerQueue* q, UNSIGNED size) {
    // Variable-size messages carry a leading length word: a 3-word message takes 3 words in a
    // fixed queue and 4 in a variable one.
    return fixed(q) ? size : size + 1;
}

UNSIGNED& word_at(KerQueue* q, UNSIGNED index) {
    // Indexes may run past the area's end and the modulus wraps them, so writers count on from
    // head without wrapping by hand. With size 10, index 12 is word 2.
    return q->area[index % q->size];
}

void put_back(KerQueue* q, const UNSIGNED* words, UNSIGNED size) {
    // The tail is head + used, which may lie past the end until word_at wraps it.
    UNSIGNED tail = q->head + q->used;
    if (!fixed(q))
        word_at(q, tail++) = size;
    for (UNSIGNED i = 0; i < size; ++i)
        word_at(q, tail++) = words[i];
    q->used += footprint(q, size);
    ++q->messages;
}

void put_front(KerQueue* q, const UNSIGNED* words, UNSIGNED size) {
    UNSIGNED n = footprint(q, size);
    // Moves head back by the footprint; adding q->size first keeps the unsigned arithmetic from
    // underflowing. head 1, size 10, 4 words: (1 + 10 - 4) % 10 = 7.
    q->head = (q->head + q->size - n) % q->size;
    // Written from the new head, so this message is the next one take returns.
    UNSIGNED at = q->head;
    if (!fixed(q))
        word_at(q, at++) = size;
    for (UNSIGNED i = 0; i < size; ++i)
        word_at(q, at++) = words[i];
    q->used += n;
    ++q->messages;
}

// Takes the oldest message into `words` (at most `room` words); returns its size.
UNSIGNED take(KerQueue* q, UNSIGNED* words, UNSIGNED room) {
    UNSIGNED at = q->head;
    // Fixed messages take their size from the queue, variable ones from the length word at head.
    UNSIGNED size = fixed(q) ? q->message_size : word_at(q, at++);
    // Every word is read so at reaches the message end, but only the first room words are copied;
    // the rest is dropped. A 5-word message with room 3 copies 3 words and returns 5.
    for (UNSIGNED i = 0; i < size; ++i) {
        UNSIGNED w = word_at(q, at++);
        if (i < room)
            words[i] = w;
    }
    UNSIGNED n = footprint(q, size);
    // head moves past the whole footprint and stays within [0, size).
    q->head = (q->head + n) % q->size;
    q->used -= n;
    --q->messages;
    return size;
}

bool fits(const KerQueue* q, UNSIGNED size) {
    // used counts length words too, so the whole footprint is compared against the area.
    return q->used + footprint(q, size) <= q->size;
}

STATUS check_size(const KerQueue* q, UNSIGNED size) {
    if (size == 0)
        return NU_INVALID_SIZE;
    // Fixed queues need the exact message size; variable ones take 1 to message_size words.
    // Receive applies the same rule to its buffer length.
    if (fixed(q) ? size != q->message_size : size > q->message_size)
        return NU_INVALID_SIZE;
    return NU_SUCCESS;
}

void deliver(KerWaiter* receiver, const UNSIGNED* words, UNSIGNED size) {
    // Copies straight into a blocked receiver's buffer, limited to the room it gave, while
    // actual_size gets the full message size; nothing enters the area.
    for (UNSIGNED i = 0; i < size && i < receiver->size; ++i)
        receiver->words[i] = words[i];
    if (receiver->actual_size)
        *receiver->actual_size = size;
    ker_wake(receiver, NU_SUCCESS);
}

// Moves waiting senders' messages into the area while there is room.
void admit_senders(KerQueue* q) {
    // Runs after space is freed; senders are admitted in wait order, and the first that does not
    // fit stops the loop even if a later one would.
    while (KerWaiter* s = ker_first_waiter(q->senders)) {
        if (!fits(q, s->size))
            break;
        // Each sender's own to_front choice is kept when it is admitted.
        if (s->to_front) {
            put_front(q, s->words, s->size);
        } else {
            put_back(q, s->words, s->size);
        }
        ker_wake(s, NU_SUCCESS);
    }
}

STATUS send(NU_QUEUE* queue, VOID* message, UNSIGNED size, UNSIGNED suspend, bool to_front,
            bool broadcast) {
    KerLock lk = ker_enter();
    KerQueue* q = queue_of(queue);
    if (q == nullptr)
        return NU_INVALID_QUEUE;
    if (message == nullptr)
        return NU_INVALID_POINTER;
    if (STATUS s = check_size(q, size); s != NU_SUCCESS)
        return s;
    auto* words = static_cast<UNSIGNED*>(message);
    // Broadcast repeats the hand-over for every waiting receiver, an ordinary send serves only the
    // first; in both cases nothing is stored.
    if (KerWaiter* r = ker_first_waiter(q->receivers)) {
        // A waiting receiver means the queue is empty: hand the message over.
        do {
            deliver(r, words, size);
        } while (broadcast && (r = ker_first_waiter(q->receivers)) != nullptr);
        ker_preempt_point(lk);
        return NU_SUCCESS;
    }
    // Messages are stored directly only while no sender waits, so a new message cannot pass
    // earlier blocked ones.
    if (fits(q, size) && q->senders.waiters.empty()) {
        if (to_front) {
            put_front(q, words, size);
        } else {
            put_back(q, words, size);
        }
        return NU_SUCCESS;
    }
    // NU_QUEUE_FULL covers both a lack of room and senders already waiting.
    if (!may_wait(suspend))
        return NU_QUEUE_FULL;
    if (STATUS s = refuse_wait(); s != NU_SUCCESS)
        return s;
    // The waiter keeps a pointer to the caller's message, not a copy; admit_senders reads the
    // words from it later.
    KerWaiter w;
    w.list = &q->senders;
    w.words = words;
    w.size = size;
    w.to_front = to_front;
    return ker_block(lk, w, NU_QUEUE_SUSPEND, suspend);
}

// ---- Semaphores and event groups ----------------------------------------------------------------

KerSemaphore* semaphore_of(NU_SEMAPHORE* semaphore) {
    return semaphore == nullptr ? nullptr
                                : ker_object<KerSemaphore>(semaphore->impl, KerKind::Semaphore);
}

KerEventGroup* group_of(NU_EVENT_GROUP* group) {
    return group == nullptr ? nullptr : ker_object<KerEventGroup>(group->impl, KerKind::EventGroup);
}

bool events_met(UNSIGNED flags, UNSIGNED requested, OPTION operation) {
    // AND variants need every requested bit, OR variants any one. requested 0b101 with flags 0b100
    // fails AND and meets OR; requested 0 always meets AND and never meets OR.
    if (operation == NU_AND || operation == NU_AND_CONSUME)
        return (flags & requested) == requested;
    return (flags & requested) != 0;
}

bool consumes(OPTION operation) {
    // Only the consuming variants clear the requested bits after a match.
    return operation == NU_AND_CONSUME || operation == NU_OR_CONSUME;
}

} // namespace

// ---- Queues ---------------------------------------------------------------------------------

STATUS NU_Create_Queue(NU_QUEUE* queue, const CHAR* name, VOID* start_address, UNSIGNED queue_size,
                       OPTION message_type, UNSIGNED message_size, OPTION suspend_type) {
    if (queue == nullptr)
        return NU_INVALID_QUEUE;
    if (start_address == nullptr)
        return NU_INVALID_MEMORY;
    if (message_type != NU_FIXED_SIZE && message_type != NU_VARIABLE_SIZE) {
        return NU_INVALID_MESSAGE;
    }
    if (suspend_type != NU_FIFO && suspend_type != NU_PRIORITY)
        return NU_INVALID_SUSPEND;
    // The area must hold one largest message, plus its length word in a variable queue:
    // message_size 4 needs queue_size of at least 4 when fixed and 5 when variable.
    if (message_size == 0 || queue_size < message_size + (message_type == NU_FIXED_SIZE ? 0 : 1)) {
        return NU_INVALID_SIZE;
    }
    KerLock lk = ker_enter();
    auto* q = new KerQueue;
    ker_set_name(q, KerKind::Queue, name, queue);
    // The ring is the caller's area used in place, counted in UNSIGNED words.
    q->area = static_cast<UNSIGNED*>(start_address);
    q->size = queue_size;
    q->message_type = message_type;
    q->message_size = message_size;
    // Senders and receivers share one suspend order.
    q->senders.order = suspend_type;
    q->receivers.order = suspend_type;
    queue->impl = q;
    ker_register(q);
    return NU_SUCCESS;
}

STATUS NU_Delete_Queue(NU_QUEUE* queue) {
    KerLock lk = ker_enter();
    KerQueue* q = queue_of(queue);
    if (q == nullptr)
        return NU_INVALID_QUEUE;
    ker_unregister(q);
    // Both wait lists are woken with NU_QUEUE_DELETED before q is freed.
    ker_wake_all(q->senders, NU_QUEUE_DELETED);
    ker_wake_all(q->receivers, NU_QUEUE_DELETED);
    queue->impl = nullptr;
    delete q;
    ker_preempt_point(lk);
    return NU_SUCCESS;
}

STATUS NU_Send_To_Queue(NU_QUEUE* queue, VOID* message, UNSIGNED size, UNSIGNED suspend) {
    return send(queue, message, size, suspend, false, false);
}

STATUS NU_Send_To_Front_Of_Queue(NU_QUEUE* queue, VOID* message, UNSIGNED size, UNSIGNED suspend) {
    return send(queue, message, size, suspend, true, false);
}

STATUS NU_Broadcast_To_Queue(NU_QUEUE* queue, VOID* message, UNSIGNED size, UNSIGNED suspend) {
    return send(queue, message, size, suspend, false, true);
}

STATUS NU_Receive_From_Queue(NU_QUEUE* queue, VOID* message, UNSIGNED size, UNSIGNED* actual_size,
                             UNSIGNED suspend) {
    KerLock lk = ker_enter();
    KerQueue* q = queue_of(queue);
    if (q == nullptr)
        return NU_INVALID_QUEUE;
    // actual_size is required here, unlike the optional outputs of the information calls.
    if (message == nullptr || actual_size == nullptr)
        return NU_INVALID_POINTER;
    if (STATUS s = check_size(q, size); s != NU_SUCCESS)
        return s;
    auto* words = static_cast<UNSIGNED*>(message);
    if (q->messages > 0) {
        *actual_size = take(q, words, size);
        // Taking a message may free room, so blocked senders are admitted right after.
        admit_senders(q);
        ker_preempt_point(lk);
        return NU_SUCCESS;
    }
    if (!may_wait(suspend))
        return NU_QUEUE_EMPTY;
    if (STATUS s = refuse_wait(); s != NU_SUCCESS)
        return s;
    KerWaiter w;
    w.list = &q->receivers;
    w.words = words;
    w.size = size;
    w.actual_size = actual_size;
    return ker_block(lk, w, NU_QUEUE_SUSPEND, suspend);
}

STATUS NU_Reset_Queue(NU_QUEUE* queue) {
    KerLock lk = ker_enter();
    KerQueue* q = queue_of(queue);
    if (q == nullptr)
        return NU_INVALID_QUEUE;
    // Stored messages are discarded by zeroing the counters; the words in the area are left as
    // they are.
    q->head = q->used = q->messages = 0;
    // Blocked senders wake with NU_QUEUE_RESET and their messages are not stored.
    ker_wake_all(q->senders, NU_QUEUE_RESET);
    ker_wake_all(q->receivers, NU_QUEUE_RESET);
    ker_preempt_point(lk);
    return NU_SUCCESS;
}

UNSIGNED NU_Established_Queues() {
    return ker_established(KerKind::Queue);
}

UNSIGNED NU_Queue_Pointers(NU_QUEUE** list, UNSIGNED maximum) {
    return ker_pointers(KerKind::Queue, list, maximum);
}

STATUS NU_Queue_Information(NU_QUEUE* queue, CHAR* name, VOID** start_address, UNSIGNED* queue_size,
                            UNSIGNED* available, UNSIGNED* messages, OPTION* message_type,
                            UNSIGNED* message_size, OPTION* suspend_type, UNSIGNED* tasks_waiting,
                            NU_TASK** first_task) {
    KerLock lk = ker_enter();
    KerQueue* q = queue_of(queue);
    if (q == nullptr)
        return NU_INVALID_QUEUE;
    ker_get_name(q, name);
    if (start_address)
        *start_address = q->area;
    if (queue_size)
        *queue_size = q->size;
    // Free words, including space that length words will take.
    if (available)
        *available = q->size - q->used;
    if (messages)
        *messages = q->messages;
    if (message_type)
        *message_type = q->message_type;
    if (message_size)
        *message_size = q->message_size;
    // Both lists share the order set at creation, so the senders' order is reported.
    if (suspend_type)
        *suspend_type = q->senders.order;
    // Reports the senders while any wait, otherwise the receivers.
    KerWaitList& waiting = q->senders.waiters.empty() ? q->receivers : q->senders;
    if (tasks_waiting)
        *tasks_waiting = waiting.waiters.size();
    if (first_task)
        *first_task = ker_first_task(waiting);
    return NU_SUCCESS;
}

// ---- Pipes -----------------------------------------------------------------------------------

UNSIGNED NU_Established_Pipes() {
    return 0;
}

UNSIGNED NU_Pipe_Pointers(NU_PIPE**, UNSIGNED) {
    return 0;
}

STATUS NU_Pipe_Information(NU_PIPE*, CHAR*, VOID**, UNSIGNED*, UNSIGNED*, UNSIGNED*, OPTION*,
                           UNSIGNED*, OPTION*, UNSIGNED*, NU_TASK**) {
    return NU_INVALID_PIPE;
}

// ---- Semaphores -------------------------------------------------------------------------------

STATUS NU_Create_Semaphore(NU_SEMAPHORE* semaphore, const CHAR* name, UNSIGNED initial_count,
                           OPTION suspend_type) {
    if (semaphore == nullptr)
        return NU_INVALID_SEMAPHORE;
    if (suspend_type != NU_FIFO && suspend_type != NU_PRIORITY)
        return NU_INVALID_SUSPEND;
    KerLock lk = ker_enter();
    auto* s = new KerSemaphore;
    ker_set_name(s, KerKind::Semaphore, name, semaphore);
    // Any starting count is accepted, zero included.
    s->count = initial_count;
    s->waiting.order = suspend_type;
    semaphore->impl = s;
    ker_register(s);
    return NU_SUCCESS;
}

STATUS NU_Delete_Semaphore(NU_SEMAPHORE* semaphore) {
    KerLock lk = ker_enter();
    KerSemaphore* s = semaphore_of(semaphore);
    if (s == nullptr)
        return NU_INVALID_SEMAPHORE;
    ker_unregister(s);
    ker_wake_all(s->waiting, NU_SEMAPHORE_DELETED);
    semaphore->impl = nullptr;
    delete s;
    ker_preempt_point(lk);
    return NU_SUCCESS;
}

STATUS NU_Obtain_Semaphore(NU_SEMAPHORE* semaphore, UNSIGNED suspend) {
    KerLock lk = ker_enter();
    KerSemaphore* s = semaphore_of(semaphore);
    if (s == nullptr)
        return NU_INVALID_SEMAPHORE;
    // A positive count is taken at once, without suspending.
    if (s->count > 0) {
        --s->count;
        return NU_SUCCESS;
    }
    if (!may_wait(suspend))
        return NU_UNAVAILABLE;
    if (STATUS st = refuse_wait(); st != NU_SUCCESS)
        return st;
    KerWaiter w;
    w.list = &s->waiting;
    return ker_block(lk, w, NU_SEMAPHORE_SUSPEND, suspend);
}

STATUS NU_Release_Semaphore(NU_SEMAPHORE* semaphore) {
    KerLock lk = ker_enter();
    KerSemaphore* s = semaphore_of(semaphore);
    if (s == nullptr)
        return NU_INVALID_SEMAPHORE;
    // With a waiter present the unit passes straight to it and count stays unchanged; otherwise
    // count grows by one.
    if (KerWaiter* w = ker_first_waiter(s->waiting)) {
        ker_wake(w, NU_SUCCESS);
        ker_preempt_point(lk);
    } else {
        ++s->count;
    }
    return NU_SUCCESS;
}

STATUS NU_Reset_Semaphore(NU_SEMAPHORE* semaphore, UNSIGNED initial_count) {
    KerLock lk = ker_enter();
    KerSemaphore* s = semaphore_of(semaphore);
    if (s == nullptr)
        return NU_INVALID_SEMAPHORE;
    // The new count is set before the waiters wake with NU_SEMAPHORE_RESET, and they do not take
    // from it.
    s->count = initial_count;
    ker_wake_all(s->waiting, NU_SEMAPHORE_RESET);
    ker_preempt_point(lk);
    return NU_SUCCESS;
}

UNSIGNED NU_Established_Semaphores() {
    return ker_established(KerKind::Semaphore);
}

UNSIGNED NU_Semaphore_Pointers(NU_SEMAPHORE** list, UNSIGNED maximum) {
    return ker_pointers(KerKind::Semaphore, list, maximum);
}

STATUS NU_Semaphore_Information(NU_SEMAPHORE* semaphore, CHAR* name, UNSIGNED* current_count,
                                OPTION* suspend_type, UNSIGNED* tasks_waiting,
                                NU_TASK** first_task) {
    KerLock lk = ker_enter();
    KerSemaphore* s = semaphore_of(semaphore);
    if (s == nullptr)
        return NU_INVALID_SEMAPHORE;
    ker_get_name(s, name);
    if (current_count)
        *current_count = s->count;
    if (suspend_type)
        *suspend_type = s->waiting.order;
    if (tasks_waiting)
        *tasks_waiting = s->waiting.waiters.size();
    if (first_task)
        *first_task = ker_first_task(s->waiting);
    return NU_SUCCESS;
}

// ---- Event groups -------------------------------------------------------------------------------

STATUS NU_Create_Event_Group(NU_EVENT_GROUP* group, const CHAR* name) {
    if (group == nullptr)
        return NU_INVALID_GROUP;
    KerLock lk = ker_enter();
    auto* g = new KerEventGroup;
    ker_set_name(g, KerKind::EventGroup, name, group);
    group->impl = g;
    ker_register(g);
    return NU_SUCCESS;
}

STATUS NU_Delete_Event_Group(NU_EVENT_GROUP* group) {
    KerLock lk = ker_enter();
    KerEventGroup* g = group_of(group);
    if (g == nullptr)
        return NU_INVALID_GROUP;
    ker_unregister(g);
    ker_wake_all(g->waiting, NU_GROUP_DELETED);
    group->impl = nullptr;
    delete g;
    ker_preempt_point(lk);
    return NU_SUCCESS;
}

STATUS NU_Set_Events(NU_EVENT_GROUP* group, UNSIGNED events, OPTION operation) {
    if (operation != NU_OR && operation != NU_AND)
        return NU_INVALID_OPERATION;
    KerLock lk = ker_enter();
    KerEventGroup* g = group_of(group);
    if (g == nullptr)
        return NU_INVALID_GROUP;
    // NU_OR adds the given bits; NU_AND keeps only bits present in both, so flags 0b0110 with
    // NU_AND 0b0011 become 0b0010.
    g->flags = operation == NU_OR ? (g->flags | events) : (g->flags & events);
    // Serve the waiters in order; one that consumes may leave the next unserved.
    for (KerWaiter* w = g->waiting.waiters.front(); w != nullptr;) {
        // next is read before ker_wake, so the walk does not rely on w's links once it is woken.
        KerWaiter* next = g->waiting.waiters.next(w);
        // Each waiter is tested against the flags as earlier waiters left them. With flags 0b0110,
        // an NU_OR_CONSUME waiter on 0b0010 gets 0b0110 and leaves 0b0100, so a later NU_AND
        // waiter on 0b0110 stays blocked.
        if (events_met(g->flags, w->requested, w->operation)) {
            *w->retrieved = g->flags;
            if (consumes(w->operation))
                g->flags &= ~w->requested;
            ker_wake(w, NU_SUCCESS);
        }
        w = next;
    }
    // Called even when no waiter was woken.
    ker_preempt_point(lk);
    return NU_SUCCESS;
}

STATUS NU_Retrieve_Events(NU_EVENT_GROUP* group, UNSIGNED requested, OPTION operation,
                          UNSIGNED* retrieved, UNSIGNED suspend) {
    if (operation != NU_OR && operation != NU_OR_CONSUME && operation != NU_AND &&
        operation != NU_AND_CONSUME) {
        return NU_INVALID_OPERATION;
    }
    if (retrieved == nullptr)
        return NU_INVALID_POINTER;
    KerLock lk = ker_enter();
    KerEventGroup* g = group_of(group);
    if (g == nullptr)
        return NU_INVALID_GROUP;
    // retrieved gets the flags as they were before any bits are consumed.
    if (events_met(g->flags, requested, operation)) {
        *retrieved = g->flags;
        if (consumes(operation))
            g->flags &= ~requested;
        return NU_SUCCESS;
    }
    if (!may_wait(suspend))
        return NU_NOT_PRESENT;
    if (STATUS s = refuse_wait(); s != NU_SUCCESS)
        return s;
    KerWaiter w;
    w.list = &g->waiting;
    // The request is kept in the waiter so NU_Set_Events can test it each time the flags change.
    w.requested = requested;
    w.operation = operation;
    w.retrieved = retrieved;
    return ker_block(lk, w, NU_EVENT_SUSPEND, suspend);
}

UNSIGNED NU_Established_Event_Groups() {
    return ker_established(KerKind::EventGroup);
}

UNSIGNED NU_Event_Group_Pointers(NU_EVENT_GROUP** list, UNSIGNED maximum) {
    return ker_pointers(KerKind::EventGroup, list, maximum);
}

STATUS NU_Event_Group_Information(NU_EVENT_GROUP* group, CHAR* name, UNSIGNED* event_flags,
                                  UNSIGNED* tasks_waiting, NU_TASK** first_task) {
    KerLock lk = ker_enter();
    KerEventGroup* g = group_of(group);
    if (g == nullptr)
        return NU_INVALID_GROUP;
    ker_get_name(g, name);
    if (event_flags)
        *event_flags = g->flags;
    if (tasks_waiting)
        *tasks_waiting = g->waiting.waiters.size();
    if (first_task)
        *first_task = ker_first_task(g->waiting);
    return NU_SUCCESS;
}
