// DF1 start-up and the opening of an instance on a serial port.

#include <cstring>

#include "board/df1/df1.h"
#include "board/df1/df1_private.h"
#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"

namespace {

// Sets up the DF1 subsystem and opens driver instances. DF1_Initialize registers the subsystem
// description, its error list and its console commands, recording any nonzero status as a start-up
// failure. DF1_Open fills in a caller-provided Df1Driver and allocates its transmit slots and
// receive buffer. It then reopens the serial port, installs the driver's receive and
// transmit-ready hooks, and creates a timer that runs every tick. A heap, port or timer failure
// raises a fatal error with a boot restart. DF1_AckTimeoutGet turns a baud rate into the
// acknowledgement time-out.
constexpr SubsystemInfo DF1INIT_INFO = {
    "DF1", DF1_SUBSYSTEM_ID, "17-Feb-2004 DF1 Comm Protocol Subsystem", 1, 19, 0,
};

// clang-format off
constexpr ErrorListEntry DF1INIT_ERRORS[] = {
    {DF1_NO_MEMORY,   "internal memory allocation error - DF1 Driver",     ERR_CAT_FATAL},
    {DF1_URT_FAILURE, "failure to open to the URT Subsystem - DF1 Driver", ERR_CAT_FATAL},
    {0, nullptr, 0},
};
// clang-format on

constexpr u16 DF1INIT_RETRY_COUNT = 2;
constexpr u32 DF1INIT_PERIOD_MS = 25; // the unit of DF1_AckTimeoutGet
// Both the first expiry and the reschedule are one tick, so DF1_TimerExpire runs on every tick.
constexpr UNSIGNED DF1INIT_TIMER_TICKS = 1;

// A nonzero status is recorded, and start-up goes on.
void DF1INIT_FailureRecord(u16 status) {
    if (status != 0) {
        ERR_InitFailureAdd(status);
    }
}

// Either a nonzero status or a null block raises DF1_NO_MEMORY, with the given text as the
// message.
void* DF1INIT_Allocate(u32 bytes, const char* failure) {
    void* block = nullptr;
    if (UTL_BufferAlloc(&block, bytes, 0) != 0 || block == nullptr) {
        ERR_FatalError(DF1_NO_MEMORY, ERR_RESTART_BOOT, failure);
    }
    return block;
}

} // namespace

void DF1_Initialize() {
    DF1INIT_FailureRecord(PRD_SubsystemInfoRegister(&DF1INIT_INFO));
    DF1INIT_FailureRecord(ERR_ErrorListAdd(DF1_SUBSYSTEM_ID, "DF1", DF1INIT_ERRORS));
    DF1MOP_Initialize();
}

// The time is one character (ten bit times, in µs) multiplied by 267, rounded down to a multiple
// of 25 ms, plus 25 ms, and never less than 75 ms. For example, 9600 baud gives 10000000/9600 =
// 1041 µs, ×267 = 277947, rounded down to 275000, plus 25000 = 300 ms, which is 12 periods. 57600
// baud gives 50 ms, which is raised to 75 ms = 3 periods. Rates below 110 are treated as 110,
// which also rules out a division by zero.
u16 DF1_AckTimeoutGet(u32 baud) {
    const u32 rate = baud < 110 ? 110 : baud;
    u32 us = 10000000u / rate * 267 / 25000 * 25000 + 25000;
    if (us < 75000) {
        us = 75000;
    }
    return static_cast<u16>(us / 1000 / DF1INIT_PERIOD_MS);
}

u16 DF1_Open(UrtPortId port, u32 baud, Df1RxCallback rx_callback, Df1TxDoneCallback tx_done,
             Df1Driver* d) {
    d->rx_callback = rx_callback;
    d->tx_done = tx_done;
    d->port = port;
    // Only TX_IDLE is set, so a new instance starts in CRC mode.
    d->flags = DF1_TX_IDLE;
    d->tx_state = 0;
    d->rx_state = 0;
    d->ack_wait = 0;
    // Until a frame has been accepted, an ENQ from the other side is answered with NAK.
    d->last_response = DF1_NAK;
    // The timer runs every kernel tick: the countdown counts the time-out's
    // 25 ms periods in ticks, rounded up.
    const u32 periods = DF1_AckTimeoutGet(baud);
    // Rounds up to whole ticks: for example, 12 periods is 300 ms, which would be 30 ticks if
    // HOST_TICK_MS were 10.
    const u32 ticks = (periods * DF1INIT_PERIOD_MS + HOST_TICK_MS - 1) / HOST_TICK_MS;
    d->ack_reload = static_cast<u16>(ticks == 0 ? 1 : ticks);
    d->ack_countdown = d->ack_reload;
    // With 2 retries, each message gets 3 tries.
    d->retry_count = DF1INIT_RETRY_COUNT;
    d->put_index = 0;
    d->get_index = 0;
    d->count = 0;
    // Stays null until the transmit-ready hook stores the port's transmit start in it.
    d->transmit = nullptr;
    // Each call allocates new slot and receive blocks.
    d->slots = static_cast<Df1TxSlot*>(DF1INIT_Allocate(
        DF1_TX_SLOTS * sizeof(Df1TxSlot), "Insufficient heap memory for DF1 Tx Holding Buffers"));
    d->rx_buffer = static_cast<u8*>(
        DF1INIT_Allocate(DF1_RX_MAX, "Insufficient heap memory for DF1 Rx Holding Buffer"));

    // The port is closed before being opened, whatever its state was.
    URT_PortClose(port);
    if (URT_PortOpen(port, baud, 0, 0, 0) != 0) {
        ERR_FatalError(DF1_URT_FAILURE, ERR_RESTART_BOOT,
                       "Insufficient heap memory for Serial DF1 Drivers");
    }
    URT_PortControl(port, URT_RX_CHAR_HOOK, 0, nullptr, d,
                    reinterpret_cast<UrtControlFunction>(DF1_RxChar));
    // The port writes its transmit start into d->transmit. Both hooks receive d as their instance
    // argument.
    URT_PortControl(port, URT_TX_READY_HOOK, 0, &d->transmit, d,
                    reinterpret_cast<UrtControlFunction>(DF1_TxReady));
    // The timer's id is the instance pointer, which DF1_TimerExpire casts back to a Df1Driver.
    if (NU_Create_Timer(&d->timer, "DF1TIMER", DF1_TimerExpire, reinterpret_cast<UNSIGNED>(d),
                        DF1INIT_TIMER_TICKS, DF1INIT_TIMER_TICKS, NU_ENABLE_TIMER) != NU_SUCCESS) {
        ERR_FatalError(DF1_NO_MEMORY, ERR_RESTART_BOOT,
                       "Nucleus Timer Create Failure - DF1 Driver");
    }
    return 0;
}
