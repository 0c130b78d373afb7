// Parameter values. Until the parameter groups exist every value reads as
// zeros.

#include <cstring>

#include "framework/prm/prm.h"

u16 PRM_ParameterGet(u16, void* buffer, u16 size) {
    if (buffer != nullptr)
        std::memset(buffer, 0, size);
    return 0;
}
