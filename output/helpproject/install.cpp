#include "output/helpproject/install.h"

#include <deque>

#include "host/runtime/session.h"
#include "language/interpreter/interpreter.h"
#include "language/vocabulary/vocabulary.h"
#include "output/helpproject/document_tools.h"
#include "relations/session/session_relations.h"

namespace tarvo::help_project {
namespace {

// Statement codes are the command numbers plus one.
constexpr int kNakCode = 26, kChmCode = 37, kHtmCode = 38;

// Answers given after the word (split at '|'), else the procedure's following
// lines up to a `%` line, else asked on the command line with the step's texts.
class StatementAnswers final : public ops::AnswerSource {
public:
    StatementAnswers(interp::Interpreter& in, std::string_view args) : in_(in) {
        if (args.find_first_not_of(' ') == std::string_view::npos) return;
        for (std::size_t i = 0; i <= args.size();) {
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
    bool asks_the_user() const { return given_.empty() && !in_.in_procedure(); }

private:
    interp::Interpreter& in_;
    std::deque<std::string> given_;
};

void run(interp::Interpreter& in, const interp::Statement& st, DocumentTool tool) {
    StatementAnswers answers(in, st.args);
    const bool from_procedure = in.in_procedure();
    ToolEnvironment env;
    env.relations = &rel::session_relations(in.session()).context();
    env.interactive = !from_procedure;
    env.message = [&in](const std::string& line) { in.write_line(line); };
    try {
        run_document_tool(tool, answers, env);
    } catch (...) {
        if (from_procedure) in.skip_answer_lines();
        throw;
    }
    if (from_procedure) in.skip_answer_lines();
}

}  // namespace

void register_statements() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    const std::pair<int, DocumentTool> tools[] = {{kNakCode, DocumentTool::nak}, {kChmCode, DocumentTool::chm},
                                                  {kHtmCode, DocumentTool::htm}};
    for (const auto& [code, tool] : tools)
        for (int group : {vocabulary::kOperations, vocabulary::kOperationWords})
            interp::register_executor(group, code, [tool](interp::Interpreter& in, const interp::Statement& st) {
                run(in, st, tool);
            });
}

void install(RuntimeSetup&) { register_statements(); }

}  // namespace tarvo::help_project
