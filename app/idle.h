// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace marivell {

// Stays in the background while the user works, waiting on the desktop's
// own idle sign, and each time the session has been idle for `ms`
// milliseconds runs the full-screen saver (this program with `saver_args`)
// as a child process until it ends by its exit rules. Ends when the desktop
// goes away (an exception carrying one line) or by SIGTERM or SIGINT, of
// which the process dies after the saver it started has ended.
int run_idle(unsigned ms, const std::vector<std::string>& saver_args);

}  // namespace marivell
