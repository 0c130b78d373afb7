// This product's media operations.

#include "plot/mpc/mpc_module.h"

u16 MPCCTPMEDIA_RetraceAversionCheck(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMEDIA_RetraceAversionCheck", event);
}
