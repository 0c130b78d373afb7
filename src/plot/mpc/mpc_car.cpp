// Carriage module: its record, start-up, start, the plates' stored edges and
// the edge search. The carriage's leading (media) edge and trailing (away)
// edge are found with the head's edge detector while the carriage sweeps a
// search range; the plotting operations are in mpc_carplot.cpp.

#include <algorithm>
#include <cmath>

#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "framework/sta/sta.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "host/board.h"
#include "plot/crg/crg.h"
#include "plot/mpc/mpc_car_private.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "workstation/mic/mic.h"

namespace {

constexpr s32 MPCCAR_MAXIMUM_SPEED_DEFAULT = 50000;
constexpr s32 MPCCAR_EDGE_SPEED_DEFAULT = 10000;
// Edge search: the first range starts this far before the estimate, a range
// spans 25 mm, and a repeat moves on by 24 mm.
constexpr s32 MPCCAR_SEARCH_LEAD = 5000;
constexpr s32 MPCCAR_SEARCH_RANGE = 25000;
constexpr s32 MPCCAR_SEARCH_STEP = 24000;
// A standard away edge is latched this far before the plate's end.
constexpr s32 MPCCAR_AWAY_EDGE_OFFSET = 381;
constexpr u16 MPCCAR_LOAD_COUNT_NONE = 0xFFFF;
constexpr s32 MPCCAR_EDGE_MODE_WORKSTATION = 3;

constexpr u16 MPCCAR_ERR_NO_EDGE = 38108;
constexpr u16 MPCCAR_ERR_PARAMETER = 38115;
constexpr u16 MPCCAR_ERR_INVALID_EDGE = 38116;
constexpr u16 MPCCAR_ERR_MIDPOINT = 38119;
constexpr u16 MPCCAR_ERR_MEDIA_POSITION = 38135;
constexpr u16 MPCCAR_ERR_STACK = 38138;
constexpr u16 MPCCAR_ERR_STALLED = 38166;
constexpr u32 MPCCAR_STA_EDGE_TIME = 201;
constexpr u32 MPCCAR_STA_EDGE_FAILED = 210;

MPCCAR_Data s_car;

unsigned long UL(u32 value) {
    return value;
}

long SL(s32 value) {
    return value;
}

template <class T> T* MPCCAR_ArrayAlloc(u8 count, u8 fill, const char* failure) {
    void* area = nullptr;
    if (UTL_BufferFalloc(&area, static_cast<u32>(count * sizeof(T)), 0, fill) != 0 ||
        area == nullptr) {
        ERR_FatalError(0, ERR_RESTART_BOOT, failure);
    }
    return static_cast<T*>(area);
}

void MPCCAR_CarriageRead() {
    u8 simulated = 1;
    CRG_SimulationGet(0, &simulated);
    s_car.simulated = simulated;
    u32 travel = 0;
    if (CRG_MaxTravelGet(&travel) == 0) {
        s_car.maximum_travel = static_cast<s32>(travel);
    }
}

// Reads the carriage's speeds; the first failure is returned.
u16 MPCCAR_SpeedsRead() {
    u32 speed = 0;
    u16 status = CRG_MaxSpeedGet(&speed);
    if (status != 0) {
        return status;
    }
    s_car.maximum_speed = static_cast<s32>(speed);
    status = CRG_EdgeSpeedGet(&speed);
    if (status == 0) {
        s_car.edge_speed = static_cast<s32>(speed);
    }
    return status;
}

// The search runs towards the maximum for a standard leading edge and a
// featureless away edge, towards the minimum for the other two.
bool MPCCAR_SearchUp() {
    return (s_car.featureless != 0) == (s_car.away_search != 0);
}

bool MPCCAR_PlateValid(u8 plate) {
    return plate >= 1 && plate <= s_car.plates;
}

// Where the next search range starts; 38135 when no range is left.
u16 MPCCAR_SearchStartCompute(s32* position) {
    const s32 low = s_car.minimum_search_position;
    const s32 high = s_car.maximum_search_position;
    const bool up = MPCCAR_SearchUp();
    const MPCHEAD_Data* head = MPCHEAD_DataGet();
    if (s_car.search_count == 0) {
        const s32 estimate =
            s_car.away_search != 0 ? s_car.away_edge_position : s_car.edge_position;
        *position = up ? std::max(low, estimate - MPCCAR_SEARCH_LEAD)
                       : std::min(high, estimate + MPCCAR_SEARCH_LEAD);
        return 0;
    }
    if (head->edge_verify_failed != 0) {
        // Over the media already: step back, against the search direction.
        if (up && *position <= low) {
            VBS_Printf(MPC_VBS_CUSTOMER, "At minimum search position %ld %s!\n", SL(low),
                       "microns");
            return MPCCAR_ERR_MEDIA_POSITION;
        }
        if (!up && *position >= high) {
            VBS_Printf(MPC_VBS_CUSTOMER, "At maximum search position %ld %s!\n", SL(high),
                       "microns");
            return MPCCAR_ERR_MEDIA_POSITION;
        }
        *position = up ? std::max(low, *position - MPCCAR_SEARCH_STEP)
                       : std::min(high, *position + MPCCAR_SEARCH_STEP);
        return 0;
    }
    if (head->edge_found != 0) {
        // An edge that was not valid: the same range again.
        return 0;
    }
    const s64 next = s64{*position} + (up ? MPCCAR_SEARCH_STEP : -MPCCAR_SEARCH_STEP);
    if (up && next > high) {
        VBS_Printf(MPC_VBS_CUSTOMER, "No media at maximum search position %ld %s!\n", SL(high),
                   "microns");
        return MPCCAR_ERR_MEDIA_POSITION;
    }
    if (!up && next < low) {
        VBS_Printf(MPC_VBS_CUSTOMER, "No media at minimum search position %ld %s!\n", SL(low),
                   "microns");
        return MPCCAR_ERR_MEDIA_POSITION;
    }
    *position = static_cast<s32>(next);
    return 0;
}

// The edge the search failed with: 38116 when the head saw an edge that was
// not valid, else 38108 with the searches made.
u16 MPCCAR_SearchError(bool product) {
    // Without a slave head its share counts as found.
    const bool slave_found = !product || !MPCCAR_SlavePlotting();
    if (slave_found && MPCHEAD_DataGet()->edge_found != 0) {
        return MPCCAR_ERR_INVALID_EDGE;
    }
    return ERR_ParamErrorCreate(MPCCAR_ERR_NO_EDGE, s_car.search_count);
}

} // namespace

// ---- Shared with the module's other files -----------------------------------------------------

MPCCAR_Data& MPCCAR_Record() {
    return s_car;
}

const MIC_ImageParams* MPCCAR_Request() {
    return static_cast<const MIC_ImageParams*>(MPC_ModuleDirectory[MPC_DIR_REQUEST]);
}

u8 MPCCAR_PlateGet() {
    const MIC_ImageParams* request = MPCCAR_Request();
    return request != nullptr ? request->plate_id : 0;
}

bool MPCCAR_FurtherPlots() {
    return MPCCORE_Data.series_count > 0;
}

bool MPCCAR_IsConsolePlot() {
    return MPCIMAGE_DataGet()->console_plot != 0;
}

bool MPCCAR_SlavePlotting() {
    return MPCCTPMS_IsSlavePlotting(nullptr, 0) == 0;
}

void MPCCAR_PlotControlChange(u16 set, u16 clear) {
    if (s_car.plot_control == 0) {
        return;
    }
    const u16 value = HOST_Reg16Read(s_car.plot_control);
    HOST_Reg16Write(s_car.plot_control, static_cast<u16>((value & ~clear) | set));
}

bool MPCCAR_TraceAbove0() {
    return MPCCORE_Data.debug_level > 0;
}

bool MPCCAR_Trace0() {
    return MPCCORE_Data.debug_level >= 0;
}

u16 MPCCAR_Move(u32 event, s32 position, s32 speed, CrgCallback callback) {
    VBS_Printf(MPC_VBS_DEBUG, "Moving carriage to %ld %s at %ld %s per second\n", SL(position),
               "microns", SL(speed), "microns");
    if (position < 0 || (s_car.maximum_travel > 0 && position > s_car.maximum_travel)) {
        return CRG_UNREACHABLE;
    }
    return CRG_CarriageMoveTo(MPCUTIL_ServerContext(event), callback, position, speed);
}

u16 MPCCAR_MoveCallback(MsgRecord* msg, void* context) {
    u16 type = 0;
    MSG_TypeGet(msg, &type);
    if (type == MSG_TYPE_ERROR && MSG_ErrorMessageToError(msg) == CRG_PREEMPTED) {
        // The edge step stops the search move as soon as the edge is seen.
        MSG_Release(msg);
        return 0;
    }
    return MPCUTIL_ServerCallback(msg, context);
}

u16 MPCCAR_EdgeEstimate(s32 length, s32* estimate) {
    const s32 midpoint = MPCGC_DataGet()->media_midpoint;
    if (midpoint < length / 2) {
        return ERR_ParamErrorCreate(MPCCAR_ERR_MIDPOINT, midpoint);
    }
    *estimate = midpoint - length / 2;
    return 0;
}

u16 MPCCAR_EdgeInitializeRun(bool product, u32 event) {
    const MIC_ImageParams* request = MPCCAR_Request();
    if (request == nullptr) {
        return MPC_ERR_INVALID_PARAM;
    }
    s_car.search_count = 0;
    const u8 plate = request->plate_id;
    if (!MPCCAR_PlateValid(plate)) {
        return ERR_ParamErrorCreate(MPCCAR_ERR_STACK, plate);
    }
    const u8 i = static_cast<u8>(plate - 1);
    if (s_car.media_load_counts[i] == request->MediaLoadCount) {
        s_car.new_media = 0;
    } else {
        s_car.new_media = 1;
        s_car.media_load_counts[i] = request->MediaLoadCount;
    }
    u16 status = MPCCAR_SpeedsRead();
    if (status != 0) {
        return status;
    }
    if (s_car.edge_detect_mode == MPCCAR_EDGE_MODE_WORKSTATION) {
        if (request->EdgePos == 0) {
            return ERR_ParamErrorCreate(MPCCAR_ERR_PARAMETER, "EdgePosition", 0);
        }
        s_car.edge_position = request->EdgePos;
        VBS_Printf(MPC_VBS_SERVICE, "Edge position specified by workstation = %ld %s\n",
                   SL(s_car.edge_position), "microns");
    } else {
        const s32 length = static_cast<s32>(request->MediaLengthSscan);
        s32 estimate = 0;
        status = MPCCAR_EdgeEstimate(length, &estimate);
        if (status != 0) {
            return status;
        }
        if (length == s_car.previous_subscan_sizes[i]) {
            s_car.edge_position = s_car.edge_positions[i];
            VBS_Printf(MPC_VBS_SERVICE, "Using previous edge        = %ld %s\n",
                       SL(s_car.edge_position), "microns");
        } else {
            if (s_car.series_plot != 0) {
                s_car.series_continuing = 0;
            }
            s_car.previous_subscan_sizes[i] = length;
            s_car.new_subscan_size = 1;
            s_car.edge_positions[i] = estimate;
            s_car.edge_position = s_car.edge_positions[i];
            VBS_Printf(MPC_VBS_SERVICE, "Edge position estimate     = %ld %s\n",
                       SL(s_car.edge_position), "microns");
        }
    }
    s_car.minimum_search_position =
        product && plate == 2 ? static_cast<s32>(MPCCTPGC_DrumMidpointGet()) * 1000 : 0;
    s_car.maximum_search_position = s_car.maximum_travel;
    VBS_Printf(MPC_VBS_SERVICE, "Edge search minimum position = %lu %s\n",
               UL(static_cast<u32>(s_car.minimum_search_position)), "microns");
    VBS_Printf(MPC_VBS_SERVICE, "Edge search maximum position = %lu %s\n",
               UL(static_cast<u32>(s_car.maximum_search_position)), "microns");
    status = MPCUTIL_EventPost(event);
    return status;
}

u16 MPCCAR_EdgeErrorGet(bool product) {
    // A simulated carriage cannot lose its position (its homing capture is
    // plain memory): only a real one is asked.
    if (s_car.simulated == 0) {
        u8 lost = 0;
        if (CRG_PositionLostGet(&lost) == 0 && lost == 1) {
            return MPCCAR_ERR_STALLED;
        }
    }
    return MPCCAR_SearchError(product);
}

u16 MPCCAR_SearchCountStep(bool product, u32 event) {
    ++s_car.search_count;
    if (s_car.search_count < MPCCAR_SEARCHES_MAX) {
        return MPCUTIL_EventPost(event);
    }
    if (!MPCCAR_IsConsolePlot()) {
        STA_CounterUpdate(MPCCAR_STA_EDGE_FAILED, nullptr);
    }
    return MPCCAR_SearchError(product);
}

// ---- Module operations --------------------------------------------------------------------------

MPCCAR_Data* MPCCAR_DataGet() {
    return &s_car;
}

u16 MPCCAR_Initialize() {
    if (const MPC_InitFn hook = MPCCAR_Hooks[0].init) {
        return hook();
    }
    MPCCAR_SwathInterruptInitialize();
    const u8 plates = MPCUTIL_PlatesPerDrumGet();
    s_car.plates = plates;
    s_car.edge_positions =
        MPCCAR_ArrayAlloc<s32>(plates, 0, "Cannot allocate memory for edge positions");
    s_car.edge_valid =
        MPCCAR_ArrayAlloc<u8>(plates, 0, "Cannot allocate memory for edge position valid flags");
    s_car.previous_subscan_sizes =
        MPCCAR_ArrayAlloc<s32>(plates, 0, "Cannot allocate memory for previous subscan sizes");
    s_car.media_load_counts =
        MPCCAR_ArrayAlloc<u16>(plates, 0xFF, "Cannot allocate memory for media load count");
    for (u8 i = 0; i < plates; ++i) {
        s_car.media_load_counts[i] = MPCCAR_LOAD_COUNT_NONE;
    }
    return 0;
}

u16 MPCCAR_Start() {
    MPCCAR_Data kept = s_car;
    s_car = MPCCAR_Data{};
    s_car.plates = kept.plates;
    s_car.edge_positions = kept.edge_positions;
    s_car.edge_valid = kept.edge_valid;
    s_car.previous_subscan_sizes = kept.previous_subscan_sizes;
    s_car.media_load_counts = kept.media_load_counts;
    s_car.new_media = 1;
    s_car.edge_detect_mode = 1;
    s_car.maximum_speed = MPCCAR_MAXIMUM_SPEED_DEFAULT;
    s_car.edge_speed = MPCCAR_EDGE_SPEED_DEFAULT;
    s_car.plot_control = LCA_PlotControlGet();
    MPC_ModuleDirectory[MPC_DIR_CARRIAGE] = &s_car;
    u16 status = MPCCAR_SpeedsRead();
    u32 travel = 0;
    const u16 travel_status = CRG_MaxTravelGet(&travel);
    if (travel_status == 0) {
        s_car.maximum_travel = static_cast<s32>(travel);
    }
    status = status != 0 ? status : travel_status;
    u16 acceleration = 0;
    const u16 accel_status = CRG_AccelGet(&acceleration);
    if (accel_status == 0) {
        s_car.acceleration = acceleration;
    }
    status = status != 0 ? status : accel_status;
    u8 simulated = 1;
    CRG_SimulationGet(0, &simulated);
    s_car.simulated = simulated;
    return status;
}

u16 MPCCAR_PlateEdgeSet(u8 plate, s32 position) {
    if (!MPCCAR_PlateValid(plate)) {
        return ERR_ParamErrorCreate(MPCCAR_ERR_STACK, plate);
    }
    s_car.edge_positions[plate - 1] = position;
    return 0;
}

void MPCCAR_PlateEdgesForget() {
    if (s_car.edge_valid != nullptr) {
        std::fill(s_car.edge_valid, s_car.edge_valid + s_car.plates, u8{0});
    }
}

u16 MPCCAR_PlateEdgeGet(u8 plate, s32* position, u8* valid) {
    if (!MPCCAR_PlateValid(plate)) {
        return ERR_ParamErrorCreate(MPCCAR_ERR_STACK, plate);
    }
    *position = s_car.edge_positions[plate - 1];
    *valid = s_car.edge_valid[plate - 1];
    return 0;
}

// ---- Step actions -------------------------------------------------------------------------------

u16 MPCCAR_DataSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[1].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_DataSet");
    const MIC_ImageParams* request = MPCCAR_Request();
    MPCCAR_CarriageRead();
    s_car.image_start_position = 0;
    s_car.edge_searched = 0;
    s_car.edge_detect_mode = request != nullptr ? request->EdgeDetectMode : 1;
    s_car.new_subscan_size = 0;
    s_car.away_search = 0;
    const u8 plate = MPCCAR_PlateGet();
    const u16 status = MPCCAR_PlateValid(plate) ? 0 : ERR_ParamErrorCreate(MPCCAR_ERR_STACK, plate);
    if (MPCCAR_FurtherPlots()) {
        std::fill(s_car.edge_valid, s_car.edge_valid + s_car.plates, u8{0});
    }
    // The plot request carries no series plot flag: a series is the
    // further plots of the head selection.
    s_car.series_continuing = MPCHEAD_DataGet()->edge_valid != 0 ? s_car.series_plot : 0;
    s_car.series_plot = 0;
    s_car.leave_drum_spinning = request != nullptr ? request->LeaveDrumSpinning : 0;
    if (s_car.series_plot != 0) {
        VBS_Printf(MPC_VBS_SERVICE, "Plot Series enabled, doing %sseries plot\n",
                   s_car.series_continuing != 0 ? "" : "first ");
        if (s_car.leave_drum_spinning != 0) {
            VBS_Printf(MPC_VBS_SERVICE, "Leaving drum spinning between plots\n");
        }
    }
    if (status == 0) {
        MPCUTIL_EventPost(event);
    }
    return status;
}

u16 MPCCAR_EdgeInitialize(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[2].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_EdgeInitialize");
    return MPCCAR_EdgeInitializeRun(false, event);
}

u16 MPCCAR_EdgeSearchPosition(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[3].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_EdgeSearchPosition");
    s32 position = s_car.search_position;
    const u16 status = MPCCAR_SearchStartCompute(&position);
    if (status != 0) {
        return status;
    }
    s_car.search_position = position;
    if (s_car.next_plot_active != 0 && s_car.next_plot_target == position) {
        s_car.next_plot_event = event;
        MPCCORE_EventTimerStart(event);
        VBS_Printf(MPC_VBS_DEBUG, "Carriage already moving to search start position\n");
        return 0;
    }
    if (event != 0) {
        MPCCORE_EventTimerStart(event);
    }
    return MPCCAR_Move(event, position, s_car.maximum_speed,
                       event != 0 ? MPCUTIL_ServerCallback : nullptr);
}

u16 MPCCAR_EdgeDetectSearch(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[4].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_EdgeDetectSearch");
    const s64 span = MPCCAR_SearchUp() ? MPCCAR_SEARCH_RANGE : -MPCCAR_SEARCH_RANGE;
    s64 end = s64{s_car.search_position} + span;
    if (end < s_car.minimum_search_position) {
        end = s_car.minimum_search_position;
    } else if (end > s_car.maximum_search_position) {
        end = s_car.maximum_search_position;
    }
    VBS_Printf(MPC_VBS_SERVICE, "Edge search range %lu is %ld to %ld\n",
               UL(s_car.search_count + 1u), SL(s_car.search_position), SL(static_cast<s32>(end)));
    CRG_EdgeSearchArm();
    MPCCORE_EventTimerStart(event);
    s_car.edge_searched = 1;
    return MPCCAR_Move(event, static_cast<s32>(end), s_car.edge_speed, MPCCAR_MoveCallback);
}

u16 MPCCAR_EdgePositionGet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[6].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_EdgePositionGet");
    const bool real = s_car.simulated == 0 && MPCHEAD_DataGet()->simulated == 0;
    s32 correction = 0;
    if (real) {
        s32 latched = 0;
        const u16 status = CRG_EdgePositionGet(&latched);
        if (status != 0) {
            return status;
        }
        if (s_car.away_search != 0) {
            s_car.away_edge_position =
                latched + (s_car.featureless != 0 ? 0 : MPCCAR_AWAY_EDGE_OFFSET);
        } else {
            s_car.edge_position = latched;
            const MPCGC_Data* gc = MPCGC_DataGet();
            if (gc->clamp_direction_reversed != 0) {
                const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
                const s32 size =
                    MPCUTIL_PixelsToMicrons(static_cast<s32>(image->image_mainscan_pixels),
                                            static_cast<u32>(image->input_mainscan_dpi));
                const double x = std::tan(gc->media_rotation * 1e-6) *
                                 (MPCMEDIA_DataGet()->total_mainscan_offset +
                                  image->total_mainscan_shift + size);
                correction = static_cast<s32>(gc->rotation_sign_flag != 0 ? x : -x);
                s_car.edge_position += correction;
            }
        }
    }
    if (s_car.away_search != 0) {
        VBS_Printf(MPC_VBS_SERVICE, "Away media edge found at %ld %s\n",
                   SL(s_car.away_edge_position), "microns");
    } else {
        const u8 plate = MPCCAR_PlateGet();
        if (MPCCAR_PlateValid(plate)) {
            s_car.edge_positions[plate - 1] = s_car.edge_position;
            s_car.edge_valid[plate - 1] = 1;
        }
        VBS_Printf(MPC_VBS_SERVICE, "Media edge found at %ld %s (offset %ld %s)\n",
                   SL(s_car.edge_position), "microns", SL(correction), "microns");
    }
    MPCUTIL_EventPost(event);
    if (!MPCCAR_IsConsolePlot()) {
        STA_TimerStop(MPCCAR_STA_EDGE_TIME);
    }
    return 0;
}

u16 MPCCAR_EdgeDetectErrorGet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[7].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_EdgeDetectErrorGet");
    return MPCCAR_EdgeErrorGet(false);
}

u16 MPCCAR_SearchCountIncrement(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[8].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_SearchCountIncrement");
    return MPCCAR_SearchCountStep(false, event);
}

u16 MPCCAR_PositionGet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[11].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_PositionGet");
    u32 position = 0;
    const u16 status = CRG_PositionGet(&position);
    s_car.current_position = static_cast<s32>(position);
    VBS_Printf(MPC_VBS_DEBUG, "Current carriage position is %ld %s\n", SL(s_car.current_position),
               "microns");
    if (status == 0) {
        MPCUTIL_EventPost(event);
    }
    return status;
}

u16 MPCCAR_CarriageStop(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[19].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_CarriageStop");
    const u16 status = CRG_CarriageStop(MPCUTIL_ServerContext(event), MPCCAR_MoveCallback);
    MPCCAR_PlotControlChange(0, MPCCAR_RUN_A | MPCCAR_RUN_B);
    s_car.plot_finished = 0;
    s_car.swath_counting = 0;
    s_car.plot_running = 0;
    return status;
}

u16 MPCCAR_CarriageInit(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[21].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_CarriageInit");
    const u16 status = CRG_CarriageInitialize(MPCUTIL_ServerContext(event), MPCUTIL_ServerCallback);
    MPCCAR_PlotControlChange(0, MPCCAR_RUN_A | MPCCAR_RUN_B);
    s_car.swath_counting = 0;
    s_car.plot_running = 0;
    return status;
}

u16 MPCCAR_AwayEdgeDetectSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[25].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_AwayEdgeDetectSet");
    s_car.away_search = 1;
    s_car.search_count = 0;
    s_car.away_edge_position = s_car.edge_position + MPCMEDIA_DataGet()->subscan_length;
    VBS_Printf(MPC_VBS_SERVICE, "Searching for away edge\n");
    VBS_Printf(MPC_VBS_SERVICE, "Away edge position estimate= %ld %s\n",
               SL(s_car.away_edge_position), "microns");
    return MPCUTIL_EventPost(event);
}

u16 MPCCAR_IsFeaturelessEdgeDetect(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[26].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_IsFeaturelessEdgeDetect");
    return s_car.featureless != 0 ? MPCUTIL_EventPost(event) : MPC_ERR_NO;
}
