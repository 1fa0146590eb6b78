// Commands: bye/exit, end N, wait, run/exe/start (an argument vector, no
// shell), dos/cmd (the command interpreter), copy, del, ren, md, rd, cd,
// date, time, ktcmp.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "host/messages/checked_number.h"
#include "host/runtime/session.h"
#include "language/compiler/compile_command.h"
#include "language/interpreter/interpreter.h"
#include "language/reader/reader_state.h"
#include "language/statements/statements.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/files/atomic_file.h"
#include "platform/files/path_mapper.h"
#include "platform/system/desktop_open.h"

extern char** environ;

namespace tarvo::statements {
namespace {

using interp::Interpreter;
using interp::Statement;

constexpr int kErrFile = 111, kErrArguments = 16;

std::string linux_path(std::string_view dos) {
    std::string p = files::path_mapper().to_linux(dos);
    return p.empty() ? std::string(dos) : p;
}

std::vector<std::string> arguments(std::string_view text, std::size_t at_least) {
    auto args = split_command_arguments(text);
    if (args.size() < at_least) throw TarvoError(16, std::string(text));
    return args;
}

// Starts a program from an argument vector; waits for it unless `detach`.
// The exit status goes to $exstat.
void spawn(Interpreter& in, const std::vector<std::string>& argv, bool detach) {
    if (argv.empty()) throw TarvoError(16);
    std::vector<char*> raw;
    for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) throw TarvoError(kErrFile, argv[0]);
    if (detach) {
        in.variables().set_system_number("$exstat", 0);
        return;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    in.variables().set_system_number("$exstat", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

bool on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        std::size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (!dir.empty() && sys::is_program(dir + "/" + name)) return true;
    }
    return false;
}

// The program `run` and `exe` start: a name with a directory as written or
// through the drives, a bare name from PATH; when only the name with ".sh"
// is a program (the scripts that stand in for batch files), that one.
std::string program_to_run(const std::string& name) {
    if (name.find_first_of("/\\:") == std::string::npos)
        return !on_path(name) && on_path(name + ".sh") ? name + ".sh" : name;
    for (const std::string& candidate : {name, name + ".sh"}) {
        if (sys::is_program(candidate)) return candidate;
        if (std::string mapped = linux_path(candidate); sys::is_program(mapped)) return mapped;
    }
    return name;
}

void copy_file(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) throw TarvoError(kErrFile, from);
    // Written beside the target and renamed over it: never half a file, and
    // a target that existed keeps its mode.
    files::AtomicFileWriter out(to);
    char buffer[65536];
    bool ok = out.ok();
    for (std::size_t n; ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        ok = out.write(std::string_view(buffer, n));
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    if (!ok || !out.commit()) throw TarvoError(kErrFile, to);
}

}  // namespace

void register_commands() {
    using vocabulary::kCommands;
    auto end_session = [](Interpreter& in, const Statement&) { in.end_session(); };
    interp::register_executor(kCommands, 1, end_session);   // bye
    interp::register_executor(kCommands, 13, end_session);  // exit
    interp::register_executor(kCommands, 50, [](Interpreter& in, const Statement& st) {  // end N
        in.set_time_limit(static_cast<long>(leading_number(st.args, kInt32Low, kInt32High, kErrArguments)));
    });
    interp::register_executor(kCommands, 55, [](Interpreter& in, const Statement& st) {  // wait N (seconds)
        long seconds = static_cast<long>(leading_number(st.args, kInt32Low, kInt32High, kErrArguments));
        if (seconds > 0) in.pause_for(std::chrono::seconds(std::min(seconds, 3600L)));
    });
    auto run_program = [](Interpreter& in, const Statement& st) {
        auto args = arguments(st.args, 1);
        args[0] = program_to_run(args[0]);
        spawn(in, args, false);
    };
    interp::register_executor(kCommands, 23, run_program);  // run
    interp::register_executor(kCommands, 28, run_program);  // exe
    interp::register_executor(kCommands, 56, [](Interpreter& in, const Statement& st) {  // start
        // A document (or a folder) opens in the desktop's application for it;
        // a program, or a name that is no file here (a program on PATH), runs.
        auto args = arguments(st.args, 1);
        std::string file = linux_path(args[0]);
        struct stat info {};
        if (::stat(file.c_str(), &info) == 0 && !sys::is_program(file)) {
            if (!sys::open_with_desktop(file)) throw TarvoError(kErrFile, args[0]);
            in.variables().set_system_number("$exstat", 0);
            return;
        }
        if (sys::is_program(file)) args[0] = file;
        spawn(in, args, true);
    });
    auto shell = [](Interpreter& in, const Statement& st) {
        // The command interpreter's own job: the text is a shell command line.
        spawn(in, {"/bin/sh", "-c", std::string(st.args)}, false);
    };
    interp::register_executor(kCommands, 24, shell);  // dos
    interp::register_executor(kCommands, 25, shell);  // cmd
    interp::register_executor(kCommands, 7, [](Interpreter&, const Statement& st) {  // copy
        auto a = arguments(st.args, 2);
        copy_file(linux_path(a[0]), linux_path(a[1]));
    });
    interp::register_executor(kCommands, 8, [](Interpreter&, const Statement& st) {  // del
        for (const auto& name : arguments(st.args, 1))
            if (std::remove(linux_path(name).c_str()) != 0) throw TarvoError(kErrFile, name);
    });
    interp::register_executor(kCommands, 21, [](Interpreter&, const Statement& st) {  // ren
        auto a = arguments(st.args, 2);
        std::string to = a[1];
        if (to.find_first_of("\\:/") == std::string::npos) {
            std::size_t cut = a[0].find_last_of("\\:/");
            if (cut != std::string::npos) to = a[0].substr(0, cut + 1) + to;
        }
        if (std::rename(linux_path(a[0]).c_str(), linux_path(to).c_str()) != 0) throw TarvoError(kErrFile, a[0]);
    });
    interp::register_executor(kCommands, 15, [](Interpreter&, const Statement& st) {  // md
        auto a = arguments(st.args, 1);
        if (::mkdir(linux_path(a[0]).c_str(), 0777) != 0) throw TarvoError(kErrFile, a[0]);
    });
    interp::register_executor(kCommands, 19, [](Interpreter&, const Statement& st) {  // rd
        auto a = arguments(st.args, 1);
        if (::rmdir(linux_path(a[0]).c_str()) != 0) throw TarvoError(kErrFile, a[0]);
    });
    interp::register_executor(kCommands, 3, [](Interpreter& in, const Statement& st) {  // cd
        std::string target(st.args);
        while (!target.empty() && target.back() == ' ') target.pop_back();
        if (target.empty()) return in.write_line(files::path_mapper().current_directory());
        if (!files::path_mapper().change_directory(target)) throw TarvoError(kErrFile, target);
    });
    interp::register_executor(kCommands, 34, [](Interpreter&, const Statement&) {  // cd..
        files::path_mapper().change_directory("..");
    });
    auto clock_line = [](const char* format) {
        return [format](Interpreter& in, const Statement&) {
            std::time_t now = std::time(nullptr);
            char text[32];
            std::strftime(text, sizeof text, format, std::localtime(&now));
            in.write_line(text);
        };
    };
    interp::register_executor(kCommands, 39, clock_line("%d.%m.%Y"));  // date
    interp::register_executor(kCommands, 40, clock_line("%H:%M:%S"));  // time
    interp::register_executor(kCommands, 54, [](Interpreter& in, const Statement& st) {  // .translate N FILE
        std::string_view args = st.args;
        while (!args.empty() && args.front() == ' ') args.remove_prefix(1);
        std::size_t digits = 0;
        while (digits < args.size() && args[digits] >= '0' && args[digits] <= '9') ++digits;
        if (digits == 0) throw TarvoError(kErrArguments, std::string(args));
        int language = static_cast<int>(leading_number(args.substr(0, digits), 0, kInt32High, kErrArguments));
        std::string_view name = args.substr(digits);
        while (!name.empty() && (name.front() == ' ' || name.front() == ',')) name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (name.empty()) throw TarvoError(kErrFile, std::string(args));
        in.reader_state().translation.load(language, linux_path(name));
    });
    interp::register_executor(kCommands, 51, [](Interpreter& in, const Statement& st) {  // ktcmp
        compiled::CompileContext context;
        context.show = [&in](std::string_view text) { in.write_line(text); };
        context.reader = &in.reader_state();
        context.env = &in.reader_environment();  // `#if(` conditions of the source
        auto result = compiled::ktcmp(st.args, context);
        // Neither /sr nor /rt: nothing is compiled and the procedure stops.
        if (result.error_state) throw TarvoError(kErrArguments, std::string(st.args));
        in.variables().set_system_number("$exstat", result.exstat);
    });
}

}  // namespace tarvo::statements
