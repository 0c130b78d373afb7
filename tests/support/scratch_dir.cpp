#include "support/scratch_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

namespace {

namespace fs = std::filesystem;

fs::path Root() {
    static const fs::path root = [] {
        std::error_code ignored;
        if (fs::is_directory("/dev/shm", ignored) && access("/dev/shm", W_OK | X_OK) == 0)
            return fs::path("/dev/shm");
        return fs::temp_directory_path(ignored);
    }();
    return root;
}

std::vector<fs::path>& Made() {
    static std::vector<fs::path> made;
    return made;
}

void RemoveMade() {
    std::error_code ignored;
    for (const fs::path& dir : Made())
        fs::remove_all(dir, ignored);
}

} // namespace

fs::path ScratchDir(std::string_view stem) {
    std::string pattern = (Root() / stem).string() + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    if (Made().empty())
        std::atexit(RemoveMade);
    Made().emplace_back(pattern);
    return pattern;
}

} // namespace testsupport
