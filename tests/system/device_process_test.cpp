// The product's device commands on the real firmware process in real time, with a workstation
// on loopback TCP: options, the door lock and its prompt, the head, a media data block read and
// written back with the media manager option, and the product, firmware and head properties.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/firmware_process.h"
#include "support/rcon_client.h"

namespace {

using namespace std::chrono_literals;
using namespace rcon_client;

// Temporary directory for the firmware's files. If mkdtemp fails, path stays empty, which the
// tests assert against.
struct Directory {
    std::filesystem::path path;
    Directory() {
        char name[] = "/tmp/ctpfw-device-XXXXXX";
        if (mkdtemp(name) != nullptr)
            path = name;
    }
    ~Directory() {
        // The error_code overload keeps the destructor from throwing if removal fails.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

struct Firmware {
    // Declared before process, so the port is already chosen when process's initializer uses it.
    std::uint16_t port = FreePort();
    firmware_process::Process process;
    explicit Firmware(const std::filesystem::path& dir)
        : process(firmware_process::Input::Pipe, {"-port=" + std::to_string(port)}, dir) {}
    bool Up() {
        return process.Started() &&
               process.WaitFor("*** Firmware Subsystems Init Complete ***", 30s);
    }
    bool Command(const std::string& line) {
        // Counting completions first means a completion line left by an earlier command cannot
        // satisfy this wait; it needs one more.
        const std::size_t before = Count("*** Command Complete");
        process.Type(line + "\r");
        return process.WaitFor("*** Command Complete", 30s, before + 1);
    }
    std::size_t Count(const std::string& text) const {
        std::size_t n = 0;
        // Searching again from at + 1 counts every occurrence in the whole output so far.
        for (std::size_t at = process.Output().find(text); at != std::string::npos;
             at = process.Output().find(text, at + 1))
            ++n;
        return n;
    }
    bool End() {
        process.Signal(SIGINT);
        int status = -1;
        // True only if the process exited normally with status 0 after SIGINT.
        return process.WaitExit(&status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

std::string PropertyText(Client& ws, std::uint32_t id) {
    const auto m = ws.Request(kPropertyGet, PropertyData(id), kCommand, 30s);
    // Both failure texts start with '<', which later checks look for; no reply at all gives
    // "<error 0>".
    if (!m || m->code != 0)
        return "<error " + std::to_string(m ? m->code : 0) + ">";
    const auto text = ParsePropertyText(m->data);
    return text ? *text : "<malformed>";
}

TEST(DeviceProcess, OptionsDoorsHeadDataBlockAndProperties) {
    // Both firmware runs below share this directory, so what the first stores is seen by the
    // second.
    Directory dir;
    ASSERT_FALSE(dir.path.empty());
    {
        // The media manager option, stored for the next start; slot 1 named with MIMID 100.
        Firmware fw(dir.path);
        ASSERT_TRUE(fw.Up()) << fw.process.Output();
        ASSERT_TRUE(fw.Command("access dev")) << fw.process.Output();
        ASSERT_TRUE(fw.Command("set prd prdopt2 16")) << fw.process.Output();
        EXPECT_TRUE(fw.End());
    }
    // Second start, with the stored option now in effect.
    Firmware fw(dir.path);
    ASSERT_TRUE(fw.Up()) << fw.process.Output();
    Client ws;
    ASSERT_TRUE(ws.Connect(fw.port, 30s));

    const auto options = ws.Request(kQueryOptions, {}, kCommand, 30s);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->data, (Bytes{13, 9, 16, 14, 254}));

    const auto unlocked = ws.Request(kUnlock, {}, kCommand, 30s);
    ASSERT_TRUE(unlocked);
    EXPECT_EQ(unlocked->code, 0);
    // The prompt list names the "Door Unlocked" prompt; its "Lock" button relocks.
    std::optional<Message> prompts;
    // Polls up to 50 times for a prompt list of at least three bytes; the assertion after the loop
    // then requires exactly three.
    for (int i = 0; i < 50; ++i) {
        prompts = ws.Request(kQueryStatus, QueryStatusData(kStatusPrompts), kCommand, 30s);
        if (prompts && prompts->data.size() >= 3)
            break;
    }
    ASSERT_TRUE(prompts && prompts->data.size() == 3);
    // The list's third byte is sent back as the prompt to press.
    const auto pressed = ws.Request(kPromptPress, {prompts->data[2], 128}, kCommand, 30s);
    ASSERT_TRUE(pressed);
    EXPECT_EQ(pressed->code, 0);
    // The relock is confirmed from the firmware's console output, not from a reply.
    EXPECT_TRUE(fw.process.WaitFor("Unlock Prompt closed by workstation. Locking doors", 30s));

    const auto head = ws.Request(kQueryHead, {}, kCommand, 30s);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->data, (Bytes{3, 0x10, 0x00, 0x01, 0x00}));

    // Slot 1 gets a name and MIMID 100 through the properties, then its block goes and comes
    // back.
    EXPECT_EQ(ws.Request(kPropertySet, PropertyData(1001, 1, "Plate"), kCommand, 30s)->code, 0);
    EXPECT_EQ(ws.Request(kPropertySet, PropertyData(1006, 1, "Blue"), kCommand, 30s)->code, 0);
    Bytes block;
    // Starting at 1 makes the loop run at least once; each reply gives the real block length.
    std::uint32_t length = 1;
    const std::uint16_t mimid = 1; // slot 1's own MIMID until one is given
    while (block.size() < length) {
        const auto m =
            ws.Request(kMediaDataRead, MediaDataReadData(mimid, block.size()), kCommand, 30s);
        ASSERT_TRUE(m);
        ASSERT_EQ(m->code, 0);
        const auto chunk = ParseMediaDataChunk(m->data);
        // A non-empty chunk is required, so the loop always advances and cannot spin.
        ASSERT_TRUE(chunk && !chunk->chunk.empty());
        length = chunk->block_length;
        block.insert(block.end(), chunk->chunk.begin(), chunk->chunk.end());
    }
    // The block must reach at least 70 bytes before bytes 6 and 7 are overwritten.
    ASSERT_GE(block.size(), 70u);
    block[6] = 0;
    block[7] = 100;
    std::optional<Message> written;
    // Written back in pieces of up to 200 bytes, each carrying its offset and the block's total
    // size; a 450-byte block goes as 200, 200 and 50 at offsets 0, 200 and 400.
    for (std::size_t at = 0; at < block.size(); at += 200) {
        const std::size_t n = std::min<std::size_t>(200, block.size() - at);
        written = ws.Request(kMediaDataWrite,
                             MediaDataWriteData(100, at, block.size(),
                                                Bytes(block.begin() + at, block.begin() + at + n)),
                             kCommand, 30s);
        ASSERT_TRUE(written);
        ASSERT_EQ(written->code, 0);
    }
    // Only the reply to the last piece is checked.
    EXPECT_EQ(written->data, (Bytes{1}));
    EXPECT_EQ(PropertyText(ws, 4), "811");
    const std::string firmware = PropertyText(ws, 3);
    // The version text must hold exactly two dots.
    EXPECT_EQ(std::count(firmware.begin(), firmware.end(), '.'), 2) << firmware;
    const std::string head_firmware = PropertyText(ws, 2);
    EXPECT_EQ(std::count(head_firmware.begin(), head_firmware.end(), '.'), 2) << head_firmware;
    // A first character other than '<' means PropertyText got neither an error nor a malformed
    // reply.
    EXPECT_NE(PropertyText(ws, 8).front(), '<');
    EXPECT_NE(PropertyText(ws, 6).front(), '<');
    ws.Close();
    EXPECT_TRUE(fw.End());
}

// The next unsolicited message of `code` for which `done` holds, among those kept by earlier
// requests and those still to come.
template <class Done> std::optional<Message> WaitStatus(Client& ws, std::uint16_t code, Done done) {
    // Kept messages are checked first. Every non-matching kept message is dropped, so a later wait
    // cannot find a state that an earlier wait skipped.
    for (;;) {
        while (!ws.unsolicited.empty()) {
            const Message m = ws.unsolicited.front();
            ws.unsolicited.pop_front();
            if (m.code == code && done(m.data))
                return m;
        }
        // Waits up to 30 s for each message; a timeout ends the search empty. Replies that are not
        // unsolicited are discarded.
        std::optional<Message> m = ws.Next(30s);
        if (!m)
            return std::nullopt;
        if (m->type == kUnsolicited)
            ws.unsolicited.push_back(*m);
    }
}

bool MediaState(Client& ws, std::uint16_t instance, std::uint16_t state) {
    return WaitStatus(ws, kStatusMedia,
                      [&](const Bytes& d) {
                          // Two big-endian 16-bit fields: {0x43, 0x21, 0x00, 0x02} is instance
                          // 0x4321 in state 2.
                          return d.size() == 4 && (d[0] << 8 | d[1]) == instance &&
                                 (d[2] << 8 | d[3]) == state;
                      })
        .has_value();
}

bool FirstByte(Client& ws, std::uint16_t code, std::uint8_t state) {
    return WaitStatus(ws, code, [&](const Bytes& d) { return !d.empty() && d[0] == state; })
        .has_value();
}

// 0xFFFF stands for no reply, so it cannot be confused with a reply code of 0.
std::uint16_t Answer(Client& ws, std::uint16_t code, const Bytes& data = {}) {
    const auto m = ws.Request(code, data, kCommand, 30s);
    return m ? m->code : 0xFFFF;
}

TEST(DeviceProcess, MediaPlotDrumAndCarriageCommands) {
    Directory dir;
    ASSERT_FALSE(dir.path.empty());
    Firmware fw(dir.path);
    ASSERT_TRUE(fw.Up()) << fw.process.Output();
    Client ws;
    ASSERT_TRUE(ws.Connect(fw.port, 30s));
    const auto flush = ws.Request(kFlushStart, {}, kCommand, 30s);
    ASSERT_TRUE(flush && flush->code == 0);
    // If the start's reply is not already {2}, the test waits for a flush status reporting 2
    // before ending the flush.
    if (flush->data != Bytes{2}) {
        ASSERT_TRUE(WaitStatus(ws, kStatusFlush, [](const Bytes& d) {
            const auto s = ParseFlushStatus(d);
            return s && s->status == 2;
        }));
    }
    ASSERT_EQ(Answer(ws, kFlushEnd), 0);

    // A plate loaded and ended with the media commands.
    const std::uint16_t media = 0x4321;
    Bytes mainscan, subscan;
    // Four-byte big-endian sizes for the media parameter list.
    PutBE(mainscan, 800000, 4);
    PutBE(subscan, 600000, 4);
    // Each entry pairs a parameter id with its bytes; U16 gives two bytes.
    const Bytes plate = ParamListB(
        {{1, U16(media)}, {3, {9}}, {5, {1}}, {6, mainscan}, {7, subscan}, {10, U16(200)}});
    ASSERT_EQ(Answer(ws, kMediaLoadStart, plate), 0) << fw.process.Output();
    // States are awaited in order; since waiting drops skipped messages, expecting 2 before 1
    // would fail.
    EXPECT_TRUE(MediaState(ws, media, 1));
    EXPECT_TRUE(MediaState(ws, media, 2)) << fw.process.Output();
    ASSERT_EQ(Answer(ws, kMediaLoadEnd, ParamListB({{1, U16(media)}})), 0);
    EXPECT_TRUE(MediaState(ws, media, 3));

    // A test-pattern plot on it, to IMAGE_COMPLETE, and its end. The simulated head's write
    // laser settles for the head's balance ready time before the stroke balance: a second
    // keeps the plot short.
    ASSERT_TRUE(fw.Command("prm hdp brt 1"));
    Bytes size_m, size_s;
    PutBE(size_m, 50000, 4);
    PutBE(size_s, 20000, 4);
    const std::uint16_t image = 0x0707;
    ASSERT_EQ(Answer(ws, kPlotStart,
                     ParamListB({{2, U16(image)},
                                 {1, U16(media)},
                                 {25, U16(2400)},
                                 {26, U16(2400)},
                                 {27, size_m},
                                 {28, size_s},
                                 {19, {2}}})),
              0)
        << fw.process.Output();
    EXPECT_TRUE(WaitStatus(ws, kStatusImage, [&](const Bytes& d) {
        const auto s = ParseImageStatus(d);
        return s && s->image_id == image && s->status == 128;
    })) << fw.process.Output();
    EXPECT_EQ(Answer(ws, kPlotEnd, ParamListB({{2, U16(image)}})), 0);

    // Unloaded with the media commands.
    ASSERT_EQ(Answer(ws, kMediaUnloadStart, ParamListB({{1, U16(media)}})), 0);
    EXPECT_TRUE(MediaState(ws, media, 5)) << fw.process.Output();
    EXPECT_EQ(Answer(ws, kMediaUnloadEnd, ParamListB({{1, U16(media)}})), 0);

    // The drum: Init, Spin and Stop each run to COMPLETE (status 5 state 3); Cmd End readies it.
    ASSERT_EQ(Answer(ws, kDrumInit), 0);
    // Each wait consumes messages up to its match, so the states must arrive in the order listed.
    EXPECT_TRUE(FirstByte(ws, kStatusDrum, 2));
    EXPECT_TRUE(FirstByte(ws, kStatusDrum, 3)) << fw.process.Output();
    EXPECT_EQ(Answer(ws, kDrumCmdEnd), 0);
    EXPECT_TRUE(FirstByte(ws, kStatusDrum, 1));
    // The spin command takes its parameter as a two-byte value.
    ASSERT_EQ(Answer(ws, kDrumSpin, U16(1000)), 0);
    EXPECT_TRUE(FirstByte(ws, kStatusDrum, 3)) << fw.process.Output();
    ASSERT_EQ(Answer(ws, kDrumStop), 0);
    EXPECT_TRUE(FirstByte(ws, kStatusDrum, 2));
    EXPECT_TRUE(FirstByte(ws, kStatusDrum, 3)) << fw.process.Output();
    EXPECT_EQ(Answer(ws, kDrumCmdEnd), 0);
    EXPECT_TRUE(FirstByte(ws, kStatusDrum, 1));

    // The carriage: Home and Away each run to COMPLETE (status 4 state 8); Move End readies it.
    ASSERT_EQ(Answer(ws, kCarHome), 0);
    EXPECT_TRUE(FirstByte(ws, kStatusCarriage, 2));
    EXPECT_TRUE(FirstByte(ws, kStatusCarriage, 8)) << fw.process.Output();
    EXPECT_EQ(Answer(ws, kCarMoveEnd), 0);
    EXPECT_TRUE(FirstByte(ws, kStatusCarriage, 1));
    ASSERT_EQ(Answer(ws, kCarAway), 0);
    EXPECT_TRUE(FirstByte(ws, kStatusCarriage, 3));
    EXPECT_TRUE(FirstByte(ws, kStatusCarriage, 8)) << fw.process.Output();
    EXPECT_EQ(Answer(ws, kCarMoveEnd), 0);
    EXPECT_TRUE(FirstByte(ws, kStatusCarriage, 1));
    // The connection is closed before the firmware is told to exit.
    ws.Close();
    EXPECT_TRUE(fw.End());
}

} // namespace
