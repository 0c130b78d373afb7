// The "df1" console commands: the shared counters and the instance size.

#include "board/df1/df1.h"
#include "board/df1/df1_private.h"
#include "framework/mop/mop.h"

namespace {

// Message class that every line these commands print is sent under.
constexpr u16 DF1MOP_CLASS = 1;
// Timeout handed to MOP_CommandRun by both DF1 commands; MOP_CommandRun decides what unit it is
// in.
constexpr u16 DF1MOP_TIMEOUT = 5;

// Prints a version line, then one line per counter in the order of the table below, then a closing
// newline.
u16 DF1MOP_Diag(MopCmdContext context) {
    return MOP_CommandRun(
        context, "df1 diag",
        [](MopCmdContext context) -> u16 {
            // The counters are read through a reference, one per printed line, so they are not
            // copied as a set before printing.
            const Df1Counters& c = g_df1_counters;
            // Each format string is paired with its counter, and the counter is widened to
            // unsigned long at print time so it matches the %lu conversion.
            const struct {
                const char* format;
                u32 value;
            } lines[] = {
                {"\nBad DLE xxx sequence: %lu", c.bad_dle},
                {"\nRx Buffer Overflow:   %lu", c.rx_overflow},
                {"\nRx NAK Count:         %lu", c.rx_nak},
                {"\nTx NAK Count:         %lu", c.tx_nak},
                {"\nTx ENQ Count:         %lu", c.tx_enq},
                {"\nRx ENQ Count:         %lu", c.rx_enq},
                {"\nRx Bad CRC Count:     %lu", c.rx_bad_crc},
                {"\nACK Timeout Count:    %lu", c.ack_timeout},
                {"\nTx Failure Count:     %lu", c.tx_failure},
                {"\nRx Spurious Count:    %lu", c.rx_spurious},
                {"\nRx Buffer Busy Count: %lu", c.rx_buffer_busy},
            };
            MOP_Printf(context, DF1MOP_CLASS, "\nDF1 Subsystem Version %d.%02d", 1, 19);
            for (const auto& line : lines) {
                MOP_Printf(context, DF1MOP_CLASS, line.format,
                           static_cast<unsigned long>(line.value));
            }
            MOP_Printf(context, DF1MOP_CLASS, "\n");
            return 0;
        },
        DF1MOP_TIMEOUT);
}

// Reports sizeof(Df1Driver), the number of bytes one driver instance occupies.
u16 DF1MOP_Handle(MopCmdContext context) {
    return MOP_CommandRun(
        context, "df1 handle",
        [](MopCmdContext context) -> u16 {
            MOP_Printf(context, DF1MOP_CLASS, "\nDF1 Handle Structure size is %lu bytes\n",
                       static_cast<unsigned long>(sizeof(Df1Driver)));
            return 0;
        },
        DF1MOP_TIMEOUT);
}

// Short aliases keep the table rows narrow: "handle" needs developer access, and "df1" and "diag"
// need expert access.
constexpr u8 E = MOP_ACCESS_EXPERT;
constexpr u8 D = MOP_ACCESS_DEVELOPER;

// clang-format off
constexpr MopCmdNode DF1MOP_Commands[] = {
    MOP_KEY(1, "df1", E, nullptr, "DF1 Protocol Driver Commands"),
    MOP_KEY(2,   "diag", E, DF1MOP_Diag, "Display Diagnostic Counters"),
    MOP_KEY(2,   "handle", D, DF1MOP_Handle, "Display DF1 Handle Structure Size, in bytes"),
};
// clang-format on

} // namespace

void DF1MOP_Initialize() {
    // The table is passed by its size in bytes, not by its entry count.
    MOP_NodesRegister(DF1MOP_Commands, sizeof DF1MOP_Commands);
}
