/*
 * Shows a recorded print job in a window over the whole text screen and moves through it by key.
 * show_preview builds a Window on the stack; run opens the window, shows page 0, then loops
 * drawing, waiting for a key and moving, until Esc returns and the destructor closes the window.
 * page_, top_ and left_ choose the page, its first shown line and its first shown column;
 * show_page reloads lines_ and resets top_, while left_ stays the same across pages. note_ carries
 * a print result into the next draw only.
 */
#include "output/preview/preview_window.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "platform/codepages/code_page.h"

namespace tarvo::preview {
namespace {

constexpr int kEsc = 27, kCtrlP = 16;
// Extended keys as wait_key returns them, 256 plus the PC scan code.
constexpr int kUp = 328, kDown = 336, kLeft = 331, kRight = 333, kPageUp = 329, kPageDown = 337;
constexpr int kHome = 327, kEnd = 335, kCtrlPageUp = 388, kCtrlPageDown = 374, kCtrlHome = 375, kCtrlEnd = 373;
constexpr int kStep = 10;  // columns a side arrow scrolls
constexpr std::uint16_t kPage = 0x70;

class Window {
public:
    Window(Session& s, const PrintRecording& job, const PrintAction& print) : s_(s), job_(job), print_(print) {}
    ~Window() {
        // An end of the run leaves the preview on the screen; the run's end shows it.
        if (open_ && std::uncaught_exceptions() == 0) s_.screen->close_window();
    }
    void run();

private:
    bool open();
    void show_page(int page);
    void draw();
    int page_lines() const { return static_cast<int>(lines_.size()); }

    Session& s_;
    const PrintRecording& job_;
    const PrintAction& print_;
    bool open_ = false;
    int rows_ = 1, columns_ = 1;  // of the page area
    int page_ = 0, top_ = 0, left_ = 0;
    std::vector<std::vector<PageCell>> lines_;
    std::string note_;  // shown in the status line until the next key
};

// False when the screen has no window number left (the preview is not shown).
bool Window::open() {
    TextScreen& screen = *s_.screen;
    // Screen positions are given as cell counts multiplied by these cell sizes.
    const int ch = screen.cell_height10(), cw = screen.cell_width10();
    columns_ = screen.columns();
    // The last screen row is kept for the status line; rows_ stays at least 1 even on a one-row
    // screen.
    rows_ = std::max(screen.rows() - 1, 1);
    // The setting only lowers the count: on a 70-row screen preview_60 shows 60 lines, preview_50
    // shows 50, and 0 keeps all 69.
    if (const PreviewSettings* p = s_.find_part<PreviewSettings>(); p && p->lines > 0) rows_ = std::min(rows_, p->lines);
    open_ = screen.open_window(0, 0, screen.rows() * ch, columns_ * cw, kPage, 0) != 0;
    return open_;
}

void Window::show_page(int page) {
    // page_count is at least 1, so the clamp's range is never empty; an empty recording gives page
    // 0 with no lines.
    page_ = std::clamp(page, 0, job_.page_count() - 1);
    lines_ = job_.page(page_);
    top_ = 0;
}

void Window::draw() {
    TextScreen& screen = *s_.screen;
    const int ch = screen.cell_height10(), cw = screen.cell_width10();
    screen.begin_update();
    // Every row but the status row is redrawn, those past rows_ or past the page's end as blank
    // page cells, so nothing of the screen underneath shows through.
    for (int row = 0; row < screen.rows() - 1; ++row) {
        // Runs of one attribute, drawn together.
        std::vector<PageCell> cells;
        int n = top_ + row;
        if (row < rows_ && n < page_lines()) cells = lines_[static_cast<std::size_t>(n)];
        int column = 0;
        // Splits the row into runs of one attribute, cells past the line's end counting as
        // page-coloured spaces; when a run ends, column has advanced by its length, so it starts
        // at column - run.size(). Example: "ab" bold then nothing, left_ 0: "ab" in 0x71 at column
        // 0, then 78 spaces in 0x70 at column 2.
        while (column < columns_) {
            int at = left_ + column;
            std::uint16_t attribute = at < static_cast<int>(cells.size()) ? screen_attribute(cells[static_cast<std::size_t>(at)].style) : kPage;
            std::string run;
            while (column < columns_) {
                at = left_ + column;
                bool inside = at < static_cast<int>(cells.size());
                std::uint16_t a = inside ? screen_attribute(cells[static_cast<std::size_t>(at)].style) : kPage;
                if (a != attribute) break;
                run += inside ? static_cast<char>(cells[static_cast<std::size_t>(at)].character) : ' ';
                ++column;
            }
            screen.put_text(row * ch, (column - static_cast<int>(run.size())) * cw, attribute, run);
        }
    }
    std::string status = from_utf8(" Tiskové preview   Strana " + std::to_string(page_ + 1) + "/" +
                                   std::to_string(job_.page_count()) + "   ");
    status += note_.empty() ? from_utf8("PgUp PgDn Home End šipky   T tisk   Esc konec") : note_;
    // Pads or cuts the status text to the window width.
    status.resize(static_cast<std::size_t>(columns_), ' ');
    screen.put_text((screen.rows() - 1) * ch, 0, kStatusAttribute, status);
    screen.set_cursor(screen.rows() - 1, columns_ - 1);
    screen.end_update();
}

void Window::run() {
    if (!open()) return;
    show_page(0);
    for (;;) {
        draw();
        note_.clear();
        const int key = s_.host->wait_key("the print preview", false);
        const int last_page = job_.page_count() - 1;
        const int widest = job_.widest_line();
        switch (key) {
        case kEsc: return;
        case kPageDown:
        case kCtrlPageDown:
            if (key == kPageDown && top_ + rows_ < page_lines()) top_ += rows_;
            else if (page_ < last_page) show_page(page_ + 1);
            break;
        case kPageUp:
        case kCtrlPageUp:
            if (key == kPageUp && top_ > 0) top_ = std::max(top_ - rows_, 0);
            else if (page_ > 0) show_page(page_ - 1);
            break;
        case kHome:
        case kCtrlHome: show_page(0); break;
        case kEnd:
        case kCtrlEnd: show_page(last_page); break;
        case kDown:
            // Down stops once the page's last line is on the window's bottom row.
            if (top_ + rows_ < page_lines()) ++top_;
            break;
        case kUp:
            if (top_ > 0) --top_;
            break;
        case kRight:
            // Right scrolls by kStep but never past the widest line: widest 95 and 80 columns give
            // left_ 0, 10, then 15; lines no wider than the window never scroll.
            if (left_ + columns_ < widest) left_ = std::min(left_ + kStep, widest - columns_);
            break;
        case kLeft: left_ = std::max(left_ - kStep, 0); break;
        case 'T':
        case 't':
        case kCtrlP: {
            std::string message;
            // Without a print action the message stays empty, so the status line shows the keys
            // again.
            note_ = print_ && print_(job_, message) ? from_utf8("Vytištěno") : message;
            break;
        }
        default: break;
        }
    }
}

}  // namespace

// A cell has one colour, so underline wins over bold and bold over italic.
std::uint16_t screen_attribute(const PrintStyle& style) {
    if (style.underline) return 0x74;
    if (style.bold) return 0x71;
    if (style.italic) return 0x72;
    return kPage;
}

void show_preview(Session& session, const PrintRecording& job, const PrintAction& print) {
    // Without a screen or a host the print action is never called either.
    if (!session.screen || !session.host) return;
    Window window(session, job, print);
    window.run();
}

}  // namespace tarvo::preview
