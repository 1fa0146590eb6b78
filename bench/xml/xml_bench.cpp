// Loading an XML document as a user runs it: the real program, headless, on a
// procedure with `xml` (structure derived, document loaded, relation written),
// against `xmllint --stream` reading the same file, each timed from spawning
// the process until it has ended (the median of several runs). Ratio =
// ours / peer, below 1 means ours is faster.
// Usage: tarvo_bench_xml [megabytes] [--runs N]   (default 10 MB, or
// TARVO_BENCH_XML_MB; 100 for the full-size run). compare_builds.py beside
// it checks that two builds load the same documents alike.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/whole_process.h"

namespace {

namespace fs = std::filesystem;
std::string dir;

double timed(const std::string& command) { return tarvo::bench::timed_in(dir, command); }

double median(int runs, const std::string& prepare, const std::string& command) {
    return tarvo::bench::median_in(dir, runs, command, [&] {
        if (!prepare.empty()) timed(prepare);
    });
}

// Invoices with Czech texts (UTF-8), an attribute, amounts, dates and a
// nested group of lines, up to `bytes`.
std::uint64_t write_document(const std::string& path, std::uint64_t bytes) {
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<faktury>\n";
    const char* names[] = {"Žluťoučký kůň", "Čáp &amp; syn", "Šťovík", "Řeřicha", "Adam"};
    std::uint64_t written = 60;
    char buf[512];
    for (long n = 1; written < bytes; ++n) {
        int len = std::snprintf(buf, sizeof buf,
                                "  <faktura cislo=\"%ld\">\n    <odberatel>%s %ld</odberatel>\n"
                                "    <datum>%02ld.%02ld.20%02ld</datum>\n    <castka>%ld.%02ld</castka>\n"
                                "    <radek><zbozi>kus %ld</zbozi><mnozstvi>%ld</mnozstvi></radek>\n"
                                "    <radek><zbozi>dil %ld</zbozi><mnozstvi>%ld</mnozstvi></radek>\n  </faktura>\n",
                                n, names[n % 5], n % 977, n % 28 + 1, n % 12 + 1, n % 30, n * 37 % 100000, n % 100, n,
                                n % 9 + 1, n + 1, n % 7 + 1);
        out.write(buf, len);
        written += static_cast<std::uint64_t>(len);
    }
    out << "</faktury>\n";
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    long megabytes = 10;
    if (const char* env = std::getenv("TARVO_BENCH_XML_MB")) megabytes = std::max(1L, std::atol(env));
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else megabytes = std::max(1L, std::atol(argv[i]));
    }
    std::string tmpl = (fs::temp_directory_path() / "xml-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    dir = tmpl;
    if (timed("xmllint --version > /dev/null 2>&1") < 0) {
        std::fprintf(stderr, "xmllint not usable\n");
        return 1;
    }
    std::uint64_t size = write_document(dir + "/data.xml", static_cast<std::uint64_t>(megabytes) << 20);
    std::ofstream(dir + "/run.keys") << "\"bye\" CR\n";
    std::ofstream(dir + "/imp.cmd") << "%xml\ndata.xml\ndata.rda\n%\nbye\n";
    const double ours = median(runs, "rm -f data.rda", std::string(TARVO_PROGRAM) + " --headless --keys run.keys imp > /dev/null");
    const double peer = median(runs, "", "xmllint --stream --noout data.xml > /dev/null");
    std::printf("xml document of %.1f MB, median of %d runs, whole processes\n", static_cast<double>(size) / (1 << 20), runs);
    std::printf("%-28s %8.3f s  xmllint --stream %8.3f s  ratio %.2f\n", "xml -> tree relation", ours, peer,
                peer > 0 ? ours / peer : 0.0);
    fs::remove_all(dir);
    return ours < 0 || peer < 0 ? 1 : 0;
}
