// Plot engine start-up: the registry record, the error list, the sequence
// engine and every plot module, and the engine's statistics.

#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/sta/sta.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"

namespace {

// The record handed to PRD_SubsystemInfoRegister at the head of MPCINIT_Initialize. Its name "MPC"
// and MPC_SUBSYSTEM_ID are the same pair that ERR_ErrorListAdd receives, so the registry entry and
// the error list describe one subsystem. The description string and the three trailing numbers are
// passed on as they stand.
constexpr SubsystemInfo MPCINIT_INFO = {
    "MPC", MPC_SUBSYSTEM_ID, "19-Jul-2004 Main Plot Control Subsystem", 4, 87, 0,
};

// clang-format off
constexpr ErrorListEntry MPCINIT_ERRORS[] = {
    {38101, "Plot has been aborted", ERR_CAT_RECOVERABLE},
    {38102, "Plot Mode is out of range or not valid", ERR_CAT_RECOVERABLE},
    {38103, "Media Type is out of range or not valid", ERR_CAT_RECOVERABLE},
    {38104, "Not configured for %lu by %lu DPI resolution", ERR_CAT_RECOVERABLE},
    {38164, "Not configured for %u DPI subscan resolution", ERR_CAT_RECOVERABLE},
    {38105, "Startscan delay %ld sub-pixels must be at least zero", ERR_CAT_RECOVERABLE},
    {38106, "Total startscan delay %ld sub-pixels is too large", ERR_CAT_RECOVERABLE},
    {38107, "Mainscan image size %ld pixels too large, maximum is %ld pixels", ERR_CAT_RECOVERABLE},
    {38110, "Image start position %ld microns must be at least zero", ERR_CAT_RECOVERABLE},
    {38111, "Timeout waiting for image data", ERR_CAT_RECOVERABLE},
    {38108, "Could not find edge of media after %u attempts", ERR_CAT_RECOVERABLE},
    {38109, "Head not configured for '%s/%s/' media", ERR_CAT_RECOVERABLE},
    {38112, "No more media supported", ERR_CAT_RECOVERABLE},
    {38113, "No resolution modes configured", ERR_CAT_RECOVERABLE},
    {38114, "Timeout balancing stroke", ERR_CAT_RECOVERABLE},
    {38115, "Invalid plot parameter ('%s' = %ld)", ERR_CAT_RECOVERABLE},
    {38116, "No valid edge found, check edge detect strip", ERR_CAT_RECOVERABLE},
    {38117, "Internal: Invalid parameter passed to function", ERR_CAT_FATAL},
    {38118, "Internal: System resource unavailable", ERR_CAT_FATAL},
    {38119, "Midpoint position %lu um too small for subscan media size", ERR_CAT_RECOVERABLE},
    {38120, "Phase Lock Loop losing lock", ERR_CAT_RECOVERABLE},
    {38121, "Debris removal not running as expected", ERR_CAT_RECOVERABLE},
    {38122, "The '%s' sequence is currently being processed", ERR_CAT_RECOVERABLE},
    {38123, "The Phase Lock Loop could not be started", ERR_CAT_FATAL},
    {38124, "The Phase Lock Loop cannot accommodate %y DPI", ERR_CAT_RECOVERABLE},
    {38125, "The drum speed is too high for imaging, maximum is %lu RPM", ERR_CAT_RECOVERABLE},
    {38126, "The Xilinx firmware must be upgraded", ERR_CAT_FATAL},
    {38127, "Mainscan image size %lu pixels must equal gapless drum circumference %lu pixels", ERR_CAT_RECOVERABLE},
    {38128, "Mainscan shift %ld um larger than gapless drum circumference", ERR_CAT_RECOVERABLE},
    {38129, "The specified sequence is not supported", ERR_CAT_RECOVERABLE},
    {38130, "The pattern stroke width (%u) must equal the head (%u)", ERR_CAT_RECOVERABLE},
    {38131, "Registration pins %u and %u are configured incorrectly", ERR_CAT_RECOVERABLE},
    {38132, "Media not on %s registration pin", ERR_CAT_RECOVERABLE},
    {38133, "An error occurred during plotting on the slave", ERR_CAT_RECOVERABLE},
    {38134, "Multiple plates detected on drum", ERR_CAT_RECOVERABLE},
    {38135, "Edge not found due to invalid media position on drum", ERR_CAT_RECOVERABLE},
    {38136, "Subscan output resolution of %lu DPI must equal head resolution", ERR_CAT_RECOVERABLE},
    {38137, "Invalid imaging drum speed attempted", ERR_CAT_RECOVERABLE},
    {38138, "Invalid media stack identifier %u specified", ERR_CAT_RECOVERABLE},
    {38139, "Cancel ignored, no sequence in progress", ERR_CAT_INFORMATIONAL},
    {38140, "Proofing option is not enabled", ERR_CAT_RECOVERABLE},
    {38141, "The proof carrier is not positioned correctly or is not the correct size", ERR_CAT_RECOVERABLE},
    {38142, "Subscan image size %ld pixels too large, maximum is %ld pixels", ERR_CAT_RECOVERABLE},
    {38143, "Internal: Expected plot sequence is not active", ERR_CAT_RECOVERABLE},
    {38144, "The end of the image is beyond the maximum carriage travel distance", ERR_CAT_RECOVERABLE},
    {38145, "The media is sensitive to retraces and one or more retraces occurred", ERR_CAT_RECOVERABLE},
    {38146, "Forced failure", ERR_CAT_RECOVERABLE},
    {38147, "Head is not yet initialized", ERR_CAT_RECOVERABLE},
    {38148, "Xilinx version %lu.%02lu is invalid, must be at least %lu.%02lu", ERR_CAT_RECOVERABLE},
    {38149, "The head model installed is incompatible with this machine", ERR_CAT_FATAL},
    {38150, "Image data sent to the head was possibly corrupted. Check plate for artifacts", ERR_CAT_RECOVERABLE},
    {38151, "Invalid media type (%lu) for this operation", ERR_CAT_RECOVERABLE},
    {38152, "Total amount of clamp shadow is too large", ERR_CAT_RECOVERABLE},
    {38153, "Slave head resolution: %u DPI does not match with the one on the master: %u DPI", ERR_CAT_RECOVERABLE},
    {38154, "Slave head swath width: %u does not match with the one on the master: %u", ERR_CAT_RECOVERABLE},
    {38155, "Overwriting not allowed with pixel replication", ERR_CAT_RECOVERABLE},
    {38160, "Overwriting not allowed with positive media", ERR_CAT_RECOVERABLE},
    {38156, "Specified thickness of gapless media must be 0", ERR_CAT_RECOVERABLE},
    {38157, "Cannot start an image, the '%s' is busy", ERR_CAT_RECOVERABLE},
    {38158, "Timed out waiting for plot engine to initialize", ERR_CAT_RECOVERABLE},
    {38159, "Communication failed between master and slave MCE boards", ERR_CAT_RECOVERABLE},
    {38161, "The Phase Lock Loop did not stabilize", ERR_CAT_RECOVERABLE},
    {38162, "Target sample was out of tolerance", ERR_CAT_RECOVERABLE},
    {38163, "Could not find target", ERR_CAT_RECOVERABLE},
    {38165, "Variable mainscan resolution is not supported", ERR_CAT_RECOVERABLE},
    {38166, "Carriage position is wrong - carriage has probably stalled", ERR_CAT_RECOVERABLE},
    {38167, "%s image is outside of the head's range (position %li um)", ERR_CAT_RECOVERABLE},
    {38168, "Could not find seam after %u attempts", ERR_CAT_RECOVERABLE},
    {38169, "Seam could not be verified for fine search", ERR_CAT_RECOVERABLE},
    {38170, "Seam not found using fine search", ERR_CAT_RECOVERABLE},
    {38171, "Raster image data received from workstation was possibly corrupted. Check plate for artifacts", ERR_CAT_RECOVERABLE},
    {38172, "Timed out waiting for raster image data CRC from workstation", ERR_CAT_RECOVERABLE},
    {38173, "All heads are current disabled", ERR_CAT_RECOVERABLE},
    {38174, "Media too small (subscan) to image in portrait registration mode", ERR_CAT_RECOVERABLE},
    {38175, "Media too large (subscan) to image in portrait registration mode", ERR_CAT_RECOVERABLE},
    {38176, "Portrait media rotation (%d) too large", ERR_CAT_RECOVERABLE},
    {38177, "The media is in an invalid position, it is extending over the drum midpoint", ERR_CAT_RECOVERABLE},
    {0, nullptr, 0},
};
// clang-format on

constexpr const char* MPCINIT_TIME_TYPES[] = {"Time", nullptr};
// These are null-terminated lists of type names for the statistics table. Each STA_TIME entry (200
// to 205) points at the time list, and each STA_COUNT entry (207 to 211) points at the count list.
// The table itself ends at the STA_END entry with id 0 and null texts.
constexpr const char* MPCINIT_COUNT_TYPES[] = {"Count", nullptr};

// clang-format off
constexpr StaStatisticDef MPCINIT_STATISTICS[] = {
    {200, STA_TIME, nullptr, "Time required for laser setup during plot", 0, nullptr, MPCINIT_TIME_TYPES},
    {201, STA_TIME, nullptr, "Time required for edge detection during plot", 0, nullptr, MPCINIT_TIME_TYPES},
    {202, STA_TIME, nullptr, "Time required for focus learn during plot", 0, nullptr, MPCINIT_TIME_TYPES},
    {203, STA_TIME, nullptr, "Time required to start data transfer during plot", 0, nullptr, MPCINIT_TIME_TYPES},
    {204, STA_TIME, nullptr, "Time required for media exposure during plot", 0, nullptr, MPCINIT_TIME_TYPES},
    {205, STA_TIME, nullptr, "Time required to shut down plot", 0, nullptr, MPCINIT_TIME_TYPES},
    {207, STA_COUNT, nullptr, "PLL warning while plotting", 0, nullptr, MPCINIT_COUNT_TYPES},
    {209, STA_COUNT, nullptr, "False edge found during edge detect", 0, nullptr, MPCINIT_COUNT_TYPES},
    {210, STA_COUNT, nullptr, "Failed to find edge during plot", 0, nullptr, MPCINIT_COUNT_TYPES},
    {211, STA_COUNT, nullptr, "Double edge found during edge detect", 0, nullptr, MPCINIT_COUNT_TYPES},
    {0, STA_END, nullptr, nullptr, 0, nullptr, nullptr},
};
// clang-format on

// The engine's modules in the order they are initialised.
constexpr MPC_InitFn MPCINIT_MODULES[] = {
    MPCMOP_Initialize,
    MPCHEAD_Initialize,
    MPCHEAD_ParametersRegister,
    MPCDRUM_Initialize,
    MPCDRUM_ParametersRegister,
    MPCPLL_Initialize,
    MPCCAR_Initialize,
    MPCDP_Initialize,
    MPCMEDIA_Initialize,
    MPCIMAGE_Initialize,
    MPCIMAGE_ParametersRegister,
    MPCGC_Initialize,
    MPCGC_ParametersRegister,
    MPCCOLL_Initialize,
    MPCBS_Initialize,
    MPCCTPMS_Initialize,
};

// A start-up step that failed: the plot engine cannot run degraded.
void MPCINIT_Check(u16 status, u32 line) {
    // Zero is success for every start-up step, and any other status counts as fatal. The line
    // comes from the caller's __LINE__, so the report names the step's line in MPCINIT_Initialize
    // rather than this one.
    if (status != 0) {
        // A failing step asks for a warm restart, whereas a failed registry registration asks for
        // a boot restart. The fixed "ERR_NOFAIL()" text and the "Src\\MPCINIT" name go with the
        // status and line into the fatal report.
        ERR_FatalErrorAt(status, ERR_RESTART_WARM, "ERR_NOFAIL()", "Src\\MPCINIT", line);
    }
}

} // namespace

// Start-up runs in a fixed order: the registry record, then the error list, then the core, then
// each module in MPCINIT_MODULES order, and the statistics last. The function returns nothing. A
// nonzero status from the core, a module or the statistics registration is handed to
// ERR_FatalErrorAt through MPCINIT_Check instead of being returned to the caller.
void MPCINIT_Initialize() {
    // Registration is checked inline rather than through MPCINIT_Check. On failure it asks
    // ERR_FatalError for ERR_RESTART_BOOT with its own message, not for the warm restart that the
    // later steps use.
    const u16 status = PRD_SubsystemInfoRegister(&MPCINIT_INFO);
    if (status != 0) {
        ERR_FatalError(status, ERR_RESTART_BOOT, "Cannot register info with PRD subsystem");
    }
    // The error list is added before the core and the modules start, so its codes are registered
    // before any later step runs. The list ends at the {0, nullptr, 0} entry. Its codes are not
    // kept in numeric order: 38164 follows 38104, and 38160 follows 38155.
    ERR_ErrorListAdd(MPC_SUBSYSTEM_ID, "MPC", MPCINIT_ERRORS);

    // The core starts on its own before the table, so each module in MPCINIT_MODULES starts after
    // it. Its status is checked in the same way as theirs.
    MPCINIT_Check(MPCCORE_Initialize(), __LINE__);
    // Modules start in table order, with one call each. Where a module has a ParametersRegister
    // step, that step comes straight after the module's Initialize, as for the head, drum, image
    // and GC modules. Reordering the table changes the start-up order.
    for (const MPC_InitFn initialize : MPCINIT_MODULES) {
        // Each module's status is checked before the next module is called.
        MPCINIT_Check(initialize(), __LINE__);
    }

    // Statistics 200 to 211 are registered only after every call to the core and the modules has
    // been made and checked.
    MPCINIT_Check(STA_StatisticsRegister(MPCINIT_STATISTICS), __LINE__);
}
