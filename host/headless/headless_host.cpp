/*
 * Answers the runtime's key requests without a display, taking keys in a fixed order: those the
 * program typed, then an open key file, then the key script. next_key alone applies that order,
 * the interrupt, and Ctrl+Z abandoning, and every reader goes through it; query looks in the same
 * order without taking anything. When the keys run out, wait_key and message_box end the run by
 * throwing EndOfRun, while poll_key and popup_menu return 0.
 */
#include "host/headless/headless_host.h"

#include "host/messages/tarvo_error.h"
#include "host/port/end_of_run.h"
#include "host/port/popup_choice.h"

namespace tarvo {

namespace {
// As many keys as a full key queue holds.
constexpr std::size_t kTypedCapacity = 127;
}  // namespace

// Zeros are dropped, and keys beyond 127 waiting are silently discarded; the result is always
// true.
bool HeadlessHost::type_keys(const KeyCode* codes, std::size_t count) {
    for (std::size_t i = 0; i < count && typed_.size() < kTypedCapacity; ++i)
        if (codes[i] != 0) typed_.push_back(codes[i]);
    return true;
}

int HeadlessHost::query(HostQuery what) {
    if (what != HostQuery::peek_entry) return 0;
    // The keys waiting in the order next_key() takes them: typed, the key file, the script.
    if (!typed_.empty()) return typed_.front();
    if (key_file_.active()) return key_file_.peek();
    if (auto key = keys_.peek()) return *key;
    return 0;
}

std::optional<KeyCode> HeadlessHost::next_key() {
    // The interrupt is checked before any source, so keys still waiting are never delivered after
    // a stop.
    if (interrupted_) throw EndOfRun(kExitNormal);
    if (!typed_.empty()) {
        KeyCode key = typed_.front();
        typed_.pop_front();
        return key;
    }
    // A key file that yields 0 has ended, and the script is read next.
    if (key_file_.active())
        if (int code = key_file_.next()) return code;
    try {
        auto key = keys_.next();
        // A script that stops because of an interrupt ends the run normally instead of counting as
        // exhausted.
        if (!key && interrupted_) throw EndOfRun(kExitNormal);
        // Error number 0 abandons the current command; the Ctrl+Z key is consumed either way.
        if (key && *key == 26 && ctrl_z_abandons_) throw TarvoError(0, {});
        return key;
    } catch (const KeyScriptError& e) {
        // A fault in a lazily read script surfaces only here and ends the run as a usage error.
        throw EndOfRun(kExitUsage, e.what());
    }
}

KeyCode HeadlessHost::wait_key(std::string_view what, bool at_command_line) {
    if (auto key = next_key()) return *key;
    if (at_command_line) throw EndOfRun(kExitNormal);
    throw EndOfRun(kExitKeysExhausted, "key script exhausted while waiting for " + std::string(what));
}

KeyCode HeadlessHost::poll_key() {
    auto key = next_key();
    return key ? *key : 0;
}

MessageAnswer HeadlessHost::message_box(std::string_view caption, std::string_view text, MessageButtons buttons,
                                        MessageIcon, int default_button) {
    constexpr KeyCode kEnter = 13, kEsc = 27, kTab = 9, kRight = 333, kLeft = 331, kShiftTab = 271;
    // Tab and the arrows move the focus between the buttons, as in a drawn box.
    int count = 0;
    while (count < 4 && message_button_answer(buttons, count + 1) != MessageAnswer{0}) ++count;
    // A default outside 1 to count falls back to the first button.
    int focus = default_button >= 1 && default_button <= count ? default_button : 1;
    for (;;) {
        auto key = next_key();
        if (!key) {
            std::string line(text);
            for (char& c : line)
                if (c == '\r' || c == '\n') c = ' ';
            throw EndOfRun(kExitKeysExhausted,
                           "key script exhausted while waiting for message box \"" + std::string(caption) + "\": " + line);
        }
        if (*key == kEnter) {
            MessageAnswer answer = message_button_answer(buttons, focus);
            return answer != MessageAnswer{0} ? answer : message_button_answer(buttons, 1);
        }
        // Focus wraps in both directions: with three buttons, Tab from 3 gives 3 % 3 + 1 = 1, and
        // Left from 1 gives (1 + 3 - 2) % 3 + 1 = 3.
        if (count > 1 && (*key == kTab || *key == kRight)) focus = focus % count + 1;
        if (count > 1 && (*key == kShiftTab || *key == kLeft)) focus = (focus + count - 2) % count + 1;
        // A box with no cancel answer ignores Esc and keeps reading, as it does every other key.
        if (*key == kEsc) {
            MessageAnswer answer = message_cancel_answer(buttons);
            if (answer != MessageAnswer{0}) return answer;
        }
    }
}

// Feeds keys to the popup until it makes a choice, returning 0 when the keys run out.
int HeadlessHost::popup_menu(const std::vector<std::string>& entries, int, int) {
    PopupChoice choice(entries);
    while (auto key = next_key())
        if (auto chosen = choice.key(*key)) return *chosen;
    return 0;
}

}  // namespace tarvo
