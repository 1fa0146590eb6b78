#pragma once
// A host for tests of the input routines: keys from a list, the run ends
// (EndOfRun) when the list is used up, so no test can wait for ever.
#include <deque>
#include <initializer_list>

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
        return key;
    }
    KeyCode poll_key() override { return 0; }
    MessageAnswer message_box(std::string_view, std::string_view, MessageButtons buttons, MessageIcon,
                              int default_button) override {
        return message_button_answer(buttons, default_button);
    }

    std::deque<int> keys;
    int beeps = 0;
    int caret_shape = 0;
};

}  // namespace tarvo
