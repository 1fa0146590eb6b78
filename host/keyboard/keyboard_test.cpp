/*
 * Checks the keyboard path end to end through public calls. It covers the translation table and
 * key-state flags, and the feeder that turns events into queue entries. It also covers the key
 * queue across two threads, translation files and the reader that applies them, and pause serving,
 * print-screen files, touch gestures and the configured keyboard files. Several tests only assert
 * observable results of calls, so the expectations below describe behaviour the tests require.
 */
#include "host/keyboard/key_feeder.h"
#include "host/keyboard/key_reader.h"
#include "host/keyboard/key_translation.h"
#include "host/keyboard/key_translation_file.h"
#include "host/keyboard/print_screen.h"
#include "host/keyboard/pause_request.h"
#include "host/port/end_of_run.h"
#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "host/screen/canvas.h"
#include "tests/support/temp_dir.h"

#include <SDL2/SDL_keyboard.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tarvo::keyboard {
namespace {

// Letters switch modifiers on (s, c, a, L) and 'n' switches Num Lock off, since it defaults to on;
// other characters are ignored.
Modifiers mods(const char* spec) {
    Modifiers m;
    for (const char* p = spec; *p; ++p) {
        if (*p == 's') m.shift = true;
        if (*p == 'c') m.ctrl = true;
        if (*p == 'a') m.alt = true;
        if (*p == 'L') m.caps_lock = true;
        if (*p == 'n') m.num_lock = false;
    }
    return m;
}

// One row of the translation test: a label, the event's scan code and key code, a modifier spec,
// and the expected action and code.
struct Case {
    const char* what;
    int scancode, keycode;
    const char* mods;
    KeyAction action;
    int code;
};

// The German and French rows exercise the row choice: minus, Y and Z keep their physical row,
// while the Q-position key reporting 'a' uses A's row.
TEST(KeyTranslation, SdlEventsBecomePcKeyboardCodes) {
    const Case cases[] = {
        {"a", SDL_SCANCODE_A, 'a', "", KeyAction::text, 'a'},
        {"Shift+a", SDL_SCANCODE_A, 'a', "s", KeyAction::text, 'A'},
        {"Ctrl+a", SDL_SCANCODE_A, 'a', "c", KeyAction::key, 1},
        {"Alt+a", SDL_SCANCODE_A, 'a', "a", KeyAction::key, 286},
        {"Caps a", SDL_SCANCODE_A, 'a', "L", KeyAction::text, 'A'},
        {"Caps Shift a", SDL_SCANCODE_A, 'a', "Ls", KeyAction::text, 'a'},
        {"Caps digit", SDL_SCANCODE_1, '1', "L", KeyAction::text, '1'},
        {"F1", SDL_SCANCODE_F1, SDLK_F1, "", KeyAction::key, 315},
        {"Shift+F1", SDL_SCANCODE_F1, SDLK_F1, "s", KeyAction::key, 340},
        {"Ctrl+F1", SDL_SCANCODE_F1, SDLK_F1, "c", KeyAction::key, 350},
        {"Alt+F1", SDL_SCANCODE_F1, SDLK_F1, "a", KeyAction::key, 360},
        {"F10", SDL_SCANCODE_F10, SDLK_F10, "", KeyAction::key, 324},
        {"Shift+F12", SDL_SCANCODE_F12, SDLK_F12, "s", KeyAction::key, 392},
        {"Shift+1", SDL_SCANCODE_1, '1', "s", KeyAction::text, '!'},
        {"Ctrl+1", SDL_SCANCODE_1, '1', "c", KeyAction::none, 0},
        {"Alt+1", SDL_SCANCODE_1, '1', "a", KeyAction::key, 376},
        {"Alt+0", SDL_SCANCODE_0, '0', "a", KeyAction::key, 385},
        {"Ctrl+2", SDL_SCANCODE_2, '2', "c", KeyAction::key, 259},
        {"Ctrl+6", SDL_SCANCODE_6, '6', "c", KeyAction::key, 30},
        {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, "", KeyAction::key, 9},
        {"Shift+Tab", SDL_SCANCODE_TAB, SDLK_TAB, "s", KeyAction::key, 271},
        {"Ctrl+Tab", SDL_SCANCODE_TAB, SDLK_TAB, "c", KeyAction::key, 404},
        {"Alt+Tab", SDL_SCANCODE_TAB, SDLK_TAB, "a", KeyAction::key, 421},
        {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, "", KeyAction::key, 8},
        {"Ctrl+Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, "c", KeyAction::key, 127},
        {"Alt+Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, "a", KeyAction::key, 270},
        {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, "", KeyAction::key, 13},
        {"Ctrl+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, "c", KeyAction::key, 10},
        {"Alt+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, "a", KeyAction::key, 284},
        {"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, "", KeyAction::key, 27},
        {"Insert", SDL_SCANCODE_INSERT, SDLK_INSERT, "", KeyAction::key, 338},
        {"Ctrl+Insert", SDL_SCANCODE_INSERT, SDLK_INSERT, "c", KeyAction::key, 402},
        {"Alt+Insert", SDL_SCANCODE_INSERT, SDLK_INSERT, "a", KeyAction::key, 418},
        {"Ctrl+Left", SDL_SCANCODE_LEFT, SDLK_LEFT, "c", KeyAction::key, 371},
        {"Alt+Down", SDL_SCANCODE_DOWN, SDLK_DOWN, "a", KeyAction::key, 416},
        {"Ctrl+PgUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, "c", KeyAction::key, 388},
        {"keypad 5", SDL_SCANCODE_KP_5, SDLK_KP_5, "", KeyAction::key, '5'},
        {"Shift+keypad 5", SDL_SCANCODE_KP_5, SDLK_KP_5, "s", KeyAction::key, 332},
        {"Ctrl+keypad 5", SDL_SCANCODE_KP_5, SDLK_KP_5, "c", KeyAction::key, 399},
        {"keypad 8 Num Lock off", SDL_SCANCODE_KP_8, SDLK_KP_8, "n", KeyAction::key, 328},
        {"keypad /", SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, "", KeyAction::key, 47},
        {"Ctrl+keypad /", SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, "c", KeyAction::key, 405},
        {"Alt+keypad /", SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, "a", KeyAction::key, 420},
        {"Alt+keypad *", SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, "a", KeyAction::key, 311},
        {"Ctrl+keypad *", SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, "c", KeyAction::key, 406},
        {"Alt+keypad 1", SDL_SCANCODE_KP_1, SDLK_KP_1, "a", KeyAction::alt_digit, 1},
        {"Pause", SDL_SCANCODE_PAUSE, SDLK_PAUSE, "", KeyAction::pause, 0},
        {"Ctrl+C", SDL_SCANCODE_C, 'c', "c", KeyAction::break_key, 3},
        {"Ctrl+Z", SDL_SCANCODE_Z, 'z', "c", KeyAction::key, 26},
        {"Ctrl+minus", SDL_SCANCODE_MINUS, '-', "c", KeyAction::key, 31},
        {"Alt+equals", SDL_SCANCODE_EQUALS, '=', "a", KeyAction::key, 387},
        // German layout: the key at Y's position reports z, yet gives Y codes.
        {"German Alt+Y position", SDL_SCANCODE_Y, 'z', "a", KeyAction::key, 277},
        {"German Ctrl+Z position", SDL_SCANCODE_Z, 'y', "c", KeyAction::key, 26},
        {"German minus position", SDL_SCANCODE_MINUS, 223, "a", KeyAction::key, 386},
        // French layout: the key at Q's position types a; Ctrl gives Ctrl+A.
        {"French Ctrl+A", SDL_SCANCODE_Q, 'a', "c", KeyAction::key, 1},
        // A key the table lacks produces nothing; a layout character comes as text.
        {"Print Screen", SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, "", KeyAction::none, 0},
        {"Czech digit row", SDL_SCANCODE_2, 0x11B, "", KeyAction::text, '2'},
        {"Space", SDL_SCANCODE_SPACE, ' ', "", KeyAction::text, ' '},
        {"Ctrl+Space", SDL_SCANCODE_SPACE, ' ', "c", KeyAction::key, 32},
    };
    // Feeds each case as a key-down event; the label is printed with any mismatch.
    for (const Case& c : cases) {
        Translation t = translate_key_down({c.scancode, c.keycode, mods(c.mods)});
        EXPECT_EQ(int(t.action), int(c.action)) << c.what;
        // Code is checked only for actions that carry one.
        if (c.action != KeyAction::none && c.action != KeyAction::pause) {
            EXPECT_EQ(t.code, c.code) << c.what;
        }
    }
}

// "scaL" leaves Num Lock at its default on, so all five flags are set; "n" alone turns everything
// off and gives 0.
TEST(KeyTranslation, KeyStateFlags) {
    EXPECT_EQ(key_state_flags(mods("scaL")), 0x03u | 0x04u | 0x08u | 0x20u | 0x40u);
    EXPECT_EQ(key_state_flags(mods("n")), 0u);
}

// take answers 0 when empty, which ends the loop; that only works because the queue never stores a
// 0 entry (checked below).
std::vector<std::uint32_t> drain(KeyQueue& q) {
    std::vector<std::uint32_t> out;
    while (std::uint32_t e = q.take()) out.push_back(e);
    return out;
}

// Expects a key queued as a key to swallow the text event that follows it, while a key translated
// as text lets that text through, converted from UTF-8 to the internal page.
TEST(KeyFeeder, TranslatedKeysSwallowTheirTextAndTextKeysArriveInTheInternalPage) {
    KeyQueue q;
    KeyFeeder feeder(q);
    feeder.key_down({SDL_SCANCODE_RETURN, SDLK_RETURN, {}});
    feeder.text_input("\r");  // derived from the key: dropped
    feeder.key_down({SDL_SCANCODE_A, 'a', {}});
    feeder.text_input("a");
    // Czech layout: the digit row types accented letters.
    feeder.key_down({SDL_SCANCODE_2, 0x11B, {}});
    feeder.text_input("ě");
    feeder.text_input("áčř");  // composed input without key events
    // The first converted byte, masked to an unsigned value, as the queue holds it.
    std::vector<std::uint32_t> expected = {13, 'a', std::uint32_t(from_utf8("ě")[0] & 0xFF)};
    for (unsigned char c : from_utf8("áčř")) expected.push_back(c);
    EXPECT_EQ(drain(q), expected);
    // KOI8-CS codes of á č ř.
    EXPECT_EQ(expected[3], 0xC1u);
    EXPECT_EQ(expected[4], 0xC3u);
    EXPECT_EQ(expected[5], 0xD2u);
}

// Expects Alt-held keypad digits to queue nothing until Alt is released, then a single raw
// character whose value is the typed number, here 130.
TEST(KeyFeeder, AltKeypadEntryQueuesARawCharacterOnAltRelease) {
    KeyQueue q;
    KeyFeeder feeder(q);
    Modifiers alt = mods("a");
    for (int sc : {SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_3, SDL_SCANCODE_KP_0}) feeder.key_down({sc, 0, alt});
    EXPECT_EQ(q.size(), 0u);
    feeder.key_up(SDL_SCANCODE_LALT, {});
    EXPECT_EQ(drain(q), (std::vector<std::uint32_t>{KeyQueue::kRawCharacter | 130u}));
    // A fourth digit starts a new number; Alt alone queues nothing.
    for (int sc : {SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_3, SDL_SCANCODE_KP_6, SDL_SCANCODE_KP_5})
        feeder.key_down({sc, 0, alt});
    feeder.key_up(SDL_SCANCODE_LALT, {});
    // The second release has no digits pending and queues nothing.
    feeder.key_up(SDL_SCANCODE_LALT, {});
    EXPECT_EQ(drain(q), (std::vector<std::uint32_t>{KeyQueue::kRawCharacter | 65u}));
}

// Clears the pause request before and after, so the test neither depends on nor leaves it set.
TEST(KeyFeeder, PauseKeyRequestsAPauseAndQueuesNothing) {
    clear_pause_request();
    KeyQueue q;
    KeyFeeder feeder(q);
    feeder.on_pause([] { request_pause(); });
    feeder.key_down({SDL_SCANCODE_PAUSE, SDLK_PAUSE, {}});
    feeder.text_input("x");  // anything the key brings is dropped with it
    EXPECT_TRUE(pause_requested());
    EXPECT_EQ(q.size(), 0u);
    clear_pause_request();
}

// A host whose keys are a list; an empty list ends the run as a window that closes does.
class ListedKeys : public HostPort {
public:
    // Keys are handed out from the front, one per wait.
    std::vector<KeyCode> keys;
    void present(const PixelRect&) override {}
    void set_caret(int, int) override {}
    void set_caret_shape(int) override {}
    void set_title(std::string_view) override {}
    void beep() override {}
    KeyCode wait_key(std::string_view, bool) override {
        // An empty list ends the run the way a closed window does.
        if (keys.empty()) throw EndOfRun(kExitNormal);
        KeyCode k = keys.front();
        keys.erase(keys.begin());
        return k;
    }
    // The host never has a key ready without waiting.
    KeyCode poll_key() override { return 0; }
    MessageAnswer message_box(std::string_view, std::string_view, MessageButtons, MessageIcon, int) override {
        return MessageAnswer::ok;
    }
};

// Expects serving to consume exactly one key ('a', leaving 'b') and to clear the request even when
// the wait ends with EndOfRun.
TEST(PauseRequest, ServingUsesUpOneKeyAndClearsTheRequestHoweverTheWaitEnds) {
    ListedKeys host;
    host.keys = {'a', 'b'};
    request_pause();
    serve_pause_request(&host);
    EXPECT_FALSE(pause_requested());
    EXPECT_EQ(host.keys, std::vector<KeyCode>{'b'});
    host.keys.clear();
    request_pause();
    EXPECT_THROW(serve_pause_request(&host), EndOfRun);
    EXPECT_FALSE(pause_requested());
}

// Expects Ctrl+C to drop the F2 key queued before it and leave only 3. peek leaves the entry in
// place, so the following take still returns it.
TEST(KeyFeeder, CtrlCRaisesTheBreakAndDiscardsTypedAhead) {
    KeyQueue q;
    KeyFeeder feeder(q);
    feeder.key_down({SDL_SCANCODE_F2, SDLK_F2, {}});
    feeder.key_down({SDL_SCANCODE_C, 'c', mods("c")});
    EXPECT_EQ(q.peek(), 3u);
    EXPECT_EQ(q.take(), 3u);
    EXPECT_EQ(q.take(), 0u);
}

// For each mode and modifier, the wheel code for down and up: unmodified keys depend on the mode,
// while Ctrl, Alt and Shift give 750-755 in any mode.
TEST(KeyFeeder, WheelKeysByModeAndModifierAndDroppedWhileAKeyWaits) {
    struct W {
        bool down;
        WheelMode mode;
        const char* mods;
        int code;
    } cases[] = {
        {true, WheelMode::normal, "", 336},  {false, WheelMode::normal, "", 328},
        {true, WheelMode::editor, "", 257},  {false, WheelMode::editor, "", 256},
        {true, WheelMode::alternative, "", 259}, {false, WheelMode::alternative, "", 258},
        {true, WheelMode::normal, "c", 750}, {false, WheelMode::normal, "c", 751},
        {true, WheelMode::editor, "a", 752}, {false, WheelMode::normal, "a", 753},
        {true, WheelMode::normal, "s", 754}, {false, WheelMode::normal, "s", 755},
    };
    for (const W& w : cases) EXPECT_EQ(wheel_key(w.down, w.mode, mods(w.mods)), w.code);
    KeyQueue q;
    KeyFeeder feeder(q);
    feeder.wheel(true, {});
    // Expects a second wheel step to be dropped while the first is still in the queue.
    feeder.wheel(true, {});  // dropped: the first still waits
    EXPECT_EQ(drain(q), (std::vector<std::uint32_t>{336}));
    // .mousevh(3,2): a step moves three rows or two columns; the modified and
    // the editor's wheel keys stay single.
    feeder.set_wheel_step(3, 2);
    feeder.wheel(false, {});
    EXPECT_EQ(drain(q), (std::vector<std::uint32_t>{328, 328, 328}));
    feeder.wheel_sideways(true, {});
    EXPECT_EQ(drain(q), (std::vector<std::uint32_t>{333, 333}));
    feeder.wheel_sideways(false, {});
    EXPECT_EQ(drain(q), (std::vector<std::uint32_t>{331, 331}));
    // A Ctrl step stays a single 750 despite the step of 3.
    feeder.wheel(true, mods("c"));
    EXPECT_EQ(drain(q), (std::vector<std::uint32_t>{750}));
    feeder.set_wheel_mode(WheelMode::editor);
    feeder.wheel(true, {});
    // In editor mode the sideways step queues nothing, so only the vertical 257 arrives.
    feeder.wheel_sideways(true, {});
    EXPECT_EQ(drain(q), (std::vector<std::uint32_t>{257}));
}

// Expects a Scroll Lock press and release to wait for a digit (state 6). The digit 6 then chooses
// kind 6, which is handed out once (then -1), and neither the digit key nor its text reaches the
// queue.
TEST(KeyFeeder, ScrollLockThenDigitChoosesThePrintScreenKind) {
    KeyQueue q;
    KeyFeeder feeder(q);
    feeder.key_down({SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK, {}});
    feeder.key_up(SDL_SCANCODE_SCROLLLOCK, {});
    EXPECT_EQ(feeder.print_screen_state(), 6);
    feeder.key_down({SDL_SCANCODE_6, '6', {}});
    feeder.text_input("6");
    EXPECT_EQ(feeder.take_print_screen_kind(), 6);
    EXPECT_EQ(feeder.take_print_screen_kind(), -1);
    EXPECT_EQ(q.size(), 0u);
}

// First fills the ring without a reader, then runs a concurrent writer and reader to check order
// and completeness.
TEST(KeyQueueTwoThreads, FullRingDropsAndEveryStoredKeyArrivesInOrder) {
    KeyQueue q;
    // 129 keys while the reader is busy: the ring holds 127.
    int stored = 0;
    // push answers whether the entry was stored; of 129 pushes, 127 are expected to fit.
    for (int i = 1; i <= 129; ++i) stored += q.push(std::uint32_t(i));
    EXPECT_EQ(stored, 127);
    EXPECT_FALSE(q.push(0x10000u)) << "an entry with key code 0 is never stored";
    // Now a writer and a reader run together: nothing is lost or reordered.
    drain(q);
    constexpr int kKeys = 20000;
    // On a full ring the writer yields and retries the same key, so no key is skipped.
    std::thread writer([&] {
        for (int i = 1; i <= kKeys;)
            if (q.push(std::uint32_t(i))) ++i;
            else std::this_thread::yield();
    });
    int expected = 1;
    while (expected <= kKeys) {
        if (std::uint32_t e = q.take()) {
            ASSERT_EQ(e, std::uint32_t(expected));
            ++expected;
        } else {
            // When the queue is empty, the reader blocks for up to 50 ms instead of spinning.
            q.wait(std::chrono::milliseconds(50));
        }
    }
    writer.join();
    // After all 20,000 keys nothing extra remains.
    EXPECT_EQ(q.take(), 0u);
}

// Traces the parser: "a xy" maps a to x, y. The CR after "<27>q" is stripped. In "< <60>", the
// text between '<' and '>' is not all digits, so the key is a literal '<' and its sequence is code
// 60. The final empty line is skipped.
TEST(KeyTranslationFile, SequencesAndCodes) {
    auto file = KeyTranslationFile::parse("a xy\n<315> <27>q\r\n< <60>\n\n");
    ASSERT_NE(file.sequence('a'), nullptr);
    EXPECT_EQ(*file.sequence('a'), (std::vector<int>{'x', 'y'}));
    EXPECT_EQ(*file.sequence(315), (std::vector<int>{27, 'q'}));
    EXPECT_EQ(*file.sequence('<'), (std::vector<int>{60}));
    EXPECT_EQ(file.sequence('b'), nullptr);
    // KOI8-CS characters are held in the internal page (KOI8-CS by default).
    auto czech = KeyTranslationFile::parse("2 \xC5\n");
    EXPECT_EQ(*czech.sequence('2'), (std::vector<int>{0xC5}));
}

TEST(KeyTranslationFile, MalformedFilesAreError62) {
    // In order the bad lines are: no space; a second character instead of the space; nothing after
    // the space; '<' read literally and then 'a' instead of a space; code 0; no space after the
    // code; and a code above 0xFFFF.
    const char* bad[] = {"a\n", "ab\n", "a \n", "<abc> x\n", "<0> x\n", "<315>x\n", "a <70000>\n"};
    for (const char* text : bad) {
        try {
            KeyTranslationFile::parse(text, "ceska.kla");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const TarvoError& e) {
            EXPECT_EQ(e.number(), 62) << text;
        }
    }
    std::string big;
    // Each line adds 40 sequence bytes: 99 lines total 3,960 and the 100th reaches 4,000, above
    // the 3,974 limit.
    for (int i = 0; i < 100; ++i) big += "a " + std::string(40, 'x') + "\n";
    EXPECT_THROW(KeyTranslationFile::parse(big), TarvoError);
    EXPECT_THROW(KeyTranslationFile::load("/nonexistent/angl.kla"), TarvoError);
}

// Expects the file to expand 'a' into x, y and '*' into '!'. Raw Alt-entry and keypad-flagged
// entries skip the file, and the Shift-held flag is dropped, giving plain 329.
TEST(KeyReader, TranslationFileKeypadShiftSpecialsAndRawCharacters) {
    QueuedKeyInput input;
    KeyReader reader(input);
    auto file = KeyTranslationFile::parse("a xy\n* !\n");
    reader.set_translation(&file);
    auto& q = input.queue();
    q.push('a');
    q.push(KeyQueue::kRawCharacter | 'a');  // Alt-entry bypasses the file
    q.push(kKeypadKey | '*');                // keypad keys bypass it too
    q.push('*');
    q.push(kShiftHeld | 329);
    EXPECT_EQ(reader.read_key(), 'x');
    EXPECT_EQ(reader.read_key(), 'y');
    EXPECT_EQ(reader.read_key(), 'a');
    EXPECT_EQ(reader.read_key(), '*');
    EXPECT_EQ(reader.read_key(), '!');
    EXPECT_EQ(reader.read_key(), 329);
    // An empty queue reads as 0.
    EXPECT_EQ(reader.read_key(), 0);
    // Expects that with keypad specials and line editing on, keypad * + - and Shift with PgUp,
    // PgDn, Insert, Home and End read as the codes 438, 436, 437 and 431 to 435 in that order.
    reader.set_keypad_specials(true);
    reader.set_line_editing(true);
    for (std::uint32_t e : {kKeypadKey | '*', kKeypadKey | '+', kKeypadKey | '-', kShiftHeld | 329u, kShiftHeld | 337u,
                            kShiftHeld | 338u, kShiftHeld | 327u, kShiftHeld | 335u})
        q.push(e);
    std::vector<int> got;
    while (int k = reader.read_key()) got.push_back(k);
    EXPECT_EQ(got, (std::vector<int>{438, 436, 437, 431, 432, 433, 434, 435}));
}

// Expects injected keys to be read before queued ones: 10013 reads as 13 and 27 as 27. 991
// produces no key but a graphic print-screen request, and the queued 'q' comes after.
TEST(KeyReader, InjectedKeysFirstBreakDiscardsThemAndPrintScreenCodes) {
    QueuedKeyInput input;
    KeyReader reader(input);
    input.queue().push('q');
    reader.inject({10013, 991, 27});
    EXPECT_EQ(reader.read_key(), 13);
    EXPECT_EQ(reader.read_key(), 27);
    EXPECT_EQ(reader.take_print_screen(), PrintScreenKind::graphic);
    EXPECT_EQ(reader.read_key(), 'q');

    reader.inject({'x', 'y'});
    input.queue().push('z');
    // Expects a break while waiting for it to read as 3 and to discard the injected x, y and the
    // queued z.
    input.queue().raise_break();
    reader.set_waiting_for_break(true);
    EXPECT_EQ(reader.read_key(), 3);
    EXPECT_EQ(reader.read_key(), 0);

    int breaks = 0;
    reader.set_waiting_for_break(false);
    // Expects that without waiting the break runs the callback once and reads as 0, while with the
    // editing tool on it reads as 15.
    reader.on_break([&] { ++breaks; });
    input.queue().raise_break();
    EXPECT_EQ(reader.read_key(), 0);
    EXPECT_EQ(breaks, 1);
    reader.set_editing_tool(true);
    input.queue().raise_break();
    EXPECT_EQ(reader.read_key(), 15);
}

// Expects the timeout callback to receive the end-of-run flag; it throws to leave the wait. Then
// it expects an interrupt from another thread to make a blocked wait throw.
TEST(KeyReader, TimeOutEndsTheWaitAndInterruptEndsTheRun) {
    QueuedKeyInput input;
    KeyReader reader(input);
    bool ended = false;
    reader.on_timeout([&](bool end_run) {
        ended = end_run;
        throw TarvoError(0, {});
    });
    reader.set_timeout(std::chrono::steady_clock::now() + std::chrono::milliseconds(30), true);
    EXPECT_THROW(reader.wait_key(), TarvoError);
    EXPECT_TRUE(ended);
    std::thread stopper([&] { input.interrupt(); });
    EXPECT_ANY_THROW(reader.wait_key());
    stopper.join();
}

// Expects each save to take the first unused number, skipping the existing Pscr001 without
// touching it. The file must begin with the JPEG start-of-image bytes 0xFF 0xD8.
TEST(PrintScreen, FirstFreeNumberAndNeverOverwrites) {
    test_support::TempDir scratch("pscr");
    ASSERT_FALSE(scratch.path.empty());
    std::string dir = scratch.path;
    Canvas canvas(16, 8, 8, default_palette(256));
    canvas.fill({0, 0, 8, 8}, canvas.ink(4));
    { std::ofstream(dir + "/Pscr001.jpg") << "keep"; }
    std::string error;
    EXPECT_EQ(save_print_screen(canvas, {}, dir, error), dir + "/Pscr000.jpg") << error;
    EXPECT_EQ(save_print_screen(canvas, {0, 0, 8, 8}, dir, error), dir + "/Pscr002.jpg") << error;
    std::ifstream kept(dir + "/Pscr001.jpg");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "keep");
    std::ifstream jpeg(dir + "/Pscr000.jpg", std::ios::binary);
    unsigned char soi[2] = {};
    jpeg.read(reinterpret_cast<char*>(soi), 2);
    EXPECT_EQ(soi[0], 0xFF);
    EXPECT_EQ(soi[1], 0xD8);
}

}  // namespace
}  // namespace tarvo::keyboard

#include "host/keyboard/keyboard_files.h"
#include "host/keyboard/touch_gesture.h"

namespace tarvo::keyboard {
namespace {

// Expects a swipe beyond 510 horizontally or 500 vertically in either direction, the press point
// as the start, and 220 - 100 = 120 ms as the swipe time. A long move keeps only the latest 20
// samples.
TEST(TouchGesture, SwipeThresholdsAndTheStartPoint) {
    struct C {
        int dx, dy;
        bool swipe;
    } cases[] = {{510, 0, false}, {511, 0, true}, {-511, 0, true}, {0, 500, false}, {0, 501, true}, {0, -501, true}};
    for (const C& c : cases) {
        TouchGesture g;
        g.press({1000, 2000, 100});
        g.move({1000 + c.dx / 2, 2000 + c.dy / 2, 150});
        g.move({1000 + c.dx, 2000 + c.dy, 220});
        TouchResult r = g.release();
        EXPECT_EQ(r.swipe, c.swipe) << c.dx << "," << c.dy;
        EXPECT_EQ(r.start.x10, 1000);
        EXPECT_EQ(r.start.y10, 2000);
        if (c.swipe) {
            EXPECT_EQ(r.swipe_ms, 120u);
        }
    }
    TouchGesture ring;
    ring.press({0, 0, 0});
    for (int i = 0; i < 30; ++i) ring.move({i, 0, std::uint32_t(i)});
    EXPECT_EQ(ring.recorded(), 20);
}

// With angl.kla absent, W loads two files, Czech first and then Slovak. A later bad angl.kla must
// throw error 62 and leave both loaded files in place.
TEST(KeyboardFiles, LetterChoosesTheFilesAndABadOneIsError62) {
    EXPECT_EQ(key_file_names('c'), (std::vector<std::string>{"ceska.kla"}));
    EXPECT_EQ(key_file_names('W').size(), 3u);
    EXPECT_TRUE(key_file_names(' ').empty());
    test_support::TempDir scratch("kla");
    ASSERT_FALSE(scratch.path.empty());
    std::string dir = scratch.path;
    { std::ofstream(dir + "/ceska.kla") << "2 x\n"; }
    { std::ofstream(dir + "/slov.kla") << "2 y\n"; }
    auto find = [&](const std::string& name) {
        std::string p = dir + "/" + name;
        return std::filesystem::exists(p) ? p : std::string();
    };
    KeyboardFiles files;
    files.load('W', find);
    ASSERT_EQ(files.count(), 2);
    EXPECT_EQ(*files.active()->sequence('2'), (std::vector<int>{'x'}));
    files.next();
    EXPECT_EQ(*files.active()->sequence('2'), (std::vector<int>{'y'}));
    { std::ofstream(dir + "/angl.kla") << "bad\n"; }
    try {
        files.load('A', find);
        ADD_FAILURE() << "a bad file was used";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), 62);
    }
    EXPECT_EQ(files.count(), 2) << "the files loaded before stay";
}

}  // namespace
}  // namespace tarvo::keyboard
