// SPDX-License-Identifier: MIT
// The Wayland backend: libwayland-client and the compositor's protocols.
//
// Every output gets a surface of its own on the overlay layer (layer-shell),
// or a full-screen window where the compositor has no layer-shell. Frames go
// through shared memory, two buffers per surface that take turns, and only
// the parts that changed are copied and reported. The compositor's frame
// callbacks say when a surface wants its next frame, so a surface it does
// not show costs nothing.
#include <fcntl.h>
#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "display/backends.h"
#include "display/buffer_damage.h"
#include "display/seat_input.h"
#include "display/stacked_windows.h"
#include "display/wayland_wait.h"
#include "display/focus_away.h"
#include "display/wayland_window_frame.h"
#include "viewporter-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"
// The protocol names an argument "namespace", which C++ keeps for itself.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace marivell {

namespace {

constexpr const char* APP_ID = "marivell";
constexpr const char* LAYER_NAMESPACE = "marivell";
// The highest version of each interface this code knows how to speak.
constexpr std::uint32_t COMPOSITOR_VERSION = 4;  // damage_buffer came with 4
constexpr std::uint32_t OUTPUT_VERSION = 4;
constexpr std::uint32_t SEAT_VERSION = 5;
constexpr std::uint32_t XDG_WM_BASE_VERSION = 5;
constexpr std::uint32_t XDG_OUTPUT_VERSION = 3;
constexpr std::uint32_t LAYER_SHELL_VERSION = 4;
constexpr std::size_t EVENTS_RESERVED = 64;
// How long start-up waits for each answer of the compositor: past it, the
// compositor is hung or stopped, which is no display.
constexpr int ANSWER_LIMIT_MS = 5000;
// The most pixels a frame buffer has on a side, whatever the compositor
// asks: a size or scale beyond it is a compositor's mistake, not a monitor.
constexpr int MAX_SIDE = 16384;
constexpr std::size_t MOST_NAME_CHARS = 64;  // of an output's name in a message

bool side_fits(long long v) { return v >= 1 && v <= MAX_SIDE; }

// libwayland writes its complaints to standard error; the program says what
// went wrong in its own one line instead.
extern "C" void quiet_wayland_log(const char*, va_list) {}

// The compositor did not answer a round trip of the start-up in time.
struct NoAnswer : DisplayError {
    NoAnswer() : DisplayError("the Wayland compositor stopped answering") {}
};

class WaylandDisplay;
class WaylandOutput;

// A monitor, as the compositor describes it.
struct Monitor {
    WaylandDisplay* display = nullptr;
    std::uint32_t name = 0;  // the registry's name for it
    std::uint32_t version = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    int x = 0, y = 0;               // its place on the desktop, in logical pixels
    int logical_w = 0, logical_h = 0;
    int mode_w = 0, mode_h = 0;     // its current mode, in physical pixels
    int transform = WL_OUTPUT_TRANSFORM_NORMAL;
    int scale = 1;
    std::string label;              // its name, for messages
    std::string fault;              // what was wrong in the description since its last done
    bool refused = false;           // its last description was refused: it gets no view
    bool done = false;              // all its first description has come
    WaylandOutput* view = nullptr;  // the surface shown on it, if any

    ~Monitor()
    {
        if (xdg) zxdg_output_v1_destroy(xdg);
        if (output) {
            if (version >= WL_OUTPUT_RELEASE_SINCE_VERSION)
                wl_output_release(output);
            else
                wl_output_destroy(output);
        }
    }

    // The mode's size as the desktop is turned on it.
    void physical_size(int& w, int& h) const
    {
        const bool sideways = transform % 2 == 1;
        w = sideways ? mode_h : mode_w;
        h = sideways ? mode_w : mode_h;
    }
};

struct Seat {
    explicit Seat(Role role) : input(role) {}

    WaylandDisplay* display = nullptr;
    std::uint32_t name = 0;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_touch* touch = nullptr;
    SeatInput input;
    WaylandOutput* pointer_over = nullptr;  // the surface the pointer is on
    // The saver surfaces the pointer and the keyboard came to last, even
    // once they left: a surface that goes takes their leaving with it.
    WaylandOutput* pointer_came = nullptr;
    WaylandOutput* keyboard_came = nullptr;
    bool placed = false;                    // the pointer's place has been told once

    void release_pointer()
    {
        if (!pointer) return;
        if (wl_pointer_get_version(pointer) >= WL_POINTER_RELEASE_SINCE_VERSION)
            wl_pointer_release(pointer);
        else
            wl_pointer_destroy(pointer);
        pointer = nullptr;
        pointer_over = nullptr;
        pointer_came = nullptr;
        placed = false;
        input.pointer_left();
    }
    void release_touch()
    {
        if (!touch) return;
        if (wl_touch_get_version(touch) >= WL_TOUCH_RELEASE_SINCE_VERSION)
            wl_touch_release(touch);
        else
            wl_touch_destroy(touch);
        touch = nullptr;
    }
    void release_keyboard()
    {
        keyboard_came = nullptr;
        if (!keyboard) return;
        if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
            wl_keyboard_release(keyboard);
        else
            wl_keyboard_destroy(keyboard);
        keyboard = nullptr;
    }
    ~Seat()
    {
        release_pointer();
        release_keyboard();
        release_touch();
        if (seat) {
            if (wl_seat_get_version(seat) >= WL_SEAT_RELEASE_SINCE_VERSION)
                wl_seat_release(seat);
            else
                wl_seat_destroy(seat);
        }
    }
};

// One buffer in shared memory, and the pixels it shares with the compositor.
class ShmBuffer {
public:
    ShmBuffer(wl_shm* shm, int w, int h)
    {
        const int stride = w * 4;
        bytes_ = std::size_t(stride) * h;
        const int fd = memfd_create("marivell-frame", MFD_CLOEXEC);
        if (fd < 0) throw error(w, h, std::strerror(errno));
        if (ftruncate(fd, static_cast<off_t>(bytes_)) != 0) {
            const int err = errno;
            close(fd);
            throw error(w, h, std::strerror(err));
        }
        // Every pixel is written before the buffer is first shown, so the
        // memory is made ready in one call instead of a fault for each page.
        pixels_ = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
        if (pixels_ == MAP_FAILED) {
            const int err = errno;
            pixels_ = nullptr;
            close(fd);
            throw error(w, h, std::strerror(err));
        }
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(bytes_));
        buffer_ = wl_shm_pool_create_buffer(pool, 0, w, h, stride, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        close(fd);
        static const wl_buffer_listener listener = {
            [](void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy_ = false; },
        };
        wl_buffer_add_listener(buffer_, &listener, this);
        surface_ = Surface::wrap(pixels_, w, h, stride);
    }
    ~ShmBuffer()
    {
        surface_ = Surface();
        if (buffer_) wl_buffer_destroy(buffer_);
        if (pixels_) munmap(pixels_, bytes_);
    }
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    // Whether the compositor still reads it: it is not drawn into then.
    bool busy() const { return busy_; }
    void hand_over() { busy_ = true; }
    wl_buffer* buffer() const { return buffer_; }
    Surface& surface() { return surface_; }

private:
    static DisplayError error(int w, int h, const char* why)
    {
        return DisplayError("cannot make a " + std::to_string(w) + "x" + std::to_string(h) +
                            " frame in shared memory: " + why);
    }
    wl_buffer* buffer_ = nullptr;
    void* pixels_ = nullptr;
    std::size_t bytes_ = 0;
    Surface surface_;
    bool busy_ = false;
};

// A surface frames are shown on: full-screen on a monitor (a layer surface
// or a full-screen window), or an ordinary window.
class WaylandOutput final : public Output, private WindowFrame::Owner {
public:
    // On `monitor`, or a window of w x h where `monitor` is null.
    WaylandOutput(WaylandDisplay& display, Monitor* monitor, int w, int h);
    ~WaylandOutput() override { close(); }
    WaylandOutput(const WaylandOutput&) = delete;
    WaylandOutput& operator=(const WaylandOutput&) = delete;

    bool ready() const override;
    bool follow_size() override
    {
        int w, h, scale;
        bool viewport;
        wanted(w, h, scale, viewport);
        if (w == width_ && h == height_ && scale == scale_ && viewport == viewported_) return false;
        take_size(w, h, scale, viewport);
        return true;
    }

    int width() const override { return width_; }
    int height() const override { return height_; }

    Surface& frame() override;
    void present() override
    {
        damage_.presented_whole(back_);
        commit();
    }
    void present(const Rect* rects, int count) override
    {
        damage_.presented(back_, rects, count);
        commit();
    }

    // Destroys the surface: the compositor closed it, or its monitor went.
    void close();
    // Takes up the size it was last configured to, before its first frame.
    void start()
    {
        int w, h, scale;
        bool viewport;
        wanted(w, h, scale, viewport);
        take_size(w, h, scale, viewport);
    }

    wl_surface* surface() const { return surface_; }
    Monitor* monitor() const { return monitor_; }
    // A full-screen window, as the compositor placed it; false for a layer
    // surface or an ordinary window.
    bool full_screen_window(FullScreenWindow& w) const
    {
        if (!toplevel_ || !monitor_ || !configured_) return false;
        w = {logical_w_, logical_h_, monitor_->logical_w, monitor_->logical_h};
        return true;
    }
    void forget_monitor() { monitor_ = nullptr; }
    // Where surface-local (x, y) lies on the desktop.
    void to_desktop(double x, double y, int& dx, int& dy) const
    {
        dx = static_cast<int>(x) + (monitor_ ? monitor_->x : 0);
        dy = static_cast<int>(y) + (monitor_ ? monitor_->y : 0);
    }
    // The outputs the surface is on changed: a window follows their scale.
    void entered(Monitor* m, bool on);

private:
    static const wl_callback_listener frame_listener;
    static const zwlr_layer_surface_v1_listener layer_listener;
    static const xdg_surface_listener xdg_surface_events;
    static const xdg_toplevel_listener toplevel_listener;
    static const wl_surface_listener surface_listener;

    // The size in pixels, scale and use of a viewport that the
    // configured logical size calls for.
    void wanted(int& w, int& h, int& scale, bool& viewport) const;
    void take_size(int w, int h, int scale, bool viewport)
    {
        for (auto& b : buffers_) b.reset();
        back_ = -1;
        width_ = w;
        height_ = h;
        scale_ = scale;
        viewported_ = viewport;
        damage_.reset(w, h);
    }
    // The compositor gave the surface its logical size: a size that is no
    // size, or that makes a buffer past MAX_SIDE, costs the surface its view.
    void configured(long long w, long long h);
    void commit();

    void frame_configured(int w, int h) override { configured(w, h); }
    void frame_closed() override;
    void frame_wants_commit() override
    {
        if (surface_) wl_surface_commit(surface_);
    }

    WaylandDisplay& display_;
    Monitor* monitor_;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    xdg_surface* xdg_surface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    std::unique_ptr<WindowFrame> decoration_;  // an ordinary window's title bar and edges
    wp_viewport* viewport_ = nullptr;
    wl_callback* frame_done_ = nullptr;
    bool configured_ = false, frame_pending_ = false;
    int logical_w_ = 0, logical_h_ = 0;  // as the compositor configured it
    int toplevel_w_ = 0, toplevel_h_ = 0;  // a window's size until its configure is done
    int window_w_, window_h_;               // a window's size when the compositor leaves it to us
    std::vector<Monitor*> on_;              // the monitors a window is on
    int width_ = 0, height_ = 0, scale_ = 1;  // of the buffers
    bool viewported_ = false;
    int applied_scale_ = 1;  // what the compositor was last told
    int applied_dest_w_ = -1, applied_dest_h_ = -1;
    std::array<std::unique_ptr<ShmBuffer>, BufferDamage::BUFFERS> buffers_;
    BufferDamage damage_;
    int back_ = -1;  // the buffer the next frame is drawn into
    std::array<Rect, BufferDamage::MOST_STALE> stale_{};
};

class WaylandDisplay final : public Display {
public:
    WaylandDisplay(const DisplayRequest& request, wl_display* connection);
    ~WaylandDisplay() override { release(); }
    WaylandDisplay(const WaylandDisplay&) = delete;
    WaylandDisplay& operator=(const WaylandDisplay&) = delete;

    void wait() override;
    bool poll(DisplayEvent& e) override;
    bool lost() const override { return false; }

    void push(DisplayEvent::Kind kind, int x = 0, int y = 0, Output* output = nullptr)
    {
        events_.push_back({kind, x, y, output});
    }
    // `view` is gone: it is kept until the run has heard so.
    void drop(WaylandOutput* view);

    wl_compositor* compositor() const { return compositor_; }
    wl_shm* shm() const { return shm_; }
    xdg_wm_base* wm_base() const { return wm_base_; }
    zwlr_layer_shell_v1* layer_shell() const { return layer_shell_; }
    WindowFrames* window_frames() const { return window_frames_.get(); }
    wp_viewporter* viewporter() const { return viewporter_; }
    const DisplayRequest& request() const { return request_; }
    Monitor* monitor_of(wl_output* o) const
    {
        for (const auto& m : monitors_)
            if (m->output == o) return m.get();
        return nullptr;
    }
    WaylandOutput* view_of(wl_surface* s) const
    {
        for (const auto& v : views_)
            if (v->surface() == s) return v.get();
        return nullptr;
    }
    // A surface of this client that is no view is part of a window's frame.
    InputPlace place_of(wl_surface* s) const
    {
        if (!s) return InputPlace::unknown;
        return view_of(s) ? InputPlace::picture : InputPlace::frame;
    }

    // A monitor's description is complete: a saver covers it.
    void monitor_done(Monitor* m);
    // `view` cannot be shown as the compositor asks (`what`): it goes, and
    // the run hears why in one line.
    void refuse(WaylandOutput* view, const std::string& what);

    // Keyboard or pointer `device` came to (`on`) or left one of the
    // saver's surfaces.
    void keyboard_focus(const void* device, bool on) { focus(keyboard_away_, device, on); }
    void pointer_focus(const void* device, bool on) { focus(pointer_away_, device, on); }
    // Whether the saver holds its frames back: the keyboard or the pointer
    // has left it, and it may lie under a screen locker.
    bool held_back() const { return keyboard_away_.away() || pointer_away_.away(); }
    // A full-screen window was given a size: it may now share its place.
    void window_placed() { windows_placed_ = true; }

private:
    // Binds the globals and makes the first surfaces.
    void open();
    // Gives back everything open() took, however far it came.
    void release();

    static const wl_registry_listener registry_listener;
    static const wl_output_listener output_listener;
    static const zxdg_output_v1_listener xdg_output_listener;
    static const wl_seat_listener seat_listener;
    static const wl_pointer_listener pointer_listener;
    static const wl_keyboard_listener keyboard_listener;
    static const wl_touch_listener touch_listener;
    static const xdg_wm_base_listener wm_base_listener;

    void global(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
    void global_remove(std::uint32_t name);
    void describe(Monitor* m);
    void cover(Monitor* m);
    void seat_capabilities(Seat* s, std::uint32_t caps);
    // Closes full-screen windows that the compositor stacked over the same
    // outputs as another, keeping one.
    void close_stacked();
    // Reads and handles what the compositor sent; `timeout` as for poll(2).
    // The request's stop descriptor ends the wait too, and marks the display
    // stopped.
    void read(int timeout);
    void roundtrip();
    [[noreturn]] void fail();
    void note(const std::string& line) const;
    bool full_screen() const { return request_.role == Role::saver || request_.role == Role::wallpaper; }
    void focus(FocusAway& watch, const void* device, bool on)
    {
        if (request_.role != Role::saver) return;
        if (on)
            watch.enter(device);
        else
            watch.leave(device, now());
    }
    static double now()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    struct Disconnect {
        void operator()(wl_display* d) const { wl_display_disconnect(d); }
    };
    // First, so that it closes last, after every object made through it.
    std::unique_ptr<wl_display, Disconnect> connection_;
    wl_display* display_;
    DisplayRequest request_;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    xdg_wm_base* wm_base_ = nullptr;
    zxdg_output_manager_v1* output_manager_ = nullptr;
    zwlr_layer_shell_v1* layer_shell_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    std::unique_ptr<WindowFrames> window_frames_;  // the ordinary window's decorations
    std::vector<std::unique_ptr<Monitor>> monitors_;
    std::vector<std::unique_ptr<Seat>> seats_;
    std::vector<std::unique_ptr<WaylandOutput>> views_;
    std::vector<std::unique_ptr<WaylandOutput>> dropped_;  // gone, until the run has heard so
    std::vector<DisplayEvent> events_;
    std::size_t next_event_ = 0;
    bool started_ = false;  // the globals are bound: monitors get views as they come
    bool stopped_ = false;  // the stop descriptor turned readable: waits end at once
    // A saver's signs that a screen locker took the session.
    FocusAway keyboard_away_, pointer_away_;
    bool windows_placed_ = false;  // a full-screen window was configured since the last look
};

// ------------------------------------------------------------------ output

bool WaylandOutput::ready() const
{
    if (!surface_ || !configured_ || frame_pending_ || display_.held_back()) return false;
    return !buffers_[0] || std::any_of(buffers_.begin(), buffers_.end(), [](const auto& b) { return !b->busy(); });
}

WaylandOutput::WaylandOutput(WaylandDisplay& display, Monitor* monitor, int w, int h)
    : display_(display), monitor_(monitor), window_w_(w), window_h_(h)
{
    surface_ = wl_compositor_create_surface(display.compositor());
    wl_surface_add_listener(surface_, &surface_listener, this);
    if (display.viewporter()) viewport_ = wp_viewporter_get_viewport(display.viewporter(), surface_);
    if (monitor_ && display.layer_shell()) {
        // Above panels and windows, over the whole output, with the keyboard.
        const bool wallpaper = display.request().role == Role::wallpaper;
        layer_ = zwlr_layer_shell_v1_get_layer_surface(
            display.layer_shell(), surface_, monitor_->output,
            wallpaper ? ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND : ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, LAYER_NAMESPACE);
        zwlr_layer_surface_v1_set_anchor(layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_size(layer_, 0, 0);
        zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            layer_, wallpaper ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE
                              : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
        zwlr_layer_surface_v1_add_listener(layer_, &layer_listener, this);
        if (wallpaper) {
            // Input goes to the desktop beneath: an empty input region.
            wl_region* none = wl_compositor_create_region(display.compositor());
            wl_surface_set_input_region(surface_, none);
            wl_region_destroy(none);
        }
    } else if (!monitor_ && display.window_frames()) {
        // libdecor gives the window its role, title and app id, and maps it.
        decoration_ = std::make_unique<WindowFrame>(*display.window_frames(), surface_, display.request().title,
                                                    APP_ID, w, h, static_cast<WindowFrame::Owner&>(*this));
        return;
    } else {
        xdg_surface_ = xdg_wm_base_get_xdg_surface(display.wm_base(), surface_);
        xdg_surface_add_listener(xdg_surface_, &xdg_surface_events, this);
        toplevel_ = xdg_surface_get_toplevel(xdg_surface_);
        xdg_toplevel_add_listener(toplevel_, &toplevel_listener, this);
        xdg_toplevel_set_title(toplevel_, display.request().title.c_str());
        xdg_toplevel_set_app_id(toplevel_, APP_ID);
        if (monitor_) xdg_toplevel_set_fullscreen(toplevel_, monitor_->output);
    }
    wl_surface_commit(surface_);
}

void WaylandOutput::close()
{
    for (auto& b : buffers_) b.reset();
    if (frame_done_) wl_callback_destroy(frame_done_);
    frame_done_ = nullptr;
    if (viewport_) wp_viewport_destroy(viewport_);
    viewport_ = nullptr;
    if (layer_) zwlr_layer_surface_v1_destroy(layer_);
    layer_ = nullptr;
    decoration_.reset();
    if (toplevel_) xdg_toplevel_destroy(toplevel_);
    toplevel_ = nullptr;
    if (xdg_surface_) xdg_surface_destroy(xdg_surface_);
    xdg_surface_ = nullptr;
    if (surface_) wl_surface_destroy(surface_);
    surface_ = nullptr;
}

void WaylandOutput::wanted(int& w, int& h, int& scale, bool& viewport) const
{
    scale = 1;
    if (monitor_) {
        scale = monitor_->scale;
    } else {
        for (const Monitor* m : on_) scale = std::max(scale, m->scale);
    }
    // A window that moves onto a monitor of a larger scale is drawn at the
    // largest scale its buffer holds there.
    scale = std::max(1, std::min(scale, MAX_SIDE / std::max({1, logical_w_, logical_h_})));
    w = logical_w_ * scale;
    h = logical_h_ * scale;
    viewport = false;
    // Under a scale that is not a whole number the compositor reports the
    // next whole one; drawn at the monitor's own resolution instead, and
    // fitted to the surface by a viewport, the picture keeps every pixel.
    if (monitor_ && viewport_) {
        int pw, ph;
        monitor_->physical_size(pw, ph);
        if (pw > 0 && ph > 0 && (pw != w || ph != h) && logical_w_ == monitor_->logical_w &&
            logical_h_ == monitor_->logical_h) {
            w = pw;
            h = ph;
            scale = 1;
            viewport = true;
        }
    }
}

Surface& WaylandOutput::frame()
{
    if (!buffers_[0])
        for (auto& b : buffers_) b = std::make_unique<ShmBuffer>(display_.shm(), width_, height_);
    if (back_ < 0) {
        // Of the buffers the compositor has let go, the one that needs the
        // least copying, brought up to date from the one with the latest frame.
        int best = -1, best_count = 0, source = 0;
        for (int i = 0; i < BufferDamage::BUFFERS; ++i) {
            if (buffers_[i]->busy()) continue;
            int from;
            const int n = damage_.stale(i, stale_.data(), from);
            if (best < 0 || n < best_count) best = i, best_count = n, source = from;
        }
        // Both held: wait for one. ready() says so, so only a caller that
        // did not ask comes here, and it draws into a spare.
        if (best < 0) throw DisplayError("no frame buffer is free to draw into");
        back_ = best;
        damage_.stale(back_, stale_.data(), source);
        Surface& to = buffers_[back_]->surface();
        const Surface& from = buffers_[source]->surface();
        for (int i = 0; i < best_count; ++i) to.blit(from, stale_[i], stale_[i].x, stale_[i].y);
    }
    return buffers_[back_]->surface();
}

void WaylandOutput::commit()
{
    ShmBuffer& b = *buffers_[back_];
    // A viewport fits the buffer to the surface's logical size; -1 is none.
    const int dest_w = viewported_ ? logical_w_ : -1, dest_h = viewported_ ? logical_h_ : -1;
    if (viewport_ && (dest_w != applied_dest_w_ || dest_h != applied_dest_h_)) {
        wp_viewport_set_destination(viewport_, dest_w, dest_h);
        applied_dest_w_ = dest_w;
        applied_dest_h_ = dest_h;
    }
    if (scale_ != applied_scale_) {
        wl_surface_set_buffer_scale(surface_, scale_);
        applied_scale_ = scale_;
    }
    wl_surface_attach(surface_, b.buffer(), 0, 0);
    for (int i = 0; i < damage_.latest_count(); ++i) {
        const Rect& r = damage_.latest()[i];
        wl_surface_damage_buffer(surface_, r.x, r.y, r.w, r.h);
    }
    frame_done_ = wl_surface_frame(surface_);
    wl_callback_add_listener(frame_done_, &frame_listener, this);
    wl_surface_commit(surface_);
    b.hand_over();
    frame_pending_ = true;
    back_ = -1;
}

void WaylandOutput::configured(long long w, long long h)
{
    const long long scale = monitor_ ? monitor_->scale : 1;
    if (!side_fits(w) || !side_fits(h) || !side_fits(w * scale) || !side_fits(h * scale)) {
        display_.refuse(this, "a " + std::to_string(w) + "x" + std::to_string(h) + " surface at scale " +
                                  std::to_string(scale));
        return;
    }
    logical_w_ = static_cast<int>(w);
    logical_h_ = static_cast<int>(h);
    if (configured_) return;
    configured_ = true;
    start();
    display_.push(DisplayEvent::Kind::output_added, 0, 0, this);
}

void WaylandOutput::entered(Monitor* m, bool on)
{
    on_.erase(std::remove(on_.begin(), on_.end(), m), on_.end());
    if (on) on_.push_back(m);
}

void WaylandOutput::frame_closed() { display_.push(DisplayEvent::Kind::quit); }

const wl_callback_listener WaylandOutput::frame_listener = {
    [](void* data, wl_callback* cb, std::uint32_t) {
        auto* self = static_cast<WaylandOutput*>(data);
        wl_callback_destroy(cb);
        self->frame_done_ = nullptr;
        self->frame_pending_ = false;
    },
};

const zwlr_layer_surface_v1_listener WaylandOutput::layer_listener = {
    // configure
    [](void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t w, std::uint32_t h) {
        auto* self = static_cast<WaylandOutput*>(data);
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        const Monitor* m = self->monitor_;
        self->configured(w ? w : (m ? m->logical_w : 0), h ? h : (m ? m->logical_h : 0));
    },
    // closed
    [](void* data, zwlr_layer_surface_v1*) {
        auto* self = static_cast<WaylandOutput*>(data);
        self->display_.drop(self);
    },
};

const xdg_surface_listener WaylandOutput::xdg_surface_events = {
    // configure: the toplevel's configure came before it
    [](void* data, xdg_surface* surface, std::uint32_t serial) {
        auto* self = static_cast<WaylandOutput*>(data);
        xdg_surface_ack_configure(surface, serial);
        int w = self->toplevel_w_, h = self->toplevel_h_;
        const Monitor* m = self->monitor_;
        // Left to us: the monitor's size, or the window's own. A window may
        // always be smaller than it is asked to be.
        if (!side_fits(w)) w = m ? m->logical_w : self->window_w_;
        if (!side_fits(h)) h = m ? m->logical_h : self->window_h_;
        self->configured(std::max(1, w), std::max(1, h));
        if (m) self->display_.window_placed();
    },
};

const xdg_toplevel_listener WaylandOutput::toplevel_listener = {
    // configure
    [](void* data, xdg_toplevel*, std::int32_t w, std::int32_t h, wl_array*) {
        auto* self = static_cast<WaylandOutput*>(data);
        self->toplevel_w_ = w;
        self->toplevel_h_ = h;
    },
    // close
    [](void* data, xdg_toplevel*) { static_cast<WaylandOutput*>(data)->display_.push(DisplayEvent::Kind::quit); },
    // configure_bounds
    [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    // wm_capabilities
    [](void*, xdg_toplevel*, wl_array*) {},
};

const wl_surface_listener WaylandOutput::surface_listener = {
    // enter
    [](void* data, wl_surface*, wl_output* o) {
        auto* self = static_cast<WaylandOutput*>(data);
        if (Monitor* m = self->display_.monitor_of(o)) self->entered(m, true);
    },
    // leave
    [](void* data, wl_surface*, wl_output* o) {
        auto* self = static_cast<WaylandOutput*>(data);
        if (Monitor* m = self->display_.monitor_of(o)) self->entered(m, false);
    },
};

// ----------------------------------------------------------------- display

WaylandDisplay::WaylandDisplay(const DisplayRequest& request, wl_display* connection)
    : connection_(connection), display_(connection), request_(request)
{
    // A compositor that lacks what the role needs ends the display half made:
    // what was bound so far goes back before the error is passed on.
    try {
        open();
    } catch (...) {
        release();
        throw;
    }
}

void WaylandDisplay::open()
{
    events_.reserve(EVENTS_RESERVED);
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &registry_listener, this);
    roundtrip();  // the globals
    if (!compositor_) throw DisplayError("the Wayland compositor offers no wl_compositor of version 4 or later");
    if (!shm_) throw DisplayError("the Wayland compositor offers no shared memory (wl_shm)");
    // A full-screen window would cover the desktop it is meant to lie beneath.
    if (request_.role == Role::wallpaper && !layer_shell_)
        throw DisplayError("the Wayland compositor offers no layer-shell (zwlr_layer_shell_v1) to put a wallpaper "
                           "beneath its windows");
    if (!wm_base_ && !(layer_shell_ && full_screen()))
        throw DisplayError("the Wayland compositor offers no xdg-shell to open a window with");
    for (const auto& m : monitors_) describe(m.get());
    roundtrip();  // the monitors' descriptions
    started_ = true;
    if (full_screen()) {
        for (const auto& m : monitors_)
            if (m->done) cover(m.get());
    } else {
        window_frames_ = std::make_unique<WindowFrames>(display_);
        views_.push_back(std::make_unique<WaylandOutput>(*this, nullptr, request_.w, request_.h));
    }
    roundtrip();  // the surfaces' first configure
}

void WaylandDisplay::release()
{
    views_.clear();
    dropped_.clear();
    window_frames_.reset();
    seats_.clear();
    monitors_.clear();
    if (viewporter_) wp_viewporter_destroy(viewporter_);
    if (layer_shell_) {
        if (zwlr_layer_shell_v1_get_version(layer_shell_) >= ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION)
            zwlr_layer_shell_v1_destroy(layer_shell_);
        else
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layer_shell_));
    }
    if (output_manager_) zxdg_output_manager_v1_destroy(output_manager_);
    if (wm_base_) xdg_wm_base_destroy(wm_base_);
    if (shm_) wl_shm_destroy(shm_);
    if (compositor_) wl_compositor_destroy(compositor_);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_flush(display_);
}

void WaylandDisplay::fail()
{
    const int err = wl_display_get_error(display_);
    if (err == EPROTO) {
        const wl_interface* iface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t code = wl_display_get_protocol_error(display_, &iface, &id);
        throw DisplayError("the Wayland compositor refused a request: error " + std::to_string(code) + " on " +
                           (iface ? iface->name : "an object"));
    }
    throw DisplayError(std::string("lost the Wayland display: ") + std::strerror(err ? err : errno));
}

void WaylandDisplay::roundtrip()
{
    switch (roundtrip_within(display_, request_.stop_fd, ANSWER_LIMIT_MS)) {
    case Woken::events:
        return;
    case Woken::stop:
        throw DisplayStopped();
    case Woken::timeout:
        throw NoAnswer();
    case Woken::failed:
        fail();
    }
}

void WaylandDisplay::read(int timeout)
{
    switch (dispatch_within(display_, request_.stop_fd, timeout)) {
    case Woken::stop:
        stopped_ = true;
        return;
    case Woken::failed:
        fail();
    case Woken::events:
    case Woken::timeout:
        break;
    }
    if (window_frames_) window_frames_->check();
    if (windows_placed_) close_stacked();
}

void WaylandDisplay::wait()
{
    if (next_event_ == events_.size()) dropped_.clear();
    for (;;) {
        if (next_event_ < events_.size()) return;
        if (std::any_of(views_.begin(), views_.end(), [](const auto& v) { return v->ready(); })) return;
        // The run sees the stop itself; there is nothing to wait for.
        if (stopped_) return;
        // The keyboard or the pointer staying away means a screen locker
        // took the session: the saver ends, so that the desktop shows once
        // unlocked.
        const double t = now();
        if (keyboard_away_.gone(t) || pointer_away_.gone(t)) {
            push(DisplayEvent::Kind::quit);
            return;
        }
        const int k = keyboard_away_.wait_ms(t), p = pointer_away_.wait_ms(t);
        read(k < 0 ? p : p < 0 ? k : std::min(k, p));
    }
}

bool WaylandDisplay::poll(DisplayEvent& e)
{
    if (next_event_ == events_.size()) {
        events_.clear();
        next_event_ = 0;
        read(0);
    }
    if (next_event_ == events_.size()) return false;
    e = events_[next_event_++];
    return true;
}

void WaylandDisplay::drop(WaylandOutput* view)
{
    // The focus that leaves with a surface that goes (its monitor was
    // unplugged) says nothing of a locker: its watch starts afresh.
    for (auto& s : seats_) {
        if (s->pointer_over == view) s->pointer_over = nullptr;
        if (s->pointer_came == view) {
            s->pointer_came = nullptr;
            pointer_away_.forget(s->pointer);
        }
        if (s->keyboard_came == view) {
            s->keyboard_came = nullptr;
            keyboard_away_.forget(s->keyboard);
        }
    }
    if (Monitor* m = view->monitor()) m->view = nullptr;
    view->forget_monitor();
    view->close();
    for (auto it = views_.begin(); it != views_.end(); ++it) {
        if (it->get() != view) continue;
        dropped_.push_back(std::move(*it));
        views_.erase(it);
        push(DisplayEvent::Kind::output_lost, 0, 0, view);
        break;
    }
    // Monitors whose windows lay under this one get windows of their own.
    for (const auto& m : monitors_)
        if (m->view == view) {
            m->view = nullptr;
            cover(m.get());
        }
}

void WaylandDisplay::close_stacked()
{
    windows_placed_ = false;
    std::vector<FullScreenWindow> placed;
    std::vector<WaylandOutput*> windows;
    for (const auto& v : views_) {
        FullScreenWindow w;
        if (!v->full_screen_window(w)) continue;
        placed.push_back(w);
        windows.push_back(v.get());
    }
    const std::vector<int> under = stacked_under(placed);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (under[i] < 0) continue;
        // Its monitor stays covered by the window kept above it.
        Monitor* m = windows[i]->monitor();
        drop(windows[i]);
        if (m) m->view = windows[under[i]];
    }
}

void WaylandDisplay::describe(Monitor* m)
{
    if (!output_manager_ || m->xdg) return;
    m->xdg = zxdg_output_manager_v1_get_xdg_output(output_manager_, m->output);
    zxdg_output_v1_add_listener(m->xdg, &xdg_output_listener, m);
}

void WaylandDisplay::cover(Monitor* m)
{
    if (m->view || m->refused) return;
    views_.push_back(std::make_unique<WaylandOutput>(*this, m, 0, 0));
    m->view = views_.back().get();
}

void WaylandDisplay::monitor_done(Monitor* m)
{
    m->done = true;
    // A description with a size or scale that is no monitor's leaves the
    // monitor dark; the others go on.
    m->refused = !m->fault.empty();
    if (m->refused) {
        if (m->view) drop(m->view);
        note("the Wayland output " + (m->label.empty() ? std::to_string(m->name) : m->label) + " reports " +
             m->fault + ": it is left dark");
        m->fault.clear();
        return;
    }
    // Without xdg-output, the logical size follows from the mode and scale.
    if (!m->xdg) {
        int pw, ph;
        m->physical_size(pw, ph);
        m->logical_w = pw / std::max(1, m->scale);
        m->logical_h = ph / std::max(1, m->scale);
    }
    if (started_ && full_screen()) cover(m);
}

void WaylandDisplay::refuse(WaylandOutput* view, const std::string& what)
{
    Monitor* m = view->monitor();
    if (m) m->refused = true;  // until its next description
    drop(view);
    note("the Wayland compositor asks for " + what + (m && !m->label.empty() ? " on " + m->label : std::string()) +
         ": that output is left dark");
}

void WaylandDisplay::note(const std::string& line) const
{
    if (request_.note) request_.note(line);
}

void WaylandDisplay::global(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    auto bind = [&](const wl_interface* iface, std::uint32_t most) {
        return wl_registry_bind(registry, name, iface, std::min(version, most));
    };
    const std::string is = interface;
    if (is == wl_compositor_interface.name) {
        if (version >= COMPOSITOR_VERSION)
            compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, COMPOSITOR_VERSION));
    } else if (is == wl_shm_interface.name) {
        shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (is == xdg_wm_base_interface.name) {
        wm_base_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, XDG_WM_BASE_VERSION));
        xdg_wm_base_add_listener(wm_base_, &wm_base_listener, this);
    } else if (is == zwlr_layer_shell_v1_interface.name) {
        layer_shell_ = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, LAYER_SHELL_VERSION));
    } else if (is == zxdg_output_manager_v1_interface.name) {
        output_manager_ =
            static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, XDG_OUTPUT_VERSION));
    } else if (is == wp_viewporter_interface.name) {
        viewporter_ = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
    } else if (is == wl_output_interface.name) {
        auto m = std::make_unique<Monitor>();
        m->display = this;
        m->name = name;
        m->version = std::min(version, OUTPUT_VERSION);
        m->output = static_cast<wl_output*>(bind(&wl_output_interface, OUTPUT_VERSION));
        wl_output_add_listener(m->output, &output_listener, m.get());
        if (started_) describe(m.get());
        monitors_.push_back(std::move(m));
    } else if (is == wl_seat_interface.name) {
        auto s = std::make_unique<Seat>(request_.role);
        s->display = this;
        s->name = name;
        s->seat = static_cast<wl_seat*>(bind(&wl_seat_interface, SEAT_VERSION));
        wl_seat_add_listener(s->seat, &seat_listener, s.get());
        seats_.push_back(std::move(s));
    }
}

void WaylandDisplay::global_remove(std::uint32_t name)
{
    for (auto it = monitors_.begin(); it != monitors_.end(); ++it) {
        Monitor* m = it->get();
        if (m->name != name) continue;
        for (auto& v : views_) v->entered(m, false);
        // A window kept over several monitors goes with its own monitor only.
        if (m->view && m->view->monitor() == m) drop(m->view);
        monitors_.erase(it);
        return;
    }
    for (auto it = seats_.begin(); it != seats_.end(); ++it) {
        if ((*it)->name != name) continue;
        keyboard_away_.forget((*it)->keyboard);
        pointer_away_.forget((*it)->pointer);
        seats_.erase(it);
        return;
    }
}

void WaylandDisplay::seat_capabilities(Seat* s, std::uint32_t caps)
{
    const bool pointer = caps & WL_SEAT_CAPABILITY_POINTER, keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD,
               touch = caps & WL_SEAT_CAPABILITY_TOUCH;
    if (pointer && !s->pointer) {
        s->pointer = wl_seat_get_pointer(s->seat);
        wl_pointer_add_listener(s->pointer, &pointer_listener, s);
    } else if (!pointer && s->pointer) {
        pointer_away_.forget(s->pointer);
        s->release_pointer();
    }
    if (keyboard && !s->keyboard) {
        s->keyboard = wl_seat_get_keyboard(s->seat);
        wl_keyboard_add_listener(s->keyboard, &keyboard_listener, s);
    } else if (!keyboard && s->keyboard) {
        keyboard_away_.forget(s->keyboard);
        s->release_keyboard();
    }
    if (touch && !s->touch) {
        s->touch = wl_seat_get_touch(s->seat);
        wl_touch_add_listener(s->touch, &touch_listener, s);
    } else if (!touch) {
        s->release_touch();
    }
}

const wl_registry_listener WaylandDisplay::registry_listener = {
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
        static_cast<WaylandDisplay*>(data)->global(registry, name, interface, version);
    },
    [](void* data, wl_registry*, std::uint32_t name) { static_cast<WaylandDisplay*>(data)->global_remove(name); },
};

const wl_output_listener WaylandDisplay::output_listener = {
    // geometry
    [](void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
       const char*, const char*, std::int32_t transform) {
        auto* m = static_cast<Monitor*>(data);
        if (!m->xdg) m->x = x, m->y = y;
        m->transform = transform;
    },
    // mode
    [](void* data, wl_output*, std::uint32_t flags, std::int32_t w, std::int32_t h, std::int32_t) {
        auto* m = static_cast<Monitor*>(data);
        if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
        if (side_fits(w) && side_fits(h))
            m->mode_w = w, m->mode_h = h;
        else
            m->fault = "a " + std::to_string(w) + "x" + std::to_string(h) + " mode";
    },
    // done
    [](void* data, wl_output*) {
        auto* m = static_cast<Monitor*>(data);
        m->display->monitor_done(m);
    },
    // scale
    [](void* data, wl_output*, std::int32_t factor) {
        auto* m = static_cast<Monitor*>(data);
        if (side_fits(factor))
            m->scale = factor;
        else
            m->fault = "a scale of " + std::to_string(factor);
    },
    // name
    [](void* data, wl_output*, const char* name) {
        static_cast<Monitor*>(data)->label = std::string(name).substr(0, MOST_NAME_CHARS);
    },
    // description
    [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener WaylandDisplay::xdg_output_listener = {
    // logical_position
    [](void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
        auto* m = static_cast<Monitor*>(data);
        m->x = x;
        m->y = y;
    },
    // logical_size
    [](void* data, zxdg_output_v1*, std::int32_t w, std::int32_t h) {
        auto* m = static_cast<Monitor*>(data);
        if (side_fits(w) && side_fits(h))
            m->logical_w = w, m->logical_h = h;
        else
            m->fault = "a logical size of " + std::to_string(w) + "x" + std::to_string(h);
    },
    // done: wl_output's done carries it too
    [](void*, zxdg_output_v1*) {},
    // name
    [](void*, zxdg_output_v1*, const char*) {},
    // description
    [](void*, zxdg_output_v1*, const char*) {},
};

const wl_seat_listener WaylandDisplay::seat_listener = {
    // capabilities: a keyboard or pointer may come or go at any time
    [](void* data, wl_seat*, std::uint32_t caps) {
        auto* s = static_cast<Seat*>(data);
        s->display->seat_capabilities(s, caps);
    },
    // name
    [](void*, wl_seat*, const char*) {},
};

const wl_pointer_listener WaylandDisplay::pointer_listener = {
    // enter: the cursor is hidden over the picture. The first enter only
    // says where the pointer rests as a surface appears under it; after
    // that, arriving on another output's surface is a move.
    [](void* data, wl_pointer* pointer, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
        auto* s = static_cast<Seat*>(data);
        const InputPlace place = s->display->place_of(surface);
        // A window's frame shows the cursor its decorations choose.
        if (place != InputPlace::frame) wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
        s->pointer_over = surface ? s->display->view_of(surface) : nullptr;
        if (s->pointer_over) {
            s->pointer_came = s->pointer_over;
            s->display->pointer_focus(pointer, true);
        }
        s->input.pointer_entered(place);
        const bool moved = s->placed;
        s->placed = true;
        if (!s->pointer_over || !moved) return;
        int dx, dy;
        s->pointer_over->to_desktop(wl_fixed_to_double(x), wl_fixed_to_double(y), dx, dy);
        s->display->push(DisplayEvent::Kind::motion, dx, dy);
    },
    // leave
    [](void* data, wl_pointer* pointer, std::uint32_t, wl_surface*) {
        auto* s = static_cast<Seat*>(data);
        s->pointer_over = nullptr;
        s->input.pointer_left();
        s->display->pointer_focus(pointer, false);
    },
    // motion
    [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
        auto* s = static_cast<Seat*>(data);
        if (!s->pointer_over) return;
        int dx, dy;
        s->pointer_over->to_desktop(wl_fixed_to_double(x), wl_fixed_to_double(y), dx, dy);
        s->display->push(DisplayEvent::Kind::motion, dx, dy);
    },
    // button
    [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t state) {
        auto* s = static_cast<Seat*>(data);
        if (state == WL_POINTER_BUTTON_STATE_PRESSED && s->input.press_counts())
            s->display->push(DisplayEvent::Kind::key_or_button);
    },
    // axis: a turn of the wheel is a touch of the mouse too
    [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t value) {
        auto* s = static_cast<Seat*>(data);
        if (value != 0 && s->input.press_counts()) s->display->push(DisplayEvent::Kind::key_or_button);
    },
    // frame
    [](void*, wl_pointer*) {},
    // axis_source
    [](void*, wl_pointer*, std::uint32_t) {},
    // axis_stop
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    // axis_discrete
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
    // axis_value120
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
};

const wl_keyboard_listener WaylandDisplay::keyboard_listener = {
    // keymap: keys are not told apart, so the map is not read
    [](void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) { ::close(fd); },
    // enter: keys already down when the saver came are not a touch
    [](void* data, wl_keyboard* kb, std::uint32_t, wl_surface* surface, wl_array*) {
        auto* s = static_cast<Seat*>(data);
        if (WaylandOutput* view = surface ? s->display->view_of(surface) : nullptr) {
            s->keyboard_came = view;
            s->display->keyboard_focus(kb, true);
        }
    },
    // leave
    [](void* data, wl_keyboard* kb, std::uint32_t, wl_surface*) {
        static_cast<Seat*>(data)->display->keyboard_focus(kb, false);
    },
    // key
    [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t state) {
        if (state == WL_KEYBOARD_KEY_STATE_PRESSED)
            static_cast<Seat*>(data)->display->push(DisplayEvent::Kind::key_or_button);
    },
    // modifiers
    [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    // repeat_info
    [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

const wl_touch_listener WaylandDisplay::touch_listener = {
    // down: a tap on the picture is a button press
    [](void* data, wl_touch*, std::uint32_t, std::uint32_t, wl_surface* surface, std::int32_t, wl_fixed_t,
       wl_fixed_t) {
        auto* s = static_cast<Seat*>(data);
        if (s->input.touch_down(s->display->place_of(surface))) s->display->push(DisplayEvent::Kind::key_or_button);
    },
    // up
    [](void*, wl_touch*, std::uint32_t, std::uint32_t, std::int32_t) {},
    // motion
    [](void*, wl_touch*, std::uint32_t, std::int32_t, wl_fixed_t, wl_fixed_t) {},
    // frame
    [](void*, wl_touch*) {},
    // cancel
    [](void*, wl_touch*) {},
    // shape
    [](void*, wl_touch*, std::int32_t, wl_fixed_t, wl_fixed_t) {},
    // orientation
    [](void*, wl_touch*, std::int32_t, wl_fixed_t) {},
};

const xdg_wm_base_listener WaylandDisplay::wm_base_listener = {
    [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

}  // namespace

std::unique_ptr<Display> try_wayland_display(const DisplayRequest& request, std::string& why)
{
    wl_log_set_handler_client(quiet_wayland_log);
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const std::string shown = name && *name ? name : "wayland-0";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    wl_display* connection = wl_display_connect(nullptr);
    if (!connection) {
        if ((!runtime || !*runtime) && shown[0] != '/')
            why = "cannot connect to the Wayland display " + shown + ": XDG_RUNTIME_DIR is not set";
        else
            why = "cannot connect to the Wayland display " + shown + ": " + std::strerror(errno);
        return nullptr;
    }
    // A socket that is left behind by a compositor that is gone accepts
    // nothing; one that connects but never answers (a compositor that is
    // hung, or stopped in a debugger) is no display either.
    const std::string silent = "the Wayland display " + shown + " does not answer";
    const Woken first = roundtrip_within(connection, request.stop_fd, ANSWER_LIMIT_MS);
    if (first != Woken::events) {
        wl_display_disconnect(connection);
        if (first == Woken::stop) throw DisplayStopped();
        why = silent;
        return nullptr;
    }
    try {
        return std::make_unique<WaylandDisplay>(request, connection);
    } catch (const NoAnswer&) {
        why = silent;
        return nullptr;
    }
}

}  // namespace marivell
