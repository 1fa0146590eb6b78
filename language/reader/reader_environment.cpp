/*
 * Supplies fallbacks for every environment hook, so the reader runs with no interpreter.
 * Variables, answers and bindings report nothing, and trace does nothing. Expression and condition
 * evaluation throw. Paths go through the process path mapper, and text conversion uses the
 * code-page tables.
 */
#include "language/reader/reader_environment.h"


#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"
#include "language/values/value_error.h"
#include "platform/files/path_mapper.h"

namespace tarvo {

std::optional<Value> ReaderEnvironment::variable(const SubstitutionRef&) { return std::nullopt; }

Value ReaderEnvironment::evaluate(std::string_view expression) {
    // Error number 0 with the expression in the detail, so a reader used without an evaluator
    // fails visibly instead of yielding a value.
    throw TarvoError(0, "no expression evaluator: " + std::string(expression));
}

bool ReaderEnvironment::condition(std::string_view condition) {
    throw TarvoError(0, "no condition evaluator: " + std::string(condition));
}

bool ReaderEnvironment::assign_string(std::string_view, std::string_view) { return false; }

const FormatContext& ReaderEnvironment::format_context() { return running_format_context(); }

std::optional<std::filesystem::path> ReaderEnvironment::resolve_path(std::string_view name) {
    // An empty name, or one the mapper turns into an empty path, counts as unmappable.
    if (name.empty()) return std::nullopt;
    std::string path = files::path_mapper().to_linux(name);
    if (path.empty()) return std::nullopt;
    return std::filesystem::path(path);
}

std::string ReaderEnvironment::windows_to_internal(std::string_view line) {
    return convert_text(line, kPageWin1250, internal_page());
}

int ReaderEnvironment::internal_from_unicode(char16_t c) {
    // Codes below 0x80 are returned as themselves without a table lookup.
    if (c < 0x80) return c;
    return from_unicode(c);
}

std::optional<std::string> ReaderEnvironment::ask_answer(std::string_view) { return std::nullopt; }

void ReaderEnvironment::trace(std::string_view) {}

// Throwing keeps the noreturn promise of the declaration.
void ReaderEnvironment::fail(std::string_view message) { throw TarvoError(kMessageError, std::string(message)); }

}  // namespace tarvo
