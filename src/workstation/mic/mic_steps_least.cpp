// Least forms of the MIC task's calls that the steps rely on and that are not built yet.

#include "workstation/mic/mic_steps.h"

// The completion of a flush, in its least form: it takes the parameters as they are.
u16 MICUTIL_ImageParamFlushVerify(MIC_ImageParams* params) {
    return params == nullptr ? MIC_ERR_IMAGE_PARAMS : 0;
}
