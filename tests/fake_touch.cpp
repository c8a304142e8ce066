// SPDX-License-Identifier: MIT
// A touch screen for a KWin session: KWin's fake input
// (org_kde_kwin_fake_input) adds a device with touch to the seat while this
// client is connected, and puts a finger down and lifts it as the lines on
// its standard input say, one at a time:
//
//   tap X Y     a finger down at desktop position (X, Y), then up
//
// It prints "ready" once the device exists and "done" after each line, each
// only after a round trip, so the compositor has taken the request in by
// then. The tests read these lines as the signs to go on.

#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr std::uint32_t TOUCH_VERSION = 2;  // touch_down came with 2
constexpr std::uint32_t FINGER = 0;

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    auto** fake = static_cast<org_kde_kwin_fake_input**>(data);
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= TOUCH_VERSION)
        *fake = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, TOUCH_VERSION));
}

void on_global_remove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registry_listener = {on_global, on_global_remove};

}  // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "fake_touch: no Wayland display\n");
        return 1;
    }
    org_kde_kwin_fake_input* fake = nullptr;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &fake);
    if (wl_display_roundtrip(display) < 0 || !fake) {
        std::fprintf(stderr, "fake_touch: the compositor offers no org_kde_kwin_fake_input of version 2\n");
        wl_display_disconnect(display);
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake, "marivell tests", "taps on the saver");
    bool ok = wl_display_roundtrip(display) >= 0;
    if (ok) std::cout << "ready" << std::endl;
    std::string line;
    while (ok && std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string verb;
        double x = 0, y = 0;
        if (!(words >> verb >> x >> y) || verb != "tap") {
            std::cout << "unknown: " << line << std::endl;
            continue;
        }
        org_kde_kwin_fake_input_touch_down(fake, FINGER, wl_fixed_from_double(x), wl_fixed_from_double(y));
        org_kde_kwin_fake_input_touch_frame(fake);
        ok = wl_display_roundtrip(display) >= 0;
        org_kde_kwin_fake_input_touch_up(fake, FINGER);
        org_kde_kwin_fake_input_touch_frame(fake);
        ok = ok && wl_display_roundtrip(display) >= 0;
        if (ok) std::cout << "done" << std::endl;
    }
    if (!ok) std::fprintf(stderr, "fake_touch: the compositor closed the connection\n");
    org_kde_kwin_fake_input_destroy(fake);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return ok ? 0 : 1;
}
