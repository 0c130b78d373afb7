// Image control start-up. For now it only returns: no image job runs yet, so no image task
// holds a media instance.

#include "workstation/mic/mic.h"

void MIC_Initialize() {}

u16 MIC_MediaInstanceTaskFind(u16, u8*) {
    return MIC_ERR_NOT_FOUND;
}
