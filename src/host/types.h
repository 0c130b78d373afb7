// Fixed-width types shared by the whole firmware.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using s8 = std::int8_t;
using s16 = std::int16_t;
using s32 = std::int32_t;
using s64 = std::int64_t;

// A word that may carry a pointer: message parameters, error argument
// words, formatter argument arrays, console argument values, timer and
// HISR ids. The controller passed these in 32-bit words; on this 64-bit
// host they are pointer-sized. Narrow to 32 bits only where a value
// leaves the process (a frame, a stored record), explicitly.
using uword = std::uintptr_t;
static_assert(sizeof(uword) == sizeof(void*), "uword must hold a pointer");

// One argument word from any integer, enumeration or pointer: how values
// are passed to the functions that take argument words (error reports,
// parameterized errors, formatter argument arrays).
template <class T> constexpr uword uword_of(T value) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<uword>(value);
    } else if constexpr (std::is_null_pointer_v<T>) {
        return 0;
    } else {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>,
                      "argument words are integers or pointers");
        return static_cast<uword>(value);
    }
}
