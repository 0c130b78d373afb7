// This product's drum operations.

#include "plot/mpc/mpc_module.h"

u16 MPCCTPDRUM_ParametersRegister() {
    return 0;
}

u16 MPCCTPDRUM_NvsRead() {
    return 0;
}

u16 MPCCTPDRUM_EdgeStrip2Move(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPDRUM_EdgeStrip2Move", event);
}

u16 MPCCTPDRUM_EdgeStripMove(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPDRUM_EdgeStripMove", event);
}
