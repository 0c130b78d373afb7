// Head packet accessors: bound-checked bytes, big-endian words and longs at
// any offset, zero-ended strings, and the protocol-1 header and payload.

#include <cstring>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_private.h"
#include "host/kernel.h"

namespace {

constexpr const char* EHIUTIL_FILE = "Src\\EHIUTIL";

// Every failure here is a fatal software error with a warm restart, reported with the caller's
// line.
[[noreturn]] void EHIUTIL_Fatal(const char* text, u32 line) {
    ERR_FatalErrorAt(EHI_ERR_SOFTWARE, ERR_RESTART_WARM, text, EHIUTIL_FILE, line);
}

} // namespace

// ---- Any protocol ------------------------------------------------------------------------------

void EHIUTIL_PacketNew(HeadPacket** packet) {
    // A failed request cannot be answered here, so it is fatal.
    if (MSG_Request(packet) != 0) {
        ERR_FatalErrorAt(EHI_ERR_SOFTWARE, ERR_RESTART_WARM, "ERR_NOFAIL()", EHIUTIL_FILE,
                         __LINE__);
    }
    MSG_HeadSetup(*packet, 0, nullptr);
}

HeadPacket* EHIUTIL_PacketCopyNew(const HeadPacket* packet) {
    HeadPacket* copy = nullptr;
    EHIUTIL_PacketNew(&copy);
    const u16 length = EHIUTIL_PacketLengthGet(packet);
    // Only the first length bytes are copied, and the copy gets the same length.
    std::memcpy(copy->body.head.data, packet->body.head.data, length);
    EHIUTIL_PacketLengthSet(copy, length);
    return copy;
}

void EHIUTIL_PacketBytePut(HeadPacket* packet, u16 offset, u8 value) {
    // Writing at or beyond EHI_PACKET_SIZE is fatal rather than going past the buffer.
    if (offset >= EHI_PACKET_SIZE) {
        EHIUTIL_Fatal("Failure formatting the datalink packet", __LINE__);
    }
    packet->body.head.data[offset] = value;
}

u8 EHIUTIL_PacketByteGet(const HeadPacket* packet, u16 offset) {
    if (offset >= EHI_PACKET_SIZE) {
        EHIUTIL_Fatal("Failure parsing the datalink packet", __LINE__);
    }
    return packet->body.head.data[offset];
}

void EHIUTIL_ByteSet(HeadPacket* packet, u16 offset, u8 value) {
    EHIUTIL_PacketBytePut(packet, offset, value);
}

u8 EHIUTIL_ByteGet(const HeadPacket* packet, u16 offset) {
    return EHIUTIL_PacketByteGet(packet, offset);
}

void EHIUTIL_PacketWordPut(HeadPacket* packet, u16 offset, u16 value) {
    // Big-endian: 0x1234 is stored as 0x12, then 0x34, and each byte's offset is bound-checked.
    EHIUTIL_PacketBytePut(packet, offset, static_cast<u8>(value >> 8));
    EHIUTIL_PacketBytePut(packet, static_cast<u16>(offset + 1), static_cast<u8>(value));
}

u16 EHIUTIL_PacketWordGet(const HeadPacket* packet, u16 offset) {
    return static_cast<u16>(EHIUTIL_PacketByteGet(packet, offset) << 8 |
                            EHIUTIL_PacketByteGet(packet, static_cast<u16>(offset + 1)));
}

void EHIUTIL_PacketLongPut(HeadPacket* packet, u16 offset, u32 value) {
    // 0x11223344 is stored as 11 22 33 44 from the given offset.
    for (u16 i = 0; i < 4; ++i) {
        EHIUTIL_PacketBytePut(packet, static_cast<u16>(offset + i),
                              static_cast<u8>(value >> (8 * (3 - i))));
    }
}

u32 EHIUTIL_PacketLongGet(const HeadPacket* packet, u16 offset) {
    u32 value = 0;
    for (u16 i = 0; i < 4; ++i) {
        value = value << 8 | EHIUTIL_PacketByteGet(packet, static_cast<u16>(offset + i));
    }
    return value;
}

void EHIUTIL_PacketStringPut(HeadPacket* packet, u16 offset, const char* text) {
    u16 at = offset;
    // The zero byte after the text is also written and checked, so the text needs its length plus
    // one byte.
    for (; *text != '\0'; ++text, ++at) {
        EHIUTIL_PacketBytePut(packet, at, static_cast<u8>(*text));
    }
    EHIUTIL_PacketBytePut(packet, at, 0);
}

// The copy stops at the packet length as well as at the caller's buffer, so
// a head text without its zero byte never runs past either.
void EHIUTIL_PacketStringGet(const HeadPacket* packet, u16 offset, char* buffer, u16 size) {
    // A zero-sized buffer is left untouched, since it cannot hold even the terminator.
    if (size == 0) {
        return;
    }
    const u16 length = EHIUTIL_PacketLengthGet(packet);
    u16 n = 0;
    // n + 1 < size keeps one byte for the terminator; with size 4 at most 3 characters are copied.
    for (u16 at = offset; at < length && n + 1 < size; ++at, ++n) {
        const u8 c = EHIUTIL_PacketByteGet(packet, at);
        if (c == 0) {
            break;
        }
        buffer[n] = static_cast<char>(c);
    }
    buffer[n] = '\0';
}

void EHIUTIL_PacketLengthSet(HeadPacket* packet, u16 length) {
    packet->body.head.length = length;
}

u16 EHIUTIL_PacketLengthGet(const HeadPacket* packet) {
    return packet->body.head.length;
}

u16 EHIUTIL_ValueToBytes(u16 size, u32 value, u8* destination) {
    if (size != 1 && size != 2 && size != 4) {
        return EHI_ERR_PARAMETER;
    }
    for (u16 i = 0; i < size; ++i) {
        // The value is written big-endian in size bytes, dropping higher bits: size 2 with
        // 0x12345678 gives 0x56, 0x78.
        destination[i] = static_cast<u8>(value >> (8 * (size - 1 - i)));
    }
    return 0;
}

u16 EHIUTIL_BytesToValue(u16 size, const u8* source, u32* value) {
    // Only sizes 1, 2 and 4 are accepted; the value is read big-endian into the low bytes.
    if (size != 1 && size != 2 && size != 4) {
        return EHI_ERR_PARAMETER;
    }
    u32 v = 0;
    for (u16 i = 0; i < size; ++i) {
        v = v << 8 | source[i];
    }
    *value = v;
    return 0;
}

// ---- Protocol 1 and later ----------------------------------------------------------------------

namespace {

// Converts a payload offset into a packet offset by adding the header size.
u16 EHI_At(u16 offset) {
    return static_cast<u16>(offset + EHI_HEADER_SIZE);
}

} // namespace

// The header holds the command code at 0 and the transaction id at 2. It starts with no
// transaction and an empty payload, so the packet length equals the header size.
void EHI_PacketInit(HeadPacket** packet, u16 code) {
    EHIUTIL_PacketNew(packet);
    EHIUTIL_PacketWordPut(*packet, 0, code);
    EHIUTIL_PacketWordPut(*packet, 2, EHI_TRANSACTION_NONE);
    EHI_PayloadLengthSet(*packet, 0);
}

u16 EHI_CommandCodeGet(const HeadPacket* packet, u16* code) {
    // A packet shorter than the header has no code and is rejected as invalid.
    if (EHIUTIL_PacketLengthGet(packet) < EHI_HEADER_SIZE) {
        return EHI_ERR_PACKET_INVALID;
    }
    *code = EHIUTIL_PacketWordGet(packet, 0);
    return 0;
}

void EHI_TransactionIdSet(HeadPacket* packet, u16 id) {
    EHIUTIL_PacketWordPut(packet, 2, id);
}

u16 EHI_TransactionIdGet(const HeadPacket* packet, u16* id) {
    if (EHIUTIL_PacketLengthGet(packet) < EHI_HEADER_SIZE) {
        return EHI_ERR_PACKET_INVALID;
    }
    *id = EHIUTIL_PacketWordGet(packet, 2);
    return 0;
}

void EHI_PayloadByteSet(HeadPacket* packet, u16 offset, u8 value) {
    EHIUTIL_ByteSet(packet, EHI_At(offset), value);
}

u8 EHI_PayloadByteGet(const HeadPacket* packet, u16 offset) {
    return EHIUTIL_ByteGet(packet, EHI_At(offset));
}

void EHI_PayloadWordSet(HeadPacket* packet, u16 offset, u16 value) {
    EHIUTIL_PacketWordPut(packet, EHI_At(offset), value);
}

u16 EHI_PayloadWordGet(const HeadPacket* packet, u16 offset) {
    return EHIUTIL_PacketWordGet(packet, EHI_At(offset));
}

void EHI_PayloadLongSet(HeadPacket* packet, u16 offset, u32 value) {
    EHIUTIL_PacketLongPut(packet, EHI_At(offset), value);
}

u32 EHI_PayloadLongGet(const HeadPacket* packet, u16 offset) {
    return EHIUTIL_PacketLongGet(packet, EHI_At(offset));
}

void EHI_PayloadStringSet(HeadPacket* packet, u16 offset, const char* text) {
    EHIUTIL_PacketStringPut(packet, EHI_At(offset), text);
}

void EHI_PayloadStringGet(const HeadPacket* packet, u16 offset, char* buffer, u16 size) {
    EHIUTIL_PacketStringGet(packet, EHI_At(offset), buffer, size);
}

void EHI_PayloadLengthSet(HeadPacket* packet, u16 length) {
    // The stored packet length counts the header, so a payload length of 4 is stored as the header
    // size plus 4.
    EHIUTIL_PacketLengthSet(packet, EHI_At(length));
}

u16 EHI_PayloadLengthGet(const HeadPacket* packet) {
    const u16 length = EHIUTIL_PacketLengthGet(packet);
    // A packet shorter than the header is treated as having an empty payload.
    return length < EHI_HEADER_SIZE ? 0 : static_cast<u16>(length - EHI_HEADER_SIZE);
}

// ---- The error-text ring ------------------------------------------------------------------------

namespace {

// A fixed set of text buffers reused in turn; each kept text is overwritten after EHI_TEXT_SLOTS
// further keeps.
struct EhiutilTextRing {
    char slots[EHI_TEXT_SLOTS][EHI_TEXT_SIZE];
    u16 next;
};

EhiutilTextRing g_texts;

} // namespace

// Both protocols' reply and unsolicited tasks take slots here. Reading and
// advancing the index happen with interrupts off and without a kernel call
// in between, so no other context can take the same slot.
const char* EHI_ErrorTextKeep(const char* text, u16 length) {
    const INT level = NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
    const u16 index = g_texts.next;
    g_texts.next = static_cast<u16>((index + 1) % EHI_TEXT_SLOTS);
    NU_Control_Interrupts(level);
    char* slot = g_texts.slots[index];
    u16 n = 0;
    // The copy stops at the given length, at the first zero, or at EHI_TEXT_SIZE - 1 characters,
    // and it is always terminated.
    for (; n < length && n + 1 < EHI_TEXT_SIZE && text[n] != '\0'; ++n) {
        slot[n] = text[n];
    }
    slot[n] = '\0';
    return slot;
}

// ---- Decimal numbers ----------------------------------------------------------------------------

u16 EHI_DecimalThousandthsParse(const char* text, u16 length, s32* value) {
    // Parses an optional sign, digits and an optional point with more digits into thousandths,
    // reading exactly length characters. No terminating zero is needed.
    if (text == nullptr || value == nullptr) {
        return EHI_ERR_PARAMETER;
    }
    u16 at = 0;
    bool negative = false;
    if (at < length && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    s64 whole = 0;
    u16 digits = 0;
    // Checking after each digit stops the whole part from overflowing before the final range
    // check.
    for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
        whole = whole * 10 + (text[at] - '0');
        if (whole > 0x7FFFFFFFLL) {
            return EHI_ERR_PARAMETER;
        }
    }
    s64 fraction = 0;
    u16 places = 0;
    if (at < length && text[at] == '.') {
        // Digits after the third decimal are accepted but ignored, so "-12.3456" gives -12345.
        for (++at; at < length && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
            if (places < 3) {
                fraction = fraction * 10 + (text[at] - '0');
                ++places;
            }
        }
    }
    // Fewer than three decimals count as if zeros followed.
    for (; places < 3; ++places) {
        fraction *= 10;
    }
    // At least one digit must appear on either side of the point, and nothing may follow: "7"
    // gives 7000 and ".5" gives 500. An empty text, "-" or "1x" fails.
    if (digits == 0 || at != length) {
        return EHI_ERR_PARAMETER;
    }
    s64 result = whole * 1000 + fraction;
    if (negative) {
        result = -result;
    }
    // Results run from -2147483.648 to 2147483.647; anything outside fails.
    if (result > 0x7FFFFFFFLL || result < -0x80000000LL) {
        return EHI_ERR_PARAMETER;
    }
    *value = static_cast<s32>(result);
    return 0;
}
