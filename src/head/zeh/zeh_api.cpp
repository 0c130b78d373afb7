// The head API's entry points and traced layer, generated from the
// operation table: each entry point calls its traced function, which prints
// its line at VBS id 0xF071 and forwards to the core.

#include <cstdarg>

#include "framework/vbs/vbs.h"
#include "head/zeh/zeh.h"

namespace {

void ZEHAPI_TracePrintf(const char* format, ...) {
    if (format == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    VBS_Vprintf(ZEH_TRACE_ID, format, args);
    va_end(args);
}

} // namespace

#define ZEH_DEFINE(result, op, next, core, params, args, trace)                                    \
    result ZEHAPI_##op params {                                                                    \
        return ZEH_##op args;                                                                      \
    }                                                                                              \
    result ZEH_##op params {                                                                       \
        ZEHAPI_TracePrintf trace;                                                                  \
        return next##op args;                                                                      \
    }
ZEH_OPERATIONS(ZEH_DEFINE)
#undef ZEH_DEFINE
