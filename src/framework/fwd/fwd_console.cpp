// The firmware directory's console commands: "fwd version", "fwd list" and
// "fwd validate".

#include <cstdio>
#include <cstring>

#include "framework/fwd/fwd.h"
#include "framework/fwd/fwd_private.h"
#include "framework/mop/mop.h"

namespace {

// Output class passed to every MOP_Printf here.
constexpr u16 FWDMOP_CLASS = 2;
// Passed to MOP_CommandBegin by all three commands.
constexpr u16 FWDMOP_TIMEOUT = 30;

u16 FWDMOP_Version(MopCmdContext context) {
    MOP_CommandBegin(context, "fwd version", FWDMOP_TIMEOUT, 0);
    MOP_Printf(context, FWDMOP_CLASS, "\nFWD Revision Information\n");
    MOP_Printf(context, FWDMOP_CLASS, "------------------------------------------\n");
    MOP_Printf(context, FWDMOP_CLASS, "Revision        : v%2d.%02d\n", 1, 27);
    FwdInfo info{};
    if (FWD_InfoGet(&info) != 0) {
        MOP_Printf(context, FWDMOP_CLASS, "Directory Status: Needs Validation\n");
    } else {
        // header_version prints as major.minor, with major = version / 100 + 1. The 0 that a
        // rewritten header holds shows as 1.00, and 127 would show as 2.27.
        MOP_Printf(context, FWDMOP_CLASS, "FWD Struct Rev  : %d.%02d\n",
                   info.header_version / 100 + 1, info.header_version % 100);
        MOP_Printf(context, FWDMOP_CLASS, "Total entries   : %d\n", info.valid_entries);
        MOP_Printf(context, FWDMOP_CLASS, "Deleted entries : %d\n", info.deleted_entries);
        MOP_Printf(context, FWDMOP_CLASS, "Reserved sectors: %d\n", info.reserved_sectors);
        MOP_Printf(context, FWDMOP_CLASS, "Start address   : 0x%lX\n",
                   static_cast<unsigned long>(info.start_address));
        // FWD_InfoGet fills in 0x20000 here, so this line reads 128 KB.
        MOP_Printf(context, FWDMOP_CLASS, "Sector size     : %ld KB\n\n",
                   static_cast<long>(info.sector_size / 1024));
    }
    return MOP_CommandComplete(context, 0);
}

// Prints one row under FWDMOP_List's headings; names longer than 16 characters push the rest of
// the row right. The name is terminated by the zero fill in FWDCORE_EntryDecode. The suffix is
// added only when its length is nonzero, giving 1.05.beta rather than 1.05.
void FWDMOP_EntryPrint(MopCmdContext context, const FwdEntry& entry) {
    MOP_Printf(context, FWDMOP_CLASS, "%-16s", entry.name);
    MOP_Printf(context, FWDMOP_CLASS, "0x%08lX", static_cast<unsigned long>(entry.start));
    MOP_Printf(context, FWDMOP_CLASS, "  %7d", entry.sectors);
    MOP_Printf(context, FWDMOP_CLASS, "  %08ld", static_cast<long>(entry.length));
    if (entry.suffix_length != 0) {
        MOP_Printf(context, FWDMOP_CLASS, "  %d.%02d.%s\n", entry.major, entry.minor, entry.suffix);
    } else {
        MOP_Printf(context, FWDMOP_CLASS, "  %d.%02d\n", entry.major, entry.minor);
    }
}

u16 FWDMOP_List(MopCmdContext context) {
    MOP_CommandBegin(context, "fwd list", FWDMOP_TIMEOUT, 0);
    // Refuses only when the directory is invalid and the last load or validation left a nonzero
    // status; that status becomes the command's result.
    if (!g_fwd.valid && g_fwd.status != 0) {
        return MOP_CommandComplete(context, g_fwd.status);
    }
    MOP_Printf(context, FWDMOP_CLASS, "Name            Start       Sectors  Length    Version\n");
    MOP_Printf(context, FWDMOP_CLASS,
               "--------------  ----------  -------  --------  ------------\n");
    // The directory's own sector is listed first: base address, one sector and 131072 bytes, which
    // is the 0x20000 sector size.
    MOP_Printf(context, FWDMOP_CLASS, "MCE_FWD  Dir    ");
    MOP_Printf(context, FWDMOP_CLASS, "0x%08lX", static_cast<unsigned long>(FWD_SECTOR_BASE));
    MOP_Printf(context, FWDMOP_CLASS, "  %7d", 1);
    MOP_Printf(context, FWDMOP_CLASS, "  %08ld", 131072L);
    FwdInfo info{};
    // The version column is left blank when FWD_InfoGet fails.
    if (FWD_InfoGet(&info) == 0) {
        MOP_Printf(context, FWDMOP_CLASS, "  %d.%02d\n", info.header_version / 100 + 1,
                   info.header_version % 100);
    } else {
        MOP_Printf(context, FWDMOP_CLASS, "\n");
    }
    u32 address = 0;
    FwdEntry entry{};
    u16 status = FWD_EntryFirstGet(&address, &entry);
    // No more entries than slots: links that run in a circle end here.
    for (u32 listed = 0; status == 0; ++listed) {
        if (listed == FWD_SLOTS) {
            status = FWD_INTEGRITY;
            break;
        }
        FWDMOP_EntryPrint(context, entry);
        status = FWD_EntryNextGet(&address, &entry);
    }
    // FWD_END is the normal end of the walk and maps to success. FWD_EMPTY from a directory with
    // no entries, or any other error, becomes the result.
    return MOP_CommandComplete(context, status == FWD_END ? 0 : status);
}

u16 FWDMOP_Validate(MopCmdContext context) {
    MOP_CommandBegin(context, "fwd validate", FWDMOP_TIMEOUT, 0);
    MOP_Printf(context, FWDMOP_CLASS, "Validating In Progress\n");
    // Repairs run under the directory lock, and each write they make saves FWDrom.txt.
    const u16 status = FWD_DirectoryValidate();
    MOP_Printf(context, FWDMOP_CLASS, "\n");
    MOP_Printf(context, FWDMOP_CLASS,
               status == 0 ? "Directory Table is successfully validated\n"
                           : "Directory Table Validation Failure !\n");
    return MOP_CommandComplete(context, status);
}

// clang-format off
constexpr MopCmdNode FWDMOP_Commands[] = {
    MOP_KEY(1, "fwd", MOP_ACCESS_FIELD, nullptr, "FWD Subsystem Commands"),
    MOP_KEY(2,   "version", MOP_ACCESS_FIELD, FWDMOP_Version, "FWD Version Information"),
    MOP_KEY(2,   "list", MOP_ACCESS_FIELD, FWDMOP_List, "FWD Entry List"),
    MOP_KEY(2,   "validate", MOP_ACCESS_FIELD, FWDMOP_Validate, "Validate All FWD Entries"),
};
// clang-format on

} // namespace

void FWDMOP_CommandsRegister() {
    MOP_NodesRegister(FWDMOP_Commands, sizeof FWDMOP_Commands);
}
