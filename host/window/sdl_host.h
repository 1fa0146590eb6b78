#pragma once
// The window host: an SDL2 window owned by the main thread that paints the
// TextScreen's canvas, draws its own toolbar, scroll bars, popup menu and
// tooltips, and turns keys, mouse, wheel and touch into KeyQueue entries.
// The RuntimeThread calls it through HostPort; everything that needs the
// window runs on the main thread (posted as an SDL user event).
//
// Pixels: present() runs on the RuntimeThread while the screen is locked and
// copies the changed pixels into a staging image under the host's own lock;
// the main thread uploads only from that image, so painting never reads the
// canvas while it is drawn.
#include "host/keyboard/key_feeder.h"
#include "host/keyboard/key_reader.h"
#include "host/keyboard/screen_keyboard.h"
#include "host/port/queued_key_input.h"
#include "host/startup/run_file.h"
#include "host/window/window_host.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvo {
class TextScreen;
}

namespace tarvo::window {

class SdlHost : public WindowHost {
public:
    explicit SdlHost(SdlHostOptions options);
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    // Main thread: SDL video, the window and its renderer. False with a message.
    bool open(std::string& error) override;
    // Before the RuntimeThread starts: the screen whose canvas is shown.
    void attach_screen(TextScreen* screen) override;
    // Main thread: handles events until the run has ended or the window was
    // closed for good; then destroys the window.
    void run() override;
    // The window's place and size when it was last seen (for the run file).
    std::optional<WindowRect> window_rect() const override;

    // --- HostPort (RuntimeThread) -------------------------------------------
    void present(const PixelRect& changed) override;
    void set_caret(int row, int column) override;
    void set_caret_shape(int shape) override;
    void set_title(std::string_view utf8) override;
    void beep() override;
    KeyCode wait_key(std::string_view what, bool at_command_line) override;
    KeyCode poll_key() override;
    bool idle(int milliseconds) override;
    void set_key_mode(KeyMode mode, bool on) override;
    void set_waiting_task(std::function<void()> task) override { waiting_task_ = std::move(task); }
    // Keys a procedure types become the key reader's injected keys: they come
    // before the key file and the queue for every reader on the RuntimeThread.
    // The window's own message boxes and popups take only the keyboard.
    bool type_keys(const KeyCode* codes, std::size_t count) override;
    MessageAnswer message_box(std::string_view caption, std::string_view text, MessageButtons buttons,
                              MessageIcon icon, int default_button) override;
    void run_ended(int exit_code) override;
    void interrupt() override;

    // --- window requests (RuntimeThread) -------------------------------------
    void set_mouse_pointer(int index) override;
    void show_caret() override;
    void palette_changed() override;
    void canvas_size_changed() override;
    void fit_window(const PixelRect& area) override;
    void remove_scroll_bars() override;
    void show_window(WindowShow how) override;
    void with_painting_stopped(const std::function<void()>& change) override;
    int query(HostQuery what) override;
    MouseEvent last_mouse_event() override;
    std::string keyboard_layout_name() override;
    int system_metric(int metric) override;
    void set_command_enabled(int command, bool on) override;
    void set_active_tool(int code) override { active_tool_ = code; }
    void set_in_editor(bool on) override;
    void set_toolbar_buttons(const std::vector<int>& indexes) override;
    void set_wheel_step(int rows, int columns) override { feeder_.set_wheel_step(rows, columns); }
    void drain_keys() override;
    void set_key_translation(const keyboard::KeyTranslationFile* file) override { reader_.set_translation(file); }
    bool read_keys_from_file(const std::string& linux_path) override { return reader_.read_keys_from_file(linux_path); }
    void set_ctrl_z_abandons(bool on) override { reader_.set_ctrl_z_abandons(on); }
    void set_printer_requests(std::function<bool(PrinterRequest)> handler) override {
        printer_requests_ = std::move(handler);
    }
    void show_menu_bar(const std::vector<HostMenuItem>& items) override;
    void remove_menu_bar() override;
    void hide_tooltip() override;
    void set_download_indicator(bool on) override;
    bool register_hot_key(int key) override;
    bool play_tone(int hertz, int milliseconds) override;
    bool play_wave(const std::string& linux_path) override;
    bool move_pointer(int x10, int y10) override;
    void place_window(int x, int y, int w, int h) override;
    bool set_window_icon(const std::string& linux_path) override;
    bool hide_to_tray(std::string_view tooltip) override;
    void restore_from_tray() override;
    int open_aux_window(std::string_view title, std::shared_ptr<const Canvas> canvas) override;
    void close_aux_window(int number) override;
    // The X clipboard through SDL, on the main thread.
    std::optional<std::string> clipboard_text() override;
    bool set_clipboard_text(std::string_view utf8) override;
    // Both forms on the X11 clipboard; where there is no X11 the text alone.
    bool set_clipboard_rtf(std::string_view utf8, std::string_view rtf) override;
    // Drawn like the drop-down lists of the menu bar; a modal choice on the main thread.
    int popup_menu(const std::vector<std::string>& entries, int x, int y) override;
    // Directly when called on the main thread; false once the window's loop has ended.
    bool run_on_main(const std::function<void()>& f) override;

    // The notification-area icon, when one is docked (X11 window id; for tests).
    bool tray_icon_shown() const;
    unsigned long tray_icon_window() const;


    // Called on the main thread when the window must close at once (stop the RuntimeThread).
    void on_close_now(std::function<void()> f) override;
    void apply_settings(const WindowSettings& settings) override;
    keyboard::KeyReader& key_reader() { return reader_; }
    QueuedKeyInput& input() { return input_; }
    // Mouse position of the last click in tenths of a pixel of the canvas.
    int mouse_x10() const { return mouse_x10_; }
    int mouse_y10() const { return mouse_y10_; }

private:
    // The close question when the window asked for one; EndOfRun when the run
    // ends. With `to_waiting_tool`, a tool with a question of its own gets the
    // close as its key instead (returned; 0 otherwise).
    int serve_close_request(bool to_waiting_tool);
    void carry_out_print_screen(keyboard::PrintScreenKind kind);
    int screen_keyboard_key(int code);
    void open_screen_keyboard(bool text);
    void close_screen_keyboard();
    struct Impl;
    std::unique_ptr<Impl> impl_;
    SdlHostOptions options_;
    QueuedKeyInput input_;
    keyboard::KeyFeeder feeder_{input_.queue()};
    keyboard::KeyReader reader_{input_};
    std::atomic<int> active_tool_{0};
    std::atomic<int> mouse_x10_{0}, mouse_y10_{0};
    // On-screen keyboard asked for by the toolbar: 0 none, 1 text, 2 numeric.
    std::atomic<int> screen_keyboard_request_{0};
    // The print engine's handler, and a printer item of the product menu waiting for it.
    std::function<bool(PrinterRequest)> printer_requests_;
    std::atomic<int> printer_item_{0};
    std::unique_ptr<keyboard::ScreenKeyboard> screen_keyboard_;
    std::function<void()> waiting_task_;  // RuntimeThread only
    int screen_keyboard_window_ = 0;
};

}  // namespace tarvo::window
