// Inside IBM: the item table, run-time state and the console.
#pragma once

#include "board/ibm/ibm.h"

inline constexpr u8 IBM_FLAG_PRESENT = 0x01;
inline constexpr u8 IBM_FLAG_DIRTY = 0x02;
inline constexpr u8 IBM_FLAG_AVAILABLE = 0x04;

struct IbmState {
    OwbNode* nodes;
    u8 (*caches)[IBM_CACHE_BYTES];
    u8* flags;
    bool initialized;
    bool scan_done;
    NU_SEMAPHORE period; // "PRDOWBSM"
    NU_SEMAPHORE cache;  // "IBMRWSN"
};

extern const PRD_IbuttonItem IBM_ITEMS[];
extern IbmState g_ibm;

u16 IBM_ItemCount();
// The item's presence predicate allows it now.
bool IBMAPI_Available(const PRD_IbuttonItem& item);
// The bytes of the item's value the cache holds.
u16 IBMAPI_CacheBytes(const PRD_IbuttonItem& item);
// "IBMRWSN", around the caches and flags.
void IBMAPI_Lock();
void IBMAPI_Unlock();
// The node carries the item: its family and the header at address 0.
bool IBMSCAN_NodeCarries(const PRD_IbuttonItem* item, const OwbNode* node);
void IBMMOP_CommandsRegister();
