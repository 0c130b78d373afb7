// The simulated head's task "EHISMT" on "EHISMQ": it answers the simulated
// head's requests and runs the deferred local answers of protocols 0 and 1,
// one at a time in posting order.

#include <cstdio>
#include <cstring>

#include "framework/nuc/nuc.h"
#include "framework/prm/prm.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_private.h"

namespace {

// Passed with __LINE__ to every EHI_KernelCheck in this file, so a failed kernel call names this
// source and line.
constexpr const char* EHISIM_FILE = "Src\\EHISIM";
constexpr UNSIGNED EHISIM_STACK = 2048;
// Every queue message is four UNSIGNED words in the order record, context, callback, answer.
// EHISIM_Post builds it and EHISIM_Task takes it apart in that order, and the queue is created
// with this fixed message size.
constexpr UNSIGNED EHISIM_WORDS = 4;
// The queue holds at most 8 pending answers. Its area is 8 × 4 = 32 UNSIGNED words, allocated once
// in EHISIM_Initialize.
constexpr UNSIGNED EHISIM_ENTRIES = 8;
// Ticks EHISIM_RequestPost waits for a free queue entry before reporting
// EHI_ERR_TRANSACTION_OVERFLOW.
constexpr UNSIGNED EHISIM_POST_WAIT = 100;

// State shared between the callers that post requests and the task that answers them.
struct EhisimState {
    NU_QUEUE queue;
    NU_TASK task;
    // Each of these three state words is 0 when idle and holds its busy code while a deferred
    // answer is pending. The mode request sets it before posting, puts it back to 0 if posting
    // fails, and the matching Done answer clears it.
    u16 write_laser_state;
    u16 stroke_state;
    u16 focus_state;
    u32 stroke_time[EHI_MEDIA_SLOTS]; // tick of the slot's last calibration, 0 none
};

// A global, so it starts zeroed. EHISIM_Reset clears the states and ticks but leaves the queue and
// task alone.
EhisimState g_sim;

using EhisimCallback = void (*)(u16 status, uword context);

// Blocks on the queue and runs one message at a time, in FIFO order. When the answer word is set,
// the answer is called with the record, context and callback words. When it is not set, a nonzero
// callback word is called directly as a status callback with status 0. A message with both words
// zero is dropped.
void EHISIM_Task(UNSIGNED, VOID*) {
    for (;;) {
        UNSIGNED message[EHISIM_WORDS] = {};
        UNSIGNED size = 0;
        EHI_KernelCheck(
            NU_Receive_From_Queue(&g_sim.queue, message, EHISIM_WORDS, &size, NU_SUSPEND),
            EHISIM_FILE, __LINE__);
        // The answer pointer was cast to uword by EHISIM_Post; this casts it back.
        const EhiSimAnswer answer = reinterpret_cast<EhiSimAnswer>(message[3]);
        if (answer != nullptr) {
            answer(message[0], message[1], message[2]);
        } else if (message[2] != 0) {
            reinterpret_cast<EhisimCallback>(message[2])(0, message[1]);
        }
    }
}

// `suspend` is either EHISIM_POST_WAIT or NU_NO_SUSPEND. On success the callback runs later from
// the task, never from inside this call.
u16 EHISIM_Post(uword record, uword context, uword callback, EhiSimAnswer answer,
                UNSIGNED suspend) {
    UNSIGNED message[EHISIM_WORDS] = {record, context, callback, reinterpret_cast<uword>(answer)};
    const STATUS status = NU_Send_To_Queue(&g_sim.queue, message, EHISIM_WORDS, suspend);
    // A queue still full after the wait is the caller's error, not a reason
    // to stop the firmware: answers pile up only while callers flood it.
    if (status == NU_QUEUE_FULL || status == NU_TIMEOUT) {
        return EHI_ERR_TRANSACTION_OVERFLOW;
    }
    // Any kernel status other than full or timeout goes to EHI_KernelCheck.
    EHI_KernelCheck(status, EHISIM_FILE, __LINE__);
    return 0;
}

} // namespace

// Must run before any request is posted. The queue and stack come from the system pool without
// suspending, and the queue is created before the task, so the task never receives from a queue
// that does not exist yet.
void EHISIM_Initialize() {
    void* area = nullptr;
    EHI_KernelCheck(NU_Allocate_Memory(NUC_SystemPoolGet(), &area,
                                       EHISIM_ENTRIES * EHISIM_WORDS * sizeof(UNSIGNED),
                                       NU_NO_SUSPEND),
                    EHISIM_FILE, __LINE__);
    EHI_KernelCheck(NU_Create_Queue(&g_sim.queue, "EHISMQ", area, EHISIM_ENTRIES * EHISIM_WORDS,
                                    NU_FIXED_SIZE, EHISIM_WORDS, NU_FIFO),
                    EHISIM_FILE, __LINE__);
    void* stack = nullptr;
    EHI_KernelCheck(NU_Allocate_Memory(NUC_SystemPoolGet(), &stack, EHISIM_STACK, NU_NO_SUSPEND),
                    EHISIM_FILE, __LINE__);
    std::memset(stack, 0xAA, EHISIM_STACK);
    // Priority 100, no time slice, preemptive, and started immediately by NU_START, so it waits on
    // the queue from then on.
    EHI_KernelCheck(NU_Create_Task(&g_sim.task, "EHISMT", EHISIM_Task, 0, nullptr, stack,
                                   EHISIM_STACK, 100, 0, NU_PREEMPT, NU_START),
                    EHISIM_FILE, __LINE__);
}

// Answers already queued still run after a reset and may set a state or calibration tick again.
void EHISIM_Reset() {
    g_sim.write_laser_state = 0;
    g_sim.stroke_state = 0;
    g_sim.focus_state = 0;
    for (u32& time : g_sim.stroke_time) {
        time = 0;
    }
}

namespace {

// A real head's values reach the registry when its memory is loaded at host
// initialisation. A simulated head has no memory to load: it presents those
// of a working head, so that the plot engine runs the write-laser and
// stroke-balance path as it does with a real head.
struct EhisimParameter {
    // Registry key and the u16 value stored under it.
    u16 key;
    u16 value;
};

// Each row is stored by EHISIM_ParametersPresent; a parameter added here is presented the same
// way.
constexpr EhisimParameter EHISIM_PARAMETERS[] = {
    {EHI_KEY_WENABLE, 1}, // the write laser is enabled
};

} // namespace

// Stored as a load stores them, without their change callback; the console
// may change them afterwards.
void EHISIM_ParametersPresent() {
    for (const EhisimParameter& parameter : EHISIM_PARAMETERS) {
        // Each value is stored as two bytes under its key.
        PRM_ParameterStore(parameter.key, &parameter.value, sizeof parameter.value);
    }
}

// Waits up to EHISIM_POST_WAIT ticks for room in the queue.
u16 EHISIM_RequestPost(uword record, uword context, uword callback, EhiSimAnswer answer) {
    return EHISIM_Post(record, context, callback, answer, EHISIM_POST_WAIT);
}

// Returns EHI_ERR_TRANSACTION_OVERFLOW at once when the queue is full, without suspending the
// caller.
u16 EHISIM_RequestPostNoWait(uword record, uword context, uword callback, EhiSimAnswer answer) {
    return EHISIM_Post(record, context, callback, answer, NU_NO_SUSPEND);
}

// ---- Simulated operations ----------------------------------------------------------------------
// Each checks its arguments (44525, no answer) and answers from the task.
// Arguments are unsigned: a value that a caller meant as negative is far
// above every limit and refused.

namespace {

// A specifier must be 2 to 127 characters long; see EHISIM_SpecifierFits.
constexpr u16 EHISIM_SPECIFIER_MIN = 2;
constexpr u16 EHISIM_SPECIFIER_MAX = 127;
// Largest redirect length accepted before the unsupported reply.
constexpr u16 EHISIM_REDIRECT_MAX = 128;
// Converts the EHI_KEY_TSTK minutes to clock ticks. For example, 5 minutes gives 6000 ticks.
constexpr u32 EHISIM_TICKS_PER_MINUTE = 1200;
// The cold-plate reading that a simulated Calvex 2 reports; other head types report 0.
constexpr u32 EHISIM_COLD_PLATE = 30000;

// A request answered with the status carried in the record word.
void EHISIM_StatusAnswer(uword record, uword context, uword callback) {
    // The record word carries the status; only its low 16 bits reach the callback.
    reinterpret_cast<ZehDone>(callback)(static_cast<u16>(record), context);
}

u16 EHISIM_PostStatus(u16 status, uword user, ZehDone done) {
    // The status is fixed when the request is posted, not when it is answered. The state requests
    // therefore report the state at the moment of posting.
    return EHISIM_RequestPost(status, user, reinterpret_cast<uword>(done), EHISIM_StatusAnswer);
}

template <class F> u16 EHISIM_PostAnswer(uword record, uword user, F done, EhiSimAnswer answer) {
    return EHISIM_RequestPost(record, user, reinterpret_cast<uword>(done), answer);
}

// strnlen stops at 128 characters, so a longer or unterminated string reads no further and counts
// as too long. For example, "A" (1 character) is refused, and a 127-character specifier passes.
bool EHISIM_SpecifierFits(const char* specifier) {
    if (specifier == nullptr) {
        return false;
    }
    const std::size_t length = strnlen(specifier, EHISIM_SPECIFIER_MAX + 1);
    return length >= EHISIM_SPECIFIER_MIN && length <= EHISIM_SPECIFIER_MAX;
}

// Parses the specifier; the slot search `find` decides the status.
template <class F> u16 EHISIM_MediaStatus(const char* specifier, F find) {
    char name[EHI_SPECIFIER_SIZE] = {};
    char colour[EHI_SPECIFIER_SIZE] = {};
    u8 image_mode = 0;
    const u16 status = EHI_MediaSpecifierParse(specifier, name, colour, &image_mode);
    // A parse error is returned as it is, and `find` runs only after a successful parse.
    return status != 0 ? status : find(name, colour, image_mode);
}

void EHISIM_WriteLaserDone(uword, uword context, uword callback) {
    // The caller's callback runs before the state is cleared. A WriteLaserState request posted
    // from inside that callback therefore still records the busy code.
    reinterpret_cast<ZehDone>(callback)(0, context);
    g_sim.write_laser_state = 0;
    if (EHI_WriteLaserHandlerGet() != nullptr) {
        EHI_WriteLaserHandlerGet()(0);
    }
}

void EHISIM_StrokeDone(uword record, uword context, uword callback) {
    reinterpret_cast<ZehDone>(callback)(0, context);
    // The record word is the slot taken when the calibration started; the modulo keeps the index
    // inside stroke_time. The current tick is stored here, and a tick of 0 reads as no
    // calibration.
    g_sim.stroke_time[record % EHI_MEDIA_SLOTS] = static_cast<u32>(NU_Retrieve_Clock());
    g_sim.stroke_state = 0;
    if (EHI_StrokeHandlerGet() != nullptr) {
        EHI_StrokeHandlerGet()(0);
    }
}

void EHISIM_FocusDone(uword, uword context, uword callback) {
    reinterpret_cast<ZehDone>(callback)(0, context);
    g_sim.focus_state = 0;
    if (EHI_FocusHandlerGet() != nullptr) {
        EHI_FocusHandlerGet()(0);
    }
}

void EHISIM_StrokeRequiredAnswer(uword, uword context, uword callback) {
    u16 minutes = 0;
    const u16 status = PRM_ParameterGet(EHI_KEY_TSTK, &minutes, sizeof minutes);
    u8 slot = 0;
    u8 image_mode = 0;
    EHI_CurrentMediaGet(&slot, nullptr, nullptr, &image_mode);
    // Uses the slot that is current at answer time, which can differ from the slot calibrated.
    u32& time = g_sim.stroke_time[slot % EHI_MEDIA_SLOTS];
    const u32 now = static_cast<u32>(NU_Retrieve_Clock());
    // A stored tick later than now, for example after the clock was reset, is treated as no
    // calibration.
    if (time > now) {
        time = 0;
    }
    u8 required = 0;
    // When the parameter read fails or the interval is 0, no calibration is reported as required,
    // and the read status goes to the callback.
    if (status == 0 && minutes != 0) {
        // The u16 minutes is promoted to int, so even 65535 × 1200 does not overflow. For example,
        // with 5 minutes, a calibration at tick 1000 and now at 7000, the gap is 6000 ≤ 6000, so
        // the flag is 0. At tick 7001 the flag becomes 1.
        required = time != 0 && now - time <= minutes * EHISIM_TICKS_PER_MINUTE ? 0 : 1;
    }
    reinterpret_cast<ZehFlagDone>(callback)(status, context, required);
}

} // namespace

u16 EHISIM_Success(uword user, ZehDone done) {
    return EHISIM_PostStatus(0, user, done);
}

u16 EHISIM_HeadCommand(u32 command, uword user, ZehDone done) {
    // An out-of-range command returns EHI_ERR_PARAMETER without posting, so `done` is never
    // called. The same holds for every range check below.
    return command > ZEH_HCOMMAND_STANDBY ? EHI_ERR_PARAMETER : EHISIM_Success(user, done);
}

u16 EHISIM_HeadEnvironment(uword user, ZehHeadEnvironmentDone done) {
    // The lambda captures nothing, so it converts to the EhiSimAnswer function pointer.
    return EHISIM_PostAnswer(0, user, done, [](uword, uword context, uword callback) {
        HeadEnvironmentRecord record = {};
        if (EHI_HeadTypeGet() == ZEH_TYPE_CALVEX_2) {
            record.cold_plate_temperature = EHISIM_COLD_PLATE;
        }
        reinterpret_cast<ZehHeadEnvironmentDone>(callback)(0, context, &record);
    });
}

u16 EHISIM_HeadInfo(uword user, ZehHeadInfoDone done) {
    return EHISIM_PostAnswer(0, user, done, [](uword, uword context, uword callback) {
        HeadInfoRecord record = {};
        u16 serial = 0;
        // Without a stored serial parameter the zeroed record is still delivered with status 0.
        if (PRM_ParameterGet(EHI_KEY_SERIAL, &serial, sizeof serial) == 0) {
            u8 major = 0;
            u8 minor = 0;
            EHI_FirmwareVersionGet(&major, &minor);
            record.head_type = EHI_HeadTypeGet();
            // The build is fixed at 3; the revision and model stay 0.
            record.firmware_build = 3;
            record.firmware_major = major;
            record.firmware_minor = minor;
            // The serial is printed in decimal; snprintf cuts it to fit the record's buffer.
            std::snprintf(record.serial_number, sizeof record.serial_number, "%u",
                          static_cast<unsigned>(serial));
            record.media_block_size = EHI_MediaDataBlockSizeGet();
        }
        reinterpret_cast<ZehHeadInfoDone>(callback)(0, context, &record);
    });
}

u16 EHISIM_PlotCommand(u32 command, uword user, ZehDone done) {
    return command > ZEH_PLOT_ABORT ? EHI_ERR_PARAMETER : EHISIM_Success(user, done);
}

u16 EHISIM_WriteLaserMode(u32 mode, uword user, ZehDone done) {
    if (mode > ZEH_LASER_OFF) {
        return EHI_ERR_PARAMETER;
    }
    // Only ZEH_LASER_ON runs a deferred answer; every other accepted mode completes at once with
    // success.
    if (mode != ZEH_LASER_ON) {
        return EHISIM_Success(user, done);
    }
    // Set before posting, so a state request posted after this one reports busy until
    // EHISIM_WriteLaserDone has run.
    g_sim.write_laser_state = EHI_ERR_WRITE_LASER_BUSY;
    const u16 status = EHISIM_PostAnswer(0, user, done, EHISIM_WriteLaserDone);
    // Posting failed, so no answer will clear the state; it is cleared here instead.
    if (status != 0) {
        g_sim.write_laser_state = 0;
    }
    return status;
}

u16 EHISIM_WriteLaserState(uword user, ZehDone done) {
    return EHISIM_PostStatus(g_sim.write_laser_state, user, done);
}

u16 EHISIM_WriteLaserInfo(uword user, ZehWriteLaserInfoDone done) {
    return EHISIM_PostAnswer(0, user, done, [](uword, uword context, uword callback) {
        WriteLaserInfoRecord record = {};
        // Fixed values; the state field stays 0.
        record.setpoint = 10000;
        record.actual = 9999;
        reinterpret_cast<ZehWriteLaserInfoDone>(callback)(0, context, &record);
    });
}

u16 EHISIM_StrokeCalInitiate(uword user, ZehDone done) {
    u8 slot = 0;
    u8 image_mode = 0;
    // Only the slot is used; it goes in the record word to EHISIM_StrokeDone.
    EHI_CurrentMediaGet(&slot, nullptr, nullptr, &image_mode);
    g_sim.stroke_state = EHI_ERR_STROKE_CAL_BUSY;
    const u16 status = EHISIM_PostAnswer(slot, user, done, EHISIM_StrokeDone);
    if (status != 0) {
        g_sim.stroke_state = 0;
    }
    return status;
}

u16 EHISIM_StrokeCalState(uword user, ZehDone done) {
    return EHISIM_PostStatus(g_sim.stroke_state, user, done);
}

u16 EHISIM_StrokeCalRequired(uword user, ZehFlagDone done) {
    return EHISIM_PostAnswer(0, user, done, EHISIM_StrokeRequiredAnswer);
}

u16 EHISIM_FocusCalReflect(uword user, ZehValueDone done) {
    return EHISIM_PostAnswer(0, user, done, [](uword, uword context, uword callback) {
        reinterpret_cast<ZehValueDone>(callback)(0, context, 100);
    });
}

u16 EHISIM_FocusMode(u32 mode, uword user, ZehDone done) {
    // Every mode up to ZEH_FOCUS_STARTUP_SEQ3 is accepted, but only LEARN and ADJUST mark the
    // focus busy and defer the answer.
    if (mode > ZEH_FOCUS_STARTUP_SEQ3) {
        return EHI_ERR_PARAMETER;
    }
    if (mode != ZEH_FOCUS_LEARN && mode != ZEH_FOCUS_ADJUST) {
        return EHISIM_Success(user, done);
    }
    g_sim.focus_state = EHI_ERR_FOCUS_BUSY;
    const u16 status = EHISIM_PostAnswer(0, user, done, EHISIM_FocusDone);
    if (status != 0) {
        g_sim.focus_state = 0;
    }
    return status;
}

u16 EHISIM_FocusLaserMode(u32 mode, uword user, ZehDone done) {
    return mode > ZEH_FOCUS_LASER_OFF ? EHI_ERR_PARAMETER : EHISIM_Success(user, done);
}

u16 EHISIM_FocusState(uword user, ZehDone done) {
    return EHISIM_PostStatus(g_sim.focus_state, user, done);
}

u16 EHISIM_EdgeMode(u32 mode, uword user, ZehDone done) {
    return mode > ZEH_EDGE_OFF ? EHI_ERR_PARAMETER : EHISIM_Success(user, done);
}

u16 EHISIM_EdgeReset(uword user, ZehDone done) {
    return EHISIM_Success(user, done);
}

u16 EHISIM_EdgeInfo(uword user, ZehEdgeInfoDone done) {
    return EHISIM_PostAnswer(0, user, done, [](uword, uword context, uword callback) {
        const EdgeInfoRecord record = {};
        reinterpret_cast<ZehEdgeInfoDone>(callback)(0, context, &record);
    });
}

// The adjustment value is ignored; the request always succeeds.
u16 EHISIM_SwathAdjustment(u16, uword user, ZehDone done) {
    return EHISIM_Success(user, done);
}

u16 EHISIM_RegistrationMode(u8, u8, const u16*, uword user, ZehDone done) {
    return EHISIM_Success(user, done);
}

u16 EHISIM_RedirectMode(u32 mode, uword, ZehDone) {
    // Posts nothing: an accepted mode returns EHI_ERR_REDIRECT_UNSUPPORTED directly, and `done` is
    // never called.
    return mode > ZEH_REDIRECT_DISABLE ? EHI_ERR_PARAMETER : EHI_ERR_REDIRECT_UNSUPPORTED;
}

u16 EHISIM_RedirectReceive(const char*, u16 length, uword, ZehDone) {
    // Lengths 1 to 128 get the unsupported status; other lengths get EHI_ERR_PARAMETER. The text
    // itself is never read.
    return length < 1 || length > EHISIM_REDIRECT_MAX ? EHI_ERR_PARAMETER
                                                      : EHI_ERR_REDIRECT_UNSUPPORTED;
}

u16 EHISIM_ShutterControl(u32 type, u32 control, uword user, ZehDone done) {
    if (type > ZEH_SHUTTER_EXTERNAL || control > ZEH_SHUTTER_CLOSE) {
        return EHI_ERR_PARAMETER;
    }
    // An external shutter is refused synchronously; other shutter types succeed without changing
    // any state.
    return type == ZEH_SHUTTER_EXTERNAL ? EHI_ERR_NOT_SUPPORTED : EHISIM_Success(user, done);
}

u16 EHISIM_FaultState(uword user, ZehDone done) {
    return EHISIM_Success(user, done);
}

u16 EHISIM_MediaQuery(const char* specifier, uword user, ZehDone done) {
    if (!EHISIM_SpecifierFits(specifier)) {
        return EHI_ERR_PARAMETER;
    }
    // The search status becomes the answer's status, not the return value. A missing medium
    // therefore reaches `done` with the return value still 0 when posting succeeds. The slot found
    // is discarded.
    const u16 status =
        EHISIM_MediaStatus(specifier, [](const char* name, const char* colour, u8 image_mode) {
            u8 slot = 0;
            return EHI_MediaSlotFind(name, colour, image_mode, &slot);
        });
    return EHISIM_PostStatus(status, user, done);
}

u16 EHISIM_MediaSet(const char* specifier, uword user, ZehDone done) {
    if (!EHISIM_SpecifierFits(specifier)) {
        return EHI_ERR_PARAMETER;
    }
    const u16 status =
        EHISIM_MediaStatus(specifier, [](const char* name, const char* colour, u8 image_mode) {
            u8 slot = 0;
            // A slot is written only when the find-or-add search succeeds.
            const u16 found = EHI_MediaSlotFindOrAdd(name, colour, image_mode, &slot);
            if (found == 0) {
                EHI_MediaSlotSet(slot, name, colour, image_mode);
            }
            return found;
        });
    return EHISIM_PostStatus(status, user, done);
}

u16 EHISIM_MediaSlotSet(u8 slot, const char* specifier, uword user, ZehDone done) {
    if (slot >= EHI_MEDIA_SLOTS || !EHISIM_SpecifierFits(specifier)) {
        return EHI_ERR_PARAMETER;
    }
    // The lambda reads the slot through this static, set just before. The lambda runs
    // synchronously inside EHISIM_MediaStatus.
    static u8 s_slot;
    s_slot = slot;
    const u16 status =
        EHISIM_MediaStatus(specifier, [](const char* name, const char* colour, u8 image_mode) {
            // This checks the specifier against the given slot only, rather than searching all
            // slots.
            const u16 found = EHI_MediaSlotIndexQuery(name, colour, image_mode, s_slot);
            if (found == 0) {
                EHI_MediaSlotSet(s_slot, name, colour, image_mode);
            }
            return found;
        });
    return EHISIM_PostStatus(status, user, done);
}

u16 EHISIM_ParameterWrite(u32 id, const void* value, u16 size, uword user, ZehDone done) {
    // Parameters, media data blocks and properties are answered by the protocol 0 local code,
    // which keeps them for the simulated head.
    return EHIAP0_ParameterWrite(id, value, size, user, done);
}

u16 EHISIM_ParameterRead(u32 id, void* value, u16 size, uword user, ZehParameterReadDone done) {
    return EHIAP0_ParameterRead(id, value, size, user, done);
}

u16 EHISIM_ParameterConfig(uword user, ZehDone done) {
    return EHISIM_Success(user, done);
}

u16 EHISIM_TestDataMode(u32 mode, uword user, ZehDone done) {
    return mode > ZEH_DATA_DISABLE ? EHI_ERR_PARAMETER : EHISIM_Success(user, done);
}

u16 EHISIM_TestDataState(uword user, ZehTestDataStateDone done) {
    return EHISIM_PostAnswer(0, user, done, [](uword, uword context, uword callback) {
        // The test data state is always four zero words.
        reinterpret_cast<ZehTestDataStateDone>(callback)(0, context, 0, 0, 0, 0);
    });
}

u16 EHISIM_TestDataReset(uword user, ZehDone done) {
    return EHISIM_Success(user, done);
}

u16 EHISIM_TestCRCState(uword user, ZehValueDone done) {
    return EHISIM_PostAnswer(0, user, done, [](uword, uword context, uword callback) {
        // The CRC state is always 0xFFFF.
        reinterpret_cast<ZehValueDone>(callback)(0, context, 0xFFFF);
    });
}

u16 EHISIM_TestCRCReset(u8, uword user, ZehDone done) {
    return EHISIM_Success(user, done);
}

u16 EHISIM_SetupHeadPosition(u32, uword user, ZehHeadPositionDone done) {
    return EHISIM_PostAnswer(0, user, done, [](uword, uword context, uword callback) {
        // The setup position answer is always the same four fixed values; the requested position
        // argument is ignored.
        reinterpret_cast<ZehHeadPositionDone>(callback)(0, context, 4, 1000, 0, 0);
    });
}

u16 EHISIM_MediaDataBlockRead(u8 slot, uword user, ZehMediaBlockDone done) {
    return EHIAP0_MediaDataBlockRead(slot, user, done);
}

u16 EHISIM_MediaDataBlockWrite(u8 slot, const char* specifier, const u8* data, u16 length,
                               uword user, ZehDone done) {
    return EHIAP0_MediaDataBlockWrite(slot, specifier, data, length, user, done);
}

u16 EHISIM_MediaDataBlockUpdateRequired(u8 slot, uword user, ZehFlagDone done) {
    return EHIAP0_MediaDataBlockUpdateRequired(slot, user, done);
}

u16 EHISIM_PropertyRead(u32 id, u16 index, char* buffer, u16 size, uword user,
                        ZehPropertyReadDone done) {
    return EHIAP0_PropertyRead(id, index, buffer, size, user, done);
}

u16 EHISIM_PropertyWrite(u32 id, u16 index, const char* text, u16 length, uword user,
                         ZehDone done) {
    return EHIAP0_PropertyWrite(id, index, text, length, user, done);
}

u16 EHISIM_LogPlot(uword user, ZehDone done) {
    // Each log request increments the protocol 0 log counter numbered in its call.
    return EHIAP0_LogCounterIncrement(4901, user, done);
}

u16 EHISIM_LogFailedPlot(uword user, ZehDone done) {
    return EHIAP0_LogCounterIncrement(4902, user, done);
}

u16 EHISIM_LogRetrace(uword user, ZehDone done) {
    return EHIAP0_LogCounterIncrement(4903, user, done);
}

u16 EHISIM_LogEdgeDetect(uword user, ZehDone done) {
    return EHIAP0_LogCounterIncrement(4904, user, done);
}

u16 EHISIM_LogFailedEdgeDetect(uword user, ZehDone done) {
    return EHIAP0_LogCounterIncrement(4905, user, done);
}
