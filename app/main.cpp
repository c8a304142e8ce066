#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/capture.h"
#include "app/command_line.h"
#include "app/output_line.h"
#include "app/saver.h"
#include "app/version.h"

int main(int argc, char** argv)
{
    using namespace marivell;
    // The caption and the version line carry an em dash. Take the user's
    // locale so that the caption reaches the window manager intact; where
    // the environment names none, text is still UTF-8.
    if (!std::setlocale(LC_ALL, "") || std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        const char* host_window = std::getenv("XSCREENSAVER_WINDOW");
        switch (choose_mode(args, host_window)) {
        case Mode::capture: {
            const CaptureRequest req = parse_capture(args);
            return run_capture(req.dir, req.seconds, req.w, req.h);
        }
        case Mode::version:
            if (const int err = write_line(std::string(APP) + ' ' + VERSION + " \u2014 Quenlow")) {
                std::cerr << "cannot write to standard output: " << std::system_category().message(err) << '\n';
                return 1;
            }
            return 0;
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
