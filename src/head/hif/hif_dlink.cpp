// The "Datalink" task: brings the exposure head up (simulated, or a real
// head in Binary or Recover mode), watches it while it is online, takes it
// down again and serves the head manager's command messages.

#include "board/urt/urt.h"
#include "framework/mop/mop.h"
#include "head/hif/hif.h"
#include "head/hif/hif_private.h"

namespace {

// The datalink task creates both command queues and its two timers, points the head API at the
// head port and then loops without end. Each pass brings the head up, serves one message of each
// queue per round while the head stays online, and takes the head down again. Between bring-ups it
// drains both queues and enters programming mode when asked. The shared g_hif.status tells the
// main loop why a session ended: HIF_ERR_PROGRAMMING sends the task straight into
// HIFFLASH_Program, after which the status is cleared.
constexpr const char* HIFDLINK_FILE = "Src\\HIFDLINK";
// A real head has 90 s to come online after its reset.
constexpr UNSIGNED HIFDLINK_START_TICKS = 1800;

// Timer handles taken once at task start; failing to take either one is fatal.
struct HifDlink {
    u32 start_timer;
    u32 loader_timer;
};
HifDlink g_dlink;

// The line state that URT_ModemControl reads back is discarded.
void HIFDLINK_ModemControl(u32 set, u32 clear) {
    u16 lines = 0;
    URT_ModemControl(HIF_HEAD_PORT, set, clear, &lines);
}

// Clearing the reset line holds the head in reset before the head API is told the head is
// disabled.
void HIFDLINK_HeadDisable() {
    HIFDLINK_ModemControl(0, HIF_MODEM_HEAD_RESET);
    ZEHAPI_HeadMode(ZEH_MODE_DISABLE, ZEH_TYPE_NOT_APPLICABLE);
}

// True only when the head API call returns 0; the type and protocol it reports are dropped.
bool HIFDLINK_HeadStateGet(u32* mode, u32* state) {
    u32 type = 0;
    u16 protocol = 0;
    return ZEHAPI_HeadState(mode, state, &type, &protocol) == 0;
}

// g_hif.status holds the reason the last session ended; 0 means none.
void HIFDLINK_StatusError(u16 code) {
    g_hif.status = code;
}

void HIFDLINK_StatusState() {
    g_hif.status = 0;
}

bool HIFDLINK_StatusIs(u16 code) {
    return g_hif.status == code;
}

// Answers a command with state 1 to its requester.
void HIFDLINK_AnswerState(MsgRecord* message) {
    NU_QUEUE* reply = nullptr;
    MSG_ReplyQueueGet(message, &reply);
    MSG_StateSetup(message, 1, 0, 0);
    HIF_MessageSend(reply, message);
}

void HIFDLINK_AnswerError(MsgRecord* message, u16 code) {
    NU_QUEUE* reply = nullptr;
    MSG_ReplyQueueGet(message, &reply);
    HIF_ErrorPost(message, code);
    HIF_MessageSend(reply, message);
}

// "head boot" outside programming mode: its console command waits for the
// boot, so it is completed here with the refusal.
void HIFDLINK_BootRefuse(MsgRecord* message) {
    // Parameter 0 of a boot command holds the console command's context. The message is released
    // before that command is completed with 37252.
    uword requester = 0;
    MSG_CmdParamGet(message, 0, &requester);
    HIF_MessageRelease(message);
    MOP_CommandComplete(static_cast<MopCmdContext>(requester), HIF_ERR_NOT_PROGRAMMING);
}

// Online means a real head in Binary or Recover mode that is not in failure, or a simulated head
// in simulate mode and state. Any other case, or a failed state query, records HIF_ERR_HEAD_RESET.
bool HIFDLINK_IsStillOnline() {
    u32 mode = 0;
    u32 state = 0;
    if (HIFDLINK_HeadStateGet(&mode, &state)) {
        const bool real = g_hif.real_head != 0;
        if (real && (mode == ZEH_MODE_BINARY || mode == ZEH_MODE_RECOVER) &&
            state != ZEH_STATE_FAILURE) {
            return true;
        }
        if (!real && mode == ZEH_MODE_SIMULATE && state == ZEH_STATE_SIMULATE) {
            return true;
        }
    }
    HIFDLINK_StatusError(HIF_ERR_HEAD_RESET);
    return false;
}

// One message of each queue while the head is online; false when the head
// is to go offline.
bool HIFDLINK_RequestsServe() {
    if (!HIFDLINK_IsStillOnline()) {
        return false;
    }
    // Each queue is polled without waiting, and each one is followed by a one-tick sleep, so one
    // call handles at most two messages.
    for (NU_QUEUE& queue : g_hif.eh_out) {
        MsgRecord* message = nullptr;
        if (MSG_ReceiveAny(&message, &queue, 0, 0) == 0 && message != nullptr) {
            u16 type = 0;
            MSG_TypeGet(message, &type);
            const u16 code = message->cmd_code;
            // Answered first, then the status is set, so the task goes into programming mode once
            // the head is disabled.
            if (type == MSG_TYPE_COMMAND && code == HIF_CMD_PROGRAM) {
                HIFDLINK_AnswerState(message);
                HIFDLINK_StatusError(HIF_ERR_PROGRAMMING);
                return false;
            }
            // Recover only ends the session: the status is cleared, so the task drains the queues
            // and then brings the head up again.
            if (type == MSG_TYPE_COMMAND && code == HIF_CMD_RECOVER) {
                HIFDLINK_AnswerState(message);
                HIFDLINK_StatusState();
                return false;
            }
            if (type == MSG_TYPE_COMMAND && HIF_MessageGroupGet(code) == HIF_SUBSYSTEM_ID) {
                if (code == HIF_CMD_BOOT) {
                    HIFDLINK_BootRefuse(message);
                } else {
                    HIFDLINK_AnswerError(message, HIF_ERR_NOT_PROGRAMMING);
                }
            } else {
                // Non-commands and commands of other groups are dumped, turned into error 37250,
                // and then reported and released, because no queue is given.
                MSG_Dump(message);
                HIF_ErrorPost(message, HIF_ERR_UNEXPECTED_MESSAGE);
                HIF_MessageSend(nullptr, message);
            }
        }
        NU_Sleep(1);
    }
    return true;
}

bool HIFDLINK_HeadOnlineWait() {
    // A simulated head needs no wait: success is simply the status of the mode request.
    if (g_hif.real_head == 0) {
        return ZEHAPI_HeadMode(ZEH_MODE_SIMULATE, g_hif.type) == 0;
    }
    if (g_hif.recover != 0) {
        ZEHAPI_HeadMode(ZEH_MODE_RECOVER, g_hif.type);
    } else {
        ZEHAPI_HeadMode(ZEH_MODE_BINARY, ZEH_TYPE_NOT_APPLICABLE);
    }
    // Reset and boot select are both dropped, then after 2 ticks only reset is raised. With boot
    // select left clear, the head does not start its loader.
    HIFDLINK_ModemControl(0, HIF_MODEM_HEAD_RESET | HIF_MODEM_BOOT_SELECT);
    NU_Sleep(2);
    HIFDLINK_ModemControl(HIF_MODEM_HEAD_RESET, 0);
    HIF_TimerStart(g_dlink.start_timer, HIFDLINK_START_TICKS);
    while (!HIF_TimerExpired(g_dlink.start_timer)) {
        // Requests are served during the wait, so a programming or recover command, or a head
        // fault, ends the bring-up early.
        if (!HIFDLINK_RequestsServe()) {
            return false;
        }
        NU_Sleep(1);
        u32 mode = 0;
        u32 state = 0;
        if (HIFDLINK_HeadStateGet(&mode, &state) &&
            (mode == ZEH_MODE_BINARY || mode == ZEH_MODE_RECOVER) && state == ZEH_STATE_ONLINE) {
            return true;
        }
    }
    HIFDLINK_StatusError(HIF_ERR_BREAK_TIMEOUT);
    return false;
}

void HIFDLINK_OnlineAnnounce() {
    if (g_hif.real_head == 0) {
        HIF_Printf("Datalink: exposure head coming online (simulation mode)\n");
    } else if (g_hif.recover != 0) {
        HIF_Printf("Datalink: exposure head coming online (recover mode)\n");
    } else {
        HIF_Printf("Datalink: exposure head coming online (binary mode)\n");
    }
    // Serves requests until the head stops being online or a command ends the session.
    while (HIFDLINK_RequestsServe()) {
    }
}

void HIFDLINK_OfflineAnnounce() {
    HIF_Printf("Datalink: exposure head going offline\n");
    // Redirection is disabled before the head itself is disabled.
    HIFRDR_ModeSet(ZEH_REDIRECT_DISABLE);
    HIFDLINK_HeadDisable();
}

// While the head is down: every waiting message of both queues. Returns
// true when programming mode was requested.
bool HIFDLINK_QueuesServe() {
    for (NU_QUEUE& queue : g_hif.eh_out) {
        MsgRecord* message = nullptr;
        while (MSG_ReceiveAny(&message, &queue, 0, 0) == 0 && message != nullptr) {
            u16 type = 0;
            MSG_TypeGet(message, &type);
            const u16 code = message->cmd_code;
            // Head messages are meaningless while the head is down and are released unanswered.
            if (type == MSG_TYPE_HEAD) {
                HIF_MessageRelease(message);
            } else if (type != MSG_TYPE_COMMAND) {
                HIF_ErrorPost(message, HIF_ERR_UNEXPECTED_MESSAGE);
                HIF_MessageSend(nullptr, message);
            } else if (code == HIF_CMD_PROGRAM) {
                HIFDLINK_AnswerState(message);
                return true;
            } else if (code == HIF_CMD_RECOVER) {
                // Recover is acknowledged with state 1 here, and the drain carries on.
                HIFDLINK_AnswerState(message);
            } else if (code == HIF_CMD_BOOT) {
                HIFDLINK_BootRefuse(message);
            } else {
                HIFDLINK_AnswerError(message, HIF_MessageGroupGet(code) == HIF_SUBSYSTEM_ID
                                                  ? HIF_ERR_NOT_PROGRAMMING
                                                  : HIF_ERR_UNEXPECTED_MESSAGE);
            }
            // Cleared so that a receive that leaves the pointer untouched cannot bring back a
            // message that has already been released.
            message = nullptr;
        }
        NU_Sleep(1);
    }
    return false;
}

} // namespace

NU_QUEUE* HIF_CommandQueueGet(u8 index) {
    // Only indices 0 and 1 are valid; any other gives null, which HIF_MessageSend treats as report
    // and release.
    return index < 2 ? &g_hif.eh_out[index] : nullptr;
}

bool HIF_DatalinkTrue() {
    return true;
}

void HIFDLINK_Task(UNSIGNED, VOID*) {
    HIFDLINK_StatusState();
    HIF_QueueCreate(&g_hif.eh_out[0], "eh_out_0", HIF_QUEUE_ENTRIES);
    HIF_QueueCreate(&g_hif.eh_out[1], "eh_out_1", HIF_QUEUE_ENTRIES);
    if (!HIF_TimerTake(&g_dlink.start_timer) || !HIF_TimerTake(&g_dlink.loader_timer)) {
        HIF_FatalError(HIF_ERR_SOFTWARE, HIFDLINK_FILE, __LINE__);
    }
    ZEHAPI_CommunicationPort(static_cast<u16>(HIF_HEAD_PORT));
    // The head is held in reset and disabled before the first bring-up.
    HIFDLINK_ModemControl(0, HIF_MODEM_HEAD_RESET);
    ZEHAPI_HeadMode(ZEH_MODE_DISABLE, ZEH_TYPE_NOT_APPLICABLE);
    while (HIF_DatalinkTrue()) {
        if (HIFDLINK_HeadOnlineWait()) {
            HIFDLINK_OnlineAnnounce();
            HIFDLINK_OfflineAnnounce();
        } else {
            HIFDLINK_HeadDisable();
        }
        // Programming comes either from a command that ended the online session or from the queue
        // drain. The status is cleared afterwards so that the next pass does not enter programming
        // mode again.
        bool programming = HIFDLINK_StatusIs(HIF_ERR_PROGRAMMING);
        if (!programming) {
            programming = HIFDLINK_QueuesServe();
        }
        if (programming) {
            HIFFLASH_Program();
            HIFDLINK_StatusState();
        }
        NU_Sleep(1);
    }
}
