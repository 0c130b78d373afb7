/*
 * Tests the host file layer through its public calls only. Each test gets a fresh scratch
 * directory from the fixture, writes and reads files with HOST_FileSave, HOST_FileLoad,
 * HOST_FileLoadForUpdate and HOST_FileSaveNumbered, and checks status codes, HOST_FileError text,
 * file contents and modes with std::filesystem and stat. The save tests pin down a path + ".tmp"
 * companion file: it must be gone after a success, must not cost the old content on failure, and
 * must be refused when something other than a plain file sits there. Some checks run as an
 * unprivileged child process when the suite runs as root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/files.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own directory and removes it with everything in it afterwards, so no test
// sees another's files.
class HostFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testsupport::ScratchDir("ctpfw-files");
        // Stops the test at once when no directory was made, before any path is built relative to
        // an empty one.
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Path(const char* name) const { return (dir / name).string(); }

    fs::path dir;
};

// A repeatable byte pattern; the u8 cast wraps the sum, so seed 3 gives 3, 10, 17, and with seed 0
// every 256th byte is zero.
std::vector<u8> Bytes(std::size_t n, u8 seed) {
    std::vector<u8> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = u8(seed + i * 7);
    return v;
}

TEST_F(HostFiles, SaveThenLoadRoundTripsAndReplaces) {
    const std::string path = Path("STGFLS.BIN");
    const std::vector<u8> big = Bytes(100000, 0); // binary, with zero bytes, several reads long
    ASSERT_EQ(HOST_FileSave(path.c_str(), big.data(), big.size()), 0);
    std::vector<u8> loaded;
    ASSERT_EQ(HOST_FileLoad(path.c_str(), loaded), 0);
    EXPECT_EQ(loaded, big);

    const std::vector<u8> small = Bytes(10, 3);
    ASSERT_EQ(HOST_FileSave(path.c_str(), small.data(), small.size()), 0);
    ASSERT_EQ(HOST_FileLoad(path.c_str(), loaded), 0);
    EXPECT_EQ(loaded, small) << "a shorter save leaves no old tail";
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    // A null pointer with size 0 must still yield an existing, empty file.
    ASSERT_EQ(HOST_FileSave(path.c_str(), nullptr, 0), 0);
    ASSERT_EQ(HOST_FileLoad(path.c_str(), loaded), 0);
    EXPECT_TRUE(loaded.empty());
    // The replaced file must stay writable by its owner, or the next save could be refused.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::owner_write, fs::perms::owner_write);
}

TEST_F(HostFiles, LoadFailuresLeaveDataEmpty) {
    std::vector<u8> data = Bytes(5, 1);
    // Data starts with 5 bytes, so the test can tell that a failed load clears it rather than
    // leaving it alone.
    EXPECT_EQ(HOST_FileLoad(Path("FWDrom.txt").c_str(), data), HOST_FILE_MISSING);
    EXPECT_TRUE(data.empty());

    data = Bytes(5, 1);
    const int status = HOST_FileLoad(dir.c_str(), data); // a directory cannot be read as a file
    EXPECT_LT(status, 0);
    // The directory case must report a failure code other than the missing-file one.
    EXPECT_NE(status, HOST_FILE_MISSING);
    EXPECT_TRUE(data.empty());
}

TEST_F(HostFiles, SaveIntoMissingDirectoryFailsCleanly) {
    const std::string path = Path("nodir/STGBBRAM.BIN");
    const std::vector<u8> data = Bytes(8, 0);
    EXPECT_LT(HOST_FileSave(path.c_str(), data.data(), data.size()), 0);
    // The failed save must leave no temporary file or other entry anywhere in the scratch
    // directory.
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(HostFiles, FailedSaveKeepsOldContent) {
    const std::string path = Path("STGBBRAM.BIN");
    const std::vector<u8> old_data = Bytes(64, 9);
    ASSERT_EQ(HOST_FileSave(path.c_str(), old_data.data(), old_data.size()), 0);
    ASSERT_TRUE(fs::create_directory(path + ".tmp")); // the temporary file cannot be created

    const std::vector<u8> new_data = Bytes(32, 1);
    EXPECT_LT(HOST_FileSave(path.c_str(), new_data.data(), new_data.size()), 0);
    std::vector<u8> loaded;
    ASSERT_EQ(HOST_FileLoad(path.c_str(), loaded), 0);
    EXPECT_EQ(loaded, old_data);
}

std::vector<u8> Read(const std::string& path) {
    std::vector<u8> data;
    EXPECT_EQ(HOST_FileLoad(path.c_str(), data), HOST_FILE_OK) << path;
    return data;
}

// Whatever is planted at the temporary file's path is neither written through nor replaced:
// the save fails with the path named, and the old file and anything a link points to stay.
TEST_F(HostFiles, ANonTemporaryFileAtTheTemporaryPathIsRefused) {
    // One way to occupy the temporary path: a label for the trace and a function that plants it,
    // given the temporary path and the victim file.
    struct Planted {
        const char* what;
        void (*plant)(const std::string& temp, const std::string& victim);
    };
    // Both links point at the victim, the dangling one at victim + ".new", which does not exist
    // yet; the hard link shares the victim's data.
    static constexpr Planted PLANTED[] = {
        {"symbolic link",
         [](const std::string& t, const std::string& v) { fs::create_symlink(v, t); }},
        {"dangling link",
         [](const std::string& t, const std::string& v) { fs::create_symlink(v + ".new", t); }},
        {"hard link",
         [](const std::string& t, const std::string& v) { fs::create_hard_link(v, t); }},
        {"directory", [](const std::string& t, const std::string&) { fs::create_directory(t); }},
    };
    const std::vector<u8> old_data = Bytes(64, 9);
    const std::vector<u8> victim_data = Bytes(16, 5);
    const std::vector<u8> new_data = Bytes(32, 1);
    for (const Planted& p : PLANTED) {
        SCOPED_TRACE(p.what);
        const std::string path = Path("STGFLS.BIN");
        const std::string temp = path + ".tmp";
        const std::string victim = Path("victim");
        // Both files are made anew each round, since the end of the previous round wiped the
        // directory.
        ASSERT_EQ(HOST_FileSave(path.c_str(), old_data.data(), old_data.size()), 0);
        ASSERT_EQ(HOST_FileSave(victim.c_str(), victim_data.data(), victim_data.size()), 0);
        p.plant(temp, victim);

        EXPECT_EQ(HOST_FileSave(path.c_str(), new_data.data(), new_data.size()),
                  HOST_FILE_WRITE_ERROR);
        EXPECT_EQ(std::string(HOST_FileError()),
                  temp + ": something else is at the temporary file's path; not written");
        EXPECT_EQ(Read(path), old_data);
        EXPECT_EQ(Read(victim), victim_data);
        // A save that followed the dangling link would have created this file.
        EXPECT_FALSE(fs::exists(victim + ".new"));
        EXPECT_TRUE(fs::exists(fs::symlink_status(temp))) << "what was planted stays";
        // Empties the directory so the next planted object meets no leftovers.
        fs::remove_all(dir);
        fs::create_directory(dir);
    }
}

TEST_F(HostFiles, AStaleTemporaryFileOfOurOwnIsReplaced) {
    const std::string path = Path("FWDrom.txt");
    // A plain file at the temporary path is not refused like a link or directory: the save
    // succeeds over it.
    std::ofstream(path + ".tmp") << "left by a crash";
    const std::vector<u8> data = Bytes(40, 2);
    ASSERT_EQ(HOST_FileSave(path.c_str(), data.data(), data.size()), 0);
    EXPECT_EQ(Read(path), data);
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST_F(HostFiles, AReplacedFileKeepsItsMode) {
    for (const mode_t mode : {0600, 0640, 0664, 0604}) {
        SCOPED_TRACE(mode);
        const std::string path = Path("STGBBRAM.BIN");
        const std::vector<u8> data = Bytes(8, u8(mode));
        ASSERT_EQ(HOST_FileSave(path.c_str(), data.data(), data.size()), 0);
        // The mode is set between two saves, so the second save must carry over a mode it did not
        // create.
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        ASSERT_EQ(HOST_FileSave(path.c_str(), data.data(), data.size()), 0);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The 07777 mask drops the file-type bits and keeps the permission, setuid, setgid and
        // sticky bits.
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
}

// Runs body as an unprivileged user when the test runs as root (root may write any mode), in a
// child process so that the test keeps its own identity; the child's exit status is body's.
int AsUser(const fs::path& dir, int (*body)(const std::string& dir)) {
    // A non-root process is already refused by the 0444 mode, so the body runs in place.
    if (geteuid() != 0)
        return body(dir.string());
    // Opens the scratch directory to every user so the child, under uid 65534, can still reach the
    // file.
    fs::permissions(dir, fs::perms::all);
    const pid_t child = fork();
    if (child == 0) {
        // The group changes first, because after setuid the process could no longer change its
        // group; 99 marks that the identity drop failed.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(99);
        _exit(body(dir.string()));
    }
    int status = 0;
    waitpid(child, &status, 0);
    // 98 marks a child ended by a signal rather than by exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

// A file the process may not write is neither replaced nor loaded for update.
TEST_F(HostFiles, AFileTheProcessMayNotWriteIsNotReplaced) {
    const std::string path = Path("STGFLS.BIN");
    const std::vector<u8> old_data = Bytes(64, 9);
    ASSERT_EQ(HOST_FileSave(path.c_str(), old_data.data(), old_data.size()), 0);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(AsUser(dir,
                     [](const std::string& d) {
                         const std::string p = d + "/STGFLS.BIN";
                         const u8 byte = 1;
                         std::vector<u8> data;
                         // Each check has its own exit code, since the child can report only its
                         // exit status.
                         if (HOST_FileSave(p.c_str(), &byte, 1) != HOST_FILE_NOT_WRITABLE)
                             return 1;
                         if (std::string(HOST_FileError()) != p + ": Permission denied")
                             return 2;
                         if (HOST_FileLoadForUpdate(p.c_str(), data) != HOST_FILE_NOT_WRITABLE ||
                             !data.empty())
                             return 3;
                         // Plain loading of the read-only file must still work and give all 64
                         // bytes.
                         if (HOST_FileLoad(p.c_str(), data) != HOST_FILE_OK || data.size() != 64)
                             return 4;
                         return 0;
                     }),
              0);
    EXPECT_EQ(Read(path), old_data);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// A directory at a file's path cannot be loaded for update (it could never be replaced): the
// same answer as for a file the process may not write, with the reason.
TEST_F(HostFiles, ADirectoryAtThePathIsNotWritable) {
    const std::string path = Path("STGBBRAM.BIN");
    ASSERT_TRUE(fs::create_directory(path));
    std::vector<u8> data = Bytes(5, 1);
    EXPECT_EQ(HOST_FileLoadForUpdate(path.c_str(), data), HOST_FILE_NOT_WRITABLE);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(std::string(HOST_FileError()), path + ": Is a directory");
    const u8 byte = 1;
    // Saving over the directory must fail as well and leave the directory in place.
    EXPECT_LT(HOST_FileSave(path.c_str(), &byte, 1), 0);
    EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(HostFiles, NumberedCopiesCountUpKeepTheNewestAndTheOriginalsMode) {
    const std::string path = Path("STGFLS.BIN");
    const u8 original = 0;
    ASSERT_EQ(HOST_FileSave(path.c_str(), &original, 1), 0);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    std::string name;
    for (u8 n = 1; n <= 5; ++n) {
        // Asks for at most 3 copies with suffix ".bad"; the n-th save must be named path.n.bad, so
        // the fourth gives STGFLS.BIN.4.bad.
        ASSERT_EQ(HOST_FileSaveNumbered(path.c_str(), ".bad", &n, 1, 3, &name), 0);
        EXPECT_EQ(name, path + "." + std::to_string(n) + ".bad");
    }
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(fs::exists(path + "." + std::to_string(n) + ".bad"), n >= 3) << n;
    EXPECT_EQ(Read(path + ".5.bad"), std::vector<u8>{5});
    struct stat st;
    ASSERT_EQ(stat((path + ".5.bad").c_str(), &st), 0);
    // The copy takes the 0600 mode of the original it was saved beside.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

} // namespace
