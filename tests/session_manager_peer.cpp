// SPDX-License-Identifier: MIT
// A stand-in for GNOME's session manager on a test's session bus, where
// mutter runs without gnome-session: it owns org.gnome.SessionManager and
// answers IsInhibited as if a video player held an idle inhibitor, until
// told "release" on its standard input; then it answers that nothing is
// held and says so with InhibitorRemoved, as the real one does.
//
// Prints "ready" once it owns the name, "asked FLAGS" for each question and
// "released" once released.
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr const char* NAME = "org.gnome.SessionManager";
constexpr const char* PATH = "/org/gnome/SessionManager";
constexpr const char* INTERFACE = "org.gnome.SessionManager";
constexpr std::uint32_t INHIBIT_IDLE = 8;

bool held = true;

int is_inhibited(sd_bus_message* m, void*, sd_bus_error*)
{
    std::uint32_t flags = 0;
    if (sd_bus_message_read(m, "u", &flags) < 0) return -EINVAL;
    std::printf("asked %u\n", flags);
    std::fflush(stdout);
    return sd_bus_reply_method_return(m, "b", static_cast<int>(held && (flags & INHIBIT_IDLE)));
}

const sd_bus_vtable VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("IsInhibited", "u", "b", is_inhibited, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("InhibitorAdded", "o", 0),
    SD_BUS_SIGNAL("InhibitorRemoved", "o", 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main()
{
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_open_user(&bus) < 0 || sd_bus_add_object_vtable(bus, &slot, PATH, INTERFACE, VTABLE, nullptr) < 0 ||
        sd_bus_request_name(bus, NAME, 0) < 0) {
        std::fprintf(stderr, "cannot serve %s on the session bus\n", NAME);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::string typed;
    for (;;) {
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {0, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents & (POLLHUP | POLLERR)) return 0;
        if (fds[1].revents) {
            char buf[64];
            const ssize_t n = read(0, buf, sizeof buf);
            if (n <= 0) return 0;
            typed.append(buf, static_cast<size_t>(n));
            if (held && typed.find("release\n") != std::string::npos) {
                held = false;
                sd_bus_emit_signal(bus, PATH, INTERFACE, "InhibitorRemoved", "o", "/org/gnome/SessionManager/Inhibitor1");
                sd_bus_flush(bus);
                std::printf("released\n");
                std::fflush(stdout);
            }
        }
    }
}
