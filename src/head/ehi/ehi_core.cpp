// The head interface core: the head control mode and state, the state check
// every request passes, mode changes, the head's breaks and transporter
// failures, and the bring-up of a real head from its first break to online
// (task "EHICRT" for the unsolicited status and the channel-1 flushes).

#include <cstring>

#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"
#include "framework/prm/prm.h"
#include "framework/sta/sta.h"
#include "framework/vbs/vbs.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_private.h"

namespace {

// Marks that no communication port has been set yet. EHICORE_CommunicationPort accepts a port only
// while this holds, and EHICORE_HeadMode stops with a fatal error until it no longer holds.
constexpr u32 EHICORE_PORT_NONE = 0xFFFFFFFF;
// Every link opens at this rate, and EHICORE_Set restores it on each mode change. A configured
// rate at or below it turns baud negotiation off.
constexpr u32 EHICORE_BAUD_DEFAULT = 9600;
// Rate offered to the head when the baud parameter cannot be read.
constexpr u32 EHICORE_BAUD_FALLBACK = 115200;
// Firmware is compared as major * 100 + minor, so 180 means major 1, minor 80. An older head fails
// bring-up with EHI_ERR_FIRMWARE_UNSUPPORTED.
constexpr u32 EHICORE_FIRMWARE_MINIMUM = 180;
// A head at or above this number sets firmware_195, which EHI_Firmware195Get reports.
constexpr u32 EHICORE_FIRMWARE_195 = 195;
// Highest application protocol the host accepts. A head offering more is held to this value and
// marked as newer.
constexpr u16 EHICORE_PROTOCOL_HIGHEST = 3;
// Sent as the protocol word to ask the head what it offers rather than to set a protocol.
constexpr u16 EHICORE_PROTOCOL_QUERY = 0xFFFF;
constexpr u32 EHICORE_LIMIT_X62 = 27;
constexpr u32 EHICORE_STAT_LASER_ON = 14;
constexpr u32 EHICORE_STAT_RESET = 62;
constexpr UNSIGNED EHICORE_STACK = 2048;

// Protocol-0 commands of the bring-up.
constexpr u8 EHICORE_CMD_VERSION = 0x21;
constexpr u8 EHICORE_CMD_NVS_READ = 0x43;
constexpr u8 EHICORE_CMD_BAUD = 0x71;
constexpr u8 EHICORE_CMD_BAUD_CONFIRM = 0x72;
constexpr u8 EHICORE_CMD_MODEL = 0x7B;
constexpr u8 EHICORE_CMD_PROTOCOL = 0x80;
constexpr u8 EHICORE_CMD_FEATURES = 0x84;
// Protocol-1 protocol confirm.
constexpr u16 EHICORE_CMD_PROTOCOL_CONFIRM = 0xC0;

// The rates offered after the head refused one, fastest first.
constexpr u32 EHICORE_BAUD_RATES[] = {
    115200,
    57600,
    38400,
    19200,
};

// Firmware minor of a simulated head by type; major is always 1.
constexpr u8 EHICORE_SIM_MINOR[] = {
    92, // 0 "Calvex 1.0"
    92, // 1 "Calvex 1.7x"
    11, // 2 "Adx"
    3,  // 3 "Calvex 2"
};

// clang-format off
constexpr EhiMdbField EHICORE_MDB6_FIELDS[] = {
    {1, 2, 4703}, {3, 2, 4704}, {5, 2, 4705}, {7, 4, 4706}, {11, 4, 4708}, {15, 2, 4709},
    {17, 4, 4714}, {21, 2, 4715}, {23, 2, 4716}, {25, 2, 4717}, {27, 2, 4718}, {29, 2, 4719},
    {31, 2, 4720}, {35, 2, 4721}, {37, 2, 4722}, {0, 0, 0},
};
constexpr EhiMdbField EHICORE_MDB5_FIELDS[] = {
    {1, 2, 4703}, {3, 2, 4704}, {5, 2, 4705}, {7, 4, 4706}, {11, 4, 4708}, {15, 2, 4709},
    {17, 4, 4714}, {21, 2, 4715}, {23, 2, 4716}, {25, 2, 4717}, {27, 2, 4718}, {29, 2, 4719},
    {31, 2, 4720}, {0, 0, 0},
};

constexpr EhiMdbVersion EHICORE_MDB_VERSIONS[] = {
    {6, 190, 112, 39, 33, 4, 2, EHICORE_MDB6_FIELDS},
    {5, 183, 112, 49, 33, 4, 2, EHICORE_MDB5_FIELDS},
    {0, 0, 0, 0, 0, 0, 0, nullptr},
};
// clang-format on

struct EhicoreState {
    // Mode, state and type form the pair that EHICORE_StateCheck looks up. EHICORE_Set writes all
    // three together and also resets baud and protocol.
    u32 mode;
    u32 state;
    u32 type;
    // Zero while the link speaks protocol 0. It is nonzero only after the protocol exchange has
    // agreed on a value.
    u16 protocol;
    // Rate asked for or agreed during negotiation. The link is reopened at this rate when the
    // step-10 flush completes.
    u32 baud;
    // Set once by EHICORE_CommunicationPort. Every transporter open and close uses it.
    u32 port;
    // Zero, EHI_COMPATIBLE_OLDER or EHI_COMPATIBLE_NEWER, set during protocol negotiation.
    // EHICORE_HeadCompatible returns it outside simulation.
    u16 compatibility;
    u8 major;
    u8 minor;
    u8 model;
    // These three feature flags start at 1 and are rewritten together by the feature probe. All
    // three are 1 when the head accepts the features command and 0 when it does not support it.
    u8 stroke_in_hdm;
    u8 image_mode;
    u8 scorr_by_slot;
    u8 firmware_195;
    // Null whenever no media data block layout matches the firmware. It is also cleared on every
    // mode change except into Simulate, which selects a layout again.
    const EhiMdbVersion* mdb;
    // Bring-up step number. Each reply handler acts only when this equals its own step, which
    // keeps late or duplicate replies harmless.
    u16 step;
    EhiHeadHandler head_handler;
    EhiRedirectHandler redirect_handler;
    EhiRedirectEventHandler redirect_event;
    EhiFaultHandler fault_handler;
    EhiSafetyLoopHandler safety_handler;
    EhiStatusHandler write_laser_handler;
    EhiStatusHandler stroke_handler;
    EhiStatusHandler focus_handler;
    u32 redirect_mode;
    // Created with a count of 1. It serializes parameter access through EHICORE_ParameterLock and
    // EHICORE_ParameterUnlock.
    NU_SEMAPHORE lock;
    NU_TASK task;
};

// Initialized positionally, so the values must follow the field order of EhicoreState. The core
// starts disabled, with no port and the default rate.
EhicoreState g_core = {
    EHI_MODE_DISABLE,
    EHI_STATE_DISABLE,
    0,
    0,
    EHICORE_BAUD_DEFAULT,
    EHICORE_PORT_NONE,
    0,
    0,
    0,
    0,
    1,
    1,
    1,
    1,
    nullptr,
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    0,
    {},
    {},
};

// Any kernel status other than success becomes a fatal error tagged with this file and the
// caller's line.
void EHICORE_Check(STATUS status, u32 line) {
    EHI_KernelCheck(status, EHICORE_FILE, line);
}

// Never returns. Callers rely on this after an impossible state, for example at the end of
// EHICORE_StateCheck.
[[noreturn]] void EHICORE_Fatal(const char* text, u32 line) {
    ERR_FatalErrorAt(EHI_ERR_SOFTWARE, ERR_RESTART_WARM, text, EHICORE_FILE, line);
}

// Events are ORed into the shared group. EHICORE_Task and the transporter side consume them.
void EHICORE_EventsSet(UNSIGNED events) {
    EHICORE_Check(NU_Set_Events(EHI_EventGroupGet(), events, NU_OR), __LINE__);
}

// Reports the current mode, state and type to the registered listener. It does nothing when no
// listener is registered.
void EHICORE_HandlerCall() {
    if (g_core.head_handler != nullptr) {
        g_core.head_handler(g_core.mode, g_core.state, g_core.type);
    }
}

// Any mode or type change drops back to the default rate and protocol 0, so a new link always
// starts unnegotiated.
void EHICORE_Set(u32 mode, u32 state, u32 type) {
    g_core.mode = mode;
    g_core.state = state;
    g_core.type = type;
    g_core.baud = EHICORE_BAUD_DEFAULT;
    g_core.protocol = 0;
}

// ---- Bring-up ----------------------------------------------------------------------------------
// Each step acts only in Binary/Initialize at its own step number, so a
// late reply, a reply completed by a close or a second break does nothing.

using EhicoreStep = void (*)(u16 status, const HeadPacket* reply);

// True only in Binary mode, Initialize state and at this step. After a failure or mode change the
// state is no longer Initialize, so stale replies drop out.
bool EHICORE_AtStep(u16 step) {
    return g_core.mode == EHI_MODE_BINARY && g_core.state == EHI_STATE_INITIALIZE &&
           g_core.step == step;
}

// Any bring-up error takes the whole link down through the transporter failure path.
void EHICORE_Fail(u16 code) {
    EHICORE_TransporterFail(code);
}

// The reader of every bring-up command: hands the status and the reply to
// the step that sent it.
void EHICORE_StepReader(u16 status, const HeadPacket* reply, uword, EhiCompletion completion) {
    // The completion slot carries the step function itself, cast back here. EHICORE_Send0 must
    // therefore always pass a function of type EhicoreStep.
    reinterpret_cast<EhicoreStep>(completion)(status, reply);
}

void EHICORE_Send0(HeadPacket* packet, EhicoreStep step) {
    // The step is stored as the request's completion and EHICORE_StepReader as its reader, so the
    // reply reaches the step. A send that fails at once fails the link.
    const u16 status =
        EHIAP0_RequestSend(packet, 0, reinterpret_cast<EhiCompletion>(step), EHICORE_StepReader);
    if (status != 0) {
        EHICORE_Fail(status);
    }
}

void EHICORE_Command(u8 code, EhicoreStep step) {
    HeadPacket* packet = nullptr;
    EHIAP0_PacketNew(&packet, code);
    EHICORE_Send0(packet, step);
}

// Same as EHICORE_Command, with a 4-byte value at payload offset 0, used for the baud rate.
void EHICORE_CommandLong(u8 code, u32 value, EhicoreStep step) {
    HeadPacket* packet = nullptr;
    EHIAP0_PacketNew(&packet, code);
    EHIAP0_PayloadLongSet(packet, 0, value);
    EHIAP0_PayloadLengthSet(packet, 4);
    EHICORE_Send0(packet, step);
}

// Same as EHICORE_Command, with a 2-byte value at payload offset 0, used for protocol requests.
void EHICORE_CommandWord(u8 code, u16 value, EhicoreStep step) {
    HeadPacket* packet = nullptr;
    EHIAP0_PacketNew(&packet, code);
    EHIAP0_PayloadWordSet(packet, 0, value);
    EHIAP0_PayloadLengthSet(packet, 2);
    EHICORE_Send0(packet, step);
}

// Reads `count` bytes at `offset` of head memory group 0, area 1, record 1.
void EHICORE_NvsRead(u16 offset, EhicoreStep step) {
    // The payload is four fixed bytes, then the offset word at byte 4, for 6 bytes in all.
    HeadPacket* packet = nullptr;
    EHIAP0_PacketNew(&packet, EHICORE_CMD_NVS_READ);
    EHIAP0_PayloadByteSet(packet, 0, 0);
    EHIAP0_PayloadByteSet(packet, 1, 1);
    EHIAP0_PayloadByteSet(packet, 2, 1);
    EHIAP0_PayloadByteSet(packet, 3, 2);
    EHIAP0_PayloadWordSet(packet, 4, offset);
    EHIAP0_PayloadLengthSet(packet, 6);
    EHICORE_Send0(packet, step);
}

// A successful reply shorter than `length` data bytes is invalid.
u16 EHICORE_ReplyStatus(u16 status, const HeadPacket* reply, u16 length) {
    // An error status passes through unchanged even with a short reply. Only a claimed success is
    // checked for length.
    if (status == 0 && (reply == nullptr || EHIAP0_PayloadLengthGet(reply) < length)) {
        return EHI_ERR_PACKET_LENGTH;
    }
    return status;
}

// The value of a reply that carries one even if its status is an error.
u32 EHICORE_ReplyLong(const HeadPacket* reply) {
    // Yields 0 for a missing or short reply. A comparison against a nonzero rate then fails rather
    // than reading past the data.
    return reply != nullptr && EHIAP0_PayloadLengthGet(reply) >= 4 ? EHIAP0_PayloadLongGet(reply, 0)
                                                                   : 0;
}

u16 EHICORE_ReplyWord(const HeadPacket* reply) {
    return reply != nullptr && EHIAP0_PayloadLengthGet(reply) >= 2 ? EHIAP0_PayloadWordGet(reply, 0)
                                                                   : 0;
}

// Final bring-up state. It is reached either directly after a nonzero protocol or after the NVS
// block load in protocol 0.
void EHICORE_Online() {
    g_core.state = EHI_STATE_ONLINE;
    VBS_Printf(EHI_SERVICE, "The exposure head is online!\n");
    EHICORE_HandlerCall();
}

// The steps are declared ahead because each one names the next as its reply handler.
void EHICORE_HostInitialize();
void EHICORE_ProtocolNegotiate();
void EHICORE_NvsInitReply(u16 status, const HeadPacket* reply);
void EHICORE_HeadTypeReply(u16 status, const HeadPacket* reply);
void EHICORE_ProductModelReply(u16 status, const HeadPacket* reply);
void EHICORE_FeatureProbeReply(u16 status, const HeadPacket* reply);
void EHICORE_BaudRateReply(u16 status, const HeadPacket* reply);
void EHICORE_BaudRateConfirmReply(u16 status, const HeadPacket* reply);
void EHICORE_ProtocolQueryReply(u16 status, const HeadPacket* reply);
void EHICORE_ProtocolSetReply(u16 status, const HeadPacket* reply);
void EHICORE_ProtocolConfirmReply(u16 status, const HeadPacket* reply);

// Looks up the layout for a combined firmware number. When nothing matches, g_core.mdb stays null
// and the media data block size and version read as 0.
void EHICORE_MdbSelect(u32 firmware) {
    g_core.mdb = EHI_MdbVersionFind(firmware);
    if (g_core.mdb != nullptr) {
        VBS_Printf(EHI_EXPERT, "Using media data block version %lu\n",
                   static_cast<unsigned long>(g_core.mdb->version));
    }
}

// Runs on EHICORE_Task when the head's unsolicited status arrives. It acts only at step 0, which
// EHICORE_BreakHandle sets on the first break.
void EHICORE_InitStatusReceived() {
    if (!EHICORE_AtStep(0)) {
        return;
    }
    VBS_Printf(EHI_EXPERT, "Unsolicited status has been received, the exposure head has completed "
                           "initialization!\n");
    // The step is advanced before sending, so the lambda's reply check at step 1 matches this
    // request.
    g_core.step = 1;
    EHICORE_Command(EHICORE_CMD_VERSION, [](u16 status, const HeadPacket* reply) {
        if (!EHICORE_AtStep(1)) {
            return;
        }
        // The version reply needs at least 12 data bytes. Major is at byte 6, minor at byte 7, and
        // the model at byte 12 only when the reply is longer than 12 bytes.
        status = EHICORE_ReplyStatus(status, reply, 12);
        if (status != 0) {
            EHICORE_Fail(status);
            return;
        }
        g_core.major = EHIAP0_PayloadByteGet(reply, 6);
        g_core.minor = EHIAP0_PayloadByteGet(reply, 7);
        g_core.model = EHIAP0_PayloadLengthGet(reply) > 12 ? EHIAP0_PayloadByteGet(reply, 12) : 0;
        // Example: major 1, minor 95 gives 195. That passes the minimum, sets firmware_195 and
        // selects a layout for 195.
        const u32 version = g_core.major * 100u + g_core.minor;
        if (version < EHICORE_FIRMWARE_MINIMUM) {
            EHICORE_Fail(EHI_ERR_FIRMWARE_UNSUPPORTED);
            return;
        }
        VBS_Printf(EHI_EXPERT, "The firmware version of the exposure head is supported!\n");
        g_core.step = 2;
        EHICORE_MdbSelect(version);
        g_core.firmware_195 = version >= EHICORE_FIRMWARE_195 ? 1 : 0;
        EHICORE_NvsRead(0, EHICORE_NvsInitReply);
    });
}

void EHICORE_NvsInitReply(u16 status, const HeadPacket*) {
    if (!EHICORE_AtStep(2)) {
        return;
    }
    if (status != 0) {
        EHICORE_Fail(status);
        return;
    }
    VBS_Printf(EHI_EXPERT, "The exposure head has initialized the NVS parameters!\n");
    g_core.step = 3;
    // The second NVS read at offset 94 returns the head type as a word.
    EHICORE_NvsRead(94, EHICORE_HeadTypeReply);
}

void EHICORE_HeadTypeReply(u16 status, const HeadPacket* reply) {
    if (!EHICORE_AtStep(3)) {
        return;
    }
    status = EHICORE_ReplyStatus(status, reply, 2);
    if (status != 0) {
        EHICORE_Fail(status);
        return;
    }
    const u16 type = EHIAP0_PayloadWordGet(reply, 0);
    // Types above EHI_TYPE_LAST fail bring-up, so g_core.type always holds a known type
    // afterwards.
    if (type > EHI_TYPE_LAST) {
        EHICORE_Fail(EHI_ERR_HEAD_UNSUPPORTED);
        return;
    }
    g_core.type = type;
    VBS_Printf(EHI_EXPERT,
               "The exposure head type has been read, the exposure head is supported!\n");
    // Listeners learn the real type while the state is still Initialize.
    EHICORE_HandlerCall();
    g_core.step = 4;
    // When the limit check returns 0, the model command is skipped. The step-4 handler is called
    // directly with success and no reply, which it never reads.
    if (PRD_LimitCheck(EHICORE_LIMIT_X62, 0) == 0) {
        EHICORE_ProductModelReply(0, nullptr);
    } else {
        EHICORE_Command(EHICORE_CMD_MODEL, EHICORE_ProductModelReply);
    }
}

void EHICORE_ProductModelReply(u16 status, const HeadPacket*) {
    if (!EHICORE_AtStep(4)) {
        return;
    }
    // A head that does not know the model command is still accepted. Only other errors fail.
    if (status == 0) {
        VBS_Printf(EHI_EXPERT, "The product model has been configured!\n");
    } else if (status == EHI_ERR_COMMAND_UNSUPPORTED) {
        VBS_Printf(EHI_EXPERT, "The product model is not supported!\n");
    } else {
        EHICORE_Fail(status);
        return;
    }
    g_core.step = 5;
    EHICORE_Command(EHICORE_CMD_FEATURES, EHICORE_FeatureProbeReply);
}

void EHICORE_FeatureProbeReply(u16 status, const HeadPacket*) {
    if (!EHICORE_AtStep(5)) {
        return;
    }
    if (status != 0 && status != EHI_ERR_COMMAND_UNSUPPORTED) {
        EHICORE_Fail(status);
        return;
    }
    // Unsupported features are not an error. They only clear the three flags.
    const u8 supported = status == 0 ? 1 : 0;
    g_core.stroke_in_hdm = supported;
    g_core.image_mode = supported;
    g_core.scorr_by_slot = supported;
    if (supported) {
        VBS_Printf(EHI_EXPERT, "Stroke parameters in HDM\n");
        VBS_Printf(EHI_EXPERT, "Image mode parameter is supported\n");
        VBS_Printf(EHI_EXPERT, "SCORR table accessible by slot\n");
    } else {
        VBS_Printf(EHI_EXPERT, "Stroke parameters in HEAD\n");
        VBS_Printf(EHI_EXPERT, "Image mode parameter is not supported\n");
        VBS_Printf(EHI_EXPERT, "SCORR table not accessible by slot\n");
    }
    // Step 7 is the state in which both the baud reply and the head's break are expected.
    // EHICORE_ProtocolNegotiate also accepts it when negotiation is skipped.
    g_core.step = 6;
    g_core.step = 7;
    u32 baud = 0;
    if (PRM_ParameterGet(EHI_KEY_BAUD, &baud, sizeof baud) != 0) {
        VBS_Printf(EHI_EXPERT, "Failure reading the NVS parameter, baud rate negotiation defaults "
                               "to 115200 baud!\n");
        baud = EHICORE_BAUD_FALLBACK;
    }
    // Example: a stored 9600 or less skips negotiation. A stored 115200, or a failed read, sends
    // the baud command for 115200.
    if (baud <= EHICORE_BAUD_DEFAULT) {
        VBS_Printf(EHI_EXPERT, "Baud rate negotiation is disabled!\n");
        g_core.baud = EHICORE_BAUD_DEFAULT;
        EHICORE_ProtocolNegotiate();
        return;
    }
    g_core.baud = baud;
    EHICORE_CommandLong(EHICORE_CMD_BAUD, baud, EHICORE_BaudRateReply);
}

void EHICORE_BaudNegotiated() {
    VBS_Printf(EHI_EXPERT, "A baud rate of %lu has been negotiated!\n",
               static_cast<unsigned long>(g_core.baud));
}

// The head's reply and its break may arrive in either order. A break first moves step 7 to 9, and
// this reply then confirms the rate and starts the flush. A reply first moves step 7 to 8, and the
// break then does the same.
void EHICORE_BaudRateReply(u16 status, const HeadPacket* reply) {
    if (EHICORE_AtStep(9)) {
        // At step 9 the break has already come, so anything but an exact echo of the rate fails
        // the link.
        if (EHICORE_ReplyStatus(status, reply, 4) == 0 && EHICORE_ReplyLong(reply) == g_core.baud) {
            EHICORE_BaudNegotiated();
            g_core.step = 10;
            EHICORE_EventsSet(EHIEVT_FLUSH_1);
        } else {
            EHICORE_Fail(EHI_ERR_BAUD_NEGOTIATION);
        }
        return;
    }
    if (!EHICORE_AtStep(7)) {
        return;
    }
    status = EHICORE_ReplyStatus(status, reply, 4);
    const u32 head = EHICORE_ReplyLong(reply);
    if (status == 0) {
        if (head != g_core.baud) {
            EHICORE_Fail(EHI_ERR_BAUD_NEGOTIATION);
            return;
        }
        EHICORE_BaudNegotiated();
        g_core.step = 8; // the head's break follows
        return;
    }
    // A refusal carries the rate the head can do. It must be lower than the one asked for, or
    // negotiation fails.
    if (status == EHI_ERR_BAUD_UNSUPPORTED) {
        if (head >= g_core.baud) {
            EHICORE_Fail(EHI_ERR_BAUD_NEGOTIATION);
            return;
        }
        VBS_Printf(EHI_EXPERT,
                   "The host commanded %lu baud, the exposure head responded %lu baud!\n",
                   static_cast<unsigned long>(g_core.baud), static_cast<unsigned long>(head));
        // Example: 115200 is refused with 57600. The first table rate at or below 57600 is 57600,
        // which is sent at step 7 again. A head rate below 19200 matches no table rate, so the
        // link stays at 9600.
        for (u32 rate : EHICORE_BAUD_RATES) {
            if (rate <= head) {
                g_core.baud = rate;
                EHICORE_CommandLong(EHICORE_CMD_BAUD, rate, EHICORE_BaudRateReply);
                return;
            }
        }
        VBS_Printf(EHI_EXPERT,
                   "Baud rate negotiation has failed, handle the application protocol!\n");
        g_core.baud = EHICORE_BAUD_DEFAULT;
        EHICORE_ProtocolNegotiate();
        return;
    }
    // A head without the baud command keeps 9600 and goes on to the protocol exchange.
    if (status == EHI_ERR_COMMAND_UNSUPPORTED) {
        VBS_Printf(EHI_EXPERT,
                   "Baud rate negotiation is not supported, handle the application protocol!\n");
        g_core.baud = EHICORE_BAUD_DEFAULT;
        EHICORE_ProtocolNegotiate();
        return;
    }
    EHICORE_Fail(status);
}

// The link is quiet on channel 1: switch to the new rate or protocol.
void EHICORE_FlushDone() {
    // At step 10 the link reopens at the agreed rate, still in protocol 0, and the rate is
    // confirmed. At step 16 it reopens with the agreed protocol and the protocol-1 dispatchers.
    if (EHICORE_AtStep(10)) {
        VBS_Printf(EHI_EXPERT,
                   "Unsolicited has been flushed, the host will switch to the baud rate!\n");
        g_core.step = 11;
        // The old link is closed before reopening. A failed reopen fails the link through
        // EHICORE_Fail.
        EHITRAN_Close(g_core.port, 0, 0);
        const u16 status =
            EHITRAN_Open(g_core.port, g_core.baud, 0, 0, EHICORE_BreakHandle,
                         EHICORE_TransporterFail, EHIUNS0_Dispatch, EHIRSP0_ReplyDispatch);
        if (status != 0) {
            EHICORE_Fail(status);
            return;
        }
        EHICORE_Command(EHICORE_CMD_BAUD_CONFIRM, EHICORE_BaudRateConfirmReply);
    } else if (EHICORE_AtStep(16)) {
        VBS_Printf(EHI_EXPERT, "Unsolicited has been flushed, the host will switch to the "
                               "application protocol!\n");
        g_core.step = 17;
        EHITRAN_Close(g_core.port, 0, 0);
        u16 status = EHITRAN_Open(g_core.port, g_core.baud, g_core.protocol, 0, EHICORE_BreakHandle,
                                  EHICORE_TransporterFail, EHIUNS1_Dispatch, EHIRSP1_ReplyDispatch);
        if (status == 0) {
            HeadPacket* packet = nullptr;
            // The confirmation goes through the protocol-1 request path because the link was just
            // reopened in the new protocol. Its reply still reaches a step function through
            // EHICORE_StepReader.
            EHI_PacketInit(&packet, EHICORE_CMD_PROTOCOL_CONFIRM);
            status = EHIAP1_RequestSend(
                packet, 0, reinterpret_cast<EhiCompletion>(EHICORE_ProtocolConfirmReply),
                EHICORE_StepReader);
        }
        if (status != 0) {
            EHICORE_Fail(status);
        }
    }
}

void EHICORE_BaudRateConfirmReply(u16 status, const HeadPacket*) {
    if (!EHICORE_AtStep(11)) {
        return;
    }
    if (status != 0) {
        EHICORE_Fail(status);
        return;
    }
    VBS_Printf(EHI_EXPERT, "Baud rate negotiation is complete, handle the application protocol!\n");
    EHICORE_ProtocolNegotiate();
}

// Reached only from step 7, where baud negotiation was skipped, refused or failed, or from step 11
// after the rate was confirmed. Any other step is treated as a broken state and is fatal.
void EHICORE_ProtocolNegotiate() {
    if (g_core.step != 7 && g_core.step != 11) {
        EHICORE_Fatal("The exposure head state is invalid", __LINE__);
    }
    g_core.step = 12;
    u8 enabled = 1;
    if (PRM_ParameterGet(EHI_KEY_PROTOCOL, &enabled, 1) != 0) {
        VBS_Printf(EHI_EXPERT, "Failure reading the NVS parameter, application protocol "
                               "negotiation is defaulting to enabled!\n");
        enabled = 1;
    }
    // Only bit 0 of the stored byte counts. A cleared bit keeps protocol 0 and goes straight to
    // host initialization.
    if ((enabled & 1) == 0) {
        g_core.protocol = 0;
        g_core.compatibility = 0;
        VBS_Printf(EHI_EXPERT, "Application protocol negotiation is disabled!\n");
        EHICORE_HostInitialize();
        return;
    }
    // Asks with the query word. A head that negotiates answers with a refusal that carries the
    // protocol it offers.
    EHICORE_CommandWord(EHICORE_CMD_PROTOCOL, EHICORE_PROTOCOL_QUERY, EHICORE_ProtocolQueryReply);
}

void EHICORE_ProtocolQueryReply(u16 status, const HeadPacket* reply) {
    if (!EHICORE_AtStep(12)) {
        return;
    }
    status = EHICORE_ReplyStatus(status, reply, 2);
    // Success to the query is not a valid answer, so it fails negotiation.
    if (status == 0) {
        EHICORE_Fail(EHI_ERR_PROTOCOL_NEGOTIATION);
        return;
    }
    if (status == EHI_ERR_PROTOCOL_UNSUPPORTED) {
        const u16 v = EHICORE_ReplyWord(reply);
        // Example: the head offers 5, so the host uses 3 and marks it newer. The head offers 2, so
        // the host uses 2 and marks it older. An offer of 3 is used with compatibility 0.
        if (v > EHICORE_PROTOCOL_HIGHEST) {
            g_core.protocol = EHICORE_PROTOCOL_HIGHEST;
            g_core.compatibility = EHI_COMPATIBLE_NEWER;
        } else {
            g_core.protocol = v;
            g_core.compatibility = v == EHICORE_PROTOCOL_HIGHEST ? 0 : EHI_COMPATIBLE_OLDER;
        }
        // An offer of 0 leaves the link in protocol 0, and host initialization follows at step 12.
        if (g_core.protocol == 0) {
            VBS_Printf(EHI_EXPERT, "Application protocol negotiation has failed, handle host "
                                   "initialization!\n");
            EHICORE_HostInitialize();
            return;
        }
        g_core.step = 13;
        EHICORE_CommandWord(EHICORE_CMD_PROTOCOL, g_core.protocol, EHICORE_ProtocolSetReply);
        return;
    }
    // A head without the protocol command stays in protocol 0. Its compatibility follows its type:
    // types 0 and 1 are current, types 2 and 3 older.
    if (status == EHI_ERR_COMMAND_UNSUPPORTED) {
        if (g_core.type == 0 || g_core.type == 1) {
            g_core.compatibility = 0;
        } else if (g_core.type == 2 || g_core.type == 3) {
            g_core.compatibility = EHI_COMPATIBLE_OLDER;
        } else {
            EHICORE_Fatal("The exposure head type is invalid", __LINE__);
        }
        VBS_Printf(EHI_EXPERT, "Application protocol negotiation is not supported, handle host "
                               "initialization!\n");
        g_core.protocol = 0;
        EHICORE_HostInitialize();
        return;
    }
    EHICORE_Fail(status);
}

void EHICORE_ProtocolNegotiated() {
    VBS_Printf(EHI_EXPERT, "An application protocol of %u has been negotiated!\n",
               static_cast<unsigned>(g_core.protocol));
}

void EHICORE_ProtocolSetReply(u16 status, const HeadPacket* reply) {
    // Agreement means success and an echo of the chosen protocol. It is computed before the step
    // check, and at steps other than 13 and 15 the result is unused.
    const bool agreed =
        EHICORE_ReplyStatus(status, reply, 2) == 0 && EHICORE_ReplyWord(reply) == g_core.protocol;
    // As with the baud rate, the reply and the break may come in either order. Steps 13 and 14 are
    // reply-first, and steps 15 and 16 come after the break.
    if (EHICORE_AtStep(13)) {
        if (!agreed) {
            EHICORE_Fail(EHI_ERR_PROTOCOL_NEGOTIATION);
            return;
        }
        EHICORE_ProtocolNegotiated();
        g_core.step = 14; // the head's break follows
    } else if (EHICORE_AtStep(15)) {
        if (!agreed) {
            EHICORE_Fail(EHI_ERR_PROTOCOL_NEGOTIATION);
            return;
        }
        EHICORE_ProtocolNegotiated();
        g_core.step = 16;
        EHICORE_EventsSet(EHIEVT_FLUSH_1);
    }
}

void EHICORE_ProtocolConfirmReply(u16 status, const HeadPacket*) {
    if (!EHICORE_AtStep(17)) {
        return;
    }
    if (status != 0) {
        EHICORE_Fail(status);
        return;
    }
    VBS_Printf(EHI_EXPERT, "Application protocol negotiation is complete, handle host "
                           "initialization!\n");
    EHICORE_HostInitialize();
}

// Completion of the protocol-0 NVS block load. Only at step 18 does a successful load bring the
// head online.
void EHICORE_NvsLoadReply(u16 status, uword) {
    if (!EHICORE_AtStep(18)) {
        return;
    }
    if (status != 0) {
        EHICORE_Fail(status);
        return;
    }
    VBS_Printf(EHI_EXPERT,
               "Host initialization is complete, the NVS parameters have been loaded!\n");
    EHICORE_Online();
}

// Reached only from step 12, where protocol negotiation was disabled, refused or not supported, or
// from step 17 after the confirmation. Any other step is fatal.
void EHICORE_HostInitialize() {
    if (g_core.step != 12 && g_core.step != 17) {
        EHICORE_Fatal("The exposure head state is invalid", __LINE__);
    }
    g_core.step = 18;
    // With a negotiated protocol the head goes online at once. Only protocol 0 registers the head
    // groups and loads the NVS block.
    if (g_core.protocol != 0) {
        EHICORE_Online();
        return;
    }
    u16 status = EHIPRM_HeadGroupsRegister();
    if (status == 0) {
        status = EHIPRM_BlockLoad(EHICORE_NvsLoadReply, 0, 9);
    }
    if (status != 0) {
        EHICORE_Fail(status);
    }
}

// Waits for either event and consumes what it takes, so each unsolicited status or finished flush
// is handled once. Both checks run when both events are pending.
void EHICORE_Task(UNSIGNED, VOID*) {
    for (;;) {
        UNSIGNED events = 0;
        EHICORE_Check(NU_Retrieve_Events(EHI_EventGroupGet(), EHIEVT_INIT_STATUS | EHIEVT_FLUSHED_1,
                                         NU_OR_CONSUME, &events, NU_SUSPEND),
                      __LINE__);
        if ((events & EHIEVT_INIT_STATUS) != 0) {
            EHICORE_InitStatusReceived();
        }
        if ((events & EHIEVT_FLUSHED_1) != 0) {
            EHICORE_FlushDone();
        }
    }
}

// ---- Mode changes ------------------------------------------------------------------------------

// Binary and Recover: back to the first break with the link at 9600 baud.
u16 EHICORE_LinkModeEnter(u32 mode, u32 type) {
    // Entering Binary or Recover drops any earlier layout, head groups and media slot 0. The head
    // then starts afresh from its first break.
    EHIPRM_HeadGroupsUnregister();
    g_core.mdb = nullptr;
    EHI_HeadControlBitClear();
    EHI_HeadDefaultsSet();
    EHIAP1_Initialize();
    EHI_MediaSlotSet(0, "", "", 0);
    // Binary learns the type from the head, so it starts Unknown. Recover keeps the type the
    // caller gave.
    EHICORE_Set(mode, EHI_STATE_OFFLINE, mode == EHI_MODE_BINARY ? EHI_TYPE_UNKNOWN : type);
    g_core.step = 0;
    // Step 0 and Offline make the next break start bring-up in Binary, or go straight online in
    // Recover.
    const u16 status =
        EHITRAN_Open(g_core.port, EHICORE_BAUD_DEFAULT, 0, 1, EHICORE_BreakHandle,
                     EHICORE_TransporterFail, EHIUNS0_Dispatch, EHIRSP0_ReplyDispatch);
    // If the link cannot open, the core falls back to Disable and returns the error.
    // EHICORE_HeadMode still reports that state to the listener.
    if (status != 0) {
        EHICORE_Set(EHI_MODE_DISABLE, EHI_STATE_DISABLE, EHI_TYPE_NONE);
        EHITRAN_Close(g_core.port, 0, 1);
        return status;
    }
    if (mode == EHI_MODE_RECOVER) {
        EHIPRM_HeadGroupsRegister();
    }
    return 0;
}

void EHICORE_SimulateEnter(u32 type) {
    // Registering is idempotent: a simulated head may be simulated again.
    EHIPRM_HeadGroupsRegister();
    EHISIM_ParametersPresent();
    EHISIM_Reset();
    EHI_MediaSlotSet(0, "", "", 0);
    EHICORE_Set(EHI_MODE_SIMULATE, EHI_STATE_SIMULATE, type);
    g_core.major = 1;
    // The type indexes the simulated minor table. Type 0 gives minor 92, so the firmware is 192
    // and layout selection runs on 192.
    g_core.minor = EHICORE_SIM_MINOR[type];
    g_core.mdb = nullptr;
    EHICORE_MdbSelect(100u + g_core.minor);
}

u16 EHICORE_DisableEnter() {
    EHIPRM_HeadGroupsUnregister();
    g_core.mdb = nullptr;
    // The link is open only in Binary or Recover before a failure. EHICORE_TransporterFail has
    // already closed it in the failure case, so it is not closed twice.
    const bool linked = (g_core.mode == EHI_MODE_BINARY || g_core.mode == EHI_MODE_RECOVER) &&
                        g_core.state != EHI_STATE_FAILURE;
    EHICORE_Set(EHI_MODE_DISABLE, EHI_STATE_DISABLE, EHI_TYPE_NONE);
    if (!linked) {
        return 0;
    }
    const u16 status = EHITRAN_Close(g_core.port, 0, 1);
    // Tells the waiting side that the link is gone.
    EHICORE_EventsSet(EHIEVT_LINK_CLOSED);
    return status;
}

} // namespace

// The text passed on names the assertion, and the kernel status itself is the fatal error code.
void EHI_KernelCheck(STATUS status, const char* file, u32 line) {
    if (status != NU_SUCCESS) {
        ERR_FatalErrorAt(status, ERR_RESTART_WARM, "ERR_NUC_NOFAIL()", file, line);
    }
}

// Returns the first row whose minimum firmware is at or below the given number. This relies on the
// table's order, and the version-0 row ends the search with null.
const EhiMdbVersion* EHI_MdbVersionFind(u32 firmware) {
    for (const EhiMdbVersion* row = EHICORE_MDB_VERSIONS; row->version != 0; ++row) {
        if (row->minimum_firmware <= firmware) {
            return row;
        }
    }
    return nullptr;
}

const EhiMdbVersion* EHI_MdbVersionGet() {
    return g_core.mdb;
}

void EHICORE_Initialize() {
    // The semaphore starts with one unit, so one holder at a time.
    EHICORE_Check(NU_Create_Semaphore(&g_core.lock, "EHISEM", 1, NU_FIFO), __LINE__);
    void* stack = nullptr;
    // The stack comes from the system pool without waiting, and a failure is fatal.
    EHICORE_Check(NU_Allocate_Memory(NUC_SystemPoolGet(), &stack, EHICORE_STACK, NU_NO_SUSPEND),
                  __LINE__);
    std::memset(stack, 0xAA, EHICORE_STACK);
    // The task is created at priority 100, preemptible and started at once, and runs EHICORE_Task
    // forever.
    EHICORE_Check(NU_Create_Task(&g_core.task, "EHICRT", EHICORE_Task, 0, nullptr, stack,
                                 EHICORE_STACK, 100, 0, NU_PREEMPT, NU_START),
                  __LINE__);
}

// Must be called exactly once, before any mode change. A second call is fatal.
void EHICORE_CommunicationPort(u16 port) {
    if (g_core.port != EHICORE_PORT_NONE) {
        EHICORE_Fatal("The initialization sequence is invalid", __LINE__);
    }
    g_core.port = port;
}

u16 EHICORE_HeadMode(u32 mode, u32 type) {
    if (g_core.port == EHICORE_PORT_NONE) {
        EHICORE_Fatal("The initialization sequence is invalid", __LINE__);
    }
    // Modes are numbered with Disable highest, so anything above it is invalid.
    if (mode > EHI_MODE_DISABLE) {
        return EHI_ERR_MODE_INVALID;
    }
    const bool no_type = mode == EHI_MODE_BINARY || mode == EHI_MODE_DISABLE;
    // Binary and Disable take no type, so the caller must pass EHI_TYPE_NONE. Recover, Program and
    // Simulate need a type no greater than EHI_TYPE_LAST.
    if (no_type ? type != EHI_TYPE_NONE : type > EHI_TYPE_LAST) {
        return EHI_ERR_TYPE_INVALID;
    }
    // Only Disable may be entered from Binary or Recover. Example: going from Binary to Recover
    // returns EHI_ERR_MODE_TRANSITION, while Binary to Disable and then Recover is allowed.
    if (mode != EHI_MODE_DISABLE && g_core.mode != EHI_MODE_PROGRAM &&
        g_core.mode != EHI_MODE_SIMULATE && g_core.mode != EHI_MODE_DISABLE) {
        return EHI_ERR_MODE_TRANSITION;
    }
    u16 status = 0;
    switch (mode) {
    case EHI_MODE_BINARY:
    case EHI_MODE_RECOVER:
        status = EHICORE_LinkModeEnter(mode, type);
        break;
    case EHI_MODE_PROGRAM:
        EHIPRM_HeadGroupsUnregister();
        g_core.mdb = nullptr;
        EHICORE_Set(EHI_MODE_PROGRAM, EHI_STATE_PROGRAM, type);
        break;
    case EHI_MODE_SIMULATE:
        EHICORE_SimulateEnter(type);
        break;
    default:
        status = EHICORE_DisableEnter();
        break;
    }
    // The listener hears every accepted mode change, including one whose link open failed and left
    // Disable.
    EHICORE_HandlerCall();
    return status;
}

u16 EHICORE_HeadState(u32* mode, u32* state, u32* type, u16* protocol) {
    *mode = g_core.mode;
    *state = g_core.state;
    *type = g_core.type;
    *protocol = g_core.protocol;
    return 0;
}

u16 EHICORE_HeadCompatible() {
    const u16 status = EHICORE_StateCheck();
    if (status != 0) {
        return status;
    }
    // A simulated head always reports as fully compatible.
    return g_core.mode == EHI_MODE_SIMULATE ? 0 : g_core.compatibility;
}

u16 EHICORE_HeadHandler(EhiHeadHandler handler) {
    g_core.head_handler = handler;
    return 0;
}

u16 EHICORE_RedirectHandler(EhiRedirectHandler handler) {
    g_core.redirect_handler = handler;
    return 0;
}

u16 EHICORE_RedirectEvent(EhiRedirectEventHandler handler) {
    g_core.redirect_event = handler;
    return 0;
}

u16 EHICORE_FaultHandler(EhiFaultHandler handler) {
    g_core.fault_handler = handler;
    return 0;
}

u16 EHICORE_SafetyLoopHandler(EhiSafetyLoopHandler handler) {
    g_core.safety_handler = handler;
    return 0;
}

// Maps each allowed mode and state pair to the result every request gets. Example: Binary with
// Initialize returns EHI_ERR_INITIALIZING, and only Binary or Recover online and Simulate return
// 0.
u16 EHICORE_StateCheck() {
    struct Row {
        u32 mode;
        u32 state;
        u16 result;
    };
    // clang-format off
    static constexpr Row EHICORE_STATE_CHECK[] = {
        {EHI_MODE_BINARY,   EHI_STATE_OFFLINE,    EHI_ERR_OFFLINE},
        {EHI_MODE_BINARY,   EHI_STATE_INITIALIZE, EHI_ERR_INITIALIZING},
        {EHI_MODE_BINARY,   EHI_STATE_ONLINE,     0},
        {EHI_MODE_BINARY,   EHI_STATE_FAILURE,    EHI_ERR_FAILED},
        {EHI_MODE_RECOVER,  EHI_STATE_OFFLINE,    EHI_ERR_OFFLINE},
        {EHI_MODE_RECOVER,  EHI_STATE_ONLINE,     0},
        {EHI_MODE_RECOVER,  EHI_STATE_FAILURE,    EHI_ERR_FAILED},
        {EHI_MODE_PROGRAM,  EHI_STATE_PROGRAM,    EHI_ERR_PROGRAMMING},
        {EHI_MODE_SIMULATE, EHI_STATE_SIMULATE,   0},
        {EHI_MODE_DISABLE,  EHI_STATE_DISABLE,    EHI_ERR_DISABLED},
    };
    // clang-format on
    for (const Row& row : EHICORE_STATE_CHECK) {
        if (row.mode == g_core.mode && row.state == g_core.state) {
            return row.result;
        }
    }
    // A pair not in the table means the core state is corrupt, so this is fatal.
    EHICORE_Fatal("The exposure head state is invalid", __LINE__);
}

// Called by the transporter for each break from the head. The order of the checks decides what a
// break means.
void EHICORE_BreakHandle() {
    // Every break stops this statistics timer, whatever the mode.
    STA_TimerStop(EHICORE_STAT_LASER_ON);
    // The first break in Binary starts bring-up and waits at step 0 for the unsolicited status.
    if (g_core.mode == EHI_MODE_BINARY && g_core.state == EHI_STATE_OFFLINE) {
        VBS_Printf(EHI_EXPERT, "A break has been detected, the exposure head is starting!\n");
        g_core.state = EHI_STATE_INITIALIZE;
        EHICORE_HandlerCall();
        g_core.step = 0;
        return;
    }
    if (g_core.mode == EHI_MODE_BINARY && g_core.state == EHI_STATE_INITIALIZE) {
        const char* baud_text =
            "A break has been detected, the exposure head has switched to the baud rate!\n";
        const char* protocol_text = "A break has been detected, the exposure head has switched "
                                    "to the application protocol!\n";
        // Breaks at steps 7, 8, 13 and 14 are the head switching rate or protocol. Steps 8 and 14
        // had the reply already, so they start the channel-1 flush.
        switch (g_core.step) {
        case 7:
            VBS_Printf(EHI_EXPERT, baud_text);
            g_core.step = 9;
            return;
        case 8:
            VBS_Printf(EHI_EXPERT, baud_text);
            g_core.step = 10;
            EHICORE_EventsSet(EHIEVT_FLUSH_1);
            return;
        case 13:
            VBS_Printf(EHI_EXPERT, protocol_text);
            g_core.step = 15;
            return;
        case 14:
            VBS_Printf(EHI_EXPERT, protocol_text);
            g_core.step = 16;
            EHICORE_EventsSet(EHIEVT_FLUSH_1);
            return;
        default:
            break;
        }
    }
    // Any other break while initializing or online in Binary means the head reset. It is counted
    // and the link fails.
    if (g_core.mode == EHI_MODE_BINARY &&
        (g_core.state == EHI_STATE_INITIALIZE || g_core.state == EHI_STATE_ONLINE)) {
        STA_CounterUpdate(EHICORE_STAT_RESET, nullptr);
        VBS_Printf(EHI_EXPERT,
                   "A break has been detected, the exposure head has unexpectedly reset!\n");
        EHICORE_TransporterFail(EHI_ERR_UNEXPECTED_RESET);
        return;
    }
    // In Recover there is no bring-up, so the first break puts the head online.
    if (g_core.mode == EHI_MODE_RECOVER && g_core.state == EHI_STATE_OFFLINE) {
        VBS_Printf(EHI_EXPERT, "A break has been detected, the exposure head is starting!\n");
        g_core.state = EHI_STATE_ONLINE;
        EHICORE_HandlerCall();
        return;
    }
    VBS_Printf(EHI_EXPERT, "A break has been ignored!\n");
}

void EHICORE_TransporterFail(u16 code) {
    // A failure reported once the link is closed or the head has already
    // failed (a second event of the same wake-up, a request completed by the
    // close) finds nothing left to take down.
    if ((g_core.mode != EHI_MODE_BINARY && g_core.mode != EHI_MODE_RECOVER) ||
        g_core.state == EHI_STATE_FAILURE) {
        return;
    }
    // Order matters here. The state is set to Failure before closing, so failures reported during
    // the close return early at the guard above.
    ERR_ErrorMonitorPrint(code, "The transporter has failed");
    g_core.state = EHI_STATE_FAILURE;
    // The close gets the failure code, and the listener then sees Failure.
    EHITRAN_Close(g_core.port, code, 1);
    EHICORE_EventsSet(EHIEVT_LINK_CLOSED);
    EHICORE_HandlerCall();
}

u16 EHICORE_ParameterLock() {
    // Waits up to 1200 ticks. A timeout becomes EHI_ERR_PARAMETER_BUSY, and any other kernel error
    // is fatal.
    const STATUS status = NU_Obtain_Semaphore(&g_core.lock, 1200);
    if (status == NU_TIMEOUT) {
        return EHI_ERR_PARAMETER_BUSY;
    }
    EHICORE_Check(status, __LINE__);
    return 0;
}

u16 EHICORE_ParameterUnlock() {
    EHICORE_Check(NU_Release_Semaphore(&g_core.lock), __LINE__);
    return 0;
}

u16 EHI_HeadControlBitTest() {
    return MCE_HeadControlBitGet();
}

void EHI_HeadControlBitClear() {
    MCE_HeadControlBitSet(false);
}

// Online means Binary or Recover in the Online state. Program, Simulate and Disable always fail
// this check.
u16 EHI_MonitorCheckOnline() {
    if ((g_core.mode != EHI_MODE_BINARY && g_core.mode != EHI_MODE_RECOVER) ||
        g_core.state != EHI_STATE_ONLINE) {
        return EHI_ERR_MONITOR_ONLINE;
    }
    return 0;
}

u16 EHI_MonitorCheckProtocol0() {
    const u16 status = EHI_MonitorCheckOnline();
    if (status != 0) {
        return status;
    }
    // Each check builds on the one before, so a type check also requires online and protocol 0.
    return g_core.protocol == 0 ? 0 : EHI_ERR_MONITOR_PROTOCOL0;
}

u16 EHI_MonitorCheckHeadType01() {
    const u16 status = EHI_MonitorCheckProtocol0();
    if (status != 0) {
        return status;
    }
    return g_core.type <= 1 ? 0 : EHI_ERR_MONITOR_TYPE01;
}

u16 EHI_MonitorCheckHeadType23() {
    const u16 status = EHI_MonitorCheckProtocol0();
    if (status != 0) {
        return status;
    }
    return g_core.type == 2 || g_core.type == 3 ? 0 : EHI_ERR_MONITOR_TYPE23;
}

u32 EHI_ModeGet() {
    return g_core.mode;
}
u32 EHI_StateGet() {
    return g_core.state;
}
u32 EHI_HeadTypeGet() {
    return g_core.type;
}
u16 EHI_ProtocolGet() {
    return g_core.protocol;
}
u32 EHI_BaudRateGet() {
    return g_core.baud;
}
void EHI_FirmwareVersionGet(u8* major, u8* minor) {
    *major = g_core.major;
    *minor = g_core.minor;
}
u8 EHI_HeadModelGet() {
    return g_core.model;
}
u8 EHI_Firmware195Get() {
    return g_core.firmware_195;
}
void EHI_FeatureFlagsGet(u8* stroke_in_hdm, u8* image_mode, u8* scorr_by_slot) {
    *stroke_in_hdm = g_core.stroke_in_hdm;
    *image_mode = g_core.image_mode;
    *scorr_by_slot = g_core.scorr_by_slot;
}
u8 EHI_MediaDataBlockVersionGet() {
    return g_core.mdb != nullptr ? g_core.mdb->version : 0;
}
// Zero when no layout is selected. Otherwise it is the entry count times the entry size plus the
// offset of the entries.
u32 EHI_MediaDataBlockSizeGet() {
    return g_core.mdb != nullptr
               ? static_cast<u32>(g_core.mdb->entry_count) * g_core.mdb->entry_size +
                     g_core.mdb->entries_offset
               : 0;
}
u32 EHI_RedirectModeGet() {
    return g_core.redirect_mode;
}
// Only stored here. Nothing in this core reads it besides EHI_RedirectModeGet.
void EHI_RedirectModeSet(u32 mode) {
    g_core.redirect_mode = mode;
}
EhiHeadHandler EHI_HeadHandlerGet() {
    return g_core.head_handler;
}
EhiFaultHandler EHI_FaultHandlerGet() {
    return g_core.fault_handler;
}
EhiSafetyLoopHandler EHI_SafetyLoopHandlerGet() {
    return g_core.safety_handler;
}
EhiRedirectHandler EHI_RedirectHandlerGet() {
    return g_core.redirect_handler;
}
EhiRedirectEventHandler EHI_RedirectEventHandlerGet() {
    return g_core.redirect_event;
}
EhiStatusHandler EHI_WriteLaserHandlerGet() {
    return g_core.write_laser_handler;
}
EhiStatusHandler EHI_StrokeHandlerGet() {
    return g_core.stroke_handler;
}
EhiStatusHandler EHI_FocusHandlerGet() {
    return g_core.focus_handler;
}
