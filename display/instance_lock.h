// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "display/display.h"

namespace marivell {

// One holder per user for each `place` (a role on a display): a lock on a
// file in the user's runtime folder, which the kernel lets go when the
// process ends however it ends, so it can never go stale.
class InstanceLock {
public:
    // Takes the place, or throws AlreadyRunning (naming the place) when
    // another process holds it. Where no private folder can be had for the lock file (a runtime
    // folder that is not ours, a file system without locks), the run goes
    // on unlimited: a second saver is a lesser harm than none.
    explicit InstanceLock(const std::string& place);
    ~InstanceLock();
    InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Whether the place is held by this object (false when it runs unlimited).
    bool held() const { return fd_ >= 0; }

    // The file name for `place`: anything but letters, digits, '.', '-' and
    // '_' becomes '_', so that a display name such as ":0" or a path to a
    // socket makes one plain file name.
    static std::string file_name(const std::string& place);

private:
    int fd_ = -1;
};

}  // namespace marivell
