// SPDX-License-Identifier: MIT
// The idle mode as a user starts it with the desktop: `marivell --idle N` in
// a real X server (Xvfb, keys through XTest), in a headless sway (keys
// through wtype) and in GNOME's mutter on a session bus of its own. The
// program's signs are the saver's window or picture, the saver process it
// starts, and what it asks on the session bus; nothing waits a fixed time
// for it, only the input that keeps the desktop busy comes on a timer.

#include "wayland_harness.h"

#include <sys/syscall.h>

#include <functional>
#include <set>

namespace {

using namespace marivell_test;

constexpr double IDLE_S = 2;
// What a measured idle time may fall short of IDLE_S: the clock here is
// read just after the input reached the server, not when it was counted.
constexpr double IDLE_SLACK_S = 0.1;
// How long the tests watch a desktop kept busy, or held awake, for a saver
// that must not come: three times the idle time.
constexpr double KEPT_AWAY_S = 3 * IDLE_S;
// The span over which the resident process's processor time is read.
constexpr int QUIET_S = 60;

// ---------------------------------------------------------------- the process

// The processes `pid` started that still run.
std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<pid_t> kids;
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t k; in >> k;) kids.push_back(k);
    return kids;
}

// User and system time of `pid` in clock ticks, from /proc/PID/stat.
long cpu_ticks(pid_t pid)
{
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    // Fields 3 to 13 come before utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i) rest >> field;
    rest >> utime >> stime;
    return utime + stime;
}

// The resident memory of `pid` in KiB.
long rss_kib(pid_t pid)
{
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Whether `pid` sleeps in its one wait, the sign that it is set up and
// waiting for the desktop: a ppoll of its two descriptors with no time
// limit. A call to a peer on the way there (D-Bus, Wayland) also sleeps in
// a ppoll, of one descriptor and with a limit, and is not yet the wait.
bool waiting(pid_t pid)
{
    std::istringstream call(read_file("/proc/" + std::to_string(pid) + "/syscall"));
    long number = -1;
    std::string fds, count, limit;
    call >> number >> fds >> count >> limit;
    return number == SYS_ppoll && count == "0x2" && limit == "0x0";
}

void wait_until_waiting(Child& program)
{
    const auto t0 = Clock::now();
    while (!waiting(program.pid())) {
        ASSERT_TRUE(program.running()) << "the idle mode " << describe_status(program.wait_exit(0));
        ASSERT_LT(seconds_since(t0), SESSION_START_S) << "the idle mode never settled into its wait";
        sleep_ms(20);
    }
}

void expect_died_by(Child& program, int sig)
{
    const auto st = program.wait_exit(EXIT_S);
    ASSERT_TRUE(st) << "the idle mode did not end after signal " << sig;
    EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == sig) << "the idle mode " << describe_status(st);
}

// Fails unless `program`, settled in its wait, runs for no clock tick in
// QUIET_S seconds; prints that and its resident memory.
void expect_quiet_wait(Child& program, const char* where)
{
    ASSERT_NO_FATAL_FAILURE(wait_until_waiting(program));
    const long before = cpu_ticks(program.pid());
    std::this_thread::sleep_for(std::chrono::seconds(QUIET_S));
    const long after = cpu_ticks(program.pid());
    const long rss = rss_kib(program.pid());
    EXPECT_EQ(after - before, 0) << "the waiting process ran for " << after - before << " ticks in " << QUIET_S << " s";
    std::cout << "waiting on " << where << ": " << after - before << " ticks in " << QUIET_S << " s, resident " << rss
              << " KiB\n";
    ::testing::Test::RecordProperty("ticks", static_cast<int>(after - before));
    ::testing::Test::RecordProperty("rss_kib", static_cast<int>(rss));
}

// Waits until the saver that `program` started has ended; its window may
// go a moment before its process does.
void wait_no_saver(Child& program)
{
    const auto t0 = Clock::now();
    while (!children_of(program.pid()).empty()) {
        ASSERT_LT(seconds_since(t0), EXIT_S) << "the saver process is still there";
        sleep_ms(20);
    }
}

// The lines a finished program wrote.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Runs the program with `args` and `env` to its end: its wait status and
// what it wrote.
std::pair<std::optional<int>, std::string> run_program(const std::vector<std::string>& args,
                                                      const std::vector<std::string>& env)
{
    char tmpl[] = "/tmp/marivell-idle-out-XXXXXX";
    const int fd = mkstemp(tmpl);
    std::vector<std::string> argv{MARIVELL_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    Child c;
    std::optional<int> st;
    if (fd != -1 && c.start(argv, env, fd)) st = c.wait_exit(EXIT_S);
    if (fd != -1) close(fd);
    std::string text = read_file(tmpl);
    std::remove(tmpl);
    return {st, text};
}

// ---------------------------------------------------------------- the command line

struct Refused {
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* names;  // a word the one line must hold
};

TEST(IdleCommandLine, RefusedInOneLineWithStatusOne)
{
    const std::vector<std::string> x{"DISPLAY=:99999"};
    const std::vector<Refused> cases{
        {{"--idle", "0"}, x, "seconds"},       {{"--idle", "-5"}, x, "seconds"},
        {{"--idle", "soon"}, x, "seconds"},    {{"--idle", "5000000"}, x, "seconds"},
        {{"--idle"}, x, "seconds"},            {{"--idle", "nan"}, x, "seconds"},
        {{"--idle", "300"}, {}, "DISPLAY"},
    };
    for (const Refused& c : cases) {
        const auto [st, text] = run_program(c.args, environment_with(c.env));
        const std::string shown = c.args.size() > 1 ? c.args[1] : "(none)";
        EXPECT_TRUE(st && WIFEXITED(*st) && WEXITSTATUS(*st) == 1) << shown << ": " << describe_status(st);
        EXPECT_EQ(lines_of(text).size(), 1u) << shown << ": " << text;
        EXPECT_NE(text.find(c.names), std::string::npos) << shown << ": " << text;
    }
}

// ---------------------------------------------------------------- X11

class IdleX11 : public XvfbSuite<1024, 768> {
protected:
    void SetUp() override
    {
        ASSERT_NE(server_, nullptr) << server_error_;
        // A saver of an earlier test goes with its idle process, but not at once.
        ASSERT_NO_FATAL_FAILURE(wait_gone());
    }

    void start(Child& program, double seconds)
    {
        std::ostringstream s;
        s << seconds;
        const std::vector<std::string> argv{MARIVELL_BIN, "--idle", s.str()};
        ASSERT_TRUE(program.start(argv, environment_with({"DISPLAY=" + server_->name()})));
    }

    Display* dpy() const { return server_->dpy(); }

    // Waits for the saver's window to be gone.
    void wait_gone()
    {
        const auto t0 = Clock::now();
        while (find_window(dpy(), TITLE, 0)) {
            ASSERT_LT(seconds_since(t0), EXIT_S) << "the saver's window stayed";
            sleep_ms(20);
        }
    }

    // Waits for the saver's window, which must come no sooner than IDLE_S
    // after `input`, and must be drawn in.
    void expect_saver_after(Clock::time_point input)
    {
        const auto w = find_window(dpy(), TITLE, PICTURE_S);
        ASSERT_TRUE(w) << "no saver came after " << IDLE_S << " s without input";
        EXPECT_GE(seconds_since(input), IDLE_S - IDLE_SLACK_S) << "the saver came before the desktop was idle";
        EXPECT_TRUE(saw_new_frames(dpy(), *w, 2)) << "the saver shows no moving picture";
    }
};

TEST_F(IdleX11, ShowsTheSaverAfterIdleAKeyEndsItAndItComesBack)
{
    Child program;
    fake_key(dpy(), XK_Shift_L);
    const auto typed = Clock::now();
    ASSERT_NO_FATAL_FAILURE(start(program, IDLE_S));
    ASSERT_NO_FATAL_FAILURE(expect_saver_after(typed));
    const auto w = find_window(dpy(), TITLE, 0);
    ASSERT_TRUE(w);
    if (auto shot = grab(dpy(), *w)) expect_framed_plate(*shot, "idle_x11_saver.png");

    fake_key(dpy(), XK_space);
    const auto ended = Clock::now();
    ASSERT_NO_FATAL_FAILURE(wait_gone());
    ASSERT_NO_FATAL_FAILURE(wait_no_saver(program));
    ASSERT_TRUE(program.running()) << "the idle mode " << describe_status(program.wait_exit(0));
    ASSERT_NO_FATAL_FAILURE(expect_saver_after(ended));
    EXPECT_EQ(children_of(program.pid()).size(), 1u) << "one saver, and only one, shows";
    kill(program.pid(), SIGTERM);
    ASSERT_NO_FATAL_FAILURE(expect_died_by(program, SIGTERM));
    ASSERT_NO_FATAL_FAILURE(wait_gone());
}

// A session that has been idle since before the program started is idle
// already: the saver comes without waiting for input first.
TEST_F(IdleX11, ASessionAlreadyIdleGetsTheSaverAtOnce)
{
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    ASSERT_NE(info, nullptr);
    const auto t0 = Clock::now();
    // The server's own count of the time since the last input.
    while (XScreenSaverQueryInfo(dpy(), DefaultRootWindow(dpy()), info) && info->idle < 2 * IDLE_S * 1000) {
        ASSERT_LT(seconds_since(t0), PICTURE_S) << "the server's idle time does not grow";
        sleep_ms(100);
    }
    XFree(info);
    Child program;
    // No input comes: a program that waited for the next idle time would
    // never show it.
    ASSERT_NO_FATAL_FAILURE(start(program, IDLE_S));
    ASSERT_TRUE(find_window(dpy(), TITLE, PICTURE_S)) << "no saver came in a session idle for " << 2 * IDLE_S << " s";
    kill(program.pid(), SIGTERM);
    ASSERT_NO_FATAL_FAILURE(expect_died_by(program, SIGTERM));
    ASSERT_NO_FATAL_FAILURE(wait_gone());
}

TEST_F(IdleX11, AKeyEverySecondKeepsTheSaverAway)
{
    Child program;
    fake_key(dpy(), XK_Shift_L);
    ASSERT_NO_FATAL_FAILURE(start(program, IDLE_S));
    const auto t0 = Clock::now();
    auto next_key = t0;
    while (seconds_since(t0) < KEPT_AWAY_S) {
        if (Clock::now() >= next_key) {
            fake_key(dpy(), XK_Shift_L);
            next_key += std::chrono::seconds(1);
        }
        ASSERT_FALSE(find_window(dpy(), TITLE, 0)) << "the saver came while keys were typed";
        ASSERT_TRUE(children_of(program.pid()).empty()) << "a saver was started while keys were typed";
        ASSERT_TRUE(program.running()) << "the idle mode " << describe_status(program.wait_exit(0));
        sleep_ms(50);
    }
}

TEST_F(IdleX11, SigtermWhileWaitingOrShowingLeavesNoSaver)
{
    for (const bool showing : {false, true}) {
        SCOPED_TRACE(showing ? "while the saver shows" : "while waiting");
        Child program;
        fake_key(dpy(), XK_Shift_L);
        ASSERT_NO_FATAL_FAILURE(start(program, showing ? 1 : 600));
        if (showing)
            ASSERT_TRUE(find_window(dpy(), TITLE, PICTURE_S)) << "no saver came";
        else
            ASSERT_NO_FATAL_FAILURE(wait_until_waiting(program));
        const std::vector<pid_t> savers = children_of(program.pid());
        EXPECT_EQ(savers.size(), showing ? 1u : 0u);
        kill(program.pid(), SIGTERM);
        ASSERT_NO_FATAL_FAILURE(expect_died_by(program, SIGTERM));
        for (pid_t s : savers) EXPECT_NE(kill(s, 0), 0) << "the saver " << s << " is still there";
        ASSERT_NO_FATAL_FAILURE(wait_gone());
    }
}

TEST_F(IdleX11, WaitingCostsNoProcessorTime)
{
    Child program;
    ASSERT_NO_FATAL_FAILURE(start(program, 600));
    expect_quiet_wait(program, "X11");
}

TEST(IdleX11Server, TheServerGoingAwayEndsItInOneLine)
{
    XServer server;
    std::string why;
    ASSERT_TRUE(server.start_xvfb(640, 480, why)) << why;
    char tmpl[] = "/tmp/marivell-idle-out-XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_NE(fd, -1);
    Child program;
    ASSERT_TRUE(program.start({MARIVELL_BIN, "--idle", "600"}, environment_with({"DISPLAY=" + server.name()}), fd));
    close(fd);
    ASSERT_NO_FATAL_FAILURE(wait_until_waiting(program));
    server.stop();
    const auto st = program.wait_exit(EXIT_S);
    const std::string text = read_file(tmpl);
    std::remove(tmpl);
    EXPECT_TRUE(st && WIFEXITED(*st) && WEXITSTATUS(*st) == 1) << "the idle mode " << describe_status(st);
    EXPECT_EQ(lines_of(text).size(), 1u) << text;
}

// ---------------------------------------------------------------- sway

class IdleSway : public WithSessionUser {
protected:
    void SetUp() override { start_session(sway_, {"sway", "swaymsg", "grim", "wtype"}); }

    void TearDown() override
    {
        program_.kill_now();
        quote_program_log(sway_);
    }

    // Waits for the saver's picture on the left output, which must come no
    // sooner than IDLE_S after `input`.
    void expect_saver_after(Clock::time_point input, const std::string& tag)
    {
        std::optional<Image> shot;
        const auto t0 = Clock::now();
        while (!(shot && shows_plate(*shot))) {
            ASSERT_TRUE(program_.running()) << "the idle mode " << describe_status(program_.wait_exit(0));
            ASSERT_LT(seconds_since(t0), PICTURE_S) << "no saver came after " << IDLE_S << " s without input";
            shot = sway_.shoot(Sway::LEFT);
        }
        EXPECT_GE(seconds_since(input), IDLE_S - IDLE_SLACK_S) << "the saver came before the desktop was idle";
        save_png(*shot, build_dir() + "/idle_sway_" + tag + ".png");
        EXPECT_EQ(children_of(program_.pid()).size(), 1u) << "one saver, and only one, shows";
    }

    // Waits until the saver has ended and its picture is gone.
    void wait_gone()
    {
        const auto t0 = Clock::now();
        for (;;) {
            const auto shot = sway_.shoot(Sway::LEFT);
            if (children_of(program_.pid()).empty() && shot && !shows_plate(*shot)) return;
            ASSERT_LT(seconds_since(t0), EXIT_S) << "the saver stayed";
        }
    }

    Sway sway_;
    Child program_;
};

TEST_F(IdleSway, ShowsTheSaverAfterIdleAKeyEndsItAndItComesBack)
{
    ASSERT_TRUE(sway_.type_key("Shift_L"));
    const auto typed = Clock::now();
    ASSERT_TRUE(sway_.start_program(program_, {"--idle", "2"}));
    ASSERT_NO_FATAL_FAILURE(expect_saver_after(typed, "first"));
    ASSERT_TRUE(sway_.type_key("space"));
    const auto ended = Clock::now();
    ASSERT_NO_FATAL_FAILURE(wait_gone());
    ASSERT_NO_FATAL_FAILURE(expect_saver_after(ended, "again"));
}

TEST_F(IdleSway, AKeyEverySecondKeepsTheSaverAway)
{
    ASSERT_TRUE(sway_.type_key("Shift_L"));
    ASSERT_TRUE(sway_.start_program(program_, {"--idle", "2"}));
    const auto t0 = Clock::now();
    auto next_key = t0;
    while (seconds_since(t0) < KEPT_AWAY_S) {
        if (Clock::now() >= next_key) {
            // wtype waits half a second before its key: count from the key.
            ASSERT_TRUE(sway_.type_key("Shift_L"));
            next_key = Clock::now() + std::chrono::milliseconds(500);
        }
        ASSERT_TRUE(children_of(program_.pid()).empty()) << "a saver was started while keys were typed";
        ASSERT_TRUE(program_.running()) << "the idle mode " << describe_status(program_.wait_exit(0));
        sleep_ms(50);
    }
    const auto shot = sway_.shoot(Sway::LEFT);
    ASSERT_TRUE(shot);
    EXPECT_FALSE(shows_plate(*shot)) << "the saver shows while keys were typed";
}

TEST_F(IdleSway, WaitingCostsNoProcessorTime)
{
    ASSERT_TRUE(sway_.start_program(program_, {"--idle", "600"}));
    expect_quiet_wait(program_, "sway");
}

TEST_F(IdleSway, SigtermWhileTheSaverShowsLeavesNoSaver)
{
    ASSERT_TRUE(sway_.type_key("Shift_L"));
    const auto typed = Clock::now();
    ASSERT_TRUE(sway_.start_program(program_, {"--idle", "2"}));
    ASSERT_NO_FATAL_FAILURE(expect_saver_after(typed, "before_sigterm"));
    const std::vector<pid_t> savers = children_of(program_.pid());
    kill(program_.pid(), SIGTERM);
    ASSERT_NO_FATAL_FAILURE(expect_died_by(program_, SIGTERM));
    for (pid_t s : savers) EXPECT_NE(kill(s, 0), 0) << "the saver " << s << " is still there";
    const auto shot = sway_.shoot(Sway::LEFT);
    ASSERT_TRUE(shot);
    EXPECT_FALSE(shows_plate(*shot)) << "the saver's picture stayed";
}

// ---------------------------------------------------------------- weston

class IdleWeston : public WithSessionUser {
protected:
    void SetUp() override { start_session(weston_, {"weston", "weston-screenshooter"}); }
    void TearDown() override { quote_program_log(weston_); }
    Weston weston_;
};

// weston offers no idle protocol, and its session has no GNOME.
TEST_F(IdleWeston, WithoutAnIdleSignItSaysWhatIsMissingInOneLine)
{
    Child program;
    ASSERT_TRUE(weston_.start_program(program, {"--idle", "300"}));
    const auto st = program.wait_exit(EXIT_S);
    EXPECT_TRUE(st && WIFEXITED(*st) && WEXITSTATUS(*st) == 1) << "the idle mode " << describe_status(st);
    const std::string text = read_file(weston_.program_log());
    EXPECT_EQ(lines_of(text).size(), 1u) << text;
    EXPECT_NE(text.find("ext_idle_notifier_v1"), std::string::npos) << text;
    EXPECT_NE(text.find("org.gnome.Mutter.IdleMonitor"), std::string::npos) << text;
}

// ---------------------------------------------------------------- GNOME

// A headless mutter with one virtual monitor on a session bus of its own,
// as `dbus-run-session` gives a desktop session; no gnome-session.
class Mutter : public Session {
public:
    ~Mutter() { mutter_.terminate(); }

    bool start(const SessionUser& user, std::string& why)
    {
        if (!prepare(user, why)) return false;
        const std::string d = dir_.path();
        const std::string script = "echo \"$DBUS_SESSION_BUS_ADDRESS\" > " + d + "/bus.part && mv " + d +
                                   "/bus.part " + d +
                                   "/bus.address && exec mutter --headless --wayland --no-x11 "
                                   "--virtual-monitor 1920x1080 --wayland-display=wayland-idle";
        if (!launch(mutter_, {"/usr/bin/dbus-run-session", "--", "/bin/sh", "-c", script},
                    // Its idle monitor's ResetIdletime, which the tests use as
                    // a key press, is only offered with this set.
                    {"PATH=/usr/bin:/bin", "HOME=" + d, "XDG_RUNTIME_DIR=" + d, "MUTTER_DEBUG_RESET_IDLETIME=1",
                     // No GVfs daemons on the test's bus: they would outlive it
                     // and leave a FUSE mount in its folder.
                     "GIO_USE_VFS=local", "GVFS_DISABLE_FUSE=1"},
                    "mutter.log"))
            return why = "cannot fork dbus-run-session", false;
        const auto t0 = Clock::now();
        while (access((d + "/bus.address").c_str(), R_OK) != 0) {
            if (!mutter_.running() || seconds_since(t0) > SESSION_START_S)
                return why = "the session bus did not come up: " + tail_of(d + "/mutter.log"), false;
            sleep_ms(20);
        }
        std::string address = read_file(d + "/bus.address");
        address.erase(address.find_last_not_of('\n') + 1);
        session_vars_ = {"WAYLAND_DISPLAY=wayland-idle", "DBUS_SESSION_BUS_ADDRESS=" + address};
        // Up when its idle monitor answers on the bus and its socket is there.
        while (!(access((d + "/wayland-idle").c_str(), F_OK) == 0 && monitor_answers())) {
            if (!mutter_.running() || seconds_since(t0) > SESSION_START_S)
                return why = "mutter did not come up: " + tail_of(d + "/mutter.log"), false;
            sleep_ms(100);
        }
        return true;
    }

    // Calls `method` of Mutter's idle monitor as the session's user.
    bool call_monitor(const std::string& method)
    {
        Child c;
        const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        const bool started = user_->start(c,
                                          {"/usr/bin/dbus-send", "--session", "--print-reply",
                                           "--dest=org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                                           "org.gnome.Mutter.IdleMonitor." + method},
                                          client_env(), devnull);
        if (devnull != -1) close(devnull);
        return started && ran_clean(c.wait_exit(30));
    }

    bool monitor_answers() { return call_monitor("GetIdletime"); }

    bool running() { return mutter_.running(); }

private:
    Child mutter_;
};

// The saver's fullscreen window on mutter, as its Wayland requests and the
// compositor's events show it (WAYLAND_DEBUG): a configure of the monitor's
// full size, after which a frame is attached and committed. mutter offers
// no way to read its screen back without GNOME Shell.
bool shows_fullscreen_frame(const std::string& log)
{
    const std::size_t configured = log.find("xdg_toplevel@");
    if (configured == std::string::npos) return false;
    const std::size_t sized = log.find(".configure(1920, 1080,", configured);
    if (sized == std::string::npos) return false;
    const std::size_t attached = log.find(".attach(wl_buffer@", sized);
    return attached != std::string::npos && log.find(".commit()", attached) != std::string::npos;
}

class IdleMutter : public WithSessionUser {
protected:
    void SetUp() override { start_session(mutter_, {"mutter", "dbus-run-session", "dbus-send"}); }

    void TearDown() override
    {
        program_.kill_now();
        peer_.kill_now();
        quote_program_log(mutter_);
    }

    void start_program()
    {
        ASSERT_TRUE(mutter_.call_monitor("ResetIdletime")) << "mutter's idle monitor cannot be reset";
        typed_ = Clock::now();
        ASSERT_TRUE(mutter_.start_program(program_, {"--idle", "2"}, {"WAYLAND_DEBUG=client"}));
    }

    void expect_saver()
    {
        const auto t0 = Clock::now();
        while (!shows_fullscreen_frame(read_file(mutter_.program_log()))) {
            ASSERT_TRUE(program_.running()) << "the idle mode " << describe_status(program_.wait_exit(0));
            ASSERT_LT(seconds_since(t0), PICTURE_S) << "no saver came on mutter";
            sleep_ms(100);
        }
        EXPECT_GE(seconds_since(typed_), IDLE_S - IDLE_SLACK_S) << "the saver came before the desktop was idle";
        EXPECT_EQ(children_of(program_.pid()).size(), 1u) << "one saver, and only one, shows";
    }

    Mutter mutter_;
    Child program_, peer_;
    Clock::time_point typed_;
};

TEST_F(IdleMutter, ShowsTheSaverAfterIdle)
{
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_NO_FATAL_FAILURE(expect_saver());
}

TEST_F(IdleMutter, WaitingCostsNoProcessorTime)
{
    ASSERT_TRUE(mutter_.start_program(program_, {"--idle", "600"}));
    expect_quiet_wait(program_, "GNOME's mutter");
}

TEST_F(IdleMutter, AnIdleInhibitorKeepsTheSaverAwayUntilReleased)
{
    // The session manager's stand-in, as the session's user on its bus.
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    peer_.stdin_from(in[0]);
    // Copied where the session's user can run it, as the program is.
    const std::string peer = mutter_.dir() + "/session_manager_peer";
    std::error_code ec;
    fs::copy_file(SESSION_MANAGER_PEER_BIN, peer, fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << "cannot copy the session manager's stand-in: " << ec.message();
    ASSERT_EQ(chown(peer.c_str(), mutter_.user().uid(), mutter_.user().gid()), 0);
    ASSERT_TRUE(mutter_.user().start(peer_, {peer}, mutter_.client_env(), out[1]));
    close(in[0]);
    close(out[1]);
    std::string said;
    const auto said_line = [&](const std::string& line) {
        const auto t0 = Clock::now();
        while (said.find(line + "\n") == std::string::npos) {
            if (seconds_since(t0) > PICTURE_S) return false;
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char buf[256];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) return false;
            said.append(buf, static_cast<size_t>(n));
        }
        return true;
    };
    ASSERT_TRUE(said_line("ready")) << "the session manager's stand-in did not start: " << said;

    ASSERT_NO_FATAL_FAILURE(start_program());
    // The idle watch fired and the program asked whether the desktop must stay awake.
    ASSERT_TRUE(said_line("asked 8")) << "the idle mode never asked the session manager: " << said;
    const auto asked = Clock::now();
    while (seconds_since(asked) < KEPT_AWAY_S) {
        ASSERT_TRUE(children_of(program_.pid()).empty()) << "a saver was started while an inhibitor was held";
        ASSERT_TRUE(program_.running()) << "the idle mode " << describe_status(program_.wait_exit(0));
        sleep_ms(100);
    }
    EXPECT_FALSE(shows_fullscreen_frame(read_file(mutter_.program_log())));

    ASSERT_EQ(write(in[1], "release\n", 8), 8);
    ASSERT_TRUE(said_line("released"));
    ASSERT_NO_FATAL_FAILURE(expect_saver());
    close(in[1]);
    close(out[0]);
}

}  // namespace
