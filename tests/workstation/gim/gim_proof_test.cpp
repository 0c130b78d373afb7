// Proof media over RCON in simulated time on a machine with the proofing option and a stored
// proof type: a carrier loaded with the media commands, a receiver onto it, a donor with nothing
// under it refused, and a proof job run to IMAGE_COMPLETE.

#include <gtest/gtest.h>

#include <algorithm>

#include "framework/prm/prm.h"
#include "media/mdh/mdh.h"
#include "media/mds/mds.h"
#include "workstation/gim/gim_fixture.h"
#include "workstation/gim/gim_private.h"
#include "workstation/mic/mic.h"
#include "workstation/mpi/mpi.h"

namespace {

using namespace gim_test;
using namespace rcon_client;

constexpr u16 kProofTypeKey = 1901; // the proof type's name
constexpr u8 kProofIndex = 1;       // the workstation's, 1-based

// Boots with the proofing option and proof type 1 stored, connects and flushes.
void BootProofing() {
    firmware_test::BootAfter([] { return PRDCTPUTIL_OptionNvsSet(PRD_OPT_VELTRA, true) == 0; });
    HOST_TcpSimConnect();
    firmware_test::Advance(21);
    u16 stored = 1;
    InFirmware([&] {
        MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
        stored = PRM_ElementSet(kProofTypeKey, kProofIndex - 1, 0, "Std", MPI_TEXT_BYTES);
    });
    ASSERT_EQ(stored, 0);
    firmware_test::ConsoleTake();
    HOST_TcpSimTake();
    FlushDone();
    firmware_test::ConsoleTake();
    Take();
}

struct OnDrum {
    u8 carrier = 0, receiver = 0, donor = 0;
    bool operator==(const OnDrum&) const = default;
};

OnDrum Drum() {
    OnDrum d;
    InFirmware([&] {
        d.carrier = MICUTIL_DrumCarrierQuery();
        d.receiver = MICUTIL_DrumReceiverQuery();
        d.donor = MICUTIL_DrumDonorQuery();
    });
    return d;
}

// Records proof media on the drum as the engine and the scheduler keep them after a load (the
// console's "mds loaded force"): the engine's media kind and the medium's drum record.
void Force(std::uint32_t type, std::uint16_t instance) {
    u16 status = 1;
    InFirmware([&] {
        MDS_Arguments a{};
        MDS_DrumMediaArgumentsGet(&a);
        a.media_type = type;
        a.proof_index = kProofIndex - 1;
        status = MDH_EngineMediaKindSet(type);
        if (status == 0)
            status = MDS_DrumMediaRecordSet(&a, instance);
    });
    ASSERT_EQ(status, 0);
}

std::vector<std::uint16_t> MediaStates(const std::vector<Message>& messages) {
    std::vector<std::uint16_t> states;
    for (const Message& m : messages)
        if (m.type == kUnsolicited && m.code == kStatusMedia && m.data.size() == 4)
            states.push_back(static_cast<std::uint16_t>(m.data[2] << 8 | m.data[3]));
    return states;
}

// A receiver goes onto a carrier on the drum and a donor onto a receiver; with nothing under
// them they are refused with 38339. This machine's media handler loads plates only: the
// scheduler refuses what passes, and the record shows the error until Load End resets it.
TEST(GimProof, MediaGoOntoWhatTheyNeed) {
    BootProofing();
    u16 free_media = 0, free_sequences = 0, free_arguments = 0;
    InFirmware([&] { MDSCORE_PoolFreeCountGet(&free_media, &free_sequences, &free_arguments); });
    EXPECT_EQ(Drum(), OnDrum{});
    const auto load = [](std::uint16_t instance, std::uint8_t type, bool proof_index) {
        std::vector<ParamB> entries = {{1, U16(instance)}, {3, {type}}};
        if (proof_index)
            entries.push_back({4, {kProofIndex}});
        return Ask(kMediaLoadStart, ParamListB(entries));
    };
    EXPECT_EQ(load(0x3001, 10, true).code, MDS_ERR_NO_CARRIER_OR_RECEIVER);
    EXPECT_EQ(load(0x3001, 12, false).code, MDS_ERR_NO_CARRIER_OR_RECEIVER);

    struct Case {
        std::uint32_t under; // 0: nothing forced
        std::uint8_t type;
        bool proof_index;
        OnDrum drum;
    };
    const Case cases[] = {
        {0, 11, true, {}},
        {MDS_MEDIA_PROOF_CARRIER, 10, true, {1, 0, 0}},
        {MDS_MEDIA_PROOF_RECEIVER, 12, false, {1, 1, 0}},
    };
    std::uint16_t instance = 0x3100;
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.type});
        if (c.under != 0)
            Force(c.under, instance++);
        EXPECT_EQ(Drum(), c.drum);
        const Reply r = load(instance, c.type, c.proof_index);
        EXPECT_EQ(r.code, 0);
        std::vector<Message> seen = r.unsolicited;
        for (int i = 0; i < 20; ++i) {
            firmware_test::Advance(1);
            const std::vector<Message> now = Take();
            seen.insert(seen.end(), now.begin(), now.end());
        }
        // Loading, then the media handler's refusal.
        EXPECT_EQ(MediaStates(seen), (std::vector<std::uint16_t>{1, 6}));
        const Reply error = Ask(kQueryError, U16(kStatusMedia));
        EXPECT_NE(error.data.size(), 0u);
        const Reply end = Ask(kMediaLoadEnd, ParamListB({{1, U16(instance)}}));
        EXPECT_EQ(end.code, 0);
        EXPECT_EQ(GIMMEDIA_RecordsInUse(), 0);
        ++instance;
    }
    Force(MDS_MEDIA_PROOF_DONOR, instance);
    EXPECT_EQ(Drum(), (OnDrum{1, 1, 1}));
    u16 media = 0, sequences = 0, arguments = 0;
    InFirmware([&] { MDSCORE_PoolFreeCountGet(&media, &sequences, &arguments); });
    EXPECT_EQ(arguments, free_arguments);
}

// A proof job is no longer refused at its start; this machine's media handler then refuses its
// carrier load (it loads plates only) and the job waits suspended for the operator.
TEST(GimProof, ProofJobStartsAndStopsAtTheCarrierLoad) {
    BootProofing();
    // Media type 12 (donor), proof type 1, a test pattern.
    const Bytes list = {32, 1, 12, 63, 1, kProofIndex, 19, 1, 2};
    const Reply start = Ask(kImgStart, ImgStart(0x0C0D, 1, 3, list));
    ASSERT_EQ(start.code, 0) << firmware_test::ConsoleTake();
    Ask(kImgParams, {0x0C, 0x0D, 0, 12});
    for (int tick = 0; tick < 400 && g_gim.tasks[0].status.status != MIC_IMAGE_SUSPENDED; ++tick)
        firmware_test::Advance(1);
    EXPECT_EQ(g_gim.tasks[0].status.status, MIC_IMAGE_SUSPENDED);
    EXPECT_NE(firmware_test::ConsoleTake().find("Suspended: 40227"), std::string::npos);
}

} // namespace
