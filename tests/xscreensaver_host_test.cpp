// SPDX-License-Identifier: MIT
// The installed program as XScreenSaver's module: Debian's daemon, run as
// an ordinary user (it refuses root) on an X server of the test's own, with
// the installed program in its list of modules.
//
// Skipped where the daemon is not installed, or where no ordinary user can
// be had to run it.

#include "x11_harness.h"

#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace marivell_test;

constexpr int SCREEN_W = 1280, SCREEN_H = 800;
const char* const HOST_USER = "marivell-host";

bool on_path(const std::string& program)
{
    return access(("/usr/bin/" + program).c_str(), X_OK) == 0;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts running processes whose program is `path`.
int processes_of(const std::string& path)
{
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream cmd(entry.path() / "cmdline");
        std::string argv0;
        if (cmd && std::getline(cmd, argv0, '\0') && argv0 == path) ++n;
    }
    return n;
}

class Daemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!on_path("xscreensaver") || !on_path("xscreensaver-command"))
            GTEST_SKIP() << "XScreenSaver is not installed";
        char tmpl[] = "/tmp/marivell-daemon-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir_ = tmpl;
        chmod(dir_.c_str(), 0755);  // the daemon's user reads the installed tree
        const auto installed =
            run_to_end({CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", dir_ + "/prefix"}, environment_with({}));
        ASSERT_TRUE(ran_clean(installed)) << "cmake --install " << describe_status(installed);
        module_ = dir_ + "/prefix/bin/marivell";
        ASSERT_EQ(access(module_.c_str(), X_OK), 0) << module_ << " was not installed";

        // The daemon refuses to run as root: as root, run it as an ordinary
        // user of its own, made here if need be.
        if (getuid() == 0) {
            if (!getpwnam(HOST_USER)) {
                made_user_ = ran_clean(run_to_end({"/usr/sbin/useradd", "--system", "--no-create-home", "--shell",
                                                   "/usr/sbin/nologin", HOST_USER},
                                                  environment_with({})));
            }
            const passwd* pw = getpwnam(HOST_USER);
            if (!pw) GTEST_SKIP() << "no user " << HOST_USER << " could be made to run the daemon";
            as_user_ = {"/usr/sbin/runuser", "-u", HOST_USER, "--"};
            uid_ = pw->pw_uid;
            gid_ = pw->pw_gid;
        }
        home_ = dir_ + "/home";
        mkdir(home_.c_str(), 0755);
        if (getuid() == 0) ASSERT_EQ(chown(home_.c_str(), uid_, gid_), 0);
        ASSERT_NO_FATAL_FAILURE(set_program(module_ + " --root"));
        log_ = dir_ + "/daemon.log";
    }

    // The daemon's one module is `command`.
    void set_program(const std::string& command)
    {
        const std::string path = home_ + "/.xscreensaver";
        std::ofstream(path) << "mode: one\nselected: 0\ntimeout: 0:30:00\nlock: False\n"
                               "splash: False\nfade: False\nunfade: False\n"
                               "programs: "
                            << command << " \\n\n";
        if (getuid() == 0) ASSERT_EQ(chown(path.c_str(), uid_, gid_), 0);
    }

    void TearDown() override
    {
        if (server_) command("-exit");
        daemon_.terminate();
        std::error_code ignore;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignore);
        // A user made for the test goes with it; one that was there before
        // stays. Forced: a helper that the daemon started may linger, ended
        // but unreaped where no init reaps it (a container), and userdel
        // would count it as the user still at work.
        if (made_user_) {
            const auto removed = run_to_end({"/usr/sbin/userdel", "--force", HOST_USER}, environment_with({}));
            EXPECT_TRUE(ran_clean(removed)) << "userdel " << HOST_USER << " " << describe_status(removed);
            EXPECT_EQ(getpwnam(HOST_USER), nullptr) << "the user " << HOST_USER << " made for the test is still there";
        }
    }

    // The daemon on `server`, logging verbosely into log_.
    void start_daemon(XServer& server)
    {
        server_ = &server;
        const int log_fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_NE(log_fd, -1);
        std::vector<std::string> argv = as_user_;
        argv.insert(argv.end(), {"/usr/bin/env", "HOME=" + home_, "DISPLAY=" + server.name(), "xscreensaver",
                                 "-no-splash", "-verbose"});
        const bool started = daemon_.start(argv, environment_with({}), log_fd);
        close(log_fd);
        ASSERT_TRUE(started);
        // It answers commands once it is up.
        const auto t0 = Clock::now();
        while (!command("-time") && seconds_since(t0) < 15) sleep_ms(200);
        ASSERT_TRUE(command("-time")) << "the daemon did not come up:\n" << read_file(log_);
    }

    bool command(const std::string& what)
    {
        std::vector<std::string> argv = as_user_;
        argv.insert(argv.end(), {"/usr/bin/env", "HOME=" + home_, "DISPLAY=" + server_->name(),
                                 "xscreensaver-command", what});
        return ran_clean(run_to_end(argv, environment_with({}), 15));
    }

    // Waits until the daemon's log holds `text`.
    bool log_shows(const std::string& text, double timeout = 15)
    {
        const auto t0 = Clock::now();
        do {
            if (read_file(log_).find(text) != std::string::npos) return true;
            sleep_ms(100);
        } while (seconds_since(t0) < timeout);
        return false;
    }

    void expect_no_window_of_its_own()
    {
        for (Window w : top_level_windows(server_->dpy()))
            EXPECT_NE(raw_title(server_->dpy(), w), TITLE) << "the module opened a window of its own";
    }

    // Turns the modules over (the daemon ends each with SIGTERM and starts
    // it again), then blanks no more; every module ended as the daemon
    // expects and none is left.
    void expect_normal_ends(int modules)
    {
        ASSERT_TRUE(command("-cycle"));
        ASSERT_TRUE(log_shows("exited normally with SIGTERM")) << read_file(log_);
        // Every module of the first round has ended before the log is read.
        const auto t0 = Clock::now();
        std::string log;
        do {
            log = read_file(log_);
            int ends = 0;
            for (size_t at = 0; (at = log.find("exited normally with SIGTERM", at)) != std::string::npos; ++at) ++ends;
            if (ends >= modules) break;
            sleep_ms(100);
        } while (seconds_since(t0) < 15);
        EXPECT_EQ(log.find("abnormally"), std::string::npos) << log;
        EXPECT_EQ(log.find("crashed"), std::string::npos) << log;

        ASSERT_TRUE(command("-deactivate"));
        const auto t1 = Clock::now();
        while (processes_of(module_) > 0 && seconds_since(t1) < 10) sleep_ms(100);
        EXPECT_EQ(processes_of(module_), 0) << "a module outlived the blanking";
    }

    std::string dir_, home_, module_, log_;
    std::vector<std::string> as_user_;
    bool made_user_ = false;  // HOST_USER was made by this test
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    // The servers outlive the daemon, which TearDown ends.
    XServer xvfb_;
    DummyXorg xorg_;
    XServer* server_ = nullptr;
    Child daemon_;
};

TEST_F(Daemon, RunsTheInstalledModuleInItsWindow)
{
    std::string why;
    ASSERT_TRUE(xvfb_.start({"Xvfb", "-screen", "0", std::to_string(SCREEN_W) + "x" + std::to_string(SCREEN_H) + "x24",
                             "-nolisten", "tcp", "-ac"},
                            why))
        << why;
    ASSERT_NO_FATAL_FAILURE(start_daemon(xvfb_));
    ASSERT_TRUE(command("-activate"));
    ASSERT_TRUE(log_shows("--root\" in pid")) << read_file(log_);

    Display* dpy = xvfb_.dpy();
    ASSERT_NO_FATAL_FAILURE(expect_plate_soon([&] { return grab(dpy, DefaultRootWindow(dpy)); }, SCREEN_W, SCREEN_H,
                                              "daemon_screen.png"));
    expect_no_window_of_its_own();
    ASSERT_NO_FATAL_FAILURE(expect_normal_ends(1));
}

int occurrences(const std::string& text, const std::string& of)
{
    int n = 0;
    for (size_t at = 0; (at = text.find(of, at)) != std::string::npos; at += of.size()) ++n;
    return n;
}

// What the module printed: the log's lines that are not the daemon's own
// (its messages and its indented banner).
std::string module_lines(const std::string& log)
{
    std::string out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.rfind("xscreensaver", 0) != 0 && line[0] != '\t')
            out += line + "\n";
    return out;
}

// The pid in the `nth` (from 1) line of `log` that says the module was
// started, or 0.
pid_t module_pid(const std::string& log, int nth)
{
    const std::string mark = "--root\" in pid ";
    size_t at = 0;
    for (int i = 0; i < nth; ++i) {
        at = log.find(mark, at);
        if (at == std::string::npos) return 0;
        at += mark.size();
    }
    return static_cast<pid_t>(std::atoi(log.c_str() + at));
}

// Blanking and unblanking, again and again: every unblank ends the module
// by SIGTERM, as the daemon expects of it, with nothing on its stderr (which
// goes to the daemon's log) and no X error, however the daemon tears its
// window down.
TEST_F(Daemon, EveryUnblankEndsTheModuleBySigterm)
{
    std::string why;
    ASSERT_TRUE(xvfb_.start({"Xvfb", "-screen", "0", std::to_string(SCREEN_W) + "x" + std::to_string(SCREEN_H) + "x24",
                             "-nolisten", "tcp", "-ac"},
                            why))
        << why;
    // On an unblank the daemon's drawing process ends the module and exits
    // without waiting for it, and does not log how it ended: as the
    // nearest reaper of orphans above it, the test learns that itself.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct NoLongerReaper {
        ~NoLongerReaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } no_longer_reaper;
    ASSERT_NO_FATAL_FAILURE(start_daemon(xvfb_));
    Display* dpy = xvfb_.dpy();
    constexpr int CYCLES = 3;
    int statuses_seen = 0;
    for (int cycle = 1; cycle <= CYCLES; ++cycle) {
        SCOPED_TRACE("blank " + std::to_string(cycle));
        ASSERT_TRUE(command("-activate"));
        const auto t0 = Clock::now();
        while (!module_pid(read_file(log_), cycle) && seconds_since(t0) < 15) sleep_ms(100);
        const pid_t pid = module_pid(read_file(log_), cycle);
        ASSERT_NE(pid, 0) << read_file(log_);
        ASSERT_NO_FATAL_FAILURE(expect_plate_soon([&] { return grab(dpy, DefaultRootWindow(dpy)); }, SCREEN_W,
                                                  SCREEN_H, "daemon_cycle_" + std::to_string(cycle) + ".png"));
        ASSERT_TRUE(command("-deactivate"));
        // Its end, where it came to the test; the daemon reaps it otherwise.
        const auto t1 = Clock::now();
        int st = 0;
        pid_t reaped = 0;
        while ((reaped = waitpid(pid, &st, WNOHANG)) == 0 && seconds_since(t1) < 15) sleep_ms(20);
        if (reaped == pid) {
            ++statuses_seen;
            EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM)
                << "the module " << describe_status(st) << "\n" << read_file(log_);
        }
        while (processes_of(module_) > 0 && seconds_since(t1) < 15) sleep_ms(100);
        EXPECT_EQ(processes_of(module_), 0) << "a module outlived the unblank";
    }
    EXPECT_GT(statuses_seen, 0) << "no module's end came to the test";
    const std::string log = read_file(log_);
    EXPECT_EQ(log.find("X Error"), std::string::npos) << log;
    EXPECT_EQ(module_lines(log), "") << "the module printed something:\n" << log;
}

// On two monitors the daemon starts one module for each, and each draws the
// framed plate at its own monitor's size.
TEST_F(Daemon, RunsOneModulePerMonitor)
{
    std::string why;
    if (!xorg_.start(why)) {
        if (getuid() != 0) GTEST_SKIP() << why;
        FAIL() << why;
    }
    ASSERT_TRUE(xorg_.arrange(DummyXorg::SIDE_BY_SIDE, why)) << why;
    ASSERT_NO_FATAL_FAILURE(start_daemon(xorg_.server));
    ASSERT_TRUE(command("-activate"));
    ASSERT_TRUE(log_shows("1: forked")) << "no module for the second monitor:\n" << read_file(log_);

    Display* dpy = xorg_.server.dpy();
    const struct {
        Rect monitor;
        const char* png;
    } monitors[] = {{{0, 0, 1920, 1080}, "daemon_monitor_left.png"}, {{1920, 0, 1280, 1024}, "daemon_monitor_right.png"}};
    for (const auto& m : monitors) {
        ASSERT_NO_FATAL_FAILURE(expect_plate_soon(
            [&]() -> std::optional<Image> {
                const auto screen = grab(dpy, DefaultRootWindow(dpy));
                if (!screen) return std::nullopt;
                return crop(*screen, m.monitor);
            },
            m.monitor.w, m.monitor.h, m.png));
    }
    expect_no_window_of_its_own();
    EXPECT_EQ(processes_of(module_), 2);
    ASSERT_NO_FATAL_FAILURE(expect_normal_ends(2));
}

}  // namespace
