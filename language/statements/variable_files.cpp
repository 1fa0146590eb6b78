// .varsave FILE writes every variable (name, kind, value) to a file;
// .varload FILE reads them back (.varload+ keeps the variables present).
// One line per variable: kind letter (f, s, n), blank, name, blank, value.
#include <cstdio>
#include <fstream>

#include "language/interpreter/interpreter.h"
#include "platform/files/atomic_file.h"
#include "language/statements/statements.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/files/path_mapper.h"

namespace tarvo::statements {
namespace {

using interp::Interpreter;
using interp::Statement;

std::string path_of(std::string_view args) {
    std::string name(args);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) throw TarvoError(111);
    std::string p = files::path_mapper().to_linux(name);
    return p.empty() ? name : p;
}

void load(Interpreter& in, const Statement& st) {
    std::ifstream file(path_of(st.args), std::ios::binary);
    if (!file) throw TarvoError(111, std::string(st.args));
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() < 3 || line[1] != ' ') continue;
        std::size_t blank = line.find(' ', 2);
        std::string name = line.substr(2, blank == std::string::npos ? std::string::npos : blank - 2);
        std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        auto& v = in.variables();
        if (line[0] == 'f') v.set_flag(name, value == "y");
        else if (line[0] == 's') v.set_text(name, value);
        else if (line[0] == 'n') v.set_number(name, in.evaluate(value).number);
    }
}

}  // namespace

void register_variable_files() {
    using vocabulary::kSettings;
    interp::register_executor(kSettings, 75, [](Interpreter& in, const Statement& st) {
        std::string path = path_of(st.args);
        std::string out;
        for (const vars::Variable* v : in.variables().all()) {
            switch (v->kind) {
            case vars::Kind::flag: out += "f " + v->name + " " + (v->text.empty() ? "n" : v->text); break;
            case vars::Kind::string: out += "s " + v->name + " " + v->text; break;
            case vars::Kind::number: out += "n " + v->name + " " + v->number.to_string(); break;
            default: continue;
            }
            out += "\r\n";
        }
        // Written beside the old file and renamed over it, keeping its mode.
        if (!files::replace_file_atomically(path, out)) throw TarvoError(111, path);
    });
    interp::register_executor(kSettings, 76, load);
    interp::register_executor(kSettings, 77, load);
}

}  // namespace tarvo::statements
