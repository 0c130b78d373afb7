// Checks the error-list entries a subsystem registered: each code's text and category, and
// the name of the group it lies in when one is given.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "framework/err/err.h"
#include "framework/utl/utl.h"

namespace error_list_test {

struct Entry {
    u16 code;
    const char* text;
    u32 category;
    const char* group = nullptr; // not checked when null
};

inline void ExpectEntries(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) {
        const char* text = nullptr;
        u32 category = 0;
        ASSERT_EQ(ERR_ErrorInfoGet(e.code, &text, &category), 0) << e.code;
        EXPECT_STREQ(text, e.text) << e.code;
        EXPECT_EQ(category, e.category) << e.code;
        if (e.group == nullptr)
            continue;
        const char* group = nullptr;
        ASSERT_EQ(ERR_SubsystemNameGet(e.code, &group), 0) << e.code;
        EXPECT_STREQ(group, e.group) << e.code;
    }
}

// The text of a code or of a parameterized-error handle, its values filled in.
inline std::string Text(u16 value) {
    ERR_ErrorDetails details = {};
    ERR_ErrorDetailsGet(value, &details);
    char text[512];
    UTL_SprintfArgs(text, details.description, details.words);
    return text;
}

} // namespace error_list_test
