#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/files.h"

namespace {

namespace fs = std::filesystem;

class HostFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ctpfw-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Path(const char* name) const { return (dir / name).string(); }

    fs::path dir;
};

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

    ASSERT_EQ(HOST_FileSave(path.c_str(), nullptr, 0), 0);
    ASSERT_EQ(HOST_FileLoad(path.c_str(), loaded), 0);
    EXPECT_TRUE(loaded.empty());
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::owner_write, fs::perms::owner_write);
}

TEST_F(HostFiles, LoadFailuresLeaveDataEmpty) {
    std::vector<u8> data = Bytes(5, 1);
    EXPECT_EQ(HOST_FileLoad(Path("FWDrom.txt").c_str(), data), HOST_FILE_MISSING);
    EXPECT_TRUE(data.empty());

    data = Bytes(5, 1);
    const int status = HOST_FileLoad(dir.c_str(), data); // a directory cannot be read as a file
    EXPECT_LT(status, 0);
    EXPECT_NE(status, HOST_FILE_MISSING);
    EXPECT_TRUE(data.empty());
}

TEST_F(HostFiles, SaveIntoMissingDirectoryFailsCleanly) {
    const std::string path = Path("nodir/STGBBRAM.BIN");
    const std::vector<u8> data = Bytes(8, 0);
    EXPECT_LT(HOST_FileSave(path.c_str(), data.data(), data.size()), 0);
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

} // namespace
