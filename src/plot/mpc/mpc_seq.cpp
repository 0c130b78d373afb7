// The sequences of the directory as data: their step arrays, each step with the
// events it awaits and its action array, and the checker that holds every
// step array to the rules the engine relies on.
//
// Notation of an action row: {function, argument, failure event, on
// failure}. A predicate fails with 38100 for "no", so its on-failure value
// is the branch; MPCCORE_Jump always fails, so with a target it is a jump and
// with MPC_STOP it ends the step.

#include "plot/mpc/mpc_seq.h"

#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"

namespace {

// The second edge of a portrait plate has events without a name record.
constexpr u32 SECOND_EDGE_REQUIRED = 109;
constexpr u32 SECOND_EDGE_SEARCHED = 110;
constexpr u32 SECOND_EDGE_DETECTED = 111;
constexpr u32 REPEAT_SECOND_EDGE_FIND = 112;
constexpr u32 DRUM_SECOND_EDGE_READY = 113;
constexpr u32 CARRIAGE_SECOND_EDGE_READY = 114;

// The required word of a step: its awaited events from the lowest lane up.
// Each must fit its byte lane; a code that does not stops the build.
consteval u32 MPCSEQ_Awaits(u32 e0, u32 e1 = 0, u32 e2 = 0, u32 e3 = 0) {
    // Each lane of the required word holds one byte, so any code of 256 or more could not be
    // stored there. The test covers all four arguments, including the zero defaults, which always
    // pass. It does not reject a zero in the lowest lane, a gap between lanes or a code given
    // twice. MPCSEQ_Check finds those at run time. A call such as
    // MPCSEQ_Awaits(SECOND_EDGE_DETECTED) passes e0 = 111 and leaves e1 to e3 at 0, so only the
    // lowest lane is filled.
    if (e0 > 0xFF || e1 > 0xFF || e2 > 0xFF || e3 > 0xFF) {
        // MPCSEQ_Awaits is consteval, so every call is an immediate invocation and must be a
        // constant expression. An evaluation that reaches this throw is not one, so a step table
        // holding an out-of-range code fails to compile instead of running with a truncated lane.
        // The string only serves as the thrown object. It shows up in the compiler's diagnostic,
        // and no code ever catches it.
        throw "an awaited event code must be below 256";
    }
    // The arguments are packed in order, with e0 in the lowest lane. The checker reads lane n from
    // bits 8n to 8n+7. Defaults of zero leave the upper lanes empty, and the checker takes the
    // first empty lane as the end of the list. For example, awaiting (DRUM_SECOND_EDGE_READY,
    // CARRIAGE_SECOND_EDGE_READY) is read back as 113 in bits 0 to 7 and 114 in bits 8 to 15, a
    // word of 113 + 114 * 256 = 29297.
    return MPC_Lanes(e0, e1, e2, e3);
}

// clang-format off

// ---- Init --------------------------------------------------------------------------------------
//
// Tells the client 5109 at once, prepares the carriage and waits until the
// head is initialized (re-checked every second, at most 120 seconds); then
// state 1.

// 1. "Start of init"
constexpr MPC_SequenceAction INIT_01[] = {
    {MPCCORE_SequenceInit, 0, ABORT, MPC_STOP},
    {MPCCAR_CarriageInit, CARRIAGE_PLOT_INIT, ABORT, MPC_STOP},
    {MPCCORE_PlotInitCheck, PLOT_INIT_WAIT, PLOT_INIT_READY, MPC_CONTINUE},
    {MPCCORE_ClientStatusNotify, PLOT_INIT_STARTED, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 2. (unnamed)
constexpr MPC_SequenceAction INIT_02[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCORE_PlotInitTimeoutCheck, 0, ABORT, MPC_STOP},
    {MPCCORE_PlotInitCheck, PLOT_INIT_WAIT, PLOT_INIT_READY, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 3. "Initialization complete" and 4. "Initialization canceled"
constexpr MPC_SequenceAction INIT_03[] = {
    {MPCCORE_ClientStatusNotify, COMMAND_COMPLETE, 0, MPC_CONTINUE},
    {MPCCORE_SequenceReset, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 5. "Initialization aborted"
constexpr MPC_SequenceAction INIT_05[] = {
    {MPCCORE_SequenceErrorSet, 0, 0, MPC_CONTINUE},
    {MPCCORE_ClientErrorNotify, 0, 0, MPC_CONTINUE},
    {MPCCORE_SequenceReset, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// clang-format on

} // namespace

// clang-format off
MPC_SequenceStep MPCSEQ_Init[] = {
    {"Start of init", INIT_01, 0, MPCSEQ_Awaits(SEQUENCE_START)},
    {nullptr, INIT_02, 0, MPCSEQ_Awaits(PLOT_INIT_WAIT)},
    {"Initialization complete", INIT_03, 0, MPCSEQ_Awaits(PLOT_INIT_READY, CARRIAGE_PLOT_INIT)},
    {"Initialization canceled", INIT_03, 0, MPCSEQ_Awaits(CANCEL)},
    {"Initialization aborted", INIT_05, 0, MPCSEQ_Awaits(ABORT)},
    {nullptr, nullptr, 0, 0},
};
// clang-format on

namespace {

// clang-format off

// ---- Plot --------------------------------------------------------------------------------------
//
// Images one plate. The client is told 5101 (send the plot parameters), 5102
// (report media and data path ready), 5103 (edge found), 5104 (waiting for
// raster data), 5105 (imaging), 5106 (last image swath) and finally state 1
// or the sequence error. On a single-head machine the first step posts every
// slave event the later steps wait for, so they need only the master's.

// 1. "Start of plot"
constexpr MPC_SequenceAction PLOT_01[] = {
    {MPCCORE_SequenceInit, 0, ABORT, MPC_STOP},
    {MPCCTPMS_DualPlotDisable, 0, 0, MPC_CONTINUE},
    {MPCCTPDP_DPReadyDisable, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, SLAVE_PLOT_STARTED, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, SLAVE_PLOT_PARAMETERS_READY, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, SLAVE_DATAPATH_READY, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, SLAVE_PLOT_READY, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, SLAVE_HEAD_SETUP_DONE, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, SLAVE_HEAD_PLOT_READY, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, SLAVE_FOCUS1_COMPLETE, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, SLAVE_FOCUS2_COMPLETE, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, SLAVE_FOCUS_COMPLETE, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, SLAVE_PLOT_COMPLETE, MPC_CONTINUE},
    {MPCCAR_DataSet, 0, 0, MPC_CONTINUE},
    {MPCDP_OCCTReset, 0, 0, MPC_CONTINUE},
    {MPCHEAD_DataCRCReset, 0, ABORT, MPC_STOP},
    {MPCGC_RegistrationSet, 0, ABORT, MPC_STOP},
    {MPCCTPGC_NvsParameterSet, 0, ABORT, MPC_STOP},
    {MPCCAR_EdgeInitialize, 0, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 2. (unnamed)
constexpr MPC_SequenceAction PLOT_02[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCHEAD_HeadNvsUpdate},
    {MPCCTPMS_DualPlotEnable, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_SlaveRegistrationSet, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlaveNvsParameterSet, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlaveEdgeInitialize, 0, ABORT, MPC_STOP},
    {MPCHEAD_HeadNvsUpdate, 0, ABORT, MPC_STOP},
    {MPCHEAD_IsEdgeDetectRequired, EDGE_SEARCH_REQUIRED, EDGE_FOUND, MPCCORE_ClientStatusNotify},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCCAR_EdgeSearchPosition},
    {MPCCTPMS_IsSlaveEdgeDetect, 0, 0, MPCCAR_EdgeSearchPosition},
    {MPCCTPMS_IsSlaveEdgeDetect1st, 0, 0, MPCCAR_EdgeSearchPosition},
    {MPCCTPCAR_SlaveEdgeSearchPosition, SLAVE_CARRIAGE_EDGE, ABORT, MPC_STOP},
    {MPCCORE_EventInsert, SLAVE_EDGE_SEARCH, 0, MPC_CONTINUE},
    {MPCCORE_Jump, 0, 0, MPCCORE_ClientStatusNotify},
    {MPCCAR_EdgeSearchPosition, CARRIAGE_EDGE_READY, ABORT, MPC_STOP},
    {MPCCORE_EventInsert, MASTER_EDGE_SEARCH, 0, MPC_CONTINUE},
    {MPCCORE_ClientStatusNotify, MEDIA_EDGE_SETUP, 0, MPC_CONTINUE},
    {MPCCORE_ElapsedTimeDisplay, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 3. "Received image parameters"
constexpr MPC_SequenceAction PLOT_03[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCORE_ImagingLEDOn, 0, 0, MPC_CONTINUE},
    {MPCMEDIA_ParametersSet, 0, ABORT, MPC_STOP},
    {MPCIMAGE_ParametersSet, 0, 0, MPC_CONTINUE},
    {MPCIMAGE_ResolutionDataSet, 0, ABORT, MPC_STOP},
    {MPCIMAGE_DimensionDataSet, 0, ABORT, MPC_STOP},
    {MPCHEAD_SysParmInit, 0, ABORT, MPC_STOP},
    {MPCHEAD_HeadStatusCheck, 0, 0, MPC_CONTINUE},
    {MPCHEAD_ZStageSet, 0, ABORT, MPC_STOP},
    {MPCDP_ParametersSet, 0, 0, MPC_CONTINUE},
    {MPCHEAD_HdmDataGet, 0, ABORT, MPC_STOP},
    {MPCDRUM_ParametersSet, 0, 0, MPC_CONTINUE},
    {MPCHEAD_IsCalvex2, 0, 0, MPCHEAD_ImageReflectivitySet},
    {MPCHEAD_EdgeReflectivitySet, 0, 0, MPC_CONTINUE},
    {MPCCORE_Jump, 0, 0, MPCHEAD_MediaDataSet},
    {MPCHEAD_ImageReflectivitySet, 0, 0, MPC_CONTINUE},
    {MPCHEAD_MediaDataSet, HEAD_MEDIA_INIT, ABORT, MPC_STOP},
    {MPCHEAD_StrokeShiftSet, 0, ABORT, MPC_STOP},
    {MPCHEAD_StrokeOffsetSet, 0, 0, MPC_CONTINUE},
    {MPCHEAD_ClampConfigSet, 0, ABORT, MPC_STOP},
    {MPCHEAD_MainScanInfoSet, 0, ABORT, MPC_STOP},
    {MPCHEAD_FocusLearnCountSet, 0, 0, MPC_CONTINUE},
    {MPCHEAD_StrokeBalanceCheck, 0, ABORT, MPC_STOP},
    {MPCHEAD_IsCalvex17, 0, 0, MPCHEAD_IsWriteLaserEnabled},
    {MPCHEAD_WriteLaserOff, 0, ABORT, MPC_STOP},
    {MPCHEAD_IsStrokeBalance, 0, 0, MPCGC_MscanDataSet},
    {MPCHEAD_IsWriteLaserEnabled, 0, WRITE_LASER_ON, MPCGC_MscanDataSet},
    {MPCHEAD_ShutterClose, 0, ABORT, MPC_STOP},
    {MPCHEAD_WriteLaserOn, WRITE_LASER_ON, ABORT, MPC_STOP},
    {MPCHEAD_IsStrokeBalance, 0, 0, MPCGC_MscanDataSet},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCGC_MscanDataSet},
    {MPCCTPMS_SlaveStrokeBalance, 0, 0, MPC_CONTINUE},
    {MPCGC_MscanDataSet, 0, ABORT, MPC_STOP},
    {MPCGC_SscanDataSet, 0, 0, MPC_CONTINUE},
    {MPCCAR_MshiftAdjustSet, 0, 0, MPC_CONTINUE},
    {MPCDP_OCCTInitialize, 0, ABORT, MPC_STOP},
    {MPCDP_MetricsSet, 0, ABORT, MPC_STOP},
    {MPCCORE_ClientStatusNotify, PLOT_INITIALIZED, 0, MPC_CONTINUE},
    {MPCCORE_ElapsedTimeDisplay, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 4. (unnamed)
constexpr MPC_SequenceAction PLOT_04[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPC_STOP},
    {MPCCTPMS_SlaveMediaParameters, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlaveImageParameters, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlaveHeadParameters, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlaveDrumParameters, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlaveCarriageParameters, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlaveMscanDataSet, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlaveGcParameters, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlavePlotParametersReady, 0, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 5. "Checking for stroke balance"
constexpr MPC_SequenceAction PLOT_05[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCORE_ElapsedTimeDisplay, 0, 0, MPC_CONTINUE},
    {MPCHEAD_StrokeClockSet, 0, ABORT, MPC_STOP},
    {MPCHEAD_IsStrokeBalance, 0, HEAD_SETUP_DONE, MPC_STOP},
    {MPCHEAD_WriteLaserSettle, WRITE_LASER_SETTLED, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 6. "Beginning stroke balance"
constexpr MPC_SequenceAction PLOT_06[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCHEAD_StrokeBalanceStart, BALANCE_DONE, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 7. "Stroke balance complete"
constexpr MPC_SequenceAction PLOT_07[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCORE_ElapsedTimeDisplay, 0, 0, MPC_CONTINUE},
    {MPCHEAD_IsCalvex17, 0, 0, MPCHEAD_IsCalvex2},
    {MPCHEAD_AllPixelsClear, 0, ABORT, MPC_STOP},
    {MPCHEAD_WriteLaserStandby, HEAD_SETUP_DONE, ABORT, MPC_STOP},
    {MPCHEAD_StrokeBalanceUpdate, 0, 0, MPC_CONTINUE},
    {MPCHEAD_IsCalvex2, 0, 0, MPC_STOP},
    {MPCHEAD_StrokeBalanceUpdate, HEAD_SETUP_DONE, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 8. "Preparing for edge detection"
constexpr MPC_SequenceAction PLOT_08[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCORE_ElapsedTimeDisplay, 0, 0, MPC_CONTINUE},
    {MPCCORE_ImagingLEDOn, 0, 0, MPC_CONTINUE},
    {MPCCTPCAR_EdgeSearchRangeUpdate, 0, 0, MPC_CONTINUE},
    {MPCDRUM_EdgeStripMove, DRUM_EDGE_READY, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 9. "Searching for edge"
constexpr MPC_SequenceAction PLOT_09[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCHEAD_IsHeadSafe, 0, ABORT, MPC_STOP},
    {MPCHEAD_EdgeDetectEnable, EDGE_DETECTED, ABORT, MPC_STOP},
    {MPCHEAD_EdgeVerifyReset, 0, REPEAT_EDGE_FIND, MPC_STOP},
    {MPCCAR_PositionGet, 0, 0, MPC_CONTINUE},
    {MPCCAR_EdgeDetectSearch, EDGE_SEARCHED, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 10. "Edge detected by head"
constexpr MPC_SequenceAction PLOT_10[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCAR_CarriageStop, EDGE_SEARCHED, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 11. "Checking for valid edge"
constexpr MPC_SequenceAction PLOT_11[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCHEAD_IsEdgeFound, 0, REPEAT_EDGE_FIND, MPC_STOP},
    {MPCHEAD_EdgeDetectDisable, 0, ABORT, MPC_STOP},
    {MPCHEAD_IsEdgeValid, 0, REPEAT_EDGE_FIND, MPC_STOP},
    {MPCCAR_EdgePositionGet, 0, ABORT, MPC_STOP},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCCTPGC_IsNotPortrait},
    {MPCCTPMS_IsSlaveEdgeDetect, 0, 0, MPCCTPGC_IsNotPortrait},
    {MPCCTPMS_IsSlaveEdgeDetect1st, 0, 0, MPCCTPCAR_SearchCountReset},
    {MPCCTPGC_IsNotPortrait, 0, SECOND_EDGE_REQUIRED, MPC_STOP},
    {MPCCORE_EventInsert, EDGE_FOUND, 0, MPC_CONTINUE},
    {MPCCORE_Jump, 0, 0, MPC_STOP},
    {MPCCTPCAR_SearchCountReset, 0, 0, MPC_CONTINUE},
    {MPCCTPCAR_SlaveEdgeSearchPosition, SLAVE_CARRIAGE_EDGE, ABORT, MPC_STOP},
    {MPCCORE_EventInsert, DRUM_EDGE_READY, 0, MPC_CONTINUE},
    {MPCCORE_EventInsert, SLAVE_EDGE_SEARCH, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 12. "Repeating edge search"
constexpr MPC_SequenceAction PLOT_12[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCAR_SearchCountIncrement, 0, 0, MPCCAR_CarriageInit},
    {MPCCORE_EventInsert, DRUM_EDGE_READY, 0, MPC_CONTINUE},
    {MPCCORE_EventInsert, HEAD_SETUP_DONE, 0, MPC_CONTINUE},
    {MPCCORE_EventInsert, MASTER_EDGE_SEARCH, 0, MPC_CONTINUE},
    {MPCCAR_EdgeSearchPosition, CARRIAGE_EDGE_READY, ABORT, MPC_STOP},
    {MPCCORE_Jump, 0, 0, MPC_STOP},
    {MPCCAR_CarriageInit, CARRIAGE_POSITION_INIT, ABORT, MPC_STOP},
    {MPCHEAD_EdgeDetectDisable, 0, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 13. "Preparing for 2nd edge detection"
constexpr MPC_SequenceAction PLOT_13[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCORE_ElapsedTimeDisplay, 0, 0, MPC_CONTINUE},
    {MPCCTPCAR_SearchCountReset, 0, 0, MPC_CONTINUE},
    {MPCCTPCAR_EdgeSearchRangeUpdate, 0, 0, MPC_CONTINUE},
    {MPCCAR_EdgeSearchPosition, CARRIAGE_SECOND_EDGE_READY, ABORT, MPC_STOP},
    {MPCCTPDRUM_EdgeStrip2Move, DRUM_SECOND_EDGE_READY, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 14. "Searching for 2nd edge"
constexpr MPC_SequenceAction PLOT_14[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCHEAD_IsHeadSafe, 0, ABORT, MPC_STOP},
    {MPCHEAD_EdgeDetectEnable, SECOND_EDGE_DETECTED, ABORT, MPC_STOP},
    {MPCHEAD_EdgeVerifyReset, 0, REPEAT_SECOND_EDGE_FIND, MPC_STOP},
    {MPCCAR_PositionGet, 0, 0, MPC_CONTINUE},
    {MPCCAR_EdgeDetectSearch, SECOND_EDGE_SEARCHED, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 15. "2nd Edge detected by head"
constexpr MPC_SequenceAction PLOT_15[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCAR_CarriageStop, SECOND_EDGE_SEARCHED, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 16. "Checking for valid 2nd edge"
constexpr MPC_SequenceAction PLOT_16[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCHEAD_IsEdgeFound, 0, REPEAT_SECOND_EDGE_FIND, MPC_STOP},
    {MPCHEAD_EdgeDetectDisable, 0, ABORT, MPC_STOP},
    {MPCHEAD_IsEdgeValid, 0, REPEAT_SECOND_EDGE_FIND, MPC_STOP},
    {MPCCTPCAR_EdgePositionGet, 0, ABORT, MPC_STOP},
    {MPCCTPGC_RotationCalculate, 0, ABORT, MPC_STOP},
    {MPCDP_OCCTInitialize, 0, ABORT, MPC_STOP},
    {MPCDP_MetricsSet, 0, ABORT, MPC_STOP},
    {MPCCORE_EventInsert, DATAPATH_CONFIGURE, 0, MPC_CONTINUE},
    {MPCCORE_EventInsert, EDGE_FOUND, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 17. "Repeating 2nd edge search"
constexpr MPC_SequenceAction PLOT_17[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCAR_SearchCountIncrement, 0, 0, MPCCAR_CarriageInit},
    {MPCCORE_EventInsert, DRUM_SECOND_EDGE_READY, 0, MPC_CONTINUE},
    {MPCCAR_EdgeSearchPosition, CARRIAGE_SECOND_EDGE_READY, ABORT, MPC_STOP},
    {MPCCORE_Jump, 0, 0, MPC_STOP},
    {MPCCAR_CarriageInit, CARRIAGE_POSITION_INIT, ABORT, MPC_STOP},
    {MPCHEAD_EdgeDetectDisable, 0, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 18. "Searching for away edge"
constexpr MPC_SequenceAction PLOT_18[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCHEAD_EdgeDetectEnable, AWAYEDGE_DETECTED, ABORT, MPC_STOP},
    {MPCHEAD_EdgeVerifyReset, 0, REPEAT_AWAYEDGE_FIND, MPC_STOP},
    {MPCCAR_PositionGet, 0, 0, MPC_CONTINUE},
    {MPCCAR_EdgeDetectSearch, AWAYEDGE_SEARCHED, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 19. "Away edge detected by head"
constexpr MPC_SequenceAction PLOT_19[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCAR_CarriageStop, AWAYEDGE_SEARCHED, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 20. "Checking for valid away edge"
constexpr MPC_SequenceAction PLOT_20[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCHEAD_IsEdgeFound, 0, REPEAT_AWAYEDGE_FIND, MPC_STOP},
    {MPCHEAD_EdgeDetectDisable, 0, ABORT, MPC_STOP},
    {MPCHEAD_IsEdgeValid, 0, REPEAT_AWAYEDGE_FIND, MPC_STOP},
    {MPCCAR_EdgePositionGet, 0, ABORT, MPC_STOP},
    {MPCCORE_EventInsert, AWAYEDGE_FOUND, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 21. "Repeating away edge search"
constexpr MPC_SequenceAction PLOT_21[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCAR_SearchCountIncrement, 0, 0, MPCCAR_CarriageInit},
    {MPCCORE_EventInsert, DRUM_AWAYEDGE_READY, 0, MPC_CONTINUE},
    {MPCCAR_EdgeSearchPosition, CARRIAGE_AWAYEDGE_READY, ABORT, MPC_STOP},
    {MPCCORE_Jump, 0, 0, MPC_STOP},
    {MPCCAR_CarriageInit, CARRIAGE_POSITION_INIT, ABORT, MPC_STOP},
    {MPCHEAD_EdgeDetectDisable, 0, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 22. "Away edge found"
constexpr MPC_SequenceAction PLOT_22[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCMEDIA_MeasurementSet, 0, 0, MPC_CONTINUE},
    {MPCCORE_EventInsert, DRUM_SHUT_DOWN, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 23. "Configuring datapath"
constexpr MPC_SequenceAction PLOT_23[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCCORE_EventInsert},
    {MPCCTPMS_IsPreviouslyAligned, 0, 0, MPCHEAD_ImageStartSet},
    {MPCCORE_Jump, 0, 0, MPCCTPDP_AlignmentSet},
    {MPCHEAD_ImageStartSet, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlaveAlign, 0, ABORT, MPC_STOP},
    {MPCCTPDP_AlignmentSet, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_SlaveDatapathConfigure, 0, ABORT, MPC_STOP},
    {MPCCTPGC_IsPortrait, 0, 0, MPC_STOP},
    {MPCDP_OCCTInitialize, 0, ABORT, MPC_STOP},
    {MPCDP_MetricsSet, 0, ABORT, MPC_STOP},
    {MPCCORE_EventInsert, DATAPATH_CONFIGURE, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 24. "Starting data transfer"
constexpr MPC_SequenceAction PLOT_24[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCDP_SCSITerminationSet, 0, 0, MPC_CONTINUE},
    {MPCDP_DataTransferStart, DATA_PATH_INIT, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 25. "Checking for image data"
constexpr MPC_SequenceAction PLOT_25[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCDP_IsDataTransferWait},
    {MPCCTPMS_SlaveSwathsGet, 0, ABORT, MPC_STOP},
    {MPCCTPDP_SwathCountsSet, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_SlaveSwathsSet, 0, ABORT, MPC_STOP},
    {MPCDP_IsDataTransferWait, 0, DATA_PATH_READY, MPCCORE_EventInsert},
    {MPCCORE_ClientStatusNotify, READY_FOR_SCSI_DATA, 0, MPC_CONTINUE},
    {MPCDP_DataTransferCheck, DATA_PATH_WAIT, DATA_PATH_READY, MPC_CONTINUE},
    {MPCCORE_EventInsert, SWATH_COUNT_SET, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 26. (unnamed)
constexpr MPC_SequenceAction PLOT_26[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCDP_TransferTimeoutCheck, 0, ABORT, MPC_STOP},
    {MPCDP_DataTransferCheck, DATA_PATH_WAIT, DATA_PATH_READY, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 27. "Data transfer started"
constexpr MPC_SequenceAction PLOT_27[] = {
    {MPCCORE_ElapsedTimeDisplay, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 28. "Configuring head for imaging"
constexpr MPC_SequenceAction PLOT_28[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCHEAD_ImageStartSet, 0, ABORT, MPC_STOP},
    {MPCCTPCAR_ImageEndCheck, 0, ABORT, MPC_STOP},
    {MPCHEAD_FocusStartSet, 0, 0, MPC_CONTINUE},
    {MPCHEAD_FocusHoldSwathsInit, 0, 0, MPC_CONTINUE},
    {MPCHEAD_FocusHoldSwathsSet, 0, 0, MPC_CONTINUE},
    {MPCHEAD_IsCalvex2, 0, HEAD_MEDIA_SET, MPCHEAD_ImageDataSet},
    {MPCHEAD_ImageReflectivitySet, 0, 0, MPC_CONTINUE},
    {MPCHEAD_MediaDataSet, HEAD_MEDIA_SET, ABORT, MPC_STOP},
    {MPCHEAD_ImageDataSet, 0, ABORT, MPC_STOP},
    {MPCCORE_EventInsert, HEAD_CONFIGURE, 0, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPC_STOP},
    {MPCCTPMS_SlaveHeadConfigure, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 29. "Spinning drum"
constexpr MPC_SequenceAction PLOT_29[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCORE_ElapsedTimeDisplay, 0, 0, MPC_CONTINUE},
    {MPCDRUM_Spin, DRUM_SPINNING, ABORT, MPC_STOP},
    {MPCDRUM_MonitorSpinStart, 0, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 30. "Determined media edge"
constexpr MPC_SequenceAction PLOT_30[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCTPCAR_MediaAwayEdgeCheck, 0, ABORT, MPC_STOP},
    {MPCCORE_ClientStatusNotify, MEDIA_EDGE_FOUND, 0, MPC_CONTINUE},
    {MPCCTPGC_RegistrationCheck, 0, ABORT, MPC_STOP},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCHEAD_IsDebrisRemoval},
    {MPCCTPMS_RegistrationCheck, 0, ABORT, MPC_STOP},
    {MPCHEAD_IsDebrisRemoval, 0, HEAD_PLOT_READY, MPCCTPMS_IsSlavePlotting},
    {MPCHEAD_DebrisRemovalStart, HEAD_PLOT_READY, ABORT, MPC_STOP},
    {MPCCTPMS_IsSlavePlotting, 0, BOTH_FOCUS_LEARN, MPCHEAD_IsFocusLearn1},
    {MPCCTPMS_IsSlaveFocusSeparate, 0, BOTH_FOCUS_LEARN, MPCHEAD_IsFocusLearn1},
    {MPCCORE_EventInsert, MASTER_FOCUS_LEARN, 0, MPC_CONTINUE},
    {MPCHEAD_IsFocusLearn1, 0, CARRIAGE_AT_FOCUS1, MPC_STOP},
    {MPCCAR_FocusLearnToStart, CARRIAGE_AT_FOCUS1, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 31. "Starting focus learn"
constexpr MPC_SequenceAction PLOT_31[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCAR_PositionGet, 0, 0, MPC_CONTINUE},
    {MPCGC_MshiftUpdate, 0, 0, MPC_CONTINUE},
    {MPCPLL_Enable, PLL_ON_STABLE, ABORT, MPC_STOP},
    {MPCHEAD_FocusControlInit, 0, ABORT, MPC_STOP},
    {MPCHEAD_FocusServoOff, 0, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 32. "PLL has stabilized"
constexpr MPC_SequenceAction PLOT_32[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCHEAD_IsFocusLearn1, 0, 0, MPCHEAD_FocusReuse},
    {MPCHEAD_IsFocusRequired, 0, FOCUS_LEARN_ON, MPC_STOP},
    {MPCHEAD_FocusLearnOn, FOCUS_LEARN_ON, ABORT, MPC_STOP},
    {MPCCORE_Jump, 0, 0, MPC_STOP},
    {MPCHEAD_FocusReuse, FOCUS_LEARN_ADJUST, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 33. "First focus learned"
constexpr MPC_SequenceAction PLOT_33[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCMEDIA_MarkAsPlotted, 0, 0, MPC_CONTINUE},
    {MPCHEAD_IsFocusLearn2, 0, 0, MPCHEAD_FocusHold},
    {MPCHEAD_FocusOffsetSet, 0, 0, MPC_CONTINUE},
    {MPCCAR_FocusLearnToOffset, CARRIAGE_AT_FOCUS2, ABORT, MPC_STOP},
    {MPCCORE_Jump, 0, 0, MPC_STOP},
    {MPCHEAD_FocusHold, FOCUS_LEARN_ADJUST, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 34. "Starting second focus learn"
constexpr MPC_SequenceAction PLOT_34[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCAR_PositionGet, 0, 0, MPC_CONTINUE},
    {MPCHEAD_IsFocusRequired, 0, FOCUS_LEARN_ADJUST, MPC_STOP},
    {MPCHEAD_FocusLearnAdjust, FOCUS_LEARN_ADJUST, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 35. "Focus learn complete"
constexpr MPC_SequenceAction PLOT_35[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCHEAD_IsFocusLearn1, 0, 0, MPCCORE_EventInsert},
    {MPCHEAD_FocusServoOn, FOCUS_COMPLETE, ABORT, MPC_STOP},
    {MPCCORE_EventInsert, SLAVE_FOCUS_LEARN, 0, MPC_CONTINUE},
    {MPCCORE_EventInsert, DRUM_SPINNING, 0, MPC_CONTINUE},
    {MPCHEAD_IsFocusLearn1, 0, SLAVE_CARRIAGE_FOCUS1, MPC_STOP},
    {MPCCTPCAR_FocusToSlaveStart, SLAVE_CARRIAGE_FOCUS1, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 36. "Starting slave focus learn"
constexpr MPC_SequenceAction PLOT_36[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCAR_PositionGet, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_SlaveMshiftUpdate, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_SlaveFocusLearn1, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 37. "Slave first focus learned"
constexpr MPC_SequenceAction PLOT_37[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCTPMS_MarkAsPlotted, 0, 0, MPC_CONTINUE},
    {MPCHEAD_IsFocusLearn2, 0, 0, MPC_STOP},
    {MPCCTPCAR_FocusToSlaveOffset, SLAVE_CARRIAGE_FOCUS2, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 38. "Starting second slave focus learn"
constexpr MPC_SequenceAction PLOT_38[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCAR_PositionGet, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_SlaveFocusLearn2, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 39. "Slave focus learn complete"
constexpr MPC_SequenceAction PLOT_39[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCTPMS_SlaveFocusComplete, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 40. "Starting focus learn"
constexpr MPC_SequenceAction PLOT_40[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCAR_PositionGet, 0, 0, MPC_CONTINUE},
    {MPCGC_MshiftUpdate, 0, 0, MPC_CONTINUE},
    {MPCPLL_Enable, PLL_ON_STABLE, ABORT, MPC_STOP},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCHEAD_FocusControlInit},
    {MPCCTPMS_SlaveMshiftUpdate, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_SlaveFocusLearn1, 0, 0, MPC_CONTINUE},
    {MPCHEAD_FocusControlInit, 0, ABORT, MPC_STOP},
    {MPCHEAD_IsCalvex17, 0, 0, MPCHEAD_FocusServoOff},
    {MPCHEAD_ShutterOpen, 0, ABORT, MPC_STOP},
    {MPCHEAD_FocusServoOff, 0, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 41. "First focus learned"
constexpr MPC_SequenceAction PLOT_41[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCMEDIA_MarkAsPlotted, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCHEAD_IsFocusLearn2},
    {MPCCTPMS_MarkAsPlotted, 0, 0, MPC_CONTINUE},
    {MPCHEAD_IsFocusLearn2, 0, 0, MPCHEAD_FocusHold},
    {MPCHEAD_FocusOffsetSet, 0, 0, MPC_CONTINUE},
    {MPCCAR_FocusLearnToOffset, CARRIAGE_AT_FOCUS2, ABORT, MPC_STOP},
    {MPCCORE_Jump, 0, 0, MPC_STOP},
    {MPCHEAD_FocusHold, FOCUS_LEARN_ADJUST, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 42. "Starting second focus learn"
constexpr MPC_SequenceAction PLOT_42[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCCAR_PositionGet},
    {MPCCTPMS_SlaveFocusLearn2, 0, 0, MPC_CONTINUE},
    {MPCCAR_PositionGet, 0, 0, MPC_CONTINUE},
    {MPCHEAD_IsFocusRequired, 0, FOCUS_LEARN_ADJUST, MPC_STOP},
    {MPCHEAD_FocusLearnAdjust, FOCUS_LEARN_ADJUST, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 43. "Focus learn complete"
constexpr MPC_SequenceAction PLOT_43[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCHEAD_IsCalvex17},
    {MPCCTPMS_SlaveFocusComplete, 0, 0, MPC_CONTINUE},
    {MPCHEAD_IsCalvex17, 0, 0, MPCHEAD_IsCalvex2},
    {MPCHEAD_IsFocusLearn1, 0, 0, MPCHEAD_ShutterClose},
    {MPCHEAD_FocusServoOn, 0, ABORT, MPC_STOP},
    {MPCHEAD_ShutterClose, 0, ABORT, MPC_STOP},
    {MPCHEAD_WriteLaserOn, FOCUS_COMPLETE, ABORT, MPC_STOP},
    {MPCHEAD_IsCalvex2, 0, 0, MPC_STOP},
    // Without a learn the reused focus profile is complete as it is.
    {MPCHEAD_IsFocusLearn1, 0, FOCUS_COMPLETE, MPC_STOP},
    {MPCHEAD_FocusServoOn, FOCUS_COMPLETE, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 44. "Focus servo on"
constexpr MPC_SequenceAction PLOT_44[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCMEDIA_MarkAsPlotted, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCCORE_ElapsedTimeDisplay},
    {MPCCTPMS_MarkAsPlotted, 0, 0, MPC_CONTINUE},
    {MPCCORE_ElapsedTimeDisplay, 0, 0, MPC_CONTINUE},
    {MPCCAR_PlotInitialize, SWATH_COUNT_INCREMENT, ABORT, MPC_STOP},
    {MPCCAR_ImageStartPosition, CARRIAGE_AT_IMAGE_START, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 45. "Carriage at image start"
constexpr MPC_SequenceAction PLOT_45[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCHEAD_DebrisSwathCheck, 0, ABORT, MPC_STOP},
    {MPCCAR_PositionGet, 0, 0, MPC_CONTINUE},
    {MPCGC_MshiftUpdate, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCHEAD_IsCalvex2},
    {MPCCTPMS_SlaveMshiftUpdate, 0, 0, MPC_CONTINUE},
    {MPCHEAD_IsCalvex2, 0, 0, MPCCAR_PlotRun},
    {MPCHEAD_DataCRCCheck, 0, 0, MPC_CONTINUE},
    {MPCHEAD_PlotStartNotify, 0, ABORT, MPC_STOP},
    {MPCCAR_PlotRun, CARRIAGE_PLOT_READY, ABORT, MPC_STOP},
    {MPCCTPDP_DPReadyEnable, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPC_STOP},
    {MPCCTPMS_SlavePlotReady, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 46. "Imaging in progress"
constexpr MPC_SequenceAction PLOT_46[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCORE_ClientStatusNotify, SCSI_TRANSFER_STARTED, 0, MPC_CONTINUE},
    {MPCCORE_ElapsedTimeDisplay, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 47. (unnamed)
constexpr MPC_SequenceAction PLOT_47[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCTPCAR_StatusLightCheck, 0, 0, MPC_CONTINUE},
    {MPCCTPCAR_ImagingWindowSet, 0, 0, MPC_CONTINUE},
    {MPCCTPCAR_LastImageSwathCheck, 0, LAST_IMAGE_SWATH, MPC_CONTINUE},
    {MPCCAR_SwathIncrement, 0, LAST_SWATH, MPC_STOP},
    {MPCHEAD_HeadStatusCheck, 0, ABORT, MPC_STOP},
    {MPCHEAD_DebrisSwathCheck, 0, ABORT, MPC_STOP},
    {MPCCAR_PlotRestartCountUpdate, 0, 0, MPC_CONTINUE},
    {MPCPLL_LockCheck, 0, ABORT, MPC_STOP},
    {MPCCORE_PlotProgressUpdate, 0, 0, MPC_CONTINUE},
    {MPCGC_StartscanDelayUpdate, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCGC_SscanDataUpdate},
    {MPCCTPMS_SlaveTrackProfileSet, 0, 0, MPC_CONTINUE},
    {MPCGC_SscanDataUpdate, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 48. "Last swath complete"
constexpr MPC_SequenceAction PLOT_48[] = {
    {MPCCORE_ClientStatusNotify, IMAGING_COMPLETE, 0, MPC_CONTINUE},
    {MPCCORE_ElapsedTimeDisplay, 0, 0, MPC_CONTINUE},
    {MPCCAR_RetraceCountDisplay, 0, 0, MPC_CONTINUE},
    {MPCCTPMEDIA_RetraceAversionCheck, 0, ABORT, MPC_STOP},
    {MPCCORE_PlotProgressComplete, 0, 0, MPC_CONTINUE},
    {MPCHEAD_HeadStatusCheck, 0, ABORT, MPC_STOP},
    {MPCCORE_AbortCheck, 0, 0, MPCHEAD_WriteLaserOff},
    {MPCCAR_IsCarriageReturn, 0, 0, MPCHEAD_WriteLaserOff},
    {MPCHEAD_IsCalvex2, 0, 0, MPCHEAD_WriteLaserOff},
    {MPCHEAD_WriteLaserTimedOff, WRITE_LASER_OFF, WRITE_LASER_OFF, MPC_CONTINUE},
    {MPCCORE_Jump, 0, 0, MPC_STOP},
    {MPCHEAD_WriteLaserOff, WRITE_LASER_OFF, WRITE_LASER_OFF, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 49. "Head shutdown"
constexpr MPC_SequenceAction PLOT_49[] = {
    {MPCHEAD_EdgeDetectDisable, 0, 0, MPC_CONTINUE},
    {MPCDP_DataCRCGet, 0, 0, MPC_CONTINUE},
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCHEAD_DataCRCCheck, 0, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 50. "Carriage shutdown"
constexpr MPC_SequenceAction PLOT_50[] = {
    {MPCHEAD_FocusServoOff, 0, 0, MPC_CONTINUE},
    {MPCPLL_Disable, 0, 0, MPC_CONTINUE},
    {MPCDRUM_MonitorSpinEnd, 0, 0, MPC_CONTINUE},
    {MPCCORE_AbortCheck, 0, 0, MPCDRUM_Stop},
    {MPCMEDIA_IsMeasurementRequired, 0, 0, MPCDRUM_IsDrumToStop},
    {MPCDRUM_EdgeStripMove, DRUM_AWAYEDGE_READY, ABORT, MPC_STOP},
    {MPCCAR_AwayEdgeDetectSet, 0, 0, MPC_CONTINUE},
    {MPCCAR_EdgeSearchPosition, CARRIAGE_AWAYEDGE_READY, ABORT, MPC_STOP},
    {MPCCORE_Jump, 0, 0, MPCHEAD_ShutterClose},
    {MPCDRUM_IsDrumToStop, 0, DRUM_SHUT_DOWN, MPCCAR_IsCarriageReturn},
    {MPCDRUM_Stop, DRUM_SHUT_DOWN, DRUM_SHUT_DOWN, MPC_CONTINUE},
    {MPCCORE_AbortCheck, 0, 0, MPCHEAD_ShutterClose},
    {MPCCAR_IsCarriageReturn, 0, 0, MPCHEAD_ShutterClose},
    {MPCCAR_NextPlotPosition, 0, 0, MPC_CONTINUE},
    {MPCHEAD_ShutterClose, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 51. "Datapath shutdown"
constexpr MPC_SequenceAction PLOT_51[] = {
    {MPCHEAD_IsDebrisRemoval, 0, HEAD_SHUT_DOWN, MPCDP_DataTransferStop},
    {MPCHEAD_DebrisRemovalStop, HEAD_SHUT_DOWN, HEAD_SHUT_DOWN, MPC_CONTINUE},
    {MPCDP_DataTransferStop, 0, 0, MPC_CONTINUE},
    {MPCDP_BytesTransferredGet, 0, 0, MPC_CONTINUE},
    {MPCCORE_AbortCheck, 0, DATA_CRC_CHECKED, MPCCTPMS_IsSlavePlotting},
    {MPCDP_InputCRCCheck, DATA_CRC_CHECKED, DATA_CRC_CHECKED, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPC_STOP},
    {MPCCTPDP_DPReadyDisable, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 52. "Completed"
constexpr MPC_SequenceAction PLOT_52[] = {
    {MPCCORE_ImagingLEDOff, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCCORE_IsSequenceError},
    {MPCCTPMS_BytesTransferredGet, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_SlavePlotEnd, 0, 0, MPC_CONTINUE},
    {MPCCORE_IsSequenceError, 0, 0, MPCCORE_ClientStatusNotify},
    {MPCCORE_ClientErrorNotify, 0, 0, MPC_CONTINUE},
    {MPCCORE_Jump, 0, 0, MPCCORE_ElapsedTimeDisplay},
    {MPCCORE_ClientStatusNotify, COMMAND_COMPLETE, 0, MPC_CONTINUE},
    {MPCCORE_ElapsedTimeDisplay, 0, 0, MPC_CONTINUE},
    {MPCCORE_SequenceReset, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 53. "Edge detect error"
constexpr MPC_SequenceAction PLOT_53[] = {
    {MPCCAR_EdgeDetectErrorGet, 0, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 54. "Aborted" (on ABORT) and 55. "Aborted" (on SLAVE_ABORTED)
constexpr MPC_SequenceAction PLOT_54[] = {
    {MPCCORE_ElapsedTimeDisplay, 0, 0, MPC_CONTINUE},
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCORE_SetAbortInProgress, 0, 0, MPC_CONTINUE},
    {MPCCORE_SequenceErrorSet, 0, 0, MPC_CONTINUE},
    {MPCHEAD_StrokeBalanceCancel, 0, 0, MPC_CONTINUE},
    {MPCHEAD_WriteLaserOff, WRITE_LASER_OFF, WRITE_LASER_OFF, MPC_CONTINUE},
    {MPCCAR_CarriageStop, LAST_SWATH, LAST_SWATH, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, SLAVE_PLOT_COMPLETE, MPC_STOP},
    {MPCCTPMS_SlaveAbort, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 56. "Canceled"
constexpr MPC_SequenceAction PLOT_56[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCORE_SetAbortInProgress, 0, 0, MPC_CONTINUE},
    {MPCHEAD_StrokeBalanceCancel, 0, 0, MPC_CONTINUE},
    {MPCHEAD_WriteLaserOff, WRITE_LASER_OFF, WRITE_LASER_OFF, MPC_CONTINUE},
    {MPCCAR_CarriageStop, LAST_SWATH, LAST_SWATH, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, SLAVE_PLOT_COMPLETE, MPC_STOP},
    {MPCCTPMS_SlaveAbort, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// clang-format on

} // namespace

// clang-format off
MPC_SequenceStep MPCSEQ_Plot[] = {
    {"Start of plot", PLOT_01, 0, MPCSEQ_Awaits(SEQUENCE_START)},
    {nullptr, PLOT_02, 0, MPCSEQ_Awaits(SEQUENCE_START, SLAVE_PLOT_STARTED)},
    {"Received image parameters", PLOT_03, 0, MPCSEQ_Awaits(PLOT_PARAMETERS_READY, SLAVE_PLOT_STARTED)},
    {nullptr, PLOT_04, 0, MPCSEQ_Awaits(PLOT_PARAMETERS_READY, SLAVE_PLOT_PARAMETERS_READY)},
    {"Checking for stroke balance", PLOT_05, 0, MPCSEQ_Awaits(WRITE_LASER_ON, HEAD_MEDIA_INIT)},
    {"Beginning stroke balance", PLOT_06, 0, MPCSEQ_Awaits(WRITE_LASER_SETTLED)},
    {"Stroke balance complete", PLOT_07, 0, MPCSEQ_Awaits(BALANCE_DONE)},
    {"Preparing for edge detection", PLOT_08, 0, MPCSEQ_Awaits(PLOT_MEDIA_READY, EDGE_SEARCH_REQUIRED)},
    {"Searching for edge", PLOT_09, 0, MPCSEQ_Awaits(DRUM_EDGE_READY, CARRIAGE_EDGE_READY, HEAD_SETUP_DONE, MASTER_EDGE_SEARCH)},
    {"Edge detected by head", PLOT_10, 0, MPCSEQ_Awaits(EDGE_DETECTED)},
    {"Checking for valid edge", PLOT_11, 0, MPCSEQ_Awaits(EDGE_SEARCHED)},
    {"Repeating edge search", PLOT_12, 0, MPCSEQ_Awaits(REPEAT_EDGE_FIND)},
    {"Preparing for 2nd edge detection", PLOT_13, 0, MPCSEQ_Awaits(SECOND_EDGE_REQUIRED)},
    {"Searching for 2nd edge", PLOT_14, 0, MPCSEQ_Awaits(DRUM_SECOND_EDGE_READY, CARRIAGE_SECOND_EDGE_READY)},
    {"2nd Edge detected by head", PLOT_15, 0, MPCSEQ_Awaits(SECOND_EDGE_DETECTED)},
    {"Checking for valid 2nd edge", PLOT_16, 0, MPCSEQ_Awaits(SECOND_EDGE_SEARCHED)},
    {"Repeating 2nd edge search", PLOT_17, 0, MPCSEQ_Awaits(REPEAT_SECOND_EDGE_FIND)},
    {"Searching for away edge", PLOT_18, 0, MPCSEQ_Awaits(DRUM_AWAYEDGE_READY, CARRIAGE_AWAYEDGE_READY)},
    {"Away edge detected by head", PLOT_19, 0, MPCSEQ_Awaits(AWAYEDGE_DETECTED)},
    {"Checking for valid away edge", PLOT_20, 0, MPCSEQ_Awaits(AWAYEDGE_SEARCHED)},
    {"Repeating away edge search", PLOT_21, 0, MPCSEQ_Awaits(REPEAT_AWAYEDGE_FIND)},
    {"Away edge found", PLOT_22, 0, MPCSEQ_Awaits(AWAYEDGE_FOUND)},
    {"Configuring datapath", PLOT_23, 0, MPCSEQ_Awaits(PLOT_DATAPATH_READY, EDGE_FOUND, PLOT_INITIALIZED, SLAVE_PLOT_READY)},
    {"Starting data transfer", PLOT_24, 0, MPCSEQ_Awaits(DATAPATH_CONFIGURE, PLOT_MEDIA_READY)},
    {"Checking for image data", PLOT_25, 0, MPCSEQ_Awaits(DATA_PATH_INIT, SLAVE_DATAPATH_READY)},
    {nullptr, PLOT_26, 0, MPCSEQ_Awaits(DATA_PATH_WAIT)},
    {"Data transfer started", PLOT_27, 0, MPCSEQ_Awaits(DATA_PATH_READY)},
    {"Configuring head for imaging", PLOT_28, 0, MPCSEQ_Awaits(HEAD_SETUP_DONE, DATAPATH_CONFIGURE, SLAVE_HEAD_SETUP_DONE)},
    {"Spinning drum", PLOT_29, 0, MPCSEQ_Awaits(PLOT_MEDIA_READY, PLOT_INITIALIZED, EDGE_FOUND)},
    {"Determined media edge", PLOT_30, 0, MPCSEQ_Awaits(HEAD_CONFIGURE, EDGE_FOUND, SLAVE_HEAD_PLOT_READY)},
    {"Starting focus learn", PLOT_31, 0, MPCSEQ_Awaits(DRUM_SPINNING, MASTER_FOCUS_LEARN, CARRIAGE_AT_FOCUS1, HEAD_MEDIA_SET)},
    {"PLL has stabilized", PLOT_32, 0, MPCSEQ_Awaits(PLL_ON_STABLE)},
    {"First focus learned", PLOT_33, 0, MPCSEQ_Awaits(FOCUS_LEARN_ON, MASTER_FOCUS_LEARN)},
    {"Starting second focus learn", PLOT_34, 0, MPCSEQ_Awaits(CARRIAGE_AT_FOCUS2, MASTER_FOCUS_LEARN)},
    {"Focus learn complete", PLOT_35, 0, MPCSEQ_Awaits(FOCUS_LEARN_ADJUST, MASTER_FOCUS_LEARN)},
    {"Starting slave focus learn", PLOT_36, 0, MPCSEQ_Awaits(DRUM_SPINNING, SLAVE_FOCUS_LEARN, SLAVE_CARRIAGE_FOCUS1, HEAD_MEDIA_SET)},
    {"Slave first focus learned", PLOT_37, 0, MPCSEQ_Awaits(SLAVE_FOCUS1_COMPLETE, SLAVE_FOCUS_LEARN)},
    {"Starting second slave focus learn", PLOT_38, 0, MPCSEQ_Awaits(SLAVE_CARRIAGE_FOCUS2, SLAVE_FOCUS_LEARN)},
    {"Slave focus learn complete", PLOT_39, 0, MPCSEQ_Awaits(SLAVE_FOCUS2_COMPLETE, SLAVE_FOCUS_LEARN)},
    {"Starting focus learn", PLOT_40, 0, MPCSEQ_Awaits(DRUM_SPINNING, BOTH_FOCUS_LEARN, CARRIAGE_AT_FOCUS1, HEAD_MEDIA_SET)},
    {"First focus learned", PLOT_41, 0, MPCSEQ_Awaits(FOCUS_LEARN_ON, BOTH_FOCUS_LEARN, SLAVE_FOCUS1_COMPLETE)},
    {"Starting second focus learn", PLOT_42, 0, MPCSEQ_Awaits(CARRIAGE_AT_FOCUS2, BOTH_FOCUS_LEARN)},
    {"Focus learn complete", PLOT_43, 0, MPCSEQ_Awaits(FOCUS_LEARN_ADJUST, BOTH_FOCUS_LEARN, SLAVE_FOCUS2_COMPLETE)},
    {"Focus servo on", PLOT_44, 0, MPCSEQ_Awaits(FOCUS_COMPLETE, SLAVE_FOCUS_COMPLETE, SWATH_COUNT_SET)},
    {"Carriage at image start", PLOT_45, 0, MPCSEQ_Awaits(CARRIAGE_AT_IMAGE_START, HEAD_PLOT_READY)},
    {"Imaging in progress", PLOT_46, 0, MPCSEQ_Awaits(CARRIAGE_PLOT_READY, DATA_PATH_READY)},
    {nullptr, PLOT_47, 0, MPCSEQ_Awaits(SWATH_COUNT_INCREMENT)},
    {"Last swath complete", PLOT_48, 0, MPCSEQ_Awaits(LAST_IMAGE_SWATH, CARRIAGE_PLOT_READY)},
    {"Head shutdown", PLOT_49, 0, MPCSEQ_Awaits(WRITE_LASER_OFF)},
    {"Carriage shutdown", PLOT_50, 0, MPCSEQ_Awaits(LAST_SWATH)},
    {"Datapath shutdown", PLOT_51, 0, MPCSEQ_Awaits(WRITE_LASER_OFF, LAST_SWATH)},
    {"Completed", PLOT_52, 0, MPCSEQ_Awaits(HEAD_SHUT_DOWN, DRUM_SHUT_DOWN, DATA_CRC_CHECKED, SLAVE_PLOT_COMPLETE)},
    {"Edge detect error", PLOT_53, 0, MPCSEQ_Awaits(CARRIAGE_POSITION_INIT)},
    {"Aborted", PLOT_54, 0, MPCSEQ_Awaits(ABORT)},
    {"Aborted", PLOT_54, 0, MPCSEQ_Awaits(SLAVE_ABORTED)},
    {"Canceled", PLOT_56, 0, MPCSEQ_Awaits(CANCEL)},
    {nullptr, nullptr, 0, 0},
};
// clang-format on

namespace {

// clang-format off

// ---- Edge Test ---------------------------------------------------------------------------------
//
// Finds the plate edge (and, when the media module asks for it, the away
// edge) without imaging; state 1 when found. With a slave its own search
// runs beside or before the master's. Its search steps are the Plot's; the
// check of a found edge is its own.

// 1. "Start of edge test"
constexpr MPC_SequenceAction EDGE_01[] = {
    {MPCCORE_SequenceInit, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_DualPlotDisable, 0, 0, MPC_CONTINUE},
    {MPCCAR_DataSet, 0, 0, MPC_CONTINUE},
    {MPCMEDIA_ParametersSet, 0, ABORT, MPC_STOP},
    {MPCIMAGE_ParametersSet, 0, 0, MPC_CONTINUE},
    {MPCGC_RegistrationSet, 0, ABORT, MPC_STOP},
    {MPCCTPGC_NvsParameterSet, 0, ABORT, MPC_STOP},
    {MPCCAR_EdgeInitialize, 0, ABORT, MPC_STOP},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCHEAD_HeadNvsUpdate},
    {MPCCTPMS_DualPlotEnable, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_SlaveRegistrationSet, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlaveNvsParameterSet, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlaveEdgeInitialize, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlaveMediaParameters, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlavePlotParametersReady, 0, ABORT, MPC_STOP},
    {MPCHEAD_HeadNvsUpdate, 0, ABORT, MPC_STOP},
    {MPCHEAD_SysParmInit, 0, ABORT, MPC_STOP},
    {MPCHEAD_HdmDataGet, 0, ABORT, MPC_STOP},
    {MPCHEAD_EdgeReflectivitySet, 0, 0, MPC_CONTINUE},
    {MPCHEAD_MediaDataSet, HEAD_SETUP_DONE, ABORT, MPC_STOP},
    {MPCHEAD_IsEdgeDetectRequired, 0, EDGE_FOUND, MPC_STOP},
    {MPCCAR_IsFeaturelessEdgeDetect, 0, 0, MPCDRUM_EdgeStripMove},
    {MPCCORE_EventInsert, DRUM_EDGE_READY, 0, MPC_CONTINUE},
    {MPCCORE_Jump, 0, 0, MPCCTPMS_IsSlavePlotting},
    {MPCDRUM_EdgeStripMove, DRUM_EDGE_READY, ABORT, MPC_STOP},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCCAR_EdgeSearchPosition},
    {MPCCTPMS_IsSlaveEdgeDetect, 0, 0, MPCCAR_EdgeSearchPosition},
    {MPCCTPMS_IsSlaveEdgeDetect1st, 0, 0, MPCCAR_EdgeSearchPosition},
    {MPCCTPCAR_SlaveEdgeSearchPosition, SLAVE_CARRIAGE_EDGE, ABORT, MPC_STOP},
    {MPCCORE_EventInsert, SLAVE_EDGE_SEARCH, 0, MPC_CONTINUE},
    {MPCCORE_Jump, 0, 0, MPC_STOP},
    {MPCCAR_EdgeSearchPosition, CARRIAGE_EDGE_READY, ABORT, MPC_STOP},
    {MPCCORE_EventInsert, MASTER_EDGE_SEARCH, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 3. "Searching for slave edge"
constexpr MPC_SequenceAction EDGE_03[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCTPMS_SlaveEdgeDetectEnable, 0, ABORT, MPC_STOP},
    {MPCCAR_PositionGet, 0, 0, MPC_CONTINUE},
    {MPCCAR_EdgeDetectSearch, SLAVE_EDGE_SEARCHED, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 5. "Edge detected by slave head"
constexpr MPC_SequenceAction EDGE_05[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCAR_CarriageStop, SLAVE_EDGE_SEARCHED, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 6. "Checking for valid edge": the Plot's check, but a portrait plate ends
// with its first edge as a landscape plate does. The edge test searches the
// landscape range and has no second-edge steps; a portrait plate's second
// edge only serves the rotation of an image.
constexpr MPC_SequenceAction EDGE_06[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCHEAD_IsEdgeFound, 0, REPEAT_EDGE_FIND, MPC_STOP},
    {MPCHEAD_EdgeDetectDisable, 0, ABORT, MPC_STOP},
    {MPCHEAD_IsEdgeValid, 0, REPEAT_EDGE_FIND, MPC_STOP},
    {MPCCAR_EdgePositionGet, 0, ABORT, MPC_STOP},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCCORE_EventInsert},
    {MPCCTPMS_IsSlaveEdgeDetect, 0, 0, MPCCORE_EventInsert},
    {MPCCTPMS_IsSlaveEdgeDetect1st, 0, 0, MPCCTPCAR_SearchCountReset},
    {MPCCORE_EventInsert, EDGE_FOUND, 0, MPC_CONTINUE},
    {MPCCORE_Jump, 0, 0, MPC_STOP},
    {MPCCTPCAR_SearchCountReset, 0, 0, MPC_CONTINUE},
    {MPCCTPCAR_SlaveEdgeSearchPosition, SLAVE_CARRIAGE_EDGE, ABORT, MPC_STOP},
    {MPCCORE_EventInsert, DRUM_EDGE_READY, 0, MPC_CONTINUE},
    {MPCCORE_EventInsert, SLAVE_EDGE_SEARCH, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 7. "Checking for valid slave edge"
constexpr MPC_SequenceAction EDGE_07[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCTPMS_IsEdgeValid, 0, SLAVE_EDGE_REPEAT, MPC_STOP},
    {MPCCTPMS_SlaveEdgePositionGet, 0, ABORT, MPC_STOP},
    {MPCCTPMS_IsSlaveEdgeDetect1st, 0, EDGE_FOUND, MPC_STOP},
    {MPCCTPCAR_SearchCountReset, 0, 0, MPC_CONTINUE},
    {MPCCAR_EdgeSearchPosition, CARRIAGE_EDGE_READY, ABORT, MPC_STOP},
    {MPCCORE_EventInsert, DRUM_EDGE_READY, 0, MPC_CONTINUE},
    {MPCCORE_EventInsert, MASTER_EDGE_SEARCH, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 9. "Repeating slave edge search"
constexpr MPC_SequenceAction EDGE_09[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCAR_SearchCountIncrement, 0, 0, MPCCAR_CarriageInit},
    {MPCCORE_EventInsert, DRUM_EDGE_READY, 0, MPC_CONTINUE},
    {MPCCORE_EventInsert, SLAVE_HEAD_SETUP_DONE, 0, MPC_CONTINUE},
    {MPCCORE_EventInsert, SLAVE_EDGE_SEARCH, 0, MPC_CONTINUE},
    {MPCCTPCAR_SlaveEdgeSearchPosition, SLAVE_CARRIAGE_EDGE, ABORT, MPC_STOP},
    {MPCCORE_Jump, 0, 0, MPC_STOP},
    {MPCCAR_CarriageInit, CARRIAGE_POSITION_INIT, ABORT, MPC_STOP},
    {MPCHEAD_EdgeDetectDisable, 0, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 14. "Away edge found"
constexpr MPC_SequenceAction EDGE_14[] = {
    {MPCCORE_ClientStatusNotify, COMMAND_COMPLETE, 0, MPC_CONTINUE},
    {MPCCORE_ElapsedTimeDisplay, 0, 0, MPC_CONTINUE},
    {MPCCORE_SequenceReset, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 15. "End of edge test"
constexpr MPC_SequenceAction EDGE_15[] = {
    {MPCCTPGC_RegistrationCheck, 0, 0, MPC_CONTINUE},
    {MPCMEDIA_IsMeasurementRequired, 0, 0, MPCCTPMS_IsSlavePlotting},
    {MPCCORE_EventInsert, DRUM_AWAYEDGE_READY, 0, MPC_CONTINUE},
    {MPCCAR_AwayEdgeDetectSet, 0, 0, MPC_CONTINUE},
    {MPCCAR_EdgeSearchPosition, CARRIAGE_AWAYEDGE_READY, ABORT, MPC_STOP},
    {MPCCORE_Jump, 0, 0, MPC_STOP},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCCORE_ClientStatusNotify},
    {MPCCTPMS_RegistrationCheck, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_SlaveCancel, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_SlavePlotEnd, 0, 0, MPC_CONTINUE},
    {MPCCORE_ClientStatusNotify, COMMAND_COMPLETE, 0, MPC_CONTINUE},
    {MPCCORE_ElapsedTimeDisplay, 0, 0, MPC_CONTINUE},
    {MPCCORE_SequenceReset, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 17. "Edge test aborted" (on ABORT) and 19. (on SLAVE_ABORTED). A search
// move of drum or carriage still running is stopped; its late answer
// belongs to the ended sequence and is dropped.
constexpr MPC_SequenceAction EDGE_17[] = {
    {MPCCORE_ElapsedTimeDisplay, 0, 0, MPC_CONTINUE},
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCORE_SetAbortInProgress, 0, 0, MPC_CONTINUE},
    {MPCHEAD_EdgeDetectDisable, 0, 0, MPC_CONTINUE},
    {MPCCAR_CarriageStop, 0, 0, MPC_CONTINUE},
    {MPCCTPDRUM_MoveStop, 0, 0, MPC_CONTINUE},
    {MPCCORE_SequenceErrorSet, 0, 0, MPC_CONTINUE},
    {MPCCORE_ClientErrorNotify, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCCORE_SequenceReset},
    {MPCCTPMS_SlaveAbort, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_SlavePlotEnd, 0, 0, MPC_CONTINUE},
    {MPCCORE_SequenceReset, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 18. "Edge test canceled": the moves are stopped as on an abort.
constexpr MPC_SequenceAction EDGE_18[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCORE_SetAbortInProgress, 0, 0, MPC_CONTINUE},
    {MPCHEAD_EdgeDetectDisable, 0, 0, MPC_CONTINUE},
    {MPCCAR_CarriageStop, 0, 0, MPC_CONTINUE},
    {MPCCTPDRUM_MoveStop, 0, 0, MPC_CONTINUE},
    {MPCCORE_ClientStatusNotify, COMMAND_COMPLETE, 0, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCCORE_SequenceReset},
    {MPCCTPMS_SlaveAbort, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_SlavePlotEnd, 0, 0, MPC_CONTINUE},
    {MPCCORE_SequenceReset, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// ---- Stroke Balance ----------------------------------------------------------------------------
//
// Forces a stroke balance of the head; the balance steps are the Plot's.

// 1. "Start of stroke balance"
constexpr MPC_SequenceAction STROKE_01[] = {
    {MPCCORE_SequenceInit, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_DualPlotDisable, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, SLAVE_HEAD_SETUP_DONE, MPCHEAD_HeadNvsUpdate},
    {MPCCTPMS_DualPlotEnable, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_SlaveMediaParameters, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlavePlotParametersReady, 0, ABORT, MPC_STOP},
    {MPCHEAD_HeadNvsUpdate, 0, ABORT, MPC_STOP},
    {MPCHEAD_SysParmInit, 0, ABORT, MPC_STOP},
    {MPCHEAD_HdmDataGet, 0, ABORT, MPC_STOP},
    {MPCHEAD_StrokeBalanceForce, 0, HEAD_SETUP_DONE, MPC_STOP},
    {MPCHEAD_ImageReflectivitySet, 0, 0, MPC_CONTINUE},
    {MPCHEAD_MediaDataSet, 0, ABORT, MPC_STOP},
    {MPCHEAD_ShutterClose, 0, ABORT, MPC_STOP},
    {MPCHEAD_WriteLaserOn, WRITE_LASER_ON, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 5. "End of stroke balance"
constexpr MPC_SequenceAction STROKE_05[] = {
    {MPCCORE_ClientStatusNotify, COMMAND_COMPLETE, 0, MPC_CONTINUE},
    {MPCCORE_ElapsedTimeDisplay, 0, 0, MPC_CONTINUE},
    {MPCHEAD_WriteLaserOff, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_SlavePlotEnd, 0, 0, MPC_CONTINUE},
    {MPCCORE_SequenceReset, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 6. "Stroke balance aborted" (on ABORT) and 8. (on SLAVE_ABORTED)
constexpr MPC_SequenceAction STROKE_06[] = {
    {MPCCORE_ElapsedTimeDisplay, 0, 0, MPC_CONTINUE},
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCORE_SetAbortInProgress, 0, 0, MPC_CONTINUE},
    {MPCHEAD_StrokeBalanceCancel, 0, 0, MPC_CONTINUE},
    {MPCHEAD_WriteLaserOff, 0, 0, MPC_CONTINUE},
    {MPCCORE_SequenceErrorSet, 0, 0, MPC_CONTINUE},
    {MPCCORE_ClientErrorNotify, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCCORE_SequenceReset},
    {MPCCTPMS_SlaveAbort, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_SlavePlotEnd, 0, 0, MPC_CONTINUE},
    {MPCCORE_SequenceReset, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 7. "Stroke balance canceled"
constexpr MPC_SequenceAction STROKE_07[] = {
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCORE_SetAbortInProgress, 0, 0, MPC_CONTINUE},
    {MPCHEAD_StrokeBalanceCancel, 0, 0, MPC_CONTINUE},
    {MPCHEAD_WriteLaserOff, 0, 0, MPC_CONTINUE},
    {MPCCORE_ClientStatusNotify, COMMAND_COMPLETE, 0, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCCORE_SequenceReset},
    {MPCCTPMS_SlaveCancel, 0, 0, MPC_CONTINUE},
    {MPCCORE_SequenceReset, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// ---- HeadTest ----------------------------------------------------------------------------------
//
// Sets every plot parameter, spins the drum and locks the PLL so that the
// head can be tested; the client hears state 1 once the PLL is stable, and
// the sequence stays selected, drum spinning, until it is cancelled or
// aborted.

// 1. "Setting Up Parameters"
constexpr MPC_SequenceAction HEADTEST_01[] = {
    {MPCCORE_SequenceInit, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_DualPlotDisable, 0, 0, MPC_CONTINUE},
    {MPCCAR_DataSet, 0, 0, MPC_CONTINUE},
    {MPCMEDIA_ParametersSet, 0, ABORT, MPC_STOP},
    {MPCIMAGE_ParametersSet, 0, 0, MPC_CONTINUE},
    {MPCIMAGE_ResolutionDataSet, 0, ABORT, MPC_STOP},
    {MPCIMAGE_DimensionDataSet, 0, ABORT, MPC_STOP},
    {MPCGC_RegistrationSet, 0, ABORT, MPC_STOP},
    {MPCCTPGC_NvsParameterSet, 0, ABORT, MPC_STOP},
    {MPCCAR_EdgeInitialize, 0, ABORT, MPC_STOP},
    {MPCHEAD_HeadNvsUpdate, 0, ABORT, MPC_STOP},
    {MPCHEAD_SysParmInit, 0, ABORT, MPC_STOP},
    {MPCHEAD_ZStageSet, 0, ABORT, MPC_STOP},
    {MPCHEAD_HdmDataGet, 0, ABORT, MPC_STOP},
    {MPCDRUM_ParametersSet, 0, 0, MPC_CONTINUE},
    {MPCDRUM_Spin, DRUM_SPINNING, ABORT, MPC_STOP},
    {MPCDRUM_MonitorSpinStart, 0, ABORT, MPC_STOP},
    {MPCHEAD_ImageReflectivitySet, 0, 0, MPC_CONTINUE},
    {MPCHEAD_MediaDataSet, HEAD_MEDIA_SET, ABORT, MPC_STOP},
    {MPCHEAD_StrokeShiftSet, 0, ABORT, MPC_STOP},
    {MPCHEAD_StrokeOffsetSet, 0, 0, MPC_STOP},
    {MPCHEAD_ClampConfigSet, 0, ABORT, MPC_STOP},
    {MPCHEAD_MainScanInfoSet, 0, ABORT, MPC_STOP},
    {MPCGC_MscanDataSet, 0, 0, MPC_CONTINUE},
    {MPCGC_SscanDataSet, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPC_STOP},
    {MPCCTPMS_DualPlotEnable, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_SlaveRegistrationSet, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlaveNvsParameterSet, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlaveEdgeInitialize, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlaveMediaParameters, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlaveImageParameters, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlaveHeadParameters, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlaveDrumParameters, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlaveMscanDataSet, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlaveGcParameters, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlavePlotParametersReady, 0, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 2. "Drum Spinning, Enabling PLL"
constexpr MPC_SequenceAction HEADTEST_02[] = {
    {MPCHEAD_StrokeClockSet, 0, ABORT, MPC_STOP},
    {MPCHEAD_FocusHoldSwathsInit, 0, 0, MPC_CONTINUE},
    {MPCHEAD_ImageDataSet, 0, ABORT, MPC_STOP},
    {MPCHEAD_ImageStartSet, 0, ABORT, MPC_STOP},
    {MPCCAR_PositionGet, 0, 0, MPC_CONTINUE},
    {MPCGC_MshiftUpdate, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCPLL_Enable},
    {MPCCTPMS_SlaveMshiftUpdate, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_SlaveHeadConfigure, 0, ABORT, MPC_STOP},
    {MPCPLL_Enable, PLL_ON_STABLE, ABORT, MPC_STOP},
    {MPCHEAD_FocusControlInit, 0, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 3. "PLL has stabilized": the sequence stays selected.
constexpr MPC_SequenceAction HEADTEST_03[] = {
    {MPCCORE_ClientStatusNotify, COMMAND_COMPLETE, 0, MPC_CONTINUE},
    {MPCCORE_ElapsedTimeDisplay, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 4. "Headtest stopped". A client that has heard state 1 already is not
// told again; one that registered later (a stop) is.
constexpr MPC_SequenceAction HEADTEST_04[] = {
    {MPCCORE_ElapsedTimeDisplay, 0, 0, MPC_CONTINUE},
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCORE_SetAbortInProgress, 0, 0, MPC_CONTINUE},
    {MPCPLL_Disable, 0, 0, MPC_CONTINUE},
    {MPCDRUM_Stop, 0, 0, MPC_CONTINUE},
    {MPCDRUM_MonitorSpinEnd, 0, 0, MPC_CONTINUE},
    {MPCCORE_ClientStatusNotify, COMMAND_COMPLETE, 0, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCCORE_SequenceReset},
    {MPCCTPMS_SlaveCancel, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_SlavePlotEnd, 0, 0, MPC_CONTINUE},
    {MPCCORE_SequenceReset, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 5. "Headtest aborted" (on ABORT) and 6. (on SLAVE_ABORTED)
constexpr MPC_SequenceAction HEADTEST_05[] = {
    {MPCCORE_ElapsedTimeDisplay, 0, 0, MPC_CONTINUE},
    {MPCCORE_AbortCheck, 0, 0, MPC_STOP},
    {MPCCORE_SetAbortInProgress, 0, 0, MPC_CONTINUE},
    {MPCPLL_Disable, 0, 0, MPC_CONTINUE},
    {MPCDRUM_Stop, 0, 0, MPC_CONTINUE},
    {MPCDRUM_MonitorSpinEnd, 0, 0, MPC_CONTINUE},
    {MPCCORE_SequenceErrorSet, 0, 0, MPC_CONTINUE},
    {MPCCORE_ClientErrorNotify, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCCORE_SequenceReset},
    {MPCCTPMS_SlaveAbort, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_SlavePlotEnd, 0, 0, MPC_CONTINUE},
    {MPCCORE_SequenceReset, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// ---- Media Set ---------------------------------------------------------------------------------
//
// Sends a media's parameters to the head (and to the slave).

// 1. "Sending media parameters to head"
constexpr MPC_SequenceAction MEDIA_01[] = {
    {MPCCORE_SequenceInit, 0, 0, MPC_CONTINUE},
    {MPCMEDIA_ParametersSet, 0, ABORT, MPC_STOP},
    {MPCHEAD_HeadNvsUpdate, 0, ABORT, MPC_STOP},
    {MPCHEAD_HdmDataGet, 0, ABORT, MPC_STOP},
    {MPCHEAD_MediaDataSet, HEAD_MEDIA_SET, ABORT, MPC_STOP},
    {MPCCTPMS_IsSlavePlotting, 0, SLAVE_HEAD_SETUP_DONE, MPC_STOP},
    {MPCCTPMS_SlaveMediaParameters, 0, ABORT, MPC_STOP},
    {MPCCTPMS_SlavePlotParametersReady, 0, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 2. (unnamed)
constexpr MPC_SequenceAction MEDIA_02[] = {
    {MPCCORE_ClientStatusNotify, COMMAND_COMPLETE, 0, MPC_CONTINUE},
    {MPCCTPMS_SlavePlotEnd, 0, 0, MPC_CONTINUE},
    {MPCCORE_SequenceReset, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 3. "Media set canceled"
constexpr MPC_SequenceAction MEDIA_03[] = {
    {MPCCORE_ClientStatusNotify, COMMAND_COMPLETE, 0, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCCORE_SequenceReset},
    {MPCCTPMS_SlaveCancel, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_SlavePlotEnd, 0, 0, MPC_CONTINUE},
    {MPCCORE_SequenceReset, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 4. "Media set aborted" (on ABORT) and 5. (on SLAVE_ABORTED)
constexpr MPC_SequenceAction MEDIA_04[] = {
    {MPCCORE_SequenceErrorSet, 0, 0, MPC_CONTINUE},
    {MPCCORE_ClientErrorNotify, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_IsSlavePlotting, 0, 0, MPCCORE_SequenceReset},
    {MPCCTPMS_SlaveAbort, 0, 0, MPC_CONTINUE},
    {MPCCTPMS_SlavePlotEnd, 0, 0, MPC_CONTINUE},
    {MPCCORE_SequenceReset, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// ---- Position Head -----------------------------------------------------------------------------
//
// Moves drum and carriage to an offset from the media edge; state 1 when
// both are there.

// 1. "Move drum and carriage"
constexpr MPC_SequenceAction POSITION_01[] = {
    {MPCCORE_SequenceInit, 0, ABORT, MPC_STOP},
    {MPCMEDIA_ParametersSet, 0, ABORT, MPC_STOP},
    {MPCGC_RegistrationSet, 0, ABORT, MPC_STOP},
    {MPCCTPGC_NvsParameterSet, 0, ABORT, MPC_STOP},
    {MPCCTPCAR_MoveToOffset, CARRIAGE_EDGE_READY, ABORT, MPC_STOP},
    {MPCCTPDRUM_MoveToOffset, DRUM_EDGE_READY, ABORT, MPC_STOP},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 2. "Complete"
constexpr MPC_SequenceAction POSITION_02[] = {
    {MPCCORE_ClientStatusNotify, COMMAND_COMPLETE, 0, MPC_CONTINUE},
    {MPCCORE_SequenceReset, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 3. "Operation canceled": the moves still running are stopped, and their
// late answers, which belong to the ended sequence, are dropped.
constexpr MPC_SequenceAction POSITION_03[] = {
    {MPCCAR_CarriageStop, 0, 0, MPC_CONTINUE},
    {MPCCTPDRUM_MoveStop, 0, 0, MPC_CONTINUE},
    {MPCCORE_ClientStatusNotify, COMMAND_COMPLETE, 0, MPC_CONTINUE},
    {MPCCORE_SequenceReset, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// 4. "Operation aborted": the other move is stopped as well.
constexpr MPC_SequenceAction POSITION_04[] = {
    {MPCCAR_CarriageStop, 0, 0, MPC_CONTINUE},
    {MPCCTPDRUM_MoveStop, 0, 0, MPC_CONTINUE},
    {MPCCORE_SequenceErrorSet, 0, 0, MPC_CONTINUE},
    {MPCCORE_ClientErrorNotify, 0, 0, MPC_CONTINUE},
    {MPCCORE_SequenceReset, 0, 0, MPC_CONTINUE},
    {nullptr, 0, 0, MPC_CONTINUE},
};

// clang-format on

} // namespace

// clang-format off
MPC_SequenceStep MPCSEQ_EdgeTest[] = {
    {"Start of edge test", EDGE_01, 0, MPCSEQ_Awaits(SEQUENCE_START)},
    {"Searching for edge", PLOT_09, 0, MPCSEQ_Awaits(DRUM_EDGE_READY, CARRIAGE_EDGE_READY, HEAD_SETUP_DONE, MASTER_EDGE_SEARCH)},
    {"Searching for slave edge", EDGE_03, 0, MPCSEQ_Awaits(DRUM_EDGE_READY, SLAVE_CARRIAGE_EDGE, SLAVE_HEAD_SETUP_DONE, SLAVE_EDGE_SEARCH)},
    {"Edge detected by head", PLOT_10, 0, MPCSEQ_Awaits(EDGE_DETECTED)},
    {"Edge detected by slave head", EDGE_05, 0, MPCSEQ_Awaits(SLAVE_EDGE_DETECTED)},
    {"Checking for valid edge", EDGE_06, 0, MPCSEQ_Awaits(EDGE_SEARCHED)},
    {"Checking for valid slave edge", EDGE_07, 0, MPCSEQ_Awaits(SLAVE_EDGE_SEARCHED)},
    {"Repeating edge search", PLOT_12, 0, MPCSEQ_Awaits(REPEAT_EDGE_FIND)},
    {"Repeating slave edge search", EDGE_09, 0, MPCSEQ_Awaits(SLAVE_EDGE_REPEAT)},
    {"Searching for away edge", PLOT_18, 0, MPCSEQ_Awaits(DRUM_AWAYEDGE_READY, CARRIAGE_AWAYEDGE_READY)},
    {"Away edge detected by head", PLOT_19, 0, MPCSEQ_Awaits(AWAYEDGE_DETECTED)},
    {"Checking for valid away edge", PLOT_20, 0, MPCSEQ_Awaits(AWAYEDGE_SEARCHED)},
    {"Repeating away edge search", PLOT_21, 0, MPCSEQ_Awaits(REPEAT_AWAYEDGE_FIND)},
    {"Away edge found", EDGE_14, 0, MPCSEQ_Awaits(AWAYEDGE_FOUND)},
    {"End of edge test", EDGE_15, 0, MPCSEQ_Awaits(EDGE_FOUND)},
    {"Edge detect error", PLOT_53, 0, MPCSEQ_Awaits(CARRIAGE_POSITION_INIT)},
    {"Edge test aborted", EDGE_17, 0, MPCSEQ_Awaits(ABORT)},
    {"Edge test canceled", EDGE_18, 0, MPCSEQ_Awaits(CANCEL)},
    {"Edge test aborted", EDGE_17, 0, MPCSEQ_Awaits(SLAVE_ABORTED)},
    {nullptr, nullptr, 0, 0},
};

// The forced stroke balance borrows the Plot's action arrays PLOT_05, PLOT_06 and PLOT_07
// unchanged, under the same names. Its "Checking for stroke balance" step awaits only
// WRITE_LASER_ON, posted by MPCHEAD_WriteLaserOn at the end of STROKE_01. The Plot's step of that
// name also awaits HEAD_MEDIA_INIT, which STROKE_01 never names, since its MPCHEAD_MediaDataSet
// row passes 0. "End of stroke balance" can become ready by several paths. One is STROKE_01's
// MPCHEAD_StrokeBalanceForce failing with HEAD_SETUP_DONE. Another is PLOT_05's
// MPCHEAD_IsStrokeBalance failing the same way. A third is PLOT_07 passing HEAD_SETUP_DONE to its
// last actions.
MPC_SequenceStep MPCSEQ_StrokeBalance[] = {
    {"Start of stroke balance", STROKE_01, 0, MPCSEQ_Awaits(SEQUENCE_START)},
    {"Checking for stroke balance", PLOT_05, 0, MPCSEQ_Awaits(WRITE_LASER_ON)},
    {"Beginning stroke balance", PLOT_06, 0, MPCSEQ_Awaits(WRITE_LASER_SETTLED)},
    {"Stroke balance complete", PLOT_07, 0, MPCSEQ_Awaits(BALANCE_DONE)},
    {"End of stroke balance", STROKE_05, 0, MPCSEQ_Awaits(HEAD_SETUP_DONE, SLAVE_HEAD_SETUP_DONE)},
    {"Stroke balance aborted", STROKE_06, 0, MPCSEQ_Awaits(ABORT)},
    {"Stroke balance canceled", STROKE_07, 0, MPCSEQ_Awaits(CANCEL)},
    {"Stroke balance aborted", STROKE_06, 0, MPCSEQ_Awaits(SLAVE_ABORTED)},
    {nullptr, nullptr, 0, 0},
};

// Each event a later step awaits is named by an action of an earlier step. HEADTEST_01 passes
// DRUM_SPINNING to MPCDRUM_Spin and HEAD_MEDIA_SET to MPCHEAD_MediaDataSet, which step 2 awaits
// together. HEADTEST_02 passes PLL_ON_STABLE to MPCPLL_Enable, which step 3 awaits. HEADTEST_03
// notifies the client but does not call MPCCORE_SequenceReset, so only the CANCEL, ABORT and
// SLAVE_ABORTED steps end this sequence. HEADTEST_04 and HEADTEST_05 first stop the PLL, the drum
// and its spin monitor, and then reset.
MPC_SequenceStep MPCSEQ_HeadTest[] = {
    {"Setting Up Parameters", HEADTEST_01, 0, MPCSEQ_Awaits(SEQUENCE_START)},
    {"Drum Spinning, Enabling PLL", HEADTEST_02, 0, MPCSEQ_Awaits(DRUM_SPINNING, HEAD_MEDIA_SET)},
    {"PLL has stabilized", HEADTEST_03, 0, MPCSEQ_Awaits(PLL_ON_STABLE)},
    {"Headtest stopped", HEADTEST_04, 0, MPCSEQ_Awaits(CANCEL)},
    {"Headtest aborted", HEADTEST_05, 0, MPCSEQ_Awaits(ABORT)},
    {"Headtest aborted", HEADTEST_05, 0, MPCSEQ_Awaits(SLAVE_ABORTED)},
    {nullptr, nullptr, 0, 0},
};

// Step 2 awaits HEAD_MEDIA_SET, passed to MPCHEAD_MediaDataSet in MEDIA_01, and also
// SLAVE_HEAD_SETUP_DONE. On a single-head machine, MEDIA_01's MPCCTPMS_IsSlavePlotting row fails
// with SLAVE_HEAD_SETUP_DONE and ends the step, so the second lane is satisfied without a slave.
// With a slave, MEDIA_01 goes on to send the slave its media parameters. The ABORT and
// SLAVE_ABORTED steps share MEDIA_04. MEDIA_04 sets the sequence error and notifies the client
// before it resets.
MPC_SequenceStep MPCSEQ_MediaSet[] = {
    {"Sending media parameters to head", MEDIA_01, 0, MPCSEQ_Awaits(SEQUENCE_START)},
    {nullptr, MEDIA_02, 0, MPCSEQ_Awaits(HEAD_MEDIA_SET, SLAVE_HEAD_SETUP_DONE)},
    {"Media set canceled", MEDIA_03, 0, MPCSEQ_Awaits(CANCEL)},
    {"Media set aborted", MEDIA_04, 0, MPCSEQ_Awaits(ABORT)},
    {"Media set aborted", MEDIA_04, 0, MPCSEQ_Awaits(SLAVE_ABORTED)},
    {nullptr, nullptr, 0, 0},
};

// Step 2 awaits CARRIAGE_EDGE_READY and DRUM_EDGE_READY, the arguments of the two MoveToOffset
// actions in POSITION_01. Both moves are started in one step, and "Complete" runs only when both
// lanes are met. Unlike the four tables above it, this one has no step awaiting SLAVE_ABORTED, and
// none of its actions addresses a slave. Both of its ending steps stop the carriage and the drum
// move before they notify the client and reset.
MPC_SequenceStep MPCSEQ_PositionHead[] = {
    {"Move drum and carriage", POSITION_01, 0, MPCSEQ_Awaits(SEQUENCE_START)},
    {"Complete", POSITION_02, 0, MPCSEQ_Awaits(CARRIAGE_EDGE_READY, DRUM_EDGE_READY)},
    {"Operation canceled", POSITION_03, 0, MPCSEQ_Awaits(CANCEL)},
    {"Operation aborted", POSITION_04, 0, MPCSEQ_Awaits(ABORT)},
    {nullptr, nullptr, 0, 0},
};
// clang-format on

// ---- Checker -----------------------------------------------------------------------------------

namespace {

// Records where MPCSEQ_Check found a fault and gives back false, so that each check can end with a
// single return statement. The fields are set in the declared order of MPCSEQ_Fault: the step
// index, the action index and the message. Step-level faults pass 0 as the action, so action 0 in
// a fault is only meaningful for the jump check. The message is always a string literal from
// MPCSEQ_Check with static storage, so the pointer left in the fault stays valid after the call.
bool MPCSEQ_Fail(MPCSEQ_Fault* fault, u32 step, u32 action, const char* what) {
    // A caller that only needs the verdict may pass a null fault. In that case nothing is written,
    // and only the return value reports the fault.
    if (fault != nullptr) {
        *fault = {step, action, what};
    }
    // The result is always false, because MPCSEQ_Check calls this only on the path where it has
    // found a fault. When several faults exist, only the first one met in step and action order is
    // reported.
    return false;
}

} // namespace

// Walks one step table and enforces the rules the engine relies on, stopping at the first fault.
// Each step must have a non-empty action array. Its required word must hold events packed from the
// lowest lane up, with no gaps and no duplicates. Every branch target must name an action later in
// the same array. The step and action arrays must each end in their null sentinel, which the loops
// use to find their ends. Codes are not compared with the events that actions post, and step names
// are not examined. Action arrays shared between tables, such as PLOT_09, are checked again within
// each table that uses them.
bool MPCSEQ_Check(const MPC_SequenceStep* steps, MPCSEQ_Fault* fault) {
    // The end of the table is marked by a step whose actions pointer is null, not by its name,
    // because unnamed steps such as Init's second step carry a null name. The loop has no other
    // bound, so a table without its {nullptr, nullptr, 0, 0} sentinel would be read past its end.
    for (u32 step = 0; steps[step].actions != nullptr; ++step) {
        // The required word is copied once, and every lane test below shifts and masks this copy.
        const u32 required = steps[step].required;
        // Lane 0 must hold an event, or the step would await nothing at all. A word of 256 fails
        // here even though lane 1 holds the code 1, because the test covers only bits 0 to 7 and
        // stops before the other lanes are looked at.
        if ((required & 0xFF) == 0) {
            return MPCSEQ_Fail(fault, step, 0, "awaits no event in its lowest lane");
        }
        // Lanes 1 to 3 are walked upward, since lane 0 is already known to hold a code. The loop
        // ends early at the first empty lane, after confirming that nothing sits above it. In a
        // full word all three upper lanes are read, each against every lane below it.
        for (u32 lane = 1; lane < 4; ++lane) {
            // The shift binds tighter than the mask, so this reads bits 8 * lane to 8 * lane + 7.
            // For the word 29297, lane 1 gives 29297 >> 8 = 114, then 114 & 0xFF = 114. Lane 2
            // gives 29297 >> 16 = 0, an empty lane.
            const u32 code = required >> (8 * lane) & 0xFF;
            // A zero code means the list of awaited events may end here, but only if every higher
            // lane is empty too. That is why the whole upper part of the word is tested, not just
            // this one lane.
            if (code == 0) {
                // Any bit left above this point means a later lane holds a code after an empty
                // one. For example, 113 in lane 0 and 114 in lane 2 make the word 113 + 114 *
                // 65536 = 7471217. At lane 1 the code is 0, but 7471217 >> 8 = 29184 is not zero,
                // so the step fails as having a gap.
                if (required >> (8 * lane) != 0) {
                    return MPCSEQ_Fail(fault, step, 0, "has an empty lane between its events");
                }
                // The test above showed that all higher lanes are empty, so the remaining lanes
                // need no duplicate check, and the walk of this word ends.
                break;
            }
            // Each non-empty lane is compared with every lane below it: one comparison at lane 1,
            // two at lane 2 and three at lane 3, six in all for a full word. Lanes are filled in
            // order, so this covers every pair. A step built from MPCSEQ_Awaits(110, 110) fails at
            // lane 1 against lane 0.
            for (u32 before = 0; before < lane; ++before) {
                // This uses the same shift-then-mask reading as the current lane, so lane "before"
                // is compared as a single byte. A match fails the whole step at once, however many
                // lanes remain unread.
                if ((required >> (8 * before) & 0xFF) == code) {
                    return MPCSEQ_Fail(fault, step, 0, "awaits one event twice");
                }
            }
        }
        // The action array is reached through the step. The step sentinel was excluded by the loop
        // condition, so this pointer is never null here.
        const MPC_SequenceAction* actions = steps[step].actions;
        // An array whose first row is already the null-function sentinel would let the step run
        // without doing anything. Such a step is rejected even when its required word is valid.
        if (actions[0].function == nullptr) {
            return MPCSEQ_Fail(fault, step, 0, "has no action");
        }
        // The walk ends at the first row with a null function, the terminator every action array
        // ends with. Rows are checked in order, so the reported action index is the first faulty
        // branch.
        for (u32 action = 0; actions[action].function != nullptr; ++action) {
            // The on-failure field holds either one of the two markers MPC_CONTINUE and MPC_STOP,
            // or an action function that serves as a branch target. A target is named by its
            // function, not by an index. The failure event in the row is not looked at here.
            const MPC_ActionFn target = actions[action].on_failure;
            // The two markers name no target, so such a row needs no search. Any other value,
            // including a function that occurs nowhere in the array, must pass the forward search
            // below.
            if (target == MPC_CONTINUE || target == MPC_STOP) {
                continue;
            }
            // The search starts at the next row, so a target found only earlier in the array, or
            // only in the row itself, is rejected. Only forward branches pass the check. If the
            // same function appears more than once later, the first later match is the one found.
            // In PLOT_30, row 6 targets MPCCTPMS_IsSlavePlotting, which is found at row 8 and not
            // at row 4.
            u32 later = action + 1;
            // The scan moves past rows until it meets either the first row whose function equals
            // the target or the terminating row. Because of the array's null terminator, it can
            // never run past the end.
            while (actions[later].function != nullptr && actions[later].function != target) {
                ++later;
            }
            // Reaching the terminator means no later row holds the target. In PLOT_50, row 3
            // targets MPCDRUM_Stop and finds it at row 10, so it passes. The same target placed in
            // a row after row 10 would land here and fail. The fault reports both the step and the
            // index of the branching row.
            if (actions[later].function == nullptr) {
                return MPCSEQ_Fail(fault, step, action,
                                   "jumps to an action not later in its array");
            }
        }
    }
    // True is returned only when every step up to the sentinel has passed every check. The fault
    // argument is then left untouched.
    return true;
}
