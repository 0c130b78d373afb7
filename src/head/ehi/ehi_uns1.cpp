// Protocol 1 and later, unsolicited packets (channel 1): the write laser,
// stroke calibration and focus reports, the head's console text and
// redirection events, faults, the laser safety loop and edge reports.

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/sta/sta.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_private.h"
#include "head/zeh/zeh.h"

namespace {

constexpr u32 EHIUNS1_STAT_LASER_ON = 14;
constexpr u16 EHIUNS1_REDIRECT_EVENT_LAST = 2;
constexpr u16 EHIUNS1_EDGE_OUT_OF_RANGE = 1;

// The names of the edge report's position states; 1 has a form of its own.
constexpr const char* EHIUNS1_EDGE_STATES[] = {
    "???", "Out-of-Range", "Saturation", "Within Range", "Good Range",
};

// The text that follows a report's fixed fields, kept in the error-text ring.
const char* EHIUNS1_TextKeep(const HeadPacket* packet, u16 from, u16 length) {
    char text[EHI_PACKET_SIZE] = {};
    for (u16 i = from; i < length; ++i) {
        text[i - from] = static_cast<char>(EHI_PayloadByteGet(packet, i));
    }
    return EHI_ErrorTextKeep(text, static_cast<u16>(length - from));
}

// {u16 result, text}: 0 or a 44300 handle with the head's text for the
// completion handler, when one is installed.
u16 EHIUNS1_Result(const HeadPacket* packet, u16 length) {
    const u16 result = EHI_PayloadWordGet(packet, 0);
    if (result == 0) {
        return 0;
    }
    return ERR_ParamErrorCreate(ZEH_ERR_HEAD_ERROR, result, EHIUNS1_TextKeep(packet, 2, length));
}

void EHIUNS1_HandlerCall(EhiStatusHandler handler, u16 result) {
    if (handler != nullptr) {
        handler(result);
    }
}

// ---- Handlers (the payload has at least its table's minimum length) -----------------------------

u16 EHIUNS1_WriteLaserDone(const HeadPacket* packet, u16 length) {
    const u16 result = EHIUNS1_Result(packet, length);
    if (result == 0) {
        STA_TimerStart(EHIUNS1_STAT_LASER_ON);
    }
    EHIUNS1_HandlerCall(EHI_WriteLaserHandlerGet(), result);
    return 0;
}

u16 EHIUNS1_StrokeCalDone(const HeadPacket* packet, u16 length) {
    EHIUNS1_HandlerCall(EHI_StrokeHandlerGet(), EHIUNS1_Result(packet, length));
    return 0;
}

u16 EHIUNS1_FocusDone(const HeadPacket* packet, u16 length) {
    EHIUNS1_HandlerCall(EHI_FocusHandlerGet(), EHIUNS1_Result(packet, length));
    return 0;
}

u16 EHIUNS1_RedirectData(const HeadPacket* packet, u16 length) {
    const EhiRedirectHandler handler = EHI_RedirectHandlerGet();
    if (handler != nullptr) {
        char text[EHI_PACKET_SIZE] = {};
        for (u16 i = 0; i < length; ++i) {
            text[i] = static_cast<char>(EHI_PayloadByteGet(packet, i));
        }
        handler(text, length);
    }
    return 0;
}

u16 EHIUNS1_RedirectEvent(const HeadPacket* packet, u16) {
    const u16 event = EHI_PayloadWordGet(packet, 0);
    if (event > EHIUNS1_REDIRECT_EVENT_LAST) {
        return EHI_ERR_PACKET_PROTOCOL;
    }
    const EhiRedirectEventHandler handler = EHI_RedirectEventHandlerGet();
    if (handler != nullptr) {
        handler(static_cast<u8>(event));
    }
    return 0;
}

// {u16 fault number, u8 fatal flag, text}.
u16 EHIUNS1_Fault(const HeadPacket* packet, u16 length) {
    const u16 number = EHI_PayloadWordGet(packet, 0);
    const u8 fatal = EHI_PayloadByteGet(packet, 2);
    const u16 handle =
        ERR_ParamErrorCreate(fatal != 0 ? ZEH_ERR_FATAL_FAULT : ZEH_ERR_WARNING_FAULT, number,
                             EHIUNS1_TextKeep(packet, 3, length));
    const EhiFaultHandler handler = EHI_FaultHandlerGet();
    if (handler != nullptr) {
        handler(handle, fatal);
    }
    return 0;
}

u16 EHIUNS1_SafetyLoop(const HeadPacket* packet, u16) {
    const u16 value = EHI_PayloadWordGet(packet, 0);
    if (value > 1) {
        return EHI_ERR_PACKET_PROTOCOL;
    }
    const EhiSafetyLoopHandler handler = EHI_SafetyLoopHandlerGet();
    if (handler != nullptr) {
        handler(static_cast<u8>(value));
    }
    return 0;
}

// {u16 state, s16 sum, u16 (not used), s16 error in micrometres}.
u16 EHIUNS1_EdgeReport(const HeadPacket* packet, u16) {
    const u16 state = EHI_PayloadWordGet(packet, 0);
    const s16 sum = static_cast<s16>(EHI_PayloadWordGet(packet, 2));
    const s16 error = static_cast<s16>(EHI_PayloadWordGet(packet, 6));
    const char* name = state < sizeof EHIUNS1_EDGE_STATES / sizeof EHIUNS1_EDGE_STATES[0]
                           ? EHIUNS1_EDGE_STATES[state]
                           : "???";
    if (state == EHIUNS1_EDGE_OUT_OF_RANGE) {
        MON_Printf("State=%s, Sum=%d, Error=??? microns\n", name, static_cast<int>(sum));
    } else {
        MON_Printf("State=%s, Sum=%d, Error=%d microns\n", name, static_cast<int>(sum),
                   static_cast<int>(error));
    }
    return 0;
}

struct EhiUns1Row {
    u16 code;
    u16 minimum; // payload bytes
    u16 (*handler)(const HeadPacket* packet, u16 length);
};

// clang-format off
constexpr EhiUns1Row EHIUNS1_TABLE[] = {
    {0x20, 2, EHIUNS1_WriteLaserDone},
    {0x21, 2, EHIUNS1_StrokeCalDone},
    {0x22, 2, EHIUNS1_FocusDone},
    {0x40, 1, EHIUNS1_RedirectData},
    {0x41, 2, EHIUNS1_RedirectEvent},
    {0x60, 4, EHIUNS1_Fault},
    {0x61, 2, EHIUNS1_SafetyLoop},
    {0xA0, 8, EHIUNS1_EdgeReport},
};
// clang-format on

u16 EHIUNS1_Handle(const HeadPacket* packet) {
    u16 code = 0;
    const u16 invalid = EHI_CommandCodeGet(packet, &code);
    if (invalid != 0) {
        return invalid;
    }
    const u16 length = EHI_PayloadLengthGet(packet);
    for (const EhiUns1Row& row : EHIUNS1_TABLE) {
        if (row.code == code) {
            return length < row.minimum ? EHI_ERR_PACKET_LENGTH : row.handler(packet, length);
        }
    }
    return EHI_ERR_UNSOLICITED_UNSUPPORTED;
}

} // namespace

void EHIUNS1_Dispatch(HeadPacket* packet) {
    const u16 status = EHIUNS1_Handle(packet);
    if (status != 0) {
        VBS_Printf(EHI_EXPERT, "An unsolicited packet was invalid, error [%05u]\n",
                   static_cast<unsigned>(status));
    }
}
