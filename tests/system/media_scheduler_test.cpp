// The record of the plate on the drum is kept in the parameter group "mds"
// across a restart of the firmware in the same working directory, the engine
// still knows the plate is on the drum, and a
// main-scan length in mm that disagrees with its micron key wins at start.

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "support/firmware_process.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kDone = "*** Command Complete";

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Types a line, waits for its completion and returns what the firmware
// printed from then on. A request command completes when the scheduler has
// answered it.
std::string Line(firmware_process::Process& fw, const std::string& line) {
    const std::size_t before = fw.Output().size();
    const std::size_t done = Count(fw.Output(), kDone);
    fw.Type(line + "\r");
    fw.WaitFor(kDone, 30s, done + 1);
    return fw.Output().substr(before);
}

void Stop(firmware_process::Process& fw) {
    fw.Signal(SIGINT);
    int status = 0;
    EXPECT_TRUE(fw.WaitExit(&status));
}

TEST(MediaScheduler, TheDrumRecordIsKeptAcrossARestart) {
    const std::filesystem::path dir = testsupport::ScratchDir("ctpfw-scheduler");
    ASSERT_FALSE(dir.empty());
    {
        firmware_process::Process fw(firmware_process::Input::Pipe, {}, dir);
        ASSERT_TRUE(fw.Started());
        const std::string load = Line(fw, "load");
        EXPECT_NE(load.find("Load command queued\n"), std::string::npos) << load;
        const std::string loaded = Line(fw, "loaded");
        EXPECT_NE(loaded.find("Drum is LOADED\n"), std::string::npos) << loaded;
        EXPECT_NE(loaded.find("Media Instance: 32769\n"), std::string::npos) << loaded;
        const std::string set = Line(fw, "prm mds LastMainScan 700");
        EXPECT_NE(set.find("changed from 660 to 700"), std::string::npos) << set;
        Stop(fw);
    }
    {
        firmware_process::Process fw(firmware_process::Input::Pipe, {}, dir);
        ASSERT_TRUE(fw.Started());
        const std::string shown = Line(fw, "prm mds");
        EXPECT_NE(shown.find("LastMediaInstance[1] 32769 "), std::string::npos) << shown;
        EXPECT_NE(shown.find("LastMediaType[1] 9 "), std::string::npos) << shown;
        EXPECT_NE(shown.find("LastMainScanUm[1] 700.000 "), std::string::npos) << shown;
        // The engine still knows the plate is on the drum.
        const std::string loaded = Line(fw, "loaded");
        EXPECT_NE(loaded.find("Drum is LOADED\n"), std::string::npos) << loaded;
        EXPECT_NE(loaded.find("Media Instance: 32769\n"), std::string::npos) << loaded;
        const std::string unload = Line(fw, "unload");
        EXPECT_EQ(unload.find("rror"), std::string::npos) << unload;
        EXPECT_NE(Line(fw, "loaded").find("Drum is NOT LOADED\n"), std::string::npos);
        Stop(fw);
    }
    fs::remove_all(dir);
}

} // namespace
