// The image control's console at the booted firmware (dual-head option: one group of two images,
// two image tasks): displays, overrides, statistics, groups and the commands that complete from
// the MIC callback.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "framework/msg/msg.h"
#include "framework/prm/prm.h"
#include "host/console.h"
#include "product/prdctp/prdctp.h"
#include "support/firmware.h"
#include "support/firmware_task.h"
#include "support/mic_fakes.h"
#include "workstation/mic/mic_mop.h"
#include "workstation/mic/mic_private.h"

namespace {

const std::string kDone = "*** Command Complete\n";

void Boot() {
    firmware_test::BootAfter([] { return PRDCTPUTIL_OptionNvsSet(PRD_OPT_DUAL_HEAD, true) == 0; });
    firmware_test::Advance(2);
    firmware_test::ConsoleTake();
}

// Types the line and lets the firmware run; what it printed after the echo.
std::string Type(const std::string& line, UNSIGNED ticks = 20) {
    const std::string keys = line + "\r";
    HOST_ConsoleInject(keys.data(), keys.size());
    firmware_test::Advance(ticks);
    const std::string shown = firmware_test::ConsoleTake();
    const std::size_t echo = shown.find(line);
    if (echo == std::string::npos)
        return shown;
    const std::size_t from = shown.find_first_not_of("\r\n", echo + line.size());
    return from == std::string::npos ? "" : shown.substr(from);
}

void Contains(const std::string& text, const std::string& part) {
    EXPECT_NE(text.find(part), std::string::npos) << "missing:\n" << part << "\nin:\n" << text;
}

u16 InTask(const std::function<u16()>& call) {
    u16 status = 0xFFFF;
    firmware_test::InTask([&] { status = call(); });
    return status;
}

u32 Stat(u16 key) {
    u32 value = 0xFFFFFFFF;
    PRM_ParameterGet(key, &value, sizeof value);
    return value;
}

// A set override is written into the parameters of the running images at once and of every
// later start; removing it leaves what it wrote. Byte and 16-bit fields keep the low part.
TEST(MicConsoleOverrides, SetOverridesReachRunningAndStartingImages) {
    Boot();
    EXPECT_EQ(Type("image parm"),
              "Image Parameter     Override Value\n==================================\nNone\n" +
                  kDone);
    MIC_ImageParams& running = g_mic.tasks[1].params;
    MIC_ImageParams& idle = g_mic.tasks[0].params;
    g_mic.tasks[1].command = MIC_CMD_IMAGE;

    struct Case {
        const char* line;
        const char* shown;
        std::function<long()> field;
        long want;
    };
    const Case cases[] = {
        {"image parm mediaindex 511", "New override value for 'Media Index' = 511\n",
         [&] { return long(running.MediaIndex); }, 255},
        {"image parm mediathickness 65537", "New override value for 'Media Thickness' = 65537\n",
         [&] { return long(running.MediaThickness); }, 1},
        {"image parm mscanshift -20", "New override value for 'Mscan Shift' = -20\n",
         [&] { return long(running.MscanShift); }, -20},
        {"image parm plateid 7", "New override value for 'Plate ID' = 7\n",
         [&] { return long(running.plate_id); }, 7},
        {"image parm noplot 1", "New override value for 'No Plot Flag' = 1\n",
         [&] { return long(running.NoPlot); }, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Type(c.line), std::string(c.shown) + kDone) << c.line;
        EXPECT_EQ(c.field(), c.want) << c.line;
    }
    EXPECT_EQ(idle.NoPlot, 0); // idle tasks get them at their start
    EXPECT_EQ(Type("image parm mscanshift"), "Override value for 'Mscan Shift' = -20\n" + kDone);
    Contains(Type("image parm"), "Media Thickness     65537\nMedia Index         511\n"
                                 "Mscan Shift         -20\nPlate ID            7\n");

    EXPECT_EQ(Type("image parm noplot default"),
              "Override value removed for 'No Plot Flag'\n" + kDone);
    EXPECT_EQ(running.NoPlot, 1);
    EXPECT_EQ(Type("image parm noplot default"), "No override value for 'No Plot Flag'\n" + kDone);
    EXPECT_EQ(Type("image parm noplot"), "No override value for 'No Plot Flag'\n" + kDone);
    Contains(Type("image parm bogus 3"),
             "No override value for 'Unknown'\n*** Command Failed: 38207");

    // The start applies them before its checks: the plate id override is seen by a refused
    // start too.
    Type("image parm mediatype 9");
    Type("image parm medialengthmscan 1000");
    g_mic.flush_complete = 1;
    MIC_ImageStatus status{};
    firmware_test::InTask([&] { NU_Create_Semaphore(&status.semaphore, "TSTIMG", 1, NU_FIFO); });
    EXPECT_EQ(InTask([&] {
                  return MIC_ImageStart(
                      0, [](u8, MsgRecord*) {}, &status);
              }),
              MIC_ERR_PARAM_MISSING);
    EXPECT_EQ(idle.MediaType, 9);
    EXPECT_EQ(idle.MediaLengthMscan, 1000u);
    EXPECT_EQ(idle.plate_id, 7);
}

TEST(MicConsoleStats, CountsShowAndClear) {
    Boot();
    firmware_test::InTask([] {
        for (u32 kind : {MIC_STATS_SUCCESS, MIC_STATS_SUCCESS, MIC_STATS_ERROR, MIC_STATS_CANCELLED,
                         MIC_STATS_TEST, MIC_STATS_FALSE_EDGE, MIC_STATS_FAILED_EDGE, 9u})
            MICUTIL_ImageStatsUpdate(kind);
    });
    EXPECT_EQ(Stat(MIC_KEY_ERROR), 2u); // an unknown kind counts as an error
    EXPECT_EQ(Type("image stats"), "Image Statistics\n================\n"
                                   "Successful          = 2\n"
                                   "Cancelled           = 1\n"
                                   "Errors              = 2\n"
                                   "Test Plots          = 1\n"
                                   "False Edges         = 1\n"
                                   "Failed Edge Detects = 1\n\n" +
                                       kDone);
    EXPECT_EQ(Type("image stats clear"), kDone);
    for (u16 key = MIC_KEY_SUCCESS; key <= MIC_KEY_FAILED_EDGE; ++key)
        EXPECT_EQ(Stat(key), 0u) << key;
    Contains(Type("image stats"), "Successful          = 0\nCancelled           = 0\n");
}

// Task ids and group indexes out of range end the command with their text and code; a start on
// a running task is refused and leaves the task as it was.
TEST(MicConsoleTasks, RangeChecksAndABusyStart) {
    Boot();
    struct Case {
        const char* line;
        const char* text;
        const char* code;
    };
    const Case cases[] = {
        {"image 2", "Image task identifier out of range\n", "Failed: 38215"},
        {"image start 2", "Image task identifier out of range\n", "Failed: 38215"},
        {"image params 5", "Image task identifier out of range\n", "Failed: 38215"},
        {"image update 2", "Image task identifier out of range\n", "Failed: 38215"},
        {"image cancel 2", "Image task identifier out of range\n", "Failed: 38215"},
        {"image end 2", "Image task identifier out of range\n", "Failed: 38215"},
        {"group start 1 1 1", "Group index out of range\n", "Failed: 38229"},
        {"group end 1", "Group index out of range\n", "Failed: 38229"},
    };
    for (const Case& c : cases) {
        const std::string out = Type(c.line);
        Contains(out, c.text);
        Contains(out, c.code);
    }

    EXPECT_EQ(Type("image 1"), kDone);
    Contains(Type("image"), "Current monitor task ID    = 1\n");
    g_mic.tasks[1].command = MIC_CMD_IMAGE;
    g_mic.tasks[1].params.ScanLines = 77;
    Contains(Type("image start"), "*** Command Failed: 38204");
    EXPECT_EQ(g_mic.tasks[1].params.ScanLines, 77u);
    EXPECT_EQ(g_mic.tasks[1].reserved, 0);
    Contains(Type("image params"), "ScanLines         = 77\n");
}

// "group start" reserves a task per image; the second image's plate id defaults to the first's.
// A start the group refuses frees the tasks it reserved.
TEST(MicConsoleGroups, GroupStartReservesAndFreesItsTasks) {
    Boot();
    Contains(Type("group start 0 1 5 2"),
             "(Group index=0) Group is being imaged simultaneously\n" + kDone);
    const MIC_GroupParams& g = g_mic.groups[0];
    ASSERT_EQ(g.images, 2);
    EXPECT_EQ(g.entries[0].head_id, 1);
    EXPECT_EQ(g.entries[0].plate_id, 5);
    EXPECT_EQ(g.entries[1].head_id, 2);
    EXPECT_EQ(g.entries[1].plate_id, 5);
    EXPECT_EQ(g.simultaneous, 1);
    const std::string shown = Type("group");
    Contains(shown, "Group 0 Status\nNumber of images           = 2\n"
                    "Loading task               = 0\nUnloading task             = unknown\n");
    Contains(shown, "Images are to be plotted simultaneously\n");
    Contains(shown, "Image [1] plate id          = 5\nImage [1] done              = false\n");

    Contains(Type("group end 0"), "(Group index=0) Image 2 of 2 is done (Index=1)\n" + kDone);
    EXPECT_EQ(g_mic.tasks[0].reserved + g_mic.tasks[1].reserved, 0);
    Contains(Type("group"), "Group 0 Status\nNot used\n");

    // A busy second task: the group refuses the start; the first reservation is undone, the busy
    // task cannot be freed and says so.
    g_mic.tasks[1].command = MIC_CMD_IMAGE;
    const std::string refused = Type("group start 0 1 1 1 3");
    Contains(refused, "Could not free task 1 during <group start> failure\n");
    Contains(refused, "*** Command Failed: 38204");
    EXPECT_EQ(g.images, 0);
    EXPECT_EQ(g_mic.tasks[0].reserved, 0);
}

// One image per group on the default product: a second head id is refused.
TEST(MicConsoleGroups, OneImagePerGroupRefusesASecondHead) {
    firmware_test::Boot();
    firmware_test::Advance(2);
    firmware_test::ConsoleTake();
    Contains(Type("group start 0 1 1 2"), "Image index out of range - too many images\n");
    EXPECT_EQ(g_mic.groups[0].images, 0);
    EXPECT_EQ(g_mic.tasks[0].reserved, 0);
}

// Types the line, then lets the firmware run until `text` has been printed `times` times since
// the line (a command that completes from the MIC callback), or until `limit` ticks have passed.
std::string TypeUntil(const std::string& line, const std::string& text, int times = 1,
                      UNSIGNED limit = 6000) {
    std::string shown = Type(line);
    auto count = [&] {
        int n = 0;
        for (std::size_t at = shown.find(text); at != std::string::npos;
             at = shown.find(text, at + 1))
            ++n;
        return n;
    };
    for (UNSIGNED waited = 0; count() < times && waited < limit; waited += 20) {
        firmware_test::Advance(20);
        shown += firmware_test::ConsoleTake();
    }
    return shown;
}

// The console runs a flush and an image on the default machine against the real scheduler and
// plot engine: "image flush" and "image start" stay open until the MIC callback completes them.
TEST(MicConsoleJob, FlushAndImageRunOnTheDefaultMachine) {
    firmware_test::Boot();
    firmware_test::Advance(2);
    firmware_test::ConsoleTake();
    Contains(Type("image flush"), "Error: Access denied.");
    Type("access dev");

    const std::string flush = TypeUntil("image flush", kDone);
    Contains(flush, "Flush being started\n");
    Contains(flush, kDone);
    Contains(Type("image"), "Flush complete             = False\n\nFlush 0\n=============\n"
                            "   Events                     = Waiting for Flush End\n" +
                                kDone);
    Contains(Type("image flush end"), "Flush ended\n" + kDone);

    Type("image parm mediatype 9");
    Type("image parm medialengthsscan 700000");
    Type("image parm mediathickness 200");
    const std::string start = Type("image start 0 560000", 100);
    Contains(start, "(Index=0) Starting image\n");
    EXPECT_EQ(start.find(kDone), std::string::npos) << start;
    const std::string running = Type("image");
    Contains(running, "Flush complete             = True\n\nImage 0 [");
    Contains(running, "   State                      = Plot (reserved)\n");
    Contains(running, "   Image Status               = 0x30h\n"
                      "   Image GUI Status           = 0x170h\n");
    Contains(running, "   Rescheduled                = False\n\n" + kDone);
    EXPECT_EQ(g_mic.tasks[0].params.MediaLengthMscan, 560000u);

    // The update's own completion, then the start's when the image is complete.
    const std::string update = TypeUntil("image update 0 loaded dataready", kDone, 2);
    EXPECT_NE(update.find(kDone, update.find(kDone) + 1), std::string::npos) << update;
    EXPECT_EQ(g_mic.tasks[0].image_status->status, MIC_IMAGE_IMAGE_COMPLETE);
    Contains(Type("image"), "No active images or flush!!\nImage 0\n=============\n"
                            "   Events                     = Waiting for End\n" +
                                kDone);
    Contains(Type("image end"), "(Index=0) Ending image\n" + kDone);
    Contains(Type("image stats"), "Successful          = 0\nCancelled           = 0\n"
                                  "Errors              = 0\nTest Plots          = 1\n");
    EXPECT_EQ(Type("group"), "Master Head ID: 1\n\nGroup 0 Status\nNot used\n\n" + kDone);
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A second console flush takes the running one over: the first command ends as aborted at once,
// the second completes when the flush does. An image started on another task than the current
// console task completes that command too.
TEST(MicConsoleJob, AHijackedFlushEndsItsFirstCommandAndImagesCompleteByTask) {
    Boot();
    Type("access dev");
    std::string flush = Type("image flush", 1);
    flush += TypeUntil("image flush", kDone);
    EXPECT_EQ(Count(flush, "*** Command Failed: 38220\n"), 1) << flush;
    EXPECT_EQ(Count(flush, kDone), 1) << flush;
    Contains(flush, "hijacked by new flush");
    EXPECT_EQ(Count(Type("image", 200), "Command"), 1); // nothing completes later
    Contains(Type("image flush end"), kDone);

    Type("image parm mediatype 9");
    Type("image parm medialengthsscan 700000");
    Type("image parm mediathickness 200");
    EXPECT_EQ(Count(Type("image start 1 560000", 100), "Command"), 0);
    EXPECT_EQ(Count(TypeUntil("image update 1 loaded dataready", kDone, 2), kDone), 2);
    Contains(Type("image end 1"), "(Index=1) Ending image\n" + kDone);
}

// An image that fails completes its console command with the error; the cancel that ends it
// completes nothing more, and the image counts as an error.
TEST(MicConsoleJob, AFailingImageCompletesItsCommandWithTheError) {
    Boot();
    mic_fakes::Peers peers;
    Type("access dev");
    Contains(TypeUntil("image flush", kDone), kDone);
    Contains(Type("image flush end"), kDone);
    peers.Mode(mic_fakes::Kind::Load, mic_fakes::Answer::Error, 38321);
    Type("image parm mediatype 9");
    Type("image parm medialengthsscan 700000");
    Type("image parm mediathickness 200");
    const std::string start = TypeUntil("image start 0 560000", "*** Command");
    Contains(start, "*** Command Failed: 38321\n");
    EXPECT_EQ(Count(start, "*** Command"), 1) << start;
    EXPECT_EQ(Count(TypeUntil("image cancel", kDone, 2, 200), "*** Command"), 1);
    EXPECT_EQ(g_mic.tasks[0].image_status->status, MIC_IMAGE_IMAGE_COMPLETE);
    Contains(Type("image end"), kDone);
    Contains(Type("image stats"), "Successful          = 0\nCancelled           = 0\n"
                                  "Errors              = 1\n");
}

// A group run from the console: its block heads its images in the status display, with the
// group's media flags in place of the images' own.
TEST(MicConsoleJob, TheStatusShowsAGroupAheadOfItsImages) {
    Boot();
    mic_fakes::Peers peers;
    peers.Mode(mic_fakes::Kind::Plot, mic_fakes::Answer::Hold);
    Type("access dev");
    Contains(TypeUntil("image flush", kDone), kDone);
    Contains(Type("image flush end"), kDone);
    Contains(Type("group start 0 1 1 2 2"), kDone);
    Type("image parm mediatype 9");
    Type("image parm medialengthsscan 700000");
    Type("image parm mediathickness 200");
    EXPECT_EQ(Count(Type("image start 0 560000"), "*** Command"), 0);
    EXPECT_EQ(Count(Type("image start 1 560000"), "*** Command"), 0);
    const std::string shown = Type("image");
    Contains(shown, "Group 0\n====================\nNumber of images           = 2\n"
                    "Loading task               = 0\n");
    Contains(shown, "Images are to be plotted simultaneously\n\nLoaded (G)                 = 1\n");
    const std::size_t group = shown.find("Group 0\n");
    const std::size_t first = shown.find("Image 0 [");
    const std::size_t second = shown.find("Image 1 [");
    ASSERT_NE(second, std::string::npos) << shown;
    EXPECT_LT(group, first);
    EXPECT_LT(first, second);
    EXPECT_EQ(Count(shown, "Group 0\n"), 1);
    EXPECT_EQ(Count(shown, "   Loaded "), 0) << shown; // group images show no own plate flags
    EXPECT_EQ(Count(shown, "   State                      = Plot (reserved)\n"), 2);
}

} // namespace
