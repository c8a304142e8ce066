// SPDX-License-Identifier: MIT
// A tap on a touch screen, as KDE Plasma's compositor passes it on: a
// kwin_wayland of the test's own with its virtual backend, run as an
// ordinary user, and a touch device that KWin's fake input adds to the seat
// while the saver runs (the fake_touch test client).

#include "wayland_harness.h"

#include <regex>

namespace {

using namespace marivell_test;

// A kwin_wayland on a virtual framebuffer of W x H. KWin lets the test's
// client, run as the session's user, use its fake input only with its
// permission checks off.
class KWin : public Session {
public:
    static constexpr int W = 1280, H = 800;
    static constexpr const char* SOCKET = "wayland-marivell";

    ~KWin() { kwin_.terminate(); }

    bool start(const SessionUser& user, std::string& why)
    {
        if (!prepare(user, why)) return false;
        const std::string d = dir_.path();
        // A copy, without the file capabilities the installed program
        // carries, which a container's user may not be granted.
        const std::string kwin = d + "/kwin_wayland";
        std::error_code ec;
        fs::copy_file("/usr/bin/kwin_wayland", kwin, ec);
        if (ec || chown(kwin.c_str(), user.uid(), user.gid()) != 0) return why = "cannot copy kwin_wayland", false;
        // The tap client too, where the session's user can run it.
        tapper_ = d + "/fake_touch";
        fs::copy_file(FAKE_TOUCH_BIN, tapper_, ec);
        if (ec || chown(tapper_.c_str(), user.uid(), user.gid()) != 0) return why = "cannot copy fake_touch", false;
        if (!launch(kwin_,
                    {kwin, "--virtual", "--width", std::to_string(W), "--height", std::to_string(H), "--socket",
                     SOCKET},
                    {"PATH=/usr/bin:/bin", "HOME=" + d, "XDG_RUNTIME_DIR=" + d, "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1"},
                    "kwin.log"))
            return why = "cannot fork kwin_wayland", false;
        session_vars_ = {std::string("WAYLAND_DISPLAY=") + SOCKET};
        // Up when its socket takes clients.
        const auto t0 = Clock::now();
        while (access((d + "/" + SOCKET).c_str(), F_OK) != 0) {
            if (!kwin_.running() || seconds_since(t0) > SESSION_START_S)
                return why = "kwin_wayland did not come up; its log: " + tail_of(d + "/kwin.log"), false;
            sleep_ms(50);
        }
        return true;
    }

    const std::string& tapper() const { return tapper_; }

private:
    Child kwin_;
    std::string tapper_;
};

// The fake_touch client, run as the session's user: a touch screen on the
// seat while it runs, tapped as told; each call returns once KWin has taken
// the request in.
class TouchScreen {
public:
    ~TouchScreen()
    {
        if (to_ != -1) close(to_);
        if (from_ != -1) close(from_);
        proc_.wait_exit(5);
    }

    bool start(const KWin& kwin, std::string& why)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return why = "pipe failed", false;
        proc_.stdin_from(in[0]);
        const bool started = kwin.user().start(proc_, {kwin.tapper()}, kwin.client_env(), out[1]);
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        if (!started) return why = "cannot fork fake_touch", false;
        return expect("ready", why);
    }

    bool tap(int x, int y, std::string& why)
    {
        const std::string l = "tap " + std::to_string(x) + " " + std::to_string(y) + "\n";
        if (write(to_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return why = "fake_touch is gone", false;
        return expect("done", why);
    }

private:
    // Waits for the client's next line, which must be `word`.
    bool expect(const std::string& word, std::string& why)
    {
        const auto t0 = Clock::now();
        while (buffered_.find('\n') == std::string::npos) {
            if (seconds_since(t0) > 30) return why = "fake_touch never said \"" + word + "\"", false;
            pollfd p{from_, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char buf[256];
            const ssize_t n = read(from_, buf, sizeof buf);
            if (n <= 0) return why = "fake_touch ended: " + buffered_, false;
            buffered_.append(buf, static_cast<size_t>(n));
        }
        const std::string got = buffered_.substr(0, buffered_.find('\n'));
        buffered_.erase(0, got.size() + 1);
        if (got != word) return why = "fake_touch said \"" + got + "\"", false;
        return true;
    }

    Child proc_;
    int to_ = -1, from_ = -1;
    std::string buffered_;
};

class KWinSaver : public WithSessionUser {
protected:
    void SetUp() override { start_session(kwin_, {"kwin_wayland"}); }

    void TearDown() override
    {
        saver_.kill_now();
        quote_program_log(kwin_);
    }

    // Waits for `sign` in the program's protocol log, and then for `count`
    // lines with `then` after its first one.
    void wait_for(const std::string& sign, const std::string& what, const std::string& then = "", int count = 0)
    {
        const auto seen = [&] {
            const std::string log = read_file(kwin_.program_log());
            std::size_t at = log.find(sign);
            if (at == std::string::npos) return false;
            for (int i = 0; i < count; ++i) {
                at = log.find(then, at + 1);
                if (at == std::string::npos) return false;
            }
            return true;
        };
        const auto t0 = Clock::now();
        while (!seen()) {
            ASSERT_TRUE(saver_.running()) << "the saver " << describe_status(saver_.wait_exit(0));
            ASSERT_LT(seconds_since(t0), PICTURE_S) << "the saver never " << what;
            sleep_ms(50);
        }
    }

    KWin kwin_;
    Child saver_;
};

// The seat gains a touch screen while the saver runs; a finger put down on
// the picture ends it with status 0, as a button press does.
TEST_F(KWinSaver, ATapEndsTheSaver)
{
    ASSERT_TRUE(kwin_.start_program(saver_, {}, {"WAYLAND_DEBUG=1"})) << "cannot start " << kwin_.program();
    ASSERT_NO_FATAL_FAILURE(wait_for(".attach(wl_buffer@", "drew a frame"));
    TouchScreen touch;
    std::string why;
    ASSERT_TRUE(touch.start(kwin_, why)) << why;
    ASSERT_NO_FATAL_FAILURE(wait_for(".get_touch(", "took the seat's new touch screen"));
    // KWin may not have read that request yet, and a finger put down before
    // it has finds no touch of the saver's to go to. Requests are read in
    // order, so a frame asked for after it and answered shows it was.
    ASSERT_NO_FATAL_FAILURE(wait_for(".get_touch(", "drew a frame after taking the touch screen", "] wl_callback@", 2));
    ASSERT_TRUE(touch.tap(KWin::W / 2, KWin::H / 2, why)) << why;
    const auto st = saver_.wait_exit(EXIT_S);
    ASSERT_TRUE(ran_clean(st)) << "after a tap the saver " << describe_status(st);
    const std::string log = read_file(kwin_.program_log());
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(wl_touch@\d+\.down\()")))
        << "the tap came to the saver other than as a touch";
}

}  // namespace
