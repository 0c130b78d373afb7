// Media arguments of the image control: the plate and proof media records handed to the media
// scheduler, the completion of an image's parameters at its start, the queries about the media
// on the drum, the group queries of the unload steps and the operator's suspend answer.

#include "workstation/mic/mic_args.h"

#include <algorithm>

#include "autoloader/mdhctp/mdhctp.h"
#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "media/mdh/mdh.h"
#include "media/mds/mds.h"
#include "plot/mpc/mpc.h"
#include "product/prdctp/prdctp.h"
#include "workstation/gim/gim.h"
#include "workstation/mic/mic_steps.h"
#include "workstation/mpi/mpi.h"

namespace {

// Each verbosity mask joins a print level with subsystem id 52.
constexpr u16 MICARGS_CUSTOMER = VBS_CUSTOMER | MIC_SUBSYSTEM_ID;
constexpr u16 MICARGS_SERVICE = VBS_SERVICE | MIC_SUBSYSTEM_ID;
constexpr u16 MICARGS_DEBUG = VBS_DEBUG | MIC_SUBSYSTEM_ID;

using ul = unsigned long;

// 2 pi: one turn of the drum per unit of overimpression.
constexpr float MICARGS_TWO_PI = 6.283185f;

// The three proof media taken from a proof type.
enum class ProofPart { donor, receiver, carrier };

u32 MICARGS_LoadMethod(u8 bay) {
    // Bay 0 means the media is described by hand and loaded manually; any bay number means an
    // automatic load.
    return bay != 0 ? MDS_LOAD_AUTOMATIC : MDS_LOAD_MANUAL;
}

// Looks up the proof type by ProofIndex and copies one part's sizes. The table gives lengths in
// millimetres, which are stored as millimetres and as micrometres, so 500 mm becomes 500000 um.
// Fields of the record not set here keep what the caller put in.
u16 MICARGS_ProofBuild(const MIC_ImageParams* p, MDS_Arguments* a, ProofPart part) {
    if (p == nullptr || a == nullptr)
        return MIC_ERR_IMAGE_PARAMS;
    MPI_ProofType proof{};
    const u16 status = MPI_ProofInfoGet(p->ProofIndex, &proof);
    // A failed lookup returns before the record is touched.
    if (status != 0)
        return status;
    u16 mainscan = 0;
    u16 subscan = 0;
    u16 thickness = 0;
    switch (part) {
    case ProofPart::donor:
        a->media_type = MIC_MEDIA_PROOF_DONOR;
        mainscan = proof.donor_mainscan;
        subscan = proof.donor_subscan;
        thickness = proof.donor_thickness;
        break;
    case ProofPart::receiver:
        a->media_type = MIC_MEDIA_PROOF_RECEIVER;
        mainscan = proof.receiver_mainscan;
        subscan = proof.receiver_subscan;
        thickness = proof.receiver_thickness;
        break;
    case ProofPart::carrier:
        a->media_type = MIC_MEDIA_PROOF_CARRIER;
        mainscan = proof.carrier_mainscan;
        subscan = proof.carrier_subscan;
        thickness = proof.carrier_thickness;
        break;
    }
    a->load_method = MICARGS_LoadMethod(p->CassetteNumber);
    a->unload_method = p->unload_method;
    a->mainscan_mm = mainscan;
    a->subscan_mm = subscan;
    a->mainscan_um = 1000u * mainscan;
    a->subscan_um = 1000u * subscan;
    a->thickness = thickness;
    a->bay = p->CassetteNumber;
    a->media_stacks = p->MediaCount;
    a->media_index = p->MediaIndex;
    a->proof_index = p->ProofIndex;
    a->punch = 0;
    a->image_side = p->ImageSide;
    return 0;
}

// The arguments of the media on the drum; false when the drum holds none.
bool MICARGS_Drum(MDS_Arguments* a) {
    *a = MDS_Arguments{};
    return MDS_DrumMediaArgumentsGet(a);
}

// The proof media on the drum, kind by kind. The engine records proof media (as
// MDH_EngineMediaKindSet sets them) as a stack: a carrier alone, a receiver on a carrier, a donor
// on a receiver; the scheduler keeps the last carrier and receiver loaded in drum records of
// their own and a donor in the plate record. Media the drum holds as a plate count by the type
// in the plate record.
constexpr u8 MICARGS_ENGINE_DONOR = 6;
constexpr u8 MICARGS_ENGINE_RECEIVER = 8;
constexpr u8 MICARGS_ENGINE_CARRIER = 10;

// Gives a type's height in the proof stack: carrier 1, receiver 2, donor 3, and 0 for any
// non-proof type.
u8 MICARGS_ProofLevel(u32 type) {
    switch (type) {
    case MIC_MEDIA_PROOF_CARRIER:
        return 1;
    case MIC_MEDIA_PROOF_RECEIVER:
        return 2;
    case MIC_MEDIA_PROOF_DONOR:
        return 3;
    default:
        return 0;
    }
}

// How many proof media the engine holds (0..3, carrier first).
u8 MICARGS_ProofStack() {
    // Turns the engine's media kind into a stack height. Any other kind counts as no proof media.
    switch (MDHCTPUTIL_MediaInEngineGet()) {
    case MICARGS_ENGINE_CARRIER:
        return 1;
    case MICARGS_ENGINE_RECEIVER:
        return 2;
    case MICARGS_ENGINE_DONOR:
        return 3;
    default:
        return 0;
    }
}

// Whether proof media of the type lie on the drum, and their arguments.
bool MICARGS_DrumProof(u32 type, MDS_Arguments* a) {
    const u8 level = MICARGS_ProofLevel(type);
    // Non-proof types are never reported by this path.
    if (level == 0)
        return false;
    // When the scheduler has drum media arguments, only an exact type match counts. With a
    // receiver reported there, the receiver query answers true and the carrier query false.
    if (MICARGS_Drum(a))
        return a->media_type == type;
    // Otherwise the engine's stack must reach the level. A height of 2 answers yes for a carrier
    // or a receiver, but no for a donor.
    if (MICARGS_ProofStack() < level)
        return false;
    MDS_DrumMediaRecord record{};
    const u16 kind = type == MIC_MEDIA_PROOF_CARRIER    ? MDS_DRUM_CARRIER
                     : type == MIC_MEDIA_PROOF_RECEIVER ? MDS_DRUM_RECEIVER
                                                        : MDS_DRUM_PLATE;
    // If the drum record cannot be read, the answer is no and the arguments are left as they were.
    if (MDS_DrumMediaRecordGet(kind, &record) != 0)
        return false;
    *a = record.arguments;
    return true;
}

u8 MICARGS_DrumTypeQuery(u32 type) {
    MDS_Arguments a;
    return MICARGS_DrumProof(type, &a) ? 1 : 0;
}

// Whether a job's own (or group) proof media equals the drum's.
u8 MICARGS_ProofOnDrumCompare(const MIC_ImageParams* p, ProofPart part, const char* failure) {
    MDS_Arguments job{};
    // The job's own arguments come from its proof type. If they cannot be built, the message is
    // printed and the answer is 0.
    if (MICARGS_ProofBuild(p, &job, part) != 0) {
        VBS_Printf(MICARGS_SERVICE, "%s", failure);
        return 0;
    }
    MDS_Arguments drum;
    if (!MICARGS_DrumProof(job.media_type, &drum))
        return 0;
    // Type, proof index, both lengths, thickness and stack count must all match. Load method, bay
    // and media index are not compared.
    return job.media_type == drum.media_type && job.proof_index == drum.proof_index &&
                   job.mainscan_um == drum.mainscan_um && job.subscan_um == drum.subscan_um &&
                   job.thickness == drum.thickness && job.media_stacks == drum.media_stacks
               ? 1
               : 0;
}

// Whether the task has a plate load running in the flags its plate steps use.
bool MICARGS_PlateLoading(const MIC_TaskParams* task) {
    // Without a state machine there are no flags, so the answer is no load running.
    if (task->machine == nullptr)
        return false;
    const MIC_MediaFlags* flags = MICIMAGE_StepFlagsGet(task);
    return flags != nullptr && flags->plate_load_running != 0;
}

// The product's hook for the drum position at which a plate is unloaded; this product has none.
u16 MICARGS_UnloadPositionGet(const MDS_Arguments*, u32*) {
    // Returns whatever MDH_CommandNotSupported gives. UnloadDrumPos is written only when that
    // result is 0.
    return MDH_CommandNotSupported();
}

// Waits with no timeout. A failure to obtain or release the semaphore is a warm restart, so
// callers never go on without it.
void MICARGS_Take(NU_SEMAPHORE* semaphore) {
    if (NU_Obtain_Semaphore(semaphore, NU_SUSPEND) != NU_SUCCESS)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "MICUTIL_ImageParamImageUpdateVerify");
}

void MICARGS_Give(NU_SEMAPHORE* semaphore) {
    if (NU_Release_Semaphore(semaphore) != NU_SUCCESS)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "MICUTIL_ImageParamImageUpdateVerify");
}

// Type 17 needs both lengths and no thickness; any other type a type, both lengths and a
// thickness.
bool MICARGS_MediaComplete(u8 type, u32 mainscan, u32 subscan, u32 thickness) {
    // For example, a sleeve of 1000 by 800 um with thickness 0 is complete, while a type-5 plate
    // with thickness 0 is not.
    if (mainscan == 0 || subscan == 0)
        return false;
    if (type == MIC_MEDIA_FLEXO_SLEEVE)
        return thickness == 0;
    return type != 0 && thickness != 0;
}

} // namespace

// ---- Media arguments ----------------------------------------------------------------------------

u16 MICIMAGE_PlateArgumentsBuild(const MIC_ImageParams* p, MDS_Arguments* a) {
    if (p == nullptr || a == nullptr)
        return MIC_ERR_IMAGE_PARAMS;
    // The overimpression adds that many turns of 2 pi micrometres; the product is taken in
    // single precision and cut toward zero. A length that would not fit the record is refused
    // rather than converted out of range.
    const float over = MICARGS_TWO_PI * static_cast<float>(p->SlOverImpression);
    // The sum is checked in double so that it cannot overflow. With MediaLengthMscan 4294967290,
    // an overimpression of 1 adds about 6.28 and the record is refused.
    if (static_cast<double>(over) + p->MediaLengthMscan > 4294967295.0)
        return MIC_ERR_PARAM_INVALID;
    a->media_type = p->MediaType;
    a->load_method = MICARGS_LoadMethod(p->CassetteNumber);
    a->unload_method = p->unload_method;
    // Integer division cuts toward zero, so 1234567 um gives 1234 mm.
    a->mainscan_mm = static_cast<u16>(p->MediaLengthMscan / 1000);
    a->subscan_mm = static_cast<u16>(p->MediaLengthSscan / 1000);
    a->mainscan_um = p->MediaLengthMscan;
    a->subscan_um = p->MediaLengthSscan;
    a->thickness = p->MediaThickness;
    // With a length of 500000 and an overimpression of 3, over is about 18.85 and is cut to 18, so
    // the repeat length is 500018.
    a->repeat_length = p->MediaLengthMscan + static_cast<u32>(over);
    a->bay = p->CassetteNumber;
    a->media_stacks = p->MediaCount;
    a->media_index = p->MediaIndex;
    a->punch = 0;
    a->rotate = p->rotate;
    a->portrait = p->Portrait;
    a->image_side = p->ImageSide;
    a->stack_locations = p->StackLocations;
    return 0;
}

u16 MICIMAGE_DonorArgumentsBuild(const MIC_ImageParams* p, MDS_Arguments* a) {
    return MICARGS_ProofBuild(p, a, ProofPart::donor);
}

u16 MICIMAGE_ReceiverArgumentsBuild(const MIC_ImageParams* p, MDS_Arguments* a) {
    return MICARGS_ProofBuild(p, a, ProofPart::receiver);
}

u16 MICIMAGE_CarrierArgumentsBuild(const MIC_ImageParams* p, MDS_Arguments* a) {
    return MICARGS_ProofBuild(p, a, ProofPart::carrier);
}

void MICIMAGE_UnloadMethodApply(u32 unload_method, MDS_Arguments* a) {
    // Manual forces a manual load from bay 0, and automatic forces bay 1. Any other method leaves
    // the record unchanged.
    if (unload_method == MDS_UNLOAD_MANUAL) {
        a->load_method = MDS_LOAD_MANUAL;
        a->bay = 0;
    } else if (unload_method == MDS_UNLOAD_AUTOMATIC) {
        a->load_method = MDS_LOAD_AUTOMATIC;
        a->bay = 1;
    }
}

// ---- Completion of an image start ---------------------------------------------------------------

u16 MICUTIL_ImageParamImageStartGet(MIC_TaskParams* task) {
    VBS_Printf(MICARGS_DEBUG, "Getting image start parameters\n");
    if (task == nullptr)
        return MIC_ERR_IMAGE_PARAMS;
    MIC_ImageParams* p = &task->params;
    MICARGS_Take(&p->semaphore);
    u16 status = 0;
    // Donor jobs take their media from the receiver of their proof type. The lengths and thickness
    // are replaced by the receiver's unless MediaPending is set.
    if (p->MediaType == MIC_MEDIA_PROOF_DONOR) {
        MDS_Arguments receiver{};
        status = MICIMAGE_ReceiverArgumentsBuild(p, &receiver);
        if (status == 0) {
            p->CassetteNumber = receiver.bay;
            if (p->MediaPending == 0) {
                p->MediaLengthMscan = receiver.mainscan_um;
                p->MediaLengthSscan = receiver.subscan_um;
                p->MediaThickness = static_cast<u16>(receiver.thickness);
            }
            p->MediaIndex = receiver.media_index;
            p->MediaCount = receiver.media_stacks;
            p->ImageSide = static_cast<u8>(receiver.image_side);
        }
    } else if (p->CassetteNumber != 0) {
        MDH_BayRecord bay{};
        status = MDS_BayContentsGet(p->CassetteNumber, &bay);
        if (status == 0) {
            if (p->MediaType == 0)
                p->MediaType = static_cast<u8>(bay.media.media_type);
            p->MediaLengthMscan = bay.media.mainscan_um;
            p->MediaLengthSscan = bay.media.subscan_um;
            p->MediaThickness = static_cast<u16>(bay.media.thickness);
            p->MediaIndex = bay.media.media_index;
            p->MediaLoadCount = bay.change_counter;
            if (bay.media.media_stacks != 0)
                p->MediaCount = bay.media.media_stacks;
        }
    } else if (p->MediaType == 0) {
        MPI_MediaDescriptor slot{};
        status = MPI_MediaSlotInfoGet(p->MediaIndex, &slot);
        if (status == 0)
            p->MediaType = static_cast<u8>(slot.media_type);
    }
    // Completeness is judged after the filling, and a failure prints the media fields for
    // diagnosis.
    if (status == 0 && !MICARGS_MediaComplete(p->MediaType, p->MediaLengthMscan,
                                              p->MediaLengthSscan, p->MediaThickness))
        status = MIC_ERR_PARAM_MISSING;
    if (status != 0) {
        VBS_Printf(MICARGS_SERVICE, "CassetteNumber  = %lu\n", static_cast<ul>(p->CassetteNumber));
        VBS_Printf(MICARGS_SERVICE, "MediaLengthMscan= %lu\n",
                   static_cast<ul>(p->MediaLengthMscan));
        VBS_Printf(MICARGS_SERVICE, "MediaLengthSscan= %lu\n",
                   static_cast<ul>(p->MediaLengthSscan));
        VBS_Printf(MICARGS_SERVICE, "MediaThickness  = %lu\n", static_cast<ul>(p->MediaThickness));
        VBS_Printf(MICARGS_SERVICE, "MediaType       = %ld\n", static_cast<long>(p->MediaType));
        VBS_Printf(MICARGS_SERVICE, "ProofIndex      = %d\n", static_cast<int>(p->ProofIndex));
    } else {
        MDS_Arguments plate{};
        u32 position = 0;
        if (MICIMAGE_PlateArgumentsBuild(p, &plate) == 0 &&
            MICARGS_UnloadPositionGet(&plate, &position) == 0)
            p->UnloadDrumPos = static_cast<s32>(position);
        // The media instance comes from the task's own machine flags, never from the flags of a
        // group.
        if (task->machine != nullptr && task->machine->media_flags != nullptr)
            p->MediaInstance = task->machine->media_flags->plate_instance;
    }
    MICARGS_Give(&p->semaphore);
    return status;
}

u16 MICUTIL_ImageParamFlushVerify(MIC_ImageParams* p) {
    VBS_Printf(MICARGS_DEBUG, "Verifying flush parameters\n");
    if (p == nullptr)
        return MIC_ERR_IMAGE_PARAMS;
    MICARGS_Take(&p->semaphore);
    // A flush works on whatever the drum holds; without media it takes the scheduler's defaults.
    MICUTIL_DrumMediaParamsGet(p, p->ImageTaskNum);
    VBS_Printf(MICARGS_SERVICE, "CassetteNumber  = %lu\n", static_cast<ul>(p->CassetteNumber));
    VBS_Printf(MICARGS_SERVICE, "MediaLengthMscan= %lu\n", static_cast<ul>(p->MediaLengthMscan));
    VBS_Printf(MICARGS_SERVICE, "MediaLengthSscan= %lu\n", static_cast<ul>(p->MediaLengthSscan));
    VBS_Printf(MICARGS_SERVICE, "MediaThickness  = %lu\n", static_cast<ul>(p->MediaThickness));
    VBS_Printf(MICARGS_SERVICE, "MediaType       = %ld\n", static_cast<long>(p->MediaType));
    MICARGS_Give(&p->semaphore);
    return 0;
}

// ---- Drum queries -------------------------------------------------------------------------------

u8 MICUTIL_DrumMediaPresentQuery() {
    MDS_Arguments a;
    return MICARGS_Drum(&a) ? 1 : 0;
}

u8 MICUTIL_DrumProofMediaQuery() {
    // Any one of the three proof kinds on the drum is enough for an answer of 1.
    return MICUTIL_DrumCarrierQuery() != 0 || MICUTIL_DrumReceiverQuery() != 0 ||
                   MICUTIL_DrumDonorQuery() != 0
               ? 1
               : 0;
}

u8 MICUTIL_DrumDonorQuery() {
    return MICARGS_DrumTypeQuery(MIC_MEDIA_PROOF_DONOR);
}

u8 MICUTIL_DrumReceiverQuery() {
    return MICARGS_DrumTypeQuery(MIC_MEDIA_PROOF_RECEIVER);
}

u8 MICUTIL_DrumCarrierQuery() {
    return MICARGS_DrumTypeQuery(MIC_MEDIA_PROOF_CARRIER);
}

u8 MICUTIL_MediaOnDrumImagedQuery() {
    MDS_Arguments a;
    if (!MICARGS_Drum(&a))
        return 0;
    // The plot engine keeps a plotted flag for the plates a drum holds.
    u8 plates = 1;
    // The product's maximum stack count limits the query, and a failure or a zero count is taken
    // as 1.
    if (PRD_MediaStacksMaxCountGet(&plates) != 0 || plates == 0)
        plates = 1;
    // Stacks are numbered from 1. A drum holding 3 stacks with a maximum of 2 asks only about
    // stacks 1 and 2, and the first stack found plotted answers 1.
    const u32 stacks = std::min<u32>(a.media_stacks, plates);
    for (u32 stack = 1; stack <= stacks; ++stack) {
        u8 imaged = 0;
        const u16 status = MPC_DrumImagedQuery(static_cast<u8>(stack), &imaged);
        // A failed query is a warm restart rather than an answer.
        if (status != 0)
            ERR_FatalError(status, ERR_RESTART_WARM, "MICUTIL_MediaOnDrumImagedQuery");
        if (imaged != 0)
            return 1;
    }
    return 0;
}

u8 MICUTIL_DrumMediaFreeQuery(const MIC_TaskParams* task) {
    // The drum counts as free only if it holds non-proof media that no task or group has marked as
    // a loaded plate.
    if (!MICUTIL_DrumMediaPresentQuery() || MICUTIL_DrumProofMediaQuery())
        return 0;
    for (u8 t = 0; t < g_mic.task_count; ++t) {
        const MIC_StateMachine* machine = g_mic.tasks[t].machine;
        if (machine != nullptr && machine->media_flags != nullptr &&
            machine->media_flags->plate_loaded != 0)
            return 0;
    }
    for (u8 g = 0; g < g_mic.group_count; ++g) {
        const MIC_MediaFlags* flags = g_mic.groups[g].media_flags;
        if (flags != nullptr && flags->plate_loaded != 0)
            return 0;
    }
    // A job started earlier may be loading the plate it will find on the drum.
    for (const MIC_TaskParams* earlier = task != nullptr ? task->previous : nullptr;
         earlier != nullptr; earlier = earlier->previous) {
        // The walk follows the previous links until null. A null task skips it.
        if (MICARGS_PlateLoading(earlier))
            return 0;
    }
    return 1;
}

u16 MICUTIL_DrumMediaParamsGet(MIC_ImageParams* p, u8 task) {
    if (p == nullptr)
        return MIC_ERR_IMAGE_PARAMS;
    MDS_Arguments a{};
    // If preparing fails, the parameters are untouched. No semaphore is taken here;
    // MICUTIL_ImageParamFlushVerify calls this while holding the record's semaphore.
    const u16 status = MDS_UnloadArgumentsPrepare(&a);
    if (status != 0)
        return status;
    p->ImageTaskNum = task;
    p->MediaType = static_cast<u8>(a.media_type);
    p->MediaLengthMscan = a.mainscan_um;
    p->MediaLengthSscan = a.subscan_um;
    p->MediaThickness = static_cast<u16>(a.thickness);
    p->MediaIndex = a.media_index;
    p->CassetteNumber = a.bay;
    p->MediaCount = a.media_stacks;
    p->ImageSide = static_cast<u8>(a.image_side);
    p->rotate = a.rotate;
    p->StackLocations = static_cast<u8>(a.stack_locations);
    p->Portrait = a.portrait;
    return 0;
}

u8 MICUTIL_TaskMediaCompare(const MIC_ImageParams* first, const MIC_ImageParams* second) {
    if (first == nullptr || second == nullptr)
        ERR_FatalError(MIC_ERR_IMAGE_PARAMS, ERR_RESTART_WARM, "MICUTIL_TaskMediaCompare");
    // Both task numbers must be in range, because the head ids are read from the task records they
    // name. Equal media on different heads still compares unequal.
    const bool tasks_known =
        first->ImageTaskNum < g_mic.task_count && second->ImageTaskNum < g_mic.task_count;
    const bool equal =
        tasks_known && first->MediaType == second->MediaType &&
        first->MediaLengthMscan == second->MediaLengthMscan &&
        first->MediaLengthSscan == second->MediaLengthSscan &&
        first->MediaThickness == second->MediaThickness &&
        first->MediaIndex == second->MediaIndex && first->MediaCount == second->MediaCount &&
        first->ImageSide == second->ImageSide && first->StackLocations == second->StackLocations &&
        g_mic.tasks[first->ImageTaskNum].head_id == g_mic.tasks[second->ImageTaskNum].head_id;
    VBS_Printf(MICARGS_DEBUG, equal ? "Compare success \n" : "Compare failed \n");
    return equal ? 1 : 0;
}

u8 MICUTIL_TaskMediaOnDrumCompare(const MIC_ImageParams* params) {
    if (params == nullptr)
        ERR_FatalError(MIC_ERR_IMAGE_PARAMS, ERR_RESTART_WARM, "MICUTIL_TaskMediaCompare");
    if (!MICUTIL_DrumMediaPresentQuery())
        return 0;
    MIC_ImageParams drum{}; // only its media fields are read, never its semaphore
    // The drum parameters get task number 0, so the drum side of the compare uses task 0's head
    // id.
    if (MICUTIL_DrumMediaParamsGet(&drum, 0) != 0)
        return 0;
    return MICUTIL_TaskMediaCompare(&drum, params);
}

u8 MICUTIL_TaskReceiverOnDrumCompare(const MIC_ImageParams* params) {
    // Compares the proof type's receiver, or its carrier in the next function, with what
    // MICARGS_DrumProof finds on the drum.
    return MICARGS_ProofOnDrumCompare(params, ProofPart::receiver,
                                      "Cannot get receiver data from image params!\n");
}

u8 MICUTIL_TaskCarrierOnDrumCompare(const MIC_ImageParams* params) {
    return MICARGS_ProofOnDrumCompare(params, ProofPart::carrier,
                                      "Cannot get carrier data from image params!\n");
}

// ---- Media flags and groups ---------------------------------------------------------------------

u8 MICIMAGE_TaskInGroupQuery(const MIC_TaskParams* task) {
    // The group index must also be in range, so a stale group number counts as not in a group.
    return task->in_group != 0 && task->group < g_mic.group_count ? 1 : 0;
}

MIC_MediaFlags* MICIMAGE_StepFlagsGet(const MIC_TaskParams* task) {
    // Tasks in a group share the group's flags, except Blueline media, which keeps its machine's
    // own flags.
    if (MICIMAGE_TaskInGroupQuery(task) && task->params.MediaType != MIC_MEDIA_BLUELINE)
        return g_mic.groups[task->group].media_flags;
    return task->machine != nullptr ? task->machine->media_flags : nullptr;
}

u8 MICIMAGE_GroupLastImageQuery(u8 group, u8 task) {
    // A group index out of range counts as the last image. Otherwise the image is last when every
    // other entry is done, and the task's own entry is ignored.
    if (group >= g_mic.group_count)
        return 1;
    const MIC_GroupParams& g = g_mic.groups[group];
    for (u8 i = 0; i < g.images; ++i) {
        if (g.entries[i].task != task && g.done[i] == 0)
            return 0;
    }
    return 1;
}

void MICIMAGE_GroupImageDoneSet(u8 group, u8 task) {
    if (group >= g_mic.group_count)
        return;
    MIC_GroupParams& g = g_mic.groups[group];
    // Every entry naming the task is marked, and a group index out of range is ignored.
    for (u8 i = 0; i < g.images; ++i) {
        if (g.entries[i].task == task)
            g.done[i] = 1;
    }
}

// ---- Events and suspends ------------------------------------------------------------------------

u16 MICIMAGE_EventPost(const MIC_StateMachine* machine, u32 events) {
    MsgRecord* message = nullptr;
    // The event carries the machine's magic. A failure to build it returns before anything is
    // sent.
    u16 status = MICUTIL_MsgEventBuild(&message, machine->magic, events);
    if (status != 0)
        return status;
    return MICUTIL_MsgQueueSend(message);
}

void F_SuspendCallback(u8 suspend_id, u32 buttons) {
    MIC_TaskParams* task = nullptr;
    // Picks the first task whose machine is suspended with this suspend id. An id that matches no
    // task is printed and dropped.
    for (u8 t = 0; t < g_mic.task_count && task == nullptr; ++t) {
        const MIC_StateMachine* machine = g_mic.tasks[t].machine;
        if (machine != nullptr && (machine->events & MIC_EVENT_SUSPENDED) != 0 &&
            machine->suspend_id == suspend_id)
            task = &g_mic.tasks[t];
    }
    if (task == nullptr) {
        VBS_Printf(MICARGS_CUSTOMER,
                   "SUSPEND button received, but no suspend found (SuspendID=%lu)!\n",
                   static_cast<ul>(suspend_id));
        return;
    }
    MIC_MediaFlags* flags = MICIMAGE_StepFlagsGet(task);
    if (flags != nullptr) {
        // Eject is read before leave-on, so when both buttons are set, leave-on wins and
        // eject_requested ends at 0.
        if ((buttons & GIM_BUTTON_EJECT) != 0)
            flags->eject_requested = 1;
        if ((buttons & GIM_BUTTON_LEAVE_ON) != 0)
            flags->eject_requested = 0;
    }
    // The machine's own answer event is posted even when the task has no flags, and a posting
    // failure is a warm restart.
    const u16 status = MICIMAGE_EventPost(task->machine, task->machine->suspend_answer_event);
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_WARM, "MIC -> F_SuspendCallback");
}
