// The kernel copies the bytes (process_vm_readv / process_vm_writev on this very process), so
// a bad address gives an error status rather than a signal, and a write to a read-only page
// is refused rather than forced.
#include "host/memory.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Moves the whole range in as many calls as it takes; false at the first call that fails or
// makes no progress.
template <class Call> bool MemoryCopy(uword address, void* local, std::size_t n, Call call) {
    auto* bytes = static_cast<u8*>(local);
    if (n == 0)
        return true;
    if (address + (n - 1) < address)
        return false; // the range wraps past the end of the address space
    while (n > 0) {
        iovec mine{bytes, n};
        iovec theirs{reinterpret_cast<void*>(address), n};
        const ssize_t done = call(&mine, &theirs);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        address += static_cast<uword>(done);
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

} // namespace

bool HOST_MemoryRead(uword address, void* buffer, std::size_t n) {
    return MemoryCopy(address, buffer, n, [](iovec* mine, iovec* theirs) {
        return process_vm_readv(getpid(), mine, 1, theirs, 1, 0);
    });
}

bool HOST_MemoryWrite(uword address, const void* buffer, std::size_t n) {
    return MemoryCopy(address, const_cast<void*>(buffer), n, [](iovec* mine, iovec* theirs) {
        return process_vm_writev(getpid(), mine, 1, theirs, 1, 0);
    });
}
