// SPDX-License-Identifier: MIT
// The saver as a Wayland user meets it: a headless sway of the test's own
// with two outputs, run as an ordinary user, the real program started in that
// session, its picture read back with grim and real input sent through
// virtual devices (wtype's keyboard, the virtual_pointer test client).
//
// Every test starts a fresh compositor, so no output, device or window of one
// test is left for the next.

#include "wayland_harness.h"

#include <functional>
#include <sstream>

namespace {

using namespace marivell_test;

// The size --windowed opens at, which a floating window keeps.
constexpr int WINDOW_W = 1100, WINDOW_H = 640;
// A title bar is at least this tall: room for a line of text.
constexpr int TITLE_BAR_MIN_H = 12;
// The close button is the last of the title bar's buttons: its middle lies
// this far left of the window's right edge (libdecor's buttons are 32 wide).
constexpr int CLOSE_BUTTON_FROM_RIGHT = 16;

// True when `shot` shows `ref`'s plate with its corner at (x, y).
bool shows_plate_at(const Image& shot, const Image& ref, int x, int y)
{
    if (x < 0 || y < 0 || x + ref.w > shot.w || y + ref.h > shot.h) return false;
    for (const Rect& r : plate_only_regions(ref.w, ref.h))
        for (int v = r.y; v < r.y + r.h; ++v)
            for (int u = r.x; u < r.x + r.w; ++u)
                if (channel_diff(shot.at(x + u, y + v), ref.at(u, v)) > 3) return false;
    return true;
}

// A window's title bar and the picture right beneath it, in a screenshot.
struct TitledPicture {
    Rect bar;              // the bar's rows, across its widest run of one colour
    std::uint32_t colour;  // the bar's own colour
    int x, y;              // the picture's corner
};

// Finds a band of at least TITLE_BAR_MIN_H rows, each with a run of one
// colour (the same in every row) at least a third of the picture wide, with
// `ref`'s plate showing right beneath it.
std::optional<TitledPicture> find_titled_picture(const Image& shot, const Image& ref)
{
    struct Run {
        int x = 0, len = 0;
        std::uint32_t colour = 0;
    };
    std::vector<Run> widest(shot.h);
    for (int y = 0; y < shot.h; ++y)
        for (int x = 0; x < shot.w;) {
            int end = x + 1;
            while (end < shot.w && shot.at(end, y) == shot.at(x, y)) ++end;
            if (end - x > widest[y].len) widest[y] = {x, end - x, shot.at(x, y)};
            x = end;
        }
    const int least = ref.w / 3;
    for (int top = 0; top < shot.h;) {
        if (widest[top].len < least) {
            ++top;
            continue;
        }
        int bottom = top + 1, left = widest[top].x, right = left + widest[top].len;
        while (bottom < shot.h && widest[bottom].len >= least && widest[bottom].colour == widest[top].colour) {
            left = std::min(left, widest[bottom].x);
            right = std::max(right, widest[bottom].x + widest[bottom].len);
            ++bottom;
        }
        // The picture starts a few rows below the bar (a border may part
        // them), within a few columns of the bar's left end.
        if (bottom - top >= TITLE_BAR_MIN_H)
            for (int y = bottom; y <= bottom + 4; ++y)
                for (int x = left - 4; x <= left + 4; ++x)
                    if (shows_plate_at(shot, ref, x, y))
                        return TitledPicture{{left, top, right - left, bottom - top}, widest[top].colour, x, y};
        top = bottom;
    }
    return std::nullopt;
}

// Takes screenshots with `shoot` until one shows a title bar above the
// picture of a floating --windowed window; the last one is kept in the
// build folder as `png_name`.
template <class Shoot>
std::optional<TitledPicture> wait_for_titled_picture(Shoot shoot, Child& program, const std::string& png_name)
{
    const Image* ref = reference_for(WINDOW_W, WINDOW_H);
    if (!ref) {
        ADD_FAILURE() << "the capture run gave no reference picture";
        return std::nullopt;
    }
    std::optional<Image> shot;
    const auto t0 = Clock::now();
    do {
        if (!program.running()) {
            ADD_FAILURE() << "the window " << describe_status(program.wait_exit(0));
            return std::nullopt;
        }
        shot = shoot();
        if (shot) {
            if (auto found = find_titled_picture(*shot, *ref)) {
                save_png(*shot, build_dir() + "/" + png_name);
                return found;
            }
        }
        sleep_ms(50);
    } while (seconds_since(t0) < PICTURE_S);
    if (shot) save_png(*shot, build_dir() + "/" + png_name);
    ADD_FAILURE() << "no title bar above the picture; see " << build_dir() << "/" << png_name;
    return std::nullopt;
}

class SwaySaver : public WithSessionUser {
protected:
    void SetUp() override { start_session(sway_, {"sway", "swaymsg", "grim", "wtype"}); }

    void TearDown() override
    {
        saver_.kill_now();
        quote_program_log(sway_);
    }

    // Starts the saver with `args` and waits for the sign that it is up:
    // `output` showing the framed plate. shown_at_ is our clock then.
    void start_saver(const std::vector<std::string>& args = {}, const std::string& output = Sway::LEFT)
    {
        ASSERT_TRUE(sway_.start_program(saver_, args)) << "cannot start " << sway_.program();
        Image shot;
        ASSERT_NO_FATAL_FAILURE(wait_for_plate(output, "first", shot));
        shown_at_ = Clock::now();
    }

    // Waits until `output` shows the framed plate at the output's own
    // physical size (and passes `also`, if given); the screenshot is kept in
    // the build folder as saver_wayland_<output>_<tag>.png.
    void wait_for_plate(const std::string& output, const std::string& tag, Image& shot,
                        const std::function<bool(const Image&)>& also = nullptr)
    {
        std::optional<Image> last;
        std::optional<OutputInfo> info;
        const auto t0 = Clock::now();
        do {
            ASSERT_TRUE(saver_.running()) << "the saver " << describe_status(saver_.wait_exit(0));
            info = sway_.output(output);
            last = sway_.shoot(output);
            if (info && last && last->w == info->w && last->h == info->h && shows_plate(*last) &&
                (!also || also(*last))) {
                shot = *last;
                save_png(shot, build_dir() + "/saver_wayland_" + output + "_" + tag + ".png");
                return;
            }
            sleep_ms(50);
        } while (seconds_since(t0) < PICTURE_S);
        ASSERT_TRUE(info) << "sway lists no output " << output;
        ASSERT_TRUE(last) << "grim took no screenshot of " << output;
        const std::string path = build_dir() + "/saver_wayland_" + output + "_" + tag + "_failed.png";
        save_png(*last, path);
        ASSERT_EQ(last->w, info->w) << "see " << path;
        ASSERT_EQ(last->h, info->h) << "see " << path;
        const Image* ref = reference_for(last->w, last->h);
        ASSERT_NE(ref, nullptr) << "the capture run gave no reference picture at " << last->w << "x" << last->h;
        const Worst w = compare(*last, *ref, plate_only_regions(last->w, last->h));
        ASSERT_LE(w.diff, 3) << output << " does not show the framed plate: it differs by " << w.diff << " at ("
                             << w.x << ", " << w.y << "); see " << path;
        FAIL() << output << " shows the framed plate but not as asked; see " << path;
    }

    // Waits until `output` shows a picture different from `before`.
    void wait_for_change(const std::string& output, const Image& before)
    {
        const auto t0 = Clock::now();
        int biggest = 0;
        do {
            const auto now = sway_.shoot(output);
            if (now && now->w == before.w && now->h == before.h) {
                biggest = std::max(biggest, compare(before, *now, {{0, 0, before.w, before.h}}).diff);
                if (biggest > 32) return;
            }
            sleep_ms(50);
        } while (seconds_since(t0) < PICTURE_S);
        FAIL() << "the picture on " << output << " never moved (largest change " << biggest << ")";
    }

    void expect_goes_on_after(const std::string& after)
    {
        ASSERT_NO_FATAL_FAILURE(expect_goes_on(sway_, Sway::LEFT, saver_, "the saver", after));
    }

    void expect_clean_exit(const std::string& after)
    {
        const auto st = saver_.wait_exit(EXIT_S);
        ASSERT_TRUE(ran_clean(st)) << "after " << after << " the saver " << describe_status(st);
    }

    // Waits until the saver's clock is surely past the start-up grace: it
    // started no later than its first frame was seen.
    void wait_past_grace()
    {
        while (seconds_since(shown_at_) < 1.0) sleep_ms(10);
    }

    void start_pointer()
    {
        std::string why;
        ASSERT_TRUE(pointer_.start(sway_.client_env(), why)) << why;
    }

    void move(double dx, double dy)
    {
        std::string why;
        ASSERT_TRUE(pointer_.move(dx, dy, why)) << why;
    }

    void press_key(const std::string& key) { ASSERT_TRUE(sway_.type_key(key)) << "wtype could not type " << key; }

    // Views (windows) in sway's tree carry the pid of their client.
    static int windows_in(const std::string& tree)
    {
        int n = 0;
        for (size_t at = tree.find("\"pid\":"); at != std::string::npos; at = tree.find("\"pid\":", at + 1)) ++n;
        return n;
    }

    Sway sway_;
    Child saver_;
    VirtualPointer pointer_;
    Clock::time_point shown_at_;
};

// ---------------------------------------------------------------- picture

// With both WAYLAND_DISPLAY and DISPLAY set, as in a sway session with
// Xwayland, the saver speaks Wayland itself: each output shows the bowl at its
// own size through layer surfaces, and no window appears in the tree.
TEST_F(SwaySaver, EveryOutputShowsTheMovingBowlAndNoWindowExists)
{
    ASSERT_NO_FATAL_FAILURE(start_saver());
    for (const char* output : {Sway::LEFT, Sway::RIGHT}) {
        Image shot;
        ASSERT_NO_FATAL_FAILURE(wait_for_plate(output, "plate", shot));
        ASSERT_NO_FATAL_FAILURE(wait_for_change(output, shot));
    }
    const std::string tree = sway_.tree();
    ASSERT_FALSE(tree.empty()) << "swaymsg gave no tree";
    EXPECT_EQ(windows_in(tree), 0) << "the saver made a window: " << tree;
    ASSERT_NO_FATAL_FAILURE(press_key("Escape"));
    expect_clean_exit("a key press");
}

// --windowed is an ordinary toplevel, tiled by sway to fill the output, and
// drawn at the size sway gives it.
TEST_F(SwaySaver, WindowedIsAToplevelDrawnAtTheSizeItIsGiven)
{
    ASSERT_NO_FATAL_FAILURE(start_saver({"--windowed"}));
    const std::string tree = sway_.tree();
    EXPECT_EQ(windows_in(tree), 1) << tree;
    EXPECT_NE(tree.find("\"app_id\": \"marivell\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("\"name\": \"" + std::string(TITLE) + "\""), std::string::npos) << tree;
    ASSERT_NO_FATAL_FAILURE(press_key("Escape"));
    expect_clean_exit("a key press");
}

// Where the compositor offers xdg-decoration, the window leaves its title
// bar to the compositor: sway draws its own (in its focused title colour,
// #285577) above the picture, as the protocol log shows it agreed to.
TEST_F(SwaySaver, WindowedGetsTheCompositorsTitleBar)
{
    ASSERT_TRUE(sway_.msg({"default_border", "normal"}));
    ASSERT_TRUE(sway_.msg({"for_window", "[app_id=marivell]", "floating", "enable"}));
    ASSERT_TRUE(sway_.start_program(saver_, {"--windowed"}, {"WAYLAND_DEBUG=1"})) << "cannot start " << sway_.program();
    const auto found = wait_for_titled_picture([&] { return sway_.shoot(Sway::LEFT); }, saver_,
                                               "saver_wayland_sway_title_bar.png");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->colour, 0x285577u) << "the bar is not sway's";
    const std::string log = read_file(sway_.program_log());
    EXPECT_NE(log.find("get_toplevel_decoration("), std::string::npos) << "the window never asked about decorations";
    EXPECT_NE(log.find(".configure(2)"), std::string::npos)  // zxdg_toplevel_decoration_v1's server_side
        << "sway never agreed to draw the title bar";
    ASSERT_NO_FATAL_FAILURE(press_key("Escape"));
    expect_clean_exit("a key press");
}

// Where the window draws its title bar itself (libdecor's, as on
// compositors without xdg-decoration; forced here so that sway's virtual
// pointer can reach it), a click on the bar belongs to the bar and does not
// end the window, and a click on its close button ends it with status 0.
TEST_F(SwaySaver, WindowedOwnTitleBarsCloseButtonEndsIt)
{
    ASSERT_TRUE(sway_.msg({"for_window", "[app_id=marivell]", "floating", "enable"}));
    ASSERT_TRUE(sway_.start_program(saver_, {"--windowed"}, {"LIBDECOR_FORCE_CSD=1"}))
        << "cannot start " << sway_.program();
    const auto found = wait_for_titled_picture([&] { return sway_.shoot(Sway::LEFT); }, saver_,
                                               "saver_wayland_sway_own_title_bar.png");
    ASSERT_TRUE(found);
    ASSERT_NO_FATAL_FAILURE(start_pointer());
    std::string why;
    const int bar_y = found->bar.y + found->bar.h / 2;
    ASSERT_TRUE(pointer_.place(found->x + 40, bar_y, why)) << why;
    ASSERT_TRUE(pointer_.click(VirtualPointer::LEFT_BUTTON, why)) << why;
    ASSERT_NO_FATAL_FAILURE(expect_goes_on_after("a click on the title bar"));
    ASSERT_TRUE(pointer_.place(found->x + WINDOW_W - CLOSE_BUTTON_FROM_RIGHT, bar_y, why)) << why;
    ASSERT_TRUE(pointer_.click(VirtualPointer::LEFT_BUTTON, why)) << why;
    expect_clean_exit("a click on the close button");
}

// SDL_VIDEODRIVER=x11 chooses X11 on purpose: the saver then runs through
// Xwayland, as an X client whose windows sway shows as Xwayland views.
TEST_F(SwaySaver, AskedForX11ItRunsThroughXwayland)
{
    ASSERT_TRUE(sway_.start_program(saver_, {}, {"SDL_VIDEODRIVER=x11"})) << "cannot start " << sway_.program();
    const auto t0 = Clock::now();
    while (sway_.tree().find("\"shell\": \"xwayland\"") == std::string::npos) {
        ASSERT_TRUE(saver_.running()) << "the saver " << describe_status(saver_.wait_exit(0));
        ASSERT_LT(seconds_since(t0), PICTURE_S) << "no Xwayland window appeared: " << sway_.tree();
        sleep_ms(100);
    }
    EXPECT_EQ(sway_.tree().find("\"shell\": \"xdg_shell\""), std::string::npos) << "a native window appeared too";
    ASSERT_NO_FATAL_FAILURE(press_key("Escape"));
    expect_clean_exit("a key press");
}

// ---------------------------------------------------------------- input

struct StopCase {
    const char* name;
    enum { key, button, wheel } kind;
    const char* key_name;  // for keys: the name wtype takes
    int code;              // for buttons: the button; for the wheel: notches
    bool late_pointer;     // the pointer appears only while the saver runs
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class SwaySaverStops : public SwaySaver, public ::testing::WithParamInterface<StopCase> {};

// A key (from a keyboard that appears while the saver runs, as wtype's does),
// a button or a wheel turn ends the saver at once, without waiting out the
// grace that applies to motion.
TEST_P(SwaySaverStops, EndsWithStatusZero)
{
    const StopCase& c = GetParam();
    std::string why;
    if (c.kind != StopCase::key && !c.late_pointer) {
        ASSERT_NO_FATAL_FAILURE(start_pointer());
        ASSERT_TRUE(pointer_.place(960, 540, why)) << why;
    }
    ASSERT_NO_FATAL_FAILURE(start_saver());
    switch (c.kind) {
    case StopCase::key:
        ASSERT_NO_FATAL_FAILURE(press_key(c.key_name));
        break;
    case StopCase::button:
        if (!c.late_pointer) {
            ASSERT_TRUE(pointer_.click(c.code, why)) << why;
            break;
        }
        // The saver takes the new pointer up when the seat tells it of one,
        // which may come after a first click: the test clicks until the
        // saver ends (or the deadline passes).
        ASSERT_NO_FATAL_FAILURE(start_pointer());
        for (const auto t0 = Clock::now(); saver_.running() && seconds_since(t0) < EXIT_S;) {
            ASSERT_TRUE(pointer_.click(c.code, why)) << why;
            saver_.wait_exit(0.2);
        }
        break;
    case StopCase::wheel:
        ASSERT_TRUE(pointer_.wheel(c.code, why)) << why;
        break;
    }
    expect_clean_exit(c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Input, SwaySaverStops,
    ::testing::Values(StopCase{"escape_key", StopCase::key, "Escape", 0, false},
                      StopCase{"letter_key", StopCase::key, "q", 0, false},
                      StopCase{"left_button", StopCase::button, nullptr, VirtualPointer::LEFT_BUTTON, false},
                      StopCase{"right_button", StopCase::button, nullptr, VirtualPointer::RIGHT_BUTTON, false},
                      StopCase{"wheel_turn", StopCase::wheel, nullptr, 1, false},
                      StopCase{"button_of_a_pointer_plugged_in_while_running", StopCase::button, nullptr,
                               VirtualPointer::LEFT_BUTTON, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A large move right after the first frame never ends the saver, whether it
// lands in the grace (ignored) or just after it (it then sets the anchor):
// this holds for either order, so the test cannot race the program's clock.
// Past the grace a move of three pixels is within the slack of either
// anchor, and seven more are beyond it from both.
TEST_F(SwaySaver, MotionInTheGraceDoesNotEndItAndAMovePastTheGraceDoes)
{
    ASSERT_NO_FATAL_FAILURE(start_pointer());
    std::string why;
    ASSERT_TRUE(pointer_.place(960, 540, why)) << why;
    ASSERT_NO_FATAL_FAILURE(start_saver());
    ASSERT_NO_FATAL_FAILURE(move(200, 150));
    ASSERT_NO_FATAL_FAILURE(expect_goes_on_after("a move of (200, 150) early in the run"));
    wait_past_grace();
    ASSERT_NO_FATAL_FAILURE(move(3, 3));
    ASSERT_NO_FATAL_FAILURE(expect_goes_on_after("a move of (3, 3) past the grace"));
    ASSERT_NO_FATAL_FAILURE(move(7, 0));
    expect_clean_exit("a move of seven pixels past the grace");
}

// The pointer's place is taken on the desktop: stepping from the right edge
// of the left output onto the right output is a move of a few pixels, not a
// jump from one surface's corner to the other's. The pointer rests at x = 1917
// as the saver starts; the anchor is either there (the pointer's arrival at
// the surface, if it came after the grace) or at 1916 (the first move past the
// grace), and each later move is within or beyond the slack from both.
TEST_F(SwaySaver, MotionIsMeasuredOnTheDesktopAcrossOutputs)
{
    ASSERT_NO_FATAL_FAILURE(start_pointer());
    std::string why;
    ASSERT_TRUE(pointer_.place(1917, 500, why)) << why;
    ASSERT_NO_FATAL_FAILURE(start_saver());
    wait_past_grace();
    ASSERT_NO_FATAL_FAILURE(move(-1, 0));  // to (1916, 500)
    ASSERT_NO_FATAL_FAILURE(expect_goes_on_after("the first move past the grace"));
    ASSERT_NO_FATAL_FAILURE(move(5, 0));  // to (1921, 500), one pixel into the right output
    ASSERT_NO_FATAL_FAILURE(expect_goes_on_after("a move of 5 pixels onto the other output"));
    ASSERT_NO_FATAL_FAILURE(move(3, 0));  // to (1924, 500)
    expect_clean_exit("a move of 7 pixels from the anchor, across the outputs' border");
}

// ---------------------------------------------------------------- outputs

// An output plugged in while the saver runs gets the bowl at its size, and
// again at its new size when its mode changes.
TEST_F(SwaySaver, AnOutputAddedWhileItRunsShowsTheBowl)
{
    ASSERT_NO_FATAL_FAILURE(start_saver());
    std::string added;
    ASSERT_NO_FATAL_FAILURE(add_output(sway_, added));
    Image shot;
    ASSERT_NO_FATAL_FAILURE(wait_for_plate(added, "added", shot));

    ASSERT_TRUE(sway_.msg({"output", added, "mode", "1024x768"}));
    ASSERT_NO_FATAL_FAILURE(wait_for_plate(added, "new_mode", shot));
    EXPECT_EQ(shot.w, 1024);
    EXPECT_EQ(shot.h, 768);
    ASSERT_NO_FATAL_FAILURE(press_key("Escape"));
    expect_clean_exit("a key press");
}

// On an output of scale 2 the picture is drawn at the output's physical
// resolution: fine detail in every part, not a half-size frame doubled.
TEST_F(SwaySaver, AScaleTwoOutputIsDrawnAtItsPhysicalResolution)
{
    ASSERT_NO_FATAL_FAILURE(start_saver({}, Sway::RIGHT));
    ASSERT_TRUE(sway_.msg({"output", Sway::RIGHT, "scale", "2"}));
    Image shot;
    ASSERT_NO_FATAL_FAILURE(wait_for_plate(Sway::RIGHT, "scale2", shot,
                                           [](const Image& img) { return detailed_blocks(img) > 0.5; }));
    EXPECT_EQ(shot.w, 1280);
    EXPECT_EQ(shot.h, 1024);
    ASSERT_NO_FATAL_FAILURE(press_key("Escape"));
    expect_clean_exit("a key press");
}

// ---------------------------------------------------------------- idle tool

// swayidle starts the saver after two idle seconds and a key ends it; while
// it runs, the idle tool's later timeout (the one that would turn the screens
// off) still comes: the saver does not hold idleness off.
TEST_F(SwaySaver, SwayidleStartsItALaterTimeoutStillFiresAndAKeyEndsIt)
{
    if (!have_program("swayidle")) GTEST_SKIP() << "swayidle is not installed";
    const std::string d = sway_.dir();
    // Started once only: the key that ends it makes the session active, and
    // two idle seconds later swayidle would start it again.
    const std::string saver = "[ -e " + d + "/started ] || { touch " + d + "/started; " + sway_.program() +
                              "; echo $? > " + d + "/status; }";
    Child idle;
    const int log = open((d + "/swayidle.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_TRUE(sway_.user().start(idle, {"/usr/bin/swayidle", "timeout", "2", saver, "timeout", "6", "touch " + d + "/screen-off"},
                                   sway_.client_env(), log));
    if (log != -1) close(log);

    Image shot;
    const auto t0 = Clock::now();
    while (access((d + "/started").c_str(), F_OK) != 0) {
        ASSERT_TRUE(idle.running()) << "swayidle " << describe_status(idle.wait_exit(0));
        ASSERT_LT(seconds_since(t0), PICTURE_S) << "swayidle never started the saver";
        sleep_ms(50);
    }
    // The saver runs as swayidle's child: its screen is the sign it is up.
    {
        std::optional<Image> last;
        const auto t1 = Clock::now();
        bool up = false;
        while (!up && seconds_since(t1) < PICTURE_S) {
            last = sway_.shoot(Sway::LEFT);
            up = last && shows_plate(*last);
            if (!up) sleep_ms(50);
        }
        ASSERT_TRUE(up) << "the saver started by swayidle never showed the bowl";
    }
    while (access((d + "/screen-off").c_str(), F_OK) != 0) {
        ASSERT_NE(access((d + "/status").c_str(), F_OK), 0) << "the saver ended by itself";
        ASSERT_LT(seconds_since(t0), PICTURE_S) << "swayidle's later timeout never fired while the saver ran";
        sleep_ms(50);
    }
    ASSERT_NE(access((d + "/status").c_str(), F_OK), 0) << "the saver ended before the later timeout";
    ASSERT_NO_FATAL_FAILURE(press_key("Escape"));
    // The shell creates the file, then writes the status and its newline.
    const auto t2 = Clock::now();
    while (read_file(d + "/status").find('\n') == std::string::npos && seconds_since(t2) < EXIT_S) sleep_ms(20);
    EXPECT_EQ(read_file(d + "/status"), "0\n") << "the saver started by swayidle did not end with status 0";
    idle.terminate();
}

// ---------------------------------------------------------------- the session

// A second saver started while one shows (an idle tool's timeout that fired
// again) ends at once with status 0 and says nothing, and the first one's
// picture goes on moving.
TEST_F(SwaySaver, ASecondSaverEndsAtOnceAndTheFirstGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(start_saver());
    const std::string log = sway_.dir() + "/second.log";
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Child second;
    ASSERT_TRUE(sway_.user().start(second, {sway_.program()}, sway_.client_env(), fd));
    if (fd != -1) close(fd);
    const auto st = second.wait_exit(EXIT_S);
    ASSERT_TRUE(ran_clean(st)) << "the second saver " << describe_status(st);
    EXPECT_EQ(read_file(log), "") << "the second saver printed something";
    ASSERT_TRUE(saver_.running()) << "the first saver ended: " << describe_status(saver_.wait_exit(0));
    Image shot;
    ASSERT_NO_FATAL_FAILURE(wait_for_plate(Sway::LEFT, "after_second", shot));
    ASSERT_NO_FATAL_FAILURE(expect_goes_on_after("a second saver was started"));
    // Once the first has gone, a saver starts again: the place is free.
    ASSERT_NO_FATAL_FAILURE(press_key("Escape"));
    ASSERT_NO_FATAL_FAILURE(expect_clean_exit("Escape"));
    ASSERT_NO_FATAL_FAILURE(start_saver());
}

// A screen locker over the running saver (swaylock, which takes the input
// for itself through the input-inhibitor protocol on sway 1.7) ends the
// saver by itself with status 0; the screenshot shows the lock, and
// after unlocking the desktop comes back with no saver left.
TEST_F(SwaySaver, ASwaylockOverItEndsItAndUnlockingShowsTheDesktop)
{
    if (!have_program("swaylock")) GTEST_SKIP() << "swaylock is not installed";
    // The saver tells a lock by the keyboard or the pointer leaving it for
    // good, so the seat gets both, as every real one has: a pointer, moved
    // before the saver starts, and a keyboard held by a wtype that would type
    // a key only after ten minutes, and is ended long before.
    ASSERT_NO_FATAL_FAILURE(start_pointer());
    ASSERT_NO_FATAL_FAILURE(move(1, 1));
    Child keyboard;
    ASSERT_TRUE(keyboard.start({"/usr/bin/wtype", "-s", "600000", "-k", "F13"}, sway_.client_env()));
    {
        const auto t0 = Clock::now();
        while (sway_.msg({"-t", "get_seats"}).value_or("").find("\"capabilities\": 3") == std::string::npos) {
            ASSERT_LT(seconds_since(t0), SESSION_START_S) << "the seat never got wtype's keyboard";
            sleep_ms(50);
        }
    }
    // A password for the session's user, where the test made it, so that
    // swaylock is unlocked the way a user unlocks it.
    const std::string password = "fish-" + std::to_string(getpid());
    bool typed_unlock = false;
    if (getuid() == 0 && sway_.user().uid() != 0) {
        const passwd* pw = getpwuid(sway_.user().uid());
        ASSERT_NE(pw, nullptr);
        const std::string name = pw->pw_name;
        const std::string in = sway_.dir() + "/chpasswd.in";
        std::ofstream(in) << name << ":" << password << "\n";
        const int fd = open(in.c_str(), O_RDONLY | O_CLOEXEC);
        Child chpasswd;
        chpasswd.stdin_from(fd);
        ASSERT_TRUE(chpasswd.start({"/usr/sbin/chpasswd"}, environment_with({})));
        typed_unlock = ran_clean(chpasswd.wait_exit(60));
        close(fd);
    }
    ASSERT_NO_FATAL_FAILURE(start_saver());

    Child lock;
    const int log = open((sway_.dir() + "/swaylock.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const auto locked_at = Clock::now();
    ASSERT_TRUE(sway_.user().start(lock, {"/usr/bin/swaylock", "--color", "203040"}, sway_.client_env(), log));
    if (log != -1) close(log);
    const auto st = saver_.wait_exit(EXIT_S);
    const double took = seconds_since(locked_at);
    ASSERT_TRUE(ran_clean(st)) << "under swaylock the saver " << describe_status(st);
    std::cout << "the saver ended " << took << " s after swaylock was started\n";
    RecordProperty("saver_gone_after_lock_ms", static_cast<int>(took * 1000));

    // The lock shows: swaylock's own colour fills the output.
    auto is_lock = [](const Image& img) {
        int lock_coloured = 0;
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t p = img.px[(img.h * (i / 8) / 8 + img.h / 16) * img.w + img.w * (i % 8) / 8 + img.w / 16];
            if (channel_diff(p, 0x203040) <= 2) ++lock_coloured;
        }
        return lock_coloured > 48;
    };
    std::optional<Image> shot;
    {
        const auto t0 = Clock::now();
        do {
            shot = sway_.shoot(Sway::LEFT);
            if (shot && is_lock(*shot)) break;
            sleep_ms(50);
        } while (seconds_since(t0) < PICTURE_S);
    }
    ASSERT_TRUE(shot) << "grim took no screenshot";
    save_png(*shot, build_dir() + "/saver_wayland_locked.png");
    ASSERT_TRUE(is_lock(*shot)) << "the output does not show swaylock; see saver_wayland_locked.png";
    ASSERT_TRUE(lock.running()) << "swaylock " << describe_status(lock.wait_exit(0));

    // Unlocked: with the password where the test could set one, else by
    // ending swaylock, which on sway 1.7 gives the session back as well.
    if (typed_unlock) {
        ASSERT_TRUE(ran_clean(run_to_end({"/usr/bin/wtype", "-s", "300", password, "-k", "Return"}, sway_.client_env(),
                                         30)));
        const auto ls = lock.wait_exit(EXIT_S);
        ASSERT_TRUE(ran_clean(ls)) << "swaylock took the password but " << describe_status(ls) << "; its log: "
                                   << tail_of(sway_.dir() + "/swaylock.log");
    } else {
        lock.terminate();
    }
    keyboard.kill_now();
    std::optional<Image> after;
    {
        const auto t0 = Clock::now();
        do {
            after = sway_.shoot(Sway::LEFT);
            if (after && !is_lock(*after)) break;
            sleep_ms(50);
        } while (seconds_since(t0) < PICTURE_S);
    }
    ASSERT_TRUE(after) << "grim took no screenshot";
    save_png(*after, build_dir() + "/saver_wayland_unlocked.png");
    EXPECT_FALSE(is_lock(*after)) << "the lock stayed; see saver_wayland_unlocked.png";
    EXPECT_FALSE(shows_plate(*after)) << "a saver shows after unlocking; see saver_wayland_unlocked.png";
}

// A monitor switched off with the pointer and the keyboard on its saver
// surface takes them along: that is no screen locker, and the saver goes on
// on the other monitor.
TEST_F(SwaySaver, AMonitorSwitchedOffUnderThePointerDoesNotEndIt)
{
    ASSERT_NO_FATAL_FAILURE(start_pointer());
    // Onto the right-hand output before the saver comes, so that its
    // surface there appears under the pointer.
    ASSERT_NO_FATAL_FAILURE(move(2500, 300));
    Child keyboard;
    ASSERT_TRUE(keyboard.start({"/usr/bin/wtype", "-s", "600000", "-k", "F13"}, sway_.client_env()));
    ASSERT_NO_FATAL_FAILURE(start_saver({}, Sway::RIGHT));
    ASSERT_TRUE(sway_.msg({"output", Sway::RIGHT, "disable"})) << "sway would not switch " << Sway::RIGHT << " off";
    ASSERT_NO_FATAL_FAILURE(expect_goes_on_after(std::string(Sway::RIGHT) + " was switched off"));
    keyboard.kill_now();
}

// ---------------------------------------------------------------- README

// The commands in the README's code blocks (indented four spaces) that
// start with swaymsg or swayidle, with continued lines joined and a final
// `&` dropped, as a user pastes them.
std::vector<std::string> readme_sway_commands()
{
    std::ifstream in(README_PATH);
    std::vector<std::string> found;
    std::string line, command;
    while (std::getline(in, line)) {
        if (line.rfind("    ", 0) != 0) {
            command.clear();
            continue;
        }
        std::string text = line.substr(line.find_first_not_of(' '));
        const bool continued = !text.empty() && text.back() == '\\';
        if (continued) text.pop_back();
        command += text + " ";
        if (continued) continue;
        while (!command.empty() && (command.back() == ' ' || command.back() == '&')) command.pop_back();
        if (command.rfind("swaymsg ", 0) == 0 || command.rfind("swayidle ", 0) == 0) found.push_back(command);
        command.clear();
    }
    return found;
}

// The words the shell makes of `command`.
std::vector<std::string> shell_words(const std::string& command)
{
    const auto out = output_of({"/bin/sh", "-c", "set -- " + command + "; for a; do printf '%s\\n' \"$a\"; done"},
                               environment_with({}));
    std::vector<std::string> words;
    std::istringstream lines(out.value_or(""));
    for (std::string w; std::getline(lines, w);) words.push_back(w);
    return words;
}

// Every swaymsg and swayidle line of the README is accepted by sway 1.7: each
// swaymsg command on its own and inside the swayidle lines succeeds, and
// each swayidle line starts and sets up all its timeouts.
TEST_F(SwaySaver, EverySwayLineInTheReadmeIsAccepted)
{
    if (!have_program("swayidle")) GTEST_SKIP() << "swayidle is not installed";
    const std::vector<std::string> commands = readme_sway_commands();
    int swaymsg_run = 0, swayidle_run = 0;
    const auto run_swaymsg = [&](const std::string& command) {
        const auto said = output_of({"/bin/sh", "-c", command}, sway_.client_env());
        ASSERT_TRUE(said) << "sway refused: " << command;
        EXPECT_EQ(said->find("\"success\": false"), std::string::npos) << command << " answered " << *said;
        ++swaymsg_run;
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const std::vector<std::string> words = shell_words(command);
        ASSERT_FALSE(words.empty());
        if (words[0] == "swaymsg") {
            ASSERT_NO_FATAL_FAILURE(run_swaymsg(command));
            continue;
        }
        // The commands swayidle would run: those that speak to sway are run now.
        int timeouts = 0;
        for (size_t i = 1; i < words.size(); ++i) {
            const std::string& w = words[i];
            if (w == "timeout") ++timeouts;
            const bool takes_command = w == "resume" || w == "before-sleep" || w == "after-resume" || w == "lock" ||
                                       w == "unlock" || (i >= 2 && words[i - 2] == "timeout");
            if (takes_command && w.rfind("swaymsg ", 0) == 0) ASSERT_NO_FATAL_FAILURE(run_swaymsg(w));
        }
        // swayidle itself: it sets every timeout up with the compositor and
        // stays, as it does in a session.
        std::vector<std::string> argv{"/usr/bin/swayidle", "-d"};
        argv.insert(argv.end(), words.begin() + 1, words.end());
        const std::string log = sway_.dir() + "/swayidle-readme.log";
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        Child idle;
        ASSERT_TRUE(idle.start(argv, sway_.client_env(), fd));
        if (fd != -1) close(fd);
        const auto registered = [&] {
            const std::string text = read_file(log);
            int n = 0;
            for (size_t at = text.find("Register with timeout"); at != std::string::npos;
                 at = text.find("Register with timeout", at + 1))
                ++n;
            return n;
        };
        const auto t0 = Clock::now();
        while (registered() < timeouts) {
            ASSERT_TRUE(idle.running()) << "swayidle " << describe_status(idle.wait_exit(0)) << ": " << tail_of(log);
            ASSERT_LT(seconds_since(t0), SESSION_START_S) << "swayidle set up only " << registered() << " of "
                                                          << timeouts << " timeouts: " << tail_of(log);
            sleep_ms(50);
        }
        ASSERT_TRUE(idle.running()) << "swayidle " << describe_status(idle.wait_exit(0)) << ": " << tail_of(log);
        idle.terminate();
        ++swayidle_run;
    }
    EXPECT_GE(swayidle_run, 1) << "the README shows no swayidle line";
    EXPECT_GE(swaymsg_run, 2) << "the README shows no swaymsg line to turn the screens off and on";
}

// ---------------------------------------------------------------- weston

class WestonSaver : public WithSessionUser {
protected:
    void SetUp() override { start_session(weston_, {"weston", "weston-screenshooter"}); }

    void TearDown() override
    {
        saver_.kill_now();
        quote_program_log(weston_);
    }

    Weston weston_;
    Child saver_;
};

// Where the compositor offers no layer-shell, the saver asks for a
// full-screen toplevel: the bowl covers the whole output, the shell's panel
// included, and moves.
TEST_F(WestonSaver, WithoutLayerShellAFullScreenToplevelShowsTheMovingBowl)
{
    ASSERT_TRUE(weston_.start_program(saver_, {})) << "cannot start " << weston_.program();
    std::optional<Image> shot;
    const auto t0 = Clock::now();
    bool shown = false;
    while (!shown && seconds_since(t0) < PICTURE_S) {
        ASSERT_TRUE(saver_.running()) << "the saver " << describe_status(saver_.wait_exit(0));
        shot = weston_.shoot();
        shown = shot && shot->w == Weston::W && shot->h == Weston::H && shows_plate(*shot);
        if (!shown) sleep_ms(50);
    }
    ASSERT_TRUE(shot) << "the screenshooter took no picture";
    ASSERT_NO_FATAL_FAILURE(expect_framed_plate(*shot, "saver_wayland_weston.png"));

    int biggest = 0;
    const auto t1 = Clock::now();
    while (biggest <= 32 && seconds_since(t1) < PICTURE_S) {
        const auto later = weston_.shoot();
        if (later && later->w == shot->w && later->h == shot->h)
            biggest = std::max(biggest, compare(*shot, *later, {{0, 0, shot->w, shot->h}}).diff);
        if (biggest <= 32) sleep_ms(50);
    }
    EXPECT_GT(biggest, 32) << "the picture never moved";
    EXPECT_TRUE(saver_.running()) << "the saver " << describe_status(saver_.wait_exit(0));
}

// weston draws no title bars for its clients: the window draws its own,
// above the picture at the size it opened with.
TEST_F(WestonSaver, WindowedDrawsItsOwnTitleBar)
{
    ASSERT_TRUE(weston_.start_program(saver_, {"--windowed"}, {"WAYLAND_DEBUG=1"}))
        << "cannot start " << weston_.program();
    const auto found =
        wait_for_titled_picture([&] { return weston_.shoot(); }, saver_, "saver_wayland_weston_title_bar.png");
    ASSERT_TRUE(found);
    const std::string log = read_file(weston_.program_log());
    EXPECT_EQ(log.find("zxdg_decoration_manager_v1"), std::string::npos) << "weston offers xdg-decoration after all";
    EXPECT_NE(log.find(".get_subsurface("), std::string::npos) << "the frame has no surfaces of its own";
}

}  // namespace
