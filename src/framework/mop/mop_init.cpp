// Start-up of the command parser: its registry record and its error list.
// The tree itself is built by MOP_NodeTableBuild, the last start-up step.

#include "framework/err/err.h"
#include "framework/mop/mop.h"
#include "framework/prd/prd.h"

namespace {

constexpr u16 MOPINIT_ID = 106;

constexpr SubsystemInfo MOPINIT_INFO = {
    "MOP", MOPINIT_ID, "20-Jan-2004 Monitor Parser Subsystem", 2, 31, 0,
};

// clang-format off
constexpr ErrorListEntry MOPINIT_ERRORS[] = {
    {MOP_INIT_FAILED,           "MOP Initialization failed",                                   ERR_CAT_FATAL},
    {MOP_ARG_NOT_FOUND,         "Argument name not found or used token in place of argument",  ERR_CAT_FATAL},
    {MOP_API_OPTIONAL_ONLY,     "MOP API() function can only be used with optional tokens",    ERR_CAT_FATAL},
    {MOP_INTERNAL_ERROR,        "Internal MOP firmware error",                                 ERR_CAT_FATAL},
    {MOP_UNREGISTERED_COMMANDS, "Unregistered MOP commands or MOP commands registered twice",  ERR_CAT_FATAL},
    {0, nullptr, 0},
};
// clang-format on

} // namespace

void MOP_Initialize() {
    const u16 registered = PRD_SubsystemInfoRegister(&MOPINIT_INFO);
    if (registered != 0) {
        ERR_InitFailureAdd(registered);
    }
    const u16 listed = ERR_ErrorListAdd(MOPINIT_ID, "MOP", MOPINIT_ERRORS);
    if (listed != 0) {
        ERR_InitFailureAdd(listed);
    }
}
