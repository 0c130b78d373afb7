// The synchronous wrappers of the head API: each makes one head API call and
// waits on a one-entry queue "HIFQUE" for its completion.
//
// A head request may take long: the transporter gives a protocol-0 request
// up to 900 s (the laser self-test) and a request may wait behind another
// one. The wait therefore lasts as long as the longest request ahead plus
// the longest wrapped request, and its end is an error, not a stop. The
// reply record lives in a table, not in the caller's frame, and is named by
// an index and a generation: a completion that comes after its caller gave
// up finds a newer generation (or a free record) and does nothing.

#include <cstring>

#include "framework/err/err.h"
#include "head/hif/hif.h"
#include "head/zeh/zeh.h"

namespace {

constexpr const char* HIFZEH_FILE = "Src\\HIFZEH";
// 900 s for a request ahead and 120 s for the wrapped one (focus or laser
// mode), at 20 ticks a second.
constexpr UNSIGNED HIFZEH_REPLY_TICKS = (900 + 120) * 20;
// Tasks that may wait on a head request at the same time.
constexpr u32 HIFZEH_REPLIES = 16;
constexpr u32 HIFZEH_RESULTS = 4;

struct HifzehReply {
    bool busy;
    u32 generation;
    NU_QUEUE queue;
    UNSIGNED area[1];
    void* results[HIFZEH_RESULTS]; // the caller's storage
    u16 size;                      // a parameter read's buffer size
};

HifzehReply g_replies[HIFZEH_REPLIES];

void HIFZEH_Check(STATUS status, u32 line) {
    if (status != NU_SUCCESS) {
        ERR_FatalErrorAt(status, ERR_RESTART_WARM, "ERR_NUC_NOFAIL()", HIFZEH_FILE, line);
    }
}

// A free reply record with its queue, or none when every one is taken.
HifzehReply* HIFZEH_ReplyTake(void* r0 = nullptr, void* r1 = nullptr, void* r2 = nullptr,
                              void* r3 = nullptr) {
    for (HifzehReply& reply : g_replies) {
        if (!reply.busy) {
            reply.busy = true;
            ++reply.generation;
            reply.results[0] = r0;
            reply.results[1] = r1;
            reply.results[2] = r2;
            reply.results[3] = r3;
            reply.size = 0;
            HIFZEH_Check(
                NU_Create_Queue(&reply.queue, "HIFQUE", reply.area, 1, NU_FIXED_SIZE, 1, NU_FIFO),
                __LINE__);
            return &reply;
        }
    }
    return nullptr;
}

uword HIFZEH_UserOf(const HifzehReply* reply) {
    return static_cast<uword>(reply - g_replies) | static_cast<uword>(reply->generation) << 8;
}

// The reply record a completion belongs to, or none when its caller no
// longer waits for it.
HifzehReply* HIFZEH_ReplyFind(uword user) {
    const uword index = user & 0xFF;
    if (index >= HIFZEH_REPLIES) {
        return nullptr;
    }
    HifzehReply* reply = &g_replies[index];
    if (!reply->busy || static_cast<u32>(user >> 8) != reply->generation) {
        return nullptr;
    }
    return reply;
}

void HIFZEH_Post(HifzehReply* reply, u16 status) {
    UNSIGNED word = status;
    HIFZEH_Check(NU_Send_To_Queue(&reply->queue, &word, 1, NU_NO_SUSPEND), __LINE__);
}

// The head API call's status when it is not 0, else the completion's; the
// record is free again on return.
u16 HIFZEH_ReplyWait(HifzehReply* reply, u16 status) {
    if (status == 0) {
        UNSIGNED word = 0;
        UNSIGNED actual = 0;
        const STATUS received =
            NU_Receive_From_Queue(&reply->queue, &word, 1, &actual, HIFZEH_REPLY_TICKS);
        if (received == NU_TIMEOUT) {
            status = HIF_ERR_MESSAGE_TIMEOUT;
        } else {
            HIFZEH_Check(received, __LINE__);
            status = static_cast<u16>(word);
        }
    }
    HIFZEH_Check(NU_Delete_Queue(&reply->queue), __LINE__);
    reply->busy = false;
    return status;
}

// ---- Completions ----
// Each copies its results only for a live record and status 0, then posts
// the status.

void HIFZEH_Done(u16 status, uword user) {
    if (HifzehReply* reply = HIFZEH_ReplyFind(user)) {
        HIFZEH_Post(reply, status);
    }
}

template <class R> void HIFZEH_RecordDone(u16 status, uword user, const R* record) {
    if (HifzehReply* reply = HIFZEH_ReplyFind(user)) {
        if (status == 0 && record != nullptr) {
            std::memcpy(reply->results[0], record, sizeof(R));
        }
        HIFZEH_Post(reply, status);
    }
}

void HIFZEH_FlagDone(u16 status, uword user, u8 flag) {
    if (HifzehReply* reply = HIFZEH_ReplyFind(user)) {
        if (status == 0) {
            *static_cast<u8*>(reply->results[0]) = flag;
        }
        HIFZEH_Post(reply, status);
    }
}

void HIFZEH_ValueDone(u16 status, uword user, u16 value) {
    if (HifzehReply* reply = HIFZEH_ReplyFind(user)) {
        if (status == 0) {
            *static_cast<u16*>(reply->results[0]) = value;
        }
        HIFZEH_Post(reply, status);
    }
}

void HIFZEH_ParameterReadDone(u16 status, uword user, u32, const void* value, u16 size) {
    if (HifzehReply* reply = HIFZEH_ReplyFind(user)) {
        if (status == 0 && value != nullptr) {
            std::memcpy(reply->results[0], value, size < reply->size ? size : reply->size);
        }
        HIFZEH_Post(reply, status);
    }
}

void HIFZEH_TestDataStateDone(u16 status, uword user, u32 state, u16 faults, u16 overflows,
                              u16 collisions) {
    if (HifzehReply* reply = HIFZEH_ReplyFind(user)) {
        if (status == 0) {
            *static_cast<u32*>(reply->results[0]) = state;
            *static_cast<u16*>(reply->results[1]) = faults;
            *static_cast<u16*>(reply->results[2]) = overflows;
            *static_cast<u16*>(reply->results[3]) = collisions;
        }
        HIFZEH_Post(reply, status);
    }
}

} // namespace

// ---- Wrappers ----

u16 HIFZEH_HeadInfo(HeadInfoRecord* info) {
    HifzehReply* reply = HIFZEH_ReplyTake(info);
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(
        reply, ZEHAPI_HeadInfo(HIFZEH_UserOf(reply), HIFZEH_RecordDone<HeadInfoRecord>));
}

u16 HIFZEH_PlotCommand(u32 command) {
    HifzehReply* reply = HIFZEH_ReplyTake();
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(reply, ZEHAPI_PlotCommand(command, HIFZEH_UserOf(reply), HIFZEH_Done));
}

u16 HIFZEH_WriteLaserMode(u32 mode) {
    HifzehReply* reply = HIFZEH_ReplyTake();
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(reply, ZEHAPI_WriteLaserMode(mode, HIFZEH_UserOf(reply), HIFZEH_Done));
}

u16 HIFZEH_WriteLaserState() {
    HifzehReply* reply = HIFZEH_ReplyTake();
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(reply, ZEHAPI_WriteLaserState(HIFZEH_UserOf(reply), HIFZEH_Done));
}

u16 HIFZEH_WriteLaserInfo(WriteLaserInfoRecord* info) {
    HifzehReply* reply = HIFZEH_ReplyTake(info);
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(reply, ZEHAPI_WriteLaserInfo(HIFZEH_UserOf(reply),
                                                         HIFZEH_RecordDone<WriteLaserInfoRecord>));
}

u16 HIFZEH_StrokeCalInitiate() {
    HifzehReply* reply = HIFZEH_ReplyTake();
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(reply, ZEHAPI_StrokeCalInitiate(HIFZEH_UserOf(reply), HIFZEH_Done));
}

u16 HIFZEH_StrokeCalState() {
    HifzehReply* reply = HIFZEH_ReplyTake();
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(reply, ZEHAPI_StrokeCalState(HIFZEH_UserOf(reply), HIFZEH_Done));
}

u16 HIFZEH_StrokeCalRequired(u8* required) {
    HifzehReply* reply = HIFZEH_ReplyTake(required);
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(reply, ZEHAPI_StrokeCalRequired(HIFZEH_UserOf(reply), HIFZEH_FlagDone));
}

u16 HIFZEH_FocusLaserMode(u32 mode) {
    HifzehReply* reply = HIFZEH_ReplyTake();
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(reply, ZEHAPI_FocusLaserMode(mode, HIFZEH_UserOf(reply), HIFZEH_Done));
}

u16 HIFZEH_FocusMode(u32 mode) {
    HifzehReply* reply = HIFZEH_ReplyTake();
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(reply, ZEHAPI_FocusMode(mode, HIFZEH_UserOf(reply), HIFZEH_Done));
}

u16 HIFZEH_FocusState() {
    HifzehReply* reply = HIFZEH_ReplyTake();
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(reply, ZEHAPI_FocusState(HIFZEH_UserOf(reply), HIFZEH_Done));
}

u16 HIFZEH_EdgeMode(u32 mode) {
    HifzehReply* reply = HIFZEH_ReplyTake();
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(reply, ZEHAPI_EdgeMode(mode, HIFZEH_UserOf(reply), HIFZEH_Done));
}

u16 HIFZEH_EdgeReset() {
    HifzehReply* reply = HIFZEH_ReplyTake();
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(reply, ZEHAPI_EdgeReset(HIFZEH_UserOf(reply), HIFZEH_Done));
}

u16 HIFZEH_EdgeInfo(EdgeInfoRecord* info) {
    HifzehReply* reply = HIFZEH_ReplyTake(info);
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(
        reply, ZEHAPI_EdgeInfo(HIFZEH_UserOf(reply), HIFZEH_RecordDone<EdgeInfoRecord>));
}

u16 HIFZEH_RedirectMode(u32 mode) {
    HifzehReply* reply = HIFZEH_ReplyTake();
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(reply, ZEHAPI_RedirectMode(mode, HIFZEH_UserOf(reply), HIFZEH_Done));
}

u16 HIFZEH_RedirectReceive(const char* text, u16 length) {
    HifzehReply* reply = HIFZEH_ReplyTake();
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(
        reply, ZEHAPI_RedirectReceive(text, length, HIFZEH_UserOf(reply), HIFZEH_Done));
}

u16 HIFZEH_ShutterControl(u32 type, u32 control) {
    HifzehReply* reply = HIFZEH_ReplyTake();
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(
        reply, ZEHAPI_ShutterControl(type, control, HIFZEH_UserOf(reply), HIFZEH_Done));
}

u16 HIFZEH_ParameterWrite(u32 id, const void* value, u16 size) {
    HifzehReply* reply = HIFZEH_ReplyTake();
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(
        reply, ZEHAPI_ParameterWrite(id, value, size, HIFZEH_UserOf(reply), HIFZEH_Done));
}

// The value is read into the core's storage and copied by the completion,
// so a late answer never writes into a buffer its caller gave up.
u16 HIFZEH_ParameterRead(u32 id, void* value, u16 size) {
    HifzehReply* reply = HIFZEH_ReplyTake(value);
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    reply->size = size;
    return HIFZEH_ReplyWait(reply, ZEHAPI_ParameterRead(id, nullptr, size, HIFZEH_UserOf(reply),
                                                        HIFZEH_ParameterReadDone));
}

u16 HIFZEH_ParameterConfig() {
    HifzehReply* reply = HIFZEH_ReplyTake();
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(reply, ZEHAPI_ParameterConfig(HIFZEH_UserOf(reply), HIFZEH_Done));
}

u16 HIFZEH_TestDataMode(u32 mode) {
    HifzehReply* reply = HIFZEH_ReplyTake();
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(reply, ZEHAPI_TestDataMode(mode, HIFZEH_UserOf(reply), HIFZEH_Done));
}

u16 HIFZEH_TestDataReset() {
    HifzehReply* reply = HIFZEH_ReplyTake();
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(reply, ZEHAPI_TestDataReset(HIFZEH_UserOf(reply), HIFZEH_Done));
}

u16 HIFZEH_TestDataState(u32* state, u16* faults, u16* overflows, u16* collisions) {
    HifzehReply* reply = HIFZEH_ReplyTake(state, faults, overflows, collisions);
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(reply,
                            ZEHAPI_TestDataState(HIFZEH_UserOf(reply), HIFZEH_TestDataStateDone));
}

u16 HIFZEH_TestCRCState(u16* crc) {
    HifzehReply* reply = HIFZEH_ReplyTake(crc);
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(reply, ZEHAPI_TestCRCState(HIFZEH_UserOf(reply), HIFZEH_ValueDone));
}

u16 HIFZEH_TestCRCReset() {
    HifzehReply* reply = HIFZEH_ReplyTake();
    if (reply == nullptr) {
        return HIF_ERR_SOFTWARE;
    }
    return HIFZEH_ReplyWait(reply, ZEHAPI_TestCRCReset(0, HIFZEH_UserOf(reply), HIFZEH_Done));
}
