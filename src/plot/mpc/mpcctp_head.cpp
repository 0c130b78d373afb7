// This product's head operations: the head-safe check, whether the plate's
// edge must be searched, the focus start and the focus learn count.

#include "framework/vbs/vbs.h"
#include "media/mdh/mdh.h"
#include "plot/mpc/mpc_head_private.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "product/prdctp/prdctp.h"
#include "workstation/mic/mic.h"

namespace {

// The media handler's own simulation switch (0 would be its engine's).
constexpr u8 MPCCTPHEAD_MDH_SIMULATION = 1;
constexpr u32 MPCCTPHEAD_MEDIA_PROOF = 12;
constexpr s32 MPCCTPHEAD_EDGE_MODE_KEEP = 2;
constexpr s32 MPCCTPHEAD_EDGE_MODE_WORKSTATION = 3;
constexpr s32 MPCCTPHEAD_MARGIN_FEW = 5000;
constexpr s32 MPCCTPHEAD_MARGIN_TWO = 2000;
// A focus profile is kept between plots only at this resolution.
constexpr u16 MPCCTPHEAD_REUSE_DPI = 1200;

} // namespace

// Returns 0 at once when either the head or the media handler is simulated. Otherwise it returns
// whatever PRD_HeadSafeMessage returns.
u16 MPCCTPHEAD_IsHeadSafe(MsgRecord*, u32) {
    MPCUTIL_ActionTrace("MPCCTPHEAD_IsHeadSafe");
    u8 media_handler_simulated = 0;
    MDH_SimulationGet(MPCCTPHEAD_MDH_SIMULATION, &media_handler_simulated);
    if (MPCHEAD_IsSimulated() || media_handler_simulated != 0) {
        return 0;
    }
    return PRD_HeadSafeMessage();
}

// A search is required only when edge detection is enabled, no plot series is continuing, and
// there is new media, a new sub-scan size or a mode other than KEEP. The request must also not be
// media type 12, and the mode must not be WORKSTATION. Only that path clears the edge flags and
// returns 0. Every other path marks the edge found and valid and returns MPC_ERR_NO. Without
// carriage data the mode is 0, which differs from KEEP, so a search can still be required.
u16 MPCCTPHEAD_IsEdgeDetectRequired(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPHEAD_IsEdgeDetectRequired");
    MPCHEAD_Data& head = MPCHEAD_Record();
    const MPCCAR_Data* car = MPCCAR_DataGet();
    const MIC_ImageParams* request = MPCHEAD_Request();
    const s32 mode = car != nullptr ? car->edge_detect_mode : 0;
    if (head.edge_detection_enabled == 0) {
        VBS_Printf(MPC_VBS_DEBUG, "Edge detection is disabled\n");
    } else if (car != nullptr && car->series_continuing != 0) {
        VBS_Printf(MPC_VBS_DEBUG, "Plot series mode is enabled\n");
    } else if ((car != nullptr && (car->new_media != 0 || car->new_subscan_size != 0)) ||
               mode != MPCCTPHEAD_EDGE_MODE_KEEP) {
        if (request != nullptr && request->MediaType == MPCCTPHEAD_MEDIA_PROOF) {
            // A proof has no edge to search.
        } else if (mode == MPCCTPHEAD_EDGE_MODE_WORKSTATION) {
            VBS_Printf(MPC_VBS_DEBUG, "Edge detect disabled by workstation\n");
        } else {
            head.edge_found = 0;
            head.edge_valid = 0;
            // An event of 0 clears the edge flags without posting anything.
            if (event != 0) {
                VBS_Printf(MPC_VBS_DEBUG, "Edge detect required\n");
                MPCUTIL_EventPost(event);
            }
            return 0;
        }
    }
    VBS_Printf(MPC_VBS_DEBUG, "Edge detect not required\n");
    head.edge_found = 1;
    head.edge_valid = 1;
    return MPC_ERR_NO;
}

u16 MPCCTPHEAD_FocusStartSet(MsgRecord*, u32) {
    MPCUTIL_ActionTrace("MPCCTPHEAD_FocusStartSet");
    return MPCHEAD_FocusStartCompute(MPCCTPHEAD_MARGIN_FEW, MPCCTPHEAD_MARGIN_TWO, true);
}

// The configured count is kept unless learn-skip is set, the write laser is on, the media is
// unchanged and the image is at 1200 dpi. In that case the count becomes 0 unless the carriage
// reports new media or a new sub-scan size. For example, with all four conditions met and no
// carriage change the count is 0, while at 600 dpi the configured count stays. Null media data
// counts as changed.
u16 MPCCTPHEAD_FocusLearnCountSet(MsgRecord*, u32) {
    MPCUTIL_ActionTrace("MPCCTPHEAD_FocusLearnCountSet");
    MPCHEAD_Data& head = MPCHEAD_Record();
    const MPCMEDIA_Data* media = MPCMEDIA_DataGet();
    const MPCCAR_Data* car = MPCCAR_DataGet();
    const bool unchanged = media != nullptr && media->media_changed == 0;
    u8 count = head.focus_learn_count_configured;
    if (head.learn_skip != 0 && head.write_laser_on != 0 && unchanged &&
        head.image_dpi == MPCCTPHEAD_REUSE_DPI) {
        // The previous focus profile serves the same plate again.
        const bool moved = car != nullptr && (car->new_media != 0 || car->new_subscan_size != 0);
        count = moved ? head.focus_learn_count_configured : 0;
    }
    head.focus_learn_count = count;
    return 0;
}
