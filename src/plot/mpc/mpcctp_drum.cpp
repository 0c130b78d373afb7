// This product's drum operations: the two edge strips (parameter group 14
// "edge") and the drum moves to them and to an image offset.

#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "framework/vbs/vbs.h"
#include "plot/drs/drs.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "product/prdctp/prdctp.h"
#include "workstation/mic/mic.h"

namespace {

// Group 14 holds the two edge-strip angles; MPCCTPDRUM_ParametersRegister registers it under
// "edge", and a failed registration is a fatal error that restarts at boot.
constexpr u16 MPCCTPDRUM_GROUP = 14;
// Key 1401 (first strip) is handed on to MPCDRUM_NvsUpdate when changed, while key 1402 (second
// strip) is stored by MPCCTPDRUM_NvsUpdate itself.
constexpr u16 MPCCTPDRUM_KEY_STRIP = 1401;
constexpr u16 MPCCTPDRUM_KEY_STRIP2 = 1402;
// The edge is searched this far (microns) past the workstation's position.
constexpr u32 MPCCTPDRUM_PAST_EDGE = 5000;
constexpr s32 MPCCTPDRUM_MOVE_VELOCITY = 100000;

// Both strip parameters use these bounds of 0 to 360 degrees, and the minimum pointer fills the
// descriptor's third value slot as well.
constexpr u8 MPCCTPDRUM_STORE = PRM_STORE_DEFAULT;
constexpr double MPCCTPDRUM_DEGREES_MIN = 0.0;
constexpr double MPCCTPDRUM_DEGREES_MAX = 360.0;

// The value is read as an s32 whatever its size fields say, and the callback always reports
// success.
u16 MPCCTPDRUM_NvsUpdateCallback(u16 key, void* value, u16, u16, u16, u32) {
    MPCCTPDRUM_NvsUpdate(key, *static_cast<const s32*>(value));
    return 0;
}

// clang-format off
const PRM_ParameterDescriptor MPCCTPDRUM_PARAMETERS[] = {
    {MPCCTPDRUM_KEY_STRIP, &MPCCTPDRUM_STORE, PRM_TYPE_FIXED, 1, 1, &MPCCTPDRUM_DEGREES_MIN, &MPCCTPDRUM_DEGREES_MAX, &MPCCTPDRUM_DEGREES_MIN, "DrumPos", "degrees", MPCCTPDRUM_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCCTPDRUM_KEY_STRIP2, &MPCCTPDRUM_STORE, PRM_TYPE_FIXED, 1, 1, &MPCCTPDRUM_DEGREES_MIN, &MPCCTPDRUM_DEGREES_MAX, &MPCCTPDRUM_DEGREES_MIN, "DrumPos2", "degrees", MPCCTPDRUM_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

const MIC_ImageParams* MPCCTPDRUM_Request() {
    // The request can be null, so each caller checks it before reading fields.
    return static_cast<const MIC_ImageParams*>(MPC_ModuleDirectory[MPC_DIR_REQUEST]);
}

// The strip angle for the workstation's edge-detect position plus `offset`,
// when the request gives both the position and its offset; else `position`.
s32 MPCCTPDRUM_StripPosition(s32 position, bool second) {
    const MIC_ImageParams* request = MPCCTPDRUM_Request();
    // A zero position or a zero offset means the stored strip angle is used as it is.
    if (request == nullptr || request->EdgeMscanPos == 0 || request->EdgeMscanOffset == 0) {
        return position;
    }
    u32 diameter = 0;
    PRD_DrumDiameterGet(&diameter);
    VBS_Printf(MPC_VBS_DEBUG, "Drum Diameter            = %lu\n",
               static_cast<unsigned long>(diameter));
    VBS_Printf(MPC_VBS_DEBUG, "EdgeDetectMscanPosition  = %lu\n",
               static_cast<unsigned long>(request->EdgeMscanPos));
    // For example, a position of 20000 gives 25000 microns; for the second strip an offset of 3000
    // makes it 28000, which is then turned into an angle on the drum diameter.
    u32 distance = request->EdgeMscanPos + MPCCTPDRUM_PAST_EDGE;
    if (second) {
        VBS_Printf(MPC_VBS_DEBUG, "EdgeDetectMscanOffset    = %lu\n",
                   static_cast<unsigned long>(request->EdgeMscanOffset));
        distance += request->EdgeMscanOffset;
    }
    return MPCDRUM_AngleGet(static_cast<s32>(distance), diameter);
}

} // namespace

u16 MPCCTPDRUM_ParametersRegister() {
    if (PRM_RegisterTable(MPCCTPDRUM_GROUP, "edge", MPCCTPDRUM_PARAMETERS) != 0) {
        ERR_FatalError(0, ERR_RESTART_BOOT, "Cannot register EDGE group with PRM");
    }
    return 0;
}

u16 MPCCTPDRUM_NvsRead() {
    MPCDRUM_Data* drum = MPCDRUM_DataGet();
    s32 stored = 0;
    // A failed first read returns without setting either strip; a failed second read leaves the
    // first strip updated and returns that status.
    u16 status = PRM_ParameterGet(MPCCTPDRUM_KEY_STRIP, &stored, sizeof stored);
    if (status != 0) {
        return status;
    }
    drum->edge_strip_position = MPCDRUM_Millidegrees(stored);
    status = PRM_ParameterGet(MPCCTPDRUM_KEY_STRIP2, &stored, sizeof stored);
    if (status == 0) {
        drum->edge_strip2_position = MPCDRUM_Millidegrees(stored);
    }
    return status;
}

void MPCCTPDRUM_NvsUpdate(u16 key, s32 stored) {
    if (key == MPCCTPDRUM_KEY_STRIP2) {
        MPCDRUM_DataGet()->edge_strip2_position = MPCDRUM_Millidegrees(stored);
    } else {
        MPCDRUM_NvsUpdate(key, stored);
    }
}

u16 MPCCTPDRUM_EdgeStripMove(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPDRUM_EdgeStripMove");
    const s32 position = MPCCTPDRUM_StripPosition(MPCDRUM_DataGet()->edge_strip_position, false);
    // The two strips pass opposite flags to MPCDRUM_StripMove; the second one differs only in that
    // flag and in its angle.
    return MPCDRUM_StripMove(position, event, true);
}

u16 MPCCTPDRUM_EdgeStrip2Move(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPDRUM_EdgeStrip2Move");
    const s32 position = MPCCTPDRUM_StripPosition(MPCDRUM_DataGet()->edge_strip2_position, true);
    return MPCDRUM_StripMove(position, event, false);
}

u16 MPCCTPDRUM_MoveToOffset(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPDRUM_MoveToOffset");
    const MIC_ImageParams* request = MPCCTPDRUM_Request();
    const MPCMEDIA_Data* media = MPCMEDIA_DataGet();
    // With no request, the request's shift counts as 0 and only the media and calibration shifts
    // move the drum.
    const s32 shift = request != nullptr ? request->MscanShift : 0;
    const s32 s = shift + media->total_mainscan_offset + MPCGC_DataGet()->mainscan_shift;
    u32 diameter = 0;
    DRS_DrumDiameterGet(&diameter);
    // The plate and both carrier layers widen the effective diameter: 300000 + 300 + 2*150 gives
    // 300600 microns.
    diameter += media->thickness + 2u * media->carrier_thickness;
    const s32 position = MPCDRUM_AngleGet(s, diameter);
    VBS_Printf(MPC_VBS_DEBUG, "Moving drum to %lu microns = %lu millidegrees\n",
               static_cast<unsigned long>(s), static_cast<unsigned long>(position));
    // The completion comes back through MPCUTIL_ServerCallback tagged with the current sequence
    // generation, so an answer that arrives after this sequence has ended is dropped.
    MPCCORE_EventTimerStart(event);
    return DRS_DrumMoveWaitStable(MPCUTIL_ServerContext(event), MPCUTIL_ServerCallback, position,
                                  MPCCTPDRUM_MOVE_VELOCITY, 1);
}

// A positioning move of a sequence that ends before the move does is
// stopped; the move's late answer is dropped with its sequence's tag. A drum
// the plot has spun is left to MPCDRUM_Stop.
u16 MPCCTPDRUM_MoveStop(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPDRUM_MoveStop");
    DrsStatus status{};
    DRS_StatusGet(&status);
    // Only a move that is still running on a drum that is not spinning gets stopped here.
    if (status.Busy != 0 && MPCDRUM_DataGet()->spinning == 0) {
        VBS_Printf(MPC_VBS_DEBUG, "Stopping drum move\n");
        DRS_DrumStop(nullptr, nullptr);
    }
    // The step's event is posted whether or not a stop was issued.
    return MPCUTIL_EventPost(event);
}
