// Kernel support at start-up: the system memory pool "SYSMEM", the start-up
// phase flag with its one-shot timer "INITFLAG", the interrupt lock pair and
// the registration of the subsystem.

#include <cstring>

#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"
#include "host/console.h"

namespace {

constexpr u16 NUCINIT_ID = 14;
constexpr UNSIGNED NUCINIT_MIN_ALLOCATION = 64;
constexpr u8 NUCINIT_UNTOUCHED = 0xAA; // every byte of the pool before first use

constexpr SubsystemInfo NUCINIT_INFO = {
    "NUC", NUCINIT_ID, "30-Jan-2004 Nucleus RTOS Support Subsystem", 1, 36, 0,
};

constexpr ErrorListEntry NUCINIT_ERRORS[] = {
    {NUC_INVALID_PARAMETERS, "Function called with invalid function parameters", ERR_CAT_FATAL},
    {NUC_OPTION_NOT_FOUND, "No such option token is found", ERR_CAT_FATAL},
    {NUC_OPTION_NO_VALUE, "Option found, but no parameter value is defined", ERR_CAT_WARNING},
    {NUC_BUFFER_TOO_SMALL, "Parameter buffer is too small", ERR_CAT_WARNING},
    {NUC_OPTION_TOO_LONG, "The option token to search is too long", ERR_CAT_WARNING},
    {NUC_MAP_TABLE_TOO_SMALL, "Table is too small to hold all memory map entries", ERR_CAT_WARNING},
    {0, nullptr, 0},
};

NU_MEMORY_POOL g_system_pool;
NU_TIMER g_init_timer;
u8 g_init_phase;

// Expiry of "INITFLAG" on the first tick: the start-up phase is over.
void NUCINIT_PhaseEnd(UNSIGNED) {
    g_init_phase = 0;
}

// The kernel's release text goes to the process console, which is the host
// port's debug console.
void NUCINIT_ReleasePrint() {
    for (const char* p = NU_Release_Information(); *p != '\0'; ++p) {
        HOST_ConsoleWrite(p, 1);
    }
    HOST_ConsoleWrite("\n", 1);
}

} // namespace

void NUC_Initialize(void* first_free) {
    std::memset(first_free, NUCINIT_UNTOUCHED, NUC_SYSMEM_BYTES);

    STATUS status = NU_Create_Memory_Pool(&g_system_pool, "SYSMEM", first_free, NUC_SYSMEM_BYTES,
                                          NUCINIT_MIN_ALLOCATION, NU_FIFO);
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }

    status = NU_Create_Timer(&g_init_timer, "INITFLAG", NUCINIT_PhaseEnd, 0, 1, 0, NU_ENABLE_TIMER);
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }

    g_init_phase = 1;

    NUCINIT_ReleasePrint();

    ERR_ErrorListAdd(NUCINIT_ID, "NUC", NUCINIT_ERRORS);
    const u16 result = PRD_SubsystemInfoRegister(&NUCINIT_INFO);
    if (result != 0) {
        ERR_InitFailureAdd(result);
    }
}

void NUC_LateInitialize() {
    NUCMOP_CommandsRegister();
}

bool NUC_InitPhaseQuery() {
    return g_init_phase != 0;
}

// One firmware context runs at a time on this host, so there is nothing to
// lock out: the pair only keeps the shape of the critical sections.
u16 NUC_InterruptsDisable() {
    return 0;
}

void NUC_InterruptsRestore(u16) {}

NU_MEMORY_POOL* NUC_SystemPoolGet() {
    return &g_system_pool;
}
