// Media parameter start-up: the subsystem record, the error list, the
// product options, the descriptor pool, the parameter groups and the slot
// tables, in that order. A failure at start-up stops the firmware.

#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"
#include "host/kernel.h"
#include "product/prdctp/prdctp.h"
#include "workstation/mpi/mpi_private.h"

// Registers the subsystem and its error texts, reads two product options into flags, carves the
// descriptor pool out of the system pool and then calls the start-up routines of the other parts
// in a fixed order. Any failing status stops the firmware through ERR_FatalError with a boot
// restart, so MPI_Initialized becomes true only after every step has passed. The option flags are
// read early because the proof steps, the MIMID handling while media slots load and the command
// registration all consult them.
bool MPI_Initialized = false;
bool MPI_OptionProof = false;
bool MPI_OptionMediaManager = false;

// The pool "MPIMEDIA" of the five media descriptors (mpi_api.cpp).
extern NU_PARTITION_POOL MPIAPI_DescriptorPool;

namespace {

constexpr SubsystemInfo MPIINIT_INFO = {
    "MPI", MPI_SUBSYSTEM_ID, "03-Mar-2004 MPI Subsystem", 1, 25, 0,
};

// Number of descriptors the pool is sized for; this count times the per-descriptor footprint gives
// pool_bytes.
constexpr UNSIGNED MPIINIT_DESCRIPTORS = 5;

// clang-format off
constexpr ErrorListEntry MPIINIT_ERRORS[] = {
    {MPI_ERR_PROOF_INDEX, "Carrier not loaded or specified Proof Index is out of range", ERR_CAT_RECOVERABLE},
    {MPI_ERR_PROOF_TYPE, "Invalid proof type", ERR_CAT_RECOVERABLE},
    {MPI_ERR_BORDER_TYPE, "Invalid proof border types", ERR_CAT_RECOVERABLE},
    {MPI_ERR_NO_MORE_MEDIA, "No more media supported", ERR_CAT_RECOVERABLE},
    {MPI_ERR_MIMID_RANGE, "Media Image Mode ID out of range", ERR_CAT_RECOVERABLE},
    {MPI_ERR_MIMID_NOT_FOUND, "Media matching MIMID not found", ERR_CAT_RECOVERABLE},
    {MPI_ERR_MIMID_IN_USE, "MIMID %lu already in use by slot %lu", ERR_CAT_RECOVERABLE},
    {MPI_ERR_CORRUPTED, "Corrupted internal value detected", ERR_CAT_FATAL},
    {MPI_ERR_INTERNAL, "Internal firmware failure", ERR_CAT_FATAL},
    {MPI_ERR_NOT_INITIALIZED, "MPI subsystem not initialized.", ERR_CAT_FATAL},
    {MPI_ERR_NO_HEAD, "Exposure head not available.", ERR_CAT_RECOVERABLE},
    {MPI_ERR_BLANK_NAME, "Media name is blank or invalid", ERR_CAT_RECOVERABLE},
    {MPI_ERR_HEAD_TIMEOUT, "Head operation timed out", ERR_CAT_RECOVERABLE},
    {MPI_ERR_BAD_BLOCK, "Invalid or unrecognized Media Data Block", ERR_CAT_RECOVERABLE},
    {MPI_ERR_INDEX_RANGE, "Media index out of range", ERR_CAT_RECOVERABLE},
    {MPI_ERR_BUFFER_OVERFLOW, "Buffer overflow", ERR_CAT_FATAL},
    {0, nullptr, 0},
};
// clang-format on

// A failure of the first two steps names the call that failed.
void MPIINIT_CallCheck(u16 status, const char* call) {
    // Zero means success; any other status restarts through boot, with the failing call's name as
    // the text.
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_BOOT, call);
}

// Later failures carry the error's own text.
void MPIINIT_StatusCheck(s32 status, const char* text = nullptr) {
    if (status == 0)
        return;
    // With no text given, the description registered for the status code is used; the status is
    // cut to u16 for that lookup.
    if (text == nullptr) {
        ERR_ErrorDetails details{};
        ERR_ErrorDetailsGet(static_cast<u16>(status), &details);
        text = details.description;
    }
    ERR_FatalError(status, ERR_RESTART_BOOT, text);
}

bool MPIINIT_Option(u16 key) {
    u8 set = 0;
    // A failed lookup counts as the option being off, so a missing option never stops start-up.
    return PRD_OptionGet(key, &set) == 0 && set != 0;
}

} // namespace

void MPI_Initialize() {
    MPIINIT_CallCheck(PRD_SubsystemInfoRegister(&MPIINIT_INFO), "PRD_SubsystemInfoRegister");
    // The error list is added before any step whose status MPIINIT_StatusCheck may look up.
    MPIINIT_CallCheck(ERR_ErrorListAdd(MPI_SUBSYSTEM_ID, "MPI", MPIINIT_ERRORS),
                      "ERR_ErrorListAdd");
    MPI_OptionProof = MPIINIT_Option(PRD_OPT_VELTRA);
    MPI_OptionMediaManager = MPIINIT_Option(PRD_OPT_MEDIA_MANAGER);

    // The pool holds five descriptors as this host lays them out.
    const UNSIGNED pool_bytes =
        MPIINIT_DESCRIPTORS * NU_PartitionFootprint(sizeof(MPI_MediaDescriptor));
    void* area = nullptr;
    // NU_NO_SUSPEND makes the allocation fail at once instead of waiting when the system pool is
    // short.
    MPIINIT_StatusCheck(NU_Allocate_Memory(NUC_SystemPoolGet(), &area, pool_bytes, NU_NO_SUSPEND),
                        "MPI Initialize - Allocate memory for partitions");
    // Each partition is sizeof(MPI_MediaDescriptor) bytes; NU_FIFO serves tasks waiting for a
    // partition in arrival order.
    MPIINIT_StatusCheck(NU_Create_Partition_Pool(&MPIAPI_DescriptorPool, "MPIMEDIA", area,
                                                 pool_bytes, sizeof(MPI_MediaDescriptor), NU_FIFO),
                        "MPI Initialize - can't create partition pool");

    MPIMOP_Init();
    // Only with the proof option are the proof group registered and each proof index from 0 to
    // MPI_PROOF_TYPES-1 loaded; any failure is fatal.
    if (MPI_OptionProof) {
        MPIINIT_StatusCheck(MPIPROOF_GroupRegister());
        for (u16 index = 0; index < MPI_PROOF_TYPES; ++index) {
            MPIINIT_StatusCheck(MPIPROOF_ProofLoad(index));
        }
    }
    MPIINIT_StatusCheck(MPIMEDIA_GroupRegister());
    MPICORE_Init();
    MPIINIT_StatusCheck(MPIMEDIA_Init());
    // The check is installed after MPIMEDIA_Init, so the MIMID writes made while slots load come
    // before it exists, and it reads slots the load has filled.
    MPIINIT_StatusCheck(MPIMEDIA_ChecksInstall());
    MPIHEAD_Init();
    if (MPI_OptionMediaManager)
        MPIINIT_StatusCheck(MPICORE_CommandsRegister());
    // Reached only when no step above called ERR_FatalError.
    MPI_Initialized = true;
}
