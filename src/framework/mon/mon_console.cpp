// The monitor's console block: reset, the serial number and version
// listings, the history log, command-line options, scripts and peripheral
// register access by name.

#include <cstdio>
#include <cstring>
#include <iterator>

#include "board/mce/mce.h"
#include "framework/mon/mon.h"
#include "framework/mon/mon_private.h"
#include "framework/mop/mop.h"
#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"
#include "host/memory.h"

namespace {

// Output class passed with every MOP_Printf call in this file.
constexpr u16 MONMOP_CLASS = 2;
constexpr u16 MONMOP_RESTART_CODE = 4;
// Timeout handed to MOP_CommandRun for "list version" and "list version all"; "list serial" and
// "history" pass none.
constexpr u16 MONMOP_VERSION_TIMEOUT = 30;
// The longer timeout for "list version version", which also fetches, sorts and prints every
// registered subsystem.
constexpr u16 MONMOP_SUBSYSTEM_TIMEOUT = 45;
constexpr char MONMOP_BASELINE[] = "Baseline #3037 - Mar 15 2004";
constexpr char MONMOP_RULE[] = "-----------------------------------------------------\n";
// Size of both the token buffer and the value buffer in MONMOP_Option.
constexpr u16 MONMOP_OPTION_BYTES = 80;
constexpr u16 MONMOP_MAP_NAME_BYTES = 64; // up to 63 characters
// MONMOP_HistoryRead returns this once nothing is left; the display loop stops on any non-zero
// result.
constexpr u16 MONMOP_HISTORY_EMPTY = 34101;
// Capacity of the ring; the read index wraps modulo this value.
constexpr u32 MONMOP_HISTORY_ENTRIES = 150;

// ---- History table
// -------------------------------------------------------------------------------

struct MonHistoryEntry {
    // Only the pointer is stored, and the display prints it with %-17s.
    const char* file;
    // Printed with %s and %-8s, so the array must hold a terminated string.
    char task[9];
    char type[5];
    u32 line;
    // The display splits this into seconds, milliseconds and microseconds: 12345678 prints as
    // 0012:345:678.
    u32 time_usec;
};

// A ring of entries: the unread ones start at read and run on for count slots, wrapping past the
// last slot.
struct MonHistory {
    MonHistoryEntry entries[MONMOP_HISTORY_ENTRIES];
    u32 read;  // the next entry to read
    u32 count; // entries not read yet
    // Printed by MONMOP_HistoryStatePrint, set by "history logging" and cleared by "history
    // display".
    bool on;
};

// A namespace-scope object is zero-initialized, so the ring starts empty at slot 0 with logging
// off.
MonHistory g_history;

// Takes the oldest entry out of the table; 34101 when it is empty.
u16 MONMOP_HistoryRead(MonHistoryEntry* entry) {
    // Reading removes the entry. With read 149 and count 2, entry 149 is copied, read wraps to 0
    // and count drops to 1.
    if (g_history.count == 0) {
        return MONMOP_HISTORY_EMPTY;
    }
    *entry = g_history.entries[g_history.read];
    g_history.read = (g_history.read + 1) % MONMOP_HISTORY_ENTRIES;
    --g_history.count;
    return 0;
}

void MONMOP_HistoryStatePrint(MopCmdContext context) {
    // The "en" or "dis" prefix is joined to "abled" in the format.
    MOP_Printf(context, MONMOP_CLASS, "History logging is %sabled\n\n",
               g_history.on ? "en" : "dis");
}

// ---- Reset
// ---------------------------------------------------------------------------------------

// Writes the restart code; a kind of 0, 1 or 2 then ends the firmware.
u16 MONMOP_Reset(MopCmdContext context, const char* command, s32 kind) {
    // The restart code is written for every kind. Only a kind of 0 or more reaches
    // MCE_FirmwareTerminate, so partial and cold (both -1) only set the code and then complete,
    // differing solely in command text.
    MOP_CommandBegin(context, command, 0, 0);
    MCE_RestartCodeSet(MONMOP_RESTART_CODE);
    if (kind >= 0) {
        MCE_FirmwareTerminate(static_cast<u16>(kind));
    }
    return MOP_CommandComplete(context, 0);
}

u16 MONMOP_ResetRun(MopCmdContext c) {
    return MONMOP_Reset(c, "reset", 0);
}
u16 MONMOP_ResetBoot(MopCmdContext c) {
    return MONMOP_Reset(c, "reset", 1);
}
u16 MONMOP_ResetBbr(MopCmdContext c) {
    return MONMOP_Reset(c, "reset bbr", 2);
}
u16 MONMOP_ResetPartial(MopCmdContext c) {
    return MONMOP_Reset(c, "reset partial", -1);
}
u16 MONMOP_ResetCold(MopCmdContext c) {
    return MONMOP_Reset(c, "reset cold", -1);
}

// ---- Listings
// ------------------------------------------------------------------------------------

void MONMOP_SerialPrint(MopCmdContext context) {
    // If PRD_SerialNumberGet leaves the pointer null, or the string is empty, the "Not Available"
    // line is printed instead.
    char* serial = nullptr;
    PRD_SerialNumberGet(&serial);
    if (serial != nullptr && serial[0] != '\0') {
        MOP_Printf(context, MONMOP_CLASS, "Machine Serial Number: %s\n", serial);
    } else {
        MOP_Printf(context, MONMOP_CLASS, "Machine Serial Number: **Not Available**\n");
    }
}

void MONMOP_VersionCommonPrint(MopCmdContext context) {
    MOP_Printf(context, MONMOP_CLASS, "Version Information:\n");
    MOP_Printf(context, MONMOP_CLASS, MONMOP_RULE);

    // Zero-initialized; on a non-zero return the whole firmware block is replaced by a single
    // line.
    PRD_FirmwareInfo firmware{};
    if (PRD_FirmwareInfoGet(&firmware) != 0) {
        MOP_Printf(context, MONMOP_CLASS,
                   "Firmware Version information has not been registered.\n");
    } else {
        MOP_Printf(context, MONMOP_CLASS, "FW: %s %s\n", firmware.part_number,
                   firmware.build_stamp);
        // A non-zero value is shown as a five-digit build number, so 42 prints as "Build No:
        // 00042"; zero omits it.
        if (firmware.reserved != 0) {
            MOP_Printf(context, MONMOP_CLASS, "    Version: %d.%02d.%02d Build No: %05u\n",
                       firmware.major, firmware.minor, firmware.revision, firmware.reserved);
        } else {
            MOP_Printf(context, MONMOP_CLASS, "    Version: %d.%02d.%02d\n", firmware.major,
                       firmware.minor, firmware.revision);
        }
        MOP_Printf(context, MONMOP_CLASS, "    Built using %s\n", MONMOP_BASELINE);
    }

    PRD_HardwareInfo hardware{};
    if (PRD_HardwareInfoGet(&hardware) != 0) {
        MOP_Printf(context, MONMOP_CLASS,
                   "Hardware Version information has not been registered.\n");
    } else if (MONCMD_HardwarePrinter() != nullptr) {
        MONCMD_HardwarePrinter()(context);
    } else {
        MOP_Printf(context, MONMOP_CLASS, "HW: %s (%s)\n", hardware.code, hardware.banner);
        MOP_Printf(context, MONMOP_CLASS, "    Version: %d.%02d\n", hardware.major, hardware.minor);
    }

    // Both version queries share these variables. A failed image-version query still prints a
    // line, while a failed OVWR query prints nothing.
    u16 major = 0;
    u16 minor = 0;
    if (MCE_LcaImageVersionGet(&major, &minor) == 0) {
        MOP_Printf(context, MONMOP_CLASS, "Xilinx Version: %d.%02d\n", major, minor);
    } else {
        MOP_Printf(context, MONMOP_CLASS, "Xilinx Version: Unknown or n/a\n");
    }
    if (MCE_OvwrVersionGet(&major, &minor) == 0) {
        MOP_Printf(context, MONMOP_CLASS, "OVWR File Version: %d.%02d\n", major, minor);
    }
    // Every version listing ends with the serial number line.
    MONMOP_SerialPrint(context);
}

// Index plus one gives the month number, so "Jan" is 1 and "Dec" is 12.
constexpr const char* MONMOP_MONTHS[] = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

// The sort key of a banner that starts with a date such as "26-Nov-2003":
// year, month number, day. A banner without such a date sorts first.
u32 MONMOP_BannerDate(const char* banner) {
    // %3c reads exactly three characters and writes no terminator; the zeroed fourth byte keeps
    // month a string.
    unsigned day = 0;
    unsigned year = 0;
    char month[4] = {};
    if (banner == nullptr || std::sscanf(banner, "%2u-%3c-%4u", &day, month, &year) != 3) {
        return 0;
    }
    u32 number = 0;
    // The names are distinct, so at most one matches. An unknown name leaves the month at 0 but
    // still yields a non-zero key.
    for (u32 i = 0; i < std::size(MONMOP_MONTHS); ++i) {
        if (std::strncmp(month, MONMOP_MONTHS[i], 3) == 0) {
            number = i + 1;
        }
    }
    // Day is below 100 and month times 100 is below 1300, so keys compare by year, then month,
    // then day. Day 7 of Feb in year 1999 gives 19990207.
    return year * 10000 + number * 100 + day;
}

// True when subsystem `a` belongs after subsystem `b` in the chosen order.
bool MONMOP_After(const SubsystemInfo& a, const SubsystemInfo& b, char order) {
    // Any non-zero order other than 'd' falls through to comparing codes with strcmp.
    if (order == 'd') {
        return MONMOP_BannerDate(a.banner) > MONMOP_BannerDate(b.banner);
    }
    return std::strcmp(a.code, b.code) > 0;
}

// Positions are 1-based. A failed lookup leaves the returned record zero-initialized.
SubsystemInfo MONMOP_Subsystem(u16 position) {
    SubsystemInfo info{};
    PRD_SubsystemGetByIndex(position, &info);
    return info;
}

// One line per registered subsystem, in registry order or sorted ('d' by
// banner date, 's' by code) through a work array of positions.
void MONMOP_SubsystemsPrint(MopCmdContext context, char order) {
    // With no subsystems, only the rule and a blank line are printed.
    u16 count = 0;
    PRD_SubsystemCountGet(&count);
    MOP_Printf(context, MONMOP_CLASS, MONMOP_RULE);
    if (count == 0) {
        MOP_Printf(context, MONMOP_CLASS, "\n");
        return;
    }
    void* block = nullptr;
    // A work array of count u16 positions, freed once printing ends.
    UTL_BufferAlloc(&block, count * sizeof(u16), -1);
    auto* positions = static_cast<u16*>(block);
    for (u16 i = 0; i < count; ++i) {
        // Positions start in registry order, 1 through count.
        positions[i] = static_cast<u16>(i + 1);
    }
    if (order != 0) {
        // Bubble sort over positions only: each pass moves the greatest remaining key to the end.
        // Records are re-fetched for every comparison, and since only a strict "after" swaps,
        // equal keys keep registry order.
        for (u16 pass = 0; pass + 1 < count; ++pass) {
            for (u16 i = 0; i + 1 < count - pass; ++i) {
                if (MONMOP_After(MONMOP_Subsystem(positions[i]), MONMOP_Subsystem(positions[i + 1]),
                                 order)) {
                    const u16 swap = positions[i];
                    positions[i] = positions[i + 1];
                    positions[i + 1] = swap;
                }
            }
        }
    }
    // Each subsystem is fetched once more, in final order, to print its line.
    for (u16 i = 0; i < count; ++i) {
        const SubsystemInfo info = MONMOP_Subsystem(positions[i]);
        MOP_Printf(context, MONMOP_CLASS, "FW %s Version %d.%02d %s\n", info.code, info.major,
                   info.minor, info.banner);
    }
    UTL_BufferFree(block);
    MOP_Printf(context, MONMOP_CLASS, "\n");
}

u16 MONMOP_ListSerial(MopCmdContext context) {
    return MOP_CommandRun(context, "list serial", [](MopCmdContext c) -> u16 {
        MONMOP_SerialPrint(c);
        return 0;
    });
}

u16 MONMOP_ListVersion(MopCmdContext context) {
    return MOP_CommandRun(
        context, "list version",
        [](MopCmdContext c) -> u16 {
            MONMOP_VersionCommonPrint(c);
            return 0;
        },
        MONMOP_VERSION_TIMEOUT);
}

u16 MONMOP_ListVersionAll(MopCmdContext context) {
    return MOP_CommandRun(
        context, "list version all",
        [](MopCmdContext c) -> u16 {
            MONMOP_VersionCommonPrint(c);
            // The extra printer's output follows the common listing; with none registered, "all"
            // prints the same as "list version".
            if (MONCMD_VersionPrinter() != nullptr) {
                MONCMD_VersionPrinter()(c);
            }
            return 0;
        },
        MONMOP_VERSION_TIMEOUT);
}

u16 MONMOP_ListVersionVersion(MopCmdContext context) {
    return MOP_CommandRun(
        context, "list version version",
        [](MopCmdContext c) -> u16 {
            MONMOP_VersionCommonPrint(c);
            // 'd' is tested first, so when both d and s are given the date order wins.
            const char order = MOP_ArgPresent("d") ? 'd' : MOP_ArgPresent("s") ? 's' : 0;
            MONMOP_SubsystemsPrint(c, order);
            return 0;
        },
        MONMOP_SUBSYSTEM_TIMEOUT);
}

// ---- History
// -------------------------------------------------------------------------------------

u16 MONMOP_History(MopCmdContext context) {
    return MOP_CommandRun(context, "history", [](MopCmdContext c) -> u16 {
        MONMOP_HistoryStatePrint(c);
        return 0;
    });
}

u16 MONMOP_HistoryDisplay(MopCmdContext context) {
    return MOP_CommandRun(context, "history display", [](MopCmdContext c) -> u16 {
        // Logging is switched off before the drain, and reading consumes each entry, so a second
        // display shows no entry read here.
        g_history.on = false;
        MOP_Printf(c, MONMOP_CLASS, "\nEntry Time         File Name         Task     Type  Line\n");
        MOP_Printf(c, MONMOP_CLASS, "      ssss:mmm:uuu                                  Number\n");
        MOP_Printf(c, MONMOP_CLASS, "----- ------------ ----------------- -------- ----- ------\n");
        MonHistoryEntry entry{};
        // Numbering counts printed entries from 1, independent of ring slots.
        for (s32 number = 1; MONMOP_HistoryRead(&entry) == 0; ++number) {
            const u32 t = entry.time_usec;
            MOP_Printf(c, MONMOP_CLASS, "%-5d %04d:%03d:%03d %-17s %-8s %-5s %-6d\n", number,
                       t / 1000000 % 1000000, t / 1000 % 1000, t % 1000, entry.file, entry.task,
                       entry.type, entry.line);
        }
        MOP_Printf(c, MONMOP_CLASS, "End of History List\n\n");
        return 0;
    });
}

u16 MONMOP_HistorySet(MopCmdContext context) {
    return MOP_CommandRun(context, "history", [](MopCmdContext c) -> u16 {
        // An enable/disable argument read as a word; any non-zero value turns logging on.
        uword on = 0;
        MOP_ArgGet("logging", &on);
        g_history.on = on != 0;
        MONMOP_HistoryStatePrint(c);
        return 0;
    });
}

// ---- Options and scripts
// -------------------------------------------------------------------------

u16 MONMOP_Option(MopCmdContext context) {
    // Results go straight to MON_Printf, and the command completes with 0 whatever the lookup
    // returned.
    MOP_CommandBegin(context, "opt", 0, 0);
    char name[MONMOP_OPTION_BYTES] = {};
    char value[MONMOP_OPTION_BYTES] = {};
    MOP_ArgStringGet("OptionToken", name, sizeof name);
    // 0 means found with a value; two named codes cover a missing token and a token without a
    // value.
    const u16 found = NUC_OptionGet(name, value, sizeof value);
    if (found == 0) {
        MON_Printf("Option token found, Value:'%s'\n", value);
    } else if (found == NUC_OPTION_NOT_FOUND) {
        MON_Printf("Option token not found.\n");
    } else if (found == NUC_OPTION_NO_VALUE) {
        MON_Printf("Option token found, but no parameter value specified\n");
    } else {
        // Any other code from NUC_OptionGet lands here.
        MON_Printf("Firmware error detected.\n");
    }
    return MOP_CommandComplete(context, 0);
}

u16 MONMOP_Run(MopCmdContext context) {
    MOP_CommandBegin(context, "run", 0, 0);
    char name[MON_TEXT_BYTES] = {};
    MOP_ArgStringGet("Filename", name, sizeof name);
    // The command completes with 0 straight after the request is passed on.
    MONNT_ScriptRequest(name);
    return MOP_CommandComplete(context, 0);
}

// ---- Peripheral access
// ---------------------------------------------------------------------------

struct MonmopWidth {
    // 1, 2 or 4. Selects the mask, the copy width, the memory access size and the printf variant.
    u32 bytes;
    const char* read_format;
    const char* write_format;
};

// Hex digit counts match the width: 02X, 04X, and 08lX for long words.
constexpr MonmopWidth MONMOP_BYTE = {
    1,
    "Display byte <%s> offset %lX: %s - %02Xh\n",
    "Write byte <%s> offset %lX: address = %sh, byte = %02Xh\n",
};
constexpr MonmopWidth MONMOP_WORD = {
    2,
    "Display word <%s> offset %lX: %s - %04Xh\n",
    "Write word <%s> offset %lX: address = %sh, word = %04Xh\n",
};
constexpr MonmopWidth MONMOP_LONG = {
    4,
    "Display long word <%s> offset %lX: %s - %08lXh\n",
    "Write long word <%s> offset %lX: address = %sh, long word = %08lXh\n",
};

// The byte-order-free value of `bytes` bytes.
u32 MONMOP_ValueOf(const u8* raw, u32 bytes) {
    u8 b = 0;
    u16 w = 0;
    u32 l = 0;
    switch (bytes) {
    case 1:
        std::memcpy(&b, raw, 1);
        return b;
    case 2:
        std::memcpy(&w, raw, 2);
        return w;
    default:
        std::memcpy(&l, raw, 4);
        return l;
    }
}

// One line of a peripheral access: a long word's value is a "%lX" conversion.
void MONMOP_WidthPrint(MopCmdContext context, const char* format, u32 bytes, const char* name,
                       uword offset, const char* address, u32 value) {
    // Only the low 32 bits of the offset are printed, since the formats use %lX.
    const auto offset_value = static_cast<unsigned long>(static_cast<u32>(offset));
    // Long-word formats use %08lX and need an unsigned long; the byte and word formats use %X,
    // which takes the u32 as is.
    if (bytes == 4) {
        MOP_Printf(context, MONMOP_CLASS, format, name, offset_value, address,
                   static_cast<unsigned long>(value));
    } else {
        MOP_Printf(context, MONMOP_CLASS, format, name, offset_value, address, value);
    }
}

// Reads or writes one register of a named peripheral. Addresses are
// pointer-wide on this host, so they are written whole, in 8 digits at
// least. An address the process cannot reach is refused, never touched.
u16 MONMOP_Peripheral(MopCmdContext context, const char* command, const MonmopWidth& width) {
    MOP_CommandBegin(context, command, 0, 0);
    const MonMemoryMapEntry* map = nullptr;
    // A null map means none is defined; count bounds the search below.
    const u16 count = MONCMD_MemoryMapGet(&map);
    if (map == nullptr) {
        MOP_Printf(context, MONMOP_CLASS, "Error: memory map has not been defined\n");
        return MOP_CommandComplete(context, 0);
    }
    char name[MONMOP_MAP_NAME_BYTES] = {};
    MOP_ArgStringGet("map_name", name, sizeof name);
    const MonMemoryMapEntry* entry = nullptr;
    // An exact, case-sensitive search where the first match wins; entries whose peripheral has no
    // registered name are skipped.
    for (u16 i = 0; i < count && entry == nullptr; ++i) {
        const char* registered = MONCMD_PeripheralNameGet(map[i].peripheral_id);
        if (registered != nullptr && std::strcmp(registered, name) == 0) {
            entry = &map[i];
        }
    }
    if (entry == nullptr) {
        MOP_Printf(context, MONMOP_CLASS, "Error: unknown peripheral name: %s\n", name);
        return MOP_CommandComplete(context, 0);
    }
    uword offset = 0;
    MOP_ArgGet("hex_address", &offset);
    // Base 0x4000 with offset 0x10 gives 0x4010, printed as "00004010".
    const uword address = entry->base + offset;
    // %08lX pads to at least eight digits; snprintf truncates anything beyond 23 characters.
    char text[24];
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(address));

    u8 raw[4] = {};
    // A present hex_data selects a write; without it the register is read.
    if (MOP_ArgPresent("hex_data")) {
        uword data = 0;
        MOP_ArgGet("hex_data", &data);
        // Data wider than the access is cut to it: pb with data 1234 writes 34h and prints 34h.
        const u32 value = static_cast<u32>(data) & (width.bytes == 4   ? 0xFFFFFFFFu
                                                    : width.bytes == 2 ? 0xFFFFu
                                                                       : 0xFFu);
        // Narrowing into b or w first lets memcpy take the value's own bytes in host order;
        // copying the first bytes of the u32 directly would give high-order bytes on a big-endian
        // host.
        const u8 b = static_cast<u8>(value);
        const u16 w = static_cast<u16>(value);
        std::memcpy(raw,
                    width.bytes == 1   ? static_cast<const void*>(&b)
                    : width.bytes == 2 ? static_cast<const void*>(&w)
                                       : static_cast<const void*>(&value),
                    width.bytes);
        // A refused write prints an error but still completes with 0.
        if (HOST_MemoryWrite(address, raw, width.bytes)) {
            MONMOP_WidthPrint(context, width.write_format, width.bytes, name, offset, text, value);
        } else {
            MOP_Printf(context, MONMOP_CLASS, "Error: address %sh cannot be written\n", text);
        }
        // A write returns here without reading the register back.
        return MOP_CommandComplete(context, 0);
    }
    if (!HOST_MemoryRead(address, raw, width.bytes)) {
        MOP_Printf(context, MONMOP_CLASS, "Error: address %sh cannot be read\n", text);
        return MOP_CommandComplete(context, 0);
    }
    // Only reached after a successful read, so raw holds width.bytes valid bytes.
    MONMOP_WidthPrint(context, width.read_format, width.bytes, name, offset, text,
                      MONMOP_ValueOf(raw, width.bytes));
    return MOP_CommandComplete(context, 0);
}

u16 MONMOP_PeripheralByte(MopCmdContext c) {
    // The command text follows whether data was given; all three widths share MONMOP_Peripheral.
    return MONMOP_Peripheral(
        c, MOP_ArgPresent("hex_data") ? "pb name address data" : "pb name address", MONMOP_BYTE);
}
u16 MONMOP_PeripheralWord(MopCmdContext c) {
    return MONMOP_Peripheral(
        c, MOP_ArgPresent("hex_data") ? "pw name address data" : "pw name address", MONMOP_WORD);
}
u16 MONMOP_PeripheralLong(MopCmdContext c) {
    return MONMOP_Peripheral(
        c, MOP_ArgPresent("hex_data") ? "pl name address data" : "pl name address", MONMOP_LONG);
}

// clang-format off
constexpr MopCmdNode MONMOP_Commands[] = {
    MOP_KEY(1, "reset", MOP_ACCESS_FIELD, MONMOP_ResetRun, "Reset device"),
    MOP_KEY(2,   "boot", MOP_ACCESS_FIELD, MONMOP_ResetBoot, "Reset device and run boot code"),
    MOP_KEY(2,   "bbr", MOP_ACCESS_FIELD, MONMOP_ResetBbr, "Reset device and run BBR code"),
    MOP_KEY(2,   "partial", MOP_ACCESS_FIELD, MONMOP_ResetPartial, "Partial (warm) device reset"),
    MOP_KEY(2,   "cold", MOP_ACCESS_FIELD, MONMOP_ResetCold, "Full (cold) device reset"),
    MOP_KEY(1, "list", MOP_ACCESS_FIELD, nullptr, "Display system information listings"),
    MOP_KEY(2,   "serial", MOP_ACCESS_FIELD, MONMOP_ListSerial, "Display the machine serial number"),
    MOP_KEY(2,   "version", MOP_ACCESS_FIELD, MONMOP_ListVersion, "Display component versions"),
    MOP_KEY(3,     "version", MOP_ACCESS_DEVELOPER, MONMOP_ListVersionVersion, "Display component and subsystem versions"),
    MOP_KEY(4,       "d", MOP_ACCESS_DEVELOPER, MONMOP_ListVersionVersion, "Display sorted (by date) version info", MOP_OPTIONAL),
    MOP_KEY(4,       "s", MOP_ACCESS_DEVELOPER, MONMOP_ListVersionVersion, "Display sorted (by subsystem) version info", MOP_OPTIONAL),
    MOP_KEY(3,     "all", MOP_ACCESS_FIELD, MONMOP_ListVersionAll, "Display all available component versions", 0, PRD_PlotIdleCheck),
    MOP_KEY(1, "history", MOP_ACCESS_DEVELOPER, MONMOP_History, "Display history status\0History logging commands", MOP_SECOND_HELP),
    MOP_KEY(2,   "display", MOP_ACCESS_DEVELOPER, MONMOP_HistoryDisplay, "Display history log"),
    MOP_ARG(2,   "logging", MOP_ENABLE_DISABLE, MOP_ACCESS_DEVELOPER, MONMOP_HistorySet, "Enable/disable history logging\0Set history logging", MOP_SECOND_HELP),
    MOP_KEY(1, "opt", MOP_ACCESS_FIELD, nullptr, "Display specified command line options\0Display command line options", MOP_SECOND_HELP),
    MOP_ARG(2,   "OptionToken", MOP_STRING, MOP_ACCESS_FIELD, MONMOP_Option, "Option Token"),
    MOP_KEY(1, "run", MOP_ACCESS_FIELD, nullptr, "execute commands from disk file\0Run commands from file", MOP_SECOND_HELP),
    MOP_ARG(2,   "Filename", MOP_STRING, MOP_ACCESS_FIELD, MONMOP_Run, "filename"),
    MOP_KEY(1, "pb", MOP_ACCESS_DEVELOPER, nullptr, "Peripheral Byte Read/Write"),
    MOP_ARG(2,   "map_name", MOP_STRING, MOP_ACCESS_DEVELOPER, nullptr, "peripheral name (see list map)"),
    MOP_ARG(3,     "hex_address", MOP_HEXADECIMAL, MOP_ACCESS_DEVELOPER, MONMOP_PeripheralByte, "peripheral address (in hex)"),
    MOP_ARG(4,       "hex_data", MOP_HEXADECIMAL, MOP_ACCESS_DEVELOPER, MONMOP_PeripheralByte, "peripheral write data (in hex)", MOP_OPTIONAL),
    MOP_KEY(1, "pw", MOP_ACCESS_DEVELOPER, nullptr, "Peripheral Word Read/Write"),
    MOP_ARG(2,   "map_name", MOP_STRING, MOP_ACCESS_DEVELOPER, nullptr, "peripheral name (see list map)"),
    MOP_ARG(3,     "hex_address", MOP_HEXADECIMAL, MOP_ACCESS_DEVELOPER, MONMOP_PeripheralWord, "peripheral address (in hex)"),
    MOP_ARG(4,       "hex_data", MOP_HEXADECIMAL, MOP_ACCESS_DEVELOPER, MONMOP_PeripheralWord, "peripheral write data (in hex)", MOP_OPTIONAL),
    MOP_KEY(1, "pl", MOP_ACCESS_DEVELOPER, nullptr, "Peripheral Long Word Read/Write"),
    MOP_ARG(2,   "map_name", MOP_STRING, MOP_ACCESS_DEVELOPER, nullptr, "peripheral name (see list map)"),
    MOP_ARG(3,     "hex_address", MOP_HEXADECIMAL, MOP_ACCESS_DEVELOPER, MONMOP_PeripheralLong, "peripheral address (in hex)"),
    MOP_ARG(4,       "hex_data", MOP_HEXADECIMAL, MOP_ACCESS_DEVELOPER, MONMOP_PeripheralLong, "peripheral write data (in hex)", MOP_OPTIONAL),
};
// clang-format on
static_assert(std::size(MONMOP_Commands) == 31);

} // namespace

void MONMOP_CommandsRegister() {
    // The size is passed in bytes, not as an entry count.
    MOP_NodesRegister(MONMOP_Commands, sizeof MONMOP_Commands);
}
