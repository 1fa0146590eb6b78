// Listings: the text file listing page by page, the table with column
// headings and totals, and the table report with its blocks. Each is run
// through the command dispatcher with answers as a procedure gives them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/operations/command_runner.h"
#include "relations/structure/inline_definition.h"
#include "tests/support/temp_dir.h"

namespace tarvo::ops {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

// Lines with page breaks shown as "<FF>", in UTF-8.
class PagesOutput final : public print::PrintOutput {
public:
    void line(std::string_view text) override { lines.push_back(to_utf8(std::string(text))); }
    void page_break() override { lines.push_back("<FF>"); }
    std::vector<std::string> lines;
};

struct Listing {
    TempDir dir;
    rel::RelationContext ctx;
    PagesOutput out;

    // Runs command `number` with UTF-8 answers; the answers shown are kept.
    std::vector<StepText> run(int number, std::vector<std::string> answers) {
        for (auto& a : answers) a = from_utf8(a);
        ListAnswers src(answers);
        CommandEnvironment env;
        env.relations = &ctx;
        env.output = &out;
        run_command(number, src, env);
        return src.shown;
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
    std::string read(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Sales: SKUPINA, NAZEV, KS (whole), CENA (2 decimals), in the order given.
    void sales(std::vector<std::tuple<std::string, std::string, int, int>> rows) {
        rel::RelationStructure s =
            rel::parse_inline_definition("SKUPINA(re:4), NAZEV(re:8), KS(dd:4), CENA(dd:7:2))", rel::DefinitionOptions{});
        auto f = rel::RelationFile::create(dir / "prodej.rda", s, ctx);
        std::vector<std::uint8_t> rec(s.record_bytes);
        for (auto& [g, n, ks, cena] : rows) {
            std::fill(rec.begin(), rec.end(), 0);
            rel::set_text(s.fields[0], rec.data(), from_utf8(g));
            rel::set_text(s.fields[1], rec.data(), from_utf8(n));
            rel::set_number(s.fields[2], rec.data(), ks);
            rel::set_number(s.fields[3], rec.data(), cena);
            f->append(rec.data());
        }
        f->close();
    }
};

const std::regex kStamp(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d)");

std::string unstamped(std::string s) { return std::regex_replace(s, kStamp, "DATUM"); }

TEST(SourceListing, PagesCarryTheHeadingAndTheSwitchesShapeThem) {
    struct Case {
        const char* switches;
        std::vector<std::string> expected;  // {NAME} stands for the file's path
    };
    const std::vector<Case> cases = {
        {"fo:4.",
         {"{NAME}  DATUM  Strana 1", "", "alfa", "beta", "<FF>", "{NAME}  DATUM  Strana 2", "", "gama    x"}},
        {"li,fo:4.",
         {"{NAME}  DATUM  Strana 1", "", "    1  alfa", "    2  beta", "<FF>", "{NAME}  DATUM  Strana 2", "",
          "    3  gama    x"}},
        {"fo:4,pg:2,ok:2.", {"  {NAME}  DATUM  Strana 2", "", "  gama    x"}},
        {"fo:4:3.", {"{NA", "", "alf", "bet", "<FF>", "{NA", "", "gam"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches);
        Listing l;
        l.write("zdroj.txt", "alfa\r\nbeta\r\ngama\tx\r\n");
        const std::string name = l.dir / "zdroj.txt";
        l.run(12, {c.switches, name});
        std::vector<std::string> expected;
        for (std::string e : c.expected) {
            std::size_t at = e.find("{NAME}");
            if (at != std::string::npos) e.replace(at, 6, name);
            // A heading cut to three characters keeps only the start of the name.
            if (e.find("{NA") != std::string::npos) e = name.substr(0, 3);
            expected.push_back(e);
        }
        std::vector<std::string> got;
        for (const std::string& g : l.out.lines) got.push_back(unstamped(g));
        // The heading fills the width (80): collapse the run of blanks for the comparison.
        for (std::string& g : got) g = std::regex_replace(g, std::regex(" {2,}DATUM"), "  DATUM");
        EXPECT_EQ(got, expected);
    }
}

TEST(SourceListing, ListFileAfterTheSwitchesGetsThePagesAndAMissingSourceIsError44) {
    Listing l;
    l.write("zdroj.txt", "a\nb\nc\n");
    l.run(12, {"fo:3. " + (l.dir / "vypis.lst"), l.dir / "zdroj.txt"});
    EXPECT_TRUE(l.out.lines.empty());
    std::string file = unstamped(l.read("vypis.lst"));
    EXPECT_EQ(std::count(file.begin(), file.end(), '\f'), 2);
    EXPECT_NE(file.find("Strana 3\r\n\r\nc\r\n"), std::string::npos) << file;
    try {
        l.run(12, {l.dir / "neni.txt"});
        FAIL() << "no error";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), 44);
    }
}

// Width, relation, block, subtotal keys, field lists with their headings, heading, selection.
TEST(TableListing, ColumnsHeadingsSubtotalsAndTotals) {
    Listing l;
    l.sales({{"A", "jablko", 3, 1250}, {"A", "hruška", 2, 800}, {"B", "švestka", 10, 100}, {"C", "nic", 0, 0}});
    const std::string rel = l.dir / "prodej.rda";
    std::vector<StepText> shown = l.run(13, {"40", rel, "CENA = CENA * KS", "SKUPINA", "SKUPINA, NAZEV", "Sk", "Zboží",
                                             "KS+ CENA:9+", "Kusů", "Celkem Kč", "en", "Prodej", "KS > 0"});
    EXPECT_EQ(l.out.lines, (std::vector<std::string>{
                               "Prodej",
                               "",
                               "Sk   Zboží      Kusů Celkem Kč",
                               "---- -------- ------ ---------",
                               "A    jablko        3     37.50",
                               "A    hruška        2     16.00",
                               "Součet             5     53.50",
                               "",
                               "B    švestka      10     10.00",
                               "Součet            10     10.00",
                               "",
                               "---- -------- ------ ---------",
                               "Celkem            15     63.50",
                           }));
    // Every step announced in order, the column heading after each field.
    std::vector<std::string> questions;
    for (const StepText& s : shown) questions.push_back(to_utf8(s.question));
    EXPECT_EQ(questions.front(), "Maximální šířka výpisu bez okraje? ");
    EXPECT_EQ(std::count(questions.begin(), questions.end(), ""), 4);  // step 120 has no question
    EXPECT_EQ(questions.back(), "Co? ");
}

TEST(TableListing, WidthOutOfRangeAsksAgainAndEmptyCasesSayWhy) {
    Listing l;
    l.sales({{"A", "jablko", 3, 1250}});
    const std::string rel = l.dir / "prodej.rda";
    l.run(13, {"fo:5:12. " + (l.dir / "t.lst"), "300", "12", rel, "", "", "NAZEV,KS", "", "", "", "", "KS > 5"});
    // Nothing selected: the screen says so and no list file is left behind.
    EXPECT_FALSE(fs::exists(l.dir / "t.lst"));
    EXPECT_EQ(l.out.lines, (std::vector<std::string>{"Požadovaná sestava (protokol) je prázdná"}));
    Listing empty;
    empty.sales({});
    empty.run(13, {"40", empty.dir / "prodej.rda", "", "", "NAZEV", "", "", "", ""});
    EXPECT_EQ(empty.out.lines, (std::vector<std::string>{"Prázdná relace"}));
}

// The switch line the grid writes for its print request; codes of neither table are 78.
TEST(TableListing, GridPrintSwitchesAreTakenAndUnknownCodesRefused) {
    Listing l;
    l.sales({{"A", "jablko", 3, 1250}});
    const std::string rel = l.dir / "prodej.rda";
    l.run(13, {"mp:0,fo:058:120,la:2,tt:0:00,et:0,lp,id,ok:0,tf,vm:0,sp. " + (l.dir / "grd.lst"), "40", rel, "", "",
               "NAZEV", "", "", "Tisk", ""});
    EXPECT_TRUE(l.out.lines.empty());
    EXPECT_NE(l.read("grd.lst").find("jablko"), std::string::npos) << l.read("grd.lst");
    try {
        l.run(13, {"zz.", "40", rel});
        FAIL() << "no error";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), 78);
    }
}

// The table the grid describes (`tf`): relation, column line, "En", the
// headings cut to their columns, title, selection; with `et:1` only the
// records the caller marked, with `id` in the order of the caller's index.
TEST(TableListing, TheDescribedTableOfTheGridWithItsMarksAndOrder) {
    Listing l;
    l.sales({{"A", "jablko", 3, 1250}, {"A", "hruška", 1, 800}, {"B", "švestka", 5, 300}, {"B", "meruňka", 7, 900}});
    std::vector<std::string> answers = {"fo:000:013,tt:0:00,et:1,lp,id,ok:0,tf,vm:0. " + (l.dir / "grd.lst"),
                                        l.dir / "prodej.rda", "NAZEV:008 KS:004+ ", "En", "Název zboží", "Kusy",
                                        "Prodej", "KS > 1 ;"};
    for (auto& a : answers) a = from_utf8(a);
    ListAnswers src(answers);
    CommandEnvironment env;
    env.relations = &l.ctx;
    env.output = &l.out;
    env.marked = [](std::uint32_t n) { return n != 1; };  // jablko is not marked
    env.order = std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{4, 3, 2, 1});
    run_command(13, src, env);
    EXPECT_EQ(to_utf8(l.read("grd.lst")), "Prodej\r\n\r\nNázev zb Kusy\r\n-------- ----\r\nmeruňka     7\r\n"
                                          "švestka     5\r\n-------- ----\r\nCelkem     12\r\n");
}

// `ht`: the table as an HTML page in code page 1250, escaped, with the sum row;
// the relation is named by its name, not the path it was typed with.
TEST(TableListing, HtmlPageWithEscapesEmptyCellsAndTheSumRow) {
    Listing l;
    l.sales({{"A", "a<b&\"c", 3, 0}, {"A", "", 2, 0}});
    const std::string rel = l.dir / "prodej.rda";
    l.run(13, {"ht:20. " + (l.dir / "t.htm"), "40", rel, "", "", "NAZEV KS+", "", "", "", "", ""});
    const std::string expected = std::string("<HTML>\r\n<HEAD>\r\n") +
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1250\">\r\n" +
        "<TITLE>\xDA" "daje z relace: prodej</TITLE>\r\n</HEAD>\r\n<STYLE></STYLE>\r\n<BODY>\r\n<BlockQuote>\r\n" +
        "<h2>prodej</h2>\r\n<TABLE BORDER BGCOLOR=\"ivory\">\r\n<TR BGCOLOR=\"deepskyblue\">\r\n" +
        "<TH style=\"width: 0064\" ALIGN=LEFT>NAZEV</TH>\r\n<TH style=\"width: 0048\" ALIGN=RIGHT>KS</TH>\r\n</TR>\r\n" +
        "<TR>\r\n<TD ALIGN=LEFT>a&lt;b&amp;&quot;c</TD>\r\n<TD ALIGN=RIGHT>3</TD>\r\n</TR>\r\n" +
        "<TR>\r\n<TD ALIGN=LEFT>&nbsp;</TD>\r\n<TD ALIGN=RIGHT>2</TD>\r\n</TR>\r\n" +
        "<TR BGCOLOR=\"aqua\">\r\n<TH ALIGN=RIGHT>&nbsp</TH>\r\n<TH ALIGN=RIGHT>5</TH>\r\n</TR>\r\n" +
        "</TABLE>\r\n</BODY>\r\n</HTML>\r\n";
    EXPECT_EQ(l.read("t.htm"), expected);
    // Two groups of the subtotal key: a table each, then the totals, apart by <br><br>.
    Listing g;
    g.sales({{"A", "x", 1, 0}, {"B", "y", 2, 0}});
    g.run(13, {"ht. " + (g.dir / "g.htm"), "40", g.dir / "prodej.rda", "", "SKUPINA", "NAZEV KS+", "", "", "", "", ""});
    std::string page = g.read("g.htm");
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("<TR BGCOLOR=\"aqua\">"), 3u) << page;
    EXPECT_EQ(count("</TABLE>\r\n<br><br>\r\n<TABLE BORDER BGCOLOR=\"ivory\">"), 2u) << page;
    EXPECT_NE(page.find("<h1>"), std::string::npos);
}

// `xm:5`: a data island with data types; element names from the relation and the column headings.
TEST(TableListing, XmlDocumentWithDataIslandAndTypes) {
    Listing l;
    l.sales({{"A", "a<b", 3, 0}, {"B", "", 2, 0}});
    l.run(13, {"xm:5. " + (l.dir / "t.xml"), "40", l.dir / "prodej.rda", "", "", "NAZEV KS", "", "Kusy", "", "", ""});
    EXPECT_EQ(l.read("t.xml"), "<xml id=\"prodej\">\r\n<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n"
                               "<root xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">\r\n"
                               "<prodej>\r\n<NAZEV dt:dt=\"char\">a&lt;b</NAZEV>\r\n<Kusy>3</Kusy>\r\n</prodej>\r\n"
                               "<prodej>\r\n<NAZEV dt:dt=\"char\"></NAZEV>\r\n<Kusy>2</Kusy>\r\n</prodej>\r\n"
                               "</root>\r\n</xml>\r\n");
}

}  // namespace
}  // namespace tarvo::ops

namespace tarvo::ops {
namespace {

// Steps 97-116: pages of eight lines with the title, the date line and the
// page heading block; a line block per record; sums per group and in total;
// a count block over auxiliary variables; no usage prompts.
TEST(ReportListing, PagesGroupsBlocksAndTotals) {
    Listing l;
    l.sales({{"A", "jablko", 3, 1250}, {"A", "hruška", 2, 800}, {"B", "švestka", 10, 100}, {"C", "nic", 0, 0}});
    std::vector<StepText> shown =
        l.run(17, {l.dir / "prodej.rda", "8", "Přehled prodeje", "0", "40", "", "12.2026", "Podle skupin", "", "1", "1",
                   "", "KS", "SKUPINA", "", "KS > 0", "qa += 1", "", ".pr(\"Skupina\" SKUPINA)", ".pr(NAZEV KS qa)"});
    EXPECT_EQ(l.out.lines, (std::vector<std::string>{
                               "Přehled prodeje                 Strana 1",
                               "Podle skupin                     12.2026",
                               "Skupina A",
                               "",
                               "jablko        3 1",
                               "hruška        2 2",
                               "Součet A  KS: 5",
                               "švestka      10 3",
                               "<FF>",
                               "Přehled prodeje                 Strana 2",
                               "Podle skupin                     12.2026",
                               "Skupina B",
                               "",
                               "Součet B  KS: 10",
                               "Celkem  KS: 15",
                           }));
    ASSERT_EQ(shown.size(), 20u);
    for (const StepText& s : shown) EXPECT_TRUE(s.usage.empty()) << to_utf8(s.question);
}

// A line block in its block form spans several answer lines up to `.epr`.
TEST(ReportListing, LineBlockOverSeveralAnswerLines) {
    Listing l;
    l.sales({{"A", "jablko", 3, 1250}, {"B", "švestka", 10, 100}});
    l.run(17, {l.dir / "prodej.rda", "0", "", "", "30", "", "1.2027", "", "", "", "", "", "", "", "", "", "", "", "",
               ".bpr", ".se(KS > 5)", ".pr(\"velke\" NAZEV)", ".pr(\"vse\" NAZEV)", ".epr"});
    EXPECT_EQ(l.out.lines, (std::vector<std::string>{"                      Strana 1", "                        1.2027", "",
                                                      "vse jablko", "velke švestka", "vse švestka"}));
}

TEST(ReportListing, OnlySumsCopiesAndKeyCountMismatch) {
    Listing l;
    l.sales({{"A", "jablko", 3, 1250}, {"B", "švestka", 10, 100}});
    const std::string rel = l.dir / "prodej.rda";
    // Width 20 cuts the sum lines; margin 2; two copies.
    l.run(17, {rel, "0", "T", "2", "20", "", "1.2027", "", "n", "1", "", "2", "CENA", "SKUPINA", "", "", "", "", "", ""});
    const std::vector<std::string> copy = {"  T           Strana 1", "                1.2027", "", "  Součet A  CENA: 12.5",
                                           "  Součet B  CENA: 1.00", "  Celkem  CENA: 13.50"};
    std::vector<std::string> two = copy;
    two.push_back("<FF>");
    two.insert(two.end(), copy.begin(), copy.end());
    EXPECT_EQ(l.out.lines, two);
    try {
        l.run(17, {rel, "", "", "", "", "", "", "", "", "2", "", "", "", "SKUPINA", "", "", "", "", "", ""});
        FAIL() << "no error";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), 107);
    }
}

}  // namespace
}  // namespace tarvo::ops
