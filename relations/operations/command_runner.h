#pragma once
// Running one operation by its command number: the switch list, the
// parameter steps and the operation itself. Messages and listings go to the
// print output.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "output/print/list_outputs.h"
#include "output/print/print_output.h"
#include "relations/files/relation_context.h"
#include "relations/operations/steps.h"

namespace tarvo::ops {

struct CommandEnvironment {
    rel::RelationContext* relations = nullptr;
    print::PrintOutput* output = nullptr;
    // Printer and document outputs a listing may name; nullptr: text files only.
    const print::ListOutputs* list_outputs = nullptr;
    std::size_t work_bytes = std::size_t{96} << 20;  // the command's work area
    // What a caller that shows the relation (the grid) hands its listing:
    // the records marked there, read by `opt` with `et:1`, and the record
    // numbers in the order of its index, read by `opt` with `id`.
    std::function<bool(std::uint32_t)> marked;
    std::shared_ptr<const std::vector<std::uint32_t>> order;
    // False for a tool's own work index (the grid's sorting): the relation
    // is only read, and its index table does not note the index.
    bool note_indexes = true;
};

// Returns false when the command ended without effect (an empty answer).
// Errors are thrown as TarvoError; 68 for a number without an operation.
bool run_command(int number, AnswerSource& answers, CommandEnvironment& env);

}  // namespace tarvo::ops
