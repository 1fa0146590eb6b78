// Option words that change how relations are searched and locked, end to
// end through the real program, headless: every procedure runs as text and
// compiled, and both runs must leave the same screen.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/compile_text.h"
#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::procedures {
namespace {

using test_support::has_row;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

// A relation of a text and an integer.
constexpr const char* kItemDefinition =
    "12 6\n"
    "NAME 2 2 0 8 32 8 0\n"
    "QTY 4 6 200 2 32 8 0\n"
    "DAY 10 8 0 1 32 8 0\n"
    "CODE 1 9 0 10 32 4 0\n"
    "TAG 11 10 0 3 32 3 0\n"
    "$\n";

// Writes Alfa (1), Beta (2), Delta (3).
constexpr const char* kFill =
    ".es\n"
    "_openw v item\n"
    "v.name = \"Alfa\"\nv.code = 1\n_write v 0\n"
    "v.name = \"Beta\"\nv.code = 2\n_write v 0\n"
    "v.name = \"Delta\"\nv.code = 3\n_write v 0\n"
    "_close v\n";

// Runs `source` (procedure t) in `dir` as text or compiled.
ProgramRun run_in(const Workspace& dir, const std::string& source, bool compiled) {
    if (compiled) dir.write_bytes("t.cmp", test_support::compile(source));
    else dir.write_text("t.cmd", source);
    return test_support::run_headless(dir, "\"bye\" CR", {"t"});
}

// Fills the relation, then runs `source` in a fresh directory, text and compiled.
std::vector<ProgramRun> run_both(const std::string& source) {
    test_support::TwoForms setup = test_support::procedure_t(kFill + source);
    setup.files = {{"item.rdf", kItemDefinition}};
    std::vector<ProgramRun> runs = test_support::run_text_and_compiled(setup);
    for (const ProgramRun& run : runs) EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(runs[0].rows, runs[1].rows) << "text and compiled screens differ";
    return runs;
}

struct Case {
    const char* name;
    const char* source;
    std::vector<const char*> rows;    // shown
    std::vector<const char*> absent;  // never shown
};

void check(const Case& c) {
    SCOPED_TRACE(c.name);
    for (const ProgramRun& run : run_both(c.source)) {
        for (const char* row : c.rows) EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
        for (const char* row : c.absent) EXPECT_FALSE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
    }
}

TEST(OptionWords, DialogMakesTextEqualitySearchAnywhereInTheField) {
    const Case cases[] = {
        {"_find: a part inside the name is found only with dialog on",
         "_openr r item\n"
         ".enable dialog\n_find r NAME==\"lt\"\n\"zapnuto '$eof' 'r.code'\"\n"
         // A one-character value still compares from the start of the field.
         "_rewind r\n_find r NAME==\"l\"\n\"jeden znak '$eof'\"\n"
         ".disable dialog\n_rewind r\n_find r NAME==\"lt\"\n\"vypnuto '$eof'\"\n"
         // The start of the field matches either way.
         "_rewind r\n_find r NAME==\"Be\"\n\"zacatek '$eof' 'r.code'\"\n"
         "_close r\n",
         {"zapnuto n 3", "jeden znak y", "vypnuto y", "zacatek n 2"},
         {}},
        {"_list with a selection lists the records that hold",
         "_openr r item\n.enable dialog\n_list r NAME==\"ta\"\n\"zapnuto '$strlen'\"\n"
         ".disable dialog\n_list r NAME==\"ta\"\n\"vypnuto '$strlen'\"\n_close r\n",
         {"zapnuto 2", "vypnuto 0"},
         {}},
        {"an operation's selection follows the setting of the procedure that runs it",
         ".enable dialog\n%zuz\nitem.rda\nvyber.rda\nNAME==\"ta\"\n%\n"
         ".disable dialog\n%zuz\nitem.rda\nvyber2.rda\nNAME==\"ta\"\n%\n"
         "\"hotovo\"\n",
         {"2 / 3", "0 / 3", "hotovo"},
         {}},
        {"a condition inside an operation's count block follows it too",
         ".enable dialog\n%ari\nitem.rda\n.bco\nNAME==\"ta\"\n.begin\nCODE = CODE + 10\n.end\n.eco\n%\n"
         ".disable dialog\n%ari\nitem.rda\n.bco\nNAME==\"lf\"\n.begin\nCODE = CODE + 100\n.end\n.eco\n%\n"
         "_openr r item\n_read r 1\n.setn a = r.code\n_read r 2\n.setn b = r.code\n_read r 3\n.setn c = r.code\n"
         "\"kody 'a' 'b' 'c'\"\n_close r\n",
         {"kody 1 12 13"},
         {}},
    };
    for (const Case& c : cases) check(c);
}

TEST(OptionWords, BinarySearchAnswersEqualitiesAndRefusesRanges) {
    const Case cases[] = {
        {"_find: the same record for an equality; a range is error 319 until the option is off",
         "_openr r item\n.onerr chyba\n"
         ".enable binary_search\n_find r NAME==\"Beta\"\n\"rovnost '$eof' 'r.code'\"\n"
         "_rewind r\n_find r CODE>1\n\"nedoslo\"\n.exit\n"
         ".chyba:\n\"chyba '$filerr'\"\n"
         ".disable binary_search\n_rewind r\n_find r CODE>1\n\"rozsah '$eof' 'r.code'\"\n",
         {"rovnost n 2", "chyba 319", "rozsah n 2"},
         {"nedoslo"}},
        {"an operation: a negated term is error 320",
         ".onerr chyba\n.enable binary_search\n"
         "%zuz\nitem.rda\nvyber.rda\nNAME==\"Beta\"\n%\n"
         "%zuz\nitem.rda\nvyber2.rda\nNAME!=\"Beta\"\n%\n"
         "\"nedoslo\"\n.exit\n.chyba:\n\"chyba '$filerr'\"\n",
         {"1 / 3", "chyba 320"},
         {"nedoslo"}},
    };
    for (const Case& c : cases) check(c);
}

// Holds a write lock on byte 102 of a file (the header byte that guards a
// relation's records) through its own open file description, as another
// station would.
class OtherStationLock {
public:
    explicit OtherStationLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        struct flock l {};
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        l.l_start = 102;
        l.l_len = 1;
        held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &l) == 0;
    }
    ~OtherStationLock() { release(); }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

TEST(OptionWords, LocalLockOffTakesNoLocksOnLocalFiles) {
    // Another station holds the relation's lock: with local_lock off _lock
    // and _write take nothing and go through; switched on again, _lock meets
    // the other station's lock and answers at once ($filerr 3), while _write
    // waits (reporting 28 between its rounds of tries) until the other
    // station lets go, and then writes.
    const std::string source =
        ".es\n_openr r item\n_read r 1\n_openrw w item\n_read w 2\n"
        ".disable local_lock\n_lock r\n\"vypnuto '$filerr' '$eof'\"\n_unlock r\n"
        "w.code = 20\n_write w -1\n\"zapsano '$eof'\"\n"
        ".enable local_lock\n_lock r\n\"zapnuto '$filerr' '$eof'\"\n"
        ".onerr chyba\nw.code = 30\n_write w -1\n\"pockal '$eof'\"\n_read w 2\n\"kod 'w.code'\"\n.exit\n"
        ".chyba:\n\"chyba '$filerr'\"\n";
    std::vector<ProgramRun> runs;
    for (bool compiled : {false, true}) {
        Workspace dir;
        dir.write_text("item.rdf", kItemDefinition);
        ASSERT_EQ(run_in(dir, kFill, compiled).exit_code, 0);
        OtherStationLock other(dir.file("item.rda"));
        ASSERT_TRUE(other.held());
        // The other station lets go after a while, whenever the write comes.
        std::thread station([&other] {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            other.release();
        });
        runs.push_back(run_in(dir, source, compiled));
        station.join();
        EXPECT_EQ(runs.back().exit_code, 0) << runs.back().err;
        // The wait's report of 28 depends on how long the write waited.
        std::erase_if(runs.back().rows, [](const std::string& r) { return r.rfind("Chyba číslo 028", 0) == 0; });
    }
    EXPECT_EQ(runs[0].rows, runs[1].rows) << "text and compiled screens differ";
    for (const ProgramRun& run : runs) {
        for (const char* row : {"vypnuto 0 n", "zapsano n", "zapnuto 3 y", "pockal n", "kod 30"})
            EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
        EXPECT_FALSE(test_support::has_row_starting(run.rows, "chyba")) << joined(run.rows);
    }
}

}  // namespace
}  // namespace tarvo::procedures
