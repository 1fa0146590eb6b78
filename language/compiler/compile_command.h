#pragma once
// The compile command: `ktcmp SOURCE [TARGET] /sr` writes a .cmp file,
// `/rt` a scrambled .crt file. SOURCE may hold `*` and `?`; every matching
// file is compiled in turn. Names are DOS paths of the runtime.
#include <string>
#include <string_view>

#include "language/compiler/procedure_compiler.h"

namespace tarvo {
struct ReaderState;
class ReaderEnvironment;
}

namespace tarvo::compiled {

// What a compilation needs from the running session.
struct CompileContext {
    MessageSink show;                  // the message line (internal code page)
    ReaderState* reader = nullptr;     // defined symbols for #ifdef; nullptr: none
    ReaderEnvironment* env = nullptr;  // #if( conditions; nullptr: none allowed
};

// Compiles one file. Shows "Kompiluji NAME", then the size of the written
// file or "NAME nepřeložen!". The target is replaced only when the source
// compiled without errors, and never left half-written. True on success.
// Throws TarvoError 111 (source cannot be opened) or 120 (target not written).
bool compile_file(std::string_view source, std::string_view target, bool scrambled, const CompileContext& context);

struct KtcmpResult {
    bool error_state = false;  // neither /sr nor /rt was given: nothing was done
    int exstat = 0;            // 1 when every file compiled, 4 when any had errors
    int compiled = 0;
    int failed = 0;
};

// `arguments` is the text after the command word.
KtcmpResult ktcmp(std::string_view arguments, const CompileContext& context);

}  // namespace tarvo::compiled
