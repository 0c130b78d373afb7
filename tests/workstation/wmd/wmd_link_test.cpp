// The RCON link in simulated time: framing both ways, the error block, dispatch errors, stream
// requests, command handles and bursts.

#include <gtest/gtest.h>

#include "framework/err/err.h"
#include "support/image_job.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"
#include "workstation/wmd/wmd_fixture.h"

namespace {

using namespace wmd_test;
using rcon_client::Build;
using rcon_client::Frame;
using rcon_client::kCommand;

constexpr std::uint16_t kLoopback = 0x000B;

Bytes Loop(std::uint8_t sequence, const Bytes& data = {}) {
    return Build(kCommand, kLoopback, sequence, data);
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Filled(std::size_t n, std::uint8_t value) {
    return Bytes(n, value);
}

std::vector<std::uint8_t> Sequences(const std::vector<Message>& answers) {
    std::vector<std::uint8_t> sequences;
    for (const Message& m : answers)
        sequences.push_back(m.sequence);
    return sequences;
}

TEST(RconFraming, TheDecoderDeliversExactlyTheWholeFrames) {
    Boot();
    const Bytes flag = {0x7E};
    const Bytes body255 = Loop(6, Filled(247, 0x55));
    Bytes body256 = body255;
    body256.push_back(0x55);
    struct Case {
        const char* what;
        Bytes stream;
        std::vector<std::uint8_t> answered;
    };
    const Case cases[] = {
        {"a 7-byte frame is dropped and its closing flag opens the next",
         Join({flag, Filled(7, 1), flag, Loop(2), flag}),
         {2}},
        {"two frames each between their own flags", Join({Frame(Loop(3)), Frame(Loop(4))}), {3, 4}},
        {"two frames sharing the middle flag: the first only",
         Join({flag, Loop(5), flag, Loop(9), flag}),
         {5}},
        {"255 body bytes are a frame", Frame(body255), {6}},
        {"a 256th byte drops the frame; decoding resumes at the next flag",
         Join({flag, body256, flag, Frame(Loop(7))}),
         {7}},
        {"bytes outside frames are dropped", Join({Filled(5, 0x33), Frame(Loop(8))}), {8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SendRaw(c.stream);
        EXPECT_EQ(Sequences(Answers()), c.answered);
    }
}

TEST(RconFraming, EscapesRoundTripAndTheAnswerIsFramedByteForByte) {
    Boot();
    // 0x7D 0x7E in the stream is an escaped byte (0x5E), not the end of the frame.
    const Bytes request = Join({{0x7E},
                                {7 + 3, 0, 0x40, 0x10, 1, 1, 0, 0x0B, 0x7D, 0x5E, 0x7D, 0x5D},
                                {0x7D, 0x7E},
                                {0x7E}});
    SendRaw(request);
    const Bytes echoed = {0x7E, 0x7D, 0x5E};
    const Bytes expected = Frame(Build(rcon_client::kResponse, 0, 1, echoed, 0x10, 0x40));
    const std::string raw = TakeRaw();
    EXPECT_EQ(Bytes(raw.begin(), raw.end()), expected);
    const Bytes on_wire = {0x7D, 0x5E, 0x7D, 0x5D, 0x5E};
    EXPECT_NE(std::search(expected.begin(), expected.end(), on_wire.begin(), on_wire.end()),
              expected.end());
}

TEST(RconDispatch, AnUnknownCodeIsAnsweredWithTheErrorBlockOf34810) {
    Boot();
    const auto answers = Command(0x0777, {}, 42);
    ASSERT_EQ(answers.size(), 1u);
    const Message& m = answers[0];
    EXPECT_EQ(m.type, rcon_client::kResponse);
    EXPECT_EQ(m.sequence, 42);
    EXPECT_EQ(m.destination, 0x10);
    EXPECT_EQ(m.source, 0x40);
    EXPECT_EQ(m.code, 34810);
    const std::string text = "received invalid command code from workstation";
    Bytes block = {0x87, 0xFA, 0xFF, 0xFF, 0x87, static_cast<std::uint8_t>(text.size())};
    block.insert(block.end(), text.begin(), text.end());
    EXPECT_EQ(m.data, block);
    EXPECT_EQ(m.length, 7 + block.size());
}

TEST(RconDispatch, ALengthByteThatDoesNotMatchTheFrameIsAnswered34811) {
    Boot();
    for (std::uint8_t length : {0, 6, 7, 9, 20, 255}) {
        SCOPED_TRACE(static_cast<int>(length));
        Bytes body = Loop(3, {1});
        body[0] = length;
        Take();
        Send(body);
        const auto answers = Answers();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].code, 34811);
    }
    // The link still answers.
    EXPECT_EQ(Command(kLoopback, {9})[0].data, Bytes{9});
}

TEST(RconDispatch, AStreamRequestIsAnswered259WithItsSequence) {
    Boot();
    Take();
    Send(Build(rcon_client::kStream, 0x1234, 77, {}));
    const auto answers = Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].body, (Bytes{10, 0, 0x10, 0x40, 77, 4, 0x12, 0x34, 0x01, 0x03, 0x00}));
}

TEST(RconErrorBlock, IsBuiltByteForByte) {
    Boot();
    static constexpr ErrorListEntry kErrors[] = {
        {47901, "Axis %d stopped at %u", ERR_CAT_WARNING},
        {47902, "Plain", ERR_CAT_OPERATOR},
        {47903,
         "An over-long text "
         "........................................................................"
         "........................................................................................."
         ".."
         "..............................................................",
         ERR_CAT_WARNING},
        {0, nullptr, 0},
    };
    struct Case {
        const char* what;
        u16 error;
        uword words[8];
        Bytes expected;
    };
    auto with_text = [](Bytes head, const std::string& text, Bytes tail) {
        head.push_back(static_cast<std::uint8_t>(text.size()));
        head.insert(head.end(), text.begin(), text.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const Case cases[] = {
        {"two conversions renumbered, then their texts",
         47901,
         {5, 7},
         with_text({0xBB, 0x1D, 0xFF, 0xFF, 0x84}, "Axis %1 stopped at %2", {1, '5', 1, '7'})},
        {"a plain code", 47902, {}, with_text({0xBB, 0x1E, 0xFF, 0xFF, 0x82}, "Plain", {})},
        {"a text that does not fit ends after the category",
         47903,
         {},
         {0xBB, 0x1F, 0xFF, 0xFF, 0x84}},
        {"an unknown code", 47999, {}, {0xBB, 0x7F, 0xFF, 0xFF, 0x03}},
    };
    InFirmware([] { ERR_ErrorListAdd(149, "TEST", kErrors); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        u8 block[RIF_BUFFER_DATA_BYTES] = {};
        u16 length = RIF_BUFFER_DATA_BYTES;
        InFirmware([&] { RIF_ErrorMsgBuild(block, c.error, c.words, &length); });
        EXPECT_EQ(Bytes(block, block + length), c.expected);
    }
}

// A command whose handler keeps its handle until the test answers it.
std::vector<u8> g_held;

TEST(RconHandles, NineteenCommandsMayWaitAndATwentiethGetsNoAnswer) {
    Boot();
    InFirmware(
        [] { WMD_CommandRegister(0x0777, "Hold", [](u8 handle) { g_held.push_back(handle); }); });
    Take();
    for (std::uint8_t i = 1; i <= 20; ++i)
        Send(Build(kCommand, 0x0777, i, {}));
    EXPECT_EQ(g_held.size(), 19u);
    EXPECT_TRUE(Answers().empty());
    InFirmware([] { WMD_CommandResponseSend(g_held[0], nullptr, 0); });
    EXPECT_EQ(Sequences(Answers()), std::vector<std::uint8_t>{1});
    // The freed handle serves the next command.
    Send(Build(kCommand, 0x0777, 21, {}));
    ASSERT_EQ(g_held.size(), 20u);
    EXPECT_EQ(g_held.back(), g_held[0]);
}

// Moves the clock a tick at a time until `count` answers have come or `ticks` have passed.
std::vector<Message> AnswersAwaited(std::size_t count, int ticks) {
    std::vector<Message> answers;
    for (int i = 0; i < ticks && answers.size() < count; ++i) {
        firmware_test::Advance(1);
        for (Message& m : Answers())
            answers.push_back(std::move(m));
    }
    return answers;
}

// A burst far beyond the 20 buffers, sent at once: the server stops reading while the link task
// is behind, and every frame is answered once, in order, with nothing dropped.
TEST(RconBurst, AThousandFramesAtOnceAreEachAnsweredOnceInOrder) {
    Boot();
    const image_job::Pools before = image_job::PoolsNow();
    constexpr int kFrames = 1000;
    Bytes burst;
    for (int i = 0; i < kFrames; ++i) {
        const Bytes frame = Frame(Loop(static_cast<std::uint8_t>(i), BlastData(i)));
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    SendRaw(burst, 0);
    const std::vector<Message> answers = AnswersAwaited(kFrames + 1, 400);
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(answers[i].code, 0);
        EXPECT_EQ(answers[i].sequence, static_cast<std::uint8_t>(i));
        EXPECT_EQ(answers[i].data, BlastData(i));
    }
    EXPECT_EQ(firmware_test::ConsoleTake().find("received frame dropped"), std::string::npos);
    EXPECT_EQ(image_job::PoolsNow(), before);
    EXPECT_EQ(Command(kLoopback, {1})[0].data, Bytes{1});
}

// A frame that cannot be held is still dropped, with the warning: here the link task is stuck in
// a handler for longer than a received frame may wait. The frames that could wait are answered
// in order once it is free again, and every buffer comes back.
TEST(RconBurst, AFrameThatWaitsPastTheLimitIsDroppedWithAWarning) {
    Boot();
    const image_job::Pools before = image_job::PoolsNow();
    InFirmware([] {
        WMD_CommandRegister(0x0778, "Stall", [](u8 handle) {
            NU_Sleep(1800); // 90 s: longer than a received frame may wait (60 s)
            WMD_CommandResponseSend(handle, nullptr, 0);
        });
    });
    Bytes burst = Frame(Build(kCommand, 0x0778, 100, {}));
    for (std::uint8_t i = 1; i <= 12; ++i) {
        const Bytes frame = Frame(Loop(i, {i}));
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    SendRaw(burst, 0);
    const std::vector<Message> answers = AnswersAwaited(13, 2000);
    // The stalled command holds one of the 8 places, 1 to 7 take the others; 8 waits the whole
    // limit and is dropped; 9 gets the place the stalled command frees, then 10 to 12 follow.
    const std::vector<std::uint8_t> expected = {100, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12};
    EXPECT_EQ(Sequences(answers), expected);
    const std::string console = firmware_test::ConsoleTake();
    EXPECT_NE(console.find("Warning: workstation link busy, received frame dropped"),
              std::string::npos)
        << console;
    std::size_t warnings = 0;
    for (std::size_t at = console.find("received frame dropped"); at != std::string::npos;
         at = console.find("received frame dropped", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u) << console;
    EXPECT_EQ(image_job::PoolsNow(), before);
}

TEST(RconLink, AStalledWorkstationIsDroppedAndTheNextOneServed) {
    Boot();
    HOST_TcpSimStall(true);
    Send(Loop(1, {1}));
    firmware_test::Advance(4);
    HOST_TcpSimStall(false);
    HOST_TcpSimConnect();
    firmware_test::Advance(21);
    EXPECT_EQ(Command(kLoopback, {2})[0].data, Bytes{2});
}

} // namespace
