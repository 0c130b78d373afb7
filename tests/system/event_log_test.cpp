// The real firmware keeps its event log across a restart (a new process in
// the same working directory), and a kill while the log's file is written
// leaves a log that the next start reads whole.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/firmware_process.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kFile[] = "UTLLOG.BIN";
constexpr std::uintmax_t kFileBytes = 4864 + 32;
const std::string kDone = "*** Command Complete";

fs::path NewDirectory() {
    const fs::path dir = testsupport::ScratchDir("ctpfw-eventlog");
    EXPECT_FALSE(dir.empty());
    return dir;
}

// The ids of the MARK entries a listing shows, oldest first.
std::vector<unsigned long> Marks(const std::string& listing) {
    std::vector<unsigned long> ids;
    const std::regex mark("MARK  ID=([0-9]+)");
    for (auto it = std::sregex_iterator(listing.begin(), listing.end(), mark);
         it != std::sregex_iterator(); ++it)
        ids.push_back(std::stoul((*it)[1]));
    return ids;
}

// Starts the firmware in `dir`, lists its event log and ends it.
std::string Listing(const fs::path& dir) {
    firmware_process::Process fw(firmware_process::Input::Pipe, {}, dir);
    fw.Type("access dev\rlog status\rlog disp abs\r");
    EXPECT_TRUE(fw.WaitFor(kDone, 30s, 3)) << fw.Output();
    fw.Signal(SIGINT);
    int status = 0;
    EXPECT_TRUE(fw.WaitExit(&status));
    return fw.Output();
}

TEST(EventLog, EntriesAndLabelsOutliveAResetAndANewStart) {
    const fs::path dir = NewDirectory();
    {
        firmware_process::Process fw(firmware_process::Input::Pipe, {}, dir);
        fw.Type("access dev\rlog start\rlog mark 7\rlog mark 8\rlog source disable all\r");
        ASSERT_TRUE(fw.WaitFor(kDone, 30s, 5)) << fw.Output();
        fw.Type("reset\r");
        int status = 0;
        ASSERT_TRUE(fw.WaitExit(&status)) << fw.Output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string listed = Listing(dir);
    EXPECT_NE(listed.find("Entries:    3/128\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("User           Log    START EC=0\n"), std::string::npos) << listed;
    EXPECT_EQ(Marks(listed), (std::vector<unsigned long>{7, 8})) << listed;
    fs::remove_all(dir);
}

// Whether a temporary file of the log's rewrite is in `dir`.
bool BeingWritten(const fs::path& dir) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(kFile) && name != kFile)
            return true;
    }
    return false;
}

TEST(EventLog, AKillWhileTheLogIsWrittenLeavesTheOldLogOrTheNew) {
    const fs::path dir = NewDirectory();
    for (unsigned round = 1; round <= 3; ++round) {
        firmware_process::Process fw(firmware_process::Input::Pipe, {}, dir);
        fw.Type("access dev\rlog start\r");
        ASSERT_TRUE(fw.WaitFor(kDone, 30s, 2)) << fw.Output();
        std::string marks;
        for (unsigned i = 1; i <= 30; ++i)
            marks += "log mark " + std::to_string(round * 100 + i) + "\r";
        fw.Type(marks);
        // Kill it the moment the rewrite of the log's file is seen under way
        // (or, should the rewrite never be caught, once the marks are done).
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (!BeingWritten(dir) && std::chrono::steady_clock::now() < limit)
            usleep(100);
        fw.Signal(SIGKILL);
        int status = 0;
        ASSERT_TRUE(fw.WaitExit(&status));
        EXPECT_TRUE(WIFSIGNALED(status)) << status;

        // No file yet (the kill hit the first write) or the whole of one.
        std::error_code missing;
        const std::uintmax_t bytes = fs::file_size(dir / kFile, missing);
        if (!missing) {
            EXPECT_EQ(bytes, kFileBytes);
        }
        // The log the next start finds is whole: the marks of every round in
        // the order typed, each round's a run from its first that may lack
        // only what came after the last complete write.
        const std::string listed = Listing(dir);
        const std::vector<unsigned long> ids = Marks(listed);
        for (std::size_t i = 1; i < ids.size(); ++i) {
            const bool next_in_round = ids[i] == ids[i - 1] + 1;
            const bool first_of_later_round = ids[i] % 100 == 1 && ids[i] > ids[i - 1];
            EXPECT_TRUE(next_in_round || first_of_later_round) << listed;
        }
        if (!ids.empty()) {
            EXPECT_EQ(ids.front() % 100, 1u) << listed;
        }
    }
    fs::remove_all(dir);
}

} // namespace
