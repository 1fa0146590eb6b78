// File and directory commands beyond copy/del/ren: dir, where, find, find-,
// diff, the cd variants, and the text-table and help compilers.
//   dir [PATTERN]   lists matching entries, sorted; $exstat = entries listed
//   where NAME      full paths of NAME in the current directory and PATH; $exstat 0 found, 1 not
//   find TEXT FILE  lines of FILE holding TEXT (find-: not holding); $exstat 0 some, 1 none
//   diff A B        differing lines "N< a" / "N> b"; $exstat 0 same, 1 different
//   cd~ home, cd= the start directory, cd# the drive's root,
//   cd+ remembers the current directory, cd- returns to the last remembered one
//   trtxt / trhlp   $exstat 1 when the file was written, 4 when not
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"
#include "language/compiler/help_compiler.h"
#include "language/compiler/text_table.h"
#include "language/interpreter/interpreter.h"
#include "language/interpreter/registry.h"
#include "language/statements/statements.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/files/path_mapper.h"

namespace tarvo::statements {
namespace {

using interp::Interpreter;
using interp::Statement;
namespace fs = std::filesystem;

constexpr int kErrFile = 111;

std::string linux_path(std::string_view dos) {
    std::string p = files::path_mapper().to_linux(dos);
    return p.empty() ? std::string(dos) : p;
}

std::string shown_path(const std::string& linux) {
    std::string dos = files::path_mapper().to_dos(linux);
    return from_utf8(dos.empty() ? linux : dos);
}

std::string trimmed(std::string_view text) {
    std::size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
    return b == std::string_view::npos ? std::string() : std::string(text.substr(b, e - b + 1));
}

void set_exstat(Interpreter& in, long value) { in.variables().set_system_number("$exstat", value); }

// Splits PATTERN after its last backslash, slash or colon into a directory and a mask. For
// example, "C:\DATA\*.TXT" gives the directory "C:\DATA\" and the mask "*.TXT". An empty directory
// part lists "." through the mapper. A directory that cannot be opened throws before anything is
// printed.
void list_directory(Interpreter& in, std::string pattern) {
    if (pattern.empty()) pattern = "*";
    std::string dos_dir, mask = pattern;
    std::size_t cut = pattern.find_last_of("\\/:");
    if (cut != std::string::npos) {
        dos_dir = pattern.substr(0, cut + 1);
        mask = pattern.substr(cut + 1);
    }
    // With fnmatch, "*.*" matches only names that contain a dot, so the DOS meaning of every file
    // is kept by turning it, and an empty mask, into "*".
    if (mask.empty() || mask == "*.*") mask = "*";
    std::string dir = linux_path(dos_dir.empty() ? "." : dos_dir);
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) throw TarvoError(kErrFile, pattern);
    struct Entry {
        std::string name;
        bool directory;
        std::uintmax_t size;
    };
    std::vector<Entry> entries;
    for (const auto& e : it) {
        std::string name = e.path().filename().string();
        if (::fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
        // Directories get size 0, and file_size is asked only of the other entries; errors on
        // single entries are left in ec and do not stop the listing.
        bool is_dir = e.is_directory(ec);
        entries.push_back({name, is_dir, is_dir ? 0 : e.file_size(ec)});
    }
    // The sort ignores case byte by byte, so "b.txt" comes after "A.TXT", matching the
    // case-insensitive mask.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                            [](char x, char y) { return std::tolower(x) < std::tolower(y); });
    });
    for (const auto& e : entries) {
        // Each line is the name padded to 30 columns, a space, then a right-aligned 12-wide field:
        // "<DIR>" or the size (1234 becomes eight spaces then "1234"). Names of 30 or more
        // characters are not cut.
        char tail[32];
        if (e.directory) std::snprintf(tail, sizeof tail, "%12s", "<DIR>");
        else std::snprintf(tail, sizeof tail, "%12ju", e.size);
        std::string name = from_utf8(e.name);
        if (name.size() < 30) name.resize(30, ' ');
        in.write_line(name + " " + tail);
    }
    // $exstat counts the listed entries, so it is 0 when nothing matched.
    set_exstat(in, static_cast<long>(entries.size()));
}

// The current directory is searched first, then each PATH entry in order. Every regular file found
// is printed, so a name present in two directories prints twice.
void where(Interpreter& in, const std::string& name) {
    std::vector<std::string> dirs{linux_path(".")};
    if (const char* path = std::getenv("PATH")) {
        std::string all(path);
        // The loop runs up to and including size() so that the last entry after the final colon is
        // read. With "/bin:/usr/bin" (13 chars), at goes 0, 5, 14 and stops. Empty entries such as
        // "::" are skipped.
        for (std::size_t at = 0; at <= all.size();) {
            std::size_t colon = all.find(':', at);
            if (colon == std::string::npos) colon = all.size();
            if (colon > at) dirs.push_back(all.substr(at, colon - at));
            at = colon + 1;
        }
    }
    long found = 0;
    for (const auto& d : dirs) {
        // lexically_normal drops "." segments, so the current-directory hit is shown without
        // "/./".
        std::string candidate = (fs::path(d) / name).lexically_normal().string();
        struct stat st {};
        // stat follows symbolic links, so a link to a regular file counts as found, while a
        // directory of that name does not.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            in.write_line(shown_path(candidate));
            ++found;
        }
    }
    set_exstat(in, found ? 0 : 1);
}

// The file is read in binary mode and one trailing '\r' is removed per line, so CRLF and LF files
// give the same lines. A file that will not open throws with the DOS name.
std::vector<std::string> read_lines(const std::string& dos_name) {
    std::ifstream file(linux_path(dos_name), std::ios::binary);
    if (!file) throw TarvoError(kErrFile, dos_name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The first argument is the text and each later argument a file, read in turn. `holding` picks
// lines that contain the text (find) or lack it (find-). The match is case-sensitive, and lines
// are printed without their file's name. A missing later file throws after earlier lines were
// already printed.
void find_lines(Interpreter& in, const Statement& st, bool holding) {
    auto a = split_command_arguments(st.args);
    if (a.size() < 2) throw TarvoError(16, std::string(st.args));
    long shown = 0;
    for (std::size_t f = 1; f < a.size(); ++f)
        for (const auto& line : read_lines(a[f]))
            if ((line.find(a[0]) != std::string::npos) == holding) {
                in.write_line(line);
                ++shown;
            }
    set_exstat(in, shown ? 0 : 1);
}

// Lines are compared by position with no realignment, so one inserted line makes every later line
// differ. For example, {a,b} against {a,c,d} prints "2< b", "2> c", "3> d" and sets $exstat 1.
// Arguments past the second are not read.
void diff_files(Interpreter& in, const Statement& st) {
    auto a = split_command_arguments(st.args);
    if (a.size() < 2) throw TarvoError(16, std::string(st.args));
    auto left = read_lines(a[0]), right = read_lines(a[1]);
    bool differ = false;
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        bool has_l = i < left.size(), has_r = i < right.size();
        if (has_l && has_r && left[i] == right[i]) continue;
        differ = true;
        if (has_l) in.write_line(std::to_string(i + 1) + "< " + left[i]);
        if (has_r) in.write_line(std::to_string(i + 1) + "> " + right[i]);
    }
    set_exstat(in, differ ? 1 : 0);
}

// Directories remembered by cd+ for cd-, per session.
struct RememberedDirectories {
    std::vector<std::string> stack;
};

// An empty name throws without asking the mapper to change directory.
void change_to(const std::string& dos) {
    if (dos.empty() || !files::path_mapper().change_directory(dos)) throw TarvoError(kErrFile, dos);
}

// A Linux path that no drive covers maps to empty and throws with the Linux path as its text.
void change_to_linux(const std::string& linux) {
    std::string dos = files::path_mapper().to_dos(linux);
    if (dos.empty()) throw TarvoError(kErrFile, linux);
    change_to(dos);
}

}  // namespace

void register_file_commands() {
    using vocabulary::kCommands;
    interp::register_executor(kCommands, 10, [](Interpreter& in, const Statement& st) {  // dir
        list_directory(in, trimmed(st.args));
    });
    interp::register_executor(kCommands, 29, [](Interpreter& in, const Statement& st) {  // where
        std::string name = trimmed(st.args);
        if (name.empty()) throw TarvoError(16);
        where(in, name);
    });
    interp::register_executor(kCommands, 37, [](Interpreter& in, const Statement& st) { find_lines(in, st, true); });
    interp::register_executor(kCommands, 46, [](Interpreter& in, const Statement& st) { find_lines(in, st, false); });
    interp::register_executor(kCommands, 42, diff_files);
    interp::register_executor(kCommands, 2, [](Interpreter&, const Statement&) {  // cd~
        const char* home = std::getenv("HOME");
        // An unset or empty HOME is an error rather than a change to the root.
        if (!home || !*home) throw TarvoError(kErrFile, "cd~");
        change_to_linux(home);
    });
    interp::register_executor(kCommands, 33, [](Interpreter&, const Statement&) {  // cd=
        // The process never changes its own directory: it is the start directory.
        std::string start = fs::current_path().string();
        change_to_linux(start);
    });
    interp::register_executor(kCommands, 35, [](Interpreter&, const Statement&) {  // cd#
        // The root of the current drive, for example 'C' becomes "C:\".
        change_to(std::string(1, files::path_mapper().current_drive()) + ":\\");
    });
    interp::register_executor(kCommands, 31, [](Interpreter& in, const Statement&) {  // cd+
        // The stack has no limit; every cd+ adds an entry even when it repeats the last one.
        in.session().part<RememberedDirectories>().stack.push_back(files::path_mapper().current_directory());
    });
    interp::register_executor(kCommands, 32, [](Interpreter& in, const Statement&) {  // cd-
        auto& stack = in.session().part<RememberedDirectories>().stack;
        // The entry is popped before the change is tried, so a directory that no longer exists is
        // dropped even though cd- then throws.
        if (stack.empty()) throw TarvoError(kErrFile, "cd-");
        std::string back = stack.back();
        stack.pop_back();
        change_to(back);
    });
    interp::register_executor(kCommands, 52, [](Interpreter& in, const Statement& st) {  // trtxt
        // $exstat is set to 4 first, so a compiler that throws leaves 4 behind; 1 is set only
        // after trtxt returns.
        set_exstat(in, 4);
        compiled::trtxt(trimmed(st.args));
        set_exstat(in, 1);
    });
    interp::register_executor(kCommands, 43, [](Interpreter& in, const Statement& st) {  // trhlp
        set_exstat(in, 4);
        // The help compiler's messages go to the output through write_line, and its result chooses
        // between 1 and 4.
        bool ok = compiled::trhlp(trimmed(st.args), [&in](std::string_view text) { in.write_line(text); });
        set_exstat(in, ok ? 1 : 4);
    });
}

}  // namespace tarvo::statements
