// This product's data-path actions: the data-path-ready bit, and the swath
// counts that align the master's image with a slave head's.

#include <cstdlib>

#include "board/lca/lca.h"
#include "framework/vbs/vbs.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"

namespace {

unsigned long UL(u64 value) {
    return static_cast<unsigned long>(value);
}

// The master/slave alignment offset (microns) and the slave's swaths with
// its hold-off. This machine has no slave board: no offset, no swaths.
s32 MPCCTPDP_AlignmentOffset() {
    return 0;
}

u32 s_slave_hold_off;

} // namespace

u16 MPCCTPDP_DPReadyEnable(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPDP_DPReadyEnable");
    LCA_DpReadySet(false);
    return MPCUTIL_EventPost(event);
}

u16 MPCCTPDP_DPReadyDisable(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPDP_DPReadyDisable");
    LCA_DpReadySet(true);
    return MPCUTIL_EventPost(event);
}

u16 MPCCTPDP_AlignmentSet(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPDP_AlignmentSet");
    MPCDP_Data& dp = *MPCDP_DataGet();
    const s32 offset = MPCCTPDP_AlignmentOffset();
    const u32 pixels =
        static_cast<u32>(MPCUTIL_MicronsToPixels(std::abs(offset), MPCHEAD_DataGet()->image_dpi));
    const u32 stroke = static_cast<u32>(MPCGC_DataGet()->output_pixels_per_stroke);
    const u8 duplicate = MPCIMAGE_DataGet()->subscan_duplicate;
    dp.hold_off_swaths = 0;
    dp.null_scanlines = 0;
    s_slave_hold_off = 0;
    if (offset < 0 && stroke != 0) {
        dp.hold_off_swaths = pixels / stroke;
        dp.null_scanlines = static_cast<u16>((pixels - dp.hold_off_swaths * stroke) /
                                             (duplicate != 0 ? duplicate : 1));
    } else if (offset > 0 && stroke != 0) {
        s_slave_hold_off = pixels / stroke;
    }
    VBS_Printf(MPC_VBS_SERVICE, "Swaths to holdoff imaging  = %lu\n", UL(dp.hold_off_swaths));
    VBS_Printf(MPC_VBS_SERVICE, "Null scanlines to pad      = %lu\n", UL(dp.null_scanlines));
    return MPCUTIL_EventPost(event);
}

u16 MPCCTPDP_SwathCountsSet(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPDP_SwathCountsSet");
    MPCDP_Data& dp = *MPCDP_DataGet();
    const s32 offset = MPCCTPDP_AlignmentOffset();
    u32 n = dp.total_swaths + (offset < 0 ? dp.hold_off_swaths : 0);
    // No slave imaging: it needs no swaths.
    const u32 m = offset > 0 ? s_slave_hold_off : 0;
    dp.extra_swaths = 0;
    if (n < m) {
        dp.extra_swaths = m - n;
        n = m;
    }
    dp.total_swaths = n;
    VBS_Printf(MPC_VBS_SERVICE, "Adjusted total swaths      = %lu\n", UL(n));
    VBS_Printf(MPC_VBS_SERVICE, "Extra swaths after image   = %lu\n", UL(dp.extra_swaths));
    return MPCUTIL_EventPost(event);
}
