// Two stations on one relation, as two real processes of the program: one
// edits a record in the record editor while the other rewrites it; the
// editor's write finds the change, shows both versions and asks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/structure/text_definition.h"
#include "tests/forms/two_customers.h"
#include "tests/support/program_run.h"

namespace tarvo::forms_stations_e2e {
namespace {

using test_support::joined;
using test_support::Running;
using test_support::Workspace;

void write_relation(const Workspace& dir) {
    forms_fixture::write_two_customers(dir);
    dir.write_bytes("zak.rvf", "zak\nJMENO\nMESTO\nCASTKA\n");
    // Station A records the keys its editor has read: the test knows from
    // keys.log that the editor holds record 1 as it read it.
    dir.write_bytes("a.cmd", "_putkey keys.log\n%vst\nzak\n%\nbye\n");
    // Station B rewrites record 1 through a relation variable.
    dir.write_bytes("b.cmd", ".es\n_openrw b zak\n_read b 1\n.sets b.mesto = \"Kladno\"\n_write b -1\n_close b\nbye\n");
    dir.write_bytes("b.keys", "");
}

std::pair<std::string, std::string> record1(const Workspace& dir) {
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file("zak.rda"), ctx);
    std::vector<std::uint8_t> rec(f->record_length());
    f->read(1, rec.data());
    auto text = [&](const char* name) {
        std::string t = rel::get_text(*f->structure().find(name), rec.data());
        while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
        return to_utf8(t);
    };
    return {text("JMENO"), text("MESTO")};
}

struct Stations {
    test_support::Outcome a;
    std::vector<std::string> a_rows;
};

// A changes JMENO of record 1 (not written yet); B then rewrites record 1;
// A's F2 meets the change; `answer` is typed after it.
Stations run_stations(const Workspace& dir, const std::string& answer) {
    Running a(dir.path(), {"--headless", "--keys", "-", "--screen-dump", "a.txt", "a"});
    a.type("CDE \"Moje\" TAB\n");
    const bool edited = test_support::eventually([&] {
        return dir.exists("keys.log") && dir.read("keys.log").find("TAB") != std::string::npos;
    });
    EXPECT_TRUE(edited) << "station A never read its keys";
    test_support::Outcome b = test_support::run(dir.path(), {"--headless", "--keys", "b.keys", "--screen-dump", "b.txt", "b"});
    EXPECT_EQ(b.exit_code, 0) << b.err;
    EXPECT_EQ(record1(dir).second, "Kladno") << "station B wrote while A was editing";
    a.type("F2\n" + answer);
    a.close_input();
    Stations out;
    out.a = a.finish(120);
    out.a_rows = test_support::screen_rows(dir.read("a.txt"));
    return out;
}

TEST(Stations, TheEditorsWriteFindsTheOtherStationsChangeAndShowsBoth) {
    Workspace dir;
    write_relation(dir);
    Stations s = run_stations(dir, "");  // A's keys end at the question
    EXPECT_EQ(s.a.exit_code, 3) << s.a.err;
    const std::string screen = joined(s.a_rows);
    EXPECT_NE(screen.find("Větu mezitím změnila jiná stanice"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Moje"), std::string::npos) << screen;
    EXPECT_NE(screen.find("*MESTO"), std::string::npos) << "the differing field is marked\n" << screen;
    EXPECT_NE(screen.find("Kladno"), std::string::npos) << screen;
    EXPECT_EQ(record1(dir), std::make_pair(std::string("Novák"), std::string("Kladno"))) << "nothing overwritten";
}

TEST(Stations, TakingTheirVersionKeepsTheOtherStationsChange) {
    Workspace dir;
    write_relation(dir);
    Stations s = run_stations(dir, "DO CR\nESC\n");
    EXPECT_EQ(s.a.exit_code, 0) << s.a.err;
    EXPECT_EQ(record1(dir), std::make_pair(std::string("Novák"), std::string("Kladno")));
}

TEST(Stations, KeepingMineWritesItKnowingly) {
    Workspace dir;
    write_relation(dir);
    Stations s = run_stations(dir, "CR\nESC\n");
    EXPECT_EQ(s.a.exit_code, 0) << s.a.err;
    EXPECT_EQ(record1(dir), std::make_pair(std::string("Moje"), std::string("Praha")));
}

TEST(Stations, CancelGoesBackToEditingWithTheChangesKept) {
    Workspace dir;
    write_relation(dir);
    // Cancel, then the status line still says the record is being corrected.
    Stations s = run_stations(dir, "DO DO CR\n");
    EXPECT_EQ(s.a.exit_code, 3) << s.a.err;
    const std::string screen = joined(s.a_rows);
    EXPECT_NE(screen.find(" Opr 000001 "), std::string::npos) << screen;
    EXPECT_NE(screen.find("Moje"), std::string::npos) << screen;
    EXPECT_EQ(record1(dir), std::make_pair(std::string("Novák"), std::string("Kladno")));
}

// A record another station holds locked cannot be written: after one round
// of tries the write reports the refused lock and the record stays in edit
// mode with its changes; nothing waits for the other station.
TEST(Stations, ARefusedLockKeepsTheRecordInEditMode) {
    Workspace dir;
    write_relation(dir);
    dir.write_bytes("h.cmd", ".es\n_openrw h zak\n_read h 1\n_lock h\n_putkey held.log\n.getkey k\n_unlock h\n_close h\nbye\n");
    Running holder(dir.path(), {"--headless", "--keys", "-", "--screen-dump", "h.txt", "h"});
    ASSERT_TRUE(test_support::eventually([&] { return dir.exists("held.log"); })) << "the holder never took its lock";
    test_support::ProgramRun a = test_support::run_headless(dir, "CDE \"Moje\" F2", {"a"});
    holder.type("CR\n");
    holder.close_input();
    EXPECT_EQ(holder.finish(60).exit_code, 0);
    EXPECT_EQ(a.exit_code, 3) << a.err;
    const std::string screen = joined(a.rows);
    EXPECT_NE(screen.find(" Opr 000001 "), std::string::npos) << screen;
    EXPECT_NE(screen.find("028"), std::string::npos) << "the refused lock is reported\n" << screen;
    EXPECT_EQ(record1(dir), std::make_pair(std::string("Novák"), std::string("Praha")));
}

}  // namespace
}  // namespace tarvo::forms_stations_e2e
