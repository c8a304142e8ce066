// SPDX-License-Identifier: MIT
// The saver in a kiosk: cage, headless with two outputs, runs it as its one
// application. cage sizes every full-screen window to the whole layout of
// outputs and stacks them, so only the top one can be seen; the program's
// own protocol log (WAYLAND_DEBUG) shows which windows it keeps drawing.

#include "wayland_harness.h"

#include <regex>

namespace {

using namespace marivell_test;

// Frames to see drawn before the log is read: three seconds' worth.
constexpr int FRAMES_SEEN = 90;
// Of those, the last ones, well after the windows were sized, must all be
// drawn into one window.
constexpr int LATE_FRAMES = 30;

// cage with two headless outputs of 1280x720, side by side, running the
// staged program with `args`; cage's and the program's output go to one log.
class Cage : public Session {
public:
    static constexpr int LAYOUT_W = 2560, LAYOUT_H = 720;

    ~Cage() { cage_.terminate(); }

    bool start(const SessionUser& user, std::string& why) { return prepare(user, why); }

    bool run(const std::vector<std::string>& args)
    {
        const std::string d = dir_.path();
        std::vector<std::string> argv{"/usr/bin/cage", "--", "/usr/bin/env", "WAYLAND_DEBUG=1", program_};
        argv.insert(argv.end(), args.begin(), args.end());
        return launch(cage_, argv,
                      {"PATH=/usr/bin:/bin", "HOME=" + d, "XDG_RUNTIME_DIR=" + d, "LANG=C.UTF-8",
                       "WLR_BACKENDS=headless", "WLR_HEADLESS_OUTPUTS=2", "WLR_RENDERER=pixman",
                       "WLR_LIBINPUT_NO_DEVICES=1"},
                      "cage.log");
    }

    std::string log() const { return read_file(dir_.path() + "/cage.log"); }

    // A screenshot of the whole layout, through grim, from cage's socket in
    // the session's folder.
    std::optional<Image> shoot()
    {
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(dir_.path(), ec)) {
            const std::string name = f.path().filename().string();
            if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos)
                session_vars_ = {"WAYLAND_DISPLAY=" + name};
        }
        const std::string path = dir_.path() + "/shot.ppm";
        std::remove(path.c_str());
        if (session_vars_.empty() ||
            !ran_clean(run_to_end({"/usr/bin/grim", "-t", "ppm", path}, client_env(), 30)))
            return std::nullopt;
        return load_png(path);
    }
    Child& process() { return cage_; }

private:
    Child cage_;
};

// The surfaces the program attached a frame to, in order, from its log.
std::vector<std::string> frames_drawn(const std::string& log)
{
    static const std::regex attach(R"(-> (wl_surface@\d+)\.attach\(wl_buffer@)");
    std::vector<std::string> surfaces;
    for (std::sregex_iterator it(log.begin(), log.end(), attach), end; it != end; ++it)
        surfaces.push_back((*it)[1]);
    return surfaces;
}

int count_of(const std::string& text, const std::regex& what)
{
    return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), what), std::sregex_iterator()));
}

class KioskSaver : public WithSessionUser {
protected:
    void SetUp() override { start_session(cage_, {"cage", "grim"}); }

    void TearDown() override
    {
        if (HasFailure()) std::cerr << "the log:\n" << tail_of(cage_.dir() + "/cage.log", 3000) << "\n";
    }

    Cage cage_;
};

// The saver asks for a full-screen window on each output; cage gives both
// the whole layout, one above the other. Only one of them is drawn on, and
// it is the one that shows: the framed plate across the layout.
TEST_F(KioskSaver, OfTwoWindowsStackedInOnePlaceOnlyOneIsDrawn)
{
    ASSERT_TRUE(cage_.run({})) << "cannot start cage";
    std::string log;
    std::vector<std::string> frames;
    const auto t0 = Clock::now();
    while (frames.size() < static_cast<size_t>(FRAMES_SEEN)) {
        ASSERT_TRUE(cage_.process().running()) << "cage ended: " << describe_status(cage_.process().wait_exit(0));
        ASSERT_LT(seconds_since(t0), PICTURE_S) << "only " << frames.size() << " frames were drawn";
        sleep_ms(100);
        log = cage_.log();
        frames = frames_drawn(log);
    }
    // The case at hand: two windows, both given the whole layout.
    const std::regex asked(R"(-> xdg_toplevel@\d+\.set_fullscreen\()");
    const std::regex whole_layout("xdg_toplevel@\\d+\\.configure\\(" + std::to_string(Cage::LAYOUT_W) + ", " +
                                  std::to_string(Cage::LAYOUT_H) + ",");
    ASSERT_EQ(count_of(log, asked), 2) << "the saver did not ask for a window on each output";
    ASSERT_GE(count_of(log, whole_layout), 1) << "cage did not size a window to the whole layout";

    std::map<std::string, int> late;
    for (size_t i = frames.size() - LATE_FRAMES; i < frames.size(); ++i) ++late[frames[i]];
    std::string drawn;
    for (const auto& [surface, n] : late) drawn += " " + surface + ": " + std::to_string(n);
    EXPECT_EQ(late.size(), 1u) << "of the last " << LATE_FRAMES << " frames, windows drawn:" << drawn;

    // So wide a layout crops in on the bowl, and the fish swims through the
    // bottom band: the band along the top is the plate's alone.
    const Image* ref = reference_for(Cage::LAYOUT_W, Cage::LAYOUT_H);
    ASSERT_NE(ref, nullptr) << "the capture run gave no reference picture";
    const std::vector<Rect> top_band{{0, 0, Cage::LAYOUT_W, Cage::LAYOUT_H * 12 / 100}};
    std::optional<Image> shot;
    const auto t1 = Clock::now();
    do {
        shot = cage_.shoot();
        if (shot && shot->w == Cage::LAYOUT_W && shot->h == Cage::LAYOUT_H && compare(*shot, *ref, top_band).diff <= 3)
            break;
        sleep_ms(50);
    } while (seconds_since(t1) < PICTURE_S);
    ASSERT_TRUE(shot) << "grim took no screenshot";
    const std::string path = build_dir() + "/kiosk_wayland_cage.png";
    save_png(*shot, path);
    ASSERT_EQ(shot->w, Cage::LAYOUT_W);
    ASSERT_EQ(shot->h, Cage::LAYOUT_H);
    const Worst w = compare(*shot, *ref, top_band);
    EXPECT_LE(w.diff, 3) << "the layout does not show the framed plate: it differs by " << w.diff << " at (" << w.x
                         << ", " << w.y << "); see " << path;
    EXPECT_TRUE(cage_.process().running()) << "cage ended: " << describe_status(cage_.process().wait_exit(0));
}

}  // namespace
