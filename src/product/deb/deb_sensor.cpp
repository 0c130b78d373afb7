// The debris pressure sensors. For now stand-ins: no sensor is set up.

#include "product/deb/deb_private.h"

const DEB_SensorType DEB_SensorTypes[DEB_SENSOR_TYPES] = {};

DEB_SensorRecord DEBDATA_Nozzle = {};

DEB_SensorRecord DEBDATA_Nozzle2 = {};

DEB_SensorRecord DEBDATA_Bellmouth = {};

DEB_SensorRecord DEBDATA_Differential = {};

double DEBDATA_SitePressure = {};

void DEB_SensorRecordInit(DEB_SensorRecord*, const char*) {}

u16 DEB_NozzleSensorSetup() {
    return 0;
}

u16 DEB_Nozzle2SensorSetup() {
    return 0;
}

u16 DEB_BellmouthSensorSetup() {
    return 0;
}

u16 DEB_DifferentialSensorSetup() {
    return 0;
}

u16 DEB_SensorRawRead(DEB_SensorRecord*, u16*) {
    return 0;
}

u16 DEB_BellmouthRawRead(u16*) {
    return 0;
}

u16 DEB_DifferentialRawRead(u16*) {
    return 0;
}

u16 DEB_SensorPressureGet(DEB_SensorRecord*, s32*) {
    return 0;
}

u16 DEB_BellmouthPressureGet(s32*) {
    return 0;
}

u16 DEB_DifferentialPressureGet(s32*) {
    return 0;
}

u16 DEB_NozzleFlowGet(DEB_SensorRecord*, s32*) {
    return 0;
}

u16 DEB_CabinetFlowGet(s32*) {
    return 0;
}

u16 ConvertSensorTokPa(const DEB_SensorType*, IosPointHandle, u16, u16, s32*) {
    return 0;
}

u16 DEB_SensorCalibrate(DEB_SensorRecord*) {
    return 0;
}

void DEB_SitePressureCompute() {}

void DEB_NozzleHoldStart() {}

void DEB_NozzleHoldStop() {}

void DEB_Nozzle2HoldStart() {}

void DEB_Nozzle2HoldStop() {}

void DEB_CabinetHoldStart() {}

void DEB_CabinetHoldStop() {}

bool DEB_NozzleStableGet() {
    return false;
}

bool DEB_Nozzle2StableGet() {
    return false;
}

bool DEB_CabinetStableGet() {
    return false;
}

void DEB_NozzleTimerExpired(UNSIGNED) {}

void DEB_Nozzle2TimerExpired(UNSIGNED) {}

void DEB_CabinetTimerExpired(UNSIGNED) {}
