// Shared inside NUC only.
#pragma once

#include <algorithm>

#include "framework/utl/utl.h"
#include "host/kernel.h"

// Takes the kernel's list of objects of one kind (at most `maximum`) into a
// block of the system pool. Returns the block (null when there is no
// object) and the number of pointers in it; free it with NUC_PointersFree.
template <class T>
T** NUC_PointersGet(UNSIGNED (*established)(), UNSIGNED (*pointers)(T**, UNSIGNED), UNSIGNED* count,
                    UNSIGNED maximum = ~UNSIGNED{0}) {
    *count = std::min(established(), maximum);
    if (*count == 0) {
        return nullptr;
    }
    void* block = nullptr;
    UTL_BufferAlloc(&block, static_cast<u32>(*count * sizeof(T*)), 0);
    T** list = static_cast<T**>(block);
    *count = pointers(list, *count);
    return list;
}

inline void NUC_PointersFree(void* list) {
    if (list != nullptr) {
        UTL_BufferFree(list);
    }
}
