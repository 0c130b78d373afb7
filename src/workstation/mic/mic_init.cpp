// Image control start-up. For now it only returns: no image job runs yet.

#include "workstation/mic/mic.h"

void MIC_Initialize() {}
