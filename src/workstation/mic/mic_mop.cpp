// The image control's console, its parameter overrides and the image statistics.

#include "workstation/mic/mic_mop.h"

void MICMOP_Init() {}

void MICUTIL_ImageStatsUpdate(u32) {}

void MICMOP_ImageParamOverridesApply(MIC_ImageParams*) {}
