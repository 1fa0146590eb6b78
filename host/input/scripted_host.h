#pragma once
// A host for tests of the input routines: keys from a list, the run ends
// (EndOfRun) when the list is used up, so no test can wait for ever.
#include <deque>
#include <initializer_list>
#include <vector>

#include "host/port/end_of_run.h"
#include "host/port/host_port.h"

namespace tarvo {

class ScriptedHost : public HostPort {
public:
    ScriptedHost() = default;
    ScriptedHost(std::initializer_list<int> keys) : keys(keys) {}

    void present(const PixelRect&) override {}
    void set_caret(int, int) override {}
    void set_caret_shape(int shape) override { caret_shape = shape; }
    void set_title(std::string_view) override {}
    void beep() override { ++beeps; }
    KeyCode wait_key(std::string_view, bool) override {
        if (keys.empty()) throw EndOfRun(kExitKeysExhausted, "keys used up");
        int key = keys.front();
        keys.pop_front();
        shift_held = (key & kWithShift) != 0;
        return key & ~kWithShift;
    }
    void show_menu_bar(const std::vector<HostMenuItem>& items) override { menu_bar = items, menu_bar_shown = true; }
    void remove_menu_bar() override { menu_bar.clear(), menu_bar_shown = false; }
    // Shift as the window reports it: held for a key given with kWithShift.
    int query(HostQuery what) override { return what == HostQuery::key_state && shift_held ? 1 : 0; }
    KeyCode poll_key() override { return 0; }
    MessageAnswer message_box(std::string_view, std::string_view, MessageButtons buttons, MessageIcon,
                              int default_button) override {
        return message_button_answer(buttons, default_button);
    }

    // A key given as kWithShift | code comes with Shift held.
    static constexpr int kWithShift = 0x100000;

    std::deque<int> keys;
    bool shift_held = false;
    std::vector<HostMenuItem> menu_bar;
    bool menu_bar_shown = false;
    int beeps = 0;
    int caret_shape = 0;
};

}  // namespace tarvo
