// SPDX-License-Identifier: MIT
// The program as a user meets it: run as a child process, with its output,
// its exit status and the files it leaves behind checked from outside.

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

extern char** environ;

namespace {

const fs::path BIN = MARIVELL_BIN;

const char* const ALL_FRAMES[] = {"frame_2s.png",    "frame_7.5s.png", "frame_13s.png",
                                  "frame_19.5s.png", "frame_24s.png",  "frame_28s.png"};

std::string joined(const Args& args)
{
    std::string s;
    for (const auto& a : args) s += (s.empty() ? "" : " ") + a;
    return s;
}

// One run of a program: what it wrote and how it ended.
struct Outcome {
    std::string out, err;
    bool exited = false;    // ended by exit(), not by a signal
    int status = -1;        // exit status when exited
    int signal = 0;         // the signal that ended it otherwise
    bool timed_out = false; // had to be killed by the test

    std::string describe() const
    {
        std::string s = exited ? "status " + std::to_string(status)
                               : "killed by signal " + std::to_string(signal);
        if (timed_out) s += " (timed out)";
        return s + "\nstdout: [" + out + "]\nstderr: [" + err + "]";
    }
    int lines_on_stderr() const { return static_cast<int>(std::count(err.begin(), err.end(), '\n')); }
};

// A running child with its stdout and stderr on pipes.
class Child {
public:
    // env: variables to set ("" as value means: leave unset). DISPLAY,
    // WAYLAND_DISPLAY and SDL_VIDEODRIVER are always removed first.
    // `prepare` runs in the child just before the program starts (limits,
    // signal dispositions, redirections).
    Child(const fs::path& exe, const Args& args, const fs::path& cwd,
          const std::map<std::string, std::string>& env = {}, const std::function<void()>& prepare = {})
    {
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            const std::string key = kv.substr(0, kv.find('='));
            if (key == "DISPLAY" || key == "WAYLAND_DISPLAY" || key == "SDL_VIDEODRIVER" || env.count(key)) continue;
            env_text.push_back(kv);
        }
        for (const auto& [k, v] : env)
            if (!v.empty()) env_text.push_back(k + "=" + v);

        std::vector<std::string> argv_text{exe.string()};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string dir = cwd.string();

        int out_pipe[2], err_pipe[2];
        if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            dup2(out_pipe[1], 1);
            dup2(err_pipe[1], 2);
            if (chdir(dir.c_str()) != 0) _exit(126);
            if (prepare) prepare();
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(out_pipe[1]);
        close(err_pipe[1]);
        out_fd_ = out_pipe[0];
        err_fd_ = err_pipe[0];
    }

    ~Child()
    {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_fd_ >= 0) close(out_fd_);
        if (err_fd_ >= 0) close(err_fd_);
    }

    pid_t pid() const { return pid_; }
    const Outcome& so_far() const { return outcome_; }

    // Reads output until `done` holds or both pipes close; false on the deadline.
    bool read_until(const std::function<bool(const Outcome&)>& done, std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done(outcome_) && (out_fd_ >= 0 || err_fd_ >= 0)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
            if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
            drain(fds[0], out_fd_, outcome_.out);
            drain(fds[1], err_fd_, outcome_.err);
        }
        return done(outcome_) || (out_fd_ < 0 && err_fd_ < 0);
    }

    // Waits for the end of the child; kills it if it outlives `limit`.
    Outcome finish(std::chrono::seconds limit)
    {
        const bool closed = read_until([](const Outcome&) { return false; }, limit);
        if (!closed) {
            kill(pid_, SIGKILL);
            outcome_.timed_out = true;
        }
        int ws = 0;
        waitpid(pid_, &ws, 0);
        reaped_ = true;
        outcome_.exited = WIFEXITED(ws);
        outcome_.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
        outcome_.signal = WIFSIGNALED(ws) ? WTERMSIG(ws) : 0;
        return outcome_;
    }

private:
    static void drain(const pollfd& p, int& fd, std::string& into)
    {
        if (fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            close(fd);
            fd = -1;
        }
    }

    pid_t pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1;
    bool reaped_ = false;
    Outcome outcome_;
};

// Generous: only there so that a hung program fails the test instead of the suite.
constexpr std::chrono::seconds HANG_LIMIT{120};

Outcome run(const fs::path& exe, const Args& args, const fs::path& cwd,
            const std::map<std::string, std::string>& env = {}, const std::function<void()>& prepare = {})
{
    return Child(exe, args, cwd, env, prepare).finish(HANG_LIMIT);
}

struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Image = std::unique_ptr<SDL_Surface, SurfaceFree>;

// Loads a PNG as 32-bit RGBA, or nothing if it does not decode completely.
Image load_rgba(const fs::path& path)
{
    Image raw(IMG_Load(path.string().c_str()));
    if (!raw) return nullptr;
    return Image(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_RGBA32, 0));
}

void write_png(const fs::path& path, int w, int h)
{
    Image s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
    ASSERT_TRUE(s) << SDL_GetError();
    SDL_FillRect(s.get(), nullptr, SDL_MapRGBA(s->format, 40, 90, 160, 255));
    ASSERT_EQ(IMG_SavePNG(s.get(), path.string().c_str()), 0) << IMG_GetError();
}

void write_text(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
}

std::set<std::string> names_in(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

std::string saved_lines(const std::vector<std::string>& names)
{
    std::string s;
    for (const auto& n : names) s += "saved " + n + "\n";
    return s;
}

// Where two same-sized frames differ: the share of differing pixels and the
// size, in pixels, of the largest 4-connected patch of them.
struct Difference {
    double share = 0;
    long largest_patch = 0;
};

Difference compare(const SDL_Surface& a, const SDL_Surface& b, int tolerance)
{
    const int w = a.w, h = a.h;
    std::vector<char> differs(static_cast<size_t>(w) * h, 0);
    long count = 0;
    for (int y = 0; y < h; ++y) {
        const auto* pa = static_cast<const Uint8*>(a.pixels) + static_cast<size_t>(y) * a.pitch;
        const auto* pb = static_cast<const Uint8*>(b.pixels) + static_cast<size_t>(y) * b.pitch;
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(pa[4 * x + c] - pb[4 * x + c]) > tolerance) {
                    differs[static_cast<size_t>(y) * w + x] = 1;
                    ++count;
                    break;
                }
    }
    Difference d;
    d.share = static_cast<double>(count) / (static_cast<double>(w) * h);
    std::vector<size_t> stack;
    for (size_t start = 0; start < differs.size(); ++start) {
        if (differs[start] != 1) continue;
        long size = 0;
        differs[start] = 2;
        stack.push_back(start);
        while (!stack.empty()) {
            const size_t p = stack.back();
            stack.pop_back();
            ++size;
            const int x = static_cast<int>(p % w), y = static_cast<int>(p / w);
            const size_t next[4] = {x > 0 ? p - 1 : p, x + 1 < w ? p + 1 : p, y > 0 ? p - w : p,
                                    y + 1 < h ? p + w : p};
            for (size_t q : next)
                if (differs[q] == 1) {
                    differs[q] = 2;
                    stack.push_back(q);
                }
        }
        d.largest_patch = std::max(d.largest_patch, size);
    }
    return d;
}

// Each test runs in a fresh directory of its own, removed afterwards.
class Process : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(BIN)) << BIN;
        std::string pattern = (fs::temp_directory_path() / "marivell-process-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        work = pattern;
    }
    void TearDown() override
    {
        std::error_code ignore;
        if (!work.empty()) fs::remove_all(work, ignore);
    }

    // Checks that `dir` holds exactly `names`, each a whole PNG of w×h.
    void expect_frames(const fs::path& dir, const std::vector<std::string>& names, int w, int h,
                       const std::string& what)
    {
        ASSERT_TRUE(fs::is_directory(dir)) << what << ": no directory " << dir;
        EXPECT_EQ(names_in(dir), std::set<std::string>(names.begin(), names.end())) << what;
        for (const auto& n : names) {
            Image img = load_rgba(dir / n);
            ASSERT_TRUE(img) << what << ": " << n << " does not load: " << IMG_GetError();
            EXPECT_EQ(img->w, w) << what << ": " << n;
            EXPECT_EQ(img->h, h) << what << ": " << n;
        }
    }

    // A program directory of its own: a copy of the binary and whatever
    // images the test puts beside it.
    fs::path own_program()
    {
        const fs::path dir = work / "prog";
        fs::create_directories(dir);
        const fs::path exe = dir / "marivell";
        fs::copy_file(BIN, exe);
        fs::permissions(exe, fs::perms::owner_all, fs::perm_options::add);
        return exe;
    }

    fs::path work;
};

TEST_F(Process, VersionLineNeedsNoDisplay)
{
    const Args cases[] = {{"--version"}, {"--VERSION"}, {"--version", "--windowed"}, {"--windowed", "--Version"}};
    for (const auto& args : cases) {
        const Outcome r = run(BIN, args, work, {{"LC_ALL", "C.UTF-8"}});
        EXPECT_TRUE(r.exited && r.status == 0) << joined(args) << ": " << r.describe();
        EXPECT_EQ(r.out, "Marivell 1.0 \xE2\x80\x94 Quenlow\n") << joined(args);
        EXPECT_EQ(r.err, "") << joined(args);
    }
    EXPECT_TRUE(fs::is_empty(work)) << "the version line leaves no files";
}

// --help and -h print the usage, naming every flag, the environment and the
// manual, and open no display: without one the saver would fail instead.
TEST_F(Process, HelpNamesEveryFlagAndNeedsNoDisplay)
{
    const Args cases[] = {{"--help"}, {"-h"}, {"-H"}, {"--HELP"}, {"--windowed", "--help"}, {"--help", "--version"},
                          {"--window-id", "0x123", "-h"}, {"-display", ":99", "--help"},
                          {"--idle", "300", "--help"}};
    for (const auto& args : cases) {
        const Outcome r = run(BIN, args, work, {{"LC_ALL", "C.UTF-8"}});
        EXPECT_TRUE(r.exited && r.status == 0) << joined(args) << ": " << r.describe();
        EXPECT_EQ(r.err, "") << joined(args);
        for (const char* name :
             {"--windowed", "--wallpaper", "--idle SECONDS", "--root", "-root", "--window-id", "-window-id", "-display", "--display", "--capture",
              "[DIR [WxH] [SECONDS]]", "--version", "--help", "-h", "DISPLAY", "WAYLAND_DISPLAY",
              "XSCREENSAVER_WINDOW", "SDL_VIDEODRIVER", "man marivell"})
            EXPECT_NE(r.out.find(name), std::string::npos) << joined(args) << ": " << name << " is not in:\n" << r.out;
        EXPECT_EQ(r.out.back(), '\n') << joined(args);
        EXPECT_EQ(r.out.find("\n\n\n"), std::string::npos) << joined(args);
    }
    EXPECT_TRUE(fs::is_empty(work)) << "the help leaves no files";
    // The capture still wins, as it does over --version.
    const Outcome c = run(BIN, {"--help", "--capture", "d", "64x36", "3"}, work);
    EXPECT_TRUE(c.exited && c.status == 0) << c.describe();
    EXPECT_EQ(c.out, "saved frame_2s.png\n");
}

// -display with nothing after it names no display: the saver refuses it
// with one line before opening anything (DISPLAY names a server that is not
// there, so a saver that went ahead would not cover anyone's screen). The modes that open no display
// leave -display alone, so a capture still needs no X server.
TEST_F(Process, DisplayFlagWithoutNameAndWhereItDoesNotApply)
{
    for (const Args& args : {Args{"-display"}, Args{"--windowed", "--display"}, Args{"--window-id", "0x1", "-display"},
                             Args{"--wallpaper", "-display"}}) {
        const Outcome r = run(BIN, args, work, {{"DISPLAY", ":9999"}});
        EXPECT_TRUE(r.exited && r.status == 1) << joined(args) << ": " << r.describe();
        EXPECT_EQ(r.out, "") << joined(args);
        EXPECT_EQ(r.err, "-display needs the name of an X display, such as :0\n") << joined(args);
    }
    const Outcome c = run(BIN, {"-display", ":98", "--capture", "d", "64x36", "3"}, work);
    EXPECT_TRUE(c.exited && c.status == 0) << c.describe();
    EXPECT_EQ(c.out, "saved frame_2s.png\n");
    const Outcome v = run(BIN, {"--version", "-display"}, work, {{"LC_ALL", "C.UTF-8"}});
    EXPECT_TRUE(v.exited && v.status == 0) << v.describe();
    EXPECT_EQ(v.out, "Marivell 1.0 \xE2\x80\x94 Quenlow\n");
}

// Without a display to show it on, the saver says so in one line and ends
// with status 1, rather than running where nobody can see it. Nothing but
// its own line reaches standard error, libwayland's complaints included.
TEST_F(Process, NoDisplayIsOneLine)
{
    const fs::path runtime = work / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const struct {
        const char* what;
        std::map<std::string, std::string> env;
        const char* mentions;
    } cases[] = {
        {"nothing named", {}, "DISPLAY"},
        {"a compositor without XDG_RUNTIME_DIR", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", ""}},
         "XDG_RUNTIME_DIR"},
        {"a compositor that is not there",
         {{"WAYLAND_DISPLAY", "marivell-none"}, {"XDG_RUNTIME_DIR", runtime.string()}},
         "marivell-none"},
        {"X11 chosen on purpose without an X display", {{"SDL_VIDEODRIVER", "x11"}}, ""},
        {"SDL's Wayland driver without a compositor",
         {{"SDL_VIDEODRIVER", "wayland"}, {"XDG_RUNTIME_DIR", runtime.string()}},
         "wayland-0"},
    };
    for (const auto& c : cases) {
        for (const Args& args : {Args{}, Args{"--windowed"}}) {
            const std::string what = std::string(c.what) + (args.empty() ? "" : ", windowed");
            const Outcome r = run(BIN, args, work, c.env);
            EXPECT_TRUE(r.exited && r.status == 1) << what << ": " << r.describe();
            EXPECT_EQ(r.lines_on_stderr(), 1) << what << ": " << r.err;
            EXPECT_NE(r.err.find(c.mentions), std::string::npos) << what << ": " << r.err;
            EXPECT_EQ(r.out, "") << what;
        }
    }
}

// The default run: six 1280×720 frames into ./capture, and the first and the
// last, one lap apart, show the fish at the same place.
TEST_F(Process, DefaultCaptureWritesSixFramesOneLapApartAlike)
{
    const Outcome r = run(BIN, {"--capture"}, work);
    ASSERT_TRUE(r.exited && r.status == 0) << r.describe();
    const std::vector<std::string> all(std::begin(ALL_FRAMES), std::end(ALL_FRAMES));
    EXPECT_EQ(r.out, saved_lines(all));
    EXPECT_EQ(r.err, "");
    expect_frames(work / "capture", all, 1280, 720, "--capture");

    const Image first = load_rgba(work / "capture" / "frame_2s.png");
    const Image lap = load_rgba(work / "capture" / "frame_28s.png");
    const Image later = load_rgba(work / "capture" / "frame_7.5s.png");
    ASSERT_TRUE(first && lap && later);

    // One lap on, only the bubbles have moved: few pixels, in small specks.
    const Difference same_place = compare(*first, *lap, 0);
    EXPECT_GT(same_place.share, 0.0) << "the bubbles keep rising between the two frames";
    EXPECT_LT(same_place.share, 0.005);
    const Difference speck = compare(*first, *lap, 12);
    EXPECT_LT(speck.largest_patch, 400) << "a large patch differs: the fish is not where it was";

    // 5.5 s on, the fish is elsewhere on its lap: a large patch differs.
    const Difference moved = compare(*first, *later, 12);
    EXPECT_GT(moved.share, 0.01);
    EXPECT_GT(moved.largest_patch, 4000);
}

TEST_F(Process, CaptureArgumentsAsTyped)
{
    const std::vector<std::string> six(std::begin(ALL_FRAMES), std::end(ALL_FRAMES));
    const std::vector<std::string> five(six.begin(), six.end() - 1);
    const std::vector<std::string> first{"frame_2s.png"};
    const struct {
        Args args;
        std::string dir;
        std::vector<std::string> frames;
        int w, h;
    } cases[] = {
        {{"--capture", "shots", "1920x1080", "10"}, "shots", {"frame_2s.png", "frame_7.5s.png"}, 1920, 1080},
        {{"--capture", "d", "64x36", "28"}, "d", five, 64, 36},  // 28 s stops just short of the last frame
        {{"--capture", "d", "64x36", "0"}, "d", {}, 64, 36},
        {{"--capture", "d", "64x36", "-3"}, "d", {}, 64, 36},
        {{"--capture", "out", "1920X1080", "3"}, "out", first, 1280, 720},  // upper-case X is no size
        {{"1920x1080", "--capture", "d", "3"}, "d", first, 1280, 720},      // before --capture: no part
        {{"--capture", "--windowed", "3"}, "--windowed", first, 1280, 720},
        {{"--version", "--capture", "d", "64x36", "3"}, "d", first, 64, 36},
        {{"--capture", "a/b/c", "64x36", "3"}, "a/b/c", first, 64, 36},
        // Unreadable durations are skipped: the default, or an earlier one, stays.
        {{"--capture", "d", "64x36", "inf", "nan", "1e400", "abc"}, "d", six, 64, 36},
        {{"--capture", "d", "64x36", "3", "inf"}, "d", first, 64, 36},
        {{"--capture", "d", "64x36", "3", "-inf"}, "d", first, 64, 36},
        {{"--capture", "d", "64x36", "3", "nan"}, "d", first, 64, 36},
        {{"--capture", "d", "64x36", "3", "1e400"}, "d", first, 64, 36},
        {{"--capture", "d", "64x36", "3", "abc"}, "d", first, 64, 36},
    };
    for (const auto& c : cases) {
        const std::string what = joined(c.args);
        const fs::path cwd = work / "run";
        fs::create_directories(cwd);
        const Outcome r = run(BIN, c.args, cwd);
        EXPECT_TRUE(r.exited && r.status == 0) << what << ": " << r.describe();
        EXPECT_EQ(r.out, saved_lines(c.frames)) << what;
        EXPECT_EQ(r.err, "") << what;
        expect_frames(cwd / c.dir, c.frames, c.w, c.h, what);
        EXPECT_EQ(names_in(cwd), std::set<std::string>{fs::path(c.dir).begin()->string()}) << what << ": stray files";
        fs::remove_all(cwd);
    }
}

// A capture shows nothing, so whatever display or video driver the
// environment names, even one that does not exist or does not answer, plays
// no part: the frames are those of a run in an empty environment, byte for byte.
TEST_F(Process, CaptureIgnoresDisplaysAndVideoDrivers)
{
    const auto bytes = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    const Outcome plain = run(BIN, {"--capture", "plain", "64x36", "3"}, work);
    ASSERT_TRUE(plain.exited && plain.status == 0) << plain.describe();
    const std::string reference = bytes(work / "plain" / "frame_2s.png");
    ASSERT_FALSE(reference.empty());

    const fs::path runtime = work / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const struct {
        const char* what;
        std::map<std::string, std::string> env;
    } cases[] = {
        {"a driver SDL does not have", {{"SDL_VIDEODRIVER", "nonexistent"}}},
        {"X named on purpose, with no X server", {{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", ":4711"}}},
        {"an X display that does not answer", {{"DISPLAY", ":4711"}}},
        {"a compositor that does not answer",
         {{"WAYLAND_DISPLAY", "wayland-none"}, {"XDG_RUNTIME_DIR", runtime.string()}}},
        {"SDL's Wayland driver with no compositor",
         {{"SDL_VIDEODRIVER", "wayland"}, {"XDG_RUNTIME_DIR", runtime.string()}}},
    };
    for (const auto& c : cases) {
        fs::remove_all(work / "d");
        const Outcome r = run(BIN, {"--capture", "d", "64x36", "3"}, work, c.env);
        EXPECT_TRUE(r.exited && r.status == 0) << c.what << ": " << r.describe();
        EXPECT_EQ(r.out, "saved frame_2s.png\n") << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(names_in(work / "d"), std::set<std::string>{"frame_2s.png"}) << c.what;
        EXPECT_TRUE(bytes(work / "d" / "frame_2s.png") == reference) << c.what << ": the frame differs";
    }
}

TEST_F(Process, ImagesAreFoundThroughASymlinkToTheProgram)
{
    const fs::path link = work / "bin" / "marivell";
    fs::create_directories(link.parent_path());
    fs::create_symlink(fs::absolute(BIN), link);
    const Outcome r = run(link, {"--capture", "d", "64x36", "3"}, work);
    EXPECT_TRUE(r.exited && r.status == 0) << r.describe();
    EXPECT_EQ(r.out, "saved frame_2s.png\n");
    expect_frames(work / "d", {"frame_2s.png"}, 64, 36, "through a symlink");
}

// A missing or unusable image stops the program with one line, before it
// has created anything.
TEST_F(Process, MissingOrBadImagesStopTheProgram)
{
    const fs::path bin_dir = BIN.parent_path();
    enum Kind { absent, real, text, tiny };
    const struct {
        Kind plate, fish;
        std::string exact;    // the whole of stderr, when it is fixed
        std::string mentions; // otherwise a name that the line must hold
    } cases[] = {
        {absent, real, "plate.png not found beside the program\n", ""},
        {absent, absent, "plate.png not found beside the program\n", ""},
        {real, absent, "fish.png not found beside the program\n", ""},
        {text, real, "", "plate.png"},
        {tiny, real, "", "plate.png"},  // smaller than the 1920×1280 photograph
        {real, text, "", "fish.png"},
        {real, tiny, "", "fish.png"},   // 7 pixels wide: less than one pixel per tail frame
    };
    const fs::path exe = own_program();
    // Where the program falls back to when an image is not beside it: the
    // data folder of an installed tree. This copy has none.
    const fs::path fallback = exe.parent_path() / ".." / "share" / "marivell";
    ASSERT_FALSE(fs::exists(fallback / "plate.png") || fs::exists(fallback / "fish.png")) << fallback;
    for (const auto& c : cases) {
        for (const auto& [kind, name, tiny_w, tiny_h] :
             {std::tuple{c.plate, "plate.png", 64, 64}, std::tuple{c.fish, "fish.png", 7, 5}}) {
            const fs::path to = exe.parent_path() / name;
            fs::remove(to);
            if (kind == real) fs::copy_file(bin_dir / name, to);
            if (kind == text) write_text(to, "not an image\n");
            if (kind == tiny) write_png(to, tiny_w, tiny_h);
        }
        const char* const kind_name[] = {"absent", "real", "text", "tiny"};
        const std::string what = std::string("plate ") + kind_name[c.plate] + ", fish " + kind_name[c.fish];
        const Outcome r = run(exe, {"--capture", "d", "64x36", "3"}, work);
        EXPECT_TRUE(r.exited && r.status == 1) << what << ": " << r.describe();
        EXPECT_EQ(r.out, "") << what;
        if (!c.exact.empty()) EXPECT_EQ(r.err, c.exact) << what;
        EXPECT_EQ(r.lines_on_stderr(), 1) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << what << ": " << r.err;
        EXPECT_FALSE(fs::exists(work / "d")) << what << ": directory created";
    }

    // The saver stops on the same message, before its first frame.
    fs::remove(exe.parent_path() / "plate.png");
    fs::copy_file(bin_dir / "fish.png", exe.parent_path() / "fish.png", fs::copy_options::overwrite_existing);
    const Outcome saver = run(exe, {"--windowed"}, work, {{"SDL_VIDEODRIVER", "dummy"}});
    EXPECT_TRUE(saver.exited && saver.status == 1) << saver.describe();
    EXPECT_EQ(saver.err, "plate.png not found beside the program\n");
}

// Requests the program cannot carry out: one line, status 1, no frame claimed.
TEST_F(Process, CaptureFailuresAreReportedOnOneLine)
{
    write_text(work / "taken", "a file, not a directory\n");
    const struct {
        Args args;
        std::string mentions;
        fs::path must_not_exist;
    } cases[] = {
        {{"--capture", "taken", "64x36", "3"}, "taken", {}},
        {{"--capture", "/proc/self", "64x36", "3"}, "frame_2s.png", {}},  // nothing can be written there
        {{"--capture", "z", "0x720", "3"}, "", "z"},
        {{"--capture", "z", "99999999999x5", "3"}, "", "z"},
    };
    for (const auto& c : cases) {
        const std::string what = joined(c.args);
        const Outcome r = run(BIN, c.args, work);
        EXPECT_TRUE(r.exited && r.status == 1) << what << ": " << r.describe();
        EXPECT_EQ(r.out.find("saved"), std::string::npos) << what << ": " << r.out;
        EXPECT_EQ(r.lines_on_stderr(), 1) << what << ": " << r.err;
        EXPECT_GT(r.err.size(), 1u) << what;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << what << ": " << r.err;
        if (!c.must_not_exist.empty()) EXPECT_FALSE(fs::exists(work / c.must_not_exist)) << what;
    }
    EXPECT_TRUE(fs::is_regular_file(work / "taken"));
}

// True when the program under test was built with AddressSanitizer, which
// reserves terabytes of address space and so cannot run under an
// address-space limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ASAN = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ASAN = true;
#else
constexpr bool ASAN = false;
#endif
#else
constexpr bool ASAN = false;
#endif

// A PNG signature and a header chunk declaring w x h 8-bit RGB, followed
// by `filler` bytes of nothing in particular.
void write_png_header(const fs::path& path, std::uint32_t w, std::uint32_t h, std::size_t filler)
{
    std::string bytes = "\x89PNG\r\n\x1a\n";
    unsigned char ihdr[17] = {'I', 'H', 'D', 'R'};
    for (int i = 0; i < 4; ++i) {
        ihdr[4 + i] = static_cast<unsigned char>(w >> (24 - 8 * i));
        ihdr[8 + i] = static_cast<unsigned char>(h >> (24 - 8 * i));
    }
    ihdr[12] = 8;  // depth
    ihdr[13] = 2;  // RGB
    const uLong crc = crc32(0, ihdr, sizeof ihdr);
    bytes += std::string("\0\0\0\x0d", 4) + std::string(reinterpret_cast<char*>(ihdr), sizeof ihdr);
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(crc >> (24 - 8 * i));
    bytes += std::string(filler, '\x55');
    std::ofstream(path, std::ios::binary) << bytes;
}

// Hostile or broken images: refused from what the file is and what its
// header declares, with one line naming the image and why, before anything
// large is allocated or anything is created.
TEST_F(Process, ImagesAreCheckedBeforeDecoding)
{
    const fs::path bin_dir = BIN.parent_path();
    const fs::path exe = own_program();
    const fs::path prog = exe.parent_path();
    const struct {
        const char* name;  // the image that is bad; the other is the real one
        std::function<void(const fs::path&)> make;
        const char* what;
    } cases[] = {
        {"plate.png", [](const fs::path& p) { write_png_header(p, 60000, 60000, 10 << 20); }, "declares 60000x60000"},
        {"fish.png", [](const fs::path& p) { write_png_header(p, 60000, 60000, 10 << 20); }, "declares 60000x60000"},
        {"fish.png", [](const fs::path& p) { write_png_header(p, 70000, 100, 1 << 20); }, "declares 70000x100"},
        {"plate.png", [](const fs::path& p) { write_png_header(p, 1920, 1279, 1 << 20); }, "smaller than the photograph"},
        {"plate.png", [](const fs::path& p) { write_png_header(p, 16384, 16384, 100); }, "a few bytes for a large image"},
        {"plate.png", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "a named pipe"},
        {"fish.png", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "a named pipe"},
        {"fish.png", [](const fs::path& p) { fs::create_directory(p); }, "a directory"},
        {"plate.png", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "a device"},
        {"plate.png", [](const fs::path& p) { write_text(p, ""); }, "an empty file"},
        {"plate.png",
         [&](const fs::path& p) {
             fs::copy_file(bin_dir / "plate.png", p);
             fs::resize_file(p, fs::file_size(p) / 2);
         },
         "cut in half"},
        {"fish.png",
         [&](const fs::path& p) {
             fs::copy_file(bin_dir / "fish.png", p);
             // Damage the pixel data in the middle, keeping the length.
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(static_cast<std::streamoff>(fs::file_size(p) / 2));
             f << std::string(4096, '\xff');
         },
         "damaged in the middle"},
    };
    for (const auto& c : cases) {
        for (const char* name : {"plate.png", "fish.png"}) {
            std::error_code ignore;
            fs::remove_all(prog / name, ignore);
            if (std::string(name) != c.name) fs::copy_file(bin_dir / name, prog / name);
        }
        c.make(prog / c.name);
        const std::string what = std::string(c.name) + " " + c.what;
        const Outcome r = run(exe, {"--capture", "d", "64x36", "3"}, work, {}, [] {
            // A gigabyte of address space is far more than a refusal needs.
            if (!ASAN) {
                const rlimit as{1L << 30, 1L << 30};
                setrlimit(RLIMIT_AS, &as);
            }
        });
        EXPECT_TRUE(r.exited && r.status == 1) << what << ": " << r.describe();
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(r.lines_on_stderr(), 1) << what << ": " << r.err;
        EXPECT_EQ(r.err.rfind(std::string(c.name) + " could not be read: ", 0), 0u) << what << ": " << r.err;
        EXPECT_EQ(r.err.find("libpng"), std::string::npos) << what << ": " << r.err;
        EXPECT_FALSE(fs::exists(work / "d")) << what << ": directory created";
    }
}

// A write that fails leaves no file, claims no frame and says why, in the
// system's own words.
TEST_F(Process, FramesAreWholeOrAbsent)
{
    const struct {
        Args args;
        rlim_t file_limit;       // bytes any one file may reach; 0: no limit
        bool sigxfsz_ignored;    // as the caller left SIGXFSZ: ignored, or its default (death)
        const char* taken_name;  // a directory planted where a frame goes
        const char* reason;
        const char* frame;
    } cases[] = {
        // A shell's `ulimit -f` leaves SIGXFSZ at its default, which kills.
        {{"--capture", "d", "64x36", "3"}, 1000, false, nullptr, "File too large", "frame_2s.png"},
        {{"--capture", "d", "8"}, 300000, false, nullptr, "File too large", "frame_2s.png"},
        {{"--capture", "d", "64x36", "3"}, 1000, true, nullptr, "File too large", "frame_2s.png"},
        {{"--capture", "d", "64x36", "8"}, 0, false, "frame_7.5s.png", "Is a directory", "frame_7.5s.png"},
    };
    for (const auto& c : cases) {
        std::string what = joined(c.args);
        const fs::path dir = work / "d";
        fs::create_directories(dir);
        if (c.taken_name) {
            fs::create_directories(dir / c.taken_name);
            write_text(dir / c.taken_name / "inside", "keeps the directory from being replaced\n");
        }
        const rlim_t limit = c.file_limit;
        const bool ignored = c.sigxfsz_ignored;
        if (limit) what += ignored ? " (limit, SIGXFSZ ignored)" : " (limit, SIGXFSZ at its default)";
        const Outcome r = run(BIN, c.args, work, {}, [limit, ignored] {
            signal(SIGXFSZ, ignored ? SIG_IGN : SIG_DFL);
            if (limit == 0) return;
            const rlimit fsize{limit, limit};
            setrlimit(RLIMIT_FSIZE, &fsize);
        });
        EXPECT_TRUE(r.exited && r.status == 1) << what << ": " << r.describe();
        EXPECT_EQ(r.lines_on_stderr(), 1) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.frame), std::string::npos) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(r.out.find("saved " + std::string(c.frame)), std::string::npos) << what << ": " << r.out;
        // Only frames reported as saved are there, each whole; nothing else.
        std::set<std::string> expected;
        if (c.taken_name) expected.insert(c.taken_name);
        for (const auto& n : ALL_FRAMES)
            if (r.out.find(std::string("saved ") + n + "\n") != std::string::npos) expected.insert(n);
        EXPECT_EQ(names_in(dir), expected) << what;
        for (const auto& n : expected)
            if (!c.taken_name || n != c.taken_name) EXPECT_TRUE(load_rgba(dir / n)) << what << ": " << n;
        fs::remove_all(dir);
    }
}

// A frame is saved when its own 1/30 s falls within the duration: the frame
// at s seconds needs a duration of at least s + 1/30 s.
TEST_F(Process, EachFrameNeedsItsOwnThirtiethOfASecond)
{
    const struct {
        const char* frame;
        const char* short_by_a_hair;  // (s + 1/30) x 30 just under a whole frame more
        const char* enough;
    } stops[] = {
        {"frame_2s.png", "2.033", "2.034"},     {"frame_7.5s.png", "7.533", "7.534"},
        {"frame_13s.png", "13.033", "13.034"},  {"frame_19.5s.png", "19.533", "19.534"},
        {"frame_24s.png", "24.033", "24.034"},  {"frame_28s.png", "28.033", "28.034"},
    };
    for (const auto& stop : stops) {
        for (const char* seconds : {stop.short_by_a_hair, stop.enough}) {
            const bool expected = seconds == stop.enough;
            const Outcome r = run(BIN, {"--capture", "d", "64x36", seconds}, work);
            EXPECT_TRUE(r.exited && r.status == 0) << seconds << ": " << r.describe();
            EXPECT_EQ(r.out.find(std::string("saved ") + stop.frame + "\n") != std::string::npos, expected)
                << seconds << " s: " << r.out;
            EXPECT_EQ(fs::exists(work / "d" / stop.frame), expected) << seconds << " s";
            fs::remove_all(work / "d");
        }
    }
}

// Nothing after the frame at 28 s is ever saved, so a long duration ends
// there, and the failure of the last frame is reported at once rather than
// after hours of frames that no file will show.
TEST_F(Process, CaptureEndsWithItsLastFrame)
{
    const Outcome all = run(BIN, {"--capture", "d", "64x36", "1e7"}, work);
    EXPECT_FALSE(all.timed_out) << "the capture went on after its last frame";
    EXPECT_TRUE(all.exited && all.status == 0) << all.describe();
    EXPECT_EQ(all.out, saved_lines(std::vector<std::string>(std::begin(ALL_FRAMES), std::end(ALL_FRAMES))));
    fs::remove_all(work / "d");

    fs::create_directories(work / "d" / "frame_28s.png");
    const Outcome failed = run(BIN, {"--capture", "d", "64x36", "1e7"}, work);
    EXPECT_FALSE(failed.timed_out) << "the failure of the last frame was not reported when it happened";
    EXPECT_TRUE(failed.exited && failed.status == 1) << failed.describe();
    EXPECT_EQ(failed.lines_on_stderr(), 1) << failed.err;
    EXPECT_NE(failed.err.find("frame_28s.png"), std::string::npos) << failed.err;
}

// Ctrl-C and SIGTERM are obeyed while standard output takes nothing (a pipe
// that nobody reads, a terminal stopped with Ctrl-S): the program does not
// wait for its "saved" line to go out before it dies by the signal.
TEST_F(Process, StopSignalsAreObeyedWhileStandardOutputIsFull)
{
    for (const int sig : {SIGINT, SIGTERM}) {
        const std::string what = std::string("signal ") + strsignal(sig);
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        const std::string filler(4096, '.');
        while (write(fds[1], filler.data(), filler.size()) > 0) {
        }
        ASSERT_EQ(errno, EAGAIN);
        // The program gets the full pipe as an ordinary, blocking output.
        ASSERT_EQ(fcntl(fds[1], F_SETFL, 0), 0);
        const fs::path dir = work / ("d" + std::to_string(sig));
        const int full = fds[1];
        Child child(BIN, {"--capture", dir.string(), "64x36", "30"}, work, {}, [full] { dup2(full, 1); });
        close(fds[1]);
        // The first frame is in place once its line is due.
        const auto t0 = std::chrono::steady_clock::now();
        while (!fs::exists(dir / "frame_2s.png") && std::chrono::steady_clock::now() - t0 < HANG_LIMIT)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fs::exists(dir / "frame_2s.png")) << what << ": " << child.so_far().describe();
        ASSERT_EQ(kill(child.pid(), sig), 0);
        const Outcome r = child.finish(std::chrono::seconds(60));
        close(fds[0]);
        EXPECT_FALSE(r.timed_out) << what << ": the signal was not obeyed while standard output was full";
        EXPECT_FALSE(r.exited) << what << ": " << r.describe();
        EXPECT_EQ(r.signal, sig) << what << ": " << r.describe();
        // What is on disk is whole; nothing half-written is left.
        for (const auto& n : names_in(dir)) {
            EXPECT_EQ(n.front() == '.', false) << what << ": " << n << " left behind";
            const Image img = load_rgba(dir / n);
            EXPECT_TRUE(img && img->w == 64 && img->h == 36) << what << ": " << n << " is not whole";
        }
    }
}

// A "saved" line means the frame survives a crash: the file is synced, then
// renamed into place, then the folder holding the new name is synced, and
// only then is the line written. Seen from outside, in the system calls.
TEST_F(Process, SavedFramesAreOnDiskBeforeTheirLine)
{
    if (access("/usr/bin/strace", X_OK) != 0) {
        ADD_FAILURE() << "strace is not installed (scripts/install-deps --tests installs it)";
        return;
    }
    const fs::path dir = fs::canonical(work) / "d";
    const fs::path trace = work / "trace.log";
    // LeakSanitizer cannot run under ptrace: a sanitized program is traced
    // without its leak check (the other tests keep it).
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string traced_asan = std::string(asan ? asan : "") + ":detect_leaks=0";
    const Outcome r = run("/usr/bin/strace", {"-f", "-qq", "-y", "-e", "trace=rename,renameat,renameat2,fsync,write",
                                              "-o", trace.string(), BIN.string(), "--capture", "d", "64x36", "8"},
                          work, {{"ASAN_OPTIONS", traced_asan}});
    ASSERT_TRUE(r.exited && r.status == 0) << r.describe();
    ASSERT_EQ(r.out, saved_lines({"frame_2s.png", "frame_7.5s.png"}));
    std::vector<std::string> calls;
    {
        std::ifstream in(trace);
        for (std::string line; std::getline(in, line);) calls.push_back(line);
    }
    const auto find_from = [&](size_t from, const std::string& text) {
        for (size_t i = from; i < calls.size(); ++i)
            if (calls[i].find(text) != std::string::npos) return i;
        return calls.size();
    };
    for (const char* frame : {"frame_2s.png", "frame_7.5s.png"}) {
        const size_t renamed = find_from(0, std::string(", \"d/") + frame + "\"");
        ASSERT_LT(renamed, calls.size()) << "no rename to " << frame;
        EXPECT_NE(calls[renamed].find("rename"), std::string::npos) << calls[renamed];
        const size_t line = find_from(renamed, std::string("\"saved ") + frame);
        ASSERT_LT(line, calls.size()) << "no line for " << frame << " after its rename";
        const size_t synced = find_from(renamed, "fsync(");
        ASSERT_LT(synced, line) << "the folder was not synced between the rename of " << frame
                                << " and its line";
        EXPECT_NE(calls[synced].find("<" + dir.string() + ">"), std::string::npos)
            << "the sync after the rename of " << frame << " is not the folder's: " << calls[synced];
    }
}

// Links planted in the capture folder are neither followed nor written
// through: the file they point at keeps its bytes.
TEST_F(Process, PlantedLinksAreNotFollowed)
{
    const fs::path dir = work / "d";
    fs::create_directories(dir);
    write_text(dir / "victim.txt", "must stay as it is\n");
    fs::create_symlink("victim.txt", dir / "frame_2s.png.part");  // where a fixed temporary name would go
    fs::create_symlink("victim.txt", dir / "frame_7.5s.png");     // the frame's own name
    const Outcome r = run(BIN, {"--capture", "d", "64x36", "8"}, work);
    EXPECT_TRUE(r.exited && r.status == 0) << r.describe();
    EXPECT_EQ(r.out, saved_lines({"frame_2s.png", "frame_7.5s.png"}));
    std::ifstream victim(dir / "victim.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "must stay as it is\n");
    EXPECT_TRUE(fs::is_symlink(dir / "frame_2s.png.part"));
    EXPECT_FALSE(fs::is_symlink(dir / "frame_7.5s.png")) << "the link is replaced, not written through";
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"victim.txt", "frame_2s.png.part", "frame_2s.png", "frame_7.5s.png"}));
    for (const char* n : {"frame_2s.png", "frame_7.5s.png"}) {
        const Image img = load_rgba(dir / n);
        EXPECT_TRUE(img && img->w == 64 && img->h == 36) << n;
    }
}

// Numbers and flags read the same in every locale: a German locale writes
// 2,04 for 2.04, a Turkish one lowers I to a dotless i.
TEST_F(Process, ArgumentsReadTheSameInEveryLocale)
{
    for (const char* locale : {"de_DE.UTF-8", "tr_TR.UTF-8"}) {
        const std::string before = std::setlocale(LC_ALL, nullptr);
        const bool installed = std::setlocale(LC_ALL, locale) != nullptr;
        std::setlocale(LC_ALL, before.c_str());
        if (!installed) {
            ADD_FAILURE() << locale << " is not installed (scripts/install-deps --tests generates it)";
            continue;
        }
        const std::map<std::string, std::string> env{{"LC_ALL", locale}, {"LANG", locale}};
        const Outcome v = run(BIN, {"--VERSION"}, work, env);
        EXPECT_TRUE(v.exited && v.status == 0) << locale << ": " << v.describe();
        EXPECT_EQ(v.out, "Marivell 1.0 \xE2\x80\x94 Quenlow\n") << locale;
        // 2.04 s is 61 frames, enough for the frame at 2 s; 2 s would not be.
        const Outcome c = run(BIN, {"--CAPTURE", "d", "64x36", "2.04"}, work, env);
        EXPECT_TRUE(c.exited && c.status == 0) << locale << ": " << c.describe();
        EXPECT_EQ(c.out, "saved frame_2s.png\n") << locale;
        expect_frames(work / "d", {"frame_2s.png"}, 64, 36, locale);
        fs::remove_all(work / "d");
    }
}

// Every size the capture accepts renders, however thin; beyond what it
// accepts it says so.
TEST_F(Process, ExtremeSizes)
{
    const struct {
        std::string size;
        std::string seconds;
        std::vector<std::string> frames;
        int w, h;
    } accepted[] = {
        {"1x1", "3", {"frame_2s.png"}, 1, 1},
        {"3841x2", "3", {"frame_2s.png"}, 3841, 2},
        {"16383x1", "3", {"frame_2s.png"}, 16383, 1},
        {"1x16383", "3", {"frame_2s.png"}, 1, 16383},
        {"2x3000", "3", {"frame_2s.png"}, 2, 3000},
        {"16384x16384", "0.04", {}, 16384, 16384},  // one frame drawn, none saved
    };
    for (const auto& c : accepted) {
        const Args args{"--capture", "d", c.size, c.seconds};
        const Outcome r = run(BIN, args, work);
        EXPECT_TRUE(r.exited && r.status == 0) << c.size << ": " << r.describe();
        EXPECT_EQ(r.out, saved_lines(c.frames)) << c.size;
        EXPECT_EQ(r.err, "") << c.size;
        expect_frames(work / "d", c.frames, c.w, c.h, c.size);
        fs::remove_all(work / "d");
    }
    for (const char* size : {"16385x16384", "1x16385", "0x5"}) {
        const Outcome r = run(BIN, {"--capture", "d", size, "3"}, work);
        EXPECT_TRUE(r.exited && r.status == 1) << size << ": " << r.describe();
        EXPECT_EQ(r.lines_on_stderr(), 1) << size << ": " << r.err;
        EXPECT_FALSE(fs::exists(work / "d")) << size;
    }
}

// Every file in `dir` is a whole w x h frame that was announced; nothing
// half-written is left, under any name.
void expect_only_whole_frames(const fs::path& dir, const Outcome& r, int w, int h, const std::string& what)
{
    if (!fs::exists(dir)) return;
    for (const auto& n : names_in(dir)) {
        EXPECT_EQ(fs::path(n).extension(), ".png") << what << ": " << n << " left behind";
        const Image img = load_rgba(dir / n);
        EXPECT_TRUE(img && img->w == w && img->h == h) << what << ": " << n << " is not whole";
        EXPECT_NE(r.out.find("saved " + n + "\n"), std::string::npos) << what << ": " << n << " never reported";
    }
}

// Ctrl-C or SIGTERM ends a capture, while it draws frames or while it is
// still starting: what is on disk is whole, and the program dies by the
// signal, so that a shell or a loop around it stops too.
TEST_F(Process, SignalEndsACaptureCleanly)
{
    for (const int sig : {SIGINT, SIGTERM}) {
        const std::string what = std::string("signal ") + strsignal(sig);
        const fs::path dir = work / ("d" + std::to_string(sig));
        Child child(BIN, {"--capture", dir.string(), "640x360", "100000"}, work);
        const bool saved_one = child.read_until(
            [](const Outcome& o) { return o.out.find("saved frame_2s.png\n") != std::string::npos; },
            HANG_LIMIT);
        ASSERT_TRUE(saved_one) << what << ": " << child.so_far().describe();
        ASSERT_EQ(kill(child.pid(), sig), 0);
        const Outcome r = child.finish(HANG_LIMIT);
        EXPECT_FALSE(r.timed_out) << what << ": the capture went on after the signal";
        EXPECT_FALSE(r.exited) << what << ": " << r.describe();
        EXPECT_EQ(r.signal, sig) << what << ": " << r.describe();
        EXPECT_TRUE(names_in(dir).count("frame_2s.png")) << what;
        expect_only_whole_frames(dir, r, 640, 360, what);
    }
    // While the largest output is still being prepared.
    for (const int sig : {SIGINT, SIGTERM}) {
        const std::string what = std::string("at start-up, signal ") + strsignal(sig);
        const fs::path dir = work / ("s" + std::to_string(sig));
        Child child(BIN, {"--capture", dir.string(), "16384x16384", "3"}, work);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(kill(child.pid(), sig), 0);
        const Outcome r = child.finish(HANG_LIMIT);
        EXPECT_FALSE(r.exited) << what << ": " << r.describe();
        EXPECT_EQ(r.signal, sig) << what << ": " << r.describe();
        expect_only_whole_frames(dir, r, 16384, 16384, what);
    }
}

// A signal that the caller had set to be ignored stays ignored: the capture
// carries on through it.
TEST_F(Process, IgnoredSignalStaysIgnored)
{
    const fs::path dir = work / "d";
    Child child(BIN, {"--capture", dir.string(), "64x36", "100000"}, work, {}, [] { signal(SIGINT, SIG_IGN); });
    auto saw = [](const char* line) {
        return [line](const Outcome& o) { return o.out.find(line) != std::string::npos; };
    };
    ASSERT_TRUE(child.read_until(saw("saved frame_2s.png\n"), HANG_LIMIT)) << child.so_far().describe();
    ASSERT_EQ(kill(child.pid(), SIGINT), 0);
    EXPECT_TRUE(child.read_until(saw("saved frame_7.5s.png\n"), HANG_LIMIT)) << "stopped by an ignored SIGINT: "
                                                                            << child.so_far().describe();
    ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
    const Outcome r = child.finish(HANG_LIMIT);
    EXPECT_EQ(r.signal, SIGTERM) << r.describe();
    expect_only_whole_frames(dir, r, 64, 36, "ignored SIGINT");
}

// A line that cannot be written to standard output is a failure, said on
// standard error.
TEST_F(Process, FailedStandardOutputIsAFailure)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const Args& args : {Args{"--version"}, Args{"--help"}, Args{"--capture", "d", "64x36", "3"}}) {
        const Outcome r = run(BIN, args, work, {}, [] {
            const int fd = open("/dev/full", O_WRONLY);
            dup2(fd, 1);
        });
        EXPECT_TRUE(r.exited && r.status == 1) << joined(args) << ": " << r.describe();
        EXPECT_EQ(r.lines_on_stderr(), 1) << joined(args) << ": " << r.err;
        EXPECT_NE(r.err.find("standard output"), std::string::npos) << joined(args) << ": " << r.err;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << joined(args) << ": " << r.err;
    }
}

}  // namespace
