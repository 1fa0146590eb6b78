#pragma once
// Compilers of the conditional print block and the count block (the block
// form of the conditional arithmetic block). The text starts at an answer
// line; block forms read further lines from `more` up to their end keyword.
// Errors throw TarvoError (expression errors keep their read position).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "language/blocks/compiled_block.h"
#include "language/expr/field_access.h"
#include "language/expr/functions.h"

namespace tarvo::blocks {

struct BlockOptions {
    const expr::FieldSource* relation = nullptr;
    expr::VariableSource* variables = nullptr;
    const expr::AuxVariables* aux = nullptr;
    const expr::FunctionTable* functions = nullptr;
    bool old_syntax = false;  // operator mode of the selection expressions
    bool search_inside = false;  // text equality in selections searches the whole field (option dialog)
    bool binary_search = false;  // selections through the index (option binary_search)
    bool wide = false;        // 64-bit numbers
};

// The next answer line, nullopt at the end of the answers.
using LineSupplier = std::function<std::optional<std::string>()>;

// `.pr(items)`, `.bpr` ... `.epr`, `.pco(` / `.bpco` (a count block), `$`
// lines passed over, else one line of print items.
CompiledBlock compile_print_block(std::string_view first_line, const LineSupplier& more, const BlockOptions& options);

// `.co(statements)`, `.bco` ... `.eco`, or bare statement lines up to a line
// that starts with `$` or `/` (that line is used up) or the end of the answers.
CompiledBlock compile_count_block(std::string_view first_line, const LineSupplier& more, const BlockOptions& options);

// A block written out whole: its lines, the first one opening it (print or
// count block). No lines, or a blank first one: an empty block.
CompiledBlock compile_block_lines(const std::vector<std::string>& lines, bool print, const BlockOptions& options);
// The lines of a text separated by '\n' (a last empty line included).
std::vector<std::string> split_block_lines(std::string_view text);

}  // namespace tarvo::blocks
