// Host files: whole-file load and crash-safe whole-file save.
#include "host/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

int OpenRetry(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do
        fd = open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool WriteAll(int fd, const u8* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

// Makes the rename itself durable. Best effort: the new content is already in place, so a
// failure here is not reported as a failed save.
void SyncDirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "a/b" -> "a", "/b" -> "/", "b" -> "."
    const std::string dir =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    const int fd = OpenRetry(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

} // namespace

int HOST_FileLoad(const char* path, std::vector<u8>& data) {
    data.clear();
    if (!path)
        return HOST_FILE_READ_ERROR;
    const int fd = OpenRetry(path, O_RDONLY);
    if (fd < 0)
        return errno == ENOENT ? HOST_FILE_MISSING : HOST_FILE_READ_ERROR;
    u8 buf[16384];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            data.clear();
            return HOST_FILE_READ_ERROR;
        }
        if (n == 0)
            break;
        data.insert(data.end(), buf, buf + n);
    }
    close(fd);
    return HOST_FILE_OK;
}

int HOST_FileSave(const char* path, const void* data, std::size_t size) {
    if (!path || (!data && size > 0))
        return HOST_FILE_WRITE_ERROR;
    const std::string target = path;
    const std::string temp = target + ".tmp";
    const int fd = OpenRetry(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return HOST_FILE_WRITE_ERROR;
    bool ok = WriteAll(fd, static_cast<const u8*>(data), size);
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return HOST_FILE_WRITE_ERROR;
    }
    SyncDirectoryOf(target);
    return HOST_FILE_OK;
}
