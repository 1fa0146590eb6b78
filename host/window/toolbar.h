#pragma once
// The toolbar: the buttons of the menu bar, the layouts of the main and the
// editor toolbar in the text and graphic modes, what each command does, its
// enable flag, and the tooltips.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::window {

struct ToolbarButton {
    int index;
    const char* bitmap;   // the name of its picture; large pictures add "2"
    int command;          // 0: spacer, -1: the popup menu "KT590"
    const char* tooltip;  // UTF-8; null for none
    int width, height;    // pixels of the normal picture
};

// The 20 buttons by index.
std::span<const ToolbarButton> toolbar_buttons();

enum class ToolbarKind { main, editor };
// The button indexes shown, in order (0 = spacer).
std::vector<int> toolbar_layout(ToolbarKind kind, bool graphic_mode, bool large);

// The pixel size of a button's picture; the large toolbar's pictures are of
// double width and height, except the spacer's, the text print-screen's and
// the two keyboards'.
struct PictureSize {
    int width, height;
};
PictureSize picture_size(const ToolbarButton& button, bool large);
// The name of a button's picture file (without ".xpm"): the large one adds "2".
std::string picture_name(const ToolbarButton& button, bool large);
// The height of the bar: the pictures with a raised frame around them.
int toolbar_height(bool large);

// Where a button sits on the bar, in pixels from the left edge.
struct ToolbarSlot {
    int index, x, width;
};
// The buttons of a layout side by side, each as wide as its picture and frame.
std::vector<ToolbarSlot> toolbar_slots(const std::vector<int>& layout, bool large = false);

struct CommandEffect {
    enum Kind { none, send_key, text_print_screen, graphic_print_screen, picture_print_screen, text_keyboard, numeric_keyboard };
    Kind kind = none;
    int key = 0;
};

inline constexpr int kFirstToolbarCommand = 7, kLastToolbarCommand = 24;

// The enable flags of commands 7-24 (all set at start; the runtime changes them).
class CommandFlags {
public:
    bool enabled(int command) const;
    void set(int command, bool on);

private:
    unsigned bits_ = ~0u;
};

// What a toolbar command does; the find buttons (18-20) act only in the editor.
CommandEffect toolbar_command(int command, bool in_editor, const CommandFlags& flags);

// Tooltip lines: split at "\r\n" and wrapped at spaces to `width` characters.
std::vector<std::string> tooltip_lines(std::string_view text, int width);

}  // namespace tarvo::window
