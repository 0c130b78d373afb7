// Head parameters of a protocol-0 head: the memory image read at bring-up
// into the head groups, console and internal changes written back, the
// current medium's values, and the media specifier.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/prm/prm.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_fixture.h"
#include "head/ehi/ehi_p0_fixture.h"
#include "head/ehi/ehi_private.h"
#include "head/ehi/ehi_prmtab.h"
#include "support/console_harness.h"

namespace {

using ehi_p0::Be16;
using ehi_p0::Bytes;
using ehi_p0::Head;
using ehi_p0::P0Head;

// ---- The memory image ----------------------------------------------------------------------

// A value of its own for every mapped field of every record, negative in
// the signed ones; the head holds it big-endian, a text as words.
struct Planted {
    u32 raw;
    std::string text;
};

Planted Plant(const EhiMapRow& row, u32 index, u16 copy) {
    Planted p{};
    if (row.conversion == EHIPRM_CONVERT_TEXT) {
        p.text = ("T" + std::to_string(index) + "C" + std::to_string(copy)).substr(0, row.size);
    } else if (row.size == 4 && row.conversion == EHIPRM_CONVERT_COPY) {
        p.raw = row.is_signed ? static_cast<u32>(-static_cast<s32>(1000 + index * 7 + copy))
                              : 0x00010000u + index * 17 + copy;
    } else {
        p.raw = row.is_signed ? static_cast<u16>(-static_cast<s32>(10 + index + copy))
                              : static_cast<u16>(0x0100 + index * 3 + copy);
    }
    return p;
}

// What the registry holds for it: 16-bit values widened as their type says.
u32 Expected(const EhiMapRow& row, const Planted& p) {
    if (row.size == 4 && row.conversion == EHIPRM_CONVERT_COPY) {
        return p.raw;
    }
    return row.is_signed ? static_cast<u32>(static_cast<s32>(static_cast<s16>(p.raw))) : p.raw;
}

TEST(EhiP0Image, EveryMappedFieldIsReadBigEndianAtItsOwnSize) {
    Head head;
    P0Head p0;
    p0.type = 1;
    for (u32 i = 0; i < EHIPRM_MAP_ROWS; ++i) {
        const EhiMapRow& row = EHIPRM_MAP[i];
        if (row.key == 0 || row.key == 481) {
            continue;
        }
        for (u16 copy = 0; copy < row.copies; ++copy) {
            const Planted p = Plant(row, i, copy);
            const u8 record = static_cast<u8>(copy + 1);
            if (row.conversion == EHIPRM_CONVERT_TEXT) {
                p0.PutText(row.group, row.area, record, row.offset, p.text, row.size);
            } else if (row.size == 4 && row.conversion == EHIPRM_CONVERT_COPY) {
                p0.Put32(row.group, row.area, record, row.offset, p.raw);
            } else {
                p0.Put16(row.group, row.area, record, row.offset, static_cast<u16>(p.raw));
            }
        }
    }
    ehi_p0::BringUp(head, p0);
    int checked = 0;
    for (u32 i = 0; i < EHIPRM_MAP_ROWS; ++i) {
        const EhiMapRow& row = EHIPRM_MAP[i];
        if (row.key == 0 || row.key == 481) {
            continue;
        }
        for (u16 copy = 0; copy < row.copies; ++copy) {
            SCOPED_TRACE("key " + std::to_string(row.key) + " copy " + std::to_string(copy));
            const Planted p = Plant(row, i, copy);
            if (row.conversion == EHIPRM_CONVERT_TEXT) {
                char text[EHI_HDM_NAME_CAPACITY] = {};
                EXPECT_EQ(0, PRM_KeyRead(row.key, copy, 0, text));
                EXPECT_EQ(p.text, text);
            } else {
                u32 value = 0;
                EXPECT_EQ(0, EHIPRM_KeyValueGet(row.key, copy, &value));
                EXPECT_EQ(Expected(row, p), value);
            }
            ++checked;
        }
    }
    EXPECT_EQ(68 + 9 + 25 * 16 + 5 * 16 + 87, checked);
    u32 type = 9;
    EXPECT_EQ(0, EHIPRM_KeyValueGet(481, 0, &type));
    EXPECT_EQ(1u, type);
}

// The telling places, byte by byte: a 4-byte group of the head's memory
// holds two fields, each big-endian.
TEST(EhiP0Image, TellingFieldsByTheirBytes) {
    Head head;
    P0Head p0;
    p0.type = 1;
    std::string& area0 = p0.Memory(0, 0, 1);
    area0.replace(0, 4, Bytes({0x12, 0x34, 0xFF, 0xE0})); // "sn", "fshift"
    area0.replace(20, 2, Bytes({0xFF, 0x38}));            // "hsslope" -0.200
    p0.PutText(2, 0, 1, 0, "Plate", 20);
    p0.Memory(2, 0, 1).replace(66, 4, Bytes({0x00, 0x00, 0x0A, 0xD2})); // "sv" 2.770
    p0.Put16(2, 0, 1, 78, 9000);                                        // "wpower" 9 W
    p0.Put16(8, 0, 5, 0, 77);                                           // slot 4 "plots"
    ehi_p0::BringUp(head, p0);
    u32 value = 0;
    EXPECT_EQ(0, EHIPRM_KeyValueGet(401, 0, &value));
    EXPECT_EQ(0x1234u, value);
    EXPECT_EQ(0, EHIPRM_KeyValueGet(402, 0, &value));
    EXPECT_EQ(static_cast<u32>(-32), value);
    EXPECT_EQ(0, EHIPRM_KeyValueGet(409, 0, &value));
    EXPECT_EQ(static_cast<u32>(-200), value);
    char name[21] = {};
    EXPECT_EQ(0, PRM_KeyRead(4701, 0, 0, name));
    EXPECT_STREQ("Plate", name);
    EXPECT_EQ(0, EHIPRM_KeyValueGet(4706, 0, &value));
    EXPECT_EQ(2770u, value);
    EXPECT_EQ(0, EHIPRM_KeyValueGet(4709, 0, &value));
    EXPECT_EQ(9000u, value);
    EXPECT_EQ(0, EHIPRM_KeyValueGet(4901, 4, &value));
    EXPECT_EQ(77u, value);
    // The console shows them too.
    const std::string shown = console_test::Run("prm hdm 1 sv");
    EXPECT_NE(std::string::npos, shown.find("2.770")) << shown;
}

// A load runs once at a time; a chunk of another length than asked ends it
// (and the bring-up) with 44508.
TEST(EhiP0Image, OneLoadAtATimeAndWholeChunksOnly) {
    Head head;
    P0Head p0;
    p0.type = 1;
    p0.Attach(head);
    ehi_test::Boot(&head, ehi_p0::ShortSettings);
    ASSERT_EQ(0, ehi_test::Mode(EHI_MODE_BINARY, EHI_TYPE_NONE));
    // The head answers the bring-up's two reads, then a load chunk short.
    int reads = 0;
    p0.replies.clear();
    head.on_frame = [&](Head&, const scripted_head::Frame& f) {
        if (f.channel == 0 && f.data.size() >= 2 && static_cast<u8>(f.data[1]) == 0x43 &&
            ++reads == 5) {
            p0.commands.push_back(f.data);
            p0.send(0, scripted_head::P0Reply(0, std::string(6, '\0')));
            return;
        }
        if (f.channel == 0) {
            p0.Request(f.data);
        }
    };
    p0.StartUp();
    ASSERT_TRUE(head.RunUntil([&] { return reads == 3; }, 200));
    EXPECT_EQ(EHI_ERR_LOAD_BUSY, ehi_test::Call([] {
                  return EHIPRM_BlockLoad([](u16, uword) {}, 0, EHIPRM_GROUP_ALL);
              }));
    ASSERT_TRUE(head.RunUntil([] { return ehi_test::StateGet().state == EHI_STATE_FAILURE; }, 200));
    EXPECT_NE(std::string::npos, console_test::Output().find("44508"));
}

// ---- Changes written to the head -----------------------------------------------------------

TEST(EhiP0Write, AConsoleChangeGoesToTheHeadAndCompletesOnce) {
    Head head;
    P0Head p0;
    p0.type = 1;
    ehi_p0::BringUp(head, p0);
    std::string shown = console_test::Run("set hdm 4 bmcurve -7");
    head.RunUntil([&] { return p0.Count(0x45) == 1; }, 40);
    head.Run(2);
    shown += console_test::Output();
    EXPECT_EQ(
        (std::vector<std::string>{Bytes({0x00, 0x44, 0x02, 0x00, 0x04, 0x00, 0x3C, 0xFF, 0xF9}),
                                  Bytes({0x00, 0x45, 0x02, 0x00})}),
        p0.commands);
    EXPECT_EQ(0xFFF9, p0.Get16(2, 0, 4, 60));
    std::size_t completes = 0;
    for (std::size_t at = shown.find("Command Complete"); at != std::string::npos;
         at = shown.find("Command Complete", at + 1)) {
        ++completes;
    }
    EXPECT_EQ(1u, completes) << shown;
    // The slot's media data needs sending again, and its stroke calibration.
    EXPECT_EQ(1, EHIAP0_ValuesGet()->update_required[3]);
    EXPECT_EQ(1, EHIAP0_ValuesGet()->stroke[3].invalid);

    // A text goes word by word and ends with a zero word.
    p0.commands.clear();
    console_test::Run("set hdm 2 name Film");
    head.RunUntil([&] { return p0.Count(0x45) == 1; }, 60);
    EXPECT_EQ((std::vector<u8>{0x44, 0x44, 0x44, 0x44, 0x44, 0x45}), p0.Codes());
    EXPECT_EQ(Bytes({0x00, 0x44, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 'F'}), p0.commands[0]);
    EXPECT_EQ(Bytes({0x00, 0x44, 0x02, 0x00, 0x02, 0x00, 0x08, 0x00, 0x00}), p0.commands[4]);
    // A real value that the head keeps in 16 bits: 12.5 W.
    p0.commands.clear();
    console_test::Run("set hdm 1 wpower 12.5");
    head.RunUntil([&] { return p0.Count(0x45) == 1; }, 40);
    EXPECT_EQ(Bytes({0x00, 0x44, 0x02, 0x00, 0x01, 0x00, 0x4E, 0x30, 0xD4}), p0.commands[0]);
}

// A change made inside the firmware goes to the head too, but there is no
// console command to complete; a failure is shown.
TEST(EhiP0Write, AnInternalChangeCompletesNoCommand) {
    Head head;
    P0Head p0;
    p0.type = 1;
    ehi_p0::BringUp(head, p0);
    ehi_test::Call([] {
        const s16 shift = -3;
        return PRM_ParameterSet(402, &shift, sizeof shift);
    });
    head.RunUntil([&] { return p0.Count(0x45) == 1; }, 40);
    head.Run(2);
    std::string shown = console_test::Output();
    EXPECT_EQ(Bytes({0x00, 0x44, 0x00, 0x00, 0x01, 0x00, 0x02, 0xFF, 0xFD}), p0.commands[0]);
    EXPECT_EQ(std::string::npos, shown.find("Command")) << shown;
    p0.replies[0x44] = {9, ""};
    ehi_test::Call([] {
        const s16 shift = 4;
        return PRM_ParameterSet(402, &shift, sizeof shift);
    });
    head.Run(10);
    shown = console_test::Output();
    EXPECT_NE(std::string::npos, shown.find("The head parameter write has failed")) << shown;
    EXPECT_EQ(std::string::npos, shown.find("Command")) << shown;
    EXPECT_EQ(1, p0.Count(0x45));
}

// Without a head online with protocol 0 a change stays in the registry.
TEST(EhiP0Write, ASimulatedHeadsChangeStaysInTheRegistry) {
    Head head;
    ehi_test::Boot(&head);
    ASSERT_EQ(0, ehi_test::Mode(EHI_MODE_SIMULATE, 1));
    const std::string shown = console_test::Run("set hdm 1 bmcurve 9");
    EXPECT_NE(std::string::npos, shown.find("Command Complete"));
    head.Run(10);
    EXPECT_TRUE(head.frames.empty());
    s16 curve = 0;
    EXPECT_EQ(0, PRM_KeyRead(4703, 0, 0, &curve));
    EXPECT_EQ(9, curve);
}

// ---- The current medium's values ------------------------------------------------------------

TEST(EhiP0Media, ValuesOfTheCurrentSlot) {
    Head head;
    P0Head p0;
    p0.type = 1;
    p0.PutText(2, 0, 3, 0, "Plate", 20);
    p0.Put16(2, 0, 3, 78, 9000);  // "wpower"
    p0.Put16(2, 0, 3, 96, 11000); // "wpowere"
    p0.Put16(2, 0, 3, 98, 2500);  // "wpowers"
    p0.Put16(2, 0, 3, 104, 200);  // "swidth"
    p0.Put16(0, 0, 1, 8, 180);    // the head's "swidth"
    ehi_p0::BringUp(head, p0);
    ehi_test::Call([] {
        EHI_MediaSlotSet(2, "Plate", "", 0);
        return u16{0};
    });
    u16 width = 0;
    EXPECT_EQ(0, EHI_StrokeWidthGet(&width));
    EXPECT_EQ(200, width);
    u32 power = 0;
    EXPECT_EQ(0, EHI_MediaLaserPowerGet(&power));
    EXPECT_EQ(9000u, power); // "lsrmode" 0
    ehi_test::Call([] {
        const u16 mode = 2;
        return PRM_ParameterStore(EHI_KEY_LSRMODE, &mode, sizeof mode);
    });
    EXPECT_EQ(0, EHI_MediaLaserPowerGet(&power));
    EXPECT_EQ(11000u, power);
    EXPECT_EQ(0, EHI_MediaLaserPowerSGet(&power));
    EXPECT_EQ(2500u, power);
}

TEST(EhiP0Media, TheHeadsStrokeWidthWhenTheSlotsHaveNone) {
    Head head;
    P0Head p0;
    p0.type = 1;
    p0.features = false;
    p0.Put16(0, 0, 1, 8, 180);
    ehi_p0::BringUp(head, p0);
    u16 width = 0;
    EXPECT_EQ(0, EHI_StrokeWidthGet(&width));
    EXPECT_EQ(180, width);
    // Without stroke parameters in the slots the head's own are shown.
    const std::string shown = console_test::Run("prm head");
    EXPECT_NE(std::string::npos, shown.find("swidth")) << shown;
}

// ---- The media specifier -------------------------------------------------------------------

TEST(EhiSpecifier, PartsBetweenTheSlashesAndTheCallersTextUnchanged) {
    ehi_test::Boot();
    struct Case {
        const char* text;
        u16 status;
        const char* name;
        const char* colour;
        u8 mode;
    };
    // clang-format off
    const Case cases[] = {
        {"plate/blue/FM", 0, "plate", "blue", 1},
        {"plate/blue/Narrow", 0, "plate", "blue", 1},
        {"plate/blue/", 0, "plate", "blue", 0},
        {"plate/blue/XX", EHI_ERR_MEDIA_NOT_FOUND, "plate", "blue", 0},
        {"plate/blue/fm", EHI_ERR_MEDIA_NOT_FOUND, "plate", "blue", 0},
        {"plate", 0, "plate", "", 0},
        {"plate/blue/FM/more", 0, "plate", "blue", 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // From read-only memory: the parse must not write into it.
        char name[EHI_SPECIFIER_SIZE];
        char colour[EHI_SPECIFIER_SIZE];
        u8 mode = 9;
        EXPECT_EQ(c.status, EHI_MediaSpecifierParse(c.text, name, colour, &mode));
        EXPECT_STREQ(c.name, name);
        EXPECT_STREQ(c.colour, colour);
        EXPECT_EQ(c.mode, mode);
    }
}

} // namespace
