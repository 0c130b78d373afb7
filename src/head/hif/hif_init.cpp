// Head manager start-up: registry record, error list 42, the "Datalink"
// task, the handlers on the head API, the head manager's queues and
// deadlines, parameter group 53 "hmgr" and the parameter console's access
// check.

#include <cstring>

#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"
#include "framework/prm/prm.h"
#include "head/hif/hif.h"
#include "head/hif/hif_private.h"

namespace {

// Source name passed to this file's fatal-error reports, together with the caller's line number.
constexpr const char* HIFINIT_FILE = "Src\\HIFINIT";
// Size in bytes of the "Datalink" task's stack, which HIF_Initialize takes from the system pool.
constexpr UNSIGNED HIFINIT_STACK = 1536;
constexpr OPTION HIFINIT_PRIORITY = 100;

// Registry record for the subsystem. If registration fails, only an init failure is recorded and
// start-up goes on.
constexpr SubsystemInfo HIFINIT_INFO = {
    "HIF", HIF_SUBSYSTEM_ID, "13-Feb-2004 Head Interface", 1, 50, 0,
};

// clang-format off
constexpr ErrorListEntry HIFINIT_ERRORS[] = {
    {37200, "A parameter to an internal function is invalid",                            ERR_CAT_FATAL},
    {37201, "Timeout waiting for the write laser",                                       ERR_CAT_FATAL},
    {37202, "Timeout waiting for the focus",                                             ERR_CAT_FATAL},
    {37203, "The length of the monitor command is invalid",                              ERR_CAT_FATAL},
    {37204, "Unexpected software failure",                                               ERR_CAT_FATAL},
    {37250, "Received unexpected message",                                               ERR_CAT_FATAL},
    {37251, "Head firmware download failed",                                             ERR_CAT_FATAL},
    {37252, "Datalink not in programming mode, command not valid",                       ERR_CAT_FATAL},
    {37253, "Datalink in programming mode, command not valid",                           ERR_CAT_FATAL},
    {37254, "Datalink already in programming mode",                                      ERR_CAT_FATAL},
    {37255, "Datalink timed out waiting for break",                                      ERR_CAT_FATAL},
    {37256, "break detected, exposure head has reset",                                   ERR_CAT_FATAL},
    {37257, "internal message timeout",                                                  ERR_CAT_FATAL},
    {37258, "format error detected during data transfer",                                ERR_CAT_FATAL},
    {37259, "sumcheck error detected during data transfer",                              ERR_CAT_FATAL},
    {37260, "datalink programming sequence taking too long",                             ERR_CAT_FATAL},
    {37261, "cannot perform requested operation, no LOADER present",                     ERR_CAT_FATAL},
    {37262, "failed to respond to programming command",                                  ERR_CAT_FATAL},
    {37263, "Timeout while waiting for the exposure head to complete response string",   ERR_CAT_FATAL},
    {37264, "ENQQ expected and not received",                                            ERR_CAT_FATAL},
    {37265, "ACK expected and not received",                                             ERR_CAT_FATAL},
    {37266, "incorrect response length",                                                 ERR_CAT_FATAL},
    {37267, "incorrect version response",                                                ERR_CAT_FATAL},
    {37268, "incorrect response data",                                                   ERR_CAT_FATAL},
    {37269, "binary download resource allocation failure",                               ERR_CAT_FATAL},
    {37270, "binary download timeout waiting for user",                                  ERR_CAT_FATAL},
    {37271, "binary download loader failed",                                             ERR_CAT_FATAL},
    {0, nullptr, 0},
};
// clang-format on

// The head manager keeps its own copy of each parameter, updated on every
// change.
u16 HIFINIT_ParameterChanged(u16 key, void* value, u16, u16, u16, u32) {
    // Each branch copies exactly the size of its g_hif field out of the new value. Keys other than
    // these three change nothing, and the callback always returns 0.
    if (key == HIF_PRM_TYPE) {
        std::memcpy(&g_hif.type, value, sizeof g_hif.type);
    } else if (key == HIF_PRM_BLP_OFFSET) {
        std::memcpy(&g_hif.blp_offset, value, sizeof g_hif.blp_offset);
    } else if (key == HIF_PRM_BLP_RANGE) {
        std::memcpy(&g_hif.blp_range, value, sizeof g_hif.blp_range);
    }
    return 0;
}

constexpr u8 HIFINIT_STORE = PRM_STORE_DEFAULT;
// Head type parameter: default 1, limits 0 to 3. HIF_HeadStateHandler writes the online head's
// type here, and that write returns through HIFINIT_ParameterChanged into g_hif.type.
constexpr u16 HIFINIT_TYPE_DEFAULT = 1;
constexpr u16 HIFINIT_TYPE_MIN = 0;
constexpr u16 HIFINIT_TYPE_MAX = 3;
// Millimetres, kept in thousandths.
constexpr double HIFINIT_BLP_DEFAULT = 10.0;
// Both blp parameters share the 10 mm default and the 0 minimum. The offset may reach 1000 mm, but
// the range only 50 mm.
constexpr double HIFINIT_BLP_MIN = 0.0;
constexpr double HIFINIT_BLP_OFFSET_MAX = 1000.0;
constexpr double HIFINIT_BLP_RANGE_MAX = 50.0;
// Short alias so that each descriptor row below gives normal access.
constexpr u32 N = PRM_ACCESS_NORMAL;

// clang-format off
constexpr PRM_ParameterDescriptor HIFINIT_PARAMETERS[] = {
    {HIF_PRM_TYPE, &HIFINIT_STORE, PRM_TYPE_U16, 1, 1, &HIFINIT_TYPE_DEFAULT, &HIFINIT_TYPE_MAX, &HIFINIT_TYPE_MIN, "type", "", HIFINIT_ParameterChanged, N, 1, nullptr},
    {HIF_PRM_BLP_OFFSET, &HIFINIT_STORE, PRM_TYPE_FIXED, 1, 1, &HIFINIT_BLP_DEFAULT, &HIFINIT_BLP_OFFSET_MAX, &HIFINIT_BLP_MIN, "blpoffset", "mm", HIFINIT_ParameterChanged, N, 1, nullptr},
    {HIF_PRM_BLP_RANGE, &HIFINIT_STORE, PRM_TYPE_FIXED, 1, 1, &HIFINIT_BLP_DEFAULT, &HIFINIT_BLP_RANGE_MAX, &HIFINIT_BLP_MIN, "blprange", "mm", HIFINIT_ParameterChanged, N, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

void HIFINIT_Check(u16 status, u32 line) {
    // Any non-zero status is fatal and asks for a warm restart. The report names this file and the
    // line the caller passed as __LINE__.
    if (status != 0) {
        ERR_FatalErrorAt(status, ERR_RESTART_WARM, "ERR_NOFAIL()", HIFINIT_FILE, line);
    }
}

// Takes one timer slot and discards it. Only a failure matters, and that is fatal as an unexpected
// software error.
void HIFINIT_TimerTake() {
    u32 slot = 0;
    if (!HIF_TimerTake(&slot)) {
        HIF_FatalError(HIF_ERR_SOFTWARE, HIFINIT_FILE, __LINE__);
    }
}

} // namespace

void HIF_Initialize() {
    if (PRD_SubsystemInfoRegister(&HIFINIT_INFO) != 0) {
        ERR_InitFailureAdd(HIF_SUBSYSTEM_ID);
    }
    // If the error list for this subsystem cannot be added, start-up stops through HIFINIT_Check
    // with a warm restart.
    HIFINIT_Check(ERR_ErrorListAdd(HIF_SUBSYSTEM_ID, "Head Interface", HIFINIT_ERRORS), __LINE__);

    void* stack = nullptr;
    // The stack is taken without suspending. If the pool cannot supply 1536 bytes, the kernel
    // status is fatal.
    STATUS status = NU_Allocate_Memory(NUC_SystemPoolGet(), &stack, HIFINIT_STACK, NU_NO_SUSPEND);
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
    // Every byte of the new stack is set to 0xAA before the task is created on it.
    std::memset(stack, 0xAA, HIFINIT_STACK);
    // The task is created preemptible at priority 100 and started at once (NU_START). It is
    // therefore ready to run before the handlers, queues and parameters below exist.
    status = NU_Create_Task(&g_hif.datalink, "Datalink", HIFDLINK_Task, 0, nullptr, stack,
                            HIFINIT_STACK, HIFINIT_PRIORITY, 0, NU_PREEMPT, NU_START);
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }

    // Console commands and redirection are set up before the head API handlers are installed.
    // After installation those handlers can report head state, faults and the safety loop at any
    // time.
    HIFMOP_CommandsRegister();
    HIFRDR_Initialize();
    ZEHAPI_HeadHandler(HIF_HeadStateHandler);
    ZEHAPI_FaultHandler(HIF_FaultHandler);
    ZEHAPI_SafetyLoopHandler(HIF_SafetyLoopHandler);

    // One timer slot is taken before the first queue, one between the two queues and one after the
    // second. Each failure is fatal.
    HIFINIT_TimerTake();
    HIF_QueueCreate(&g_hif.pmgr_resp, "PMgrResp", HIF_QUEUE_ENTRIES);
    HIFINIT_TimerTake();
    HIF_QueueCreate(&g_hif.hif_mop, "HIF_MOP", HIF_QUEUE_ENTRIES);
    HIFINIT_TimerTake();

    // The "hmgr" table must be registered before the three reads below. Those reads seed the g_hif
    // copies, and later changes reach those copies only through HIFINIT_ParameterChanged.
    HIFINIT_Check(PRM_RegisterTable(HIF_PRM_GROUP, "hmgr", HIFINIT_PARAMETERS), __LINE__);
    HIFINIT_Check(PRM_ParameterGet(HIF_PRM_TYPE, &g_hif.type, sizeof g_hif.type), __LINE__);
    HIFINIT_Check(PRM_ParameterGet(HIF_PRM_BLP_OFFSET, &g_hif.blp_offset, sizeof g_hif.blp_offset),
                  __LINE__);
    HIFINIT_Check(PRM_ParameterGet(HIF_PRM_BLP_RANGE, &g_hif.blp_range, sizeof g_hif.blp_range),
                  __LINE__);

    // From here on, the parameter console calls HIF_NvsAccessCheck with a group name before it
    // accesses that group.
    PRM_AccessCheckHookSet(HIF_NvsAccessCheck);

    // "-realhead" (tests): the head on the head port is a real one; the
    // datalink brings it up in Binary mode instead of simulating it, whatever
    // the simulation switches say.
    char value[8] = {};
    // The option counts when the lookup returns 0 or reports that no value was given. Any other
    // result leaves real_head as it is; this function does not set it.
    const u16 option = NUC_OptionGet("realhead", value, sizeof value);
    if (option == 0 || option == NUC_OPTION_NO_VALUE) {
        // A set real_head_option stops a forced HIF_HeadSimulationSet from ever clearing the
        // real-head flag.
        g_hif.real_head_option = 1;
        HIF_RealHeadSet(1);
    }
}
