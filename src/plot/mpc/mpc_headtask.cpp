// The head task HEADTASK: the head module's worker for head operations that
// take long or must wait for the head. A step action sends it a command with
// the event its sequence waits for; the task makes the blocking head calls
// and posts that event when the head is done, or ABORT when it failed. A
// simulated head makes no head call for most commands: a sequence timer
// posts the event after the command's fixed delay.
//
// Every command carries the tag of the sequence that sent it: what the task
// posts belongs to that sequence and is dropped once that sequence has ended.

#include "framework/err/err.h"
#include "framework/sta/sta.h"
#include "framework/vbs/vbs.h"
#include "head/hif/hif.h"
#include "host/kernel.h"
#include "plot/mpc/mpc.h"
#include "plot/mpc/mpc_head_private.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "product/ctp/ctp.h"
#include "workstation/mpi/mpi.h"

namespace {

// Commands reach the task through its message queue. MPCHEAD_Task reads each message's code, event
// and tag, frees the message, and lets MPCHEAD_TaskCommand run the matching handler from
// MPCHEAD_COMMANDS, lending it a fresh message for the head calls. All handlers share one
// MPCHEAD_Data record. HEAD_INITIALIZE fills in the simulated flag, head type and init_done, which
// the other handlers read, so it has to run before them. Stroke balance polls by sending
// STROKE_BALANCE_WAIT back onto the same queue until the head reports done or the deadline passes,
// so commands queued in the meantime run between polls.
constexpr const char* MPCHEAD_TASK_PLACE = "Src\\MPCHEAD";

// Head-ready polls and the head information's answer, in ticks.
constexpr UNSIGNED MPCHEAD_READY_POLL_TICKS = 20;
// The wait for the head information's callback; if the semaphore is not obtained within this many
// ticks, the task treats it as fatal.
constexpr UNSIGNED MPCHEAD_INFO_TICKS = 1200;
// Stroke balance: how long it may take and how often it is asked.
constexpr u32 MPCHEAD_BALANCE_TICKS = 7200;
// The deadline is set 7200 ticks after the start, and each poll sleeps 40 ticks before re-queuing,
// so an unfinished balance is given up after at most about 7200 / 40 = 180 polls, fewer when the
// head calls themselves take time.
constexpr UNSIGNED MPCHEAD_BALANCE_POLL_TICKS = 40;

// Simulated head: ticks until each command's event.
constexpr u32 MPCHEAD_SIM_LASER_ON = 100;
constexpr u32 MPCHEAD_SIM_LASER_OFF = 8;
constexpr u32 MPCHEAD_SIM_LASER_STANDBY = 8;
constexpr u32 MPCHEAD_SIM_BALANCE_START = 60;
// Used only when a STROKE_BALANCE_WAIT arrives for a simulated head: the simulated start posts its
// own event and queues no wait.
constexpr u32 MPCHEAD_SIM_BALANCE_WAIT = 80;
constexpr u32 MPCHEAD_SIM_FOCUS_SERVO_ON = 10;
constexpr u32 MPCHEAD_SIM_FOCUS_HOLD = 10;
constexpr u32 MPCHEAD_SIM_FOCUS_REUSE = 10;
constexpr u32 MPCHEAD_SIM_FOCUS_LEARN_ON = 80;
constexpr u32 MPCHEAD_SIM_FOCUS_LEARN_ADJUST = 60;
constexpr u32 MPCHEAD_SIM_SYS_PARM_INIT = 20;
constexpr u32 MPCHEAD_SIM_FOCUS_LASER_ON = 30;

// Focus learning's statistics timer.
constexpr u32 MPCHEAD_STA_FOCUS_LEARN = 202;

// The multiple-plate check: plates and plain media, and the excess allowed
// over the media thickness, in percent.
constexpr u32 MPCHEAD_MEDIA_TYPE_1 = 1;
// Only these two media types get the multiple-plate check; any other type, and missing media data
// (read as type 0), skip it.
constexpr u32 MPCHEAD_MEDIA_PLATE = 9;
constexpr s32 MPCHEAD_THICKNESS_EXCESS_PERCENT = 60;

// Widens a value to unsigned long so that it matches the %lu in the VBS_Printf formats.
unsigned long UL(u32 value) {
    return value;
}

// Widens a value to long so that it matches the %ld in the VBS_Printf formats.
long SL(s32 value) {
    return value;
}

// The command being handled.
struct MPCHEAD_Command {
    u32 event;      // posted when the head is done; 0 = none
    u32 tag;        // the sequence that sent it; 0 = none
    MsgRecord* msg; // for the head calls; null when the pool had none
};

MPCHEAD_Data& MPCHEAD_Head() {
    return MPCHEAD_Record();
}

// False when there is no image data; console plots skip the focus-learning statistics timer.
bool MPCHEAD_IsConsolePlot() {
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    return image != nullptr && image->console_plot != 0;
}

// Gives 0 when there is no drum data; the value is passed to every focus control call.
u32 MPCHEAD_DrumSpeed() {
    const MPCDRUM_Data* drum = MPCDRUM_DataGet();
    return drum != nullptr ? drum->drum_speed : 0;
}

void MPCHEAD_Post(const MPCHEAD_Command& c) {
    // Event 0 means nothing waits for this command, so nothing is posted.
    if (c.event != 0) {
        MPCCORE_EventPostTagged(c.event, 0, c.tag);
    }
}

// The failure's code: the head call's error message when it made one, else
// its status.
u16 MPCHEAD_FailureCode(const MPCHEAD_Command& c, u16 status) {
    u16 type = 0;
    // Falls back to the status when there is no message, when the type cannot be read (a nonzero
    // return), or when the answer is not an error message.
    if (c.msg != nullptr && MSG_TypeGet(c.msg, &type) == 0 && type == MSG_TYPE_ERROR) {
        return MSG_ErrorMessageToError(c.msg);
    }
    return status;
}

// ABORT for the sequence that sent the command; without one the failure is
// reported.
void MPCHEAD_TaskAbort(const MPCHEAD_Command& c, u16 status, u32 line) {
    const u16 code = MPCHEAD_FailureCode(c, status);
    // Tag 0 means no sequence sent the command, so the failure goes to the error report instead of
    // becoming an ABORT.
    if (c.tag == 0) {
        ERR_ErrorReport(code, ERR_CAT_REGISTERED);
        return;
    }
    MPCCORE_AbortPostTagged(nullptr, code, c.tag, MPCHEAD_TASK_PLACE, line);
}

void MPCHEAD_After(const MPCHEAD_Command& c, u32 ticks) {
    // With event 0 nothing is scheduled, because MPCHEAD_EventAfter returns at once.
    MPCHEAD_EventAfter(c.event, ticks, c.tag);
}

// The head information's answer, in the head interface's context.
void MPCHEAD_HeadInfoCallback(u16 status, uword, const HeadInfoRecord* info) {
    MPCHEAD_Data& head = MPCHEAD_Head();
    // The status is stored before the semaphore is released, so that MPCHEAD_HeadInitialize reads
    // the final value once it obtains the semaphore.
    head.head_info_status = status;
    if (status == 0 && info != nullptr) {
        // The head type and model change only on success; model 1 counts as the entry model, and
        // any other model as standard.
        head.head_type = static_cast<s32>(info->head_type);
        head.entry_model = info->model == 1 ? 1 : 0;
    }
    // Wakes MPCHEAD_HeadInitialize, which is blocked obtaining this semaphore.
    NU_Release_Semaphore(&MPCHEAD_Objs.info);
}

// Measured thickness against the media's: more than 60 % over it means more
// than one plate lies on the drum.
void MPCHEAD_ThicknessCheck(const MPCHEAD_Command& c, u16 lens_position) {
    const MPCHEAD_Data& head = MPCHEAD_Head();
    const MPCMEDIA_Data* media = MPCMEDIA_DataGet();
    const u32 type = media != nullptr ? media->media_type : 0;
    const s32 thickness = media != nullptr ? media->thickness : 0;
    VBS_Printf(MPC_VBS_DEBUG, "Average lens position      = %ld %s\n",
               SL(static_cast<s16>(lens_position)), "microns");
    // A base_thickness of 0 gives no reference lens position, so the check cannot be done and the
    // event is posted as if it had passed.
    if (head.base_thickness == 0 || (type != MPCHEAD_MEDIA_TYPE_1 && type != MPCHEAD_MEDIA_PLATE)) {
        MPCHEAD_Post(c);
        return;
    }
    // The lens position is read as a signed 16-bit value: a raw 65436 is -100, so with a base of
    // 400 the measured thickness is 500.
    const s32 measured = head.base_thickness - static_cast<s16>(lens_position);
    VBS_Printf(MPC_VBS_DEBUG, "Measured thickness = %ld %s\n", SL(measured), "microns");
    // Integer percent of the media thickness: for thickness 300 the limit is 300 * 60 / 100 = 180.
    // A measured 470 (excess 170) posts the event; a measured 490 (excess 190) aborts.
    if (measured - thickness <= thickness * MPCHEAD_THICKNESS_EXCESS_PERCENT / 100) {
        MPCHEAD_Post(c);
        return;
    }
    MPCHEAD_TaskAbort(c, MPCHEAD_ERR_THICKNESS, __LINE__);
}

// ---- Handlers ---------------------------------------------------------------------------------

void MPCHEAD_HeadInitialize(const MPCHEAD_Command&) {
    MPCHEAD_Data& head = MPCHEAD_Head();
    // Polls every 20 ticks with no time limit; the task handles no other command until the head is
    // ready.
    while (!g_mpchead_head.is_head_ready()) {
        NU_Sleep(MPCHEAD_READY_POLL_TICKS);
    }
    u8 learns = 0;
    // Uses 2 learns when the head setting cannot be read.
    head.focus_learn_count_configured = CTP_HeadSettingDefaultGet(&learns) == 0 ? learns : 2;
    u8 simulated = 0;
    g_mpchead_head.is_head_simulated(&simulated);
    head.simulated = simulated != 0 ? 1 : 0;
    // A simulated head gets a fixed type 3 and the standard model, and skips the head information
    // and NVS update.
    if (simulated != 0) {
        head.head_type = 3;
        head.entry_model = 0;
        head.init_done = 1;
        return;
    }
    MPCHEAD_Objects& k = MPCHEAD_Objs;
    // Resets the count to 0 so that a release left over from earlier cannot satisfy the wait
    // below.
    if (NU_Reset_Semaphore(&k.info, 0) != NU_SUCCESS) {
        ERR_NucleusFatal(NU_INVALID_SEMAPHORE);
    }
    // A nonzero status here means the request was not accepted, so there is no callback to wait
    // for.
    u16 status = g_mpchead_head.head_info(0, MPCHEAD_HeadInfoCallback);
    if (status == 0) {
        const STATUS obtained = NU_Obtain_Semaphore(&k.info, MPCHEAD_INFO_TICKS);
        if (obtained != NU_SUCCESS) {
            ERR_NucleusFatal(obtained);
        }
        status = head.head_info_status;
    }
    if (status == 0) {
        VBS_Printf(MPC_VBS_DEBUG, "Detected %s model head\n",
                   head.entry_model != 0 ? "entry" : "standard");
        // The NVS update runs only after the head information was read successfully.
        status = MPCHEAD_HeadNvsUpdate(nullptr, 0);
    }
    // Failures are only reported: init_done is still set, so later commands run as usual.
    if (status != 0) {
        ERR_ErrorReport(status, ERR_CAT_REGISTERED);
    }
    head.init_done = 1;
}

void MPCHEAD_TaskMediaDataSet(const MPCHEAD_Command& c) {
    const MPCHEAD_Data& head = MPCHEAD_Head();
    const MPCMEDIA_Data* media = MPCMEDIA_DataGet();
    // Carrier plus media thickness, for example 150 + 300 = 450; 0 when there is no media data.
    const u16 thickness =
        media != nullptr ? static_cast<u16>(media->carrier_thickness + media->thickness) : 0;
    const u16 status = g_mpchead_head.media_data_set(c.msg, 0, 0, thickness, head.reflectivity,
                                                     MPCHEAD_Media().head.surface_depth);
    if (status == 0) {
        MPCHEAD_Post(c);
    } else if (head.init_done != 0) {
        MPCHEAD_TaskAbort(c, status, __LINE__);
    } else {
        ERR_ErrorReport(MPCHEAD_FailureCode(c, status), ERR_CAT_REGISTERED);
    }
}

void MPCHEAD_TaskWriteLaserOn(const MPCHEAD_Command& c) {
    MPCHEAD_Data& head = MPCHEAD_Head();
    const u16 setting = MPCHEAD_Media().head.laser_power;
    // When the laser is already on at the same power setting, the head call is skipped and the
    // command succeeds at once.
    const bool same = head.write_laser_on != 0 && setting == head.laser_setting;
    if (head.simulated != 0) {
        VBS_Printf(MPC_VBS_CUSTOMER, "Write laser is on (simulating)\n");
        MPCHEAD_After(c, MPCHEAD_SIM_LASER_ON);
        head.write_laser_on = 1;
        head.laser_setting = setting;
        return;
    }
    u32 power = 0;
    if (!same) {
        const u16 status = g_mpchead_head.write_laser_mode_set(c.msg, MPCHEAD_LASER_ON, &power);
        // The ABORT is posted first; the laser is then commanded off and that call's result is not
        // checked. The event is not posted.
        if (status != 0) {
            MPCHEAD_TaskAbort(c, status, __LINE__);
            u32 off = 0;
            g_mpchead_head.write_laser_mode_set(c.msg, MPCHEAD_LASER_OFF, &off);
            VBS_Printf(MPC_VBS_DEBUG, "*** %s: Write laser could not be turned on! ***\n", "Error");
            return;
        }
    }
    // Records the setting so that a later WRITE_LASER_ON with the same setting skips the head
    // call.
    head.laser_setting = setting;
    if (same) {
        VBS_Printf(MPC_VBS_DEBUG, "HEADTASK write laser already on\n");
    } else {
        VBS_Printf(MPC_VBS_DEBUG, "HEADTASK write laser on at power %lu\n", UL(power));
    }
    VBS_Printf(MPC_VBS_CUSTOMER, "*** Warning: Write laser is on! ***\n");
    MPCHEAD_Post(c);
    head.write_laser_on = 1;
}

void MPCHEAD_TaskWriteLaserOff(const MPCHEAD_Command& c) {
    MPCHEAD_Data& head = MPCHEAD_Head();
    if (head.simulated != 0) {
        VBS_Printf(MPC_VBS_DEBUG, "Write laser is off (simulating)\n");
        head.write_laser_on = 0;
        MPCHEAD_After(c, MPCHEAD_SIM_LASER_OFF);
        return;
    }
    u32 power = 0;
    const u16 status = g_mpchead_head.write_laser_mode_set(c.msg, MPCHEAD_LASER_OFF, &power);
    if (status != 0) {
        // The laser may still be on: it stays marked on, and the failure
        // goes to the sequence waiting for the switch-off (or is reported
        // when none waits). The waiting sequence still hears its event, so
        // its shut-down goes on.
        VBS_Printf(MPC_VBS_DEBUG, "*** %s: Write laser could not be turned off! ***\n", "Error");
        if (c.event != 0) {
            MPCHEAD_TaskAbort(c, status, __LINE__);
        } else {
            ERR_ErrorReport(MPCHEAD_FailureCode(c, status), ERR_CAT_REGISTERED);
        }
    } else {
        head.write_laser_on = 0;
        VBS_Printf(MPC_VBS_DEBUG, "Write laser is off\n");
    }
    // The balance deadline is cleared on every non-simulated switch-off, whether it failed or not;
    // the simulated path returns before this line and leaves the deadline as it was.
    head.stroke_balance_deadline = 0;
    MPCHEAD_Post(c);
}

void MPCHEAD_TaskWriteLaserStandby(const MPCHEAD_Command& c) {
    MPCHEAD_Data& head = MPCHEAD_Head();
    if (head.simulated != 0) {
        VBS_Printf(MPC_VBS_DEBUG, "Write laser is in standby (simulating)\n");
        head.write_laser_on = 0;
        MPCHEAD_After(c, MPCHEAD_SIM_LASER_STANDBY);
        return;
    }
    u32 power = 0;
    const u16 status = g_mpchead_head.write_laser_mode_set(c.msg, MPCHEAD_LASER_STANDBY, &power);
    // On failure the ABORT goes out, the laser is commanded off, write_laser_on keeps its value,
    // and the event below is still posted.
    if (status != 0) {
        MPCHEAD_TaskAbort(c, status, __LINE__);
        g_mpchead_head.write_laser_mode_set(c.msg, MPCHEAD_LASER_OFF, &power);
        VBS_Printf(MPC_VBS_DEBUG, "\a*** WARNING! Could not put write laser in standby! ***\n");
    } else {
        VBS_Printf(MPC_VBS_DEBUG, "Write laser is in standby\n");
        head.write_laser_on = 0;
    }
    head.stroke_balance_deadline = 0;
    MPCHEAD_Post(c);
}

void MPCHEAD_BalanceFailed(const MPCHEAD_Command& c, u16 status, u32 line) {
    VBS_Printf(MPC_VBS_DEBUG, "%s: Stroke balance failed!\n", "Error");
    // Sets stroke_balance_forced before the ABORT goes out.
    MPCHEAD_Head().stroke_balance_forced = 1;
    MPCHEAD_TaskAbort(c, status, line);
}

void MPCHEAD_TaskStrokeBalanceStart(const MPCHEAD_Command& c) {
    MPCHEAD_Data& head = MPCHEAD_Head();
    u32 progress = 0;
    u32 result = 0;
    u16 status = 0;
    // Type 2 to 4 heads balance without media data; other heads get the drum diameter (0 without
    // drum data) and the media sensitivity.
    if (MPCHEAD_IsType2To4()) {
        status = g_mpchead_head.stroke_balance(c.msg, MPCHEAD_BALANCE_INITIATE, &progress, &result);
    } else {
        const MPCDRUM_Data* drum = MPCDRUM_DataGet();
        status = g_mpchead_head.stroke_balance_with_media(
            c.msg, MPCHEAD_BALANCE_INITIATE, drum != nullptr ? drum->diameter : 0,
            MPCHEAD_Media().head.sensitivity, &progress, &result);
    }
    // The start call is made even for a simulated head, and its failure aborts there too.
    if (status != 0) {
        MPCHEAD_BalanceFailed(c, status, __LINE__);
        return;
    }
    // A simulated head ignores the progress and posts the event after 60 ticks.
    if (head.simulated != 0) {
        MPCHEAD_After(c, MPCHEAD_SIM_BALANCE_START);
    } else if (progress == MPCHEAD_BALANCE_DONE) {
        MPCHEAD_Post(c);
    } else {
        // The deadline counts from now. The wait command carries the same event and tag, and it
        // queues behind any commands already pending.
        head.stroke_balance_deadline = NU_Retrieve_Clock() + MPCHEAD_BALANCE_TICKS;
        MPCHEAD_TaskCommandSend(MPCHEAD_CMD_STROKE_BALANCE_WAIT, c.event, c.tag);
    }
}

void MPCHEAD_TaskStrokeBalanceWait(const MPCHEAD_Command& c) {
    MPCHEAD_Data& head = MPCHEAD_Head();
    // Commands with tag 0 are never dropped here; a tagged wait stops once the current sequence
    // tag differs from its own.
    if (c.tag != 0 && c.tag != MPCCORE_SequenceTagGet()) {
        // The sequence that started the balance has ended (its abort
        // cancelled the balance on the head): nobody waits any more.
        VBS_Printf(MPC_VBS_DEBUG, "HEADTASK: stroke balance of an ended sequence\n");
        return;
    }
    if (head.simulated != 0) {
        MPCHEAD_After(c, MPCHEAD_SIM_BALANCE_WAIT);
        return;
    }
    u32 progress = 0;
    u32 result = 0;
    const u16 status =
        g_mpchead_head.stroke_balance(c.msg, MPCHEAD_BALANCE_POLL, &progress, &result);
    if (status != 0) {
        MPCHEAD_BalanceFailed(c, status, __LINE__);
        return;
    }
    if (progress == MPCHEAD_BALANCE_DONE) {
        MPCHEAD_Post(c);
        return;
    }
    // The unsigned difference is read as signed so that clock wrap works: a deadline of 5 after
    // the clock wrapped from 0xFFFFFFF0 gives 21, which is greater than 0, so polling goes on
    // while the two values are less than 2^31 ticks apart.
    if (static_cast<s32>(head.stroke_balance_deadline - NU_Retrieve_Clock()) > 0) {
        // Blocks the task for 40 ticks before re-queuing the poll.
        NU_Sleep(MPCHEAD_BALANCE_POLL_TICKS);
        MPCHEAD_TaskCommandSend(MPCHEAD_CMD_STROKE_BALANCE_WAIT, c.event, c.tag);
        return;
    }
    // On timeout, the balance is stopped on the head before the sequence is aborted.
    g_mpchead_head.plot_abort(0);
    MPCHEAD_TaskAbort(c, MPCHEAD_ERR_BALANCE_TIMEOUT, __LINE__);
}

// A focus control step; the head's answer completes the command.
void MPCHEAD_FocusStep(const MPCHEAD_Command& c, u16 step) {
    u16 lens = 0;
    // The lens position from this call is not used; only the status decides the outcome.
    const u16 status = g_mpchead_head.focus_control(c.msg, step, MPCHEAD_DrumSpeed(), &lens);
    if (status != 0) {
        MPCHEAD_TaskAbort(c, status, __LINE__);
        return;
    }
    MPCHEAD_Post(c);
}

void MPCHEAD_TaskFocusServoOn(const MPCHEAD_Command& c) {
    VBS_Printf(MPC_VBS_DEBUG, "Turning focus servo on (focus mode %u)\n",
               static_cast<unsigned>(MPCHEAD_FocusMode()));
    if (!MPCHEAD_IsConsolePlot()) {
        // The statistics timer started by FOCUS_LEARN_ON stops when the servo turns on.
        STA_TimerStop(MPCHEAD_STA_FOCUS_LEARN);
    }
    if (MPCHEAD_Head().simulated != 0) {
        MPCHEAD_After(c, MPCHEAD_SIM_FOCUS_SERVO_ON);
        return;
    }
    MPCHEAD_FocusStep(c, MPCHEAD_FOCUS_ON);
}

// Hold and adjust answer the lens position, which the thickness check reads.
void MPCHEAD_FocusMeasure(const MPCHEAD_Command& c, u16 step) {
    u16 lens = 0;
    const u16 status = g_mpchead_head.focus_control(c.msg, step, MPCHEAD_DrumSpeed(), &lens);
    if (status != 0) {
        MPCHEAD_TaskAbort(c, status, __LINE__);
        return;
    }
    // The thickness check either posts the event or aborts, so success is decided there.
    MPCHEAD_ThicknessCheck(c, lens);
}

void MPCHEAD_TaskFocusHold(const MPCHEAD_Command& c) {
    VBS_Printf(MPC_VBS_DEBUG, "Putting head in focus hold (focus mode %u)\n",
               static_cast<unsigned>(MPCHEAD_FocusMode()));
    if (MPCHEAD_Head().simulated != 0) {
        MPCHEAD_After(c, MPCHEAD_SIM_FOCUS_HOLD);
        return;
    }
    MPCHEAD_FocusMeasure(c, MPCHEAD_FOCUS_HOLD);
}

void MPCHEAD_TaskFocusReuse(const MPCHEAD_Command& c) {
    VBS_Printf(MPC_VBS_DEBUG, "Re-using previous focus profile\n");
    if (MPCHEAD_Head().simulated != 0) {
        MPCHEAD_After(c, MPCHEAD_SIM_FOCUS_REUSE);
        return;
    }
    u16 lens = 0;
    const u16 status =
        g_mpchead_head.focus_control(c.msg, MPCHEAD_FOCUS_REUSE, MPCHEAD_DrumSpeed(), &lens);
    if (status != 0) {
        VBS_Printf(MPC_VBS_DEBUG, "\a*** ERROR! Focus profile re-use not supported!\n");
        MPCHEAD_TaskAbort(c, status, __LINE__);
        return;
    }
    MPCHEAD_Post(c);
}

s32 MPCHEAD_CarriagePosition() {
    const MPCCAR_Data* car = MPCCAR_DataGet();
    return car != nullptr ? car->current_position : 0;
}

void MPCHEAD_TaskFocusLearnOn(const MPCHEAD_Command& c) {
    VBS_Printf(MPC_VBS_DEBUG, "Learning focus profile at carriage position %ld %s\n",
               SL(MPCHEAD_CarriagePosition()), "microns");
    if (!MPCHEAD_IsConsolePlot()) {
        // Times the focus learning until FOCUS_SERVO_ON stops the timer.
        STA_TimerStart(MPCHEAD_STA_FOCUS_LEARN);
    }
    if (MPCHEAD_Head().simulated != 0) {
        MPCHEAD_After(c, MPCHEAD_SIM_FOCUS_LEARN_ON);
        return;
    }
    MPCHEAD_FocusStep(c, MPCHEAD_FOCUS_LEARN);
}

void MPCHEAD_TaskFocusLearnAdjust(const MPCHEAD_Command& c) {
    VBS_Printf(MPC_VBS_DEBUG, "Adjusting focus profile at carriage position %ld %s\n",
               SL(MPCHEAD_CarriagePosition()), "microns");
    if (MPCHEAD_Head().simulated != 0) {
        MPCHEAD_After(c, MPCHEAD_SIM_FOCUS_LEARN_ADJUST);
        return;
    }
    MPCHEAD_FocusMeasure(c, MPCHEAD_FOCUS_ADJUST);
}

void MPCHEAD_TaskSysParmInit(const MPCHEAD_Command& c) {
    const MPCHEAD_Data& head = MPCHEAD_Head();
    if (head.simulated != 0) {
        MPCHEAD_After(c, MPCHEAD_SIM_SYS_PARM_INIT);
        return;
    }
    // Only type 2 to 4 heads with the write laser off get the head call; otherwise the event is
    // posted without one.
    if (MPCHEAD_IsType2To4() && head.write_laser_on == 0) {
        const u16 status = g_mpchead_head.sys_parm_init(c.msg);
        if (status != 0) {
            MPCHEAD_TaskAbort(c, status, __LINE__);
            return;
        }
    }
    MPCHEAD_Post(c);
}

void MPCHEAD_TaskFocusLaserOn(const MPCHEAD_Command& c) {
    VBS_Printf(MPC_VBS_DEBUG, "Turning focus laser on\n");
    if (MPCHEAD_Head().simulated != 0) {
        MPCHEAD_After(c, MPCHEAD_SIM_FOCUS_LASER_ON);
        return;
    }
    const u16 status = g_mpchead_head.focus_laser_set(c.msg, 1);
    if (status != 0) {
        MPCHEAD_TaskAbort(c, status, __LINE__);
        return;
    }
    MPCHEAD_Post(c);
}

// Pairs the log line printed for a command with its handler.
struct MPCHEAD_CommandEntry {
    const char* name;
    void (*handler)(const MPCHEAD_Command& c);
};

// Indexed by command code.
constexpr MPCHEAD_CommandEntry MPCHEAD_COMMANDS[] = {
    {"HEADTASK: HEAD_INITIALIZE\n", MPCHEAD_HeadInitialize},
    {"HEADTASK: MEDIA_DATA_SET\n", MPCHEAD_TaskMediaDataSet},
    {"HEADTASK: WRITE_LASER_ON\n", MPCHEAD_TaskWriteLaserOn},
    {"HEADTASK: WRITE_LASER_OFF\n", MPCHEAD_TaskWriteLaserOff},
    {"HEADTASK: WRITE_LASER_STANDBY\n", MPCHEAD_TaskWriteLaserStandby},
    {"HEADTASK: STROKE_BALANCE_START\n", MPCHEAD_TaskStrokeBalanceStart},
    {"HEADTASK: STROKE_BALANCE_WAIT\n", MPCHEAD_TaskStrokeBalanceWait},
    {"HEADTASK: FOCUS_SERVO_ON\n", MPCHEAD_TaskFocusServoOn},
    {"HEADTASK: FOCUS_HOLD\n", MPCHEAD_TaskFocusHold},
    {"HEADTASK: FOCUS_REUSE\n", MPCHEAD_TaskFocusReuse},
    {"HEADTASK: FOCUS_LEARN_ON\n", MPCHEAD_TaskFocusLearnOn},
    {"HEADTASK: FOCUS_LEARN_ADJUST\n", MPCHEAD_TaskFocusLearnAdjust},
    {"HEADTASK: SYS_PARM_INIT\n", MPCHEAD_TaskSysParmInit},
    {"HEADTASK: FOCUS_LASER_ON\n", MPCHEAD_TaskFocusLaserOn},
};
// Bounds the code check in MPCHEAD_TaskCommand; the table's entry order has to match the command
// codes.
constexpr u16 MPCHEAD_COMMAND_COUNT = sizeof MPCHEAD_COMMANDS / sizeof MPCHEAD_COMMANDS[0];

} // namespace

u16 MPCHEAD_EventAfter(u32 event, u32 ticks, u32 tag) {
    // With event 0 there is nothing to schedule, and the call reports success.
    if (event == 0) {
        return 0;
    }
    MsgRecord* msg = nullptr;
    u16 status = MSG_Request(&msg);
    if (status == 0) {
        // The message carries the event and the tag, and the core delivers it after the given
        // ticks.
        MSG_StateSetup(msg, static_cast<u16>(event), tag, 1, P_INTEGER, 0);
        MSG_CmdCodeSet(msg, static_cast<u16>(event));
        status = MPCCORE_TimeoutSchedule(msg, ticks);
        if (status != 0) {
            // Not scheduled: the message is still ours.
            MSG_Release(msg);
        }
    }
    // Covers both failures, an empty pool and a failed schedule.
    if (status != 0) {
        // The event would never come: the sequence must not wait for it.
        MPCCORE_AbortPostTagged(nullptr, status, tag, MPCHEAD_TASK_PLACE, __LINE__);
    }
    return status;
}

// Queues a command for this task with the event and tag as parameters 0 and 1, which MPCHEAD_Task
// reads back. A failed send releases the message, and the status is returned.
u16 MPCHEAD_TaskCommandSend(u16 code, u32 event, u32 tag) {
    MsgRecord* msg = nullptr;
    u16 status = MSG_Request(&msg);
    if (status == 0) {
        MSG_CmdSetup(msg, code, nullptr, 0, 2, P_INTEGER, event, P_INTEGER, tag);
        status = MSG_Send(msg, &MPCHEAD_Objs.queue);
        if (status != 0) {
            MSG_Release(msg);
        }
    }
    return status;
}

void MPCHEAD_TaskCommand(u16 code, u32 event, u32 tag) {
    // An unknown code is logged and dropped; no event or ABORT is posted for it.
    if (code >= MPCHEAD_COMMAND_COUNT) {
        VBS_Printf(MPC_VBS_DEBUG, "HEADTASK: invalid command code %lu\n", UL(code));
        return;
    }
    VBS_Printf(MPC_VBS_DEBUG, "%s", MPCHEAD_COMMANDS[code].name);
    MsgRecord* msg = nullptr;
    // With an empty pool the handler still runs, with a null message, and MPCHEAD_FailureCode then
    // falls back to the status.
    if (MSG_Request(&msg) != 0) {
        msg = nullptr;
    }
    MPCHEAD_COMMANDS[code].handler(MPCHEAD_Command{event, tag, msg});
    // The message is released after the handler returns, so no handler may keep it.
    if (msg != nullptr) {
        MSG_Release(msg);
    }
}

void MPCHEAD_Task() {
    // When MPCHEAD_Hooks[1].task is set, it replaces the whole loop below.
    if (const MPC_TaskFn hook = MPCHEAD_Hooks[1].task) {
        hook();
        return;
    }
    for (;;) {
        MsgRecord* cmd = nullptr;
        MsgRecord* answer = nullptr;
        const u16 status =
            MSG_CheckForCmd(&cmd, &answer, &MPCHEAD_Objs.queue, MPC_SUBSYSTEM_ID, -1);
        // A failed receive is logged and the loop tries again at once.
        if (status != 0) {
            VBS_Printf(MPC_VBS_DEBUG, "%s: waiting for message! Error code = %lu\n", "Error",
                       UL(status));
            continue;
        }
        // Commands and answers are both handled the same way.
        MsgRecord* msg = cmd != nullptr ? cmd : answer;
        u16 code = 0;
        uword event = 0;
        uword tag = 0;
        MSG_CmdCodeGet(msg, &code);
        MSG_CmdParamGet(msg, 0, &event);
        MSG_CmdParamGet(msg, 1, &tag);
        // The code and parameters are copied out before the release; MPCHEAD_TaskCommand requests
        // its own message for the head calls.
        MSG_Release(msg);
        MPCHEAD_TaskCommand(code, static_cast<u32>(event), static_cast<u32>(tag));
    }
}
