// Shared set-up of PRM's tests: a console booted with the stores started as
// the start-up routine starts them, PRM initialised and the test group "test"
// (id 20) registered, one parameter of every kind. Calls into PRM run in the
// console task, as a subsystem's calls run in its own.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "framework/stg/stg_fixture.h"
#include "framework/utl/utl.h"
#include "support/console_harness.h"
#include "support/error_list.h"

namespace prm_test {

constexpr u16 GROUP = 20;

inline constexpr u8 FLASH = PRM_STORE_FLASH;
inline constexpr u8 BBRAM = PRM_STORE_BBRAM;
inline constexpr u8 DEFAULT = PRM_STORE_DEFAULT;
inline constexpr u8 TEMP = PRM_STORE_TEMP;
inline constexpr u8 NONE = PRM_STORE_NONE;

inline constexpr u16 SPEED_DEFAULT = 100, SPEED_MIN = 10, SPEED_MAX = 500;
inline constexpr s16 OFFSET_DEFAULT = -5, OFFSET_MIN = -100, OFFSET_MAX = 100;
inline constexpr u32 COUNT_DEFAULT = 7;
inline constexpr s32 DELTA_DEFAULT = -1, DELTA_MIN = -1000, DELTA_MAX = 1000;
inline constexpr double GAIN_DEFAULT = 1.005, GAIN_MIN = -0.5, GAIN_MAX = 0.7;
inline constexpr char LABEL_DEFAULT[] = "abc";
inline constexpr u8 TRUE_BYTE = 1;
inline constexpr u16 TABLE_DEFAULT = 3, TABLE_MAX = 50;

// What the change callback was called with, the last time.
struct Change {
    int calls;
    u16 key;
    std::vector<u8> value;
    u16 size;
    u16 copy;
    u16 element;
    u32 requester;
};
inline Change g_change;

inline u16 Changed(u16 key, void* value, u16 size, u16 copy, u16 element, u32 requester) {
    const u8* bytes = static_cast<const u8*>(value);
    g_change = {g_change.calls + 1, key, std::vector<u8>(bytes, bytes + size), size, copy, element,
                requester};
    return 0;
}

inline u16 Hide(u16, u8* hide, u32) {
    *hide = 1;
    return 0;
}

// clang-format off
inline constexpr PRM_ParameterDescriptor TABLE[] = {
    {2001, &FLASH, PRM_TYPE_U16, 1, 1, &SPEED_DEFAULT, &SPEED_MAX, &SPEED_MIN, "Speed", "rpm", Changed, PRM_ACCESS_NORMAL, 1, nullptr},
    {2002, &BBRAM, PRM_TYPE_S16, 1, 1, &OFFSET_DEFAULT, &OFFSET_MAX, &OFFSET_MIN, "Offset", "um", Changed, PRM_ACCESS_NORMAL, 1, nullptr},
    {2003, &DEFAULT, PRM_TYPE_U32, 1, 1, &COUNT_DEFAULT, nullptr, nullptr, "Count", nullptr, Changed, PRM_ACCESS_NORMAL, 1, nullptr},
    {2004, &BBRAM, PRM_TYPE_S32, 1, 1, &DELTA_DEFAULT, &DELTA_MAX, &DELTA_MIN, "Delta", "", Changed, PRM_ACCESS_NORMAL, 1, nullptr},
    {2005, &BBRAM, PRM_TYPE_FIXED, 1, 1, &GAIN_DEFAULT, &GAIN_MAX, &GAIN_MIN, "Gain", "s", Changed, PRM_ACCESS_NORMAL, 1, nullptr},
    {2006, &FLASH, PRM_TYPE_TEXT, 8, 2, LABEL_DEFAULT, nullptr, nullptr, "Label", nullptr, Changed, PRM_ACCESS_NORMAL, 1, nullptr},
    {2007, &BBRAM, PRM_TYPE_BOOL, 20, 1, &TRUE_BYTE, nullptr, nullptr, "Flags", nullptr, Changed, PRM_ACCESS_NORMAL, 1, nullptr},
    {2008, &BBRAM, PRM_TYPE_U16, 4, 3, &TABLE_DEFAULT, &TABLE_MAX, nullptr, "Table", "mm", Changed, PRM_ACCESS_NORMAL, 1, nullptr},
    {2009, &BBRAM, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "Secret", nullptr, nullptr, PRM_ACCESS_RESTRICTED, 1, nullptr},
    {2010, &BBRAM, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "Media", nullptr, nullptr, PRM_ACCESS_HAZARDOUS, 1, nullptr},
    {2011, &BBRAM, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "Fixed", nullptr, nullptr, PRM_ACCESS_READ_ONLY, 1, nullptr},
    {2012, &TEMP, PRM_TYPE_U16, 1, 1, &SPEED_DEFAULT, nullptr, nullptr, "Temp", nullptr, Changed, PRM_ACCESS_NORMAL, 0, nullptr},
    {2013, &BBRAM, PRM_TYPE_U16, 1, 1, nullptr, nullptr, nullptr, "Hidden", nullptr, nullptr, PRM_ACCESS_NORMAL, 1, Hide},
    {2014, &BBRAM, PRM_TYPE_BOOL, 1, 1, nullptr, nullptr, nullptr, "Switch", nullptr, Changed, PRM_ACCESS_NORMAL, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

// Enters a new directory and boots with the stores, PRM and the test group;
// `more` runs last in the start-up. Returns what the start-up printed.
inline std::string Boot(void (*more)() = nullptr, bool initialize = true) {
    static void (*s_more)();
    static bool s_initialize;
    s_more = more;
    s_initialize = initialize;
    stg_test::EnterDirectory();
    return console_test::Boot({}, [] {
        STG_Initialize(4096);
        const StgIndexConfig bbram = {STG_STORE_BBRAM, 1200};
        const StgIndexConfig flash = {STG_STORE_FLASH, 2000};
        STG_Configure(STG_CONFIG_INDEX, &bbram);
        STG_Configure(STG_CONFIG_INDEX, &flash);
        if (s_initialize) {
            PRM_Initialize();
            PRM_RegisterTable(GROUP, "test", TABLE);
        }
        if (s_more != nullptr)
            s_more();
    });
}

// Runs `call` in the console task and returns its result.
template <class F> u16 InTask(F call) {
    static u16 s_status;
    static F* s_call;
    s_call = &call;
    console_test::InTask([] { s_status = (*s_call)(); });
    return s_status;
}

template <class T> T Get(u16 key, u16* status = nullptr) {
    T value{};
    const u16 result = InTask([&] { return PRM_ParameterGet(key, &value, sizeof value); });
    if (status != nullptr)
        *status = result;
    return value;
}

using error_list_test::Text;

// The record's length in a store, or 0 when there is none.
inline u16 RecordLength(u16 store_type, u16 key) {
    u16 length = 0;
    InTask([&] { return STG_RecordSizeGet(STG_IdOf(store_type, key), &length); });
    return length;
}

} // namespace prm_test
