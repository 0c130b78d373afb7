// The real firmware process driven by a workstation on its TCP port (loopback only): a flush,
// an image with a test pattern followed through its unsolicited status, and its end; a plate
// loaded with the media commands and its surface reflectivity measured.

#include <gtest/gtest.h>

#include <string>

#include "support/firmware_process.h"
#include "support/rcon_client.h"

namespace {

using namespace rcon_client;

// The next unsolicited status of `code` for which `done` holds, among those kept by earlier
// requests and those still to come.
template <class Done> std::optional<Message> WaitStatus(Client& ws, std::uint16_t code, Done done) {
    for (;;) {
        while (!ws.unsolicited.empty()) {
            Message m = ws.unsolicited.front();
            ws.unsolicited.pop_front();
            if (m.code == code && done(m))
                return m;
        }
        std::optional<Message> m = ws.Next(std::chrono::seconds(60));
        if (!m)
            return m;
        if (m->type == kUnsolicited)
            ws.unsolicited.push_back(*m);
    }
}

TEST(GimProcess, AWorkstationFlushesImagesATestPatternAndEndsIt) {
    const std::uint16_t port = FreePort();
    firmware_process::Process fw(firmware_process::Input::Pipe, {"-port=" + std::to_string(port)});
    ASSERT_TRUE(fw.Started());
    ASSERT_TRUE(fw.WaitFor("*** Firmware Subsystems Init Complete ***"));
    // The simulated head's write laser settles for the head's balance ready time before the
    // first plot balances the stroke: a second keeps the job short.
    fw.Type("prm hdp brt 1\r");
    ASSERT_TRUE(fw.WaitFor("'hdp brt' changed from 40 to 1 seconds"));
    Client ws;
    ASSERT_TRUE(ws.Connect(port));

    const auto flush = ws.Request(kFlushStart);
    ASSERT_TRUE(flush);
    ASSERT_EQ(flush->code, 0);
    ASSERT_TRUE(WaitStatus(ws, kStatusFlush, [](const Message& m) {
        const auto s = ParseFlushStatus(m.data);
        return s && s->status == 2; // COMPLETE
    }));
    const auto flush_end = ws.Request(kFlushEnd);
    ASSERT_TRUE(flush_end);
    ASSERT_EQ(flush_end->code, 0);

    const auto start = ws.Request(
        kImgStart,
        ImgStartData(
            0x0101, 1,
            {{32, 1, 9}, {41, 2, 800}, {42, 2, 600}, {30, 1, 200}, {19, 1, 2}, {36, 2, 480}}));
    ASSERT_TRUE(start);
    ASSERT_EQ(start->code, 0);
    const auto params = ws.Request(kImgParams, ImgParamsData(0x0101, {}));
    ASSERT_TRUE(params);
    ASSERT_EQ(params->code, 0);
    const auto complete = WaitStatus(ws, kStatusImage, [](const Message& m) {
        const auto s = ParseImageStatus(m.data);
        return s && s->image_id == 0x0101 && s->status == 128; // IMAGE_COMPLETE
    });
    ASSERT_TRUE(complete);

    const auto end = ws.Request(kImgEnd, U16(0x0101));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, 0);
    const auto system = ws.Request(kQueryStatus, QueryStatusData(kStatusSystem));
    ASSERT_TRUE(system);
    EXPECT_EQ(ParseSystemStatus(system->data), std::optional<std::uint8_t>(1)); // Ready
}

// Starts the process, connects the workstation and flushes the device.
void StartFlushed(firmware_process::Process& fw, Client& ws, std::uint16_t port) {
    ASSERT_TRUE(fw.Started());
    ASSERT_TRUE(fw.WaitFor("*** Firmware Subsystems Init Complete ***"));
    ASSERT_TRUE(ws.Connect(port));
    const auto flush = ws.Request(kFlushStart);
    ASSERT_TRUE(flush);
    ASSERT_EQ(flush->code, 0);
    ASSERT_TRUE(WaitStatus(ws, kStatusFlush, [](const Message& m) {
        const auto s = ParseFlushStatus(m.data);
        return s && s->status == 2; // COMPLETE
    }));
    const auto flush_end = ws.Request(kFlushEnd);
    ASSERT_TRUE(flush_end);
    ASSERT_EQ(flush_end->code, 0);
}

TEST(GimProcess, AWorkstationMeasuresTheSurfaceReflectivityOfALoadedPlate) {
    const std::uint16_t port = FreePort();
    firmware_process::Process fw(firmware_process::Input::Pipe, {"-port=" + std::to_string(port)});
    Client ws;
    StartFlushed(fw, ws, port);
    if (HasFatalFailure())
        return;

    constexpr std::uint16_t kMedia = 0x0042;
    Bytes mainscan, subscan;
    PutBE(mainscan, 800000, 4);
    PutBE(subscan, 600000, 4);
    const auto load = ws.Request(
        kMediaLoadStart,
        ParamListB(
            {{1, U16(kMedia)}, {3, {9}}, {5, {1}}, {6, mainscan}, {7, subscan}, {10, U16(200)}}));
    ASSERT_TRUE(load);
    ASSERT_EQ(load->code, 0);
    ASSERT_TRUE(WaitStatus(ws, kStatusMedia, [](const Message& m) {
        return m.data == Bytes{0x00, 0x42, 0x00, 0x02}; // load complete
    }));
    const auto load_end = ws.Request(kMediaLoadEnd, ParamListB({{1, U16(kMedia)}}));
    ASSERT_TRUE(load_end);
    ASSERT_EQ(load_end->code, 0);

    const auto start = ws.Request(kSrMeasureStart, SrMeasureStartData(0));
    ASSERT_TRUE(start);
    ASSERT_EQ(start->code, 0);
    const auto measured = WaitStatus(ws, kStatusReflectivity, [](const Message& m) {
        const auto s = ParseReflectivityStatus(m.data);
        return s && (s->state == 5 || s->state == 6);
    });
    ASSERT_TRUE(measured);
    const auto status = ParseReflectivityStatus(measured->data);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->state, 5); // Complete
    EXPECT_EQ(status->value, "0.100");
    const auto query = ws.Request(kQueryStatus, QueryStatusData(kStatusReflectivity));
    ASSERT_TRUE(query);
    EXPECT_EQ(query->data, measured->data);
    const auto end = ws.Request(kSrMeasureEnd);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, 0);
    // The end is answered when it is posted; the measurement's own task then goes back to Ready,
    // which only the status query shows.
    std::optional<Message> ready;
    for (int i = 0; i < 1000; ++i) {
        ready = ws.Request(kQueryStatus, QueryStatusData(kStatusReflectivity));
        if (!ready || ready->data == Bytes{0, 1})
            break;
    }
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->data, (Bytes{0, 1})); // Ready
}

// The media and workstation consoles of the running firmware, typed as an operator would.
TEST(GimProcess, TheConsolesOfTheRunningFirmware) {
    firmware_process::Process fw(firmware_process::Input::Pipe);
    ASSERT_TRUE(fw.Started());
    ASSERT_TRUE(fw.WaitFor("*** Firmware Subsystems Init Complete ***"));
    std::size_t done = 0;
    // Types a line and waits for its command's end; what it printed.
    auto run = [&](const std::string& line) {
        const std::size_t from = fw.Output().size();
        fw.Type(line + "\r");
        EXPECT_TRUE(fw.WaitFor("*** Command Complete", std::chrono::seconds(60), ++done)) << line;
        return fw.Output().substr(from);
    };
    run("access dev");
    const struct {
        const char* line;
        std::vector<std::string> texts;
    } cases[] = {
        {"media", {"Current media 1 is undefined"}},
        {"media types", {"Media Types", "   1: Aluminum - use Plate", "  18: Blueline"}},
        {"list media", {"Available Media", "  16: <Empty> "}},
        {"mpi diag",
         {"MPI Diagnostic Information", "Media Descriptors Currently Allocated: 0",
          "Media Descriptors Currently Available: 5"}},
        {"flush", {}},
        {"gim",
         {"Image Task 0 information:", "  Image ID:        0000",
          " FLUSH STATUS:", " HEAD STATUS:          Simulated.",
          " RCON Drum Status:     RIF_STATUSTYPE_DRUM_READY", " RCON Carriage Status: READY"}},
        {"suspend buttons",
         {"Resume         : 0x0001 (Code:133)", "Leave On       : 0x0020 (Code:132)"}},
        {"suspend add 39404", {"**** Suspended: 39404", "The suspend ID is 0"}},
        {"resume", {"The GIM Suspend callback has been called - Button press successful!"}},
        {"property read 4", {"Property 4 (0) value = '811'"}},
    };
    for (const auto& c : cases) {
        const std::string out = run(c.line);
        for (const std::string& text : c.texts)
            EXPECT_NE(out.find(text), std::string::npos) << c.line << ": " << text << "\n" << out;
    }
}

} // namespace
