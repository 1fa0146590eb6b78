// Lists of record numbers and the settings of relation variables: _save
// writes the numbers of the records that satisfy a selection, _savetag adds
// the current record's number to such a file, _load attaches a file of
// numbers to a variable (modes 4 and 6: _read then takes them in turn) and
// _reset takes it off again (or, alone, returns the run's relation modes to
// their defaults). _setunsort, _sethlp and _getlibrary set where records,
// help and definitions come from.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "host/messages/tarvo_error.h"
#include "language/vocabulary/vocabulary.h"
#include "relations/access/access_statements.h"
#include "relations/access/statement_support.h"

namespace tarvo::access::detail {
namespace {

using interp::Interpreter;
using interp::Statement;

constexpr int kGroup = vocabulary::kRelationAccess;

// The name and the rest: `file [selection]`.
std::pair<std::string, std::string_view> file_and_rest(std::string_view args) {
    args = trim(args);
    std::size_t end = 0;
    if (!args.empty() && args.front() == '"') {
        end = args.find('"', 1);
        end = end == std::string_view::npos ? args.size() : end + 1;
    } else {
        while (end < args.size() && !blank(args[end])) ++end;
    }
    return {file_argument(args.substr(0, end)), trim(args.substr(end))};
}

bool read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return !in.bad();
}

// `_save v file [selection]`: the numbers of the records that satisfy the
// selection (all records without one), one a line, in the order _list takes.
void save_statement(Interpreter& in, const Statement& st) {
    Target t = parse_target(st.args);
    RelationVariable& v = variable(in, t.name);
    if (v.mode == kWrite) throw TarvoError(err::kReadWriteOnly, t.name);
    auto [file, rest] = file_and_rest(t.rest);
    if (file.empty()) throw TarvoError(err::kCannotCreate, std::string(st.args));
    std::optional<expr::ConditionList> condition;
    if (!rest.empty()) condition = compile_condition(in, v, rest);
    std::string text;
    std::int64_t count = 0;
    std::vector<std::uint8_t> record;
    for (std::uint32_t n : record_order(in, v)) {
        if (!peek(v, n, record) || deleted(v, record)) continue;
        if (condition && !holds(in, v, *condition, record.data())) continue;
        text += std::to_string(n) + "\n";
        ++count;
    }
    if (!write_whole_file(file, text)) throw TarvoError(err::kCannotCreate, file);
    set_strlen(in, count);
    set_eof(in, count == 0);
}

// `_savetag v file`: adds the current record's number to the file (created
// when missing). Without a current record nothing is added and $eof is y.
void savetag_statement(Interpreter& in, const Statement& st) {
    Target t = parse_target(st.args);
    RelationVariable& v = variable(in, t.name);
    std::string file = file_and_rest(t.rest).first;
    if (file.empty()) throw TarvoError(err::kCannotCreate, std::string(st.args));
    if (!v.has_record || v.position == 0) {
        set_eof(in, true);
        return;
    }
    std::string text;
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && !read_file(file, text)) throw TarvoError(err::kCannotOpen, file);
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += std::to_string(v.position) + "\n";
    if (!write_whole_file(file, text)) throw TarvoError(err::kCannotCreate, file);
    set_eof(in, false);
    set_strlen(in, v.position);
}

// `_load v file`: attaches the numbers of the file to the variable; `_read`
// then takes them in turn. A line that is not a record number is error 50;
// nothing is attached then.
void load_statement(Interpreter& in, const Statement& st) {
    Target t = parse_target(st.args);
    RelationVariable& v = variable(in, t.name);
    if (v.mode == kWrite) throw TarvoError(err::kReadWriteOnly, t.name);
    std::string file = file_and_rest(t.rest).first;
    std::string text;
    if (file.empty() || !read_file(file, text)) throw TarvoError(err::kCannotOpen, file);
    std::vector<std::uint32_t> numbers;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::string_view l = trim(line);
        if (l.empty()) continue;
        std::uint64_t n = 0;
        for (char c : l) {
            if (c < '0' || c > '9' || n > 0xFFFFFFFFull / 10) throw TarvoError(err::kRecordNumber, file + ": " + line);
            n = n * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (n == 0 || n > 0xFFFFFFFFull) throw TarvoError(err::kRecordNumber, file + ": " + line);
        numbers.push_back(static_cast<std::uint32_t>(n));
    }
    v.list = std::move(numbers);
    v.mode = v.updates() ? kReadWriteList : kReadList;
    set_strlen(in, static_cast<std::int64_t>(v.list.size()));
    set_eof(in, v.list.empty());
}

// `_reset v`: takes the list off the variable and places it before its
// first record. `_reset` alone: the run's relation modes return to their
// defaults.
void reset_statement(Interpreter& in, const Statement& st) {
    Target t = parse_target(st.args);
    if (t.name.empty()) {
        RelationVariables& rv = state(in);
        rv.modes.clear();
        for (bool& m : rv.single_modes) m = false;
        return;
    }
    RelationVariable& v = variable(in, t.name);
    v.list.clear();
    if (v.mode == kReadList) v.mode = kRead;
    if (v.mode == kReadWriteList) v.mode = kReadWrite;
    v.position = 0;
    v.has_record = false;
    set_eof(in, false);
}

// `_setunsort v`: _list and _save take the records in file order; `_setunsort v #`:
// in the order of the relation's first index again.
void setunsort_statement(Interpreter& in, const Statement& st) {
    Target t = parse_target(st.args);
    RelationVariable& v = variable(in, t.name);
    v.unsorted = t.rest.substr(0, 1) != "#";
}

// `_sethlp file`: the help file of the forms; `_sethlp` alone: none. $eof
// is y when the file is not there (it is kept all the same: it may come).
void sethlp_statement(Interpreter& in, const Statement& st) {
    std::string file = file_argument(st.args);
    state(in).help_file = file;
    struct stat info {};
    set_eof(in, !file.empty() && ::stat(file.c_str(), &info) != 0);
}

// `_getlibrary dir` (or a library file in it): the directory joins the
// search path of the relation variables, so that their definitions, data
// files and definition libraries (.xdf) are found there. 44 when it is not there.
void getlibrary_statement(Interpreter& in, const Statement& st) {
    std::string path = file_argument(st.args);
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) throw TarvoError(err::kCannotOpen, path);
    if (!S_ISDIR(info.st_mode)) {
        std::size_t slash = path.find_last_of('/');
        path = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    }
    std::vector<std::string>& search = state(in).context().search_path;
    if (std::find(search.begin(), search.end(), path) == search.end()) search.push_back(path);
    set_eof(in, false);
}

}  // namespace

void register_list_statements() {
    using interp::register_executor;
    register_executor(kGroup, code::kSave, save_statement);
    register_executor(kGroup, code::kSaveTag, savetag_statement);
    register_executor(kGroup, code::kLoad, load_statement);
    register_executor(kGroup, code::kReset, reset_statement);
    register_executor(kGroup, code::kSetUnsort, setunsort_statement);
    register_executor(kGroup, code::kSetHelp, sethlp_statement);
    register_executor(kGroup, code::kGetLibrary, getlibrary_statement);
}

}  // namespace tarvo::access::detail
