// Firmware directory start-up: lock, error list, registry record, console
// records, then the images from "FWDrom.txt" and the directory's load.

#include <vector>

#include "framework/err/err.h"
#include "framework/fwd/fwd.h"
#include "framework/fwd/fwd_private.h"
#include "framework/prd/prd.h"
#include "host/files.h"

namespace {

// Record handed to PRD_SubsystemInfoRegister below; it carries the same FWD_SUBSYSTEM_ID and "FWD"
// code that key the error list.
constexpr SubsystemInfo FWDINIT_INFO = {
    "FWD", FWD_SUBSYSTEM_ID, "17-Dec-2003 Firmware Directory Subsystem", 1, 27, 0,
};

// clang-format off
constexpr ErrorListEntry FWDINIT_ERRORS[] = {
    {FWD_EMPTY,             "Empty Firmware Directory Sector",                         ERR_CAT_WARNING},
    {FWD_NOT_FOUND,         "FWD Entry Not Found",                                     ERR_CAT_WARNING},
    {FWD_INVALID_PARAMETER, "Invalid Function Parameter",                              ERR_CAT_WARNING},
    {FWD_INVALID_HANDLE,    "FWD handle is invalid",                                   ERR_CAT_WARNING},
    {FWD_INTEGRITY,         "FWD Entry Table Integrity Error",                         ERR_CAT_WARNING},
    {FWD_INVALID_ID,        "Component ID is Invalid",                                 ERR_CAT_WARNING},
    {FWD_TABLE_FULL,        "Firmware directory Entry Table Is Full",                  ERR_CAT_WARNING},
    {FWD_BAD_CHECKSUM,      "Invalid Firmware directory Entry or Component Check Sum", ERR_CAT_WARNING},
    {FWD_SYNC_FAILURE,      "Directory Table Synchronization Failure",                 ERR_CAT_WARNING},
    {FWD_DUPLICATES,        "Dirctory Table Contains Duplicated Entries",              ERR_CAT_WARNING},
    {FWD_NEEDS_VALIDATION,  "Directory Table Need To Be Validated",                    ERR_CAT_WARNING},
    {FWD_END,               "End Of Directory Table Reached",                          ERR_CAT_WARNING},
    {FWD_LOCKED,            "Firmware Directory System Is Locked",                     ERR_CAT_WARNING},
    {FWD_LOCK_FAILED,       "Failed To Lock Firmware Directory System",                ERR_CAT_WARNING},
    {0, nullptr, 0},
};
// clang-format on

constexpr u32 FWDINIT_LOCK_LINE = 133;

} // namespace

// The steps run in a fixed order: the "FWDQUE" semaphore first, then the error texts, the registry
// record and the console records, and the images last. A failure of the list or registry step is
// recorded with ERR_InitFailureAdd, and start-up goes on.
void FWD_Initialize() {
    // An initial count of 1 makes "FWDQUE" a mutual-exclusion lock, and NU_FIFO wakes waiting
    // tasks in the order they suspended.
    if (NU_Create_Semaphore(&g_fwd.lock, "FWDQUE", 1, NU_FIFO) != NU_SUCCESS) {
        ERR_FatalErrorAt(0, ERR_RESTART_WARM, "FWD Error: Failed to Create Queue Semaphore",
                         "Src\\FWDINIT", FWDINIT_LOCK_LINE);
    }
    g_fwd.lock_created = true;
    const u16 listed = ERR_ErrorListAdd(FWD_SUBSYSTEM_ID, "FWD", FWDINIT_ERRORS);
    if (listed != 0) {
        ERR_InitFailureAdd(listed);
    }
    const u16 registered = PRD_SubsystemInfoRegister(&FWDINIT_INFO);
    if (registered != 0) {
        ERR_InitFailureAdd(registered);
    }
    FWDMOP_CommandsRegister();

    // A file of another length leaves both images as they are (zero-filled).
    std::vector<u8> file;
    // A missing file is told apart from a file that is present; a present but empty file takes the
    // second branch.
    const int loaded = HOST_FileLoad("FWDrom.txt", file);
    // A present but empty file passes this static byte with size 0. FWD_ImagesSet therefore gets
    // nullptr only when the file is missing.
    static const u8 NO_BYTES = 0;
    if (loaded == HOST_FILE_MISSING) {
        FWD_ImagesSet(nullptr, 0);
    } else {
        FWD_ImagesSet(file.empty() ? &NO_BYTES : file.data(), static_cast<u32>(file.size()));
    }
}
