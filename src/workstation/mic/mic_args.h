// MIC media arguments and drum queries: the scheduler arguments an image or a flush hands to
// the media scheduler, the queries about the media on the drum the steps decide by, the group
// queries of the unload steps and the answer to an operator suspend.
#pragma once

#include "host/types.h"
#include "workstation/mic/mic_private.h"

struct MDS_Arguments;

// ---- Media arguments ----------------------------------------------------------------------------
// Each builder fills the named fields of a record taken from the scheduler's pool and keeps the
// others. They run in the MIC task and read the parameters without taking their semaphore, so
// a caller that holds it may call them.

// From the image parameters; 38207 when the repeat length does not fit 32 bits.
u16 MICIMAGE_PlateArgumentsBuild(const MIC_ImageParams* params, MDS_Arguments* arguments);
// From the proof type ProofIndex (its read error is returned).
u16 MICIMAGE_DonorArgumentsBuild(const MIC_ImageParams* params, MDS_Arguments* arguments);
u16 MICIMAGE_ReceiverArgumentsBuild(const MIC_ImageParams* params, MDS_Arguments* arguments);
u16 MICIMAGE_CarrierArgumentsBuild(const MIC_ImageParams* params, MDS_Arguments* arguments);

// The unload method of a plate unload or a pre-unload: 1 unloads by hand (load method 1,
// bay 0), 2 into the first bay (load method 2, bay 1); other values keep the arguments.
void MICIMAGE_UnloadMethodApply(u32 unload_method, MDS_Arguments* arguments);

// ---- Requests ----------------------------------------------------------------------------------
// Each sends one load or unload whose end posts events to the task's machine, with the flags of
// its step; a request that cannot be sent is rolled back and its error returned.
u16 MICIMAGE_PlateLoadStart(u32 events, MIC_TaskParams* task);
u16 MICIMAGE_PlateUnloadStart(u32 events, MIC_TaskParams* task);
u16 MICIMAGE_CarrierLoadStart(u32 events, MIC_TaskParams* task);
u16 MICIMAGE_ReceiverLoadStart(u32 events, MIC_TaskParams* task);
// Unloads the receiver on the drum; with none there it clears the job's receiver-loaded flag
// and posts the events.
u16 MICIMAGE_ReceiverUnloadStart(u32 events, MIC_TaskParams* task);
u16 MICIMAGE_CarrierUnloadStart(u32 events, MIC_TaskParams* task);

// ---- Drum queries (no media on the drum answers false) ------------------------------------------
u8 MICUTIL_DrumMediaPresentQuery();
u8 MICUTIL_DrumProofMediaQuery();
u8 MICUTIL_DrumDonorQuery();
u8 MICUTIL_DrumReceiverQuery();
u8 MICUTIL_DrumCarrierQuery();
// Whether the plot engine has imaged any stack of the media on the drum.
u8 MICUTIL_MediaOnDrumImagedQuery();
// Whether the plate on the drum belongs to no job, so that the task may unload it.
u8 MICUTIL_DrumMediaFreeQuery(const MIC_TaskParams* task);

// Fills the media fields of a parameter record from the media on the drum; ImageTaskNum
// becomes task. The caller holds the record's semaphore where the record is shared.
u16 MICUTIL_DrumMediaParamsGet(MIC_ImageParams* params, u8 task);
// Equal media and equal head ids of the two records' tasks; a null record is fatal (38236).
u8 MICUTIL_TaskMediaCompare(const MIC_ImageParams* first, const MIC_ImageParams* second);
u8 MICUTIL_TaskMediaOnDrumCompare(const MIC_ImageParams* params);
u8 MICUTIL_TaskReceiverOnDrumCompare(const MIC_ImageParams* params);
u8 MICUTIL_TaskCarrierOnDrumCompare(const MIC_ImageParams* params);

// ---- Media flags and groups ---------------------------------------------------------------------

// The flags a plate step uses: the group's for an image of a group that is not a blueline job,
// else the job's own.
MIC_MediaFlags* MICIMAGE_StepFlagsGet(const MIC_TaskParams* task);
// Whether the task runs as an image of a group.
u8 MICIMAGE_TaskInGroupQuery(const MIC_TaskParams* task);
// True when the group has no images or every image of another task is done.
u8 MICIMAGE_GroupLastImageQuery(u8 group, u8 task);
// Marks done every image of the group that the task runs.
void MICIMAGE_GroupImageDoneSet(u8 group, u8 task);

// ---- Suspends -----------------------------------------------------------------------------------

// The operator's answer to a suspend of an image or a flush.
void F_SuspendCallback(u8 suspend_id, u32 buttons);

// Posts event bits to a machine through "MICCRQ"; a message that cannot be sent is released
// and the error returned.
u16 MICIMAGE_EventPost(const MIC_StateMachine* machine, u32 events);
