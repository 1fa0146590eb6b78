#pragma once
// Running one operation by its command number: the switch list, the
// parameter steps and the operation itself. Messages and listings go to the
// print output.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "output/print/print_output.h"
#include "relations/files/relation_context.h"
#include "relations/operations/steps.h"

namespace tarvo::ops {

struct CommandEnvironment {
    rel::RelationContext* relations = nullptr;
    print::PrintOutput* output = nullptr;
    std::size_t work_bytes = std::size_t{64} << 20;  // the command's work area
    // Opens the list file a listing writes instead of the screen (a PDF file
    // by its name); unset, or null from it, means a text file.
    std::function<std::unique_ptr<print::PrintOutput>(const std::string& path)> open_list_file;
};

// The output for a listing's list file.
inline std::unique_ptr<print::PrintOutput> open_list_file(const CommandEnvironment& env, const std::string& path) {
    if (env.open_list_file)
        if (std::unique_ptr<print::PrintOutput> out = env.open_list_file(path)) return out;
    return std::make_unique<print::TextFileOutput>(path);
}

// Returns false when the command ended without effect (an empty answer).
// Errors are thrown as TarvoError; 68 for a number without an operation.
bool run_command(int number, AnswerSource& answers, CommandEnvironment& env);

}  // namespace tarvo::ops
