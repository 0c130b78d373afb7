// The head diagnostic console's start functions and request chains: each
// starts in "EHIMNT", checks its head, sends its first request and goes on
// in the reply callbacks, which print what the head answered.

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/prm/prm.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_mop.h"
#include "head/ehi/ehi_mopcmd.h"
#include "head/ehi/ehi_private.h"
#include "product/prdctp/prdctp.h"

namespace {

// File tag passed with __LINE__ to ERR_FatalErrorAt when EHIMOPCMD_HeadStatus meets a status mode
// it has no command for.
constexpr const char* EHIMOPCMD_FILE = "Src\\EHIMOP";
// Default timeout handed to EHIMOP_CommandBegin by most start functions, in whatever unit
// EHIMOP_CommandBegin takes.
constexpr u16 EHIMOP_TIMEOUT = 30;
// Longer timeout for the mode changes "laser", "focus" and the focus laser, whose chains run
// parameter brackets and may keep polling the head.
constexpr u16 EHIMOP_TIMEOUT_MODE = 120;
// Timeout for "focus cal". Its chain runs the media set-up bracket, the calibration and three
// parameter stores.
constexpr u16 EHIMOP_TIMEOUT_FOCUS_CAL = 240;
// Timeout for "head nvs", which waits for a whole NVS block load.
constexpr u16 EHIMOP_TIMEOUT_NVS = 90;
// Converts the poll limits, which are read from the head in seconds, into clock ticks. For
// example, a limit of 30 s allows 600 ticks of polling.
constexpr u32 EHIMOP_TICKS_PER_SECOND = 20;
// Number of status flags that the "head mask" listing walks, one round trip each. It also sizes
// EHIMOP_FLAG_CODES. At two flags per line, 25 flags print 13 lines and the last line holds a
// single flag.
constexpr u16 EHIMOP_MASK_FLAGS = 25;
// Lower end of the stroke-correction ramp. A step that would go below it is clamped here, and the
// slope is reversed.
constexpr s32 EHIMOP_SCORR_LOW = -3276;
// Upper end of the ramp. A step above it is clamped to this value, and the slope is reversed.
constexpr s32 EHIMOP_SCORR_HIGH = 3276;
// Focus-cal mode for which EHIMOP_CalDone prints only the reflectivity and stores nothing. The
// same mode value is sent to the head as the calibration kind.
constexpr u8 EHIMOP_FOCUS_CAL_REFLECT = 12;

// Protocol-0 commands the console sends with the generic writers.
constexpr u8 EHIMOP_CMD_RESET = 0x20;
// Version read. Its reply bytes are decoded by EHIMOP_VersionDone: for "head" only the firmware
// bytes, for "head version" the full block.
constexpr u8 EHIMOP_CMD_VERSION = 0x21;
// Sent by EHIMOPCMD_Simple with value[0] as its single byte argument. The head answers with a
// status only.
constexpr u8 EHIMOP_CMD_INTERVAL = 0x22;
// General head status, sent for status mode 0. The reply is read as three status bytes plus a word
// array.
constexpr u8 EHIMOP_CMD_STATUS = 0x23;
// Laser sample. It takes no argument, and EHIMOP_ThousandthsDone prints it with the fallback
// "Laser Measure" format because its code matches neither current code.
constexpr u8 EHIMOP_CMD_LASER_SAMPLE = 0x26;
// Sets the laser current from value[0] as a word. EHIMOP_ThousandthsDone recognises this code on
// request->code to choose the "Laser Current" wording.
constexpr u8 EHIMOP_CMD_LASER_CURRENT = 0x28;
// DTD status, status mode 2. The reply word is decoded by EHIMOP_DtdStatusDone, and its two
// trailing bytes are ignored.
constexpr u8 EHIMOP_CMD_DTD_STATUS = 0x2A;
// Focus sample. It returns four words, each printed as a signed 16-bit value.
constexpr u8 EHIMOP_CMD_FOCUS_SAMPLE = 0x2C;
// Focus status word, status mode 1. It is decoded bit field by bit field in
// EHIMOP_FocusStatusDone.
constexpr u8 EHIMOP_CMD_FOCUS_STATUS = 0x2D;
// "laser ship". Its reply leads into EHIMOP_LaserShipped, which loads NVS block 7 and then saves
// it.
constexpr u8 EHIMOP_CMD_LASER_SAVE = 0x2F;
// Beam-positioning sensor sample. The reply carries two words, one per sensor.
constexpr u8 EHIMOP_CMD_BP_SAMPLE = 0x33;
// Sets the beam-positioning actuator current from value[0]. The echoed word is printed in amperes
// by EHIMOP_ThousandthsDone.
constexpr u8 EHIMOP_CMD_BP_CURRENT = 0x35;
// Beam-positioning status, status mode 3. The reply is a byte plus a hold current word.
constexpr u8 EHIMOP_CMD_BP_STATUS = 0x36;
// Edge sample. The reply is an on/off plate byte plus a signed value.
constexpr u8 EHIMOP_CMD_EDGE_SAMPLE = 0x3A;
// Reads one stroke entry, given its byte index. The returned word is zero-based, and the console
// prints it plus one.
constexpr u8 EHIMOP_CMD_STROKE_READ = 0x42;
// Protocol-0 laser information, used by "laser" when the monitor reports protocol 0.
constexpr u8 EHIMOP_CMD_LASER_INFO = 0x48;
// Stroke profile. The byte argument is either a sample number or 0xFF, which starts the run.
constexpr u8 EHIMOP_CMD_PROFILE = 0x4E;
// Sent by EHIMOPCMD_Simple with value[0] as its single byte argument.
constexpr u8 EHIMOP_CMD_STREAM = 0x55;
// Flatten. It takes value[0] as a word and prints the "previous scan" notice before sending.
constexpr u8 EHIMOP_CMD_FLATTEN = 0x58;
// Head power. The byte argument is request->mode, and EHIMOP_PowerDone switches on it to choose
// the label.
constexpr u8 EHIMOP_CMD_POWER = 0x60;
// Lens-position sample. The reply carries three signed 32-bit thousandths values and two signed
// words.
constexpr u8 EHIMOP_CMD_LPOS_SAMPLE = 0x62;

// ---- Text tables --------------------------------------------------------------------------------

template <std::size_t N>
const char* EHIMOP_Text(const char* const (&table)[N], u32 index, const char* beyond) {
    return index < N ? table[index] : beyond;
}

// Indexed by the head's laser-state byte, both in "head status" and in the protocol-0 laser
// report. Values of 8 and above print "unknown".
constexpr const char* EHIMOP_LASER_STATES[] = {
    "Off", "On", "On (current mode)", "Idle", "Disabled", "Enabled", "Calibrate", "Standby"};
// Indexed by EHI_HeadTypeGet() in both laser reports. Types of 5 and above print "unknown".
constexpr const char* EHIMOP_THERMAL_TYPES[] = {"20W", "40W", "Ardomax", "Calvex 2", ""};
constexpr const char* EHIMOP_HEAD_TYPES[] = {"Calvex 1", "Calvex 1.7x", "ADX", "Calvex II", ""};
constexpr const char* EHIMOP_MODELS[] = {"", "(X62 Imaging)"};
// Build kind that follows the firmware version in "head version". It is indexed by firmware_build.
constexpr const char* EHIMOP_BUILDS[] = {"Engineering", "Alpha", "Beta", "Release"};
// Laser control mode in the protocol-0 laser report. Modes of 3 and above print "unknown".
constexpr const char* EHIMOP_LASER_MODES[] = {
    "closed-loop,(original mode)", "closed-loop, o/p pwr cntrl", "open-loop, o/p pwr cntrl"};
constexpr const char* EHIMOP_POSITION_STATES[] = {"???", "Out-of-Range", "Saturation",
                                                  "Within Range", "Good Range"};
// Focus mode taken from bits 4 to 6 of the focus status word. Values 5 to 7 print "unknown".
constexpr const char* EHIMOP_FOCUS_MODES[] = {"drum mode", "position control mode",
                                              "stationary drum mode", "PID drum mode",
                                              "learn PID mode"};
// Focus control mode taken from bits 8 to 10 of the focus status word. Values 5 to 7 print
// "unknown".
constexpr const char* EHIMOP_FOCUS_CONTROL_MODES[] = {"disabled", "enabled", "hold", "learn",
                                                      "restart"};
// Focus state taken from bits 11 and 12. Every two-bit value has a name here, so the "unknown"
// fallback never applies.
constexpr const char* EHIMOP_FOCUS_STATES[] = {"setup", "advance", "on", "unknown"};
// Eleven texts indexed directly by DTD status values 0 to 10. EHIMOP_DtdStatusDone checks the
// bound before indexing.
constexpr const char* EHIMOP_DTD_STATUS[] = {"Status OK",
                                             "Laser diode temp below setpoint temp",
                                             "Laser diode temp above setpoint temp",
                                             "Laser diode over temperature",
                                             "Laser diode over-voltage",
                                             "Laser diode over-current",
                                             "+24V supply low",
                                             "+24V supply high",
                                             "Analog +15V supply low",
                                             "Temperature sensor open circuit",
                                             "DTD software timeout"};
// Names of LVD registers 0 to 8. EHIMOP_LvdDone indexes this table only after checking r <= 8.
constexpr const char* EHIMOP_LVD_REGISTERS[] = {"Status",
                                                "Data pattern register",
                                                "Data mode register",
                                                "Image mode register",
                                                "Version register",
                                                "Control register",
                                                "Swath width register",
                                                "Swath offset register",
                                                "Hotlink error register"};
// Meanings of bits 0 to 7 of LVD register 0. One line is printed for each set bit.
constexpr const char* EHIMOP_LVD_BITS[] = {
    "LVD over temperature", "HV power supply fault", "+24V supply fault", "hotlink fault",
    "-12V supply fault",    "bias current fault",    "recalibration on",  "recalibration OK"};
// Message codes, one per flag index 0 to 24. EHIMOP_MaskDone looks them up with ERR_ErrorStringGet
// to label each flag in the listing.
constexpr u16 EHIMOP_FLAG_CODES[EHIMOP_MASK_FLAGS] = {
    44952, 44957, 44952, 44953, 44954, 44955, 44956, 44949, 44950, 44951, 44958, 44959, 45030,
    45028, 45027, 44982, 44983, 44978, 44977, 44981, 44976, 44979, 44946, 44947, 44948};
// "head nvs checksum": the (group, area) pairs, in this order.
constexpr u8 EHIMOP_CHECKSUMS[][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0},
                                      {2, 1}, {7, 0}, {7, 1}, {8, 0}, {8, 1}};
// Ten (group, area) pairs. The checksum walk ends once its index reaches this count.
constexpr u16 EHIMOP_CHECKSUM_COUNT = sizeof EHIMOP_CHECKSUMS / sizeof EHIMOP_CHECKSUMS[0];
// "head stats media init": the statistics of one slot, in this order.
constexpr u16 EHIMOP_MEDIA_STATS[] = {4901, 4902, 4903, 4904, 4905};
// Five statistics per slot. This count sets the column count of "head stats media" and the stride
// of the reset's write index.
constexpr u16 EHIMOP_MEDIA_STAT_COUNT = sizeof EHIMOP_MEDIA_STATS / sizeof EHIMOP_MEDIA_STATS[0];

// ---- Helpers ------------------------------------------------------------------------------------

uword Ctx(EhiMopRequest* request) {
    // The record's address travels as the uword context of every head call and is turned back into
    // the record by Req in each callback. The record therefore has to stay allocated until
    // EHIMOP_CommandEnd runs.
    return reinterpret_cast<uword>(request);
}

// Inverse of Ctx. Every reply callback below starts by recovering its record this way.
EhiMopRequest* Req(uword context) {
    return reinterpret_cast<EhiMopRequest*>(context);
}

// Begins the command and checks its head; false (the command ended) when
// the head is not the one it needs.
bool EHIMOP_Start(EhiMopRequest* request, u16 timeout, u16 (*check)()) {
    // Begins the command before running the check, so that a failed check can end it through
    // EHIMOP_Failed and EHIMOP_CommandEnd.
    EHIMOP_CommandBegin(timeout, request);
    // Passing a null check skips the head test. Any nonzero check code ends the command with that
    // code, and the function then returns false.
    return check == nullptr || !EHIMOP_Failed(check(), request);
}

// A request that could not be sent ends the command with its refusal.
void EHIMOP_Sent(u16 status, EhiMopRequest* request) {
    // Status 0 means the request is in flight, and the chain continues in its callback. Any other
    // value ends the command right here. The boolean result is not needed.
    EHIMOP_Failed(status, request);
}

void EHIMOP_StatusDone(u16 status, uword context) {
    // Completion for requests whose reply is only a status. Whatever status arrives ends the
    // command.
    EHIMOP_CommandEnd(status, Req(context));
}

template <class... A>
void EHIMOP_Print(EhiMopRequest* request, u16 output_class, const char* format, A... values) {
    // Forwards to MOP_Printf with the record's console context. Callers pick output class 1 or 2
    // per line.
    MOP_Printf(request->context, output_class, format, values...);
}

unsigned EHIMOP_Whole(u32 thousandths) {
    // Whole part of a thousandths value. For example, 12345 gives 12.
    return static_cast<unsigned>(thousandths / 1000);
}
unsigned EHIMOP_Milli(u32 thousandths) {
    // Thousandths part, printed with %03u. For example, 12345 gives 345, which shows as "12.345".
    return static_cast<unsigned>(thousandths % 1000);
}
unsigned EHIMOP_Tenths(u32 thousandths) {
    // First decimal only. For example, 12345 gives 345 / 100 = 3, which shows as "12.3".
    return static_cast<unsigned>((thousandths % 1000) / 100);
}
unsigned EHIMOP_Hundredths(u32 thousandths) {
    // Two decimals. For example, 12345 gives 345 / 10 = 34, which shows as "12.34".
    return static_cast<unsigned>((thousandths % 1000) / 10);
}

// A signed value in hundredths of a percent: the sign text and the
// magnitude's whole and thousandths parts.
struct EhiMopSigned {
    // Either " " or the minus text the caller passes, chosen to fit where it sits in the caller's
    // format.
    const char* sign;
    unsigned whole;
    // Hundredths of the magnitude scaled by 10, so that it prints as thousandths with %03u.
    unsigned fraction;
};
EhiMopSigned EHIMOP_Hundredths16(u16 raw, const char* minus) {
    // The head sends two's complement words. Widening to s32 first lets -32768 be negated without
    // overflow. For example, raw 0xFF85 is -123, which gives whole 1 and fraction 230 and prints
    // as "-1.230".
    const s32 value = static_cast<s16>(raw);
    const u32 magnitude = static_cast<u32>(value < 0 ? -value : value);
    return {value < 0 ? minus : " ", static_cast<unsigned>(magnitude / 100),
            static_cast<unsigned>((magnitude % 100) * 10)};
}

// The stroke width of the current medium and its pixel pairs; false (the
// command ended with the read's code) when it cannot be read.
bool EHIMOP_Pairs(EhiMopRequest* request, u16* width, u16* pairs) {
    u16 value = 0;
    // A failed width read ends the command with the read's status, so callers only need to return.
    if (EHIMOP_Failed(EHI_StrokeWidthGet(&value), request)) {
        return false;
    }
    *width = value;
    *pairs = static_cast<u16>(value / 2);
    return true;
}

// The media line of "scorr" and "stroke" and "scorr init".
void EHIMOP_MediaLine(EhiMopRequest* request, const char* format) {
    u8 slot = 0;
    u8 image_mode = 0;
    char name[EHI_MEDIA_NAME_SIZE] = {};
    char colour[EHI_MEDIA_COLOUR_SIZE] = {};
    // Reads the current medium's name, colour and image mode into zeroed buffers. The slot is not
    // used here.
    EHI_CurrentMediaGet(&slot, name, colour, &image_mode);
    // An empty colour is replaced by one space, so the line keeps the same shape whether or not
    // the medium has a colour.
    EHIMOP_Print(request, 1, format, name, colour[0] != '\0' ? colour : " ",
                 static_cast<unsigned long>(image_mode));
}

// Appends to the record's line buffer.
void EHIMOP_Append(EhiMopRequest* request, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void EHIMOP_Append(EhiMopRequest* request, const char* format, ...) {
    // Appends after the text already in the record, so the buffer must hold a terminated string
    // before the first call. The table walks copy a heading in, and the mask listing clears
    // text[0].
    const std::size_t used = std::strlen(request->text);
    va_list args;
    va_start(args, format);
    // The size limit is the space left in the 129-byte buffer. Text past 128 characters is
    // dropped, and the string stays terminated.
    std::vsnprintf(request->text + used, sizeof request->text - used, format, args);
    va_end(args);
}

void EHIMOP_Flush(EhiMopRequest* request) {
    // Prints the collected line and empties the buffer. The table walks then copy their heading
    // back in, so the next line starts with it.
    EHIMOP_Print(request, 1, "%s\n", request->text);
    // Clearing the first byte is enough for the next EHIMOP_Append, which measures from strlen.
    request->text[0] = '\0';
}

// ---- Head query and versions --------------------------------------------------------------------

void EHIMOP_HeadClass2Lines(EhiMopRequest* request) {
    // Fixed report lines printed after the firmware version for "head". They appear when the head
    // passes the type-0/1 check, or when the record path runs on protocol 0.
    static constexpr const char* LINES[] = {"Head type: Thermal  (head type string = PHS)\n",
                                            "Head initialized ok\n",
                                            "Head NVS parameters loaded successfully\n",
                                            "HDP NVS parameters loaded successfully\n",
                                            "HDM NVS parameters loaded successfully\n",
                                            "Servo stat NVS parameters loaded successfully\n",
                                            "HMS NVS parameters loaded successfully\n"};
    // The lines are printed at class 2, whereas the version line above them uses class 1.
    for (const char* line : LINES) {
        EHIMOP_Print(request, 2, "%s", line);
    }
}

// Reply to the version command. The request's mode tells "head" (0) apart from "head version" (any
// other value). A failed reply prints nothing and still ends the command with its status.
void EHIMOP_VersionDone(u16 status, uword context, const u8* b) {
    EhiMopRequest* request = Req(context);
    if (status == 0 && request->mode == 0) { // "head"
        // Bytes 6 and 7 are the major and minor firmware numbers. The minor is zero-padded, so 3
        // and 5 print as "3.05".
        EHIMOP_Print(request, 1, "Head firmware version: %u.%02u detected\n", unsigned{b[6]},
                     unsigned{b[7]});
        EHIMOP_HeadClass2Lines(request);
    } else if (status == 0) { // "head version"
        // Bytes 0 to 5 are printed as two-digit date and time fields, in the order they arrive.
        EHIMOP_Print(request, 1, " PHC software build date: %02u/%02u/%02u %02u:%02u:%02u\n",
                     unsigned{b[0]}, unsigned{b[1]}, unsigned{b[2]}, unsigned{b[3]}, unsigned{b[4]},
                     unsigned{b[5]});
        EHIMOP_Print(request, 2, "    PHC software version: %u.%02u\n", unsigned{b[6]},
                     unsigned{b[7]});
        EHIMOP_Print(request, 2, "    PHC hardware version: %u %s\n", unsigned{b[10]},
                     EHIMOP_Text(EHIMOP_MODELS, b[12], "???"));
        // Byte 8 packs the PHC LCA major number into its top three bits and the minor into its low
        // five. For example, 0x45 prints as "2.05".
        EHIMOP_Print(request, 2, "         PHC LCA version: %u.%02u\n", unsigned{b[8]} >> 5,
                     unsigned{b[8]} & 0x1F);
        EHIMOP_Print(request, 2, "    LVD hardware version: %u\n", unsigned{b[11]});
        // Byte 9 packs the LVD LCA major number into its high nibble and the minor into its low
        // nibble. For example, 0x23 prints as "2.03".
        EHIMOP_Print(request, 2, "         LVD LCA version: %u.%02u\n", unsigned{b[9]} >> 4,
                     unsigned{b[9]} & 0x0F);
    }
    // A single end for both modes and for failure, so the command ends exactly once.
    EHIMOP_CommandEnd(status, request);
}

// Reply with the head information record, used for heads that fail the type-0/1 check. Mode 0
// prints the short "head" report, and any other mode prints the "head version" details.
void EHIMOP_InfoDone(u16 status, uword context, const HeadInfoRecord* info) {
    EhiMopRequest* request = Req(context);
    if (status == 0) {
        const unsigned major = info->firmware_major;
        const unsigned minor = info->firmware_minor;
        // Revision numbers become letters from 'a'. Revision 1 prints as "b", and revision 0 adds
        // no letter at all.
        const int letter = 'a' + info->firmware_revision;
        const char* build = EHIMOP_Text(EHIMOP_BUILDS, info->firmware_build, "???");
        if (request->mode == 0) { // "head"
            if (info->firmware_revision != 0) {
                EHIMOP_Print(request, 1, "Head firmware version: %u.%02u%c detected\n", major,
                             minor, letter);
            } else {
                EHIMOP_Print(request, 1, "Head firmware version: %u.%02u detected\n", major, minor);
            }
            // The class-2 lines are added only when the head speaks protocol 0.
            if (EHI_ProtocolGet() == 0) {
                EHIMOP_HeadClass2Lines(request);
            }
        } else {
            EHIMOP_Print(request, 1, "       Head type: %s %s\n",
                         EHIMOP_Text(EHIMOP_HEAD_TYPES, info->head_type, "???"),
                         EHIMOP_Text(EHIMOP_MODELS, info->model, "???"));
            if (info->firmware_revision != 0) {
                EHIMOP_Print(request, 1, "Firmware version: %u.%02u%c %s\n", major, minor, letter,
                             build);
            } else {
                EHIMOP_Print(request, 1, "Firmware version: %u.%02u %s\n", major, minor, build);
            }
            // The buffer is one byte longer than the serial field and zero-filled. A serial that
            // fills every byte of its field still prints as a terminated string.
            char serial[sizeof info->serial_number + 1] = {};
            std::memcpy(serial, info->serial_number, sizeof info->serial_number);
            EHIMOP_Print(request, 1, "   Serial number: %s\n", serial);
            EHIMOP_Print(request, 1, "   Data block size: %lu\n",
                         static_cast<unsigned long>(info->media_block_size));
        }
    }
    EHIMOP_CommandEnd(status, request);
}

void EHIMOP_InfoAsk(EhiMopRequest* request) {
    // Asks for the information record. If the request is refused, the command ends at once with
    // the refusal.
    EHIMOP_Sent(EHICORE_HeadInfo(Ctx(request), EHIMOP_InfoDone), request);
}

void EHIMOP_VersionAsk(EhiMopRequest* request) {
    // The version command has no argument. EHIRSP0_ReadVersion turns the reply into the byte block
    // that EHIMOP_VersionDone indexes.
    EHIMOP_Sent(EHIAP0_SendCommand(EHIMOP_CMD_VERSION, Ctx(request),
                                   EHIAP0_Completion(EHIMOP_VersionDone), EHIRSP0_ReadVersion),
                request);
}

// ---- "head status" ------------------------------------------------------------------------------

void EHIMOP_HeadStatusDone(u16 status, uword context, u8 a, u8 b, u8 c, const u16* w) {
    // Byte `a` is shown twice: once named through the laser-state table and once as raw PHC status
    // hex.
    EhiMopRequest* request = Req(context);
    if (status == 0) {
        EHIMOP_Print(request, 1, "       Laser Status: %s\n",
                     EHIMOP_Text(EHIMOP_LASER_STATES, a, "unknown"));
        EHIMOP_Print(request, 1, "         PHC Status: 0x%02X\n", unsigned{a});
        EHIMOP_Print(request, 1, "         LVD Status: 0x%02X\n", unsigned{b});
        EHIMOP_Print(request, 1, "         DTD Status: 0x%02X\n", unsigned{c});
        // The words are thousandths printed with one decimal. For example, w[5] = 45678 prints as
        // "45.6 [%]".
        EHIMOP_Print(request, 1, "           Humidity: %u.%01u [%%]\n", EHIMOP_Whole(w[5]),
                     EHIMOP_Tenths(w[5]));
        EHIMOP_Print(request, 1, "     Head case temp: %u.%01u C\n", EHIMOP_Whole(w[1]),
                     EHIMOP_Tenths(w[1]));
        EHIMOP_Print(request, 1, "   PHC ambient temp: %u.%01u C\n", EHIMOP_Whole(w[2]),
                     EHIMOP_Tenths(w[2]));
        // The two debug words go through VBS_Printf at the EHI_EXPERT level, not to the console's
        // output context.
        VBS_Printf(EHI_EXPERT, "  Head Debug Word 0: 0x%04X\n", unsigned{w[3]});
        VBS_Printf(EHI_EXPERT, "  Head Debug Word 1: 0x%04X\n", unsigned{w[4]});
    }
    EHIMOP_CommandEnd(status, request);
}

// Decodes the focus status word flag by flag. The `s` value printed first is the raw word.
void EHIMOP_FocusStatusDone(u16 status, uword context, u16 s) {
    EhiMopRequest* request = Req(context);
    if (status == 0) {
        EHIMOP_Print(request, 1, "Status = 0x%04X\n", unsigned{s});
        // Bit 0 alone picks between the two "offsets" lines, so exactly one of them is always
        // printed.
        EHIMOP_Print(request, 1, "%s",
                     (s & 0x1) != 0 ? "    focus offsets initialized\n"
                                    : "    focus offsets not initialized\n");
        if ((s & 0x2) != 0) {
            EHIMOP_Print(request, 1, "%s", "    focus learning\n");
        }
        if ((s & 0x4) != 0) {
            EHIMOP_Print(request, 1, "%s", "    focus error in range\n");
        }
        if ((s & 0x8) != 0) {
            EHIMOP_Print(request, 1, "%s", "    focus OK\n");
        }
        // Mode field taken from bits 4 to 6, masked to 0..7 before the lookup.
        EHIMOP_Print(request, 1, "    focus mode: %s\n",
                     EHIMOP_Text(EHIMOP_FOCUS_MODES, (s >> 4) & 0x7, "unknown"));
        if ((s & 0x40) != 0) {
            EHIMOP_Print(request, 1, "%s", "    focus hold\n");
        }
        // Control mode field taken from bits 8 to 10.
        EHIMOP_Print(request, 1, "    focus control mode: %s\n",
                     EHIMOP_Text(EHIMOP_FOCUS_CONTROL_MODES, (s >> 8) & 0x7, "unknown"));
        // Two-bit state field taken from bits 11 and 12.
        EHIMOP_Print(request, 1, "    focus state: %s\n",
                     EHIMOP_Text(EHIMOP_FOCUS_STATES, (s >> 11) & 0x3, "unknown"));
        if ((s & 0x2000) != 0) {
            EHIMOP_Print(request, 1, "%s", "    focus position table\n");
        }
    }
    EHIMOP_CommandEnd(status, request);
}

void EHIMOP_DtdStatusDone(u16 status, uword context, u16 s, u8, u8) {
    EhiMopRequest* request = Req(context);
    if (status == 0) {
        EHIMOP_Print(request, 1, "Status = 0x%04X\n", unsigned{s});
        // Values 0 to 10 name a DTD condition directly. Bit 0x10 is tested only for larger values.
        // For example, 0x12 prints "DTD reset asserted", and a value such as 11 prints only the
        // hex line.
        if (s <= 10) {
            EHIMOP_Print(request, 1, "  %s\n", EHIMOP_DTD_STATUS[s]);
        } else if ((s & 0x10) != 0) {
            EHIMOP_Print(request, 1, "%s", "  DTD reset asserted\n");
        }
    }
    EHIMOP_CommandEnd(status, request);
}

// `b` is the status byte: bits 0 and 1 hold the state and bits 4 and 5 the command. `c` is the
// hold current in milliamperes, so 1250 prints as "1.250 A".
void EHIMOP_BpStatusDone(u16 status, uword context, u8 b, u16 c) {
    EhiMopRequest* request = Req(context);
    if (status == 0) {
        EHIMOP_Print(request, 1, "Beam positioning status: 0x%04X\n", unsigned{b});
        EHIMOP_Print(request, 1, "         State: %u\n", unsigned{b} & 0x3);
        EHIMOP_Print(request, 1, "       Command: %u\n", (unsigned{b} >> 4) & 0x3);
        EHIMOP_Print(request, 1, "  Hold current: %u.%03u A\n", EHIMOP_Whole(c), EHIMOP_Milli(c));
    }
    EHIMOP_CommandEnd(status, request);
}

// Reply to an LVD register query. `r` is the register number that came back and `v` is its value.
void EHIMOP_LvdDone(u16 status, uword context, u8 r, u16 v) {
    EhiMopRequest* request = Req(context);
    if (status == 0) {
        if (r <= 8) {
            EHIMOP_Print(request, 1, "%s = 0x%02X\n", EHIMOP_LVD_REGISTERS[r], unsigned{v} & 0xF);
            // The r == 0 test sits in the loop condition, so only the status register lists its
            // set bits. For example, v = 0x05 prints the over-temperature and +24V fault lines.
            for (unsigned bit = 0; r == 0 && bit < 8; ++bit) {
                if ((v & (1u << bit)) != 0) {
                    EHIMOP_Print(request, 1, "  %s\n", EHIMOP_LVD_BITS[bit]);
                }
            }
        } else if (r == 16) {
            // Register 16 holds a recalibration coefficient, printed in decimal.
            EHIMOP_Print(request, 1, "LV recalibration coefficient = %d\n", int{v});
        } else if (r == 17) {
            EHIMOP_Print(request, 1, "%s", "Step data pattern register\n");
        } else {
            EHIMOP_Print(request, 1, "Unknown register (0x%02X) = 0x%02X\n", unsigned{r},
                         unsigned{v});
        }
    }
    EHIMOP_CommandEnd(status, request);
}

// ---- "head mask" listing
// --------------------------------------------------------------------------

void EHIMOP_MaskAsk(EhiMopRequest* request);

// One round trip per flag. `state` 2 marks an asserted flag with '!', state 1 a masked flag with
// '*', and anything else gets a blank marker.
void EHIMOP_MaskDone(u16 status, uword context, u8 state) {
    EhiMopRequest* request = Req(context);
    if (EHIMOP_Failed(status, request)) {
        return;
    }
    const u16 flag = request->index;
    // An even flag starts a new line, so each printed line holds two flags.
    if (flag % 2 == 0) {
        request->text[0] = '\0';
    }
    const char* text = nullptr;
    // If the code has no message, or the lookup fails, the label prints blank and the walk goes
    // on.
    if (ERR_ErrorStringGet(EHIMOP_FLAG_CODES[flag], &text) != 0 || text == nullptr) {
        text = "";
    }
    // Marker, then the flag number left-aligned in two columns, then the label padded to 34, so
    // the two columns line up across lines.
    EHIMOP_Append(request, " %c%-2ld %-34s",
                  state == 2   ? '!'
                  : state == 1 ? '*'
                               : ' ',
                  static_cast<long>(flag), text);
    // Flushes after every odd flag and after the last flag. Flag 24 is even, so without the second
    // test the final line would never print.
    if (flag % 2 == 1 || flag + 1 == EHIMOP_MASK_FLAGS) {
        EHIMOP_Flush(request);
    }
    // The walk advances only after a successful reply. Any failure has already ended the command
    // above.
    request->index = static_cast<u16>(flag + 1);
    // After flag 24 the command ends with 0. Otherwise the next flag is asked for from this
    // callback.
    if (request->index == EHIMOP_MASK_FLAGS) {
        EHIMOP_CommandEnd(0, request);
        return;
    }
    EHIMOP_MaskAsk(request);
}

void EHIMOP_MaskAsk(EhiMopRequest* request) {
    // Mode 0 is the query form. The flag index travels as the argument, and the reply is the
    // flag's state byte.
    EHIMOP_Sent(EHIAP0_SendStatusMask(0, request->index, Ctx(request), EHIMOP_MaskDone), request);
}

// Completion for setting a mask. The state byte in the reply is ignored, and the command ends with
// the status.
void EHIMOP_ByteDone(u16 status, uword context, u8) {
    EHIMOP_CommandEnd(status, Req(context));
}

// ---- "laser"
// --------------------------------------------------------------------------------------

void EHIMOP_LaserInfo0Done(u16 status, uword context, u16 current, u16 power, u32 seconds,
                           u16 temperature, u8 state, u8 mode) {
    // Protocol-0 laser report. The setpoint comes from the current medium, not from the reply, and
    // a failed setpoint read replaces a good reply status.
    EhiMopRequest* request = Req(context);
    u32 setpoint = 0;
    if (status == 0) {
        status = EHI_MediaLaserPowerGet(&setpoint);
    }
    if (status == 0) {
        EHIMOP_Print(request, 1, "  Thermal head type: %s\n",
                     EHIMOP_Text(EHIMOP_THERMAL_TYPES, EHI_HeadTypeGet(), "unknown"));
        EHIMOP_Print(request, 1, "  Write laser state: %s\n",
                     EHIMOP_Text(EHIMOP_LASER_STATES, state, "unknown"));
        EHIMOP_Print(request, 2, "         Laser mode: %s\n",
                     EHIMOP_Text(EHIMOP_LASER_MODES, mode, "unknown"));
        // The setpoint is in milliwatts and printed with two decimals. For example, 12345 prints
        // as " 12.34 W".
        EHIMOP_Print(request, 2, "     Setpoint power: %3lu.%02lu W\n",
                     static_cast<unsigned long>(setpoint / 1000),
                     static_cast<unsigned long>((setpoint % 1000) / 10));
        // Power and current arrive in thousandths and are cut to hundredths for display.
        EHIMOP_Print(request, 2, "              Power: %3u.%02u W\n", EHIMOP_Whole(power),
                     EHIMOP_Hundredths(power));
        EHIMOP_Print(request, 2, "            Current: %3u.%02u A\n", EHIMOP_Whole(current),
                     EHIMOP_Hundredths(current));
        EHIMOP_Print(request, 2, "         Diode temp: %3u.%01u C\n", EHIMOP_Whole(temperature),
                     EHIMOP_Tenths(temperature));
        // On time arrives in seconds. For example, 9000 s gives 2 hours, and (9000 % 3600) / 36 =
        // 50 hundredths, so it prints "2.50 hours".
        EHIMOP_Print(request, 2, "      Laser on time: %3lu.%02lu hours\n",
                     static_cast<unsigned long>(seconds / 3600),
                     static_cast<unsigned long>((seconds % 3600) / 36));
    }
    EHIMOP_CommandEnd(status, request);
}

void EHIMOP_LaserRecordDone(u16 status, uword context, const WriteLaserInfoRecord* info) {
    EhiMopRequest* request = Req(context);
    if (status == 0) {
        // The laser record numbers its states differently from the protocol-0 byte, so it has its
        // own four-entry table.
        static constexpr const char* STATES[] = {"On", "On (current mode)", "Disabled", "Off"};
        EHIMOP_Print(request, 1, "  Thermal head type: %s\n",
                     EHIMOP_Text(EHIMOP_THERMAL_TYPES, EHI_HeadTypeGet(), "unknown"));
        EHIMOP_Print(request, 1, "  Write laser state: %s\n",
                     EHIMOP_Text(STATES, info->state, "unknown"));
        // Setpoint and actual values are thousandths printed with two decimals. They are in watts
        // or amperes depending on the state.
        const unsigned long set_whole = info->setpoint / 1000;
        const unsigned long set_part = (info->setpoint % 1000) / 10;
        const unsigned long act_whole = info->actual / 1000;
        const unsigned long act_part = (info->actual % 1000) / 10;
        // Only the power and current states print values. Any other state prints just the type and
        // state lines.
        if (info->state == ZEH_WLSTATE_POWER) {
            EHIMOP_Print(request, 2, "     Setpoint power: %3lu.%02lu W\n", set_whole, set_part);
            EHIMOP_Print(request, 2, "              Power: %3lu.%02lu W\n", act_whole, act_part);
        } else if (info->state == ZEH_WLSTATE_CURRENT) {
            EHIMOP_Print(request, 2, "   Setpoint current: %3lu.%02lu A\n", set_whole, set_part);
            EHIMOP_Print(request, 2, "            Current: %3lu.%02lu A\n", act_whole, act_part);
        }
    }
    EHIMOP_CommandEnd(status, request);
}

// ---- Values the head answers with ---------------------------------------------------------------

void EHIMOP_PowerDone(u16 status, uword context, u8 type, u16 v, u16 w) {
    EhiMopRequest* request = Req(context);
    if (status == 0) {
        const char* format = nullptr;
        switch (type) {
        case 0:
            format = "         Head power: %u (%u.%03uW)\n";
            break;
        case 1:
            format = "   Head power pulse: %u (%u.%03uW)\n";
            break;
        case 2:
            format = "    Head power full: %u (%u.%03uW)\n";
            break;
        case 6:
            format = "     Head power off: %u (%u.%03uW)\n";
            break;
        case 7:
            EHIMOP_Print(request, 1, "Sum from all channels: %u.%03uW\n", EHIMOP_Whole(v),
                         EHIMOP_Milli(v));
            EHIMOP_Print(request, 1, "        Leakage power: %u.%03uW\n", EHIMOP_Whole(w),
                         EHIMOP_Milli(w));
            break;
        default:
            break;
        }
        if (format != nullptr) {
            // `v` is printed as a raw count and `w` as watts. For example, w = 1500 shows as
            // "1.500W".
            EHIMOP_Print(request, 1, format, unsigned{v}, EHIMOP_Whole(w), EHIMOP_Milli(w));
        }
    }
    EHIMOP_CommandEnd(status, request);
}

// One u16 in thousandths, printed with the command's format.
void EHIMOP_ThousandthsDone(u16 status, uword context, u16 value) {
    EhiMopRequest* request = Req(context);
    if (status == 0) {
        // Chosen by the command code stored in the record. Laser current and beam-positioning
        // current have their own wording, and every other code that reaches here prints as a laser
        // measurement.
        const char* format =
            request->code == EHIMOP_CMD_LASER_CURRENT ? "Laser Current [A] = %u.%03u\n"
            : request->code == EHIMOP_CMD_BP_CURRENT  ? "BP actuator current set to %u.%03u A\n"
                                                      : "Laser Measure [W] = %u.%03u\n";
        EHIMOP_Print(request, 1, format, EHIMOP_Whole(value), EHIMOP_Milli(value));
    }
    EHIMOP_CommandEnd(status, request);
}

// Two sensor readings, printed unsigned.
void EHIMOP_BpSampleDone(u16 status, uword context, u16 first, u16 second) {
    EhiMopRequest* request = Req(context);
    if (status == 0) {
        EHIMOP_Print(request, 1, " Sensor 0 = %u\n", unsigned{first});
        EHIMOP_Print(request, 1, " Sensor 1 = %u\n", unsigned{second});
    }
    EHIMOP_CommandEnd(status, request);
}

// The four words are two's complement values. For example, 0xFFFE prints as -2.
void EHIMOP_FocusSampleDone(u16 status, uword context, u16 a, u16 b, u16 c, u16 d) {
    EhiMopRequest* request = Req(context);
    if (status == 0) {
        EHIMOP_Print(request, 1, "       Sum = %d\n", int{static_cast<s16>(a)});
        EHIMOP_Print(request, 1, "Difference = %d\n", int{static_cast<s16>(b)});
        EHIMOP_Print(request, 1, "     Error = %d\n", int{static_cast<s16>(c)});
        EHIMOP_Print(request, 1, "      Lpos = %d\n", int{static_cast<s16>(d)});
    }
    EHIMOP_CommandEnd(status, request);
}

void EHIMOP_EdgeSampleDone(u16 status, uword context, u8 on, u16 value) {
    EhiMopRequest* request = Req(context);
    if (status == 0) {
        // Only a plate byte of exactly 1 prints "On". Every other value prints "Off".
        EHIMOP_Print(request, 1, "%s Plate, Value = %d\n", on == 1 ? "On" : "Off",
                     int{static_cast<s16>(value)});
    }
    EHIMOP_CommandEnd(status, request);
}

// The raw word is read as signed, and its magnitude is taken by unsigned negation so that even the
// most negative value has a magnitude that fits. For example, -1500 prints " -1.500".
void EHIMOP_SignedThousandths(EhiMopRequest* request, const char* format, u32 raw) {
    const s32 value = static_cast<s32>(raw);
    const u32 magnitude = value < 0 ? 0u - raw : raw;
    // The sign text sits directly after the '=' in each format, so positive values get a single
    // space instead.
    EHIMOP_Print(request, 1, format, value < 0 ? " -" : " ",
                 static_cast<unsigned long>(magnitude / 1000),
                 static_cast<unsigned long>(magnitude % 1000));
}

void EHIMOP_LposSampleDone(u16 status, uword context, u32 a, u32 b, u32 c, u16 d, u16 e) {
    EhiMopRequest* request = Req(context);
    if (status == 0) {
        // The lens position is in thousandths of a micrometre and printed with three decimals.
        EHIMOP_SignedThousandths(request, "                     Lens position =%s%lu.%03luum\n", a);
        EHIMOP_SignedThousandths(request, "        Mean value of A/D readings =%s%lu.%03lu\n", b);
        EHIMOP_SignedThousandths(request, "Standard Deviation of A/D readings =%s%lu.%03lu\n", c);
        EHIMOP_Print(request, 1, "     Minimum value of A/D readings = %d\n",
                     int{static_cast<s16>(d)});
        EHIMOP_Print(request, 1, "     Maximum value of A/D readings = %d\n",
                     int{static_cast<s16>(e)});
    }
    EHIMOP_CommandEnd(status, request);
}

// Only selector 1 carries a hold current to print. Other selectors end the command without output.
void EHIMOP_StatsDone(u16 status, uword context, u8 selector, u32 value) {
    EhiMopRequest* request = Req(context);
    if (status == 0 && selector == 1) {
        EHIMOP_Print(request, 1, "  Hold Current = %lu.%03lu A\n",
                     static_cast<unsigned long>(value / 1000),
                     static_cast<unsigned long>(value % 1000));
    }
    EHIMOP_CommandEnd(status, request);
}

void EHIMOP_NvsDone(u16 status, uword context) {
    EHIMOP_CommandEnd(status, Req(context));
}

// ---- Stroke correction --------------------------------------------------------------------------

void EHIMOP_ScorrTableAsk(EhiMopRequest* request);

// One stroke-correction entry per round trip, read in hundredths of a percent and printed with
// three decimals.
void EHIMOP_ScorrTableDone(u16 status, uword context, u16 raw) {
    EhiMopRequest* request = Req(context);
    if (EHIMOP_Failed(status, request)) {
        return;
    }
    const EhiMopSigned v = EHIMOP_Hundredths16(raw, "-");
    char value[24];
    // Each value is formatted first and then padded to nine columns. For example, raw 250 becomes
    // " 2.500", and raw 0xFF9C becomes " -1.000".
    std::snprintf(value, sizeof value, " %s%u.%03u", v.sign, v.whole, v.fraction);
    EHIMOP_Append(request, "%9s", value);
    request->index = static_cast<u16>(request->index + 1);
    // Six values per line, and the last entry flushes a short line. For example, 50 pairs print
    // eight lines of six and one of two, each starting with the heading.
    if (request->index % 6 == 0 || request->index == request->count) {
        EHIMOP_Flush(request);
        std::strcpy(request->text, "Stroke Correction:");
    }
    // The start function ended the command earlier when there were zero pairs, so the walk always
    // has at least one entry to read.
    if (request->index == request->count) {
        EHIMOP_CommandEnd(0, request);
        return;
    }
    EHIMOP_ScorrTableAsk(request);
}

void EHIMOP_ScorrTableAsk(EhiMopRequest* request) {
    // Sends the current index as the entry number to read.
    EHIMOP_Sent(
        EHIAP0_SendScorrRead(static_cast<u8>(request->index), Ctx(request), EHIMOP_ScorrTableDone),
        request);
}

void EHIMOP_ScorrSampleDone(u16 status, uword context, u16 raw) {
    EhiMopRequest* request = Req(context);
    if (status == 0) {
        // The minus text includes a space because the sample format puts no space after '='.
        const EhiMopSigned v = EHIMOP_Hundredths16(raw, " -");
        EHIMOP_Print(request, 1, "Stroke Correction sample %d =%s%u.%03u\n",
                     static_cast<int>(request->value[0]), v.sign, v.whole, v.fraction);
    }
    EHIMOP_CommandEnd(status, request);
}

void EHIMOP_ScorrSampleAsk(EhiMopRequest* request) {
    // value[0] is both the entry that is read and the sample number that is printed.
    EHIMOP_Sent(EHIAP0_SendScorrRead(static_cast<u8>(request->value[0]), Ctx(request),
                                     EHIMOP_ScorrSampleDone),
                request);
}

// After a single write, the entry is read back and printed, so the user sees what the head stored.
void EHIMOP_ScorrWritten(u16 status, uword context) {
    EhiMopRequest* request = Req(context);
    if (!EHIMOP_Failed(status, request)) {
        EHIMOP_ScorrSampleAsk(request);
    }
}

void EHIMOP_RampWrite(EhiMopRequest* request);

// Each completed write moves to the next entry. The ramp ends once every pair has been written.
void EHIMOP_RampWritten(u16 status, uword context) {
    EhiMopRequest* request = Req(context);
    if (EHIMOP_Failed(status, request)) {
        return;
    }
    request->index = static_cast<u16>(request->index + 1);
    if (request->index >= request->count) {
        EHIMOP_CommandEnd(0, request);
        return;
    }
    // The next value, reflected at the ends of the table's range.
    const s32 next = request->level + request->slope;
    // A step past either bound is clamped to that bound and the slope is reversed. For example,
    // with level 3200 and slope 200, the next value 3400 becomes 3276 and the slope becomes -200,
    // so the following entry gets 3076.
    if (next < EHIMOP_SCORR_LOW || next >= EHIMOP_SCORR_HIGH + 1) {
        request->level = next < EHIMOP_SCORR_LOW ? EHIMOP_SCORR_LOW : EHIMOP_SCORR_HIGH;
        request->slope = -request->slope;
    } else {
        request->level = next;
    }
    EHIMOP_RampWrite(request);
}

void EHIMOP_RampWrite(EhiMopRequest* request) {
    // The level is narrowed to u16 as two's complement. For example, -100 goes out as 0xFF9C,
    // which the table read interprets back as -100.
    EHIMOP_Sent(EHIAP0_SendScorrWrite(static_cast<u8>(request->index),
                                      static_cast<u16>(request->level), Ctx(request),
                                      EHIMOP_RampWritten),
                request);
}

// ---- Stroke -------------------------------------------------------------------------------------

void EHIMOP_StrokeTableAsk(EhiMopRequest* request);

// One stroke entry per round trip. The head's value is zero-based and printed plus one, with
// twelve values per line.
void EHIMOP_StrokeTableDone(u16 status, uword context, u16 value) {
    EhiMopRequest* request = Req(context);
    if (EHIMOP_Failed(status, request)) {
        return;
    }
    EHIMOP_Append(request, " %2u", unsigned{value} + 1);
    request->index = static_cast<u16>(request->index + 1);
    // Flushes at every twelfth value and at the last value. The heading is copied back after each
    // flush.
    if (request->index % 12 == 0 || request->index == request->count) {
        EHIMOP_Flush(request);
        std::strcpy(request->text, "Stroke:");
    }
    if (request->index == request->count) {
        EHIMOP_CommandEnd(0, request);
        return;
    }
    EHIMOP_StrokeTableAsk(request);
}

void EHIMOP_StrokeTableAsk(EhiMopRequest* request) {
    // The byte argument is the entry index, and EHIRSP0_ReadWord returns its single word.
    EHIMOP_Sent(EHIAP0_SendCommandByte(EHIMOP_CMD_STROKE_READ, static_cast<u8>(request->index),
                                       Ctx(request), EHIAP0_Completion(EHIMOP_StrokeTableDone),
                                       EHIRSP0_ReadWord),
                request);
}

void EHIMOP_StrokeSampleDone(u16 status, uword context, u16 value) {
    EhiMopRequest* request = Req(context);
    if (status == 0) {
        // value[0] is the sample number. The stored value is shown plus one, as in the table.
        EHIMOP_Print(request, 1, "Stroke profile sample %u = %u\n",
                     static_cast<unsigned>(request->value[0]), unsigned{value} + 1);
    }
    EHIMOP_CommandEnd(status, request);
}

void EHIMOP_StrokeSampleAsk(EhiMopRequest* request) {
    EHIMOP_Sent(EHIAP0_SendCommandByte(EHIMOP_CMD_STROKE_READ, static_cast<u8>(request->value[0]),
                                       Ctx(request), EHIAP0_Completion(EHIMOP_StrokeSampleDone),
                                       EHIRSP0_ReadWord),
                request);
}

// After writing one entry, the command reads it back and prints it.
void EHIMOP_StrokeWritten(u16 status, uword context) {
    EhiMopRequest* request = Req(context);
    if (!EHIMOP_Failed(status, request)) {
        EHIMOP_StrokeSampleAsk(request);
    }
}

void EHIMOP_ProfileAsk(EhiMopRequest* request, u8 sample);

// The first reply answers the 0xFF start and carries no sample. After that, `index` counts the
// replies taken. For example, with count 3, three replies after the start print values and end the
// command.
void EHIMOP_ProfileDone(u16 status, uword context, u16 value) {
    EhiMopRequest* request = Req(context);
    if (EHIMOP_Failed(status, request)) {
        return;
    }
    if (request->index != 0) { // the start's reply is no sample
        EHIMOP_Append(request, " %3d", int{static_cast<s16>(value)});
        const u16 taken = request->index;
        // Eight samples per line, and the last sample flushes a short line.
        if (taken % 8 == 0 || taken == request->count) {
            EHIMOP_Flush(request);
            std::strcpy(request->text, "Stroke:");
        }
        if (taken == request->count) {
            EHIMOP_CommandEnd(0, request);
            return;
        }
    }
    // The sample asked for next is the index before it is incremented. After the start reply,
    // sample 0 is asked for with index 1, and so on.
    const u8 sample = static_cast<u8>(request->index);
    request->index = static_cast<u16>(request->index + 1);
    EHIMOP_ProfileAsk(request, sample);
}

void EHIMOP_ProfileAsk(EhiMopRequest* request, u8 sample) {
    EHIMOP_Sent(EHIAP0_SendCommandByte(EHIMOP_CMD_PROFILE, sample, Ctx(request),
                                       EHIAP0_Completion(EHIMOP_ProfileDone), EHIRSP0_ReadWord),
                request);
}

// Reply to the balance ready time read. Its two bytes become the poll limit, and the pair count
// becomes the sample count. The console task then continues the profile on the EHIEVT_MOP_PROFILE
// event.
void EHIMOP_ProfileReady(u16 status, uword context, u32, const void* value, u16) {
    EhiMopRequest* request = Req(context);
    if (EHIMOP_Failed(status, request)) {
        return;
    }
    u16 seconds = 0;
    // Only two bytes are read. Copying them avoids assuming anything about the alignment of
    // `value`.
    std::memcpy(&seconds, value, sizeof seconds);
    request->limit = seconds;
    u16 width = 0;
    u16 pairs = 0;
    if (!EHIMOP_Pairs(request, &width, &pairs)) {
        return;
    }
    request->count = pairs;
    // The increment is fixed at 2 because each sample covers one pixel pair.
    EHIMOP_Print(request, 1, "Stroke profile: increment = %u\n", 2u);
    EHIMOP_Print(request, 1, "Stroke profile: samples = %u\n", unsigned{pairs});
    EHIMOP_Print(request, 1, "%s", "Waiting for beam balance sensor to stabilize ...\n");
    EHIMOP_EventSet(EHIEVT_MOP_PROFILE);
}

// The shutter has been closed. A failed close ends the command before any parameter is read.
void EHIMOP_ProfileShut(u16 status, uword context) {
    EhiMopRequest* request = Req(context);
    if (EHIMOP_Failed(status, request)) {
        return;
    }
    // The ready time is read into the record's parameter field, two bytes long, which the callback
    // then copies into `limit`.
    EHIMOP_Sent(EHICORE_ParameterRead(ZEH_PARAM_BALANCE_READY_TIME, &request->parameter, 2,
                                      Ctx(request), EHIMOP_ProfileReady),
                request);
}

// ---- Polled modes: focus and write laser ------------------------------------------------------

void EHIMOP_FocusPolled(u16 status, uword context) {
    // While the head reports focus busy, the poll continues for up to limit × 20 ticks from
    // `start`. For example, a limit of 60 gives 1200 ticks. Each round sets the event, and the
    // task asks again.
    EhiMopRequest* request = Req(context);
    if (status == EHI_ERR_FOCUS_BUSY) {
        if (EHIMOP_Elapsed(request->start, NU_Retrieve_Clock()) <=
            request->limit * EHIMOP_TICKS_PER_SECOND) {
            EHIMOP_EventSet(EHIEVT_MOP_FOCUS_POLL);
            return;
        }
        // Once the limit is exceeded, the busy status is replaced by the fixed code 44537 and the
        // command ends with it.
        status = 44537;
    }
    // Any status other than busy ends the command, including 0, which means focus is no longer
    // busy.
    EHIMOP_CommandEnd(status, request);
}

// Same scheme as the focus poll, but for the write laser. An overrun ends the command with the
// fixed code 44538.
void EHIMOP_LaserPolled(u16 status, uword context) {
    EhiMopRequest* request = Req(context);
    if (status == EHI_ERR_WRITE_LASER_BUSY) {
        if (EHIMOP_Elapsed(request->start, NU_Retrieve_Clock()) <=
            request->limit * EHIMOP_TICKS_PER_SECOND) {
            EHIMOP_EventSet(EHIEVT_MOP_LASER_POLL);
            return;
        }
        status = 44538;
    }
    EHIMOP_CommandEnd(status, request);
}

// The clock is sampled only after the head has accepted learn mode, so the time-out counts from
// that point.
void EHIMOP_FocusLearnStarted(u16 status, uword context) {
    EhiMopRequest* request = Req(context);
    if (EHIMOP_Failed(status, request)) {
        return;
    }
    request->start = NU_Retrieve_Clock();
    // The first state query is sent straight from this callback. Later queries come from the
    // console task through EHIMOPCMD_FocusPollAsk.
    EHIMOP_Sent(EHICORE_FocusState(Ctx(request), EHIMOP_FocusPolled), request);
}

// The focus time-out parameter arrives as two bytes of seconds and becomes the poll limit. Only
// then is learn mode requested.
void EHIMOP_FocusTimeoutRead(u16 status, uword context, u32, const void* value, u16) {
    EhiMopRequest* request = Req(context);
    if (EHIMOP_Failed(status, request)) {
        return;
    }
    u16 seconds = 0;
    std::memcpy(&seconds, value, sizeof seconds);
    request->limit = seconds;
    EHIMOP_Sent(EHICORE_FocusMode(ZEH_FOCUS_LEARN, Ctx(request), EHIMOP_FocusLearnStarted),
                request);
}

// The configuration closes the parameter bracket, so the lock is released first, whether or not it
// succeeded.
void EHIMOP_FocusConfigured(u16 status, uword context) {
    EhiMopRequest* request = Req(context);
    EHICORE_ParameterUnlock();
    if (EHIMOP_Failed(status, request)) {
        return;
    }
    // Learn mode needs the time-out read and the poll. Every other focus mode is set directly and
    // ends on its status.
    if (request->mode == ZEH_FOCUS_LEARN) {
        EHIMOP_Sent(EHICORE_ParameterRead(ZEH_PARAM_FOCUS_TIMEOUT, &request->parameter, 2,
                                          Ctx(request), EHIMOP_FocusTimeoutRead),
                    request);
        return;
    }
    EHIMOP_Sent(EHICORE_FocusMode(request->mode, Ctx(request), EHIMOP_StatusDone), request);
}

// A failure inside a parameter bracket gives the lock back first.
bool EHIMOP_BracketFailed(u16 status, EhiMopRequest* request) {
    // Used only while the parameter lock is held. Any nonzero status releases the lock before
    // ending the command, so a failed step never leaves the lock taken.
    if (status == 0) {
        return false;
    }
    EHICORE_ParameterUnlock();
    EHIMOP_CommandEnd(status, request);
    return true;
}

void EHIMOP_Configure(EhiMopRequest* request, ZehDone done) {
    // A refused configuration request unlocks and ends the command at once. An accepted request
    // continues in `done`, which releases the lock itself.
    const u16 status = EHICORE_ParameterConfig(Ctx(request), done);
    EHIMOP_BracketFailed(status, request);
}

// Focus chain, under the lock taken by EHIMOPCMD_Focus: drum diameter, then drum speed, then
// configuration, then the focus mode.
void EHIMOP_FocusSpeedWritten(u16 status, uword context) {
    EhiMopRequest* request = Req(context);
    if (!EHIMOP_BracketFailed(status, request)) {
        EHIMOP_Configure(request, EHIMOP_FocusConfigured);
    }
}

void EHIMOP_FocusDiameterWritten(u16 status, uword context) {
    EhiMopRequest* request = Req(context);
    if (EHIMOP_BracketFailed(status, request)) {
        return;
    }
    u32 velocity = 0;
    // The drum target velocity comes from the product layer. If it cannot be read, the bracket is
    // closed with that status.
    status = PRD_DrumTargetVelocityGet(&velocity);
    if (EHIMOP_BracketFailed(status, request)) {
        return;
    }
    // The four-byte write takes its data from the record's parameter field, not from the local
    // variable.
    request->parameter = velocity;
    EHIMOP_BracketFailed(EHICORE_ParameterWrite(ZEH_PARAM_DRUM_SPEED, &request->parameter, 4,
                                                Ctx(request), EHIMOP_FocusSpeedWritten),
                         request);
}

// The write laser accepted "On". The clock is sampled here, and the first state query starts the
// poll.
void EHIMOP_LaserStarted(u16 status, uword context) {
    EhiMopRequest* request = Req(context);
    if (EHIMOP_Failed(status, request)) {
        return;
    }
    request->start = NU_Retrieve_Clock();
    EHIMOP_Sent(EHICORE_WriteLaserState(Ctx(request), EHIMOP_LaserPolled), request);
}

// The write laser time-out parameter arrives as two bytes of seconds and sets the poll limit. Only
// then is the laser switched on.
void EHIMOP_LaserTimeoutRead(u16 status, uword context, u32, const void* value, u16) {
    EhiMopRequest* request = Req(context);
    if (EHIMOP_Failed(status, request)) {
        return;
    }
    u16 seconds = 0;
    std::memcpy(&seconds, value, sizeof seconds);
    request->limit = seconds;
    EHIMOP_Sent(EHICORE_WriteLaserMode(ZEH_LASER_ON, Ctx(request), EHIMOP_LaserStarted), request);
}

// The laser configuration closes the bracket, so the lock is released before its outcome is
// checked.
void EHIMOP_LaserConfigured(u16 status, uword context) {
    EhiMopRequest* request = Req(context);
    EHICORE_ParameterUnlock();
    if (EHIMOP_Failed(status, request)) {
        return;
    }
    EHIMOP_Sent(EHICORE_ParameterRead(ZEH_PARAM_WRITE_LASER_TIMEOUT, &request->parameter, 2,
                                      Ctx(request), EHIMOP_LaserTimeoutRead),
                request);
}

// The laser power has been written back. The configuration follows, still inside the bracket.
void EHIMOP_LaserPowerWritten(u16 status, uword context) {
    EhiMopRequest* request = Req(context);
    if (!EHIMOP_BracketFailed(status, request)) {
        EHIMOP_Configure(request, EHIMOP_LaserConfigured);
    }
}

// The reply pointer is not used. The value written back is the record's parameter field, which was
// the target of the four-byte read in EHIMOPCMD_LaserMode.
void EHIMOP_LaserPowerRead(u16 status, uword context, u32, const void*, u16) {
    EhiMopRequest* request = Req(context);
    if (EHIMOP_BracketFailed(status, request)) {
        return;
    }
    EHIMOP_BracketFailed(EHICORE_ParameterWrite(ZEH_PARAM_LASER_POWER, &request->parameter, 4,
                                                Ctx(request), EHIMOP_LaserPowerWritten),
                         request);
}

// ---- Media set-ups: "focus cal" and "head install" ----------------------------------------------

void EHIMOP_MediaDepthWritten(u16 status, uword context);

// Surface depth is read into the record and then written back, as the last write before the
// configuration.
void EHIMOP_MediaDepthRead(u16 status, uword context, u32, const void*, u16) {
    EhiMopRequest* request = Req(context);
    if (!EHIMOP_BracketFailed(status, request)) {
        EHIMOP_BracketFailed(EHICORE_ParameterWrite(ZEH_PARAM_SURFACE_DEPTH, &request->parameter, 2,
                                                    Ctx(request), EHIMOP_MediaDepthWritten),
                             request);
    }
}

// Reflectivity has been written. The next step reads the surface depth into the record.
void EHIMOP_MediaReflectWritten(u16 status, uword context) {
    EhiMopRequest* request = Req(context);
    if (!EHIMOP_BracketFailed(status, request)) {
        EHIMOP_BracketFailed(EHICORE_ParameterRead(ZEH_PARAM_SURFACE_DEPTH, &request->parameter, 2,
                                                   Ctx(request), EHIMOP_MediaDepthRead),
                             request);
    }
}

// Reflectivity has been read into the record. It is written back from the same field.
void EHIMOP_MediaReflectRead(u16 status, uword context, u32, const void*, u16) {
    EhiMopRequest* request = Req(context);
    if (!EHIMOP_BracketFailed(status, request)) {
        EHIMOP_BracketFailed(EHICORE_ParameterWrite(ZEH_PARAM_SURFACE_REFLECTIVITY,
                                                    &request->parameter, 2, Ctx(request),
                                                    EHIMOP_MediaReflectWritten),
                             request);
    }
}

// Thickness has been written. Reflectivity is read next, continuing the order thickness,
// reflectivity, depth.
void EHIMOP_MediaThicknessWritten(u16 status, uword context) {
    EhiMopRequest* request = Req(context);
    if (!EHIMOP_BracketFailed(status, request)) {
        EHIMOP_BracketFailed(EHICORE_ParameterRead(ZEH_PARAM_SURFACE_REFLECTIVITY,
                                                   &request->parameter, 2, Ctx(request),
                                                   EHIMOP_MediaReflectRead),
                             request);
    }
}

// Runs when the head has selected the medium, inside the lock that EHIMOP_MediaSetUp took.
void EHIMOP_MediaSelected(u16 status, uword context) {
    EhiMopRequest* request = Req(context);
    if (EHIMOP_BracketFailed(status, request)) {
        return;
    }
    // "head install" on: a thickness given overrides the media's.
    u16 thickness = static_cast<u16>(request->value[0]);
    // A zero means no override was given. "focus cal" always clears value[0], so it always takes
    // the drum's media thickness.
    if (thickness == 0) {
        status = PRD_DrumMediaThicknessGet(&thickness);
        if (EHIMOP_BracketFailed(status, request)) {
            return;
        }
    }
    request->parameter = thickness;
    EHIMOP_BracketFailed(EHICORE_ParameterWrite(ZEH_PARAM_MEDIA_THICKNESS, &request->parameter, 2,
                                                Ctx(request), EHIMOP_MediaThicknessWritten),
                         request);
}

// Media set under the parameter lock, then thickness, reflectivity and
// depth, then the configuration; `done` follows the configuration.
void EHIMOP_MediaSetUp(EhiMopRequest* request) {
    u8 slot = 0;
    u8 image_mode = 0;
    char name[EHI_MEDIA_NAME_SIZE] = {};
    char colour[EHI_MEDIA_COLOUR_SIZE] = {};
    EHI_CurrentMediaGet(&slot, name, colour, &image_mode);
    MsgString* text = nullptr;
    // The specifier is built in a pooled message string, which is given back once the media-set
    // request has been issued.
    MSG_RequestString(&text);
    char* specifier = text->text;
    // The specifier is made from the current medium's name, colour and image mode, with a size
    // limit of EHI_SPECIFIER_SIZE.
    u16 status = EHI_MediaSpecifierMake(specifier, EHI_SPECIFIER_SIZE, name, colour, image_mode);
    if (status == 0) {
        status = EHICORE_ParameterLock();
        if (status == 0) {
            status = EHICORE_MediaSet(specifier, Ctx(request), EHIMOP_MediaSelected);
            // If the media-set request is refused, the lock taken just above is released here,
            // because no callback will carry the bracket on.
            if (status != 0) {
                EHICORE_ParameterUnlock();
            }
        }
    }
    MSG_ReleaseString(text);
    // Any failure in building the specifier, taking the lock or sending ends the command. Status 0
    // leaves the chain to EHIMOP_MediaSelected.
    EHIMOP_Failed(status, request);
}

// The focus position shown is the head's position error.
void EHIMOP_PositionDone(u16 status, uword context, u32 state, s16 sum, s16, s16 error) {
    EhiMopRequest* request = Req(context);
    // Only automatic positioning prints the state and readings. Install on and install off end
    // silently with the status.
    if (status == 0 && request->mode == ZEH_POSITION_AUTOMATIC) {
        EHIMOP_Print(request, 1, "Position State = %s\n",
                     EHIMOP_Text(EHIMOP_POSITION_STATES, state, "???"));
        EHIMOP_Print(request, 1, "Focus Position = %d\n", int{error});
        EHIMOP_Print(request, 1, "Focus Sum      = %d\n", int{sum});
    }
    EHIMOP_CommandEnd(status, request);
}

// ---- "focus cal" --------------------------------------------------------------------------------

void EHIMOP_CalStore(EhiMopRequest* request);

// Each store ends here once its head write completed: the next store, or
// the end of the command after the last.
void EHIMOP_CalStored(u16 status, uword context) {
    // The third element has been stored. A failed store ends the command, and a successful one
    // moves on to the next index.
    EhiMopRequest* request = Req(context);
    if (EHIMOP_Failed(status, request)) {
        return;
    }
    request->index = static_cast<u16>(request->index + 1);
    EHIMOP_CalStore(request);
}

void EHIMOP_CalStore(EhiMopRequest* request) {
    u16 status = 0;
    // The hook is set before the element write, so the completion of that write lands in
    // EHIMOP_CalStored with this record. The 0 argument matches the last write of the statistics
    // reset.
    EHIPRM_StoreHookSet(EHIMOP_CalStored, Ctx(request), 0);
    switch (request->index) {
    case 0: {
        const s16 fshift = static_cast<s16>(request->value[0]);
        // Step 0 stores the signed fshift as a 16-bit element.
        status = PRM_ElementSet(402, 0, 0, &fshift, sizeof fshift);
        break;
    }
    case 1: {
        const s32 error = static_cast<s32>(request->value[2]);
        // Step 1 stores the focus error calibration, value[2], as a 32-bit element.
        status = PRM_ElementSet(411, 0, 0, &error, sizeof error);
        break;
    }
    case 2: {
        u8 slot = 0;
        u8 image_mode = 0;
        // Only the current media slot is wanted here, so the name and colour outputs are passed as
        // null.
        EHI_CurrentMediaGet(&slot, nullptr, nullptr, &image_mode);
        const s32 head = static_cast<s32>(request->value[1]);
        // Step 2 stores the head calibration, value[1], in the current medium's slot.
        status = PRM_ElementSet(4720, slot, 0, &head, sizeof head);
        break;
    }
    default:
        // Index 3 means all three stores are done. The hook is cleared before the command ends.
        EHIPRM_StoreHookClear();
        EHIMOP_CommandEnd(0, request);
        return;
    }
    // If the element set is refused, the hook is cleared and the command ends with the refusal.
    if (status != 0) {
        EHIPRM_StoreHookClear();
        EHIMOP_CommandEnd(status, request);
    }
}

// Calibration result: `fshift` is a signed byte, `r` and `e` are thousandths, and `f` is a plain
// count.
void EHIMOP_CalDone(u16 status, uword context, u8, u8 fshift, u16 r, u16 f, u16 e) {
    EhiMopRequest* request = Req(context);
    if (EHIMOP_Failed(status, request)) {
        return;
    }
    // A reflectivity-only calibration prints `r` and ends without storing anything.
    if (request->mode == EHIMOP_FOCUS_CAL_REFLECT) {
        EHIMOP_Print(request, 1, " Reflectivity = %u.%03u\n", EHIMOP_Whole(r), EHIMOP_Milli(r));
        EHIMOP_CommandEnd(0, request);
        return;
    }
    EHIMOP_Print(request, 1, "    Fshift = %d\n", int{static_cast<s8>(fshift)});
    EHIMOP_Print(request, 1, "  Head cal = %u.%03u\n", EHIMOP_Whole(r), EHIMOP_Milli(r));
    EHIMOP_Print(request, 1, "  FMOD cal = %u\n", unsigned{f});
    EHIMOP_Print(request, 1, "Ferror cal = %u.%03u\n", EHIMOP_Whole(e), EHIMOP_Milli(e));
    // fshift is sign-extended into the u32 field. For example, 0xFE becomes -2, and CalStore
    // narrows it back to s16 -2.
    request->value[0] = static_cast<u32>(static_cast<s32>(static_cast<s8>(fshift)));
    request->value[1] = r;
    request->value[2] = e;
    request->index = 0;
    EHIMOP_CalStore(request);
}

// Unlock first, because the configuration closed the bracket. Then the calibration runs, with
// request->mode as its kind.
void EHIMOP_CalConfigured(u16 status, uword context) {
    EhiMopRequest* request = Req(context);
    EHICORE_ParameterUnlock();
    if (!EHIMOP_Failed(status, request)) {
        EHIMOP_Sent(EHIAP0_SendFocusCalReflect(request->mode, Ctx(request), EHIMOP_CalDone),
                    request);
    }
}

// Unlock first. Then install positioning is switched on, and EHIMOP_PositionDone ends the command
// silently.
void EHIMOP_InstallConfigured(u16 status, uword context) {
    EhiMopRequest* request = Req(context);
    EHICORE_ParameterUnlock();
    if (!EHIMOP_Failed(status, request)) {
        EHIMOP_Sent(
            EHICORE_SetupHeadPosition(ZEH_POSITION_INSTALL_ON, Ctx(request), EHIMOP_PositionDone),
            request);
    }
}

void EHIMOP_MediaDepthWritten(u16 status, uword context) {
    EhiMopRequest* request = Req(context);
    if (!EHIMOP_BracketFailed(status, request)) {
        // The shared media chain branches here on `code`: 1, set by "head install", leads to
        // positioning, and any other value, 0 from "focus cal", leads to calibration.
        EHIMOP_Configure(request,
                         request->code == 1 ? EHIMOP_InstallConfigured : EHIMOP_CalConfigured);
    }
}

// ---- Laser ship and test ------------------------------------------------------------------------

void EHIMOP_LaserSaved(u16 status, uword context) {
    // Final step of "laser ship" and "laser test": the NVS save's status ends the command.
    EHIMOP_CommandEnd(status, Req(context));
}

void EHIMOP_LaserLoaded(u16 status, uword context) {
    EhiMopRequest* request = Req(context);
    if (!EHIMOP_Failed(status, request)) {
        // Block 7 has been loaded. NVS control (7, 0) is sent next.
        EHIMOP_Sent(EHIAP0_SendNvsControl(7, 0, Ctx(request), EHIMOP_LaserSaved), request);
    }
}

// Shared by "laser ship" and "laser test". The reply word is ignored, and only mode 1 prints the
// self-test message.
void EHIMOP_LaserShipped(u16 status, uword context, u16) {
    EhiMopRequest* request = Req(context);
    if (EHIMOP_Failed(status, request)) {
        return;
    }
    if (request->mode == 1) {
        EHIMOP_Print(request, 1, "%s", "Laser self-test complete, saving NVS parameters...\n");
    }
    // Loads NVS block 7 into the controller's parameters before the head is told to save.
    EHIMOP_Sent(EHIPRM_BlockLoad(EHIMOP_LaserLoaded, Ctx(request), 7), request);
}

// ---- Checksums and media statistics -------------------------------------------------------------

void EHIMOP_ChecksumAsk(EhiMopRequest* request);

// One NVS control per (group, area) pair. The walk ends with 0 after the tenth reply, and any
// failure ends it early.
void EHIMOP_ChecksumDone(u16 status, uword context) {
    EhiMopRequest* request = Req(context);
    if (EHIMOP_Failed(status, request)) {
        return;
    }
    request->index = static_cast<u16>(request->index + 1);
    if (request->index == EHIMOP_CHECKSUM_COUNT) {
        EHIMOP_CommandEnd(0, request);
        return;
    }
    EHIMOP_ChecksumAsk(request);
}

void EHIMOP_ChecksumAsk(EhiMopRequest* request) {
    // The pair is indexed by the walk's position, so the pairs are sent in table order.
    const u8* pair = EHIMOP_CHECKSUMS[request->index];
    EHIMOP_Sent(EHIAP0_SendNvsControl(pair[0], pair[1], Ctx(request), EHIMOP_ChecksumDone),
                request);
}

void EHIMOP_StatsResetWrite(EhiMopRequest* request);

// One statistic cleared per completion. The walk stops once `index` reaches `count`.
void EHIMOP_StatsResetDone(u16 status, uword context) {
    EhiMopRequest* request = Req(context);
    if (EHIMOP_Failed(status, request)) {
        return;
    }
    request->index = static_cast<u16>(request->index + 1);
    if (request->index == request->count) {
        EHIMOP_CommandEnd(0, request);
        return;
    }
    EHIMOP_StatsResetWrite(request);
}

// Write index i: slot first + i / 5, statistic i % 5; the last one
// commits the head's checksum.
void EHIMOP_StatsResetWrite(EhiMopRequest* request) {
    // For example, if value[0] is 3, index 7 gives slot 3 + 7 / 5 = 4 and statistic 7 % 5 = 2, the
    // third key.
    const u16 slot = static_cast<u16>(request->value[0] + request->index / EHIMOP_MEDIA_STAT_COUNT);
    const u16 key = EHIMOP_MEDIA_STATS[request->index % EHIMOP_MEDIA_STAT_COUNT];
    // Every write except the last is flagged 1. The last one, at index count - 1, is flagged 0.
    const u8 defer = request->index + 1 == request->count ? 0 : 1;
    // The hook is set before each write, so its completion comes back to EHIMOP_StatsResetDone.
    EHIPRM_StoreHookSet(EHIMOP_StatsResetDone, Ctx(request), defer);
    const u16 zero = 0;
    // Slot numbers start at 1, and the element row is zero-based. A two-byte zero is written.
    const u16 status = PRM_ElementSetQuiet(key, static_cast<u16>(slot - 1), 0, &zero, sizeof zero);
    if (status != 0) {
        EHIPRM_StoreHookClear();
        EHIMOP_CommandEnd(status, request);
    }
}

} // namespace

// ---- Start functions ----------------------------------------------------------------------------

void EHIMOPCMD_Head(EhiMopRequest* request) {
    // Begins without a head check, because each head kind takes a different path below.
    EHIMOP_CommandBegin(EHIMOP_TIMEOUT, request);
    // Heads that pass the type-0/1 check answer the version command, for both "head" and "head
    // version".
    if (EHI_MonitorCheckHeadType01() == 0) {
        EHIMOP_VersionAsk(request);
        return;
    }
    // A protocol-0 head asks for the record directly for "head", skipping the online test.
    if (request->mode == 0 && EHI_MonitorCheckProtocol0() == 0) {
        EHIMOP_InfoAsk(request);
        return;
    }
    // An offline head ends the command with EHI_ERR_MONITOR_ONLINE. Only "head" prints the notice
    // first.
    if (EHI_MonitorCheckOnline() != 0) {
        if (request->mode == 0) {
            EHIMOP_Print(request, 1, "%s", "Head datalink not online\n");
        }
        EHIMOP_CommandEnd(EHI_ERR_MONITOR_ONLINE, request);
        return;
    }
    EHIMOP_InfoAsk(request);
}

void EHIMOPCMD_HeadStatus(EhiMopRequest* request) {
    if (!EHIMOP_Start(request, EHIMOP_TIMEOUT, EHI_MonitorCheckHeadType01)) {
        return;
    }
    const uword c = Ctx(request);
    u16 status = 0;
    // The mode picks both the command and its reply reader: 0 general status, 1 focus, 2 DTD, 3
    // beam positioning.
    switch (request->mode) {
    case 0:
        status = EHIAP0_SendCommand(EHIMOP_CMD_STATUS, c, EHIAP0_Completion(EHIMOP_HeadStatusDone),
                                    EHIRSP0_ReadHeadStatus);
        break;
    case 1:
        status = EHIAP0_SendCommand(EHIMOP_CMD_FOCUS_STATUS, c,
                                    EHIAP0_Completion(EHIMOP_FocusStatusDone), EHIRSP0_ReadWord);
        break;
    case 2:
        status = EHIAP0_SendCommand(EHIMOP_CMD_DTD_STATUS, c,
                                    EHIAP0_Completion(EHIMOP_DtdStatusDone), EHIRSP0_ReadWordBytes);
        break;
    case 3:
        status = EHIAP0_SendCommand(EHIMOP_CMD_BP_STATUS, c, EHIAP0_Completion(EHIMOP_BpStatusDone),
                                    EHIRSP0_ReadByteWord);
        break;
    default:
        // Any other status mode is fatal and causes a warm restart.
        ERR_FatalErrorAt(EHI_ERR_SOFTWARE, ERR_RESTART_WARM, "The status mode is invalid",
                         EHIMOPCMD_FILE, __LINE__);
    }
    // All four branches share a single send check.
    EHIMOP_Sent(status, request);
}

void EHIMOPCMD_HeadStatusLvd(EhiMopRequest* request) {
    if (EHIMOP_Start(request, EHIMOP_TIMEOUT, EHI_MonitorCheckHeadType01)) {
        // value[0] is the register, narrowed to a byte, and value[1] is the word sent with it.
        EHIMOP_Sent(EHIAP0_SendStatusQuery(static_cast<u8>(request->value[0]),
                                           static_cast<u16>(request->value[1]), Ctx(request),
                                           EHIMOP_LvdDone),
                    request);
    }
}

void EHIMOPCMD_HeadMask(EhiMopRequest* request) {
    if (!EHIMOP_Start(request, EHIMOP_TIMEOUT, EHI_MonitorCheckHeadType01)) {
        return;
    }
    // Mode 0 walks all 25 flags from index 0, starting after the legend line.
    if (request->mode == 0) { // the listing
        EHIMOP_Print(request, 1, "%s",
                     "Head status flags: (! = flag is asserted, * = flag is masked)\n");
        request->index = 0;
        EHIMOP_MaskAsk(request);
        return;
    }
    // Any other mode is sent with value[0] as a single mask request. The reply byte is not
    // printed.
    EHIMOP_Sent(
        EHIAP0_SendStatusMask(request->mode, request->value[0], Ctx(request), EHIMOP_ByteDone),
        request);
}

void EHIMOPCMD_Laser(EhiMopRequest* request) {
    EHIMOP_CommandBegin(EHIMOP_TIMEOUT, request);
    // A protocol-0 head answers the laser information command. Other heads need the link online
    // and give their data as a record.
    if (EHI_MonitorCheckProtocol0() == 0) {
        EHIMOP_Sent(EHIAP0_SendCommand(EHIMOP_CMD_LASER_INFO, Ctx(request),
                                       EHIAP0_Completion(EHIMOP_LaserInfo0Done),
                                       EHIRSP0_ReadLaserInfo),
                    request);
        return;
    }
    if (!EHIMOP_Failed(EHI_MonitorCheckOnline(), request)) {
        EHIMOP_Sent(EHICORE_WriteLaserInfo(Ctx(request), EHIMOP_LaserRecordDone), request);
    }
}

// "laser" with a mode: On reads the laser power and writes it back under
// the parameter lock, configures, then polls the write laser.
void EHIMOPCMD_LaserMode(EhiMopRequest* request) {
    EHIMOP_CommandBegin(EHIMOP_TIMEOUT_MODE, request);
    // The head control bit is cleared before anything else, so any mode change leaves it off.
    if (EHI_HeadControlBitTest() == 1) {
        EHI_HeadControlBitClear();
    }
    if (EHIMOP_Failed(EHI_MonitorCheckOnline(), request)) {
        return;
    }
    // Every mode other than "On" is a single request that ends on its status.
    if (request->mode != ZEH_LASER_ON) {
        EHIMOP_Sent(EHICORE_WriteLaserMode(request->mode, Ctx(request), EHIMOP_StatusDone),
                    request);
        return;
    }
    // "On" runs under the parameter lock: power read, write back, configuration, time-out read,
    // switch on, then poll.
    if (EHIMOP_Failed(EHICORE_ParameterLock(), request)) {
        return;
    }
    // If the power read is refused, the lock just taken is released and the command ends.
    EHIMOP_BracketFailed(EHICORE_ParameterRead(ZEH_PARAM_LASER_POWER, &request->parameter, 4,
                                               Ctx(request), EHIMOP_LaserPowerRead),
                         request);
}

void EHIMOPCMD_HeadPower(EhiMopRequest* request) {
    if (EHIMOP_Start(request, EHIMOP_TIMEOUT, EHI_MonitorCheckHeadType01)) {
        // The mode byte is the power type that EHIMOP_PowerDone switches on.
        EHIMOP_Sent(EHIAP0_SendCommandByte(EHIMOP_CMD_POWER, request->mode, Ctx(request),
                                           EHIAP0_Completion(EHIMOP_PowerDone), EHIRSP0_ReadPower),
                    request);
    }
}

void EHIMOPCMD_Scorr(EhiMopRequest* request) {
    if (!EHIMOP_Start(request, EHIMOP_TIMEOUT, EHI_MonitorCheckHeadType01)) {
        return;
    }
    u16 width = 0;
    u16 pairs = 0;
    // Mode 0 prints the table, 1 reads one pair, 2 writes one pair and reads it back, 3 writes a
    // ramp, and any other mode saves.
    switch (request->mode) {
    case 0: // the table
        if (!EHIMOP_Pairs(request, &width, &pairs)) {
            return;
        }
        EHIMOP_MediaLine(request, "Current media: \"%s\" %s, Image mode=%lu\n");
        EHIMOP_Print(request, 1, "Stroke Correction: increment = %d\n", 2);
        EHIMOP_Print(request, 1, "Stroke Correction: samples = %d\n", int{pairs});
        // With no pairs there is nothing to read, so the command ends after the header lines.
        if (pairs == 0) {
            EHIMOP_CommandEnd(0, request);
            return;
        }
        request->index = 0;
        request->count = pairs;
        // The heading is in place before the first EHIMOP_Append, which measures from strlen.
        std::strcpy(request->text, "Stroke Correction:");
        EHIMOP_ScorrTableAsk(request);
        break;
    case 1: // one pair
        EHIMOP_ScorrSampleAsk(request);
        break;
    case 2: // one pair written, then read back
        EHIMOP_Sent(EHIAP0_SendScorrWrite(static_cast<u8>(request->value[0]),
                                          static_cast<u16>(request->value[1]), Ctx(request),
                                          EHIMOP_ScorrWritten),
                    request);
        break;
    case 3: // the ramp
        if (!EHIMOP_Pairs(request, &width, &pairs)) {
            return;
        }
        EHIMOP_MediaLine(request, "Initializing SCORR for media \"%s\" %s, Image mode=%lu\n");
        if (pairs == 0) {
            EHIMOP_CommandEnd(0, request);
            return;
        }
        request->index = 0;
        request->count = pairs;
        // Both arguments are divided by ten, and the slope is doubled. For example, value[0] =
        // 1000 and value[1] = 55 give level 100 and slope 5 × 2 = 10, because the integer division
        // happens first.
        request->level = static_cast<s32>(request->value[0]) / 10;
        request->slope = static_cast<s32>(request->value[1]) / 10 * 2;
        EHIMOP_RampWrite(request);
        break;
    default: // save
        if (!EHIMOP_Pairs(request, &width, &pairs)) {
            return;
        }
        EHIMOP_Print(request, 1, "%s", "Saving SCORR for medias 1 to 16\n");
        // Sends the stroke width as the entry number, with value 0, and ends on the status.
        EHIMOP_Sent(
            EHIAP0_SendScorrWrite(static_cast<u8>(width), 0, Ctx(request), EHIMOP_StatusDone),
            request);
        break;
    }
}

void EHIMOPCMD_Stroke(EhiMopRequest* request) {
    if (!EHIMOP_Start(request, EHIMOP_TIMEOUT, EHI_MonitorCheckHeadType01)) {
        return;
    }
    u16 width = 0;
    u16 pairs = 0;
    // Modes 0 and 1 print the table (0 with its header), 2 reads one pair, 3 writes one pair, 4
    // fills the entry one past the last, 5 saves, and any other mode runs the profile.
    switch (request->mode) {
    case 0: // the table with its header
    case 1: // the table alone
        if (!EHIMOP_Pairs(request, &width, &pairs)) {
            return;
        }
        if (request->mode == 0) {
            EHIMOP_MediaLine(request, "Current media: \"%s\" %s, Image mode=%lu\n");
            EHIMOP_Print(request, 1, "Stroke: increment = %d\n", 2);
            EHIMOP_Print(request, 1, "Stroke: samples = %d\n", int{pairs});
        }
        if (pairs == 0) {
            EHIMOP_CommandEnd(0, request);
            return;
        }
        request->index = 0;
        request->count = pairs;
        std::strcpy(request->text, "Stroke:");
        EHIMOP_StrokeTableAsk(request);
        break;
    case 2: // one pair
        EHIMOP_StrokeSampleAsk(request);
        break;
    case 3: // one pair written, then read back
        // The user's value is one-based and the head stores it zero-based, matching the +1 that
        // the reads print.
        EHIMOP_Sent(EHIAP0_SendStrokeWrite(static_cast<u8>(request->value[0]),
                                           static_cast<u16>(request->value[1] - 1), Ctx(request),
                                           EHIMOP_StrokeWritten),
                    request);
        break;
    case 4: // init: one past the last pair
        if (!EHIMOP_Pairs(request, &width, &pairs)) {
            return;
        }
        // The entry number is the pair count, one past the last pair. The value, like a single
        // write, is given one-based.
        EHIMOP_Sent(EHIAP0_SendStrokeWrite(static_cast<u8>(pairs),
                                           static_cast<u16>(request->value[0] - 1), Ctx(request),
                                           EHIMOP_StatusDone),
                    request);
        break;
    case 5: // save
        if (!EHIMOP_Pairs(request, &width, &pairs)) {
            return;
        }
        EHIMOP_Sent(
            EHIAP0_SendStrokeWrite(static_cast<u8>(width), 0, Ctx(request), EHIMOP_StatusDone),
            request);
        break;
    default: // profile
        // The profile starts by closing the shutter. Its chain continues in EHIMOP_ProfileShut.
        EHIMOP_Sent(EHICORE_ShutterControl(ZEH_SHUTTER_INTERNAL, ZEH_SHUTTER_CLOSE, Ctx(request),
                                           EHIMOP_ProfileShut),
                    request);
        break;
    }
}

// The stroke profile's wait for the sensor, in the console's task.
void EHIMOPCMD_ProfileSample(EhiMopRequest* request) {
    // Runs from the console task once the wait is over. It resets the line and the sample counter
    // for EHIMOP_ProfileDone.
    std::strcpy(request->text, "Stroke:");
    request->index = 0;
    // With no pairs, only the "Stroke:" heading prints, and the command ends.
    if (request->count == 0) {
        EHIMOP_Flush(request);
        EHIMOP_CommandEnd(0, request);
        return;
    }
    // 0xFF starts the profile. EHIMOP_ProfileDone counts that reply as no sample because `index`
    // is still 0.
    EHIMOP_ProfileAsk(request, 0xFF);
}

void EHIMOPCMD_HeadNvs(EhiMopRequest* request) {
    // Only the protocol-0 check is used here. The mode is the NVS block that EHIPRM_BlockLoad
    // loads.
    if (!EHIMOP_Start(request, EHIMOP_TIMEOUT_NVS, EHI_MonitorCheckProtocol0)) {
        return;
    }
    EHIMOP_Sent(EHIPRM_BlockLoad(EHIMOP_NvsDone, Ctx(request), request->mode), request);
}

void EHIMOPCMD_HeadNvsChecksum(EhiMopRequest* request) {
    if (EHIMOP_Start(request, EHIMOP_TIMEOUT, EHI_MonitorCheckHeadType01)) {
        // The checksum walk starts at the first (group, area) pair.
        request->index = 0;
        EHIMOP_ChecksumAsk(request);
    }
}

// One protocol-0 command with its data from the record: code and a layout.
void EHIMOPCMD_Simple(EhiMopRequest* request) {
    // A nonzero `count` set by the handler serves as this command's timeout. Zero falls back to
    // the default.
    if (!EHIMOP_Start(request, request->count != 0 ? request->count : EHIMOP_TIMEOUT,
                      EHI_MonitorCheckHeadType01)) {
        return;
    }
    const uword c = Ctx(request);
    const u8 code = request->code;
    const u32 v0 = request->value[0];
    u16 status = 0;
    switch (code) {
    // Commands whose single byte argument is value[0] and whose reply is a status.
    case EHIMOP_CMD_RESET:
    case EHIMOP_CMD_INTERVAL:
    case EHIMOP_CMD_STREAM:
        status = EHIAP0_SendCommandByte(code, static_cast<u8>(v0), c,
                                        EHIAP0_Completion(EHIMOP_StatusDone), EHIRSP0_StatusRead);
        break;
    case EHIMOP_CMD_FLATTEN:
        EHIMOP_Print(request, 1, "%s", "Using previous scan result to flatten stroke\n");
        status = EHIAP0_SendCommandWord(code, static_cast<u16>(v0), c,
                                        EHIAP0_Completion(EHIMOP_StatusDone), EHIRSP0_StatusRead);
        break;
    case EHIMOP_CMD_LASER_CURRENT:
    case EHIMOP_CMD_BP_CURRENT:
        // Both current settings send value[0] as a word and print the echoed word in thousandths.
        status =
            EHIAP0_SendCommandWord(code, static_cast<u16>(v0), c,
                                   EHIAP0_Completion(EHIMOP_ThousandthsDone), EHIRSP0_ReadWord);
        break;
    case EHIMOP_CMD_LASER_SAMPLE:
        status = EHIAP0_SendCommand(code, c, EHIAP0_Completion(EHIMOP_ThousandthsDone),
                                    EHIRSP0_ReadWord);
        break;
    case EHIMOP_CMD_BP_SAMPLE:
        status = EHIAP0_SendCommand(code, c, EHIAP0_Completion(EHIMOP_BpSampleDone),
                                    EHIRSP0_ReadTwoWords);
        break;
    case EHIMOP_CMD_FOCUS_SAMPLE:
        status = EHIAP0_SendCommand(code, c, EHIAP0_Completion(EHIMOP_FocusSampleDone),
                                    EHIRSP0_ReadFourWords);
        break;
    case EHIMOP_CMD_EDGE_SAMPLE:
        status = EHIAP0_SendCommand(code, c, EHIAP0_Completion(EHIMOP_EdgeSampleDone),
                                    EHIRSP0_ReadByteWord);
        break;
    case EHIMOP_CMD_LPOS_SAMPLE:
        status = EHIAP0_SendCommand(code, c, EHIAP0_Completion(EHIMOP_LposSampleDone),
                                    EHIRSP0_ReadSample);
        break;
    // Codes with their own senders take their arguments from value[0] and, where needed, value[1]
    // and value[2].
    case 0x34: // beam-pointing mode
        status = EHIAP0_SendBpMode(static_cast<u8>(v0), c, EHIMOP_StatusDone);
        break;
    case 0x3B: // spot mode
        status = EHIAP0_SendSpotMode(static_cast<u8>(v0), c, EHIMOP_StatusDone);
        break;
    case 0x3F: // spot pixel offset
        status = EHIAP0_SendPixelOffset(static_cast<u8>(v0), static_cast<u8>(request->value[1]), c,
                                        EHIMOP_StatusDone);
        break;
    case 0x51: // statistics
        // Statistics take request->mode as the selector, and only selector 1's reply is printed.
        status = EHIAP0_SendStatsSet(request->mode, v0, c, EHIMOP_StatsDone);
        break;
    case 0x61: // debug query
        status = EHIAP0_SendDebugQuery(static_cast<u8>(v0), request->value[1], request->value[2], c,
                                       EHIMOP_StatusDone);
        break;
    case 0x67: // lens position
        status = EHIAP0_SendFocusLensPosition(
            static_cast<u8>(v0), static_cast<u16>(request->value[1]), c, EHIMOP_StatusDone);
        break;
    case EHIMOP_CMD_LASER_SAVE: // "laser ship"
        // "laser ship" and "laser test" both continue in EHIMOP_LaserShipped, which loads and
        // saves NVS block 7.
        status =
            EHIAP0_SendCommand(code, c, EHIAP0_Completion(EHIMOP_LaserShipped), EHIRSP0_ReadWord);
        break;
    case 0x27: // "laser test"
        EHIMOP_Print(request, 1, "%s", "Laser self-test underway, wait 4 minutes ...\n");
        status = EHIAP0_SendLaserSelfTest(c, EHIMOP_LaserShipped);
        break;
    default:
        // An unlisted code is not sent. EHIMOP_Sent ends the command with EHI_ERR_SOFTWARE.
        status = EHI_ERR_SOFTWARE;
        break;
    }
    EHIMOP_Sent(status, request);
}

void EHIMOPCMD_HeadStatsMedia(EhiMopRequest* request) {
    if (!EHIMOP_Start(request, EHIMOP_TIMEOUT, EHI_MonitorCheckHeadType01)) {
        return;
    }
    // Runs synchronously through every slot, from 1 to EHI_MEDIA_SLOTS, without any head round
    // trip.
    for (u16 slot = 1; slot <= EHI_MEDIA_SLOTS; ++slot) {
        char name[EHI_HDM_NAME_CAPACITY] = {};
        char colour[EHI_HDM_NAME_CAPACITY] = {};
        // The key rows are zero-based. A slot with an empty name is skipped after its read.
        u16 status = PRM_KeyRead(EHI_KEY_HDM_NAME, static_cast<u16>(slot - 1), 0, name);
        if (status == 0 && name[0] != '\0') {
            status = PRM_KeyRead(EHI_KEY_HDM_COLOUR, static_cast<u16>(slot - 1), 0, colour);
        }
        u32 values[EHIMOP_MEDIA_STAT_COUNT] = {};
        // Statistics are read only while reads succeed and the slot has a name. The first failure
        // ends the whole command.
        for (u16 i = 0; status == 0 && name[0] != '\0' && i < EHIMOP_MEDIA_STAT_COUNT; ++i) {
            status =
                EHIPRM_KeyValueGet(EHIMOP_MEDIA_STATS[i], static_cast<u16>(slot - 1), &values[i]);
        }
        if (EHIMOP_Failed(status, request)) {
            return;
        }
        if (name[0] == '\0') {
            continue;
        }
        if (colour[0] != '\0') {
            EHIMOP_Print(request, 2, "Head Media Statistics for HDM %u (%s,%s)\n", unsigned{slot},
                         name, colour);
        } else {
            EHIMOP_Print(request, 2, "Head Media Statistics for HDM %u (%s)\n", unsigned{slot},
                         name);
        }
        // The five values print in EHIMOP_MEDIA_STATS order.
        EHIMOP_Print(request, 2, "Total Plots:        %u\n", static_cast<unsigned>(values[0]));
        EHIMOP_Print(request, 2, "Failed Plots:        %u\n", static_cast<unsigned>(values[1]));
        EHIMOP_Print(request, 2, "Total Retraces:      %u\n", static_cast<unsigned>(values[2]));
        EHIMOP_Print(request, 2, "Total Edge Detects:  %u\n", static_cast<unsigned>(values[3]));
        EHIMOP_Print(request, 2, "Failed Edge Detects: %u\n", static_cast<unsigned>(values[4]));
    }
    // Reached only when every slot read succeeded.
    EHIMOP_CommandEnd(0, request);
}

void EHIMOPCMD_HeadStatsMediaInit(EhiMopRequest* request) {
    if (!EHIMOP_Start(request, EHIMOP_TIMEOUT, EHI_MonitorCheckHeadType01)) {
        return;
    }
    request->index = 0;
    // Five writes per slot across the inclusive range. For example, slots 2 to 4 give (4 - 2 + 1)
    // × 5 = 15 writes.
    request->count =
        static_cast<u16>((request->value[1] - request->value[0] + 1) * EHIMOP_MEDIA_STAT_COUNT);
    EHIMOP_StatsResetWrite(request);
}

void EHIMOPCMD_Focus(EhiMopRequest* request) {
    EHIMOP_CommandBegin(EHIMOP_TIMEOUT_MODE, request);
    if (EHIMOP_Failed(EHI_MonitorCheckOnline(), request)) {
        return;
    }
    u32 diameter = 0;
    // The drum diameter and the lock are taken in that order. If the diameter read fails, the lock
    // is never taken.
    if (EHIMOP_Failed(PRD_DrumDiameterGet(&diameter), request) ||
        EHIMOP_Failed(EHICORE_ParameterLock(), request)) {
        return;
    }
    request->parameter = diameter;
    // The first write in the bracket. A refusal unlocks and ends the command.
    EHIMOP_BracketFailed(EHICORE_ParameterWrite(ZEH_PARAM_DRUM_DIAMETER, &request->parameter, 4,
                                                Ctx(request), EHIMOP_FocusDiameterWritten),
                         request);
}

void EHIMOPCMD_FocusCal(EhiMopRequest* request) {
    if (EHIMOP_Start(request, EHIMOP_TIMEOUT_FOCUS_CAL, EHI_MonitorCheckHeadType01)) {
        // `code` 0 sends the shared media chain to calibration, and value[0] 0 makes it use the
        // drum's media thickness.
        request->code = 0;
        request->value[0] = 0;
        EHIMOP_MediaSetUp(request);
    }
}

void EHIMOPCMD_FocusLaser(EhiMopRequest* request) {
    EHIMOP_CommandBegin(EHIMOP_TIMEOUT_MODE, request);
    // This command checks no head state before sending the focus laser mode.
    EHIMOP_Sent(EHICORE_FocusLaserMode(request->mode, Ctx(request), EHIMOP_StatusDone), request);
}

void EHIMOPCMD_FocusPosition(EhiMopRequest* request) {
    if (EHIMOP_Start(request, EHIMOP_TIMEOUT, EHI_MonitorCheckHeadType23)) {
        // The mode is set so that EHIMOP_PositionDone prints the readings.
        request->mode = ZEH_POSITION_AUTOMATIC;
        EHIMOP_Sent(
            EHICORE_SetupHeadPosition(ZEH_POSITION_AUTOMATIC, Ctx(request), EHIMOP_PositionDone),
            request);
    }
}

void EHIMOPCMD_HeadEdge(EhiMopRequest* request) {
    if (EHIMOP_Start(request, EHIMOP_TIMEOUT, EHI_MonitorCheckOnline)) {
        EHIMOP_Sent(EHICORE_EdgeMode(request->mode, Ctx(request), EHIMOP_StatusDone), request);
    }
}

void EHIMOPCMD_HeadInstall(EhiMopRequest* request) {
    if (!EHIMOP_Start(request, EHIMOP_TIMEOUT, EHI_MonitorCheckOnline)) {
        return;
    }
    // Install off is a single positioning request. Install on first runs the media set-up bracket.
    if (request->mode == ZEH_POSITION_INSTALL_OFF) {
        EHIMOP_Sent(
            EHICORE_SetupHeadPosition(ZEH_POSITION_INSTALL_OFF, Ctx(request), EHIMOP_PositionDone),
            request);
        return;
    }
    // `code` 1 sends the media chain to install positioning. value[0] keeps any thickness override
    // the user gave.
    request->code = 1;
    EHIMOP_MediaSetUp(request);
}

void EHIMOPCMD_Shutter(EhiMopRequest* request) {
    EHIMOP_CommandBegin(EHIMOP_TIMEOUT, request);
    const bool open = request->mode == 1;
    // A nonzero value[0] drives the shutter output directly and ends the command without asking
    // the head.
    if (request->value[0] != 0) { // hw: the shutter output itself
        LCA_ShutterSet(open);
        EHIMOP_CommandEnd(0, request);
        return;
    }
    if (!EHIMOP_Failed(EHI_MonitorCheckOnline(), request)) {
        EHIMOP_Sent(EHICORE_ShutterControl(ZEH_SHUTTER_INTERNAL,
                                           open ? ZEH_SHUTTER_OPEN : ZEH_SHUTTER_CLOSE,
                                           Ctx(request), EHIMOP_StatusDone),
                    request);
    }
}

// The poll steps run in the console task after their event.
void EHIMOPCMD_FocusPollAsk(EhiMopRequest* request) {
    // Called by the console task after EHIEVT_MOP_FOCUS_POLL. It sends the same query as the first
    // poll, with the same callback.
    EHIMOP_Sent(EHICORE_FocusState(Ctx(request), EHIMOP_FocusPolled), request);
}

void EHIMOPCMD_LaserPollAsk(EhiMopRequest* request) {
    // Called by the console task after EHIEVT_MOP_LASER_POLL. It re-asks the write laser state,
    // with the same callback as the first poll.
    EHIMOP_Sent(EHICORE_WriteLaserState(Ctx(request), EHIMOP_LaserPolled), request);
}
