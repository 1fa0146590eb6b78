// Pick lists and directory searches of procedures. Paths come and go in the
// DOS form ("C:\DATA\ADRESY.RDA"); names are found whatever their case on
// disk. A name or pattern is written as it is or as a text in double quotes;
// the variable comes last. Esc leaves the variable empty.
//   .getdisk VAR            a drive ("C:"; keypad plus: a file of it)
//   .getdir VAR             a directory, from the current one
//   .getdir+ VAR            the same, and it becomes the current directory
//   .getdir= VAR            the current directory, without a list
//   .getdir# DIR,VAR        a directory, from DIR
//   .getfile [PATTERN,]VAR  a file ("*.rda"; a directory part starts there)
//   .gettree [DIR,]VAR      a directory of the tree under DIR (the current one)
//   .first PATTERN,VAR      starts a search: VAR gets the first file's path
//   .next VAR               the next file's path
//   .nextn VAR              the next file's name only
//   .nextd VAR              the next directory's path
//   .lnextn VAR / .lnextd VAR  the next file / directory as a listing line:
//                           name, size (or <DIR>), date and time
// At the end of a search the variable is empty.
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/files/path_mapper.h"
#include "host/menus/dos_pick_lists.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statement_arguments.h"
#include "language/statements/statements.h"
#include "language/vocabulary/vocabulary.h"

namespace tarvo::statements {
namespace {

using interp::Interpreter;
using interp::Statement;

// The directory search of `.first`: a Session part.
struct DirectorySearch {
    std::string directory;  // DOS
    std::vector<std::string> files, directories;
    std::size_t next_file = 0, next_directory = 0;
};

// The leading arguments (names as written or quoted texts) and the variable.
std::pair<std::vector<std::string>, std::string> names_and_variable(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = comma_arguments(st.args);
    if (args.size() == 1) {
        // "PATTERN VAR" with a blank between is taken as well.
        std::string_view one = trimmed(args[0]);
        auto blank = one.find_last_of(' ');
        if (blank != std::string_view::npos && one.front() != '"')
            args = {std::string(trimmed(one.substr(0, blank))), std::string(trimmed(one.substr(blank + 1)))};
    }
    if (args.empty()) throw TarvoError(kErrArguments, "missing variable");
    std::string variable = variable_argument(args.back());
    args.pop_back();
    for (auto& a : args)
        if (!a.empty() && a.front() == '"') a = text_argument(in, a);
    return {args, variable};
}

void deliver(Interpreter& in, const std::string& variable, const std::optional<std::string>& value) {
    in.variables().set_text(variable, value ? *value : std::string());
}

std::string listing_line(const std::string& dos_directory, const std::string& name, bool directory) {
    std::string linux_path = files::path_mapper().to_linux(dos_directory + (dos_directory.back() == '\\' ? "" : "\\") + name);
    struct stat st {};
    ::stat(linux_path.c_str(), &st);
    char size[24];
    if (directory) std::snprintf(size, sizeof size, "%12s", "<DIR>");
    else std::snprintf(size, sizeof size, "%12lld", static_cast<long long>(st.st_size));
    std::tm local {};
    std::time_t when = st.st_mtime;
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%d.%m.%Y %H:%M", &local);
    return name + " " + size + " " + stamp;
}

enum class Next { path, name, listing };

void next_entry(Interpreter& in, const Statement& st, bool directory, Next how) {
    auto [args, variable] = names_and_variable(in, st);
    auto& search = in.session().part<DirectorySearch>();
    auto& names = directory ? search.directories : search.files;
    auto& at = directory ? search.next_directory : search.next_file;
    if (at >= names.size()) return deliver(in, variable, std::string());
    const std::string& name = names[at++];
    const std::string& dir = search.directory;
    if (how == Next::name) return deliver(in, variable, name);
    if (how == Next::listing) return deliver(in, variable, listing_line(dir, name, directory));
    deliver(in, variable, dir + (dir.back() == '\\' ? "" : "\\") + name);
}

void first(Interpreter& in, const Statement& st) {
    auto [args, variable] = names_and_variable(in, st);
    auto [directory, pattern] = split_dos_pattern(args.empty() ? std::string("*") : args[0]);
    DirectoryNames names = list_directory(files::path_mapper().to_linux(directory), pattern.empty() ? "*" : pattern, true);
    auto& search = in.session().part<DirectorySearch>();
    search = DirectorySearch{directory, std::move(names.files), std::move(names.directories), 0, 0};
    next_entry(in, Statement{st.group, st.code, st.keyword, variable}, false, Next::path);
}

}  // namespace

void register_pick_list_statements() {
    using vocabulary::kFacilities;
    using vocabulary::kWindows;
    interp::register_executor(kFacilities, 16, [](Interpreter& in, const Statement& st) {  // .getdisk
        auto [args, variable] = names_and_variable(in, st);
        deliver(in, variable, pick_disk(in.session()));
    });
    interp::register_executor(kFacilities, 17, [](Interpreter& in, const Statement& st) {  // .getdir
        auto [args, variable] = names_and_variable(in, st);
        deliver(in, variable, pick_directory(in.session()));
    });
    interp::register_executor(kWindows, 64, [](Interpreter& in, const Statement& st) {  // .getdir+
        auto [args, variable] = names_and_variable(in, st);
        auto chosen = pick_directory(in.session());
        if (chosen && !files::path_mapper().change_directory(*chosen)) chosen.reset();
        deliver(in, variable, chosen);
    });
    interp::register_executor(kWindows, 65, [](Interpreter& in, const Statement& st) {  // .getdir=
        auto [args, variable] = names_and_variable(in, st);
        std::string current = files::path_mapper().current_directory();
        if (current.size() > 3 && current.back() == '\\') current.pop_back();
        deliver(in, variable, current);
    });
    interp::register_executor(kWindows, 66, [](Interpreter& in, const Statement& st) {  // .getdir#
        auto [args, variable] = names_and_variable(in, st);
        if (args.empty()) throw TarvoError(kErrArguments, std::string(st.args));
        deliver(in, variable, pick_directory(in.session(), args[0]));
    });
    interp::register_executor(kFacilities, 18, [](Interpreter& in, const Statement& st) {  // .getfile
        auto [args, variable] = names_and_variable(in, st);
        if (args.empty()) return deliver(in, variable, pick_file(in.session()));
        auto [directory, pattern] = split_dos_pattern(args[0]);
        deliver(in, variable, pick_file(in.session(), directory, pattern));
    });
    interp::register_executor(kFacilities, 61, [](Interpreter& in, const Statement& st) {  // .gettree
        auto [args, variable] = names_and_variable(in, st);
        deliver(in, variable, pick_tree(in.session(), args.empty() ? std::string() : args[0]));
    });
    interp::register_executor(kFacilities, 1, first);
    interp::register_executor(kFacilities, 2, [](Interpreter& in, const Statement& st) { next_entry(in, st, false, Next::path); });
    interp::register_executor(kFacilities, 25, [](Interpreter& in, const Statement& st) { next_entry(in, st, false, Next::name); });
    interp::register_executor(kFacilities, 3, [](Interpreter& in, const Statement& st) { next_entry(in, st, true, Next::path); });
    interp::register_executor(kWindows, 76, [](Interpreter& in, const Statement& st) { next_entry(in, st, false, Next::listing); });
    interp::register_executor(kWindows, 77, [](Interpreter& in, const Statement& st) { next_entry(in, st, true, Next::listing); });
}

}  // namespace tarvo::statements
