/*
 * Implements the selection state machine behind every menu and pick list, and the loop that shows
 * it. SelectionModel keeps the current item, the first shown item and the set of marks, asks the
 * ItemSource callback for items only when needed, and caches the item count once it has been
 * found. choose() decodes flags carried in the height, picks the key table (the request's, then
 * the session's FunctionKeyTables, then the defaults) and sizes the window. It then draws and
 * reads keys in a loop: F1 goes to help, then the hot key callback, then the mouse buttons, and
 * finally SelectionModel::handle, until one of them yields a ChooseResult.
 */
#include "host/menus/selection_engine.h"

#include "platform/codepages/code_page.h"
#include "host/port/host_port.h"
#include "host/port/key_mode_scope.h"
#include "host/runtime/help_request.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "host/startup/function_keys.h"

#include <algorithm>
#include <climits>

namespace tarvo {

// Without a '~', find gives npos and substr keeps the whole text as the label.
std::string_view item_label(std::string_view text) { return text.substr(0, text.find('~')); }

// Only the text after the first '~' is help; no '~' gives an empty view.
std::string_view item_help(std::string_view text) {
    auto tilde = text.find('~');
    return tilde == std::string_view::npos ? std::string_view() : text.substr(tilde + 1);
}

const std::vector<int>& default_menu_keys() {
    static const std::vector<int> keys = default_function_keys().menu;
    return keys;
}

// page_lines below 1 becomes 1, so move_to can always fit the current item in the window. Only the
// pointer to the key table is kept, so the table must outlive the model.
SelectionModel::SelectionModel(ItemSource items, int page_lines, int flags, const std::vector<int>* keys)
    : items_(std::move(items)), lines_(std::max(page_lines, 1)), flags_(flags),
      keys_(keys && !keys->empty() ? keys : &default_menu_keys()) {}

// Once count_ is known, the answer comes from it and the callback is not asked.
bool SelectionModel::exists(int n) const {
    if (n < 1) return false;
    if (count_ >= 0) return n <= count_;
    return items_(n, false).has_value();
}

int SelectionModel::count() const {
    if (count_ >= 0) return count_;
    // The result is cached in the mutable count_. Example with 5 items: 2 and 4 exist and 8 does
    // not, then 6 fails and 5 succeeds, giving known = 5.
    if (!items_(1, false)) return count_ = 0;
    // Double until past the end, then halve the gap: about 2 log2(n) questions.
    long long known = 1, beyond = 2;
    // beyond is capped at INT_MAX so the cast stays in range, and INT_MAX itself is never asked,
    // so the count tops out at INT_MAX - 1.
    while (beyond < INT_MAX && items_(static_cast<int>(beyond), false)) {
        known = beyond;
        beyond = std::min<long long>(beyond * 2, INT_MAX);
    }
    while (beyond - known > 1) {
        long long middle = known + (beyond - known) / 2;
        if (items_(static_cast<int>(middle), false)) known = middle;
        else beyond = middle;
    }
    return count_ = static_cast<int>(known);
}

void SelectionModel::set_current(int n) { move_to(n); }

// A number past the end goes to the last item, or to 1 for an empty list. top_ then scrolls just
// enough to show it: with lines_ = 10 and top_ = 1, moving to 15 sets top_ to 6.
void SelectionModel::move_to(int n) {
    if (n < 1) n = 1;
    if (!exists(n)) n = std::max(count(), 1);
    current_ = n;
    if (current_ < top_) top_ = current_;
    if (current_ >= top_ + lines_) top_ = current_ - lines_ + 1;
}

// Entry i of the table becomes action 513 + i. Key 0 never matches, so zero entries in the table
// do nothing.
int SelectionModel::action_of(int key) const {
    for (std::size_t i = 0; i < keys_->size(); ++i)
        if ((*keys_)[i] == key && key != 0) return kMenuUp + static_cast<int>(i);
    return 0;
}

// marks_ is a std::set, so `marked` comes out in rising order.
ChooseResult SelectionModel::result(int item, int key) const {
    ChooseResult r;
    r.item = item;
    r.key = key;
    r.current = current_;
    r.marked.assign(marks_.begin(), marks_.end());
    return r;
}

// A hot key answer naming no item gives nothing, and the caller goes on with the key.
std::optional<ChooseResult> SelectionModel::choose_item(int n) {
    if (!exists(n)) return std::nullopt;
    move_to(n);
    return result(n, 0);
}

// Compares the first non-blank character of each label with the key, both upper-cased and passed
// through base_letter. It starts after the current item and does not wrap. A hit or a miss both
// return nothing, so a search never ends the list.
std::optional<ChooseResult> SelectionModel::search(int key) {
    int wanted = base_letter(char_class(key, kToUpperQvwx));
    for (int n = current_ + 1;; ++n) {
        auto text = items_(n, false);
        if (!text) break;
        std::string_view label = item_label(*text);
        auto first = label.find_first_not_of(' ');
        if (first != std::string_view::npos &&
            base_letter(char_class(static_cast<unsigned char>(label[first]), kToUpperQvwx)) == wanted) {
            move_to(n);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<ChooseResult> SelectionModel::handle(int key) {
    const bool multiple = flags_ & kListMultiple, tree = flags_ & kListTree;
    // kStopKey ends the list like Esc, with item 0 and key 0.
    if (key == kStopKey) return result(0, 0);
    int action = action_of(key);
    switch (action) {
    case kMenuUp: move_to(current_ - 1); return std::nullopt;
    // At the last item, Down leaves the cursor where it is.
    case kMenuDown:
        if (exists(current_ + 1)) move_to(current_ + 1);
        return std::nullopt;
    case kMenuPageUp: move_to(current_ - lines_); return std::nullopt;
    // Paging past the end lands on the last item, not on a page-sized jump.
    case kMenuPageDown: move_to(exists(current_ + lines_) ? current_ + lines_ : count()); return std::nullopt;
    case kMenuFirst:
    case kMenuHome: move_to(1); return std::nullopt;
    case kMenuLast:
    case kMenuEnd: move_to(count()); return std::nullopt;
    case kMenuEnter:
        // On an empty list the current item does not exist, so Enter does nothing.
        if (exists(current_)) return result(current_, 0);
        return std::nullopt;
    case kMenuEscape: return result(0, 0);
    case kMenuInsert:
        // Without kListMultiple the key leaves the switch. It is then returned when
        // kListReturnKeys is set, and otherwise ignored.
        if (!multiple) break;
        // Toggles the mark: erase returns 0 when there was none, and then the mark is added.
        if (!marks_.erase(current_)) marks_.insert(current_);
        if (exists(current_ + 1)) move_to(current_ + 1);
        return std::nullopt;
    case kMenuMark:
        if (!multiple) break;
        marks_.insert(current_);
        return std::nullopt;
    // Unmark clears every mark, the same as UnmarkAll.
    case kMenuUnmark:
    case kMenuUnmarkAll:
        if (!multiple) break;
        marks_.clear();
        return std::nullopt;
    case kMenuMarkAll:
        if (!multiple) break;
        for (int n = 1, last = count(); n <= last; ++n) marks_.insert(n);
        return std::nullopt;
    case kMenuExpand:
    case kMenuCollapse:
    case kMenuCut:
        // In a tree list these keys end the list with item 0 and the key, for the caller to
        // expand, collapse or cut.
        if (tree) return result(0, key);
        break;
    default: break;
    }
    // Only keys absent from the table are searched: codes 32 to 255, except 127.
    if (action == 0 && (flags_ & kListSearch) && key >= 32 && key <= 255 && key != 127) return search(key);
    // Any key still unused, mapped or not, ends the list with item 0 when the caller asked for
    // keys back.
    if (flags_ & kListReturnKeys) return result(0, key);
    return std::nullopt;
}

namespace {

// Redraws every window row from top(). Rows past the end become blanks, and marked items get a '*'
// prefix.
void draw_list(TextScreen& screen, const ChooseRequest& request, const SelectionModel& model, int width, int lines,
               const ItemSource& items) {
    const int ch = screen.cell_height10(), cw = screen.cell_width10();
    screen.begin_update();
    std::string current_text;
    for (int line = 0; line < lines; ++line) {
        int n = model.top() + line;
        bool highlighted = n == model.current();
        // The current item is asked for with highlighted = true, so the source can give it a
        // different text.
        auto text = model.exists(n) ? items(n, highlighted) : std::nullopt;
        std::string row;
        if (text) {
            if (highlighted) current_text = *text;
            row = (model.marked(n) ? "*" : " ") + std::string(item_label(*text));
        }
        // Pads or cuts each row to the width, so it fully covers what the last draw left.
        row.resize(static_cast<std::size_t>(width), ' ');
        screen.put_text((request.top + line) * ch, request.left * cw,
                        highlighted ? request.colours.highlighted : request.colours.normal, row);
    }
    if (request.has_help_line) {
        // A current item that does not exist leaves current_text empty, so the help line is blank.
        std::string help = request.help_line.empty() ? std::string(item_help(current_text)) : request.help_line;
        help.resize(static_cast<std::size_t>(width), ' ');
        screen.put_text((request.top + lines) * ch, request.left * cw, request.colours.help, help);
    }
    screen.set_cursor(request.top + model.current() - model.top(), request.left);
    screen.end_update();
}

}  // namespace

// Example: 8012 gives 12 lines with flag 8 (kListTree); 1000 gives 1000 lines and no flags; a
// negative height gives 0 lines.
ListHeight decode_list_height(int height) {
    if (height <= 1000) return {std::max(height, 0), 0};
    return {height % 1000, height / 1000};
}

ChooseResult choose(Session& session, const ChooseRequest& asked) {
    // A copy, because the decoded height and flags replace the asked ones.
    ChooseRequest request = asked;
    const ListHeight height = decode_list_height(asked.height);
    request.height = height.lines;
    request.flags |= height.flags;
    const std::vector<int>* keys = &request.keys;
    if (keys->empty()) {
        auto* tables = session.find_part<FunctionKeyTables>();
        keys = tables && !tables->menu.empty() ? &tables->menu : &default_menu_keys();
    }
    TextScreen* screen = session.screen;
    // Without a screen, 25 rows and 80 columns are assumed for the sizing.
    int screen_rows = screen ? screen->rows() : 25, screen_columns = screen ? screen->columns() : 80;
    int help_lines = request.has_help_line ? 1 : 0;
    // The height includes the help line, so the list gets one line less.
    int lines = request.height > 0 ? request.height - help_lines : 0;
    SelectionModel probe(request.items, 1, request.flags, keys);
    // probe is only used to count the items. Example: 40 items, 25 rows, top 2 and a help line
    // give min(40, 22) = 22 lines. The result is kept between 1 and the screen rows.
    if (lines <= 0) lines = std::clamp(std::min(probe.count(), screen_rows - request.top - help_lines), 1, screen_rows);
    int width = request.width > 0 ? request.width : std::max(screen_columns - request.left, 1);

    SelectionModel model(request.items, lines, request.flags, keys);
    model.set_current(request.start_item);
    // A key table that names the keypad's + - * asks the window for them.
    const bool keypad_keys = std::any_of(keys->begin(), keys->end(), [](int k) { return k >= 436 && k <= 438; });
    const KeyModeScope keypad(session.host, HostPort::KeyMode::keypad_specials, keypad_keys);
    for (;;) {
        if (screen) draw_list(*screen, request, model, width, lines, request.items);
        // Without a host the first key is kStopKey, and the list ends at once with item 0.
        KeyCode key = session.host ? session.host->wait_key("a menu", false) : kStopKey;
        // With F1 help disabled, F1 is dropped and never reaches handle.
        if (key == kHelpKey && !(request.flags & kListReturnKeys) && !session.part<HelpRequests>().f1_enabled) continue;
        if (key == kHelpKey && !(request.flags & kListReturnKeys)) {
            if (request.help) request.help(model.current());
            else session.part<HelpRequests>().request(session, "", "");
            continue;
        }
        // The hot key is tried before the key table, so its answer wins over table actions and
        // search.
        if (request.hot_key && key != 0) {
            if (int n = request.hot_key(key); n > 0)
                if (auto r = model.choose_item(n)) return *r;
        }
        if ((key == kLeftButton || key == kRightButton) && request.mouse_row) {
            int n = model.top() + request.mouse_row() - request.top;
            // A click outside the shown rows is ignored and does not reach handle.
            if (n >= model.top() && n < model.top() + lines)
                if (auto r = model.choose_item(n)) return *r;
            continue;
        }
        // Without mouse_row, a click chooses the current item.
        if (key == kLeftButton || key == kRightButton) {
            if (auto r = model.choose_item(model.current())) return *r;
        }
        if (auto r = model.handle(key)) return *r;
    }
}

}  // namespace tarvo
