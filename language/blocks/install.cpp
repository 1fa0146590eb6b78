#include "language/blocks/install.h"

#include "host/messages/tarvo_error.h"
#include "language/blocks/compiled_block.h"
#include "language/interpreter/interpreter.h"
#include "language/vocabulary/vocabulary.h"

namespace tarvo::blocks {

void register_statements() {
    // No detail: the report shows the line with its marker, the same for text and compiled procedures.
    interp::register_group(vocabulary::kPrintBlocks, [](interp::Interpreter&, const interp::Statement&) {
        throw TarvoError(err::kOutsideBlock);
    });
}

void install(RuntimeSetup&) {
    static bool registered = false;
    if (!registered) {
        register_statements();
        registered = true;
    }
}

}  // namespace tarvo::blocks
