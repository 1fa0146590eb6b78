#include "host/logo/start_logo.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "host/logo/bmp_image.h"
#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"

namespace tarvo {

bool show_start_logo(Session& session, const std::string& linux_path, const std::function<void()>& drain,
                     std::string* error) {
    BmpImage image;
    std::string why;
    if (!read_bmp_file(linux_path, image, why)) {
        if (error) *error = why;
        return false;
    }
    // The window is shown normally for the picture.
    if (session.host) session.host->show_window(WindowShow::normal);
    if (session.screen) {
        if (auto canvas = session.screen->canvas()) {
            const int w = std::min(image.width, canvas->width());
            const int h = std::min(image.height, canvas->height());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) canvas->set_pixel(x, y, canvas->ink(image.at(x, y)));
            if (session.host) session.host->present(PixelRect{0, 0, w, h});
        }
    }
    // A key ends the wait early; with no key (or a script that has none left)
    // the wait simply runs out.
    if (session.host)
        for (int tick = 0; tick < kLogoTicks; ++tick) {
            if (session.host->poll_key() != 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    // Then the window goes to the task bar and nothing typed meanwhile reaches the first procedure.
    if (session.host) {
        session.host->show_window(WindowShow::minimized);
        session.host->drain_keys();
    }
    if (drain) drain();
    return true;
}

}  // namespace tarvo
