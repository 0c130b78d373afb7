// The master/slave relay's own state and helpers, shared by its files.
#pragma once

#include "framework/utl/utl.h"
#include "host/types.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "workstation/mic/mic.h"

inline constexpr u16 MPCCTPMS_ERR_SLAVE_LINK = 38159; // master and slave could not talk
inline constexpr u16 MPCCTPMS_ERR_NOT_ACTIVE = 38143;
inline constexpr u16 MPCCTPMS_ERR_STACK_ID = 38138; // parameterized: the plate number
inline constexpr u16 MPCCTPMS_ERR_EDGE_NOT_FOUND = 38108;

// Slave registers.
inline constexpr u16 MPCCTPMS_REG_PLOT_CONTROL = 0x200;
inline constexpr u16 MPCCTPMS_REG_SEQUENCE = 0x201;
inline constexpr u16 MPCCTPMS_REG_MEDIA_TEXT1 = 0x202;
inline constexpr u16 MPCCTPMS_REG_MEDIA_TEXT2 = 0x205;
inline constexpr u16 MPCCTPMS_REG_THICKNESS = 0x208;
inline constexpr u16 MPCCTPMS_REG_OFFSETS1 = 0x209;
inline constexpr u16 MPCCTPMS_REG_INVERT = 0x20B;
inline constexpr u16 MPCCTPMS_REG_EXTRA_SCANLINES = 0x20C;
inline constexpr u16 MPCCTPMS_REG_PATTERN = 0x20D;
inline constexpr u16 MPCCTPMS_REG_OFFSETS2 = 0x20E;
inline constexpr u16 MPCCTPMS_REG_MAINSCAN_DPI = 0x212;
inline constexpr u16 MPCCTPMS_REG_SUBSCAN_DPI = 0x213;
inline constexpr u16 MPCCTPMS_REG_MAINSCAN_DUP = 0x214;
inline constexpr u16 MPCCTPMS_REG_SUBSCAN_DUP = 0x215;
inline constexpr u16 MPCCTPMS_REG_IMAGE_MODE = 0x216;
inline constexpr u16 MPCCTPMS_REG_PIXELS = 0x217;
inline constexpr u16 MPCCTPMS_REG_SCANLINES = 0x218;
inline constexpr u16 MPCCTPMS_REG_MAINSCAN_SHIFT = 0x219;
inline constexpr u16 MPCCTPMS_REG_SUBSCAN_SHIFT = 0x21A;
inline constexpr u16 MPCCTPMS_REG_ALIGNMENT = 0x21B;
inline constexpr u16 MPCCTPMS_REG_HEAD = 0x21C;
inline constexpr u16 MPCCTPMS_REG_FOCUS_LEARNS = 0x21D;
inline constexpr u16 MPCCTPMS_REG_DRUM_SPEED = 0x21E;
inline constexpr u16 MPCCTPMS_REG_DRUM_DIAMETER = 0x21F;
inline constexpr u16 MPCCTPMS_REG_DRUM_VALUE = 0x220;
inline constexpr u16 MPCCTPMS_REG_FOCUS_THRESHOLD = 0x221;
inline constexpr u16 MPCCTPMS_REG_TEST_PLOT = 0x222;
inline constexpr u16 MPCCTPMS_REG_TOTAL_SWATHS = 0x229;
inline constexpr u16 MPCCTPMS_REG_ALIGNED1 = 0x22A;
inline constexpr u16 MPCCTPMS_REG_ALIGNED2 = 0x22B;
inline constexpr u16 MPCCTPMS_REG_MSCAN_FACTOR = 0x231;
inline constexpr u16 MPCCTPMS_REG_GC1 = 0x232;
inline constexpr u16 MPCCTPMS_REG_ORTHO_PADDING = 0x233;
inline constexpr u16 MPCCTPMS_REG_ROTATION = 0x234;
inline constexpr u16 MPCCTPMS_REG_GC2 = 0x235;
inline constexpr u16 MPCCTPMS_REG_STARTSCAN = 0x236;
inline constexpr u16 MPCCTPMS_REG_TRACK_PROFILE = 0x237;
inline constexpr u16 MPCCTPMS_REG_ROTATION_SHIFT = 0x238;
inline constexpr u16 MPCCTPMS_REG_GC3 = 0x239;
inline constexpr u16 MPCCTPMS_REG_ACCEL = 0x23C;
inline constexpr u16 MPCCTPMS_REG_PLOT_STATUS = 0x300;
inline constexpr u16 MPCCTPMS_REG_CLIENT_STATE = 0x303;
inline constexpr u16 MPCCTPMS_REG_BYTES = 0x306;
inline constexpr u16 MPCCTPMS_REG_ABORT_ERROR = 0x30F;
inline constexpr u16 MPCCTPMS_REG_EDGE_STATUS = 0x31B;
inline constexpr u16 MPCCTPMS_REG_POSITION1 = 0x31E;
inline constexpr u16 MPCCTPMS_REG_POSITION2 = 0x321;
inline constexpr u16 MPCCTPMS_REG_POSITION3 = 0x324;
inline constexpr u16 MPCCTPMS_REG_SWATHS = 0x327;

// The heads of the operation (cleared by MPCCTPMS_HeadSelectionClear).
struct MPCCTPMS_Selection {
    u8 master;
    u8 slave;
    u8 slave_head;
    u8 slave_plate;
};

// The relay's state (cleared by MPCCTPMS_Setup).
struct MPCCTPMS_State {
    u16 board = 0xFFFF; // the slave board; 0xFFFF: none
    u8 plotting;        // a slave plot or sequence runs
    MPC_ClientCallback client;
    uword client_data;
    MIC_ImageParams* image; // the slave's image parameters
    u32 tag;                // the engine's sequence the slave's operation belongs to
    s32 shift_subscan;      // microns, "plot slave shift"
    s32 shift_mainscan;     //
    s32 head_spacing;       // microns, key 1220
    s32 mshift_slave;       // microns, key 1221
    u8 edge_detect;         // the slave detects its own edge
    u8 edge_first;          // ... before the master's
    u8 edge_found;          // edge status bytes from the slave
    u8 edge_valid;          //
    u8 over_media;          //
    u32 latched_raw;        // position latch 0
    u8 latched;             //
    s32 edge_position;      // microns, estimated or measured
    u8 edge_known;          //
    s32 previous_length;    // microns, of the plate the edge was estimated for
    u8 previous_plate;      //
    s32 search_min;         // microns
    s32 search_max;         // microns
    u8 edge_armed;          // a slave edge report is awaited
    u8 pins[2];             // registration pins of the slave plate
    s32 alignment;          // microns
    float mscan_factor;     // slave mainscan scaling factor
    u32 startscan_delay;    // 1/4096 sub-pixels
    s32 rotation_shift;     // 1/4096 sub-pixels per swath
    u8 aligned[2];          // the carriage's two alignment flags
};

extern MPCCTPMS_Selection MPCCTPMS_Select;
extern MPCCTPMS_State MPCCTPMS_Relay;

// Register access on the slave board; 0 or the error of the access.
u16 MPCCTPMS_Write(u16 reg, u16 length, u64 value);
u16 MPCCTPMS_WriteBytes(u16 reg, u16 length, const void* data);
u16 MPCCTPMS_Read32(u16 reg, u32* value);
// The relay's event-log events.
extern const UtlLogEvent MPCCTPMS_LOG_ARMED;
extern const UtlLogEvent MPCCTPMS_LOG_LATCHED;
void MPCCTPMS_LogEvent(const UtlLogEvent& event, u32 data);
// Queues a command for the slave (an event code) on the relay's queue.
u16 MPCCTPMS_CommandQueue(u32 command);
