// This product's carriage operations: the edge search set-up with its
// second plate and portrait ranges, the second edge of portrait plates, the
// media's away-edge check, the image window and the almost-done light.

#include <cmath>
#include <limits>

#include "framework/err/err.h"
#include "framework/sta/sta.h"
#include "framework/vbs/vbs.h"
#include "plot/mpc/mpc_car_private.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "product/ctp/ctp.h"
#include "workstation/mic/mic.h"

namespace {

constexpr s32 MPCCTPCAR_AWAY_EDGE_OFFSET = 381;
constexpr u16 MPCCTPCAR_ERR_AWAY_EDGE = 38177;
constexpr u16 MPCCTPCAR_ERR_IMAGE_END = 38144;
constexpr u32 MPCCTPCAR_STA_EDGE_TIME = 201;
constexpr u32 MPCCTPCAR_MILLI = 1000;
constexpr u32 MPCCTPCAR_SECONDS_PER_MINUTE = 60;

// Portrait plates: drum straps lie 106 mm apart; the search range of a strap
// and the fixed ranges of home pins 1, 2 and 4 (microns).
constexpr s64 MPCCTPCAR_STRAP_MM = 106;
constexpr s64 MPCCTPCAR_STRAP_FIRST = 1007000;
constexpr s64 MPCCTPCAR_STRAP_HALF = 1060000;
constexpr s64 MPCCTPCAR_STRAP_MIN = 1118100;
constexpr s64 MPCCTPCAR_STRAP_MAX = 1107900;
constexpr u8 MPCCTPCAR_STRAPS_MAX = 255;
constexpr s32 MPCCTPCAR_PIN1_MIN = 944500;
constexpr s32 MPCCTPCAR_PIN1_MAX = 989500;
constexpr s32 MPCCTPCAR_PIN2_MIN = 732500;
constexpr s32 MPCCTPCAR_PIN2_MAX = 777500;
constexpr s64 MPCCTPCAR_PIN4_MIN = 202500;
constexpr s64 MPCCTPCAR_PIN4_MAX = 247500;

unsigned long UL(u32 value) {
    return value;
}

long SL(s32 value) {
    return value;
}

// The data path's swath counts: current, hold-off, extra, total.
struct MPCCTPCAR_Window {
    s64 w;
    s64 h;
    s64 x;
    s64 n;
};

MPCCTPCAR_Window MPCCTPCAR_WindowGet() {
    const MPCDP_Data* dp = MPCDP_DataGet();
    return {MPCCAR_Record().swath, dp->hold_off_swaths, dp->extra_swaths, dp->total_swaths};
}

} // namespace

void MPCCTPCAR_PortraitRange(u8 home, u8 away, u32 drum_midpoint_mm, u32 subscan, bool midpoint,
                             bool workstation_edge, s32* minimum, s32* maximum) {
    const s64 r = s64{drum_midpoint_mm} * 1000;
    if (midpoint) {
        const s64 a = MPCCTPGC_PinLocGet(static_cast<u8>(home - 1));
        const s64 b = MPCCTPGC_PinLocGet(static_cast<u8>(away - 1));
        s64 m = a * 1000 + (b - a) * 1000 / 2;
        VBS_Printf(MPC_VBS_SERVICE, "Theoretical media midpoint %y mm\n", static_cast<int>(m));
        m -= subscan / 2;
        VBS_Printf(MPC_VBS_SERVICE, "Theoretical media edge location %y mm\n", static_cast<int>(m));
        s64 strap = 0;
        if (r - MPCCTPCAR_STRAP_FIRST < m) {
            s64 i = 1;
            while (i < MPCCTPCAR_STRAPS_MAX &&
                   r + MPCCTPCAR_STRAP_MM * 1000 * i - MPCCTPCAR_STRAP_FIRST < m) {
                ++i;
            }
            strap = i;
            if (m >= r + MPCCTPCAR_STRAP_MM * 1000 * i - MPCCTPCAR_STRAP_HALF) {
                ++strap;
            }
        }
        VBS_Printf(MPC_VBS_SERVICE, "Nearest drum strap is %lu\n", UL(static_cast<u32>(strap)));
        const s64 base = (MPCCTPCAR_STRAP_MM * strap + drum_midpoint_mm) * 1000;
        *minimum = static_cast<s32>(base - MPCCTPCAR_STRAP_MIN);
        *maximum = static_cast<s32>(base - MPCCTPCAR_STRAP_MAX);
        return;
    }
    if (workstation_edge) {
        return;
    }
    // Ranges by the home pin, the minimum below the maximum.
    switch (home) {
    case 1:
        *minimum = MPCCTPCAR_PIN1_MIN;
        *maximum = MPCCTPCAR_PIN1_MAX;
        break;
    case 2:
        *minimum = MPCCTPCAR_PIN2_MIN;
        *maximum = MPCCTPCAR_PIN2_MAX;
        break;
    case 4:
        *minimum = static_cast<s32>(r + MPCCTPCAR_PIN4_MIN);
        *maximum = static_cast<s32>(r + MPCCTPCAR_PIN4_MAX);
        break;
    default:
        break;
    }
}

u16 MPCCTPCAR_EdgeInitialize(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPCAR_EdgeInitialize");
    return MPCCAR_EdgeInitializeRun(true, event);
}

u16 MPCCTPCAR_EdgeDetectErrorGet(MsgRecord*, u32) {
    MPCUTIL_ActionTrace("MPCCTPCAR_EdgeDetectErrorGet");
    return MPCCAR_EdgeErrorGet(true);
}

u16 MPCCTPCAR_SearchCountIncrement(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPCAR_SearchCountIncrement");
    return MPCCAR_SearchCountStep(true, event);
}

u16 MPCCTPCAR_SearchCountReset(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPCAR_SearchCountReset");
    MPCCAR_Record().search_count = 0;
    return MPCUTIL_EventPost(event);
}

u16 MPCCTPCAR_EdgeSearchRangeUpdate(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPCAR_EdgeSearchRangeUpdate");
    const MIC_ImageParams* request = MPCCAR_Request();
    if (request == nullptr || request->Portrait == 0) {
        return MPCUTIL_EventPost(event);
    }
    // The plot request carries no midpoint mode: the plate registers on its pins.
    constexpr bool midpoint = false;
    u8 home = 0;
    u8 away = 0;
    const u16 status = MPCCTPGC_RegistrationPinsGet(
        request->plate_id, request->MediaCount, request->MediaLengthSscan, !midpoint, &home, &away);
    if (status != 0) {
        return status;
    }
    MPCCAR_Data& car = MPCCAR_Record();
    const bool workstation_edge = request->EdgeMscanPos != 0 || request->EdgeMscanOffset != 0;
    MPCCTPCAR_PortraitRange(home, away, MPCCTPGC_DrumMidpointGet(), request->MediaLengthSscan,
                            midpoint, workstation_edge, &car.minimum_search_position,
                            &car.maximum_search_position);
    VBS_Printf(MPC_VBS_SERVICE, "Portrait edge detect range for plate %u: %lu to %lu\n",
               static_cast<unsigned>(request->plate_id),
               UL(static_cast<u32>(car.minimum_search_position)),
               UL(static_cast<u32>(car.maximum_search_position)));
    return MPCUTIL_EventPost(event);
}

u16 MPCCTPCAR_EdgePositionGet(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPCAR_EdgePositionGet");
    MPCCAR_Data& car = MPCCAR_Record();
    if (car.simulated == 0 && MPCHEAD_DataGet()->simulated == 0) {
        s32 latched = 0;
        if (car.away_search != 0) {
            const u16 status = CRG_EdgePositionGet(&latched);
            if (status != 0) {
                return status;
            }
            car.second_away_edge_position =
                latched + (car.featureless != 0 ? 0 : MPCCTPCAR_AWAY_EDGE_OFFSET);
        } else if (car.featureless == 0) {
            const u16 status = CRG_EdgePositionGet(&latched);
            if (status != 0) {
                return status;
            }
            VBS_Printf(MPC_VBS_DEBUG, "Normal Edge\n");
            car.second_edge_position = latched;
        } else {
            // How a featureless second edge is measured is not settled: the
            // second edge keeps its previous position.
            VBS_Printf(MPC_VBS_DEBUG, "Featureless Edge\n");
            u32 speed = 0;
            const u16 status = CRG_EdgeSpeedGet(&speed);
            if (status != 0) {
                VBS_Printf(MPC_VBS_DEBUG, "CRG_EdgeSpeedGet() Failed.\n");
                return status;
            }
            VBS_Printf(MPC_VBS_DEBUG, "Corrected Edge found at %ld %s\n",
                       SL(car.second_edge_position), "microns");
        }
    }
    if (car.away_search != 0) {
        VBS_Printf(MPC_VBS_SERVICE, "Away media edge found at %ld %s\n",
                   SL(car.second_away_edge_position), "microns");
    } else {
        MPCCAR_PlateEdgeSet(MPCCAR_PlateGet(), car.second_edge_position);
        VBS_Printf(MPC_VBS_SERVICE, "Media edge found at %ld %s\n", SL(car.second_edge_position),
                   "microns");
    }
    MPCUTIL_EventPost(event);
    if (!MPCCAR_IsConsolePlot()) {
        STA_TimerStop(MPCCTPCAR_STA_EDGE_TIME);
    }
    return 0;
}

u16 MPCCTPCAR_MediaAwayEdgeCheck(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPCAR_MediaAwayEdgeCheck");
    MPCCAR_Data& car = MPCCAR_Record();
    const MIC_ImageParams* request = MPCCAR_Request();
    if (request != nullptr && request->plate_id < 2 && request->MediaCount == 2) {
        const s64 away = s64{MPCMEDIA_DataGet()->subscan_length} + car.edge_position;
        if (away > s64{MPCCTPGC_DrumMidpointGet()} * 1000) {
            // Plate 2's place is taken; a drum of one plate has no place to mark.
            if (car.plates >= 2) {
                car.edge_positions[1] = static_cast<s32>(away);
                car.edge_valid[0] = 1;
                car.edge_valid[1] = 1;
            }
            return MPCCTPCAR_ERR_AWAY_EDGE;
        }
    }
    return MPCUTIL_EventPost(event);
}

// The head is placed against the edge of the plate on the drum: the edge a
// search found on it, and until one has, the estimate from the registration's
// media midpoint. The edge of the last sequence may belong to a plate
// unloaded since.
u16 MPCCTPCAR_MoveToOffset(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPCAR_MoveToOffset");
    const MPCCAR_Data& car = MPCCAR_Record();
    const MIC_ImageParams* request = MPCCAR_Request();
    if (request == nullptr) {
        return MPC_ERR_INVALID_PARAM;
    }
    const u8 plate = request->plate_id;
    s32 edge = 0;
    u8 found = 0;
    u16 status = MPCCAR_PlateEdgeGet(plate, &edge, &found);
    if (status == 0 && found == 0) {
        status = MPCCAR_EdgeEstimate(static_cast<s32>(request->MediaLengthSscan), &edge);
    }
    if (status != 0) {
        return status;
    }
    // The head positioning's subscan offset travels in the request's subscan
    // shift. Offsets of any size may be asked for: their sum is taken whole,
    // and one that no carriage position holds is out of the carriage's reach
    // as much as one beyond its travel (which the move itself refuses).
    const s64 target = s64{request->SscanShift} + MPCMEDIA_DataGet()->total_subscan_offset + edge;
    if (target < 0 || target > std::numeric_limits<s32>::max()) {
        return CRG_UNREACHABLE;
    }
    MPCCORE_EventTimerStart(event);
    return MPCCAR_Move(event, static_cast<s32>(target), car.maximum_speed, MPCUTIL_ServerCallback);
}

u16 MPCCTPCAR_PlotInitialize(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPCAR_PlotInitialize");
    return MPCCAR_PlotSetupRun(true, event);
}

u16 MPCCTPCAR_ImageStartPosition(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPCAR_ImageStartPosition");
    const MPCCAR_Data& car = MPCCAR_Record();
    const s32 master =
        MPCHEAD_DataGet()->image_start_offset + car.edge_position - car.mshift_adjust;
    // The slave's start comes from the master/slave relay; this machine has no slave.
    VBS_Printf(MPC_VBS_DEBUG, "Using master image start position\n");
    return MPCCAR_ImageStartMove(event, master);
}

u16 MPCCTPCAR_ImageEndCheck(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPCAR_ImageEndCheck");
    const MPCCAR_Data& car = MPCCAR_Record();
    if (s64{car.maximum_travel} < s64{MPCHEAD_DataGet()->image_end_offset} + car.edge_position) {
        return MPCCTPCAR_ERR_IMAGE_END;
    }
    return MPCUTIL_EventPost(event);
}

u16 MPCCTPCAR_ImagingWindowSet(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPCAR_ImagingWindowSet");
    const MPCCTPCAR_Window s = MPCCTPCAR_WindowGet();
    if (s.w < s.h || s.w >= s.n - s.x) {
        MPCCAR_PlotControlChange(0, MPCCAR_IMAGING);
        if (MPCCAR_TraceAbove0()) {
            VBS_Printf(MPC_VBS_SERVICE, "Imaging is OFF\n");
        }
        return MPC_ERR_NO;
    }
    MPCCAR_PlotControlChange(MPCCAR_IMAGING, 0);
    if (MPCCAR_TraceAbove0()) {
        VBS_Printf(MPC_VBS_SERVICE, "Imaging is ON\n");
    }
    return MPCUTIL_EventPost(event);
}

u16 MPCCTPCAR_LastImageSwathCheck(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPCAR_LastImageSwathCheck");
    const MPCCTPCAR_Window s = MPCCTPCAR_WindowGet();
    if (s.w == s.n - s.x + 1 || MPCCAR_Record().plot_finished != 0) {
        if (MPCCAR_Trace0()) {
            VBS_Printf(MPC_VBS_SERVICE, "Last image swath completed\n");
        }
        return MPC_ERR_NO;
    }
    return MPCUTIL_EventPost(event);
}

u16 MPCCTPCAR_StatusLightCheck(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPCAR_StatusLightCheck");
    // The plot request carries no status-light state: it counts as 0 with
    // the light flag clear, so the light is the last plot's to switch.
    if (MPCCAR_FurtherPlots()) {
        return MPCUTIL_EventPost(event);
    }
    u32 reminder = 0;
    const u16 status = CTP_StatusLights_ReminderGet(&reminder);
    VBS_Printf(MPC_VBS_DEBUG, "Plot complete reminder:        %y ms\n", static_cast<int>(reminder));
    const MPCCTPCAR_Window s = MPCCTPCAR_WindowGet();
    const s64 rpm = MPCDRUM_DataGet()->drum_speed / MPCCTPCAR_MILLI;
    const s64 swath = s.n - rpm * (reminder / MPCCTPCAR_MILLI) / MPCCTPCAR_SECONDS_PER_MINUTE;
    VBS_Printf(MPC_VBS_DEBUG, "Plot complete reminder swath:  %u\n", static_cast<unsigned>(swath));
    if (status == 0 && s.w == swath) {
        CTP_StatusLights_Control(CTP_LIGHT_ALMOST_DONE, true);
    }
    if (status == 0) {
        MPCUTIL_EventPost(event);
    }
    return status;
}

// The slave head's carriage operations: reached only when a slave head takes
// part in the plot, which this machine has none of.
u16 MPCCTPCAR_SlaveEdgeSearchPosition(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPCAR_SlaveEdgeSearchPosition", event);
}

u16 MPCCTPCAR_FocusToSlaveOffset(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPCAR_FocusToSlaveOffset", event);
}

u16 MPCCTPCAR_FocusToSlaveStart(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPCAR_FocusToSlaveStart", event);
}
