// LCA: the register layer of the image data path (subsystem id 48).
//
// The data path is a programmable device on the controller board: it takes
// raster data from the SCSI input, the TSP input or its own test pattern
// generator, buffers it in SDRAM as a ring of stripes (swaths), feeds the
// exposure head, latches drum and carriage positions on sensor edges and
// raises 16 interrupt sources on one vector. This component is the only code
// that touches its registers. It also holds the overwriting-pattern loader
// (LCAPAT_), the TSP input, the simulated interrupt and the console.
#pragma once

#include "host/kernel.h"
#include "host/types.h"

inline constexpr u16 LCA_SUBSYSTEM_ID = 48;
inline constexpr INT LCA_VECTOR = 30;

// Error codes of group 48.
inline constexpr u16 LCA_PROGRAM_FAILED = 37801;
inline constexpr u16 LCA_FILE_NOT_FOUND = 37802;
inline constexpr u16 LCA_FILE_CHECKSUM = 37803;
inline constexpr u16 LCA_IRQ_REGISTER_FAILED = 37804;
inline constexpr u16 LCA_NOT_SUPPORTED = 37805;
inline constexpr u16 LCA_INVALID_LATCH = 37806;
inline constexpr u16 LCA_CONFIG_FAILED = 37807;
inline constexpr u16 LCA_SDRAM_FAILED = 37808;
inline constexpr u16 LCA_OVWR_VERIFY_FAILED = 37809;
inline constexpr u16 LCA_OVWR_INVALID = 37810;
inline constexpr u16 LCA_TACH_VELOCITY = 37811;

// ---- Start-up -----------------------------------------------------------------------------------

// Registers the subsystem, its console and errors, locates the register
// groups, starts the simulated interrupt, hooks vector 30 and the latches.
void LCA_Initialize();
// Starts "LCASIM", which stands in for the device's interrupt.
void LCA_SimThreadStart();

// ---- Interrupts ---------------------------------------------------------------------------------

inline constexpr u16 LCA_IRQ_SOURCES = 16;

using LcaIrqCallback = void (*)();

struct LcaIrqEntry {
    u16 mask; // the source's bit in the status and enable registers
    LcaIrqCallback callback;
    u32 count; // calls
    const char* name;
};

// 37804 for an index above 15 or a slot already taken.
u16 LCA_IrqCallbackRegister(u16 index, u16 mask, LcaIrqCallback callback, const char* name);
// Replaces a slot's entry; hands out the old callback when `previous` is given.
u16 LCA_IrqCallbackReplace(u16 index, u16 mask, LcaIrqCallback callback, const char* name,
                           LcaIrqCallback* previous);
// Enable mask = (enable mask & keep) | set.
void LCA_IrqMaskModify(u16 keep, u16 set);
u16 LCA_IrqMaskGet();
// Writes the bits to the status register (write 1 to clear).
void LCA_IrqAcknowledge(u16 bits);
void LCA_IrqTableReset();
// The 16 entries and the counts of good and failed registrations.
const LcaIrqEntry* LCA_IrqTableGet(u16* successes, u16* failures);
void LCA_IrqCountsReset();
// Vector 30: serves the lowest-numbered pending source only.
void LCA_Lisr(INT vector);

// ---- Position latches ---------------------------------------------------------------------------

inline constexpr u16 LCA_LATCHES = 16;
inline constexpr u16 LCA_LATCH_SENSOR_MAX = 31;

// Called from the latch interrupt with the latch and its two positions.
using LcaLatchCallback = void (*)(u16 index, u16 position16, u32 position32);

// Each gives 37806 for an index above 15. A sensor above 31 gives 37805.
u16 LCA_LatchSetup(u16 index, u16 sensor, bool rising, bool enable, LcaLatchCallback callback);
u16 LCA_LatchEnableSet(u16 index, bool on);
u16 LCA_LatchReset(u16 index);
u16 LCA_LatchStatusGet(u16 index, bool* latched);
u16 LCA_LatchEnableGet(u16 index, bool* enabled); // a bad index also sets the out to false
u16 LCA_LatchEdgeGet(u16 index, bool* rising);
u16 LCA_LatchSensorGet(u16 index, u16* sensor);
u16 LCA_LatchPositionGet(u16 index, u16* position16, u32* position32);

// ---- Version, register areas, clocks and SDRAM ------------------------------------------------

// From the stored version (major x 256 + minor; 0 without an image).
u16 LCA_VersionGet(u16* major, u16* minor);
uword LCA_RegisterBaseGet();    // the common group (drum servo)
uword LCA_MotionRegistersGet(); // the common group (carriage)
uword LCA_PllRegistersGet();    // the clock group
uword LCA_SclkRegistersGet();   // the SCLK group
uword LCA_PlotControlGet();     // the SDRAM group's plot flags
bool LCA_PllBusyGet();
void LCA_ShutterSet(bool on);
void LCA_SclkForce16();
u16 LCA_SclkDivisorGet();
void LCA_SdramBaseSet(u32 address);
void LCA_SdramWindowSet(u32 address, u32 words);
void LCA_SdramLengthSet(u32 address, u32 words);
void LCA_DualPlotSet(bool on);
// The startscan delay register from a delay in 1/4096 sub-pixels, and the
// mainscan window: that delay and the mainscan size in output pixels (in
// whole 32-pixel units, or exactly as units and remainder).
void LCA_StartscanDelaySet(u32 delay);
void LCA_MainscanWindowSet(u32 delay, u32 size);
void LCA_MainscanWindowExactSet(u32 delay, u32 size);
// SDRAM tests 11-14 belong to the "sdram test" command; always 0.
u16 LCA_MemoryTestRun(u16 test);

// ---- Control bits -----------------------------------------------------------------------------

// Options 1 and 4-12; other numbers change nothing.
void LCA_DatapathOptionSet(u16 option, bool on);
void LCA_InputSourceSet(u16 source);
void LCA_InputModeSet(u16 mode);
void LCA_ScanFormatSet(u16 a, u16 b);
void LCA_OcctReset();
void LCA_ControlRegistersReset();
void LCA_PreloadStrobe();
// Returns the pause bit's previous value.
bool LCA_DatapathPauseSet(bool on);
void LCA_DpReadySet(bool not_ready);
void LCA_CrcReset();
void LCA_DataInversionSet(bool on);
void LCA_HeadLinkEnableSet(bool on);
u16 LCA_HotlinkCrcGet();
u16 LCA_SdramCrcGet();
u16 LCA_InputBufferCrcGet();
u16 LCA_CornerTurnCrcGet();
u16 LCA_InputRasterCrcGet();
u32 LCA_DatapathCounterGet();
u16 LCA_FirmwareDebugGet();
void LCA_FirmwareDebugSet(u16 value);
void LCA_DatapathConstantGet(u16* value);

// ---- Orthogonality, test pattern generator, scanline access ------------------------------------

inline constexpr u32 LCA_ORTHOG_MAX = 0x3FFFF;
inline constexpr u32 LCA_ORTHOG_SCALE = 0x800000;

void LCA_OrthogSet(u32 value);
u32 LCA_OrthogMaxGet();
u32 LCA_OrthogScaleGet();
// 0 and the value; 37805 when p3, p7 x p9 or the second term would divide by zero.
u16 LCA_OrthogCompute(float p1, float p2, u32 p3, s32 p4, s32 p5, u16 p6, u16 p7, u16 p8, u16 p9,
                      u16 p10, u16 p11, u16 p12, bool bypass, s32* value);
void LCA_TpgScanWordsSet(u32 pixels);
void LCA_TpgRegistersGet(uword* area0, uword* area1, uword* area2, u32 pixels);
void LCA_TpgScanCountSet(u32 scans);
void LCA_ScanlineWordWrite(u32 byte_address, u16 value);
u16 LCA_ScanlineWordRead(u32 byte_address);

// ---- Stripe ring ------------------------------------------------------------------------------

// Live registers loaded last (B) and before that (A).
struct LcaStripeSnapshot {
    u32 swath_count;
    u16 grow_limit;
    u16 ring_size;
    u16 ring_last; // ring size - 1
    u16 start_scan;
    u16 initial;
    u16 ready;
    u16 format; // scan interleave - 1
};

// 16-bit words of one scan of `pixels`, rounded up to a multiple of 32.
u32 LCA_ScanWords(u32 pixels);
// Swath offset in units; 37805 for an interleave of 0.
u16 LCA_SwathSizeCompute(s32 value, u16 interleave, u32 pixels, u32* units);
// Sets the ring up for a plot. 37805 (nothing changed) for an interleave,
// pixel count or units per swath of 0, or an SDRAM too small for one ring.
u16 LCA_StripeBufferSetup(u16 scans, u16 interleave, u16 start, u32 pixels, u16 lead,
                          u16 units_per_swath, u16 sdram_size, s32 geometry, u32 limit_swaths);
// Moves the ring on to `count` completed swaths; 37805 before any set-up.
u16 LCA_SwathCountUpdate(u32 count);
void LCA_StripeRegistersLoad(bool keep);
u16 LCA_BlankSkipApply(u32* swath_number, u32* zero_swaths, u32 advance_swaths, bool direct,
                       u32* advanced);
void LCA_StripeStatusGet(u16* ring_size, u16* start_offset, u16* tpg_words);
// Snapshot 0 is A, 1 is B; 37805 for another index.
u16 LCA_StripeSnapshotGet(u16 index, LcaStripeSnapshot* snapshot);

// ---- Traces -------------------------------------------------------------------------------------

inline constexpr u16 LCA_TRACE_ENTRIES = 75;

// Switching a trace on also empties it; a full trace switches itself off.
void LCA_RegisterTraceEnable(bool on);
void LCA_RegisterTracePrint();
void LCA_BlankTraceEnable(bool on);
void LCA_BlankTracePrint();

// ---- Overwriting patterns ---------------------------------------------------------------------

// A pattern record, as the pattern library holds it; the values in
// brackets are those of the built-in pattern. The code header it points at
// is a byte count of leaves, then six bytes a leaf: value, code length in
// bits, and the code as a big-endian 32-bit word (in its low bits).
struct LcaPatRecord {
    u32 reserved;     // (0)
    u16 kind;         // (3)
    u16 masks;        // number of masks (2)
    u16 cell_width;   // (224)
    u16 kind_a;       // (2)
    u16 cell_height;  // (110)
    u16 kind_b;       // (1)
    u16 height;       // in rows (480)
    u16 width;        // (448)
    u16 increment;    // row increment (0)
    u16 spare;        // (0)
    u16 code_offset;  // of the code header, from the record's start (0)
    u16 repeat_count; // 0: none
};
static_assert(sizeof(LcaPatRecord) == 28);

// One node of the code tree; node 0 is the root, a child of 0 means none.
struct LcaPatNode {
    u16 one;
    u16 zero;
    u8 value;
};

inline constexpr u16 LCAPAT_NODES = 512;

using LcaPatProgress = void (*)(u32 percent, uword argument);

// 37810 when no pattern is found or its code tree cannot be built.
u16 LCAPAT_PatternLoad(u32 pattern_id, u32 row_base, LcaPatProgress progress, uword argument);
// The one built-in record, for every id.
u16 LCAPAT_PatternFind(u32 pattern_id, const LcaPatRecord** record);
u16 LCAPAT_PatternInfoGet(const LcaPatRecord* record, u16* cell_width, u16* a, u16* cell_height,
                          u16* b);
// Builds the code tree from the record's code header; 37810 when a code
// length is 0 or above 32 or the nodes run out.
u16 LCAPAT_HuffmanTableBuild(const LcaPatRecord* record);
// The next free node, cleared; 0 (the root, left alone) when all are in use.
u16 LCAPAT_NodeAlloc();
const LcaPatNode* LCAPAT_NodeTableGet(u16* used);
void LCAPAT_RowUpdate(u32 swath_count);
bool LCAPAT_PatternModeGet();

// ---- TSP input ----------------------------------------------------------------------------------

inline constexpr u16 LCA_TSP_PROCESSORS = 2;

u16 LCA_TspVersionGet(u16* major, u16* minor);
u16 LCA_TspScanlinesSet(u32 scanlines);
u16 LCA_TspMaxScanlinesGet(u32* scanlines);
u16 LCA_TspStart();
u16 LCA_TspScanlineCountGet(u32* scanlines);
void LCA_TspPeSelSet(bool on);
bool LCA_TspPeSelGet();
// Processor 0 or 1; 37805 and a warning for another number.
u16 ProcessorEnableSet(u16 processor, bool on);
u16 ProcessorEnableGet(u16 processor, bool* enabled);
u16 ProcessorDetect(u16 processor, bool* detected);
u16 ProcessorErrorFlagGet(u16 processor, u16* flags); // bit 13 long, bit 14 short packets
u16 ProcessorErrorFlagClear(u16 processor);

// ---- Console ------------------------------------------------------------------------------------

// Registers the 57 records of "lca", "tsp", "latch", "ovwr" and "scanline".
void LCAMOP_Initialize();
