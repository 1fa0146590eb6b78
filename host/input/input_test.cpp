/*
 * Tests the field editor, the history buffer, command-line reading over a scripted host, the MRU
 * list file and on-screen field editing. Cases feed key codes one by one and check the text, the
 * cursor and the result of the last key. The fixture replaces the host's key queue before each
 * read, so the reads within one test share the session's history.
 */
#include "platform/codepages/code_page.h"
#include "host/input/command_line.h"
#include "host/port/end_of_run.h"
#include "host/input/edit_field.h"
#include "host/input/field_editor.h"
#include "host/input/history_buffer.h"
#include "host/input/mru_lists.h"
#include "host/input/scripted_host.h"
#include "host/messages/message_line.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace tarvo {
namespace {

// Key codes as handle() receives them: extended keys are above 255, so they are never typed as
// characters.
constexpr int kLeft = 331, kRight = 333, kHome = 327, kEnd = 335, kUp = 328, kDown = 336, kTab = 9, kEsc = 27,
              kDel = 339, kBs = 8, kIns = 338, kCtrlK = 11, kCtrlDel = 403, kCtrlV = 22, kAltB = 304, kAltK = 293,
              kEnter = 13, kF1 = 315, kPgUp = 329, kCtrlC = 3, kCtrlX = 24;

// Bytes are widened as unsigned, so a byte above 127 gives a code from 128 to 255, which is
// printable.
std::vector<int> keys_of(std::string_view typed) {
    std::vector<int> out;
    for (char c : typed) out.push_back(static_cast<unsigned char>(c));
    return out;
}

TEST(FieldEditor, KeySequencesGiveTheirTexts) {
    struct Case {
        const char* name;
        const char* start;
        std::vector<int> keys;
        const char* text;
        int cursor;
        int result;  // of the last key
        int width = 10;
        bool leave = false;
    };
    auto k = [](std::string_view s, std::vector<int> tail = {}) {
        auto v = keys_of(s);
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    // As an example, take "selection deleted": Home and Right put the cursor at 1, which marks the
    // start; three Rights reach 4, which marks the end; Delete removes [1, 4), leaving "aef" with
    // the cursor at 1.
    const Case cases[] = {
        {"typing inserts", "", k("abc"), "abc", 3, kFieldGoOn},
        {"left, insert in the middle", "ac", {kLeft, 'b'}, "abc", 2, kFieldGoOn},
        {"home and end", "abc", {kHome, 'x', kEnd, 'y'}, "xabcy", 5, kFieldGoOn},
        {"overwrite after Insert", "abcd", {kHome, kIns, 'X', 'Y'}, "XYcd", 2, kFieldGoOn},
        {"overwrite past the end appends", "ab", {kIns, 'c'}, "abc", 3, kFieldGoOn},
        {"delete at the cursor", "abc", {kHome, kDel}, "bc", 0, kFieldGoOn},
        {"backspace", "abc", {kBs, kBs}, "a", 1, kFieldGoOn},
        {"backspace at the start does nothing", "abc", {kHome, kBs}, "abc", 0, kFieldGoOn},
        {"Ctrl+K clears to the end", "abcdef", {kHome, kRight, kRight, kCtrlK}, "ab", 2, kFieldGoOn},
        {"Ctrl+Delete clears the field", "abcdef", {kLeft, kCtrlDel}, "", 0, kFieldGoOn},
        {"the field is full at its width", "", k("abcdefghijkl"), "abcdefghij", 10, kFieldGoOn},
        {"selection deleted", "abcdef", {kHome, kRight, kAltB, kRight, kRight, kRight, kAltK, kDel}, "aef", 1, kFieldGoOn},
        {"Ctrl+A selects all", "abc", {1, kDel}, "", 0, kFieldGoOn},
        {"Ctrl+F10 removes the selection", "abc", {1, 359, kDel}, "abc", 3, kFieldGoOn},
        {"copy and paste", "ab", {1, kCtrlC, kEnd, kCtrlV}, "abab", 4, kFieldGoOn},
        {"cut", "abcd", {kHome, kAltB, kRight, kRight, kAltK, kCtrlX, kEnd, kCtrlV}, "cdab", 4, kFieldGoOn},
        {"paste cut at the width", "abcdefgh", {1, kCtrlC, kCtrlV}, "abcdefghab", 10, kFieldGoOn},
        {"Esc cancels", "abc", {'x', kEsc}, "abcx", 4, kFieldCancel},
        {"Enter ends", "abc", {kEnter}, "abc", 3, kEnter},
        {"Tab ends", "abc", {kTab}, "abc", 3, kTab},
        {"Up leaves", "abc", {kUp}, "abc", 3, kUp},
        {"a key outside the table ends", "abc", {316}, "abc", 3, 316},
        {"Left at the start stays", "abc", {kHome, kLeft}, "abc", 0, kFieldGoOn},
        {"Left at the start leaves when allowed", "abc", {kHome, kLeft}, "abc", 0, kLeft, 10, true},
        {"Right at the end leaves when allowed", "abc", {kRight}, "abc", 3, kRight, 10, true},
        {"slot 1 from Ctrl+keypad plus, inserted by Ctrl+keypad * 1", "xy", {1, 400, kHome, 406}, "xyxy", 2, kFieldGoOn},
    };
    for (const auto& c : cases) {
        FieldOptions options;
        options.width = c.width;
        options.leave_at_edges = c.leave;
        // Every editor answers the digit '1' after Ctrl+keypad asterisk; only the slot case uses
        // it, and it expects that digit to name the slot just appended.
        options.next_key = [] { return '1'; };
        FieldEditor editor(c.start, options);
        int result = kFieldGoOn;
        for (int key : c.keys) result = editor.handle(key);
        EXPECT_EQ(editor.text(), c.text) << c.name;
        EXPECT_EQ(editor.cursor(), c.cursor) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
}

TEST(FieldEditor, KeysComeFromTheTableHelpTopicsAndTheWideTwin) {
    // A table that moves Left to F9 (323): the old Left key is no longer an editing key.
    std::vector<int> keys = default_line_editor_keys();
    // The copied table is changed and passed by pointer, so the editor sees the change.
    keys[kFieldLeft] = 323;
    FieldEditor editor("ab", {}, &keys);
    EXPECT_EQ(editor.handle(323), kFieldGoOn);
    EXPECT_EQ(editor.cursor(), 1);
    // Left is now outside the table, and at 331 it is above the printable range, so it is
    // returned.
    EXPECT_EQ(editor.handle(kLeft), kLeft);

    std::vector<int> topics;
    FieldOptions numbered;
    numbered.field_number = 3;
    numbered.help = [&](int t) { topics.push_back(t); };
    // Field number 3 gives topic 3 * 100 + 601 = 901.
    FieldEditor(std::string(), numbered).handle(kF1);
    FieldOptions plain;
    plain.help = numbered.help;
    FieldEditor(std::string(), plain).handle(350);
    plain.help_topic = 1234;
    FieldEditor(std::string(), plain).handle(kF1);
    EXPECT_EQ(topics, (std::vector<int>{901, 549, 1234}));

    WideFieldEditor wide(U"Žlu", {});
    // Typed at the end, after the three characters, so after Home and Delete only "lu" and the new
    // character remain.
    wide.handle(0xE0 /* 'a' of no matter: any byte of the internal page */);
    wide.handle(kHome);
    wide.handle(kDel);
    EXPECT_EQ(wide.text().substr(0, 2), U"lu");
    EXPECT_EQ(wide.text().size(), 3u);
}

TEST(HistoryBuffer, AppendingDropsWholeOldestLines) {
    HistoryBuffer history;
    // 81 lines of 50 bytes ("\r\n" included): 4,050 bytes.
    for (int i = 0; i < 81; ++i) {
        char line[49];
        // Two digits and 46 x's make 48 bytes; with CRLF each stored line is 50 bytes.
        std::snprintf(line, sizeof line, "%02d%s", i, std::string(46, 'x').c_str());
        history.append(line);
    }
    ASSERT_EQ(history.text().size(), 4050u);
    history.append(std::string(98, 'n'));  // 100 bytes: 54 must go, two whole lines
    auto lines = history.lines();
    EXPECT_EQ(history.text().size(), 4050u - 100 + 100);
    EXPECT_EQ(lines.front().substr(0, 2), "02");
    EXPECT_EQ(lines.back(), std::string(98, 'n'));
    EXPECT_EQ(history.text().substr(history.text().size() - 2), "\r\n");

    history.append(std::string(5000, 'z'));  // longer than the buffer: cut, alone
    EXPECT_EQ(history.text().size(), HistoryBuffer::kCapacity);
    EXPECT_EQ(history.lines().size(), 1u);

    HistoryBuffer loaded;
    // The partial tail "neuplny" has no CRLF and is dropped on load.
    loaded.load("jedna\r\ndva\r\nneuplny");
    EXPECT_EQ(loaded.lines(), (std::vector<std::string>{"jedna", "dva"}));
    loaded.recording = false;
    loaded.append("tri");
    EXPECT_EQ(loaded.lines().size(), 2u);
    loaded.recording = true;
    // The test expects the last comma-separated argument of this command to be stored masked.
    loaded.append(".openftp srv,jan,heslo");
    EXPECT_EQ(loaded.lines().back(), ".openftp srv,jan,********");
}

struct CommandLineFixture : ::testing::Test {
    ScriptedHost host;
    Session session;
    std::string shown;
    CommandLineField field;
    void SetUp() override {
        session.host = &host;
        // The history is loaded fresh for each test, oldest "dir" to newest "copy c d".
        session.part<CommandLineInput>().history.load("dir\r\ncopy a b\r\ndelete x\r\ncopy c d\r\n");
        field.width = 40;
        // draw keeps the last text shown, and the reads can compare it.
        field.draw = [this](std::string_view t, int) { shown = std::string(t); };
    }
    std::string read(std::vector<int> keys) {
        host.keys.assign(keys.begin(), keys.end());
        return read_input_line(session, field);
    }
};

TEST_F(CommandLineFixture, RecallPrefixSearchAndTheOldestLine) {
    auto& input = session.part<CommandLineInput>();
    EXPECT_EQ(read({kUp, kEnter}), "copy c d");
    EXPECT_EQ(read({kUp, kUp, kUp, kUp, kEnter}), "copy a b");  // newest first: copy c d twice, delete x
    EXPECT_EQ(read({kPgUp, kEnter}), "dir");
    // Each entered line is appended, so after "dir" was entered two Ups reach "copy a b" and Down
    // comes back to "dir".
    EXPECT_EQ(read({kUp, kUp, kDown, kEnter}), "dir");
    // Shift+Up searches back for lines starting with what was typed.
    int shift = 1;
    // The lambda reads `shift` by reference, so setting it later switches between plain recall and
    // prefix search.
    input.key_state = [&] { return shift; };
    EXPECT_EQ(read({'d', 'e', kUp, kEnter}), "delete x");
    // "co" skips the lines not starting with it; the second Up goes one matching line further
    // back.
    EXPECT_EQ(read({'c', 'o', kUp, kUp, kEnter}), "copy c d");
    // Typing while recalling edits the recalled line.
    shift = 0;
    EXPECT_EQ(read({kUp, kBs, 'X', kEnter}), "copy c X");
    // Trailing spaces go; Esc empties the line.
    EXPECT_EQ(read({'a', ' ', ' ', kEnter}), "a");
    EXPECT_EQ(read({'z', 'z', kEsc, 'b', kEnter}), "b");
    EXPECT_EQ(input.history.lines().back(), "b");
    // An empty line is accepted and kept like any other.
    EXPECT_EQ(read({kEnter}), "");
    EXPECT_EQ(input.history.lines().back(), "");
    // Ctrl+C at "TI:" ends the program, as its hint line " ^C konec " says; a prompt of a procedure ignores it.
    EXPECT_THROW(read({'x', kCtrlC, kEnter}), EndOfRun);
    field.what = "a question";
    // With field.what set, Ctrl+C stays in the field and the typed "x" is returned.
    EXPECT_EQ(read({'x', kCtrlC, kEnter}), "x");
}

TEST_F(CommandLineFixture, HelpOnTheWordBeforeTheCursor) {
    auto& input = session.part<CommandLineInput>();
    std::vector<int> topics;
    input.open_help = [&](int t) { topics.push_back(t); };
    input.help_index = [](std::string_view word) -> std::optional<std::pair<int, int>> {
        if (word == "tri") return std::make_pair(3, 5);
        if (word == ".if(") return std::make_pair(12, 0);
        return std::nullopt;
    };
    // Expected: "tri" found in the index, ".if(" found, and "xxx" unknown, which falls back to
    // topic 549.
    read({'t', 'r', 'i', kF1, ' ', '.', 'i', 'f', 350, 'x', 'x', 'x', kF1, kEnter});
    EXPECT_EQ(topics, (std::vector<int>{905, 1800, 549}));
    // Without a help viewer the topic is worked out and the message line says there is no help.
    input.open_help = nullptr;
    EXPECT_EQ(read({'t', 'r', 'i', kF1, kEnter}), "tri");
    EXPECT_EQ(input.last_help_topic, 905);
    EXPECT_EQ(session.part<MessageLine>().text, from_utf8("Nápověda neexistuje"));
}

// Shift as the window reports it while Up is read, with no key-state source of the session's own.
TEST_F(CommandLineFixture, ShiftHeldAtTheWindowSearchesForThePrefix) {
    // The shift flag is ORed into the key code itself, not taken from the session's key state.
    constexpr int kShiftUp = ScriptedHost::kWithShift | kUp;
    EXPECT_EQ(read({'c', 'o', kShiftUp, kShiftUp, kEnter}), "copy a b");
    EXPECT_EQ(read({'d', kUp, kEnter}), "copy a b") << "without Shift Up recalls the newest line";
    EXPECT_EQ(read({'d', kShiftUp, kEnter}), "delete x");
    EXPECT_EQ(read({'x', kShiftUp, kEnter}), "x") << "no line starts with x: the typed text stays";
}

using test_support::TempDir;

TEST(MruLists, TwentyOneAdditionsAndReAdds) {
    TempDir dir;
    std::string path = dir.path + "/" + kMruFileName;
    EXPECT_TRUE(mru_read(path, kMruFiles).empty());
    // 21 additions into a list of 20 entries: the first one drops out.
    for (int i = 1; i <= 21; ++i) ASSERT_TRUE(mru_add(path, kMruFiles, "soubor" + std::to_string(i), i * 10));
    auto files = mru_read(path, kMruFiles);
    ASSERT_EQ(files.size(), 20u);
    EXPECT_EQ(files.front(), (MruEntry{"soubor21", 210}));
    EXPECT_EQ(files.back(), (MruEntry{"soubor2", 20}));  // the oldest went
    // Adding an existing text moves it to the front with its new value, with no duplicate left
    // behind.
    mru_add(path, kMruFiles, "soubor5", 55);
    files = mru_read(path, kMruFiles);
    ASSERT_EQ(files.size(), 20u);
    EXPECT_EQ(files.front(), (MruEntry{"soubor5", 55}));
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](auto& e) { return e.text == "soubor5"; }), 1);
    EXPECT_EQ(files[1].text, "soubor21");

    // Text of 100 characters is stored cut to 78.
    mru_add(path, kMruSearches, std::string(100, 'h'), 0);
    EXPECT_EQ(mru_read(path, kMruSearches).front().text, std::string(78, 'h'));
    EXPECT_EQ(mru_read(path, kMruFiles).size(), 20u) << "other lists are kept";
    EXPECT_EQ(mru_find(path, kMruFiles, "soubor9")->value, 90);
    EXPECT_FALSE(mru_find(path, kMruFiles, "soubor1"));

    // The fixed layout: 8,410 bytes, list 1 at 1682 with its count.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), kMruFileSize);
    // List 1 starts at 2 + 20 * 84 = 1682; its count is 1, in the low byte.
    EXPECT_EQ(bytes[1682], 1);
    // Skipping the 2-byte count and the 4-byte value of the first record reaches its text.
    EXPECT_EQ(bytes.substr(1682 + 2 + 4, 3), "hhh");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The file is expected to be readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(to_utf8(mru_title(kMruLines)), "NA ŘÁDEK");
    EXPECT_EQ(to_utf8(mru_title(kMruBookmarks)), "PAMĚŤ");
    EXPECT_EQ(mru_input_width(kMruLines, 80), 9);
    // A path in a missing directory cannot be written, so the add fails.
    EXPECT_FALSE(mru_add(dir.path + "/chybi/" + kMruFileName, kMruFiles, "x", 0));
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

TEST(EditField, EditsOnTheScreenWithTheSessionsKeyTable) {
    ScriptedHost host{'x', kLeft, 'y', kEnter};
    TextScreen screen;
    Session session;
    session.host = &host;
    session.screen = &screen;
    FieldOptions options;
    options.width = 8;
    // Trace: "ab" leaves the cursor at 2; x gives "abx" at 3; Left goes to 2; y gives "abyx" at 3;
    // Enter ends the edit and is returned.
    EditedField r = edit_field(session, {3, 5, 0x70}, "ab", options);
    EXPECT_EQ(r.text, "abyx");
    EXPECT_EQ(r.key, kEnter);
    EXPECT_EQ(r.cursor, 3);
    std::string cells;
    for (int c = 5; c < 13; ++c) cells += static_cast<char>(screen.cell(3, c).character);
    // The whole 8-cell width is drawn, with the cells after the text filled by spaces.
    EXPECT_EQ(cells, "abyx    ");
    host.keys = {'q', kEsc};
    EXPECT_EQ(edit_field(session, {3, 5, 0x70}, "ab", options).key, kFieldCancel);

    // The wide twin keeps characters no 8-bit page has and shows them in their cells.
    host.keys = {kHome, 'x', kEnter};
    EditedWideField wide = edit_wide_field(session, {4, 0, 0x70}, U"\u20AC\u4E2D", options);
    EXPECT_EQ(wide.text, U"x\u20AC\u4E2D");
    EXPECT_EQ(screen.cell(4, 0).character, 'x');
    // Each character takes one cell, so the third character is in column 2.
    EXPECT_EQ(screen.cell(4, 2).character, 0x4E2D);
}

}  // namespace
}  // namespace tarvo
