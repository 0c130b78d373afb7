// The product's utility task. For now no command is sent to it.

#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"

u16 PRDCTPUTIL_UtilityCommandSend(u16) {
    return 0;
}
