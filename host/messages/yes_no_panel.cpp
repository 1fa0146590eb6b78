/*
 * Shows three buttons in a runtime window and waits until a key or a click on a button ends it, so
 * a click gives the same answer as typing it. The panel is kept on screen and drawn in the colour
 * with its two halves swapped. The window is closed on every way out, a thrown error included.
 */
#include "host/messages/yes_no_panel.h"

#include "host/messages/messages.h"
#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"

#include <algorithm>

namespace tarvo {
namespace {

constexpr int kAnswers[3] = {'a', 'n', 27};
// A button width of 5 gives a step of 6 and a panel of 19 cells, with one spare cell at each side.
constexpr int kButtonStep = kPanelButtonWidth + 1;
constexpr int kPanelWidth = 3 * kButtonStep + 1;
constexpr int kLeftButton = 423, kRightButton = 426;

void draw_button(TextScreen& screen, int top, int left, int index, int attribute) {
    static const BuiltinMessage labels[3] = {kMessageYes, kMessageNo, kMessageEsc};
    std::string label = builtin_message(labels[index]);
    const int ch = screen.cell_height10(), cw = screen.cell_width10();
    int x = left + 1 + index * kButtonStep;
    for (int r = 0; r < kPanelButtonHeight; ++r) {
        std::string row(kPanelButtonWidth, ' ');
        if (r == 1) row.replace((kPanelButtonWidth - label.size()) / 2, label.size(), label);
        screen.put_text((top + r) * ch, x * cw, attribute, row);
    }
}

}  // namespace

bool yes_no_panel_available(Session& session) {
    auto& settings = session.part<MessageSettings>();
    return settings.large_toolbar && !settings.physical_key_seen;
}

int yes_no_panel_hit(int top, int left, int row, int column) {
    if (row < top || row >= top + kPanelButtonHeight) return 0;
    int x = column - left - 1;
    // x counts from the left edge of the first button. For example, column left+7 gives x 6, which
    // is button 1 ('n'), while x 5 falls in the gap and gives 0.
    if (x < 0 || x % kButtonStep >= kPanelButtonWidth || x / kButtonStep > 2) return 0;
    return kAnswers[x / kButtonStep];
}

int yes_no_panel(Session& session, int row, int column, int colour,
                 const std::function<std::pair<int, int>()>& mouse_cell) {
    TextScreen* screen = session.screen;
    if (screen) column = std::max(0, std::min(column, screen->columns() - kPanelWidth));
    // Swaps the low and high nibbles, so 0x1F becomes 0xF1.
    const int inverse = ((colour & 0x0F) << 4) | ((colour >> 4) & 0x0F);
    bool opened = false;
    if (screen) {
        opened = screen->open_window(row * screen->cell_height10(), column * screen->cell_width10(),
                                     kPanelButtonHeight * screen->cell_height10(), kPanelWidth * screen->cell_width10(),
                                     colour, 0) != 0;
        for (int i = 0; i < 3; ++i) draw_button(*screen, row, column, i, inverse);
    }
    struct Closer {
        TextScreen* screen;
        bool opened;
        ~Closer() {
            if (opened) screen->close_window();
        }
    } closer{screen, opened};
    for (;;) {
        KeyCode key = session.host ? session.host->wait_key("the yes/no panel", false) : 27;
        // Any key other than a mouse button ends the panel with that key. Without mouse_cell, even
        // a click is returned as a key.
        if ((key != kLeftButton && key != kRightButton) || !mouse_cell) return key;
        auto [r, c] = mouse_cell();
        if (int answer = yes_no_panel_hit(row, column, r, c)) {
            // The hit button is redrawn in the panel colour before its answer is returned.
            if (screen) draw_button(*screen, row, column, answer == 'a' ? 0 : answer == 'n' ? 1 : 2, colour);  // flash
            return answer;
        }
    }
}

}  // namespace tarvo
