// Image parameter defaults for the plot console's test operations: a cleared
// record.

#include <cstring>

#include "workstation/mic/mic.h"

void MIC_ImageParamDefaultsSet(MIC_ImageParams* params) {
    if (params != nullptr) {
        std::memset(static_cast<void*>(params), 0, MIC_IMAGE_PARAMS_BYTES);
    }
}
