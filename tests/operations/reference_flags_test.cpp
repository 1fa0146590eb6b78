// Relation references as operations read them from procedures, run by the
// real program: flags written directly after the definition name (`name+
// file`, `name? file`) count as those written at the end, and the markup
// lists of `opt` name the relation by its name, never the whole reference,
// in documents xmllint accepts.
#include <gtest/gtest.h>

#include "tests/operations/program_fixture.h"

namespace tarvo::ops_e2e {
namespace {

using Rows = std::vector<ProgramDir::Row>;

// xmllint's verdict on a file of the directory: its exit code and what it said.
test_support::Outcome xmllint(const ProgramDir& dir, const std::string& name, bool html = false) {
    std::vector<std::string> args = {"--noout"};
    if (html) args.push_back("--html");
    args.push_back(dir.file(name));
    test_support::Running lint(dir.file(""), args, {}, "/usr/bin/xmllint");
    lint.close_input();
    return lint.finish(30);
}

TEST(ReferenceFlags, AppendAfterTheNameAddsToTheTarget) {
    for (bool compiled : {false, true}) {
        SCOPED_TRACE(compiled ? ".cmp" : ".cmd");
        ProgramDir dir;
        dir.relation("t.rda", {{"IVAN", 1}, {"CHATA", 20}});
        dir.relation("dst.rda", {{"STARY", 5}});
        // The definition is the source's data file; the target named after a blank.
        auto run = dir.run("%zuz\nt.rda\nt.rda+ dst.rda\n\n\n%\nbye\n", compiled);
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_EQ(dir.rows("dst.rda"), (Rows{{"STARY", 5}, {"IVAN", 1}, {"CHATA", 20}})) << run.screen;
        // The flag at the end of the answer, as before.
        auto again = dir.run("%zuz\nt.rda\ndst.rda+\n\n\n%\nbye\n", compiled);
        EXPECT_EQ(dir.rows("dst.rda").size(), 5u) << again.screen;
    }
}

TEST(ReferenceFlags, SyntaxCheckAfterTheNameRunsNoBlock) {
    for (bool compiled : {false, true}) {
        SCOPED_TRACE(compiled ? ".cmp" : ".cmd");
        ProgramDir dir;
        dir.relation("t.rda", {{"IVAN", 1}, {"CHATA", 20}});
        auto run = dir.run("%ari\nt.rda? t.rda\nN = N + 100\n%\n%ari\nt.rda?\nN = N + 100\n%\nbye\n", compiled);
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_EQ(dir.rows("t.rda"), (Rows{{"IVAN", 1}, {"CHATA", 20}})) << run.screen;
        // Without the flag the block runs.
        dir.run("%ari\nt.rda t.rda\nN = N + 100\n%\nbye\n", compiled);
        EXPECT_EQ(dir.rows("t.rda"), (Rows{{"IVAN", 101}, {"CHATA", 120}}));
    }
}

// The relation typed with its data file: `zbozi zbozi.rda`; with an alias the
// alias names it. Column titles with blanks, diacritics and a leading digit
// become valid element names.
TEST(TableMarkup, XmlAndHtmlNameTheRelationAndAreWellFormed) {
    struct Case {
        const char* reference;
        const char* element;
    };
    const Case cases[] = {{"zbozi zbozi.rda", "zbozi"}, {"zbozi[sklad] zbozi.rda", "sklad"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        ProgramDir dir;
        dir.relation("zbozi.rdf", {});
        dir.relation("zbozi.rda", {{"a<b&c", 3}, {"Čaj", 12}});
        const std::string fields = std::string(c.reference) + "\n\n\nNAZEV N\nPočet kusů\n1. sloupec\n\n\n\n%\n";
        auto run = dir.run("%opt\nxm:4. out.xml\n40\n" + fields + "%opt\nht. out.htm\n40\n" + fields + "bye\n");
        EXPECT_EQ(run.exit_code, 0) << run.screen;

        const std::string xml = to_utf8(dir.read("out.xml"), 5);
        const std::string element = c.element;
        EXPECT_NE(xml.find("<" + element + ">\r\n<Počet_kusů dt:dt=\"char\">a&lt;b&amp;c</Počet_kusů>\r\n<_1._sloupec"),
                  std::string::npos)
            << xml;
        EXPECT_NE(xml.find(">12</_1._sloupec>\r\n</" + element + ">"), std::string::npos) << xml;
        test_support::Outcome lint = xmllint(dir, "out.xml");
        EXPECT_EQ(lint.exit_code, 0) << lint.err << xml;

        const std::string html = to_utf8(dir.read("out.htm"), 5);
        EXPECT_NE(html.find("<TITLE>Údaje z relace: " + element + "</TITLE>"), std::string::npos) << html;
        EXPECT_NE(html.find("<h1>" + element + "</h1>"), std::string::npos) << html;
        EXPECT_EQ(html.find("zbozi.rda"), std::string::npos) << html;
        test_support::Outcome html_lint = xmllint(dir, "out.htm", true);
        EXPECT_EQ(html_lint.exit_code, 0) << html_lint.err << html;
    }
}

}  // namespace
}  // namespace tarvo::ops_e2e
