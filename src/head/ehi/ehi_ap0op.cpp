// Protocol-0 head operations: each checks its arguments and the head type,
// then sends its commands and finishes in a completion when the reply
// comes, or answers from the values the host keeps for the head (through the
// simulated head's task, so that no answer comes inside the call). The older
// heads (types 0 and 1) know only part of the command set; for them the host
// keeps the stroke-calibration bookkeeping.

#include <cstdio>
#include <cstring>

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/prm/prm.h"
#include "framework/sta/sta.h"
#include "framework/utl/utl.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_ap0op.h"
#include "head/ehi/ehi_private.h"
#include "head/zeh/zeh.h"

namespace {

// Command codes these operations send through the generic writers.
constexpr u8 EHIAP0_CMD_SHUTTER = 0x24;
constexpr u8 EHIAP0_CMD_EDGE_MODE = 0x38;
constexpr u8 EHIAP0_CMD_SWATH_ADJUST = 0x39;
constexpr u8 EHIAP0_CMD_EDGE_SAMPLE = 0x3A;
constexpr u8 EHIAP0_CMD_LASER_INFO = 0x48;
constexpr u8 EHIAP0_CMD_INSTALL_MODE = 0x59;
constexpr u8 EHIAP0_CMD_EDGE_RESET = 0x5D;
constexpr u8 EHIAP0_CMD_FOCUS_LASER = 0x5F;
constexpr u8 EHIAP0_CMD_REDIRECT_MODE = 0x69;
constexpr u8 EHIAP0_CMD_HEAD_POSITION = 0x6D;
constexpr u8 EHIAP0_CMD_TEST_DATA_MODE = 0x73;
constexpr u8 EHIAP0_CMD_TEST_DATA_STATE = 0x74;
constexpr u8 EHIAP0_CMD_TEST_DATA_RESET = 0x75;
constexpr u8 EHIAP0_CMD_TEST_CRC_STATE = 0x76;
constexpr u8 EHIAP0_CMD_TEST_CRC_RESET = 0x77;
constexpr u8 EHIAP0_CMD_HEAD_COMMAND = 0x7C;
constexpr u8 EHIAP0_CMD_PLOT_COMMAND = 0x7D;
constexpr u8 EHIAP0_CMD_HEAD_INFO = 0x7F;
constexpr u8 EHIAP0_CMD_EDGE_INFO = 0x85;

// Statistics timer started when the laser comes on and stopped by every other write laser mode.
constexpr u32 EHIAP0_STAT_LASER_ON = 14;
// Turns the TSTK minutes into clock ticks for the freshness test: 5 minutes allow 6000 ticks.
constexpr u32 EHIAP0_TICKS_PER_MINUTE = 1200;
// Mode byte sent with the reflectivity focus calibration.
constexpr u8 EHIAP0_REFLECT_MODE = 12;
constexpr u16 EHIAP0_FOCUS_ERROR = 44964; // head error 164 while learning focus

// Head codes of the write laser modes On, Idle, Standby, Off.
constexpr u8 EHIAP0_LASER_CODES[] = {1, 3, 7, 0};
// Head codes of the focus modes Init, Learn, Adjust, Hold, On, Off.
constexpr u8 EHIAP0_FOCUS_CODES[] = {4, 3, 6, 2, 1, 0};
// Head codes of the edge modes Standard, Featureless, Off.
constexpr u8 EHIAP0_EDGE_CODES[] = {2, 5, 1};

// Host-kept state shared by the operations here and, through EHIAP0_ValuesGet, by the parameter
// operations: head parameters, the last status of the laser-on, stroke and focus operations, and
// the per-slot stroke records. EHI_HeadDefaultsSet resets it.
EhiAp0Values g_values;

// True for every type up to and including ZEH_TYPE_CALVEX_17X.
bool EHIAP0_IsOlderHead() {
    return EHI_HeadTypeGet() <= ZEH_TYPE_CALVEX_17X;
}

// ---- Requests
// -------------------------------------------------------------------------------------

// The record of an operation that waits for the head: the caller's context
// and completion, and what the operation needs for its result.
struct EhiAp0Request {
    uword context;
    uword callback;
    // The mode the operation started with; the laser and focus replies use it to choose between
    // the handler and the callback.
    u32 mode;
    // Media slot whose stroke record the stroke reply rewrites.
    u8 slot;
    // Nonzero when the stroke calibration sent new inputs, so the reply stores values[0] to
    // values[2] as the slot's inputs.
    u8 changed;
    // Edge sample result, kept until the edge reset reply reports it as over_media.
    u8 byte;
    // Snapshot taken when stroke calibration starts: parameter4, parameter5, parameter8 and
    // parameter6.
    u32 values[4];
};

// The record's own address becomes the send context, so each reply recovers it through
// EHIAP0_RequestOf and frees it when it is done.
EhiAp0Request* EHIAP0_RequestNew(uword context, uword callback, u32 mode = 0) {
    EhiAp0Request* request = EHIAP0_RecordNew<EhiAp0Request>();
    request->context = context;
    request->callback = callback;
    request->mode = mode;
    return request;
}

EhiAp0Request* EHIAP0_RequestOf(uword context) {
    return reinterpret_cast<EhiAp0Request*>(context);
}

// F must be the callback type the operation stored; the cast does not check it.
template <class F> F EHIAP0_Callback(const EhiAp0Request* request) {
    return reinterpret_cast<F>(request->callback);
}

// Sends with a request record as context: the record is freed when the
// send is refused, and the refusal returned.
u16 EHIAP0_Sent(u16 status, EhiAp0Request* request) {
    // On success the record lives on until the reply frees it.
    if (status != 0) {
        EHIAP0_RecordFree(request);
    }
    return status;
}

// A request answered at once with 0 while its reply is still to come.
u16 EHIAP0_AnswerNow(uword user, uword done) {
    return EHISIM_RequestPost(0, user, done, nullptr);
}

// ---- Head information
// -------------------------------------------------------------------------------

void EHIAP0_HeadInfoLocal(uword, uword context, uword callback) {
    // Answers head information for the older heads from host values. A failed serial-number read
    // leaves the record all zero and passes the failure on; firmware_build is always 3, and the
    // serial is written as decimal text.
    HeadInfoRecord record = {};
    u16 serial = 0;
    const u16 status = PRM_ParameterGet(EHI_KEY_SERIAL, &serial, sizeof serial);
    if (status == 0) {
        u8 major = 0;
        u8 minor = 0;
        EHI_FirmwareVersionGet(&major, &minor);
        record.head_type = EHI_HeadTypeGet();
        record.firmware_build = 3;
        record.firmware_major = major;
        record.firmware_minor = minor;
        std::snprintf(record.serial_number, sizeof record.serial_number, "%u",
                      static_cast<unsigned>(serial));
        record.model = EHI_HeadModelGet();
        record.media_block_size = EHI_MediaDataBlockSizeGet();
    }
    reinterpret_cast<ZehHeadInfoDone>(callback)(status, context, &record);
}

// ---- Write laser
// ------------------------------------------------------------------------------------

void EHIAP0_LaserReply(u16 status, uword context, u8 state, u8, u16 power) {
    EhiAp0Request* request = EHIAP0_RequestOf(context);
    // Only the older heads' replies are printed. Power is shown in watts from thousandths: 1234
    // prints as 1.23 W.
    if (status == 0 && EHIAP0_IsOlderHead()) {
        if (state == 4) {
            MON_Printf("WARNING: laser is disabled\n");
        } else if (state == 1) {
            MON_Printf("   Laser set to %u.%02u W\n", static_cast<unsigned>(power / 1000),
                       static_cast<unsigned>(power % 1000 / 10));
        }
    }
    // For On the caller was already answered, so the result replaces the busy write_laser_state
    // and goes to the handler, if one is set. Every other mode stops the laser-on timer whatever
    // the status, and answers done.
    if (request->mode == ZEH_LASER_ON) {
        g_values.write_laser_state = status;
        // The laser-on time counts only when the laser did come on.
        if (status == 0) {
            STA_TimerStart(EHIAP0_STAT_LASER_ON);
        }
        if (EHI_WriteLaserHandlerGet() != nullptr) {
            EHI_WriteLaserHandlerGet()(status);
        }
    } else {
        STA_TimerStop(EHIAP0_STAT_LASER_ON);
        EHIAP0_Callback<ZehDone>(request)(status, request->context);
    }
    EHIAP0_RecordFree(request);
}

// Maps the reply's kind byte to a state record. For kinds 1 and 7 the setpoint comes from the
// media power getters, whose status replaces the reply's; a failed reply leaves the record all
// zero.
void EHIAP0_LaserInfoReply(u16 status, uword context, u16 first, u16 second, u32, u16, u8 kind,
                           u8) {
    EhiAp0Request* request = EHIAP0_RequestOf(context);
    WriteLaserInfoRecord record = {};
    if (status == 0) {
        switch (kind) {
        case 1:
            record = {ZEH_WLSTATE_POWER, 0, second, {}};
            status = EHI_MediaLaserPowerGet(&record.setpoint);
            break;
        case 3:
            record = {ZEH_WLSTATE_POWER, 1000, second, {}};
            break;
        case 7:
            record = {ZEH_WLSTATE_POWER, 0, second, {}};
            status = EHI_MediaLaserPowerSGet(&record.setpoint);
            break;
        case 2:
            record = {ZEH_WLSTATE_CURRENT, first, first, {}};
            break;
        case 4:
            record.state = ZEH_WLSTATE_DISABLED;
            break;
        // Kinds 0, 5, 6 and any above 7 report the laser off.
        default:
            record.state = ZEH_WLSTATE_OFF;
            break;
        }
    }
    EHIAP0_Callback<ZehWriteLaserInfoDone>(request)(status, request->context, &record);
    EHIAP0_RecordFree(request);
}

// ---- Stroke calibration
// -----------------------------------------------------------------------------

void EHIAP0_StrokeReply(u16 status, uword context, u16 setpoint, u16 peak_error) {
    EhiAp0Request* request = EHIAP0_RequestOf(context);
    // Older heads' replies are printed, with the peak error as a signed value.
    if (status == 0 && EHIAP0_IsOlderHead()) {
        MON_Printf("    Light setpoint: %u\n", static_cast<unsigned>(setpoint));
        MON_Printf("  Light peak error: %d\n", static_cast<int>(static_cast<s16>(peak_error)));
    }
    EhiStrokeRecord& record = g_values.stroke[request->slot];
    // A zero tick marks the slot as uncalibrated, so EHIAP0_StrokeRequiredAnswer then reports
    // calibration required.
    if (status != 0) {
        record.tick = 0;
    } else {
        // Inputs are stored only when they were sent, so a later EHIAP0_StrokeCalInitiate compares
        // against what the head last learned with.
        if (request->changed) {
            g_values.inputs[request->slot] = {request->values[0], request->values[1],
                                              request->values[2]};
        }
        // The record is rewritten from the clock and values[3]; a clock reading of 0 is stored as
        // 1 because tick 0 means no calibration.
        const u32 now = static_cast<u32>(NU_Retrieve_Clock());
        record = {now != 0 ? now : 1, 0, request->values[3]};
    }
    // Replaces the busy code set by EHIAP0_StrokeCalInitiate; the caller was answered at the
    // start, so only the handler hears the end.
    g_values.stroke_state = status;
    if (EHI_StrokeHandlerGet() != nullptr) {
        EHI_StrokeHandlerGet()(status);
    }
    EHIAP0_RecordFree(request);
}

// A TSTK of 0 minutes means calibration is never required; a failed parameter read answers with
// that status and required 0.
void EHIAP0_StrokeRequiredAnswer(uword, uword context, uword callback) {
    u16 minutes = 0;
    const u16 status = PRM_ParameterGet(EHI_KEY_TSTK, &minutes, sizeof minutes);
    u8 required = 0;
    if (status == 0) {
        u8 slot = 0;
        u8 image_mode = 0;
        EHI_CurrentMediaGet(&slot, nullptr, nullptr, &image_mode);
        EhiStrokeRecord& record = g_values.stroke[slot % EHI_MEDIA_SLOTS];
        const u32 now = static_cast<u32>(NU_Retrieve_Clock());
        // A tick ahead of the clock cannot be aged, so it is cleared and the slot counts as
        // uncalibrated.
        if (record.tick > now) {
            record.tick = 0;
        }
        // Fresh needs a tick, an age within the limit, no invalidation by EHIAP0_HdmParamChanged
        // and the same parameter6 as at calibration. With 5 minutes the limit is 6000 ticks, so a
        // tick of 1000 at clock 7500 is 6500 old and calibration is required.
        const bool fresh =
            record.tick != 0 &&
            now - record.tick <= static_cast<u32>(minutes) * EHIAP0_TICKS_PER_MINUTE &&
            record.invalid != 1 && record.power == g_values.parameter6;
        required = minutes == 0 || fresh ? 0 : 1;
    }
    reinterpret_cast<ZehFlagDone>(callback)(status, context, required);
}

// ---- Focus
// ------------------------------------------------------------------------------------------

void EHIAP0_FocusReply(u16 status, uword context, u16 sum, u16 difference) {
    EhiAp0Request* request = EHIAP0_RequestOf(context);
    const u32 mode = request->mode;
    // Older heads print the offsets after Init, keep the sum as the signed sum_offset after Hold
    // or Adjust, and turn the learning head error into EHI_ERR_FOCUS_LEARN.
    if (EHIAP0_IsOlderHead()) {
        if (status == 0 && mode == ZEH_FOCUS_INIT) {
            MON_Printf("       Sum Offset = %d\n", static_cast<int>(static_cast<s16>(sum)));
            MON_Printf("Difference Offset = %d\n", static_cast<int>(static_cast<s16>(difference)));
        }
        if (status == 0 && (mode == ZEH_FOCUS_HOLD || mode == ZEH_FOCUS_ADJUST)) {
            g_values.sum_offset = static_cast<s16>(sum);
        }
        if (mode == ZEH_FOCUS_LEARN && ERR_ParamErrorCodeGet(status) == EHIAP0_FOCUS_ERROR) {
            status = EHI_ERR_FOCUS_LEARN;
        }
    }
    // Learn and Adjust were answered when they started, so their end replaces the busy focus_state
    // and goes to the handler; the other modes answer done.
    if (mode == ZEH_FOCUS_LEARN || mode == ZEH_FOCUS_ADJUST) {
        g_values.focus_state = status;
        if (EHI_FocusHandlerGet() != nullptr) {
            EHI_FocusHandlerGet()(status);
        }
    } else {
        EHIAP0_Callback<ZehDone>(request)(status, request->context);
    }
    EHIAP0_RecordFree(request);
}

// ---- Edge information
// -------------------------------------------------------------------------------

void EHIAP0_EdgeEnd(EhiAp0Request* request, u16 status, const EdgeInfoRecord& record) {
    // The record is the caller's local or temporary, so the callback sees it only for the duration
    // of the call.
    EHIAP0_Callback<ZehEdgeInfoDone>(request)(status, request->context, &record);
    EHIAP0_RecordFree(request);
}

void EHIAP0_EdgeResetReply(u16 status, uword context, u8 state) {
    EhiAp0Request* request = EHIAP0_RequestOf(context);
    EdgeInfoRecord record = {};
    if (status == 0) {
        record.over_media = request->byte;
        // State 0 gives no edges, 1 or 2 one edge, and 3 and above two: state 2 gives 1.
        record.edges = state == 0 ? 0 : state <= 2 ? 1 : 2;
    }
    EHIAP0_EdgeEnd(request, status, record);
}

// Second step of the older heads' edge chain. The sample result is kept in the request, and an
// edge reset with argument 2 goes out with the same request as context. On success nothing is
// freed, since EHIAP0_EdgeResetReply ends the request.
void EHIAP0_EdgeSampleReply(u16 status, uword context, u8 result, u16) {
    EhiAp0Request* request = EHIAP0_RequestOf(context);
    if (status == 0) {
        request->byte = result;
        status = EHIAP0_SendCommandByte(EHIAP0_CMD_EDGE_RESET, 2, context,
                                        EHIAP0_Completion(EHIAP0_EdgeResetReply), EHIRSP0_ReadByte);
        if (status == 0) {
            return;
        }
    }
    EHIAP0_EdgeEnd(request, status, {});
}

// Starts the chain of sample, then reset, then EHIAP0_EdgeResetReply; each step passes on the same
// request.
u16 EHIAP0_EdgeSample(EhiAp0Request* request) {
    return EHIAP0_SendCommand(EHIAP0_CMD_EDGE_SAMPLE, reinterpret_cast<uword>(request),
                              EHIAP0_Completion(EHIAP0_EdgeSampleReply), EHIRSP0_ReadByteWord);
}

// A head that does not know the long form answers as the older heads do.
void EHIAP0_EdgeInfoReply(u16 status, uword context, const EdgeInfoRecord* record) {
    EhiAp0Request* request = EHIAP0_RequestOf(context);
    // The fallback keeps the request and ends it here only when the sample cannot be sent.
    if (status == EHI_ERR_COMMAND_UNSUPPORTED) {
        status = EHIAP0_EdgeSample(request);
        if (status == 0) {
            return;
        }
        EHIAP0_EdgeEnd(request, status, {});
        return;
    }
    EHIAP0_EdgeEnd(request, status, *record);
}

// Ends EHIAP0_EdgeReset; the reply's byte is ignored and only the status reaches done.
void EHIAP0_EdgeResetDone(u16 status, uword context, u8) {
    EhiAp0Request* request = EHIAP0_RequestOf(context);
    EHIAP0_Callback<ZehDone>(request)(status, request->context);
    EHIAP0_RecordFree(request);
}

// ---- Other readers' relays
// ----------------------------------------------------------------------------

void EHIAP0_ReflectReply(u16 status, uword context, u8, u8, u16 reflectivity, u16, u16) {
    EhiAp0Request* request = EHIAP0_RequestOf(context);
    // Only the reflectivity from the reply reaches the caller.
    EHIAP0_Callback<ZehValueDone>(request)(status, request->context, reflectivity);
    EHIAP0_RecordFree(request);
}

void EHIAP0_TestStateReply(u16 status, uword context, u8 state, u16 faults, u16 overflows,
                           u16 collisions) {
    EhiAp0Request* request = EHIAP0_RequestOf(context);
    EHIAP0_Callback<ZehTestDataStateDone>(request)(status, request->context, state, faults,
                                                   overflows, collisions);
    EHIAP0_RecordFree(request);
}

// The install mode reply holds only a status, so the position values are reported as 0.
void EHIAP0_InstallReply(u16 status, uword context) {
    EhiAp0Request* request = EHIAP0_RequestOf(context);
    EHIAP0_Callback<ZehHeadPositionDone>(request)(status, request->context, 0, 0, 0, 0);
    EHIAP0_RecordFree(request);
}

// The head's words are reported as signed values.
void EHIAP0_PositionReply(u16 status, uword context, u8 state, u16 sum, u16 difference, u16 error) {
    EhiAp0Request* request = EHIAP0_RequestOf(context);
    EHIAP0_Callback<ZehHeadPositionDone>(request)(
        status, request->context, state, static_cast<s16>(sum), static_cast<s16>(difference),
        static_cast<s16>(error));
    EHIAP0_RecordFree(request);
}

// ---- Media
// ------------------------------------------------------------------------------------------

// A media operation's record: the caller, the parsed specifier and the slot.
struct EhiAp0Media {
    uword context;
    uword callback;
    // The slot asked for by EHIAP0_MediaSlotSet, or the one EHI_MediaSlotFind finds.
    u8 slot;
    // Holds the raw specifier from EHIAP0_MediaPost until EHIAP0_MediaParse replaces it with the
    // parsed name.
    char name[EHI_SPECIFIER_SIZE];
    char colour[EHI_SPECIFIER_SIZE];
    u8 image_mode;
};

bool EHIAP0_SpecifierFits(const char* specifier) {
    if (specifier == nullptr) {
        return false;
    }
    // strnlen stops at ZEH_SPECIFIER_MAX + 1, so an over-long text is measured only that far and
    // refused.
    const std::size_t length = strnlen(specifier, ZEH_SPECIFIER_MAX + 1);
    return length >= ZEH_SPECIFIER_MIN && length <= ZEH_SPECIFIER_MAX;
}

// Query and set pass slot 0, which the answer replaces with the slot found. A refused post frees
// the record; otherwise the answer function ends it through EHIAP0_MediaEnd.
u16 EHIAP0_MediaPost(const char* specifier, u8 slot, uword user, ZehDone done,
                     EhiSimAnswer answer) {
    EhiAp0Media* media = EHIAP0_RecordNew<EhiAp0Media>();
    media->context = user;
    media->callback = reinterpret_cast<uword>(done);
    media->slot = slot;
    media->image_mode = 0;
    // The parse waits for the answer; the caller's text is copied now.
    std::snprintf(media->name, sizeof media->name, "%s", specifier);
    const u16 status = EHISIM_RequestPost(reinterpret_cast<uword>(media), user,
                                          reinterpret_cast<uword>(done), answer);
    if (status != 0) {
        EHIAP0_RecordFree(media);
    }
    return status;
}

// Every media path ends here, answering done once and freeing the record.
void EHIAP0_MediaEnd(EhiAp0Media* media, u16 status) {
    reinterpret_cast<ZehDone>(media->callback)(status, media->context);
    EHIAP0_RecordFree(media);
}

// Parses the specifier kept in the record's name into name, colour and mode.
u16 EHIAP0_MediaParse(EhiAp0Media* media) {
    char specifier[EHI_SPECIFIER_SIZE];
    // The parse writes into media->name, which also holds its input, so the input is copied first.
    std::memcpy(specifier, media->name, sizeof specifier);
    return EHI_MediaSpecifierParse(specifier, media->name, media->colour, &media->image_mode);
}

// True when the slot is the current medium and nothing asks to select it again.
bool EHIAP0_MediaIsCurrent(u8 slot) {
    u8 current = 0;
    char name[EHI_MEDIA_NAME_SIZE] = {};
    u8 image_mode = 0;
    EHI_CurrentMediaGet(&current, name, nullptr, &image_mode);
    // An empty current name counts as no medium, so the selection goes ahead.
    return current == slot && g_values.media_select_pending == 0 && name[0] != '\0';
}

void EHIAP0_MediaSelected(u16 status, uword context) {
    EhiAp0Media* media = reinterpret_cast<EhiAp0Media*>(context);
    // The slot table is updated only when the head accepted the selection.
    if (status == 0) {
        EHI_MediaSlotSet(media->slot, media->name, media->colour, media->image_mode);
    }
    EHIAP0_MediaEnd(media, status);
}

void EHIAP0_MediaSelect(EhiAp0Media* media) {
    // Sends parameter3, parameter10 and parameter11 from the host values; a refused send ends the
    // operation at once.
    const u16 status = EHIAP0_SendMediaSelect(media->slot, g_values.parameter3,
                                              g_values.parameter10, g_values.parameter11, 0,
                                              reinterpret_cast<uword>(media), EHIAP0_MediaSelected);
    if (status != 0) {
        EHIAP0_MediaEnd(media, status);
    }
}

// Only looks the specifier up: nothing is sent to the head, and done gets the parse or lookup
// status.
void EHIAP0_MediaQueryAnswer(uword record, uword, uword) {
    EhiAp0Media* media = reinterpret_cast<EhiAp0Media*>(record);
    u16 status = EHIAP0_MediaParse(media);
    if (status == 0) {
        status = EHI_MediaSlotFind(media->name, media->colour, media->image_mode, &media->slot);
    }
    EHIAP0_MediaEnd(media, status);
}

void EHIAP0_MediaSetAnswer(uword record, uword, uword) {
    EhiAp0Media* media = reinterpret_cast<EhiAp0Media*>(record);
    u16 status = EHIAP0_MediaParse(media);
    if (status == 0) {
        status = EHI_MediaSlotFind(media->name, media->colour, media->image_mode, &media->slot);
    }
    if (status != 0) {
        EHIAP0_MediaEnd(media, status);
    } else if (EHIAP0_MediaIsCurrent(media->slot)) {
        EHIAP0_MediaEnd(media, 0);
    } else {
        EHIAP0_MediaSelect(media);
    }
}

void EHIAP0_MediaSlotSetAnswer(uword record, uword, uword) {
    EhiAp0Media* media = reinterpret_cast<EhiAp0Media*>(record);
    // The current check comes before the parse, so an already-current slot answers 0 even if its
    // specifier would fail to parse.
    if (EHIAP0_MediaIsCurrent(media->slot)) {
        EHIAP0_MediaEnd(media, 0);
        return;
    }
    u16 status = EHIAP0_MediaParse(media);
    if (status == 0) {
        // Checks the parsed medium against the caller's slot instead of searching for one.
        status =
            EHI_MediaSlotIndexCheck(media->name, media->colour, media->image_mode, media->slot);
    }
    if (status != 0) {
        EHIAP0_MediaEnd(media, status);
        return;
    }
    EHIAP0_MediaSelect(media);
}

} // namespace

// ---- Shared with the parameter operations
// -------------------------------------------------------------

EhiAp0Values* EHIAP0_ValuesGet() {
    // Gives the parameter operations the same state the operations here use.
    return &g_values;
}

// An allocation or free failure is raised as a fatal error with a warm restart, not returned. The
// memory is zero-filled, so fields the caller does not set start at 0.
void* EHIAP0_RecordAllocate(u32 size) {
    void* memory = nullptr;
    if (UTL_BufferAlloc(&memory, size, 0) != 0) {
        ERR_FatalErrorAt(EHI_ERR_SOFTWARE, ERR_RESTART_WARM, "ERR_NOFAIL()", EHIAP0_FILE, __LINE__);
    }
    std::memset(memory, 0, size);
    return memory;
}

void EHIAP0_RecordFree(void* record) {
    if (UTL_BufferFree(record) != 0) {
        ERR_FatalErrorAt(EHI_ERR_SOFTWARE, ERR_RESTART_WARM, "ERR_NOFAIL()", EHIAP0_FILE, __LINE__);
    }
}

// Zeroing first leaves each state code and each stroke tick at 0, so every slot needs calibration
// unless TSTK is 0.
void EHI_HeadDefaultsSet() {
    g_values = {};
    g_values.parameter3 = 305;
    g_values.parameter4 = 286000;
    g_values.parameter5 = 150000;
    g_values.parameter6 = 10000;
    g_values.parameter8 = 170000;
    g_values.parameter10 = 160;
    g_values.parameter15 = 1;
    g_values.parameter17 = 1;
    g_values.parameter18 = 300;
    g_values.fixed[0] = 120;
    g_values.fixed[1] = 180;
    g_values.fixed[2] = 120;
    // Every slot starts marked as needing an update.
    for (u8& required : g_values.update_required) {
        required = 1;
    }
}

void EHIAP0_HdmParamChanged(u16 key, u16 slot) {
    // A slot outside the table is fatal. The curve, slope and write-power keys invalidate the
    // slot's stroke record, which makes calibration required; every key marks the slot for update.
    if (slot >= EHI_MEDIA_SLOTS) {
        ERR_FatalErrorAt(EHI_ERR_SOFTWARE, ERR_RESTART_WARM, "The HDM index is invalid",
                         EHIAP0_FILE, __LINE__);
    }
    if (key == EHI_KEY_HDM_BMCURVE || key == EHI_KEY_HDM_BMSLOPE || key == EHI_KEY_HDM_WPOWER) {
        g_values.stroke[slot].invalid = 1;
    }
    g_values.update_required[slot] = 1;
}

// ---- Operations
// ---------------------------------------------------------------------------------------

u16 EHIAP0_HeadCommand(u32 command, uword user, ZehDone done) {
    // Refused on older heads; only the low byte of command is sent.
    if (EHIAP0_IsOlderHead()) {
        return EHI_ERR_NOT_SUPPORTED;
    }
    return EHIAP0_SendCommandByte(EHIAP0_CMD_HEAD_COMMAND, static_cast<u8>(command), user,
                                  EHIAP0_Completion(done), EHIRSP0_StatusRead);
}

// Refused on every head type, as are the two operations below.
u16 EHIAP0_HeadEnvironment(uword, ZehHeadEnvironmentDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_RegistrationMode(u8, u8, const u16*, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_FaultState(uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP0_HeadInfo(uword user, ZehHeadInfoDone done) {
    // Older heads are answered from host values through the simulated head's task, so the answer
    // never comes inside the call; newer heads are asked.
    if (EHIAP0_IsOlderHead()) {
        return EHISIM_RequestPost(0, user, reinterpret_cast<uword>(done), EHIAP0_HeadInfoLocal);
    }
    return EHIAP0_SendCommand(EHIAP0_CMD_HEAD_INFO, user, EHIAP0_Completion(done),
                              EHIRSP0_ReadHeadInfo);
}

u16 EHIAP0_PlotCommand(u32 command, uword user, ZehDone done) {
    if (EHIAP0_IsOlderHead()) {
        return EHI_ERR_NOT_SUPPORTED;
    }
    return EHIAP0_SendCommandByte(EHIAP0_CMD_PLOT_COMMAND, static_cast<u8>(command), user,
                                  EHIAP0_Completion(done), EHIRSP0_StatusRead);
}

// On answers at once and reports its end to the write laser handler; the
// other modes answer with the head's reply.
u16 EHIAP0_WriteLaserMode(u32 mode, uword user, ZehDone done) {
    // The mode indexes EHIAP0_LASER_CODES, so anything above ZEH_LASER_OFF is refused before a
    // request is made.
    if (mode > ZEH_LASER_OFF) {
        return EHI_ERR_PARAMETER;
    }
    EhiAp0Request* request = EHIAP0_RequestNew(user, reinterpret_cast<uword>(done), mode);
    const bool on = mode == ZEH_LASER_ON;
    const u16 previous = g_values.write_laser_state;
    // Busy is set before the send so that state queries made during the wait see it; a refused
    // send restores the previous code.
    if (on) {
        g_values.write_laser_state = EHI_ERR_WRITE_LASER_BUSY;
    }
    // Only On sends a power, parameter6; the other modes send 0.
    const u16 power = on ? static_cast<u16>(g_values.parameter6) : 0;
    const u16 status = EHIAP0_SendLaserMode(EHIAP0_LASER_CODES[mode], power,
                                            reinterpret_cast<uword>(request), EHIAP0_LaserReply);
    if (status != 0) {
        g_values.write_laser_state = previous;
        EHIAP0_RecordFree(request);
        return status;
    }
    return on ? EHIAP0_AnswerNow(user, reinterpret_cast<uword>(done)) : 0;
}

u16 EHIAP0_WriteLaserState(uword user, ZehDone done) {
    // The current code is read now and delivered later by the lambda through the simulated head's
    // task.
    return EHISIM_RequestPost(g_values.write_laser_state, user, reinterpret_cast<uword>(done),
                              [](uword state, uword context, uword callback) {
                                  reinterpret_cast<ZehDone>(callback)(static_cast<u16>(state),
                                                                      context);
                              });
}

u16 EHIAP0_WriteLaserInfo(uword user, ZehWriteLaserInfoDone done) {
    EhiAp0Request* request = EHIAP0_RequestNew(user, reinterpret_cast<uword>(done));
    return EHIAP0_Sent(EHIAP0_SendCommand(EHIAP0_CMD_LASER_INFO, reinterpret_cast<uword>(request),
                                          EHIAP0_Completion(EHIAP0_LaserInfoReply),
                                          EHIRSP0_ReadLaserInfo),
                       request);
}

// The older heads learn with the drum inputs when the laser mode asks for
// it and the inputs differ from those of the slot's last calibration.
u16 EHIAP0_StrokeCalInitiate(uword user, ZehDone done) {
    u8 slot = 0;
    u8 image_mode = 0;
    EHI_CurrentMediaGet(&slot, nullptr, nullptr, &image_mode);
    // The slot is reduced modulo EHI_MEDIA_SLOTS before it indexes the per-slot tables.
    slot = static_cast<u8>(slot % EHI_MEDIA_SLOTS);
    u32 parameter4 = 0;
    u32 parameter8 = 0;
    u8 changed = 0;
    if (EHIAP0_IsOlderHead()) {
        u16 laser_mode = 0;
        // A failed laser-mode read returns before a request is made.
        const u16 status = PRM_ParameterGet(EHI_KEY_LSRMODE, &laser_mode, sizeof laser_mode);
        if (status != 0) {
            return status;
        }
        const EhiStrokeInputs& inputs = g_values.inputs[slot];
        // Only laser modes 1 and 2 with inputs that differ from the slot's stored ones send
        // parameter4 and parameter8; otherwise both longs go as 0, as they always do on newer
        // heads.
        if ((laser_mode == 1 || laser_mode == 2) &&
            (inputs.parameter4 != g_values.parameter4 || inputs.parameter5 != g_values.parameter5 ||
             inputs.parameter8 != g_values.parameter8)) {
            changed = 1;
            parameter4 = g_values.parameter4;
            parameter8 = g_values.parameter8;
        }
    }
    EhiAp0Request* request = EHIAP0_RequestNew(user, reinterpret_cast<uword>(done));
    request->slot = slot;
    request->changed = changed;
    // The snapshot lets the reply record the values this calibration started with, even if they
    // change in the meantime.
    request->values[0] = g_values.parameter4;
    request->values[1] = g_values.parameter5;
    request->values[2] = g_values.parameter8;
    request->values[3] = g_values.parameter6;
    const u16 previous = g_values.stroke_state;
    // Busy until the reply, and restored if the send is refused.
    g_values.stroke_state = EHI_ERR_STROKE_CAL_BUSY;
    const u16 status = EHIAP0_SendStrokeCal(parameter4, parameter8,
                                            reinterpret_cast<uword>(request), EHIAP0_StrokeReply);
    if (status != 0) {
        g_values.stroke_state = previous;
        EHIAP0_RecordFree(request);
        return status;
    }
    return EHIAP0_AnswerNow(user, reinterpret_cast<uword>(done));
}

u16 EHIAP0_StrokeCalState(uword user, ZehDone done) {
    return EHISIM_RequestPost(g_values.stroke_state, user, reinterpret_cast<uword>(done),
                              [](uword state, uword context, uword callback) {
                                  reinterpret_cast<ZehDone>(callback)(static_cast<u16>(state),
                                                                      context);
                              });
}

u16 EHIAP0_StrokeCalRequired(uword user, ZehFlagDone done) {
    return EHISIM_RequestPost(0, user, reinterpret_cast<uword>(done), EHIAP0_StrokeRequiredAnswer);
}

u16 EHIAP0_FocusCalReflect(uword user, ZehValueDone done) {
    // Type ZEH_TYPE_CALVEX_2 is handled by EHIAP1_FocusCalReflect instead.
    if (EHI_HeadTypeGet() == ZEH_TYPE_CALVEX_2) {
        return EHIAP1_FocusCalReflect(user, done);
    }
    EhiAp0Request* request = EHIAP0_RequestNew(user, reinterpret_cast<uword>(done));
    return EHIAP0_Sent(EHIAP0_SendFocusCalReflect(EHIAP0_REFLECT_MODE,
                                                  reinterpret_cast<uword>(request),
                                                  EHIAP0_ReflectReply),
                       request);
}

// Learn and Adjust answer at once and report their end to the focus
// handler; the other modes answer with the head's reply.
u16 EHIAP0_FocusMode(u32 mode, uword user, ZehDone done) {
    // Modes above ZEH_FOCUS_STARTUP_SEQ3 are parameter errors; modes from ZEH_FOCUS_STARTUP_SEQ0
    // up are refused as beyond the head; the rest index EHIAP0_FOCUS_CODES.
    if (mode > ZEH_FOCUS_STARTUP_SEQ3) {
        return EHI_ERR_PARAMETER;
    }
    if (mode >= ZEH_FOCUS_STARTUP_SEQ0) {
        return EHI_ERR_HEAD_UNABLE;
    }
    EhiAp0Request* request = EHIAP0_RequestNew(user, reinterpret_cast<uword>(done), mode);
    const bool waits = mode == ZEH_FOCUS_LEARN || mode == ZEH_FOCUS_ADJUST;
    const u16 previous = g_values.focus_state;
    // Busy until the reply, and restored if the send is refused.
    if (waits) {
        g_values.focus_state = EHI_ERR_FOCUS_BUSY;
    }
    const u16 status =
        EHIAP0_SendFocusMode(EHIAP0_FOCUS_CODES[mode], g_values.parameter5, g_values.parameter4,
                             reinterpret_cast<uword>(request), EHIAP0_FocusReply);
    if (status != 0) {
        g_values.focus_state = previous;
        EHIAP0_RecordFree(request);
        return status;
    }
    return waits ? EHIAP0_AnswerNow(user, reinterpret_cast<uword>(done)) : 0;
}

u16 EHIAP0_FocusLaserMode(u32 mode, uword user, ZehDone done) {
    if (!EHIAP0_IsOlderHead()) {
        return EHI_ERR_NOT_SUPPORTED;
    }
    if (mode > ZEH_FOCUS_LASER_OFF) {
        return EHI_ERR_PARAMETER;
    }
    // On sends 2 and every other valid mode sends 1.
    return EHIAP0_SendCommandByte(EHIAP0_CMD_FOCUS_LASER, mode == ZEH_FOCUS_LASER_ON ? 2 : 1, user,
                                  EHIAP0_Completion(done), EHIRSP0_StatusRead);
}

u16 EHIAP0_FocusState(uword user, ZehDone done) {
    return EHISIM_RequestPost(g_values.focus_state, user, reinterpret_cast<uword>(done),
                              [](uword state, uword context, uword callback) {
                                  reinterpret_cast<ZehDone>(callback)(static_cast<u16>(state),
                                                                      context);
                              });
}

u16 EHIAP0_EdgeMode(u32 mode, uword user, ZehDone done) {
    if (mode > ZEH_EDGE_OFF) {
        return EHI_ERR_PARAMETER;
    }
    // The mode indexes EHIAP0_EDGE_CODES, hence the range check first.
    return EHIAP0_SendCommandByte(EHIAP0_CMD_EDGE_MODE, EHIAP0_EDGE_CODES[mode], user,
                                  EHIAP0_Completion(done), EHIRSP0_StatusRead);
}

u16 EHIAP0_EdgeReset(uword user, ZehDone done) {
    EhiAp0Request* request = EHIAP0_RequestNew(user, reinterpret_cast<uword>(done));
    // The plain edge reset sends argument 1, while the sample chain sends 2.
    return EHIAP0_Sent(
        EHIAP0_SendCommandByte(EHIAP0_CMD_EDGE_RESET, 1, reinterpret_cast<uword>(request),
                               EHIAP0_Completion(EHIAP0_EdgeResetDone), EHIRSP0_ReadByte),
        request);
}

u16 EHIAP0_EdgeInfo(uword user, ZehEdgeInfoDone done) {
    EhiAp0Request* request = EHIAP0_RequestNew(user, reinterpret_cast<uword>(done));
    // Older heads go straight to the sample chain; newer ones try the long form, which falls back
    // to the chain when refused as unsupported.
    if (EHIAP0_IsOlderHead()) {
        return EHIAP0_Sent(EHIAP0_EdgeSample(request), request);
    }
    return EHIAP0_Sent(EHIAP0_SendCommand(EHIAP0_CMD_EDGE_INFO, reinterpret_cast<uword>(request),
                                          EHIAP0_Completion(EHIAP0_EdgeInfoReply),
                                          EHIRSP0_ReadEdgeInfo),
                       request);
}

u16 EHIAP0_SwathAdjustment(u16 skipped, uword user, ZehDone done) {
    return EHIAP0_SendCommandWord(EHIAP0_CMD_SWATH_ADJUST, skipped, user, EHIAP0_Completion(done),
                                  EHIRSP0_StatusRead);
}

u16 EHIAP0_RedirectMode(u32 mode, uword user, ZehDone done) {
    // The head type is checked before the mode, so an older head gets EHI_ERR_REDIRECT_UNSUPPORTED
    // even for a bad mode.
    if (EHIAP0_IsOlderHead()) {
        return EHI_ERR_REDIRECT_UNSUPPORTED;
    }
    if (mode > ZEH_REDIRECT_DISABLE) {
        return EHI_ERR_PARAMETER;
    }
    // Disable sends 1 and every other mode sends 0.
    return EHIAP0_SendCommandByte(EHIAP0_CMD_REDIRECT_MODE, mode == ZEH_REDIRECT_DISABLE ? 1 : 0,
                                  user, EHIAP0_Completion(done), EHIRSP0_StatusRead);
}

u16 EHIAP0_RedirectReceive(const char* text, u16 length, uword user, ZehDone done) {
    if (EHIAP0_IsOlderHead()) {
        return EHI_ERR_REDIRECT_UNSUPPORTED;
    }
    // The text checks are left to EHIAP0_SendRedirectData, and done goes to it directly as the
    // completion.
    return EHIAP0_SendRedirectData(text, length, user, done);
}

u16 EHIAP0_ShutterControl(u32 type, u32 control, uword user, ZehDone done) {
    // Both ranges are checked before the external shutter is refused, so a bad control is a
    // parameter error even for it; Open then sends 1 and Close 0.
    if (type > ZEH_SHUTTER_EXTERNAL || control > ZEH_SHUTTER_CLOSE) {
        return EHI_ERR_PARAMETER;
    }
    if (type == ZEH_SHUTTER_EXTERNAL) {
        return EHI_ERR_NOT_SUPPORTED;
    }
    return EHIAP0_SendCommandByte(EHIAP0_CMD_SHUTTER, control == ZEH_SHUTTER_OPEN ? 1 : 0, user,
                                  EHIAP0_Completion(done), EHIRSP0_StatusRead);
}

u16 EHIAP0_MediaQuery(const char* specifier, uword user, ZehDone done) {
    if (!EHIAP0_SpecifierFits(specifier)) {
        return EHI_ERR_PARAMETER;
    }
    return EHIAP0_MediaPost(specifier, 0, user, done, EHIAP0_MediaQueryAnswer);
}

u16 EHIAP0_MediaSet(const char* specifier, uword user, ZehDone done) {
    if (!EHIAP0_SpecifierFits(specifier)) {
        return EHI_ERR_PARAMETER;
    }
    return EHIAP0_MediaPost(specifier, 0, user, done, EHIAP0_MediaSetAnswer);
}

u16 EHIAP0_MediaSlotSet(u8 slot, const char* specifier, uword user, ZehDone done) {
    // The slot is checked here, since EHIAP0_MediaSlotSetAnswer uses it without a lookup.
    if (slot >= EHI_MEDIA_SLOTS || !EHIAP0_SpecifierFits(specifier)) {
        return EHI_ERR_PARAMETER;
    }
    return EHIAP0_MediaPost(specifier, slot, user, done, EHIAP0_MediaSlotSetAnswer);
}

u16 EHIAP0_TestDataMode(u32 mode, uword user, ZehDone done) {
    // The test-data and CRC operations are refused on older heads; modes and masks are sent as
    // single bytes.
    if (EHIAP0_IsOlderHead()) {
        return EHI_ERR_NOT_SUPPORTED;
    }
    return EHIAP0_SendCommandByte(EHIAP0_CMD_TEST_DATA_MODE, static_cast<u8>(mode), user,
                                  EHIAP0_Completion(done), EHIRSP0_StatusRead);
}

u16 EHIAP0_TestDataState(uword user, ZehTestDataStateDone done) {
    if (EHIAP0_IsOlderHead()) {
        return EHI_ERR_NOT_SUPPORTED;
    }
    EhiAp0Request* request = EHIAP0_RequestNew(user, reinterpret_cast<uword>(done));
    return EHIAP0_Sent(
        EHIAP0_SendCommand(EHIAP0_CMD_TEST_DATA_STATE, reinterpret_cast<uword>(request),
                           EHIAP0_Completion(EHIAP0_TestStateReply), EHIRSP0_ReadTestState),
        request);
}

u16 EHIAP0_TestDataReset(uword user, ZehDone done) {
    if (EHIAP0_IsOlderHead()) {
        return EHI_ERR_NOT_SUPPORTED;
    }
    return EHIAP0_SendCommand(EHIAP0_CMD_TEST_DATA_RESET, user, EHIAP0_Completion(done),
                              EHIRSP0_StatusRead);
}

u16 EHIAP0_TestCRCState(uword user, ZehValueDone done) {
    if (EHIAP0_IsOlderHead()) {
        return EHI_ERR_NOT_SUPPORTED;
    }
    return EHIAP0_SendCommand(EHIAP0_CMD_TEST_CRC_STATE, user, EHIAP0_Completion(done),
                              EHIRSP0_ReadWord);
}

u16 EHIAP0_TestCRCReset(u8 mask, uword user, ZehDone done) {
    if (EHIAP0_IsOlderHead()) {
        return EHI_ERR_NOT_SUPPORTED;
    }
    return EHIAP0_SendCommandByte(EHIAP0_CMD_TEST_CRC_RESET, mask, user, EHIAP0_Completion(done),
                                  EHIRSP0_StatusRead);
}

u16 EHIAP0_SetupHeadPosition(u32 mode, uword user, ZehHeadPositionDone done) {
    // Install on and off work on every head type, with On sending 1 and Off sending 0.
    if (mode == ZEH_POSITION_INSTALL_ON || mode == ZEH_POSITION_INSTALL_OFF) {
        EhiAp0Request* request = EHIAP0_RequestNew(user, reinterpret_cast<uword>(done));
        return EHIAP0_Sent(
            EHIAP0_SendCommandByte(EHIAP0_CMD_INSTALL_MODE, mode == ZEH_POSITION_INSTALL_ON ? 1 : 0,
                                   reinterpret_cast<uword>(request),
                                   EHIAP0_Completion(EHIAP0_InstallReply), EHIRSP0_StatusRead),
            request);
    }
    // Only automatic positioning on a newer head asks the head; every other mode is refused.
    if (mode != ZEH_POSITION_AUTOMATIC || EHIAP0_IsOlderHead()) {
        return EHI_ERR_NOT_SUPPORTED;
    }
    EhiAp0Request* request = EHIAP0_RequestNew(user, reinterpret_cast<uword>(done));
    return EHIAP0_Sent(
        EHIAP0_SendCommand(EHIAP0_CMD_HEAD_POSITION, reinterpret_cast<uword>(request),
                           EHIAP0_Completion(EHIAP0_PositionReply), EHIRSP0_ReadPosition),
        request);
}
