/*
 * Runs a compiled menu file as nested windows, one per level, and gives back the command of the
 * leaf item chosen. run_menu_file loads and parses the file into the session's HeldMenu, reloading
 * only when the name changes, then run_level shows the children of an item and recurses into the
 * one chosen. Each choice sets the `open` mark on the chosen child among its siblings, so a later
 * run starts each level on the item last taken. A leading '*' starts at the sub-menu of a hot key
 * in the menu already held.
 */
#include "host/menus/run_menu_file.h"

#include "platform/codepages/code_page.h"
#include "host/menus/menu_stack.h"
#include "host/menus/selection_engine.h"
#include "host/messages/messages.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace tarvo {
namespace {

// Lowers ASCII letters only; other bytes stay.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// With `typed` (a "*" request) the hot key name is compared ignoring ASCII case; otherwise its key
// code is compared with the key, and keys below 256 also in lower case.
bool hot_key_matches(const MenuItem& item, int key, std::string_view typed = {}) {
    if (item.hot_key.empty()) return false;
    if (!typed.empty()) return lower(item.hot_key) == lower(typed);
    int code = hot_key_code(item.hot_key);
    return code != 0 && (code == key || (key < 256 && code == char_class(key, kToLower)));
}

// Runs the menu of the children of `parent`; nothing for Esc.
std::optional<std::string> run_level(Session& session, HeldMenu& held, int parent, int depth) {
    // Items marked skip, such as "-" lines, are not shown.
    std::vector<int> children = menu_children(held.items, parent);
    children.erase(std::remove_if(children.begin(), children.end(), [&](int i) { return held.items[i].skip; }),
                   children.end());
    // A level with nothing to show is an error naming the file.
    if (children.empty()) throw TarvoError(kErrorBadSubmenuRequest, held.name);
    int width = 4;
    for (int i : children) width = std::max(width, static_cast<int>(item_label(held.items[i].text).size()) + 2);
    MenuWindowRequest window;
    // Each level of depth opens two rows down and four columns right of the held position; only
    // sub-menus get a title.
    window.top = held.top + depth * 2;
    window.left = held.left + depth * 4;
    window.height = static_cast<int>(children.size());
    window.width = width;
    window.colour = held.colour;
    window.title_colour = held.title_colour;
    if (parent >= 0) window.title = std::string(item_label(held.items[parent].text));
    MenuArea area;
    int menu = open_menu(session, window, &area);
    MenuCloser closer(session, menu);

    int start = 1;
    // Starts on the child last opened; with none marked, on the first.
    for (std::size_t k = 0; k < children.size(); ++k)
        if (held.items[children[k]].open) start = static_cast<int>(k) + 1;
    for (;;) {
        ChooseRequest request;
        request.top = area.top;
        request.left = area.left;
        request.width = area.width;
        request.height = area.height;
        request.colours.normal = held.colour;
        request.colours.highlighted = held.highlighted;
        request.start_item = start;
        request.items = [&](int n, bool) -> std::optional<std::string> {
            if (n < 1 || n > static_cast<int>(children.size())) return std::nullopt;
            return held.items[children[n - 1]].text;
        };
        request.hot_key = [&](int key) {
            for (std::size_t k = 0; k < children.size(); ++k)
                if (hot_key_matches(held.items[children[k]], key)) return static_cast<int>(k) + 1;
            return 0;
        };
        ChooseResult r = choose(session, request);
        // Esc ends this level; from a sub-menu the caller's loop shows its own level again.
        if (r.item == 0) return std::nullopt;
        start = r.item;
        int chosen = children[r.item - 1];
        // Only the chosen sibling keeps the open mark.
        for (int i : children) held.items[i].open = i == chosen;
        if (menu_children(held.items, chosen).empty()) return held.items[chosen].command;
        // A sub-menu left with Esc brings back this level on the item just chosen.
        if (auto command = run_level(session, held, chosen, depth + 1)) return command;
    }
}

}  // namespace

std::string default_menu_file_name(int station) {
    char name[32];
    // Only the last three digits of the station are used: 12 gives men012.xmn.
    std::snprintf(name, sizeof name, "men%03d.xmn", station % 1000);
    return name;
}

// Children are the items after `index` at exactly one level deeper, up to the first item shallower
// than that; -1 asks for the top level. In the menus_test.cpp source, Data's children are Tisk and
// Podmenu, and the "-" line at level 0 ends the scan.
std::vector<int> menu_children(const std::vector<MenuItem>& items, int index) {
    std::vector<int> out;
    int depth = index < 0 ? 0 : items[index].depth + 1;
    for (int i = index + 1; i < static_cast<int>(items.size()); ++i) {
        if (items[i].depth < depth) break;
        if (items[i].depth == depth) out.push_back(i);
    }
    return out;
}

std::optional<std::string> run_menu_file(Session& session, std::string_view name) {
    auto& held = session.part<HeldMenu>();
    if (!name.empty() && name[0] == '*') {
        // A hot key request needs a menu already held by this session.
        if (held.items.empty()) throw TarvoError(kErrorBadSubmenuRequest, std::string(name));
        std::string_view hot = name.substr(1);
        // The first item whose hot key name matches wins; a match without children is an error.
        for (int i = 0; i < static_cast<int>(held.items.size()); ++i)
            if (hot_key_matches(held.items[i], 0, hot)) {
                if (menu_children(held.items, i).empty()) throw TarvoError(kErrorBadSubmenuRequest, std::string(name));
                return run_level(session, held, i, held.items[i].depth + 1);
            }
        throw TarvoError(kErrorNoSuchSubmenu, std::string(hot));
    }
    // No name means the station's default file; a name with no '.' after its last slash gets
    // ".xmn".
    std::string file(name.empty() ? default_menu_file_name(session.part<MessageSettings>().station) : name);
    auto slash = file.find_last_of("/\\");
    if (file.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) file += ".xmn";
    // A repeated run of the same file keeps the held items, with their open marks.
    if (held.name != file || held.items.empty()) {
        // A resolve hook decides the path when set; otherwise an absolute name is used as given
        // and others go to the working directory.
        std::string path = held.resolve ? held.resolve(file)
                                        : (file[0] == '/' ? file : working_file(session.part<MessageSettings>(), file));
        std::ifstream in(path, std::ios::binary);
        if (path.empty() || !in) throw TarvoError(kErrorMenuFileMissing, file);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        held.items = parse_menu_file(bytes, file);
        // The name is recorded only after parsing succeeds, so a failed load leaves the held menu
        // as it was.
        held.name = file;
    }
    return run_level(session, held, -1, 0);
}

}  // namespace tarvo
