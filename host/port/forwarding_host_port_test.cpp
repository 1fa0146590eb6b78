// A forwarding port passes each request, with its arguments, to the host it
// wraps and hands back that host's answer, never the "no window" default.
#include "host/port/forwarding_host_port.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarvo {
namespace {

// Records every request as a line and answers each with something no
// default gives.
class RecordingHost final : public HostPort {
public:
    // Holds one entry per request in call order, so a test can check both that a request arrived
    // and that nothing else did.
    std::vector<std::string> calls;

    // Each override writes its name and arguments in one fixed format, which the expected lines in
    // the cases below must match character for character.
    void present(const PixelRect& r) override { note("present " + rect(r)); }
    void set_caret(int row, int column) override { note("set_caret " + num(row) + " " + num(column)); }
    void set_caret_shape(int shape) override { note("set_caret_shape " + num(shape)); }
    void set_title(std::string_view utf8) override { note("set_title " + std::string(utf8)); }
    void beep() override { note("beep"); }
    KeyCode wait_key(std::string_view what, bool at_command_line) override {
        note("wait_key " + std::string(what) + " " + num(at_command_line));
        return 315;
    }
    KeyCode poll_key() override {
        note("poll_key");
        return 27;
    }
    bool idle(int milliseconds) override {
        note("idle " + num(milliseconds));
        return true;
    }
    bool type_keys(const KeyCode* codes, std::size_t count) override {
        std::string line = "type_keys";
        // Writes every code up to count, so a port that passed a wrong count would record a
        // different line.
        for (std::size_t i = 0; i < count; ++i) line += " " + num(codes[i]);
        note(line);
        return true;
    }
    MessageAnswer message_box(std::string_view caption, std::string_view text, MessageButtons buttons,
                              MessageIcon icon, int default_button) override {
        // Enums are written as their integer values, so each expected line depends on the
        // enumerators' values in HostPort.
        note("message_box " + std::string(caption) + " " + std::string(text) + " " + num(int(buttons)) + " " +
             num(int(icon)) + " " + num(default_button));
        return MessageAnswer::no;
    }
    void run_ended(int exit_code) override { note("run_ended " + num(exit_code)); }
    void interrupt() override { note("interrupt"); }
    void set_mouse_pointer(int index) override { note("set_mouse_pointer " + num(index)); }
    void show_caret() override { note("show_caret"); }
    void palette_changed() override { note("palette_changed"); }
    void canvas_size_changed() override { note("canvas_size_changed"); }
    void fit_window(const PixelRect& area) override { note("fit_window " + rect(area)); }
    void remove_scroll_bars() override { note("remove_scroll_bars"); }
    void show_window(WindowShow how) override { note("show_window " + num(int(how))); }
    void with_painting_stopped(const std::function<void()>& change) override {
        note("with_painting_stopped");
        // Runs the change at once so the case can count it through ran; a port that dropped the
        // callable would leave ran unchanged.
        change();
    }
    int query(HostQuery what) override {
        note("query " + num(int(what)));
        return 42;
    }
    MouseEvent last_mouse_event() override {
        note("last_mouse_event");
        MouseEvent e;
        e.button = MouseEvent::right;
        e.sequence = 9;
        return e;
    }
    std::string keyboard_layout_name() override {
        note("keyboard_layout_name");
        return "cs";
    }
    int system_metric(int metric) override {
        note("system_metric " + num(metric));
        return 1920;
    }
    // Bools go through num as 0 or 1, which is why the expected lines show 1 for true.
    void set_command_enabled(int command, bool on) override { note("set_command_enabled " + num(command) + " " + num(on)); }
    void set_active_tool(int code) override { note("set_active_tool " + num(code)); }
    void set_in_editor(bool on) override { note("set_in_editor " + num(on)); }
    void set_key_mode(KeyMode mode, bool on) override { note("set_key_mode " + num(int(mode)) + " " + num(on)); }
    void set_waiting_task(std::function<void()> task) override {
        note("set_waiting_task");
        // Runs the task at once so the case can see through ran that the task survived being moved
        // on.
        if (task) task();
    }
    void drain_keys() override { note("drain_keys"); }
    void set_key_translation(const keyboard::KeyTranslationFile* file) override {
        // Records only whether a file came, since the translation file's content plays no part in
        // forwarding.
        note(std::string("set_key_translation ") + (file ? "file" : "none"));
    }
    bool read_keys_from_file(const std::string& linux_path) override {
        note("read_keys_from_file " + linux_path);
        return true;
    }
    void set_ctrl_z_abandons(bool on) override { note("set_ctrl_z_abandons " + num(on)); }
    void show_menu_bar(const std::vector<HostMenuItem>& items) override {
        // Reads the first item's text, so the case must pass at least one item.
        note("show_menu_bar " + num(int(items.size())) + " " + items.front().text);
    }
    void remove_menu_bar() override { note("remove_menu_bar"); }
    void hide_tooltip() override { note("hide_tooltip"); }
    void set_download_indicator(bool on) override { note("set_download_indicator " + num(on)); }
    bool register_hot_key(int key) override {
        note("register_hot_key " + num(key));
        return true;
    }
    bool play_tone(int hertz, int milliseconds) override {
        note("play_tone " + num(hertz) + " " + num(milliseconds));
        return true;
    }
    bool play_wave(const std::string& linux_path) override {
        note("play_wave " + linux_path);
        return true;
    }
    bool move_pointer(int x10, int y10) override {
        note("move_pointer " + num(x10) + " " + num(y10));
        return true;
    }
    void place_window(int x, int y, int w, int h) override {
        note("place_window " + num(x) + " " + num(y) + " " + num(w) + " " + num(h));
    }
    bool set_window_icon(const std::string& linux_path) override {
        note("set_window_icon " + linux_path);
        return true;
    }
    bool hide_to_tray(std::string_view tooltip) override {
        note("hide_to_tray " + std::string(tooltip));
        return true;
    }
    void restore_from_tray() override { note("restore_from_tray"); }
    int open_aux_window(std::string_view title, std::shared_ptr<const Canvas> canvas) override {
        // Records the canvas's use count; with a null canvas it is 0, which the case expects.
        note("open_aux_window " + std::string(title) + " " + num(canvas.use_count()));
        return 3;
    }
    void close_aux_window(int number) override { note("close_aux_window " + num(number)); }
    bool start_dde_server() override {
        note("start_dde_server");
        return true;
    }
    int popup_menu(const std::vector<std::string>& entries, int x, int y) override {
        // entries.back() needs a non-empty list; the case passes three entries and expects the
        // third.
        note("popup_menu " + entries.back() + " " + num(x) + " " + num(y));
        return 2;
    }
    bool run_on_main(const std::function<void()>& f) override {
        note("run_on_main");
        // Runs f and still answers false, so the case can tell that the port returns the host's
        // answer rather than whether f ran.
        f();
        return false;  // a host whose window is closing
    }

private:
    // Keeps each line whole; the tests compare the full vector, so both the order and the number
    // of calls count.
    void note(std::string line) { calls.push_back(std::move(line)); }
    static std::string num(int n) { return std::to_string(n); }
    // Writes a rectangle as left,top,right,bottom, the order the present and fit_window cases
    // expect.
    static std::string rect(const PixelRect& r) {
        return num(r.left) + "," + num(r.top) + "," + num(r.right) + "," + num(r.bottom);
    }
};

// Each case makes one call through the base interface and names the single line the recording host
// must hold afterwards.
TEST(ForwardingHostPort, EveryRequestReachesTheWrappedHostWithItsArgumentsAndAnswer) {
    RecordingHost host;
    ForwardingHostPort port(&host);
    // Through the base reference, default arguments come from the base declaration, though each
    // case below passes every argument explicitly.
    HostPort& p = port;  // called as the runtime calls a session's host
    // ran is shared by the three cases that hand over a callable. Its expected values of 1, 2 and
    // 3 rely on those cases running in array order.
    int ran = 0;
    // Two codes, so the case checks that the count, not only the first code, is forwarded.
    const KeyCode typed[] = {97, 13};
    struct Case {
        std::function<void()> call;
        std::string line;
    } cases[] = {
        {[&] { p.present({1, 2, 3, 4}); }, "present 1,2,3,4"},
        {[&] { p.set_caret(5, 6); }, "set_caret 5 6"},
        {[&] { p.set_caret_shape(95); }, "set_caret_shape 95"},
        {[&] { p.set_title("Okno"); }, "set_title Okno"},
        {[&] { p.beep(); }, "beep"},
        {[&] { EXPECT_EQ(p.wait_key("a menu", true), 315); }, "wait_key a menu 1"},
        {[&] { EXPECT_EQ(p.poll_key(), 27); }, "poll_key"},
        {[&] { EXPECT_TRUE(p.idle(250)); }, "idle 250"},
        {[&] { EXPECT_TRUE(p.type_keys(typed, 2)); }, "type_keys 97 13"},
        {[&] {
             // Every argument is non-default, including button 2, so a port that dropped
             // default_button or swapped caption and text would record a different line. 4 and 3
             // are the enumerators' integer values as the recording host writes them.
             EXPECT_EQ(p.message_box("Titul", "Text", MessageButtons::yes_no, MessageIcon::question, 2),
                       MessageAnswer::no);
         },
         "message_box Titul Text 4 3 2"},
        {[&] { p.run_ended(3); }, "run_ended 3"},
        {[&] { p.interrupt(); }, "interrupt"},
        {[&] { p.set_mouse_pointer(4); }, "set_mouse_pointer 4"},
        {[&] { p.show_caret(); }, "show_caret"},
        {[&] { p.palette_changed(); }, "palette_changed"},
        {[&] { p.canvas_size_changed(); }, "canvas_size_changed"},
        {[&] { p.fit_window({0, 0, 640, 480}); }, "fit_window 0,0,640,480"},
        {[&] { p.remove_scroll_bars(); }, "remove_scroll_bars"},
        {[&] { p.show_window(WindowShow::maximized); }, "show_window 2"},
        {[&] {
             p.with_painting_stopped([&] { ++ran; });
             EXPECT_EQ(ran, 1);
         },
         "with_painting_stopped"},
        {[&] { EXPECT_EQ(p.query(HostQuery::peek_entry), 42); }, "query 3"},
        {[&] {
             // Two fields with non-default values show that the host's event, not a fresh one,
             // came back.
             MouseEvent e = p.last_mouse_event();
             EXPECT_EQ(e.button, MouseEvent::right);
             EXPECT_EQ(e.sequence, 9u);
         },
         "last_mouse_event"},
        {[&] { EXPECT_EQ(p.keyboard_layout_name(), "cs"); }, "keyboard_layout_name"},
        {[&] { EXPECT_EQ(p.system_metric(0), 1920); }, "system_metric 0"},
        {[&] { p.set_command_enabled(7, true); }, "set_command_enabled 7 1"},
        {[&] { p.set_active_tool(12); }, "set_active_tool 12"},
        {[&] { p.set_in_editor(true); }, "set_in_editor 1"},
        {[&] { p.set_key_mode(HostPort::KeyMode::keypad_specials, true); }, "set_key_mode 2 1"},
        {[&] {
             p.set_waiting_task([&] { ++ran; });
             EXPECT_EQ(ran, 2);
         },
         "set_waiting_task"},
        {[&] { p.drain_keys(); }, "drain_keys"},
        {[&] { p.set_key_translation(nullptr); }, "set_key_translation none"},
        {[&] { EXPECT_TRUE(p.read_keys_from_file("/tmp/klavesy")); }, "read_keys_from_file /tmp/klavesy"},
        {[&] { p.set_ctrl_z_abandons(true); }, "set_ctrl_z_abandons 1"},
        {[&] { p.show_menu_bar({{0, "Soubor", ""}, {1, "Konec", ""}}); }, "show_menu_bar 2 Soubor"},
        {[&] { p.remove_menu_bar(); }, "remove_menu_bar"},
        {[&] { p.hide_tooltip(); }, "hide_tooltip"},
        {[&] { p.set_download_indicator(true); }, "set_download_indicator 1"},
        {[&] { EXPECT_TRUE(p.register_hot_key(315)); }, "register_hot_key 315"},
        {[&] { EXPECT_TRUE(p.play_tone(800, 150)); }, "play_tone 800 150"},
        {[&] { EXPECT_TRUE(p.play_wave("/a/b.wav")); }, "play_wave /a/b.wav"},
        {[&] { EXPECT_TRUE(p.move_pointer(120, 340)); }, "move_pointer 120 340"},
        {[&] { p.place_window(10, 20, 300, 200); }, "place_window 10 20 300 200"},
        {[&] { EXPECT_TRUE(p.set_window_icon("/a/i.bmp")); }, "set_window_icon /a/i.bmp"},
        {[&] { EXPECT_TRUE(p.hide_to_tray("Tip")); }, "hide_to_tray Tip"},
        {[&] { p.restore_from_tray(); }, "restore_from_tray"},
        {[&] { EXPECT_EQ(p.open_aux_window("Druhé", nullptr), 3); }, "open_aux_window Druhé 0"},
        {[&] { p.close_aux_window(3); }, "close_aux_window 3"},
        {[&] { EXPECT_TRUE(p.start_dde_server()); }, "start_dde_server"},
        {[&] { EXPECT_EQ(p.popup_menu({"&Ano", "-", "&Ne"}, 10, 20), 2); }, "popup_menu &Ne 10 20"},
        {[&] {
             // ran reaches 3 only if the earlier painting and waiting-task cases already ran their
             // callables.
             EXPECT_FALSE(p.run_on_main([&] { ++ran; }));
             EXPECT_EQ(ran, 3);
         },
         "run_on_main"},
    };
    // Clearing before each call makes each case check exactly one recorded line, so an extra or
    // missing forward fails that case.
    for (const Case& c : cases) {
        host.calls.clear();
        c.call();
        // The case's own line is streamed as the failure message to name which request broke.
        EXPECT_EQ(host.calls, std::vector<std::string>{c.line}) << c.line;
    }
}

// Checks that set_inner redirects later requests while earlier ones stay with the first host.
TEST(ForwardingHostPort, FollowsTheHostItIsGiven) {
    // Two recording hosts let the test tell which one each beep reached.
    RecordingHost first, second;
    ForwardingHostPort port(&first);
    port.beep();
    port.set_inner(&second);
    port.beep();
    // inner() reports the replacement, and each host saw exactly one beep.
    EXPECT_EQ(port.inner(), &second);
    EXPECT_EQ(first.calls, std::vector<std::string>{"beep"});
    EXPECT_EQ(second.calls, std::vector<std::string>{"beep"});
}

}  // namespace
}  // namespace tarvo
