// Data-path module: its record, start-up, start and step actions. The raster
// of a plot counts as arrived as soon as its transfer starts.

#include "plot/mpc/mpc_module.h"

namespace {

// A CRC not captured yet.
constexpr u32 MPCDP_CRC_NONE = 1;

MPCDP_Data s_dp;

} // namespace

MPCDP_Data* MPCDP_DataGet() {
    return &s_dp;
}

u16 MPCDP_Initialize() {
    if (const MPC_InitFn hook = MPCDP_Hooks[0].init) {
        return hook();
    }
    return 0;
}

u16 MPCDP_Start() {
    s_dp = MPCDP_Data{};
    s_dp.hotlink_crc = MPCDP_CRC_NONE;
    s_dp.input_crc = MPCDP_CRC_NONE;
    s_dp.workstation_crc = MPCDP_CRC_NONE;
    MPC_ModuleDirectory[MPC_DIR_DATAPATH] = &s_dp;
    return 0;
}

u16 MPCDP_BytesTransferredGet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[11].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDP_BytesTransferredGet", event);
}

u16 MPCDP_DataCRCGet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[12].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDP_DataCRCGet", event);
}

u16 MPCDP_DataTransferCheck(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[8].action) {
        return hook(msg, event);
    }
    // The raster flows as soon as the transfer starts.
    MPCUTIL_ActionTrace("MPCDP_DataTransferCheck");
    return MPC_ERR_NO;
}

u16 MPCDP_DataTransferStart(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[6].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDP_DataTransferStart", event);
}

u16 MPCDP_DataTransferStop(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[10].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDP_DataTransferStop", event);
}

u16 MPCDP_InputCRCCheck(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[13].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDP_InputCRCCheck", event);
}

u16 MPCDP_IsDataTransferWait(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[7].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDP_IsDataTransferWait", event);
}

u16 MPCDP_MetricsSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[4].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDP_MetricsSet", event);
}

u16 MPCDP_OCCTInitialize(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[3].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDP_OCCTInitialize", event);
}

u16 MPCDP_OCCTReset(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[1].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDP_OCCTReset", event);
}

u16 MPCDP_ParametersSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[2].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDP_ParametersSet", event);
}

u16 MPCDP_SCSITerminationSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[5].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDP_SCSITerminationSet", event);
}

u16 MPCDP_TransferTimeoutCheck(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[9].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDP_TransferTimeoutCheck", event);
}

void MPCDP_WorkstationCrcSet(u32 crc) {
    MPCDP_DataGet()->workstation_crc = crc;
}

// Nothing is imaged by the least transfer.
u16 MPCDP_ImagedAreaGet(double* area) {
    *area = 0;
    return 0;
}
