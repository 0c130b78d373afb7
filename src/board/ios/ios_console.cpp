// The "scan" console commands.

#include "board/ios/ios.h"
#include "board/ios/ios_private.h"

void IOSMOP_Initialize() {}
