// SPDX-License-Identifier: MIT
// The program against compositors that misbehave: one that accepts the
// connection and never answers, one that describes its outputs with sizes
// and scales no monitor has (a compositor of the tests' own), and a real
// sway under a file-size limit that the frames' shared memory passes.

#include "fake_compositor.h"
#include "wayland_harness.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <sstream>

namespace {

using namespace marivell_test;

constexpr const char* TITLE = "Marivell \xe2\x80\x94 Quenlow";
// How long the program waits for a compositor's answer, and what a loaded
// machine may add to it before the program acts.
constexpr double ANSWER_LIMIT_S = 5;
constexpr double SLACK_S = 20;

// The lines in a log.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// A private XDG_RUNTIME_DIR, with a log for the program's output.
class RuntimeDir {
public:
    RuntimeDir()
    {
        char tmpl[] = "/tmp/marivell-hostile-XXXXXX";
        if (mkdtemp(tmpl)) path_ = tmpl;
    }
    ~RuntimeDir()
    {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string log() const { return path_ + "/marivell.log"; }

    // Starts the program with `args` and the environment `env` besides
    // XDG_RUNTIME_DIR; its output goes to log().
    bool start(Child& c, const std::vector<std::string>& args, std::vector<std::string> env) const
    {
        std::vector<std::string> argv{MARIVELL_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        env.insert(env.end(), {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + path_, "XDG_RUNTIME_DIR=" + path_});
        const int fd = open(log().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool ok = c.start(argv, env, fd);
        if (fd != -1) close(fd);
        return ok;
    }

private:
    std::string path_;
};

// ------------------------------------------------------- a silent compositor

// A socket that takes connections and never says a word: a compositor that
// is hung, or stopped in a debugger.
class SilentSocket {
public:
    explicit SilentSocket(const std::string& path)
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 4) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~SilentSocket()
    {
        for (int c : clients_) close(c);
        if (fd_ != -1) close(fd_);
    }
    bool ok() const { return fd_ != -1; }

    // Waits up to `timeout` seconds for a client and takes it: the sign that
    // the program now waits for an answer.
    bool take_client(double timeout)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout * 1000)) != 1) return false;
        const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c == -1) return false;
        clients_.push_back(c);
        return true;
    }

private:
    int fd_ = -1;
    std::vector<int> clients_;
};

class SilentCompositor : public XvfbSuite<1280, 800> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty()) << "mkdtemp failed";
        ASSERT_TRUE(silent_.ok()) << "cannot listen on " << dir_.path() << "/wayland-silent";
    }
    void TearDown() override
    {
        program_.kill_now();
        if (HasFailure()) std::cerr << "the program's output:\n" << tail_of(dir_.log()) << "\n";
    }

    RuntimeDir dir_;
    SilentSocket silent_{dir_.path() + "/wayland-silent"};
    Child program_;
};

// With an X display beside it, the saver gives the silent compositor up
// after the limit and opens its window there, as for a socket that nobody
// listens on; SIGTERM then ends it as a quit request.
TEST_F(SilentCompositor, TheSaverFallsBackToX11AfterTheLimit)
{
    ASSERT_NE(server_, nullptr) << server_error_;
    const auto t0 = Clock::now();
    ASSERT_TRUE(dir_.start(program_, {"--windowed"},
                           {"WAYLAND_DISPLAY=wayland-silent", "DISPLAY=" + server_->name()}));
    ASSERT_TRUE(silent_.take_client(SLACK_S)) << "the saver never connected to the compositor";
    const auto window = find_window(server_->dpy(), TITLE, ANSWER_LIMIT_S + SLACK_S);
    ASSERT_TRUE(window) << "no window on the X display; the saver " << describe_status(program_.wait_exit(0));
    const double took = seconds_since(t0);
    std::cout << "window on X11 after a silent compositor: " << took << " s\n";
    EXPECT_GE(took, ANSWER_LIMIT_S - 0.5) << "the saver gave the compositor up before its time";
    // On X11 too a stop signal is a quit request.
    ASSERT_EQ(kill(program_.pid(), SIGTERM), 0);
    const auto st = program_.wait_exit(EXIT_S);
    EXPECT_TRUE(ran_clean(st)) << "after SIGTERM the saver " << describe_status(st);
}

// Without an X display, the run says in one line that the compositor does
// not answer and exits with status 1; a stop signal while it waits is acted
// on at once: the wallpaper dies by it, the saver ends as on any quit.
TEST_F(SilentCompositor, WithoutXItEndsAfterTheLimitOrAtOnceOnASignal)
{
    struct Case {
        std::vector<std::string> args;
        int signal;  // sent once it waits, or 0
        bool killed;  // it must die by the signal; else exit with `status`, which
                      // after a signal (0) shows it did not wait for the limit
        int status;
    };
    const Case cases[] = {
        {{}, 0, false, 1},
        {{"--wallpaper"}, 0, false, 1},
        {{"--wallpaper"}, SIGTERM, true, 0},
        {{"--wallpaper"}, SIGINT, true, 0},
        {{}, SIGTERM, false, 0},
    };
    for (const Case& c : cases) {
        const std::string what = (c.args.empty() ? std::string("the saver") : c.args[0]) +
                                 (c.signal ? " sent signal " + std::to_string(c.signal) : std::string());
        Child program;
        const auto t0 = Clock::now();
        ASSERT_TRUE(dir_.start(program, c.args, {"WAYLAND_DISPLAY=wayland-silent"}));
        ASSERT_TRUE(silent_.take_client(SLACK_S)) << what << ": it never connected to the compositor";
        if (c.signal) kill(program.pid(), c.signal);
        const auto st = program.wait_exit(ANSWER_LIMIT_S + SLACK_S);
        const double took = seconds_since(t0);
        std::cout << what << ": " << describe_status(st) << " after " << took << " s\n";
        ASSERT_TRUE(st) << what << ": still running";
        if (c.killed) {
            EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == c.signal) << what << ": " << describe_status(st);
            continue;
        }
        EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == c.status) << what << ": " << describe_status(st);
        const auto lines = lines_of(read_file(dir_.log()));
        if (c.status == 1) {
            ASSERT_EQ(lines.size(), 1u) << what << ": " << read_file(dir_.log());
            EXPECT_EQ(lines[0], "the Wayland display wayland-silent does not answer");
        } else {
            EXPECT_TRUE(lines.empty()) << what << ": " << read_file(dir_.log());
        }
    }
}

// ------------------------------------------- a compositor that says nonsense

class LyingCompositor : public ::testing::Test {
protected:
    void TearDown() override
    {
        program_.kill_now();
        if (HasFailure()) std::cerr << "the program's output:\n" << tail_of(dir_.log()) << "\n";
    }
    RuntimeDir dir_;
    Child program_;
};

// Outputs with a mode of no pixels, or a scale that is none or that no
// buffer could hold, get no picture and one line each; the good output is
// drawn at the size it is configured to.
TEST_F(LyingCompositor, BadOutputsAreLeftDarkInOneLineEachAndTheGoodOneIsDrawn)
{
    const std::vector<FakeOutput> outputs = {
        {"GOOD-1", 1000, 1000, 1, 1000, 1000},
        {"ZERO-1", 0, 0, 1, 0, 0},
        {"HUGE-1", 1000, 1000, 4194304, 1000, 1000},
        {"NEGATIVE-1", 1000, 1000, -2, 1000, 1000},
        {"BEYOND-1", 1000, 1000, 20, 1000, 1000},  // 20000 pixels a side
    };
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--wallpaper"}}) {
        const std::string what = args.empty() ? "the saver" : args[0];
        const std::string socket = dir_.path() + "/wayland-lying";
        std::remove(socket.c_str());
        FakeCompositor compositor(socket, outputs);
        ASSERT_TRUE(compositor.listening()) << "cannot listen on " << socket;
        Child program;
        ASSERT_TRUE(dir_.start(program, args, {"WAYLAND_DISPLAY=wayland-lying"}));
        auto shown = [&] {
            for (const std::string& l : compositor.log())
                if (l.rfind("shown ", 0) == 0) return true;
            return false;
        };
        const auto t0 = Clock::now();
        while (!shown() && program.running() && seconds_since(t0) < PICTURE_S) sleep_ms(20);
        ASSERT_TRUE(shown()) << what << " showed no frame; it " << describe_status(program.wait_exit(0));
        ASSERT_TRUE(program.running()) << what << " " << describe_status(program.wait_exit(0));

        for (const std::string& l : compositor.log())
            EXPECT_TRUE(l == "buffer 1000x1000" || l == "shown 1000x1000 on GOOD-1") << what << ": " << l;
        const auto lines = lines_of(read_file(dir_.log()));
        for (const std::string& l : lines) std::cout << what << ": " << l << "\n";
        EXPECT_EQ(lines.size(), outputs.size() - 1) << what << ": " << read_file(dir_.log());
        for (const FakeOutput& o : outputs) {
            int saying = 0;
            for (const std::string& l : lines) saying += l.find(o.name) != std::string::npos;
            EXPECT_EQ(saying, o.name == "GOOD-1" ? 0 : 1) << what << ": lines naming " << o.name;
        }
        kill(program.pid(), SIGTERM);
        const auto st = program.wait_exit(EXIT_S);
        if (args.empty())
            EXPECT_TRUE(ran_clean(st)) << what << " " << describe_status(st);
        else
            EXPECT_TRUE(st && WIFSIGNALED(*st) && WTERMSIG(*st) == SIGTERM) << what << " " << describe_status(st);
    }
}

// A wallpaper whose compositor quits under it says so in one line and
// exits with status 1: it was not ended by a signal, so it does not die by one.
TEST_F(LyingCompositor, AWallpaperWhoseCompositorQuitsSaysSoAndExitsWithOne)
{
    const std::string socket = dir_.path() + "/wayland-quitting";
    FakeCompositor compositor(socket, {{"GOOD-1", 640, 480, 1, 640, 480}});
    ASSERT_TRUE(compositor.listening()) << "cannot listen on " << socket;
    ASSERT_TRUE(dir_.start(program_, {"--wallpaper"}, {"WAYLAND_DISPLAY=wayland-quitting"}));
    const auto t0 = Clock::now();
    auto shown = [&] {
        const auto log = compositor.log();
        return std::find(log.begin(), log.end(), "shown 640x480 on GOOD-1") != log.end();
    };
    while (!shown() && program_.running() && seconds_since(t0) < PICTURE_S) sleep_ms(20);
    ASSERT_TRUE(shown()) << "the wallpaper showed no frame; it " << describe_status(program_.wait_exit(0));
    compositor.quit();
    const auto st = program_.wait_exit(EXIT_S);
    EXPECT_TRUE(st && WIFEXITED(*st) && WEXITSTATUS(*st) == 1) << "the wallpaper " << describe_status(st);
    const auto lines = lines_of(read_file(dir_.log()));
    ASSERT_EQ(lines.size(), 1u) << read_file(dir_.log());
    EXPECT_EQ(lines[0].rfind("lost the Wayland display", 0), 0u) << lines[0];
}

// ------------------------------------------------- a limit on the file size

class SwayFileLimit : public WithSessionUser {
protected:
    void SetUp() override { start_session(sway_, {"sway", "swaymsg"}); }
    void TearDown() override
    {
        program_.kill_now();
        quote_program_log(sway_);
    }
    Sway sway_;
    Child program_;
};

// Under `ulimit -f` the shared memory of a frame cannot grow to its size:
// that is one line and status 1, never a death by SIGXFSZ.
TEST_F(SwayFileLimit, AFrameOverTheLimitIsOneLineAndStatusOne)
{
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--wallpaper"}}) {
        const std::string what = args.empty() ? "the saver" : args[0];
        std::remove(sway_.program_log().c_str());
        // 4096 blocks of 512 bytes: 2 MiB, less than a frame of either output.
        std::vector<std::string> argv{"/bin/sh", "-c", "ulimit -f 4096 && exec \"$0\" \"$@\"", sway_.program()};
        argv.insert(argv.end(), args.begin(), args.end());
        const int log = open(sway_.program_log().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_TRUE(sway_.user().start(program_, argv, sway_.client_env(), log));
        if (log != -1) close(log);
        const auto st = program_.wait_exit(PICTURE_S);
        ASSERT_TRUE(st) << what << " is still running under the limit";
        EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 1) << what << " " << describe_status(st);
        const auto lines = lines_of(read_file(sway_.program_log()));
        ASSERT_EQ(lines.size(), 1u) << what << ": " << read_file(sway_.program_log());
        EXPECT_NE(lines[0].find("frame in shared memory: File too large"), std::string::npos) << lines[0];
    }
}

}  // namespace
