// SPDX-License-Identifier: MIT
#include "app/output_line.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace marivell {

namespace {
// How often a writer held up by a full output looks whether to give up.
constexpr int CANCEL_POLL_MS = 50;
}  // namespace

int write_line(const std::string& text, const std::function<bool()>& cancelled)
{
    const std::string line = text + '\n';
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        if (cancelled) {
            // Write only once the output has room, so that the write cannot
            // block; a closed or broken output is left to the write to report.
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            const int ready = ::poll(&out, 1, CANCEL_POLL_MS);
            if (ready < 0 && errno != EINTR) return errno;
            if (ready <= 0) {
                if (cancelled()) return ECANCELED;
                continue;
            }
        }
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace marivell
