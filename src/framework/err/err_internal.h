// ERR: what the component's own files share and nobody else uses.
#pragma once

#include <cstddef>

#include "framework/err/err.h"

// One registered error group.
struct ErrGroup {
    const ErrorListEntry* list;
    u16 count; // entries before the zero code
    u32 id;    // the group's number, or ERR_GROUPS while free
    const char* name;
};

// The registration of `group` (below ERR_GROUPS), or none while it is free.
const ErrGroup* ERRAPI_GroupGet(u16 group);

// Width at which the listings wrap a description shown after `group_name`.
u16 ERRAPI_WrapWidth(const char* group_name);

// Formats `format` with the argument words into `buffer` of `size` bytes: the
// text is cut to size - 1 characters and always terminated. Returns the
// number of characters stored.
std::size_t ERRAPI_FormatBounded(char* buffer, std::size_t size, const char* format,
                                 const uword* words);
