// Host files in the process's working directory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/types.h"

inline constexpr int HOST_FILE_OK = 0;
inline constexpr int HOST_FILE_MISSING = -1;      // the file does not exist
inline constexpr int HOST_FILE_READ_ERROR = -2;   // it exists but could not be read
inline constexpr int HOST_FILE_WRITE_ERROR = -3;  // it could not be written; the old file is intact
inline constexpr int HOST_FILE_NOT_WRITABLE = -4; // it exists but may not be opened for writing

// Loads a whole file into data. On failure data is left empty.
int HOST_FileLoad(const char* path, std::vector<u8>& data);

// Loads a whole file that the process will later replace: HOST_FILE_NOT_WRITABLE, with nothing
// loaded, when something exists at the path but cannot be opened for reading and writing (a
// file of another user, a read-only one, a directory).
int HOST_FileLoadForUpdate(const char* path, std::vector<u8>& data);

// Replaces a whole file: writes path + ".tmp", syncs it and renames it over path, so a crash or
// a failure never leaves half a file; on failure the old file stays as it was.
// The temporary file is always created new: a stale one of our own (a regular file of this
// user with no other link) is removed first, and anything else at that path (a link, a file of
// someone else, a directory) makes the save fail. An existing file the process may not write is
// not replaced; a replaced file keeps its mode, and its owner where the process may set it.
int HOST_FileSave(const char* path, const void* data, std::size_t size);

// Saves data as a new numbered copy "<path>.<n><suffix>", n one above the highest number
// present, and then removes the lowest-numbered copies until at most keep are left. The name
// written goes to *name.
int HOST_FileSaveNumbered(const char* path, const char* suffix, const void* data, std::size_t size,
                          unsigned keep, std::string* name);

// Why the last failed load or save of this thread failed: the file and the host's reason.
const char* HOST_FileError();
