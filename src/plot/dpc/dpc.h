// DPC: data path control, the SCSI target, the test pattern generator and
// the blank-region ring (subsystem id 13).
//
// The task "DPC_TASK" serialises every data-path operation through
// "DPC_CmdQ": transfer start and end, the leading and trailing padding, the
// swath count, memory tests and the once-a-tick service of the SCSI driver.
// Other tasks call the API below, which exchanges messages with the task.
#pragma once

#include "host/types.h"

inline constexpr u16 DPC_SUBSYSTEM_ID = 13;

// ---- Error codes of group 13 ----------------------------------------------------------------

inline constexpr u16 DPC_ERR_UNDEFINED_PATTERN = 34301;
inline constexpr u16 DPC_ERR_CLOSE_CLOSED = 34302;
inline constexpr u16 DPC_ERR_CLOSE_UNOPEN = 34303;
inline constexpr u16 DPC_ERR_WRITE_UNDEFINED = 34304;
inline constexpr u16 DPC_ERR_NULL_PATTERN = 34305;
inline constexpr u16 DPC_ERR_TOO_MANY_CELLS = 34306;
inline constexpr u16 DPC_ERR_PATTERN_WRITE = 34307;
inline constexpr u16 DPC_ERR_WRITE_UNOPENED = 34308;
inline constexpr u16 DPC_ERR_WRITE_CLOSED = 34309;
inline constexpr u16 DPC_ERR_OPEN_NULL = 34310;
inline constexpr u16 DPC_ERR_MEMORY_OVERFLOW = 34311;
inline constexpr u16 DPC_ERR_TOO_MANY_SCANS = 34312;
inline constexpr u16 DPC_ERR_STRIPE_TIMEOUT = 34313;
inline constexpr u16 DPC_ERR_SCSI_DRIVER = 34320;
inline constexpr u16 DPC_ERR_INVALID_INITIATOR = 34321;
inline constexpr u16 DPC_ERR_SCSI_ASYNCHRONOUS = 34322;
inline constexpr u16 DPC_ERR_SCSI_PARITY = 34323;
inline constexpr u16 DPC_ERR_SCSI_BUS_RESET = 34324;
inline constexpr u16 DPC_ERR_ORTHOG_MIN = 34331;
inline constexpr u16 DPC_ERR_ORTHOG_MAX = 34332;
inline constexpr u16 DPC_ERR_SDRAM_TEST = 34333;
inline constexpr u16 DPC_ERR_SDRAM_MISSING = 34334;
inline constexpr u16 DPC_ERR_RESOLUTION = 34335;
inline constexpr u16 DPC_ERR_PIXELS_PER_STROKE = 34336;
inline constexpr u16 DPC_ERR_SUBSCAN_DUPLICATE = 34337;
inline constexpr u16 DPC_ERR_MAINSCAN_DUPLICATE = 34338;
inline constexpr u16 DPC_ERR_DRUM_DIAMETER = 34339;
inline constexpr u16 DPC_ERR_MAINSCAN_LENGTH = 34340;
inline constexpr u16 DPC_ERR_MAINSCAN_MULTIPLE = 34341;
inline constexpr u16 DPC_ERR_STROKE_MULTIPLE = 34342;
inline constexpr u16 DPC_ERR_UNKNOWN_COMMAND = 34343;
inline constexpr u16 DPC_ERR_STROKE_REPLICATION = 34344;
inline constexpr u16 DPC_ERR_RESERVED_1 = 34345;
inline constexpr u16 DPC_ERR_RESERVED_2 = 34346;
inline constexpr u16 DPC_ERR_IN_PROGRESS = 34350;
inline constexpr u16 DPC_ERR_NOT_IN_PROGRESS = 34351;
inline constexpr u16 DPC_ERR_MEMORY_TEST_UNDEFINED = 34352;
inline constexpr u16 DPC_ERR_MEMORY_TEST_FAILED = 34353;
inline constexpr u16 DPC_ERR_TOO_MUCH_DATA = 34354;
inline constexpr u16 DPC_ERR_TOO_LITTLE_DATA = 34355;
inline constexpr u16 DPC_ERR_CHANNEL_MISSING = 34356;
inline constexpr u16 DPC_ERR_PREEMPTED = 34357;
inline constexpr u16 DPC_ERR_PADDING_LIMIT = 34358;
inline constexpr u16 DPC_ERR_NO_FREE_REGION = 34359;
inline constexpr u16 DPC_ERR_NO_USED_REGION = 34360;

// ---- Messages on "DPC_CmdQ" -------------------------------------------------------------------

inline constexpr u16 DPC_MSG_TRANSFER_START = 1301;
inline constexpr u16 DPC_MSG_TPG_DONE = 1303;
inline constexpr u16 DPC_MSG_PADDING_DONE = 1304;
inline constexpr u16 DPC_MSG_TRANSFER_END = 1305;
inline constexpr u16 DPC_MSG_MEMORY_TEST = 1306;
inline constexpr u16 DPC_MSG_SCSI_UPDATE = 1307;
inline constexpr u16 DPC_MSG_DATA_END = 1308;
inline constexpr u16 DPC_MSG_SWATHS_DONE = 1309;

// Ticks the start and end calls wait for the task's answer.
inline constexpr s32 DPC_RESPONSE_TICKS = 600;

// ---- Records --------------------------------------------------------------------------------

#pragma pack(push, 1)
// The image transfer record: filled by the caller, copied by the task at
// every transfer start.
struct DPC_TransferRecord {
    u32 MainScanLength;
    u32 DataScanLines;
    u8 ImageByte;
    u8 unused1[3];
    u16 InputMainscanResolution;
    u16 InputSubscanResolution;
    u16 PixelsPerStroke;
    u16 LeadScanLines;
    u16 SubscanDuplicate;
    u16 MainscanDuplicate;
    u16 ExtraScanLines;
    u16 OverwritingLevel;
    u16 InputMode;
    s32 OrthoGeometryA;
    u8 unused2[8];
    s32 OrthoGeometryB;
    u8 OrthoDisable;
    float OrthoScaleA;
    float OrthoScaleB;
    u8 DatapathOption2;
    u8 DatapathOption3;
    u16 InputSource;
    float unused3[2];
    u16 unused4;
    u16 RegisterPreload;
    u8 InvertA;
    u8 InvertB;
    u8 RetraceTest;
    u16 RetraceDelay;
    u16 TspChannels;
    u16 OverwritingPattern;
    u32 OrthoParameterC;
    u32 LeadingNullScanLines;
    u8 MainScanCheckDisable;
    u32 PrePadScanLines;
    u32 PostPadScanLines;
    u8 unused5;
    u8 PrePadInvertSelect;
    u8 EndPadInvertSelect;
    u8 DatapathOption10;
    u8 DatapathOption11;
    u8 DatapathOption9;
    u8 NoOrthoPad;
    u32 BlankSkipParameter;
};
#pragma pack(pop)
static_assert(sizeof(DPC_TransferRecord) == 108, "the transfer record keeps its layout");

struct DPC_ImageMetrics {
    u32 prepadding;
    u32 leading_null;
    u32 image;
    u32 postpadding;
    u32 output_pixels_per_stroke;
    u32 scan_lines;
    u32 swaths;
};

// Called from "DPC_TASK" with the outcome of a transfer or a memory test.
using DpcCompletion = void (*)(u16 code);

// ---- API ---------------------------------------------------------------------------------------

// Start-up: `product_name` becomes the product field of the SCSI inquiry
// answer.
void DPC_Initialize(const char* product_name);
u16 DPC_VersionGet(u16* major, u16* minor);
// Starts a transfer; waits up to 600 ticks for the task's answer.
u16 DPC_TransferStart(const DPC_TransferRecord* record, u16 test_pattern, u8 source,
                      DpcCompletion completion, u32* swath_total);
u16 DPC_TransferEnd();
u16 DPC_MemoryTestStart(u16 test, DpcCompletion completion, u16 iterations);
u16 DPC_ImageMetricsCompute(const DPC_TransferRecord* record, DPC_ImageMetrics* metrics);
u16 DPC_BytesTransferredGet(u8 tsp, u32* bytes);
u16 DPC_ScsiBytesGet(u32* bytes);
u16 DPC_ScsiBlockModeSet(u8 on);

// Test patterns.
u16 DPC_TestPatternEntryGet(u16 index, u16* id, const char** title);
void DPC_TestPatternsList();
u16 DPC_TestPatternSetup(u32 requester, u16 pattern, u16 pixels_per_stroke, u16 mainscan_dpi,
                         u16 subscan_dpi);

// Blank regions and skipped swaths.
u16 DPC_BlankRegionAdd(u32 start, u32 length);
u16 DPC_BlankRegionLengthSet(u32 length);
u16 DPC_BlankRegionHeadGet(u32* start, u32* length);
u8 DPC_BlankRegionDoneGet();
u16 DPC_BlankRegionRemove();
bool DPC_BlankRegionGet(u16 n, u32* start, u32* length, u8* done);
void DPC_SwathCountAdvance(u32 n, bool last);
u16 DPC_BlankSkipUpdate(u32 swath, u32 parameter, u32* skip_count);
