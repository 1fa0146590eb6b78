// A large SFTP upload on loopback: `.writesftp` in the real program (run
// headless) against the sftp command, both to a private sshd (its own
// configuration, host key and authorized key, on a free high port) and both
// authenticated by the same client key. Making the file and the keys is not
// timed; each side runs --runs times and the best time counts. Prints both
// times and their ratio.
// Usage: tarvo_bench_sftp [--runs N]; TARVO_BENCH_SFTP_MB sets the size (default 100 MB).
#include <pwd.h>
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
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Reads the whole file in binary form; a file that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarvo::test_support;
    long megabytes = 100;
    // A value that is missing, zero, negative or not a number leaves the default of 100.
    if (const char* mb = std::getenv("TARVO_BENCH_SFTP_MB"); mb && std::atol(mb) > 0) megabytes = std::atol(mb);
    int runs = 3;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
    if (!std::filesystem::exists("/usr/sbin/sshd") || !std::filesystem::exists("/usr/bin/sftp")) {
        std::printf("sshd or sftp missing (openssh-server, openssh-client)\n");
        return 1;
    }
    // sshd needs its privilege separation directory, which only the service's start makes.
    std::error_code made;
    // The error_code form reports failure without throwing; if the directory cannot be made, sshd
    // does not start and the probe below fails.
    std::filesystem::create_directories("/run/sshd", made);
    Workspace dir;
    // d opens a single quote that each use closes after the file name, so paths with spaces stay
    // one shell word.
    std::string d = "'" + dir.path() + "/";
    // The host key is ed25519 and the client key is ECDSA P-256 in PEM form; both have no
    // passphrase.
    for (std::string step : {"ssh-keygen -q -t ed25519 -N '' -f " + d + "hostkey'",
                             "ssh-keygen -q -t ecdsa -b 256 -m PEM -N '' -f " + d + "client'",
                             "cp " + d + "client.pub' " + d + "authorized_keys'"}) {
        CommandResult r = run_command(step);
        if (r.code != 0) {
            std::printf("keys failed: %s\n", r.out.c_str());
            return 1;
        }
    }
    {
        std::ofstream big(dir.file("big.bin"), std::ios::binary);
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
        // The size is in decimal megabytes while the block is 2^20 bytes, so the last write is cut
        // short: 100 MB is 95 full blocks plus 385,280 bytes.
        for (long written = 0; written < megabytes * 1000000; written += static_cast<long>(block.size()))
            big.write(block.data(), static_cast<std::streamsize>(std::min<long>(block.size(), megabytes * 1000000 - written)));
    }
    const passwd* pw = ::getpwuid(::getuid());
    // Without a passwd entry for the user, the login falls back to root, which PermitRootLogin
    // below allows for key logins.
    std::string user = pw ? pw->pw_name : "root";
    // The pid picks a port from 20000 to 39999, so two runs at once are unlikely to collide.
    int port = 20000 + ::getpid() % 20000;
    // The server listens on loopback only and accepts keys only; StrictModes no keeps it from
    // rejecting the temporary directory's permissions.
    std::ofstream(dir.file("sshd_config")) << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << dir.file("hostkey")
                                           << "\nPidFile " << dir.file("sshd.pid") << "\nAuthorizedKeysFile "
                                           << dir.file("authorized_keys")
                                           << "\nStrictModes no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                              "PubkeyAuthentication yes\nPermitRootLogin prohibit-password\nUsePAM no\n"
                                              "Subsystem sftp internal-sftp\n";
    // A non-default port needs the [host]:port form in known_hosts, followed by the public host
    // key.
    std::ofstream(dir.file("known_hosts")) << "[127.0.0.1]:" << port << " " << slurp(dir.file("hostkey.pub"));
    Running server(dir.path(), {"-D", "-e", "-f", dir.file("sshd_config")}, {}, "/usr/sbin/sshd");
    // BatchMode and StrictHostKeyChecking=yes make sftp fail rather than prompt, trusting only the
    // host key written above.
    std::string sftp = "sftp -q -b " + d + "batch' -P " + std::to_string(port) + " -i " + d + "client' -o BatchMode=yes -o UserKnownHostsFile=" +
                       d + "known_hosts' -o StrictHostKeyChecking=yes " + user + "@127.0.0.1";
    std::ofstream(dir.file("batch")) << "put " << dir.file("big.bin") << " " << dir.file("sftp.bin") << "\n";
    std::ofstream(dir.file("probe")) << "pwd\n";
    std::string probe = sftp;
    // The six characters batch' become probe', so the probe uses the same connection options but
    // runs only pwd.
    probe.replace(probe.find("batch'"), 6, "probe'");
    // The probe is retried until sshd accepts a login; if that never happens, the benchmark stops.
    if (!eventually([&] { return run_command(probe).code == 0; }, 20)) {
        std::printf("the server did not start\n");
        return 1;
    }
    // The script opens the connection, uploads big.bin to ours.bin, closes the connection and ends
    // the program.
    dir.write_bytes("t.cmd", ".opensftp 127.0.0.1:" + std::to_string(port) + "," + user + ",,600\n.writesftp big.bin," +
                                 dir.file("ours.bin") + ",600\n.closesftp\nbye\n");
    HeadlessOptions options;
    options.environment = {"TARVO_SSH_KEY=" + dir.file("client"), "TARVO_SSH_KNOWN_HOSTS=" + dir.file("known_hosts"),
                           "TARVO_SSH_TRUST_NEW"};
    options.seconds = 1200;
    double ours = 1e9, theirs = 1e9;
    auto size = std::filesystem::file_size(dir.file("big.bin"));
    for (int i = 0; i < runs; ++i) {
        // The previous copy is removed so that the size check below sees only this run's upload.
        std::filesystem::remove(dir.file("ours.bin"));
        auto t = Clock::now();
        ProgramRun r = run_headless(dir, "\"bye\" CR", {"t"}, options);
        double s = since(t);
        std::error_code e;
        // With an error_code, file_size returns an all-ones value when the file is missing, which
        // never equals size, so a missing upload fails.
        if (r.exit_code != 0 || std::filesystem::file_size(dir.file("ours.bin"), e) != size) {
            std::printf("the program failed: %s\n", joined(r.rows).c_str());
            return 1;
        }
        // Only the best run counts for each side; the starting value of 1e9 makes the first run
        // win.
        ours = std::min(ours, s);
        t = Clock::now();
        CommandResult c = run_command(sftp);
        s = since(t);
        if (c.code != 0 || std::filesystem::file_size(dir.file("sftp.bin"), e) != size) {
            std::printf("sftp failed: %s\n", c.out.c_str());
            return 1;
        }
        theirs = std::min(theirs, s);
    }
    // A ratio below 1 means .writesftp was faster.
    std::printf("SFTP upload of %ld MB on loopback: .writesftp %.3f s, sftp %.3f s, ratio %.2f\n", megabytes, ours,
                theirs, ours / theirs);
    return 0;
}
