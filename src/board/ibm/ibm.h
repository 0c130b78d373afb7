// IBM: the iButton items (subsystem id 88).
//
// Named data items that live in iButton memory (the chemical filter's usage
// and maximum usage with their check words). A scan task finds each item's
// iButton once at start-up, then every 2 s writes the changed write items
// and refreshes the read items; callers only touch an 8-byte cache per item.
#pragma once

#include "board/owb/owb.h"
#include "host/kernel.h"
#include "host/types.h"

inline constexpr u16 IBM_SUBSYSTEM_ID = 88;

// Error codes of group 88.
inline constexpr u16 IBM_GENERAL_FAILURE = 41800;
inline constexpr u16 IBM_BAD_HANDLE = 41801;
inline constexpr u16 IBM_READ_ONLY = 41802;
inline constexpr u16 IBM_NOT_FOUND = 41803;
inline constexpr u16 IBM_NOT_INITIALIZED = 41804;
inline constexpr u16 IBM_NOT_AVAILABLE = 41805;

inline constexpr u8 IBM_READ = 0;
inline constexpr u8 IBM_WRITE = 1;
inline constexpr u16 IBM_CACHE_BYTES = 8;

// One item: where its value lives and which way it goes. The table ends
// with a record whose name is null.
struct PRD_IbuttonItem {
    const char* name; // matched without regard to case
    u16 board_id;     // SCON board whose 1-Wire master reaches it; 0 a local port
    u32 serial_port;  // the board's SCON serial port (0 CAN), or the local port
    u8 family;        // 1-Wire family code
    u16 product_family;
    u16 number; // iButton number
    u16 address;
    u16 length; // the cache holds at most 8
    u8 direction;
    bool (*present)(); // none: always available
};

// Start-up: creates the item scan task and its locks.
void IBM_Initialize();

// The lock "IBMBLOCK" that serialises every 1-Wire transaction; nullptr
// until the start-up created it.
NU_SEMAPHORE* IBM_BlockLockGet();

u16 IBM_ItemIdGet(const char* name, u16* handle);
u16 IBM_ItemRead(u16 handle, u8* buffer);
u16 IBM_ItemWrite(u16 handle, const u8* data);
u16 IBM_ItemPresentGet(u16 handle, bool* present);
u16 IBM_ScanDoneGet(bool* done);
// One step of the CRC-16 of the reflected polynomial 0x8408.
void IBM_Crc16(u16* crc, u8 byte);

// The scan task's entry.
void IBM_ScanTask(UNSIGNED argc, VOID* argv);
