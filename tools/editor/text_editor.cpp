#include "tools/editor/text_editor.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "host/input/clipboard_slots.h"
#include "host/input/edit_field.h"
#include "host/input/history_buffer.h"
#include "host/input/mru_lists.h"
#include "host/menus/popup_menu.h"
#include "host/menus/selection_engine.h"
#include "host/messages/message_line.h"
#include "host/messages/messages.h"
#include "host/port/end_of_run.h"
#include "host/port/host_port.h"
#include "host/runtime/help_request.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "host/startup/function_keys.h"
#include "platform/codepages/code_page.h"
#include "platform/files/atomic_file.h"
#include "platform/files/path_mapper.h"
#include "tools/editor/edit_buffer.h"
#include "tools/editor/editor_keys.h"
#include "tools/editor/editor_state.h"
#include "tools/editor/text_file.h"
#include "tools/editor/text_macros.h"
#include "tools/editor/text_search.h"

namespace tarvo::editor {

namespace {

// Texts of the editor, written here in UTF-8 and shown in the internal page.
std::string T(std::string_view utf8) { return from_utf8(utf8); }

constexpr int kTextAttribute = 0x07, kBarAttribute = 0x70, kBlockAttribute = 0x70, kFoundAttribute = 0x1E;
constexpr int kMaxColumn = 4096;
constexpr std::size_t kSearchFromBlock = 30;

bool is_movement(int command) { return command >= kLeft && command <= kTextEnd; }

struct Block {
    bool present = false;
    bool column = false;
    Position begin, end;  // stream: [begin, end); column: the corners, inclusive of begin, exclusive of end
};

class Editor {
public:
    Editor(Session& session, const EditRequest& request) : s_(session), request_(request) {}

    int run(EditEnd* end);

private:
    // --- start and end ---------------------------------------------------
    bool load();
    void finish(int command, long result, EditEnd* end);
    void loop(EditEnd* end);

    // --- screen ------------------------------------------------------------
    void layout();
    bool open_area();
    void toggle_large_window();
    void draw();
    void draw_pane(int first_row, int rows, int top_line, bool with_cursor);
    void draw_status();
    void draw_bottom(const std::string& text, int attribute = kBarAttribute);
    void scroll_to_cursor(bool centre = false);
    void put(int row, int column, int attribute, const std::string& display);

    // --- keys and questions ----------------------------------------------
    int read_key();
    int read_raw_key();
    int menu_key(int key);
    std::optional<std::string> ask(const std::string& label, int list, const std::string& initial = {});
    int ask_letter(const std::string& question);
    void beep();
    void show_note(const std::string& text);

    // --- commands ----------------------------------------------------------
    // Returns true when the command ends the editor.
    bool execute(int command, int key, EditEnd* end);
    void type_char(int ch);
    void new_line(bool split_only);
    void move(int command);
    void word_left();
    void word_right();
    void half_step(bool right);
    void delete_word_left();
    void delete_word_right();
    void copy_line_text();
    void convert_at_cursor(int operation);
    void undo();
    void go_to_line();
    bool find(bool ask_text, bool folded, bool forwards, bool from_start);
    void replace();
    void mark_lines();
    void mark_word(bool right);
    void column_corner();
    void shifted_move(int command);
    void match();
    void reflow();
    void join_paragraphs();
    void expand_macro();
    void choose_macro();
    void open_named_file();

    // blocks
    bool block_ready() const { return block_.present; }
    std::string block_text() const;
    void copy_block(bool move);
    void delete_block();
    void write_block(bool append);
    void read_file_in();
    void block_to_clipboard(bool cut);
    void paste(const std::string& clip);
    void set_stream_block(Position a, Position b);

    // saving
    bool save(bool ask_name);
    bool write_file(const std::string& linux_path);

    Position cursor_in_text() const { return buf_.clamp(cur_); }
    long offset(Position p) const { return buf_.offset(p, form_.crlf ? 2 : 1); }
    void insert_at_cursor(const std::string& text);
    void pad_to_cursor() {
        if (cur_.column > buf_.line_length(cur_.line)) buf_.pad(cur_.line, cur_.column);
    }
    bool editing() const { return request_.mode != EditMode::view; }

    Session& s_;
    const EditRequest& request_;
    TextScreen* screen_ = nullptr;
    std::array<int, kCommandCount> keys_{};
    EditBuffer buf_;
    FileForm form_;
    std::string dos_name_, path_;
    bool saved_ = false;

    Position cur_;
    int top_line_ = 0, left_column_ = 0;
    int win_top_ = 0, win_left_ = 0, win_rows_ = 25, win_columns_ = 80;
    int text_top_ = 1, text_rows_ = 23;
    bool insert_ = true;
    int typing_mode_ = 0;
    Block block_;
    Position column_first_;
    bool column_pending_ = false;
    std::optional<Position> shift_anchor_;
    int last_command_ = -1;
    int half_step_ = 0;
    std::array<std::optional<Position>, 6> bookmarks_;
    std::string search_, replacement_;
    bool search_folded_ = true, have_search_ = false;
    bool split_ = false;
    int second_top_ = 0;
    bool large_ = false;  // a memo shown on the whole screen
    std::optional<Position> found_;
    int found_length_ = 0;
};

// --- start and end -----------------------------------------------------------

bool Editor::load() {
    if (request_.text) {
        std::string text = *request_.text;
        form_.crlf = text.find("\r\n") != std::string::npos;
        std::string plain;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain.push_back(text[i]);
        buf_.set_text(plain);
        return true;
    }
    dos_name_ = request_.file;
    path_ = files::path_mapper().to_linux(dos_name_);
    if (path_.empty()) path_ = dos_name_;
    struct stat st;
    if (::stat(path_.c_str(), &st) != 0) {
        if (request_.mode == EditMode::view) return false;
        draw_bottom(T(dos_name_) + ": " + T("Založit [a/n]") + " ");
        if (ask_letter("") != 'a') return false;
        form_.crlf = false;
        buf_.set_text("");
        return true;
    }
    std::string bytes;
    if (!S_ISREG(st.st_mode) || !read_whole_file(path_, &bytes)) return false;
    buf_.set_text(decode_file_text(bytes, &form_));
    return true;
}

void Editor::finish(int command, long result, EditEnd* end) {
    if (!end) return;
    end->command = command;
    end->result = result;
    end->length = buf_.length(form_.crlf ? 2 : 1);
    end->cursor = offset(cursor_in_text());
    end->depth = request_.depth;
    end->block_begin = block_.present ? offset(block_.begin) : -1;
    end->block_end = block_.present ? offset(block_.end) : -1;
    end->modified = buf_.modified;
    end->saved = saved_;
    end->file = path_;
}

int Editor::run(EditEnd* end) {
    screen_ = s_.screen;
    if (!screen_ || !s_.host) return -1;
    auto* tables = s_.find_part<FunctionKeyTables>();
    keys_ = editor_keys(tables ? tables->editor : std::vector<int>{});
    layout();
    if (!open_area()) return -1;
    struct Restore {
        Session& s;
        TextScreen* screen;
        bool nested;               // a file opened from the text: the outer editor goes on
        bool keep_screen = false;  // the run ends here: what the editor shows stays for the last look
        ~Restore() {
            if (!keep_screen) screen->close_window();
            if (nested) return;
            s.host->set_in_editor(false);
            s.host->set_active_tool(0);
        }
    } restore{s_, screen_, request_.depth > 0};
    s_.host->set_in_editor(true);
    s_.host->set_active_tool(99);
    if (!load()) return -1;

    std::string mru = working_file(s_.part<MessageSettings>(), kMruFileName);
    if (request_.start_line > 0) {
        cur_ = buf_.clamp({request_.start_line - 1, 0});
    } else if (request_.start_offset >= 0) {
        cur_ = buf_.position_at(request_.start_offset, form_.crlf ? 2 : 1);
    } else if (!request_.text && !s_.part<MessageSettings>().working_directory.empty()) {
        if (auto e = mru_find(mru, kMruFiles, dos_name_)) cur_ = buf_.position_at(e->value, form_.crlf ? 2 : 1);
    }
    scroll_to_cursor(true);
    try {
        loop(end);
    } catch (const EndOfRun&) {
        restore.keep_screen = true;
        throw;
    }
    if (!request_.text && !path_.empty() && !s_.part<MessageSettings>().working_directory.empty())
        mru_add(mru, kMruFiles, dos_name_, std::int32_t(offset(cursor_in_text())));
    return 0;
}

void Editor::loop(EditEnd* end) {
    for (;;) {
        draw();
        int key = read_key();
        if (key == 0) continue;
        int command = command_of_key(keys_, key);
        if (key == kLargeWindowKey && request_.mode == EditMode::memo) {
            toggle_large_window();
            continue;
        }
        if (key == kWheelUp || key == kWheelDown) {
            // The wheel scrolls the text by three lines; the cursor stays in view.
            int lines = key == kWheelUp ? -3 : 3;
            top_line_ = std::clamp(top_line_ + lines, 0, std::max(0, buf_.line_count() - 1));
            cur_.line = std::clamp(cur_.line, top_line_, std::min(buf_.line_count() - 1, top_line_ + text_rows_ - 1));
            continue;
        }
        bool shifted = is_movement(command) && (s_.host->query(HostQuery::key_state) & 3) != 0;
        if (command < 0) {
            if (key == 9) command = kTab;
            else if (key >= 32 && key <= 255) {
                if (editing()) type_char(key);
                else beep();
                last_command_ = -1;
                found_.reset();
                continue;
            } else {
                continue;
            }
        }
        found_.reset();
        if (shifted) {
            shifted_move(command);
            last_command_ = command;
            continue;
        }
        shift_anchor_.reset();
        if (execute(command, key, end)) break;
        last_command_ = command;
        if (command != kHalfLeft && command != kHalfRight) half_step_ = 0;
    }
}

// --- screen --------------------------------------------------------------------

void Editor::layout() {
    int rows = screen_->rows(), columns = screen_->columns();
    const EditWindow w = large_ ? EditWindow{} : request_.window;
    win_top_ = std::clamp(w.top, 0, rows - 1);
    win_left_ = std::clamp(w.left, 0, columns - 1);
    int bottom = w.bottom < 0 ? rows - 1 : std::clamp(w.bottom, win_top_, rows - 1);
    int right = w.right < 0 ? columns - 1 : std::clamp(w.right, win_left_, columns - 1);
    win_rows_ = bottom - win_top_ + 1;
    win_columns_ = right - win_left_ + 1;
    // Status line on top, help line at the bottom, the text between them.
    text_top_ = win_top_ + (win_rows_ >= 3 ? 1 : 0);
    text_rows_ = std::max(1, win_rows_ - (win_rows_ >= 3 ? 2 : 0));
}

// The editor's window on the screen: what it covers comes back when it closes.
bool Editor::open_area() {
    return screen_->open_window(win_top_ * screen_->cell_height10(), win_left_ * screen_->cell_width10(),
                                win_rows_ * screen_->cell_height10(), win_columns_ * screen_->cell_width10(),
                                kTextAttribute, 0) != 0;
}

// Shift+F9 for a memo: the whole screen, and back to the field's window.
void Editor::toggle_large_window() {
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

void Editor::put(int row, int column, int attribute, const std::string& display) {
    screen_->put_text(row * screen_->cell_height10(), column * screen_->cell_width10(), attribute, display);
}

// A byte of the text as a display string: control bytes (1 and 2 would start
// in-line attribute sequences) are shown as their control pictures.
void append_cell(std::string& out, unsigned char c) {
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
                bool inside = block_.column ? (n >= bb.line && n <= be.line && column >= bb.column && column < be.column)
                                            : (p >= bb && p < be && (column < buf_.line_length(n) || n < be.line));
                if (inside) attr = kBlockAttribute;
            }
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
    if (with_cursor) {
        int row = first_row + cur_.line - top_line;
        int column = win_left_ + cur_.column - left_column_;
        screen_->set_cursor(row, column);
        screen_->set_cursor_shape(insert_ ? '_' : 0xDB);
    }
}

void Editor::draw_status() {
    if (text_top_ == win_top_) return;
    char place[40];
    std::snprintf(place, sizeof place, "S:%5d R:%7d", cur_.column + 1, cur_.line + 1);
    std::string line = place;
    line += insert_ ? " Insert " : "        ";
    line += typing_mode_ == 0 ? ' ' : typing_mode_ == 1 ? '|' : '!';
    std::string mode = !request_.title.empty()       ? request_.title
                       : request_.mode == EditMode::view ? T(" Prohlížení ")
                                                         : T(" Oprava ");
    line += mode;
    if (!dos_name_.empty()) line += " " + T(dos_name_);
    if (buf_.modified) line += " *";
    if (split_) line += " [2]";
    if (int(line.size()) < win_columns_) line.append(std::size_t(win_columns_) - line.size(), ' ');
    std::string shown;
    for (char c : line.substr(0, std::size_t(win_columns_))) append_cell(shown, static_cast<unsigned char>(c));
    put(win_top_, win_left_, kBarAttribute, shown);
}

void Editor::draw_bottom(const std::string& text, int attribute) {
    if (win_rows_ < 3) return;
    std::string line = text;
    if (int(line.size()) < win_columns_) line.append(std::size_t(win_columns_) - line.size(), ' ');
    std::string shown;
    for (char c : line.substr(0, std::size_t(win_columns_))) append_cell(shown, static_cast<unsigned char>(c));
    put(win_top_ + win_rows_ - 1, win_left_, attribute, shown);
}

void Editor::draw() {
    scroll_to_cursor();
    screen_->begin_update();
    if (split_) {
        int upper = text_rows_ / 2;
        draw_pane(text_top_, upper, top_line_, true);
        draw_pane(text_top_ + upper, text_rows_ - upper, second_top_, false);
    } else {
        draw_pane(text_top_, text_rows_, top_line_, true);
    }
    draw_status();
    std::string help;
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
    cur_.line = std::clamp(cur_.line, 0, buf_.line_count() - 1);
    cur_.column = std::clamp(cur_.column, 0, kMaxColumn);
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
        return key == kBlockMenuKey ? 0 : key;
    }
    menu.return_keys = true;  // letters come back and choose the item they begin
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
        if (r.key == 0) return 0;
    }
}

void Editor::beep() { s_.host->beep(); }

void Editor::show_note(const std::string& text) {
    draw_bottom(text);
    beep();
    read_raw_key();
}

std::optional<std::string> Editor::ask(const std::string& label, int list, const std::string& initial) {
    std::string mru = working_file(s_.part<MessageSettings>(), kMruFileName);
    bool keep_mru = !s_.part<MessageSettings>().working_directory.empty();
    std::vector<MruEntry> entries = keep_mru ? mru_read(mru, list) : std::vector<MruEntry>{};
    int row = win_top_ + win_rows_ - 1;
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
            recalled = std::clamp(recalled + (f.key == 328 ? 1 : -1), 0, int(entries.size()) - 1);
            text = entries[std::size_t(recalled)].text;
            continue;
        }
        if (f.key == 13 || f.key == 10) {
            if (keep_mru && !f.text.empty()) mru_add(mru, list, f.text, 0);
            return f.text;
        }
        text = f.text;
    }
}

int Editor::ask_letter(const std::string& question) {
    if (!question.empty()) draw_bottom(question + " ");
    int key = read_raw_key();
    return key > 0 && key < 256 ? std::tolower(key) : key;
}

// --- commands -------------------------------------------------------------------

void Editor::insert_at_cursor(const std::string& text) {
    pad_to_cursor();
    cur_ = buf_.insert(cur_, text);
}

void Editor::type_char(int ch) {
    pad_to_cursor();
    std::string& line = const_cast<std::string&>(buf_.line(cur_.line));
    if (!insert_ && cur_.column < int(line.size())) {
        buf_.erase(cur_, {cur_.line, cur_.column + 1}, false);
    }
    cur_ = buf_.insert(cur_, std::string(1, char(ch)));
    // Typing mode 1 wraps at the window's right edge.
    if (typing_mode_ == 1 && cur_.column >= win_columns_) {
        if (ch == ' ') {
            buf_.erase({cur_.line, cur_.column - 1}, cur_, false);
            cur_.column -= 1;
            new_line(false);
        } else {
            const std::string& l = buf_.line(cur_.line);
            int start = cur_.column;
            while (start > 0 && l[std::size_t(start - 1)] != ' ') --start;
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
    int page = split_ ? std::max(1, text_rows_ / 2) : text_rows_;
    switch (command) {
    case kLeft:
        if (cur_.column > 0) --cur_.column;
        break;
    case kRight:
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
    if (p.column - c < 2 && c > 0) --c;
    buf_.erase({p.line, c}, p);
    cur_ = {p.line, c};
}

void Editor::delete_word_right() {
    pad_to_cursor();
    Position p = cur_;
    const std::string& l = buf_.line(p.line);
    if (p.column >= int(l.size())) {
        if (p.line + 1 < buf_.line_count()) buf_.erase(p, {p.line + 1, 0});
        return;
    }
    int c = p.column;
    while (c < int(l.size()) && is_word_char(static_cast<unsigned char>(l[std::size_t(c)]))) ++c;
    if (c == p.column) c = p.column + 1;
    buf_.erase(p, {p.line, c});
}

void Editor::copy_line_text() {
    int keep = typing_mode_;
    typing_mode_ = 0;
    const std::string line = buf_.line(cur_.line);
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
    int n = std::atoi(answer->c_str());
    if (n < 1) return;
    cur_ = {std::min(n, buf_.line_count()) - 1, 0};
    scroll_to_cursor(true);
}

bool Editor::find(bool ask_text, bool folded, bool forwards, bool from_start) {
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
    Position from = here;
    if (forwards && !ask_text && !from_start) from = buf_.clamp({here.line, here.column + 1});
    if (ask_text && !from_start && forwards) from = here;
    auto hit = find_text(buf_, search_, from, forwards, search_folded_);
    if (!hit) {
        std::string question = forwards ? T("Konec souboru") + "  " + T("Pokračovat od začátku?")
                                        : T("Začátek souboru") + "  " + T("Pokračovat od konce?");
        draw();
        if (ask_letter(question) != 'a') return false;
        hit = find_text(buf_, search_, forwards ? Position{0, 0} : buf_.end(), forwards, search_folded_);
        if (!hit) {
            beep();
            return false;
        }
    }
    cur_ = *hit;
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
        from = cur_;
        if (answer == 'p') break;
    }
}

void Editor::set_stream_block(Position a, Position b) {
    a = buf_.clamp(a);
    b = buf_.clamp(b);
    if (b < a) std::swap(a, b);
    block_ = {a != b, false, a, b};
}

void Editor::mark_lines() {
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
    if (going_on) anchor = (cursor_in_text() == block_.end) ? block_.begin : block_.end;
    if (right) word_right();
    else word_left();
    set_stream_block(anchor, cursor_in_text());
}

void Editor::column_corner() {
    if (block_.present) return;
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
        if (at > block_.begin && at < block_.end) return;
        long a = buf_.offset(at, 1), b = buf_.offset(block_.begin, 1), e = buf_.offset(block_.end, 1);
        buf_.erase(block_.begin, block_.end, false);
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
    std::string path = files::path_mapper().to_linux(*name);
    if (path.empty()) path = *name;
    std::string bytes = encode_file_text(block_text(), {form_.crlf, form_.utf8, false, false});
    if (append) {
        if (!append_to_file(path, bytes)) beep();
        return;
    }
    struct stat st;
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
    std::string text = decode_file_text(bytes, &form);
    pad_to_cursor();
    Position at = cur_;
    Position after = buf_.insert(at, text);
    block_ = {true, false, at, after};
}

void Editor::block_to_clipboard(bool cut) {
    if (!block_.present) return;
    std::string text = block_text();
    std::string crlf;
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
        if (ind < 0 || ind != head_indent || buf_.line(n).empty()) {
            ++n;
            head_indent = indent_of(buf_.line(n));
            continue;
        }
        std::string tail = next.substr(std::size_t(ind));
        Position end_of_line{n, buf_.line_length(n)};
        buf_.erase(end_of_line, {n + 1, ind}, false);
        std::string current = buf_.line(n);
        // A single blank between the joined parts.
        std::size_t keep = current.size() - tail.size();
        buf_.set_line(n, current.substr(0, keep) + " " + tail);
        --last;
    }
    block_ = {};
}

void Editor::expand_macro() {
    const auto& macros = session_macros(s_);
    Position p = cursor_in_text();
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
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) name += ".cmd";
    std::string path = files::path_mapper().to_linux(name);
    struct stat st;
    if (::stat((path.empty() ? name : path).c_str(), &st) != 0) {
        beep();
        return;
    }
    EditRequest nested;
    nested.file = name;
    nested.mode = request_.mode;
    nested.window = request_.window;
    nested.depth = request_.depth + 1;
    EditEnd end;
    if (edit_file(s_, nested, &end) < 0) beep();
}

bool Editor::write_file(const std::string& linux_path) {
    std::string bytes = encode_file_text(buf_.text(), form_);
    std::string error;
    SaveOptions options;
    if (auto* settings = s_.find_part<EditorSettings>(); settings && settings->write) options.write = settings->write;
    switch (save_file_safely(linux_path, bytes, options, &error)) {
    case SaveResult::saved: return true;
    case SaveResult::backup_failed: show_note(message_text(s_, 53)); return false;
    case SaveResult::write_failed:
        show_note(T("Málo místa na disku! Soubor neuložen, původní soubor zůstal beze změny"));
        return false;
    }
    return false;
}

bool Editor::save(bool ask_name) {
    if (request_.text) {
        std::string line_end = form_.crlf ? "\r\n" : "\n";
        *request_.text = buf_.text(line_end);
        saved_ = true;
        buf_.modified = false;
        return true;
    }
    if (ask_name || path_.empty()) {
        for (;;) {
            auto name = ask(T("SOUBOR:"), kMruFiles, dos_name_);
            if (!name || name->empty()) return false;
            std::string path = files::path_mapper().to_linux(*name);
            if (path.empty()) path = *name;
            struct stat st;
            if (path != path_ && ::stat(path.c_str(), &st) == 0) {
                beep();
                if (ask_letter(T("Soubor existuje!") + " " + T("Přepsat [a/n]")) != 'a') continue;
            }
            dos_name_ = *name;
            path_ = path;
            break;
        }
    }
    if (!write_file(path_)) return false;
    saved_ = true;
    buf_.modified = false;
    if (!s_.part<MessageSettings>().working_directory.empty())
        mru_add(working_file(s_.part<MessageSettings>(), kMruFileName), kMruFiles, dos_name_,
                std::int32_t(offset(cursor_in_text())));
    return true;
}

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
        if (digit >= '1' && digit <= '5') bookmarks_[std::size_t(digit - '1')] = cursor_in_text();
        break;
    }
    case kMarkAll: set_stream_block({0, 0}, buf_.end()); break;
    case kBlockBegin:
        block_.begin = cursor_in_text();
        block_.column = false;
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
    case kPrintBlock:
        if (block_.present) beep();
        break;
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
        s_.part<HistoryBuffer>().append("@" + dos_name_);
        finish(command, 0, end);
        return true;
    case kSaveRun:
    case kSave:
    case kSavePlain: {
        bool was_modified = buf_.modified;
        struct stat st;
        bool new_file = !request_.text && (path_.empty() || ::stat(path_.c_str(), &st) != 0);
        if (edit && (buf_.modified || new_file) && !save(false)) break;
        if (command == kSaveRun) s_.part<HistoryBuffer>().append("@" + dos_name_);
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
        path_ = files::path_mapper().to_linux(*name);
        if (path_.empty()) path_ = *name;
        struct stat st;
        if (::stat(path_.c_str(), &st) == 0) {
            beep();
            if (ask_letter(T("Soubor existuje!") + " " + T("Přepsat [a/n]")) != 'a') {
                dos_name_ = old_dos;
                path_ = old_path;
                break;
            }
        }
        buf_.modified = true;
        break;
    }
    case kUndo:
        if (!needs_edit()) undo();
        break;
    case kInsertHistory:
        if (!needs_edit()) paste(s_.part<HistoryBuffer>().text());
        break;
    case kBackspace:
        if (needs_edit()) break;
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
        if (!edit) {
            if (cur_.line + 1 < buf_.line_count()) cur_ = {cur_.line + 1, 0};
            break;
        }
        new_line(false);
        break;
    case kDelete:
        if (needs_edit()) break;
        pad_to_cursor();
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
        if (edit && next > 0) type_char(next & 31);
        break;
    }
    case kDeleteLine:
        if (needs_edit()) break;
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
        if (edit && key == 9) {
            int target = (cur_.column / 8 + 1) * 8;
            if (insert_) insert_at_cursor(std::string(std::size_t(target - cur_.column), ' '));
            else cur_.column = target;
        }
        break;
    default: break;
    }
    (void)key;
    return false;
}

}  // namespace

const std::vector<TextMacro>& session_macros(Session& session) {
    auto& settings = session.part<EditorSettings>();
    if (!settings.macros_loaded) {
        settings.macros_loaded = true;
        auto& messages = session.part<MessageSettings>();
        std::string path = messages.find_procedure_file ? messages.find_procedure_file(kMacroFileName)
                                                        : working_file(messages, kMacroFileName);
        std::string bytes;
        if (!path.empty() && read_whole_file(path, &bytes)) {
            MacroFile file = parse_macros(bytes);
            if (file.damaged && session.screen) show_message(session, message_text(session, kMessageDamagedMacros));
            settings.macros = std::move(file.macros);
        }
    }
    return settings.macros;
}

int edit_file(Session& session, const EditRequest& request, EditEnd* end) {
    Editor editor(session, request);
    return editor.run(end);
}

}  // namespace tarvo::editor
