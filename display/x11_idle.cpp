// SPDX-License-Identifier: MIT
// The X server's idle sign. The server counts the time since the last input
// in the IDLETIME counter of its SYNC extension, the same last-input time
// that MIT-SCREEN-SAVER reports (and XScreenSaver reads); an alarm on that
// counter sends an event when it crosses a value, so the process sleeps
// until then. MIT-SCREEN-SAVER itself offers either a query, which would
// have to be repeated on a timer, or an event at the server's own screen
// saver timeout, which is the user's setting and not ours to change.
#include <X11/Xlib.h>
#include <X11/extensions/sync.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "display/display.h"
#include "display/idle_backends.h"

namespace marivell {

namespace {

// Xlib ends the process itself when the server's connection breaks; the
// saver it started goes with it, as it always does with its parent.
extern "C" int x_server_gone(::Display*)
{
    static const char line[] = "the X server closed the connection\n";
    [[maybe_unused]] const ssize_t n = write(2, line, sizeof line - 1);
    _exit(1);
}

std::int64_t value_of(const XSyncValue& v)
{
    return (std::int64_t(XSyncValueHigh32(v)) << 32) | std::int64_t(XSyncValueLow32(v));
}

XSyncValue sync_value(std::int64_t v)
{
    XSyncValue s;
    XSyncIntsToValue(&s, static_cast<unsigned>(v & 0xffffffff), static_cast<int>(v >> 32));
    return s;
}

class X11Idle : public IdleWatch {
public:
    X11Idle(::Display* dpy, unsigned ms) : dpy_(dpy), ms_(ms) {}

    ~X11Idle() override
    {
        if (alarm_) XSyncDestroyAlarm(dpy_, alarm_);
        XCloseDisplay(dpy_);
    }

    bool start(std::string& why)
    {
        int error_base = 0, major = 0, minor = 0;
        if (!XSyncQueryExtension(dpy_, &event_base_, &error_base) || !XSyncInitialize(dpy_, &major, &minor))
            return why = "the X server lacks the SYNC extension and its IDLETIME counter", false;
        int n = 0;
        XSyncSystemCounter* counters = XSyncListSystemCounters(dpy_, &n);
        for (int i = 0; i < n; ++i)
            if (counters[i].name && std::strcmp(counters[i].name, "IDLETIME") == 0) idletime_ = counters[i].counter;
        if (counters) XSyncFreeSystemCounterList(counters);
        if (!idletime_) return why = "the X server keeps no IDLETIME counter", false;
        if (!create_alarm()) return why = "the X server refused an alarm on its IDLETIME counter", false;
        wait_for_idle();
        return true;
    }

    pollfd prepare() override
    {
        take_events();
        XFlush(dpy_);
        return {ConnectionNumber(dpy_), POLLIN, 0};
    }

    void handle(short revents) override
    {
        if (revents & (POLLHUP | POLLERR)) throw DisplayError("the X server closed the connection");
        if (revents & POLLIN) {
            char byte;
            if (recv(ConnectionNumber(dpy_), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
                throw DisplayError("the X server closed the connection");
        }
        take_events();
    }

    bool idle() const override { return idle_; }

private:
    static XSyncAlarmAttributes trigger(XSyncCounter counter, std::int64_t ms, int test)
    {
        XSyncAlarmAttributes a{};
        a.trigger.counter = counter;
        a.trigger.value_type = XSyncAbsolute;
        a.trigger.test_type = static_cast<XSyncTestType>(test);
        a.trigger.wait_value = sync_value(ms);
        a.delta = sync_value(0);
        a.events = True;
        return a;
    }

    static constexpr unsigned long ALARM_FIELDS =
        XSyncCACounter | XSyncCAValueType | XSyncCATestType | XSyncCAValue | XSyncCADelta | XSyncCAEvents;

    bool create_alarm()
    {
        XSyncAlarmAttributes a = trigger(idletime_, ms_, XSyncPositiveComparison);
        alarm_ = XSyncCreateAlarm(dpy_, ALARM_FIELDS, &a);
        return alarm_ != None;
    }

    // Input sets the counter back to 0, which passes below the mark.
    void wait_for_input()
    {
        XSyncAlarmAttributes a = trigger(idletime_, ms_, XSyncNegativeTransition);
        XSyncChangeAlarm(dpy_, alarm_, ALARM_FIELDS, &a);
    }

    // The server raises the alarm when the counter climbs to the mark, but
    // not for a counter already past it (a session idle since before the
    // program started): the counter is read once the alarm is set, and a
    // session found idle then is idle now, whether or not the alarm came.
    void wait_for_idle()
    {
        XSyncAlarmAttributes a = trigger(idletime_, ms_, XSyncPositiveComparison);
        XSyncChangeAlarm(dpy_, alarm_, ALARM_FIELDS, &a);
        XSyncValue now;
        if (XSyncQueryCounter(dpy_, idletime_, &now) && value_of(now) >= ms_) {
            idle_ = true;
            wait_for_input();
        }
    }

    void take_events()
    {
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (e.type != event_base_ + XSyncAlarmNotify) continue;
            const auto& n = reinterpret_cast<const XSyncAlarmNotifyEvent&>(e);
            if (n.alarm != alarm_ || n.state == XSyncAlarmDestroyed) continue;
            // The counter's value says which way it went, whatever alarm
            // was set when the event left the server.
            const bool now_idle = value_of(n.counter_value) >= ms_;
            if (now_idle == idle_) continue;
            idle_ = now_idle;
            if (idle_)
                wait_for_input();
            else
                wait_for_idle();
        }
    }

    ::Display* dpy_;
    std::int64_t ms_;
    int event_base_ = 0;
    XSyncCounter idletime_ = None;
    XSyncAlarm alarm_ = None;
    bool idle_ = false;
};

}  // namespace

std::unique_ptr<IdleWatch> try_x11_idle(unsigned ms, std::string& why)
{
    ::Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        why = "cannot open the X display named by DISPLAY";
        return nullptr;
    }
    XSetIOErrorHandler(x_server_gone);
    auto watch = std::make_unique<X11Idle>(dpy, ms);
    if (!watch->start(why)) return nullptr;
    return watch;
}

}  // namespace marivell
