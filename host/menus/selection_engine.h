#pragma once
// The one selection engine of every menu and pick list (`choose`). Items are
// asked for one at a time through a callback, so lists of any length are
// shown without being copied; the callback answers nothing past the end.
// Keys go through the `menu` key table (20 entries) to the actions 513 +
// entry number.
//
// SelectionModel is the engine without screen or keyboard; choose() draws it
// on the session's TextScreen (when there is one) and feeds it keys.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

class Session;

// Actions of the `menu` table: 513 + entry.
enum MenuAction : int {
    kMenuUp = 513, kMenuDown = 514, kMenuPageUp = 515, kMenuPageDown = 516, kMenuFirst = 517, kMenuLast = 518,
    kMenuHome = 519, kMenuEnd = 520, kMenuLeft = 521, kMenuRight = 522, kMenuEnter = 523, kMenuEscape = 524,
    kMenuInsert = 525, kMenuMark = 526, kMenuUnmark = 527, kMenuMarkAll = 528, kMenuExpand = 529,
    kMenuUnmarkAll = 530, kMenuCollapse = 531, kMenuCut = 532,
};
inline constexpr int kStopKey = 511;
inline constexpr int kHelpKey = 315;  // F1
inline constexpr int kLeftButton = 423, kRightButton = 426;

// List flags.
enum ListFlags : int {
    kListMultiple = 1,     // items can be marked
    kListSearch = 2,       // printable characters find items
    kListFrame = 4,        // drawn in a framed menu window
    kListTree = 8,         // keypad plus and minus go to the caller (expand, collapse)
    kListReturnKeys = 16,  // a key the list does not use ends it and is returned
};

// Text of item n (from 1); nothing when n is past the end. `highlighted`
// tells that the item is drawn as the current one.
using ItemSource = std::function<std::optional<std::string>(int n, bool highlighted)>;

// The shown part of an item text (before '~') and its help text (after it).
std::string_view item_label(std::string_view text);
std::string_view item_help(std::string_view text);

// The default `menu` table.
const std::vector<int>& default_menu_keys();

struct ChooseResult {
    int item = 0;             // chosen item from 1; 0: none
    int key = 0;              // the key that ended the list for the caller (item 0), 0 for Esc
    int current = 0;          // the item under the cursor when the list ended
    std::vector<int> marked;  // marked items, rising
};

class SelectionModel {
public:
    SelectionModel(ItemSource items, int page_lines, int flags = 0, const std::vector<int>* keys = nullptr);

    // One key: nothing while the list goes on, else its result.
    std::optional<ChooseResult> handle(int key);
    // A hot key answer (item number) chooses that item.
    std::optional<ChooseResult> choose_item(int n);

    int current() const { return current_; }
    int top() const { return top_; }         // first item shown
    int page_lines() const { return lines_; }
    bool exists(int n) const;                // the callback has item n
    // The number of items (asks the callback a few dozen times for any length).
    int count() const;
    bool marked(int n) const { return marks_.count(n) != 0; }
    void set_current(int n);
    int action_of(int key) const;

private:
    void move_to(int n);
    ChooseResult result(int item, int key) const;
    std::optional<ChooseResult> search(int key);

    ItemSource items_;
    int lines_, flags_;
    const std::vector<int>* keys_;
    int current_ = 1, top_ = 1;
    std::set<int> marks_;
    mutable int count_ = -1;  // -1: not known yet
};

struct ListColours {
    int normal = 0x07, highlighted = 0x70, disabled = 0x08, help = 0x07;
};

struct ChooseRequest {
    int flags = 0;
    int left = 0, top = 0;      // cells of the screen
    int width = 0, height = 0;  // cells; 0 fits to the screen; over 1,000 carries flags (below)
    ListColours colours;
    ItemSource items;
    std::string help_line;      // fixed help line; empty: the current item's help text
    bool has_help_line = false; // the last line of the area is the help line
    int start_item = 1;
    // A hot key: the item it chooses, 0 when it is none.
    std::function<int(int key)> hot_key;
    // The row (in cells) under the mouse for the mouse buttons; empty: the current item.
    std::function<int()> mouse_row;
    std::vector<int> keys;      // the `menu` table; empty: the session's or the defaults
    // F1 on item n. Empty: the help of the screen the procedure shows (the
    // session's HelpRequests). Lists that return keys leave F1 to their caller.
    std::function<void(int n)> help;
};

// A height over 1,000 carries list flags: height % 1000 is the number of
// lines (0: fit to the screen) and height / 1000 the ListFlags added to the
// request's. Heights up to 1,000 are lines only.
struct ListHeight {
    int lines = 0;
    int flags = 0;
};
ListHeight decode_list_height(int height);

// Runs the selection engine with keys from the session's host.
ChooseResult choose(Session& session, const ChooseRequest& request);

}  // namespace tarvo
