// Head communication port start-up: registry record, error list 112,
// console commands and the port's kernel objects. The link itself stays
// closed until its user opens it.

#include <cstring>

#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"
#include "head/dtl/dtl.h"
#include "head/dtl/dtl_private.h"

// Registers the head link's registry record, error list 112 and console commands, then creates the
// kernel objects held in g_dtl, the state that the receiver hook, HISR, tick and interface code
// all share. The channel queues and HISR that DTL_Open's link relies on are made here. Every step
// goes through DTLINIT_Check, so any non-zero status is fatal with a warm restart, and nothing is
// retried or undone.
DtlLink g_dtl;

namespace {

constexpr const char* DTLINIT_FILE = "Src\\DTLINIT";
constexpr UNSIGNED DTLINIT_HISR_STACK = 2000;
constexpr OPTION DTLINIT_HISR_PRIORITY = 2;

constexpr SubsystemInfo DTLINIT_INFO = {
    "DTL", DTL_SUBSYSTEM_ID, "09-Feb-2004 Head Communication Port Driver", 1, 34, 0,
};

// clang-format off
constexpr ErrorListEntry DTLINIT_ERRORS[] = {
    {DTL_ERR_NOT_HEAD_MESSAGE, "Non-head type message sent to DTL Driver",                     ERR_CAT_FATAL},
    {DTL_ERR_MESSAGE_TYPE,     "DTL Driver unable to determine message type",                  ERR_CAT_FATAL},
    {DTL_ERR_CHANNEL,          "DTL Driver: invalid logical channel number",                   ERR_CAT_FATAL},
    {DTL_ERR_SYNC_LOST,        "DTL head communication sync lost",                             ERR_CAT_FATAL},
    {DTL_ERR_NOT_OPEN,         "DTL communication port not open",                              ERR_CAT_FATAL},
    {DTL_ERR_PACKET_TOO_BIG,   "DTL Server received a packet bigger than allowed",             ERR_CAT_FATAL},
    {DTL_ERR_ILLEGAL_COMMAND,  "DTL Server received a packet containing an illegal command",   ERR_CAT_FATAL},
    {DTL_ERR_TCP_CONNECT,      "DTL server or client failed to establish a TCP/IP connection", ERR_CAT_FATAL},
    {0, nullptr, 0},
};
// clang-format on

void DTLINIT_Check(s32 status, u32 line) {
    if (status != 0) {
        // The line is the caller's __LINE__, so the report points at the failing create call
        // rather than at this helper.
        ERR_FatalErrorAt(status, ERR_RESTART_WARM, "ERR_NUC_NOFAIL()", DTLINIT_FILE, line);
    }
}

void* DTLINIT_Allocate(UNSIGNED bytes, u32 line) {
    void* block = nullptr;
    // NU_NO_SUSPEND makes the allocation fail at once instead of waiting, and a failure is fatal,
    // so callers only ever get a block back.
    DTLINIT_Check(NU_Allocate_Memory(NUC_SystemPoolGet(), &block, bytes, NU_NO_SUSPEND), line);
    return block;
}

void DTLINIT_QueueCreate(NU_QUEUE* queue, const char* name, UNSIGNED entries, u32 line) {
    // Each entry is one UNSIGNED word (fixed size 1), which the link uses to carry a HeadPacket
    // pointer. For example, 8 entries take 8 * sizeof(UNSIGNED) bytes.
    void* area = DTLINIT_Allocate(entries * sizeof(UNSIGNED), line);
    DTLINIT_Check(NU_Create_Queue(queue, name, area, entries, NU_FIXED_SIZE, 1, NU_FIFO), line);
}

} // namespace

void DTL_Initialize() {
    DTLINIT_Check(PRD_SubsystemInfoRegister(&DTLINIT_INFO), __LINE__);
    DTLINIT_Check(ERR_ErrorListAdd(DTL_SUBSYSTEM_ID, "DTL", DTLINIT_ERRORS), __LINE__);
    DTLMOP_CommandsRegister();
    // Initial count 1, so the first task to obtain the semaphore proceeds without waiting.
    DTLINIT_Check(NU_Create_Semaphore(&g_dtl.semaphore, "DTLSEM", 1, NU_FIFO), __LINE__);
    void* stack = DTLINIT_Allocate(DTLINIT_HISR_STACK, __LINE__);
    std::memset(stack, 0xAA, DTLINIT_HISR_STACK);
    DTLINIT_Check(NU_Create_HISR(&g_dtl.hisr, "DTLHISR", DTL_Hisr, DTLINIT_HISR_PRIORITY, stack,
                                 DTLINIT_HISR_STACK),
                  __LINE__);
    // Initial time 1 and reschedule 1 make DTL_Tick run on every tick from now on, even while the
    // link is closed.
    DTLINIT_Check(NU_Create_Timer(&g_dtl.timer, "DTL_TX", DTL_Tick, 0, 1, 1, NU_ENABLE_TIMER),
                  __LINE__);
    for (DtlChannel& channel : g_dtl.channels) {
        DTLINIT_QueueCreate(&channel.rx_queue, "DTLRXQ", DTL_RX_QUEUE_ENTRIES, __LINE__);
        DTLINIT_QueueCreate(&channel.tx_queue, "DTLTXQ", DTL_TX_QUEUE_ENTRIES, __LINE__);
    }
}
