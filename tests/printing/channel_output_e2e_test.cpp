// The printer channel (6) of the real program run headless: a block printed
// from the editor (Alt+T) goes to the printer, and after `.setprns preview`
// or `.setprns NAME.pdf` to the print preview or to a PDF file, ended with
// the command.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "tests/support/program_run.h"

namespace tarvo::channel_output_e2e {
namespace {

using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

// A text printer (type 1) printing every code as itself; attributes and
// start sequences as ESC and a letter.
std::string definition() {
    std::string out = "1,100,0,0.\n";
    for (int line = 0; line < 26; ++line) {
        int pairs = line < 25 ? 10 : 6;
        for (int p = 0; p < pairs; ++p) out += std::to_string(line * 10 + p) + ",0" + (p + 1 < pairs ? "," : ".\n");
    }
    for (int n = 0; n < 18; ++n) out += "27," + std::to_string('A' + n) + ".\n";
    for (int n = 1; n <= 12; ++n) out += "27,110," + std::to_string('0' + n % 10) + ".\n";
    return out + "0,0,0.\n";
}

std::string command_output(const std::string& command) {
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Control bytes written as \xNN, for messages.
std::string visible(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += c < 32 ? std::string(hex) : std::string(1, static_cast<char>(c));
    }
    return out;
}

bool shows(const std::vector<std::string>& rows, const std::string& text) {
    for (const auto& r : rows)
        if (r.find(text) != std::string::npos) return true;
    return false;
}

class ChannelOutput : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write_bytes("tisk1", definition());
        // Two pages: a form feed starts the second.
        dir_.write_text("blok.txt", "první řádek\ndruhý řádek\n\fdruhá strana\n");
    }
    // Edits blok.txt, marks it whole (from its start: the editor remembers the place), prints it (Alt+T) and leaves the editor (Home first: an Esc
    // waiting in the keys would cancel the print job, error 88);
    // the procedure ends after the line "po tisku", and the empty command
    // line after it ends the command: its clean-up ends channel 6's output.
    ProgramRun print_block(const std::string& destination, const std::string& keys) {
        dir_.write_text("t.cmd", ".es\n.setprn tisk1\n" + destination + "edi blok.txt\n\"po tisku\"\n");
        return test_support::run_headless(dir_, "CZA AAB CKO AAK AAT ZA ESC CR " + keys, {"t"});
    }
    Workspace dir_;
};

TEST_F(ChannelOutput, PrinterGetsTheLinesAsBefore) {
    ProgramRun r = print_block(".setprns \"blok.prn\"\n", "\"bye\" CR");
    ASSERT_EQ(r.exit_code, 0) << r.err << joined(r.rows);
    std::string bytes = dir_.read("blok.prn");
    EXPECT_EQ(bytes.rfind("\x1bn1\x1bn2" + from_utf8("první řádek\r\ndruhý řádek\r\n\f") + from_utf8("druhá strana"), 0),
              0u)
        << visible(bytes) << r.err << joined(dir_.list()) << joined(r.rows);
}

TEST_F(ChannelOutput, PreviewShowsTheLinesPageByPageAndEscReturns) {
    struct Case {
        const char* keys;
        const char* status;
        const char* shown;
        const char* hidden;
    } cases[] = {
        {"", "Strana 1/2", "druhý řádek", "druhá strana"},
        {"SD", "Strana 2/2", "druhá strana", "první řádek"},
        {"KO", "Strana 2/2", "druhá strana", "první řádek"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        ProgramRun r = print_block(".setprns preview\n", c.keys);
        std::string screen = joined(r.rows) + r.err;
        EXPECT_TRUE(shows(r.rows, "Tiskové preview   " + std::string(c.status))) << screen;
        EXPECT_TRUE(shows(r.rows, c.shown)) << screen;
        EXPECT_FALSE(shows(r.rows, c.hidden)) << screen;
    }
    ProgramRun back = print_block(".setprns preview\n", "ESC \"bye\" CR");
    ASSERT_EQ(back.exit_code, 0) << back.err << joined(back.rows);
    EXPECT_TRUE(shows(back.rows, "po tisku")) << joined(back.rows);
    EXPECT_FALSE(shows(back.rows, "Tiskové preview")) << joined(back.rows);
    EXPECT_FALSE(dir_.exists("preview"));
}

TEST_F(ChannelOutput, PdfFileHoldsTheLinesOnTheirPages) {
    ProgramRun r = print_block(".setprns \"blok.pdf\"\n", "\"bye\" CR");
    ASSERT_EQ(r.exit_code, 0) << r.err << joined(r.rows);
    ASSERT_TRUE(dir_.exists("blok.pdf")) << joined(r.rows);
    std::string path = dir_.file("blok.pdf");
    std::string first = command_output("timeout 60 pdftotext -enc UTF-8 -f 1 -l 1 '" + path + "' -");
    std::string second = command_output("timeout 60 pdftotext -enc UTF-8 -f 2 -l 2 '" + path + "' -");
    EXPECT_NE(first.find("první řádek\ndruhý řádek"), std::string::npos) << first;
    EXPECT_EQ(first.find("druhá strana"), std::string::npos) << first;
    EXPECT_NE(second.find("druhá strana"), std::string::npos) << second;
    std::string info = command_output("timeout 60 pdfinfo '" + path + "'");
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(Pages:\s+2\n)"))) << info;
}

}  // namespace
}  // namespace tarvo::channel_output_e2e
