// SPDX-License-Identifier: MIT
#include "app/capture.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "app/output_line.h"
#include "app/stop_signals.h"
#include "scene/scene.h"
#include "display/display.h"

namespace marivell {

namespace {

constexpr int CAPTURE_FPS = 30;
// Every plate and screen coordinate stays well inside what the raster
// layer's fixed-point transforms can address.
constexpr long long MAX_SIDE = 16384;

struct Stop {
    long long frame;
    const char* name;
};
constexpr Stop STOPS[] = {
    {60, "frame_2s.png"},    {225, "frame_7.5s.png"}, {390, "frame_13s.png"},
    {585, "frame_19.5s.png"}, {720, "frame_24s.png"},  {840, "frame_28s.png"},
};
// No frame after the last stop is ever saved, so none is drawn.
constexpr long long LAST_STOP = STOPS[sizeof STOPS / sizeof STOPS[0] - 1].frame;
// How often a wait for the writer looks whether Ctrl-C or SIGTERM came:
// a signal handler cannot wake a waiting thread itself.
constexpr std::chrono::milliseconds STOP_POLL{50};

bool stopping() { return noted_stop_signal() != 0; }

// The signals that stop a capture: Ctrl-C and SIGTERM.
constexpr std::initializer_list<int> STOP_SIGNALS = {SIGINT, SIGTERM};

// Saves frames on a thread of its own, one at a time and in order, so that
// drawing goes on while a file is encoded and written. The thread lives for
// the whole run; a frame is handed over as a copy into one spare surface.
class FrameWriter {
public:
    FrameWriter()
    {
        // Stop signals are for the drawing thread, which decides what to do.
        sigset_t block, old;
        sigemptyset(&block);
        for (int sig : STOP_SIGNALS) sigaddset(&block, sig);
        pthread_sigmask(SIG_BLOCK, &block, &old);
        thread_ = std::thread([this] { run(); });
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

    // A frame still being written when the run ends early is abandoned and
    // leaves no file.
    ~FrameWriter()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            quit_ = true;
            abandon_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Hands `frame` over to be saved as `path` and announced as `name`,
    // once the previous frame is written. Throws a failure of an earlier
    // frame. Hands nothing over when a stop signal comes during the wait.
    void save(const Surface& frame, const std::filesystem::path& path, const char* name)
    {
        std::unique_lock<std::mutex> lock(m_);
        if (!wait_until_idle(lock)) return;
        if (!failure_.empty()) throw std::runtime_error(failure_);
        // Made at the first frame saved: a run that saves none needs none.
        if (!spare_) {
            try {
                spare_ = Surface::opaque(frame.width(), frame.height());
            } catch (const SurfaceError& e) {
                throw std::runtime_error("cannot write " + path.string() + ": " + e.what());
            }
        }
        spare_.blit(frame, 0, 0);
        path_ = path.string();
        name_ = name;
        pending_ = true;
        cv_.notify_all();
    }

    // Waits until every frame handed over is written, or a stop signal
    // comes; throws a failure.
    void finish()
    {
        std::unique_lock<std::mutex> lock(m_);
        wait_until_idle(lock);
        if (!failure_.empty()) throw std::runtime_error(failure_);
    }

    // Throws the failure of a frame handed over earlier, if it has failed
    // by now, so that the run ends as soon as it is known.
    void check()
    {
        std::lock_guard<std::mutex> lock(m_);
        if (!failure_.empty()) throw std::runtime_error(failure_);
    }

private:
    // Waits until no frame is being written; false when a stop signal came
    // first. A writer held up by a full output would otherwise keep the
    // program from obeying the signal.
    bool wait_until_idle(std::unique_lock<std::mutex>& lock)
    {
        while (!cv_.wait_for(lock, STOP_POLL, [this] { return !pending_; }))
            if (stopping()) return false;
        return true;
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            cv_.wait(lock, [this] { return pending_ || quit_; });
            if (!pending_) return;
            if (failure_.empty()) {
                lock.unlock();
                const std::string failure = write_one();
                lock.lock();
                failure_ = failure;
            }
            pending_ = false;
            cv_.notify_all();
        }
    }

    // Writes the spare frame; the empty string when all went well.
    std::string write_one()
    {
        try {
            spare_.save_png(path_, [this] { return stopping() || abandon_.load(); });
        } catch (const SurfaceError& e) {
            return "cannot write " + path_ + ": " + e.what();
        }
        // Announced only once the file is in place under its name.
        const int err = write_line("saved " + name_, [this] { return stopping() || abandon_.load(); });
        return err ? "cannot write to standard output: " + std::system_category().message(err) : "";
    }

    std::mutex m_;
    std::condition_variable cv_;
    Surface spare_;
    std::string path_, name_;
    bool pending_ = false, quit_ = false;
    std::atomic<bool> abandon_{false};
    std::string failure_;  // the first failure; nothing is written after it
    std::thread thread_;
};

void capture_frames(const std::string& out_dir, double seconds, int w, int h)
{
    // One size for the whole run: the images are read for it and let go as
    // the scene takes what it draws from them, the photograph once the first
    // frame has been painted from it.
    Scene scene(Artwork(Framing::cover(w, h).scale()), w, h);
    DisplayRequest request;
    request.role = Role::plain;
    request.w = w, request.h = h;
    const std::unique_ptr<Display> display = open_display(request);
    DisplayEvent added;
    if (!display->poll(added) || added.kind != DisplayEvent::Kind::output_added)
        throw DisplayError("cannot open a " + std::to_string(w) + "x" + std::to_string(h) + " output");
    Output& out = *added.output;

    namespace fs = std::filesystem;
    const fs::path dir(out_dir);
    std::error_code err;
    fs::create_directories(dir, err);
    if (err || !fs::is_directory(dir))
        throw std::runtime_error("cannot create the directory " + out_dir + (err ? ": " + err.message() : ""));

    // Once frames are being written, Ctrl-C and SIGTERM are noted rather than
    // obeyed at once, so that the run can remove a half-written file before it
    // dies by the same signal. Before this, nothing exists that would need
    // cleaning up, and the default action ends the program at once.
    const StopSignals signals(STOP_SIGNALS, Interrupted::restart);
    FrameWriter writer;
    const long long total = std::min(static_cast<long long>(seconds * CAPTURE_FPS), LAST_STOP + 1);
    const double dt = 1.0 / CAPTURE_FPS;
    for (long long i = 0; i < total && !stopping(); ++i) {
        writer.check();
        scene.step(out.frame(), i * dt, dt);
        for (const Stop& s : STOPS)
            if (s.frame == i) writer.save(out.frame(), dir / s.name, s.name);
    }
    writer.finish();
}

}  // namespace

int run_capture(const std::string& out_dir, double seconds, long long w, long long h)
{
    if (w < 1 || h < 1) throw std::runtime_error("capture size must be at least 1x1");
    if (w > MAX_SIDE || h > MAX_SIDE)
        throw std::runtime_error("capture size " + std::to_string(w) + "x" + std::to_string(h) +
                                 " is too large: at most " + std::to_string(MAX_SIDE) + "x" +
                                 std::to_string(MAX_SIDE));
    try {
        capture_frames(out_dir, seconds, static_cast<int>(w), static_cast<int>(h));
    } catch (...) {
        // A write cut short by the signal is no failure of its own.
        if (stopping()) die_by(noted_stop_signal());
        throw;
    }
    if (stopping()) die_by(noted_stop_signal());
    return 0;
}

}  // namespace marivell
