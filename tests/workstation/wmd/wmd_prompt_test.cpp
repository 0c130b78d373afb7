// Operator prompts over the link, and the suspend queue of the workstation command layer.

#include <gtest/gtest.h>

#include "framework/err/err.h"
#include "workstation/gim/gim.h"
#include "workstation/wmd/wmd.h"
#include "workstation/wmd/wmd_fixture.h"

namespace {

using namespace wmd_test;

// Command codes the tests send to ask for a prompt's layout, to press one of its buttons and to
// fetch its error block.
constexpr std::uint16_t kPromptInfo = 0x0515;
constexpr std::uint16_t kPromptPress = 0x0516;
constexpr std::uint16_t kPromptError = 0x0517;

// Records of the firmware's callbacks: (slot, button) from each button press, the slot from each
// close, and (id, mask) from each suspend callback; only the button-press test clears the first
// two between cases.
std::vector<std::pair<u8, u8>> g_presses;
std::vector<u8> g_closed;
std::vector<std::pair<u8, u32>> g_suspend_calls;

// A prompt of `type` for `error`, with buttons 1 "OK" and 2 "Stop"; its prompt id.
u8 PromptMake(u32 type, u16 error, bool suspend_list, u16 data) {
    // Stays 0 when no id appears in the status list after activation that was not in it before.
    u8 id = 0;
    InFirmware([&] {
        u8 before[16] = {};
        // The status list holds two header bytes and then prompt ids from index 2; the returned
        // count bounds the scan below.
        const u16 n = WMD_PromptStatusGet(before);
        u8 slot = WMD_PROMPT_NONE;
        ASSERT_EQ(WMD_PromptAllocate(&slot), 0);
        ASSERT_EQ(WMD_PromptSetup(slot, suspend_list, type, error, nullptr,
                                  [](u8 s) { g_closed.push_back(s); }),
                  0);
        // The 16-bit value is passed as its bytes; with 0x0102 the prompt info shows 0x01, 0x02
        // among its data bytes.
        WMD_PromptDataSet(slot, &data, sizeof data);
        auto press = [](u8 s, u8 b) { g_presses.push_back({s, b}); };
        ASSERT_EQ(WMD_PromptButtonAdd(slot, 1, "OK", press), 0);
        ASSERT_EQ(WMD_PromptButtonAdd(slot, 2, "Stop", press), 0);
        ASSERT_EQ(WMD_PromptActivate(slot), 0);
        u8 after[16] = {};
        const u16 m = WMD_PromptStatusGet(after);
        // The new prompt's id is the one entry of the after-list missing from the before-list, so
        // earlier prompts still open do not confuse it.
        for (u16 i = 2; i < m; ++i)
            if (std::find(before + 2, before + n, after[i]) == before + n)
                id = after[i];
    });
    return id;
}

// Sends one command and expects exactly one answer; an empty Message stands in when none came, so
// callers can still read fields.
Message One(std::uint16_t code, const Bytes& data) {
    const auto answers = Command(code, data);
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? Message{} : answers[0];
}

TEST(WmdPrompts, SlotsIdsAndTheStatusListOrder) {
    Boot();
    std::vector<u8> slots;
    InFirmware([&] {
        // Fills every slot; the next allocation must fail with a full table, and id 0 is never
        // found because ids start at 1.
        for (int i = 0; i < WMD_PROMPT_SLOTS; ++i) {
            u8 slot = 0;
            EXPECT_EQ(WMD_PromptAllocate(&slot), 0);
            slots.push_back(slot);
        }
        u8 seventh = 0;
        EXPECT_EQ(WMD_PromptAllocate(&seventh), WMD_ERR_PROMPT_TABLE_FULL);
        u8 found = 0xFF;
        EXPECT_EQ(WMD_PromptFind(0, &found), WMD_ERR_INVALID_PROMPT_ID);
        // Frees the slots by number, from 0 up to WMD_PROMPT_SLOTS - 1.
        for (u8 s = 0; s < WMD_PROMPT_SLOTS; ++s) {
            u8 remove = s;
            WMD_PromptRemove(&remove);
        }
    });
    // Ids run 1..255 and wrap to 1, never 0.
    std::vector<u8> ids;
    // 300 rounds pass 255, so the id counter wraps at least once; removing each prompt keeps the
    // table from filling.
    for (int i = 0; i < 300; ++i) {
        const u8 id = PromptMake(WMD_PROMPT_GENERAL, WMD_ERR_LOCKOUT, false, 0);
        ids.push_back(id);
        InFirmware([&] {
            u8 slot = 0;
            EXPECT_EQ(WMD_PromptFind(id, &slot), 0);
            WMD_PromptRemove(&slot);
        });
    }
    for (std::size_t i = 1; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], ids[i - 1] == 255 ? 1 : ids[i - 1] + 1);
    const u8 general = PromptMake(WMD_PROMPT_GENERAL, WMD_ERR_LOCKOUT, false, 0);
    const u8 suspend = PromptMake(WMD_PROMPT_GENERAL, WMD_ERR_LOCKOUT, true, 0);
    const u8 general2 = PromptMake(WMD_PROMPT_GENERAL, WMD_ERR_LOCKOUT, false, 0);
    // Clears whatever the link sent earlier, so the query's answer is the only one read.
    Take();
    // The list is a count of 3 and the value 10, then the suspend-list prompt first and the
    // general prompts newest first: general2 comes before general.
    EXPECT_EQ(One(0x0004, {1, 4}).data, (Bytes{3, 10, suspend, general2, general}));
}

TEST(WmdPrompts, QueryPromptInfoLaysOutTypeDataAndButtons) {
    Boot();
    const u8 id = PromptMake(WMD_PROMPT_GENERAL, WMD_ERR_LOCKOUT, false, 0x0102);
    EXPECT_EQ(One(kPromptInfo, {id}).data,
              (Bytes{id, 2,   0x01, 0x04, 15, 17, 0,   0x01, 0x02, 1,  0,
                     2,  'O', 'K',  2,    0,  4,  'S', 't',  'o',  'p'}));
    // An id that no open prompt holds is answered with 38808.
    EXPECT_EQ(One(kPromptInfo, {99}).code, 38808);
    const Message error = One(kPromptError, {id});
    EXPECT_EQ(error.code, 0);
    const std::string text = "Service lockout";
    // The block is the code's two bytes, 0xFF 0xFF, the category byte, then the text's length and
    // the text.
    Bytes block = {0x97, 0xA6, 0xFF, 0xFF, 0x82, static_cast<std::uint8_t>(text.size())};
    block.insert(block.end(), text.begin(), text.end());
    EXPECT_EQ(error.data, block);
}

TEST(WmdPrompts, ButtonPressCallsTheButtonThenClosesThePrompt) {
    Boot();
    struct Case {
        u8 button;
        std::uint16_t answer;
        std::vector<std::pair<u8, u8>> presses;
        bool closed;
    };
    // Buttons 1 and 2 each call the press callback with slot 0, since the previous case's prompt
    // was closed and freed that slot. Button 0 closes the prompt without calling a press callback.
    // Unknown button 9 is answered with 38807 and leaves the prompt open.
    const Case cases[] = {
        {1, 0, {{0, 1}}, true},
        {2, 0, {{0, 2}}, true},
        {0, 0, {}, true}, // closes without a button
        {9, 38807, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.button));
        g_presses.clear();
        g_closed.clear();
        const u8 id = PromptMake(WMD_PROMPT_GENERAL, WMD_ERR_LOCKOUT, false, 0);
        const Message m = One(kPromptPress, {id, c.button});
        EXPECT_EQ(m.code, c.answer);
        EXPECT_EQ(g_presses, c.presses);
        EXPECT_EQ(!g_closed.empty(), c.closed);
        // A prompt left open is removed here, so the next case starts from an empty table.
        if (!c.closed) {
            InFirmware([&] {
                u8 slot = 0;
                WMD_PromptFind(id, &slot);
                WMD_PromptRemove(&slot);
            });
        }
    }
    EXPECT_EQ(One(kPromptPress, {200, 1}).code, 38808);
}

// Ids filled in by the suspend posts; it has 16 entries, so index 15 can take the refused post in
// the queue test.
u8 g_ids[16];

TEST(GimSuspends, QueueShowsOneAtATimeAndRestoresTheStatus) {
    Boot();
    InFirmware([] { WMD_SystemStatusSet(WMD_STATUS_READY); });
    auto callback = [](u8 id, u32 mask) { g_suspend_calls.push_back({id, mask}); };
    InFirmware([&] {
        EXPECT_EQ(GIM_SuspendPost(&g_ids[0], 0, GIM_ERR_LOAD_PLATE,
                                  GIM_BUTTON_RESUME | GIM_BUTTON_CANCEL, callback),
                  0);
        EXPECT_EQ(
            GIM_SuspendPostMedia(&g_ids[1], 3, GIM_ERR_LOAD_CARRIER, GIM_BUTTON_RESUME, callback),
            0);
    });
    u32 status = 0;
    InFirmware([&] { WMD_SystemStatusGet(&status); });
    // Posting a suspend moves the system status from READY to SUSPENDED.
    EXPECT_EQ(status, WMD_STATUS_SUSPENDED);
    Take();
    // One suspend prompt is shown: the first, with Resume and Cancel.
    const Bytes list = One(0x0004, {1, 4}).data;
    // Three bytes means two header bytes and a single id: the second suspend waits in the queue.
    ASSERT_EQ(list.size(), 3u);
    const Bytes info = One(kPromptInfo, {list[2]}).data;
    EXPECT_EQ(info[1], 2);
    // Byte 9 is the first button's id; 133 is the one pressed below as Resume.
    EXPECT_EQ(info[9], 133);
    // "Resume" is answered as done although the suspend queue took the prompt down.
    EXPECT_EQ(One(kPromptPress, {list[2], 133}).code, 0);
    // The callback gets the first post's id with mask 1.
    EXPECT_EQ(g_suspend_calls, (std::vector<std::pair<u8, u32>>{{g_ids[0], 1}}));
    const Bytes next = One(0x0004, {1, 4}).data;
    ASSERT_EQ(next.size(), 3u);
    const Bytes media = One(kPromptInfo, {next[2]}).data;
    // The media post for instance 3 shows its data bytes as 0, 3, 0, 0.
    EXPECT_EQ((Bytes{media[2], media[3], media[7], media[8], media[9], media[10]}),
              (Bytes{0x01, 0x0B, 0, 3, 0, 0}));
    EXPECT_EQ(One(kPromptPress, {next[2], 133}).code, 0);
    InFirmware([&] { WMD_SystemStatusGet(&status); });
    // Once the queue has emptied, the status is back to READY and the list holds no ids.
    EXPECT_EQ(status, WMD_STATUS_READY);
    EXPECT_EQ(One(0x0004, {1, 4}).data, (Bytes{0, 10}));
}

TEST(GimSuspends, FifteenFitAndASixteenthIsRefused) {
    Boot();
    auto callback = [](u8, u32) {};
    InFirmware([&] {
        for (int i = 0; i < GIM_SUSPEND_QUEUE_SIZE; ++i)
            EXPECT_EQ(
                GIM_SuspendPost(&g_ids[i], 0, GIM_ERR_LOAD_PLATE, GIM_BUTTON_RESUME, callback), 0);
        // With the queue full, a further post is refused; removing an id twice fails the second
        // time with not found.
        EXPECT_EQ(GIM_SuspendPost(&g_ids[15], 0, GIM_ERR_LOAD_PLATE, GIM_BUTTON_RESUME, callback),
                  GIM_ERR_SUSPEND_QUEUE_FULL);
        EXPECT_EQ(GIM_SuspendRemove(g_ids[0]), 0);
        EXPECT_EQ(GIM_SuspendRemove(g_ids[0]), GIM_ERR_SUSPEND_NOT_FOUND);
    });
}

TEST(GimSuspends, APlainCodeWithAConversionIsShownAsAnInternalError) {
    Boot();
    static constexpr ErrorListEntry kErrors[] = {
        {47901, "Axis %d stopped", ERR_CAT_WARNING},
        {0, nullptr, 0},
    };
    InFirmware([] {
        ERR_ErrorListAdd(149, "TEST", kErrors);
        GIM_SuspendPost(&g_ids[0], 0, 47901, GIM_BUTTON_RESUME, [](u8, u32) {});
    });
    // A code whose text has a conversion, posted without words, is shown under GIM_ERR_INTERNAL
    // and not under its own code.
    EXPECT_EQ(WMD_PromptActiveCount(GIM_ERR_INTERNAL), 1);
    EXPECT_EQ(WMD_PromptActiveCount(47901), 0);
}

} // namespace

namespace {

using namespace wmd_test;

TEST(GimPrompts, ALoadPromptReplacesTheOldOneOfItsMediaInstance) {
    Boot();
    InFirmware([] {
        // Both prompts are for media instance 5, so the carrier prompt replaces the plate prompt
        // and one prompt stays open.
        EXPECT_EQ(GIM_PromptLoadPlate(5), 0);
        EXPECT_EQ(GIM_PromptLoadCarrier(5), 0);
    });
    EXPECT_EQ(WMD_PromptActiveCount(GIM_ERR_LOAD_PLATE), 0);
    EXPECT_EQ(WMD_PromptActiveCount(GIM_ERR_LOAD_CARRIER), 1);
    Take();
    const auto list = Command(0x0004, {1, 4});
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(list[0].data.size(), 3u);
    // No image task holds instance 5: data = 5 x 65536 and no Cancel button.
    const auto info = Command(0x0515, {list[0].data[2]});
    ASSERT_EQ(info.size(), 1u);
    // The data bytes 0, 5, 0, 0 are 5 x 65536, and no button bytes follow.
    EXPECT_EQ(info[0].data, (Bytes{list[0].data[2], 0, 0x01, 0x0B, 15, 0, 0, 0, 5, 0, 0}));
    InFirmware([] {
        EXPECT_EQ(GIM_PromptRemove(5), 0);
        // The first removal closes the carrier prompt; the second finds no prompt left for
        // instance 5.
        EXPECT_EQ(GIM_PromptRemove(5), GIM_ERR_PROMPT_NOT_FOUND);
    });
    EXPECT_EQ(WMD_PromptActiveCount(GIM_ERR_LOAD_CARRIER), 0);
}

} // namespace
