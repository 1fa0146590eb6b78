// Sound: .sound and .nosound switch the error signal (and the beeps of the
// message routines) on and off; .play FILE plays a WAV file. The host queues
// the samples and never waits; a host without sound (headless, no audio
// device) plays nothing, and that is no error.
#include <unistd.h>

#include "host/messages/messages.h"
#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statement_arguments.h"
#include "language/statements/statements.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/files/path_mapper.h"

namespace tarvo::statements {
namespace {

using interp::Interpreter;
using interp::Statement;

constexpr int kErrFile = 111;

}  // namespace

void register_sound_statements() {
    interp::register_executor(vocabulary::kSettings, 24, [](Interpreter& in, const Statement&) {  // .sound
        in.session().part<MessageSettings>().sounds = true;
    });
    interp::register_executor(vocabulary::kSettings, 25, [](Interpreter& in, const Statement&) {  // .nosound
        in.session().part<MessageSettings>().sounds = false;
    });
    // .play FILE: the file as written, or a text expression in quotes.
    interp::register_executor(vocabulary::kFacilities, 57, [](Interpreter& in, const Statement& st) {
        std::string_view a = trimmed(st.args);
        if (a.empty()) throw TarvoError(kErrArguments, "missing file");
        std::string name = a.front() == '"' || a.front() == '\'' ? text_argument(in, a) : std::string(a);
        std::string path = files::path_mapper().to_linux(name);
        if (path.empty() || ::access(path.c_str(), R_OK) != 0) throw TarvoError(kErrFile, name);
        bool played = in.session().host && in.session().host->play_wave(path);
        in.variables().set_system_number("$exstat", played ? 1 : 0);
    });
}

}  // namespace tarvo::statements
