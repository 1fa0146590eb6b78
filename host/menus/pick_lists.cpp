/*
 * Puts a list of strings in a centred menu window and lets the user choose one, with the keypad
 * plus key also ending the choice so a caller can open the entry. pick_entry does the window and
 * key loop; choose_value, choose_file and choose_drive build their entry lists, call it, and map
 * the entry number back to a value or path. choose_file loops on itself while plus is pressed on a
 * subdirectory, and choose_drive hands a drive's directory to choose_file.
 */
#include "host/menus/pick_lists.h"

#include "platform/codepages/code_page.h"
#include "host/menus/menu_stack.h"
#include "host/menus/selection_engine.h"
#include "host/messages/messages.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "host/startup/function_keys.h"

#include <algorithm>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace tarvo {
namespace {

// Index of the expand key in the menu key table; a table too short to hold it falls back to the
// defaults.
constexpr int kExpandEntry = 16;  // keypad plus in the `menu` table

}  // namespace

PickedEntry pick_entry(Session& session, const std::vector<std::string>& entries, const std::string& title,
                       const std::string& help, int start_item) {
    // An empty list opens no window and counts as Esc.
    if (entries.empty()) return {};
    // Width covers the title and help, each entry plus two cells, at least 8 and at most columns -
    // 4.
    int width = std::max(static_cast<int>(std::max(title.size(), help.size())), 8);
    for (auto& e : entries) width = std::max(width, static_cast<int>(e.size()) + 2);
    // Without a screen a 25 by 80 layout is assumed.
    int rows = session.screen ? session.screen->rows() : 25, columns = session.screen ? session.screen->columns() : 80;
    width = std::min(width, std::max(columns - 4, 8));
    // Entries beyond rows - 6 scroll; one line more is the help line. Example: 3 entries on 25
    // rows give height 4 and top (25 - 4 - 2) / 2 = 9.
    int height = std::min(static_cast<int>(entries.size()), std::max(rows - 6, 1)) + 1;  // + the help line
    MenuWindowRequest window;
    window.top = std::max((rows - height - 2) / 2, 0);
    window.left = std::max((columns - width - 2) / 2, 0);
    window.height = height;
    window.width = width;
    window.title = title;
    MenuArea area;
    int menu = open_menu(session, window, &area);
    // Closes the window on every return from this function.
    MenuCloser closer(session, menu);
    ChooseRequest request;
    request.flags = kListTree | kListSearch;
    request.top = area.top;
    request.left = area.left;
    request.width = area.width;
    request.height = area.height;
    request.has_help_line = true;
    request.help_line = help;
    request.start_item = start_item;
    request.items = [&entries](int n, bool) -> std::optional<std::string> {
        if (n < 1 || n > static_cast<int>(entries.size())) return std::nullopt;
        return entries[static_cast<std::size_t>(n - 1)];
    };
    int expand_key = 0;
    if (auto* tables = session.find_part<FunctionKeyTables>(); tables && tables->menu.size() > kExpandEntry)
        expand_key = tables->menu[kExpandEntry];
    else expand_key = default_menu_keys()[kExpandEntry];
    // Enter gives the item, key 0 is Esc, and the expand key returns the entry under the cursor;
    // any other key that ends the choice restarts it on the same entry.
    for (;;) {
        ChooseResult r = choose(session, request);
        if (r.item) return {r.item, false};
        if (r.key == 0) return {};
        if (r.key == expand_key) return {r.current, true};
        request.start_item = r.current;
    }
}

std::optional<int> choose_value_number(Session& session, const std::vector<std::string>& values,
                                       std::string_view title) {
    PickedEntry p = pick_entry(session, values, std::string(title), builtin_message(kMessageValueHelp));
    // Plus on a value does not count as choosing it.
    if (!p.item || p.expand) return std::nullopt;
    return p.item;
}

std::optional<std::string> choose_value(Session& session, const std::vector<std::string>& values,
                                        std::string_view title) {
    auto n = choose_value_number(session, values, title);
    if (!n) return std::nullopt;
    return values[static_cast<std::size_t>(*n - 1)];
}

std::optional<std::string> choose_file(Session& session, const std::string& directory, std::string_view pattern) {
    std::string dir = directory;
    for (;;) {
        std::vector<std::string> subdirs, files;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string name = e->d_name;
                // ".." stays, shown as "../", so the user can climb; the path then just gains
                // "/..".
                if (name == ".") continue;
                struct stat st {};
                // Entries that cannot be stat'ed are left out; a directory that cannot be opened
                // gives an empty list, so the choice ends as Esc.
                if (::stat((dir + "/" + name).c_str(), &st) != 0) continue;
                // Directories are never filtered by the pattern; files match it without regard to
                // case.
                if (S_ISDIR(st.st_mode)) subdirs.push_back(name + "/");
                else if (pattern.empty() || ::fnmatch(std::string(pattern).c_str(), name.c_str(), FNM_CASEFOLD) == 0)
                    files.push_back(name);
            }
            ::closedir(d);
        }
        // Each group sorts by bytes, directories first.
        std::sort(subdirs.begin(), subdirs.end());
        std::sort(files.begin(), files.end());
        std::vector<std::string> entries = subdirs;
        entries.insert(entries.end(), files.begin(), files.end());
        std::vector<std::string> shown;
        // Names are shown converted from UTF-8, but paths are built from the raw names in
        // `entries`.
        for (auto& e : entries) shown.push_back(from_utf8(e));
        PickedEntry p = pick_entry(session, shown, builtin_message(kMessageFileTitle), builtin_message(kMessageFileHelp));
        if (!p.item) return std::nullopt;
        const std::string& entry = entries[static_cast<std::size_t>(p.item - 1)];
        // Enter on a directory returns its path without the '/'; only plus goes into it.
        std::string path = dir + "/" + (entry.back() == '/' ? entry.substr(0, entry.size() - 1) : entry);
        if (p.expand && entry.back() == '/') {
            dir = path;
            continue;
        }
        return path;
    }
}

std::optional<std::string> choose_drive(Session& session, const std::vector<std::string>& drives,
                                        const std::vector<std::string>& drive_directories) {
    PickedEntry p = pick_entry(session, drives, builtin_message(kMessageDiskTitle), builtin_message(kMessageDiskHelp));
    if (!p.item) return std::nullopt;
    std::size_t index = static_cast<std::size_t>(p.item - 1);
    // Plus on a drive with a directory opens its files with no pattern; otherwise, or with no
    // directory for it, the drive name is returned.
    if (p.expand && index < drive_directories.size()) return choose_file(session, drive_directories[index]);
    return drives[index];
}

}  // namespace tarvo
