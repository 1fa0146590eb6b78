// `_putkey [+]file` records the keys the runtime reads, `_putkey #` ends the
// recording; `_getkey file` takes the keys from a file, `_getkey #` from the
// keyboard again.
#include "host/messages/tarvo_error.h"
#include "language/vocabulary/vocabulary.h"
#include "relations/access/access_statements.h"
#include "relations/access/key_recording.h"
#include "relations/access/statement_support.h"

namespace tarvo::access::detail {
namespace {

using interp::Interpreter;
using interp::Statement;

constexpr int kGroup = vocabulary::kRelationAccess;

void putkey_statement(Interpreter& in, const Statement& st) {
    std::string_view args = trim(st.args);
    if (args.substr(0, 1) == "#") {
        stop_recording(in.session());
        return;
    }
    bool append = args.substr(0, 1) == "+";
    if (append) args.remove_prefix(1);
    std::string file = file_argument(args);
    if (file.empty()) throw TarvoError(err::kCannotCreate, std::string(st.args));
    start_recording(in.session(), file, append);
}

void getkey_statement(Interpreter& in, const Statement& st) {
    std::string_view args = trim(st.args);
    if (args.substr(0, 1) == "#") {
        stop_playback(in.session());
        return;
    }
    std::string file = file_argument(args);
    if (file.empty()) throw TarvoError(err::kCannotOpen, std::string(st.args));
    start_playback(in.session(), file);
}

}  // namespace

void register_key_statements() {
    interp::register_executor(kGroup, code::kPutKey, putkey_statement);
    interp::register_executor(kGroup, code::kGetKey, getkey_statement);
}

}  // namespace tarvo::access::detail
