#pragma once
// The RuntimeThread's key reader: takes entries from the KeyQueue and turns
// them into the key codes the runtime sees, in this order: keyboard held by
// another RuntimeThread, the key time-out, injected keys (menus, toolbar,
// procedures typing keys), a key file, pending print-screen requests, the
// queue with the break (Ctrl+C) and Ctrl+Z, the keypad and Shift specials,
// and the key translation file.
// Waiting sleeps on the queue's condition variable (no polling).
#include "host/keyboard/key_translation_file.h"
#include "host/port/key_file.h"
#include "host/port/queued_key_input.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvo::keyboard {

// Flags the window thread puts above the key code of an entry.
inline constexpr std::uint32_t kShiftHeld = 0x00010000u;  // Shift was down
inline constexpr std::uint32_t kKeypadKey = 0x00020000u;  // the key is on the keypad

// What an injected code above 10,000 carries; the three print-screen codes.
inline constexpr int kInjectedFlagged = 10000;
inline constexpr int kGraphicPrintScreen = 991, kTextPrintScreen = 998, kPicturePrintScreen = 990;

enum class PrintScreenKind { none, text, graphic, picture };

class KeyReader {
public:
    explicit KeyReader(QueuedKeyInput& input) : input_(input) {}

    // The active key translation file; null: none.
    void set_translation(const KeyTranslationFile* file) { translation_ = file; }
    // Keys typed by the runtime itself, delivered before the queue.
    void inject(const std::vector<int>& keys) { pending_.insert(pending_.end(), keys.begin(), keys.end()); }
    bool has_pending() const { return !pending_.empty(); }
    std::size_t pending_count() const { return pending_.size(); }
    // The next injected code without taking it (its flag removed); 0 when none.
    int next_pending() const {
        if (pending_.empty()) return 0;
        return pending_.front() > kInjectedFlagged ? pending_.front() - kInjectedFlagged : pending_.front();
    }

    // Runtime modes that change keys.
    void set_keypad_specials(bool on) { keypad_specials_ = on; }      // keypad * + - give 438 436 437
    void set_line_editing(bool on) { line_editing_ = on; }            // Shift+PgUp.. give 431-435
    void set_editing_tool(bool on) { editing_tool_ = on; }            // Ctrl+C becomes 15
    void set_waiting_for_break(bool on) { waiting_for_break_ = on; }  // Ctrl+C stays 3
    // Called when Ctrl+C interrupts running output (no key results).
    void on_break(std::function<void()> f) { on_break_ = std::move(f); }

    // A key time-out: at `deadline` the wait ends through on_timeout (by
    // default: the current command is abandoned, or the run ends when `end_run`).
    void set_timeout(std::chrono::steady_clock::time_point deadline, bool end_run = false);
    void clear_timeout() { deadline_.reset(); }
    void on_timeout(std::function<void(bool end_run)> f) { on_timeout_ = std::move(f); }

    // Print-screen request raised by an injected or queued code; taken once.
    PrintScreenKind take_print_screen() { return std::exchange(print_screen_, PrintScreenKind::none); }
    // Carries out print-screen requests when read_key meets them (else they wait for take_print_screen).
    void on_print_screen(std::function<void(PrintScreenKind)> f) { on_print_screen_ = std::move(f); }
    // Raises a print-screen request (Scroll Lock and a digit, a toolbar button).
    void request_print_screen(PrintScreenKind kind) { print_screen_ = kind; }

    // Keyboard input from a file: its bytes are the keys, line feeds are
    // skipped, byte 26 or the end of the file ends it. False when unreadable.
    bool read_keys_from_file(const std::string& path) { return key_file_.open(path); }
    void stop_key_file() { key_file_.close(); }
    bool reading_key_file() const { return key_file_.active(); }

    // Ctrl+Z from the keyboard abandons the current command while this is on
    // (through on_ctrl_z; by default the command ends without a message).
    void set_ctrl_z_abandons(bool on) { ctrl_z_abandons_ = on; }
    void on_ctrl_z(std::function<void()> f) { on_ctrl_z_ = std::move(f); }

    // The next key after all translations, or 0 when none is available now.
    int read_key();
    // Waits for the next key; ends the run (EndOfRun) when the input is interrupted.
    int wait_key();

private:
    int translate_entry(std::uint32_t entry);
    int deliver_with_translation(int code);
    void check_timeout();

    QueuedKeyInput& input_;
    const KeyTranslationFile* translation_ = nullptr;
    std::deque<int> pending_;
    bool keypad_specials_ = false, line_editing_ = false, editing_tool_ = false, waiting_for_break_ = false;
    std::function<void()> on_break_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool timeout_ends_run_ = false;
    std::function<void(bool)> on_timeout_;
    PrintScreenKind print_screen_ = PrintScreenKind::none;
    std::function<void(PrintScreenKind)> on_print_screen_;
    KeyFile key_file_;
    bool ctrl_z_abandons_ = false;
    std::function<void()> on_ctrl_z_;
};

}  // namespace tarvo::keyboard
