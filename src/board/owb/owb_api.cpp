// OWB's operations: the port-level dispatch to the adapter or the direct
// master, the SCON board's 1-Wire master through its registers, and the
// access by port or board under the lock "IBMBLOCK".

#include <cstring>

#include "board/ibm/ibm.h"
#include "board/owb/owb.h"
#include "board/owb/owb_private.h"
#include "board/sif/sif.h"
#include "framework/utl/utl.h"
#include "host/kernel.h"

namespace {

// Routes each 1-Wire operation to a node on a local port or, through a SCON board's registers, to
// a node behind that board. Ports at or above OWB_DIRECT_PORT go to the direct master, whose calls
// end at its bus reset, and lower ports go to the adapter. A nonzero board id turns an access into
// register writes, command runs and reads on that board, with node->port used as its serial port.
// The accesses by port or board run under IBMBLOCK, and serial links are opened at
// OWBAPI_SERIAL_BAUD.
constexpr u32 OWBAPI_SERIAL_BAUD = 9600;

bool OWBAPI_Direct(u32 port) {
    return port >= OWB_DIRECT_PORT;
}

// The directly wired master has no reset, bit-read or bit-write hardware in
// this build: its bus reset never sees a presence pulse, so each of its
// operations ends at its first bus reset.
u16 OWBDRCT_BusReset() {
    return OWB_NO_PRESENCE;
}

// The SCON message of a board register; over a serial link with the link's
// node (opened at 9600 baud).
u16 OWBAPI_Message(u32 serial_port, u16 board_id, u16 reg, u16 length, u8* data,
                   SconMessage* message) {
    *message = {board_id, reg, length, data, nullptr};
    // Port 0 selects the board's own register path: the message keeps a null node and no link is
    // opened. Otherwise the opened node is stored in the message, and a nonzero open status stops
    // the caller before any transfer.
    if (serial_port == 0) {
        return 0;
    }
    return SIF_SerialOpen(static_cast<UrtPortId>(serial_port), OWBAPI_SERIAL_BAUD, &message->node);
}

// Takes "IBMBLOCK" (when it exists) around one access.
template <class F> u16 OWBAPI_Locked(F access) {
    NU_SEMAPHORE* lock = IBM_BlockLockGet();
    // When the lock is absent or cannot be obtained, the access still runs, only unlocked, and the
    // lock is released only when it was obtained.
    const bool held = lock != nullptr && NU_Obtain_Semaphore(lock, NU_SUSPEND) == NU_SUCCESS;
    const u16 status = access();
    if (held) {
        NU_Release_Semaphore(lock);
    }
    return status;
}

u16 OWBAPI_RomWrite(const OwbNode* node, u16 board_id) {
    u8 number[OWB_ROM_BYTES];
    // The ROM goes to the board in number order, CRC first and family last, the order that
    // OWBAPI_RomRead undoes on the way back.
    OWB_RomToNumber(node, number);
    return OWB_RemoteRegisterWrite(node->port, board_id, OWB_REG_ROM, OWB_ROM_BYTES, number);
}

u16 OWBAPI_RomRead(OwbNode* node, u16 board_id) {
    u8 number[OWB_ROM_BYTES] = {};
    const u16 status =
        OWB_RemoteRegisterRead(node->port, board_id, OWB_REG_ROM, OWB_ROM_BYTES, number);
    // The number starts zeroed and the node changes only on success, so a failed read leaves the
    // node's ROM as it was.
    if (status == 0) {
        OWB_RomFromNumber(node, number);
    }
    return status;
}

u16 OWBAPI_WordWrite(const OwbNode* node, u16 board_id, u16 reg, u16 value) {
    // Little-endian: 0x1234 is sent as 0x34 then 0x12.
    u8 bytes[2] = {static_cast<u8>(value), static_cast<u8>(value >> 8)};
    return OWB_RemoteRegisterWrite(node->port, board_id, reg, 2, bytes);
}

// ROM, address and length of a board memory access.
u16 OWBAPI_MemorySetUp(const OwbNode* node, u16 board_id, u16 address, u16 length) {
    // ROM, then address, then length; each step runs only when the one before returned 0, and the
    // first failing status is returned.
    u16 status = OWBAPI_RomWrite(node, board_id);
    if (status == 0) {
        status = OWBAPI_WordWrite(node, board_id, OWB_REG_ADDRESS, address);
    }
    if (status == 0) {
        status = OWBAPI_WordWrite(node, board_id, OWB_REG_LENGTH, length);
    }
    return status;
}

} // namespace

bool OWB_RomCrcGood(const OwbNode* node) {
    u8 bus[OWB_ROM_BYTES - 1];
    // The CRC covers the family byte followed by rom[1] to rom[6], in that order, and is compared
    // with the CRC byte; any other order gives a different CRC.
    bus[0] = node->rom[OWB_ROM_FAMILY];
    std::memcpy(&bus[1], &node->rom[1], 6);
    return UTL_Crc8(0, bus, sizeof bus) == node->rom[OWB_ROM_CRC];
}

void OWB_RomToNumber(const OwbNode* node, u8 number[OWB_ROM_BYTES]) {
    // The six serial bytes are reversed: rom[6] goes to number[1] and rom[1] to number[6], with
    // the CRC byte at number[0] and the family byte at number[7]; OWB_RomFromNumber is the exact
    // inverse.
    number[0] = node->rom[OWB_ROM_CRC];
    for (u16 i = 1; i <= 6; ++i) {
        number[i] = node->rom[7 - i];
    }
    number[7] = node->rom[OWB_ROM_FAMILY];
}

void OWB_RomFromNumber(OwbNode* node, const u8 number[OWB_ROM_BYTES]) {
    node->rom[OWB_ROM_CRC] = number[0];
    for (u16 i = 1; i <= 6; ++i) {
        node->rom[7 - i] = number[i];
    }
    node->rom[OWB_ROM_FAMILY] = number[7];
}

// ---- Port level ----------------------------------------------------------------------------

u16 OWB_PortOpen(u32 port) {
    return OWBAPI_Direct(port) ? 0 : OWBADPT_PortOpen(port);
}

u16 OWB_NodeSearchFirst(OwbNode* node) {
    return OWBAPI_Direct(node->port) ? OWBDRCT_BusReset() : OWBADPT_SearchFirst(node);
}

u16 OWB_NodeSearchNext(OwbNode* node) {
    return OWBAPI_Direct(node->port) ? OWBDRCT_BusReset() : OWBADPT_SearchNext(node);
}

u16 OWB_NodeVerify(const OwbNode* node) {
    return OWBAPI_Direct(node->port) ? OWBDRCT_BusReset() : OWBADPT_Verify(node);
}

u16 OWB_NodesList(u16* count, OwbNode* nodes, u16 capacity, u32 port) {
    // On a direct port the count is cleared before the bus reset's status is returned, so the
    // caller sees zero nodes.
    if (OWBAPI_Direct(port)) {
        *count = 0;
        return OWBDRCT_BusReset();
    }
    return OWBADPT_List(count, nodes, capacity, port);
}

u16 OWB_NodeMemoryRead(const OwbNode* node, u16 address, u16 length, u8* buffer) {
    if (OWBAPI_Direct(node->port)) {
        return OWBDRCT_BusReset();
    }
    return OWBADPT_MemoryRead(node, address, length, buffer);
}

u16 OWB_NodeMemoryWrite(const OwbNode* node, u16 address, u16 length, const u8* data) {
    if (OWBAPI_Direct(node->port)) {
        // A zero-length write on a direct port succeeds without touching the bus; any other length
        // returns the bus reset's status.
        return length == 0 ? 0 : OWBDRCT_BusReset();
    }
    return OWBADPT_MemoryWrite(node, address, length, data);
}

// ---- A SCON board's registers --------------------------------------------------------------

u16 OWB_RemoteRegisterWrite(u32 serial_port, u16 board_id, u16 reg, u16 length, const u8* data) {
    SconMessage message;
    const u16 status =
        OWBAPI_Message(serial_port, board_id, reg, length, const_cast<u8*>(data), &message);
    if (status != 0) {
        return status;
    }
    return serial_port == 0 ? SIF_RegisterWrite(&message, 1) : SIF_SerialRegisterWrite(&message, 1);
}

u16 OWB_RemoteRegisterRead(u32 serial_port, u16 board_id, u16 reg, u16 length, u8* buffer) {
    u8 reply[SIF_DATA_MAX] = {};
    SconMessage message;
    // Asks for SIF_DATA_MAX bytes into a local reply and then copies at most length of them, so a
    // larger length fills only the first SIF_DATA_MAX bytes of the buffer, and a failed read
    // leaves it untouched.
    u16 status = OWBAPI_Message(serial_port, board_id, reg, SIF_DATA_MAX, reply, &message);
    if (status != 0) {
        return status;
    }
    status = serial_port == 0 ? SIF_RegisterRead(&message) : SIF_SerialRegisterRead(&message);
    if (status == 0) {
        const u16 take = length < SIF_DATA_MAX ? length : SIF_DATA_MAX;
        std::memcpy(buffer, reply, take);
    }
    return status;
}

// Starts the command and reads its status once a tick: 0 done, 1 failed; a
// board that has not finished after 2 s gives 41501.
u16 OWB_RemoteCommandExecute(u32 serial_port, u16 board_id, u16 command) {
    u8 value[2] = {static_cast<u8>(command), static_cast<u8>(command >> 8)};
    u16 status = OWB_RemoteRegisterWrite(serial_port, board_id, OWB_REG_COMMAND, 2, value);
    // The loop runs only while each transfer succeeds, so a failed write or read ends it with that
    // status. A reply other than done or failed waits another tick, and once
    // OWB_COMMAND_WAIT_TICKS sleeps have passed the limit check fires before a further sleep.
    for (u16 tick = 0; status == 0; ++tick) {
        if (tick == OWB_COMMAND_WAIT_TICKS) {
            return OWB_GENERAL_FAILURE;
        }
        NU_Sleep(1);
        status = OWB_RemoteRegisterRead(serial_port, board_id, OWB_REG_COMMAND, 2, value);
        if (status == 0 && value[0] == OWB_STATUS_DONE) {
            return 0;
        }
        if (status == 0 && value[0] == OWB_STATUS_FAILED) {
            return 1;
        }
    }
    return status;
}

// ---- Access by port or board ---------------------------------------------------------------

u16 OWB_SearchFirst(OwbNode* node, u16 board_id) {
    return OWBAPI_Locked([&]() -> u16 {
        // Board id 0 means the node is on a local port; any other id runs the search on that board
        // and reads the found ROM back into the node.
        if (board_id == 0) {
            const u16 status = OWB_PortOpen(node->port);
            return status != 0 ? status : OWB_NodeSearchFirst(node);
        }
        const u16 status = OWB_RemoteCommandExecute(node->port, board_id, OWB_CMD_SEARCH_FIRST);
        return status != 0 ? status : OWBAPI_RomRead(node, board_id);
    });
}

u16 OWB_SearchNext(OwbNode* node, u16 board_id) {
    return OWBAPI_Locked([&]() -> u16 {
        if (board_id == 0) {
            return OWB_NodeSearchNext(node);
        }
        // The board is given the node's current ROM before the next search. The local path does
        // not open the port again, so it relies on the port an earlier call opened.
        u16 status = OWBAPI_RomWrite(node, board_id);
        if (status == 0) {
            status = OWB_RemoteCommandExecute(node->port, board_id, OWB_CMD_SEARCH_NEXT);
        }
        return status != 0 ? status : OWBAPI_RomRead(node, board_id);
    });
}

u16 OWB_MemoryRead(const OwbNode* node, u16 board_id, u16 address, u16 length, u8* buffer) {
    return OWBAPI_Locked([&]() -> u16 {
        if (board_id == 0) {
            const u16 status = OWB_PortOpen(node->port);
            return status != 0 ? status : OWB_NodeMemoryRead(node, address, length, buffer);
        }
        u16 status = OWBAPI_MemorySetUp(node, board_id, address, length);
        if (status == 0) {
            status = OWB_RemoteCommandExecute(node->port, board_id, OWB_CMD_READ);
        }
        if (status == 0) {
            status = OWB_RemoteRegisterRead(node->port, board_id, OWB_REG_DATA, length, buffer);
        }
        return status;
    });
}

u16 OWB_MemoryWrite(const OwbNode* node, u16 board_id, u16 address, u16 length, const u8* data) {
    return OWBAPI_Locked([&]() -> u16 {
        if (board_id == 0) {
            const u16 status = OWB_PortOpen(node->port);
            return status != 0 ? status : OWB_NodeMemoryWrite(node, address, length, data);
        }
        u16 status = OWBAPI_MemorySetUp(node, board_id, address, length);
        if (status == 0) {
            // The length register gets the full length, but the data register gets at most
            // SIF_DATA_MAX bytes; the write command runs only when the set-up and the data write
            // both returned 0.
            status = OWB_RemoteRegisterWrite(node->port, board_id, OWB_REG_DATA,
                                             length < SIF_DATA_MAX ? length : SIF_DATA_MAX, data);
        }
        return status != 0 ? status : OWB_RemoteCommandExecute(node->port, board_id, OWB_CMD_WRITE);
    });
}
