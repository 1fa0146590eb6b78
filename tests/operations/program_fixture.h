#pragma once
// A directory of relation files and procedures, and the real program run
// headless on procedure `t` in it through the shared program runner (killed
// after a minute). The screen dump it leaves is UTF-8.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/structure/inline_definition.h"
#include "tests/support/compile_text.h"
#include "tests/support/program_run.h"

namespace tarvo::ops_e2e {

class ProgramDir {
public:
    std::string file(const std::string& name) const { return dir_.file(name); }
    // Text given in UTF-8 is stored in the internal code page.
    void write(const std::string& name, const std::string& utf8) const { dir_.write_text(name, utf8); }
    std::string read(const std::string& name) const { return dir_.read(name); }
    bool exists(const std::string& name) const { return dir_.exists(name); }
    const test_support::Workspace& workspace() const { return dir_; }

    // A relation of a text and a number field, "NAZEV(re:8), N(dd:6))" unless
    // other names are given, with the rows given.
    using Row = std::pair<std::string, std::int64_t>;
    void relation(const std::string& name, const std::vector<Row>& rows,
                  const char* definition = "NAZEV(re:8), N(dd:6))") const {
        rel::RelationStructure s = rel::parse_inline_definition(definition, rel::DefinitionOptions{});
        rel::RelationContext ctx;
        auto f = rel::RelationFile::create(file(name), s, ctx);
        std::vector<std::uint8_t> rec(s.record_bytes);
        for (const Row& r : rows) {
            std::fill(rec.begin(), rec.end(), 0);
            rel::set_text(s.fields[0], rec.data(), from_utf8(r.first));
            rel::set_number(s.fields[1], rec.data(), r.second);
            f->append(rec.data());
        }
        f->close();
    }
    // The live records of such a relation, in file order (none when the
    // relation does not exist).
    std::vector<Row> rows(const std::string& name) const {
        rel::RelationContext ctx;
        std::vector<Row> out;
        if (!exists(name)) return out;
        auto f = rel::RelationFile::open(file(name), ctx);
        std::vector<std::uint8_t> rec(f->record_length());
        const rel::RelationStructure& s = f->structure();
        for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
            f->read(n, rec.data());
            if ((rec[0] | (rec[1] << 8)) & rel::kDeletedBit) continue;
            std::string text = to_utf8(rel::get_text(*s.find("NAZEV"), rec.data()));
            while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
            out.push_back({text, rel::get_number(*s.find("N"), rec.data()).value_or(-1)});
        }
        return out;
    }

    struct Run {
        int exit_code = -1;
        std::string screen;  // UTF-8
    };
    // Runs procedure t (written from `procedure`, UTF-8, as t.cmd or compiled
    // as t.cmp) and returns the screen.
    Run run(const std::string& procedure, bool compiled = false) const {
        std::error_code ec;
        std::filesystem::remove(file(compiled ? "t.cmd" : "t.cmp"), ec);  // only the form under test
        if (compiled) dir_.write_bytes("t.cmp", test_support::compile(procedure));
        else write("t.cmd", procedure);
        test_support::ProgramRun r = test_support::run_headless(dir_, "\"bye\" CR", {"t"});
        return Run{r.exit_code, test_support::joined(r.rows)};
    }

    // Runs `lines` (each ended by a line end) under `.onerr`: the screen shows
    // "hotovo" when they went through, else "chyba N" with the error number.
    Run run_caught(const std::string& lines) const {
        return run(".onerr chyba\n" + lines + "\"hotovo\"\n.exit\n.chyba:\n.es\n\"chyba '$filerr'\"\nbye\n");
    }

private:
    test_support::Workspace dir_;
};

// The screen's lines with trailing blanks removed.
inline std::vector<std::string> screen_lines(const std::string& screen) {
    std::vector<std::string> out;
    std::istringstream in(screen);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        out.push_back(line);
    }
    return out;
}

}  // namespace tarvo::ops_e2e
