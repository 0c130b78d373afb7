// Protocol-0 head parameters as operations: the system parameters the host
// stands in for on the older heads, media data blocks of both versions,
// the DCAPI properties and the log counters.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_fixture.h"
#include "head/ehi/ehi_p0_fixture.h"
#include "head/ehi/ehi_private.h"
#include "head/zeh/zeh.h"
#include "support/console_harness.h"

namespace {

using ehi_p0::Ask;
using ehi_p0::Be16;
using ehi_p0::Be32;
using ehi_p0::Bytes;
using ehi_p0::Head;
using ehi_p0::Of;
using ehi_p0::P0Head;

// ---- System parameters ---------------------------------------------------------------------

// Slot 0 of an older head with the values the emulation reads.
void PlantSlot0(P0Head& p0) {
    // Put16 and Put32 take the same leading fields as a data write packet: area, a second byte,
    // record, offset, value. Record 1 is slot 0, since the other tests touch slot n and find it in
    // record n + 1. The read test below finds these values by id, for example 200 under id 0 and
    // 150000 under id 5.
    p0.Put16(2, 0, 1, 104, 200);                   // "swidth"
    p0.Put16(2, 0, 1, 106, 10);                    // "soffset"
    p0.Put32(2, 0, 1, 74, 150000);                 // "ds"
    p0.Put32(2, 0, 1, 66, 2770);                   // "sv"
    p0.Put32(2, 0, 1, 90, 170000);                 // "sens"
    // -5 is stored as 0xFFFB, and id 9 reads it back as that unsigned value.
    p0.Put16(2, 0, 1, 94, static_cast<u16>(-5));   // "sensadj"
    p0.Put16(2, 0, 1, 100, 100);                   // "sr"
    p0.Put16(2, 0, 1, 102, 25);                    // "sd"
    p0.Put16(2, 0, 1, 64, 4);                      // "fmode"
    p0.Put16(2, 0, 1, 78, 9000);                   // "wpower"
    p0.Put16(1, 0, 1, 12, 2400);                   // "dpi"
    // Stored as the 32-bit two's complement of -1500; id 30 returns the same 32-bit pattern.
    p0.Put32(1, 0, 1, 6, static_cast<u32>(-1500)); // "sssa"
    p0.Put16(1, 0, 1, 14, 180);                    // "lrt"
    p0.Put16(1, 1, 1, 0, 40);                      // "brt"
    p0.Put16(0, 1, 1, 40, 1);                      // "wenable"
}

// One read: the id, the size asked for, and the immediate status expected. When that status is 0,
// it also holds the value the completion must carry.
struct ReadCase {
    u32 id;
    u16 size;
    u16 status;
    u32 value;
};

// On type 1 every answer comes from the host, so no command may reach the head, as checked at the
// end. Ids 26 and 28 give 120 and id 29 gives 0, though nothing is planted for them. Ids 3, 4, 12,
// 35 and 41 are refused. A known id asked with the wrong size is refused too: 5 as 2 bytes, 26 as
// 4.
TEST(EhiP0Parameter, TheOlderHeadsParametersComeFromTheHost) {
    Head head;
    P0Head p0;
    p0.type = 1;
    PlantSlot0(p0);
    ehi_p0::BringUp(head, p0);
    // clang-format off
    const ReadCase cases[] = {
        {0, 2, 0, 200}, {1, 2, 0, 10}, {2, 2, 0, 2400}, {3, 2, EHI_ERR_PARAMETER, 0},
        {4, 4, EHI_ERR_PARAMETER, 0}, {5, 4, 0, 150000}, {6, 4, 0, 9000}, {7, 4, 0, 2770},
        {8, 4, 0, 170000}, {9, 2, 0, 0xFFFB}, {10, 2, 0, 100}, {11, 2, 0, 25},
        {12, 2, EHI_ERR_PARAMETER, 0}, {26, 2, 0, 120}, {27, 2, 0, 180}, {28, 2, 0, 120},
        {29, 2, 0, 0}, {30, 4, 0, static_cast<u32>(-1500)}, {31, 2, 0, 180}, {32, 2, 0, 40},
        {33, 2, 0, 1}, {34, 2, 0, 1}, {35, 2, EHI_ERR_PARAMETER, 0}, {41, 2, EHI_ERR_PARAMETER, 0},
        {5, 2, EHI_ERR_PARAMETER, 0}, {26, 4, EHI_ERR_PARAMETER, 0},
    };
    // clang-format on
    uword user = 1;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id) + " size " + std::to_string(c.size));
        // user is captured by value because the loop moves it on. A separate user per case keeps
        // each completion apart in Of.
        const u16 status = Ask(head, user, [&c, user] {
            return EHICORE_ParameterRead(c.id, nullptr, c.size, user, ehi_p0::Parameter);
        });
        EXPECT_EQ(c.status, status);
        if (status == 0) {
            EXPECT_EQ(0, Of(user).status);
            EXPECT_EQ((std::vector<u32>{c.id, c.value, c.size, 1}), Of(user).values);
        }
        ++user;
    }
    EXPECT_TRUE(p0.commands.empty());
}

// On type 1 the writes of ids 0, 3 and 12 land only in the host's values. ParameterConfig then
// sends them as one media select followed by one system configuration.
TEST(EhiP0Parameter, WritesWaitForTheConfiguration) {
    Head head;
    P0Head p0;
    p0.type = 1;
    ehi_p0::BringUp(head, p0);
    const u16 width = 190;
    const u16 thickness = 250;
    const u16 overlap = 1;
    // Static, so the captureless lambdas below can name them; width, thickness and overlap above
    // are only the expected results.
    static const u16 s_values[] = {190, 250, 1};
    EXPECT_EQ(0, Ask(head, 1,
                     [] { return EHICORE_ParameterWrite(0, &s_values[0], 2, 1, ehi_p0::Done); }));
    EXPECT_EQ(0, Ask(head, 2,
                     [] { return EHICORE_ParameterWrite(3, &s_values[1], 2, 2, ehi_p0::Done); }));
    EXPECT_EQ(0, Ask(head, 3,
                     [] { return EHICORE_ParameterWrite(12, &s_values[2], 2, 3, ehi_p0::Done); }));
    // Ids 2 and 5 are answered by the read test above, but writes to them are refused at once. For
    // id 5, the 2 bytes also differ from the 4 bytes its read takes.
    EXPECT_EQ(EHI_ERR_PARAMETER, ehi_test::Call([] {
                  return EHICORE_ParameterWrite(2, &s_values[1], 2, 4, ehi_p0::Done);
              }));
    EXPECT_EQ(EHI_ERR_PARAMETER, ehi_test::Call([] {
                  return EHICORE_ParameterWrite(5, &s_values[1], 2, 4, ehi_p0::Done);
              }));
    EXPECT_EQ(width, EHIAP0_ValuesGet()->parameter0);
    EXPECT_EQ(thickness, EHIAP0_ValuesGet()->parameter3);
    EXPECT_EQ(overlap, EHIAP0_ValuesGet()->parameter12);
    EXPECT_TRUE(p0.commands.empty()); // the stroke parameters are the slots'
    // The config is where the cached values reach the head. The media select carries 250 as
    // 0x00FA, then 160 (0x00A0), which no write set. The system configuration ends with 0x012C,
    // that is 300.
    ASSERT_EQ(0, Ask(head, 5, [] { return EHICORE_ParameterConfig(5, ehi_p0::Done); }));
    EXPECT_EQ(0, Of(5).status);
    EXPECT_EQ((std::vector<std::string>{
                  Bytes({0x00, 0x50, 0x00, 0x00, 0xFA, 0x00, 0xA0, 0, 0, 0, 0, 0, 0, 0}),
                  Bytes({0x00, 0x49, 0x01, 0x00, 0x01, 0x00, 0x01, 0x01, 0x2C, 0x00})}),
              p0.commands);
    // Nothing pending: nothing sent.
    p0.commands.clear();
    // A second config, with no write since the last one, completes with 0 and sends nothing.
    ASSERT_EQ(0, Ask(head, 6, [] { return EHICORE_ParameterConfig(6, ehi_p0::Done); }));
    EXPECT_EQ(0, Of(6).status);
    EXPECT_TRUE(p0.commands.empty());
    // A media select the head refuses: the setup values go back to their
    // defaults, and the system configuration waits.
    EXPECT_EQ(0, Ask(head, 7,
                     [] { return EHICORE_ParameterWrite(3, &s_values[1], 2, 7, ehi_p0::Done); }));
    EXPECT_EQ(0, Ask(head, 8,
                     [] { return EHICORE_ParameterWrite(12, &s_values[2], 2, 8, ehi_p0::Done); }));
    // Scripted reply status 9 for the media select. The completion's error code becomes 44809, and
    // parameter 3 reads 305 afterwards instead of 250.
    p0.replies[0x50] = {9, ""};
    ASSERT_EQ(0, Ask(head, 9, [] { return EHICORE_ParameterConfig(9, ehi_p0::Done); }));
    EXPECT_EQ(44809, ERR_ParamErrorCodeGet(Of(9).status));
    EXPECT_EQ(305, EHIAP0_ValuesGet()->parameter3);
    // Only the media select went out: the failed select ends the config before the system
    // configuration.
    EXPECT_EQ((std::vector<u8>{0x50}), p0.Codes());
}

// Without stroke parameters in the slots, the stroke width is the head's
// own parameter and goes to the head.
TEST(EhiP0Parameter, TheStrokeWidthOfAHeadThatKeepsItItself) {
    // With p0.features false, id 0 is written into head memory. It goes as a data write to area 0,
    // record 1, offset 8 with 0x00BE = 190, followed by the NVS control. The same offset serves as
    // the head's stroke width in the version-5 block tests.
    Head head;
    P0Head p0;
    p0.type = 1;
    p0.features = false;
    ehi_p0::BringUp(head, p0);
    static const u16 s_width = 190;
    ASSERT_EQ(0,
              Ask(head, 1, [] { return EHICORE_ParameterWrite(0, &s_width, 2, 1, ehi_p0::Done); }));
    // Waits up to 40 ticks for the NVS control, so both packets are present before the comparison.
    head.RunUntil([&] { return p0.Count(0x45) == 1; }, 40);
    EXPECT_EQ(
        (std::vector<std::string>{Bytes({0x00, 0x44, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0xBE}),
                                  Bytes({0x00, 0x45, 0x00, 0x00})}),
        p0.commands);
    ASSERT_EQ(
        0, Ask(head, 2, [] { return EHICORE_ParameterRead(0, nullptr, 2, 2, ehi_p0::Parameter); }));
    EXPECT_EQ(190u, Of(2).values[1]);
}

// Types 2 and 3 keep their parameters; the host keeps a copy where it has a
// place, and two ids have a host value when the head has none.
TEST(EhiP0Parameter, TheNewerHeadsKeepTheirOwn) {
    // Type 3 answers parameter reads itself. Id 5 comes from the head's 160000 by a parameter read
    // packet: 0x79, id 0x0005, size 0x0004.
    Head head;
    P0Head p0;
    p0.type = 3;
    p0.parameters[5] = 160000;
    p0.Put16(0, 1, 1, 40, 1); // "wenable"
    ehi_p0::BringUp(head, p0);
    static u32 s_value;
    ASSERT_EQ(0, Ask(head, 1,
                     [] { return EHICORE_ParameterRead(5, &s_value, 4, 1, ehi_p0::Parameter); }));
    EXPECT_EQ(160000u, s_value);
    EXPECT_EQ(Bytes({0x00, 0x79, 0x00, 0x05, 0x00, 0x04}), p0.commands.back());
    // Ids 33 and 34 both complete with 1; for id 33 that is the value planted at area 0, record 1,
    // offset 40.
    ASSERT_EQ(0, Ask(head, 2,
                     [] { return EHICORE_ParameterRead(33, nullptr, 2, 2, ehi_p0::Parameter); }));
    EXPECT_EQ(0, Of(2).status);
    EXPECT_EQ(1u, Of(2).values[1]);
    ASSERT_EQ(0, Ask(head, 3,
                     [] { return EHICORE_ParameterRead(34, nullptr, 2, 3, ehi_p0::Parameter); }));
    EXPECT_EQ(1u, Of(3).values[1]); // "fmode" 0
    // Id 20 is accepted at the call but fails in its completion with EHI_ERR_PARAMETER.
    ASSERT_EQ(0, Ask(head, 4,
                     [] { return EHICORE_ParameterRead(20, nullptr, 4, 4, ehi_p0::Parameter); }));
    EXPECT_EQ(EHI_ERR_PARAMETER, Of(4).status);
    static const u32 s_speed = 123000;
    // A write on type 3 updates both the host's copy and the head's parameter.
    ASSERT_EQ(0,
              Ask(head, 5, [] { return EHICORE_ParameterWrite(5, &s_speed, 4, 5, ehi_p0::Done); }));
    EXPECT_EQ(0, Of(5).status);
    EXPECT_EQ(123000u, EHIAP0_ValuesGet()->parameter5);
    EXPECT_EQ(123000u, p0.parameters[5]);
    // The head's text for a newer parameter means "not supported".
    p0.replies[0x78] = {57, ""};
    // Both writes meet the same scripted reply 57. Yet id 36 completes with EHI_ERR_HEAD_UNABLE
    // and id 30 with the ZEH_ERR_HEAD_ERROR code, so how the reply is read depends on the id.
    ASSERT_EQ(
        0, Ask(head, 6, [] { return EHICORE_ParameterWrite(36, &s_speed, 4, 6, ehi_p0::Done); }));
    EXPECT_EQ(EHI_ERR_HEAD_UNABLE, Of(6).status);
    ASSERT_EQ(
        0, Ask(head, 7, [] { return EHICORE_ParameterWrite(30, &s_speed, 4, 7, ehi_p0::Done); }));
    EXPECT_EQ(ZEH_ERR_HEAD_ERROR, ERR_ParamErrorCodeGet(Of(7).status));
}

// ---- Media data blocks -----------------------------------------------------------------------

void PlantSlot(P0Head& p0, u8 record) {
    // Fills record `record`, which is slot record - 1. The name and colour texts go at offsets 0
    // and 40, with lengths 20 and 10. The numeric fields that the media blocks carry follow.
    p0.PutText(2, 0, record, 0, "Plate", 20);
    p0.PutText(2, 0, record, 40, "Blue", 10);
    // -5 lands as 0xFFFB, and the version-6 read returns it unchanged at block offset 1.
    p0.Put16(2, 0, record, 60, static_cast<u16>(-5)); // "bmcurve"
    p0.Put16(2, 0, record, 62, 3);                    // "bmslope"
    p0.Put16(2, 0, record, 64, 2);                    // "fmode"
    p0.Put32(2, 0, record, 66, 2770);                 // "sv"
    p0.Put32(2, 0, record, 74, 150000);               // "ds"
    p0.Put16(2, 0, record, 78, 9000);                 // "wpower"
    p0.Put32(2, 0, record, 90, 170000);               // "sens"
    p0.Put16(2, 0, record, 114, 5000);                // "fheadcal"
    // 8 means 4 pixel pairs, so a version-6 read of this slot carries 4 entries.
    p0.Put16(2, 0, record, 104, 8);                   // "swidth": 4 pixel pairs
    p0.Put16(2, 0, record, 106, 2);                   // "soffset"
    p0.Put16(2, 0, record, 112, 1);                   // "imode"
}

// Copies n bytes of the completion's block starting at `at`, stopping at the block's end. A short
// block therefore gives a short string that fails the comparison, rather than a read past the
// vector.
std::string Part(const ehi_p0::Completion& c, std::size_t at, std::size_t n) {
    std::string s;
    for (std::size_t i = at; i < at + n && i < c.bytes.size(); ++i) {
        s += static_cast<char>(c.bytes[i]);
    }
    return s;
}

// Slot 2 is record 3. The block is a 39-byte header plus 4 bytes per pixel pair: 8 / 2 = 4 pairs,
// so 39 + 16 = 55 bytes. The header holds the curve fields from offset 1 and the drum values from
// offset 7. At offset 33 it holds 39, where the entries begin. Each entry is the slot's 16-bit
// correction widened to 32 bits, read with one 0x83 per pair.
TEST(EhiP0Block, ReadVersion6BySlot) {
    Head head;
    P0Head p0;
    p0.type = 1;
    PlantSlot(p0, 3);
    p0.replies[0x83] = {0, Be16(0x0102)};
    ehi_p0::BringUp(head, p0);
    ASSERT_EQ(0, Ask(head, 1, [] { return EHICORE_MediaDataBlockRead(2, 1, ehi_p0::Block); }));
    const ehi_p0::Completion& c = Of(1);
    EXPECT_EQ(0, c.status);
    // The text joins name and colour with slashes; the third part is empty on the version-5 head
    // below.
    EXPECT_EQ("Plate/Blue/FM", c.text);
    ASSERT_EQ(39u + 4 * 4, c.bytes.size());
    EXPECT_EQ(6, c.bytes[0]);
    EXPECT_EQ(Bytes({0xFF, 0xFB, 0x00, 0x03, 0x00, 0x02}), Part(c, 1, 6));
    EXPECT_EQ(Be32(2770) + Be32(150000) + Be16(9000) + Be32(170000), Part(c, 7, 14));
    EXPECT_EQ(Be16(5000) + Be16(39) + Be16(8) + Be16(2), Part(c, 31, 8));
    EXPECT_EQ(Be32(0x0102) + Be32(0x0102) + Be32(0x0102) + Be32(0x0102), Part(c, 39, 16));
    EXPECT_EQ(
        (std::vector<std::string>{Bytes({0x00, 0x83, 2, 0, 2}), Bytes({0x00, 0x83, 2, 1, 2}),
                                  Bytes({0x00, 0x83, 2, 2, 2}), Bytes({0x00, 0x83, 2, 3, 2})}),
        p0.commands);
    // A table of zeros counts as none: header only, no entries word.
    p0.replies[0x83] = {0, Be16(0)};
    // With zero entries the block stops at the 39-byte header, and the word at 33 is 0 instead of
    // 39.
    ASSERT_EQ(0, Ask(head, 2, [] { return EHICORE_MediaDataBlockRead(2, 2, ehi_p0::Block); }));
    ASSERT_EQ(39u, Of(2).bytes.size());
    EXPECT_EQ(Be16(0), Part(Of(2), 33, 2));
    // Slot 16 is refused at the call.
    EXPECT_EQ(EHI_ERR_PARAMETER,
              ehi_test::Call([] { return EHICORE_MediaDataBlockRead(16, 3, ehi_p0::Block); }));
}

// A head that has no slot access works on its selected medium: the slot is
// selected for the reading and the current one again after it, also when
// the reading failed.
TEST(EhiP0Block, ReadVersion5ThroughTheSelectedMedium) {
    // Minor 85 with features off gives a version-5 block. The entry count comes from the head's
    // own stroke width at area 0, offset 8 (6, so 3 pairs), not from the slot's 8. The header is
    // 49 bytes, so the block is 49 + 12 = 61 bytes and the word at 33 is 49. The commands are a
    // media select of slot 4, three 0x47 reads, and a media select of 0.
    Head head;
    P0Head p0;
    p0.type = 1;
    p0.minor = 85;
    p0.features = false;
    PlantSlot(p0, 5);
    p0.Put16(0, 0, 1, 8, 6); // the head's "swidth": 3 pairs
    p0.replies[0x47] = {0, Be16(0x0A0B)};
    ehi_p0::BringUp(head, p0);
    ASSERT_EQ(5, EHI_MediaDataBlockVersionGet());
    ASSERT_EQ(0, Ask(head, 1, [] { return EHICORE_MediaDataBlockRead(4, 1, ehi_p0::Block); }));
    const ehi_p0::Completion& c = Of(1);
    EXPECT_EQ(0, c.status);
    EXPECT_EQ("Plate/Blue/", c.text); // no image modes on this head
    ASSERT_EQ(49u + 3 * 4, c.bytes.size());
    EXPECT_EQ(5, c.bytes[0]);
    EXPECT_EQ(Be16(49), Part(c, 33, 2));
    EXPECT_EQ(Be32(0x0A0B), Part(c, 49, 4));
    EXPECT_EQ((std::vector<u8>{0x50, 0x47, 0x47, 0x47, 0x50}), p0.Codes());
    EXPECT_EQ(4, p0.commands[0][2]);
    EXPECT_EQ(Bytes({0x00, 0x47, 1, 2, 2}), p0.commands[3]);
    EXPECT_EQ(0, p0.commands[4][2]);
    p0.commands.clear();
    // Reply status 9 to the first 0x47. The reading stops after that one read, the block comes
    // back empty, and medium 0 is still selected again.
    p0.replies[0x47] = {9, ""};
    ASSERT_EQ(0, Ask(head, 2, [] { return EHICORE_MediaDataBlockRead(4, 2, ehi_p0::Block); }));
    EXPECT_EQ(44809, ERR_ParamErrorCodeGet(Of(2).status));
    EXPECT_TRUE(Of(2).bytes.empty());
    EXPECT_EQ((std::vector<u8>{0x50, 0x47, 0x50}), p0.Codes());
    EXPECT_EQ(0, p0.commands[2][2]);
}

// A version-6 block: its header's keys, within their limits.
std::vector<u8> Block6(u16 pixels, bool entries) {
    std::vector<u8> block(487, 0);
    block[0] = 6;
    auto put = [&block](std::size_t at, const std::string& bytes) {
        std::memcpy(block.data() + at, bytes.data(), bytes.size());
    };
    put(1, Be16(static_cast<u16>(-9))); // "bmcurve"
    put(5, Be16(3));                    // "fmode"
    put(11, Be32(200000));              // "ds"
    put(15, Be16(12500));               // "wpower" 12.5 W
    put(27, Be16(150));                 // "sr"
    put(33, Be16(entries ? 39 : 0));
    put(37, Be16(10));     // "soffset"
    // swidth counts pixels, two per pair, so 34 gives 17 corrections.
    put(35, Be16(pixels)); // "swidth"
    for (u16 i = 0; i < 112; ++i) {
        put(39 + 4 * i, Be32(0x0100 + i));
    }
    return block;
}

// Slot 5 is record 6. The limit of 400 ticks covers the many commands this write sends.
TEST(EhiP0Block, WriteVersion6BySlot) {
    Head head;
    P0Head p0;
    p0.type = 1;
    ehi_p0::BringUp(head, p0);
    static std::vector<u8> s_block;
    s_block = Block6(34, true); // 17 pixel pairs
    ASSERT_EQ(0, Ask(
                     head, 1,
                     [] {
                         return EHICORE_MediaDataBlockWrite(5, "Film/Red/FM", s_block.data(), 487,
                                                            1, ehi_p0::Done);
                     },
                     400));
    // The write completes exactly once.
    EXPECT_EQ(1, Of(1).count);
    EXPECT_EQ(0, Of(1).status);
    // The registry and the head's memory have the slot's new values...
    char name[21] = {};
    // Key 4701 at index 5 holds the name's first part.
    EXPECT_EQ(0, PRM_KeyRead(4701, 5, 0, name));
    EXPECT_STREQ("Film", name);
    // -9 arrives as 0xFFF7. With the name ending in FM, offset 112 reads 1, the same pairing the
    // read test shows between a planted 1 and the FM text.
    EXPECT_EQ(0xFFF7, p0.Get16(2, 0, 6, 60));
    EXPECT_EQ(12500, p0.Get16(2, 0, 6, 78));
    EXPECT_EQ(1, p0.Get16(2, 0, 6, 112));
    // ... and the head's NVS checksum comes once, after the last field.
    const std::vector<u8> codes = p0.Codes();
    // There is exactly one NVS control, and it must directly follow the last data write.
    ASSERT_EQ(1, p0.Count(0x45));
    std::size_t last_write = 0;
    std::size_t checksum = 0;
    // Keeps the last index at which each of the two codes appears.
    for (std::size_t i = 0; i < codes.size(); ++i) {
        last_write = codes[i] == 0x44 ? i : last_write;
        checksum = codes[i] == 0x45 ? i : checksum;
    }
    EXPECT_EQ(last_write + 1, checksum);
    // The corrections of the 17 pixel pairs, then the end of the table.
    std::vector<std::string> corrections;
    for (const std::string& command : p0.commands) {
        if (static_cast<u8>(command[1]) == 0x3D) {
            corrections.push_back(command);
        }
    }
    // There are 17 corrections (34 / 2), then a closing one at index 34, the swidth, with value 0.
    // Each correction carries its entry in 2 bytes, so entry 16 goes as 0x01 0x10.
    ASSERT_EQ(18u, corrections.size());
    EXPECT_EQ(Bytes({0x00, 0x3D, 5, 0, 2, 0x01, 0x00}), corrections[0]);
    EXPECT_EQ(Bytes({0x00, 0x3D, 5, 16, 2, 0x01, 0x10}), corrections[16]);
    EXPECT_EQ(Bytes({0x00, 0x3D, 5, 34, 2, 0x00, 0x00}), corrections[17]);
    // The write clears slot 5's update flag.
    EXPECT_EQ(0, EHIAP0_ValuesGet()->update_required[5]);
}

// The block comes from stored media or the workstation: its version and
// length are checked before anything is written.
TEST(EhiP0Block, ABlockThatDoesNotFitIsRefused) {
    // Each of these is refused at the call and sends nothing. Version 5 on a version-6 head and
    // length 0 give EHI_ERR_BLOCK_FORMAT. Lengths 20 and 38, below the 39-byte header, and 486,
    // one short of 487, give EHI_ERR_PARAMETER. A name whose third part is XX gives
    // EHI_ERR_MEDIA_NOT_FOUND.
    Head head;
    P0Head p0;
    p0.type = 1;
    ehi_p0::BringUp(head, p0);
    static std::vector<u8> s_block;
    s_block = Block6(34, true);
    s_block[0] = 5;
    EXPECT_EQ(EHI_ERR_BLOCK_FORMAT, ehi_test::Call([] {
                  return EHICORE_MediaDataBlockWrite(1, "A/B/", s_block.data(), 487, 1,
                                                     ehi_p0::Done);
              }));
    s_block[0] = 6;
    for (u16 length : {0, 20, 38, 486}) {
        // Static, so the captureless lambda can read each pass's length.
        static u16 s_length;
        s_length = length;
        EXPECT_EQ(length == 0 ? EHI_ERR_BLOCK_FORMAT : EHI_ERR_PARAMETER, ehi_test::Call([] {
                      return EHICORE_MediaDataBlockWrite(1, "A/B/", s_block.data(), s_length, 1,
                                                         ehi_p0::Done);
                  }))
            << length;
    }
    EXPECT_EQ(EHI_ERR_MEDIA_NOT_FOUND, ehi_test::Call([] {
                  return EHICORE_MediaDataBlockWrite(1, "A/B/XX", s_block.data(), 487, 1,
                                                     ehi_p0::Done);
              }));
    head.Run(10);
    EXPECT_TRUE(p0.commands.empty());
    // A block without entries needs only its header, and clears the table.
    s_block = Block6(32, false);
    // A header-only block of 39 bytes is accepted. With swidth 32 it zeroes 16 pairs and closes
    // the table at index 32.
    ASSERT_EQ(0, Ask(
                     head, 2,
                     [] {
                         return EHICORE_MediaDataBlockWrite(1, "A/B/", s_block.data(), 39, 2,
                                                            ehi_p0::Done);
                     },
                     400));
    EXPECT_EQ(0, Of(2).status);
    std::vector<std::string> corrections;
    for (const std::string& command : p0.commands) {
        if (static_cast<u8>(command[1]) == 0x3D) {
            corrections.push_back(command);
        }
    }
    ASSERT_EQ(17u, corrections.size());
    for (u8 i = 0; i < 16; ++i) {
        EXPECT_EQ(Bytes({0x00, 0x3D, 1, i, 2, 0, 0}), corrections[i]);
    }
    EXPECT_EQ(Bytes({0x00, 0x3D, 1, 32, 2, 0, 0}), corrections[16]);
}

// A version-5 block of 497 bytes: a 49-byte header plus 112 entries. Only the head's own 4 pixels,
// or 2 pairs, are written, by 0x46 commands placed between media selects of slot 3 and of 0.
TEST(EhiP0Block, WriteVersion5ThroughTheSelectedMedium) {
    Head head;
    P0Head p0;
    p0.type = 1;
    p0.minor = 85;
    p0.features = false;
    p0.Put16(0, 0, 1, 8, 4); // the head's "swidth": 2 pairs
    ehi_p0::BringUp(head, p0);
    static std::vector<u8> s_block;
    s_block.assign(497, 0);
    s_block[0] = 5;
    s_block[12] = 0x02; // "ds" 150.000 (0x000249F0)
    s_block[13] = 0x49;
    s_block[14] = 0xF0;
    s_block[28] = 100; // "sr" 0.100
    // The word at 33 points the entries at 49, the version-5 header length.
    s_block[33] = 0;
    s_block[34] = 49;
    // These are the low bytes of entries 0 and 1, which the first two 0x46 commands carry as
    // 0x0011 and 0x0022.
    s_block[49 + 3] = 0x11;
    s_block[53 + 3] = 0x22;
    ASSERT_EQ(0, Ask(
                     head, 1,
                     [] {
                         return EHICORE_MediaDataBlockWrite(3, "Film/Red/", s_block.data(), 497, 1,
                                                            ehi_p0::Done);
                     },
                     400));
    EXPECT_EQ(0, Of(1).status);
    std::vector<std::string> tail;
    for (const std::string& command : p0.commands) {
        const u8 code = static_cast<u8>(command[1]);
        if (code == 0x50 || code == 0x46) {
            tail.push_back(command);
        }
    }
    // The expected order is: select slot 3, two corrections, the closing one at index 4 (the
    // head's swidth), then select 0.
    ASSERT_EQ(5u, tail.size());
    EXPECT_EQ(3, tail[0][2]);
    EXPECT_EQ(Bytes({0x00, 0x46, 1, 0, 2, 0x00, 0x11}), tail[1]);
    EXPECT_EQ(Bytes({0x00, 0x46, 1, 1, 2, 0x00, 0x22}), tail[2]);
    EXPECT_EQ(Bytes({0x00, 0x46, 1, 4, 2, 0x00, 0x00}), tail[3]);
    EXPECT_EQ(0, tail[4][2]);
}

// The simulated head: entry i holds i; a write keeps the names and needs no
// head.
TEST(EhiP0Block, TheSimulatedHeadsBlocks) {
    // In simulate mode the completions run on console time, so Advance lets them fire before Of is
    // read. The read gives a full 487-byte block with entry i holding i; entry 111, for example,
    // sits at 39 + 444.
    ehi_test::Boot();
    ASSERT_EQ(0, ehi_test::Mode(EHI_MODE_SIMULATE, 1));
    ASSERT_EQ(0, ehi_test::Call([] { return EHICORE_MediaDataBlockRead(0, 1, ehi_p0::Block); }));
    console_test::Advance(2);
    const ehi_p0::Completion& c = Of(1);
    ASSERT_EQ(487u, c.bytes.size());
    EXPECT_EQ(Be16(39), Part(c, 33, 2));
    EXPECT_EQ(Be32(0) + Be32(1) + Be32(2), Part(c, 39, 12));
    EXPECT_EQ(Be32(111), Part(c, 39 + 4 * 111, 4));
    ASSERT_EQ(
        0, ehi_test::Call([] { return EHICORE_MediaDataBlockUpdateRequired(7, 2, ehi_p0::Flag); }));
    console_test::Advance(2);
    EXPECT_EQ(std::vector<u32>{1}, Of(2).values);
    // A write with no block and length 0 is accepted in simulate mode. It stores the name parts,
    // such as the colour under key 4702 at index 7, and clears the update flag that read 1 before.
    ASSERT_EQ(0, ehi_test::Call([] {
                  return EHICORE_MediaDataBlockWrite(7, "Film/Red/", nullptr, 0, 3, ehi_p0::Done);
              }));
    console_test::Advance(4);
    EXPECT_EQ(1, Of(3).count);
    EXPECT_EQ(0, Of(3).status);
    char colour[11] = {};
    EXPECT_EQ(0, PRM_KeyRead(4702, 7, 0, colour));
    EXPECT_STREQ("Red", colour);
    ASSERT_EQ(
        0, ehi_test::Call([] { return EHICORE_MediaDataBlockUpdateRequired(7, 4, ehi_p0::Flag); }));
    console_test::Advance(2);
    EXPECT_EQ(std::vector<u32>{0}, Of(4).values);
}

// ---- Properties ------------------------------------------------------------------------------

struct PropertyCase {
    // One property read: the id, the index (the slot), the buffer size, and the completion status
    // and text expected.
    u32 id;
    u16 index;
    u16 size;
    u16 status;
    const char* text;
};

TEST(EhiP0Property, ReadFormatsByTheKeysType) {
    Head head;
    P0Head p0;
    p0.type = 1;
    PlantSlot(p0, 3);
    p0.Put16(0, 0, 1, 0, 4711);                    // "sn"
    p0.Put16(0, 1, 1, 10, static_cast<u16>(-250)); // "foffset"
    p0.Put16(1, 0, 1, 12, 2400);                   // "dpi"
    ehi_p0::BringUp(head, p0);
    // clang-format off
    const PropertyCase cases[] = {
        {6, 0, 16, 0, "4711"}, {16, 0, 16, 0, "2400"}, {1002, 2, 16, 0, "9.000"},
        {1004, 2, 16, 0, "-5"}, {1009, 2, 16, 0, "150.000"}, {3000, 0, 16, 0, "-0.250"},
        {36, 2, 16, 0, "8"}, {1002, 2, 5, EHI_ERR_BUFFER_OVERRUN, ""},
    };
    // clang-format on
    uword user = 1;
    for (const PropertyCase& c : cases) {
        SCOPED_TRACE(c.id);
        static char s_text[32];
        // Filled with 'x', so a read that writes nothing cannot pass on left-over text.
        std::memset(s_text, 'x', sizeof s_text);
        ASSERT_EQ(0, Ask(head, user, [&c, user] {
                      return EHICORE_PropertyRead(c.id, c.index, s_text, c.size, user,
                                                  ehi_p0::Property);
                  }));
        EXPECT_EQ(c.status, Of(user).status);
        EXPECT_EQ(c.text, Of(user).text);
        EXPECT_EQ((std::vector<u32>{c.id, c.index}), Of(user).values);
        ++user;
    }
    // Id 5 and index 16 are refused at the call, and none of the reads above reaches the head.
    static char s_text[16];
    EXPECT_EQ(EHI_ERR_PARAMETER, ehi_test::Call([] {
                  return EHICORE_PropertyRead(5, 0, s_text, 16, 1, ehi_p0::Property);
              }));
    EXPECT_EQ(EHI_ERR_PARAMETER, ehi_test::Call([] {
                  return EHICORE_PropertyRead(1002, 16, s_text, 16, 1, ehi_p0::Property);
              }));
    EXPECT_TRUE(p0.commands.empty());
}

// Each text is parsed by the key's type and written into head memory, followed by the NVS control.
// 9.5 becomes 9500 (0x251C) at area 2, record 3, offset 78, and 2.01 becomes 2010 (0x07DA). -7
// becomes 0xFFF9 at offset 60 of record 1, and 512 goes as 0x0200 to area 0, offset 0.
TEST(EhiP0Property, WriteGoesToTheHeadAndCompletesWithIt) {
    Head head;
    P0Head p0;
    p0.type = 1;
    ehi_p0::BringUp(head, p0);
    struct Case {
        u32 id;
        u16 index;
        const char* text;
        std::string sent; // the head memory write
    };
    // clang-format off
    const Case cases[] = {
        {1002, 2, "9.5", Bytes({0x00, 0x44, 2, 0, 3, 0x00, 0x4E, 0x25, 0x1C})},
        {1002, 2, "2.01", Bytes({0x00, 0x44, 2, 0, 3, 0x00, 0x4E, 0x07, 0xDA})},
        {1004, 0, "-7", Bytes({0x00, 0x44, 2, 0, 1, 0x00, 0x3C, 0xFF, 0xF9})},
        {6, 0, "512", Bytes({0x00, 0x44, 0, 0, 1, 0x00, 0x00, 0x02, 0x00})},
    };
    // clang-format on
    uword user = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        p0.commands.clear();
        ASSERT_EQ(0, Ask(head, user, [&c, user] {
                      return EHICORE_PropertyWrite(c.id, c.index, c.text,
                                                   static_cast<u16>(std::strlen(c.text)), user,
                                                   ehi_p0::Done);
                  }));
        EXPECT_EQ(0, Of(user).status);
        ASSERT_EQ(2u, p0.commands.size());
        EXPECT_EQ(c.sent, p0.commands[0]);
        EXPECT_EQ(0x45, p0.Codes()[1]);
        ++user;
    }
    // Texts that are no value of the key's type, and values outside its range.
    for (const char* bad : {"abc", "1 2", "9.5\r", "", "65536"}) {
        static const char* s_bad;
        s_bad = bad;
        EXPECT_EQ(EHI_ERR_PARAMETER, ehi_test::Call([] {
                      return EHICORE_PropertyWrite(
                          6, 0, s_bad, static_cast<u16>(std::strlen(s_bad)), 9, ehi_p0::Done);
                  }))
            << bad;
    }
    // -101 parses as a number but lies outside id 1004's range, giving PRM_RANGE_INVALID. None of
    // the refused writes completes, so user 9 counts 0.
    EXPECT_EQ(PRM_RANGE_INVALID, ERR_ParamErrorCodeGet(ehi_test::Call([] {
                  return EHICORE_PropertyWrite(1004, 0, "-101", 4, 9, ehi_p0::Done);
              })));
    head.Run(4);
    EXPECT_EQ(0, Of(9).count);
}

// Two writers at once: each waits for the other's store and each hears of
// its own write once.
NU_TASK g_tasks[2];
// One stack, one task and one job for each concurrent writer.
alignas(16) char g_stacks[2][16384];
std::function<void()> g_jobs[2];

// Stores the job before the task is created, since the task may run at once. The captureless entry
// gets n as its argument and runs g_jobs[n]. The task is created from inside ehi_test::Call, as a
// preemptive task at priority 100.
void Start(UNSIGNED n, std::function<void()> job) {
    g_jobs[n] = std::move(job);
    ehi_test::Call([n] {
        NU_Create_Task(
            &g_tasks[n], "TESTJOB", [](UNSIGNED i, VOID*) { g_jobs[i](); }, n, nullptr, g_stacks[n],
            sizeof g_stacks[n], 100, 0, NU_PREEMPT, NU_START);
        return u16{0};
    });
}

// With the NVS control held, the first writer's call has returned 0, but its write still waits for
// the checksum reply. The second writer's call has not returned at all; it still shows the 0xFFFF
// sentinel. Releasing the hold and sending one reply lets the first complete and the second go on.
TEST(EhiP0Property, WritersAtOnceEachCompleteOnce) {
    Head head;
    P0Head p0;
    p0.type = 1;
    ehi_p0::BringUp(head, p0);
    p0.held.insert(0x45);
    static u16 s_returned[2] = {0xFFFF, 0xFFFF};
    Start(0, [] { s_returned[0] = EHICORE_PropertyWrite(1004, 1, "5", 1, 1, ehi_p0::Done); });
    Start(1, [] { s_returned[1] = EHICORE_PropertyWrite(1003, 1, "6", 1, 2, ehi_p0::Done); });
    head.RunUntil([&] { return p0.Count(0x45) == 1; }, 40);
    head.Run(20);
    EXPECT_EQ(0, s_returned[0]);
    EXPECT_EQ(0xFFFF, s_returned[1]); // waits for the lock
    EXPECT_EQ(0, Of(1).count);
    // The head answers the first checksum; the second writer goes on.
    p0.held.clear();
    // Answers the held checksum with status 0.
    p0.send(0, scripted_head::P0Reply(0));
    head.RunUntil([] { return ehi_p0::Of(2).count > 0; }, 60);
    head.Run(20);
    EXPECT_EQ(0, s_returned[1]);
    EXPECT_EQ(1, Of(1).count);
    EXPECT_EQ(1, Of(2).count);
    EXPECT_EQ(0, Of(1).status);
    EXPECT_EQ(0, Of(2).status);
    // Each write sent its own checksum.
    EXPECT_EQ(2, p0.Count(0x45));
}

// ---- Log counters --------------------------------------------------------------------------

TEST(EhiP0Log, CountersOfTheCurrentSlotStopAtTheirTop) {
    // Slot 0's counters sit in record 1 of area 8, at offsets 0 and 4. LogPlot reads 5, writes 6
    // back by a data write and follows it with the NVS control.
    Head head;
    P0Head p0;
    p0.type = 1;
    p0.Put16(8, 0, 1, 0, 5);      // slot 0 "plots"
    p0.Put16(8, 0, 1, 4, 0xFFFF); // slot 0 "retrace"
    ehi_p0::BringUp(head, p0);
    ASSERT_EQ(0, Ask(head, 1, [] { return EHICORE_LogPlot(1, ehi_p0::Done); }));
    EXPECT_EQ(0, Of(1).status);
    EXPECT_EQ((std::vector<std::string>{Bytes({0x00, 0x44, 8, 0, 1, 0x00, 0x00, 0x00, 0x06}),
                                        Bytes({0x00, 0x45, 8, 0})}),
              p0.commands);
    // Retrace already stands at 0xFFFF, the top of 16 bits, and stays there in the head and in
    // registry key 4903.
    ASSERT_EQ(0, Ask(head, 2, [] { return EHICORE_LogRetrace(2, ehi_p0::Done); }));
    EXPECT_EQ(0xFFFF, p0.Get16(8, 0, 1, 4));
    u16 retrace = 0;
    EXPECT_EQ(0, PRM_KeyRead(4903, 0, 0, &retrace));
    EXPECT_EQ(0xFFFF, retrace);
}

TEST(EhiP0Log, TheNewerHeadsCountThemselves) {
    Head head;
    // Type 2 refuses the failed-edge-detect counter at the call. A simulated type 3, reached after
    // disabling first, refuses the plot counter as well.
    P0Head p0;
    p0.type = 2;
    ehi_p0::BringUp(head, p0);
    EXPECT_EQ(EHI_ERR_NOT_SUPPORTED,
              ehi_test::Call([] { return EHICORE_LogFailedEdgeDetect(1, ehi_p0::Done); }));
    ASSERT_EQ(0, ehi_test::Mode(EHI_MODE_DISABLE, EHI_TYPE_NONE));
    ASSERT_EQ(0, ehi_test::Mode(EHI_MODE_SIMULATE, 3));
    EXPECT_EQ(EHI_ERR_NOT_SUPPORTED,
              ehi_test::Call([] { return EHICORE_LogPlot(1, ehi_p0::Done); }));
}

} // namespace
