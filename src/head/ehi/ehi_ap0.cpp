// Protocol-0 packets: the 2-byte header {kind, code or status} and the
// payload from byte 2.

#include "head/ehi/ehi.h"

namespace {

// Maps a payload offset to a packet offset by skipping the header, so payload offset 0 is packet
// byte 2 and offset 3 is byte 5; every payload accessor below goes through it.
u16 EHIAP0_At(u16 offset) {
    return static_cast<u16>(offset + EHIAP0_HEADER_SIZE);
}

// Byte 1 of a packet of `kind`; 44507 for a short packet or another kind.
u16 EHIAP0_HeaderByteGet(const HeadPacket* packet, u8 kind, u8* value) {
    // Length is tested first, so in a packet shorter than the header neither byte is read; *value
    // is written only on success.
    if (EHIUTIL_PacketLengthGet(packet) < EHIAP0_HEADER_SIZE ||
        EHIUTIL_PacketByteGet(packet, 0) != kind) {
        return EHI_ERR_PACKET_INVALID;
    }
    *value = EHIUTIL_PacketByteGet(packet, 1);
    return 0;
}

} // namespace

// The new packet is a command with the code in byte 1 and a payload length of 0, so a packet sent
// without further writes carries only the header.
void EHIAP0_PacketNew(HeadPacket** packet, u8 code) {
    EHIUTIL_PacketNew(packet);
    EHIUTIL_PacketBytePut(*packet, 0, EHIAP0_KIND_COMMAND);
    EHIUTIL_PacketBytePut(*packet, 1, code);
    EHIAP0_PayloadLengthSet(*packet, 0);
}

u16 EHIAP0_ReplyStatusGet(const HeadPacket* packet, u8* status) {
    return EHIAP0_HeaderByteGet(packet, EHIAP0_KIND_REPLY, status);
}

u16 EHIAP0_UnsolicitedCodeGet(const HeadPacket* packet, u8* code) {
    return EHIAP0_HeaderByteGet(packet, EHIAP0_KIND_UNSOLICITED, code);
}

void EHIAP0_PayloadByteSet(HeadPacket* packet, u16 offset, u8 value) {
    EHIUTIL_ByteSet(packet, EHIAP0_At(offset), value);
}

u8 EHIAP0_PayloadByteGet(const HeadPacket* packet, u16 offset) {
    return EHIUTIL_ByteGet(packet, EHIAP0_At(offset));
}

void EHIAP0_PayloadWordSet(HeadPacket* packet, u16 offset, u16 value) {
    EHIUTIL_PacketWordPut(packet, EHIAP0_At(offset), value);
}

u16 EHIAP0_PayloadWordGet(const HeadPacket* packet, u16 offset) {
    return EHIUTIL_PacketWordGet(packet, EHIAP0_At(offset));
}

void EHIAP0_PayloadLongSet(HeadPacket* packet, u16 offset, u32 value) {
    EHIUTIL_PacketLongPut(packet, EHIAP0_At(offset), value);
}

u32 EHIAP0_PayloadLongGet(const HeadPacket* packet, u16 offset) {
    return EHIUTIL_PacketLongGet(packet, EHIAP0_At(offset));
}

void EHIAP0_PayloadStringGet(const HeadPacket* packet, u16 offset, char* buffer, u16 size) {
    EHIUTIL_PacketStringGet(packet, EHIAP0_At(offset), buffer, size);
}

// The length is stored as a packet length: a 3-byte payload gives a packet length of 5.
void EHIAP0_PayloadLengthSet(HeadPacket* packet, u16 length) {
    EHIUTIL_PacketLengthSet(packet, EHIAP0_At(length));
}

// A packet shorter than the header reports an empty payload instead of wrapping below zero; a
// packet length of 1 gives 0.
u16 EHIAP0_PayloadLengthGet(const HeadPacket* packet) {
    const u16 length = EHIUTIL_PacketLengthGet(packet);
    return length < EHIAP0_HEADER_SIZE ? 0 : static_cast<u16>(length - EHIAP0_HEADER_SIZE);
}
