// SPDX-License-Identifier: MIT
#include "display/wayland_window_frame.h"

#include <libdecor.h>

#include "display/display.h"

namespace marivell {

namespace {

// libdecor reports errors through a callback with the context alone, and
// one context is made per display, for its one window.
std::string* reported_error = nullptr;

libdecor_interface context_events = {
    [](libdecor*, libdecor_error, const char* message) {
        if (reported_error && reported_error->empty()) *reported_error = message ? message : "an unknown error";
    },
    // reserved
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

WindowFrames::WindowFrames(wl_display* display)
{
    reported_error = &error_;
    context_ = libdecor_new(display, &context_events);
    if (!context_) {
        reported_error = nullptr;
        throw DisplayError("cannot start libdecor to draw the window's title bar");
    }
}

WindowFrames::~WindowFrames()
{
    libdecor_unref(context_);
    reported_error = nullptr;
}

void WindowFrames::check() const
{
    if (!error_.empty()) throw DisplayError("libdecor cannot frame the window: " + error_);
}

libdecor_frame_interface WindowFrame::events_ = {
    // configure
    [](libdecor_frame* frame, libdecor_configuration* config, void* data) {
        static_cast<WindowFrame*>(data)->configure(frame, config);
    },
    // close
    [](libdecor_frame*, void* data) { static_cast<WindowFrame*>(data)->owner_.frame_closed(); },
    // commit
    [](libdecor_frame*, void* data) { static_cast<WindowFrame*>(data)->owner_.frame_wants_commit(); },
    // dismiss_popup: the window opens no popups
    [](libdecor_frame*, const char*, void*) {},
    // reserved
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

WindowFrame::WindowFrame(WindowFrames& frames, wl_surface* surface, const std::string& title, const char* app_id,
                         int w, int h, Owner& owner)
    : owner_(owner), w_(w), h_(h)
{
    frame_ = libdecor_decorate(frames.context(), surface, &events_, this);
    if (!frame_) throw DisplayError("libdecor cannot frame the window");
    libdecor_frame_set_title(frame_, title.c_str());
    libdecor_frame_set_app_id(frame_, app_id);
    libdecor_frame_map(frame_);
}

WindowFrame::~WindowFrame() { libdecor_frame_unref(frame_); }

void WindowFrame::configure(libdecor_frame* frame, libdecor_configuration* config)
{
    int w, h;
    // Left to us, the window keeps the size it has: the one it opened
    // with, or the one it was last given.
    if (!libdecor_configuration_get_content_size(config, frame, &w, &h) || w <= 0 || h <= 0) {
        w = w_;
        h = h_;
    }
    w_ = w;
    h_ = h;
    libdecor_state* state = libdecor_state_new(w, h);
    libdecor_frame_commit(frame, state, config);
    libdecor_state_free(state);
    owner_.frame_configured(w, h);
}

}  // namespace marivell
