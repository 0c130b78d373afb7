// CAN start-up. For now the controller is left as it is: nothing is sent or
// received until the driver is written.

#include "board/can/can.h"

void CAN_Initialize(u32, u16, u16) {}
