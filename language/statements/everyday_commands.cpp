// The everyday commands of the command line: the drive's label, choosing a
// file name (getfilename from a pick list, putfilename typed), the screen
// output on and off, free memory (mm), making and removing a directory with
// its levels (md~ / rd~), the files holding a text (search) and the files of
// a name (fnd), how big a file or directory is (big), and adding a line to a
// list file or making a shortcut (additem). find, find-, diff and where are file commands.
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "host/menus/pick_lists.h"
#include "host/runtime/session.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statement_arguments.h"
#include "language/statements/statements.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/codepages/code_page.h"
#include "platform/desktop/system_queries.h"
#include "platform/files/path_mapper.h"
#include "platform/system/system_info.h"

namespace tarvo::statements {
namespace {

namespace fs = std::filesystem;
using interp::Interpreter;
using interp::Statement;
using vocabulary::kCommands;

constexpr int kErrFile = 111;
// Directory entries a tree walk (fnd, big) looks at before it stops: a walk
// started high in the file system ends instead of running for minutes.
constexpr long kWalkLimit = 200000;

std::string linux_path(std::string_view dos) {
    std::string p = files::path_mapper().to_linux(dos);
    return p.empty() ? std::string(dos) : p;
}


std::vector<std::string> words(std::string_view text, std::size_t at_least) {
    auto args = split_command_arguments(text);
    if (args.size() < at_least) throw TarvoError(kErrArguments, std::string(text));
    return args;
}

// A file as a command names it (DOS form, as the user wrote its directory) and where it is.
struct NamedFile {
    std::string name;
    fs::path path;
    bool operator<(const NamedFile& o) const { return name < o.name; }
};

// The files a name stands for: the name itself, or the files of its
// directory matching it when it has * or ? (case-insensitive).
std::vector<NamedFile> matching_files(const std::string& dos_pattern) {
    std::size_t cut = dos_pattern.find_last_of("\\:/");
    std::string dir = cut == std::string::npos ? std::string() : dos_pattern.substr(0, cut + 1);
    std::string pattern = dos_pattern.substr(cut == std::string::npos ? 0 : cut + 1);
    if (pattern.find_first_of("*?") == std::string::npos) return {{dos_pattern, fs::path(linux_path(dos_pattern))}};
    fs::path directory = linux_path(dir.empty() ? files::path_mapper().current_directory() : dir);
    std::vector<NamedFile> out;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error))
        if (entry.is_regular_file() && fnmatch(to_utf8(pattern).c_str(), entry.path().filename().c_str(), FNM_CASEFOLD) == 0)
            out.push_back({dir + from_utf8(entry.path().filename().string()), entry.path()});
    std::sort(out.begin(), out.end());
    return out;
}

std::uintmax_t size_of(const fs::path& p) {
    std::error_code error;
    if (!fs::is_directory(p, error)) return fs::file_size(p, error);
    std::uintmax_t total = 0;
    long seen = 0;
    for (const auto& entry : fs::recursive_directory_iterator(p, fs::directory_options::skip_permission_denied, error)) {
        if (++seen > kWalkLimit) break;
        if (entry.is_regular_file(error)) total += entry.file_size(error);
    }
    return total;
}

bool is_shortcut_name(const std::string& name) {
    if (name.size() <= 4) return false;
    std::string end = name.substr(name.size() - 4);
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".lnk";
}

// A path of a shortcut's field: a DOS path (a drive or a backslash) through
// the drives, anything else as written.
std::string shortcut_path(const std::string& text) {
    if (text.empty()) return {};
    if (text.find('\\') != std::string::npos || (text.size() > 1 && text[1] == ':')) return linux_path(text);
    return to_utf8(text);
}

// additem NAME.lnk ICON,TARGET[,ARGUMENTS[,DIRECTORY[,DESCRIPTION]]]: the
// shortcut NAME, a desktop entry written as NAME.desktop (the desktop's form
// of a shortcut) through a new file renamed over it. Each field is a word or
// a text in double quotes; ICON may be empty, TARGET may not (16). $exstat 0.
void make_shortcut(Interpreter& in, const std::string& name, std::string_view rest) {
    std::size_t name_end = rest.front() == '"' ? rest.find('"', 1) + 1 : rest.find_first_of(" \t");
    auto fields = comma_arguments(rest.substr(std::min(name_end, rest.size())));
    if (fields.size() < 2 || fields.size() > 5) throw TarvoError(kErrArguments, std::string(rest));
    for (auto& f : fields)
        if (!f.empty() && f.front() == '"') f = text_argument(in, f);
    if (fields[1].empty()) throw TarvoError(kErrArguments, "no target");
    std::string file = linux_path(name);
    desktop_queries::Shortcut shortcut;
    shortcut.file = file.substr(0, file.size() - 4);
    shortcut.icon = shortcut_path(fields[0]);
    shortcut.target = shortcut_path(fields[1]);
    if (fields.size() > 2) shortcut.arguments = to_utf8(fields[2]);
    if (fields.size() > 3) shortcut.working_directory = shortcut_path(fields[3]);
    if (fields.size() > 4) shortcut.description = to_utf8(fields[4]);
    if (!desktop_queries::make_shortcut(shortcut)) throw TarvoError(kErrFile, name);
    in.variables().set_system_number("$exstat", 0);
}

}  // namespace

void register_everyday_commands() {
    // label [X:]: the drive (the current one without X:) and the directory it stands for.
    interp::register_executor(kCommands, 44, [](Interpreter& in, const Statement& st) {
        auto& mapper = files::path_mapper();
        std::string_view a = trimmed(st.args);
        char drive = a.empty() ? mapper.current_drive() : char(std::toupper(static_cast<unsigned char>(a[0])));
        if (!mapper.drive_directory(drive)) throw TarvoError(kErrArguments, std::string(a));
        in.write_line(std::string("Jednotka ") + drive + ": " + from_utf8(mapper.drive_directory(drive).value_or("")));
    });
    // getfilename NAME [PATTERN]: a file chosen from the current directory; Esc leaves NAME empty.
    interp::register_executor(kCommands, 45, [](Interpreter& in, const Statement& st) {
        auto a = words(st.args, 1);
        auto chosen = choose_file(in.session(), linux_path(files::path_mapper().current_directory()),
                                  a.size() > 1 ? a[1] : std::string());
        in.variables().set_text(a[0], chosen ? files::path_mapper().to_dos(*chosen) : std::string());
        in.variables().set_system_number("$exstat", chosen ? 0 : 1);
    });
    // putfilename NAME: a new file's name typed on the message line.
    interp::register_executor(kCommands, 47, [](Interpreter& in, const Statement& st) {
        auto a = words(st.args, 1);
        std::string name(trimmed(in.ask(from_utf8("Jméno souboru: "))));
        in.variables().set_text(a[0], name.empty() ? std::string() : files::path_mapper().absolute(name));
        in.variables().set_system_number("$exstat", name.empty() ? 1 : 0);
    });
    // on / off: the screen output (as .ed / .dd).
    interp::register_executor(kCommands, 18, [](Interpreter& in, const Statement&) { in.settings().screen_updates = true; });
    interp::register_executor(kCommands, 17, [](Interpreter& in, const Statement&) { in.settings().screen_updates = false; });
    // mm: the memory that is free, in kB.
    interp::register_executor(kCommands, 64, [](Interpreter& in, const Statement&) {
        std::uint64_t kb = sys::available_physical_memory() / 1024;
        in.write_line(from_utf8("Volná paměť: ") + std::to_string(kb) + " kB");
        in.variables().set_system_number("$strlen", std::int64_t(kb));
    });
    // md~ DIR: the directory with every missing level above it.
    interp::register_executor(kCommands, 16, [](Interpreter&, const Statement& st) {
        auto a = words(st.args, 1);
        std::error_code error;
        fs::create_directories(linux_path(a[0]), error);
        if (error || !fs::is_directory(linux_path(a[0]))) throw TarvoError(kErrFile, a[0]);
    });
    // rd~ DIR: the directory with the files in it; a subdirectory inside stops it untouched.
    interp::register_executor(kCommands, 20, [](Interpreter&, const Statement& st) {
        auto a = words(st.args, 1);
        fs::path dir = linux_path(a[0]);
        std::error_code error;
        if (!fs::is_directory(dir, error)) throw TarvoError(kErrFile, a[0]);
        std::vector<fs::path> inside;
        for (const auto& entry : fs::directory_iterator(dir, error)) {
            if (entry.is_directory() && !entry.is_symlink())
                throw TarvoError(kErrFile, a[0] + "\\" + from_utf8(entry.path().filename().string()));
            inside.push_back(entry.path());
        }
        for (const auto& p : inside)
            if (!fs::remove(p, error)) throw TarvoError(kErrFile, a[0] + "\\" + from_utf8(p.filename().string()));
        if (!fs::remove(dir, error)) throw TarvoError(kErrFile, a[0]);
    });
    // search TEXT [PATTERN]: the files of the current directory that contain TEXT.
    interp::register_executor(kCommands, 38, [](Interpreter& in, const Statement& st) {
        auto a = words(st.args, 1);
        long found = 0;
        for (const NamedFile& file : matching_files(a.size() > 1 ? a[1] : std::string("*"))) {
            std::ifstream f(file.path, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            if (bytes.find(a[0]) == std::string::npos) continue;
            in.write_line(file.name);
            ++found;
        }
        in.variables().set_system_number("$strlen", found);
    });
    // fnd PATTERN: files of that name in the current directory and every directory below it.
    interp::register_executor(kCommands, 62, [](Interpreter& in, const Statement& st) {
        auto a = words(st.args, 1);
        std::string pattern = to_utf8(a[0]);
        std::vector<fs::path> found;
        std::error_code error;
        fs::path top = linux_path(files::path_mapper().current_directory());
        long seen = 0;
        for (const auto& entry : fs::recursive_directory_iterator(top, fs::directory_options::skip_permission_denied, error)) {
            if (++seen > kWalkLimit) break;
            if (entry.is_regular_file(error) && fnmatch(pattern.c_str(), entry.path().filename().c_str(), FNM_CASEFOLD) == 0)
                found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end());
        // Named from the current directory down, as the user would type them.
        for (const auto& p : found) {
            std::string name = from_utf8(p.lexically_relative(top).string());
            std::replace(name.begin(), name.end(), '/', '\\');
            in.write_line(name);
        }
        in.variables().set_system_number("$strlen", std::int64_t(found.size()));
    });
    // big NAME: the size in bytes of a file, or of everything in a directory ($strlen).
    interp::register_executor(kCommands, 30, [](Interpreter& in, const Statement& st) {
        auto a = words(st.args, 1);
        fs::path p = linux_path(a[0]);
        std::error_code error;
        if (!fs::exists(p, error)) throw TarvoError(kErrFile, a[0]);
        std::uintmax_t bytes = size_of(p);
        in.write_line(a[0] + ": " + std::to_string(bytes) + " B");
        in.variables().set_system_number("$strlen", std::int64_t(bytes));
    });
    // additem FILE TEXT: TEXT as a new last line of the list file FILE (made when missing).
    // additem NAME.lnk ICON,TARGET[,ARGUMENTS[,DIRECTORY[,DESCRIPTION]]]: a shortcut.
    interp::register_executor(kCommands, 61, [](Interpreter& in, const Statement& st) {
        std::string_view rest = trimmed(st.args);
        auto a = words(rest, 2);
        if (is_shortcut_name(a[0])) return make_shortcut(in, a[0], rest);
        // The text is the rest of the line after the file's name, as written (outer quotes removed).
        std::size_t name_end = rest.front() == '"' ? rest.find('"', 1) + 1 : rest.find_first_of(" \t");
        std::string text(trimmed(rest.substr(std::min(name_end, rest.size()))));
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        std::ofstream out(linux_path(a[0]), std::ios::binary | std::ios::app);
        out << text << "\r\n";
        if (!out.flush()) throw TarvoError(kErrFile, a[0]);
    });
}

}  // namespace tarvo::statements
