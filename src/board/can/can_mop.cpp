// The "can" console commands: counters, buffers and registers of the TouCAN
// module, and a receive-only watch mode for diagnosis.

#include <cstdio>

#include "board/can/can.h"
#include "board/can/can_private.h"
#include "board/mce/mce.h"
#include "board/urt/urt.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"

namespace {

// Provides the "can" console commands for the TouCAN module: three of them print the driver's
// diagnostic counters, each message buffer's contents, or the raw register values, each run
// through MOP_CommandRun as a lambda that returns 0. The watch command instead takes the module
// over: CANMOP_WatchConfigure halts it, turns its interrupts off, opens every acceptance mask and
// arms every buffer for reception. CANMOP_WatchPass is then polled once per tick to print and
// re-arm each filled buffer, until a console key is hit and the module is halted again. The
// command table reaches the monitor only after CANMOP_Initialize has run.
constexpr u16 CANMOP_CLASS = 1;
// Passed as the time-out argument of every command in this file.
constexpr u16 CANMOP_TIMEOUT = 5;
// Baud rate used only when watch output goes to a port other than the console.
constexpr u32 CANMOP_WATCH_BAUD = 57600;
// Cleared in CANMCR when watch mode is set up.
constexpr u16 CANMOP_MCR_BIT10 = 0x0400;
// Set while the buffers and masks are rewritten, cleared to let the module run, and set again when
// watch mode ends.
constexpr u16 CANMOP_MCR_HALT = 0x1000;
// These CANICR bits are cleared when watch mode is set up.
constexpr u16 CANMOP_ICR_LEVEL = 0x0700;
// These CANCTRL0 bits are cleared when watch mode is set up.
constexpr u8 CANMOP_CTRL0_INTERRUPTS = 0xC0;

// Widens a u32 to unsigned long, because the %lu and %lX conversions of the printf-style calls
// read an unsigned long from the argument list.
unsigned long CANMOP_Ul(u32 value) {
    return static_cast<unsigned long>(value);
}

// Takes one snapshot of the counters into a local, then prints them two to a line.
u16 CANMOP_Diag(MopCmdContext context) {
    return MOP_CommandRun(
        context, "can diag",
        [](MopCmdContext context) -> u16 {
            CanDiagCounters c{};
            CAN_DiagCountersGet(&c, 0);
            MOP_Printf(context, CANMOP_CLASS, "\nTouCAN Controller Diagnostics:");
            MOP_Printf(context, CANMOP_CLASS, "\nError   Interrupts:%10lu MB OVER Errors:    %10lu",
                       CANMOP_Ul(c.error), CANMOP_Ul(c.mb_overrun));
            MOP_Printf(context, CANMOP_CLASS, "\nBus Off Interrupts:%10lu Wake Up Interrupts:%10lu",
                       CANMOP_Ul(c.bus_off), CANMOP_Ul(c.wake_up));
            MOP_Printf(context, CANMOP_CLASS, "\nACK     Errors:    %10lu CRC     Errors:    %10lu",
                       CANMOP_Ul(c.ack), CANMOP_Ul(c.crc));
            MOP_Printf(context, CANMOP_CLASS, "\nFORM    Errors:    %10lu STUFF   Errors:    %10lu",
                       CANMOP_Ul(c.form), CANMOP_Ul(c.stuff));
            MOP_Printf(context, CANMOP_CLASS, "\nTX Warn Errors:    %10lu RX Warn Errors:    %10lu",
                       CANMOP_Ul(c.tx_warning), CANMOP_Ul(c.rx_warning));
            // Prints buffers b and b+1 on each line, so CAN_BUFFERS is taken to be even.
            for (int b = 0; b < CAN_BUFFERS; b += 2) {
                MOP_Printf(context, CANMOP_CLASS,
                           "\nMB%2d    Interrupts:%10lu MB%2d    Interrupts:%10lu", b,
                           CANMOP_Ul(c.buffer[b]), b + 1, CANMOP_Ul(c.buffer[b + 1]));
            }
            MOP_Printf(context, CANMOP_CLASS, "\n");
            return 0;
        },
        CANMOP_TIMEOUT);
}

// Decodes each buffer's control word and identifier straight from the module's registers, not from
// the driver's frame copies.
u16 CANMOP_Buffers(MopCmdContext context) {
    return MOP_CommandRun(
        context, "can buf",
        [](MopCmdContext context) -> u16 {
            MOP_Printf(context, CANMOP_CLASS, "\nTouCAN Controller Message Buffers:");
            for (u16 b = 0; b < CAN_BUFFERS; ++b) {
                char line[128];
                const u16 control = CAN_Read16(CAN_MbOffset(b, CAN_MB_CONTROL));
                const u16 high = CAN_Read16(CAN_MbOffset(b, CAN_MB_ID_HIGH));
                const u16 low = CAN_Read16(CAN_MbOffset(b, CAN_MB_ID_LOW));
                u16 id_length = 0;
                const u32 id = CAN_IdDecode(high, low, &id_length);
                // The control word holds CODE in bits 7..4 and LEN in bits 3..0: for example,
                // 0x0048 prints as CODE:4 LEN:8, and CODE 4 is CAN_CODE_RX_EMPTY. snprintf returns
                // the length it wrote, and n keeps a running total of it, so each later call
                // appends at line + n.
                int n = std::snprintf(line, sizeof line, "\nMB%2d> CODE:%1d LEN:%1d", b,
                                      (control >> 4) & 0xF, control & 0xF);
                // The 29Bit or 11Bit label follows the length reported by CAN_IdDecode. The
                // identifier itself is printed as eight hex digits in both cases.
                n += std::snprintf(line + n, sizeof line - n,
                                   id_length == CAN_ID_EXTENDED ? " 29Bit ID: %08lX"
                                                                : " 11Bit ID: %08lX",
                                   CANMOP_Ul(id));
                n += std::snprintf(line + n, sizeof line - n, " DATA: ");
                // Prints all CAN_DATA_MAX data bytes whatever LEN says, so bytes past LEN show
                // whatever the buffer holds.
                for (u16 i = 0; i < CAN_DATA_MAX; ++i) {
                    n += std::snprintf(line + n, sizeof line - n, "%02X ",
                                       CAN_Read8(CAN_MbOffset(b, CAN_MB_DATA + i)));
                }
                MOP_Printf(context, CANMOP_CLASS, "%s", line);
            }
            MOP_Printf(context, CANMOP_CLASS, "\n");
            return 0;
        },
        CANMOP_TIMEOUT);
}

// Prints each register once, 16-bit ones as four hex digits and 8-bit ones as two.
u16 CANMOP_Registers(MopCmdContext context) {
    return MOP_CommandRun(
        context, "can reg",
        [](MopCmdContext context) -> u16 {
            MOP_Printf(context, CANMOP_CLASS, "\nTouCAN Controller Registers:");
            MOP_Printf(context, CANMOP_CLASS, "\nCANMCR:   %04X  CANTCR:    %04X  CANICR:   %04X",
                       CAN_Read16(CAN_CANMCR), CAN_Read16(CAN_CANTCR), CAN_Read16(CAN_CANICR));
            MOP_Printf(context, CANMOP_CLASS,
                       "\nCANCTRL0:   %02X  CANCTRL1:    %02X  CANCTRL2:   %02X",
                       CAN_Read8(CAN_CANCTRL0), CAN_Read8(CAN_CANCTRL1), CAN_Read8(CAN_CANCTRL2));
            MOP_Printf(context, CANMOP_CLASS, "\nPRESDIV:    %02X  TIMER:     %04X",
                       CAN_Read8(CAN_PRESDIV), CAN_Read16(CAN_TIMER));
            MOP_Printf(context, CANMOP_CLASS, "\nRXGMSKHI: %04X  RXGMSKLO:  %04X",
                       CAN_Read16(CAN_RXGMSKHI), CAN_Read16(CAN_RXGMSKLO));
            MOP_Printf(context, CANMOP_CLASS, "\nRX14MSKHI:%04X  RX14MSKLO: %04X",
                       CAN_Read16(CAN_RX14MSKHI), CAN_Read16(CAN_RX14MSKLO));
            MOP_Printf(context, CANMOP_CLASS, "\nRX15MSKHI:%04X  RX15MSKLO: %04X",
                       CAN_Read16(CAN_RX15MSKHI), CAN_Read16(CAN_RX15MSKLO));
            MOP_Printf(context, CANMOP_CLASS, "\nESTAT:    %04X  IMASK:     %04X  IFLAG:    %04X",
                       CAN_Read16(CAN_ESTAT), CAN_Read16(CAN_IMASK), CAN_Read16(CAN_IFLAG));
            MOP_Printf(context, CANMOP_CLASS, "\nRXECTR:     %02X  TXECTR:      %02X",
                       CAN_Read8(CAN_RXECTR), CAN_Read8(CAN_TXECTR));
            MOP_Printf(context, CANMOP_CLASS, "\n");
            return 0;
        },
        CANMOP_TIMEOUT);
}

// Takes the module away from its users: no interrupts, every buffer
// receiving any extended identifier.
void CANMOP_WatchConfigure() {
    // Reads CANMCR first so that its other bits keep their values, then sets HALT and clears bit
    // 10 in a single write. The module stays halted until the buffers have been rewritten.
    CAN_Write16(CAN_CANMCR,
                static_cast<u16>((CAN_Read16(CAN_CANMCR) | CANMOP_MCR_HALT) & ~CANMOP_MCR_BIT10));
    CAN_Write16(CAN_CANICR, static_cast<u16>(CAN_Read16(CAN_CANICR) & ~CANMOP_ICR_LEVEL));
    CAN_Write8(CAN_CANCTRL0, static_cast<u8>(CAN_Read8(CAN_CANCTRL0) & ~CANMOP_CTRL0_INTERRUPTS));
    // With every buffer interrupt masked, the receive flags are left for CANMOP_WatchPass to poll.
    CAN_Write16(CAN_IMASK, 0);
    // The value is not used: only the read itself takes place here.
    CAN_Read16(CAN_ESTAT);
    // Zeroes each 16-bit register from RXGMSKHI through RX15MSKLO. This relies on the global,
    // buffer-14 and buffer-15 mask registers lying next to each other in that offset order.
    for (u32 offset = CAN_RXGMSKHI; offset <= CAN_RX15MSKLO; offset += 2) {
        CAN_Write16(offset, 0);
    }
    // Each buffer is first made inactive with a zero control word, then given an identifier with
    // only the CAN_MB_IDE bit set, and only then armed as an empty receiver, so no buffer is armed
    // before its identifier is in place.
    for (u16 b = 0; b < CAN_BUFFERS; ++b) {
        CAN_Write16(CAN_MbOffset(b, CAN_MB_CONTROL), 0);
        CAN_Write16(CAN_MbOffset(b, CAN_MB_ID_HIGH), 0x0008);
        CAN_Write16(CAN_MbOffset(b, CAN_MB_ID_LOW), 0);
        CAN_Write16(CAN_MbOffset(b, CAN_MB_CONTROL), CAN_CODE_RX_EMPTY);
    }
    // Clearing HALT is the point at which the module starts receiving.
    CAN_Write16(CAN_CANMCR, static_cast<u16>(CAN_Read16(CAN_CANMCR) & ~CANMOP_MCR_HALT));
}

// Writes every received frame to the port: identifier, data bytes, line feed.
void CANMOP_WatchPass(u32 port) {
    // IFLAG is sampled once per pass, so a buffer that fills after this read is printed on the
    // next pass.
    const u16 flags = CAN_Read16(CAN_IFLAG);
    for (u16 b = 0; b < CAN_BUFFERS; ++b) {
        // Bit b of IFLAG belongs to buffer b.
        if ((flags & (1u << b)) == 0) {
            continue;
        }
        char line[48];
        u16 id_length = 0;
        const u32 id = CAN_IdDecode(CAN_Read16(CAN_MbOffset(b, CAN_MB_ID_HIGH)),
                                    CAN_Read16(CAN_MbOffset(b, CAN_MB_ID_LOW)), &id_length);
        // The identifier is always eight hex digits and is followed by the data with no separator.
        // For example, identifier 0x18FF0010 with data 01 02 prints as "18FF00100102".
        int n = std::snprintf(line, sizeof line, "%08lX", CANMOP_Ul(id));
        // LEN is four bits wide and can exceed CAN_DATA_MAX, so the loop below stops at whichever
        // limit is smaller.
        const u16 length = CAN_Read16(CAN_MbOffset(b, CAN_MB_CONTROL)) & 0xF;
        for (u16 i = 0; i < length && i < CAN_DATA_MAX; ++i) {
            n += std::snprintf(line + n, sizeof line - n, "%02X",
                               CAN_Read8(CAN_MbOffset(b, CAN_MB_DATA + i)));
        }
        std::snprintf(line + n, sizeof line - n, "\n");
        URT_StringPut(port, line);
        // IFLAG is read again here, so flags raised since the start of the pass are written back
        // unchanged and only bit b is cleared. The buffer is then re-armed as an empty receiver.
        CAN_Write16(CAN_IFLAG, static_cast<u16>(CAN_Read16(CAN_IFLAG) & ~(1u << b)));
        CAN_Write16(CAN_MbOffset(b, CAN_MB_CONTROL), CAN_CODE_RX_EMPTY);
    }
    // The value is not used: only the read itself takes place here.
    CAN_Read16(CAN_TIMER);
}

// Unlike the other commands, this one brackets its own work with MOP_CommandBegin and
// MOP_CommandComplete, and it blocks in its polling loop until a key is hit.
u16 CANMOP_Watch(MopCmdContext context) {
    MOP_CommandBegin(context, "can watch", CANMOP_TIMEOUT, 0);
    // The optional "port" argument selects the output port and falls back to the console port. The
    // console is never opened or closed here.
    const u32 port = static_cast<u32>(MOP_ArgValueOr("port", MCE_ConsolePortGet()));
    const bool console = (port & URT_CONSOLE_BIT) != 0;
    // If a non-console port fails to open, the command ends before the module is touched.
    if (!console && URT_PortOpen(port, CANMOP_WATCH_BAUD, 0, 0, 0) != 0) {
        MOP_Printf(context, CANMOP_CLASS, "\nFailure opening serial port for output\n");
        MOP_ErrorPrint(context, "bad serial port spec.");
        return MOP_CommandComplete(context, 0);
    }
    CANMOP_WatchConfigure();
    MOP_Printf(context, CANMOP_CLASS, "\nCAN Controller now in Rx only WATCH mode");
    MOP_Printf(context, CANMOP_CLASS, "\nPress any key to exit\n");
    // One pass a tick until a key is hit on the console.
    while (MON_KeyHit() == 0) {
        CANMOP_WatchPass(port);
        // Sleeps one kernel tick between passes.
        NU_Sleep(1);
    }
    if (!console) {
        URT_PortClose(port);
    }
    // The module is left halted with the watch configuration in place. Nothing here restores the
    // interrupts, masks or buffers that were set up before watch mode.
    CAN_Write16(CAN_CANMCR, CAN_Read16(CAN_CANMCR) | CANMOP_MCR_HALT);
    MOP_Printf(context, CANMOP_CLASS, "\nExiting CAN Watch mode - CAN controller is disabled\n");
    return MOP_CommandComplete(context, 0);
}

// Short names for the access levels, used in the command table below.
constexpr u8 E = MOP_ACCESS_EXPERT;
constexpr u8 D = MOP_ACCESS_DEVELOPER;

// clang-format off
constexpr MopCmdNode CANMOP_Commands[] = {
    MOP_KEY(1, "can", E, nullptr, "CAN Controller Diag Commands"),
    MOP_KEY(2,   "diag", E, CANMOP_Diag, "Display CAN controller Diagnostic Counters"),
    MOP_KEY(2,   "buf", D, CANMOP_Buffers, "Display CAN controller Buffer status"),
    MOP_KEY(2,   "reg", D, CANMOP_Registers, "Display CAN controller h/w registers"),
    MOP_KEY(2,   "watch", D, CANMOP_Watch, "Display raw CAN packets (Rx only mode)"),
    MOP_ARG(3,     "port", MOP_INTEGER_16, D, CANMOP_Watch, "URT Serial Port number (handle)", MOP_OPTIONAL),
};
// clang-format on

} // namespace

// The table's size is passed in bytes, not as a count of nodes.
void CANMOP_Initialize() {
    MOP_NodesRegister(CANMOP_Commands, sizeof CANMOP_Commands);
}
