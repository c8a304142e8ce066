#include "app/output_line.h"

#include <unistd.h>

#include <cerrno>

namespace marivell {

int write_line(const std::string& text)
{
    const std::string line = text + '\n';
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace marivell
