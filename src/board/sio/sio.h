// SIO: SCON master support (subsystem id 63).
//
// The controller's side of the SCON conversation: the table of satellite
// boards that announced themselves, acknowledgements of their power-up,
// reset and announce broadcasts, subscriptions to unsolicited messages from
// a board register, board resets and a pass-through to a board's monitor.
#pragma once

#include "board/sif/sif.h"
#include "host/types.h"

inline constexpr u16 SIO_SUBSYSTEM_ID = 63;

// Error codes of group 63.
inline constexpr u16 SIO_GENERAL_FAILURE = 39301;
inline constexpr u16 SIO_SIF_REGISTER_FAILURE = 39302;
inline constexpr u16 SIO_NO_SUCH_NODE = 39303;
inline constexpr u16 SIO_LIST_CORRUPTED = 39304;
inline constexpr u16 SIO_BAD_CALLBACK = 39305;

inline constexpr u16 SIO_NODES = 32;
inline constexpr u16 SIO_ANY = 0xFFFF; // a subscription's board or register matching any

// Board registers used by the master support.
inline constexpr u16 SIO_REG_INFORMATION = 2032;
inline constexpr u16 SIO_REG_COMMAND = 2036;
inline constexpr u16 SIO_REG_CONSOLE_OUTPUT = 2039;
inline constexpr u16 SIO_REG_CONSOLE_INPUT = 2040;

// Command codes written to register 2036 (16-bit, least significant byte first).
inline constexpr u16 SIO_CMD_RESET = 1;
inline constexpr u16 SIO_CMD_CONSOLE_CONNECT = 5;
inline constexpr u16 SIO_CMD_CONSOLE_DISCONNECT = 6;
inline constexpr u16 SIO_ACK_RESET = 7;
inline constexpr u16 SIO_ACK_POWER_UP = 10;
inline constexpr u16 SIO_ACK_ANNOUNCE = 11;

struct SioNodeEntry {
    SifSerialNode* link; // null for a board on CAN
    u16 board_id;        // 0xFFFF: free
    u32 power_ups;
    u32 resets;
};

// Subscriber callbacks: on CAN with the subscription's board id and
// register; on a serial link with the link first.
using SioUnsolicitedCallback = void (*)(u16 board_id, u16 register_address, u8* data, u16 length);
using SioSerialUnsolicitedCallback = void (*)(SifSerialNode* link, u16 board_id,
                                              u16 register_address, u8* data, u16 length);

// A subscription, owned by the subscriber and kept while subscribed.
struct SioUnsolicitedNode {
    SioUnsolicitedNode* next;
    u16 board_id;         // SIO_ANY matches any
    u16 register_address; // SIO_ANY matches any
    SifSerialNode* link;  // null: CAN
    SioUnsolicitedCallback callback;
    SioSerialUnsolicitedCallback serial_callback;
};

void SIO_Initialize();
// 39305 for a null callback; else subscribes (on CAN) and returns 0.
u16 SIO_UnSolicitedReceive(SioUnsolicitedNode* node, SioUnsolicitedCallback callback, u16 board_id,
                           u16 register_address);
// 39301 when the node is not subscribed.
u16 SIO_UnSolicitedRemove(SioUnsolicitedNode* node);
// Asks every board to announce itself, then lists the board ids of the table.
u16 SIO_NodesQuery(u16* board_ids, u16* count);
// Counts of the first entry of the board; 39303 when there is none.
u16 SIO_NodeCountsGet(u16 board_id, u32* resets, u32* power_ups);
// The table's entry `index` (used entries first), or null past them.
const SioNodeEntry* SIO_NodeEntryGet(u16 index);

void SIOMOP_Initialize();
