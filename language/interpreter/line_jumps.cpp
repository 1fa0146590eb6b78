// Lines by number: procedure forms remember the lines of their fields and go
// back to them (the field table holds line numbers, so a form carried in a
// state file needs no positions inside the file).
#include <string>

#include "language/interpreter/interpreter.h"
#include "language/interpreter/levels.h"
#include "language/interpreter/procedure_source.h"
#include "language/reader/line_reader.h"

namespace tarvo::interp {

bool Interpreter::continue_at_line(long line) {
    if (levels_.empty() || line < 1) return false;
    Proc& proc = *levels_.back()->proc;
    if (!proc.reader) return false;
    loop_pass();
    rewind({0, 0});
    sync(proc);
    std::string text;
    while (proc.reader->line_number() < line - 1)
        if (proc.reader->read_line(text) < 0) return false;
    rewind({proc.reader->current()->offset(), proc.reader->line_number()});
    return true;
}

std::optional<std::pair<long, std::string>> Interpreter::read_ahead_line() {
    if (levels_.empty() || !levels_.back()->proc || !levels_.back()->proc->reader) return std::nullopt;
    Proc& proc = *levels_.back()->proc;
    if (proc.compiled) return std::nullopt;
    sync(proc);
    const long number = proc.reader->line_number() + 1;
    std::string text;
    if (proc.reader->read_line(text) < 0) return std::nullopt;
    // The file moved on: what the interpreter reads next comes from there.
    proc.pos = {proc.reader->current()->offset(), proc.reader->line_number()};
    return std::make_pair(number, std::move(text));
}

}  // namespace tarvo::interp
