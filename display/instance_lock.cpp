// SPDX-License-Identifier: MIT
#include "display/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace marivell {

namespace {

constexpr const char* LOCK_PREFIX = "marivell-";
constexpr const char* LOCK_SUFFIX = ".lock";

// The folder the lock files live in, opened; -1 when none is fit for it.
// XDG_RUNTIME_DIR is the user's own by definition. Without it, a folder of
// ours in /tmp, made private: one that another user made or planted as a
// link there is never used.
int open_lock_folder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') return open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string dir = "/tmp/marivell-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string InstanceLock::file_name(const std::string& place)
{
    std::string name = LOCK_PREFIX;
    for (const char c : place) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        name += plain ? c : '_';
    }
    return name + LOCK_SUFFIX;
}

InstanceLock::InstanceLock(const std::string& place)
{
    const int dir = open_lock_folder();
    if (dir < 0) return;
    const int fd = openat(dir, file_name(place).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    close(dir);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd);
        return;
    }
    int rc;
    do rc = flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        fd_ = fd;
        return;
    }
    const int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) throw AlreadyRunning(place);
}

InstanceLock::~InstanceLock()
{
    if (fd_ >= 0) close(fd_);
}

}  // namespace marivell
