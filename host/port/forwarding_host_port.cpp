/*
 * Each HostPort request is carried out by calling the same request on inner_ with the same
 * arguments and returning its answer untouched. No request checks inner_ first, so it must point
 * at a live host before any call. A change made with set_inner takes effect from the next request
 * on.
 */
#include "host/port/forwarding_host_port.h"

namespace tarvo {

void ForwardingHostPort::present(const PixelRect& changed) { inner_->present(changed); }
void ForwardingHostPort::set_caret(int row, int column) { inner_->set_caret(row, column); }
void ForwardingHostPort::set_caret_shape(int shape) { inner_->set_caret_shape(shape); }
void ForwardingHostPort::set_title(std::string_view utf8) { inner_->set_title(utf8); }
void ForwardingHostPort::beep() { inner_->beep(); }
// The key returned is exactly the inner host's, with no translation here.
KeyCode ForwardingHostPort::wait_key(std::string_view what, bool at_command_line) {
    return inner_->wait_key(what, at_command_line);
}
KeyCode ForwardingHostPort::poll_key() { return inner_->poll_key(); }
bool ForwardingHostPort::idle(int milliseconds) { return inner_->idle(milliseconds); }
bool ForwardingHostPort::type_keys(const KeyCode* codes, std::size_t count) { return inner_->type_keys(codes, count); }
// default_button arrives already filled in by whichever declaration the caller used, and it goes
// on as given.
MessageAnswer ForwardingHostPort::message_box(std::string_view caption, std::string_view text, MessageButtons buttons,
                                              MessageIcon icon, int default_button) {
    return inner_->message_box(caption, text, buttons, icon, default_button);
}
// The exit code is forwarded unchanged, so the inner host, not this wrapper, learns how the run
// ended.
void ForwardingHostPort::run_ended(int exit_code) { inner_->run_ended(exit_code); }
void ForwardingHostPort::interrupt() { inner_->interrupt(); }

void ForwardingHostPort::set_mouse_pointer(int index) { inner_->set_mouse_pointer(index); }
void ForwardingHostPort::show_caret() { inner_->show_caret(); }
void ForwardingHostPort::palette_changed() { inner_->palette_changed(); }
void ForwardingHostPort::canvas_size_changed() { inner_->canvas_size_changed(); }
void ForwardingHostPort::fit_window(const PixelRect& area) { inner_->fit_window(area); }
void ForwardingHostPort::remove_scroll_bars() { inner_->remove_scroll_bars(); }
void ForwardingHostPort::show_window(WindowShow how) { inner_->show_window(how); }
// The same callable is handed on, so the inner host decides when it runs and how painting is
// stopped around it.
void ForwardingHostPort::with_painting_stopped(const std::function<void()>& change) {
    inner_->with_painting_stopped(change);
}
// Returns the inner host's number for any HostQuery; this port has no default of its own.
int ForwardingHostPort::query(HostQuery what) { return inner_->query(what); }
MouseEvent ForwardingHostPort::last_mouse_event() { return inner_->last_mouse_event(); }
std::string ForwardingHostPort::keyboard_layout_name() { return inner_->keyboard_layout_name(); }
int ForwardingHostPort::system_metric(int metric) { return inner_->system_metric(metric); }
void ForwardingHostPort::set_command_enabled(int command, bool on) { inner_->set_command_enabled(command, on); }
void ForwardingHostPort::set_active_tool(int code) { inner_->set_active_tool(code); }
void ForwardingHostPort::set_key_mode(KeyMode mode, bool on) { inner_->set_key_mode(mode, on); }
// The task is moved on, so this port keeps no copy of it.
void ForwardingHostPort::set_waiting_task(std::function<void()> task) { inner_->set_waiting_task(std::move(task)); }
void ForwardingHostPort::set_in_editor(bool on) { inner_->set_in_editor(on); }
void ForwardingHostPort::drain_keys() { inner_->drain_keys(); }
// A null file is passed on as well; what null means is up to the inner host.
void ForwardingHostPort::set_key_translation(const keyboard::KeyTranslationFile* file) {
    inner_->set_key_translation(file);
}
// Whether reading succeeded is the inner host's answer.
bool ForwardingHostPort::read_keys_from_file(const std::string& linux_path) {
    return inner_->read_keys_from_file(linux_path);
}
void ForwardingHostPort::set_ctrl_z_abandons(bool on) { inner_->set_ctrl_z_abandons(on); }
// Like the waiting task, the handler is moved to the inner host.
void ForwardingHostPort::set_printer_requests(std::function<bool(PrinterRequest)> handler) {
    inner_->set_printer_requests(std::move(handler));
}
void ForwardingHostPort::show_menu_bar(const std::vector<HostMenuItem>& items) { inner_->show_menu_bar(items); }
void ForwardingHostPort::remove_menu_bar() { inner_->remove_menu_bar(); }
void ForwardingHostPort::hide_tooltip() { inner_->hide_tooltip(); }
void ForwardingHostPort::set_download_indicator(bool on) { inner_->set_download_indicator(on); }
bool ForwardingHostPort::register_hot_key(int key) { return inner_->register_hot_key(key); }
bool ForwardingHostPort::play_tone(int hertz, int milliseconds) { return inner_->play_tone(hertz, milliseconds); }
bool ForwardingHostPort::play_wave(const std::string& linux_path) { return inner_->play_wave(linux_path); }
bool ForwardingHostPort::move_pointer(int x10, int y10) { return inner_->move_pointer(x10, y10); }
void ForwardingHostPort::place_window(int x, int y, int w, int h) { inner_->place_window(x, y, w, h); }
bool ForwardingHostPort::set_window_icon(const std::string& linux_path) { return inner_->set_window_icon(linux_path); }
bool ForwardingHostPort::hide_to_tray(std::string_view tooltip) { return inner_->hide_to_tray(tooltip); }
void ForwardingHostPort::restore_from_tray() { inner_->restore_from_tray(); }
// The shared canvas is moved on, so forwarding adds no owner of its own.
int ForwardingHostPort::open_aux_window(std::string_view title, std::shared_ptr<const Canvas> canvas) {
    return inner_->open_aux_window(title, std::move(canvas));
}
void ForwardingHostPort::close_aux_window(int number) { inner_->close_aux_window(number); }
bool ForwardingHostPort::start_dde_server() { return inner_->start_dde_server(); }
// An empty optional from the inner host passes through as it is.
std::optional<std::string> ForwardingHostPort::clipboard_text() { return inner_->clipboard_text(); }
bool ForwardingHostPort::set_clipboard_text(std::string_view utf8) { return inner_->set_clipboard_text(utf8); }
bool ForwardingHostPort::set_clipboard_rtf(std::string_view utf8, std::string_view rtf) {
    return inner_->set_clipboard_rtf(utf8, rtf);
}
int ForwardingHostPort::popup_menu(const std::vector<std::string>& entries, int x, int y) {
    return inner_->popup_menu(entries, x, y);
}
// The inner host's answer is returned even when it differs from whether f ran.
bool ForwardingHostPort::run_on_main(const std::function<void()>& f) { return inner_->run_on_main(f); }

}  // namespace tarvo
