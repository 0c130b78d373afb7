// Protocol 1 and later: sending a request with its transaction id, and the
// reply and unsolicited dispatchers. A reply's first word is the head's
// status; the reader gets it with the reply.

#include "head/ehi/ehi.h"
#include "head/ehi/ehi_private.h"

namespace {

constexpr u16 EHIAP1_TIMEOUT_SECONDS = 30;

} // namespace

void EHIAP1_Initialize() {
    EHI_RedirectModeSet(0);
}

u16 EHIAP1_RequestSend(HeadPacket* packet, uword context, EhiCompletion completion,
                       EhiRsp1Reader reader) {
    return EHITRAN_RequestSend(packet, nullptr, context, completion,
                               reinterpret_cast<EhiReplyReader>(reader), EHIAP1_TIMEOUT_SECONDS);
}

void EHIRSP1_ReplyDispatch(u16 status, HeadPacket* packet, MsgRecord*, uword data,
                           EhiCompletion completion, EhiReplyReader reader) {
    const EhiRsp1Reader read = reinterpret_cast<EhiRsp1Reader>(reader);
    if (read == nullptr) {
        return;
    }
    if (status != 0) {
        read(status, nullptr, data, completion);
        return;
    }
    u16 head_status = 0;
    const u16 invalid = EHI_CommandCodeGet(packet, &head_status);
    if (invalid != 0) {
        read(invalid, nullptr, data, completion);
        return;
    }
    read(head_status, packet, data, completion);
}

void EHIUNS1_Dispatch(HeadPacket*) {}
