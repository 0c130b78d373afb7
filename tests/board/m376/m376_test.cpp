// The 68376 modules' set-up and the subsystem's registration.

#include <gtest/gtest.h>

#include "board/m376/m376.h"
#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "host/board.h"
#include "support/console_harness.h"
#include "support/error_list.h"

namespace {

using Block = HostBoardBlock;

// Register values after the set-up, read as the board's console would show
// them (byte or word at a block offset).
TEST(M376Setup, WritesTheModulesRegisters) {
    // No registers are written before this call, so every row below reads only what the set-up
    // itself leaves behind.
    M376_HardwareInitialize();
    // A row names a block, a byte offset into it, the access width and the expected value. Any
    // width other than 8 is read as a 16-bit word.
    struct Case {
        Block block;
        u32 offset;
        u8 bits;
        u16 value;
    };
    // Rows that share a block appear in no fixed offset order, and Tpu 0x1E comes before 0x1A.
    // Each row is checked on its own.
    const Case cases[] = {
        {Block::Sim, 0x17, 8, 0x33},     {Block::Sim, 0x15, 8, 0xCC},
        {Block::Sim, 0x19, 8, 0xFF},     {Block::Sim, 0x1B, 8, 0xFF},
        {Block::Sim, 0x1F, 8, 0x7F},     {Block::Qsm, 0x00, 16, 0x4008},
        {Block::Qsm, 0x04, 8, 0x04},     {Block::Qsm, 0x05, 8, 0x40},
        {Block::Qsm, 0x16, 8, 0x7B},     {Block::Qsm, 0x17, 8, 0x7E},
        {Block::Qsm, 0x18, 16, 0x8008},  {Block::Qsm, 0x1A, 16, 0x8222},
        {Block::Qsm, 0x1C, 16, 0x6D00},  {Block::Qsm, 0x120, 16, 0x1000},
        {Block::Qsm, 0x12E, 16, 0x4000}, {Block::Qsm, 0x134, 16, 0x0000},
        {Block::Qsm, 0x140, 8, 0xF2},    {Block::Qsm, 0x148, 8, 0xB0},
        {Block::Qsm, 0x14D, 8, 0xF8},    {Block::Qadc, 0x00, 16, 0x4000},
        {Block::Qadc, 0x06, 8, 0xFE},    {Block::Qadc, 0x08, 16, 0xFE00},
        {Block::Qadc, 0x0E, 16, 0x003F}, {Block::Qadc, 0x32, 16, 0x00FF},
        {Block::Tpu, 0x00, 16, 0x204C},  {Block::Tpu, 0x08, 16, 0x0550},
        {Block::Tpu, 0x10, 16, 0x0008},  {Block::Tpu, 0x16, 16, 0x0200},
        {Block::Tpu, 0x1E, 16, 0x0100},  {Block::Tpu, 0x1A, 16, 0x0300},
        {Block::Tpu, 0x140, 16, 0x0003}, {Block::Ctm4, 0x00, 16, 0x1500},
        {Block::Ctm4, 0x08, 16, 0x000B}, {Block::Ctm4, 0x60, 16, 0x3800},
    };
    for (const Case& c : cases) {
        // A byte read is widened to u16, so one comparison serves both widths. For example, the
        // Sim 0x17 byte 0x33 compares equal to the u16 0x0033.
        const u16 value =
            c.bits == 8 ? HOST_BoardRead8(c.block, c.offset) : HOST_BoardRead16(c.block, c.offset);
        // The block is printed as its enum number and the offset in hex, so a failing row can be
        // found in the table.
        EXPECT_EQ(value, c.value) << "block " << static_cast<int>(c.block) << " +0x" << std::hex
                                  << c.offset;
    }
    // Port QA bit 7 high: the head-control line (active low) is released.
    EXPECT_EQ(MCE_HeadControlBitGet(), 0);
}

// The rows that change one field keep the bits around it.
TEST(M376Setup, FieldRowsKeepTheOtherBits) {
    // Each register that the set-up changes only in part is filled first with a pattern around
    // that field.
    HOST_BoardWrite16(Block::Tpu, 0x10, 0xFFFF);
    HOST_BoardWrite16(Block::Tpu, 0x16, 0xFFFF);
    HOST_BoardWrite16(Block::Tpu, 0x1E, 0x0000);
    HOST_BoardWrite8(Block::Qsm, 0x17, 0x80);
    HOST_BoardWrite8(Block::Qsm, 0x1F, 0xFF);
    HOST_BoardWrite16(Block::Ctm4, 0x08, 0xFFF0);
    M376_HardwareInitialize();
    // 0xFFFF becomes 0xFFF8. The low four bits are written as 1000, the 0x0008 of the first test,
    // and the bits above stay set.
    EXPECT_EQ(HOST_BoardRead16(Block::Tpu, 0x10), 0xFFF8);
    // 0xFFFF becomes 0xFEFF, so only bit 8 is cleared. This fits the first test's 0x0200, where
    // bits 9..8 are 10.
    EXPECT_EQ(HOST_BoardRead16(Block::Tpu, 0x16), 0xFEFF);
    // Starting from zero, only bit 8 is set, which is the 0x0100 of the first test.
    EXPECT_EQ(HOST_BoardRead16(Block::Tpu, 0x1E), 0x0100);
    // 0x80 becomes 0xFE. Bit 7 is kept and the low seven bits take 0x7E, the first test's value.
    EXPECT_EQ(HOST_BoardRead8(Block::Qsm, 0x17), 0xFE);
    // 0xFF becomes 0x7F, so bit 7 is cleared and the other seven bits are kept.
    EXPECT_EQ(HOST_BoardRead8(Block::Qsm, 0x1F), 0x7F);
    // 0xFFF0 comes back as 0x000B, the same word the first test reads, so none of the preset's
    // upper bits remain.
    EXPECT_EQ(HOST_BoardRead16(Block::Ctm4, 0x08), 0x000B);
}

TEST(M376Init, RegistersTheSubsystemAndTheResetCauses) {
    // A non-zero word is planted here so that the zero read at the end shows that start-up cleared
    // this cell.
    HOST_BoardWrite32(Block::TpuRam, 0x44, 0xDEADBEEF);
    console_test::Boot({}, M376_Initialize);
    SubsystemInfo info{};
    // A zero return means the name was found. The ASSERT stops the test before the fields of an
    // unfilled info are read.
    ASSERT_EQ(PRD_SubsystemGetByName("376", &info), 0);
    EXPECT_EQ(info.id, 28);
    EXPECT_STREQ(info.banner, "24-Sep-2003 68376 Microprocessor Subsystem");
    EXPECT_EQ(info.major, 1);
    EXPECT_EQ(info.minor, 87);
    EXPECT_EQ(HOST_BoardRead32(Block::TpuRam, 0x44), 0u);
    // Each entry gives the code, the text, the number shown in the third place (5 for most, 7 for
    // the crash dump entry) and the subsystem code "376".
    error_list_test::ExpectEntries({
        {35800, "reset induced by software watchdog", 5, "376"},
        {35801, "reset induced by halt monitor", 5, "376"},
        {35802, "reset induced by RESET opcode", 5, "376"},
        {35803, "reset cause unknown", 5, "376"},
        {35804, "reset triggered by crash dump handler", 7, "376"},
    });
}

} // namespace
