// Feeds arbitrary bytes to the head link on port 52 as if the head sent
// them: the frame receiver, the HISR's sequence and acknowledge rules, the
// transporter's reply matching and the unsolicited path, with dispatchers
// that parse every packet they get through the packet readers.
//
// The first byte of an input picks the application protocol (bit 0),
// whether a request is sent first (bit 1) and how many ticks the clock
// moves after the bytes (bits 2-3), so that acknowledgements, repeats,
// frame time-outs and request time-outs run too. Every input starts from a
// freshly opened transporter.
//
// With bit 4 the head interface core opens the link instead (mode Binary,
// or Recover with bit 6): its protocol-0 reply and unsolicited dispatchers
// and the bring-up steps parse what arrives. Bit 5 sends the head's break
// first, so that the bring-up starts and its replies are routed; a second
// input byte with bit 7 set also sends the head's first status.
//
// Bit 5 without bit 4 skips the link: a simulated head of type 0-3 (bits
// 6-7) is set up, and the rest of the input goes straight to one protocol-0
// path picked by the second byte: a reply reader, the reply dispatcher with
// an error-text answer, the unsolicited table, a head-memory change the head
// reports, a media data block write, a property write, the decimal parser.

#include <cstddef>
#include <cstdint>
#include <cstring>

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

alignas(16) u8 g_memory[NUC_SYSMEM_BYTES];
u8 g_mode;
volatile u32 g_sink;

// ---- Direct mode: the protocol-0 paths without the link ---------------------------------------

const std::uint8_t* g_direct;
std::size_t g_direct_size;
NU_TASK g_task;
NU_SEMAPHORE g_go;
alignas(16) char g_stack[65536];

void Sink(u32 value) {
    g_sink = g_sink + value;
}

// Completions of every reader's shape.
void S0(u16 s, uword) {
    Sink(s);
}
void S1(u16 s, uword, u8 a) {
    Sink(s + a);
}
void S2(u16 s, uword, u16 a) {
    Sink(s + a);
}
void S3(u16 s, uword, u32 a) {
    Sink(s + a);
}
void S4(u16 s, uword, const u8* b) {
    Sink(s + b[0] + b[12]);
}
void S5(u16 s, uword, u8 a, u8 b, u8 c, const u16* w) {
    Sink(s + a + b + c + w[0] + w[5]);
}
void S6(u16 s, uword, u8 a, u8 b, u16 c) {
    Sink(s + a + b + c);
}
void S7(u16 s, uword, u16 a, u8 b, u8 c) {
    Sink(s + a + b + c);
}
void S8(u16 s, uword, u16 a, u16 b) {
    Sink(s + a + b);
}
void S9(u16 s, uword, u16 a, u16 b, u16 c, u16 d) {
    Sink(s + a + b + c + d);
}
void S10(u16 s, uword, u8 a, u16 b) {
    Sink(s + a + b);
}
void S11(u16 s, uword, const u8* d, u16 n) {
    Sink(s + n + (n > 0 ? d[n - 1] : 0));
}
void S12(u16 s, uword, u16 a, u16 b, u32 c, u16 d, u8 e, u8 f) {
    Sink(s + a + b + c + d + e + f);
}
void S13(u16 s, uword, u8 a, u32 b) {
    Sink(s + a + b);
}
void S14(u16 s, uword, u8 a, u8 b, u16 c, u16 d, u16 e) {
    Sink(s + a + b + c + d + e);
}
void S15(u16 s, uword, u8 a, u16 b, u16 c) {
    Sink(s + a + b + c);
}
void S16(u16 s, uword, u32 a, u32 b, u32 c, u16 d, u16 e) {
    Sink(s + a + b + c + d + e);
}
void S17(u16 s, uword, u8 a, u16 b, u16 c, u16 d) {
    Sink(s + a + b + c + d);
}
void S18(u16 s, uword, const void* v, u16 n) {
    u32 value = 0;
    if (v != nullptr && n <= 4) {
        std::memcpy(&value, v, n);
    }
    Sink(s + value);
}
void S19(u16 s, uword, const HeadInfoRecord* r) {
    Sink(s + r->head_type + static_cast<u8>(r->serial_number[0]));
}
void S20(u16 s, uword, const EdgeInfoRecord* r) {
    Sink(s + r->over_media + r->edges);
}

struct FuzzReader {
    EhiRsp0Reader reader;
    EhiCompletion done;
};

const FuzzReader kReaders[] = {
    {EHIRSP0_StatusRead, EHIAP0_Completion(S0)},
    {EHIRSP0_ReadByte, EHIAP0_Completion(S1)},
    {EHIRSP0_ReadWord, EHIAP0_Completion(S2)},
    {EHIRSP0_ReadLong, EHIAP0_Completion(S3)},
    {EHIRSP0_ReadVersion, EHIAP0_Completion(S4)},
    {EHIRSP0_ReadHeadStatus, EHIAP0_Completion(S5)},
    {EHIRSP0_ReadLaserMode, EHIAP0_Completion(S6)},
    {EHIRSP0_ReadWordBytes, EHIAP0_Completion(S7)},
    {EHIRSP0_ReadTwoWords, EHIAP0_Completion(S8)},
    {EHIRSP0_ReadFourWords, EHIAP0_Completion(S9)},
    {EHIRSP0_ReadByteWord, EHIAP0_Completion(S10)},
    {EHIRSP0_ReadNvsData, EHIAP0_Completion(S11)},
    {EHIRSP0_ReadLaserInfo, EHIAP0_Completion(S12)},
    {EHIRSP0_ReadByteLong, EHIAP0_Completion(S13)},
    {EHIRSP0_ReadReflect, EHIAP0_Completion(S14)},
    {EHIRSP0_ReadPower, EHIAP0_Completion(S15)},
    {EHIRSP0_ReadSample, EHIAP0_Completion(S16)},
    {EHIRSP0_ReadPosition, EHIAP0_Completion(S17)},
    {EHIRSP0_ReadTestState, EHIAP0_Completion(S17)},
    {EHIRSP0_ReadParameter, EHIAP0_Completion(S18)},
    {EHIRSP0_ReadHeadInfo, EHIAP0_Completion(S19)},
    {EHIRSP0_ReadEdgeInfo, EHIAP0_Completion(S20)},
};

// A packet of the bytes as they are (at most a packet's worth).
HeadPacket* FuzzPacket(const std::uint8_t* bytes, std::size_t size) {
    HeadPacket* packet = nullptr;
    EHIUTIL_PacketNew(&packet);
    const u16 n = static_cast<u16>(size < EHI_PACKET_SIZE ? size : EHI_PACKET_SIZE);
    for (u16 i = 0; i < n; ++i) {
        EHIUTIL_PacketBytePut(packet, i, bytes[i]);
    }
    EHIUTIL_PacketLengthSet(packet, n);
    return packet;
}

void FuzzDirect() {
    if (g_direct_size < 3) {
        return;
    }
    const u8 path = g_direct[0];
    const u8 pick = g_direct[1];
    const std::uint8_t* rest = g_direct + 2;
    const std::size_t size = g_direct_size - 2;
    switch (path % 7) {
    case 0: { // a reply reader, with the status the dispatcher might hand it
        const FuzzReader& r = kReaders[pick % (sizeof kReaders / sizeof kReaders[0])];
        HeadPacket* reply = FuzzPacket(rest, size);
        const u16 statuses[] = {0, EHI_ERR_PROTOCOL_UNSUPPORTED, EHI_ERR_BAUD_UNSUPPORTED,
                                EHI_ERR_PACKET_LENGTH};
        r.reader(statuses[(pick >> 5) & 3], reply, 0, r.done);
        MSG_Release(reply);
        break;
    }
    case 1: { // the dispatcher, first as a reply, then as the answer to a text request
        HeadPacket* reply = FuzzPacket(rest, size);
        EHIRSP0_ReplyDispatch(0, reply, nullptr, 0, EHIAP0_Completion(S2),
                              reinterpret_cast<EhiReplyReader>(EHIRSP0_ReadWord));
        HeadPacket* first = FuzzPacket(rest, size / 2);
        EHIRSP0_ReplyDispatch(pick & 1, reply, first, 0, EHIAP0_Completion(S2),
                              reinterpret_cast<EhiReplyReader>(EHIRSP0_ReadWord));
        MSG_Release(first);
        MSG_Release(reply);
        break;
    }
    case 2: { // the unsolicited table
        HeadPacket* packet = FuzzPacket(rest, size);
        EHIUNS0_Dispatch(packet);
        MSG_Release(packet);
        break;
    }
    case 3: // a head-memory change the head reports: image and registry
        if (size >= 5) {
            Sink(EHIPRM_HeadReportedChange(rest[0] % 10, rest[1] % 3, rest[2],
                                           static_cast<u16>(rest[3] << 8 | rest[4]), rest + 5,
                                           static_cast<u16>(size - 5)));
        }
        break;
    case 4: { // a media data block write: specifier up to the first zero, then the block
        const std::uint8_t* zero = static_cast<const std::uint8_t*>(std::memchr(rest, 0, size));
        char specifier[200] = {};
        const std::size_t n = zero != nullptr ? static_cast<std::size_t>(zero - rest) : size;
        std::memcpy(specifier, rest, n < sizeof specifier - 1 ? n : sizeof specifier - 1);
        const std::uint8_t* block = zero != nullptr ? zero + 1 : nullptr;
        const std::size_t length = zero != nullptr ? size - n - 1 : 0;
        Sink(EHICORE_MediaDataBlockWrite(pick % 18, specifier, block,
                                         static_cast<u16>(length > 0xFFFF ? 0xFFFF : length), 0,
                                         S0));
        break;
    }
    case 5: { // a property write, and a read back
        static const u32 ids[] = {6,    14,   15,   16,   36,   37,   1002, 1003,
                                  1004, 1005, 1007, 1009, 1012, 3000, 5};
        const u32 id = ids[pick % (sizeof ids / sizeof ids[0])];
        Sink(EHICORE_PropertyWrite(id, pick >> 4, reinterpret_cast<const char*>(rest),
                                   static_cast<u16>(size > 0xFFFF ? 0xFFFF : size), 0, S0));
        static char text[32];
        Sink(EHICORE_PropertyRead(
            id, pick >> 4, text, static_cast<u16>(1 + rest[0] % 31), 0,
            [](u16 s, uword, u32, u16, const char* t) { Sink(s + static_cast<u8>(t[0])); }));
        break;
    }
    default: {
        s32 value = 0;
        Sink(EHI_DecimalThousandthsParse(reinterpret_cast<const char*>(rest),
                                         static_cast<u16>(size > 0xFFFF ? 0xFFFF : size), &value));
        Sink(static_cast<u32>(value));
        break;
    }
    }
}

void FuzzTask(UNSIGNED, VOID*) {
    for (;;) {
        NU_Obtain_Semaphore(&g_go, NU_SUSPEND);
        EHICORE_HeadMode(EHI_MODE_SIMULATE, g_mode >> 6);
        FuzzDirect();
    }
}

void FuzzPacketRead(const HeadPacket* packet) {
    u32 sum = EHIUTIL_PacketLengthGet(packet);
    u8 status = 0;
    if (EHIAP0_ReplyStatusGet(packet, &status) == 0 ||
        EHIAP0_UnsolicitedCodeGet(packet, &status) == 0) {
        sum += status;
    }
    u16 code = 0;
    if (EHI_CommandCodeGet(packet, &code) == 0) {
        sum += code;
    }
    const u16 payload = EHI_PayloadLengthGet(packet);
    if (payload >= 4) {
        sum += EHI_PayloadLongGet(packet, 0);
    }
    char text[EHI_PACKET_SIZE + 1];
    EHI_PayloadStringGet(packet, 0, text, sizeof text);
    EHIAP0_PayloadStringGet(packet, 0, text, sizeof text);
    sum += static_cast<u8>(text[0]);
    g_sink = g_sink + sum;
}

void FuzzUnsolicited(HeadPacket* packet) {
    FuzzPacketRead(packet);
}

void FuzzReply(u16 status, HeadPacket* packet, MsgRecord*, uword, EhiCompletion, EhiReplyReader) {
    g_sink = g_sink + status;
    if (packet != nullptr) {
        FuzzPacketRead(packet);
    }
}

void FuzzFailure(u16 code) {
    EHITRAN_Close(FUZZ_PORT, code, 1);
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
    EHITRAN_Initialize();
    EHICORE_Initialize();
    EHISIM_Initialize();
    EHI_HeadDefaultsSet();
    EHICORE_CommunicationPort(FUZZ_PORT);
    NU_Create_Semaphore(&g_go, "FUZZGO", 0, NU_FIFO);
    NU_Create_Task(&g_task, "FUZZTSK", FuzzTask, 0, nullptr, g_stack, sizeof g_stack, 100, 0,
                   NU_PREEMPT, NU_START);
    NU_Register_LISR(
        FUZZ_VECTOR,
        [](INT) {
            EHICORE_HeadMode(EHI_MODE_DISABLE, EHI_TYPE_NONE);
            EHITRAN_Close(FUZZ_PORT, 0, 1);
            if ((g_mode & 0x30) == 0x20) {
                NU_Release_Semaphore(&g_go);
                return;
            }
            if ((g_mode & 0x10) != 0) {
                if ((g_mode & 0x40) != 0) {
                    EHICORE_HeadMode(EHI_MODE_RECOVER, g_mode >> 7 ? 3 : 1);
                } else {
                    EHICORE_HeadMode(EHI_MODE_BINARY, EHI_TYPE_NONE);
                }
                return;
            }
            const u16 protocol = g_mode & 1;
            EHITRAN_Open(
                FUZZ_PORT, 9600, protocol, 1, [] {}, FuzzFailure, FuzzUnsolicited, FuzzReply);
            if ((g_mode & 2) != 0) {
                HeadPacket* packet = nullptr;
                if (protocol == 0) {
                    EHIAP0_PacketNew(&packet, 0x21);
                } else {
                    EHI_PacketInit(&packet, 0x21);
                }
                EHITRAN_RequestSend(packet, nullptr, 0, nullptr, nullptr, 1);
            }
        },
        nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzBoot(FuzzStartup);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    g_mode = data[0];
    g_direct = data + 1;
    g_direct_size = size - 1;
    HOST_InterruptRaise(FUZZ_VECTOR);
    SIM_RunUntilIdle();
    SIM_Advance(1);
    if ((g_mode & 0x30) == 0x20) {
        SIM_Advance(4); // the simulated head's answers
        HOST_ConsoleCaptureTake();
        return 0;
    }
    if ((g_mode & 0x30) == 0x30) {
        HOST_UartLineBreak(HostUart::Ace2);
        SIM_Advance(1);
        if (size > 1 && (data[1] & 0x80) != 0) {
            // The head's first status: a channel-1 frame {0xC0, 1, 0, 0}.
            static const u8 status[] = {0x10, 0x01, 0xA4, 0xC0, 0x01, 0x00, 0x00, 0x9A};
            HOST_UartLineReceive(HostUart::Ace2, status, sizeof status);
            SIM_Advance(2);
        }
    }
    HOST_UartLineReceive(HostUart::Ace2, data + 1, static_cast<u32>(size - 1));
    SIM_Advance(1 + (g_mode >> 2 & 3) * 10);
    u8 line[4096];
    while (HOST_UartLineTake(HostUart::Ace2, line, sizeof line) == sizeof line) {
    }
    HOST_ConsoleCaptureTake();
    return 0;
}
