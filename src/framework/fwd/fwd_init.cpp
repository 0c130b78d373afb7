// Firmware directory start-up. For now it only returns: the directory is not
// loaded yet.

#include "framework/fwd/fwd.h"

void FWD_Initialize() {}
