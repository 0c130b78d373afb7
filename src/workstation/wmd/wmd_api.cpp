// Workstation link operations. For now no workstation connects, so the
// system status stays Ready.

#include "workstation/wmd/wmd.h"

u16 WMD_SystemStatusGet(u32* status) {
    *status = WMD_STATUS_READY;
    return 0;
}
