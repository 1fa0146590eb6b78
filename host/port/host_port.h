#pragma once
// The host port: the one typed interface through which a RuntimeThread asks
// the host (SDL window, headless host, terminal) for everything that
// needs the outside world. Requests that need an answer block until the host
// gives it; the rest are fire-and-forget. All calls come from a RuntimeThread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <chrono>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

namespace tarvo {

// A rectangle of canvas pixels, right and bottom exclusive.
struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
};

// Key codes follow the PC keyboard convention: 1-255 characters of the
// internal code page, 256 + extended scan code, 400 and above the system's own events.
using KeyCode = int;

// Message-box button sets, as the message routines number them.
enum class MessageButtons { ok = 1, ok_cancel = 2, retry_cancel = 3, yes_no = 4, yes_no_cancel = 5, abort_retry_ignore = 6 };
// Message-box icons.
enum class MessageIcon { none = 0, information = 1, warning = 2, question = 3, error = 4 };
// The answers a message box returns (the numbers procedures see).
enum class MessageAnswer { ok = 1, cancel = 2, abort = 3, retry = 4, ignore = 5, yes = 6, no = 7 };
// What the window asks of the print engine: the two print screens and the
// product menu's items "Nastavení tisku", "Parametry tisku", "Zkouška tisku".
enum class PrinterRequest { text_screen = 1, graphic_screen = 2, setup = 3, parameters = 4, test = 5 };

class Canvas;
namespace keyboard {
class KeyTranslationFile;
}

// Answers the window keeps for the runtime.
enum class HostQuery { mouse_buttons = 1, take_entry = 2, peek_entry = 3, key_state = 4 };

// How the main window is shown.
enum class WindowShow { normal, minimized, maximized };

// One item of a menu bar that a procedure built: UTF-8 texts; level 0 items
// form the bar, deeper ones drop down under the item of the level above.
// Choosing item n (counted from 1) queues the key kMenuItemKeyBase + n.
struct HostMenuItem {
    int level = 0;
    std::string text, help;
    bool operator==(const HostMenuItem&) const = default;
};
inline constexpr int kMenuItemKeyBase = 5000;

// The last mouse button event the window saw: presses also queue the keys
// 423 (left) and 426 (right); releases are only recorded here.
struct MouseEvent {
    enum Button { none = 0, left = 1, right = 2, middle = 3 };
    Button button = none;
    bool down = false;
    int x10 = 0, y10 = 0;      // canvas position in tenths of a pixel
    unsigned sequence = 0;     // counts events; 0 before the first
};

// The global hot key: pressing it queues this code.
inline constexpr int kHotKeyCode = 7777;

// Every request must also be passed on by ForwardingHostPort
// (host/port/forwarding_host_port.h).
class HostPort {
public:
    virtual ~HostPort() = default;

    // The canvas pixels in `changed` were redrawn; show them.
    virtual void present(const PixelRect& changed) = 0;
    // Caret (text cursor) in cell coordinates and its shape: a character code, space hides it.
    virtual void set_caret(int row, int column) = 0;
    virtual void set_caret_shape(int shape) = 0;
    // Window title, UTF-8.
    virtual void set_title(std::string_view utf8) = 0;
    virtual void beep() = 0;

    // Waits for the next key. `what` names what is being asked (for the
    // headless host's report when its key script runs out); `at_command_line`
    // is true only at the "TI:" prompt with no procedure running.
    // A host that can no longer deliver keys ends the run by throwing EndOfRun
    // (host/port/end_of_run.h).
    virtual KeyCode wait_key(std::string_view what, bool at_command_line) = 0;
    // The next key if one is waiting, else 0.
    virtual KeyCode poll_key() = 0;
    // A procedure's pause: waits up to `milliseconds` for a key without
    // taking it; true as soon as one waits. A window serves its close request
    // meanwhile (the question; EndOfRun when the run is to end).
    virtual bool idle(int milliseconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return false;
    }
    // Types `count` keys into the host's own key queue, after the keys typed
    // so far and ahead of the keyboard's, so that every key reader (questions,
    // menus, forms, message boxes) takes them in order. Keys beyond what the
    // queue holds (127 waiting) are dropped. False when the host keeps no key
    // queue of its own: the caller must hold the keys itself.
    virtual bool type_keys(const KeyCode* /*codes*/, std::size_t /*count*/) { return false; }

    // A message box: caption and text in UTF-8. `default_button` counts the
    // buttons from 1. Returns the answer of the chosen button.
    virtual MessageAnswer message_box(std::string_view caption, std::string_view text, MessageButtons buttons,
                                      MessageIcon icon, int default_button = 1) = 0;

    // The RuntimeThread has ended the run (normal end or not); the host may
    // close its window. Called once, from the RuntimeThread, as its last act.
    virtual void run_ended(int exit_code) {}
    // Called from any thread when the run must stop (window closed): a
    // pending wait_key must return soon by throwing EndOfRun.
    virtual void interrupt() {}

    // --- requests that need a window --------------------------------------------
    // The defaults are the answers of a host without one (headless runs).

    // Mouse pointer from the cursor table: 0 arrow, 1 move, 2 copy, 3 wait,
    // 4 hand, 5 none, 6 west-east, 7 cross, 8 NE-SW, 9 NW-SE, 10 north-south,
    // 11 spread, 12 spindle.
    virtual void set_mouse_pointer(int /*index*/) {}
    // Scrolls the view so that the caret cell and one more are visible.
    virtual void show_caret() {}
    // The palette changed as a whole: rebuild what depends on it and repaint.
    virtual void palette_changed() {}
    // The canvas got a new size (rows, columns, font or video mode): fit the window to it.
    virtual void canvas_size_changed() {}
    // Fits the window around `area` of the canvas (pixels) and scrolls to it.
    virtual void fit_window(const PixelRect& /*area*/) {}
    virtual void remove_scroll_bars() {}
    virtual void show_window(WindowShow /*how*/) {}
    // Runs `change` while the host neither paints nor delivers input, and
    // repaints everything after it: the canvas is replaced only so.
    virtual void with_painting_stopped(const std::function<void()>& change) { change(); }

    // Answers about input the window keeps; 0 without a window.
    virtual int query(HostQuery /*what*/) { return 0; }
    virtual MouseEvent last_mouse_event() { return {}; }
    // The name of the active keyboard layout.
    virtual std::string keyboard_layout_name() { return "C"; }
    // A system metric (screen width 0, height 1, as the runtime numbers them); 0 when unknown.
    virtual int system_metric(int /*metric*/) { return 0; }

    // The runtime's modes that the window needs to know.
    virtual void set_command_enabled(int /*command*/, bool /*on*/) {}
    virtual void set_active_tool(int /*code*/) {}
    virtual void set_in_editor(bool /*on*/) {}
    // Keys that change with the tool that reads them: Ctrl+C copies in the
    // editing tools; Shift with PgUp, PgDn, Ins, Home, End gives 431-435 in
    // the line-editing tools; the keypad's * + - give 438 436 437 where asked.
    enum class KeyMode { editing_tool, line_editing, keypad_specials };
    virtual void set_key_mode(KeyMode /*mode*/, bool /*on*/) {}
    // Something the runtime keeps up to date while it waits for a key (a
    // running clock): called on the RuntimeThread about every 100 ms of a
    // wait. Empty: nothing.
    virtual void set_waiting_task(std::function<void()> /*task*/) {}
    // How far one wheel step moves: rows (up/down arrows) and columns (left/right).
    virtual void set_wheel_step(int /*rows*/, int /*columns*/) {}
    // The toolbar's buttons by index, in order (0 a spacer); empty: the built-in layout.
    virtual void set_toolbar_buttons(const std::vector<int>& /*indexes*/) {}
    // Drops every key typed so far.
    virtual void drain_keys() {}
    // The key translation file of the active keyboard (null: none); the host keeps the pointer.
    virtual void set_key_translation(const keyboard::KeyTranslationFile* /*file*/) {}
    // Keys come from a file until its end or byte 26; false when the host cannot read it.
    virtual bool read_keys_from_file(const std::string& /*linux_path*/) { return false; }
    // While on, Ctrl+Z from the keyboard abandons the current command.
    virtual void set_ctrl_z_abandons(bool /*on*/) {}
    // The print engine takes the print-screen requests and the product menu's
    // printer items, on the RuntimeThread; it answers false for a print screen
    // it leaves to the host (no printer definition).
    virtual void set_printer_requests(std::function<bool(PrinterRequest)> /*handler*/) {}

    // A menu bar in place of the toolbar; choosing item n queues kMenuItemKeyBase + n.
    virtual void show_menu_bar(const std::vector<HostMenuItem>& /*items*/) {}
    virtual void remove_menu_bar() {}
    virtual void hide_tooltip() {}
    // The "downloading" indicator over the canvas.
    virtual void set_download_indicator(bool /*on*/) {}
    // A hot key (key code of the keyboard convention) that queues kHotKeyCode; false when none can be had.
    virtual bool register_hot_key(int /*key*/) { return false; }
    // Hides the window behind a notification icon (UTF-8 tooltip); false when the host cannot.
    virtual bool hide_to_tray(std::string_view /*tooltip*/) { return false; }
    virtual void restore_from_tray() {}
    // A tone of `hertz` for `milliseconds` and a WAV file, queued to play
    // without waiting; false when the host has no sound (headless, no audio device).
    virtual bool play_tone(int /*hertz*/, int /*milliseconds*/) { return false; }
    virtual bool play_wave(const std::string& /*linux_path*/) { return false; }
    // Moves the mouse pointer to a canvas point (tenths of a pixel); false without a window.
    virtual bool move_pointer(int /*x10*/, int /*y10*/) { return false; }
    // Places the main window at screen pixels (x, y), its client area w x h (0 keeps the size).
    virtual void place_window(int /*x*/, int /*y*/, int /*w*/, int /*h*/) {}
    // The window's icon from a BMP file; false when there is no window or the file is no picture.
    virtual bool set_window_icon(const std::string& /*linux_path*/) { return false; }
    // A further window that shows `canvas` (a window with its own bitmap);
    // returns its number (1..), 0 when none can be opened. It closes by itself
    // once the host holds the last reference to the canvas. An empty title
    // takes the main window's.
    virtual int open_aux_window(std::string_view /*title*/, std::shared_ptr<const Canvas> /*canvas*/) { return 0; }
    virtual void close_aux_window(int /*number*/) {}
    // The DDE server; false when the host has none.
    virtual bool start_dde_server() { return false; }

    // The system clipboard as UTF-8 text; nothing when the host has no clipboard.
    virtual std::optional<std::string> clipboard_text() { return std::nullopt; }
    // Puts UTF-8 text on the system clipboard; false when the host has none.
    virtual bool set_clipboard_text(std::string_view /*utf8*/) { return false; }
    // Puts UTF-8 text and its RTF form on the system clipboard; false when the host has none.
    virtual bool set_clipboard_rtf(std::string_view /*utf8*/, std::string_view /*rtf*/) { return false; }

    // A popup menu at client pixel (x, y): entries in UTF-8, "" or "-" a
    // separator, '&' before the letter that chooses (host/port/popup_choice.h).
    // Returns the chosen item (from 1, separators not counted), 0 for Esc, a
    // click outside or a host that cannot ask.
    virtual int popup_menu(const std::vector<std::string>& /*entries*/, int /*x*/, int /*y*/) { return 0; }
    // Runs `f` on the host's main thread and waits until it is done. False
    // when it did not run because the window is closing or gone. A host
    // without a window runs it at once.
    virtual bool run_on_main(const std::function<void()>& f) {
        f();
        return true;
    }
};

// The answer of a button of a set: `index` counts from 1; 0 when out of range.
MessageAnswer message_button_answer(MessageButtons buttons, int index);
// The answer that Esc gives, or 0 when the set has no way to cancel (Esc does nothing).
MessageAnswer message_cancel_answer(MessageButtons buttons);

}  // namespace tarvo
