// SPDX-License-Identifier: MIT
#pragma once

#include <signal.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace marivell {

// How a blocking call that a noted signal interrupts carries on.
enum class Interrupted {
    restart,     // the call goes on as if nothing came
    cut_short,   // the call returns at once, so that a waiting loop sees the signal
};

// While it lives, `signals` are noted instead of ending the program at once,
// so that the run can close its display or remove a half-written file first.
// A signal that the caller chose to ignore stays ignored.
//
// The handler only notes the signal and writes one byte to a pipe, whose
// reading end (wake_fd) a loop that waits on other descriptors too, such as
// a compositor's, watches: it turns readable with the first noted signal and
// stays so, since nobody reads it.
class StopSignals {
public:
    StopSignals(std::initializer_list<int> signals, Interrupted calls);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int wake_fd() const;

private:
    std::vector<std::pair<int, struct sigaction>> kept_;
};

// The last signal a StopSignals noted; 0 while none has come.
int noted_stop_signal();

// Ends the program by `sig` with its default action, as an uncaught signal
// would: whoever sent it counts any exit of our own as a crash.
[[noreturn]] void die_by(int sig);

}  // namespace marivell
