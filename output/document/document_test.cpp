// The document formatter's reading of the markup, its pages and anchors, and
// the text back end's filling and page breaking.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "output/document/document.h"
#include "output/document/html_pages.h"
#include "output/document/text_pages.h"
#include "platform/codepages/code_page.h"

namespace tarvo::doc {
namespace {

TEST(DocumentMarkup, BlocksPagesAndAnchors) {
    Document d = parse_document(
        ".ti Titul\nodstavec jedna\na dva\n\n.ix klic\n.h1 Prvni\n.li a\n.li b\n.np\n.tp 7\nkotva\n"
        ".h1 Druhy\n.ref 7 zpet\n");
    std::vector<std::pair<BlockKind, int>> got;
    for (const Block& b : d.blocks) got.push_back({b.kind, b.page});
    std::vector<std::pair<BlockKind, int>> want = {
        {BlockKind::paragraph, 1}, {BlockKind::index, 2}, {BlockKind::heading, 2}, {BlockKind::item, 2},
        {BlockKind::item, 2},      {BlockKind::page_break, 3}, {BlockKind::anchor, 3}, {BlockKind::paragraph, 3},
        {BlockKind::heading, 4},   {BlockKind::reference, 4}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(d.title, "Titul");
    EXPECT_EQ(d.blocks[0].lines, (std::vector<std::string>{"odstavec jedna", "a dva"}));
    // The index keyword went with the heading after it to its page; free
    // numbers go to places without a topic, around the topic given.
    EXPECT_EQ(d.blocks[1].anchor, 1);
    EXPECT_EQ(d.blocks[2].anchor, 2);
    EXPECT_EQ(d.blocks[6].anchor, 7);
    EXPECT_EQ(d.blocks[8].anchor, 3);
    EXPECT_EQ(d.pages, 4);
    EXPECT_EQ(find_topic(d, 7).page, 3);
    EXPECT_EQ(project_topics(d).size(), 2u);  // the keyword and topic 7
}

TEST(DocumentMarkup, ErrorsNameTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"a\n.tp 0\n.h1 x\n", "řádek 2: chybné číslo tématu 0"},
        {".tp 100000\n", "řádek 1: chybné číslo tématu 100000"},
        {".tp 4\n.h1 a\n.tp 4\n.h1 b\n", "řádek 3: téma 4 je zadáno dvakrát"},
        {"x\n\nsee {{9}}\n", "řádek 3: odkaz na téma 9, které dokument nemá"},
        {"\n.pr\nkept\n", "řádek 2: .pr bez .pe"},
        {".te\n", "řádek 1: .te bez začátku"},
        {".h2\n", "řádek 1: nadpis bez textu"},
    };
    for (const Case& c : cases) {
        try {
            parse_document(c.text);
            ADD_FAILURE() << c.text;
        } catch (const TarvoError& e) {
            EXPECT_EQ(e.number(), kErrorMarkup);
            EXPECT_EQ(to_utf8(e.detail()), c.error);
        }
    }
    // All of them at once, the document read past them.
    std::vector<std::string> errors;
    Document d = parse_document(".tp x\n.h1 A\n.te\nText {{5}}\n", errors);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(to_utf8(errors[2]), "řádek 4: odkaz na téma 5, které dokument nemá");
    EXPECT_EQ(d.blocks.front().text, "A");
}

TEST(DocumentText, FillsLinesAndBreaksLongPages) {
    std::string text = ".h1 Nadpis\n";
    for (int i = 0; i < 40; ++i) text += "slovo" + std::to_string(i) + " ";
    text += "\n\n.pr\n";
    for (int i = 0; i < 12; ++i) text += "radek " + std::to_string(i) + "\n";
    text += ".pe\n.h2 Dalsi\n";
    TextDocument t = text_pages(parse_document(text), "x", TextLayout{30, 12});
    ASSERT_GE(t.pages.size(), 3u);
    for (const std::string& page : t.pages) {
        std::size_t lines = 0, at = 0;
        for (std::size_t e; (e = page.find("\r\n", at)) != std::string::npos; at = e + 2) {
            EXPECT_LE(e - at, 30u) << page;
            ++lines;
        }
        EXPECT_LE(lines, 12u) << page;
        EXPECT_EQ(page.back(), '\f');
    }
    // The contents gives each heading's page.
    EXPECT_NE(t.contents.find("Nadpis "), std::string::npos);
    EXPECT_NE(t.contents.find(" " + std::to_string(t.pages.size()) + "\r\n"), std::string::npos) << t.contents;
}

// Lines made of markup pieces in any order: every document is read, laid out
// and written by both back ends, or refused with the markup error.
TEST(DocumentMarkup, AnyMixOfMarkupIsWrittenOrRefused) {
    const std::vector<std::string> pieces = {".h1 A", ".h2 B", ".h3 C", ".tp 3", ".tp 4", ".ix k", ".li i", ".em e",
                                             ".ta", "x | y", ".te", ".pr", "  kept", ".pe", ".ref 3 r", "see {{4}}",
                                             ".np", "", "text", ">>> 5", "<<< 9", "{{", ".. c", "\x01\x1f\x02"};
    std::mt19937 random(12345);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int lines = static_cast<int>(random() % 30);
        for (int i = 0; i < lines; ++i) text += pieces[random() % pieces.size()] + "\n";
        try {
            Document d = parse_document(text);
            std::vector<HtmlFile> pages = html_pages(d, "t");
            ASSERT_EQ(pages.size(), static_cast<std::size_t>(d.pages) + 1) << text;
            TextDocument t = text_pages(d, "t", TextLayout{20, 6});
            ASSERT_FALSE(t.pages.empty()) << text;
        } catch (const TarvoError& e) {
            ASSERT_EQ(e.number(), kErrorMarkup) << text;
        }
    }
}

}  // namespace
}  // namespace tarvo::doc
