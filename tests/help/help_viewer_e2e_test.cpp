// The help viewer run by the real program headless on a help file that
// `trhlp` builds in the same run: topics, references and back, paging,
// search, bookmarks, F1 from menus and the command line, the narrow screen.
// A script that ends while the viewer is open leaves it on the screen dump.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "language/compiler/help_compiler.h"
#include "language/compiler/line_source.h"
#include "platform/codepages/code_page.h"
#include "tests/support/compile_text.h"
#include "tests/support/program_run.h"

namespace tarvo::help_e2e {
namespace {

using test_support::has_row;
using test_support::has_row_starting;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

std::string help_source() {
    std::string s =
        "<<< 20\n"
        ">>> 1\n"
        "Obsah nápovědy\n"
        "Adresy {{12}}\n"
        "Faktury {{13}}\n"
        "Chybějící {{19}}\n"
        "Dlouhá kapitola {{14}}\n"
        ">>> 12\n"
        "Adresy zákazníků\n"
        "hledané slovo poprvé\n"
        ">>> 13\n"
        "Seznam faktur\n"
        "hledané slovo podruhé\n"
        ">>> 14\n";
    for (int i = 1; i <= 40; ++i) s += "Řádek " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
    s += ">>> 15\n"
         "Kapitola s mezerami\n"
         "\n"
         "\n"
         "Adresy {{12}}\n"
         "   \n"
         "Faktury {{13}}\n"
         "\n";
    return s;
}

bool shows(const std::vector<std::string>& rows, const std::string& text) {
    for (const auto& r : rows)
        if (r.find(text) != std::string::npos) return true;
    return false;
}

const char* const kShowTopicOne = ".es\ntrhlp napoveda\n.help napoveda,1\n\"po nápovědě\"\n";

struct HelpRun {
    std::string source;
    std::string keys;
    std::vector<std::string> options;
    bool compiled = false;
};

HelpRun help_run(std::string keys, bool compiled = false, std::vector<std::string> options = {},
                 std::string source = kShowTopicOne) {
    return {std::move(source), std::move(keys), std::move(options), compiled};
}

ProgramRun run(const HelpRun& r, Workspace& dir) {
    dir.write_text("napoveda.hlp", help_source());
    if (r.compiled) dir.write_bytes("t.cmp", test_support::compile(r.source));
    else dir.write_text("t.cmd", r.source);
    std::vector<std::string> arguments = r.options;
    arguments.push_back("t");
    return test_support::run_headless(dir, r.keys, arguments);
}

TEST(HelpViewer, TopicsReferencesBackPagingAndSearch) {
    struct Case {
        const char* keys;
        const char* shown;
        const char* hidden;
    };
    const Case cases[] = {
        {"", "Obsah nápovědy", "Adresy zákazníků"},
        {"DO CR", "Adresy zákazníků", "Obsah nápovědy"},            // Enter follows the reference
        {"DO CR #8", "Obsah nápovědy", "Adresy zákazníků"},          // Backspace goes back
        {"DO DO DO CR", "Kapitola v helpu neexistuje", "Adresy zákazníků"},  // a topic without an entry, in the title bar
        {"DO DO DO DO CR", "Řádek 01", "Řádek 24"},                           // the window holds 23 lines
        {"DO DO DO DO CR #337", "Řádek 40", "Řádek 01"},                      // PgDn: not past the end
        {"DO DO DO DO CR #374 #329", "Řádek 17", "Řádek 40"},                 // Ctrl+PgDn, PgUp
        {"DO DO DO DO CR #337 #388", "Řádek 01", "Řádek 40"},                 // Ctrl+PgUp: the first page
        {"#288 \"podruhé\" CR", "Seznam faktur", "Obsah nápovědy"},  // Alt+D: from topic 1
        {"#288 \"HLEDANÉ\" CR", "Adresy zákazníků", "Seznam faktur"},  // letters without regard to case
        {"#288 \"hledané\" CR #294", "Seznam faktur", "Adresy zákazníků"},  // Alt+L: the next one
        {"DO DO CR #281 \"hledané\" CR", "Seznam faktur", "Adresy zákazníků"},  // Alt+P: from this topic
        {"#288 \"nic takového\" CR", "Text nebyl nalezen", "Adresy zákazníků"},
    };
    for (bool compiled : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.keys) + (compiled ? " compiled" : " text"));
            Workspace dir;
            ProgramRun r = run(help_run(c.keys, compiled), dir);
            EXPECT_EQ(r.exit_code, 3) << r.err;  // the script ended in the viewer
            EXPECT_NE(r.err.find("help viewer"), std::string::npos) << r.err;
            EXPECT_TRUE(shows(r.rows, c.shown)) << joined(r.rows);
            EXPECT_FALSE(shows(r.rows, c.hidden)) << joined(r.rows);
        }
    }
}

TEST(HelpViewer, TheLineCursorPassesOverBlankLines) {
    // Enter follows the reference of the line the cursor rests on.
    struct Case {
        const char* keys;
        const char* shown;
        const char* hidden;
    };
    const Case cases[] = {
        {"DO CR", "Adresy zákazníků", "Kapitola s mezerami"},
        {"DO DO CR", "Seznam faktur", "Kapitola s mezerami"},
        {"DO DO DO CR", "Seznam faktur", "Kapitola s mezerami"},  // only blank lines below: the cursor stays
        {"DO DO NA CR", "Adresy zákazníků", "Kapitola s mezerami"},
        {"DO NA NA CR", "Kapitola s mezerami", "Adresy zákazníků"},  // the first line has no reference
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Workspace dir;
        ProgramRun r = run(help_run(c.keys, false, {}, ".es\ntrhlp napoveda\n.help napoveda,15\n"), dir);
        EXPECT_EQ(r.exit_code, 3) << r.err;
        EXPECT_TRUE(shows(r.rows, c.shown)) << joined(r.rows);
        EXPECT_FALSE(shows(r.rows, c.hidden)) << joined(r.rows);
    }
}

TEST(HelpViewer, EndingKeysReturnToTheProcedure) {
    for (const char* keys : {"ESC", "#3", "#11", "#8", "DO CR #8 #8"}) {
        SCOPED_TRACE(keys);
        Workspace dir;
        ProgramRun r = run(help_run(std::string(keys) + " \"bye\" CR"), dir);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(has_row(r.rows, "po nápovědě")) << joined(r.rows);
        EXPECT_FALSE(shows(r.rows, "Obsah nápovědy")) << joined(r.rows);
    }
}

TEST(HelpViewer, BookmarkReopensItsPageAndTheLastPlaceComesBack) {
    // A bookmark set on the last page of topic 14 in the first viewer; the
    // second viewer opens it from the "PAMĚŤ" list.
    {
        Workspace dir;
        HelpRun r;
        r.source = ".es\ntrhlp napoveda\n.help napoveda,1\n.help napoveda,1\n";
        r.keys = "DO DO DO DO CR #337 #306 \"konec kapitoly\" CR ESC #288 DO CR";
        ProgramRun result = run(r, dir);
        EXPECT_TRUE(shows(result.rows, "Řádek 40")) << joined(result.rows);
        EXPECT_FALSE(shows(result.rows, "Řádek 01")) << joined(result.rows);
        EXPECT_NE(dir.read("his000.his").find("konec kapitoly"), std::string::npos);
    }
    {
        // Topic -1: the last help at its last place.
        Workspace dir;
        HelpRun r;
        r.source = ".es\ntrhlp napoveda\n.help napoveda,1\n.help napoveda,-1\n";
        r.keys = "DO CR ESC";
        ProgramRun result = run(r, dir);
        EXPECT_TRUE(shows(result.rows, "Adresy zákazníků")) << joined(result.rows);
    }
}

TEST(HelpViewer, NarrowScreenMissingFileAndCompiledHtmlHelp) {
    {
        // A configured screen of 40 columns: the 62 of the help do not fit.
        const std::string init = "/\nV" + std::string(35, ' ') + "+  025   040\n";
        Workspace dir;
        dir.write_bytes("init5w", init);
        ProgramRun r = run(help_run(""), dir);
        EXPECT_EQ(r.exit_code, 3);
        EXPECT_NE(r.err.find("Nápovědu nelze zobrazit kvůli šířce"), std::string::npos) << r.err;
        Workspace again;
        again.write_bytes("init5w", init);
        ProgramRun on = run(help_run("CR \"bye\" CR"), again);
        EXPECT_TRUE(has_row(on.rows, "po nápovědě")) << joined(on.rows);
    }
    {
        Workspace dir;
        ProgramRun r = run(help_run("\"bye\" CR", false, {}, ".es\n.help chybi,1\n\"dal\"\n"), dir);
        EXPECT_TRUE(has_row_starting(r.rows, "Chyba číslo 152")) << joined(r.rows);
        EXPECT_FALSE(has_row(r.rows, "dal")) << joined(r.rows);
    }
    {
        // Without a window no outside viewer starts; the procedure goes on.
        Workspace dir;
        dir.write_bytes("navod.chm", "ITSF");
        ProgramRun r = run(help_run("\"bye\" CR", false, {}, ".es\n.help navod.chm,5\n\"dal\"\n"), dir);
        EXPECT_TRUE(shows(r.rows, "Prohlížeč nápovědy CHM není k dispozici")) << joined(r.rows);
        EXPECT_TRUE(has_row(r.rows, "dal")) << joined(r.rows);
    }
}

TEST(HelpViewer, F1FromMenusTheMenuBarAndTheCommandLine) {
    struct Case {
        const char* source;
        const char* keys;
        const char* shown;
    };
    const Case cases[] = {
        // A menu's items have the topics from the one given: item 2 is topic 13.
        {".help napoveda,0\n.bigmen(1,2,4,\"Menu\",12) a\nAdresy\nFaktury\n$\n", "DO F1", "Seznam faktur"},
        // The menu bar: the topic of the screen the procedure set.
        {".help napoveda,0\n.help =12\n.winmenu\nSoubor\n  Konec, konec\n$\n.waitwinmenu v\n", "F1", "Adresy zákazníků"},
        // A pick list: the application's help at the topic of the screen (the
        // list's window and what it opened close as the script ends in it).
        {".help napoveda,0\n.help =13\n.askms(a,b) x\n", "F1", nullptr},
        // The grid: the help of the screen, as from the procedure's menus.
        {".help napoveda,0\n.help =12\n_openw m (CISLO(dd:6)) z.rda\n_null m\nm.CISLO = 1\n_write m 0\n_close m\n"
         "%grd\nz.rda\n%\n",
         "F1", "Adresy zákazníků"},
    };
    for (bool compiled : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.source) + (compiled ? " compiled" : " text"));
            Workspace dir;
            ProgramRun r = run(help_run(c.keys, compiled, {}, std::string(".es\ntrhlp napoveda\n") + c.source), dir);
            EXPECT_NE(r.err.find("help viewer"), std::string::npos) << r.err;
            if (c.shown) {
                EXPECT_TRUE(shows(r.rows, c.shown)) << joined(r.rows);
            }
        }
    }
    // At the command line F1 opens the language's help "dok590.xhl" at the
    // topic of the statement before the cursor (group x 100 + code + 600), the
    // word with "(" too; 549 for a word it does not know.
    const std::pair<const char*, const char*> words[] = {
        {"", "Nápověda k příkazům"},
        {"\".delay 100\" ZA VP VP VP VP VP VP", "Příkaz delay čeká"},
        {"\".bigmen\"", "Příkaz bigmen ukáže nabídku"},
        {"\"xyzzy\"", "Nápověda k příkazům"},
    };
    for (const auto& [typed, shown] : words) {
        SCOPED_TRACE(typed);
        Workspace dir;
        dir.write_text("dok590.hlp",
                       "<<< 900\n>>> 549\nNápověda k příkazům\n>>> 734\nPříkaz delay čeká\n"
                       ">>> 805\nPříkaz bigmen ukáže nabídku\n");
        ProgramRun r = test_support::run_headless(dir, std::string("\"trhlp dok590\" CR ") + typed + " F1", {});
        EXPECT_TRUE(shows(r.rows, shown)) << joined(r.rows);
    }
}

TEST(HelpViewer, NohlpSwitchesF1Off) {
    const std::pair<const char*, const char*> cases[] = {
        {".help napoveda,0\n.nohlp\n.bigmen(1,2,4,\"Menu\",12) a\nAdresy\nFaktury\n$\n", "DO F1"},
        {".nohlp\n", "\"trhlp dok590\" CR F1"},  // at the command line
    };
    for (const auto& [source, keys] : cases) {
        SCOPED_TRACE(source);
        Workspace dir;
        dir.write_text("dok590.hlp", "<<< 600\n>>> 549\nNápověda k příkazům\n");
        ProgramRun r = run(help_run(keys, false, {},
                                    std::string(".es\ntrhlp napoveda\n") + source),
                           dir);
        EXPECT_EQ(r.err.find("help viewer"), std::string::npos) << r.err;
        EXPECT_FALSE(shows(r.rows, "Seznam faktur")) << joined(r.rows);
        EXPECT_FALSE(shows(r.rows, "Nápověda k příkazům")) << joined(r.rows);
    }
}

// Damaged help files: the viewer shows what can be read or says the topic
// is not there, and the procedure goes on; no crash, no hang.
TEST(HelpViewer, DamagedHelpFilesNeverEndTheRun) {
    auto lines = compiled::text_source(from_utf8(help_source()));
    const std::string good = compiled::compile_help(*lines, {}).bytes;
    ASSERT_FALSE(good.empty());
    auto with = [&](std::size_t at, std::uint32_t v) {
        std::string b = good;
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return b;
    };
    std::uint32_t entry1 = 0;
    for (int i = 3; i >= 0; --i) entry1 = entry1 << 8 | static_cast<unsigned char>(good[4 + static_cast<std::size_t>(i)]);
    const std::pair<const char*, std::string> cases[] = {
        {"cut in half", good.substr(0, good.size() / 2)},
        {"index larger than the file", with(0, 0x7FFFFFFF)},
        {"topic 1 past the end", with(4, 0xFFFFFC05)},
        {"topic 1 to the end of the text", with(4, (entry1 & ~0x3FFu) | 1023u)},
        {"references to everywhere", with(4 * 12, 0xFFFFFFFF)},
        {"only the count", good.substr(0, 4)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        Workspace dir;
        dir.write_bytes("napoveda.xhl", bytes);
        dir.write_text("t.cmd", ".es\n.help napoveda,1\n\"po nápovědě\"\n");
        ProgramRun r = test_support::run_headless(dir, "DO CR #337 #374 CR #288 \"slovo\" CR #294 ESC \"bye\" CR", {"t"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(has_row(r.rows, "po nápovědě")) << joined(r.rows);
    }
}

TEST(HelpViewer, DemoApplicationShowsItsHelpOnF1) {
    // The sample application builds its help from napoveda.hlp at the start;
    // F1 on its menu bar opens topic 1, whose references lead to the screens.
    Workspace dir;
    for (const char* name : {"login.cmd", "davka.cmd", "init5w", "napoveda.cmd", "napoveda.hlp"})
        std::filesystem::copy_file(std::string(TARVO_SOURCE_DIR) + "/demo/" + name, dir.file(name));
    // Down four times to "Dávka" (line 7): the cursor passes over the blank lines 2 and 5.
    ProgramRun r = test_support::run_headless(dir, "F1 DO DO DO DO CR", {});
    EXPECT_NE(r.err.find("help viewer"), std::string::npos) << r.err;
    EXPECT_TRUE(dir.exists("napoveda.xhl"));
    EXPECT_TRUE(shows(r.rows, "Dávka > Spustit dávku vytvoří ukázková data:")) << joined(r.rows);
}

}  // namespace
}  // namespace tarvo::help_e2e
