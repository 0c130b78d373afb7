// SIF start-up: registry record, timer, semaphores, request records and the
// CAN receive buffers of the chosen mode, error list and console.

#include <cstring>

#include "board/can/can.h"
#include "board/sif/sif.h"
#include "board/sif/sif_private.h"
#include "framework/err/err.h"
#include "framework/prd/prd.h"

// Shared by all SIF files: hooks, counters, request records, the lock and wait semaphores, the
// timer and the countdown.
SifState g_sif;

namespace {

constexpr SubsystemInfo SIFINIT_INFO = {
    "SIF", SIF_SUBSYSTEM_ID, "10-Feb-2004 SCON Interface Subsystem", 1, 43, 0,
};

// clang-format off
constexpr ErrorListEntry SIFINIT_ERRORS[] = {
    {SIF_GENERAL_FAILURE,       "SIF/SCON General Failure",                                                          ERR_CAT_FATAL},
    {SIF_NAK_REPLY,             "Received an SCON NAK reply",                                                        ERR_CAT_FATAL},
    {SIF_TIMEOUT,               "SCON Operation timed out",                                                          ERR_CAT_FATAL},
    {SIF_NO_TX_BUFFERS,         "No Free CAN Transmit Buffers available ",                                           ERR_CAT_FATAL},
    {SIF_REENTRANCY,            "The SIF Subsystem has detected a reentrancy attempt",                               ERR_CAT_WARNING},
    {SIF_NOT_INITIALIZED,       "The SIF Subsystem has not been initialized properly",                               ERR_CAT_FATAL},
    {SIF_NO_QUEUE_BUFFERS,      "The SIF Subsystem has run out of queue buffers",                                    ERR_CAT_FATAL},
    {SIF_SERIAL_NOT_REGISTERED, "SIF Serial port Open has failed due to not being activated for SIF serial support", ERR_CAT_FATAL},
    {0, nullptr, 0},
};

// Receive buffers 8-15 and the message type each takes, per mode.
struct SifReceiveRow {
    // CAN receive buffer number.
    u16 buffer;
    // Message type armed on this buffer in master mode; `slave_type` is the type armed in slave
    // mode.
    u16 master_type;
    u16 slave_type;
};

// In master mode the buffers take unsolicited messages, replies and error replies from any board.
// In slave mode they take writes and reads addressed to the own board id.
constexpr SifReceiveRow SIFINIT_RECEIVE[] = {
    { 8, SIF_TYPE_UNSOLICITED, SIF_TYPE_WRITE},
    { 9, SIF_TYPE_UNSOLICITED, SIF_TYPE_WRITE},
    {10, SIF_TYPE_REPLY,       SIF_TYPE_WRITE},
    {11, SIF_TYPE_REPLY,       SIF_TYPE_READ},
    {12, SIF_TYPE_REPLY,       SIF_TYPE_READ},
    {13, SIF_TYPE_ERROR_REPLY, SIF_TYPE_READ},
};
// clang-format on

constexpr u32 SIFINIT_BROADCAST_MASK = 0x0E000000;
// Time allowed for a confirmed transmission. SIF_Initialize turns it into a count of SIF timer
// periods.
constexpr u32 SIFINIT_REQUEST_MS = 200;

// A registration failure is recorded, not treated as fatal.
void SIFINIT_FailureRecord(u16 status) {
    if (status != 0) {
        ERR_InitFailureAdd(status);
    }
}

// Any failed Nucleus call is fatal.
void SIFINIT_Check(STATUS status) {
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
}

// Identifier fields are type and, in slave mode, the own board.
u32 SIFINIT_ReceiveId(u16 type, u16 board_id) {
    // The register field is 0 and there is no master flag. Type 2 with board 0 gives 0x04000000;
    // type 4 with board 0x123 gives 0x08246000.
    return static_cast<u32>(type) << 25 | static_cast<u32>(board_id & 0xFFF) << 13;
}

void SIFINIT_ReceiveArm(u16 mode) {
    for (const SifReceiveRow& row : SIFINIT_RECEIVE) {
        const u32 id = mode == SIF_MODE_MASTER ? SIFINIT_ReceiveId(row.master_type, 0)
                                               : SIFINIT_ReceiveId(row.slave_type, g_sif.board_id);
        CAN_ReceiveSetup(row.buffer, CAN_ID_EXTENDED, id, SIF_CanReceive);
    }
    // Both masks span the type field, bits 25-27, and the two buffers are then armed for
    // broadcasts, type 0, from board 0.
    CAN_ReceiveMaskSet(CAN_MASK_14, CAN_ID_EXTENDED, SIFINIT_BROADCAST_MASK);
    CAN_ReceiveMaskSet(CAN_MASK_15, CAN_ID_EXTENDED, SIFINIT_BROADCAST_MASK);
    for (u16 buffer : {CAN_MASK_14, CAN_MASK_15}) {
        CAN_ReceiveSetup(buffer, CAN_ID_EXTENDED, SIFINIT_ReceiveId(SIF_TYPE_BROADCAST, 0),
                         SIF_CanReceive);
    }
}

void SIFINIT_TimerExpire(UNSIGNED id) {
    // Stops at 0, so a countdown that has run out stays expired.
    if (g_sif.countdown > 0) {
        --g_sif.countdown;
    }
    // The tick hook runs once per period, after the countdown step.
    if (g_sif.hooks.tick != nullptr) {
        g_sif.hooks.tick(id);
    }
}

} // namespace

u16 SIF_BoardIdSet(u16 board_id) {
    // Used only when SIF_Initialize arms the slave receive buffers; a later call does not re-arm
    // them.
    g_sif.board_id = board_id;
    return 0;
}

void SIF_Initialize(u32 tick_ms, u16 mode) {
    SIFINIT_FailureRecord(PRD_SubsystemInfoRegister(&SIFINIT_INFO));
    // The period in kernel ticks: a tick shorter than a kernel tick runs
    // every kernel tick, and the request countdown counts real periods.
    UNSIGNED period = tick_ms * 1000 / (HOST_TICK_MS * 1000);
    if (period == 0) {
        period = 1;
    }
    if (NU_Create_Timer(&g_sif.timer, "SIF     ", SIFINIT_TimerExpire, 0, period, period,
                        NU_ENABLE_TIMER) != NU_SUCCESS) {
        // Failing to create the timer is fatal, with a boot restart.
        ERR_FatalError(SIF_GENERAL_FAILURE, ERR_RESTART_BOOT,
                       "Failure creating Nucleus Timer - SIF");
    }
    // The lock starts at 1, so the first SIF_Lock gets it. The wait semaphore starts at 0, so a
    // waiter blocks until the reply matcher releases it.
    SIFINIT_Check(NU_Create_Semaphore(&g_sif.lock, "SIFBLOCK", 1, NU_FIFO));
    SIFINIT_Check(NU_Create_Semaphore(&g_sif.wait, "SIFWAIT", 0, NU_FIFO));
    g_sif.tick_ms = tick_ms;
    const u32 period_ms = static_cast<u32>(period * HOST_TICK_MS);
    // Converts the 200 ms into timer periods, at least 1: a 20 ms period gives 10, and a 500 ms
    // period gives 1.
    g_sif.countdown_reload =
        static_cast<u16>(SIFINIT_REQUEST_MS / period_ms == 0 ? 1 : SIFINIT_REQUEST_MS / period_ms);
    g_sif.countdown = 0;
    std::memset(&g_sif.counters, 0, sizeof g_sif.counters);
    for (SifRequestRecord& record : g_sif.requests) {
        // Only busy is cleared; the other flags and the recorded board and register stay as they
        // were.
        record.flags = static_cast<u16>(record.flags & ~SIF_REQ_BUSY);
    }
    // Any hooks installed before this call are removed.
    g_sif.hooks = SifHooks{};
    g_sif.mode = mode;
    // Arming comes after g_sif.mode and, for slave mode, the board id are set.
    SIFINIT_ReceiveArm(mode);
    SIFINIT_FailureRecord(ERR_ErrorListAdd(SIF_SUBSYSTEM_ID, "SIF", SIFINIT_ERRORS));
    SIFMOP_Initialize();
}
