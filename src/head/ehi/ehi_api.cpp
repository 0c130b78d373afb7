// The head API's forwarding layer into the core, generated from the
// operation table, and the media specifier builder of the core's media
// utilities.

#include <cstdio>
#include <cstring>

#include "head/ehi/ehi.h"
#include "head/zeh/zeh.h"

#define EHIAPI_DEFINE(result, op, next, core, params, args, trace)                                 \
    result EHIAPI_##op params {                                                                    \
        return core##op args;                                                                      \
    }
ZEH_OPERATIONS(EHIAPI_DEFINE)
#undef EHIAPI_DEFINE

// "name/colour/" and, for image mode 1, "Narrow" on a Calvex 2 head or "FM"
// on any other. The text must fit the caller's buffer with its zero; what
// does not fit is refused and the buffer is left alone.
u16 EHI_MediaSpecifierMake(char* text, u16 size, const char* name, const char* colour,
                           u8 image_mode) {
    if (text == nullptr || name == nullptr || colour == nullptr) {
        return EHI_ERR_PARAMETER;
    }
    const char* suffix = "";
    if (image_mode == 1) {
        u32 mode = 0;
        u32 state = 0;
        u32 type = 0;
        u16 protocol = 0;
        EHICORE_HeadState(&mode, &state, &type, &protocol);
        suffix = type == ZEH_TYPE_CALVEX_2 ? "Narrow" : "FM";
    }
    const std::size_t length = std::strlen(name) + std::strlen(colour) + std::strlen(suffix) + 2;
    if (length + 1 > size) {
        return EHI_ERR_PARAMETER;
    }
    std::snprintf(text, size, "%s/%s/%s", name, colour, suffix);
    return image_mode > 1 ? ZEH_ERR_MEDIA_UNSUPPORTED : 0;
}
