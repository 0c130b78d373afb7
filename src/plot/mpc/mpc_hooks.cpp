// The plot modules' hook tables as this product fills them, and the module
// record directory.

#include "plot/mpc/mpc_module.h"

namespace {

constexpr MPC_Hook MPC_HookAction(MPC_ActionFn fn) {
    return {fn, nullptr, nullptr, nullptr};
}
constexpr MPC_Hook MPC_HookInit(MPC_InitFn fn) {
    return {nullptr, fn, nullptr, nullptr};
}

} // namespace

void* MPC_ModuleDirectory[MPC_DIR_ENTRIES];

// MPCCAR: slot, the operation it replaces.
const MPC_Hook MPCCAR_Hooks[MPCCAR_HOOK_SLOTS] = {
    {},                                             // 0 MPCCAR_Initialize
    {},                                             // 1 MPCCAR_DataSet
    MPC_HookAction(MPCCTPCAR_EdgeInitialize),       // 2 MPCCAR_EdgeInitialize
    {},                                             // 3 MPCCAR_EdgeSearchPosition
    {},                                             // 4 MPCCAR_EdgeDetectSearch
    {},                                             // 5 -
    {},                                             // 6 MPCCAR_EdgePositionGet
    MPC_HookAction(MPCCTPCAR_EdgeDetectErrorGet),   // 7 MPCCAR_EdgeDetectErrorGet
    MPC_HookAction(MPCCTPCAR_SearchCountIncrement), // 8 MPCCAR_SearchCountIncrement
    {},                                             // 9 MPCCAR_FocusLearnToStart
    {},                                             // 10 MPCCAR_FocusLearnToOffset
    {},                                             // 11 MPCCAR_PositionGet
    {},                                             // 12 MPCCAR_MshiftAdjustSet
    MPC_HookAction(MPCCTPCAR_PlotInitialize),       // 13 MPCCAR_PlotInitialize
    MPC_HookAction(MPCCTPCAR_ImageStartPosition),   // 14 MPCCAR_ImageStartPosition
    {},                                             // 15 MPCCAR_PlotRun
    {},                                             // 16 MPCCAR_SwathIncrement
    {},                                             // 17 MPCCAR_PlotRestartCountUpdate
    {},                                             // 18 MPCCAR_RetraceCountDisplay
    {},                                             // 19 MPCCAR_CarriageStop
    {},                                             // 20 -
    {},                                             // 21 MPCCAR_CarriageInit
    {},                                             // 22 MPCCAR_IsCarriageReturn
    {},                                             // 23 -
    {},                                             // 24 MPCCAR_NextPlotPosition
    {},                                             // 25 MPCCAR_AwayEdgeDetectSet
    {},                                             // 26 MPCCAR_IsFeaturelessEdgeDetect
};

// MPCHEAD: slot, the operation it replaces.
const MPC_Hook MPCHEAD_Hooks[MPCHEAD_HOOK_SLOTS] = {
    {},                                              // 0 MPCHEAD_Initialize
    {},                                              // 1 MPCHEAD_Task
    {},                                              // 2 MPCHEAD_ParametersRegister
    {},                                              // 3 -
    {},                                              // 4 MPCHEAD_IsCalvex2
    {},                                              // 5 MPCHEAD_IsCalvex17
    MPC_HookAction(MPCCTPHEAD_IsHeadSafe),           // 6 MPCHEAD_IsHeadSafe
    {},                                              // 7 MPCHEAD_ZStageSet
    {},                                              // 8 MPCHEAD_StrokeBalanceForce
    MPC_HookAction(MPCCTPHEAD_IsEdgeDetectRequired), // 9 MPCHEAD_IsEdgeDetectRequired
    {},                                              // 10 MPCHEAD_HdmDataGet
    {},                                              // 11 MPCHEAD_MediaDataSet
    {},                                              // 12 MPCHEAD_StrokeShiftSet
    {},                                              // 13 MPCHEAD_StrokeOffsetSet
    {},                                              // 14 MPCHEAD_ClampConfigSet
    {},                                              // 15 MPCHEAD_MainScanInfoSet
    {},                                              // 16 -
    {},                                              // 17 MPCHEAD_IsWriteLaserEnabled
    {},                                              // 18 MPCHEAD_WriteLaserOn
    {},                                              // 19 MPCHEAD_WriteLaserOff
    {},                                              // 20 MPCHEAD_WriteLaserTimedOff
    {},                                              // 21 MPCHEAD_WriteLaserStandby
    {},                                              // 22 MPCHEAD_AllPixelsClear
    {},                                              // 23 MPCHEAD_StrokeBalanceCheck
    {},                                              // 24 MPCHEAD_IsStrokeBalance
    {},                                              // 25 MPCHEAD_ShutterOpen
    {},                                              // 26 MPCHEAD_ShutterClose
    {},                                              // 27 MPCHEAD_StrokeClockSet
    {},                                              // 28 MPCHEAD_WriteLaserSettle
    {},                                              // 29 MPCHEAD_StrokeBalanceStart
    {},                                              // 30 MPCHEAD_StrokeBalanceUpdate
    {},                                              // 31 -
    {},                                              // 32 MPCHEAD_StrokeBalanceCancel
    {},                                              // 33 MPCHEAD_EdgeReflectivitySet
    {},                                              // 34 MPCHEAD_ImageReflectivitySet
    {},                                              // 35 MPCHEAD_EdgeDetectEnable
    {},                                              // 36 MPCHEAD_EdgeDetectDisable
    {},                                              // 37 MPCHEAD_IsEdgeFound
    {},                                              // 38 MPCHEAD_IsEdgeValid
    {},                                              // 39 MPCHEAD_EdgeVerifyReset
    {},                                              // 40 MPCHEAD_IsDebrisRemoval
    {},                                              // 41 MPCHEAD_DebrisRemovalStart
    {},                                              // 42 MPCHEAD_DebrisRemovalStop
    {},                                              // 43 MPCHEAD_DebrisSwathCheck
    {},                                              // 44 MPCHEAD_ImageStartSet
    MPC_HookAction(MPCCTPHEAD_FocusStartSet),        // 45 MPCHEAD_FocusStartSet
    {},                                              // 46 MPCHEAD_FocusControlInit
    {},                                              // 47 MPCHEAD_FocusHoldSwathsInit
    {},                                              // 48 MPCHEAD_FocusHoldSwathsSet
    {},                                              // 49 MPCHEAD_ImageDataSet
    {},                                              // 50 -
    {},                                              // 51 -
    {},                                              // 52 MPCHEAD_FocusServoOn
    {},                                              // 53 MPCHEAD_FocusHold
    {},                                              // 54 MPCHEAD_FocusReuse
    {},                                              // 55 MPCHEAD_FocusServoOff
    {},                                              // 56 MPCHEAD_FocusLearnOn
    {},                                              // 57 MPCHEAD_IsFocusRequired
    MPC_HookAction(MPCCTPHEAD_FocusLearnCountSet),   // 58 MPCHEAD_FocusLearnCountSet
    {},                                              // 59 MPCHEAD_IsFocusLearn1
    {},                                              // 60 MPCHEAD_IsFocusLearn2
    {},                                              // 61 MPCHEAD_FocusOffsetSet
    {},                                              // 62 MPCHEAD_FocusLearnAdjust
    {},                                              // 63 -
    {},                                              // 64 MPCHEAD_PlotStartNotify
    {},                                              // 65 MPCHEAD_HeadStatusCheck
    {},                                              // 66 MPCHEAD_SysParmInit
    {},                                              // 67 MPCHEAD_DataCRCReset
    {},                                              // 68 MPCHEAD_DataCRCCheck
};

// MPCDRUM: slot, the operation it replaces.
const MPC_Hook MPCDRUM_Hooks[MPCDRUM_HOOK_SLOTS] = {
    {},                                          // 0 MPCDRUM_Initialize
    MPC_HookInit(MPCCTPDRUM_ParametersRegister), // 1 MPCDRUM_ParametersRegister
    MPC_HookInit(MPCCTPDRUM_NvsRead),            // 2 MPCDRUM_NvsRead
    {},                                          // 3 MPCDRUM_ParametersSet
    MPC_HookAction(MPCCTPDRUM_EdgeStripMove),    // 4 MPCDRUM_EdgeStripMove
    {},                                          // 5 -
    {},                                          // 6 MPCDRUM_Spin
    {},                                          // 7 MPCDRUM_Stop
    {},                                          // 8 -
    {},                                          // 9 -
    {},                                          // 10 MPCDRUM_IsDrumToStop
    {},                                          // 11 MPCDRUM_MonitorSpinStart
    {},                                          // 12 MPCDRUM_MonitorSpinEnd
    {},                                          // 13 MPCDRUM_SpeedRefresh
};

// MPCGC: slot, the operation it replaces.
const MPC_Hook MPCGC_Hooks[MPCGC_HOOK_SLOTS] = {
    MPC_HookInit(MPCCTPGC_CommandsRegister),   // 0 MPCGC_Initialize
    MPC_HookInit(MPCCTPGC_ParametersRegister), // 1 MPCGC_ParametersRegister
    MPC_HookInit(MPCCTPGC_NvsRead),            // 2 MPCGC_NvsRead
    MPC_HookAction(MPCCTPGC_RegistrationSet),  // 3 MPCGC_RegistrationSet
    {},                                        // 4 MPCGC_MscanDataSet
    {},                                        // 5 MPCGC_SscanDataSet
    {},                                        // 6 MPCGC_StartscanDelayUpdate
    {},                                        // 7 MPCGC_SscanDataUpdate
    MPC_HookAction(MPCCTPGC_MshiftUpdate),     // 8 MPCGC_MshiftUpdate
};

// MPCDP: slot, the operation it replaces.
const MPC_Hook MPCDP_Hooks[MPCDP_HOOK_SLOTS] = {
    {}, // 0 MPCDP_Initialize
    {}, // 1 MPCDP_OCCTReset
    {}, // 2 MPCDP_ParametersSet
    {}, // 3 MPCDP_OCCTInitialize
    {}, // 4 MPCDP_MetricsSet
    {}, // 5 MPCDP_SCSITerminationSet
    {}, // 6 MPCDP_DataTransferStart
    {}, // 7 MPCDP_IsDataTransferWait
    {}, // 8 MPCDP_DataTransferCheck
    {}, // 9 MPCDP_TransferTimeoutCheck
    {}, // 10 MPCDP_DataTransferStop
    {}, // 11 MPCDP_BytesTransferredGet
    {}, // 12 MPCDP_DataCRCGet
    {}, // 13 MPCDP_InputCRCCheck
};

// MPCIMAGE: slot, the operation it replaces.
const MPC_Hook MPCIMAGE_Hooks[MPCIMAGE_HOOK_SLOTS] = {
    {},                                           // 0 MPCIMAGE_Initialize
    {},                                           // 1 MPCIMAGE_ParametersRegister
    {},                                           // 2 MPCIMAGE_ParametersSet
    {},                                           // 3 MPCIMAGE_ResolutionDataSet
    MPC_HookAction(MPCCTPIMAGE_DimensionDataSet), // 4 MPCIMAGE_DimensionDataSet
    {},                                           // 5 -
};

// MPCMEDIA: slot, the operation it replaces.
const MPC_Hook MPCMEDIA_Hooks[MPCMEDIA_HOOK_SLOTS] = {
    {}, // 0 MPCMEDIA_Initialize
    {}, // 1 -
    {}, // 2 MPCMEDIA_ParametersSet
    {}, // 3 MPCMEDIA_MarkAsPlotted
    {}, // 4 MPCMEDIA_IsMeasurementRequired
    {}, // 5 MPCMEDIA_MeasurementSet
};

// MPCPLL: slot, the operation it replaces.
const MPC_Hook MPCPLL_Hooks[MPCPLL_HOOK_SLOTS] = {
    {}, // 0 MPCPLL_Initialize
    {}, // 1 MPCPLL_Task
    {}, // 2 MPCPLL_Enable
    {}, // 3 -
    {}, // 4 -
    {}, // 5 MPCPLL_Disable
    {}, // 6 MPCPLL_LockCheck
};

// MPCBS: slot, the operation it replaces.
const MPC_Hook MPCBS_Hooks[MPCBS_HOOK_SLOTS] = {
    {}, // 0 replacement of MPCBS_Initialize
    {}, // 1 completion of MPCBS_Initialize
    {}, // 2 -
    {}, // 3 -
    {}, // 4 enable test
    {}, // 5 second enable test
};

// MPCCOLL: slot, the operation it replaces.
const MPC_Hook MPCCOLL_Hooks[MPCCOLL_HOOK_SLOTS] = {
    {}, // 0 MPCCOLL_Initialize
};
