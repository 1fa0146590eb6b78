#pragma once
// The procedure stack's entries, private to the interpreter.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "language/compiler/compiled_procedure.h"
#include "language/interpreter/interpreter.h"
#include "language/interpreter/procedure_source.h"
#include "language/reader/line_reader.h"
#include "language/reader/reader_environment.h"

namespace tarvo::expr {
class ArithBlock;
}

namespace tarvo::vars {
struct Variable;
}

namespace tarvo::interp {

struct LoopProgram;

// One statement of a cached line as classified, with what running it
// resolved; the resolution holds while the variables' generation stays.
struct CachedStatement : StatementPlace {
    std::uint64_t generation = 0;
    std::shared_ptr<expr::ArithBlock> block;  // assignment or numeric condition
    std::size_t consumed = 0;                 // bytes of that condition
    vars::Variable* variable = nullptr;       // the one variable of .inc / .dec
    // `.end_do`: the loop's body as one program, and how building it went
    // under the current generation: refused for good (a statement it cannot
    // run), or passes to wait before the next try (statements not yet run).
    std::shared_ptr<LoopProgram> loop;
    std::uint64_t loop_generation = 0;
    bool loop_refused = false;
    std::uint8_t loop_attempts = 0;
    std::uint16_t loop_wait = 0;
};

// A line already read, by the position it was read from.
struct CachedLine {
    std::string text;
    Mark at;       // where the delivered line itself starts
    Mark next;     // where reading goes on
    std::size_t prefix = 0;
    bool compiled = false;
    std::vector<CachedStatement> statements;  // classified on first run
    CachedLine* following = nullptr;  // the line read next from `next`, once known
    bool label_scanned = false;  // text lines: a leading label looked for
    std::size_t after_label = 0;  // where the statements begin after it
};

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

    // Lines already read, by the position they were read from, while nothing
    // can make the same position give another line (no substitution, include,
    // macro or conditional section): loops and jumps read them from here.
    using CachedLine = interp::CachedLine;
    std::unordered_map<std::uint64_t, CachedLine> lines;
    // Keyword lookups of cached lines: (line offset, column) -> group, code, end.
    struct Lookup {
        int group = 0, code = 0;
        std::size_t end = 0;
    };
    std::unordered_map<std::uint64_t, Lookup> lookups;
    // The end of the furthest line read: a line starting before it is read
    // again (a loop or a jump back) and only such lines are cached, so a
    // procedure that runs straight through pays nothing for the cache.
    std::uint64_t furthest = 0;
    // The reading position; the file is moved there only when a line is not cached.
    Mark pos;
    bool synced = true;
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
    LinePlace ret;
    Mark ret_after;
    std::string result_variable;  // .call NAME(..) VAR
    bool saved_substitution = false;
    int scope = -1;               // subroutine index for label lookup (text)
    // A procedure file's `.onerr` that replaced a caller's handler keeps that
    // handler here and gives it back when the level ends.
    bool keeps_outer_handler = false;
    std::string outer_label;
    std::size_t outer_depth = 0;
    bool outer_running = false;
};

}  // namespace tarvo::interp
