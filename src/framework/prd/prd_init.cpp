// Start-up of the product-support component: its registry record, the
// product error list and the serial number.

#include <cstring>

#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/prm/prm.h"
#include "product/prdctp/prdctp.h"

namespace {

// The product error list. It holds codes of both product groups, so it is
// registered under each of them.
// clang-format off
constexpr ErrorListEntry PRDINIT_ErrorList[] = {
    {35701, "value returned is invalid", ERR_CAT_RECOVERABLE},
    {35702, "unable to find subsystem name", ERR_CAT_RECOVERABLE},
    {35703, "unable to find specified record", ERR_CAT_RECOVERABLE},
    {35704, "unable to allocate memory", ERR_CAT_FATAL},
    {35705, "unable to return freed memory", ERR_CAT_RECOVERABLE},
    {35706, "unable to find specified subsystem number", ERR_CAT_RECOVERABLE},
    {35707, "called function is not applicable for this product", ERR_CAT_WARNING},
    {35708, "version information has already been registered", ERR_CAT_RECOVERABLE},
    {35709, "version information has not been registered yet", ERR_CAT_RECOVERABLE},
    {35710, "The run-time option specified does not exist", ERR_CAT_FATAL},
    {35711, "Could not save the run-time option setting to NVS", ERR_CAT_WARNING},
    {35712, "Flyoff occurred, remove media", ERR_CAT_FATAL},
    {35713, "Flyoff sensor blocked, check machine for loose media, or check flyoff sensor", ERR_CAT_FATAL},
    {35714, "Roller down, cannot move nor spin the drum", ERR_CAT_FATAL},
    {35715, "Registration pins are down, cannot move the drum", ERR_CAT_FATAL},
    {35716, "Balancing locks are in, cannot spin the drum", ERR_CAT_FATAL},
    {35717, "Load ramp is down, cannot move nor spin the drum", ERR_CAT_FATAL},
    {35718, "Trailing edge clamps are down, cannot move or spin the drum", ERR_CAT_FATAL},
    {35719, "Bender is up, cannot plot if the bender is up", ERR_CAT_FATAL},
    {35720, "Safety sense is not on, check doors and emergency off switch", ERR_CAT_FATAL},
    {35721, "Safety override switch is on, cannot plot with override on", ERR_CAT_FATAL},
    {35722, "Media partially loaded on drum, cannot move nor spin drum", ERR_CAT_FATAL},
    {35723, "Media is on loadtable, cannot spin drum, remove media from the loadtable", ERR_CAT_FATAL},
    {35724, "Emergency stop switch is on", ERR_CAT_FATAL},
    {35725, "Missing the head cable, cannot plot if there is no head cable", ERR_CAT_FATAL},
    {35726, "Missing the head power cable, cannot plot if there is no power to the head", ERR_CAT_FATAL},
    {35727, "Head safety loop broken, check machine", ERR_CAT_FATAL},
    {35728, "No write laser power, make sure doors are shut, and emergency stop switches are not depressed", ERR_CAT_FATAL},
    {35729, "Drum brake did not turn off properly", ERR_CAT_FATAL},
    {35730, "Door locks did not go on", ERR_CAT_FATAL},
    {35731, "Fans did not go on", ERR_CAT_FATAL},
    {35732, "Coolant pump did not go on", ERR_CAT_FATAL},
    {35733, "Front panel is open, check front panel", ERR_CAT_FATAL},
    {35734, "A door on the home side is not on, check home side", ERR_CAT_FATAL},
    {35735, "Back panel not detected, check back panel", ERR_CAT_FATAL},
    {35736, "A door on the away side is not on, check away side", ERR_CAT_FATAL},
    {35737, "No instance number is available for this product", ERR_CAT_INFORMATIONAL},
    {35738, "Cannot unlock doors if the drum is spinning", ERR_CAT_INFORMATIONAL},
    {35739, "Cannot unlock doors if the machine is not idle", ERR_CAT_INFORMATIONAL},
    {35740, "Doors did not lock properly", ERR_CAT_INFORMATIONAL},
    {35741, "Invalid Temperature Reading Attempted", ERR_CAT_FATAL},
    {35742, "Drum brake override is on, cannot spin drum", ERR_CAT_FATAL},
    {35743, "Invalid NVS key in callback", ERR_CAT_FATAL},
    {35744, "The write laser could not be turned on because the safe line is not high", ERR_CAT_FATAL},
    {35745, "The write laser relay did not activate as asked, it may be fused", ERR_CAT_FATAL},
    {35746, "The drum amp relay did not activate as asked, it may be fused", ERR_CAT_FATAL},
    {35747, "The main power relay did not activate as asked, it may be fused", ERR_CAT_FATAL},
    {35748, "System Presence Fault: %s (%s) Not Detected", ERR_CAT_FATAL},
    {35749, "System Input Fault: %s (%s) In Unexpected State", ERR_CAT_FATAL},
    {35750, "System Output Fault: %s (%s) In Unexpected State", ERR_CAT_FATAL},
    {35751, "System Range Fault: %s (%s) Out Of Range: Low=%lu, High=%lu, Reading=%lu", ERR_CAT_FATAL},
    {35752, "System Range Warning: %s (%s) Out Of Range: Low=%lu, High=%lu, Reading=%lu", ERR_CAT_WARNING},
    {35753, "Debris removal currently not support by this product", ERR_CAT_FATAL},
    {35754, "All faults cleared", ERR_CAT_INFORMATIONAL},
    {35756, "Drum is spinning when a stationary drum is expected", ERR_CAT_FATAL},
    {35757, "Hardware can't generate requested tach simulation velocity", ERR_CAT_FATAL},
    {35758, "Leading edge clamps are down, cannot move the drum", ERR_CAT_FATAL},
    {35759, "Plate door is open, cannot spin the drum or enable laser", ERR_CAT_FATAL},
    {35760, "head logic power not enabled, cannot plot", ERR_CAT_FATAL},
    {35761, "the specification is invalid or the specified component does not exist", ERR_CAT_WARNING},
    {35762, "the callback associated with the component is invalid", ERR_CAT_WARNING},
    {35763, "could not access information for the specified component", ERR_CAT_WARNING},
    {35764, "the run-time state specified does not exist", ERR_CAT_FATAL},
    {35765, "the run-time state could not be set to the required state", ERR_CAT_WARNING},
    {35766, "Invalid model configuration specified", ERR_CAT_FATAL},
    {35767, "Ramp is in near the drum, cannot spin the drum", ERR_CAT_FATAL},
    {35769, "Veltra vacuum roller (VR) is up against the drum, cannot move nor spin the drum", ERR_CAT_FATAL},
    {35770, "Veltra cleaning roller (CR) is up against the drum, cannot move nor spin the drum", ERR_CAT_FATAL},
    {35771, "Incompatible workstation SCSI interface.  LVD-SCSI required.", ERR_CAT_FATAL},
    {35772, "System Pressure Out of Range: Reading=%lukPa, Low=%lukPa, High=%lukPa (%s)", ERR_CAT_RECOVERABLE},
    {35773, "Top panels not detected, check top panels", ERR_CAT_FATAL},
    {35774, "Top door is open, check top door", ERR_CAT_FATAL},
    {35775, "Fanbox panel is not detected, check fanbox panel", ERR_CAT_FATAL},
    {35776, "Invalid safety array entry specified", ERR_CAT_RECOVERABLE},
    {35777, "Fatal error triggered", ERR_CAT_RECOVERABLE},
    {35778, "Invalid callback", ERR_CAT_RECOVERABLE},
    {35779, "User issued an abort, use 'abort clear' to clear the abort", ERR_CAT_RECOVERABLE},
    {35780, "%s Presence Fault: %s (%s) Not Detected", ERR_CAT_FATAL},
    {35781, "%s Input Fault: %s (%s) In Unexpected State", ERR_CAT_FATAL},
    {35782, "%s Output Fault: %s (%s) In Unexpected State", ERR_CAT_FATAL},
    {35783, "%s Range Fault: %s (%s) Out Of Range: Reading=%lu, Low=%lu, High=%lu", ERR_CAT_FATAL},
    {35784, "%s Range Warning: %s (%s) Out Of Range: Reading=%lu, Low=%lu, High=%lu", ERR_CAT_WARNING},
    {35785, "%s: All faults cleared", ERR_CAT_RECOVERABLE},
    {35786, "Front panel is unlocked", ERR_CAT_RECOVERABLE},
    {35787, "Away Side Balance actuator extended, cannot spin the drum", ERR_CAT_FATAL},
    {35788, "Home Side Balance actuator extended, cannot spin the drum", ERR_CAT_FATAL},
    {35789, "Media detected on the load ramp, cannot spin drum.  Please remove media from the ramp", ERR_CAT_FATAL},
    {35790, "Model code is invalid or unavailable", ERR_CAT_FATAL},
    {35791, "Limit tag is not specified in the limit table", ERR_CAT_FATAL},
    {35793, "%s is %ld %s. %ld %s exceeds the limit.", ERR_CAT_FATAL},
    {35794, "%s is %ld %s. %ld %s is lower than the minimum.", ERR_CAT_FATAL},
    {35795, "%s must be %s.", ERR_CAT_FATAL},
    {35796, "%s do not contain option flag %X. Cannot enable the option.", ERR_CAT_FATAL},
    {35797, "%s is %ld %s. %ld %s is not equal to the limit.", ERR_CAT_FATAL},
    {35798, "Key switch is on, drum speed limited to %lu RPM", ERR_CAT_WARNING},
    {35799, "The hood is open, check the hood", ERR_CAT_FATAL},
    {45201, "The door locks are not engaged, check the door locks", ERR_CAT_FATAL},
    {45202, "The center panels are open, check the center panels", ERR_CAT_FATAL},
    {45203, "The center table is not detected, check the center table", ERR_CAT_FATAL},
    {45204, "WARNING: The device is currently running in simulation mode - for testing purposes only!", ERR_CAT_FATAL},
    {45205, "Invalid limit tag specified", ERR_CAT_FATAL},
    {45206, "Option '%s' could not be enabled because option '%s' is already enabled, only one is allowed", ERR_CAT_FATAL},
    {45207, "Option '%s' could not be enabled because it is not allowed in this configuration", ERR_CAT_FATAL},
    {45208, "Lower back panel not detected, check panel", ERR_CAT_FATAL},
    {45209, "Top back panel not detected, check panel", ERR_CAT_FATAL},
    {45210, "Loader has a door open, check loader", ERR_CAT_FATAL},
    {45211, "Loader is not present", ERR_CAT_FATAL},
    {45212, "Drumlift hoist in up position", ERR_CAT_FATAL},
    {45213, "Chiller flow is too low", ERR_CAT_FATAL},
    {45214, "Frame temperature sensor is disconnected", ERR_CAT_FATAL},
    {45215, "Ballscrew temperature sensor is disconnected", ERR_CAT_FATAL},
    {45216, "Carriage collision: %s", ERR_CAT_FATAL},
    {45217, "Front hood is open, check front hood", ERR_CAT_FATAL},
    {45218, "Slipsheet bin rear panel not detected, check panel", ERR_CAT_FATAL},
    {45219, "Slipsheet bin cover panel not detected, check panel", ERR_CAT_FATAL},
    {45220, "Slipsheet bin panel not detected, check panel", ERR_CAT_FATAL},
    {45221, "MCU emergency stop switch is on", ERR_CAT_FATAL},
    {45222, "MCU safety sense is not on, check doors and emergency off switch", ERR_CAT_FATAL},
    {45223, "Cassette door open, check cassette door", ERR_CAT_FATAL},
    {45224, "The MCU rear doors are open, check doors", ERR_CAT_FATAL},
    {45225, "The MCU side access door is open, check door", ERR_CAT_FATAL},
    {45226, "The MCU right roof panel is open, check panel", ERR_CAT_FATAL},
    {45227, "The MCU left roof panel is open, check panel", ERR_CAT_FATAL},
    {45228, "The home head cover panel is open, check panel", ERR_CAT_FATAL},
    {45229, "The away head cover or bridge panel is open, check panel", ERR_CAT_FATAL},
    {45230, "Door loop fuse triggered, let fuse cool for 10 minutes", ERR_CAT_FATAL},
    {45231, "Flyoff occurred", ERR_CAT_RECOVERABLE},
    {45232, "Safety override switch is on, cannot plot with override on", ERR_CAT_WARNING},
    {45233, "Cannot verify if the write laser is on", ERR_CAT_WARNING},
    {45234, "Warning: System Pressure Low", ERR_CAT_WARNING},
    {45235, "Safety loop is not enabled (%s)", ERR_CAT_RECOVERABLE},
    {45236, "Head Input Fault: %s (%s) In Unexpected State", ERR_CAT_FATAL},
    {45237, "The door locks are engaged, but the doors are not locked - check the doors", ERR_CAT_FATAL},
    {45238, "Temperature conversion failed", ERR_CAT_INFORMATIONAL},
    {45239, "Rear hood is open, check rear hood", ERR_CAT_FATAL},
    {45240, "MCU bypass panel is open, check MCU bypass panel", ERR_CAT_FATAL},
    {45241, "The away head cover is open, check panel", ERR_CAT_FATAL},
    {0, nullptr, 0},
};
// clang-format on

void PRDINIT_FailureRecord(u16 status) {
    // Zero is success. Any other status goes to the start-up failure list, and the caller carries
    // on with its next step, so one failed registration does not stop the later ones. Both stages
    // of start-up pass every status through here and return nothing themselves.
    if (status != 0)
        ERR_InitFailureAdd(status);
}

} // namespace

// This first stage only registers and clears; it reads no parameter. The serial number is filled
// later by PRD_Start, after the product layer and the parameter group exist. Each of the three
// registrations is recorded on its own, so a failed registry allocation still lets both error-list
// registrations run.
void PRD_Initialize() {
    // The record is a local, but PRD_SubsystemInfoRegister copies the whole struct into its own
    // node, so the registry does not depend on this stack object. The code and banner pointers are
    // not copied. As string literals they last for the whole process, as SubsystemInfo requires.
    // Version 5.43, reserved 0.
    const SubsystemInfo info{
        "PRD", PRD_SUBSYSTEM_ID, "19-Jan-2005 Product Support Subsystem", 5, 43, 0};
    // Registration appends a node at the tail of the registry list, so this record's position for
    // PRD_SubsystemGetByIndex depends on when this runs relative to other subsystems. A nonzero
    // status here comes from the node allocation by UTL_BufferAlloc.
    PRDINIT_FailureRecord(PRD_SubsystemInfoRegister(&info));
    // The same array is registered under the product id 27 here and under group 122 on the next
    // line, because it holds codes of both groups (the 357xx range and the 452xx range). Both
    // calls use the display name "Product". The list ends with the entry whose code is 0 and whose
    // text is null.
    PRDINIT_FailureRecord(ERR_ErrorListAdd(PRD_SUBSYSTEM_ID, "Product", PRDINIT_ErrorList));
    PRDINIT_FailureRecord(ERR_ErrorListAdd(PRD_SECOND_GROUP_ID, "Product", PRDINIT_ErrorList));

    // PRD_SerialNumberGet never fails and only hands back the address of the module's 33-byte
    // buffer. Later readers get that same pointer, not a copy, so clearing through it empties the
    // number for everyone.
    char* serial_number = nullptr;
    PRD_SerialNumberGet(&serial_number);
    // All 33 bytes are cleared, not only the first, so every reader sees an empty, terminated
    // string until PRD_Start reads the parameter.
    std::memset(serial_number, 0, PRD_SERIAL_NUMBER_BYTES);
}

// Second stage: the product layer, the console prompt that depends on its
// options, then the serial number from its parameter. A failed read leaves
// the number empty.
void PRD_Start() {
    PRDCTPCORE_Initialize();
    PRD_ConsolePromptSet();
    // This registers the "prd" group with the serial-number parameter unless that group already
    // exists. A failure is recorded, but the read below is still attempted; its own status then
    // decides whether the buffer is kept or cleared.
    PRDINIT_FailureRecord(PRD_SerialNumberParameterRegister());

    char* serial_number = nullptr;
    PRD_SerialNumberGet(&serial_number);
    // The capacity passed is 32, one less than the 33-byte buffer, so the read never touches the
    // last byte. That byte is kept for the terminator written below. The cast to u16 is exact
    // because 32 fits.
    const u16 status = PRM_ParameterGet(PRD_SERIAL_NUMBER_KEY, serial_number,
                                        static_cast<u16>(PRD_SERIAL_NUMBER_BYTES - 1));
    // On a failed read the whole buffer is cleared, so nothing a partial read may have written
    // survives. When the read succeeds, the buffer is left as the read wrote it.
    if (status != 0)
        std::memset(serial_number, 0, PRD_SERIAL_NUMBER_BYTES);
    // Byte 32 is set in every case, so the text always ends within the buffer. For example, a
    // 32-character value fills bytes 0 to 31 and byte 32 ends it, even if the read wrote no
    // terminator. This is the same bound that PRD_SerialNumberChanged keeps when the parameter
    // changes later.
    serial_number[PRD_SERIAL_NUMBER_BYTES - 1] = '\0';
    // The read status is recorded only after the buffer is settled. A failed read is therefore
    // both listed as a start-up failure and leaves an empty, terminated number. PRD_Start returns
    // nothing, so the failure list is the only place this status shows.
    PRDINIT_FailureRecord(status);
}
