// `chm`, `htm` and `nak` run by the real program on a marked-up document:
// the pages and the project files read back by Python's HTML parser (every
// link, contents and index entry and alias must land on a page and anchor),
// xmllint and, where it is installed, an HTML Help compiler; the text with
// its table of contents; refusals with their numbers; links planted under
// the fixed names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "tests/support/file_bytes.h"
#include "tests/support/program_run.h"

namespace tarvo {
namespace {

using test_support::Workspace;

// Every successful run of this manual reports three pages, because `.np` starts a third page after
// the two `.h1` chapters. The `.tp 20` and `.tp 30` lines number the heading that follows them, so
// Adresy is expected at `0001.htm#00020` and Sklad at `0002.htm#00030`.
const char* kManual =
    ".ti Příručka faktur\n"
    ".au Tým účtárny\n"
    ".. the first chapter\n"
    ".h1 Úvod\n"
    ".ix faktura\n"
    "Faktury se píší\n"
    "na dvou řádcích & <značkách>.\n"
    "\n"
    ".li první bod\n"
    ".li druhý bod\n"
    ".em Pozor\n"
    ".tp 20\n"
    ".h2 Adresy\n"
    ".ta\n"
    "Jméno | Město\n"
    "Novák | Brno\n"
    ".te\n"
    ".pr\n"
    "  a  b\n"
    ".pe\n"
    ".ref 30 Viz sklad\n"
    ".tp 30\n"
    ".h1 Sklad\n"
    ".ix sklad\n"
    "Text skladu {{20}}\n"
    ".np\n"
    "Poslední stránka.\n";

// Every successful `chm` run is compared with this file byte for byte, CRLF line ends included.
// The same bytes are expected for the manual, a one-paragraph document and a document that is
// mended after errors, so the project file does not vary with the document's content.
const std::string kProjectFile =
    "[OPTIONS]\r\nCompatibility=1.1 or later\r\nCompiled file=D.chm\r\nContents file=d.hhc\r\nIndex file=d.hhk\r\n"
    "Default topic=d.htm\r\nDisplay compile progress=No\r\nFull-text search=Yes\r\nLanguage=0x405\r\n[FILES]\r\n"
    "d.htm\r\n[ALIAS]\r\nIDH_TOPTOP99999=d.htm\r\n";

// Every `d.hhc` must begin with this head. A document without headings adds only the closing
// `</ul>` and the body and HTML end tags to it.
const std::string kContentsHead =
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">\r\n<HTML><HEAD>\r\n<meta name=\"GENERATOR\" "
    "content=\"Microsoft&reg; HTML Help Workshop 4.1\">\r\n<!-- Sitemap 1.0 -->\r\n</HEAD><BODY>\r\n<ul>\r\n";

struct Shell {
    // Stays -1 when `popen` fails, so a command that never started cannot pass a check against 0.
    int status = -1;
    std::string out;
};

// Appends `2>&1` so the command's errors land in `out` together with its normal output. The output
// is read to end of file before `pclose`, and the raw `pclose` status is what callers compare with
// 0.
Shell shell(const std::string& command) {
    Shell r;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    r.status = ::pclose(p);
    return r;
}

// A set, so duplicate lines collapse and their order is lost. The later count of 18 therefore
// counts distinct facts only.
std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.insert(l);
    return out;
}

// Runs procedure t (UTF-8 text) headless; the screen in UTF-8.
std::string run(const Workspace& dir, const std::string& procedure) {
    dir.write_text("t.cmd", procedure);
    // After the procedure ends, the keys "bye" and CR close the program, whose exit code must then
    // be 0.
    test_support::ProgramRun r = test_support::run_headless(dir, "\"bye\" CR", {"t"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return test_support::joined(r.rows);
}

// The pages are written in Windows-1250, so every expected UTF-8 literal is converted from the
// internal page into that code page before it is searched for.
std::string in_1250(const std::string& utf8) { return convert_text(from_utf8(utf8), internal_page(), kPageWin1250); }

// `lstat` examines the link itself rather than its target, so even a link whose target is gone
// still counts as a link.
bool is_link(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(HelpProject, PagesAndProjectFilesHoldEveryReference) {
    Workspace dir;
    dir.write_text("prirucka.txt", kManual);
    std::filesystem::create_directory(dir.file("vystup"));
    // The answers come in the order the command asks for them: the switch `ob.`, then the document
    // and the output folder on one line, and `%` ends the answers.
    std::string screen = run(dir, "%chm\nob.\nprirucka.txt vystup\n%\n");
    EXPECT_NE(screen.find("prirucka: stránek 3"), std::string::npos) << screen;

    // `TARVO_SOURCE_DIR` is pasted into the command by string-literal concatenation. The checker
    // prints one line per fact, and each fact is looked up exactly in the set below.
    Shell check = shell("/usr/bin/python3 " TARVO_SOURCE_DIR "/tests/helpdocs/check_help_project.py " + dir.file("vystup"));
    ASSERT_EQ(check.status, 0) << check.out;
    std::set<std::string> facts = lines_of(check.out);
    // The contents anchors come from `.tp` numbers and from the first heading's 00001. The index
    // entries sit at anchors 00002 and 00003, and each of those also appears as a topic alias.
    for (const char* fact : {
             "page d.htm Příručka faktur", "page 0001.htm Úvod", "page 0002.htm Sklad", "page 0003.htm Příručka faktur",
             "link d.htm 0001.htm#00001 Úvod", "link d.htm 0002.htm#00030 Sklad", "link d.htm 0003.htm Příručka faktur 3",
             "d.hhc 0001.htm#00001 Úvod", "d.hhc 0001.htm#00020 Adresy", "d.hhc 0002.htm#00030 Sklad",
             "d.hhk 0001.htm#00002 faktura", "d.hhk 0002.htm#00003 sklad",
             "topic 00002 0001.htm#00002", "topic 00020 0001.htm#00020", "topic 00030 0002.htm#00030",
             "topic 00003 0002.htm#00003",
             "link 0001.htm 0002.htm#00030 Viz sklad", "link 0002.htm 0001.htm#00020 Text skladu"})
        EXPECT_TRUE(facts.count(fact)) << fact << "\n" << check.out;
    // There are 18 listed facts, so this check also proves the checker printed no fact beyond
    // them.
    EXPECT_EQ(facts.size(), 18u) << check.out;

    const std::string v = dir.file("vystup/");
    EXPECT_EQ(test_support::slurp(v + "d.hhp"), kProjectFile);
    // The second level nests inside the first.
    const std::string contents = test_support::slurp(v + "d.hhc");
    // `rfind` starting at position 0 can only match at the very beginning, so this is a prefix
    // test.
    EXPECT_EQ(contents.rfind(kContentsHead, 0), 0u);
    // The second-level entry Adresy is wrapped in its own `<ul>`…`</ul>`, which opens directly
    // after the first-level entry's `</li>`.
    EXPECT_NE(contents.find("</object></li>\r\n<ul>\r\n<li> <object type=\"text/sitemap\">\r\n<param name=\"Name\" "
                            "value=\"Adresy\">\r\n<param name=\"Local\" value=\"0001.htm#00020\">\r\n</object></li>\r\n</ul>\r\n"),
              std::string::npos)
        << contents;
    EXPECT_NE(test_support::slurp(v + "d.hhk").find("<meta name=\"AUTHOR\" content=\"" + in_1250("Tým účtárny") + "\">\r\n"),
              std::string::npos);
    const std::string page1 = test_support::slurp(v + "0001.htm");
    // On page 1, an `.h1` heading becomes an `<h2>` with its anchor, and `&` and angle brackets
    // are escaped. Leading and doubled spaces in `.pr` text become `&nbsp;`, and the first table
    // row uses `TH` cells.
    for (const std::string& part :
         {std::string("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">\r\n<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" "
                      "Content=\"text/html; charset=Windows-1250\">\r\n"),
          in_1250("<h2>\r\n<a name=\"00001\"></a>Úvod\r\n</h2>\r\n"),
          in_1250("na dvou řádcích &amp; &lt;značkách&gt;."), in_1250("<B><U>Pozor</U></B><br>\r\n"),
          std::string("<TABLE BORDER BGCOLOR=\"ivory\">\r\n<TR BGCOLOR=\"deepskyblue\">\r\n"),
          in_1250("<TH ALIGN=LEFT>Jméno</TH>"), std::string("&nbsp;&nbsp;a&nbsp;&nbsp;b<br>\r\n"),
          std::string("<a href=\"0002.htm#00030\">Viz sklad</a><BR>\r\n")})
        EXPECT_NE(page1.find(part), std::string::npos) << part;
    // The last nine bytes must be exactly `</BODY>` followed by CRLF.
    EXPECT_EQ(page1.substr(page1.size() - 9), "</BODY>\r\n");
    // Every page is HTML another parser reads without complaint.
    for (const char* page : {"d.htm", "0001.htm", "0002.htm", "0003.htm"}) {
        // A non-zero status from xmllint fails the page, and its messages are shown with the page
        // name.
        Shell lint = shell("xmllint --html --noout --encode UTF-8 " + v + page);
        EXPECT_EQ(lint.status, 0) << page << ": " << lint.out;
    }
}

TEST(HelpProject, ChmcmdCompilesTheProjectWhereInstalled) {
    // The test is skipped rather than failed when no executable chmcmd exists at that path.
    if (::access("/usr/bin/chmcmd", X_OK) != 0) GTEST_SKIP() << "no chmcmd";
    Workspace dir;
    dir.write_text("prirucka.txt", kManual);
    std::filesystem::create_directory(dir.file("vystup"));
    run(dir, "%chm\nob.\nprirucka.txt vystup\n%\n");
    // chmcmd runs inside the output folder because `d.hhp` names its files relative to it.
    Shell built = shell("cd " + dir.file("vystup") + " && /usr/bin/chmcmd d.hhp");
    ASSERT_EQ(built.status, 0) << built.out;
    // A zero status alone is not accepted; the output must also lack the text "Can't find".
    EXPECT_EQ(built.out.find("Can't find"), std::string::npos) << built.out;
    std::string chm = test_support::slurp(dir.file("vystup/D.chm"));
    ASSERT_GT(chm.size(), 100u) << built.out;
    // A CHM file begins with the signature "ITSF".
    EXPECT_EQ(chm.substr(0, 4), "ITSF");
}

TEST(HelpProject, DocumentWithoutHeadingsHasAnEmptyContents) {
    Workspace dir;
    dir.write_text("prosty.txt", "Jen odstavec textu.\n");
    // No output folder is given, so every file lands in the workspace itself.
    run(dir, "%chm\nprosty.txt\n%\n");
    EXPECT_EQ(dir.read("d.hhc"), kContentsHead + "</ul>\r\n</BODY></HTML>\r\n");
    EXPECT_EQ(dir.read("d.hhp"), kProjectFile);
    // Without topic numbers, `dopl.txt` holds only the `[MAP]` part, and `d.h` is empty.
    EXPECT_EQ(dir.read("dopl.txt"), "\r\n[MAP]\r\n#define IDH_TOPTOP99999 99999\r\n#include d.h\r\n");
    EXPECT_EQ(dir.read("d.h"), "");
    EXPECT_TRUE(dir.exists("0001.htm"));
}

TEST(HelpProject, HelpSourceTopicsKeepTheirNumbers) {
    Workspace dir;
    // The `>>> 1` and `>>> 2` lines set topic numbers, and the `{{2}}` in topic 1 must become a
    // link to `0002.htm#00002`.
    dir.write_text("napoveda.hlp",
                   "<<< 10\n>>> 1\nHlavní obrazovka\n \nPřihlášení {{2}}\n>>> 2\nPřihlášení\n \nJméno a heslo.\n");
    run(dir, "%chm\nnapoveda.hlp\n%\n");
    // Each topic number is padded to five digits, both in its `X` name and in its value.
    EXPECT_EQ(dir.read("d.h"), "#define X00001 00001\r\n#define X00002 00002\r\n");
    EXPECT_EQ(dir.read("dopl.txt"),
              "X00001=0001.htm#00001\r\nX00002=0002.htm#00002\r\n\r\n[MAP]\r\n#define IDH_TOPTOP99999 99999\r\n#include d.h\r\n");
    EXPECT_NE(dir.read("0001.htm").find("<a href=\"0002.htm#00002\">" + in_1250("Přihlášení") + "</a><BR>\r\n"),
              std::string::npos);
}

TEST(HelpProject, HtmWritesThePagesAlone) {
    Workspace dir;
    dir.write_text("prirucka.txt", kManual);
    run(dir, "%htm\nprirucka.txt\n%\n");
    // Only the three page files are expected, with no project, contents, index or map files.
    EXPECT_EQ(dir.list("0"), (std::vector<std::string>{"0001.htm", "0002.htm", "0003.htm"}));
    EXPECT_TRUE(dir.exists("d.htm"));
    for (const char* name : {"d.hhp", "d.hhc", "d.hhk", "d.h", "dopl.txt"}) EXPECT_FALSE(dir.exists(name)) << name;
    // With `tp` the pages from the one asked for (step 81); the start page always.
    Workspace from_two;
    from_two.write_text("prirucka.txt", kManual);
    // The answers are the switch `tp.`, the document and then the page number 2, so page 1 is not
    // written.
    run(from_two, "%htm\ntp.\nprirucka.txt\n2\n%\n");
    EXPECT_EQ(from_two.list("0"), (std::vector<std::string>{"0002.htm", "0003.htm"}));
    EXPECT_TRUE(from_two.exists("d.htm"));
}

TEST(HelpProject, NakWritesTheTextFromTheFirstPageAsManyTimesAsAsked) {
    Workspace dir;
    dir.write_text("prirucka.txt", kManual);
    // Besides the document, `nak` asks two more questions here, and the answer to both is 2.
    std::string screen = run(dir, "%nak\nprirucka.txt\n2\n2\n%\n");
    EXPECT_NE(screen.find("prirucka: stránek 3"), std::string::npos) << screen;
    const std::string text = to_utf8(dir.read("prirucka.lst"));
    // With these answers the text holds exactly four form feeds.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 4);
    EXPECT_EQ(text.find("- 1 -"), std::string::npos);
    EXPECT_NE(text.find("Sklad\r\n=====\r\n"), std::string::npos) << text;
    // A `.ref` line becomes an arrow line that carries the page number of its target.
    EXPECT_NE(text.find("  -> Text skladu (str. 1)\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Poslední stránka.\r\n"), std::string::npos);
    std::istringstream contents(to_utf8(dir.read("obsah.txt")));
    std::vector<std::string> lines;
    // `getline` splits on LF only, so each line keeps its CR, which is why the expected strings
    // end in `\r`.
    for (std::string l; std::getline(contents, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Příručka faktur\r");
    // A contents line is the heading, a dotted fill and its page number. The second level is
    // indented two spaces.
    EXPECT_TRUE(lines[3].starts_with("Úvod ....") && lines[3].ends_with(" 1\r")) << lines[3];
    EXPECT_TRUE(lines[4].starts_with("  Adresy ....") && lines[4].ends_with(" 1\r")) << lines[4];
    EXPECT_TRUE(lines[5].starts_with("Sklad ....") && lines[5].ends_with(" 2\r")) << lines[5];
}

TEST(HelpProject, FixedNamesNeverFollowAPlantedLink) {
    Workspace dir;
    dir.write_text("prirucka.txt", kManual);
    std::filesystem::create_directory(dir.file("vystup"));
    dir.write_bytes("obet.txt", "puvodni");
    // Each fixed output name is planted in the output folder as a link to `obet.txt`. Both `chm`
    // and `nak` then run against that folder.
    for (const char* name : {"d.hhp", "d.hhc", "obsah.txt", "0001.htm", "chyby.txt"})
        ASSERT_EQ(::symlink(dir.file("obet.txt").c_str(), dir.file(std::string("vystup/") + name).c_str()), 0);
    run(dir, "%chm\nprirucka.txt vystup\n%\n%nak\nprirucka.txt vystup\n%\n");
    // The link target keeps its bytes, and every planted name ends up as a file of its own rather
    // than a link.
    EXPECT_EQ(dir.read("obet.txt"), "puvodni");
    for (const char* name : {"d.hhp", "d.hhc", "obsah.txt", "0001.htm", "chyby.txt"})
        EXPECT_FALSE(is_link(dir.file(std::string("vystup/") + name))) << name;
    EXPECT_EQ(dir.read("vystup/d.hhp"), kProjectFile);
}

TEST(HelpProject, RefusalsHaveTheirNumbersAndWriteNothing) {
    struct Case {
        const char* name;
        const char* document;
        const char* answers;
        // A non-zero value is the number `$filerr` must show. Zero means the procedure must reach
        // "hotovo".
        int error;  // 0: ends quietly
        bool error_file;  // the markup errors listed in "chyby.txt"
    } cases[] = {
        {"missing document", nullptr, "chybi.txt\n", 44, false},
        {"missing folder", "Text.\n", "doc.txt nikde\n", 44, false},
        {"bad topic", ".tp abc\n.h1 A\n", "doc.txt\n", 57, true},
        {"topic twice", ".tp 5\n.h1 A\n.tp 5\n.h1 B\n", "doc.txt\n", 57, true},
        {"reference to no topic", "Viz {{7}}\n", "doc.txt\n", 57, true},
        {"table never ended", ".ta\na | b\n", "doc.txt\n", 57, true},
        {"repeat count zero", "Text.\n", "po.\ndoc.txt\n0\n", 57, false},
        {"unknown switch", "Text.\n", "zz.\ndoc.txt\n", 78, false},
        {"empty answer", "Text.\n", "\n", 0, false},
    };
    // Each case gets a fresh workspace. A null document leaves `doc.txt` absent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace dir;
        if (c.document) dir.write_text("doc.txt", c.document);
        // `.onerr chyba` sends a failure to the `.chyba` label, which prints the error number.
        // Without a failure, the procedure prints "hotovo" and leaves at `.exit` before reaching
        // the label.
        std::string screen = run(dir, std::string(".es\n.onerr chyba\n%chm\n") + c.answers +
                                          "%\n\"hotovo\"\n.exit\n.chyba:\n\"chyba '$filerr'\"\n");
        const std::string expected = c.error ? "chyba " + std::to_string(c.error) : std::string("hotovo");
        EXPECT_NE(screen.find(expected), std::string::npos) << screen;
        // None of the project outputs may exist, not even in the cases that end quietly.
        for (const char* name : {"d.hhp", "d.htm", "d.hhc", "dopl.txt"}) EXPECT_FALSE(dir.exists(name)) << name;
        // Only markup errors create `chyby.txt`. A missing file, a zero count or an unknown switch
        // do not create it.
        EXPECT_EQ(dir.exists("chyby.txt"), c.error_file);
    }
}

TEST(HelpProject, AtTheCommandLineAMissingDocumentIsAskedForAgain) {
    Workspace dir;
    dir.write_text("doc.txt", "Text.\n");
    // At the command line, the first answer names a missing file, and the program asks again
    // before `doc.txt` is given.
    test_support::ProgramRun r =
        test_support::run_headless(dir, "\"chm\" CR \"chybi.txt\" CR \"doc.txt\" CR \"bye\" CR", {});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(test_support::has_row(r.rows, "chybi.txt: soubor nelze otevřít")) << test_support::joined(r.rows);
    EXPECT_TRUE(test_support::has_row(r.rows, "Text v souboru? doc.txt")) << test_support::joined(r.rows);
    EXPECT_EQ(dir.read("d.hhp"), kProjectFile);
    // An empty answer gives up without writing anything.
    Workspace other;
    // Here the second answer is an empty line.
    r = test_support::run_headless(other, "\"chm\" CR \"chybi.txt\" CR CR \"bye\" CR", {});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(other.exists("d.hhp"));
    EXPECT_FALSE(other.exists("d.htm"));
}

TEST(HelpProject, MarkupErrorsAllGoToTheErrorFile) {
    Workspace dir;
    dir.write_text("doc.txt", ".h1 A\n.tp 0\nViz {{8}}\n.ta\n");
    std::string screen = run(dir, ".onerr chyba\n%chm\ndoc.txt\n%\n.exit\n.chyba:\n.es\n\"chyba '$filerr'\"\n");
    EXPECT_NE(screen.find("chyba 57"), std::string::npos) << screen;
    EXPECT_EQ(to_utf8(dir.read("chyby.txt")),
              "řádek 2: chybné číslo tématu 0\r\nřádek 4: .ta bez .te\r\nřádek 3: odkaz na téma 8, které dokument nemá\r\n");
    EXPECT_FALSE(dir.exists("d.hhp"));
    // Mended, the document goes through and the error file is emptied.
    dir.write_text("doc.txt", ".h1 A\nText.\n");
    run(dir, "%chm\ndoc.txt\n%\n");
    // The mended run leaves `chyby.txt` present but empty.
    EXPECT_EQ(dir.read("chyby.txt"), "");
    EXPECT_TRUE(dir.exists("d.hhp"));
}

}  // namespace
}  // namespace tarvo
