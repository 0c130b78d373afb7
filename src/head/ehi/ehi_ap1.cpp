// Protocol 1 and later: the request writers and the head operations. Every
// operation is one request packet with a 16-bit command code, sent with a
// 30 s time-out; its reader decodes the reply for the caller's completion.
// The operations the head offers only through its console run as console
// sequences (ehi_ap1seq.cpp).

#include <cstring>

#include "framework/prm/prm.h"
#include "framework/sta/sta.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_ap0op.h"
#include "head/ehi/ehi_private.h"
#include "head/zeh/zeh.h"

namespace {

// The time-out in seconds that every request in this file hands to EHITRAN_RequestSend through
// EHIAP1_Send.
constexpr u16 EHIAP1_TIMEOUT_SECONDS = 30;
// Text payloads must be 2 to 127 characters, not counting the terminator. With the terminator
// added to the payload, at most 128 bytes go out.
constexpr u16 EHIAP1_TEXT_MIN = 2;
constexpr u16 EHIAP1_TEXT_MAX = 127;
// Redirect data carries 1 to 128 bytes, one per payload byte.
constexpr u16 EHIAP1_REDIRECT_MAX = 128;
// The STA timer that EHIAP1_LaserModeOffRead stops after a successful mode other than On.
constexpr u32 EHIAP1_STAT_LASER_ON = 14;
// This bounds the registration bits so that the word count, bits divided by 16 and rounded up,
// never exceeds ZEH_REGISTRATION_WORDS.
constexpr u16 EHIAP1_REGISTRATION_BITS_MAX = 16 * ZEH_REGISTRATION_WORDS;

// Command codes.
constexpr u16 EHIAP1_CMD_HEAD_COMMAND = 0x10;
// Each code is the 16-bit command that EHI_PacketInit puts into a request packet.
constexpr u16 EHIAP1_CMD_HEAD_ENVIRONMENT = 0x11;
constexpr u16 EHIAP1_CMD_HEAD_INFO = 0x12;
constexpr u16 EHIAP1_CMD_PLOT_COMMAND = 0x20;
constexpr u16 EHIAP1_CMD_LASER_MODE = 0x22;
constexpr u16 EHIAP1_CMD_LASER_STATE = 0x23;
constexpr u16 EHIAP1_CMD_LASER_INFO = 0x24;
constexpr u16 EHIAP1_CMD_STROKE_INITIATE = 0x25;
constexpr u16 EHIAP1_CMD_STROKE_STATE = 0x26;
constexpr u16 EHIAP1_CMD_STROKE_REQUIRED = 0x27;
constexpr u16 EHIAP1_CMD_FOCUS_MODE = 0x28;
constexpr u16 EHIAP1_CMD_FOCUS_STATE = 0x29;
constexpr u16 EHIAP1_CMD_EDGE_MODE = 0x2A;
constexpr u16 EHIAP1_CMD_EDGE_RESET = 0x2B;
constexpr u16 EHIAP1_CMD_EDGE_INFO = 0x2C;
constexpr u16 EHIAP1_CMD_REGISTRATION = 0x2D;
constexpr u16 EHIAP1_CMD_SWATH_ADJUST = 0x2E;
constexpr u16 EHIAP1_CMD_REDIRECT_MODE = 0x40;
constexpr u16 EHIAP1_CMD_REDIRECT_DATA = 0x41;
constexpr u16 EHIAP1_CMD_SHUTTER = 0x50;
constexpr u16 EHIAP1_CMD_FAULT_STATE = 0x60;
constexpr u16 EHIAP1_CMD_MEDIA_QUERY = 0x70;
constexpr u16 EHIAP1_CMD_MEDIA_SET = 0x71;
constexpr u16 EHIAP1_CMD_PARAMETER_WRITE = 0x80;
constexpr u16 EHIAP1_CMD_PARAMETER_READ = 0x81;
constexpr u16 EHIAP1_CMD_PARAMETER_CONFIG = 0x82;
constexpr u16 EHIAP1_CMD_TEST_DATA_MODE = 0x90;
constexpr u16 EHIAP1_CMD_TEST_DATA_STATE = 0x91;
constexpr u16 EHIAP1_CMD_TEST_DATA_RESET = 0x92;
constexpr u16 EHIAP1_CMD_TEST_CRC_STATE = 0x93;
constexpr u16 EHIAP1_CMD_TEST_CRC_RESET = 0x94;
constexpr u16 EHIAP1_CMD_HEAD_POSITION = 0xA0;
// Sent only when EHI_ProtocolGet reports protocol 3 or later; below that, EHIAP1_FocusLaserMode
// uses the console sequence instead.
constexpr u16 EHIAP1_CMD_FOCUS_LASER = 0xD0;

// The protocols that bring the registration mode, the focus laser command
// and the swath adjustment.
constexpr u16 EHIAP1_PROTOCOL_REGISTRATION = 2;
// Each threshold is compared with "<" against EHI_ProtocolGet. For example, protocol 2 gets the
// registration mode but neither the focus laser command nor the swath adjustment.
constexpr u16 EHIAP1_PROTOCOL_FOCUS_LASER = 3;
constexpr u16 EHIAP1_PROTOCOL_SWATH = 4;

// This is the single send path of the file. The caller's data becomes the reply context, the
// protocol-1 reader is cast to the transport's generic reader type, and the transport's status is
// returned unchanged.
u16 EHIAP1_Send(HeadPacket* packet, uword data, EhiCompletion completion, EhiRsp1Reader reader) {
    return EHITRAN_RequestSend(packet, nullptr, data, completion,
                               reinterpret_cast<EhiReplyReader>(reader), EHIAP1_TIMEOUT_SECONDS);
}

// A null text fails. Otherwise the length comes from strnlen bounded at maximum + 1, so an
// over-long or unterminated text stops one byte past the limit and fails. With limits 2..127, "A"
// gives 1 and fails, and a 200-character text reads as 128 and fails.
bool EHIAP1_TextFits(const char* text, u16 minimum, u16 maximum) {
    if (text == nullptr) {
        return false;
    }
    const std::size_t length = strnlen(text, maximum + 1u);
    return length >= minimum && length <= maximum;
}

// An operation's value travels in a word or a byte: a value that does not
// fit is refused rather than cut into another command.
u16 EHIAP1_Word(u16 code, u32 value, uword user, ZehDone done) {
    // A value above 0xFFFF is refused with EHI_ERR_PARAMETER before any packet is built. For
    // example, 0x10000 is refused rather than sent as 0.
    if (value > 0xFFFF) {
        return EHI_ERR_PARAMETER;
    }
    // EHIAP1_Completion adapts the caller's ZehDone to the transport's completion type, and
    // EHIRSP1_StatusRead decodes the reply.
    return EHIAP1_SendCommandWord(code, static_cast<u16>(value), user, EHIAP1_Completion(done),
                                  EHIRSP1_StatusRead);
}

// This sends a command with no payload and reads only its status.
u16 EHIAP1_Status(u16 code, uword user, ZehDone done) {
    return EHIAP1_SendCommand(code, user, EHIAP1_Completion(done), EHIRSP1_StatusRead);
}

// ---- Operations that keep their arguments until the reply ---------------------------------------

// A successful laser mode other than On stops the laser-on time.
void EHIAP1_LaserModeOffRead(u16 status, const HeadPacket*, uword context, EhiCompletion done) {
    // A failed status leaves the timer running. The completion arrives as an EhiCompletion and is
    // cast back to the ZehDone that EHIAP1_WriteLaserMode wrapped, with the user word as context.
    if (status == 0) {
        STA_TimerStop(EHIAP1_STAT_LASER_ON);
    }
    reinterpret_cast<ZehDone>(done)(status, context);
}

// This record lives from EHIAP1_MediaSet until the reply. It keeps the caller's completion and its
// own copy of the specifier, so the caller's text is not needed after the call.
struct EhiAp1MediaSet {
    uword user;
    ZehDone done;
    char specifier[EHI_SPECIFIER_SIZE];
};

// The head took the media: it is the current media, in slot 0.
void EHIAP1_MediaSetRead(u16 status, const HeadPacket*, uword context, EhiCompletion) {
    // The context is the record that EHIAP1_MediaSet allocated. This reader owns it and frees it
    // on every path.
    EhiAp1MediaSet* record = reinterpret_cast<EhiAp1MediaSet*>(context);
    if (status == 0) {
        char name[EHI_SPECIFIER_SIZE] = {};
        char colour[EHI_SPECIFIER_SIZE] = {};
        u8 image_mode = 0;
        // If the head accepted the media but the stored specifier does not parse, the parse status
        // replaces the head's zero and slot 0 stays unchanged.
        status = EHI_MediaSpecifierParse(record->specifier, name, colour, &image_mode);
        if (status == 0) {
            EHI_MediaSlotSet(0, name, colour, image_mode);
        }
    }
    // The completion and user word are copied out first, because the completion runs after
    // EHIAP0_RecordFree.
    const ZehDone done = record->done;
    const uword user = record->user;
    EHIAP0_RecordFree(record);
    done(status, user);
}

// This record lives from EHIAP1_ParameterRead until the reply. The buffer may be null, and size is
// 2 or 4, the parameter's width.
struct EhiAp1ParameterRead {
    uword user;
    ZehParameterReadDone done;
    u32 id;
    void* buffer;
    u16 size;
};

// The value goes into the caller's buffer in the size asked for; without a
// buffer the completion gets the value itself for the time of the call.
void EHIAP1_ParameterReadRead(u16 status, const HeadPacket* reply, uword context, EhiCompletion) {
    EhiAp1ParameterRead* record = reinterpret_cast<EhiAp1ParameterRead*>(context);
    u32 value = 0;
    if (status == 0) {
        // The value is decoded only when the head reported success, so on any failure it stays 0.
        status = EHIRSP1_ParameterValue(reply, &value);
    }
    u16 word = static_cast<u16>(value);
    // Size 4 delivers the whole u32, and size 2 delivers its low 16 bits. For example, 0x00012345
    // gives 0x2345.
    const void* source = record->size == 4 ? static_cast<const void*>(&value) : &word;
    // The result stays null on any failure, so the completion then receives no value pointer.
    const void* result = nullptr;
    if (status == 0) {
        if (record->buffer != nullptr) {
            std::memcpy(record->buffer, source, record->size);
            result = record->buffer;
        } else {
            // This points at a local of this function, so the completion may use it only during
            // the call.
            result = source;
        }
    }
    // The whole record is copied before it is freed, so that done, user, id and size stay readable
    // for the completion.
    const EhiAp1ParameterRead taken = *record;
    EHIAP0_RecordFree(record);
    taken.done(status, taken.user, taken.id, result, taken.size);
}

// The id must lie inside the parameter table and the size must equal that id's width. For example,
// asking for 4 bytes of a 2-byte parameter is refused.
bool EHIAP1_ParameterFits(u32 id, u16 size) {
    return id < ZEH_PARAM_COUNT && size == ZEH_ParameterWidth(id);
}

} // namespace

// The redirection mode is reset to 0 on every call. The sequence setup that follows does its work
// only on the first call.
void EHIAP1_Initialize() {
    EHI_RedirectModeSet(0);
    EHIAP1_SequencesInitialize();
}

// This is the public entry to the file's send path, using the same 30 s time-out for packets built
// by other modules.
u16 EHIAP1_RequestSend(HeadPacket* packet, uword context, EhiCompletion completion,
                       EhiRsp1Reader reader) {
    return EHIAP1_Send(packet, context, completion, reader);
}

// ---- Writers ------------------------------------------------------------------------------------

u16 EHIAP1_SendCommand(u16 code, uword data, EhiCompletion completion, EhiRsp1Reader reader) {
    // EHI_PacketInit supplies a new packet for the code. This writer sends it with no payload,
    // while the other writers set payload bytes and the length before sending.
    HeadPacket* packet = nullptr;
    EHI_PacketInit(&packet, code);
    return EHIAP1_Send(packet, data, completion, reader);
}

u16 EHIAP1_SendCommandByte(u16 code, u8 value, uword data, EhiCompletion completion,
                           EhiRsp1Reader reader) {
    HeadPacket* packet = nullptr;
    EHI_PacketInit(&packet, code);
    // The value is payload byte 0 and the length is 1.
    EHI_PayloadByteSet(packet, 0, value);
    EHI_PayloadLengthSet(packet, 1);
    return EHIAP1_Send(packet, data, completion, reader);
}

u16 EHIAP1_SendCommandWord(u16 code, u16 value, uword data, EhiCompletion completion,
                           EhiRsp1Reader reader) {
    HeadPacket* packet = nullptr;
    EHI_PacketInit(&packet, code);
    // The word sits at payload offset 0 and the length is 2; its byte order is whatever
    // EHI_PayloadWordSet writes.
    EHI_PayloadWordSet(packet, 0, value);
    EHI_PayloadLengthSet(packet, 2);
    return EHIAP1_Send(packet, data, completion, reader);
}

u16 EHIAP1_SendCommandString(u16 code, const char* text, uword data, EhiCompletion completion,
                             EhiRsp1Reader reader) {
    // The text is checked before a packet is taken, so a refused text builds nothing.
    if (!EHIAP1_TextFits(text, EHIAP1_TEXT_MIN, EHIAP1_TEXT_MAX)) {
        return EHI_ERR_PARAMETER;
    }
    HeadPacket* packet = nullptr;
    EHI_PacketInit(&packet, code);
    EHI_PayloadStringSet(packet, 0, text);
    // The length includes the terminating zero, so "ABC" sends 4 bytes.
    EHI_PayloadLengthSet(packet, static_cast<u16>(std::strlen(text) + 1));
    return EHIAP1_Send(packet, data, completion, reader);
}

u16 EHIAP1_SendRedirectData(const char* bytes, u16 count, uword data, ZehDone done) {
    // A count of 0 or more than 128 is refused. The bytes are copied one by one, so the data may
    // contain zeros and needs no terminator.
    if (bytes == nullptr || count < 1 || count > EHIAP1_REDIRECT_MAX) {
        return EHI_ERR_PARAMETER;
    }
    HeadPacket* packet = nullptr;
    EHI_PacketInit(&packet, EHIAP1_CMD_REDIRECT_DATA);
    for (u16 i = 0; i < count; ++i) {
        EHI_PayloadByteSet(packet, i, static_cast<u8>(bytes[i]));
    }
    EHI_PayloadLengthSet(packet, count);
    return EHIAP1_Send(packet, data, EHIAP1_Completion(done), EHIRSP1_StatusRead);
}

u16 EHIAP1_SendShutter(u16 shutter, u16 control, uword data, ZehDone done) {
    HeadPacket* packet = nullptr;
    EHI_PacketInit(&packet, EHIAP1_CMD_SHUTTER);
    // The shutter goes at offset 0, the control at offset 2, and the length is 4.
    EHI_PayloadWordSet(packet, 0, shutter);
    EHI_PayloadWordSet(packet, 2, control);
    EHI_PayloadLengthSet(packet, 4);
    return EHIAP1_Send(packet, data, EHIAP1_Completion(done), EHIRSP1_StatusRead);
}

u16 EHIAP1_SendParameterWrite(u16 id, u32 value, u16 size, uword data, ZehDone done) {
    // The payload is the 2-byte id followed by the value, so the length is 4 or 6. Any other size
    // is refused.
    if (size != 2 && size != 4) {
        return EHI_ERR_PARAMETER;
    }
    HeadPacket* packet = nullptr;
    EHI_PacketInit(&packet, EHIAP1_CMD_PARAMETER_WRITE);
    EHI_PayloadWordSet(packet, 0, id);
    if (size == 2) {
        // A 2-byte write sends only the low 16 bits of value.
        EHI_PayloadWordSet(packet, 2, static_cast<u16>(value));
    } else {
        EHI_PayloadLongSet(packet, 2, value);
    }
    EHI_PayloadLengthSet(packet, static_cast<u16>(2 + size));
    return EHIAP1_Send(packet, data, EHIAP1_Completion(done), EHIRSP1_StatusRead);
}

u16 EHIAP1_SendParameterRead(u16 id, u16 size, uword data, EhiCompletion completion,
                             EhiRsp1Reader reader) {
    if (size != 2 && size != 4) {
        return EHI_ERR_PARAMETER;
    }
    HeadPacket* packet = nullptr;
    EHI_PacketInit(&packet, EHIAP1_CMD_PARAMETER_READ);
    EHI_PayloadWordSet(packet, 0, id);
    // The read sends the id at offset 0 and the width asked for at offset 2.
    EHI_PayloadWordSet(packet, 2, size);
    EHI_PayloadLengthSet(packet, 4);
    return EHIAP1_Send(packet, data, completion, reader);
}

u16 EHIAP1_SendRegistration(u8 mode, u8 bits, const u16* words, uword data, ZehDone done) {
    // Word count examples: 0 bits gives 0 words (words may then be null), 1 to 16 bits give 1, and
    // 17 bits give 2. The length is 2 header bytes plus 2 per word, so 17 bits send 6 bytes.
    const u16 count = static_cast<u16>((bits + 15) / 16);
    if (count > 0 && words == nullptr) {
        return EHI_ERR_PARAMETER;
    }
    HeadPacket* packet = nullptr;
    EHI_PacketInit(&packet, EHIAP1_CMD_REGISTRATION);
    // The mode is byte 0, the bit count is byte 1, and the pixel words start at offset 2.
    EHI_PayloadByteSet(packet, 0, mode);
    EHI_PayloadByteSet(packet, 1, bits);
    for (u16 i = 0; i < count; ++i) {
        EHI_PayloadWordSet(packet, static_cast<u16>(2 + 2 * i), words[i]);
    }
    EHI_PayloadLengthSet(packet, static_cast<u16>(2 + 2 * count));
    return EHIAP1_Send(packet, data, EHIAP1_Completion(done), EHIRSP1_StatusRead);
}

// ---- Operations ---------------------------------------------------------------------------------

u16 EHIAP1_HeadCommand(u32 command, uword user, ZehDone done) {
    // The command must fit in a word, and its reply carries only a status.
    return EHIAP1_Word(EHIAP1_CMD_HEAD_COMMAND, command, user, done);
}

u16 EHIAP1_HeadEnvironment(uword user, ZehHeadEnvironmentDone done) {
    // EHIRSP1_ReadEnvironment decodes the reply for the environment completion.
    return EHIAP1_SendCommand(EHIAP1_CMD_HEAD_ENVIRONMENT, user, EHIAP1_Completion(done),
                              EHIRSP1_ReadEnvironment);
}

u16 EHIAP1_HeadInfo(uword user, ZehHeadInfoDone done) {
    // EHIRSP1_ReadHeadInfo decodes the reply for the head info completion.
    return EHIAP1_SendCommand(EHIAP1_CMD_HEAD_INFO, user, EHIAP1_Completion(done),
                              EHIRSP1_ReadHeadInfo);
}

u16 EHIAP1_PlotCommand(u32 command, uword user, ZehDone done) {
    return EHIAP1_Word(EHIAP1_CMD_PLOT_COMMAND, command, user, done);
}

// The reader is picked by the mode, so nothing but the caller's own words
// waits for the reply.
u16 EHIAP1_WriteLaserMode(u32 mode, uword user, ZehDone done) {
    // The mode is checked here rather than through EHIAP1_Word, because the reader chosen below
    // depends on the mode.
    if (mode > 0xFFFF) {
        return EHI_ERR_PARAMETER;
    }
    // Only ZEH_LASER_ON uses the plain status reader. Every other mode gets
    // EHIAP1_LaserModeOffRead.
    return EHIAP1_SendCommandWord(
        EHIAP1_CMD_LASER_MODE, static_cast<u16>(mode), user, EHIAP1_Completion(done),
        mode == ZEH_LASER_ON ? EHIRSP1_StatusRead : EHIAP1_LaserModeOffRead);
}

u16 EHIAP1_WriteLaserState(uword user, ZehDone done) {
    return EHIAP1_Status(EHIAP1_CMD_LASER_STATE, user, done);
}

u16 EHIAP1_WriteLaserInfo(uword user, ZehWriteLaserInfoDone done) {
    // EHIRSP1_ReadLaserInfo decodes the reply for the laser info completion.
    return EHIAP1_SendCommand(EHIAP1_CMD_LASER_INFO, user, EHIAP1_Completion(done),
                              EHIRSP1_ReadLaserInfo);
}

u16 EHIAP1_StrokeCalInitiate(uword user, ZehDone done) {
    return EHIAP1_Status(EHIAP1_CMD_STROKE_INITIATE, user, done);
}

u16 EHIAP1_StrokeCalState(uword user, ZehDone done) {
    return EHIAP1_Status(EHIAP1_CMD_STROKE_STATE, user, done);
}

// The head's stroke calibration interval in minutes goes with the question.
u16 EHIAP1_StrokeCalRequired(uword user, ZehFlagDone done) {
    u16 minutes = 0;
    // The interval is read from the EHI_KEY_TSTK parameter. If it cannot be read, that status is
    // returned and nothing is sent. The reply's flag is decoded by EHIRSP1_ReadFlag.
    const u16 status = PRM_ParameterGet(EHI_KEY_TSTK, &minutes, sizeof minutes);
    if (status != 0) {
        return status;
    }
    return EHIAP1_SendCommandWord(EHIAP1_CMD_STROKE_REQUIRED, minutes, user,
                                  EHIAP1_Completion(done), EHIRSP1_ReadFlag);
}

u16 EHIAP1_FocusMode(u32 mode, uword user, ZehDone done) {
    return EHIAP1_Word(EHIAP1_CMD_FOCUS_MODE, mode, user, done);
}

// From protocol 3 the focus laser has a command of its own; before, it is
// switched through the head's console.
u16 EHIAP1_FocusLaserMode(u32 mode, uword user, ZehDone done) {
    // Below protocol 3, the console sequence accepts only ZEH_FOCUS_LASER_ON or
    // ZEH_FOCUS_LASER_OFF. From protocol 3, any mode up to 0xFF goes as one byte.
    if (EHI_ProtocolGet() < EHIAP1_PROTOCOL_FOCUS_LASER) {
        return EHIAP1_FocusLaserSequence(mode, user, done);
    }
    if (mode > 0xFF) {
        return EHI_ERR_PARAMETER;
    }
    return EHIAP1_SendCommandByte(EHIAP1_CMD_FOCUS_LASER, static_cast<u8>(mode), user,
                                  EHIAP1_Completion(done), EHIRSP1_StatusRead);
}

u16 EHIAP1_FocusState(uword user, ZehDone done) {
    return EHIAP1_Status(EHIAP1_CMD_FOCUS_STATE, user, done);
}

u16 EHIAP1_EdgeMode(u32 mode, uword user, ZehDone done) {
    return EHIAP1_Word(EHIAP1_CMD_EDGE_MODE, mode, user, done);
}

u16 EHIAP1_EdgeReset(uword user, ZehDone done) {
    return EHIAP1_Status(EHIAP1_CMD_EDGE_RESET, user, done);
}

u16 EHIAP1_EdgeInfo(uword user, ZehEdgeInfoDone done) {
    return EHIAP1_SendCommand(EHIAP1_CMD_EDGE_INFO, user, EHIAP1_Completion(done),
                              EHIRSP1_ReadEdgeInfo);
}

u16 EHIAP1_SwathAdjustment(u16 skipped, uword user, ZehDone done) {
    // Before protocol 4, EHI_ERR_NOT_SUPPORTED is returned and nothing is sent. A u16 count always
    // passes EHIAP1_Word's range check.
    if (EHI_ProtocolGet() < EHIAP1_PROTOCOL_SWATH) {
        return EHI_ERR_NOT_SUPPORTED;
    }
    return EHIAP1_Word(EHIAP1_CMD_SWATH_ADJUST, skipped, user, done);
}

// A pattern holds at most 15 pixel words.
u16 EHIAP1_RegistrationMode(u8 mode, u8 bits, const u16* pixels, uword user, ZehDone done) {
    // The protocol is checked first, so below protocol 2 even an over-long pattern gets
    // EHI_ERR_NOT_SUPPORTED.
    if (EHI_ProtocolGet() < EHIAP1_PROTOCOL_REGISTRATION) {
        return EHI_ERR_NOT_SUPPORTED;
    }
    // Above this limit, the pixel words would run past the ZEH_REGISTRATION_WORDS the head takes.
    if (bits > EHIAP1_REGISTRATION_BITS_MAX) {
        return EHI_ERR_PARAMETER;
    }
    return EHIAP1_SendRegistration(mode, bits, pixels, user, done);
}

u16 EHIAP1_RedirectMode(u32 mode, uword user, ZehDone done) {
    return EHIAP1_Word(EHIAP1_CMD_REDIRECT_MODE, mode, user, done);
}

u16 EHIAP1_RedirectReceive(const char* text, u16 length, uword user, ZehDone done) {
    // The 1 to 128 byte limit on length is enforced by EHIAP1_SendRedirectData.
    return EHIAP1_SendRedirectData(text, length, user, done);
}

u16 EHIAP1_ShutterControl(u32 type, u32 control, uword user, ZehDone done) {
    // Both values must fit in a word. If either is too large, the whole call is refused and
    // nothing is sent.
    if (type > 0xFFFF || control > 0xFFFF) {
        return EHI_ERR_PARAMETER;
    }
    return EHIAP1_SendShutter(static_cast<u16>(type), static_cast<u16>(control), user, done);
}

u16 EHIAP1_FaultState(uword user, ZehDone done) {
    return EHIAP1_Status(EHIAP1_CMD_FAULT_STATE, user, done);
}

u16 EHIAP1_MediaQuery(const char* specifier, uword user, ZehDone done) {
    // The specifier's 2..127 length check happens in EHIAP1_SendCommandString. Its reply carries
    // only a status.
    return EHIAP1_SendCommandString(EHIAP1_CMD_MEDIA_QUERY, specifier, user,
                                    EHIAP1_Completion(done), EHIRSP1_StatusRead);
}

u16 EHIAP1_MediaSet(const char* specifier, uword user, ZehDone done) {
    // The specifier is checked before the record is allocated, so a refused specifier allocates
    // nothing.
    if (!EHIAP1_TextFits(specifier, EHIAP1_TEXT_MIN, EHIAP1_TEXT_MAX)) {
        return EHI_ERR_PARAMETER;
    }
    EhiAp1MediaSet* record = EHIAP0_RecordNew<EhiAp1MediaSet>();
    record->user = user;
    record->done = done;
    // The copy is what EHIAP1_MediaSetRead parses later. At most EHI_SPECIFIER_SIZE - 1 characters
    // are taken.
    std::strncpy(record->specifier, specifier, sizeof record->specifier - 1);
    const u16 status =
        EHIAP1_SendCommandString(EHIAP1_CMD_MEDIA_SET, specifier, reinterpret_cast<uword>(record),
                                 nullptr, EHIAP1_MediaSetRead);
    // When the send fails, the record is freed here and the status is returned. Otherwise
    // EHIAP1_MediaSetRead frees it.
    if (status != 0) {
        EHIAP0_RecordFree(record);
    }
    return status;
}

// The head has no command for a given slot.
u16 EHIAP1_MediaSlotSet(u8, const char* specifier, uword, ZehDone) {
    // A bad specifier still returns EHI_ERR_PARAMETER rather than EHI_ERR_NOT_SUPPORTED. The slot,
    // user word and completion are unused, and nothing is sent.
    if (!EHIAP1_TextFits(specifier, EHIAP1_TEXT_MIN, EHIAP1_TEXT_MAX)) {
        return EHI_ERR_PARAMETER;
    }
    return EHI_ERR_NOT_SUPPORTED;
}

// Every id has its width: a value of another size is refused before a byte
// of it is read.
u16 EHIAP1_ParameterWrite(u32 id, const void* value, u16 size, uword user, ZehDone done) {
    if (value == nullptr || !EHIAP1_ParameterFits(id, size)) {
        return EHI_ERR_PARAMETER;
    }
    // The value is copied out with memcpy, so the caller's pointer need not be aligned, and a
    // 2-byte value is widened to 32 bits.
    u32 number = 0;
    if (size == 2) {
        u16 word = 0;
        std::memcpy(&word, value, 2);
        number = word;
    } else {
        std::memcpy(&number, value, 4);
    }
    return EHIAP1_SendParameterWrite(static_cast<u16>(id), number, size, user, done);
}

u16 EHIAP1_ParameterRead(u32 id, void* value, u16 size, uword user, ZehParameterReadDone done) {
    if (!EHIAP1_ParameterFits(id, size)) {
        return EHI_ERR_PARAMETER;
    }
    EhiAp1ParameterRead* record = EHIAP0_RecordNew<EhiAp1ParameterRead>();
    *record = {user, done, id, value, size};
    const u16 status =
        EHIAP1_SendParameterRead(static_cast<u16>(id), size, reinterpret_cast<uword>(record),
                                 nullptr, EHIAP1_ParameterReadRead);
    // As for media set, a failed send frees the record here, and otherwise the reader frees it.
    if (status != 0) {
        EHIAP0_RecordFree(record);
    }
    return status;
}

u16 EHIAP1_ParameterConfig(uword user, ZehDone done) {
    // A payload-free command whose reply carries only a status.
    return EHIAP1_Status(EHIAP1_CMD_PARAMETER_CONFIG, user, done);
}

u16 EHIAP1_TestDataMode(u32 mode, uword user, ZehDone done) {
    return EHIAP1_Word(EHIAP1_CMD_TEST_DATA_MODE, mode, user, done);
}

u16 EHIAP1_TestDataState(uword user, ZehTestDataStateDone done) {
    // EHIRSP1_ReadTestDataState decodes the reply for the test data state completion.
    return EHIAP1_SendCommand(EHIAP1_CMD_TEST_DATA_STATE, user, EHIAP1_Completion(done),
                              EHIRSP1_ReadTestDataState);
}

u16 EHIAP1_TestDataReset(uword user, ZehDone done) {
    return EHIAP1_Status(EHIAP1_CMD_TEST_DATA_RESET, user, done);
}

u16 EHIAP1_TestCRCState(uword user, ZehValueDone done) {
    // The reply's word value is decoded by EHIRSP1_ReadWordValue for the value completion.
    return EHIAP1_SendCommand(EHIAP1_CMD_TEST_CRC_STATE, user, EHIAP1_Completion(done),
                              EHIRSP1_ReadWordValue);
}

u16 EHIAP1_TestCRCReset(u8 mask, uword user, ZehDone done) {
    // The mask goes as a single payload byte.
    return EHIAP1_SendCommandByte(EHIAP1_CMD_TEST_CRC_RESET, mask, user, EHIAP1_Completion(done),
                                  EHIRSP1_StatusRead);
}

u16 EHIAP1_SetupHeadPosition(u32 mode, uword user, ZehHeadPositionDone done) {
    // The mode must fit in a word. The reply is decoded by EHIRSP1_ReadHeadPosition.
    if (mode > 0xFFFF) {
        return EHI_ERR_PARAMETER;
    }
    return EHIAP1_SendCommandWord(EHIAP1_CMD_HEAD_POSITION, static_cast<u16>(mode), user,
                                  EHIAP1_Completion(done), EHIRSP1_ReadHeadPosition);
}

// ---- Not offered by protocol 1 ------------------------------------------------------------------
// The head keeps its media data blocks and usage log itself; the request
// dispatch does not route these here.

u16 EHIAP1_MediaDataBlockRead(u8, uword, ZehMediaBlockDone) {
    // Each operation from here on ignores its arguments, sends nothing and does not call its
    // completion; it only returns EHI_ERR_NOT_SUPPORTED.
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_MediaDataBlockWrite(u8, const char*, const u8*, u16, uword, ZehDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

u16 EHIAP1_MediaDataBlockUpdateRequired(u8, uword, ZehFlagDone) {
    return EHI_ERR_NOT_SUPPORTED;
}

// The log operations behave the same way: no packet is sent and the completion is never called.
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
