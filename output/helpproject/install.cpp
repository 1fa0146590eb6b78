/*
 * Connects the document tools to the interpreter. Each tool's statement code is registered in both
 * operation groups. run hands the tool the statement's answers and an environment built from the
 * session.
 */
#include "output/helpproject/install.h"

#include "host/runtime/session.h"
#include "language/interpreter/interpreter.h"
#include "language/vocabulary/vocabulary.h"
#include "output/helpproject/document_tools.h"
#include "relations/operations/statement_answers.h"
#include "relations/session/session_relations.h"

namespace tarvo::help_project {
namespace {

// Statement codes are the command numbers plus one.
constexpr int kNakCode = 26, kChmCode = 37, kHtmCode = 38;

void run(interp::Interpreter& in, const interp::Statement& st, DocumentTool tool) {
    ops::StatementAnswers answers(in, st.args);
    const bool from_procedure = in.in_procedure();
    ToolEnvironment env;
    env.relations = &rel::session_relations(in.session()).context();
    env.interactive = !from_procedure;
    // Each message the tool sends is written as a line through the interpreter.
    env.message = [&in](const std::string& line) { in.write_line(line); };
    // Answer lines are skipped whether the tool finishes or throws, so the procedure goes on after
    // this statement's answers.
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
    // Three tools in two groups give six registrations, and each lambda captures its tool by
    // value.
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
