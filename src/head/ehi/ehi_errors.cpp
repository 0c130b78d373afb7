// The head interface's error lists: its own errors (group 115) and the
// texts of the error numbers the head reports (groups 118 to 120, code
// 44800 + number), and the mapping of a reported error byte to its code.

#include "framework/err/err.h"
#include "head/ehi/ehi.h"
#include "product/prdctp/prdctp.h"

namespace {

// clang-format off
constexpr ErrorListEntry EHIERR_EHI[] = {
    {44500, "The exposure head is offline", ERR_CAT_FATAL},
    {44501, "The exposure head is being initialized", ERR_CAT_FATAL},
    {44502, "The exposure head has failed", ERR_CAT_FATAL},
    {44503, "The exposure head is in programming mode", ERR_CAT_FATAL},
    {44504, "The exposure head has been disabled", ERR_CAT_FATAL},
    {44505, "Head command transporter is not open", ERR_CAT_FATAL},
    {44506, "Head command transporter failure", ERR_CAT_FATAL},
    {44507, "The response / unsolicited packet is invalid", ERR_CAT_FATAL},
    {44508, "The response / unsolicited packet length is invalid", ERR_CAT_FATAL},
    {44509, "The response / unsolicited packet protocol is invalid", ERR_CAT_FATAL},
    {44510, "The unsolicited packet is not supported", ERR_CAT_FATAL},
    {44511, "The exposure head control mode is invalid", ERR_CAT_FATAL},
    {44512, "The exposure head type is invalid", ERR_CAT_FATAL},
    {44513, "The exposure head control mode transition is invalid", ERR_CAT_FATAL},
    {44514, "The exposure head has unexpectedly reset", ERR_CAT_FATAL},
    {44515, "The baud rate negotiation algorithm has failed", ERR_CAT_FATAL},
    {44516, "The application protocol negotiation algorithm has failed", ERR_CAT_FATAL},
    {44517, "The command packet is not supported", ERR_CAT_FATAL},
    {44518, "The exposure head is not supported", ERR_CAT_FATAL},
    {44519, "Baud rate negotiation is not supported by the exposure head", ERR_CAT_FATAL},
    {44520, "Application protocol negotiation is not supported by the exposure head", ERR_CAT_FATAL},
    {44521, "The error string cannot be determined; the exposure head type is unknown", ERR_CAT_FATAL},
    {44522, "The error string could not be retrieved from the exposure head", ERR_CAT_FATAL},
    {44523, "The functionality is not supported", ERR_CAT_FATAL},
    {44524, "Monitor redirection is not supported", ERR_CAT_FATAL},
    {44525, "A parameter is invalid", ERR_CAT_FATAL},
    {44526, "EHI port closed before head commands complete", ERR_CAT_FATAL},
    {44527, "Command response from exposure head took too long", ERR_CAT_FATAL},
    {44528, "Response from head incorrectly sequenced", ERR_CAT_FATAL},
    {44529, "Parameter load already in progress", ERR_CAT_FATAL},
    {44530, "Specified parameter group unknown", ERR_CAT_FATAL},
    {44531, "Changed parameter unknown in thermal head", ERR_CAT_FATAL},
    {44532, "The monitor command requires the exposure head to be online", ERR_CAT_FATAL},
    {44533, "The monitor command requires application protocol 0", ERR_CAT_FATAL},
    {44534, "The monitor command requires a Calvex 1.0 or Calvex 1.7x exposure head", ERR_CAT_FATAL},
    {44535, "The monitor command requires a Adx or Calvex 2 exposure head", ERR_CAT_FATAL},
    {44536, "The Calvex 1.0 or Calvex 1.7x exposure head was unable to learn focus", ERR_CAT_FATAL},
    {44538, "Timeout waiting for the write laser", ERR_CAT_FATAL},
    {44537, "Timeout waiting for the focus", ERR_CAT_FATAL},
    {44539, "The firmware version of the exposure head is not supported", ERR_CAT_FATAL},
    {44540, "Unexpected software failure", ERR_CAT_FATAL},
    {44541, "Head Command Transaction Buffer Overflow", ERR_CAT_FATAL},
    {44542, "Head Media Data Block format is unsupported", ERR_CAT_RECOVERABLE},
    {44543, "Timeout during head redirection access attempt", ERR_CAT_RECOVERABLE},
    {44544, "Parameter access buffer overrun attempted", ERR_CAT_RECOVERABLE},
    {44545, "The redirected command to the head failed", ERR_CAT_RECOVERABLE},
    {0, nullptr, 0},
};
// clang-format on

// clang-format off
constexpr ErrorListEntry EHIERR_THC[] = {
    {44800, "no error", ERR_CAT_FATAL},
    {44801, "temperature out of range", ERR_CAT_FATAL},
    {44802, "value out of range", ERR_CAT_FATAL},
    {44803, "missing laser on parameters", ERR_CAT_FATAL},
    {44804, "attempted write blocked", ERR_CAT_FATAL},
    {44805, "failure to write to memory", ERR_CAT_FATAL},
    {44806, "unsupported message", ERR_CAT_FATAL},
    {44807, "message length incorrect", ERR_CAT_FATAL},
    {44808, "invalid control message", ERR_CAT_FATAL},
    {44809, "operation was aborted", ERR_CAT_FATAL},
    {44832, "no more room in mailbox", ERR_CAT_FATAL},
    {44833, "ran out of buffers", ERR_CAT_FATAL},
    {44834, "all retries failed on chnl 0", ERR_CAT_FATAL},
    {44835, "all retries failed on chnl 1", ERR_CAT_FATAL},
    {44836, "sync lost on chnl 0", ERR_CAT_FATAL},
    {44837, "sync lost on chnl 1", ERR_CAT_FATAL},
    {44848, "CONFIG register incorrect", ERR_CAT_FATAL},
    {44849, "flash memory checksum error", ERR_CAT_FATAL},
    {44850, "LCA won't init for reprogram", ERR_CAT_FATAL},
    {44851, "LCA won't admit being loaded", ERR_CAT_FATAL},
    {44852, "SRAM memory check failure", ERR_CAT_FATAL},
    {44896, "software error", ERR_CAT_FATAL},
    {44897, "LCA config unavailable", ERR_CAT_FATAL},
    {44898, "LCA not found", ERR_CAT_FATAL},
    {44899, "hardware timeout", ERR_CAT_FATAL},
    {0, nullptr, 0},
};
// clang-format on

// clang-format off
constexpr ErrorListEntry EHIERR_THC1[] = {
    {44946, "WLC PCB overheated, reset head", ERR_CAT_FATAL},
    {44947, "Laser drive current limit", ERR_CAT_FATAL},
    {44948, "Laser safety interlock is open", ERR_CAT_FATAL},
    {44949, "DTD laser diode over temperature", ERR_CAT_FATAL},
    {44950, "DTD laser diode over voltage", ERR_CAT_FATAL},
    {44951, "DTD laser diode over current", ERR_CAT_FATAL},
    {44952, "DTD +24V supply low", ERR_CAT_FATAL},
    {44953, "DTD +24V supply high", ERR_CAT_FATAL},
    {44954, "DTD +15V supply low", ERR_CAT_FATAL},
    {44955, "DTD temperature sensor open circuit", ERR_CAT_FATAL},
    {44956, "DTD software timeout", ERR_CAT_FATAL},
    {44957, "DTD reset asserted", ERR_CAT_FATAL},
    {44958, "DTD temperature below set point", ERR_CAT_FATAL},
    {44959, "DTD temperature above set point", ERR_CAT_FATAL},
    {44960, "shutter disabled", ERR_CAT_FATAL},
    {44961, "reset detected", ERR_CAT_FATAL},
    {44962, "laser disabled", ERR_CAT_FATAL},
    {44963, "focus not initialized: Execute 'focus init'", ERR_CAT_FATAL},
    {44964, "focus error detected at %y mm %s while imaging, check plate for artifacts", ERR_CAT_FATAL},
    {44965, "laser shutdown detected", ERR_CAT_FATAL},
    {44966, "head case over temperature, %d C", ERR_CAT_FATAL},
    {44967, "head ambient over temperature, %d C", ERR_CAT_FATAL},
    {44968, "media %d not found in HDM nvs subsystem", ERR_CAT_FATAL},
    {44969, "crash detected, error code = 0x%02X", ERR_CAT_FATAL},
    {44970, "Warning - head temperature high, %d C", ERR_CAT_FATAL},
    {44971, "SCORR out of range", ERR_CAT_FATAL},
    {44972, "checksum error in %s calibration block", ERR_CAT_FATAL},
    {44973, "checksum error in %s configuration block", ERR_CAT_FATAL},
    {44974, "newline error, check drum encoder and LC-BP cable", ERR_CAT_FATAL},
    {44975, "media thickness out of range", ERR_CAT_FATAL},
    {44976, "EH-PHI cbl. (hotlink fault)", ERR_CAT_FATAL},
    {44977, "LV 24V not in range (unipolar)", ERR_CAT_FATAL},
    {44978, "LV 24V or High voltage fault", ERR_CAT_FATAL},
    {44979, "LV Over temperature", ERR_CAT_FATAL},
    {44980, "LV Too much stray light for beam balance", ERR_CAT_FATAL},
    {44981, "LV Negative 12V fault (unipolar)", ERR_CAT_FATAL},
    {44982, "LV Bias current fault (unipolar)", ERR_CAT_FATAL},
    {44983, "Recalibration is on", ERR_CAT_FATAL},
    {44984, "Recalibration fault", ERR_CAT_FATAL},
    {44985, "checksum error in stroke correction download", ERR_CAT_FATAL},
    {44986, "LV Not enough light for beam balance", ERR_CAT_FATAL},
    {44987, "stroke clock frequency invalid, aborting download", ERR_CAT_FATAL},
    {44988, "DTD status unstable", ERR_CAT_FATAL},
    {44989, "Laser sampling disabled (wsample == 0)", ERR_CAT_FATAL},
    {44990, "Beam position sampling disabled (bsample == 0)", ERR_CAT_FATAL},
    {44991, "Focus sampling disabled (fsample == 0)", ERR_CAT_FATAL},
    {44992, "Light level too low for Beam Pointing", ERR_CAT_FATAL},
    {44993, "Timeout waiting for LASER OK", ERR_CAT_FATAL},
    {44994, "Light valve high voltage fault", ERR_CAT_FATAL},
    {44995, "LV Positive 12V fault (bipolar)", ERR_CAT_FATAL},
    {44996, "Stroke Clock or Imaging signal fault, check LC-BP cable", ERR_CAT_FATAL},
    {44997, "Focus sensor fails linearity test, check head position", ERR_CAT_FATAL},
    {44998, "Laser safety loop has just been closed", ERR_CAT_FATAL},
    {44999, "Laser safety loop has just opened", ERR_CAT_FATAL},
    {0, nullptr, 0},
};
// clang-format on

// clang-format off
constexpr ErrorListEntry EHIERR_THC2[] = {
    {45000, "Only the safety loop detected by the head has closed", ERR_CAT_FATAL},
    {45001, "Only the safety loop detected by the laser has closed", ERR_CAT_FATAL},
    {45008, "executive call tsk_create() failed", ERR_CAT_FATAL},
    {45009, "all tasks suspended", ERR_CAT_FATAL},
    {45010, "executive call mbx_create() failed", ERR_CAT_FATAL},
    {45011, "executive call mbx_send() failed", ERR_CAT_FATAL},
    {45012, "executive call buf_alloc() failed", ERR_CAT_FATAL},
    {45013, "executive call tmr_create() failed", ERR_CAT_FATAL},
    {45014, "Task received message that was not sent", ERR_CAT_FATAL},
    {45015, "Task sending message owned by another task", ERR_CAT_FATAL},
    {45016, "Task sending unreserved message", ERR_CAT_FATAL},
    {45017, "message buffer request failed", ERR_CAT_FATAL},
    {45018, "Reserved message in message pool", ERR_CAT_FATAL},
    {45019, "Task releasing message owned by another task", ERR_CAT_FATAL},
    {45020, "Task releasing unreserved message", ERR_CAT_FATAL},
    {45021, "message buffer release failed", ERR_CAT_FATAL},
    {45022, "Unexpected message in mailbox", ERR_CAT_FATAL},
    {45023, "Command parameter error", ERR_CAT_FATAL},
    {45024, "Laser beam positioning not stable yet", ERR_CAT_FATAL},
    {45025, "LV serial communications TX timeout", ERR_CAT_FATAL},
    {45026, "timeout waiting for A/D output", ERR_CAT_FATAL},
    {45027, "LV LCA not initialized", ERR_CAT_FATAL},
    {45028, "LV LCA not done", ERR_CAT_FATAL},
    {45029, "LV serial communications RX timeout", ERR_CAT_FATAL},
    {45030, "LV board not connected", ERR_CAT_FATAL},
    {45031, "incorrect light level at start of edge detection - check if plate loaded is too large", ERR_CAT_FATAL},
    {45032, "Unable to balance stroke to better than head bpmaxerr percent", ERR_CAT_FATAL},
    {45033, "library call failed", ERR_CAT_FATAL},
    {45034, "the thermal head requires an upgrade", ERR_CAT_FATAL},
    {45035, "case temperature high alarm, %d C", ERR_CAT_FATAL},
    {45036, "case temperature high warning, %d C", ERR_CAT_FATAL},
    {45037, "case temperature low alarm, %d C", ERR_CAT_FATAL},
    {45038, "case temperature low warning, %d C", ERR_CAT_FATAL},
    {45039, "ambient temperature high alarm, %d C", ERR_CAT_FATAL},
    {45040, "ambient temperature high warning, %d C", ERR_CAT_FATAL},
    {45041, "case and ambient temperature normal", ERR_CAT_FATAL},
    {45042, "shutdown of thermal head due to temperature or humidity alarm", ERR_CAT_FATAL},
    {45043, "thermal head humidity alarm, %d percent", ERR_CAT_FATAL},
    {45044, "unable to learn focus, change focus mode or shift plot", ERR_CAT_FATAL},
    {45045, "unable to find exposure power, set to 0 W", ERR_CAT_FATAL},
    {0, nullptr, 0},
};
// clang-format on

struct EhiErrorList {
    // Group number handed to ERR_ErrorListAdd. In the table below, 115 goes with the interface's
    // own codes from 44500, and 118, 119 and 120 go with the head's codes from 44800, 44946 and
    // 45000.
    u16 group;
    // Short name registered with the group, such as "THC1".
    const char* name;
    // First entry of a list that ends with the entry {0, nullptr, 0}. Every list here keeps that
    // terminator as its last element, so new texts go before it.
    const ErrorListEntry* list;
};

// EHI_ErrorListsRegister adds these in this order. A new head error list needs its own group
// number and an entry here, or this function never registers its codes.
constexpr EhiErrorList EHIERR_LISTS[] = {
    {115, "EHI", EHIERR_EHI},
    {118, "THC", EHIERR_THC},
    {119, "THC1", EHIERR_THC1},
    {120, "THC2", EHIERR_THC2},
};

// Block names of the checksum errors 172 and 173, by their argument byte.
constexpr const char* EHIERR_BLOCKS[] = {
    "Head", "HDP", "HDM", "HDS", "SCORR", "CORR", "STATUS", "Servo_Stat", "HMS",
};

// Head error number 164 becomes code 44964, whose text expects a position (%y) and a string (%s).
// EHI_HeadErrorLog therefore fills it from the carriage position and its origin and ignores the
// argument byte.
constexpr u8 EHIERR_FOCUS_ERROR = 164;

// Head error numbers whose text shows the argument byte.
bool EHIERR_TakesArgument(u8 number) {
    // Each number here maps to a text with exactly one %d or %02X. 166 to 170 give 44966 to 44970
    // (case and ambient temperature, media slot, crash code, temperature warning), and 235 to 240
    // give 45035 to 45040 (case and ambient alarms and warnings). 243 gives 45043 (humidity). 241
    // and 242 lie between them, but their texts take no value, so they are left out.
    return (number >= 166 && number <= 170) || (number >= 235 && number <= 240) || number == 243;
}

} // namespace

// Adds the four lists with ERR_ErrorListAdd in table order. Any nonzero status stops start-up with
// a fatal error and a warm restart, tagged with the init file's name and the source line of the
// call. EHI_Initialize calls this right after the subsystem record and before the parameter group,
// transporter and core are set up.
void EHI_ErrorListsRegister() {
    for (const EhiErrorList& list : EHIERR_LISTS) {
        const u16 status = ERR_ErrorListAdd(list.group, list.name, list.list);
        if (status != 0) {
            ERR_FatalErrorAt(status, ERR_RESTART_WARM, "ERR_NOFAIL()", "Src\\EHIINIT", __LINE__);
        }
    }
}

// Turns an error number reported by the head, with its single argument byte, into the code to log.
// The checks run in a fixed order: first the focus error, which takes carriage data instead of the
// byte; then the numbers whose text shows the byte; then the two checksum errors, whose text names
// a block. Every other number returns the bare code without parameters, so its argument byte is
// dropped.
u16 EHI_HeadErrorLog(u8 number, u8 argument) {
    // The largest number, 255, gives 45055, so the sum always fits in 16 bits. A number with no
    // text in these lists, such as 20 (44820), still gets its code.
    const u16 code = static_cast<u16>(EHI_HEAD_ERROR_BASE + number);
    if (number == EHIERR_FOCUS_ERROR) {
        u32 position = 0;
        const char* origin = nullptr;
        if (PRD_CarriagePositionGet(&position, &origin) != 0 || origin == nullptr) {
            return ERR_ParamErrorCreate(code, 0u, "???");
        }
        // The values go in the order of the text: the position for %y first, then the origin for
        // %s.
        return ERR_ParamErrorCreate(code, position, origin);
    }
    if (EHIERR_TakesArgument(number)) {
        // For example, number 166 with argument 57 logs code 44966 with the value 57 for the "%d
        // C" of "head case over temperature".
        return ERR_ParamErrorCreate(code, argument);
    }
    // Codes 44972 and 44973 report which block failed its checksum. The argument byte picks the
    // block's name rather than being shown as a number.
    if (number == 172 || number == 173) {
        const char* block = argument < std::size(EHIERR_BLOCKS) ? EHIERR_BLOCKS[argument] : "???";
        return ERR_ParamErrorCreate(code, block);
    }
    // Numbers such as 165 and 171, on either side of the parameterised ones, reach here and carry
    // no parameters.
    return code;
}
