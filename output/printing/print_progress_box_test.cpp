// A page printer's job shows its progress box on the text screen while it
// prints (the title, the page, Esc to stop), Esc there cancels with error 88,
// and a job for the grid's preview shows none.
#include "output/printing/print_progress_box.h"

#include <gtest/gtest.h>

#include "host/headless/headless_host.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "output/printer/definition_test_support.h"
#include "output/printing/printer_setup.h"
#include "platform/codepages/code_page.h"
#include "tests/support/temp_dir.h"

namespace tarvo::printing {
namespace {

// Session whose printer setup is filled in directly, with no definition file. It has a type 4
// definition, so open_job treats it as a page printer and opens the progress box, and it prints to
// a file in a temporary directory. `keys` is the script the headless host replays as keystrokes.
struct PagePrinterSession {
    explicit PagePrinterSession(const char* keys = "")
        : host(KeySource::from_text(keys, KeyScriptSyntax{})), screen(options(), &host) {
        session.host = &host;
        session.screen = &screen;
        PrinterSetup& p = session.part<PrinterSetup>();
        // Setting tried and loaded makes printer_setup keep this definition instead of searching
        // for definition files.
        p.tried = p.loaded = true;
        std::string text = "4,100,0,0.\n" + printer::test::table_lines() + printer::test::attribute_lines() +
                           printer::test::control_lines() + "0,0,0.\n";
        EXPECT_EQ(printer::parse_printer_definition(text, p.definition), 0);
        // The plain text renderer stands in for a real page renderer.
        p.page_renderer = [] { return std::make_unique<printer::PlainTextRenderer>(); };
        p.target.kind = SinkKind::file;
        p.target.name = dir / "tisk.txt";
        p.target_set = true;
    }
    static ScreenOptions options() {
        ScreenOptions o;
        o.columns = 80;
        o.rows = 25;
        o.bits_per_pixel = 24;
        return o;
    }
    // Returns the whole screen as UTF-8, one line per row, so the tests can search it for the
    // box's texts.
    std::string screen_text() {
        std::string all;
        for (int row = 0; row < screen.rows(); ++row) all += to_utf8(screen.read_text(row, 0, screen.columns())) + "\n";
        return all;
    }
    test_support::TempDir dir;
    HeadlessHost host;
    TextScreen screen;
    Session session;
};

// The box appears as soon as open_job returns, shows page 2 after new_page through the
// page_started hook, and disappears once the ActiveJob is destroyed.
TEST(PrintProgressBox, ShowsTheTitleAndThePageWhileThePagePrinterPrints) {
    PagePrinterSession s;
    std::unique_ptr<ActiveJob> job = open_job(s.session, from_utf8("Faktury"));
    std::string shown = s.screen_text();
    EXPECT_NE(shown.find("Faktury"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Tisk strany 1"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Esc - zrušení tisku"), std::string::npos) << shown;
    job->job->text("a");
    job->job->line_end();
    job->job->new_page();
    shown = s.screen_text();
    EXPECT_NE(shown.find("Tisk strany 2"), std::string::npos) << shown;
    job->job->end();
    job.reset();
    shown = s.screen_text();
    EXPECT_EQ(shown.find("Tisk strany"), std::string::npos) << "the box closes with the job\n" << shown;
    EXPECT_EQ(shown.find("Faktury"), std::string::npos) << shown;
}

// The scripted Esc is seen by the job's cancel hook while lines are printed. The job throws the
// cancel error, and after the reset no file is left in the directory and the box is gone.
TEST(PrintProgressBox, EscCancelsThePagePrintersJobWithError88) {
    PagePrinterSession s("#27");  // Esc
    std::unique_ptr<ActiveJob> job = open_job(s.session, from_utf8("Faktury"));
    try {
        for (int i = 0; i < 200; ++i) {
            job->job->text("radek");
            job->job->line_end();
        }
        FAIL() << "not cancelled";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), printer::kErrorCancelled);
    }
    job.reset();
    EXPECT_FALSE(s.dir.names().size() > 0) << "nothing is printed";
    EXPECT_EQ(s.screen_text().find("Tisk strany"), std::string::npos);
}

// open_job with from_preview set opens no box. After the definition is replaced by the plain one,
// which is not type 4, no box opens either.
TEST(PrintProgressBox, NoBoxForTheGridsPreviewNorForTextPrinters) {
    PagePrinterSession s;
    std::unique_ptr<ActiveJob> preview = open_job(s.session, from_utf8("Náhled"), {}, true);
    EXPECT_EQ(s.screen_text().find("Tisk strany"), std::string::npos);
    preview->job->end();
    preview.reset();
    PrinterSetup& p = s.session.part<PrinterSetup>();
    p.definition = printer::plain_definition();
    std::unique_ptr<ActiveJob> text = open_job(s.session, from_utf8("Text"));
    EXPECT_EQ(s.screen_text().find("Tisk strany"), std::string::npos);
    text->job->end();
}

}  // namespace
}  // namespace tarvo::printing
