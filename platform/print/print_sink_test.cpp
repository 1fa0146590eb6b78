/*
 * Each sink kind is driven through open_sink and its write, finish and cancel calls, and the tests
 * check what lands on disk or at a print server. The PrintQueue fixture starts a private print
 * server, or skips when none can run. It points TMPDIR at its own spool directory so the queue
 * sink's temporary file can be seen by waiting(), and points the print library's default
 * connection at that server for the whole test.
 */
#include "platform/print/print_sink.h"

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "tests/support/private_print_server.h"
#include "tests/support/temp_dir.h"

namespace tarvo::printing {
namespace {

using test_support::PrivatePrintServer;
using test_support::TempDir;

// The format keeps its raw default, so queue jobs built here are submitted with the "raw" option.
SinkTarget at(SinkKind kind, std::string name, std::string title = {}) {
    SinkTarget t;
    t.kind = kind;
    t.name = std::move(name);
    t.title = std::move(title);
    return t;
}

// Binary mode and a whole-buffer copy keep every byte, including NUL, \r and \f; a missing file
// reads as an empty string.
std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Every byte value, escape sequences and a form feed: what a text printer gets.
std::string job_bytes() {
    // 7 leading bytes, then 256 byte values including NUL, then 12 more: 275 bytes, so any step
    // that stopped at a NUL or translated line ends would fail the comparison.
    std::string b = "\x1b@\x1b(s3B";
    for (int i = 0; i < 256; ++i) b += static_cast<char>(i);
    b += "Tarvo \x8a\xe1 \r\n\f";
    return b;
}

TEST(PrintSink, FileAppearsWholeOnlyWhenFinished) {
    TempDir dir;
    std::string error;
    auto sink = open_sink(at(SinkKind::file, dir / "out.prn"), error);
    ASSERT_TRUE(sink) << error;
    ASSERT_TRUE(sink->write(job_bytes()));
    // Before finish the one entry is the mkostemp file "out.prn.XXXXXX", not the target name.
    EXPECT_EQ(dir.names().size(), 1u);
    EXPECT_NE(dir.names()[0], "out.prn");
    ASSERT_TRUE(sink->finish()) << sink->error();
    EXPECT_EQ(read(dir / "out.prn"), job_bytes());
    // Exactly one name after finish: the rename consumed the temporary file.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.prn"});
}

TEST(PrintSink, CancelledFileLeavesNothing) {
    TempDir dir;
    std::string error;
    auto sink = open_sink(at(SinkKind::file, dir / "out.prn"), error);
    ASSERT_TRUE(sink);
    // The write result is ignored; only cancel's unlink of the temporary file is under test.
    sink->write("abc");
    sink->cancel();
    EXPECT_TRUE(dir.names().empty());
}

TEST(PrintSink, DeviceThatCannotBeOpenedIsAnError) {
    std::string error;
    EXPECT_FALSE(open_sink(at(SinkKind::device, "/nonexistent/lp9"), error));
    EXPECT_NE(error.find("/nonexistent/lp9"), std::string::npos);
    EXPECT_EQ(port_device(0), "/dev/lp0");
}

TEST(PrintSink, DeviceThatNobodyServesIsAnErrorAtOnce) {
    // A pipe without a reader: the open fails instead of waiting without end.
    TempDir dir;
    // A FIFO with no reader makes the non-blocking write-only open fail at once.
    ASSERT_EQ(::mkfifo((dir / "lp0").c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(open_sink(at(SinkKind::device, dir / "lp0"), error));
    EXPECT_NE(error.find("lp0"), std::string::npos);
}

TEST(PrintSink, DeviceFileGetsTheBytesAsWritten) {
    TempDir dir;
    // A regular file opened as a device: the device sink writes through the base write() loop and
    // finish only closes it.
    std::ofstream(dir / "lp0").close();  // a device stand-in that exists
    std::string error;
    auto sink = open_sink(at(SinkKind::device, dir / "lp0"), error);
    ASSERT_TRUE(sink) << error;
    sink->write("ab");
    sink->write("\x1b" "E");
    ASSERT_TRUE(sink->finish());
    EXPECT_EQ(read(dir / "lp0"), "ab\x1b" "E");
}

class PrintQueue : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrivatePrintServer::available()) GTEST_SKIP() << "no cupsd";
        server_ = std::make_unique<PrivatePrintServer>();
        ASSERT_TRUE(server_->ready());
        ::setenv("TMPDIR", spool_.path.c_str(), 1);
        cupsSetServer(server_->address().c_str());
    }
    void TearDown() override {
        ::unsetenv("TMPDIR");
        // Restores the library's default server so later tests are unaffected.
        cupsSetServer(nullptr);
    }
    // The print jobs waiting in the temporary directory.
    std::vector<std::string> waiting() const {
        std::vector<std::string> out;
        for (const std::string& n : spool_.names())
            if (n.rfind("tarvo-print-", 0) == 0) out.push_back(n);
        return out;
    }
    TempDir spool_{"tarvo-spool"};
    std::unique_ptr<PrivatePrintServer> server_;
};

TEST_F(PrintQueue, RawJobReachesThePrinterUnchangedAndLikeThePrintFile) {
    TempDir dir;
    std::string error;
    auto file = open_sink(at(SinkKind::file, dir / "job.prn"), error);
    ASSERT_TRUE(file);
    file->write(job_bytes());
    ASSERT_TRUE(file->finish());

    // A title with non-ASCII letters reaches cupsPrintFile2 as given.
    auto queue = open_sink(at(SinkKind::queue, server_->queue(), "Zkouška"), error);
    ASSERT_TRUE(queue) << error;
    // 100 of the 275 bytes first, so the private file can be inspected while the job is
    // unfinished; the other 175 follow.
    ASSERT_TRUE(queue->write(job_bytes().substr(0, 100)));
    // The job waits in a private file until it is complete.
    std::vector<std::string> jobs = waiting();
    ASSERT_EQ(jobs.size(), 1u);
    struct stat st{};
    ASSERT_EQ(::stat((spool_ / jobs[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(queue->write(job_bytes().substr(100)));
    ASSERT_TRUE(queue->finish()) << queue->error();
    EXPECT_TRUE(waiting().empty());  // removed after submission
    // The server's first job must equal the file sink's output byte for byte.
    EXPECT_EQ(server_->job(0), read(dir / "job.prn"));
}

TEST_F(PrintQueue, CancelledJobNeverReachesThePrinter) {
    std::string error;
    auto queue = open_sink(at(SinkKind::queue, server_->queue(), "x"), error);
    ASSERT_TRUE(queue);
    queue->write("never");
    // Since job(0) is later "second", the cancelled job was never submitted.
    queue->cancel();
    EXPECT_TRUE(waiting().empty());
    auto second = open_sink(at(SinkKind::queue, server_->queue(), "y"), error);
    second->write("second");
    ASSERT_TRUE(second->finish());
    EXPECT_EQ(server_->job(0), "second");
}

TEST_F(PrintQueue, PickListNamesTheServersQueues) {
    std::vector<std::string> names = queue_names();
    EXPECT_NE(std::find(names.begin(), names.end(), server_->queue()), names.end());
}

TEST_F(PrintQueue, UnknownQueueIsAnErrorAtSubmission) {
    std::string error;
    // Opening succeeds because the queue's existence is only checked when finish submits.
    auto queue = open_sink(at(SinkKind::queue, "nosuchqueue", "x"), error);
    ASSERT_TRUE(queue);
    queue->write("x");
    EXPECT_FALSE(queue->finish());
    // The error names the queue because finish prefixes cupsLastErrorString with it, and the
    // temporary file is unlinked even on failure.
    EXPECT_NE(queue->error().find("nosuchqueue"), std::string::npos);
    EXPECT_TRUE(waiting().empty());
}

}  // namespace
}  // namespace tarvo::printing
