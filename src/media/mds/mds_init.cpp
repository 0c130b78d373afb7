// Media scheduler start-up. For now it only returns: no request is scheduled
// yet.

#include "media/mds/mds.h"

void MDSINIT_Initialize() {}

bool MDS_ReturnTrue() {
    return true;
}
