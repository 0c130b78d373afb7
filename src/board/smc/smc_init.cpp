// Stepper start-up: the motor table, the error list, the stepper task with
// its command queue, and the run-time record, timer and status subscription
// of every present motor.

#include <cstring>

#include "board/sio/sio.h"
#include "board/smc/smc.h"
#include "board/smc/smc_private.h"
#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"
#include "product/prdctp/prdctp.h"

// clang-format off
const SmcMotorTable SMC_MOTOR_TABLE[] = {
    {"ZStage",      0, 3, 0, 0, 1, 0x720, 1, 0, nullptr},
    {"Fetcher",     1, 3, 0, 0, 0, 0x700, 0, 0, PRDCTPUTIL_AutoloaderBoardPresentGet},
    {"LoadTable",   2, 3, 0, 1, 1, 0x720, 0, 0, PRDCTPUTIL_AutoloaderPresentGet},
    {"UnloadTable", 3, 3, 0, 2, 1, 0x720, 0, 0, PRDCTPUTIL_AutoloaderPresentGet},
    {"Ejector",     4, 3, 0, 1, 0, 0x700, 0, 0, PRDCTPUTIL_AutoloaderPresentGet},
    {nullptr,       0, 0, 0, 0, 0, 0,     0, 0, nullptr},
};
// clang-format on

SmcMotorRuntime* g_smc_motors = nullptr;
// Number of rows in SMC_MOTOR_TABLE before its null-name terminator; it is set once in
// SMC_Initialize and is both the length of g_smc_motors and the loop bound for every walk over it.
u16 g_smc_motor_count = 0;
// Command queue of the stepper task, built in SMC_Initialize as a fixed-size FIFO of one-word
// messages over a pool block of SMCINIT_QUEUE_WORDS words.
NU_QUEUE g_smc_queue;

namespace {

// Registered through PRD_SubsystemInfoRegister during SMC_Initialize; a nonzero result is only
// recorded as an init failure and start-up goes on.
constexpr SubsystemInfo SMCINIT_INFO = {
    "SMC", SMC_SUBSYSTEM_ID, "10-Mar-2004 Stepper Motor Control Subsystem", 1, 23, 0,
};

// Capacity of g_smc_queue in words; since each message is one word, it holds up to 50 pending
// commands.
constexpr UNSIGNED SMCINIT_QUEUE_WORDS = 50;
// Stack size of the stepper task, allocated through UTL_BufferFalloc and handed to NU_Create_Task
// with this same length.
constexpr u32 SMCINIT_STACK_BYTES = 2048;
// Nucleus task priority of the stepper task; lower numbers run first under Nucleus.
constexpr OPTION SMCINIT_PRIORITY = 100;

// clang-format off
constexpr ErrorListEntry SMCINIT_ERRORS[] = {
    {40001, "Software error",                                                                         ERR_CAT_FATAL},
    {40002, "CAN communication error",                                                                ERR_CAT_FATAL},
    {40003, "Cannot issue command, motor is moving [%s]",                                             ERR_CAT_FATAL},
    {40004, "Cannot issue command, motor is being controlled by another process and is reserved [%s]", ERR_CAT_FATAL},
    {40005, "Motor number out of range or the motor is not configured on this device",               ERR_CAT_FATAL},
    {40006, "Invalid trajectory queue address specified [%s]",                                        ERR_CAT_FATAL},
    {40007, "Invalid parameter specified [%s]",                                                       ERR_CAT_FATAL},
    {40008, "Invalid velocity value specified [%s]",                                                  ERR_CAT_FATAL},
    {40009, "Invalid acceleration value specified [%s]",                                              ERR_CAT_FATAL},
    {40010, "Invalid micro step rate specified [%s]",                                                 ERR_CAT_FATAL},
    {40011, "Invalid current specified [%s]",                                                         ERR_CAT_FATAL},
    {40012, "Invalid direction mode parameter specified [%s]",                                        ERR_CAT_FATAL},
    {40013, "Remote hardware is not processing motor commands [%s]",                                  ERR_CAT_FATAL},
    {40014, "Stepper motor name not found",                                                           ERR_CAT_FATAL},
    {40015, "Motor unexpectedly hit the home sensor [%s]",                                            ERR_CAT_FATAL},
    {40016, "Motor unexpectedly hit the away sensor [%s]",                                            ERR_CAT_FATAL},
    {40017, "Stepper command timed out [%s]",                                                         ERR_CAT_FATAL},
    {40018, "The remote board hardware status check has failed [%s]",                                 ERR_CAT_FATAL},
    {40019, "Invalid motor gain parameter specified [%s]",                                            ERR_CAT_FATAL},
    {40020, "Motor initialization has failed [%s]",                                                   ERR_CAT_FATAL},
    {40021, "Remote motor has not been initialized [%s]",                                             ERR_CAT_FATAL},
    {40022, "Invalid update mode parameter specified [%s]",                                           ERR_CAT_FATAL},
    {40023, "Invalid position specified [%s]",                                                        ERR_CAT_FATAL},
    {40024, "Invalid steps per real unit specified [%s]",                                             ERR_CAT_FATAL},
    {40025, "Invalid distance specified [%s]",                                                        ERR_CAT_FATAL},
    {40026, "Invalid initialization parameters specified [%s]",                                       ERR_CAT_FATAL},
    {40027, "Command failed, the shared motor is using all the remote bandwidth [%s]",                ERR_CAT_FATAL},
    {40028, "Invalid initialization dual stepper mode specified [%s]",                                ERR_CAT_FATAL},
    {40030, "Failed to detect 48V [%s]",                                                              ERR_CAT_FATAL},
    {40031, "Failed to detect alternate sensor cable [%s]",                                           ERR_CAT_FATAL},
    {40032, "Failed to detect home and away cable [%s]",                                              ERR_CAT_FATAL},
    {40033, "Failed to detect power cable [%s]",                                                      ERR_CAT_FATAL},
    {40034, "Failed to detect data cable [%s]",                                                       ERR_CAT_FATAL},
    {40035, "Over current fault detected [%s]",                                                       ERR_CAT_FATAL},
    {40036, "Over temperature fault detected [%s]",                                                   ERR_CAT_FATAL},
    {40037, "Under voltage fault detected [%s]",                                                      ERR_CAT_FATAL},
    {40038, "Driver fault detected [%s]",                                                             ERR_CAT_FATAL},
    {40039, "Failed to detect the cable [%s]",                                                        ERR_CAT_FATAL},
    {40040, "Brake override detected [%s]",                                                           ERR_CAT_FATAL},
    {0, nullptr, 0},
};
// clang-format on

NU_TASK g_task;

// Takes a block from the system pool for the queue area and the motor records. NU_NO_SUSPEND makes
// a short pool fail at once instead of waiting, and any failure goes to ERR_NucleusFatal.
void* SMCINIT_Block(u32 bytes) {
    void* block = nullptr;
    const STATUS status = NU_Allocate_Memory(NUC_SystemPoolGet(), &block, bytes, NU_NO_SUSPEND);
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
    return block;
}

// Routes every Nucleus create status in this file to ERR_NucleusFatal.
void SMCINIT_Check(STATUS status) {
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
}

// A short message fills the low bytes of the status word; the rest read 0.
void SMCINIT_StatusReceived(u16 board_id, u16 register_address, u8* data, u16 length) {
    // Zeroing the word first keeps the unread bytes at 0, so a 2-byte message gives bytes 2 and 3
    // as 0.
    u8 word[4] = {};
    // Copies at most four bytes: length 6 copies 4, length 0 copies nothing and leaves the word
    // zero.
    std::memcpy(word, data, length < sizeof word ? length : sizeof word);
    SMC_UnsolicitedStatus(board_id, register_address, word);
}

// Reports whether any other table row has the same board type and board number. It looks only at
// the static table, so a row whose present check fails still counts as sharing.
bool SMCINIT_BoardShared(u16 index) {
    const SmcMotorTable& own = SMC_MOTOR_TABLE[index];
    // Walks the table up to the null-name terminator. The row itself is excluded by index, so a
    // board with only one row returns false.
    for (u16 i = 0; SMC_MOTOR_TABLE[i].name != nullptr; ++i) {
        const SmcMotorTable& other = SMC_MOTOR_TABLE[i];
        if (i != index && other.board_type == own.board_type &&
            other.board_number == own.board_number) {
            return true;
        }
    }
    return false;
}

// Builds the run-time record of one table row. Absent motors keep an all-zero record with no timer
// and no status subscription, and the console list skips such records because their present flag
// and board id are both 0.
void SMCINIT_MotorSetup(u16 index) {
    const SmcMotorTable& row = SMC_MOTOR_TABLE[index];
    SmcMotorRuntime& motor = g_smc_motors[index];
    // Clears the whole record before the present check, so an absent motor's flags read 0 and its
    // board_id reads 0.
    std::memset(static_cast<void*>(&motor), 0, sizeof motor);
    // A null present function means the motor is always fitted; otherwise only bit 0 of its result
    // decides.
    const bool present = row.present == nullptr || (row.present() & 1) != 0;
    if (!present) {
        return;
    }
    // Three prefix characters plus at most four from strncat and the terminator fill exactly 8
    // bytes; a row named "ZStage" gives the timer name "SMCZSta".
    char timer_name[8] = "SMC";
    std::strncat(timer_name, row.name, 4);
    // The timer starts disabled, runs once after 1 tick because its reschedule time is 0, and
    // passes the table index to SMCTASK_TimerExpired so the task knows which motor expired.
    SMCINIT_Check(NU_Create_Timer(&motor.timer, timer_name, SMCTASK_TimerExpired, index, 1, 0,
                                  NU_DISABLE_TIMER));
    motor.name = row.name;
    // Board type fills the high nibble and board number the low one: type 3 and number 2 give
    // 0x32. Board numbers above 15 would spill into the type bits.
    motor.board_id = static_cast<u16>((row.board_type << 4) | row.board_number);
    motor.motor_number = row.motor_number;
    motor.register_base = row.register_base;
    motor.direction_mode = row.direction_mode;
    motor.invert_mask = row.invert_mask;
    motor.end_current = SMC_END_CURRENT_UNCHANGED;
    motor.last_command = SMC_CMD_NONE;
    // Every present motor gets these two flags; the board-shared and half-speed flags are added
    // only when another row uses the same board.
    motor.flags = SMC_FLAG_PRESENT | SMC_FLAG_SHARED_BANDWIDTH;
    if (SMCINIT_BoardShared(index)) {
        motor.flags |= SMC_FLAG_BOARD_SHARED | SMC_FLAG_HALF_SPEED;
    }
    // Subscribes to unsolicited messages from this board at the motor's status register. The node
    // lives inside g_smc_motors, which is never freed, so the subscription stays valid.
    SIO_UnSolicitedReceive(&motor.node, SMCINIT_StatusReceived, motor.board_id,
                           static_cast<u16>(motor.register_base + SMC_REG_STATUS));
}

// The highest-numbered other present motor on the same board, else itself.
u16 SMCINIT_Partner(u16 index) {
    // Reads the present flags and board_ids written by SMCINIT_MotorSetup. That is why partners
    // are found in a second pass, after every record has been built.
    const SmcMotorRuntime& motor = g_smc_motors[index];
    u16 partner = index;
    // An absent motor partners itself.
    if ((motor.flags & SMC_FLAG_PRESENT) == 0) {
        return partner;
    }
    // Later matches overwrite earlier ones, so the highest index wins. With present motors 0, 1
    // and 2 on one board, 0 and 1 get 2 while 2 gets 1. Unlike SMCINIT_BoardShared, motors that
    // are not present are ignored here.
    for (u16 i = 0; i < g_smc_motor_count; ++i) {
        const SmcMotorRuntime& other = g_smc_motors[i];
        if (i != index && (other.flags & SMC_FLAG_PRESENT) != 0 &&
            other.board_id == motor.board_id) {
            partner = i;
        }
    }
    return partner;
}

} // namespace

// Sets up the subsystem in a fixed order: command queue, stepper task, subsystem info, console
// commands, error list, then one record per table row, then partners. Pool and Nucleus failures
// are fatal; registration failures are only added to the init failure list.
void SMC_Initialize() {
    // The queue area is sized in bytes: 50 words times sizeof(UNSIGNED).
    void* area = SMCINIT_Block(SMCINIT_QUEUE_WORDS * sizeof(UNSIGNED));
    SMCINIT_Check(NU_Create_Queue(&g_smc_queue, "SMCCMRPQ", area, SMCINIT_QUEUE_WORDS,
                                  NU_FIXED_SIZE, 1, NU_FIFO));
    void* stack = nullptr;
    // Either a nonzero result or a null stack counts as an allocation failure, reported as
    // NU_INVALID_MEMORY.
    if (UTL_BufferFalloc(&stack, SMCINIT_STACK_BYTES, 0, 0xAA) != 0 || stack == nullptr) {
        ERR_NucleusFatal(NU_INVALID_MEMORY);
    }
    // NU_START makes the task ready to run from this call on; the motor records are built only
    // further down.
    SMCINIT_Check(NU_Create_Task(&g_task, "SMCTSK  ", SMC_Task, 0, nullptr, stack,
                                 SMCINIT_STACK_BYTES, SMCINIT_PRIORITY, 0, NU_PREEMPT, NU_START));
    const u16 registered = PRD_SubsystemInfoRegister(&SMCINIT_INFO);
    if (registered != 0) {
        ERR_InitFailureAdd(registered);
    }
    // Registers the console command block defined in smc_mop.cpp.
    SMCMOP_Initialize();
    const u16 listed = ERR_ErrorListAdd(SMC_SUBSYSTEM_ID, "SMC", SMCINIT_ERRORS);
    if (listed != 0) {
        ERR_InitFailureAdd(listed);
    }
    // Counts rows until the terminator: the table shown gives 5.
    g_smc_motor_count = 0;
    while (SMC_MOTOR_TABLE[g_smc_motor_count].name != nullptr) {
        ++g_smc_motor_count;
    }
    // One record per table row, present or not, so table indices and record indices match.
    g_smc_motors = static_cast<SmcMotorRuntime*>(
        SMCINIT_Block(static_cast<u32>(g_smc_motor_count * sizeof(SmcMotorRuntime))));
    for (u16 i = 0; i < g_smc_motor_count; ++i) {
        SMCINIT_MotorSetup(i);
    }
    // The partner pass runs only after every record exists, because a motor's partner may have a
    // higher index than the motor itself.
    for (u16 i = 0; i < g_smc_motor_count; ++i) {
        g_smc_motors[i].partner = SMCINIT_Partner(i);
    }
}
