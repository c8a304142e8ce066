#pragma once

#include <string>

namespace marivell {

// Writes `text` and a newline to standard output at once, unbuffered, so
// that a line announced is a line delivered. Returns 0, or the errno of the
// failed write (a full disk, a closed terminal).
int write_line(const std::string& text);

}  // namespace marivell
