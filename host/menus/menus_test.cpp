/*
 * Drives the menu code end to end through a ScriptedHost that feeds key codes and a TextScreen
 * whose cells are read back: the list chooser and its SelectionModel, the numbered window stack
 * with its save files, the menu source and compiled formats, running a menu file level by level,
 * the menu bar, the pick lists and popups, and the compiler. ScreenFixture gives each test a
 * session with host, screen, a temporary working directory and station 7. Tests that read files
 * write them into that directory first, so nothing outside it is touched.
 */
#include "platform/codepages/code_page.h"
#include "host/input/scripted_host.h"
#include "host/menus/menu_bar.h"
#include "host/menus/menu_compiler.h"
#include "host/menus/menu_file.h"
#include "host/menus/menu_stack.h"
#include "host/menus/pick_lists.h"
#include "host/menus/popup_menu.h"
#include "host/menus/run_menu_file.h"
#include "host/menus/selection_engine.h"
#include "host/messages/messages.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>

namespace tarvo {
namespace {

namespace fs = std::filesystem;
// Extended key codes as the host delivers them; printable keys go in as their character, as 'b'
// and 'D' in the search cases.
constexpr int kUp = 328, kDown = 336, kPgUp = 329, kPgDn = 337, kHome = 327, kEnd = 335, kEnter = 13, kEsc = 27,
              kIns = 338, kAltT = 276, kAltU = 278, kF2 = 316;

using test_support::TempDir;

// Builds an item source of `count` items, each "Polozka n" with help "napoveda n" after the '~';
// returning nothing outside 1..count is how the chooser finds the end. When `asked` is given it
// counts every call, so a test can show how few items a move needed.
ItemSource numbered(int count, int* asked = nullptr) {
    return [count, asked](int n, bool) -> std::optional<std::string> {
        if (asked) ++*asked;
        if (n < 1 || n > count) return std::nullopt;
        return "Polozka " + std::to_string(n) + "~napoveda " + std::to_string(n);
    };
}

struct ScreenFixture : ::testing::Test {
    ScriptedHost host;
    TextScreen screen;
    Session session;
    TempDir dir;
    void SetUp() override {
        session.host = &host;
        session.screen = &screen;
        auto& settings = session.part<MessageSettings>();
        settings.working_directory = dir.path;
        // Station 7 shows up in the save file names checked below, as big00703.men.
        settings.station = 7;
    }
    // Text of screen row r without trailing spaces; an all-blank row gives "" because
    // find_last_not_of returns npos and npos + 1 wraps to 0.
    std::string row(int r) const {
        std::string out;
        for (int c = 0; c < screen.columns(); ++c) out += static_cast<char>(screen.cell(r, c).character);
        return out.substr(0, out.find_last_not_of(' ') + 1);
    }
    // Replaces the whole key script first, so no key left from an earlier case reaches this
    // choice.
    ChooseResult run(std::vector<int> keys, ChooseRequest request) {
        host.keys.assign(keys.begin(), keys.end());
        return choose(session, request);
    }
};

TEST_F(ScreenFixture, FiftyItemMenuDrivenByKeys) {
    ChooseRequest request;
    request.top = 2;
    request.left = 10;
    request.width = 20;
    request.height = 11;  // ten items and the help line
    request.has_help_line = true;
    request.items = numbered(50);
    struct Case { const char* name; std::vector<int> keys; int item; int key; };
    // With ten item lines a page is ten items: PgDn from 1 lands on 11, and PgDn, PgDn, PgUp goes
    // 1, 11, 21, 11. Moves past either end stay on the first or last item, and Esc or the stop
    // code gives item 0 with key 0.
    const Case cases[] = {
        {"Enter at once", {kEnter}, 1, 0},
        {"Down twice", {kDown, kDown, kEnter}, 3, 0},
        {"Up at the top stays", {kUp, kEnter}, 1, 0},
        {"page down", {kPgDn, kEnter}, 11, 0},
        {"page down, page up", {kPgDn, kPgDn, kPgUp, kEnter}, 11, 0},
        {"End", {kEnd, kEnter}, 50, 0},
        {"End, Down stays at the last", {kEnd, kDown, kEnter}, 50, 0},
        {"End, Home", {kEnd, kHome, kEnter}, 1, 0},
        {"Esc", {kDown, kEsc}, 0, 0},
        {"stop code", {511}, 0, 0},
        {"a key the menu does not use is ignored", {kF2, kDown, kEnter}, 2, 0},
    };
    for (const auto& c : cases) {
        ChooseResult r = run(c.keys, request);
        EXPECT_EQ(r.item, c.item) << c.name;
        EXPECT_EQ(r.key, c.key) << c.name;
    }
    // Down on the last visible line scrolls: item 11 shows on the last item row.
    run({kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kEnter}, request);
    // Ten Downs move from 1 to 11, so the list has scrolled one line: rows 2 to 11 show items 2 to
    // 11, each label one cell in from column 10, and row 12 holds the help text without that cell.
    EXPECT_EQ(row(2 + 9), std::string(10, ' ') + " Polozka 11");
    EXPECT_EQ(row(2), std::string(10, ' ') + " Polozka 2");
    EXPECT_EQ(row(2 + 10), std::string(10, ' ') + "napoveda 11") << "the help line shows the current item's help";
    // A caller that asks for other keys gets them back.
    request.flags = kListReturnKeys;
    ChooseResult r = run({kDown, kF2}, request);
    EXPECT_EQ(r.item, 0);
    EXPECT_EQ(r.key, kF2);
    EXPECT_EQ(r.current, 2);
}

TEST_F(ScreenFixture, MarkingAndSearching) {
    ChooseRequest request;
    request.flags = kListMultiple | kListSearch;
    request.height = 5;
    request.items = [](int n, bool) -> std::optional<std::string> {
        static const char* const names[] = {"adam", "bara", "cyril", "bohus", "david"};
        if (n < 1 || n > 5) return std::nullopt;
        return std::string(names[n - 1]);
    };
    // The expected marks follow from Ins marking the current item and stepping down (items 1 and
    // 2), then Alt+T marking item 3 under the cursor; marks come back in item order.
    ChooseResult r = run({kIns, kIns, kAltT, kEnter}, request);
    EXPECT_EQ(r.marked, (std::vector<int>{1, 2, 3}));
    // Item 1 is marked, Alt+U clears the marks, and only item 3 is marked after Down.
    r = run({kIns, kAltU, kDown, kAltT, kEnter}, request);
    EXPECT_EQ(r.marked, (std::vector<int>{3}));
    // A repeated letter goes on to the next item starting with it: the first 'b' finds bara (2),
    // the second bohus (4); 'D' finds david, so the match ignores case.
    r = run({'b', 'b', kEnter}, request);
    EXPECT_EQ(r.item, 4);
    r = run({'D', kEnter}, request);
    EXPECT_EQ(r.item, 5);
}

// A height over 1,000 is lines plus list flags: 2005 is five lines that can be searched.
TEST_F(ScreenFixture, HeightOverAThousandCarriesListFlags) {
    // Up to 1000 the height is only lines; above it the last three digits are the lines, so 19012
    // is twelve lines with all three list flags.
    EXPECT_EQ(decode_list_height(1000).lines, 1000);
    EXPECT_EQ(decode_list_height(1000).flags, 0);
    EXPECT_EQ(decode_list_height(19012).lines, 12);
    EXPECT_EQ(decode_list_height(19012).flags, kListReturnKeys | kListMultiple | kListSearch);
    ChooseRequest request;
    request.items = [](int n, bool) -> std::optional<std::string> {
        static const char* const names[] = {"adam", "bara", "cyril", "david", "emil", "filip", "gustav"};
        if (n < 1 || n > 7) return std::nullopt;
        return std::string(names[n - 1]);
    };
    struct Case { int height; std::vector<int> keys; int item; };
    // Heights 2005 and 2000 carry the search flag; with 2000 the line part is 0, so the list takes
    // all seven items and PgDn goes straight to the last.
    const Case cases[] = {
        {5, {'d', kEnter}, 1},       // no search: the letter is not used
        {2005, {'d', kEnter}, 4},    // searching
        {2005, {kPgDn, kEnter}, 6},  // a page is five lines
        {2000, {kPgDn, kEnter}, 7},  // no lines given: the list fits, a page is all of it
    };
    for (const auto& c : cases) {
        request.height = c.height;
        ChooseResult r = run(c.keys, request);
        EXPECT_EQ(r.item, c.item) << c.height;
    }
}

// SelectionModel works on the callback alone: End jumps to the millionth item and puts it on the
// last of 20 lines (top 999,981), while fewer than 100 items are asked for, so the count is not
// found by walking every item.
TEST(SelectionModel, MillionItemCallbackReachesItsLastItemAtOnce) {
    int asked = 0;
    SelectionModel model(numbered(1'000'000, &asked), 20);
    EXPECT_FALSE(model.handle(kEnd));
    EXPECT_EQ(model.current(), 1'000'000);
    EXPECT_EQ(model.top(), 1'000'000 - 19);
    EXPECT_LT(asked, 100);
    auto r = model.handle(kEnter);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->item, 1'000'000);
    // With no items Enter yields no result and only Esc ends the choice, with item 0.
    SelectionModel empty(numbered(0), 5);
    EXPECT_EQ(empty.count(), 0);
    EXPECT_FALSE(empty.handle(kEnter));
    EXPECT_EQ(empty.handle(kEsc)->item, 0);
}

TEST_F(ScreenFixture, ClosingNestedMenusRestoresTheCellsExactly) {
    // Gives each row its own text and colour, so any cell a closed menu fails to put back changes
    // the snapshot.
    for (int r = 0; r < screen.rows(); ++r)
        screen.put_text(r * screen.cell_height10(), 0, 0x10 + r % 7, "radek " + std::to_string(r) + " obsah obrazovky");
    std::vector<Cell> before;
    for (int r = 0; r < screen.rows(); ++r)
        for (int c = 0; c < screen.columns(); ++c) before.push_back(screen.cell(r, c));
    auto cells_now = [&] {
        std::vector<Cell> now;
        for (int r = 0; r < screen.rows(); ++r)
            for (int c = 0; c < screen.columns(); ++c) now.push_back(screen.cell(r, c));
        return now;
    };
    MenuWindowRequest request;
    // Each window saves the cells under it to a file in the working directory, named from the
    // station and the menu number.
    request.save_to_file = true;
    request.title = "Menu";
    int numbers[3];
    for (int i = 0; i < 3; ++i) {
        request.top = 2 + 3 * i;
        request.left = 5 + 6 * i;
        request.height = 4;
        request.width = 12;
        // Menu 2 is boxed, 1 and 3 titled, so both frame styles are covered by the restore check.
        request.frame = i == 1 ? MenuFrame::boxed : MenuFrame::titled;
        numbers[i] = open_menu(session, request);
    }
    std::vector<Cell> with_first;
    // Numbers are handed out from 1 in opening order.
    EXPECT_EQ((std::vector<int>{numbers[0], numbers[1], numbers[2]}), (std::vector<int>{1, 2, 3}));
    for (int n : {1, 2, 3}) EXPECT_TRUE(fs::exists(dir.path + "/" + menu_save_file_name(7, n))) << n;
    EXPECT_EQ(menu_save_file_name(7, 3), "big00703.men");
    EXPECT_NE(cells_now(), before);

    close_menus(session, 0, 2);  // menu 2 and the one opened after it
    auto& stack = session.part<MenuStack>();
    // Only menu 1 stays open, and the save files of the closed menus are gone.
    EXPECT_EQ(stack.order(), std::vector<int>{1});
    EXPECT_FALSE(fs::exists(dir.path + "/" + menu_save_file_name(7, 2)));
    EXPECT_FALSE(fs::exists(dir.path + "/" + menu_save_file_name(7, 3)));
    EXPECT_TRUE(stack.find(1));
    EXPECT_FALSE(stack.find(3));

    close_all_menus(session);
    // Closing the last menu puts back every cell and colour written before the first one opened,
    // and leaves only the base window.
    EXPECT_EQ(cells_now(), before);
    EXPECT_FALSE(fs::exists(dir.path + "/" + menu_save_file_name(7, 1)));
    EXPECT_EQ(screen.window_count(), 1);
}

TEST(MenuStack, TwentyOneMenusAtMost) {
    Session session;
    MenuWindowRequest request;
    // Numbers run from 1 to kMaxMenus; one more raises kErrorTooManyMenus.
    for (int i = 1; i <= kMaxMenus; ++i) EXPECT_EQ(open_menu(session, request), i);
    try {
        open_menu(session, request);
        FAIL() << "a 22nd menu opened";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), kErrorTooManyMenus);
    }
    close_menus(session, 1);
    EXPECT_EQ(open_menu(session, request), kMaxMenus);
}

// Menu source: two spaces of indent per level, [x] a hot key, text after '~' the help, after ','
// the command, which may be quoted or set between two \xAC bytes; ".;" lines are comments, "-" an
// item to skip, and reading stops at "$", so "neni soucasti" is not read.
const char* const kMenuSource =
    ".; hlavni menu\r\n"
    "[S]Soubory~prace se soubory\r\n"
    "  [O]Otevrit,\xAC" "otevri *.rda\xAC\r\n"
    "  [Z]Zavrit,zavri\r\n"
    "[F2]Data\r\n"
    "  Tisk,\"tisk 1\"\r\n"
    "  Podmenu\r\n"
    "    Hluboko,hluboko\r\n"
    "-\r\n"
    "[K]Konec,konec\r\n"
    "$\r\n"
    "neni soucasti\r\n";

TEST_F(ScreenFixture, CompiledMenuFileReadBackAndRunWithHotKeys) {
    auto items = parse_menu_source(kMenuSource);
    // Nine items: Soubory, Otevrit, Zavrit, Data, Tisk, Podmenu, Hluboko, the "-" line (items[7],
    // skipped) and Konec.
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[1], (MenuItem{"O", 1, false, false, "Otevrit", "otevri *.rda"}));
    EXPECT_EQ(items[3].hot_key, "F2");
    EXPECT_EQ(items[4].command, "tisk 1");
    EXPECT_TRUE(items[7].skip);
    std::string bytes = format_menu_file(items);
    // Writing and reading back the compiled form loses nothing.
    EXPECT_EQ(parse_menu_file(bytes), items);
    // The branch links: "Soubory" links to "Data" (same depth), "Zavrit" ends its branch.
    auto u32 = [&](std::size_t at) {
        // Combines the two bytes at `at`, low byte first.
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    // Records start after the 4-byte header; the value at +40 of a record is its length, so
    // `second` is Otevrit and `third` Zavrit.
    std::size_t first = 4, second = first + u32(first + 40), third = second + u32(second + 40);
    // +32 holds the branch link: set for Soubory, 0 for Zavrit as the last child of Soubory.
    EXPECT_NE(u32(first + 32), 0u);
    EXPECT_EQ(u32(third + 32), 0u);
    // The level sits from bit 11 of the word at +28: 0 for Soubory, 1 for Otevrit.
    EXPECT_EQ(u32(first + 28) >> 11, 0u);
    EXPECT_EQ(u32(second + 28) >> 11, 1u);

    // run_menu_file adds ".xmn" to a name without an extension and looks in the working directory.
    std::ofstream(dir.path + "/hlavni.xmn", std::ios::binary) << bytes;
    // The hot key S opens "Soubory", Down and Enter choose "Zavrit".
    host.keys = {'s', kDown, kEnter};
    // The hot key match ignores case, so 's' finds [S].
    EXPECT_EQ(run_menu_file(session, "hlavni"), "zavri");
    EXPECT_EQ(session.part<MenuStack>().open_count(), 0) << "every menu closed again";
    // Reopened, it returns to the items last opened: Enter, Enter gives "Zavrit" again.
    host.keys = {kEnter, kEnter};
    // The menu is held under "hlavni.xmn" and not reread, so the open marks set by the last run
    // decide where each level starts.
    EXPECT_EQ(run_menu_file(session, "hlavni"), "zavri");
    // F2 (a key name) opens "Data"; Esc there goes back, Esc again ends with nothing.
    host.keys = {kF2, kEsc, kEsc};
    // Esc in a sub-menu returns to its parent; only Esc at the top ends with nothing.
    EXPECT_EQ(run_menu_file(session, "hlavni.xmn"), std::nullopt);
    // Walking three levels deep.
    host.keys = {kF2, kDown, kEnter, kEnter};
    // Data opens on Tisk, its first item, since nothing in it was chosen before; Down reaches
    // Podmenu, whose only child Hluboko is taken.
    EXPECT_EQ(run_menu_file(session, "hlavni"), "hluboko");
    // "*" + hot key opens the sub-menu directly.
    host.keys = {kUp, kEnter};
    EXPECT_EQ(run_menu_file(session, "*F2"), "tisk 1") << "Data opens on Podmenu, opened last";

    struct Case { const char* name; int error; };
    // X matches no hot key; K is Konec, which has no sub-menu; "chybi" has no file.
    const Case cases[] = {{"*X", kErrorNoSuchSubmenu}, {"*K", kErrorBadSubmenuRequest}, {"chybi", kErrorMenuFileMissing}};
    for (const auto& c : cases) {
        try {
            host.keys = {kEsc};
            run_menu_file(session, c.name);
            ADD_FAILURE() << c.name;
        } catch (const TarvoError& e) {
            EXPECT_EQ(e.number(), c.error) << c.name;
        }
    }
    // A session that has not loaded a menu cannot open a sub-menu by hot key.
    Session fresh;
    fresh.part<MessageSettings>().working_directory = dir.path;
    try {
        run_menu_file(fresh, "*S");
        ADD_FAILURE() << "no menu held";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), kErrorBadSubmenuRequest);
    }
}

// Each damaged copy must fail with a numbered error whose detail names the file.
TEST(MenuFile, DamagedFilesGiveAClearError) {
    std::string good = format_menu_file(parse_menu_source(kMenuSource));
    // Copy of the good file with a four-byte value written low byte first at `at`.
    auto patched = [&](std::size_t at, unsigned value) {
        std::string b = good;
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return b;
    };
    // Where record k starts (from the first record), by the records' lengths.
    auto record = [&](int k) {
        // Adds up the four-byte lengths at +40 of the records before k, counted from the first
        // record.
        std::size_t at = 0;
        for (int i = 0; i < k; ++i) {
            std::size_t length = 0;
            for (int b = 3; b >= 0; --b) length = length << 8 | static_cast<unsigned char>(good[4 + at + 40 + b]);
            at += length;
        }
        return at;
    };
    // Bad sizes give kErrorMenuFileMissing; a branch link or level that breaks the tree gives
    // kErrorNoSuchSubmenu.
    struct Case { const char* name; std::string bytes; int error; };
    const Case cases[] = {
        {"empty", "", kErrorMenuFileMissing},
        {"length past the end", patched(0, 1'000'000), kErrorMenuFileMissing},
        {"cut short", good.substr(0, good.size() - 5), kErrorMenuFileMissing},
        {"record length past the end", patched(4 + 40, 0x7FFFFFF0), kErrorMenuFileMissing},
        {"record length inside the fixed part", patched(4 + 40, 10), kErrorMenuFileMissing},
        {"text length past the end", patched(4 + 44, 0xFFFF), kErrorMenuFileMissing},
        {"branch link into a record", patched(4 + 32, 7), kErrorNoSuchSubmenu},
        {"branch link back to an earlier item", patched(4 + record(2) + 32, static_cast<unsigned>(record(1))),
         kErrorNoSuchSubmenu},
        {"branch link past its branch", patched(4 + record(1) + 32, static_cast<unsigned>(record(4))),
         kErrorNoSuchSubmenu},
        {"level two deeper", patched(4 + record(1) + 28, 2u << 11), kErrorNoSuchSubmenu},
    };
    for (const auto& c : cases) {
        try {
            parse_menu_file(c.bytes, "hlavni.xmn");
            ADD_FAILURE() << c.name;
        } catch (const TarvoError& e) {
            EXPECT_EQ(e.number(), c.error) << c.name;
            EXPECT_NE(e.detail().find("hlavni.xmn"), std::string::npos) << c.name;
        }
    }
}

TEST(MenuBar, LinesUpToTheDollarWithLevelsHelpAndCommands) {
    // Lines are read through `next` until "$"; the ".;" comment is dropped, leaving four entries.
    std::deque<std::string> lines = {
        "Soubor~Prace se soubory,",
        ".; komentar",
        "  {otevri.bmp}Otevrit~Otevre soubor,\xAC" "otevri a,b\xAC",
        "  Tisk~,tisk",
        "Konec,konec",
        "$",
        "Za koncem,nic",
    };
    auto next = [&]() -> std::optional<std::string> {
        if (lines.empty()) return std::nullopt;
        std::string l = lines.front();
        lines.pop_front();
        return l;
    };
    Session session;
    std::vector<MenuBarEntry> shown;
    session.part<MenuBar>().show = [&](const std::vector<MenuBarEntry>& e) { shown = e; };
    // The last argument picks the entry to preselect by its command: "tisk" marks Tisk.
    build_menu_bar(session, next, "tisk");
    ASSERT_EQ(shown.size(), 4u);
    // Entries hold the level, label, help, the image named between braces and the command, which
    // keeps its comma inside the \xAC bytes.
    EXPECT_EQ(shown[0], (MenuBarEntry{0, "Soubor", "Prace se soubory", "", "", false, 25}));
    EXPECT_EQ(shown[1], (MenuBarEntry{1, "Otevrit", "Otevre soubor", "otevri.bmp", "otevri a,b", false, 26}));
    EXPECT_EQ(shown[2].help, "") << "'~' without a help text: no tooltip";
    EXPECT_TRUE(shown[2].preselected);
    // Commands are looked up by entry number from 1: 4 is Konec, 5 is past the end.
    EXPECT_EQ(menu_bar_command(session, 4), "konec");
    EXPECT_EQ(menu_bar_command(session, 5), std::nullopt);
    // Keys from kMenuBarKeyBase name an entry by number, 2 being Otevrit; other keys give nothing.
    EXPECT_EQ(menu_bar_command_for_key(session, kMenuBarKeyBase + 2), "otevri a,b");
    EXPECT_EQ(menu_bar_command_for_key(session, 13), std::nullopt);
    EXPECT_EQ(lines.size(), 1u) << "reading stops at the '$' line";
    bool removed = false;
    session.part<MenuBar>().remove = [&] { removed = true; };
    remove_menu_bar(session);
    EXPECT_TRUE(removed);
    // After removal no command is held.
    EXPECT_EQ(menu_bar_command(session, 1), std::nullopt);

    // Without hooks the session's host shows the bar, in UTF-8, and removes it.
    ScriptedHost host;
    Session windowed;
    windowed.host = &host;
    // The lines are converted from UTF-8 to the code page as a procedure holds them; the host gets
    // them back in UTF-8.
    std::deque<std::string> more = {"Účty~Přehled účtů,ucty", "  Nový,novy", "$"};
    build_menu_bar(windowed, [&]() -> std::optional<std::string> {
        if (more.empty()) return std::nullopt;
        std::string l = from_utf8(more.front());
        more.pop_front();
        return l;
    }, "");
    ASSERT_TRUE(host.menu_bar_shown);
    EXPECT_EQ(host.menu_bar, (std::vector<HostMenuItem>{{0, "Účty", "Přehled účtů"}, {1, "Nový", ""}}));
    // With the host showing the bar, keys count from kMenuItemKeyBase instead.
    EXPECT_EQ(menu_bar_command_for_key(windowed, kMenuItemKeyBase + 2), "novy");
    remove_menu_bar(windowed);
    EXPECT_FALSE(host.menu_bar_shown);
}

TEST_F(ScreenFixture, PickListsOfValuesFilesAndDrives) {
    host.keys = {kDown, kEnter};
    // Values list in the given order; Down then Enter takes the second.
    EXPECT_EQ(choose_value(session, {"jedna", "dva", "tri"}), "dva");
    host.keys = {kEsc};
    EXPECT_EQ(choose_value(session, {"jedna"}), std::nullopt);

    // Two .rda files and one that the pattern leaves out.
    fs::create_directory(dir.path + "/data");
    std::ofstream(dir.path + "/data/faktury.rda") << "x";
    std::ofstream(dir.path + "/data/zakaznici.rda") << "x";
    std::ofstream(dir.path + "/data/poznamka.txt") << "x";
    // Entries: "../" then the files matching; Down, Down chooses zakaznici.rda.
    host.keys = {kDown, kDown, kEnter};
    // The ".." entry shows as "../" ahead of the files, so Down, Down passes faktury.rda.
    EXPECT_EQ(choose_file(session, dir.path + "/data", "*.rda"), dir.path + "/data/zakaznici.rda");
    // On a drive, keypad plus opens its files: "../", "data/", ... ; plus on data/ goes in.
    host.keys = {436, kDown, 436, kDown, kEnter};
    // With a directory given for C:, plus lists it; plus on data/ goes in, whose list is "../",
    // faktury.rda, zakaznici.rda.
    EXPECT_EQ(choose_drive(session, {"C:"}, {dir.path}), dir.path + "/data/faktury.rda");
    host.keys = {kEnter};
    // Without directories a drive comes back as its name.
    EXPECT_EQ(choose_drive(session, {"C:", "D:"}), "C:");

    PopupMenu popup;
    popup.title = "Soubor";
    popup.items = {"Nacti~nacte soubor", "Uloz"};
    host.keys = {kDown, kEnter};
    // Down then Enter picks Uloz, item 2.
    EXPECT_EQ(popup_menu(session, popup).item, 2);
    host.keys = {333};  // Right: the tool opens its next menu
    // return_keys defaults to true, so Right ends the choice with its key and item 0.
    ChooseResult r = popup_menu(session, popup);
    EXPECT_EQ(r.item, 0);
    EXPECT_EQ(r.key, 333);
    // The popup's window is closed again whether it ended by item or by key.
    EXPECT_EQ(session.part<MenuStack>().open_count(), 0);
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

TEST(MenuCompiler, SourceFileOrCarriedLinesToTheStationsDefaultFile) {
    TempDir dir;
    Session session;
    session.part<MessageSettings>().working_directory = dir.path;
    session.part<MessageSettings>().station = 12;
    std::ofstream(dir.path + "/hlavni.mnu") << kMenuSource;
    // compile_menu reads hlavni.mnu from the working directory and writes the station's default
    // file, men012.xmn for station 12.
    std::string out = compile_menu(session, "hlavni");
    EXPECT_EQ(out, dir.path + "/men012.xmn");
    std::ifstream in(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(parse_menu_file(bytes), parse_menu_source(kMenuSource));

    std::deque<std::string> lines = {"Jedna,1", "Dva,2", "$", "dalsi radek procedury"};
    auto next = [&]() -> std::optional<std::string> {
        if (lines.empty()) return std::nullopt;
        std::string l = lines.front();
        lines.pop_front();
        return l;
    };
    // With "*" the lines come from `next` and the output takes the third argument's name; reading
    // stops after "$".
    out = compile_menu(session, "*", "vlastni", next);
    EXPECT_EQ(out, dir.path + "/vlastni.xmn");
    EXPECT_EQ(lines.size(), 1u);
    try {
        // A source that does not exist raises kErrorMenuFileMissing.
        compile_menu(session, "chybi");
        ADD_FAILURE();
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), kErrorMenuFileMissing);
    }
}

}  // namespace
}  // namespace tarvo
