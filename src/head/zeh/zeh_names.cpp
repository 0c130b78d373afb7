// The names of the head API's values, as the traced layer and the console
// print them.

#include "head/zeh/zeh.h"

namespace {

// clang-format off
constexpr const char* ZEHNAMES_MODE[] = {"Binary", "Recover", "Program", "Simulate", "Disable"};
constexpr const char* ZEHNAMES_STATE[] = {"Offline", "Initialize", "Online", "Failure", "Program", "Simulate", "Disable"};
// Head types 0-3 are indexes here, while 254 and 255 lie past the end and are matched in
// ZEH_HeadTypeName. This array has no exported ZehNames; callers reach it only through that
// function.
constexpr const char* ZEHNAMES_TYPE[] = {"Calvex 1.0", "Calvex 1.7x", "Adx", "Calvex 2"};
constexpr const char* ZEHNAMES_HEAD_COMMAND[] = {"Standby"};
constexpr const char* ZEHNAMES_PLOT_COMMAND[] = {"Init", "Start", "Pause", "Restart", "Stop", "Abort"};
constexpr const char* ZEHNAMES_LASER_MODE[] = {"On", "Idle", "Standby", "Off"};
// Ten entries: the startup sequence modes 6-9 print as Sequence 0 to Sequence 3.
constexpr const char* ZEHNAMES_FOCUS_MODE[] = {"Init", "Learn", "Adjust", "Hold", "On", "Off", "Sequence 0", "Sequence 1", "Sequence 2", "Sequence 3"};
constexpr const char* ZEHNAMES_FOCUS_LASER[] = {"On", "Off"};
constexpr const char* ZEHNAMES_EDGE_MODE[] = {"Standard", "Featureless", "Off"};
constexpr const char* ZEHNAMES_REDIRECT_MODE[] = {"Enable", "Pass", "Disable"};
// Internal and Open are both 0, and External and Close both 1. The two shutter arguments are named
// through separate tables.
constexpr const char* ZEHNAMES_SHUTTER_TYPE[] = {"Internal", "External"};
constexpr const char* ZEHNAMES_SHUTTER_CONTROL[] = {"Open", "Close"};
constexpr const char* ZEHNAMES_DATA_MODE[] = {"Enable", "Disable"};
constexpr const char* ZEHNAMES_POSITION_MODE[] = {"Automatic", "Manual On", "Manual Off", "Install On", "Install Off"};
constexpr const char* ZEHNAMES_WLSTATE[] = {"Power", "Current", "Disabled", "Off"};
constexpr const char* ZEHNAMES_BUILD[] = {"Engineering", "Alpha", "Beta", "Release"};
constexpr const char* ZEHNAMES_MODEL[] = {"Standard", "Entry"};
constexpr const char* ZEHNAMES_DATA_STATE[] = {"Active", "Fault", "Cable"};
constexpr const char* ZEHNAMES_POSITION_STATE[] = {"Reserved", "Out of Range", "Saturation", "Within Range", "Good Range"};

// The head system parameters in id order: name and width in bytes.
struct ZehParameter {
    const char* name;
    // Every row uses 2 or 4; ZEH_ParameterWidth returns it unchanged.
    u16 width;
};
// Row i describes parameter id i, so rows must follow the ZEH_PARAM_ constants. The static_assert
// below checks the row count against ZEH_PARAM_COUNT, not the order.
constexpr ZehParameter ZEHNAMES_PARAMETER[] = {
    {"Stroke Width", 2},
    {"Stroke Offset", 2},
    {"Image DPI", 2},
    {"Media Thickness", 2},
    {"Drum Diameter", 4},
    {"Drum Speed", 4},
    {"Laser Power", 4},
    {"Surface Velocity", 4},
    {"Sensitivity", 4},
    {"Sensitivity Adjust", 2},
    {"Surface Reflectivity", 2},
    {"Surface Depth", 2},
    {"Overlap Flag", 2},
    {"Orthog Flag", 2},
    {"Invert Flag", 2},
    {"Subscan Duplicate", 2},
    {"Trailing Flag", 2},
    {"Swaths To Learn", 2},
    {"Total Swaths", 2},
    {"Swaths To Hold", 2},
    {"SCLK Revolution", 4},
    {"SCLK Start", 4},
    {"SCLK Length", 4},
    {"SCLK Image", 4},
    {"LEC Shadow", 2},
    {"TEC Shadow", 2},
    {"Write Laser Timeout", 2},
    {"Stroke Cal Timeout", 2},
    {"Focus Timeout", 2},
    {"Lens Position", 2},
    {"Subscan Shift Adjust", 4},
    {"Laser Ready Time", 2},
    {"Balance Ready Time", 2},
    {"Write Laser Enable", 2},
    {"Focus Learn Enable", 2},
    {"Bidirectional Flag", 2},
    {"Seam Offset", 4},
    {"Seam Width", 4},
    {"Velocity Power Curve", 2},
    {"Carriage Speed", 4},
};
// clang-format on
static_assert(sizeof(ZEHNAMES_PARAMETER) / sizeof(ZEHNAMES_PARAMETER[0]) == ZEH_PARAM_COUNT);

// N is deduced from the array's type, so the count always equals the array's length and adding a
// name needs no other edit. Being constexpr, it lets the tables below be constant-initialized, so
// they are ready before any dynamic initializer in another file runs.
template <u32 N> constexpr ZehNames ZEHNAMES_Of(const char* const (&names)[N]) {
    return ZehNames{names, N};
}

} // namespace

// A namespace-scope const has internal linkage unless an extern declaration of it is already
// visible. The extern declarations in zeh_ops.h, reached through the include, give these tables
// external linkage.
const ZehNames ZEH_MODE_NAMES = ZEHNAMES_Of(ZEHNAMES_MODE);
const ZehNames ZEH_STATE_NAMES = ZEHNAMES_Of(ZEHNAMES_STATE);
const ZehNames ZEH_HEAD_COMMAND_NAMES = ZEHNAMES_Of(ZEHNAMES_HEAD_COMMAND);
const ZehNames ZEH_PLOT_COMMAND_NAMES = ZEHNAMES_Of(ZEHNAMES_PLOT_COMMAND);
const ZehNames ZEH_LASER_MODE_NAMES = ZEHNAMES_Of(ZEHNAMES_LASER_MODE);
const ZehNames ZEH_FOCUS_MODE_NAMES = ZEHNAMES_Of(ZEHNAMES_FOCUS_MODE);
const ZehNames ZEH_FOCUS_LASER_NAMES = ZEHNAMES_Of(ZEHNAMES_FOCUS_LASER);
const ZehNames ZEH_EDGE_MODE_NAMES = ZEHNAMES_Of(ZEHNAMES_EDGE_MODE);
const ZehNames ZEH_REDIRECT_MODE_NAMES = ZEHNAMES_Of(ZEHNAMES_REDIRECT_MODE);
const ZehNames ZEH_SHUTTER_TYPE_NAMES = ZEHNAMES_Of(ZEHNAMES_SHUTTER_TYPE);
const ZehNames ZEH_SHUTTER_CONTROL_NAMES = ZEHNAMES_Of(ZEHNAMES_SHUTTER_CONTROL);
const ZehNames ZEH_DATA_MODE_NAMES = ZEHNAMES_Of(ZEHNAMES_DATA_MODE);
const ZehNames ZEH_POSITION_MODE_NAMES = ZEHNAMES_Of(ZEHNAMES_POSITION_MODE);
const ZehNames ZEH_WLSTATE_NAMES = ZEHNAMES_Of(ZEHNAMES_WLSTATE);
const ZehNames ZEH_BUILD_NAMES = ZEHNAMES_Of(ZEHNAMES_BUILD);
const ZehNames ZEH_MODEL_NAMES = ZEHNAMES_Of(ZEHNAMES_MODEL);
const ZehNames ZEH_DATA_STATE_NAMES = ZEHNAMES_Of(ZEHNAMES_DATA_STATE);
const ZehNames ZEH_POSITION_STATE_NAMES = ZEHNAMES_Of(ZEHNAMES_POSITION_STATE);

const char* ZEH_NameGet(const ZehNames& table, u32 value) {
    return value < table.count ? table.names[value] : "???";
}

const char* ZEH_HeadTypeName(u32 type) {
    if (type == ZEH_TYPE_UNKNOWN) {
        return "Unknown";
    }
    if (type == ZEH_TYPE_NOT_APPLICABLE) {
        return "Not Applicable";
    }
    return ZEH_NameGet(ZEHNAMES_Of(ZEHNAMES_TYPE), type);
}

const char* ZEH_ParameterName(u32 id) {
    return id < ZEH_PARAM_COUNT ? ZEHNAMES_PARAMETER[id].name : "???";
}

u16 ZEH_ParameterWidth(u32 id) {
    // A width of 0 marks an unknown id: id 4 gives 4, id 9 gives 2 and id 40 gives 0.
    return id < ZEH_PARAM_COUNT ? ZEHNAMES_PARAMETER[id].width : 0;
}
