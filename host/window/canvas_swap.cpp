/*
 * Puts a temporary canvas of a chosen size in the screen's place and later puts the screen's own
 * canvas back. The own canvas is held in a SwappedCanvas part of the session, which also marks
 * whether a replacement is in force. Both swaps run through run_stopped, so with a host the
 * exchange happens inside its with_painting_stopped, and without one it runs directly. Each swap
 * is followed by a present of the whole canvas when a host exists.
 */
#include "host/window/canvas_swap.h"

#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"

#include <new>

namespace tarvo::window {
namespace {

// The screen's own canvas while a temporary one is shown.
struct SwappedCanvas {
    // Empty while the screen shows its own canvas; canvas_replaced tests exactly this.
    std::shared_ptr<Canvas> own;
};

// Limit of a temporary canvas: the 24-bit size of an A3 page at 300 dpi is below it.
constexpr long long kMaxPixels = 64ll * 1024 * 1024;

// Runs `change` inside the host's with_painting_stopped when there is a host, else calls it
// directly.
void run_stopped(Session& session, const std::function<void()>& change) {
    if (session.host) session.host->with_painting_stopped(change);
    else change();
}

}  // namespace

bool replace_canvas(Session& session, int height, int width, bool white_page) {
    // The size is checked in long long, so height * width cannot overflow int before the 64 * 1024
    // * 1024 pixel limit applies.
    if (!session.screen || height <= 0 || width <= 0 || (long long)height * width > kMaxPixels) return false;
    TextScreen& screen = *session.screen;
    std::shared_ptr<Canvas> current = screen.canvas();
    std::shared_ptr<Canvas> fresh;
    try {
        fresh = std::make_shared<Canvas>(width, height, current->bits_per_pixel(), current->palette());
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Colour 255 needs both a white page and a palette of more than 16 entries; every other case
    // uses 15.
    int colour = white_page && current->palette().size() > 16 ? 255 : 15;
    fresh->fill({0, 0, fresh->width(), fresh->height()}, fresh->ink(colour));
    SwappedCanvas& swapped = session.part<SwappedCanvas>();
    run_stopped(session, [&] {
        std::shared_ptr<Canvas> previous = screen.canvas_slot().swap(fresh);
        // Only the first replaced canvas is kept, so after a second replacement the earlier
        // temporary canvas is released when `previous` goes out of scope.
        if (!swapped.own) swapped.own = std::move(previous);
    });
    if (session.host) session.host->present({0, 0, fresh->width(), fresh->height()});
    return true;
}

void restore_canvas(Session& session) {
    SwappedCanvas* swapped = session.find_part<SwappedCanvas>();
    if (!session.screen || !swapped || !swapped->own) return;
    std::shared_ptr<Canvas> own = std::move(swapped->own);
    // Leaves the part empty, so canvas_replaced turns false and a second restore does nothing.
    swapped->own.reset();
    run_stopped(session, [&] { session.screen->canvas_slot().swap(own); });
    if (session.host) session.host->present({0, 0, own->width(), own->height()});
}

bool canvas_replaced(Session& session) {
    SwappedCanvas* swapped = session.find_part<SwappedCanvas>();
    // False both when the session has no such part and when its pointer is empty.
    return swapped && swapped->own;
}

}  // namespace tarvo::window
