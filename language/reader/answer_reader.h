#pragma once
// The answers of an operation's questions. From the keyboard line they are
// the rest of that line, separated by `|` (in the old syntax `!` ends them and
// `%` stands for `!`), and further answers are asked for at the keyboard. From
// a procedure each answer is the next line, substituted; a line starting with
// `%` ends the answers. Asking again after the end fails with "Málo parametrů".
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

class LineReader;
class ReaderEnvironment;
struct ReaderSettings;

// "Málo parametrů" in the internal code page.
std::string too_few_answers_text();

class AnswerReader {
public:
    // Answers typed after the operation's name on the keyboard line (the
    // settings give the syntax and whether answers are traced).
    AnswerReader(std::string_view keyboard_rest, const ReaderSettings& settings, ReaderEnvironment& env);
    // Answers on the following lines of the procedure that `procedure` reads.
    AnswerReader(LineReader& procedure, ReaderEnvironment& env);

    // The next answer, or nullopt when the answers have ended (the caller uses
    // its defaults). `prompt` is shown when the keyboard is asked.
    std::optional<std::string> next(std::string_view prompt = {});
    bool ended() const { return ended_; }

private:
    std::optional<std::string> next_from_keyboard(std::string_view prompt);
    std::optional<std::string> next_from_procedure();

    ReaderEnvironment& env_;
    LineReader* procedure_ = nullptr;
    std::deque<std::string> keyboard_;  // answers of the keyboard line not yet taken
    bool keyboard_end_ = false;         // the keyboard line ended its answers explicitly
    bool trace_ = false;
    bool ended_ = false;
};

}  // namespace tarvo
