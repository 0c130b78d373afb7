// MCE's own shared pieces: register locations, the memory map, the
// spurious-interrupt records and the hardware-version printer.
#pragma once

#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "host/board.h"
#include "host/types.h"

// ---- Register locations (byte offsets in their blocks) ---------------------------------------

inline constexpr u32 MCE_QSPI_RX_RAM = 0x100; // QSM: receive RAM, 16-bit words
inline constexpr u32 MCE_QSPI_TX_RAM = 0x120; // QSM: transmit RAM, 16-bit words
inline constexpr u16 MCE_QSPI_REVISION_WORD = 8;
inline constexpr u16 MCE_QSPI_INPUT0_WORD = 11; // inputs 0, 1, 2 in words 11, 12, 13
inline constexpr u16 MCE_QSPI_OUTPUT0_WORD = 9;
inline constexpr u16 MCE_QSPI_OUTPUT1_WORD = 10;
inline constexpr u32 MCE_GIO_INPUT3 = 0x04; // data-path common group
inline constexpr u32 MCE_GIO_INPUT4 = 0x08;
inline constexpr u32 MCE_GIO_OUTPUT2 = 0x20;
inline constexpr u32 MCE_SIM_PORTE = 0x11;       // output port data
inline constexpr u32 MCE_QADC_PORTQA = 0x06;     // port QA data
inline constexpr u32 MCE_QADC_RESULT0 = 0xB0;    // right-justified result word 0
inline constexpr u32 MCE_CTM4_COUNTER_SC = 0x60; // counter status and control
inline constexpr u32 MCE_LINE_SCSI = 0x0C;       // data-path line group
inline constexpr u32 MCE_MRM_RESTART = 0x20;
inline constexpr u32 MCE_TPURAM_RESTART = 0x40;

inline constexpr u8 MCE_PORTQA_HEAD_CONTROL = 0x80; // active low
inline constexpr u8 MCE_PORTQA_BIT2 = 0x04;
inline constexpr u16 MCE_CTM4_OVERFLOW = 0x8000;
inline constexpr u16 MCE_LINE_SCSI_RESET = 0x8000; // active low

// ---- Memory map ---------------------------------------------------------------------------------

// Kinds of the memory-map entries, as "list map" names them.
inline constexpr u16 MCE_MAP_NONE = 0;
inline constexpr u16 MCE_MAP_LCAREG = 1;
inline constexpr u16 MCE_MAP_MCEREG = 2;
inline constexpr u16 MCE_MAP_NVS = 3;
inline constexpr u16 MCE_MAP_REG376 = 4;

// The memory map handed to the monitor (15 entries, the last the end marker).
const MonMemoryMapEntry* MCEINIT_MemoryMapGet(u16* count);
// The name the peripheral list gives an id, or "" when it has none.
const char* MCEINIT_PeripheralNameGet(u16 id);

// ---- Spurious interrupts
// --------------------------------------------------------------------------

struct MceSpuriousRecord {
    const char* name;
    u16 vector;
    u16 pending; // activations not yet served by the HISR
    u16 count;
    u32 last_time; // kernel ticks
    u32 sum;       // interarrival times, seconds
    u32 minimum;
    u32 maximum;
};

const MceSpuriousRecord* MCEINIT_SpuriousTableGet(u16* count);

// ---- Shared between the files -----------------------------------------------------------------

// Marks the board temperature sensor ready.
void MCEAPI_TempSensorReadySet();
// The monitor's hardware-version printer.
void MCEMOP_HardwareVersionPrint(MopCmdContext context);
