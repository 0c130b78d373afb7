// LCA's own shared pieces: the register groups and offsets, register access,
// the stripe state and the hooks between the files.
#pragma once

#include "board/lca/lca.h"
#include "host/types.h"

// ---- Register groups (slots of the group table) -------------------------------------------------

enum : u16 {
    LCA_GROUP_CONTROL = 0,
    LCA_GROUP_DRIVE = 1,  // common group: the drum servo's registers
    LCA_GROUP_MOTION = 2, // common group: the carriage's motion registers
    LCA_GROUP_GIO = 3,    // common group: the board's I/O words
    LCA_GROUP_STRIPE = 4,
    LCA_GROUP_INTERRUPT = 5,
    LCA_GROUP_LINE = 6,
    LCA_GROUP_CLOCK = 7,
    LCA_GROUP_SDRAM = 8,
    LCA_GROUP_SCLK = 9,
    LCA_GROUP_PATTERN = 10,
    LCA_GROUP_TSP = 11,
    LCA_GROUP_LATCH = 12,
    LCA_GROUPS = 16, // the last three are kept but unused
};

// Control group.
inline constexpr u32 LCA_CONTROL_MAIN = 0x00;
inline constexpr u32 LCA_CONTROL_FORMAT = 0x08;
inline constexpr u16 LCA_CONTROL_OCCT = 0x0100;    // plot reset, active low
inline constexpr u16 LCA_CONTROL_PATTERN = 0x2000; // overwriting-pattern mode
inline constexpr u16 LCA_CONTROL_OPTION7 = 0x4000;
inline constexpr u16 LCA_FORMAT_REVERSE = 0x4000; // option 4: reverse stripe order

// Stripe group.
inline constexpr u32 LCA_STRIPE_GROW = 0x00;
inline constexpr u32 LCA_STRIPE_INITIAL = 0x02;
inline constexpr u32 LCA_STRIPE_READY = 0x04;
inline constexpr u32 LCA_STRIPE_RING = 0x06;
inline constexpr u32 LCA_STRIPE_RING_LAST = 0x08;
inline constexpr u32 LCA_STRIPE_START = 0x0A;
inline constexpr u32 LCA_STRIPE_ADDRESS_LOW = 0x0C;
inline constexpr u32 LCA_STRIPE_ADDRESS_HIGH = 0x0E;
inline constexpr u32 LCA_STRIPE_ORTHOG_LOW = 0x10;
inline constexpr u32 LCA_STRIPE_ORTHOG_HIGH = 0x12;
inline constexpr u32 LCA_STRIPE_SCANS = 0x14;
inline constexpr u32 LCA_STRIPE_DATA = 0x16;
inline constexpr u32 LCA_STRIPE_HEAD_LINK = 0x1A;
inline constexpr u32 LCA_STRIPE_COMMAND = 0x1C;
inline constexpr u32 LCA_STRIPE_DEBUG = 0x2E;
inline constexpr u32 LCA_STRIPE_INPUT = 0x30;
inline constexpr u32 LCA_STRIPE_FLAGS = 0x34;
inline constexpr u32 LCA_STRIPE_HOTLINK_CRC = 0x40;
inline constexpr u32 LCA_STRIPE_SDRAM_CRC = 0x42;
inline constexpr u32 LCA_STRIPE_BUFFER_CRC = 0x44;
inline constexpr u32 LCA_STRIPE_MASK_START = 0x46;
inline constexpr u32 LCA_STRIPE_MASK_END = 0x48;
inline constexpr u32 LCA_STRIPE_MASK_LOCATION = 0x4A;
inline constexpr u32 LCA_STRIPE_REPEAT = 0x4C;
inline constexpr u32 LCA_STRIPE_ZERO_COUNT = 0x4E; // 32 bits, 24 used
inline constexpr u32 LCA_STRIPE_CORNER_CRC = 0x52;
inline constexpr u32 LCA_STRIPE_COUNTER = 0x5C; // 32 bits
inline constexpr u32 LCA_STRIPE_RASTER_CRC = 0x60;

// Stripe command bits (+0x1C).
inline constexpr u16 LCA_COMMAND_SETUP = 0x0001;
inline constexpr u16 LCA_COMMAND_PRELOAD = 0x0002; // also option 5
inline constexpr u16 LCA_COMMAND_READ = 0x0004;
inline constexpr u16 LCA_COMMAND_WRITE = 0x0008;
inline constexpr u16 LCA_COMMAND_OPTION6 = 0x0100;
inline constexpr u16 LCA_COMMAND_OPTION8 = 0x8000;

// Data-path flags (+0x34).
inline constexpr u16 LCA_FLAG_REPEAT = 0x0001;
inline constexpr u16 LCA_FLAG_OPTION12 = 0x0004;
inline constexpr u16 LCA_FLAG_FREEZE = 0x0008;
inline constexpr u16 LCA_FLAG_INVERT = 0x0010;
inline constexpr u16 LCA_FLAG_CRC_RESET = 0x0020;
inline constexpr u16 LCA_FLAG_PAUSE = 0x0080;
inline constexpr u16 LCA_FLAG_NOT_READY = 0x0100;
inline constexpr u16 LCA_FLAG_OPTION9 = 0x0200;
inline constexpr u16 LCA_FLAG_MASK = 0x0400;

// Interrupt group.
inline constexpr u32 LCA_IRQ_STATUS = 0x04;
inline constexpr u32 LCA_IRQ_ENABLE = 0x08;

// SDRAM group: plot flags.
inline constexpr u32 LCA_SDRAM_PLOT = 0x04;
inline constexpr u16 LCA_PLOT_RUN = 0x0007; // IMAGE, RUNE, RUNF

// Pattern generator group.
inline constexpr u32 LCA_TPG_SCANS = 0x60;
inline constexpr u32 LCA_TPG_WORDS = 0x62;

// ---- Register access
// ------------------------------------------------------------------------------

uword LCAINIT_GroupGet(u16 group);
u16 LCA_Read16(u16 group, u32 offset);
u32 LCA_Read32(u16 group, u32 offset);
void LCA_Write16(u16 group, u32 offset, u16 value);
void LCA_Write32(u16 group, u32 offset, u32 value);
// Sets or clears `bits` of a 16-bit register.
void LCA_Bits16(u16 group, u32 offset, u16 bits, bool on);

// Source 8: serves every latch that has latched.
void LCAIRQ_LatchRoutine();

// The programming step of start-up and of "lca load".
void LCAINIT_ImageLoad();

// ---- Stripe state -------------------------------------------------------------------------------

struct LcaStripeState {
    LcaStripeSnapshot live;
    u32 mask_location;
    u16 units_per_swath;
    u32 last_count;
    u32 delta;
    u32 previous_delta;
    u32 accumulated_delta;
    u16 start_offset;
    u16 reverse;
    u32 swath_offset;
    u16 lead;
    u8 fixed;
    u32 fixed_limit;
    u32 limit_swaths;
    u8 mask_phase;
    u8 alternate_mask;
};

LcaStripeState* LCASTRIPE_StateGet();

// One register-trace entry, filled while registers are loaded.
struct LcaRegisterTraceEntry {
    u32 swath_count;
    u32 mask_location;
    u32 mask_start;
    u32 start_scan;
    u32 ready;
    u32 grow_limit;
};

// ---- Overwriting patterns
// --------------------------------------------------------------------------

// Option 1: control bit 13 and the pattern-mode flag.
void LCAPAT_ModeSet(bool on);
// In pattern mode: writes the mask location and start and puts them in `entry`.
void LCAPAT_RegistersLoad(LcaRegisterTraceEntry* entry);
