// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

namespace marivell {

// Writes `text` and a newline to standard output at once, unbuffered, so
// that a line announced is a line delivered. Returns 0, or the errno of the
// failed write (a full disk, a closed terminal). While standard output
// cannot take the line (a full pipe, a terminal stopped with Ctrl-S),
// `cancelled`, if given, is asked now and then; when it says yes the line
// is given up and ECANCELED returned.
int write_line(const std::string& text, const std::function<bool()>& cancelled = {});

}  // namespace marivell
