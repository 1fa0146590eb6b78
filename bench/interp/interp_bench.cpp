// A procedure loop (arithmetic and a substring per pass) run by the real
// program headless, against the same loop in Lua 5.4 and Python 3; prints
// the times and the ratios: wall clock, the processor time of each run
// (steadier on a busy machine), and that time less each program's own start.
// Then a procedure of 20,000 simple lines run once (assignments, `.if`
// tests, `.inc`), against the same lines as a Lua 5.4 script: reading and
// compiling the lines is part of both figures.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Times {
    double wall = 0, cpu = 0;
};

double children_cpu() {
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

Times seconds_of(const std::string& command) {
    double cpu = children_cpu();
    auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    Times t;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.cpu = children_cpu() - cpu;
    if (status != 0) std::printf("  (%s ended with status %d)\n", command.c_str(), status);
    return t;
}

struct Runs {
    Times tarvo, lua, python;
};

// The same loop of `n` passes in each language.
Runs run_loops(const std::string& dir, long n) {
    std::ofstream(dir + "/loop.cmd") << ".setn i=0\n.setn s=0\n.sets u=\"abcdef\"\n.sets t=\"\"\n.do(i<" << n
                                     << ")\n.inc i\ns=i*3+1\nt=u[2:3]\n.end_do\n.es\n\"'s' 't'\"\n";
    std::ofstream(dir + "/run.keys") << "\"bye\" CR\n";
    Runs r;
    r.tarvo = seconds_of("cd " + dir + " && " TARVO_PROGRAM
                         " --headless --keys run.keys --screen-dump screen.txt loop >/dev/null");
    std::string lua = "local s, t, u = 0, '', 'abcdef' for i = 1, " + std::to_string(n) +
                      " do s = i * 3 + 1; t = u:sub(2, 3) end print(s, t)";
    r.lua = seconds_of("lua5.4 -e \"" + lua + "\" >/dev/null");
    std::string py = "s=0\nt=''\nu='abcdef'\nfor i in range(1," + std::to_string(n + 1) +
                     "):\n    s=i*3+1\n    t=u[1:3]\nprint(s,t)\n";
    std::ofstream(dir + "/loop.py") << py;
    r.python = seconds_of("python3 " + dir + "/loop.py >/dev/null");
    return r;
}

// `lines` unrolled lines, four kinds in turn, in both languages; the best
// processor time of `tries` runs of each.
void unrolled(const std::string& dir, long lines, int tries) {
    std::string proc = ".setn i=0\n.setn k=0\n.setn s=0\n.sets u=\"abcdef\"\n.sets t=\"\"\n";
    std::string lua = "local i, k, s, t, u = 0, 0, 0, '', 'abcdef'\n";
    for (long n = 0; n < lines; n += 4) {
        proc += ".inc i\ns=i*3+1\n.if(s>" + std::to_string(n) + ") .inc k\nt=u[2:3]\n";
        lua += "i = i + 1\ns = i * 3 + 1\nif s > " + std::to_string(n) + " then k = k + 1 end\nt = u:sub(2, 3)\n";
    }
    proc += ".es\n\"'i' 'k' 's' 't'\"\n";
    lua += "print(i, k, s, t)\n";
    std::ofstream(dir + "/lines.cmd") << proc;
    std::ofstream(dir + "/lines.lua") << lua;
    std::ofstream(dir + "/run.keys") << "\"bye\" CR\n";
    Times ours{1e9, 1e9}, peer{1e9, 1e9};
    for (int k = 0; k < tries; ++k) {
        Times a = seconds_of("cd " + dir + " && " TARVO_PROGRAM " --headless --keys run.keys lines >/dev/null");
        Times b = seconds_of("lua5.4 " + dir + "/lines.lua >/dev/null");
        ours.wall = std::min(ours.wall, a.wall), ours.cpu = std::min(ours.cpu, a.cpu);
        peer.wall = std::min(peer.wall, b.wall), peer.cpu = std::min(peer.cpu, b.cpu);
    }
    std::printf("%ld unrolled lines, best of %d: wall clock wintarvo %.4f s, lua5.4 %.4f s, ratio %.2f; "
                "processor time wintarvo %.4f s, lua5.4 %.4f s, ratio %.2f\n",
                lines, tries, ours.wall, peer.wall, ours.wall / peer.wall, ours.cpu, peer.cpu, ours.cpu / peer.cpu);
}

void print_line(const char* what, double tarvo, double lua, double python) {
    std::printf("%s: wintarvo %.3f s, lua5.4 %.3f s, python3 %.3f s; wintarvo/lua %.2f, wintarvo/python %.2f\n", what,
                tarvo, lua, python, tarvo / lua, tarvo / python);
}

}  // namespace

int main(int argc, char** argv) {
    long n = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long lines = argc > 2 ? std::atol(argv[2]) : 20000;
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const std::string dir = pattern;
    // Each program's start and end alone (one pass), best of three, so that
    // the loop itself can be compared apart from starting the program.
    Runs start;
    start.tarvo.cpu = start.lua.cpu = start.python.cpu = 1e9;
    for (int k = 0; k < 3; ++k) {
        Runs one = run_loops(dir, 1);
        start.tarvo.cpu = std::min(start.tarvo.cpu, one.tarvo.cpu);
        start.lua.cpu = std::min(start.lua.cpu, one.lua.cpu);
        start.python.cpu = std::min(start.python.cpu, one.python.cpu);
    }
    Runs loop = run_loops(dir, n);
    std::printf("loop of %ld passes\n", n);
    print_line("wall clock", loop.tarvo.wall, loop.lua.wall, loop.python.wall);
    print_line("processor time", loop.tarvo.cpu, loop.lua.cpu, loop.python.cpu);
    print_line("processor time less the program's start", loop.tarvo.cpu - start.tarvo.cpu,
               loop.lua.cpu - start.lua.cpu, loop.python.cpu - start.python.cpu);
    if (lines > 0) unrolled(dir, lines, 9);
    std::filesystem::remove_all(dir);
    return 0;
}
