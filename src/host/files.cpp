// Host files: whole-file load and crash-safe whole-file save.
#include "host/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

thread_local std::string t_error;

int Fail(int status, const std::string& file, const char* reason) {
    t_error = file + ": " + reason;
    return status;
}

int FailErrno(int status, const std::string& file) {
    return Fail(status, file, std::strerror(errno));
}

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

int LoadFrom(int fd, const char* path, std::vector<u8>& data) {
    u8 buf[16384];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            FailErrno(HOST_FILE_READ_ERROR, path);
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

} // namespace

int HOST_FileLoad(const char* path, std::vector<u8>& data) {
    data.clear();
    if (!path)
        return HOST_FILE_READ_ERROR;
    const int fd = OpenRetry(path, O_RDONLY);
    if (fd < 0)
        return FailErrno(errno == ENOENT ? HOST_FILE_MISSING : HOST_FILE_READ_ERROR, path);
    return LoadFrom(fd, path, data);
}

int HOST_FileLoadForUpdate(const char* path, std::vector<u8>& data) {
    data.clear();
    if (!path)
        return HOST_FILE_READ_ERROR;
    // Non-blocking, so that a FIFO planted at the path cannot hang the open.
    const int fd = OpenRetry(path, O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return FailErrno(HOST_FILE_MISSING, path);
        // Anything else, a directory at the path included, cannot be replaced.
        return FailErrno(HOST_FILE_NOT_WRITABLE, path);
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Fail(HOST_FILE_READ_ERROR, path, "not a regular file");
    }
    return LoadFrom(fd, path, data);
}

namespace {

// Writes target through its temporary file; the new file takes the mode and owner of model
// when given.
int SaveLike(const std::string& target, const void* data, std::size_t size,
             const struct stat* model) {
    const std::string temp = target + ".tmp";
    // Only a temporary file we left ourselves (a crash between create and rename) is removed.
    struct stat stale;
    if (lstat(temp.c_str(), &stale) == 0) {
        if (!S_ISREG(stale.st_mode) || stale.st_uid != geteuid() || stale.st_nlink != 1)
            return Fail(HOST_FILE_WRITE_ERROR, temp,
                        "something else is at the temporary file's path; not written");
        if (unlink(temp.c_str()) != 0 && errno != ENOENT)
            return FailErrno(HOST_FILE_WRITE_ERROR, temp);
    }
    // Exclusive and without following links: whatever appears at the path meanwhile is refused.
    const int fd = OpenRetry(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd < 0)
        return FailErrno(HOST_FILE_WRITE_ERROR, temp);
    bool ok = true;
    if (model) {
        // Owner first: a change of owner may clear the set-id bits the mode then restores.
        if (model->st_uid != geteuid() || model->st_gid != getegid())
            (void)!fchown(fd, model->st_uid, model->st_gid);
        ok = fchmod(fd, model->st_mode & 07777) == 0;
        if (!ok)
            FailErrno(HOST_FILE_WRITE_ERROR, temp);
    }
    if (ok && !(ok = WriteAll(fd, static_cast<const u8*>(data), size)))
        FailErrno(HOST_FILE_WRITE_ERROR, temp);
    if (ok && !(ok = fsync(fd) == 0))
        FailErrno(HOST_FILE_WRITE_ERROR, temp);
    if (close(fd) != 0 && ok) {
        ok = false;
        FailErrno(HOST_FILE_WRITE_ERROR, temp);
    }
    if (ok && !(ok = std::rename(temp.c_str(), target.c_str()) == 0))
        FailErrno(HOST_FILE_WRITE_ERROR, target);
    if (!ok) {
        unlink(temp.c_str());
        return HOST_FILE_WRITE_ERROR;
    }
    SyncDirectoryOf(target);
    return HOST_FILE_OK;
}

} // namespace

int HOST_FileSave(const char* path, const void* data, std::size_t size) {
    if (!path || (!data && size > 0))
        return Fail(HOST_FILE_WRITE_ERROR, path ? path : "", "nothing to write");
    const std::string target = path;
    // The file being replaced: its mode and owner carry over, and one the process may not
    // write is left alone.
    struct stat old;
    const bool replacing = lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (replacing) {
        const int fd = OpenRetry(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            return FailErrno(HOST_FILE_NOT_WRITABLE, target);
        close(fd);
    }
    return SaveLike(target, data, size, replacing ? &old : nullptr);
}

int HOST_FileSaveNumbered(const char* path, const char* suffix, const void* data, std::size_t size,
                          unsigned keep, std::string* name) {
    if (!path || !suffix)
        return Fail(HOST_FILE_WRITE_ERROR, "", "no file name");
    const std::string whole = path;
    const std::size_t slash = whole.rfind('/');
    const std::string dir =
        slash == std::string::npos ? std::string(".") : whole.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? whole : whole.substr(slash + 1);
    const std::string prefix = base + ".";
    const std::string tail = suffix;

    // The numbers of the copies present: "<base>.<digits><suffix>".
    std::vector<unsigned long> numbers;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(d)) {
            const std::string n = entry->d_name;
            if (n.size() <= prefix.size() + tail.size() ||
                n.compare(0, prefix.size(), prefix) != 0 ||
                n.compare(n.size() - tail.size(), tail.size(), tail) != 0)
                continue;
            const std::string digits =
                n.substr(prefix.size(), n.size() - prefix.size() - tail.size());
            if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
                continue;
            numbers.push_back(std::strtoul(digits.c_str(), nullptr, 10));
        }
        closedir(d);
    }
    std::sort(numbers.begin(), numbers.end());
    const unsigned long next = numbers.empty() ? 1 : numbers.back() + 1;
    const std::string copy = whole + "." + std::to_string(next) + tail;
    if (name)
        *name = copy;
    // A copy is as private as the file it was taken from.
    struct stat original;
    const bool model = lstat(path, &original) == 0 && S_ISREG(original.st_mode);
    const int status = SaveLike(copy, data, size, model ? &original : nullptr);
    if (status != HOST_FILE_OK)
        return status;
    numbers.push_back(next);
    const std::size_t excess = numbers.size() > keep ? numbers.size() - keep : 0;
    for (std::size_t i = 0; i < excess; ++i)
        unlink((whole + "." + std::to_string(numbers[i]) + tail).c_str());
    return HOST_FILE_OK;
}

const char* HOST_FileError() {
    return t_error.c_str();
}
