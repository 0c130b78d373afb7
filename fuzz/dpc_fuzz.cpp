// Plays an initiator against the SCSI target from arbitrary bytes, through
// the register model of the controller, and runs the transfer-record checks
// of data path control on arbitrary records.
//
// An input is: a set-up byte (bit 0: the driver is ready for data, bit 1:
// block mode, bit 2: a chip that offers ultra timing, bit 3: halted), then
// events of the form (kind, status, sequence step, interrupt, FIFO count n,
// n FIFO bytes, three bytes of transfer counter); kind bit 7 lets the task
// service the driver after the event, kind bit 6 sets the odd-byte flag;
// an event with kind 0xFF ends the events. The 108 bytes after them (padded
// with zeros) are a transfer record. The driver must refuse or answer every
// event without touching memory outside its records, and a record that
// passes the checks must not make the image arithmetic divide by zero.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "framework/msg/msg.h"
#include "framework/nuc/nuc.h"
#include "fuzz_boot.h"
#include "host/console.h"
#include "host/kernel.h"
#include "host/scsi_model.h"
#include "plot/dpc/dpc.h"
#include "plot/dpc/dpc_private.h"

namespace {

constexpr INT FUZZ_VECTOR = NU_MAX_VECTORS - 1;
constexpr std::size_t FUZZ_EVENTS_MAX = 64;

alignas(16) u8 g_memory[NUC_SYSMEM_BYTES];
alignas(16) char g_stack[4096];
NU_TASK g_task;
NU_SEMAPHORE g_go;
void (*g_job)();
u8 g_setup;
DPC_TransferRecord g_record;

struct Reader {
    const u8* at;
    std::size_t left;
    u8 Byte() {
        if (left == 0)
            return 0;
        --left;
        return *at++;
    }
};

void FuzzCheck(bool condition, const char* what) {
    if (!condition) {
        HOST_ConsoleCaptureTake();
        std::fprintf(stderr, "dpc_fuzz: %s\n", what);
        std::abort();
    }
}

// Runs `job` in the fuzz task and lets the firmware settle.
void InTask(void (*job)()) {
    g_job = job;
    HOST_InterruptRaise(FUZZ_VECTOR);
    SIM_RunUntilIdle();
}

void DriverSetup() {
    DPCSCSI_Initialize(0);
    DPCSCSI_BlockModeSet((g_setup & 2) != 0 ? 1 : 0);
    if ((g_setup & 1) != 0) {
        DPCSCSI_Start();
    } else {
        DPCSCSI_Stop();
    }
    if ((g_setup & 8) != 0) {
        DPCSCSI_Halt();
    }
}

void DriverService() {
    scsi_update();
}

void RecordCheck() {
    const u16 check = DPCCORE_RecordCheck(&g_record);
    DPC_ImageMetrics metrics{};
    const u16 computed = DPC_ImageMetricsCompute(&g_record, &metrics);
    FuzzCheck(check == 0 || computed == check, "the metrics take a refused record");
    if (check == 0) {
        FuzzCheck(metrics.output_pixels_per_stroke != 0, "a zero stroke output passes");
        u32 pad_lines = 0;
        s32 count = 0;
        s32 orthog = 0;
        if (DPCCORE_OrthoPadCompute(&g_record, &pad_lines, &count, &orthog) == 0) {
            DPCCORE_TransferValidate(&g_record, orthog);
        }
    }
}

void FuzzTask(UNSIGNED, VOID*) {
    for (;;) {
        NU_Obtain_Semaphore(&g_go, NU_SUSPEND);
        g_job();
    }
}

void FuzzStartup(VOID*) {
    NUC_Initialize(g_memory);
    ERR_ParamErrorTableInit();
    ERR_ParamErrorInitialize();
    MOP_Initialize();
    MON_MopOutputInit();
    MSG_Initialize();
    LCA_Initialize();
    DPC_Initialize("CTP");
    MOP_NodeTableBuild();
    NU_Register_LISR(
        FUZZ_VECTOR, [](INT) { NU_Release_Semaphore(&g_go); }, nullptr);
    NU_Create_Semaphore(&g_go, "FUZZ", 0, NU_FIFO);
    NU_Create_Task(&g_task, "FUZZTSK", FuzzTask, 0, nullptr, g_stack, sizeof g_stack, 90, 0,
                   NU_PREEMPT, NU_START);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzBoot(FuzzStartup);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in = {data, size};
    g_setup = in.Byte();
    HOST_ScsiModelReset();
    HOST_ScsiChipIdSet((g_setup & 4) != 0 ? 0x57 : 0x52);
    InTask(DriverSetup);

    for (std::size_t event = 0; event < FUZZ_EVENTS_MAX && in.left > 0; ++event) {
        const u8 kind = in.Byte();
        if (kind == 0xFF)
            break;
        const u8 status = in.Byte();
        const u8 sequence = in.Byte();
        const u8 interrupt = in.Byte();
        const u8 count = static_cast<u8>(in.Byte() % 40);
        std::vector<u8> fifo;
        for (u8 i = 0; i < count; ++i)
            fifo.push_back(in.Byte());
        const u32 counter = in.Byte() | (in.Byte() << 8) | (in.Byte() << 16);
        HOST_ScsiFifoLoad(fifo);
        HOST_ScsiInterruptSet(status, sequence, interrupt);
        HOST_ScsiCounterSet(counter);
        HOST_ScsiOddByteSet((kind & 0x40) != 0);
        HOST_InterruptRaise(HOST_SCSI_VECTOR);
        SIM_RunUntilIdle();
        if ((kind & 0x80) != 0)
            InTask(DriverService);
        u32 bytes = 0;
        DPC_ScsiBytesGet(&bytes);
        HOST_ScsiSentTake();
        HOST_ScsiCommandsTake();
    }

    std::memset(&g_record, 0, sizeof g_record);
    std::memcpy(&g_record, in.at, std::min(in.left, sizeof g_record));
    InTask(RecordCheck);
    HOST_ConsoleCaptureTake();
    return 0;
}
