/*
 * Reads keys for the runtime thread: each call first yields to another keyboard holder and checks
 * the time-out, then serves injected keys, the key file and finally queue entries, which
 * translate_entry maps through print-screen, Ctrl+Z, break, keypad, Shift and translation-file
 * rules. wait_key repeats read_key and sleeps on the queue between tries.
 */
#include "host/keyboard/key_reader.h"

#include "host/messages/tarvo_error.h"
#include "host/port/end_of_run.h"

#include "host/keyboard/keyboard_owner.h"

#include <algorithm>
#include <thread>

namespace tarvo::keyboard {

void KeyReader::set_timeout(std::chrono::steady_clock::time_point deadline, bool end_run) {
    deadline_ = deadline;
    timeout_ends_run_ = end_run;
}

void KeyReader::check_timeout() {
    // The deadline is cleared before acting, so it fires once.
    if (!deadline_ || std::chrono::steady_clock::now() < *deadline_) return;
    deadline_.reset();
    if (on_timeout_) {
        on_timeout_(timeout_ends_run_);
        return;
    }
    if (timeout_ends_run_) throw EndOfRun(kExitNormal);
    throw TarvoError(0, {});
}

int KeyReader::deliver_with_translation(int code) {
    if (translation_) {
        if (const auto* seq = translation_->sequence(code); seq && !seq->empty()) {
            // The first code is returned now and the rest go ahead of older injected keys:
            // sequence {a, b, c} with x pending returns a and leaves b, c, x.
            pending_.insert(pending_.begin(), seq->begin() + 1, seq->end());
            return (*seq)[0];
        }
    }
    return code;
}

int KeyReader::translate_entry(std::uint32_t entry) {
    int code = static_cast<int>(entry & 0xFFFFu);
    // A raw character keeps its low 16 bits and skips every rule below.
    if ((entry & 0xFF000000u) == KeyQueue::kRawCharacter) return code;  // decimal Alt-entry
    switch (code) {
    case kGraphicPrintScreen: print_screen_ = PrintScreenKind::graphic; return 0;
    case kTextPrintScreen: print_screen_ = PrintScreenKind::text; return 0;
    case kPicturePrintScreen: print_screen_ = PrintScreenKind::picture; return 0;
    default: break;
    }
    if (code == 26 && ctrl_z_abandons_) {
        if (on_ctrl_z_) {
            on_ctrl_z_();
            return 0;
        }
        throw TarvoError(0, {});
    }
    if (code == KeyQueue::kBreakKey) {
        // Returning 0 means the entry was consumed; read_key then polls the next one.
        if (editing_tool_) return 15;
        if (waiting_for_break_) return 3;
        if (on_break_) on_break_();
        return 0;
    }
    if (entry & kKeypadKey) {
        if (keypad_specials_) {
            if (code == '*') return 438;
            if (code == '+') return 436;
            if (code == '-') return 437;
        }
        return code;
    }
    if (line_editing_ && (entry & kShiftHeld)) {
        switch (code) {
        case 329: return 431;
        case 337: return 432;
        case 338: return 433;
        case 327: return 434;
        case 335: return 435;
        default: break;
        }
    }
    return deliver_with_translation(code);
}

int KeyReader::read_key() {
    // Sleeps so a caller looping on read_key does not spin; the queue is left untouched.
    if (keyboard_held_elsewhere()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return 0;
    }
    check_timeout();
    // A break overtakes injected keys: they are discarded with the queue.
    if (!pending_.empty() && input_.queue().peek() == static_cast<std::uint32_t>(KeyQueue::kBreakKey)) pending_.clear();
    while (!pending_.empty()) {
        int code = pending_.front();
        pending_.pop_front();
        // The flag is stripped: 10013 becomes 13.
        if (code > kInjectedFlagged) code -= kInjectedFlagged;
        switch (code) {
        case kGraphicPrintScreen: print_screen_ = PrintScreenKind::graphic; continue;
        case kTextPrintScreen: print_screen_ = PrintScreenKind::text; continue;
        case kPicturePrintScreen: print_screen_ = PrintScreenKind::picture; continue;
        default: break;
        }
        if (code != 0) return code;
    }
    if (key_file_.active())
        if (int code = key_file_.next()) return code;
    for (;;) {
        // A request raised by one entry is carried out before the next entry is polled.
        if (print_screen_ != PrintScreenKind::none && on_print_screen_) on_print_screen_(take_print_screen());
        std::uint32_t entry = input_.poll_entry();
        if (!entry) return 0;
        if (int code = translate_entry(entry)) return code;
    }
    return 0;
}

int KeyReader::wait_key() {
    for (;;) {
        if (input_.interrupted()) throw EndOfRun(kExitNormal);
        if (int code = read_key()) return code;
        auto wait = QueuedKeyInput::kHeartbeat;
        if (deadline_) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
            // The sleep is cut to the time left, at least 1 ms, so the time-out is checked
            // promptly.
            wait = std::clamp(left, std::chrono::milliseconds(1), wait);
        }
        input_.queue().wait(wait);
    }
}

}  // namespace tarvo::keyboard
