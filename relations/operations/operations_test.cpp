/*
 * Runs the command operations end to end through run_command with scripted answers. A Fixture
 * makes small relations in a temporary directory under a fixed clock, and reads them back as
 * (NAZEV, number) rows with record checking on. The tests cover command and switch lookup,
 * prompting, sort, restriction, union, aggregation, join, in-place arithmetic, listings, the
 * calculator and view export. Refusals are compared by error number through error_of.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/record_stream.h"
#include "relations/files/relation_file.h"
#include "relations/operations/command_runner.h"
#include "relations/operations/command_table.h"
#include "relations/operations/relational_ops.h"
#include "relations/operations/sort_relation.h"
#include "relations/operations/switch_list.h"
#include "relations/structure/inline_definition.h"
#include "tests/support/temp_dir.h"

namespace tarvo::ops {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

// Returns the number of a thrown TarvoError, or -1 when f returns normally. Exceptions of any
// other type pass through.
int error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const TarvoError& e) {
        return e.number();
    }
    return -1;
}

using Row = std::pair<std::string, std::int64_t>;  // NAZEV, N

// Holds one temporary directory, a relation context and the collected print output shared by every
// run in a test.
struct Fixture {
    TempDir dir;
    rel::RelationContext ctx;
    print::CollectedOutput out;
    // A fixed clock makes anything stamped with the current time repeatable.
    Fixture() { ctx.now = [] { return rel::DateTime{2024, 5, 6, 7, 8, 9, 1}; }; }

    // Each record is zero-filled before its two values are set. fields[0] gets the text and
    // fields[1] the number, so any definition used here must start with a text field followed by a
    // number field.
    void make(const std::string& name, const std::vector<Row>& rows, const char* def = "NAZEV(re:8), N(dd:6))") {
        rel::RelationStructure s = rel::parse_inline_definition(def, rel::DefinitionOptions{});
        auto f = rel::RelationFile::create(dir / name, s, ctx);
        std::vector<std::uint8_t> rec(s.record_bytes);
        for (const Row& r : rows) {
            std::fill(rec.begin(), rec.end(), 0);
            rel::set_text(s.fields[0], rec.data(), from_utf8(r.first));
            rel::set_number(s.fields[1], rec.data(), r.second);
            f->append(rec.data());
        }
        f->close();
    }
    std::vector<Row> rows(const std::string& name, const char* number_field = "N") {
        // Opening through a copy keeps anything the open changes in the context out of the
        // fixture's own ctx.
        rel::RelationContext strict = ctx;
        // Record checking is on unless a test turns it off: a bad check word throws 339.
        auto f = rel::RelationFile::open(dir / name, strict);
        std::vector<Row> out;
        std::vector<std::uint8_t> rec(f->record_length());
        for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
            f->read(n, rec.data());
            const rel::FieldDescriptor* t = f->structure().find("NAZEV");
            // A structure without NAZEV reads as empty text, and trailing blanks are cut so rows
            // compare against unpadded names.
            std::string text = t ? to_utf8(rel::get_text(*t, rec.data())) : "";
            while (!text.empty() && text.back() == ' ') text.pop_back();
            // A number field without a value reads as -1.
            out.push_back({text, rel::get_number(*f->structure().find(number_field), rec.data()).value_or(-1)});
        }
        return out;
    }
    bool run(int number, std::vector<std::string> answers, ListAnswers** shown = nullptr) {
        // Answers are written in UTF-8 in the tests and converted with from_utf8 before the
        // command sees them.
        for (auto& a : answers) a = from_utf8(a);
        // The previous answer list is deleted only on the next call. A pointer handed out through
        // shown therefore stays valid after run returns, until the next run.
        static ListAnswers* last = nullptr;
        auto* src = new ListAnswers(std::move(answers));
        delete last;
        last = src;
        if (shown) *shown = src;
        CommandEnvironment env;
        env.relations = &ctx;
        env.output = &out;
        // work is the work area in bytes; a test may lower it to force a sort into more runs.
        env.work_bytes = work;
        return run_command(number, *src, env);
    }
    std::size_t work = std::size_t{1} << 20;
};

TEST(Commands, NamesNumbersAndUnknownNumbers) {
    const std::vector<std::pair<const char*, int>> cases = {
        {"akk", 0}, {"%ARI", 1}, {"tri", 18}, {"%tri", 18}, {"zuz", 24}, {"roz", 32},
        {"vss", 22}, {"vst", 22}, {"pro", 28}, {"eds", 43}, {"xls", 44}};
    // Several names share one number, and a leading '%' is accepted ("tri" and "%tri" both give
    // 18).
    for (auto [name, number] : cases) {
        SCOPED_TRACE(name);
        auto c = find_command(name);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->number, number);
    }
    EXPECT_FALSE(find_command("abc"));
    // "tr" is not found.
    EXPECT_FALSE(find_command("tr"));
    // 43 has a name ("eds") but is refused by number with 68, like numbers outside the table.
    for (int bad : {43, 45, 99, -1}) EXPECT_EQ(error_of([&] { command_by_number(bad); }), 68) << bad;
    EXPECT_EQ(command_by_number(16).name, "sum");
    EXPECT_EQ(command_number_of_code(19), 18);  // statement code of %tri
}

TEST(Switches, CodesValuesSlotsAndRefusals) {
    // The second argument is the table of switch codes that a list is checked against.
    const std::string_view sum = "11223344csdfq6po99pvvmciovoboz";
    // A list ends with '.', and codes are separated by ','. A code may carry a value after ':', so
    // "po:12:3" gives "12:3". An unknown code gives 78.
    SwitchSlots s = read_switch_list("cs,po:12:3.", sum);
    EXPECT_TRUE(s.has("cs", sum));
    EXPECT_EQ(s.value("po", sum).value_or("?"), "12:3");
    EXPECT_FALSE(s.has("df", sum));
    EXPECT_EQ(error_of([&] { read_switch_list("xx.", sum); }), 78);
    // "%%" keeps a slot but is no code.
    EXPECT_EQ(error_of([&] { read_switch_list("%%.", "%%dc"); }), 78);
    // Only text ending in '.' looks like a switch list, so "cs,po" without it and "a.b" do not.
    for (auto [text, is] : std::vector<std::pair<const char*, bool>>{
             {"cs,po.", true}, {"po:5.", true}, {"KLIENT", false}, {"a.b", false}, {"cs,po", false}})
        EXPECT_EQ(looks_like_switch_list(text), is) << text;
}

TEST(Steps, PromptsEmptyFirstAnswerAndTooFewAnswers) {
    Fixture fx;
    fx.make("t.rda", {{"B", 1}, {"A", 2}});
    ListAnswers* shown = nullptr;
    // An empty first answer ends the command without effect.
    EXPECT_FALSE(fx.run(18, {""}, &shown));
    EXPECT_EQ(fx.rows("t.rda"), (std::vector<Row>{{"B", 1}, {"A", 2}}));
    ASSERT_EQ(shown->shown.size(), 1u);
    EXPECT_EQ(to_utf8(shown->shown[0].question), "Relace? ");
    EXPECT_EQ(to_utf8(shown->shown[0].usage), "<úplná specifikace relace>");
    // Answers that run out: "Málo parametrů".
    try {
        fx.run(18, {fx.dir / "t.rda"});
        ADD_FAILURE();
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), 0);
        EXPECT_EQ(to_utf8(e.detail()), "Málo parametrů");
    }
    // Both answers present: the sort runs, and the second prompt is recorded with its question and
    // usage.
    EXPECT_TRUE(fx.run(18, {fx.dir / "t.rda", "NAZEV"}, &shown));
    ASSERT_EQ(shown->shown.size(), 2u);
    EXPECT_EQ(to_utf8(shown->shown[1].question), "Třídit dle? ");
    EXPECT_EQ(to_utf8(shown->shown[1].usage), "<seznam třídících klíčů>");
    // Commands without an operation here.
    EXPECT_EQ(error_of([&] { fx.run(43, {}); }), 68);
}

TEST(Sort, CollationOrderStableKeepsTimesAndLeavesNoTemporaryFile) {
    Fixture fx;
    // Names include accented letters and CH, so the collation order is tested, not byte order.
    // Duplicates HORA and CHATA check stability.
    fx.make("t.rda", {{"IVAN", 1}, {"CHATA", 2}, {"HORA", 3}, {"CESTA", 4}, {"HORA", 5}, {"ČERT", 6}, {"DŮM", 7}, {"CHATA", 8}});
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    // The modification time is set to a fixed past value so the test can see that sorting keeps
    // it.
    ASSERT_EQ(::utimensat(AT_FDCWD, (fx.dir / "t.rda").c_str(), old, 0), 0);
    EXPECT_TRUE(fx.run(18, {fx.dir / "t.rda", "NAZEV"}));
    // CH sorts after H and Č right after C. Equal keys keep their input order (HORA 3 before HORA
    // 5, CHATA 2 before CHATA 8).
    EXPECT_EQ(fx.rows("t.rda"), (std::vector<Row>{{"CESTA", 4}, {"ČERT", 6}, {"DŮM", 7}, {"HORA", 3}, {"HORA", 5},
                                                  {"CHATA", 2}, {"CHATA", 8}, {"IVAN", 1}}));
    struct stat st {};
    ASSERT_EQ(::stat((fx.dir / "t.rda").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    // Only t.rda remains in the directory, so no temporary file is left behind.
    EXPECT_EQ(fx.dir.names(), std::vector<std::string>{"t.rda"});
    auto f = rel::RelationFile::open(fx.dir / "t.rda", fx.ctx);
    // After the sort the header marks all 8 records as sorted.
    EXPECT_EQ(f->header().sorted_count, 8u);
    ASSERT_FALSE(fx.out.lines.empty());
    EXPECT_EQ(to_utf8(fx.out.lines.back()).find(" byl setříděn!") != std::string::npos, true);
}

TEST(Sort, ManyRunsMatchAStableSortDescendingAndAlreadySorted) {
    Fixture fx;
    std::mt19937 rng(7);
    std::vector<Row> rows;
    // 20000 rows drawn from 20 one-letter names with random numbers. The seeded generator makes
    // every run the same.
    for (int i = 0; i < 20000; ++i) rows.push_back({std::string(1, static_cast<char>('A' + rng() % 20)), static_cast<std::int64_t>(rng() % 100000)});
    fx.make("t.rda", rows);
    fx.work = 64 * 1024;  // many runs, one merge
    // "NAZEV-,N" sorts NAZEV descending and then N ascending, matching the comparator below.
    SortResult r = sort_relation(fx.dir / "t.rda", "NAZEV-,N", fx.ctx, fx.work);
    // More than four runs shows that the 64 KiB work area really split the input.
    EXPECT_GT(r.runs, 4u);
    std::vector<Row> expect = rows;
    std::stable_sort(expect.begin(), expect.end(), [](const Row& a, const Row& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    EXPECT_EQ(fx.rows("t.rda"), expect);
    EXPECT_EQ(fx.dir.names(), std::vector<std::string>{"t.rda"});
    // Sorting again rewrites nothing: the same inode stays.
    struct stat before {}, after {};
    ::stat((fx.dir / "t.rda").c_str(), &before);
    // A second sort of sorted data reports already_sorted, and the unchanged inode shows the file
    // was not replaced.
    EXPECT_TRUE(sort_relation(fx.dir / "t.rda", "NAZEV-,N", fx.ctx, fx.work).already_sorted);
    ::stat((fx.dir / "t.rda").c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
    // A missing relation gives 45, and a 10-byte work area gives 32.
    EXPECT_EQ(error_of([&] { sort_relation(fx.dir / "none.rda", "N", fx.ctx); }), 45);
    EXPECT_EQ(error_of([&] { sort_relation(fx.dir / "t.rda", "N", fx.ctx, 10); }), 32);
}

TEST(Restrict, SelectionProjectionBlockAppendAndSameFileRefused) {
    Fixture fx;
    fx.make("src.rda", {{"A", 1}, {"B", 20}, {"C", 30}, {"D", 4}});
    // The target is an inline definition followed by a path. Its fields come in another order and
    // NAZEV is narrower, so fields are carried over by name.
    std::string target = "(N(dd:6), NAZEV(re:4)) " + (fx.dir / "dst.rda");
    // Answers are the source, the target, the selection and the operation on the target. N>10
    // keeps B and C, whose N doubles from 20 to 40 and 30 to 60.
    EXPECT_TRUE(fx.run(24, {fx.dir / "src.rda", target, "N>10", "N = N * 2"}));
    EXPECT_EQ(fx.rows("dst.rda"), (std::vector<Row>{{"B", 40}, {"C", 60}}));
    // `+` appends and keeps what is there.
    EXPECT_TRUE(fx.run(24, {fx.dir / "src.rda", target + "+", "N<10", ""}));
    EXPECT_EQ(fx.rows("dst.rda"), (std::vector<Row>{{"B", 40}, {"C", 60}, {"A", 1}, {"D", 4}}));
    // Without `+` the target starts anew.
    EXPECT_TRUE(fx.run(24, {fx.dir / "src.rda", target, "NAZEV==\"D\"", ""}));
    EXPECT_EQ(fx.rows("dst.rda"), (std::vector<Row>{{"D", 4}}));
    // The source as its own target would be truncated before it is read.
    EXPECT_EQ(error_of([&] { fx.run(24, {fx.dir / "src.rda", fx.dir / "src.rda", "", ""}); }), 44);
    // The refused run left the source with all four records.
    EXPECT_EQ(fx.rows("src.rda").size(), 4u);
    // roz: the operation over the source comes before the selection.
    EXPECT_TRUE(fx.run(32, {fx.dir / "src.rda", "N = N + 100", "N>120", fx.dir / "r.rda", ""}));
    EXPECT_EQ(fx.rows("r.rda"), (std::vector<Row>{{"C", 130}}));
}

TEST(Restrict, VirtualSourceJoinsByKeysAndLeavesMissingMatchesEmpty) {
    Fixture fx;
    fx.make("obj.rda", {{"X", 1}, {"Y", 2}, {"Z", 9}, {"W", 1}});
    // The joined relation: customer names by code, not in key order.
    fx.make("kli.rda", {{"Bob", 2}, {"Ann", 1}, {"Cyd", 3}}, "JMENO(re:8), KOD(dd:6))");
    const std::string out = fx.dir / "out.rda";
    // "obj.rda>" makes the source joined. Next come the joined relation, its key KOD, the source
    // field N matched against it and the target. X (N 1) finds Ann, while Z (N 9) finds nothing.
    EXPECT_TRUE(fx.run(24, {fx.dir / "obj.rda>", fx.dir / "kli.rda", "KOD", "N",
                            "(NAZEV(re:8), N(dd:6), JMENO(re:8)) " + out, "", ""}));
    auto f = rel::RelationFile::open(out, fx.ctx);
    std::vector<std::string> got;
    std::vector<std::uint8_t> rec(f->record_length());
    for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
        f->read(n, rec.data());
        std::string name = rel::get_text(*f->structure().find("NAZEV"), rec.data());
        std::string who = rel::get_text(*f->structure().find("JMENO"), rec.data());
        auto trim = [](std::string t) {
            while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
            return t;
        };
        got.push_back(trim(name) + ":" + trim(who));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"X:Ann", "Y:Bob", "Z:", "W:Ann"}));
    // Fields of the joined relation can be selected on.
    EXPECT_TRUE(fx.run(24, {fx.dir / "obj.rda>", fx.dir / "kli.rda", "KOD", "N", out, "JMENO==\"Bob\"", ""}));
    EXPECT_EQ(fx.rows("out.rda"), (std::vector<Row>{{"Y", 2}}));
}

TEST(Union, AppendsEverySourceAndNoSourceChangesNothing) {
    Fixture fx;
    fx.make("a.rda", {{"A", 1}});
    fx.make("b.rda", {{"B", 2}, {"C", 3}});
    fx.make("c.rda", {{"D", 4}});
    const std::string def = "(NAZEV(re:8), N(dd:6))";
    // The first path is the target, and an empty answer ends the list. With no source the target
    // keeps its one record.
    EXPECT_TRUE(fx.run(14, {def, fx.dir / "a.rda", ""}));
    EXPECT_EQ(fx.rows("a.rda"), (std::vector<Row>{{"A", 1}}));
    // The sources b, c and a.rda itself are appended in order, so A appears once more at the end.
    EXPECT_TRUE(fx.run(14, {def, fx.dir / "a.rda", fx.dir / "b.rda", fx.dir / "c.rda", fx.dir / "a.rda", ""}));
    EXPECT_EQ(fx.rows("a.rda"), (std::vector<Row>{{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}, {"A", 1}}));
}

TEST(Aggregate, GroupsCountersSumsAndUnsortedInput) {
    Fixture fx;
    fx.make("s.rda", {{"A", 1}, {"A", 2}, {"B", 5}, {"C", 1}, {"C", 1}, {"C", 1}});
    std::string target = "(NAZEV(re:8), N(dd:8), POCET(dd:6)) " + (fx.dir / "sum.rda");
    // Answers: source, target, group key NAZEV, summed field N, '!', counter field POCET, then
    // empty answers. A sums 1+2=3 and counts 2, and C counts 3.
    EXPECT_TRUE(fx.run(16, {fx.dir / "s.rda", target, "NAZEV", "N", "!", "POCET", "", "", "", ""}));
    EXPECT_EQ(fx.rows("sum.rda"), (std::vector<Row>{{"A", 3}, {"B", 5}, {"C", 3}}));
    EXPECT_EQ(fx.rows("sum.rda", "POCET"), (std::vector<Row>{{"A", 2}, {"B", 1}, {"C", 3}}));
    // Nothing summed, only the counter: one record per group.
    EXPECT_TRUE(fx.run(16, {fx.dir / "s.rda", target, "NAZEV", "!", "!", "POCET", "N>1"}));
    EXPECT_EQ(fx.rows("sum.rda", "POCET"), (std::vector<Row>{{"A", 1}, {"B", 1}}));
    // This answer set is refused with 107.
    EXPECT_EQ(error_of([&] { fx.run(16, {fx.dir / "s.rda", target, "NAZEV", "N", "N,POCET", "!"}); }), 107);
    fx.make("u.rda", {{"B", 1}, {"A", 2}});
    // Input not sorted by the group key is refused with kErrorUnsorted.
    EXPECT_EQ(error_of([&] { fx.run(16, {fx.dir / "u.rda", target, "NAZEV", "N", "!", "!"}); }), kErrorUnsorted);
}

TEST(Join, MatchesProtocolDuplicatesAndUnsortedInput) {
    Fixture fx;
    fx.make("t1.rda", {{"A", 1}, {"B", 2}, {"B", 3}, {"D", 4}});
    fx.make("t2.rda", {{"A", 10}, {"B", 20}, {"B", 21}, {"C", 30}}, "NAZEV(re:8), CENA(dd:6))");
    std::string t3 = "(NAZEV(re:8), N(dd:6), CENA(dd:6)) " + (fx.dir / "t3.rda");
    fx.out.lines.clear();
    // Answers: t1, t2 with its definition, target t3, key NAZEV, an empty answer, the protocol
    // heading "Chyby", two empty answers, the operation and an empty answer. Each t1 B pairs with
    // the first t2 B (CENA 20), giving 22 and 23, and A gives 10+1=11.
    EXPECT_TRUE(fx.run(15, {fx.dir / "t1.rda", "(NAZEV(re:8), CENA(dd:6)) " + (fx.dir / "t2.rda"), t3, "NAZEV", "",
                            "Chyby", "", "", "CENA = CENA + N", ""}));
    EXPECT_EQ(fx.rows("t3.rda"), (std::vector<Row>{{"A", 1}, {"B", 2}, {"B", 3}}));
    EXPECT_EQ(fx.rows("t3.rda", "CENA"), (std::vector<Row>{{"A", 11}, {"B", 22}, {"B", 23}}));
    std::vector<std::string> lines;
    for (auto& l : fx.out.lines) lines.push_back(to_utf8(l));
    // The duplicate B in t2 is reported.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Dvoják! B"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Pozor tisknu chyby"), lines.end());
    // D has no partner in t2 and is listed in the protocol.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "D"), lines.end());
    // The switch vv keeps unmatched records with empty t2 fields.
    EXPECT_TRUE(fx.run(15, {"vv.", fx.dir / "t1.rda", "(NAZEV(re:8), CENA(dd:6)) " + (fx.dir / "t2.rda"), t3, "NAZEV"}));
    EXPECT_EQ(fx.rows("t3.rda", "CENA"), (std::vector<Row>{{"A", 10}, {"B", 20}, {"B", 20}, {"D", 0}}));
    fx.make("u.rda", {{"B", 1}, {"A", 2}});
    EXPECT_EQ(error_of([&] { fx.run(15, {fx.dir / "u.rda", "(NAZEV(re:8), CENA(dd:6)) " + (fx.dir / "t2.rda"), t3, "NAZEV"}); }),
              kErrorUnsorted);
}

TEST(Arithmetic, UpdatesInPlaceWithValidCheckWordsAndSyntaxCheckOnly) {
    Fixture fx;
    fx.make("a.rda", {{"A", 1}, {"B", 2}});
    // A '?' after the relation only checks the operation, so the rows stay as made.
    EXPECT_TRUE(fx.run(1, {fx.dir / "a.rda?", "N = N + 5"}));
    EXPECT_EQ(fx.rows("a.rda"), (std::vector<Row>{{"A", 1}, {"B", 2}}));
    // Each N becomes N*3+1: 1 to 4 and 2 to 7.
    EXPECT_TRUE(fx.run(1, {fx.dir / "a.rda", "N = N * 3 + 1"}));
    EXPECT_EQ(fx.rows("a.rda"), (std::vector<Row>{{"A", 4}, {"B", 7}}));  // read with record checking on
    // Stopping part-way names the last record completed and leaves every record as it was.
    fx.make("b.rda", {{"A", 1}, {"B", 2}, {"C", 50}, {"D", 3}});
    std::uint64_t third = 0;
    {
        auto f = rel::RelationFile::open(fx.dir / "b.rda", fx.ctx);
        // Byte offset of the third record's NAZEV: the first record's offset, plus two record
        // lengths, plus the field's first byte.
        third = f->header().first_record + 2 * f->record_length() + f->structure().find("NAZEV")->first_byte();
    }
    {
        // A damaged third record: its check word no longer fits.
        std::fstream io(fx.dir / "b.rda", std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(static_cast<std::streamoff>(third));
        io.put('X');
    }
    try {
        fx.run(1, {fx.dir / "b.rda", "N = N * 10"});
        ADD_FAILURE() << "a value that does not fit must stop the update";
    } catch (const TarvoError& e) {
        // The detail names record 2 as the last one completed before the damaged third.
        EXPECT_NE(to_utf8(e.detail()).find("(poslední zpracovaná věta 2)"), std::string::npos) << to_utf8(e.detail());
    }
    // Checking is turned off so the damaged file can still be read back.
    fx.ctx.checking = rel::RecordChecking::Off;
    std::vector<Row> after = fx.rows("b.rda");
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0].second, 1);
    EXPECT_EQ(after[1].second, 2);
    EXPECT_EQ(after[3].second, 3);
}

TEST(Listings, DisplayCountsImagesEmptyRelationAndTypedFiles) {
    Fixture fx;
    fx.make("d.rda", {{"A", 1}, {"B", 2}, {"C", 3}});
    fx.make("e.rda", {});
    auto lines = [&fx] {
        std::vector<std::string> out;
        for (auto& l : fx.out.lines) out.push_back(to_utf8(l));
        fx.out.lines.clear();
        return out;
    };
    const std::string d = fx.dir / "d.rda";
    // Command 8 with "N>1:" prints the heading, the images of B and C, and the count line.
    EXPECT_TRUE(fx.run(8, {d, "N>1:"}));
    EXPECT_EQ(lines(), (std::vector<std::string>{"Informace z relace " + d, "B 2", "C 3", "Relace má 2 řádků"}));
    EXPECT_TRUE(fx.run(8, {d, "N>1"}));
    EXPECT_EQ(lines(), (std::vector<std::string>{"Informace z relace " + d, "Relace má 2 řádků"}));
    // Command 35 takes only the relation answer and prints the heading and the count of all three
    // records.
    EXPECT_TRUE(fx.run(35, {d + "+"}));
    EXPECT_EQ(lines(), (std::vector<std::string>{"Informace z relace " + d, "Relace má 3 řádků"}));
    // An empty relation shows its heading and the empty-relation line, with no count.
    EXPECT_TRUE(fx.run(8, {fx.dir / "e.rda", ""}));
    EXPECT_EQ(lines(), (std::vector<std::string>{"Informace z relace " + fx.dir / "e.rda", " - prázdná relace"}));
    // a.txt ends its first line with CR LF. b.TXT has upper-case letters, so "*.txt" reaches it
    // only through case folding.
    std::ofstream(fx.dir / "a.txt") << "one\r\ntwo\n";
    std::ofstream(fx.dir / "b.TXT") << "three\n";
    EXPECT_TRUE(fx.run(19, {fx.dir / "*.txt"}));
    EXPECT_EQ(lines(), (std::vector<std::string>{"one", "two", "three"}));
    // A pattern matching no file gives 44.
    EXPECT_EQ(error_of([&] { fx.run(19, {fx.dir / "*.none"}); }), 44);
}

TEST(Calculator, EvaluatesEachLineUntilAnEmptyOne) {
    Fixture fx;
    // Each answer is evaluated and shown until the empty one, so the "9" after it is never
    // evaluated.
    EXPECT_TRUE(fx.run(10, {"2+3*4", "(7-1)*2", "\"ab\"", "", "9"}));
    std::vector<std::string> lines;
    for (auto& l : fx.out.lines) lines.push_back(to_utf8(l));
    EXPECT_EQ(lines, (std::vector<std::string>{"14", "12", "ab"}));
}

// Line mode (an expression, or one line of statements and tests) and block
// mode (a count block, also over several answer lines) over the work area
// that the answers share; a failing answer shows its error and the next one
// is taken.
TEST(Calculator, LinesAndBlocksShareTheWorkAreaAndErrorsAskAgain) {
    struct Case {
        const char* what;
        std::vector<std::string> answers;
        std::vector<std::string> shown;
    };
    // The expected lines follow from the answers: 6*7 shows 42, and the one-line count block gives
    // 3*3=9. In the loop, qb doubles from 6 through 12, 24, 48 and 96 to 192, then breaks once it
    // is over 100.
    const Case cases[] = {
        {"statements show the variables they change", {"qa = 6", "qa * 7", "qb = qa + 1 qc = qb * 2"},
         {"qa = 6", "42", "qb = 7", "qc = 14"}},
        {"a failed test skips the rest of its line", {"qa = 5", "qa == 4 qb = 1", "qa == 5 qb = 2"},
         {"qa = 5", "qb = 2"}},
        {"a count block on one line", {".co(qa = 3; qa *= qa)", "qa"}, {"qa = 9", "9"}},
        {"a count block over several lines with a loop",
         {"qb = 6", ".bco", ".do()", "qb = qb * 2", "qb > 100", ".break", ".end_do", ".eco", "q[30] = qb"},
         {"qb = 6", "qb = 192", "q[30] = 192"}},
        {"errors leave the work area and go on", {"qa = 2", "qa +", "qa = qa +", "zz = 1", "qa"},
         {"qa = 2", "Chyba číslo *", "Chyba číslo *", "Chyba číslo *", "2"}},
        {"too deep a nesting does not fit", {"((((((((((((1))))))))))))", "1+1"}, {"Příliš složitá úloha", "2"}},
    };
    // A fresh Fixture per case keeps one case's output lines out of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture fx;
        std::vector<std::string> answers = c.answers;
        // A final empty answer ends the calculator.
        answers.push_back("");
        EXPECT_TRUE(fx.run(10, answers));
        std::vector<std::string> lines;
        for (auto& l : fx.out.lines) {
            std::string t = to_utf8(l);
            // Only the number of an error is pinned, not the detail after it.
            if (t.rfind("Chyba číslo ", 0) == 0) t = "Chyba číslo *";
            lines.push_back(t);
        }
        EXPECT_EQ(lines, c.shown);
    }
}

TEST(Export, ViewFieldsInWidthWithSeparatorsAndTheRdvHeading) {
    Fixture fx;
    fx.make("k.rda", {{"AB", 1}, {"CDE", 22}, {"F", 3}});
    // The view file names k.rda on its first line and the fields N and NAZEV with their separators
    // on the next.
    std::ofstream(fx.dir / "v.rvs") << fx.dir / "k.rda" << "\nN; NAZEV|\nen\n";
    // Answers are the view, the selection and the output. The .rdv name adds the two heading
    // lines. N is right-aligned in 8 characters before ';', NAZEV is left-aligned in 8 before '|',
    // and each line ends in CR LF.
    EXPECT_TRUE(fx.run(11, {fx.dir / "v+", "N>1", fx.dir / "out.rdv"}));
    std::ifstream in(fx.dir / "out.rdv", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, fx.dir / "v*\r\n" + fx.dir / "k.rda\r\n" + "      22;CDE     |\r\n" + "       3;F       |\r\n");
    std::ofstream(fx.dir / "empty.rvs") << fx.dir / "k.rda" << "\nen\n";
    // A view file without a field line gives 122, and the output file is never created.
    EXPECT_EQ(error_of([&] { fx.run(11, {fx.dir / "empty", fx.dir / "x.txt"}); }), 122);
    EXPECT_FALSE(fs::exists(fx.dir / "x.txt"));
}

}  // namespace
}  // namespace tarvo::ops
