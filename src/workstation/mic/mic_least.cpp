// Least forms of the image steps that are not built yet: every one fails, so
// a machine that reaches one takes its error link.

#include "workstation/mic/mic_private.h"

// Defines a step with the image step signature that ignores its arguments and always returns
// MIC_ERR_SOFTWARE.
#define MIC_LEAST_STEP(name)                                                                       \
    u16 name(u32, MIC_TaskParams*) {                                                               \
        return MIC_ERR_SOFTWARE;                                                                   \
    }
// Each line below yields one such step. Any state machine that calls one gets the same nonzero
// software error.
MIC_LEAST_STEP(MICIMAGE_StateNext)
MIC_LEAST_STEP(MICIMAGE_StatePrev)
MIC_LEAST_STEP(MICIMAGE_Exit)
MIC_LEAST_STEP(MICIMAGE_PlotStop)
MIC_LEAST_STEP(MICIMAGE_PlotInit)
MIC_LEAST_STEP(MICIMAGE_MediaInit)
MIC_LEAST_STEP(MICIMAGE_MediaCheck)
MIC_LEAST_STEP(MICIMAGE_ProofMediaCheck)
MIC_LEAST_STEP(MICIMAGE_DonorCheck)
MIC_LEAST_STEP(MICIMAGE_ReceiverCheck)
MIC_LEAST_STEP(MICIMAGE_CarrierCheck)
MIC_LEAST_STEP(MICIMAGE_UnloadCheck)
MIC_LEAST_STEP(MICIMAGE_FlushQueryError)
MIC_LEAST_STEP(MICIMAGE_FlushSuspend)
MIC_LEAST_STEP(MICIMAGE_RescheduleCheck)
MIC_LEAST_STEP(MICIMAGE_Preload)
MIC_LEAST_STEP(MICIMAGE_Load)
MIC_LEAST_STEP(MICIMAGE_Plot)
MIC_LEAST_STEP(MICIMAGE_Unload)
MIC_LEAST_STEP(MICIMAGE_PostUnload)
MIC_LEAST_STEP(MICIMAGE_ErrorSuspend)
MIC_LEAST_STEP(MICIMAGE_ErrorWaitCancel)
MIC_LEAST_STEP(MICIMAGE_PreloadMediaCancel)
MIC_LEAST_STEP(MICIMAGE_PreloadDonorCancel)
MIC_LEAST_STEP(MICIMAGE_PreloadReceiverCancel)
MIC_LEAST_STEP(MICIMAGE_PreloadCarrierCancel)
MIC_LEAST_STEP(MICIMAGE_LoadCancel)
MIC_LEAST_STEP(MICIMAGE_RescheduleCancel)
MIC_LEAST_STEP(MICIMAGE_PlotCancel)
MIC_LEAST_STEP(MICIMAGE_UnloadCancel)
MIC_LEAST_STEP(MICIMAGE_CarrierLoad)
MIC_LEAST_STEP(MICIMAGE_ReceiverLoad)
MIC_LEAST_STEP(MICIMAGE_DonorLoad)
MIC_LEAST_STEP(MICIMAGE_DonorUnload)
MIC_LEAST_STEP(MICIMAGE_ReceiverUnload)
MIC_LEAST_STEP(MICIMAGE_CarrierLoadCancel)
MIC_LEAST_STEP(MICIMAGE_ReceiverLoadCancel)
MIC_LEAST_STEP(MICIMAGE_DonorLoadCancel)
MIC_LEAST_STEP(MICIMAGE_DonorUnloadCancel)
MIC_LEAST_STEP(MICIMAGE_ReceiverUnloadCancel)
