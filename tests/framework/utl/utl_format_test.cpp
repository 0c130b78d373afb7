// Tests of the firmware's text formatter.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/utl/utl.h"

namespace {

// An argument word holding a text pointer.
uword W(const char* text) {
    // The pointer is stored as a plain word, so a text can sit in the same array as the numbers
    // that UTL_SprintfArgs reads in order.
    return reinterpret_cast<uword>(text);
}

// An argument word holding a signed value, as a caller stores one.
uword S(s32 value) {
    // Going through intptr_t sign-extends the value to the full word width, so S(-1) sets every
    // bit of the word just as a caller's store of a negative value would.
    return static_cast<uword>(static_cast<std::intptr_t>(value));
}

// One table row holds a format, the argument words it takes in order, and the exact text it must
// produce.
struct WordCase {
    const char* format;
    std::vector<uword> words;
    const char* expected;
};

// Formats through UTL_SprintfArgs and checks text and count.
void ExpectWords(const WordCase& c) {
    char buffer[512];
    // Rows without arguments pass null instead of the data pointer of an empty vector; the
    // returned count must equal the length of the expected text.
    const s32 count = UTL_SprintfArgs(buffer, c.format, c.words.empty() ? nullptr : c.words.data());
    EXPECT_STREQ(c.expected, buffer) << "format \"" << c.format << "\"";
    EXPECT_EQ(static_cast<s32>(std::string(c.expected).size()), count) << c.format;
}

std::string Vformat(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    // UTL_Vsprintf reads C-typed variadic arguments instead of a word array, and the check below
    // holds its count to the length it wrote.
    const s32 count = UTL_Vsprintf(buffer, format, args);
    va_end(args);
    EXPECT_EQ(static_cast<s32>(std::string(buffer).size()), count) << format;
    return buffer;
}

// Gives the engine both sources at once.
std::string FormatBoth(const uword* words, const char* format, ...) {
    char buffer[512];
    char* cursor = buffer;
    va_list args;
    va_start(args, format);
    // UTL_Format hands out one character at a time; the callback stores it at `cursor`, advances
    // the cursor and returns 0 to go on, while `args` and `words` are both supplied.
    UTL_Format(
        [](char ch, void* user) -> s32 {
            *(*static_cast<char**>(user))++ = ch;
            return 0;
        },
        &cursor, format, &args, words);
    va_end(args);
    *cursor = '\0';
    return buffer;
}

} // namespace

TEST(UtlFormat, ThousandthsConversion) {
    // %y prints thousandths: 1234 gives 1.234 and -5 gives -0.005 with its leading zero. INT32_MIN
    // has magnitude 2147483648, which splits into 2147483 and 648 and prints whole.
    const WordCase cases[] = {
        {"%y", {1234}, "1.234"},
        {"%y", {S(-12345)}, "-12.345"},
        {"%y", {5}, "0.005"},
        {"%y", {S(-5)}, "-0.005"},
        {"%y", {0}, "0.000"},
        {"%+y", {1234}, "+1.234"},
        {"%6y|", {1234}, " 1.234|"},
        {"%-7y|", {1234}, "1.234  |"},
        {"%05y", {1234}, "00001.234"}, // the minimum digits apply to the integer part
        {"%y", {S(INT32_MIN)}, "-2147483.648"},
    };
    for (const WordCase& c : cases) {
        ExpectWords(c);
    }
}

TEST(UtlFormat, SignedDecimalFlagsWidthPrecision) {
    // With '0' the padding comes after the sign, so -42 in five columns is -0042. With both '-'
    // and '0' the field is zero-filled, not left-justified. A precision sets the minimum digits,
    // and '0' with a wider width then fills up to the width.
    const WordCase cases[] = {
        {"%d", {S(-1)}, "-1"},
        {"%d", {0xFFFFFFFF}, "-1"}, // only the low 32 bits of a word count
        {"%i", {S(INT32_MIN)}, "-2147483648"},
        {"%5d", {S(-12345)}, "-12345"},
        {"%05d", {42}, "00042"},
        {"%-5d|", {42}, "42   |"},
        {"%05d", {S(-42)}, "-0042"},
        {"%+d %+d", {42, 0}, "+42 +0"},
        {"% d", {42}, " 42"},
        {"%+ d", {42}, " 42"}, // the last sign flag wins
        {"% +d", {42}, "+42"},
        {"%+d", {S(-3)}, "-3"},
        {"%.3d", {5}, "005"},
        {"%8.3d|", {5}, "     005|"},
        {"%-8.3d|", {5}, "005     |"},
        {"%08.3d", {5}, "00000005"}, // "0" with a width above the precision
        {"%03.5d", {5}, "00005"},
        {"%-05d|", {42}, "00042|"},
    };
    for (const WordCase& c : cases) {
        ExpectWords(c);
    }
}

TEST(UtlFormat, UnsignedOctalHexPointer) {
    // The '#' prefix is left off for zero and counts within the width, so '%#06x' of 255 is
    // 0x00ff. %p prints upper-case hex with no prefix unless '#' is given.
    const WordCase cases[] = {
        {"%u", {0xFFFFFFFF}, "4294967295"},
        {"%o %#o %#o", {8, 8, 0}, "10 010 0"},
        {"%x %X", {0xABCDEF, 0xABCDEF}, "abcdef ABCDEF"},
        {"%#x", {255}, "0xff"},
        {"%#X", {255}, "0xFF"},
        {"%#x", {0}, "0"},
        {"%#06x", {255}, "0x00ff"},
        {"%#01x", {255}, "0xff"},
        {"%10.4x|", {0x1F}, "      001f|"},
        {"%lx", {0xFFFFFFFF}, "ffffffff"},
        {"%p %#p", {0xAB, 0xAB}, "AB 0xAB"},
    };
    for (const WordCase& c : cases) {
        ExpectWords(c);
    }
}

TEST(UtlFormat, ShortSizeTakesAWholeWord) {
    // The later rows check that 'h' consumes exactly one word, so the arguments after it stay
    // aligned; 0x10007 printed with %hu gives 7.
    const WordCase cases[] = {
        {"%hd", {0xFFFF}, "-1"},
        {"%hu", {0xFFFF}, "4294967295"}, // widened with its sign first
        {"%hx", {0x12345}, "2345"},
        {"%hd %d %s", {0xFFFF, 5, W("ok")}, "-1 5 ok"},
        {"%hu|%lu|%u", {0x10007, 8, 9}, "7|8|9"},
    };
    for (const WordCase& c : cases) {
        ExpectWords(c);
    }
}

TEST(UtlFormat, CharactersAndTexts) {
    // %c keeps only the low byte, so 0x142 prints 'B'. A null text prints <null>, and a precision
    // caps the characters taken from a text.
    const WordCase cases[] = {
        {"%c%c", {'A', 0x142}, "AB"}, {"%3c|%-3c|", {'A', 'B'}, "  A|B  |"},
        {"%s", {0}, "<null>"},        {"%.3s", {W("abcdef")}, "abc"},
        {"%.0s|", {W("ab")}, "|"},    {"%5s|%-5s|", {W("ab"), W("ab")}, "   ab|ab   |"},
        {"%05s", {W("ab")}, "   ab"}, // "0" never fills a field with zeros
    };
    for (const WordCase& c : cases) {
        ExpectWords(c);
    }
}

TEST(UtlFormat, StarWidthAndPrecision) {
    // Each '*' takes its count from the next word, before the value's own word, so '%*.*d' with 6,
    // 3, 7 reads width, then precision, then value.
    const WordCase cases[] = {
        {"%*d|%-*d|", {5, 42, 4, 7}, "   42|7   |"},
        {"%.*s", {2, W("abc")}, "ab"},
        {"%*.*d", {6, 3, 7}, "   007"},
        {"%*d|", {S(-3), 7}, "7|"}, // a negative count is 0
    };
    for (const WordCase& c : cases) {
        ExpectWords(c);
    }
}

TEST(UtlFormat, NonConversionsPrintThemselves) {
    // Unknown conversion letters print themselves without taking an argument. A format that ends
    // inside a conversion stops there and prints nothing of it.
    const WordCase cases[] = {
        {"100%%", {}, "100%"},   {"%f|%d", {7}, "f|7"},
        {"%hf%d", {1, 2}, "f2"}, // a size letter has claimed its argument
        {"ab%", {}, "ab"},       {"ab%-5", {}, "ab"},
        {"ab%l", {1}, "ab"},
    };
    for (const WordCase& c : cases) {
        ExpectWords(c);
    }
}

TEST(UtlFormat, WidthPrecisionAndFieldLimits) {
    char buffer[512];
    const std::string longText(200, 't');

    // A width of 200 is cut to 149 characters: 148 spaces and the digit.
    EXPECT_EQ(149, UTL_SprintfArgs(buffer, "%200d", std::vector<uword>{1}.data()));
    EXPECT_EQ(std::string(148, ' ').append("1"), buffer);

    // A precision of 999 is cut the same way: 148 zeros and the digit.
    EXPECT_EQ(149, UTL_SprintfArgs(buffer, "%.999d", std::vector<uword>{1}.data()));
    EXPECT_EQ(std::string(148, '0').append("1"), buffer);

    // Texts stop at the precision, which is 149 when none is given.
    const uword text[] = {W(longText.c_str())};
    EXPECT_EQ(149, UTL_SprintfArgs(buffer, "%s", text));
    EXPECT_EQ(longText.substr(0, 149), buffer);
    EXPECT_EQ(149, UTL_SprintfArgs(buffer, "%.500s", text));

    // A converted field is at most 151 characters, the ".ddd" of %y included.
    EXPECT_EQ(151, UTL_SprintfArgs(buffer, "%0149y", std::vector<uword>{S(-5)}.data()));
    // The sign, 146 zeros and ".005" add up to the 151-character limit.
    EXPECT_EQ("-" + std::string(146, '0') + ".005", buffer);
}

TEST(UtlFormat, CountConversionStoresCharactersSoFar) {
    char buffer[64];
    s32 first = -1;
    s32 second = -1;
    const uword words[] = {reinterpret_cast<uword>(&first), 42, reinterpret_cast<uword>(&second)};
    // %n prints nothing and stores the count so far into the s32 its word points at. "ab" gives 2,
    // then '%5d' adds five characters, so the second %n stores 7.
    EXPECT_EQ(8, UTL_SprintfArgs(buffer, "ab%n%5d%n|", words));
    EXPECT_STREQ("ab   42|", buffer);
    EXPECT_EQ(2, first);
    EXPECT_EQ(7, second);

    first = -1;
    // A width on %n produces no padding, so the stored count is still 0.
    EXPECT_EQ(3, UTL_Sprintf(buffer, "%5n%s", &first, "xyz"));
    EXPECT_STREQ("xyz", buffer);
    EXPECT_EQ(0, first);
}

TEST(UtlFormat, ArgumentListReadsTheCTypes) {
    const char* none = nullptr;
    // Through the C argument list, 'l' reads longs and 'h' reads promoted shorts; the results
    // match the word-array rows above.
    EXPECT_EQ("2.500", Vformat("%ld.%03ld", 2L, 500L));
    EXPECT_EQ("ffffffff", Vformat("%lx", 0xFFFFFFFFUL));
    EXPECT_EQ("4294967295 -1", Vformat("%lu %ld", -1L, -1L));
    EXPECT_EQ("-1 4294967295",
              Vformat("%hd %hu", static_cast<short>(-1), static_cast<unsigned short>(0xFFFF)));
    EXPECT_EQ("a=5, b=-6 x <null>", Vformat("%s=%d, %s=%i %c %s", "a", 5, "b", -6, 'x', none));
    EXPECT_EQ("   ab|", Vformat("%*.*s|", 5, 2, "abc"));
    EXPECT_EQ("-0.451 4294967295", Vformat("%y %u", -451, 0xFFFFFFFFU));

    int object = 0;
    char expected[32];
    // The address differs from run to run, so the expected text is built with the host's
    // upper-case hex formatting.
    std::snprintf(expected, sizeof expected, "%" PRIXPTR,
                  reinterpret_cast<std::uintptr_t>(&object));
    EXPECT_EQ(expected, Vformat("%p", static_cast<void*>(&object)));

    char buffer[32];
    EXPECT_EQ(9, UTL_Sprintf(buffer, "%s-%05d", "abc", 7));
    EXPECT_STREQ("abc-00007", buffer);
}

TEST(UtlFormat, ArgumentSources) {
    // The words win over the list when both are given.
    const uword words[] = {7, W("word")};
    EXPECT_EQ("7 word", FormatBoth(words, "%d %s", 1, "list"));
    // With neither, every argument reads as 0.
    std::string text;
    const auto output = [](char ch, void* user) -> s32 {
        static_cast<std::string*>(user)->push_back(ch);
        return 0;
    };
    // The 14 characters are "0", a space, "<null>", a space and "0.000"; the return value is the
    // number of characters written.
    EXPECT_EQ(14, UTL_Format(output, &text, "%d %s %y", nullptr, nullptr));
    EXPECT_EQ("0 <null> 0.000", text);
}

TEST(UtlFormat, StoppingOutputEndsFormatting) {
    struct Sink {
        std::string text;
        int calls = 0;
    } sink;
    const auto output = [](char ch, void* user) -> s32 {
        Sink* s = static_cast<Sink*>(user);
        ++s->calls;
        // The sink refuses its fourth character by returning -1, and UTL_Format stops and returns
        // that value, so the rest of the field and "-more" are never offered.
        if (s->text.size() == 3) {
            return -1;
        }
        s->text += ch;
        return 0;
    };
    const uword words[] = {1};
    EXPECT_EQ(-1, UTL_Format(output, &sink, "a%5d-more", nullptr, words));
    EXPECT_EQ("a  ", sink.text);
    // The four calls are the three accepted characters plus the refused one, so nothing is offered
    // after a refusal.
    EXPECT_EQ(4, sink.calls);
}

TEST(UtlFormat, FormatArgCount) {
    const struct {
        const char* text;
        u32 count;
    } cases[] = {
        {nullptr, 0}, {"", 0},        {"plain", 0}, {"%s: %lu%%", 2}, {"100%%", 0},
        {"%%%d", 1},  {"%d%5.2y", 2}, {"%f", 1},    {"end %", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.count, UTL_FormatArgCount(c.text)) << (c.text ? c.text : "(none)");
    }
}
