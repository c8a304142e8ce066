// SPDX-License-Identifier: MIT
// The program in MATE's screensaver list: the real mate-screensaver, in a
// D-Bus session of its own on an X server of the test's own, set through
// gsettings to show only Marivell, as a user would pick it.
//
// MATE's saver runs only modules from XScreenSaver's folder,
// /usr/libexec/xscreensaver, where the package puts its link. The test
// installs the tree staged for /usr, as the package holds it, and lets
// mate-screensaver see the staged link in that folder through a mount
// namespace of its own, so the system's folder is never touched.
//
// Skipped where mate-screensaver is not installed, and for an ordinary user.

#include "x11_harness.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace marivell_test;

constexpr int SCREEN_W = 1280, SCREEN_H = 800;
const char* const MODULE = "/usr/libexec/xscreensaver/marivell";

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool installed(const char* program) { return access(program, X_OK) == 0; }

// The test's environment with `set` replacing any variable of the same name.
std::vector<std::string> environment_setting(const std::vector<std::string>& set)
{
    std::vector<std::string> env;
    for (const auto& v : environment_with({})) {
        const std::string key = v.substr(0, v.find('=') + 1);
        if (std::none_of(set.begin(), set.end(), [&](const std::string& s) { return s.rfind(key, 0) == 0; }))
            env.push_back(v);
    }
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

class MateScreensaver : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* program : {"/usr/bin/mate-screensaver", "/usr/bin/mate-screensaver-command",
                                    "/usr/bin/dbus-run-session", "/usr/bin/gsettings", "/usr/bin/unshare"})
            if (!installed(program)) GTEST_SKIP() << program << " is not installed (scripts/install-deps --tests)";
        // An ordinary user gets a mount namespace only inside a user
        // namespace of their own, where the session runs as its root: its
        // D-Bus bus then refuses the commands this test sends from outside.
        if (getuid() != 0)
            GTEST_SKIP() << "MATE's saver is shown the module in a mount namespace, which needs root (run the tests "
                            "as root)";
        unshare_ = {"/usr/bin/unshare", "--mount", "--propagation", "private"};
        std::vector<std::string> probe = unshare_;
        probe.push_back("/bin/true");
        if (!ran_clean(run_to_end(probe, environment_with({}))))
            GTEST_SKIP() << "no mount namespace can be had here (run as root) to show MATE's saver the module";

        char tmpl[] = "/tmp/marivell-mate-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir_ = tmpl;
        const auto staged = run_to_end({CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", "/usr"},
                                       environment_with({"DESTDIR=" + dir_ + "/stage"}));
        ASSERT_TRUE(ran_clean(staged)) << "cmake --install " << describe_status(staged);
        // What the module folder holds once the package is installed: the
        // link to the program, here to the staged one.
        modules_ = dir_ + "/modules";
        mkdir(modules_.c_str(), 0755);
        ASSERT_EQ(symlink((dir_ + "/stage/usr/bin/marivell").c_str(), (modules_ + "/marivell").c_str()), 0);
        home_ = dir_ + "/home";
        mkdir(home_.c_str(), 0700);
        bus_file_ = dir_ + "/bus";
        log_ = dir_ + "/mate-screensaver.log";
    }

    void TearDown() override
    {
        if (!bus_.empty()) command("--exit");
        if (session_.pid() > 0 && !session_.wait_exit(10)) session_.terminate();
        std::error_code ignore;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignore);
    }

    // The session's environment: its own home, the staged entry before the
    // system's, and no helpers that outlive the session (GIO's virtual file
    // systems, the accessibility bus).
    std::vector<std::string> session_env(const std::vector<std::string>& more = {}) const
    {
        std::vector<std::string> set{"HOME=" + home_,
                                     "DISPLAY=" + xvfb_.name(),
                                     "XDG_DATA_DIRS=" + dir_ + "/stage/usr/share:/usr/share",
                                     "XDG_DATA_HOME=" + home_ + "/.local/share",
                                     "XDG_CONFIG_HOME=" + home_ + "/.config",
                                     "XDG_CACHE_HOME=" + home_ + "/.cache",
                                     "GIO_USE_VFS=local",
                                     "NO_AT_BRIDGE=1"};
        set.insert(set.end(), more.begin(), more.end());
        return environment_setting(set);
    }

    // mate-screensaver in a D-Bus session of its own, inside a mount
    // namespace where the module folder holds the staged link. The settings
    // are made in the same session before it starts, as a user's are.
    void start_session()
    {
        const std::string script =
            "mount --bind \"$MODULES\" /usr/libexec/xscreensaver || exit 1\n"
            "exec dbus-run-session -- sh -c '\n"
            "  gsettings set org.mate.screensaver mode single &&\n"
            "  gsettings set org.mate.screensaver themes \"[\\\"screensavers-marivell\\\"]\" &&\n"
            "  gsettings set org.mate.screensaver lock-enabled false &&\n"
            "  gsettings set org.mate.screensaver idle-activation-enabled false || exit 1\n"
            "  echo \"$DBUS_SESSION_BUS_ADDRESS\" > \"$BUS_FILE\"\n"
            "  exec mate-screensaver --no-daemon --debug'\n";
        std::vector<std::string> argv = unshare_;
        argv.insert(argv.end(), {"/bin/sh", "-c", script});
        const std::vector<std::string> env = session_env({"MODULES=" + modules_, "BUS_FILE=" + bus_file_});
        const int log_fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_NE(log_fd, -1);
        const bool started = session_.start(argv, env, log_fd);
        close(log_fd);
        ASSERT_TRUE(started);
        // The saver answers commands once it is up.
        const auto t0 = Clock::now();
        while (seconds_since(t0) < 30) {
            const std::string bus = read_file(bus_file_);
            if (!bus.empty() && bus.back() == '\n') {
                bus_ = bus.substr(0, bus.size() - 1);
                if (command("--query")) return;
            }
            ASSERT_TRUE(session_.running()) << "the session ended:\n" << read_file(log_);
            sleep_ms(100);
        }
        FAIL() << "mate-screensaver did not come up:\n" << read_file(log_);
    }

    bool command(const std::string& what)
    {
        return ran_clean(run_to_end({"/usr/bin/mate-screensaver-command", what},
                                    session_env({"DBUS_SESSION_BUS_ADDRESS=" + bus_}), 15));
    }

    // The module processes of this test's session: the link's path as the
    // program name, with this test's home.
    int modules_running() const
    {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream cmd(entry.path() / "cmdline");
            std::string argv0;
            if (!cmd || !std::getline(cmd, argv0, '\0') || argv0 != MODULE) continue;
            const std::string env = read_file((entry.path() / "environ").string());
            if (env.find(std::string("HOME=") + home_ + '\0') != std::string::npos) ++n;
        }
        return n;
    }

    std::string dir_, home_, modules_, bus_file_, bus_, log_;
    std::vector<std::string> unshare_;
    // The server outlives the session, which TearDown ends.
    XServer xvfb_;
    Child session_;
};

TEST_F(MateScreensaver, ActivateShowsTheBowlAndDeactivateEndsTheModule)
{
    std::string why;
    ASSERT_TRUE(xvfb_.start_xvfb(SCREEN_W, SCREEN_H, why)) << why;
    ASSERT_NO_FATAL_FAILURE(start_session());

    ASSERT_TRUE(command("--activate"));
    Display* dpy = xvfb_.dpy();
    ASSERT_NO_FATAL_FAILURE(expect_plate_soon([&] { return grab(dpy, DefaultRootWindow(dpy)); }, SCREEN_W, SCREEN_H,
                                              "mate_screensaver_screen.png", 30))
        << read_file(log_);
    EXPECT_EQ(modules_running(), 1);
    EXPECT_NE(read_file(log_).find(std::string("Setting command for job: '") + MODULE + " --root'"),
              std::string::npos)
        << "MATE's saver did not take the command from the desktop entry:\n" << read_file(log_);

    ASSERT_TRUE(command("--deactivate"));
    const auto t0 = Clock::now();
    while (modules_running() > 0 && seconds_since(t0) < 15) sleep_ms(100);
    EXPECT_EQ(modules_running(), 0) << "a module outlived the deactivation";
}

}  // namespace
