// SPDX-License-Identifier: MIT
// CPU that the saver spends on each resize of a host's window, beyond what
// its frames cost anyway: the saver draws into a window this program makes,
// first left alone, then resized back and forth between two sizes for the
// same time. Run by hand under an X server (bench/run starts Xvfb):
//   ./marivell_hosted_resize PROGRAM [RESIZES] [WxH WxH]
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr double SETTLE_S = 4.0;     // start-up left out of the figures
constexpr double INTERVAL_S = 0.5;   // between two resizes

double cpu_seconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), {});
    // The fields after the command name, which may hold spaces.
    std::size_t at = s.rfind(')');
    if (at == std::string::npos) return 0;
    long long v[20] = {};
    std::sscanf(s.c_str() + at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &v[0], &v[1]);
    return double(v[0] + v[1]) / sysconf(_SC_CLK_TCK);
}

void pause_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [RESIZES] [WxH WxH]\n", argv[0]);
        return 2;
    }
    const int resizes = argc > 2 ? std::atoi(argv[2]) : 20;
    int w[2] = {1280, 1920}, h[2] = {720, 1080};
    for (int i = 0; i < 2 && argc > 3 + i; ++i) std::sscanf(argv[3 + i], "%dx%d", &w[i], &h[i]);

    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, w[0], h[0], 0, 0, 0);
    XMapWindow(dpy, win);
    XSync(dpy, False);

    const pid_t pid = fork();
    if (pid == 0) {
        const std::string id = std::to_string(win);
        execl(argv[1], argv[1], "--window-id", id.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    pause_s(SETTLE_S);
    const double span = resizes * INTERVAL_S;
    const double c0 = cpu_seconds(pid);
    pause_s(span);
    const double c1 = cpu_seconds(pid);
    for (int i = 0; i < resizes; ++i) {
        const int k = (i + 1) % 2;
        XResizeWindow(dpy, win, w[k], h[k]);
        XSync(dpy, False);
        pause_s(INTERVAL_S);
    }
    // The last rebuild may still be running: give it one more interval, and
    // the steady frames of the same interval are counted for it.
    pause_s(INTERVAL_S);
    const double c2 = cpu_seconds(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);

    const double steady = (c1 - c0) / span;
    const double per = ((c2 - c1) - steady * (span + INTERVAL_S)) / resizes;
    std::printf("hosted %dx%d <-> %dx%d: steady %.1f%% of one core, %.0f ms of CPU per resize beyond that (%d resizes)\n",
                w[0], h[0], w[1], h[1], 100 * steady, 1000 * per, resizes);
    return 0;
}
