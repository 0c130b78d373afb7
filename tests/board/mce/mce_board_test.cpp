// The board's identity, its on-board I/O accessors and its lines, checked
// against the register blocks of the host port. No kernel is needed: the
// registers are plain memory.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "board/mce/mce.h"
#include "host/board.h"

namespace {

using Block = HostBoardBlock;

// Register locations as the board has them.
constexpr u32 kQspiRx = 0x100;
// Offsets are from the start of each block. The QSPI receive and transmit areas are arrays of
// 16-bit words.
constexpr u32 kQspiTx = 0x120;
constexpr u32 kPortE = 0x11;
constexpr u32 kPortQa = 0x06;
constexpr u32 kQadcResult0 = 0xB0;
constexpr u32 kScsiLine = 0x0C;

// Word n sits at kQspiRx + 2n, so the revision word, word 8, sits at 0x110.
void QspiRxSet(u16 word, u16 value) {
    HOST_BoardWrite16(Block::Qsm, kQspiRx + 2u * word, value);
}

// The word is split into the word shifted right by four and its low nibble. For example, 0x0123
// gives 0x12 and 3, 0xFFFF gives 0xFFF and 0xF, and 0x0010 gives 1 and 0.
TEST(MceBoard, RevisionWordSplitsIntoOptionAndPcbVersion) {
    struct Case {
        u16 word, a, b;
    };
    for (const Case c : {Case{0x0123, 0x12, 3}, Case{0x0000, 0, 0}, Case{0xFFFF, 0xFFF, 0xF},
                         Case{0x0010, 1, 0}}) {
        QspiRxSet(8, c.word);
        // 0xBEEF is preset so that a zero result for the 0x0000 word proves both outputs were
        // written.
        u16 a = 0xBEEF, b = 0xBEEF;
        EXPECT_EQ(MCE_BoardRevisionGet(&a, &b), 0);
        EXPECT_EQ(a, c.a) << std::hex << c.word;
        EXPECT_EQ(b, c.b) << std::hex << c.word;
    }
}

TEST(MceBoard, TerminatorTypeFollowsThePlugSenseVoltage) {
    struct Case {
        u16 sense, type;
    };
    // The cut points are 300 and 500: below 300 gives type 1, 300 to 499 gives type 2, and 500 or
    // more gives type 3. 0xFFFF checks that the largest reading still maps to 3.
    for (const Case c :
         {Case{0, 1}, Case{299, 1}, Case{300, 2}, Case{499, 2}, Case{500, 3}, Case{0xFFFF, 3}}) {
        HOST_BoardWrite16(Block::Qadc, kQadcResult0, c.sense);
        u16 type = 0;
        EXPECT_EQ(MCE_TermTypeGet(&type), 0);
        EXPECT_EQ(type, c.type) << c.sense;
    }
}

TEST(MceBoard, ElapsedTimeIsUnsignedAndOptionallyInMilliseconds) {
    struct Case {
        u32 start, end;
        bool ms;
        u32 elapsed;
    };
    // The difference is end minus start in u32 arithmetic, so 0xFFFFFF00 to 0x100 wraps to 0x200.
    // With the flag set it is divided by 1000 and truncated, so 3500 gives 3 and 999 gives 0.
    for (const Case c :
         {Case{1000, 4500, true, 3}, Case{1000, 4500, false, 3500},
          Case{0xFFFFFF00u, 0x100, false, 0x200}, Case{5, 5, true, 0}, Case{0, 999, true, 0}}) {
        EXPECT_EQ(MCE_TimeElapsedCompute(c.start, c.end, c.ms), c.elapsed)
            << c.start << " " << c.end << " " << c.ms;
    }
}

using Reader = u16 (*)(u32*);

TEST(MceBoard, AnalogChannelsAreTenBitConversionsOfTheQspiReceiveWords) {
    // Each reader takes a u32 image, fills it and returns a status, where 0 means success.
    const Reader readers[] = {MCE_AnalogChannel0Get, MCE_AnalogChannel1Get, MCE_AnalogChannel2Get,
                              MCE_AnalogChannel3Get, MCE_AnalogChannel4Get, MCE_AnalogChannel5Get};
    // Channel n is loaded with 100n + 7 shifted left six, with the low six bits all ones. For
    // example, channel 2 holds 0x33FF, and the reader must return 207.
    for (u16 channel = 0; channel < 6; ++channel) {
        // Left-justified: the low six bits are not part of the conversion.
        QspiRxSet(channel, static_cast<u16>(((100 * channel + 7) << 6) | 0x3F));
    }
    for (u16 channel = 0; channel < 6; ++channel) {
        u32 image = 0xFFFFFFFF;
        EXPECT_EQ(readers[channel](&image), 0);
        EXPECT_EQ(image, 100u * channel + 7) << "channel " << channel;
        // The indexed accessor returns the same 10-bit value directly, without an image.
        EXPECT_EQ(MCE_AnalogChannelGet(channel), 100u * channel + 7);
    }
    QspiRxSet(3, 0xFFFF);
    // 0xFFFF shifted right six gives 1023, the largest 10-bit value.
    EXPECT_EQ(MCE_AnalogChannelGet(3), 1023);
}

TEST(MceBoard, DigitalInputsAreZeroExtendedRegisterWords) {
    struct Case {
        Reader reader;
        Block block;
        u32 offset;
    };
    const Case cases[] = {
        {MCE_DigitalInput0Get, Block::Qsm, kQspiRx + 2 * 11},
        {MCE_DigitalInput1Get, Block::Qsm, kQspiRx + 2 * 12},
        {MCE_DigitalInput2Get, Block::Qsm, kQspiRx + 2 * 13},
        {MCE_DigitalInput3Get, Block::LcaCommon, 0x04},
        {MCE_DigitalInput4Get, Block::LcaCommon, 0x08},
    };
    // The words are 0x9111, 0xA222, 0xB333, 0xC444 and 0xD555. Bit 15 is always set, so a
    // sign-extending read would fill the upper half with ones.
    u16 value = 0x1111;
    for (const Case& c : cases) {
        HOST_BoardWrite16(c.block, c.offset, static_cast<u16>(value | 0x8000));
        value = static_cast<u16>(value + 0x1111);
    }
    // The same sequence is rebuilt so that each reader is compared with the word planted for it.
    value = 0x1111;
    for (const Case& c : cases) {
        u32 image = 0xFFFFFFFF;
        EXPECT_EQ(c.reader(&image), 0);
        // The expected value is the u16 placed in a u32, for example 0x00009111, not 0xFFFF9111.
        EXPECT_EQ(image, u32{static_cast<u16>(value | 0x8000)}) << c.offset;
        value = static_cast<u16>(value + 0x1111);
    }
}

TEST(MceBoard, DigitalOutputsWriteTheLowPartOfTheImage) {
    struct Case {
        Reader writer;
        Block block;
        u32 offset;
        u16 expected;
    };
    // From the image 0x12345678, outputs 0 and 2 take the low 16 bits, 0x5678. Output 1 takes only
    // the low byte, 0x78, and its high byte becomes zero even though the register was preset to
    // 0xFFFF.
    const Case cases[] = {
        {MCE_DigitalOutput0Set, Block::Qsm, kQspiTx + 2 * 9, 0x5678},
        {MCE_DigitalOutput1Set, Block::Qsm, kQspiTx + 2 * 10, 0x0078},
        {MCE_DigitalOutput2Set, Block::LcaCommon, 0x20, 0x5678},
    };
    for (const Case& c : cases) {
        HOST_BoardWrite16(c.block, c.offset, 0xFFFF);
        u32 image = 0x12345678;
        EXPECT_EQ(c.writer(&image), 0);
        EXPECT_EQ(HOST_BoardRead16(c.block, c.offset), c.expected) << c.offset;
        // The writers only read the image; it is still 0x12345678 afterwards.
        EXPECT_EQ(image, 0x12345678u);
    }
}

TEST(MceBoard, MainBoardTemperatureInTenthsOfADegreeTruncated) {
    struct Case {
        u16 raw;
        s16 tenths;
    };
    // 123 gives -0.2467 degrees: truncation goes towards zero.
    for (const Case c : {Case{512, 345}, Case{0, -112}, Case{1023, 803}, Case{123, -2}}) {
        // The raw value goes into receive word 2, left-justified in the same way as the analog
        // channels.
        QspiRxSet(2, static_cast<u16>(c.raw << 6));
        s16 value = 0;
        EXPECT_EQ(MCE_MainBoardTempGet(&value), 0);
        EXPECT_EQ(value, c.tenths) << c.raw;
    }
    u32 full_scale = 0;
    EXPECT_EQ(MCE_AdcFullScaleGet(&full_scale), 0);
    // 1024 is the number of codes a 10-bit conversion has.
    EXPECT_EQ(full_scale, 1024u);
}

// The generator the filter draws its noise from: x = x * 1664525 + 1013904223, from 0.
u32 Noise(int n) {
    u32 x = 0;
    for (int i = 0; i < n; ++i)
        x = x * 1664525u + 1013904223u;
    // Only the low 16 bits are used. Added under a right shift of 16, this is always less than one
    // output step.
    return x & 0xFFFF;
}

TEST(MceBoard, FilteredChannelFourStartsAtTheReadingThenFollowsSlowly) {
    // The first call has nothing earlier to blend with, so it returns the receive word itself,
    // which is still left-justified (100 << 6 = 6400).
    QspiRxSet(4, 100 << 6);
    u32 image = 0;
    MCE_AnalogChannel4FilteredGet(&image);
    EXPECT_EQ(image, 100u << 6); // started at the first reading

    // A step to 900: one call moves the state 3196/65536 of the way.
    QspiRxSet(4, 900 << 6);
    MCE_AnalogChannel4FilteredGet(&image);
    // 62340 + 3196 = 65536, so the new state is a weighted mean of the old state and the new word
    // in units of 1/65536, plus the second output of the generator.
    const u32 expected = (62340u * (100u << 6) + 3196u * (900u << 6) + Noise(2)) >> 16;
    EXPECT_EQ(image, expected);
    // The weighted sum alone is 8896.875, and the noise term is enough to carry the shifted result
    // up to 8897.
    EXPECT_EQ(image, 8897u); // 6400 + 3196 x 51200 / 65536
    // The unfiltered channel shows the step at once.
    u32 raw = 0;
    MCE_AnalogChannel4Get(&raw);
    EXPECT_EQ(raw, 900u);
}

TEST(MceBoard, FilteredChannelHoldsASteadyReadingExactly) {
    // With both inputs equal, the sum is 65536 times the reading plus noise below 65536. The shift
    // right by 16 therefore returns the reading exactly on every call.
    QspiRxSet(4, 512 << 6);
    for (int i = 0; i < 50; ++i) {
        u32 image = 0;
        MCE_AnalogChannel4FilteredGet(&image);
        ASSERT_EQ(image, 512u << 6) << "call " << i;
    }
}

TEST(MceBoard, OutputPortKeepsItsShadowAcrossWrites) {
    struct Step {
        u8 keep, set, port;
    };
    // Each step gives a keep mask, the bits to set and the port value expected. The value is the
    // shadow ANDed with keep, then ORed with set. Traced: 0x08, 0x08|0x01=0x09, 0x09&0xF7=0x01,
    // 0x01&0x00|0xC0=0xC0, 0xC0&0x3F|0x02=0x02.
    for (const Step s : {Step{0xFF, 0x08, 0x08}, Step{0xFF, 0x01, 0x09}, Step{0xF7, 0x00, 0x01},
                         Step{0x00, 0xC0, 0xC0}, Step{0x3F, 0x02, 0x02}}) {
        // Whatever else wrote the register, the shadow decides.
        HOST_BoardWrite8(Block::Sim, kPortE, 0x55);
        MCE_OutputPortWrite(s.keep, s.set);
        EXPECT_EQ(HOST_BoardRead8(Block::Sim, kPortE), s.port);
    }
}

TEST(MceBoard, HeadControlLineIsActiveLowOnPortQaBitSeven) {
    HOST_BoardWrite8(Block::Qadc, kPortQa, 0xFE); // as the 68376 set-up leaves it
    EXPECT_EQ(MCE_HeadControlBitGet(), 0);
    // Asserting the line clears bit 7 (0xFE to 0x7E) and leaves the other bits as they were.
    MCE_HeadControlBitSet(true);
    EXPECT_EQ(HOST_BoardRead8(Block::Qadc, kPortQa), 0x7E);
    // Get reports 1 while bit 7 reads low.
    EXPECT_EQ(MCE_HeadControlBitGet(), 1);
    MCE_HeadControlBitSet(false);
    EXPECT_EQ(HOST_BoardRead8(Block::Qadc, kPortQa), 0xFE);
    EXPECT_EQ(MCE_HeadControlBitGet(), 0);
}

TEST(MceBoard, ScsiResetIsActiveLowOnTheLineGroup) {
    HOST_BoardWrite16(Block::LcaLine, kScsiLine, 0xFFFF);
    // false clears bit 15 (0xFFFF to 0x7FFF) and true sets it again. 0x1234 becomes 0x9234, so the
    // low fifteen bits are kept.
    MCE_ScsiChipReset(false);
    EXPECT_EQ(HOST_BoardRead16(Block::LcaLine, kScsiLine), 0x7FFF);
    MCE_ScsiChipReset(true);
    EXPECT_EQ(HOST_BoardRead16(Block::LcaLine, kScsiLine), 0xFFFF);
    HOST_BoardWrite16(Block::LcaLine, kScsiLine, 0x1234);
    MCE_ScsiChipReset(true);
    EXPECT_EQ(HOST_BoardRead16(Block::LcaLine, kScsiLine), 0x9234);
}

TEST(MceBoard, FlashHoldsNoImages) {
    u16 major = 7, minor = 7;
    // 36510 and 36514 are error returns. In both cases the outputs preset to 7 still come back as
    // 0.
    EXPECT_EQ(MCE_LcaImageVersionGet(&major, &minor), 36510);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
    major = minor = 7;
    EXPECT_EQ(MCE_OvwrVersionGet(&major, &minor), 36514);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
    major = minor = 7;
    // This read returns false for a flash image and also zeroes both outputs.
    EXPECT_FALSE(MCE_FlashImageVersionRead(258, 0xA0000, &major, &minor));
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
}

TEST(MceBoard, RestartCodeGoesIntoBothCells) {
    // The same 16-bit code is read back from two cells in different blocks, Mrm at 0x20 and TpuRam
    // at 0x40.
    MCE_RestartCodeSet(0xA5C3);
    EXPECT_EQ(HOST_BoardRead16(Block::Mrm, 0x20), 0xA5C3);
    EXPECT_EQ(HOST_BoardRead16(Block::TpuRam, 0x40), 0xA5C3);
}

TEST(MceBoard, TemperatureSensorIsNotReadyBeforeStartUp) {
    u16 status = 9;
    s16 temperature = 9;
    // 36513 is returned here without a boot; after MCE_Initialize the same call returns 0.
    EXPECT_EQ(MCE_BoardTempStatusGet(&status, &temperature), 36513);
}

TEST(MceBoard, ConsolePortIsTheConsoleBitWithChannel51) {
    // 0x8033 is 0x8000 with 0x33, and 0x33 is 51 in decimal.
    EXPECT_EQ(MCE_ConsolePortGet(), 0x8033);
}

// The register blocks: one stable, zeroed, aligned area each, none overlapping.
TEST(MceBoard, RegisterBlocksAreSeparateAlignedAndStable) {
    const auto count = static_cast<int>(HostBoardBlock::Count);
    for (int i = 0; i < count; ++i) {
        const auto block = static_cast<HostBoardBlock>(i);
        const auto start = reinterpret_cast<std::uintptr_t>(HOST_BoardBlockGet(block));
        // Each block starts on a 0x100 boundary.
        EXPECT_EQ(start % 0x100, 0u) << i;
        EXPECT_EQ(HOST_BoardBlockGet(block), HOST_BoardBlockGet(block));
        // The address check accepts a whole block but not one byte beyond it.
        EXPECT_TRUE(HOST_BoardAddressCheck(start, HOST_BoardBlockBytes(block))) << i;
        EXPECT_FALSE(HOST_BoardAddressCheck(start, HOST_BoardBlockBytes(block) + 1)) << i;
        // Each pair is compared once (j > i), and the two ranges must not overlap in either order.
        for (int j = i + 1; j < count; ++j) {
            const auto other = static_cast<HostBoardBlock>(j);
            const auto other_start = reinterpret_cast<std::uintptr_t>(HOST_BoardBlockGet(other));
            EXPECT_TRUE(start + HOST_BoardBlockBytes(block) <= other_start ||
                        other_start + HOST_BoardBlockBytes(other) <= start)
                << i << " " << j;
        }
    }
    // Block sizes are checked only for these two blocks.
    EXPECT_EQ(HOST_BoardBlockBytes(HostBoardBlock::TouCan), 0x180u);
    EXPECT_EQ(HOST_BoardBlockBytes(HostBoardBlock::Ace), 4 * HOST_BOARD_ACE_CHANNEL_STRIDE);
}

} // namespace
