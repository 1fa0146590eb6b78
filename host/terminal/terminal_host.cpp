#include "host/terminal/terminal_host.h"

#include "host/keyboard/key_feeder.h"
#include "host/port/end_of_run.h"
#include "host/screen/text_screen.h"
#include "platform/codepages/code_page.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tarvo::terminal {

namespace {

// How long a lone Escape waits for the rest of a sequence before it counts as the Esc key.
constexpr int kEscapeWaitMs = 25;
// Changes that come close together are painted together.
constexpr auto kPaintDelay = std::chrono::milliseconds(8);

constexpr int kF10 = 324;
constexpr int kMouseLeftKey = 423, kMouseRightKey = 426;

std::u32string utf32(std::string_view utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        char32_t cp = len == 1 ? lead : lead & (0xFF >> (len + 1));
        for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

std::string base64(std::string_view data) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
        if (i + 2 < data.size()) v |= static_cast<unsigned char>(data[i + 2]);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < data.size() ? kDigits[(v >> 6) & 63] : '=';
        out += i + 2 < data.size() ? kDigits[v & 63] : '=';
    }
    return out;
}

// The button texts of a set, left to right.
std::vector<std::pair<MessageAnswer, std::string>> box_buttons(MessageButtons buttons) {
    std::vector<std::pair<MessageAnswer, std::string>> out;
    static const std::pair<MessageAnswer, const char*> kTexts[] = {
        {MessageAnswer::ok, "OK"},         {MessageAnswer::cancel, "Storno"},  {MessageAnswer::abort, "Přerušit"},
        {MessageAnswer::retry, "Opakovat"}, {MessageAnswer::ignore, "Ignorovat"}, {MessageAnswer::yes, "Ano"},
        {MessageAnswer::no, "Ne"}};
    for (int i = 1; i <= 4; ++i) {
        MessageAnswer a = message_button_answer(buttons, i);
        if (a == MessageAnswer{0}) break;
        for (const auto& [answer, text] : kTexts)
            if (answer == a) out.emplace_back(a, text);
    }
    return out;
}

void put_text(std::vector<PaintCell>& grid, int columns, int row, int column, std::u32string_view text,
              const PaintCell& colours, int limit) {
    for (std::size_t i = 0; i < text.size() && column + int(i) < limit; ++i) {
        if (column + int(i) < 0) continue;
        PaintCell& cell = grid[std::size_t(row) * columns + column + i];
        cell = colours;
        cell.character = text[i];
    }
}

}  // namespace

struct TerminalHost::MenuState {
    std::vector<HostMenuItem> items;
    bool open = false;        // the bar has the keyboard
    int bar = 0;              // the chosen item of level 0 (index into items)
    int entry = -1;           // the chosen entry of its drop-down (index into items), -1 none open
    std::vector<int> bar_items() const {
        std::vector<int> out;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].level == 0) out.push_back(int(i));
        return out;
    }
    std::vector<int> dropdown(int bar_index) const {
        std::vector<int> out;
        for (std::size_t i = std::size_t(bar_index) + 1; i < items.size() && items[i].level > 0; ++i) out.push_back(int(i));
        return out;
    }
    std::vector<int> bar_columns() const {  // the column where each bar item's text starts
        std::vector<int> out;
        int column = 1;
        for (int i : bar_items()) {
            out.push_back(column);
            column += int(utf32(items[std::size_t(i)].text).size()) + 2;
        }
        return out;
    }
};

struct TerminalHost::BoxState {
    std::string caption;
    std::vector<std::string> lines;
    std::vector<std::pair<MessageAnswer, std::string>> buttons;
    int focus = 0;
    // Where the painter put the buttons (screen row, first and end column), for clicks.
    int button_row = -1;
    std::vector<std::pair<int, int>> button_columns;
};

TerminalHost::TerminalHost(int input_fd, int output_fd)
    : in_(input_fd), out_(output_fd), mode_(input_fd, output_fd), painter_(detect_colour_depth()) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

TerminalHost::~TerminalHost() {
    close();
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

bool TerminalHost::open(std::string& error) {
    if (!::isatty(in_) || !::isatty(out_)) {
        error = "standard input and output are not a terminal";
        return false;
    }
    if (!mode_.enter()) {
        error = "the terminal's modes cannot be set";
        return false;
    }
    int rows = 24, columns = 80;
    mode_.size(rows, columns);
    painter_.set_terminal_size(rows, columns);
    terminal_rows_ = rows;
    terminal_columns_ = columns;
    return true;
}

void TerminalHost::close() {
    std::lock_guard lock(out_mutex_);
    mode_.leave();
}

void TerminalHost::attach_screen(TextScreen* screen) {
    screen_ = screen;
    request_paint();
}

void TerminalHost::write_out(std::string_view bytes) {
    std::lock_guard lock(out_mutex_);
    if (!mode_.active()) return;
    while (!bytes.empty()) {
        ssize_t n = ::write(out_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{out_, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return;  // the terminal is gone; the input side ends the run
        }
        bytes.remove_prefix(std::size_t(n));
        bytes_written_ += std::size_t(n);
    }
}

void TerminalHost::request_paint() {
    if (!paint_wanted_.exchange(true) && wake_[1] >= 0) {
        char b = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_[1], &b, 1);
    }
}

void TerminalHost::present(const PixelRect&) { request_paint(); }

void TerminalHost::set_caret(int row, int column) {
    caret_row_ = row;
    caret_column_ = column;
    request_paint();
}

void TerminalHost::set_caret_shape(int shape) {
    caret_shape_ = shape;
    request_paint();
}

void TerminalHost::set_title(std::string_view utf8) {
    std::string title;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) title += c;  // no control may end the sequence early
    write_out("\x1b]2;" + title + "\x07");
}

void TerminalHost::beep() { write_out("\x07"); }

bool TerminalHost::play_tone(int, int) {
    beep();
    return true;
}

bool TerminalHost::play_wave(const std::string&) {
    beep();
    return true;
}

std::optional<std::string> TerminalHost::clipboard_text() {
    std::lock_guard lock(state_mutex_);
    return clipboard_;
}

bool TerminalHost::set_clipboard_text(std::string_view utf8) {
    {
        std::lock_guard lock(state_mutex_);
        clipboard_ = utf8;
    }
    // The terminal puts it on the desktop's clipboard where it allows OSC 52.
    write_out("\x1b]52;c;" + base64(utf8) + "\x07");
    return true;
}

void TerminalHost::push(std::uint32_t entry) { input_.queue().push(entry); }

KeyCode TerminalHost::wait_key(std::string_view, bool) {
    request_paint();  // the caret shows where the key goes
    return reader_.wait_key();
}

KeyCode TerminalHost::poll_key() { return reader_.read_key(); }

bool TerminalHost::type_keys(const KeyCode* codes, std::size_t count) {
    constexpr std::size_t kCapacity = KeyQueue::kSlots - 1;
    std::vector<int> keys;
    for (std::size_t i = 0; i < count && reader_.pending_count() + keys.size() < kCapacity; ++i)
        if (codes[i] != 0) keys.push_back(codes[i]);
    reader_.inject(keys);
    return true;
}

void TerminalHost::drain_keys() {
    input_.queue().clear();
    while (reader_.has_pending()) reader_.read_key();
}

int TerminalHost::query(HostQuery what) {
    switch (what) {
    case HostQuery::mouse_buttons: return int(mouse_buttons_.load());
    case HostQuery::take_entry: return int(input_.queue().take() & 0xFFFFu);
    case HostQuery::peek_entry: {
        std::uint32_t queued = input_.queue().peek();
        if (queued != std::uint32_t(KeyQueue::kBreakKey) && reader_.has_pending()) return reader_.next_pending();
        return int(queued & 0xFFFFu);
    }
    case HostQuery::key_state: return 0;
    }
    return 0;
}

MouseEvent TerminalHost::last_mouse_event() {
    std::lock_guard lock(state_mutex_);
    return last_mouse_;
}

int TerminalHost::system_metric(int metric) {
    // The terminal's size in the screen's pixels.
    if (!screen_ || (metric != 0 && metric != 1)) return 0;
    return metric == 0 ? terminal_columns_.load() * screen_->cell_width10() / 10
                       : terminal_rows_.load() * screen_->cell_height10() / 10;
}

void TerminalHost::run_ended(int) {
    ended_ = true;
    request_paint();
}

void TerminalHost::interrupt() {
    input_.interrupt();
    ended_ = true;
    request_paint();
}

void TerminalHost::show_menu_bar(const std::vector<HostMenuItem>& items) {
    {
        std::lock_guard lock(state_mutex_);
        if (!menu_) menu_ = std::make_unique<MenuState>();
        menu_->items = items;
        menu_->open = false;
        menu_->entry = -1;
        menu_->bar = 0;
    }
    request_paint();
}

void TerminalHost::remove_menu_bar() {
    {
        std::lock_guard lock(state_mutex_);
        menu_.reset();
    }
    request_paint();
}

MessageAnswer TerminalHost::message_box(std::string_view caption, std::string_view text, MessageButtons buttons,
                                        MessageIcon, int default_button) {
    auto box = std::make_unique<BoxState>();
    box->caption = caption;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        std::string line(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        box->lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    box->buttons = box_buttons(buttons);
    const int count = int(box->buttons.size());
    box->focus = default_button >= 1 && default_button <= count ? default_button - 1 : 0;
    {
        std::lock_guard lock(state_mutex_);
        box_ = std::move(box);
    }
    request_paint();
    struct Clear {
        TerminalHost& host;
        ~Clear() {
            {
                std::lock_guard lock(host.state_mutex_);
                host.box_.reset();
            }
            host.request_paint();
        }
    } clear{*this};
    const MessageAnswer cancel = message_cancel_answer(buttons);
    for (;;) {
        int key = next_key();
        std::lock_guard lock(state_mutex_);
        BoxState& b = *box_;
        auto answer = [&](int i) { return b.buttons[std::size_t(i)].first; };
        if (key == 13) return answer(b.focus);
        if (key == 27 && cancel != MessageAnswer{0}) return cancel;
        if (key == 9 || key == 333) b.focus = (b.focus + 1) % count;
        else if (key == 271 || key == 331) b.focus = (b.focus + count - 1) % count;
        else if (key == kMouseLeftKey) {
            int row = last_mouse_.y10 / std::max(1, screen_ ? screen_->cell_height10() : 1);
            int column = last_mouse_.x10 / std::max(1, screen_ ? screen_->cell_width10() : 1);
            if (row == b.button_row)
                for (std::size_t i = 0; i < b.button_columns.size(); ++i)
                    if (column >= b.button_columns[i].first && column < b.button_columns[i].second) return answer(int(i));
        } else if (key > 32 && key < 256) {
            // The button whose text starts with the letter.
            std::string typed = to_utf8(std::string(1, char(key)));
            for (int i = 0; i < count; ++i) {
                std::string first = b.buttons[std::size_t(i)].second.substr(0, typed.size());
                if (std::equal(first.begin(), first.end(), typed.begin(), typed.end(),
                               [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); }))
                    return answer(i);
            }
        }
        request_paint();
    }
}

void TerminalHost::compose_box(std::vector<PaintCell>& grid, int rows, int columns) {
    BoxState& b = *box_;
    const PaintCell frame{U' ', {0, 0, 0}, {170, 170, 170}, false};
    const PaintCell title{U' ', {255, 255, 255}, {0, 0, 170}, false};
    const PaintCell focused{U' ', {255, 255, 255}, {0, 0, 0}, false};
    std::vector<std::u32string> lines;
    std::u32string caption = utf32(b.caption);
    int width = int(caption.size()) + 4;
    std::u32string button_row;
    for (const auto& [answer, text] : b.buttons) button_row += U"[ " + utf32(text) + U" ] ";
    width = std::max(width, int(button_row.size()) + 3);
    for (const auto& line : b.lines) {
        lines.push_back(utf32(line));
        width = std::max(width, int(lines.back().size()) + 4);
    }
    width = std::min(width, columns);
    int height = std::min(int(lines.size()) + 5, rows);
    int top = (rows - height) / 2, left = (columns - width) / 2;
    for (int r = top; r < top + height; ++r)
        for (int c = left; c < left + width; ++c) {
            PaintCell cell = frame;
            bool edge_row = r == top || r == top + height - 1, edge_col = c == left || c == left + width - 1;
            cell.character = edge_row && edge_col ? (r == top ? (c == left ? U'┌' : U'┐') : (c == left ? U'└' : U'┘'))
                             : edge_row           ? U'─'
                             : edge_col           ? U'│'
                                                  : U' ';
            grid[std::size_t(r) * columns + c] = cell;
        }
    put_text(grid, columns, top, left + 1, U" " + caption + U" ", title, left + width - 1);
    for (std::size_t i = 0; i < lines.size() && top + 2 + int(i) < top + height - 2; ++i)
        put_text(grid, columns, top + 2 + int(i), left + 2, lines[i], frame, left + width - 2);
    b.button_row = top + height - 2;
    b.button_columns.clear();
    int column = left + (width - int(button_row.size()) + 1) / 2;
    for (std::size_t i = 0; i < b.buttons.size(); ++i) {
        std::u32string text = U"[ " + utf32(b.buttons[i].second) + U" ]";
        put_text(grid, columns, b.button_row, column, text, int(i) == b.focus ? focused : frame, left + width - 1);
        b.button_columns.emplace_back(column, column + int(text.size()));
        column += int(text.size()) + 1;
    }
}

void TerminalHost::compose_menu(std::vector<PaintCell>& band, std::vector<PaintCell>& grid, int first_row, int rows,
                                int columns) {
    MenuState& m = *menu_;
    const PaintCell bar{U' ', {0, 0, 0}, {170, 170, 170}, false};
    const PaintCell chosen{U' ', {255, 255, 255}, {0, 0, 0}, false};
    const int width = int(band.size());
    for (auto& cell : band) cell = bar;
    auto bar_items = m.bar_items();
    auto bar_columns = m.bar_columns();
    for (std::size_t i = 0; i < bar_items.size(); ++i) {
        bool on = m.open && bar_items[i] == m.bar;
        put_text(band, width, 0, bar_columns[i] - 1, U" " + utf32(m.items[std::size_t(bar_items[i])].text) + U" ",
                 on ? chosen : bar, width);
    }
    if (!m.open || m.entry < 0) return;
    // The drop-down hangs over the screen's top rows, under its bar item.
    auto entries = m.dropdown(m.bar);
    std::size_t which = std::find(bar_items.begin(), bar_items.end(), m.bar) - bar_items.begin();
    int left = which < bar_columns.size() ? bar_columns[which] - 1 : 0;
    int widest = 0;
    for (int i : entries) widest = std::max(widest, int(utf32(m.items[std::size_t(i)].text).size()) + 2 * m.items[std::size_t(i)].level);
    int box_width = std::min(widest + 2, columns);
    if (first_row == 0) left -= painter_.origin_column();  // the bar lies on the terminal, the list on the screen
    left = std::clamp(left, 0, std::max(0, columns - box_width));
    for (std::size_t k = 0; k < entries.size() && first_row + int(k) < rows; ++k) {
        const HostMenuItem& item = m.items[std::size_t(entries[k])];
        std::u32string text = std::u32string(std::size_t(2 * (item.level - 1) + 1), U' ') + utf32(item.text);
        text.resize(std::size_t(box_width), U' ');
        put_text(grid, columns, first_row + int(k), left, text, entries[k] == m.entry ? chosen : bar, columns);
    }
}

bool TerminalHost::menu_key(const TerminalEvent& e) {
    // Runs with state_mutex_ held. True when the menu bar took the key.
    if (!menu_ || menu_->items.empty() || box_) return false;
    MenuState& m = *menu_;
    auto bar_items = m.bar_items();
    if (bar_items.empty()) return false;
    if (!m.open) {
        if (e.kind != TerminalEvent::key || e.code != kF10) return false;
        m.open = true;
        m.bar = bar_items.front();
        m.entry = -1;
        return true;
    }
    if (e.kind != TerminalEvent::key) return true;
    std::size_t at = std::find(bar_items.begin(), bar_items.end(), m.bar) - bar_items.begin();
    auto entries = m.dropdown(m.bar);
    auto choose = [&](int index) {
        push(std::uint32_t(kMenuItemKeyBase + index + 1));
        m.open = false;
        m.entry = -1;
    };
    switch (e.code) {
    case 27:
    case kF10:
        if (m.entry >= 0 && e.code == 27) m.entry = -1;
        else m.open = false;
        break;
    case 331:  // left
    case 333:  // right
        at = (at + (e.code == 333 ? 1 : bar_items.size() - 1)) % bar_items.size();
        m.bar = bar_items[at];
        if (m.entry >= 0) {
            auto next = m.dropdown(m.bar);
            m.entry = next.empty() ? -1 : next.front();
        }
        break;
    case 336:  // down
    case 328:  // up
        if (entries.empty()) break;
        if (m.entry < 0) {
            m.entry = entries.front();
        } else {
            std::size_t k = std::find(entries.begin(), entries.end(), m.entry) - entries.begin();
            k = (k + (e.code == 336 ? 1 : entries.size() - 1)) % entries.size();
            m.entry = entries[k];
        }
        break;
    case 13:
        if (m.entry >= 0) choose(m.entry);
        else if (entries.empty()) choose(m.bar);
        else m.entry = entries.front();
        break;
    default: break;
    }
    return true;
}

void TerminalHost::handle_event(const TerminalEvent& e) {
    {
        std::lock_guard lock(state_mutex_);
        if (menu_key(e)) {
            request_paint();
            return;
        }
    }
    using keyboard::kKeypadKey;
    using keyboard::kShiftHeld;
    switch (e.kind) {
    case TerminalEvent::key: {
        if (e.ctrl && e.shift) {
            // The toolbar's print-screen commands.
            int n = e.code >= 350 && e.code <= 359 ? e.code - 349 : e.code == 393 ? 11 : 0;
            if (n == kToolbarTextPrintScreenKey) return push(keyboard::kTextPrintScreen);
            if (n == kToolbarGraphicPrintScreenKey) return push(keyboard::kGraphicPrintScreen);
            if (n == kToolbarPicturePrintScreenKey) return push(keyboard::kPicturePrintScreen);
        }
        if (e.code == KeyQueue::kBreakKey) return input_.queue().raise_break();
        std::uint32_t entry = std::uint32_t(e.code);
        if (e.shift && e.code >= 256) entry |= kShiftHeld;
        return push(entry);
    }
    case TerminalEvent::keypad_key: return push(std::uint32_t(e.code) | kKeypadKey);
    case TerminalEvent::wheel: {
        keyboard::Modifiers mods;
        mods.shift = e.shift, mods.ctrl = e.ctrl, mods.alt = e.alt;
        keyboard::WheelMode mode = in_editor_ ? keyboard::WheelMode::editor : keyboard::WheelMode::normal;
        if (input_.queue().size() != 0) return;  // as the window: a step waits for the keys before it
        bool moves = mode == keyboard::WheelMode::normal && !e.shift && !e.ctrl && !e.alt;
        for (int i = moves ? wheel_rows_.load() : 1; i > 0; --i) push(std::uint32_t(keyboard::wheel_key(e.down, mode, mods)));
        return;
    }
    case TerminalEvent::mouse_press:
    case TerminalEvent::mouse_release: {
        const bool down = e.kind == TerminalEvent::mouse_press;
        {
            std::lock_guard lock(state_mutex_);
            if (down && e.button == 1 && menu_ && !box_ && e.row < painter_.origin_row() && e.row == 0) {
                // A click on the menu bar opens the item under it.
                auto bar_items = menu_->bar_items();
                auto bar_columns = menu_->bar_columns();
                for (std::size_t i = bar_items.size(); i-- > 0;)
                    if (e.column + 1 >= bar_columns[i]) {
                        menu_->open = true;
                        menu_->bar = bar_items[i];
                        auto entries = menu_->dropdown(menu_->bar);
                        menu_->entry = entries.empty() ? -1 : entries.front();
                        request_paint();
                        return;
                    }
            }
            const int cw = screen_ ? screen_->cell_width10() : 80, ch = screen_ ? screen_->cell_height10() : 160;
            last_mouse_.button = MouseEvent::Button(e.button);
            last_mouse_.down = down;
            last_mouse_.x10 = (e.column - painter_.origin_column()) * cw + cw / 2;
            last_mouse_.y10 = (e.row - painter_.origin_row()) * ch + ch / 2;
            ++last_mouse_.sequence;
        }
        std::uint32_t bit = e.button == 1 ? 1u : e.button == 2 ? 2u : 4u;
        if (down) mouse_buttons_ |= bit;
        else mouse_buttons_ &= ~bit;
        if (down && e.button == 1) push(kMouseLeftKey);
        if (down && e.button == 2) push(kMouseRightKey);
        return;
    }
    }
}

void TerminalHost::handle_input(const std::vector<TerminalEvent>& events) {
    for (const auto& e : events) handle_event(e);
}

void TerminalHost::paint() {
    TextScreen::CellView view;
    if (screen_) {
        screen_->copy_cells(view);
    } else {
        // Before the screen exists (a start-up message box): a blank one of the default size.
        view.rows = 25, view.columns = 80;
        view.cells.assign(std::size_t(view.rows * view.columns), Cell{});
        view.palette = default_palette(16);
    }
    std::vector<PaintCell> grid(view.cells.size());
    const Rgb black{0, 0, 0};
    auto colour = [&](int index) { return index >= 0 && std::size_t(index) < view.palette.size() ? view.palette[std::size_t(index)] : black; };
    for (std::size_t i = 0; i < view.cells.size(); ++i) {
        const Cell& cell = view.cells[i];
        PaintCell& out = grid[i];
        std::uint16_t attr = cell.attribute;
        if (is_extended(attr)) {
            int entry = attr & 0xFF;
            if (entry >= 1 && entry <= int(view.extended.size())) {
                out.foreground = view.extended[std::size_t(entry - 1)].foreground;
                out.background = view.extended[std::size_t(entry - 1)].background;
            } else {
                attr = kDefaultAttribute;
            }
        }
        if (!is_extended(attr)) {
            out.foreground = colour(foreground_index(attr));
            out.background = colour(background_index(attr));
        }
        std::uint16_t c = cell.character;
        char32_t cp = c < 0x20 ? U' ' : c < 256 ? to_unicode(c) : char32_t(c);
        out.character = cp == 0 ? U'?' : cp;
    }
    std::vector<PaintCell> band;
    {
        std::lock_guard lock(state_mutex_);
        if (menu_ && !menu_->items.empty()) {
            if (painter_.terminal_rows() > view.rows) {
                // A spare row: the bar stays on the terminal's top row, above the screen.
                band.assign(std::size_t(painter_.terminal_columns()), PaintCell{});
                compose_menu(band, grid, 0, view.rows, view.columns);
            } else if (menu_->open) {
                // No room: the bar covers the screen's top row while it is open.
                std::vector<PaintCell> row(std::size_t(view.columns));
                compose_menu(row, grid, 1, view.rows, view.columns);
                std::copy(row.begin(), row.end(), grid.begin());
            }
        }
        if (box_) compose_box(grid, view.rows, view.columns);
    }
    const int shape = caret_shape_.load();
    const bool caret_visible = shape != ' ';
    // The insert caret is a line at the cell's foot, the overwrite caret (and the tall shapes '0'-'3') a block.
    painter_.set_caret_style(shape == 0xDB || (shape >= '0' && shape <= '3') ? 2 : 4);
    std::string bytes = painter_.paint(grid, view.rows, view.columns, caret_row_, caret_column_, caret_visible, band);
    if (!bytes.empty()) write_out(bytes);
}

void TerminalHost::pump() {
    using clock = std::chrono::steady_clock;
    char buf[4096];
    auto now = clock::now();
    if (paint_wanted_ && !paint_since_) paint_since_ = now;
    int timeout = 100;
    if (paint_since_)
        timeout = int(std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(*paint_since_ + kPaintDelay - now).count()));
    if (decoder_.pending()) {
        if (!escape_since_) escape_since_ = now;
        int left = int(std::max<long>(0, kEscapeWaitMs - std::chrono::duration_cast<std::chrono::milliseconds>(now - *escape_since_).count()));
        timeout = std::min(timeout, left);
    } else {
        escape_since_.reset();
    }
    pollfd fds[3] = {{in_, POLLIN, 0}, {wake_[0], POLLIN, 0}, {mode_.signal_fd(), POLLIN, 0}};
    int n = ::poll(fds, 3, timeout);
    if (n < 0) return;
    if (fds[2].revents & POLLIN) {
        auto signals = mode_.take_signals();
        if (signals.resized || signals.continued) {
            int rows = 0, columns = 0;
            if (mode_.size(rows, columns)) {
                painter_.set_terminal_size(rows, columns);
                terminal_rows_ = rows;
                terminal_columns_ = columns;
            } else {
                painter_.invalidate();
            }
            request_paint();
        }
    }
    if (fds[1].revents & POLLIN)
        while (::read(wake_[0], buf, sizeof buf) > 0) {
        }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t got = ::read(in_, buf, sizeof buf);
        if (got > 0) {
            escape_since_.reset();
            handle_input(decoder_.feed(std::string_view(buf, std::size_t(got))));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            // The terminal went away (ssh dropped): the run ends as when a window closes.
            terminal_gone_ = true;
            input_.interrupt();
        }
    }
    if (decoder_.pending() && escape_since_ && clock::now() - *escape_since_ >= std::chrono::milliseconds(kEscapeWaitMs)) {
        handle_input(decoder_.flush());
        escape_since_.reset();
    }
    if (paint_wanted_ && paint_since_ && clock::now() >= *paint_since_ + kPaintDelay) {
        paint_wanted_ = false;
        paint_since_.reset();
        paint();
    }
}

int TerminalHost::next_key() {
    if (loop_running_) return reader_.wait_key();
    // Before run() (a start-up message box) this thread reads the terminal itself.
    for (;;) {
        if (int key = reader_.read_key()) return key;
        if (terminal_gone_ || input_.interrupted()) throw EndOfRun(kExitNormal);
        pump();
    }
}

void TerminalHost::run() {
    loop_running_ = true;
    while (!ended_ && !terminal_gone_) pump();
    loop_running_ = false;
    close();
}

}  // namespace tarvo::terminal
