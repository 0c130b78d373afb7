// The "bos" console record: the step rate and every group's state.

#include "board/bos/bos.h"
#include "board/bos/bos_private.h"
#include "framework/mop/mop.h"

namespace {

// Passed with every line the record prints.
constexpr u16 BOSMOP_CLASS = 2;

// Prints the step rate, the number of groups and, for each slot, its state and output count.
u16 BOSMOP_Info(MopCmdContext context) {
    return MOP_CommandRun(
        context, "bos",
        [](MopCmdContext context) -> u16 {
            MOP_Printf(context, BOSMOP_CLASS, "BOS Subsystem Status\n");
            MOP_Printf(context, BOSMOP_CLASS, "--------------------\n");
            MOP_Printf(context, BOSMOP_CLASS, "Update Timer Rate              : %lu ms\n",
                       static_cast<unsigned long>(g_bos.rate_ms));
            MOP_Printf(context, BOSMOP_CLASS, "Total output groups registered : %u\n",
                       static_cast<unsigned>(g_bos.count));
            for (u16 i = 0; i < g_bos.count; ++i) {
                const BosGroup* g = g_bos.slots[i].group;
                // The run state shows as ON. Any state other than run or off prints as HOLD.
                const char* state = g->state == BOS_RUN   ? "ON"
                                    : g->state == BOS_OFF ? "OFF"
                                                          : "HOLD";
                MOP_Printf(context, BOSMOP_CLASS,
                           "  Group %u is currently %4s and has %2u output(s)\n",
                           static_cast<unsigned>(i), state, static_cast<unsigned>(g->output_count));
            }
            // The record always reports success.
            return 0;
        },
        10);
}

// clang-format off
const MopCmdNode BOSMOP_Commands[] = {
    MOP_KEY(1, "bos", MOP_ACCESS_EXPERT, BOSMOP_Info, "BOS Info Query"),
};
// clang-format on

} // namespace

// The size passed is the table's size in bytes, not its entry count.
void BOSMOP_Initialize() {
    MOP_NodesRegister(BOSMOP_Commands, sizeof BOSMOP_Commands);
}
