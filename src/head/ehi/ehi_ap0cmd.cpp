// Protocol-0 commands: the writers that build each command packet (header
// {0x00, code}, then big-endian fields) and hand it to the transporter with
// the command's reply reader and time-out.

#include "head/ehi/ehi.h"
#include "head/ehi/ehi_private.h"

namespace {

// Default time-out for writers that pass none; each longer one below goes only to the commands
// named beside it, as the timeout_seconds argument of EHIAP0_RequestSendTimed.
constexpr u16 EHIAP0_TIMEOUT = 30;
constexpr u16 EHIAP0_TIMEOUT_MODE = 120;      // laser, focus and beam-pointing modes
constexpr u16 EHIAP0_TIMEOUT_STROKE = 180;    // stroke calibration
constexpr u16 EHIAP0_TIMEOUT_REFLECT = 240;   // focus calibration by reflectivity
constexpr u16 EHIAP0_TIMEOUT_SELF_TEST = 900; // laser self-test
// Largest text length EHIAP0_SendRedirectData accepts; with the header, a full packet has a packet
// length of 130.
constexpr u16 EHIAP0_REDIRECT_MAX = 128;

// Command codes, written into header byte 1 by EHIAP0_PacketNew.
constexpr u8 EHIAP0_CMD_LASER_SELF_TEST = 0x27;
constexpr u8 EHIAP0_CMD_LASER_MODE = 0x29;
constexpr u8 EHIAP0_CMD_FOCUS_MODE = 0x2B;
constexpr u8 EHIAP0_CMD_BP_MODE = 0x34;
constexpr u8 EHIAP0_CMD_SPOT_MODE = 0x3B;
constexpr u8 EHIAP0_CMD_SLOT_SCORR_WRITE = 0x3D;
constexpr u8 EHIAP0_CMD_LVD_REGISTER = 0x3E;
constexpr u8 EHIAP0_CMD_PIXEL_OFFSET = 0x3F;
constexpr u8 EHIAP0_CMD_STROKE_CAL = 0x40;
constexpr u8 EHIAP0_CMD_STROKE_WRITE = 0x41;
constexpr u8 EHIAP0_CMD_DATA_READ = 0x43;
constexpr u8 EHIAP0_CMD_DATA_WRITE = 0x44;
constexpr u8 EHIAP0_CMD_NVS_CONTROL = 0x45;
constexpr u8 EHIAP0_CMD_SCORR_WRITE = 0x46;
constexpr u8 EHIAP0_CMD_SCORR_READ = 0x47;
constexpr u8 EHIAP0_CMD_SYSTEM_CONFIG = 0x49;
constexpr u8 EHIAP0_CMD_MEDIA_SELECT = 0x50;
constexpr u8 EHIAP0_CMD_STATS_SET = 0x51;
constexpr u8 EHIAP0_CMD_STATUS_MASK = 0x52;
constexpr u8 EHIAP0_CMD_FOCUS_CAL_REFLECT = 0x5B;
constexpr u8 EHIAP0_CMD_DEBUG_QUERY = 0x61;
constexpr u8 EHIAP0_CMD_LENS_POSITION = 0x67;
constexpr u8 EHIAP0_CMD_REDIRECT_DATA = 0x6A;
constexpr u8 EHIAP0_CMD_PARAMETER_WRITE = 0x78;
constexpr u8 EHIAP0_CMD_PARAMETER_READ = 0x79;
constexpr u8 EHIAP0_CMD_SLOT_SCORR_READ = 0x83;

// The SCORR commands address the table of the current medium with 1, and
// every table entry as a 2-byte value.
constexpr u8 EHIAP0_SCORR_CURRENT = 1;
constexpr u8 EHIAP0_SCORR_ENTRY_SIZE = 2;

// A command packet filled field by field from data offset 0.
struct EhiAp0Builder {
    HeadPacket* packet;
    // The next free payload offset. Each field writer puts its value here and moves past it, and
    // EHIAP0_Send takes it as the payload length: a byte then a word leave it at 3, so the packet
    // length becomes 5.
    u16 at;
};

// Starts at payload offset 0 on a new command packet that already holds the code.
EhiAp0Builder EHIAP0_Begin(u8 code) {
    EhiAp0Builder b = {nullptr, 0};
    EHIAP0_PacketNew(&b.packet, code);
    return b;
}

void EHIAP0_Byte(EhiAp0Builder& b, u8 value) {
    EHIAP0_PayloadByteSet(b.packet, b.at, value);
    b.at = static_cast<u16>(b.at + 1);
}

void EHIAP0_Word(EhiAp0Builder& b, u16 value) {
    EHIAP0_PayloadWordSet(b.packet, b.at, value);
    b.at = static_cast<u16>(b.at + 2);
}

void EHIAP0_Long(EhiAp0Builder& b, u32 value) {
    EHIAP0_PayloadLongSet(b.packet, b.at, value);
    b.at = static_cast<u16>(b.at + 4);
}

u16 EHIAP0_Send(EhiAp0Builder& b, uword context, EhiCompletion done, EhiRsp0Reader reader,
                u16 timeout = EHIAP0_TIMEOUT) {
    // Needed because EHIAP0_PacketNew left the payload length at 0; without it the written fields
    // would not count as part of the packet. The result is the transporter's send status.
    EHIAP0_PayloadLengthSet(b.packet, b.at);
    return EHIAP0_RequestSendTimed(b.packet, context, done, reader, timeout);
}

} // namespace

u16 EHIAP0_RequestSend(HeadPacket* packet, uword context, EhiCompletion completion,
                       EhiRsp0Reader reader) {
    return EHIAP0_RequestSendTimed(packet, context, completion, reader, EHIAP0_TIMEOUT);
}

u16 EHIAP0_RequestSendTimed(HeadPacket* packet, uword context, EhiCompletion completion,
                            EhiRsp0Reader reader, u16 timeout_seconds) {
    // Every protocol-0 send ends here; the reader is cast to the transporter's generic reader type
    // and the second argument is always nullptr.
    return EHITRAN_RequestSend(packet, nullptr, context, completion,
                               reinterpret_cast<EhiReplyReader>(reader), timeout_seconds);
}

// ---- Generic writers ----------------------------------------------------------------------------

u16 EHIAP0_SendCommand(u8 code, uword context, EhiCompletion done, EhiRsp0Reader reader) {
    // The generic writers send a header-only packet, or one holding a single byte, word or long,
    // with the default time-out.
    EhiAp0Builder b = EHIAP0_Begin(code);
    return EHIAP0_Send(b, context, done, reader);
}

u16 EHIAP0_SendCommandByte(u8 code, u8 value, uword context, EhiCompletion done,
                           EhiRsp0Reader reader) {
    EhiAp0Builder b = EHIAP0_Begin(code);
    EHIAP0_Byte(b, value);
    return EHIAP0_Send(b, context, done, reader);
}

u16 EHIAP0_SendCommandWord(u8 code, u16 value, uword context, EhiCompletion done,
                           EhiRsp0Reader reader) {
    EhiAp0Builder b = EHIAP0_Begin(code);
    EHIAP0_Word(b, value);
    return EHIAP0_Send(b, context, done, reader);
}

u16 EHIAP0_SendCommandLong(u8 code, u32 value, uword context, EhiCompletion done,
                           EhiRsp0Reader reader) {
    EhiAp0Builder b = EHIAP0_Begin(code);
    EHIAP0_Long(b, value);
    return EHIAP0_Send(b, context, done, reader);
}

// ---- Writers of one command each ----------------------------------------------------------------

u16 EHIAP0_SendLaserSelfTest(uword context, EhiRsp0WordDone done) {
    // No payload; the reply is read as one word, and the self-test gets the longest time-out.
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_LASER_SELF_TEST);
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_ReadWord,
                       EHIAP0_TIMEOUT_SELF_TEST);
}

u16 EHIAP0_SendLaserMode(u8 mode, u16 power, uword context, EhiRsp0LaserModeDone done) {
    // A 3-byte payload: mode at offset 0, power at offset 1.
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_LASER_MODE);
    EHIAP0_Byte(b, mode);
    EHIAP0_Word(b, power);
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_ReadLaserMode,
                       EHIAP0_TIMEOUT_MODE);
}

// Parameter 5 goes twice: once in whole thousandths (the u16) and once as it is.
u16 EHIAP0_SendFocusMode(u8 focus, u32 parameter5, u32 parameter4, uword context,
                         EhiRsp0TwoWordsDone done) {
    // An 11-byte payload: focus, the thousandths word, then parameter4 and parameter5 as longs, so
    // the longs go in the opposite order to the arguments. With parameter5 150000 the word is 150;
    // 150999 also gives 150, since the division truncates.
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_FOCUS_MODE);
    EHIAP0_Byte(b, focus);
    EHIAP0_Word(b, static_cast<u16>(parameter5 / 1000));
    EHIAP0_Long(b, parameter4);
    EHIAP0_Long(b, parameter5);
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_ReadTwoWords,
                       EHIAP0_TIMEOUT_MODE);
}

u16 EHIAP0_SendBpMode(u8 mode, uword context, EhiRsp0StatusDone done) {
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_BP_MODE);
    EHIAP0_Byte(b, mode);
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_StatusRead,
                       EHIAP0_TIMEOUT_MODE);
}

u16 EHIAP0_SendSpotMode(u8 mode, uword context, EhiRsp0StatusDone done) {
    // Unlike the laser, focus and beam-pointing modes, spot mode keeps the default time-out.
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_SPOT_MODE);
    EHIAP0_Byte(b, mode);
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_StatusRead);
}

u16 EHIAP0_SendStatusQuery(u8 lvd_register, u16 value, uword context, EhiRsp0ByteWordDone done) {
    // The register byte, then a 16-bit value; the reply is read as a byte and a word.
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_LVD_REGISTER);
    EHIAP0_Byte(b, lvd_register);
    EHIAP0_Word(b, value);
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_ReadByteWord);
}

u16 EHIAP0_SendPixelOffset(u8 offset, u8 width, uword context, EhiRsp0StatusDone done) {
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_PIXEL_OFFSET);
    EHIAP0_Byte(b, offset);
    EHIAP0_Byte(b, width);
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_StatusRead);
}

u16 EHIAP0_SendStrokeCal(u32 parameter4, u32 parameter8, uword context, EhiRsp0TwoWordsDone done) {
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_STROKE_CAL);
    // A zero byte leads the two longs, for a 9-byte payload.
    EHIAP0_Byte(b, 0);
    EHIAP0_Long(b, parameter4);
    EHIAP0_Long(b, parameter8);
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_ReadTwoWords,
                       EHIAP0_TIMEOUT_STROKE);
}

u16 EHIAP0_SendStrokeWrite(u8 pair, u16 value, uword context, EhiRsp0StatusDone done) {
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_STROKE_WRITE);
    EHIAP0_Byte(b, pair);
    EHIAP0_Word(b, value);
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_StatusRead);
}

u16 EHIAP0_SendDataRead(u8 group, u8 area, u8 record, u8 count, u16 offset, uword context,
                        EhiRsp0NvsDone done) {
    // Only the even counts from 2 to 12 pass (2, 4, 6, 8, 10, 12); a refused count returns before
    // any packet is made.
    if (count == 0 || count > 12 || count % 2 != 0) {
        return EHI_ERR_PARAMETER;
    }
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_DATA_READ);
    EHIAP0_Byte(b, group);
    EHIAP0_Byte(b, area);
    EHIAP0_Byte(b, record);
    EHIAP0_Byte(b, count);
    // The offset word follows the four bytes, for a 6-byte payload.
    EHIAP0_Word(b, offset);
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_ReadNvsData);
}

u16 EHIAP0_SendDataWrite(u8 group, u8 area, u8 record, u16 offset, u32 value, u16 size,
                         uword context, EhiRsp0StatusDone done) {
    // Size picks the width of the value field; any other size is refused before a packet is made.
    if (size != 2 && size != 4) {
        return EHI_ERR_PARAMETER;
    }
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_DATA_WRITE);
    EHIAP0_Byte(b, group);
    EHIAP0_Byte(b, area);
    EHIAP0_Byte(b, record);
    EHIAP0_Word(b, offset);
    // With size 2 only the low 16 bits of value go: 0x12345 is sent as 0x2345 in a 7-byte payload;
    // size 4 makes the payload 9 bytes.
    if (size == 2) {
        EHIAP0_Word(b, static_cast<u16>(value));
    } else {
        EHIAP0_Long(b, value);
    }
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_StatusRead);
}

u16 EHIAP0_SendNvsControl(u8 group, u8 area, uword context, EhiRsp0StatusDone done) {
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_NVS_CONTROL);
    EHIAP0_Byte(b, group);
    EHIAP0_Byte(b, area);
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_StatusRead);
}

u16 EHIAP0_SendScorrWrite(u8 pair, u16 value, uword context, EhiRsp0StatusDone done) {
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_SCORR_WRITE);
    // The current-table marker takes the place that the slot writers give to the slot number.
    EHIAP0_Byte(b, EHIAP0_SCORR_CURRENT);
    EHIAP0_Byte(b, pair);
    // The entry size is always 2, matching the one word that follows; the payload is 5 bytes.
    EHIAP0_Byte(b, EHIAP0_SCORR_ENTRY_SIZE);
    EHIAP0_Word(b, value);
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_StatusRead);
}

u16 EHIAP0_SendSlotScorrWrite(u8 slot, u8 pair, u16 value, uword context, EhiRsp0StatusDone done) {
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_SLOT_SCORR_WRITE);
    EHIAP0_Byte(b, slot);
    EHIAP0_Byte(b, pair);
    EHIAP0_Byte(b, EHIAP0_SCORR_ENTRY_SIZE);
    EHIAP0_Word(b, value);
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_StatusRead);
}

u16 EHIAP0_SendScorrRead(u8 pair, uword context, EhiRsp0WordDone done) {
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_SCORR_READ);
    // The read form stops after the entry size; the entry comes back as the reply word.
    EHIAP0_Byte(b, EHIAP0_SCORR_CURRENT);
    EHIAP0_Byte(b, pair);
    EHIAP0_Byte(b, EHIAP0_SCORR_ENTRY_SIZE);
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_ReadWord);
}

u16 EHIAP0_SendSlotScorrRead(u8 slot, u8 pair, uword context, EhiRsp0WordDone done) {
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_SLOT_SCORR_READ);
    EHIAP0_Byte(b, slot);
    EHIAP0_Byte(b, pair);
    EHIAP0_Byte(b, EHIAP0_SCORR_ENTRY_SIZE);
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_ReadWord);
}

u16 EHIAP0_SendSystemConfig(u8 p12, u8 p13, u8 p15, u8 p14, u8 p17, u16 p18, uword context,
                            EhiRsp0StatusDone done) {
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_SYSTEM_CONFIG);
    EHIAP0_Byte(b, p12);
    EHIAP0_Byte(b, p13);
    // p15 goes before p14 in the packet, unlike their numbering.
    EHIAP0_Byte(b, p15);
    EHIAP0_Byte(b, p14);
    EHIAP0_Byte(b, p17);
    EHIAP0_Word(b, p18);
    // A zero byte ends the payload at 8 bytes.
    EHIAP0_Byte(b, 0);
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_StatusRead);
}

u16 EHIAP0_SendMediaSelect(u8 slot, u16 p3, u16 p10, u16 p11, u8 zero, uword context,
                           EhiRsp0StatusDone done) {
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_MEDIA_SELECT);
    EHIAP0_Byte(b, slot);
    EHIAP0_Word(b, p3);
    EHIAP0_Word(b, p10);
    EHIAP0_Word(b, p11);
    // The caller's byte comes before four zero bytes written as one long, for a 12-byte payload.
    EHIAP0_Byte(b, zero);
    EHIAP0_Long(b, 0);
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_StatusRead);
}

u16 EHIAP0_SendStatsSet(u8 selector, u32 value, uword context, EhiRsp0ByteLongDone done) {
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_STATS_SET);
    EHIAP0_Byte(b, selector);
    EHIAP0_Long(b, value);
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_ReadByteLong);
}

u16 EHIAP0_SendStatusMask(u8 selector, u32 value, uword context, EhiRsp0ByteDone done) {
    // Same payload as EHIAP0_SendStatsSet, but the reply is read as a single byte.
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_STATUS_MASK);
    EHIAP0_Byte(b, selector);
    EHIAP0_Long(b, value);
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_ReadByte);
}

u16 EHIAP0_SendFocusCalReflect(u8 mode, uword context, EhiRsp0ReflectDone done) {
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_FOCUS_CAL_REFLECT);
    EHIAP0_Byte(b, mode);
    // Reflectivity calibration gets its own longer time-out.
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_ReadReflect,
                       EHIAP0_TIMEOUT_REFLECT);
}

u16 EHIAP0_SendDebugQuery(u8 item, u32 first, u32 second, uword context, EhiRsp0StatusDone done) {
    // A 9-byte payload: item, then first and second as longs.
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_DEBUG_QUERY);
    EHIAP0_Byte(b, item);
    EHIAP0_Long(b, first);
    EHIAP0_Long(b, second);
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_StatusRead);
}

u16 EHIAP0_SendFocusLensPosition(u8 mode, u16 position, uword context, EhiRsp0StatusDone done) {
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_LENS_POSITION);
    EHIAP0_Byte(b, mode);
    EHIAP0_Word(b, position);
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_StatusRead);
}

// The text's bytes go as they are, zero bytes and control characters too.
u16 EHIAP0_SendRedirectData(const char* text, u16 length, uword context, EhiRsp0StatusDone done) {
    // Null, empty and over-long text is refused before a packet is made.
    if (text == nullptr || length == 0 || length > EHIAP0_REDIRECT_MAX) {
        return EHI_ERR_PARAMETER;
    }
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_REDIRECT_DATA);
    // One byte per call keeps the builder offset equal to i, so the payload length ends equal to
    // length: 128 bytes give a packet length of 130.
    for (u16 i = 0; i < length; ++i) {
        EHIAP0_Byte(b, static_cast<u8>(text[i]));
    }
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_StatusRead);
}

u16 EHIAP0_SendParameterWrite(u16 id, u32 value, u16 size, uword context, EhiRsp0StatusDone done) {
    if (size != 2 && size != 4) {
        return EHI_ERR_PARAMETER;
    }
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_PARAMETER_WRITE);
    // The id word, then a 2- or 4-byte value, for a payload of 4 or 6 bytes; size 2 sends only the
    // low 16 bits.
    EHIAP0_Word(b, id);
    if (size == 2) {
        EHIAP0_Word(b, static_cast<u16>(value));
    } else {
        EHIAP0_Long(b, value);
    }
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_StatusRead);
}

u16 EHIAP0_SendParameterRead(u16 id, u16 size, uword context, EhiRsp0ParameterDone done) {
    if (size != 2 && size != 4) {
        return EHI_ERR_PARAMETER;
    }
    EhiAp0Builder b = EHIAP0_Begin(EHIAP0_CMD_PARAMETER_READ);
    EHIAP0_Word(b, id);
    // The width asked for is sent as a word after the id; the reply goes to EHIRSP0_ReadParameter.
    EHIAP0_Word(b, size);
    return EHIAP0_Send(b, context, EHIAP0_Completion(done), EHIRSP0_ReadParameter);
}
