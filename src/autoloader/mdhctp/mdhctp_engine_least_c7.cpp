// The smallest forms of what the console needs from the engine, the unload
// table and the ejector until their own are in.

#include "autoloader/mdhctp/mdhctp_mop.h"
#include "autoloader/mdhctp/mdhctp_private.h"

MdhctpLeastC7 MDHCTP_LeastC7;

u16 MDHCTPUNLOADTABLE_ReleaseSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_UNLOAD_TABLE, MDH_CMD_RELEASE, data, callback, arguments);
}

u16 MDHCTPEJECTOR_ReleaseSend(void* data, MDH_Callback callback, MDS_Arguments* arguments) {
    return MDHCORE_CommandSend(MDHCTP_EJECTOR, MDH_CMD_RELEASE, data, callback, arguments);
}

u16 MDHCTPENGINE_BalancerCalculateReport(u32, u32, u32, u32, u32, u32* first, u32* second) {
    *first = MDHCTP_LeastC7.balancer_first;
    *second = MDHCTP_LeastC7.balancer_second;
    return MDHCTP_LeastC7.balancer_status;
}

bool MDHCTPENGINE_ZStageHomedGet() {
    return MDHCTP_LeastC7.zstage_homed != 0;
}

bool MDHCTPUNLOADTABLE_HomedGet() {
    return MDHCTP_LeastC7.unload_table_homed != 0;
}

bool MDHCTPEJECTOR_HomedGet() {
    return MDHCTP_LeastC7.ejector_homed != 0;
}
