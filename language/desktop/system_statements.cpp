// What procedures ask of the desktop around them:
//   .get_syspath VAR            the directory of the system's programs
//   .get_syspath VAR,FOLDER     a shell folder by name (temp, fonts, windows,
//                               desktop, programs, personal, startmenu,
//                               favorites, program_files) or two digits;
//                               empty for a name the desktop has no folder for
//   .get_syspath VAR,HIVE/key.../value query
//                               a registry query: "=name" a value ("=" alone
//                               the key's default), "!" the sub-keys, "#" the
//                               value names; a hive not in the list is 416
//   .showopenfile [[PATTERN,]VAR]  a file chosen in a file-open list
//   .doswin [COMMAND]           the command line through the command
//                               interpreter in a terminal window of its own,
//                               waited for; its exit status in $exstat
// FOLDER and the query are words as written or texts in double quotes.
#include <sys/stat.h>

#include <string>

#include "host/menus/dos_pick_lists.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"
#include "language/desktop/desktop.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statement_arguments.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/codepages/code_page.h"
#include "platform/desktop/program_start.h"
#include "platform/desktop/system_queries.h"
#include "platform/files/path_mapper.h"

namespace tarvo::desktop {
namespace {

using interp::Interpreter;
using interp::Statement;
using statements::comma_arguments;
using statements::kErrArguments;
using statements::text_argument;
using statements::trimmed;
using statements::variable_argument;

// A word as written, or a text expression when it starts with a quote.
std::string word_or_text(Interpreter& in, const std::string& arg) {
    if (!arg.empty() && arg.front() == '"') return text_argument(in, arg);
    return arg;
}

// A directory as procedures see paths: its DOS form through the drives,
// else the Linux path itself.
std::string as_procedure_path(const std::string& linux_path) {
    if (linux_path.empty()) return {};
    std::string dos = files::path_mapper().to_dos(linux_path);
    return dos.empty() ? from_utf8(linux_path) : dos;
}

bool is_registry_query(const std::string& what) { return what.rfind("HKEY_", 0) == 0 || what.find('/') != std::string::npos; }

void get_syspath(Interpreter& in, const Statement& st) {
    auto args = comma_arguments(st.args);
    if (args.empty() || args.size() > 2) throw TarvoError(kErrArguments, std::string(st.args));
    std::string variable = variable_argument(args[0]);
    if (args.size() == 1) {
        in.variables().set_text(variable, files::path_mapper().to_dos("/usr/bin/"));
        return;
    }
    std::string what = word_or_text(in, args[1]);
    if (what.empty()) throw TarvoError(kErrArguments, std::string(st.args));
    if (is_registry_query(what)) {
        auto answer = desktop_queries::registry_read(to_utf8(what), desktop_queries::registry_root());
        if (!answer) throw TarvoError(desktop_queries::kErrUnknownHive, what.substr(0, what.find('/')));
        std::string text = from_utf8(*answer);
        in.variables().set_text(variable, text);
        in.variables().set_system_number("$strlen", static_cast<std::int64_t>(text.size()));
        return;
    }
    std::string folder = as_procedure_path(desktop_queries::shell_folder(what));
    in.variables().set_text(variable, folder);
    in.variables().set_system_number("$strlen", static_cast<std::int64_t>(folder.size()));
}

// .showopenfile [[PATTERN,]VAR]: the file-open list of the text screen (the
// same in a window, in a terminal and headless from the key script):
// directories first and walked into, then the files matching PATTERN. VAR
// gets the chosen file's full path, $strlen its length and $exstat 0; Esc
// leaves VAR empty with $exstat 1.
void show_open_file(Interpreter& in, const Statement& st) {
    auto args = comma_arguments(st.args);
    if (args.empty() || args.size() > 2) throw TarvoError(kErrArguments, "missing variable");
    std::string variable = variable_argument(args.back());
    std::optional<std::string> chosen;
    if (args.size() == 1) {
        chosen = pick_file(in.session());
    } else {
        auto [directory, pattern] = split_dos_pattern(word_or_text(in, args[0]));
        struct stat info {};
        if (::stat(files::path_mapper().to_linux(directory).c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            throw TarvoError(111, directory);
        chosen = pick_file(in.session(), directory, pattern);
    }
    in.variables().set_text(variable, chosen.value_or(std::string()));
    in.variables().set_system_number("$strlen", static_cast<std::int64_t>(chosen ? chosen->size() : 0));
    in.variables().set_system_number("$exstat", chosen ? 0 : 1);
}

// .doswin [COMMAND]: the window is titled with the command (its first 100
// characters); without a command the interpreter itself is shown, titled as
// the console always was. Without a terminal window the command runs as `dos`
// runs it (an interpreter alone has nothing to show it: error 16).
void dos_window(Interpreter& in, const Statement& st) {
    std::string command(trimmed(st.args));
    bool alone = command.empty();
    if (alone && desktop_queries::terminal_program().empty()) throw TarvoError(kErrArguments, "no terminal window");
    std::string title = alone ? std::string("MSDOS z ZuzADEVAz") : to_utf8(command.substr(0, 100));
    int status = desktop_queries::run_in_console(alone ? std::string("exec /bin/sh") : to_utf8(command), title);
    if (status == -2) throw TarvoError(111, alone ? desktop_queries::terminal_program() : std::string("/bin/sh"));
    in.variables().set_system_number("$exstat", status);
}

}  // namespace

void register_system_statements() {
    interp::register_executor(vocabulary::kWindows, 72, dos_window);
    interp::register_executor(vocabulary::kWindows, 75, get_syspath);
    interp::register_executor(vocabulary::kFacilities, 45, show_open_file);
}

}  // namespace tarvo::desktop
