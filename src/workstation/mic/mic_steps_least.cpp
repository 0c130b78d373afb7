// Step functions of the image tables in their least form: each succeeds at once without
// sending a request, so the tables build and walk; the media and plot requests replace them.

#include "workstation/mic/mic_steps.h"

// Each step here ignores its first argument and the task and returns 0, the value these MIC calls
// use for success.
u16 MICIMAGE_PlotStop(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_PlotInit(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_MediaInit(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_MediaCheck(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_DonorCheck(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_ReceiverCheck(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_CarrierCheck(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_UnloadCheck(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_FlushQueryError(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_FlushSuspend(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_RescheduleCheck(u32, MIC_TaskParams*) {
    return 0;
}

// Preload and Load return 0 at once, so the machine moves past them with no media request sent.
u16 MICIMAGE_Preload(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_Load(u32, MIC_TaskParams*) {
    return 0;
}

// The plot step sends nothing to the plot engine; it returns 0 straight away.
u16 MICIMAGE_Plot(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_Unload(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_PostUnload(u32, MIC_TaskParams*) {
    return 0;
}

// The error steps return 0 like the others.
u16 MICIMAGE_ErrorSuspend(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_ErrorWaitCancel(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_PreloadMediaCancel(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_PreloadDonorCancel(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_PreloadReceiverCancel(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_PreloadCarrierCancel(u32, MIC_TaskParams*) {
    return 0;
}

// The cancel steps also return 0 without undoing anything.
u16 MICIMAGE_LoadCancel(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_RescheduleCancel(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_PlotCancel(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_UnloadCancel(u32, MIC_TaskParams*) {
    return 0;
}

// The proof media checks and the carrier, receiver and donor loads and unloads below follow the
// same rule and return 0.
u16 MICIMAGE_ProofMediaCheck(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_CarrierLoad(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_ReceiverLoad(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_DonorLoad(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_DonorUnload(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_ReceiverUnload(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_CarrierLoadCancel(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_ReceiverLoadCancel(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_DonorLoadCancel(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_DonorUnloadCancel(u32, MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_ReceiverUnloadCancel(u32, MIC_TaskParams*) {
    return 0;
}

// The completions of an image start and of a flush, in their least form: they take the
// parameters as they are.
u16 MICUTIL_ImageParamImageStartGet(MIC_TaskParams* task) {
    // Only a null task fails; otherwise the parameters stay untouched and 0 is returned.
    return task == nullptr ? MIC_ERR_IMAGE_PARAMS : 0;
}

// A null pointer gives MIC_ERR_IMAGE_PARAMS; any non-null parameters pass unchecked.
u16 MICUTIL_ImageParamFlushVerify(MIC_ImageParams* params) {
    return params == nullptr ? MIC_ERR_IMAGE_PARAMS : 0;
}
