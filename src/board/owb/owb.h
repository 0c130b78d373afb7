// OWB: the 1-Wire bus driver (subsystem id 85).
//
// Reaches 1-Wire memory devices (iButtons) three ways: a serial 1-Wire
// adapter on a host COM port (ports 100-107, the device named on the command
// line as "-serial<port>=<path>"), a directly wired master (ports from 1000;
// no hardware behind it in this build) and the 1-Wire master of a SCON
// satellite board (registers 2024-2028). On top: ROM search, verification,
// listing and paged memory read and write, and the "owb" console.
#pragma once

#include "host/types.h"

inline constexpr u16 OWB_SUBSYSTEM_ID = 85;

// Error codes of group 85.
inline constexpr u16 OWB_BUFFER_FULL = 41500;
inline constexpr u16 OWB_GENERAL_FAILURE = 41501;
inline constexpr u16 OWB_BUS_SHORTED = 41502;
inline constexpr u16 OWB_ALARM_PRESENCE = 41503;
inline constexpr u16 OWB_NO_PRESENCE = 41504;
inline constexpr u16 OWB_ADAPTER_SILENT = 41505;
inline constexpr u16 OWB_BAD_CRC = 41506;
inline constexpr u16 OWB_VERIFY_FAILED = 41507;
inline constexpr u16 OWB_NO_MORE_NODES = 41514;
// Codes of the host COM-port layer (no texts).
inline constexpr u16 OWB_COM_OPEN_FAILED = 41510;
inline constexpr u16 OWB_COM_SETTINGS_FAILED = 41511;
inline constexpr u16 OWB_COM_INVALID_PORT = 41512;
inline constexpr u16 OWB_COM_CLOSE_FAILED = 41513;
inline constexpr u16 OWB_COM_NOT_OPEN = 36200;
inline constexpr u16 OWB_COM_PIPE_FAILED = 36202;

// Ports: 100-107 are the adapter's COM1-COM8; from 1000 the direct master.
inline constexpr u32 OWB_COM_FIRST_PORT = 100;
inline constexpr u32 OWB_COM_PORTS = 8;
inline constexpr u32 OWB_DIRECT_PORT = 1000;

// ROM byte positions in OwbNode::rom.
inline constexpr u16 OWB_ROM_CRC = 0;
inline constexpr u16 OWB_ROM_FAMILY = 7;
inline constexpr u16 OWB_ROM_BYTES = 8;

// Memory pages of the scratchpad write.
inline constexpr u16 OWB_PAGE_BYTES = 32;

// The most nodes one listing or verification walks through.
inline constexpr u16 OWB_NODES_MAX = 100;

// SCON board registers of a board's 1-Wire master and its commands.
inline constexpr u16 OWB_REG_COMMAND = 2024;
inline constexpr u16 OWB_REG_ROM = 2025;
inline constexpr u16 OWB_REG_ADDRESS = 2026;
inline constexpr u16 OWB_REG_LENGTH = 2027;
inline constexpr u16 OWB_REG_DATA = 2028;
inline constexpr u16 OWB_CMD_SEARCH_FIRST = 39;
inline constexpr u16 OWB_CMD_SEARCH_NEXT = 40;
inline constexpr u16 OWB_CMD_READ = 41;
inline constexpr u16 OWB_CMD_WRITE = 42;
inline constexpr u8 OWB_STATUS_DONE = 1;
inline constexpr u8 OWB_STATUS_FAILED = 2;
// Ticks a board's command may take before the poll gives up (2 s).
inline constexpr u16 OWB_COMMAND_WAIT_TICKS = 40;

// A node: the port (for board access the board's SCON serial port, 0 = CAN)
// and its ROM id: CRC, serial bytes 1 to 6, family code.
struct OwbNode {
    u32 port;
    u8 rom[OWB_ROM_BYTES];
};
static_assert(sizeof(OwbNode) == 12);

void OWB_Initialize();

// 1-Wire CRC-8 of the family code and six serial bytes equals the CRC byte.
bool OWB_RomCrcGood(const OwbNode* node);
// The ROM as printed, most significant byte first: CRC, serial 6..1, family.
void OWB_RomToNumber(const OwbNode* node, u8 number[OWB_ROM_BYTES]);
void OWB_RomFromNumber(OwbNode* node, const u8 number[OWB_ROM_BYTES]);

// ---- Port level (port below 1000: the adapter; from 1000: the direct master) ----
u16 OWB_PortOpen(u32 port);
u16 OWB_NodeSearchFirst(OwbNode* node);
u16 OWB_NodeSearchNext(OwbNode* node);
u16 OWB_NodeVerify(const OwbNode* node);
// Every node of the bus into `nodes` (may be null) and their number; a bus
// with more than `capacity` nodes stops with 41500.
u16 OWB_NodesList(u16* count, OwbNode* nodes, u16 capacity, u32 port);
u16 OWB_NodeMemoryRead(const OwbNode* node, u16 address, u16 length, u8* buffer);
u16 OWB_NodeMemoryWrite(const OwbNode* node, u16 address, u16 length, const u8* data);

// Host COM ports of the adapter: close gives 0, or 36200 when not open.
u16 OWB_ComClose(u32 port);

// ---- A SCON board's registers (serial port 0: over CAN) ----
u16 OWB_RemoteRegisterWrite(u32 serial_port, u16 board_id, u16 reg, u16 length, const u8* data);
// Copies at most 8 bytes of the answer into `buffer`.
u16 OWB_RemoteRegisterRead(u32 serial_port, u16 board_id, u16 reg, u16 length, u8* buffer);
// 0 done, 1 failed by the board, 41501 when the board never finished, or
// the failure of a register access.
u16 OWB_RemoteCommandExecute(u32 serial_port, u16 board_id, u16 command);

// ---- Access by port or board, each under the lock "IBMBLOCK" ----
u16 OWB_SearchFirst(OwbNode* node, u16 board_id);
u16 OWB_SearchNext(OwbNode* node, u16 board_id);
u16 OWB_MemoryRead(const OwbNode* node, u16 board_id, u16 address, u16 length, u8* buffer);
u16 OWB_MemoryWrite(const OwbNode* node, u16 board_id, u16 address, u16 length, const u8* data);
