#include "platform/codepages/code_page.h"
#include "host/messages/error_log.h"
#include "host/messages/error_report.h"
#include "host/messages/message_file.h"
#include "host/messages/message_line.h"
#include "host/messages/messages.h"
#include "host/messages/output_channels.h"
#include "host/messages/secret_mask.h"
#include "host/messages/yes_no_panel.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "language/compiler/text_table.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace tarvo {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_all(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string numbered_source(int count) {
    std::string source;
    for (int i = 1; i <= count; ++i) source += "Text " + std::to_string(i) + "\r\n";
    return source;
}

TEST(MessageFile, ThreeHundredTextsAreFoundAcrossTheGroupsOf255) {
    auto file = MessageFile::from_bytes(compiled::build_text_table(numbered_source(300)));
    ASSERT_EQ(file.state(), MessageFile::State::ok);
    EXPECT_EQ(file.count(), 300);
    for (int n : {1, 254, 255, 256, 257, 300}) EXPECT_EQ(file.raw_text(n), "Text " + std::to_string(n)) << n;
    EXPECT_FALSE(file.raw_text(0));
    EXPECT_FALSE(file.raw_text(301));
}

TEST(MessageFile, DamagedFilesAreRecognisedAndNeverReadPastTheirEnd) {
    std::string good = compiled::build_text_table(numbered_source(10));
    std::string first_too_big = good, falling = good, past_end = good;
    first_too_big[0] = static_cast<char>(0xFE), first_too_big[1] = static_cast<char>(0x7F);
    std::swap(falling[4], falling[6]);
    past_end[20] = static_cast<char>(0xFF), past_end[21] = static_cast<char>(0x7F);
    struct Case { const char* name; std::string bytes; };
    const Case cases[] = {
        {"empty", ""}, {"one byte", "\x04"}, {"odd first offset", std::string("\x03\x00", 2)},
        {"first offset past the end", first_too_big}, {"offsets falling", falling},
        {"last offset past the end", past_end}, {"truncated", good.substr(0, good.size() - 3)},
    };
    for (const auto& c : cases) {
        auto file = MessageFile::from_bytes(c.bytes);
        EXPECT_EQ(file.state(), MessageFile::State::damaged) << c.name;
        EXPECT_FALSE(file.raw_text(1)) << c.name;
    }
}

struct MessagesFixture : ::testing::Test {
    TempDir dir;
    Session session;
    void SetUp() override {
        auto& settings = session.part<MessageSettings>();
        settings.working_directory = dir.path;
    }
};

TEST_F(MessagesFixture, MissingOrDamagedFileGivesTheFixedTextAndTheReportSaysDamaged) {
    EXPECT_EQ(to_utf8(message_text(session, 7)), "Chyba číslo 007");
    Session other;
    other.part<MessageSettings>().working_directory = dir.path;
    write_all(dir.file("chb."), "\x50\x00garbage");
    EXPECT_EQ(to_utf8(message_text(other, 44)), "Chyba číslo 044");
    std::string report = to_utf8(error_report_text(other, TarvoError(44)));
    EXPECT_NE(report.find("Poškozený soubor: chb."), std::string::npos) << report;
}

TEST_F(MessagesFixture, TextsComeFromTheFileOnTheProcedurePathConvertedFromKoi8) {
    // "Soubor nenalezen" with a KOI8-CS 'ý' (0xD9).
    write_all(dir.file("chb."), compiled::build_text_table("Chyba jedna\r\nNen\xD9 soubor\r\n"));
    session.part<MessageSettings>().find_procedure_file = [this](std::string_view name) {
        return dir.file(std::string(name));
    };
    EXPECT_EQ(to_utf8(message_text(session, 2)), "Nený soubor");
    EXPECT_EQ(to_utf8(message_text(session, 3)), "Chyba číslo 003");
}

TEST_F(MessagesFixture, ErrorInACalledProcedureIsLoggedWithBothLevelsOnce) {
    write_all(dir.file("chb."), compiled::build_text_table("Prvni\r\nSoubor nelze otevrit\r\n"));
    auto& context = session.part<ErrorContext>();
    context.levels = {{"hlavni.cmd", 12}, {"podprog.cmd", 345}};
    context.command = ".openftp server,jan,tajneheslo";
    auto& settings = session.part<MessageSettings>();
    settings.log_level = 2;
    settings.computer_name = "STANICE";
    settings.user_name = "jan";
    std::string shown;
    session.part<MessageLine>().draw = [&](std::string_view t) { shown = std::string(t); };

    report_runtime_error(session, TarvoError(2, "data.rda"));
    std::string log = read_all(dir.file(kErrorLogName));
    ASSERT_EQ(log.substr(0, 4), "Dne ");
    auto after_date = log.find("\r\n");
    ASSERT_EQ(after_date, 21u) << log;
    EXPECT_EQ(log.substr(after_date + 2),
              "STANICE\r\njan\r\nhlavni.cmd:00012 \r\npodprog.cmd:00345 Soubor nelze otevrit\r\n"
              ".openftp server,jan,********\r\ndata.rda\r\n");
    EXPECT_EQ(shown, "Soubor nelze otevrit podprog.cmd:345: data.rda");
    struct stat st {};
    ASSERT_EQ(::stat(dir.file(kErrorLogName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second report of the same command's error is not logged again; the
    // next command's is, appended after the first.
    context.reported = true;
    log_error(session, 2, {});
    EXPECT_EQ(read_all(dir.file(kErrorLogName)), log);
    context.reported = false;
    report_runtime_error(session, TarvoError(380));
    std::string grown = read_all(dir.file(kErrorLogName));
    EXPECT_EQ(grown.substr(0, log.size()), log);
    EXPECT_EQ(grown.substr(grown.size() - 2), "\r\n");
    EXPECT_EQ(grown.find(".openftp", log.size()), std::string::npos) << "error 380 has no command text";
}

TEST(ErrorLog, LongCommandsAreLeftOutAndTheExtraTextFollows) {
    ErrorLogEntry entry;
    entry.error = 44;
    entry.command = std::string(300, 'x');
    entry.extra = "soubor.rda";
    std::string bytes = format_error_log_entry(entry);
    EXPECT_EQ(bytes.substr(23), "\r\nsoubor.rda\r\n");
    entry.command = "dir";
    entry.extra.clear();
    EXPECT_EQ(format_error_log_entry(entry).substr(23), "dir\r\n");
}

TEST(SecretMask, PasswordsOfTheStatementsThatTakeThemAreMasked) {
    struct Case { const char* line; const char* masked; };
    const Case cases[] = {
        {".openftp ftp.firma.cz,jan,heslo1,21", ".openftp ftp.firma.cz,jan,********,21"},
        {".opensftp srv:22, jan, tajne", ".opensftp srv:22, jan, ********"},
        {".direct_mail Jan,jan@x.cz,smtp.x.cz,jan,heslo,seznam.txt,1025",
         ".direct_mail Jan,jan@x.cz,smtp.x.cz,jan,********,seznam.txt,1025"},
        {".encrypt_pdf majitel,ctenar", ".encrypt_pdf ********,********"},
        {".pkcs12_pem c.p12,p12heslo,pemheslo,k.pem", ".pkcs12_pem c.p12,********,********,k.pem"},
        {".dgst klic.pem,heslo,data.txt,podpis", ".dgst klic.pem,********,data.txt,podpis"},
        {".crypt_genpasswdkey heslo,sul-aplikace,k.hex", ".crypt_genpasswdkey ********,sul-aplikace,k.hex"},
        {".crypt_genkey rsa2048,k.pem,heslo", ".crypt_genkey rsa2048,k.pem,********"},
        {".crypt_publickey k.pem,heslo,k.pub", ".crypt_publickey k.pem,********,k.pub"},
        {".crypt_signmessage c.p12,heslo,d.txt,d.p7s", ".crypt_signmessage c.p12,********,d.txt,d.p7s"},
        {".readhttp www.x.cz,/a,vystup.txt,30,jan,heslo", ".readhttp www.x.cz,/a,vystup.txt,30,********,********"},
        {"zuz {{[zdroj;jan;heslo]\\tabulka}},cil", "zuz {{[zdroj;jan;********]\\tabulka}},cil"},
        {"_connect zdroj;jan;heslo", "_connect zdroj;jan;********"},
        {"_CONNECT {{[zdroj;jan;heslo]}}", "_CONNECT {{[zdroj;jan;********]}}"},
        {"DSN=x;UID=jan;PWD=tajne;", "DSN=x;UID=jan;PWD=********;"},
        {"stahni https://jan:heslo@server/cesta", "stahni https://jan:********@server/cesta"},
        {".openftp server,,", ".openftp server,,"},
        {"dir c:\\data", "dir c:\\data"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_secrets(c.line), c.masked) << c.line;
}

TEST(OutputChannels, ChannelsGoWhereTheyBelong) {
    Session session;
    std::string line, window, printer, redirected;
    session.part<MessageLine>().draw = [&](std::string_view t) { line = std::string(t); };
    auto& out = session.part<OutputChannels>();
    out.printer = [&](std::string_view t, bool nl) { printer += (nl ? "|" : "") + std::string(t); return 0; };
    out.left_margin = 25;

    // Channel 1 without a runtime window shows on the message line.
    write_channel(session, -1, "bez okna");
    EXPECT_EQ(line, "bez okna");
    write_channel(session, 7, " dal");
    EXPECT_EQ(line, "bez okna dal");
    write_line(session, 7, "nova");
    EXPECT_EQ(line, "nova");

    out.window = [&](std::string_view t, bool nl) { window += (nl ? "|" : "") + std::string(t); return 0; };
    write_channel(session, 3, "a");
    write_channel(session, -8, "b");  // no list file: like channel 2
    EXPECT_EQ(window, "a|b");

    write_line(session, 6, "tisk");
    EXPECT_EQ(printer, "|" + std::string(25, ' ') + "tisk");

    out.redirect = [&](std::string_view t, bool) { redirected += std::string(t); return 0; };
    window.clear();
    write_channel(session, 2, "okno");
    write_channel(session, 1, "soubor");
    write_channel(session, 7, "+zprava");
    EXPECT_EQ(window, "okno");
    EXPECT_EQ(redirected, "soubor+zprava");

    out.window = [](std::string_view, bool) { return -1; };  // Esc
    EXPECT_EQ(write_channel(session, 2, "x"), -1);
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

TEST(YesNoPanel, ClicksInsideTheButtonsAnswer) {
    struct Case { int row, column, answer; };
    // Panel at (10, 20): buttons at columns 21-25, 27-31, 33-37, rows 10-12.
    const Case cases[] = {{10, 21, 'a'}, {12, 25, 'a'}, {11, 27, 'n'}, {11, 37, 27},
                          {11, 26, 0},   {11, 20, 0},   {9, 22, 0},    {13, 22, 0}, {11, 38, 0}};
    for (const auto& c : cases) EXPECT_EQ(yes_no_panel_hit(10, 20, c.row, c.column), c.answer) << c.row << "," << c.column;
    Session session;
    EXPECT_FALSE(yes_no_panel_available(session));
    session.part<MessageSettings>().large_toolbar = true;
    EXPECT_TRUE(yes_no_panel_available(session));
    session.part<MessageSettings>().physical_key_seen = true;
    EXPECT_FALSE(yes_no_panel_available(session));
}

// The message line in the font `.setfnts` chose; the colours stay the screen's.
TEST(MessageLine, DrawnInItsOwnFontWhenOneIsSet) {
    ScreenOptions options;
    options.columns = 40;
    options.rows = 5;
    TextScreen screen(options);
    Session session;
    session.screen = &screen;
    screen.set_attribute(make_attribute(14, 1));
    show_message(session, "a");
    EXPECT_EQ(screen.cell(4, 0).attribute, make_attribute(14, 1));
    session.part<MessageLine>().font = 3;
    show_message(session, "b");
    EXPECT_EQ(screen.cell(4, 0).character, 'b');
    EXPECT_EQ(screen.cell(4, 0).attribute, make_attribute(14, 1, 3));
    EXPECT_EQ(screen.cell(4, 39).attribute, make_attribute(14, 1, 3)) << "the whole line";
}


// A message longer than the row ends at a word with "..." rather than mid-word at the edge.
TEST(MessageLine, LongMessageEndsAtAWord) {
    ScreenOptions options;
    options.columns = 40;
    options.rows = 5;
    TextScreen screen(options);
    Session session;
    session.screen = &screen;
    auto row = [&] {
        std::string r;
        for (int c = 0; c < 40; ++c) r += char(screen.cell(4, c).character);
        return r;
    };
    show_message(session, "Chyba cislo 340 /dev/lp0: Soubor nebo adresar neexistuje");
    EXPECT_EQ(row(), "Chyba cislo 340 /dev/lp0: Soubor nebo...");
    show_message(session, "Kratka zprava");
    EXPECT_EQ(row(), "Kratka zprava" + std::string(27, ' '));
    show_message(session, std::string(50, 'x'));  // no word to end at: cut where it must be
    EXPECT_EQ(row(), std::string(37, 'x') + "...");
}

}  // namespace
}  // namespace tarvo
