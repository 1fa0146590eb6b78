/*
 * Keeps macros in a vector while charging each one's text against the byte budget of the block
 * layout. add checks the name, the count and the room left, then advances the free offset. find
 * looks names up case-insensitively, newest first. clear drops everything and resets the offset.
 */
#include "language/reader/macro_store.h"

#include "host/messages/tarvo_error.h"

namespace tarvo {

std::string lower_name(std::string_view name) {
    std::string out(name);
    for (char& ch : out) {
        auto c = static_cast<unsigned char>(ch);
        // ASCII letters move up by 32; bytes from 0xE0 move down by 0x20.
        if (c >= 'A' && c <= 'Z') ch = static_cast<char>(c + 32);
        else if (c >= 0xE0) ch = static_cast<char>(c - 0x20);
    }
    return out;
}

void MacroStore::add(std::string_view name, std::string_view parameters, const std::vector<std::string>& lines,
                     bool compiled) {
    if (name.empty()) throw TarvoError(213, "macro");
    if (macros_.size() >= kMaxMacros) throw TarvoError(212, std::string(name));
    Macro m;
    // The name is cut to 8 before lowering, so names that differ only after their eighth character
    // share one entry.
    m.name = lower_name(name.substr(0, kNameLength));
    m.parameters = std::string(parameters);
    m.compiled = compiled;
    const char end = compiled ? '\x7F' : '\n';
    for (const std::string& line : lines) {
        m.body += line;
        m.body.push_back(end);
    }
    // Parameters plus their terminator plus the body, each body line already carrying its end
    // byte.
    std::size_t size = m.parameters.size() + 1 + m.body.size();
    // Subtracting from kBlockSize instead of adding to next_free_ cannot overflow, because
    // next_free_ never passes kBlockSize.
    if (size > kBlockSize - next_free_) throw TarvoError(212, std::string(name));
    next_free_ += size;
    macros_.push_back(std::move(m));
}

const MacroStore::Macro* MacroStore::find(std::string_view name) const {
    std::string key = lower_name(name.substr(0, kNameLength));
    // Walks from the back, so a name stored again is found with its latest body.
    for (auto it = macros_.rbegin(); it != macros_.rend(); ++it)
        if (it->name == key) return &*it;
    return nullptr;
}

void MacroStore::clear() {
    macros_.clear();
    macros_.shrink_to_fit();
    next_free_ = kTextStart;
}

}  // namespace tarvo
