/*
 * Turns a runtime error into a log entry and a visible message. log_error uses the ErrorContext
 * part (procedure levels, command, the reported flag) and the MessageSettings part.
 * report_runtime_error logs first, then shows the text built by error_report_text. It clears
 * `reported` at the end, so the next command's error is logged again.
 */
#include "host/messages/error_report.h"

#include "platform/codepages/code_page.h"
#include "host/messages/message_line.h"
#include "host/messages/messages.h"
#include "host/runtime/session.h"

#include <cstdlib>
#include <ctime>

namespace tarvo {

// Returns true when nothing is written (already logged, logging off, or no working directory).
// Only a failed append gives false.
bool log_error(Session& session, int number, const std::string& extra) {
    auto& context = session.part<ErrorContext>();
    auto& settings = session.part<MessageSettings>();
    // Without a working directory there is no place for the log (unit tests, worker set-up).
    if (context.reported || !settings.log_errors || settings.working_directory.empty()) return true;
    // Set before writing, so a failed write is not retried for the same command.
    context.reported = true;
    ErrorLogEntry entry;
    entry.when = std::time(nullptr);
    entry.error = number;
    entry.detailed = settings.log_level >= 2;
    entry.computer = settings.computer_name;
    entry.user = settings.user_name;
    entry.levels = context.levels;
    entry.message = message_text(session, number);
    entry.command = context.command;
    entry.extra = extra;
    return append_error_log(working_file(settings, kErrorLogName), format_error_log_entry(entry));
}

// The sign is dropped for the text; only the innermost level (the back of levels) is named.
std::string error_report_text(Session& session, const TarvoError& error) {
    int number = std::abs(error.number());
    std::string text = message_text(session, number);
    const auto& context = session.part<ErrorContext>();
    if (!context.levels.empty()) {
        const auto& level = context.levels.back();
        text += " " + level.file + ":" + std::to_string(level.line);
    }
    if (!error.detail().empty()) text += ": " + error.detail();
    const auto& file = session.part<MessageSettings>().message_file;
    if (file.state() == MessageFile::State::damaged)
        text += " (" + builtin_message(kMessageDamagedFile) + kMessageFileName + ")";
    return text;
}

void report_runtime_error(Session& session, const TarvoError& error) {
    int number = std::abs(error.number());
    log_error(session, number, error.detail());
    std::string text = error_report_text(session, error);
    // Negative numbers go to a warning message box; positive ones go to the message line.
    if (error.number() < 0) {
        message_box(session, builtin_message(kMessageErrorCaption), text, static_cast<int>(MessageIcon::warning),
                    static_cast<int>(MessageButtons::ok));
    } else {
        show_error(session, {}, text);
    }
    session.part<ErrorContext>().reported = false;
}

}  // namespace tarvo
