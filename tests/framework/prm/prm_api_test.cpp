// Parameter groups and values through the interface: registration, reads
// that go to the store, typed sets with their range checks, elements and
// copies, defaults, callbacks and iteration.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/nuc/nuc.h"
#include "host/kernel.h"
#include "prm_fixture.h"

namespace {

using namespace prm_test;

// A table of `count` u32 parameters of group 21, keys 2100 .. 2100 + count - 1.
std::vector<PRM_ParameterDescriptor> Numbered(u16 count) {
    // One slot more than count, left as a zero descriptor to end the table; Register appends
    // another. For example, Numbered(3) gives keys 2100, 2101, 2102 and then the empty entry.
    std::vector<PRM_ParameterDescriptor> table(count + 1u, PRM_ParameterDescriptor{});
    for (u16 n = 0; n < count; ++n)
        table[n] = {static_cast<u16>(2100 + n),
                    &BBRAM,
                    PRM_TYPE_U32,
                    1,
                    1,
                    nullptr,
                    nullptr,
                    nullptr,
                    "n",
                    nullptr,
                    nullptr,
                    PRM_ACCESS_NORMAL,
                    1,
                    nullptr};
    return table;
}

// A u16 parameter in the BBRAM class with normal access, named "p". The key the caller passes
// decides which group it falls into.
PRM_ParameterDescriptor One(u16 key) {
    return {key,     &BBRAM,  PRM_TYPE_U16,      1, 1,      nullptr, nullptr, nullptr, "p",
            nullptr, nullptr, PRM_ACCESS_NORMAL, 1, nullptr};
}

u16 Register(u16 group, std::vector<PRM_ParameterDescriptor> table) {
    // Kept in a static so the descriptors outlive the call. Each call replaces the previous
    // table's contents.
    static std::vector<PRM_ParameterDescriptor> s_table;
    s_table = std::move(table);
    // The zero descriptor marks the end of the table handed to PRM_RegisterTable.
    s_table.push_back(PRM_ParameterDescriptor{});
    return InTask([&] { return PRM_RegisterTable(group, "g", s_table.data()); });
}

TEST(PrmRegistration, RefusesBadGroupsAndTablesWithTheirCodes) {
    Boot();
    // A 181-character text, refused both as a name and as a unit.
    const std::string long_name(181, 'x');
    struct Case {
        const char* what;
        u16 group;
        std::vector<PRM_ParameterDescriptor> table;
        u16 status;
    };
    // Builds a one-entry table for key 3001 with a single field changed, so each case tests one
    // bad field in group 30.
    auto bad = [](auto change) {
        PRM_ParameterDescriptor d = One(3001);
        change(d);
        return std::vector<PRM_ParameterDescriptor>{d};
    };
    // Boot has already registered GROUP, so registering it again gives PRM_GROUP_TWICE. Key 1301
    // belongs to group 13, so a table for group 12 holding it is a bad table. Groups 0 and 63 are
    // refused outright.
    const Case cases[] = {
        {"group 63", 63, {One(6301)}, PRM_BAD_GROUP},
        {"group 0", 0, {One(1)}, PRM_BAD_GROUP},
        {"registered twice", GROUP, {One(2099)}, PRM_GROUP_TWICE},
        {"key of another group", 12, {One(1301)}, PRM_BAD_TABLE},
        {"elements 0", 30, bad([](auto& d) { d.elements = 0; }), PRM_BAD_TABLE},
        {"elements 257", 30, bad([](auto& d) { d.elements = 257; }), PRM_BAD_TABLE},
        {"text of 33", 30, bad([](auto& d) { d.value_type = PRM_TYPE_TEXT, d.elements = 33; }),
         PRM_BAD_TABLE},
        {"copies 33", 30, bad([](auto& d) { d.copies = 33; }), PRM_BAD_TABLE},
        {"type 8", 30, bad([](auto& d) { d.value_type = 8; }), PRM_BAD_TABLE},
        {"no name", 30, bad([](auto& d) { d.name = nullptr; }), PRM_BAD_TABLE},
        {"name of 181", 30, bad([&](auto& d) { d.name = long_name.c_str(); }), PRM_BAD_TABLE},
        {"unit of 181", 30, bad([&](auto& d) { d.unit = long_name.c_str(); }), PRM_BAD_TABLE},
        {"storage class 3", 30, bad([](auto& d) { d.storage_class = &NONE; }), PRM_NOT_IMPLEMENTED},
        {"duplicate key", 30, {One(3001), One(3002), One(3001)}, PRM_DUPLICATE_KEY},
        {"101 entries", 21, Numbered(101), PRM_BAD_TABLE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Register(c.group, c.table), c.status) << c.what;
    // A refused group leaves its slot free; 100 entries (n = 0..99) fit.
    EXPECT_EQ(Register(21, Numbered(100)), 0);
    EXPECT_EQ(Register(30, {One(3001)}), 0);
    // A table with a null group name is refused as a bad argument.
    EXPECT_EQ(InTask([] { return PRM_RegisterTable(31, nullptr, TABLE); }), PRM_BAD_ARGUMENT);
    EXPECT_EQ(InTask([] { return PRM_UnregisterTable(63); }), PRM_BAD_GROUP);
    // Unregistering group 30 frees its slot, so the same table can be registered again right
    // after.
    EXPECT_EQ(InTask([] { return PRM_UnregisterTable(30); }), 0);
    EXPECT_EQ(Register(30, {One(3001)}), 0);
}

TEST(PrmRegistration, WritesDefaultRecordsForEveryKeptClassWithoutMessages) {
    const std::string printed = Boot();
    EXPECT_EQ(printed.find("***"), std::string::npos) << printed;
    // No message containing "***" may appear while the default records are written at boot. A
    // one-element u16 such as 2001 takes 2 bytes.
    EXPECT_EQ(RecordLength(STG_STORE_FLASH, 2001), 2);
    // Class 0 resolves to the battery-backed store, as reads do.
    EXPECT_EQ(RecordLength(STG_STORE_BBRAM, 2003), 4);
    EXPECT_EQ(RecordLength(STG_STORE_FLASH, 2006), 16);
    EXPECT_EQ(RecordLength(STG_STORE_BBRAM, 2007), 4);
    // Key 2008 holds 3 copies of 4 u16 elements, 3 × 4 × 2 = 24 bytes. The element tests index it
    // as copy * 4 + element.
    EXPECT_EQ(RecordLength(STG_STORE_BBRAM, 2008), 24);
    // The temporary store is left alone.
    EXPECT_EQ(RecordLength(STG_STORE_TEMP, 2012), 0);
}

TEST(PrmValues, NeverWrittenValuesReadAsTheirDefaults) {
    Boot();
    // No record has been written yet, so each read falls back to the descriptor's default value.
    EXPECT_EQ(Get<u16>(2001), SPEED_DEFAULT);
    EXPECT_EQ(Get<s16>(2002), OFFSET_DEFAULT);
    EXPECT_EQ(Get<u32>(2003), COUNT_DEFAULT);
    EXPECT_EQ(Get<s32>(2004), DELTA_DEFAULT);
    // 1.005 x 1000 is 1004.9999...: rounded, not truncated.
    EXPECT_EQ(Get<s32>(2005), 1005);
    EXPECT_EQ(Get<u16>(2012), SPEED_DEFAULT);
    const auto labels = Get<std::array<char, 16>>(2006);
    EXPECT_STREQ(labels.data(), "abc");
    // Two 8-byte text copies, so copy 1 starts at byte 8 and holds the same default.
    EXPECT_STREQ(labels.data() + 8, "abc");
    // A boolean default sets every bit, unused ones included.
    EXPECT_EQ((Get<std::array<u16, 2>>(2007)), (std::array<u16, 2>{0xFFFF, 0xFFFF}));
    // Read into a one-byte buffer, the all-ones boolean comes back as 1.
    EXPECT_EQ(Get<u8>(2007), 1);
    EXPECT_EQ((Get<std::array<u16, 12>>(2008)),
              (std::array<u16, 12>{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}));

    u16 status = 0;
    // A 4-byte buffer for the 2-byte key 2001 gives PRM_BAD_SIZE. Key 2099 is not in the table, so
    // it gives PRM_BAD_KEY.
    Get<u32>(2001, &status);
    EXPECT_EQ(status, PRM_BAD_SIZE);
    Get<u16>(2099, &status);
    EXPECT_EQ(status, PRM_BAD_KEY);
    EXPECT_EQ(InTask([] { return PRM_ParameterGet(2001, nullptr, 2); }), PRM_BAD_ARGUMENT);
    u16 value = 0;
    // A null buffer is a bad argument; a zero length has its own code.
    EXPECT_EQ(InTask([&] { return PRM_ParameterGet(2001, &value, 0); }), PRM_ZERO_LENGTH);
}

// Each numeric type at and beyond its limits, set by element and read back.
TEST(PrmValues, EachTypeIsRangeCheckedAtItsLimits) {
    Boot();
    struct Case {
        u16 key;
        s32 value;
        bool accepted;
    };
    // The bounds shown are 2001 10..500, 2002 -100..100, 2004 -1000..1000 and 2005 -500..700. Key
    // 2003 takes -1, which as a u32 is 0xFFFFFFFF.
    const Case cases[] = {
        {2001, 500, true},   {2001, 501, false},  {2001, 10, true},     {2001, 9, false},
        {2002, -100, true},  {2002, -101, false}, {2002, 100, true},    {2002, 101, false},
        {2003, -1, true},    {2004, -1000, true}, {2004, -1001, false}, {2004, 1000, true},
        {2004, 1001, false}, {2005, 700, true},   {2005, 701, false},   {2005, -500, true},
        {2005, -501, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.value);
        const u16 before = static_cast<u16>(g_change.calls);
        const u16 status = InTask([&] { return PRM_ElementSet(c.key, 0, 0, &c.value, 4); });
        s32 stored = 0;
        InTask([&] { return PRM_KeyRead(c.key, 0, 0, &stored); });
        // Keys 2001 and 2002 are 16-bit, so only the low 16 bits of the s32 are compared. For
        // example, -100 compares as 0xFF9C.
        const u32 width = c.key <= 2002 ? 0xFFFF : 0xFFFFFFFF;
        if (c.accepted) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(static_cast<u32>(stored) & width, static_cast<u32>(c.value) & width);
            // Each accepted set runs the change callback exactly once; a refused set does not run
            // it.
            EXPECT_EQ(g_change.calls, before + 1);
        } else {
            EXPECT_EQ(ERR_ParamErrorCodeGet(status), PRM_RANGE_INVALID);
            // The refused value was not stored. Each refused case follows an accepted neighbour,
            // so the stored value differs from it.
            EXPECT_NE(static_cast<u32>(stored) & width, static_cast<u32>(c.value) & width);
            EXPECT_EQ(g_change.calls, before);
        }
    }
    const u16 handle = InTask([] {
        const s32 too_much = 701;
        return PRM_ParameterSet(2005, &too_much, 4);
    });
    // A refused whole-parameter set returns a status whose text names the parameter and its key.
    EXPECT_EQ(Text(handle), "The parameter range is invalid (name=\"Gain\" key=2005)");
}

TEST(PrmValues, ElementsAndCopiesAreAddressedInTheImage) {
    Boot();
    const u16 nine = 9;
    EXPECT_EQ(InTask([&] { return PRM_ElementSet(2008, 2, 3, &nine, 2); }), 0);
    const auto image = Get<std::array<u16, 12>>(2008);
    // Copy 2, element 3 lands at index 2 * 4 + 3 = 11, the last u16. Index 10 keeps its default.
    EXPECT_EQ(image[2 * 4 + 3], 9);
    EXPECT_EQ(image[2 * 4 + 2], TABLE_DEFAULT);
    // The callback gets the element as stored, and who asked.
    EXPECT_EQ(g_change.key, 2008);
    // The callback sees the element's two stored bytes, {9, 0}, and the copy and element it was
    // given.
    EXPECT_EQ(g_change.value, (std::vector<u8>{9, 0}));
    EXPECT_EQ(g_change.copy, 2);
    EXPECT_EQ(g_change.element, 3);
    EXPECT_EQ(g_change.requester, PRM_REQUESTER_API);

    u16 value = 0;
    // Copies run 0..2 and elements 0..3, so copy 3 and element 4 are out of bounds.
    EXPECT_EQ(InTask([&] { return PRM_KeyRead(2008, 3, 0, &value); }), PRM_BAD_COPY);
    EXPECT_EQ(InTask([&] { return PRM_KeyRead(2008, 0, 4, &value); }), PRM_BAD_ELEMENT);
    // Both the set and the store path refuse a copy or element beyond the table's, and change
    // nothing (the store path has no range check behind the bounds).
    const auto before = Get<std::array<u16, 12>>(2008);
    // Both setters share one signature, so one loop checks them. The image is compared afterwards
    // to show nothing changed.
    for (auto set : {PRM_ElementSet, PRM_ElementStore}) {
        EXPECT_EQ(InTask([&] { return set(2008, 3, 0, &nine, 2); }), PRM_BAD_COPY);
        EXPECT_EQ(InTask([&] { return set(2008, 0, 4, &nine, 2); }), PRM_BAD_ELEMENT);
        EXPECT_EQ(InTask([&] { return set(2008, 2, 4, &nine, 2); }), PRM_BAD_ELEMENT);
    }
    EXPECT_EQ((Get<std::array<u16, 12>>(2008)), before);

    // Texts by copy, with their capacity; booleans by bit.
    EXPECT_EQ(InTask([] { return PRM_ElementSet(2006, 1, 0, "xyz1234", 8); }), 0);
    EXPECT_EQ(InTask([] { return PRM_ElementSet(2006, 1, 0, "xyz12345", 9); }),
              PRM_BAD_TEXT_LENGTH);
    char text[8] = {};
    EXPECT_EQ(InTask([&] { return PRM_KeyRead(2006, 1, 0, text); }), 0);
    EXPECT_STREQ(text, "xyz1234");
    const u8 off = 0;
    // Element 17 is bit 1 of the second word (17 = 16 + 1), so 0xFFFF becomes 0xFFFD. A boolean
    // element takes a one-byte source, and length 4 is refused.
    EXPECT_EQ(InTask([&] { return PRM_ElementSet(2007, 0, 17, &off, 1); }), 0);
    EXPECT_EQ((Get<std::array<u16, 2>>(2007)), (std::array<u16, 2>{0xFFFF, 0xFFFD}));
    EXPECT_EQ(InTask([&] { return PRM_ElementSet(2007, 0, 17, &off, 4); }), PRM_BAD_ARGUMENT);
}

// A group's value check sees the changed element before it is stored and
// can refuse it: nothing is stored and no callback runs. Only the checked set
// paths ask it; the store path and the default do not.
u16 g_checked_key;
u16 g_checked_value;
u16 g_checked_copy;
u16 g_checked_element;
// Records what the check was given and refuses odd values with 40010. The setters return that
// status unchanged.
u16 OddRefused(u16 key, const void* value, u16 copy, u16 element) {
    std::memcpy(&g_checked_value, value, sizeof g_checked_value);
    g_checked_key = key;
    g_checked_copy = copy;
    g_checked_element = element;
    return (g_checked_value & 1) != 0 ? 40010 : 0;
}

TEST(PrmValues, AGroupsValueCheckRefusesBeforeAnythingIsStored) {
    Boot();
    // Group 21 has no table at this point, so setting a check on it gives PRM_GROUP_NOT_FOUND.
    EXPECT_EQ(InTask([] { return PRM_ValueCheckSet(21, OddRefused); }), PRM_GROUP_NOT_FOUND);
    EXPECT_EQ(InTask([] { return PRM_ValueCheckSet(GROUP, OddRefused); }), 0);
    const int calls = g_change.calls;
    const u16 odd = 11, even = 12, out_of_range = 51;
    // The odd value is refused. The check saw key 2008, value 11, copy 2 and element 3; no
    // callback ran and the element keeps its default.
    EXPECT_EQ(InTask([&] { return PRM_ElementSet(2008, 2, 3, &odd, 2); }), 40010);
    EXPECT_EQ((std::array{g_checked_key, g_checked_value, g_checked_copy, g_checked_element}),
              (std::array<u16, 4>{2008, 11, 2, 3}));
    EXPECT_EQ(g_change.calls, calls);
    EXPECT_EQ((Get<std::array<u16, 12>>(2008))[2 * 4 + 3], TABLE_DEFAULT);
    // The range check comes first.
    EXPECT_EQ(
        ERR_ParamErrorCodeGet(InTask([&] { return PRM_ElementSet(2008, 0, 0, &out_of_range, 2); })),
        PRM_RANGE_INVALID);
    // 51 failed the range check, so the value check was not called and still holds 11 from before.
    EXPECT_EQ(g_checked_value, 11);
    // 12 is even, so the quiet set stores it, and the change callback still runs once.
    EXPECT_EQ(InTask([&] { return PRM_ElementSetQuiet(2008, 2, 3, &even, 2); }), 0);
    EXPECT_EQ(g_change.calls, calls + 1);
    EXPECT_EQ((Get<std::array<u16, 12>>(2008))[2 * 4 + 3], even);
    // The whole-parameter set is refused in the same way. ParameterStore writes 11 without asking
    // the check.
    EXPECT_EQ(InTask([&] { return PRM_ParameterSet(2001, &odd, 2); }), 40010);
    EXPECT_EQ(Get<u16>(2001), SPEED_DEFAULT);
    EXPECT_EQ(InTask([&] { return PRM_ParameterStore(2001, &odd, 2); }), 0);
    EXPECT_EQ(Get<u16>(2001), odd);
    // A null check removes the group's check, after which 11 is accepted.
    EXPECT_EQ(InTask([] { return PRM_ValueCheckSet(GROUP, nullptr); }), 0);
    EXPECT_EQ(InTask([&] { return PRM_ParameterSet(2001, &odd, 2); }), 0);
}

TEST(PrmValues, ABooleanSetLeavesTheCallersBufferAlone) {
    Boot();
    const u16 five = 5;
    u16 value = five;
    // Setting 5 on boolean 2014 stores it as 1, while the caller's variable still holds 5.
    EXPECT_EQ(InTask([&] { return PRM_ParameterSet(2014, &value, 2); }), 0);
    EXPECT_EQ(value, five);
    EXPECT_EQ(Get<u16>(2014), 1);
    EXPECT_EQ(Get<u8>(2014), 1);
    const u8 zero = 0;
    EXPECT_EQ(InTask([&] { return PRM_ParameterSetQuiet(2014, &zero, 1); }), 0);
    EXPECT_EQ(Get<u8>(2014), 0);
}

TEST(PrmValues, AnUnchangedValueIsNotWrittenButStillReported) {
    Boot();
    const u16 calls = static_cast<u16>(g_change.calls);
    // The same value as the default writes no record to the temporary store, yet the callback
    // still runs.
    EXPECT_EQ(InTask([] { return PRM_ParameterSet(2012, &SPEED_DEFAULT, 2); }), 0);
    EXPECT_EQ(RecordLength(STG_STORE_TEMP, 2012), 0);
    EXPECT_EQ(g_change.calls, calls + 1);
    // The store path writes without range check or callback.
    const u16 big = 60000;
    EXPECT_EQ(InTask([&] { return PRM_ParameterStore(2001, &big, 2); }), 0);
    EXPECT_EQ(g_change.calls, calls + 1);
    // A stored value out of range reads with the range error and the data.
    u16 status = 0;
    // The read returns the stored 60000 together with a range-error status.
    EXPECT_EQ(Get<u16>(2001, &status), big);
    EXPECT_EQ(ERR_ParamErrorCodeGet(status), PRM_RANGE_INVALID);
}

TEST(PrmValues, DefaultDeletesTheRecordAndCallsBack) {
    Boot();
    const u16 speed = 200;
    EXPECT_EQ(InTask([&] { return PRM_ParameterSet(2001, &speed, 2); }), 0);
    // Resetting to the default deletes the record, and the callback receives the default's bytes.
    EXPECT_EQ(InTask([] { return PRM_KeyDefault(2001); }), 0);
    EXPECT_EQ(RecordLength(STG_STORE_FLASH, 2001), 0);
    EXPECT_EQ(Get<u16>(2001), SPEED_DEFAULT);
    EXPECT_EQ(g_change.value, (std::vector<u8>{SPEED_DEFAULT, 0}));
    // Without a record the default is there again at once.
    EXPECT_EQ(InTask([] { return PRM_KeyDefault(2001); }), 0);
}

TEST(PrmValues, ARecordOfTheWrongSizeIsNeitherReadNorReplaced) {
    Boot();
    // An older table stored Speed with two elements.
    const u8 old[4] = {1, 2, 3, 4};
    // A 4-byte record under 2001's id, which cannot serve the 2-byte parameter.
    InTask([&] {
        STG_RecordDelete(STG_IdOf(STG_STORE_FLASH, 2001));
        return STG_RecordWrite(STG_IdOf(STG_STORE_FLASH, 2001), old, 4);
    });
    u16 status = 0;
    Get<u16>(2001, &status);
    EXPECT_EQ(status, PRM_KEY_SIZE_DIFFERS);
    const u16 speed = 200;
    // Both setters refuse with PRM_KEY_SIZE_DIFFERS and leave the 4-byte record as it was.
    // PRM_KeyDefault does replace it.
    EXPECT_EQ(InTask([&] { return PRM_ParameterSet(2001, &speed, 2); }), PRM_KEY_SIZE_DIFFERS);
    EXPECT_EQ(InTask([&] { return PRM_ElementSet(2001, 0, 0, &speed, 2); }), PRM_KEY_SIZE_DIFFERS);
    EXPECT_EQ(RecordLength(STG_STORE_FLASH, 2001), 4);
    EXPECT_EQ(InTask([] { return PRM_KeyDefault(2001); }), 0);
    EXPECT_EQ(Get<u16>(2001), SPEED_DEFAULT);
}

TEST(PrmLookups, IterationDescriptorsAndGroupNames) {
    Boot();
    EXPECT_EQ(Register(22, {One(2201), One(2202)}), 0);
    std::vector<u16> keys;
    u16 key = 0;
    // Iteration runs over every registered table: GROUP's 14 keys from 2001 to 2014, then 2201 and
    // 2202.
    u16 status = InTask([&] { return PRM_FirstKeyGet(&key); });
    while (status == 0) {
        keys.push_back(key);
        status = InTask([&] { return PRM_NextKeyGet(&key); });
    }
    EXPECT_EQ(status, PRM_SEARCH_COMPLETE);
    ASSERT_EQ(keys.size(), 16u);
    EXPECT_EQ(keys[0], 2001);
    EXPECT_EQ(keys[13], 2014);
    EXPECT_EQ(keys[14], 2201);
    EXPECT_EQ(keys[15], 2202);

    key = 2014;
    // Key 2014 is GROUP's last key. Key 2099 is not registered, so stepping on from it gives
    // PRM_BAD_KEY.
    EXPECT_EQ(InTask([&] { return PRM_GroupNextKeyGet(GROUP, &key); }), PRM_SEARCH_COMPLETE);
    EXPECT_EQ(InTask([&] { return PRM_GroupFirstKeyGet(22, &key); }), 0);
    EXPECT_EQ(key, 2201);
    key = 2099;
    EXPECT_EQ(InTask([&] { return PRM_NextKeyGet(&key); }), PRM_BAD_KEY);

    const PRM_ParameterDescriptor* d = nullptr;
    EXPECT_EQ(InTask([&] { return PRM_DescriptorGet(2005, &d); }), 0);
    EXPECT_STREQ(d->name, "Gain");
    const char* name = nullptr;
    EXPECT_EQ(InTask([&] { return PRM_GroupNameGet(2005, &name); }), 0);
    EXPECT_STREQ(name, "test");
    // Key 6300 falls in group 63, which is invalid. Key 2500 falls in a valid group that has no
    // table.
    EXPECT_EQ(InTask([&] { return PRM_GroupNameGet(6300, &name); }), PRM_BAD_GROUP);
    EXPECT_EQ(InTask([&] { return PRM_GroupNameGet(2500, &name); }), PRM_NO_TABLE);
    StgRecordId id = 0;
    // For a valid key, PRM_KeyMake gives the same id as STG_IdOf. Key 25600 is refused.
    EXPECT_EQ(PRM_KeyMake(&id, 4301, STG_STORE_BBRAM), 0);
    EXPECT_EQ(id, STG_IdOf(STG_STORE_BBRAM, 4301));
    EXPECT_EQ(PRM_KeyMake(&id, 25600, STG_STORE_BBRAM), PRM_BAD_KEY);
}

TEST(PrmLookups, EveryOperationWaitsForTheInitialisation) {
    // Booted with the second argument false, every call here returns PRM_NOT_INITIALIZED.
    Boot(nullptr, false);
    u16 value = 0;
    EXPECT_EQ(InTask([&] { return PRM_ParameterGet(2001, &value, 2); }), PRM_NOT_INITIALIZED);
    EXPECT_EQ(InTask([&] { return PRM_ElementSet(2001, 0, 0, &value, 2); }), PRM_NOT_INITIALIZED);
    EXPECT_EQ(InTask([&] { return PRM_FirstKeyGet(&value); }), PRM_NOT_INITIALIZED);
}

TEST(PrmLookups, ErrorList) {
    Boot();
    // Each entry gives the code, its text, its category and the subsystem name.
    error_list_test::ExpectEntries({
        {34000, "Invalid function parameter(s) sent into API function", 7, "PRM"},
        {34013, "The parameter range is invalid (name=\"%s\" key=%d)", 4, "PRM"},
        {34028, "A STG key already exist with a different data block size", 7, "PRM"},
        {34041, "Parameter '%s%s %s%s' changed from %s to %s %s", 6, "PRM"},
    });
}

// The system pool's free bytes.
UNSIGNED SystemPoolAvailable() {
    UNSIGNED available = 0;
    InTask([&] {
        NU_Memory_Pool_Information(NUC_SystemPoolGet(), nullptr, nullptr, nullptr, nullptr,
                                   &available, nullptr, nullptr, nullptr);
        // InTask expects a u16 result, so the lambda returns 0 and the size comes back through the
        // capture.
        return u16{0};
    });
    return available;
}

// Every set and read gives its work buffers back, whether it succeeds or is refused.
TEST(PrmValues, SetsAndReadsGiveTheirWorkBuffersBack) {
    Boot();
    const u16 speed = 200, big = 60000, nine = 9, on = 1;
    const u16 flags[2] = {0x0F0F, 0x000F};
    // A first read happens before measuring, so one-time allocations are not counted as losses.
    Get<u16>(2001); // anything allocated once on first use
    const UNSIGNED before = SystemPoolAvailable();
    // Three rounds cover successes and refusals alike. A per-call loss would grow with each round
    // instead of looking like a single allocation.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(InTask([&] { return PRM_ParameterSet(2001, &speed, 2); }), 0);
        EXPECT_EQ(
            ERR_ParamErrorCodeGet(InTask([&] { return PRM_ParameterSetQuiet(2001, &big, 2); })),
            PRM_RANGE_INVALID);
        EXPECT_EQ(InTask([&] { return PRM_ParameterStore(2001, &big, 2); }), 0);
        EXPECT_EQ(InTask([&] { return PRM_ParameterSet(2014, &on, 2); }), 0);
        EXPECT_EQ(InTask([&] { return PRM_ParameterSet(2007, &flags, 4); }), 0);
        EXPECT_EQ(InTask([&] { return PRM_ElementSet(2008, 1, 2, &nine, 2); }), 0);
        EXPECT_EQ(InTask([&] { return PRM_ElementStore(2008, 1, 2, &big, 2); }), 0);
        EXPECT_EQ(InTask([&] { return PRM_ElementSet(2008, 0, 4, &nine, 2); }), PRM_BAD_ELEMENT);
        EXPECT_EQ(InTask([&] { return PRM_ElementSet(2006, 0, 0, "toolongtext", 12); }),
                  PRM_BAD_TEXT_LENGTH);
        u16 value = 0;
        InTask([&] { return PRM_KeyRead(2008, 1, 2, &value); });
        EXPECT_EQ(InTask([] { return PRM_KeyDefault(2001); }), 0);
    }
    // Free bytes must be exactly as before, so every path returned what it allocated.
    EXPECT_EQ(SystemPoolAvailable(), before);
}

// A store that is full refuses a parameter's write with the parameter layer's "full" code, and
// the value stays as it was.
TEST(PrmValues, AFullStoreRefusesTheSetAsFull) {
    Boot();
    // Fill the temporary store with records of another owner, large ones first.
    u16 key = 100;
    // Writes records from largest to smallest, each size until a write fails, so the smaller sizes
    // fill the gaps. The run ends with 1-byte records, leaving no room.
    for (u16 length : {512, 64, 8, 1}) {
        const std::vector<u8> data(length, 0x55);
        while (InTask([&] {
                   return STG_RecordWrite(STG_IdOf(STG_STORE_TEMP, key), data.data(), length);
               }) == 0)
            ++key;
    }
    const u16 speed = 300;
    // Both the checked and the quiet set map the full store to PRM_MEDIUM_FULL, and 2012 still
    // reads its default.
    EXPECT_EQ(InTask([&] { return PRM_ParameterSet(2012, &speed, 2); }), PRM_MEDIUM_FULL);
    EXPECT_EQ(InTask([&] { return PRM_ElementSetQuiet(2012, 0, 0, &speed, 2); }), PRM_MEDIUM_FULL);
    EXPECT_EQ(Get<u16>(2012), SPEED_DEFAULT);
}

} // namespace
