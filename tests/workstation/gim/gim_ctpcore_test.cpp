// The platesetter's own workstation commands over RCON in simulated time: the registrations,
// the option list, the door lock and its prompt, the head query, the plate bays and the bay
// status, and the error light.

#include <gtest/gtest.h>

#include "head/hif/hif.h"
#include "head/zeh/zeh.h"
#include "media/mdh/mdh.h"
#include "media/mds/mds.h"
#include "product/prdctp/prdctp.h"
#include "support/firmware_task.h"
#include "support/io_points.h"
#include "workstation/gim/gim_ctpcore.h"
#include "workstation/gim/gim_private.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"
#include "workstation/wmd/wmd_fixture.h"

namespace {

using namespace wmd_test;
using namespace rcon_client;

constexpr std::uint16_t kProtocolVersion = 0x000F;
constexpr std::uint16_t kPromptPress = 0x0516;

Message One(std::uint16_t code, const Bytes& data = {}) {
    const auto answers = Command(code, data);
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? Message{} : answers[0];
}

// Boots with the given product options stored, so that every subsystem starts with them.
void BootWith(std::vector<u16> options) {
    firmware_test::BootAfter([options] {
        for (u16 key : options)
            if (PRDCTPUTIL_OptionNvsSet(key, true) != 0)
                return false;
        return true;
    });
    HOST_TcpSimConnect();
    firmware_test::Advance(21);
    InFirmware([] { MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER); });
    firmware_test::ConsoleTake();
    HOST_TcpSimTake();
}

// Options are read at every "Query Options": the codes follow the option bits.
TEST(GimCtpcore, QueryOptionsByMachine) {
    Boot();
    struct Case {
        std::vector<u16> options;
        Bytes codes;
    };
    const Case cases[] = {
        {{}, {9, 16, 14, 254}},
        {{PRD_OPT_AUTOLOADER, PRD_OPT_DUAL_PLATE}, {7, 6, 9, 16, 14, 254}},
        {{PRD_OPT_DUAL_HEAD}, {6, 9, 16, 14, 254}},
        {{PRD_OPT_PORTRAIT, PRD_OPT_MEDIA_MANAGER, PRD_OPT_ROTATOR}, {10, 13, 5, 9, 16, 14, 254}},
        {{PRD_OPT_AUTOLOADER, PRD_OPT_DUAL_HEAD, PRD_OPT_DUAL_PLATE, PRD_OPT_PORTRAIT,
          PRD_OPT_MEDIA_MANAGER, PRD_OPT_ROTATOR},
         {7, 6, 10, 13, 5, 9, 16, 14, 254}},
    };
    const u16 all[] = {PRD_OPT_AUTOLOADER, PRD_OPT_DUAL_HEAD,     PRD_OPT_DUAL_PLATE,
                       PRD_OPT_PORTRAIT,   PRD_OPT_MEDIA_MANAGER, PRD_OPT_ROTATOR};
    for (const Case& c : cases) {
        InFirmware([&] {
            for (u16 key : all)
                PRDCTPUTIL_OptionBitSet(key, false);
            for (u16 key : c.options)
                PRDCTPUTIL_OptionBitSet(key, true);
        });
        const Message m = One(0x0512);
        EXPECT_EQ(m.code, 0);
        EXPECT_EQ(m.data, c.codes);
    }
}

// "Bay Online" and "Bay Offline" answer 34812: this machine's bays are always online.
TEST(GimCtpcore, BayOnlineAndOfflineAnswerNotSupported) {
    Boot();
    for (std::uint16_t code : {0x050E, 0x050F})
        EXPECT_EQ(One(code, {1, 2, 3}).code, RIF_ERR_NOT_SUPPORTED) << code;
}

u16 DoorPrompts() {
    u16 n = 0;
    InFirmware([&] { n = WMD_PromptActiveCount(GIM_ERR_DEVICE_UNLOCKED); });
    return n;
}

// Unlock opens the doors and shows one "Door Unlocked" prompt however often it is sent; its
// "Lock" button locks them again. "Lock" locks without a prompt.
TEST(GimCtpcore, UnlockShowsOneDoorPromptAndItsLockButtonRelocks) {
    Boot();
    EXPECT_EQ(One(0x054A).code, 0);
    EXPECT_TRUE(io_points::OutputGet("SAF_HoodLock"));
    const Message unlocked = One(0x0518);
    EXPECT_EQ(unlocked.code, 0);
    EXPECT_TRUE(unlocked.data.empty());
    firmware_test::Advance(2);
    EXPECT_FALSE(io_points::OutputGet("SAF_HoodLock"));
    EXPECT_EQ(DoorPrompts(), 1);
    EXPECT_EQ(One(0x0518).code, 0);
    EXPECT_EQ(DoorPrompts(), 1);

    const Bytes prompts = One(0x0004, QueryStatusData(260)).data;
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_EQ(One(kPromptPress, {prompts[2], 128}).code, 0);
    firmware_test::Advance(2);
    EXPECT_EQ(DoorPrompts(), 0);
    EXPECT_EQ(GIMCTPCORE_DoorPromptSlotGet(), WMD_PROMPT_NONE);
    EXPECT_TRUE(io_points::OutputGet("SAF_HoodLock"));
    EXPECT_NE(
        firmware_test::ConsoleTake().find("Unlock Prompt closed by workstation. Locking doors"),
        std::string::npos);
    // A new Unlock shows the prompt again.
    EXPECT_EQ(One(0x0518).code, 0);
    EXPECT_EQ(DoorPrompts(), 1);
}

// Query Head and Query Status 2 by head state: a simulated head, and a real one that is not
// ready (none answers here).
TEST(GimCtpcore, HeadQueriesByHeadState) {
    Boot();
    EXPECT_EQ(One(0x0007).data, (Bytes{3, 0x10, 0x00, 0x01, 0x00}));
    EXPECT_EQ(One(0x0004, QueryStatusData(2)).data, (Bytes{3, 1}));

    InFirmware([] { HIF_RealHeadSet(1); });
    InFirmware([] { ZEHAPI_HeadMode(ZEH_MODE_DISABLE, ZEH_TYPE_UNKNOWN); });
    firmware_test::Advance(5);
    bool ready = true;
    InFirmware([&] { ready = HIF_IsHeadReady(); });
    ASSERT_FALSE(ready);
    EXPECT_EQ(One(0x0007).code, GIM_ERR_HEAD_NOT_READY);
    EXPECT_EQ(One(0x0004, QueryStatusData(2)).data, (Bytes{0, 2}));
}

// ---- Bays ---------------------------------------------------------------------------------------

// The single cassette unit: one bay.
void BootBays() {
    BootWith({PRD_OPT_AUTOLOADER, PRD_OPT_SCU});
}

struct BayStatus {
    std::uint8_t bay, open, state, second;
    std::uint16_t plates;
    std::uint8_t empty;
    bool operator==(const BayStatus&) const = default;
};

std::vector<BayStatus> BayStatuses(const std::vector<Message>& messages) {
    std::vector<BayStatus> out;
    for (const Message& m : messages) {
        if (m.type != kUnsolicited || m.code != GIM_STATUS_BAY)
            continue;
        Reader r(m.data);
        BayStatus s{r.U8(), r.U8(), r.U8(), r.U8(), r.U16(), r.U8()};
        EXPECT_TRUE(r.ok() && r.end());
        out.push_back(s);
    }
    return out;
}

// Bay Config Set fields: bay, plate count, main-scan, sub-scan, thickness, stacks, byte 12,
// media index.
Bytes ConfigSet(std::uint8_t bay, std::uint16_t plates, std::uint16_t mainscan,
                std::uint16_t subscan, std::uint16_t thickness, std::uint8_t stacks,
                std::uint8_t byte12, std::uint32_t index) {
    Bytes out = {bay, 0};
    PutBE(out, plates, 2);
    PutBE(out, mainscan, 2);
    PutBE(out, subscan, 2);
    PutBE(out, thickness, 2);
    out.push_back(0);
    out.push_back(stacks);
    out.push_back(byte12);
    out.push_back(0);
    PutBE(out, index, 4);
    return out;
}

TEST(GimCtpcoreBays, ConfigSetThenGetByProtocol) {
    BootBays();
    EXPECT_EQ(One(0x0510, ConfigSet(1, 20, 700, 500, 300, 1, 9, 0x0304)).code, 0);
    // The stacks and the two bytes after the empty flag are what the bay record keeps.
    MDH_BayRecord record = {};
    InFirmware([&] { MDS_BayContentsGet(1, &record); });
    const std::uint8_t stacks = record.media.media_stacks;
    const std::uint8_t spare = record.spare;
    const std::uint8_t last = record.last;
    // Byte 0 = 0 is bay 1; below protocol 52 the index's low byte goes in byte 10.
    EXPECT_EQ(One(0x0511, {0}).data, (Bytes{1, 0, 0, 20, 0x02, 0xBC, 0x01, 0xF4, 0x01, 0x2C, 0x04,
                                            stacks, spare, last, 0, 0, 0, 0}));
    EXPECT_EQ(One(kProtocolVersion, {3, 0, 52}).code, 0);
    EXPECT_EQ(One(0x0511, {0}).data, (Bytes{1, 0, 0, 20, 0x02, 0xBC, 0x01, 0xF4, 0x01, 0x2C, 0,
                                            stacks, spare, last, 0, 0, 0x03, 0x04}));
    // A size the bay refuses is answered with the refusal.
    EXPECT_EQ(One(0x0510, ConfigSet(1, 20, 5000, 500, 300, 1, 9, 3)).code, MDH_ERR_MAINSCAN);
}

// A bay that does not exist, or a short request, is refused; nothing answers as an empty bay.
TEST(GimCtpcoreBays, BadBaysAndShortRequestsAreRefused) {
    BootBays();
    struct Case {
        std::uint16_t code;
        Bytes data;
        bool parameter_error; // 34811, else the bay's own refusal (an error handle)
    };
    const Case cases[] = {
        {0x0511, {1}, false},
        {0x0511, {255}, false},
        {0x0511, {}, true},
        {0x050C, {2, 0, 1}, false},
        {0x050C, {0, 0, 2}, false},
        {0x050C, {1, 0}, true},
        {0x050D, {9}, false},
        {0x050D, {}, true},
        {0x0510, ConfigSet(3, 1, 700, 500, 300, 1, 0, 0), false},
        {0x0510, Bytes(17, 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << c.data.size());
        const Message m = One(c.code, c.data);
        EXPECT_NE(m.code, 0);
        EXPECT_EQ(m.code == RIF_ERR_INVALID_PARAMETER, c.parameter_error);
        EXPECT_TRUE(m.data.empty() || m.code != 0);
    }
    EXPECT_EQ(One(0x050C, {1, 0, 4}).code, RIF_ERR_INVALID_CODE);
    EXPECT_NE(firmware_test::ConsoleTake().find(
                  "Invalid command type sent with Bay Open Start command\n"),
              std::string::npos);
}

u16 FreeArguments() {
    u16 media = 0, sequences = 0, arguments = 0;
    InFirmware([&] { MDSCORE_PoolFreeCountGet(&media, &sequences, &arguments); });
    return arguments;
}

// Open (kind 1) and Open End change the open state only; a bay load sends the bay status at
// once (state word 48) and again when the scheduler completes it (64), then frees its
// arguments record.
TEST(GimCtpcoreBays, OpenAndBayLoadSendTheBayStatus) {
    BootBays();
    EXPECT_EQ(One(0x0510, ConfigSet(1, 20, 700, 500, 300, 1, 0, 3)).code, 0);
    const u16 arguments = FreeArguments();
    Take();
    Send(Build(kCommand, 0x050C, 1, {1, 0, 1}));
    std::vector<Message> got = Take();
    EXPECT_TRUE(BayStatuses(got).empty());
    MDH_BayRecord record = {};
    InFirmware([&] { MDS_BayContentsGet(1, &record); });
    EXPECT_EQ(record.open_state, 1u);
    EXPECT_EQ(One(0x050D, {1}).code, 0);
    InFirmware([&] { MDS_BayContentsGet(1, &record); });
    EXPECT_EQ(record.open_state, 0u);

    Send(Build(kCommand, 0x050C, 2, {1, 0, 2}));
    got = Take();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].type, kResponse);
    EXPECT_EQ(got[0].code, 0);
    std::vector<BayStatus> statuses = BayStatuses(got);
    ASSERT_GE(statuses.size(), 1u);
    EXPECT_EQ(statuses[0], (BayStatus{1, 2, 48, statuses[0].second, 20, 0}));
    for (int tick = 0; tick < 2000 && FreeArguments() != arguments; tick += 10) {
        firmware_test::Advance(10);
        const auto more = BayStatuses(Take());
        statuses.insert(statuses.end(), more.begin(), more.end());
    }
    EXPECT_EQ(FreeArguments(), arguments);
    const auto more = BayStatuses(Take());
    statuses.insert(statuses.end(), more.begin(), more.end());
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses.back().state, 64);
    EXPECT_NE(firmware_test::ConsoleTake().find("Bay command completed successfully\n"),
              std::string::npos);
}

// With the scheduler's arguments pool empty a bay load is refused, and the firmware runs on.
TEST(GimCtpcoreBays, ABayLoadWithoutArgumentsLeftIsRefused) {
    BootBays();
    EXPECT_EQ(One(0x0510, ConfigSet(1, 20, 700, 500, 300, 1, 0, 3)).code, 0);
    std::vector<MDS_Arguments*> taken;
    while (FreeArguments() > 0)
        InFirmware([&] {
            MDS_Arguments* a = nullptr;
            MDS_ArgumentsRequest(&a);
            taken.push_back(a);
        });
    EXPECT_EQ(One(0x050C, {1, 0, 2}).code, MDS_ERR_ARGUMENTS_POOL);
    for (MDS_Arguments* a : taken)
        InFirmware([&] { MDS_ArgumentsRelease(&a); });
    EXPECT_EQ(One(0x0512).code, 0);
}

MsgRecord* StateMessage(u16 state) {
    MsgRecord* m = nullptr;
    MSG_Request(&m);
    MSG_StateSetup(m, state, 0, 0);
    return m;
}

// Progress keeps the arguments record with the scheduler; the final answer frees it. An error
// reaches the workstation as an unsolicited error and sends no bay status.
TEST(GimCtpcoreBays, CallbacksFreeTheArgumentsOnlyAtTheEnd) {
    BootBays();
    EXPECT_EQ(One(0x0510, ConfigSet(1, 20, 700, 500, 300, 1, 0, 3)).code, 0);
    const u16 free_before = FreeArguments();
    for (bool error : {false, true}) {
        SCOPED_TRACE(error);
        MDS_Arguments* a = nullptr;
        InFirmware([&] {
            MDS_ArgumentsRequest(&a);
            a->bay = 1;
        });
        Take();
        static MDS_Arguments* args;
        args = a;
        firmware_test::InTask([] { F_BayUnloadCB(StateMessage(MDS_SEQUENCE_LOAD_STARTED), args); });
        firmware_test::InTask([] { F_BayUnloadCB(StateMessage(MDS_SEQUENCE_SUSPENDED), args); });
        EXPECT_EQ(FreeArguments(), free_before - 1);
        EXPECT_TRUE(BayStatuses(Take()).empty());
        static bool with_error;
        with_error = error;
        firmware_test::InTask([] {
            MsgRecord* m = nullptr;
            if (with_error) {
                MSG_Request(&m);
                MSG_ErrorSetup(m, MDS_ERR_STACKS_ZERO, 0);
            } else {
                m = StateMessage(1);
            }
            F_BayUnloadCB(m, args);
        });
        firmware_test::Advance(2);
        EXPECT_EQ(FreeArguments(), free_before);
        const auto got = Take();
        bool raised = false;
        for (const Message& m : got)
            raised = raised || (m.type == kUnsolicited && m.code == 0 && m.data.size() >= 2 &&
                                (m.data[0] << 8 | m.data[1]) == MDS_ERR_STACKS_ZERO);
        EXPECT_EQ(raised, error);
        const auto statuses = BayStatuses(got);
        EXPECT_EQ(statuses.size(), error ? 0u : 1u);
        if (!statuses.empty()) {
            EXPECT_EQ(statuses[0].state, 64);
        }
    }
}

// The bay records' owner calls the installed callback on a change.
TEST(GimCtpcoreBays, ABayChangeSendsItsStatus) {
    BootBays();
    EXPECT_EQ(One(0x0510, ConfigSet(1, 7, 700, 500, 300, 1, 0, 3)).code, 0);
    Take();
    firmware_test::InTask([] { GIMCTPCORE_OnBayStatusChange(1); });
    firmware_test::Advance(2);
    const auto statuses = BayStatuses(Take());
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].bay, 1);
    EXPECT_EQ(statuses[0].plates, 7);
    firmware_test::InTask([] { GIMCTPCORE_OnBayStatusChange(3); });
    EXPECT_NE(
        firmware_test::ConsoleTake().find("*** GIMCTPCORE_OnBayStatusChange() reported error"),
        std::string::npos);
    EXPECT_TRUE(BayStatuses(Take()).empty());
}

std::string ErrorLightSamples(int ticks) {
    std::string samples;
    for (int tick = 0; tick < ticks; ++tick) {
        firmware_test::Advance(1);
        samples += io_points::OutputGet("UI_LightError") ? '1' : '0';
    }
    return samples;
}

// Mode 2 requests the error state of the status lights (shown on the error light), mode 0
// withdraws it; other modes change nothing.
TEST(GimCtpcore, ErrorLightFollowsTheMode) {
    Boot();
    InFirmware([] { GIMCTPCORE_ErrorLightSet(GIMCTPCORE_LIGHT_ON_MODE); });
    EXPECT_NE(ErrorLightSamples(40).find('1'), std::string::npos);
    InFirmware([] { GIMCTPCORE_ErrorLightSet(1); });
    EXPECT_NE(ErrorLightSamples(40).find('1'), std::string::npos);
    InFirmware([] { GIMCTPCORE_ErrorLightSet(GIMCTPCORE_LIGHT_OFF_MODE); });
    firmware_test::Advance(2);
    EXPECT_EQ(ErrorLightSamples(40).find('1'), std::string::npos);
}

} // namespace
