// The product's utility task "PRDUTIL": prints the interference devices'
// report (2701) and the MCU safety loop's report (2702) on request.

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"

namespace {

// Runs a Nucleus task, "PRDUTIL", that waits forever on its own queue for subsystem 27 messages
// and prints one of two reports for each command it receives. PRDCTPUTIL_UtilityTaskCreate builds
// the queue and the task. It must run before PRDCTPUTIL_UtilityCommandSend, which posts into that
// same queue. The task hands each command to PRDCTPUTILITY_CommandHandle, which picks the report
// by command code. Answer messages are only logged, and both kinds of message are released after
// use.
constexpr u16 PRDCTPUTILITY_SUBSYSTEM = 27;
// The queue area holds 50 entries of one UNSIGNED each, so the buffer is 50 * sizeof(UNSIGNED)
// bytes.
constexpr UNSIGNED PRDCTPUTILITY_QUEUE_ENTRIES = 50;
constexpr UNSIGNED PRDCTPUTILITY_STACK_BYTES = 2048;
constexpr OPTION PRDCTPUTILITY_PRIORITY = 100;
// Passed to MSG_CheckForCmd so the task blocks until a message arrives, not until a timeout.
constexpr s32 PRDCTPUTILITY_WAIT_FOREVER = -1;
// The MCU loop report goes to this service channel, not to the customer channel the interference
// report uses.
constexpr VbsMsgId PRDCTPUTILITY_SERVICE = VBS_SERVICE | PRDCTPUTILITY_SUBSYSTEM;

// Shared by the create function, the sender and the task loop; it only exists after
// PRDCTPUTIL_UtilityTaskCreate.
NU_QUEUE g_utility_queue;
NU_TASK g_utility_task;

// The warning banner, one row at a time (a diagnostic line is cut at 150
// characters).
// clang-format off
constexpr const char* PRDCTPUTILITY_WARNING[] = {
    "*************************************************************\n",
    "                                                             \n",
    "  #     #   ###   ######  #     # ##### #     #  #####  # #  \n",
    "  #     #  #   #  #     # ##    #   #   ##    # #     # # #  \n",
    "  #     # #     # #     # # #   #   #   # #   # #       # #  \n",
    "  #  #  # #     # ######  #  #  #   #   #  #  # #       # #  \n",
    "  #  #  # ####### #   #   #   # #   #   #   # # #   ### # #  \n",
    "  # # # # #     # #    #  #    ##   #   #    ## #     # # #  \n",
    "  ##   ## #     # #     # #     #   #   #     # #     #      \n",
    "  #     # #     # #     # #     # ##### #     #  #####  # #  \n",
    "                                                             \n",
    "*************************************************************\n \n",
};
// clang-format on

} // namespace

// clang-format off
const PrdctpPanelLine PRDCTP_MCU_LOOP[PRDCTP_MCU_LOOP_LINES] = {
    {"MCU Emergency Stop Switch:         %s\n", "MSAF_AbortSwitch"},
    {"Slipsheet Bin Rear Door:           %s\n", "GSAF_PanelSSBinRearDoorClosed"},
    {"Slipsheet Bin Cover:               %s\n", "GSAF_PanelSSBinCoverClosed"},
    {"MCU Cassette Door:                 %s\n", "MSAF_CassetteDoorCartClosed"},
    {"MCU Rear Doors:                    %s\n", "MSAF_RearLeftRightDoorClosed"},
    {"MCU Side Access Door:              %s\n", "MSAF_SideAccessDoorClosed"},
    {"MCU Right Roof                     %s\n", "MSAF_RoofRightSideClosed"},
    {"MCU Left Roof                      %s\n", "MSAF_RoofLeftSideClosed"},
    {"MCU Safety Loop Status             %s\n", "MSAF_MechSafeOK"},
    {"MCU Safety Override (Key Switch):  %s\n\n", "MSAF_ServiceOverride"},
};
// clang-format on

namespace {

const char* PRDCTPUTILITY_Pick(bool safe, const char* when_safe, const char* when_unsafe) {
    return safe ? when_safe : when_unsafe;
}

// Each point is read once, and the same four values decide both the banner and the four status
// rows, so they cannot disagree within one report.
void PRDCTPUTILITY_InterferenceStatusPrint() {
    const bool mirror_in = PRDCTPUTIL_PointRead("PL_SensorSSMirrorIn");
    const bool slider_retracted = PRDCTPUTIL_PointRead("PK_SensorSliderRetracted");
    const bool arm_up = PRDCTPUTIL_PointRead("PK_SensorPickerArmUp");
    const bool lock_in = PRDCTPUTIL_PointRead("MCU_SensorLockCylinder1");
    // The banner is printed when any one of the four devices is unsafe. With all four safe, only
    // the table appears.
    if (!mirror_in || !slider_retracted || !arm_up || !lock_in) {
        for (const char* row : PRDCTPUTILITY_WARNING)
            VBS_Printf(PRDCTP_CUSTOMER, "%s", row);
    }
    VBS_Printf(PRDCTP_CUSTOMER, "Interference Device        STATUS\n");
    VBS_Printf(PRDCTP_CUSTOMER, "*********************************************\n");
    VBS_Printf(PRDCTP_CUSTOMER, "Plenum Slipsheet Mirror:   %s\n",
               PRDCTPUTILITY_Pick(mirror_in, "IN   (SAFE)", "OUT  (UNSAFE)  ***"));
    // A retracted slider is reported as "OUT (SAFE)", so the sense of the text is the opposite of
    // the point's name.
    VBS_Printf(PRDCTP_CUSTOMER, "Picker Slider:             %s\n",
               PRDCTPUTILITY_Pick(slider_retracted, "OUT  (SAFE)", "IN   (UNSAFE)  ***"));
    VBS_Printf(PRDCTP_CUSTOMER, "Fetcher Possibly In:       %s\n",
               PRDCTPUTILITY_Pick(arm_up, "NO   (SAFE)", "YES  (UNSAFE)  ***"));
    VBS_Printf(PRDCTP_CUSTOMER, "Cassette Lock\\Eject:       %s\n",
               PRDCTPUTILITY_Pick(lock_in, "IN   (SAFE)", "OUT  (UNSAFE)  ***"));
}

void PRDCTPUTILITY_McuSafetyStatusPrint() {
    VBS_Printf(PRDCTPUTILITY_SERVICE, "MCU Safety Loop Status\n");
    VBS_Printf(PRDCTPUTILITY_SERVICE, "----------------------\n\n");
    // Prints one line per PRDCTP_MCU_LOOP entry, in table order. Each text has exactly one %s,
    // which takes "On" when its point reads true and "Off" otherwise.
    for (const PrdctpPanelLine& line : PRDCTP_MCU_LOOP)
        VBS_Printf(PRDCTPUTILITY_SERVICE, line.text,
                   PRDCTPUTIL_PointRead(line.point) ? "On" : "Off");
}

void PRDCTPUTILITY_CommandHandle(MsgRecord* command) {
    u16 code = 0;
    MSG_CmdCodeGet(command, &code);
    VBS_Printf(PRDCTP_DEBUG, "PRD utility command message received %u\n",
               static_cast<unsigned>(code));
    // Any code other than the two report codes only logs an error. No reply is sent back for any
    // code.
    if (code == PRDCTPUTIL_INTERFERENCE_STATUS)
        PRDCTPUTILITY_InterferenceStatusPrint();
    else if (code == PRDCTPUTIL_MCU_SAFETY_STATUS)
        PRDCTPUTILITY_McuSafetyStatusPrint();
    else
        VBS_Printf(PRDCTP_DEBUG, "%s: unrecognized PRD utility command!\n", "Error");
}

void PRDCTPUTILITY_Task(UNSIGNED, VOID*) {
    for (;;) {
        MsgRecord* command = nullptr;
        MsgRecord* answer = nullptr;
        // A single call can return a command, an answer, or both, so each one is handled
        // separately below.
        if (MSG_CheckForCmd(&command, &answer, &g_utility_queue, PRDCTPUTILITY_SUBSYSTEM,
                            PRDCTPUTILITY_WAIT_FOREVER) != 0) {
            // A failed check sleeps one tick before retrying, which keeps the loop from spinning.
            NU_Sleep(1);
            continue;
        }
        if (command != nullptr) {
            PRDCTPUTILITY_CommandHandle(command);
            // The command is released only after its report is fully printed.
            MSG_Release(command);
        }
        if (answer != nullptr) {
            u16 code = 0;
            u16 type = 0;
            MSG_CmdCodeGet(answer, &code);
            MSG_TypeGet(answer, &type);
            VBS_Printf(PRDCTP_DEBUG,
                       "PRD utility response message received: %u, Message Type: %u\n",
                       static_cast<unsigned>(code), static_cast<unsigned>(type));
            MSG_Release(answer);
        }
        // Yields for one tick after each message so lower-priority tasks still get to run.
        NU_Sleep(1);
    }
}

} // namespace

void PRDCTPUTIL_UtilityTaskCreate() {
    void* area = nullptr;
    const u16 status =
        UTL_BufferFalloc(&area, PRDCTPUTILITY_QUEUE_ENTRIES * sizeof(UNSIGNED), 0, 0);
    // Without its queue area the task cannot work, so the failure restarts the system through
    // boot.
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_BOOT, "PRDUTIL");
    // Creates fixed-size messages of one UNSIGNED each, delivered first in, first out.
    PRDCTPCORE_KernelCheck(NU_Create_Queue(&g_utility_queue, "PRDUTIL", area,
                                           PRDCTPUTILITY_QUEUE_ENTRIES, NU_FIXED_SIZE, 1, NU_FIFO));
    PRDCTPCORE_TaskCreate(&g_utility_task, "PRDUTIL", PRDCTPUTILITY_Task, PRDCTPUTILITY_STACK_BYTES,
                          PRDCTPUTILITY_PRIORITY);
}

u16 PRDCTPUTIL_UtilityCommandSend(u16 code) {
    MsgRecord* message = nullptr;
    u16 status = MSG_Request(&message);
    if (status != 0)
        return status;
    // The command carries only its code and no payload.
    status = MSG_CmdSetup(message, code, nullptr, 0, 0);
    if (status != 0) {
        // Released here because a message that failed setup is never sent.
        MSG_Release(message);
        return status;
    }
    return MSG_Send(message, &g_utility_queue);
}
