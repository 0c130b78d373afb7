// Start-up of the serial port layer: the console-port counters, the three
// back ends, error group 32, the registry record and the console commands.

#include "board/urt/urt.h"
#include "board/urt/urt_private.h"
#include "framework/err/err.h"
#include "framework/prd/prd.h"

namespace {

constexpr SubsystemInfo URTINIT_INFO = {
    "URT", URT_SUBSYSTEM_ID, "15-Sep-2003 Uart Subsystem", 1, 29, 0,
};

// clang-format off
constexpr ErrorListEntry URTINIT_ERRORS[] = {
    {URT_INVALID_PORT,   "invalid serial port ID specified",                        ERR_CAT_FATAL},
    {URT_NOT_OPEN,       "serial port not opened yet",                              ERR_CAT_FATAL},
    {URT_PIPE_FAILED,    "pipe access failed; pipe may be full (TX) or empty (RX)", ERR_CAT_FATAL},
    {URT_ILLEGAL_OPTION, "illegal option specified",                                ERR_CAT_FATAL},
    {URT_UART_DISABLED,  "UART disabled",                                           ERR_CAT_FATAL},
    {0, nullptr, 0},
};
// clang-format on

void URTINIT_FailureRecord(u16 status) {
    if (status != 0) {
        ERR_InitFailureAdd(status);
    }
}

} // namespace

void URT_Initialize() {
    URT_StatisticsClear(URT_CONSOLE_PORT);
    URTNT_Init();
    URTSCI_Initialize();
    URTMCE_Initialize();
    URTINIT_FailureRecord(ERR_ErrorListAdd(URT_SUBSYSTEM_ID, "URT", URTINIT_ERRORS));
    URTINIT_FailureRecord(PRD_SubsystemInfoRegister(&URTINIT_INFO));
}

void URT_LateInitialize() {
    URTMOP_Initialize();
}
