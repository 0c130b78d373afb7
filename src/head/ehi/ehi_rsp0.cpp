// Protocol 0, receiving side: the reply dispatcher that maps the head's
// status byte to its code and hands the reply to the command's reader, and
// the unsolicited dispatcher for the head's status, safety-loop and
// redirection packets.

#include "framework/err/err.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_private.h"

namespace {

constexpr const char* EHIRSP0_FILE = "Src\\EHIRSP0";
constexpr u16 EHIRSP0_TIMEOUT_SECONDS = 30;

struct EhiStatusRow {
    u8 type_low; // head types type_low..type_high
    u8 type_high;
    u8 status;
    u16 code;
};

// clang-format off
constexpr EhiStatusRow EHIRSP0_STATUS_MAP[] = {
    {0, 1, 6,   EHI_ERR_COMMAND_UNSUPPORTED},
    {2, 2, 3,   EHI_ERR_FOCUS_BUSY},
    {2, 2, 8,   EHI_ERR_MEDIA_NOT_FOUND},
    {2, 3, 105, EHI_ERR_COMMAND_UNSUPPORTED},
    {2, 3, 120, EHI_ERR_BAUD_UNSUPPORTED},
    {2, 3, 123, EHI_ERR_PROTOCOL_UNSUPPORTED},
    {3, 3, 15,  EHI_ERR_MEDIA_NOT_FOUND},
    {3, 3, 38,  EHI_ERR_WRITE_LASER_BUSY},
    {3, 3, 39,  EHI_ERR_STROKE_CAL_BUSY},
    {3, 3, 40,  EHI_ERR_FOCUS_BUSY},
};
// clang-format on

constexpr u8 EHIUNS0_HEAD_STATUS = 1;
constexpr u8 EHIUNS0_REDIRECT_EVENT_2 = 5;
constexpr u8 EHIUNS0_REDIRECT_DATA = 6;
constexpr u8 EHIUNS0_LOOP_OPEN = 7;
constexpr u8 EHIUNS0_LOOP_CLOSED = 8;
constexpr u8 EHIUNS0_REDIRECT_EVENT_0 = 9;
constexpr u8 EHIUNS0_REDIRECT_EVENT_1 = 10;

void EHIUNS0_RedirectEvent(u8 event) {
    const EhiRedirectEventHandler handler = EHI_RedirectEventHandlerGet();
    if (handler != nullptr) {
        handler(event);
    }
}

void EHIUNS0_SafetyLoop(u8 ok) {
    const EhiSafetyLoopHandler handler = EHI_SafetyLoopHandlerGet();
    if (handler != nullptr) {
        handler(ok);
    }
}

} // namespace

u16 EHIRSP0_StatusMap(u8 status) {
    const u32 type = EHI_HeadTypeGet();
    if (type == EHI_TYPE_UNKNOWN) {
        return 44521;
    }
    if (type > EHI_TYPE_LAST) {
        ERR_FatalErrorAt(EHI_ERR_SOFTWARE, ERR_RESTART_WARM, "The exposure head type is invalid",
                         EHIRSP0_FILE, __LINE__);
    }
    for (const EhiStatusRow& row : EHIRSP0_STATUS_MAP) {
        if (type >= row.type_low && type <= row.type_high && status == row.status) {
            return row.code;
        }
    }
    return EHI_HeadErrorLog(status, 0);
}

u16 EHIAP0_RequestSend(HeadPacket* packet, uword context, EhiCompletion completion,
                       EhiRsp0Reader reader) {
    return EHITRAN_RequestSend(packet, nullptr, context, completion,
                               reinterpret_cast<EhiReplyReader>(reader), EHIRSP0_TIMEOUT_SECONDS);
}

void EHIRSP0_ReplyDispatch(u16 status, HeadPacket* packet, MsgRecord*, uword data,
                           EhiCompletion completion, EhiReplyReader reader) {
    const EhiRsp0Reader read = reinterpret_cast<EhiRsp0Reader>(reader);
    if (read == nullptr) {
        return;
    }
    if (status != 0) {
        // Completed by a close: the packet is the request, not a reply.
        read(status, nullptr, data, completion);
        return;
    }
    u8 head_status = 0;
    const u16 invalid = EHIAP0_ReplyStatusGet(packet, &head_status);
    if (invalid != 0) {
        read(invalid, nullptr, data, completion);
        return;
    }
    read(head_status == 0 ? 0 : EHIRSP0_StatusMap(head_status), packet, data, completion);
}

void EHIUNS0_Dispatch(HeadPacket* packet) {
    u8 code = 0;
    if (EHIAP0_UnsolicitedCodeGet(packet, &code) != 0) {
        return;
    }
    const u16 length = EHIAP0_PayloadLengthGet(packet);
    switch (code) {
    case EHIUNS0_HEAD_STATUS:
        if (length >= 2) {
            // The first status after the head's break ends its start-up.
            EHI_KernelCheck(NU_Set_Events(EHI_EventGroupGet(), EHIEVT_INIT_STATUS, NU_OR),
                            EHIRSP0_FILE, __LINE__);
        }
        break;
    case EHIUNS0_REDIRECT_EVENT_2:
        EHIUNS0_RedirectEvent(2);
        break;
    case EHIUNS0_REDIRECT_DATA:
        if (length >= 1 && EHI_RedirectHandlerGet() != nullptr) {
            char text[EHI_PACKET_SIZE] = {};
            for (u16 i = 0; i < length && i < sizeof text; ++i) {
                text[i] = static_cast<char>(EHIAP0_PayloadByteGet(packet, i));
            }
            EHI_RedirectHandlerGet()(text, length);
        }
        break;
    case EHIUNS0_LOOP_OPEN:
        EHIUNS0_SafetyLoop(0);
        break;
    case EHIUNS0_LOOP_CLOSED:
        EHIUNS0_SafetyLoop(1);
        break;
    case EHIUNS0_REDIRECT_EVENT_0:
        EHIUNS0_RedirectEvent(0);
        break;
    case EHIUNS0_REDIRECT_EVENT_1:
        EHIUNS0_RedirectEvent(1);
        break;
    default:
        break;
    }
}
