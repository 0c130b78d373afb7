// Reads and writes of the process's own memory at addresses typed by a person (the memory
// commands of the console): a fault is reported instead of taken.
#pragma once

#include <cstddef>

#include "host/types.h"

// Copies `n` bytes from `address`; false when any byte of the range is unmapped, unreadable or
// faults on access (a device page, a file mapped past its end); the buffer then holds nothing
// to rely on.
bool HOST_MemoryRead(uword address, void* buffer, std::size_t n);
// Copies `n` bytes to `address`, keeping page protections: false when any byte of the range
// cannot be written. A range that fails part-way may be written in part.
bool HOST_MemoryWrite(uword address, const void* buffer, std::size_t n);
