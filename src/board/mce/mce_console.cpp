// Main controller board console: "list map", the "mce" board commands, the
// "fw" flash commands (none of which this build can carry out) and "board
// address"; and the hardware-version printer the monitor calls.

#include <iterator>

#include "board/mce/mce.h"
#include "board/mce/mce_private.h"
#include "board/urt/urt.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "framework/prd/prd.h"
#include "host/kernel.h"
#include "product/prdctp/prdctp.h"

namespace {

constexpr u16 MCEMOP_OUTPUT = 2;
// Each command passes one of these timeouts to MOP_CommandRun: the short one for the commands that
// only print or set a rate, 30 for the memory-map listing, and 300 for the flash load and save
// commands.
constexpr u16 MCEMOP_TIMEOUT_SHORT = 5;
constexpr u16 MCEMOP_TIMEOUT_LONG = 30;
constexpr u16 MCEMOP_TIMEOUT_FLASH = 300;

// The memory-map kinds by number, as "list map" prints them.
constexpr const char* MCEMOP_KIND_NAMES[] = {
    "none", "LCAREG", "MCEREG", "NVS", "REG376",
};

// Terminator plugs by terminator type 1, 2, 3.
constexpr const char* MCEMOP_TERM_TEXTS[] = {
    "[x]RIGHT [ ]LEFT (or None)",
    "[x]RIGHT [x]LEFT",
    "[ ]RIGHT [x]LEFT",
};

// Kinds from 5 upward have no entry in the table and print as an empty string instead of reading
// past its end.
const char* MCEMOP_KindName(u16 kind) {
    return kind < std::size(MCEMOP_KIND_NAMES) ? MCEMOP_KIND_NAMES[kind] : "";
}

// Two columns: entry r on the left, entry r + rows on the right. A kind is
// named only where it changes within its column.
u16 MCEMOP_ListMap(MopCmdContext context) {
    return MOP_CommandRun(
        context, "list map",
        [](MopCmdContext context) -> u16 {
            u16 count = 0;
            const MonMemoryMapEntry* map = MCEINIT_MemoryMapGet(&count);
            // The integer halving decides what is listed. With 10 entries there are 5 rows:
            // entries 0-4 on the left and 5-9 on the right. With 9 entries there are 4 rows, so
            // entries 0-7 are printed and entry 8 is never reached.
            const u16 rows = count / 2;
            // The sentinel is not the same as any kind in the map, so the first entry printed in
            // each column always shows its kind name.
            constexpr u32 NO_KIND = 0xFFFFFFFF;
            // Each column keeps its own last kind because the two columns are printed interleaved,
            // one row at a time.
            u32 last_kind[2] = {NO_KIND, NO_KIND};
            MOP_Printf(context, MCEMOP_OUTPUT, "Memory Map:\n\n");
            for (u16 row = 0; row < rows; ++row) {
                // The task yields the processor once per row, so a long listing does not hold it
                // for the whole command.
                NU_Relinquish();
                for (u16 column = 0; column < 2; ++column) {
                    const MonMemoryMapEntry& entry = map[row + column * rows];
                    const char* name = MCEINIT_PeripheralNameGet(entry.peripheral_id);
                    // A kind-none entry is skipped only when it is the very last entry (index
                    // count - 1). With an odd count that index is never visited anyway.
                    if (entry.kind == MCE_MAP_NONE && row + column * rows == count - 1) {
                        continue; // the end marker
                    }
                    // A kind-none entry elsewhere prints only its name, padded to 20 columns. That
                    // is the same width as the 10 + 10 kind and name pair, so the address column
                    // stays aligned.
                    if (entry.kind == MCE_MAP_NONE) {
                        MOP_Printf(context, MCEMOP_OUTPUT, "%-20s", name);
                    } else if (entry.kind == last_kind[column]) {
                        MOP_Printf(context, MCEMOP_OUTPUT, "%-10s%-10s", " ", name);
                    } else {
                        MOP_Printf(context, MCEMOP_OUTPUT, "%-10s%-10s",
                                   MCEMOP_KindName(entry.kind), name);
                    }
                    // The last kind is recorded for kind-none entries too, so the entry after one
                    // of them always names its kind again.
                    last_kind[column] = entry.kind;
                    MOP_Printf(context, MCEMOP_OUTPUT, "%-15p",
                               reinterpret_cast<void*>(entry.base));
                }
                MOP_Printf(context, MCEMOP_OUTPUT, "\n");
            }
            // The closing marker is right-aligned in a 30-column field.
            MOP_Printf(context, MCEMOP_OUTPUT, "%30s\n", "---^");
            return 0;
        },
        MCEMOP_TIMEOUT_LONG);
}

u16 MCEMOP_Version(MopCmdContext context) {
    return MOP_CommandRun(
        context, "mce version",
        [](MopCmdContext context) -> u16 {
            u16 a = 0;
            u16 b = 0;
            // The status is not checked. The word is printed as population option, then PCB
            // version: a revision word of 0x0023 reads "02.03". A population option of 100 or more
            // prints wider than two digits.
            MCE_BoardRevisionGet(&a, &b);
            MOP_Printf(context, MCEMOP_OUTPUT, "\nMCE Board Version is %02d.%02d\n",
                       static_cast<int>(a), static_cast<int>(b));
            return 0;
        },
        MCEMOP_TIMEOUT_SHORT);
}

// A rate of 0 is refused before anything is printed: the UART takes the
// rate as a divisor of its clock.
u16 MCEMOP_Baud(MopCmdContext context) {
    return MOP_CommandRun(
        context, "mce baud",
        [](MopCmdContext context) -> u16 {
            // If the argument is not filled in, value stays 0, and the check below then refuses
            // the command. The cast to u32 keeps only the low 32 bits of the argument.
            uword value = 0;
            MOP_ArgGet("baudrate", &value);
            const auto baud = static_cast<u32>(value);
            if (baud == 0) {
                return MOP_Fail("Baud rate 0 is not valid");
            }
            // The notice is sent before the rate changes, so it goes out at the old rate. The
            // status that URT_BaudRateSet returns becomes the command's result.
            MOP_Printf(context, MCEMOP_OUTPUT, "\nChanging Console Baud Rate to %lu\n\n\n",
                       static_cast<unsigned long>(baud));
            return URT_BaudRateSet(MCE_ConsolePortGet(), baud);
        },
        MCEMOP_TIMEOUT_SHORT);
}

u16 MCEMOP_Term(MopCmdContext context) {
    return MOP_CommandRun(
        context, "mce term",
        [](MopCmdContext context) -> u16 {
            // MCE_TermTypeGet only ever stores 1, 2 or 3, so type - 1 indexes one of the three
            // texts. For example, a sense reading of 400 gives type 2, which prints "[x]RIGHT
            // [x]LEFT".
            u16 type = 0;
            MCE_TermTypeGet(&type);
            MOP_Printf(context, MCEMOP_OUTPUT, "\nCAN Bus Terminator Plugs Installed: %s\n",
                       MCEMOP_TERM_TEXTS[type - 1]);
            return 0;
        },
        MCEMOP_TIMEOUT_SHORT);
}

u16 MCEMOP_Irq(MopCmdContext context) {
    return MOP_CommandRun(
        context, "mce irq",
        [](MopCmdContext context) -> u16 {
            MOP_Printf(context, MCEMOP_OUTPUT,
                       "MCE Spurious Interrupt Interarrival Time Statistics\n");
            MOP_Printf(context, MCEMOP_OUTPUT, "\n");
            MOP_Printf(context, MCEMOP_OUTPUT,
                       "      Interrupt          Vector Count   Min     Avg     Max\n");
            MOP_Printf(context, MCEMOP_OUTPUT,
                       "--------------------     ------ ----- ------- ------- -------\n");
            u16 count = 0;
            const MceSpuriousRecord* records = MCEINIT_SpuriousTableGet(&count);
            for (u16 i = 0; i < count; ++i) {
                const MceSpuriousRecord& record = records[i];
                // A record that has never fired is printed with zeros for minimum, average and
                // maximum, which also keeps its sum from being divided by a zero count.
                if (record.count == 0) {
                    MOP_Printf(context, MCEMOP_OUTPUT, "%-20s %5XH %5u       0       0       0\n",
                               record.name, static_cast<unsigned>(record.vector),
                               static_cast<unsigned>(record.count));
                } else {
                    // The average is sum / count in integer division, so a sum of 1000 over 3
                    // arrivals prints 333.
                    MOP_Printf(context, MCEMOP_OUTPUT, "%-20s %5XH %5u %7lu %7lu %7lu\n",
                               record.name, static_cast<unsigned>(record.vector),
                               static_cast<unsigned>(record.count),
                               static_cast<unsigned long>(record.minimum),
                               static_cast<unsigned long>(record.sum / record.count),
                               static_cast<unsigned long>(record.maximum));
                }
            }
            return 0;
        },
        MCEMOP_TIMEOUT_SHORT);
}

u16 MCEMOP_FwDir(MopCmdContext context) {
    return MOP_CommandRun(
        context, "fw dir",
        [](MopCmdContext context) -> u16 {
            // The directory listing reports success even though nothing is listed. The erase
            // commands below return an error code instead.
            MOP_Printf(context, MCEMOP_OUTPUT, "\nFw Dir is not supported under MS C simulation\n");
            return 0;
        },
        MCEMOP_TIMEOUT_SHORT);
}

// This build has no flash driver: the erase commands fail with the code
// that says so.
u16 MCEMOP_FwErasePost(MopCmdContext context) {
    return MOP_CommandRun(
        context, "fw erase post",
        [](MopCmdContext context) -> u16 {
            MOP_Printf(context, MCEMOP_OUTPUT,
                       "\nFw Erase Post is not supported under MS C simulation\n");
            // The command fails with 36504, the code for a flash operation this build cannot
            // perform.
            return MCE_FLASH_NOT_SUPPORTED;
        },
        MCEMOP_TIMEOUT_SHORT);
}

u16 MCEMOP_FwEraseOvwr(MopCmdContext context) {
    return MOP_CommandRun(
        context, "fw erase ovwr",
        [](MopCmdContext context) -> u16 {
            MOP_Printf(context, MCEMOP_OUTPUT,
                       "\nFw Erase Ovwr is not supported under MS C simulation\n");
            return MCE_FLASH_NOT_SUPPORTED;
        },
        MCEMOP_TIMEOUT_SHORT);
}

u16 MCEMOP_FwLoad(MopCmdContext context) {
    return MOP_CommandRun(
        context, "fw load",
        [](MopCmdContext) -> u16 {
            // These commands print through MON_Printf rather than to the command context, and they
            // report success. Their 300 timeout matches the other flash transfers.
            MON_Printf(
                "\nBinary Download of Firmware Modules into Flash not supported under MS C\n");
            return 0;
        },
        MCEMOP_TIMEOUT_FLASH);
}

u16 MCEMOP_FwLoadSat(MopCmdContext context) {
    return MOP_CommandRun(
        context, "fw load sat",
        [](MopCmdContext) -> u16 {
            MON_Printf(
                "\nBinary Download of Firmware Modules to Satellite Boards not supported under "
                "MS C\n");
            return 0;
        },
        MCEMOP_TIMEOUT_FLASH);
}

u16 MCEMOP_FwSave(MopCmdContext context) {
    return MOP_CommandRun(
        context, "fw save",
        [](MopCmdContext) -> u16 {
            MON_Printf("\nBinary Upload of Firmware Modules not supported under MS C\n");
            return 0;
        },
        MCEMOP_TIMEOUT_FLASH);
}

u16 MCEMOP_BoardAddress(MopCmdContext context) {
    return MOP_CommandRun(
        context, "board address",
        [](MopCmdContext context) -> u16 {
            u16 first = 0;
            u16 second = 0;
            u16 third = 0;
            // The status is not checked. If the call leaves the three parts unset, their zero
            // initialisers print "0.0.0".
            PRD_BoardAddressGet(&first, &second, &third);
            MOP_Printf(context, MCEMOP_OUTPUT, "Board address = %u.%u.%u\n",
                       static_cast<unsigned>(first), static_cast<unsigned>(second),
                       static_cast<unsigned>(third));
            return 0;
        },
        MCEMOP_TIMEOUT_SHORT);
}

// Every command is open at the field access level except "list map", which needs the expert level.
// A node whose handler is nullptr only groups the nodes below it, and the level number sets its
// depth in the tree.
constexpr u8 F = MOP_ACCESS_FIELD;
constexpr u8 E = MOP_ACCESS_EXPERT;

// clang-format off
constexpr MopCmdNode MCEMOP_Commands[] = {
    MOP_KEY(1, "list", F, nullptr, "Display system information listings"),
    MOP_KEY(2,   "map", E, MCEMOP_ListMap, "Display the system memory map"),
    MOP_KEY(1, "mce", F, nullptr, "MCE Board commands"),
    MOP_KEY(2,   "version", F, MCEMOP_Version, "Display MCE board's hardware version number"),
    MOP_KEY(2,   "baud", F, nullptr, "Change MCE diagnostic serial port baud rate"),
    MOP_ARG(3,     "baudrate", MOP_UNSIGNED_INTEGER, F, MCEMOP_Baud, "Serial port baud rate"),
    MOP_KEY(2,   "term", F, MCEMOP_Term, "Read the status of the MCE's CAN Bus Terminating Plugs"),
    MOP_KEY(2,   "irq", F, MCEMOP_Irq, "Display current statistics on spurious and unexpected interrupts"),
    MOP_KEY(1, "fw", F, nullptr, "Firmware (flash) display/load/save commands"),
    MOP_KEY(2,   "dir", F, MCEMOP_FwDir, "Display Firmware Directory contents"),
    MOP_KEY(2,   "erase", F, nullptr, "Earse Firmware components from flash"),
    MOP_KEY(3,     "post", F, MCEMOP_FwErasePost, "Erase post code image from flash"),
    MOP_KEY(3,     "ovwr", F, MCEMOP_FwEraseOvwr, "Erase ovwr data image from flash"),
    MOP_KEY(2,   "load", F, nullptr, "Load Firmware/Xilinx images into flash"),
    MOP_KEY(3,     "boot", F, MCEMOP_FwLoad, "Load boot code image into flash"),
    MOP_KEY(4,       "sat", F, MCEMOP_FwLoadSat, "Load boot code image into SCON board flash"),
    MOP_KEY(3,     "main", F, MCEMOP_FwLoad, "Load main code image into flash"),
    MOP_KEY(4,       "sat", F, MCEMOP_FwLoadSat, "Load main code image into SCON board flash"),
    MOP_KEY(3,     "lca", F, MCEMOP_FwLoad, "Load Xilinx code image into flash"),
    MOP_KEY(3,     "post", F, MCEMOP_FwLoad, "Load Post code image into flash"),
    MOP_KEY(3,     "nvs", F, nullptr, "Load NVS parameter image into flash|bbram"),
    MOP_KEY(4,       "flash", F, MCEMOP_FwLoad, "Load NVS parameter image into flash"),
    MOP_KEY(4,       "ram", F, MCEMOP_FwLoad, "Load NVS parameter image into BBRam"),
    MOP_KEY(2,   "save", F, nullptr, "Save Firmware/Xilinx images from flash"),
    MOP_KEY(3,     "nvs", F, nullptr, "Save NVS parameter image from flash|bbram"),
    MOP_KEY(4,       "flash", F, MCEMOP_FwSave, "Save NVS parameter image from flash"),
    MOP_KEY(4,       "ram", F, MCEMOP_FwSave, "Save NVS parameter image from BBRam"),
    MOP_KEY(1, "board", F, nullptr, "Mce Board Commands"),
    MOP_KEY(2,   "address", F, MCEMOP_BoardAddress, "Display MCE Board (RTL) Address"),
};
// clang-format on
static_assert(std::size(MCEMOP_Commands) == 29);

} // namespace

void MCEMOP_Initialize() {
    // The table is passed with its size in bytes, not its count. The static_assert fixes that
    // count at 29 nodes.
    MOP_NodesRegister(MCEMOP_Commands, sizeof MCEMOP_Commands);
}

// The board part of the version listing: the identity record when there is
// one, then the PCB version and population option.
void MCEMOP_HardwareVersionPrint(MopCmdContext context) {
    // The identity line appears only when PRD_HardwareInfoGet returns 0. Otherwise only the two
    // PCB lines are printed.
    PRD_HardwareInfo info{};
    if (PRD_HardwareInfoGet(&info) == 0) {
        MOP_Printf(context, MCEMOP_OUTPUT, "HW: %s (%s)\n", info.banner, info.code);
    }
    u16 a = 0;
    u16 b = 0;
    MCE_BoardRevisionGet(&a, &b);
    // The order here is the reverse of "mce version": the low nibble b is printed as the PCB
    // version first, then a as the population option.
    MOP_Printf(context, MCEMOP_OUTPUT,
               "    MCE PCB Version is %02d\n    MCE PCB Population Option Number %02d.\n",
               static_cast<int>(b), static_cast<int>(a));
}
