/*
 * Stores the command-line history as one string of CRLF-ended lines, oldest first, capped at
 * kCapacity bytes. position_ marks the start of the line last recalled, or the end of the string
 * when no line is recalled. load() and append() put it back at the end; previous(), next() and
 * oldest() move it line by line.
 */
#include "host/input/history_buffer.h"

#include "host/messages/secret_mask.h"

namespace tarvo {

void HistoryBuffer::load(std::string_view text) {
    if (text.size() > kCapacity) text = text.substr(0, kCapacity);
    auto end = text.rfind("\r\n");
    // Everything after the last CRLF is dropped, so a partial tail line never enters the buffer.
    text_ = end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 2));
    position_ = text_.size();
}

std::vector<std::string> HistoryBuffer::lines() const {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text_.size();) {
        auto end = text_.find("\r\n", at);
        out.push_back(text_.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

void HistoryBuffer::append(std::string_view raw) {
    if (!recording) return;
    std::string line = mask_secrets(raw) + "\r\n";
    // An oversized line is cut to 4,094 bytes plus CRLF and then fills the buffer alone.
    if (line.size() > kCapacity) line = line.substr(0, kCapacity - 2) + "\r\n";
    std::size_t drop = 0;
    while (text_.size() - drop + line.size() > kCapacity) drop = text_.find("\r\n", drop) + 2;
    text_.erase(0, drop);
    text_ += line;
    position_ = text_.size();
}

std::optional<std::string> HistoryBuffer::previous(std::string_view prefix) {
    std::size_t end = position_;  // start of the line last recalled, or the end
    while (end > 0) {
        std::size_t line_end = end - 2;  // the line before `end` ends here
        std::size_t start = line_end == 0 ? std::string::npos : text_.rfind("\r\n", line_end - 1);
        start = start == std::string::npos ? 0 : start + 2;
        // A line matches only when it starts with the prefix; with an empty prefix every line
        // matches, the newest first.
        if (text_.compare(start, prefix.size(), prefix) == 0 && line_end - start >= prefix.size()) {
            position_ = start;
            return text_.substr(start, line_end - start);
        }
        end = start;
    }
    return std::nullopt;
}

std::optional<std::string> HistoryBuffer::next() {
    if (position_ >= text_.size()) return std::nullopt;
    // The position moves past the recalled line; reaching the end means there is no newer line,
    // and recall is left.
    std::size_t after = text_.find("\r\n", position_) + 2;
    if (after >= text_.size()) {
        position_ = text_.size();
        return std::nullopt;
    }
    position_ = after;
    return text_.substr(after, text_.find("\r\n", after) - after);
}

std::optional<std::string> HistoryBuffer::oldest() {
    if (text_.empty()) return std::nullopt;
    position_ = 0;
    return text_.substr(0, text_.find("\r\n"));
}

}  // namespace tarvo
