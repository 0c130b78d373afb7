// The image control's media arguments, the unload-method rule, the drum queries and the
// completion of an image's parameters at its start.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "media/mdh/mdh.h"
#include "media/mds/mds.h"
#include "media/mds/mds_private.h"
#include "product/prdctp/prdctp.h"
#include "support/firmware.h"
#include "support/firmware_task.h"
#include "support/mic_fakes.h"
#include "workstation/mic/mic_args.h"
#include "workstation/mpi/mpi.h"
#include "workstation/mpi/mpi_private.h"

namespace {

// Same dual-head start-up as the interface tests: two image tasks and one group.
void Boot() {
    firmware_test::BootAfter([] { return PRDCTPUTIL_OptionNvsSet(PRD_OPT_DUAL_HEAD, true) == 0; });
    firmware_test::ConsoleTake();
}

// Returns the call's value from inside a firmware task. The result starts value-initialised in
// case the call does not run.
template <class T> T InTask(const std::function<T()>& call) {
    T result{};
    firmware_test::InTask([&] { result = call(); });
    return result;
}

// Proof type 4 with the receiver of a standard proof; the proof interface derives the donor
// (receiver + 32 mm) and the carrier (851 x 1082 mm).
void ProofTypeSet() {
    // The donor sizes expected later follow from these fields: 762 + 32 = 794 by 559 + 32 = 591.
    MPI_ProofType& p = MPIPROOF_Types[4];
    std::strcpy(p.name, "Std");
    p.receiver_mainscan = 762;
    p.receiver_subscan = 559;
    p.receiver_thickness = 102;
    p.carrier_thickness = 381;
}

// Puts a medium on the drum as the scheduler reports it to the image control: in its drum
// record of the plate, whatever its type.
void DrumPut(mic_fakes::Peers& peers, const MDS_Arguments& media) {
    // The medium is loaded as a plate so it lands in the plate's drum record. Its real type is
    // then written over that record, so a proof type can be seen where the plate queries read.
    MDS_Arguments plate = media;
    plate.media_type = MDS_MEDIA_PLATE;
    peers.DrumLoad(plate);
    MDS_DrumMedia[MDS_DRUM_PLATE].arguments.media_type = media.media_type;
}

// Puts a medium of the type on the drum, or takes it off for type 0.
void DrumSet(mic_fakes::Peers& peers, u32 type, u32 stacks = 1) {
    // Type 0 clears the engine's media kind instead of loading anything.
    if (type == 0) {
        firmware_test::InTask([] { MDH_EngineMediaKindSet(0); });
        return;
    }
    // The 1030 x 800 mm size and thickness 300 match PlateParams' main-scan length and thickness.
    // Proof index 4 is the slot ProofTypeSet fills.
    MDS_Arguments a = mic_fakes::PlateArguments(type);
    a.media_stacks = static_cast<u8>(stacks);
    a.mainscan_um = 1030000;
    a.subscan_um = 800000;
    a.thickness = 300;
    a.proof_index = 4;
    DrumPut(peers, a);
}

// A record every field of which differs from what a builder writes.
MDS_Arguments Preset() {
    // With every byte set to 0x5A, an untouched field reads 0x5A, or 0x5A5A5A5A in four-byte
    // fields. next is cleared so the record holds no stray pointer.
    MDS_Arguments a{};
    std::memset(&a, 0x5A, sizeof a);
    a.next = nullptr;
    return a;
}

MIC_ImageParams PlateParams() {
    MIC_ImageParams p{};
    p.MediaType = 1;
    p.MediaLengthMscan = 1030000;
    // The sub-scan length carries half a millimetre to show truncation. Cassette 0 gives a manual
    // load.
    p.MediaLengthSscan = 800500;
    p.MediaThickness = 300;
    p.MediaIndex = 7;
    p.CassetteNumber = 0;
    p.MediaCount = 2;
    p.ImageSide = 1;
    p.StackLocations = 0x3;
    p.rotate = 1;
    p.Portrait = 1;
    p.unload_method = 2;
    p.ProofIndex = 4;
    return p;
}

TEST(MicArgs, PlateArgumentsComeFromTheImageParameters) {
    MIC_ImageParams p = PlateParams();
    MDS_Arguments a = Preset();
    // Millimetres are micrometres divided by 1000 and truncated, so 800500 gives 800. With no
    // overimpression the repeat length equals the main-scan micrometres.
    ASSERT_EQ(MICIMAGE_PlateArgumentsBuild(&p, &a), 0);
    EXPECT_EQ(a.media_type, 1u);
    EXPECT_EQ(a.load_method, MDS_LOAD_MANUAL);
    EXPECT_EQ(a.unload_method, 2u);
    EXPECT_EQ(a.mainscan_mm, 1030);
    EXPECT_EQ(a.subscan_mm, 800); // cut, not rounded
    EXPECT_EQ(a.mainscan_um, 1030000u);
    EXPECT_EQ(a.subscan_um, 800500u);
    EXPECT_EQ(a.thickness, 300u);
    EXPECT_EQ(a.repeat_length, 1030000u);
    EXPECT_EQ(a.bay, 0);
    EXPECT_EQ(a.media_stacks, 2);
    EXPECT_EQ(a.media_index, 7u);
    EXPECT_EQ(a.punch, 0);
    EXPECT_EQ(a.rotate, 1);
    EXPECT_EQ(a.portrait, 1);
    EXPECT_EQ(a.image_side, 1u);
    EXPECT_EQ(a.stack_locations, 0x3u);
    // Fields the plate does not name keep the scheduler's preset.
    EXPECT_EQ(a.proof_index, 0x5A);
    EXPECT_EQ(a.exit, 0x5A);

    // A non-zero cassette switches to automatic loading from that bay.
    p.CassetteNumber = 3;
    ASSERT_EQ(MICIMAGE_PlateArgumentsBuild(&p, &a), 0);
    EXPECT_EQ(a.load_method, MDS_LOAD_AUTOMATIC);
    EXPECT_EQ(a.bay, 3);
}

TEST(MicArgs, RepeatLengthAddsTheOverimpressionInSinglePrecision) {
    struct Case {
        u32 overimpression;
        u16 status;
        u32 repeat;
    };
    // The repeat length is the main-scan length plus overimpression times 6.283185, cut toward
    // zero. For example, 1000 adds 6283 to give 1036283. When the sum passes 32 bits, as with
    // 683565275, the build is refused and the preset stays.
    const Case cases[] = {
        {0, 0, 1030000},
        {1, 0, 1030006},             // 6.283185 cut toward zero
        {1000, 0, 1036283},          // 6283.185
        {3000000, 0, 19879556},      // 18849556 in single precision (18849555 in double)
        {683400000, 0, 4294958704u}, // just fits 32 bits
        {683565275, MIC_ERR_PARAM_INVALID, 0x5A5A5A5A},
        {0xFFFFFFFF, MIC_ERR_PARAM_INVALID, 0x5A5A5A5A},
    };
    for (const Case& c : cases) {
        MIC_ImageParams p = PlateParams();
        p.SlOverImpression = c.overimpression;
        MDS_Arguments a = Preset();
        EXPECT_EQ(MICIMAGE_PlateArgumentsBuild(&p, &a), c.status) << c.overimpression;
        EXPECT_EQ(a.repeat_length, c.repeat) << c.overimpression;
    }
}

// Each builder takes its size from proof type 4 instead of the params' own 1030000 µm, and loads
// automatically from cassette 2.
TEST(MicArgs, ProofArgumentsComeFromTheProofType) {
    Boot();
    ProofTypeSet();
    using Builder = u16 (*)(const MIC_ImageParams*, MDS_Arguments*);
    struct Case {
        const char* what;
        Builder build;
        u32 type;
        u16 mainscan;
        u16 subscan;
        u32 thickness;
    };
    const Case cases[] = {
        {"donor", MICIMAGE_DonorArgumentsBuild, 12, 794, 591, 102},
        {"receiver", MICIMAGE_ReceiverArgumentsBuild, 10, 762, 559, 102},
        {"carrier", MICIMAGE_CarrierArgumentsBuild, 11, 851, 1082, 381},
    };
    for (const Case& c : cases) {
        MIC_ImageParams p = PlateParams();
        p.CassetteNumber = 2;
        MDS_Arguments a = Preset();
        ASSERT_EQ(InTask<u16>([&] { return c.build(&p, &a); }), 0) << c.what;
        EXPECT_EQ(a.media_type, c.type) << c.what;
        EXPECT_EQ(a.load_method, MDS_LOAD_AUTOMATIC) << c.what;
        EXPECT_EQ(a.unload_method, 2u) << c.what;
        EXPECT_EQ(a.mainscan_mm, c.mainscan) << c.what;
        EXPECT_EQ(a.subscan_mm, c.subscan) << c.what;
        // Micrometres here are exactly millimetres times 1000, so the donor's 794 gives 794000.
        EXPECT_EQ(a.mainscan_um, 1000u * c.mainscan) << c.what;
        EXPECT_EQ(a.subscan_um, 1000u * c.subscan) << c.what;
        EXPECT_EQ(a.thickness, c.thickness) << c.what;
        EXPECT_EQ(a.bay, 2) << c.what;
        EXPECT_EQ(a.media_stacks, 2) << c.what;
        EXPECT_EQ(a.media_index, 7u) << c.what;
        EXPECT_EQ(a.proof_index, 4) << c.what;
        EXPECT_EQ(a.punch, 0) << c.what;
        EXPECT_EQ(a.image_side, 1u) << c.what;
        // A proof medium has no repeat length, rotation, orientation or stack locations.
        EXPECT_EQ(a.repeat_length, 0x5A5A5A5Au) << c.what;
        EXPECT_EQ(a.rotate, 0x5A) << c.what;
        EXPECT_EQ(a.portrait, 0x5A) << c.what;
        EXPECT_EQ(a.stack_locations, 0x5A5A5A5Au) << c.what;

        // Slot 5 was never filled, so each builder refuses with the proof-type error.
        p.ProofIndex = 5; // undefined
        EXPECT_EQ(InTask<u16>([&] { return c.build(&p, &a); }), MPI_ERR_PROOF_TYPE) << c.what;
    }
}

TEST(MicArgs, UnloadMethodRule) {
    struct Case {
        u32 unload_method;
        u32 load_method;
        u8 bay;
    };
    // The record starts as load method 2 from bay 3.
    const Case cases[] = {
        {0, 2, 3},
        {1, 1, 0},
        {2, 2, 1},
        {3, 2, 3},
    };
    for (const Case& c : cases) {
        MDS_Arguments a{};
        a.load_method = 2;
        a.bay = 3;
        MICIMAGE_UnloadMethodApply(c.unload_method, &a);
        EXPECT_EQ(a.load_method, c.load_method) << c.unload_method;
        EXPECT_EQ(a.bay, c.bay) << c.unload_method;
    }
}

TEST(MicDrum, QueriesFollowTheMediaOnTheDrum) {
    Boot();
    mic_fakes::Peers peers;
    struct Case {
        u32 type; // 0: nothing on the drum
        u8 present, proof, donor, receiver, carrier;
    };
    // Through DrumSet every medium sits in the plate record, so presence reads 1 for all of them.
    // Only types 10, 11 and 12 count as proof, marking receiver, carrier and donor. The last row
    // empties the drum again.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0},  {9, 1, 0, 0, 0, 0},  {10, 1, 1, 0, 1, 0},
        {11, 1, 1, 0, 0, 1}, {12, 1, 1, 1, 0, 0}, {0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        DrumSet(peers, c.type);
        EXPECT_EQ(MICUTIL_DrumMediaPresentQuery(), c.present) << c.type;
        EXPECT_EQ(MICUTIL_DrumProofMediaQuery(), c.proof) << c.type;
        EXPECT_EQ(MICUTIL_DrumDonorQuery(), c.donor) << c.type;
        EXPECT_EQ(MICUTIL_DrumReceiverQuery(), c.receiver) << c.type;
        EXPECT_EQ(MICUTIL_DrumCarrierQuery(), c.carrier) << c.type;
    }
}

// Proof media the engine holds as its own kinds lie on each other: a carrier alone, a receiver on
// a carrier, a donor on a receiver; each is read from the drum record of its kind.
TEST(MicDrum, ProofMediaAreReadKindByKind) {
    Boot();
    mic_fakes::Peers peers;
    struct Case {
        u32 type;
        u8 present, proof, donor, receiver, carrier;
    };
    const Case cases[] = {
        {11, 0, 1, 0, 0, 1},
        {10, 0, 1, 0, 1, 1},
        {12, 0, 1, 1, 1, 1},
    };
    // Loading each kind into its own record stacks it on the previous one. Presence stays 0
    // because no plate record holds a medium. The thickness of 100 plus the type marks each
    // record, so the carrier's is 111.
    for (const Case& c : cases) {
        MDS_Arguments a = mic_fakes::PlateArguments(c.type);
        a.thickness = 100 + c.type;
        peers.DrumLoad(a);
        EXPECT_EQ(MICUTIL_DrumMediaPresentQuery(), c.present) << c.type;
        EXPECT_EQ(MICUTIL_DrumProofMediaQuery(), c.proof) << c.type;
        EXPECT_EQ(MICUTIL_DrumDonorQuery(), c.donor) << c.type;
        EXPECT_EQ(MICUTIL_DrumReceiverQuery(), c.receiver) << c.type;
        EXPECT_EQ(MICUTIL_DrumCarrierQuery(), c.carrier) << c.type;
    }
    // Each kind keeps its own record: the carrier's is still the carrier's.
    MDS_DrumMediaRecord carrier{};
    ASSERT_EQ(MDS_DrumMediaRecordGet(MDS_DRUM_CARRIER, &carrier), 0);
    EXPECT_EQ(carrier.arguments.thickness, 111u);
    // Clearing the engine's media kind drops the proof answer back to 0.
    firmware_test::InTask([] { MDH_EngineMediaKindSet(0); });
    EXPECT_EQ(MICUTIL_DrumProofMediaQuery(), 0);
}

TEST(MicDrum, APlateIsFreeOnlyWhileNoJobClaimsIt) {
    Boot();
    mic_fakes::Peers peers;
    MIC_TaskParams& first = g_mic.tasks[0];
    MIC_TaskParams& second = g_mic.tasks[1];
    // Each task gets its own machine on the plate table. The tasks are then linked as a job list
    // with first ahead of second.
    firmware_test::InTask([&] {
        MICCORE_StateMachineAlloc(&first.machine);
        first.machine->table = MIC_PlateTable;
        MICCORE_StateMachineAlloc(&second.machine);
        second.machine->table = MIC_PlateTable;
    });
    ASSERT_NE(first.machine, second.machine);
    // The second job started after the first.
    first.next = &second;
    second.previous = &first;
    MIC_MediaFlags& own = *first.machine->media_flags;
    MIC_MediaFlags& group = *g_mic.groups[0].media_flags;

    // An empty drum is never free.
    EXPECT_EQ(MICUTIL_DrumMediaFreeQuery(&second), 0) << "empty drum";
    DrumSet(peers, 9);
    EXPECT_EQ(MICUTIL_DrumMediaFreeQuery(&second), 1);
    struct Case {
        const char* what;
        u8* flag;
        u8 free_for_second;
        u8 free_for_first;
    };
    // A loaded plate, whether a job's or a group's, makes the drum not free for either job. A
    // running load blocks only jobs started after the loader, so the first job's load blocks the
    // second, while the second's load blocks neither.
    const Case cases[] = {
        {"a job's plate is loaded", &own.plate_loaded, 0, 0},
        {"a group's plate is loaded", &group.plate_loaded, 0, 0},
        {"an earlier job loads a plate", &own.plate_load_running, 0, 1},
        {"a later job loads a plate", &second.machine->media_flags->plate_load_running, 1, 1},
    };
    for (const Case& c : cases) {
        *c.flag = 1;
        EXPECT_EQ(MICUTIL_DrumMediaFreeQuery(&second), c.free_for_second) << c.what;
        EXPECT_EQ(MICUTIL_DrumMediaFreeQuery(&first), c.free_for_first) << c.what;
        *c.flag = 0;
    }
    // The earlier image of a group loads into its group's flags.
    first.in_group = 1;
    first.group = 0;
    first.params.MediaType = 1;
    group.plate_load_running = 1;
    EXPECT_EQ(MICUTIL_DrumMediaFreeQuery(&second), 0);
    group.plate_load_running = 0;

    // Proof media on the drum are never free.
    DrumSet(peers, 11);
    EXPECT_EQ(MICUTIL_DrumMediaFreeQuery(&second), 0) << "proof media";
}

TEST(MicDrum, JobMediaComparedWithTheDrum) {
    Boot();
    ProofTypeSet();
    mic_fakes::Peers peers;
    DrumSet(peers, 9);
    MIC_ImageParams drum{};
    // Reads the drum's medium into an image record for task 1, with the count of 1 and the size
    // DrumSet used.
    ASSERT_EQ(InTask<u16>([&] { return MICUTIL_DrumMediaParamsGet(&drum, 1); }), 0);
    EXPECT_EQ(drum.ImageTaskNum, 1);
    EXPECT_EQ(drum.MediaType, 9);
    EXPECT_EQ(drum.MediaLengthMscan, 1030000u);
    EXPECT_EQ(drum.MediaCount, 1);

    struct Case {
        const char* what;
        std::function<void(MIC_ImageParams&)> change;
        u8 equal;
    };
    const Case cases[] = {
        {"the same media", [](MIC_ImageParams&) {}, 1},
        {"media type", [](MIC_ImageParams& p) { p.MediaType = 1; }, 0},
        {"main-scan length", [](MIC_ImageParams& p) { p.MediaLengthMscan += 1; }, 0},
        {"sub-scan length", [](MIC_ImageParams& p) { p.MediaLengthSscan += 1; }, 0},
        {"thickness", [](MIC_ImageParams& p) { p.MediaThickness += 1; }, 0},
        {"media index", [](MIC_ImageParams& p) { p.MediaIndex += 1; }, 0},
        {"stacks", [](MIC_ImageParams& p) { p.MediaCount = 2; }, 0},
        {"image side", [](MIC_ImageParams& p) { p.ImageSide ^= 1; }, 0},
        {"stack locations", [](MIC_ImageParams& p) { p.StackLocations ^= 1; }, 0},
        {"an unknown task", [](MIC_ImageParams& p) { p.ImageTaskNum = 200; }, 0},
        {"cassette and rotation are not compared",
         [](MIC_ImageParams& p) {
             p.CassetteNumber = 4;
             p.rotate ^= 1;
         },
         1},
    };
    // Each change is checked twice: record against record, and record against the drum itself.
    // Both must agree.
    for (const Case& c : cases) {
        MIC_ImageParams job = drum;
        c.change(job);
        EXPECT_EQ(MICUTIL_TaskMediaCompare(&drum, &job), c.equal) << c.what;
        EXPECT_EQ(InTask<u8>([&] { return MICUTIL_TaskMediaOnDrumCompare(&job); }), c.equal)
            << c.what;
    }

    // The heads of the two records' tasks must be the same too.
    MIC_ImageParams job = drum;
    job.ImageTaskNum = 0;
    EXPECT_EQ(MICUTIL_TaskMediaCompare(&drum, &job), 1);
    // A record for task 0 compares equal while both tasks share a head. Giving task 0 a higher
    // head makes the comparison unequal.
    g_mic.tasks[0].head_id = static_cast<u8>(g_mic.tasks[1].head_id + 1);
    EXPECT_EQ(MICUTIL_TaskMediaCompare(&drum, &job), 0);
    g_mic.tasks[0].head_id = g_mic.tasks[1].head_id;

    // Proof media: the receiver or carrier of the job's proof type against the drum's.
    MIC_ImageParams proof = PlateParams();
    proof.MediaType = 12;
    proof.MediaCount = 1;
    // A donor job of proof type 4 with one stack has its receiver built and put on the drum. The
    // receiver comparison then matches and the carrier comparison does not. Two stacks, or the
    // unfilled type 5, match neither.
    MDS_Arguments receiver = mic_fakes::PlateArguments(10);
    firmware_test::InTask([&] { MICIMAGE_ReceiverArgumentsBuild(&proof, &receiver); });
    DrumPut(peers, receiver);
    EXPECT_EQ(InTask<u8>([&] { return MICUTIL_TaskReceiverOnDrumCompare(&proof); }), 1);
    EXPECT_EQ(InTask<u8>([&] { return MICUTIL_TaskCarrierOnDrumCompare(&proof); }), 0);
    proof.MediaCount = 2;
    EXPECT_EQ(InTask<u8>([&] { return MICUTIL_TaskReceiverOnDrumCompare(&proof); }), 0);
    proof.MediaCount = 1;
    proof.ProofIndex = 5;
    firmware_test::ConsoleTake();
    EXPECT_EQ(InTask<u8>([&] { return MICUTIL_TaskReceiverOnDrumCompare(&proof); }), 0);
    EXPECT_EQ(InTask<u8>([&] { return MICUTIL_TaskCarrierOnDrumCompare(&proof); }), 0);
}

TEST(MicStart, TheTaskCompletesTheMediaOfAnImage) {
    Boot();
    ProofTypeSet();
    MIC_TaskParams& task = g_mic.tasks[1];
    firmware_test::InTask([&] { MICCORE_StateMachineAlloc(&task.machine); });
    // The instance 77 on the task's machine is what a successful start copies into MediaInstance.
    // A refused start leaves MediaInstance at 0.
    task.machine->media_flags->plate_instance = 77;
    struct Case {
        const char* what;
        u8 type;
        u8 media_pending;
        u16 thickness;
        u8 proof_index;
        u16 status;
        u32 mainscan; // afterwards
        u16 thickness_after;
    };
    // Sleeves (17) must come without a thickness and plates with one. A proof job takes its
    // receiver's size, 762000 µm at thickness 102, unless its media are pending.
    const Case cases[] = {
        {"plate as given", 1, 0, 300, 4, 0, 1030000, 300},
        {"flexo sleeve without thickness", 17, 0, 0, 4, 0, 1030000, 0},
        {"flexo sleeve with a thickness", 17, 0, 300, 4, MIC_ERR_PARAM_MISSING, 1030000, 300},
        {"plate without thickness", 1, 0, 0, 4, MIC_ERR_PARAM_MISSING, 1030000, 0},
        {"proof takes the receiver's size", 12, 0, 300, 4, 0, 762000, 102},
        {"proof with its media pending keeps its size", 12, 1, 300, 4, 0, 1030000, 300},
        {"undefined proof type", 12, 0, 300, 5, MPI_ERR_PROOF_TYPE, 1030000, 300},
    };
    for (const Case& c : cases) {
        MIC_ImageParams& p = task.params;
        p.MediaType = c.type;
        p.MediaLengthMscan = 1030000;
        p.MediaLengthSscan = 800000;
        p.MediaThickness = c.thickness;
        p.MediaPending = c.media_pending;
        p.ProofIndex = c.proof_index;
        p.CassetteNumber = 0;
        p.MediaCount = 1;
        p.MediaInstance = 0;
        // The unload position is preset to 1234 to show the start leaves it alone.
        p.UnloadDrumPos = 1234;
        EXPECT_EQ(InTask<u16>([&] { return MICUTIL_ImageParamImageStartGet(&task); }), c.status)
            << c.what;
        EXPECT_EQ(p.MediaLengthMscan, c.mainscan) << c.what;
        EXPECT_EQ(p.MediaThickness, c.thickness_after) << c.what;
        // This product has no unload position of its own.
        EXPECT_EQ(p.UnloadDrumPos, 1234) << c.what;
        EXPECT_EQ(p.MediaInstance, c.status == 0 ? 77 : 0) << c.what;
    }
    // A null task is refused with the image-params error.
    EXPECT_EQ(InTask<u16>([] { return MICUTIL_ImageParamImageStartGet(nullptr); }),
              MIC_ERR_IMAGE_PARAMS);
}

} // namespace
