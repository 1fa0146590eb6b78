// The relation access statements that present, list, search and record:
// procedures run headless by the real program over a small relation of
// five records (NAME A..E, CODE 10..50), as text and compiled.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/codepages/code_page.h"
#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "relations/access/key_recording.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/indexes/index_build.h"
#include "relations/structure/inline_definition.h"
#include "relations/structure/text_definition.h"
#include "tests/access/item_fixture.h"
#include "tests/support/compile_text.h"
#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::access_statements_e2e {
namespace {

using test_support::has_row;
using test_support::has_row_starting;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

using access_fixture::write_items;

void index_items(const Workspace& dir) {
    rel::RelationContext ctx;
    rel::IndexBuildResult built =
        rel::run_index_command({dir.file("item.x01"), dir.file("item.rda"), "NAME", nullptr, nullptr}, ctx);
    ASSERT_GT(built.entries, 0u);
}

using access_fixture::item_names;


using RunResult = access_fixture::ItemRun;

// Procedure `t` over the item relation A-E (see run_over_items).
RunResult run_both(const std::string& source, const std::function<void(const Workspace&)>& prepare = {},
                   const std::string& keys = "\"bye\" CR", const std::function<void(const Workspace&)>& check = {}) {
    return access_fixture::run_over_items(source, prepare, keys, check);
}

using access_fixture::expect_rows;

TEST(AccessPresentation, ListShowStructureAttributesAndPutScreen) {
    RunResult r = run_both(
        "_openrw v item\n"
        "_slist v\n\"pole '$strlen'\"\n"
        "_pro v CODE,NAME\n"
        "_list v CODE>20\n\"vypsano '$strlen' '$eof'\"\n"
        "_list v NAME==\"Q\"\n\"nic '$strlen' '$eof'\"\n"
        "_pro v\n"
        "_read v 2\n_show v\n\"ukazano '$strlen' '$eof'\"\n"
        "_getattrib v.code\n\"atribut '$eof' '$strlen' '$filerr'\"\n"
        "_getattrib v.nic\n\"zadny '$eof' '$strlen'\"\n"
        ".sets name = \"Q\"\n.setn code = 77\n_putscreen v\n.sets n = [v.name]\n.setn c = [v.code]\n\"vlozeno '$strlen' 'n' 'c'\"\n"
        "_write v -1\n_close v\nbye\n");
    expect_rows(r.run.rows, {"NAME 2 8 0", "CODE 1 10 0", "pole 5", "3: 30 C", "4: 40 D", "5: 50 E", "vypsano 3 n",
                             "nic 0 y", "NAME: B", "CODE: 20", "ukazano 2 n", "atribut n 1 0", "zadny y 0",
                             "vlozeno 2 Q 77"});
    EXPECT_EQ(r.names, (std::vector<std::string>{"A", "Q", "C", "D", "E"}));
}

// _save writes the numbers of the records a selection picks, _savetag adds
// the current one, _load attaches a list that _read then takes in turn; the
// end of the list reads as the end, and _reset takes the list off.
TEST(AccessPresentation, RecordListsSavedLoadedAndReset) {
    RunResult r = run_both(
        "_openrw v item\n"
        "_save v vybrane.txt CODE>=30\n\"ulozeno '$strlen'\"\n"
        "_load v vybrane.txt\n\"nacteno '$strlen'\"\n"
        "_read v 0\n.sets n = [v.name]\n\"l1 '$eof' '$strlen' 'n'\"\n"
        "_read v 0\n_read v 0\n\"l3 '$eof' '$strlen'\"\n"
        "_read v 0\n\"konec '$eof'\"\n"
        "_read v 2\n_savetag v znacky.txt\n_read v 4\n_savetag v znacky.txt\n"
        "_load v znacky.txt\n_read v 0\n\"z1 '$strlen'\"\n"
        "_reset v\n_read v 1\n\"po reset '$strlen'\"\n"
        "_close v\nbye\n",
        {}, "\"bye\" CR", [](const Workspace& dir) {
            EXPECT_EQ(dir.read("vybrane.txt"), "3\n4\n5\n");
            EXPECT_EQ(dir.read("znacky.txt"), "2\n4\n");
        });
    expect_rows(r.run.rows, {"ulozeno 3", "nacteno 3", "l1 n 3 C", "l3 n 5", "konec y", "z1 2", "po reset 1"});
}

// _search looks a key up through the relation's index; _list takes the
// records in index order until _setunsort.
TEST(AccessPresentation, SearchAndListThroughTheIndex) {
    auto prepare = [](const Workspace& dir) {
        write_items(dir, {"K", "B", "X", "D", "M"});
        index_items(dir);
    };
    RunResult r = run_both(
        "_openrw v item\n"
        "_search v \"X\"\n.setn c = [v.code]\n\"x '$eof' '$strlen' '$exstat' 'c'\"\n"
        ".sets klic = \"D\"\n_search v klic\n\"d '$eof' '$strlen'\"\n"
        "_search v \"Q\"\n\"q '$eof' '$strlen'\"\n"
        "_search v \"D\"\n_test v\n\"obraz '$eof'\"\n"
        "_pro v NAME\n_list v\n"
        "_setunsort v\n_list v CODE<=20\n"
        "_close v\nbye\n",
        prepare);
    expect_rows(r.run.rows, {"x n 3 3 30", "d n 4", "q y 0", "obraz n", "2: B", "4: D", "1: K", "5: M", "3: X"});
    // Index order first, then file order.
    auto at = [&](const std::string& row) {
        return std::find(r.run.rows.begin(), r.run.rows.end(), row) - r.run.rows.begin();
    };
    EXPECT_LT(at("2: B"), at("4: D"));
    EXPECT_LT(at("5: M"), at("3: X"));
    auto second_k = std::find(r.run.rows.begin() + at("3: X"), r.run.rows.end(), "1: K");
    ASSERT_NE(second_k, r.run.rows.end()) << joined(r.run.rows);
    EXPECT_NE(std::find(second_k, r.run.rows.end(), "2: B"), r.run.rows.end()) << joined(r.run.rows);
}

// A variable opened over an index relation (here an index of its own, by
// CODE) searches through that index, not the relation's first one, and
// holds the base relation's records; _list and _read go in that index's
// order, and _findrec places the walk on a record's entry.
TEST(AccessPresentation, SearchThroughAnIndexRelationVariable) {
    auto prepare = [](const Workspace& dir) {
        write_items(dir, {"K", "B", "X", "D", "M"});
        index_items(dir);
        rel::RelationContext ctx;
        rel::IndexBuildResult built =
            rel::run_index_command({dir.file("item.ind"), dir.file("item.rda"), "CODE-", nullptr, nullptr}, ctx);
        ASSERT_GT(built.entries, 0u);
    };
    RunResult r = run_both(
        "_openrw v item.ind\n"
        "_search v 30\n.sets n = [v.name]\n\"kod '$eof' '$strlen' '$exstat' 'n'\"\n"
        "_search v 35\n\"zadny '$eof' '$strlen'\"\n"
        "_search v 40\n.sets name = \"Y\"\n_putscreen v\n_write v -1\n"
        "_search v 40\n.sets n = [v.name]\n\"prepsano '$eof' '$strlen' 'n'\"\n"
        "_pro v NAME\n_list v\n"
        "_openr w item.ind\n_read ++w\n.setn a = $strlen\n_read w 0\n.setn b = $strlen\n"
        "_read --w\n.setn c = $strlen\n_read -w\n.setn d = $strlen\n"
        "_findrec w 3\n_read w 0\n\"poradi 'a' 'b' 'c' 'd' '$strlen'\"\n"
        "_read w 0\n_read w 0\n\"konec '$eof'\"\n_read -w\n\"zpet '$strlen'\"\n"
        "_close w\n_close v\nbye\n",
        prepare);
    expect_rows(r.run.rows, {"kod n 3 3 X", "zadny y 0", "prepsano n 4 Y", "5: M", "1: K", "poradi 5 4 1 2 2",
                             "konec y", "zpet 1"});
    EXPECT_EQ(r.names, (std::vector<std::string>{"K", "B", "X", "Y", "M"}));
    auto at = [&](const std::string& row) {
        return std::find(r.run.rows.begin(), r.run.rows.end(), row) - r.run.rows.begin();
    };
    EXPECT_LT(at("5: M"), at("4: Y"));
    EXPECT_LT(at("4: Y"), at("1: K"));
}

// _writes puts back the index entry of a record the index missed (here one
// appended past the index); _write leaves an unchanged key alone, and a
// second _writes adds no second entry.
TEST(AccessPresentation, WritesReentersAMissingIndexEntry) {
    auto prepare = [](const Workspace& dir) {
        write_items(dir, {"K", "B", "X", "D", "M"});
        index_items(dir);
        rel::RelationContext ctx;
        auto f = rel::RelationFile::open(dir.file("item.rda"), ctx);
        std::vector<std::uint8_t> rec(f->record_length(), 0);
        rel::set_text(*f->structure().find("NAME"), rec.data(), "Z");
        f->append(rec.data());
        f->close();
    };
    RunResult r = run_both(
        "_openrw v item\n"
        "_search v \"Z\"\n\"z0 '$eof'\"\n"
        "_read v 6\n_write v -1\n_search v \"Z\"\n\"zapsano '$eof'\"\n"
        "_read v 6\n_writes v -1\n_search v \"Z\"\n\"oznaceno '$eof' '$strlen'\"\n"
        "_writes v -1\n_pro v NAME\n_list v\n"
        "_close v\nbye\n",
        prepare);
    expect_rows(r.run.rows, {"z0 y", "zapsano y", "oznaceno n 6", "6: Z"});
    EXPECT_EQ(std::count(r.run.rows.begin(), r.run.rows.end(), std::string("6: Z")), 1) << joined(r.run.rows);
}

// .fnd through a record table bound by .cf, with the condition of .con.
TEST(AccessPresentation, FindForTheRecordTable) {
    RunResult r = run_both(
        "_openr v item\n"
        ".cf v,20,0\n.con CODE>=20\n"
        ".fnd ++\n\"f1 '$eof' '$strlen'\"\n"
        ".fnd +\n\"f2 '$eof' '$strlen'\"\n"
        ".fnd --\n\"f3 '$eof' '$strlen'\"\n"
        ".fnd -\n\"f4 '$eof' '$strlen'\"\n"
        ".con NAME==\"Z\"\n.fnd +\n.sets n = [v.name]\n\"f5 '$eof' 'n'\"\n"
        ".ef\nbye\n");
    expect_rows(r.run.rows, {"f1 n 2", "f2 n 3", "f3 n 5", "f4 n 4", "f5 y D"});
}

// _getlibrary adds a directory to where relation variables find relations;
// _sethlp tells whether the help file it keeps is there.
TEST(AccessPresentation, LibraryDirectoryJoinsTheSearch) {
    RunResult r = run_both(
        ".onerr chyba\n_openr v kniha\n\"otevreno bez knihovny\"\n.chyba:\n.onerr\n"
        "_getlibrary knihovna\n_openr w kniha\n_read w 2\n.sets n = [w.name]\n\"druha 'n'\"\n"
        "_sethlp napoveda.hlp\n\"napoveda '$eof'\"\n_sethlp knihovna/kniha.rdf\n\"jina '$eof'\"\nbye\n",
        [](const Workspace& dir) {
            std::filesystem::create_directory(dir.file("knihovna"));
            std::filesystem::rename(dir.file("item.rdf"), dir.file("knihovna/kniha.rdf"));
            std::filesystem::rename(dir.file("item.rda"), dir.file("knihovna/kniha.rda"));
        });
    EXPECT_FALSE(has_row(r.run.rows, "otevreno bez knihovny")) << joined(r.run.rows);
    expect_rows(r.run.rows, {"druha B", "napoveda y", "jina n"});
}

// Keys typed while _putkey records go to the file as a key script (not the
// backquote; Ctrl+A ends the recording and counts as Enter); _getkey plays
// them back, then the keyboard takes over again.
TEST(AccessKeys, RecordedThenPlayedBack) {
    const std::string read_key = ".read $key\n";
    RunResult r = run_both(
        "_putkey zaznam.keys\n" + read_key + "\"k1 '$key'\"\n" + read_key + "\"k2 '$key'\"\n" + read_key +
            "\"k3 '$key'\"\n" + read_key + "\"k4 '$key'\"\n" + read_key + "\"k5 '$key'\"\n"
            "_putkey +zaznam.keys\n" + read_key + "_putkey #\n" + read_key + "\"k7 '$key'\"\n"
            "_getkey zaznam.keys\n" + read_key + "\"p1 '$key'\"\n" + read_key + "\"p2 '$key'\"\n" + read_key +
            "\"p3 '$key'\"\n" + read_key + "\"p4 '$key'\"\nbye\n",
        {}, "\"a\" F1 \"`\" #1 \"z\" \"c\" \"d\" \"q\"",
        [](const Workspace& dir) {
            EXPECT_EQ(dir.read("zaznam.keys"), "\"a\"\nF1\n\"c\"\n");
            struct stat info {};
            ASSERT_EQ(::stat(dir.file("zaznam.keys").c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        });
    expect_rows(r.run.rows, {"k1 97", "k2 315", "k3 96", "k4 13", "k5 122", "k7 100", "p1 97", "p2 315", "p3 99",
                             "p4 113"});
}

// A host that hands out a fixed row of keys.
class ScriptedKeys : public HostPort {
public:
    explicit ScriptedKeys(std::vector<KeyCode> keys) : keys_(std::move(keys)) {}
    void present(const PixelRect&) override {}
    void set_caret(int, int) override {}
    void set_caret_shape(int) override {}
    void set_title(std::string_view) override {}
    void beep() override {}
    KeyCode wait_key(std::string_view, bool) override { return next_ < keys_.size() ? keys_[next_++] : 27; }
    KeyCode poll_key() override { return 0; }
    MessageAnswer message_box(std::string_view, std::string_view, MessageButtons, MessageIcon, int) override {
        return MessageAnswer::ok;
    }

private:
    std::vector<KeyCode> keys_;
    std::size_t next_ = 0;
};

// Keys typed into a masked field never reach the recording, and a file the
// recording creates (or empties) is its owner's alone, whatever was there.
TEST(AccessKeys, MaskedFieldKeysAreNotRecorded) {
    Workspace dir;
    std::string path = dir.file("zaznam.keys");
    dir.write_bytes("zaznam.keys", "stary obsah\n");
    ::chmod(path.c_str(), 0644);
    Session session;
    ScriptedKeys host({'u', 's', 'e', 'r', 'p', 'w', '1', 13, 'x'});
    session.host = &host;
    access::start_recording(session, path, false);
    std::string typed;
    for (int i = 0; i < 4; ++i) typed += static_cast<char>(session.host->wait_key("a field", false));
    {
        access::MaskedEntry masked(session);
        for (int i = 0; i < 4; ++i) typed += static_cast<char>(session.host->wait_key("a field", false));
    }
    typed += static_cast<char>(session.host->wait_key("the password", false));
    access::stop_recording(session);
    EXPECT_EQ(typed, "userpw1\rx");
    EXPECT_EQ(dir.read("zaznam.keys"), "\"u\"\n\"s\"\n\"e\"\n\"r\"\n");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// _write keeps computed fields out of the stored record (they are
// recomputed on every read); the values read back are right, and _refr
// computes them again after the procedure changed a field.
TEST(AccessWrite, ComputedFieldsAreNotStoredAsTyped) {
    const std::string definition = "12 6\nX 4 2 0 2 32 6 0\nSUM 6 4 0 2 32 6 0\nTWICE 6 6 0 2 32 6 0\n$\nX*3+1\nSUM*2\n";
    RunResult r = run_both(
        "_openrw v calc\n_read v 1\n_write v 0\n_read v 2\n.setn s = [v.sum]\n.setn t = [v.twice]\n\"kopie 's' 't'\"\n"
        ".setn v.x = 10\n_refr v\n.setn s = [v.sum]\n.setn t = [v.twice]\n\"prepocteno 's' 't'\"\n_close v\nbye\n",
        [&](const Workspace& dir) {
            dir.write_bytes("calc.rdf", definition);
            rel::RelationStructure s = rel::parse_text_definition(definition, rel::DefinitionOptions{});
            rel::RelationContext plain;
            auto f = rel::RelationFile::create(dir.file("calc.rda"), s, plain);
            std::vector<std::uint8_t> rec(f->record_length());
            rel::set_number(f->structure().fields[0], rec.data(), 5);
            f->append(rec.data());
            f->close();
        },
        "\"bye\" CR",
        [&](const Workspace& dir) {
            rel::RelationContext plain;
            auto f = rel::RelationFile::open(dir.file("calc.rda"), plain);
            ASSERT_EQ(f->record_count(), 2u);
            std::vector<std::uint8_t> rec(f->record_length());
            f->read(2, rec.data());
            for (const char* name : {"SUM", "TWICE"}) {
                const rel::FieldDescriptor& field = *f->structure().find(name);
                for (int i = 0; i < field.byte_count(); ++i)
                    EXPECT_EQ(rec[static_cast<std::size_t>(field.first_byte() + i)], 0) << name;
            }
        });
    expect_rows(r.run.rows, {"kopie 16 32", "prepocteno 31 62"});
}

// A text field of a relation kept in code page 1250: _loadbig stores the
// system's text converted to it, _savebig gives the system's text back.
TEST(AccessWrite, LargeTextsCrossCodePages) {
    const std::string text = from_utf8("Žluťoučký kůň\r\n");
    RunResult r = run_both(
        "_openw v dok\n_loadbig v.t vstup.txt\n_write v 0\n_close v\n"
        "_openr w dok\n_read w 1\n_savebig w.t vystup.txt\n\"hotovo\"\nbye\n",
        [&](const Workspace& dir) {
            rel::DefinitionOptions options;
            options.code_page = 5;
            rel::RelationStructure s = rel::parse_inline_definition("K(re:4), T(tx))", options);
            rel::RelationContext plain;
            plain.definitions.code_page = 5;
            rel::RelationFile::create(dir.file("dok.rda"), s, plain)->close();
            dir.write_bytes("vstup.txt", text);
        },
        "\"bye\" CR",
        [&](const Workspace& dir) {
            EXPECT_EQ(dir.read("vystup.txt"), text);
            rel::RelationContext plain;
            auto f = rel::RelationFile::open(dir.file("dok.rda"), plain);
            ASSERT_EQ(f->record_count(), 1u);
            std::vector<std::uint8_t> rec(f->record_length());
            f->read(1, rec.data());
            EXPECT_EQ(f->read_memo(*f->structure().find("T"), rec.data()), from_utf8("Žluťoučký kůň\r\n", 5));
        });
    expect_rows(r.run.rows, {"hotovo"});
}

// Errors: a table of procedures and the number each must report; nothing
// runs after the error and the relation is as it was.
TEST(AccessPresentation, NumberedErrors) {
    struct Case {
        const char* procedure;
        const char* error;
    };
    const Case cases[] = {
        {"_openr v item\n_pro v NAME,NIC\n", "069"},
        {"_openr v item\n_read v 1\n_pictsize v.name\n", "184"},
        {"_openr v item\n_load v chybi.txt\n", "044"},
        {"_openr v item\n_load v item.rdf\n", "050"},
        {"_openw v item\n_save v s.txt\n", "206"},
        {"_openr v item\n_search v \"A\"\n", "044"},
        {"_getkey chybi.keys\n", "044"},
        {"_getlibrary chybi\n", "044"},
        {"_openr v item\n.fnd +\n", "303"},
        {"_openr v item\n.cf v,200,0\n", "327"},
        {"_openr v item\n.cf dlouhejmeno1,20,0\n", "301"},
        {".con CODE>1\n", "198"},
        {"_connect zdroj;jan;tajne\n", "357"},
        {"_connect {{[zdroj;jan;tajne]}}\n", "357"},
        {"_openc c {{[zdroj;jan;tajne]\\tabulka}}\n", "357"},
        {"_sqlexec select 1\n", "356"},
        {"_closec c\n", "100"},
    };
    for (const Case& c : cases) {
        Workspace dir;
        write_items(dir);
        dir.write_bytes("t.cmd", from_utf8(std::string(c.procedure) + "\"konec\"\nbye\n"));
        ProgramRun run = test_support::run_headless(dir, "\"bye\" CR", {"t"});
        EXPECT_TRUE(has_row_starting(run.rows, std::string("Chyba číslo ") + c.error)) << c.procedure << joined(run.rows);
        EXPECT_FALSE(has_row(run.rows, "konec")) << c.procedure << joined(run.rows);
        // Neither the message, the statement line shown under it nor the error log shows a password.
        for (const auto& row : run.rows) EXPECT_EQ(row.find("tajne"), std::string::npos) << row;
        if (dir.exists("chb000.his")) {
            EXPECT_EQ(dir.read("chb000.his").find("tajne"), std::string::npos);
        }
        EXPECT_EQ(item_names(dir), (std::vector<std::string>{"A", "B", "C", "D", "E"})) << c.procedure;
    }
}

// _pictsize reads the size from the picture a large field holds. The second
// _loadbig fills the buffer the first record was written from: its contents
// must go to a new place, or the first record would lose its picture.
TEST(AccessPresentation, PictureSizeOfAnObjectField) {
    std::string bmp = "BM" + std::string(12, '\0') + std::string("\x28\0\0\0", 4) + std::string("\x21\0\0\0", 4) +
                      std::string("\xEF\xFF\xFF\xFF", 4) + std::string(30, '\0');  // 33 x 17, rows top down
    RunResult r = run_both(
        "_openw v obr\n_loadbig v.p obrazek.bmp\n_write v 0\n_loadbig v.p text.txt\n_write v 0\n_close v\n"
        "_openr w obr\n_read w 1\n_pictsize w.p\n\"prvni '$eof' '$strlen' '$exstat'\"\n"
        "_read w 2\n_pictsize w.p\n\"druhy '$eof' '$strlen' '$exstat'\"\nbye\n",
        [&](const Workspace& dir) {
            rel::RelationStructure s = rel::parse_inline_definition("K(re:4), P(me))", rel::DefinitionOptions{});
            rel::RelationContext plain;
            rel::RelationFile::create(dir.file("obr.rda"), s, plain)->close();
            dir.write_bytes("obrazek.bmp", bmp);
            dir.write_bytes("text.txt", "zadny obrazek");
        });
    expect_rows(r.run.rows, {"prvni n 33 17", "druhy y 0 0"});
}

// The ODBC statements without an ODBC layer: clear numbered errors, never
// the password on the screen; _listc lists no connections.
TEST(AccessOdbc, ListsNoConnections) {
    RunResult r = run_both("_listc\n\"spojeni '$strlen' '$eof'\"\nbye\n");
    expect_rows(r.run.rows, {"spojeni 0 y"});
}

}  // namespace
}  // namespace tarvo::access_statements_e2e
