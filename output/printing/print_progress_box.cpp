/*
 * Shows a framed box, 28 cells wide and 2 rows high inside, centred on the session's text screen.
 * The constructor opens a window for it, draws the titled frame and writes the cancel hint on the
 * second inner row. page() rewrites the first inner row. If the screen is missing or too small,
 * window_ stays 0, and page() and the destructor then do nothing. The destructor also closes
 * windows opened after the box, then its own.
 */
#include "output/printing/print_progress_box.h"

#include <algorithm>
#include <cstdio>

#include "host/menus/menu_stack.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "platform/codepages/code_page.h"

namespace tarvo::printing {
namespace {
constexpr int kInnerWidth = 28;  // cells between the frame's sides
constexpr int kInnerRows = 2;
}  // namespace

PrintProgressBox::PrintProgressBox(Session& session, const std::string& title) : session_(session) {
    TextScreen* screen = session.screen;
    if (!screen) return;
    MenuWindowRequest request;
    request.title = title.substr(0, kInnerWidth);
    request.frame = MenuFrame::titled;
    request.colour = colour_;
    int rows = kInnerRows + 2, columns = kInnerWidth + 2;
    if (screen->rows() < rows || screen->columns() < columns) return;
    // On an 80 x 25 screen the 30 x 4 box starts at row 10, column 25. Positions are scaled by
    // cell_height10 and cell_width10 before open_window and put_text.
    int top = (screen->rows() - rows) / 2, left = (screen->columns() - columns) / 2;
    const int ch = screen->cell_height10(), cw = screen->cell_width10();
    window_ = screen->open_window(top * ch, left * cw, rows * ch, columns * cw, colour_, 0);
    if (!window_) return;
    MenuArea area = draw_menu_frame(*screen, request, top, left, rows, columns);
    top_ = area.top;
    left_ = area.left;
    width_ = area.width;
    std::string cancel = from_utf8(kProgressCancel);
    cancel.resize(static_cast<std::size_t>(std::max(width_, 0)), ' ');
    screen->put_text((top_ + 1) * ch, left_ * cw, colour_, cancel);
}

PrintProgressBox::~PrintProgressBox() {
    TextScreen* screen = session_.screen;
    // The check that the window is still open covers a box whose window someone else has already
    // closed.
    if (!screen || !window_ || !screen->window_open(window_)) return;
    // Windows opened over the box go with it.
    while (screen->window_count() > 1 && screen->current_window().number != window_) screen->close_window();
    screen->close_window();
}

void PrintProgressBox::page(int number) {
    TextScreen* screen = session_.screen;
    if (!screen || !window_ || !screen->window_open(window_)) return;
    char text[64];
    std::snprintf(text, sizeof text, kProgressPage, number);
    std::string line = from_utf8(text);
    // Padding to the inner width overwrites the whole row, so no characters of the previous text
    // remain.
    line.resize(static_cast<std::size_t>(std::max(width_, 0)), ' ');
    screen->put_text(top_ * screen->cell_height10(), left_ * screen->cell_width10(), colour_, line);
}

}  // namespace tarvo::printing
