// I/O scanner start-up. For now both calls only return: no group is scanned
// yet.

#include "board/ios/ios.h"

u16 IOS_ModeSet(u16) {
    return 0;
}

void IOS_Initialize() {}
