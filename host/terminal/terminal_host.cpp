/*
 * Connects the runtime's screen and keys to a terminal. The constructor makes a non-blocking wake
 * pipe, and open() puts the terminal into its mode and records its size. run() then calls pump()
 * until the run ends or the terminal goes, and pump() waits on the input, the wake pipe and the
 * signal descriptor, decodes bytes into events for handle_event and paints what is owed. Other
 * threads call request_paint(), which writes one wake byte per pending paint, and paint() turns
 * the screen's cells plus the menu, popup and box overlays into the painter's changes.
 * state_mutex_ guards the overlays, mouse and clipboard, and out_mutex_ keeps writes to the
 * terminal one at a time.
 */
#include "host/terminal/terminal_host.h"

#include "host/terminal/print_screen_keys.h"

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

// Entries pushed on a left or right press; message_box and popup_menu compare the keys they read
// against these to act on clicks.
constexpr int kMouseLeftKey = 423, kMouseRightKey = 426;

// Standard base64: each group of three bytes becomes four digits, and a short last group is padded
// with '='. For example "x" (0x78) gives v = 0x780000, digits 30 ('e') and 0 ('A'), then "==", so
// "eA==".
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

}  // namespace

// If pipe2 fails both ends stay -1: request_paint then writes nothing and poll ignores the
// negative descriptor, so an owed paint waits for pump's timeout instead.
TerminalHost::TerminalHost(int input_fd, int output_fd)
    : in_(input_fd), out_(output_fd), mode_(input_fd, output_fd), painter_(detect_colour_depth()) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    // The print-screen keys are carried out on the RuntimeThread as it reads them; a failure rings the bell.
    reader_.on_print_screen([this](keyboard::PrintScreenKind kind) {
        std::string error;
        // The bell rings only when the call returns an empty result and has set an error; without
        // an attached screen the key does nothing.
        if (screen_ && carry_out_print_screen(*screen_, kind, printer_requests_, error).empty() && !error.empty()) beep();
    });
}

// close() puts the terminal back first; only pipe ends that were actually opened are closed.
TerminalHost::~TerminalHost() {
    close();
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

// Both descriptors must be terminals before the mode is entered; rows and columns start at 24 by
// 80 before the terminal is asked for its size.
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
    // The atomic copies let system_metric answer on the RuntimeThread without touching the
    // painter.
    terminal_rows_ = rows;
    terminal_columns_ = columns;
    return true;
}

void TerminalHost::close() {
    // Taking out_mutex_ means leaving the mode never cuts into a write in progress; later writes
    // see the mode inactive and are dropped.
    std::lock_guard lock(out_mutex_);
    mode_.leave();
}

void TerminalHost::attach_screen(TextScreen* screen) {
    screen_ = screen;
    request_paint();
}

// Writes every byte unless the mode is inactive or a hard error occurs. EINTR retries at once, and
// EAGAIN waits up to 100 ms for the descriptor to become writable before retrying.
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
    // exchange() means only the first request since the last paint writes a wake byte; further
    // requests while one is owed write nothing, and the non-blocking pipe never stalls the caller.
    if (!paint_wanted_.exchange(true) && wake_[1] >= 0) {
        char b = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_[1], &b, 1);
    }
}

// The rectangle is ignored because the painter compares the whole grid with what it last wrote.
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
    title_ = std::string(utf8);
    write_title(utf8);
}

bool TerminalHost::hide_to_tray(std::string_view tooltip) {
    // Only the first hide saves the title, so repeated hides keep the original; an empty tooltip
    // leaves the shown title as it is.
    if (!title_before_tray_) title_before_tray_ = title_;
    if (!tooltip.empty()) write_title(tooltip);
    return true;
}

void TerminalHost::restore_from_tray() {
    // Does nothing unless a hide is outstanding.
    if (!title_before_tray_) return;
    write_title(*title_before_tray_);
    title_before_tray_.reset();
}

void TerminalHost::write_title(std::string_view utf8) {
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
        // The local copy is what clipboard_text returns, whether or not the terminal acts on the
        // OSC 52 sequence.
        clipboard_ = utf8;
    }
    // The terminal puts it on the desktop's clipboard where it allows OSC 52.
    write_out("\x1b]52;c;" + base64(utf8) + "\x07");
    return true;
}

bool TerminalHost::set_clipboard_rtf(std::string_view utf8, std::string_view) { return set_clipboard_text(utf8); }

void TerminalHost::push(std::uint32_t entry) { input_.queue().push(entry); }

KeyCode TerminalHost::wait_key(std::string_view, bool) {
    request_paint();  // the caret shows where the key goes
    return reader_.wait_key();
}

KeyCode TerminalHost::poll_key() { return reader_.read_key(); }

bool TerminalHost::type_keys(const KeyCode* codes, std::size_t count) {
    // Keys stop once those already pending plus those collected reach one less than the queue's
    // slots; the rest are dropped silently, zero codes are skipped, and true is returned either
    // way.
    constexpr std::size_t kCapacity = KeyQueue::kSlots - 1;
    std::vector<int> keys;
    for (std::size_t i = 0; i < count && reader_.pending_count() + keys.size() < kCapacity; ++i)
        if (codes[i] != 0) keys.push_back(codes[i]);
    reader_.inject(keys);
    return true;
}

void TerminalHost::drain_keys() {
    // Both the host queue and the reader's injected keys are emptied.
    input_.queue().clear();
    while (reader_.has_pending()) reader_.read_key();
}

int TerminalHost::query(HostQuery what) {
    switch (what) {
    case HostQuery::mouse_buttons: return int(mouse_buttons_.load());
    case HostQuery::take_entry: return int(input_.queue().take() & 0xFFFFu);
    case HostQuery::peek_entry: {
        std::uint32_t queued = input_.queue().peek();
        // Keys injected into the reader are seen first, unless the queue's head is the break key;
        // queued entries return only their low 16 bits.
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
    // Cell sizes are in tenths of a pixel: 80 columns with cell_width10 80 give 80 * 80 / 10 =
    // 640.
    return metric == 0 ? terminal_columns_.load() * screen_->cell_width10() / 10
                       : terminal_rows_.load() * screen_->cell_height10() / 10;
}

void TerminalHost::run_ended(int) {
    // The wake-up lets run()'s loop see ended_ promptly instead of after a poll timeout.
    ended_ = true;
    request_paint();
}

void TerminalHost::interrupt() {
    // The input is interrupted as well, so a thread blocked waiting for a key is released.
    input_.interrupt();
    ended_ = true;
    request_paint();
}

void TerminalHost::show_menu_bar(const std::vector<HostMenuItem>& items) {
    {
        std::lock_guard lock(state_mutex_);
        // Created under state_mutex_ because paint() and handle_event read the bar on the loop
        // thread.
        menu_ = std::make_unique<TextMenuBar>(items);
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
    {
        std::lock_guard lock(state_mutex_);
        box_ = std::make_unique<TextMessageBox>(caption, text, buttons, default_button);
    }
    request_paint();
    // Its destructor removes the box and repaints on every way out, including EndOfRun thrown from
    // next_key.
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
    for (;;) {
        // Read outside the lock: before run() next_key pumps on this thread, and handle_event then
        // takes state_mutex_, which would deadlock if it were already held.
        int key = next_key();
        std::lock_guard lock(state_mutex_);
        std::optional<MessageAnswer> answer;
        if (key == kMouseLeftKey) {
            // last_mouse_ holds tenths of pixels; dividing by the cell size in tenths gives the
            // cell, max(1) prevents division by zero, and 160 by 80 is used when no screen exists.
            const int ch = screen_ ? std::max(1, screen_->cell_height10()) : 160;
            const int cw = screen_ ? std::max(1, screen_->cell_width10()) : 80;
            answer = box_->click(last_mouse_.y10 / ch, last_mouse_.x10 / cw);
        } else {
            answer = box_->key(key);
        }
        if (answer) return *answer;
        request_paint();
    }
}

int TerminalHost::popup_menu(const std::vector<std::string>& entries, int x, int y) {
    {
        std::lock_guard lock(state_mutex_);
        // The asked client pixel as a screen cell.
        const int cw = screen_ ? std::max(1, screen_->cell_width10()) : 80;
        const int ch = screen_ ? std::max(1, screen_->cell_height10()) : 160;
        // With no screen (cw 80, ch 160), pixel 80,32 gives row 32 * 10 / 160 = 2 and column 80 *
        // 10 / 80 = 10.
        popup_ = std::make_unique<TextPopupMenu>(entries, y * 10 / ch, x * 10 / cw);
    }
    request_paint();
    struct Clear {
        TerminalHost& host;
        ~Clear() {
            {
                std::lock_guard lock(host.state_mutex_);
                host.popup_.reset();
            }
            host.request_paint();
        }
    } clear{*this};
    for (;;) {
        int key = next_key();
        std::lock_guard lock(state_mutex_);
        std::optional<int> chosen;
        // Both buttons act on the popup, while message_box responds only to the left one.
        if (key == kMouseLeftKey || key == kMouseRightKey) {
            const int ch = screen_ ? std::max(1, screen_->cell_height10()) : 160;
            const int cw = screen_ ? std::max(1, screen_->cell_width10()) : 80;
            chosen = popup_->click(last_mouse_.y10 / ch, last_mouse_.x10 / cw);
        } else {
            chosen = popup_->key(key);
        }
        if (chosen) return *chosen;
        request_paint();
    }
}

void TerminalHost::handle_event(const TerminalEvent& e) {
    {
        std::lock_guard lock(state_mutex_);
        int chosen = -1;
        // The bar sees an event only when no box or popup is open; a chosen item becomes the entry
        // kMenuItemKeyBase + index + 1.
        if (menu_ && !box_ && !popup_ && menu_->key(e, chosen)) {
            if (chosen >= 0) push(std::uint32_t(kMenuItemKeyBase + chosen + 1));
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
        // Shift is flagged only on codes of 256 and above.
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
        // A plain wheel step in normal mode pushes wheel_rows_ entries; any modifier, or editor
        // mode, pushes exactly one.
        for (int i = moves ? wheel_rows_.load() : 1; i > 0; --i) push(std::uint32_t(keyboard::wheel_key(e.down, mode, mods)));
        return;
    }
    case TerminalEvent::mouse_press:
    case TerminalEvent::mouse_release: {
        const bool down = e.kind == TerminalEvent::mouse_press;
        {
            std::lock_guard lock(state_mutex_);
            // A click on the menu bar's own row opens the title under it.
            if (down && e.button == 1 && menu_ && !box_ && !popup_ && e.row == 0 && e.row < painter_.origin_row() &&
                menu_->click(e.column)) {
                request_paint();
                return;
            }
            const int cw = screen_ ? screen_->cell_width10() : 80, ch = screen_ ? screen_->cell_height10() : 160;
            last_mouse_.button = MouseEvent::Button(e.button);
            last_mouse_.down = down;
            // The cell's centre in the screen's tenths of pixels: origin column 10, terminal
            // column 13 and cw 80 give 3 * 80 + 40 = 280.
            last_mouse_.x10 = (e.column - painter_.origin_column()) * cw + cw / 2;
            last_mouse_.y10 = (e.row - painter_.origin_row()) * ch + ch / 2;
            ++last_mouse_.sequence;
        }
        // Button 1 sets bit 1, button 2 bit 2, and any other button bit 4.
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
            // The low byte is a 1-based index into view.extended; 0 or an index past its end falls
            // back to kDefaultAttribute's palette colours.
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
        // Codes below 0x20 show as spaces, codes below 256 go through the code page, and larger
        // ones are taken as Unicode; a code-page result of 0 shows as '?'.
        char32_t cp = c < 0x20 ? U' ' : c < 256 ? to_unicode(c) : char32_t(c);
        out.character = cp == 0 ? U'?' : cp;
    }
    std::vector<PaintCell> band;
    {
        std::lock_guard lock(state_mutex_);
        if (menu_ && !menu_->empty()) {
            // The band is a separate terminal row handed to the painter, so the screen's own rows
            // stay untouched.
            if (painter_.terminal_rows() > view.rows) {
                // A spare row: the bar stays on the terminal's top row, above the screen.
                band.assign(std::size_t(painter_.terminal_columns()), PaintCell{});
                menu_->paint(band, grid, 0, view.rows, view.columns, painter_.origin_column());
            } else if (menu_->is_open()) {
                // No room: the bar covers the screen's top row while it is open.
                std::vector<PaintCell> row(std::size_t(view.columns));
                // Painted into a scratch row, then copied over the grid's first row.
                menu_->paint(row, grid, 1, view.rows, view.columns, 0);
                std::copy(row.begin(), row.end(), grid.begin());
            }
        }
        // The box is drawn after the popup, so it covers it where they overlap.
        if (popup_) popup_->paint(grid, view.rows, view.columns);
        if (box_) box_->paint(grid, view.rows, view.columns);
    }
    const int shape = caret_shape_.load();
    // A space as the shape hides the caret.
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
    // With nothing owed, poll waits up to 100 ms; an owed paint shortens the wait to what remains
    // of kPaintDelay since the first request.
    int timeout = 100;
    if (paint_since_)
        timeout = int(std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(*paint_since_ + kPaintDelay - now).count()));
    if (decoder_.pending()) {
        if (!escape_since_) escape_since_ = now;
        // A partial escape sequence limits the wait further: if it began 10 ms ago, left is 25 -
        // 10 = 15.
        int left = int(std::max<long>(0, kEscapeWaitMs - std::chrono::duration_cast<std::chrono::milliseconds>(now - *escape_since_).count()));
        timeout = std::min(timeout, left);
    } else {
        escape_since_.reset();
    }
    pollfd fds[3] = {{in_, POLLIN, 0}, {wake_[0], POLLIN, 0}, {mode_.signal_fd(), POLLIN, 0}};
    int n = ::poll(fds, 3, timeout);
    // On a poll error nothing is handled; the next pump tries again.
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
                // When the size cannot be read, the painter is invalidated so the next paint
                // redraws everything.
                painter_.invalidate();
            }
            request_paint();
        }
    }
    // The pipe is drained until read fails (non-blocking), so one poll result clears every wake
    // byte.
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
    // After kEscapeWaitMs with no further bytes, the decoder's held bytes are flushed as events of
    // their own, so a lone Escape becomes the Esc key.
    if (decoder_.pending() && escape_since_ && clock::now() - *escape_since_ >= std::chrono::milliseconds(kEscapeWaitMs)) {
        handle_input(decoder_.flush());
        escape_since_.reset();
    }
    // Painting waits kPaintDelay after the first request, so changes arriving within it are
    // written together.
    if (paint_wanted_ && paint_since_ && clock::now() >= *paint_since_ + kPaintDelay) {
        paint_wanted_ = false;
        paint_since_.reset();
        paint();
    }
}

int TerminalHost::next_key() {
    // While run() is looping on another thread, that thread feeds the reader and this one only
    // waits.
    if (loop_running_) return reader_.wait_key();
    // Before run() (a start-up message box) this thread reads the terminal itself.
    for (;;) {
        if (int key = reader_.read_key()) return key;
        // Without the loop, a gone terminal or an interruption ends the run through EndOfRun.
        if (terminal_gone_ || input_.interrupted()) throw EndOfRun(kExitNormal);
        pump();
    }
}

void TerminalHost::run() {
    // loop_running_ tells next_key whether another thread is pumping; close() afterwards puts the
    // terminal back.
    loop_running_ = true;
    while (!ended_ && !terminal_gone_) pump();
    loop_running_ = false;
    close();
}

}  // namespace tarvo::terminal
