// The blocking head interface against the simulated head: the wrappers,
// the head interface operations, the reply wait's time-out, and the
// handlers the interface installs on the head API; the system parameter
// defaults against a scripted protocol-0 head.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/msg/msg.h"
#include "framework/prm/prm.h"
#include "head/ehi/ehi_fixture.h"
#include "head/ehi/ehi_private.h"
#include "head/hif/hif_fixture.h"
#include "support/error_list.h"
#include "support/scripted_head.h"
#include "support/scripted_p0_head.h"

namespace {

using head_test::InTask;

// The error code a message was turned into, 0 when it holds none.
u16 PostedCode(const MsgRecord* message) {
    u16 type = 0;
    MSG_TypeGet(message, &type);
    return type == MSG_TYPE_ERROR ? message->body.error.code : 0;
}

TEST(HeadInterface, EveryWrapperAnswersFromTheSimulatedHead) {
    head_test::Boot();
    HeadInfoRecord info = {};
    WriteLaserInfoRecord laser = {};
    EdgeInfoRecord edge = {};
    u8 required = 9;
    u16 crc = 0;
    u32 data_state = 9;
    u16 counts[3] = {9, 9, 9};
    u16 dpi = 0;
    const u16 thickness = 1200;
    struct Step {
        const char* name;
        std::function<u16()> call;
    };
    const Step steps[] = {
        {"HeadInfo", [&] { return HIFZEH_HeadInfo(&info); }},
        {"PlotCommand", [] { return HIFZEH_PlotCommand(ZEH_PLOT_INIT); }},
        {"WriteLaserMode", [] { return HIFZEH_WriteLaserMode(ZEH_LASER_STANDBY); }},
        {"WriteLaserState", [] { return HIFZEH_WriteLaserState(); }},
        {"WriteLaserInfo", [&] { return HIFZEH_WriteLaserInfo(&laser); }},
        {"StrokeCalInitiate", [] { return HIFZEH_StrokeCalInitiate(); }},
        {"StrokeCalState", [] { return HIFZEH_StrokeCalState(); }},
        {"StrokeCalRequired", [&] { return HIFZEH_StrokeCalRequired(&required); }},
        {"FocusLaserMode", [] { return HIFZEH_FocusLaserMode(ZEH_FOCUS_LASER_ON); }},
        {"FocusMode", [] { return HIFZEH_FocusMode(ZEH_FOCUS_LEARN); }},
        {"FocusState", [] { return HIFZEH_FocusState(); }},
        {"EdgeMode", [] { return HIFZEH_EdgeMode(ZEH_EDGE_STANDARD); }},
        {"EdgeReset", [] { return HIFZEH_EdgeReset(); }},
        {"EdgeInfo", [&] { return HIFZEH_EdgeInfo(&edge); }},
        {"ShutterControl", [] { return HIFZEH_ShutterControl(ZEH_SHUTTER_INTERNAL, 0); }},
        {"ParameterWrite",
         [&] { return HIFZEH_ParameterWrite(ZEH_PARAM_MEDIA_THICKNESS, &thickness, 2); }},
        {"ParameterRead", [&] { return HIFZEH_ParameterRead(ZEH_PARAM_IMAGE_DPI, &dpi, 2); }},
        {"ParameterConfig", [] { return HIFZEH_ParameterConfig(); }},
        {"TestDataMode", [] { return HIFZEH_TestDataMode(ZEH_DATA_ENABLE); }},
        {"TestDataReset", [] { return HIFZEH_TestDataReset(); }},
        {"TestDataState",
         [&] { return HIFZEH_TestDataState(&data_state, &counts[0], &counts[1], &counts[2]); }},
        {"TestCRCState", [&] { return HIFZEH_TestCRCState(&crc); }},
        {"TestCRCReset", [] { return HIFZEH_TestCRCReset(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        u16 status = 0xFFFF;
        ASSERT_TRUE(InTask([&] { status = step.call(); }));
        EXPECT_EQ(0, status);
    }
    EXPECT_EQ(ZEH_TYPE_CALVEX_17X, info.head_type);
    EXPECT_EQ(3u, info.firmware_build);
    EXPECT_EQ(1, info.firmware_major);
    EXPECT_EQ(92, info.firmware_minor);
    EXPECT_EQ(10000u, laser.setpoint);
    EXPECT_EQ(9999u, laser.actual);
    EXPECT_EQ(0, edge.over_media);
    EXPECT_EQ(0, required);
    EXPECT_EQ(0xFFFF, crc);
    EXPECT_EQ(0u, data_state);
    EXPECT_EQ(0, counts[0] + counts[1] + counts[2]);
    // The head's own "dpi"; the thickness waits for the next configuration.
    EXPECT_EQ(2400, dpi);
    EXPECT_EQ(thickness, EHIAP0_ValuesGet()->parameter3);
}

TEST(HeadInterface, AWrapperReturnsARefusalAtOnce) {
    head_test::Boot();
    u16 redirect = 0;
    u16 receive = 0;
    const int job = head_test::Start([&] {
        redirect = HIFZEH_RedirectMode(ZEH_REDIRECT_PASS);
        receive = HIFZEH_RedirectReceive("help", 4);
    });
    EXPECT_TRUE(head_test::Finish(job, 0)); // no tick needed
    EXPECT_EQ(44524, redirect);
    EXPECT_EQ(44524, receive);
}

// A completion that never comes ends the wait with an error, not a stop;
// when it comes after all, it changes nothing, and the next call gets its
// own answer.
TEST(HeadInterface, AReplyThatNeverComesTimesOutAndALateOneIsDropped) {
    head_test::Boot();
    NU_TASK* sim = head_test::TaskNamed("EHISMT");
    ASSERT_NE(nullptr, sim);
    head_test::OnCpu([sim] { NU_Suspend_Task(sim); });
    HeadInfoRecord info = {};
    u16 status = 0;
    const int job = head_test::Start([&] { status = HIFZEH_HeadInfo(&info); });
    firmware_test::Advance(1200); // the old fixed limit: still waiting
    EXPECT_FALSE(head_test::g_done[job]);
    firmware_test::Advance(18000);
    EXPECT_FALSE(head_test::g_done[job]);
    ASSERT_TRUE(head_test::Finish(job, 2000));
    EXPECT_EQ(HIF_ERR_MESSAGE_TIMEOUT, status);

    head_test::OnCpu([sim] { NU_Resume_Task(sim); });
    firmware_test::Advance(5);
    EXPECT_EQ(0u, info.head_type); // the late answer was not copied
    u16 crc = 0;
    ASSERT_TRUE(InTask([&] { status = HIFZEH_TestCRCState(&crc); }));
    EXPECT_EQ(0, status);
    EXPECT_EQ(0xFFFF, crc);
}

TEST(HeadInterface, WriteLaserRequests) {
    head_test::Boot();
    struct Case {
        u16 request;
        u16 status;
        u32 power;
    };
    const Case cases[] = {{1, 0, 9999}, {0, 0, 9999}, {4, 0, 9999}, {2, 37200, 77}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        MsgRecord* message = nullptr;
        u32 power = 77;
        u16 status = 0xFFFF;
        ASSERT_TRUE(InTask([&] {
            message = HIF_MessageNew();
            status = HIF_WriteLaserModeSet(message, c.request, &power);
        }));
        EXPECT_EQ(c.status, status);
        EXPECT_EQ(c.status, PostedCode(message));
        EXPECT_EQ(c.power, power);
        head_test::OnCpu([message] { HIF_MessageRelease(message); });
    }
}

TEST(HeadInterface, FocusControlSteps) {
    head_test::Boot();
    for (u16 step = 0; step <= 11; ++step) {
        SCOPED_TRACE(step);
        u16 status = 0xFFFF;
        u16 lens = 0xABCD;
        ASSERT_TRUE(InTask([&] { status = HIF_FocusControl(nullptr, step, 150000, &lens); }));
        const bool invalid = step == 5 || step == 11;
        EXPECT_EQ(invalid ? HIF_ERR_PARAMETER : 0, status);
        if (step != 2 && step != 6) {
            EXPECT_EQ(0xABCD, lens); // only steps 2 and 6 read the lens position
        }
    }
}

TEST(HeadInterface, StrokeBalanceInitiatesThenReportsCompletion) {
    head_test::Boot();
    u32 progress = 9;
    u32 result = 9;
    u16 status = 0xFFFF;
    ASSERT_TRUE(InTask([&] {
        status = HIF_StrokeBalanceWithMedia(nullptr, 1, 286000, 170000, &progress, &result);
    }));
    EXPECT_EQ(0, status);
    EXPECT_EQ(0u, progress);
    ASSERT_TRUE(InTask([&] { status = HIF_StrokeBalance(nullptr, 0, &progress, &result); }));
    EXPECT_EQ(0, status);
    EXPECT_EQ(0x7FFFu, progress);
    EXPECT_EQ(0x7FFFu, result);
}

TEST(HeadInterface, HeadStatusOfTheSimulatedHead) {
    head_test::Boot();
    u16 code = 0;
    bool ready = false;
    u8 simulated = 0;
    HifHeadStatus head = {};
    u16 status = 0xFFFF;
    ASSERT_TRUE(InTask([&] {
        HIF_HeadStatusCodeGet(&code);
        ready = HIF_IsHeadReady();
        HIF_IsHeadSimulated(&simulated);
        status = HIF_HeadInfoGet(&head);
    }));
    EXPECT_EQ(0xFFFF, code);
    EXPECT_TRUE(ready);
    EXPECT_EQ(1, simulated);
    EXPECT_EQ(0, status);
    EXPECT_EQ(1 * 256 + 92, head.firmware_version);
    EXPECT_EQ(256, head.protocol_version);
}

// "Head initialized successfully" means online: not when bring-up starts,
// and once per arrival. The type of an online Binary head is kept.
TEST(HeadInterface, HeadStateHandlerAnnouncesOnlineOnce) {
    head_test::Boot();
    struct Step {
        u32 mode;
        u32 state;
        bool announced;
    };
    const Step steps[] = {
        {ZEH_MODE_BINARY, ZEH_STATE_INITIALIZE, false},
        {ZEH_MODE_BINARY, ZEH_STATE_ONLINE, true},
        {ZEH_MODE_BINARY, ZEH_STATE_ONLINE, false},
        {ZEH_MODE_BINARY, ZEH_STATE_FAILURE, false},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(InTask([&] { HIF_HeadStateHandler(step.mode, step.state, 2); }));
        const std::string shown = firmware_test::ConsoleTake();
        EXPECT_EQ(step.announced,
                  shown.find("Head initialized successfully\n") != std::string::npos)
            << shown;
    }
    u16 type = 0;
    ASSERT_TRUE(InTask([&] { PRM_ParameterGet(HIF_PRM_TYPE, &type, sizeof type); }));
    EXPECT_EQ(2, type);
}

TEST(HeadInterface, SafetyLoopIsReadInBothSenses) {
    head_test::Boot();
    u8 fault = 9;
    u8 ok = 9;
    ASSERT_TRUE(InTask([&] {
        HIF_SafetyLoopFaultGet(&fault);
        HIF_SafetyLoopOkGet(&ok);
    }));
    EXPECT_EQ(0, fault); // nothing reported yet
    EXPECT_EQ(1, ok);
    ASSERT_TRUE(InTask([&] {
        HIF_SafetyLoopHandler(0);
        HIF_SafetyLoopFaultGet(&fault);
        HIF_SafetyLoopOkGet(&ok);
    }));
    EXPECT_EQ(1, fault);
    EXPECT_EQ(0, ok);
    EXPECT_NE(std::string::npos,
              firmware_test::ConsoleTake().find("Thermal Head Safety Loop Fault!\n"));
}

TEST(HeadInterface, AFatalFaultIsPostedOnceOnTheNextMessage) {
    head_test::Boot();
    u16 first = 0;
    u16 second = 0;
    u16 posted = 0;
    ASSERT_TRUE(InTask([&] {
        HIF_FaultHandler(44301, 0); // a warning is only reported
        HIF_FaultHandler(44302, 1);
        MsgRecord* message = HIF_MessageNew();
        HIF_FaultGet(&first, message);
        posted = PostedCode(message);
        HIF_FaultGet(&second, message);
        HIF_MessageRelease(message);
    }));
    EXPECT_EQ(44302, first);
    EXPECT_EQ(44302, posted);
    EXPECT_EQ(0, second);
}

} // namespace

namespace {

// A head manager command sent to the datalink task while the head is
// online, and the answer that came back on the reply queue.
struct Answer {
    u16 type = 0;
    u16 code = 0; // the error code of an error answer
    u16 state = 0;
};

Answer Command(u16 code) {
    static NU_QUEUE reply;
    static UNSIGNED area[4];
    static bool created = false;
    Answer answer;
    EXPECT_TRUE(InTask([&] {
        if (!created) {
            NU_Create_Queue(&reply, "TESTREPL", area, 4, NU_FIXED_SIZE, 1, NU_FIFO);
            created = true;
        }
        MsgRecord* message = HIF_MessageNew();
        const u32 section = 0;
        setup_cmd_message(message, code, &reply, 1, &section);
        MSG_Send(message, HIF_CommandQueueGet(0));
        MsgRecord* got = nullptr;
        if (MSG_ReceiveAny(&got, &reply, 0, 20) == 0 && got != nullptr) {
            MSG_TypeGet(got, &answer.type);
            answer.code = PostedCode(got);
            MSG_StateGet(got, &answer.state);
            HIF_MessageRelease(got);
        }
    }));
    return answer;
}

TEST(HeadManager, CommandsWhileOnlineAreRefusedOrRestartTheHead) {
    head_test::Boot();
    const Answer erase = Command(HIF_CMD_ERASE);
    EXPECT_EQ(MSG_TYPE_ERROR, erase.type);
    EXPECT_EQ(HIF_ERR_NOT_PROGRAMMING, erase.code);

    const Answer recover = Command(HIF_CMD_RECOVER);
    EXPECT_EQ(MSG_TYPE_STATE, recover.type);
    EXPECT_EQ(1, recover.state);
    firmware_test::Advance(10);
    EXPECT_NE(std::string::npos, firmware_test::ConsoleTake().find(
                                     "Datalink: exposure head going offline\n"
                                     "Datalink: exposure head coming online (simulation mode)\n"));
}

} // namespace

namespace {

// Restarts the simulated head as the given type.
void RestartAs(u16 type) {
    ASSERT_TRUE(InTask([type] {
        PRM_ParameterSet(HIF_PRM_TYPE, &type, sizeof type);
        ZEHAPI_HeadMode(ZEH_MODE_DISABLE, ZEH_TYPE_NOT_APPLICABLE);
    }));
    firmware_test::Advance(20);
    firmware_test::ConsoleTake();
}

u32 HeadParameter(u32 id) {
    u32 value = 0;
    EXPECT_TRUE(InTask([&] {
        if (ZEH_ParameterWidth(id) == 4) {
            EXPECT_EQ(0, HIFZEH_ParameterRead(id, &value, 4));
        } else {
            u16 word = 0;
            EXPECT_EQ(0, HIFZEH_ParameterRead(id, &word, 2));
            value = word;
        }
    }));
    return value;
}

// A simulated Calvex 2 takes the stroke clock values and the system
// defaults; it keeps the drum diameter and answers the laser power from the
// medium. (What reaches a real Calvex 2, capped to 16 bits where the head
// keeps 16, is checked against the scripted head in tests/head/ehi.)
TEST(HeadInterface, StrokeClockValuesReachACalvex2Head) {
    head_test::Boot();
    RestartAs(ZEH_TYPE_CALVEX_2);
    u16 status = 0xFFFF;
    ASSERT_TRUE(InTask([&] {
        HIF_ClampShadowSet(70000, 1234);
        HIF_ClampDeadbandSet(1000, 2000);
        HIF_SclkRevolutionSet(90000.75f);
        HIF_MainScanInfoSet(5555, 1270);
        status = HIF_StrokeClockParamsSend(nullptr);
    }));
    EXPECT_EQ(0, status);

    ASSERT_TRUE(InTask([&] { status = HIF_SysParmInit(nullptr); }));
    EXPECT_EQ(0, status);
    EXPECT_EQ(286000u, EHIAP0_ValuesGet()->parameter4);
    EXPECT_EQ(10000u, HeadParameter(ZEH_PARAM_LASER_POWER));

    u16 crc = 9;
    u16 lens = 0xABCD;
    ASSERT_TRUE(InTask([&] {
        EXPECT_EQ(0, HIF_TestCrcStateGet(&crc));
        EXPECT_EQ(0, HIF_FocusControl(nullptr, 4, 0, &lens)); // nothing for a Calvex 2
    }));
    EXPECT_EQ(0, crc); // simulated
    EXPECT_EQ(0xABCD, lens);
}

// The system parameter defaults, in the order they are written, with the
// three that only a Calvex 2 takes; the last four may be refused by a head.
struct Default {
    u32 id;
    const char* name;
    u32 value;
    bool calvex2_only;
};
// clang-format off
const Default SYSTEM_DEFAULTS[] = {
    {ZEH_PARAM_IMAGE_DPI,            "Image DPI",            2400,   false},
    {ZEH_PARAM_MEDIA_THICKNESS,      "Media Thickness",      305,    false},
    {ZEH_PARAM_DRUM_DIAMETER,        "Drum Diameter",        286000, false},
    {ZEH_PARAM_DRUM_SPEED,           "Drum Speed",           150000, false},
    {ZEH_PARAM_SURFACE_REFLECTIVITY, "Surface Reflectivity", 160,    false},
    {ZEH_PARAM_SURFACE_DEPTH,        "Surface Depth",        0,      false},
    {ZEH_PARAM_OVERLAP_FLAG,         "Overlap Flag",         0,      false},
    {ZEH_PARAM_ORTHOG_FLAG,          "Orthog Flag",          0,      false},
    {ZEH_PARAM_INVERT_FLAG,          "Invert Flag",          0,      false},
    {ZEH_PARAM_SUBSCAN_DUPLICATE,    "Subscan Duplicate",    1,      false},
    {ZEH_PARAM_TRAILING_FLAG,        "Trailing Flag",        0,      false},
    {ZEH_PARAM_SWATHS_TO_LEARN,      "Swaths To Learn",      1,      false},
    {ZEH_PARAM_TOTAL_SWATHS,         "Total Swaths",         300,    false},
    {ZEH_PARAM_SWATHS_TO_HOLD,       "Swaths To Hold",       10,     false},
    {ZEH_PARAM_SCLK_REVOLUTION,      "SCLK Revolution",      84897,  false},
    {ZEH_PARAM_SCLK_IMAGE,           "SCLK Image",           0,      false},
    {ZEH_PARAM_LEC_SHADOW,           "LEC Shadow",           0,      false},
    {ZEH_PARAM_TEC_SHADOW,           "TEC Shadow",           0,      false},
    {ZEH_PARAM_LASER_POWER,          "Laser Power",          10000,  true},
    {ZEH_PARAM_SCLK_START,           "SCLK Start",           27685,  true},
    {ZEH_PARAM_SCLK_LENGTH,          "SCLK Length",          47763,  true},
    {ZEH_PARAM_BIDIRECTIONAL_FLAG,   "Bidirectional Flag",   0,      false},
    {ZEH_PARAM_SEAM_OFFSET,          "Seam Offset",          0,      false},
    {ZEH_PARAM_SEAM_WIDTH,           "Seam Width",           0,      false},
    {ZEH_PARAM_CARRIAGE_SPEED,       "Carriage Speed",       10000,  false},
};
// clang-format on

u16 PacketWord(const std::string& packet, std::size_t at) {
    return static_cast<u16>(static_cast<u8>(packet[at]) << 8 | static_cast<u8>(packet[at + 1]));
}

// Each default reaches the head, in its order and width, on an Adx and on a
// Calvex 2; an Adx gets none of the Calvex 2 ones. Both keep their system
// parameters themselves: the writes on the line and the values the head
// took show what each got.
class HeadInterfaceDefaults : public testing::TestWithParam<u32> {};

TEST_P(HeadInterfaceDefaults, SystemParameterDefaultsReachTheHeadInOrder) {
    const u32 type = GetParam();
    scripted_head::Head head;
    std::vector<std::string> seen;
    ehi_test::OnlineProtocol0(head, &seen, static_cast<u8>(type));
    seen.clear();
    static bool s_done;
    static u16 s_status;
    s_done = false;
    s_status = 0xFFFF;
    console_test::InTask([] {
        s_status = HIF_SysParmInit(nullptr);
        s_done = true;
    });
    ASSERT_TRUE(head.RunUntil([] { return s_done; }, 200));
    EXPECT_EQ(0, s_status);
    std::vector<u32> expected_ids;
    for (const Default& row : SYSTEM_DEFAULTS) {
        const bool written = type == ZEH_TYPE_CALVEX_2 || !row.calvex2_only;
        if (written) {
            expected_ids.push_back(row.id);
            EXPECT_EQ(row.value, ehi_test::g_p0.parameters[row.id]) << row.name;
        } else {
            EXPECT_EQ(0u, ehi_test::g_p0.parameters.count(row.id)) << row.name;
        }
    }
    // The writes on the line: the id, then the value in the parameter's width.
    std::vector<u32> ids;
    for (const std::string& packet : seen) {
        if (packet.size() >= 4 && static_cast<u8>(packet[1]) == 0x78) {
            const u16 id = PacketWord(packet, 2);
            ids.push_back(id);
            EXPECT_EQ(4u + ZEH_ParameterWidth(id), packet.size()) << id;
        }
    }
    EXPECT_EQ(expected_ids, ids);
}

INSTANTIATE_TEST_SUITE_P(Types, HeadInterfaceDefaults,
                         testing::Values(ZEH_TYPE_ADX, ZEH_TYPE_CALVEX_2),
                         [](const testing::TestParamInfo<u32>& info) {
                             return std::string(info.param == ZEH_TYPE_ADX ? "Adx" : "Calvex2");
                         });

// The Adx write laser and stroke balance follow the plot; nothing is asked.
TEST(HeadInterface, AnAdxHeadAnswersWithoutAsking) {
    head_test::Boot();
    RestartAs(ZEH_TYPE_ADX);
    u32 progress = 9;
    u32 result = 9;
    u32 power = 9;
    u8 required = 9;
    HifStrokeParams stroke = {};
    ASSERT_TRUE(InTask([&] {
        EXPECT_EQ(0, HIF_StrokeBalance(nullptr, 0, &progress, &result));
        EXPECT_EQ(0, HIF_WriteLaserModeSet(nullptr, 1, &power));
        EXPECT_EQ(0, HIF_IsStrokeCalRequired(nullptr, &required));
        EXPECT_EQ(0, HIF_StrokeParamsGet(&stroke));
    }));
    EXPECT_EQ(0x7FFFu, progress);
    EXPECT_EQ(0x7FFFu, result);
    EXPECT_EQ(0u, power);
    EXPECT_EQ(0, required);
    EXPECT_EQ(1, stroke.write_laser_enable);
    EXPECT_EQ(4000, stroke.balance_time);
    EXPECT_EQ(stroke.stroke_width, stroke.current_stroke_width);
}

// The image and media values go to the values the host keeps for a
// Calvex 1.7x; what the head answers about a medium comes from its slot.
TEST(HeadInterface, ImageAndMediaValuesGoToTheHeadAndBack) {
    head_test::Boot();
    HifImageParams image = {};
    HifMediaRecord media = {};
    std::strcpy(media.name, "old");
    ASSERT_TRUE(InTask([&] {
        EXPECT_EQ(0, HIF_ImageDataSet(nullptr, 1, 0, 2, 1, 3, 450));
        EXPECT_EQ(0, HIF_MediaDataSet(nullptr, 0, 0, 310, 170, 5));
        EXPECT_EQ(0, HIF_ParameterWrite(nullptr, ZEH_PARAM_DRUM_SPEED, 123456));
        EXPECT_EQ(0, HIF_ImageParamsGet(&image));
        EXPECT_EQ(0, HIF_HeadParametersRead(&media, 0));
    }));
    const EhiAp0Values& values = *EHIAP0_ValuesGet();
    EXPECT_EQ(450u, values.parameter18);
    EXPECT_EQ(2u, values.parameter15);
    EXPECT_EQ(310u, values.parameter3);
    EXPECT_EQ(170u, values.parameter10);
    EXPECT_EQ(5u, values.parameter11);
    EXPECT_EQ(123456u, values.parameter5);
    EXPECT_EQ(HeadParameter(ZEH_PARAM_IMAGE_DPI), image.image_dpi);
    EXPECT_EQ(0, image.status);
    EXPECT_STREQ("", media.name);
    // Slot 0's "ds" (150 RPM) and "sr" (0.1).
    EXPECT_EQ(150000u, media.drum_speed);
    EXPECT_EQ(150000u, media.drum_speed_next);
    EXPECT_EQ(100, media.reflectivity);
    EXPECT_EQ(0, media.depth);
}

} // namespace

namespace {

u32 HeadMode() {
    u32 mode = 0;
    u32 state = 0;
    u32 type = 0;
    u16 protocol = 0;
    head_test::OnCpu([&] { ZEHAPI_HeadState(&mode, &state, &type, &protocol); });
    return mode;
}

// With the real-head flag set, the next bring-up takes a Binary head and
// waits 90 s for it; a head that never answers leaves the head disabled
// and is tried again. Forcing simulation brings the simulated head back.
TEST(HeadManager, ARealHeadThatNeverAnswersIsRetried) {
    head_test::Boot();
    u8 simulated = 9;
    ASSERT_TRUE(InTask([&] {
        HIF_RealHeadSet(1);
        HIF_IsHeadSimulated(&simulated);
        ZEHAPI_HeadMode(ZEH_MODE_DISABLE, ZEH_TYPE_NOT_APPLICABLE);
    }));
    EXPECT_EQ(0, simulated);
    firmware_test::Advance(20);
    EXPECT_EQ(ZEH_MODE_BINARY, HeadMode());
    firmware_test::Advance(1700); // still inside the 90 s
    EXPECT_EQ(ZEH_MODE_BINARY, HeadMode());
    EXPECT_EQ(std::string::npos, firmware_test::ConsoleTake().find("binary mode"));

    ASSERT_TRUE(InTask([] { HIF_HeadSimulationSet(0, 1); }));
    firmware_test::Advance(200); // the wait ends and the next pass simulates
    EXPECT_EQ(ZEH_MODE_SIMULATE, HeadMode());
    EXPECT_NE(std::string::npos, firmware_test::ConsoleTake().find(
                                     "Datalink: exposure head coming online (simulation mode)\n"));
}

// Every entry of the error list: its text and category (all Fatal), and the list's name.
TEST(HeadInterface, ErrorListHoldsItsTextsAndCategories) {
    head_test::Boot();
    using error_list_test::Entry;
    // clang-format off
    error_list_test::ExpectEntries({
        Entry{37200, "A parameter to an internal function is invalid", ERR_CAT_FATAL, "Head Interface"},
        Entry{37201, "Timeout waiting for the write laser", ERR_CAT_FATAL},
        Entry{37202, "Timeout waiting for the focus", ERR_CAT_FATAL},
        Entry{37203, "The length of the monitor command is invalid", ERR_CAT_FATAL},
        Entry{37204, "Unexpected software failure", ERR_CAT_FATAL},
        Entry{37250, "Received unexpected message", ERR_CAT_FATAL},
        Entry{37251, "Head firmware download failed", ERR_CAT_FATAL},
        Entry{37252, "Datalink not in programming mode, command not valid", ERR_CAT_FATAL},
        Entry{37253, "Datalink in programming mode, command not valid", ERR_CAT_FATAL},
        Entry{37254, "Datalink already in programming mode", ERR_CAT_FATAL},
        Entry{37255, "Datalink timed out waiting for break", ERR_CAT_FATAL},
        Entry{37256, "break detected, exposure head has reset", ERR_CAT_FATAL},
        Entry{37257, "internal message timeout", ERR_CAT_FATAL},
        Entry{37258, "format error detected during data transfer", ERR_CAT_FATAL},
        Entry{37259, "sumcheck error detected during data transfer", ERR_CAT_FATAL},
        Entry{37260, "datalink programming sequence taking too long", ERR_CAT_FATAL},
        Entry{37261, "cannot perform requested operation, no LOADER present", ERR_CAT_FATAL},
        Entry{37262, "failed to respond to programming command", ERR_CAT_FATAL},
        Entry{37263, "Timeout while waiting for the exposure head to complete response string", ERR_CAT_FATAL},
        Entry{37264, "ENQQ expected and not received", ERR_CAT_FATAL},
        Entry{37265, "ACK expected and not received", ERR_CAT_FATAL},
        Entry{37266, "incorrect response length", ERR_CAT_FATAL},
        Entry{37267, "incorrect version response", ERR_CAT_FATAL},
        Entry{37268, "incorrect response data", ERR_CAT_FATAL},
        Entry{37269, "binary download resource allocation failure", ERR_CAT_FATAL},
        Entry{37270, "binary download timeout waiting for user", ERR_CAT_FATAL},
        Entry{37271, "binary download loader failed", ERR_CAT_FATAL},
    });
    // clang-format on
}

} // namespace
