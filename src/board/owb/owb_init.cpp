// 1-Wire bus start-up: registry record, error list and console.

#include "board/owb/owb.h"
#include "board/owb/owb_private.h"
#include "framework/err/err.h"
#include "framework/prd/prd.h"

namespace {

// Registers the OWB subsystem's record, then its error list, then its console commands. The error
// table pairs each OWB status with its text and category and ends with an entry whose text is
// null.
constexpr SubsystemInfo OWBINIT_INFO = {
    "OWB", OWB_SUBSYSTEM_ID, "06-Feb-2004 1-Wire-Bus Driver Subsystem", 1, 17, 0,
};

// clang-format off
constexpr ErrorListEntry OWBINIT_ERRORS[] = {
    {OWB_BUFFER_FULL,     "Internal Error - 1-Wire-Bus response buffer became full",    ERR_CAT_FATAL},
    {OWB_GENERAL_FAILURE, "OWB General Failure",                                        ERR_CAT_FATAL},
    {OWB_BUS_SHORTED,     "The 1-Wire-Bus appears to be shorted.",                      ERR_CAT_FATAL},
    {OWB_ALARM_PRESENCE,  "An Alarm presence pulse was found on the 1-Wire-Bus.",       ERR_CAT_FATAL},
    {OWB_NO_PRESENCE,     "No node presence pulse was found on the 1-Wire-Bus.",        ERR_CAT_FATAL},
    {OWB_ADAPTER_SILENT,  "The 1-Wire-Bus adapter (DS1411) is not responding.",         ERR_CAT_FATAL},
    {OWB_BAD_CRC,         "Bad CRC received from a Node ID on the 1-Wire-Bus.",         ERR_CAT_WARNING},
    {OWB_VERIFY_FAILED,   "Write Data failed to verify from a Node on the 1-Wire-Bus.", ERR_CAT_WARNING},
    {OWB_NO_MORE_NODES,   "No more Nodes on the 1-Wire-Bus.",                           ERR_CAT_WARNING},
    {0, nullptr, 0},
};
// clang-format on

} // namespace

void OWB_Initialize() {
    const u16 status = PRD_SubsystemInfoRegister(&OWBINIT_INFO);
    // A failed registration is recorded as an init failure but does not stop the later steps, and
    // the console commands are registered whatever the two statuses were.
    if (status != 0) {
        ERR_InitFailureAdd(status);
    }
    const u16 listed = ERR_ErrorListAdd(OWB_SUBSYSTEM_ID, "OWB", OWBINIT_ERRORS);
    if (listed != 0) {
        ERR_InitFailureAdd(listed);
    }
    OWBMOP_CommandsRegister();
}
