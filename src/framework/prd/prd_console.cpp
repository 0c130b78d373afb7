// PRD's console commands: "reset all" resets every SCON board, then ends the
// firmware so that it starts afresh.

#include "board/mce/mce.h"
#include "board/sif/sif.h"
#include "framework/mop/mop.h"
#include "framework/prd/prd.h"
#include "host/kernel.h"

namespace {

constexpr u16 PRDMOP_ALL_BOARDS = 0x0FFF;
constexpr u16 PRDMOP_RESET_REGISTER = 3;
constexpr u8 PRDMOP_RESET_VALUE = 2;
constexpr UNSIGNED PRDMOP_RESET_WAIT_TICKS = 60; // lets the boards go through their reset
constexpr u16 PRDMOP_RESTART_CODE = 4;

// clang-format off
constexpr MopCmdNode PRDMOP_Commands[] = {
    {"reset", nullptr, nullptr, "Reset devices", 1, MOP_ACCESS_FIELD, nullptr},
    {"all", PRDMOP_ResetAll, nullptr, "Reset all devices", 2, MOP_ACCESS_FIELD, nullptr},
};
// clang-format on

} // namespace

void PRDMOP_CommandsRegister() {
    MOP_NodesRegister(PRDMOP_Commands, sizeof PRDMOP_Commands);
}

// Broadcasts the reset to every SCON board without waiting for an answer,
// gives the boards time, then ends the firmware. It does not come back.
u16 PRDMOP_ResetAll(u32 context) {
    MOP_CommandBegin(context, "reset all", 0, 0);

    u8 data = PRDMOP_RESET_VALUE;
    SconMessage message{PRDMOP_ALL_BOARDS, PRDMOP_RESET_REGISTER, 1, &data};
    SIF_MsgSend(&message, 1);

    NU_Sleep(PRDMOP_RESET_WAIT_TICKS);
    MCE_RestartCodeSet(PRDMOP_RESTART_CODE);
    MCE_FirmwareTerminate(0);
}
