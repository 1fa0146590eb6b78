#pragma once
// The open screen menus: at most 21, each a window of the TextScreen with its
// frame, on a stack that closes in reverse order. The covered screen area is
// put back when a menu closes; a menu that asks for it also keeps that area
// in the file "bigSSSNN.men" of the working directory (SSS the station, NN
// the menu number), deleted when it closes, so that stations sharing a
// directory never overwrite each other's.
#include <string>
#include <vector>

namespace tarvo {

class Session;

inline constexpr int kMaxMenus = 21;
inline constexpr int kMenuSavedToFile = 0x02;  // descriptor flag: the area is in the save file
inline constexpr int kErrorTooManyMenus = 100;

enum class MenuFrame { none, titled, boxed };

struct MenuDescriptor {
    int number = 0;   // 1-21; 0: the slot is free
    int window = 0;   // TextScreen window number
    int flags = 0;
    int current_item = 0;
    std::string save_file;  // Linux path, when saved to a file
};

// Where a menu goes and how it looks. Sizes in cells of the item area.
struct MenuWindowRequest {
    int top = 0, left = 0, height = 1, width = 10;
    std::string title;        // internal page; may be empty
    int colour = 0x70, title_colour = 0x1F;
    MenuFrame frame = MenuFrame::titled;
    bool save_to_file = false;
    int number = 0;           // the menu's number (1-21); 0: the lowest free one
};

// The cells where the items go.
struct MenuArea {
    int top = 0, left = 0, height = 0, width = 0;
};

// A Session part.
class MenuStack {
public:
    MenuStack() = default;
    MenuStack(const MenuStack&) = delete;
    MenuStack& operator=(const MenuStack&) = delete;
    // A run that ends with menus open (the window closed, the keys ran out)
    // still leaves no screen-save files behind.
    ~MenuStack();

    const MenuDescriptor* find(int number) const;
    MenuDescriptor* find(int number);
    // Numbers of the open menus, the first opened first.
    const std::vector<int>& order() const { return order_; }
    int open_count() const { return static_cast<int>(order_.size()); }

private:
    friend int open_menu(Session&, const MenuWindowRequest&, MenuArea*);
    friend void close_menus(Session&, int, int);
    MenuDescriptor slots_[kMaxMenus];
    std::vector<int> order_;
    bool cleanup_added_ = false;  // menus left open close when the command ends
};

class TextScreen;
// Draws the frame of `request` (its title, colours and style) over the cells
// rows x columns from (top, left) and gives the item area inside it.
MenuArea draw_menu_frame(TextScreen& screen, const MenuWindowRequest& request, int top, int left, int rows,
                         int columns);

// "big" + station in 3 digits + menu in 2 digits + ".men".
std::string menu_save_file_name(int station, int menu);

// Opens a menu window with its frame: the new menu's number. TarvoError 100
// when 21 menus are open already, or the number asked for is out of range or open.
int open_menu(Session& session, const MenuWindowRequest& request, MenuArea* area = nullptr);
// Closes `count` menus from the top of the stack; with `from` > 0, menu
// `from` and every menu opened after it.
void close_menus(Session& session, int count, int from = 0);
void close_all_menus(Session& session);

// Closes menu `menu` (and every menu opened after it) when the scope that
// opened it ends, also when it ends by an error.
class MenuCloser {
public:
    MenuCloser(Session& session, int menu) : session_(session), menu_(menu) {}
    ~MenuCloser() { close_menus(session_, 0, menu_); }
    MenuCloser(const MenuCloser&) = delete;
    MenuCloser& operator=(const MenuCloser&) = delete;

private:
    Session& session_;
    int menu_;
};

}  // namespace tarvo
