// SPDX-License-Identifier: MIT
#include "app/stop_signals.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace marivell {

namespace {

std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void note_stop_signal(int sig) { stop_signal.store(sig); }

}  // namespace

StopSignals::StopSignals(std::initializer_list<int> signals, Interrupted calls)
{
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
    for (const auto& [sig, old] : kept_) sigaction(sig, &old, nullptr);
}

int noted_stop_signal() { return stop_signal.load(); }

void die_by(int sig)
{
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
    std::_Exit(128 + sig);  // not reached
}

}  // namespace marivell
