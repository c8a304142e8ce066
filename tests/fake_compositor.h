// SPDX-License-Identifier: MIT
// A small Wayland compositor of the tests' own, on a thread of the test
// process: it offers wl_compositor, wl_shm, layer-shell and outputs described
// exactly as a test asks, however wrong, configures every layer surface to
// the size the test gives its output, and notes the frame buffers clients
// make and show. It draws nothing and never answers a frame callback, so a
// client shows one frame on each surface and then waits.
//
// Every request is taken by one dispatcher that knows the protocols only
// from their descriptions: it makes the objects a request creates, closes
// the descriptors it is handed, and destroys an object on its destructor.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The layer-shell description, from the program's own generated code.
extern "C" const struct wl_interface zwlr_layer_shell_v1_interface;

namespace marivell_test {

struct FakeOutput {
    std::string name;
    int mode_w, mode_h, scale;
    unsigned configure_w, configure_h;  // what its layer surfaces are configured to
};

class FakeCompositor {
public:
    // Listens on `socket_path` for clients, with `outputs`.
    FakeCompositor(const std::string& socket_path, std::vector<FakeOutput> outputs) : outputs_(std::move(outputs))
    {
        display_ = wl_display_create();
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0 ||
            wl_display_add_socket_fd(display_, fd) != 0) {
            close(fd);
            return;
        }
        globals_.push_back({this, &wl_compositor_interface, 4, -1});
        globals_.push_back({this, &wl_shm_interface, 1, -1});
        globals_.push_back({this, &zwlr_layer_shell_v1_interface, zwlr_layer_shell_v1_interface.version, -1});
        for (int i = 0; i < static_cast<int>(outputs_.size()); ++i)
            globals_.push_back({this, &wl_output_interface, 4, i});
        for (Global& g : globals_) wl_global_create(display_, g.iface, g.version, &g, bind_global);
        listening_ = true;
        thread_ = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(display_);
            while (!stop_) {
                wl_event_loop_dispatch(loop, 50);
                wl_display_flush_clients(display_);
            }
        });
    }

    ~FakeCompositor()
    {
        quit();
        wl_display_destroy(display_);
    }

    // Ends as a compositor that quits: every client's connection closes.
    void quit()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        wl_display_destroy_clients(display_);
    }

    bool listening() const { return listening_; }

    // What clients did: "buffer WxH" for each buffer made, "shown WxH on
    // NAME" for each commit of a buffer to a layer surface on output NAME.
    std::vector<std::string> log()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
    }

private:
    struct Global {
        FakeCompositor* self;
        const wl_interface* iface;
        int version;
        int output;  // the index of the output it is, or -1
    };
    // What is known of an object: the output a layer surface or a surface
    // is on, a buffer's size, a surface's buffer waiting for its commit.
    struct Object {
        int output = -1;
        int w = 0, h = 0;
        wl_resource* layer = nullptr;    // a surface's layer surface
        wl_resource* attached = nullptr; // a surface's pending buffer
    };

    void note(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log_.push_back(line);
    }

    static void forget(wl_resource* r)
    {
        auto* self = static_cast<FakeCompositor*>(wl_resource_get_user_data(r));
        self->objects_.erase(r);
        for (auto& [res, o] : self->objects_) {
            if (o.attached == r) o.attached = nullptr;
            if (o.layer == r) o.layer = nullptr;
        }
    }

    wl_resource* make(wl_client* client, const wl_interface* iface, int version, std::uint32_t id)
    {
        wl_resource* r = wl_resource_create(client, iface, version, id);
        wl_resource_set_dispatcher(r, dispatch, this, this, forget);
        objects_[r] = Object{};
        return r;
    }

    static void bind_global(wl_client* client, void* data, std::uint32_t version, std::uint32_t id)
    {
        auto* g = static_cast<Global*>(data);
        FakeCompositor* self = g->self;
        wl_resource* r = self->make(client, g->iface, static_cast<int>(version), id);
        if (g->output < 0) return;
        const FakeOutput& o = self->outputs_[g->output];
        self->objects_[r].output = g->output;
        // geometry, mode (current), scale, name, done
        wl_resource_post_event(r, 0, 0, 0, 300, 200, 0, "marivell-tests", "fake", 0);
        wl_resource_post_event(r, 1, 1u, o.mode_w, o.mode_h, 60000);
        if (version >= 2) wl_resource_post_event(r, 3, o.scale);
        if (version >= 4) wl_resource_post_event(r, 4, o.name.c_str());
        if (version >= 2) wl_resource_post_event(r, 2);
    }

    static int dispatch(const void* impl, void* target, std::uint32_t opcode, const wl_message* msg,
                        wl_argument* args)
    {
        auto* self = const_cast<FakeCompositor*>(static_cast<const FakeCompositor*>(impl));
        auto* r = static_cast<wl_resource*>(target);
        wl_client* client = wl_resource_get_client(r);
        const std::string iface = wl_resource_get_class(r), name = msg->name;
        (void)opcode;
        wl_resource* made = nullptr;
        int arg = 0;
        for (const char* c = msg->signature; *c; ++c) {
            if (*c == '?' || (*c >= '0' && *c <= '9')) continue;
            if (*c == 'n') made = self->make(client, msg->types[arg], wl_resource_get_version(r), args[arg].n);
            if (*c == 'h') close(args[arg].h);
            ++arg;
        }
        if (iface == "zwlr_layer_shell_v1" && name == "get_layer_surface") {
            // (new_id, surface, output, layer, namespace)
            auto* surface = reinterpret_cast<wl_resource*>(args[1].o);
            auto* output = reinterpret_cast<wl_resource*>(args[2].o);
            const int index = output ? self->objects_[output].output : 0;
            self->objects_[made].output = index;
            self->objects_[surface].output = index;
            self->objects_[surface].layer = made;
            const FakeOutput& o = self->outputs_[index];
            wl_resource_post_event(made, 0, ++self->serial_, o.configure_w, o.configure_h);
        } else if (iface == "wl_shm_pool" && name == "create_buffer") {
            // (new_id, offset, width, height, stride, format)
            self->objects_[made].w = args[2].i;
            self->objects_[made].h = args[3].i;
            self->note("buffer " + std::to_string(args[2].i) + "x" + std::to_string(args[3].i));
        } else if (iface == "wl_surface" && name == "attach") {
            self->objects_[r].attached = reinterpret_cast<wl_resource*>(args[0].o);
        } else if (iface == "wl_surface" && name == "commit") {
            Object& s = self->objects_[r];
            if (s.attached && s.output >= 0) {
                const Object& b = self->objects_[s.attached];
                self->note("shown " + std::to_string(b.w) + "x" + std::to_string(b.h) + " on " +
                           self->outputs_[s.output].name);
                s.attached = nullptr;
            }
        } else if (name == "destroy" || name == "release") {
            wl_resource_destroy(r);
        }
        return 0;
    }

    wl_display* display_ = nullptr;
    std::vector<FakeOutput> outputs_;
    std::vector<Global> globals_;
    std::map<wl_resource*, Object> objects_;  // touched on the compositor's thread only
    std::uint32_t serial_ = 0;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> log_;
};

}  // namespace marivell_test
