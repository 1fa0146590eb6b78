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

// Answers of a command: first from the statement's own text (separated by
// `|`), then the procedure's following lines up to a `%` line, or the
// keyboard line.
class CommandAnswers final : public ops::AnswerSource {
public:
    CommandAnswers(Interpreter& in, std::string_view args) : in_(in) {
        if (args.find_first_not_of(' ') == std::string_view::npos) return;
        std::size_t i = 0;
        while (i <= args.size()) {
            std::size_t e = args.find('|', i);
            if (e == std::string_view::npos) e = args.size();
            given_.emplace_back(args.substr(i, e - i));
            i = e + 1;
        }
    }
    std::optional<std::string> next(const ops::StepText& step) override {
        if (!given_.empty()) {
            std::string a = std::move(given_.front());
            given_.pop_front();
            return a;
        }
        if (in_.in_procedure()) return in_.next_answer_line();
        if (!step.usage.empty()) in_.write_line(step.usage);
        return in_.ask(step.question);
    }
    // An answer asked with its own question (the editor's steps have no numbers).
    std::optional<std::string> ask(std::string_view question, std::string_view usage = {}) {
        ops::StepText t{std::string(question), std::string(usage)};
        return next(t);
    }
    void push_front(std::string a) { given_.push_front(std::move(a)); }

private:
    Interpreter& in_;
    std::deque<std::string> given_;
};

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
