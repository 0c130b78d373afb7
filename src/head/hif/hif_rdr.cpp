// Console redirection to the head, in its least form: the head manager
// keeps the mode it sets; nothing is forwarded to the head yet.

#include "head/hif/hif.h"

namespace {

u32 g_rdr_mode = ZEH_REDIRECT_DISABLE;

} // namespace

void HIFRDR_Initialize() {
    g_rdr_mode = ZEH_REDIRECT_DISABLE;
}

void HIFRDR_ModeSet(u32 mode) {
    g_rdr_mode = mode;
}

u32 HIFRDR_ModeGet() {
    return g_rdr_mode;
}
