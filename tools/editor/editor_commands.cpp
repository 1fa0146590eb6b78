// The editor's commands: typing, moving, blocks, finding, paragraphs, macros.
#include "tools/editor/editor_session.h"

#include <sys/stat.h>

#include "host/messages/checked_number.h"

namespace tarvo::editor {

// --- commands -------------------------------------------------------------------

void Editor::insert_at_cursor(const std::string& text) {
    // insert clamps its position to the line's length, so the line is padded first when the cursor
    // stands past its end.
    pad_to_cursor();
    cur_ = buf_.insert(cur_, text);
}

void Editor::type_char(int ch) {
    pad_to_cursor();
    // In overwrite mode the character under the cursor is removed without an undo record; only
    // deletions made with undo records can be put back.
    if (!insert_ && cur_.column < buf_.line_length(cur_.line)) buf_.erase(cur_, {cur_.line, cur_.column + 1}, false);
    cur_ = buf_.insert(cur_, std::string(1, char(ch)));
    // Typing mode 1 wraps at the window's right edge.
    if (typing_mode_ == 1 && cur_.column >= win_columns_) {
        // A typed blank at the edge is taken off again and only starts a new line. Any other
        // character moves the word it belongs to onto a new line and keeps the cursor at the same
        // place inside the word.
        if (ch == ' ') {
            buf_.erase({cur_.line, cur_.column - 1}, cur_, false);
            cur_.column -= 1;
            new_line(false);
        } else {
            const std::string& l = buf_.line(cur_.line);
            int start = cur_.column;
            while (start > 0 && l[std::size_t(start - 1)] != ' ') --start;
            // A word that begins at column 0 has nowhere to go, so the line stays as it is.
            if (start > 0) {
                int into_word = cur_.column - start;
                Position word_start{cur_.line, start};
                cur_ = word_start;
                new_line(false);
                cur_.column += into_word;
            }
        }
    }
}

// Typing modes 1 and 2 copy the current line's leading blanks, capped below the window width. In
// overwrite mode a plain new line only moves the cursor, adding an empty line when it stands on
// the last one. Otherwise "\n" plus the indent is inserted; split_only leaves the cursor where it
// was.
void Editor::new_line(bool split_only) {
    int indent = 0;
    if (!split_only && typing_mode_ != 0) {
        const std::string& l = buf_.line(cur_.line);
        while (indent < int(l.size()) && l[std::size_t(indent)] == ' ') ++indent;
        indent = std::min(indent, win_columns_ - 1);
    }
    if (!split_only && !insert_) {
        if (cur_.line + 1 >= buf_.line_count()) buf_.insert(buf_.end(), "\n");
        cur_ = {cur_.line + 1, indent};
        return;
    }
    Position at = cursor_in_text();
    if (cur_.column > buf_.line_length(cur_.line)) at.column = buf_.line_length(cur_.line);
    Position after = buf_.insert(at, "\n" + std::string(std::size_t(indent), ' '));
    if (!split_only) cur_ = after;
}

void Editor::move(int command) {
    // With a split window a page is half the text rows, but at least one.
    int page = split_ ? std::max(1, text_rows_ / 2) : text_rows_;
    switch (command) {
    case kLeft:
        if (cur_.column > 0) --cur_.column;
        break;
    case kRight:
        // The cursor may go past the line's end up to kMaxColumn. kDown and kUp keep the column,
        // so they can leave it beyond a shorter line as well.
        if (cur_.column < kMaxColumn) ++cur_.column;
        break;
    case kLineStart: cur_.column = 0; break;
    case kLineEnd: cur_.column = buf_.line_length(cur_.line); break;
    case kDown:
        if (cur_.line + 1 < buf_.line_count()) ++cur_.line;
        break;
    case kUp:
        if (cur_.line > 0) --cur_.line;
        break;
    case kPageDown:
        cur_.line = std::min(buf_.line_count() - 1, cur_.line + page);
        top_line_ = std::min(std::max(0, buf_.line_count() - 1), top_line_ + page);
        break;
    case kPageUp:
        cur_.line = std::max(0, cur_.line - page);
        top_line_ = std::max(0, top_line_ - page);
        break;
    case kTextStart: cur_ = {0, 0}; break;
    case kTextEnd: cur_ = buf_.end(); break;
    default: break;
    }
}

// Backs over non-word characters, then over word characters, landing on a word's first letter. In
// "ab  cd" from column 4 it reaches column 0. At column 0 it goes to the end of the previous line.
void Editor::word_left() {
    Position p = cursor_in_text();
    if (p.column == 0) {
        if (p.line > 0) cur_ = {p.line - 1, buf_.line_length(p.line - 1)};
        return;
    }
    const std::string& l = buf_.line(p.line);
    int c = p.column;
    while (c > 0 && !is_word_char(static_cast<unsigned char>(l[std::size_t(c - 1)]))) --c;
    while (c > 0 && is_word_char(static_cast<unsigned char>(l[std::size_t(c - 1)]))) --c;
    cur_ = {p.line, c};
}

// Skips non-word characters, then word characters, landing just after a word; in "ab  cd" from
// column 0 it reaches column 2. At or past the line's end it goes to the start of the next line.
void Editor::word_right() {
    Position p = cursor_in_text();
    const std::string& l = buf_.line(p.line);
    if (p.column >= int(l.size())) {
        if (p.line + 1 < buf_.line_count()) cur_ = {p.line + 1, 0};
        return;
    }
    int c = p.column;
    while (c < int(l.size()) && !is_word_char(static_cast<unsigned char>(l[std::size_t(c)]))) ++c;
    while (c < int(l.size()) && is_word_char(static_cast<unsigned char>(l[std::size_t(c)]))) ++c;
    cur_ = {p.line, c};
}

// The first press moves half the distance to the edge, and each further press in a row halves the
// last step. Example going right with the window at column 0: line length 60, window 80, cursor
// 20. The edge is min(79,60) = 60, so the step is 20 and the cursor goes to 40, then 50, then 55.
// Going left from screen column 10 the steps are 5, 2, 1.
void Editor::half_step(bool right) {
    int screen_column = cur_.column - left_column_;
    if (last_command_ != kHalfLeft && last_command_ != kHalfRight) {
        if (right) {
            int edge = std::min(win_columns_ - 1, buf_.line_length(cur_.line) - left_column_);
            half_step_ = std::max(0, (edge - screen_column) / 2);
        } else {
            half_step_ = screen_column / 2;
        }
    } else {
        half_step_ = half_step_ / 2;
    }
    cur_.column = std::max(0, cur_.column + (right ? half_step_ : -half_step_));
}

void Editor::delete_word_left() {
    Position p = cursor_in_text();
    if (cur_.column > p.column) {  // beyond the line's end: just come back to it
        cur_ = p;
        return;
    }
    // At column 0 the line is joined to the previous one, and the join goes to the undo store.
    if (p.column == 0) {
        if (p.line == 0) return;
        Position joined{p.line - 1, buf_.line_length(p.line - 1)};
        buf_.erase(joined, p);
        cur_ = joined;
        return;
    }
    const std::string& l = buf_.line(p.line);
    int c = p.column;
    while (c > 0 && is_word_char(static_cast<unsigned char>(l[std::size_t(c - 1)]))) --c;
    // If fewer than two characters would go, one more character before them is taken too. In "ab
    // cd": from column 5 "cd" is deleted, from column 4 " c", and from column 3 only the blank.
    if (p.column - c < 2 && c > 0) --c;
    buf_.erase({p.line, c}, p);
    cur_ = {p.line, c};
}

void Editor::delete_word_right() {
    pad_to_cursor();
    Position p = cur_;
    const std::string& l = buf_.line(p.line);
    // At or past the line's end (after padding) the next line is joined on.
    if (p.column >= int(l.size())) {
        if (p.line + 1 < buf_.line_count()) buf_.erase(p, {p.line + 1, 0});
        return;
    }
    int c = p.column;
    while (c < int(l.size()) && is_word_char(static_cast<unsigned char>(l[std::size_t(c)]))) ++c;
    // On a non-word character at least that one character is deleted.
    if (c == p.column) c = p.column + 1;
    buf_.erase(p, {p.line, c});
}

void Editor::copy_line_text() {
    int keep = typing_mode_;
    typing_mode_ = 0;
    // The line is copied because insert_at_cursor changes this same line, and a reference would
    // alias the string being edited.
    const std::string line = buf_.line(cur_.line);
    // An empty line receives a copy of the line above. At or past the end of a non-empty line, a
    // blank and the line's own text are appended. With the cursor inside the text nothing happens.
    if (line.empty()) {
        if (cur_.line > 0) {
            cur_.column = 0;
            insert_at_cursor(buf_.line(cur_.line - 1));
        }
    } else if (cur_.column >= int(line.size())) {
        cur_.column = int(line.size());
        insert_at_cursor(" " + line);
    }
    typing_mode_ = keep;
}

void Editor::convert_at_cursor(int operation) {
    Position p = cur_;
    if (p.column >= buf_.line_length(p.line)) return;
    auto c = static_cast<unsigned char>(buf_.line(p.line)[std::size_t(p.column)]);
    int converted = char_class(c, operation);
    // set_line keeps no undo record and does not mark the buffer, so modified is set here. The
    // cursor advances even when nothing changed, so repeated presses walk along the line.
    if (converted != c) {
        std::string l = buf_.line(p.line);
        l[std::size_t(p.column)] = char(converted);
        buf_.set_line(p.line, l);
        buf_.modified = true;
    }
    ++cur_.column;
}

void Editor::undo() {
    Position at;
    if (!buf_.undo(&at)) return;
    cur_ = at;
    scroll_to_cursor(true);
}

void Editor::go_to_line() {
    auto answer = ask(T("NA ŘÁDEK:"), kMruLines);
    if (!answer || answer->empty()) return;
    // A number past the text (however long) goes to its last line; the answer
    // may be recalled from the line-number list of the history file.
    std::int64_t n = 0;
    try {
        // A number that leading_number refuses is treated as large, and so goes to the last line,
        // unless the answer holds '-'; then nothing happens. Example: "5" in a three-line text
        // goes to line index 2.
        n = leading_number(*answer, -kInt64Bound, kInt64Bound, 16);
    } catch (const TarvoError&) {
        n = answer->find('-') == std::string::npos ? kInt64Bound : 0;
    }
    if (n < 1) return;
    cur_ = {static_cast<int>(std::min<std::int64_t>(n, buf_.line_count())) - 1, 0};
    scroll_to_cursor(true);
}

bool Editor::find(bool ask_text, bool folded, bool forwards, bool from_start) {
    // An asked search sets the text and its folding. A repeated search without a previous one
    // takes the stream block's first line, at most kSearchFromBlock characters, searched folded; a
    // column block gives nothing.
    if (ask_text) {
        auto answer = ask(T("Hledat:"), kMruSearches, search_);
        if (!answer || answer->empty()) return false;
        search_ = *answer;
        search_folded_ = folded;
        have_search_ = true;
    } else if (!have_search_) {
        if (!block_.present || block_.column) return false;
        std::string text = buf_.slice(block_.begin, block_.end);
        std::size_t nl = text.find('\n');
        search_ = text.substr(0, std::min({kSearchFromBlock, nl, text.size()}));
        if (search_.empty()) return false;
        search_folded_ = true;
        have_search_ = true;
    }
    if (from_start) cur_ = {0, 0};
    Position here = cursor_in_text();
    if (forwards && here == buf_.end()) {
        beep();
        return false;
    }
    // A repeated search forwards starts after the match the cursor stands on.
    Position from = forwards && !ask_text ? buf_.clamp({here.line, here.column + 1}) : here;
    auto hit = find_text(buf_, search_, from, forwards, search_folded_);
    if (!hit) {
        std::string question = forwards ? T("Konec souboru") + "  " + T("Pokračovat od začátku?")
                                        : T("Začátek souboru") + "  " + T("Pokračovat od konce?");
        draw();
        if (ask_letter(question) != 'a') return false;
        // After the 'a' answer the search starts again from the text's start, or from its end when
        // going backwards.
        hit = find_text(buf_, search_, forwards ? Position{0, 0} : buf_.end(), forwards, search_folded_);
        if (!hit) {
            beep();
            return false;
        }
    }
    cur_ = *hit;
    // found_ and found_length_ mark the hit for drawing.
    found_ = *hit;
    found_length_ = int(search_.size());
    scroll_to_cursor();
    return true;
}

void Editor::replace() {
    auto what = ask(T("Hledat:"), kMruSearches, search_);
    if (!what || what->empty()) return;
    auto with = ask(T("Nahradit:"), kMruSearches, replacement_);
    if (!with) return;
    search_ = *what;
    replacement_ = *with;
    search_folded_ = true;
    have_search_ = true;
    Position from = cursor_in_text();
    bool all = false;
    // The answer 'a' changes one hit, 'g' changes this and all later hits without asking, and 'p'
    // changes this one and stops. 'n' searches again one character after the hit, and Esc (27)
    // stops. Any other letter leaves `from` unchanged, so the same hit is asked about again.
    for (;;) {
        auto hit = find_text(buf_, search_, from, true, search_folded_);
        if (!hit) break;
        cur_ = *hit;
        found_ = *hit;
        found_length_ = int(search_.size());
        int answer = 'a';
        if (!all) {
            draw();
            answer = ask_letter(T("A-změň G-změň vše N-ponech P-poslední změna ESC-konec"));
        }
        found_.reset();
        if (answer == 27) break;
        if (answer == 'n') {
            from = {hit->line, hit->column + 1};
            continue;
        }
        if (answer != 'a' && answer != 'g' && answer != 'p') continue;
        if (answer == 'g') all = true;
        buf_.erase(*hit, {hit->line, hit->column + int(search_.size())});
        cur_ = buf_.insert(*hit, replacement_);
        // The search goes on after the inserted replacement, so a replacement containing the
        // search text is not matched again.
        from = cur_;
        if (answer == 'p') break;
    }
}

void Editor::set_stream_block(Position a, Position b) {
    a = buf_.clamp(a);
    b = buf_.clamp(b);
    if (b < a) std::swap(a, b);
    // The ends are clamped and ordered; equal ends give a block that is not present.
    block_ = {a != b, false, a, b};
}

void Editor::mark_lines() {
    // A repeated press extends a line block by one line, up to the end of the text. The first
    // press marks the cursor's whole line, including its line end, and moves down.
    if (last_command_ == kMarkLines && block_.present && !block_.column) {
        if (cur_.line + 1 < buf_.line_count()) {
            block_.end = {cur_.line + 1, 0};
            ++cur_.line;
        } else {
            block_.end = buf_.end();
        }
        return;
    }
    Position begin{cur_.line, 0};
    Position end = cur_.line + 1 < buf_.line_count() ? Position{cur_.line + 1, 0} : buf_.end();
    set_stream_block(begin, end);
    if (cur_.line + 1 < buf_.line_count()) cur_ = {cur_.line + 1, 0};
}

void Editor::mark_word(bool right) {
    bool going_on = (last_command_ == kMarkWordRight || last_command_ == kMarkWordLeft) && block_.present;
    Position anchor = cursor_in_text();
    // When marking goes on, the end away from the cursor stays as the anchor, so the block grows
    // or shrinks from the cursor's side.
    if (going_on) anchor = (cursor_in_text() == block_.end) ? block_.begin : block_.end;
    if (right) word_right();
    else word_left();
    set_stream_block(anchor, cursor_in_text());
}

void Editor::column_corner() {
    if (block_.present) return;
    // The first press pads the line so the first corner's column exists. The second press must be
    // at or below and right of it, and the block is at least one column wide.
    if (!column_pending_) {
        buf_.pad(cur_.line, cur_.column);
        column_first_ = cur_;
        column_pending_ = true;
        return;
    }
    if (cur_.line < column_first_.line || cur_.column < column_first_.column) {
        beep();
        return;  // the first corner stays; the press may be repeated
    }
    block_ = {true, true, column_first_, {cur_.line, std::max(cur_.column, column_first_.column + 1)}};
    column_pending_ = false;
}

void Editor::shifted_move(int command) {
    if (!shift_anchor_) {
        Position here = cursor_in_text();
        // A stream block ending at the cursor is extended from its begin rather than started
        // again.
        shift_anchor_ = (block_.present && !block_.column && here == block_.end) ? block_.begin : here;
    }
    move(command);
    set_stream_block(*shift_anchor_, cursor_in_text());
}

void Editor::match() {
    if (auto span = match_construct(buf_, cursor_in_text())) {
        set_stream_block(span->begin, span->end);
        column_pending_ = false;
    }
}

std::string Editor::block_text() const {
    if (!block_.present) return {};
    if (!block_.column) return buf_.slice(block_.begin, block_.end);
    std::string out;
    // Every line of a column block gives exactly `width` characters, padded with blanks where the
    // line is short. With columns 2 to 5, "abcdef" gives "cde" and "ab" gives three blanks.
    int width = block_.end.column - block_.begin.column;
    for (int n = block_.begin.line; n <= block_.end.line && n < buf_.line_count(); ++n) {
        if (n > block_.begin.line) out += '\n';
        std::string piece = buf_.line(n).size() > std::size_t(block_.begin.column)
                                ? buf_.line(n).substr(std::size_t(block_.begin.column), std::size_t(width))
                                : std::string();
        piece.resize(std::size_t(width), ' ');
        out += piece;
    }
    return out;
}

void Editor::delete_block() {
    if (!block_.present) return;
    if (block_.column) {
        for (int n = block_.begin.line; n <= block_.end.line && n < buf_.line_count(); ++n)
            buf_.erase({n, block_.begin.column}, {n, block_.end.column});
        cur_ = block_.begin;
    } else {
        buf_.erase(block_.begin, block_.end);
        cur_ = block_.begin;
    }
    block_ = {};
}

void Editor::copy_block(bool move_it) {
    if (!block_.present) return;
    std::string text = block_text();
    if (block_.column) {
        Position at = cur_;
        if (move_it) {
            // A column block cannot be moved into itself. On the block's own lines a target to the
            // right moves left by the block's width once the block has been cut out.
            if (at.line >= block_.begin.line && at.line <= block_.end.line && at.column >= block_.begin.column &&
                at.column < block_.end.column)
                return;
            int width = block_.end.column - block_.begin.column;
            bool same_lines_after = at.column >= block_.end.column && at.line >= block_.begin.line &&
                                    at.line <= block_.end.line;
            for (int n = block_.begin.line; n <= block_.end.line; ++n)
                buf_.erase({n, block_.begin.column}, {n, block_.end.column}, false);
            if (same_lines_after) at.column -= width;
        }
        std::size_t start = 0;
        int n = at.line;
        for (;;) {
            std::size_t nl = text.find('\n', start);
            std::string piece = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            // Lines missing at the end of the text are added, and each line is padded to the
            // target column before its piece is inserted.
            if (n >= buf_.line_count()) buf_.insert(buf_.end(), "\n");
            buf_.pad(n, at.column);
            buf_.insert({n, at.column}, piece);
            ++n;
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
        int width = block_.end.column - block_.begin.column;
        block_ = {true, true, at, {n - 1, at.column + width}};
        return;
    }
    pad_to_cursor();
    Position at = cur_;
    if (move_it) {
        // Moving into the stream block is refused; a target exactly at its begin or end is
        // allowed.
        if (at > block_.begin && at < block_.end) return;
        long a = buf_.offset(at, 1), b = buf_.offset(block_.begin, 1), e = buf_.offset(block_.end, 1);
        buf_.erase(block_.begin, block_.end, false);
        // Offsets are taken with one-byte line ends before the erase, and a target after the block
        // moves back by its length. Example: block 10 to 15 and target 20 give 15.
        if (a >= e) a -= (e - b);
        at = buf_.position_at(a, 1);
    }
    Position after = buf_.insert(at, text);
    block_ = {true, false, at, after};
    cur_ = at;
}

void Editor::write_block(bool append) {
    if (!block_.present) return;
    auto name = ask(T("SOUBOR:"), kMruFiles);
    if (!name || name->empty()) return;
    // When the path mapper gives an empty path, the name is used as typed.
    std::string path = files::path_mapper().to_linux(*name);
    if (path.empty()) path = *name;
    // The block is encoded with the open file's line ends and UTF-8 setting.
    std::string bytes = encode_file_text(block_text(), {form_.crlf, form_.utf8, false, false});
    if (append) {
        if (!append_to_file(path, bytes)) beep();
        return;
    }
    struct stat st;
    // An existing file is replaced only after the answer 'a'; a failed write shows message 53.
    if (::stat(path.c_str(), &st) == 0) {
        beep();
        if (ask_letter(T("Soubor existuje!") + " " + T("Přepsat [a/n]")) != 'a') return;
    }
    if (!files::replace_file_atomically(path, bytes)) show_note(message_text(s_, 53));
}

void Editor::read_file_in() {
    auto name = ask(T("SOUBOR:"), kMruFiles);
    if (!name || name->empty()) return;
    std::string path = files::path_mapper().to_linux(*name);
    if (path.empty()) path = *name;
    std::string bytes;
    if (!read_whole_file(path, &bytes)) {
        beep();
        return;
    }
    FileForm form;
    // The decoded text is inserted at the cursor and becomes a stream block.
    std::string text = decode_file_text(bytes, &form);
    pad_to_cursor();
    Position at = cur_;
    Position after = buf_.insert(at, text);
    block_ = {true, false, at, after};
}

// The block goes line by line to the printer channel; without a printer, a beep.
void Editor::print_block() {
    if (!block_.present) return;
    if (!s_.part<OutputChannels>().printer) {
        beep();
        return;
    }
    std::string text = block_text();
    std::size_t start = 0;
    for (;;) {
        std::size_t nl = text.find('\n', start);
        // A negative result from write_line ends printing at that line.
        if (write_line(s_, 6, text.substr(start, nl == std::string::npos ? std::string::npos : nl - start)) < 0) break;
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
}

void Editor::block_to_clipboard(bool cut) {
    if (!block_.present) return;
    std::string text = block_text();
    std::string crlf;
    // The clipboard gets CRLF line ends. paste takes each CR before LF off again, so a copy and
    // paste round trip gives back the block's text.
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    s_.part<ClipboardSlots>().set(crlf);
    if (cut && editing()) delete_block();
}

void Editor::paste(const std::string& clip) {
    if (clip.empty()) return;
    std::string text;
    for (std::size_t i = 0; i < clip.size(); ++i)
        if (!(clip[i] == '\r' && i + 1 < clip.size() && clip[i + 1] == '\n')) text += clip[i];
    pad_to_cursor();
    cur_ = buf_.insert(cur_, text);
}

void Editor::reflow() {
    // The paragraph runs from the block's first line (or the cursor's line) down to the line
    // before the next empty line. The first line's leading blanks become the indent of every line.
    int first = block_.present ? block_.begin.line : cur_.line;
    int last = first;
    while (last + 1 < buf_.line_count() && !buf_.line(last + 1).empty()) ++last;
    if (buf_.line(first).empty()) return;
    const std::string& head = buf_.line(first);
    std::size_t indent = head.find_first_not_of(' ');
    if (indent == std::string::npos) indent = 0;
    std::vector<std::string> words;
    for (int n = first; n <= last; ++n) {
        const std::string& l = buf_.line(n);
        std::size_t i = 0;
        while (i < l.size()) {
            while (i < l.size() && l[i] == ' ') ++i;
            std::size_t j = i;
            while (j < l.size() && l[j] != ' ') ++j;
            if (j > i) words.push_back(l.substr(i, j - i));
            i = j;
        }
    }
    std::string out, line(indent, ' ');
    bool empty_line = true;
    for (const auto& w : words) {
        // A line is broken when a blank and the next word would pass the window width. With 10
        // columns, "aaa bbb" (7) plus " ccc" would make 11, so ccc starts a new line. A word
        // longer than the window still gets a line of its own.
        if (!empty_line && int(line.size() + 1 + w.size()) > win_columns_) {
            out += line + "\n";
            line = std::string(indent, ' ');
            empty_line = true;
        }
        if (!empty_line) line += ' ';
        line += w;
        empty_line = false;
    }
    out += line;
    buf_.erase({first, 0}, {last, buf_.line_length(last)});
    Position after = buf_.insert({first, 0}, out);
    cur_ = after;
    block_ = {};
}

void Editor::join_paragraphs() {
    if (!block_.present) return;
    int first = block_.begin.line;
    // A stream block ending at column 0 does not include that last line.
    int last = block_.column ? block_.end.line : (block_.end.column == 0 ? block_.end.line - 1 : block_.end.line);
    auto indent_of = [](const std::string& l) {
        std::size_t i = l.find_first_not_of(' ');
        return i == std::string::npos ? -1 : int(i);
    };
    int n = first;
    int head_indent = indent_of(buf_.line(n));
    while (n < last) {
        const std::string& next = buf_.line(n + 1);
        int ind = indent_of(next);
        // A line joins the one above only if both are non-empty and it has the same indent as the
        // head of its paragraph. Otherwise it becomes the head of the next paragraph.
        if (ind < 0 || ind != head_indent || buf_.line(n).empty()) {
            ++n;
            head_indent = indent_of(buf_.line(n));
            continue;
        }
        std::string tail = next.substr(std::size_t(ind));
        Position end_of_line{n, buf_.line_length(n)};
        // Erasing from the line's end to the next line's indent joins the two lines, the next
        // line's leading blanks dropped. Example: "  ab" and "  cd" become "  abcd", and the blank
        // is put back below.
        buf_.erase(end_of_line, {n + 1, ind}, false);
        std::string current = buf_.line(n);
        // A single blank between the joined parts.
        std::string head = current.substr(0, current.size() - tail.size());
        while (!head.empty() && head.back() == ' ') head.pop_back();
        buf_.set_line(n, head + " " + tail);
        // A line was removed, so the last line of the range moves up by one.
        --last;
    }
    block_ = {};
}

void Editor::expand_macro() {
    const auto& macros = session_macros(s_);
    Position p = cursor_in_text();
    // The macro is looked for in the text left of the cursor. Its name is replaced by its body
    // without an undo record, and the cursor ends after the body.
    const TextMacro* m = macro_before(macros, std::string_view(buf_.line(p.line)).substr(0, std::size_t(p.column)));
    if (!m) {
        beep();
        return;
    }
    // The body takes the name's place.
    buf_.erase({p.line, p.column - int(m->name.size())}, p, false);
    cur_ = buf_.insert({p.line, p.column - int(m->name.size())}, m->body);
}

void Editor::choose_macro() {
    const auto& macros = session_macros(s_);
    if (macros.empty()) {
        beep();
        return;
    }
    PopupMenu menu;
    menu.title = T("Zvol makro");
    // The menu shows each name up to its first newline. A choice is numbered from 1, and anything
    // outside that range inserts nothing.
    for (const auto& m : macros) menu.items.push_back(m.name.substr(0, m.name.find('\n')));
    menu.top = win_top_ + 1;
    menu.left = win_left_ + 2;
    menu.return_keys = false;
    ChooseResult r = popup_menu(s_, menu);
    if (r.item >= 1 && r.item <= int(macros.size())) insert_at_cursor(macros[std::size_t(r.item - 1)].body);
}

void Editor::open_named_file() {
    std::string_view l = buf_.line(cur_.line);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    std::string name;
    // Lines beginning with "+++" or "---" name a file by the rest of the line. Lines beginning
    // with "@" or "@@" name it up to a blank, tab, comma or semicolon. Any other line does
    // nothing.
    if (l.substr(0, 3) == "+++" || l.substr(0, 3) == "---") {
        name = std::string(l.substr(3));
    } else if (!l.empty() && l.front() == '@') {
        l.remove_prefix(l.substr(0, 2) == "@@" ? 2 : 1);
        while (!l.empty() && l.front() == ' ') l.remove_prefix(1);
        std::size_t end = l.find_first_of(" \t,;");
        name = std::string(l.substr(0, end));
    } else {
        return;
    }
    while (!name.empty() && (name.front() == ' ')) name.erase(0, 1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\r')) name.pop_back();
    if (name.empty()) return;
    std::size_t slash = name.find_last_of("\\/");
    std::size_t dot = name.rfind('.');
    // ".cmd" is added when no dot follows the last slash: "@ sub,x" opens "sub.cmd" and
    // "dir.v/sub" becomes "dir.v/sub.cmd".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) name += ".cmd";
    std::string path = files::path_mapper().to_linux(name);
    struct stat st;
    if (::stat((path.empty() ? name : path).c_str(), &st) != 0) {
        beep();
        return;
    }
    // The named file is edited one level deeper, with the same mode and window.
    EditRequest nested;
    nested.file = name;
    nested.mode = request_.mode;
    nested.window = request_.window;
    nested.depth = request_.depth + 1;
    EditEnd end;
    if (edit_file(s_, nested, &end) < 0) beep();
}


// Returns true only when the command ends the editing through finish. needs_edit beeps and returns
// true when the text is only being viewed, so those commands are skipped.
bool Editor::execute(int command, int key, EditEnd* end) {
    const bool edit = editing();
    auto needs_edit = [&] {
        if (!edit) beep();
        return !edit;
    };
    if (command >= kBookmark1 && command <= kBookmark6) {
        auto& mark = bookmarks_[std::size_t(command - kBookmark1)];
        if (mark) {
            cur_ = buf_.clamp(*mark);
            scroll_to_cursor(true);
        } else {
            beep();
        }
        return false;
    }
    if (is_movement(command)) {
        move(command);
        return false;
    }
    switch (command) {
    case kSetBookmark: {
        int digit = read_raw_key();
        // The digits '1' to '5' store the cursor's place in the text.
        if (digit >= '1' && digit <= '5') bookmarks_[std::size_t(digit - '1')] = cursor_in_text();
        break;
    }
    case kMarkAll: set_stream_block({0, 0}, buf_.end()); break;
    case kBlockBegin:
        block_.begin = cursor_in_text();
        block_.column = false;
        // A block is present only while its end lies after its begin.
        block_.present = block_.end > block_.begin;
        break;
    case kBlockEnd:
        block_.end = cursor_in_text();
        block_.column = false;
        block_.present = block_.end > block_.begin;
        break;
    case kMarkLines: mark_lines(); break;
    case kMarkWordRight: mark_word(true); break;
    case kMarkWordLeft: mark_word(false); break;
    case kUnmark:
        block_ = {};
        column_pending_ = false;
        break;
    case kPrintBlock: print_block(); break;
    case kFindFolded: find(true, true, true, false); break;
    case kFindExact: find(true, false, true, false); break;
    case kFindBack: find(false, search_folded_, false, false); break;
    case kFindNext: find(false, search_folded_, true, false); break;
    case kFindFromStart: find(true, true, true, true); break;
    case kWindowTop: cur_.line = top_line_; break;
    case kWindowBottom: cur_.line = std::min(buf_.line_count() - 1, top_line_ + text_rows_ - 1); break;
    case kHelp:
    case kLanguageHelp:
        s_.part<HelpRequests>().request(s_, command == kHelp ? "edi590.xhl" : "dok590.xhl", "");
        break;
    case kCommand32:  // the cursor goes to the other window's place
        // In a split window the two top lines are swapped, and the cursor goes to the new top
        // line.
        if (split_) std::swap(top_line_, second_top_), cur_.line = top_line_;
        break;
    case kSecondWindow:
        if (text_rows_ < 4) break;  // no room for two halves
        split_ = !split_;
        second_top_ = top_line_;
        break;
    case kOpenNamed: open_named_file(); break;
    case kCommand35:
    case kCommand36:
        if (!needs_edit()) replace();
        break;
    case kGoToLine: go_to_line(); break;
    case kWriteBlock: write_block(false); break;
    case kAppendBlock: write_block(true); break;
    case kReadFile:
        if (!needs_edit()) read_file_in();
        break;
    // Typing mode cycles through 0, 1 and 2.
    case kTypingMode: typing_mode_ = (typing_mode_ + 1) % 3; break;
    case kCopyClip: block_to_clipboard(false); break;
    case kCutClip:
        if (edit) block_to_clipboard(true);
        break;
    case kPasteClip:
        if (!needs_edit()) paste(s_.part<ClipboardSlots>().current());
        break;
    case kAppendSlot:
        if (block_.present) {
            auto& clip = s_.part<ClipboardSlots>();
            std::string text = block_text();
            clip.slots.push_back(text);
        }
        break;
    case kPasteSlot: {
        int digit = read_raw_key();
        if (edit) paste(s_.part<ClipboardSlots>().slot_of_digit(digit));
        break;
    }
    case kRun:
        // What runs is what the user sees: a changed file is saved first.
        if (edit && !request_.text && buf_.modified && !save(false)) break;
        finish(command, offset(cursor_in_text()), end);
        return true;
    case kRunAll:
        if (edit && !request_.text && buf_.modified && !save(false)) break;
        s_.part<CommandLineInput>().history.append("@" + dos_name_);
        finish(command, 0, end);
        return true;
    case kSaveRun:
    case kSave:
    case kSavePlain: {
        bool was_modified = buf_.modified;
        struct stat st;
        // A file that does not exist yet is saved even when unchanged. The length is reported only
        // if the text had been changed before saving, counting 2 bytes per line end for CRLF and 1
        // otherwise.
        bool new_file = !request_.text && (path_.empty() || ::stat(path_.c_str(), &st) != 0);
        if (edit && (buf_.modified || new_file) && !save(false)) break;
        if (command == kSaveRun) s_.part<CommandLineInput>().history.append("@" + dos_name_);
        if (was_modified && request_.report_length) request_.report_length(buf_.length(form_.crlf ? 2 : 1));
        finish(command, 0, end);
        return true;
    }
    case kEscape:
        finish(command, -1, end);
        return true;
    case kEndReport:
        if (request_.report_position) request_.report_position(offset(cursor_in_text()), buf_.length(form_.crlf ? 2 : 1));
        finish(command, -3, end);
        return true;
    case kCancelChange: {
        if (!edit || request_.text) {
            finish(command, edit ? -1 : 0, end);
            return true;
        }
        // Enter alone cancels the changes and ends; a name becomes the file's
        // name for the next save; Esc goes back to editing.
        auto name = ask(T("Zruš/Změň SOUBOR:"), kMruFiles);
        if (!name) break;
        if (name->empty() || *name == dos_name_) {
            finish(command, -1, end);
            return true;
        }
        std::string old_dos = dos_name_, old_path = path_;
        dos_name_ = *name;
        // When the path mapper gives an empty path, the typed name is used.
        path_ = files::path_mapper().to_linux(*name);
        if (path_.empty()) path_ = *name;
        struct stat st;
        if (::stat(path_.c_str(), &st) == 0) {
            beep();
            if (ask_letter(T("Soubor existuje!") + " " + T("Přepsat [a/n]")) != 'a') {
                // Declining the overwrite puts the old names back.
                dos_name_ = old_dos;
                path_ = old_path;
                break;
            }
        }
        // Marking the buffer makes the next save write under the new name.
        buf_.modified = true;
        break;
    }
    case kUndo:
        if (!needs_edit()) undo();
        break;
    case kInsertHistory:
        if (!needs_edit()) paste(s_.part<CommandLineInput>().history.text());
        break;
    case kBackspace:
        if (needs_edit()) break;
        // Past the line's end Backspace only moves left. At column 0 it joins the line to the
        // previous one, with an undo record.
        if (cur_.column > buf_.line_length(cur_.line)) {
            --cur_.column;
        } else if (cur_.column > 0) {
            buf_.erase({cur_.line, cur_.column - 1}, cur_);
            --cur_.column;
        } else if (cur_.line > 0) {
            Position joined{cur_.line - 1, buf_.line_length(cur_.line - 1)};
            buf_.erase(joined, cur_);
            cur_ = joined;
        }
        break;
    case kNewLine:
        // While viewing, Enter only moves to the start of the next line.
        if (!edit) {
            if (cur_.line + 1 < buf_.line_count()) cur_ = {cur_.line + 1, 0};
            break;
        }
        new_line(false);
        break;
    case kDelete:
        if (needs_edit()) break;
        pad_to_cursor();
        // At or past the line's end (after padding), Delete joins the next line.
        if (cur_.column < buf_.line_length(cur_.line)) buf_.erase(cur_, {cur_.line, cur_.column + 1});
        else if (cur_.line + 1 < buf_.line_count()) buf_.erase(cur_, {cur_.line + 1, 0});
        break;
    case kDeleteBlock:
        if (!needs_edit()) delete_block();
        break;
    case kMoveBlock:
        if (!needs_edit()) copy_block(true);
        break;
    case kCopyBlock:
        if (!needs_edit()) copy_block(false);
        break;
    case kDeleteToEnd:
        if (!needs_edit()) buf_.erase(cursor_in_text(), {cur_.line, buf_.line_length(cur_.line)});
        break;
    case kDeleteToStart:
        if (needs_edit()) break;
        buf_.erase({cur_.line, 0}, cursor_in_text());
        cur_.column = 0;
        break;
    case kSplitLine:
        if (!needs_edit()) new_line(true);
        break;
    case kControlChar: {
        int next = read_raw_key();
        // Only the low five bits of the key are typed.
        if (edit && next > 0) type_char(next & 31);
        break;
    }
    case kDeleteLine:
        if (needs_edit()) break;
        // A line with one after it goes together with its line end. The last line takes the
        // preceding line end with it and the cursor moves up. An only line is just emptied.
        if (cur_.line + 1 < buf_.line_count()) buf_.erase({cur_.line, 0}, {cur_.line + 1, 0});
        else if (cur_.line > 0) buf_.erase({cur_.line - 1, buf_.line_length(cur_.line - 1)}, {cur_.line, buf_.line_length(cur_.line)}), --cur_.line;
        else buf_.erase({0, 0}, {0, buf_.line_length(0)});
        cur_.column = 0;
        break;
    case kSaveGoOn:
        if (!needs_edit()) save(false);
        break;
    case kFirstAccent:
    case kSecondAccent:
    case kPlainLetter:
    case kOtherCase:
        if (!needs_edit()) convert_at_cursor(317 + (command - kFirstAccent));
        break;
    case kCopyLine:
        if (!needs_edit()) copy_line_text();
        break;
    case kRemoveDiacritics:
        if (needs_edit()) break;
        if (ask_letter(T("Opravdu zbavit diakritiky?")) == 'a') {
            for (int n = 0; n < buf_.line_count(); ++n) {
                std::string l = buf_.line(n);
                for (char& c : l) c = char(base_letter(static_cast<unsigned char>(c)));
                // Only lines that changed are replaced, and each one marks the buffer.
                if (l != buf_.line(n)) buf_.set_line(n, l), buf_.modified = true;
            }
        }
        break;
    case kToKoi:
        if (needs_edit()) break;
        if (ask_letter(T("Opravdu do KOI08?")) == 'a') {
            for (int n = 0; n < buf_.line_count(); ++n) {
                std::string l = convert_text(buf_.line(n), kPageWin1250, internal_page());
                if (l != buf_.line(n)) buf_.set_line(n, l), buf_.modified = true;
            }
        }
        break;
    case kInsertMode: insert_ = !insert_; break;
    case kHalfLeft: half_step(false); break;
    case kHalfRight: half_step(true); break;
    case kExpandMacro:
        if (!needs_edit()) expand_macro();
        break;
    case kCommand80:
        if (!needs_edit()) choose_macro();
        break;
    case kWordLeft: word_left(); break;
    case kWordRight: word_right(); break;
    case kDeleteWordLeft:
        if (!needs_edit()) delete_word_left();
        break;
    case kDeleteWordRight:
        if (!needs_edit()) delete_word_right();
        break;
    case kColumnCorner:
        if (!needs_edit()) column_corner();
        break;
    case kReflow:
        if (!needs_edit()) reflow();
        break;
    case kJoinParagraphs:
        if (!needs_edit()) join_paragraphs();
        break;
    case kBlockEndGo:
        if (block_.present) {
            cur_ = block_.end;
            scroll_to_cursor(true);
        }
        break;
    case kMatch: match(); break;
    case kTab:
        if (edit) {
            // Tab stops come every 8 columns: from column 5 to 8 and from column 8 to 16. In
            // insert mode blanks fill the gap; in overwrite mode the cursor just moves.
            int target = (cur_.column / 8 + 1) * 8;
            if (insert_) insert_at_cursor(std::string(std::size_t(target - cur_.column), ' '));
            else cur_.column = target;
        }
        break;
    default: break;
    }
    return false;
}

}  // namespace tarvo::editor
