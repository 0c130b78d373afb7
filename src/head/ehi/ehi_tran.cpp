// The head transporter: request slots with transaction ids, sending on
// channel 0 within the protocol's limit of outstanding requests, reply
// matching, time-outs, link failures and breaks (task "EHITRT"), and the
// unsolicited packets of channel 1 (task "EHIUSL").

#include <cstdio>
#include <cstring>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/nuc/nuc.h"
#include "framework/vbs/vbs.h"
#include "head/dtl/dtl.h"
#include "head/ehi/ehi.h"

namespace {

constexpr const char* EHITRAN_FILE = "Src\\EHITRAN";
constexpr UNSIGNED EHITRAN_STACK = 2048;
constexpr OPTION EHITRAN_PRIORITY = 100;
// Timer ticks per second: 1000000 / 50000 gives 20, so a countdown of 20 lasts one second of the
// one-tick timer created in EHITRAN_Initialize.
constexpr u32 EHITRAN_TICKS_PER_SECOND = 1000000 / 50000;
constexpr VbsMsgId EHITRAN_TRACE_ID = 0xF073;
constexpr u16 EHITRAN_TRACE_BYTES = 15;

// The events the transporter task waits for; it consumes them on retrieval, so each set bit is
// handled once per wake-up. The channel-1 events are left for the unsolicited task.
constexpr UNSIGNED EHITRAN_TASK_EVENTS = EHIEVT_REPLY | EHIEVT_ACK_ERROR_0 | EHIEVT_TIMEOUT |
                                         EHIEVT_SEND_NEXT | EHIEVT_TX_FAILED_0 |
                                         EHIEVT_TX_FAILED_1 | EHIEVT_BREAK;

// One request from the moment it is taken in EHITRAN_RequestSend until its reply arrives or the
// transporter closes; an id of 0 marks the slot free for reuse.
struct EhitranSlot {
    // Set once DTL_Send has accepted the packet; only sent slots age and only sent slots can match
    // a reply.
    u8 sent;
    // Ticks left before a time-out is raised; 0 means the request never times out.
    u32 countdown;
    HeadPacket* packet; // none once the link has taken it
    MsgRecord* extra;
    u16 id; // 0: free
    // The data, completion and reader fields are not used here; they are handed unchanged to the
    // reply dispatcher.
    uword data;
    EhiCompletion completion;
    EhiReplyReader reader;
};

struct EhitranState {
    EhitranSlot slots[EHITRAN_SLOTS];
    // The last id handed out; the next request gets one more, wrapping past 0xFFFF to 1.
    u16 next_id;
    // Requests the link has taken that have had no reply; RequestNext sends only while this is
    // below outstanding_max.
    u16 outstanding;
    u16 outstanding_max;
    // Protocol 0 replies carry no id, so a reply is matched to the id sent last.
    u16 last_sent;
    // Cleared by EHITRAN_Close; while 0, requests are refused and failure and break events are
    // dropped.
    u8 open;
    u16 protocol;
    EhiBreakCallback brk;
    EhiFailureCallback failure;
    EhiUnsolicitedDispatcher unsolicited;
    EhiReplyDispatcher reply;
    NU_QUEUE queue;
    NU_EVENT_GROUP events;
    NU_TIMER timer;
    NU_TASK task;
    NU_TASK unsolicited_task;
};

EhitranState g_tran;

// Any kernel status other than success is fatal with a warm restart; the caller's line number goes
// into the report.
void EHITRAN_Check(STATUS status, u32 line) {
    if (status != NU_SUCCESS) {
        ERR_FatalErrorAt(status, ERR_RESTART_WARM, "ERR_NUC_NOFAIL()", EHITRAN_FILE, line);
    }
}

void EHITRAN_EventsSet(UNSIGNED events) {
    EHITRAN_Check(NU_Set_Events(&g_tran.events, events, NU_OR), __LINE__);
}

void* EHITRAN_Allocate(UNSIGNED bytes) {
    void* block = nullptr;
    // Taken from the system pool without waiting; a failed allocation becomes fatal through
    // EHITRAN_Check.
    EHITRAN_Check(NU_Allocate_Memory(NUC_SystemPoolGet(), &block, bytes, NU_NO_SUSPEND), __LINE__);
    return block;
}

void EHITRAN_Release(MsgRecord* message) {
    if (message != nullptr) {
        MSG_Release(message);
    }
}

// One line at debug level: prefix, direction, id, length and the first
// bytes of the packet.
void EHITRAN_Trace(const char* prefix, const char* direction, u16 id, const HeadPacket* packet) {
    // Nothing is formatted unless this trace id is enabled.
    if (!VBS_IsEnabled(EHITRAN_TRACE_ID)) {
        return;
    }
    char line[160];
    const u16 length = EHIUTIL_PacketLengthGet(packet);
    int n = std::snprintf(line, sizeof line, "%s%s I=%u L=%02u", prefix, direction,
                          static_cast<unsigned>(id), static_cast<unsigned>(length));
    // At most 15 bytes are shown. A length of 15 or more also gets "...", so a 20-byte packet
    // shows 15 bytes followed by "...".
    const u16 shown = length < EHITRAN_TRACE_BYTES ? length : EHITRAN_TRACE_BYTES;
    for (u16 i = 0; i < shown; ++i) {
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " %02X",
                           static_cast<unsigned>(EHIUTIL_PacketByteGet(packet, i)));
    }
    if (length >= EHITRAN_TRACE_BYTES) {
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "...");
    }
    VBS_Printf(EHITRAN_TRACE_ID, "%s\n", line);
}

// ---- Link callbacks ----------------------------------------------------------------------------

void EHITRAN_RxNotify(u16 channel, u8 ack_error) {
    // Channel 0 carries replies and channel 1 carries unsolicited packets; notifications on any
    // other channel are ignored.
    if (channel == 0) {
        EHITRAN_EventsSet(ack_error ? EHIEVT_ACK_ERROR_0 : EHIEVT_REPLY);
    } else if (channel == 1) {
        EHITRAN_EventsSet(ack_error ? EHIEVT_ACK_ERROR_1 : EHIEVT_UNSOLICITED);
    }
}

void EHITRAN_TxConfirm(u16 channel, u8 failed) {
    // A confirmed send on channel 0 lets the next queued request go. On channel 1 only failures
    // matter.
    if (channel == 0) {
        EHITRAN_EventsSet(failed ? EHIEVT_TX_FAILED_0 : EHIEVT_SEND_NEXT);
    } else if (channel == 1 && failed) {
        EHITRAN_EventsSet(EHIEVT_TX_FAILED_1);
    }
}

void EHITRAN_BreakNotify() {
    EHITRAN_EventsSet(EHIEVT_BREAK);
}

// ---- Failures ----------------------------------------------------------------------------------
// An event that arrives once the transporter is closed (a second failure of
// the same wake-up, or one left over from before a close) is dropped: the
// head has already been taken down.

void EHITRAN_FailureReport(u16 code) {
    // Callbacks run on the transporter task, not in the link's context.
    if (g_tran.open && g_tran.failure != nullptr) {
        g_tran.failure(code);
    }
}

void EHITRAN_TimeoutReport() {
    EHITRAN_FailureReport(EHI_ERR_RESPONSE_TIMEOUT);
}

void EHITRAN_SequenceReport() {
    EHITRAN_FailureReport(EHI_ERR_SEQUENCE);
}

void EHITRAN_LinkFailReport() {
    EHITRAN_FailureReport(EHI_ERR_TRANSPORTER_FAILURE);
}

void EHITRAN_LinkFailReport2() {
    EHITRAN_FailureReport(EHI_ERR_TRANSPORTER_FAILURE);
}

void EHITRAN_BreakForward() {
    if (g_tran.open && g_tran.brk != nullptr) {
        g_tran.brk();
    }
}

// ---- Sending and receiving ---------------------------------------------------------------------

void EHITRAN_RequestNext() {
    // While the limit is reached, the id stays in the queue; a matched reply raises
    // EHIEVT_SEND_NEXT again to retry.
    if (!g_tran.open || g_tran.outstanding >= g_tran.outstanding_max) {
        return;
    }
    UNSIGNED word = 0;
    UNSIGNED size = 0;
    // Only one id is taken per call. The link's send confirmation raises EHIEVT_SEND_NEXT for the
    // next one.
    const STATUS status = NU_Receive_From_Queue(&g_tran.queue, &word, 1, &size, NU_NO_SUSPEND);
    if (status == NU_QUEUE_EMPTY) {
        return;
    }
    EHITRAN_Check(status, __LINE__);
    const u16 id = static_cast<u16>(word);
    // An id whose slot was freed or already sent is consumed and dropped.
    for (EhitranSlot& slot : g_tran.slots) {
        if (slot.id != id || slot.sent || slot.packet == nullptr) {
            continue;
        }
        EHITRAN_Trace("Ch0 ", "Tx", id, slot.packet);
        const u16 result = DTL_Send(slot.packet, 0);
        if (result != 0) {
            EHITRAN_FailureReport(result);
            return;
        }
        // The link owns the packet now and releases it once it has gone.
        slot.packet = nullptr;
        // outstanding is counted only after the link accepts the packet, so a refused send uses no
        // outstanding place.
        ++g_tran.outstanding;
        slot.sent = 1;
        g_tran.last_sent = id;
        return;
    }
}

// 0 when a frame was taken (matched or dropped), 44507 for a frame too short
// to carry its id, else the link's answer that none is waiting.
u16 EHITRAN_ReplyReceive() {
    HeadPacket* frame = nullptr;
    const u16 status = DTL_Receive(&frame, 0);
    if (status != 0) {
        return status;
    }
    // For protocol 0 the frame has no id field and the last sent id is assumed. This holds because
    // that protocol allows one outstanding request.
    u16 id = g_tran.last_sent;
    // A frame too short for the header is released and its error returned; the task still raises
    // EHIEVT_REPLY to read the next frame.
    if (g_tran.protocol >= 1) {
        const u16 result = EHI_TransactionIdGet(frame, &id);
        if (result != 0) {
            MSG_Release(frame);
            return result;
        }
    }
    for (EhitranSlot& slot : g_tran.slots) {
        if (!slot.sent || slot.id != id) {
            continue;
        }
        EHITRAN_Trace("Ch0 ", "Rx", id, frame);
        // The slot is copied and cleared before the dispatcher runs, so a request made from the
        // dispatcher can take this slot.
        const EhitranSlot taken = slot;
        slot = {};
        if (g_tran.outstanding > 0) {
            --g_tran.outstanding;
        }
        if (g_tran.reply != nullptr) {
            g_tran.reply(0, frame, taken.extra, taken.data, taken.completion, taken.reader);
        }
        MSG_Release(frame);
        EHITRAN_Release(taken.extra);
        // A place among the outstanding requests has just been freed, so a queued request may now
        // be sent.
        EHITRAN_EventsSet(EHIEVT_SEND_NEXT);
        return 0;
    }
    // A reply with no matching sent slot, such as one for a request closed meanwhile, is
    // discarded.
    MSG_Release(frame);
    return 0;
}

u16 EHITRAN_UnsolicitedReceive() {
    HeadPacket* frame = nullptr;
    const u16 status = DTL_Receive(&frame, 1);
    if (status != 0) {
        return status;
    }
    EHITRAN_Trace("Ch1 ", "Rx", 0, frame);
    if (g_tran.unsolicited != nullptr) {
        g_tran.unsolicited(frame);
    }
    MSG_Release(frame);
    return 0;
}

void EHITRAN_Task(UNSIGNED, VOID*) {
    for (;;) {
        UNSIGNED events = 0;
        // Within one wake-up, events are handled in this fixed order, replies first and the break
        // last.
        EHITRAN_Check(NU_Retrieve_Events(&g_tran.events, EHITRAN_TASK_EVENTS, NU_OR_CONSUME,
                                         &events, NU_SUSPEND),
                      __LINE__);
        if ((events & EHIEVT_REPLY) != 0) {
            const u16 status = EHITRAN_ReplyReceive();
            // Re-raising the event makes the loop read frames until the link reports none waiting,
            // one frame per wake-up.
            if (status == 0 || status == EHI_ERR_PACKET_INVALID) {
                EHITRAN_EventsSet(EHIEVT_REPLY);
            }
        }
        if ((events & EHIEVT_ACK_ERROR_0) != 0) {
            EHITRAN_SequenceReport();
        }
        if ((events & EHIEVT_TX_FAILED_0) != 0) {
            EHITRAN_LinkFailReport();
        }
        if ((events & EHIEVT_SEND_NEXT) != 0) {
            EHITRAN_RequestNext();
        }
        if ((events & EHIEVT_TIMEOUT) != 0) {
            EHITRAN_TimeoutReport();
        }
        if ((events & EHIEVT_TX_FAILED_1) != 0) {
            EHITRAN_LinkFailReport2();
        }
        if ((events & EHIEVT_BREAK) != 0) {
            EHITRAN_BreakForward();
        }
    }
}

void EHITRAN_UnsolicitedTask(UNSIGNED, VOID*) {
    for (;;) {
        UNSIGNED events = 0;
        EHITRAN_Check(NU_Retrieve_Events(&g_tran.events, EHIEVT_UNSOLICITED | EHIEVT_FLUSH_1,
                                         NU_OR_CONSUME, &events, NU_SUSPEND),
                      __LINE__);
        // A flush request stays pending while frames remain. Once the receive finds none,
        // EHIEVT_FLUSHED_1 reports that channel 1 has been drained.
        const bool flush = (events & EHIEVT_FLUSH_1) != 0;
        if (EHITRAN_UnsolicitedReceive() == 0) {
            EHITRAN_EventsSet(EHIEVT_UNSOLICITED | (flush ? EHIEVT_FLUSH_1 : 0));
        } else if (flush) {
            EHITRAN_EventsSet(EHIEVT_FLUSHED_1);
        }
    }
}

// Ages the requests the link has taken; queued ones do not age.
void EHITRAN_Tick(UNSIGNED) {
    for (EhitranSlot& slot : g_tran.slots) {
        // Runs on every timer tick. Each expiring slot raises the same event, so several time-outs
        // in one tick are reported as one.
        if (slot.id != 0 && slot.sent && slot.countdown > 0 && --slot.countdown == 0) {
            EHITRAN_EventsSet(EHIEVT_TIMEOUT);
        }
    }
}

void EHITRAN_TaskCreate(NU_TASK* task, const char* name, NU_TASK_ENTRY entry) {
    void* stack = EHITRAN_Allocate(EHITRAN_STACK);
    // The whole stack is filled with a fixed byte before the task is created; the task is
    // preemptible, priority 100, and starts at once.
    std::memset(stack, 0xAA, EHITRAN_STACK);
    EHITRAN_Check(NU_Create_Task(task, name, entry, 0, nullptr, stack, EHITRAN_STACK,
                                 EHITRAN_PRIORITY, 0, NU_PREEMPT, NU_START),
                  __LINE__);
}

} // namespace

NU_EVENT_GROUP* EHI_EventGroupGet() {
    return &g_tran.events;
}

void EHITRAN_Initialize() {
    // The event group is created before the tasks that wait on it and before the timer whose
    // callback sets it.
    EHITRAN_Check(NU_Create_Event_Group(&g_tran.events, "EHIEVT"), __LINE__);
    // One single-word entry per slot, enough for the id of every slot at once.
    void* area = EHITRAN_Allocate(EHITRAN_SLOTS * sizeof(UNSIGNED));
    EHITRAN_Check(
        NU_Create_Queue(&g_tran.queue, "EHITRQ", area, EHITRAN_SLOTS, NU_FIXED_SIZE, 1, NU_FIFO),
        __LINE__);
    // First expiry after one tick, then every tick, enabled at creation.
    EHITRAN_Check(NU_Create_Timer(&g_tran.timer, "EHITMR", EHITRAN_Tick, 0, 1, 1, NU_ENABLE_TIMER),
                  __LINE__);
    EHITRAN_TaskCreate(&g_tran.task, "EHITRT", EHITRAN_Task);
    EHITRAN_TaskCreate(&g_tran.unsolicited_task, "EHIUSL", EHITRAN_UnsolicitedTask);
}

u16 EHITRAN_Open(u32 port, u32 baud, u16 protocol, u8 first_open, EhiBreakCallback brk,
                 EhiFailureCallback failure, EhiUnsolicitedDispatcher unsolicited,
                 EhiReplyDispatcher reply) {
    g_tran.protocol = protocol;
    // Protocol 0 allows one request in flight and later protocols allow four.
    g_tran.outstanding_max = protocol == 0 ? 1 : 4;
    g_tran.next_id = 0;
    g_tran.outstanding = 0;
    g_tran.last_sent = 0;
    for (EhitranSlot& slot : g_tran.slots) {
        slot = {};
    }
    g_tran.brk = brk;
    g_tran.failure = failure;
    g_tran.unsolicited = unsolicited;
    g_tran.reply = reply;
    // The link's callbacks are passed here, and the failure and reply callbacks are stored before
    // this call, so a notification arriving during the open finds them set.
    const u16 status =
        DTL_Open(port, baud, first_open, EHITRAN_TxConfirm, EHITRAN_RxNotify, EHITRAN_BreakNotify);
    // Only a successful open lets requests through and lets failures and breaks be forwarded.
    g_tran.open = status == 0 ? 1 : 0;
    return status;
}

u16 EHITRAN_Close(u32 port, u16 code, u8 close_port) {
    // Cleared before the link closes, so events raised by the close itself are dropped by the
    // failure and break reports.
    g_tran.open = 0;
    const u16 result = DTL_Close(port, close_port);
    // A code of 0 means an ordinary close, reported to each pending request as
    // EHI_ERR_PORT_CLOSED.
    const u16 status = code != 0 ? code : EHI_ERR_PORT_CLOSED;
    for (EhitranSlot& slot : g_tran.slots) {
        if (slot.id == 0) {
            continue;
        }
        // Every occupied slot, sent or still queued, is completed with the close status. Its
        // packet is still held only if the link never took it, otherwise it is null.
        const EhitranSlot taken = slot;
        slot = {};
        if (g_tran.reply != nullptr) {
            g_tran.reply(status, taken.packet, taken.extra, taken.data, taken.completion,
                         taken.reader);
        }
        EHITRAN_Release(taken.packet);
        EHITRAN_Release(taken.extra);
    }
    g_tran.outstanding = 0;
    // Ids still queued for slots just cleared are discarded.
    EHITRAN_Check(NU_Reset_Queue(&g_tran.queue), __LINE__);
    return result;
}

u16 EHITRAN_RequestSend(HeadPacket* packet, MsgRecord* extra, uword data, EhiCompletion completion,
                        EhiReplyReader reader, u16 timeout_seconds) {
    // From this call on, the transporter owns packet and extra, and a refused request releases
    // both.
    if (!g_tran.open) {
        EHITRAN_Release(packet);
        EHITRAN_Release(extra);
        return EHI_ERR_TRANSPORTER_NOT_OPEN;
    }
    // A null packet is a fatal software error, checked only after the closed case.
    if (packet == nullptr) {
        ERR_FatalErrorAt(EHI_ERR_SOFTWARE, ERR_RESTART_WARM,
                         "Null message passed to EHI transporter", EHITRAN_FILE, __LINE__);
    }
    // Taking and filling the slot is one step: no other context runs
    // between the search and the id being written.
    const INT level = NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
    EhitranSlot* slot = nullptr;
    for (EhitranSlot& candidate : g_tran.slots) {
        if (candidate.id == 0) {
            slot = &candidate;
            break;
        }
    }
    if (slot == nullptr) {
        NU_Control_Interrupts(level);
        EHITRAN_Release(packet);
        EHITRAN_Release(extra);
        return EHI_ERR_TRANSACTION_OVERFLOW;
    }
    // Id 0 marks a free slot, so it is skipped: 0xFFFE becomes 0xFFFF, and 0xFFFF becomes 1.
    g_tran.next_id = g_tran.next_id == 0xFFFF ? 1 : static_cast<u16>(g_tran.next_id + 1);
    const u16 id = g_tran.next_id;
    // Only protocol 1 and later write the id into the packet header.
    if (g_tran.protocol >= 1) {
        EHI_TransactionIdSet(packet, id);
    }
    *slot = {0,          static_cast<u32>(timeout_seconds) * EHITRAN_TICKS_PER_SECOND,
             packet,     extra,
             id,         data,
             completion, reader};
    // The new slot has sent 0 and a countdown of timeout_seconds × 20, for example 60 ticks for 3
    // seconds.
    NU_Control_Interrupts(level);
    UNSIGNED word = id;
    // Interrupts are back on before this call, which may suspend the caller when the queue is
    // full.
    EHITRAN_Check(NU_Send_To_Queue(&g_tran.queue, &word, 1, NU_SUSPEND), __LINE__);
    EHITRAN_EventsSet(EHIEVT_SEND_NEXT);
    return 0;
}
