// Pieces reached through their commands from procedures run by the real
// program: `cpo` compiles a definition source (.rsd) into definitions and
// empty data files (opening a data file it replaces exclusively), and `pip`
// shows the information display of a file.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "tests/operations/program_fixture.h"

namespace tarvo::ops_e2e {
namespace {

bool has_line(const std::string& screen, const std::string& want) {
    std::vector<std::string> all = screen_lines(screen);
    return std::find(all.begin(), all.end(), want) != all.end();
}

bool has_line_starting(const std::string& screen, const std::string& start) {
    for (const std::string& l : screen_lines(screen))
        if (l.rfind(start, 0) == 0) return true;
    return false;
}

TEST(ReachablePieces, CpoCompilesADefinitionSourceIntoDefinitionsAndEmptyData) {
    for (bool compiled : {false, true}) {
        SCOPED_TRACE(compiled ? "compiled" : "text");
        ProgramDir dir;
        dir.write("sklad.rsd", "datbas\nzbozi\nNAZEV re 8\nCENA dd 6 2\ndodavatel\nJMENO re 20\n");
        // The new relations are written to at once through a relation variable.
        auto run = dir.run("%cpo\nsklad\n%\n"
                           "_openw v zbozi\nv.nazev = \"mouka\"\nv.cena = 12.5\n_write v 0\n_close v\n"
                           ".es\n_openr r zbozi\n_read r 1\n\"precteno 'r.nazev' 'r.cena'\"\nbye\n",
                           compiled);
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        for (const char* name : {"zbozi.rdf", "zbozi.rda", "dodavatel.rdf", "dodavatel.rda"})
            EXPECT_TRUE(dir.exists(name)) << name;
        EXPECT_TRUE(has_line_starting(run.screen, "precteno mouka 12.5")) << run.screen;
        std::vector<std::string> lines = screen_lines(run.screen);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find(" slov délka věty") != std::string::npos; }),
                  2)
            << run.screen;
    }
}

// Holds the share byte of a file as another station that has it open does.
class OtherStationOpen {
public:
    explicit OtherStationOpen(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct flock l {};
        l.l_type = F_RDLCK;
        l.l_whence = SEEK_SET;
        l.l_start = static_cast<off_t>(std::uint64_t{1} << 62);
        l.l_len = 1;
        held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &l) == 0;
    }
    ~OtherStationOpen() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

TEST(ReachablePieces, CpoOpensTheDataFileItReplacesExclusively) {
    // A data file in use, by a variable of the same procedure or by another
    // station, is not replaced: 53, and its record is still there.
    const std::string refused = ".onerr chyba\n%cpo\nsklad\n%\n\"nahrazeno\"\n.exit\n.chyba:\n.es\n\"chyba '$filerr'\"\nbye\n";
    for (bool other_station : {false, true}) {
        SCOPED_TRACE(other_station ? "another station" : "a variable of the procedure");
        ProgramDir dir;
        dir.write("sklad.rsd", "zbozi\nNAZEV re 8\n");
        auto made = dir.run("%cpo\nsklad\n%\n_openw v zbozi\nv.nazev = \"mouka\"\n_write v 0\n_close v\nbye\n");
        EXPECT_EQ(made.exit_code, 0) << made.screen;
        ASSERT_NE(dir.read("zbozi.rda").find("mouka"), std::string::npos);
        std::unique_ptr<OtherStationOpen> other;
        if (other_station) {
            other = std::make_unique<OtherStationOpen>(dir.file("zbozi.rda"));
            ASSERT_TRUE(other->held());
        }
        auto run = dir.run(other_station ? refused : "_openr r zbozi\n" + refused);
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_TRUE(has_line(run.screen, "chyba 53")) << run.screen;
        EXPECT_FALSE(has_line(run.screen, "nahrazeno")) << run.screen;
        EXPECT_NE(dir.read("zbozi.rda").find("mouka"), std::string::npos);
    }
    // Not in use: replaced by an empty relation.
    ProgramDir dir;
    dir.write("sklad.rsd", "zbozi\nNAZEV re 8\n");
    dir.run("%cpo\nsklad\n%\n_openw v zbozi\nv.nazev = \"mouka\"\n_write v 0\n_close v\nbye\n");
    auto run = dir.run(refused);
    EXPECT_TRUE(has_line(run.screen, "nahrazeno")) << run.screen;
    EXPECT_EQ(dir.read("zbozi.rda").find("mouka"), std::string::npos);
}

TEST(ReachablePieces, PipShowsTheInformationDisplayOfAFile) {
    ProgramDir dir;
    dir.relation("t.rda", {{"IVAN", 1}, {"CHATA", 20}});
    dir.write("poznamka.txt", "prvni radek\ndruhy radek\n");
    auto run = dir.run("%pip\nt.rda\n%\n%pip\npoznamka.txt\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    for (const char* want : {"Tabulka: t.rda", "Počet vět:         2 z toho setříděno:         0",
                             "Délka věty:   16 bytů. Typ souboru: pevná délka", "Struktura tabulky:",
                             "NAZEV(re:00008:000[0001/00])", "prvni radek", "druhy radek"})
        EXPECT_TRUE(has_line(run.screen, want)) << want << "\n" << run.screen;
}

}  // namespace
}  // namespace tarvo::ops_e2e
