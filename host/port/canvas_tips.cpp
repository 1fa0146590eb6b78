/*
 * Keeps one process-wide tips handler behind a mutex. Showing copies the handler under the lock
 * and calls it only after the lock is released, so a handler may itself install a new handler.
 */
#include "host/port/canvas_tips.h"

#include <mutex>

namespace tarvo {
namespace {

std::mutex& handler_lock() {
    static std::mutex m;
    return m;
}

CanvasTipsHandler& current_handler() {
    static CanvasTipsHandler h;
    return h;
}

}  // namespace

void set_canvas_tips_handler(CanvasTipsHandler handler) {
    std::lock_guard lock(handler_lock());
    current_handler() = std::move(handler);
}

void show_canvas_tips(const std::vector<CanvasTip>& tips) {
    CanvasTipsHandler h;
    {
        std::lock_guard lock(handler_lock());
        h = current_handler();
    }
    if (h) h(tips);
}

}  // namespace tarvo
