// Protocol 0, replies: the dispatcher that checks a reply's header, maps the
// head's status byte to its code by head type (asking the head for the text
// of a status it has no code for), and the readers that take each reply's
// fields apart for the command's completion.

#include <cstring>

#include "framework/err/err.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_private.h"
#include "head/zeh/zeh.h"

namespace {

// This file name is passed with __LINE__ to ERR_FatalErrorAt, so a fatal error here can be
// located.
constexpr const char* EHIRSP0_FILE = "Src\\EHIRSP0";
// This is the command number of the request EHIRSP0_ErrorTextRequest builds; its payload is the
// head's status byte sent as one 16-bit word.
constexpr u8 EHIRSP0_CMD_ERROR_TEXT = 0x70;
// An error-text reply needs its 2-byte code plus at least one character of text.
constexpr u16 EHIRSP0_ERROR_TEXT_MINIMUM = 3;
// The serial number in a head-info reply may hold at most 9 characters between offset 8 and its
// terminating zero byte.
constexpr u16 EHIRSP0_SERIAL_MAX = 9;
constexpr u16 EHIRSP0_SERIAL_OFFSET = 8;
// A version reply carries 12 bytes, or 13 when the reply is longer. The buffer is sized for 13 so
// that the shorter form leaves the last byte 0.
constexpr u16 EHIRSP0_VERSION_BYTES = 13;

// The status bytes with a code of their own, by head types low..high.
struct EhiStatusRow {
    // type_low and type_high are inclusive bounds. For example, row {2, 3, 105} applies to head
    // types 2 and 3, while row {0, 1, 6} applies to types 0 and 1.
    u8 type_low;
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

constexpr u16 EHIRSP0_MAPPED_NONE = 0; // the head's text is to be asked for

// The code of a status byte, or EHIRSP0_MAPPED_NONE for the rows that take
// the head's own text (types 2 and 3).
u16 EHIRSP0_Map(u8 status) {
    // Worked example: for head type 3 and status 40, the row {3, 3, 40} yields EHI_ERR_FOCUS_BUSY.
    // For head type 2 and status 40, no row matches, so the code falls through to the type test
    // below.
    const u32 type = EHI_HeadTypeGet();
    if (type == EHI_TYPE_UNKNOWN) {
        return EHI_ERR_ERROR_TEXT_UNKNOWN_TYPE;
    }
    // A type beyond EHI_TYPE_LAST is reported as a fatal software error with a warm restart,
    // before the table is searched.
    if (type > EHI_TYPE_LAST) {
        ERR_FatalErrorAt(EHI_ERR_SOFTWARE, ERR_RESTART_WARM, "The exposure head type is invalid",
                         EHIRSP0_FILE, __LINE__);
    }
    // The first matching row is returned. No two rows share both a type and a status byte, so the
    // order of the rows does not change the result.
    for (const EhiStatusRow& row : EHIRSP0_STATUS_MAP) {
        if (type >= row.type_low && type <= row.type_high && status == row.status) {
            return row.code;
        }
    }
    // For the types up to ZEH_TYPE_CALVEX_17X, an unlisted status gets its code from
    // EHI_HeadErrorLog. For later types the function returns EHIRSP0_MAPPED_NONE, and the
    // dispatcher then asks the head for the text.
    if (type <= ZEH_TYPE_CALVEX_17X) {
        return EHI_HeadErrorLog(status, 0);
    }
    return EHIRSP0_MAPPED_NONE;
}

// The data of a successful reply of at least `minimum` bytes; else the
// status for the reader (44508 for a short successful reply).
bool EHIRSP0_Usable(u16* status, const HeadPacket* reply, u16 minimum) {
    // A status that is already nonzero passes through unchanged, and the caller leaves every field
    // at 0.
    if (*status != 0) {
        return false;
    }
    // A null reply under status 0 is treated the same as a reply that is too short.
    if (reply == nullptr || EHIAP0_PayloadLengthGet(reply) < minimum) {
        *status = EHI_ERR_PACKET_LENGTH;
        return false;
    }
    return true;
}

// Returns 0 for a null reply, so the length comparisons in the readers fail rather than touching
// the packet.
u16 EHIRSP0_Length(const HeadPacket* reply) {
    return reply != nullptr ? EHIAP0_PayloadLengthGet(reply) : 0;
}

u8 EHIRSP0_Byte(const HeadPacket* reply, u16 offset) {
    return EHIAP0_PayloadByteGet(reply, offset);
}

u16 EHIRSP0_Word(const HeadPacket* reply, u16 offset) {
    return EHIAP0_PayloadWordGet(reply, offset);
}

u32 EHIRSP0_Long(const HeadPacket* reply, u16 offset) {
    return EHIAP0_PayloadLongGet(reply, offset);
}

// This casts the stored generic completion back to the specific callback type of the reader. The
// completion registered with a request must really be of type F, or the call goes through the
// wrong signature.
template <class F> F EHIRSP0_Done(EhiCompletion completion) {
    return reinterpret_cast<F>(completion);
}

} // namespace

// ---- Dispatch -----------------------------------------------------------------------------------

u16 EHIRSP0_ErrorTextRequest(u8 status, const HeadPacket* reply, uword context,
                             EhiCompletion completion, EhiRsp0Reader reader) {
    // The first reply goes with the request: the transporter releases the
    // one it handed over as soon as this dispatch returns.
    HeadPacket* copy = EHIUTIL_PacketCopyNew(reply);
    // The request built here is command 0x70 carrying a 2-byte payload: the head's status byte,
    // widened to a word at offset 0.
    HeadPacket* packet = nullptr;
    EHIAP0_PacketNew(&packet, EHIRSP0_CMD_ERROR_TEXT);
    EHIAP0_PayloadWordSet(packet, 0, status);
    EHIAP0_PayloadLengthSet(packet, 2);
    // The copied first reply travels as the request's extra record. When the answer arrives,
    // EHIRSP0_ReplyDispatch finds it non-null and takes the error-text path. The reader is cast to
    // the generic type here and cast back in the dispatcher.
    return EHITRAN_RequestSend(packet, copy, context, completion,
                               reinterpret_cast<EhiReplyReader>(reader), 30);
}

u16 EHIRSP0_ErrorTextRead(const HeadPacket* reply) {
    const u16 length = EHIAP0_PayloadLengthGet(reply);
    if (length < EHIRSP0_ERROR_TEXT_MINIMUM) {
        return EHI_ERR_PACKET_LENGTH;
    }
    // The reply starts with the head's own 16-bit code, and the characters follow from offset 2.
    // For example, a reply of length 7 gives the code plus 5 characters.
    const u16 code = EHIAP0_PayloadWordGet(reply, 0);
    char text[EHI_PACKET_SIZE] = {};
    for (u16 i = 2; i < length; ++i) {
        text[i - 2] = static_cast<char>(EHIAP0_PayloadByteGet(reply, i));
    }
    // The kept text, its length being the payload minus the code word, becomes part of a
    // parametered error with ZEH_ERR_HEAD_ERROR and the head's code. The returned value is that
    // error's handle, not a plain code.
    const char* kept = EHI_ErrorTextKeep(text, static_cast<u16>(length - 2));
    return ERR_ParamErrorCreate(ZEH_ERR_HEAD_ERROR, code, kept);
}

// Without a reader nothing is done, and the completion is never called.
void EHIRSP0_ReplyDispatch(u16 status, HeadPacket* packet, MsgRecord* extra, uword data,
                           EhiCompletion completion, EhiReplyReader reader) {
    const EhiRsp0Reader read = reinterpret_cast<EhiRsp0Reader>(reader);
    if (read == nullptr) {
        return;
    }
    // The command completes with EHI_ERR_ERROR_TEXT_FAILED in several cases: a close, a reply
    // header that cannot be read, a nonzero head status, or a text reply that yields no head-error
    // handle (for example a short reply giving EHI_ERR_PACKET_LENGTH). The reader is handed the
    // first reply, but since the status is nonzero, its fields stay 0.
    if (extra != nullptr) {
        // The answer to an error-text request: the command completes with
        // the head's text and its own first reply.
        u16 result = EHI_ERR_ERROR_TEXT_FAILED;
        // The initial value is nonzero, so only a status byte actually read as 0 can pass the test
        // below.
        u8 head_status = 0xFF;
        if (status == 0 && EHIAP0_ReplyStatusGet(packet, &head_status) == 0 && head_status == 0) {
            const u16 handle = EHIRSP0_ErrorTextRead(packet);
            if (ERR_ParamErrorCodeGet(handle) == ZEH_ERR_HEAD_ERROR) {
                result = handle;
            }
        }
        read(result, extra, data, completion);
        return;
    }
    if (status != 0) {
        // Completed by a close: the packet is the request, not a reply.
        read(status, nullptr, data, completion);
        return;
    }
    // From here on the packet is a reply to the command itself.
    u8 head_status = 0;
    const u16 invalid = EHIAP0_ReplyStatusGet(packet, &head_status);
    if (invalid != 0) {
        read(invalid, nullptr, data, completion);
        return;
    }
    if (head_status == 0) {
        read(0, packet, data, completion);
        return;
    }
    // A mapped code is passed along with the reply itself. This lets EHIRSP0_ReadWord and
    // EHIRSP0_ReadLong still take the head's counter-offer from a refusal.
    const u16 code = EHIRSP0_Map(head_status);
    if (code != EHIRSP0_MAPPED_NONE) {
        read(code, packet, data, completion);
        return;
    }
    // If the error-text request is sent, the command's completion waits for that answer, which
    // returns through the extra-record branch above. If sending fails, the command completes now
    // with the send status and its first reply.
    const u16 sent = EHIRSP0_ErrorTextRequest(head_status, packet, data, completion, read);
    if (sent != 0) {
        read(sent, packet, data, completion);
    }
}

// ---- Readers ------------------------------------------------------------------------------------
// Each passes the status, the context and the reply's fields; the fields
// are 0 unless the status is 0 and the reply long enough.

void EHIRSP0_StatusRead(u16 status, const HeadPacket*, uword context, EhiCompletion done) {
    // Only the status and the context are passed on; the reply is ignored.
    EHIRSP0_Done<EhiRsp0StatusDone>(done)(status, context);
}

void EHIRSP0_ReadByte(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    u8 value = 0;
    if (EHIRSP0_Usable(&status, reply, 1)) {
        value = EHIRSP0_Byte(reply, 0);
    }
    EHIRSP0_Done<EhiRsp0ByteDone>(done)(status, context, value);
}

// The head's counter-offer to a protocol query comes with 44520.
void EHIRSP0_ReadWord(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    u16 value = 0;
    // For this status, the offered protocol word is read from any reply of 2 or more bytes, and
    // the status stays nonzero, so the caller learns both the refusal and the offer. A shorter
    // reply falls through to the usability check, which keeps the status and leaves the value 0.
    if (status == EHI_ERR_PROTOCOL_UNSUPPORTED && EHIRSP0_Length(reply) >= 2) {
        value = EHIRSP0_Word(reply, 0);
    } else if (EHIRSP0_Usable(&status, reply, 2)) {
        value = EHIRSP0_Word(reply, 0);
    }
    EHIRSP0_Done<EhiRsp0WordDone>(done)(status, context, value);
}

// The head's counter-offer to a baud rate comes with 44519.
void EHIRSP0_ReadLong(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    u32 value = 0;
    // For this status, the offered rate is read from any reply of 4 or more bytes, and the nonzero
    // status is kept. A shorter reply yields 0.
    if (status == EHI_ERR_BAUD_UNSUPPORTED && EHIRSP0_Length(reply) >= 4) {
        value = EHIRSP0_Long(reply, 0);
    } else if (EHIRSP0_Usable(&status, reply, 4)) {
        value = EHIRSP0_Long(reply, 0);
    }
    EHIRSP0_Done<EhiRsp0LongDone>(done)(status, context, value);
}

void EHIRSP0_ReadVersion(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    u8 bytes[EHIRSP0_VERSION_BYTES] = {};
    if (EHIRSP0_Usable(&status, reply, 12)) {
        // A reply longer than 12 bytes gives 13 bytes, and anything past the thirteenth is
        // ignored. An exact 12-byte reply leaves the last byte 0.
        const u16 n = EHIRSP0_Length(reply) > 12 ? 13 : 12;
        for (u16 i = 0; i < n; ++i) {
            bytes[i] = EHIRSP0_Byte(reply, i);
        }
    }
    EHIRSP0_Done<EhiRsp0VersionDone>(done)(status, context, bytes);
}

void EHIRSP0_ReadHeadStatus(u16 status, const HeadPacket* reply, uword context,
                            EhiCompletion done) {
    u8 bytes[3] = {};
    u16 words[6] = {};
    // The layout is three bytes at offsets 0 to 2, then six words at offsets 3, 5 and so on up to
    // 13. The last word ends at byte 14, hence the minimum of 15.
    if (EHIRSP0_Usable(&status, reply, 15)) {
        for (u16 i = 0; i < 3; ++i) {
            bytes[i] = EHIRSP0_Byte(reply, i);
        }
        for (u16 i = 0; i < 6; ++i) {
            words[i] = EHIRSP0_Word(reply, static_cast<u16>(3 + 2 * i));
        }
    }
    EHIRSP0_Done<EhiRsp0HeadStatusDone>(done)(status, context, bytes[0], bytes[1], bytes[2], words);
}

void EHIRSP0_ReadLaserMode(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    u8 state = 0;
    u8 value = 0;
    u16 power = 0;
    // The layout is the state at byte 0, the value at byte 1 and the power word at offsets 2 to 3.
    if (EHIRSP0_Usable(&status, reply, 4)) {
        state = EHIRSP0_Byte(reply, 0);
        value = EHIRSP0_Byte(reply, 1);
        power = EHIRSP0_Word(reply, 2);
    }
    EHIRSP0_Done<EhiRsp0LaserModeDone>(done)(status, context, state, value, power);
}

void EHIRSP0_ReadWordBytes(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    u16 word = 0;
    u8 a = 0;
    u8 b = 0;
    // The word sits at offset 0, followed by single bytes at offsets 2 and 3.
    if (EHIRSP0_Usable(&status, reply, 4)) {
        word = EHIRSP0_Word(reply, 0);
        a = EHIRSP0_Byte(reply, 2);
        b = EHIRSP0_Byte(reply, 3);
    }
    EHIRSP0_Done<EhiRsp0WordBytesDone>(done)(status, context, word, a, b);
}

void EHIRSP0_ReadTwoWords(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    u16 first = 0;
    u16 second = 0;
    if (EHIRSP0_Usable(&status, reply, 4)) {
        first = EHIRSP0_Word(reply, 0);
        second = EHIRSP0_Word(reply, 2);
    }
    EHIRSP0_Done<EhiRsp0TwoWordsDone>(done)(status, context, first, second);
}

void EHIRSP0_ReadFourWords(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    u16 words[4] = {};
    // The four words sit at offsets 0, 2, 4 and 6.
    if (EHIRSP0_Usable(&status, reply, 8)) {
        for (u16 i = 0; i < 4; ++i) {
            words[i] = EHIRSP0_Word(reply, static_cast<u16>(2 * i));
        }
    }
    EHIRSP0_Done<EhiRsp0FourWordsDone>(done)(status, context, words[0], words[1], words[2],
                                             words[3]);
}

void EHIRSP0_ReadByteWord(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    u8 byte = 0;
    u16 word = 0;
    // The word starts at the odd offset 1, right after the byte, so 3 bytes are needed.
    if (EHIRSP0_Usable(&status, reply, 3)) {
        byte = EHIRSP0_Byte(reply, 0);
        word = EHIRSP0_Word(reply, 1);
    }
    EHIRSP0_Done<EhiRsp0ByteWordDone>(done)(status, context, byte, word);
}

// A head memory chunk: 2 to 12 bytes in whole 16-bit words. The bytes stay
// as the head sent them; each field is decoded at its own size by whoever
// knows where it lies. Another length is no chunk at all.
void EHIRSP0_ReadNvsData(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    u8 bytes[12] = {};
    u16 length = 0;
    if (status == 0) {
        const u16 n = EHIRSP0_Length(reply);
        // For example, a 6-byte reply (three words) is accepted. A 7-byte reply is refused as odd,
        // a 14-byte reply as longer than 12, and an empty one as empty. A nonzero incoming status
        // skips all of this and passes length 0.
        if (n == 0 || n > sizeof bytes || n % 2 != 0) {
            status = EHI_ERR_PACKET_LENGTH;
        } else {
            for (u16 i = 0; i < n; ++i) {
                bytes[i] = EHIRSP0_Byte(reply, i);
            }
            length = n;
        }
    }
    EHIRSP0_Done<EhiRsp0NvsDone>(done)(status, context, bytes, length);
}

void EHIRSP0_ReadLaserInfo(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    u16 first = 0;
    u16 second = 0;
    u32 long_value = 0;
    u16 word = 0;
    u8 kind = 0;
    u8 byte = 0;
    // The layout is words at offsets 0 and 2, a 32-bit value at offset 4, a word at offset 8, then
    // bytes at 10 and 11.
    if (EHIRSP0_Usable(&status, reply, 12)) {
        first = EHIRSP0_Word(reply, 0);
        second = EHIRSP0_Word(reply, 2);
        long_value = EHIRSP0_Long(reply, 4);
        word = EHIRSP0_Word(reply, 8);
        kind = EHIRSP0_Byte(reply, 10);
        byte = EHIRSP0_Byte(reply, 11);
    }
    EHIRSP0_Done<EhiRsp0LaserInfoDone>(done)(status, context, first, second, long_value, word, kind,
                                             byte);
}

void EHIRSP0_ReadByteLong(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    u8 byte = 0;
    u32 value = 0;
    // The 32-bit value starts at offset 1, right after the byte, so 5 bytes are needed.
    if (EHIRSP0_Usable(&status, reply, 5)) {
        byte = EHIRSP0_Byte(reply, 0);
        value = EHIRSP0_Long(reply, 1);
    }
    EHIRSP0_Done<EhiRsp0ByteLongDone>(done)(status, context, byte, value);
}

void EHIRSP0_ReadReflect(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    u8 a = 0;
    u8 b = 0;
    u16 words[3] = {};
    // Two bytes come first, then words at offsets 2, 4 and 6, which makes 8 bytes.
    if (EHIRSP0_Usable(&status, reply, 8)) {
        a = EHIRSP0_Byte(reply, 0);
        b = EHIRSP0_Byte(reply, 1);
        for (u16 i = 0; i < 3; ++i) {
            words[i] = EHIRSP0_Word(reply, static_cast<u16>(2 + 2 * i));
        }
    }
    EHIRSP0_Done<EhiRsp0ReflectDone>(done)(status, context, a, b, words[0], words[1], words[2]);
}

void EHIRSP0_ReadPower(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    u8 mode = 0;
    u16 a = 0;
    u16 b = 0;
    // The mode byte is at offset 0, and words follow at offsets 1 and 3.
    if (EHIRSP0_Usable(&status, reply, 5)) {
        mode = EHIRSP0_Byte(reply, 0);
        a = EHIRSP0_Word(reply, 1);
        b = EHIRSP0_Word(reply, 3);
    }
    EHIRSP0_Done<EhiRsp0PowerDone>(done)(status, context, mode, a, b);
}

void EHIRSP0_ReadSample(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    u32 longs[3] = {};
    u16 d = 0;
    u16 e = 0;
    // Three 32-bit values sit at offsets 0, 4 and 8, and words at 12 and 14, which makes 16 bytes.
    if (EHIRSP0_Usable(&status, reply, 16)) {
        for (u16 i = 0; i < 3; ++i) {
            longs[i] = EHIRSP0_Long(reply, static_cast<u16>(4 * i));
        }
        d = EHIRSP0_Word(reply, 12);
        e = EHIRSP0_Word(reply, 14);
    }
    EHIRSP0_Done<EhiRsp0SampleDone>(done)(status, context, longs[0], longs[1], longs[2], d, e);
}

// 5 bytes, or 7 and more (a sixth byte alone is refused); the fourth value
// is the word at 1. On any error the head is taken as not in position.
void EHIRSP0_ReadPosition(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    // The state starts at 1 so that a refused or short reply reports the head as not in position.
    u8 state = 1;
    u16 a = 0;
    u16 b = 0;
    u16 c = 0;
    if (EHIRSP0_Usable(&status, reply, 5)) {
        const u16 length = EHIRSP0_Length(reply);
        // Five bytes are already guaranteed at this point. A 5-byte reply gives b = 0; a 7-byte
        // reply reads b from offsets 5 to 6.
        if (length == 6) {
            status = EHI_ERR_PACKET_LENGTH;
        } else {
            state = EHIRSP0_Byte(reply, 0);
            a = EHIRSP0_Word(reply, 3);
            b = length >= 7 ? EHIRSP0_Word(reply, 5) : 0;
            c = EHIRSP0_Word(reply, 1);
        }
    }
    EHIRSP0_Done<EhiRsp0PositionDone>(done)(status, context, state, a, b, c);
}

void EHIRSP0_ReadTestState(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    u8 state = 0;
    u16 words[3] = {};
    // The state byte comes first, then words at offsets 1, 3 and 5, which makes 7 bytes.
    if (EHIRSP0_Usable(&status, reply, 7)) {
        state = EHIRSP0_Byte(reply, 0);
        for (u16 i = 0; i < 3; ++i) {
            words[i] = EHIRSP0_Word(reply, static_cast<u16>(1 + 2 * i));
        }
    }
    EHIRSP0_Done<EhiRsp0TestStateDone>(done)(status, context, state, words[0], words[1], words[2]);
}

// A value of 2 bytes when the reply holds exactly 2, else of 4 (3 is refused).
void EHIRSP0_ReadParameter(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    u16 word = 0;
    u32 value = 0;
    // The pointer targets a local variable of this function. It stays valid only during the
    // completion call, so the callee must copy the value.
    const void* pointer = nullptr;
    u16 size = 0;
    if (EHIRSP0_Usable(&status, reply, 2)) {
        const u16 length = EHIRSP0_Length(reply);
        // An exact 2-byte reply gives a word. Four or more bytes give a 32-bit value taken from
        // the first 4 bytes, and any further bytes are ignored.
        if (length == 2) {
            word = EHIRSP0_Word(reply, 0);
            pointer = &word;
            size = 2;
        } else if (length >= 4) {
            value = EHIRSP0_Long(reply, 0);
            pointer = &value;
            size = 4;
        } else {
            status = EHI_ERR_PACKET_LENGTH;
        }
    }
    EHIRSP0_Done<EhiRsp0ParameterDone>(done)(status, context, pointer, size);
}

void EHIRSP0_ReadHeadInfo(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    HeadInfoRecord info = {};
    if (EHIRSP0_Usable(&status, reply, 9)) {
        const u16 length = EHIRSP0_Length(reply);
        // The serial number starts at offset 8 and runs up to a zero byte. The minimum of 9
        // guarantees that at least one byte there can be examined.
        u16 end = EHIRSP0_SERIAL_OFFSET;
        while (end < length && EHIRSP0_Byte(reply, end) != 0) {
            ++end;
        }
        // Worked example: with a length of 20 and the zero byte at offset 14, end is 14 and 6
        // characters are taken. A zero byte at offset 18 would mean 10 characters, and the reply
        // is refused. No zero byte at all also refuses it.
        if (end >= length || end - EHIRSP0_SERIAL_OFFSET > EHIRSP0_SERIAL_MAX) {
            status = EHI_ERR_PACKET_LENGTH;
        } else {
            info.head_type = EHIRSP0_Byte(reply, 0);
            info.firmware_build = EHIRSP0_Byte(reply, 1);
            info.firmware_major = EHIRSP0_Word(reply, 2);
            info.firmware_minor = EHIRSP0_Word(reply, 4);
            info.firmware_revision = EHIRSP0_Word(reply, 6);
            for (u16 i = EHIRSP0_SERIAL_OFFSET; i < end; ++i) {
                info.serial_number[i - EHIRSP0_SERIAL_OFFSET] =
                    static_cast<char>(EHIRSP0_Byte(reply, i));
            }
            // The model word follows the terminator and is read only when both of its bytes lie
            // inside the reply. With the zero byte at offset 14, the reply must be at least 17
            // bytes long.
            info.model = end + 2 < length ? EHIRSP0_Word(reply, static_cast<u16>(end + 1)) : 0;
            // The media block size comes from the module's own getter, not from the reply.
            info.media_block_size = EHI_MediaDataBlockSizeGet();
        }
    }
    // The record is local to this function, so the pointer is valid only for the duration of the
    // completion call.
    EHIRSP0_Done<EhiRsp0HeadInfoDone>(done)(status, context, &info);
}

void EHIRSP0_ReadEdgeInfo(u16 status, const HeadPacket* reply, uword context, EhiCompletion done) {
    EdgeInfoRecord info = {};
    // The layout is a byte at offset 0, a word at offset 1 and a 32-bit value at offset 3, taken
    // as signed, which makes 7 bytes.
    if (EHIRSP0_Usable(&status, reply, 7)) {
        info.over_media = EHIRSP0_Byte(reply, 0);
        info.edges = EHIRSP0_Word(reply, 1);
        info.delta_time = static_cast<s32>(EHIRSP0_Long(reply, 3));
    }
    EHIRSP0_Done<EhiRsp0EdgeInfoDone>(done)(status, context, &info);
}
