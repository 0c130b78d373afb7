// The image commands over the workstation link: Img Start with its parameter list, Img End,
// Img Params, Img Cancel, Query Img Err and Query Img Avail, with the image status they report.

#include <gtest/gtest.h>

#include "framework/msg/msg.h"
#include "workstation/gim/gim_fixture.h"
#include "workstation/wmd/wmd.h"

namespace {

using namespace gim_test;

// Searches the whole of `text`, so a console line counts wherever it falls among other output.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(GimImage, ImgStartBeforeAnyFlushIsRefusedAndLeavesNothingBehind) {
    BootDualHead();
    const Reply start = Ask(kImgStart, ImgStart(7, 0, kPlateEntries, kPlate));
    EXPECT_EQ(start.code, 38208);
    EXPECT_EQ(start.answers, 1u);
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "*** Image Start Failed! ( 38208='"));
    EXPECT_EQ(ReservedTasks(), 0);
    // Task 0 still holds no image id: the refused start recorded nothing, which is why Img End of
    // id 7 below answers 39400 like any unknown id.
    EXPECT_EQ(g_gim.tasks[0].image_id, 0);
    EXPECT_EQ(Ask(kImgEnd, Id(7)).code, 39400);
    EXPECT_EQ(Ask(kQueryImgAvail).data, Bytes{1});
}

TEST(GimImage, AStartedImageIsActiveReportsItsStatusAndTakesParameters) {
    BootDualHead();
    FlushDone();
    // Six entries appended after the plate's, each {id, length, value}: {1,1,1}, {19,1,3},
    // {10,1,5}, {70,1,1}, {63,1,2} and {5,4,FF FF FF FE}. The last value, read as a signed
    // four-byte number, is -2, the MScan offset checked below.
    const Bytes entries = {1, 1,  1, 19, 1, 3, 10,   1,    5,    70,  1,
                           1, 63, 1, 2,  5, 4, 0xFF, 0xFF, 0xFF, 0xFE};
    Bytes list = kPlate;
    list.insert(list.end(), entries.begin(), entries.end());
    // Image id 0x0102 is 258, the id the console prints.
    const Reply start = Ask(kImgStart, ImgStart(0x0102, 0, kPlateEntries + 6, list));
    ASSERT_EQ(start.code, 0);
    EXPECT_EQ(start.data, Bytes{1}); // the second task is still free
    ASSERT_FALSE(start.unsolicited.empty());
    EXPECT_EQ(start.unsolicited[0].code, 1);
    EXPECT_EQ(start.unsolicited[0].data, Bytes{4}); // Active

    const std::string console = firmware_test::ConsoleTake();
    for (const char* line : {"Image Start: ImageID=258, {Task=0}, Interval=0 second\n",
                             "PARAM: Media Len ( MScan ) = 800\n", "PARAM: Invert = YES\n",
                             "PARAM: Test Pattern = 3\n", "PARAM: Proof Type = 2\n",
                             "PARAM: MScan Offset = -2\n", "Image Start was successful\n"})
        EXPECT_TRUE(Has(console, line)) << line;
    const MIC_ImageParams& p = g_mic.tasks[0].params;
    // The console prints the length as 800 while the field holds 800000, a thousand times the
    // printed value.
    EXPECT_EQ(p.MediaLengthMscan, 800000u);
    EXPECT_EQ(p.MediaLengthSscan, 600000u);
    EXPECT_EQ(p.Invert, 1);
    EXPECT_EQ(p.TestPlot, 1);
    EXPECT_EQ(p.TestPatternNum, 3);
    EXPECT_EQ(p.Portrait, 1);
    EXPECT_EQ(p.ProofIndex, 1);
    EXPECT_EQ(p.MscanShift, -2);

    // Selector 0x0100 with image id 0x0102 asks for that image's 12-byte record. It starts with
    // the id and then a non-zero status word, and byte 7 carries the flags.
    const Reply status = Ask(kQueryStatus, {0x01, 0x00, 0x01, 0x02});
    ASSERT_EQ(status.code, 0);
    ASSERT_EQ(status.data.size(), 12u);
    EXPECT_EQ(Bytes(status.data.begin(), status.data.begin() + 2), (Bytes{0x01, 0x02}));
    EXPECT_NE(Bytes(status.data.begin() + 2, status.data.begin() + 4), (Bytes{0, 0}));
    // The image still waits for its final parameters, so the pending flag is set until an Img
    // Params arrives.
    EXPECT_EQ(status.data[7] & MIC_IMAGE_FLAG_PARAMS_PENDING, MIC_IMAGE_FLAG_PARAMS_PENDING);

    // Img Params updates the running image; length in micrometres this time.
    EXPECT_EQ(Ask(kImgParams, {0x01, 0x02, 1, 12, 56, 2, 0x03, 0x20}).code, 0);
    // The entry {56, 2, 0x0320} set the length to 0x0320 = 800, replacing the 800000 from the
    // start.
    EXPECT_EQ(p.MediaLengthMscan, 800u);
    const Reply updated = Ask(kQueryStatus, {0x01, 0x00, 0x01, 0x02});
    ASSERT_EQ(updated.data.size(), 12u);
    // The accepted Img Params cleared the pending flag.
    EXPECT_EQ(updated.data[7] & MIC_IMAGE_FLAG_PARAMS_PENDING, 0);
    EXPECT_EQ(Ask(kImgCancel, Id(0x0102)).code, 0);
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "Image Cancel: ImageID=258, {Task=0}\n"));
}

TEST(GimImage, ImageIdsZeroRepeatedOrUnknownAreRefused) {
    BootDualHead();
    FlushDone();
    ASSERT_EQ(Ask(kImgStart, ImgStart(5, 0, kPlateEntries, kPlate)).code, 0);
    // Id 0 and an id already running are both refused with the unknown-id code 39400.
    EXPECT_EQ(Ask(kImgStart, ImgStart(0, 0, kPlateEntries, kPlate)).code, 39400);
    EXPECT_EQ(Ask(kImgStart, ImgStart(5, 0, kPlateEntries, kPlate)).code, 39400);
    EXPECT_EQ(ReservedTasks(), 1); // the refusals reserved nothing
    struct Case {
        std::uint16_t command;
        Bytes data;
    };
    // Id 6 was never started and id 0 is never valid. Each command naming either answers 39400
    // once, and none touches image 5.
    const Case cases[] = {
        {kImgEnd, Id(6)},
        {kImgEnd, Id(0)},
        {kImgParams, {0, 6, 0, 12}},
        {kImgCancel, Id(6)},
        {kQueryImgErr, Id(6)},
        {kQueryStatus, {0x01, 0x00, 0, 0}},
        {kQueryImgErr, Id(0)},
        {kQueryStatus, {0x01, 0x00, 0, 6}},
    };
    for (const Case& c : cases) {
        const Reply reply = Ask(c.command, c.data);
        EXPECT_EQ(reply.code, 39400) << std::hex << c.command;
        EXPECT_EQ(reply.answers, 1u);
    }
    // The image that was started is untouched.
    EXPECT_EQ(Ask(kQueryStatus, {0x01, 0x00, 0, 5}).code, 0);
}

TEST(GimImage, MalformedParameterListsAreRefusedWithoutReadingPastTheMessage) {
    BootDualHead();
    FlushDone();
    struct Case {
        const char* what;
        Bytes data;
        std::uint16_t error;
    };
    // Each case is refused before a task is reserved. An entry's length must be 1 to 4 bytes, must
    // fit in the message, and the id must be known; the offset must point past the header and
    // still inside the data.
    const Case cases[] = {
        {"length 0", ImgStart(9, 0, 1, {1, 0}), 39403},
        {"length 5", ImgStart(9, 0, 1, {7, 5, 0, 0, 0, 0, 1}), 39403},
        {"offset into the header", ImgStart(9, 0, 1, {1, 1, 1}, 3), 39403},
        {"offset past the data", ImgStart(9, 0, 1, {1, 1, 1}, 200), 39403},
        {"count past the data", ImgStart(9, 0, 3, {1, 1, 1}), 39403},
        {"value cut off", ImgStart(9, 0, 1, {7, 4, 0, 1}), 39403},
        {"entry header cut off", ImgStart(9, 0, 2, {1, 1, 1, 7}), 39403},
        {"unknown id", ImgStart(9, 0, 1, {18, 1, 1}), 39403},
        {"no list fields", {0, 9, 0, 1}, 34811},
    };
    StaleBuffersFill();
    for (const Case& c : cases) {
        const Reply reply = Ask(kImgStart, c.data);
        EXPECT_EQ(reply.code, c.error) << c.what;
        EXPECT_EQ(reply.answers, 1u) << c.what;
        EXPECT_EQ(ReservedTasks(), 0) << c.what;
    }
    // The "unknown id" case sent id 18, which the console prints in hexadecimal as 12.
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(),
                    "Unknown Image parameter 12 received from workstation\n"));

    // A list that breaks off changes nothing of a running image.
    ASSERT_EQ(Ask(kImgStart, ImgStart(9, 0, kPlateEntries, kPlate)).code, 0);
    // Two entries are announced, but only the first, {41, 2, 0x0100}, is whole; the second stops
    // after its id 42. The whole list is refused, and the first entry is not applied either, so
    // the length stays 800000.
    EXPECT_EQ(Ask(kImgParams, {0, 9, 2, 12, 41, 2, 0x01, 0x00, 42}).code, 39403);
    EXPECT_EQ(g_mic.tasks[0].params.MediaLengthMscan, 800000u);
    // The header stops after the count, with no offset byte, which is the same refusal (34811) as
    // "no list fields".
    EXPECT_EQ(Ask(kImgParams, {0, 9, 1}).code, 34811);
}

TEST(GimImage, StatusIsSentAtTheRequestedIntervalUntilImgEnd) {
    BootDualHead();
    FlushDone();
    // The second argument is the report interval in seconds: 0 printed "Interval=0 second" above,
    // and here 2 gives a record every 40 ticks, so a tick is a twentieth of a second.
    ASSERT_EQ(Ask(kImgStart, ImgStart(3, 2, kPlateEntries, kPlate)).code, 0);
    Take();
    // Six seconds: the status every two seconds (40 ticks) from the first, and in between only
    // when the image's state changes (here when its load starts to wait for the operator's
    // plate).
    std::vector<std::pair<int, Bytes>> records; // (tick, status record)
    // 120 ticks are six seconds of simulated time.
    for (int tick = 0; tick < 120; ++tick) {
        firmware_test::Advance(1);
        for (const Message& m : Take()) {
            if (m.type == rcon_client::kUnsolicited && m.code == 256) {
                ASSERT_EQ(m.data.size(), 12u);
                EXPECT_EQ(m.data[1], 3);
                records.emplace_back(tick, m.data);
            }
        }
    }
    ASSERT_FALSE(records.empty());
    int periodic = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // A record 0, 40 or 80 ticks after the first counts as periodic. Any other record must
        // differ from the one before it, because only a change of state sends it between
        // intervals.
        if ((records[i].first - records[0].first) % 40 == 0)
            ++periodic;
        else
            EXPECT_NE(records[i].second, records[i - 1].second) << "tick " << records[i].first;
    }
    EXPECT_EQ(periodic, 3);

    // Img End of an image that has not completed is refused, and the status keeps coming.
    EXPECT_EQ(Ask(kImgEnd, Id(3)).code, 38227);
    // One full interval of 40 ticks, so at least one periodic record must arrive while the image
    // is refused its end.
    firmware_test::Advance(40);
    bool sent = false;
    for (const Message& m : Take())
        sent |= m.type == rcon_client::kUnsolicited && m.code == 256;
    EXPECT_TRUE(sent);

    // Completed: Img End frees the id and the device is Ready again.
    ImageRunToEnd(3, 0);
    const Reply end = Ask(kImgEnd, Id(3));
    EXPECT_EQ(end.code, 0);
    // After the end one task is free again.
    EXPECT_EQ(end.data, Bytes{1});
    ASSERT_FALSE(end.unsolicited.empty());
    EXPECT_EQ(end.unsolicited.back().code, 1);
    EXPECT_EQ(end.unsolicited.back().data, Bytes{1});
    // Three seconds, longer than one interval: no 256 record may come once the image has ended.
    firmware_test::Advance(60);
    for (const Message& m : Take())
        EXPECT_NE(m.code, 256);
    EXPECT_EQ(Ask(kImgEnd, Id(3)).code, 39400);
}

TEST(GimImage, AnImagingErrorIsReportedAnsweredByImgEndAndThenGone) {
    BootDualHead();
    FlushDone();
    ASSERT_EQ(Ask(kImgStart, ImgStart(4, 0, kPlateEntries, kPlate)).code, 0);
    Take();
    // The firmware builds an MIC_ERR_ABORTED message and passes it to the status callback for task
    // 0, as though that task's imaging had reported an abort.
    InFirmware([] {
        MsgRecord* error = nullptr;
        ASSERT_EQ(MSG_Request(&error), 0);
        MSG_ErrorSetup(error, MIC_ERR_ABORTED, 0);
        GIMCORE_ImageStatusChangeCB(0, error);
    });
    const std::vector<Message> sent = Take();
    bool unsolicited_error = false;
    for (const Message& m : sent)
        unsolicited_error |= m.type == rcon_client::kUnsolicited && m.code == 0 &&
                             m.data.size() >= 2 && m.data[0] == 0x95 && m.data[1] == 0x4C;
    EXPECT_TRUE(unsolicited_error);
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "IMAGE ERROR: "));

    const Reply query = Ask(kQueryImgErr, Id(4));
    ASSERT_EQ(query.code, 0);
    ASSERT_GE(query.data.size(), 2u);
    EXPECT_EQ(query.data[0] << 8 | query.data[1], 38220);

    ImageRunToEnd(4, 0);
    const Reply end = Ask(kImgEnd, Id(4));
    ASSERT_EQ(end.code, 0);
    ASSERT_GE(end.data.size(), 2u);
    // With an error recorded, the Img End reply carries the error code 38220 where a clean end
    // gives the free-task count.
    EXPECT_EQ(end.data[0] << 8 | end.data[1], 38220);
    // Img End cleared the record: the id is no image any more.
    EXPECT_EQ(Ask(kQueryImgErr, Id(4)).code, 39400);
    EXPECT_EQ(g_gim.tasks[0].error_code, 0);
}

TEST(GimImage, ServiceLockoutRefusesImageAndGroupStartsButNotQueries) {
    BootDualHead();
    FlushDone();
    InFirmware([] { WMD_SystemStatusSet(WMD_STATUS_LOCKOUT); });
    EXPECT_EQ(Ask(kImgStart, ImgStart(1, 0, kPlateEntries, kPlate)).code, 39455);
    // The raw bytes are the same request as GroupStart(1, 1, 4, {0, 1, 1, 1}) with the offset at
    // 13.
    EXPECT_EQ(Ask(kGroupStart, {0, 1, 1, 4, 13, 0, 1, 1, 1}).code, 39455);
    EXPECT_EQ(ReservedTasks(), 0);
    // Under lockout the device status reads 7, and the queries are still answered.
    EXPECT_EQ(Ask(kQueryStatus, {0x00, 0x01}).data, Bytes{7});
    EXPECT_EQ(Ask(kQueryImgAvail).data, Bytes{1});
}

} // namespace
