// User macros of the console. The macro table is not there yet: no name is a
// macro, so nothing is ever expanded.

#include "framework/mop/mop_internal.h"

u16 MOPMACRO_Find(const char*) {
    return 0;
}

bool MOPMACRO_Expand(u16, char* buffer, u32 size) {
    if (size != 0) {
        buffer[0] = '\0';
    }
    return true;
}

void MOPMACRO_DeleteAll() {}
