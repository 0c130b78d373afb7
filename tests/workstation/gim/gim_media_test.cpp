// The workstation's media commands over RCON in simulated time with the real media scheduler:
// the parameter flag words, a load and an unload with their unsolicited 267 records, the
// instance bookkeeping, proof media, a flush during a load, and the pools after each case.

#include <gtest/gtest.h>

#include "media/mdh/mdh.h"
#include "media/mds/mds.h"
#include "workstation/gim/gim_fixture.h"
#include "workstation/gim/gim_flush.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"

namespace {

using namespace gim_test;
using namespace rcon_client;

constexpr std::uint16_t kInstance = 0x1234;

Bytes U32(std::uint32_t value) {
    Bytes out;
    PutBE(out, value, 4);
    return out;
}

// A plate of 800 x 600 mm, 200 µm thick (flags 0x08F3).
std::vector<ParamB> Plate(std::uint16_t instance) {
    return {{1, U16(instance)}, {3, {9}},         {5, {1}},
            {6, U32(800000)},   {7, U32(600000)}, {10, U16(200)}};
}

struct Pools {
    u16 media = 0, sequences = 0, arguments = 0;
    u8 records = 0;
    bool operator==(const Pools&) const = default;
};

Pools PoolsNow() {
    Pools p;
    InFirmware([&] {
        MDSCORE_PoolFreeCountGet(&p.media, &p.sequences, &p.arguments);
        p.records = GIMMEDIA_RecordsInUse();
    });
    return p;
}

// The (instance, state) pairs of the unsolicited media states among `messages`.
std::vector<std::pair<std::uint16_t, std::uint16_t>>
MediaStates(const std::vector<Message>& messages) {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> out;
    for (const Message& m : messages) {
        if (m.type != kUnsolicited || m.code != kStatusMedia)
            continue;
        Reader r(m.data);
        const std::uint16_t instance = r.U16();
        const std::uint16_t state = r.U16();
        EXPECT_TRUE(r.ok() && r.end());
        out.emplace_back(instance, state);
    }
    return out;
}

using States = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

// Runs the firmware until the media state `state` of `instance` has been sent (the engine's
// load and unload take simulated time: drum moves, and the operator's waits, which simulation
// passes at once), collecting what it sends; a bound well past any load or unload.
std::vector<Message> RunUntilState(std::uint16_t instance, std::uint16_t state,
                                   std::vector<Message> seen = {}) {
    const auto reached = [&] {
        for (const auto& [i, s] : MediaStates(seen))
            if (i == instance && s == state)
                return true;
        return false;
    };
    for (int tick = 0; tick < 20000 && !reached(); ++tick) {
        firmware_test::Advance(1);
        const std::vector<Message> now = Take();
        seen.insert(seen.end(), now.begin(), now.end());
    }
    return seen;
}

void BootFlushed() {
    Boot();
    FlushDone();
    firmware_test::ConsoleTake();
    Take();
}

// Holds every media-handler processor at its next step, so that a request keeps running.
void StepHold(bool on) {
    InFirmware([on] {
        for (u16 p = 0; p < MDH_PROCESSORS_MAX; ++p)
            MDHCORE_FlagSet(p, MDH_FLAG_SINGLE_STEP, on);
    });
}

// Sends a step to every processor that waits for one.
void StepAll() {
    InFirmware([] {
        for (u16 p = 0; p < MDH_PROCESSORS_MAX; ++p) {
            if (MDH_Processors[p].state != MDH_STATE_WAITING_STEP)
                continue;
            MsgRecord* msg = nullptr;
            if (MSG_Request(&msg) != 0)
                continue;
            if (MSG_CmdSetup(msg, MDH_CMD_STEP, nullptr, 0, 0) != 0 ||
                MSG_Send(msg, &MDH_Processors[p].queue) != 0)
                MSG_Release(msg);
        }
    });
}

// Combinations of entries that a load may not name are refused with 39457 and leave nothing.
TEST(GimMedia, FlagWordsOtherThanTheListAreRefused) {
    BootFlushed();
    const Pools start = PoolsNow();
    const Bytes instance = U16(kInstance);
    const std::vector<std::vector<ParamB>> refused = {
        {},
        {{1, instance}},
        {{1, instance}, {5, {1}}},                                 // 0x0003
        {{21, {1}}},                                               // 0x0004
        {{1, instance}, {3, {9}}, {6, U32(800000)}},               // 0x0891
        {{1, instance}, {3, {11}}, {21, {1}}},                     // 0x0185
        {{3, {9}}, {5, {1}}, {6, U32(1)}, {7, U32(1)}, {10, {1}}}, // 0x08F2
        {{1, instance}, {3, {1}}, {4, {1}}},                       // 0x1089
        {{1, instance}, {3, {9}}, {21, {1}}},                      // 0x0885
    };
    for (const auto& entries : refused) {
        const Reply r = Ask(kMediaLoadStart, ParamListB(entries));
        EXPECT_EQ(r.answers, 1u);
        EXPECT_EQ(r.code, GIM_ERR_ARGUMENT_COMBINATION) << entries.size();
        EXPECT_TRUE(MediaStates(r.unsolicited).empty());
    }
    // Repeated entries and values that are no number of 1 to 4 bytes are refused naming them.
    const std::vector<std::vector<ParamB>> invalid = {
        {{1, instance}, {1, instance}, {3, {9}}},
        {{1, instance}, {3, {9, 9, 9, 9, 9}}},
        {{1, {}}, {3, {9}}},
    };
    for (const auto& entries : invalid)
        EXPECT_EQ(Ask(kMediaLoadStart, ParamListB(entries)).code, GIM_ERR_INVALID_ARGUMENT);
    // An instance and a bay are a valid word; this machine's scheduler refuses a bay without
    // an autoloader, and the refused load keeps neither a record nor an arguments record.
    EXPECT_EQ(Ask(kMediaLoadStart, ParamListB({{1, instance}, {21, {1}}})).code,
              MDS_ERR_BAY_MANUAL);
    // A list cut short inside an entry ends there.
    Bytes cut = ParamListB({{1, instance}, {3, {9}}}, false);
    cut.resize(cut.size() - 1);
    EXPECT_EQ(Ask(kMediaLoadStart, cut).code, GIM_ERR_ARGUMENT_COMBINATION);
    EXPECT_EQ(PoolsNow(), start);
}

// A plate load and unload, with every state change as unsolicited 267; the pools end where
// they started.
TEST(GimMedia, LoadAndUnloadWithTheirStates) {
    BootFlushed();
    const Pools start = PoolsNow();
    const Reply load = Ask(kMediaLoadStart, ParamListB(Plate(kInstance)));
    ASSERT_EQ(load.code, 0) << firmware_test::ConsoleTake();
    const std::vector<Message> seen = RunUntilState(kInstance, 2, load.unsolicited);
    EXPECT_EQ(MediaStates(seen), (States{{kInstance, 1}, {kInstance, 2}}));
    u16 on_drum = 0;
    InFirmware([&] { MDS_DrumMediaInstanceGet(&on_drum); });
    EXPECT_EQ(on_drum, kInstance);

    // Unload End before the unload is invalid and changes nothing; Load End loads.
    EXPECT_EQ(Ask(kMediaUnloadEnd, ParamListB({{1, U16(kInstance)}})).code, 0);
    const Reply end = Ask(kMediaLoadEnd, ParamListB({{1, U16(kInstance)}}));
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(MediaStates(end.unsolicited), (States{{kInstance, 3}}));

    // A second load of the instance on the drum is refused.
    EXPECT_EQ(Ask(kMediaLoadStart, ParamListB(Plate(kInstance))).code, GIM_ERR_MEDIA_INSTANCE);

    const Reply unload = Ask(kMediaUnloadStart, ParamListB({{1, U16(kInstance)}}));
    ASSERT_EQ(unload.code, 0) << firmware_test::ConsoleTake();
    // A manual unload reports no start of its own: the record goes from loaded to unloaded.
    EXPECT_EQ(MediaStates(RunUntilState(kInstance, 5, unload.unsolicited)),
              (States{{kInstance, 5}}));
    const Reply unload_end = Ask(kMediaUnloadEnd, ParamListB({{1, U16(kInstance)}}));
    EXPECT_EQ(unload_end.code, 0);
    EXPECT_TRUE(MediaStates(unload_end.unsolicited).empty());
    EXPECT_EQ(PoolsNow(), start);
    // The instance is gone.
    EXPECT_EQ(Ask(kMediaLoadEnd, ParamListB({{1, U16(kInstance)}})).code, GIM_ERR_MEDIA_INSTANCE);
}

// Commands that name no instance, or one GIM does not know, are refused.
TEST(GimMedia, InstanceChecks) {
    BootFlushed();
    const Pools start = PoolsNow();
    for (std::uint16_t code : {kMediaLoadEnd, kMediaUnloadStart, kMediaUnloadEnd}) {
        const Reply missing = Ask(code, ParamListB({{3, {9}}}));
        EXPECT_EQ(missing.code, GIM_ERR_MISSING_ARGUMENT) << code;
        EXPECT_EQ(Ask(code, ParamListB({{1, U16(7)}})).code,
                  code == kMediaUnloadStart ? MDS_ERR_NOT_LOADED : GIM_ERR_MEDIA_INSTANCE)
            << code;
    }
    EXPECT_EQ(PoolsNow(), start);
}

// Unload Start of an instance GIM does not know but the drum holds unloads that media.
TEST(GimMedia, UnloadOfTheDrumsOwnMedia) {
    BootFlushed();
    ASSERT_EQ(Ask(kMediaLoadStart, ParamListB(Plate(kInstance))).code, 0);
    RunUntilState(kInstance, 2);
    ASSERT_EQ(Ask(kMediaLoadEnd, ParamListB({{1, U16(kInstance)}})).code, 0);
    // GIM forgets its records (as a flush does); the plate stays on the drum.
    InFirmware([] { GIMMEDIA_RecordsFree(); });
    const Pools start = PoolsNow();
    EXPECT_EQ(start.records, 0);
    EXPECT_EQ(Ask(kMediaUnloadStart, ParamListB({{1, U16(kInstance + 1)}})).code,
              GIM_ERR_MEDIA_INSTANCE);
    const Reply unload = Ask(kMediaUnloadStart, ParamListB({{1, U16(kInstance)}}));
    ASSERT_EQ(unload.code, 0);
    EXPECT_EQ(MediaStates(RunUntilState(kInstance, 5, unload.unsolicited)),
              (States{{kInstance, 5}}));
    EXPECT_EQ(Ask(kMediaUnloadEnd, ParamListB({{1, U16(kInstance)}})).code, 0);
    EXPECT_EQ(PoolsNow(), start);
}

// Six instances fill the records; a seventh is refused with 39449 and loses nothing; a flush
// gives every record back.
TEST(GimMedia, SeventhInstanceIsRefused) {
    BootFlushed();
    const Pools start = PoolsNow();
    StepHold(true);
    for (std::uint16_t i = 0; i < 6; ++i)
        ASSERT_EQ(Ask(kMediaLoadStart, ParamListB(Plate(kInstance + i))).code, 0) << i;
    EXPECT_EQ(PoolsNow().records, 6);
    const Pools full = PoolsNow();
    const Reply seventh = Ask(kMediaLoadStart, ParamListB(Plate(kInstance + 6)));
    EXPECT_EQ(seventh.code, GIM_ERR_TOO_MANY_INSTANCES);
    EXPECT_EQ(PoolsNow(), full);
    StepHold(false);
    for (int i = 0; i < 40; ++i) {
        StepAll();
        firmware_test::Advance(5);
    }
    FlushDone();
    for (int i = 0; i < 40 && PoolsNow() != start; ++i) {
        StepAll();
        firmware_test::Advance(5);
    }
    EXPECT_EQ(PoolsNow(), start);
}

// A flush during a load keeps the record, and its arguments record, until the load has ended;
// then both go back.
TEST(GimMedia, FlushDuringALoadFreesTheRecordOnceTheLoadHasEnded) {
    BootFlushed();
    const Pools start = PoolsNow();
    StepHold(true);
    ASSERT_EQ(Ask(kMediaLoadStart, ParamListB(Plate(kInstance))).code, 0);
    firmware_test::Advance(10);
    const Pools loading = PoolsNow();
    ASSERT_EQ(loading.records, 1);
    ASSERT_LT(loading.arguments, start.arguments);

    // Load End before the load completes answers success and changes nothing.
    const Reply early = Ask(kMediaLoadEnd, ParamListB({{1, U16(kInstance)}}));
    EXPECT_EQ(early.code, 0);
    EXPECT_TRUE(MediaStates(early.unsolicited).empty());
    EXPECT_EQ(PoolsNow(), loading);

    const Reply flush = Ask(kFlushStart);
    EXPECT_EQ(flush.code, 0);
    // The load still runs: its record and its arguments are still taken.
    EXPECT_EQ(PoolsNow().records, 1);
    EXPECT_LE(PoolsNow().arguments, loading.arguments);
    // The freed instance is no longer known to the commands.
    EXPECT_EQ(Ask(kMediaLoadEnd, ParamListB({{1, U16(kInstance)}})).code, GIM_ERR_MEDIA_INSTANCE);

    StepHold(false);
    for (int i = 0; i < 100 && PoolsNow().records != 0; ++i) {
        StepAll();
        firmware_test::Advance(5);
    }
    EXPECT_EQ(PoolsNow().records, 0);
    // The late answers of the load changed no state the workstation sees.
    EXPECT_TRUE(MediaStates(Take()).empty());
    for (int i = 0; i < 3000 && g_mic.tasks[0].flush_status != nullptr &&
                    g_mic.tasks[0].flush_status->status == MIC_FLUSH_ACTIVE;
         ++i)
        firmware_test::Advance(1);
    Ask(kFlushEnd);
    EXPECT_EQ(PoolsNow(), start);
}

// Proof media: a receiver or donor needs what it goes onto; a carrier takes its sizes from its
// proof type.
TEST(GimMedia, ProofMediaNeedWhatTheyGoOnto) {
    BootFlushed();
    const Pools start = PoolsNow();
    const Bytes instance = U16(kInstance);
    EXPECT_EQ(Ask(kMediaLoadStart, ParamListB({{1, instance}, {3, {12}}})).code,
              MDS_ERR_NO_CARRIER_OR_RECEIVER);
    EXPECT_EQ(Ask(kMediaLoadStart, ParamListB({{1, instance}, {3, {10}}, {4, {1}}})).code,
              MDS_ERR_NO_CARRIER_OR_RECEIVER);
    EXPECT_EQ(PoolsNow(), start);
}

// Lockout refuses the starting commands.
TEST(GimMedia, LockoutRefusesStarts) {
    BootFlushed();
    InFirmware([] { WMD_SystemStatusSet(WMD_STATUS_LOCKOUT); });
    EXPECT_EQ(Ask(kMediaLoadStart, ParamListB(Plate(kInstance))).code, GIM_ERR_LOCKOUT);
    EXPECT_EQ(Ask(kMediaUnloadStart, ParamListB({{1, U16(kInstance)}})).code, GIM_ERR_LOCKOUT);
}

} // namespace
