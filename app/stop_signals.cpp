// SPDX-License-Identifier: MIT
#include "app/stop_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <system_error>

namespace marivell {

namespace {

// Turns chosen signals into a flag and a readable pipe, so a waiting loop can wind down before
// die_by ends the program. The flag is never reset, so it can still be read after the destructor
// has restored the old actions.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

// The wake-up pipe of the StopSignals that lives, or -1 each.
int wake_pipe[2] = {-1, -1};

extern "C" void note_stop_signal(int sig)
{
    // The write below may change errno under the code that was interrupted.
    const int saved = errno;
    stop_signal.store(sig);
    const char byte = 1;
    // A full pipe is readable already: the byte is not needed then.
    if (wake_pipe[1] >= 0) {
        [[maybe_unused]] const ssize_t n = write(wake_pipe[1], &byte, 1);
    }
    errno = saved;
}

}  // namespace

StopSignals::StopSignals(std::initializer_list<int> signals, Interrupted calls)
{
    // Made before any handler is installed; non-blocking, so that a full pipe cannot hang the
    // handler.
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot make a pipe");
    for (int sig : signals) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = note_stop_signal;
        sa.sa_flags = calls == Interrupted::restart ? SA_RESTART : 0;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, &old);
        kept_.push_back({sig, old});
    }
}

StopSignals::~StopSignals()
{
    // The old actions come back before the pipe closes, so that no later signal writes to a closed
    // descriptor.
    for (const auto& [sig, old] : kept_) sigaction(sig, &old, nullptr);
    close(wake_pipe[0]);
    close(wake_pipe[1]);
    wake_pipe[0] = wake_pipe[1] = -1;
}

int StopSignals::wake_fd() const { return wake_pipe[0]; }

int noted_stop_signal() { return stop_signal.load(); }

void die_by(int sig)
{
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    // While blocked, the signal would only stay pending and raise would return.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
    std::_Exit(128 + sig);  // not reached
}

}  // namespace marivell
