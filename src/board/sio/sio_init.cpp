// SCON master start-up. For now it only returns: no message is handled yet.

#include "board/sio/sio.h"

void SIO_Initialize() {}
