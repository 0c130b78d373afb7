// The workstation's Plot Start and Plot End over RCON in simulated time with the real plot
// engine: a test-pattern plot on a plate loaded with the media commands, its image status, the
// refusals, and the pools and tasks after each case.

#include <gtest/gtest.h>

#include "media/mds/mds.h"
#include "plot/mpc/mpc.h"
#include "plot/mpc/mpc_private.h"
#include "workstation/gim/gim_fixture.h"
#include "workstation/gim/gim_flush.h"
#include "workstation/rif/rif.h"

namespace {

using namespace gim_test;
using namespace rcon_client;

constexpr std::uint16_t kMedia = 0x2345;
constexpr std::uint16_t kImage = 0x0A0B;

Bytes U32(std::uint32_t value) {
    Bytes out;
    PutBE(out, value, 4);
    return out;
}

// A test-pattern plot of a 100 x 80 mm image at 2400 dpi (flags 0x0BF), plus `extra` entries.
Bytes PlotEntries(std::uint16_t media, std::uint16_t image, std::vector<ParamB> extra = {}) {
    std::vector<ParamB> entries = {
        {2, U16(image)},   {1, U16(media)},  {25, U16(2400)}, {26, U16(2400)},
        {27, U32(100000)}, {28, U32(80000)}, {19, {2}},
    };
    entries.insert(entries.end(), extra.begin(), extra.end());
    return ParamListB(entries);
}

struct Pools {
    u16 media = 0, sequences = 0, arguments = 0;
    int reserved = 0;
    bool operator==(const Pools&) const = default;
};

Pools PoolsNow() {
    Pools p;
    InFirmware([&] { MDSCORE_PoolFreeCountGet(&p.media, &p.sequences, &p.arguments); });
    p.reserved = ReservedTasks();
    return p;
}

// The image statuses (status, GUI state) of unsolicited 256 records for an image id.
std::vector<std::pair<std::uint16_t, std::uint16_t>>
ImageStates(const std::vector<Message>& messages, std::uint16_t image) {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> out;
    for (const Message& m : messages) {
        if (m.type != kUnsolicited || m.code != kStatusImage || m.data.size() != 12)
            continue;
        if ((m.data[0] << 8 | m.data[1]) != image)
            continue;
        const std::pair<std::uint16_t, std::uint16_t> s = {
            static_cast<std::uint16_t>(m.data[2] << 8 | m.data[3]),
            static_cast<std::uint16_t>(m.data[4] << 8 | m.data[5])};
        if (out.empty() || out.back() != s)
            out.push_back(s);
    }
    return out;
}

// Boots, flushes and loads a plate with the media commands.
void BootLoaded() {
    Boot();
    FlushDone();
    const Reply load = Ask(kMediaLoadStart, ParamListB({{1, U16(kMedia)},
                                                        {3, {9}},
                                                        {5, {1}},
                                                        {6, U32(800000)},
                                                        {7, U32(600000)},
                                                        {10, U16(200)}}));
    ASSERT_EQ(load.code, 0);
    for (int i = 0; i < 40; ++i)
        firmware_test::Advance(1);
    ASSERT_EQ(Ask(kMediaLoadEnd, ParamListB({{1, U16(kMedia)}})).code, 0);
    firmware_test::ConsoleTake();
    Take();
}

// Runs until the image reaches `status` (or fails); what was sent meanwhile.
std::vector<Message> RunUntilStatus(std::uint16_t image, std::uint16_t status, int ticks) {
    std::vector<Message> seen;
    for (int i = 0; i < ticks; ++i) {
        firmware_test::Advance(1);
        const std::vector<Message> now = Take();
        seen.insert(seen.end(), now.begin(), now.end());
        const auto states = ImageStates(now, image);
        if (!states.empty() &&
            (states.back().first == status || states.back().first == MIC_IMAGE_ERROR))
            break;
    }
    return seen;
}

// A test-pattern plot runs to IMAGE_COMPLETE through its image statuses; Plot End frees its
// task; the arguments record and the task are back.
TEST(GimPlot, TestPatternPlotRunsToCompleteAndEnds) {
    BootLoaded();
    const Pools start = PoolsNow();
    const Reply plot = Ask(kPlotStart, PlotEntries(kMedia, kImage));
    ASSERT_EQ(plot.code, 0) << firmware_test::ConsoleTake();
    std::vector<Message> seen = plot.unsolicited;
    u8 task = 0;
    ASSERT_EQ(GIM_ImageTaskFind(kImage, &task), 0);
    EXPECT_EQ(g_gim.tasks[task].params->ImageLengthMscan, 9472u); // 9449 up to a multiple of 32
    EXPECT_EQ(g_gim.tasks[task].params->ScanLines, 7559u);
    EXPECT_EQ(g_gim.tasks[task].params->MediaInstance, kMedia);
    EXPECT_EQ(PoolsNow().arguments, start.arguments);
    const std::vector<Message> rest = RunUntilStatus(kImage, MIC_IMAGE_IMAGE_COMPLETE, 8000);
    seen.insert(seen.end(), rest.begin(), rest.end());
    const auto states = ImageStates(seen, kImage);
    ASSERT_FALSE(states.empty()) << firmware_test::ConsoleTake();
    EXPECT_EQ(states.front(), (std::pair<std::uint16_t, std::uint16_t>{48, 304}));
    EXPECT_EQ(states.back(), (std::pair<std::uint16_t, std::uint16_t>{128, 320}))
        << firmware_test::ConsoleTake();
    EXPECT_NE(
        std::find(states.begin(), states.end(), std::pair<std::uint16_t, std::uint16_t>{80, 304}),
        states.end());

    const Reply end = Ask(kPlotEnd, ParamListB({{2, U16(kImage)}}));
    EXPECT_EQ(end.code, 0);
    EXPECT_NE(GIM_ImageTaskFind(kImage, &task), 0);
    EXPECT_EQ(PoolsNow(), (Pools{start.media, start.sequences, start.arguments, 0}));
    // A new plot may start once the last has ended.
    ASSERT_EQ(Ask(kPlotStart, PlotEntries(kMedia, kImage + 1)).code, 0);
    EXPECT_EQ(Ask(kPlotEnd, ParamListB({{2, U16(kImage + 1)}})).code, 0);
    EXPECT_EQ(ReservedTasks(), 0);
}

// While a plot lives a second Plot Start is refused and leaves the running plot's parameters
// alone.
TEST(GimPlot, SecondPlotStartIsRefused) {
    BootLoaded();
    ASSERT_EQ(Ask(kPlotStart, PlotEntries(kMedia, kImage)).code, 0);
    u8 task = 0;
    ASSERT_EQ(GIM_ImageTaskFind(kImage, &task), 0);
    const u32 length = g_gim.tasks[task].params->ImageLengthMscan;
    const Pools running = PoolsNow();
    const Reply second = Ask(kPlotStart, PlotEntries(kMedia, kImage + 1, {{8, U32(5000)}}));
    EXPECT_EQ(second.code, GIM_ERR_ARGUMENT_COMBINATION);
    EXPECT_EQ(g_gim.tasks[task].params->ImageLengthMscan, length);
    EXPECT_EQ(g_gim.tasks[task].params->MscanShift, 0);
    EXPECT_EQ(PoolsNow(), running);
    // Plot End before the plot completes shuts the engine down and frees the task.
    EXPECT_EQ(Ask(kPlotEnd, ParamListB({{2, U16(kImage)}})).code, 0);
    EXPECT_EQ(ReservedTasks(), 0);
    firmware_test::Advance(200);
    EXPECT_EQ(ReservedTasks(), 0);
}

// A flush closes a living plot, so that the next Plot Start is not refused.
TEST(GimPlot, FlushClosesALivingPlot) {
    BootLoaded();
    ASSERT_EQ(Ask(kPlotStart, PlotEntries(kMedia, kImage)).code, 0);
    EXPECT_EQ(ReservedTasks(), 1);
    FlushDone();
    EXPECT_EQ(ReservedTasks(), 0);
    u8 task = 0;
    EXPECT_NE(GIM_ImageTaskFind(kImage, &task), 0);
    EXPECT_EQ(GIMPLOT_TaskGet(), 0xFF);
    // The flush unloaded the plate: the next plot needs media on the drum again.
    EXPECT_EQ(Ask(kPlotStart, PlotEntries(kMedia, kImage)).code, GIM_ERR_MEDIA_INSTANCE);
}

// Refusals answer their code and keep no task and no arguments record.
TEST(GimPlot, BadPlotStartsAreRefused) {
    BootLoaded();
    const Pools start = PoolsNow();
    struct Case {
        Bytes data;
        std::uint16_t answer;
    };
    const Case cases[] = {
        // Both a test pattern and a data source (0x1BF).
        {PlotEntries(kMedia, kImage, {{29, {1}}}), GIM_ERR_ARGUMENT_COMBINATION},
        // No sub-scan size (0x09F).
        {ParamListB({{2, U16(kImage)},
                     {1, U16(kMedia)},
                     {25, U16(2400)},
                     {26, U16(2400)},
                     {27, U32(100000)},
                     {19, {2}}}),
         GIM_ERR_ARGUMENT_COMBINATION},
        {ParamListB({}), GIM_ERR_ARGUMENT_COMBINATION},
        // Another media instance than the drum's.
        {PlotEntries(kMedia + 1, kImage), GIM_ERR_MEDIA_INSTANCE},
        // A repeated entry.
        {PlotEntries(kMedia, kImage, {{19, {3}}}), GIM_ERR_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        const Reply r = Ask(kPlotStart, c.data);
        EXPECT_EQ(r.answers, 1u);
        EXPECT_EQ(r.code, c.answer);
        EXPECT_EQ(PoolsNow(), start);
    }
    EXPECT_EQ(Ask(kPlotEnd, ParamListB({{2, U16(kImage)}})).code, GIM_ERR_IMAGE_ID);
    EXPECT_EQ(Ask(kPlotEnd, ParamListB({})).code, GIM_ERR_IMAGE_ID);
}

// A Plot Start the plot engine refuses (another sequence holds it) frees the task it reserved.
TEST(GimPlot, RefusedPlotStartFreesItsTask) {
    BootLoaded();
    const Pools start = PoolsNow();
    InFirmware([] { NU_Obtain_Semaphore(&MPCCORE_Objects.semaphore, NU_NO_SUSPEND); });
    const Reply r = Ask(kPlotStart, PlotEntries(kMedia, kImage));
    EXPECT_EQ(r.answers, 1u);
    EXPECT_EQ(r.code, MPC_ERR_IN_PROGRESS);
    EXPECT_EQ(PoolsNow(), start);
    u8 task = 0;
    EXPECT_NE(GIM_ImageTaskFind(kImage, &task), 0);
    InFirmware([] { NU_Release_Semaphore(&MPCCORE_Objects.semaphore); });
    // The plot layer is free again.
    ASSERT_EQ(Ask(kPlotStart, PlotEntries(kMedia, kImage)).code, 0);
    EXPECT_EQ(Ask(kPlotEnd, ParamListB({{2, U16(kImage)}})).code, 0);
}

// The main-scan length rounds up to a multiple of 32 after rounding to the nearest pixel.
TEST(GimPlot, ImageLengthRounding) {
    BootLoaded();
    struct Case {
        std::uint16_t resolution;
        std::uint32_t microns;
        u32 length;
    };
    const Case cases[] = {{2400, 25400, 2400}, {2401, 25400, 2432}, {2400, 12700, 1216}};
    std::uint16_t image = kImage;
    for (const Case& c : cases) {
        const Bytes data = ParamListB({{2, U16(image)},
                                       {1, U16(kMedia)},
                                       {25, U16(c.resolution)},
                                       {26, U16(c.resolution)},
                                       {27, U32(c.microns)},
                                       {28, U32(c.microns)},
                                       {19, {2}}});
        const Reply r = Ask(kPlotStart, data);
        ASSERT_EQ(r.code, 0);
        u8 task = 0;
        ASSERT_EQ(GIM_ImageTaskFind(image, &task), 0);
        EXPECT_EQ(g_gim.tasks[task].params->ImageLengthMscan, c.length) << c.resolution;
        EXPECT_EQ(Ask(kPlotEnd, ParamListB({{2, U16(image)}})).code, 0);
        ++image;
        firmware_test::Advance(100);
    }
}

} // namespace
