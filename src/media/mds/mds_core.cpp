// The scheduler task "MDSTSK  ": its record pools and lists, the command
// queue and its handlers, and the pass over the scheduled media that starts
// their actions on free processors, several media in flight at once.

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/nuc/nuc.h"
#include "framework/vbs/vbs.h"
#include "media/mdh/mdh.h"
#include "media/mds/mds_private.h"

// Runs the media scheduler task: it takes commands from its queue, turns each into a scheduled
// media record holding an action array, and on each loop turn starts those actions as sequence
// records on processors the busy rules find free. Media, sequence and arguments records come from
// free lists filled at task start and topped up from the system pool when empty. Scheduled media
// form one singly linked list with a tail. Sequences sit on a global list and are also chained per
// media through next_in_media. Both lists are guarded by MDS_SeqSema once MDS_Started is set.
// Errors are folded into each media by MDSCORE_MediaErrorTake, and a media that is done or has
// failed goes to F_ScheduledMediaFinish.
NU_QUEUE MDS_CommandQueue;
// Guards the scheduled media and sequence lists; it is taken only once MDS_Started is set, through
// MDSCORE_ListsLock and MDSCORE_ListsUnlock.
NU_SEMAPHORE MDS_SeqSema;
// Guards the arguments free list, again only once MDS_Started is set.
NU_SEMAPHORE MDS_ArgsSema;
// Head of the scheduled media list; together with MDS_ScheduledTail it is either null or non-null,
// and F_ScheduledMediaAdd treats a mismatch as fatal.
MDS_MediaStruct* MDS_ScheduledMedia = nullptr;
MDS_MediaStruct* MDS_ScheduledTail = nullptr;
// Global list of sequences, with MDS_SequencesTail as its last record; each sequence is also
// chained into its media's own list.
MDS_SequenceStruct* MDS_Sequences = nullptr;
MDS_SequenceStruct* MDS_SequencesTail = nullptr;
// Set by F_ScheduledTaskCheck when a processor with no sequence is still not idle. The next
// receive then waits only MDSCORE_POLL_TICKS instead of -1, and the flag is cleared after that
// receive whatever it returns.
u8 MDS_PollFlag = 0;
// When nonzero, each load that completes queues an unload followed by the same load again, through
// F_CycleTestSend.
u8 MDS_CycleTest = 0;
// Until set, the list and arguments locks are skipped entirely.
bool MDS_Started = false;

namespace {

constexpr s32 MDSCORE_POLL_TICKS = 20;
// The run_state value a media must hold while on the scheduled list. MDSCORE_MediaUnlink sets it
// back to 0, and the pass treats any other value as fatal.
constexpr u32 MDSCORE_RUN_STATE_SCHEDULED = 1;

// A free list: records are taken from the head and given back at the tail.
template <class T> struct MdsFreeList {
    T* head;
    T* tail;
};
// These start empty and are filled by MDSCORE_PoolsCreate when the task starts.
MdsFreeList<MDS_MediaStruct> g_free_media{};
MdsFreeList<MDS_SequenceStruct> g_free_sequences{};
MdsFreeList<MDS_Arguments> g_free_arguments{};

// A request as its command message carries it.
struct MdsRequest {
    // F_RequestRead fills the four fields from the command's parameter words 0 to 3, in this
    // order.
    void* data;
    MDS_Callback callback;
    u16 instance;
    MDS_Arguments* arguments;
};

// Waits with NU_SUSPEND until the semaphore is free; any kernel error goes to ERR_NucleusFatal.
void MDSCORE_Obtain(NU_SEMAPHORE* semaphore) {
    MDSCORE_KernelCheck(NU_Obtain_Semaphore(semaphore, NU_SUSPEND));
}

void MDSCORE_Release(NU_SEMAPHORE* semaphore) {
    MDSCORE_KernelCheck(NU_Release_Semaphore(semaphore));
}

// Allocates one T from the system pool without suspending. On failure it raises a fatal error with
// a boot restart, so callers never get null back. The memory is not cleared here; the Take
// functions clear each record.
template <class T> T* MDSCORE_Allocate(const char* text) {
    VOID* block = nullptr;
    if (NU_Allocate_Memory(NUC_SystemPoolGet(), &block, sizeof(T), NU_NO_SUSPEND) != NU_SUCCESS)
        ERR_FatalError(MDS_ERR_FATAL, ERR_RESTART_BOOT, text);
    return static_cast<T*>(block);
}

// Exactly one of head and tail being null means the list is broken, and that is a fatal error with
// a warm restart.
template <class T> void MDSCORE_ListCheck(const MdsFreeList<T>& list, u16 code) {
    if ((list.head == nullptr) != (list.tail == nullptr))
        ERR_FatalError(code, ERR_RESTART_WARM, "MDS -> free list");
}

// An empty list falls back to a fresh allocation, so the pools grow instead of running out. The
// record's own next link is left as it was, and each Take wrapper resets the whole record.
template <class T> T* MDSCORE_FreeTake(MdsFreeList<T>& list, u16 code, const char* text) {
    MDSCORE_ListCheck(list, code);
    T* record = list.head;
    if (record == nullptr)
        return MDSCORE_Allocate<T>(text);
    list.head = record->next;
    if (list.head == nullptr)
        list.tail = nullptr;
    return record;
}

// Appends at the tail while takes come from the head, so freed records are reused in first-in,
// first-out order.
template <class T> void MDSCORE_FreeGive(MdsFreeList<T>& list, T* record, u16 code) {
    MDSCORE_ListCheck(list, code);
    record->next = nullptr;
    if (list.tail == nullptr)
        list.head = record;
    else
        list.tail->next = record;
    list.tail = record;
}

template <class T> u16 MDSCORE_FreeCount(const MdsFreeList<T>& list) {
    u16 n = 0;
    for (const T* r = list.head; r != nullptr; r = r->next)
        ++n;
    return n;
}

// True for the two scheduler types in front of which F_ScheduledMediaInsertUnload places an
// unload.
bool MDSCORE_IsLoadOrCalibrate(u32 scheduler_type) {
    return scheduler_type == MDS_SCHEDULER_TYPE_LOAD ||
           scheduler_type == MDS_SCHEDULER_TYPE_AUTO_CALIBRATE;
}

// ---- Lists -----------------------------------------------------------------------------------

void F_ScheduledMediaAdd(MDS_MediaStruct* m) {
    // A null media, or a list whose head and tail disagree, is fatal. Otherwise the media is
    // appended at the tail with its next link cleared.
    if (m == nullptr)
        ERR_FatalError(MDS_ERR_NULL_MEDIA, ERR_RESTART_WARM, "MDS -> F_ScheduledMediaAdd");
    if ((MDS_ScheduledMedia == nullptr) != (MDS_ScheduledTail == nullptr))
        ERR_FatalError(MDS_ERR_MEDIA_LIST, ERR_RESTART_WARM, "MDS -> F_ScheduledMediaAdd");
    m->next = nullptr;
    if (MDS_ScheduledTail == nullptr)
        MDS_ScheduledMedia = m;
    else
        MDS_ScheduledTail->next = m;
    MDS_ScheduledTail = m;
}

// An unload goes ahead of the queued loads.
void F_ScheduledMediaInsertUnload(MDS_MediaStruct* m) {
    // For example, with the list INIT, UNLOAD, LOAD, LOAD a new unload goes between UNLOAD and the
    // first LOAD. With no load or auto-calibrate queued, it is appended. Both insert paths place
    // it before an existing record, so the tail stays the same.
    MDS_MediaStruct* head = MDS_ScheduledMedia;
    if (head != nullptr && MDSCORE_IsLoadOrCalibrate(head->scheduler_type)) {
        m->next = head;
        MDS_ScheduledMedia = m;
        return;
    }
    // The loop stops at the last record that is followed by a load or calibrate; an empty list
    // skips the loop and falls through to the append.
    for (MDS_MediaStruct* p = head; p != nullptr; p = p->next) {
        if (p->next != nullptr && MDSCORE_IsLoadOrCalibrate(p->next->scheduler_type)) {
            m->next = p->next;
            p->next = m;
            return;
        }
    }
    F_ScheduledMediaAdd(m);
}

// Appends the sequence to the global list and to the end of the media's chain, so that chain stays
// in start order. F_ScheduledMediaProcessSequences relies on this: the media's last sequence is
// its most recently started action.
void F_SequenceAppend(MDS_MediaStruct* m, MDS_SequenceStruct* s) {
    s->next = nullptr;
    if (MDS_SequencesTail == nullptr)
        MDS_Sequences = s;
    else
        MDS_SequencesTail->next = s;
    MDS_SequencesTail = s;
    s->next_in_media = nullptr;
    if (m->sequences == nullptr) {
        m->sequences = s;
        return;
    }
    MDS_SequenceStruct* last = m->sequences;
    while (last->next_in_media != nullptr)
        last = last->next_in_media;
    last->next_in_media = s;
}

// ---- Choosing the action array ---------------------------------------------------------------

struct MdsOperation {
    // The scheduler type taken from this table decides where the media is queued and which busy
    // rules F_ScheduledTaskCheck applies to it.
    u32 operation;
    u32 scheduler_type;
};

// clang-format off
constexpr MdsOperation MDSCORE_OPERATIONS[] = {
    {MDS_OPERATION_INIT, MDS_SCHEDULER_TYPE_INIT},
    {MDS_OPERATION_LOAD, MDS_SCHEDULER_TYPE_LOAD},
    {MDS_OPERATION_UNLOAD, MDS_SCHEDULER_TYPE_UNLOAD},
    {MDS_OPERATION_BAY_OPEN, MDS_SCHEDULER_TYPE_BAY},
    {MDS_OPERATION_BAY_LOAD, MDS_SCHEDULER_TYPE_BAY},
    {MDS_OPERATION_BAY_UNLOAD, MDS_SCHEDULER_TYPE_BAY},
    {MDS_OPERATION_LOAD_CALIBRATE, MDS_SCHEDULER_TYPE_LOAD},
    {MDS_OPERATION_AUTO_CALIBRATE, MDS_SCHEDULER_TYPE_AUTO_CALIBRATE},
    {MDS_OPERATION_RELEASE, MDS_SCHEDULER_TYPE_BAY},
    {MDS_OPERATION_SERVICE, MDS_SCHEDULER_TYPE_BAY},
};
// clang-format on

u16 F_ProductArrayGet(u32 operation, MDS_Arguments* a, const MDS_ActionEntry** array) {
    const MDS_ActionEntry* init = nullptr;
    const MDS_ActionEntry* load = nullptr;
    const MDS_ActionEntry* unload = nullptr;
    u8 flag = 0;
    u32 period = 0;
    u16 status = 0;
    switch (operation) {
    case MDS_OPERATION_INIT:
    case MDS_OPERATION_LOAD:
    case MDS_OPERATION_UNLOAD:
        // One route returns the init, load and unload arrays together, and the operation picks one
        // of them.
        status = MDS_Routes.sequence_arrays(a, &init, &load, &unload, &flag);
        *array = operation == MDS_OPERATION_INIT   ? init
                 : operation == MDS_OPERATION_LOAD ? load
                                                   : unload;
        return status;
    case MDS_OPERATION_BAY_OPEN:
        return MDS_Routes.bay_open(a, array, &flag);
    case MDS_OPERATION_BAY_LOAD:
        return MDS_Routes.bay_load(a, array, &flag);
    case MDS_OPERATION_BAY_UNLOAD:
        return MDS_Routes.bay_unload(a, array, &flag);
    case MDS_OPERATION_LOAD_CALIBRATE:
        return MDS_Routes.load_calibrate(a, array, &flag);
    case MDS_OPERATION_AUTO_CALIBRATE:
        return MDS_Routes.auto_calibrate(a, array, &period, &flag);
    case MDS_OPERATION_RELEASE:
        return MDS_Routes.release(a, array, &flag);
    default:
        return MDS_Routes.service(a, array, &flag);
    }
}

// Looks up the operation's row. An operation missing from the table is fatal. On success it stores
// the array and the scheduler type; a null array becomes MDS_ERR_NOT_SUPPORTED.
u16 F_MediaGetActionArray(MDS_MediaStruct* m, u32 operation) {
    const MdsOperation* row = nullptr;
    for (const MdsOperation& r : MDSCORE_OPERATIONS)
        if (r.operation == operation)
            row = &r;
    if (row == nullptr)
        ERR_FatalError(MDS_ERR_BAD_OPERATION, ERR_RESTART_WARM, "MDS -> F_MediaGetActionArray");
    // Both types are set before the arguments are checked, so a media without arguments is still
    // placed correctly. F_ScheduledMediaProcess then finishes it with MDS_ERR_NO_ARGUMENTS.
    m->operation_type = operation;
    m->scheduler_type = row->scheduler_type;
    // A request without arguments is answered by the pass (38316).
    if (m->arguments == nullptr)
        return 0;
    const MDS_ActionEntry* array = nullptr;
    const u16 status = F_ProductArrayGet(operation, m->arguments, &array);
    if (status != 0)
        return status;
    if (array == nullptr)
        return MDS_ERR_NOT_SUPPORTED;
    m->actions = array;
    m->arguments->scheduler_type = row->scheduler_type;
    // Both the load row and the load-calibrate row carry the load type, so both copy their
    // arguments into MDS_LastLoadArguments.
    if (row->scheduler_type == MDS_SCHEDULER_TYPE_LOAD)
        MDS_ArgumentsCopy(m->arguments, &MDS_LastLoadArguments);
    return 0;
}

// ---- Command handlers ------------------------------------------------------------------------

void F_RequestRead(MsgRecord* msg, MdsRequest* r) {
    // Any of the four parameter reads failing is fatal. The instance is cut down to 16 bits.
    uword words[4] = {};
    for (u16 i = 0; i < 4; ++i)
        if (MSG_CmdParamGet(msg, i, &words[i]) != 0)
            ERR_FatalError(MDS_ERR_FATAL, ERR_RESTART_WARM,
                           "MDS -> Could not parse command message, or create error message");
    r->data = reinterpret_cast<void*>(words[0]);
    r->callback = reinterpret_cast<MDS_Callback>(words[1]);
    r->instance = static_cast<u16>(words[2]);
    r->arguments = reinterpret_cast<MDS_Arguments*>(words[3]);
}

// Queues a media for the request; `unload` puts it ahead of the loads.
u16 F_ScheduledMediaQueue(const MdsRequest& r, u32 operation, bool unload = false) {
    // The media record comes out of the pool already zeroed. If no action array can be chosen, the
    // record goes back to the pool and the status is returned. The arguments record is not given
    // back here, so the caller keeps ownership of it.
    MDS_MediaStruct* m = MDSCORE_MediaTake();
    m->callback_data = r.data;
    m->callback = r.callback;
    m->media_instance = r.instance;
    m->arguments = r.arguments;
    const u16 status = F_MediaGetActionArray(m, operation);
    if (status != 0) {
        MDSCORE_MediaGive(m);
        return status;
    }
    // The media is marked scheduled and linked under the lists lock. The unload path uses the
    // insert that places it ahead of queued loads.
    m->run_state = MDSCORE_RUN_STATE_SCHEDULED;
    MDSCORE_ListsLock();
    if (unload)
        F_ScheduledMediaInsertUnload(m);
    else
        F_ScheduledMediaAdd(m);
    MDSCORE_ListsUnlock();
    return 0;
}

// Queues an initialisation first when the request's processors are not all
// initialised and none for the same media type and load method is queued.
u16 F_InitCheck(const MdsRequest& r) {
    // Requests without arguments are refused with MDS_ERR_NULL_ARGUMENTS, and nothing is queued
    // when the route reports the arguments as initialised.
    if (r.arguments == nullptr)
        return MDS_ERR_NULL_ARGUMENTS;
    if (MDS_Routes.initialized(r.arguments))
        return 0;
    for (const MDS_MediaStruct* m = MDS_ScheduledMedia; m != nullptr; m = m->next) {
        if (m->operation_type == MDS_OPERATION_INIT && m->arguments != nullptr &&
            m->arguments->media_type == r.arguments->media_type &&
            m->arguments->load_method == r.arguments->load_method)
            return 0;
    }
    // The init request keeps the instance but has no callback and no data, and it carries its own
    // copy of the arguments. If queueing fails, that copy goes back to the pool.
    MdsRequest init = r;
    init.data = nullptr;
    init.callback = nullptr;
    init.arguments = MDSCORE_ArgumentsTake();
    MDS_ArgumentsCopy(r.arguments, init.arguments);
    const u16 status = F_ScheduledMediaQueue(init, MDS_OPERATION_INIT);
    if (status != 0)
        MDSCORE_ArgumentsGive(init.arguments);
    return status;
}

u16 F_QueueChecked(const MdsRequest& r, u32 operation) {
    // The init is appended before the request itself, so it stands earlier in the list.
    // F_ScheduledMediaProcess holds back non-init media until their arguments are initialised.
    const u16 status = F_InitCheck(r);
    return status != 0 ? status : F_ScheduledMediaQueue(r, operation);
}

u16 F_UnloadHandle(const MdsRequest& r) {
    // Only the plate drum kind can be unloaded, and only while MDH_DrumLoadedGet reports a loaded
    // drum. unload_scheduled allows one queued unload per kind and is cleared by
    // F_UnloadScheduledClear.
    if (r.arguments == nullptr)
        return MDS_ERR_NULL_ARGUMENTS;
    const u16 kind = MDSDRUM_Kind(r.arguments->media_type);
    if (kind != MDS_DRUM_PLATE || !MDH_DrumLoadedGet())
        return MDS_ERR_NO_MEDIA_TO_UNLOAD;
    if (MDS_DrumMedia[kind].unload_scheduled != 0)
        return MDS_ERR_ALREADY_UNLOADING;
    u16 status = F_InitCheck(r);
    if (status == 0)
        status = F_ScheduledMediaQueue(r, MDS_OPERATION_UNLOAD, true);
    if (status != 0)
        return status;
    // The flag and the unload-to-load timer are set only after the media is queued, so a refused
    // unload leaves neither behind.
    MDS_DrumMedia[kind].unload_scheduled = 1;
    MDS_UnloadToLoad.started = 1;
    MDS_UnloadToLoad.start = NU_Retrieve_Clock();
    return 0;
}

u16 F_CancelHandle(MsgRecord* msg) {
    // Marks every scheduled media with the instance, not just the first. F_ScheduledMediaStartNext
    // acts on the mark only while the media has started no action.
    uword instance = 0;
    if (MSG_CmdParamGet(msg, 0, &instance) != 0)
        ERR_FatalError(MDS_ERR_FATAL, ERR_RESTART_WARM,
                       "MDS -> Could not parse command message, or create error message");
    u16 found = 0;
    MDSCORE_ListsLock();
    for (MDS_MediaStruct* m = MDS_ScheduledMedia; m != nullptr; m = m->next) {
        if (m->media_instance != instance)
            continue;
        if (m->arguments != nullptr)
            m->arguments->cancel_request = 1;
        VBS_Printf(MDS_DEBUG, "Media Scheduler received a cancel command for media instance %lu\n",
                   static_cast<unsigned long>(instance));
        ++found;
    }
    MDSCORE_ListsUnlock();
    // An unmatched cancel is not answered with an error message: F_SchedulerMsgQueueCheck reports
    // it only as a warning.
    return found == 0 ? MDS_ERR_NOTHING_TO_CANCEL : 0;
}

u16 F_CommandRun(u16 code, MsgRecord* msg) {
    // Cancel and wake-up read no request words. A wake-up only ends the receive wait, so that the
    // passes run again.
    if (code == MDS_CMD_CANCEL)
        return F_CancelHandle(msg);
    if (code == MDS_CMD_WAKE_UP)
        return 0;
    MdsRequest r{};
    F_RequestRead(msg, &r);
    switch (code) {
    case MDS_CMD_INIT:
        // Init and auto-calibrate skip the init check; every other request may get an init queued
        // ahead of it.
        return F_ScheduledMediaQueue(r, MDS_OPERATION_INIT);
    case MDS_CMD_LOAD: {
        const u16 status = F_QueueChecked(r, MDS_OPERATION_LOAD);
        if (status == 0)
            MON_Printf("Load command queued\n");
        return status;
    }
    case MDS_CMD_UNLOAD:
        return F_UnloadHandle(r);
    case MDS_CMD_BAY_OPEN:
        return F_QueueChecked(r, MDS_OPERATION_BAY_OPEN);
    case MDS_CMD_LOAD_CALIBRATE:
        return F_QueueChecked(r, MDS_OPERATION_LOAD_CALIBRATE);
    case MDS_CMD_AUTO_CALIBRATE:
        return F_ScheduledMediaQueue(r, MDS_OPERATION_AUTO_CALIBRATE);
    case MDS_CMD_RELEASE:
        return F_QueueChecked(r, MDS_OPERATION_RELEASE);
    case MDS_CMD_SERVICE:
        return F_QueueChecked(r, MDS_OPERATION_SERVICE);
    case MDS_CMD_BAY_LOAD:
        return F_QueueChecked(r, MDS_OPERATION_BAY_LOAD);
    // Any in-range code not named above is queued as a bay unload.
    default:
        return F_QueueChecked(r, MDS_OPERATION_BAY_UNLOAD);
    }
}

// A refused command is answered at once. A request without a callback (the
// scheduler's own) gets a warning instead and its arguments record back in
// the pool, as a finished one does.
void F_CommandRefuse(MsgRecord* msg, u16 error) {
    MdsRequest r{};
    F_RequestRead(msg, &r);
    if (r.callback == nullptr) {
        VBS_Printf(MDS_DEBUG, "No callback in command message\n");
        ERR_ErrorReport(error, MDS_WARNING);
        if (r.arguments != nullptr)
            MDSCORE_ArgumentsGive(r.arguments);
        return;
    }
    // Failing to get or fill in the answer message is fatal. The callback receives the answer
    // together with the request's data word.
    MsgRecord* answer = nullptr;
    u16 status = MSG_Request(&answer);
    if (status == 0)
        status = MSG_ErrorSetup(answer, error, 0);
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_WARM,
                       "MDS -> Could not parse command message, or create error message");
    r.callback(answer, r.data);
}

void F_SchedulerMsgQueueCheck() {
    MsgRecord* msg = nullptr;
    // For example, with MDS_PollFlag set the receive waits 20 ticks, and otherwise it is given -1.
    // A timeout or an empty queue just returns, so the media pass still runs on that loop turn.
    const s32 timeout = MDS_PollFlag != 0 ? MDSCORE_POLL_TICKS : -1;
    const u16 received = MSG_Receive(&msg, &MDS_CommandQueue, 0, timeout);
    MDS_PollFlag = 0;
    if (received == MSG_ERR_CMD_QUEUE_TIMEOUT || received == MSG_ERR_CMD_QUEUE_EMPTY)
        return;
    if (received != 0)
        ERR_FatalError(received, ERR_RESTART_WARM, "MDS -> F_SchedulerMsgQueueCheck");
    u16 code = 0;
    MSG_CmdCodeGet(msg, &code);
    VBS_Printf(MDS_DEBUG, "Media Scheduler command received %d\n", static_cast<int>(code));
    // An out-of-range code releases the message before raising the fatal error.
    if (code < MDS_CMD_INIT || code > MDS_CMD_BAY_UNLOAD) {
        MSG_Release(msg);
        ERR_FatalError(MDS_ERR_FATAL, ERR_RESTART_WARM, "MDS -> Unrecognized scheduler command");
    }
    const u16 error = F_CommandRun(code, msg);
    // A failed cancel becomes a warning, and any other failure is answered to the requester. The
    // command message is released afterwards in every case.
    if (error != 0) {
        if (code == MDS_CMD_CANCEL)
            ERR_ErrorReport(error, MDS_WARNING);
        else
            F_CommandRefuse(msg, error);
    }
    if (MSG_Release(msg) != 0)
        ERR_FatalError(MDS_ERR_FATAL, ERR_RESTART_WARM, "MDS -> Could not release command message");
}

// ---- Busy rules ------------------------------------------------------------------------------

bool F_ActionsUse(const MDS_ActionEntry* array, u16 from, u16 processor) {
    // Scans from index `from` up to the terminating entry with a null sender. For example, with
    // processors [P1, P2, P1, end] and from = 2, only the last P1 is checked, so P2 gives false.
    if (array == nullptr)
        return false;
    for (u16 i = from; array[i].sender != nullptr; ++i)
        if (array[i].processor == processor)
            return true;
    return false;
}

bool F_RemainingUse(const MDS_MediaStruct* m, u16 processor) {
    // Only actions not yet started count, so a media whose P2 step is already running no longer
    // blocks P2 through this rule.
    return F_ActionsUse(m->actions, m->next_action, processor);
}

// Whether the unload array of a medium names the processor; 38317 when the
// product has no unload array for it.
u16 F_UnloadArrayUses(const MDS_Arguments* a, u16 processor, bool* uses) {
    // On a nonzero status, *uses is left as it was.
    const MDS_ActionEntry* init = nullptr;
    const MDS_ActionEntry* load = nullptr;
    const MDS_ActionEntry* unload = nullptr;
    u8 flag = 0;
    const u16 status = MDS_Routes.sequence_arrays(a, &init, &load, &unload, &flag);
    if (status != 0)
        return status;
    if (unload == nullptr)
        return MDS_ERR_NOT_SUPPORTED;
    *uses = F_ActionsUse(unload, 0, processor);
    return 0;
}

u16 F_DrumUnloadUses(u16 processor, bool* uses) {
    // Works on a copy of the stored plate-drum arguments, so the stored record is not passed to
    // the route.
    MDS_Arguments drum = MDS_DrumMedia[MDS_DRUM_PLATE].arguments;
    return F_UnloadArrayUses(&drum, processor, uses);
}

// Sets *busy when the processor may not take this media's next action, and returns a route error
// when an unload array cannot be found. The first step looks only at the first sequence on the
// global list that uses the processor.
u16 F_ScheduledTaskCheck(MDS_MediaStruct* m, u16 processor, bool second, bool* busy) {
    *busy = false;
    MDS_SequenceStruct* s = MDS_Sequences;
    while (s != nullptr && s->processor != processor)
        s = s->next;
    // No sequence on the processor: it is busy only if MDH says it is not idle. The poll flag then
    // makes the task come back after a short wait instead of blocking on the queue.
    if (s == nullptr) {
        if (!MDH_ProcessorIsIdle(processor)) {
            *busy = true;
            MDS_PollFlag = 1;
        }
    } else if (s->state == MDSINDEF_SEQUENCE_NONE) {
        // Being removed.
    } else if (second) {
        *busy = s->media != m;
    } else {
        *busy = true;
        // This media's previous action on the processor has completed and is waiting for handoff.
        // It is marked complete and moved to NONE, so the next pass removes it, and a wake-up
        // makes that pass come soon. *busy stays true for this call.
        if (s->media == m && s->state == MDSINDEF_SEQUENCE_COMPLETE_WAITING_FOR_HANDOFF) {
            s->handoff_done = 1;
            s->complete = 1;
            s->error = 0;
            s->state = MDSINDEF_SEQUENCE_NONE;
            MDSCORE_SchedulerMsgWakeUpSend();
        }
    }
    if (*busy)
        return 0;

    // Only media ahead of this one in the list are examined, so list order is priority. Here, an
    // earlier media of the same type that still needs the processor blocks it.
    for (MDS_MediaStruct* a = MDS_ScheduledMedia; a != nullptr && a != m; a = a->next) {
        if (a->scheduler_type == m->scheduler_type && F_RemainingUse(a, processor)) {
            *busy = true;
            return 0;
        }
    }

    switch (m->scheduler_type) {
    case MDS_SCHEDULER_TYPE_INIT:
        // An init is blocked only by earlier media whose arguments are already initialised and
        // that still need the processor.
        for (MDS_MediaStruct* a = MDS_ScheduledMedia; a != nullptr && a != m; a = a->next)
            if (a->arguments != nullptr && MDS_Routes.initialized(a->arguments) &&
                F_RemainingUse(a, processor))
                *busy = true;
        return 0;
    case MDS_SCHEDULER_TYPE_BAY:
    case MDS_SCHEDULER_TYPE_UNLOAD:
    case MDS_SCHEDULER_TYPE_AUTO_CALIBRATE:
        // For bay, unload and auto-calibrate media, every earlier media with remaining use of the
        // processor blocks it, whatever that media's type.
        for (MDS_MediaStruct* a = MDS_ScheduledMedia; a != nullptr && a != m; a = a->next)
            if (F_RemainingUse(a, processor))
                *busy = true;
        // An auto-calibrate that finds the processor free still yields it while a drum is loaded
        // and the drum's unload array names the processor.
        if (!*busy && m->scheduler_type == MDS_SCHEDULER_TYPE_AUTO_CALIBRATE && MDH_DrumLoadedGet())
            return F_DrumUnloadUses(processor, busy);
        return 0;
    case MDS_SCHEDULER_TYPE_LOAD: {
        // A load that is not already on the drum waits for the processors that the loaded drum's
        // unload would need.
        if (MDH_DrumLoadedGet() && m->on_drum == 0) {
            const u16 status = F_DrumUnloadUses(processor, busy);
            if (status != 0 || *busy)
                return status;
        }
        for (MDS_MediaStruct* a = MDS_ScheduledMedia; a != nullptr && a != m; a = a->next) {
            if (F_RemainingUse(a, processor)) {
                *busy = true;
                return 0;
            }
            // Earlier loads also reserve the processors named in their unload arrays. For example,
            // if load A is ahead of load B and A's unload uses P3, B's action on P3 waits.
            if (a->scheduler_type == MDS_SCHEDULER_TYPE_LOAD && a->arguments != nullptr) {
                const u16 status = F_UnloadArrayUses(a->arguments, processor, busy);
                if (status != 0 || *busy)
                    return status;
            }
        }
        return 0;
    }
    default:
        return 0;
    }
}

// ---- Starting actions ------------------------------------------------------------------------

bool F_AnyRunning(const MDS_MediaStruct* m) {
    // Looks only at this media's own chain, not at the global list.
    for (const MDS_SequenceStruct* s = m->sequences; s != nullptr; s = s->next_in_media)
        if (s->state == MDSINDEF_SEQUENCE_RUNNING)
            return true;
    return false;
}

// Starts the media's next action when its processor is free; called with
// "SeqSema" held.
u16 F_ScheduledMediaStartNext(MDS_MediaStruct* m, bool* done, bool* started) {
    *done = false;
    *started = false;
    // next_action indexes the array, and its end is the entry with a null sender. *started is set
    // when an action is sent or the array is exhausted; *done is set when the media has ended or
    // failed.
    const MDS_ActionEntry& entry = m->actions[m->next_action];
    // At the end of the array, *started is true so the caller may drop the last sequence. The
    // media is done only once none of its sequences is still running.
    if (entry.sender == nullptr) {
        *done = !F_AnyRunning(m);
        *started = true;
        return 0;
    }
    // A cancel is honoured only before the first action, and it ends the media with
    // MDS_ERR_CANCELLED.
    if (m->arguments->cancel_request != 0 && m->next_action == 0) {
        *done = true;
        return MDS_ERR_CANCELLED;
    }
    // An init queued by the scheduler itself (it has no callback) finishes without running when
    // the arguments are already initialised, for example after an earlier init completed.
    if (m->scheduler_type == MDS_SCHEDULER_TYPE_INIT && m->callback == nullptr &&
        m->next_action == 0 && MDS_Routes.initialized(m->arguments)) {
        *done = true;
        return 0;
    }
    bool busy = false;
    // Loads and unloads also check the processor of the following action, in the second mode. For
    // example, with actions [P1, P2, end] and next_action 0, both P1 and P2 must be free, or P2
    // must be held by this media.
    u16 status = F_ScheduledTaskCheck(m, entry.processor, false, &busy);
    // Index next_action + 1 stays inside the array because the current entry is not the
    // terminator.
    const MDS_ActionEntry& following = m->actions[m->next_action + 1];
    if (status == 0 && !busy &&
        (m->scheduler_type == MDS_SCHEDULER_TYPE_LOAD ||
         m->scheduler_type == MDS_SCHEDULER_TYPE_UNLOAD) &&
        following.sender != nullptr && following.processor != entry.processor)
        status = F_ScheduledTaskCheck(m, following.processor, true, &busy);
    // An error from the busy rules ends the media.
    if (status != 0) {
        *done = true;
        return status;
    }
    if (busy)
        return 0;
    // The sequence is linked before the sender runs. If the sender refuses, it stays linked in
    // NONE state with the error, and the next pass folds that error into the media and removes the
    // sequence.
    MDS_SequenceStruct* s = MDSCORE_SequenceTake();
    s->processor = entry.processor;
    s->action_index = m->next_action;
    s->media = m;
    s->state = MDSINDEF_SEQUENCE_RUNNING;
    F_SequenceAppend(m, s);
    status = entry.sender(s, F_CallbackFnMDH, m->arguments);
    if (status != 0) {
        // Nothing runs for it: it ends at once with the refusal.
        s->state = MDSINDEF_SEQUENCE_NONE;
        s->complete = 1;
        s->error = status;
        *done = true;
        return status;
    }
    // next_action moves forward only after a successful send.
    ++m->next_action;
    *started = true;
    return 0;
}

void F_SequenceRemove(MDS_SequenceStruct* s) {
    // A sequence missing from the global list is reported as a warning and does not go back to the
    // pool.
    if (!MDSCORE_SequenceUnlink(s)) {
        VBS_Printf(MDS_DEBUG, "Scheduler could not remove a sequence in Process sequences\n");
        ERR_ErrorReport(MDS_ERR_SEQUENCE_REMOVE, MDS_WARNING);
        return;
    }
    MDSCORE_SequenceGive(s);
}

// One pass over a media's sequences; true when the media is done, with its
// error in `*error`.
bool F_ScheduledMediaProcessSequences(MDS_MediaStruct* m, u16* error) {
    *error = 0;
    if (m->actions == nullptr) {
        VBS_Printf(MDS_DEBUG, "Action array is NULL, cannot start any new sequences\n");
        *error = MDS_ERR_NOT_SUPPORTED;
        return true;
    }
    bool done = false;
    // The whole pass runs under the lists lock, and every return path releases it.
    MDSCORE_ListsLock();
    // With no sequences, either the media's kept error ends it, or the next action (the first one,
    // or the next after all sequences were removed) is tried directly.
    if (m->sequences == nullptr) {
        if (m->error != 0) {
            *error = m->error;
            MDSCORE_ListsUnlock();
            return true;
        }
        bool started = false;
        *error = F_ScheduledMediaStartNext(m, &done, &started);
        MDSCORE_MediaErrorTake(m, *error);
        MDSCORE_ListsUnlock();
        return done;
    }
    u16 pass_error = 0;
    MDS_SequenceStruct* next = nullptr;
    // next is saved first because removing s clears its links.
    for (MDS_SequenceStruct* s = m->sequences; s != nullptr; s = next) {
        next = s->next_in_media;
        // Only the media's last, most recent sequence may start the next action, which keeps the
        // actions in order.
        const bool last = next == nullptr;
        bool start_next = false;
        bool remove = false;
        done = false;
        switch (s->state) {
        case MDSINDEF_SEQUENCE_NONE:
            // A NONE sequence has ended, either refused or handed off. Its error is folded into
            // the media, and it is always removed.
            start_next = s->start_next != 0;
            remove = true;
            MDSCORE_MediaErrorTake(m, s->error);
            pass_error = m->error;
            break;
        case MDSINDEF_SEQUENCE_RUNNING:
            start_next = s->start_next != 0;
            // A suspended sequence neither reports its error nor is removed.
            if (s->last_control != MDS_SEQUENCE_SUSPENDED) {
                if (pass_error == 0)
                    pass_error = s->error;
                remove = s->complete != 0;
            }
            break;
        case MDSINDEF_SEQUENCE_COMPLETE_WAITING_FOR_HANDOFF:
            // The next action may start while this record waits for F_ScheduledTaskCheck to hand
            // it off.
            start_next = true;
            break;
        case MDSINDEF_SEQUENCE_WAITING_FOR_RELEASE:
            break;
        default:
            VBS_Printf(MDS_CUSTOMER, "what the heck are we doing here !!!!!!\n");
            remove = true;
            pass_error = MDS_ERR_UNKNOWN_STATE;
            break;
        }
        if (start_next && pass_error == 0 && last) {
            // The start is made only when this sequence is the latest started action (action_index
            // + 1 == next_action). Otherwise a wake-up asks for another pass.
            if (s->action_index + 1 == m->next_action) {
                if (m->error != 0) {
                    // A failed media starts nothing more: it ends once its
                    // remaining sequences have.
                    done = true;
                } else {
                    bool started = false;
                    pass_error = F_ScheduledMediaStartNext(m, &done, &started);
                    // When the processor was busy and nothing started, the last sequence is kept
                    // for a later pass even if it is complete.
                    if (!started)
                        remove = false;
                }
            } else {
                MDSCORE_SchedulerMsgWakeUpSend();
            }
        }
        if (remove) {
            // Removing a sequence while the pass has an error ends the media.
            if (pass_error != 0)
                done = true;
            F_SequenceRemove(s);
        }
    }
    // The pass error is folded in by the usual rule, and the caller receives the media's kept
    // error, not necessarily the one from this pass.
    MDSCORE_MediaErrorTake(m, pass_error);
    *error = m->error;
    MDSCORE_ListsUnlock();
    return done;
}

// The scheduler's own requests of a cycle test: an unload of the finished
// load, then the same load again, each with its own copy of the arguments.
void F_CycleTestSend(const MDS_MediaStruct* m) {
    // Each request gets its own copy. If queueing fails, the copy goes back to the pool with a
    // warning, and the second request is still tried.
    MDS_Arguments* a = MDSCORE_ArgumentsTake();
    MDS_ArgumentsCopy(m->arguments, a);
    u16 status = MDS_Unload(nullptr, nullptr, m->media_instance, a);
    if (status != 0) {
        MDSCORE_ArgumentsGive(a);
        ERR_ErrorReport(status, MDS_WARNING);
    }
    a = MDSCORE_ArgumentsTake();
    MDS_ArgumentsCopy(m->arguments, a);
    // A load-calibrate is repeated as a load-calibrate, and any other load as a plain load.
    status = m->operation_type == MDS_OPERATION_LOAD_CALIBRATE
                 ? MDS_LoadCalibrate(nullptr, nullptr, m->media_instance, a)
                 : MDS_Load(nullptr, nullptr, m->media_instance, a);
    if (status != 0) {
        MDSCORE_ArgumentsGive(a);
        ERR_ErrorReport(status, MDS_WARNING);
    }
}

void F_UnloadScheduledClear(const MDS_MediaStruct* m) {
    // Clears the mark set by F_UnloadHandle, so a new unload of that drum kind is accepted again.
    if (m->scheduler_type == MDS_SCHEDULER_TYPE_UNLOAD && m->arguments != nullptr)
        MDS_DrumMedia[MDSDRUM_Kind(m->arguments->media_type)].unload_scheduled = 0;
}

void F_ScheduledMediaProcess() {
    bool init_processed = false;
    MDS_MediaStruct* next = nullptr;
    // next is read first because F_ScheduledMediaFinish is called with m in the middle of the
    // walk.
    for (MDS_MediaStruct* m = MDS_ScheduledMedia; m != nullptr; m = next) {
        next = m->next;
        // A media without arguments or without an action array is finished at once, with a
        // matching error unless it already had one.
        if (m->arguments == nullptr || m->actions == nullptr) {
            if (m->error == 0)
                m->error = m->arguments == nullptr ? MDS_ERR_NO_ARGUMENTS : MDS_ERR_NOT_SUPPORTED;
            F_UnloadScheduledClear(m);
            F_ScheduledMediaFinish(m, m->error);
            continue;
        }
        if (m->run_state != MDSCORE_RUN_STATE_SCHEDULED)
            ERR_FatalError(MDS_ERR_FATAL, ERR_RESTART_WARM, "MDS -> Invalid media state");
        // A media found on the drum is recorded as loaded only once, through the recorded flag.
        if (m->on_drum != 0 && m->recorded == 0) {
            F_SchedulerMediaLoaded(m);
            m->recorded = 1;
        }
        // For example, with [INIT A, LOAD B], B is skipped until the route reports B's arguments
        // initialised. An init runs only at the head of the list, and at most one per pass.
        if (m->scheduler_type != MDS_SCHEDULER_TYPE_INIT) {
            if (!MDS_Routes.initialized(m->arguments))
                continue;
        } else {
            if (m != MDS_ScheduledMedia || init_processed)
                continue;
            init_processed = true;
        }
        u16 error = 0;
        const bool done = F_ScheduledMediaProcessSequences(m, &error);
        if (m->error != 0) {
            F_UnloadScheduledClear(m);
            F_ScheduledMediaFinish(m, m->error);
            continue;
        }
        if (!done)
            continue;
        // A completed load is recorded as loaded if that has not happened yet, and in a cycle test
        // it is queued again.
        if (m->scheduler_type == MDS_SCHEDULER_TYPE_LOAD) {
            if (m->recorded == 0) {
                F_SchedulerMediaLoaded(m);
                m->recorded = 1;
            }
            if (MDS_CycleTest != 0)
                F_CycleTestSend(m);
        }
        F_UnloadScheduledClear(m);
        F_ScheduledMediaFinish(m, 0);
        // The wake-up makes the task run the passes again without waiting for a command.
        MDSCORE_SchedulerMsgWakeUpSend();
    }
}

} // namespace

// ---- Records ---------------------------------------------------------------------------------

// A media keeps its first error, except a cancel. A processor also ends
// cancelled when another processor of the same media has released it (the
// picker that finds the bay empty releases the cassette unit and the
// fetcher), and which of them reports first is a matter of timing: a cancel
// therefore gives way to the media's first other error.
void MDSCORE_MediaErrorTake(MDS_MediaStruct* media, u16 error) {
    // A zero error is ignored. For example, if the media holds CANCELLED and X arrives, X replaces
    // it; if it holds X and CANCELLED arrives, X stays. Codes are compared through
    // ERR_ParamErrorCodeGet.
    if (error == 0)
        return;
    if (media->error == 0 || (ERR_ParamErrorCodeGet(media->error) == MDS_ERR_CANCELLED &&
                              ERR_ParamErrorCodeGet(error) != MDS_ERR_CANCELLED))
        media->error = error;
}

void MDSCORE_Fatal(u16 status, u16 restart, const char* text) {
    // Does nothing for a zero status, so callers may pass any status through it.
    if (status != 0)
        ERR_FatalError(status, restart, text);
}

void MDSCORE_KernelCheck(STATUS status) {
    if (status != NU_SUCCESS)
        ERR_NucleusFatal(status);
}

void MDSCORE_PoolsCreate() {
    // Each pool is filled with its fixed count, and an allocation failure here restarts the boot.
    for (u16 i = 0; i < MDS_MEDIA_POOL; ++i)
        MDSCORE_MediaGive(MDSCORE_Allocate<MDS_MediaStruct>("MDS -> MDSCORE_MediaStruct..."));
    for (u16 i = 0; i < MDS_SEQUENCE_POOL; ++i)
        MDSCORE_SequenceGive(
            MDSCORE_Allocate<MDS_SequenceStruct>("MDS -> MDSCORE_SequenceStruct..."));
    for (u16 i = 0; i < MDS_ARGUMENTS_POOL; ++i)
        MDSCORE_ArgumentsGive(MDSCORE_Allocate<MDS_Arguments>("MDS -> MDSCORE_ArgumentsStruct..."));
}

MDS_MediaStruct* MDSCORE_MediaTake() {
    MDS_MediaStruct* m =
        MDSCORE_FreeTake(g_free_media, MDS_ERR_MEDIA_POOL, "Could not allocate media structure");
    *m = MDS_MediaStruct{};
    return m;
}

void MDSCORE_MediaGive(MDS_MediaStruct* media) {
    MDSCORE_FreeGive(g_free_media, media, MDS_ERR_MEDIA_POOL);
}

MDS_SequenceStruct* MDSCORE_SequenceTake() {
    MDS_SequenceStruct* s = MDSCORE_FreeTake(g_free_sequences, MDS_ERR_SEQUENCE_POOL,
                                             "Could not allocate sequence structure");
    *s = MDS_SequenceStruct{};
    // last_control starts as MDS_SEQUENCE_NO_MESSAGE, not zero.
    s->last_control = MDS_SEQUENCE_NO_MESSAGE;
    return s;
}

void MDSCORE_SequenceGive(MDS_SequenceStruct* sequence) {
    // A prompt shown for a record that goes back to the pool must come down.
    if (sequence == MDS_ShownSuspend)
        MDS_PromptCleared = 1;
    MDSCORE_FreeGive(g_free_sequences, sequence, MDS_ERR_SEQUENCE_POOL);
}

MDS_Arguments* MDSCORE_ArgumentsTake() {
    // The semaphore is held only around the list operation. The record is cleared after release,
    // because it is no longer on the list by then.
    if (MDS_Started)
        MDSCORE_Obtain(&MDS_ArgsSema);
    MDS_Arguments* a = MDSCORE_FreeTake(g_free_arguments, MDS_ERR_ARGUMENTS_POOL,
                                        "Could not allocate arguments structure");
    if (MDS_Started)
        MDSCORE_Release(&MDS_ArgsSema);
    *a = MDS_Arguments{};
    return a;
}

void MDSCORE_ArgumentsGive(MDS_Arguments* arguments) {
    if (MDS_Started)
        MDSCORE_Obtain(&MDS_ArgsSema);
    MDSCORE_FreeGive(g_free_arguments, arguments, MDS_ERR_ARGUMENTS_POOL);
    if (MDS_Started)
        MDSCORE_Release(&MDS_ArgsSema);
}

bool MDSCORE_SequenceLinked(const MDS_SequenceStruct* sequence) {
    // A linear search of the global list by address.
    for (const MDS_SequenceStruct* s = MDS_Sequences; s != nullptr; s = s->next)
        if (s == sequence)
            return true;
    return false;
}

// Returns false, and changes nothing, when the sequence is not on the global list. Otherwise it is
// removed from the global list and from its media's chain, and both of its links are cleared.
bool MDSCORE_SequenceUnlink(MDS_SequenceStruct* sequence) {
    MDS_SequenceStruct* previous = nullptr;
    MDS_SequenceStruct* s = MDS_Sequences;
    while (s != nullptr && s != sequence) {
        previous = s;
        s = s->next;
    }
    if (s == nullptr)
        return false;
    if (previous == nullptr)
        MDS_Sequences = s->next;
    else
        previous->next = s->next;
    // If the last record is removed, the tail moves back to the previous record, or to null when
    // the list becomes empty.
    if (MDS_SequencesTail == s)
        MDS_SequencesTail = previous;
    MDS_MediaStruct* m = s->media;
    if (m != nullptr) {
        if (m->sequences == s) {
            m->sequences = s->next_in_media;
        } else {
            for (MDS_SequenceStruct* p = m->sequences; p != nullptr; p = p->next_in_media) {
                if (p->next_in_media == s) {
                    p->next_in_media = s->next_in_media;
                    break;
                }
            }
        }
    }
    s->next = nullptr;
    s->next_in_media = nullptr;
    return true;
}

// Returns false when the media is not scheduled. Otherwise it fixes the head and tail, clears
// next, and sets run_state back to 0.
bool MDSCORE_MediaUnlink(MDS_MediaStruct* media) {
    MDS_MediaStruct* previous = nullptr;
    MDS_MediaStruct* m = MDS_ScheduledMedia;
    while (m != nullptr && m != media) {
        previous = m;
        m = m->next;
    }
    if (m == nullptr)
        return false;
    if (previous == nullptr)
        MDS_ScheduledMedia = m->next;
    else
        previous->next = m->next;
    if (MDS_ScheduledTail == m)
        MDS_ScheduledTail = previous;
    m->next = nullptr;
    m->run_state = 0;
    return true;
}

void MDSCORE_ListsLock() {
    // Before the task starts this does nothing, so the list code can run without the semaphore.
    if (MDS_Started)
        MDSCORE_Obtain(&MDS_SeqSema);
}

void MDSCORE_ListsUnlock() {
    if (MDS_Started)
        MDSCORE_Release(&MDS_SeqSema);
}

// Counts by walking each list. Because takes fall back to fresh allocation, a count of zero does
// not mean requests will fail.
void MDSCORE_PoolFreeCountGet(u16* media, u16* sequences, u16* arguments) {
    *media = MDSCORE_FreeCount(g_free_media);
    *sequences = MDSCORE_FreeCount(g_free_sequences);
    *arguments = MDSCORE_FreeCount(g_free_arguments);
}

// ---- The task --------------------------------------------------------------------------------

void MDSCORE_Task(UNSIGNED, VOID*) {
    // The pools are filled first. Each loop turn then handles at most one command, one media pass
    // and one suspend pass, and sleeps one tick.
    MDSCORE_PoolsCreate();
    for (;;) {
        F_SchedulerMsgQueueCheck();
        F_ScheduledMediaProcess();
        F_SchedulerSuspendProcess();
        NU_Sleep(1);
    }
}

// A full queue already holds messages that make the task run its passes,
// so a wake-up is not queued then: the scheduler task never waits for room
// in its own queue.
void MDSCORE_SchedulerMsgWakeUpSend() {
    VBS_Printf(MDS_DEBUG, "Sending wakeup message\n");
    CHAR name[NU_MAX_NAME + 1] = {};
    VOID* start = nullptr;
    UNSIGNED size = 0, available = 0, messages = 0, message_size = 0, waiting = 0;
    OPTION type = 0, suspend = 0;
    NU_TASK* first = nullptr;
    // If the queue information call fails, the wake-up is still sent.
    if (NU_Queue_Information(&MDS_CommandQueue, name, &start, &size, &available, &messages, &type,
                             &message_size, &suspend, &waiting, &first) == NU_SUCCESS &&
        available == 0)
        return;
    MsgRecord* msg = nullptr;
    // If setup fails, the message is released. Any failure to get, set up or send the message is
    // fatal with a warm restart.
    u16 status = MSG_Request(&msg);
    if (status == 0) {
        status = MSG_CmdSetup(msg, MDS_CMD_WAKE_UP, nullptr, 0, 0);
        if (status == 0)
            status = MSG_Send(msg, &MDS_CommandQueue);
        else
            MSG_Release(msg);
    }
    MDSCORE_Fatal(status, ERR_RESTART_WARM, "MDS -> MDSCORE_SchedulerMsgWakeUpSend");
}
