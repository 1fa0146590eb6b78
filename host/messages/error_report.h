#pragma once
// The report of a runtime error that the top-level loop makes at its
// recovery point: the error log entry (once per command), then the message
// text on the message line with the error signal, or in a message box. The
// interpreter keeps the procedure levels and the command text in the
// ErrorContext part so that the log can name them.
#include <string>
#include <vector>

#include "host/messages/error_log.h"
#include "host/messages/tarvo_error.h"

namespace tarvo {

class Session;

// A Session part.
struct ErrorContext {
    std::vector<ProcedureLevel> levels;  // active procedures, outermost first
    std::string command;                 // the command being executed
    bool reported = false;               // the error of this command is already logged
};

// Appends the error log entry for `error` (unless already done for this
// command or logging is off). Returns false when the log could not be written.
bool log_error(Session& session, int number, const std::string& extra);

// The text the user sees for an error: the message text, the procedure and
// line of the innermost level, the detail.
std::string error_report_text(Session& session, const TarvoError& error);

// Logs and shows the error; a negative number shows the positive one in a
// message box with a warning icon. Clears ErrorContext::reported afterwards,
// ready for the next command.
void report_runtime_error(Session& session, const TarvoError& error);

}  // namespace tarvo
