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

}  // namespace tarvo::interp
