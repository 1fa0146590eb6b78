// Standing check: the real program, headless, over damaged inputs of every
// kind it reads (relation files, index containers, text definitions, text
// and compiled procedures, menus, key scripts, configuration files). Each
// input is mutated in a fixed series (bytes changed, numbers set to extremes,
// cut short, bytes inserted) and every run must end by itself within its
// time limit, with a numbered error or a result, never a crash, a hang or
// endless output. The figures of each kind are printed.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/menus/menu_file.h"
#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/indexes/index_build.h"
#include "relations/indexes/index_file.h"
#include "relations/structure/text_definition.h"
#include "tests/support/compile_text.h"
#include "tests/support/program_run.h"

namespace tarvo::damaged_input {
namespace {

namespace fs = std::filesystem;
using test_support::has_row;
using test_support::has_row_starting;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

constexpr int kMutantsPerKind = 16;
constexpr int kSecondsPerRun = 15;
constexpr std::uintmax_t kOutputLimit = 64u << 20;  // any file past this is endless output

constexpr const char* kDefinition =
    "12 6\n"
    "NAME 2 2 0 8 32 8 0\n"
    "QTY 4 6 200 2 32 8 0\n"
    "DAY 10 8 0 1 32 8 0\n"
    "CODE 1 9 0 10 32 4 0\n"
    "TAG 11 10 0 3 32 3 0\n"
    "$\n";

// Reads the relation record by record, through its index and by key, then
// appends to it and creates a second relation from a definition.
constexpr const char* kProcedure =
    ".es\n"
    "_openr v item\n"
    "_read v 1\n.setn c = [v.code]\n\"r1 '$eof' '$filerr' 'c'\"\n"
    "_read v 2\n.setn c = [v.code]\n\"r2 '$eof' '$filerr' 'c'\"\n"
    "_read v 3\n.setn c = [v.code]\n\"r3 '$eof' '$filerr' 'c'\"\n"
    "_read v 5\n.setn c = [v.code]\n\"r5 '$eof' '$filerr' 'c'\"\n"
    "_read v 6\n\"r6 '$eof'\"\n"
    "_openr w item.x01\n"
    "_read ++w\n.setn c = [w.code]\n\"i1 '$eof' 'c'\"\n"
    "_read +w\n.setn c = [w.code]\n\"i2 '$eof' 'c'\"\n"
    "_search v \"C\"\n.setn c = [v.code]\n\"s '$eof' 'c'\"\n"
    "_close w\n_close v\n"
    "_openrw x item\n_null x\n.setn x.code = 60\n_write x 0\n\"zapsano '$strlen'\"\n_close x\n"
    "_openw n novy nova\n.setn n.code = 5\n_write n 0\n_close n\n"
    "_openr m novy nova\n_read m 1\n.setn c = [m.code]\n\"nova 'c'\"\n"
    "\"konec\"\n";

constexpr const char* kMenuSource =
    "[a] Adresy~Seznam adres, adresy\n"
    "[f] Faktury\n"
    "  [v] Vystavené, vydane 2024\n"
    "  [p] Přijaté, prijate\n"
    "[k] Konec, konec\n";

constexpr const char* kConfiguration = "/\n\n\n+ES-OR-EB+ED+EQ+M6+AR+BP+SS+CZ+F8+SV+EM+CH+LC+AS+M2+M3+LN+50+M4\n";

// The undamaged inputs, by file name.
std::map<std::string, std::string> fixture_files() {
    static const std::map<std::string, std::string> files = [] {
        Workspace dir;
        dir.write_bytes("item.rdf", kDefinition);
        rel::RelationStructure s = rel::parse_text_definition(kDefinition, rel::DefinitionOptions{});
        rel::RelationContext ctx;
        {
            auto f = rel::RelationFile::create(dir.file("item.rda"), s, ctx);
            std::vector<std::uint8_t> rec(f->record_length());
            int code = 10;
            for (const char* name : {"A", "B", "C", "D", "E"}) {
                std::fill(rec.begin(), rec.end(), 0);
                rel::set_text(*s.find("NAME"), rec.data(), name);
                rel::set_number(*s.find("CODE"), rec.data(), code);
                code += 10;
                f->append(rec.data());
            }
        }
        rel::run_index_command({dir.file("item.x01"), dir.file("item.rda"), "NAME", nullptr, nullptr}, ctx);
        std::map<std::string, std::string> out;
        for (const char* name : {"item.rdf", "item.rda", "item.x__"}) out[name] = dir.read(name);
        out["novy.rdf"] = kDefinition;
        out["t.cmd"] = from_utf8(kProcedure);
        out["t.cmp"] = test_support::compile(kProcedure);
        out["hlavni.xmn"] = format_menu_file(parse_menu_source(from_utf8(kMenuSource)));
        out["menu.cmd"] = from_utf8(".es\n.menu(hlavni) volba\n\"volba 'volba'\"\n\"konec\"\n");
        out["adresy.cmd"] = from_utf8("\"bezi adresy\"\n");
        out["init5w"] = kConfiguration;
        return out;
    }();
    return files;
}

struct Kind {
    const char* name;
    std::string mutated;    // the file that is damaged
    std::string procedure;  // what runs: "t" (t.cmd or t.cmp) or "menu"
    bool compiled = false;  // t.cmp instead of t.cmd
    bool data = false;      // only data is damaged: the procedure itself reaches its end or an error
};

const std::string kKeys = "\"bye\" CR";
const std::string kMenuKeys = "CR \"bye\" CR";

// One damaged copy of `bytes`: a few bytes changed, a number set to an
// extreme value, the file cut short, bytes inserted, or a digit of a text
// changed (another number in a definition or a procedure).
std::string mutate(const std::string& bytes, std::mt19937& rng) {
    std::string out = bytes;
    if (out.empty()) return std::string(1, static_cast<char>(rng()));
    auto at = [&](std::size_t span) { return rng() % std::max<std::size_t>(1, std::min(span, out.size())); };
    switch (rng() % 6) {
    case 5: {
        std::vector<std::size_t> digits;
        for (std::size_t i = 0; i < out.size(); ++i)
            if (out[i] >= '0' && out[i] <= '9') digits.push_back(i);
        if (!digits.empty()) {
            out[digits[rng() % digits.size()]] = static_cast<char>('0' + rng() % 10);
            break;
        }
        [[fallthrough]];
    }
    case 0:
    case 1: {
        // The start of a file (headers, tables, structures) most often, the
        // first kilobytes (an index container's first sub-file), or anywhere.
        static const std::size_t spans[] = {512, 512, 4096, SIZE_MAX};
        const std::size_t span = spans[rng() % std::size(spans)];
        for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) out[at(span)] = static_cast<char>(rng());
        break;
    }
    case 2: {
        static const std::uint32_t extremes[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFF, 0x10000};
        const std::uint32_t v = extremes[rng() % std::size(extremes)];
        std::size_t p = at(rng() % 2 ? 256 : 1024) & ~std::size_t{1};
        for (int b = 0; b < 4 && p + b < out.size(); ++b) out[p + b] = static_cast<char>(v >> (8 * b));
        break;
    }
    case 3:
        out.resize(at(out.size()));
        break;
    default: {
        std::string junk(1 + rng() % 64, '\0');
        for (auto& c : junk) c = static_cast<char>(rng());
        out.insert(at(out.size()), junk);
        break;
    }
    }
    return out;
}

struct Figures {
    int correct = 0, errors = 0, refused = 0, ran_out = 0, other = 0;
    double longest = 0;
};

// Runs the kind's procedure in a directory holding the inputs, with `file`
// replaced by `bytes` (the undamaged inputs when empty).
ProgramRun run_with(const Kind& kind, const std::string& file, const std::string* bytes, const std::string& keys) {
    Workspace dir;
    for (const auto& [name, contents] : fixture_files()) {
        if (name == "t.cmp" && !kind.compiled) continue;
        if (name == "t.cmd" && kind.compiled) continue;
        if (name == "init5w" && file != "init5w") continue;
        dir.write_bytes(name, bytes && name == file ? *bytes : contents);
    }
    test_support::HeadlessOptions options;
    options.seconds = kSecondsPerRun;
    ProgramRun run = test_support::run_headless(dir, keys, {kind.procedure}, options);
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_LT(entry.file_size(), kOutputLimit) << entry.path().filename() << ": endless output";
    return run;
}

void check_kind(const Kind& kind, unsigned seed) {
    const bool is_keys = std::string(kind.mutated) == "run.keys";
    const std::string keys = kind.procedure == "menu" ? kMenuKeys : kKeys;
    const std::string original = is_keys ? keys : fixture_files().at(kind.mutated);
    ProgramRun baseline = run_with(kind, kind.mutated, nullptr, keys);
    ASSERT_EQ(baseline.exit_code, 0) << baseline.err;
    ASSERT_TRUE(has_row(baseline.rows, "konec")) << joined(baseline.rows);
    ASSERT_FALSE(has_row_starting(baseline.rows, "Chyba")) << joined(baseline.rows);
    std::mt19937 rng(seed);
    Figures fig;
    for (int i = 0; i < kMutantsPerKind; ++i) {
        const std::string damaged = mutate(original, rng);
        SCOPED_TRACE(std::string(kind.name) + " mutant " + std::to_string(i));
        const auto started = std::chrono::steady_clock::now();
        ProgramRun run = is_keys ? run_with(kind, "", nullptr, damaged) : run_with(kind, kind.mutated, &damaged, keys);
        fig.longest = std::max(fig.longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        // A crash (signal) or a run past its time limit gives -1.
        ASSERT_NE(run.exit_code, -1) << "crashed or hung\n" << run.err << joined(run.rows);
        EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 2 || run.exit_code == 3) << run.exit_code << "\n" << run.err;
        const bool error = has_row_starting(run.rows, "Chyba");
        if (run.rows == baseline.rows) ++fig.correct;
        else if (error) ++fig.errors;
        else if (run.exit_code == 2) ++fig.refused;
        else if (run.exit_code == 3) ++fig.ran_out;
        else ++fig.other;
        // The procedure was not damaged: it reaches its end, or stops at a numbered error.
        if (kind.data) {
            EXPECT_TRUE(error || has_row(run.rows, "konec")) << joined(run.rows);
        }
    }
    std::printf("damaged %s: %d runs: %d correct, %d numbered errors, %d refused before the run, %d key script ran out, "
                "%d other results; longest run %.2f s\n",
                kind.name, kMutantsPerKind, fig.correct, fig.errors, fig.refused, fig.ran_out, fig.other, fig.longest);
}

TEST(DamagedInput, RelationFiles) { check_kind({"relation files", "item.rda", "t", false, true}, 101); }
TEST(DamagedInput, IndexContainers) { check_kind({"index containers", "item.x__", "t", false, true}, 202); }
TEST(DamagedInput, Definitions) { check_kind({"definitions", "novy.rdf", "t", false, true}, 303); }
TEST(DamagedInput, TextProcedures) { check_kind({"text procedures", "t.cmd", "t", false, false}, 404); }
TEST(DamagedInput, CompiledProcedures) { check_kind({"compiled procedures", "t.cmp", "t", true, false}, 505); }
TEST(DamagedInput, Menus) { check_kind({"menus", "hlavni.xmn", "menu", false, false}, 606); }
TEST(DamagedInput, KeyScripts) { check_kind({"key scripts", "run.keys", "t", false, false}, 707); }
TEST(DamagedInput, ConfigurationFiles) { check_kind({"configuration files", "init5w", "t", false, false}, 808); }

// An index entry pointing past the relation ends a read through the index
// and a keyed search with error 255 and "Index je poskozen!!" on the
// screen, instead of a silent "not found".
TEST(DamagedInput, DamagedIndexEntryIsReported) {
    const std::map<std::string, std::string> files = fixture_files();
    const char* procedures[] = {
        ".es\n_openr w item.x01\n_read ++w\n_read +w\n_read +w\n\"cteni '$eof'\"\n",
        ".es\n_openr v item\n_search v \"C\"\n\"hledani '$eof'\"\n",
    };
    for (const char* procedure : procedures) {
        SCOPED_TRACE(procedure);
        Workspace dir;
        for (const auto& [name, contents] : files) dir.write_bytes(name, contents);
        {
            rel::RelationContext ctx;
            auto x = rel::IndexFile::open(dir.file("item.x01"), ctx);
            std::vector<std::uint8_t> entry(x->layout().entry_length());
            ASSERT_NE(x->file().read(3, entry.data()), rel::kPastEnd);
            x->layout().set_record_number(entry.data(), 999);
            x->file().write_bytes(x->file().header().first_record + 2 * entry.size(), entry.data(), entry.size());
        }
        dir.write_text("t.cmd", procedure);
        ProgramRun run = test_support::run_headless(dir, kKeys, {"t"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(has_row_starting(run.rows, "Chyba číslo 255")) << joined(run.rows);
        EXPECT_NE(joined(run.rows).find("Index je poskozen!!"), std::string::npos) << joined(run.rows);
    }
}

}  // namespace
}  // namespace tarvo::damaged_input
