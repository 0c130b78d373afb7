// "Query Status" over the workstation link: every status code answered exactly once, with its
// start-up state or its refusal.

#include <gtest/gtest.h>

#include "workstation/gim/gim_fixture.h"

namespace {

using namespace gim_test;

// Boots with the dual-head option and asks every listed code once. Each reply must come as exactly
// one answer with the listed error, and with the listed data when that error is 0.
TEST(GimQueryStatus, EveryCodeIsAnsweredOnce) {
    BootDualHead();
    struct Case {
        Bytes request;
        std::uint16_t error; // 0: answered with `data`
        Bytes data;
    };
    // The rows after the supported codes cover codes 0, 6 and 0xFFFF, a four-byte request, and
    // requests of one byte and of no bytes. Code 256 is refused with one error for two bytes and
    // with another for four.
    const Case cases[] = {
        {{0x00, 0x01}, 0, {3}}, // Startup until an image or a flush changes it
        {{0x00, 0x02}, 0, {3, 1}},
        {{0x00, 0x03}, 0, {0, 0, 0, 0, 0, 0}},
        {{0x00, 0x04}, 0, {1, 100, 0, 0, 0, 0}},
        {{0x00, 0x05}, 0, {1, 0, 0, 0, 0}},
        {{0x01, 0x00, 0x00, 0x01}, 39400, {}},
        {{0x01, 0x00}, 34811, {}},
        {{0x01, 0x02}, 34810, {}},
        {{0x01, 0x03}, 34812, {}},
        {{0x01, 0x04}, 0, {0, 10}},
        {{0x01, 0x06}, 0, {1, 0, 0, 0, 0, 0, 0, 0}},
        {{0x01, 0x08}, 34812, {}},
        {{0x01, 0x09}, 34812, {}},
        {{0x01, 0x0A}, 34812, {}},
        {{0x01, 0x0B}, 34812, {}},
        {{0x01, 0x0C}, 0, {0, 1}},
        {{0x01, 0x0D}, 0, {0, 1}},
        {{0x00, 0x00}, 34812, {}},
        {{0x00, 0x06}, 34812, {}},
        {{0xFF, 0xFF}, 34812, {}},
        {{0x01}, 34811, {}},
        {{}, 34811, {}},
    };
    for (const Case& c : cases) {
        const Reply reply = Ask(kQueryStatus, c.request);
        // The label joins the first two request bytes big-endian, so {0x01, 0x0A} prints "266".
        // Requests under two bytes print "short".
        const std::string code =
            c.request.size() >= 2 ? std::to_string(c.request[0] << 8 | c.request[1]) : "short";
        // Checking the answer count catches both a missing answer and a doubled one.
        EXPECT_EQ(reply.answers, 1u) << code;
        EXPECT_EQ(reply.code, c.error) << code;
        // Data is compared only for accepted codes; a refusal's data is not checked.
        if (c.error == 0) {
            EXPECT_EQ(reply.data, c.data) << code;
        }
    }
}

// The system status starts at 3, reads 4 while either of two images is active, and turns to 1 only
// when the last image ends. Only that last end sends an unsolicited message.
TEST(GimQueryStatus, TheSystemStatusFollowsTheFirstAndLastImage) {
    BootDualHead();
    FlushDone();
    ASSERT_EQ(Ask(kImgStart, ImgStart(1, 0, kPlateEntries, kPlate)).code, 0);
    ASSERT_EQ(Ask(kImgStart, ImgStart(2, 0, kPlateEntries, kPlate)).data, Bytes{0});
    EXPECT_EQ(Ask(kQueryStatus, {0x00, 0x01}).data, Bytes{4});
    ImageRunToEnd(1, 0);
    ImageRunToEnd(2, 1);
    const Reply first = Ask(kImgEnd, Id(1));
    EXPECT_EQ(first.data, Bytes{1});
    EXPECT_TRUE(first.unsolicited.empty()); // still one image active
    EXPECT_EQ(Ask(kQueryStatus, {0x00, 0x01}).data, Bytes{4});
    const Reply last = Ask(kImgEnd, Id(2));
    // The unsolicited message carries code 1 and data {1}, the same value the next status query
    // reads.
    ASSERT_EQ(last.unsolicited.size(), 1u);
    EXPECT_EQ(last.unsolicited[0].code, 1);
    EXPECT_EQ(last.unsolicited[0].data, Bytes{1});
    EXPECT_EQ(Ask(kQueryStatus, {0x00, 0x01}).data, Bytes{1});
}

} // namespace
