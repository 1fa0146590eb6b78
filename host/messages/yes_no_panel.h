#pragma once
// The touch-friendly yes/no panel: three square buttons "Ano", "Ne" and
// "Esc" in a runtime window, offered only with the large-toolbar option and
// until the first key of the physical keyboard. A key ends it with that key;
// a click inside a button ends it with 'a', 'n' or 27, as the callers'
// "[a/n]" prompts expect.
#include <functional>
#include <utility>

namespace tarvo {

class Session;

inline constexpr int kPanelButtonWidth = 5;   // cells
inline constexpr int kPanelButtonHeight = 3;  // rows

bool yes_no_panel_available(Session& session);

// The panel at (row, column) in cells, moved left when it would leave the
// screen. `mouse_cell` gives the cell (row, column) of the last click.
int yes_no_panel(Session& session, int row, int column, int colour,
                 const std::function<std::pair<int, int>()>& mouse_cell = {});

// The answer of a click at (row, column) on a panel whose top left is
// (top, left): 'a', 'n', 27, or 0 outside the buttons.
int yes_no_panel_hit(int top, int left, int row, int column);

}  // namespace tarvo
