#pragma once
// The editor's text: lines of the internal code page (the line table is the
// vector itself, so the text grows as far as memory allows), positions as line
// and column, and the store of deleted stretches that undo puts back.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::editor {

struct Position {
    int line = 0, column = 0;
    auto operator<=>(const Position&) const = default;
};

// A deleted stretch: where it was and what it held ("\n" between lines).
struct DeletedText {
    Position at;
    std::string text;
};

class EditBuffer {
public:
    EditBuffer() : lines_(1) {}
    // Lines separated by "\n" (the caller has taken the line ends off).
    explicit EditBuffer(std::string_view text) { set_text(text); }

    void set_text(std::string_view text);
    // The whole text with `line_end` between lines.
    std::string text(std::string_view line_end = "\n") const;

    int line_count() const { return int(lines_.size()); }
    const std::string& line(int n) const { return lines_[std::size_t(n)]; }
    int line_length(int n) const { return int(lines_[std::size_t(n)].size()); }
    Position end() const { return {line_count() - 1, line_length(line_count() - 1)}; }
    // A position moved inside the text (column at most the line's length).
    Position clamp(Position p) const;

    // Inserts text ("\n" splits lines) at p; returns the position after it.
    Position insert(Position p, std::string_view text);
    // The text between two positions ("\n" between lines).
    std::string slice(Position from, Position to) const;
    // Deletes [from, to); the deleted text goes to the undo store unless `keep_undo` is false.
    std::string erase(Position from, Position to, bool keep_undo = true);
    // Pads line n with blanks up to `column`.
    void pad(int line, int column);
    // Replaces line n whole (no undo).
    void set_line(int n, std::string text) { lines_[std::size_t(n)] = std::move(text); }

    // Offset of a position in the text with line ends of `line_end_length` bytes.
    long offset(Position p, int line_end_length) const;
    Position position_at(long offset, int line_end_length) const;
    long length(int line_end_length) const { return offset(end(), line_end_length); }

    // Undo of deletions: the most recent first; false when none is stored.
    bool undo(Position* restored_at);
    std::size_t undo_count() const { return deleted_.size(); }

    bool modified = false;

private:
    std::vector<std::string> lines_;
    std::vector<DeletedText> deleted_;
};

}  // namespace tarvo::editor
