// Scratch folders for tests: in memory when the host has a RAM file system, else in the
// temporary folder. The firmware syncs every storage flush to disk; on a busy disk those syncs
// cost far more than the test's own work, and a RAM file system keeps the code path while making
// them free.
#pragma once

#include <filesystem>
#include <string_view>

namespace testsupport {

// A new empty folder named <stem>-XXXXXX. All of a test program's folders lie in one folder of
// its own, made as the program starts and removed with everything in it when the program ends,
// so the folders of a forked child (a death test, a first boot) go with it.
// Empty if it could not be made.
std::filesystem::path ScratchDir(std::string_view stem);

} // namespace testsupport
