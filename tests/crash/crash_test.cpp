// The standing crash test: stations (processes of the real program, headless,
// each with its own station number) share relations in one directory. Two of
// them append, increment a counter under `_lock` and sort; a third appends,
// sorts (a plain relation and an organised one with memos), restricts into a
// target it replaces (a relation and a dBase table), appends to a dBase table
// and updates a relation with `ari`, round after round, and is killed with
// SIGKILL at a random moment of each round. The sorted, the replaced and the
// updated relations have container indexes. After each round every index
// leads to every record once, under the record's own key, and the dBase
// tables read whole with an independent reader. Afterwards every committed
// record is there exactly once, every check word holds, no lock-protected
// increment is lost, every `ari` pass is all or nothing, and no temporary
// file is left. The figures are printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/indexes/index_file.h"
#include "relations/indexes/index_layout.h"
#include "relations/indexes/index_lookup.h"
#include "relations/structure/inline_definition.h"
#include "tests/support/program_run.h"

namespace tarvo::crash {
namespace {

namespace fs = std::filesystem;
using test_support::Running;
using test_support::Workspace;

constexpr int kRounds = 16;
constexpr int kAppends = 120;     // records each steady station appends per round
constexpr int kIncrements = 40;   // lock-protected increments each steady station makes per round
constexpr int kCounterRecords = 30;
constexpr int kOrganisedRecords = 200;
constexpr int kLastStation = 9000;
constexpr int kLastRecords = 50;

// A relation of `records` records; the first field numbers them from 1 when
// `first_field` is given a value, else they are zero.
void create(const Workspace& dir, const std::string& name, const char* definition, int records, int first_field = 0) {
    rel::RelationStructure s = rel::parse_inline_definition(definition, rel::DefinitionOptions{});
    rel::RelationContext ctx;
    auto f = rel::RelationFile::create(dir.file(name), s, ctx);
    std::vector<std::uint8_t> rec(s.record_bytes);
    for (int i = 0; i < records; ++i) {
        std::fill(rec.begin(), rec.end(), 0);
        if (first_field != 0) {
            rel::set_number(s.fields[0], rec.data(), first_field);
            rel::set_number(s.fields[1], rec.data(), i + 1);
        }
        f->append(rec.data());
    }
    f->close();
}

// A station that always finishes: appends to app and ix, increments record 1
// of cnt under _lock (retrying when the lock fails or the record changed),
// and sorts app now and then (`sorts`). Each increment reads the record
// again before its _lock: a _lock straight after the procedure's own _write
// is a fault of its own (the before image it compares), not this test's.
std::string steady_station(int id, bool sorts) {
    const std::string st = std::to_string(id);
    auto appends = [&](int to) {
        return ".do(i < " + std::to_string(to) + ")\n.inc i\n.setn a.ST = " + st + "\n.setn a.SEQ = i\n_write a 0\n.setn x.ST = " +
               st + "\n.setn x.SEQ = i\n_write x 0\n.end_do\n";
    };
    std::string p = ".es\n_openrw a app.rda\n_openrw x ix.rda\n_openrw c cnt.rda\n.setn i = 0\n" + appends(kAppends / 2);
    if (sorts) p += "%tri\napp.rda\nSEQ\n%\n";
    p += appends(kAppends);
    if (sorts) p += "%tri\napp.rda\nST\n%\n";
    p += ".setn j = 0\n.do(j < " + std::to_string(kIncrements) +
         ")\n_read c 1\n_lock c\n.if($filerr == 0)\n.begin\n.setn c.C = c.C + 1\n_write c 1\n_unlock c\n.inc j\n.end\n"
         ".end_do\n\"hotovo\"\n_close a\n_close x\n_close c\nbye\n";
    return p;
}

// An organised relation of records with memos ("memo N" for key N).
void create_organised(const Workspace& dir) {
    rel::RelationStructure s = rel::parse_inline_definition("N(dd:6), M(me))", rel::DefinitionOptions{});
    rel::RelationContext ctx;
    auto f = rel::RelationFile::create(dir.file("om.rda"), s, ctx);
    const rel::RelationStructure& fs = f->structure();
    std::vector<std::uint8_t> rec(f->record_length());
    for (int i = 0; i < kOrganisedRecords; ++i) {
        std::fill(rec.begin(), rec.end(), 0);
        rel::set_number(*fs.find("N"), rec.data(), (i * 53) % kOrganisedRecords);
        f->write_memo(*fs.find("M"), rec.data(), "memo " + std::to_string((i * 53) % kOrganisedRecords));
        f->append(rec.data());
    }
    f->close();
}

// The station killed at random: appends to app, ix and the dBase table dd,
// sorts app and the organised om both ways, restricts app into a relation
// and a dBase table of its own that it replaces each time, and adds 1 to D
// of every record of cnt.
std::string killed_station(int id, int passes) {
    const std::string st = std::to_string(id);
    return ".es\n_openrw a app.rda\n_openrw x ix.rda\n_openrw d dd.dbf\n.setn r = 0\n.do(r < " + std::to_string(passes) +
           ")\n.inc r\n.setn a.ST = " + st + "\n.setn a.SEQ = r\n_write a 0\n.setn x.ST = " + st +
           "\n.setn x.SEQ = r\n_write x 0\n.setn d.ST = " + st + "\n.setn d.SEQ = r\n_write d 0\n"
           "%tri\napp.rda\nST,SEQ\n%\n%tri\nom.rda\nN-\n%\n%tri\nom.rda\nN\n%\n"
           "%zuz\napp.rda\nzv.rda\nSEQ > 0\n\n%\n%zuz\napp.rda\nzd.dbf\nSEQ > 0\n\n%\n%ari\ncnt.rda\nD = D + 1\n%\n.end_do\n"
           "\"hotovo\"\n_close a\n_close x\n_close d\nbye\n";
}

// Temporary files of the stations (and the names used before they carried
// the station's number).
std::vector<std::string> temporary_files(const Workspace& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        std::string name = e.path().filename().string();
        if (name.find("$$#") != std::string::npos || name.find(".sort") != std::string::npos ||
            name.find(".tarvo-") != std::string::npos || name.find(".refill") != std::string::npos)
            out.push_back(name);
    }
    return out;
}

// Every index of the container of `relation` leads to every record once,
// each entry under the key of the record it names; returns the indexes checked.
int check_indexes(const Workspace& dir, const std::string& relation, const std::string& when) {
    rel::RelationContext ctx;
    int checked = 0;
    for (const rel::IndexInfo& info : rel::list_indexes(dir.file(relation), ctx)) {
        if (info.number == 0) continue;
        auto base = rel::RelationFile::open(dir.file(relation), ctx);
        auto index = rel::IndexFile::open(info.name, ctx);
        index->bind(base->structure());
        const rel::IndexLayout& layout = index->layout();
        std::vector<std::uint8_t> rec(base->record_length()), entry_key(layout.key_bytes()), record_key(layout.key_bytes());
        std::vector<std::uint32_t> found;
        int wrong_keys = 0;
        rel::IndexCursor c = index->begin();
        while (std::uint32_t n = c.next()) {
            found.push_back(n);
            if (n > base->record_count() || base->read(n, rec.data()) == rel::kPastEnd) continue;
            layout.entry_key(c.entry(), entry_key.data());
            layout.record_key(base->structure(), rec.data(), record_key.data());
            if (entry_key != record_key) ++wrong_keys;
        }
        std::sort(found.begin(), found.end());
        std::vector<std::uint32_t> all(base->record_count());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint32_t>(i + 1);
        EXPECT_EQ(found, all) << info.name << " " << when;
        EXPECT_EQ(wrong_keys, 0) << info.name << " " << when;
        ++checked;
    }
    return checked;
}

// A dBase table read by dbfread: "records N whole W last L" (W: the file
// holds exactly the records its header counts; L: records of the station
// that sorts last), then per station its SEQ values in file order.
struct DbaseTable {
    int records = -1;
    bool whole = false;
    int last = 0;
    std::map<int, std::vector<int>> seqs;
};

DbaseTable read_dbase(const Workspace& dir, const std::string& name) {
    const std::string script =
        "import struct,sys,os\n"
        "from dbfread import DBF\n"
        "p=sys.argv[1]\n"
        "b=open(p,'rb').read(12)\n"
        "n,h,l=struct.unpack('<IHH',b[4:12])\n"
        "size=os.path.getsize(p)\n"
        "rows=list(DBF(p,load=True))\n"
        "print('records',len(rows),'whole',int(size in (h+n*l,h+n*l+1) and len(rows)==n),'last',sum(1 for r in rows if r['ST']==" +
        std::to_string(kLastStation) +
        "))\n"
        "for r in rows: print(int(r['ST']),int(r['SEQ']))\n";
    const std::string command = "/usr/bin/python3 -c \"" + script + "\" " + dir.file(name) + " 2>&1";
    DbaseTable t;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return t;
    char line[256];
    bool first = true;
    while (std::fgets(line, sizeof line, p)) {
        int a = 0, b = 0, c = 0;
        if (first) {
            first = false;
            if (std::sscanf(line, "records %d whole %d last %d", &a, &b, &c) == 3) {
                t.records = a;
                t.whole = b == 1;
                t.last = c;
            } else {
                ADD_FAILURE() << name << ": " << line;
            }
        } else if (std::sscanf(line, "%d %d", &a, &b) == 2) {
            t.seqs[a].push_back(b);
        }
    }
    ::pclose(p);
    return t;
}

Running start(const Workspace& dir, const std::string& name, int station) {
    return Running(dir.path(), {"--headless", "--keys", "k.keys", "--screen-dump", name + ".txt", name,
                                "{" + std::to_string(station) + "}"});
}

bool finished(const Workspace& dir, const std::string& name) {
    return test_support::has_row(test_support::screen_rows(dir.read(name + ".txt")), "hotovo");
}

struct Records {
    std::vector<std::vector<std::uint8_t>> rows;
    int damaged = 0;  // records whose check word did not hold
    std::unique_ptr<rel::RelationFile> file;
};

Records read_all(const Workspace& dir, const std::string& name) {
    Records out;
    rel::RelationContext ctx;
    ctx.report = [&out](const TarvoError&) { ++out.damaged; };
    out.file = rel::RelationFile::open(dir.file(name), ctx);
    std::vector<std::uint8_t> rec(out.file->record_length());
    for (std::uint32_t n = 1; n <= out.file->record_count(); ++n) {
        out.file->read(n, rec.data());
        out.rows.push_back(rec);
    }
    return out;
}

std::int64_t number(const Records& r, std::size_t row, const char* field) {
    return rel::get_number(*r.file->structure().find(field), r.rows[row].data()).value_or(-1);
}

// Checks that each station's SEQ values in a relation run 1, 2, ... without
// a gap or a repeat, that no record is all zeros and that the stations of
// `expected` have all their records; returns the records of `killed`.
int check_sequences(const Records& r, const std::map<int, int>& expected, const std::set<int>& killed, const char* name) {
    std::map<int, std::vector<int>> seqs;
    int zero_records = 0, killed_records = 0;
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
        const int st = static_cast<int>(number(r, i, "ST"));
        if (st == 0) ++zero_records;
        else seqs[st].push_back(static_cast<int>(number(r, i, "SEQ")));
    }
    EXPECT_EQ(zero_records, 0) << name;
    for (auto& [st, list] : seqs) {
        std::sort(list.begin(), list.end());
        for (std::size_t k = 0; k < list.size(); ++k) {
            EXPECT_EQ(list[k], static_cast<int>(k) + 1) << name << " station " << st;
            if (list[k] != static_cast<int>(k) + 1) break;
        }
        if (killed.count(st)) killed_records += static_cast<int>(list.size());
    }
    for (auto [st, n] : expected) EXPECT_EQ(seqs[st].size(), static_cast<std::size_t>(n)) << name << " station " << st;
    return killed_records;
}

// A restriction of the sorted relation that went to its end holds the
// records of the station that sorts last.
bool whole_copy(const Records& target) {
    int last = 0;
    for (std::size_t i = 0; i < target.rows.size(); ++i) last += number(target, i, "ST") == kLastStation ? 1 : 0;
    return last == kLastRecords;
}

TEST(CrashTest, KilledStationsLoseNothingCommittedAndLeaveNothingBehind) {
    Workspace dir;
    dir.write_bytes("k.keys", "\"bye\" CR");
    // Records of a station that sorts last: a restriction of the sorted
    // relation stopped part-way would lack them.
    create(dir, "app.rda", "ST(dd:4), SEQ(dd:6))", kLastRecords, kLastStation);
    create(dir, "ix.rda", "ST(dd:4), SEQ(dd:6))", 0);
    create(dir, "cnt.rda", "C(dd:9), D(dd:9))", kCounterRecords);
    create_organised(dir);
    create(dir, "zv.rda", "ST(dd:4), SEQ(dd:6))", 0);
    // Container indexes on the sorted, the replaced and the updated relation;
    // the dBase table dd starts empty.
    dir.write_bytes("setup.cmd",
                    ".es\n%ind\nix.rda\nix.x01\nST,SEQ\n%\n%ind\napp.rda\napp.x01\nSEQ\n%\n%ind\napp.rda\napp.x02\nST,SEQ\n%\n"
                    "%ind\nzv.rda\nzv.x01\nST,SEQ\n%\n%ind\ncnt.rda\ncnt.x01\nD,C\n%\n%zuz\nix.rda\ndd.dbf\nSEQ > 0\n\n%\n\"hotovo\"\nbye\n");
    {
        Running setup = start(dir, "setup", 9);
        ASSERT_EQ(setup.finish(60).exit_code, 0);
        ASSERT_TRUE(finished(dir, "setup")) << dir.read("setup.txt");
    }

    std::mt19937 random(20261213);
    std::map<int, int> expected;  // station id -> records appended by a station that finished
    expected[kLastStation] = kLastRecords;
    std::set<int> killed_ids;
    int increments = 0, kills = 0, indexes_checked = 0;
    std::size_t left_by_kills = 0;  // temporary files found after a kill, before the station's next run
    for (int round = 1; round <= kRounds; ++round) {
        const int a = round * 10 + 1, b = round * 10 + 2, v = round * 10 + 3;
        dir.write_bytes("sa.cmd", steady_station(a, false));
        dir.write_bytes("sb.cmd", steady_station(b, true));
        dir.write_bytes("sv.cmd", killed_station(v, 1000));
        left_by_kills += temporary_files(dir).size();
        Running first = start(dir, "sa", 1), second = start(dir, "sb", 2), victim = start(dir, "sv", 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 700)(random)));
        victim.signal(SIGKILL);
        victim.finish(30);
        ++kills;
        killed_ids.insert(v);
        if (dir.exists("zv.rda")) {
            // Whatever moment the kill came at, the target is a whole copy.
            Records zv = read_all(dir, "zv.rda");
            EXPECT_EQ(zv.damaged, 0) << "round " << round;
            EXPECT_TRUE(whole_copy(zv)) << "round " << round;
        }
        for (auto [run, name, id] : {std::tuple{&first, "sa", a}, std::tuple{&second, "sb", b}}) {
            test_support::Outcome o = run->finish(60);
            ASSERT_EQ(o.exit_code, 0) << name << " round " << round << "\n" << o.err;
            ASSERT_TRUE(finished(dir, name)) << name << " round " << round << "\n" << dir.read(std::string(name) + ".txt");
            expected[id] = kAppends;
            increments += kIncrements;
        }
        // No station writes now: every index agrees with its records, and the
        // dBase tables are whole.
        const std::string when = "after round " + std::to_string(round);
        for (const char* relation : {"app.rda", "zv.rda", "cnt.rda", "ix.rda"}) indexes_checked += check_indexes(dir, relation, when);
        DbaseTable dd = read_dbase(dir, "dd.dbf");
        EXPECT_TRUE(dd.whole) << "dd.dbf " << when;
        for (auto& [st, list] : dd.seqs)
            for (std::size_t k = 0; k < list.size(); ++k) EXPECT_EQ(list[k], static_cast<int>(k) + 1) << "dd.dbf station " << st << " " << when;
        if (dir.exists("zd.dbf")) {
            DbaseTable zd = read_dbase(dir, "zd.dbf");
            EXPECT_TRUE(zd.whole) << "zd.dbf " << when;
            EXPECT_EQ(zd.last, kLastRecords) << "zd.dbf " << when;
        }
    }
    // The killed station's number runs once more to its end: its next
    // replacing operations remove what its killed runs left.
    left_by_kills += temporary_files(dir).size();
    dir.write_bytes("sv.cmd", killed_station(999, 1));
    {
        Running last = start(dir, "sv", 3);
        ASSERT_EQ(last.finish(60).exit_code, 0);
        ASSERT_TRUE(finished(dir, "sv")) << dir.read("sv.txt");
    }

    // Every record committed once: each station's SEQ values run 1, 2, ...
    // without a gap or a repeat; the steady stations' are all there.
    Records app = read_all(dir, "app.rda");
    EXPECT_EQ(app.damaged, 0);
    const int killed_records = check_sequences(app, expected, killed_ids, "app.rda");

    // The same in ix, whose index finds every record once.
    Records ix = read_all(dir, "ix.rda");
    EXPECT_EQ(ix.damaged, 0);
    expected.erase(kLastStation);
    check_sequences(ix, expected, killed_ids, "ix.rda");
    {
        rel::RelationContext ctx;
        std::vector<std::uint32_t> found = rel::IndexFile::open(dir.file("ix.x01"), ctx)->record_numbers();
        std::sort(found.begin(), found.end());
        std::vector<std::uint32_t> all(ix.rows.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint32_t>(i + 1);
        EXPECT_EQ(found, all);
    }

    // No increment lost; every ari pass updated every record or none.
    Records cnt = read_all(dir, "cnt.rda");
    EXPECT_EQ(cnt.damaged, 0);
    ASSERT_EQ(cnt.rows.size(), static_cast<std::size_t>(kCounterRecords));
    EXPECT_EQ(number(cnt, 0, "C"), increments);
    const std::int64_t passes = number(cnt, 0, "D");
    for (std::size_t i = 0; i < cnt.rows.size(); ++i) EXPECT_EQ(number(cnt, i, "D"), passes) << "record " << i + 1;

    // The organised relation sorted back and forth keeps every record once, each with its own memo.
    Records om = read_all(dir, "om.rda");
    EXPECT_EQ(om.damaged, 0);
    ASSERT_EQ(om.rows.size(), static_cast<std::size_t>(kOrganisedRecords));
    std::set<std::int64_t> keys;
    for (std::size_t i = 0; i < om.rows.size(); ++i) {
        const std::int64_t key = number(om, i, "N");
        keys.insert(key);
        EXPECT_EQ(om.file->read_memo(*om.file->structure().find("M"), om.rows[i].data()), "memo " + std::to_string(key));
    }
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(kOrganisedRecords));

    // The replaced target is a whole copy of the records of some moment.
    Records zv = read_all(dir, "zv.rda");
    EXPECT_EQ(zv.damaged, 0);
    EXPECT_TRUE(whole_copy(zv));

    std::vector<std::string> left = temporary_files(dir);
    EXPECT_TRUE(left.empty()) << left.front();

    std::cout << "crash test: " << kRounds << " rounds, " << kills << " stations killed, " << app.rows.size()
              << " records in the sorted relation (" << killed_records << " from killed stations), " << ix.rows.size()
              << " indexed records, " << number(cnt, 0, "C") << " of " << increments << " increments, " << passes
              << " update passes, " << om.rows.size() << " organised records each with its memo, " << zv.rows.size() << " records in the replaced target, " << left_by_kills
              << " temporary files left by killed runs, " << left.size() << " left at the end, " << indexes_checked
              << " indexes checked against their records\n";
}

// Without kills: one station appends while another sorts the same relation
// again and again. Every append that reported success is in the sorted file.
TEST(ConcurrentSort, AppendsOfAnotherStationDuringSortsAreAllKept) {
    Workspace dir;
    dir.write_bytes("k.keys", "\"bye\" CR");
    create(dir, "app.rda", "ST(dd:4), SEQ(dd:6))", 0);
    dir.write_bytes("ap.cmd", ".es\n_openrw a app.rda\n.setn i = 0\n.do(i < 600)\n.inc i\n.setn a.ST = 1\n.setn a.SEQ = i\n"
                              "_write a 0\n.end_do\n\"hotovo\"\n_close a\nbye\n");
    std::string sorts = ".es\n.setn r = 0\n.do(r < 15)\n.inc r\n%tri\napp.rda\nSEQ-\n%\n%tri\napp.rda\nSEQ\n%\n.end_do\n\"hotovo\"\nbye\n";
    dir.write_bytes("so.cmd", sorts);
    Running appender = start(dir, "ap", 1), sorter = start(dir, "so", 2);
    EXPECT_EQ(appender.finish(60).exit_code, 0);
    EXPECT_EQ(sorter.finish(60).exit_code, 0);
    ASSERT_TRUE(finished(dir, "ap")) << dir.read("ap.txt");
    ASSERT_TRUE(finished(dir, "so")) << dir.read("so.txt");
    Records app = read_all(dir, "app.rda");
    EXPECT_EQ(app.damaged, 0);
    std::vector<int> seqs;
    for (std::size_t i = 0; i < app.rows.size(); ++i) seqs.push_back(static_cast<int>(number(app, i, "SEQ")));
    std::sort(seqs.begin(), seqs.end());
    std::vector<int> all(600);
    for (int i = 0; i < 600; ++i) all[static_cast<std::size_t>(i)] = i + 1;
    EXPECT_EQ(seqs, all);
    EXPECT_TRUE(temporary_files(dir).empty());
}

}  // namespace
}  // namespace tarvo::crash
