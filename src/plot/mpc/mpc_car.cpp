// Carriage module: its record, start and step actions. The carriage runs in
// simulation: moves complete at once and a plot's swaths (the data path's
// swath total) pass one drum revolution apart.

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"

namespace {

// Edge searches made before an edge is given up.
constexpr u8 MPCCAR_SEARCHES_MAX = 5;

MPCCAR_Data s_car;

constexpr u32 MPCCAR_MS_PER_MINUTE_MILLI = 60000000; // a minute in ms, per thousandth of RPM
constexpr u32 MPCCAR_MS_PER_TICK = 50;
constexpr u32 MPCCAR_SWATH_TICKS_MIN = 2;

// The simulated carriage ends a swath one drum revolution after the last:
// 60,000,000 / mRPM milliseconds, in ticks of 50 ms, never under 2 ticks
// (a drum slower than 1 RPM would otherwise divide by zero).
u16 MPCCAR_SwathSchedule() {
    const MPCDRUM_Data* drum = MPCDRUM_DataGet();
    u32 ticks = MPCCAR_SWATH_TICKS_MIN;
    if (drum->drum_speed != 0) {
        ticks = MPCCAR_MS_PER_MINUTE_MILLI / drum->drum_speed / MPCCAR_MS_PER_TICK;
    }
    if (ticks < MPCCAR_SWATH_TICKS_MIN) {
        ticks = MPCCAR_SWATH_TICKS_MIN;
    }
    MsgRecord* msg = nullptr;
    u16 status = MSG_Request(&msg);
    if (status != 0) {
        return status;
    }
    const u16 code = static_cast<u16>(s_car.swath_event);
    MSG_StateSetup(msg, code, MPCCORE_SequenceTagGet(), 1, P_INTEGER, 0);
    MSG_CmdCodeSet(msg, code);
    status = MPCCORE_TimeoutSchedule(msg, ticks);
    if (status != 0) {
        // Not scheduled: the message is still ours.
        MSG_Release(msg);
    }
    return status;
}

} // namespace

MPCCAR_Data* MPCCAR_DataGet() {
    return &s_car;
}

u16 MPCCAR_Initialize() {
    if (const MPC_InitFn hook = MPCCAR_Hooks[0].init) {
        return hook();
    }
    return 0;
}

u16 MPCCAR_Start() {
    s_car = MPCCAR_Data{};
    s_car.simulated = 1;
    s_car.new_media = 1;
    s_car.edge_detect_mode = 1;
    MPC_ModuleDirectory[MPC_DIR_CARRIAGE] = &s_car;
    return 0;
}

void MPCCAR_PlotSetup(u32 swath_event) {
    s_car.swath_event = swath_event;
    s_car.swaths = MPCDP_DataGet()->total_swaths;
    s_car.swath = 0;
}

u16 MPCCAR_SwathsRun(u32 event) {
    s_car.plot_running = 1;
    s_car.swath_counting = 1;
    const u16 status = MPCUTIL_EventPost(event);
    return status != 0 ? status : MPCCAR_SwathSchedule();
}

u16 MPCCAR_SearchCountNext() {
    if (s_car.search_count + 1 >= MPCCAR_SEARCHES_MAX) {
        return MPC_ERR_NO;
    }
    ++s_car.search_count;
    return 0;
}

void MPCCAR_SearchCountClear() {
    s_car.search_count = 0;
}

u16 MPCCAR_EdgeError() {
    return ERR_ParamErrorCreate(38108, MPCCAR_SEARCHES_MAX);
}

u16 MPCCAR_AwayEdgeDetectSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[25].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCCAR_AwayEdgeDetectSet", event);
}

u16 MPCCAR_CarriageInit(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[21].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCCAR_CarriageInit", event);
}

u16 MPCCAR_CarriageStop(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[19].action) {
        return hook(msg, event);
    }
    s_car.plot_running = 0;
    s_car.swath_counting = 0;
    return MPCUTIL_ActionComplete("MPCCAR_CarriageStop", event);
}

u16 MPCCAR_DataSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[1].action) {
        return hook(msg, event);
    }
    s_car.swath = 0;
    s_car.plot_running = 0;
    s_car.swath_counting = 0;
    return MPCUTIL_ActionComplete("MPCCAR_DataSet", event);
}

u16 MPCCAR_EdgeDetectErrorGet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[7].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_EdgeDetectErrorGet");
    return MPCCAR_EdgeError();
}

u16 MPCCAR_EdgeDetectSearch(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[4].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCCAR_EdgeDetectSearch", event);
}

u16 MPCCAR_EdgeInitialize(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[2].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCCAR_EdgeInitialize", event);
}

u16 MPCCAR_EdgePositionGet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[6].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCCAR_EdgePositionGet", event);
}

u16 MPCCAR_EdgeSearchPosition(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[3].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCCAR_EdgeSearchPosition", event);
}

u16 MPCCAR_FocusLearnToOffset(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[10].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCCAR_FocusLearnToOffset", event);
}

u16 MPCCAR_FocusLearnToStart(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[9].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCCAR_FocusLearnToStart", event);
}

u16 MPCCAR_ImageStartPosition(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[14].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCCAR_ImageStartPosition", event);
}

u16 MPCCAR_IsCarriageReturn(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[22].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCCAR_IsCarriageReturn", event);
}

u16 MPCCAR_IsFeaturelessEdgeDetect(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[26].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_IsFeaturelessEdgeDetect");
    return MPC_ERR_NO;
}

u16 MPCCAR_MshiftAdjustSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[12].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCCAR_MshiftAdjustSet", event);
}

u16 MPCCAR_NextPlotPosition(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[24].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCCAR_NextPlotPosition", event);
}

u16 MPCCAR_PlotInitialize(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[13].action) {
        return hook(msg, event);
    }
    // The event is the one each swath posts once the carriage runs.
    MPCUTIL_ActionTrace("MPCCAR_PlotInitialize");
    MPCCAR_PlotSetup(event);
    return 0;
}

u16 MPCCAR_PlotRestartCountUpdate(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[17].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCCAR_PlotRestartCountUpdate", event);
}

u16 MPCCAR_PlotRun(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[15].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_PlotRun");
    return MPCCAR_SwathsRun(event);
}

u16 MPCCAR_PositionGet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[11].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCCAR_PositionGet", event);
}

u16 MPCCAR_RetraceCountDisplay(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[18].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCCAR_RetraceCountDisplay", event);
}

u16 MPCCAR_SearchCountIncrement(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[8].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_SearchCountIncrement");
    return MPCCAR_SearchCountNext();
}

u16 MPCCAR_SwathIncrement(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCCAR_Hooks[16].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCCAR_SwathIncrement");
    // The simulated carriage counts one swath past the total: the swath
    // after the last image swath ends the plot.
    if (s_car.swath <= s_car.swaths) {
        ++s_car.swath;
        return MPCCAR_SwathSchedule();
    }
    s_car.plot_running = 0;
    s_car.swath_counting = 0;
    VBS_Printf(MPC_VBS_SERVICE, "Last swath completed\n");
    return MPC_ERR_NO;
}

u16 MPCCAR_PlateEdgeGet(u8 plate, s32* position, u8* valid) {
    if (plate < 1 || plate > 2) {
        return ERR_ParamErrorCreate(38138, plate);
    }
    *position = MPCCAR_DataGet()->edge_position[plate - 1];
    *valid = 0;
    return 0;
}
