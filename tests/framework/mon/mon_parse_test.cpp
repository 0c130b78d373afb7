// Items of a command line as the monitor scans them.

#include <gtest/gtest.h>

#include <string>

#include "framework/mon/mon.h"

namespace {

// Checks MON_NumberParse, which skips blanks and colons, copies one item into the caller's buffer,
// stores a number's value, moves the text pointer past the item and returns its kind. Words come
// back in lower case, quoted text keeps its case and spacing, "$" marks hex, and fixed-point
// values count thousandths cut toward zero: "12.5" gives 12500 and "-0.1239" gives -123. The later
// tests check the buffer's limit and a line read item by item until MON_ITEM_END.
TEST(MonNumberParse, ItemKindsValuesAndWhatIsLeft) {
    const struct {
        const char* text;
        u8 kind;
        const char* item;
        s32 value;
        const char* rest;
    } cases[] = {
        {"", MON_ITEM_END, "", 0, ""},
        {" \t: ", MON_ITEM_END, "", 0, ""},
        {"  Help me", MON_ITEM_WORD, "help", 0, " me"},
        {"list:serial", MON_ITEM_WORD, "list", 0, ":serial"},
        {"a1-B", MON_ITEM_WORD, "a1-b", 0, ""},
        {"123 x", MON_ITEM_INTEGER, "123", 123, " x"},
        {"-42", MON_ITEM_INTEGER, "-42", -42, ""},
        {"+7", MON_ITEM_INTEGER, "+7", 7, ""},
        {"$1fA0", MON_ITEM_INTEGER, "$1fA0", 0x1FA0, ""},
        {"12.5", MON_ITEM_FIXED, "12.5", 12500, ""},
        {"-0.1239", MON_ITEM_FIXED, "-0.1239", -123, ""},
        {"3.", MON_ITEM_FIXED, "3.", 3000, ""},
        {"\"Two  Words\"x", MON_ITEM_QUOTED, "Two  Words", 0, "x"},
        {"\"\"", MON_ITEM_QUOTED, "", 0, ""},
        // Malformed items: a sign or "$" without digits, a letter in a number,
        // a quote left open, something that starts no item.
        {"-", MON_ITEM_ERROR, "", 0, ""},
        {"+x", MON_ITEM_ERROR, "", 0, ""},
        {"$", MON_ITEM_ERROR, "", 0, ""},
        {"$12g", MON_ITEM_ERROR, "", 0, ""},
        {"12ab", MON_ITEM_ERROR, "", 0, ""},
        {"1.2.3", MON_ITEM_ERROR, "", 0, ""},
        {"\"open", MON_ITEM_ERROR, "", 0, ""},
        {"#x y", MON_ITEM_ERROR, "", 0, " y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const char* text = c.text;
        // Both start with values no case expects, so a passing END case shows the parser writes an
        // empty item and a zero value rather than leaving them alone.
        char item[181] = "untouched";
        s32 value = 99;
        const u8 kind = MON_NumberParse(&text, item, sizeof item, &value);
        EXPECT_EQ(c.kind, kind);
        EXPECT_STREQ(c.rest, text);
        // On error only the kind and the rest are checked, not the item or value. The rest shows
        // that an error still consumes the bad word: "#x y" leaves " y".
        if (kind != MON_ITEM_ERROR) {
            EXPECT_STREQ(c.item, item);
            EXPECT_EQ(c.value, value);
        }
    }
}

TEST(MonNumberParse, AnItemMustFitTheBuffer) {
    char item[181];
    s32 value = 0;
    // 180 characters plus the terminator fill the 181 bytes exactly; one more character, bare or
    // quoted, is an error.
    const std::string fits(180, 'w');
    const char* text = fits.c_str();
    EXPECT_EQ(MON_ITEM_WORD, MON_NumberParse(&text, item, sizeof item, &value));
    EXPECT_EQ(fits, item);

    const std::string too_long(181, 'w');
    text = too_long.c_str();
    EXPECT_EQ(MON_ITEM_ERROR, MON_NumberParse(&text, item, sizeof item, &value));
    const std::string quoted = "\"" + too_long + "\"";
    text = quoted.c_str();
    EXPECT_EQ(MON_ITEM_ERROR, MON_NumberParse(&text, item, sizeof item, &value));
}

TEST(MonNumberParse, ItemsOneAfterAnother) {
    // A colon ends an item just as a blank does, so "$10:-5" yields 16 and then -5.
    const char* text = "pb \"map name\" $10:-5";
    char item[181];
    s32 value = 0;
    EXPECT_EQ(MON_ITEM_WORD, MON_NumberParse(&text, item, sizeof item, &value));
    EXPECT_STREQ("pb", item);
    EXPECT_EQ(MON_ITEM_QUOTED, MON_NumberParse(&text, item, sizeof item, &value));
    EXPECT_STREQ("map name", item);
    EXPECT_EQ(MON_ITEM_INTEGER, MON_NumberParse(&text, item, sizeof item, &value));
    EXPECT_EQ(16, value);
    EXPECT_EQ(MON_ITEM_INTEGER, MON_NumberParse(&text, item, sizeof item, &value));
    EXPECT_EQ(-5, value);
    EXPECT_EQ(MON_ITEM_END, MON_NumberParse(&text, item, sizeof item, &value));
}

} // namespace
