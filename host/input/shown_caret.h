#pragma once
// While a field waits for keys the caret shows where typing goes: a line
// under the cell in insert mode, a block in overwrite mode. The shape is the
// screen's (its drawing hides the caret and shows it again); the shape the
// screen had before comes back when the field is left.
#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"

namespace tarvo {

inline constexpr int kInsertCaret = '_', kOverwriteCaret = 219;

inline void show_field_caret(Session& s, bool insert) {
    const int shape = insert ? kInsertCaret : kOverwriteCaret;
    if (s.screen) s.screen->set_cursor_shape(shape);
    else if (s.host) s.host->set_caret_shape(shape);
}

class ShownCaret {
public:
    ShownCaret(Session& s, bool insert) : s_(s), before_(s.screen ? s.screen->cursor_shape() : ' ') {
        show_field_caret(s, insert);
    }
    ~ShownCaret() {
        if (s_.screen) s_.screen->set_cursor_shape(before_);
        else if (s_.host) s_.host->set_caret_shape(' ');
    }
    ShownCaret(const ShownCaret&) = delete;
    ShownCaret& operator=(const ShownCaret&) = delete;

private:
    Session& s_;
    int before_;
};

}  // namespace tarvo
