// The chemical filter's usage. For now stand-ins: no filter is set up.

#include "product/deb/deb_private.h"

u8 DEBDATA_ChemicalFilterType = {};

u16 DEB_IbuttonFilterSetup() {
    return 0;
}

u16 DEB_FilterUsageRead(s32*) {
    return 0;
}

u16 DEB_FilterMaxUsageRead(s32*) {
    return 0;
}

u16 DEB_FilterUsageWrite(s32) {
    return 0;
}

u16 DEBUTIL_CalculateFilterUsage(s32*) {
    return 0;
}

u16 DEB_FilterStartCheck() {
    return 0;
}

u16 DEB_FilterUsageUpdate() {
    return 0;
}
