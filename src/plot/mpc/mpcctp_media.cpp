// This product's media operations.

#include "plot/mpc/mpc_module.h"
#include "workstation/mpi/mpi.h"

namespace {

// The media's retrace-sensitive bit in its flag word.
constexpr u16 MPCCTPMEDIA_RETRACE_SENSITIVE = 0x0001;
constexpr u16 MPCCTPMEDIA_ERR_RETRACE = 38145;

} // namespace

u16 MPCCTPMEDIA_RetraceAversionCheck(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPMEDIA_RetraceAversionCheck");
    const MPI_MediaDescriptor* d = MPCMEDIA_DataGet()->descriptor;
    const bool sensitive = d != nullptr && (d->flags & MPCCTPMEDIA_RETRACE_SENSITIVE) != 0;
    if (sensitive && MPCCAR_DataGet()->plot_restart_count != 0) {
        return MPCCTPMEDIA_ERR_RETRACE;
    }
    return MPCUTIL_EventPost(event);
}
