// Protocol 0, unsolicited packets (channel 1): head status and faults,
// console text, values and memory dumps, redirected console data and
// events, the laser safety loop, and head parameters the head changed.

#include <cstdio>
#include <initializer_list>

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_private.h"
#include "head/zeh/zeh.h"

namespace {

constexpr const char* EHIUNS0_FILE = "Src\\EHIUNS0";
// Number of power-supply reports ignored before one is treated as a fatal fault.
constexpr u8 EHIUNS0_SUPPRESS = 5;
// Longest head text printed; the buffer has one more byte for the terminating zero.
constexpr u16 EHIUNS0_TEXT_MAX = 179;
constexpr u16 EHIUNS0_DUMP_WORDS_PER_LINE = 12;
constexpr u16 EHIUNS0_CHANGED_MAX = 25;
// Payload offset of the changed value, after group, area, record and the 2-byte offset.
constexpr u16 EHIUNS0_CHANGED_TEXT_AT = 5;
constexpr u8 EHIUNS0_HDM_GROUP = 2;

// Head status numbers with a handling of their own.
constexpr u8 EHIUNS0_CRASH = 169;
constexpr u8 EHIUNS0_LOOP_CLOSED = 198;
constexpr u8 EHIUNS0_LOOP_OPENED = 199;

// Reset to 5 while the head control output is set, and counted down by each power-supply report
// after that.
u8 g_suppress = EHIUNS0_SUPPRESS;

void EHIUNS0_Fault(u16 handle, u8 fatal) {
    const EhiFaultHandler handler = EHI_FaultHandlerGet();
    if (handler != nullptr) {
        handler(handle, fatal);
    }
}

void EHIUNS0_SafetyLoop(u8 closed) {
    const EhiSafetyLoopHandler handler = EHI_SafetyLoopHandlerGet();
    if (handler != nullptr) {
        handler(closed);
    }
}

void EHIUNS0_RedirectEvent(u8 event) {
    const EhiRedirectEventHandler handler = EHI_RedirectEventHandlerGet();
    if (handler != nullptr) {
        handler(event);
    }
}

bool EHIUNS0_IsIn(u8 n, std::initializer_list<u8> set) {
    for (u8 member : set) {
        if (member == n) {
            return true;
        }
    }
    return false;
}

// ---- Handlers (the data has at least its table's minimum length) --------------------------------

u16 EHIUNS0_HeadStatus(const HeadPacket* packet, u16) {
    // During binary-mode initialization, any head status packet, even one with number 0, tells the
    // waiting side that the head has reported.
    if (EHI_ModeGet() == EHI_MODE_BINARY && EHI_StateGet() == EHI_STATE_INITIALIZE) {
        EHI_KernelCheck(NU_Set_Events(EHI_EventGroupGet(), EHIEVT_INIT_STATUS, NU_OR), EHIUNS0_FILE,
                        __LINE__);
    }
    const u8 n = EHIAP0_PayloadByteGet(packet, 0);
    const u8 parameter = EHIAP0_PayloadByteGet(packet, 1);
    // Number 0 reports no error and is not logged.
    if (n == 0) {
        return 0;
    }
    // Every nonzero number is logged first, and its handle is what the fault handler receives.
    const u16 handle = EHI_HeadErrorLog(n, parameter);
    // Power-supply reports come while the head control output switches the
    // head's supply; they are not faults until five more have come.
    if (EHIUNS0_IsIn(n, {152, 157, 177, 178})) {
        // While the output is set the report is ignored and the count is restored. After that,
        // reports 1 to 5 are ignored and the sixth falls through to the fatal fault below.
        if (EHI_HeadControlBitTest()) {
            g_suppress = EHIUNS0_SUPPRESS;
            return 0;
        }
        if (g_suppress != 0) {
            --g_suppress;
            return 0;
        }
    } else if (EHIUNS0_IsIn(n, {164, 170, 236, 238, 240, 241})) {
        // These numbers are reported as non-fatal warnings.
        EHIUNS0_Fault(handle, 0);
        return 0;
    } else if (n == EHIUNS0_CRASH) {
        // For a crash, the parameter byte is logged as the error number and reported as fatal.
        MON_Printf("*** HEAD CRASH DETECTED ***\n");
        EHIUNS0_Fault(EHI_HeadErrorLog(parameter, 0), 1);
        return 0;
    } else if (n == EHIUNS0_LOOP_CLOSED || n == EHIUNS0_LOOP_OPENED) {
        // 198 means the loop closed and 199 means it opened; neither is logged as a fault.
        EHIUNS0_SafetyLoop(n == EHIUNS0_LOOP_CLOSED ? 1 : 0);
        return 0;
    } else if (n == 200 || n == 201) {
        // 200 and 201 open the safety loop and also fall through to a fatal fault.
        EHIUNS0_SafetyLoop(0);
    }
    EHIUNS0_Fault(handle, 1);
    return 0;
}

u16 EHIUNS0_HeadText(const HeadPacket* packet, u16 length) {
    // The zeroed buffer keeps the text terminated even at 179 characters.
    char text[EHIUNS0_TEXT_MAX + 1] = {};
    u16 n = 0;
    for (; n < length && n < EHIUNS0_TEXT_MAX; ++n) {
        const u8 c = EHIAP0_PayloadByteGet(packet, n);
        if (c == 0) {
            break;
        }
        text[n] = static_cast<char>(c);
    }
    MON_Printf("%s\n", text);
    return 0;
}

u16 EHIUNS0_HeadValue(const HeadPacket* packet, u16) {
    // Payload byte 0 is printed with the signed 32-bit value from bytes 1 to 4.
    MON_Printf("%3d %ld\n", static_cast<int>(EHIAP0_PayloadByteGet(packet, 0)),
               static_cast<long>(static_cast<s32>(EHIAP0_PayloadLongGet(packet, 1))));
    return 0;
}

// Lines of at most 12 words, each "%04X:" with its first word's address.
u16 EHIUNS0_MemoryDump(const HeadPacket* packet, u16 length) {
    // The payload holds the word address at 0, the word count at 2, then count big-endian words
    // from offset 4.
    const u16 address = EHIAP0_PayloadWordGet(packet, 0);
    const u16 count = EHIAP0_PayloadWordGet(packet, 2);
    // The count must fit in the payload; a count of 30 needs at least 64 bytes.
    if (length < 4 + 2 * count) {
        return EHI_ERR_PACKET_LENGTH;
    }
    // With a count of 30, lines start at words 0, 12 and 24, and the last line has 6 words. The
    // addresses are address, address + 12 and address + 24, wrapped to 16 bits.
    for (u16 first = 0; first < count;
         first = static_cast<u16>(first + EHIUNS0_DUMP_WORDS_PER_LINE)) {
        char line[8 + 5 * EHIUNS0_DUMP_WORDS_PER_LINE + 2];
        int at = std::snprintf(line, sizeof line,
                               "%04X:", static_cast<unsigned>((address + first) & 0xFFFF));
        for (u16 i = first; i < count && i < first + EHIUNS0_DUMP_WORDS_PER_LINE; ++i) {
            at += std::snprintf(
                line + at, sizeof line - static_cast<std::size_t>(at), " %04X",
                static_cast<unsigned>(EHIAP0_PayloadWordGet(packet, static_cast<u16>(4 + 2 * i))));
        }
        MON_Printf("%s\n", line);
    }
    return 0;
}

u16 EHIUNS0_RedirectEvent2(const HeadPacket*, u16) {
    EHIUNS0_RedirectEvent(2);
    return 0;
}

u16 EHIUNS0_RedirectData(const HeadPacket* packet, u16 length) {
    const EhiRedirectHandler handler = EHI_RedirectHandlerGet();
    if (handler != nullptr) {
        char text[EHI_PACKET_SIZE] = {};
        for (u16 i = 0; i < length; ++i) {
            text[i] = static_cast<char>(EHIAP0_PayloadByteGet(packet, i));
        }
        handler(text, length);
    }
    return 0;
}

u16 EHIUNS0_LoopOpen(const HeadPacket*, u16) {
    EHIUNS0_SafetyLoop(0);
    return 0;
}

u16 EHIUNS0_LoopClosed(const HeadPacket*, u16) {
    EHIUNS0_SafetyLoop(1);
    return 0;
}

u16 EHIUNS0_RedirectEvent0(const HeadPacket*, u16) {
    EHIUNS0_RedirectEvent(0);
    return 0;
}

u16 EHIUNS0_RedirectEvent1(const HeadPacket*, u16) {
    EHIUNS0_RedirectEvent(1);
    return 0;
}

// {u16 fault code, u8 fatal flag, text}: the text is kept in the ring, so
// that the error's description can show it later.
u16 EHIUNS0_FaultText(const HeadPacket* packet, u16 length) {
    // The minimum of 4 guarantees the code, the flag and at least one text byte.
    const u16 code = EHIAP0_PayloadWordGet(packet, 0);
    const u8 fatal = EHIAP0_PayloadByteGet(packet, 2);
    char text[EHI_PACKET_SIZE] = {};
    for (u16 i = 3; i < length; ++i) {
        text[i - 3] = static_cast<char>(EHIAP0_PayloadByteGet(packet, i));
    }
    // The kept copy stays valid until the ring comes round to its slot again.
    const char* kept = EHI_ErrorTextKeep(text, static_cast<u16>(length - 3));
    const u16 handle =
        ERR_ParamErrorCreate(fatal != 0 ? ZEH_ERR_FATAL_FAULT : ZEH_ERR_WARNING_FAULT, code, kept);
    EHIUNS0_Fault(handle, fatal);
    return 0;
}

// {u8 group, u8 area, u8 record, u16 offset, value}: the HDM name and colour
// (group 2, area 0, offsets 0 and 40) come as their characters, anything
// else as a 2- or 4-byte number.
u16 EHIUNS0_ParameterChanged(const HeadPacket* packet, u16 length) {
    // At most 25 payload bytes are accepted, so the value fits the 25-byte buffer.
    if (length > EHIUNS0_CHANGED_MAX) {
        return EHI_ERR_PACKET_LENGTH;
    }
    const u8 group = EHIAP0_PayloadByteGet(packet, 0);
    const u8 area = EHIAP0_PayloadByteGet(packet, 1);
    const u8 record = EHIAP0_PayloadByteGet(packet, 2);
    const u16 offset = EHIAP0_PayloadWordGet(packet, 3);
    const bool text = group == EHIUNS0_HDM_GROUP && area == 0 && (offset == 0 || offset == 40);
    // The minimum length of 6 leaves at least one value byte; for example, a length of 9 gives 4
    // value bytes.
    const u16 count = static_cast<u16>(length - EHIUNS0_CHANGED_TEXT_AT);
    // Any value other than the two text fields must be exactly 2 or 4 bytes.
    if (!text && count != 2 && count != 4) {
        return EHI_ERR_PACKET_PROTOCOL;
    }
    u8 value[EHIUNS0_CHANGED_MAX] = {};
    for (u16 i = 0; i < count; ++i) {
        value[i] = EHIAP0_PayloadByteGet(packet, static_cast<u16>(EHIUNS0_CHANGED_TEXT_AT + i));
    }
    // The handler's status becomes this packet's result.
    return EHIPRM_HeadReportedChange(group, area, record, offset, value, count);
}

struct EhiUnsolicited {
    u8 code;
    // A shorter payload is rejected with EHI_ERR_PACKET_LENGTH before the handler runs.
    u16 minimum; // data bytes after the header
    u16 (*handler)(const HeadPacket* packet, u16 length);
};

// clang-format off
constexpr EhiUnsolicited EHIUNS0_TABLE[] = {
    {1,  2, EHIUNS0_HeadStatus},
    {2,  1, EHIUNS0_HeadText},
    {3,  5, EHIUNS0_HeadValue},
    {4,  4, EHIUNS0_MemoryDump},
    {5,  0, EHIUNS0_RedirectEvent2},
    {6,  1, EHIUNS0_RedirectData},
    {7,  0, EHIUNS0_LoopOpen},
    {8,  0, EHIUNS0_LoopClosed},
    {9,  0, EHIUNS0_RedirectEvent0},
    {10, 0, EHIUNS0_RedirectEvent1},
    {11, 4, EHIUNS0_FaultText},
    {12, 6, EHIUNS0_ParameterChanged},
};
// clang-format on

u16 EHIUNS0_Handle(const HeadPacket* packet) {
    u8 code = 0;
    const u16 invalid = EHIAP0_UnsolicitedCodeGet(packet, &code);
    if (invalid != 0) {
        return invalid;
    }
    const u16 length = EHIAP0_PayloadLengthGet(packet);
    for (const EhiUnsolicited& row : EHIUNS0_TABLE) {
        if (row.code == code) {
            // Codes are unique in the table, so the first match decides the outcome.
            return length < row.minimum ? EHI_ERR_PACKET_LENGTH : row.handler(packet, length);
        }
    }
    // A code absent from the table is reported as unsupported.
    return EHI_ERR_UNSOLICITED_UNSUPPORTED;
}

} // namespace

void EHIUNS0_Dispatch(HeadPacket* packet) {
    const u16 status = EHIUNS0_Handle(packet);
    // Any non-zero status is only traced at expert level; the packet has been handled in every
    // case.
    if (status != 0) {
        VBS_Printf(EHI_EXPERT, "An unsolicited packet was invalid, error [%05u]\n",
                   static_cast<unsigned>(ERR_ParamErrorCodeGet(status)));
    }
}
