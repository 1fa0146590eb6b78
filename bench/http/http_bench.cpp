// A large HTTPS download on loopback: `.readhttps` in the real program (run
// headless) against the curl command, both from `openssl s_server -WWW`
// serving a file of text lines under a certificate of a throwaway CA. Making
// the file and the certificates is not timed; each side runs --runs times
// and the best time counts. Prints both times and their ratio.
// Usage: tarvo_bench_http [megabytes] [--runs N]   (default 100 MB, 3 runs)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/test_certificates.h"

namespace {

using Clock = std::chrono::steady_clock;
// Returns the seconds elapsed since `t` on the steady clock, as a fraction.
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
    using namespace tarvo::test_support;
    long megabytes = 100;
    int runs = 3;
    // "--runs N" takes the next argument as the run count; any other argument is read as the size
    // in megabytes, so the last such argument wins.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
        else megabytes = std::atol(a.c_str());
    }
    Workspace dir;
    // `d` opens a single quote before the workspace path, and each use closes it after the file
    // name (as in `d + "ca.pem'"`), so every path reaches the shell quoted.
    std::string d = "'" + dir.path() + "/";
    // The steps run in this order: a self-signed CA, a server key and request, an extension file
    // naming localhost (the host in the URL below), then the server certificate signed by that CA.
    // The first step that exits nonzero ends the bench.
    for (std::string step : {"openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=BenchCA -keyout " + d +
                                 "ca.key' -out " + d + "ca.pem'",
                             "openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout " + d + "srv.key' -out " + d +
                                 "srv.csr'",
                             "printf 'subjectAltName=DNS:localhost\\n' > " + d + "srv.ext'",
                             "openssl x509 -req -in " + d + "srv.csr' -CA " + d + "ca.pem' -CAkey " + d +
                                 "ca.key' -CAcreateserial -days 2 -extfile " + d + "srv.ext' -out " + d + "srv.pem'"}) {
        CommandResult r = run_command(step);
        if (r.code != 0) {
            std::printf("certificates failed: %s\n", r.out.c_str());
            return 1;
        }
    }
    {
        // The stream is closed at the end of this block, so the file is complete before the server
        // serves it.
        std::ofstream big(dir.file("big.txt"), std::ios::binary);
        std::string line = "<radek>0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ</radek>\r\n";
        // Whole lines are written until at least megabytes × 1,000,000 bytes exist, so the file
        // may end up to one line longer than asked.
        for (long written = 0; written < megabytes * 1000000; written += static_cast<long>(line.size())) big << line;
    }
    // The port is drawn from the process id, in 20000 to 39999, so two benches at once rarely pick
    // the same one.
    int port = 20000 + ::getpid() % 20000;
    Running server(dir.path(),
                   {"s_server", "-quiet", "-WWW", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                    dir.file("srv.pem"), "-key", dir.file("srv.key")},
                   {}, "/usr/bin/openssl");
    std::string url = "https://localhost:" + std::to_string(port) + "/big.txt";
    // The probe repeats the full download until curl succeeds. This shows that the server is up
    // and the certificate chain verifies, and it is not timed.
    if (!eventually([&] { return run_command("curl -s -o /dev/null --cacert " + d + "ca.pem' " + url).code == 0; }, 20)) {
        std::printf("the server did not start\n");
        return 1;
    }
    // The procedure fetches big.txt from the server into out.txt and then ends the program.
    dir.write_bytes("t.cmd", ".readhttps localhost:" + std::to_string(port) + ",big.txt,out.txt\nbye\n");
    HeadlessOptions options;
    // The proxy variable names are passed along with TARVO_CA_FILE, which points at the throwaway
    // CA.
    options.environment = {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "TARVO_CA_FILE=" + dir.file("ca.pem")};
    options.seconds = 600;
    // Both best times start at 1e9, so the first measured run always replaces them.
    double ours = 1e9, curl = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto t = Clock::now();
        // The time covers the whole headless program, including its start and end.
        ProgramRun r = run_headless(dir, "\"bye\" CR", {"t"}, options);
        double s = since(t);
        if (r.exit_code != 0 || !std::filesystem::exists(dir.file("out.txt"))) {
            std::printf("the program failed: %s\n", joined(r.rows).c_str());
            return 1;
        }
        ours = std::min(ours, s);
        t = Clock::now();
        // curl also writes the body to a file, so both sides pay for writing it to disk.
        CommandResult c = run_command("curl -s --cacert " + d + "ca.pem' -o " + d + "curl.txt' " + url);
        s = since(t);
        if (c.code != 0) {
            std::printf("curl failed: %s\n", c.out.c_str());
            return 1;
        }
        curl = std::min(curl, s);
    }
    // The ratio is ours over curl, so a value above 1 means the program was slower.
    std::printf("HTTPS download of %ld MB on loopback: .readhttps %.3f s, curl %.3f s, ratio %.2f\n", megabytes, ours,
                curl, ours / curl);
    return 0;
}
