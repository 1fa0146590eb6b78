// Statements that ask about the program's surroundings or change where it
// looks for things: the version (.ver), the machine's identifier
// (.get_dev_uic), the program's and the system's directories
// (.get_path_exe), the command line it was started with
// (.command), the station number (.termnum), the procedure search path
// (.path, and .lib / .rmlib adding and removing one directory of it), the
// current directory (.setdir), drives (.assign X=DIR), keys typed on the
// procedure's behalf (.setkey) and resizing an array (.array).
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statement_arguments.h"
#include "language/statements/statements.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/codepages/code_page.h"
#include "platform/files/path_mapper.h"

namespace tarvo::statements {
namespace {

using interp::Interpreter;
using interp::Statement;
using vocabulary::kBlockWords;
using vocabulary::kFacilities;
using vocabulary::kSettings;
using vocabulary::kWindows;

constexpr int kErrFile = 111;
constexpr const char* kVersion = "WinTarvo 5.90";

std::string read_whole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string program_directory() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, std::size_t(n));
    path.erase(path.rfind('/') + 1);
    return files::path_mapper().to_dos(path);
}

// The directories of a search path, each with its trailing backslash.
std::vector<std::string> path_entries(const std::string& search_path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < search_path.size()) {
        std::size_t end = search_path.find(';', start);
        if (end == std::string::npos) end = search_path.size();
        std::string dir = search_path.substr(start, end - start);
        if (!dir.empty() && dir.back() != '\\' && dir.back() != ':') dir += '\\';
        if (!dir.empty()) out.push_back(dir);
        start = end + 1;
    }
    return out;
}

std::string joined_path(const std::vector<std::string>& dirs) {
    std::string out;
    for (const auto& d : dirs) out += d + ";";
    return out;
}

bool same_directory(std::string a, std::string b) {
    auto& mapper = files::path_mapper();
    return mapper.to_linux(a) == mapper.to_linux(b);
}

// A directory argument: a text expression, or the bare path as written.
std::string directory_argument(Interpreter& in, std::string_view args) {
    std::string_view a = trimmed(args);
    if (a.empty()) throw TarvoError(kErrArguments, "missing directory");
    std::string dir = a.front() == '"' || a.front() == '\'' ? text_argument(in, a) : std::string(a);
    if (dir.back() != '\\' && dir.back() != ':') dir += '\\';
    return dir;
}

}  // namespace

void register_environment_statements() {
    // .ver NAME: the program's name and version.
    interp::register_executor(kSettings, 74, [](Interpreter& in, const Statement& st) {
        in.variables().set_text(variable_argument(st.args), kVersion);
    });
    // .get_dev_uic: the machine's identifier into $dev_uic.
    interp::register_executor(kSettings, 78, [](Interpreter& in, const Statement&) {
        std::string id = read_whole("/etc/machine-id");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        in.variables().set_text("$dev_uic", id);
    });
    // .get_path_exe NAME: the program's directory (DOS form, trailing backslash).
    interp::register_executor(kSettings, 79, [](Interpreter& in, const Statement& st) {
        in.variables().set_text(variable_argument(st.args), program_directory());
    });
    // .get_syspath is a desktop query (language/desktop).
    // .command NAME: the command line the program was started with, arguments separated by blanks.
    interp::register_executor(kSettings, 95, [](Interpreter& in, const Statement& st) {
        std::string raw = read_whole("/proc/self/cmdline"), line;
        for (char c : raw) line += c == '\0' ? ' ' : c;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        in.variables().set_text(variable_argument(st.args), from_utf8(line));
    });
    // .termnum NAME: the station number.
    interp::register_executor(kSettings, 48, [](Interpreter& in, const Statement& st) {
        in.variables().set_number(variable_argument(st.args), Number::integer(in.station));
    });
    // .path TEXT: the procedure search path (directories separated by ';').
    interp::register_executor(kSettings, 71, [](Interpreter& in, const Statement& st) {
        std::string_view a = trimmed(st.args);
        std::string path = !a.empty() && (a.front() == '"' || a.front() == '\'') ? text_argument(in, a) : std::string(a);
        in.procedure_search_path = joined_path(path_entries(path));
    });
    // .lib DIR: DIR searched for procedures first; .rmlib DIR: no longer.
    interp::register_executor(kBlockWords, 4, [](Interpreter& in, const Statement& st) {
        std::string dir = directory_argument(in, st.args);
        if (::access(files::path_mapper().to_linux(dir).c_str(), R_OK) != 0) throw TarvoError(kErrFile, dir);
        auto dirs = path_entries(in.procedure_search_path);
        std::erase_if(dirs, [&](const std::string& d) { return same_directory(d, dir); });
        dirs.insert(dirs.begin(), dir);
        in.procedure_search_path = joined_path(dirs);
    });
    interp::register_executor(kBlockWords, 5, [](Interpreter& in, const Statement& st) {
        std::string dir = directory_argument(in, st.args);
        auto dirs = path_entries(in.procedure_search_path);
        std::erase_if(dirs, [&](const std::string& d) { return same_directory(d, dir); });
        in.procedure_search_path = joined_path(dirs);
    });
    // .setdir DIR: the current directory (and drive).
    interp::register_executor(kSettings, 90, [](Interpreter& in, const Statement& st) {
        std::string dir = directory_argument(in, st.args);
        if (dir.size() > 1 && dir.back() == '\\' && dir[dir.size() - 2] != ':') dir.pop_back();
        if (!files::path_mapper().change_directory(dir)) throw TarvoError(kErrFile, dir);
    });
    // .assign X=DIR: drive X stands for the directory DIR (a Linux or DOS path).
    interp::register_executor(kWindows, 74, [](Interpreter& in, const Statement& st) {
        std::string_view a = trimmed(st.args);
        std::size_t eq = a.find('=');
        if (eq == std::string_view::npos) throw TarvoError(kErrArguments, std::string(a));
        std::string_view letter = trimmed(a.substr(0, eq));
        if (!letter.empty() && letter.back() == ':') letter.remove_suffix(1);
        char x = letter.size() == 1 ? char(std::toupper(static_cast<unsigned char>(letter[0]))) : 0;
        if (x < 'A' || x > 'Z') throw TarvoError(kErrArguments, std::string(a));
        std::string dir(trimmed(a.substr(eq + 1)));
        if (!dir.empty() && (dir.front() == '"' || dir.front() == '\'')) dir = text_argument(in, dir);
        std::string linux_dir = dir.find('\\') != std::string::npos || (dir.size() > 1 && dir[1] == ':')
                                    ? files::path_mapper().to_linux(dir)
                                    : to_utf8(dir);
        if (linux_dir.empty() || ::access(linux_dir.c_str(), R_OK | X_OK) != 0) throw TarvoError(kErrFile, dir);
        files::path_mapper().map_drive(x, linux_dir);
    });
    // .setkey K1,K2,...: keys typed on the procedure's behalf, read before the keyboard's.
    interp::register_executor(kSettings, 37, [](Interpreter& in, const Statement& st) {
        std::vector<KeyCode> keys;
        for (const auto& a : comma_arguments(st.args)) keys.push_back(KeyCode(integer_argument(in, a, 1, 9999)));
        if (keys.empty()) throw TarvoError(kErrArguments, "no key");
        if (!in.session().host || !in.session().host->type_keys(keys.data(), keys.size()))
            throw TarvoError(kErrArguments, "no key queue");
    });
    // .array NAME,N: an array made N elements long, its elements kept (a new one holds texts).
    interp::register_executor(kFacilities, 63, [](Interpreter& in, const Statement& st) {
        auto a = comma_arguments(st.args);
        if (a.size() != 2 || a[0].empty()) throw TarvoError(kErrArguments, std::string(st.args));
        auto n = std::size_t(integer_argument(in, a[1], 1, 65535));
        vars::Variable* v = in.variables().find_variable(a[0]);
        bool is_array = v && (v->kind == vars::Kind::number_array || v->kind == vars::Kind::string_array ||
                              v->kind == vars::Kind::flag_array);
        if (!is_array) v = &in.variables().define(a[0], vars::Kind::string_array);
        if (v->kind == vars::Kind::number_array) v->numbers.resize(n, Number());
        else v->texts.resize(n, v->kind == vars::Kind::flag_array ? "n" : "");
        v->has_value = true;
    });
}

}  // namespace tarvo::statements
