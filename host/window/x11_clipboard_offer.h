#pragma once
// The X11 CLIPBOARD offered with more than one form: UTF-8 text and rich
// text (RTF), which SDL's clipboard cannot offer. A connection and a hidden
// window of its own answer other programs' requests on a thread until
// another owner takes the selection (SDL's own clipboard calls included).
#include <atomic>
#include <string>
#include <thread>

namespace tarvo::window {

class X11ClipboardOffer {
public:
    X11ClipboardOffer() = default;
    ~X11ClipboardOffer();
    X11ClipboardOffer(const X11ClipboardOffer&) = delete;
    X11ClipboardOffer& operator=(const X11ClipboardOffer&) = delete;

    // Owns the clipboard with the text (targets UTF8_STRING and
    // text/plain;charset=utf-8) and the RTF (text/rtf, text/richtext). False
    // when there is no X display, the owner could not be set, or a form is too
    // large for one transfer.
    bool offer(std::string utf8, std::string rtf);
    void stop();

private:
    void serve();

    void* display_ = nullptr;
    unsigned long window_ = 0;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::string utf8_, rtf_;
};

}  // namespace tarvo::window
