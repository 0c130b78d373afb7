// Host files in the process's working directory.
#pragma once

#include <cstddef>
#include <vector>

#include "host/types.h"

inline constexpr int HOST_FILE_OK = 0;
inline constexpr int HOST_FILE_MISSING = -1;     // the file does not exist
inline constexpr int HOST_FILE_READ_ERROR = -2;  // it exists but could not be read
inline constexpr int HOST_FILE_WRITE_ERROR = -3; // it could not be written; the old file is intact

// Loads a whole file into data. On failure data is left empty.
int HOST_FileLoad(const char* path, std::vector<u8>& data);

// Replaces a whole file: writes path + ".tmp", syncs it and renames it over path, so a crash or
// a failure never leaves half a file; on failure the old file stays as it was.
int HOST_FileSave(const char* path, const void* data, std::size_t size);
