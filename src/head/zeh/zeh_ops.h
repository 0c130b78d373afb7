// The head API's operations: one table from which every layer is declared
// and generated.
//
//   ZEHAPI_<Op>  the entry point other subsystems call;
//   ZEH_<Op>     the traced layer: one line at VBS id 0xF071, then forwards;
//   EHIAPI_<Op>  the forwarding layer into the head interface core;
//   EHICORE_<Op> the core: state check and routing to the simulated head or a
//                head protocol.
//
// Asynchronous operations return 0 when the request was queued; the
// completion is then called exactly once, later, from a head interface task,
// with (status, user, results). A status other than 0 means no completion.
// Records passed to a completion are valid only during the call.
#pragma once

#include "host/types.h"

// ---- Enumerations ------------------------------------------------------------------------------

inline constexpr u32 ZEH_MODE_BINARY = 0;
// Each group below counts up from 0 without gaps, apart from the head type's 254 and 255. Each
// indexes a names array in zeh_names.cpp in the same order, so inserting or renumbering a value
// means moving its name there too. Mode values are what HeadMode takes and traces through
// ZEH_MODE_NAMES.
inline constexpr u32 ZEH_MODE_RECOVER = 1;
inline constexpr u32 ZEH_MODE_PROGRAM = 2;
inline constexpr u32 ZEH_MODE_SIMULATE = 3;
inline constexpr u32 ZEH_MODE_DISABLE = 4;

// States have their own numbering apart from modes. Program is mode 2 but state 4, and Simulate is
// mode 3 but state 5. A state must be printed with ZEH_STATE_NAMES, not the mode table.
inline constexpr u32 ZEH_STATE_OFFLINE = 0;
inline constexpr u32 ZEH_STATE_INITIALIZE = 1;
inline constexpr u32 ZEH_STATE_ONLINE = 2;
inline constexpr u32 ZEH_STATE_FAILURE = 3;
inline constexpr u32 ZEH_STATE_PROGRAM = 4;
inline constexpr u32 ZEH_STATE_SIMULATE = 5;
inline constexpr u32 ZEH_STATE_DISABLE = 6;

// Types 0-3 index the type names. The HeadMode trace prints its type through ZEH_HeadTypeName.
inline constexpr u32 ZEH_TYPE_CALVEX_10 = 0;
inline constexpr u32 ZEH_TYPE_CALVEX_17X = 1;
inline constexpr u32 ZEH_TYPE_ADX = 2;
inline constexpr u32 ZEH_TYPE_CALVEX_2 = 3;
inline constexpr u32 ZEH_TYPE_UNKNOWN = 254;
inline constexpr u32 ZEH_TYPE_NOT_APPLICABLE = 255;

inline constexpr u32 ZEH_HCOMMAND_STANDBY = 0;

inline constexpr u32 ZEH_PLOT_INIT = 0;
inline constexpr u32 ZEH_PLOT_START = 1;
inline constexpr u32 ZEH_PLOT_PAUSE = 2;
inline constexpr u32 ZEH_PLOT_RESTART = 3;
inline constexpr u32 ZEH_PLOT_STOP = 4;
inline constexpr u32 ZEH_PLOT_ABORT = 5;

// WriteLaserMode takes these modes. ZEH_WLSTATE_ below is a separate group that also uses 0-3, so
// each group must be named with its own table.
inline constexpr u32 ZEH_LASER_ON = 0;
inline constexpr u32 ZEH_LASER_IDLE = 1;
inline constexpr u32 ZEH_LASER_STANDBY = 2;
inline constexpr u32 ZEH_LASER_OFF = 3;

// FocusMode takes these values. The four startup sequences continue this numbering at 6-9 instead
// of forming a group of their own, which is why the focus names table has ten entries.
inline constexpr u32 ZEH_FOCUS_INIT = 0;
inline constexpr u32 ZEH_FOCUS_LEARN = 1;
inline constexpr u32 ZEH_FOCUS_ADJUST = 2;
inline constexpr u32 ZEH_FOCUS_HOLD = 3;
inline constexpr u32 ZEH_FOCUS_ON = 4;
inline constexpr u32 ZEH_FOCUS_OFF = 5;
inline constexpr u32 ZEH_FOCUS_STARTUP_SEQ0 = 6;
inline constexpr u32 ZEH_FOCUS_STARTUP_SEQ1 = 7;
inline constexpr u32 ZEH_FOCUS_STARTUP_SEQ2 = 8;
inline constexpr u32 ZEH_FOCUS_STARTUP_SEQ3 = 9;

// FocusLaserMode takes this on/off pair, traced through ZEH_FOCUS_LASER_NAMES.
inline constexpr u32 ZEH_FOCUS_LASER_ON = 0;
inline constexpr u32 ZEH_FOCUS_LASER_OFF = 1;

// EdgeMode takes these values. Off is 2, not 1 as in the two-value on/off groups.
inline constexpr u32 ZEH_EDGE_STANDARD = 0;
inline constexpr u32 ZEH_EDGE_FEATURELESS = 1;
inline constexpr u32 ZEH_EDGE_OFF = 2;

// RedirectMode takes these values; Pass is 1, between Enable and Disable.
inline constexpr u32 ZEH_REDIRECT_ENABLE = 0;
inline constexpr u32 ZEH_REDIRECT_PASS = 1;
inline constexpr u32 ZEH_REDIRECT_DISABLE = 2;

// Shutter type and shutter control are separate groups that both use 0 and 1. ShutterControl takes
// one of each, type first and then control. Both are u32, so swapping the two arguments still
// compiles.
inline constexpr u32 ZEH_SHUTTER_INTERNAL = 0;
inline constexpr u32 ZEH_SHUTTER_EXTERNAL = 1;
inline constexpr u32 ZEH_SHUTTER_OPEN = 0;
inline constexpr u32 ZEH_SHUTTER_CLOSE = 1;

// TestDataMode takes these values. Enable is 0, so a zero mode enables.
inline constexpr u32 ZEH_DATA_ENABLE = 0;
inline constexpr u32 ZEH_DATA_DISABLE = 1;

// SetupHeadPosition takes these values, traced through ZEH_POSITION_MODE_NAMES.
inline constexpr u32 ZEH_POSITION_AUTOMATIC = 0;
inline constexpr u32 ZEH_POSITION_MANUAL_ON = 1;
inline constexpr u32 ZEH_POSITION_MANUAL_OFF = 2;
inline constexpr u32 ZEH_POSITION_INSTALL_ON = 3;
inline constexpr u32 ZEH_POSITION_INSTALL_OFF = 4;

// These are the values of WriteLaserInfoRecord::state. Power and Current also set the unit of that
// record's setpoint.
inline constexpr u32 ZEH_WLSTATE_POWER = 0;
inline constexpr u32 ZEH_WLSTATE_CURRENT = 1;
inline constexpr u32 ZEH_WLSTATE_DISABLED = 2;
inline constexpr u32 ZEH_WLSTATE_OFF = 3;

// Head system parameters (ids 0-39).
inline constexpr u32 ZEH_PARAM_STROKE_WIDTH = 0;
// Each id indexes ZEHNAMES_PARAMETER, whose row gives the name and the byte width that
// ZEH_ParameterName and ZEH_ParameterWidth report.
inline constexpr u32 ZEH_PARAM_STROKE_OFFSET = 1;
inline constexpr u32 ZEH_PARAM_IMAGE_DPI = 2;
inline constexpr u32 ZEH_PARAM_MEDIA_THICKNESS = 3;
// Widths do not follow id order: ids 4-8, 20-23, 30, 36, 37 and 39 are 4 bytes wide, and every
// other id is 2 bytes.
inline constexpr u32 ZEH_PARAM_DRUM_DIAMETER = 4;
inline constexpr u32 ZEH_PARAM_DRUM_SPEED = 5;
inline constexpr u32 ZEH_PARAM_LASER_POWER = 6;
inline constexpr u32 ZEH_PARAM_SURFACE_VELOCITY = 7;
inline constexpr u32 ZEH_PARAM_SENSITIVITY = 8;
inline constexpr u32 ZEH_PARAM_SENSITIVITY_ADJUST = 9;
inline constexpr u32 ZEH_PARAM_SURFACE_REFLECTIVITY = 10;
inline constexpr u32 ZEH_PARAM_SURFACE_DEPTH = 11;
inline constexpr u32 ZEH_PARAM_OVERLAP_FLAG = 12;
inline constexpr u32 ZEH_PARAM_ORTHOG_FLAG = 13;
inline constexpr u32 ZEH_PARAM_INVERT_FLAG = 14;
inline constexpr u32 ZEH_PARAM_SUBSCAN_DUPLICATE = 15;
inline constexpr u32 ZEH_PARAM_TRAILING_FLAG = 16;
inline constexpr u32 ZEH_PARAM_SWATHS_TO_LEARN = 17;
inline constexpr u32 ZEH_PARAM_TOTAL_SWATHS = 18;
inline constexpr u32 ZEH_PARAM_SWATHS_TO_HOLD = 19;
inline constexpr u32 ZEH_PARAM_SCLK_REVOLUTION = 20;
inline constexpr u32 ZEH_PARAM_SCLK_START = 21;
inline constexpr u32 ZEH_PARAM_SCLK_LENGTH = 22;
inline constexpr u32 ZEH_PARAM_SCLK_IMAGE = 23;
inline constexpr u32 ZEH_PARAM_LEC_SHADOW = 24;
inline constexpr u32 ZEH_PARAM_TEC_SHADOW = 25;
inline constexpr u32 ZEH_PARAM_WRITE_LASER_TIMEOUT = 26;
inline constexpr u32 ZEH_PARAM_STROKE_CAL_TIMEOUT = 27;
inline constexpr u32 ZEH_PARAM_FOCUS_TIMEOUT = 28;
inline constexpr u32 ZEH_PARAM_LENS_POSITION = 29;
inline constexpr u32 ZEH_PARAM_SUBSCAN_SHIFT_ADJUST = 30;
inline constexpr u32 ZEH_PARAM_LASER_READY_TIME = 31;
inline constexpr u32 ZEH_PARAM_BALANCE_READY_TIME = 32;
inline constexpr u32 ZEH_PARAM_WRITE_LASER_ENABLE = 33;
inline constexpr u32 ZEH_PARAM_FOCUS_LEARN_ENABLE = 34;
inline constexpr u32 ZEH_PARAM_BIDIRECTIONAL_FLAG = 35;
inline constexpr u32 ZEH_PARAM_SEAM_OFFSET = 36;
inline constexpr u32 ZEH_PARAM_SEAM_WIDTH = 37;
inline constexpr u32 ZEH_PARAM_VELOCITY_POWER_CURVE = 38;
inline constexpr u32 ZEH_PARAM_CARRIAGE_SPEED = 39;
// This is one past the last id. zeh_names.cpp checks its parameter table's length against it, and
// the name and width lookups treat any id at or above it as unknown.
inline constexpr u32 ZEH_PARAM_COUNT = 40;

// A media specifier holds 2 to 127 characters; HDM slots are 0-15.
inline constexpr u16 ZEH_SPECIFIER_MIN = 2;
inline constexpr u16 ZEH_SPECIFIER_MAX = 127;
// Slot numbers run 0 to 15, so this is a count and a valid slot is below it. The media slot
// operations take the slot as a u8, which can hold values past 15.
inline constexpr u8 ZEH_HDM_SLOTS = 16;
// A registration pattern holds at most 15 pixel words.
inline constexpr u8 ZEH_REGISTRATION_WORDS = 15;

// ---- Records -----------------------------------------------------------------------------------

#pragma pack(push, 1)
struct HeadInfoRecord {
    // Because the record is packed, its offsets are fixed: head_type 0, firmware_build 4, the
    // three version words 8, 10 and 12, serial_number 14, model 24, media_block_size 28 and rest
    // 32.
    u32 head_type;
    u32 firmware_build; // 0 Engineering, 1 Alpha, 2 Beta, 3 Release
    u16 firmware_major;
    u16 firmware_minor;
    // By that rule, revision 2 shows as 'c'.
    u16 firmware_revision; // 0 none; n shows as the letter 'a' + n
    // These are ten raw bytes, and the type reserves no room for a terminator, so read the field
    // with a length bound of 10.
    char serial_number[10];
    // ZEH_MODEL_NAMES gives these names.
    u32 model; // 0 Standard, 1 Entry
    u32 media_block_size;
    u8 rest[28];
};
// 4 + 4 + 2 + 2 + 2 + 10 + 4 + 4 + 28 = 60. Every field falls on its natural alignment, so the
// check catches any edit that changes the size.
static_assert(sizeof(HeadInfoRecord) == 60);

struct HeadEnvironmentRecord {
    // For example, 25500 means 25.5 degrees Celsius.
    u32 cold_plate_temperature; // thousandths of a degree Celsius
    u8 rest[28];
};
// 4 + 28 = 32.
static_assert(sizeof(HeadEnvironmentRecord) == 32);

struct WriteLaserInfoRecord {
    u32 state;    // ZEH_WLSTATE_...
    // For example, 1500 means 1.5 W in the Power state and 1.5 A in the Current state.
    u32 setpoint; // thousandths of a watt (Power) or an ampere (Current)
    u32 actual;
    u8 rest[32];
};
// 4 + 4 + 4 + 32 = 44.
static_assert(sizeof(WriteLaserInfoRecord) == 44);

// Packing matters here. The offsets are over_media 0, edges 1, delta_time 3, reserved 7 to 35,
// word_36 at 36 and word_38 at 38, matching the numbers in those names. Without pack(1), edges
// would move to offset 2 and delta_time to 4.
struct EdgeInfoRecord {
    u8 over_media;
    // edges and delta_time sit at odd offsets, so read them by value: a pointer or reference to a
    // packed member may be misaligned.
    u16 edges;
    // As a signed count of microseconds it spans about plus or minus 35.8 minutes (2^31
    // microseconds is about 2147 s).
    s32 delta_time; // microseconds
    u8 reserved[29];
    u16 word_36;
    u16 word_38;
};
// 1 + 2 + 4 + 29 + 2 + 2 = 40.
static_assert(sizeof(EdgeInfoRecord) == 40);
#pragma pack(pop)

// ---- Completions and handlers ------------------------------------------------------------------

using ZehDone = void (*)(u16 status, uword user);
using ZehHeadEnvironmentDone = void (*)(u16 status, uword user, const HeadEnvironmentRecord* info);
using ZehHeadInfoDone = void (*)(u16 status, uword user, const HeadInfoRecord* info);
using ZehWriteLaserInfoDone = void (*)(u16 status, uword user, const WriteLaserInfoRecord* info);
using ZehEdgeInfoDone = void (*)(u16 status, uword user, const EdgeInfoRecord* info);
// One flag: stroke calibration required, media data block update required.
using ZehFlagDone = void (*)(u16 status, uword user, u8 flag);
// One u16 value: reflectivity in thousandths, data CRC.
using ZehValueDone = void (*)(u16 status, uword user, u16 value);
using ZehMediaBlockDone = void (*)(u16 status, uword user, const char* specifier, const u8* data,
                                   u16 length);
using ZehParameterReadDone = void (*)(u16 status, uword user, u32 id, const void* value, u16 size);
using ZehPropertyReadDone = void (*)(u16 status, uword user, u32 id, u16 index, const char* value);
using ZehTestDataStateDone = void (*)(u16 status, uword user, u32 state, u16 faults, u16 overflows,
                                      u16 collisions);
using ZehHeadPositionDone = void (*)(u16 status, uword user, u32 state, s16 sum, s16 difference,
                                     s16 error);

using ZehHeadHandler = void (*)(u32 mode, u32 state, u32 type);
using ZehFaultHandler = void (*)(u16 code, u8 fatal);
using ZehSafetyLoopHandler = void (*)(u8 ok);
using ZehRedirectTextHandler = void (*)(const char* text, u16 length);
using ZehRedirectEventHandler = void (*)(u8 event);

// ---- Value names -------------------------------------------------------------------------------
// The names the traced layer and the console print for the enumerations.

struct ZehNames {
    // This points at the first element of a names array. The tables defined in zeh_names.cpp point
    // at static arrays, so the names they return stay valid for the life of the program.
    const char* const* names;
    u32 count;
};

// Each table is defined in zeh_names.cpp, with its count taken from its array's length.
extern const ZehNames ZEH_MODE_NAMES;
extern const ZehNames ZEH_STATE_NAMES;
extern const ZehNames ZEH_HEAD_COMMAND_NAMES;
extern const ZehNames ZEH_PLOT_COMMAND_NAMES;
extern const ZehNames ZEH_LASER_MODE_NAMES;
extern const ZehNames ZEH_FOCUS_MODE_NAMES;
extern const ZehNames ZEH_FOCUS_LASER_NAMES;
extern const ZehNames ZEH_EDGE_MODE_NAMES;
extern const ZehNames ZEH_REDIRECT_MODE_NAMES;
// Shutter type and shutter control share the values 0 and 1, but each has its own names.
extern const ZehNames ZEH_SHUTTER_TYPE_NAMES;
extern const ZehNames ZEH_SHUTTER_CONTROL_NAMES;
extern const ZehNames ZEH_DATA_MODE_NAMES;
extern const ZehNames ZEH_POSITION_MODE_NAMES;
// These name the ZEH_WLSTATE_ values held in WriteLaserInfoRecord::state.
extern const ZehNames ZEH_WLSTATE_NAMES;
// These name HeadInfoRecord::firmware_build, from 0 Engineering to 3 Release.
extern const ZehNames ZEH_BUILD_NAMES;
// These name HeadInfoRecord::model.
extern const ZehNames ZEH_MODEL_NAMES;
// These two tables hold three and five names, and no constants in this header number them.
extern const ZehNames ZEH_DATA_STATE_NAMES;
extern const ZehNames ZEH_POSITION_STATE_NAMES;

// The value's name, "???" outside the table.
const char* ZEH_NameGet(const ZehNames& table, u32 value);
// Head types 0-3 by name, 254 "Unknown", 255 "Not Applicable", else "???".
const char* ZEH_HeadTypeName(u32 type);
// The head system parameter's name, "???" above 39.
const char* ZEH_ParameterName(u32 id);
// The width of a head system parameter in bytes: 4 or 2 (0 above 39).
u16 ZEH_ParameterWidth(u32 id);

// Helpers of the traced layer's lines.
template <class F> unsigned long ZEH_AddressOf(F handler) {
    // The handler rows print with %08lx, which expects an unsigned long, so the value is cast to
    // match. The 08 pads to at least eight hex digits, and wider addresses print in full.
    return static_cast<unsigned long>(uword_of(handler));
}
// Passing a null pointer to %s is undefined in standard printf.
inline const char* ZEH_TextOf(const char* text) {
    // A null specifier therefore traces as an empty pair of quotes: MediaQuery(nullptr, ...)
    // prints MediaSpecifier = "".
    return text != nullptr ? text : "";
}

// ---- The operation table -----------------------------------------------------------------------
// X(result, Op, next, core, (parameters), (arguments), (trace))
//   next: the layer ZEH_<Op> forwards to (EHIAPI_, or EHICORE_ for the three
//         operations that go to the core directly);
//   core: what EHIAPI_<Op> calls (EHICORE_, or EHI_ for the media specifier
//         builder of the core's media utilities);
//   trace: the format and values of the traced layer's line, (nullptr) for
//         the operations that print none.

// clang-format off
#define ZEH_OPERATIONS(X) \
    X(void, CommunicationPort, EHIAPI_, EHICORE_, (u16 port), (port), ("ZEH_CommunicationPort( ): Port = %u\n", static_cast<unsigned>(port))) \
    X(u16, HeadMode, EHIAPI_, EHICORE_, (u32 mode, u32 type), (mode, type), ("ZEH_HeadMode( ): HeadMode = %s, HeadType = %s\n", ZEH_NameGet(ZEH_MODE_NAMES, mode), type == ZEH_TYPE_UNKNOWN ? "???" : ZEH_HeadTypeName(type))) \
    X(u16, HeadState, EHIAPI_, EHICORE_, (u32* mode, u32* state, u32* type, u16* protocol), (mode, state, type, protocol), (nullptr)) \
    X(u16, HeadCompatible, EHICORE_, EHICORE_, (), (), ("ZEH_HeadCompatible( )\n")) \
    X(u16, HeadHandler, EHIAPI_, EHICORE_, (ZehHeadHandler handler), (handler), ("ZEH_HeadHandler( ): HeadHandler = %08lxh\n", ZEH_AddressOf(handler))) \
    X(u16, FaultHandler, EHIAPI_, EHICORE_, (ZehFaultHandler handler), (handler), ("ZEH_FaultHandler( ): FaultHandler = %08lxh\n", ZEH_AddressOf(handler))) \
    X(u16, SafetyLoopHandler, EHIAPI_, EHICORE_, (ZehSafetyLoopHandler handler), (handler), ("ZEH_SafetyLoopHandler( ): SafetyLoopHandler = %08lxh\n", ZEH_AddressOf(handler))) \
    X(u16, RedirectHandler, EHIAPI_, EHICORE_, (ZehRedirectTextHandler handler), (handler), ("ZEH_RedirectHandler( ): RedirectHandler = %08lxh\n", ZEH_AddressOf(handler))) \
    X(u16, RedirectEvent, EHIAPI_, EHICORE_, (ZehRedirectEventHandler handler), (handler), ("ZEH_RedirectEvent( ): RedirectEvent = %08lxh\n", ZEH_AddressOf(handler))) \
    X(u16, ParameterLock, EHICORE_, EHICORE_, (), (), ("ZEH_ParameterLock( )\n")) \
    X(u16, ParameterUnlock, EHICORE_, EHICORE_, (), (), ("ZEH_ParameterUnlock( )\n")) \
    X(u16, MediaSpecifierMake, EHIAPI_, EHI_, (char* text, u16 size, const char* name, const char* colour, u8 image_mode), (text, size, name, colour, image_mode), ("ZEH_MediaSpecifierMake( )\n")) \
    X(u16, HeadCommand, EHIAPI_, EHICORE_, (u32 command, uword user, ZehDone done), (command, user, done), ("ZEH_HeadCommand( ): HeadCommand = %s\n", ZEH_NameGet(ZEH_HEAD_COMMAND_NAMES, command))) \
    X(u16, HeadEnvironment, EHIAPI_, EHICORE_, (uword user, ZehHeadEnvironmentDone done), (user, done), ("ZEH_HeadEnvironment( )\n")) \
    X(u16, HeadInfo, EHIAPI_, EHICORE_, (uword user, ZehHeadInfoDone done), (user, done), ("ZEH_HeadInfo( )\n")) \
    X(u16, PlotCommand, EHIAPI_, EHICORE_, (u32 command, uword user, ZehDone done), (command, user, done), ("ZEH_PlotCommand( ): PlotCommand = %s\n", ZEH_NameGet(ZEH_PLOT_COMMAND_NAMES, command))) \
    X(u16, SwathAdjustment, EHIAPI_, EHICORE_, (u16 skipped, uword user, ZehDone done), (skipped, user, done), ("ZEH_SwathAdjustment( )\n")) \
    X(u16, WriteLaserMode, EHIAPI_, EHICORE_, (u32 mode, uword user, ZehDone done), (mode, user, done), ("ZEH_WriteLaserMode( ): LaserMode = %s\n", ZEH_NameGet(ZEH_LASER_MODE_NAMES, mode))) \
    X(u16, WriteLaserState, EHIAPI_, EHICORE_, (uword user, ZehDone done), (user, done), ("ZEH_WriteLaserState( )\n")) \
    X(u16, WriteLaserInfo, EHIAPI_, EHICORE_, (uword user, ZehWriteLaserInfoDone done), (user, done), ("ZEH_WriteLaserInfo( )\n")) \
    X(u16, StrokeCalInitiate, EHIAPI_, EHICORE_, (uword user, ZehDone done), (user, done), ("ZEH_StrokeCalInitiate( )\n")) \
    X(u16, StrokeCalState, EHIAPI_, EHICORE_, (uword user, ZehDone done), (user, done), ("ZEH_StrokeCalState( )\n")) \
    X(u16, StrokeCalRequired, EHIAPI_, EHICORE_, (uword user, ZehFlagDone done), (user, done), ("ZEH_StrokeCalRequired( )\n")) \
    X(u16, FocusCalReflect, EHIAPI_, EHICORE_, (uword user, ZehValueDone done), (user, done), ("ZEH_FocusCalReflect( )\n")) \
    X(u16, FocusMode, EHIAPI_, EHICORE_, (u32 mode, uword user, ZehDone done), (mode, user, done), ("ZEH_FocusMode( ): FocusMode = %s\n", ZEH_NameGet(ZEH_FOCUS_MODE_NAMES, mode))) \
    X(u16, FocusLaserMode, EHIAPI_, EHICORE_, (u32 mode, uword user, ZehDone done), (mode, user, done), ("ZEH_FocusLaserMode( ): FocusLaserMode = %s\n", ZEH_NameGet(ZEH_FOCUS_LASER_NAMES, mode))) \
    X(u16, FocusState, EHIAPI_, EHICORE_, (uword user, ZehDone done), (user, done), ("ZEH_FocusState( )\n")) \
    X(u16, EdgeMode, EHIAPI_, EHICORE_, (u32 mode, uword user, ZehDone done), (mode, user, done), ("ZEH_EdgeMode( ): EdgeMode = %s\n", ZEH_NameGet(ZEH_EDGE_MODE_NAMES, mode))) \
    X(u16, EdgeReset, EHIAPI_, EHICORE_, (uword user, ZehDone done), (user, done), ("ZEH_EdgeReset( )\n")) \
    X(u16, EdgeInfo, EHIAPI_, EHICORE_, (uword user, ZehEdgeInfoDone done), (user, done), ("ZEH_EdgeInfo( )\n")) \
    X(u16, RegistrationMode, EHIAPI_, EHICORE_, (u8 mode, u8 bits, const u16* pixels, uword user, ZehDone done), (mode, bits, pixels, user, done), ("ZEH_RegistrationMode( )\n")) \
    X(u16, RedirectMode, EHIAPI_, EHICORE_, (u32 mode, uword user, ZehDone done), (mode, user, done), ("ZEH_RedirectMode( ): RedirectMode = %s\n", ZEH_NameGet(ZEH_REDIRECT_MODE_NAMES, mode))) \
    X(u16, RedirectReceive, EHIAPI_, EHICORE_, (const char* text, u16 length, uword user, ZehDone done), (text, length, user, done), ("ZEH_RedirectReceive( ): DataLength = %u\n", static_cast<unsigned>(length))) \
    X(u16, ShutterControl, EHIAPI_, EHICORE_, (u32 type, u32 control, uword user, ZehDone done), (type, control, user, done), ("ZEH_ShutterControl( ): ShutterType = %s, ShutterControl = %s\n", ZEH_NameGet(ZEH_SHUTTER_TYPE_NAMES, type), ZEH_NameGet(ZEH_SHUTTER_CONTROL_NAMES, control))) \
    X(u16, FaultState, EHIAPI_, EHICORE_, (uword user, ZehDone done), (user, done), ("ZEH_FaultState( )\n")) \
    X(u16, MediaQuery, EHIAPI_, EHICORE_, (const char* specifier, uword user, ZehDone done), (specifier, user, done), ("ZEH_MediaQuery( ): MediaSpecifier = \"%s\"\n", ZEH_TextOf(specifier))) \
    X(u16, MediaSet, EHIAPI_, EHICORE_, (const char* specifier, uword user, ZehDone done), (specifier, user, done), ("ZEH_MediaSet( ): MediaSpecifier = \"%s\"\n", ZEH_TextOf(specifier))) \
    X(u16, MediaSlotSet, EHIAPI_, EHICORE_, (u8 slot, const char* specifier, uword user, ZehDone done), (slot, specifier, user, done), ("ZEH_MediaSlotSet( ): SlotNumber = %lu, MediaSpecifier = \"%s\"\n", static_cast<unsigned long>(slot), ZEH_TextOf(specifier))) \
    X(u16, MediaDataBlockRead, EHIAPI_, EHICORE_, (u8 slot, uword user, ZehMediaBlockDone done), (slot, user, done), ("ZEH_MediaDataBlockRead( ): SlotNumber = %lu\n", static_cast<unsigned long>(slot))) \
    X(u16, MediaDataBlockWrite, EHIAPI_, EHICORE_, (u8 slot, const char* specifier, const u8* data, u16 length, uword user, ZehDone done), (slot, specifier, data, length, user, done), ("ZEH_MediaDataBlockWrite( ): SlotNumber = %lu, MediaSpecifier = \"%s\"\n", static_cast<unsigned long>(slot), ZEH_TextOf(specifier))) \
    X(u16, MediaDataBlockUpdateRequired, EHIAPI_, EHICORE_, (u8 slot, uword user, ZehFlagDone done), (slot, user, done), ("ZEH_MediaDataBlockUpdateRequired( ): SlotNumber = %lu\n", static_cast<unsigned long>(slot))) \
    X(u16, ParameterWrite, EHIAPI_, EHICORE_, (u32 id, const void* value, u16 size, uword user, ZehDone done), (id, value, size, user, done), ("ZEH_ParameterWrite( ): SystemParameter = %s\n", ZEH_ParameterName(id))) \
    X(u16, ParameterRead, EHIAPI_, EHICORE_, (u32 id, void* value, u16 size, uword user, ZehParameterReadDone done), (id, value, size, user, done), ("ZEH_ParameterRead( ): SystemParameter = %s\n", ZEH_ParameterName(id))) \
    X(u16, ParameterConfig, EHIAPI_, EHICORE_, (uword user, ZehDone done), (user, done), ("ZEH_ParameterConfig( )\n")) \
    X(u16, PropertyRead, EHIAPI_, EHICORE_, (u32 id, u16 index, char* buffer, u16 size, uword user, ZehPropertyReadDone done), (id, index, buffer, size, user, done), (nullptr)) \
    X(u16, PropertyWrite, EHIAPI_, EHICORE_, (u32 id, u16 index, const char* text, u16 length, uword user, ZehDone done), (id, index, text, length, user, done), (nullptr)) \
    X(u16, TestDataMode, EHIAPI_, EHICORE_, (u32 mode, uword user, ZehDone done), (mode, user, done), ("ZEH_TestDataMode( ): DataMode = %s\n", ZEH_NameGet(ZEH_DATA_MODE_NAMES, mode))) \
    X(u16, TestDataState, EHIAPI_, EHICORE_, (uword user, ZehTestDataStateDone done), (user, done), ("ZEH_TestDataState( )\n")) \
    X(u16, TestDataReset, EHIAPI_, EHICORE_, (uword user, ZehDone done), (user, done), ("ZEH_TestDataReset( )\n")) \
    X(u16, TestCRCState, EHIAPI_, EHICORE_, (uword user, ZehValueDone done), (user, done), ("ZEH_TestCRCState( )\n")) \
    X(u16, TestCRCReset, EHIAPI_, EHICORE_, (u8 mask, uword user, ZehDone done), (mask, user, done), ("ZEH_TestCRCReset( ): DataMask = %02xh\n", static_cast<unsigned>(mask))) \
    X(u16, SetupHeadPosition, EHIAPI_, EHICORE_, (u32 mode, uword user, ZehHeadPositionDone done), (mode, user, done), ("ZEH_SetupHeadPosition( ): PositionMode = %s\n", ZEH_NameGet(ZEH_POSITION_MODE_NAMES, mode))) \
    X(u16, LogPlot, EHIAPI_, EHICORE_, (uword user, ZehDone done), (user, done), ("ZEH_LogPlot( )\n")) \
    X(u16, LogFailedPlot, EHIAPI_, EHICORE_, (uword user, ZehDone done), (user, done), ("ZEH_LogFailedPlot( )\n")) \
    X(u16, LogRetrace, EHIAPI_, EHICORE_, (uword user, ZehDone done), (user, done), ("ZEHCORE_LogRetrace( )\n")) \
    X(u16, LogEdgeDetect, EHIAPI_, EHICORE_, (uword user, ZehDone done), (user, done), ("ZEH_LogEdgeDetect( )\n")) \
    X(u16, LogFailedEdgeDetect, EHIAPI_, EHICORE_, (uword user, ZehDone done), (user, done), ("ZEH_LogFailedEdgeDetect( )\n"))
// clang-format on

inline constexpr u32 ZEH_OPERATION_COUNT = 57;

// The prototypes of every layer. EHI_MediaSpecifierMake (the core's media
// specifier builder) is defined beside the forwarding layer.
#define ZEH_DECLARE(result, op, next, core, params, args, trace)                                   \
    result ZEHAPI_##op params;                                                                     \
    result ZEH_##op params;                                                                        \
    result EHIAPI_##op params;                                                                     \
    result core##op params;
// Each row expands to four prototypes that share the row's parameter list: ZEHAPI_, ZEH_, EHIAPI_
// and the core column's prefix. So HeadCompatible declares EHICORE_HeadCompatible, and
// MediaSpecifierMake declares EHI_MediaSpecifierMake. This expansion ignores the next, args and
// trace columns. A row added to ZEH_OPERATIONS is declared in every layer at once, and the count
// check below fails until ZEH_OPERATION_COUNT is raised to match.
ZEH_OPERATIONS(ZEH_DECLARE)
#undef ZEH_DECLARE

#define ZEH_COUNT_ONE(result, op, next, core, params, args, trace) +1
static_assert(0 ZEH_OPERATIONS(ZEH_COUNT_ONE) == ZEH_OPERATION_COUNT);
#undef ZEH_COUNT_ONE
