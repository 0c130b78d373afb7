// Scratch folders for tests: in memory when the host has a RAM file system, else in the
// temporary folder. The firmware syncs every storage flush to disk; on a busy disk those syncs
// cost far more than the test's own work, and a RAM file system keeps the code path while making
// them free.
#pragma once

#include <filesystem>
#include <string_view>

namespace testsupport {

// A new empty folder named <stem>-XXXXXX, removed with everything in it when the process ends.
// Empty if it could not be made.
std::filesystem::path ScratchDir(std::string_view stem);

} // namespace testsupport
