/*
 * Holds the X11 CLIPBOARD on a connection and window of its own, answering requests for text and
 * RTF on a background thread. offer first ends any earlier offer, then checks the size limit,
 * creates the wake pipe, takes ownership and confirms it, and only then moves the strings in and
 * starts serve. serve answers events until either the selection is cleared or stop writes to the
 * wake pipe. stop joins the thread before it closes the pipe and the connection. The thread reads
 * display_, window_ and the strings, all set before it starts.
 */
#include "host/window/x11_clipboard_offer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

namespace tarvo::window {
namespace {

// The display is stored as void*, so the header needs no Xlib types.
Display* as_display(void* d) { return static_cast<Display*>(d); }

}  // namespace

X11ClipboardOffer::~X11ClipboardOffer() { stop(); }

void X11ClipboardOffer::stop() {
    if (thread_.joinable()) {
        // One byte makes the pipe's read end ready, so serve's poll returns and the join can
        // finish.
        char c = 1;
        [[maybe_unused]] auto n = ::write(wake_[1], &c, 1);
        thread_.join();
    }
    // Resetting the descriptors to -1 lets a second stop, or the destructor, skip them.
    for (int& p : wake_) {
        if (p >= 0) ::close(p);
        p = -1;
    }
    if (display_) {
        Display* d = as_display(display_);
        if (window_) XDestroyWindow(d, window_);
        XCloseDisplay(d);
    }
    display_ = nullptr;
    window_ = 0;
}

bool X11ClipboardOffer::offer(std::string utf8, std::string rtf) {
    // Ending the earlier offer first leaves at most one thread and one connection alive.
    stop();
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    // Larger forms would need the incremental transfer; the caller offers the text alone then.
    std::size_t most = static_cast<std::size_t>(XMaxRequestSize(d)) * 4 - 256;
    // The display is not yet in display_ here, so it has to be closed directly.
    if (utf8.size() > most || rtf.size() > most || ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        XCloseDisplay(d);
        return false;
    }
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    XSetSelectionOwner(d, clipboard, w, CurrentTime);
    // The sync makes the server apply the ownership change before it is read back.
    XSync(d, False);
    // Storing both handles before the check lets stop destroy the window and close the display if
    // the check fails.
    display_ = d;
    window_ = w;
    if (XGetSelectionOwner(d, clipboard) != w) {
        stop();
        return false;
    }
    // The strings are moved only after ownership is confirmed, and before the thread starts
    // reading them.
    utf8_ = std::move(utf8);
    rtf_ = std::move(rtf);
    thread_ = std::thread([this] { serve(); });
    return true;
}

void X11ClipboardOffer::serve() {
    Display* d = as_display(display_);
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    Atom targets = XInternAtom(d, "TARGETS", False);
    Atom utf8_string = XInternAtom(d, "UTF8_STRING", False);
    Atom text_plain = XInternAtom(d, "text/plain;charset=utf-8", False);
    Atom text_rtf = XInternAtom(d, "text/rtf", False);
    Atom text_richtext = XInternAtom(d, "text/richtext", False);
    Atom rich_text = XInternAtom(d, "Rich Text Format", False);
    for (;;) {
        // Events Xlib has already queued would not wake poll, so they are drained before blocking.
        while (XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            // When another owner takes the clipboard, the thread ends. The connection stays open
            // until stop.
            if (event.type == SelectionClear && event.xselectionclear.selection == clipboard) return;
            if (event.type != SelectionRequest) continue;
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XSelectionEvent answer{};
            answer.type = SelectionNotify;
            answer.display = d;
            answer.requestor = request.requestor;
            answer.selection = request.selection;
            answer.target = request.target;
            answer.time = request.time;
            // Old clients name no property: the target is the property then.
            answer.property = request.property != None ? request.property : request.target;
            // Requests for any selection other than CLIPBOARD are refused with a None property.
            if (request.selection != clipboard) {
                answer.property = None;
            } else if (request.target == targets) {
                // The TARGETS reply lists atoms in 32-bit format, including TARGETS itself.
                std::vector<Atom> offered{targets, utf8_string, text_plain, text_rtf, text_richtext, rich_text};
                XChangeProperty(d, request.requestor, answer.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
            } else if (request.target == utf8_string || request.target == text_plain) {
                // The property's type repeats the requested target, so either text name receives
                // the same UTF-8 bytes.
                XChangeProperty(d, request.requestor, answer.property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(utf8_.data()), static_cast<int>(utf8_.size()));
            } else if (request.target == text_rtf || request.target == text_richtext || request.target == rich_text) {
                XChangeProperty(d, request.requestor, answer.property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(rtf_.data()), static_cast<int>(rtf_.size()));
            } else {
                // Targets not offered are refused.
                answer.property = None;
            }
            // The SelectionNotify tells the requestor whether its property was filled or the
            // request refused.
            XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
            XFlush(d);
        }
        // Waits with no timeout on both the wake pipe and the X connection.
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {ConnectionNumber(d), POLLIN, 0}};
        ::poll(fds, 2, -1);
        // A wake ends the thread even when X events are waiting; otherwise the loop returns to
        // XPending.
        if (fds[0].revents) return;
    }
}

}  // namespace tarvo::window
