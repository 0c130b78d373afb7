// CAN: the driver of the 68376's CAN controller.
#pragma once

#include "host/types.h"

// Start-up: sets the controller up with the acceptance mask, the identifier
// length (11 or 29 bits) and the bit rate in kbit/s.
void CAN_Initialize(u32 mask, u16 id_length, u16 rate);
