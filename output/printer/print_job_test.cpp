/*
 * Tests PrintJob against an in-memory sink and a named-pipe device. Most tests load a small
 * definition, run begin, a body and end through run, and compare the exact bytes the sink
 * received. The expected strings begin with the start sequences the test definitions supply. The
 * busy-printer tests use BusyDevice, a FIFO whose reader does not read, so the device stops taking
 * bytes partway through a job. That lets the job's busy wait, its keyboard polls and its not-ready
 * question be counted and timed.
 */
#include "output/printer/print_job.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "host/messages/tarvo_error.h"
#include "output/printer/definition_test_support.h"
#include "output/printer/printer_output.h"
#include "platform/codepages/code_page.h"
#include "tests/support/temp_dir.h"

namespace tarvo::printer {
namespace {

using namespace test;

// A sink that keeps every write apart, so that the buffer's chunks show.
class MemorySink final : public printing::PrintSink {
public:
    // Every write succeeds and is recorded separately.
    bool write(std::string_view bytes) override {
        writes.emplace_back(bytes);
        return true;
    }
    bool finish() override {
        finished = true;
        return true;
    }
    void cancel() override { cancelled = true; }
    // The default of -1 makes write_out skip the status test; the not-ready test sets a value to
    // drive port_state.
    int status() const override { return port_status; }
    std::string bytes() const {
        std::string all;
        for (const auto& w : writes) all += w;
        return all;
    }
    std::vector<std::string> writes;
    bool finished = false, cancelled = false;
    int port_status = -1;
};

// A nonzero parser code is recorded as a test failure without stopping the test.
PrinterDefinition load(const std::string& text) {
    PrinterDefinition d;
    int code = parse_printer_definition(text, d);
    EXPECT_EQ(code, 0);
    return d;
}

// 0x8a prints as 0x9a from the alternative set; 0x8b as 0xa0 from set 10; 0x80 has no byte.
std::string text_definition(int code) {
    // Type codes ending in 3 get one more header field. The same table, attribute and control
    // lines follow for every type.
    return std::to_string(code) + (code % 10 == 3 ? ",100,0,0,0.\n" : ",100,0,0.\n") + table_lines({{0x8a, {0x9a, 1}}, {0x8b, {0xa0, 10}}, {0x80, {0, 0}}}) +
           attribute_lines() + control_lines() + "0,0,0.\n";
}

// Runs begin, body and end in that order on a fresh job, and returns every byte the sink saw. An
// exception from any step reaches the test.
std::string run(const PrinterDefinition& d, JobSettings settings, const std::function<void(PrintJob&)>& body,
                MemorySink& sink, JobHooks hooks = {}, PageRenderer* renderer = nullptr) {
    PrintJob job(d, sink, std::move(settings), std::move(hooks), renderer);
    job.begin();
    body(job);
    job.end();
    return sink.bytes();
}

TEST(PrintJob, TextPrinterGoldenBytes) {
    // The same bytes from a type-1, a type-2 and a type-3 definition (no soft fonts), on the port or spooled.
    for (int code : {1, 2, 3, 101, 112}) {
        SCOPED_TRACE(code);
        PrinterDefinition d = load(text_definition(code));
        MemorySink sink;
        JobSettings s;
        s.init = "\x1bI";
        std::string bytes = run(d, s, [](PrintJob& job) {
            job.text("Ab\x8a\x8a" "c\x8b\x8b" "d");
            job.line_end();
            job.attribute(0'123);  // d1 1, d2 2, d3 3
            job.text(std::string("x\x01\x00\x00y\x80", 6));
            job.new_page();
            job.text("\x0e\x07");
        }, sink);
        // Each ESC n sequence matches the control entry put sends. Entries 1 and 2 open the job, 3
        // and 4 go into and out of the alternative set, and 5 and 6 go into and out of the further
        // set. Attribute 0 adds nothing between x and y, 0x80 prints as EUR, and the page break is
        // CR FF.
        std::string want = "\x1bn1\x1bn2\x1bI"
                           "Ab\x1bn3\x9a\x9a\x1bn4" "c\x1bn5\xa0\xa0\x1bn6" "d\r\n"
                           "\x1b" "B\x1b" "a\x1b" "3"
                           "x" "y" "EUR"
                           "\r\f" "\x0e\x07";
        EXPECT_EQ(bytes, want);
        EXPECT_TRUE(sink.finished);
    }
}

TEST(PrintJob, AttributeWithZeroDigitsSendsNothing) {
    PrinterDefinition d = load(text_definition(2));
    MemorySink sink;
    // Attribute 0 gives digits 0, 0 and 0, and the test tables hold nothing at index 0, so only
    // the start sequences appear.
    EXPECT_EQ(run(d, {}, [](PrintJob& job) { job.attribute(0); }, sink), "\x1bn1\x1bn2");
}

TEST(PrintJob, TypeOneDownloadsItsCharactersFirst) {
    PrinterDefinition d = load("1,200,0,0.\n" + table_lines({{0x8a, {0x9a, 1}}}) + attribute_lines() + control_lines() +
                               "2,3,5.\n27,38.\n1,2,3.\n4,5,6.\n");
    MemorySink sink;
    std::string bytes = run(d, {}, [](PrintJob& job) { job.text("\x8a" "a"); }, sink);
    // Each record follows the extra block, then control entry 3 selects the alternative set. The
    // first 0x9a therefore needs no switch, and 'a' switches back with entry 4.
    EXPECT_EQ(bytes, "\x1bn1\x1bn2" "\x1b&\x01\x02\x03" "\x1b&\x04\x05\x06" "\x1bn3" "\x9a" "\x1bn4" "a");
}

TEST(PrintJob, LaserDownloadsSoftFontsWithTheirMessages) {
    // laser2.fnt is missing, so the download stops after two fonts and message 167 names it. The
    // fonts come before the start sequences because begin writes them straight to the sink.
    PrinterDefinition d = load("3,900,4520,0,3.\n" + table_lines() + attribute_lines() + control_lines() + "0,0,0.\n");
    MemorySink sink;
    std::vector<std::string> shown;
    JobHooks hooks;
    hooks.message = [&](int n, std::string_view detail) { shown.push_back(std::to_string(n) + " " + std::string(detail)); };
    hooks.read_font = [](std::string_view name, std::string& bytes) {
        if (name == "laser2.fnt") return false;
        bytes = "<" + std::string(name) + ">";
        return true;
    };
    JobSettings s;
    s.download_fonts = true;
    std::string bytes = run(d, s, [](PrintJob& job) { job.text("A"); }, sink, hooks);
    EXPECT_EQ(bytes, "\x1b*c2D<laser.fnt>\x1b*c5F" "\x1b*c3D<laser1.fnt>\x1b*c5F" "\x1bn1\x1bn2" "A");
    EXPECT_EQ(shown, (std::vector<std::string>{"168 laser.fnt", "168 laser1.fnt", "167 laser2.fnt"}));
}

TEST(PrintJob, GdiPrinterDrawsThroughTheRenderer) {
    PrinterDefinition d = load("4,100,0,0.\n" + table_lines() + attribute_lines() + control_lines() + "0,0,0.\n" +
                               "0,240,0,12,4,0,49 \"Courier New\"\n");
    MemorySink sink;
    PlainTextRenderer renderer;
    std::string bytes = run(d, {}, [](PrintJob& job) {
        job.text(from_utf8("Příliš"));
        job.line_end();
        job.new_page();
        job.text("x");
    }, sink, {}, &renderer);
    // The expected bytes show the UTF-8 text, a newline for line_end, and a form feed for each
    // page end, including the last one at end.
    EXPECT_EQ(bytes, "P\xC5\x99\xC3\xAD" "li\xC5\xA1\n\fx\f");
}

TEST(PrintJob, OutputGoesOutInChunksOfTheBuffer) {
    PrinterDefinition d = load(text_definition(1));
    MemorySink sink;
    // 1200 characters plus the six start bytes make 1206, which go out as 500, 500 and 206: put
    // flushes each full buffer and end flushes the rest.
    run(d, {}, [](PrintJob& job) { job.text(std::string(1200, 'a')); }, sink);
    ASSERT_EQ(sink.writes.size(), 3u);
    EXPECT_EQ(sink.writes[0].size(), kOutputBuffer);
    EXPECT_EQ(sink.writes[1].size(), kOutputBuffer);
    EXPECT_EQ(sink.writes[2].size(), 1200 + 6 - 2 * kOutputBuffer);
}

TEST(PrintJob, EscapeWhileTheBufferFillsCancelsWithError88) {
    PrinterDefinition d = load(text_definition(1));
    MemorySink sink;
    int polls = 0;
    JobHooks hooks;
    // The first poll, before the first 500-byte write, lets it through. The second poll cancels
    // before the next write, so one write is seen and finish is never called.
    hooks.cancel_requested = [&] { return ++polls == 2; };  // Esc pressed before the second buffer write
    PrintJob job(d, sink, {}, hooks);
    job.begin();
    try {
        job.text(std::string(1400, 'a'));
        FAIL() << "not cancelled";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), kErrorCancelled);
    }
    EXPECT_TRUE(sink.cancelled);
    EXPECT_EQ(sink.writes.size(), 1u);  // nothing more after the Esc
    EXPECT_FALSE(sink.finished);
}

TEST(PrintJob, SingleSheetsAskBeforeEveryPageAfterTheFirst) {
    PrinterDefinition d = load(text_definition(1));
    MemorySink sink;
    int asked = 0;
    JobHooks hooks;
    // next_sheet is asked only on new_page, not before page 1. Its second answer is false, so the
    // second new_page throws error 88 after cancelling the sink.
    hooks.next_sheet = [&](bool gdi) { return ++asked < 2; };  // Enter, then Esc
    JobSettings s;
    s.single_sheets = true;
    PrintJob job(d, sink, s, hooks);
    job.begin();
    job.text("1");
    job.new_page();
    job.text("2");
    EXPECT_THROW(
        {
            try {
                job.new_page();
            } catch (const TarvoError& e) {
                EXPECT_EQ(e.number(), kErrorCancelled);
                throw;
            }
        },
        TarvoError);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(sink.cancelled);
}

TEST(PrintJob, PageParityAndContinuousPaper) {
    PrinterDefinition d = load(text_definition(1));
    // With even parity, pages 1 and 3 are dropped, but the start sequences are kept because begin
    // sets whole_job_. Page 2's CR FF is kept because it is put before page_ advances. Odd parity
    // keeps pages 1 and 3, each followed by five line feeds; preview ends pages with CR LF.
    auto pages = [](PrintJob& job) {
        for (int p = 1; p <= 4; ++p) {
            job.text(std::to_string(p));
            if (p < 4) job.new_page();
        }
    };
    JobSettings even;
    even.parity = 2;
    MemorySink a;
    EXPECT_EQ(run(d, even, pages, a), "\x1bn1\x1bn2" "2\r\f4");
    JobSettings odd;
    odd.parity = 1;
    odd.form_feed = false;
    MemorySink b;
    EXPECT_EQ(run(d, odd, pages, b), "\x1bn1\x1bn2" "1\n\n\n\n\n3\n\n\n\n\n");
    JobSettings preview;
    preview.preview = true;
    MemorySink c;
    EXPECT_EQ(run(d, preview, pages, c), "\x1bn1\x1bn2" "1\r\n2\r\n3\r\n4");
}

TEST(PrintJob, PortStatusRules) {
    // 0x90 under a full mask is ready. 0x98 keeps the 0x08 bit, which the error test catches. 0x10
    // is neither ready nor an error, so it is busy.
    EXPECT_EQ(port_state(0x90, 255), PortState::ready);
    EXPECT_EQ(port_state(0x98, 255), PortState::error);
    EXPECT_EQ(port_state(128, 255), PortState::error);
    EXPECT_EQ(port_state(2, 255), PortState::error);
    EXPECT_EQ(port_state(0x10, 255), PortState::busy);
    // With the mask 0x80 only the busy bit counts.
    EXPECT_EQ(port_state(0x88, 0x80), PortState::ready);
    // 0x18 loses its 0x08 bit under the mask and leaves 0x10, which is busy.
    EXPECT_EQ(port_state(0x18, 0x80), PortState::busy);
}

TEST(PrintJob, PrinterNotReadyAsksAndGivesUpWithError88) {
    PrinterDefinition d = load(text_definition(1));
    MemorySink sink;
    // Status 0x98 is an error, so write_out asks at once. The first answer turns the status to
    // busy, and with busy_wait_ms 0 that asks again at once. The second answer declines, so
    // nothing is ever written.
    sink.port_status = 0x98;
    std::vector<int> asked;
    JobHooks hooks;
    hooks.try_again = [&](int n) {
        asked.push_back(n);
        sink.port_status = asked.size() == 1 ? 0x10 : 0x98;
        return asked.size() < 2;
    };
    PrintJob job(d, sink, {}, hooks);
    job.begin();
    job.text("x");
    try {
        job.end();
        FAIL();
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), kErrorCancelled);
    }
    EXPECT_EQ(asked, (std::vector<int>{kMessageNotReady, kMessageNotReady}));
    EXPECT_TRUE(sink.writes.empty());
}

TEST(PrintJob, ListingsPrintThroughThePrinterOutput) {
    PrinterDefinition d = load(text_definition(1));
    MemorySink sink;
    PrintJob job(d, sink, {}, {});
    job.begin();
    PrinterOutput out(job);
    out.line("a\x8a");
    out.page_break();
    out.line("b");
    out.finish();
    // The page break puts CR FF after the line's CR LF. The return to the base set (entry 4) waits
    // until the next base character, 'b'.
    EXPECT_EQ(sink.bytes(), "\x1bn1\x1bn2" "a\x1bn3\x9a\r\n\r\f\x1bn4" "b\r\n");
    EXPECT_TRUE(sink.finished);
}

// A printer that does not take the bytes: a pipe whose reader reads nothing.
struct BusyDevice {
    // The reader opens non-blocking first, so the FIFO already has a reader when the device sink
    // opens it for writing. The reader never reads unless a test makes it.
    BusyDevice() : path(dir.file("lp0")) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        printing::SinkTarget target;
        target.kind = printing::SinkKind::device;
        target.name = path;
        std::string error;
        sink = printing::open_sink(target, error);
        EXPECT_TRUE(sink) << error;
    }
    ~BusyDevice() {
        // The sink is released before the reader is closed.
        sink.reset();
        if (reader >= 0) ::close(reader);
    }
    test_support::TempDir dir;
    std::string path;
    int reader = -1;
    std::unique_ptr<printing::PrintSink> sink;
};

// More than the pipe holds, so the device stops taking bytes partway through the job.
constexpr std::size_t kMoreThanThePipeHolds = 200'000;

TEST(PrintJob, BusyPrinterIsWaitedForTheConfiguredTimeThenAskedAbout) {
    using Clock = std::chrono::steady_clock;
    PrinterDefinition d = load(text_definition(1));
    // With wait 0, the question comes at the first pass that finds the pipe full. With 300 ms, the
    // job waits in slices and polls the keyboard on each slice first.
    for (int wait_ms : {0, 300}) {
        SCOPED_TRACE(wait_ms);
        BusyDevice device;
        JobSettings s;
        s.busy_wait_ms = wait_ms;
        int polls = 0;
        std::vector<int> shown;
        Clock::time_point full, asked;
        JobHooks hooks;
        hooks.cancel_requested = [&] {
            ++polls;
            return false;
        };
        hooks.message = [&](int n, std::string_view) {
            shown.push_back(n);
            asked = Clock::now();
        };
        hooks.try_again = [](int) { return false; };  // Esc at the question
        PrintJob job(d, *device.sink, s, hooks);
        job.begin();
        int polls_before = 0;
        try {
            // Each buffer write polls once; the one that finds the pipe full starts the wait.
            std::string text(kMoreThanThePipeHolds, 'a');
            for (std::size_t i = 0; i < text.size(); i += kOutputBuffer) {
                polls_before = polls;
                full = Clock::now();
                job.text(std::string_view(text).substr(i, kOutputBuffer));
            }
            FAIL() << "the pipe took everything";
        } catch (const TarvoError& e) {
            EXPECT_EQ(e.number(), kErrorCancelled);
        }
        EXPECT_EQ(shown, std::vector<int>{kMessageNotReady});
        // The question comes no sooner than the configured wait; the keyboard was
        // looked at during it, not at all without one.
        EXPECT_GE(asked - full, std::chrono::milliseconds(wait_ms));
        // Without a wait, the only poll after the last text call began is the flush's own poll.
        if (wait_ms == 0) EXPECT_EQ(polls - polls_before, 1);
        else EXPECT_GT(polls - polls_before, 1);
    }
}

TEST(PrintJob, EscWhileWaitingForABusyPrinterCancelsWithoutTheQuestion) {
    PrinterDefinition d = load(text_definition(1));
    BusyDevice device;
    JobSettings s;
    s.busy_wait_ms = 60'000;  // longer than the test runs: Esc ends it
    int polls_waiting = 0, queued_before = -1;
    std::vector<int> shown;
    JobHooks hooks;
    // Each look compares the reader's queued byte count with the previous look. An unchanged count
    // means nothing was taken in between, and the third such look returns true. cancel then throws
    // inside the busy wait, before message 145 can be shown.
    hooks.cancel_requested = [&] {
        // Nothing taken since the last look: the job is waiting for the printer.
        int queued = 0;
        ::ioctl(device.reader, FIONREAD, &queued);
        bool waiting = queued == queued_before;
        queued_before = queued;
        return waiting && ++polls_waiting == 3;  // Esc on the third look while the printer is busy
    };
    hooks.message = [&](int n, std::string_view) { shown.push_back(n); };
    PrintJob job(d, *device.sink, s, hooks);
    job.begin();
    try {
        job.text(std::string(kMoreThanThePipeHolds, 'b'));
        FAIL() << "not cancelled";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), kErrorCancelled);
    }
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(polls_waiting, 3);
}

TEST(PrintJob, PrinterThatBecomesReadyWithinTheWaitGetsEveryByte) {
    PrinterDefinition d = load(text_definition(1));
    BusyDevice device;
    JobSettings s;
    s.busy_wait_ms = 60'000;
    std::vector<int> shown;
    JobHooks hooks;
    hooks.message = [&](int n, std::string_view) { shown.push_back(n); };
    std::string got;
    // Draining starts after 200 ms, well inside the 60 s wait, so the busy wait ends with progress
    // and shows no message. Switching to blocking reads lets the reader take bytes until the
    // writing side closes.
    std::thread printer([&] {
        // The printer starts taking bytes a little later, then reads to the end of the job.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int flags = ::fcntl(device.reader, F_GETFL);
        ::fcntl(device.reader, F_SETFL, flags & ~O_NONBLOCK);
        char buffer[8192];
        for (ssize_t n; (n = ::read(device.reader, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    });
    try {
        PrintJob job(d, *device.sink, s, hooks);
        job.begin();
        job.text(std::string(kMoreThanThePipeHolds, 'c'));
        job.end();
    } catch (const TarvoError& e) {
        ADD_FAILURE() << "error " << e.number();
        device.sink->cancel();  // the reader sees the end
    }
    printer.join();
    EXPECT_TRUE(shown.empty());
    // All bytes arrive in order with the start sequences first, so each partial write resumed at
    // the right offset.
    EXPECT_EQ(got, "\x1bn1\x1bn2" + std::string(kMoreThanThePipeHolds, 'c'));
}

}  // namespace
}  // namespace tarvo::printer
