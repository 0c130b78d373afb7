// Feeds arbitrary bytes to the DF1 receive state machine of two SCON serial
// links, one checked with BCC and one with CRC-16, and on through "SIFHISR"
// into the SCON frame decoding and the serial hooks, which read every field
// of each message they get.
//
// The first byte of an input picks the link (bit 0), whether a message is
// queued for sending first (bit 1) and whether the clock moves a tick after
// the bytes (bit 2), so that acknowledgements go out and time-outs run.

#include <cstddef>
#include <cstdint>

#include "board/can/can.h"
#include "board/df1/df1.h"
#include "board/sif/sif.h"
#include "board/urt/urt.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "framework/nuc/nuc.h"
#include "fuzz_boot.h"
#include "host/console.h"
#include "host/kernel.h"
#include "host/uart_model.h"

namespace {

constexpr INT FUZZ_VECTOR = NU_MAX_VECTORS - 1;
constexpr UrtPortId FUZZ_PORTS[2] = {50, 51};

alignas(16) u8 g_memory[NUC_SYSMEM_BYTES];
SifSerialNode* g_nodes[2];
const std::uint8_t* g_data;
std::size_t g_size;
u8 g_mode;
volatile u32 g_sink;

void FuzzHook(const SconMessage* m, u16 kind) {
    u32 sum = m->board_id + m->register_address + kind + m->length;
    for (u16 i = 0; i < m->length; ++i) {
        sum += m->data[i];
    }
    g_sink = g_sink + sum;
}

void FuzzStartup(VOID*) {
    NUC_Initialize(g_memory);
    ERR_ParamErrorTableInit();
    ERR_ParamErrorInitialize();
    MOP_Initialize();
    MON_MopOutputInit();
    URT_Initialize();
    CAN_Initialize(0x0E000000, CAN_ID_EXTENDED, 500);
    SIF_Initialize(25, SIF_MODE_MASTER);
    DF1_Initialize();
    for (int i = 0; i < 2; ++i) {
        SIF_SerialRegister(FUZZ_PORTS[i]);
        SIF_SerialOpen(FUZZ_PORTS[i], 9600, &g_nodes[i]);
    }
    DF1_ModeSet(&g_nodes[1]->driver, DF1_MODE_CRC);
    SIF_SerialBroadcastHookSet(FuzzHook);
    SIF_SerialUnsolicitedHookSet(FuzzHook);
    SIF_HooksGet()->serial_request = FuzzHook;
    NU_Register_LISR(
        FUZZ_VECTOR,
        [](INT) {
            Df1Driver* driver = &g_nodes[g_mode & 1]->driver;
            if ((g_mode & 2) != 0) {
                static const u8 message[6] = {0x10, 0x10, 0x03, 0x02, 0x05, 0x06};
                DF1_Send(driver, sizeof message, message);
            }
            for (std::size_t i = 0; i < g_size; ++i) {
                u8 c = g_data[i];
                DF1_RxChar(&c, driver);
            }
        },
        nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzBoot(FuzzStartup);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    g_mode = data[0];
    g_data = data + 1;
    g_size = size - 1;
    HOST_InterruptRaise(FUZZ_VECTOR);
    SIM_RunUntilIdle();
    if ((g_mode & 4) != 0) {
        SIM_Advance(1);
    }
    u8 line[4096];
    for (HostUart uart : {HostUart::Ace0, HostUart::Ace1}) {
        while (HOST_UartLineTake(uart, line, sizeof line) == sizeof line) {
        }
    }
    HOST_ConsoleCaptureTake();
    return 0;
}
