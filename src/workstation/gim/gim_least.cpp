// The imaging lamp: this product has none, so a mode changes nothing.

#include "workstation/gim/gim.h"

void GIM_LampModeSet(u8) {}
