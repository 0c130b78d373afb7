// The error block of RCON: code, two 0xFF bytes, category, the description with its
// conversions renumbered "%1", "%2" ... and each argument formatted as a length-prefixed text.

#include <cstring>

#include "framework/err/err.h"
#include "framework/utl/utl.h"
#include "workstation/rif/rif.h"

namespace {

// The code takes two bytes, so the fixed part is 2 + 1 + 1 + 1 = 5.
constexpr u16 RIFERR_FIXED_BYTES = 5; // code, 0xFF, 0xFF, category
// Set on the category byte of a known error, so known category 1 is sent as 0x81; an unknown code
// sends 3 without the flag.
constexpr u8 RIFERR_CATEGORY_FLAG = 0x80;
// Each text is prefixed by a one-byte length, so no text may exceed 255.
constexpr u16 RIFERR_TEXT_MAX = 255;

// One conversion of a description: where it starts and ends, and how many argument words
// it takes (one, plus one for each "*").
struct RifConversion {
    const char* start;
    const char* end;
    u16 words;
};

// The next conversion at or after `text`, skipping "%%"; false at the end.
bool RIFERR_ConversionNext(const char* text, RifConversion* conversion) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '%')
            continue;
        // A "%%" is skipped as a whole, so its second '%' never starts a conversion.
        if (p[1] == '%') {
            ++p;
            continue;
        }
        // The scan runs through flags, width, an optional precision, length modifiers and one
        // conversion letter. A '*' in the width or precision takes one more argument word, so
        // "%*.*d" needs 3 words.
        const char* q = p + 1;
        u16 words = 1;
        while (*q != '\0' && std::strchr("-+ #0", *q) != nullptr)
            ++q;
        auto field = [&] {
            if (*q == '*') {
                ++words;
                ++q;
            }
            while (*q >= '0' && *q <= '9')
                ++q;
        };
        field();
        if (*q == '.') {
            ++q;
            field();
        }
        while (*q != '\0' && std::strchr("hlLqjzt", *q) != nullptr)
            ++q;
        // A conversion cut off by the end of the string still counts, and it ends at the
        // terminator.
        if (*q != '\0')
            ++q; // the conversion letter
        *conversion = {p, q, words};
        return true;
    }
    return false;
}

// Sums the argument words over all conversions; "%d of %*s" needs 1 + 2 = 3.
u16 RIFERR_WordsNeeded(const char* text) {
    u16 words = 0;
    RifConversion conversion;
    for (const char* p = text; RIFERR_ConversionNext(p, &conversion); p = conversion.end)
        words = static_cast<u16>(words + conversion.words);
    return words;
}

// Output sink for UTL_Format: it writes at most limit characters into out and adds no terminator.
struct RifBoundedText {
    char* out;
    u16 length;
    u16 limit;
};

// Returns -1 once the limit is reached, so every further character is dropped.
s32 RIFERR_BoundedPut(char ch, void* user) {
    auto* text = static_cast<RifBoundedText*>(user);
    if (text->length >= text->limit)
        return -1;
    text->out[text->length++] = ch;
    return 0;
}

// Builds the block from the argument words (8; unused ones read 0).
u16 RIFERR_Build(u8* data, u16 error, const uword* given, u16* length) {
    // *length is zeroed before any check, so a capacity under 5 bytes yields an empty block.
    const u16 capacity = *length;
    *length = 0;
    if (capacity < RIFERR_FIXED_BYTES)
        return 0;
    uword words[ERR_ARG_WORDS] = {};
    u16 code = error;
    uword own[ERR_ARG_WORDS] = {};
    // A parameterized-error handle is turned into its code and its own words; words passed by the
    // caller take precedence over the handle's own.
    if (ERR_ParamErrorGet(&code, own) && given == nullptr)
        given = own;
    if (given != nullptr)
        std::memcpy(words, given, sizeof words);

    ERR_ErrorDetails details = {};
    // An unknown code, or one without a description, ends the block after the five fixed bytes.
    const bool known = ERR_ErrorDetailsGet(code, &details) == 0 && details.description != nullptr;
    data[0] = static_cast<u8>(code >> 8);
    data[1] = static_cast<u8>(code);
    data[2] = 0xFF;
    data[3] = 0xFF;
    data[4] =
        known ? static_cast<u8>(details.category | RIFERR_CATEGORY_FLAG) : RIF_CATEGORY_UNKNOWN;
    *length = RIFERR_FIXED_BYTES;
    if (!known)
        return 0;

    const char* description = details.description;
    // Sized to the 2 x length + 1 that RIF_FormatPlaceholdersNumber requires, for a description of
    // up to 255 characters, which the check below enforces before the call.
    char renumbered[2 * RIFERR_TEXT_MAX + 1];
    if (std::strlen(description) > RIFERR_TEXT_MAX) {
        return 0; // cannot fit a length byte
    }
    RIF_FormatPlaceholdersNumber(description, renumbered);
    const std::size_t text_length = std::strlen(renumbered);
    // The renumbered text must fit in 255 bytes and, with its length byte, in the capacity;
    // otherwise only the five fixed bytes are sent.
    if (text_length > RIFERR_TEXT_MAX || text_length + RIFERR_FIXED_BYTES + 1 > capacity)
        return 0;
    u16 at = RIFERR_FIXED_BYTES;
    data[at++] = static_cast<u8>(text_length);
    std::memcpy(data + at, renumbered, text_length);
    at = static_cast<u16>(at + text_length);
    *length = at;

    u16 word = 0;
    RifConversion conversion;
    // Arguments are formatted from the original description, not from the renumbered text, so each
    // conversion keeps its own flags and width; the word index advances by each conversion's word
    // count.
    for (const char* p = description; RIFERR_ConversionNext(p, &conversion); p = conversion.end) {
        // Stops before a conversion whose words would run past the 8, or when fewer than 2 bytes
        // remain for a length byte and one character.
        if (word + conversion.words > ERR_ARG_WORDS || at + 1 >= capacity)
            break;
        char format[32];
        const std::size_t conversion_length =
            static_cast<std::size_t>(conversion.end - conversion.start);
        if (conversion_length >= sizeof format)
            break;
        std::memcpy(format, conversion.start, conversion_length);
        format[conversion_length] = '\0';
        char text[RIFERR_TEXT_MAX + 1];
        RifBoundedText bounded{text, 0, RIFERR_TEXT_MAX};
        UTL_Format(RIFERR_BoundedPut, &bounded, format, nullptr, words + word);
        word = static_cast<u16>(word + conversion.words);
        // A text that does not fit whole is dropped together with all later ones; *length keeps
        // the end of the last complete argument.
        if (at + 1 + bounded.length > capacity)
            break;
        data[at++] = static_cast<u8>(bounded.length);
        std::memcpy(data + at, text, bounded.length);
        at = static_cast<u16>(at + bounded.length);
        *length = at;
    }
    return 0;
}

} // namespace

// Plain text between conversions is copied as it is, and each conversion becomes '%' followed by
// its 1-based number, so "Slot %d: %5.2f" becomes "Slot %1: %2" and the function returns 2. The
// tail after the last conversion, including any "%%", is copied by strcpy.
u16 RIF_FormatPlaceholdersNumber(const char* text, char* out) {
    u16 number = 0;
    const char* p = text;
    RifConversion conversion;
    while (RIFERR_ConversionNext(p, &conversion)) {
        const std::size_t plain = static_cast<std::size_t>(conversion.start - p);
        std::memcpy(out, p, plain);
        out += plain;
        out += UTL_Sprintf(out, "%%%u", static_cast<unsigned>(++number));
        p = conversion.end;
    }
    std::strcpy(out, p);
    return number;
}

u16 RIF_ErrorMsgBuild(u8* data, u16 error, const uword* words, u16* length) {
    return RIFERR_Build(data, error, words, length);
}

// Only as many uword values as the description's conversions need, capped at 8, are read, and they
// are read from a copy of the list. The words are always passed explicitly, so a handle's own
// words are never used on this path.
u16 RIF_ErrorMsgBuildVa(u8* data, u16 error, va_list args, u16* length) {
    u16 code = ERR_ParamErrorCodeGet(error);
    const char* description = nullptr;
    uword words[ERR_ARG_WORDS] = {};
    if (ERR_ErrorStringGet(code, &description) == 0 && description != nullptr) {
        u16 needed = RIFERR_WordsNeeded(description);
        if (needed > ERR_ARG_WORDS)
            needed = ERR_ARG_WORDS;
        va_list copy;
        va_copy(copy, args);
        for (u16 i = 0; i < needed; ++i)
            words[i] = va_arg(copy, uword);
        va_end(copy);
    }
    return RIFERR_Build(data, error, words, length);
}
