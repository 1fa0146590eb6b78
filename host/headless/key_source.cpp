#include "host/headless/key_source.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace tarvo {

KeySource KeySource::from_text(std::string_view text, const KeyScriptSyntax& syntax) {
    KeySource source;
    auto keys = parse_key_script(text, syntax);
    source.pending_.assign(keys.begin(), keys.end());
    return source;
}

KeySource KeySource::from_stream(std::istream& in, const KeyScriptSyntax& syntax) {
    KeySource source;
    source.in_ = &in;
    source.syntax_ = &syntax;
    return source;
}

KeySource KeySource::from_file(const std::string& path, const KeyScriptSyntax& syntax) {
    if (path == "-") return from_stream(std::cin, syntax);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot read key script " + path);
    if (!S_ISREG(st.st_mode)) {
        auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
        if (!*file) throw std::runtime_error("cannot read key script " + path);
        KeySource source = from_stream(*file, syntax);
        source.owned_ = std::move(file);
        return source;
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (!file || !(text << file.rdbuf())) {
        if (st.st_size == 0 && file) return KeySource();
        throw std::runtime_error("cannot read key script " + path);
    }
    return from_text(text.str(), syntax);
}

std::optional<KeyCode> KeySource::next() {
    while (pending_.empty()) {
        if (!in_) return std::nullopt;
        std::string line;
        if (!std::getline(*in_, line)) {
            in_ = nullptr;
            owned_.reset();
            return std::nullopt;
        }
        auto keys = parse_key_script(line, *syntax_, ++line_);
        pending_.assign(keys.begin(), keys.end());
    }
    KeyCode key = pending_.front();
    pending_.pop_front();
    return key;
}

}  // namespace tarvo
