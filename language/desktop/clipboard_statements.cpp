// Clipboard statements: .putclip puts a text on the clipboard (an empty one
// empties it), .putclips adds a text as the next slot, .getclip reads the
// clipboard or one of its slots. The session's clipboard is the system's
// when the host has one.
#include "host/input/clipboard_slots.h"
#include "host/runtime/session.h"
#include "language/desktop/desktop.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statement_arguments.h"
#include "language/vocabulary/vocabulary.h"

namespace tarvo::desktop {
namespace {

using interp::Interpreter;
using interp::Statement;
using statements::comma_arguments;
using statements::integer_argument;
using statements::text_argument;
using statements::variable_argument;

constexpr int kErrArguments = 16;

// A statement's one text; none is the empty text.
std::string optional_text(Interpreter& in, std::string_view args) {
    return statements::trimmed(args).empty() ? std::string() : text_argument(in, args);
}

}  // namespace

void register_clipboard_statements() {
    // .putclip TEXT: the text becomes the clipboard's (none: the clipboard is emptied).
    interp::register_executor(vocabulary::kSettings, 97, [](Interpreter& in, const Statement& st) {
        std::string text = optional_text(in, st.args);
        auto& clip = in.session().part<ClipboardSlots>();
        if (text.empty())
            clip.clear();
        else
            clip.set(text);
    });
    // .putclips TEXT: added as the next slot; $exstat 1 when slot 9 is taken.
    interp::register_executor(vocabulary::kFacilities, 52, [](Interpreter& in, const Statement& st) {
        bool added = in.session().part<ClipboardSlots>().append_slot(optional_text(in, st.args));
        in.variables().set_system_number("$exstat", added ? 0 : 1);
    });
    // .getclip VAR[,N]: VAR gets the clipboard text, or its slot N (1-9);
    // $strlen its length.
    interp::register_executor(vocabulary::kFacilities, 42, [](Interpreter& in, const Statement& st) {
        auto args = comma_arguments(st.args);
        if (args.empty() || args.size() > 2) throw TarvoError(kErrArguments, std::string(st.args));
        std::string var = variable_argument(args[0]);
        auto& clip = in.session().part<ClipboardSlots>();
        std::string text =
            args.size() > 1 ? clip.text_slot(static_cast<int>(integer_argument(in, args[1], 1, 9))) : clip.current();
        in.variables().set_text(var, text);
        in.variables().set_system_number("$strlen", static_cast<std::int64_t>(text.size()));
    });
}

}  // namespace tarvo::desktop
