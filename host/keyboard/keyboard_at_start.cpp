/*
 * Keeps the session's KeyboardFiles and the host in step. After loading or switching, the active
 * file, or null when none is loaded, is handed to the host.
 */
#include "host/keyboard/keyboard_at_start.h"

#include "host/keyboard/keyboard_files.h"
#include "host/port/host_port.h"
#include "host/runtime/session.h"

namespace tarvo::keyboard {

void load_keyboard_files(Session& session, char keyboard, const std::function<std::string(const std::string&)>& find) {
    KeyboardFiles& files = session.part<KeyboardFiles>();
    // If loading throws, the host is not told and keeps the translation it had.
    files.load(keyboard, find);
    // Without a host the files are still loaded on the session.
    if (session.host) session.host->set_key_translation(files.active());
}

void next_keyboard(Session& session) {
    KeyboardFiles& files = session.part<KeyboardFiles>();
    files.next();
    if (session.host) session.host->set_key_translation(files.active());
}

const KeyboardFiles& keyboard_files(Session& session) { return session.part<KeyboardFiles>(); }

}  // namespace tarvo::keyboard
