/*
 * Carries out one print-screen request for the current window. It works out that window's pixel
 * area and cell range, offers text and graphic requests to the printer callback first, and
 * otherwise writes a file in the working directory and returns its path.
 */
#include "host/terminal/print_screen_keys.h"

#include "host/keyboard/print_screen.h"
#include "host/screen/text_screen.h"

#include <algorithm>

namespace tarvo::terminal {

std::string carry_out_print_screen(const TextScreen& screen, keyboard::PrintScreenKind kind,
                                   const std::function<bool(PrinterRequest)>& printer, std::string& error) {
    using keyboard::PrintScreenKind;
    auto canvas = screen.canvas();
    if (!canvas || kind == PrintScreenKind::none) return {};
    const ScreenWindow& w = screen.current_window();
    PixelRect area{};
    int row = 0, column = 0, rows = 0, columns = 0;
    // Window 1 leaves the area and the cell range all zero; any other window takes them from its
    // rect.
    if (w.number != 1) {
        area = {w.rect.left / 10, w.rect.top / 10, w.rect.right / 10, w.rect.bottom / 10};
        // The rect is in units ten times finer than PixelRect's, like cell_width10 and
        // cell_height10. Clamping to 1 stops a zero cell size from dividing by zero. For example,
        // top 480 with a cell height of 160 gives row 3.
        const int cw = std::max(screen.cell_width10(), 1), ch = std::max(screen.cell_height10(), 1);
        row = w.rect.top / ch, column = w.rect.left / cw;
        rows = (w.rect.bottom - w.rect.top) / ch, columns = (w.rect.right - w.rect.left) / cw;
    }
    // Pictures are never offered to the printer. A printer that accepts the request ends the call
    // with an empty path, and a false return falls through to writing a file.
    if (printer && kind != PrintScreenKind::picture &&
        printer(kind == PrintScreenKind::text ? PrinterRequest::text_screen : PrinterRequest::graphic_screen))
        return {};
    const std::string directory = ".";
    switch (kind) {
    case PrintScreenKind::picture: return keyboard::save_print_screen(*canvas, area, directory, error);
    case PrintScreenKind::text: return keyboard::save_text_print_screen(screen, row, column, rows, columns, directory, error);
    case PrintScreenKind::graphic: return keyboard::save_graphic_print_screen(*canvas, area, directory, error);
    case PrintScreenKind::none: break;
    }
    return {};
}

}  // namespace tarvo::terminal
