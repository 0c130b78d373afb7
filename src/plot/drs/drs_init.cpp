// Drum servo start-up: the registry record, the queues, timer and task, the
// console block, the error list, the parameters, the outputs and the servo
// interrupt, the aborts and the servo set-up.

#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "plot/drs/drs_private.h"
#include "product/prdctp/prdctp.h"

// The one servo record that the command functions, the console branch, the abort callback and the
// set-up all read and write; DRS_Initialize fills its server, outputs, parameters and servo block.
DrsServo g_drs;

namespace {

// Registered first in DRS_Initialize; a failed registration is only added to the start-up failure
// list.
constexpr SubsystemInfo DRSINIT_INFO = {
    "DRS", DRS_SUBSYSTEM_ID, "14-Jul-2005 Drum Servo Control", DRS_MAJOR, DRS_MINOR, 0,
};

// Every error in the list below is in the fatal category.
constexpr u16 C = ERR_CAT_FATAL;

// Ended by the all-zero entry. DRS_PATCH_RANGE's %s is filled with the parameter's name by
// ERR_ParamErrorCreate in DRS_ServoParamsSet.
constexpr ErrorListEntry DRSINIT_ERRORS[] = {
    {DRS_SOFTWARE_ERROR, "software error", C},
    {DRS_TIMED_OUT, "Operation timed out", C},
    {DRS_RESERVED, "Drum is reserved, command ignored", C},
    {DRS_OVERFLOW, "Overflow in internal calculation", C},
    {DRS_TACH_SIMULATOR, "Tach simulator preventing drum servo control", C},
    {DRS_PREEMPTED, "The current command has been preempted", C},
    {DRS_MISSING_INTERRUPTS, "Drum servo control missing interrupts", C},
    {DRS_VELOCITY_RANGE, "Specified drum velocity out of range", C},
    {DRS_HARDWARE_MISSING, "Drum Hardware Missing %s", C},
    {DRS_COUNTER_OVERFLOW, "Drum Position Counter Overflow", C},
    {DRS_TORQUE_RANGE, "Specified Drum Torque out of range", C},
    {DRS_NOT_SETTLING, "Drum Position Not Settling", C},
    {DRS_TORQUE_VELOCITY, "Drum Velocity Exceeded 100 Rpm in Torque mode", C},
    {DRS_VELOCITY_ERROR, "Drum Velocity Error Exceeded", C},
    {DRS_ZERO_VELOCITY, "Drum can't move to position at zero velocity", C},
    {DRS_POSITION_FAILED, "Drum failed to reach position", C},
    {DRS_CALLBACKS_FULL, "Number of allowable drum callbacks exceeded", C},
    {DRS_NOT_INITIALIZED, "Drum target velocity invalid for PLL calculations", C},
    {DRS_PATCH_RANGE, "Drum parameter patch range error: %s", C},
    {0, nullptr, 0},
};

// The abort types, in their registration order.
constexpr PRD_AbortType DRSINIT_ABORTS[] = {
    PRD_ABORT_SYSTEM,
    PRD_ABORT_USER,
    PRD_ABORT_DRUM,
    PRD_ABORT_FLYOFF,
};

// With DRS_IRQ_BIT, selects the servo interrupt for LCA_IrqCallbackRegister.
constexpr u16 DRSINIT_IRQ_SOURCE = 0;

// Two queues of 10 entries each: DRSAPI_Send puts only stop on the high-priority one and every
// other command on the command queue, which DRS_Task serves.
constexpr ServerLayout DRSINIT_SERVER = {
    .cmd_queue = "DRSCMDQ",
    .hp_queue = "DRSHPCQ",
    .queue_entries = 10,
    .timer = "DRS_PROG",
    .timer_routine = DRS_ProgTimer,
    .timer_period = 4,
    .task = "DRSTSK  ",
    .task_entry = DRS_Task,
    .stack_bytes = 3000,
    .priority = 100,
    .stack_failure = "Allocate memory FAILURE Task stack - DRS TASK",
};

// A zero status is ignored and any other one is recorded; start-up goes on either way.
void DRSINIT_Failure(u16 status) {
    if (status != 0)
        ERR_InitFailureAdd(status);
}

// The servo interrupt's routine: the closed loop is not part of this build.
void DRSINIT_ServoInterrupt() {}

} // namespace

void DRS_Initialize() {
    DRSINIT_Failure(PRD_SubsystemInfoRegister(&DRSINIT_INFO));

    MSV_ServerCreate(&g_drs.server, &DRSINIT_SERVER);

    DRSMOP_Initialize();
    DRSINIT_Failure(ERR_ErrorListAdd(DRS_SUBSYSTEM_ID, "DRS", DRSINIT_ERRORS));
    // The parameters are loaded only once their registration has succeeded, and either failure is
    // recorded once.
    u16 status = DRS_ParametersRegister();
    if (status == 0)
        status = DRS_ParametersLoad();
    DRSINIT_Failure(status);

    const u16 enable = IOS_PointHandleGet("DA_Enable", &g_drs.enable, true);
    const u16 brake = IOS_PointHandleGet("DA_Brake", &g_drs.brake, true);
    // The interrupt routine is hooked only when both the enable and the brake point handles were
    // found.
    if (enable == 0 && brake == 0)
        LCA_IrqCallbackRegister(DRSINIT_IRQ_SOURCE, DRS_IRQ_BIT, DRSINIT_ServoInterrupt, "DRS");

    // The same order as DRSAPI_ABORT_TYPES, so each type's code slot lines up with
    // DRSAPI_ABORT_ORDER.
    for (PRD_AbortType type : DRSINIT_ABORTS)
        PRD_AbortRegister("Drum", type, DRS_AbortCallback);

    // The servo status block as the servo leaves it at power-up.
    g_drs.servo.idle = 1;
    // Makes the status listing print the rotation count as "(invalid)".
    g_drs.servo.revolutions_invalid = 1;
    // Must follow DRS_ParametersLoad, because it derives counts per revolution and the
    // coefficients from the working copies; DRSAPI_Millidegrees divides by those counts.
    DRS_ServoSetup();
    // From here on, DRS_CommandCheck passes every command without the abort, tach simulator or
    // safety checks.
    DRS_SimulationSet(0, 1);
}
