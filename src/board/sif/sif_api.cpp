// SCON messages. The satellite-board links carry no traffic in this hosted
// system: a message counts as sent.

#include "board/sif/sif.h"

u16 SIF_MsgSend(const SconMessage*, u16) {
    return 0;
}
