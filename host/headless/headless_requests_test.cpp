// What the headless host answers to the window requests: a key file before
// the script, Ctrl+Z from the script when allowed, and the windowless defaults.
#include "host/headless/headless_host.h"
#include "host/messages/tarvo_error.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tarvo {
namespace {

TEST(HeadlessRequests, KeyFileFirstCtrlZWhenAllowedAndWindowlessAnswers) {
    test_support::TempDir scratch("headlessreq");
    ASSERT_FALSE(scratch.path.empty());
    std::string dir = scratch.path;
    { std::ofstream(dir + "/keys", std::ios::binary) << "a\nb\x1A" "c"; }
    HeadlessHost host(KeySource::from_text("#26 #26 #13", KeyScriptSyntax{}));
    ASSERT_TRUE(host.read_keys_from_file(dir + "/keys"));
    EXPECT_FALSE(host.read_keys_from_file(dir + "/none")) << "an unreadable file";
    // Opening again after the failed open leaves the file active, whatever the failure did to the
    // earlier one.
    ASSERT_TRUE(host.read_keys_from_file(dir + "/keys"));
    EXPECT_EQ(host.wait_key("k", false), 'a');
    EXPECT_EQ(host.poll_key(), 'b');
    // Ctrl+Z abandoning is still off, so the script's first #26 arrives as an ordinary key.
    EXPECT_EQ(host.wait_key("k", false), 26) << "byte 26 ended the file; the script's Ctrl+Z is a key";
    host.set_ctrl_z_abandons(true);
    try {
        // The second #26 is thrown as error number 0 once abandoning is allowed.
        host.wait_key("k", false);
        ADD_FAILURE() << "Ctrl+Z did not abandon the command";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), 0);
    }
    // The abandoning key is consumed, and the script's third key follows.
    EXPECT_EQ(host.wait_key("k", false), 13);

    // The windowless defaults follow: no key state, no mouse event, no hot key, no tray, and no
    // extra window.
    EXPECT_EQ(host.query(HostQuery::key_state), 0);
    EXPECT_EQ(host.last_mouse_event().sequence, 0u);
    EXPECT_FALSE(host.register_hot_key(360));
    EXPECT_FALSE(host.hide_to_tray("x"));
    EXPECT_EQ(host.open_aux_window("x", nullptr), 0);
    int ran = 0;
    host.with_painting_stopped([&] { ++ran; });
    EXPECT_EQ(ran, 1) << "the change runs at once";
}

TEST(HeadlessRequests, PopupMenuAnsweredFromTheScriptAndMainThreadWorkRunsAtOnce) {
    const std::vector<std::string> menu = {"&Soubor", "-", "&Blok", "&Konec"};
    // Down twice passes the separator to "Konec"; a letter chooses; Esc cancels;
    // keys the popup does not know are passed over; an exhausted script chooses nothing.
    HeadlessHost host(KeySource::from_text("#336 #336 #13 #98 #315 #27 #13", KeyScriptSyntax{}));
    // Down, Down, Enter passes the separator and chooses entry 3; next, 'b' chooses Blok (2); then
    // F1 is passed over and Esc gives 0.
    EXPECT_EQ(host.popup_menu(menu, 10, 10), 3);
    EXPECT_EQ(host.popup_menu(menu, 10, 10), 2);
    EXPECT_EQ(host.popup_menu(menu, 10, 10), 0);
    // The Enter left after Esc is still in the script for the next reader.
    EXPECT_EQ(host.wait_key("k", false), 13) << "the popup took only its own keys";
    EXPECT_EQ(host.popup_menu(menu, 10, 10), 0);
    int ran = 0;
    EXPECT_TRUE(host.run_on_main([&] { ++ran; }));
    EXPECT_EQ(ran, 1);
}


TEST(HeadlessRequests, TypedKeysComeFirstForEveryReaderAndDrainKeepsTheScript) {
    test_support::TempDir scratch("headlesstyped");
    ASSERT_FALSE(scratch.path.empty());
    std::string dir = scratch.path;
    { std::ofstream(dir + "/keys", std::ios::binary) << "f"; }
    HeadlessHost host(KeySource::from_text("#115 #27", KeyScriptSyntax{}));
    ASSERT_TRUE(host.read_keys_from_file(dir + "/keys"));
    // Typed keys go ahead of both the key file's 'f' and the script's 's' (#115).
    const KeyCode first[] = {'x', 0, 13};  // a zero is no key
    const KeyCode second[] = {'q', 336, 336, 13};
    ASSERT_TRUE(host.type_keys(first, 3));
    ASSERT_TRUE(host.type_keys(second, 4));
    EXPECT_EQ(host.query(HostQuery::peek_entry), 'x') << "a look does not take it";
    EXPECT_EQ(host.poll_key(), 'x');
    // The poll took 'x', so the box reads the typed 13 and answers with default button 1, Yes.
    EXPECT_EQ(host.message_box("Otázka", "Pokračovat?", MessageButtons::yes_no, MessageIcon::question, 1),
              MessageAnswer::yes)
        << "the typed Enter answers the box";
    // 'q' is no entry's letter and is passed over; Down twice reaches the third entry.
    EXPECT_EQ(host.popup_menu({"&Ano", "&Konec", "&Zpět"}, 0, 0), 3) << "q passed over, Down twice, Enter";
    EXPECT_EQ(host.query(HostQuery::peek_entry), 'f') << "a look sees the key file's next key";
    EXPECT_EQ(host.wait_key("k", false), 'f') << "then the key file";
    EXPECT_EQ(host.query(HostQuery::peek_entry), 's') << "and the script's, which a look leaves in place";
    const KeyCode third[] = {'y', 'z'};
    ASSERT_TRUE(host.type_keys(third, 2));
    // Draining drops 'y' and 'z' but not the script's 's'.
    host.drain_keys();
    EXPECT_EQ(host.poll_key(), 's') << "typed keys dropped, the script kept";

    std::vector<KeyCode> many(200, 'm');
    ASSERT_TRUE(host.type_keys(many.data(), many.size()));
    int taken = 0;
    while (host.poll_key() == 'm') ++taken;
    EXPECT_EQ(taken, 127) << "as many as a full key queue holds";
}

// Tab and the arrows move the focus of a message box, so a script can answer
// No or Cancel as well as the default.
TEST(HeadlessRequests, TabAndArrowsMoveTheMessageBoxFocus) {
    // The traces: Tab moves 1 to 2 and Enter gives No; Tab twice reaches 3 for Cancel; Left from
    // default 2 reaches Yes; three Tabs go 1, 2, 3, 1 and give Yes.
    HeadlessHost host(KeySource::from_text("#9 #13 #9 #9 #13 #331 #13 #9 #9 #9 #13", KeyScriptSyntax{}));
    EXPECT_EQ(host.message_box("ZÁPIS VĚTY", "Zapsat větu?", MessageButtons::yes_no_cancel, MessageIcon::question, 1),
              MessageAnswer::no);
    EXPECT_EQ(host.message_box("ZÁPIS VĚTY", "Zapsat větu?", MessageButtons::yes_no_cancel, MessageIcon::question, 1),
              MessageAnswer::cancel);
    EXPECT_EQ(host.message_box("Otázka", "Pokračovat?", MessageButtons::yes_no, MessageIcon::question, 2),
              MessageAnswer::yes) << "Left from No";
    EXPECT_EQ(host.message_box("Otázka", "Pokračovat?", MessageButtons::yes_no_cancel, MessageIcon::question, 1),
              MessageAnswer::yes) << "three Tabs come round";
}

}  // namespace
}  // namespace tarvo
