#pragma once
// The procedure compiler: source lines in, the bytes of a compiled procedure
// out. Statement keywords become their two-byte codes, comments go, labels
// and subroutines are collected into the label table, .goto/.gosub/.call to
// labels of the file are resolved to offsets, and the blocks whose lines must
// stay as written (data blocks, text blocks, macros, operation answers, menu
// definitions) are stored unchanged. Errors are counted and compiling goes on
// so that one run reports them all; only running out of room stops at once.
#include <functional>
#include <string>
#include <string_view>

#include "language/compiler/line_source.h"

namespace tarvo::compiled {

// Receives each message as it is produced, in the internal code page.
using MessageSink = std::function<void(std::string_view)>;

struct CompileResult {
    std::string bytes;  // the compiled file; empty when errors were counted
    int errors = 0;     // errors counted (warnings are not)
    bool stopped = false;  // compiling ended early (no room for output or labels)
    bool ok() const { return errors == 0 && !stopped; }
};

CompileResult compile_procedure(LineSource& source, const MessageSink& show);

}  // namespace tarvo::compiled
