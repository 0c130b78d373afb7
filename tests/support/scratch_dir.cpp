#include "support/scratch_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace testsupport {

namespace {

namespace fs = std::filesystem;

// The program's own folder. Only the process that made it removes it: a forked child that
// ends normally must not take its parent's folders away.
class ProgramFolder {
  public:
    ProgramFolder() {
        std::error_code ignored;
        const bool shm =
            fs::is_directory("/dev/shm", ignored) && access("/dev/shm", W_OK | X_OK) == 0;
        std::string pattern =
            ((shm ? fs::path("/dev/shm") : fs::temp_directory_path(ignored)) / "ctpfw-tests-XXXXXX")
                .string();
        // Others may pass through: a test can run the firmware as an unprivileged user in a
        // folder it gave to that user.
        if (mkdtemp(pattern.data()) != nullptr && chmod(pattern.c_str(), 0711) == 0)
            path_ = pattern;
    }
    ~ProgramFolder() {
        std::error_code ignored;
        if (!path_.empty() && getpid() == owner_)
            fs::remove_all(path_, ignored);
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
    pid_t owner_ = getpid();
};

ProgramFolder& Folder() {
    static ProgramFolder folder;
    return folder;
}

// Made as the program starts, before any test forks.
[[maybe_unused]] const bool g_folder_made = !Folder().path().empty();

} // namespace

fs::path ScratchDir(std::string_view stem) {
    if (Folder().path().empty())
        return {};
    std::string pattern = (Folder().path() / stem).string() + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

} // namespace testsupport
