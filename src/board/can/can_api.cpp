// CAN operations on message buffers 0-15, and the identifier encodings.

#include <cstring>

#include "board/can/can.h"
#include "board/can/can_private.h"

namespace {

// Only the 11-bit and 29-bit id lengths are accepted.
bool CANAPI_IdLengthValid(u16 id_length) {
    return id_length == CAN_ID_STANDARD || id_length == CAN_ID_EXTENDED;
}

// Writes the encoded id into the buffer's two id words, the high word first.
void CANAPI_IdWrite(u16 buffer, u16 id_length, u32 id) {
    u16 high = 0;
    u16 low = 0;
    CAN_IdEncode(id_length, id, &high, &low);
    CAN_Write16(CAN_MbOffset(buffer, CAN_MB_ID_HIGH), high);
    CAN_Write16(CAN_MbOffset(buffer, CAN_MB_ID_LOW), low);
}

} // namespace

// A standard id fills the high word from bit 5 up, so 0x123 gives 0x2460 with a zero low word. An
// extended id is split: id bits 15 to 17 go to high bits 0 to 2, bits 18 and up go to high bits 5
// and up, and bits 0 to 14 go to low bits 1 to 15, with 0x18 always set. So 0x8000 gives high 0x19
// and low 0.
void CAN_IdEncode(u16 id_length, u32 id, u16* id_high, u16* id_low) {
    if (id_length == CAN_ID_STANDARD) {
        *id_high = static_cast<u16>(id << 5);
        *id_low = 0;
        return;
    }
    *id_high = static_cast<u16>(((id >> 13) & 0xFFF8) | ((id >> 15) & 7) | 0x18);
    *id_low = static_cast<u16>(id << 1);
}

// The extended path moves high bits 0 to 2 back to id bits 15 to 17 and high bits 5 and up to bits
// 18 and up, then adds the low word shifted down by one. A standard id is the high word shifted
// down by 5.
u32 CAN_IdDecode(u16 id_high, u16 id_low, u16* id_length) {
    if ((id_high & CAN_MB_IDE) != 0) {
        *id_length = CAN_ID_EXTENDED;
        const u32 high = (id_high & 0xFFE0u) | ((static_cast<u32>(id_high) << 2) & 0x1Cu);
        return high << 13 | static_cast<u32>(id_low >> 1);
    }
    *id_length = CAN_ID_STANDARD;
    return id_high >> 5;
}

// Uses the extended id layout without the 0x18 bits: 0x1FFFFFFF gives high 0xFFE7 and low 0xFFFE.
void CAN_MaskEncode(u32 mask, u16* high, u16* low) {
    *high = static_cast<u16>(((mask >> 13) & 0xFFE0) | ((mask >> 15) & 7));
    *low = static_cast<u16>(mask << 1);
}

u16 CAN_Transmit(u16 buffer, u16 id_length, u32 id, u16 length, const u8* data,
                 CanTxCallback callback) {
    if (buffer >= CAN_BUFFERS) {
        return CAN_BAD_BUFFER;
    }
    if (!CANAPI_IdLengthValid(id_length)) {
        return CAN_BAD_ID_LENGTH;
    }
    if (length > CAN_DATA_MAX) {
        return CAN_BAD_LENGTH;
    }
    // Bits 4 to 7 of the control word hold the buffer's code, and only codes 0 and 8 let a
    // transmission start.
    const u16 code = (CAN_Read16(CAN_MbOffset(buffer, CAN_MB_CONTROL)) >> 4) & 0xF;
    if (code != 0 && code != 8) {
        return CAN_BUFFER_BUSY;
    }
    g_can.buffers[buffer].tx_callback = callback;
    // Control is written with the length before the id and data go in, then rewritten as plain
    // CAN_CODE_TX, which drops the length.
    CAN_Write16(CAN_MbOffset(buffer, CAN_MB_CONTROL), static_cast<u16>(CAN_CODE_TX | length));
    CANAPI_IdWrite(buffer, id_length, id);
    for (u16 i = 0; i < length; ++i) {
        CAN_Write8(CAN_MbOffset(buffer, CAN_MB_DATA + i), data[i]);
    }
    // No frame leaves the controller: the buffer is left inactive and the
    // transmission reported complete at once.
    CAN_Write16(CAN_MbOffset(buffer, CAN_MB_CONTROL), CAN_CODE_TX);
    // The callback runs in the caller's context before CAN_Transmit returns, always with
    // CAN_TX_SENT.
    if (callback != nullptr) {
        callback(buffer, CAN_TX_SENT);
    }
    return 0;
}

u16 CAN_ReceiveSetup(u16 buffer, u16 id_length, u32 id, CanRxCallback callback) {
    if (buffer >= CAN_BUFFERS) {
        return CAN_BAD_BUFFER;
    }
    if (!CANAPI_IdLengthValid(id_length)) {
        return CAN_BAD_ID_LENGTH;
    }
    g_can.buffers[buffer].rx_callback = callback;
    // The buffer is set to 0 while its id changes and is armed with CAN_CODE_RX_EMPTY only
    // afterwards, with the callback already in place.
    CAN_Write16(CAN_MbOffset(buffer, CAN_MB_CONTROL), 0);
    CANAPI_IdWrite(buffer, id_length, id);
    CAN_Write16(CAN_MbOffset(buffer, CAN_MB_CONTROL), CAN_CODE_RX_EMPTY);
    return 0;
}

u16 CAN_ReceiveMaskSet(u16 which, u16 id_length, u32 mask) {
    if (which >= CAN_BUFFERS) {
        return CAN_BAD_BUFFER;
    }
    if (!CANAPI_IdLengthValid(id_length)) {
        return CAN_BAD_ID_LENGTH;
    }
    // Any value below 16 other than 14 or 15 selects the global mask.
    const u32 offset = which == CAN_MASK_14   ? CAN_RX14MSKHI
                       : which == CAN_MASK_15 ? CAN_RX15MSKHI
                                              : CAN_RXGMSKHI;
    u16 high = 0;
    u16 low = 0;
    CAN_MaskEncode(mask, &high, &low);
    CAN_Write16(offset, high);
    CAN_Write16(offset + 2, low);
    return 0;
}

u16 CAN_BufferRelease(u16 buffer) {
    if (buffer >= CAN_BUFFERS) {
        return CAN_BAD_BUFFER;
    }
    // Leaves the buffer in the CAN_CODE_TX state and drops both callbacks, so frames later copied
    // for it reach no callback.
    CAN_Write16(CAN_MbOffset(buffer, CAN_MB_CONTROL), CAN_CODE_TX);
    g_can.buffers[buffer].rx_callback = nullptr;
    g_can.buffers[buffer].tx_callback = nullptr;
    return 0;
}

u16 CAN_DiagCountersGet(CanDiagCounters* counters, u16 clear) {
    // The counters are copied before they are cleared, so a get-and-clear call returns the counts
    // from before the clear. Passing null clears without copying.
    if (counters != nullptr) {
        *counters = g_can.counters;
    }
    if (clear != 0) {
        std::memset(&g_can.counters, 0, sizeof g_can.counters);
    }
    return 0;
}
