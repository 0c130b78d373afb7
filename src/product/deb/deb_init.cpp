// Debris removal start-up. For now it only returns: no debris option runs
// yet, and requests are refused.

#include "product/deb/deb.h"
#include "product/deb/deb_private.h"

void DEB_Initialize() {}

u16 DEB_OptionsOnRequest(void*, DEB_Callback, u32) {
    return DEB_ERR_SOFTWARE;
}

u16 DEB_OptionsOffRequest(void*, DEB_Callback, u32, u32, u16, u32, u16, u16, s32) {
    return DEB_ERR_SOFTWARE;
}

u16 DEB_PixelCountingDebrisOff(void*, DEB_Callback, u32, u32, s32) {
    return DEB_ERR_SOFTWARE;
}

u16 DEB_StatusGet(bool* running) {
    *running = false;
    return 0;
}
