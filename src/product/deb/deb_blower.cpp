// The debris blower, DEB's timers and its operator prompts. For now
// stand-ins.

#include "product/deb/deb_private.h"

NU_TIMER DEBDATA_Timers[6] = {};

u16 DEB_BlowerSetup() {
    return 0;
}

u16 DEB_BlowerStateGet(bool*) {
    return 0;
}

u16 DEB_BlowerOn() {
    return 0;
}

u16 DEB_BlowerOff() {
    return 0;
}

void DEB_BlowerOffDelayCancel() {}

void DEB_BlowerOffDelayed() {}

u16 DEB_BlowerOnAndSettle() {
    return 0;
}

bool DEB_BlowerOffLongGet() {
    return false;
}

void DEB_UtilityTimerRestart() {}

void DEB_TimeoutStart(u32) {}

void DEB_TimeoutStop() {}

bool DEB_TimeoutExpiredGet() {
    return false;
}

u16 DEB_OperatorPromptPost(u16) {
    return 0;
}

bool DEB_PromptTokenTake() {
    return false;
}
