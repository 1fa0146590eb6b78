/*
 * Defines a HostPort that holds a plain pointer to another HostPort and overrides each request
 * listed here to forward it. The pointer may start null and can be replaced at any time with
 * set_inner. The class neither owns nor deletes the host it points at.
 */
#pragma once
// A host port that passes every request on to another one. Wrappers that
// change a few requests (key recording and playback) derive from it and
// override only those, so a request added to HostPort must be forwarded
// here as well; forwarding_host_port_test.cpp checks each one.
#include "host/port/host_port.h"

namespace tarvo {

// No override here is final, so a derived wrapper can replace any single request.
class ForwardingHostPort : public HostPort {
public:
    // Defaulting to null lets a wrapper be built before the host it wraps exists; set_inner fills
    // the host in later.
    explicit ForwardingHostPort(HostPort* inner = nullptr) : inner_(inner) {}

    // The host the requests go to; it must be set before the first request.
    HostPort* inner() const { return inner_; }
    // Takes effect from the next request; a request already running inside the old host is not
    // redirected.
    void set_inner(HostPort* inner) { inner_ = inner; }

    void present(const PixelRect& changed) override;
    void set_caret(int row, int column) override;
    void set_caret_shape(int shape) override;
    void set_title(std::string_view utf8) override;
    void beep() override;
    // at_command_line is passed through untouched; this port keeps no notion of where the runtime
    // is.
    KeyCode wait_key(std::string_view what, bool at_command_line) override;
    KeyCode poll_key() override;
    bool idle(int milliseconds) override;
    bool type_keys(const KeyCode* codes, std::size_t count) override;
    // The default of 1 applies to calls made through this class's type. Calls through a HostPort
    // reference take the base declaration's default instead.
    MessageAnswer message_box(std::string_view caption, std::string_view text, MessageButtons buttons,
                              MessageIcon icon, int default_button = 1) override;
    void run_ended(int exit_code) override;
    void interrupt() override;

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
    void set_active_tool(int code) override;
    void set_in_editor(bool on) override;
    void set_key_mode(KeyMode mode, bool on) override;
    // Takes the task by value so the caller's callable can be moved all the way to the inner host.
    void set_waiting_task(std::function<void()> task) override;
    void drain_keys() override;
    void set_key_translation(const keyboard::KeyTranslationFile* file) override;
    bool read_keys_from_file(const std::string& linux_path) override;
    void set_ctrl_z_abandons(bool on) override;
    void set_printer_requests(std::function<bool(PrinterRequest)> handler) override;
    void show_menu_bar(const std::vector<HostMenuItem>& items) override;
    void remove_menu_bar() override;
    void hide_tooltip() override;
    void set_download_indicator(bool on) override;
    bool register_hot_key(int key) override;
    bool hide_to_tray(std::string_view tooltip) override;
    void restore_from_tray() override;
    bool play_tone(int hertz, int milliseconds) override;
    bool play_wave(const std::string& linux_path) override;
    bool move_pointer(int x10, int y10) override;
    void place_window(int x, int y, int w, int h) override;
    bool set_window_icon(const std::string& linux_path) override;
    int open_aux_window(std::string_view title, std::shared_ptr<const Canvas> canvas) override;
    void close_aux_window(int number) override;
    bool start_dde_server() override;
    std::optional<std::string> clipboard_text() override;
    bool set_clipboard_text(std::string_view utf8) override;
    bool set_clipboard_rtf(std::string_view utf8, std::string_view rtf) override;
    int popup_menu(const std::vector<std::string>& entries, int x, int y) override;
    bool run_on_main(const std::function<void()>& f) override;

private:
    // Not owned: the wrapped host must outlive every request made through this port.
    HostPort* inner_ = nullptr;
};

}  // namespace tarvo
