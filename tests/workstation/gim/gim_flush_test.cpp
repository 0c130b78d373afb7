// The workstation's flush and the position latches over RCON, in simulated time.

#include <gtest/gtest.h>

#include "board/lca/lca.h"
#include "framework/msg/msg.h"
#include "host/board.h"
#include "host/lca_model.h"
#include "support/mic_fakes.h"
#include "workstation/gim/gim_flush.h"
#include "workstation/wmd/wmd.h"
#include "workstation/wmd/wmd_fixture.h"

namespace {

using namespace wmd_test;
using namespace rcon_client;

// The single answer of a command (its code is the error, 0 for success).
Message One(std::uint16_t code, const Bytes& data = {}) {
    // Command returns every answer to the request; the expectation flags zero or several, and with
    // none a value-initialised Message is handed back so callers can read its fields without
    // indexing an empty vector.
    const auto answers = Command(code, data);
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? Message{} : answers[0];
}

// Keeps the payloads of unsolicited messages with the given status code, in arrival order; answers
// to commands are skipped even when they carry the same code.
std::vector<Bytes> Unsolicited(const std::vector<Message>& messages, std::uint16_t code) {
    std::vector<Bytes> out;
    for (const Message& m : messages)
        if (m.type == kUnsolicited && m.code == code)
            out.push_back(m.data);
    return out;
}

// Reads the flush status from the firmware directly rather than over the link; the call fills a
// GUI value too, which is dropped here.
u16 FlushStatusNow() {
    u16 status = 0;
    u16 gui = 0;
    InFirmware([&] { GIMCORE_FlushStatusGet(&status, &gui); });
    return status;
}

// ---- Flush --------------------------------------------------------------------------------------

// The flush is held at its first plot engine request until the test lets it go on.
TEST(GimFlush, StartReportsEachStatusAndEndsOnlyOnceComplete) {
    Boot();
    mic_fakes::Peers peers;
    // Holding the plot shutdown request keeps the flush ACTIVE, so Flush End and the status query
    // can be tried before it completes.
    peers.Mode(mic_fakes::Kind::PlotShutdown, mic_fakes::Answer::Hold);
    // Drains what boot sent so that the Flush Start answer is not mixed with earlier traffic.
    Take();
    const Message start = One(kFlushStart);
    EXPECT_EQ(start.code, 0);
    EXPECT_EQ(start.data, Bytes{MIC_FLUSH_ACTIVE});
    const std::string shown = firmware_test::ConsoleTake();
    EXPECT_NE(shown.find("Flush has started\n"), std::string::npos) << shown;
    u32 system = 0;
    InFirmware([&] { WMD_SystemStatusGet(&system); });
    EXPECT_EQ(system, WMD_STATUS_INITIALIZING);

    // Flush End while the flush is still active is refused, and the console shows the failure with
    // its code.
    EXPECT_EQ(One(kFlushEnd).code, GIM_ERR_FLUSH_END_NOT_READY);
    EXPECT_NE(firmware_test::ConsoleTake().find("Flush End Failed! (39407='"), std::string::npos);
    const auto active = ParseFlushStatus(One(kQueryStatus, QueryStatusData(kStatusFlush)).data);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->status, MIC_FLUSH_ACTIVE);
    EXPECT_EQ(active->gui, MIC_GUI_UNKNOWN);

    Take();
    // Letting the held request go on lets the flush finish; two ticks are enough for its COMPLETE
    // status to reach the link.
    peers.Run(peers.Find(mic_fakes::Kind::PlotShutdown));
    firmware_test::Advance(2);
    const auto sent = Unsolicited(Take(), kStatusFlush);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), (Bytes{MIC_FLUSH_COMPLETE, 0x01, 0x60}));
    EXPECT_EQ(FlushStatusNow(), MIC_FLUSH_COMPLETE);
    // COMPLETE alone does not clear the requirement; only a successful Flush End does, as checked
    // further down.
    bool required = true;
    InFirmware([&] { required = GIMCORE_FlushIsRequired(); });
    EXPECT_TRUE(required);

    Take();
    // Sent raw instead of through One, because the answer is accompanied by an unsolicited system
    // status that must be inspected; the answer is taken to be the last message.
    Send(Build(kCommand, kFlushEnd, 9, {}));
    const auto after = Take();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back().code, 0);
    const auto ready = Unsolicited(after, kStatusSystem);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ParseSystemStatus(ready[0]), WMD_STATUS_READY);
    EXPECT_NE(firmware_test::ConsoleTake().find("FLUSH COMPLETED SUCCESSFULLY\n"),
              std::string::npos);
    InFirmware([&] {
        WMD_SystemStatusGet(&system);
        required = GIMCORE_FlushIsRequired();
    });
    EXPECT_EQ(system, WMD_STATUS_READY);
    EXPECT_FALSE(required);
    EXPECT_EQ(FlushStatusNow(), MIC_FLUSH_INACTIVE);
    // A second Flush End finds the record INACTIVE, which gives a different error from the
    // UNDEFINED record at start-up in the next test.
    EXPECT_EQ(One(kFlushEnd).code, GIM_ERR_FLUSH_NOT_ACTIVE);
}

TEST(GimFlush, FlushEndWithoutAFlushAndFlushStartInLockout) {
    Boot();
    // At start-up the record is UNDEFINED: neither ACTIVE, COMPLETE nor INACTIVE.
    EXPECT_EQ(One(kFlushEnd).code, GIM_ERR_FLUSH_STATE);
    // Even with no flush ever run, the flush status query answers, with GUI unknown.
    EXPECT_EQ(ParseFlushStatus(One(kQueryStatus, QueryStatusData(kStatusFlush)).data)->gui,
              MIC_GUI_UNKNOWN);
    InFirmware([] { WMD_SystemStatusSet(WMD_STATUS_LOCKOUT); });
    EXPECT_EQ(One(kFlushStart).code, GIM_ERR_LOCKED_OUT);
    // The refused start leaves the record as it was, still UNDEFINED.
    EXPECT_EQ(FlushStatusNow(), MIC_FLUSH_UNDEFINED);
}

// Raises a flush error as image control would report it.
void FlushErrorRaise() {
    // Builds a message record carrying MIC_ERR_BUSY and passes it to the flush callback for task
    // 0, as image control would on a failed flush; two ticks let the error go out and the prompt
    // open.
    InFirmware([] {
        MsgRecord* error = nullptr;
        MSG_Request(&error);
        MSG_ErrorSetup(error, MIC_ERR_BUSY, 0);
        GIMCTPCORE_FlushCallback(0, error);
    });
    firmware_test::Advance(2);
}

// A flush error is raised to the workstation and asks the operator for a reset.
TEST(GimFlush, AFlushErrorRaisesItAndOpensTheResetPrompt) {
    Boot();
    Take();
    FlushErrorRaise();
    const auto messages = Take();
    bool raised = false;
    // Looks for an unsolicited message with code 0 whose first two data bytes, read big-endian,
    // are the raised error.
    for (const Message& m : messages)
        raised = raised || (m.type == kUnsolicited && m.code == 0 && m.data.size() >= 2 &&
                            (m.data[0] << 8 | m.data[1]) == MIC_ERR_BUSY);
    EXPECT_TRUE(raised);
    u16 prompts = 0;
    // Exactly one reset prompt is open for the flush failure.
    InFirmware([&] { prompts = WMD_PromptActiveCount(GIM_ERR_FLUSH_FAILURE); });
    EXPECT_EQ(prompts, 1);
    EXPECT_NE(firmware_test::ConsoleTake().find("**** FLUSH ERROR: 38204: "), std::string::npos);
}

// The operator's "Reset" stops the firmware about three seconds (60 ticks) later.
TEST(GimFlushDeathTest, TheResetButtonStopsTheFirmwareSixtyTicksLater) {
    // The threadsafe style runs the death test in a freshly executed child, so the simulated
    // firmware there starts from nothing.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits 2 if the prompt status is not three bytes and 3 if the firmware survives 70
    // ticks; passing needs exit code 1 with "still running" printed before the reset message, so
    // the stop falls after tick 50 and by tick 70.
    EXPECT_EXIT(
        {
            Boot();
            FlushErrorRaise();
            const Bytes prompts = One(kQueryStatus, QueryStatusData(WMD_PROMPT_STATUS)).data;
            if (prompts.size() != 3)
                std::exit(2);
            One(0x0516, {prompts[2], 129}); // "Prompt Press": the "Reset" button
            firmware_test::Advance(50);
            std::fprintf(stderr, "still running\n");
            firmware_test::Advance(20);
            std::exit(3);
        },
        testing::ExitedWithCode(1), "still running\n(.|\n)*Device reset by workstation");
}

// ---- Latches ------------------------------------------------------------------------------------

TEST(GimLatch, LatchInitRefusesBadNumbersAndShortRequests) {
    Boot();
    struct Case {
        Bytes data;
        std::uint16_t error;
    };
    // Latch 16 and sensor 32 are one past the range, sources 0 and 3 are outside 1..2, and sensor
    // 0x0100 is refused rather than cut down to 0; the last case shows latch 15, sensor 31 and
    // source 2 are all accepted.
    const Case cases[] = {
        {LatchInitData(16, 0, 1, true), GIM_ERR_LATCH_NUMBER},
        {LatchInitData(0, 32, 1, true), GIM_ERR_SENSOR_NUMBER},
        {LatchInitData(0, 0x0100, 2, true), GIM_ERR_SENSOR_NUMBER},
        {LatchInitData(0, 31, 0, true), GIM_ERR_LATCH_VALUE},
        {LatchInitData(0, 31, 3, true), GIM_ERR_LATCH_VALUE},
        {{0, 0, 1, 1}, 34811},
        {{}, 34811},
        {LatchInitData(15, 31, 2, false), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.data));
        EXPECT_EQ(One(kLatchInit, c.data).code, c.error);
    }
    // Querying latch 16 is refused like Latch Init, and a query without a latch number fails as a
    // short Latch Init does.
    EXPECT_EQ(One(kQueryStatus, QueryStatusData(kStatusLatch, {16})).code, GIM_ERR_LATCH_NUMBER);
    EXPECT_EQ(One(kQueryStatus, QueryStatusData(kStatusLatch)).code, 34811);
}

// Sets latch `index` off as its sensor would, with both positions in its registers.
void SensorFires(u16 index, u16 position16, u32 position32) {
    // Each latch has a 16-byte register block: bit 0x02 of its first word marks it fired, offset 6
    // holds the 16-bit position and offset 8 the 32-bit one; the pending LCA interrupt, the raised
    // vector and one tick let the handler run and report.
    InFirmware([=] {
        const u32 word = HOST_BoardRead32(HostBoardBlock::LcaLatch, index * 16);
        HOST_BoardWrite32(HostBoardBlock::LcaLatch, index * 16, word | 0x02);
        HOST_BoardWrite16(HostBoardBlock::LcaLatch, index * 16 + 6, position16);
        HOST_BoardWrite32(HostBoardBlock::LcaLatch, index * 16 + 8, position32);
        HOST_LcaIrqPendingSet(0x0001);
    });
    HOST_InterruptRaise(LCA_VECTOR);
    firmware_test::Advance(1);
}

TEST(GimLatch, ArmedLatchesReportTheirSourcesPositionOnce) {
    Boot();
    // Latch 5 is set up disarmed, so its state reads DISABLED below.
    EXPECT_EQ(One(kLatchInit, LatchInitData(3, 7, GIM_LATCH_SOURCE_DRUM, true, true)).code, 0);
    EXPECT_EQ(One(kLatchInit, LatchInitData(4, 8, GIM_LATCH_SOURCE_CARRIAGE, true)).code, 0);
    EXPECT_EQ(One(kLatchInit, LatchInitData(5, 9, GIM_LATCH_SOURCE_CARRIAGE, false)).code, 0);
    const auto armed = ParseLatchStatus(One(kQueryStatus, QueryStatusData(kStatusLatch, {3})).data);
    ASSERT_TRUE(armed);
    EXPECT_EQ(armed->state, GIM_LATCH_WAITING);
    EXPECT_EQ(ParseLatchStatus(One(kQueryStatus, QueryStatusData(kStatusLatch, {5})).data)->state,
              GIM_LATCH_DISABLED);
    Take();

    SensorFires(3, 0x1234, 0x00ABCDEF);
    SensorFires(4, 0x4321, 0x00FEDCBA);
    const auto sent = Unsolicited(Take(), kStatusLatch);
    ASSERT_EQ(sent.size(), 2u);
    // The drum latch reports its 16-bit register, 0x1234 widened to four bytes, while the carriage
    // latch reports the 32-bit register, 0x00FEDCBA.
    EXPECT_EQ(sent[0], (Bytes{3, GIM_LATCH_TRIGGERED, 0x00, 0x00, 0x12, 0x34}));
    EXPECT_EQ(sent[1], (Bytes{4, GIM_LATCH_TRIGGERED, 0x00, 0xFE, 0xDC, 0xBA}));
    const auto queried =
        ParseLatchStatus(One(kQueryStatus, QueryStatusData(kStatusLatch, {4})).data);
    ASSERT_TRUE(queried);
    EXPECT_EQ(queried->position, 0x00FEDCBA);

    // Reported once: a later trigger of another latch sends only that one.
    InFirmware([] { GIMCORE_LatchTestTrigger(5); });
    const auto next = Unsolicited(Take(), kStatusLatch);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0], (Bytes{5, GIM_LATCH_TRIGGERED, 0x00, 0x0F, 0x0F, 0x0F}));

    // The next "Latch Init." re-arms it without a report.
    EXPECT_EQ(One(kLatchInit, LatchInitData(3, 7, GIM_LATCH_SOURCE_DRUM, true)).code, 0);
    EXPECT_EQ(Unsolicited(Take(), kStatusLatch).size(), 0u);
    EXPECT_EQ(ParseLatchStatus(One(kQueryStatus, QueryStatusData(kStatusLatch, {3})).data)->state,
              GIM_LATCH_WAITING);
}

TEST(GimLatch, TheListingShowsSourcesPositionsAndBothStates) {
    Boot();
    // Latch 1 is armed on the drum and triggered; latch 2 is triggered without ever being armed,
    // so it keeps the carriage source.
    One(kLatchInit, LatchInitData(1, 7, GIM_LATCH_SOURCE_DRUM, true));
    InFirmware([] { GIMCORE_LatchTestTrigger(1); });
    Take();
    InFirmware([] { GIMCORE_LatchTestTrigger(2); }); // never armed: carriage position
    firmware_test::ConsoleTake();
    InFirmware([] { GIMCORE_LatchListPrint(0); });
    const std::string shown = firmware_test::ConsoleTake();
    EXPECT_NE(shown.find("Latch  Type  Position  Prev State  Curr State\n"), std::string::npos)
        << shown;
    // Latch 0 was never touched, so both states are DISABLED and its position is 0.
    EXPECT_NE(shown.find("    0  Car          0  DISABLED    DISABLED  \n"), std::string::npos)
        << shown;
    // 61680 is 0xF0F0, the drum's 16-bit reading, and 986895 is 0x0F0F0F, the same carriage value
    // latch 5 reported in the previous test.
    EXPECT_NE(shown.find("    1  Drum     61680  TRIGGERED   TRIGGERED \n"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("    2  Car     986895  TRIGGERED   TRIGGERED \n"), std::string::npos)
        << shown;
}

} // namespace
