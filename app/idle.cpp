// SPDX-License-Identifier: MIT
#include "app/idle.h"

#include <poll.h>
#include <signal.h>
// Debian 12's header declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "app/stop_signals.h"
#include "display/display.h"
#include "display/idle_watch.h"

namespace marivell {

namespace {

// How long a saver that was asked to end may take before it is killed.
constexpr int SAVER_STOP_MS = 5000;

// The full-screen saver as a process of its own: while the session is in
// use, this process holds none of its images or buffers. Ending the object
// ends the saver.
class SaverProcess {
public:
    // Starts the program at `program` with `args`; its signal mask is `mask`.
    SaverProcess(const std::string& program, const std::vector<std::string>& args, const sigset_t& mask)
    {
        std::vector<std::string> argv{"marivell"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ < 0) throw std::system_error(errno, std::system_category(), "cannot start the saver");
        if (pid_ == 0) {
            sigprocmask(SIG_SETMASK, &mask, nullptr);
            // A saver never outlives the process that watches for idleness.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(1);
            execv(program.c_str(), raw.data());
            _exit(127);
        }
        done_ = pidfd_open(pid_, 0);
        if (done_ < 0) {
            const int err = errno;
            stop();
            throw std::system_error(err, std::system_category(), "cannot watch the saver");
        }
    }

    ~SaverProcess() { stop(); }
    SaverProcess(const SaverProcess&) = delete;
    SaverProcess& operator=(const SaverProcess&) = delete;

    // Readable once the saver has ended.
    int done_fd() const { return done_; }

    // Asks the saver to end, and waits for it a while before killing it.
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            pollfd p{done_, POLLIN, 0};
            if (done_ < 0 || poll(&p, 1, SAVER_STOP_MS) <= 0) kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (done_ >= 0) close(done_);
        done_ = -1;
    }

private:
    pid_t pid_ = -1;
    int done_ = -1;
};

// Keeps the stop signals blocked outside the one wait of the loop, so that
// one that comes between a check and the wait still cuts the wait short.
class StopsHeld {
public:
    StopsHeld()
    {
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGTERM);
        sigaddset(&stops, SIGINT);
        sigprocmask(SIG_BLOCK, &stops, &before_);
    }
    ~StopsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    StopsHeld(const StopsHeld&) = delete;
    StopsHeld& operator=(const StopsHeld&) = delete;

    // The mask while waiting, which the saver starts with too.
    const sigset_t& open() const { return before_; }

private:
    sigset_t before_;
};

// This program's own file, by its name, so that the saver is called
// marivell in the process list; the kernel's link to it when the file was
// replaced or removed since (a package upgrade).
std::string own_program()
{
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<size_t>(n) >= path.size()) return "/proc/self/exe";
    path.resize(static_cast<size_t>(n));
    if (access(path.c_str(), X_OK) != 0) return "/proc/self/exe";
    return path;
}

}  // namespace

int run_idle(unsigned ms, const std::vector<std::string>& saver_args)
{
    {
        const StopSignals noted({SIGTERM, SIGINT}, Interrupted::cut_short);
        const StopsHeld held;
        const std::unique_ptr<IdleWatch> watch = open_idle_watch(ms);
        const std::string program = own_program();
        std::optional<SaverProcess> saver;
        // One saver per idle period: one that ended at once (another saver
        // already shows) is not started again until the user has been back.
        bool started = false;
        while (!noted_stop_signal()) {
            if (!watch->idle()) {
                started = false;
            } else if (!started && !saver) {
                saver.emplace(program, saver_args, held.open());
                started = true;
            }
            pollfd fds[2] = {watch->prepare(), {saver ? saver->done_fd() : -1, POLLIN, 0}};
            const int n = ppoll(fds, 2, nullptr, &held.open());
            watch->handle(n > 0 ? fds[0].revents : 0);
            if (n > 0 && saver && fds[1].revents) saver.reset();
        }
    }
    die_by(noted_stop_signal());
}

}  // namespace marivell
