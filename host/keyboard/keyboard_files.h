#pragma once
// The key translation files of the configured keyboard: A "angl.kla",
// C "ceska.kla", S "slov.kla"; W holds all three side by side, the Czech one
// active first. A bad file is runtime error 62 and is not used.
#include "host/keyboard/key_translation_file.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::keyboard {

// The file names that a keyboard letter asks for (none for other letters).
std::vector<std::string> key_file_names(char keyboard);

class KeyboardFiles {
public:
    // Loads the files for `keyboard`; `find` gives a file's Linux path on the
    // procedure search path (empty when not found: that keyboard has no file).
    // Throws TarvoError 62 for a bad file; the files loaded before stay.
    void load(char keyboard, const std::function<std::string(const std::string&)>& find);
    // The active file, or null.
    const KeyTranslationFile* active() const;
    // Switches to the next loaded file (the on-screen keyboard's layout key).
    void next();
    int count() const { return int(files_.size()); }

private:
    std::vector<KeyTranslationFile> files_;
    int active_ = 0;
};

}  // namespace tarvo::keyboard
