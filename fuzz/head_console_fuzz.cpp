// Feeds arbitrary text from the head's console to the head interface's
// console sequences (focus calibration, the focus laser, DCAPI property
// reads and writes) over a real protocol-1 link: the harness plays the head
// on port 52, brings it up once (protocol 0, then the switch to protocol 1)
// and keeps it online across inputs.
//
// An input picks a sequence and how the head behaves, then its bytes are
// the head's console output: packets of the sizes the input gives, paced
// on the line, before or after the step's time-out. The head may refuse the
// redirection mode or the typed text with a status of its own (mapped, or
// explained through an error-text request that the harness answers too).
//
//   byte 0  bits 0-2: the sequence (0-4 property reads, 5 a property write,
//           6 the focus laser, 7 focus calibration)
//   byte 1  property id and index, or the focus laser mode
//   byte 2  bit 0: refuse the mode; bit 1: refuse the text; bit 2: the text
//           comes after the step has timed out; bits 3-7: packet size
//   byte 3  ticks before the text
//   rest    the console text: what follows a byte 0xFE answers the next
//           command typed
//
// Whatever comes, every sequence must end exactly once within its time-outs,
// free the console ("EHIPACC") and put the head's text handler back.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "board/urt/urt.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "framework/msg/msg.h"
#include "framework/nuc/nuc.h"
#include "framework/prm/prm.h"
#include "framework/stg/stg.h"
#include "fuzz_boot.h"
#include "head/dtl/dtl.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_private.h"
#include "head/zeh/zeh.h"
#include "host/console.h"
#include "host/kernel.h"
#include "host/uart_model.h"

namespace {

constexpr INT FUZZ_VECTOR = NU_MAX_VECTORS - 1;
constexpr u32 FUZZ_PORT = 52;
constexpr HostUart FUZZ_UART = HostUart::Ace2;
// Focus calibration's two steps take at most 5 + 30 s.
constexpr int FUZZ_SEQUENCE_TICKS = 760;
constexpr int FUZZ_BRING_UP_TICKS = 400;

alignas(16) u8 g_memory[NUC_SYSMEM_BYTES];
NU_TASK g_task;
NU_SEMAPHORE g_go;
alignas(16) char g_stack[65536];

// ---- The head on the line ---------------------------------------------------------------------

std::string Be16(u16 value) {
    return {static_cast<char>(value >> 8), static_cast<char>(value)};
}

u16 Word(const std::string& data, std::size_t at) {
    return data.size() >= at + 2
               ? static_cast<u16>(static_cast<u8>(data[at]) << 8 | static_cast<u8>(data[at + 1]))
               : 0;
}

// A frame: 0x10, type, header, length, data, check byte; every 0x10 among
// header, length and data doubled.
std::string Encode(u8 channel, u8 seq, u8 ack, const std::string& data) {
    const bool long_frame = data.size() > 31;
    std::string summed;
    summed += static_cast<char>(channel << 7 | seq << 6 | ack << 5 |
                                (long_frame ? data.size() >> 8 : data.size()));
    if (long_frame) {
        summed += static_cast<char>(data.size() & 0xFF);
    }
    summed += data;
    std::string out = {'\x10', static_cast<char>(long_frame ? 2 : 1)};
    u8 sum = 0;
    for (char c : summed) {
        out += c;
        if (c == '\x10') {
            out += c;
        }
        sum = static_cast<u8>(sum + static_cast<u8>(c));
    }
    return out + static_cast<char>(~sum);
}

struct Frame {
    u8 channel;
    u8 seq;
    std::string data;
};

// The first whole frame of what the firmware sent; false while incomplete.
bool TakeFrame(std::string& pending, Frame* frame) {
    for (;;) {
        const std::size_t start = pending.find('\x10');
        if (start == std::string::npos) {
            pending.clear();
            return false;
        }
        pending.erase(0, start);
        if (pending.size() < 4) {
            return false;
        }
        if (pending[1] != 1 && pending[1] != 2) {
            pending.erase(0, 1);
            continue;
        }
        std::size_t at = 2;
        auto next = [&](u8* out) {
            if (at >= pending.size()) {
                return false;
            }
            *out = static_cast<u8>(pending[at++]);
            if (*out == 0x10) {
                if (at >= pending.size()) {
                    return false;
                }
                ++at;
            }
            return true;
        };
        u8 header = 0;
        if (!next(&header)) {
            return false;
        }
        u16 length = header & 0x1F;
        if (pending[1] == 2) {
            u8 low = 0;
            if (!next(&low)) {
                return false;
            }
            length = static_cast<u16>(length << 8 | low);
        }
        std::string body;
        for (u16 i = 0; i < length; ++i) {
            u8 c = 0;
            if (!next(&c)) {
                return false;
            }
            body += static_cast<char>(c);
        }
        if (at >= pending.size()) {
            return false;
        }
        pending.erase(0, at + 1);
        *frame = {static_cast<u8>(header >> 7), static_cast<u8>((header >> 6) & 1), body};
        return true;
    }
}

struct Peer {
    std::string pending;
    u8 last_seq[2];
    u8 my_seq[2];
    bool protocol1;
    bool break_due;
    // How it answers the console's requests in this input.
    u16 mode_status;
    u16 text_status;
    u32 typed; // commands typed since the input began
};

Peer g_peer;

void PeerReset() {
    g_peer = Peer{"", {1, 1}, {1, 1}, false, false, 0, 0, 0};
}

void PeerWrite(const std::string& bytes) {
    HOST_UartLineReceive(FUZZ_UART, reinterpret_cast<const u8*>(bytes.data()),
                         static_cast<u32>(bytes.size()));
}

void PeerSend(u8 channel, const std::string& data) {
    g_peer.my_seq[channel] ^= 1;
    PeerWrite(Encode(channel, g_peer.my_seq[channel], g_peer.last_seq[channel], data));
}

// The bring-up's protocol-0 commands: a Calvex 2 with firmware 1.95 that
// offers protocol 1.
void PeerProtocol0(const std::string& packet) {
    const u8 code = static_cast<u8>(packet[1]);
    const std::string data = packet.substr(2);
    auto reply = [](u8 status, const std::string& bytes) {
        PeerSend(0, std::string("\x40", 1) + static_cast<char>(status) + bytes);
    };
    switch (code) {
    case 0x21: {
        std::string version(13, '\0');
        version[6] = 1;
        version[7] = 95;
        reply(0, version);
        break;
    }
    case 0x43: {
        std::string chunk(data.size() > 3 ? static_cast<u8>(data[3]) : 0, '\0');
        const u16 offset = Word(data, 4);
        if (data.size() > 1 && data[1] == 1 && offset <= 94 && 94 + 2u <= offset + chunk.size()) {
            chunk.replace(94 - offset, 2, Be16(3));
        }
        reply(0, chunk);
        break;
    }
    case 0x80:
        if (Word(data, 0) == 0xFFFF) {
            reply(123, Be16(1));
        } else {
            reply(0, Be16(Word(data, 0)));
            g_peer.break_due = true;
            g_peer.protocol1 = true;
        }
        break;
    default:
        reply(0, "");
        break;
    }
}

void PeerProtocol1(const std::string& packet) {
    const u16 code = Word(packet, 0);
    const std::string id = packet.substr(2, 2);
    std::string answer = Be16(0) + id;
    if (code == 0x40) {
        answer = Be16(g_peer.mode_status) + id;
    } else if (code == 0x41) {
        answer = Be16(g_peer.text_status) + id;
        ++g_peer.typed;
    } else if (code == 0xB0) {
        answer += packet.substr(4, 2) + "head says no";
    }
    PeerSend(0, answer);
}

// What the firmware sent: every data frame is acknowledged and answered.
void PeerPump() {
    u8 buffer[512];
    for (u32 n = HOST_UartLineTake(FUZZ_UART, buffer, sizeof buffer); n > 0;
         n = HOST_UartLineTake(FUZZ_UART, buffer, sizeof buffer)) {
        g_peer.pending.append(reinterpret_cast<const char*>(buffer), n);
    }
    Frame frame;
    while (TakeFrame(g_peer.pending, &frame)) {
        if (frame.data.empty()) {
            continue;
        }
        const bool repeat = frame.seq == g_peer.last_seq[frame.channel];
        g_peer.last_seq[frame.channel] = frame.seq;
        PeerWrite(Encode(frame.channel, g_peer.my_seq[frame.channel],
                         g_peer.last_seq[frame.channel], ""));
        if (repeat || frame.channel != 0 || frame.data.size() < 2) {
            continue;
        }
        if (g_peer.protocol1) {
            PeerProtocol1(frame.data);
        } else {
            PeerProtocol0(frame.data);
        }
    }
}

// One tick of the line: the head answers, then the clock moves.
void Tick() {
    SIM_RunUntilIdle();
    PeerPump();
    SIM_RunUntilIdle();
    SIM_Advance(1);
    if (g_peer.break_due) {
        g_peer.break_due = false;
        HOST_UartLineBreak(FUZZ_UART);
    }
}

// ---- The firmware's side
// -------------------------------------------------------------------------

enum FuzzAction : u8 { FUZZ_BRING_UP, FUZZ_SEQUENCE };

u8 g_action;
u8 g_sequence;
u8 g_argument;
u16 g_started;
int g_ends;
u32 g_handler_calls;

// The head's text when no sequence collects it.
void HandlerOfTheHarness(const char*, u16) {
    ++g_handler_calls;
}

void End(u16, uword) {
    ++g_ends;
}

void EndValue(u16, uword, u16) {
    ++g_ends;
}

void EndRead(u16, uword, u32, u16, const char* text) {
    ++g_ends;
    g_handler_calls += static_cast<u8>(text[0]);
}

char g_value[20];

u16 SequenceStart() {
    static const u32 ids[] = {6,    14,   15,   16,   36,   37,   1002,
                              1003, 1004, 1005, 1007, 1009, 1012, 3000};
    const u32 id = ids[g_argument % (sizeof ids / sizeof ids[0])];
    const u16 index = static_cast<u16>(g_argument >> 4);
    switch (g_sequence % 8) {
    case 5:
        return EHICORE_PropertyWrite(id, index, "12", 2, 0, End);
    case 6:
        return EHICORE_FocusLaserMode(g_argument & 1, 0, End);
    case 7:
        return EHICORE_FocusCalReflect(0, EndValue);
    default:
        return EHICORE_PropertyRead(id, index, g_value, sizeof g_value, 0, EndRead);
    }
}

void FuzzTask(UNSIGNED, VOID*) {
    for (;;) {
        NU_Obtain_Semaphore(&g_go, NU_SUSPEND);
        if (g_action == FUZZ_BRING_UP) {
            EHICORE_HeadMode(EHI_MODE_DISABLE, EHI_TYPE_NONE);
            EHICORE_HeadMode(EHI_MODE_BINARY, EHI_TYPE_NONE);
            EHICORE_RedirectHandler(HandlerOfTheHarness);
        } else {
            g_started = SequenceStart();
        }
    }
}

void Run(u8 action) {
    g_action = action;
    HOST_InterruptRaise(FUZZ_VECTOR);
    SIM_RunUntilIdle();
}

bool Online() {
    return EHI_ModeGet() == EHI_MODE_BINARY && EHI_StateGet() == EHI_STATE_ONLINE &&
           EHI_ProtocolGet() == 1;
}

// The head comes up: its break, its first status, the bring-up's answers.
bool BringUp() {
    PeerReset();
    Run(FUZZ_BRING_UP);
    HOST_UartLineBreak(FUZZ_UART);
    Tick();
    PeerSend(1, std::string("\xC0\x01\x00\x00", 4));
    for (int i = 0; i < FUZZ_BRING_UP_TICKS && !Online(); ++i) {
        Tick();
    }
    for (int i = 0; i < 4; ++i) {
        Tick();
    }
    return Online();
}

UNSIGNED AccessCount() {
    NU_SEMAPHORE* list[64] = {};
    const UNSIGNED n = NU_Semaphore_Pointers(list, 64);
    for (UNSIGNED i = 0; i < n; ++i) {
        CHAR name[16] = {};
        UNSIGNED count = 0;
        OPTION type = 0;
        UNSIGNED waiting = 0;
        NU_TASK* first = nullptr;
        NU_Semaphore_Information(list[i], name, &count, &type, &waiting, &first);
        if (std::strcmp(name, "EHIPACC") == 0) {
            return count;
        }
    }
    return 0;
}

void FuzzStartup(VOID*) {
    NUC_Initialize(g_memory);
    ERR_ParamErrorTableInit();
    ERR_ParamErrorInitialize();
    MOP_Initialize();
    MON_MopOutputInit();
    MSG_Initialize();
    URT_Initialize();
    DTL_Initialize();
    STG_Initialize(4096);
    const StgIndexConfig bbram = {STG_STORE_BBRAM, 1200};
    const StgIndexConfig flash = {STG_STORE_FLASH, 2000};
    STG_Configure(STG_CONFIG_INDEX, &bbram);
    STG_Configure(STG_CONFIG_INDEX, &flash);
    PRM_Initialize();
    EHI_ErrorListsRegister();
    EHIPRM_GroupRegister();
    const u32 baud = 9600;
    PRM_ParameterSet(EHI_KEY_BAUD, &baud, sizeof baud);
    EHITRAN_Initialize();
    EHICORE_Initialize();
    EHISIM_Initialize();
    EHI_HeadDefaultsSet();
    EHICORE_CommunicationPort(FUZZ_PORT);
    NU_Create_Semaphore(&g_go, "FUZZGO", 0, NU_FIFO);
    NU_Create_Task(&g_task, "FUZZTSK", FuzzTask, 0, nullptr, g_stack, sizeof g_stack, 100, 0,
                   NU_PREEMPT, NU_START);
    NU_Register_LISR(
        FUZZ_VECTOR, [](INT) { NU_Release_Semaphore(&g_go); }, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzBoot(FuzzStartup);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    if (!Online() && !BringUp()) {
        // The harness's head always comes up; a firmware that cannot bring
        // it up is a finding.
        __builtin_trap();
    }
    g_sequence = data[0];
    g_argument = data[1];
    const u8 behaviour = data[2];
    const int delay = data[3] % 64;
    static const u16 refusals[] = {4904, 1234};
    g_peer.mode_status = (behaviour & 1) != 0 ? refusals[data[1] & 1] : 0;
    g_peer.text_status = (behaviour & 2) != 0 ? refusals[data[3] & 1] : 0;
    g_peer.typed = 0;
    const bool late = (behaviour & 4) != 0;
    const std::size_t packet = 1 + (behaviour >> 3) * 4; // 1 to 125 bytes
    const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
    g_ends = 0;
    g_started = 0xFFFF;
    Run(FUZZ_SEQUENCE);
    std::size_t sent = 0;
    u32 answer = 0; // the typed command the text at `sent` answers
    int wait = delay;
    for (int tick = 0; tick < FUZZ_SEQUENCE_TICKS; ++tick) {
        if (g_ends > 1) {
            __builtin_trap(); // a sequence ended twice
        }
        if (g_started != 0 || (g_ends == 1 && sent >= text.size())) {
            break;
        }
        // The text goes a packet every few ticks once its command was typed
        // (or the sequence has ended, for an answer that comes too late).
        const bool ready = late ? g_ends > 0 : g_peer.typed > answer || g_ends > 0;
        if (ready && sent < text.size() && --wait < 0) {
            std::size_t end = text.find('\xFE', sent);
            end = end == std::string::npos ? text.size() : end;
            const std::string part = text.substr(sent, std::min(packet, end - sent));
            if (!part.empty()) {
                PeerSend(1, Be16(0x40) + Be16(0) + part);
            }
            sent += part.size();
            if (sent == end && end < text.size()) {
                ++sent;
                ++answer;
            }
            wait = static_cast<int>(part.size() / 16);
        }
        Tick();
    }
    for (int i = 0; i < 8; ++i) {
        Tick();
    }
    // Every step ends within its time-out: a sequence that started has
    // ended once, the console is free again and the head's text goes where
    // it went before.
    if (g_started == 0 &&
        (g_ends != 1 || AccessCount() != 1 || EHI_RedirectHandlerGet() != HandlerOfTheHarness)) {
        __builtin_trap();
    }
    if (g_started != 0 && g_ends != 0) {
        __builtin_trap(); // a refused start completed
    }
    HOST_ConsoleCaptureTake();
    return 0;
}
