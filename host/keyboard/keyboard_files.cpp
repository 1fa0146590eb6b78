/*
 * Maps a keyboard letter to its file names and holds the loaded files with an active index. load
 * builds a new list and commits it only when every found file has parsed, then starts at the first
 * file. next cycles through the list.
 */
#include "host/keyboard/keyboard_files.h"

#include <cctype>

namespace tarvo::keyboard {

std::vector<std::string> key_file_names(char keyboard) {
    // Case-insensitive: 'c' and 'C' both give the Czech file.
    switch (std::toupper(static_cast<unsigned char>(keyboard))) {
    case 'A': return {"angl.kla"};
    case 'C': return {"ceska.kla"};
    case 'S': return {"slov.kla"};
    case 'W': return {"ceska.kla", "angl.kla", "slov.kla"};
    default: return {};
    }
}

void KeyboardFiles::load(char keyboard, const std::function<std::string(const std::string&)>& find) {
    std::vector<KeyTranslationFile> loaded;
    for (const auto& name : key_file_names(keyboard)) {
        // With no find function, or a name it cannot locate, that file is skipped, so W may end up
        // with fewer than three files.
        std::string path = find ? find(name) : std::string();
        if (path.empty()) continue;
        // A throw here leaves files_ and active_ as they were, because the assignment below has
        // not run yet.
        loaded.push_back(KeyTranslationFile::load(path));
    }
    // Replacing files_ invalidates any pointer earlier returned by active(), which is why the
    // callers hand the host a fresh one.
    files_ = std::move(loaded);
    active_ = 0;
}

const KeyTranslationFile* KeyboardFiles::active() const {
    return files_.empty() ? nullptr : &files_[std::size_t(active_)];
}

void KeyboardFiles::next() {
    // Wraps back to the first file; with no files it does nothing.
    if (!files_.empty()) active_ = (active_ + 1) % int(files_.size());
}

}  // namespace tarvo::keyboard
