// SPDX-License-Identifier: MIT
// A pointer for a compositor that has none: it adds a virtual pointer device
// to the seat (zwlr_virtual_pointer_v1) and moves, clicks and scrolls it as
// the lines on its standard input say, one at a time:
//
//   move DX DY     relative motion in desktop pixels
//   click BUTTON   press and release a button (Linux input code, 272 = left)
//   wheel STEPS    a wheel turn of STEPS notches (negative: up)
//
// It prints "ready" once the device exists and "done" after each line, each
// only after a round trip, so the compositor has taken the request in by then.
// The tests read these lines as the signs to go on.

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr std::uint32_t BUTTON_RELEASED = 0, BUTTON_PRESSED = 1;
constexpr std::uint32_t VERTICAL_SCROLL = 0;
constexpr std::uint32_t WHEEL = 0;  // wl_pointer.axis_source.wheel
constexpr double NOTCH = 15.0;      // scroll distance of one wheel notch, as libinput reports it

struct Globals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat)
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        g->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void on_global_remove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener REGISTRY = {on_global, on_global_remove};

std::uint32_t now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

}  // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "virtual_pointer: no Wayland compositor to connect to\n");
        return 1;
    }
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &REGISTRY, &g);
    wl_display_roundtrip(display);
    if (!g.manager) {
        std::fprintf(stderr, "virtual_pointer: the compositor offers no zwlr_virtual_pointer_manager_v1\n");
        return 1;
    }
    zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.manager, g.seat);
    if (wl_display_roundtrip(display) < 0) {
        std::fprintf(stderr, "virtual_pointer: the compositor refused the pointer\n");
        return 1;
    }
    std::cout << "ready" << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "move") {
            double dx = 0, dy = 0;
            words >> dx >> dy;
            zwlr_virtual_pointer_v1_motion(pointer, now_ms(), wl_fixed_from_double(dx), wl_fixed_from_double(dy));
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (verb == "click") {
            std::uint32_t button = 0;
            words >> button;
            zwlr_virtual_pointer_v1_button(pointer, now_ms(), button, BUTTON_PRESSED);
            zwlr_virtual_pointer_v1_frame(pointer);
            zwlr_virtual_pointer_v1_button(pointer, now_ms(), button, BUTTON_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (verb == "wheel") {
            int steps = 0;
            words >> steps;
            const std::uint32_t t = now_ms();
            zwlr_virtual_pointer_v1_axis_source(pointer, WHEEL);
            zwlr_virtual_pointer_v1_axis_discrete(pointer, t, VERTICAL_SCROLL, wl_fixed_from_double(steps * NOTCH),
                                                  steps);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else {
            std::fprintf(stderr, "virtual_pointer: cannot read \"%s\"\n", line.c_str());
            return 1;
        }
        if (wl_display_roundtrip(display) < 0) {
            std::fprintf(stderr, "virtual_pointer: the compositor closed the connection\n");
            return 1;
        }
        std::cout << "done" << std::endl;
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(g.manager);
    if (g.seat) wl_seat_destroy(g.seat);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
