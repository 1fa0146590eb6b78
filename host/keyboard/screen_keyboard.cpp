/*
 * Builds the on-screen keyboards as lists of keys on a cell grid, and turns clicks into key codes.
 * ScreenKeyboard::build lays out the keys from the kind, layout and modifier state. press finds
 * the key under a grid cell, then either changes that state and rebuilds the keys, or returns the
 * key's code with any pending Ctrl, Alt or Shift applied and cleared. draw_screen_keyboard paints
 * the keys in a window and records origin_row and origin_column, which press_screen_keyboard uses
 * to turn screen cells into grid cells. The keyboard must be drawn again whenever a press reports
 * redraw.
 */
#include "host/keyboard/screen_keyboard.h"

#include "platform/codepages/code_page.h"
#include "host/screen/text_screen.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tarvo::keyboard {
namespace {

// Alt + letter: 256 + the BIOS scan code of the letter.
constexpr std::array<int, 26> kAltLetter = {286, 304, 302, 288, 274, 289, 290, 291, 279, 292, 293, 294, 306,
                                            305, 280, 281, 272, 275, 287, 276, 278, 303, 273, 301, 277, 300};

// The letter rows (digit row, upper row, home row, bottom row) of a layout,
// keys separated by spaces; plain and shifted.
struct Rows {
    // Each entry is a space-separated list of labels, which may be multibyte UTF-8 characters.
    const char* row[4];
};

constexpr Rows kEnglish = {{"` 1 2 3 4 5 6 7 8 9 0 - =", "q w e r t y u i o p [ ]", "a s d f g h j k l ; '",
                            "z x c v b n m , . /"}};
constexpr Rows kEnglishShift = {{"~ ! @ # $ % ^ & * ( ) _ +", "Q W E R T Y U I O P { }", "A S D F G H J K L : \"",
                                 "Z X C V B N M < > ?"}};
constexpr Rows kCzech = {{"; + ě š č ř ž ý á í é = ´", "q w e r t z u i o p ú )", "a s d f g h j k l ů §",
                          "y x c v b n m , . -"}};
constexpr Rows kCzechShift = {{"° 1 2 3 4 5 6 7 8 9 0 % ˇ", "Q W E R T Z U I O P / (", "A S D F G H J K L \" !",
                               "Y X C V B N M ? : _"}};
constexpr Rows kSlovak = {{"; + ľ š č ť ž ý á í é = ´", "q w e r t z u i o p ú ä", "a s d f g h j k l ô § ň",
                           "y x c v b n m , . -"}};
constexpr Rows kSlovakShift = {{"° 1 2 3 4 5 6 7 8 9 0 % ˇ", "Q W E R T Z U I O P / (", "A S D F G H J K L \" ! )",
                                "Y X C V B N M ? : _"}};

// Runs of spaces collapse, so no empty label is produced.
std::vector<std::string> split(const char* text) {
    std::vector<std::string> out;
    std::string word;
    for (const char* p = text;; ++p) {
        if (*p == ' ' || *p == 0) {
            if (!word.empty()) out.push_back(word), word.clear();
            if (*p == 0) break;
        } else {
            word += *p;
        }
    }
    return out;
}

// The internal-page code of a one-character label.
int character_code(const std::string& utf8) {
    // The label is converted to the internal code page and its first byte is the code; a label
    // that converts to nothing gives 0.
    std::string internal = from_utf8(utf8);
    return internal.empty() ? 0 : static_cast<unsigned char>(internal[0]);
}

}  // namespace

ScreenKeyboard::ScreenKeyboard(Kind kind) : kind_(kind) { build(); }

void ScreenKeyboard::build() {
    keys_.clear();
    int row = 0, column = 0;
    // The default width is the label's length in the internal page plus one. Each key is followed
    // by one gap cell, and columns_ keeps the rightmost cell used: "Esc" at column 0 gets width 4,
    // the next key starts at column 5, and columns_ becomes 4.
    auto add = [&](std::string label, int code, int width = 0, int height = 1) {
        if (width == 0) width = int(from_utf8(label).size()) + 1;  // the widest row must fit 80 columns
        keys_.push_back({row, column, width, height, std::move(label), code});
        column += width + 1;
        columns_ = std::max(columns_, column - 1);
    };
    auto next_row = [&] {
        ++row;
        column = 0;
    };
    columns_ = 0;
    // The numeric pad has three rows of three digits plus an extra key, then a fourth row where
    // "0" and "Ent" have height 2 and so reach into a fifth row.
    if (kind_ == numeric) {
        const char* pad[3][3] = {{"7", "8", "9"}, {"4", "5", "6"}, {"1", "2", "3"}};
        for (int r = 0; r < 3; ++r) {
            for (const char* digit : pad[r]) add(digit, digit[0], 5);
            if (r == 0) add("<-", 331, 5);
            if (r == 1) add("->", 333, 5);
            if (r == 2) add("-", '-', 5);
            next_row();
        }
        add("0", '0', 5, 2);
        add(".", '.', 5);
        add("Ent", 13, 5, 2);
        rows_ = 5;
        return;
    }
    const Rows& rows = layout_ == english ? (shifted_ ? kEnglishShift : kEnglish)
                       : layout_ == czech ? (shifted_ ? kCzechShift : kCzech)
                                          : (shifted_ ? kSlovakShift : kSlovak);
    add("Esc", 27);
    // F1 to F10 get codes 315 to 324, and F11 and F12 get 389 and 390.
    for (int f = 1; f <= 12; ++f) add("F" + std::to_string(f), f <= 10 ? 314 + f : 389 + f - 11);
    add("\\", '\\');
    add("@", '@');
    // The layout key shows the current layout and has a negative code, so press handles it instead
    // of returning it.
    add(layout_ == english ? "En" : layout_ == czech ? "Cz" : "Slv", kLayoutKey);
    next_row();
    for (const auto& k : split(rows.row[0])) add(k, character_code(k));
    add("BS", 8);
    next_row();
    add("Tab", 9);
    for (const auto& k : split(rows.row[1])) add(k, character_code(k));
    add("Del", 339);
    add("End", 335);
    add("PgDn", 337);
    next_row();
    for (const auto& k : split(rows.row[2])) add(k, character_code(k));
    add("Enter", 13);
    next_row();
    // An upper-case label marks an active modifier; build runs after every toggle, so the labels
    // follow the state.
    add(ctrl_ ? "CTRL" : "Ctrl", kCtrlKey);
    add(alt_ ? "ALT" : "Alt", kAltKey);
    for (const auto& k : split(rows.row[3])) add(k, character_code(k));
    add("Mez", ' ', 7);
    add(shifted_ ? "SHIFT" : "Shift", kShiftKey);
    rows_ = 5;
}

ScreenKeyPress ScreenKeyboard::press(int row, int column) {
    for (const ScreenKey& k : keys_) {
        // Key cells are half-open ranges, and the first key that covers the cell wins.
        if (row < k.row || row >= k.row + k.height || column < k.column || column >= k.column + k.width) continue;
        ScreenKeyPress p;
        switch (k.code) {
        case kShiftKey: shifted_ = !shifted_; break;
        // Cycles through English, Czech and Slovak, then back to English.
        case kLayoutKey: layout_ = Layout((layout_ + 1) % 3); break;
        // Ctrl and Alt exclude each other: turning one on turns the other off.
        case kCtrlKey: ctrl_ = !ctrl_, alt_ = false; break;
        case kAltKey: alt_ = !alt_, ctrl_ = false; break;
        default: {
            p.hit = true;
            p.code = k.code;
            // Only codes below 128 are lowered to letters; extended codes give 0 and are never
            // changed by the modifiers.
            int letter = k.code < 128 ? std::tolower(k.code) : 0;
            if ((ctrl_ || alt_) && letter >= 'a' && letter <= 'z')
                p.code = ctrl_ ? letter - 'a' + 1 : kAltLetter[std::size_t(letter - 'a')];
            // A redraw is needed only when a modifier was pending, since clearing it changes
            // labels and, for Shift, the keys.
            p.redraw = ctrl_ || alt_ || shifted_;
            ctrl_ = alt_ = shifted_ = false;  // one key only
            if (p.redraw) build();
            return p;
        }
        }
        // Modifier and layout keys give no code (hit stays false); the keys are rebuilt to show
        // the new state.
        build();
        p.redraw = true;
        return p;
    }
    // A click outside every key gives no code and no redraw.
    return {};
}

int draw_screen_keyboard(TextScreen& screen, ScreenKeyboard& keyboard, int previous) {
    // The previous window is closed first, so the new one does not open on top of it.
    remove_screen_keyboard(screen, previous);
    const int cw = screen.cell_width10(), ch = screen.cell_height10();
    // One frame cell is added on each side, clamped to the screen size.
    const int width = std::min(keyboard.columns() + 2, screen.columns());
    const int height = std::min(keyboard.rows() + 2, screen.rows());
    // The keyboard sits on the bottom rows and is centred: a width of 78 on 80 columns gives left
    // = 1.
    const int top = screen.rows() - height, left = (screen.columns() - width) / 2;
    constexpr int kFrameAttribute = 0x70, kKeyAttribute = 0x1F;
    int window = screen.open_window(top * ch, left * cw, height * ch, width * cw, kFrameAttribute, 0);
    // If no window can be opened, nothing is drawn and 0 is returned.
    if (window == 0) return 0;
    screen.begin_update();
    // The positions passed here are cell indices times cell_width10 and cell_height10, like the
    // window bounds above.
    for (int r = 0; r < height; ++r) screen.put_text((top + r) * ch, left * cw, kFrameAttribute, std::string(std::size_t(width), ' '));
    // The grid starts just inside the frame.
    keyboard.origin_row = top + 1;
    keyboard.origin_column = left + 1;
    for (const ScreenKey& k : keyboard.keys()) {
        std::string label = from_utf8(k.label);
        for (int r = 0; r < k.height; ++r) {
            std::string face(std::size_t(k.width), ' ');
            // The label is centred on the key's first row and cut to the key's width: "7" on a key
            // of width 5 starts at offset 2.
            if (r == 0) face.replace(std::size_t(std::max((k.width - int(label.size())) / 2, 0)),
                                     std::min(label.size(), std::size_t(k.width)), label.substr(0, std::size_t(k.width)));
            screen.put_text((keyboard.origin_row + k.row + r) * ch, (keyboard.origin_column + k.column) * cw,
                            kKeyAttribute, face);
        }
    }
    screen.end_update();
    return window;
}

void remove_screen_keyboard(TextScreen& screen, int window) {
    // Closing only the current window leaves alone any other window opened on top of the keyboard.
    if (window != 0 && screen.current_window().number == window) screen.close_window();
}

ScreenKeyPress press_screen_keyboard(ScreenKeyboard& keyboard, int window, const TextScreen& screen, int row,
                                     int column) {
    // Clicks count only while the keyboard's window is still open.
    if (window == 0 || !screen.window_open(window)) return {};
    // Cells outside the grid give negative or too-large grid positions that match no key.
    return keyboard.press(row - keyboard.origin_row, column - keyboard.origin_column);
}

}  // namespace tarvo::keyboard
