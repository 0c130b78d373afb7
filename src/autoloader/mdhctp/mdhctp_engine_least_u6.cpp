// The least engine the unload table meets until the engine's own backbone
// is in: the backbone's position from its sensors and drives, enough to
// tell whether it stands clear of a tilting unload table.

#include "autoloader/mdhctp/mdhctp_private.h"
#include "autoloader/mdhctp/mdhctp_unloadtable.h"

#include <cstddef>

namespace {

// The error returned whenever the backbone's position code is not one of the clear ones; 0 means
// clear.
constexpr u16 ERR_ENGINE_NOT_CLEAR = 40726;

// One backbone position. `code` is reported when the `on` sensor reads made or bypassed, each used
// `off` sensor reads clear or bypassed, both `drives_on` outputs read on and both `drives_off`
// outputs read off.
struct Pattern {
    u16 code;
    MdhctpIo on;     // the sensor made
    MdhctpIo off[3]; // the sensors clear (none: unused)
    MdhctpIo drives_on[2], drives_off[2];
};

// MDHIO_COUNT lies past every real point, so it can mark an unused `off` slot. Holds skips that
// slot instead of reading it.
constexpr MdhctpIo NONE = MDHIO_COUNT;

// clang-format off
constexpr Pattern FOUR_SENSOR[] = {
    {1, MDHIO_BM_SensorHorizontalUnload, {MDHIO_BM_SensorTiltedLoad, MDHIO_BM_SensorHorizontalLoad, MDHIO_BM_SensorTiltedUnload}, {MDHIO_BM_HorizontalDrive, MDHIO_BM_UnloadDrive}, {MDHIO_BM_TiltDrive, MDHIO_BM_LoadDrive}},
    {2, MDHIO_BM_SensorTiltedUnload, {MDHIO_BM_SensorTiltedLoad, MDHIO_BM_SensorHorizontalLoad, MDHIO_BM_SensorHorizontalUnload}, {MDHIO_BM_TiltDrive, MDHIO_BM_UnloadDrive}, {MDHIO_BM_HorizontalDrive, MDHIO_BM_LoadDrive}},
    {4, MDHIO_BM_SensorHorizontalLoad, {MDHIO_BM_SensorTiltedLoad, MDHIO_BM_SensorTiltedUnload, MDHIO_BM_SensorHorizontalUnload}, {MDHIO_BM_HorizontalDrive, MDHIO_BM_LoadDrive}, {MDHIO_BM_TiltDrive, MDHIO_BM_UnloadDrive}},
    {8, MDHIO_BM_SensorTiltedLoad, {MDHIO_BM_SensorHorizontalLoad, MDHIO_BM_SensorTiltedUnload, MDHIO_BM_SensorHorizontalUnload}, {MDHIO_BM_TiltDrive, MDHIO_BM_LoadDrive}, {MDHIO_BM_HorizontalDrive, MDHIO_BM_UnloadDrive}},
};
constexpr Pattern THREE_SENSOR[] = {
    {1, MDHIO_BM_SensorHorizontalUnload, {MDHIO_BM_SensorTiltedLoad, MDHIO_BM_SensorHorizontalLoadTiltedUnload, NONE}, {MDHIO_BM_HorizontalDrive, MDHIO_BM_UnloadDrive}, {MDHIO_BM_TiltDrive, MDHIO_BM_LoadDrive}},
    {6, MDHIO_BM_SensorHorizontalLoadTiltedUnload, {MDHIO_BM_SensorTiltedLoad, MDHIO_BM_SensorHorizontalUnload, NONE}, {MDHIO_BM_HorizontalDrive, MDHIO_BM_LoadDrive}, {MDHIO_BM_TiltDrive, MDHIO_BM_UnloadDrive}},
    {8, MDHIO_BM_SensorTiltedLoad, {MDHIO_BM_SensorHorizontalLoadTiltedUnload, MDHIO_BM_SensorHorizontalUnload, NONE}, {MDHIO_BM_TiltDrive, MDHIO_BM_LoadDrive}, {MDHIO_BM_HorizontalDrive, MDHIO_BM_UnloadDrive}},
};
// clang-format on

bool Holds(const Pattern& p) {
    // Sensors are judged through the bypass-aware kit calls, but the drives are read raw, so a
    // bypassed drive point is not excused.
    if (!MDHCTPKIT_OnOrBypassed(p.on))
        return false;
    for (MdhctpIo s : p.off) {
        if (s != NONE && !MDHCTPKIT_OffOrBypassed(s))
            return false;
    }
    for (int i = 0; i < 2; ++i) {
        if (!MDHCTP_PointRead(p.drives_on[i]) || MDHCTP_PointRead(p.drives_off[i]))
            return false;
    }
    return true;
}

// The first row that holds wins. When none holds the result is 0, which the caller treats as not
// clear. N is deduced from the table passed in.
template <std::size_t N> u16 PositionOf(const Pattern (&patterns)[N]) {
    for (const Pattern& p : patterns) {
        if (Holds(p))
            return p.code;
    }
    return 0;
}

} // namespace

// Returns 0 when the backbone is clear of the unload table, or when the engine is simulated;
// otherwise it returns ERR_ENGINE_NOT_CLEAR.
u16 MDHCTPENGINE_BackboneTiltCheck() {
    if (MDHCTPKIT_Simulated(MDHCTP_ENGINE))
        return 0;
    // The three-sensor table is used when large_drum and load_101_degree are both set or both
    // clear. For example, large_drum 1 with load_101_degree 0 uses the four-sensor table.
    const bool three = (MDHCTP_Options.large_drum != 0) == (MDHCTP_Options.load_101_degree != 0);
    const u16 code = three ? PositionOf(THREE_SENSOR) : PositionOf(FOUR_SENSOR);
    // Codes 2, 4, 6 and 8 pass. Code 1 (made on the horizontal unload sensor) and code 0 (no row
    // holds) both give the error.
    return code == 2 || code == 4 || code == 6 || code == 8 ? 0 : ERR_ENGINE_NOT_CLEAR;
}
