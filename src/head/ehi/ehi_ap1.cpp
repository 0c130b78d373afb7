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

// ---- Operations ----------------------------------------------------------------------------
// The protocol-1 operations answer 44523 until the head speaks protocol 1 here.

u16 EHIAP1_HeadCommand(u32, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_HeadEnvironment(uword, ZehHeadEnvironmentDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_HeadInfo(uword, ZehHeadInfoDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_PlotCommand(u32, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_WriteLaserMode(u32, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_WriteLaserState(uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_WriteLaserInfo(uword, ZehWriteLaserInfoDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_StrokeCalInitiate(uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_StrokeCalState(uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_StrokeCalRequired(uword, ZehFlagDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_FocusCalReflect(uword, ZehValueDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_FocusMode(u32, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_FocusLaserMode(u32, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_FocusState(uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_EdgeMode(u32, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_EdgeReset(uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_EdgeInfo(uword, ZehEdgeInfoDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_SwathAdjustment(u16, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_RegistrationMode(u8, u8, const u16*, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_RedirectMode(u32, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_RedirectReceive(const char*, u16, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_ShutterControl(u32, u32, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_FaultState(uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_MediaQuery(const char*, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_MediaSet(const char*, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_MediaSlotSet(u8, const char*, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_ParameterWrite(u32, const void*, u16, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_ParameterRead(u32, void*, u16, uword, ZehParameterReadDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_ParameterConfig(uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_TestDataMode(u32, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_TestDataState(uword, ZehTestDataStateDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_TestDataReset(uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_TestCRCState(uword, ZehValueDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_TestCRCReset(u8, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_SetupHeadPosition(u32, uword, ZehHeadPositionDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_MediaDataBlockRead(u8, uword, ZehMediaBlockDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_MediaDataBlockWrite(u8, const char*, const u8*, u16, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_MediaDataBlockUpdateRequired(u8, uword, ZehFlagDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_PropertyRead(u32, u16, char*, u16, uword, ZehPropertyReadDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_PropertyWrite(u32, u16, const char*, u16, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_LogPlot(uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_LogFailedPlot(uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_LogRetrace(uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_LogEdgeDetect(uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_LogFailedEdgeDetect(uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}
