// Head module: its record, start-up, start, abort and step actions. The head
// runs in simulation: it is ready once the module starts and every head
// operation completes at once.

#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "plot/mpc/mpc.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "product/prdctp/prdctp.h"

namespace {

MPCHEAD_Data s_head;

} // namespace

MPCHEAD_Data* MPCHEAD_DataGet() {
    return &s_head;
}

u16 MPCHEAD_Initialize() {
    if (const MPC_InitFn hook = MPCHEAD_Hooks[0].init) {
        return hook();
    }
    return PRD_AbortRegister("Head", PRD_ABORT_HEAD, MPCHEAD_Abort);
}

u16 MPCHEAD_ParametersRegister() {
    if (const MPC_InitFn hook = MPCHEAD_Hooks[2].init) {
        return hook();
    }
    return 0;
}

void MPCHEAD_Task() {
    if (const MPC_TaskFn hook = MPCHEAD_Hooks[1].task) {
        hook();
    }
    // No head task runs for the simulated head.
    for (;;) {
        NU_Suspend_Task(NU_Current_Task_Pointer());
    }
}

u16 MPCHEAD_Start() {
    s_head = MPCHEAD_Data{};
    s_head.simulated = 1;
    s_head.head_type = 3;
    s_head.stroke_width = 240;
    s_head.image_dpi = 2400;
    s_head.focus_learn_count = 2;
    s_head.init_done = 1;
    MPC_ModuleDirectory[MPC_DIR_HEAD] = &s_head;
    return 0;
}

bool MPCHEAD_IsInitDone() {
    return s_head.init_done != 0;
}

bool MPCHEAD_IsSimulated() {
    return s_head.simulated != 0;
}

// The head abort stops work on a real head; the simulated head has none.
void MPCHEAD_Abort(u32, u32) {}

u16 MPCHEAD_AllPixelsClear(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[22].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_AllPixelsClear", event);
}

u16 MPCHEAD_ClampConfigSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[14].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_ClampConfigSet", event);
}

u16 MPCHEAD_DataCRCCheck(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[68].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_DataCRCCheck", event);
}

u16 MPCHEAD_DataCRCReset(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[67].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_DataCRCReset", event);
}

u16 MPCHEAD_DebrisRemovalStart(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[41].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_DebrisRemovalStart", event);
}

u16 MPCHEAD_DebrisRemovalStop(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[42].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_DebrisRemovalStop", event);
}

u16 MPCHEAD_DebrisSwathCheck(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[43].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_DebrisSwathCheck", event);
}

u16 MPCHEAD_EdgeDetectDisable(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[36].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_EdgeDetectDisable", event);
}

u16 MPCHEAD_EdgeDetectEnable(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[35].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_EdgeDetectEnable", event);
}

u16 MPCHEAD_EdgeReflectivitySet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[33].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_EdgeReflectivitySet", event);
}

u16 MPCHEAD_EdgeVerifyReset(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[39].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_EdgeVerifyReset", event);
}

u16 MPCHEAD_FocusControlInit(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[46].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_FocusControlInit", event);
}

u16 MPCHEAD_FocusHold(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[53].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_FocusHold", event);
}

u16 MPCHEAD_FocusHoldSwathsInit(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[47].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_FocusHoldSwathsInit", event);
}

u16 MPCHEAD_FocusHoldSwathsSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[48].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_FocusHoldSwathsSet", event);
}

u16 MPCHEAD_FocusLearnAdjust(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[62].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_FocusLearnAdjust", event);
}

u16 MPCHEAD_FocusLearnCountSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[58].action) {
        return hook(msg, event);
    }
    s_head.focus_learns = s_head.focus_learn_count;
    return MPCUTIL_ActionComplete("MPCHEAD_FocusLearnCountSet", event);
}

u16 MPCHEAD_FocusLearnOn(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[56].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_FocusLearnOn", event);
}

u16 MPCHEAD_FocusOffsetSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[61].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_FocusOffsetSet", event);
}

u16 MPCHEAD_FocusReuse(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[54].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_FocusReuse", event);
}

u16 MPCHEAD_FocusServoOff(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[55].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_FocusServoOff", event);
}

u16 MPCHEAD_FocusServoOn(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[52].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_FocusServoOn", event);
}

u16 MPCHEAD_FocusStartSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[45].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_FocusStartSet", event);
}

u16 MPCHEAD_HdmDataGet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[10].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_HdmDataGet", event);
}

u16 MPCHEAD_HeadNvsUpdate(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCHEAD_HeadNvsUpdate", event);
}

u16 MPCHEAD_HeadStatusCheck(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[65].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_HeadStatusCheck", event);
}

u16 MPCHEAD_ImageDataSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[49].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_ImageDataSet", event);
}

u16 MPCHEAD_ImageReflectivitySet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[34].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_ImageReflectivitySet", event);
}

u16 MPCHEAD_ImageStartSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[44].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_ImageStartSet", event);
}

u16 MPCHEAD_IsCalvex17(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[5].action) {
        return hook(msg, event);
    }
    if (s_head.head_type != 0 && s_head.head_type != 1) {
        MPCUTIL_ActionTrace("MPCHEAD_IsCalvex17");
        return MPC_ERR_NO;
    }
    return MPCUTIL_ActionComplete("MPCHEAD_IsCalvex17", event);
}

u16 MPCHEAD_IsCalvex2(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[4].action) {
        return hook(msg, event);
    }
    if (s_head.head_type != 3 && s_head.head_type != 4) {
        MPCUTIL_ActionTrace("MPCHEAD_IsCalvex2");
        return MPC_ERR_NO;
    }
    return MPCUTIL_ActionComplete("MPCHEAD_IsCalvex2", event);
}

u16 MPCHEAD_IsDebrisRemoval(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[40].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_IsDebrisRemoval");
    return MPC_ERR_NO;
}

u16 MPCHEAD_IsEdgeDetectRequired(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[9].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_IsEdgeDetectRequired");
    return MPC_ERR_NO;
}

u16 MPCHEAD_IsEdgeFound(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[37].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_IsEdgeFound", event);
}

u16 MPCHEAD_IsEdgeValid(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[38].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_IsEdgeValid", event);
}

u16 MPCHEAD_IsFocusLearn1(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[59].action) {
        return hook(msg, event);
    }
    if (s_head.focus_learns == 0) {
        MPCUTIL_ActionTrace("MPCHEAD_IsFocusLearn1");
        return MPC_ERR_NO;
    }
    return MPCUTIL_ActionComplete("MPCHEAD_IsFocusLearn1", event);
}

u16 MPCHEAD_IsFocusLearn2(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[60].action) {
        return hook(msg, event);
    }
    if (s_head.focus_learns < 2) {
        MPCUTIL_ActionTrace("MPCHEAD_IsFocusLearn2");
        return MPC_ERR_NO;
    }
    return MPCUTIL_ActionComplete("MPCHEAD_IsFocusLearn2", event);
}

u16 MPCHEAD_IsFocusRequired(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[57].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_IsFocusRequired");
    VBS_Printf(MPC_VBS_CUSTOMER, "\aWarning! Not learning focus profile\n");
    return MPC_ERR_NO;
}

u16 MPCHEAD_IsHeadSafe(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[6].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_IsHeadSafe", event);
}

u16 MPCHEAD_IsStrokeBalance(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[24].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_IsStrokeBalance");
    return MPC_ERR_NO;
}

u16 MPCHEAD_IsWriteLaserEnabled(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[17].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_IsWriteLaserEnabled", event);
}

u16 MPCHEAD_MainScanInfoSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[15].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_MainScanInfoSet", event);
}

u16 MPCHEAD_MediaDataSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[11].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_MediaDataSet", event);
}

u16 MPCHEAD_PlotStartNotify(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[64].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_PlotStartNotify", event);
}

u16 MPCHEAD_ShutterClose(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[26].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_ShutterClose", event);
}

u16 MPCHEAD_ShutterOpen(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[25].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_ShutterOpen", event);
}

u16 MPCHEAD_StrokeBalanceCancel(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[32].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_StrokeBalanceCancel", event);
}

u16 MPCHEAD_StrokeBalanceCheck(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[23].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_StrokeBalanceCheck", event);
}

u16 MPCHEAD_StrokeBalanceForce(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[8].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_StrokeBalanceForce", event);
}

u16 MPCHEAD_StrokeBalanceStart(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[29].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_StrokeBalanceStart", event);
}

u16 MPCHEAD_StrokeBalanceUpdate(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[30].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_StrokeBalanceUpdate", event);
}

u16 MPCHEAD_StrokeClockSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[27].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_StrokeClockSet", event);
}

u16 MPCHEAD_StrokeOffsetSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[13].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_StrokeOffsetSet", event);
}

u16 MPCHEAD_StrokeShiftSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[12].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_StrokeShiftSet", event);
}

u16 MPCHEAD_SysParmInit(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[66].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_SysParmInit", event);
}

u16 MPCHEAD_WriteLaserOff(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[19].action) {
        return hook(msg, event);
    }
    s_head.write_laser_on = 0;
    return MPCUTIL_ActionComplete("MPCHEAD_WriteLaserOff", event);
}

u16 MPCHEAD_WriteLaserOn(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[18].action) {
        return hook(msg, event);
    }
    s_head.write_laser_on = 1;
    return MPCUTIL_ActionComplete("MPCHEAD_WriteLaserOn", event);
}

u16 MPCHEAD_WriteLaserSettle(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[28].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_WriteLaserSettle", event);
}

u16 MPCHEAD_WriteLaserStandby(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[21].action) {
        return hook(msg, event);
    }
    s_head.write_laser_on = 0;
    return MPCUTIL_ActionComplete("MPCHEAD_WriteLaserStandby", event);
}

u16 MPCHEAD_WriteLaserTimedOff(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[20].action) {
        return hook(msg, event);
    }
    s_head.write_laser_on = 0;
    return MPCUTIL_ActionComplete("MPCHEAD_WriteLaserTimedOff", event);
}

u16 MPCHEAD_ZStageSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[7].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCHEAD_ZStageSet", event);
}
