// SPDX-License-Identifier: MIT
#include <langinfo.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/capture.h"
#include "app/command_line.h"
#include "app/idle.h"
#include "app/output_line.h"
#include "app/saver.h"
#include "app/version.h"

namespace {

// Prints the text as its own line; the exit status.
int print(const std::string& text)
{
    if (const int err = marivell::write_line(text)) {
        std::cerr << "cannot write to standard output: " << std::system_category().message(err) << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace marivell;
    // Over a file-size limit the kernel would kill the program by SIGXFSZ
    // the moment a file (a capture frame, a Wayland frame's shared memory)
    // grows past it, before it could say why or remove a half-written file.
    // Ignored, the limit fails the call with EFBIG, reported like any other
    // failure.
    std::signal(SIGXFSZ, SIG_IGN);
    // The caption and the version line carry an em dash. Take the user's
    // locale so that the caption reaches the window manager intact; where
    // the environment names none, text is still UTF-8.
    if (!std::setlocale(LC_ALL, "") || std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        const char* host_window = std::getenv("XSCREENSAVER_WINDOW");
        const Mode mode = choose_mode(args, host_window);
        // The X display that an XScreenSaver-style host names: it replaces
        // DISPLAY, and since the name is an X display's, the X11 backend opens
        // it even where Wayland is offered. Only the modes that open a
        // display look at it.
        if (mode == Mode::saver || mode == Mode::windowed || mode == Mode::hosted || mode == Mode::wallpaper ||
            mode == Mode::idle) {
            if (const auto display = display_name(args)) {
                if (display->empty()) {
                    std::cerr << "-display needs the name of an X display, such as :0\n";
                    return 1;
                }
                setenv("DISPLAY", display->c_str(), 1);
                setenv("SDL_VIDEODRIVER", "x11", 1);
            }
        }
        switch (mode) {
        case Mode::capture: {
            const CaptureRequest req = parse_capture(args);
            return run_capture(req.dir, req.seconds, req.w, req.h);
        }
        case Mode::help:
            return print(usage_text());
        case Mode::version:
            return print(std::string(APP) + ' ' + VERSION + " \u2014 Quenlow");
        case Mode::hosted: {
            const std::string text = *host_window_text(args, host_window);
            const auto id = parse_window_id(text);
            if (!id) {
                std::cerr << "\"" << text << "\" is not a window id\n";
                return 1;
            }
            return run_hosted(*id);
        }
        case Mode::wallpaper:
            return run_wallpaper();
        case Mode::idle: {
            const std::string text = *idle_text(args);
            const auto ms = parse_idle_ms(text);
            if (!ms) {
                std::cerr << "--idle needs a number of seconds above 0 and at most 4294967, such as 300; \"" << text
                          << "\" is not one\n";
                return 1;
            }
            // The saver it starts opens the same display as this process.
            std::vector<std::string> saver_args;
            if (const auto display = display_name(args)) saver_args = {"-display", *display};
            return run_idle(*ms, saver_args);
        }
        case Mode::windowed:
            return run_saver(true);
        case Mode::saver:
            return run_saver(false);
        }
    } catch (const std::exception& e) {
        // Every failure the program knows of ends here, as one line.
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
