#include "net/mail/local_mail.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace tarvo::mail {

ProgramResult run_program(const std::vector<std::string>& arguments, const std::string& input) {
    ProgramResult result;
    if (arguments.empty()) return result;
    // The input waits in an anonymous memory file: no pipe to keep fed while
    // the program runs, and nothing of the message lands on the disk.
    int memory = ::memfd_create("tarvo-mail", MFD_CLOEXEC);
    if (memory < 0) return result;
    for (std::size_t at = 0; at < input.size();) {
        ssize_t n = ::write(memory, input.data() + at, input.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(memory);
            return result;
        }
        at += static_cast<std::size_t>(n);
    }
    ::lseek(memory, 0, SEEK_SET);
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, memory, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group: an interrupt of the program does not reach it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(memory);
    if (failed != 0) return result;
    result.started = true;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return result;
    // A program the spawn could not run at all ends with 127.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

std::vector<std::string> desktop_arguments(const Letter& letter, const std::vector<std::string>& attachment_paths) {
    std::vector<std::string> a{"xdg-email", "--utf8"};
    auto add = [&](const char* option, const std::vector<MailAddress>& list) {
        for (const MailAddress& m : list) a.insert(a.end(), {option, m.address});
    };
    add("--to", letter.to);
    add("--cc", letter.cc);
    add("--bcc", letter.bcc);
    if (!letter.subject.empty()) a.insert(a.end(), {"--subject", letter.subject});
    if (!letter.body.empty()) a.insert(a.end(), {"--body", letter.body});
    for (const std::string& path : attachment_paths) a.insert(a.end(), {"--attach", path});
    return a;
}

}  // namespace tarvo::mail
