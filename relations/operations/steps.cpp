/*
 * Steps walks an operation's parameter steps in call order: required, optional and until_empty all
 * go through take, which records the step, looks up its text with the width carried over from the
 * previous step, asks the AnswerSource for an answer and trims it. The three callers differ only
 * in how they treat an answer that is missing (nullopt) and one that is empty. split_flags and
 * relation_flags peel trailing flag characters off an answer, and relation_flags also takes the
 * flags written inside a relation reference.
 */
#include "relations/operations/steps.h"

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "relations/files/relation_reference.h"
#include "relations/operations/answer_text.h"

namespace tarvo::ops {
namespace {


}  // namespace

std::optional<std::string> Steps::take(int step) {
    asked_.push_back(step);
    // A negative step keeps width_, so the width of the last positive step carries over to it.
    StepText text = step_text(step, width_);
    width_ = text.width;
    std::optional<std::string> a = source_.next(text);
    if (!a) return std::nullopt;
    std::string t = trim_white(*a);
    // A block answer of several lines is not cut to the input width, nor a
    // data source form `{{...}}`, whose SQL may run to 49,999 characters.
    if (t.size() > static_cast<std::size_t>(width_) && t.find('\n') == std::string::npos && t.rfind("{{", 0) != 0)
        t.resize(static_cast<std::size_t>(width_));
    return t;
}

std::string Steps::required(int step) {
    std::optional<std::string> a = take(step);
    if (!a) throw TarvoError(0, from_utf8("Málo parametrů"));
    if (a->empty()) throw CommandDropped{};
    return *a;
}

std::string Steps::optional(int step, std::string_view fallback) {
    std::optional<std::string> a = take(step);
    if (!a || a->empty()) return std::string(fallback);
    return *a;
}

std::optional<std::string> Steps::until_empty(int step) {
    std::optional<std::string> a = take(step);
    if (!a || a->empty()) return std::nullopt;
    return a;
}

std::optional<std::string> ListAnswers::next(const StepText& step) {
    // The step is recorded even after the list has run out.
    shown.push_back(step);
    if (at_ >= answers_.size()) return std::nullopt;
    return answers_[at_++];
}

std::pair<std::string, std::string> split_flags(std::string_view answer, std::string_view flags) {
    std::string text = trim_white(answer);
    std::string found;
    while (!text.empty() && flags.find(text.back()) != std::string_view::npos) {
        // Flags are collected in the order they were written, so "A!+" with "+!" gives "A" and
        // "!+"; spaces between the text and the flags are dropped afterwards.
        found.insert(found.begin(), text.back());
        text.pop_back();
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return {text, found};
}

std::pair<std::string, std::string> relation_flags(std::string_view answer, std::string_view flags) {
    auto [text, found] = split_flags(answer, flags);
    // `name+ file`, `name? file`: the flags the reference itself carries.
    try {
        std::size_t pos = 0;
        rel::RelationRef ref = rel::parse_relation_reference(text, pos);
        // A flag from the reference is appended only when it belongs to `flags` and was not
        // already found at the end, so no flag is listed twice.
        for (char c : ref.flags)
            if (flags.find(c) != std::string_view::npos && found.find(c) == std::string::npos) found += c;
    } catch (const TarvoError&) {
        // No reference to read: opening it reports the error.
    }
    return {text, found};
}

}  // namespace tarvo::ops
