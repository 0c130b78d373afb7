// The debris collection options. For now stand-ins.

#include "product/deb/deb_private.h"

u16 DEB_PocInit() {
    return 0;
}

u16 DEB_PocStart() {
    return 0;
}

u16 DEB_PocStop() {
    return 0;
}

u16 DEB_PocMonitor() {
    return 0;
}

u16 DEB_PocShow() {
    return 0;
}

u16 DEB_PocNozzleCheck(DEB_SensorRecord*) {
    return 0;
}

u16 DEB_OffsetPaccInit() {
    return 0;
}

u16 DEB_FlexoPaccInit() {
    return 0;
}

u16 DEB_PaccStart() {
    return 0;
}

u16 DEB_PaccStop() {
    return 0;
}

u16 DEB_PaccMonitor() {
    return 0;
}

u16 DEB_PaccShow() {
    return 0;
}
