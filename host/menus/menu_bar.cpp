/*
 * Parses the lines a procedure carries into menu bar entries, and shows, removes and answers the
 * bar for a Session. build_menu_bar keeps the parsed entries in the session's MenuBar part. It
 * hooks the command line so that a menu key code becomes the item's command, then shows the bar
 * through the part's show hook or the host. A chosen item comes back as key kMenuBarKeyBase + n,
 * which menu_bar_command_for_key maps to entry n - 1. remove_menu_bar empties the entries, so a
 * later key for an old item gives nothing.
 */
#include "host/menus/menu_bar.h"

#include "platform/codepages/code_page.h"
#include "host/input/command_line.h"
#include "host/port/host_port.h"
#include "host/runtime/session.h"

namespace tarvo {
namespace {

constexpr char kQuoteMark = static_cast<char>(0xAC);

// Strips spaces only, not tabs, from both ends; an empty or all-space string gives an empty one.
std::string trim(std::string_view s) {
    auto a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return {};
    return std::string(s.substr(a, s.find_last_not_of(' ') - a + 1));
}

}  // namespace

std::vector<MenuBarEntry> parse_menu_bar(const std::function<std::optional<std::string>()>& next_line,
                                         std::string_view opening_command) {
    std::vector<MenuBarEntry> entries;
    while (auto raw = next_line()) {
        std::string line = *raw;
        // Keeps the '\r' of a CRLF line out of the text and the command.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The `$` line ends the bar; next_line has already consumed it, and it never becomes an
        // entry.
        if (!line.empty() && line[0] == '$') break;
        if (line.rfind(".;", 0) == 0 || trim(line).empty()) continue;
        MenuBarEntry e;
        // Blank lines were skipped above, so indent is never npos; two spaces make a level, and
        // five spaces give level 2.
        std::size_t indent = line.find_first_not_of(' ');
        e.level = static_cast<int>(indent / 2);
        std::string rest = line.substr(indent);
        // A '{' with no '}' stays in the text and gives no picture.
        if (!rest.empty() && rest[0] == '{') {
            auto close = rest.find('}');
            if (close != std::string::npos) {
                e.picture = rest.substr(1, close - 1);
                rest = rest.substr(close + 1);
            }
        }
        // With no comma, substr(0, npos) takes the whole rest as the item and the command stays
        // empty.
        auto comma = rest.find(',');
        std::string item = rest.substr(0, comma);
        auto tilde = item.find('~');
        e.text = trim(item.substr(0, tilde));
        if (tilde != std::string::npos) e.help = trim(item.substr(tilde + 1));
        if (comma != std::string::npos) {
            std::string command = trim(rest.substr(comma + 1));
            // Drops the opening mark and everything from the closing one on; with no closing mark
            // only the opening mark goes.
            if (command.size() >= 2 && command[0] == kQuoteMark) {
                auto end = command.find(kQuoteMark, 1);
                command = command.substr(1, end == std::string::npos ? std::string::npos : end - 1);
            }
            e.command = command;
        }
        // Only a non-empty command can match, so an empty opening_command preselects nothing.
        e.preselected = !e.command.empty() && e.command == opening_command;
        // Identifiers follow file order from kMenuBarFirstCommand: the third entry gets 27.
        e.command_id = kMenuBarFirstCommand + static_cast<int>(entries.size());
        entries.push_back(std::move(e));
    }
    return entries;
}

void build_menu_bar(Session& session, const std::function<std::optional<std::string>()>& next_line,
                    std::string_view opening_command) {
    auto& bar = session.part<MenuBar>();
    bar.entries = parse_menu_bar(next_line, opening_command);
    // With no entries nothing is shown and the command-line hook is left as it was.
    bar.shown = !bar.entries.empty();
    if (!bar.shown) return;
    // A choice made while the command line waits runs the item's command.
    session.part<CommandLineInput>().command_for_key = [&session](int key) -> std::optional<std::string> {
        auto command = menu_bar_command_for_key(session, key);
        if (command && command->empty()) return std::nullopt;  // an item that only opens its popup
        return command;
    };
    // A set show hook replaces the host display entirely.
    if (bar.show) return bar.show(bar.entries);
    if (!session.host) return;
    // The window shows UTF-8 texts; item n comes back as key kMenuBarKeyBase + n.
    std::vector<HostMenuItem> items;
    // Only level, text and help reach the host; picture and command stay here.
    for (const auto& e : bar.entries) items.push_back(HostMenuItem{e.level, to_utf8(e.text), to_utf8(e.help)});
    session.host->show_menu_bar(items);
}

void remove_menu_bar(Session& session) {
    auto& bar = session.part<MenuBar>();
    // The hook or the host is told only when the bar was shown, but entries and flag are reset
    // either way.
    if (bar.shown && bar.remove) bar.remove();
    else if (bar.shown && session.host) session.host->remove_menu_bar();
    bar.entries.clear();
    bar.shown = false;
}

std::optional<std::string> menu_bar_command(Session& session, int n) {
    auto& bar = session.part<MenuBar>();
    // n is 1-based: 1 is entries[0], while 0, negatives and numbers past the end give nothing; an
    // item without a command gives an empty string.
    if (n < 1 || n > static_cast<int>(bar.entries.size())) return std::nullopt;
    return bar.entries[static_cast<std::size_t>(n - 1)].command;
}

std::optional<std::string> menu_bar_command_for_key(Session& session, int key) {
    // The base itself is excluded, so 5001 is item 1.
    if (key <= kMenuBarKeyBase || key > kMenuBarKeyLast) return std::nullopt;
    return menu_bar_command(session, key - kMenuBarKeyBase);
}

}  // namespace tarvo
