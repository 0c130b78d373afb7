// Protocol 1 and later, replies: the dispatcher that maps the head's status
// word to its code by head type (asking the head for the text of a status it
// has no code for), and the readers that take each reply's fields apart for
// the command's completion.

#include <cstring>

#include "framework/err/err.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_private.h"
#include "head/zeh/zeh.h"

namespace {

constexpr u16 EHIRSP1_CMD_ERROR_TEXT = 0xB0;
constexpr u16 EHIRSP1_TIMEOUT_SECONDS = 30;
constexpr u16 EHIRSP1_ERROR_TEXT_MINIMUM = 3;
constexpr u16 EHIRSP1_INFO_MINIMUM = 11;
constexpr u16 EHIRSP1_SERIAL_OFFSET = 10;
constexpr u16 EHIRSP1_SERIAL_MAX = 9;
constexpr u16 EHIRSP1_EDGE_SHORT = 3;
constexpr u16 EHIRSP1_EDGE_FULL = 7;

// The head statuses with a code of their own, by head types low..high.
struct EhiRsp1StatusRow {
    u8 type_low;
    u8 type_high;
    u16 status;
    u16 code;
};

// clang-format off
constexpr EhiRsp1StatusRow EHIRSP1_STATUS_MAP[] = {
    {2, 2, 3502, EHI_ERR_FOCUS_BUSY},
    {2, 2, 3507, EHI_ERR_MEDIA_NOT_FOUND},
    {3, 3, 3514, EHI_ERR_MEDIA_NOT_FOUND},
    {3, 3, 3537, EHI_ERR_WRITE_LASER_BUSY},
    {3, 3, 3538, EHI_ERR_STROKE_CAL_BUSY},
    {3, 3, 3539, EHI_ERR_FOCUS_BUSY},
    {2, 3, 4904, EHI_ERR_COMMAND_UNSUPPORTED},
    {2, 3, 4919, EHI_ERR_BAUD_UNSUPPORTED},
    {2, 3, 4922, EHI_ERR_PROTOCOL_UNSUPPORTED},
};
// clang-format on

// The code of a head status, or 0 when the head's own text is to be asked
// for. Any head type may speak protocol 1 (an older head that offers it
// during the negotiation): a status the table does not map for its type is
// explained by the head itself.
u16 EHIRSP1_Map(u16 status) {
    const u32 type = EHI_HeadTypeGet();
    for (const EhiRsp1StatusRow& row : EHIRSP1_STATUS_MAP) {
        if (type >= row.type_low && type <= row.type_high && status == row.status) {
            return row.code;
        }
    }
    return 0;
}

// The reply of a successful request with at least `minimum` payload bytes;
// else the status for the reader (44508 for a short successful reply).
bool EHIRSP1_Usable(u16* status, const HeadPacket* reply, u16 minimum) {
    if (*status != 0) {
        return false;
    }
    if (reply == nullptr || EHI_PayloadLengthGet(reply) < minimum) {
        *status = EHI_ERR_PACKET_LENGTH;
        return false;
    }
    return true;
}

template <class F> F EHIRSP1_Done(EhiCompletion completion) {
    return reinterpret_cast<F>(completion);
}

// Type, build, version words, the serial number up to its zero byte (at
// most 9 characters) and the model word after it, if the head sent one.
u16 EHIRSP1_HeadInfoDecode(const HeadPacket* reply, HeadInfoRecord* record) {
    const u16 length = EHI_PayloadLengthGet(reply);
    record->head_type = EHI_PayloadWordGet(reply, 0);
    record->firmware_build = EHI_PayloadWordGet(reply, 2);
    record->firmware_major = EHI_PayloadWordGet(reply, 4);
    record->firmware_minor = EHI_PayloadWordGet(reply, 6);
    record->firmware_revision = EHI_PayloadWordGet(reply, 8);
    u16 at = EHIRSP1_SERIAL_OFFSET;
    u16 n = 0;
    for (; at < length && EHI_PayloadByteGet(reply, at) != 0; ++at) {
        if (n == EHIRSP1_SERIAL_MAX) {
            return EHI_ERR_PACKET_LENGTH;
        }
        record->serial_number[n++] = static_cast<char>(EHI_PayloadByteGet(reply, at));
    }
    if (at >= length) {
        return EHI_ERR_PACKET_LENGTH;
    }
    ++at;
    record->model = length - at >= 2 ? EHI_PayloadWordGet(reply, at) : 0;
    record->media_block_size = EHI_MediaDataBlockSizeGet();
    return 0;
}

} // namespace

// ---- Dispatch -----------------------------------------------------------------------------------

u16 EHIRSP1_ErrorTextRequest(u16 head_status, const HeadPacket* reply, uword data,
                             EhiCompletion completion, EhiRsp1Reader reader) {
    // The first reply goes with the request: the transporter releases the
    // one it handed over as soon as this dispatch returns.
    HeadPacket* copy = EHIUTIL_PacketCopyNew(reply);
    HeadPacket* packet = nullptr;
    EHI_PacketInit(&packet, EHIRSP1_CMD_ERROR_TEXT);
    EHI_PayloadWordSet(packet, 0, head_status);
    EHI_PayloadLengthSet(packet, 2);
    return EHITRAN_RequestSend(packet, copy, data, completion,
                               reinterpret_cast<EhiReplyReader>(reader), EHIRSP1_TIMEOUT_SECONDS);
}

u16 EHIRSP1_ErrorTextDecode(const HeadPacket* reply) {
    const u16 length = EHI_PayloadLengthGet(reply);
    if (length < EHIRSP1_ERROR_TEXT_MINIMUM) {
        return EHI_ERR_ERROR_TEXT_FAILED;
    }
    const u16 number = EHI_PayloadWordGet(reply, 0);
    char text[EHI_PACKET_SIZE] = {};
    for (u16 i = 2; i < length; ++i) {
        text[i - 2] = static_cast<char>(EHI_PayloadByteGet(reply, i));
    }
    const char* kept = EHI_ErrorTextKeep(text, static_cast<u16>(length - 2));
    const u16 handle = ERR_ParamErrorCreate(ZEH_ERR_HEAD_ERROR, number, kept);
    return ERR_ParamErrorCodeGet(handle) == ZEH_ERR_HEAD_ERROR ? handle : EHI_ERR_ERROR_TEXT_FAILED;
}

void EHIRSP1_ReplyDispatch(u16 status, HeadPacket* packet, MsgRecord* extra, uword data,
                           EhiCompletion completion, EhiReplyReader reader) {
    const EhiRsp1Reader read = reinterpret_cast<EhiRsp1Reader>(reader);
    if (read == nullptr) {
        return;
    }
    if (extra != nullptr) {
        // The answer to an error-text request: the command completes with
        // the head's text and its own first reply.
        u16 result = EHI_ERR_ERROR_TEXT_FAILED;
        u16 head_status = 0xFFFF;
        if (status == 0 && EHI_CommandCodeGet(packet, &head_status) == 0 && head_status == 0) {
            result = EHIRSP1_ErrorTextDecode(packet);
        }
        read(result, extra, data, completion);
        return;
    }
    if (status != 0) {
        // Completed by a close: the packet is the request, not a reply.
        read(status, nullptr, data, completion);
        return;
    }
    u16 head_status = 0;
    const u16 invalid = EHI_CommandCodeGet(packet, &head_status);
    if (invalid != 0) {
        read(invalid, nullptr, data, completion);
        return;
    }
    if (head_status == 0) {
        read(0, packet, data, completion);
        return;
    }
    const u16 code = EHIRSP1_Map(head_status);
    if (code != 0) {
        read(code, packet, data, completion);
        return;
    }
    const u16 sent = EHIRSP1_ErrorTextRequest(head_status, packet, data, completion, read);
    if (sent != 0) {
        read(sent, packet, data, completion);
    }
}

// ---- Readers ------------------------------------------------------------------------------------

void EHIRSP1_StatusRead(u16 status, const HeadPacket*, uword context, EhiCompletion done) {
    EHIRSP1_Done<ZehDone>(done)(status, context);
}

// Only a Calvex 2 reports its cold plate; other heads answer with a zeroed
// record whatever they sent.
void EHIRSP1_ReadEnvironment(u16 status, const HeadPacket* reply, uword context,
                             EhiCompletion done) {
    HeadEnvironmentRecord record = {};
    if (status == 0 && EHI_HeadTypeGet() == ZEH_TYPE_CALVEX_2 &&
        EHIRSP1_Usable(&status, reply, 4)) {
        record.cold_plate_temperature = EHI_PayloadLongGet(reply, 0);
    }
    EHIRSP1_Done<ZehHeadEnvironmentDone>(done)(status, context, &record);
}

void EHIRSP1_ReadHeadInfo(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    HeadInfoRecord record = {};
    if (EHIRSP1_Usable(&status, reply, EHIRSP1_INFO_MINIMUM)) {
        status = EHIRSP1_HeadInfoDecode(reply, &record);
        if (status != 0) {
            record = {};
        }
    }
    EHIRSP1_Done<ZehHeadInfoDone>(done)(status, context, &record);
}

void EHIRSP1_ReadLaserInfo(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    WriteLaserInfoRecord record = {};
    if (EHIRSP1_Usable(&status, reply, 10)) {
        record.state = EHI_PayloadWordGet(reply, 0);
        record.setpoint = EHI_PayloadLongGet(reply, 2);
        record.actual = EHI_PayloadLongGet(reply, 6);
    }
    EHIRSP1_Done<ZehWriteLaserInfoDone>(done)(status, context, &record);
}

void EHIRSP1_ReadFlag(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    u8 flag = 0;
    if (EHIRSP1_Usable(&status, reply, 1)) {
        flag = EHI_PayloadByteGet(reply, 0);
    }
    EHIRSP1_Done<ZehFlagDone>(done)(status, context, flag);
}

// {u8 over media, u16 edges, s32 delta time}; a head that sends the first
// two alone means a delta time of 0.
void EHIRSP1_ReadEdgeInfo(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    EdgeInfoRecord record = {};
    if (EHIRSP1_Usable(&status, reply, EHIRSP1_EDGE_SHORT)) {
        const u16 length = EHI_PayloadLengthGet(reply);
        if (length == EHIRSP1_EDGE_SHORT || length >= EHIRSP1_EDGE_FULL) {
            record.over_media = EHI_PayloadByteGet(reply, 0);
            record.edges = EHI_PayloadWordGet(reply, 1);
            record.delta_time =
                length >= EHIRSP1_EDGE_FULL ? static_cast<s32>(EHI_PayloadLongGet(reply, 3)) : 0;
        } else {
            status = EHI_ERR_PACKET_LENGTH;
        }
    }
    EHIRSP1_Done<ZehEdgeInfoDone>(done)(status, context, &record);
}

void EHIRSP1_ReadTestDataState(u16 status, const HeadPacket* reply, uword context,
                               EhiCompletion done) {
    u16 words[4] = {};
    if (EHIRSP1_Usable(&status, reply, 8)) {
        for (u16 i = 0; i < 4; ++i) {
            words[i] = EHI_PayloadWordGet(reply, static_cast<u16>(2 * i));
        }
    }
    EHIRSP1_Done<ZehTestDataStateDone>(done)(status, context, words[0], words[1], words[2],
                                             words[3]);
}

void EHIRSP1_ReadWordValue(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    u16 value = 0;
    if (EHIRSP1_Usable(&status, reply, 2)) {
        value = EHI_PayloadWordGet(reply, 0);
    }
    EHIRSP1_Done<ZehValueDone>(done)(status, context, value);
}

// A failed request reports the state "Out of Range".
void EHIRSP1_ReadHeadPosition(u16 status, const HeadPacket* reply, uword context,
                              EhiCompletion done) {
    u16 words[4] = {1, 0, 0, 0};
    if (EHIRSP1_Usable(&status, reply, 8)) {
        for (u16 i = 0; i < 4; ++i) {
            words[i] = EHI_PayloadWordGet(reply, static_cast<u16>(2 * i));
        }
    }
    EHIRSP1_Done<ZehHeadPositionDone>(done)(status, context, words[0], static_cast<s16>(words[1]),
                                            static_cast<s16>(words[2]), static_cast<s16>(words[3]));
}

u16 EHIRSP1_ParameterValue(const HeadPacket* reply, u32* value) {
    const u16 length = reply != nullptr ? EHI_PayloadLengthGet(reply) : 0;
    if (length == 2) {
        *value = EHI_PayloadWordGet(reply, 0);
        return 0;
    }
    if (length >= 4) {
        *value = EHI_PayloadLongGet(reply, 0);
        return 0;
    }
    return EHI_ERR_PACKET_LENGTH;
}
