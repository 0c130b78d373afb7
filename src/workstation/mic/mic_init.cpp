// Image control start-up. For now it only returns: no image job runs yet.

#include "workstation/mic/mic.h"
#include "workstation/mic/mic_private.h"

MicState g_mic;

void MIC_Initialize() {}
