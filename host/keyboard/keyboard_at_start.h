#pragma once
// The key translation files of the configured keyboard, loaded when the
// RuntimeThread starts (and again when the keyboard changes): kept on the
// session, the active one handed to the host, which applies it to the keys.
#include <functional>
#include <string>

namespace tarvo {
class Session;
}

namespace tarvo::keyboard {

class KeyboardFiles;

// `keyboard` is the configuration's letter (A, C, S, W; anything else: none);
// `find` gives a file's Linux path on the procedure search path, empty when
// it is not there. Throws TarvoError 62 for a bad file (the host then keeps
// the files loaded before).
void load_keyboard_files(Session& session, char keyboard, const std::function<std::string(const std::string&)>& find);
// Switches to the next loaded file (all three are loaded for W).
void next_keyboard(Session& session);
// The session's files (empty before loading).
const KeyboardFiles& keyboard_files(Session& session);

}  // namespace tarvo::keyboard
