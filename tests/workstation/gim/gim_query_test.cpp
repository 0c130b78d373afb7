// The device queries and "Abort" over RCON in simulated time, and the reader of the variable
// parameter lists.

#include <gtest/gtest.h>

#include "framework/sta/sta.h"
#include "product/prdctp/prdctp.h"
#include "workstation/gim/gim_flush.h"
#include "workstation/mpi/mpi.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd_fixture.h"
#include "workstation/wmd/wmd_private.h"

namespace {

using namespace wmd_test;
using namespace rcon_client;

// The command code sent with {3, 0, version} to negotiate a protocol; the geometry test uses it to
// move between the margin units of protocols below 36 and from 36 on.
constexpr std::uint16_t kProtocolVersion = 0x000F;

// Sends one command and expects exactly one answer. If none comes, it returns an empty Message, so
// callers can still read its code and data without indexing an empty vector.
Message One(std::uint16_t code, const Bytes& data = {}) {
    const auto answers = Command(code, data);
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? Message{} : answers[0];
}

// The data is returned even when the code is not 0, so a caller's own comparison fails as well;
// the failing code is printed with the expectation.
Bytes Answer(std::uint16_t code, const Bytes& data = {}) {
    const Message m = One(code, data);
    EXPECT_EQ(m.code, 0) << "error " << m.code;
    return m.data;
}

// The key and flag are captured by value, and the option bit is set from inside the firmware.
void Option(u16 key, bool on) {
    InFirmware([=] { PRDCTPUTIL_OptionBitSet(key, on); });
}

// The fields follow the order of the geometry answer: three 32-bit values, then four 16-bit
// values, 20 bytes in all. The defaulted == lets a case compare the whole record.
struct Geometry {
    std::uint32_t imageable, leading, trailing;
    std::uint16_t max_mainscan, max_subscan, min_mainscan, min_subscan;
    bool operator==(const Geometry&) const = default;
};

Geometry ParseGeometry(const Bytes& data) {
    Reader r(data);
    // Braced initialization evaluates its elements left to right, so the reads consume the data in
    // wire order.
    Geometry g{r.U32(), r.U32(), r.U32(), r.U16(), r.U16(), r.U16(), r.U16()};
    // ok() means no read went past the data, and end() means nothing is left over. Together they
    // require exactly 20 bytes; the size is printed on failure.
    EXPECT_TRUE(r.ok() && r.end()) << data.size();
    return g;
}

// Below protocol 36 the margins are whole millimetres, from 36 on micrometres; the imageable
// length ((length - margins in mm) x 94488 / 1000 / 8) is the same for both.
TEST(GimQuery, GeometryByProtocolAndDrum) {
    Boot();
    struct Case {
        int protocol; // 0: not negotiated
        bool large_drum;
        Geometry expected;
    };
    // The cases share one boot, and a negotiated protocol is not undone between them, so the
    // un-negotiated case must come first.
    const Case cases[] = {
        {0, true, {18755, 6, 7, 1601, 2109, 483, 393}},
        {35, true, {18755, 6, 7, 1601, 2109, 483, 393}},
        {35, false, {15153, 6, 7, 1296, 2109, 483, 393}},
        {36, true, {18755, 6096, 7620, 1601, 2109, 483, 393}},
        {60, false, {15153, 6096, 7620, 1296, 2109, 483, 393}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.protocol << (c.large_drum ? " large" : " small"));
        if (c.protocol != 0)
            Answer(kProtocolVersion, {3, 0, static_cast<std::uint8_t>(c.protocol)});
        // The drum option is set on every pass, so each answer depends only on its own case.
        Option(PRD_OPT_LARGE_DRUM, c.large_drum);
        EXPECT_EQ(ParseGeometry(Answer(kQueryGeometry)), c.expected);
    }
}

TEST(GimQuery, MultipleAndStacksFollowTheOptions) {
    Boot();
    EXPECT_EQ(Answer(kQueryMultiple), (Bytes{1, 1}));
    struct Case {
        Bytes request;
        std::uint16_t error;
        Bytes answer;
    };
    // Only stack 1 is accepted while the options are off; stacks 2 and 3 are refused. Requests
    // shorter than three bytes get 34811, as short requests do in the other tests here.
    const Case single[] = {
        {{1, 0, 0}, 0, {0x05, 0x10, 0x08, 0x3D, 0x01, 0xE3, 0x01, 0x89}},
        // Polyester: the sub-scan maximum is the geometric correction's (750 mm).
        {{1, 2, 0}, 0, {0x05, 0x10, 0x02, 0xEE, 0x01, 0xE3, 0x01, 0x89}},
        {{2, 0, 0}, GIM_ERR_STACKS, {}},
        {{3, 0, 0}, GIM_ERR_STACKS, {}},
        {{1, 0}, 34811, {}},
        {{}, 34811, {}},
    };
    for (const Case& c : single) {
        SCOPED_TRACE(testing::PrintToString(c.request));
        const Message m = One(kQueryStacks, c.request);
        EXPECT_EQ(m.code, c.error);
        // The data is compared only on success; the data of an error answer is not checked.
        if (c.error == 0) {
            EXPECT_EQ(m.data, c.answer);
        }
    }
    // With dual head, dual plate and large drum on, two stacks are reported and stack 2 is
    // answered.
    Option(PRD_OPT_DUAL_HEAD, true);
    Option(PRD_OPT_DUAL_PLATE, true);
    Option(PRD_OPT_LARGE_DRUM, true);
    EXPECT_EQ(Answer(kQueryMultiple), (Bytes{2, 2}));
    EXPECT_EQ(Answer(kQueryStacks, {2, 0, 0}),
              (Bytes{0x06, 0x41, 0x08, 0x3D, 0x01, 0xE3, 0x01, 0x89}));
}

TEST(GimQuery, QueryErrorByStatusType) {
    Boot();
    struct Case {
        Bytes request;
        std::uint16_t error; // 0: an error block of code 0
    };
    // Type 256 needs more than the type itself. With image id 77 it reaches the id check; with the
    // bare two bytes it is a short request.
    const Case cases[] = {
        {U16(1), GIM_ERR_DATA_LOCKED},
        {U16(2), GIM_ERR_DATA_LOCKED},
        {U16(3), GIM_ERR_DATA_LOCKED},
        {U16(6), GIM_ERR_DATA_LOCKED},
        {U16(257), GIM_ERR_DATA_LOCKED},
        {U16(300), GIM_ERR_STATUS_TYPE},
        {U16(0), GIM_ERR_STATUS_TYPE},
        {U16(4), 0},
        {U16(5), 0},
        {U16(264), 0},
        {U16(265), 0},
        {U16(267), 0},
        {U16(269), 0},
        {QueryStatusData(256, U16(77)), GIM_ERR_INVALID_IMAGE_ID},
        {U16(256), 34811},
        {{1}, 34811},
        {{}, 34811},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.request));
        const Message m = One(kQueryError, c.request);
        EXPECT_EQ(m.code, c.error);
        if (c.error == 0) {
            ASSERT_GE(m.data.size(), 2u);
            // The block opens with a big-endian error code, so data {0x00, 0x00} reads as 0.
            EXPECT_EQ(m.data[0] << 8 | m.data[1], 0);
        }
    }
}

// Set before the handler is swapped and read back to restore it, so HandlerWithoutBuffers can
// reach the real handler without a capture.
WMD_CommandHandler g_real_handler = nullptr;

// Runs the command's own handler while every free RCON buffer is held elsewhere, and gives them
// back before the link task answers.
void HandlerWithoutBuffers(u8 handle) {
    std::vector<void*> held;
    void* buffer = nullptr;
    // Draining stops at the first failed no-wait allocation, so `held` ends with every buffer that
    // was free.
    while (RIF_MsgMAllocNoWait(&buffer) == 0)
        held.push_back(buffer);
    g_real_handler(handle);
    for (void* b : held)
        RIF_MsgMFree(b);
}

// A handler that finds the buffer pool empty answers an error the workstation can read: the
// link's "Internal error detected" with its text, never a kernel status (which would read as a
// parameterized-error handle).
TEST(GimQuery, AnEmptyBufferPoolAnswersTheLinksInternalError) {
    Boot();
    struct Case {
        const char* what;
        std::uint16_t code;
        Bytes data;
    };
    const Case cases[] = {
        {"drum status", kQueryStatus, QueryStatusData(kStatusDrum)},
        {"drum position", kQueryStatus, QueryStatusData(kStatusDrumPosition)},
        {"carriage status", kQueryStatus, QueryStatusData(kStatusCarriage)},
        {"service status", kQueryStatus, QueryStatusData(kStatusService)},
        {"reflectivity status", kQueryStatus, QueryStatusData(kStatusReflectivity)},
        {"image available", kQueryImgAvail, {}},
    };
    const std::string text = "Internal error detected";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InFirmware([&] {
            WmdCommandEntry* entry = WMD_CommandFind(c.code);
            g_real_handler = entry->handler;
            entry->handler = HandlerWithoutBuffers;
        });
        // Earlier messages are cleared so that Answers() sees only this command's reply.
        Take();
        Send(Build(kCommand, c.code, 1, c.data));
        firmware_test::Advance(110); // the handler's wait for a buffer
        const std::vector<Message> answers = Answers();
        // The real handler is put back before the assertions, because a failing ASSERT leaves the
        // test early and would otherwise leave the swapped handler installed.
        InFirmware([&] { WMD_CommandFind(c.code)->handler = g_real_handler; });
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].code, WMD_ERR_INTERNAL);
        const Bytes& block = answers[0].data;
        // In the block, byte 5 holds the text length and the text starts at byte 6. The size is
        // checked first so the indexing stays inside the data.
        ASSERT_GE(block.size(), 6u + text.size());
        EXPECT_EQ(block[5], text.size());
        EXPECT_EQ(std::string(block.begin() + 6, block.begin() + 6 + text.size()), text);
    }
}

// Outside a task (an interrupt, a timer routine) nothing waits for a buffer: an empty pool
// answers the link's "Internal error detected" at once, as a task's wait does, and the firmware
// goes on. A buffer that is free is taken there as in a task.
TEST(GimQuery, AnEmptyBufferPoolOutsideATaskAnswersTheLinksInternalError) {
    Boot();
    u16 total = 0;
    u16 before = 0;
    u16 in_use = 0;
    // The second count is the number of free buffers, which the drain below must match exactly.
    InFirmware([&] { RIF_PoolInfoGet(&total, &before, &in_use); });
    std::vector<void*> held;
    u16 empty = 0;
    u16 empty_no_wait = 0;
    // It starts away from 0 so that a call that never ran cannot pass as success.
    u16 one_free = 0xFFFF;
    InFirmware([&] {
        void* buffer = nullptr;
        while (RIF_MsgMAllocNoWait(&buffer) == 0)
            held.push_back(buffer);
        // The blocking allocation runs here outside any task, so it returns WMD_ERR_INTERNAL at
        // once instead of waiting.
        empty = RIF_MsgMAlloc(&buffer);
        empty_no_wait = RIF_MsgMAllocNoWait(&buffer);
        RIF_MsgMFree(held.back());
        // The freed buffer is taken again into the same slot, so the loop below frees every
        // buffer, including this one.
        one_free = RIF_MsgMAlloc(&held.back());
        for (void* b : held)
            RIF_MsgMFree(b);
    });
    EXPECT_EQ(held.size(), before);
    EXPECT_EQ(empty, WMD_ERR_INTERNAL);
    EXPECT_EQ(empty_no_wait, WMD_ERR_INTERNAL);
    EXPECT_EQ(one_free, 0);

    u16 after = 0;
    InFirmware([&] { RIF_PoolInfoGet(&total, &after, &in_use); });
    // An unchanged free count shows that no buffer was lost.
    EXPECT_EQ(after, before);
    EXPECT_EQ(Answer(kQueryStatus, QueryStatusData(kStatusSystem)).size(), 1u); // still served
}

TEST(GimQuery, AbortAnswersEmpty) {
    Boot();
    const Message m = One(kAbort);
    EXPECT_EQ(m.code, 0);
    EXPECT_TRUE(m.data.empty());
}

TEST(GimQuery, MediaWalksTheFilledSlotsThenAnswersBlank) {
    Boot();
    // Slot 3 gets five parameters and slot 5 gets one; no other slot is filled.
    InFirmware([] {
        MPI_MediaParamSet(1001, 3, "Gold", 4);
        MPI_MediaParamSet(1006, 3, "Yellowish", 9);
        MPI_MediaParamSet(1013, 3, "12", 2);
        MPI_MediaParamSet(1008, 3, "1", 1);
        MPI_MediaParamSet(1017, 3, "1", 1);
        MPI_MediaParamSet(1001, 5, "Al", 2);
    });
    const Bytes gold = {3,   0,   0, 0,   0,   10,  15,  25,  0,   1,   4,   'G', 'o',
                        'l', 'd', 9, 'Y', 'e', 'l', 'l', 'o', 'w', 'i', 's', 'h'};
    // The request names the last slot seen, and the answer is the next filled slot after it: 0
    // gives slot 3, 3 gives slot 5, and 5 or 16 give eleven zero bytes.
    EXPECT_EQ(Answer(kQueryMedia2, {0}), gold);
    const Bytes al = Answer(kQueryMedia2, {3});
    // Byte 0 is the slot and names are length-prefixed from byte 10, so 10 bytes plus 1 length
    // byte plus "Al" makes 13.
    ASSERT_EQ(al.size(), 13u);
    EXPECT_EQ(al[0], 5);
    EXPECT_EQ(al[6], 0); // no colour
    EXPECT_EQ(Bytes(al.begin() + 10, al.end()), (Bytes{2, 'A', 'l'}));
    EXPECT_EQ(Answer(kQueryMedia2, {5}), Bytes(11, 0));
    EXPECT_EQ(Answer(kQueryMedia2, {16}), Bytes(11, 0));
}

TEST(GimQuery, ResolutionsAndStatisticsDataTypeNames) {
    Boot();
    // The simulated head's stroke width and its one 2400 x 2400 dpi mode.
    EXPECT_EQ(Answer(kQueryResolution), (Bytes{0, 0, 240, 1, 0x09, 0x60, 0x09, 0x60}));

    // The request is a start index. The answer is a big-endian count followed by length-prefixed
    // names and must fit in 247 bytes.
    const Bytes all = Answer(kQueryStatDataTypes, U16(0));
    ASSERT_GE(all.size(), 2u);
    EXPECT_LE(all.size(), 247u);
    Reader r(all);
    const std::uint16_t count = r.U16();
    for (std::uint16_t i = 0; i < count; ++i)
        r.Take(r.U8());
    EXPECT_TRUE(r.ok() && r.end());
    if (count > 1) {
        const Bytes rest = Answer(kQueryStatDataTypes, U16(1));
        // Starting at index 1 drops exactly one name from the count.
        EXPECT_EQ(rest[0] << 8 | rest[1], count - 1);
    }
    // A start past the end gives a zero count; a one-byte request is refused as short.
    EXPECT_EQ(Answer(kQueryStatDataTypes, U16(0xFFFF)), (Bytes{0, 0}));
    EXPECT_EQ(One(kQueryStatDataTypes, {0}).code, 34811);

    // Names that do not fit in one answer: it ends at the last whole name within 247 bytes.
    static std::vector<std::string> names;
    for (int i = 0; i < 20; ++i)
        names.push_back("Data type number " + std::to_string(100 + i));
    InFirmware([] {
        for (const std::string& name : names) {
            u16 index = 0;
            STA_DataTypeRegister(name.c_str(), &index);
        }
    });
    const Bytes full = Answer(kQueryStatDataTypes, U16(0));
    Reader names_read(full);
    const std::uint16_t shown = names_read.U16();
    for (std::uint16_t i = 0; i < shown; ++i)
        names_read.Take(names_read.U8());
    EXPECT_TRUE(names_read.ok() && names_read.end());
    EXPECT_LT(shown, count + 20);
    // Each name here is 20 characters plus its length byte, so 21 bytes. The answer must lack room
    // for one more name yet stay within 247 bytes.
    EXPECT_GT(full.size() + 1 + 20, 247u);
    EXPECT_LE(full.size(), 247u);
}

// ---- Parameter lists (format b) -----------------------------------------------------------------

const u8* Find(const Bytes& data, u16 id) {
    return GIM_ParamFind({data.data(), static_cast<u16>(data.size())}, id);
}

// Gives the byte offset of the entry within the data, or -1 when it is not found.
std::ptrdiff_t At(const Bytes& data, u16 id) {
    const u8* entry = Find(data, id);
    return entry == nullptr ? -1 : entry - data.data();
}

TEST(GimParamList, FindStaysInsideTheDataAndStopsAtTheEndEntry) {
    // Each entry is a 2-byte id, a length byte and the value. Id 7 therefore takes 4 bytes, id 9
    // starts at 4 and takes 3, and id 0x0102 starts at 7. By default ParamListB appends an end
    // entry, and false leaves it out.
    const Bytes list = ParamListB({{7, {1}}, {9, {}}, {0x0102, {0xAA, 0xBB}}});
    struct Case {
        Bytes data;
        u16 id;
        std::ptrdiff_t at; // -1: not found
    };
    const Case cases[] = {
        {list, 7, 0},
        {list, 9, 4},
        {list, 0x0102, 7},
        {list, 8, -1},
        {list, 0, -1},
        {ParamListB({{0, {}}, {7, {1}}}, false), 7, -1},     // id 0 first: nothing
        {ParamListB({{7, {1}}, {9, {2}}}, false), 9, 4},     // no end entry
        {ParamListB({{7, {1}}}, false), 9, -1},              // ends at the data's end
        {{0x00, 0x07, 0x05, 1, 2}, 7, -1},                   // value past the data
        {{0x00, 0x07, 0xFF}, 7, -1},                         // length past the data
        {{0x00, 0x07, 0x01, 1, 0x00, 0x09}, 9, -1},          // a cut header
        {{0x00, 0x07, 0xF0, 1, 0x00, 0x09, 0x01, 1}, 9, -1}, // a long entry hides the rest
        {{}, 7, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.data) + " id " + std::to_string(c.id));
        EXPECT_EQ(At(c.data, c.id), c.at);
    }
    // A null pointer finds nothing, even with a nonzero length.
    EXPECT_EQ(GIM_ParamFind({nullptr, 10}, 7), nullptr);
}

TEST(GimParamList, ValuesAreBigEndianOverOneToFourBytes) {
    struct Case {
        Bytes value;
        u16 status;
        u32 expected;
    };
    // Values of one to four bytes combine big-endian. Zero or five bytes are refused, and `value`
    // then reads 0.
    const Case cases[] = {
        {{0x12}, 0, 0x12},
        {{0x12, 0x34}, 0, 0x1234},
        {{0x12, 0x34, 0x56}, 0, 0x123456},
        {{0xFE, 0xDC, 0xBA, 0x98}, 0, 0xFEDCBA98},
        {{}, GIM_ERR_INVALID_PARAMETER, 0},
        {{1, 2, 3, 4, 5}, GIM_ERR_INVALID_PARAMETER, 0},
    };
    for (const Case& c : cases) {
        const Bytes list = ParamListB({{5, c.value}});
        const u8* entry = Find(list, 5);
        ASSERT_NE(entry, nullptr);
        u32 value = 0;
        EXPECT_EQ(GIM_ParamValueGet(entry, &value), c.status);
        EXPECT_EQ(value, c.expected);
    }
    const Bytes list = ParamListB({{1, {10}}, {3, {30}}});
    const u16 ids[] = {3, 2, 1};
    const u8* entries[3] = {};
    // The entries come back in the order of `ids`. The missing id 2 leaves a null entry without
    // failing the call, and id 3 sits 4 bytes in, after id 1's entry.
    EXPECT_EQ(GIM_ParamsGet({list.data(), static_cast<u16>(list.size())}, 3, ids, entries), 0);
    EXPECT_EQ(entries[0], list.data() + 4);
    EXPECT_EQ(entries[1], nullptr);
    EXPECT_EQ(entries[2], list.data());
}

} // namespace
