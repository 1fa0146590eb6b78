// Drawing the editor, its own key reader with the "Soubor" and "Blok" menus,
// and the questions it asks on its bottom line.
#include "tools/editor/editor_session.h"

namespace tarvo::editor {

// --- screen --------------------------------------------------------------------

void Editor::layout() {
    // When large_ is set, a default-built EditWindow replaces the request's window. Each edge is
    // clamped onto the screen, so the window always keeps at least one row and one column.
    // Example: on 25 rows with top 5 and bottom 12, win_rows_ is 8, the status bar is row 5, the
    // text runs on rows 6–11 (text_rows_ 6) and the help line is row 12.
    int rows = screen_->rows(), columns = screen_->columns();
    const EditWindow w = large_ ? EditWindow{} : request_.window;
    win_top_ = std::clamp(w.top, 0, rows - 1);
    win_left_ = std::clamp(w.left, 0, columns - 1);
    // A negative bottom or right reaches to the screen's last row or column. Otherwise the edge is
    // kept no lower than the top (or left of the left), so the size below is at least 1.
    int bottom = w.bottom < 0 ? rows - 1 : std::clamp(w.bottom, win_top_, rows - 1);
    int right = w.right < 0 ? columns - 1 : std::clamp(w.right, win_left_, columns - 1);
    win_rows_ = bottom - win_top_ + 1;
    win_columns_ = right - win_left_ + 1;
    // Status line on top, help line at the bottom, the text between them.
    text_top_ = win_top_ + (win_rows_ >= 3 ? 1 : 0);
    // A window of one or two rows gives up both bars: the text starts at win_top_ and fills every
    // row, and draw_status and draw_bottom then draw nothing.
    text_rows_ = std::max(1, win_rows_ - (win_rows_ >= 3 ? 2 : 0));
}

// The editor's window on the screen: what it covers comes back when it closes.
bool Editor::open_area() {
    // open_window works in scaled units, so the row and column counts are multiplied by the cell
    // sizes. A nonzero return means the window was opened.
    return screen_->open_window(win_top_ * screen_->cell_height10(), win_left_ * screen_->cell_width10(),
                                win_rows_ * screen_->cell_height10(), win_columns_ * screen_->cell_width10(),
                                kTextAttribute, 0) != 0;
}

// Shift+F9 for a memo: the whole screen, and back to the field's window.
void Editor::toggle_large_window() {
    // The current window is closed before the new one is opened. If the new size cannot be opened,
    // the flag flips back and the old area is reopened so the editor still has a window. The view
    // is then centred, because the number of text rows has changed.
    large_ = !large_;
    screen_->close_window();
    layout();
    if (!open_area()) {
        large_ = !large_;
        layout();
        open_area();
    }
    scroll_to_cursor(true);
}

// Converts the character row and column to the same scaled units that open_area uses.
void Editor::put(int row, int column, int attribute, const std::string& display) {
    screen_->put_text(row * screen_->cell_height10(), column * screen_->cell_width10(), attribute, display);
}

// A byte of the text as a display string: control bytes (1 and 2 would start
// in-line attribute sequences) are shown as their control pictures.
void append_cell(std::string& out, unsigned char c) {
    // A control byte becomes a four-byte sequence: 0x02 and 0xFD, then the picture's code with its
    // low byte first. Example: a tab (9) gives 0x2409, written as 0x09 then 0x24.
    if (c < 32) {
        char32_t picture = 0x2400 + c;
        out += '\x02';
        out += '\xFD';
        out += char(picture & 0xFF);
        out += char(picture >> 8);
        return;
    }
    out += char(c);
}

int Editor::read_raw_key() { return s_.host->wait_key("the editor", false); }

// Each screen row is built as runs of cells that share an attribute, and each run goes out in one
// put call when the attribute changes and again at the row's end. Cells past the text or past a
// line's end are drawn as spaces.
void Editor::draw_pane(int first_row, int rows, int top_line, bool with_cursor) {
    Position bb = block_.begin, be = block_.end;
    for (int r = 0; r < rows; ++r) {
        int n = top_line + r;
        int row = first_row + r;
        std::string segment;
        int segment_attr = kTextAttribute, segment_start = win_left_;
        auto flush = [&](int column) {
            if (!segment.empty()) put(row, segment_start, segment_attr, segment);
            segment.clear();
            segment_start = column;
        };
        for (int c = 0; c < win_columns_; ++c) {
            int column = left_column_ + c;
            bool in_text = n < buf_.line_count();
            unsigned char ch = ' ';
            if (in_text && column < buf_.line_length(n)) ch = static_cast<unsigned char>(buf_.line(n)[std::size_t(column)]);
            int attr = kTextAttribute;
            if (in_text && block_.present) {
                Position p{n, column};
                // In a stream block, cells past a line's end are highlighted on every line before
                // the block's last one, so the line breaks inside the block show. On the last
                // line, only the real characters are highlighted.
                bool inside = block_.column ? (n >= bb.line && n <= be.line && column >= bb.column && column < be.column)
                                            : (p >= bb && p < be && (column < buf_.line_length(n) || n < be.line));
                if (inside) attr = kBlockAttribute;
            }
            // This check comes after the block check, so a match that lies inside a block still
            // shows with the found attribute.
            if (found_ && n == found_->line && column >= found_->column && column < found_->column + found_length_)
                attr = kFoundAttribute;
            if (attr != segment_attr) {
                flush(win_left_ + c);
                segment_attr = attr;
            }
            append_cell(segment, ch);
        }
        flush(win_left_ + win_columns_);
    }
    // Only the upper pane places the cursor. scroll_to_cursor has already kept cur_ within that
    // pane's rows and columns.
    if (with_cursor) {
        int row = first_row + cur_.line - top_line;
        int column = win_left_ + cur_.column - left_column_;
        screen_->set_cursor(row, column);
        screen_->set_cursor_shape(insert_ ? '_' : 0xDB);
    }
}

void Editor::draw_status() {
    // There is a status bar only when the window has at least 3 rows, because only then is
    // text_top_ below win_top_.
    if (text_top_ == win_top_) return;
    char place[40];
    std::snprintf(place, sizeof place, "S:%5d R:%7d", cur_.column + 1, cur_.line + 1);
    std::string line = place;
    line += insert_ ? " Insert " : "        ";
    // Typing mode 0 shows a space, 1 shows '|' and any other value shows '!'.
    line += typing_mode_ == 0 ? ' ' : typing_mode_ == 1 ? '|' : '!';
    std::string mode = !request_.title.empty()       ? request_.title
                       : request_.mode == EditMode::view ? T(" Prohlížení ")
                                                         : T(" Oprava ");
    line += mode;
    if (!dos_name_.empty()) line += " " + T(dos_name_);
    if (buf_.modified) line += " *";
    if (split_) line += " [2]";
    // The line is padded and then cut to the window's width, so the bar always covers the whole
    // row. Each byte goes through append_cell, so a control byte in a name shows as its picture.
    if (int(line.size()) < win_columns_) line.append(std::size_t(win_columns_) - line.size(), ' ');
    std::string shown;
    for (char c : line.substr(0, std::size_t(win_columns_))) append_cell(shown, static_cast<unsigned char>(c));
    put(win_top_, win_left_, kBarAttribute, shown);
}

void Editor::draw_bottom(const std::string& text, int attribute) {
    // The help line and the questions use the window's last row, which exists only from 3 rows up.
    if (win_rows_ < 3) return;
    std::string line = text;
    if (int(line.size()) < win_columns_) line.append(std::size_t(win_columns_) - line.size(), ' ');
    std::string shown;
    for (char c : line.substr(0, std::size_t(win_columns_))) append_cell(shown, static_cast<unsigned char>(c));
    put(win_top_ + win_rows_ - 1, win_left_, attribute, shown);
}

void Editor::draw() {
    // Scrolling comes first so that top_line_ and left_column_ are valid for this frame.
    // begin_update and end_update bracket every put of the frame.
    scroll_to_cursor();
    screen_->begin_update();
    if (split_) {
        // With 23 text rows, the upper pane (with the cursor) gets 11 rows and the lower pane,
        // drawn from second_top_, gets 12.
        int upper = text_rows_ / 2;
        draw_pane(text_top_, upper, top_line_, true);
        draw_pane(text_top_ + upper, text_rows_ - upper, second_top_, false);
    } else {
        draw_pane(text_top_, text_rows_, top_line_, true);
    }
    draw_status();
    std::string help;
    // The help text is chosen by priority: memo, then a marked block, then unsaved changes, then
    // the plain keys.
    if (request_.mode == EditMode::memo)
        help = T("Editace memo Alt-S(ulož+konec) Esc-(neulož) Shift-F9(velké okno) F1 help");
    else if (block_.present)
        help = T("Bloky: Alt B-zač K-kon C-kop V-přem R-čti soub W-piš soub Y-smaž H-zruš");
    else if (buf_.modified)
        help = T("Alt-X(zruš/změň)-S(ulož/konec)-P(proveď)-Z(proveď vše) F1(help)");
    else
        help = T("Esc-konec, pgup, pgdw, ^pgup, ^pgdw, home, end, Alt D-hledej Alt L-hledej znovu");
    draw_bottom(help);
    screen_->end_update();
}

void Editor::scroll_to_cursor(bool centre) {
    // The line is clamped to the existing lines, but the column only to 0..kMaxColumn, so the
    // cursor can stay past a line's end.
    cur_.line = std::clamp(cur_.line, 0, buf_.line_count() - 1);
    cur_.column = std::clamp(cur_.column, 0, kMaxColumn);
    // In a split view, only the upper pane's rows count.
    int rows = split_ ? std::max(1, text_rows_ / 2) : text_rows_;
    if (centre) top_line_ = std::max(0, cur_.line - rows / 2);
    if (cur_.line < top_line_) top_line_ = cur_.line;
    if (cur_.line >= top_line_ + rows) top_line_ = cur_.line - rows + 1;
    if (cur_.column < left_column_) left_column_ = cur_.column;
    if (cur_.column >= left_column_ + win_columns_) left_column_ = cur_.column - win_columns_ + 1;
}

// --- keys and questions -----------------------------------------------------------

// The editor's own reader: the "Soubor" menu on Ctrl+S, the "Blok" menu on
// Ctrl+B while a block is marked.
int Editor::read_key() {
    int key = read_raw_key();
    return menu_key(key);
}

// Ctrl+S opens the "Soubor" menu, and Ctrl+B opens "Blok" while a block is marked. The chosen item
// comes back as the key code at the same index in answers, which the caller handles as if that key
// had been typed.
int Editor::menu_key(int key) {
    PopupMenu menu;
    menu.top = win_top_ + 1;
    menu.left = win_left_ + 1;
    std::vector<int> answers;
    if (key == kFileMenuKey) {
        menu.title = T("Soubor");
        menu.items = {T("X  Zruš/Změň~Esc - Konec"), T("R  Čti soubor~Esc - Konec"), T("S  Ulož/Konec~Esc - Konec"),
                      T("N  Ulož/Nešifrovaně~Esc - Konec"), T("P  Proveď~Esc - Konec"),
                      T("Z  Proveď celé~Esc - Konec"), T("F3 Druhé okno~Esc - Konec"), T("V  Vlož~Esc - Konec")};
        // answers runs parallel to items: it must keep the same count and order, or an item will
        // give another item's key.
        answers = {301, 275, 287, 305, 281, 300, 362, 22};
    } else if (key == kBlockMenuKey && block_.present) {
        menu.title = T("Blok");
        if (editing()) {
            menu.items = {T("H Zrušit"), T("C Kopírovat"), T("V Přemístit"), T("Y Vymazat"), T("W Zapsat"),
                          T("K Ukončit"), T("T Tisknout"), T("X Vyjmout"), T("O Okopírovat")};
            answers = {291, 302, 303, 277, 273, 293, 276, 24, 15};
        } else {
            menu.items = {T("H Zrušit"), T("K Ukončit"), T("T Tisknout"), T("O Okopírovat")};
            answers = {291, 293, 276, 15};
        }
    } else {
        // Ctrl+B with no block is swallowed (0). Every other key passes through unchanged.
        return key == kBlockMenuKey ? 0 : key;
    }
    menu.return_keys = true;  // letters come back and choose the item they begin
    // The menu reopens until an item, a letter that begins an item, or a zero key decides the
    // answer. Letters are matched case-insensitively against each item's first byte.
    for (;;) {
        ChooseResult r = popup_menu(s_, menu);
        if (r.item >= 1 && r.item <= int(answers.size())) return answers[std::size_t(r.item - 1)];
        if (r.item == 0 && r.key == 0) return 0;  // Esc: nothing
        // A letter chooses the item that begins with it.
        if (r.key > 0 && r.key < 256) {
            for (std::size_t i = 0; i < menu.items.size(); ++i)
                if (std::toupper(r.key) == std::toupper(static_cast<unsigned char>(menu.items[i][0])))
                    return answers[i];
        }
        // A key that chose nothing reopens the menu.
        if (r.key == 0) return 0;
    }
}

void Editor::beep() { s_.host->beep(); }

// The note stays on the bottom line until a key arrives. That key is read and dropped, so it does
// not reach the text.
void Editor::show_note(const std::string& text) {
    draw_bottom(text);
    beep();
    read_raw_key();
}

// The question is shown on the window's last row, with the field just to the right of the label.
// The list is read and added to only when a working directory is set. Esc (27) or -1 gives
// nullopt, and Enter (13 or 10) gives the text.
std::optional<std::string> Editor::ask(const std::string& label, int list, const std::string& initial) {
    std::string mru = working_file(s_.part<MessageSettings>(), kMruFileName);
    bool keep_mru = !s_.part<MessageSettings>().working_directory.empty();
    std::vector<MruEntry> entries = keep_mru ? mru_read(mru, list) : std::vector<MruEntry>{};
    int row = win_top_ + win_rows_ - 1;
    // The field gets the columns left after the label and one space, and at least 1. With 80
    // columns and a 10-byte label, that is 69.
    int width = std::max(1, win_columns_ - int(label.size()) - 1);
    std::string text = initial;
    int recalled = -1;
    for (;;) {
        draw_bottom(label);
        FieldOptions options;
        options.width = std::max(width, 1);
        FieldPlace place{row, win_left_ + int(label.size()) + 1, kBarAttribute};
        EditedField f = edit_field(s_, place, text, options);
        if (f.key == -1 || f.key == 27) return std::nullopt;
        if (f.key == 328 || f.key == 336) {  // Up and Down walk through the list's entries
            if (entries.empty()) continue;
            // recalled starts at -1, so the first Up shows entry 0. Up and Down step through the
            // entries in the order mru_read gave them, and both stop at the list's ends.
            recalled = std::clamp(recalled + (f.key == 328 ? 1 : -1), 0, int(entries.size()) - 1);
            text = entries[std::size_t(recalled)].text;
            continue;
        }
        if (f.key == 13 || f.key == 10) {
            if (keep_mru && !f.text.empty()) mru_add(mru, list, f.text, 0);
            return f.text;
        }
        // Any other key that ends the field keeps what was typed and reopens the field on it.
        text = f.text;
    }
}

int Editor::ask_letter(const std::string& question) {
    if (!question.empty()) draw_bottom(question + " ");
    int key = read_raw_key();
    // Byte keys (1–255) are lowered so that callers can compare them with lower-case letters.
    // Extended and negative codes come back unchanged.
    return key > 0 && key < 256 ? std::tolower(key) : key;
}

}  // namespace tarvo::editor
