// The TouCAN driver: set-up in the register model, encodings, transmit and
// receive through the buffer interrupts and "TOUCANMB", error interrupts,
// and the "can" commands.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "board/can/can.h"
#include "framework/mop/mop.h"
#include "host/board.h"
#include "host/console.h"
#include "host/kernel.h"
#include "support/console_harness.h"

namespace {

// Reads a 16-bit register of the board model's TouCan block at a byte offset, so the tests can
// check what the driver wrote without going through it.
u16 Reg16(u32 offset) {
    return HOST_BoardRead16(HostBoardBlock::TouCan, offset);
}
u8 Reg8(u32 offset) {
    return HOST_BoardRead8(HostBoardBlock::TouCan, offset);
}
// Address of one field inside message buffer `buffer`. Buffers start at CAN_MB and sit
// CAN_MB_BYTES apart, so buffer 3's control word is at CAN_MB + 3 * CAN_MB_BYTES + CAN_MB_CONTROL.
u32 Mb(u16 buffer, u32 field) {
    return CAN_MB + buffer * CAN_MB_BYTES + field;
}

// Boots the console harness and, in its set-up step, starts the driver with acceptance identifier
// 0x0E000000 (extended form) at `rate`. Developer access lets the "can" commands run. Rate 100 is
// used to reach the case where the rate is not in the driver's table.
void Boot(u16 rate = 500) {
    console_test::Boot({}, [rate] {
        CAN_Initialize(0x0E000000, CAN_ID_EXTENDED, rate);
        MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    });
}

// Trace of the callbacks in call order. Each test clears it before the step it checks.
std::string g_seen;

// Records the buffer, identifier length, the identifier in decimal and the data as raw characters.
// For example, id 0x04000061 prints as 67108961.
void Received(u16 buffer, u16 id_length, u32 id, u16 length, u8* data) {
    g_seen += "rx " + std::to_string(buffer) + " " + std::to_string(id_length) + " " +
              std::to_string(id) + " " + std::string(reinterpret_cast<char*>(data), length) + ";";
}

// Records the buffer and the completion status. Status 0 is normal completion; the error test sees
// 255 when a pending frame is aborted.
void Done(u16 buffer, u16 status) {
    g_seen += "tx " + std::to_string(buffer) + " " + std::to_string(status) + ";";
}

// A frame arrives in `buffer`: the module fills it and raises its interrupt.
void Arrive(u16 buffer, u32 id, const std::string& data, u16 code = 4) {
    // Encodes the identifier with the driver's own encoder, so a wrong encoding cannot make the ID
    // words mismatch on decode.
    u16 high = 0;
    u16 low = 0;
    CAN_IdEncode(CAN_ID_EXTENDED, id, &high, &low);
    HOST_BoardWrite16(HostBoardBlock::TouCan, Mb(buffer, CAN_MB_ID_HIGH), high);
    HOST_BoardWrite16(HostBoardBlock::TouCan, Mb(buffer, CAN_MB_ID_LOW), low);
    for (std::size_t i = 0; i < data.size(); ++i) {
        HOST_BoardWrite8(HostBoardBlock::TouCan, Mb(buffer, CAN_MB_DATA + static_cast<u32>(i)),
                         static_cast<u8>(data[i]));
    }
    // The control word carries the code in bits 4 and up and the length in the low bits. For
    // example, code 4 with data "a" gives 0x41, and code 6 with "xy" gives 0x62.
    HOST_BoardWrite16(HostBoardBlock::TouCan, Mb(buffer, CAN_MB_CONTROL),
                      static_cast<u16>(code << 4 | data.size()));
    // ORs the bit in so that flags already set for other buffers stay set.
    HOST_BoardWrite16(HostBoardBlock::TouCan, CAN_IFLAG,
                      static_cast<u16>(Reg16(CAN_IFLAG) | 1u << buffer));
    // Raises the buffer's own vector, numbered CAN_VECTOR_BASE plus the buffer index.
    HOST_InterruptRaise(CAN_VECTOR_BASE + buffer);
}

TEST(Can, InitializeSetsTheModuleUp) {
    Boot();
    EXPECT_EQ(3, Reg8(CAN_PRESDIV));
    EXPECT_EQ(5, Reg8(CAN_CANCTRL1));
    EXPECT_EQ(1, Reg8(CAN_CANCTRL2));
    EXPECT_EQ(0x560, Reg16(CAN_CANICR));
    EXPECT_EQ(0xFFFF, Reg16(CAN_IMASK));
    EXPECT_EQ(0xC0, Reg8(CAN_CANCTRL0));
    EXPECT_EQ(0x0600 | 14, Reg16(CAN_CANMCR)); // SOFTRST, bit 10, arbitration 14, running
    // 0x0E000000 in 29-bit form, in all three masks.
    for (u32 offset : {CAN_RXGMSKHI, CAN_RX14MSKHI, CAN_RX15MSKHI}) {
        EXPECT_EQ(0x7000, Reg16(offset));
        EXPECT_EQ(0x0000, Reg16(offset + 2));
    }
}

// With a rate not in the table, no register below the message buffers is written. Yet CAN_Transmit
// still returns 0 and reports completion with status 0 at once.
TEST(Can, RateMissingFromTheTableLeavesTheModuleUntouched) {
    Boot(100);
    for (u32 offset = 0; offset < CAN_MB; offset += 2) {
        EXPECT_EQ(0, Reg16(offset)) << offset;
    }
    g_seen.clear();
    const u8 data[1] = {7};
    EXPECT_EQ(0, CAN_Transmit(1, CAN_ID_EXTENDED, 5, 1, data, Done));
    EXPECT_EQ("tx 1 0;", g_seen);
}

TEST(Can, IdentifierEncodingsRoundTrip) {
    // Identifiers near bits 15 to 17 and at bit 28 exercise the places where the identifier is
    // split between the high and low words.
    const u32 ids[] = {0x1FFFFFFF, 1u << 15, 1u << 16, 1u << 17, 0x10000000, 0, 0x0ABCDEF1};
    for (u32 id : ids) {
        u16 high = 0;
        u16 low = 0;
        u16 length = 0;
        CAN_IdEncode(CAN_ID_EXTENDED, id, &high, &low);
        // Every extended encoding sets both bits of 0x18 in the high word.
        EXPECT_EQ(0x18, high & 0x18) << id;
        EXPECT_EQ(id, CAN_IdDecode(high, low, &length)) << id;
        EXPECT_EQ(CAN_ID_EXTENDED, length);
    }
    u16 high = 0;
    u16 low = 0;
    u16 length = 0;
    CAN_IdEncode(CAN_ID_STANDARD, 0x7FF, &high, &low);
    // An 11-bit identifier sits in the top of the high word: 0x7FF shifted left by five is 0xFFE0.
    EXPECT_EQ(0xFFE0, high);
    EXPECT_EQ(0x7FFu, CAN_IdDecode(high, low, &length));
    EXPECT_EQ(CAN_ID_STANDARD, length);
    // The mask encoding differs from the identifier encoding. An all-ones mask leaves bits 3 and 4
    // of the high word and bit 0 of the low word clear, giving 0xFFE7 and 0xFFFE.
    CAN_MaskEncode(0x1FFFFFFF, &high, &low);
    EXPECT_EQ(0xFFE7, high);
    EXPECT_EQ(0xFFFE, low);
}

TEST(Can, TransmitChecksAndImmediateCompletion) {
    Boot();
    g_seen.clear();
    const u8 data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Buffer 16 is out of range, identifier length 12 is neither form, and 9 bytes exceed the
    // 8-byte limit. None of these calls may touch buffer 1 or call Done.
    EXPECT_EQ(CAN_BAD_BUFFER, CAN_Transmit(16, CAN_ID_EXTENDED, 1, 1, data, Done));
    EXPECT_EQ(CAN_BAD_ID_LENGTH, CAN_Transmit(1, 12, 1, 1, data, Done));
    EXPECT_EQ(CAN_BAD_LENGTH, CAN_Transmit(1, CAN_ID_EXTENDED, 1, 9, data, Done));
    EXPECT_EQ(0, Reg16(Mb(1, CAN_MB_ID_HIGH)));
    EXPECT_EQ("", g_seen);

    // The `& 0x1FFFFFFF` keeps the identifier within 29 bits. Both frames report completion
    // without the clock being advanced.
    EXPECT_EQ(0, CAN_Transmit(1, CAN_ID_EXTENDED, 0x12345678 & 0x1FFFFFFF, 8, data, Done));
    EXPECT_EQ(0x80, Reg16(Mb(1, CAN_MB_CONTROL)));
    EXPECT_EQ(8, Reg8(Mb(1, CAN_MB_DATA + 7)));
    // A zero-length frame may pass a null data pointer.
    EXPECT_EQ(0, CAN_Transmit(2, CAN_ID_EXTENDED, 1, 0, nullptr, Done));
    EXPECT_EQ("tx 1 0;tx 2 0;", g_seen);

    // A buffer set up for receiving is busy.
    ASSERT_EQ(0, CAN_ReceiveSetup(3, CAN_ID_EXTENDED, 0x04000000, Received));
    // Receive set-up leaves code 4 in the control word (0x40, length 0). Transmit refuses the
    // buffer until CAN_BufferRelease frees it, and a null completion callback is then accepted.
    EXPECT_EQ(0x40, Reg16(Mb(3, CAN_MB_CONTROL)));
    EXPECT_EQ(CAN_BUFFER_BUSY, CAN_Transmit(3, CAN_ID_EXTENDED, 1, 0, nullptr, Done));
    EXPECT_EQ(0, CAN_BufferRelease(3));
    EXPECT_EQ(0, CAN_Transmit(3, CAN_ID_EXTENDED, 1, 0, nullptr, nullptr));
    EXPECT_EQ(CAN_BAD_BUFFER, CAN_BufferRelease(16));
}

TEST(Can, ReceiveMaskSet) {
    Boot();
    // Buffer 14 writes its own mask. With an all-ones value, the standard form gives the same high
    // word as the mask encoding test.
    EXPECT_EQ(0, CAN_ReceiveMaskSet(14, CAN_ID_STANDARD, 0x1FFFFFFF));
    EXPECT_EQ(0xFFE7, Reg16(CAN_RX14MSKHI));
    // Buffers other than 14 and 15 share the global mask. Mask 15 keeps the 0x7000 written at
    // boot.
    EXPECT_EQ(0, CAN_ReceiveMaskSet(3, CAN_ID_EXTENDED, 0));
    EXPECT_EQ(0, Reg16(CAN_RXGMSKHI));
    EXPECT_EQ(0x7000, Reg16(CAN_RX15MSKHI));
    EXPECT_EQ(CAN_BAD_BUFFER, CAN_ReceiveMaskSet(16, CAN_ID_EXTENDED, 0));
    EXPECT_EQ(CAN_BAD_ID_LENGTH, CAN_ReceiveMaskSet(15, 0, 0));
}

TEST(Can, ReceivedFramesReachTheCallbackThroughTheRing) {
    Boot();
    g_seen.clear();
    ASSERT_EQ(0, CAN_ReceiveSetup(10, CAN_ID_EXTENDED, 0x04000000, Received));
    // Five frames before the HISR runs (interrupts held off meanwhile): the
    // ring takes four, the fifth is dropped.
    Arrive(10, 0x04000061, "a");
    // One tick lets the deferred handler run and deliver the first frame with its data.
    console_test::Advance(1);
    EXPECT_EQ("rx 10 29 67108961 a;", g_seen);
    g_seen.clear();
    // With interrupts disabled, each raiser thread blocks. The wait loop makes sure raise number i
    // is pending before thread i+1 starts, so all five queue before any is serviced.
    console_test::InTask([] {
        NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
        std::vector<std::thread> raisers;
        for (int i = 0; i < 5; ++i) {
            raisers.emplace_back([] { HOST_InterruptRaise(CAN_VECTOR_BASE + 10); });
            while (HOST_InterruptsPending() < static_cast<UNSIGNED>(i + 1)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        NU_Control_Interrupts(NU_ENABLE_INTERRUPTS);
        for (std::thread& t : raisers) {
            t.join();
        }
    });
    console_test::Advance(1);
    // The buffer was re-armed (LENGTH 0) after the first frame.
    EXPECT_EQ("rx 10 29 67108961 ;rx 10 29 67108961 ;rx 10 29 67108961 ;rx 10 29 67108961 ;",
              g_seen);
    CanDiagCounters c{};
    CAN_DiagCountersGet(&c, 1);
    // Six interrupts on buffer 10: the first frame and the five raises, including the one the ring
    // dropped. A second argument of 1 returns the counts and resets them, as the following call
    // with 0 sees 0.
    EXPECT_EQ(6u, c.buffer[10]);
    CAN_DiagCountersGet(&c, 0);
    EXPECT_EQ(0u, c.buffer[10]);

    // A receive overrun is counted and still delivered; the buffer is re-armed.
    g_seen.clear();
    // Code 6 is counted in mb_overrun. The frame is still passed on, the buffer is re-armed to
    // 0x40 and its IFLAG bit is cleared.
    Arrive(10, 0x04000001, "xy", 6);
    console_test::Advance(1);
    EXPECT_EQ("rx 10 29 67108865 xy;", g_seen);
    CAN_DiagCountersGet(&c, 0);
    EXPECT_EQ(1u, c.mb_overrun);
    EXPECT_EQ(0x40, Reg16(Mb(10, CAN_MB_CONTROL)));
    EXPECT_EQ(0, Reg16(CAN_IFLAG));
}

TEST(Can, ErrorInterruptsCountAndAbortOnlyWhenBothCountsAgree) {
    Boot();
    g_seen.clear();
    // A transmit buffer whose frame is still pending (bit 7 set).
    const u8 data[1] = {1};
    ASSERT_EQ(0, CAN_Transmit(4, CAN_ID_EXTENDED, 1, 1, data, Done));
    g_seen.clear();
    // The handler clears the bit of value 2 in ESTAT, as checked just after.
    HOST_BoardWrite16(HostBoardBlock::TouCan, CAN_ESTAT, 1 << 12 | 2);
    HOST_InterruptRaise(CAN_VECTOR_ERROR);
    console_test::Advance(1);
    EXPECT_EQ("", g_seen);
    EXPECT_EQ(0, Reg16(CAN_ESTAT) & 2);
    HOST_BoardWrite16(HostBoardBlock::TouCan, CAN_ESTAT, 1 << 13);
    HOST_InterruptRaise(CAN_VECTOR_ERROR);
    console_test::Advance(1);
    EXPECT_EQ("", g_seen); // ACK errors, but no TX warning yet
    HOST_BoardWrite16(HostBoardBlock::TouCan, CAN_ESTAT, 1 << 9);
    HOST_InterruptRaise(CAN_VECTOR_ERROR);
    console_test::Advance(1);
    // Only after the third error interrupt is the pending frame in buffer 4 aborted, with status
    // 255. The two earlier ones only count.
    EXPECT_EQ("tx 4 255;", g_seen);
    HOST_BoardWrite16(HostBoardBlock::TouCan, CAN_ESTAT, 4);
    // The handler clears the bit of value 4 in ESTAT. The bus-off and wake-up vectors each add one
    // to their own counter.
    HOST_InterruptRaise(CAN_VECTOR_BUS_OFF);
    HOST_InterruptRaise(CAN_VECTOR_WAKE_UP);
    console_test::Advance(1);
    EXPECT_EQ(0, Reg16(CAN_ESTAT) & 4);
    CanDiagCounters c{};
    CAN_DiagCountersGet(&c, 0);
    // The error count is 3, one for each raise of CAN_VECTOR_ERROR.
    EXPECT_EQ(3u, c.error);
    EXPECT_EQ(1u, c.crc);
    EXPECT_EQ(1u, c.ack);
    EXPECT_EQ(1u, c.tx_warning);
    EXPECT_EQ(1u, c.bus_off);
    EXPECT_EQ(1u, c.wake_up);

    // The diagnostics show the counts above. They were read with 0, which leaves them in place.
    const std::string diag = console_test::Run("can diag");
    EXPECT_NE(std::string::npos,
              diag.find("\nTouCAN Controller Diagnostics:"
                        "\nError   Interrupts:         3 MB OVER Errors:             0"
                        "\nBus Off Interrupts:         1 Wake Up Interrupts:         1"
                        "\nACK     Errors:             1 CRC     Errors:             1"))
        << diag;
    EXPECT_NE(std::string::npos,
              diag.find("\nMB14    Interrupts:         0 MB15    Interrupts:         0\n"));
}

TEST(Can, RegistersAndBuffersCommands) {
    Boot();
    // Buffer 2 becomes a receive buffer with an all-ones 29-bit identifier, so "can buf" shows
    // CODE:4 and 29Bit for it and the idle buffer 1 as CODE:0 and 11Bit.
    ASSERT_EQ(0, CAN_ReceiveSetup(2, CAN_ID_EXTENDED, 0x1FFFFFFF, Received));
    const std::string reg = console_test::Run("can reg");
    // CANMCR 060E is the 0x0600 | 14 checked after boot.
    EXPECT_NE(std::string::npos, reg.find("\nTouCAN Controller Registers:"
                                          "\nCANMCR:   060E  CANTCR:    0000  CANICR:   0560"
                                          "\nCANCTRL0:   C0  CANCTRL1:    05  CANCTRL2:   01"
                                          "\nPRESDIV:    03  TIMER:     0000"
                                          "\nRXGMSKHI: 7000  RXGMSKLO:  0000"))
        << reg;
    const std::string buf = console_test::Run("can buf");
    EXPECT_NE(std::string::npos,
              buf.find("\nMB 1> CODE:0 LEN:0 11Bit ID: 00000000 DATA: 00 00 00 00 00 00 00 00 "
                       "\nMB 2> CODE:4 LEN:0 29Bit ID: 1FFFFFFF DATA: 00 00 00 00 00 00 00 00 "))
        << buf;
}

TEST(Can, WatchShowsFramesAndStopsOnAKey) {
    Boot();
    // Watch mode puts buffer 5 to receive with high word 0x0008 and masks off every buffer
    // interrupt (IMASK 0). From then on it polls IFLAG.
    std::string out = console_test::InTask([] { MOP_CommandLineExecute("can watch"); });
    EXPECT_NE(std::string::npos, out.find("\nCAN Controller now in Rx only WATCH mode"
                                          "\nPress any key to exit\n"))
        << out;
    EXPECT_EQ(0x0008, Reg16(Mb(5, CAN_MB_ID_HIGH)));
    EXPECT_EQ(0, Reg16(CAN_IMASK));
    // A frame: the module sets its IFLAG bit; no interrupt is enabled.
    HOST_BoardWrite16(HostBoardBlock::TouCan, Mb(5, CAN_MB_ID_LOW), 0x0002);
    HOST_BoardWrite8(HostBoardBlock::TouCan, Mb(5, CAN_MB_DATA), 0xAB);
    // 0x0021 is code 2 with length 1. With high word 0x0008 and low word 0x0002, the frame prints
    // as identifier 00000001 followed by the data byte AB.
    HOST_BoardWrite16(HostBoardBlock::TouCan, Mb(5, CAN_MB_CONTROL), 0x0021);
    HOST_BoardWrite16(HostBoardBlock::TouCan, CAN_IFLAG, 1 << 5);
    out = console_test::Advance(2);
    EXPECT_NE(std::string::npos, out.find("00000001AB\n")) << out;
    // After printing the frame, watch mode clears the buffer's IFLAG bit.
    EXPECT_EQ(0, Reg16(CAN_IFLAG));
    // It waits a tick per pass until a key is hit.
    out = console_test::Advance(20);
    EXPECT_EQ("", out);
    HOST_ConsoleInject("x", 1);
    out = console_test::Advance(2);
    EXPECT_NE(std::string::npos,
              out.find("\nExiting CAN Watch mode - CAN controller is disabled\n"))
        << out;
    // On exit, bit 0x1000 of CANMCR is set, matching the "controller is disabled" message.
    EXPECT_NE(0, Reg16(CAN_CANMCR) & 0x1000);
}

TEST(Can, WatchOnAPortThatCannotOpen) {
    Boot();
    // Port 99 cannot be opened. The command reports both failures and never enters watch mode.
    const std::string out = console_test::Run("can watch 99");
    EXPECT_NE(std::string::npos, out.find("\nFailure opening serial port for output\n")) << out;
    EXPECT_NE(std::string::npos, out.find("bad serial port spec.")) << out;
    EXPECT_EQ(std::string::npos, out.find("WATCH mode"));
}

} // namespace
