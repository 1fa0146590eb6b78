/*
 * Holds the text as a vector of lines without line ends and edits it by splitting and joining
 * lines around a Position. Lines change through insert, erase, pad and set_line. erase can store
 * what it removed together with its start, and undo puts the latest stored stretch back through
 * insert. offset and position_at convert between positions and byte offsets for a given line-end
 * length.
 */
#include "tools/editor/edit_buffer.h"

#include <algorithm>

namespace tarvo::editor {

// The loop always adds the piece after the last '\n'. So "" gives one empty line and "a\n" gives
// the lines "a" and "", and text("\n") rebuilds the same string.
void EditBuffer::set_text(std::string_view text) {
    lines_.clear();
    std::size_t start = 0;
    for (;;) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines_.emplace_back(text.substr(start));
            break;
        }
        lines_.emplace_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    // New text drops the undo store and counts as unmodified.
    deleted_.clear();
    modified = false;
}

std::string EditBuffer::text(std::string_view line_end) const {
    std::string out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i) out += line_end;
        out += lines_[i];
    }
    return out;
}

Position EditBuffer::clamp(Position p) const {
    // std::clamp needs line_count() at least 1. Every constructor and set_text add a line, and
    // erase never removes the line where a deletion starts, so the count never drops to 0.
    p.line = std::clamp(p.line, 0, line_count() - 1);
    p.column = std::clamp(p.column, 0, line_length(p.line));
    return p;
}

// Example: line "abcd", p {0,2}, text "X\nYZ". The first line becomes "abX", the added line "YZ"
// gets the tail and becomes "YZcd", and the returned position is {1,2}.
Position EditBuffer::insert(Position p, std::string_view text) {
    p = clamp(p);
    if (text.empty()) return p;
    modified = true;
    std::string& first = lines_[std::size_t(p.line)];
    std::string tail = first.substr(std::size_t(p.column));
    first.erase(std::size_t(p.column));
    std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
        first += text;
        Position after{p.line, int(first.size())};
        first += tail;
        return after;
    }
    first += text.substr(0, nl);
    std::vector<std::string> added;
    std::size_t start = nl + 1;
    for (;;) {
        std::size_t next = text.find('\n', start);
        if (next == std::string_view::npos) {
            added.emplace_back(text.substr(start));
            break;
        }
        added.emplace_back(text.substr(start, next - start));
        start = next + 1;
    }
    // The returned position is taken before the tail is appended, so it falls just after the
    // inserted text.
    Position after{p.line + int(added.size()), int(added.back().size())};
    added.back() += tail;
    lines_.insert(lines_.begin() + p.line + 1, std::make_move_iterator(added.begin()),
                  std::make_move_iterator(added.end()));
    return after;
}

std::string EditBuffer::slice(Position from, Position to) const {
    from = clamp(from);
    to = clamp(to);
    if (to < from) std::swap(from, to);
    if (from.line == to.line) return line(from.line).substr(std::size_t(from.column), std::size_t(to.column - from.column));
    std::string out = line(from.line).substr(std::size_t(from.column));
    for (int n = from.line + 1; n < to.line; ++n) out += "\n" + line(n);
    out += "\n" + line(to.line).substr(0, std::size_t(to.column));
    return out;
}

std::string EditBuffer::erase(Position from, Position to, bool keep_undo) {
    from = clamp(from);
    to = clamp(to);
    if (to < from) std::swap(from, to);
    if (from == to) return {};
    std::string removed = slice(from, to);
    modified = true;
    // The tail is copied before line from.line is cut, because in a one-line erase that is the
    // same string. Example: "abcdef" from {0,1} to {0,3} gives tail "def" and line "adef"; the
    // line range erased after it is empty.
    std::string tail = line(to.line).substr(std::size_t(to.column));
    lines_[std::size_t(from.line)].erase(std::size_t(from.column));
    lines_[std::size_t(from.line)] += tail;
    lines_.erase(lines_.begin() + from.line + 1, lines_.begin() + to.line + 1);
    if (keep_undo) deleted_.push_back({from, removed});
    return removed;
}

void EditBuffer::pad(int n, int column) {
    std::string& l = lines_[std::size_t(n)];
    if (int(l.size()) < column) {
        l.append(std::size_t(column) - l.size(), ' ');
        modified = true;
    }
}

long EditBuffer::offset(Position p, int line_end_length) const {
    p = clamp(p);
    long at = 0;
    // Example: lines "abc" and "de" with CRLF (2): position {1,2} is at offset 3+2+2 = 7.
    for (int n = 0; n < p.line; ++n) at += line_length(n) + line_end_length;
    return at + p.column;
}

// The last line absorbs any remaining offset and the column is capped at the line's length, so
// offsets past the text map to end(). An offset inside a line end maps to that line's last column:
// for "abc", "de" with line end 2, offset 4 gives {0,3}.
Position EditBuffer::position_at(long offset, int line_end_length) const {
    Position p;
    for (p.line = 0; p.line < line_count() - 1; ++p.line) {
        long size = line_length(p.line) + line_end_length;
        if (offset < size) break;
        offset -= size;
    }
    p.column = int(std::min<long>(offset, line_length(p.line)));
    return p;
}

bool EditBuffer::undo(Position* restored_at) {
    if (deleted_.empty()) return false;
    // The record is popped before insert, which adds no undo record, so each undo consumes exactly
    // one stored deletion.
    DeletedText last = std::move(deleted_.back());
    deleted_.pop_back();
    insert(last.at, last.text);
    if (restored_at) *restored_at = clamp(last.at);
    return true;
}

}  // namespace tarvo::editor
