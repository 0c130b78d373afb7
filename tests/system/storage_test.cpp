// The firmware started twice in one working directory keeps what the first
// run stored: a record written at the console and the verbose levels. A store
// the firmware may not write leaves it running, the store left as it is.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/firmware_process.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs the firmware in `dir` with the lines typed at its console.
std::string RunFirmware(const fs::path& dir, const std::vector<std::string>& lines) {
    bool clean_exit = false;
    std::string output = firmware_process::RunLines(dir, lines, &clean_exit);
    EXPECT_TRUE(clean_exit) << output;
    return output;
}

TEST(Storage, ASecondStartInTheSameDirectoryKeepsWhatTheFirstStored) {
    const std::filesystem::path dir = testsupport::ScratchDir("ctpfw-storage");
    ASSERT_FALSE(dir.empty());

    const std::string first =
        RunFirmware(dir, {"verbose level srv msg", "access dev", "stg write ram 5001 1 2 3 4 5"});
    EXPECT_NE(first.find("STG \nBBRam Nvs Found: Addr:00000000h Size:16384 bytes VERIFIED OK\n"
                         "Flash Nvs Found: P1:00000000h P2:00004000h Size:16384 bytes "
                         "VERIFIED OK\nFWD "),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("Key 5001 successfully written to nvs.\n*** Command Complete"),
              std::string::npos)
        << first;

    const std::string second =
        RunFirmware(dir, {"access dev", "stg read ram 5001", "verbose", "stg list ram"});
    EXPECT_NE(second.find("\nKey 5001 successfully read from Nvs - Data:\n01 02 03 04 05 \n"
                          "*** Command Complete"),
              std::string::npos)
        << second;
    EXPECT_NE(second.find("MSG   5:service "), std::string::npos) << second;
    EXPECT_NE(second.find(" 4301    68  00040000"), std::string::npos) << second;
    fs::remove_all(dir);
}

// A store's line that names where its file went, said right after the store's status line on the
// console and on the error output.
void ExpectSaidOnConsoleAndErrorOutput(const std::string& output, const std::string& said) {
    EXPECT_NE(output.find("OK\n" + said), std::string::npos) << said << output;
    EXPECT_NE(output.find("[Storage] " + said), std::string::npos) << said << output;
}

std::string RandomBytes(std::mt19937& random, std::size_t count) {
    std::string bytes(count, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A store file of random bytes cannot be repaired: the firmware says on its console and on its
// error output under which name the file was set aside, and starts that store afresh; the next
// start finds it in order.
TEST(Storage, AStoreOfRandomBytesIsNamedAsSetAsideAndStartsAfresh) {
    const fs::path dir = testsupport::ScratchDir("ctpfw-storage");
    ASSERT_FALSE(dir.empty());
    std::mt19937 random(75);
    const std::string noise = RandomBytes(random, 32768);
    for (const char* name : {"STGBBRAM.BIN", "STGFLS.BIN"}) {
        std::ofstream(dir / name, std::ios::binary) << noise;
    }

    const std::string first = RunFirmware(dir, {"access"});
    for (const std::string said :
         {"STGBBRAM.BIN could not be repaired: set aside as STGBBRAM.BIN.1.bad; the "
          "battery-backed store starts afresh\n",
          "STGFLS.BIN could not be repaired: set aside as STGFLS.BIN.1.bad; the flash store "
          "starts afresh\n"}) {
        ExpectSaidOnConsoleAndErrorOutput(first, said);
    }
    for (const char* name : {"STGBBRAM.BIN.1.bad", "STGFLS.BIN.1.bad"}) {
        EXPECT_EQ(FileBytes(dir / name), noise) << name;
    }

    const std::string second = RunFirmware(dir, {"access"});
    EXPECT_NE(second.find("BBRam Nvs Found: Addr:00000000h Size:16384 bytes VERIFIED OK\n"
                          "Flash Nvs Found: P1:00000000h P2:00004000h Size:16384 bytes "
                          "VERIFIED OK\n"),
              std::string::npos)
        << second;
    EXPECT_EQ(second.find("set aside"), std::string::npos) << second;
    fs::remove_all(dir);
}

// A store file of the wrong size is kept byte for byte before the firmware rewrites it at its
// size, and the console and the error output say why and under which name: here one repaired
// from a shorter file and one started afresh from a longer one.
TEST(Storage, AStoreOfTheWrongSizeIsKeptAsFoundAndNamed) {
    const fs::path dir = testsupport::ScratchDir("ctpfw-storage");
    ASSERT_FALSE(dir.empty());
    std::mt19937 random(40);
    const std::map<std::string, std::size_t> sizes = {{"STGBBRAM.BIN", 10000},
                                                      {"STGFLS.BIN", 40000}};
    std::map<std::string, std::string> found;
    for (const auto& [name, bytes] : sizes) {
        found[name] = RandomBytes(random, bytes);
        std::ofstream(dir / name, std::ios::binary) << found[name];
    }

    const std::string first = RunFirmware(dir, {"access"});
    for (const std::string said :
         {"\nBBRam Simulation failure: cannot read data from file STGBBRAM.BIN\n"
          "STGBBRAM.BIN: 10000 bytes, a store holds 32768\n",
          "\nFlash Simulation failure: cannot read data from file STGFLS.BIN\n"
          "STGFLS.BIN: 40000 bytes, a store holds 32768\n"}) {
        EXPECT_NE(first.find(said), std::string::npos) << said << first;
    }
    for (const std::string said :
         {"STGBBRAM.BIN was 10000 bytes, not 32768: kept as STGBBRAM.BIN.1.bad; the battery-backed "
          "store was repaired from what it held\n",
          "STGFLS.BIN could not be repaired: set aside as STGFLS.BIN.1.bad; the flash store "
          "starts afresh\n"}) {
        ExpectSaidOnConsoleAndErrorOutput(first, said);
    }
    for (const auto& [name, noise] : found) {
        EXPECT_EQ(FileBytes(dir / (name + ".1.bad")), noise) << name;
        EXPECT_EQ(fs::file_size(dir / name), 32768u) << name;
    }
    fs::remove_all(dir);
}

// The files git would list in `dir` beside what it tracks or ignores, one a line.
std::string UntrackedFiles(const fs::path& dir) {
    const std::string command =
        "git -C '" + dir.string() + "' ls-files --others --exclude-standard 2>&1";
    std::string listed;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            listed += buffer;
        }
        pclose(pipe);
    }
    return listed;
}

// Run from the repository's root (as `make run` does), the firmware leaves nothing that git
// lists as untracked: the repository ignores its stores, a damaged store's copy, the event log,
// the firmware directory, the lock and the console socket, while it runs and after it ends.
TEST(Storage, TheFilesTheFirmwareKeepsAreIgnoredByTheRepository) {
    if (std::system("git --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "git is not installed";
    }
    const fs::path dir = testsupport::ScratchDir("ctpfw-repository");
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(0, std::system(("git init -q '" + dir.string() + "'").c_str()));
    fs::copy_file(fs::absolute(fs::path(__FILE__).parent_path() / ".." / ".." / ".gitignore"),
                  dir / ".gitignore");
    std::mt19937 random(7);
    std::string noise(32768, '\0');
    for (char& c : noise) {
        c = static_cast<char>(random());
    }
    std::ofstream(dir / "STGFLS.BIN", std::ios::binary) << noise;

    firmware_process::Process fw(firmware_process::Input::Pipe, {}, dir);
    ASSERT_TRUE(fw.Started());
    fw.Type("fwd validate\r");
    ASSERT_TRUE(fw.WaitFor("Directory Table is successfully validated")) << fw.Output();
    for (const char* name : {"STGFLS.BIN", "STGFLS.BIN.1.bad", "STGBBRAM.BIN", "FWDrom.txt",
                             "ctpfw.lock", "MCE_WS-ASCII"}) {
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    }
    EXPECT_EQ(".gitignore\n", UntrackedFiles(dir));

    fw.Type("reset\r");
    int status = 0;
    ASSERT_TRUE(fw.WaitExit(&status)) << fw.Output();
    EXPECT_TRUE(fs::exists(dir / "UTLLOG.BIN"));
    EXPECT_EQ(".gitignore\n", UntrackedFiles(dir));
    fs::remove_all(dir);
}

// ---- Stores the firmware may not write -------------------------------------------------------

using firmware_process::User;

constexpr uid_t kNobody = 65534;

// Erased store files of the right sizes, as a first start leaves them.
void ErasedStoresWrite(const fs::path& dir) {
    for (const auto& [name, bytes] : {std::pair{"STGBBRAM.BIN", 32768}, {"STGFLS.BIN", 32768}}) {
        std::ofstream(dir / name, std::ios::binary) << std::string(bytes, '\xFF');
        fs::permissions(dir / name,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
}

struct Unwritable {
    const char* what;
    void (*make)(const fs::path& dir);
    User user;              // whom the firmware runs as: modes do not bind root
    const char* said;       // which store file the firmware names at start-up, and why
    const char* each_write; // what every write the file does not take says: the same reason
    bool media_slots;       // the battery-backed store, which holds the media slots, is refused
    const char* left;       // for a store refused at start-up, what the console and the error
                            // output say of it
};

const Unwritable kUnwritable[] = {
    {"a directory at STGBBRAM.BIN",
     [](const fs::path& d) { fs::create_directory(d / "STGBBRAM.BIN"); }, User::Self,
     "\nBBRam Simulation failure: cannot create file STGBBRAM.BIN\nSTGBBRAM.BIN: Is a directory\n",
     "\nBBRAM Simulation failure: file STGBBRAM.BIN not found\nSTGBBRAM.BIN: Is a directory\n",
     true, "STGBBRAM.BIN is left as it is; the store runs erased and refuses writes\n"},
    {"a directory at STGFLS.BIN", [](const fs::path& d) { fs::create_directory(d / "STGFLS.BIN"); },
     User::Self,
     "\nFlash Simulation failure: cannot create file STGFLS.BIN\nSTGFLS.BIN: Is a directory\n",
     "\nFlash Simulation failure: file STGFLS.BIN not found\nSTGFLS.BIN: Is a directory\n", false,
     "STGFLS.BIN is left as it is; the store runs erased and refuses writes\n"},
    // Neither store can be created, as on a full disk.
    {"directories at both temporary files",
     [](const fs::path& d) {
         fs::create_directory(d / "STGBBRAM.BIN.tmp");
         fs::create_directory(d / "STGFLS.BIN.tmp");
     },
     User::Self,
     "\nBBRam Simulation failure: cannot create file STGBBRAM.BIN\nSTGBBRAM.BIN.tmp: something "
     "else is at the temporary file's path; not written\n",
     "\nBBRAM Simulation failure: file STGBBRAM.BIN not found\nSTGBBRAM.BIN.tmp: something else "
     "is at the temporary file's path; not written\n",
     true, nullptr},
    {"read-only store files", ErasedStoresWrite, User::Unprivileged,
     "\nBBRam Simulation failure: cannot create file STGBBRAM.BIN\nSTGBBRAM.BIN: Permission "
     "denied\n",
     "\nBBRAM Simulation failure: file STGBBRAM.BIN not found\nSTGBBRAM.BIN: Permission denied\n",
     true, "STGBBRAM.BIN is left as it is; the store runs erased and refuses writes\n"},
    {"a read-only working directory",
     [](const fs::path& d) {
         fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
     },
     User::Unprivileged,
     "\nBBRam Simulation failure: cannot create file STGBBRAM.BIN\nSTGBBRAM.BIN.tmp: Permission "
     "denied\n",
     "\nBBRAM Simulation failure: file STGBBRAM.BIN not found\nSTGBBRAM.BIN.tmp: Permission "
     "denied\n",
     true, nullptr},
    // A store of the wrong size is rewritten only once it is kept, which a read-only directory
    // does not allow.
    {"a store of the wrong size in a read-only working directory",
     [](const fs::path& d) {
         std::ofstream(d / "STGBBRAM.BIN", std::ios::binary) << std::string(40000, '\x5A');
         fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
     },
     User::Unprivileged,
     "\nBBRam Simulation failure: cannot read data from file STGBBRAM.BIN\nSTGBBRAM.BIN: 40000 "
     "bytes, a store holds 32768\nSTGBBRAM.BIN cannot be set aside as STGBBRAM.BIN.1.bad: "
     "STGBBRAM.BIN.1.bad.tmp: Permission denied\n",
     "\nBBRAM Simulation failure: file STGBBRAM.BIN not found\nSTGBBRAM.BIN is left as it is; the "
     "store runs erased and refuses writes\n",
     true, "STGBBRAM.BIN is left as it is; the store runs erased and refuses writes\n"},
};

// Each entry of the working directory: its kind, mode and, for a file, its bytes.
std::map<std::string, std::string> Entries(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        std::string& entry = entries[e.path().filename().string()];
        entry = std::to_string(static_cast<unsigned>(fs::symlink_status(e).permissions()));
        if (e.is_directory()) {
            entry += " directory";
        } else {
            std::ifstream in(e.path(), std::ios::binary);
            entry += " " + std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return entries;
}

// A store the firmware may not write is left as it is, its writes fail naming the reason, and
// the firmware still starts: a write refused at start-up is a warning and the value stays in
// memory.
TEST(Storage, EveryWayAStoreMayNotBeWrittenStillReachesThePrompt) {
    for (const Unwritable& u : kUnwritable) {
        SCOPED_TRACE(u.what);
        const std::filesystem::path dir = testsupport::ScratchDir("ctpfw-unwritable");
        ASSERT_FALSE(dir.empty());
        const bool as_nobody = u.user == User::Unprivileged && geteuid() == 0;
        if (as_nobody) {
            ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
        }
        u.make(dir);
        if (as_nobody) {
            for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
                ASSERT_EQ(lchown(e.path().c_str(), kNobody, kNobody), 0);
            }
        }
        const std::map<std::string, std::string> before = Entries(dir);
        {
            firmware_process::Process fw(firmware_process::Input::Pipe, {}, dir, u.user);
            ASSERT_TRUE(fw.Started());
            fw.Type("access dev\r");
            EXPECT_TRUE(fw.WaitFor("Tolvan ZRT>> access dev\n\rAccess level is: developer\n"
                                   "Engineering access is enabled\n*** Command Complete"))
                << fw.Output();
            EXPECT_EQ(fw.Output().find("Firmware Error Detected"), std::string::npos)
                << fw.Output();
            EXPECT_NE(fw.Output().find(u.said), std::string::npos) << fw.Output();
            EXPECT_NE(fw.Output().find(u.each_write), std::string::npos) << fw.Output();
            if (u.left != nullptr) {
                EXPECT_NE(fw.Output().find(u.said + std::string(u.left)), std::string::npos)
                    << fw.Output();
                EXPECT_NE(fw.Output().find("[Storage] " + std::string(u.left)), std::string::npos)
                    << fw.Output();
            }
            if (u.media_slots) {
                EXPECT_NE(fw.Output().find("\n*** Failed to save value of: media[1] MIMID ***\n"),
                          std::string::npos)
                    << fw.Output();
            }
            fw.Signal(SIGINT);
            int status = 0;
            ASSERT_TRUE(fw.WaitExit(&status)) << fw.Output();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << fw.Output();
        }
        // What was there is left as it was.
        const std::map<std::string, std::string> after = Entries(dir);
        for (const auto& [name, entry] : before) {
            EXPECT_TRUE(after.count(name) == 1 && after.at(name) == entry) << name;
        }
        fs::permissions(dir, fs::perms::owner_all);
        fs::remove_all(dir);
    }
}

} // namespace
