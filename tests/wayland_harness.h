// SPDX-License-Identifier: MIT
// What the tests of the saver under a real Wayland compositor share: an
// ordinary user to run the compositor as (sway refuses root), a headless sway
// of the test's own with its outputs set up, the program run in that session,
// screenshots through grim, keys through wtype and a pointer through the
// virtual_pointer test client.
//
// The test tools (swaymsg, grim, wtype, virtual_pointer) talk to the session
// as whoever runs the test; only the compositor and the program under test run
// as the session's user.
#pragma once

#include "x11_harness.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <map>
#include <sstream>

namespace marivell_test {

namespace fs = std::filesystem;

// The user that runs the compositor when the tests run as root: one per
// test process, so test runs side by side never share it or remove it from
// under each other.
inline std::string session_user_name() { return "marivell-wl-" + std::to_string(getpid()); }

// Generous deadlines for the signs the tests wait for, on a loaded machine.
constexpr double SESSION_START_S = 30;
constexpr double PICTURE_S = 30;
constexpr double EXIT_S = 15;

// New pictures to see after input that must not end the program: see
// expect_goes_on.
constexpr int PICTURES_AFTER_INPUT = 3;

inline bool have_program(const std::string& name)
{
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/usr/sbin/"})
        if (access((std::string(dir) + name).c_str(), X_OK) == 0) return true;
    return false;
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The last lines of a log, to quote in a failure.
inline std::string tail_of(const std::string& path, size_t chars = 1500)
{
    const std::string text = read_file(path);
    return text.size() > chars ? "..." + text.substr(text.size() - chars) : text;
}

// Runs `argv` to its end and returns what it printed, or nothing if it failed.
inline std::optional<std::string> output_of(const std::vector<std::string>& argv,
                                            const std::vector<std::string>& env, double timeout = 30)
{
    char tmpl[] = "/tmp/marivell-out-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd == -1) return std::nullopt;
    Child c;
    std::optional<int> st;
    if (c.start(argv, env, fd)) st = c.wait_exit(timeout);
    close(fd);
    std::string text = read_file(tmpl);
    std::remove(tmpl);
    if (!ran_clean(st)) return std::nullopt;
    return text;
}

// ---------------------------------------------------------------- the user

// The user the compositor and the program run as: the test's own user, or,
// when the test runs as root, the session user, made here if it does not
// exist and removed again afterwards if it was made here.
class SessionUser {
public:
    SessionUser(const SessionUser&) = delete;
    SessionUser& operator=(const SessionUser&) = delete;
    SessionUser() = default;

    // userdel refuses while the user still has processes, and the
    // compositor's helpers (Xwayland) may take a moment to end after it.
    ~SessionUser()
    {
        // A user made for the test owns nothing else: whatever its session
        // left behind (a session bus, a desktop's helpers) ends with it.
        if (made_) end_processes_of(uid_);
        const auto t0 = Clock::now();
        while (made_ && getpwnam(name_.c_str()) && seconds_since(t0) < 30) {
            run_to_end({"/usr/sbin/userdel", name_}, environment_with({}), 60);
            if (getpwnam(name_.c_str())) sleep_ms(100);
        }
    }

    bool acquire(std::string& why)
    {
        if (getuid() != 0) {
            uid_ = getuid();
            gid_ = getgid();
            return true;
        }
        name_ = session_user_name();
        if (!getpwnam(name_.c_str())) {
            run_to_end({"/usr/sbin/useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name_},
                       environment_with({}), 60);
            made_ = getpwnam(name_.c_str()) != nullptr;
        }
        const passwd* pw = getpwnam(name_.c_str());
        if (!pw) return why = "no user " + name_ + " could be made to run the compositor", false;
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
        return true;
    }

    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

    // Starts `argv` as this user.
    bool start(Child& c, const std::vector<std::string>& argv, const std::vector<std::string>& env, int out_fd) const
    {
        if (uid_ != getuid()) c.as_user(uid_, gid_);
        return c.start(argv, env, out_fd);
    }

private:
    static void end_processes_of(uid_t uid)
    {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string pid = entry.path().filename();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            struct stat st;
            if (stat(entry.path().c_str(), &st) == 0 && st.st_uid == uid) kill(std::stoi(pid), SIGKILL);
        }
    }

    std::string name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool made_ = false;
};

// ---------------------------------------------------------------- a session

struct OutputInfo {
    std::string name;
    int w = 0, h = 0;  // the mode: physical pixels
    int x = 0, y = 0;  // logical position in the desktop
    double scale = 1;
    bool enabled = true;
};

// Reads the outputs from `swaymsg -p -t get_outputs`.
inline std::vector<OutputInfo> parse_outputs(const std::string& text)
{
    std::vector<OutputInfo> outs;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Output ", 0) == 0) {
            OutputInfo o;
            o.name = line.substr(7, line.find(' ', 7) - 7);
            o.enabled = line.find("(inactive)") == std::string::npos && line.find("(disabled)") == std::string::npos;
            outs.push_back(o);
        } else if (!outs.empty()) {
            OutputInfo& o = outs.back();
            std::sscanf(line.c_str(), "  Current mode: %dx%d", &o.w, &o.h);
            std::sscanf(line.c_str(), "  Position: %d,%d", &o.x, &o.y);
            std::sscanf(line.c_str(), "  Scale factor: %lf", &o.scale);
        }
    }
    return outs;
}

// A private folder that the session's user owns and nobody else can enter:
// the session's XDG_RUNTIME_DIR and home, which holds the program's copy, the
// logs and the screenshots too.
class SessionDir {
public:
    ~SessionDir()
    {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }

    bool make(const SessionUser& user, std::string& why)
    {
        char tmpl[] = "/tmp/marivell-wayland-XXXXXX";
        if (!mkdtemp(tmpl)) return why = "mkdtemp failed", false;
        path_ = tmpl;
        if (chown(tmpl, user.uid(), user.gid()) != 0 || chmod(tmpl, 0700) != 0)
            return why = "cannot hand " + path_ + " to the session's user", false;
        return true;
    }

    // Writes a file the session's user can read.
    bool write(const std::string& name, const std::string& text, const SessionUser& user) const
    {
        const std::string p = path_ + "/" + name;
        std::ofstream(p) << text;
        return chown(p.c_str(), user.uid(), user.gid()) == 0;
    }

    // The program and its images, copied where the session's user can run
    // them whatever the build tree's permissions; the copy's path.
    std::optional<std::string> stage_program(const SessionUser& user) const
    {
        const std::string dir = path_ + "/program";
        std::error_code ec;
        fs::create_directory(dir, ec);
        if (ec) return std::nullopt;
        for (const std::string& f : {std::string(MARIVELL_BIN), build_dir() + "/plate.png", build_dir() + "/fish.png"}) {
            const std::string to = dir + "/" + fs::path(f).filename().string();
            fs::copy_file(f, to, fs::copy_options::overwrite_existing, ec);
            if (ec || chown(to.c_str(), user.uid(), user.gid()) != 0) return std::nullopt;
        }
        if (chown(dir.c_str(), user.uid(), user.gid()) != 0) return std::nullopt;
        return dir + "/marivell";
    }

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// What every compositor session of the tests has: its folder, the program's
// copy, the environment its clients get, and the program started in it.
class Session {
public:
    // The environment of a client of this session.
    std::vector<std::string> client_env(const std::vector<std::string>& extra = {}) const
    {
        std::vector<std::string> env{"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + dir_.path(),
                                     "XDG_RUNTIME_DIR=" + dir_.path(), "LANG=C.UTF-8"};
        // A sanitized run's settings and suppressions reach the program too.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
        env.insert(env.end(), session_vars_.begin(), session_vars_.end());
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }

    // Starts the staged program with `args` in this session, as its user;
    // what it prints goes to a log in the session's folder.
    bool start_program(Child& c, const std::vector<std::string>& args, const std::vector<std::string>& env = {})
    {
        std::vector<std::string> argv{program_};
        argv.insert(argv.end(), args.begin(), args.end());
        const int log = open(program_log().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const bool ok = user_->start(c, argv, client_env(env), log);
        if (log != -1) close(log);
        return ok;
    }

    std::string program_log() const { return dir_.path() + "/marivell.log"; }
    const std::string& program() const { return program_; }
    const std::string& dir() const { return dir_.path(); }
    const SessionUser& user() const { return *user_; }

protected:
    // Makes the folder and copies the program into it.
    bool prepare(const SessionUser& user, std::string& why)
    {
        user_ = &user;
        if (!dir_.make(user, why)) return false;
        const auto program = dir_.stage_program(user);
        if (!program) return why = "cannot copy the program into " + dir_.path(), false;
        program_ = *program;
        return true;
    }

    // Starts the compositor as the session's user, its output in `log_name`.
    bool launch(Child& c, const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const std::string& log_name)
    {
        const int log = open((dir_.path() + "/" + log_name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const bool started = user_->start(c, argv, env, log);
        if (log != -1) close(log);
        return started;
    }

    const SessionUser* user_ = nullptr;
    SessionDir dir_;
    std::vector<std::string> session_vars_;  // WAYLAND_DISPLAY and the like
    std::string program_;
};

// A headless sway of the test's own with two outputs, 1920x1080 at (0, 0) and
// 1280x1024 at (1920, 0), and Xwayland on, so the session has both
// WAYLAND_DISPLAY and DISPLAY as a sway user's does.
class Sway : public Session {
public:
    static constexpr const char* LEFT = "HEADLESS-1";
    static constexpr const char* RIGHT = "HEADLESS-2";

    ~Sway() { stop(); }

    bool start(const SessionUser& user, std::string& why)
    {
        if (!prepare(user, why)) return false;
        const std::string d = dir_.path();
        // The config's exec lines run once the compositor is up, with the
        // session's environment: its copy is the sign that the session is up.
        const std::string config = "xwayland enable\n"
                                   "default_border none\n"
                                   "output " + std::string(LEFT) + " mode 1920x1080 position 0 0\n"
                                   "output " + std::string(RIGHT) + " mode 1280x1024 position 1920 0\n"
                                   "exec printenv > " + d + "/session.part && mv " + d + "/session.part " + d +
                                   "/session.env\n";
        if (!dir_.write("config", config, user)) return why = "cannot write the sway config", false;
        if (!launch(sway_, {"/usr/bin/sway", "-c", d + "/config"},
                    {"PATH=/usr/bin:/bin", "HOME=" + d, "XDG_RUNTIME_DIR=" + d, "WLR_BACKENDS=headless",
                     "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_HEADLESS_OUTPUTS=2"},
                    "sway.log"))
            return why = "cannot fork sway", false;

        const auto t0 = Clock::now();
        while (access((d + "/session.env").c_str(), R_OK) != 0) {
            if (!sway_.running() || seconds_since(t0) > SESSION_START_S)
                return why = "sway did not come up; its log: " + tail_of(d + "/sway.log"), false;
            sleep_ms(20);
        }
        std::istringstream vars(read_file(d + "/session.env"));
        std::string v;
        while (std::getline(vars, v))
            for (const char* name : {"WAYLAND_DISPLAY=", "SWAYSOCK=", "DISPLAY="})
                if (v.rfind(name, 0) == 0) session_vars_.push_back(v);
        if (session_vars_.size() < 2) return why = "the session's environment lacks WAYLAND_DISPLAY or SWAYSOCK", false;

        // The outputs are set up when sway lists them where the config put them.
        while (!(has_output(LEFT, 1920, 1080, 0, 0) && has_output(RIGHT, 1280, 1024, 1920, 0))) {
            if (!sway_.running() || seconds_since(t0) > SESSION_START_S)
                return why = "sway's outputs were never set up: " + msg({"-p", "-t", "get_outputs"}).value_or(""),
                       false;
            sleep_ms(50);
        }
        return true;
    }

    void stop() { sway_.terminate(); }
    bool running() { return sway_.running(); }

    // swaymsg with `args`; what it printed, or nothing if it failed.
    std::optional<std::string> msg(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{"/usr/bin/swaymsg"};
        argv.insert(argv.end(), args.begin(), args.end());
        return output_of(argv, client_env());
    }

    std::vector<OutputInfo> outputs() { return parse_outputs(msg({"-p", "-t", "get_outputs"}).value_or("")); }

    std::optional<OutputInfo> output(const std::string& name)
    {
        for (const OutputInfo& o : outputs())
            if (o.name == name) return o;
        return std::nullopt;
    }

    bool has_output(const std::string& name, int w, int h, int x, int y)
    {
        const auto o = output(name);
        return o && o->enabled && o->w == w && o->h == h && o->x == x && o->y == y;
    }

    // The window tree as swaymsg prints it (JSON).
    std::string tree() { return msg({"-t", "get_tree"}).value_or(""); }

    // A screenshot of one output at its physical resolution.
    std::optional<Image> shoot(const std::string& output)
    {
        const std::string path = dir_.path() + "/shot.ppm";
        std::remove(path.c_str());
        if (!ran_clean(run_to_end({"/usr/bin/grim", "-t", "ppm", "-o", output, path}, client_env(), 30)))
            return std::nullopt;
        return load_png(path);
    }

    // Types one key on a new virtual keyboard. wtype's pause lets the
    // compositor take the new keyboard up before the key comes.
    bool type_key(const std::string& key)
    {
        return ran_clean(run_to_end({"/usr/bin/wtype", "-s", "500", "-k", key}, client_env(), 30));
    }

private:
    Child sway_;
};

// A headless weston of the test's own: one output of W x H with the desktop
// shell, which offers no layer-shell. Its screenshooter, offered with
// --debug, reads the output back.
class Weston : public Session {
public:
    static constexpr int W = 1280, H = 800;

    ~Weston() { weston_.terminate(); }

    bool start(const SessionUser& user, std::string& why)
    {
        if (!prepare(user, why)) return false;
        const std::string d = dir_.path();
        if (!launch(weston_,
                    {"/usr/bin/weston", "--backend=headless-backend.so", "--socket=wayland-marivell",
                     "--width=" + std::to_string(W), "--height=" + std::to_string(H), "--use-pixman", "--no-config",
                     "--debug", "--log=" + d + "/weston.log"},
                    {"PATH=/usr/bin:/bin", "HOME=" + d, "XDG_RUNTIME_DIR=" + d}, "weston.out"))
            return why = "cannot fork weston", false;
        session_vars_ = {"WAYLAND_DISPLAY=wayland-marivell"};
        // Up when it answers: a screenshot of its desktop.
        const auto t0 = Clock::now();
        while (!shoot()) {
            if (!weston_.running() || seconds_since(t0) > SESSION_START_S)
                return why = "weston did not come up; its log: " + tail_of(d + "/weston.log"), false;
            sleep_ms(50);
        }
        return true;
    }

    // A screenshot of the output. The screenshooter writes a file named by
    // the time into its working folder.
    std::optional<Image> shoot()
    {
        const std::string shots = dir_.path() + "/shots";
        std::error_code ec;
        fs::create_directory(shots, ec);
        if (!ran_clean(run_to_end({"/bin/sh", "-c", "cd " + shots + " && exec /usr/bin/weston-screenshooter"},
                                  client_env(), 30)))
            return std::nullopt;
        std::optional<Image> img;
        for (const auto& f : fs::directory_iterator(shots, ec)) {
            if (!img) img = load_png(f.path().string());
            fs::remove(f.path(), ec);
        }
        return img;
    }

private:
    Child weston_;
};

// A pointer device on the session's seat, moved and clicked through the
// virtual_pointer test client; each call returns once the compositor has the
// request.
class VirtualPointer {
public:
    static constexpr int LEFT_BUTTON = 0x110, RIGHT_BUTTON = 0x111;  // BTN_LEFT, BTN_RIGHT

    ~VirtualPointer()
    {
        if (to_ != -1) close(to_);
        if (from_ != -1) close(from_);
        proc_.wait_exit(5);
    }

    bool start(const std::vector<std::string>& env, std::string& why)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return why = "pipe failed", false;
        proc_.stdin_from(in[0]);
        const bool started = proc_.start({VIRTUAL_POINTER_BIN}, env, out[1]);
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        if (!started) return why = "cannot fork the virtual pointer", false;
        return expect("ready", why);
    }

    bool move(double dx, double dy, std::string& why)
    {
        return send("move " + std::to_string(dx) + " " + std::to_string(dy), why);
    }
    bool click(int button, std::string& why) { return send("click " + std::to_string(button), why); }
    bool wheel(int steps, std::string& why) { return send("wheel " + std::to_string(steps), why); }

    // Takes the pointer to the desktop's top-left corner, then to (x, y):
    // a known place whatever the compositor did with it before.
    bool place(int x, int y, std::string& why) { return move(-100000, -100000, why) && move(x, y, why); }

private:
    bool send(const std::string& line, std::string& why)
    {
        const std::string l = line + "\n";
        if (write(to_, l.data(), l.size()) != static_cast<ssize_t>(l.size()))
            return why = "the virtual pointer is gone", false;
        return expect("done", why);
    }

    // Waits for the client's next line, which must be `word`.
    bool expect(const std::string& word, std::string& why)
    {
        const auto t0 = Clock::now();
        while (buffered_.find('\n') == std::string::npos) {
            if (seconds_since(t0) > 30) return why = "the virtual pointer never said \"" + word + "\"", false;
            pollfd p{from_, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char buf[256];
            const ssize_t n = read(from_, buf, sizeof buf);
            if (n <= 0) return why = "the virtual pointer ended: " + buffered_, false;
            buffered_.append(buf, static_cast<size_t>(n));
        }
        const std::string got = buffered_.substr(0, buffered_.find('\n'));
        buffered_.erase(0, got.size() + 1);
        if (got != word) return why = "the virtual pointer said \"" + got + "\"", false;
        return true;
    }

    Child proc_;
    int to_ = -1, from_ = -1;
    std::string buffered_;
};

// ---------------------------------------------------------------- pictures

// The capture run's reference picture for an output size, made once per size.
inline const Image* reference_for(int w, int h)
{
    static std::map<std::pair<int, int>, std::optional<Image>> made;
    auto it = made.find({w, h});
    if (it == made.end()) it = made.emplace(std::make_pair(w, h), reference_frame(w, h)).first;
    return it->second ? &*it->second : nullptr;
}

// True when `shot` shows the framed plate as the capture run draws it for
// its size, in the parts that only the plate covers.
inline bool shows_plate(const Image& shot)
{
    const Image* ref = reference_for(shot.w, shot.h);
    return ref && compare(shot, *ref, plate_only_regions(shot.w, shot.h)).diff <= 3;
}

// The share of 2x2 pixel blocks that are not one flat colour: a picture
// drawn at half size and doubled by the compositor has none.
inline double detailed_blocks(const Image& img)
{
    long blocks = 0, detailed = 0;
    for (int y = 0; y + 1 < img.h; y += 2)
        for (int x = 0; x + 1 < img.w; x += 2) {
            const std::uint32_t p = img.at(x, y);
            ++blocks;
            detailed += img.at(x + 1, y) != p || img.at(x, y + 1) != p || img.at(x + 1, y + 1) != p;
        }
    return blocks ? static_cast<double>(detailed) / blocks : 0;
}

// Fails unless `program` reads the input sent so far and goes on: the
// picture on `output` changes PICTURES_AFTER_INPUT times while it runs. The
// program reads its input once a frame, so input that reached the
// compositor before this call is read by the second new picture, and a stop
// read there would have ended it before the third.
inline void expect_goes_on(Sway& sway, const std::string& output, Child& program, const std::string& what,
                           const std::string& after)
{
    std::optional<Image> last = sway.shoot(output);
    ASSERT_TRUE(last) << "grim took no screenshot of " << output;
    const auto t0 = Clock::now();
    for (int seen = 0; seen < PICTURES_AFTER_INPUT;) {
        ASSERT_TRUE(program.running()) << what << " ended after " << after << ": "
                                       << describe_status(program.wait_exit(0));
        ASSERT_LT(seconds_since(t0), PICTURE_S) << "the picture on " << output << " stopped changing after " << after;
        std::optional<Image> now = sway.shoot(output);
        if (now && (now->w != last->w || now->h != last->h || now->px != last->px)) {
            ++seen;
            last = std::move(now);
        }
    }
    ASSERT_TRUE(program.running()) << what << " ended after " << after << ": " << describe_status(program.wait_exit(0));
}

// Plugs a new output into `sway` and waits until sway lists it; `added` is
// its name.
inline void add_output(Sway& sway, std::string& added)
{
    ASSERT_TRUE(sway.msg({"create_output"})) << "swaymsg create_output failed";
    added.clear();
    const auto t0 = Clock::now();
    while (added.empty() && seconds_since(t0) < SESSION_START_S) {
        for (const OutputInfo& o : sway.outputs())
            if (o.name != Sway::LEFT && o.name != Sway::RIGHT) added = o.name;
        if (added.empty()) sleep_ms(50);
    }
    ASSERT_FALSE(added.empty()) << "sway lists no new output";
}

// ---------------------------------------------------------------- fixtures

// A suite whose compositors run as the session's user, made once for the
// suite.
class WithSessionUser : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        user_ = new SessionUser;
        if (!user_->acquire(user_error_)) {
            delete user_;
            user_ = nullptr;
        }
    }

    static void TearDownTestSuite()
    {
        delete user_;
        user_ = nullptr;
    }

    // Starts `session` (a Sway or a Weston) as the session's user; skips the
    // test when one of `tools` is not installed. Call it last in SetUp: a
    // skip or a failure here ends only this function.
    template <class Compositor>
    void start_session(Compositor& session, std::initializer_list<const char*> tools)
    {
        for (const char* tool : tools)
            if (!have_program(tool)) GTEST_SKIP() << tool << " is not installed";
        ASSERT_NE(user_, nullptr) << user_error_;
        std::string why;
        ASSERT_TRUE(session.start(*user_, why)) << why;
    }

    // Quotes the end of what the program printed in `session`, when the
    // test failed.
    void quote_program_log(const Session& session) const
    {
        if (HasFailure()) std::cerr << "the program's output:\n" << tail_of(session.program_log()) << "\n";
    }

    static inline SessionUser* user_ = nullptr;
    static inline std::string user_error_;
};

}  // namespace marivell_test
