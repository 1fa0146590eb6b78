#pragma once
// What the data-entry commands share: their answers (the statement's own
// text, then the procedure's lines up to `%`, or the keyboard line), the
// relation slot a command opens for itself, and small text helpers.
// Private to this module.
#include <deque>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "language/interpreter/interpreter.h"
#include "language/interpreter/registry.h"
#include "relations/access/relation_opening.h"
#include "relations/access/relation_variables.h"
#include "relations/access/session_variables.h"
#include "relations/operations/statement_answers.h"
#include "relations/operations/step_table.h"
#include "relations/operations/steps.h"

namespace tarvo::forms::detail {

using interp::Interpreter;
using interp::Statement;

inline std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

inline std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Answers of a command given as a statement (relations/operations).
using CommandAnswers = ops::StatementAnswers;

// Runs a command's answers the way the operations do: answer lines it did
// not read are skipped in a procedure, also after an error.
template <class F>
void with_answers(Interpreter& in, const Statement& st, F body) {
    CommandAnswers answers(in, st.args);
    const bool from_procedure = in.in_procedure();
    try {
        body(answers);
    } catch (const ops::CommandDropped&) {
    } catch (...) {
        if (from_procedure) in.skip_answer_lines();
        throw;
    }
    if (from_procedure) in.skip_answer_lines();
}

inline std::optional<std::string> read_file(const std::string& name) {
    for (const std::string& candidate : {name, lower(name)}) {
        std::ifstream f(candidate, std::ios::binary);
        if (!f) continue;
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
    return std::nullopt;
}

// The lines of a file's text, without their line ends (LF or CR LF).
inline std::vector<std::string> file_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t e = text.find('\n', p);
        std::string line = text.substr(p, e == std::string::npos ? std::string::npos : e - p);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (e == std::string::npos) break;
        p = e + 1;
    }
    return lines;
}

// A relation variable slot that the command opened for itself.
class OwnSlot {
public:
    OwnSlot(access::RelationVariables& rv, std::string_view spec) : rv_(rv) {
        // A relation that does not exist is error 44, not created.
        access::open_specification(spec, rv.context(), rel::OpenIntent::Read);
        slot_ = rv.open("", spec, access::kReadWrite);
    }
    ~OwnSlot() { rv_.close(slot_); }
    OwnSlot(const OwnSlot&) = delete;
    OwnSlot& operator=(const OwnSlot&) = delete;
    access::RelationVariable& variable() { return *rv_.slot(slot_); }

private:
    access::RelationVariables& rv_;
    int slot_ = -1;
};

}  // namespace tarvo::forms::detail
