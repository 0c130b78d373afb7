// What the protocol-0 operations (ehi_ap0op.cpp, ehi_ap0prm.cpp) share.
#pragma once

#include "head/ehi/ehi_private.h"

inline constexpr const char* EHIAP0_FILE = "Src\\EHIAP0";

// An operation's record from the system pool, zeroed; an empty pool is fatal.
void* EHIAP0_RecordAllocate(u32 size);
void EHIAP0_RecordFree(void* record);
template <class T> T* EHIAP0_RecordNew() {
    return static_cast<T*>(EHIAP0_RecordAllocate(sizeof(T)));
}
