// Value images: sizes, elements, defaults, range checks and print forms.
//
// One record holds copy 0, copy 1, ... one after the other. Numeric element e
// of copy c sits at index c x elements + e in the type's width; a text fills
// its copy (zero-terminated, zero-filled); boolean element e is bit e % 16 of
// u16 word e / 16 of its copy. Fixed-point values (type 5) are s32
// thousandths; their defaults and limits are doubles, rounded to the nearest
// thousandth once, here, so that a value equal to a limit compares equal.

#include <cmath>
#include <cstring>

#include "framework/err/err.h"
#include "framework/prm/prm_private.h"
#include "framework/utl/utl.h"

namespace {

// The range of s32 thousandths in whole units.
constexpr s64 PRMVAL_FIXED_LIMIT = 2147483000;

u32 PRMVAL_Width(const PRM_ParameterDescriptor* d) {
    switch (d->value_type) {
    case PRM_TYPE_U16:
    case PRM_TYPE_S16:
        return 2;
    case PRM_TYPE_U32:
    case PRM_TYPE_S32:
    case PRM_TYPE_FIXED:
        return 4;
    default:
        return 0;
    }
}

// One number in a type's print form.
void PRMVAL_NumberText(u32 type, s64 value, char* text) {
    // Fixed-point prints the sign apart from the magnitude, so -5 thousandths prints "-0.005"
    // rather than losing the sign in the integer part. -1500 prints "-1.500".
    switch (type) {
    case PRM_TYPE_U16:
        UTL_Sprintf(text, "%u", static_cast<unsigned>(value));
        break;
    case PRM_TYPE_S16:
        UTL_Sprintf(text, "%d", static_cast<int>(value));
        break;
    case PRM_TYPE_U32:
        UTL_Sprintf(text, "%lu", static_cast<unsigned long>(value));
        break;
    case PRM_TYPE_S32:
        UTL_Sprintf(text, "%ld", static_cast<long>(value));
        break;
    case PRM_TYPE_FIXED: {
        const s64 magnitude = value < 0 ? -value : value;
        UTL_Sprintf(text, value < 0 ? "-%ld.%03ld" : "%ld.%03ld",
                    static_cast<long>(magnitude / 1000), static_cast<long>(magnitude % 1000));
        break;
    }
    case PRM_TYPE_BOOL:
        UTL_Sprintf(text, "%s", value != 0 ? "True" : "False");
        break;
    default:
        PRMVAL_InternalFailure();
    }
}

// Element `index` of an image of T (records carry no alignment).
template <class T> T PRMVAL_Load(const u8* bytes, u32 index) {
    T value;
    std::memcpy(&value, bytes + sizeof(T) * index, sizeof(T));
    return value;
}

template <class T> void PRMVAL_Store(u8* bytes, u32 index, T value) {
    std::memcpy(bytes + sizeof(T) * index, &value, sizeof(T));
}

// A text of at most `capacity` bytes (a stored one may lack its terminator)
// between double quotes.
void PRMVAL_QuotedText(const char* value, u16 capacity, char* text) {
    // The buffer leaves room for the two quotes and the terminator. At most 45 characters are
    // copied, and the buffer's last byte stays zero, so the output fits in PRMVAL_TEXT_BYTES.
    char bounded[PRMVAL_TEXT_BYTES - 2] = {};
    std::strncpy(bounded, value, capacity < sizeof bounded - 1 ? capacity : sizeof bounded - 1);
    UTL_Sprintf(text, "\"%s\"", bounded);
}

} // namespace

[[noreturn]] void PRMVAL_InternalFailure() {
    ERR_FatalError(PRM_INTERNAL_FAILURE, ERR_RESTART_BOOT, "PRM Subsystem Internal Failure");
}

u32 PRMVAL_CopySize(const PRM_ParameterDescriptor* d) {
    switch (d->value_type) {
    case PRM_TYPE_TEXT:
        return d->elements;
    case PRM_TYPE_BOOL:
        // Booleans are packed 16 to a u16 word, rounding up; 17 elements take 2 words, which is 4
        // bytes.
        return 2u * ((d->elements + 15u) / 16u);
    default: {
        const u32 width = PRMVAL_Width(d);
        if (width == 0)
            PRMVAL_InternalFailure();
        return width * d->elements;
    }
    }
}

u32 PRMVAL_ValueSize(const PRM_ParameterDescriptor* d) {
    return PRMVAL_CopySize(d) * d->copies;
}

u16 PRMVAL_SourceSize(const PRM_ParameterDescriptor* d) {
    if (d->value_type == PRM_TYPE_TEXT)
        return d->elements;
    if (d->value_type == PRM_TYPE_BOOL)
        return 1;
    const u32 width = PRMVAL_Width(d);
    if (width == 0)
        PRMVAL_InternalFailure();
    return static_cast<u16>(width);
}

s32 PRMVAL_Thousandths(double value) {
    const double scaled = std::round(value * 1000.0);
    // Rounds half away from zero, so 1.2345 becomes 1234.5 and then 1235. The negated tests also
    // send NaN to INT32_MIN, and anything at or past either end of s32 is clamped to it.
    if (!(scaled > -2147483648.0))
        return INT32_MIN;
    if (!(scaled < 2147483647.0))
        return INT32_MAX;
    return static_cast<s32>(scaled);
}

s64 PRMVAL_SourceValue(const PRM_ParameterDescriptor* d, const void* source) {
    switch (d->value_type) {
    case PRM_TYPE_U16:
        return *static_cast<const u16*>(source);
    case PRM_TYPE_S16:
        return *static_cast<const s16*>(source);
    case PRM_TYPE_U32:
        return *static_cast<const u32*>(source);
    case PRM_TYPE_S32:
        return *static_cast<const s32*>(source);
    case PRM_TYPE_FIXED:
        return PRMVAL_Thousandths(*static_cast<const double*>(source));
    case PRM_TYPE_BOOL:
        return *static_cast<const u8*>(source) != 0 ? 1 : 0;
    default:
        PRMVAL_InternalFailure();
    }
}

s64 PRMVAL_ElementGet(const PRM_ParameterDescriptor* d, const void* image, u16 copy, u16 element) {
    // The copy's start is copy x CopySize. For four-byte elements with 3 elements, copy 2 starts
    // at byte 24.
    const u8* bytes = static_cast<const u8*>(image) + copy * PRMVAL_CopySize(d);
    switch (d->value_type) {
    case PRM_TYPE_U16:
        return PRMVAL_Load<u16>(bytes, element);
    case PRM_TYPE_S16:
        return PRMVAL_Load<s16>(bytes, element);
    case PRM_TYPE_U32:
        return PRMVAL_Load<u32>(bytes, element);
    case PRM_TYPE_S32:
    case PRM_TYPE_FIXED:
        return PRMVAL_Load<s32>(bytes, element);
    case PRM_TYPE_BOOL:
        // Boolean element 18 is bit 2 of u16 word 1 of its copy.
        return (PRMVAL_Load<u16>(bytes, element / 16) >> (element % 16)) & 1;
    default:
        PRMVAL_InternalFailure();
    }
}

void PRMVAL_ElementPut(const PRM_ParameterDescriptor* d, void* image, u16 copy, u16 element,
                       s64 value) {
    // Signed and unsigned types of one width share a store, because the cast keeps the low bits.
    // For example, -1 as S16 is stored as 0xFFFF and read back as -1 through the s16 load.
    u8* bytes = static_cast<u8*>(image) + copy * PRMVAL_CopySize(d);
    switch (d->value_type) {
    case PRM_TYPE_U16:
    case PRM_TYPE_S16:
        PRMVAL_Store<u16>(bytes, element, static_cast<u16>(value));
        break;
    case PRM_TYPE_U32:
    case PRM_TYPE_S32:
    case PRM_TYPE_FIXED:
        PRMVAL_Store<u32>(bytes, element, static_cast<u32>(value));
        break;
    case PRM_TYPE_BOOL: {
        // A boolean put is a read-modify-write of its word, so the other 15 bits of that word keep
        // their values.
        const u16 word = PRMVAL_Load<u16>(bytes, element / 16);
        const u16 bit = static_cast<u16>(1u << (element % 16));
        PRMVAL_Store<u16>(bytes, element / 16,
                          static_cast<u16>(value != 0 ? word | bit : word & ~bit));
        break;
    }
    default:
        PRMVAL_InternalFailure();
    }
}

char* PRMVAL_Text(const PRM_ParameterDescriptor* d, void* image, u16 copy) {
    return static_cast<char*>(image) + copy * PRMVAL_CopySize(d);
}

void PRMVAL_DefaultFill(const PRM_ParameterDescriptor* d, void* image) {
    const u32 size = PRMVAL_ValueSize(d);
    // Zeroing first leaves every text terminated and zero-filled, and every element at zero when
    // there is no default.
    std::memset(image, 0, size);
    if (d->default_value == nullptr)
        return;
    switch (d->value_type) {
    case PRM_TYPE_TEXT:
        for (u16 c = 0; c < d->copies; ++c) {
            const char* text = static_cast<const char*>(d->default_value);
            // Copies at most elements - 1 bytes, so the last byte of each copy keeps the zero from
            // the memset. A default longer than the capacity is cut short.
            std::strncpy(PRMVAL_Text(d, image, c), text, d->elements - 1u);
        }
        break;
    case PRM_TYPE_BOOL:
        // Every bit of every word, unused bits included.
        if (*static_cast<const u8*>(d->default_value) != 0)
            std::memset(image, 0xFF, size);
        break;
    default: {
        // The default is converted once, with fixed-point rounded to thousandths, and the same
        // value is put into every element of every copy.
        const s64 value = PRMVAL_SourceValue(d, d->default_value);
        for (u16 c = 0; c < d->copies; ++c) {
            for (u16 e = 0; e < d->elements; ++e)
                PRMVAL_ElementPut(d, image, c, e, value);
        }
        break;
    }
    }
}

u16 PRMVAL_RangeCheck(const PRM_ParameterDescriptor* d, const void* image, u16 copy, u16 element) {
    // The copy is checked before the element, so an image with both out of range reports
    // PRM_BAD_COPY. Texts and booleans pass once both indices are in range.
    if (copy >= d->copies)
        return PRM_BAD_COPY;
    if (element >= d->elements)
        return PRM_BAD_ELEMENT;
    if (d->value_type == PRM_TYPE_TEXT || d->value_type == PRM_TYPE_BOOL)
        return 0;
    const s64 value = PRMVAL_ElementGet(d, image, copy, element);
    bool valid = true;
    if (d->value_type == PRM_TYPE_FIXED)
        valid = value >= -PRMVAL_FIXED_LIMIT && value <= PRMVAL_FIXED_LIMIT;
    // The limits go through PRMVAL_SourceValue, so a fixed-point limit is rounded exactly as its
    // default is, and a value equal to the limit passes.
    if (d->minimum != nullptr && value < PRMVAL_SourceValue(d, d->minimum))
        valid = false;
    if (d->maximum != nullptr && value > PRMVAL_SourceValue(d, d->maximum))
        valid = false;
    if (valid)
        return 0;
    return ERR_ParamErrorCreate(PRM_RANGE_INVALID, d->name, static_cast<int>(d->key));
}

void PRMVAL_ElementText(const PRM_ParameterDescriptor* d, const void* image, u16 copy, u16 element,
                        char* text) {
    if (d->value_type == PRM_TYPE_TEXT) {
        // A stored text may fill its copy with no terminator, so its capacity is passed and the
        // element index is ignored.
        PRMVAL_QuotedText(static_cast<const char*>(image) + copy * PRMVAL_CopySize(d), d->elements,
                          text);
        return;
    }
    PRMVAL_NumberText(d->value_type, PRMVAL_ElementGet(d, image, copy, element), text);
}

void PRMVAL_DefaultText(const PRM_ParameterDescriptor* d, char* text) {
    if (d->value_type == PRM_TYPE_TEXT) {
        const char* value =
            d->default_value != nullptr ? static_cast<const char*>(d->default_value) : "";
        // A default is only ever copied into elements - 1 bytes, so its print form is cut to that
        // length too.
        PRMVAL_QuotedText(value, static_cast<u16>(d->elements - 1), text);
        return;
    }
    const s64 value = d->default_value != nullptr ? PRMVAL_SourceValue(d, d->default_value) : 0;
    PRMVAL_NumberText(d->value_type, value, text);
}

void PRMVAL_LimitText(const PRM_ParameterDescriptor* d, bool maximum, char* text) {
    // The bounds of types 0, 1, 2, 3 and 5 (thousandths) when a limit is missing.
    static constexpr s64 BOUNDS[][2] = {
        {0, 65535},      {-32768, 32767},
        {0, 4294967295}, {-2147483648LL, 2147483647},
        {0, 0},          {-PRMVAL_FIXED_LIMIT, PRMVAL_FIXED_LIMIT},
    };
    if (d->value_type == PRM_TYPE_TEXT || d->value_type == PRM_TYPE_BOOL) {
        UTL_Sprintf(text, "n/a");
        return;
    }
    const void* limit = maximum ? d->maximum : d->minimum;
    // With no limit, the type's bound from BOUNDS is used, indexed by the type number; for
    // example, a U16 maximum prints "65535". Row 4 is only a placeholder, since texts and booleans
    // return earlier.
    const s64 value =
        limit != nullptr ? PRMVAL_SourceValue(d, limit) : BOUNDS[d->value_type][maximum ? 1 : 0];
    PRMVAL_NumberText(d->value_type, value, text);
}
