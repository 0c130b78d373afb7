// The firmware's text formatter: one engine writing through an output
// callback, and the fronts that fill buffers with it.
//
// The engine builds each conversion in a fixed local field and writes it with
// its padding; it allocates nothing and takes no lock, so any task and the
// monitor's output path may use it.

#include <cstring>

#include "framework/utl/utl.h"

namespace {

constexpr u32 UTLFORMAT_LIMIT = 149;     // largest width and precision
constexpr u32 UTLFORMAT_FIELD_MAX = 151; // longest field, padding excluded

constexpr char UTLFORMAT_LOWER[] = "0123456789abcdef";
constexpr char UTLFORMAT_UPPER[] = "0123456789ABCDEF";

// Where the arguments of one formatting run come from: the argument words,
// else the C argument list, else nowhere (every argument reads as 0).
struct UtlArgReader {
    va_list* list;
    const uword* words;
};

// Where the characters go, and how many went.
struct UtlFormatSink {
    UtlFormatOutput output;
    void* user;
    s32 written;
};

// The 32-bit value of an integer or character argument. From a list the C
// type follows the size letter: int or unsigned, long or unsigned long for
// "l" (a 32-bit long on the controller, so only the low 32 bits count), the
// promoted int for "h". From the words every argument is one whole word.
// "h" then keeps the low 16 bits and widens them with their sign.
u32 UTLFORMAT_IntegerRead(UtlArgReader* reader, char size, bool isSigned) {
    u32 value = 0;
    if (reader->words != nullptr) {
        value = static_cast<u32>(*reader->words++);
    } else if (reader->list != nullptr) {
        if (size == 'l') {
            value = isSigned ? static_cast<u32>(va_arg(*reader->list, long))
                             : static_cast<u32>(va_arg(*reader->list, unsigned long));
        } else if (isSigned || size == 'h') {
            value = static_cast<u32>(va_arg(*reader->list, int));
        } else {
            value = va_arg(*reader->list, unsigned);
        }
    }
    if (size == 'h') {
        value = static_cast<u32>(static_cast<s32>(static_cast<s16>(value)));
    }
    return value;
}

// The pointer argument of %s, %n or %p, whatever the size letter.
uword UTLFORMAT_PointerRead(UtlArgReader* reader, char conversion) {
    if (reader->words != nullptr) {
        return *reader->words++;
    }
    if (reader->list == nullptr) {
        return 0;
    }
    switch (conversion) {
    case 's':
        return reinterpret_cast<uword>(va_arg(*reader->list, const char*));
    case 'n':
        return reinterpret_cast<uword>(va_arg(*reader->list, s32*));
    default:
        return reinterpret_cast<uword>(va_arg(*reader->list, void*));
    }
}

// A width or precision given as "*": negative counts as 0, the rest is capped.
u32 UTLFORMAT_CountRead(UtlArgReader* reader) {
    const s32 count = static_cast<s32>(UTLFORMAT_IntegerRead(reader, 0, true));
    if (count < 0) {
        return 0;
    }
    return static_cast<u32>(count) > UTLFORMAT_LIMIT ? UTLFORMAT_LIMIT : static_cast<u32>(count);
}

bool UTLFORMAT_Put(UtlFormatSink* sink, char ch) {
    if (sink->output(ch, sink->user) < 0) {
        return false;
    }
    ++sink->written;
    return true;
}

bool UTLFORMAT_BlanksPut(UtlFormatSink* sink, u32 count) {
    for (; count > 0; --count) {
        if (!UTLFORMAT_Put(sink, ' ')) {
            return false;
        }
    }
    return true;
}

// Appends `value` in `base` to the field, filled with "0" to at least
// `digits` digits, but never past `limit` characters of field.
u32 UTLFORMAT_DigitsPut(char* field, u32 length, uword value, u32 base, const char* digitSet,
                        u32 digits, u32 limit) {
    char reversed[24]; // a 64-bit value in octal takes 22
    u32 count = 0;
    do {
        reversed[count++] = digitSet[value % base];
        value /= base;
    } while (value != 0);

    u32 zeros = digits > count ? digits - count : 0;
    const u32 room = limit > length + count ? limit - length - count : 0;
    if (zeros > room) {
        zeros = room;
    }
    for (; zeros > 0; --zeros) {
        field[length++] = '0';
    }
    while (count > 0) {
        field[length++] = reversed[--count];
    }
    return length;
}

u32 UTLFORMAT_Shrink(u32 digits, u32 by) {
    return digits > by ? digits - by : 0;
}

// The buffer fronts' output: stores at the cursor and advances it.
s32 UTLFORMAT_BufferPut(char ch, void* user) {
    char** cursor = static_cast<char**>(user);
    *(*cursor)++ = ch;
    return 0;
}

} // namespace

s32 UTL_Format(UtlFormatOutput output, void* user, const char* format, va_list* args,
               const uword* words) {
    UtlArgReader reader{words != nullptr ? nullptr : args, words};
    UtlFormatSink sink{output, user, 0};
    if (format == nullptr) {
        return 0;
    }

    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            if (!UTLFORMAT_Put(&sink, *p++)) {
                return -1;
            }
            continue;
        }
        ++p;

        bool left = false;
        bool zero = false;
        bool alternate = false;
        char sign = 0; // "+" or " " before a value that is not negative
        while (*p != '\0' && std::strchr("-0+ #", *p) != nullptr) {
            switch (*p) {
            case '-':
                left = true;
                break;
            case '0':
                zero = true;
                break;
            case '#':
                alternate = true;
                break;
            default:
                sign = *p;
                break;
            }
            ++p;
        }

        u32 width = 0;
        if (*p == '*') {
            width = UTLFORMAT_CountRead(&reader);
            ++p;
        } else {
            for (; *p >= '0' && *p <= '9'; ++p) {
                width = width * 10 + static_cast<u32>(*p - '0');
                width = width > UTLFORMAT_LIMIT ? UTLFORMAT_LIMIT : width;
            }
        }

        bool precise = false;
        u32 precision = UTLFORMAT_LIMIT;
        if (*p == '.') {
            precise = true;
            precision = 0;
            ++p;
            if (*p == '*') {
                precision = UTLFORMAT_CountRead(&reader);
                ++p;
            } else {
                for (; *p >= '0' && *p <= '9'; ++p) {
                    precision = precision * 10 + static_cast<u32>(*p - '0');
                    precision = precision > UTLFORMAT_LIMIT ? UTLFORMAT_LIMIT : precision;
                }
            }
        }

        char size = 0;
        if (*p == 'h' || *p == 'l') {
            size = *p++;
        }
        const char conversion = *p;
        if (conversion == '\0') {
            break; // the text ends inside a conversion: nothing more to print
        }
        ++p;

        u32 digits = 0;
        if (precise) {
            digits = (zero && width > precision) ? width : precision;
        } else if (zero) {
            digits = width;
        }

        char field[UTLFORMAT_FIELD_MAX + 1];
        u32 length = 0;
        switch (conversion) {
        case 'd':
        case 'i':
        case 'y': {
            const u32 value = UTLFORMAT_IntegerRead(&reader, size, true);
            const bool negative = static_cast<s32>(value) < 0;
            const u32 magnitude = negative ? 0u - value : value;
            const char prefix = negative ? '-' : sign;
            if (prefix != 0) {
                field[length++] = prefix;
                digits = UTLFORMAT_Shrink(digits, 1);
            }
            if (conversion == 'y') {
                // Leave room for ".ddd" within the field.
                length = UTLFORMAT_DigitsPut(field, length, magnitude / 1000, 10, UTLFORMAT_LOWER,
                                             digits, UTLFORMAT_FIELD_MAX - 4);
                field[length++] = '.';
                length = UTLFORMAT_DigitsPut(field, length, magnitude % 1000, 10, UTLFORMAT_LOWER,
                                             3, UTLFORMAT_FIELD_MAX);
            } else {
                length = UTLFORMAT_DigitsPut(field, length, magnitude, 10, UTLFORMAT_LOWER, digits,
                                             UTLFORMAT_FIELD_MAX);
            }
            break;
        }
        case 'u':
            length = UTLFORMAT_DigitsPut(field, length, UTLFORMAT_IntegerRead(&reader, size, false),
                                         10, UTLFORMAT_LOWER, digits, UTLFORMAT_FIELD_MAX);
            break;
        case 'o': {
            const u32 value = UTLFORMAT_IntegerRead(&reader, size, false);
            if (alternate && value != 0) {
                field[length++] = '0';
                digits = UTLFORMAT_Shrink(digits, 1);
            }
            length = UTLFORMAT_DigitsPut(field, length, value, 8, UTLFORMAT_LOWER, digits,
                                         UTLFORMAT_FIELD_MAX);
            break;
        }
        case 'x':
        case 'X':
        case 'p': {
            // %p shows the whole pointer; the others a 32-bit value.
            const uword value = conversion == 'p' ? UTLFORMAT_PointerRead(&reader, conversion)
                                                  : UTLFORMAT_IntegerRead(&reader, size, false);
            if (alternate && value != 0) {
                field[length++] = '0';
                field[length++] = 'x';
                digits = UTLFORMAT_Shrink(digits, 2);
            }
            length = UTLFORMAT_DigitsPut(field, length, value, 16,
                                         conversion == 'x' ? UTLFORMAT_LOWER : UTLFORMAT_UPPER,
                                         digits, UTLFORMAT_FIELD_MAX);
            break;
        }
        case 'c':
            field[length++] = static_cast<char>(UTLFORMAT_IntegerRead(&reader, size, true) & 0xFF);
            break;
        case 's': {
            const char* text =
                reinterpret_cast<const char*>(UTLFORMAT_PointerRead(&reader, conversion));
            if (text == nullptr) {
                text = "<null>";
            }
            for (; length < precision && text[length] != '\0'; ++length) {
                field[length] = text[length];
            }
            break;
        }
        case 'n': {
            s32* count = reinterpret_cast<s32*>(UTLFORMAT_PointerRead(&reader, conversion));
            if (count != nullptr) {
                *count = sink.written;
            }
            continue; // prints nothing, not even padding
        }
        default:
            // Not a conversion: the character prints itself. A size letter
            // before it has already claimed an argument.
            if (size != 0) {
                UTLFORMAT_IntegerRead(&reader, size, true);
            }
            field[length++] = conversion;
            break;
        }

        const u32 blanks = width > length ? width - length : 0;
        if (!left && !UTLFORMAT_BlanksPut(&sink, blanks)) {
            return -1;
        }
        for (u32 i = 0; i < length; ++i) {
            if (!UTLFORMAT_Put(&sink, field[i])) {
                return -1;
            }
        }
        if (left && !UTLFORMAT_BlanksPut(&sink, blanks)) {
            return -1;
        }
    }
    return sink.written;
}

s32 UTL_Sprintf(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* cursor = buffer;
    const s32 count = UTL_Format(UTLFORMAT_BufferPut, &cursor, format, &args, nullptr);
    va_end(args);
    *cursor = '\0';
    return count;
}

s32 UTL_Vsprintf(char* buffer, const char* format, va_list args) {
    // A va_list parameter may be an array that decayed to a pointer; a local
    // copy has the real va_list type whose address the engine takes.
    va_list copy;
    va_copy(copy, args);
    char* cursor = buffer;
    const s32 count = UTL_Format(UTLFORMAT_BufferPut, &cursor, format, &copy, nullptr);
    va_end(copy);
    *cursor = '\0';
    return count;
}

s32 UTL_SprintfArgs(char* buffer, const char* format, const uword* words) {
    char* cursor = buffer;
    const s32 count = UTL_Format(UTLFORMAT_BufferPut, &cursor, format, nullptr, words);
    *cursor = '\0';
    return count;
}

u32 UTL_FormatArgCount(const char* text) {
    u32 count = 0;
    if (text == nullptr) {
        return 0;
    }
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '%') {
            continue;
        }
        if (p[1] == '%') {
            ++p;
        } else {
            ++count;
        }
    }
    return count;
}
