#include "language/blocks/install.h"

#include <string>

#include "host/messages/tarvo_error.h"
#include "language/blocks/compiled_block.h"
#include "language/interpreter/interpreter.h"
#include "language/vocabulary/vocabulary.h"

namespace tarvo::blocks {

void register_statements() {
    interp::register_group(vocabulary::kPrintBlocks, [](interp::Interpreter&, const interp::Statement& st) {
        throw TarvoError(err::kOutsideBlock, std::string(st.keyword));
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
