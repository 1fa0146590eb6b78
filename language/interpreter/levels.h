#pragma once
// The procedure stack's entries, private to the interpreter.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "language/compiler/compiled_procedure.h"
#include "language/interpreter/interpreter.h"
#include "language/interpreter/procedure_source.h"
#include "language/reader/line_reader.h"
#include "language/reader/reader_environment.h"

namespace tarvo::interp {

// One open procedure file, shared by the levels that run inside it.
struct Proc {
    std::string name;      // as the caller wrote it, for messages
    std::string path;      // Linux path
    bool compiled = false;
    std::optional<compiled::CompiledProcedure> code;
    std::unique_ptr<ReaderEnvironment> env;
    std::unique_ptr<LineReader> reader;
    TextLabels labels;     // text procedures, scanned on the first jump
    bool in_comment = false;  // a `<* ... *>` comment continues on the next line
};

struct Level {
    int kind = 0;              // 0 by name or .chain, 1 .gosub, 2 .call
    std::shared_ptr<Proc> proc;
    bool owns_file = false;    // the level that opened the file
    bool frame = false;        // has a variable frame of its own
    struct Loop {
        Mark mark;
        std::size_t column = 0;
    };
    std::vector<Loop> loops;   // the block stack of open .do( / .rep loops
    // Where the caller continues (kinds 1 and 2).
    std::string ret_line;
    std::size_t ret_pos = 0, ret_end = 0, ret_prefix = 0;
    bool ret_compiled = false;
    Mark ret_line_mark, ret_after;
    std::string result_variable;  // .call NAME(..) VAR
    bool saved_substitution = false;
    int scope = -1;               // subroutine index for label lookup (text)
};

}  // namespace tarvo::interp
