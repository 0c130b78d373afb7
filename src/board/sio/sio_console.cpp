// The pass-through's receive side: characters of a board's monitor arrive
// as unsolicited messages on its register 2039 and wait in a ring for the
// console task.

#include "board/sif/sif.h"
#include "board/sio/sio.h"
#include "board/sio/sio_private.h"

namespace {

constexpr u16 SIOCON_RING = 1024;
constexpr u16 SIOCON_SEQUENCE2_MASK = 0x1F;

struct SioConsoleRing {
    char data[SIOCON_RING];
    u16 count;
    u16 put;
    u16 get;
    u8 last_sequence;
    bool first;
};

SioConsoleRing g_ring;

void SIOCON_Add(char c) {
    if (g_ring.count >= SIOCON_RING) {
        return;
    }
    g_ring.data[g_ring.put] = c;
    g_ring.put = (g_ring.put + 1) % SIOCON_RING;
    const INT old = NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
    ++g_ring.count;
    NU_Control_Interrupts(old);
}

// True when the message is new: a repetition carries the last sequence.
bool SIOCON_SequenceNew(u8 sequence, u8 mask) {
    if (g_ring.first) {
        g_ring.first = false;
        g_ring.last_sequence = static_cast<u8>((sequence - 1) & mask);
    }
    if (sequence == g_ring.last_sequence) {
        return false;
    }
    // The next sequence, or a jump to the message's: either way it is the last now.
    g_ring.last_sequence = sequence;
    return true;
}

} // namespace

void SIO_ConsoleReset() {
    const INT old = NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
    g_ring.count = 0;
    g_ring.put = 0;
    g_ring.get = 0;
    g_ring.first = true;
    NU_Control_Interrupts(old);
}

bool SIO_ConsoleCharTake(char* c) {
    if (g_ring.count == 0) {
        return false;
    }
    *c = g_ring.data[g_ring.get];
    g_ring.get = (g_ring.get + 1) % SIOCON_RING;
    const INT old = NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
    --g_ring.count;
    NU_Control_Interrupts(old);
    return true;
}

// Data byte 0 a sequence number, byte 1 one character.
void SIO_ConsoleReceive(u16, u16, u8* data, u16 length) {
    if (length < 2) {
        return;
    }
    if (SIOCON_SequenceNew(data[0], 0xFF)) {
        SIOCON_Add(static_cast<char>(data[1]));
    }
}

// Data byte 0: the character count in bits 5-7, a 5-bit sequence in bits
// 0-4; the characters follow. A new message is acknowledged on register 2039.
void SIO_ConsoleReceive2(u16 board_id, u16, u8* data, u16 length) {
    if (length < 1) {
        return;
    }
    if (!SIOCON_SequenceNew(data[0] & SIOCON_SEQUENCE2_MASK, SIOCON_SEQUENCE2_MASK)) {
        return;
    }
    // The count cannot reach past the message.
    u16 count = data[0] >> 5;
    if (count > length - 1) {
        count = static_cast<u16>(length - 1);
    }
    for (u16 i = 0; i < count; ++i) {
        SIOCON_Add(static_cast<char>(data[1 + i]));
    }
    u8 ack[2] = {0x01, 0x01};
    const SconMessage message{board_id, SIO_REG_CONSOLE_OUTPUT, 2, ack};
    SIF_RegisterWrite(&message, 0);
}
