/*
 * Shows one topic of a help file in a framed text window and runs its key loop; compiled HTML help
 * is handed to an outside viewer instead. show_help finds the file, reads it whole into a HelpFile
 * and gives it to a Viewer, which opens the topic window and then loops on keys until Esc or a
 * stop. The Viewer keeps the topic's shown lines, the first shown line (top_) and the cursor row
 * relative to it, plus one place to go back to. After each redraw, the topic, top and cursor are
 * copied into the session's HelpViewerState, so topic -1 reopens the help where it was left.
 */
#include "tools/help/help_viewer.h"

#include "platform/codepages/code_page.h"
#include "platform/files/path_mapper.h"
#include "host/input/edit_field.h"
#include "host/input/mru_lists.h"
#include "host/menus/menu_stack.h"
#include "host/menus/selection_engine.h"
#include "host/messages/message_line.h"
#include "host/messages/messages.h"
#include "host/messages/tarvo_error.h"
#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "tools/help/chm_viewer.h"
#include "tools/help/help_bookmarks.h"
#include "tools/help/help_file.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace tarvo::help {
namespace {

constexpr int kEnter = 13, kBackspace = 8, kEsc = 27, kCtrlC = 3, kCtrlK = 11, kStop = 511;
constexpr int kMouseLeft = 423;  // a press; the place is the host's last mouse event
constexpr int kUp = 328, kDown = 336, kPageUp = 329, kPageDown = 337, kCtrlPageUp = 388, kCtrlPageDown = 374;
constexpr int kAltD = 288, kAltF = 289, kAltP = 281, kAltL = 294, kAltM = 306;
constexpr int kNormal = 0x70, kReference = 0x71, kCursorRow = 0x1F, kTitle = 0x1F, kNotice = 0x4F;
// Largest window height in rows, frame included, for help other than the language help.
constexpr int kWindowLimit = 25;
constexpr int kBookmarkNameLimit = 80;

constexpr const char* kNoTopic = "Kapitola v helpu neexistuje";
constexpr const char* kNoHelp = "Nápověda neexistuje";
constexpr const char* kTooNarrowCaption = "Chyba";
constexpr const char* kTooNarrow = "Nápovědu nelze zobrazit kvůli šířce";
constexpr const char* kPlaceName = "Název místa";
constexpr const char* kNotFound = "Text nebyl nalezen";
constexpr const char* kTitleText = " Nápověda ";

// Only a dot after the last slash or backslash counts, so a dot in a directory name does not make
// "dir.x/help" look as if it had an extension.
bool has_extension(std::string_view name) {
    auto slash = name.find_last_of("/\\");
    return name.find('.', slash == std::string_view::npos ? 0 : slash + 1) != std::string_view::npos;
}

// Only ASCII letters are changed; other bytes are copied as they are.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The part after the last "/", "\" or ":", lower-cased, so "C:\DOC\DOK590.XHL" and "dok590.xhl"
// compare equal.
std::string base_name(std::string_view name) {
    auto slash = name.find_last_of("/\\:");
    return lower(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// An empty path, a missing path and a directory all give false.
bool is_file(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Letters compared without regard to case.
std::string folded(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(char_class(static_cast<unsigned char>(c), kToUpperQvwx));
    return out;
}

// A position in the help: a topic number, its first shown line, and the cursor row counted from
// that line.
struct Place {
    std::int64_t topic = 0;
    int top = 0, cursor = 0;
};

// Holds the open window as menu_ (0 while none is open) and its inner area in area_. Only one
// previous place is kept in back_, so references lead back just one level.
class Viewer {
public:
    Viewer(Session& session, HelpFile file, bool language_help)
        : s_(session), file_(std::move(file)), language_(language_help) {}
    // When an error or the end of the run unwinds through the viewer, the
    // command's clean-up closes its window (and the screen shows it until then).
    ~Viewer() {
        if (std::uncaught_exceptions() == 0) close_window();
    }

    // False (with the message) when the topic has no entry.
    bool open(std::int64_t topic, int top = 0, int cursor = 0);
    void run();
    Place place() const { return {topic_, top_, cursor_}; }

private:
    void draw();
    void draw_title(const std::string& text, int attribute);
    // A notice in the title bar until the next key (the message line lies under the window).
    void notice(const char* utf8);
    void close_window();
    void move_cursor(int line);
    void follow(int line);
    // The cursor rests only on lines that show something.
    bool blank(int line) const;
    int text_line_from(int line, int step) const;
    void settle_cursor();
    int line_count() const { return static_cast<int>(lines_.size()); }
    void memory_prompt(bool from_current);
    void search(std::int64_t topic, int line);
    void set_bookmark();
    std::string mru_path() const { return working_file(s_.part<MessageSettings>(), kMruFileName); }

    Session& s_;
    HelpFile file_;
    bool language_;
    std::int64_t topic_ = 0;
    std::vector<HelpLine> lines_;
    int top_ = 0, cursor_ = 0, rows_ = 1, menu_ = 0;
    bool notice_shown_ = false;
    MenuArea area_;
    std::optional<Place> back_;
};

// The window is reused while it is open and the row count stays the same; otherwise it is closed
// and opened again at the new size.
bool Viewer::open(std::int64_t topic, int top, int cursor) {
    auto text = file_.topic(topic);
    if (!text) {
        if (menu_) notice(kNoTopic);
        else show_message(s_, from_utf8(kNoTopic));
        return false;
    }
    std::vector<HelpLine> lines;
    for (const std::string& l : *text) lines.push_back(shown_line(l));
    const int screen_rows = s_.screen ? s_.screen->rows() : 25, screen_columns = s_.screen ? s_.screen->columns() : 80;
    const int width = s_.part<HelpViewerState>().width;
    // The language help gets at most half the screen. For example, on a 25-row screen a 40-line
    // topic gets min(25,25)-2 = 23 text rows, while the language help gets 12-2 = 10.
    int limit = language_ ? screen_rows / 2 : kWindowLimit;
    limit = std::min(limit, screen_rows);
    int rows = std::clamp(static_cast<int>(lines.size()), 1, std::max(limit - 2, 1));
    if (menu_ == 0 || rows != rows_) {
        close_window();
        MenuWindowRequest window;
        window.height = rows;
        window.width = width;
        // The window is centred, and the frame's two rows and columns are counted in; for 23 rows
        // on 25 screen rows this gives top (25-23-2)/2 = 0.
        window.top = std::max((screen_rows - rows - 2) / 2, 0);
        window.left = std::max((screen_columns - width - 2) / 2, 0);
        window.title = from_utf8(kTitleText);
        window.colour = kNormal;
        window.title_colour = kTitle;
        menu_ = open_menu(s_, window, &area_);
    }
    rows_ = rows;
    lines_ = std::move(lines);
    topic_ = topic;
    // top_ cannot go past the last full page, and the cursor must stay on a shown row.
    top_ = std::clamp(top, 0, std::max(line_count() - rows_, 0));
    cursor_ = std::clamp(cursor, 0, std::min(rows_, line_count()) - 1);
    return true;
}

void Viewer::close_window() {
    if (menu_) close_menus(s_, 0, menu_);
    menu_ = 0;
}

void Viewer::draw_title(const std::string& text, int attribute) {
    TextScreen* screen = s_.screen;
    if (!screen || !menu_) return;
    // The text is centred in a bar as wide as the window's inner area, then drawn on the frame's
    // top row (area_.top - 1). Screen positions are a row or column times the cell size the screen
    // reports.
    std::string bar(static_cast<std::size_t>(area_.width), ' ');
    std::size_t at = bar.size() > text.size() ? (bar.size() - text.size()) / 2 : 0;
    bar.replace(at, std::min(text.size(), bar.size() - at), text.substr(0, bar.size() - at));
    screen->put_text((area_.top - 1) * screen->cell_height10(), area_.left * screen->cell_width10(), attribute, bar);
}

void Viewer::notice(const char* utf8) {
    draw_title(from_utf8(utf8), kNotice);
    notice_shown_ = true;
}

bool Viewer::blank(int line) const {
    if (line < 0 || line >= line_count()) return true;
    const std::string& text = lines_[static_cast<std::size_t>(line)].text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The marker byte and the two bytes after it are skipped (i += 2 here plus the loop's
        // ++i).
        if (c == 0x01) i += 2;  // an attribute change shows nothing
        else if (c > ' ') return false;
    }
    return true;
}

// The first line from `line` on in the direction of `step` that shows
// something; -1 when there is none.
int Viewer::text_line_from(int line, int step) const {
    for (; line >= 0 && line < line_count(); line += step)
        if (!blank(line)) return line;
    return -1;
}

// A cursor on a blank line moves to the nearest line of the page with text.
void Viewer::settle_cursor() {
    const int line = top_ + cursor_;
    if (!blank(line)) return;
    const int last = std::min(top_ + rows_, line_count()) - 1;
    int below = text_line_from(line, 1), above = text_line_from(line, -1);
    if (below > last) below = -1;
    if (above < top_) above = -1;
    if (below >= 0 && (above < 0 || below - line <= line - above)) cursor_ = below - top_;
    else if (above >= 0) cursor_ = above - top_;
}

void Viewer::draw() {
    TextScreen* screen = s_.screen;
    if (!screen) return;
    // The cursor is settled before drawing, so keys that only move top_ (PageUp, Ctrl+PageUp)
    // never leave it on a blank line.
    settle_cursor();
    const int ch = screen->cell_height10(), cw = screen->cell_width10();
    screen->begin_update();
    for (int row = 0; row < rows_; ++row) {
        int n = top_ + row;
        std::string text = n < line_count() ? lines_[static_cast<std::size_t>(n)].text : std::string();
        bool reference = n < line_count() && lines_[static_cast<std::size_t>(n)].reference != 0;
        // Each row is padded to the full width, so text left over from a longer previous line is
        // overwritten.
        text.resize(static_cast<std::size_t>(area_.width), ' ');
        screen->put_text((area_.top + row) * ch, area_.left * cw,
                         row == cursor_ ? kCursorRow : reference ? kReference : kNormal, text);
    }
    screen->set_cursor(area_.top + cursor_, area_.left);
    screen->end_update();
}

// Shows `line` of the topic at the cursor, paging as little as needed.
void Viewer::move_cursor(int line) {
    line = std::clamp(line, 0, std::max(line_count() - 1, 0));
    if (line < top_) top_ = line;
    if (line >= top_ + rows_) top_ = line - rows_ + 1;
    cursor_ = line - top_;
}

// Looks from `line` of `topic` (topic at least 1) to the end of the file; later topics are
// searched from their first line. Text is compared as shown, with case folded on both sides. A
// missing topic number is skipped. An empty search text does nothing.
void Viewer::search(std::int64_t topic, int line) {
    auto& state = s_.part<HelpViewerState>();
    if (state.last_search.empty()) return;
    const std::string wanted = folded(state.last_search);
    const std::int64_t last = file_.last_topic();
    for (std::int64_t t = std::max<std::int64_t>(topic, 1); t <= last; ++t, line = 0) {
        auto text = file_.topic(t);
        if (!text) continue;
        for (int n = std::max(line, 0); n < static_cast<int>(text->size()); ++n) {
            if (folded(shown_line((*text)[static_cast<std::size_t>(n)]).text).find(wanted) == std::string::npos) continue;
            // The topic is reopened only when the hit lies in another one, so a hit in the current
            // topic keeps the window.
            if (t != topic_) open(t);
            move_cursor(n);
            return;
        }
    }
    notice(kNotFound);
}

// The prompt over list 4 ("PAMĚŤ"): a typed text is searched for, a chosen
// bookmark is opened. Down from the field goes into the bookmarks. The
// prompt's window closes before the answer is acted on.
void Viewer::memory_prompt(bool from_current) {
    auto& state = s_.part<HelpViewerState>();
    std::vector<Bookmark> marks = read_bookmarks(mru_path());
    // At most ten bookmarks are listed, in the rows under the one-row input field.
    const int shown = std::min(static_cast<int>(marks.size()), 10);
    std::optional<std::string> typed;
    const Bookmark* chosen = nullptr;
    {
        MenuWindowRequest window;
        window.height = 1 + shown;
        window.width = state.width;
        window.top = std::max(area_.top, 1);
        window.left = std::max(area_.left - 1, 0);
        window.title = mru_title(kMruBookmarks);
        window.colour = kNormal;
        window.title_colour = kTitle;
        MenuArea area;
        int menu = open_menu(s_, window, &area);
        // Closes the prompt window on every return path, but not while an exception unwinds, just
        // as the viewer's destructor does.
        struct Closer {
            Session& s;
            int menu;
            ~Closer() {
                if (std::uncaught_exceptions() == 0) close_menus(s, 0, menu);
            }
        } closer{s_, menu};
        if (s_.screen)
            for (int i = 0; i < shown; ++i) {
                std::string name = marks[static_cast<std::size_t>(i)].name;
                name.resize(static_cast<std::size_t>(area.width), ' ');
                s_.screen->put_text((area.top + 1 + i) * s_.screen->cell_height10(),
                                    area.left * s_.screen->cell_width10(), kNormal, name);
            }
        std::string text;
        // Keys other than Enter, cancel and Down return to the field with the text typed so far.
        while (!typed && !chosen) {
            FieldOptions options;
            options.width = area.width;
            EditedField field = edit_field(s_, {area.top, area.left, kCursorRow}, text, options);
            text = field.text;
            if (field.key == kFieldCancel) return;
            if (field.key == kEnter) {
                // A field of only blanks becomes empty here (npos + 1 is 0) and ends the prompt.
                text.erase(text.find_last_not_of(' ') + 1);
                if (text.empty()) return;
                typed = text;
                break;
            }
            if (field.key != kDown || shown == 0) continue;
            ChooseRequest request;
            request.top = area.top + 1;
            request.left = area.left;
            request.width = area.width;
            request.height = shown;
            request.colours.normal = kNormal;
            request.colours.highlighted = kCursorRow;
            request.help = [](int) {};  // F1 inside the help: nothing more to show
            request.items = [&marks, shown](int n, bool) -> std::optional<std::string> {
                if (n < 1 || n > shown) return std::nullopt;
                return marks[static_cast<std::size_t>(n - 1)].name;
            };
            ChooseResult r = choose(s_, request);
            if (r.item > 0) chosen = &marks[static_cast<std::size_t>(r.item - 1)];  // Esc: back to the field
        }
    }
    // Alt+P searches on from the line after the cursor; Alt+D and Alt+F search the whole file from
    // topic 1.
    if (typed) {
        state.last_search = *typed;
        if (from_current) search(topic_, top_ + cursor_ + 1);
        else search(1, 0);
        return;
    }
    // The loop only ends with a typed text or a chosen bookmark, so `chosen` is set here. The
    // place to go back to is kept only when the bookmark's topic opens.
    Place here = place();
    if (open(chosen->topic, chosen->top, chosen->cursor)) back_ = here;
}

void Viewer::set_bookmark() {
    auto& state = s_.part<HelpViewerState>();
    MenuWindowRequest window;
    window.height = 1;
    // Two columns are left for the frame, so the prompt fits the screen; the name itself is cut at
    // 80 characters.
    window.width = std::min(state.width, s_.screen ? s_.screen->columns() - 2 : state.width);
    window.top = std::max(area_.top, 1);
    window.left = std::max(area_.left - 1, 0);
    window.title = from_utf8(kPlaceName);
    window.colour = kNormal;
    window.title_colour = kTitle;
    MenuArea area;
    int menu = open_menu(s_, window, &area);
    MenuCloser closer(s_, menu);
    FieldOptions options;
    options.width = std::min(area.width, kBookmarkNameLimit);
    EditedField field = edit_field(s_, {area.top, area.left, kCursorRow}, {}, options);
    std::string name = field.text;
    name.erase(name.find_last_not_of(' ') + 1);
    // The bookmark keeps the topic, the page and the cursor row, together with the window's row
    // count at this moment.
    if (field.key != kEnter || name.empty()) return;
    add_bookmark(mru_path(), {name, topic_, top_, cursor_, rows_});
}

// The reference of a line, followed; Backspace comes back here.
void Viewer::follow(int line) {
    // Zero means the line has no reference, and nothing happens.
    std::int64_t reference = line < line_count() ? lines_[static_cast<std::size_t>(line)].reference : 0;
    if (!reference) return;
    Place here = place();
    if (open(reference)) back_ = here;
}

void Viewer::run() {
    auto& state = s_.part<HelpViewerState>();
    for (;;) {
        draw();
        // Saved before each wait, so a later show_help with topic -1 returns to exactly this place
        // even when the run ends by a stop.
        state.last_topic = topic_;
        state.last_top = top_;
        state.last_cursor = cursor_;
        KeyCode key = s_.host ? s_.host->wait_key("the help viewer", false) : kStop;
        // A notice lasts until the next key; the plain title is then drawn again.
        if (notice_shown_) {
            notice_shown_ = false;
            draw_title(from_utf8(kTitleText), kTitle);
        }
        const int line = top_ + cursor_;
        switch (key) {
        case kPageDown: {
            int last_top = std::max(line_count() - rows_, 0);
            top_ = std::min(top_ + rows_, last_top);
            move_cursor(std::min(top_ + cursor_, line_count() - 1));
            break;
        }
        case kPageUp:
            top_ = std::max(top_ - rows_, 0);
            break;
        case kUp:
            // Up goes to the nearest line above that has text. Blank lines above the first text
            // line can only be seen by paging to the top.
            if (int to = text_line_from(line - 1, -1); to >= 0) {
                move_cursor(to);
            } else {  // only blank lines above: they come into view
                top_ = 0;
                move_cursor(line);
            }
            break;
        case kDown:
            // Below the last text line, Down does nothing.
            if (int to = text_line_from(line + 1, 1); to >= 0) move_cursor(to);
            break;
        case kCtrlPageUp: top_ = 0, cursor_ = 0; break;
        case kCtrlPageDown: move_cursor(line_count() - 1); break;
        case kAltD:
        case kAltF: memory_prompt(false); break;
        case kAltP: memory_prompt(true); break;
        case kAltL: search(topic_, line + 1); break;
        case kAltM: set_bookmark(); break;
        case kEnter: follow(line); break;
        case kMouseLeft: {
            // A click on a line puts the cursor there; on a reference it also follows it.
            MouseEvent e = s_.host ? s_.host->last_mouse_event() : MouseEvent{};
            TextScreen* screen = s_.screen;
            if (!screen) break;
            // The mouse position is in the same scaled units as drawing, so it is divided by the
            // cell size (at least 1, against a zero size). Clicks on the frame, outside the window
            // or below the topic's last line are ignored.
            const int row = e.y10 / std::max(screen->cell_height10(), 1) - area_.top;
            const int column = e.x10 / std::max(screen->cell_width10(), 1) - area_.left;
            if (row < 0 || row >= rows_ || column < 0 || column >= area_.width || top_ + row >= line_count()) break;
            move_cursor(top_ + row);
            follow(top_ + row);
            break;
        }
        case kBackspace:
            // With no place to go back to, Backspace leaves the viewer. After one step back, the
            // stored place is dropped.
            if (!back_) return;
            open(back_->topic, back_->top, back_->cursor);
            back_.reset();
            break;
        case kCtrlC:
        case kCtrlK:
        case kEsc:
        case kStop: return;
        default: break;
        }
    }
}

}  // namespace

std::string find_help_file(Session& session, std::string_view name) {
    auto& settings = session.part<MessageSettings>();
    // The search order is the procedure search hook (when one is set), then the name as written,
    // then the working directory.
    if (settings.find_procedure_file) {
        std::string found = settings.find_procedure_file(name);
        if (is_file(found)) return found;
    }
    // A name with "/" and no "\" is taken as a Linux path as it stands; any other name is mapped
    // from DOS form.
    std::string direct = name.find('/') != std::string_view::npos && name.find('\\') == std::string_view::npos
                             ? std::string(name)
                             : files::path_mapper().to_linux(name);
    if (is_file(direct)) return direct;
    std::string working = working_file(settings, name);
    return is_file(working) ? working : std::string();
}

int show_help(Session& session, std::string_view file, std::int64_t topic) {
    auto& state = session.part<HelpViewerState>();
    int top = 0, cursor = 0;
    std::string name(file);
    // Topic -1 takes the file, topic, page and cursor from the last showing; an empty last file
    // gives a message and nothing more.
    if (topic == -1) {
        if (state.last_file.empty()) {
            show_message(session, from_utf8(kNoHelp));
            return 0;
        }
        name = state.last_file;
        topic = state.last_topic;
        top = state.last_top;
        cursor = state.last_cursor;
    }
    if (name.empty()) name = kLanguageHelp;
    if (!has_extension(name)) name += ".xhl";

    // Compiled HTML help goes to a viewer outside; the language's own help
    // only when its ".xhl" is not there.
    std::string chm;
    // An explicit ".chm" name goes to the outside viewer. The language help falls back to its
    // ".chm" only when its ".xhl" is not found, and then the topic number is translated for it.
    if (lower(name).size() > 4 && lower(name).substr(lower(name).size() - 4) == ".chm") {
        chm = find_help_file(session, name);
    } else if (base_name(name) == kLanguageHelp && find_help_file(session, name).empty()) {
        chm = find_help_file(session, "dok590.chm");
        if (!chm.empty()) topic = language_chm_topic(topic);
    }
    if (!chm.empty()) {
        // With topic 0 a found ".chm" is not opened; only its presence was checked.
        if (topic != 0) open_chm(session, chm, topic, state.chm_program);
        return 0;
    }
    std::string path = find_help_file(session, name);
    if (path.empty()) throw TarvoError(kErrorHelpMissing, name);
    // Topic 0 only checks that the file exists; a missing file has already thrown above.
    if (topic == 0) return 0;

    const int width = state.width;
    // The window needs the text width plus two frame columns; with width 62 the screen must have
    // at least 64 columns.
    if (session.screen && session.screen->columns() < width + 2) {
        message_box(session, from_utf8(kTooNarrowCaption), from_utf8(kTooNarrow), 4, 1);
        return 0;
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read that stops for any reason other than the end of the file counts as a missing file.
    if (!in.good() && !in.eof()) throw TarvoError(kErrorHelpMissing, name);
    Viewer viewer(session, HelpFile(std::move(bytes)), base_name(name) == kLanguageHelp);
    if (!viewer.open(topic, top, cursor)) return 0;
    // The name is remembered only after the topic has opened, so a missing topic does not change
    // what topic -1 reopens.
    state.last_file = name;
    viewer.run();
    return 0;
}

}  // namespace tarvo::help
