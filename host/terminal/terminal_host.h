#pragma once
// The terminal host: the TextScreen shown in an xterm-compatible terminal
// (ssh, tmux, the Linux console) and the terminal's keys and mouse as the
// system's key codes. The calling thread runs run(): it reads the terminal,
// follows its size and paints the screen's changes; the RuntimeThread reads
// keys from the KeyQueue as in a window. What the window offers and a
// terminal cannot is drawn in text: message boxes and the procedure's menu
// bar over the screen (F10 opens the bar), the toolbar's commands on keys,
// the clipboard through OSC 52, sound as the bell.
#include "host/keyboard/key_reader.h"
#include "host/port/host_port.h"
#include "host/port/queued_key_input.h"
#include "host/terminal/colour_depth.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/screen_painter.h"
#include "host/terminal/terminal_mode.h"
#include "host/terminal/text_menu_bar.h"
#include "host/terminal/text_message_box.h"
#include "host/terminal/text_popup_menu.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {
class TextScreen;
}

namespace tarvo::terminal {

// Keys of the toolbar's commands that no terminal key carries (Ctrl+Shift
// with a function key): the text, graphic and picture print-screens.
inline constexpr int kToolbarTextPrintScreenKey = 9;      // Ctrl+Shift+F9
inline constexpr int kToolbarGraphicPrintScreenKey = 10;  // Ctrl+Shift+F10
inline constexpr int kToolbarPicturePrintScreenKey = 11;  // Ctrl+Shift+F11

class TerminalHost : public HostPort {
public:
    TerminalHost(int input_fd, int output_fd);
    ~TerminalHost() override;

    // Takes the terminal over; false with the reason when it is no terminal.
    bool open(std::string& error);
    void attach_screen(TextScreen* screen);
    // Reads and paints until the run has ended, then puts the terminal back.
    void run();
    // Puts the terminal back at once (any thread).
    void close();

    // --- HostPort ---------------------------------------------------------
    void present(const PixelRect& changed) override;
    void set_caret(int row, int column) override;
    void set_caret_shape(int shape) override;
    void set_title(std::string_view utf8) override;
    // A terminal has no notification area: as a window without one, the
    // terminal's title shows the tooltip until the run comes back.
    bool hide_to_tray(std::string_view tooltip) override;
    void restore_from_tray() override;
    // Showing the window again (`.gowin` ...) ends the tray's title.
    void show_window(WindowShow how) override { restore_from_tray(), (void)how; }
    void beep() override;
    KeyCode wait_key(std::string_view what, bool at_command_line) override;
    KeyCode poll_key() override;
    bool type_keys(const KeyCode* codes, std::size_t count) override;
    MessageAnswer message_box(std::string_view caption, std::string_view text, MessageButtons buttons,
                              MessageIcon icon, int default_button) override;
    int popup_menu(const std::vector<std::string>& entries, int x, int y) override;
    void run_ended(int exit_code) override;
    void interrupt() override;
    void show_caret() override { request_paint(); }
    void palette_changed() override { request_paint(); }
    void canvas_size_changed() override { request_paint(); }
    int query(HostQuery what) override;
    MouseEvent last_mouse_event() override;
    int system_metric(int metric) override;
    void set_in_editor(bool on) override { in_editor_ = on; }
    void set_wheel_step(int rows, int columns) override { wheel_rows_ = rows > 0 ? rows : 1, (void)columns; }
    void drain_keys() override;
    void set_key_translation(const keyboard::KeyTranslationFile* file) override { reader_.set_translation(file); }
    bool read_keys_from_file(const std::string& linux_path) override { return reader_.read_keys_from_file(linux_path); }
    void set_ctrl_z_abandons(bool on) override { reader_.set_ctrl_z_abandons(on); }
    void set_printer_requests(std::function<bool(PrinterRequest)> handler) override { printer_requests_ = std::move(handler); }
    void show_menu_bar(const std::vector<HostMenuItem>& items) override;
    void remove_menu_bar() override;
    bool play_tone(int hertz, int milliseconds) override;
    bool play_wave(const std::string& linux_path) override;
    std::optional<std::string> clipboard_text() override;
    bool set_clipboard_text(std::string_view utf8) override;
    // OSC 52 carries text alone: the text is put, the RTF form not.
    bool set_clipboard_rtf(std::string_view utf8, std::string_view rtf) override;

    // What the painter wrote so far (bytes), for the benchmark and tests.
    std::size_t bytes_written() const { return bytes_written_; }

private:
    std::string title_;             // the last title the runtime gave
    std::optional<std::string> title_before_tray_;
    void write_title(std::string_view utf8);
    void request_paint();
    // One turn of the terminal loop: waits briefly for input, a wake-up or a
    // signal, decodes keys and paints what is owed.
    void pump();
    // The next key for the host's own dialogs.
    int next_key();
    void paint();
    void write_out(std::string_view bytes);
    void handle_input(const std::vector<TerminalEvent>& events);
    void handle_event(const TerminalEvent& e);
    void push(std::uint32_t entry);

    int in_, out_;
    TerminalMode mode_;
    ScreenPainter painter_;
    KeyDecoder decoder_;
    QueuedKeyInput input_;
    keyboard::KeyReader reader_{input_};
    TextScreen* screen_ = nullptr;
    int wake_[2] = {-1, -1};
    std::atomic<bool> paint_wanted_{false}, ended_{false}, loop_running_{false}, terminal_gone_{false};
    std::optional<std::chrono::steady_clock::time_point> escape_since_, paint_since_;
    std::atomic<int> caret_row_{0}, caret_column_{0}, caret_shape_{' '};
    std::atomic<bool> in_editor_{false};
    std::atomic<int> wheel_rows_{1};
    std::atomic<int> terminal_rows_{24}, terminal_columns_{80};  // for the RuntimeThread's questions
    std::atomic<std::size_t> bytes_written_{0};
    std::mutex out_mutex_;   // one writer of the terminal at a time
    std::mutex state_mutex_; // the menu bar, the message box, the popup, the mouse
    std::unique_ptr<TextMenuBar> menu_;
    std::unique_ptr<TextMessageBox> box_;
    std::unique_ptr<TextPopupMenu> popup_;
    MouseEvent last_mouse_;
    std::atomic<std::uint32_t> mouse_buttons_{0};
    std::string clipboard_;
    std::function<bool(PrinterRequest)> printer_requests_;  // the RuntimeThread's only
};

}  // namespace tarvo::terminal
