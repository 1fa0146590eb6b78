// The demo's batch job run headless by the real program: it generates the
// sample invoices and customers, sorts, restricts, joins and sums them, and
// writes the report. The expected report is computed here from the same
// rules the job uses to make its data.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "tests/support/program_run.h"

namespace tarvo::demo_batch {
namespace {

using test_support::Workspace;

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::string money(std::int64_t hundredths) {
    std::ostringstream s;
    s << hundredths / 100 << '.' << (hundredths % 100 < 10 ? "0" : "") << hundredths % 100;
    return s.str();
}

TEST(DemoBatch, ReportHoldsTheLargeInvoicesPerTownWithTotals) {
    Workspace dir;
    for (const char* name : {"davka.cmd", "prehled_pdf.cmd", "prehled_html.cmd", "zakaznici.csv"})
        std::filesystem::copy_file(std::string(TARVO_SOURCE_DIR) + "/demo/" + name, dir.file(name));
    test_support::HeadlessOptions options;
    options.seconds = 120;
    test_support::ProgramRun run = test_support::run_headless(dir, "\"bye\" CR", {"davka"}, options);
    ASSERT_EQ(run.exit_code, 0) << run.err << test_support::joined(run.rows);
    ASSERT_TRUE(dir.exists("prehled.lst")) << test_support::joined(run.rows);
    EXPECT_EQ(test_support::joined(run.rows).find("Chyba"), std::string::npos) << test_support::joined(run.rows);

    // Invoice n (1-4096): customer n*37 mod 256 + 1, amount (n*521 mod 50000) tenths;
    // customer c lives in town c mod 5 + 1. Large: 1000 and more.
    const char* towns[] = {"", "Praha", "Brno", "Ostrava", "Plzeň", "Olomouc"};
    std::map<int, std::pair<int, std::int64_t>> per_town;  // count, hundredths
    int count = 0;
    std::int64_t sum = 0;
    for (int n = 1; n <= 4096; ++n) {
        std::int64_t amount = static_cast<std::int64_t>(n) * 521 % 50000 * 10;
        if (amount < 100000) continue;
        int customer = n * 37 % 256 + 1;
        auto& t = per_town[customer % 5 + 1];
        ++t.first;
        t.second += amount;
        ++count;
        sum += amount;
    }
    // The list file is in the internal code page.
    std::string report = tarvo::to_utf8(dir.read("prehled.lst"));
    std::istringstream lines(report);
    std::vector<std::vector<std::string>> rows;
    for (std::string l; std::getline(lines, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (!l.empty()) {
            EXPECT_EQ(l.rfind("  ", 0), 0u) << "margin of two blanks: " << l;
        }
        rows.push_back(words(l));
    }
    ASSERT_GE(rows.size(), 10u) << report;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Velké", "faktury", "podle", "měst"}));
    std::size_t at = 4;  // heading, blank, titles, rule
    for (const auto& [town, t] : per_town) {
        ASSERT_LT(at, rows.size());
        EXPECT_EQ(rows[at++], (std::vector<std::string>{towns[town], std::to_string(t.first), money(t.second)})) << report;
    }
    ASSERT_LT(at + 1, rows.size());
    EXPECT_EQ(rows[at + 1], (std::vector<std::string>{"Celkem", std::to_string(count), money(sum)})) << report;
    // The report was also listed on the screen.
    EXPECT_NE(test_support::joined(run.rows).find("Celkem"), std::string::npos) << test_support::joined(run.rows);

    // And written as a PDF document, its table framed: the text poppler reads
    // from it has the Czech heading and the same total.
    ASSERT_TRUE(dir.exists("prehled.pdf")) << test_support::joined(run.rows);
    std::string text;
    if (std::FILE* p = ::popen(("timeout 60 pdftotext -enc UTF-8 -layout '" + dir.file("prehled.pdf") + "' - 2>&1").c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
        ::pclose(p);
    }
    EXPECT_NE(text.find("VELKÉ FAKTURY PODLE MĚST"), std::string::npos) << text;
    std::istringstream pdf_lines(text);
    bool total = false;
    for (std::string l; std::getline(pdf_lines, l);)
        total = total || words(l) == std::vector<std::string>{"Celkem", std::to_string(count), money(sum)};
    EXPECT_TRUE(total) << text;

    // The partner's customers were imported from the CSV file in 1250: names
    // with their quotes and separators, towns, dates.
    {
        ASSERT_TRUE(dir.exists("novi.rda")) << test_support::joined(run.rows);
        rel::RelationContext ctx;
        auto f = rel::RelationFile::open(dir.file("novi.rda"), ctx);
        const rel::RelationStructure& s = f->structure();
        for (const char* name : {"Číslo", "Jméno", "Město", "Zákazníkem_o"}) ASSERT_NE(s.find(from_utf8(name)), nullptr) << name;
        std::vector<std::string> got;
        std::vector<std::uint8_t> rec(f->record_length());
        for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
            f->read(n, rec.data());
            auto text = [&](const char* name) {
                const rel::FieldDescriptor& d = *s.find(from_utf8(name));
                return to_utf8(rel::get_var_text(s, d, rec.data()));
            };
            auto since = rel::get_date(*s.find(from_utf8("Zákazníkem_o")), rec.data());
            got.push_back(std::to_string(rel::get_number(*s.find(from_utf8("Číslo")), rec.data()).value_or(-1)) + "|" +
                          text("Jméno") + "|" + text("Město") + "|" + std::to_string(since ? since->year : 0));
        }
        EXPECT_EQ(got, (std::vector<std::string>{"301|Řeznictví Dvořák|Plzeň|2019", "302|Pekárna Šťastná|Brno|2020",
                                                 "303|Železářství Kůň|Ostrava|2021", "304|Čistírna \"U Jezera\"|Praha|2022",
                                                 "305|Květiny; dárky|Olomouc|2023"}));
    }

    // Every invoice got its month (n mod 12 + 1): the whole update block ran,
    // none of it cut off at the answer's width.
    {
        std::FILE* f = std::fopen(dir.file("mesice.cmd").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("%zmt\nmesice.txt\n20\nfaktura.rda\n\nCISLO>0\n.pr(CISLO, \"|\", MESIC)\n%\n", f);
        std::fclose(f);
    }
    test_support::ProgramRun months = test_support::run_headless(dir, "\"bye\" CR", {"mesice"}, options);
    ASSERT_EQ(months.exit_code, 0) << months.err << test_support::joined(months.rows);
    std::istringstream listed(dir.read("mesice.txt"));
    int checked = 0;
    for (std::string l; std::getline(listed, l);) {
        std::size_t bar = l.find('|');
        if (bar == std::string::npos) continue;
        int n = std::stoi(l.substr(0, bar));
        EXPECT_EQ(std::stoi(l.substr(bar + 1)), n % 12 + 1) << l;
        ++checked;
    }
    EXPECT_EQ(checked, 4096);
}

}  // namespace
}  // namespace tarvo::demo_batch
