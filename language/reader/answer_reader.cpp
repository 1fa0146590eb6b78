/*
 * Supplies the answers to an operation's questions one at a time, either from the text typed after
 * the operation on the keyboard line or from the lines that follow in a procedure. The keyboard
 * constructor splits the typed rest into a queue at once, and next() drains that queue before
 * asking the environment. The procedure constructor reads each answer lazily through the shared
 * LineReader, so that reader advances past every line taken, including the ending `%` line. Once
 * next() has returned nullopt the reader stays ended, and any further request is reported as too
 * few answers.
 */
#include "language/reader/answer_reader.h"

#include "platform/codepages/code_page.h"
#include "language/reader/line_reader.h"
#include "language/reader/reader_environment.h"
#include "language/vocabulary/vocabulary.h"

namespace tarvo {

namespace {
constexpr std::size_t kAnswerCapacity = 4096;
constexpr unsigned char kEndOfAnswersCode = 37;  // compiled line 0, 37: the `%` line
}  // namespace

std::string too_few_answers_text() { return from_utf8("Málo parametrů"); }

AnswerReader::AnswerReader(std::string_view keyboard_rest, const ReaderSettings& settings, ReaderEnvironment& env)
    : env_(env), trace_(settings.trace) {
    // Only leading blanks are dropped; blanks inside answers stay, so ` a||c` gives `a`, an empty
    // answer and `c`.
    std::size_t start = keyboard_rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return;  // nothing typed: every answer is asked for
    std::string_view rest = keyboard_rest.substr(start);
    if (settings.old_syntax) {
        // `!` ends the answers; `%` stands for it.
        std::size_t end = rest.find_first_of("!%");
        if (end != std::string_view::npos) {
            rest = rest.substr(0, end);
            keyboard_end_ = true;
            // An end marker with only blanks before it leaves the queue empty, so keyboard_end_
            // makes the first next() return nullopt without asking.
            if (rest.find_first_not_of(' ') == std::string_view::npos) return;
        }
    }
    // Splits at every `|`, and a trailing `|` adds an empty answer; without the old syntax `!` is
    // ordinary text.
    for (;;) {
        std::size_t bar = rest.find('|');
        keyboard_.emplace_back(rest.substr(0, bar));
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
}

AnswerReader::AnswerReader(LineReader& procedure, ReaderEnvironment& env)
    : env_(env), procedure_(&procedure), trace_(procedure.state().settings.trace) {}

std::optional<std::string> AnswerReader::next(std::string_view prompt) {
    if (ended_) env_.fail(too_few_answers_text());
    std::optional<std::string> answer = procedure_ ? next_from_procedure() : next_from_keyboard(prompt);
    // The first nullopt from either source latches ended_; only real answers are traced.
    if (!answer) ended_ = true;
    else if (trace_) env_.trace(*answer);
    return answer;
}

std::optional<std::string> AnswerReader::next_from_keyboard(std::string_view prompt) {
    if (!keyboard_.empty()) {
        std::string answer = std::move(keyboard_.front());
        keyboard_.pop_front();
        return answer;
    }
    // With the queue drained, an explicit end on the keyboard line ends the answers instead of
    // prompting.
    if (keyboard_end_) return std::nullopt;
    return env_.ask_answer(prompt);
}

std::optional<std::string> AnswerReader::next_from_procedure() {
    std::string line;
    // A negative length means the procedure and everything it pushed are exhausted, which ends the
    // answers.
    if (procedure_->read_line(line, kAnswerCapacity) < 0) return std::nullopt;
    SourceFile* source = procedure_->current();
    std::size_t prefix = source ? source->code_prefix() : 0;
    // Compiled lines carry a two-byte group and code before the text; group 0 with code 0 is a
    // plain answer.
    if (source && source->options().compiled && prefix == 2) {
        auto group = static_cast<unsigned char>(line[0]);
        auto code = static_cast<unsigned char>(line[1]);
        if (group == 0 && code == kEndOfAnswersCode) return std::nullopt;
        std::string text = line.substr(2);
        if (group != 0) {
            // An answer that reads like a statement was stored with its code.
            if (const auto* k = vocabulary::find_code(group, code)) {
                std::string word(vocabulary::written_form(*k));
                if (!text.empty() && !word.empty() && word.back() != ' ') word.push_back(' ');
                text = word + text;
            }
        }
        line = std::move(text);
    } else {
        // In a text file the answers end at the first line whose first non-blank is `%`, whatever
        // follows it.
        std::size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] == '%') return std::nullopt;
    }
    return line;
}

}  // namespace tarvo
