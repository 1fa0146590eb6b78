/*
 * Holds the fixed table of toolbar buttons and derives everything else from it: the per-bar button
 * orders, picture sizes and names, and pixel positions. It also maps a command to its effect and
 * wraps tooltip text. A layout is a list of table indexes, and toolbar_slots places each one using
 * picture_size. toolbar_command checks CommandFlags before it looks at the command number.
 */
#include "host/window/toolbar.h"

#include <algorithm>

namespace tarvo::window {
namespace {

// Each entry's index equals its position in the array, because toolbar_slots and the layouts look
// buttons up as kButtons[index]. Index 0 is the spacer, with command 0.
constexpr ToolbarButton kButtons[] = {
    {0, "SPACE", 0, nullptr, 4, 18},
    {1, "TARVO", -1, "Informace o programu a tiskárnách", 42, 18},
    {2, "HELP", 7, " <F1> nápověda\r\n - příkazů\r\n - EDI,PRO,NAK\r\n - uživatelská", 18, 18},
    {3, "HELPA", 8, " <Alt F1> příručka", 18, 18},
    {4, "HELPC", 9, " <Ctrl F1> nápověda\r\n - příkazů\r\n - uživatelská", 18, 18},
    {5, "F2", 10, " <F2> uložit", 18, 18},
    {6, "CUT", 11, " <Ctrl X> vyjmout", 18, 18},
    {7, "COPY", 12, " <Ctrl O> kopírovat", 18, 18},
    {8, "PASTE", 13, " <Ctrl V> vložit", 18, 18},
    {9, "TPSCR", 14, " <Scroll Lock>\r\n textový Print Screen", 20, 18},
    {10, "GPSCR", 15, " <Scroll Lock> <6>\r\n grafický Print Screen", 20, 18},
    {11, "KALK", 16, " <F10> kalkulačka", 18, 18},
    {12, "HLEDEJ", 18, " Najít", 18, 18},
    {13, "DALSI", 19, " Najít další vpřed", 18, 18},
    {14, "ZPET", 20, " Najít další vzad", 18, 18},
    {15, "UNIK", 17, " <Esc>", 18, 18},
    {16, "PSCR", 21, " PrintScreen do PSCR.JPG", 20, 18},
    {17, "KLA", 22, " Textová klávesnice", 38, 36},
    {18, "NUM", 23, " Číselná klávesnice", 38, 36},
    {19, "ENTER", 24, " Enter", 18, 18},
};

}  // namespace

std::span<const ToolbarButton> toolbar_buttons() { return kButtons; }

// The main bar has no button 5 and no find buttons 12 to 14, and in text mode it also lacks button
// 4. Graphic mode shows 16 where text mode shows 9. The large bar adds buttons 17, 18 and 19.
std::vector<int> toolbar_layout(ToolbarKind kind, bool graphic_mode, bool large) {
    if (kind == ToolbarKind::main) {
        if (large) return {1, 0, 2, 3, 4, 0, 6, 7, 8, 0, 16, 10, 0, 11, 17, 18, 19, 15};
        if (graphic_mode) return {1, 0, 2, 3, 4, 0, 6, 7, 8, 0, 16, 10, 0, 11, 15};
        return {1, 0, 2, 3, 0, 6, 7, 8, 0, 9, 10, 0, 11, 15};
    }
    if (large) return {1, 0, 2, 3, 4, 0, 5, 6, 7, 8, 0, 16, 10, 0, 11, 17, 18, 19, 12, 13, 14, 15};
    if (graphic_mode) return {1, 0, 2, 3, 4, 0, 5, 6, 7, 8, 0, 16, 10, 0, 11, 12, 13, 14, 15};
    return {1, 0, 2, 3, 4, 0, 5, 6, 7, 8, 0, 9, 10, 0, 11, 12, 13, 14, 15};
}

namespace {

// Buttons whose picture has one size only.
bool single_size(const ToolbarButton& b) { return b.index == 0 || b.index == 9 || b.index == 17 || b.index == 18; }

// Pixels between a picture and the edge of its button.
constexpr int kButtonFrame = 2;

}  // namespace

PictureSize picture_size(const ToolbarButton& b, bool large) {
    // HELP (18 by 18) becomes 36 by 36 on the large bar, while TPSCR stays 20 by 18.
    const int k = large && !single_size(b) ? 2 : 1;
    return {b.width * k, b.height * k};
}

std::string picture_name(const ToolbarButton& b, bool large) {
    return std::string(b.bitmap) + (large && !single_size(b) ? "2" : "");
}

// This gives 18 + 4 + 2 = 24 pixels for the small bar and 42 for the large one.
int toolbar_height(bool large) { return (large ? 36 : 18) + 2 * kButtonFrame + 2; }

std::vector<ToolbarSlot> toolbar_slots(const std::vector<int>& layout, bool large) {
    std::vector<ToolbarSlot> slots;
    int x = 2;
    for (int index : layout) {
        const ToolbarButton& b = kButtons[index];
        // The spacer gets no frame. For the small layout starting {1, 0, 2}, TARVO sits at x 2
        // with width 46, the spacer at 49 with width 4, and HELP at 54 with width 22, each
        // followed by one pixel of gap.
        int width = index == 0 ? picture_size(b, large).width : picture_size(b, large).width + 2 * kButtonFrame;
        slots.push_back({index, x, width});
        x += width + 1;
    }
    return slots;
}

bool CommandFlags::enabled(int command) const {
    // Commands outside 7 to 24 always read as disabled. Command 7 uses bit 0, so 18 bits of bits_
    // are in use.
    if (command < kFirstToolbarCommand || command > kLastToolbarCommand) return false;
    return (bits_ >> (command - kFirstToolbarCommand)) & 1u;
}

void CommandFlags::set(int command, bool on) {
    if (command < kFirstToolbarCommand || command > kLastToolbarCommand) return;
    unsigned bit = 1u << (command - kFirstToolbarCommand);
    // Out-of-range commands are ignored, so they cannot touch bits outside the 18 in use.
    bits_ = on ? bits_ | bit : bits_ & ~bit;
}

CommandEffect toolbar_command(int command, bool in_editor, const CommandFlags& flags) {
    // A disabled command has no effect at all, whichever command it is.
    if (!flags.enabled(command)) return {};
    using K = CommandEffect;
    switch (command) {
    case 7: return {K::send_key, 315};
    case 8: return {K::send_key, 360};
    case 9: return {K::send_key, 350};
    case 10: return {K::send_key, 316};
    case 11: return {K::send_key, 24};
    case 12: return {K::send_key, 15};
    case 13: return {K::send_key, 22};
    case 14: return {K::text_print_screen, 0};
    case 15: return {K::graphic_print_screen, 0};
    case 16: return {K::send_key, 324};
    case 17: return {K::send_key, 27};
    // The find commands (18 to 20) produce no effect outside the editor, even when enabled.
    case 18: return in_editor ? CommandEffect{K::send_key, 288} : CommandEffect{};
    case 19: return in_editor ? CommandEffect{K::send_key, 294} : CommandEffect{};
    case 20: return in_editor ? CommandEffect{K::send_key, 12} : CommandEffect{};
    case 21: return {K::picture_print_screen, 0};
    case 22: return {K::text_keyboard, 0};
    case 23: return {K::numeric_keyboard, 0};
    case 24: return {K::send_key, 13};
    default: return {};
    }
}

namespace {

// Characters of a UTF-8 text (continuation bytes do not count).
int columns_of(std::string_view s) {
    int n = 0;
    // Counts every byte that is not of the form 10xxxxxx, so "ě" (two bytes) counts as one column.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

// Splits at each "\r\n" and then wraps each piece greedily at spaces. A width of 0 or less turns
// wrapping off. Because the loop runs while start <= size, empty text still yields one empty line
// and a trailing "\r\n" adds a final empty line.
std::vector<std::string> tooltip_lines(std::string_view text, int width) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view para = text.substr(start, end - start);
        std::string line;
        std::size_t p = 0;
        while (p <= para.size()) {
            std::size_t sp = para.find(' ', p);
            if (sp == std::string_view::npos) sp = para.size();
            std::string_view word = para.substr(p, sp - p);
            // A break happens only when the line already holds something, so a word wider than
            // width stays whole on its own line. For " <F2> uložit" at width 5, the line " <F2>"
            // (5 columns) is pushed and "uložit" starts the next line.
            if (!line.empty() && width > 0 && columns_of(line) + 1 + columns_of(word) > width) {
                out.push_back(line);
                line.clear();
                if (word.empty()) {  // a space at the break is dropped
                    p = sp + 1;
                    continue;
                }
            } else if (p > 0) {
                // A leading space survives, because the first empty word leaves the line empty and
                // the next word then gets a space before it.
                line += ' ';
            }
            line += word;
            p = sp + 1;
        }
        out.push_back(line);
        // Skips the two bytes of "\r\n". After the last piece, end equals the text's size, so
        // start passes it and the loop ends.
        start = end + 2;
    }
    return out;
}

}  // namespace tarvo::window
