// Media scheduler start-up. For now it only returns: no request is scheduled
// yet, so no media is ever on the drum.

#include "media/mds/mds.h"

void MDSINIT_Initialize() {}

bool MDS_ReturnTrue() {
    return true;
}

u16 MDS_DrumMediaArgumentsGet(MDS_Arguments*) {
    return 0;
}

u16 MDS_ArgumentsRelease(MDS_Arguments*) {
    return 0;
}
