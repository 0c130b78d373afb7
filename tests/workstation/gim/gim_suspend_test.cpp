// Suspend and load prompts name the image that waits: the workstation reads the image id from
// the prompt's data ("Query Prompt Info").

#include <gtest/gtest.h>

#include <algorithm>

#include "workstation/gim/gim_fixture.h"
#include "workstation/wmd/wmd.h"

namespace {

using namespace gim_test;

constexpr std::uint16_t kPromptInfo = 0x0515;
constexpr std::uint16_t kImage = 0x0102;

u8 g_suspend;

// The prompt ids of the active prompts (status 260).
Bytes ActivePrompts() {
    const Reply list = Ask(kQueryStatus, {0x01, 0x04});
    EXPECT_EQ(list.code, 0);
    return list.data.size() < 2 ? Bytes{} : Bytes(list.data.begin() + 2, list.data.end());
}

// Starts image kImage on task 0 and waits until its plate load holds a media instance.
u16 ImageWithPlateInstance() {
    EXPECT_EQ(Ask(kImgStart, ImgStart(kImage, 0, kPlateEntries, kPlate)).code, 0);
    u16 instance = 0;
    for (int tick = 0; tick < 400 && instance == 0; ++tick) {
        firmware_test::Advance(1);
        const MIC_StateMachine* machine = g_mic.tasks[0].machine;
        instance = machine != nullptr ? machine->media_flags->plate_instance : 0;
    }
    Take();
    firmware_test::ConsoleTake();
    return instance;
}

TEST(GimSuspends, ASuspendPromptCarriesTheImageIdOfTheImageThatWaits) {
    BootDualHead();
    FlushDone();
    const u16 instance = ImageWithPlateInstance();
    ASSERT_NE(instance, 0);
    const u8 hi = static_cast<u8>(instance >> 8);
    const u8 lo = static_cast<u8>(instance);
    const u16 other = static_cast<u16>(instance + 1);
    struct Row {
        const char* what;
        bool media;
        u16 key; // image task index, or media instance
        Bytes type_and_data;
    };
    // clang-format off
    const Row rows[] = {
        {"image task 0",                  false, 0,        {0x01, 0x04, 0x01, 0x02}},
        {"a free image task",             false, 1,        {0x01, 0x04, 0, 0}},
        {"an index past the image tasks", false, 7,        {0x01, 0x04, 0, 0}},
        {"the instance image 0x0102 holds", true, instance, {0x01, 0x0B, hi, lo, 0x01, 0x02}},
        {"an instance no image holds",    true,  other,    {0x01, 0x0B, static_cast<u8>(other >> 8), static_cast<u8>(other), 0, 0}},
    };
    // clang-format on
    // The image's own load prompt (39404) goes up while its load waits for the operator's plate
    // (simulation passes the wait soon): the prompt each row posts is the one that is new.
    for (int tick = 0; tick < 400 && ActivePrompts().empty(); ++tick)
        firmware_test::Advance(1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Bytes before = ActivePrompts();
        InFirmware([&] {
            const u16 status =
                row.media ? GIM_SuspendPostMedia(&g_suspend, row.key, GIM_ERR_LOAD_PLATE,
                                                 GIM_BUTTON_RESUME, [](u8, u32) {})
                          : GIM_SuspendPost(&g_suspend, static_cast<u8>(row.key),
                                            GIM_ERR_LOAD_PLATE, GIM_BUTTON_RESUME, [](u8, u32) {});
            EXPECT_EQ(status, 0);
        });
        Bytes prompts = ActivePrompts();
        std::erase_if(prompts, [&](u8 id) {
            return std::find(before.begin(), before.end(), id) != before.end();
        });
        ASSERT_EQ(prompts.size(), 1u);
        const Reply info = Ask(kPromptInfo, {prompts[0]});
        ASSERT_EQ(info.code, 0);
        const std::size_t end = row.media ? 11 : 9;
        ASSERT_GE(info.data.size(), end);
        Bytes got = {info.data[2], info.data[3]};
        got.insert(got.end(), info.data.begin() + 7, info.data.begin() + end);
        EXPECT_EQ(got, row.type_and_data);
        InFirmware([] { EXPECT_EQ(GIM_SuspendRemove(g_suspend), 0); });
    }
}

TEST(GimPrompts, ALoadPromptOfAnImagesMediaCarriesTheImageIdAndCancel) {
    BootDualHead();
    FlushDone();
    const u16 instance = ImageWithPlateInstance();
    ASSERT_NE(instance, 0);
    InFirmware([&] { EXPECT_EQ(GIM_PromptLoadPlate(instance), 0); });
    const Bytes prompts = ActivePrompts();
    ASSERT_EQ(prompts.size(), 1u);
    const Reply info = Ask(kPromptInfo, {prompts[0]});
    ASSERT_EQ(info.code, 0);
    const Bytes cancel = {1, 0, 6, 'C', 'a', 'n', 'c', 'e', 'l'};
    Bytes expected = {prompts[0],
                      1,
                      0x01,
                      0x0B,
                      15,
                      19,
                      0,
                      static_cast<u8>(instance >> 8),
                      static_cast<u8>(instance),
                      0x01,
                      0x02};
    expected.insert(expected.end(), cancel.begin(), cancel.end());
    EXPECT_EQ(info.data, expected);
    InFirmware([&] { EXPECT_EQ(GIM_PromptRemove(instance), 0); });
}

} // namespace
