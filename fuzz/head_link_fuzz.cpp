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

#include <cstddef>
#include <cstdint>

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
#include "host/console.h"
#include "host/kernel.h"
#include "host/uart_model.h"

namespace {

constexpr INT FUZZ_VECTOR = NU_MAX_VECTORS - 1;
constexpr u32 FUZZ_PORT = 52;

alignas(16) u8 g_memory[NUC_SYSMEM_BYTES];
u8 g_mode;
volatile u32 g_sink;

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
    EHICORE_CommunicationPort(FUZZ_PORT);
    NU_Register_LISR(
        FUZZ_VECTOR,
        [](INT) {
            EHICORE_HeadMode(EHI_MODE_DISABLE, EHI_TYPE_NONE);
            EHITRAN_Close(FUZZ_PORT, 0, 1);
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
    HOST_InterruptRaise(FUZZ_VECTOR);
    SIM_RunUntilIdle();
    SIM_Advance(1);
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
