// The key reader's further sources and states: key files, Ctrl+Z, the
// keyboard held by another RuntimeThread, queued print-screen requests and
// the files they write; the on-screen keyboards.
#include "platform/codepages/code_page.h"
#include "host/keyboard/key_reader.h"
#include "host/keyboard/keyboard_owner.h"
#include "host/keyboard/print_screen.h"
#include "host/keyboard/screen_keyboard.h"
#include "host/messages/tarvo_error.h"
#include "host/screen/canvas.h"
#include "host/screen/text_screen.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

namespace tarvo::keyboard {
namespace {

using test_support::slurp;
using test_support::TempDir;

// Reads without waiting until read_key has nothing, returning every key on the way.
std::vector<int> drain(KeyReader& reader) {
    std::vector<int> keys;
    while (int k = reader.read_key()) keys.push_back(k);
    return keys;
}

TEST(KeyReader, KeyFileSkipsLineFeedsEndsAtByte26AndComesBeforeTheQueue) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<int> keys;  // then the queued 'q'
    } cases[] = {
        {"lines", "ab\ncd\r\n", {'a', 'b', 'c', 'd', 13}},
        {"byte 26 ends it", std::string("x\x1Ay", 3), {'x'}},
        {"empty", "", {}},
        {"high bytes are keys", "\xC1", {0xC1}},
    };
    // In the lines case the LF is skipped and the CR stays as 13; byte 26 ends the file before y.
    for (const Case& c : cases) {
        std::string path = dir.path + "/keys.txt";
        { std::ofstream(path, std::ios::binary) << c.bytes; }
        QueuedKeyInput input;
        KeyReader reader(input);
        // The queued q comes after every file key, and straight away for the empty file.
        input.queue().push('q');
        ASSERT_TRUE(reader.read_keys_from_file(path)) << c.what;
        std::vector<int> want = c.keys;
        want.push_back('q');
        EXPECT_EQ(drain(reader), want) << c.what;
        // Whether ended by its end or by byte 26, the file stops being read.
        EXPECT_FALSE(reader.reading_key_file()) << c.what;
    }
    QueuedKeyInput input;
    KeyReader reader(input);
    // A file that does not exist is refused.
    EXPECT_FALSE(reader.read_keys_from_file(dir.path + "/none.txt"));
}

TEST(KeyReader, CtrlZAbandonsTheCommandOnlyWhenAllowed) {
    QueuedKeyInput input;
    KeyReader reader(input);
    input.queue().push(26);
    // With the mode off 26 is an ordinary key.
    EXPECT_EQ(reader.read_key(), 26) << "a plain key while not allowed";
    reader.set_ctrl_z_abandons(true);
    input.queue().push(26);
    input.queue().push('a');
    try {
        reader.read_key();
        ADD_FAILURE() << "Ctrl+Z did not abandon the command";
    } catch (const TarvoError& e) {
        // With no on_ctrl_z handler the command is abandoned by error number 0.
        EXPECT_EQ(e.number(), 0);
    }
    // The key queued behind Ctrl+Z is still there.
    EXPECT_EQ(reader.read_key(), 'a') << "keys after it stay";
}

TEST(KeyReader, KeyboardHeldByAnotherThreadGivesNoKeys) {
    QueuedKeyInput input;
    KeyReader reader(input);
    input.queue().push('a');
    std::atomic<int> step{0};
    // The worker holds the keyboard between steps 1 and 2 of this handshake.
    std::thread worker([&] {
        claim_keyboard();
        step = 1;
        while (step != 2) std::this_thread::yield();
        release_keyboard();
        step = 3;
    });
    while (step != 1) std::this_thread::yield();
    EXPECT_TRUE(keyboard_held_elsewhere());
    // While held elsewhere read_key returns 0 and leaves the entry in the queue.
    EXPECT_EQ(reader.read_key(), 0);
    EXPECT_EQ(input.queue().size(), 1u) << "the key waits for the keyboard's return";
    step = 2;
    worker.join();
    EXPECT_FALSE(keyboard_held_elsewhere());
    EXPECT_EQ(reader.read_key(), 'a');
    {
        KeyboardClaim mine;
        EXPECT_FALSE(keyboard_held_elsewhere()) << "its own claim does not block the holder";
    }
}

TEST(KeyReader, QueuedPrintScreenCodesReachTheHandlerNotTheRuntime) {
    QueuedKeyInput input;
    KeyReader reader(input);
    std::vector<PrintScreenKind> done;
    reader.on_print_screen([&](PrintScreenKind k) { done.push_back(k); });
    // Print-screen codes arrive as queue entries around an ordinary a.
    for (std::uint32_t e : {std::uint32_t(kTextPrintScreen), std::uint32_t('a'), std::uint32_t(kGraphicPrintScreen),
                            std::uint32_t(kPicturePrintScreen)})
        input.queue().push(e);
    EXPECT_EQ(drain(reader), (std::vector<int>{'a'}));
    // The handler gets the three kinds in queue order.
    EXPECT_EQ(done, (std::vector<PrintScreenKind>{PrintScreenKind::text, PrintScreenKind::graphic,
                                                  PrintScreenKind::picture}));
    reader.request_print_screen(PrintScreenKind::text);
    // A directly raised request is carried out inside read_key even with the queue empty.
    EXPECT_EQ(reader.read_key(), 0);
    EXPECT_EQ(done.back(), PrintScreenKind::text);
    EXPECT_EQ(done.size(), 4u);
}

TEST(PrintScreen, TextAndGraphicPrintScreensAreWrittenWhole) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    ScreenOptions options;
    options.columns = 20, options.rows = 3;
    TextScreen screen(options);
    screen.put_text(0, 0, 0x07, from_utf8("Účet"));
    // The position is given in units of cell_height10 and cell_width10, so this lands on row 2,
    // column 2.
    screen.put_text(2 * screen.cell_height10(), 2 * screen.cell_width10(), 0x07, "abc");
    { std::ofstream(dir.path + "/Pscr000.txt") << "keep"; }
    std::string error;
    // Zero bounds save the whole screen; rows lose trailing blanks and an empty row stays as a
    // bare CRLF.
    std::string whole = save_text_print_screen(screen, 0, 0, 0, 0, dir.path, error);
    EXPECT_EQ(whole, dir.path + "/Pscr001.txt") << error;
    EXPECT_EQ(slurp(whole), "Účet\r\n\r\n  abc\r\n");
    EXPECT_EQ(slurp(dir.path + "/Pscr000.txt"), "keep");
    // A part of row 2 from column 3 holds just bc.
    std::string part = save_text_print_screen(screen, 2, 3, 1, 2, dir.path, error);
    EXPECT_EQ(slurp(part), "bc\r\n");

    Canvas canvas(16, 8, 8, default_palette(256));
    // The rectangle {4, 2, 8, 6} spans 8 - 4 = 4 columns and 6 - 2 = 4 rows, the size the PNG must
    // have.
    canvas.fill({4, 2, 8, 6}, canvas.ink(4));
    std::string png = save_graphic_print_screen(canvas, {4, 2, 8, 6}, dir.path, error);
    // No PNG exists yet, so its numbering starts at 000 although a text file already has that
    // number.
    ASSERT_EQ(png, dir.path + "/Pscr000.png") << error;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str()));
    EXPECT_EQ(image.width, 4u);
    EXPECT_EQ(image.height, 4u);
    png_image_free(&image);
    // Temporary files named .pscr must all be gone after the saves.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        EXPECT_EQ(entry.path().filename().string().rfind(".pscr", 0), std::string::npos) << "no temporary file left";
}

TEST(ScreenKeyboard, KeysLayoutsShiftAndModifiers) {
    ScreenKeyboard kb(ScreenKeyboard::text);
    // Finds the row and column of the key with a label, failing the test when none has it.
    auto at = [&](const std::string& label) {
        for (const ScreenKey& k : kb.keys())
            if (k.label == label) return std::pair{k.row, k.column};
        ADD_FAILURE() << "no key " << label;
        return std::pair{-1, -1};
    };
    auto press = [&](const std::string& label) {
        auto [r, c] = at(label);
        return kb.press(r, c);
    };
    struct Case {
        const char* label;
        int code;
    } czech[] = {{"Esc", 27}, {"F1", 315}, {"F10", 324}, {"F11", 389}, {"F12", 390}, {"BS", 8}, {"Tab", 9},
                 {"Enter", 13}, {"Mez", 32}, {"Del", 339}, {"PgDn", 337}, {"z", 'z'}, {"y", 'y'}};
    for (const Case& c : czech) {
        ScreenKeyPress p = press(c.label);
        EXPECT_TRUE(p.hit) << c.label;
        EXPECT_EQ(p.code, c.code) << c.label;
    }
    // A national letter gives its byte in the internal page.
    EXPECT_EQ(press("ř").code, static_cast<unsigned char>(from_utf8("ř")[0]));
    EXPECT_EQ(at("z").first, 2) << "QWERTZ: z on the upper row";

    // Shift is latched: it gives no key but asks for a redraw, and applies to the next key only.
    ScreenKeyPress shift = press("Shift");
    EXPECT_FALSE(shift.hit);
    EXPECT_TRUE(shift.redraw);
    EXPECT_EQ(press("A").code, 'A');
    EXPECT_EQ(press("a").code, 'a') << "Shift holds for one key";
    press("Ctrl");
    // Ctrl and a letter give its control code, c giving 3.
    EXPECT_EQ(press("c").code, 3);
    press("Alt");
    EXPECT_EQ(press("x").code, 301);
    // Alt, like Shift, applies to one key: x after it is plain.
    EXPECT_EQ(press("x").code, 'x');

    EXPECT_LE(kb.columns() + 2, 80) << "fits an 80-column screen with its frame";
    // Each layout key moves on to another layout: Cz to slovak, then Slv to english.
    press("Cz");
    EXPECT_EQ(kb.layout(), ScreenKeyboard::slovak);
    EXPECT_LE(kb.columns() + 2, 80);
    EXPECT_EQ(press("ľ").code, static_cast<unsigned char>(from_utf8("ľ")[0]));
    press("Slv");
    EXPECT_EQ(kb.layout(), ScreenKeyboard::english);
    EXPECT_EQ(at("y").first, 2) << "QWERTY: y on the upper row";
    // A position off the keyboard is no hit.
    EXPECT_EQ(kb.press(-1, 0).hit, false);

    ScreenKeyboard pad(ScreenKeyboard::numeric);
    std::map<std::string, int> codes;
    // Presses every key of the numeric pad once and maps its label to its code.
    for (const ScreenKey& k : pad.keys()) codes[k.label] = pad.press(k.row, k.column).code;
    EXPECT_EQ(codes, (std::map<std::string, int>{{"0", '0'}, {"1", '1'}, {"2", '2'}, {"3", '3'}, {"4", '4'},
                                                 {"5", '5'}, {"6", '6'}, {"7", '7'}, {"8", '8'}, {"9", '9'},
                                                 {".", '.'}, {"-", '-'}, {"->", 333}, {"<-", 331}, {"Ent", 13}}));
    // Row 4, column 0 is still the 0 key, which is two rows high.
    EXPECT_EQ(pad.press(4, 0).code, '0') << "0 is two rows high";
}

TEST(ScreenKeyboard, DrawnAtTheBottomAndClickedByScreenCell) {
    ScreenOptions options;
    options.columns = 100, options.rows = 25;
    TextScreen screen(options);
    ScreenKeyboard kb(ScreenKeyboard::numeric);
    // Drawing opens a window, returns its number and makes it current.
    int window = draw_screen_keyboard(screen, kb, 0);
    ASSERT_NE(window, 0);
    EXPECT_EQ(screen.current_window().number, window);
    // The "7" key's face on the screen, and a click there.
    std::string row = screen.read_text(kb.origin_row, kb.origin_column, 5);
    // The 7 key's face is five cells with the label centred.
    EXPECT_EQ(row, "  7  ");
    // The frame's bottom line lies on the last screen row.
    EXPECT_EQ(kb.origin_row + kb.rows() + 1, 25) << "at the bottom";
    // Clicks are in screen cells; two columns in hits the 7.
    ScreenKeyPress p = press_screen_keyboard(kb, window, screen, kb.origin_row, kb.origin_column + 2);
    EXPECT_EQ(p.code, '7');
    // A cell outside the keyboard gives no key.
    EXPECT_FALSE(press_screen_keyboard(kb, window, screen, 0, 0).hit);
    remove_screen_keyboard(screen, window);
    // Removal makes window 1 current again and restores what the keyboard covered.
    EXPECT_EQ(screen.current_window().number, 1);
    EXPECT_EQ(screen.read_text(kb.origin_row, kb.origin_column, 5), "     ") << "the area under it is back";
    // The removed window's number no longer takes clicks.
    EXPECT_FALSE(press_screen_keyboard(kb, window, screen, kb.origin_row, kb.origin_column + 2).hit);
}

}  // namespace
}  // namespace tarvo::keyboard

#include "host/keyboard/keyboard_at_start.h"
#include "host/keyboard/keyboard_files.h"
#include "host/runtime/session.h"

namespace tarvo::keyboard {
namespace {

// A host that only records the translation file it is handed and how often.
struct TranslationHost : HostPort {
    const KeyTranslationFile* file = nullptr;
    int handed = 0;
    void present(const PixelRect&) override {}
    void set_caret(int, int) override {}
    void set_caret_shape(int) override {}
    void set_title(std::string_view) override {}
    void beep() override {}
    KeyCode wait_key(std::string_view, bool) override { return 0; }
    KeyCode poll_key() override { return 0; }
    MessageAnswer message_box(std::string_view, std::string_view, MessageButtons, MessageIcon, int) override {
        return MessageAnswer::ok;
    }
    void set_key_translation(const KeyTranslationFile* f) override { file = f, ++handed; }
};

TEST(KeyboardAtStart, TheConfiguredFilesReachTheHostAndABadOneKeepsTheOldOnes) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    { std::ofstream(dir.path + "/ceska.kla") << "2 " + from_utf8("ě") + "\n"; }
    { std::ofstream(dir.path + "/angl.kla") << "2 @\n"; }
    auto find = [&](const std::string& name) {
        std::string p = dir.path + "/" + name;
        return std::filesystem::exists(p) ? p : std::string();
    };
    TranslationHost host;
    Session session;
    session.host = &host;
    // The letter W and the lookup give the host a file where key 2 gives ě.
    load_keyboard_files(session, 'W', find);
    ASSERT_NE(host.file, nullptr);
    // The host holds the very file the session marks active.
    EXPECT_EQ(host.file, keyboard_files(session).active());
    EXPECT_EQ(*host.file->sequence('2'), (std::vector<int>{static_cast<unsigned char>(from_utf8("ě")[0])}))
        << "read in KOI8-CS, kept in the internal page";
    // The next keyboard is handed over and key 2 now gives @.
    next_keyboard(session);
    EXPECT_EQ(*host.file->sequence('2'), (std::vector<int>{'@'}));

    { std::ofstream(dir.path + "/slov.kla") << "no-space-here\n"; }
    // A slov.kla line without a space makes loading for S fail with a TarvoError.
    EXPECT_THROW(load_keyboard_files(session, 'S', find), TarvoError);
    // Two handovers: the first load and next_keyboard; the failed load handed nothing.
    EXPECT_EQ(host.handed, 2) << "the host keeps what it had";
    load_keyboard_files(session, ' ', find);
    EXPECT_EQ(host.file, nullptr) << "no keyboard letter: no translation";
}

}  // namespace
}  // namespace tarvo::keyboard
