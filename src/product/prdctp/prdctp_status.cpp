// The product's status groups and their callbacks. For now no group is
// registered yet.

#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"

void PRDCTPUTIL_StatusGroupsRegister() {}

void PRDCTPUTIL_SlipsheetRollerTimerExpired() {}

u16 PRD_SystemStatusErrorGet(u16* code) {
    *code = 0;
    return 0;
}

u16 PRDCTPUTIL_BypassCallback(const char*, u16) {
    return 0;
}
