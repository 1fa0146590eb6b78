#pragma once
// Handing a message to this machine's mail: the desktop's mail client
// through `xdg-email` (which opens the client's composer with everything
// filled in) or the local mail transfer agent as `sendmail -t -oi` reading
// the whole message. Both are started from an argument vector, never a shell
// line, and waited for.
#include <string>
#include <vector>

#include "net/mail/mime_message.h"

namespace tarvo::mail {

struct ProgramResult {
    bool started = false;
    int exit_code = -1;  // -1: ended by a signal
};

// Runs the program (looked up along PATH when the name has no '/') with
// `input` as its standard input; its output is discarded.
ProgramResult run_program(const std::vector<std::string>& arguments, const std::string& input);

// The `xdg-email` arguments for a letter whose text body is UTF-8 and whose
// attachments are the given Linux paths.
std::vector<std::string> desktop_arguments(const Letter& letter, const std::vector<std::string>& attachment_paths);

}  // namespace tarvo::mail
