#pragma once
// The menu bar a procedure builds from its following lines, up to a line that
// starts with `$` (lines starting with ".;" are comments). A line: two
// columns of indentation a level, an optional picture file in braces
// ("{disk.bmp}"), the item text, `~` before its help text (shown as a
// tooltip), `,` before the command to run (which may be quoted between two
// bytes 0xAC). Level-0 items form the bar, deeper ones popup menus under the
// item of the level above. Item n has the command identifier 25 + its index;
// the host hands back n = identifier - 24, through the key queue like any
// other choice, and the runtime runs the item's command.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

class Session;

inline constexpr int kMenuBarFirstCommand = 25;
// The key code through which a host hands over the choice of item n (the
// window and the headless key script alike): kMenuBarKeyBase + n.
inline constexpr int kMenuBarKeyBase = 5000;
inline constexpr int kMenuBarKeyLast = 5999;

struct MenuBarEntry {
    int level = 0;
    std::string text;     // internal page, without the help text
    std::string help;     // tooltip; empty: none
    std::string picture;  // picture file for the item's bitmap; may be empty
    std::string command;
    bool preselected = false;  // its command is the one that opened the menu
    int command_id = 0;
    bool operator==(const MenuBarEntry&) const = default;
};

// A Session part. The bar is shown and removed through the hooks, or, when
// they are empty, through the session's host.
struct MenuBar {
    std::vector<MenuBarEntry> entries;
    bool shown = false;
    std::function<void(const std::vector<MenuBarEntry>&)> show;  // puts the toolbar away
    std::function<void()> remove;                                // brings the toolbar back
};

// Reads the entries from `next_line` (nothing: the lines have ended).
std::vector<MenuBarEntry> parse_menu_bar(const std::function<std::optional<std::string>()>& next_line,
                                         std::string_view opening_command);
void build_menu_bar(Session& session, const std::function<std::optional<std::string>()>& next_line,
                    std::string_view opening_command);
void remove_menu_bar(Session& session);
// The command of item n (identifier - 24); nothing when there is no such item.
std::optional<std::string> menu_bar_command(Session& session, int n);
// The command of the item a key code chooses; nothing for other keys.
std::optional<std::string> menu_bar_command_for_key(Session& session, int key);

}  // namespace tarvo
