// The "dtl" console commands: the receiver and transmitter states and each
// channel's counters.

#include "framework/mop/mop.h"
#include "head/dtl/dtl.h"
#include "head/dtl/dtl_private.h"

namespace {

constexpr u16 DTLMOP_CLASS = 1;

// Class number passed to every MOP_Printf call of this command.
u16 DTLMOP_Diag(MopCmdContext context) {
    // Prints the receiver and transmitter state numbers, then a heading and eight counters for
    // each channel from 0 to DTL_CHANNELS - 1, read from g_dtl.
    return MOP_CommandRun(context, "dtl diag", [](MopCmdContext context) -> u16 {
        MOP_Printf(context, DTLMOP_CLASS, "RxState = %u\n", static_cast<u32>(g_dtl.rx.state));
        MOP_Printf(context, DTLMOP_CLASS, "TxState = %u\n\n", static_cast<u32>(g_dtl.tx.state));
        for (u16 channel = 0; channel < DTL_CHANNELS; ++channel) {
            const DtlStatistics& s = g_dtl.channels[channel].statistics;
            // Pairing each format with its counter lets one loop print all eight lines; the last
            // format's extra newline leaves a blank line between channels.
            const struct {
                const char* format;
                u32 value;
            } lines[] = {
                {"TxPackets     = %lu\n", s.tx_packets},
                {"TxFailed      = %lu\n", s.tx_failed},
                {"TxTimeout     = %lu\n", s.tx_timeout},
                {"RxPackets     = %lu\n", s.rx_packets},
                {"RxOverFlow    = %lu\n", s.rx_overflow},
                {"RxMissedAcks  = %lu\n", s.rx_missed_acks},
                {"RxCsumInvalid = %lu\n", s.rx_csum_invalid},
                {"RxTimeouts    = %lu\n\n", s.rx_timeouts},
            };
            MOP_Printf(context, DTLMOP_CLASS, "DTL Channel %u statistics:\n",
                       static_cast<u32>(channel));
            for (const auto& line : lines) {
                // Each u32 counter is widened to unsigned long to match the %lu in its format.
                MOP_Printf(context, DTLMOP_CLASS, line.format,
                           static_cast<unsigned long>(line.value));
            }
        }
        // The lambda answers 0 in every case.
        return 0;
    });
}

// Both command nodes below require developer access.
constexpr u8 D = MOP_ACCESS_DEVELOPER;

// clang-format off
constexpr MopCmdNode DTLMOP_Commands[] = {
    MOP_KEY(1, "dtl", D, nullptr, "DTL Protocol Driver Commands"),
    MOP_KEY(2,   "diag", D, DTLMOP_Diag, "Displays DTL driver status information"),
};
// clang-format on

} // namespace

void DTLMOP_CommandsRegister() {
    // The size passed is the table's size in bytes, not its count of nodes.
    MOP_NodesRegister(DTLMOP_Commands, sizeof DTLMOP_Commands);
}
