/*
 * Keeps a Session's screen menus in kMaxMenus slots indexed by number, plus order_, the numbers in
 * opening order. open_menu picks a slot and can save the covered cells to a per-station file; it
 * then opens a TextScreen window sized for the frame and draws it. close_menus pops order_ from
 * its end, closing each menu's window with those over it and deleting its save file. The first
 * open_menu adds a CommandCleanup step that closes all menus left open, and the destructor deletes
 * save files of slots still in use.
 */
#include "host/menus/menu_stack.h"

#include "host/input/private_file.h"
#include "host/messages/messages.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/command_cleanup.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace tarvo {
namespace {

// The cells under a rectangle: rows, columns, then (character, attribute) pairs, little-endian.
std::string save_cells(const TextScreen& screen, int top, int left, int rows, int columns) {
    std::string out;
    auto put16 = [&out](int v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    };
    // The header is top, left, rows and columns, 8 bytes in all, followed by 4 bytes a cell.
    put16(top), put16(left), put16(rows), put16(columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // Cells past the screen edge repeat the last row or column, so the size always matches
            // rows x columns.
            Cell cell = screen.cell(std::min(top + r, screen.rows() - 1), std::min(left + c, screen.columns() - 1));
            put16(cell.character), put16(cell.attribute);
        }
    return out;
}

void draw_frame(TextScreen& screen, const MenuWindowRequest& request, int top, int left, int rows, int columns,
                MenuArea& area) {
    // x1 and y1 stop 10 units short of the next cell, so the frame stays inside its own cells.
    const int ch = screen.cell_height10(), cw = screen.cell_width10();
    const int x0 = left * cw, y0 = top * ch, x1 = (left + columns) * cw - 10, y1 = (top + rows) * ch - 10;
    auto rectangle = [&screen](int a, int b, int c, int d, int colour) {
        screen.draw_line(a, b, c, b, colour);
        screen.draw_line(a, d, c, d, colour);
        screen.draw_line(a, b, a, d, colour);
        screen.draw_line(c, b, c, d, colour);
    };
    // An outer rectangle in colour 15, and an inner one 20 units in, in colour 7.
    rectangle(x0, y0, x1, y1, 15);
    rectangle(x0 + 20, y0 + 20, x1 - 20, y1 - 20, 7);
    if (request.frame == MenuFrame::titled) {
        // The bar is two cells narrower than the frame; a 4-character title in a 12-column frame
        // starts at 3 of its 10 cells.
        std::string bar(static_cast<std::size_t>(columns - 2), ' ');
        std::size_t at = bar.size() > request.title.size() ? (bar.size() - request.title.size()) / 2 : 0;
        bar.replace(at, std::min(request.title.size(), bar.size() - at), request.title.substr(0, bar.size() - at));
        screen.put_text(y0, x0 + cw, request.title_colour, bar);
        // Titled: the items start one cell in from the frame's corner.
        area = {top + 1, left + 1, request.height, request.width};
    } else {
        // Boxed: the title at the left, at least two cells wide, the items in a raised box beside it.
        int title_cells = std::max(static_cast<int>(request.title.size()), 2);
        screen.put_text(y0 + ch, x0 + cw, request.title_colour, request.title);
        int bx = (left + title_cells + 1) * cw;
        rectangle(bx, y0 + ch / 2, x1 - cw / 2, y1 - ch / 2, 15);
        screen.draw_line(bx + 10, y1 - ch / 2 + 10, x1 - cw / 2 + 10, y1 - ch / 2 + 10, 7);  // one-pixel shadow
        // A 5-character title at left 10 puts the items at column 17.
        area = {top + 1, left + title_cells + 2, request.height, request.width};
    }
}

}  // namespace

MenuArea draw_menu_frame(TextScreen& screen, const MenuWindowRequest& request, int top, int left, int rows,
                         int columns) {
    // The item size is derived from the outer size: rows - 2 high, and columns - 2 wide (titled)
    // or columns - title cells - 4 wide (boxed), never below 1, the inverse of open_menu's sizing.
    MenuWindowRequest fitted = request;
    const int title_cells = std::max(static_cast<int>(request.title.size()), 2);
    fitted.height = std::max(rows - 2, 1);
    fitted.width = std::max(request.frame == MenuFrame::boxed ? columns - title_cells - 4 : columns - 2, 1);
    MenuArea area;
    draw_frame(screen, fitted, top, left, rows, columns, area);
    return area;
}

std::string menu_save_file_name(int station, int menu) {
    char name[32];
    // The modulo keeps the digit counts fixed: station 7, menu 3 gives "big00703.men".
    std::snprintf(name, sizeof name, "big%03d%02d.men", station % 1000, menu % 100);
    return name;
}

MenuStack::~MenuStack() {
    // Only slots still in use keep a path; close_menus has already deleted the others' files.
    for (const MenuDescriptor& d : slots_)
        if (d.number && !d.save_file.empty()) ::unlink(d.save_file.c_str());
}

const MenuDescriptor* MenuStack::find(int number) const {
    // Numbers are 1-based; an out-of-range number or a free slot gives nullptr.
    return number >= 1 && number <= kMaxMenus && slots_[number - 1].number ? &slots_[number - 1] : nullptr;
}

MenuDescriptor* MenuStack::find(int number) {
    return number >= 1 && number <= kMaxMenus && slots_[number - 1].number ? &slots_[number - 1] : nullptr;
}

int open_menu(Session& session, const MenuWindowRequest& request, MenuArea* area_out) {
    auto& stack = session.part<MenuStack>();
    // The cleanup is registered once per stack, on the first open.
    if (!stack.cleanup_added_) {
        stack.cleanup_added_ = true;
        session.part<CommandCleanup>().add("menus", [](Session& s) {
            close_all_menus(s);
            return static_cast<int>(CommandCleanup::kContinue);
        });
    }
    int number = 0;
    // A requested number must be in range and free; 0 takes the lowest free slot below.
    if (request.number != 0) {
        if (request.number < 1 || request.number > kMaxMenus || stack.slots_[request.number - 1].number)
            throw TarvoError(kErrorTooManyMenus, "menu " + std::to_string(request.number) + " cannot be opened");
        number = request.number;
    }
    for (int i = 0; i < kMaxMenus && !number; ++i)
        if (!stack.slots_[i].number) number = i + 1;
    if (!number) throw TarvoError(kErrorTooManyMenus, "21 menus are open");
    MenuDescriptor& d = stack.slots_[number - 1];
    // Reset first, so nothing from an earlier menu in this slot survives.
    d = MenuDescriptor{};
    d.number = number;
    // Without a screen no window opens and the area is the request's own, but the menu still joins
    // the stack.
    MenuArea area{request.top, request.left, request.height, request.width};
    if (TextScreen* screen = session.screen) {
        int rows = request.height, columns = request.width;
        // For 5x20 items under the title "Files", boxed opens a 7x29 window.
        if (request.frame == MenuFrame::titled) rows += 2, columns += 2;
        if (request.frame == MenuFrame::boxed)
            rows += 2, columns += std::max(static_cast<int>(request.title.size()), 2) + 4;
        if (request.save_to_file) {
            auto& settings = session.part<MessageSettings>();
            std::string path = working_file(settings, menu_save_file_name(settings.station, number));
            // The cells are saved before the window covers them; a failed write still opens the
            // menu, without the flag.
            if (replace_private_file(path, save_cells(*screen, request.top, request.left, rows, columns))) {
                d.flags |= kMenuSavedToFile;
                d.save_file = path;
            }
        }
        const int ch = screen->cell_height10(), cw = screen->cell_width10();
        // Window position and size are given in drawing units: cells times cell size.
        d.window = screen->open_window(request.top * ch, request.left * cw, rows * ch, columns * cw, request.colour, 0);
        if (!d.window) {
            // The file and slot are released before the throw, so the number stays free.
            if (!d.save_file.empty()) ::unlink(d.save_file.c_str());
            d = MenuDescriptor{};
            throw TarvoError(kErrorTooManyMenus, "no screen window left");
        }
        if (request.frame != MenuFrame::none) draw_frame(*screen, request, request.top, request.left, rows, columns, area);
    }
    // Only a fully opened menu enters order_.
    stack.order_.push_back(number);
    if (area_out) *area_out = area;
    return number;
}

void close_menus(Session& session, int count, int from) {
    auto& stack = session.part<MenuStack>();
    // Order 2,5,7 with from 5 closes 7, then 5; a `from` that is not open closes nothing.
    if (from > 0) {
        auto it = std::find(stack.order_.begin(), stack.order_.end(), from);
        if (it == stack.order_.end()) return;
        count = static_cast<int>(stack.order_.end() - it);
    }
    for (; count > 0 && !stack.order_.empty(); --count) {
        MenuDescriptor& d = stack.slots_[stack.order_.back() - 1];
        if (TextScreen* screen = session.screen; screen && d.window && screen->window_open(d.window)) {
            // Windows opened over the menu go with it.
            while (screen->window_count() > 1 && screen->current_window().number != d.window) screen->close_window();
            // window_count() > 1 keeps the base window open if the menu's window is never reached.
            screen->close_window();
        }
        if (!d.save_file.empty()) ::unlink(d.save_file.c_str());
        d = MenuDescriptor{};
        stack.order_.pop_back();
    }
}

// kMaxMenus covers the whole stack, since no more menus can be open.
void close_all_menus(Session& session) { close_menus(session, kMaxMenus); }

}  // namespace tarvo
