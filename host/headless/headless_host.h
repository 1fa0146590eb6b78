#pragma once
// The headless host: no display. Keys and message-box answers come from a
// key script; when it runs out while the runtime waits for a key the run
// ends instead of hanging: normally at the "TI:" prompt with no procedure
// running, with exit code 3 anywhere else. Nothing here ever blocks except a
// lazily read script (standard input, a pipe) waiting for its writer.
#include "host/headless/key_source.h"
#include "host/port/host_port.h"
#include "host/port/key_file.h"

#include <atomic>
#include <deque>
#include <string>

namespace tarvo {

class HeadlessHost : public HostPort {
public:
    explicit HeadlessHost(KeySource keys) : keys_(std::move(keys)) {}

    void present(const PixelRect&) override {}
    void set_caret(int row, int column) override { caret_row_ = row, caret_column_ = column; }
    void set_caret_shape(int shape) override { caret_shape_ = shape; }
    void set_title(std::string_view utf8) override { title_ = utf8; }
    void beep() override { ++beeps_; }

    KeyCode wait_key(std::string_view what, bool at_command_line) override;
    // Keys of the script count as typed ahead: a poll takes the next one.
    KeyCode poll_key() override;
    // Enter chooses the default button, Esc cancels (a box without a way to
    // cancel ignores it, as a window would); other keys are passed over.
    MessageAnswer message_box(std::string_view caption, std::string_view text, MessageButtons buttons,
                              MessageIcon icon, int default_button) override;
    // The script's keys choose as they would in the window's popup (arrows,
    // Enter, Esc, the '&' letter); a script that runs out chooses nothing (0).
    int popup_menu(const std::vector<std::string>& entries, int x, int y) override;
    // Keys a procedure types come before the key file and the script, for
    // every reader: key waits, polls, message boxes and popups.
    bool type_keys(const KeyCode* codes, std::size_t count) override;
    // Drops the typed keys; the script stands for keys still to be pressed and stays.
    void drain_keys() override { typed_.clear(); }
    // The next key without taking it (typed, from the key file, or the script's
    // next one), so that a look at the keyboard leaves a key meant for later; 0 when none waits.
    int query(HostQuery what) override;
    // A key file comes before the script; Ctrl+Z from the script abandons the command while allowed.
    bool read_keys_from_file(const std::string& linux_path) override { return key_file_.open(linux_path); }
    void set_ctrl_z_abandons(bool on) override { ctrl_z_abandons_ = on; }
    void interrupt() override {
        interrupted_ = true;
        keys_.interrupt();
    }

    const std::string& title() const { return title_; }
    int beeps() const { return beeps_; }
    int caret_row() const { return caret_row_; }
    int caret_column() const { return caret_column_; }

private:
    std::optional<KeyCode> next_key();

    KeySource keys_;
    std::deque<KeyCode> typed_;
    std::string title_;
    int beeps_ = 0, caret_row_ = 0, caret_column_ = 0, caret_shape_ = 0;
    std::atomic<bool> interrupted_{false};
    KeyFile key_file_;
    bool ctrl_z_abandons_ = false;
};

}  // namespace tarvo
