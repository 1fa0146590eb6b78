#pragma once
// The command-line history: 4,096 bytes of lines, each ended by "\r\n",
// oldest first, with a read position for recalling. A line that does not fit
// pushes out whole lines from the front until it does. Lines are stored with
// their secrets masked. A Session part; loaded from and saved to the run file.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

class HistoryBuffer {
public:
    static constexpr std::size_t kCapacity = 4096;

    // The run file's text: whole "\r\n"-ended lines are kept, a partial tail
    // and bytes beyond the capacity are dropped.
    void load(std::string_view text);
    const std::string& text() const { return text_; }
    std::vector<std::string> lines() const;

    // Appends a line (without "\r\n"); a line longer than the buffer is cut.
    // Does nothing while recording is off. Resets the read position.
    void append(std::string_view line);
    bool recording = true;

    // Recall: the line before the read position (the newest first), nothing
    // when the oldest was reached. With a prefix, the previous line that
    // starts with it.
    std::optional<std::string> previous(std::string_view prefix = {});
    // The line after the read position, nothing past the newest.
    std::optional<std::string> next();
    // The oldest line.
    std::optional<std::string> oldest();
    // Back to the end (after the newest line).
    void reset_position() { position_ = text_.size(); }

private:
    std::string text_;
    std::size_t position_ = 0;  // start of the line last recalled; size(): none
};

}  // namespace tarvo
