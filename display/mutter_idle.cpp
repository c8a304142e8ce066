// SPDX-License-Identifier: MIT
// GNOME's idle sign: Mutter's idle monitor on the session bus, spoken to
// through sd-bus. An idle watch fires once the user has left the input
// alone for the time asked; a user-active watch fires at the next input.
// GNOME's session manager keeps the list of requests to stay awake (a video
// playing), which Mutter does not look at: it is asked each time the idle
// watch fires, and again whenever a request comes or goes.
//
// sd-bus rather than GDBus: it is one descriptor that the program's own
// wait takes, read on the program's one thread, where GDBus would add its
// worker thread and GLib's type system to a process that should be small.
#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "display/display.h"
#include "display/idle_backends.h"

namespace marivell {

namespace {

constexpr const char* MONITOR_NAME = "org.gnome.Mutter.IdleMonitor";
constexpr const char* MONITOR_PATH = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* MONITOR_INTERFACE = "org.gnome.Mutter.IdleMonitor";
constexpr const char* SESSION_NAME = "org.gnome.SessionManager";
constexpr const char* SESSION_PATH = "/org/gnome/SessionManager";
constexpr const char* SESSION_INTERFACE = "org.gnome.SessionManager";
constexpr const char* BUS_NAME = "org.freedesktop.DBus";
constexpr const char* BUS_PATH = "/org/freedesktop/DBus";
constexpr std::uint32_t INHIBIT_IDLE = 8;  // the session manager's "do not go idle" flag
constexpr std::uint64_t REPLY_LIMIT_US = std::uint64_t(IDLE_REPLY_MS) * 1000;

struct BusClose {
    void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
struct SlotUnref {
    void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// The error of a failed call, freed when done with.
struct CallError {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    ~CallError() { sd_bus_error_free(&e); }
    std::string text(int r) const { return e.message ? e.message : std::strerror(-r); }
};

class MutterIdle : public IdleWatch {
public:
    explicit MutterIdle(sd_bus* bus) : bus_(bus) {}

    // Finds the monitor and sets the watch of `ms` up; false with `why`
    // where no monitor answers.
    bool start(unsigned ms, std::string& why)
    {
        CallError err;
        Message reply;
        int r = call(BUS_NAME, BUS_PATH, BUS_NAME, "GetNameOwner", reply, err, "s", MONITOR_NAME);
        const char* owner = nullptr;
        if (r < 0 || sd_bus_message_read(reply.get(), "s", &owner) < 0 || !owner)
            return why = "no org.gnome.Mutter.IdleMonitor answers on the session bus", false;
        monitor_ = owner;
        // The signals first, so that none is missed between the call and them.
        if (!match(fired_slot_, monitor_.c_str(), MONITOR_PATH, MONITOR_INTERFACE, "WatchFired", on_watch_fired) ||
            !match_owner_gone() ||
            !match(added_slot_, nullptr, SESSION_PATH, SESSION_INTERFACE, "InhibitorAdded", on_inhibitors) ||
            !match(removed_slot_, nullptr, SESSION_PATH, SESSION_INTERFACE, "InhibitorRemoved", on_inhibitors))
            return why = "the session bus refused to pass GNOME's idle signals on", false;
        CallError watch_err;
        r = call(monitor_.c_str(), MONITOR_PATH, MONITOR_INTERFACE, "AddIdleWatch", reply, watch_err, "t",
                 std::uint64_t(ms));
        if (r < 0 || sd_bus_message_read(reply.get(), "u", &idle_id_) < 0 || idle_id_ == 0)
            return why = "GNOME's idle monitor refused a watch: " + watch_err.text(r), false;
        return true;
    }

    pollfd prepare() override
    {
        process();
        const int events = sd_bus_get_events(bus_.get());
        if (events < 0) throw DisplayError("the session bus went away under GNOME's idle monitor");
        return {sd_bus_get_fd(bus_.get()), static_cast<short>(events), 0};
    }

    void handle(short) override { process(); }

    bool idle() const override { return idle_ && !held_; }

private:
    template <class... Args>
    int call(const char* dest, const char* path, const char* interface, const char* member, Message& reply,
             CallError& err, const char* types, Args... args)
    {
        sd_bus_message* m = nullptr;
        int r = sd_bus_message_new_method_call(bus_.get(), &m, dest, path, interface, member);
        if (r < 0) return r;
        const Message request(m);
        if ((r = sd_bus_message_append(m, types, args...)) < 0) return r;
        // Asking must never start a service, least of all a session manager.
        if ((r = sd_bus_message_set_auto_start(m, 0)) < 0) return r;
        sd_bus_message* got = nullptr;
        r = sd_bus_call(bus_.get(), m, REPLY_LIMIT_US, &err.e, &got);
        reply.reset(got);
        return r;
    }

    bool match(Slot& slot, const char* sender, const char* path, const char* interface, const char* member,
               sd_bus_message_handler_t handler)
    {
        sd_bus_slot* s = nullptr;
        if (sd_bus_match_signal(bus_.get(), &s, sender, path, interface, member, handler, this) < 0) return false;
        slot.reset(s);
        return true;
    }

    // Only the monitor's own leaving: the bus tells of every client that
    // comes and goes, and none of the others should wake the process.
    bool match_owner_gone()
    {
        const std::string rule = std::string("type='signal',sender='") + BUS_NAME + "',path='" + BUS_PATH +
                                 "',interface='" + BUS_NAME + "',member='NameOwnerChanged',arg0='" + monitor_ + "'";
        sd_bus_slot* s = nullptr;
        if (sd_bus_add_match(bus_.get(), &s, rule.c_str(), on_owner_changed, this) < 0) return false;
        owner_slot_.reset(s);
        return true;
    }

    // Takes every message that came, then does what they ask: the calls are
    // made here rather than inside the handlers, which only take notes.
    void process()
    {
        int r;
        while ((r = sd_bus_process(bus_.get(), nullptr)) > 0) {
        }
        if (r < 0 || gone_) throw DisplayError("GNOME's idle monitor went away: the desktop has ended");
        if (idle_fired_) {
            idle_fired_ = false;
            idle_ = true;
            // One-shot: it fires at the next input and is gone.
            CallError err;
            Message reply;
            active_id_ = 0;
            if (call(monitor_.c_str(), MONITOR_PATH, MONITOR_INTERFACE, "AddUserActiveWatch", reply, err, "") < 0 ||
                sd_bus_message_read(reply.get(), "u", &active_id_) < 0)
                throw DisplayError("GNOME's idle monitor stopped answering: " + err.text(-EIO));
            ask_held();
        }
        if (active_fired_) {
            active_fired_ = idle_ = held_ = false;
            active_id_ = 0;
        }
        if (inhibitors_changed_) {
            inhibitors_changed_ = false;
            if (idle_) ask_held();
        }
    }

    // Whether something asked the session to stay awake. Without a session
    // manager nobody can, and one that does not answer in time is taken to
    // hold nothing, so that it cannot keep the saver away for good.
    void ask_held()
    {
        CallError err;
        Message reply;
        int inhibited = 0;
        held_ = call(SESSION_NAME, SESSION_PATH, SESSION_INTERFACE, "IsInhibited", reply, err, "u", INHIBIT_IDLE) >=
                    0 &&
                sd_bus_message_read(reply.get(), "b", &inhibited) >= 0 && inhibited;
    }

    static int on_watch_fired(sd_bus_message* m, void* self, sd_bus_error*)
    {
        auto* w = static_cast<MutterIdle*>(self);
        std::uint32_t id = 0;
        if (sd_bus_message_read(m, "u", &id) < 0) return 0;
        if (id == w->idle_id_) w->idle_fired_ = true;
        if (id != 0 && id == w->active_id_) w->active_fired_ = true;
        return 0;
    }

    static int on_owner_changed(sd_bus_message* m, void* self, sd_bus_error*)
    {
        auto* w = static_cast<MutterIdle*>(self);
        const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0 || !name || !new_owner) return 0;
        if (w->monitor_ == name && !*new_owner) w->gone_ = true;
        return 0;
    }

    static int on_inhibitors(sd_bus_message*, void* self, sd_bus_error*)
    {
        static_cast<MutterIdle*>(self)->inhibitors_changed_ = true;
        return 0;
    }

    std::unique_ptr<sd_bus, BusClose> bus_;
    Slot fired_slot_, owner_slot_, added_slot_, removed_slot_;
    std::string monitor_;  // the unique bus name of the monitor's owner
    std::uint32_t idle_id_ = 0, active_id_ = 0;
    bool idle_fired_ = false, active_fired_ = false, inhibitors_changed_ = false, gone_ = false;
    bool idle_ = false, held_ = false;
};

}  // namespace

std::unique_ptr<IdleWatch> try_mutter_idle(unsigned ms, std::string& why)
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        why = "no session bus to find org.gnome.Mutter.IdleMonitor on";
        return nullptr;
    }
    auto watch = std::make_unique<MutterIdle>(bus);
    if (!watch->start(ms, why)) return nullptr;
    return watch;
}

}  // namespace marivell
